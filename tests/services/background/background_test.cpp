/*
 * Drives the background action queue and the interactive work gate on a ManualClock, so that gaps
 * and limits are checked in exact milliseconds without real waiting. Tasks are started first, held
 * back by a pause or a Completion where a test needs them to wait, and moved on with pump(). What
 * ran, and when, is then read from a log or from the counters of the gate. After a clock step the
 * event loop has to be pumped before the effect can be seen.
 */
#include "services/background/background_action_queue.h"
#include "services/background/interactive_work_gate.h"

#include "support/run_task.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// One pass may resume a coroutine that queues more work for the next pass, so twenty passes let
// short chains settle. Clock time does not move here.
void pump() {
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

// An action that waits until released and records its name.
struct Blocker {
    // Shared because the action keeps its own copy: a coroutine still parked on the gate does not
    // depend on the Blocker being alive.
    std::shared_ptr<Completion> gate = std::make_shared<Completion>();
    // The name is logged before the wait, so a test can see that the action has started while it
    // still holds the queue. The log is captured by reference and must outlive the action.
    BackgroundActionQueue::Action action(QStringList &log, QString name) {
        auto g = gate;
        return [g, &log, name]() -> QCoro::Task<> {
            log << name;
            co_await g->wait();
        };
    }
};

// With a clock the entry also carries the time of the run, for example "low1@250", which the tests
// split at the '@' again.
BackgroundActionQueue::Action recorder(QStringList &log, QString name, ManualClock *clock = nullptr) {
    return [&log, name, clock]() -> QCoro::Task<> {
        log << (clock ? name + QLatin1Char('@') + QString::number(clock->monotonicMs()) : name);
        co_return;
    };
}

} // namespace

TEST(BackgroundActionQueue, RunsByPriorityAndReplacesWaitingNames) {
    ManualClock clock;
    BackgroundActionQueue queue(clock);
    QStringList log;
    Blocker blocker;
    // This action occupies the queue, so the ones added below have to wait and their order comes
    // from priority, not from being first in.
    auto running = queue.enqueue(blocker.action(log, "first"), "first", BackgroundPriority::normal);
    pump();
    EXPECT_EQ(log, QStringList{"first"});

    auto a = queue.enqueue(recorder(log, "A"), "A", BackgroundPriority::low);
    auto b = queue.enqueue(recorder(log, "B"), "B", BackgroundPriority::normal);
    auto c = queue.enqueue(recorder(log, "C"), "C", BackgroundPriority::high);
    // True with one action running and three waiting; it turns false again once the queue has
    // drained.
    EXPECT_TRUE(queue.shouldDeferIdleWork());
    auto d = queue.enqueue(recorder(log, "D"), "D", BackgroundPriority::normal);
    // Same name again: the waiting one is dropped, its completion finishes unrun.
    auto dropped = queue.enqueue(recorder(log, "old-B"), "B2", BackgroundPriority::normal);
    // The replacement brings its own priority: as a high action it overtakes B and D, though the
    // one it replaced was normal.
    auto replacing = queue.enqueue(recorder(log, "new-B2"), "B2", BackgroundPriority::high);
    runTask(std::move(dropped));
    // A, B, C, D and the new B2 make five. The running action is not counted.
    EXPECT_EQ(queue.pendingCount(), 5);

    blocker.gate->complete();
    // Waiting for A is enough, since the only low action comes last. Within one priority the order
    // of arrival holds: C before new-B2, B before D.
    runTask(std::move(a));
    EXPECT_EQ(log, (QStringList{"first", "C", "new-B2", "B", "D", "A"}));
    EXPECT_FALSE(queue.shouldDeferIdleWork());
}

TEST(BackgroundActionQueue, FailuresReachOnlyTheirCompletion) {
    ManualClock clock;
    BackgroundActionQueue queue(clock);
    QStringList log;
    // The co_return is never reached, but it makes the lambda a coroutine. Without it the
    // exception would leave the call itself instead of being stored in the task.
    auto failing = queue.enqueue([]() -> QCoro::Task<> { throw std::runtime_error("boom"); co_return; }, "bad",
                                 BackgroundPriority::normal);
    auto fine = queue.enqueue(recorder(log, "after"), "after", BackgroundPriority::normal);
    EXPECT_THROW(runTask(std::move(failing)), std::runtime_error);
    runTask(std::move(fine));
    EXPECT_EQ(log, QStringList{"after"});
}

