#include "compat/worker_exchange.h"

#include "compat/kivo_compute.h"

#include "support/run_task.h"

#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace kivo;

namespace {

using Exchange = WorkerExchange<int, int>;

// Sends back every input doubled, then fails when told to.
void doubler(Exchange::Worker &worker, int failAfter) {
    int seen = 0;
    while (std::optional<int> n = worker.receive()) {
        if (seen++ == failAfter)
            throw std::runtime_error("worker failed");
        worker.send(*n * 2);
    }
}

QCoro::Task<std::vector<int>> roundTrip(int count, int failAfter) {
    Exchange exchange([failAfter](Exchange::Worker &w) { doubler(w, failAfter); });
    std::vector<int> got;
    std::exception_ptr failure;
    try {
        for (int i = 0; i < count; ++i)
            exchange.send(i);
        exchange.endInput();
        while (std::optional<int> n = co_await exchange.receive())
            got.push_back(*n);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await exchange.finish();
    if (failure)
        std::rethrow_exception(failure);
    co_return got;
}

} // namespace

TEST(WorkerExchange, MessagesKeepTheirOrder) {
    EXPECT_EQ(test::runTask(roundTrip(5, -1)), (std::vector<int>{0, 2, 4, 6, 8}));
    EXPECT_TRUE(test::runTask(roundTrip(0, -1)).empty());
}

TEST(WorkerExchange, FailureIsRaisedEvenAfterMessagesArrived) {
    // Two results were sent before the failure; the caller sees the failure, not a partial list.
    EXPECT_THROW(test::runTask(roundTrip(5, 2)), std::runtime_error);
    EXPECT_THROW(test::runTask(roundTrip(5, 0)), std::runtime_error);
}

TEST(WorkerExchange, FinishStopsAWorkerThatStillWaitsForInput) {
    auto task = []() -> QCoro::Task<bool> {
        auto stopped = std::make_shared<std::atomic<bool>>(false);
        Exchange exchange([stopped](Exchange::Worker &w) {
            while (w.receive()) {
            }
            *stopped = true;
        });
        exchange.send(1);
        // The caller gives up without ending the input itself.
        co_await exchange.finish();
        co_return stopped->load();
    };
    EXPECT_TRUE(test::runTask(task()));
}

// More workers wait on their callers than the machine has cores (two sync
// jobs on a dual-core laptop), and a computation their callers need still runs.
TEST(WorkerExchange, WaitingWorkersLeaveTheComputationsTheirThreads) {
    auto task = []() -> QCoro::Task<int> {
        const int waiting = std::max(2, QThread::idealThreadCount()) + 1;
        std::vector<std::unique_ptr<Exchange>> exchanges;
        for (int i = 0; i < waiting; ++i)
            exchanges.push_back(std::make_unique<Exchange>([](Exchange::Worker &w) { doubler(w, -1); }));
        QCoro::Task<int> computing = kivoCompute([] { return 7; }, QStringLiteral("test"));
        const int computed = co_await computing;
        for (const auto &exchange : exchanges) {
            exchange->endInput();
            co_await exchange->finish();
        }
        co_return computed;
    };
    EXPECT_EQ(test::runTask(task(), std::chrono::seconds(60)), 7);
}
