/*
 * Runs a tracker's sync in two stages that share one table of flags, keyed by tracker name. enter
 * decides whether a sync may be queued and waits for the queued job; run wraps the work itself,
 * raising the in-flight flag and noting the start time before it and clearing the flag after it.
 * The rate limit in enter reads the start time that run records, so a body that doesn't reach that
 * point leaves the limit as it was. Both stages test the precondition and the foreground, as
 * either can change while the job waits in the queue.
 */
#include "providers/library/trackers/tracker_sync_frame.h"

#include "compat/ui_yield.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/trackers/library_trackers.h"
#include "services/background/background_action_queue.h"
#include "services/diagnostics/kivo_log.h"
#include "services/trackers/tracker_log.h"

namespace kivo {

TrackerSyncFrame::TrackerSyncFrame(LibraryProvider &library, LibraryTrackers &trackers)
    : m_library(library), m_trackers(trackers) {}

bool TrackerSyncFrame::foreground() const {
    return m_library.lifecycle().shell().appForeground;
}

QCoro::Task<> TrackerSyncFrame::enter(const TrackerSyncSpec &spec, bool force, Body body) {
    if (m_library.isDisposed() || (spec.precondition && !spec.precondition()))
        co_return;
    if (!force && !foreground()) {
        TrackerLog::syncSkip(spec.tracker, QStringLiteral("background"));
        co_return;
    }
    const std::optional<std::int64_t> last = lastStartMs(spec.tracker);
    // The limit counts from the last start, whether that run succeeded or failed. With 900000 ms,
    // a start at 1000000 turns unforced entries away until the clock reads 1900000.
    if (!force && last && m_library.clock().monotonicMs() - *last < kRateLimitMs) {
        TrackerLog::syncSkip(spec.tracker, QStringLiteral("rate-limit"));
        co_return;
    }
    QCoro::Task<> queued = m_library.backgroundQueue().enqueue(
        [body = std::move(body), force]() -> QCoro::Task<> { co_await body(force); }, spec.jobName,
        BackgroundPriority::high);
    co_await queued;
}

QCoro::Task<TrackerSyncFrame::Outcome> TrackerSyncFrame::run(const TrackerSyncSpec &spec, bool force,
                                                             Work work) {
    if (m_library.isDisposed() || (spec.precondition && !spec.precondition()))
        co_return Outcome::skipped;
    if (inFlight(spec.tracker)) {
        TrackerLog::syncSkip(spec.tracker, QStringLiteral("in-flight"));
        co_return Outcome::skipped;
    }
    if (!force && !foreground()) {
        TrackerLog::syncSkip(spec.tracker, QStringLiteral("background"));
        co_return Outcome::skipped;
    }
    QPointer<LibraryProvider> self(&m_library);
    Flags &flags = m_flags[spec.tracker];
    flags.inFlight = true;
    flags.lastStartMs = m_library.clock().monotonicMs();
    if (spec.setsPhase)
        m_trackers.setSyncPhase(TrackerSyncPhase::fetching);
    if (spec.notifyAtStart)
        m_library.notifyListeners();
    std::optional<LibraryProvider::QuietScope> quiet;
    if (spec.quietBody)
        quiet.emplace(m_library);
    Stopwatch stopwatch(m_library.clock());
    TrackerLog::syncStart(spec.tracker, force);

    bool ok = false;
    try {
        QCoro::Task<> working = work();
        co_await working;
        ok = true;
    } catch (...) {
        if (spec.warnOnFailure)
            KivoLog::w(spec.tracker, QStringLiteral("sync failed: ") + errorText(std::current_exception()));
    }
    // The library can be destroyed while the work is suspended, so nothing of it is touched before
    // this test.
    if (!self)
        co_return Outcome::failed;
    // Looked up again by key: another tracker's run may have added an entry during the wait, and
    // an insertion into a QHash can invalidate the reference taken earlier.
    m_flags[spec.tracker].inFlight = false;
    switch (spec.phaseEnd) {
    case TrackerSyncSpec::PhaseEnd::plainReset:
        m_trackers.setSyncPhase(std::nullopt, false);
        break;
    case TrackerSyncSpec::PhaseEnd::notified:
        m_trackers.setSyncPhase(std::nullopt);
        break;
    case TrackerSyncSpec::PhaseEnd::untouched:
        break;
    }
    // The quiet section ends by hand here, ahead of the closing notification, not at the end of
    // the coroutine.
    quiet.reset();
    TrackerLog::syncEnd(spec.tracker, stopwatch.elapsedMs(), ok);
    if (!m_library.isDisposed()) {
        if (spec.endNotify == TrackerSyncSpec::EndNotify::afterIdle)
            m_library.notifyListenersAfterIdle();
        else
            m_library.notifyListeners();
    }
    co_return ok ? Outcome::succeeded : Outcome::failed;
}

} // namespace kivo
