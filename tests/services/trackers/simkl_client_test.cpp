/*
 * Drives a SimklClient against a fake server and checks both ends of each exchange: the path,
 * query and headers the server recorded, and the value or error the caller gets back. The fixture
 * points the client at that server and gives it a manual clock, so its waits end when a test moves
 * the time. Calls that finish on their own go through runTask, which returns the result or throws.
 * The PIN polling loop is launched with start instead, because the test has to step the clock
 * while the task is suspended. Several tests replace an answer between two calls, so the order of
 * statements matters.
 */
#include "services/simkl/simkl_client.h"

#include "core/errors.h"
#include "services/diagnostics/log_redactor.h"
#include "services/network/platform_http_client.h"
#include "support/fake_simkl_server.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

const SimklCredentials kSignedIn{QString::fromLatin1(FakeSimklServer::kClientId),
                                 QString::fromLatin1(FakeSimklServer::kToken)};
// The same client id without a token. Searches still go out with it, while calls on the user's own
// lists return empty results without a request.
const SimklCredentials kNoToken{QString::fromLatin1(FakeSimklServer::kClientId), std::nullopt};

// The status key is left out unless one is given, because the client keeps an entry that has no
// status of its own and drops one whose status differs from the list asked for.
Json showEntry(const char *title, std::int64_t simkl, const char *status = nullptr) {
    Json e{{"show", {{"title", title}, {"year", 2020}, {"ids", {{"simkl", simkl}}}}},
           {"watched_episodes_count", 3},
           {"total_episodes_count", 10}};
    if (status)
        e["status"] = status;
    return e;
}

// The title sits under "movie" instead of "show", and the client turns such an entry into an item
// with isShow false.
Json movieEntry(const char *title, std::int64_t tmdb) {
    return Json{{"movie", {{"title", title}, {"ids", {{"tmdb", tmdb}}}}}};
}

