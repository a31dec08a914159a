#pragma once

#include "models/media_item.h"
#include "widgets/media_action_services.h"
#include "widgets/ui_context.h"

#include <QAbstractListModel>
#include <QPointF>
#include <QSizeF>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

enum class MediaAction {
    play,
    openSeries,
    openSeriesForEpisode,
    details,
    favorite,
    startOver,
    recordFromArchive,
    quality,
    externalPlayer,
    watchlist,
    download,
    addToPlaylist,
    removeFromContinueWatching,
    removeFromHistory,
    remove,
};

// What the entries of an item's action list depend on.
struct MediaActionFacts {
    MediaKind kind = MediaKind::vod;
    MediaOrigin origin = MediaOrigin::url;
    double progress = 0;
    bool isEpisode = false;
    bool hasStreamId = false;
    // Live-like items.
    bool favorite = false;
    bool supportsCatchup = false;
    bool programmeNow = false;
    bool programmeHasArchive = false;
    int variantCount = 1;
    // Services and other areas; nullopt: the service is not there.
    bool canOpenExternal = false;
    std::optional<bool> inWatchlist;
    std::optional<DownloadEntryLook> download;
    bool canRecord = false;
    bool hasPlaylists = false;
    // The caller's callbacks and switches.
    bool hasOnPlay = false;
    bool hasOnPickQuality = false;
    bool hasOnStartOver = false;
    bool hasOnRemoveFromHistory = false;
    bool hasOnRemoveFromContinueWatching = false;
    // A local or network item the library can forget (and delete from the device).
    bool removable = false;
    bool showDetails = true;
    bool showWatchlist = true;
    bool showDownload = true;
    bool showPlaylists = true;
};

struct MediaActionEntry {
    MediaAction action = MediaAction::play;
    QString icon;
    QString label;
    bool active = false;
    bool destructive = false;
    // Every entry closes the list before it acts except the playlist pick,
    // which opens above the list, and the removal, which asks first.
    bool closesFirst = true;
    bool operator==(const MediaActionEntry &) const = default;
};

// Live and catch-up items.
bool isLiveLike(const MediaItem &item);
// Progress strictly between 0.02 and 0.95.
bool isResumeProgress(double progress);
// The play address has no scheme or one an external player opens.
bool canOpenInExternalPlayer(const MediaItem &item);
// The entries, in list order.
std::vector<MediaActionEntry> mediaActionEntries(const MediaActionFacts &facts,
                                                 const AppLocalizations &texts);

// The list's header.
struct MediaActionHeader {
    QString title;
    QString subtitle;
    QString artUrl;
    bool portrait = true;
    // "series", "live" or "film": what stands in for missing art.
    QString placeholder;
    bool operator==(const MediaActionHeader &) const = default;
};

// The action list of one item: its header and entries. Rebuilt whenever the
// library notifies.
class MediaItemActionsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY headerChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY headerChanged)
    Q_PROPERTY(QString artUrl READ artUrl NOTIFY headerChanged)
    Q_PROPERTY(bool artPortrait READ artPortrait NOTIFY headerChanged)
    Q_PROPERTY(int artDecodeWidth READ artDecodeWidth NOTIFY headerChanged)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY headerChanged)
    Q_PROPERTY(bool anchored READ anchored CONSTANT)
    Q_PROPERTY(bool sheetForm READ sheetForm CONSTANT)

public:
    enum Role { ActionRole = Qt::UserRole + 1, IconRole, LabelRole, ActiveRole, DestructiveRole };
    struct Built {
        MediaActionHeader header;
        std::vector<MediaActionEntry> entries;
    };

    MediaItemActionsModel(std::function<Built()> build, bool anchored, QObject *parent = nullptr);

    QString title() const { return m_built.header.title; }
    QString subtitle() const { return m_built.header.subtitle; }
    QString artUrl() const { return m_built.header.artUrl; }
    bool artPortrait() const { return m_built.header.portrait; }
    int artDecodeWidth() const { return m_built.header.portrait ? 88 : 144; }
    QString placeholder() const { return m_built.header.placeholder; }
    bool anchored() const { return m_anchored; }
    // Shown as a bottom sheet (with its drag handle).
    bool sheetForm() const { return m_sheetForm; }
    void setSheetForm(bool on) { m_sheetForm = on; }
    const std::vector<MediaActionEntry> &entries() const { return m_built.entries; }

    // Builds the header and entries again.
    void rebuild();
    // The row's entry acts.
    Q_INVOKABLE void activate(int row);
    void setActivator(std::function<void(const MediaActionEntry &)> activator) {
        m_activator = std::move(activator);
    }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void headerChanged();

private:
    std::function<Built()> m_build;
    Built m_built;
    bool m_anchored = false;
    bool m_sheetForm = false;
    std::function<void(const MediaActionEntry &)> m_activator;
};

// What the caller of showMediaItemActions may give.
struct MediaActionOptions {
    // A global pointer position: on the desktop UI the list opens beside it.
    std::optional<QPointF> anchor;
    QSizeF screen;
    std::function<void()> onPlay;
    std::function<void()> onPickQuality;
    std::function<void()> onStartOver;
    std::function<void()> onRemoveFromHistory;
    std::function<void()> onRemoveFromContinueWatching;
    bool showDetails = true;
    bool showWatchlist = true;
    bool showDownload = true;
    bool showPlaylists = true;
};

namespace MediaItemActions {
QUrl contentUrl();
QUrl playlistPickerUrl();
// The header and entries for an item, read from the library and services.
MediaItemActionsModel::Built build(const UiContext &context, const MediaItem &item,
                                   const MediaActionOptions &options);
} // namespace MediaItemActions

// Opens the item's action list: an anchored menu beside the pointer on the
// desktop UI when an anchor is given, else an app modal. Completes once the
// list closes; follow-ups of an entry run on `context`.
QCoro::Task<> showMediaItemActions(UiContext context, MediaItem item, MediaActionOptions options = {});

// A pick from a short list (the playlists), shown above the action list.
class MediaActionChoice : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    struct Row {
        QString id;
        QString label;
        QString detail;
    };
    enum Role { IdRole = Qt::UserRole + 1, LabelRole, DetailRole };

    MediaActionChoice(QString title, std::vector<Row> rows, QObject *parent = nullptr);
    QString title() const { return m_title; }
    const std::vector<Row> &rows() const { return m_rows; }

    // Closes with the row's id.
    Q_INVOKABLE void pick(int row);
    void setCloser(std::function<void(const QVariant &)> closer) { m_closer = std::move(closer); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QString m_title;
    std::vector<Row> m_rows;
    std::function<void(const QVariant &)> m_closer;
};

} // namespace kivo
