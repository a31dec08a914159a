#include "services/catalog/custom_catalog_client.h"

#include "core/errors.h"
#include "services/network/http_client.h"
#include "services/network/platform_http_client.h"

#include "support/fake_http_server.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

CatalogClientProfile desktopProfile() { return catalogClientProfileForDevice(QStringLiteral("2.4.1")); }

template <typename Task> QString failureOf(Task task) {
    try {
        runTask(std::move(task));
    } catch (const UserFacingError &e) {
        return e.message();
    } catch (const DecodeError &e) {
        return QStringLiteral("decode: ") + e.message();
    }
    return QStringLiteral("<no failure>");
}

HttpResult answer(int status, const QByteArray &body, const QByteArray &contentType = "application/json") {
    HttpResult result;
    result.status = status;
    result.headers.set("Content-Type", contentType);
    result.body = body;
    return result;
}

} // namespace

TEST(CatalogClientProfileTest, IdentityHeadersAndQueryKeysSkipBlanksAndNormaliseCapabilities) {
    struct Case {
        const char *name;
        CatalogClientProfile profile;
        StringMap headers;
    };
    const Case cases[] = {
        {"all four",
         {QStringLiteral(" 1.2.3 "), QStringLiteral("windows"), QStringLiteral("desktop"),
          {QStringLiteral("Torrent"), QStringLiteral("p2p"), QStringLiteral("offline"), QStringLiteral(" "),
           QStringLiteral("TORRENTS")}},
         {{"X-KIVO-Version", "1.2.3"},
          {"X-KIVO-Platform", "windows"},
          {"X-KIVO-Device", "desktop"},
          {"X-KIVO-Capabilities", "torrents,downloads"}}},
        {"blanks sent as nothing",
         {QStringLiteral(""), QStringLiteral("  "), QStringLiteral("tv"), {}},
         {{"X-KIVO-Device", "tv"}}},
        {"nothing set", {}, {}},
        {"unknown capability kept lower-cased",
         {std::nullopt, std::nullopt, std::nullopt, {QStringLiteral(" Cast ")}},
         {{"X-KIVO-Capabilities", "cast"}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.profile.httpHeaders(), c.headers) << c.name;
        StringMap query;
        for (const auto &[name, value] : c.headers)
            query.append({QString(name).remove(QStringLiteral("X-")).toLower().replace(u'-', u'_'), value});
        EXPECT_EQ(c.profile.queryParameters(), query) << c.name;
    }
    EXPECT_TRUE(cases[0].profile.hasCapability(QStringLiteral("magnet")));
    EXPECT_FALSE(cases[0].profile.hasCapability(QStringLiteral(" ")));
    EXPECT_FALSE(cases[1].profile.hasCapability(QStringLiteral("downloads")));
}

TEST(CatalogClientProfileTest, DeviceTokensFollowTheHost) {
    struct Case {
        CatalogDeviceFacts facts;
        const char *platform;
        const char *device;
        QStringList capabilities;
    };
    const Case cases[] = {
        {{}, "windows", "desktop", {"torrents", "downloads"}},
        {{CatalogHostKind::desktop, true, true}, "windows", "tv", {"torrents", "downloads"}},
        {{CatalogHostKind::desktop, false, false}, "windows", "mobile", {"torrents", "downloads"}},
        {{CatalogHostKind::tizen, true, false}, "tizen", "tv", {}},
        {{CatalogHostKind::webos, true, false}, "webos", "tv", {}},
    };
    for (const Case &c : cases) {
        const CatalogClientProfile p = catalogClientProfileForDevice(QStringLiteral("3.0"), c.facts);
        EXPECT_EQ(p.platform, QString::fromLatin1(c.platform));
        EXPECT_EQ(p.device, QString::fromLatin1(c.device));
        EXPECT_EQ(p.capabilities, c.capabilities);
        EXPECT_EQ(p.appVersion, QStringLiteral("3.0"));
    }
}

TEST(CustomCatalogClientTest, JoinPlacesEndpointsBesideTheCatalogue) {
    const struct {
        const char *base;
        const char *path;
        const char *expected;
    } cases[] = {
        {"https://c.test/api/catalog", "/browse", "https://c.test/api/browse"},
        {"https://c.test/api/catalog/", "/browse", "https://c.test/api/browse"},
        {"https://c.test/lists/catalog.json", "/browse", "https://c.test/lists/browse"},
        {"https://c.test/lists/CAT.JS?x=1", "search", "https://c.test/lists/search"},
        {"https://c.test/media", "/browse", "https://c.test/media/browse"},
        {" https://c.test:8443 ", "/browse", "https://c.test:8443/browse"},
        {"http://c.test/a/Catalog?k=v#frag", "/items/7/episodes", "http://c.test/a/Catalog/items/7/episodes"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CustomCatalogClient::join(QString::fromLatin1(c.base), QString::fromLatin1(c.path)).toString(),
                  QString::fromLatin1(c.expected))
            << c.base;
}

TEST(CustomCatalogClientTest, ClientQueryKeepsTheAddressOwnKeysAndFragment) {
    CustomCatalogClient client;
    EXPECT_EQ(client.withClientQuery(QStringLiteral("https://c.test/catalog.json")),
              QStringLiteral("https://c.test/catalog.json"));
    client.profile = CatalogClientProfile{QStringLiteral("1.0 beta"), QStringLiteral("windows"),
                                          QStringLiteral("desktop"), {QStringLiteral("torrents")}};
    const struct {
        const char *url;
        const char *expected;
    } cases[] = {
        {"https://c.test/catalog.json",
         "https://c.test/catalog.json?kivo_version=1.0+beta&kivo_platform=windows&kivo_device=desktop"
         "&kivo_capabilities=torrents"},
        {"https://c.test/c?kivo_device=tv&a=1",
         "https://c.test/c?kivo_device=tv&a=1&kivo_version=1.0+beta&kivo_platform=windows&kivo_capabilities=torrents"},
        {"https://c.test/c#top",
         "https://c.test/c?kivo_version=1.0+beta&kivo_platform=windows&kivo_device=desktop"
         "&kivo_capabilities=torrents#top"},
        {"https://c.test/c?kivo_version=9&kivo_platform=x&kivo_device=y&kivo_capabilities=z",
         "https://c.test/c?kivo_version=9&kivo_platform=x&kivo_device=y&kivo_capabilities=z"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(client.withClientQuery(QString::fromLatin1(c.url)), QString::fromLatin1(c.expected)) << c.url;

    EXPECT_TRUE(CustomCatalogClient::localeQuery(QStringLiteral("  ")).isEmpty());
    EXPECT_EQ(CustomCatalogClient::localeQuery(QStringLiteral(" de-DE ")), (StringMap{{"locale", "de-DE"}}));
}

TEST(CustomCatalogClientTest, BearerHeaderFromTheToken) {
    const struct {
        std::optional<QString> token;
        StringMap expected;
    } cases[] = {
        {QStringLiteral("  abc  "), {{"Authorization", "Bearer abc"}}},
        {QStringLiteral("BEARER xyz"), {{"Authorization", "BEARER xyz"}}},
        {QStringLiteral("bearerxyz"), {{"Authorization", "Bearer bearerxyz"}}},
        {QStringLiteral("   "), {}},
        {std::nullopt, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CustomCatalogClient::authHeaders(c.token), c.expected) << c.token.value_or("<none>").toStdString();
}

TEST(CustomCatalogClientTest, ErrorTextOfAnAnswer) {
    const struct {
        QByteArray body;
        QByteArray contentType;
        const char *expected;
    } cases[] = {
        {R"({"error":{"code":4,"detail":"  Not in your region  "}})", "application/json", "Not in your region"},
        {R"({"error":"  ","message":"Gone"})", "application/json", "Gone"},
        {R"({"error":7,"errorMessage":"Bad id"})", "application/json", "Bad id"},
        {"<html>oops</html>", "text/html", "Catalog item failed (502)"},
        {R"(["error"])", "application/json", "Catalog item failed (502)"},
        {"{\"message\":\"Pr\xe9vu\"}", "application/json; charset=iso-8859-1", "Pr\u00e9vu"},
        {"{\"message\":\"\xff\xfe\"}", "application/json", "Catalog item failed (502)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(catalogHttpError(QStringLiteral("item"), answer(502, c.body, c.contentType)),
                  QString::fromUtf8(c.expected))
            << c.body.toStdString();
}

TEST(CatalogClientGateTest, ErrorTextsForTheScreens) {
    EXPECT_EQ(CatalogMinVersionException(QStringLiteral(" 3.0.0 "), QStringLiteral("2.4.1")).toString(),
              QStringLiteral("This catalog requires KIVO 3.0.0 or later (this app is 2.4.1). Update KIVO to continue."));
    const struct {
        QStringList requirements;
        std::optional<QString> platform;
        std::optional<QString> device;
        CatalogClientMismatch mismatch;
        const char *expected;
    } cases[] = {
        {{"P2P", "offline"}, "tizen", "tv", CatalogClientMismatch::capability,
         "This catalog needs torrent playback, which is not available on this device."},
        {{"Offline", "downloads", "cast", " "}, "tizen", "tv", CatalogClientMismatch::capability,
         "This catalog needs downloads, cast, which is not available on this device."},
        {{}, "windows", "desktop", CatalogClientMismatch::capability,
         "This catalog is not available on this device (windows desktop)."},
        {{"torrents"}, " ", "tv", CatalogClientMismatch::platform,
         "This catalog is not available on this device (tv)."},
        {{}, std::nullopt, std::nullopt, CatalogClientMismatch::version,
         "This catalog is not available on this device."},
    };
    for (const auto &c : cases) {
        const CatalogUnsupportedException error(c.requirements, c.platform, c.device, c.mismatch);
        EXPECT_EQ(error.toString(), QString::fromLatin1(c.expected));
        EXPECT_EQ(error.requirements(), c.requirements);
        EXPECT_EQ(error.mismatch(), c.mismatch);
    }
}

TEST(CustomCatalogClientTest, ParseReadsTheRootAndRefusesDocumentsOfTheWrongForm) {
    CustomCatalogClient client;
    const CustomCatalogParseResult list = client.parse(QStringLiteral(R"([{"id":"a"},{"id":"b"}])"));
    EXPECT_EQ(list.version, 1);
    EXPECT_FALSE(list.isQueryApi());
    EXPECT_FALSE(list.name);

    const CustomCatalogParseResult root = client.parse(QStringLiteral(
        R"({"name":"Films","version":2.9,"capabilities":"search|browse","min_version":3,"itemCount":41.7,)"
        R"("epg":" guide.xml ","headers":{"Referer":"https://r.test/"},"ua":"Cat/1"})"));
    EXPECT_EQ(root.name, QStringLiteral("Films"));
    EXPECT_EQ(root.version, 2);
    EXPECT_TRUE(root.isQueryApi());
    EXPECT_EQ(root.capabilities, (QStringList{"search", "browse"}));
    EXPECT_EQ(root.minVersion, QStringLiteral("3"));
    EXPECT_EQ(root.itemCount, 41);
    EXPECT_EQ(root.epgUrl, QStringLiteral("guide.xml"));
    EXPECT_EQ(root.playHeaders, (StringMap{{"Referer", "https://r.test/"}, {"User-Agent", "Cat/1"}}));

    EXPECT_TRUE(client.parse(QStringLiteral(R"({"version":1,"capabilities":["search"]})")).isQueryApi());
    EXPECT_FALSE(client.parse(QStringLiteral(R"({"version":2})")).itemCount);
    EXPECT_EQ(client.parse(QStringLiteral(R"({"items":null,"entries":[]})")).itemCount, 0);

    const struct {
        const char *body;
        const char *expected;
    } failures[] = {
        {"\"text\"", "Custom catalog must be a JSON object or array."},
        {R"({"items":{}})", "Custom catalog JSON must include an \"items\" array (or be a top-level array)."},
        {R"({"items":null,"entries":"x"})", "Custom catalog JSON must include an \"items\" array (or be a top-level array)."},
    };
    for (const auto &f : failures) {
        try {
            client.parse(QString::fromUtf8(f.body));
            ADD_FAILURE() << "no failure for " << f.body;
        } catch (const DecodeError &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(f.expected));
        }
    }
    for (const char *body : {"{", R"({"name":5})", R"({"version":"2"})", R"({"itemCount":true})"})
        EXPECT_THROW(client.parse(QString::fromUtf8(body)), DecodeError) << body;
}

class CatalogServerTest : public ::testing::Test {
protected:
    FakeHttpServer server;
    CustomCatalogClient client{createPlatformHttpClient()};

    QCoro::Task<CustomCatalogParseResult> fetch(const QString &path, StringMap headers = {}) {
        client.profile = desktopProfile();
        return client.fetchRoot(server.url(path), std::nullopt, std::move(headers), desktopProfile(),
                                QStringLiteral("src-1"));
    }
};

TEST_F(CatalogServerTest, RootRequestCarriesIdentityAndTokenAndRemembersHeaders) {
    server.route("GET", "/api/catalog",
                 FakeResponse::json(R"({"name":"Mine","version":2,"headers":{"Referer":"https://r.test/"}})"));
    const CustomCatalogParseResult result =
        runTask(fetch(QStringLiteral("/api/catalog?kivo_device=tv"), CustomCatalogClient::authHeaders(QStringLiteral(" tok "))));
    EXPECT_EQ(result.name, QStringLiteral("Mine"));
    EXPECT_TRUE(result.isQueryApi());

    const std::optional<RecordedRequest> req = server.lastRequest(QStringLiteral("/api/catalog"));
    ASSERT_TRUE(req);
    EXPECT_EQ(req->header("Authorization"), "Bearer tok");
    EXPECT_EQ(req->header("X-KIVO-Version"), "2.4.1");
    EXPECT_EQ(req->header("X-KIVO-Platform"), "windows");
    EXPECT_EQ(req->header("X-KIVO-Device"), "desktop");
    EXPECT_EQ(req->header("X-KIVO-Capabilities"), "torrents,downloads");
    EXPECT_EQ(req->rawQuery,
              QStringLiteral("kivo_device=tv&kivo_version=2.4.1&kivo_platform=windows&kivo_capabilities=torrents%2Cdownloads"));

    const QString url = server.url(QStringLiteral("/api/catalog?kivo_device=tv"));
    EXPECT_EQ(client.playHeadersFor(url), (StringMap{{"Referer", "https://r.test/"}}));
    // A later root without playback headers forgets them.
    server.route("GET", "/api/catalog", FakeResponse::json(R"({"name":"Mine"})"));
    runTask(fetch(QStringLiteral("/api/catalog?kivo_device=tv")));
    EXPECT_TRUE(client.playHeadersFor(url).isEmpty());
    EXPECT_FALSE(server.lastRequest(QStringLiteral("/api/catalog"))->hasHeader("Authorization"));
}

TEST_F(CatalogServerTest, ErrorAnswersGiveTheirTextsAndRememberNothing) {
    const struct {
        int status;
        const char *expected;
    } cases[] = {
        {401, "Catalog auth failed (401) — check the access token"},
        {403, "Catalog auth failed (403) — check the access token"},
        {404, "Failed to fetch catalog (404)"},
        {500, "Failed to fetch catalog (500)"},
    };
    for (const auto &c : cases) {
        server.route("GET", "/c.json", FakeResponse::json(R"({"error":"nope","headers":{"X-A":"1"}})", c.status));
        EXPECT_EQ(failureOf(fetch(QStringLiteral("/c.json"))), QString::fromUtf8(c.expected)) << c.status;
    }
    server.route("GET", "/c.json", FakeResponse::text("not json", 200));
    EXPECT_TRUE(failureOf(fetch(QStringLiteral("/c.json"))).startsWith(u"decode: Custom catalog is not valid JSON"));
    server.route("GET", "/c.json", FakeResponse::json("{\"name\":\"\xc3\x28\"}"));
    EXPECT_EQ(failureOf(fetch(QStringLiteral("/c.json"))), QStringLiteral("decode: Custom catalog is not valid UTF-8"));
    EXPECT_TRUE(client.playHeadersFor(server.url(QStringLiteral("/c.json"))).isEmpty());
}

TEST_F(CatalogServerTest, RootBodyIsCappedAt64MiB) {
    // A valid document padded with blanks to exactly the cap.
    QByteArray body(CustomCatalogClient::kMaxRootBytes, ' ');
    body[0] = '[';
    body[body.size() - 1] = ']';
    server.route("GET", "/exact.json", FakeResponse::json(body));
    EXPECT_EQ(runTask(fetch(QStringLiteral("/exact.json")), std::chrono::minutes(2)).version, 1);

    body.insert(1, ' ');
    server.route("GET", "/over.json", FakeResponse::json(body));
    EXPECT_EQ(failureOf(fetch(QStringLiteral("/over.json"))), QStringLiteral("Catalog is too large"));
}

TEST_F(CatalogServerTest, TokenIsNotSentToAnotherOriginAfterARedirect) {
    FakeHttpServer other;
    other.route("GET", "/catalog.json", FakeResponse::json(R"({"name":"Moved"})"));
    server.route("GET", "/catalog.json",
                 FakeResponse::withStatus(302).header("Location", other.url(QStringLiteral("/catalog.json")).toUtf8()));
    const CustomCatalogParseResult result =
        runTask(fetch(QStringLiteral("/catalog.json"), CustomCatalogClient::authHeaders(QStringLiteral("secret"))));
    EXPECT_EQ(result.name, QStringLiteral("Moved"));
    EXPECT_EQ(server.lastRequest()->header("Authorization"), "Bearer secret");
    ASSERT_TRUE(other.lastRequest());
    EXPECT_FALSE(other.lastRequest()->hasHeader("Authorization"));
    EXPECT_EQ(other.lastRequest()->header("X-KIVO-Device"), "desktop");
}

TEST_F(CatalogServerTest, GetLaysCallerHeadersOverTheIdentity) {
    server.route("GET", "/browse", FakeResponse::json(R"({"items":[]})"));
    client.profile = desktopProfile();
    const HttpResult result = runTask(client.get(
        server.url(QStringLiteral("/browse?page=2")),
        {{QStringLiteral("x-kivo-device"), QStringLiteral("kiosk")}, {QStringLiteral("Authorization"), QStringLiteral("Bearer t")}}));
    EXPECT_EQ(result.status, 200);
    const RecordedRequest req = *server.lastRequest(QStringLiteral("/browse"));
    EXPECT_EQ(req.header("X-KIVO-Device"), "kiosk");
    EXPECT_EQ(req.header("X-KIVO-Platform"), "windows");
    EXPECT_EQ(req.header("Authorization"), "Bearer t");
    EXPECT_EQ(req.queryValue(QStringLiteral("page")), QStringLiteral("2"));
    EXPECT_EQ(req.queryValue(QStringLiteral("kivo_capabilities")), QStringLiteral("torrents,downloads"));
}
