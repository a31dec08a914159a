// Watch progress told to SIMKL: a show being watched, a film or an episode
// completed; what cannot be sent waits in a stored queue of at most 200
// entries that is flushed at start-up and whenever the network returns.
// Reaches the library only through TrackerScrobbleHost.
#pragma once

#include "models/media_item.h"
#include "models/pending_scrobble.h"
#include "models/tracker_credentials.h"
#include "providers/library/trackers/tracker_pending_queue.h"

#include <QSet>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class Clock;
class SimklClient;

// What the scrobbles use of the library; the tracker part implements it.
class TrackerScrobbleHost {
public:
    virtual ~TrackerScrobbleHost() = default;

    virtual bool disposed() const = 0;
    virtual SimklCredentials simklCredentials() const = 0;
    // The scrobbling switch of the metadata settings.
    virtual bool simklScrobbleEnabled() const = 0;
    // None while the library has no SIMKL client.
    virtual std::shared_ptr<SimklClient> simklClient() const = 0;
    // Never throws; a failed query counts as no connectivity.
    virtual QCoro::Task<bool> hasNetworkConnectivity() = 0;
    // The pending queue as loaded at start-up, oldest first.
    virtual std::vector<PendingSimklScrobble> pendingSimklScrobbles() const = 0;
    // Keeps the queue and saves it.
    virtual QCoro::Task<> savePendingSimklScrobbles(std::vector<PendingSimklScrobble> queue) = 0;
};

class LibraryTrackerScrobbles {
public:
    static constexpr double kCompleted = 0.9;
    static inline const QString kSource = QStringLiteral("simkl");

    LibraryTrackerScrobbles(TrackerScrobbleHost &host, Clock &clock);
    ~LibraryTrackerScrobbles();
    LibraryTrackerScrobbles(const LibraryTrackerScrobbles &) = delete;
    LibraryTrackerScrobbles &operator=(const LibraryTrackerScrobbles &) = delete;

    // A recorded progress: started and not waited for.
    void offer(const MediaItem &item, bool force);
    // Sends the completion of a film or an episode (from 0.9), or once per
    // show that it is being watched; `force` sends a completion again. Queues
    // what cannot be sent.
    QCoro::Task<> maybeScrobble(MediaItem item, bool force);
    // Adds the event for the media id, or replaces its entry when the event is
    // not behind it or completes; the queue is saved when it changed.
    QCoro::Task<> enqueuePendingSimklScrobble(QString mediaId, SimklScrobbleEvent event);
    // Sends the pending scrobbles in order; what fails stays queued.
    QCoro::Task<> flushPendingSimklScrobbles();
    bool flushRunning() const { return m_queue.running(); }

    // A series, an episode (season, episode or series id) or TMDB TV details.
    static bool isShow(const MediaItem &item);
    // The subtitle's text before " · " when it has one, else the title.
    static QString showTitle(const MediaItem &item);
    // "simkl:", "tmdb:", "tvdb:", "al:", "series:" or "title:" and the key.
    static QString showScrobbleKey(const MediaItem &item);

private:
    bool sendable() const;

    TrackerScrobbleHost &m_host;
    Clock &m_clock;
    // The scrobbles made or queued since the library was created.
    QSet<QString> m_sentKeys;
    TrackerPendingQueue<PendingSimklScrobble> m_queue;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
