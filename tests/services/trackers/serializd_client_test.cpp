/*
 * Runs the Serializd client against a local fake HTTP server and checks both what it sends and how
 * it reads the answers. A test sets up routes, runs a client call to its end, then looks at the
 * result and the recorded requests. User lists are read page by page under the user name, with the
 * user context as the fallback when that name is missing or those reads fail or come back empty.
 * Routes and recorded requests live in the fixture and carry over between the steps of a test, so
 * a step that counts requests clears them first.
 */
#include "services/serializd/serializd_client.h"

#include "services/diagnostics/log_redactor.h"
#include "services/network/platform_http_client.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"
#include "tracker_client_test_support.h"

#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;
using namespace tracker_test;

namespace serializd_test {

// The page a bot check shows instead of an answer. It is served under both error and success
// statuses, because the client has to know it by its text and not by the status.
const char *const kBotPage = "<!DOCTYPE html><html><title>Vercel Security Checkpoint</title></html>";

// The spaces around the token are deliberate: later checks expect `Bearer serializd-token-1`,
// which shows that it is trimmed before use. The default user name needs escaping in a URL, and
// passing nullopt makes the client find the name from the token.
SerializdCredentials withToken(std::optional<QString> username = QStringLiteral("me & you")) {
    SerializdCredentials c;
    c.accessToken = QStringLiteral(" serializd-token-1 ");
    c.username = std::move(username);
    return c;
}

Json showEntry(std::int64_t id, const char *name) {
    return Json{{"showId", id}, {"showName", name}, {"dateAdded", "2024-02-03T04:05:06Z"}};
}

QByteArray bytesOf(const Json &json) {
    return QByteArray::fromStdString(json.dump());
}

// Gives each test its own server and client, so routes and recorded requests do not leak from one
// test into another.
class SerializdClientTest : public ::testing::Test {
protected:
    // The API address comes from the running fake server, while the web and image hosts are fixed
    // names that only show up in headers and poster URLs.
    SerializdClientTest()
        : client(createPlatformHttpClient(), false,
                 SerializdEndpoints{server.url(QStringLiteral("/api")), QStringLiteral("https://web.serializd.test"),
                                    QStringLiteral("https://img.tmdb.test")}) {}

    // List pages by "<list key>/<page>", answered under the user name "me & you".
    void servePages(std::map<QString, FakeResponse> pages) {
        // The handler is called long after this function has returned, so it shares ownership of
        // the table instead of referring to the argument.
        auto table = std::make_shared<std::map<QString, FakeResponse>>(std::move(pages));
        // The pattern holds the plain user name, as the server matches on the decoded path. The
        // escaped form is checked separately through `target`.
        server.route("GET", QStringLiteral("/api/user/me & you/*"), [table](const RecordedRequest &req) {
            // Splitting `/api/user/me & you/watchlistpage_v2/1` at the slashes gives an empty
            // part, `api`, `user` and the name, so part 4 onwards is `watchlistpage_v2/1`.
            const QString key = req.path.section(QLatin1Char('/'), 4);
            const auto found = table->find(key);
            // A page without an entry answers with an empty list and no page count, which the
            // client takes as the only page of that list.
            return found == table->end() ? FakeResponse::json(R"({"items":[]})") : found->second;
        });
    }
    // The list pages asked for, in order of arrival. The slash that ends the prefix keeps
    // `/api/user_information` out of the result.
    QStringList listPaths() const {
        QStringList out;
        for (const RecordedRequest &r : server.requests())
            if (r.path.startsWith(QLatin1String("/api/user/")))
                out << r.path.section(QLatin1Char('/'), 4);
        return out;
    }

    // Must stay declared before `client`: members are built in the order of declaration, and the
    // client's endpoints are made from this server's URL.
    FakeHttpServer server;
    SerializdClient client;
};

} // namespace serializd_test

using namespace serializd_test;

