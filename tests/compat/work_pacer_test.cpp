/*
 * Sends the same pacing calls through a headless pacer, a copy of it and a UI pacer, and counts
 * the frame requests that reach a manual scheduler.
 */
#include "compat/work_pacer.h"

#include "compat/frame_scheduler.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::runTask;

namespace {

TEST(WorkPacer, OnlyTheUiPacingAsksForFramesAndCopiesShareTheWaitedTime) {
    ManualFrameScheduler frames;
    // The scheduler that was in place is kept and put back at the end; otherwise the global
    // pointer would outlive the local object.
    FrameScheduler *previous = FrameScheduler::install(&frames);

    const WorkPacer headless = WorkPacer::headless();
    const WorkPacer copy = headless;
    Stopwatch stopwatch;
    runTask(headless.frame(QStringLiteral("epg-insert")));
    runTask(headless.pause());
    runTask(copy.slice(stopwatch, 63, QStringLiteral("epg-slice")));
    EXPECT_EQ(frames.frameRequests(), 0);
    EXPECT_EQ(copy.waitedUs(), headless.waitedUs());

    const WorkPacer ui;
    EXPECT_EQ(ui.mode(), WorkPacer::Mode::ui);
    runTask(ui.frame(QStringLiteral("epg-insert")));
    EXPECT_EQ(frames.frameRequests(), 1);
    // pumpUi waits 16 ms before it asks for the frame.
    EXPECT_GE(ui.waitedUs(), 16'000);
    EXPECT_EQ(headless.waitedUs(), copy.waitedUs());

    FrameScheduler::install(previous);
}

} // namespace
