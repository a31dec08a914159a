#include "compat/frame_scheduler.h"
#include "core/clock.h"
#include "screens/settings/optimistic_switch.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

using namespace kivo;

namespace {

// A switch row's state under a manual clock and manual frames; `changed`
// and `changedImmediate` are recorded in order.
class OptimisticSwitchTest : public ::testing::Test {
protected:
    void SetUp() override { make(); }

    void make() {
        row = std::make_unique<OptimisticSwitch>(OptimisticSwitch::Options{&clock, &frames});
        row->setReducedMotion(false);
        QObject::connect(row.get(), &OptimisticSwitch::changedImmediate, [this](bool v) { immediate.push_back(v); });
        QObject::connect(row.get(), &OptimisticSwitch::changed, [this](bool v) { delivered.push_back(v); });
    }
    // Events of ordinary priority and then the idle ones.
    static void idle() { QCoreApplication::sendPostedEvents(); }
    // The settle time, the frame, and the idle turn.
    void finish() {
        clock.advanceMs(OptimisticSwitch::kSettleMs);
        frames.runFrame();
        idle();
    }

    ManualClock clock;
    ManualFrameScheduler frames;
    std::unique_ptr<OptimisticSwitch> row;
    std::vector<bool> immediate;
    std::vector<bool> delivered;
};

TEST_F(OptimisticSwitchTest, TwoTogglesWithinTheSettleTimeDeliverTheLastValueOnce) {
    row->toggle();
    EXPECT_TRUE(row->effectiveValue());
    clock.advanceMs(60);
    row->toggle();
    EXPECT_FALSE(row->effectiveValue());
    EXPECT_EQ(immediate, (std::vector<bool>{true, false}));

    // Nothing before the settle time of the second toggle, the frame and idle.
    clock.advanceMs(119);
    frames.runFrame();
    idle();
    EXPECT_TRUE(delivered.empty());
    clock.advanceMs(1);
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(frames.frameRequests(), 1);
    frames.runFrame();
    EXPECT_TRUE(delivered.empty()) << "delivered before the idle turn";
    idle();
    // Off, although off is also the parent's value.
    EXPECT_EQ(delivered, (std::vector<bool>{false}));
    finish();
    EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(OptimisticSwitchTest, ParentConfirmingFirstStillGetsOneCall) {
    QObject::connect(row.get(), &OptimisticSwitch::changedImmediate, [this](bool v) { row->setValue(v); });
    row->toggle();
    EXPECT_TRUE(row->value());
    EXPECT_FALSE(row->pending());
    EXPECT_TRUE(row->effectiveValue());
    finish();
    EXPECT_EQ(delivered, (std::vector<bool>{true}));
}

TEST_F(OptimisticSwitchTest, ParentDifferingDropsThePendingChange) {
    row->setValue(true);
    row->toggle(); // off
    row->toggle(); // on again, pending
    EXPECT_TRUE(row->pending());
    row->setValue(false); // the parent changed meanwhile
    EXPECT_FALSE(row->pending());
    EXPECT_FALSE(row->effectiveValue());
    finish();
    EXPECT_TRUE(delivered.empty());

    // The row goes on from the parent's value.
    row->toggle();
    finish();
    EXPECT_EQ(delivered, (std::vector<bool>{true}));
}

TEST_F(OptimisticSwitchTest, ReducedMotionDeliversAfterTheNextPaintedFrameAtIdle) {
    row->setReducedMotion(true);
    row->toggle();
    EXPECT_EQ(clock.pendingTimers(), 0u);
    EXPECT_EQ(frames.frameRequests(), 1);
    idle();
    EXPECT_TRUE(delivered.empty()) << "delivered before the frame";
    frames.runFrame();
    EXPECT_TRUE(delivered.empty());
    idle();
    EXPECT_EQ(delivered, (std::vector<bool>{true}));
}

TEST_F(OptimisticSwitchTest, ARemovedRowDeliversNothing) {
    // Removed while settling, after the frame was asked for, and while the
    // idle task waits.
    for (int stage = 0; stage < 3; ++stage) {
        SCOPED_TRACE(stage);
        make();
        delivered.clear();
        row->toggle();
        if (stage >= 1)
            clock.advanceMs(OptimisticSwitch::kSettleMs);
        if (stage >= 2)
            frames.runFrame();
        row.reset();
        finish();
        EXPECT_TRUE(delivered.empty());
    }
    make();
    row->toggle();
    row->dispose();
    finish();
    EXPECT_TRUE(delivered.empty());
}

TEST_F(OptimisticSwitchTest, DisabledRowAndSameValueDoNothing) {
    row->setEnabled(false);
    row->toggle();
    EXPECT_FALSE(row->effectiveValue());
    row->setEnabled(true);
    row->toggleTo(false);
    finish();
    EXPECT_TRUE(immediate.empty());
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(frames.frameRequests(), 0);
}

} // namespace
