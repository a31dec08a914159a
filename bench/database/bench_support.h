#pragma once

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <benchmark/benchmark.h>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo::bench {

// Runs a task to its end on a nested event loop; rethrows its failure.
template <typename T> T await(QCoro::Task<T> task) {
    std::optional<T> value;
    std::exception_ptr error;
    QEventLoop loop;
    bool done = false;
    auto drive = [&](QCoro::Task<T> t) -> QCoro::Task<> {
        try {
            value.emplace(co_await t);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    QCoro::Task<> driving = drive(std::move(task));
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void awaitVoid(QCoro::Task<> task) {
    auto wrap = [](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await t;
        co_return true;
    };
    await(wrap(std::move(task)));
}

// The longest stretch the calling thread's event loop went without a turn
// while this lives: a 1 ms timer notes the turns (a zero-interval one would
// keep the thread busy and take a core from the work measured).
// Beside it, the longest slice the loop spent busy: a stretch ends at a turn
// or when the loop goes to sleep and starts again when it wakes, so a wait
// for a timer ahead of the work is not counted. Each slice's time on the CPU
// (this thread's) tells the work from the machine's other load.
class LoopGaps {
public:
    LoopGaps() {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, &m_tick, [this] {
            m_longestMs = std::max(m_longestMs, m_since.nsecsElapsed() / 1e6);
            m_since.restart();
            endSlice();
            m_busy = true;
        });
        if (QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance()) {
            QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, &m_tick, [this] {
                endSlice();
                m_busy = false;
            });
            QObject::connect(loop, &QAbstractEventDispatcher::awake, &m_tick, [this] {
                if (m_busy)
                    return;
                m_slice.restart();
                m_sliceCpuUs = threadCpuUs();
                m_busy = true;
            });
        }
        m_since.start();
        m_slice.start();
        m_sliceCpuUs = threadCpuUs();
        m_tick.start();
    }
    // Counting the stretch since the last turn.
    double longestMs() const { return std::max(m_longestMs, m_since.nsecsElapsed() / 1e6); }
    // Slices that ended.
    double longestSliceMs() const { return m_longestSliceMs; }
    double longestSliceCpuMs() const { return m_longestSliceCpuMs; }

private:
    static qint64 threadCpuUs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
    }
    void endSlice() {
        const qint64 cpu = threadCpuUs();
        if (m_busy) {
            m_longestSliceMs = std::max(m_longestSliceMs, m_slice.nsecsElapsed() / 1e6);
            m_longestSliceCpuMs = std::max(m_longestSliceCpuMs, (cpu - m_sliceCpuUs) / 1e3);
        }
        m_slice.restart();
        m_sliceCpuUs = cpu;
    }

    QTimer m_tick;
    QElapsedTimer m_since;
    QElapsedTimer m_slice;
    qint64 m_sliceCpuUs = 0;
    bool m_busy = true;
    double m_longestMs = 0;
    double m_longestSliceMs = 0;
    double m_longestSliceCpuMs = 0;
};

// p50 and p99 of the samples as counters.
inline void reportLatency(benchmark::State &state, std::vector<double> &ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty())
        return;
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

} // namespace kivo::bench
