#include "services/iptv/stalker_client.h"

#include "core/errors.h"
#include "services/background/interactive_work_gate.h"
#include "services/diagnostics/log_redactor.h"
#include "services/network/platform_http_client.h"
#include "services/network/prioritized_http_client.h"

#include "fake_stalker_portal.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

const QString kMac = QStringLiteral("00:1A:79:12:34:56");
const QByteArray kCookie = "mac=00%3A1A%3A79%3A12%3A34%3A56; stb_lang=en; timezone=Europe%2FParis";

IptvSource stalkerSource(const QString &portal, const QString &mac = QStringLiteral("00:1a:79:12:34:56"),
                         std::optional<QString> serial = std::nullopt) {
    IptvSource source(QStringLiteral("s1"), QStringLiteral("Box"), IptvSourceType::stalker, DateTime());
    source.serverUrl = portal;
    source.username = mac;
    source.password = std::move(serial);
    return source;
}

template <typename Task> QString errorOf(Task task) {
    try {
        runTask(std::move(task));
    } catch (const UserFacingError &e) {
        return e.message();
    } catch (const NetworkError &e) {
        return QStringLiteral("network: ") + e.message();
    }
    return QStringLiteral("<no failure>");
}

class StalkerSessionTest : public ::testing::Test {
protected:
    StalkerSession open(const IptvSource &source) { return runTask(client.session(source)); }

    FakeStalkerPortal portal;
    ManualClock clock;
    std::shared_ptr<InteractiveWorkGate> gate = std::make_shared<InteractiveWorkGate>(clock);
    StalkerClient client{std::make_shared<PrioritizedHttpClient>(createPlatformHttpClient(), gate), clock};
};

} // namespace

