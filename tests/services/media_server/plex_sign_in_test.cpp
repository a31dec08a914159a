/*
 * Checks how PlexClient signs in, both to a personal server and to the hosted FAST provider, with
 * fake HTTP servers at the other end. A test builds an IptvSource, runs the authenticate coroutine
 * to its end with runTask, then compares the session or the error text and often the requests the
 * fake recorded. What the client remembers about a server is looked up by source id, and
 * plexSource gives its sources the same id, so sources within one test share that memory. Other
 * tests call the token, candidate and address helpers directly, without a server.
 */
#include "core/errors.h"
#include "plex_test_support.h"
#include "support/run_task.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// Turns the outcome of a call into one string, so a single comparison checks both the kind of
// error and its text. Network errors get a prefix, which keeps them from passing for a user-facing
// message with the same words. An exception of another type leaves this function and fails the
// test.
QString errorOf(const std::function<void()> &run) {
    try {
        run();
    } catch (const UserFacingError &e) {
        return e.message();
    } catch (const NetworkError &e) {
        return QStringLiteral("network: ") + e.message();
    }
    // A call that does not throw gives this marker, so it cannot match an expected message.
    return QStringLiteral("<no error>");
}

} // namespace

// The user name stands in when the password is absent, not when it is blank: with the password " "
// the user name is still set, yet the call throws.
TEST(PlexSignIn, TheTokenIsThePasswordElseTheUserName) {
    IptvSource source = plexSource(QStringLiteral("http://h"), std::nullopt);
    source.username = QStringLiteral("  from-user  ");
    EXPECT_EQ(PlexClient::token(source), "from-user");
    source.password = QStringLiteral(" ");
    EXPECT_EQ(errorOf([&] { PlexClient::token(source); }), "Plex token required (password field)");
    source.password.reset();
    source.username.reset();
    EXPECT_EQ(errorOf([&] { PlexClient::token(source); }), "Plex token required (password field)");
}

TEST(PlexSignIn, CandidatesStartWithThePreferredBaseAndDropRepeats) {
    IptvSource source = plexSource(QStringLiteral(" http://a:32400/ "));
    source.alternateServerUrl = QStringLiteral("http://b:32400//");
    source.extraServerUrls = {QStringLiteral("http://a:32400"), QStringLiteral(""),
                              QStringLiteral("http://c")};
    EXPECT_EQ(PlexClient::identityCandidates(source, QStringLiteral("http://c/")),
              (QStringList{"http://c", "http://a:32400", "http://b:32400/"}));
    EXPECT_EQ(PlexClient::identityCandidates(source, std::nullopt),
              (QStringList{"http://a:32400", "http://b:32400/", "http://c"}));
}

TEST(PlexSignIn, SignsInAtTheServerWithoutSendingTheTokenToTheProbe) {
    FakePlexServer server;
    auto client = makePlexClient();
    // The added slash makes the source address differ in text from the preferred base passed
    // below, so the single probe counted later depends on both being normalised first.
    const IptvSource source = plexSource(server.baseUrl() + QStringLiteral("/"));
    const MediaServerSession session = runTask(client->authenticate(source, server.baseUrl()));
    EXPECT_EQ(session.userId, "plex");
    EXPECT_EQ(session.token, FakePlexServer::kToken);
    EXPECT_EQ(session.serverName, "Living room");
    EXPECT_EQ(session.base, server.baseUrl());
    EXPECT_EQ(client->resolvedBase(source.id), server.baseUrl());
    EXPECT_EQ(client->machineIdentifier(source.id), FakePlexServer::kMachineId);

    // The preferred base equal to the server address is probed once.
    ASSERT_EQ(server.server.requestCount(QStringLiteral("/identity")), 1);
    // The assertion above guarantees a recorded request, so the dereference has something to read.
    const RecordedRequest probe = *server.server.lastRequest(QStringLiteral("/identity"));
    EXPECT_FALSE(probe.hasHeader("X-Plex-Token"));
    EXPECT_EQ(probe.header("X-Plex-Product"), "KIVO");
    EXPECT_EQ(probe.header("X-Plex-Version"), "0.1.0");
    // This is the identifier makePlexClient sets on the client.
    EXPECT_EQ(probe.header("X-Plex-Client-Identifier"), "0c5b3a1e-profile-client");
    EXPECT_EQ(probe.header("Accept"), "application/json");
}

