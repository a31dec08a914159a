// Sync bookkeeping shared by source syncs and their follow-ups: soft-sync
// slots, per-source status texts and the paced status tick, the activity
// test and the manual-sync focus hold.
#include "providers/library_provider.h"

#include "compat/detach.h"
#include "core/bool_text.h"
#include "models/iptv_source.h"
#include "providers/library/library_state.h"
#include "providers/library/library_wait.h"
#include "services/background/background_action_queue.h"
#include "services/background/completion.h"
#include "services/diagnostics/hwnd_sync_trace.h"
#include "services/diagnostics/kivo_log.h"

#include <QTimer>

namespace kivo {

namespace {

// Tracks what source syncs are doing and turns it into one status message and a paced tick for
// listeners. A text set for a source updates syncStatusMessage and syncStatusRevision, then goes
// through scheduleSyncStatusTick, which decides when the tick fires. A soft sync acquires a slot
// first and must release it afterwards. A manual sync holds the desktop focus until a detached
// watcher finds its source quiet, and that watcher also resumes the index work put off by
// abortOpportunisticWorkForManualSync. All of this state sits in LibraryState, so code that
// resumes after a wait first checks that the provider still lives.
constexpr qint64 kStatusTraceThrottleMs = 750;
// A longer text is cut to 80 characters plus an ellipsis, so at most 81 reach the trace.
constexpr int kStatusTraceChars = 80;
// With 500 ms per pass, 1200 passes cap the watch at 600,000 ms, about ten minutes.
constexpr int kFocusHoldPasses = 1200;
constexpr qint64 kFocusHoldPassMs = 500;

void markTrace(const QString &sourceId, const QString &phase, const QString &detail = {}) {
    if (auto trace = HwndSyncTrace::of(sourceId))
        trace->mark(phase, detail);
}

} // namespace

// ---- Soft-sync slots

int LibraryProvider::softSyncSlotsInUse() const {
    return m_state->softSyncSlotsInUse;
}

// Being woken does not hand over a slot: the loop tests the count again, and a sync that finds the
// slot taken meanwhile queues once more at the back. After a wait the coroutine can also return
// without a slot because of disposal, so callers must check for that before they work or release.
QCoro::Task<> LibraryProvider::acquireSoftSourceSyncSlot(QString reason) {
    QPointer<LibraryProvider> self(this);
    while (m_state->softSyncSlotsInUse >= maxSoftSourceSyncs()) {
        if (m_disposed)
            co_return;
        // Shared between the queue and this coroutine, so it stays alive after the releasing side
        // erases it from the queue.
        auto waiter = std::make_shared<Completion>();
        m_state->softSyncSlotWaiters.push_back(waiter);
        KivoLog::i(QStringLiteral("source"), QStringLiteral("soft-sync wait slot reason=%1 active=%2 max=%3")
                                                 .arg(reason)
                                                 .arg(m_state->softSyncSlotsInUse)
                                                 .arg(maxSoftSourceSyncs()));
        co_await waiter->wait();
        // The pointer is tested first, since reading m_disposed on a destroyed provider would be
        // invalid.
        if (!self || m_disposed)
            co_return; // the caller sees the disposal and takes no slot
    }
    ++m_state->softSyncSlotsInUse;
}

void LibraryProvider::releaseSoftSourceSyncSlot() {
    LibraryState &st = *m_state;
    // The guard keeps a surplus release from pushing the count below zero, which would admit too
    // many syncs.
    if (st.softSyncSlotsInUse > 0)
        --st.softSyncSlotsInUse;
    // The count is read anew each round: a woken sync that has already taken its slot ends the
    // loop, and if more are woken than fit, the acquire loop queues the surplus again.
    while (!st.softSyncSlotWaiters.empty() && st.softSyncSlotsInUse < maxSoftSourceSyncs()) {
        std::shared_ptr<Completion> waiter = st.softSyncSlotWaiters.front();
        // Taken off the queue before it completes, so code that resumes from the completion meets
        // a consistent queue.
        st.softSyncSlotWaiters.erase(st.softSyncSlotWaiters.begin());
        if (!waiter->isDone())
            waiter->complete();
    }
}

// Expects m_disposed to be set already, because a waiter that woke without it would try for a slot
// again.
void LibraryProvider::disposeSyncStatus() {
    LibraryState &st = *m_state;
    st.syncStatusTickTimer.cancel();
    st.deepSyncDeferTimer.cancel();
    // Waiting syncs wake, see the disposal and end without taking a slot.
    std::vector<std::shared_ptr<Completion>> waiters = std::exchange(st.softSyncSlotWaiters, {});
    // Runs over a local list, so whatever a woken sync does to the member queue cannot disturb the
    // iteration.
    for (const auto &waiter : waiters)
        waiter->complete();
}

// ---- Status texts

void LibraryProvider::setSourceSyncStatus(const QString &sourceId, const std::optional<QString> &text) {
    // A null or empty text clears the entry. Known sources are updated in place and new ones
    // appended, so the message comes from the source added last, not the one updated last: after A
    // "1", B "2", A "3" it still reads "2".
    LibraryState &st = *m_state;
    qsizetype at = -1;
    for (qsizetype i = 0; i < st.sourceSyncStatus.size(); ++i) {
        if (st.sourceSyncStatus.at(i).first == sourceId) {
            at = i;
            break;
        }
    }
    if (text && !text->isEmpty()) {
        // An unchanged text stops here, without a new revision or tick.
        if (at >= 0 && st.sourceSyncStatus.at(at).second == *text)
            return;
        if (at >= 0)
            st.sourceSyncStatus[at].second = *text;
        else
            st.sourceSyncStatus.append({sourceId, *text});
        const std::int64_t now = m_clock->nowMs();
        // Only the trace is throttled, the shown text is not. With texts at 1000, 1400 and 1800 ms
        // after a long pause, the first and third are traced, as 400 ms is too short and 800 ms is
        // enough.
        if (now - st.sourceSyncStatusAt.value(sourceId, 0) >= kStatusTraceThrottleMs) {
            st.sourceSyncStatusAt.insert(sourceId, now);
            if (auto trace = HwndSyncTrace::of(sourceId)) {
                QString cut = text->size() > kStatusTraceChars
                                  ? text->left(kStatusTraceChars) + QStringLiteral("\u2026")
                                  : *text;
                // The trace wraps the text in double quotes, so inner ones become single quotes to
                // keep the end of the value recognisable.
                cut.replace(QLatin1Char('"'), QLatin1Char('\''));
                trace->mark(QStringLiteral("status"), QStringLiteral("ui=\"") + cut + QLatin1Char('"'));
            }
        }
    } else {
        if (at < 0)
            return;
        st.sourceSyncStatus.removeAt(at);
        st.sourceSyncStatusAt.remove(sourceId);
        markTrace(sourceId, QStringLiteral("status-clear"));
        // Forgetting the last tick and its timer lets the clearing show without waiting out the
        // interval, even while other sources are still busy.
        st.syncStatusTickAtMs = 0;
        st.syncStatusTickTimer.cancel();
        st.syncStatusTickTimer = {};
    }
    // After a clear the message falls back to the newest remaining entry, or to none.
    syncStatusMessage = st.sourceSyncStatus.isEmpty()
                            ? std::nullopt
                            : std::optional<QString>(st.sourceSyncStatus.last().second);
    ++syncStatusRevision;
    scheduleSyncStatusTick();
}

std::optional<QString> LibraryProvider::syncStatusFor(const QString &sourceId) const {
    for (const auto &entry : m_state->sourceSyncStatus)
        if (entry.first == sourceId)
            return entry.second;
    return std::nullopt;
}

// Has three ways out: during a thaw the notification is only recorded as owed, with nothing
// running one tick is queued for the next event-loop turn, and during a sync ticks are spaced by
// kSyncStatusTickMs.
void LibraryProvider::scheduleSyncStatusTick() {
    LibraryState &st = *m_state;
    if (shellThawing) {
        m_notifyOwedAfterThaw = true;
        return;
    }
    if (syncingSourceIds.isEmpty() && vodPrefetchingSourceIds.isEmpty() &&
        livePrefetchingSourceIds.isEmpty() && st.manualSyncFocusHolds.isEmpty()) {
        if (st.syncStatusTickScheduled)
            return;
        // Folds a burst of idle calls into one tick. The lambda clears the flag before its checks,
        // so an early return cannot block later ticks.
        st.syncStatusTickScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_state->syncStatusTickScheduled = false;
            if (m_disposed)
                return;
            // A thaw may have begun since the shot was queued, hence the second test.
            if (shellThawing) {
                m_notifyOwedAfterThaw = true;
                return;
            }
            m_syncStatusTick->tick();
        });
        return;
    }
    const std::int64_t now = m_clock->nowMs();
    if (now - st.syncStatusTickAtMs >= kSyncStatusTickMs) {
        st.syncStatusTickAtMs = now;
        st.syncStatusTickTimer.cancel();
        st.syncStatusTickTimer = {};
        st.syncStatusTickScheduled = false;
        m_syncStatusTick->tick();
        return;
    }
    // The running timer covers this call too, since the tick carries no text of its own.
    if (st.syncStatusTickTimer.active())
        return;
    // Waits a full interval from this call, not the rest of the current one. A call just before
    // the interval ends can thus tick almost a whole interval late, unless another call arrives
    // first and ticks at once.
    st.syncStatusTickTimer = m_clock->callAfter(kSyncStatusTickMs, this, [this] {
        m_state->syncStatusTickTimer = {};
        if (m_disposed)
            return;
        m_state->syncStatusTickAtMs = m_clock->nowMs();
        m_syncStatusTick->tick();
    });
}

