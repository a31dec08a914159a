/*
 * Drives the scheduler with jobs that stop at a gate, so that a test decides when each job ends
 * and can look at depth, running key and started flags in between. Jobs and their callers append
 * to a shared list, whose final order shows how starts, ends and results interleave. A gate has to
 * be opened before the test waits for that job's result, or the wait could not end.
 */
#include "sync_worker/sync_scheduler.h"

#include "compat/signal_latch.h"
#include "log_capture.h"
#include "support/run_task.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

using namespace kivo;
using kivo::test::runTask;
using kivo::test::runUntil;

namespace {

// A job that records its start and ends when its gate opens (failing when asked).
struct GatedJob {
    std::shared_ptr<SignalLatch> gate = std::make_shared<SignalLatch>();
    bool started = false;
    bool fail = false;

    // The callable keeps this and order as plain pointers, so the GatedJob and the list have to
    // outlive the job. The captures live in the callable and not in the coroutine's frame, so the
    // callable too has to stay alive until the coroutine ends, as name and value are read after
    // the wait.
    std::function<QCoro::Task<int>()> action(QStringList *order, const QString &name, int value) {
        return [this, order, name, value]() -> QCoro::Task<int> {
            started = true;
            *order << name + QStringLiteral(" start");
            // The coroutine holds its own reference to the latch, which keeps it alive for the
            // whole wait.
            std::shared_ptr<SignalLatch> g = gate;
            co_await g->wait();
            *order << name + QStringLiteral(" end");
            // The throw comes after the end is recorded, so a failing job still shows "end" before
            // its caller's "failure".
            if (fail)
                throw std::runtime_error("job failed");
            co_return value;
        };
    }
};

// Awaits a result and records when the caller got it.
QCoro::Task<int> observe(QCoro::Task<int> task, QStringList *order, QString name) {
    try {
        const int value = co_await task;
        *order << name + QStringLiteral(" result");
        co_return value;
    } catch (...) {
        *order << name + QStringLiteral(" failure");
        // The exception is passed on after it is recorded, so the test can still expect it from
        // runTask().
        throw;
    }
}

} // namespace

TEST(SyncSchedulerTest, JobsRunOneAtATimeInOrderEvenAfterAFailure) {
    SyncScheduler scheduler;
    QStringList order;
    GatedJob first, second, third;
    first.fail = true;
    QCoro::Task<int> a = observe(
        scheduler.enqueue(first.action(&order, QStringLiteral("a"), 1), QStringLiteral("xtreamLive:s1")),
        &order, QStringLiteral("a"));
    QCoro::Task<int> b = observe(
        scheduler.enqueue(second.action(&order, QStringLiteral("b"), 2), QStringLiteral("xtreamLive:s1")),
        &order, QStringLiteral("b"));
    QCoro::Task<int> c = observe(scheduler.enqueue(third.action(&order, QStringLiteral("c"), 3),
                                                   QStringLiteral("xmltvEpg:xmltv-merged")),
                                 &order, QStringLiteral("c"));
    // The first job runs up to its gate inside enqueue(), before any event loop turn.
    EXPECT_TRUE(first.started);
    EXPECT_FALSE(second.started);
    // The depth counts the running job together with the two that wait, 1 + 2.
    EXPECT_EQ(scheduler.depth(), 3);
    EXPECT_EQ(scheduler.runningJobKey(), QStringLiteral("xtreamLive:s1"));

    first.gate->open();
    // The failure reaches the caller of the failed job; the jobs queued behind it still run and
    // return their own values.
    EXPECT_THROW(runTask(std::move(a)), std::runtime_error);
    // The next job does not have to start in the same step as the previous one ends, so the test
    // waits for its start.
    ASSERT_TRUE(runUntil([&] { return second.started; }));
    EXPECT_FALSE(third.started);
    second.gate->open();
    EXPECT_EQ(runTask(std::move(b)), 2);
    third.gate->open();
    EXPECT_EQ(runTask(std::move(c)), 3);

    // Each caller gets its result or failure before the next job starts: "a failure" stands before
    // "b start", and "b result" before "c start".
    EXPECT_EQ(order, QStringList({"a start", "a end", "a failure", "b start", "b end", "b result", "c start",
                                  "c end", "c result"}));
    EXPECT_EQ(scheduler.depth(), 0);
    EXPECT_FALSE(scheduler.runningJobKey());
}