TEST(PlexSignIn, FailuresNameTheStep) {
    FakePlexServer server;
    auto client = makePlexClient();
    // An address of blanks counts as no address, so the error comes before there is anything to
    // probe.
    EXPECT_EQ(errorOf([&] { runTask(client->authenticate(plexSource(QStringLiteral("  ")))); }),
              "Plex server URL required");
    server.setIdentityStatus(500);
    EXPECT_EQ(errorOf([&] { runTask(client->authenticate(plexSource(server.baseUrl()))); }),
              "Plex auth failed (500)");
    // A failed sign-in must leave no base behind for the source id, or later calls would use a
    // server that never accepted it.
    EXPECT_FALSE(client->resolvedBase(QStringLiteral("s1")));

    FakePlexServer other;
    other.setIdentityStatus(401);
    // With two failing candidates the message wraps the error of one of them. Either may be
    // reported, since the test does not fix which probe ends first, so both texts are accepted.
    IptvSource both = plexSource(server.baseUrl());
    both.alternateServerUrl = other.baseUrl();
    const QString message = errorOf([&] { runTask(client->authenticate(both)); });
    EXPECT_TRUE(message == "Plex auth failed (Plex auth failed (500))" ||
                message == "Plex auth failed (Plex auth failed (401))")
        << message.toStdString();
    EXPECT_FALSE(client->resolvedBase(QStringLiteral("s1")));
}

TEST(PlexSignIn, AClientWithoutItsOwnIdentifierRefusesToSignIn) {
    FakePlexServer server;
    // Built by hand because makePlexClient would set an identifier. The request count of 0 below
    // shows that the check comes before any traffic.
    auto client = std::make_shared<PlexClient>(createPlatformHttpClient(), PlexWebServices::defaults());
    EXPECT_EQ(errorOf([&] { runTask(client->authenticate(plexSource(server.baseUrl()))); }),
              "Plex client identifier required");
    EXPECT_EQ(server.server.requestCount(), 0);
}

TEST(PlexSignIn, TheFirstAnsweringCandidateWinsWithoutWaitingForAStalledOne) {
    FakePlexServer stalled, quick;
    stalled.setIdentityStalls(true);
    auto client = makePlexClient();
    // The probe limit is far above the 5 s bound on the sign-in, so a client that waited for the
    // stalled server would miss that bound instead of passing slowly.
    client->setIdentityProbeTimeout(30s);
    IptvSource source = plexSource(stalled.baseUrl());
    source.alternateServerUrl = quick.baseUrl();
    QElapsedTimer timer;
    timer.start();
    const MediaServerSession session = runTask(client->authenticate(source), 5s);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(session.base, quick.baseUrl());
    // The stalled probe was sent too; its server may log it after the win.
    runUntil([&] { return stalled.server.requestCount(QStringLiteral("/identity")) > 0; }, 5s);
    EXPECT_EQ(stalled.server.requestCount(QStringLiteral("/identity")), 1);
}

// With one candidate the timeout arrives as the NetworkError itself, not wrapped in a "Plex auth
// failed" message as with two failing servers.
TEST(PlexSignIn, AStalledSingleCandidateTimesOutAtTheProbeLimit) {
    FakePlexServer stalled;
    stalled.setIdentityStalls(true);
    auto client = makePlexClient();
    client->setIdentityProbeTimeout(200ms);
    // Caught here rather than through errorOf, which keeps the text but loses the error kind.
    try {
        runTask(client->authenticate(plexSource(stalled.baseUrl())), 5s);
        FAIL() << "no error";
    } catch (const NetworkError &e) {
        EXPECT_EQ(e.kind(), NetworkErrorKind::timeout);
    }
}

