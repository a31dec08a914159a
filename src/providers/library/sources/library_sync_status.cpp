// Sync bookkeeping shared by source syncs and their follow-ups: soft-sync
// slots, per-source status texts and the paced status tick, the activity
// test, the manual-sync focus hold, failures and first catalogues.
#include "providers/library/sources/library_sync_status.h"
#include "providers/library/sources/library_sync_status_tick.h"
#include "providers/library/sources/source_guide_hooks.h"
#include "providers/library/sources/source_notices.h"
#include "providers/library/sources/source_shell_gate.h"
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

// Limits how many soft syncs run at once, keeps a status text per source and tells listeners about
// changes at a paced rate. A changed text updates the message and revision in the shared activity
// object, then goes through scheduleSyncStatusTick, which ticks at once, later or after the thaw.
// The syncing and prefetching sets belong to that activity object and are read here, while slots,
// texts, holds and first-catalogue marks live in m_state. An acquired slot needs a matching
// release, and setGuideHooks has to run before expected VOD is cleared, as m_guide starts out
// null.
constexpr qint64 kStatusTraceThrottleMs = 750;
constexpr int kStatusTraceChars = 80;
constexpr int kFocusHoldPasses = 1200;
constexpr qint64 kFocusHoldPassMs = 500;
constexpr qint64 kRetryBaseMs = 60000;
constexpr qint64 kRetryMaxMs = 3600000;

bool isPortalType(IptvSourceType type) {
    return type == IptvSourceType::xtream || type == IptvSourceType::stalker;
}

void markTrace(const QString &sourceId, const QString &phase, const QString &detail = {}) {
    if (auto trace = HwndSyncTrace::of(sourceId))
        trace->mark(phase, detail);
}

} // namespace

// The list is kept as a reference to the owner's pointer, so isFirstCatalogSyncRunning sees a
// replaced list without being told.
LibrarySyncStatus::LibrarySyncStatus(LibrarySourcesContext context, SourcesGuard guard, QObject *timerContext,
                                     SourceShellGate &shell, SourceNotices &notices,
                                     SourceSyncActivity &activity, const SharedList<IptvSource> &list)
    : m_ctx(context), m_guard(std::move(guard)), m_timerContext(timerContext), m_shell(shell),
      m_notices(notices), m_activity(activity), m_list(list),
      m_syncStatusTick(std::make_unique<LibrarySyncStatusTick>()) {}

// Defined here because the header only forward-declares LibrarySyncStatusTick, and unique_ptr
// needs the full type to delete it.
LibrarySyncStatus::~LibrarySyncStatus() = default;

void LibrarySyncStatusTick::tick() {
    if (isSignalConnected(QMetaMethod::fromSignal(&DeferNotifyIfBuilding::changed)))
        notifyListeners();
}

// ---- Soft-sync slots

int LibrarySyncStatus::maxSoftSourceSyncs() const {
    return m_shell.homeRevealSettled() ? 2 : 1;
}

int LibrarySyncStatus::softSyncSlotsInUse() const {
    return m_state.softSyncSlotsInUse;
}

