/*
 * Runs a prioritised client against a local fake server and watches the shared gate count its
 * background requests. A background request holds a slot from the moment it is sent until its body
 * is read, cancelled, dropped or fails, and a third one waits while two slots are taken.
 * Interactive requests pass both the slot limit and a gate closed by interactive work. The gate's
 * counter and the server's request counts together tell a request that was held back from one that
 * is merely slow.
 */
#include "services/network/platform_http_client.h"
#include "services/network/prioritized_http_client.h"

#include "support/fake_http_server.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

class PrioritizedTest : public ::testing::Test {
protected:
    // The slow body goes out as 40 pieces of 100 bytes with 10 ms between them, about 400 ms in
    // all, so it is still under way when a test looks at the slots. The cut body promises 4000
    // bytes but the connection closes after 1000.
    void SetUp() override {
        FakeResponse slow = FakeResponse::text(QByteArray(4000, 'b'));
        slow.pieceSize = 100;
        slow.bodyPieceDelayMs = 10;
        server.route("GET", "/slow", slow);
        server.route("GET", "/fast", FakeResponse::text("fast"));
        FakeResponse cut = FakeResponse::text(QByteArray(4000, 'c'));
        cut.pieceSize = 500;
        cut.closeAfterBodyBytes = 1000;
        server.route("GET", "/cut", cut);
        FakeResponse stall;
        stall.stall = true;
        server.route("GET", "/stall", stall);
    }

    HttpRequest request(const QString &path, WorkPriority priority = WorkPriority::background) {
        HttpRequest r = HttpRequest::get(QUrl(server.url(path)));
        r.options.priority = priority;
        return r;
    }

    FakeHttpServer server;
    std::shared_ptr<InteractiveWorkGate> gate = std::make_shared<InteractiveWorkGate>();
    // Members are initialised in the order they are declared, so the gate has to stand above the
    // client that receives it.
    PrioritizedHttpClient client{createPlatformHttpClient(), gate};
};

} // namespace

TEST_F(PrioritizedTest, AThirdBackgroundRequestWaitsForAFreeSlot) {
    HttpResponse first = runTask(client.send(request("/slow")));
    HttpResponse second = runTask(client.send(request("/slow")));
    EXPECT_EQ(gate->backgroundInFlight(), 2);

    bool thirdSent = false;
    // The lambda gets a name because its coroutine reaches the captures through the lambda object.
    // Calling a temporary would leave the suspended coroutine with dangling references.
    auto thirdBody = [&]() -> QCoro::Task<HttpResult> {
        auto r = co_await client.fetch(request("/fast"));
        thirdSent = true;
        co_return r;
    };
    auto third = thirdBody();
    spinFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(thirdSent);
    // A count of zero shows that the request was held before it reached the server, not just that
    // its answer is late.
    EXPECT_EQ(server.requestCount("/fast"), 0);

    // Interactive requests never wait.
    HttpResult interactive = runTask(client.fetch(request("/fast", WorkPriority::interactive)));
    EXPECT_EQ(interactive.body, "fast");
    EXPECT_EQ(gate->backgroundInFlight(), 2);

    // Reading the first body to its end gives back a slot, which lets the third request go. The
    // second response still holds its own until the cancel below.
    EXPECT_EQ(runTask(first.readAll()).size(), 4000);
    EXPECT_EQ(runTask(std::move(third)).body, "fast");
    EXPECT_TRUE(thirdSent);
    second.body->cancel();
    EXPECT_EQ(gate->backgroundInFlight(), 0);
}

TEST_F(PrioritizedTest, SlotsComeBackOnFailureCancelAndUnreadBodies) {
    {
        // The block ends the response's life without a read or a cancel, so its destruction alone
        // must return the slot.
        HttpResponse dropped = runTask(client.send(request("/slow")));
        EXPECT_EQ(gate->backgroundInFlight(), 1);
    }
    EXPECT_EQ(gate->backgroundInFlight(), 0);

    // The cut may already show when the head arrives, or only in the body.
    try {
        HttpResponse cut = runTask(client.send(request("/cut")));
        EXPECT_THROW(runTask(cut.readAll()), NetworkError);
        cut.body->cancel(); // after the error: released once only
    } catch (const NetworkError &) {
    }
    EXPECT_EQ(gate->backgroundInFlight(), 0);

    HttpRequest timed = request("/stall");
    timed.options.headersTimeout = std::chrono::milliseconds(100);
    EXPECT_THROW(runTask(client.send(timed)), NetworkError);
    EXPECT_EQ(gate->backgroundInFlight(), 0);

    // An aborted request frees its slot too.
    std::stop_source stop;
    HttpRequest aborted = request("/slow");
    aborted.options.cancel = stop.get_token();
    HttpResponse resp = runTask(client.send(aborted));
    stop.request_stop();
    EXPECT_THROW(runTask(resp.readAll()), NetworkError);
    EXPECT_EQ(gate->backgroundInFlight(), 0);
}

TEST_F(PrioritizedTest, BackgroundRequestsWaitWhileInteractiveWorkRuns) {
    // Keeps the interactive work unfinished after its own fetch is done, so the gate stays closed
    // although no interactive request is running.
    auto release = std::make_shared<Completion>();
    bool backgroundDone = false;
    auto interactive = gate->run([&]() -> QCoro::Task<QByteArray> {
        // The work marks its own requests; they pass while the gate is closed.
        auto r = co_await client.fetch(request("/fast", WorkPriority::interactive));
        co_await release->wait();
        co_return r.body;
    });
    auto backgroundBody = [&]() -> QCoro::Task<> {
        co_await client.fetch(request("/fast"));
        backgroundDone = true;
    };
    auto background = backgroundBody();
    spinFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(backgroundDone);
    // The one request counted is the interactive one; the background request has not left the
    // client.
    EXPECT_EQ(server.requestCount("/fast"), 1);
    release->complete();
    EXPECT_EQ(runTask(std::move(interactive)), "fast");
    EXPECT_TRUE(runUntil([&] { return backgroundDone; }));
    EXPECT_EQ(gate->backgroundInFlight(), 0);
}
