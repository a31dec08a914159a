// Keeps the library in step with the user's SIMKL account, SIMKL to library:
// the watching shelf, the plan list, the tracker statuses and the paused
// playbacks, re-read only where SIMKL's activity stamps moved; and the
// relinks of the stored shelves. Runs in the tracker sync frame.
#pragma once

#include "models/media_item.h"
#include "models/simkl_records.h"
#include "models/tracker_status.h"
#include "providers/library/trackers/tracker_sync_frame.h"
#include "services/trackers/simkl_match_index.h"

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LibraryProvider;
class LibraryTrackers;

// What a SIMKL sync read, before any of it is kept.
struct SimklSyncReads {
    std::optional<std::vector<MediaItem>> watching;          // resolved shelf, when re-read
    std::optional<std::vector<MediaItem>> plan;              // resolved plan list, when re-read
    std::optional<std::vector<TrackerStatusEntry>> statuses; // new statuses, when merged
    std::vector<TrackerStatusEntry> entries;                 // the mapped entries for the history
};

class LibraryTrackerSimkl {
public:
    using IndexPtr = std::shared_ptr<const SimklMatchIndex>;
    using ShellTest = std::function<bool(const MediaItem &)>;
    // Replaces the placeholders of a shelf that the VOD database's full-text
    // index finds locally; unset, shelves keep their placeholders.
    using ShellRelinker =
        std::function<QCoro::Task<std::vector<MediaItem>>(std::vector<MediaItem>, ShellTest)>;

    static const TrackerSyncSpec &spec();

    LibraryTrackerSimkl(LibraryProvider &library, LibraryTrackers &trackers);
    LibraryTrackerSimkl(const LibraryTrackerSimkl &) = delete;
    LibraryTrackerSimkl &operator=(const LibraryTrackerSimkl &) = delete;

    ShellRelinker relinkViaVodIndex;
    // Finds one placeholder's title in the VOD database's full-text index;
    // unset, taps and linking go on to the remote catalogues.
    using ShellMatcher = std::function<QCoro::Task<std::optional<MediaItem>>(MediaItem)>;
    ShellMatcher matchViaVodIndex;

    // Remote linking makes at most this many searches of this many hits; a
    // tap asks for more hits.
    static constexpr int kRemoteSearchCap = 48;
    static constexpr int kRemoteHitLimit = 8;
    static constexpr int kTapHitLimit = 16;

    bool signedIn() const;
    // The entry: skipped outside the foreground and within 15 minutes of the
    // last start unless forced; else the body runs as the job "simkl-sync".
    QCoro::Task<> syncActivity(bool force = false);
    // The body in the frame; true when the sync succeeded.
    QCoro::Task<TrackerSyncFrame::Outcome> runBody(bool force);

    // The status lists and playbacks that the flags ask for, mapped; none
    // when nothing is to be merged. A failed read fails it.
    QCoro::Task<std::optional<SimklSyncReads>>
    readInboundStatuses(bool force, bool playbackChanged, bool statusListsChanged,
                        std::optional<std::vector<SimklLibraryItem>> watching);

    // The relink jobs of the stored shelves (low priority, run only when the
    // idle test passes); an empty shelf queues nothing.
    QCoro::Task<> relinkWatching();
    QCoro::Task<> relinkPlanToWatch();

    // ---- Linking through the custom catalogues' search (library_tracker_simkl_links.cpp).
    // Queues the job "simkl-remote-link" (or "simkl-plan-remote-link") at
    // priority normal when a catalogue with an address exists, the app is in
    // front and the shelf holds a placeholder; completes when it ran. The job
    // puts its replacements, by placeholder id, onto the shelf as it is then.
    QCoro::Task<> scheduleRemoteShellLink(std::vector<MediaItem> shelf, bool plan = false);
    // The shelf with placeholders replaced by remote hits that fit them.
    QCoro::Task<std::vector<MediaItem>> linkShellsViaRemoteSearch(std::vector<MediaItem> shelf,
                                                                  std::vector<SimklLibraryItem> entries,
                                                                  ShellTest isShell, bool plan);
    // The item itself when it is no placeholder; for a placeholder the local
    // item it stands for, or none.
    std::optional<MediaItem> resolveWatchingTap(const MediaItem &item);
    // The same, then the VOD database's index, then the remote catalogues.
    QCoro::Task<std::optional<MediaItem>> resolveWatchingTapAsync(MediaItem item);

private:
    // Reads what the activity flags ask for and keeps it only when every read
    // succeeded.
    QCoro::Task<> syncWork(bool force);
    QCoro::Task<std::vector<MediaItem>> resolveShelf(std::vector<SimklLibraryItem> entries, IndexPtr index,
                                                     bool plan);
    QCoro::Task<std::vector<MediaItem>> relinkViaIndex(std::vector<MediaItem> shelf, ShellTest test);
    // Keeps and saves what was read; gives whether statuses or history changed.
    QCoro::Task<bool> commit(SimklSyncReads reads, IndexPtr index);
    QCoro::Task<> relinkWatchingJob();
    QCoro::Task<> relinkPlanJob();
    bool hasRemoteCatalog() const;
    bool foreground() const;
    QCoro::Task<> remoteLinkJob(std::vector<MediaItem> copy, bool plan);
    // The placeholders of `current` that the linking replaced, by id;
    // a title the shelf already holds is not taken twice.
    static std::vector<MediaItem> applyLinked(const std::vector<MediaItem> &current,
                                              const std::vector<MediaItem> &copy,
                                              const std::vector<MediaItem> &linked, const ShellTest &isShell);
    // Starts the remote linking of the shelves that still hold placeholders.
    void scheduleRemoteLinksAfterSync();

    LibraryProvider &m_library;
    LibraryTrackers &m_trackers;
};

} // namespace kivo
