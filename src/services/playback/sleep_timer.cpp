/*
 * Runs a one-shot deadline and a repeating refresh on the given clock. set() clears the old state
 * before arming both, and fire() ends the refresh and updates the state before it calls out. A
 * value in m_deadlineUs is what marks the timer as armed.
 */
#include "services/playback/sleep_timer.h"

#include <algorithm>

namespace kivo {

SleepTimer::SleepTimer(Clock &clock, QObject *context, std::function<void()> onFired,
                       std::function<void()> onRefresh)
    : m_clock(clock), m_context(context), m_onFired(std::move(onFired)), m_onRefresh(std::move(onRefresh)) {}

SleepTimer::~SleepTimer() {
    // Pending callbacks capture this, so they must not outlive the object.
    cancelTimers();
}

void SleepTimer::cancelTimers() {
    m_timer.cancel();
    m_refresh.cancel();
}

void SleepTimer::set(std::optional<std::chrono::milliseconds> duration) {
    cancelTimers();
    m_deadlineUs.reset();
    m_duration.reset();
    m_fired = false;
    if (!duration || duration->count() <= 0)
        return;
    m_deadlineUs = m_clock.nowUs() + duration->count() * 1000;
    m_duration = duration;
    m_timer = m_clock.callAfter(duration->count(), m_context, [this] { fire(); });
    armRefresh();
}

void SleepTimer::armRefresh() {
    m_refresh = m_clock.callAfter(kRefreshMs, m_context, [this] {
        if (!m_deadlineUs)
            return;
        // Armed before the callback, so that an onRefresh calling set() or clear() cancels this
        // next round too.
        armRefresh();
        if (m_onRefresh)
            m_onRefresh();
    });
}

void SleepTimer::fire() {
    m_refresh.cancel();
    m_deadlineUs.reset();
    m_duration.reset();
    m_fired = true;
    // Called last, so onFired can arm a new timer without its state being overwritten.
    if (m_onFired)
        m_onFired();
}

bool SleepTimer::acknowledge() {
    const bool was = m_fired;
    m_fired = false;
    return was;
}

std::optional<std::chrono::milliseconds> SleepTimer::remaining() const {
    if (!m_deadlineUs)
        return std::nullopt;
    const std::int64_t leftUs = std::max<std::int64_t>(0, *m_deadlineUs - m_clock.nowUs());
    return std::chrono::milliseconds(leftUs / 1000);
}

} // namespace kivo
