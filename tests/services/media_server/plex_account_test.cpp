/*
 * Drives the Plex account client against local fakes, from creating a sign-in PIN and polling it
 * for a token to listing servers, ranking their connections and finding an address that answers.
 * The polling tests run on a manual clock. They let the poll go to sleep first, then move the
 * clock or nudge the wake, and then count the checks that reached the fake. Failures are read as
 * messages from the finished task.
 */
#include "core/clock.h"
#include "plex_test_support.h"
#include "services/diagnostics/log_redactor.h"
#include "services/media_server/plex_account_client.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

const QString kCid = QStringLiteral("profile-cid-7");
constexpr const char *kAccountToken = "account-token-abcdef";

QByteArray dumped(const Json &value) {
    return QByteArray::fromStdString(value.dump());
}

// plex.tv as the account client sees it: PINs and the resources list.
struct FakeAccount {
    FakeHttpServer server;

    // Starts from the default addresses and replaces two of them. The account address leads to the
    // fake, while the sign-in page only appears inside the address the client builds.
    PlexWebServices services() const {
        PlexWebServices s = PlexWebServices::defaults();
        s.account = server.baseUrl();
        s.signInPage = QStringLiteral("http://auth.plex.test");
        return s;
    }
    void pinCreated(const Json &answer, int status = 201) {
        server.route("POST", QStringLiteral("/api/v2/pins"), FakeResponse::json(dumped(answer), status));
    }
    // Answers of successive PIN checks; the last one repeats.
    void pinChecks(QList<FakeResponse> answers) {
        // The handler is a lambda with constant captures, so the queue sits behind a shared
        // pointer to let it shrink between calls. At least one answer is needed, since the last
        // one is read without a check for an empty list.
        auto queue = std::make_shared<QList<FakeResponse>>(std::move(answers));
        server.route("GET", QStringLiteral("/api/v2/pins/*"), [queue](const RecordedRequest &) {
            return queue->size() > 1 ? queue->takeFirst() : queue->first();
        });
    }
    void resources(const Json &answer, int status = 200) {
        server.route("GET", QStringLiteral("/api/v2/resources"), FakeResponse::json(dumped(answer), status));
    }
    // Counts checks of PIN 9001 only. The route above answers other ids too, so a check with a
    // wrong id would get an answer but be missing from this count.
    int checks() const { return server.requestCount(QStringLiteral("/api/v2/pins/9001")); }
};

// A null token is how a PIN looks while the user has not yet signed in, so the poll goes on.
FakeResponse noToken() {
    return FakeResponse::json(dumped(Json{{"id", 9001}, {"code", "ABCD"}, {"authToken", nullptr}}));
}

FakeResponse withToken(const char *token) {
    return FakeResponse::json(dumped(Json{{"id", 9001}, {"code", "ABCD"}, {"authToken", token}}));
}

// The id has to match the path counted by checks(), and the code is expected back in the query of
// the check.
PlexPinRequest pinRequest() {
    return PlexPinRequest{9001, QStringLiteral("ABCD"), kCid, QString()};
}

// One poll with its own clock, fake account and wake. The clock and the account are declared first
// because the client and the wake are built from them. The poll refers back to this fixture, so
// the fixture must outlive the running task; the tests ensure that by declaring the task after it.
struct PollFixture {
    ManualClock clock;
    FakeAccount account;
    PlexAccountClient client{createPlatformHttpClient(), account.services(), &clock};
    std::shared_ptr<PlexAuthWake> wake = std::make_shared<PlexAuthWake>(clock);
    bool cancel = false;

    // The cancel flag is read through the fixture each time the poll asks, so a test can set it
    // while the poll is running.
    std::shared_ptr<Running<QString>> poll() {
        return start(client.waitForAuthToken(
            pinRequest(), [this] { return cancel; }, wake));
    }
    // Call this before moving the clock. A step made while a check is still under way would not
    // count towards the wait that begins after it.
    bool waiting() {
        return runUntil([&] { return wake->isWaiting(); }, 5s);
    }
    // Waits for at least n checks and then demands exactly n, so a surplus check that has already
    // arrived fails too.
    bool sawChecks(int n) {
        return runUntil([&] { return account.checks() >= n; }, 5s) && account.checks() == n;
    }
};