// State shared by a started task and the test that watches it. Once done is true, exactly one of
// value and error is set, so a test must wait for done before it reads either.
template <typename T> struct Running {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

// Starts a task without waiting for it, for tests that move a manual clock.
template <typename T> std::shared_ptr<Running<T>> start(QCoro::Task<T> task) {
    auto state = std::make_shared<Running<T>>();
    // The lambda takes the task and the state as parameters and captures nothing. Parameters are
    // moved into the coroutine frame, whereas captures would live in the lambda object, which is
    // gone after this statement although the coroutine may still be suspended. The returned task
    // is dropped: QCoro coroutines start at once and run on without their task object.
    [](QCoro::Task<T> t, std::shared_ptr<Running<T>> s) -> QCoro::Task<> {
        try {
            s->value = co_await t;
        } catch (...) {
            // Nobody awaits this outer coroutine, so an exception leaving it would never reach the
            // test. It is stored here instead.
            s->error = std::current_exception();
        }
        // Set last on both paths, so that whoever sees done also sees the value or the error.
        s->done = true;
    }(std::move(task), state);
    return state;
}

// Rethrows the stored exception to get at its type, since an exception_ptr cannot be inspected
// directly. The pointer must not be null, because rethrowing a null one is undefined.
QString messageOf(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const UserFacingError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

class SimklClientTest : public ::testing::Test {
protected:
    // The picture and proxy hosts are made up. They only turn up in the address strings that the
    // picture test compares.
    SimklClientTest()
        : client(std::make_shared<SimklClient>(createPlatformHttpClient(), clock, false,
                                               SimklEndpoints{simkl.baseUrl(),
                                                              QStringLiteral("https://img.test"),
                                                              QStringLiteral("https://proxy.test")})) {}

    // Waits until the server saw `n` requests, letting the client's replies run.
    bool sawRequests(int n) {
        // The count is a lower bound, so a test that needs an exact number compares requestCount()
        // itself afterwards.
        return runUntil([&] { return simkl.server.requestCount() >= n; });
    }

    // The order of these members matters. The client's initialiser reads the server's address and
    // the clock, so both must be built first, and destruction in reverse order releases the
    // fixture's client before either of them goes.
    FakeSimklServer simkl;
    ManualClock clock;
    std::shared_ptr<SimklClient> client;
};

} // namespace

TEST_F(SimklClientTest, RequestsCarryTheFrameQueryAndHeaders) {
    simkl.setAllItems("shows", "watching", {showEntry("Dark", 1)});
    runTask(client->getWatching(kSignedIn));
    const auto req = simkl.server.lastRequest(QStringLiteral("/sync/all-items/shows/watching"));
    ASSERT_TRUE(req);
    // Comparing the raw query as one string fixes the order of its pairs as well as their values:
    // the three frame pairs come first, and the key for the watching list follows them.
    EXPECT_EQ(req->rawQuery, QStringLiteral("client_id=simkl-client-abcdef&app-name=kivo&app-version=0.1.0"
                                            "&next_watch_info=yes"));
    EXPECT_EQ(req->header("Content-Type"), "application/json");
    EXPECT_EQ(req->header("User-Agent"), "kivo/0.1.0");
    EXPECT_EQ(req->header("simkl-api-key"), "simkl-client-abcdef");
    EXPECT_EQ(req->header("Authorization"), QByteArray("Bearer ") + FakeSimklServer::kToken);
    // Other statuses go without the next-episode key.
    runTask(client->getDropped(kSignedIn));
    EXPECT_EQ(simkl.server.lastRequest(QStringLiteral("/sync/all-items/movies/dropped"))->rawQuery,
              QStringLiteral("client_id=simkl-client-abcdef&app-name=kivo&app-version=0.1.0"));

    // A blank client id stands for the built-in one, in the query and the key header.
    const SimklCredentials blank{QStringLiteral("  "), std::nullopt};
    EXPECT_EQ(SimklClient::effectiveClientId(blank.clientId), bundledSimklClientId());
    // The id is trimmed before use, and the client id is the first pair of the query.
    EXPECT_EQ(SimklClient::frameQuery(QStringLiteral(" id ")).front().second, QStringLiteral("id"));
    EXPECT_EQ(SimklClient::frameHeaders(blank).value("simkl-api-key"), bundledSimklClientId().toUtf8());
    EXPECT_FALSE(SimklClient::frameHeaders(blank).contains("Authorization"));
}

TEST_F(SimklClientTest, WithoutATokenNothingIsAskedAndEverythingIsEmpty) {
    EXPECT_TRUE(runTask(client->getWatching(kNoToken)).empty());
    EXPECT_TRUE(runTask(client->getPlanToWatch(kNoToken)).empty());
    EXPECT_TRUE(runTask(client->getCompleted(kNoToken)).empty());
    EXPECT_TRUE(runTask(client->getPlaybacks(kNoToken)).empty());
    const SimklActivities activities = runTask(client->getActivities(kNoToken));
    EXPECT_FALSE(activities.dateFromStamp());
    // An empty object, not a null: nlohmann's value() throws on anything that is not an object,
    // and callers look up keys in raw that way.
    EXPECT_TRUE(activities.raw.is_object() && activities.raw.empty());
    runTask(client->scrobble(kNoToken, SimklScrobbleEvent{}));
    // Read once after all six calls, so a request sent by any of them would show up here.
    EXPECT_EQ(simkl.server.requestCount(), 0);
}

TEST_F(SimklClientTest, StatusListsReadEachMediaTypeAndDropOtherStatuses) {
    simkl.setAllItems("movies", "plantowatch", {movieEntry("Heat", 949)});
    // Two of these five entries survive. "Dark" has no status, and " PlanToWatch " equals the
    // list's name once trimmed and lower-cased. The entry being watched, the plain string and the
    // entry with an empty title are dropped. With one film and one anime that makes the four items
    // expected below.
    simkl.setAllItems("shows", "plantowatch",
                      {showEntry("Dark", 1), showEntry("Other", 2, "watching"),
                       showEntry("Kept", 3, " PlanToWatch "), Json("not an object"),
                       Json{{"show", {{"title", ""}}}}});
    simkl.setAllItems("anime", "plantowatch", {showEntry("Mushishi", 4)});
    const auto plan = runTask(client->getPlanToWatch(kSignedIn));
    ASSERT_EQ(plan.size(), 4u);
    // The plan list puts films first, then shows, then anime, so "Heat" comes ahead of "Dark"
    // here.
    EXPECT_EQ(plan[0].title, QStringLiteral("Heat"));
    EXPECT_FALSE(plan[0].isShow);
    EXPECT_EQ(plan[1].title, QStringLiteral("Dark"));
    EXPECT_EQ(plan[2].title, QStringLiteral("Kept"));
    EXPECT_EQ(plan[3].title, QStringLiteral("Mushishi"));

    // Watching and on hold leave films out; the others read them last.
    simkl.server.clearRequests();
    runTask(client->getWatching(kSignedIn));
    runTask(client->getHold(kSignedIn));
    runTask(client->getStatusItems(kSignedIn, QStringLiteral(" Completed ")));
    QStringList paths;
    for (const auto &req : simkl.server.requests())
        paths << req.path;
    // Comparing the whole list checks the order of requests within a call as well as the set of
    // paths. The last three also show that " Completed " was trimmed and lower-cased before it
    // became part of the path.
    EXPECT_EQ(paths, (QStringList{"/sync/all-items/shows/watching", "/sync/all-items/anime/watching",
                                  "/sync/all-items/shows/hold", "/sync/all-items/anime/hold",
                                  "/sync/all-items/shows/completed", "/sync/all-items/anime/completed",
                                  "/sync/all-items/movies/completed"}));
    EXPECT_TRUE(runTask(client->getStatusItems(kSignedIn, QStringLiteral("  "))).empty());
}

// A caller could not tell a partial list from one whose titles had been removed. One failing media
// type therefore has to fail the call, even though another type has an entry to give.
TEST_F(SimklClientTest, AFailingMediaTypeFailsTheWholeList) {
    simkl.setAllItems("shows", "plantowatch", {showEntry("Dark", 1)});
    simkl.failType("movies", 500);
    try {
        runTask(client->getPlanToWatch(kSignedIn));
        FAIL() << "a partial plan list was returned";
    } catch (const UserFacingError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("SIMKL plantowatch (movies) failed (500)"));
    }
    // A status of 0 lifts the failure again. The last call of this test relies on it, since the
    // watching list reads anime too.
    simkl.failType("movies", 0);
    simkl.failType("anime", 401);
    EXPECT_THROW(runTask(client->getWatching(kSignedIn)), UserFacingError);
    // A well-formed empty answer stays an empty list.
    simkl.failType("anime", 0);
    simkl.setAllItems("shows", "watching", {});
    EXPECT_TRUE(runTask(client->getWatching(kSignedIn)).empty());
}