TEST_F(SerializdClientTest, LoginSendsTheFrameAndReadsTheToken) {
    server.route("POST", QStringLiteral("/api/login"),
                 FakeResponse::json(R"({"token":" serializd-login-token ","username":" me "})"));
    // The e-mail is trimmed but the password goes out as typed, because spaces may belong to it.
    // The token and user name in the answer are trimmed as well.
    const SerializdCredentials c = runTask(client.login(QStringLiteral("  a@b.test "), QStringLiteral(" pass word ")));
    EXPECT_EQ(c.accessToken, QStringLiteral("serializd-login-token"));
    EXPECT_EQ(c.username, QStringLiteral("me"));
    const auto req = server.lastRequest();
    EXPECT_EQ(Json::parse(req->body.toStdString()), Json({{"email", "a@b.test"}, {"password", " pass word "}}));
    // The Origin has no slash at the end and the Referer has one, though both come from the same
    // web address.
    const QList<QPair<QByteArray, QByteArray>> expected{{"Accept", "application/json, text/plain, */*"},
                                                        {"Origin", "https://web.serializd.test"},
                                                        {"Referer", "https://web.serializd.test/"},
                                                        {"X-Requested-With", "serializd_vercel"},
                                                        {"User-Agent", "kivo/0.3.3"},
                                                        {"Content-Type", "application/json"}};
    for (const auto &[name, value] : expected)
        EXPECT_EQ(req->header(name), value) << name.constData();
    // Logging in is what yields the token, so there is nothing to authorize with yet.
    EXPECT_FALSE(req->hasHeader("Authorization"));
    // The new token is kept out of the journal.
    EXPECT_FALSE(LogRedactor::instance().redact(QStringLiteral("serializd-login-token")).contains("login-token"));

    struct Case {
        FakeResponse answer;
        const char *message;
    };
    // The service's own message is preferred, trimmed; a blank one falls back to the status. In
    // the `1e400` case the number does not fit a double, so the whole body counts as unreadable
    // although its token is in plain sight. An array is valid JSON and so is reported as having no
    // token.
    const Case cases[] = {
        // A bot check under an error status names the block, not the login.
        {FakeResponse::text(kBotPage, 403, "text/html"),
         "Serializd login blocked (wrong host or bot check). Try again later."},
        {FakeResponse::text("Checking: vercel security", 200),
         "Serializd login blocked (wrong host or bot check). Try again later."},
        {FakeResponse::json(R"({"message":" Wrong e-mail or password "})", 401), "Wrong e-mail or password"},
        {FakeResponse::json(R"({"message":"  "})", 401), "Serializd login failed (401)"},
        {FakeResponse::text("Internal error", 500), "Serializd login returned non-JSON (500)"},
        {FakeResponse::json(R"({"token":"t","expires":1e400})"), "Serializd login returned non-JSON (200)"},
        {FakeResponse::withStatus(500), "Serializd login failed (500)"},
        {FakeResponse::json(R"({"username":"me"})"), "Serializd login returned no token"},
        {FakeResponse::json("[1]"), "Serializd login returned no token"},
    };
    for (const Case &k : cases) {
        // Setting the same route again replaces the former answer, which lets one client go
        // through the cases in turn.
        server.route("POST", QStringLiteral("/api/login"), k.answer);
        EXPECT_EQ(failureOf(client.login(QStringLiteral("a@b.test"), QStringLiteral("pw"))),
                  QString::fromLatin1(k.message));
    }
}