TEST(BackgroundActionQueue, ResumeGraceAndLowGaps) {
    ManualClock clock;
    BackgroundActionQueue queue(clock);
    QStringList log;
    queue.setPaused(true);
    auto low1 = queue.enqueue(recorder(log, "low1", &clock), "low1", BackgroundPriority::low);
    auto low2 = queue.enqueue(recorder(log, "low2", &clock), "low2", BackgroundPriority::low);
    auto normal = queue.enqueue(recorder(log, "normal", &clock), "normal", BackgroundPriority::normal);
    pump();
    EXPECT_TRUE(log.isEmpty());
    const std::int64_t t0 = clock.monotonicMs();
    // Resuming releases the normal action at once, at t0, while low actions first sit out the
    // grace period and then keep a gap between each other.
    queue.setPaused(false);
    pump();
    EXPECT_EQ(log, QStringList{QStringLiteral("normal@%1").arg(t0)});
    // At most 400 steps of 50 ms, 20 s of clock time, so a queue that never runs the low actions
    // ends in the assertion below and not in an endless loop.
    for (int i = 0; i < 400 && log.size() < 3; ++i) {
        clock.advanceMs(50);
        pump();
    }
    ASSERT_EQ(log.size(), 3);
    auto at = [](const QString &entry) { return entry.section('@', 1).toLongLong(); };
    EXPECT_TRUE(log[1].startsWith("low1"));
    EXPECT_EQ(at(log[1]) - t0, BackgroundActionQueue::kResumeGraceMs);
    EXPECT_GE(at(log[2]) - at(log[1]), BackgroundActionQueue::kLowGapMs);
    // The slack of 100 ms is two clock steps of the loop above.
    EXPECT_LT(at(log[2]) - at(log[1]), BackgroundActionQueue::kLowGapMs + 100);
    runTask(std::move(low2));
}

TEST(BackgroundActionQueue, ColdStartSpacingAndTurningItOff) {
    ManualClock clock;
    BackgroundActionQueue queue(clock);
    queue.setColdStartMode(true);
    QStringList log;
    queue.setPaused(true);
    auto l1 = queue.enqueue(recorder(log, "l1", &clock), "l1", BackgroundPriority::low);
    auto l2 = queue.enqueue(recorder(log, "l2", &clock), "l2", BackgroundPriority::low);
    queue.setPaused(false);
    // The cap is again 20 s of clock time, here as 1000 steps of 20 ms.
    for (int i = 0; i < 1000 && log.size() < 2; ++i) {
        clock.advanceMs(20);
        pump();
    }
    ASSERT_EQ(log.size(), 2);
    auto at = [](const QString &entry) { return entry.section('@', 1).toLongLong(); };
    EXPECT_GE(at(log[1]) - at(log[0]), BackgroundActionQueue::kColdStartLowGapMs);

    // Off: the next low action waits the gap once, even with nothing before it.
    BackgroundActionQueue fresh(clock);
    fresh.setColdStartMode(true);
    fresh.setColdStartMode(false);
    QStringList log2;
    // The clock stands still from the switch-off to the enqueue, so the wait measured from t0 fits
    // either of them as its start.
    const std::int64_t t0 = clock.monotonicMs();
    auto low = fresh.enqueue(recorder(log2, "low", &clock), "low", BackgroundPriority::low);
    pump();
    EXPECT_TRUE(log2.isEmpty());
    clock.advanceMs(BackgroundActionQueue::kLowGapMs);
    pump();
    ASSERT_EQ(log2.size(), 1);
    EXPECT_EQ(at(log2[0]) - t0, BackgroundActionQueue::kLowGapMs);
}