// Separates two kinds of bad answer. Text that does not parse, or a field of the wrong type,
// raises DecodeError, while valid JSON without the expected list counts as an empty list. Episodes
// are the exception: even text that does not parse gives an empty list there.
TEST_F(SimklClientTest, MalformedAnswersFailClearlyOrGiveNothing) {
    simkl.setRawAnswer(QStringLiteral("/sync/all-items/shows/watching"), "{\"shows\": [");
    EXPECT_THROW(runTask(client->getWatching(kSignedIn)), DecodeError);
    simkl.setRawAnswer(QStringLiteral("/sync/all-items/shows/watching"),
                       R"({"shows": [{"show": {"title": 5}}]})");
    // This body parses; it fails later, when the number 5 is read as a title.
    EXPECT_THROW(runTask(client->getWatching(kSignedIn)), DecodeError);
    // A number too large for one is no JSON either.
    simkl.setRawAnswer(QStringLiteral("/sync/all-items/shows/watching"),
                       R"({"shows": [{"show": {"year": 1e400}}]})");
    // nlohmann reports a number overflow as out_of_range, not as parse_error, so a client that
    // caught parse_error alone would let the wrong exception type through.
    EXPECT_THROW(runTask(client->getWatching(kSignedIn)), DecodeError);
    simkl.setRawAnswer(QStringLiteral("/sync/all-items/shows/watching"), R"({"shows": {"not": "a list"}})");
    EXPECT_TRUE(runTask(client->getWatching(kSignedIn)).empty());
    simkl.setRawAnswer(QStringLiteral("/sync/playback"), "<html>");
    EXPECT_THROW(runTask(client->getPlaybacks(kSignedIn)), DecodeError);
    simkl.setRawAnswer(QStringLiteral("/search/movie"), "nope");
    EXPECT_THROW(runTask(client->search(kSignedIn, QStringLiteral("x"), QStringLiteral("movie"))),
                 DecodeError);
    simkl.setRawAnswer(QStringLiteral("/tv/episodes/1"), "nope");
    // The same broken body that makes a search throw leaves the episode list merely empty.
    EXPECT_TRUE(runTask(client->fetchEpisodes(kSignedIn, QStringLiteral("1"), false, QString())).empty());
    simkl.setRawAnswer(QStringLiteral("/oauth/pin"), "nope");
    EXPECT_THROW(runTask(client->requestPin(QString())), DecodeError);
}