TEST_F(SerializdClientTest, ListsByUserNamePageUpToTwenty) {
    // Only the first of the three entries counts: the second is not an object, and the third has
    // neither a usable id nor a title.
    Json entries = Json::array({showEntry(1396, "Breaking Bad"), Json(5), Json{{"showId", 0}, {"title", "  "}}});
    // The answers are odd on purpose: a page count of 2.9 means two pages, `items` holding a
    // string means an empty list, an id of 4.7 becomes 4, and an empty name is replaced by `TMDB`
    // and the id.
    std::map<QString, FakeResponse> pages{
        {QStringLiteral("currently_watching_page/1"), FakeResponse::json(bytesOf(Json{{"items", entries}, {"totalPages", 2.9}}))},
        {QStringLiteral("currently_watching_page/2"), FakeResponse::json(bytesOf(Json{{"items", {showEntry(2, "Two")}}}))},
        {QStringLiteral("watchlistpage_v2/1"), FakeResponse::json(bytesOf(Json{{"items", {showEntry(3, "")}}, {"totalPages", 50}}))},
        {QStringLiteral("paused_shows_page/1"), FakeResponse::json(R"({"items":"none"})")},
        {QStringLiteral("watchedpage_v2/1"), FakeResponse::json(bytesOf(Json{{"items", {Json{{"show_id", 4.7}}}}}))},
    };
    // The watchlist says it has 50 pages on every page.
    for (int page = 2; page <= 50; ++page)
        pages[QStringLiteral("watchlistpage_v2/%1").arg(page)] = FakeResponse::json(R"({"items":[],"totalPages":50})");
    servePages(std::move(pages));
    const SerializdUserLists lists = runTask(client.getUserLists(withToken()));
    EXPECT_EQ(lists.username, QStringLiteral("me & you"));
    // One usable entry from page 1 and one from page 2, so the pages are joined into one list.
    ASSERT_EQ(lists.currentlyWatching.size(), 2u);
    EXPECT_EQ(lists.currentlyWatching[0].showId, 1396);
    EXPECT_EQ(lists.currentlyWatching[0].status, TrackerStatusKind::watching);
    ASSERT_TRUE(lists.currentlyWatching[0].dateAdded);
    EXPECT_EQ(lists.watchlist.size(), 1u);
    EXPECT_EQ(lists.watchlist[0].title, QStringLiteral("TMDB 3"));
    ASSERT_EQ(lists.watched.size(), 1u);
    EXPECT_EQ(lists.watched[0].title, QStringLiteral("TMDB 4"));
    EXPECT_EQ(lists.watched[0].status, TrackerStatusKind::completed);

    // The full order of requests is fixed here: one list after the other, each from page 1. The
    // watchlist claims 50 pages but is cut off after 20, so a wrong count from the service cannot
    // keep the client asking.
    QStringList expected{QStringLiteral("currently_watching_page/1"), QStringLiteral("currently_watching_page/2")};
    for (int page = 1; page <= 20; ++page)
        expected << QStringLiteral("watchlistpage_v2/%1").arg(page);
    expected << QStringLiteral("dropped_shows_page/1") << QStringLiteral("paused_shows_page/1")
             << QStringLiteral("watchedpage_v2/1");
    EXPECT_EQ(listPaths(), expected);
    const RecordedRequest first = server.requests().front();
    // The raw target shows the escaping: the space becomes `%20` and the ampersand `%26`. An
    // unescaped space would break the request line.
    EXPECT_EQ(first.target, QByteArray("/api/user/me%20%26%20you/currently_watching_page/1?sort_by=date_added_desc"));
    // The credentials hold a token, yet the list pages are asked for by name alone and the token
    // is not sent along.
    EXPECT_FALSE(first.hasHeader("Authorization"));
    EXPECT_FALSE(first.hasHeader("Content-Type"));
}

