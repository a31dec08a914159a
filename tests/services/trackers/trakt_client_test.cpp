/*
 * Runs a TraktClient over real HTTP requests against a scripted local server, with a clock that
 * the tests move by hand. A test sets the routes, starts a client task, then checks both the
 * result and what the server recorded: paths, queries, headers, bodies and request counts. Plain
 * reads run to their end in one call, while the device-login polls are started in the background
 * and stepped forward by advancing the clock between answers. Routes stay in place until they are
 * set again, so a test that counts requests clears the server's log between its scenarios.
 */
#include "services/trakt/trakt_client.h"

#include "core/errors.h"
#include "services/diagnostics/log_redactor.h"
#include "services/network/network_error.h"
#include "services/network/platform_http_client.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"
#include "tracker_client_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;
using namespace tracker_test;

namespace trakt_test {

// The client id has spaces around it on purpose: the tests expect "trakt-id" in headers, bodies
// and stored credentials, so they fail if the trimming is lost. No expiry is set, and reads with
// these credentials go out without a token refresh first. Pass another token where a test has to
// tell sign-ins apart.
TraktCredentials signedIn(const char *token = "trakt-token-1") {
    TraktCredentials c;
    c.clientId = QStringLiteral(" trakt-id ");
    c.clientSecret = QStringLiteral("trakt-secret");
    c.accessToken = QString::fromLatin1(token);
    c.refreshToken = QStringLiteral("refresh-1");
    return c;
}

// Has a client id but neither access nor refresh token: enough for public lookups and for asking a
// device code, not for account reads.
TraktCredentials clientOnly() {
    TraktCredentials c;
    c.clientId = QStringLiteral("trakt-id");
    return c;
}

QByteArray dump(const Json &json) {
    return QByteArray::fromStdString(json.dump());
}

// The second id is the first plus 1000, so a test can tell which of the two was read: 7 gives
// 1007.
Json movie(const char *title, std::int64_t trakt) {
    return Json{{"listed_at", "2024-01-02T03:04:05.000Z"},
                {"movie", {{"title", title}, {"year", 1995}, {"ids", {{"trakt", trakt}, {"tmdb", trakt + 1000}}}}}};
}

// Carries no "listed_at" and no year, so a caller that needs a date adds it to the entry itself.
Json show(const char *title, std::int64_t trakt) {
    return Json{{"show", {{"title", title}, {"ids", {{"trakt", trakt}}}}}};
}

class TraktClientTest : public ::testing::Test {
protected:
    // The client gets the server's base address in place of the real endpoints, and the manual
    // clock, so its waits and expiry sums follow the test's time.
    TraktClientTest() : client(createPlatformHttpClient(), clock, TraktEndpoints{server.baseUrl()}) {}

    // Scripted device-token answers, one per poll; the last repeats.
    void scriptPolls(QList<FakeResponse> answers) {
        // The handler is a lambda that cannot change its own captures, so the queue sits behind a
        // shared pointer. Copies of the handler then also draw from one queue.
        auto queue = std::make_shared<QList<FakeResponse>>(std::move(answers));
        server.route("POST", QStringLiteral("/oauth/device/token"), [queue](const RecordedRequest &) {
            // The last answer is read but not removed, which keeps the queue from running dry
            // however often the client polls. The list passed in must hold at least one answer.
            return queue->size() > 1 ? queue->takeFirst() : queue->first();
        });
    }
    int polls() const { return server.requestCount(QStringLiteral("/oauth/device/token")); }
    // Succeeds on n or more polls, so it does not notice one too many. Tests that care compare
    // polls() with the exact number afterwards.
    bool sawPolls(int n) {
        return runUntil([&] { return polls() >= n; });
    }
    // True once the client has registered its wait on the clock. Call it before advancing the
    // time: a wait that starts after the advance would count from the later time and the expected
    // poll would not come.
    bool waiting() {
        return runUntil([&] { return clock.pendingTimers() == 1; });
    }

    // The order matters: members are built from top to bottom, and the client's constructor uses
    // both the server's address and the clock. They are destroyed in reverse, so the client goes
    // first.
    FakeHttpServer server;
    ManualClock clock;
    TraktClient client;
};

// Status 400 is the one whose body the poll reads for an error code; the same code under 429 ends
// the login, as TokenPollEndings checks.
FakeResponse pollError(const char *code) {
    return FakeResponse::json(dump(Json{{"error", code}}), 400);
}

} // namespace trakt_test

using namespace trakt_test;