TEST_F(SimklClientTest, PlaybacksActivitiesAndHistory) {
    simkl.setPlaybacks(Json::array({Json{{"progress", 42.0},
                                         {"paused_at", "2024-03-01T10:00:00Z"},
                                         {"show", {{"title", "Dark"}, {"ids", {{"simkl", 7}}}}},
                                         {"episode", {{"season", 1}, {"number", 3}}}},
                                    Json(5)}));
    const auto playbacks = runTask(client->getPlaybacks(kSignedIn));
    ASSERT_EQ(playbacks.size(), 1u);
    // The server reports percent and the client a fraction: 42.0 becomes 0.42. The comparison
    // allows a small tolerance because of the floating-point division. The bare number 5 in the
    // answer is skipped, which leaves one playback.
    EXPECT_NEAR(playbacks[0].progress, 0.42, 1e-9);
    EXPECT_EQ(playbacks[0].episodeNumber, 3);
    simkl.setPlaybacks(Json{{"not", "a list"}});
    EXPECT_TRUE(runTask(client->getPlaybacks(kSignedIn)).empty());

    simkl.setActivities(
        Json{{"all", "2024-03-01T10:00:00Z"}, {"tv_shows", {{"watching", "2024-02-01T00:00:00Z"}}}});
    const SimklActivities activities = runTask(client->getActivities(kSignedIn));
    EXPECT_EQ(activities.raw.value("all", std::string()), "2024-03-01T10:00:00Z");

    SimklScrobbleEvent event;
    event.title = QStringLiteral("Heat");
    event.tmdbId = 949;
    event.status = SimklWatchStatus::completed;
    runTask(client->scrobble(kSignedIn, event));
    const auto posts = simkl.historyPosts();
    ASSERT_EQ(posts.size(), 1u);
    // The expected body comes from the event itself, so this checks that the payload is posted
    // unchanged and says nothing about its shape.
    EXPECT_EQ(posts[0], event.toHistoryPayload());
    EXPECT_EQ(simkl.server.lastRequest(QStringLiteral("/sync/history"))->header("Content-Type"),
              "application/json");

    simkl.setHistoryStatus(503);
    try {
        runTask(client->scrobble(kSignedIn, event));
        FAIL();
    } catch (const UserFacingError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("SIMKL scrobble failed (503)"));
    }
    // The client id is the right one, so the 401 answers below come from the token alone.
    const SimklCredentials wrong{QString::fromLatin1(FakeSimklServer::kClientId),
                                 QStringLiteral("bad-token-xyz")};
    try {
        runTask(client->getPlaybacks(wrong));
        FAIL();
    } catch (const UserFacingError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("SIMKL playback failed (401)"));
    }
    EXPECT_THROW(runTask(client->getActivities(wrong)), UserFacingError);
}

