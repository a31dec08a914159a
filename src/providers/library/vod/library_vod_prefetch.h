// The on-demand prefetch of Xtream panels and Stalker portals after their
// syncs and the idle warm-up of the catalogue (hydrate, then prefetch what
// is stale), for the on-demand part.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <qcoro/qcorotask.h>

namespace kivo {

class LibraryProvider;
class LibraryVod;
struct IptvSource;
struct LibraryVodState;

class LibraryVodPrefetch {
public:
    LibraryVodPrefetch(LibraryProvider &library, LibraryVod &vod);
    LibraryVodPrefetch(const LibraryVodPrefetch &) = delete;
    LibraryVodPrefetch &operator=(const LibraryVodPrefetch &) = delete;

    static constexpr std::int64_t kIdleWarmHydrateDelayMs = 45'000;
    static constexpr std::int64_t kPrefetchEnsureDelayMs = 8'000;
    static constexpr std::int64_t kPrefetchStartDelayMs = 1'000;
    static constexpr std::int64_t kSoftDeferMs = 2'000;
    static constexpr std::int64_t kVodFreshSecs = 86'400;
    // Queues the warm-up at low priority (once until the latch clears).
    QCoro::Task<> scheduleIdleVodWarm(QString reason);
    // The catalogue is not hydrated, or a candidate source has no cache or
    // one older than a day.
    bool needsIdleVodWarm() const;
    bool hasVodCacheFor(const IptvSource &source) const;
    // An enabled Stalker portal, or an enabled Xtream panel with VOD on.
    static bool isPrefetchCandidate(const IptvSource &source);
    // Hydrates, then starts the prefetch of every stale candidate.
    QCoro::Task<> ensureVodPrefetch();
    // Fetches the source's whole on-demand catalogue into the database; one
    // at a time per source.
    QCoro::Task<> prefetchOnDemand(IptvSource source);
    QCoro::Task<> prefetchXtreamOnDemand(IptvSource source);
    QCoro::Task<> prefetchStalkerOnDemand(IptvSource source);
    // The warm-up action as the background queue runs it.
    QCoro::Task<> runIdleVodWarm(QString root);
    // Runs the guide reload a source's prefetch held back; set by the holder.
    std::function<void(const QString &sourceId)> flushGuideAfterVod;

private:
    bool idleAllowed() const;
    // Drops the source's films and series from the catalogue (saved when it
    // shrank) and the VOD cache.
    QCoro::Task<> dropSourceVodItems(QString sourceId);
    // Stores the source with its on-demand count and now as its VOD stamp.
    QCoro::Task<> stampSourceVod(QString sourceId, qint64 count);
    void endPrefetch(const QString &sourceId);

    LibraryProvider &m_library;
    LibraryVod &m_vod;
    LibraryVodState &m_state;
};

} // namespace kivo
