// Keeps the library in step with the user's Serializd account: inbound, the
// watching and watchlist shelves and the tracker statuses (applied to the
// history); outbound, an episode watched to the end is logged on Serializd,
// and what cannot be sent waits in a stored queue of at most 200 entries.
// The sync runs in the tracker sync frame.
#pragma once

#include "models/media_item.h"
#include "models/pending_scrobble.h"
#include "models/serializd_records.h"
#include "models/tracker_status.h"
#include "providers/library/trackers/tracker_pending_queue.h"
#include "providers/library/trackers/tracker_sync_frame.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LibraryProvider;
class LibraryTrackers;

class LibraryTrackerSerializd {
public:
    static inline const QString kSource = QStringLiteral("serializd");
    // Episodes count as watched from this progress.
    static constexpr double kCompleted = 0.9;
    // The same episode is not tried again within this long, unless forced.
    static constexpr std::int64_t kRepeatGuardMs = 45 * 1000;

    static const TrackerSyncSpec &spec();

    LibraryTrackerSerializd(LibraryProvider &library, LibraryTrackers &trackers);
    ~LibraryTrackerSerializd();
    LibraryTrackerSerializd(const LibraryTrackerSerializd &) = delete;
    LibraryTrackerSerializd &operator=(const LibraryTrackerSerializd &) = delete;

    bool signedIn() const;
    // The entry: skipped outside the foreground and within 15 minutes of the
    // last start unless forced; else the body runs as the job "serializd-sync".
    QCoro::Task<> syncActivity(bool force = false);
    QCoro::Task<TrackerSyncFrame::Outcome> runBody(bool force);

    // Queues the job "serializd-relink" (normal priority) that re-matches the
    // placeholders of both shelves; completes when it ran.
    QCoro::Task<> relinkShelves();
    // The item itself when it is no Serializd placeholder; else the local
    // item it stands for, or none.
    std::optional<MediaItem> resolveTap(const MediaItem &item);

    // A recorded progress: started and not waited for.
    void offerScrobble(const MediaItem &item, bool force);
    // Logs an episode watched to the end (from 0.9) on Serializd, or queues it.
    QCoro::Task<> maybeScrobble(MediaItem item, bool force);
    // Adds the scrobble, or replaces the same episode in its place; at most
    // 200 are kept, the oldest go. The queue is saved.
    QCoro::Task<> queueScrobble(PendingSerializdScrobble pending);
    // Sends the pending scrobbles in order; what fails stays queued.
    QCoro::Task<> flushPendingScrobbles();
    bool flushRunning() const { return m_queue.running(); }

private:
    QCoro::Task<> syncWork();
    QCoro::Task<> relinkJob();
    // Saves the shelf when `next` differs from the one held now.
    QCoro::Task<bool> keepShelf(bool watchlist, std::vector<MediaItem> next);
    QCoro::Task<bool> sendPending(PendingSerializdScrobble entry);
    bool scrobbleEnabled() const;

    LibraryProvider &m_library;
    LibraryTrackers &m_trackers;
    TrackerPendingQueue<PendingSerializdScrobble> m_queue;
    QString m_lastScrobbleKey;
    std::int64_t m_lastScrobbleMs = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