TEST(StalkerMacTest, NormalisesSixPairsAndRejectsOtherDigitCounts) {
    const struct {
        const char *input;
        const char *expected; // nullptr: rejected
    } cases[] = {
        {"00:1a:79:12:34:56", "00:1A:79:12:34:56"},
        {" 001A79123456 ", "00:1A:79:12:34:56"},
        {"00-1a-79-ab-cd-ef", "00:1A:79:AB:CD:EF"},
        {"pt 00.1A.79.12.34.56", "00:1A:79:12:34:56"}, // letters past F are dropped, not counted
        {"00:1A:79:12:34", nullptr},
        {"00:1A:79:12:34:56:7", nullptr},
        {"", nullptr},
        {"zz:zz:zz:zz:zz:zz", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        if (c.expected) {
            EXPECT_EQ(StalkerClient::normalizeMac(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected));
        } else {
            try {
                StalkerClient::normalizeMac(QString::fromUtf8(c.input));
                ADD_FAILURE() << "accepted";
            } catch (const UserFacingError &e) {
                EXPECT_EQ(e.message(), "Enter a valid MAC address (12 hex digits, e.g. 00:1A:79:12:34:56)");
            }
        }
    }
}

TEST(StalkerHeadersTest, CarryTheBoxIdentityTokenCookieAndReferer) {
    const HttpHeaders h = StalkerClient::headers(kMac, QStringLiteral(" http://p.test/c/ "),
                                                 QStringLiteral(" SN42 "), QStringLiteral("abc"));
    QList<QByteArray> names;
    for (const auto &field : h)
        names.append(field.first);
    EXPECT_EQ(names, (QList<QByteArray>{"User-Agent", "Accept", "Content-Type", "X-User-Agent",
                                        "Authorization", "Cookie", "Referer"}));
    EXPECT_EQ(h.valueOr("User-Agent"),
              "Mozilla/5.0 (QtEmbedded; U; Linux; C) AppleWebKit/533.3 (KHTML, like Gecko) "
              "MAG200 stbapp ver: 2 rev: 250 Safari/533.3");
    EXPECT_EQ(h.valueOr("Accept"), "*/*");
    EXPECT_EQ(h.valueOr("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
    EXPECT_EQ(h.valueOr("X-User-Agent"), "Model: MAG250; Link: WiFi");
    EXPECT_EQ(h.valueOr("Authorization"), "Bearer abc");
    EXPECT_EQ(h.valueOr("Cookie"), kCookie + "; sn=SN42");
    EXPECT_EQ(h.valueOr("Referer"), "http://p.test/c/");

    const HttpHeaders plain =
        StalkerClient::headers(kMac, QStringLiteral("http://p.test/portal//"), QStringLiteral("  "));
    EXPECT_EQ(plain.valueOr("Authorization"), "Bearer ");
    EXPECT_EQ(plain.valueOr("Cookie"), kCookie);
    EXPECT_EQ(plain.valueOr("Referer"), "http://p.test/portal/c/");
}

TEST(StalkerQueryTest, FormEncodesKeysAndValuesInOrder) {
    EXPECT_EQ(
        StalkerClient::encodeQuery({{QStringLiteral("type"), QStringLiteral("itv")},
                                    {QStringLiteral("token"), QString()},
                                    {QStringLiteral("cmd"), QStringLiteral("ffmpeg http://a/b?c=1&d=é")}}),
        QStringLiteral("type=itv&token=&cmd=ffmpeg+http%3A%2F%2Fa%2Fb%3Fc%3D1%26d%3D%C3%A9"));
}

TEST_F(StalkerSessionTest, DiscoveryTriesEveryPathOnThePortalThenOnItsCFolder) {
    portal.setApiPath(QStringLiteral("/c/portal.php"));
    const StalkerSession session = open(
        stalkerSource(portal.portalUrl() + "/", QStringLiteral("001a79123456"), QStringLiteral(" SN42 ")));

    EXPECT_EQ(portal.log(), (QStringList{"GET /server/load.php handshake", "GET /portal.php handshake",
                                         "GET /stalker_portal/server/load.php handshake",
                                         "GET /c/server/load.php handshake", "GET /c/portal.php handshake",
                                         "GET /c/portal.php get_profile"}));
    EXPECT_EQ(session.token, "T1");
    EXPECT_EQ(session.base, portal.portalUrl() + "/c/");
    EXPECT_EQ(session.apiPath, "portal.php");
    EXPECT_EQ(session.portal, portal.portalUrl() + "/");
    EXPECT_EQ(session.mac, kMac);
    EXPECT_EQ(session.sn, QStringLiteral("SN42"));

    const RecordedRequest handshake = portal.requestsFor("handshake").last();
    EXPECT_EQ(handshake.rawQuery, "type=stb&action=handshake&prehash=0&token=&JsHttpRequest=1-xml");
    // The empty token leaves "Bearer " (servers drop the trailing blank).
    EXPECT_EQ(handshake.header("Authorization").trimmed(), "Bearer");
    EXPECT_EQ(handshake.header("Cookie"), kCookie + "; sn=SN42");
    EXPECT_EQ(handshake.header("Referer"), (portal.portalUrl() + "/c/").toUtf8());
    EXPECT_EQ(handshake.header("X-User-Agent"), "Model: MAG250; Link: WiFi");

    const RecordedRequest profile = portal.requestsFor("get_profile").first();
    EXPECT_EQ(profile.header("Authorization"), "Bearer T1");
    EXPECT_EQ(profile.header("Cookie"), kCookie + "; sn=SN42");
    const QList<QPair<QString, QString>> items = profile.query.queryItems(QUrl::FullyDecoded);
    QStringList keys;
    for (const auto &item : items)
        keys.append(item.first);
    EXPECT_EQ(keys, (QStringList{"type", "action", "hd", "ver", "num_banks", "sn", "stb_type",
                                 "image_version", "auth_second_step", "hw_version", "hw_version_2",
                                 "device_id", "device_id2", "signature", "api_signature", "JsHttpRequest"}));
    EXPECT_EQ(portalParam(profile, "sn"), "SN42");
    EXPECT_EQ(portalParam(profile, "stb_type"), "MAG250");
    EXPECT_EQ(
        portalParam(profile, "ver"),
        "ImageDescription: 0.2.18-r14-pub-250; ImageDate: Fri Jan 15 15:20:44 EET 2016; PORTAL version: "
        "5.6.0; API Version: JS API version: 328; STB API version: 134; Player Engine version: 0x566");
}

TEST_F(StalkerSessionTest, APortalEndingInCTriesItselfFirstThenThePortalWithoutIt) {
    portal.setApiPath(QStringLiteral("/stalker_portal/server/load.php"));
    const StalkerSession session = open(stalkerSource(portal.portalUrl() + "/c"));
    EXPECT_EQ(portal.log(), (QStringList{"GET /c/server/load.php handshake", "GET /c/portal.php handshake",
                                         "GET /c/stalker_portal/server/load.php handshake",
                                         "GET /server/load.php handshake", "GET /portal.php handshake",
                                         "GET /stalker_portal/server/load.php handshake",
                                         "GET /stalker_portal/server/load.php get_profile"}));
    EXPECT_EQ(session.base, portal.portalUrl() + "/");
    EXPECT_EQ(portal.requestsFor("handshake").first().header("Referer"),
              (portal.portalUrl() + "/c/").toUtf8());
}

TEST_F(StalkerSessionTest, RateLimitStopsDiscoveryAtOnce) {
    portal.setApiPath(QStringLiteral("/portal.php"));
    portal.setHandshakeStatus(429);
    EXPECT_EQ(errorOf(client.authenticate(stalkerSource(portal.portalUrl()))),
              "Portal rate limited (429). Try again in a minute.");
    EXPECT_EQ(portal.log(), (QStringList{"GET /server/load.php handshake", "GET /portal.php handshake"}));
}

TEST_F(StalkerSessionTest, HandshakesWithoutTokenFailAfterEveryPathAndBase) {
    const struct {
        const char *name;
        FakeResponse answer;
    } cases[] = {
        {"server error", FakeResponse::withStatus(500)},
        {"not json", FakeResponse::text("<html>maintenance</html>")},
        {"list", FakeResponse::json("[]")},
        {"js not an object", FakeResponse::json(R"({"js":"T1"})")},
        {"blank token", FakeResponse::json(R"({"js":{"token":"  "}})")},
        {"null token", FakeResponse::json(R"({"js":{"token":null}})")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer server;
        server.setFallback([answer = c.answer](const RecordedRequest &) { return answer; });
        StalkerClient fresh(createPlatformHttpClient(), clock);
        EXPECT_EQ(errorOf(fresh.authenticate(stalkerSource(server.baseUrl()))), "Stalker handshake failed");
        EXPECT_EQ(server.requestCount(), 6);
    }
}

TEST_F(StalkerSessionTest, HandshakeReadsTheCharsetOfItsAnswerAndTrimsTheToken) {
    FakeHttpServer server;
    // "Ä" in Latin-1 is one byte that is not valid UTF-8.
    server.route("GET", "/server/load.php",
                 FakeResponse::text("{\"js\":{\"token\":\" tok\xC4 \"}}", 200,
                                    "application/json; charset=ISO-8859-1"));
    StalkerClient fresh(createPlatformHttpClient(), clock);
    EXPECT_EQ(runTask(fresh.session(stalkerSource(server.baseUrl()))).token, QStringLiteral("tok\u00C4"));

    FakeHttpServer broken;
    broken.route("GET", "/server/load.php",
                 FakeResponse::text("{\"js\":{\"token\":\"tok\xC4\"}}", 200, "application/json"));
    StalkerClient other(createPlatformHttpClient(), clock);
    EXPECT_EQ(errorOf(other.authenticate(stalkerSource(broken.baseUrl()))), "Stalker handshake failed");
}

TEST_F(StalkerSessionTest, NetworkFailuresAreRememberedAndNamedInTheFinalError) {
    quint16 closedPort = 0;
    {
        FakeHttpServer gone;
        closedPort = gone.port();
    }
    const QString message =
        errorOf(client.authenticate(stalkerSource(QStringLiteral("http://127.0.0.1:%1").arg(closedPort))));
    EXPECT_TRUE(message.startsWith("Stalker handshake failed: ")) << message.toStdString();
    EXPECT_GT(message.size(), QStringLiteral("Stalker handshake failed: ").size());
}

TEST_F(StalkerSessionTest, SourcesWithoutPortalOrValidMacFailBeforeAnyRequest) {
    EXPECT_EQ(errorOf(client.authenticate(stalkerSource(QStringLiteral("   ")))), "Portal URL is missing");
    IptvSource noPortal = stalkerSource(QString());
    noPortal.serverUrl.reset();
    EXPECT_EQ(errorOf(client.authenticate(noPortal)), "Portal URL is missing");
    IptvSource noMac = stalkerSource(portal.portalUrl());
    noMac.username.reset();
    EXPECT_EQ(errorOf(client.authenticate(noMac)),
              "Enter a valid MAC address (12 hex digits, e.g. 00:1A:79:12:34:56)");
    EXPECT_EQ(portal.server.requestCount(), 0);
}

TEST_F(StalkerSessionTest, SessionIsReusedForThreeHundredSecondsThenReopenedOnTheRememberedPath) {
    const IptvSource source = stalkerSource(portal.portalUrl());
    const StalkerSession first = open(source);
    const int discovery = portal.server.requestCount();
    EXPECT_EQ(discovery, 6);

    clock.advanceMs(299'000);
    EXPECT_EQ(open(source).token, first.token);
    // The same portal and box through a differently written source share the session.
    EXPECT_EQ(open(stalkerSource(portal.portalUrl() + "//", QStringLiteral("00-1A-79-12-34-56"))).token,
              first.token);
    EXPECT_EQ(portal.server.requestCount(), discovery);

    clock.advanceMs(1'000);
    const StalkerSession second = open(source);
    EXPECT_EQ(second.token, "T2");
    EXPECT_EQ(portal.log().mid(discovery),
              (QStringList{"GET /c/portal.php handshake", "GET /c/portal.php get_profile"}));

    // Another box on the same portal has a session of its own.
    EXPECT_EQ(open(stalkerSource(portal.portalUrl(), QStringLiteral("00:1A:79:00:00:01"))).token, "T3");
}

TEST_F(StalkerSessionTest, ARememberedPathThatGivesNoTokenIsForgottenAndDiscoveryRuns) {
    const IptvSource source = stalkerSource(portal.portalUrl());
    open(source);
    portal.setApiPath(QStringLiteral("/server/load.php"));
    portal.server.clearRequests();
    clock.advanceMs(301'000);

    const StalkerSession moved = open(source);
    EXPECT_EQ(moved.base, portal.portalUrl() + "/");
    EXPECT_EQ(moved.apiPath, "server/load.php");
    EXPECT_EQ(portal.log(), (QStringList{"GET /c/portal.php handshake", "GET /server/load.php handshake",
                                         "GET /server/load.php get_profile"}));
}

TEST_F(StalkerSessionTest, ARateLimitOnTheRememberedPathFailsWithoutDiscovery) {
    const IptvSource source = stalkerSource(portal.portalUrl());
    open(source);
    portal.setHandshakeStatus(429);
    portal.server.clearRequests();
    clock.advanceMs(301'000);
    EXPECT_EQ(errorOf(client.authenticate(source)), "Portal rate limited (429). Try again in a minute.");
    EXPECT_EQ(portal.server.requestCount(), 1);
}

TEST_F(StalkerSessionTest, FetchFallsBackToPostWithTheQueryAsFormBody) {
    portal.onAction("get_genres", R"({"js":[{"id":"1","title":"News"}]})");
    portal.rejectGet("get_genres");
    const StalkerSession session = open(stalkerSource(portal.portalUrl(), kMac, QStringLiteral("SN1")));
    portal.server.clearRequests();

    const Json answer =
        runTask(client.portalFetchRetry(session, {{QStringLiteral("type"), QStringLiteral("itv")},
                                                  {QStringLiteral("action"), QStringLiteral("get_genres")}}));
    EXPECT_EQ(answer["js"][0]["title"], "News");
    EXPECT_EQ(portal.log(), (QStringList{"GET /c/portal.php get_genres", "POST /c/portal.php get_genres"}));
    const RecordedRequest post = portal.server.requests().last();
    EXPECT_EQ(post.rawQuery, "type=itv&action=get_genres&JsHttpRequest=1-xml");
    EXPECT_EQ(post.body, "type=itv&action=get_genres&JsHttpRequest=1-xml");
    EXPECT_EQ(post.header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
    EXPECT_EQ(post.header("Authorization"), "Bearer T1");
    EXPECT_EQ(post.header("Cookie"), kCookie + "; sn=SN1");
    EXPECT_EQ(post.header("Referer"), (portal.portalUrl() + "/c/").toUtf8());
}

TEST_F(StalkerSessionTest, FetchKeepsTheCallersJsHttpRequestPlace) {
    const StalkerSession session = open(stalkerSource(portal.portalUrl()));
    runTask(client.portalFetch(session, {{QStringLiteral("JsHttpRequest"), QStringLiteral("2")},
                                         {QStringLiteral("action"), QStringLiteral("x")}}));
    EXPECT_EQ(portal.server.requests().last().rawQuery, "JsHttpRequest=1-xml&action=x");
}

TEST_F(StalkerSessionTest, ARefusedRequestLogsInOnceMoreAndRetries) {
    portal.onAction("get_all_channels", R"({"js":{"data":[]}})");
    const IptvSource source = stalkerSource(portal.portalUrl());
    const StalkerSession session = open(source);
    portal.revokeTokens();
    portal.server.clearRequests();

    const Json answer = runTask(
        client.portalFetchRetry(session, {{QStringLiteral("action"), QStringLiteral("get_all_channels")}}));
    EXPECT_TRUE(answer["js"]["data"].is_array());
    EXPECT_EQ(portal.log(),
              (QStringList{"GET /c/portal.php get_all_channels", "POST /c/portal.php get_all_channels",
                           "GET /c/portal.php handshake", "GET /c/portal.php get_profile",
                           "GET /c/portal.php get_all_channels"}));
    EXPECT_EQ(portal.server.requests().last().header("Authorization"), "Bearer T2");
    // The fresh session replaced the refused one in the cache.
    EXPECT_EQ(open(source).token, "T2");
}

TEST_F(StalkerSessionTest, ARequestRefusedAfterReLoginFailsNamingItsAction) {
    for (const QString &action : {QStringLiteral("get_genres"), QString()}) {
        portal.rejectGet(action);
        portal.onAction(action,
                        [](const RecordedRequest &) { return FakeResponse::text("Authorization failed"); });
    }
    const StalkerSession session = open(stalkerSource(portal.portalUrl()));
    portal.server.clearRequests();
    EXPECT_EQ(errorOf(client.portalFetchRetry(session,
                                                {{QStringLiteral("action"), QStringLiteral("get_genres")}})),
              "Stalker authorization failed for get_genres");
    EXPECT_EQ(portal.server.requestCount(), 6);
    EXPECT_EQ(errorOf(client.portalFetchRetry(session, {{QStringLiteral("type"), QStringLiteral("x")}})),
              "Stalker authorization failed for request");

    // A re-login that cannot open a session fails with its own message.
    portal.setHandshakeStatus(429);
    EXPECT_EQ(errorOf(client.portalFetchRetry(session,
                                                {{QStringLiteral("action"), QStringLiteral("get_genres")}})),
              "Portal rate limited (429). Try again in a minute.");
}

TEST_F(StalkerSessionTest, AnswersThatAreNotObjectsGiveNothing) {
    const struct {
        const char *name;
        FakeResponse answer;
    } cases[] = {
        {"error status", FakeResponse::json(R"({"js":[]})", 500)},
        {"list", FakeResponse::json("[1]")},
        {"not json", FakeResponse::text("oops")},
        {"authorization failed inside json", FakeResponse::json(R"({"js":"Authorization failed"})")},
    };
    const StalkerSession session = open(stalkerSource(portal.portalUrl()));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        portal.onAction("probe", [answer = c.answer](const RecordedRequest &) { return answer; });
        portal.server.clearRequests();
        EXPECT_FALSE(
            runTask(client.portalFetch(session, {{QStringLiteral("action"), QStringLiteral("probe")}})));
        EXPECT_EQ(portal.log(), (QStringList{"GET /c/portal.php probe", "POST /c/portal.php probe"}));
    }
}

TEST_F(StalkerSessionTest, TheMacAddressIsMaskedInJournalLines) {
    const QString mac = QStringLiteral("00:1A:79:AB:CD:99"); // used by no other test
    EXPECT_TRUE(LogRedactor::instance().scrub("box " + mac).contains(mac));
    open(stalkerSource(portal.portalUrl(), mac.toLower(), QStringLiteral("SERIAL-7781")));
    const QString line = LogRedactor::instance().scrub("box " + mac + " sn SERIAL-7781");
    EXPECT_FALSE(line.contains(mac)) << line.toStdString();
    EXPECT_FALSE(line.contains("SERIAL-7781")) << line.toStdString();
}
