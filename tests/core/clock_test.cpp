/*
 * Checks clock timers and the FNV-1a hashes. Advancing the manual clock runs the callbacks that
 * fall due on the way, so the expected times are exact. The system clock needs a running event
 * loop, so its test waits for the callback.
 */
#include "core/clock.h"
#include "core/stable_hash.h"
#include "support/run_task.h"

#include <QObject>
#include <gtest/gtest.h>
#include <vector>

using namespace kivo;

TEST(ManualClock, FiresTimersInDueOrderAndMovesTime) {
    ManualClock clock(1'000'000);
    std::vector<int> fired;
    std::vector<std::int64_t> firedAt;
    clock.callAfter(500, nullptr, [&] { fired.push_back(2); firedAt.push_back(clock.monotonicMs()); });
    clock.callAfter(100, nullptr, [&] {
        fired.push_back(1);
        firedAt.push_back(clock.monotonicMs());
        // A timer set from inside a callback runs in the same advance when due.
        clock.callAfter(100, nullptr, [&] { fired.push_back(3); firedAt.push_back(clock.monotonicMs()); });
    });
    // Due before the others, so 99 would lead the list if the cancel had no effect.
    auto cancelled = clock.callAfter(50, nullptr, [&] { fired.push_back(99); });
    cancelled.cancel();
    EXPECT_FALSE(cancelled.active());

    // From 0 to 450: the timer at 100 runs and sets one for 100 + 100 = 200, still inside the
    // span. The one due at 500 waits for the next advance.
    clock.advanceMs(450);
    EXPECT_EQ(fired, (std::vector<int>{1, 3}));
    // Each callback sees the clock at its own due time, not at 450.
    EXPECT_EQ(firedAt, (std::vector<std::int64_t>{100, 200}));
    EXPECT_EQ(clock.monotonicMs(), 450);
    EXPECT_EQ(clock.nowUs(), 1'000'000 + 450'000);
    clock.advanceMs(50);
    EXPECT_EQ(fired, (std::vector<int>{1, 3, 2}));
}

TEST(ManualClock, TimerOfADeadContextDoesNotRun) {
    ManualClock clock;
    bool ran = false;
    auto *ctx = new QObject;
    auto t = clock.callAfter(10, ctx, [&] { ran = true; });
    delete ctx;
    clock.advanceMs(20);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(t.active());
}

TEST(SystemClock, CallAfterRunsOnTheEventLoop) {
    bool ran = false;
    Clock::system().callAfter(5, nullptr, [&] { ran = true; });
    EXPECT_TRUE(kivo::test::runUntil([&] { return ran; }));
}

TEST(StableHash, Fnv1aKnownValues) {
    // Reference values of FNV-1a.
    EXPECT_EQ(fnv1a64(QByteArray()), 14695981039346656037ull);
    EXPECT_EQ(fnv1a64(QByteArray("a")), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a64(QByteArray("foobar")), 0x85944171f73967e8ull);
    EXPECT_EQ(fnv1a32(QByteArray("foobar")), 0xbf9cf968u);
    EXPECT_EQ(fnv1a64Hex(0xabcull), QStringLiteral("0000000000000abc"));
}