// The PIN request is made before there is a token. The client id travels in the query only, and
// the key header that other calls carry is left out.
TEST_F(SimklClientTest, PinRequestSendsOnlyTheUserAgent) {
    const SimklPinSession session = runTask(client->requestPin(QStringLiteral("my-own-id")));
    EXPECT_EQ(session.userCode, QStringLiteral("ABCD1234"));
    const auto req = simkl.server.lastRequest(QStringLiteral("/oauth/pin"));
    ASSERT_TRUE(req);
    EXPECT_EQ(req->queryValue(QStringLiteral("client_id")), QStringLiteral("my-own-id"));
    EXPECT_EQ(req->header("User-Agent"), "kivo/0.1.0");
    EXPECT_FALSE(req->hasHeader("simkl-api-key"));
    EXPECT_FALSE(req->hasHeader("Authorization"));

    // Each row holds an answer body, its HTTP status and the message it must lead to. An empty
    // user_code counts as a missing one. The last row has no user_code either, yet the message
    // names the status, so the status is judged before the body.
    const struct {
        Json answer;
        int status;
        const char *message;
    } failures[] = {
        {Json{{"user_code", ""}}, 200, "SIMKL PIN request returned no user_code"},
        {Json::array(), 200, "SIMKL PIN request returned unexpected body"},
        {Json::object(), 502, "SIMKL PIN request failed (502)"},
    };
    for (const auto &f : failures) {
        simkl.setPinSession(f.answer);
        simkl.setPinStatus(f.status);
        try {
            runTask(client->requestPin(QString()));
            // ADD_FAILURE records the failure and goes on, so the remaining rows still run. FAIL
            // would leave the test here.
            ADD_FAILURE() << f.message;
        } catch (const UserFacingError &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(f.message));
        }
    }
}

TEST_F(SimklClientTest, PinPollClampsItsIntervalAndEndsOnTokenExpiryOrCancel) {
    // The interval from the server is in seconds and is held between 3 and 30: a value of 1 is
    // raised to 3000 ms, and 60 is lowered to 30000 ms.
    for (const auto &[interval, expectedMs] : {std::pair{1, 3000}, std::pair{60, 30000}}) {
        simkl.server.clearRequests();
        // Two pending answers and then a token make three polls, at 0, one and two intervals. The
        // longer case ends at 60 s, well inside the 900 s the session lasts.
        simkl.setPollAnswers(
            {Json{{"result", "KO"}}, Json{{"result", "KO"}}, Json{{"access_token", " tok-abc-123 "}}});
        SimklPinSession session;
        session.userCode = QStringLiteral("AB/CD");
        session.interval = interval;
        session.expiresIn = 900;
        auto run = start(client->waitForPinToken(QString(), nullptr, session));
        ASSERT_TRUE(sawRequests(1)) << "the first poll goes out at once";
        // A request seen by the server does not mean that the client is waiting yet, since the
        // reply must first travel back and the timer be set. Moving the clock before that would
        // add the time ahead of the wait, and the wait would then not end when expected.
        ASSERT_TRUE(runUntil([&] { return clock.pendingTimers() == 1; }));
        clock.advanceMs(expectedMs - 1);
        // A poll that must not happen gives nothing to wait for, so the event loop runs for a
        // short real time to let one that went out too early be counted.
        spinFor(std::chrono::milliseconds(20));
        EXPECT_EQ(simkl.server.requestCount(), 1) << interval;
        // This last millisecond completes the interval, so the poll is shown to go out exactly
        // when it ends.
        clock.advanceMs(1);
        ASSERT_TRUE(sawRequests(2)) << interval;
        ASSERT_TRUE(runUntil([&] { return clock.pendingTimers() == 1; }));
        clock.advanceMs(expectedMs);
        ASSERT_TRUE(runUntil([&] { return run->done; }));
        // Checked before the value is read, because after an error the optional holds nothing.
        ASSERT_FALSE(run->error) << messageOf(run->error).toStdString();
        EXPECT_EQ(*run->value, QStringLiteral("tok-abc-123"));
        // Receiving the token must also teach the shared redactor to hide it. The words around it
        // give no hint that it is a secret.
        EXPECT_EQ(LogRedactor::instance().redact(QStringLiteral("x tok-abc-123 y")).contains("tok-abc-123"),
                  false);
        // The user code travels as one path segment.
        EXPECT_EQ(FakeSimklServer::rawPath(*simkl.server.lastRequest()),
                  QStringLiteral("/oauth/pin/AB%2FCD"));
    }

    // A poll answer with a device code and no token: expired at once.
    simkl.setPollAnswers({Json{{"device_code", "DEV"}, {"access_token", nullptr}}});
    // The interval and lifetime keep their defaults here, and the same session is used again for
    // the cancel case below.
    SimklPinSession session;
    session.userCode = QStringLiteral("CODE");
    auto expired = start(client->waitForPinToken(QString(), nullptr, session));
    ASSERT_TRUE(runUntil([&] { return expired->done; }));
    EXPECT_EQ(messageOf(expired->error), QStringLiteral("SIMKL PIN expired \u2014 request a new one"));

    // A cancel test that turns true during the wait stops before the next poll.
    simkl.setPollAnswers({Json{{"result", "KO"}}});
    // Clears the earlier polls from the count, so that the final check for one request covers this
    // case alone.
    simkl.server.clearRequests();
    bool cancel = false;
    // The callback reads the flag through a reference, so the suspended task sees the change made
    // after it started.
    auto cancelled = start(client->waitForPinToken(
        QString(), [&] { return cancel; }, session));
    ASSERT_TRUE(sawRequests(1));
    ASSERT_TRUE(runUntil([&] { return clock.pendingTimers() == 1; }));
    cancel = true;
    clock.advanceMs(5000);
    ASSERT_TRUE(runUntil([&] { return cancelled->done; }));
    EXPECT_EQ(messageOf(cancelled->error), QStringLiteral("SIMKL PIN cancelled"));
    EXPECT_EQ(simkl.server.requestCount(), 1);

    // Past the deadline no poll goes out.
    simkl.server.clearRequests();
    // The session lasts 4 s and the clock moves on by 5 s, so the deadline has passed when the
    // task wakes. The first poll went out at time zero, which is why the count stays at one.
    session.expiresIn = 4;
    auto late = start(client->waitForPinToken(QString(), nullptr, session));
    ASSERT_TRUE(sawRequests(1));
    ASSERT_TRUE(runUntil([&] { return clock.pendingTimers() == 1; }));
    clock.advanceMs(5000);
    ASSERT_TRUE(runUntil([&] { return late->done; }));
    EXPECT_EQ(messageOf(late->error), QStringLiteral("SIMKL PIN expired \u2014 request a new one"));
    EXPECT_EQ(simkl.server.requestCount(), 1);

    // A bare number makes the fake server answer with that HTTP status. The task ends without any
    // move of the clock, so a failed poll is not tried again.
    simkl.setPollAnswers({Json(500)});
    auto failed = start(client->waitForPinToken(QString(), nullptr, SimklPinSession{}));
    ASSERT_TRUE(runUntil([&] { return failed->done; }));
    EXPECT_EQ(messageOf(failed->error), QStringLiteral("SIMKL PIN poll failed (500)"));
}

