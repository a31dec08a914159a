/*
 * Checks when change notifications and persist actions run relative to frames. The fixture
 * installs a ManualFrameScheduler, so a test begins and ends frames by hand, while Host counts the
 * deliveries it receives. Outside a frame a notification arrives at once; during one it waits for
 * the end, when the gate and the disposed state count again. A persist action instead runs after
 * the next frame or when its timer expires, whichever is first.
 */
#include "compat/defer_notify.h"
#include "compat/frame_scheduler.h"
#include "compat/persist_after_frame.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace kivo;

namespace {

// The flags feed the overrides directly, so a test can change the answer between a notification
// and its delivery.
class Host : public DeferNotifyIfBuilding {
public:
    bool disposed = false;
    bool gateClosed = false;
    int delivered = 0;
    int beforeDelivery = 0;
    Host() {
        connect(this, &DeferNotifyIfBuilding::changed, this, [this] { ++delivered; });
    }

protected:
    bool notifyDisposed() const override { return disposed; }
    bool notifyGateClosed() const override { return gateClosed; }
    void onNotifyDelivered() override { ++beforeDelivery; }
};

class FrameTest : public ::testing::Test {
protected:
    // install() hands back the scheduler it replaces. TearDown must restore it, or the global
    // pointer would still refer to this fixture's member after its destruction.
    void SetUp() override { previous = FrameScheduler::install(&frames); }
    void TearDown() override { FrameScheduler::install(previous); }
    ManualFrameScheduler frames;
    FrameScheduler *previous = nullptr;
};

} // namespace

TEST_F(FrameTest, IdleNotificationIsSynchronous) {
    Host h;
    h.notifyListeners();
    EXPECT_EQ(h.delivered, 1);
    EXPECT_EQ(h.beforeDelivery, 1);
    // Post-frame callbacks run when building is over, so this phase delivers at once just as an
    // idle one does.
    frames.setFramePhase(FramePhase::postFrameCallbacks);
    h.notifyListeners();
    EXPECT_EQ(h.delivered, 2);
}

TEST_F(FrameTest, NotificationsDuringAFrameMergeIntoOneAfterIt) {
    Host h;
    frames.beginFrame();
    h.notifyListeners();
    h.notifyListeners();
    h.notifyListenersIgnoringGate();
    EXPECT_EQ(h.delivered, 0);
    EXPECT_EQ(frames.frameRequests(), 0); // no extra frame is asked for
    frames.endFrame();
    EXPECT_EQ(h.delivered, 1);
    // A whole further frame shows that nothing was left queued by the merge.
    frames.runFrame();
    EXPECT_EQ(h.delivered, 1);
}

TEST_F(FrameTest, ClosedGateDeliversOnlyIgnoringNotifications) {
    Host h;
    h.gateClosed = true;
    h.notifyListeners();
    frames.runFrame();
    EXPECT_EQ(h.delivered, 0);
    h.notifyListenersIgnoringGate();
    EXPECT_EQ(h.delivered, 1);
}

TEST_F(FrameTest, DeferredNotificationIsDroppedWhenGateClosesOrHostIsDisposed) {
    Host h;
    frames.beginFrame();
    h.notifyListeners();
    h.notifyListenersIgnoringGate(); // merged: the pending one keeps the gate rule
    h.gateClosed = true;
    frames.endFrame();
    EXPECT_EQ(h.delivered, 0);

    // Reopening the gate does not bring the dropped notification back: the count after this round
    // is 1, not 2.
    h.gateClosed = false;
    frames.beginFrame();
    h.notifyListenersIgnoringGate();
    h.gateClosed = true;
    frames.endFrame();
    EXPECT_EQ(h.delivered, 1); // ignoring the gate survives its closing

    h.gateClosed = false;
    frames.beginFrame();
    h.notifyListenersIgnoringGate();
    // Disposal outranks the request to ignore the gate, so the count stays at 1.
    h.disposed = true;
    frames.endFrame();
    EXPECT_EQ(h.delivered, 1);

    // A host deleted while a delivery waits is skipped safely.
    auto *gone = new Host;
    frames.beginFrame();
    gone->notifyListeners();
    delete gone;
    frames.endFrame();
}

TEST(DeferNotifyWithoutScheduler, DeliversAtOnce) {
    FrameScheduler *previous = FrameScheduler::install(nullptr);
    Host h;
    h.notifyListeners();
    EXPECT_EQ(h.delivered, 1);
    FrameScheduler::install(previous);
}

TEST_F(FrameTest, PersistAfterFrameRunsOnceAfterTheFrameOrTheTimer) {
    ManualClock clock;
    int runs = 0;
    auto action = [&]() -> QCoro::Task<> {
        ++runs;
        co_return;
    };

    // No frame comes: 64 ms later.
    auto t1 = persistAfterFrame(action, &clock);
    // Unlike a deferred notification, a persist action asks for a frame itself. The timer covers
    // the case where none arrives.
    EXPECT_EQ(frames.frameRequests(), 1);
    clock.advanceMs(63);
    EXPECT_EQ(runs, 0);
    clock.advanceMs(1);
    EXPECT_EQ(runs, 1);
    // A frame that comes after the timer must not run the action a second time.
    frames.runFrame();
    EXPECT_EQ(runs, 1);
    test::runTask(std::move(t1));

    // The frame ends first; the timer then does nothing.
    auto t2 = persistAfterFrame(action, &clock);
    frames.runFrame();
    EXPECT_EQ(runs, 2);
    // 100 ms is past the 64 ms limit, so a timer still armed would have raised the count to 3.
    clock.advanceMs(100);
    EXPECT_EQ(runs, 2);
    test::runTask(std::move(t2));
}

TEST_F(FrameTest, PersistAfterFramePassesTheFailureOn) {
    ManualClock clock;
    auto t = persistAfterFrame([]() -> QCoro::Task<> {
        // The unreachable co_return makes this lambda a coroutine, so the exception is stored in
        // its task and not thrown at the call.
        throw std::runtime_error("disk full");
        co_return;
    }, &clock);
    // The action fails during this frame, but the error surfaces only when the returned task is
    // awaited below.
    frames.runFrame();
    EXPECT_THROW(test::runTask(std::move(t)), std::runtime_error);
}

TEST(TimerFrameScheduler, RequestedFrameRunsPostFrameCallbacks) {
    TimerFrameScheduler frames(5);
    bool ran = false;
    frames.addPostFrameCallback([&] { ran = true; });
    frames.scheduleFrame();
    // A frame that is requested but has not started still counts as idle.
    EXPECT_TRUE(frames.isIdle());
    EXPECT_TRUE(test::runUntil([&] { return ran; }));
    EXPECT_TRUE(frames.isIdle());
}