TEST(PlexSignIn, ACandidateWithAForeignIdentityIsRefusedAndNeverSeesTheToken) {
    FakePlexServer impostor, real;
    impostor.setMachineIdentifier(QStringLiteral("someone-else"));
    auto client = makePlexClient();
    // The id must be the one plexSource assigns. It ties the source to the real server's machine
    // identifier, so an answer with another identifier is refused even though its status is a
    // success.
    client->rememberMachineIdentifier(QStringLiteral("s1"), QString::fromLatin1(FakePlexServer::kMachineId));

    IptvSource alone = plexSource(impostor.baseUrl());
    EXPECT_EQ(errorOf([&] { runTask(client->authenticate(alone)); }),
              "Plex auth failed (another server answered)");

    IptvSource source = plexSource(impostor.baseUrl());
    source.alternateServerUrl = real.baseUrl();
    const MediaServerSession session = runTask(client->authenticate(source));
    EXPECT_EQ(session.base, real.baseUrl());
    // The log covers both sign-ins, the one with this server alone and the one where the real
    // server won. The header and the address are checked separately because a token could travel
    // in either.
    for (const RecordedRequest &req : impostor.server.requests())
        EXPECT_FALSE(req.hasHeader("X-Plex-Token")) << req.path.toStdString();
    EXPECT_EQ(impostor.requestsWithTokenInAddress(), 0);
}

TEST(PlexSignIn, TheFastProviderSignsInAtTheLineupAndHasNoBase) {
    FakePlexCloud cloud;
    auto client = makePlexClient(servicesOf(cloud));
    IptvSource byName = fastSource(cloud);
    byName.serverUrl = cloud.epgBase();
    EXPECT_TRUE(client->isFastProvider(byName));
    // The trimmed user name is enough to mark the FAST provider, even when the address points
    // elsewhere.
    IptvSource byUser = plexSource(QStringLiteral("http://elsewhere"));
    byUser.username = QStringLiteral(" plex-fast ");
    EXPECT_TRUE(client->isFastProvider(byUser));
    EXPECT_FALSE(client->isFastProvider(plexSource(QStringLiteral("http://127.0.0.1:1"))));

    // No identity probe takes place here: the lineup request itself proves the token. It asks for
    // a container of size 0, so no channels are requested just to sign in.
    const MediaServerSession session = runTask(client->authenticate(byName));
    EXPECT_EQ(session.userId, "plex-fast");
    EXPECT_EQ(session.token, FakePlexCloud::kToken);
    EXPECT_FALSE(session.base);
    EXPECT_EQ(cloud.epg.requestCount(QStringLiteral("/identity")), 0);
    const RecordedRequest lineup = *cloud.epg.lastRequest(QStringLiteral("/lineups/plex/channels"));
    EXPECT_EQ(lineup.queryValue(QStringLiteral("X-Plex-Container-Size")), "0");
    EXPECT_EQ(lineup.header("X-Plex-Provider-Version"), "6.5.0");
    EXPECT_EQ(lineup.header("X-Plex-Model"), "hosted");
    EXPECT_EQ(lineup.header("Origin"), "http://web.plex.test");
    EXPECT_EQ(lineup.header("Referer"), "http://web.plex.test/");
    // Content still has a base, the video-on-demand service, although the session has none.
    EXPECT_EQ(client->contentBase(byName), cloud.vodBase());

    cloud.setSignInStatus(503);
    EXPECT_EQ(errorOf([&] { runTask(client->authenticate(byName)); }), "Plex Live TV auth failed (503)");
}

// The source carries a token by default, so the exact comparisons would show it if it were added.
// Full addresses pass through unchanged, a null or missing path gives no address, and a path is
// joined to the source address without doubling the slash. A base passed as third argument
// replaces the source address.
TEST(PlexSignIn, ArtworkAddressesNeverHoldTheToken) {
    auto client = makePlexClient();
    const IptvSource source = plexSource(QStringLiteral("http://pms:32400/"));
    EXPECT_EQ(client->absPath(source, QStringLiteral("https://img.example/a.jpg")),
              "https://img.example/a.jpg");
    EXPECT_FALSE(client->absPath(source, QString()));
    EXPECT_FALSE(client->absPath(source, std::nullopt));
    EXPECT_EQ(client->absPath(source, QStringLiteral("/library/metadata/5/thumb/1?w=3")),
              "http://pms:32400/library/metadata/5/thumb/1?w=3");
    EXPECT_EQ(client->absPath(source, QStringLiteral("/p"), QStringLiteral("http://o")), "http://o/p");
}