// Waits in a loop because being woken reserves nothing: another sync may have taken the slot
// first, and then this one queues again at the back.
QCoro::Task<> LibrarySyncStatus::acquireSoftSourceSyncSlot(QString reason) {
    // This copy lives in the coroutine frame, so it can be tested after the wait before any member
    // is touched.
    SourcesGuard self = m_guard;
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

void LibrarySyncStatus::releaseSoftSourceSyncSlot() {
    if (m_state.softSyncSlotsInUse > 0)
        --m_state.softSyncSlotsInUse;
    // The count rises when a woken sync passes its own loop test, not here, so more syncs may be
    // woken than fit; the surplus wait again.
    while (!m_state.softSyncSlotWaiters.empty() && m_state.softSyncSlotsInUse < maxSoftSourceSyncs()) {
        std::shared_ptr<Completion> waiter = m_state.softSyncSlotWaiters.front();
        // Removed before it is completed, since a sync that resumes at once may add to this same
        // vector.
        m_state.softSyncSlotWaiters.erase(m_state.softSyncSlotWaiters.begin());
        if (!waiter->isDone())
            waiter->complete();
    }
}

// The disposal must already be visible when the waiters resume, or they would go on competing for
// slots. The list is emptied before the loop so that a resuming sync cannot change the vector
// being walked.
void LibrarySyncStatus::dispose() {
    m_state.syncStatusTickTimer.cancel();
    // Waiting syncs wake, see the disposal and end without taking a slot.
    std::vector<std::shared_ptr<Completion>> waiters = std::exchange(m_state.softSyncSlotWaiters, {});
    for (const auto &waiter : waiters)
        waiter->complete();
    m_syncStatusTick->dispose();
}

// ---- Status texts

void LibrarySyncStatus::setSourceSyncStatus(const QString &sourceId, const std::optional<QString> &text) {
    qsizetype at = -1;
    for (qsizetype i = 0; i < m_state.sourceSyncStatus.size(); ++i) {
        if (m_state.sourceSyncStatus.at(i).first == sourceId) {
            at = i;
            break;
        }
    }
    if (text && !text->isEmpty()) {
        // An unchanged text ends here, without a new revision or tick.
        if (at >= 0 && m_state.sourceSyncStatus.at(at).second == *text)
            return;
        if (at >= 0)
            m_state.sourceSyncStatus[at].second = *text;
        else
            m_state.sourceSyncStatus.append({sourceId, *text});
        const std::int64_t now = m_ctx.clock.nowMs();
        // The throttle thins out the trace, not the status itself. After a trace at 1000 ms, a
        // text at 1500 is shown but not traced, and one at 1750 is traced again.
        if (now - m_state.sourceSyncStatusAt.value(sourceId, 0) >= kStatusTraceThrottleMs) {
            m_state.sourceSyncStatusAt.insert(sourceId, now);
            if (auto trace = HwndSyncTrace::of(sourceId)) {
                QString cut = text->size() > kStatusTraceChars
                                  ? text->left(kStatusTraceChars) + QStringLiteral("\u2026")
                                  : *text;
                // The text is traced between double quotes, so its own are turned into single ones
                // to keep the end of the value clear.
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
        // Zeroing the last tick time lets the scheduleSyncStatusTick call below pass the pacing
        // test, so a cleared text shows without waiting out the interval.
        m_state.syncStatusTickAtMs = 0;
        m_state.syncStatusTickTimer.cancel();
        m_state.syncStatusTickTimer = {};
    }
    // Updating a text keeps its place, so the message comes from the source added last. With A
    // added before B, a new text for A leaves B's message standing.
    m_activity.syncStatusMessage() = m_state.sourceSyncStatus.isEmpty()
                                         ? std::nullopt
                                         : std::optional<QString>(m_state.sourceSyncStatus.last().second);
    ++m_activity.syncStatusRevision();
    scheduleSyncStatusTick();
}

std::optional<QString> LibrarySyncStatus::syncStatusFor(const QString &sourceId) const {
    for (const auto &entry : m_state.sourceSyncStatus)
        if (entry.first == sourceId)
            return entry.second;
    return std::nullopt;
}

void LibrarySyncStatus::scheduleSyncStatusTick() {
    if (m_shell.shell().shellThawing) {
        m_notices.oweNotifyAfterThaw();
        return;
    }
    // Looks at all sources together. Deep syncs and guide loads are not counted here, although
    // isSourceSyncActivity does count them.
    if (m_activity.syncingSourceIds().isEmpty() && m_activity.vodPrefetchingSourceIds().isEmpty() &&
        m_activity.livePrefetchingSourceIds().isEmpty() && m_state.manualSyncFocusHolds.isEmpty()) {
        // Calls made before the queued tick runs are merged into it.
        if (m_state.syncStatusTickScheduled)
            return;
        m_state.syncStatusTickScheduled = true;
        QTimer::singleShot(0, m_timerContext, [this] {
            m_state.syncStatusTickScheduled = false;
            if (m_ctx.disposal.disposed())
                return;
            // Tested again because a thaw may have begun since the tick was queued.
            if (m_shell.shell().shellThawing) {
                m_notices.oweNotifyAfterThaw();
                return;
            }
            m_syncStatusTick->tick();
        });
        return;
    }
    const std::int64_t now = m_ctx.clock.nowMs();
    // With the last tick at 10000 ms, a call at 10600 ticks at once. A call at 10700 starts a
    // timer for 11200, and a call at 11150 would tick at once and cancel that timer.
    if (now - m_state.syncStatusTickAtMs >= kSyncStatusTickMs) {
        m_state.syncStatusTickAtMs = now;
        m_state.syncStatusTickTimer.cancel();
        m_state.syncStatusTickTimer = {};
        m_state.syncStatusTickScheduled = false;
        m_syncStatusTick->tick();
        return;
    }
    // The running timer will announce this change too, so it is not restarted; restarting would
    // let frequent changes postpone the tick again and again.
    if (m_state.syncStatusTickTimer.active())
        return;
    m_state.syncStatusTickTimer = m_ctx.clock.callAfter(kSyncStatusTickMs, m_timerContext, [this] {
        m_state.syncStatusTickTimer = {};
        if (m_ctx.disposal.disposed())
            return;
        m_state.syncStatusTickAtMs = m_ctx.clock.nowMs();
        m_syncStatusTick->tick();
    });
}

void LibrarySyncStatus::clearSourceSyncStatusIfIdle(const QString &sourceId) {
    if (isSourceSyncActivity(sourceId))
        return;
    // The mark is removed first and remembered, because setSourceSyncStatus returns without a tick
    // when the source has no text, and listeners still need to hear of the lost mark.
    const bool unmarked = m_state.firstCatalogSyncSourceIds.remove(sourceId);
    setSourceSyncStatus(sourceId, std::nullopt);
    if (unmarked)
        scheduleSyncStatusTick();
}

// A manual sync that still expects VOD counts as active even between its stages, which keeps
// clearSourceSyncStatusIfIdle from dropping its text there.
bool LibrarySyncStatus::isSourceSyncActivity(const QString &sourceId) const {
    return m_activity.syncingSourceIds().contains(sourceId) ||
           m_activity.deepSyncingSourceIds().contains(sourceId) ||
           m_activity.vodPrefetchingSourceIds().contains(sourceId) ||
           m_state.manualSyncExpectVod.contains(sourceId) ||
           m_activity.livePrefetchingSourceIds().contains(sourceId) ||
           m_activity.epgLoadingSourceIds().contains(sourceId);
}

// ---- Manual-sync focus hold

void LibrarySyncStatus::beginManualSyncFocusHold(const QString &sourceId) {
    if (m_state.manualSyncFocusHolds.contains(sourceId))
        return;
    m_state.manualSyncFocusHolds.insert(sourceId);
    KivoLog::i(QStringLiteral("desktop"), QStringLiteral("manual sync focus-hold begin source=") + sourceId);
}

void LibrarySyncStatus::expectManualSyncVod(const QString &sourceId) {
    m_state.manualSyncExpectVod.insert(sourceId);
    beginManualSyncFocusHold(sourceId);
}

void LibrarySyncStatus::clearManualSyncExpectVod(const QString &sourceId) {
    m_state.manualSyncExpectVod.remove(sourceId);
    m_guide->flushPendingEpgAfterVod(sourceId);
}

bool LibrarySyncStatus::shouldHoldDesktopFocusForSync() const {
    return !m_state.manualSyncFocusHolds.isEmpty();
}

void LibrarySyncStatus::scheduleEndManualSyncFocusHold(const QString &sourceId) {
    // The lambda captures nothing and takes its values as parameters, which are copied into the
    // coroutine frame. Captures would die with the lambda when this method returns, while the
    // watch is still sleeping.
    auto watch = [](SourcesGuard self, LibrarySyncStatus *status, SourceShellGate *shell,
                    QString id) -> QCoro::Task<> {
        for (int pass = 0; pass < kFocusHoldPasses; ++pass) {
            // Must come before each use of status, which may have been destroyed during the sleep.
            if (gone(self))
                co_return;
            SourceSyncActivity &activity = status->m_activity;
            if (!activity.syncingSourceIds().contains(id) &&
                !activity.livePrefetchingSourceIds().contains(id) &&
                !activity.vodPrefetchingSourceIds().contains(id) &&
                !status->m_state.manualSyncExpectVod.contains(id))
                break;
            co_await sleepOnClock(status->m_ctx.clock, status->m_timerContext, kFocusHoldPassMs);
        }
        if (gone(self))
            co_return;
        // Also runs after a time-out, so VOD that did not arrive stops counting as activity and
        // the pending guide reloads are flushed.
        status->clearManualSyncExpectVod(id);
        // Several watches may run for one source; the one that removes the hold logs its end.
        if (status->m_state.manualSyncFocusHolds.remove(id))
            KivoLog::i(QStringLiteral("desktop"), QStringLiteral("manual sync focus-hold end source=") + id);
        if (status->m_activity.postHydrateIndexesPending()) {
            KivoLog::i(QStringLiteral("vod"), QStringLiteral("manual-sync end -> resume deferred indexes"));
            shell->resumePostHydrateIndexesIfNeeded();
        }
    };
    detach(watch(m_guard, this, &m_shell, sourceId), QStringLiteral("desktop"));
}

// ---- Failures and first catalogues

qint64 LibrarySyncStatus::syncRetryBackoffMs(int consecutiveFailures) {
    if (consecutiveFailures <= 0)
        return 0;
    qint64 ms = kRetryBaseMs;
    // One failure gives 60000 ms, two give 120000 and six give 1920000. Seven reach 3840000, which
    // is cut to 3600000. Stopping at the limit also keeps large counts from overflowing.
    for (int i = 1; i < consecutiveFailures && ms < kRetryMaxMs; ++i)
        ms *= 2;
    return std::min(ms, kRetryMaxMs);
}

std::optional<SourceSyncFailure> LibrarySyncStatus::lastSourceSyncFailure(const QString &sourceId) const {
    const auto it = m_state.sourceSyncFailures.constFind(sourceId);
    if (it == m_state.sourceSyncFailures.constEnd())
        return std::nullopt;
    return *it;
}

void LibrarySyncStatus::markFirstCatalogSyncIfNeeded(const IptvSource &source) {
    const bool expectsVod =
        source.vodEnabled &&
        (isPortalType(source.type) || source.type == IptvSourceType::custom || isMediaServer(source.type));
    // An Xtream source with VOD enabled still awaits its catalogue after a first sync until
    // lastVodSyncedAt is set; with VOD off, lastSyncedAt is enough.
    const bool awaits = source.enabled && source.type != IptvSourceType::xmltv &&
                        (!source.lastSyncedAt || (expectsVod && !source.lastVodSyncedAt));
    if (!awaits)
        return;
    if (m_state.firstCatalogSyncSourceIds.contains(source.id))
        return;
    m_state.firstCatalogSyncSourceIds.insert(source.id);
    scheduleSyncStatusTick();
}

bool LibrarySyncStatus::isFirstCatalogSyncRunning() const {
    // Marked sources are tested first because a mark outlasts the sync dates: it stays until the
    // source is idle, even once the test below no longer holds.
    for (const QString &id : std::as_const(m_state.firstCatalogSyncSourceIds))
        if (isSourceSyncActivity(id))
            return true;
    for (const IptvSource &source : *m_list) {
        // Same test as in markFirstCatalogSyncIfNeeded, covering sources not marked yet; change
        // both together.
        const bool expectsVod =
            source.vodEnabled && (isPortalType(source.type) || source.type == IptvSourceType::custom ||
                                  isMediaServer(source.type));
        const bool awaits = source.enabled && source.type != IptvSourceType::xmltv &&
                            (!source.lastSyncedAt || (expectsVod && !source.lastVodSyncedAt));
        if (awaits && isSourceSyncActivity(source.id))
            return true;
    }
    return false;
}

} // namespace kivo