void LibraryProvider::clearSourceSyncStatusIfIdle(const QString &sourceId) {
    if (isSourceSyncActivity(sourceId))
        return;
    const bool unmarked = m_state->firstCatalogSyncSourceIds.remove(sourceId);
    setSourceSyncStatus(sourceId, std::nullopt);
    // With no text to clear, setSourceSyncStatus returns without a tick, so the removed first-sync
    // mark has to ask for its own.
    if (unmarked)
        scheduleSyncStatusTick();
}

// An expected VOD stage counts as activity before its prefetch starts, which keeps the status from
// being cleared in the gap between the stages.
bool LibraryProvider::isSourceSyncActivity(const QString &sourceId) const {
    return syncingSourceIds.contains(sourceId) || deepSyncingSourceIds.contains(sourceId) ||
           vodPrefetchingSourceIds.contains(sourceId) || m_state->manualSyncExpectVod.contains(sourceId) ||
           livePrefetchingSourceIds.contains(sourceId) || epgLoadingSourceIds.contains(sourceId);
}

// ---- Manual-sync focus hold

void LibraryProvider::beginManualSyncFocusHold(const QString &sourceId) {
    // Holds are a set, not a count: repeated begins for a source are ended by a single removal.
    if (m_state->manualSyncFocusHolds.contains(sourceId))
        return;
    m_state->manualSyncFocusHolds.insert(sourceId);
    KivoLog::i(QStringLiteral("desktop"), QStringLiteral("manual sync focus-hold begin source=") + sourceId);
}