TEST(BackgroundActionQueue, PauseLetsTheRunningActionFinishAndCancelDropsWaiting) {
    ManualClock clock;
    BackgroundActionQueue queue(clock);
    QStringList log;
    Blocker blocker;
    auto running = queue.enqueue(blocker.action(log, "running"), "running", BackgroundPriority::normal);
    auto next = queue.enqueue(recorder(log, "next"), "next", BackgroundPriority::normal);
    auto other = queue.enqueue(recorder(log, "other"), "other", BackgroundPriority::normal);
    pump();
    // The pause comes while the first action is parked. Releasing it lets that one finish, and the
    // pump() afterwards would show it if the next one started anyway.
    queue.setPaused(true);
    blocker.gate->complete();
    runTask(std::move(running));
    pump();
    EXPECT_EQ(log, QStringList{"running"});
    EXPECT_EQ(queue.cancelPending({"nothing"}), 0);
    // The result counts the waiting actions that were dropped; a name that matches nothing adds
    // nothing.
    EXPECT_EQ(queue.cancelPending({"other", "nothing"}), 1);
    // The task of a cancelled action still finishes, without running the action, so whoever awaits
    // it does not hang.
    runTask(std::move(other));
    queue.setPaused(false);
    // A normal action needs no clock step after the resume, unlike a low one.
    runTask(std::move(next));
    EXPECT_EQ(log, (QStringList{"running", "next"}));
}

TEST(InteractiveWorkGate, BackgroundSlotsWaitForReleaseAndForInteractiveWork) {
    ManualClock clock;
    InteractiveWorkGate gate(clock);
    runTask(gate.acquireBackgroundHttp());
    runTask(gate.acquireBackgroundHttp());
    bool third = false;
    // The lambda is kept in a variable because a coroutine reaches its captures through the
    // closure object, which must live until the coroutine has finished.
    auto waitingBody = [&]() -> QCoro::Task<> {
        co_await gate.acquireBackgroundHttp();
        third = true;
    };
    auto waiting = waitingBody();
    pump();
    EXPECT_FALSE(third);
    gate.releaseBackgroundHttp();
    pump();
    EXPECT_TRUE(third);
    // Two slots were taken, one was released and the waiting task took it, so the count goes 2, 1,
    // 2.
    EXPECT_EQ(gate.backgroundInFlight(), 2);
    gate.releaseBackgroundHttp();
    gate.releaseBackgroundHttp();
    gate.releaseBackgroundHttp(); // more releases than acquires stay at zero
    EXPECT_EQ(gate.backgroundInFlight(), 0);

    // While interactive work runs, nothing starts even with free slots.
    auto done = std::make_shared<Completion>();
    bool background = false;
    auto interactive = gate.run([&]() -> QCoro::Task<int> {
        co_await gate.run([&]() -> QCoro::Task<> { co_return; }); // nested
        co_await done->wait();
        co_return 7;
    });
    pump();
    // The nested run has ended by now, so the 1 is the outer run alone, still waiting for done.
    EXPECT_EQ(gate.depth(), 1);
    auto blockedBody = [&]() -> QCoro::Task<> {
        co_await gate.acquireBackgroundHttp();
        background = true;
    };
    auto blocked = blockedBody();
    pump();
    EXPECT_FALSE(background);
    done->complete();
    EXPECT_EQ(runTask(std::move(interactive)), 7);
    pump();
    EXPECT_TRUE(background);
    EXPECT_EQ(gate.depth(), 0);
}

TEST(InteractiveWorkGate, FailuresLeaveTheDepthAndYieldIsCapped) {
    ManualClock clock;
    InteractiveWorkGate gate(clock);
    // The exception passes through run() to the caller, and the depth must still drop back, or
    // background work would stay blocked.
    EXPECT_THROW(runTask(gate.run([]() -> QCoro::Task<> { throw std::runtime_error("user action failed"); co_return; })),
                 std::runtime_error);
    EXPECT_EQ(gate.depth(), 0);

    auto longWork = std::make_shared<Completion>();
    auto running = gate.run([longWork]() -> QCoro::Task<> { co_await longWork->wait(); });
    bool yielded = false;
    auto yieldingBody = [&]() -> QCoro::Task<> {
        co_await gate.yieldToInteractive();
        yielded = true;
    };
    auto yielding = yieldingBody();
    pump();
    // The wait ends at exactly 2000 ms: 1999 is too early, one more is enough. The interactive
    // work is still running then, as the depth of 1 shows.
    clock.advanceMs(1999);
    pump();
    EXPECT_FALSE(yielded);
    clock.advanceMs(1);
    pump();
    EXPECT_TRUE(yielded);
    EXPECT_EQ(gate.depth(), 1);
    longWork->complete();
    runTask(std::move(running));
    runTask(gate.waitUntilIdle());
}