TEST_F(TraktClientTest, RequestsCarryTheFrameAndListQueries) {
    server.route("GET", QStringLiteral("/recommendations/shows"), FakeResponse::json(dump(Json::array({show("Dark", 1)}))));
    server.route("GET", QStringLiteral("/sync/watchlist/movies"), FakeResponse::json("[]"));
    const auto recs = runTask(client.getShowRecommendations(signedIn()));
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_TRUE(recs[0].isShow);
    const auto req = server.lastRequest(QStringLiteral("/recommendations/shows"));
    ASSERT_TRUE(req);
    // Compared as one raw string, so the order of the parameters is part of the expectation too.
    EXPECT_EQ(req->rawQuery, QStringLiteral("ignore_collected=true&ignore_watchlisted=true&limit=20"));
    const QList<QPair<QByteArray, QByteArray>> expected{{"User-Agent", "kivo/0.1.0"},
                                                        {"trakt-api-version", "2"},
                                                        {"trakt-api-key", "trakt-id"},
                                                        {"Content-Type", "application/json"},
                                                        {"Authorization", "Bearer trakt-token-1"}};
    // The key is expected as "trakt-id" although signedIn() holds it with spaces. The header name
    // is streamed out so that a failure tells which one was wrong.
    for (const auto &[name, value] : expected)
        EXPECT_EQ(req->header(name), value) << name.constData();

    // No limit and no query: no "?" at all.
    EXPECT_TRUE(runTask(client.getWatchlistMovies(signedIn())).empty());
    EXPECT_EQ(server.lastRequest(QStringLiteral("/sync/watchlist/movies"))->target,
              QByteArray("/sync/watchlist/movies"));
    EXPECT_EQ(client.uri(QStringLiteral("/x")).toString(), server.baseUrl() + QStringLiteral("/x"));

    // The token is kept out of the journal.
    EXPECT_FALSE(LogRedactor::instance().redact(QStringLiteral("t=trakt-token-1")).contains("trakt-token-1"));
    // Without an access token the header is left out altogether instead of being sent with an
    // empty bearer value.
    EXPECT_FALSE(TraktClient::frameHeaders(clientOnly()).contains("Authorization"));
}

TEST_F(TraktClientTest, WithoutASignInNothingIsAsked) {
    // There is a client id here but no access token, so these account reads must give their empty
    // answer before any request is made.
    const TraktCredentials none = clientOnly();
    EXPECT_TRUE(runTask(client.getWatchlist(none)).empty());
    EXPECT_TRUE(runTask(client.getPlaybacks(none)).empty());
    EXPECT_TRUE(runTask(client.getDroppedShows(none)).empty());
    EXPECT_FALSE(runTask(client.getLastActivities(none)));
    EXPECT_TRUE(runTask(client.getMovieRecommendations(none)).empty());
    // Lookups need the client id only, and without it nothing goes out either.
    const TraktCredentials blank;
    EXPECT_TRUE(runTask(client.search(blank, QStringLiteral("heat"), QStringLiteral("movie"))).empty());
    EXPECT_TRUE(runTask(client.searchById(blank, QStringLiteral("1"), QStringLiteral("tmdb"))).empty());
    EXPECT_FALSE(runTask(client.fetchMovie(blank, QStringLiteral("heat"))));
    EXPECT_FALSE(runTask(client.fetchPeople(blank, QStringLiteral("heat"), true)));
    EXPECT_TRUE(runTask(client.fetchSeasonEpisodes(blank, QStringLiteral("1"), 1)).empty());
    EXPECT_TRUE(runTask(client.publicList(blank, TraktClient::relatedPath(true, 1), QStringLiteral("show"))).empty());
    // Counts requests on every path, so one check at the end covers all the calls above.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(TraktClientTest, WatchlistPlaybacksAndActivitiesRead) {
    // Of the three entries one is usable: the bare number is not an object and the last film has
    // no title. Both are skipped without failing the read, so the film and the show make two.
    server.route("GET", QStringLiteral("/sync/watchlist/movies"),
                 FakeResponse::json(dump(Json::array({movie("Heat", 7), Json(3), Json{{"movie", {{"year", 1}}}}}))));
    server.route("GET", QStringLiteral("/sync/watchlist/shows"), FakeResponse::json(dump(Json::array({show("Dark", 8)}))));
    const auto watchlist = runTask(client.getWatchlist(signedIn()));
    ASSERT_EQ(watchlist.size(), 2u);
    // Films come before shows in the joined list, which is why the indexes below are fixed.
    EXPECT_EQ(watchlist[0].title, QStringLiteral("Heat"));
    EXPECT_FALSE(watchlist[0].isShow);
    EXPECT_EQ(watchlist[0].tmdbId, 1007);
    ASSERT_TRUE(watchlist[0].listedAt);
    EXPECT_EQ(watchlist[1].title, QStringLiteral("Dark"));
    EXPECT_TRUE(watchlist[1].isShow);

    server.route("GET", QStringLiteral("/sync/playback"),
                 FakeResponse::json(dump(Json::array(
                     {Json{{"progress", 42.5}, {"type", "movie"}, {"movie", {{"title", "Heat"}}}}, Json("x")}))));
    const auto playbacks = runTask(client.getPlaybacks(signedIn()));
    ASSERT_EQ(playbacks.size(), 1u);
    // The service reports percent and the client keeps a fraction: 42.5 becomes 0.425. The bare
    // string beside the entry is dropped.
    EXPECT_DOUBLE_EQ(playbacks[0].progress, 0.425);

    server.route("GET", QStringLiteral("/sync/last_activities"),
                 FakeResponse::json(dump(Json{{"movies", {{"watchlisted_at", "2024-05-01T00:00:00.000Z"}}}})));
    const auto activities = runTask(client.getLastActivities(signedIn()));
    ASSERT_TRUE(activities);
    // The time is kept as the text that was received, not parsed into a date.
    EXPECT_EQ(activities->moviesWatchlistedAt, QStringLiteral("2024-05-01T00:00:00.000Z"));
}