TEST_F(SimklClientTest, SearchAndSearchById) {
    simkl.setAnswer(QStringLiteral("/search/movie"),
                    Json::array({Json{{"title", "Heat"}}, Json(3), Json{{"title", "Heat 2"}}}));
    // The number in the answer is skipped, which leaves two hits.
    const auto hits = runTask(client->search(kNoToken, QStringLiteral("  heat "), QStringLiteral("movie")));
    ASSERT_EQ(hits.size(), 2u);
    auto req = simkl.server.lastRequest(QStringLiteral("/search/movie"));
    EXPECT_EQ(req->queryValue(QStringLiteral("q")), QStringLiteral("  heat "));
    // The search text is sent untrimmed, with spaces as %20 and not as a plus sign.
    EXPECT_TRUE(req->rawQuery.endsWith(QStringLiteral("&q=%20%20heat%20&extended=full")));
    EXPECT_FALSE(req->hasHeader("Authorization"));
    simkl.setAnswer(QStringLiteral("/search/tv"), Json::object(), 500);
    // A search answered with an error status gives an empty list, while a body that does not parse
    // throws DecodeError.
    EXPECT_TRUE(runTask(client->search(kNoToken, QStringLiteral("x"), QStringLiteral("tv"))).empty());

    simkl.setAnswer(QStringLiteral("/search/id"), Json::array({Json{{"title", "Heat"}}}));
    // Ids of 0 count as absent: in the query checked below, the trimmed IMDb id follows the frame
    // pairs directly and no tmdb or tvdb pair appears.
    auto one =
        runTask(client->searchById(kNoToken, QStringLiteral(" tt0113277 "), 0, 0, QStringLiteral("movie")));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->value("title", std::string()), "Heat");
    req = simkl.server.lastRequest(QStringLiteral("/search/id"));
    EXPECT_TRUE(req->rawQuery.endsWith(QStringLiteral("app-version=0.1.0&imdb=tt0113277&type=movie")));
    runTask(client->searchById(kNoToken, std::nullopt, 949, 81189, QString()));
    EXPECT_TRUE(simkl.server.lastRequest(QStringLiteral("/search/id"))
                    ->rawQuery.endsWith(QStringLiteral("&tmdb=949&tvdb=81189")));
    // A type alone still asks; neither ids nor type asks nothing.
    const int before = simkl.server.requestCount();
    runTask(
        client->searchById(kNoToken, QStringLiteral("  "), std::nullopt, std::nullopt, QStringLiteral("tv")));
    EXPECT_EQ(simkl.server.requestCount(), before + 1);
    EXPECT_FALSE(runTask(client->searchById(kNoToken, std::nullopt, std::nullopt, std::nullopt, QString())));
    EXPECT_EQ(simkl.server.requestCount(), before + 1);
    simkl.setAnswer(QStringLiteral("/search/id"), Json::array());
    EXPECT_FALSE(runTask(client->searchById(kNoToken, QStringLiteral("tt1"), {}, {}, QString())));
    simkl.setAnswer(QStringLiteral("/search/id"), Json{{"title", "Obj"}});
    // A single object is taken as the hit itself, while an empty array means that there is none.
    EXPECT_TRUE(runTask(client->searchById(kNoToken, QStringLiteral("tt1"), {}, {}, QString())));

    // Without a usable client id nothing is asked.
    const SimklCredentials none{QString(), std::nullopt};
    // An empty client id falls back to the built-in one, so these checks run only where
    // isConfigured() still says no.
    if (!none.isConfigured()) {
        EXPECT_TRUE(runTask(client->search(none, QStringLiteral("x"), QStringLiteral("movie"))).empty());
        EXPECT_FALSE(runTask(client->searchById(none, QStringLiteral("tt1"), {}, {}, QString())));
        EXPECT_TRUE(runTask(client->fetchEpisodes(none, QStringLiteral("1"), false, QString())).empty());
        // Three requests since the count was taken: the search by type alone and the two for "tt1"
        // above. The calls without a client id add none.
        EXPECT_EQ(simkl.server.requestCount(), before + 3);
    }
}

