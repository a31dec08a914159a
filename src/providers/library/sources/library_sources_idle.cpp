// The library's sources: opportunistic background syncs. Idle waves of
// empty or stale sources, deep syncs of media-server and catalogue sources,
// the re-queue after a return, and stale revalidation.
#include "providers/library/sources/library_sources.h"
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
#include "services/background/background_action_queue.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/source_shelf.h"
#include "services/storage/library_store.h"

#include <algorithm>

namespace kivo {

namespace {

const QString kIdleSourceTag = QStringLiteral("source");
const QString kIdleBgTag = QStringLiteral("bg");
const QString kIdleDemoCatalogId = QStringLiteral("demo-open-movies");
const QString kIdleLabel = QStringLiteral("idle-source-sync");
const QString kDeepPendingLabel = QStringLiteral("deep-sync-pending");

} // namespace

QHash<QString, qint64> LibrarySources::catalogCountsBySource() const {
    QHash<QString, qint64> counts;
    for (const MediaItem &item : *m_lists.catalog())
        if (item.sourceId && !item.sourceId->isEmpty())
            ++counts[*item.sourceId];
    return counts;
}

bool LibrarySources::sourceShelfLooksEmpty(const IptvSource &source,
                                           const QHash<QString, qint64> &counts) const {
    const bool hasVod = m_vodRows.sourceHasVodRows(source.id);
    return kivo::sourceShelfLooksEmpty(counts.value(source.id),
                                       m_activity.liveSourceIds().contains(source.id), hasVod,
                                       source.lastSyncedAt, source.type);
}

std::vector<IptvSource> LibrarySources::idleSourceSyncCandidates() const {
    const QHash<QString, qint64> counts = catalogCountsBySource();
    const DateTime now = DateTime::nowUtc(m_ctx.clock);
    const std::int64_t staleBeforeUs = now.usSinceEpoch() - kStaleAgeMs * 1000;
    std::vector<IptvSource> empty;
    std::vector<IptvSource> stale;
    for (const IptvSource &s : *m_state.list) {
        if (!s.enabled || s.id == kIdleDemoCatalogId || m_activity.syncingSourceIds().contains(s.id))
            continue;
        const bool looksEmpty = sourceShelfLooksEmpty(s, counts);
        const bool isStale = !s.lastSyncedAt || s.lastSyncedAt->usSinceEpoch() < staleBeforeUs;
        if (!looksEmpty && (!isStale || s.type == IptvSourceType::m3u))
            continue;
        if (s.type == IptvSourceType::xmltv && !isStale)
            continue;
        if (skipRecentEmptyHeavySyncRetry(s.lastSyncedAt, looksEmpty, now, s.type))
            continue;
        (looksEmpty ? empty : stale).push_back(s);
    }
    std::stable_sort(stale.begin(), stale.end(), [](const IptvSource &a, const IptvSource &b) {
        const std::int64_t ta = a.lastSyncedAt ? a.lastSyncedAt->usSinceEpoch() : 0;
        const std::int64_t tb = b.lastSyncedAt ? b.lastSyncedAt->usSinceEpoch() : 0;
        return ta < tb;
    });
    empty.insert(empty.end(), stale.begin(), stale.end());
    return empty;
}

QCoro::Task<> LibrarySources::scheduleIdleSourceSync(QString reason) {
    if (m_state.idleSourceSyncQueued || m_ctx.disposal.disposed())
        co_return;
    m_state.idleSourceSyncQueued = true;
    const QString root = idleJobRootReason(reason);
    KivoLog::i(kIdleSourceTag, QStringLiteral("idle-source-sync enqueue reason=%1 queue=%2")
                                   .arg(root)
                                   .arg(m_ctx.backgroundQueue.pendingCount()));
    SourcesGuard self = guard();
    LibrarySources *sources = this;
    QCoro::Task<> queued = m_ctx.backgroundQueue.enqueue(
        [self, sources, root]() -> QCoro::Task<> {
            if (gone(self))
                co_return;
            QCoro::Task<> job = sources->runIdleSourceSync(root);
            co_await job;
        },
        kIdleLabel, BackgroundPriority::low);
    co_await queued;
}

QCoro::Task<> LibrarySources::runIdleSourceSync(QString root) {
    SourcesGuard self = guard();
    SourceShellGate &life = m_shell;
    BackgroundActionQueue &queue = m_ctx.backgroundQueue;
    auto deferAgain = [this, self, root] {
        m_state.idleSourceSyncQueued = false;
        m_ctx.clock.callAfter(kIdleDeferMs, timerContext(), [self, this, root] {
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
    co_await sleepOnClock(m_ctx.clock, timerContext(), kIdleSettleMs);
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

    const std::vector<IptvSource> candidates = idleSourceSyncCandidates();
    const int wave = std::min<int>(kIdleWaveSize, int(candidates.size()));
    KivoLog::i(kIdleBgTag, QStringLiteral("idle-source-sync start reason=%1 candidates=%2 wave=%3 delayMs=%4")
                               .arg(root)
                               .arg(candidates.size())
                               .arg(wave)
                               .arg(kIdleSettleMs));
    const std::int64_t startedMs = m_ctx.clock.monotonicMs();
    for (int i = 0; i < wave; ++i) {
        const QString id = candidates[std::size_t(i)].id;
        if (!sourceById(id) || m_activity.syncingSourceIds().contains(id))
            continue;
        if (!life.allowIdleBackgroundWork()) {
            m_state.idleSourceSyncQueued = false;
            KivoLog::i(
                kIdleSourceTag,
                QStringLiteral("idle-source-sync yield mid-loop reason=%1 \u2014 resume on focus").arg(root));
            co_return;
        }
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
            SourceQuietScope quiet(m_notices, guard());
            SourceSyncOptions options;
            options.blockUi = false;
            options.reason = kIdleLabel;
            try {
                auto sync = syncSourceHook; // the hook may be replaced while it runs
                QCoro::Task<> syncing = sync ? sync(id, options) : syncSource(id, options);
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
        co_await sleepOnClock(m_ctx.clock, timerContext(), kIdleSourcePauseMs);
        if (gone(self))
            co_return;
    }
    const int remaining = int(candidates.size()) - wave;
    KivoLog::i(kIdleBgTag, QStringLiteral("idle-source-sync work in %1ms wave=%2 remaining=%3 reason=%4")
                               .arg(m_ctx.clock.monotonicMs() - startedMs)
                               .arg(wave)
                               .arg(remaining)
                               .arg(root));
    m_state.idleSourceSyncQueued = false;
    if (remaining > 0 && life.allowIdleBackgroundWork())
        m_ctx.clock.callAfter(kIdleNextWaveMs, timerContext(), [self, this, root] {
            if (!gone(self))
                detach(scheduleIdleSourceSync(QStringLiteral("wave:") + root), kIdleSourceTag);
        });
}

// ---- Deep sync

bool LibrarySources::supportsDeepSync(IptvSourceType type) {
    return type == IptvSourceType::jellyfin || type == IptvSourceType::emby || type == IptvSourceType::plex ||
           type == IptvSourceType::custom;
}

bool LibrarySources::hasPendingDeepSync() const {
    return std::any_of(m_state.list->begin(), m_state.list->end(), [this](const IptvSource &s) {
        return s.enabled && supportsDeepSync(s.type) && !m_state.deepSyncedSourceIds.contains(s.id);
    });
}

QCoro::Task<> LibrarySources::deepSyncPendingSources() {
    if (m_ctx.disposal.disposed())
        co_return;
    if (!hasPendingDeepSync()) {
        KivoLog::i(QStringLiteral("sync"), QStringLiteral("deep-sync-pending skip (none pending)"));
        co_return;
    }
    SourcesGuard self = guard();
    LibrarySources *sources = this;
    QCoro::Task<> queued = m_ctx.backgroundQueue.enqueue(
        [self, sources]() -> QCoro::Task<> {
            if (gone(self))
                co_return;
            QCoro::Task<> job = sources->runPendingDeepSyncs();
            co_await job;
        },
        kDeepPendingLabel, BackgroundPriority::low);
    co_await queued;
}

QCoro::Task<> LibrarySources::runPendingDeepSyncs() {
    SourcesGuard self = guard();
    QStringList pending;
    for (const IptvSource &s : *m_state.list)
        if (s.enabled && supportsDeepSync(s.type) && !m_state.deepSyncedSourceIds.contains(s.id))
            pending.append(s.id);
    for (const QString &id : std::as_const(pending)) {
        const IptvSource *s = sourceById(id);
        if (!s || !s->enabled || m_state.deepSyncedSourceIds.contains(id))
            continue;
        if (!m_shell.allowIdleBackgroundWork() || m_ctx.backgroundQueue.shouldDeferIdleWork() ||
            !m_activity.vodPrefetchingSourceIds().isEmpty() || !m_activity.syncingSourceIds().isEmpty()) {
            softDeferDeepSync();
            co_return;
        }
        QCoro::Task<> deep = deepSyncSource(id, kPendingDeepSyncDelayMs);
        co_await deep;
        if (gone(self))
            co_return;
    }
}

QCoro::Task<> LibrarySources::resumeUnfinishedSyncs() {
    SourcesGuard self = guard();
    LibraryStore store = m_ctx.store;
    QCoro::Task<QStringList> loading = store.loadUnfinishedSyncIds();
    const QStringList ids = co_await loading;
    for (const QString &id : ids) {
        if (gone(self))
            co_return;
        const IptvSource *source = sourceById(id);
        if (!source) {
            QCoro::Task<> clearing = store.markSyncUnfinished(id, false);
            co_await clearing;
            continue;
        }
        if (!source->enabled || m_activity.syncingSourceIds().contains(id))
            continue;
        KivoLog::i(kIdleSourceTag, QStringLiteral("resume unfinished sync id=") + id);
        startAddSoftSync(id, QStringLiteral("resume-unfinished"));
    }
}

void LibrarySources::softDeferDeepSync() {
    if (m_state.deepSyncDeferTimer.active())
        return;
    KivoLog::i(QStringLiteral("sync"),
               QStringLiteral("deep-sync-pending soft-defer ms=%1").arg(kDeepSyncDeferMs));
    SourcesGuard self = guard();
    m_state.deepSyncDeferTimer = m_ctx.clock.callAfter(kDeepSyncDeferMs, timerContext(), [self, this] {
        if (gone(self))
            return;
        m_state.deepSyncDeferTimer = {};
        if (m_shell.allowIdleBackgroundWork())
            detach(deepSyncPendingSources(), QStringLiteral("sync"));
    });
}

QCoro::Task<> LibrarySources::deepSyncSource(QString sourceId, std::int64_t delayMs) {
    if (m_activity.deepSyncingSourceIds().contains(sourceId))
        co_return;
    m_activity.deepSyncingSourceIds().insert(sourceId);
    SourcesGuard self = guard();
    setSourceSyncStatus(sourceId, m_facts.uiL10n().sourceSyncPagingRemaining());
    bool done = false;
    try {
        co_await sleepOnClock(m_ctx.clock, timerContext(), delayMs);
        if (!gone(self)) {
            QCoro::Task<> settling = m_shell.waitUntilHomeRevealSettled();
            co_await settling;
        }
        const IptvSource *source = gone(self) ? nullptr : sourceById(sourceId);
        if (source && source->enabled && supportsDeepSync(source->type) && deepSyncPass) {
            auto pass = deepSyncPass; // the hook may be replaced while it runs
            QCoro::Task<bool> paging = pass(*source);
            const bool paged = co_await paging;
            if (paged && !gone(self) && sourceById(sourceId)) {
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
    m_activity.deepSyncingSourceIds().remove(sourceId);
    clearSourceSyncStatusIfIdle(sourceId);
}

// ---- Network checks

namespace {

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

QCoro::Task<bool> LibrarySources::isUnmeteredNetwork() {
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

QCoro::Task<bool> LibrarySources::hasNetworkConnectivity() {
    bool failed = false;
    const QList<ConnectivityResult> results = connectivityOf(m_facts.connectivityProbe(), failed);
    if (failed)
        co_return false;
    co_return std::any_of(results.begin(), results.end(),
                          [](ConnectivityResult r) { return r != ConnectivityResult::none; });
}

// ---- Stale revalidation and the re-queue after a return

void LibrarySources::scheduleCatalogRevalidate(std::optional<QSet<QString>> sourceIds) {
    if (m_ctx.disposal.disposed())
        return;
    QSet<QString> filter;
    if (sourceIds)
        for (const QString &id : *sourceIds)
            if (!id.isEmpty())
                filter.insert(id);
    const std::int64_t staleBeforeUs = DateTime::nowUtc(m_ctx.clock).usSinceEpoch() - kStaleAgeMs * 1000;
    for (const IptvSource &s : *m_state.list) {
        if (!s.enabled || (!filter.isEmpty() && !filter.contains(s.id)) ||
            m_activity.syncingSourceIds().contains(s.id))
            continue;
        if (s.lastSyncedAt && s.lastSyncedAt->usSinceEpoch() >= staleBeforeUs)
            continue;
        KivoLog::i(kIdleSourceTag, QStringLiteral("swr revalidate id=") + s.id);
        SourceSyncOptions options;
        options.blockUi = false;
        options.refreshVod = false;
        options.reason = QStringLiteral("swr");
        auto sync = syncSourceHook;
        detach(sync ? sync(s.id, options) : syncSource(s.id, options), kIdleSourceTag);
        return;
    }
}

void LibrarySources::coalesceIdleJobsAfterResume(const QString &reason) {
    const int dropped = m_ctx.backgroundQueue.cancelPending(m_shell.opportunisticJobLabels());
    clearIdleQueuedFlags();
    m_state.deepSyncDeferTimer.cancel();
    m_state.deepSyncDeferTimer = {};
    m_state.resumeCoalesceTimer.cancel();
    KivoLog::i(kIdleBgTag,
               QStringLiteral("coalesce idle after %1 dropped=%2 quiet=18s").arg(reason).arg(dropped));
    SourcesGuard self = guard();
    m_state.resumeCoalesceTimer = m_ctx.clock.callAfter(kResumeQuietMs, timerContext(), [self, this, reason] {
        if (gone(self))
            return;
        m_state.resumeCoalesceTimer = {};
        SourceShellGate &life = m_shell;
        if (!life.allowIdleBackgroundWork()) {
            KivoLog::i(kIdleBgTag,
                       QStringLiteral("coalesce idle quiet skip allowIdle=false fg=%1 shell=%2 playback=%3 "
                                      "\u2014 wait for focus")
                           .arg(boolText(life.shell().appForeground),
                                boolText(life.shell().desktopShellActive),
                                boolText(m_activity.playbackActive())));
            return;
        }
        const bool needWarm = m_vodRows.idleVodWarmNeeded();
        const bool needSource = !idleSourceSyncCandidates().empty();
        const bool needDeep = hasPendingDeepSync();
        KivoLog::i(kIdleBgTag,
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

} // namespace kivo
