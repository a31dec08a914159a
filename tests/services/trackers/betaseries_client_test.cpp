#include "services/betaseries/betaseries_client.h"

#include "services/diagnostics/log_redactor.h"
#include "services/network/platform_http_client.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"
#include "tracker_client_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;
using namespace tracker_test;

namespace betaseries_test {

BetaseriesCredentials member(const char *token = "betaseries-token-1") {
    BetaseriesCredentials c;
    c.apiKey = QStringLiteral(" bs-key ");
    c.apiSecret = QStringLiteral(" bs-secret ");
    if (token)
        c.accessToken = QString::fromLatin1(token);
    return c;
}

BetaseriesDeviceSession deviceSession(std::int64_t interval, std::int64_t expiresIn = 1800) {
    BetaseriesDeviceSession s;
    s.deviceCode = QStringLiteral("dev-code");
    s.userCode = QStringLiteral("UC");
    s.interval = interval;
    s.expiresIn = expiresIn;
    return s;
}

FakeResponse errorAnswer(const char *code, int status = 400) {
    return FakeResponse::json(QByteArray::fromStdString(Json{{"errors", {{{"code", code}}}}}.dump()), status);
}

// A member page of `count` shows, the first `unusable` of them without id and title.
QByteArray showsPage(int count, int unusable = 0, int base = 1) {
    Json shows = Json::array();
    for (int i = 0; i < count; ++i)
        shows.push_back(i < unusable ? Json{{"images", Json::object()}}
                                     : Json{{"id", base + i}, {"title", "Show " + std::to_string(base + i)}});
    return QByteArray::fromStdString(Json{{"shows", shows}}.dump());
}

class BetaseriesClientTest : public ::testing::Test {
protected:
    BetaseriesClientTest() : client(createPlatformHttpClient(), clock, BetaseriesEndpoints{server.baseUrl()}) {}

    void scriptPolls(QList<FakeResponse> answers) {
        auto queue = std::make_shared<QList<FakeResponse>>(std::move(answers));
        server.route("POST", QStringLiteral("/oauth/access_token"), [queue](const RecordedRequest &) {
            return queue->size() > 1 ? queue->takeFirst() : queue->first();
        });
    }
    int polls() const { return server.requestCount(QStringLiteral("/oauth/access_token")); }
    // Checks that the next poll goes out exactly `ms` after the previous one.
    void expectNextPollAfter(std::int64_t ms) {
        const int before = polls();
        ASSERT_TRUE(runUntil([&] { return clock.pendingTimers() == 1; })) << ms;
        clock.advanceMs(ms - 1);
        spinFor(std::chrono::milliseconds(20));
        EXPECT_EQ(polls(), before) << ms;
        clock.advanceMs(1);
        ASSERT_TRUE(runUntil([&] { return polls() > before; })) << ms;
    }

    FakeHttpServer server;
    ManualClock clock;
    BetaseriesClient client;
};

} // namespace betaseries_test

using namespace betaseries_test;

