#pragma once

#include "models/epg_program.h"
#include "models/for_you_shelf.h"
#include "models/media_item.h"

#include <QAbstractListModel>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace kivo {

class AppLocalizations;
class DateTime;
class LibraryProvider;

// What one live channel row shows, read from the library at each build.
struct LiveTileFacts {
    bool favorite = false;
    std::optional<EpgProgram> programme;
    bool canRestart = false;
    // The programme's title and window, else the channel's own subtitle.
    std::optional<QString> subtitle;
    std::optional<double> progress;
    // Shown only from 2.
    int variantCount = 1;
    QString sourceLabel;
    std::optional<QString> programImageUrl;
};
LiveTileFacts liveTileFacts(LibraryProvider &library, const MediaItem &channel, const DateTime &now);

// "just now" under a minute (and for a future time), else "Nm ago" under an
// hour, "Nh ago" under 48 hours and "Nd ago" beyond; other languages than
// English give the same ages in their table's words.
QString formatCacheAge(const DateTime &time, const DateTime &now, const AppLocalizations &texts);
// The count, "+" while more may follow, and " · " with the age of the
// newest sync when one is known.
QString liveCountLabel(int count, bool complete, const std::optional<DateTime> &newestSync,
                       const DateTime &now, const AppLocalizations &texts);

// The rows of the live list body: the channels of a flat list, or per
// For-you shelf its header followed by its channels. Pages are appended as
// inserted rows, a new flat list keeps the rows it shares with the old one;
// every row's facts are read again by refreshFacts().
class LiveTvRows : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "header" or "channel"
        ItemRole,                    // the channel with the programme subtitle
        HeaderTitleRole,
        HeaderSubtitleRole,
        SeeAllRole,
        SourceLabelRole,
        VariantCountRole, // undefined below 2
        ProgramImageUrlRole,
        ProgressRole, // undefined without a programme
        FavoriteRole,
        CanRestartRole,
        ShelfIdRole,
    };

    struct Row {
        bool header = false;
        MediaItem channel;
        QString shelfId;
        QString title;
        QString subtitle;
    };

    using FactsReader = std::function<LiveTileFacts(const MediaItem &)>;
    explicit LiveTvRows(QObject *parent = nullptr);

    void setFactsReader(FactsReader reader) { m_facts = std::move(reader); }
    // A new list: rows that stay in the same order are kept (their facts
    // read again), the others removed and the new ones inserted; a channel
    // row is the same row only within the same shelf.
    void setChannels(const std::vector<MediaItem> &channels);
    void setShelves(const std::vector<Row> &rows);
    // Rows added after the last one.
    void appendChannels(const std::vector<MediaItem> &channels);
    void clear();
    // The facts of every row are read again.
    void refreshFacts();

    const std::vector<Row> &rows() const { return m_rows; }
    // The channel of a row; none for a header or out of range.
    std::optional<MediaItem> channelAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    void replaceRows(std::vector<Row> rows);
    const LiveTileFacts &factsAt(std::size_t row) const;

    std::vector<Row> m_rows;
    FactsReader m_facts;
    // Read once per row until the next refresh.
    mutable std::vector<std::optional<LiveTileFacts>> m_cache;
};

} // namespace kivo