PlexServerConnection conn(const char *uri, bool local, bool relay, const char *protocol, bool ipv6 = false) {
    return PlexServerConnection{QString::fromLatin1(uri), local, relay, QString::fromLatin1(protocol), ipv6};
}

// Wraps a single wait in a task that a test can start and watch. The coroutine keeps only the
// pointer, so the wake must outlive it.
QCoro::Task<bool> waitOnce(PlexAuthWake *wake) {
    co_await wake->waitOrTimeout();
    co_return true;
}

QStringList uris(const QList<PlexServerConnection> &connections) {
    QStringList out;
    for (const PlexServerConnection &c : connections)
        out.append(c.uri);
    return out;
}

} // namespace

TEST(PlexAccount, APinIsCreatedWithTheAccountHeadersAndASignInPage) {
    FakeAccount account;
    PlexAccountClient client(createPlatformHttpClient(), account.services());
    account.pinCreated(Json{{"id", 9001}, {"code", "ABCD"}});
    const PlexPinRequest pin = runTask(client.createPin(kCid));
    EXPECT_EQ(pin.id, 9001);
    EXPECT_EQ(pin.code, "ABCD");
    EXPECT_EQ(pin.clientID, kCid);
    // The parameters stand after the "#", and %5B and %5D are the encoded brackets of
    // context[device][product].
    EXPECT_EQ(pin.authUrl, "http://auth.plex.test/auth#?clientID=profile-cid-7&code=ABCD&"
                           "context%5Bdevice%5D%5Bproduct%5D=KIVO");

    const RecordedRequest sent = *account.server.lastRequest(QStringLiteral("/api/v2/pins"));
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.rawQuery, "strong=true");
    EXPECT_TRUE(sent.body.isEmpty());
    // Keeps only the headers the client is responsible for, as the HTTP layer adds others of its
    // own. Comparing the whole list also fixes the order and catches a surplus X-Plex header.
    QList<QPair<QByteArray, QByteArray>> plexHeaders;
    for (const auto &h : sent.headers)
        if (h.first.startsWith("X-Plex") || h.first == "Accept")
            plexHeaders.append(h);
    EXPECT_EQ(plexHeaders,
              (QList<QPair<QByteArray, QByteArray>>{{"Accept", "application/json"},
                                                    {"X-Plex-Product", "KIVO"},
                                                    {"X-Plex-Version", "0.1.0"},
                                                    {"X-Plex-Client-Identifier", "profile-cid-7"},
                                                    {"X-Plex-Device", "KIVO Android"},
                                                    {"X-Plex-Device-Name", "KIVO Android"},
                                                    {"X-Plex-Platform", "Android"},
                                                    {"X-Plex-Provides", "player"}}));

    // The id must be a number, so "9001" as a string is refused, and so is an empty code. A page
    // of HTML with a good status gives the same message as an incomplete answer.
    const struct {
        FakeResponse answer;
        const char *message;
    } failures[] = {
        {FakeResponse::withStatus(503), "Plex PIN failed (503)"},
        {FakeResponse::json(dumped(Json{{"id", "9001"}, {"code", "ABCD"}})), "Plex PIN response incomplete"},
        {FakeResponse::json(dumped(Json{{"id", 9001}, {"code", ""}})), "Plex PIN response incomplete"},
        {FakeResponse::text("<html>busy</html>"), "Plex PIN response incomplete"}};
    for (const auto &row : failures) {
        account.server.route("POST", QStringLiteral("/api/v2/pins"), row.answer);
        auto run = start(client.createPin(kCid));
        ASSERT_TRUE(runUntil([&] { return run->done; }));
        EXPECT_EQ(messageOf(run->error), row.message);
    }
}