void LibraryProvider::expectManualSyncVod(const QString &sourceId) {
    m_state->manualSyncExpectVod.insert(sourceId);
    beginManualSyncFocusHold(sourceId);
}

void LibraryProvider::clearManualSyncExpectVod(const QString &sourceId) {
    m_state->manualSyncExpectVod.remove(sourceId);
    flushPendingEpgAfterVod(sourceId);
}

// One held source is enough, so the focus stays held until the last source is released.
bool LibraryProvider::shouldHoldDesktopFocusForSync() const {
    return !m_state->manualSyncFocusHolds.isEmpty();
}

void LibraryProvider::scheduleEndManualSyncFocusHold(const QString &sourceId) {
    // The lambda captures nothing and takes its data as parameters: those are copied into the
    // coroutine frame, while captures would die with the lambda object when this method returns.
    auto watch = [](QPointer<LibraryProvider> self, QString id) -> QCoro::Task<> {
        for (int pass = 0; pass < kFocusHoldPasses; ++pass) {
            if (!self || self->isDisposed())
                co_return;
            const LibraryState &st = self->state();
            if (!self->syncingSourceIds.contains(id) && !self->livePrefetchingSourceIds.contains(id) &&
                !self->vodPrefetchingSourceIds.contains(id) && !st.manualSyncExpectVod.contains(id))
                break;
            // Also resumes when the provider is destroyed, which is why the pointer is tested at
            // the top of each pass and again after the loop.
            co_await sleepOnClock(self->clock(), self.data(), kFocusHoldPassMs);
        }
        if (!self || self->isDisposed())
            co_return;
        // Reached when the source went quiet or when the passes ran out, so a VOD stage that never
        // arrives cannot hold the focus for good.
        self->clearManualSyncExpectVod(id);
        // If several watchers run for one source, only the first finds the hold and logs its end.
        if (self->state().manualSyncFocusHolds.remove(id))
            KivoLog::i(QStringLiteral("desktop"), QStringLiteral("manual sync focus-hold end source=") + id);
        if (self->state().postHydrateIndexesPending) {
            KivoLog::i(QStringLiteral("vod"), QStringLiteral("manual-sync end -> resume deferred indexes"));
            self->resumePostHydrateIndexesIfNeeded();
        }
    };
    detach(watch(QPointer<LibraryProvider>(this), sourceId), QStringLiteral("desktop"));
}

