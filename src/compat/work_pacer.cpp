/*
 * Gives way in one of two ways, chosen by the mode: on the UI loop through the helpers that wait
 * for a frame or for 1 ms, headless through turn(), a zero-length sleep. A WaitMeter spans each of
 * these waits and adds its length to the counter that copies of the pacer share.
 */
#include "compat/work_pacer.h"

#include "services/diagnostics/ui_stall_watchdog.h"

#include <QElapsedTimer>
#include <chrono>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace kivo {

namespace {
// Adds the time from its creation to its end to `total`.
struct WaitMeter {
    explicit WaitMeter(std::shared_ptr<std::int64_t> total) : m_total(std::move(total)) { m_timer.start(); }
    ~WaitMeter() { *m_total += m_timer.nsecsElapsed() / 1000; }
    std::shared_ptr<std::int64_t> m_total;
    QElapsedTimer m_timer;
};
} // namespace

QCoro::Task<> WorkPacer::turn() const {
    co_await QCoro::sleepFor(0ms);
}

QCoro::Task<> WorkPacer::frame(QString label) const {
    WaitMeter meter(m_waitedUs);
    if (m_mode == Mode::ui) {
        QCoro::Task<> pumping = pumpUi(std::move(label));
        co_await pumping;
    } else {
        UiStallWatchdog::noteYield(label);
        QCoro::Task<> turning = turn();
        co_await turning;
    }
}

QCoro::Task<> WorkPacer::pause() const {
    WaitMeter meter(m_waitedUs);
    if (m_mode == Mode::ui) {
        QCoro::Task<> pausing = yieldAfterWorkerChunk();
        co_await pausing;
    } else {
        QCoro::Task<> turning = turn();
        co_await turning;
    }
}

QCoro::Task<> WorkPacer::slice(Stopwatch &stopwatch, qsizetype index, QString label) const {
    // The index test comes first, so the clock is read and the check recorded only on every 64th
    // item.
    if (!uiSliceCheckDue(index, kUiSliceCheckMask) || !uiSliceOverBudget(stopwatch))
        co_return;
    WaitMeter meter(m_waitedUs);
    if (m_mode == Mode::ui) {
        QCoro::Task<> yielding = endUiSlice(stopwatch, std::move(label));
        co_await yielding;
    } else {
        QCoro::Task<> turning = turn();
        co_await turning;
        // endUiSlice restarts the stopwatch itself; turn() does not, so this branch has to.
        stopwatch.reset();
    }
}

} // namespace kivo
