// Owns the watch history's operations: progress and watch records, the
// folding of one film or episode into one entry, the throttled progress
// notifications, the exchange of progress with media servers, the up-next
// seed, the resume snapshot, the removal from continue watching, the edits
// of the history screen and the watched marks; the watchlist and the
// playlists are on lists(). Reaches the other parts only through
// LibraryHistoryLinks.
#pragma once

#include "core/clock.h"
#include "models/media_item.h"
#include "models/tracker_status.h"

#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LibraryProvider;
class LibraryUserLists;
class SimklMatchIndex;
struct SeriesEpisode;
struct SeriesInfo;

// What the history uses of the other parts; every link left unset does
// nothing (or answers none).
struct LibraryHistoryLinks {
    using ms = std::chrono::milliseconds;
    // The canonical family key of an on-demand item, none when it has none.
    std::function<std::optional<QString>(const MediaItem &)> familyKey;
    // Whether a catch-up item can still be played (others: true).
    std::function<bool(const MediaItem &)> catchupAvailable;
    // Records the channel of a live or catch-up item among the recents.
    std::function<QCoro::Task<>(MediaItem)> recordChannelVisit;
    // The progress the item's media server holds (0..1); none when the item
    // is not a server item, its source is gone or the server gives nothing.
    std::function<QCoro::Task<std::optional<double>>(MediaItem)> serverProgress;
    // Tells the item's media server where playback is.
    std::function<QCoro::Task<>(MediaItem, std::optional<ms> duration, bool paused, ms position,
                                bool stopped)>
        reportServerProgress;
    // Copies watch progress into the download tasks of the item.
    std::function<void(const MediaItem &, std::optional<ms> duration, double progress, bool notify)>
        syncDownloadProgress;
    // The item of the item's best download task.
    std::function<std::optional<MediaItem>(const MediaItem &)> downloadedItemFor;
    // The library's shared tracker match index.
    std::function<QCoro::Task<std::shared_ptr<const SimklMatchIndex>>()> trackerMatchIndex;
    // Offers a recorded progress to the trackers' scrobbles; not waited for.
    std::function<void(const MediaItem &, bool force)> offerScrobble;
    // The series item an episode belongs to (found, healed or synthetic).
    std::function<std::optional<MediaItem>(const MediaItem &)> seriesShellForEpisode;
    // The series title an episode alone gives.
    std::function<std::optional<QString>(const MediaItem &)> seriesTitleForOrphanEpisode;
    // The title of the series item the library holds under the episode's series id.
    std::function<std::optional<QString>(const MediaItem &)> heldSeriesTitle;
    // The title of a live channel or catch-up programme.
    std::function<QString(const MediaItem &)> liveOrCatchupDisplayTitle;
    // Sets the played state of a media-server item on its server.
    std::function<QCoro::Task<>(MediaItem, bool played)> setServerPlayed;
};

// One calendar day of the history: "2026-03-07" and its entries in history order.
struct HistoryDay {
    QString key;
    std::vector<MediaItem> entries;
};

// The fields only the history part holds.
struct LibraryHistoryState {
    // Bumped by every progress notification and every removal; screens
    // compare it instead of the history's contents.
    int watchRevision = 0;
    // The item id, ":" and the 5 % bucket of the last notified progress.
    std::optional<QString> lastProgressKey;
    Clock::Timer progressNotifyTimer;
};

// The watch history of a library; lives and dies with its holder.
class LibraryHistory {
public:
    using ms = std::chrono::milliseconds;
    // At or below: not started. At or above kWatched: watched.
    static constexpr double kNotStarted = 0.02;
    static constexpr double kWatched = 0.95;
    // A progress from elsewhere wins only when this much ahead.
    static constexpr double kRemoteAhead = 0.005;
    static constexpr std::int64_t kProgressNotifyMs = 2000;
    static const QString kUpNextTag;

    LibraryHistory(LibraryProvider &library, LibraryHistoryLinks links);
    ~LibraryHistory();
    LibraryHistory(const LibraryHistory &) = delete;
    LibraryHistory &operator=(const LibraryHistory &) = delete;

    LibraryHistoryState &state() { return m_state; }
    const LibraryHistoryState &state() const { return m_state; }
    int watchRevision() const { return m_state.watchRevision; }
    // The watchlist and the playlists.
    LibraryUserLists &lists() const { return *m_lists; }