TEST(PlexAccount, TheWakeEndsAWaitOnANudgeOrAfterASecond) {
    ManualClock clock;
    PlexAuthWake wake(clock);
    // A nudge before the wait: that wait returns at once, the next lasts the second.
    wake.nudge();
    auto first = start(waitOnce(&wake));
    ASSERT_TRUE(runUntil([&] { return first->done; }, 1s));
    // The first wait used up the nudge that came before it.
    EXPECT_FALSE(wake.isNudged());
    auto second = start(waitOnce(&wake));
    ASSERT_TRUE(wake.isWaiting());
    clock.advanceMs(999);
    // Real time passes here so the event loop could deliver a wake that came too early. The wait
    // is due at 1000 ms, and the clock stands at 999.
    spinFor(20ms);
    EXPECT_FALSE(second->done);
    clock.advanceMs(1);
    ASSERT_TRUE(runUntil([&] { return second->done; }, 1s));

    // Two nudges during one wait complete it once and leave the flag clear.
    auto third = start(waitOnce(&wake));
    wake.nudge();
    wake.nudge();
    ASSERT_TRUE(runUntil([&] { return third->done; }, 1s));
    // A flag left over here would end the next wait at once and cost an extra check.
    EXPECT_FALSE(wake.isNudged());
    EXPECT_FALSE(wake.isWaiting());
}

TEST(PlexAccount, ThePollChecksEverySecondUntilTheTokenComes) {
    PollFixture f;
    // A null, an empty and a missing token all mean "not yet"; only the fourth answer ends the
    // poll.
    f.account.pinChecks({noToken(), FakeResponse::json(dumped(Json{{"authToken", ""}})),
                         FakeResponse::json("{}"), withToken("fresh-account-token-1")});
    auto run = f.poll();
    // The first check goes out at once, before any wait and with the clock still at zero.
    ASSERT_TRUE(f.sawChecks(1));
    ASSERT_TRUE(f.waiting());
    f.clock.advanceMs(999);
    spinFor(20ms);
    EXPECT_EQ(f.account.checks(), 1);
    f.clock.advanceMs(1);
    ASSERT_TRUE(f.sawChecks(2));
    // A nudge during the wait checks at once.
    ASSERT_TRUE(f.waiting());
    f.wake->nudge();
    ASSERT_TRUE(f.sawChecks(3));
    ASSERT_TRUE(f.waiting());
    f.clock.advanceMs(1000);
    ASSERT_TRUE(runUntil([&] { return run->done; }));
    // Stops the test on an error, because the next line dereferences the value.
    ASSERT_FALSE(run->error) << messageOf(run->error).toStdString();
    EXPECT_EQ(*run->value, "fresh-account-token-1");
    // The four checks are the one at the start, the one at 1000 ms, the one after the nudge and
    // the one at 2000 ms.
    EXPECT_EQ(f.account.checks(), 4);
    const RecordedRequest check = *f.account.server.lastRequest();
    EXPECT_EQ(check.rawQuery, "code=ABCD");
    // The check is identified by the PIN code and the client identifier; there is no account token
    // to send yet.
    EXPECT_FALSE(check.hasHeader("X-Plex-Token"));
    EXPECT_EQ(check.header("X-Plex-Client-Identifier"), kCid.toUtf8());
    // The test never registers the token, so the client must have given it to the redactor when it
    // arrived.
    EXPECT_FALSE(LogRedactor::instance().redact(QStringLiteral("t=fresh-account-token-1")).contains("fresh"));
}

TEST(PlexAccount, ANudgeDuringACheckCarriesOverToTheNextWait) {
    PollFixture f;
    // Holding the answer back keeps the first check open, so the nudge is certain to fall during
    // the check and not during a wait.
    FakeResponse held = noToken();
    held.held = true;
    f.account.pinChecks({held, withToken("tok-after-nudge")});
    auto run = f.poll();
    ASSERT_TRUE(runUntil([&] { return f.account.server.heldCount() == 1; }));
    f.wake->nudge();
    f.account.server.releaseHeld();
    // No clock movement: the remembered nudge lets the second check go at once.
    ASSERT_TRUE(runUntil([&] { return run->done; }));
    // Falls back to an empty string, so a failed poll shows up as a mismatch and not as a read of
    // a missing value.
    EXPECT_EQ(run->value.value_or(QString()), "tok-after-nudge");
}