void LibraryProvider::abortOpportunisticWorkForManualSync(const QString &sourceId) {
    LibraryState &st = *m_state;
    st.vodGroupIndexAbort = true;
    st.vodGroupRebuildQueued = false;
    // Leaves a note for the focus-hold watcher, which resumes the index work once the manual sync
    // is over.
    st.postHydrateIndexesPending = true;
    const int dropped = m_backgroundQueue->cancelPending(opportunisticIdleLabels());
    // The queued flags are reset along with the cancelled idle jobs, so they do not go on
    // reporting work as waiting.
    st.idleVodWarmQueued = false;
    st.idleSourceSyncQueued = false;
    st.deepSyncDeferTimer.cancel();
    st.deepSyncDeferTimer = {};
    if (appForeground && !desktopShellActive) {
        KivoLog::w(QStringLiteral("desktop"),
                   QStringLiteral("recover shell on manual sync (fg=true shell=false)"));
        setDesktopShellActive(true);
    }
    markTrace(sourceId, QStringLiteral("abort-opportunistic"),
              QStringLiteral("droppedIdle=%1 shell=%2 fg=%3")
                  .arg(dropped)
                  .arg(boolText(desktopShellActive), boolText(appForeground)));
    KivoLog::i(QStringLiteral("hwnd"),
               QStringLiteral("manual-sync abort opportunistic work droppedIdle=%1 groupIndexAbort=true "
                              "shell=%2 fg=%3")
                   .arg(dropped)
                   .arg(boolText(desktopShellActive), boolText(appForeground)));
}

// Strips prefixes in whatever order they are nested by repeating until a pass removes none:
// "wave:defer:swr" becomes "defer:swr" in the first pass and "swr" in the second. A bare "defer:"
// leaves nothing and yields "unspecified".
QString LibraryProvider::idleJobRootReason(const QString &reason) {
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

// Compares the whole root, case included: "defer:bootstrap" matches, "bootstrap-late" does not.
bool LibraryProvider::isOpportunisticSourceSync(const QString &reason) {
    const QString root = idleJobRootReason(reason);
    return root == QLatin1String("idle-source-sync") || root == QLatin1String("bootstrap") ||
           root == QLatin1String("swr");
}

} // namespace kivo
