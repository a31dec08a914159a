/*
 * Timing helpers shared by the sync jobs: one repeats a callback so that a quiet job still shows
 * life, the other thins out frequent progress events. Both keep a reference to the clock, which
 * must outlive them.
 */
#pragma once

#include "core/bool_text.h"
#include "core/clock.h"
#include "sync_worker/sync_engine.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>

namespace kivo::sync_engine_detail {

// Calls `beat` every period until stopped or destroyed.
class Heartbeat {
public:
    Heartbeat(Clock &clock, std::int64_t periodMs, std::function<void()> beat)
        : m_clock(clock), m_periodMs(periodMs), m_beat(std::move(beat)) {
        arm();
    }
    ~Heartbeat() { stop(); }
    Heartbeat(const Heartbeat &) = delete;
    Heartbeat &operator=(const Heartbeat &) = delete;

    void stop() {
        m_stopped = true;
        m_timer.cancel();
    }

private:
    void arm() {
        // A period of zero or less switches the heartbeat off.
        if (m_stopped || m_periodMs <= 0)
            return;
        m_timer = m_clock.callAfter(m_periodMs, &m_context, [this] {
            if (m_stopped)
                return;
            m_beat();
            // Each timer fires once and is set again after the beat; if the beat itself calls
            // stop(), arm() returns without a new timer.
            arm();
        });
    }

    Clock &m_clock;
    std::int64_t m_periodMs;
    std::function<void()> m_beat;
    QObject m_context;
    Clock::Timer m_timer;
    bool m_stopped = false;
};

// Lets a "saving" event through when none was sent yet or the gap has passed.
class ProgressGate {
public:
    ProgressGate(Clock &clock, std::int64_t gapMs) : m_clock(clock), m_gapMs(gapMs) {}
    // With a gap of 750, after a note at 1000 it is false at 1700 and true at 1750.
    bool due() const { return !m_sent || m_clock.monotonicMs() - m_lastMs >= m_gapMs; }
    void note() {
        m_sent = true;
        m_lastMs = m_clock.monotonicMs();
    }

private:
    Clock &m_clock;
    std::int64_t m_gapMs;
    bool m_sent = false;
    std::int64_t m_lastMs = 0;
};

} // namespace kivo::sync_engine_detail
