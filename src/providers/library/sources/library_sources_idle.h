// Opportunistic background syncs of the sources part: idle waves of empty or
// stale sources, deep syncs of media-server and catalogue sources, the
// re-queue after a return, stale revalidation, resumed syncs, the on-demand
// follow-ups of syncs and the network checks. Part of sources, which owns it.
#pragma once

#include "core/clock.h"
#include "models/iptv_source.h"
#include "providers/library/sources/library_sources_context.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LibrarySources;
class LibrarySyncStatus;
class SourceLibraryFacts;
class SourceLibraryLists;
class SourceNotices;
class SourceShellGate;
class SourceSyncActivity;
class SourceVodRows;
struct MediaItem;

struct LibrarySourcesIdleState {
    bool idleSourceSyncQueued = false;
    // Sources that had their deep sync, as stored; loaded by the post-reveal work.
    QSet<QString> deepSyncedSourceIds;
    Clock::Timer deepSyncDeferTimer;
    // The quiet time after a return before idle jobs are queued again.
    Clock::Timer resumeCoalesceTimer;
    // A VOD group rebuild or an idle warm-up is queued.
    bool vodGroupRebuildQueued = false;
    bool idleVodWarmQueued = false;
};

class LibrarySourcesIdle {
public:
    static constexpr std::int64_t kIdleSettleMs = 25000;
    static constexpr std::int64_t kIdleDeferMs = 4000;
    static constexpr std::int64_t kIdleSourcePauseMs = 3000;
    static constexpr std::int64_t kIdleNextWaveMs = 8000;
    static constexpr int kIdleWaveSize = 2;
    static constexpr std::int64_t kStaleAgeMs = 86'400'000;
    static constexpr std::int64_t kDeepSyncDelayMs = 3000;
    static constexpr std::int64_t kPendingDeepSyncDelayMs = 6000;
    static constexpr std::int64_t kDeepSyncDeferMs = 12000;
    static constexpr std::int64_t kResumeQuietMs = 18000;

    // Part of `sources`, which owns it: syncs go through its list, hooks,
    // status and lifetime token.
    LibrarySourcesIdle(LibrarySources &sources, SourceShellGate &shell, SourceVodRows &vodRows);
    LibrarySourcesIdle(const LibrarySourcesIdle &) = delete;
    LibrarySourcesIdle &operator=(const LibrarySourcesIdle &) = delete;

    LibrarySourcesIdleState &state() { return m_state; }
    // The deep-sync defer and return quiet timers stop.
    void dispose();

    // Queues the idle source sync unless it is queued or running: after 25 s
    // of calm it syncs the first two candidates 3 s apart, and queues the
    // next wave 8 s later; it gives way whenever idle work stops being allowed.
    QCoro::Task<> scheduleIdleSourceSync(QString reason);
    bool idleSourceSyncQueued() const { return m_state.idleSourceSyncQueued; }
    // Empty sources in list order, then stale ones oldest first.
    std::vector<IptvSource> idleSourceSyncCandidates() const;
    static bool supportsDeepSync(IptvSourceType type);
    // The pass that pages a deep-sync source's remaining titles; set by the
    // media-server and catalogue code. Gives false for a kind it does not
    // page, which then stays pending; a failure also leaves it pending.
    std::function<QCoro::Task<bool>(IptvSource)> deepSyncPass;
    bool hasPendingDeepSync() const;
    // Deep-syncs the pending sources one after another in the background
    // queue while idle work is allowed and nothing else syncs; otherwise
    // tries again 12 s later.
    QCoro::Task<> deepSyncPendingSources();
    // Syncs again each source whose playlist sync stopped between its two
    // writes (marked in the store); drops the marks of sources now gone.
    QCoro::Task<> resumeUnfinishedSyncs();
    void softDeferDeepSync();
    // One deep sync per source at a time; a failure leaves it pending.
    QCoro::Task<> deepSyncSource(QString sourceId, std::int64_t delayMs = kDeepSyncDelayMs);
    // A batch of a deep pass: films and series go to the VOD database, the
    // rest is appended to the catalogue.
    QCoro::Task<> appendDeepSynced(std::vector<MediaItem> items);
    // Syncs, in the background, the first enabled source (of the given ids)
    // that never synced or synced over a day ago.
    void scheduleCatalogRevalidate(std::optional<QSet<QString>> sourceIds = std::nullopt);
    // Drops the queued idle jobs and, after 18 s of quiet, queues again only
    // what is still needed.
    void coalesceIdleJobsAfterResume(const QString &reason);
    void cancelResumeCoalesce() { m_state.resumeCoalesceTimer.cancel(); }
    bool resumeCoalescePending() const { return m_state.resumeCoalesceTimer.active(); }
    // Network checks of the downloads and trackers; they never throw. The
    // desktop layout counts as unmetered; a failed query counts as unmetered
    // and as no connectivity.
    QCoro::Task<bool> isUnmeteredNetwork();
    QCoro::Task<bool> hasNetworkConnectivity();
    // Cleared when opportunistic work is dropped.
    void clearIdleQueuedFlags() {
        m_state.idleSourceSyncQueued = false;
        m_state.idleVodWarmQueued = false;
    }
    // On-demand follow-ups asked for by a sync; the catalogue group performs them.
    QCoro::Task<> requestOnDemandPrefetch(IptvSource source, QString reason);
    void scheduleIdleVodWarm(const QString &reason);
    // Drops the pending opportunistic background work so that it does not
    // compete with the user's edits; gives the number dropped.
    int pauseOpportunisticIdle();
    void abortOpportunisticWorkForManualSync(const QString &sourceId);
    // "defer:", "coalesce:" and "wave:" prefixes removed; empty reads "unspecified".
    static QString idleJobRootReason(const QString &reason);
    static bool isOpportunisticSourceSync(const QString &reason);

private:
    QCoro::Task<> runIdleSourceSync(QString root);
    QCoro::Task<> runPendingDeepSyncs();

    LibrarySources &m_sources;
    SourceLibraryLists &m_lists;
    SourceNotices &m_notices;
    SourceSyncActivity &m_activity;
    SourceLibraryFacts &m_facts;
    LibrarySourcesContext m_ctx;
    LibrarySyncStatus &m_status;
    SourceShellGate &m_shell;
    SourceVodRows &m_vodRows;
    LibrarySourcesIdleState m_state;
};

} // namespace kivo
