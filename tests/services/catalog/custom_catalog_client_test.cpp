/*
 * Follows the catalogue client from the identity it sends, through fetching and parsing a root, to
 * the browse, search, item and episode queries. Tables check the pure helpers, while two fixtures
 * run real requests against fake servers inside the test process. A root must be fetched before
 * queries that are to inherit from it, because the client remembers its headers and named sources.
 * Bodies from `kWorkerParseBytes` upwards take another parse path and return films and series as a
 * packed plan, so several tests run one document through both paths and compare the outcomes.
 */
#include "services/catalog/custom_catalog_client.h"

#include "core/errors.h"
#include "models/live_channel_index.h"
#include "services/ingest/vod_ingest_plan.h"
#include "services/network/http_client.h"
#include "services/network/platform_http_client.h"

#include "support/fake_catalog_server.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

// Gives the identity that the request tests expect on the wire: version 2.4.1, platform windows,
// device desktop, and torrents and downloads as capabilities.
CatalogClientProfile desktopProfile() { return catalogClientProfileForDevice(QStringLiteral("2.4.1")); }

// Hang guard of a fetch or parse of a root of near a megabyte or more, which a
// debug build on a busy machine takes well over the default's 20 s for.
constexpr auto kLargeRootWait = std::chrono::minutes(5);

// Runs a task to its end and turns a failure into text, so that one table can hold expected
// messages. Decode failures get the prefix "decode: " to keep them apart from messages meant for
// the user. Any other exception passes through and fails the test, and a task that succeeds gives
// "<no failure>", which matches none of the expected messages.
template <typename Task>
QString failureOf(Task task, std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    try {
        runTask(std::move(task), wait);
    } catch (const UserFacingError &e) {
        return e.message();
    } catch (const DecodeError &e) {
        return QStringLiteral("decode: ") + e.message();
    }
    return QStringLiteral("<no failure>");
}

// Builds an answer by hand, without a server. The content type is a parameter because it can name
// the character set in which the body is to be read.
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
    // The first case holds three spellings of torrents, one of downloads and a blank. They shrink
    // to "torrents,downloads", in the order of first appearance. Blank fields must leave out the
    // header altogether instead of sending an empty one, and an unknown capability is passed on in
    // lower case.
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
        // The expected query is derived from the expected headers, which ties the two forms
        // together: "X-KIVO-Version" loses its "X-" and becomes "kivo_version". A field added to
        // one form but not to the other would show up here.
        StringMap query;
        for (const auto &[name, value] : c.headers)
            query.append({QString(name).remove(QStringLiteral("X-")).toLower().replace(u'-', u'_'), value});
        EXPECT_EQ(c.profile.queryParameters(), query) << c.name;
    }
    // The question is normalised like the list, so "magnet" finds torrents. A blank name matches
    // nothing, although the list of the first profile contains a blank entry.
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
    // On the desktop host the two flags change the device word only: tv, mobile, or desktop when
    // no facts are given. Platform and capabilities stay as they are. The television hosts report
    // no capabilities, which is what gates torrents and downloads out for them.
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
    // Without a profile there is nothing to add, and the address comes back unchanged, with no "?"
    // at its end.
    EXPECT_EQ(client.withClientQuery(QStringLiteral("https://c.test/catalog.json")),
              QStringLiteral("https://c.test/catalog.json"));
    client.profile = CatalogClientProfile{QStringLiteral("1.0 beta"), QStringLiteral("windows"),
                                          QStringLiteral("desktop"), {QStringLiteral("torrents")}};
    // A key already in the address wins over the profile: `kivo_device=tv` stays and only the
    // other three are appended. When all four are present, nothing changes. New keys have to go in
    // front of the fragment, since whatever follows "#" isn't sent to the server. The blank in
    // "1.0 beta" is written as "+".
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

    // A blank locale gives no key at all, so the server never sees an empty `locale=`.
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
    // The required version is trimmed before it goes into the sentence.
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
        // The requirements are handed back as they were given. The normalising seen in the message
        // doesn't alter the stored list.
        EXPECT_EQ(error.requirements(), c.requirements);
        EXPECT_EQ(error.mismatch(), c.mismatch);
    }
}