// A failed read never passes for an empty or shorter list.
TEST_F(TraktClientTest, FailedAccountReadsFail) {
    struct Case {
        FakeResponse answer;
        const char *message;
    };
    // The messages separate three kinds of failure: an error status, text that does not parse, and
    // valid JSON of the wrong shape. The number 1e400 is beyond the range of a double, so the JSON
    // library refuses it while parsing and the case counts as invalid JSON. The object in the last
    // case parses, but a list is expected.
    const Case cases[] = {
        {FakeResponse::withStatus(403), "Trakt watchlist (movies) failed (403)"},
        {FakeResponse::withStatus(503), "Trakt watchlist (movies) failed (503)"},
        {FakeResponse::withStatus(429), "Trakt watchlist (movies) failed (429)"},
        {FakeResponse::json("{not json"), "Trakt watchlist (movies) returned invalid JSON"},
        {FakeResponse::json(R"([{"movie":{"year":1e400}}])"),
         "Trakt watchlist (movies) returned invalid JSON"},
        {FakeResponse::json(R"({"error":"x"})"), "Trakt watchlist (movies) returned unexpected body"},
    };
    // The shows answer properly throughout the loop, so a failure can come from the films alone.
    server.route("GET", QStringLiteral("/sync/watchlist/shows"), FakeResponse::json(dump(Json::array({show("Dark", 8)}))));
    for (const Case &c : cases) {
        server.route("GET", QStringLiteral("/sync/watchlist/movies"), c.answer);
        // The films failing fails the whole watchlist, not just its first half.
        EXPECT_EQ(failureOf(client.getWatchlist(signedIn())), QString::fromLatin1(c.message));
    }
    server.route("GET", QStringLiteral("/sync/playback"), FakeResponse::withStatus(500));
    EXPECT_EQ(failureOf(client.getPlaybacks(signedIn())), QStringLiteral("Trakt playback failed (500)"));
    // Here an object is expected, so even an empty array is an unexpected body and not a record
    // without activities.
    server.route("GET", QStringLiteral("/sync/last_activities"), FakeResponse::json("[]"));
    EXPECT_EQ(failureOf(client.getLastActivities(signedIn())),
              QStringLiteral("Trakt last activities returned unexpected body"));

    // A transport failure reaches the caller as it is.
    server.route("GET", QStringLiteral("/sync/playback"), [](const RecordedRequest &) {
        FakeResponse r = FakeResponse::json("[1,2,3]");
        // The body is seven bytes long and the connection closes after two. The caller must see
        // the NetworkError itself, not a message about invalid JSON.
        r.closeAfterBodyBytes = 2;
        return r;
    });
    EXPECT_THROW(runTask(client.getPlaybacks(signedIn())), NetworkError);
}

