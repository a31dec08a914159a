#include "services/background/interactive_work_gate.h"

namespace kivo {

void InteractiveWorkGate::wakeAll(std::vector<std::shared_ptr<Completion>> &list) {
    for (auto &c : std::exchange(list, {}))
        c->complete();
}

void InteractiveWorkGate::enter() {
    if (m_depth++ == 0)
        wakeAll(m_backgroundWaiters);
}

void InteractiveWorkGate::leave() {
    if (m_depth > 0 && --m_depth == 0) {
        wakeAll(m_idleWaiters);
        wakeAll(m_backgroundWaiters);
    }
}

QCoro::Task<> InteractiveWorkGate::waitUntilIdle() {
    if (m_depth == 0)
        co_return;
    auto c = std::make_shared<Completion>();
    m_idleWaiters.push_back(c);
    co_await c->wait();
}

QCoro::Task<> InteractiveWorkGate::yieldToInteractive() {
    if (m_depth == 0)
        co_return;
    auto c = std::make_shared<Completion>();
    m_idleWaiters.push_back(c);
    Clock::Timer timer = m_clock.callAfter(kLongestYieldMs, nullptr, [c] { c->complete(); });
    co_await c->wait();
    timer.cancel();
}

QCoro::Task<> InteractiveWorkGate::acquireBackgroundHttp() {
    for (;;) {
        const int allowed = m_depth == 0 ? kBackgroundSlots : 0;
        if (m_inFlight < allowed) {
            ++m_inFlight;
            co_return;
        }
        auto c = std::make_shared<Completion>();
        m_backgroundWaiters.push_back(c);
        if (m_depth != 0)
            m_idleWaiters.push_back(c);
        co_await c->wait();
    }
}

void InteractiveWorkGate::releaseBackgroundHttp() {
    if (m_inFlight > 0)
        --m_inFlight;
    wakeAll(m_backgroundWaiters);
}

} // namespace kivo