TEST_F(BetaseriesClientTest, DeviceCodeRequest) {
    server.route("POST", QStringLiteral("/oauth/device"),
                 FakeResponse::json(R"({"device_code":"dc","user_code":"AB-12","verification_url":"https://www.betaseries.com/device"})"));
    const BetaseriesDeviceSession s = runTask(client.requestDeviceCode(member(nullptr)));
    EXPECT_EQ(s.userCode, QStringLiteral("AB-12"));
    EXPECT_EQ(s.expiresIn, 1800);
    const auto req = server.lastRequest();
    EXPECT_EQ(req->body, QByteArray("client_id=bs-key"));
    const QList<QPair<QByteArray, QByteArray>> expected{{"User-Agent", "kivo/0.1.0"},
                                                        {"Accept", "application/json"},
                                                        {"X-BetaSeries-Version", "3.0"},
                                                        {"X-BetaSeries-Key", "bs-key"},
                                                        {"Content-Type", "application/x-www-form-urlencoded"}};
    for (const auto &[name, value] : expected)
        EXPECT_EQ(req->header(name), value) << name.constData();
    EXPECT_FALSE(req->hasHeader("Authorization"));

    struct Case {
        FakeResponse answer;
        const char *message;
    };
    const Case cases[] = {
        {FakeResponse::withStatus(403), "BetaSeries device code failed (403)"},
        {FakeResponse::json(R"({"device_code":"dc"})"), "BetaSeries device code returned empty codes"},
        {FakeResponse::json("[]"), "BetaSeries device code returned unexpected body"},
        {FakeResponse::text("nothing here"), "BetaSeries device code returned unexpected body"},
    };
    for (const Case &c : cases) {
        server.route("POST", QStringLiteral("/oauth/device"), c.answer);
        EXPECT_EQ(failureOf(client.requestDeviceCode(member())), QString::fromLatin1(c.message));
    }
    EXPECT_EQ(failureOf(client.requestDeviceCode(BetaseriesCredentials{})),
              QStringLiteral("BetaSeries API key not configured"));
}

TEST_F(BetaseriesClientTest, TokenPollDoublesOnSlowDownAndTakesAFormEncodedToken) {
    // 3 s, slow_down: 6 s, slow_down: 12 s, then pending keeps 12 s.
    scriptPolls({errorAnswer("slow_down"), errorAnswer("slow_down"), FakeResponse::withStatus(400),
                 errorAnswer("authorization_pending", 401),
                 FakeResponse::text("access_token=betaseries-form-token&login=Jean+Dupont")});
    auto run = begin(client.waitForDeviceToken(member(nullptr), nullptr, deviceSession(1)));
    ASSERT_TRUE(runUntil([&] { return polls() == 1; })) << "the first poll goes out at once";
    for (const std::int64_t ms : {6000, 12000, 12000, 12000})
        expectNextPollAfter(ms);
    ASSERT_TRUE(runUntil([&] { return run->done; }));
    ASSERT_FALSE(run->error) << messageFrom(run->error).toStdString();
    EXPECT_EQ(run->value->accessToken, QStringLiteral("betaseries-form-token"));
    EXPECT_EQ(run->value->login, QStringLiteral("Jean Dupont"));
    EXPECT_EQ(server.lastRequest()->body, QByteArray("client_id=bs-key&client_secret=bs-secret&code=dev-code"));
    EXPECT_FALSE(LogRedactor::instance().redact(QStringLiteral("betaseries-form-token")).contains("form-token"));

    // From 20 s a slow-down gives 30 s; a JSON token answer signs in as well.
    server.clearRequests();
    scriptPolls({errorAnswer("slow_down"), FakeResponse::json(R"({"token":" t-json ","user":{"login":" me "}})")});
    auto second = begin(client.waitForDeviceToken(member(nullptr), nullptr, deviceSession(20)));
    ASSERT_TRUE(runUntil([&] { return polls() == 1; }));
    expectNextPollAfter(30000);
    ASSERT_TRUE(runUntil([&] { return second->done; }));
    EXPECT_EQ(second->value->accessToken, QStringLiteral("t-json"));
    EXPECT_EQ(second->value->login, QStringLiteral("me"));

    // An interval of 60 polls every 30 s.
    server.clearRequests();
    scriptPolls({errorAnswer("pending"), FakeResponse::json(R"({"access_token":"t"})")});
    auto third = begin(client.waitForDeviceToken(member(nullptr), nullptr, deviceSession(60)));
    ASSERT_TRUE(runUntil([&] { return polls() == 1; }));
    expectNextPollAfter(30000);
    ASSERT_TRUE(runUntil([&] { return third->done; }));
    EXPECT_FALSE(third->error);
}

TEST_F(BetaseriesClientTest, TokenPollEndings) {
    struct Case {
        FakeResponse answer;
        const char *message;
    };
    const Case cases[] = {
        {errorAnswer("expired_token"), "BetaSeries device code expired \u2014 request a new one"},
        {FakeResponse::json(R"({"error":" Expired "})", 401), "BetaSeries device code expired \u2014 request a new one"},
        {errorAnswer("access_denied"), "BetaSeries authorization denied"},
        {FakeResponse::json(R"({"errors":["denied"]})", 400), "BetaSeries authorization denied"},
        {FakeResponse::withStatus(429), "BetaSeries device token failed (429)"},
        {FakeResponse::withStatus(503), "BetaSeries device token failed (503)"},
        {FakeResponse::json(R"({"access_token":""})"), "BetaSeries token response missing access_token"},
        {FakeResponse::text("nothing"), "BetaSeries token response missing access_token"},
    };
    for (const Case &c : cases) {
        server.clearRequests();
        scriptPolls({c.answer});
        auto run = begin(client.waitForDeviceToken(member(nullptr), nullptr, deviceSession(5)));
        ASSERT_TRUE(runUntil([&] { return run->done; }));
        EXPECT_EQ(messageFrom(run->error), QString::fromUtf8(c.message));
        EXPECT_EQ(polls(), 1);
    }
    BetaseriesCredentials noSecret = member(nullptr);
    noSecret.apiSecret.clear();
    EXPECT_EQ(failureOf(client.waitForDeviceToken(noSecret, nullptr, deviceSession(5))),
              QStringLiteral("BetaSeries API secret required for device login \u2014 set it under Developer"));

    server.clearRequests();
    scriptPolls({errorAnswer("authorization_pending")});
    bool cancel = false;
    auto cancelled = begin(client.waitForDeviceToken(member(nullptr), [&] { return cancel; }, deviceSession(5)));
    ASSERT_TRUE(runUntil([&] { return polls() == 1 && clock.pendingTimers() == 1; }));
    cancel = true;
    clock.advanceMs(5000);
    ASSERT_TRUE(runUntil([&] { return cancelled->done; }));
    EXPECT_EQ(messageFrom(cancelled->error), QStringLiteral("BetaSeries device login cancelled"));

    server.clearRequests();
    auto late = begin(client.waitForDeviceToken(member(nullptr), nullptr, deviceSession(5, 4)));
    ASSERT_TRUE(runUntil([&] { return polls() == 1 && clock.pendingTimers() == 1; }));
    clock.advanceMs(5000);
    ASSERT_TRUE(runUntil([&] { return late->done; }));
    EXPECT_EQ(messageFrom(late->error), QStringLiteral("BetaSeries device code expired \u2014 request a new one"));
    EXPECT_EQ(polls(), 1);
}

TEST_F(BetaseriesClientTest, BodiesAndErrorCodes) {
    EXPECT_FALSE(BetaseriesClient::decodeBody(QStringLiteral("  ")));
    EXPECT_FALSE(BetaseriesClient::decodeBody(QStringLiteral("plain words")));
    // A number too large for JSON makes the text no JSON.
    EXPECT_FALSE(BetaseriesClient::decodeBody(QStringLiteral("[1e400]")));
    EXPECT_EQ(*BetaseriesClient::decodeBody(QStringLiteral("[1]")), Json::parse("[1]"));
    EXPECT_EQ(*BetaseriesClient::decodeBody(QStringLiteral("a=1%2B2&b=x+y&c")),
              Json({{"a", "1+2"}, {"b", "x y"}, {"c", ""}}));
    const struct {
        const char *body;
        const char *code;
    } cases[] = {
        {R"({"errors":[{"code":" Slow_Down "}]})", "slow_down"},
        {R"({"errors":[{"type":"Pending"}]})", "pending"},
        {R"({"errors":[{"text":"Waiting"}]})", "waiting"},
        {R"({"errors":[{}]})", ""},
        {R"({"errors":["DENIED"]})", "denied"},
        {R"({"errors":[],"error":"expired"})", "expired"},
        {R"([1])", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BetaseriesClient::firstErrorCode(BetaseriesClient::decodeBody(QString::fromLatin1(c.body))),
                  QString::fromLatin1(c.code))
            << c.body;
}

TEST_F(BetaseriesClientTest, MemberShowsPageByRawEntries) {
    // `sizes[n]` shows on page n, the first of each page unusable.
    const auto serve = [this](std::vector<int> sizes) {
        server.clearRequests();
        server.route("GET", QStringLiteral("/shows/member"), [sizes](const RecordedRequest &req) {
            const int page = req.queryValue(QStringLiteral("offset")).toInt() / 100;
            const int count = page < int(sizes.size()) ? sizes[std::size_t(page)] : 100;
            return FakeResponse::json(showsPage(count, 1, page * 100 + 1));
        });
    };
    serve({100, 99});
    auto hits = runTask(client.memberShows(member(), QStringLiteral("current")));
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(hits.size(), 99u + 98u);
    EXPECT_EQ(hits[0].status, TrackerStatusKind::watching);
    const auto first = server.requests().front();
    EXPECT_EQ(first.rawQuery,
              QStringLiteral("status=current&limit=100&offset=0&order=last_seen&summary=true&includes=user"));
    EXPECT_EQ(first.header("Authorization"), QByteArray("Bearer betaseries-token-1"));
    EXPECT_EQ(server.requests()[1].queryValue(QStringLiteral("offset")), QStringLiteral("100"));

    serve({}); // every page full: at most 8 pages
    hits = runTask(client.memberShows(member(), QStringLiteral("completed")));
    EXPECT_EQ(server.requestCount(), 8);
    EXPECT_EQ(hits.size(), 8u * 99u);

    serve({100, 0});
    runTask(client.memberShows(member(), QStringLiteral("stopped")));
    EXPECT_EQ(server.requestCount(), 2);

    // A later page failing fails the read; so does an answer of the wrong shape.
    server.route("GET", QStringLiteral("/shows/member"), [](const RecordedRequest &req) {
        if (req.queryValue(QStringLiteral("offset")) == QLatin1String("100"))
            return FakeResponse::withStatus(500);
        return FakeResponse::json(showsPage(100));
    });
    EXPECT_EQ(failureOf(client.getUserLists(member())), QStringLiteral("BetaSeries member shows (current) failed (500)"));
    server.route("GET", QStringLiteral("/shows/member"), FakeResponse::text("<html>oops</html>", 200, "text/html"));
    EXPECT_EQ(failureOf(client.memberShows(member(), QStringLiteral("current"))),
              QStringLiteral("BetaSeries member shows (current) returned unexpected body"));
}

TEST_F(BetaseriesClientTest, UserListsReadTheFourStates) {
    server.route("GET", QStringLiteral("/shows/member"), [](const RecordedRequest &req) {
        const QString status = req.queryValue(QStringLiteral("status"));
        const int base = status == QLatin1String("current") ? 1 : status == QLatin1String("not_started") ? 10 : 20;
        return FakeResponse::json(showsPage(status == QLatin1String("stopped") ? 0 : 2, 0, base));
    });
    const BetaseriesUserLists lists = runTask(client.getUserLists(member()));
    EXPECT_EQ(lists.watching.size(), 2u);
    ASSERT_EQ(lists.planToWatch.size(), 2u);
    EXPECT_EQ(lists.planToWatch[0].status, TrackerStatusKind::planToWatch);
    EXPECT_TRUE(lists.dropped.empty());
    ASSERT_EQ(lists.completed.size(), 2u);
    EXPECT_EQ(lists.completed[0].status, TrackerStatusKind::completed);
    QStringList statuses;
    for (const RecordedRequest &r : server.requests())
        statuses << r.queryValue(QStringLiteral("status"));
    EXPECT_EQ(statuses, (QStringList{"current", "not_started", "stopped", "completed"}));

    // A key without a token: four empty lists, nothing asked.
    server.clearRequests();
    const BetaseriesUserLists none = runTask(client.getUserLists(member(nullptr)));
    EXPECT_TRUE(none.watching.empty() && none.planToWatch.empty() && none.dropped.empty() && none.completed.empty());
    EXPECT_EQ(server.requestCount(), 0);
}
