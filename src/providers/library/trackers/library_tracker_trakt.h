// Keeps the library in step with the user's Trakt account, Trakt to library:
// the watchlist shelf, the dropped shows and the paused playbacks (as tracker
// statuses and watch progress), re-read only where Trakt's activity stamps
// moved; and the relink of the stored shelf. Runs in the tracker sync frame.
#pragma once

#include "models/media_item.h"
#include "models/tracker_credentials.h"
#include "models/tracker_status.h"
#include "providers/library/trackers/tracker_sync_frame.h"
#include "services/background/background_action_queue.h"
#include "services/trackers/simkl_match_index.h"

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LibraryProvider;
class LibraryTrackers;

// What a Trakt sync read, before any of it is kept.
struct TraktSyncReads {
    std::optional<std::vector<MediaItem>> watchlist;         // resolved shelf, when re-read
    std::optional<std::vector<TrackerStatusEntry>> statuses; // new statuses, when merged
    std::vector<TrackerStatusEntry> entries;                 // the mapped entries for the history
};

class LibraryTrackerTrakt {
public:
    using IndexPtr = std::shared_ptr<const SimklMatchIndex>;

    static const TrackerSyncSpec &spec();

    LibraryTrackerTrakt(LibraryProvider &library, LibraryTrackers &trackers);
    ~LibraryTrackerTrakt();
    LibraryTrackerTrakt(const LibraryTrackerTrakt &) = delete;
    LibraryTrackerTrakt &operator=(const LibraryTrackerTrakt &) = delete;

    // Authenticated, and the stored token is not one whose refresh failed.
    bool signedIn() const;
    // The entry: skipped outside the foreground and within 15 minutes of the
    // last start unless forced; else the body runs as "trakt-watchlist-sync".
    QCoro::Task<> syncWatchlist(bool force = false);
    QCoro::Task<TrackerSyncFrame::Outcome> runBody(bool force);

    // The dropped shows and playbacks the flags ask for, mapped and merged
    // into the held statuses; none when both lists are empty. A failed read
    // fails it.
    QCoro::Task<std::optional<TraktSyncReads>> readInboundStatuses(bool fetchDropped, bool fetchPlaybacks);

    // Queues "trakt-watchlist-relink" when the shelf is not empty; a low
    // priority job runs only when the idle test passes.
    QCoro::Task<> relinkWatchlist(BackgroundPriority priority = BackgroundPriority::normal);

private:
    // Reads what the activity flags ask for and keeps it only when every read
    // succeeded.
    QCoro::Task<> syncWork(bool force);
    QCoro::Task<> commit(TraktSyncReads reads, IndexPtr index);
    QCoro::Task<> relinkJob(BackgroundPriority priority);
    // Keeps the pair a token refresh gave.
    void keepRefreshed(const TraktCredentials &credentials);

    LibraryProvider &m_library;
    LibraryTrackers &m_trackers;
    // The access token whose refresh failed; the account needs a new sign-in
    // while it is the stored one.
    std::optional<QString> m_deadToken;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