TEST_F(SimklClientTest, DetailsEpisodesAndRelatedTitles) {
    simkl.setAnswer(QStringLiteral("/movies/949"), Json{{"title", "Heat"}});
    simkl.setAnswer(QStringLiteral("/movies/a%2Fb"), Json{{"title", "Slashed"}});
    auto heat = runTask(client->fetchMovie(kSignedIn, QStringLiteral("949"), QStringLiteral("fr")));
    ASSERT_TRUE(heat);
    EXPECT_EQ(simkl.server.lastRequest(QStringLiteral("/movies/949"))->queryValue(QStringLiteral("language")),
              QStringLiteral("fr"));
    // An id holding "/" reaches the server as one segment.
    auto slashed = runTask(client->fetchMovie(kSignedIn, QStringLiteral("a/b")));
    ASSERT_TRUE(slashed);
    EXPECT_EQ(slashed->value("title", std::string()), "Slashed");
    // Without a language the key is missing from the query altogether, not sent empty.
    EXPECT_FALSE(simkl.server.lastRequest()->query.hasQueryItem(QStringLiteral("language")));
    // No answer is set for this id. A title that cannot be fetched gives no value instead of an
    // error, and so does the array below where an object is expected.
    EXPECT_FALSE(runTask(client->fetchTv(kSignedIn, QStringLiteral("404"))));
    simkl.setAnswer(QStringLiteral("/anime/5"), Json::array());
    EXPECT_FALSE(runTask(client->fetchAnime(kSignedIn, QStringLiteral("5"))));

    // The two paths hold different numbers of usable episodes, one and two, so the sizes below
    // show which path the flag chose.
    simkl.setAnswer(QStringLiteral("/tv/episodes/17"), Json::array({Json{{"episode", 1}}, Json("x")}));
    simkl.setAnswer(QStringLiteral("/anime/episodes/17"),
                    Json::array({Json{{"episode", 1}}, Json{{"episode", 2}}}));
    EXPECT_EQ(runTask(client->fetchEpisodes(kSignedIn, QStringLiteral("17"), false, QString())).size(), 1u);
    EXPECT_EQ(
        runTask(client->fetchEpisodes(kSignedIn, QStringLiteral("17"), true, QStringLiteral("de"))).size(),
        2u);
    EXPECT_EQ(simkl.server.lastRequest()->queryValue(QStringLiteral("language")), QStringLiteral("de"));
    EXPECT_TRUE(runTask(client->fetchEpisodes(kSignedIn, QStringLiteral("  "), false, QString())).empty());
    EXPECT_TRUE(runTask(client->fetchEpisodes(kSignedIn, QStringLiteral("99"), false, QString())).empty());

    // "tv" tries shows, then anime, never films.
    simkl.server.clearRequests();
    // The empty list for the show is what makes the client go on to anime. The film answer is
    // there to be found if films were asked by mistake.
    simkl.setAnswer(QStringLiteral("/tv/8"), Json{{"users_recommendations", Json::array()}});
    simkl.setAnswer(QStringLiteral("/anime/8"),
                    Json{{"users_recommendations", Json::array({Json{{"title", "Mushishi"}}})}});
    simkl.setAnswer(QStringLiteral("/movies/8"),
                    Json{{"users_recommendations", Json::array({Json{{"title", "F"}}})}});
    const auto related =
        runTask(client->fetchRelatedRecommendations(kSignedIn, QStringLiteral("tv"), QStringLiteral(" 8 ")));
    ASSERT_EQ(related.size(), 1u);
    EXPECT_EQ(related[0].title, QStringLiteral("Mushishi"));
    QStringList paths;
    for (const auto &req : simkl.server.requests())
        paths << req.path;
    EXPECT_EQ(paths, (QStringList{"/tv/8", "/anime/8"}));
    EXPECT_EQ(runTask(client->fetchRelatedRecommendations(kSignedIn, QStringLiteral("movie"),
                                                          QStringLiteral("8")))[0]
                  .title,
              QStringLiteral("F"));
    EXPECT_TRUE(
        runTask(client->fetchRelatedRecommendations(kSignedIn, QStringLiteral("x"), QStringLiteral(" ")))
            .empty());
}