TEST_F(SerializdClientTest, UserContextStandsInForMissingEmptyOrFailedLists) {
    // Holds one usable show each for watching, watchlist and paused. The bare string in the
    // watchlist is skipped, and a string in place of the dropped list reads as empty.
    const Json context{{"username", " ctx-user "},
                       {"context",
                        {{"currentlyWatching", {showEntry(10, "Ten")}},
                         {"watchlist", {showEntry(11, "Eleven"), Json("x")}},
                         {"droppedShows", "none"},
                         {"pausedShows", {showEntry(12, "Twelve")}},
                         {"watched", Json::array()}}}};
    server.route("GET", QStringLiteral("/api/user_information"), FakeResponse::json(bytesOf(context)));

    // No stored user name and a token the service calls invalid: the context read.
    server.route("POST", QStringLiteral("/api/validateauthtoken"), FakeResponse::json(R"({"isValid":"true","username":"x"})"));
    SerializdUserLists lists = runTask(client.getUserLists(withToken(std::nullopt)));
    EXPECT_EQ(lists.username, QStringLiteral("ctx-user"));
    ASSERT_EQ(lists.currentlyWatching.size(), 1u);
    EXPECT_EQ(lists.watchlist.size(), 1u);
    EXPECT_EQ(lists.paused.size(), 1u);
    // What the service calls paused is the tracker's hold status.
    EXPECT_EQ(lists.paused[0].status, TrackerStatusKind::hold);
    const auto contextReq = server.lastRequest(QStringLiteral("/api/user_information"));
    EXPECT_EQ(contextReq->rawQuery, QStringLiteral("shouldGetUserContext=true"));
    EXPECT_EQ(contextReq->header("Authorization"), QByteArray("Bearer serializd-token-1"));
    EXPECT_EQ(Json::parse(server.lastRequest(QStringLiteral("/api/validateauthtoken"))->body.toStdString()),
              Json({{"token", "serializd-token-1"}}));

    // A valid token names the user, whose lists are all empty: read again through the context.
    server.clearRequests();
    server.route("POST", QStringLiteral("/api/validateauthtoken"), FakeResponse::json(R"({"isValid":true,"username":" me & you "})"));
    servePages({});
    lists = runTask(client.getUserLists(withToken(std::nullopt)));
    // One request for each of the five lists. Only after all of them came back empty is the
    // context read, whose route is still in place from above.
    EXPECT_EQ(listPaths().size(), 5);
    // The name found through the token is kept even though the lists come from a context that
    // names `ctx-user`.
    EXPECT_EQ(lists.username, QStringLiteral("me & you"));
    EXPECT_EQ(lists.currentlyWatching.size(), 1u);

    // A page failing mid-list never passes for the whole list: the context reads them all.
    servePages({{QStringLiteral("currently_watching_page/1"),
                 FakeResponse::json(bytesOf(Json{{"items", {showEntry(1, "One")}}, {"totalPages", 3}}))},
                {QStringLiteral("currently_watching_page/2"), FakeResponse::withStatus(500)}});
    lists = runTask(client.getUserLists(withToken()));
    ASSERT_EQ(lists.currentlyWatching.size(), 1u);
    EXPECT_EQ(lists.currentlyWatching[0].showId, 10);

    // ...and when the context fails too, the read fails.
    server.route("GET", QStringLiteral("/api/user_information"), FakeResponse::withStatus(500));
    EXPECT_EQ(failureOf(client.getUserLists(withToken())), QStringLiteral("Serializd user lists failed (500)"));
    // The list page still answers 500, but the error reported is that of the context read, the
    // last one tried. A bot page is recognised there even under status 200.
    server.route("GET", QStringLiteral("/api/user_information"), FakeResponse::text(kBotPage, 200, "text/html"));
    EXPECT_EQ(failureOf(client.getUserLists(withToken())),
              QStringLiteral("Serializd user_information blocked (wrong host or bot check). Try again later."));

    // Without a token nothing is asked.
    server.clearRequests();
    // An empty result and not an error: having no token means not being logged in.
    EXPECT_TRUE(runTask(client.getUserLists(SerializdCredentials{})).isEmpty());
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(SerializdClientTest, EntriesBecomeHits) {
    // One entry as the service might send it and the hit expected from it. When `kept` is false
    // the other fields are not looked at, and a null `poster` means that no poster URL may be set.
    struct Case {
        Json entry;
        bool kept;
        std::int64_t id;
        const char *title;
        const char *poster;
    };
    // An entry needs an id or a title and is dropped only when it has neither. A poster path such
    // as `/b.jpg` is put behind the image host and `/t/p/w500`, a full URL is kept after trimming,
    // and a blank one counts as none.
    const Case cases[] = {
        {Json{{"showId", 0}, {"showName", "   "}}, false, 0, "", nullptr},
        {Json{{"show_id", 77}}, true, 77, "TMDB 77", nullptr},
        // A blank title counts as given: the later keys are not read.
        {Json{{"showId", 9}, {"showName", " "}, {"name", "Nine"}}, true, 9, "TMDB 9", nullptr},
        {Json{{"showId", 5}, {"name", " Five "}, {"bannerImage", "/b.jpg"}}, true, 5, "Five",
         "https://img.tmdb.test/t/p/w500/b.jpg"},
        {Json{{"showId", 6}, {"title", "Six"}, {"posterPath", " https://cdn.test/p.png "}}, true, 6, "Six",
         "https://cdn.test/p.png"},
        {Json{{"title", "No id"}, {"posterUrl", "  "}}, true, 0, "No id", nullptr},
    };
    for (const Case &c : cases) {
        const auto hit = client.hitFromMap(c.entry, TrackerStatusKind::watchlist);
        // Asserted and not just expected, because the checks below read through the optional,
        // which is undefined when it is empty.
        ASSERT_EQ(hit.has_value(), c.kept) << c.entry.dump();
        if (!hit)
            continue;
        EXPECT_EQ(hit->showId, c.id);
        EXPECT_EQ(hit->title, QString::fromLatin1(c.title));
        EXPECT_EQ(hit->posterUrl, c.poster ? std::optional(QString::fromLatin1(c.poster)) : std::nullopt);
    }
    // Numbers are cut to whole ids, so 12.9 becomes 12, and the text entry is skipped without
    // losing the others.
    const auto seasons = client.hitFromMap(Json{{"showId", 1}, {"season_ids", {11, 12.9, "x"}}}, TrackerStatusKind::watching);
    EXPECT_EQ(seasons->seasonIds, (std::vector<std::int64_t>{11, 12}));
}

TEST_F(SerializdClientTest, SeasonIdsAndTheEpisodeLog) {
    // The season number comes first in the call and the show id second, the reverse of their order
    // in the URL. An id sent as `8821.0` is accepted as a whole number.
    server.route("GET", QStringLiteral("/api/show/1396/season/2"), FakeResponse::json(R"({"seasonId":8821.0})"));
    EXPECT_EQ(runTask(client.resolveSeasonId(2, 1396)), 8821);
    server.route("GET", QStringLiteral("/api/show/1396/season/3"), FakeResponse::withStatus(404));
    EXPECT_FALSE(runTask(client.resolveSeasonId(3, 1396)));
    // A bot page only means that no season was found here, whereas login and the user lists raise
    // an error for it.
    server.route("GET", QStringLiteral("/api/show/1396/season/4"), FakeResponse::text(kBotPage));
    EXPECT_FALSE(runTask(client.resolveSeasonId(4, 1396)));
    // Cleared so that the count below covers just the five calls that must stop before the
    // network: season number 0, show id 0, no token, no episodes, and season id 0.
    server.clearRequests();
    EXPECT_FALSE(runTask(client.resolveSeasonId(0, 1396)));
    EXPECT_FALSE(runTask(client.resolveSeasonId(1, 0)));
    EXPECT_FALSE(runTask(client.logEpisodes(SerializdCredentials{}, {1}, 8821, 1396)));
    EXPECT_FALSE(runTask(client.logEpisodes(withToken(), {}, 8821, 1396)));
    EXPECT_FALSE(runTask(client.logEpisodes(withToken(), {1}, 0, 1396)));
    EXPECT_EQ(server.requestCount(), 0);

    server.route("POST", QStringLiteral("/api/episode_log/add"), FakeResponse::json("{}"));
    EXPECT_TRUE(runTask(client.logEpisodes(withToken(), {3, 4}, 8821, 1396)));
    const auto req = server.lastRequest();
    // Both episodes go out in a single request, with the season's own id and not its number.
    EXPECT_EQ(Json::parse(req->body.toStdString()),
              Json({{"showId", 1396}, {"seasonId", 8821}, {"episodeNumbers", {3, 4}}}));
    EXPECT_EQ(req->header("Authorization"), QByteArray("Bearer serializd-token-1"));
    EXPECT_EQ(req->header("Content-Type"), QByteArray("application/json"));

    // A refusal in readable JSON gives false, while a body that is not JSON raises an error, as
    // the next step shows. Callers have to handle both outcomes.
    server.route("POST", QStringLiteral("/api/episode_log/add"), FakeResponse::json(R"({"error":"x"})", 500));
    EXPECT_FALSE(runTask(client.logEpisodes(withToken(), {3}, 8821, 1396)));
    server.route("POST", QStringLiteral("/api/episode_log/add"), FakeResponse::text("oops", 502));
    EXPECT_EQ(failureOf(client.logEpisodes(withToken(), {3}, 8821, 1396)),
              QStringLiteral("Serializd log_episodes returned non-JSON (502)"));
}
