#pragma once

#include "models/media_item.h"
#include "models/series_info.h"
#include "widgets/ui_context.h"

#include <QAbstractListModel>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LibraryProvider;

// The rows of a download sheet: icon, title and an optional subtitle. A row
// closes the sheet with its action name; the caller acts once it has closed.
class DownloadSheetModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the sheets")
    Q_PROPERTY(bool dragHandle READ dragHandle CONSTANT)

public:
    struct Row {
        QString action;
        QString icon;
        QString title;
        QString subtitle;
        // A poster address shown instead of the icon.
        QString art;
    };
    enum Role { ActionRole = Qt::UserRole + 1, IconRole, TitleRole, SubtitleRole, ArtRole };

    DownloadSheetModel(std::vector<Row> rows, bool dragHandle, QObject *parent = nullptr);
    static QUrl contentUrl();

    const std::vector<Row> &rows() const { return m_rows; }
    bool dragHandle() const { return m_dragHandle; }
    Q_INVOKABLE void pick(int row);
    void setCloser(std::function<void(const QVariant &)> closer) { m_closer = std::move(closer); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<Row> m_rows;
    bool m_dragHandle = false;
    std::function<void(const QVariant &)> m_closer;
};

// What the episode sheet works on.
struct EpisodeSheetInput {
    SeriesEpisode episode;
    SeriesInfo info;
    // The series as the page shows it.
    MediaItem shell;
    // The episode's item as its card has it; it may still lack an address.
    std::optional<MediaItem> item;
};

// The item built from an episode and its series when nothing better exists.
MediaItem episodeMarkItem(const SeriesEpisode &episode, const MediaItem &shell);

// The item the watched marks apply to: the episode's history entry, else the
// card's item, else the library's episode item, else the item built above.
MediaItem downloadSheetMarkTarget(LibraryProvider *library, const EpisodeSheetInput &input);

// The download-ahead setting clamped to 1..10.
int downloadSheetAheadCount(LibraryProvider *library);

// The episode sheet's rows: the marks and five ways to download.
std::vector<DownloadSheetModel::Row> episodeSheetRows(const AppLocalizations &t, int aheadCount);
// The series sheet's rows: the season (when one is given) and the whole series.
std::vector<DownloadSheetModel::Row> seriesSheetRows(const AppLocalizations &t,
                                                     const std::optional<SeriesSeason> &season);

// Runs a sheet row's action (after the sheet has closed).
QCoro::Task<> runEpisodeSheetAction(UiContext context, EpisodeSheetInput input, QString action);
QCoro::Task<> runSeriesSheetAction(UiContext context, MediaItem shell, SeriesInfo info,
                                   std::optional<SeriesSeason> season, QString action);

// The long-press sheet of an episode card; completes once its action ran.
QCoro::Task<> showEpisodeDownloadSheet(UiContext context, EpisodeSheetInput input);
// The series page's Download sheet over the selected season, if any.
QCoro::Task<> showSeriesDownloadSheet(UiContext context, MediaItem shell, SeriesInfo info,
                                      std::optional<SeriesSeason> season);

} // namespace kivo