TEST_F(TraktClientTest, DroppedShowsPageByRawEntries) {
    // Page n holds `sizes[n-1]` entries; the first of each page has only "hidden_at".
    const auto pages = [this](std::vector<int> sizes) {
        server.clearRequests();
        server.route("GET", QStringLiteral("/users/hidden/dropped"), [sizes](const RecordedRequest &req) {
            const int page = req.queryValue(QStringLiteral("page")).toInt();
            Json body = Json::array();
            const int count = page <= int(sizes.size()) ? sizes[std::size_t(page - 1)] : 100;
            for (int i = 0; i < count; ++i) {
                // Page 2, entry 5 gets id 2005, so no id occurs twice across pages and nothing
                // could be merged as a duplicate.
                Json e = show("S", page * 1000 + i);
                if (i == 0)
                    e["hidden_at"] = "2023-03-03T00:00:00.000Z";
                else if (i == 1)
                    e = Json{{"show", {{"year", 1}}}}; // unusable, still counts
                body.push_back(e);
            }
            return FakeResponse::json(QByteArray::fromStdString(body.dump()));
        });
    };
    // The second page is one short of the limit of 100, which tells the client that it is the
    // last.
    pages({100, 99});
    auto hits = runTask(client.getDroppedShows(signedIn()));
    EXPECT_EQ(server.requestCount(), 2);
    // One entry in each page has no title and is left out: 100 gives 99 and 99 gives 98. The first
    // page has just 99 usable entries, yet the second is still asked for, because paging goes by
    // the raw count.
    EXPECT_EQ(hits.size(), 99u + 98u);
    ASSERT_TRUE(hits[0].listedAt);
    EXPECT_EQ(hits[0].listedAt->toIso(), QStringLiteral("2023-03-03T00:00:00.000Z"));
    const auto first = server.requests().front();
    EXPECT_EQ(first.rawQuery, QStringLiteral("page=1&limit=100"));

    // A full page does not show whether more follow, so two full pages lead to a third request,
    // which finds nothing and ends the paging.
    pages({100, 100, 0});
    runTask(client.getDroppedShows(signedIn()));
    EXPECT_EQ(server.requestCount(), 3);

    pages({}); // every page full: stops after page 20
    hits = runTask(client.getDroppedShows(signedIn()));
    EXPECT_EQ(server.requestCount(), 20);
    EXPECT_EQ(server.lastRequest()->queryValue(QStringLiteral("page")), QStringLiteral("20"));
    // Twenty pages with 99 usable entries each make 1980. Reaching the limit of pages is not a
    // failure: what was read so far is returned.
    EXPECT_EQ(hits.size(), 20u * 99u);

    // A later page failing fails the read.
    server.route("GET", QStringLiteral("/users/hidden/dropped"), [](const RecordedRequest &req) {
        if (req.queryValue(QStringLiteral("page")) == QLatin1String("2"))
            return FakeResponse::withStatus(502);
        Json body = Json::array();
        for (int i = 0; i < 100; ++i)
            body.push_back(show("S", i + 1));
        return FakeResponse::json(QByteArray::fromStdString(body.dump()));
    });
    EXPECT_EQ(failureOf(client.getDroppedShows(signedIn())), QStringLiteral("Trakt dropped shows failed (502)"));
}

TEST_F(TraktClientTest, DeviceCodeRequest) {
    // The answer leaves out both the interval and the address to visit, so the checks below see
    // the defaults: 5 seconds and the activation page.
    server.route("POST", QStringLiteral("/oauth/device/code"),
                 FakeResponse::json(R"({"device_code":"dev","user_code":"AB12","expires_in":300})"));
    const TraktDeviceSession session = runTask(client.requestDeviceCode(clientOnly()));
    EXPECT_EQ(session.deviceCode, QStringLiteral("dev"));
    EXPECT_EQ(session.interval, 5);
    EXPECT_EQ(session.verificationUri.toString(), QStringLiteral("https://trakt.tv/activate"));
    // The secret is not part of this request; it is first needed when polling for the token.
    EXPECT_EQ(Json::parse(server.lastRequest()->body.toStdString()), Json({{"client_id", "trakt-id"}}));

    struct Case {
        FakeResponse answer;
        const char *message;
    };
    // An empty user code is refused even though the device code is there, since the user would
    // have nothing to enter. Unlike in the watchlist reads, text that does not parse gets the same
    // message as JSON of the wrong shape.
    const Case cases[] = {
        {FakeResponse::withStatus(401), "Trakt device code failed (401)"},
        {FakeResponse::json(R"({"device_code":"dev","user_code":""})"), "Trakt device code returned empty codes"},
        {FakeResponse::json("[1]"), "Trakt device code returned unexpected body"},
        {FakeResponse::text("<html>"), "Trakt device code returned unexpected body"},
    };
    for (const Case &c : cases) {
        server.route("POST", QStringLiteral("/oauth/device/code"), c.answer);
        EXPECT_EQ(failureOf(client.requestDeviceCode(clientOnly())), QString::fromLatin1(c.message));
    }
    EXPECT_EQ(failureOf(client.requestDeviceCode(TraktCredentials{})), QStringLiteral("Trakt client id not configured"));
}

