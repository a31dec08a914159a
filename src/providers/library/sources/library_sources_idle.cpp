// The library's sources: opportunistic background syncs. Idle waves of
// empty or stale sources, deep syncs of media-server and catalogue sources,
// the re-queue after a return, stale revalidation, the follow-ups of syncs
// and the yield of opportunistic work to the user's.
#include "providers/library/sources/library_sources_idle.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/library_sync_status.h"
#include "providers/library/sources/source_shell_gate.h"
#include "providers/library/sources/source_vod_rows.h"

#include "providers/library/sources/source_clients.h"
#include "providers/library/sources/source_library_facts.h"
#include "providers/library/sources/source_library_lists.h"
#include "providers/library/sources/source_notices.h"
#include "providers/library/sources/source_sync_activity.h"

#include "compat/detach.h"
#include "core/bool_text.h"
#include "core/date_time.h"
#include "l10n/app_localizations.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "providers/library/library_item_helpers.h"
#include "providers/library/library_wait.h"
#include "providers/library/network/connectivity_probe.h"
#include "providers/library/network/library_network.h"
#include "providers/library/persist/library_persist.h"
#include "services/background/background_action_queue.h"
#include "services/diagnostics/hwnd_sync_trace.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/source_shelf.h"
#include "services/storage/library_store.h"

#include <algorithm>

