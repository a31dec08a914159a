/*
 * Two wake-ups, a post-frame callback and a 64 ms timer, race to open one latch, and the action
 * runs after the first.
 */
#include "compat/persist_after_frame.h"

#include "compat/frame_scheduler.h"
#include "compat/signal_latch.h"

#include <memory>

namespace kivo {

QCoro::Task<> persistAfterFrame(std::function<QCoro::Task<>()> action, Clock *clock) {
    auto latch = std::make_shared<SignalLatch>();
    // Weak, so a callback that outlives this coroutine finds no latch and does nothing.
    std::weak_ptr<SignalLatch> weak = latch;
    auto fire = [weak] {
        if (auto l = weak.lock())
            l->open();
    };
    if (FrameScheduler *fs = FrameScheduler::instance()) {
        fs->addPostFrameCallback(fire);
        fs->scheduleFrame();
    }
    Clock &c = clock ? *clock : Clock::system();
    Clock::Timer timer = c.callAfter(64, nullptr, fire);
    co_await latch->wait();
    timer.cancel();
    co_await action();
}

} // namespace kivo