TEST_F(TraktClientTest, TokenPollWaitsPendingDoublesOnSlowDownAndSignsIn) {
    // Four answers make four polls: three that lead to another wait, then the token. The third has
    // status 400 with a body that is not JSON, and must not end the login.
    scriptPolls({pollError("authorization_pending"), pollError("slow_down"), FakeResponse::text("oops", 400),
                 FakeResponse::json(R"({"access_token":" access-9-abcdef ","refresh_token":"refresh-9-abcdef","expires_in":86400.7})")});
    TraktDeviceSession session;
    session.deviceCode = QStringLiteral("dev");
    // Well above the 20 seconds that the three waits add up to, so the deadline plays no part
    // here.
    session.expiresIn = 600;
    session.interval = 5;
    // Starts the task without waiting for its end, so the test can move the clock while the client
    // sleeps between polls.
    auto run = begin(client.waitForDeviceToken(signedIn(), nullptr, session));
    // Waits after each answer: pending 5 s, slow_down 10 s, unreadable 400 like pending 5 s.
    int seen = 1;
    // The doubling after slow_down holds for one wait: 5 s, then 10 s, then 5 s again. The first
    // poll needs no wait, hence the count starts at 1.
    for (const std::int64_t waitMs : {5000, 10000, 5000}) {
        ASSERT_TRUE(sawPolls(seen));
        ASSERT_TRUE(waiting());
        // Stops one millisecond short of the wait. The last millisecond below must be what sets
        // off the next poll.
        clock.advanceMs(waitMs - 1);
        // Real time, not clock time: it gives a poll that comes too early the chance to reach the
        // server and be counted.
        spinFor(std::chrono::milliseconds(20));
        EXPECT_EQ(polls(), seen) << waitMs;
        clock.advanceMs(1);
        ++seen;
    }
    ASSERT_TRUE(runUntil([&] { return run->done; }));
    ASSERT_FALSE(run->error) << messageFrom(run->error).toStdString();
    // The token arrives with spaces around it and is trimmed before use.
    EXPECT_EQ(run->value->accessToken, QStringLiteral("access-9-abcdef"));
    EXPECT_EQ(run->value->refreshToken, QStringLiteral("refresh-9-abcdef"));
    // The fraction is cut off: 86400.7 gives 86400, where rounding would give 86401.
    EXPECT_EQ(run->value->expiresIn, 86400);
    EXPECT_EQ(Json::parse(server.lastRequest()->body.toStdString()),
              Json({{"code", "dev"}, {"client_id", "trakt-id"}, {"client_secret", "trakt-secret"}}));
    // Receiving the tokens must be enough to have them masked in logs, although no request has
    // used them yet.
    EXPECT_FALSE(LogRedactor::instance().redact(QStringLiteral("access-9-abcdef refresh-9-abcdef")).contains("9-abcdef"));

    // The stored form carries the expiry from now and the entered ids.
    const TraktCredentials stored = client.credentialsFromToken(signedIn(), *run->value);
    EXPECT_EQ(stored.clientId, QStringLiteral("trakt-id"));
    ASSERT_TRUE(stored.expiresAt);
    // The lifetime is in seconds and the clock in microseconds, so 86400 becomes 86,400,000,000 on
    // top of the present time. The clock has not moved since the token came.
    EXPECT_EQ(stored.expiresAt->usSinceEpoch(), clock.nowUs() + 86400LL * 1'000'000);
}

