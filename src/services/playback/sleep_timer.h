#pragma once

#include "core/clock.h"

#include <chrono>
#include <functional>
#include <optional>

class QObject;

namespace kivo {

// The player's sleep timer on an injectable clock: a one-shot timer for the
// chosen duration and a 15-second refresh while it is armed, so the remaining
// time shown stays current.
class SleepTimer {
public:
    static constexpr std::int64_t kRefreshMs = 15000;

    // `onFired` runs when the timer fires (after the state is updated),
    // `onRefresh` every 15 seconds while armed. Both run on `context`'s thread
    // and never after `context` died.
    SleepTimer(Clock &clock, QObject *context, std::function<void()> onFired,
               std::function<void()> onRefresh);
    ~SleepTimer();
    SleepTimer(const SleepTimer &) = delete;
    SleepTimer &operator=(const SleepTimer &) = delete;

    // Cancels any armed timer and clears `fired`; a duration above zero arms it.
    void set(std::optional<std::chrono::milliseconds> duration);
    void clear() { set(std::nullopt); }
    // Clears `fired`; true when it was set.
    bool acknowledge();

    bool armed() const { return m_deadlineUs.has_value(); }
    bool fired() const { return m_fired; }
    std::optional<std::chrono::milliseconds> duration() const { return m_duration; }
    // Wall time of the deadline, microseconds since the epoch.
    std::optional<std::int64_t> deadlineUs() const { return m_deadlineUs; }
    // None when not armed; never below zero.
    std::optional<std::chrono::milliseconds> remaining() const;

private:
    void fire();
    void armRefresh();
    void cancelTimers();

    Clock &m_clock;
    QObject *m_context;
    std::function<void()> m_onFired;
    std::function<void()> m_onRefresh;
    Clock::Timer m_timer;
    Clock::Timer m_refresh;
    std::optional<std::int64_t> m_deadlineUs;
    std::optional<std::chrono::milliseconds> m_duration;
    bool m_fired = false;
};

} // namespace kivo
