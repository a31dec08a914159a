// Sync bookkeeping shared by source syncs and their follow-ups: soft-sync
// slots, per-source status texts and the paced status tick, the activity
// test and the manual-sync focus hold.
#include "providers/library/sources/library_catalog_sources.h"
#include "providers/library/sources/library_media_servers.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/library_sync_status_tick.h"
#include "providers/library/sources/source_guide_hooks.h"
#include "providers/library/sources/source_shell_gate.h"
#include "providers/library/sources/source_vod_rows.h"

#include "providers/library/sources/source_clients.h"
#include "providers/library/sources/source_library_facts.h"
#include "providers/library/sources/source_library_lists.h"
#include "providers/library/sources/source_notices.h"
#include "providers/library/sources/source_sync_activity.h"

#include "compat/detach.h"
#include "core/bool_text.h"
#include "models/iptv_source.h"
#include "providers/library/library_wait.h"
#include "services/background/background_action_queue.h"
#include "services/background/completion.h"
#include "services/diagnostics/hwnd_sync_trace.h"
#include "services/diagnostics/kivo_log.h"

#include <QMetaMethod>
#include <QTimer>

namespace kivo {

namespace {

constexpr qint64 kStatusTraceThrottleMs = 750;
constexpr int kStatusTraceChars = 80;
constexpr int kFocusHoldPasses = 1200;
constexpr qint64 kFocusHoldPassMs = 500;

void markTrace(const QString &sourceId, const QString &phase, const QString &detail = {}) {
    if (auto trace = HwndSyncTrace::of(sourceId))
        trace->mark(phase, detail);
}

} // namespace

LibrarySources::LibrarySources(SourceHolder holder, LibrarySourcesContext context, SourceShellGate &shell,
                               SourceLiveRows &liveRows, SourceVodRows &vodRows)
    : m_holder(holder), m_lists(holder.lists), m_notices(holder.notices), m_activity(holder.activity),
      m_facts(holder.facts), m_ctx(context), m_timerContext(std::make_unique<QObject>()),
      m_alive(std::make_shared<const bool>(true)), m_shell(shell), m_liveRows(&liveRows), m_vodRows(vodRows),
      m_streamUrls(*this), m_catalogs(std::make_unique<LibraryCatalogSources>(*this, shell, vodRows)),
      m_mediaServers(std::make_unique<LibraryMediaServers>(*this, shell, vodRows)),
      m_syncStatusTick(std::make_unique<LibrarySyncStatusTick>()) {
    m_state.list = makeSharedList<IptvSource>();
}

LibrarySources::~LibrarySources() {
    // Waiting tasks find the part gone before their waits end with its timer context.
    m_alive.reset();
    m_timerContext.reset();
}

void LibrarySyncStatusTick::tick() {
    if (isSignalConnected(QMetaMethod::fromSignal(&DeferNotifyIfBuilding::changed)))
        notifyListeners();
}

// ---- Soft-sync slots

int LibrarySources::maxSoftSourceSyncs() const {
    return m_shell.homeRevealSettled() ? 2 : 1;
}

int LibrarySources::softSyncSlotsInUse() const {
    return m_state.softSyncSlotsInUse;
}

QCoro::Task<> LibrarySources::acquireSoftSourceSyncSlot(QString reason) {
    SourcesGuard self = guard();
    while (m_state.softSyncSlotsInUse >= maxSoftSourceSyncs()) {
        if (m_ctx.disposal.disposed())
            co_return;
        auto waiter = std::make_shared<Completion>();
        m_state.softSyncSlotWaiters.push_back(waiter);
        KivoLog::i(QStringLiteral("source"), QStringLiteral("soft-sync wait slot reason=%1 active=%2 max=%3")
                                                 .arg(reason)
                                                 .arg(m_state.softSyncSlotsInUse)
                                                 .arg(maxSoftSourceSyncs()));
        co_await waiter->wait();
        if (!self || m_ctx.disposal.disposed())
            co_return; // the caller sees the disposal and takes no slot
    }
    ++m_state.softSyncSlotsInUse;
}

void LibrarySources::releaseSoftSourceSyncSlot() {
    if (m_state.softSyncSlotsInUse > 0)
        --m_state.softSyncSlotsInUse;
    while (!m_state.softSyncSlotWaiters.empty() && m_state.softSyncSlotsInUse < maxSoftSourceSyncs()) {
        std::shared_ptr<Completion> waiter = m_state.softSyncSlotWaiters.front();
        m_state.softSyncSlotWaiters.erase(m_state.softSyncSlotWaiters.begin());
        if (!waiter->isDone())
            waiter->complete();
    }
}

void LibrarySources::disposeSyncStatus() {
    m_state.syncStatusTickTimer.cancel();
    m_state.deepSyncDeferTimer.cancel();
    m_state.resumeCoalesceTimer.cancel();
    // Waiting syncs wake, see the disposal and end without taking a slot.
    std::vector<std::shared_ptr<Completion>> waiters = std::exchange(m_state.softSyncSlotWaiters, {});
    for (const auto &waiter : waiters)
        waiter->complete();
    m_syncStatusTick->dispose();
}

// ---- Status texts

void LibrarySources::setSourceSyncStatus(const QString &sourceId, const std::optional<QString> &text) {
    qsizetype at = -1;
    for (qsizetype i = 0; i < m_state.sourceSyncStatus.size(); ++i) {
        if (m_state.sourceSyncStatus.at(i).first == sourceId) {
            at = i;
            break;
        }
    }
    if (text && !text->isEmpty()) {
        if (at >= 0 && m_state.sourceSyncStatus.at(at).second == *text)
            return;
        if (at >= 0)
            m_state.sourceSyncStatus[at].second = *text;
        else
            m_state.sourceSyncStatus.append({sourceId, *text});
        const std::int64_t now = m_ctx.clock.nowMs();
        if (now - m_state.sourceSyncStatusAt.value(sourceId, 0) >= kStatusTraceThrottleMs) {
            m_state.sourceSyncStatusAt.insert(sourceId, now);
            if (auto trace = HwndSyncTrace::of(sourceId)) {
                QString cut = text->size() > kStatusTraceChars
                                  ? text->left(kStatusTraceChars) + QStringLiteral("\u2026")
                                  : *text;
                cut.replace(QLatin1Char('"'), QLatin1Char('\''));
                trace->mark(QStringLiteral("status"), QStringLiteral("ui=\"") + cut + QLatin1Char('"'));
            }
        }
    } else {
        if (at < 0)
            return;
        m_state.sourceSyncStatus.removeAt(at);
        m_state.sourceSyncStatusAt.remove(sourceId);
        markTrace(sourceId, QStringLiteral("status-clear"));
        m_state.syncStatusTickAtMs = 0;
        m_state.syncStatusTickTimer.cancel();
        m_state.syncStatusTickTimer = {};
    }
    m_activity.syncStatusMessage() = m_state.sourceSyncStatus.isEmpty()
                                         ? std::nullopt
                                         : std::optional<QString>(m_state.sourceSyncStatus.last().second);
    ++m_activity.syncStatusRevision();
    scheduleSyncStatusTick();
}

std::optional<QString> LibrarySources::syncStatusFor(const QString &sourceId) const {
    for (const auto &entry : m_state.sourceSyncStatus)
        if (entry.first == sourceId)
            return entry.second;
    return std::nullopt;
}

void LibrarySources::scheduleSyncStatusTick() {
    if (m_shell.shell().shellThawing) {
        m_notices.oweNotifyAfterThaw();
        return;
    }
    if (m_activity.syncingSourceIds().isEmpty() && m_activity.vodPrefetchingSourceIds().isEmpty() &&
        m_activity.livePrefetchingSourceIds().isEmpty() && m_state.manualSyncFocusHolds.isEmpty()) {
        if (m_state.syncStatusTickScheduled)
            return;
        m_state.syncStatusTickScheduled = true;
        QTimer::singleShot(0, timerContext(), [this] {
            m_state.syncStatusTickScheduled = false;
            if (m_ctx.disposal.disposed())
                return;
            if (m_shell.shell().shellThawing) {
                m_notices.oweNotifyAfterThaw();
                return;
            }
            m_syncStatusTick->tick();
        });
        return;
    }
    const std::int64_t now = m_ctx.clock.nowMs();
    if (now - m_state.syncStatusTickAtMs >= kSyncStatusTickMs) {
        m_state.syncStatusTickAtMs = now;
        m_state.syncStatusTickTimer.cancel();
        m_state.syncStatusTickTimer = {};
        m_state.syncStatusTickScheduled = false;
        m_syncStatusTick->tick();
        return;
    }
    if (m_state.syncStatusTickTimer.active())
        return;
    m_state.syncStatusTickTimer = m_ctx.clock.callAfter(kSyncStatusTickMs, timerContext(), [this] {
        m_state.syncStatusTickTimer = {};
        if (m_ctx.disposal.disposed())
            return;
        m_state.syncStatusTickAtMs = m_ctx.clock.nowMs();
        m_syncStatusTick->tick();
    });
}

void LibrarySources::clearSourceSyncStatusIfIdle(const QString &sourceId) {
    if (isSourceSyncActivity(sourceId))
        return;
    const bool unmarked = m_state.firstCatalogSyncSourceIds.remove(sourceId);
    setSourceSyncStatus(sourceId, std::nullopt);
    if (unmarked)
        scheduleSyncStatusTick();
}

bool LibrarySources::isSourceSyncActivity(const QString &sourceId) const {
    return m_activity.syncingSourceIds().contains(sourceId) ||
           m_activity.deepSyncingSourceIds().contains(sourceId) ||
           m_activity.vodPrefetchingSourceIds().contains(sourceId) ||
           m_state.manualSyncExpectVod.contains(sourceId) ||
           m_activity.livePrefetchingSourceIds().contains(sourceId) ||
           m_activity.epgLoadingSourceIds().contains(sourceId);
}

// ---- Manual-sync focus hold

void LibrarySources::beginManualSyncFocusHold(const QString &sourceId) {
    if (m_state.manualSyncFocusHolds.contains(sourceId))
        return;
    m_state.manualSyncFocusHolds.insert(sourceId);
    KivoLog::i(QStringLiteral("desktop"), QStringLiteral("manual sync focus-hold begin source=") + sourceId);
}

void LibrarySources::expectManualSyncVod(const QString &sourceId) {
    m_state.manualSyncExpectVod.insert(sourceId);
    beginManualSyncFocusHold(sourceId);
}

void LibrarySources::clearManualSyncExpectVod(const QString &sourceId) {
    m_state.manualSyncExpectVod.remove(sourceId);
    m_guide->flushPendingEpgAfterVod(sourceId);
}

bool LibrarySources::shouldHoldDesktopFocusForSync() const {
    return !m_state.manualSyncFocusHolds.isEmpty();
}

void LibrarySources::scheduleEndManualSyncFocusHold(const QString &sourceId) {
    auto watch = [](SourcesGuard self, LibrarySources *sources, SourceShellGate *shell,
                    QString id) -> QCoro::Task<> {
        for (int pass = 0; pass < kFocusHoldPasses; ++pass) {
            if (gone(self))
                co_return;
            SourceSyncActivity &activity = sources->holder().activity;
            if (!activity.syncingSourceIds().contains(id) &&
                !activity.livePrefetchingSourceIds().contains(id) &&
                !activity.vodPrefetchingSourceIds().contains(id) &&
                !sources->state().manualSyncExpectVod.contains(id))
                break;
            co_await sleepOnClock(sources->context().clock, sources->timerContext(), kFocusHoldPassMs);
        }
        if (gone(self))
            co_return;
        sources->clearManualSyncExpectVod(id);
        if (sources->state().manualSyncFocusHolds.remove(id))
            KivoLog::i(QStringLiteral("desktop"), QStringLiteral("manual sync focus-hold end source=") + id);
        if (sources->holder().activity.postHydrateIndexesPending()) {
            KivoLog::i(QStringLiteral("vod"), QStringLiteral("manual-sync end -> resume deferred indexes"));
            shell->resumePostHydrateIndexesIfNeeded();
        }
    };
    detach(watch(guard(), this, &m_shell, sourceId), QStringLiteral("desktop"));
}

void LibrarySources::abortOpportunisticWorkForManualSync(const QString &sourceId) {
    m_activity.vodGroupIndexAbort() = true;
    m_state.vodGroupRebuildQueued = false;
    m_activity.postHydrateIndexesPending() = true;
    const int dropped = m_ctx.backgroundQueue.cancelPending(m_shell.opportunisticJobLabels());
    m_state.idleVodWarmQueued = false;
    m_state.idleSourceSyncQueued = false;
    m_state.deepSyncDeferTimer.cancel();
    m_state.deepSyncDeferTimer = {};
    if (m_shell.shell().appForeground && !m_shell.shell().desktopShellActive) {
        KivoLog::w(QStringLiteral("desktop"),
                   QStringLiteral("recover shell on manual sync (fg=true shell=false)"));
        m_shell.setDesktopShellActive(true);
    }
    markTrace(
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

QString LibrarySources::idleJobRootReason(const QString &reason) {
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

bool LibrarySources::isOpportunisticSourceSync(const QString &reason) {
    const QString root = idleJobRootReason(reason);
    return root == QLatin1String("idle-source-sync") || root == QLatin1String("bootstrap") ||
           root == QLatin1String("swr");
}

} // namespace kivo