TEST_F(TraktClientTest, TokenPollClampsItsInterval) {
    // An interval of 1 s is raised to 3 s and one of 60 s is lowered to 30 s. The doubling comes
    // after that and is not limited again, so slow_down waits 6 s and 60 s.
    for (const auto &[interval, expectedMs] : {std::pair{1, 3000}, std::pair{60, 30000}}) {
        server.clearRequests();
        // The final answer holds just an access token; a missing refresh token or lifetime does
        // not fail the login.
        scriptPolls({pollError("authorization_pending"), pollError("slow_down"),
                     FakeResponse::json(R"({"access_token":"tok"})")});
        TraktDeviceSession session;
        // Must exceed the longest run, 30 s plus 60 s, or the device code would expire before the
        // last poll.
        session.expiresIn = 600;
        session.interval = interval;
        auto run = begin(client.waitForDeviceToken(signedIn(), nullptr, session));
        ASSERT_TRUE(sawPolls(1));
        ASSERT_TRUE(waiting());
        clock.advanceMs(expectedMs - 1);
        spinFor(std::chrono::milliseconds(20));
        EXPECT_EQ(polls(), 1) << interval;
        clock.advanceMs(1);
        ASSERT_TRUE(sawPolls(2));
        ASSERT_TRUE(waiting());
        // slow_down waits twice the clamped interval.
        clock.advanceMs(2 * expectedMs - 1);
        spinFor(std::chrono::milliseconds(20));
        EXPECT_EQ(polls(), 2) << interval;
        clock.advanceMs(1);
        ASSERT_TRUE(runUntil([&] { return run->done; }));
        EXPECT_FALSE(run->error) << messageFrom(run->error).toStdString();
    }
}

TEST_F(TraktClientTest, TokenPollEndings) {
    struct Case {
        FakeResponse answer;
        const char *message;
    };
    const Case cases[] = {
        {pollError("expired_token"), "Trakt device code expired \u2014 request a new one"},
        {pollError("access_denied"), "Trakt authorization denied"},
        // Only 400 is read for its code: these fail at once.
        {FakeResponse::json(R"({"error":"authorization_pending"})", 429), "Trakt device token failed (429)"},
        {FakeResponse::withStatus(410), "Trakt device token failed (410)"},
        {FakeResponse::withStatus(500), "Trakt device token failed (500)"},
        {FakeResponse::json(R"({"access_token":""})"), "Trakt token response missing access_token"},
        {FakeResponse::json("[]"), "Trakt token returned unexpected body"},
    };
    // The device code stays empty in this test, as the server's scripted answers do not depend on
    // it.
    TraktDeviceSession session;
    session.expiresIn = 600;
    for (const Case &c : cases) {
        server.clearRequests();
        scriptPolls({c.answer});
        auto run = begin(client.waitForDeviceToken(signedIn(), nullptr, session));
        ASSERT_TRUE(runUntil([&] { return run->done; }));
        // Read as UTF-8 because the expired message holds a dash outside Latin-1.
        EXPECT_EQ(messageFrom(run->error), QString::fromUtf8(c.message));
        // The single answer would be repeated for further polls, so a count of one shows that the
        // login ended on it without trying again.
        EXPECT_EQ(polls(), 1);
    }

    TraktCredentials noSecret = signedIn();
    // A secret made of spaces counts as missing, and the login fails with a message that tells the
    // user where to set it.
    noSecret.clientSecret = QStringLiteral("  ");
    EXPECT_EQ(failureOf(client.waitForDeviceToken(noSecret, nullptr, session)),
              QStringLiteral("Trakt client secret required for device login \u2014 set it under Developer"));

    // The cancel test is asked before each poll; the deadline too.
    server.clearRequests();
    scriptPolls({pollError("authorization_pending")});
    bool cancel = false;
    // The test function reads the local flag by reference, so the flag has to outlive the run.
    auto cancelled = begin(client.waitForDeviceToken(signedIn(), [&] { return cancel; }, session));
    ASSERT_TRUE(sawPolls(1));
    ASSERT_TRUE(waiting());
    // Raised while the client is waiting after its first poll; the run ends once the clock has
    // passed that wait.
    cancel = true;
    clock.advanceMs(5000);
    ASSERT_TRUE(runUntil([&] { return cancelled->done; }));
    EXPECT_EQ(messageFrom(cancelled->error), QStringLiteral("Trakt device login cancelled"));

    server.clearRequests();
    // The code lives 4 s but the wait takes 5 s, so the deadline has passed when the wait ends.
    // The pending answer scripted above is still in place, and the count of one shows that no
    // second poll was sent.
    session.expiresIn = 4;
    auto late = begin(client.waitForDeviceToken(signedIn(), nullptr, session));
    ASSERT_TRUE(sawPolls(1));
    ASSERT_TRUE(waiting());
    clock.advanceMs(5000);
    ASSERT_TRUE(runUntil([&] { return late->done; }));
    EXPECT_EQ(messageFrom(late->error), QStringLiteral("Trakt device code expired \u2014 request a new one"));
    EXPECT_EQ(polls(), 1);
}

