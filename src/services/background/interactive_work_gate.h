#pragma once

#include "core/clock.h"
#include "services/background/completion.h"

#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// Lets the work the user waits for go first: while any run() is active no new
// background HTTP request starts; otherwise at most two are in flight. Work
// inside run() marks its requests interactive itself (WorkPriority).
// Everything runs on the UI thread.
class InteractiveWorkGate {
public:
    static constexpr int kBackgroundSlots = 2;
    static constexpr std::int64_t kLongestYieldMs = 2000;

    explicit InteractiveWorkGate(Clock &clock = Clock::system()) : m_clock(clock) {}

    // Runs the action (a callable giving a QCoro::Task) as interactive work.
    template <typename F>
    auto run(F action) -> decltype(action()) {
        enter();
        Leave leave{this};
        co_return co_await action();
    }

    QCoro::Task<> waitUntilIdle();
    // Waits for idle, at most 2 seconds.
    QCoro::Task<> yieldToInteractive();
    QCoro::Task<> acquireBackgroundHttp();
    void releaseBackgroundHttp();

    int depth() const { return m_depth; }
    int backgroundInFlight() const { return m_inFlight; }
    bool isInteractive() const { return m_depth > 0; }

private:
    struct Leave {
        InteractiveWorkGate *gate;
        ~Leave() { gate->leave(); }
    };
    void enter();
    void leave();
    static void wakeAll(std::vector<std::shared_ptr<Completion>> &list);

    Clock &m_clock;
    int m_depth = 0;
    int m_inFlight = 0;
    std::vector<std::shared_ptr<Completion>> m_idleWaiters;
    std::vector<std::shared_ptr<Completion>> m_backgroundWaiters;
};

} // namespace kivo