TEST(CustomCatalogClientTest, ParseReadsTheRootAndRefusesDocumentsOfTheWrongForm) {
    CustomCatalogClient client;
    // Without a source id or a profile the parse still reads the root fields, and an array has no
    // place for a name, so that field stays empty.
    const CustomCatalogParseResult list = client.parse(QStringLiteral(R"([{"id":"a"},{"id":"b"}])"));
    EXPECT_EQ(list.version, 1);
    EXPECT_FALSE(list.isQueryApi());
    EXPECT_FALSE(list.name);

    // The root states a minimum version, but this client has no profile to compare it with, so the
    // parse only reports it. The number 3 becomes the text "3", and fractions are cut off: version
    // 2.9 gives 2 and the count 41.7 gives 41.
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
    // The user agent is folded into the same map as the other playback headers, so callers need to
    // apply only one map.
    EXPECT_EQ(root.playHeaders, (StringMap{{"Referer", "https://r.test/"}, {"User-Agent", "Cat/1"}}));

    // Listed capabilities make a query catalogue even at version 1. The two lines after it
    // separate an unknown count, where the root has no entries key, from a known count of 0, where
    // the list is present but empty.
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
    // The exception is caught by hand because its message is compared, not only its type.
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

// The server and the client live for one test each, so routes, recorded requests and remembered
// headers can't leak into another test.
class CatalogServerTest : public ::testing::Test {
protected:
    FakeHttpServer server;
    CustomCatalogClient client{createPlatformHttpClient()};

    // The profile goes in at two places: `client.profile` supplies the identity keys and headers
    // of the request, and the argument goes to `fetchRoot` itself. The assignment must come before
    // the call, or the request would be built without an identity.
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
    // The address keeps its own `kivo_device=tv`, while the device header still says desktop: an
    // own key holds back the query key but not the header. The comma between the capabilities is
    // percent-encoded.
    EXPECT_EQ(req->rawQuery,
              QStringLiteral("kivo_device=tv&kivo_version=2.4.1&kivo_platform=windows&kivo_capabilities=torrents%2Cdownloads"));

    const QString url = server.url(QStringLiteral("/api/catalog?kivo_device=tv"));
    // Headers are remembered under the address the caller used, with its own query but without the
    // identity keys added for the request.
    EXPECT_EQ(client.playHeadersFor(url), (StringMap{{"Referer", "https://r.test/"}}));
    // A later root without playback headers forgets them.
    server.route("GET", "/api/catalog", FakeResponse::json(R"({"name":"Mine"})"));
    runTask(fetch(QStringLiteral("/api/catalog?kivo_device=tv")));
    EXPECT_TRUE(client.playHeadersFor(url).isEmpty());
    // The second fetch was made without a token, so the client must not have kept the first one
    // for itself.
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
    // The text depends on the status alone. The body's own "nope" is not shown, and the headers in
    // it must not be remembered, as the check at the end of this test confirms.
    for (const auto &c : cases) {
        server.route("GET", "/c.json", FakeResponse::json(R"({"error":"nope","headers":{"X-A":"1"}})", c.status));
        EXPECT_EQ(failureOf(fetch(QStringLiteral("/c.json"))), QString::fromUtf8(c.expected)) << c.status;
    }
    server.route("GET", "/c.json", FakeResponse::text("not json", 200));
    EXPECT_TRUE(failureOf(fetch(QStringLiteral("/c.json"))).startsWith(u"decode: Custom catalog is not valid JSON"));
    // The byte C3 announces a two-byte character, but 28 can't be its second byte, so decoding
    // fails. That gets a message of its own, apart from the one for text that decodes but isn't
    // JSON.
    server.route("GET", "/c.json", FakeResponse::json("{\"name\":\"\xc3\x28\"}"));
    EXPECT_EQ(failureOf(fetch(QStringLiteral("/c.json"))), QStringLiteral("decode: Custom catalog is not valid UTF-8"));
    EXPECT_TRUE(client.playHeadersFor(server.url(QStringLiteral("/c.json"))).isEmpty());
}

TEST_F(CatalogServerTest, RootBodyIsCappedAt64MiB) {
    // A valid document padded with blanks to exactly the cap.
    QByteArray body(CustomCatalogClient::kMaxRootBytes, ' ');
    // The brackets overwrite the first and last blank instead of being added, which keeps the
    // length at the cap. The outcome is an empty array, read as version 1.
    body[0] = '[';
    body[body.size() - 1] = ']';
    server.route("GET", "/exact.json", FakeResponse::json(body));
    EXPECT_EQ(runTask(fetch(QStringLiteral("/exact.json")), kLargeRootWait).version, 1);

    // One more blank between the brackets leaves the JSON valid, so size is the sole reason for
    // the refusal.
    body.insert(1, ' ');
    server.route("GET", "/over.json", FakeResponse::json(body));
    EXPECT_EQ(failureOf(fetch(QStringLiteral("/over.json")), kLargeRootWait),
              QStringLiteral("Catalog is too large"));
}

TEST_F(CatalogServerTest, TokenIsNotSentToAnotherOriginAfterARedirect) {
    // A second server listens at an address of its own, which makes it a different origin for the
    // redirect.
    FakeHttpServer other;
    other.route("GET", "/catalog.json", FakeResponse::json(R"({"name":"Moved"})"));
    server.route("GET", "/catalog.json",
                 FakeResponse::withStatus(302).header("Location", other.url(QStringLiteral("/catalog.json")).toUtf8()));
    const CustomCatalogParseResult result =
        runTask(fetch(QStringLiteral("/catalog.json"), CustomCatalogClient::authHeaders(QStringLiteral("secret"))));
    EXPECT_EQ(result.name, QStringLiteral("Moved"));
    // The first origin still has to get the token. After the redirect only the identity headers
    // travel on, because the token was given for the first server and not for the one it points
    // to.
    EXPECT_EQ(server.lastRequest()->header("Authorization"), "Bearer secret");
    ASSERT_TRUE(other.lastRequest());
    EXPECT_FALSE(other.lastRequest()->hasHeader("Authorization"));
    EXPECT_EQ(other.lastRequest()->header("X-KIVO-Device"), "desktop");
}

TEST_F(CatalogServerTest, GetLaysCallerHeadersOverTheIdentity) {
    // The caller writes the device header in lower case. It must replace the identity's value and
    // not stand beside it, while the platform header, which the caller doesn't mention, stays. The
    // `page` key in the address survives the added identity keys.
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

namespace {

// A root document of `count` entries of `kind`, padded with blanks to at least `size` bytes.
QByteArray rootOf(int count, const char *kind, qsizetype size = 0, const char *extra = "") {
    // `extra` is placed directly behind the opening brace and in front of the items, so it has to
    // end with a comma whenever it isn't empty.
    QByteArray body = QByteArray("{") + extra + "\"items\":[";
    for (int i = 0; i < count; ++i) {
        if (i)
            body += ',';
        // The first `arg` fills all three places marked %1, and the second fills the kind. Ids
        // therefore run from r0 to r(count - 1).
        body += QStringLiteral(R"({"id":"r%1","title":"Row %1","kind":"%2","url":"https://v.test/%1.m3u8"})")
                    .arg(i)
                    .arg(QLatin1String(kind))
                    .toUtf8();
    }
    body += "]}";
    // The blanks go in front of the closing brace, where JSON allows them, so the size changes
    // without changing the content. A body that is already long enough is left alone, which makes
    // `size` a lower bound.
    if (body.size() < size)
        body.insert(body.size() - 1, QByteArray(size - body.size(), ' '));
    return body;
}

// Two lists in step: the entry at one position in both describes the same slice, first its kind
// and then its number of elements.
struct SliceLog {
    QStringList kinds;
    QList<qsizetype> counts;
};

// Runs the parse that chooses its path by size. The observer writes through the plain pointer
// `log`, which therefore has to live until the parse is over. It does, as `runTask` waits for the
// end before this function returns. Without a log the observer is empty.
CustomCatalogParseResult parseBytes(const QByteArray &body, SliceLog *log = nullptr,
                                    CatalogDocumentLocation location = CatalogDocumentLocation::remote(
                                        QStringLiteral("https://c.test/catalog.json"))) {
    CatalogParseSliceObserver observer;
    if (log)
        observer = [log](const QString &kind, qsizetype count) {
            log->kinds.append(kind);
            log->counts.append(count);
        };
    return runTask(parseCatalogBodyInIsolate(body, std::nullopt, desktopProfile(), QStringLiteral("src-1"),
                                             std::move(location), std::move(observer)),
                   kLargeRootWait);
}

// Films (one in three with variants, titles shared in pairs so families
// group them), series and live rows; "é" in every title.
QByteArray mixedRoot(int count) {
    QByteArray body = R"({"name":"Mixed","items":[)";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Integer division gives neighbours the same title: entries 2 and 3 are both "Café 1". The
        // "é" is written as its two UTF-8 bytes, which the splitting test below relies on.
        const QByteArray title = "Caf\xc3\xa9 " + QByteArray::number(i / 2);
        if (i)
            body += ',';
        // Of every ten entries the first is a series, the second live and the rest films. Entry 12
        // is a film with a variant, as 12 divides by 3, while entry 30 divides by 3 too but is a
        // series and gets none.
        if (i % 10 == 0)
            body += R"({"id":"s)" + n + R"(","title":")" + title + R"(","kind":"series"})";
        else if (i % 10 == 1)
            body += R"({"id":"l)" + n + R"(","title":")" + title + R"(","kind":"live","url":"https://l.test/)" + n + R"("})";
        else
            body += R"({"id":"f)" + n + R"(","title":")" + title + R"(","url":"https://v.test/)" + n + R"(.mp4")" +
                    (i % 3 == 0 ? R"(,"variants":["https://v.test/)" + n + R"(-sd.mp4"])" : QByteArray()) + "}";
    }
    return body + "]}";
}

// Turns the map into a list of pairs, so that comparing two maps also compares the order of their
// entries.
template <typename V> QList<QPair<QString, V>> entriesOf(const InsertionOrderedMap<V> &map) { return map.entries(); }

} // namespace

TEST(CatalogParseWorkerTest, SizeChoosesThePathAndTheResultShape) {
    // The two bodies differ by one blank and lie on either side of the limit. The limit itself
    // already belongs to the worker. The assertions on 65535 and 65536 make a changed constant
    // fail here instead of quietly testing something else.
    const QByteArray small = rootOf(3, "vod", CustomCatalogClient::kWorkerParseBytes - 1);
    const QByteArray large = rootOf(3, "vod", CustomCatalogClient::kWorkerParseBytes);
    ASSERT_EQ(small.size(), 65535);
    ASSERT_EQ(large.size(), 65536);
    // Below the limit the rows come back as plain items and there is no plan.
    const CustomCatalogParseResult inline_ = parseBytes(small);
    EXPECT_EQ(inline_.items.size(), 3u);
    EXPECT_FALSE(inline_.vodPlan);

    SliceLog log;
    const CustomCatalogParseResult worker = parseBytes(large, &log);
    // On the worker path the films are moved into the plan, so `items` is empty even though
    // `itemCount` still reports 3. Code that uses a result has to look in both places.
    EXPECT_TRUE(worker.items.empty());
    ASSERT_TRUE(worker.vodPlan);
    EXPECT_EQ(worker.vodPlan->vodCount(), 3);
    EXPECT_EQ(worker.itemCount, 3);
    // The rows of the plan arrive before the family map, so "vod" is the first kind that the
    // observer sees.
    EXPECT_EQ(log.kinds.value(0), QStringLiteral("vod"));
    EXPECT_TRUE(log.kinds.contains(QStringLiteral("vodFamilies")));
}

TEST(CatalogParseWorkerTest, RowsComeBackInSlicesAndFailuresLeaveNothing) {
    SliceLog log;
    // 801 is two full slices of 400 and one row over, which checks the short last slice. The
    // padding guarantees the size that leads to the worker.
    const CustomCatalogParseResult live = parseBytes(rootOf(801, "live", CustomCatalogClient::kWorkerParseBytes, R"("name":"Live","ua":"L/1",)"), &log);
    EXPECT_EQ(log.kinds, (QStringList{"rows", "rows", "rows"}));
    EXPECT_EQ(log.counts, (QList<qsizetype>{400, 400, 1}));
    EXPECT_FALSE(live.vodPlan) << "no film or series, no plan";
    ASSERT_EQ(live.items.size(), 801u);
    // The last row, r800, is the one that came alone in the final slice. Name and playback headers
    // show that root fields come back along with the rows.
    EXPECT_EQ(live.items[800].id, QStringLiteral("r800"));
    EXPECT_EQ(live.name, QStringLiteral("Live"));
    EXPECT_EQ(live.playHeaders, (StringMap{{"User-Agent", "L/1"}}));

    // The gate fails inside the worker, yet the caller must get the same exception type as from an
    // inline parse. The size check makes sure that the worker path is the one tested.
    const QByteArray tooNew = rootOf(2000, "vod", 0, R"("min_version":"9.0.0",)");
    ASSERT_GT(tooNew.size(), CustomCatalogClient::kWorkerParseBytes);
    EXPECT_THROW(parseBytes(tooNew), CatalogMinVersionException);
    QByteArray broken = rootOf(2000, "vod");
    // FF can't occur anywhere in valid UTF-8. It is put into the middle, so the body starts out
    // well and fails part of the way through.
    broken.insert(broken.size() / 2, "\xff");
    EXPECT_THROW(parseBytes(broken), DecodeError);
}

TEST(CatalogParseWorkerTest, WorkerResultEqualsTheInlineParseAndMapsComeWhole) {
    const QByteArray body = mixedRoot(3000);
    ASSERT_GE(body.size(), CustomCatalogClient::kWorkerParseBytes);
    SliceLog log;
    const CustomCatalogParseResult worker = parseBytes(body, &log);
    CustomCatalogClient local;
    // The inline parse gives plain rows, so they are packed here with the same source id to reach
    // the form in which the worker answers. Profile and location must be the same too, or ids and
    // addresses could differ for reasons unrelated to the worker.
    const CustomCatalogParseResult inline_ = packCustomCatalogVod(
        local.parse(QString::fromUtf8(body), std::nullopt, desktopProfile(), QStringLiteral("src-1"),
                    CatalogDocumentLocation::remote(QStringLiteral("https://c.test/catalog.json"))),
        QStringLiteral("src-1"));
    ASSERT_TRUE(worker.vodPlan);
    ASSERT_TRUE(inline_.vodPlan);
    EXPECT_EQ(worker.vodPlan->rows, inline_.vodPlan->rows);
    // Two empty maps would also be equal, so the test first makes sure there is something to
    // compare. The lookup further down also takes the first entry, which an empty map doesn't
    // have.
    ASSERT_FALSE(inline_.vodPlan->families.isEmpty());
    ASSERT_FALSE(inline_.vodPlan->canonical.isEmpty());
    EXPECT_EQ(entriesOf(worker.vodPlan->families), entriesOf(inline_.vodPlan->families));
    EXPECT_EQ(entriesOf(worker.vodPlan->canonical), entriesOf(inline_.vodPlan->canonical));
    // Equal entries alone would not show that looking up by key works on the map that came back
    // from the worker, so one key is searched for as well.
    EXPECT_EQ(*worker.vodPlan->families.find(inline_.vodPlan->families.entries().front().first),
              inline_.vodPlan->families.entries().front().second);
    ASSERT_EQ(worker.items.size(), inline_.items.size());
    for (size_t i = 0; i < worker.items.size(); ++i)
        EXPECT_EQ(worker.items[i].id, inline_.items[i].id);
    // Unlike the rows, each map arrives as a single slice whose count equals the size of the map.
    EXPECT_EQ(log.kinds.count(QStringLiteral("vodFamilies")), 1);
    EXPECT_EQ(log.counts.value(log.kinds.indexOf(QStringLiteral("vodFamilies"))), inline_.vodPlan->families.size());
    EXPECT_EQ(log.kinds.count(QStringLiteral("vodCanonical")), 1);
    EXPECT_EQ(log.counts.value(log.kinds.indexOf(QStringLiteral("vodCanonical"))), inline_.vodPlan->canonical.size());
}

TEST(CatalogParseWorkerTest, PiecesParseAsTheirJoinEvenSplitInsideACharacter) {
    // Three entries stay far below the limit and are parsed inline, while 3000 go to the worker.
    // Joining the pieces has to work on both paths.
    for (const int count : {3, 3000}) {
        const QByteArray body = mixedRoot(count);
        // Every cut falls between the two bytes of an "é".
        std::vector<QByteArray> pieces;
        qsizetype from = 0;
        // Each piece ends with the first byte of an "é", and the next begins with the second, so
        // decoding piece by piece would break both. Jumping 40,000 bytes after each cut keeps the
        // number of pieces low. In the short body the next search starts past the end, which
        // leaves one cut and two pieces.
        for (qsizetype at = body.indexOf("\xc3\xa9"); at >= 0; at = body.indexOf("\xc3\xa9", at + 40'000)) {
            pieces.push_back(body.mid(from, at + 1 - from));
            from = at + 1;
        }
        // What remains after the last cut becomes the final piece, so the pieces together hold
        // every byte of the body.
        pieces.push_back(body.mid(from));
        ASSERT_GT(pieces.size(), count == 3 ? 1u : 2u);
        const CustomCatalogParseResult joined = parseBytes(body);
        const CustomCatalogParseResult split = runTask(parseCatalogBodyInIsolate(
            pieces, std::nullopt, desktopProfile(), QStringLiteral("src-1"),
            CatalogDocumentLocation::remote(QStringLiteral("https://c.test/catalog.json"))));
        EXPECT_EQ(split.name, QStringLiteral("Mixed"));
        EXPECT_EQ(split.itemCount, joined.itemCount);
        ASSERT_EQ(split.items.size(), joined.items.size());
        for (size_t i = 0; i < split.items.size(); ++i) {
            EXPECT_EQ(split.items[i].id, joined.items[i].id);
            EXPECT_EQ(split.items[i].title, joined.items[i].title);
        }
        // Either both results have a plan or neither has. The small body gives none, and the rows
        // of the plans are compared only when both exist.
        EXPECT_EQ(split.vodPlan != nullptr, joined.vodPlan != nullptr);
        if (split.vodPlan && joined.vodPlan)
            EXPECT_EQ(split.vodPlan->rows, joined.vodPlan->rows);

        // A stray byte in a later piece fails the whole parse.
        pieces.back().insert(pieces.back().size() / 2, "\xff");
        EXPECT_THROW(runTask(parseCatalogBodyInIsolate(pieces, std::nullopt, desktopProfile(), QStringLiteral("src-1"),
                                                       CatalogDocumentLocation::remote({}))),
                     DecodeError)
            << count;
    }
}

TEST_F(CatalogServerTest, LargeRootServedInPiecesParsesAsTheDocument) {
    const QByteArray body = mixedRoot(12'000);
    // The size is checked so that the reply is long enough to reach the client in more than one
    // piece; a short one would test nothing beyond the cases above.
    ASSERT_GT(body.size(), 600'000) << "more than one piece of the reply";
    server.route("GET", "/mixed.json", FakeResponse::json(body));
    // The two parses are given different document locations. They can still be compared because
    // every address in the document is absolute.
    const CustomCatalogParseResult fetched = runTask(fetch(QStringLiteral("/mixed.json")), kLargeRootWait);
    const CustomCatalogParseResult parsed = parseBytes(body);
    EXPECT_EQ(fetched.itemCount, parsed.itemCount);
    ASSERT_TRUE(fetched.vodPlan);
    EXPECT_EQ(fetched.vodPlan->rows, parsed.vodPlan->rows);
    EXPECT_EQ(entriesOf(fetched.vodPlan->families), entriesOf(parsed.vodPlan->families));
    ASSERT_EQ(fetched.items.size(), parsed.items.size());
    EXPECT_EQ(fetched.items.back().title, parsed.items.back().title);
}

TEST_F(CatalogServerTest, LargeRootBelowItsMinimumVersionRemembersNothing) {
    // The root carries playback headers together with a version demand that the profile's 2.4.1
    // doesn't meet. With 2000 rows the body is long enough for the worker, so this covers the
    // failure coming back from there.
    server.route("GET", "/big.json",
                 FakeResponse::json(rootOf(2000, "live", 0, R"("min_version":"9.0.0","headers":{"X-A":"1"},)")));
    try {
        runTask(fetch(QStringLiteral("/big.json")));
        ADD_FAILURE() << "no failure";
    } catch (const CatalogMinVersionException &e) {
        EXPECT_EQ(e.required(), QStringLiteral("9.0.0"));
    }
    // Headers may be remembered only after the whole parse has succeeded. Here the gate refused
    // the root, so none are found under its address.
    EXPECT_TRUE(client.playHeadersFor(server.url(QStringLiteral("/big.json"))).isEmpty());
}

TEST(CatalogTokenTest, TokenGoesOverPlainHttpOnlyToLocalHosts) {
    const StringMap token = CustomCatalogClient::authHeaders(QStringLiteral("t"));
    // The allowed plain http addresses are loopback, private and link-local ones and a .local
    // name; over https any host will do. The result is empty when there is no problem and holds
    // the text to show otherwise.
    for (const char *url : {"https://c.example.com/catalog", "http://127.0.0.1:8080/c", "http://192.168.1.4/c",
                            "http://[fe80::1]/c", "http://nas.local/c", "http://10.1.2.3/c"})
        EXPECT_FALSE(catalogTokenTransportProblem(QString::fromLatin1(url), token)) << url;
    for (const char *url : {"http://c.example.com/catalog", "http://8.8.8.8/c"})
        EXPECT_TRUE(catalogTokenTransportProblem(QString::fromLatin1(url), token)) << url;
    // Without a token there is nothing to protect, so the same public address is accepted.
    EXPECT_FALSE(catalogTokenTransportProblem(QStringLiteral("http://c.example.com/catalog"), {}));

    // The rule is also applied by the fetch itself, so callers that don't ask beforehand get the
    // refusal as an ordinary error message.
    CustomCatalogClient client(createPlatformHttpClient());
    EXPECT_TRUE(failureOf(client.fetchRoot(QStringLiteral("http://c.example.com/catalog"), std::nullopt, token,
                                           desktopProfile(), std::nullopt))
                    .startsWith(u"The catalog access token is only sent over https"));
}

// Puts a fake catalogue server that demands a token behind the client. Tests that need inherited
// headers or sources fetch a root first, and the others query directly with the same root address.
class CatalogQueryTest : public ::testing::Test {
protected:
    FakeCatalogServer catalog;
    CustomCatalogClient client{createPlatformHttpClient()};
    const StringMap token = CustomCatalogClient::authHeaders(QStringLiteral("tok"));

    // The server is told to demand the same token that the tests pass along, so a request that
    // lost its token would be refused and show up as a failure.
    void SetUp() override {
        client.profile = desktopProfile();
        catalog.requireToken(QStringLiteral("tok"));
    }
    QString url() const { return catalog.rootUrl(); }
    // The result is thrown away on purpose. What counts is what the client keeps from the root for
    // the pages asked for afterwards.
    void fetchRoot(const Json &document) {
        catalog.setRoot(document);
        runTask(client.fetchRoot(url(), std::nullopt, token, desktopProfile(), QStringLiteral("src-1")));
    }
};

TEST_F(CatalogQueryTest, BrowseAndSearchSendTheirKeysAndInheritTheRoot) {
    // The root defines two playback headers and a named source limited to Tizen. Neither is
    // repeated in the page below, so their effects there can come only from what the client
    // remembered.
    fetchRoot(Json::parse(R"({"version":2,"headers":{"Referer":"https://root.test/","X-R":"root"},
                               "sources":[{"id":"tv","platforms":"tizen"}]})"));
    catalog.setBrowsePage(3, Json::parse(R"({"page":3,"limit":20,"total":99,"headers":{"X-R":"page","X-P":"1"},"items":[
        {"id":"a","title":"A","url":"https://v.test/a","headers":{"X-P":"item"}},
        {"id":"b","title":"B","url":"https://v.test/b","source":"tv"},
        {"id":"ep","title":"Ep","url":"https://v.test/e","seriesId":"s","episode":1}]})"));
    const CustomCatalogPage page =
        runTask(client.browse(url(), token, 20, QStringLiteral(" fr "), QStringLiteral("src-1"), 3));
    // "b" names the source for Tizen and is left out for this desktop profile, so two of three
    // rows remain.
    ASSERT_EQ(page.items.size(), 2u);
    // Three layers are merged, the nearer one winning: Referer comes from the root, the page
    // replaces the root's X-R, and the item replaces the page's X-P.
    EXPECT_EQ(page.items[0].httpHeaders,
              (StringMap{{"Referer", "https://root.test/"}, {"X-R", "page"}, {"X-P", "item"}}));
    EXPECT_TRUE(page.details.isEmpty()) << "pages attach no sibling episodes";
    const RecordedRequest browse = catalog.requestsTo(QStringLiteral("browse")).value(0);
    // The operation's own keys come first and the identity keys after them. The locale is trimmed
    // to "fr".
    EXPECT_TRUE(browse.rawQuery.startsWith(u"page=3&limit=20&locale=fr&kivo_version=2.4.1")) << browse.rawQuery.toStdString();

    catalog.setSearch(Json::parse(R"({"query":"x y","items":[{"title":"S","url":"https://v.test/s"}]})"));
    const CustomCatalogPage found =
        runTask(client.search(url(), token, 10, std::nullopt, QStringLiteral("x y&z"), QStringLiteral("src-1")));
    EXPECT_EQ(found.items.size(), 1u);
    const RecordedRequest search = catalog.requestsTo(QStringLiteral("search")).value(0);
    // The search text must be encoded, or its "&" would end the value and start a new key. "x y&z"
    // becomes "x+y%26z", and the page is 1 when none is given.
    EXPECT_TRUE(search.rawQuery.startsWith(u"q=x+y%26z&page=1&limit=10&kivo_version")) << search.rawQuery.toStdString();
    EXPECT_TRUE(catalog.violations().isEmpty()) << catalog.violations().join(u'\n').toStdString();
}

TEST_F(CatalogQueryTest, ItemAndEpisodeQueries) {
    // The id holds a slash and a blank. Both have to be escaped in the path, giving "a%2Fb%20c",
    // since a bare slash would split the id into two path segments. In a path the blank becomes
    // "%20", not the "+" used in queries.
    const QString awkward = QStringLiteral("a/b c");
    // An error text next to a usable item doesn't hide that item. Headers at the top level of the
    // answer are passed down to it.
    catalog.setItem(awkward, Json::parse(R"({"error":"partial","headers":{"X-T":"top"},
        "item":{"title":"Item","url":"https://v.test/i","plot":"P"}})"));
    const std::optional<CustomCatalogItemResult> item =
        runTask(client.fetchItem(url(), token, awkward, std::nullopt, QStringLiteral("src-1")));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->item.title, QStringLiteral("Item"));
    ASSERT_TRUE(item->details);
    EXPECT_EQ(item->details->plot, QStringLiteral("P"));
    EXPECT_EQ(*stringMapValue(item->item.httpHeaders, u"X-T"), QStringLiteral("top"));
    const RecordedRequest itemRequest = catalog.requestsTo(QStringLiteral("items/") + awkward).value(0);
    EXPECT_TRUE(itemRequest.target.startsWith("/api/items/a%2Fb%20c?")) << itemRequest.target.toStdString();

    // With no item in the answer, the error text becomes the failure, trimmed, although the
    // request itself was answered normally.
    catalog.setItem(QStringLiteral("err"), Json::parse(R"({"error":{"detail":" Gone away "}})"));
    EXPECT_EQ(failureOf(client.fetchItem(url(), token, QStringLiteral("err"), std::nullopt, std::nullopt)),
              QStringLiteral("Gone away"));
    // An array is no item answer, and the result is then empty instead of a failure.
    catalog.setItem(QStringLiteral("arr"), Json::parse(R"([1])"));
    EXPECT_FALSE(runTask(client.fetchItem(url(), token, QStringLiteral("arr"), std::nullopt, std::nullopt)));

    catalog.setEpisodes(QStringLiteral("s"), Json::parse(R"({"season":2,"seasonNumber":3,"episodes":[{"episode":1}]})"));
    // Sends one episode query and hands back the request recorded last. The answer doesn't matter
    // to it; the checks below concern only the keys that were sent.
    const auto limitSent = [&](CatalogEpisodeQuery query) {
        runTask(client.fetchEpisodes(url(), token, QStringLiteral("s"), std::nullopt, query));
        return catalog.requestsTo(QStringLiteral("items/s/episodes")).last();
    };
    // Asking for resolved episodes without a limit sends 24. The next line shows the lower bound,
    // where a limit of 0 is raised to 1.
    EXPECT_EQ(limitSent({std::nullopt, true, std::nullopt, 0}).queryValue(QStringLiteral("limit")), QStringLiteral("24"));
    EXPECT_EQ(limitSent({std::nullopt, false, 0, 0}).queryValue(QStringLiteral("limit")), QStringLiteral("1"));
    // A limit of 100 is brought down to 24, the upper bound for this resolved query. An offset of
    // 0 is the same as starting at the beginning and is not sent.
    const RecordedRequest clamped = limitSent({4, true, 100, 0});
    EXPECT_TRUE(clamped.rawQuery.startsWith(u"season=4&resolve=1&limit=24&kivo_version")) << clamped.rawQuery.toStdString();
    EXPECT_FALSE(clamped.query.hasQueryItem(QStringLiteral("offset")));
    // Without resolving and without a limit no limit key is sent, so the query begins with the
    // offset.
    EXPECT_EQ(limitSent({std::nullopt, false, std::nullopt, 5}).rawQuery.left(9), QStringLiteral("offset=5&"));

    const QList<SeriesSeasonDetails> seasons =
        runTask(client.fetchEpisodes(url(), token, QStringLiteral("s"), std::nullopt, {}));
    ASSERT_EQ(seasons.size(), 1);
    // The answer states both `season` and `seasonNumber`, and `season` wins. The episode belongs
    // to season 2, which shows in its id "s-s2e1".
    EXPECT_EQ(seasons[0].seasonNumber, 2);
    EXPECT_EQ(seasons[0].episodes.value(0).id, QStringLiteral("s-s2e1"));

    // A bare array of episodes is accepted as well. It names no season, so the episodes are put
    // into one numbered 1 with the matching default name.
    catalog.setEpisodes(QStringLiteral("bare"), Json::parse(R"([{"episode":4,"url":"https://v.test/4"}])"));
    const QList<SeriesSeasonDetails> bare =
        runTask(client.fetchEpisodes(url(), token, QStringLiteral("bare"), std::nullopt, {}));
    ASSERT_EQ(bare.size(), 1);
    EXPECT_EQ(bare[0].name, QStringLiteral("Season 1"));
    EXPECT_TRUE(catalog.violations().isEmpty()) << catalog.violations().join(u'\n').toStdString();
}

TEST_F(CatalogQueryTest, StatusTablePerOperation) {
    // A refused token reads the same for every operation, but 404 differs: browse fails, search
    // counts as unsupported, a missing item gives an empty result, and missing episodes give an
    // empty list. The entries in angle brackets stand for a return without a failure.
    const struct {
        int status;
        const char *browse;
        const char *search;
        const char *item;
        const char *episodes;
    } cases[] = {
        {401, "Catalog auth failed (401) — check the access token", "Catalog auth failed (401) — check the access token",
         "Catalog auth failed (401) — check the access token", "Catalog auth failed (401) — check the access token"},
        {404, "Catalog browse failed (404)", "Catalog search unsupported (404)", "<none>", "<empty>"},
        {500, "Catalog browse failed (500)", "Catalog search failed (500)", "Catalog item failed (500)",
         "Catalog episodes failed (500)"},
    };
    for (const auto &c : cases) {
        catalog.setBrowseStatus(c.status);
        catalog.setSearch(Json::object(), c.status);
        catalog.setItem(QStringLiteral("i"), Json::object(), c.status);
        catalog.setEpisodes(QStringLiteral("i"), Json::object(), c.status);
        EXPECT_EQ(failureOf(client.browse(url(), token, 5, std::nullopt, std::nullopt)), QString::fromUtf8(c.browse));
        EXPECT_EQ(failureOf(client.search(url(), token, 5, std::nullopt, QStringLiteral("q"), std::nullopt)),
                  QString::fromUtf8(c.search));
        // The starting value means that the call returned without an item. It is replaced when an
        // item comes back or a message is thrown, so the three outcomes stay distinct, which
        // `failureOf` couldn't offer.
        QString item = QStringLiteral("<none>");
        try {
            if (runTask(client.fetchItem(url(), token, QStringLiteral("i"), std::nullopt, std::nullopt)))
                item = QStringLiteral("<item>");
        } catch (const UserFacingError &e) {
            item = e.message();
        }
        EXPECT_EQ(item, QString::fromUtf8(c.item));
        QString episodes = QStringLiteral("<empty>");
        try {
            if (!runTask(client.fetchEpisodes(url(), token, QStringLiteral("i"), std::nullopt, {})).isEmpty())
                episodes = QStringLiteral("<seasons>");
        } catch (const UserFacingError &e) {
            episodes = e.message();
        }
        EXPECT_EQ(episodes, QString::fromUtf8(c.episodes));
    }
    catalog.setSearch(Json::object(), 404);
    // The table compares texts only. Callers that want to react to a missing search need the
    // exception type, so it is checked separately.
    EXPECT_THROW(runTask(client.search(url(), token, 5, std::nullopt, QStringLiteral("q"), std::nullopt)),
                 CatalogSearchUnsupportedException);
}

TEST_F(CatalogQueryTest, LargePagesAreParsedOffTheUiLoop) {
    QByteArray body = R"({"items":[{"id":"big","title":"Big","url":"https://v.test/big"}]})";
    // The padding goes in front of the closing brace and lifts a tiny page to 70,000 characters,
    // above the limit of 65,536, while its content stays at one row.
    body.insert(body.size() - 1, QByteArray(70'000 - body.size(), ' '));
    ASSERT_EQ(body.size(), 70'000);
    QCoro::Task<CustomCatalogPage> large = client.parsePageAsync(QString::fromUtf8(body), url(), std::nullopt);
    // Checked right after the call, before the event loop has had a turn: the large page is still
    // being worked on, whereas the small one below is finished when the call returns.
    EXPECT_FALSE(large.isReady());
    EXPECT_EQ(runTask(std::move(large)).items.size(), 1u);
    QCoro::Task<CustomCatalogPage> small =
        client.parsePageAsync(QStringLiteral(R"({"items":[]})"), url(), std::nullopt);
    EXPECT_TRUE(small.isReady());

    // The body is set as raw bytes, because passing it through a JSON value would lose the padding
    // and make the page small again.
    catalog.setSearchBody(body);
    EXPECT_EQ(runTask(client.search(url(), token, 5, std::nullopt, QStringLiteral("big"), std::nullopt)).items.size(), 1u);
    // A page is stricter than a root: a top-level array, accepted for a root, is refused here. An
    // empty object is a valid page without rows.
    for (const char *page : {R"({"items":{}})", R"([])", R"({"items":[],"total":"9"})"})
        EXPECT_THROW(client.parsePage(QString::fromLatin1(page), {}, {}, std::nullopt, std::nullopt), DecodeError) << page;
    EXPECT_TRUE(client.parsePage(QStringLiteral("{}"), {}, {}, std::nullopt, std::nullopt).items.empty());
}

TEST_F(CatalogQueryTest, ServedCatalogueDropsLocalAddressesThatAFileKeeps) {
    // Inside the raw string the doubled backslashes are JSON escapes, so the parsed address holds
    // single ones. The document has both kinds of local address, a file URL and a Windows path.
    const QByteArray doc = R"({"items":[
        {"id":"local","title":"Local","url":"file:///home/u/film.mkv"},
        {"id":"subs","title":"Subs","url":"https://v.test/s.mp4",
         "subtitles":["file:///home/u/s.srt","C:\\Users\\u\\s.srt","https://s.test/en.vtt","/subs/de.vtt"]}]})";
    catalog.setRoot(doc);
    const CustomCatalogParseResult served =
        runTask(client.fetchRoot(url(), std::nullopt, token, desktopProfile(), QStringLiteral("src-1")));
    // A row goes when its own play address is local. When only subtitles are local, those are
    // dropped and the row stays.
    ASSERT_EQ(served.items.size(), 1u);
    EXPECT_EQ(served.items[0].id, QStringLiteral("subs"));
    ASSERT_EQ(served.items[0].subtitles.size(), 2);
    EXPECT_EQ(served.items[0].subtitles[0].url, QStringLiteral("https://s.test/en.vtt"));
    // The path starting with "/" is taken as one on the serving host, so it becomes an address of
    // the fake server and isn't dropped as a local file.
    EXPECT_EQ(served.items[0].subtitles[1].url, catalog.server.url(QStringLiteral("/subs/de.vtt")));

    // The same bytes read as a local file. The document is small, so the rows are found in `items`
    // and not in a plan.
    const CustomCatalogParseResult file =
        parseBytes(doc, nullptr, CatalogDocumentLocation::localFile(QStringLiteral("/home/u/catalog.json")));
    ASSERT_EQ(file.items.size(), 2u);
    EXPECT_EQ(file.items[0].playUrl, QStringLiteral("file:///home/u/film.mkv"));
    // All four subtitles survive, and the file URL and the Windows path come back unaltered,
    // without being joined to the catalogue's folder.
    ASSERT_EQ(file.items[1].subtitles.size(), 4);
    EXPECT_EQ(file.items[1].subtitles[0].url, QStringLiteral("file:///home/u/s.srt"));
    EXPECT_EQ(file.items[1].subtitles[1].url, QStringLiteral("C:\\Users\\u\\s.srt"));
}