namespace kivo {

namespace {

// Background work comes in three forms: waves that sync empty or stale sources, deep syncs that
// page in the rest of large ones, and a revalidation of one stale source at a time. Waves and
// pending deep syncs run as low-priority queue jobs that ask again after their waits whether idle
// work is allowed, and they stop or set a timer when it is not. idleSourceSyncQueued admits one
// wave at a time, so whoever drops a queued job must clear it too. After a return to the app,
// coalesceIdleJobsAfterResume clears what was queued and schedules afresh what is still needed.
const QString kIdleSourceTag = QStringLiteral("source");
const QString kIdleBgTag = QStringLiteral("bg");
// The source with this id is left out of idle waves.
const QString kIdleDemoCatalogId = QStringLiteral("demo-open-movies");
// This serves both as the queue label and as the sync reason. isOpportunisticSourceSync compares
// with the same text written out, so the two must change together.
const QString kIdleLabel = QStringLiteral("idle-source-sync");
const QString kDeepPendingLabel = QStringLiteral("deep-sync-pending");

QString prefetchTypeName(IptvSourceType type) {
    return QString(kIptvSourceTypeNames.name(type));
}

void markIdleTrace(const QString &sourceId, const QString &phase, const QString &detail = {}) {
    if (auto trace = HwndSyncTrace::of(sourceId))
        trace->mark(phase, detail);
}

} // namespace

// Nothing is created here. The lists, notices, activity, facts, context and status come from the
// sources object, which must be able to hand them out by the time this runs.
LibrarySourcesIdle::LibrarySourcesIdle(LibrarySources &sources, SourceShellGate &shell,
                                       SourceVodRows &vodRows)
    : m_sources(sources), m_lists(sources.holder().lists), m_notices(sources.holder().notices),
      m_activity(sources.holder().activity), m_facts(sources.holder().facts), m_ctx(sources.context()),
      m_status(sources.status()), m_shell(shell), m_vodRows(vodRows) {}

// Only the timers are stopped. Jobs already queued are not cancelled here; they end by themselves
// when their guard reports that the part is gone.
void LibrarySourcesIdle::dispose() {
    m_state.deepSyncDeferTimer.cancel();
    m_state.resumeCoalesceTimer.cancel();
}

// Empty sources come first, in list order, then stale ones with the longest wait first, so a short
// wave goes to the shelves with nothing to show.
std::vector<IptvSource> LibrarySourcesIdle::idleSourceSyncCandidates() const {
    const QHash<QString, qint64> counts = m_sources.catalogCountsBySource();
    const DateTime now = DateTime::nowUtc(m_ctx.clock);
    // The age limit is in milliseconds and the clock value in microseconds, hence the factor: 5 ms
    // becomes 5000.
    const std::int64_t staleBeforeUs = now.usSinceEpoch() - kStaleAgeMs * 1000;
    std::vector<IptvSource> empty;
    std::vector<IptvSource> stale;
    for (const IptvSource &s : *m_sources.list()) {
        if (!s.enabled || s.id == kIdleDemoCatalogId || m_activity.syncingSourceIds().contains(s.id))
            continue;
        const bool looksEmpty = m_sources.sourceShelfLooksEmpty(s, counts);
        const bool isStale = !s.lastSyncedAt || s.lastSyncedAt->usSinceEpoch() < staleBeforeUs;
        // A filled shelf needs a reason to be synced again. If it is fresh it is skipped, and if
        // it is stale it is taken unless it is an M3U source, which idle waves sync only when it
        // looks empty.
        if (!looksEmpty && (!isStale || s.type == IptvSourceType::m3u))
            continue;
        // A guide source that looks empty has passed the test above, so without this line it could
        // be synced again although it is fresh.
        if (s.type == IptvSourceType::xmltv && !isStale)
            continue;
        // Being empty is not enough by itself: a source tried a short while ago can be held back,
        // so that one that stays empty is not fetched in every wave.
        if (skipRecentEmptyHeavySyncRetry(s.lastSyncedAt, looksEmpty, now, s.type))
            continue;
        (looksEmpty ? empty : stale).push_back(s);
    }
    // A source that was never synced counts as time 0 and goes to the front: times 30, none and 10
    // become none, 10, 30. The stable sort keeps list order between equals.
    std::stable_sort(stale.begin(), stale.end(), [](const IptvSource &a, const IptvSource &b) {
        const std::int64_t ta = a.lastSyncedAt ? a.lastSyncedAt->usSinceEpoch() : 0;
        const std::int64_t tb = b.lastSyncedAt ? b.lastSyncedAt->usSinceEpoch() : 0;
        return ta < tb;
    });
    empty.insert(empty.end(), stale.begin(), stale.end());
    return empty;
}

// The flag is tested and set with no wait in between, so a second call returns at once.
// runIdleSourceSync clears it on its way out, except when the part is gone.
QCoro::Task<> LibrarySourcesIdle::scheduleIdleSourceSync(QString reason) {
    if (m_state.idleSourceSyncQueued || m_ctx.disposal.disposed())
        co_return;
    m_state.idleSourceSyncQueued = true;
    // The prefixes are taken off here and one is added at each new attempt, so repeated deferrals
    // do not pile up into an ever longer reason.
    const QString root = idleJobRootReason(reason);
    KivoLog::i(kIdleSourceTag, QStringLiteral("idle-source-sync enqueue reason=%1 queue=%2")
                                   .arg(root)
                                   .arg(m_ctx.backgroundQueue.pendingCount()));
    SourcesGuard self = m_sources.guard();
    LibrarySourcesIdle *idle = this;
    QCoro::Task<> queued = m_ctx.backgroundQueue.enqueue(
        [self, idle, root]() -> QCoro::Task<> {
            // The job may start long after it was queued, so the guard is asked before the raw
            // pointer is used.
            if (gone(self))
                co_return;
            QCoro::Task<> job = idle->runIdleSourceSync(root);
            co_await job;
        },
        kIdleLabel, BackgroundPriority::low);
    co_await queued;
}

// Two obstacles are treated differently. When idle work is not allowed, the run ends without a
// timer and relies on being scheduled again later, for example after a return to the app. When the
// queue is busy, deferAgain sets a timer for another try.
QCoro::Task<> LibrarySourcesIdle::runIdleSourceSync(QString root) {
    SourcesGuard self = m_sources.guard();
    SourceShellGate &life = m_shell;
    BackgroundActionQueue &queue = m_ctx.backgroundQueue;
    auto deferAgain = [this, self, root] {
        // The flag must be cleared before the timer fires, or scheduleIdleSourceSync would turn
        // its own retry away. If another run gets in first, the retry finds the flag set and does
        // nothing.
        m_state.idleSourceSyncQueued = false;
        m_ctx.clock.callAfter(kIdleDeferMs, m_sources.timerContext(), [self, this, root] {
            if (!gone(self))
                detach(scheduleIdleSourceSync(QStringLiteral("defer:") + root), kIdleSourceTag);
        });
    };
    if (!life.allowIdleBackgroundWork()) {
        m_state.idleSourceSyncQueued = false;
        KivoLog::i(kIdleSourceTag,
                   QStringLiteral(
                       "idle-source-sync yield reason=%1 fg=%2 shell=%3 playback=%4 \u2014 resume on focus")
                       .arg(root, boolText(life.shell().appForeground),
                            boolText(life.shell().desktopShellActive),
                            boolText(m_activity.playbackActive())));
        co_return;
    }
    if (queue.shouldDeferIdleWork()) {
        KivoLog::i(kIdleSourceTag, QStringLiteral("idle-source-sync soft-defer reason=%1 queue=%2")
                                       .arg(root)
                                       .arg(queue.pendingCount()));
        deferAgain();
        co_return;
    }
    // The pause lets the app settle before heavy work. Both tests are repeated after it because
    // playback, focus or the queue may have changed meanwhile.
    co_await sleepOnClock(m_ctx.clock, m_sources.timerContext(), kIdleSettleMs);
    if (gone(self))
        co_return;
    if (!life.allowIdleBackgroundWork()) {
        m_state.idleSourceSyncQueued = false;
        KivoLog::i(
            kIdleSourceTag,
            QStringLiteral("idle-source-sync yield after delay reason=%1 \u2014 resume on focus").arg(root));
        co_return;
    }
    if (queue.shouldDeferIdleWork()) {
        deferAgain();
        co_return;
    }
    QCoro::Task<> settling = life.waitUntilHomeRevealSettled();
    co_await settling;
    if (gone(self))
        co_return;
    if (!life.allowIdleBackgroundWork()) {
        m_state.idleSourceSyncQueued = false;
        co_return;
    }

    // The choice is made after all the waits, so it reflects the present state. The vector holds
    // copies, so it stays valid when a sync replaces the source list.
    const std::vector<IptvSource> candidates = idleSourceSyncCandidates();
    // With a wave size of 2 and 5 candidates, this run handles 2 and leaves 3.
    const int wave = std::min<int>(kIdleWaveSize, int(candidates.size()));
    KivoLog::i(kIdleBgTag, QStringLiteral("idle-source-sync start reason=%1 candidates=%2 wave=%3 delayMs=%4")
                               .arg(root)
                               .arg(candidates.size())
                               .arg(wave)
                               .arg(kIdleSettleMs));
    const std::int64_t startedMs = m_ctx.clock.monotonicMs();
    for (int i = 0; i < wave; ++i) {
        const QString id = candidates[std::size_t(i)].id;
        // Earlier syncs in this wave take time, so a candidate may have been removed or be syncing
        // by now. It is passed over and still uses up its place in the wave.
        if (!m_sources.sourceById(id) || m_activity.syncingSourceIds().contains(id))
            continue;
        if (!life.allowIdleBackgroundWork()) {
            m_state.idleSourceSyncQueued = false;
            KivoLog::i(
                kIdleSourceTag,
                QStringLiteral("idle-source-sync yield mid-loop reason=%1 \u2014 resume on focus").arg(root));
            co_return;
        }
        // Candidates not reached are not lost, because the next run builds the list again.
        if (queue.shouldDeferIdleWork()) {
            deferAgain();
            co_return;
        }
        QCoro::Task<> yielding = life.yieldToBrowse(kIdleLabel);
        co_await yielding;
        if (gone(self))
            co_return;
        if (!life.allowIdleBackgroundWork()) {
            m_state.idleSourceSyncQueued = false;
            co_return;
        }
        {
            // The inner braces end this scope before the notification below, so that one is sent
            // outside the quiet period.
            SourceQuietScope quiet(m_notices, m_sources.guard());
            SourceSyncOptions options;
            options.blockUi = false;
            options.reason = kIdleLabel;
            // A failing source is logged and the wave goes on to the next, so one bad server does
            // not hold up the others.
            try {
                auto sync = m_sources.syncSourceHook; // the hook may be replaced while it runs
                QCoro::Task<> syncing = sync ? sync(id, options) : m_sources.syncSource(id, options);
                co_await syncing;
            } catch (const std::exception &e) {
                if (!gone(self))
                    KivoLog::w(kIdleSourceTag, QStringLiteral("idle-source-sync failed id=") + id,
                               errorText(e));
            }
        }
        if (gone(self))
            co_return;
        m_notices.notifyListenersAfterIdle();
        // The pause spreads the load between sources. It also follows the last one.
        co_await sleepOnClock(m_ctx.clock, m_sources.timerContext(), kIdleSourcePauseMs);
        if (gone(self))
            co_return;
    }
    // This counts from the list made at the start, so candidates passed over inside the wave are
    // not included: 5 candidates and a wave of 2 give 3 even if one of the 2 was skipped.
    const int remaining = int(candidates.size()) - wave;
    KivoLog::i(kIdleBgTag, QStringLiteral("idle-source-sync work in %1ms wave=%2 remaining=%3 reason=%4")
                               .arg(m_ctx.clock.monotonicMs() - startedMs)
                               .arg(wave)
                               .arg(remaining)
                               .arg(root));
    // Cleared before the next wave is set up, since that wave goes through scheduleIdleSourceSync
    // and would be refused otherwise.
    m_state.idleSourceSyncQueued = false;
    if (remaining > 0 && life.allowIdleBackgroundWork())
        m_ctx.clock.callAfter(kIdleNextWaveMs, m_sources.timerContext(), [self, this, root] {
            if (!gone(self))
                detach(scheduleIdleSourceSync(QStringLiteral("wave:") + root), kIdleSourceTag);
        });
}

// ---- Deep sync

bool LibrarySourcesIdle::supportsDeepSync(IptvSourceType type) {
    return type == IptvSourceType::jellyfin || type == IptvSourceType::emby || type == IptvSourceType::plex ||
           type == IptvSourceType::custom;
}

// An id leaves the pending state when deepSyncSource records it, and returns to it when an edit
// takes it out of the set again.
bool LibrarySourcesIdle::hasPendingDeepSync() const {
    return std::any_of(m_sources.list()->begin(), m_sources.list()->end(), [this](const IptvSource &s) {
        return s.enabled && supportsDeepSync(s.type) && !m_state.deepSyncedSourceIds.contains(s.id);
    });
}

// No flag prevents a second job. The job works out the pending sources when it runs, so a later
// one skips what an earlier one finished.
QCoro::Task<> LibrarySourcesIdle::deepSyncPendingSources() {
    if (m_ctx.disposal.disposed())
        co_return;
    if (!hasPendingDeepSync()) {
        KivoLog::i(QStringLiteral("sync"), QStringLiteral("deep-sync-pending skip (none pending)"));
        co_return;
    }
    SourcesGuard self = m_sources.guard();
    LibrarySourcesIdle *idle = this;
    QCoro::Task<> queued = m_ctx.backgroundQueue.enqueue(
        [self, idle]() -> QCoro::Task<> {
            if (gone(self))
                co_return;
            QCoro::Task<> job = idle->runPendingDeepSyncs();
            co_await job;
        },
        kDeepPendingLabel, BackgroundPriority::low);
    co_await queued;
}

QCoro::Task<> LibrarySourcesIdle::runPendingDeepSyncs() {
    SourcesGuard self = m_sources.guard();
    // Only ids are collected, because the list can be replaced while a deep sync is awaited. Each
    // source is looked up again before its turn.
    QStringList pending;
    for (const IptvSource &s : *m_sources.list())
        if (s.enabled && supportsDeepSync(s.type) && !m_state.deepSyncedSourceIds.contains(s.id))
            pending.append(s.id);
    for (const QString &id : std::as_const(pending)) {
        const IptvSource *s = m_sources.sourceById(id);
        if (!s || !s->enabled || m_state.deepSyncedSourceIds.contains(id))
            continue;
        // Deep paging also gives way to other source syncs and to prefetching. The pass ends here,
        // and the remaining sources stay pending because their ids have not been recorded.
        if (!m_shell.allowIdleBackgroundWork() || m_ctx.backgroundQueue.shouldDeferIdleWork() ||
            !m_activity.vodPrefetchingSourceIds().isEmpty() || !m_activity.syncingSourceIds().isEmpty()) {
            softDeferDeepSync();
            co_return;
        }
        // Sources are paged one after another. A standard exception is handled inside
        // deepSyncSource, so the loop goes on and the failed source remains pending for a later
        // pass.
        QCoro::Task<> deep = deepSyncSource(id, kPendingDeepSyncDelayMs);
        co_await deep;
        if (gone(self))
            co_return;
    }
}

// The store remembers ids whose sync did not finish. Those still present and enabled get a new
// soft sync, which is started without waiting for it.
QCoro::Task<> LibrarySourcesIdle::resumeUnfinishedSyncs() {
    SourcesGuard self = m_sources.guard();
    LibraryStore store = m_ctx.store;
    QCoro::Task<QStringList> loading = store.loadUnfinishedSyncIds();
    const QStringList ids = co_await loading;
    for (const QString &id : ids) {
        // At the head of the loop this check covers both the loading above and the clearing in the
        // previous round.
        if (gone(self))
            co_return;
        const IptvSource *source = m_sources.sourceById(id);
        if (!source) {
            // The source no longer exists, so its mark is removed; otherwise it would be loaded
            // again at each resume.
            QCoro::Task<> clearing = store.markSyncUnfinished(id, false);
            co_await clearing;
            continue;
        }
        // A disabled source keeps its mark and can be resumed once it is enabled again.
        if (!source->enabled || m_activity.syncingSourceIds().contains(id))
            continue;
        KivoLog::i(kIdleSourceTag, QStringLiteral("resume unfinished sync id=") + id);
        m_sources.addSoftSync().startAddSoftSync(id, QStringLiteral("resume-unfinished"));
    }
}

void LibrarySourcesIdle::softDeferDeepSync() {
    // One timer is enough, since the pass it starts looks at all the pending sources.
    if (m_state.deepSyncDeferTimer.active())
        return;
    KivoLog::i(QStringLiteral("sync"),
               QStringLiteral("deep-sync-pending soft-defer ms=%1").arg(kDeepSyncDeferMs));
    SourcesGuard self = m_sources.guard();
    m_state.deepSyncDeferTimer =
        m_ctx.clock.callAfter(kDeepSyncDeferMs, m_sources.timerContext(), [self, this] {
            if (gone(self))
                return;
            // The handle is emptied first, so the pass started below can set a new timer if it has
            // to defer again.
            m_state.deepSyncDeferTimer = {};
            // If idle work is not allowed at this moment, no new timer is set. The sources stay
            // pending until something schedules them again.
            if (m_shell.allowIdleBackgroundWork())
                detach(deepSyncPendingSources(), QStringLiteral("sync"));
        });
}

// The id in deepSyncingSourceIds keeps a second deep sync of the same source out. It is entered
// before the first wait and removed at the end, whether the pass succeeded, failed or was not
// needed, unless the part is gone.
QCoro::Task<> LibrarySourcesIdle::deepSyncSource(QString sourceId, std::int64_t delayMs) {
    if (m_activity.deepSyncingSourceIds().contains(sourceId))
        co_return;
    m_activity.deepSyncingSourceIds().insert(sourceId);
    SourcesGuard self = m_sources.guard();
    m_status.setSourceSyncStatus(sourceId, m_facts.uiL10n().sourceSyncPagingRemaining());
    bool done = false;
    try {
        co_await sleepOnClock(m_ctx.clock, m_sources.timerContext(), delayMs);
        // There is no early return inside the try block, so every outcome comes to the shared
        // clean-up below.
        if (!gone(self)) {
            QCoro::Task<> settling = m_shell.waitUntilHomeRevealSettled();
            co_await settling;
        }
        // The source is looked up only after the waits, as it may have been removed or disabled.
        // When the part is gone the pointer is null, and the condition below then stops before it
        // reads the member deepSyncPass.
        const IptvSource *source = gone(self) ? nullptr : m_sources.sourceById(sourceId);
        if (source && source->enabled && supportsDeepSync(source->type) && deepSyncPass) {
            auto pass = deepSyncPass; // the hook may be replaced while it runs
            QCoro::Task<bool> paging = pass(*source);
            const bool paged = co_await paging;
            // The source is recorded only if the pass reports success and the source still exists.
            // Otherwise it counts as pending and is tried again.
            if (paged && !gone(self) && m_sources.sourceById(sourceId)) {
                // The same local set goes into the state and into the save, so the save does not
                // depend on members while it waits.
                QSet<QString> ids = m_state.deepSyncedSourceIds;
                ids.insert(sourceId);
                m_state.deepSyncedSourceIds = ids;
                LibraryStore store = m_ctx.store;
                QCoro::Task<> saving = store.saveDeepSyncedSourceIds(QStringList(ids.cbegin(), ids.cend()));
                co_await saving;
                done = true;
            }
        }
    } catch (const std::exception &e) {
        if (!gone(self))
            KivoLog::w(QStringLiteral("sync"), QStringLiteral("deep sync failed id=") + sourceId,
                       errorText(e));
    }
    if (gone(self))
        co_return;
    if (done)
        KivoLog::i(QStringLiteral("sync"), QStringLiteral("deep sync done id=") + sourceId);
    // The id is removed before the status is cleared, so this pass no longer counts as running
    // when the status call decides.
    m_activity.deepSyncingSourceIds().remove(sourceId);
    m_status.clearSourceSyncStatusIfIdle(sourceId);
}

// ---- Network checks

namespace {

// The flag tells a failed query from an empty answer, as both return an empty list and the two
// callers treat them differently. Without a given probe, the platform's own is asked.
QList<ConnectivityResult> connectivityOf(ConnectivityProbe *probe, bool &failed) {
    failed = false;
    try {
        return (probe ? *probe : ConnectivityProbe::platform()).currentResults();
    } catch (const std::exception &e) {
        KivoLog::w(QStringLiteral("network"), QStringLiteral("connectivity query failed"), errorText(e));
        failed = true;
        return {};
    }
}

} // namespace

// Layouts other than TV are taken as unmetered without a query. On TV, a failed or empty answer
// also counts as unmetered, so missing information does not block work. One suitable link is
// enough: {none, wifi} gives true, {none} gives false.
QCoro::Task<bool> LibrarySourcesIdle::isUnmeteredNetwork() {
    if (!m_facts.tvLayout())
        co_return true;
    bool failed = false;
    const QList<ConnectivityResult> results = connectivityOf(m_facts.connectivityProbe(), failed);
    if (failed || results.isEmpty())
        co_return true;
    co_return std::any_of(results.begin(), results.end(), [](ConnectivityResult r) {
        return r == ConnectivityResult::wifi || r == ConnectivityResult::ethernet ||
               r == ConnectivityResult::vpn || r == ConnectivityResult::other;
    });
}

QCoro::Task<bool> LibrarySourcesIdle::hasNetworkConnectivity() {
    bool failed = false;
    const QList<ConnectivityResult> results = connectivityOf(m_facts.connectivityProbe(), failed);
    // Here a failed query means no connection, the opposite of isUnmeteredNetwork. An empty list
    // gives false as well, because any_of finds nothing in it.
    if (failed)
        co_return false;
    co_return std::any_of(results.begin(), results.end(),
                          [](ConnectivityResult r) { return r != ConnectivityResult::none; });
}

// ---- Stale revalidation and the re-queue after a return

void LibrarySourcesIdle::scheduleCatalogRevalidate(std::optional<QSet<QString>> sourceIds) {
    if (m_ctx.disposal.disposed())
        return;
    // Blank ids are dropped. An empty filter means no restriction, so the whole list is
    // considered.
    QSet<QString> filter;
    if (sourceIds)
        for (const QString &id : *sourceIds)
            if (!id.isEmpty())
                filter.insert(id);
    const std::int64_t staleBeforeUs = DateTime::nowUtc(m_ctx.clock).usSinceEpoch() - kStaleAgeMs * 1000;
    for (const IptvSource &s : *m_sources.list()) {
        if (!s.enabled || (!filter.isEmpty() && !filter.contains(s.id)) ||
            m_activity.syncingSourceIds().contains(s.id))
            continue;
        // A source synced exactly at the limit is still fresh, as in idleSourceSyncCandidates. One
        // that was never synced goes on to be revalidated.
        if (s.lastSyncedAt && s.lastSyncedAt->usSinceEpoch() >= staleBeforeUs)
            continue;
        KivoLog::i(kIdleSourceTag, QStringLiteral("swr revalidate id=") + s.id);
        SourceSyncOptions options;
        options.blockUi = false;
        options.refreshVod = false;
        // isOpportunisticSourceSync recognises this reason, which marks the sync as background
        // work.
        options.reason = QStringLiteral("swr");
        auto sync = m_sources.syncSourceHook;
        detach(sync ? sync(s.id, options) : m_sources.syncSource(s.id, options), kIdleSourceTag);
        // One source is started per call, the first match in list order and not the oldest.
        // Leaving at once also means the loop does not go on over a list that the sync may have
        // replaced.
        return;
    }
}

// Several returns in quick succession end in one round, because each call cancels the timer of the
// one before and starts the quiet time again.
void LibrarySourcesIdle::coalesceIdleJobsAfterResume(const QString &reason) {
    const int dropped = m_ctx.backgroundQueue.cancelPending(m_shell.opportunisticJobLabels());
    // Dropped jobs never run and so cannot clear their own flags. Left set, the flags would turn
    // away the scheduling done when the timer fires.
    clearIdleQueuedFlags();
    m_state.deepSyncDeferTimer.cancel();
    m_state.deepSyncDeferTimer = {};
    m_state.resumeCoalesceTimer.cancel();
    // The quiet time in this message is fixed text and does not follow kResumeQuietMs.
    KivoLog::i(kIdleBgTag,
               QStringLiteral("coalesce idle after %1 dropped=%2 quiet=18s").arg(reason).arg(dropped));
    SourcesGuard self = m_sources.guard();
    m_state.resumeCoalesceTimer =
        m_ctx.clock.callAfter(kResumeQuietMs, m_sources.timerContext(), [self, this, reason] {
            if (gone(self))
                return;
            m_state.resumeCoalesceTimer = {};
            SourceShellGate &life = m_shell;
            // No new timer is set here; the next return to the app calls this method again.
            if (!life.allowIdleBackgroundWork()) {
                KivoLog::i(
                    kIdleBgTag,
                    QStringLiteral("coalesce idle quiet skip allowIdle=false fg=%1 shell=%2 playback=%3 "
                                   "\u2014 wait for focus")
                        .arg(boolText(life.shell().appForeground), boolText(life.shell().desktopShellActive),
                             boolText(m_activity.playbackActive())));
                return;
            }
            // The needs are worked out when the timer fires, not at the return, so work that was
            // done during the quiet time is not repeated.
            const bool needWarm = m_vodRows.idleVodWarmNeeded();
            const bool needSource = !idleSourceSyncCandidates().empty();
            const bool needDeep = hasPendingDeepSync();
            KivoLog::i(
                kIdleBgTag,
                QStringLiteral("coalesce idle quiet fire reason=%1 needWarm=%2 needSource=%3 needDeep=%4")
                    .arg(reason, boolText(needWarm), boolText(needSource), boolText(needDeep)));
            if (needWarm)
                scheduleIdleVodWarm(QStringLiteral("coalesce:") + reason);
            if (needSource)
                detach(scheduleIdleSourceSync(QStringLiteral("coalesce:") + reason), kIdleSourceTag);
            if (needDeep)
                detach(deepSyncPendingSources(), QStringLiteral("sync"));
        });
}

// ---- Deep-pass appends

QCoro::Task<> LibrarySourcesIdle::appendDeepSynced(std::vector<MediaItem> items) {
    // This must come before front() is read, which is not allowed on an empty vector.
    if (items.empty())
        co_return;
    SourcesGuard self = m_sources.guard();
    // The batch is taken to belong to one source, the first item's. Its id is read before the
    // items are moved away.
    const QString sourceId = items.front().sourceId.value_or(QString());
    QCoro::Task<VodImportResult> taking = m_vodRows.takeImportedSourceVod(std::move(items), false, sourceId);
    VodImportResult taken = co_await taking;
    if (gone(self))
        co_return;
    // Items that the import did not take over are added to the in-memory catalog. A new list is
    // built and swapped in, so readers of the old one are undisturbed, and it is then scheduled
    // for saving.
    if (!taken.rest.empty()) {
        std::vector<MediaItem> next(m_lists.catalog()->begin(), m_lists.catalog()->end());
        next.insert(next.end(), std::make_move_iterator(taken.rest.begin()),
                    std::make_move_iterator(taken.rest.end()));
        m_lists.catalog() = makeSharedList<MediaItem>(std::move(next));
        m_notices.schedulePersist(PersistTarget::catalog);
    }
    m_notices.notifyListenersAfterIdle();
}

// ---- Follow-ups asked of other groups

QCoro::Task<> LibrarySourcesIdle::requestOnDemandPrefetch(IptvSource source, QString reason) {
    // The log line comes first because the source is moved into the call below.
    KivoLog::i(QStringLiteral("vod"),
               QStringLiteral("on-demand prefetch requested source=%1 type=%2 reason=%3")
                   .arg(source.id, prefetchTypeName(source.type), reason));
    QCoro::Task<> prefetching = m_vodRows.prefetchSourceOnDemand(std::move(source));
    co_await prefetching;
}

void LibrarySourcesIdle::scheduleIdleVodWarm(const QString &reason) {
    m_vodRows.startIdleVodWarm(reason);
}

// ---- Opportunistic work against user work

int LibrarySourcesIdle::pauseOpportunisticIdle() {
    // After disposal nothing is dropped and the result is 0.
    if (m_ctx.disposal.disposed())
        return 0;
    const QString reason = QStringLiteral("sources-open");
    return m_shell.dropOpportunisticIdle(reason);
}

// Called when the user starts a sync, so that idle work does not compete with it. It raises the
// abort flag for the group index, drops queued idle jobs, and clears their flags and the deep-sync
// timer so that they can be scheduled again later.
void LibrarySourcesIdle::abortOpportunisticWorkForManualSync(const QString &sourceId) {
    m_activity.vodGroupIndexAbort() = true;
    m_state.vodGroupRebuildQueued = false;
    m_activity.postHydrateIndexesPending() = true;
    const int dropped = m_ctx.backgroundQueue.cancelPending(m_shell.opportunisticJobLabels());
    m_state.idleVodWarmQueued = false;
    m_state.idleSourceSyncQueued = false;
    m_state.deepSyncDeferTimer.cancel();
    m_state.deepSyncDeferTimer = {};
    // An app in the foreground with its shell marked inactive is a contradictory state, so the
    // shell is marked active. This happens before the trace and the log, which therefore show the
    // corrected value.
    if (m_shell.shell().appForeground && !m_shell.shell().desktopShellActive) {
        KivoLog::w(QStringLiteral("desktop"),
                   QStringLiteral("recover shell on manual sync (fg=true shell=false)"));
        m_shell.setDesktopShellActive(true);
    }
    markIdleTrace(
        sourceId, QStringLiteral("abort-opportunistic"),
        QStringLiteral("droppedIdle=%1 shell=%2 fg=%3")
            .arg(dropped)
            .arg(boolText(m_shell.shell().desktopShellActive), boolText(m_shell.shell().appForeground)));
    KivoLog::i(
        QStringLiteral("hwnd"),
        QStringLiteral("manual-sync abort opportunistic work droppedIdle=%1 groupIndexAbort=true "
                       "shell=%2 fg=%3")
            .arg(dropped)
            .arg(boolText(m_shell.shell().desktopShellActive), boolText(m_shell.shell().appForeground)));
}

// The outer loop runs until a full round removes nothing, because prefixes can be nested in any
// order. "defer:wave:coalesce:resume" loses "defer:" and "wave:" in the first round and
// "coalesce:" in the second, leaving "resume". A reason made only of prefixes, such as "defer:",
// becomes "unspecified".
QString LibrarySourcesIdle::idleJobRootReason(const QString &reason) {
    static const QString prefixes[] = {QStringLiteral("defer:"), QStringLiteral("coalesce:"),
                                       QStringLiteral("wave:")};
    QString root = reason;
    bool stripped = true;
    while (stripped) {
        stripped = false;
        for (const QString &prefix : prefixes) {
            if (root.startsWith(prefix)) {
                root = root.mid(prefix.size());
                stripped = true;
            }
        }
    }
    return root.isEmpty() ? QStringLiteral("unspecified") : root;
}

// The test looks at the root, so "defer:swr" counts as opportunistic just like "swr", while "edit"
// does not.
bool LibrarySourcesIdle::isOpportunisticSourceSync(const QString &reason) {
    const QString root = idleJobRootReason(reason);
    return root == QLatin1String("idle-source-sync") || root == QLatin1String("bootstrap") ||
           root == QLatin1String("swr");
}

} // namespace kivo
