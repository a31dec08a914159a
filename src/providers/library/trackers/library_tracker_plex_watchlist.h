// Shows the watchlist of the user's Plex account as a shelf, Plex to library,
// read with the access token of a configured Plex source; and the relink of
// the stored shelf. Runs in the tracker sync frame.
#pragma once

#include "models/iptv_source.h"
#include "providers/library/trackers/tracker_sync_frame.h"
#include "services/background/background_action_queue.h"

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class LibraryProvider;
class LibraryTrackers;

class LibraryTrackerPlexWatchlist {
public:
    static const TrackerSyncSpec &spec();

    LibraryTrackerPlexWatchlist(LibraryProvider &library, LibraryTrackers &trackers);
    LibraryTrackerPlexWatchlist(const LibraryTrackerPlexWatchlist &) = delete;
    LibraryTrackerPlexWatchlist &operator=(const LibraryTrackerPlexWatchlist &) = delete;

    // The trimmed token of the first Plex source with one, a fast source's
    // first; none when no Plex source has a token.
    std::optional<QString> token() const;
    // The first source of any type that is a Plex fast source.
    std::optional<IptvSource> fastSource() const;
    bool hasToken() const { return token().has_value(); }

    // The entry: skipped outside the foreground and within 15 minutes of the
    // last start unless forced; else the body runs as "plex-watchlist-sync".
    QCoro::Task<> syncWatchlist(bool force = false);
    QCoro::Task<TrackerSyncFrame::Outcome> runBody(bool force);

    // Queues "plex-watchlist-relink" when the shelf is not empty; a low
    // priority job runs only when the idle test passes.
    QCoro::Task<> relinkWatchlist(BackgroundPriority priority = BackgroundPriority::normal);

private:
    QCoro::Task<> syncWork();
    QCoro::Task<> relinkJob(BackgroundPriority priority);

    LibraryProvider &m_library;
    LibraryTrackers &m_trackers;
};

} // namespace kivo