    // ---- What the player reports.
    // A position tick (fraction 1 on completion): written with the soft
    // flush; the catalogue is not touched and no deletion mark is cleared.
    QCoro::Task<> recordProgress(MediaItem item, double fraction, std::optional<ms> duration = std::nullopt,
                                 bool forceScrobble = false);
    // An item opened or marked: the catalogue entry is replaced in a new
    // list, deletion marks of the item go; live items record the channel visit.
    QCoro::Task<> recordWatch(MediaItem item, std::optional<double> progress = std::nullopt);
    // The server's progress of a media-server item when it is ahead; the
    // catalogue and history are saved at once then. Never fails.
    QCoro::Task<MediaItem> mergeRemoteProgress(MediaItem item);
    // Never fails; nothing is recorded locally.
    QCoro::Task<> reportServerProgress(MediaItem item, std::optional<ms> duration, bool paused, ms position,
                                       bool stopped);
    // The next episode goes into continue watching, tagged as up next,
    // unless it is already in progress.
    QCoro::Task<> seedContinueWatchingNext(MediaItem episode);
    // The most recently watched entry (history or download) of the same id,
    // episode or film family whose progress is a resume point.
    std::optional<MediaItem> resumeSnapshotFor(const MediaItem &item) const;

    // The trackers' state of a series whose info was loaded: its watched
    // episodes and the next one go into the history through the tracker
    // merger (dropped, on-hold and planned series change nothing).
    QCoro::Task<> applyInboundTrackerEpisodeProgress(MediaItem series, SeriesInfo info);
    // The tracker entries that carry progress go into the history and the
    // catalogue through the tracker merger (over `index`, else the shared
    // one); true when either changed. With `writeBehind` both are saved with
    // the 5-second flush, else at once. Failures of the index or the merger
    // reach the caller.
    QCoro::Task<bool> applyTrackerProgressEntries(std::vector<TrackerStatusEntry> entries,
                                                  std::shared_ptr<const SimklMatchIndex> index,
                                                  QString source, bool noteSyncable = true,
                                                  bool writeBehind = true);

    // ---- Continue watching.
    // The in-progress entries of the item's series or film family leave the
    // history (else the entry of its id); their deletion marks are written
    // before the history so that a sync cannot bring them back.
    QCoro::Task<> removeFromContinueWatching(MediaItem item);

    // ---- The history screen.
    // "Dark · S01E05" (the series from the episode itself, else the one the
    // library holds), "S01E05" for a bare episode title, else the title.
    QString historyDisplayTitle(const MediaItem &item) const;
    // The history, newest first (a list that is never changed).
    std::shared_ptr<const std::vector<MediaItem>> recentHistory() const;
    // The entries by the local calendar day of their last watch (a time
    // stored in UTC falls on its local day), days in the order they first
    // appear; no time counts as the local epoch.
    std::vector<HistoryDay> historyByDay() const;
    // The entry goes with its copies under other ids (files, links, torrents
    // and downloads of the same address); deletion marks of every id and of
    // the address are written before the history, so a sync cannot bring
    // them back. Storage failures reach the caller after the change showed.
    QCoro::Task<> removeFromHistory(QString id);
    // No entry and no deletion mark is left, in memory or stored.
    QCoro::Task<> clearHistory();
    // The latest entry of the episode: by its id, or by its numbers in the series.
    std::optional<MediaItem> historyForSeriesEpisode(const SeriesEpisode &episode,
                                                     const MediaItem &series) const;

    // ---- Watched marks. The wait ends once the history holds the mark;
    // the trackers and the media server are told without waiting.
    QCoro::Task<> markAsWatched(MediaItem item);
    QCoro::Task<> markAsUnwatched(MediaItem item);

    // ---- Pieces of the above, for the parts that record watch state.
    void notifyWatchProgress(const MediaItem &item, bool structural = false);
    // The item first, then every entry that is not the same film or episode
    // (and not an expired catch-up), cut to the history cap.
    void upsertHistory(const MediaItem &item);
    static bool sameEpisodeWatchFamily(const MediaItem &a, const MediaItem &b);
    bool sameMovieWatchFamily(const MediaItem &a, const MediaItem &b) const;
    static bool isVodMovieWatchItem(const MediaItem &item);
    // Mirrors the progress onto the matching local media rows.
    bool patchLocalMediaProgress(const MediaItem &item, bool softPersist = false);
    // The history entry is of the series: by series id, id, AniList, TMDB or SIMKL key.
    static bool belongsToSeries(const MediaItem &entry, const MediaItem &series);
    static QSet<QString> seriesIdentityKeys(const MediaItem &series);
    // The pending progress notification is dropped (removals, disposal).
    void cancelProgressNotify();

private:
    void dropContinueWatchingCache();
    // Every failure is swallowed: the mark stands locally.
    QCoro::Task<> setServerPlayed(MediaItem item, bool played);

    LibraryProvider &m_library;
    LibraryHistoryLinks m_links;
    LibraryHistoryState m_state;
    std::unique_ptr<LibraryUserLists> m_lists;
};

// The links of the history to the holder's other parts.
LibraryHistoryLinks historyLinksOf(LibraryProvider &library);

} // namespace kivo
