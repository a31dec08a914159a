#pragma once

#include "core/clock.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <vector>

namespace kivo {

// Elapsed time since the last reset on a clock; keeps running after a reset.
class Stopwatch {
public:
    explicit Stopwatch(Clock &clock = Clock::system())
        : m_clock(&clock), m_startMs(clock.monotonicMs()), m_startUs(monotonicUsOf(clock)) {}
    qint64 elapsedMs() const { return m_clock->monotonicMs() - m_startMs; }
    // In microseconds on the system clock; in whole milliseconds on others.
    qint64 elapsedUs() const { return monotonicUsOf(*m_clock) - m_startUs; }
    void reset() {
        m_startMs = m_clock->monotonicMs();
        m_startUs = monotonicUsOf(*m_clock);
        m_lastCheckUs = -1;
    }
    bool onSystemClock() const { return m_clock == &Clock::system(); }

private:
    friend bool uiSliceOverBudget(Stopwatch &stopwatch);
    static qint64 monotonicUsOf(const Clock &clock);

    Clock *m_clock;
    qint64 m_startMs;
    qint64 m_startUs;
    // Elapsed time at the slice's last budget check, -1 before the first.
    qint64 m_lastCheckUs = -1;
};

inline constexpr qint64 kUiSliceMs = 7;
inline constexpr int kUiSliceCheckMask = 63;

// Waits 1 ms; after each result a worker hands back.
QCoro::Task<> yieldAfterWorkerChunk();

// Lets one frame render: reports the yield, waits 16 ms, asks for a frame when
// the scheduler is idle and waits for its end, at most 64 ms.
QCoro::Task<> pumpUi(QString label = {});

inline constexpr qint64 kUiSliceGoalMs = 8;

// Whether the slice should end here: it has run more than 7 ms. On the
// system clock, read to the microsecond, it also ends when the work since
// the previous check, done once more, would take it past 8 ms.
bool uiSliceOverBudget(Stopwatch &stopwatch);

// When the slice is over its budget: reports it, waits 1 ms and restarts it.
QCoro::Task<> yieldUiIfDue(Stopwatch &stopwatch, QString label = {});
// Reports the slice, waits 1 ms and restarts it.
QCoro::Task<> endUiSlice(Stopwatch &stopwatch, QString label = {});

inline bool uiSliceCheckDue(qsizetype index, int checkMask) {
    return (static_cast<qint64>(index) & checkMask) == checkMask;
}

// The per-item check of a loop: reads the clock only when index & mask == mask.
QCoro::Task<> yieldUiSlice(Stopwatch &stopwatch, qsizetype index, int checkMask = kUiSliceCheckMask,
                           QString label = {});

// The transformed items, yielding while it works.
template<typename C, typename F>
auto mapYielding(C items, F transform, QString label = {})
    -> QCoro::Task<std::vector<std::decay_t<std::invoke_result_t<F &, const typename C::value_type &>>>> {
    std::vector<std::decay_t<std::invoke_result_t<F &, const typename C::value_type &>>> out;
    if (items.empty())
        co_return out;
    out.reserve(items.size());
    Stopwatch sw;
    for (qsizetype k = 0; k < static_cast<qsizetype>(items.size()); ++k) {
        out.push_back(transform(items[k]));
        if (uiSliceCheckDue(k, kUiSliceCheckMask))
            co_await yieldUiIfDue(sw, label);
    }
    co_return out;
}

// The items that pass `test`, in order, yielding while it works.
template<typename C, typename F>
auto filterYielding(C items, F test, QString label = {}) -> QCoro::Task<std::vector<typename C::value_type>> {
    std::vector<typename C::value_type> out;
    if (items.empty())
        co_return out;
    Stopwatch sw;
    for (qsizetype k = 0; k < static_cast<qsizetype>(items.size()); ++k) {
        if (test(items[k]))
            out.push_back(items[k]);
        if (uiSliceCheckDue(k, kUiSliceCheckMask))
            co_await yieldUiIfDue(sw, label);
    }
    co_return out;
}

// All bytes of the stream; throws UserFacingError(tooLargeMessage) and stops
// reading once more than maxBytes arrived. A single chunk is returned as is.
QCoro::Task<QByteArray> collectBytesYielding(QCoro::AsyncGenerator<QByteArray> stream, qint64 maxBytes,
                                             QString tooLargeMessage);
// The same bytes as the stream's chunks, not joined (no empty ones), for a
// worker to take over without a copy on the UI thread.
QCoro::Task<std::vector<QByteArray>> collectChunksYielding(QCoro::AsyncGenerator<QByteArray> stream, qint64 maxBytes,
                                                           QString tooLargeMessage);

} // namespace kivo