// The picture address becomes one parameter of the proxy address, so its reserved characters must
// be encoded. In "p&q=1" the "&" becomes %26 and the "=" becomes %3D; left bare, they would end
// the url parameter early and add a second q.
TEST_F(SimklClientTest, PictureAddressesGoThroughTheProxyFullyEncoded) {
    const auto poster = client->posterUrl(QStringLiteral("/12/abc"));
    // A leading slash is dropped, so both spellings give one address without a double slash.
    EXPECT_EQ(poster, client->posterUrl(QStringLiteral("12/abc")));
    EXPECT_EQ(
        *poster,
        QStringLiteral("https://proxy.test/?url=https%3A%2F%2Fimg.test%2Fposters%2F12%2Fabc_m.webp&q=90"));
    EXPECT_EQ(
        *client->posterUrl(QStringLiteral("p&q=1"), QStringLiteral("_c")),
        QStringLiteral("https://proxy.test/?url=https%3A%2F%2Fimg.test%2Fposters%2Fp%26q%3D1_c.webp&q=90"));
    EXPECT_EQ(*client->fanartUrl(QStringLiteral("f")),
              QStringLiteral("https://proxy.test/?url=https%3A%2F%2Fimg.test%2Ffanart%2Ff_medium.webp&q=90"));
    EXPECT_EQ(*client->episodeStillUrl(QStringLiteral("e")),
              QStringLiteral("https://proxy.test/?url=https%3A%2F%2Fimg.test%2Fepisodes%2Fe_w.webp&q=90"));
    // A complete address is returned as it is, without the proxy or a size suffix.
    EXPECT_EQ(client->posterUrl(QStringLiteral("https://x.test/p.jpg")),
              QStringLiteral("https://x.test/p.jpg"));
    EXPECT_FALSE(client->fanartUrl(QString()));
    EXPECT_FALSE(client->episodeStillUrl(std::nullopt));
}
