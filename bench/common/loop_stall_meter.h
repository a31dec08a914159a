/*
 * Measures how long a Qt event loop goes without a turn: a 1 ms timer notes the turns between
 * start() and stop(), and median() sums up repeated samples.
 */
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace kivo::bench {

// The longest gap between turns of the UI loop while it runs.
class LoopStallMeter {
public:
    LoopStallMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        m_longestNs = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start(1);
    }
    // The longest gap until now, in milliseconds.
    double stop() {
        // Counts the stretch since the last timeout too, so work that held the loop right up to
        // stop() is not missed.
        tick();
        m_timer.stop();
        return double(m_longestNs) / 1e6;
    }

private:
    void tick() {
        const qint64 now = m_clock.nsecsElapsed();
        m_longestNs = std::max(m_longestNs, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longestNs = 0;
};

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // An even count takes the mean of the middle two: {1, 2, 4, 10} gives 3.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace kivo::bench
