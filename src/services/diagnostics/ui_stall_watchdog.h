#pragma once

#include "core/clock.h"

#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace kivo {

class SyncSchedulerState;

// Measures the UI loop from inside with a 100 ms heartbeat. Code names what
// the loop is doing (phases on a stack, short marks) and when it last yielded,
// so late beats are blamed on a phase and journalled with context.
// All state is process-wide and touched only on the main thread; calls from
// other threads are ignored.
class UiStallWatchdog {
public:
    static constexpr int kBeatMs = 100;
    static constexpr int kStallMs = 300;
    static constexpr int kFreezeMs = 2000;
    static constexpr int kMaxPhases = 16;
    static constexpr int kMaxMarks = 16;
    static constexpr int kMaxBlame = 24;

    using StallListener = std::function<void(qint64 gapMs, const QString &phase)>;

    // Starts the heartbeat on `clock` (the system clock when null); once.
    static void start(Clock *clock = nullptr);

    // Runs `action()` (a callable returning a QCoro::Task) inside the named phase.
    template<typename F>
        requires std::is_void_v<typename std::invoke_result_t<F &>::value_type>
    static QCoro::Task<> span(QString name, F action);
    template<typename F>
        requires(!std::is_void_v<typename std::invoke_result_t<F &>::value_type>)
    static auto span(QString name, F action) -> std::invoke_result_t<F &>;

    static void enter(const QString &name);
    static void leave();
    static void leave(const QString &name);
    static void mark(const QString &name);
    // A cooperative yield happened; `sliceMs` is how long the loop ran before it.
    static void noteYield(const QString &label = {}, std::optional<qint64> sliceMs = std::nullopt);

    static QString phase();
    static QString recentMarks();
    static qint64 lastYieldAgeMs();
    static int warnJournalMs();
    static QString desktopContextSuffix();
    static QString takeBlameSummary(int max = 4);

    // Returns an id for removeStallListener.
    static int addStallListener(StallListener listener);
    static void removeStallListener(int id);

    // Extra context for stall lines (the library's); returns a token so the
    // owner clears it only while it is still its own.
    static int setDesktopHints(std::function<QString()> hints);
    static void clearDesktopHints(int token);
    static void setSyncScheduler(const SyncSchedulerState *scheduler);

    // Longest beat gap seen since the last call (for measurements).
    static qint64 takeLongestGapMs();

    // Drops all state and stops the heartbeat; later calls start from scratch.
    static void reset();

private:
    static void beat();
    static void noteBlame(const QString &phase, qint64 ms);
    static bool shouldJournal(qint64 ms, qint64 nowMs);
    static void journal(qint64 ms, qint64 nowMs, const QString &text);
    static void journalGap(qint64 gap, qint64 nowMs, qint64 sinceYield);
    static void journalHeld(qint64 held, qint64 nowMs, qint64 sliceMs, const QString &label);
};

template<typename F>
    requires std::is_void_v<typename std::invoke_result_t<F &>::value_type>
QCoro::Task<> UiStallWatchdog::span(QString name, F action) {
    enter(name);
    std::exception_ptr error;
    try {
        co_await action();
    } catch (...) {
        error = std::current_exception();
    }
    leave(name);
    if (error)
        std::rethrow_exception(error);
}

template<typename F>
    requires(!std::is_void_v<typename std::invoke_result_t<F &>::value_type>)
auto UiStallWatchdog::span(QString name, F action) -> std::invoke_result_t<F &> {
    enter(name);
    std::optional<typename std::invoke_result_t<F &>::value_type> result;
    std::exception_ptr error;
    try {
        result.emplace(co_await action());
    } catch (...) {
        error = std::current_exception();
    }
    leave(name);
    if (error)
        std::rethrow_exception(error);
    co_return std::move(*result);
}

} // namespace kivo
