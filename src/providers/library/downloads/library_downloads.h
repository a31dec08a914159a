// Owns the download manager, the download settings and whether finished
// downloads were restored at start-up; queues downloads (items, episodes,
// the next episodes while one plays, new episodes of watchlist series),
// answers the offline lookups of the library (downloaded items, episodes and
// series, the offline copy of an episode, the task and local file of an
// item), keeps the local media and the screens in step with the queue, and
// removes downloads after watching or on request. Uses no other part: what
// it needs of them comes through the links the holder sets.
#pragma once

#include "models/media_item.h"
#include "models/series_info.h"
#include "services/download/download_settings.h"

#include "core/clock.h"
#include "models/epg_program.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>
#include <vector>

namespace kivo {

class DownloadManager;
class LibraryLocalMedia;
class LibraryProvider;
struct DownloadTask;

// The fields only the downloads part holds.
struct LibraryDownloadsState {
    DownloadSettings settings;
    // The finished downloads were restored into the local media.
    bool restored = false;
    // Hash of every task's id and status at the last immediate notification.
    std::size_t tasksHash = 0;
    Clock::Timer recheckTimer;
    // Episodes whose next episodes were queued while they played; kept for
    // the library's life whatever the outcome.
    QSet<QString> downloadAheadDone;
    // Removals after watching: ids already removed (item, task item, key),
    // and the scheduled ones by key with their timers.
    QSet<QString> removedAfterWatch;
    QHash<QString, Clock::Timer> removeTimers;
    QHash<QString, MediaItem> removeItems;
};

// What the downloads part uses of the rest of the library; the holder sets
// every entry.
struct LibraryDownloadsLinks {
    // The media server's address for an item at its quality; none when it
    // has none.
    std::function<QCoro::Task<std::optional<QString>>(MediaItem)> resolveServerStreamUrl;
    // An Xtream item's stored address with its account's credentials.
    std::function<QString(const MediaItem &)> resolveXtreamStreamUrl;
    // True when a torrent may go on (the privacy tip was accepted or is off).
    std::function<QCoro::Task<bool>()> maybePromptTorrentVpnTip;
    // The episode as a playable item (its offline copy first), else none.
    std::function<QCoro::Task<std::optional<MediaItem>>(SeriesEpisode, MediaItem)> ensureEpisodePlayable;
    std::function<std::optional<MediaItem>(const SeriesEpisode &, const MediaItem &)> episodeMediaItem;
    std::function<QCoro::Task<SeriesInfo>(MediaItem)> loadSeriesInfo;
    std::function<std::optional<MediaItem>(const MediaItem &episode)> seriesForEpisode;
    std::function<QCoro::Task<>(MediaItem playing)> rememberSeriesEpisodeVersionKind;
    // A connectivity query; false when it fails.
    std::function<QCoro::Task<bool>()> hasNetworkConnectivity;
    // The catch-up download item of a programme with its paddings.
    std::function<std::optional<MediaItem>(const MediaItem &channel, const EpgProgram &programme,
                                           std::chrono::seconds padBefore, std::chrono::seconds padAfter)>
        liveDvrItemForDownload;
};

// The downloads of a library; lives and dies with its holder.
class LibraryDownloads {
public:
    explicit LibraryDownloads(LibraryProvider &library);
    ~LibraryDownloads();
    LibraryDownloads(const LibraryDownloads &) = delete;
    LibraryDownloads &operator=(const LibraryDownloads &) = delete;

    DownloadManager &manager() const { return *m_manager; }
    // Local files, network links, torrents and opened links.
    LibraryLocalMedia &localMedia() const { return *m_localMedia; }
    LibraryDownloadsState &state() { return m_state; }
    const LibraryDownloadsState &state() const { return m_state; }
    const DownloadSettings &settings() const { return m_state.settings; }
    bool downloadsRestored() const { return m_state.restored; }
    void markRestored() { m_state.restored = true; }
    // Stores the queue's offline items when they changed (once restored).
    void persistCompleted();

    QCoro::Task<> saveDownloadSettings(DownloadSettings settings);
    // The manager's Wi-Fi-only switch follows the setting only in the TV layout.
    void applyDownloadWifiOnly();

    LibraryDownloadsLinks links;