TEST(SyncSchedulerTest, CatalogWriterBusyFollowsTheRunningKey) {
    SyncScheduler scheduler;
    QStringList order;
    GatedJob live, guide;
    QCoro::Task<int> a =
        scheduler.enqueue(live.action(&order, QStringLiteral("live"), 1), QStringLiteral("xtreamLive:s1"));
    QCoro::Task<int> b = scheduler.enqueue(guide.action(&order, QStringLiteral("guide"), 2),
                                           QStringLiteral("xmltvEpg:xmltv-merged"));
    // The answer comes from the running job's key: xtreamLive and xtreamVod keys count as writing
    // the catalogue, an xmltvEpg key does not.
    EXPECT_TRUE(scheduler.isCatalogWriterBusy());

    live.gate->open();
    EXPECT_EQ(runTask(std::move(a)), 1);
    // Between two jobs: queued, nothing running.
    EXPECT_FALSE(guide.started);
    EXPECT_EQ(scheduler.depth(), 1);
    EXPECT_FALSE(scheduler.runningJobKey());
    EXPECT_FALSE(scheduler.isCatalogWriterBusy());

    // The guide job is running now, yet the writer is still not busy, so the flag is more than a
    // test for any running job.
    ASSERT_TRUE(runUntil([&] { return guide.started; }));
    EXPECT_FALSE(scheduler.isCatalogWriterBusy());
    guide.gate->open();
    EXPECT_EQ(runTask(std::move(b)), 2);

    GatedJob vod;
    QCoro::Task<int> c =
        scheduler.enqueue(vod.action(&order, QStringLiteral("vod"), 3), QStringLiteral("xtreamVod:s2"));
    EXPECT_TRUE(vod.started) << "an idle scheduler starts at once";
    EXPECT_TRUE(scheduler.isCatalogWriterBusy());
    vod.gate->open();
    EXPECT_EQ(runTask(std::move(c)), 3);
    EXPECT_FALSE(scheduler.isCatalogWriterBusy());
}

TEST(SyncSchedulerTest, DepthCountsWaitingJobs) {
    // The capture is created before the first enqueue, so the log lines of all four jobs are in
    // it.
    kivo::test::LogCapture log;
    SyncScheduler scheduler;
    QStringList order;
    GatedJob jobs[4];
    std::vector<QCoro::Task<int>> tasks;
    for (int i = 0; i < 4; ++i)
        tasks.push_back(
            scheduler.enqueue(jobs[i].action(&order, QString::number(i), i), QStringLiteral("xtreamVod:s")));
    // The logged depth already includes the job being added, so the four lines end in 1, 2, 3 and
    // 4.
    const QStringList enqueued = log.matching(QStringLiteral("scheduler enqueue xtreamVod:s depth="));
    ASSERT_EQ(enqueued.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(enqueued[i].endsWith(QStringLiteral("depth=%1").arg(i + 1))) << enqueued[i].toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("I/sync: scheduler start xtreamVod:s")));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(runUntil([&] { return jobs[i].started; }));
        jobs[i].gate->open();
        // Job i returns i, which shows that each task gets the value of its own job although all
        // four share one key.
        EXPECT_EQ(runTask(std::move(tasks[size_t(i)])), i);
    }
    // The last line reads 0, so the finished job is taken off the count before its line is
    // written.
    EXPECT_TRUE(log.matching(QStringLiteral("scheduler done xtreamVod:s depth="))
                    .last()
                    .endsWith(QStringLiteral("depth=0")));
}

TEST(SyncSchedulerTest, VoidJobsAndMissingActions) {
    SyncScheduler scheduler;
    bool ran = false;
    // The result type is spelled out because it cannot be deduced from a lambda, nor from the
    // empty braces used further down.
    runTask(scheduler.enqueue<void>(
        [&ran]() -> QCoro::Task<> {
            ran = true;
            co_return;
        },
        QStringLiteral("xmltvEpg:x")));
    EXPECT_TRUE(ran);
    // An empty action ends in std::bad_function_call and must not leave its place in the queue
    // taken, which the depth of 0 checks.
    EXPECT_THROW(runTask(scheduler.enqueue<int>({}, QStringLiteral("xtreamVod:x"))), std::bad_function_call);
    EXPECT_EQ(scheduler.depth(), 0);
    EXPECT_EQ(&SyncScheduler::instance(), &SyncScheduler::instance());
}