TEST_F(TraktClientTest, TokensAreRefreshedBeforeExpiryAndOnceOn401) {
    int refreshes = 0;
    // Refresh number n hands out at-(n+1) and rt-(n+1): the first gives at-2, the second at-3. The
    // names thus show which refresh a token came from.
    server.route("POST", QStringLiteral("/oauth/token"), [&refreshes](const RecordedRequest &) {
        ++refreshes;
        return FakeResponse::json(QByteArray::fromStdString(
            Json{{"access_token", "at-" + std::to_string(refreshes + 1)},
                 {"refresh_token", "rt-" + std::to_string(refreshes + 1)},
                 {"expires_in", 86400}}
                .dump()));
    });
    // The watchlist accepts only the newest token.
    QString accepted = QStringLiteral("Bearer at-2");
    server.route("GET", QStringLiteral("/sync/watchlist/movies"), [&accepted](const RecordedRequest &req) {
        if (QString::fromLatin1(req.header("Authorization")) != accepted)
            return FakeResponse::withStatus(401);
        return FakeResponse::json("[]");
    });
    std::vector<TraktCredentials> handedBack;
    // Receives the whole new credentials after a refresh. The tests use the list both to check
    // what would be stored and as the source of the newest pair.
    client.setRefreshHandler([&](const TraktCredentials &c) { handedBack.push_back(c); });

    // Five minutes left: refreshed before the read.
    TraktCredentials stored = signedIn("at-1");
    // The token is still valid for these five minutes, so the refresh here comes from the date and
    // not from a refusal.
    stored.expiresAt = DateTime::nowUtc(clock).addMs(5 * 60 * 1000);
    runTask(client.getWatchlistMovies(stored));
    EXPECT_EQ(refreshes, 1);
    ASSERT_EQ(handedBack.size(), 1u);
    EXPECT_EQ(handedBack[0].accessToken, QStringLiteral("at-2"));
    EXPECT_EQ(handedBack[0].refreshToken, QStringLiteral("rt-2"));
    // The refresh answer holds no client secret, so it has to be carried over from the old
    // credentials, or the next refresh could not be made.
    EXPECT_EQ(handedBack[0].clientSecret, QStringLiteral("trakt-secret"));
    EXPECT_EQ(handedBack[0].expiresAt->usSinceEpoch(), clock.nowUs() + 86400LL * 1'000'000);
    const auto refresh = server.lastRequest(QStringLiteral("/oauth/token"));
    EXPECT_EQ(Json::parse(refresh->body.toStdString()),
              Json({{"refresh_token", "refresh-1"},
                    {"client_id", "trakt-id"},
                    {"client_secret", "trakt-secret"},
                    {"redirect_uri", "urn:ietf:wg:oauth:2.0:oob"},
                    {"grant_type", "refresh_token"}}));
    // The old access token is not sent along; the refresh token in the body stands for the
    // sign-in.
    EXPECT_FALSE(refresh->hasHeader("Authorization"));

    // The caller still holding the old pair does not refresh the rotated token again.
    runTask(client.getWatchlistMovies(stored));
    EXPECT_EQ(refreshes, 1);

    // A day later the stored pair is fresh by its date but refused: one refresh, one retry.
    TraktCredentials fresh = handedBack[0];
    accepted = QStringLiteral("Bearer at-3");
    // Moves the clock by one minute out of the 86400 seconds, so the date gives no reason to
    // refresh and the 401 alone sets it off.
    clock.advanceMs(60 * 1000);
    server.clearRequests();
    runTask(client.getWatchlistMovies(fresh));
    EXPECT_EQ(refreshes, 2);
    // The first request is refused with at-2 and the second goes through with at-3.
    EXPECT_EQ(server.requestCount(QStringLiteral("/sync/watchlist/movies")), 2);
    EXPECT_EQ(handedBack.back().accessToken, QStringLiteral("at-3"));

    // Refused again after the refresh: the sign-in is needed, once.
    accepted = QStringLiteral("nobody");
    server.clearRequests();
    EXPECT_EQ(failureOf(client.getWatchlistMovies(handedBack.back())),
              QStringLiteral("Trakt sign-in expired \u2014 connect Trakt again"));
    EXPECT_EQ(server.requestCount(QStringLiteral("/oauth/token")), 1);

    // A refused refresh, or none possible, fails with the same error.
    server.route("POST", QStringLiteral("/oauth/token"), FakeResponse::json(R"({"error":"invalid_grant"})", 401));
    TraktCredentials expired = signedIn("at-old");
    expired.expiresAt = DateTime::nowUtc(clock).addMs(-1000);
    EXPECT_EQ(failureOf(client.getPlaybacks(expired)), QStringLiteral("Trakt sign-in expired \u2014 connect Trakt again"));
    // With no refresh token and the date passed there is nothing to try, so the call fails before
    // any request, as the count of zero shows.
    expired.refreshToken.reset();
    server.clearRequests();
    EXPECT_EQ(failureOf(client.getPlaybacks(expired)), QStringLiteral("Trakt sign-in expired \u2014 connect Trakt again"));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(TraktClientTest, LookupsSendIdsAsOneSegmentAndGiveEmptyOnErrors) {
    // Answers whatever path is asked. The bare 2 between the objects is skipped, so the list has
    // two items.
    server.setFallback([](const RecordedRequest &) { return FakeResponse::json(R"([{"a":1},2,{"b":2}])"); });
    EXPECT_EQ(runTask(client.search(clientOnly(), QStringLiteral("  heat  "), QStringLiteral("movie"))).size(), 2u);
    EXPECT_EQ(server.lastRequest()->target, QByteArray("/search/movie?query=heat&extended=full"));
    // A query of spaces is empty after trimming and sends nothing: the count stays at the one
    // request made before.
    EXPECT_TRUE(runTask(client.search(clientOnly(), QStringLiteral("   "), QStringLiteral("movie"))).empty());
    EXPECT_EQ(server.requestCount(), 1);

    struct Case {
        std::function<void()> call;
        const char *target;
    };
    const TraktCredentials c = clientOnly();
    // Ids are percent-encoded as one path segment, so "a/b c" becomes a%2Fb%20c and its slash
    // cannot open a new path level. searchById trims its id, while the season lookup keeps the
    // leading space as %20. Season 0 is a valid number here.
    const Case cases[] = {
        {[&] { runTask(client.searchById(c, QStringLiteral(" tt01 "), QStringLiteral("imdb"))); },
         "/search/imdb/tt01?extended=full"},
        {[&] { runTask(client.searchById(c, QStringLiteral("12"), QStringLiteral("tmdb"), QStringLiteral("show"))); },
         "/search/tmdb/12/show?extended=full"},
        {[&] { runTask(client.fetchShow(c, QStringLiteral("a/b c"))); }, "/shows/a%2Fb%20c?extended=full"},
        {[&] { runTask(client.fetchMovie(c, QStringLiteral("heat-1995"))); }, "/movies/heat-1995?extended=full"},
        {[&] { runTask(client.fetchPeople(c, QStringLiteral("x/y"), false)); }, "/movies/x%2Fy/people?extended=full"},
        {[&] { runTask(client.fetchPeople(c, QStringLiteral("dark"), true)); }, "/shows/dark/people?extended=full"},
        {[&] { runTask(client.fetchSeasonEpisodes(c, QStringLiteral(" a/b"), 0)); },
         "/shows/%20a%2Fb/seasons/0/episodes?extended=full"},
        {[&] { runTask(client.publicList(c, TraktClient::relatedPath(true, 55), QStringLiteral("show"))); },
         "/shows/tmdb%3A55/related?limit=8"},
    };
    for (const Case &k : cases) {
        // The results are ignored, and the fallback's array is not even the right shape for some
        // of these calls; what counts is the target that was requested.
        k.call();
        EXPECT_EQ(server.lastRequest()->target, QByteArray(k.target));
    }
    server.clearRequests();
    // A negative season is turned away before any request, unlike season 0 above.
    EXPECT_TRUE(runTask(client.fetchSeasonEpisodes(c, QStringLiteral("dark"), -1)).empty());
    EXPECT_EQ(server.requestCount(), 0);

    // Error statuses are empty answers; seasons swallow every failure.
    server.setFallback([](const RecordedRequest &) { return FakeResponse::withStatus(404); });
    EXPECT_TRUE(runTask(client.search(c, QStringLiteral("heat"), QStringLiteral("movie"))).empty());
    EXPECT_FALSE(runTask(client.fetchMovie(c, QStringLiteral("heat"))));
    server.setFallback([](const RecordedRequest &) { return FakeResponse::json("{broken"); });
    EXPECT_TRUE(runTask(client.fetchSeasonEpisodes(c, QStringLiteral("dark"), 1)).empty());
    // For a single title a broken body is an error, whereas a 404 above is an empty answer. The
    // season lookup gives an empty list for the same broken body.
    EXPECT_THROW(runTask(client.fetchShow(c, QStringLiteral("dark"))), UserFacingError);
    server.setFallback([](const RecordedRequest &) { return FakeResponse::json(R"({"title":"Dark"})"); });
    EXPECT_EQ(runTask(client.fetchShow(c, QStringLiteral("dark")))->value("title", ""), "Dark");
}