    // ---- Queueing (never throw; false or 0 when refused or failed).
    // True when a task was queued or already existed.
    QCoro::Task<bool> enqueueDownload(MediaItem item);
    // The episodes in order, each one without a task that has not failed.
    QCoro::Task<int> enqueueEpisodeDownloads(MediaItem series, QList<SeriesEpisode> episodes);
    QCoro::Task<int> enqueueDownloadEntireSeries(MediaItem series, SeriesInfo info);
    QCoro::Task<int>
    enqueueDownloadRemainingInSeason(MediaItem series, SeriesInfo info, std::int64_t season,
                                     std::optional<std::int64_t> fromEpisodeNum = std::nullopt);
    // The next `count` episodes (the download-ahead count when none).
    QCoro::Task<int> enqueueDownloadNext(MediaItem series, SeriesEpisode episode, SeriesInfo info,
                                         std::optional<int> count = std::nullopt);
    // The next episodes of a playing episode, once per episode.
    QCoro::Task<int> enqueueDownloadAhead(MediaItem playing);
    // A programme's catch-up window with the paddings (the settings' when none).
    QCoro::Task<bool> enqueueCatchupDownload(MediaItem channel, EpgProgram programme,
                                             std::optional<std::chrono::seconds> padBefore = std::nullopt,
                                             std::optional<std::chrono::seconds> padAfter = std::nullopt);
    // New episodes of the source's watchlist series since the last look.
    QCoro::Task<int> refreshWatchlistSeriesDownloads(QString sourceId);
    // The download-ahead count held within 1..10.
    int downloadAheadCount() const;

    // ---- Removal after watching.
    QCoro::Task<bool> scheduleRemoveDownloadAfterWatch(MediaItem item);
    void cancelScheduledRemoveDownload(const MediaItem &item);
    QCoro::Task<bool> maybeRemoveDownloadAfterWatch(MediaItem item);
    // Runs the removals that waited for the network.
    QCoro::Task<> flushPendingRemoveAfterWatch();
    static constexpr std::int64_t kRemoveAfterWatchMs = 120'000;
    // ---- Explicit removal: the item, its download and every entry of the
    // same owned stream in local media, history and watchlist.
    QCoro::Task<> removeOfflineLibraryItem(MediaItem item);
    // Local files, links, torrents and downloads, and source items of kind
    // local or network; never a tracker placeholder.
    static bool isRemovableLibraryItem(const MediaItem &item);

    // ---- Offline lookups.
    // The series shell of an episode item; set by the holder.
    std::function<std::optional<MediaItem>(const MediaItem &episode)> seriesShellForEpisode;
    // Completed tasks' items, then local-media downloads, each id once, with
    // a local address (no web address, no torrent).
    std::vector<MediaItem> offlineLibraryItems() const;
    // The offline episodes whose series shell has the series' key.
    std::vector<MediaItem> downloadedEpisodesForSeries(const MediaItem &series) const;
    // The series shells of the offline episodes, each key once, in order.
    std::vector<MediaItem> downloadedSeriesItems() const;
    // The downloaded copy of an episode of a series, by its own task or by
    // its numbers among the series' downloads.
    std::optional<MediaItem> offlineItemForEpisode(const SeriesEpisode &episode,
                                                   const MediaItem &series) const;
    bool hasOfflineCopyForEpisode(const SeriesEpisode &episode, const MediaItem &series) const;
    // The task of the item id, else the best matching task of any status.
    std::optional<DownloadTask> downloadTaskFor(const MediaItem &item) const;
    // The existing local file that plays the item.
    std::optional<QString> offlinePlayPathFor(const MediaItem &item) const;
    // A series item's stream id, else its series id, else its id.
    static QString seriesKeyOf(const MediaItem &series);

    // Scheduled removals and the pending refresh are dropped.
    void dispose();
    // The queue changed: local media, store and screens follow.
    void onDownloadsChanged();
    // Progress-only changes reach the screens at most this often.
    static constexpr std::int64_t kRecheckMs = 350;

private:
    // Offline items that are episodes, each with its series shell.
    template <typename Visit> void forEachOfflineEpisode(Visit visit) const;
    QCoro::Task<bool> enqueueOne(MediaItem item);
    // Completed downloads not yet in local media go in front of it.
    void syncCompletedToLocalMedia();
    std::optional<DownloadTask> completedTaskFor(const MediaItem &item) const;
    static QString removeScheduleKey(const DownloadTask &task, const MediaItem &item);
    QCoro::Task<> runScheduledRemoveAfterWatch(QString key);
    void queuePendingRemoveWhenOnline(const QString &key, const MediaItem &item);
    void persistPendingRemoveAfterWatch();
    QCoro::Task<bool> networkUp();
    // Deletes a regular file whose canonical path lies inside the downloads folder.
    static QCoro::Task<> deleteDownloadedFile(QString path);

    LibraryProvider &m_library;
    std::unique_ptr<DownloadManager> m_manager;
    std::unique_ptr<LibraryLocalMedia> m_localMedia;
    LibraryDownloadsState m_state;
    std::string m_savedCompleted;
};

} // namespace kivo
