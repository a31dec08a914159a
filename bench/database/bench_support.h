#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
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
class LoopGaps {
public:
    LoopGaps() {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_longestMs = std::max(m_longestMs, m_since.nsecsElapsed() / 1e6);
            m_since.restart();
        });
        m_since.start();
        m_tick.start();
    }
    // Counting the stretch since the last turn.
    double longestMs() const { return std::max(m_longestMs, m_since.nsecsElapsed() / 1e6); }

private:
    QTimer m_tick;
    QElapsedTimer m_since;
    double m_longestMs = 0;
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