TEST(PlexAccount, CancelTimeOutAndFailuresEndThePoll) {
    {
        // Cancelled during the wait: ends at the wake without another check.
        PollFixture f;
        f.account.pinChecks({noToken()});
        auto run = f.poll();
        ASSERT_TRUE(f.waiting());
        f.cancel = true;
        // Setting the flag does not wake the poll; the end of the second does. The flag is then
        // looked at before another check goes out, which is why the count stays at one.
        f.clock.advanceMs(1000);
        ASSERT_TRUE(runUntil([&] { return run->done; }));
        EXPECT_EQ(messageOf(run->error), "Plex sign-in cancelled");
        EXPECT_EQ(f.account.checks(), 1);
    }
    {
        // Cancelled while a check is under way that brings the token: the token wins.
        PollFixture f;
        FakeResponse held = withToken("tok-despite-cancel");
        held.held = true;
        f.account.pinChecks({held});
        auto run = f.poll();
        ASSERT_TRUE(runUntil([&] { return f.account.server.heldCount() == 1; }));
        // The request has already arrived and its answer is still held, so the cancel falls within
        // the check.
        f.cancel = true;
        f.account.server.releaseHeld();
        ASSERT_TRUE(runUntil([&] { return run->done; }));
        EXPECT_EQ(run->value.value_or(QString()), "tok-despite-cancel");
    }
    {
        // 899 seconds still check; past 900 the poll times out.
        PollFixture f;
        f.account.pinChecks({noToken()});
        auto run = f.poll();
        ASSERT_TRUE(f.waiting());
        f.clock.advanceMs(899'000);
        ASSERT_TRUE(f.sawChecks(2));
        ASSERT_TRUE(f.waiting());
        // Brings the clock to exactly 900 seconds, 899 + 1. The poll ends there without a third
        // check, leaving the ones at 0 and 899 seconds.
        f.clock.advanceMs(1000);
        ASSERT_TRUE(runUntil([&] { return run->done; }));
        EXPECT_EQ(messageOf(run->error), "Plex sign-in timed out");
        EXPECT_EQ(f.account.checks(), 2);
    }
    {
        // A dropped connection is a passing fault; a 404 is not.
        PollFixture f;
        FakeResponse dropped = noToken();
        // The connection closes before any of the 64 body bytes is sent, so the client sees a
        // broken transfer and not an HTTP status.
        dropped.closeAfterBodyBytes = 0;
        dropped.body = QByteArray(64, 'x');
        FakeResponse gone = FakeResponse::withStatus(404);
        // The counter is behind a shared pointer because the lambda cannot change its own
        // captures. The first request is dropped and later ones get the 404.
        f.account.server.route("GET", QStringLiteral("/api/v2/pins/*"),
                               [n = std::make_shared<int>(0), dropped, gone](const RecordedRequest &) {
                                   return ++*n == 1 ? dropped : gone;
                               });
        auto run = f.poll();
        // The poll is asleep again instead of finished, which shows that the dropped connection
        // did not end it.
        ASSERT_TRUE(f.waiting());
        f.clock.advanceMs(1000);
        ASSERT_TRUE(runUntil([&] { return run->done; }));
        EXPECT_EQ(messageOf(run->error), "Plex PIN check failed (404)");
        EXPECT_EQ(f.account.checks(), 2);
    }
}

TEST(PlexAccount, TheServerListKeepsServersWithTheirTokensInOrder) {
    FakeAccount account;
    PlexAccountClient client(createPlatformHttpClient(), account.services());
    // Shared by the devices built below, so an entry made with the helper is not left out for want
    // of a connection.
    const Json connections = Json::array({{{"uri", "http://10.0.0.2:32400"}, {"local", true}}});
    const auto device = [&](const char *name, const char *provides, const char *product, bool owned,
                            bool present, const char *id = "mid", const char *token = "srv-token-1") {
        return Json{{"name", name},         {"provides", provides},      {"product", product},
                    {"owned", owned},       {"presence", present},       {"clientIdentifier", id},
                    {"accessToken", token}, {"connections", connections}};
    };
    // Four entries survive. Alpha offers only "player" but counts as a server by its product name,
    // whatever the case. gamma matches neither way, delta has no identifier, eps has no token,
    // "none" lists no connections, and the last entry is not an object. The entry with a blank
    // name is kept and becomes "Plex Server".
    const Json devices = Json::array({
        device("zeta", "server", "Plex Media Server", false, true),
        device("Alpha", "player", "PLEX MEDIA SERVER", true, false),
        device("beta", "server,player", "Plex Media Server", true, true),
        device("gamma", "client,player", "Plex for Android", true, true),
        device("delta", "server", "Plex Media Server", true, true, ""),
        device("eps", "server", "Plex Media Server", true, true, "mid", ""),
        Json{{"name", "  "},
             {"provides", "server"},
             {"clientIdentifier", "m"},
             {"accessToken", "srv-token-2"},
             {"owned", "true"},
             {"connections", Json::array({{{"uri", ""}}, {{"uri", "https://a:1"}}})}},
        Json{{"name", "none"}, {"provides", "server"}, {"clientIdentifier", "m"}, {"accessToken", "t"}},
        Json("not an object"),
    });
    const auto names = [](const QList<PlexServerResource> &list) {
        QStringList out;
        for (const PlexServerResource &r : list)
            out.append(r.name);
        return out;
    };
    // The same devices in three shapes: a bare array, a list inside MediaContainer, and a list
    // directly under Device.
    for (const Json &answer :
         {devices, Json{{"MediaContainer", {{"Device", devices}}}}, Json{{"Device", devices}}}) {
        account.resources(answer);
        const QList<PlexServerResource> list =
            runTask(client.listServers(QString::fromLatin1(kAccountToken), kCid));
        // Owned servers come first, and within those groups the ones that are present. beta
        // (owned, present) therefore precedes Alpha (owned, absent), and zeta (present, not owned)
        // follows both despite being online.
        EXPECT_EQ(names(list), (QStringList{"beta", "Alpha", "zeta", "Plex Server"})) << answer.dump();
        ASSERT_EQ(list.size(), 4);
        // The connection with an empty address is dropped, leaving one of two. The text "true" is
        // not a JSON boolean, so the server does not count as owned.
        EXPECT_EQ(list.last().connections.size(), 1);
        EXPECT_FALSE(list.last().owned);
    }
    const RecordedRequest sent = *account.server.lastRequest(QStringLiteral("/api/v2/resources"));
    EXPECT_EQ(sent.rawQuery, "includeHttps=1&includeRelay=1");
    EXPECT_EQ(sent.header("X-Plex-Token"), kAccountToken);
    EXPECT_FALSE(LogRedactor::instance().redact(QStringLiteral("srv-token-2")).contains("srv-token-2"));

    // JSON of an unexpected kind gives an empty list, whereas an answer that is not JSON is an
    // error, as the XML row below shows.
    account.resources(Json("odd"));
    EXPECT_TRUE(runTask(client.listServers(QString::fromLatin1(kAccountToken), kCid)).isEmpty());
    const struct {
        FakeResponse answer;
        const char *message;
    } failures[] = {{FakeResponse::withStatus(401), "Plex servers failed (401)"},
                    {FakeResponse::text("<MediaContainer/>", 200, "application/xml"),
                     "Plex servers failed (unreadable answer)"}};
    for (const auto &row : failures) {
        account.server.route("GET", QStringLiteral("/api/v2/resources"), row.answer);
        auto run = start(client.listServers(QString::fromLatin1(kAccountToken), kCid));
        ASSERT_TRUE(runUntil([&] { return run->done; }));
        EXPECT_EQ(messageOf(run->error), row.message);
    }
}

TEST(PlexAccount, ConnectionsRankLocalDirectFirst) {
    // A lower rank is better, and the rows fit a sum: 20 for remote, 40 for a relay, 5 for IPv6,
    // 30 for http where https is required, and 2 for https on a local address where it is not. The
    // last row is thus 20 + 40 + 30 + 5 = 95.
    const struct {
        bool httpsRequired;
        PlexServerConnection connection;
        int rank;
    } rows[] = {
        {false, conn("http://l", true, false, "http"), 0},
        {false, conn("https://l", true, false, "https"), 2},
        {true, conn("https://l", true, false, "https"), 0},
        {true, conn("http://l", true, false, "http"), 30},
        {false, conn("https://r", false, false, "https"), 20},
        {false, conn("http://lr", true, true, "http"), 40},
        {false, conn("https://rr", false, true, "https"), 60},
        {false, conn("http://[::1]", true, false, "http", true), 5},
        {true, conn("http://rr6", false, true, "http", true), 95},
    };
    for (const auto &row : rows) {
        PlexServerResource resource;
        resource.httpsRequired = row.httpsRequired;
        EXPECT_EQ(PlexAccountClient::connectionRank(resource, row.connection), row.rank)
            << row.connection.uri.toStdString() << " httpsRequired=" << row.httpsRequired;
    }

    PlexServerResource open;
    open.connections = {conn("https://l-s/", true, false, "https"), conn("http://l-h", true, false, "http"),
                        conn("https://relay", false, true, "https"),
                        conn("https://r1", false, false, "https"), conn("https://r2", false, false, "https")};
    // The ranks are 0, 2, 20, 20 and 60. r1 and r2 tie, so they must keep the order in which they
    // were listed.
    EXPECT_EQ(uris(PlexAccountClient::orderedConnections(open)),
              (QStringList{"http://l-h", "https://l-s/", "https://r1", "https://r2", "https://relay"}));
    // The plain addresses lose their trailing slash, while the connections above keep theirs as
    // listed.
    EXPECT_EQ(PlexAccountClient::orderedConnectionUris(open),
              (QStringList{"http://l-h", "https://l-s", "https://r1", "https://r2", "https://relay"}));
    EXPECT_EQ(PlexAccountClient::preferredRemoteUri(open), "https://r1");
    PlexServerResource strict = open;
    strict.httpsRequired = true;
    // Requiring https lifts l-s to rank 0 and drops l-h to 30, behind the remote addresses at 20.
    EXPECT_EQ(uris(PlexAccountClient::orderedConnections(strict)).mid(0, 2),
              (QStringList{"https://l-s/", "https://r1"}));

    PlexServerResource relayed;
    relayed.connections = {conn("http://lan", true, false, "http"),
                           conn("https://relay/", false, true, "https")};
    // With no direct remote address, the relay is taken. Once that is gone too there is no result,
    // as a local address does not stand in for a remote one.
    EXPECT_EQ(PlexAccountClient::preferredRemoteUri(relayed), "https://relay");
    relayed.connections.removeLast();
    EXPECT_FALSE(PlexAccountClient::preferredRemoteUri(relayed));
}

TEST(PlexAccount, TheReachableAddressIsTheFirstThatAnswersAsTheServer) {
    FakePlexServer impostor, refusing, real;
    impostor.setMachineIdentifier(QStringLiteral("someone-else"));
    refusing.setIdentityStatus(401);
    PlexAccountClient client(createPlatformHttpClient(), PlexWebServices::defaults());
    PlexServerResource resource;
    resource.name = QStringLiteral("Den");
    resource.clientIdentifier = QString::fromLatin1(FakePlexServer::kMachineId);
    resource.accessToken = QStringLiteral("den-access-token");
    // The blank address is skipped. The two local ones share rank 0 and are tried as listed, and
    // the real server comes last because it is remote.
    resource.connections = {conn("", true, false, "http"),
                            PlexServerConnection{impostor.baseUrl() + "/", true, false, "http", false},
                            PlexServerConnection{refusing.baseUrl(), true, false, "http", false},
                            PlexServerConnection{real.baseUrl() + "/", false, false, "http", false}};
    EXPECT_EQ(runTask(client.resolveReachableUrl(resource, kCid)), real.baseUrl());
    for (const FakePlexServer *server : {&impostor, &refusing, &real}) {
        ASSERT_EQ(server->server.requestCount(QStringLiteral("/identity")), 1);
        const RecordedRequest probe = *server->server.lastRequest(QStringLiteral("/identity"));
        // The probe goes out before the address has shown which server it is, so it must not carry
        // the access token.
        EXPECT_FALSE(probe.hasHeader("X-Plex-Token"));
        EXPECT_EQ(probe.header("X-Plex-Client-Identifier"), kCid.toUtf8());
        // The exact target shows that the trailing slash of the listed address did not turn into a
        // double slash.
        EXPECT_EQ(probe.target, "/identity");
    }

    resource.connections.removeLast();
    auto unreachable = start(client.resolveReachableUrl(resource, kCid));
    ASSERT_TRUE(runUntil([&] { return unreachable->done; }));
    EXPECT_EQ(messageOf(unreachable->error), "Could not reach Den (HTTP 401)");

    // The same two servers in the opposite order. The message gives the reason of the last address
    // tried, so it changes from the 401 to the wrong identity.
    resource.connections = {PlexServerConnection{refusing.baseUrl(), true, false, "http", false},
                            PlexServerConnection{impostor.baseUrl(), false, false, "http", false}};
    auto foreign = start(client.resolveReachableUrl(resource, kCid));
    ASSERT_TRUE(runUntil([&] { return foreign->done; }));
    EXPECT_EQ(messageOf(foreign->error), "Could not reach Den (another server answered)");

    // A list holding only blank addresses counts as having none, which has its own message because
    // nothing was tried.
    resource.connections = {conn(" ", true, false, "http")};
    auto none = start(client.resolveReachableUrl(resource, kCid));
    ASSERT_TRUE(runUntil([&] { return none->done; }));
    EXPECT_EQ(messageOf(none->error), "No connections listed for Den");
}

TEST(PlexAccount, AStalledAddressTimesOutAndTheNextIsTried) {
    FakePlexServer stalled, real;
    stalled.setIdentityStalls(true);
    PlexAccountClient client(createPlatformHttpClient(), PlexWebServices::defaults());
    // Shortens the wait in real time, since this client is given no manual clock.
    client.setProbeTimeout(200ms);
    PlexServerResource resource;
    resource.name = QStringLiteral("Den");
    resource.clientIdentifier = QString::fromLatin1(FakePlexServer::kMachineId);
    resource.connections = {PlexServerConnection{stalled.baseUrl(), true, false, "http", false}};
    auto alone = start(client.resolveReachableUrl(resource, kCid));
    ASSERT_TRUE(runUntil([&] { return alone->done; }, 5s));
    // Only the beginning is compared, as the reason in brackets depends on how the time-out is
    // reported.
    EXPECT_TRUE(messageOf(alone->error).startsWith("Could not reach Den ("))
        << messageOf(alone->error).toStdString();
    // The stalled address is local and so is still tried first; its time-out must lead on to the
    // next address instead of ending the search.
    resource.connections.append(PlexServerConnection{real.baseUrl(), false, false, "http", false});
    EXPECT_EQ(runTask(client.resolveReachableUrl(resource, kCid), 5s), real.baseUrl());
}

TEST(PlexAccount, AClientLetGoDuringThePollStaysUntilThePollEnds) {
    ManualClock clock;
    FakeAccount account;
    account.pinChecks({noToken(), withToken("tok-after-release")});
    // Held by a shared pointer here, unlike in PollFixture, where the client is a plain member.
    // The poll has to work with both.
    auto client = std::make_shared<PlexAccountClient>(createPlatformHttpClient(), account.services(), &clock);
    auto wake = std::make_shared<PlexAuthWake>(clock);
    // No cancel callback is passed, so the poll must cope with an empty one.
    auto run = start(client->waitForAuthToken(pinRequest(), nullptr, wake));
    const std::weak_ptr<PlexAccountClient> watched = client;
    client.reset(); // the library rebuilt its clients
    ASSERT_TRUE(runUntil([&] { return wake->isWaiting(); }));
    // The test's own reference is gone, so the running poll must be what keeps the client alive.
    EXPECT_FALSE(watched.expired());
    clock.advanceMs(1000);
    ASSERT_TRUE(runUntil([&] { return run->done; }));
    EXPECT_EQ(run->value.value_or(QString()), "tok-after-release");
    // Waits for the release instead of checking at once, because the last reference may go
    // slightly after the task is marked done. A client that still held itself would fail here.
    EXPECT_TRUE(runUntil([&] { return watched.expired(); }, std::chrono::seconds(1)));
}
