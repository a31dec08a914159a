/*
 * Drives a SleepTimer with a manual clock, so minutes pass without waiting. Setting a time arms
 * it, a refresh callback runs during the countdown, and a fire callback runs once at the end. The
 * fired flag then stays until it is acknowledged or the timer is set again.
 */
#include "services/playback/sleep_timer.h"

#include <QObject>
#include <gtest/gtest.h>

using namespace kivo;
using namespace std::chrono;

namespace {

struct SleepFixture : ::testing::Test {
    ManualClock clock;
    QObject context;
    int fired = 0;
    int refreshed = 0;
    // Declared last so that the clock, the context and the counters exist before the timer and are
    // destroyed after it.
    SleepTimer timer{clock, &context, [this] { ++fired; }, [this] { ++refreshed; }};
};

} // namespace

TEST_F(SleepFixture, ArmsRefreshesAndFiresOnce) {
    timer.set(minutes(30));
    EXPECT_TRUE(timer.armed());
    EXPECT_EQ(timer.duration(), minutes(30));
    EXPECT_EQ(timer.remaining(), minutes(30));

    clock.advanceMs(milliseconds(minutes(10)).count());
    EXPECT_EQ(timer.remaining(), minutes(20));
    // Ten minutes are 600 s, and 600 / 15 = 40.
    EXPECT_EQ(refreshed, 40); // every 15 s
    EXPECT_EQ(fired, 0);

    clock.advanceMs(milliseconds(minutes(20)).count());
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(timer.fired());
    EXPECT_FALSE(timer.armed());
    EXPECT_EQ(timer.remaining(), std::nullopt);
    EXPECT_EQ(timer.duration(), std::nullopt);
    const int refreshesAtFire = refreshed;
    clock.advanceMs(60000);
    EXPECT_EQ(refreshed, refreshesAtFire);
    EXPECT_EQ(fired, 1);

    // The first acknowledgement takes the fired flag away, so a second one finds nothing.
    EXPECT_TRUE(timer.acknowledge());
    EXPECT_FALSE(timer.acknowledge());
}

TEST_F(SleepFixture, SettingAgainOrClearingCancels) {
    struct Case {
        const char *name;
        std::optional<milliseconds> second;
        bool armedAfter;
    };
    const Case cases[] = {{"cleared", std::nullopt, false},
                          {"zero", milliseconds(0), false},
                          {"negative", milliseconds(-5), false},
                          {"re-armed longer", minutes(5), true}};
    for (const Case &c : cases) {
        fired = 0;
        timer.set(minutes(1));
        timer.set(c.second);
        EXPECT_EQ(timer.armed(), c.armedAfter) << c.name;
        // 61 s runs past the first one-minute setting, so a countdown that survived the second set
        // would fire here. The five-minute one is still running.
        clock.advanceMs(61000);
        EXPECT_EQ(fired, 0) << c.name;
        EXPECT_FALSE(timer.fired()) << c.name;
        timer.clear();
    }
}

TEST_F(SleepFixture, RemainingNeverNegativeAndRearmClearsFired) {
    timer.set(milliseconds(1000));
    clock.setNowUs(clock.nowUs() + 5'000'000); // wall clock jumps ahead, timer not yet run
    // The deadline now lies 4 s in the past, and the result is held at zero instead of going
    // negative. The next advance runs the overdue timer.
    EXPECT_EQ(timer.remaining(), milliseconds(0));
    clock.advanceMs(1000);
    EXPECT_TRUE(timer.fired());
    timer.set(minutes(1));
    EXPECT_FALSE(timer.fired());
}

TEST_F(SleepFixture, NothingRunsAfterTheContextDied) {
    auto owner = std::make_unique<QObject>();
    int late = 0;
    SleepTimer t(
        clock, owner.get(), [&] { ++late; }, [&] { ++late; });
    t.set(seconds(20));
    owner.reset();
    // 30 s covers both a refresh at 15 s and the end at 20 s, so either callback would raise the
    // counter if it outlived the context.
    clock.advanceMs(30000);
    EXPECT_EQ(late, 0);
}
