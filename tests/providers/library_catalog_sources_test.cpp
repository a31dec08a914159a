/*
 * Runs the sync of custom catalogue sources through a LibraryProvider, against a fake catalogue
 * server or files written into the test's folder. A test builds sources with catalogSource, hands
 * them to libraryWith, then calls syncSource and checks the status texts, the source list and the
 * rows in the profile's database files. Those rows are read with the sqlite3 program, so they show
 * what reached the disk and not what the library holds in memory. Static rules such as asset
 * paths, names and headers are checked with tables. The deep pass tests at the end page through
 * the browse address while the test moves the clock by hand.
 */
#include "library_fixture.h"
#include "providers/library/sources/library_catalog_sources.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"

#include "core/errors.h"
#include "services/catalog/custom_catalog_client.h"
#include "services/database/live_channel_db.h"
#include "services/database/vod_catalog_db.h"
#include "support/fake_catalog_server.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace kivo;
using namespace kivo::test;

namespace {

Json film(const QString &id, const QString &url = {}) {
    return Json{{"id", id.toStdString()},
                {"title", ("Film " + id).toStdString()},
                {"kind", "vod"},
                {"url", (url.isEmpty() ? QStringLiteral("https://v.test/") + id + QStringLiteral(".mp4") : url)
                            .toStdString()}};
}

// Ids run from prefix0 to prefix(n-1), so films("q", 5) gives q0 to q4. Row counts in the tests
// rely on ids being distinct, which is why each page that should add rows gets its own prefix.
Json films(const QString &prefix, int n) {
    Json out = Json::array();
    for (int i = 0; i < n; ++i)
        out.push_back(film(prefix + QString::number(i)));
    return out;
}

// Shared set-up for the catalogue tests: a library with a real catalogue client, builders for
// sources and files, and readers for the results. GoogleTest makes a new fixture object for each
// test, so server routes, recorded requests and files set up through it don't carry over.
class CatalogSources : public LibraryFixture {
protected:
    // Returns a library whose source list is exactly `list`, with nothing synced yet. The hooks
    // are put in place before the list is set, so they are ready when a test starts its first
    // sync.
    LibraryProvider &libraryWith(std::vector<IptvSource> list) {
        LibraryProviderOptions o = options();
        // The factory builds a real CustomCatalogClient over the HttpClient the library passes in,
        // so requests, headers and parsing run as production code and only the server is fake.
        o.clients.customCatalog = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<CustomCatalogClient>(std::move(http));
        };
        LibraryProvider &lib = makeLibraryWith(std::move(o));
        // A fixed version makes the X-KIVO-Version header predictable: "1.4.2" and "57" become
        // "1.4.2+57".
        lib.sources().catalogs().readAppVersion = [] { return AppVersionInfo{"1.4.2", "57"}; };
        lib.sources().setList(makeSharedList<IptvSource>(std::move(list)));
        return lib;
    }
    static IptvSource catalogSource(const QString &id, const QString &address,
                                    const QString &name = QStringLiteral("Custom catalog")) {
        IptvSource s = source(id);
        s.name = name;
        s.type = IptvSourceType::custom;
        s.playlistUrl = address;
        return s;
    }
    // rethrowErrors lets a failed sync leave syncSource as an exception. syncError needs that to
    // read the message, and statusesOf needs it so that a failure doesn't pass unnoticed.
    static SourceSyncOptions manual() {
        SourceSyncOptions o;
        o.reason = QStringLiteral("manual");
        o.rethrowErrors = true;
        return o;
    }
    // Runs the sync and gives each status text it showed, in order (sampled
    // at every turn of the event loop).
    static QStringList statusesOf(LibraryProvider &lib, const QString &id, QCoro::Task<> task) {
        QStringList seen;
        bool done = false;
        std::exception_ptr error;
        // The lambda captures nothing and gets its state as parameters, because a coroutine's
        // parameters live in its frame while captures would die with the temporary closure. `done`
        // and `error` are references to locals of this function, which therefore waits for the end
        // before it returns.
        [](QCoro::Task<> t, bool &finished, std::exception_ptr &failure) -> QCoro::Task<> {
            try {
                co_await t;
            } catch (...) {
                // The exception is carried out by pointer and thrown again after the wait, in the
                // caller's own stack, where gtest or a try block can see it.
                failure = std::current_exception();
            }
            // Set on success and on failure alike; otherwise a failed sync would keep the wait
            // below going until it timed out.
            finished = true;
        }(std::move(task), done, error);
        // A text is added only when it differs from the last one seen, so a status that stays for
        // many turns is listed once, while one that comes back after another is listed again. A
        // source without a status adds nothing.
        const auto sample = [&] {
            if (const std::optional<QString> s = lib.sources().status().syncStatusFor(id);
                s && (seen.isEmpty() || seen.last() != *s))
                seen.append(*s);
        };
        // QCoro tasks start when they are called, so the sync has already run up to its first
        // suspension here. Sampling now catches a status set in that stretch before the event loop
        // can replace it.
        sample();
        // Sampling comes before `done` is read, so the status left by the last turn is still taken
        // when the sync has just ended.
        EXPECT_TRUE(runUntil([&] {
            sample();
            return done;
        }));
        if (error)
            std::rethrow_exception(error);
        return seen;
    }
    QString sqlite(const QString &query) { return sqliteOf(VodCatalogDb::kFileName, query); }
    // The count comes back as text, so tests compare with "1" and not 1. The id is pasted into the
    // SQL as it is and must not contain a quote.
    QString liveRows(const QString &sourceId) {
        return sqliteOf(LiveChannelDb::kFileName,
                        QStringLiteral("SELECT COUNT(*) FROM live_channels WHERE source_id = '%1';").arg(sourceId));
    }
    // Queries one database file of the test profile in a separate process. SQLite shows another
    // process only committed data, so a write still in an open transaction would not be counted.
    QString sqliteOf(const QString &file, const QString &query) {
        const QString path = runTask(AppDocuments::profileFilePath(file, kProfileId));
        QProcess tool;
        // The path and the query are passed as separate arguments without a shell, so spaces and
        // quotes in them need no escaping.
        tool.start(findProgram(QStringLiteral("sqlite3")), {path, query});
        EXPECT_TRUE(tool.waitForFinished(20'000));
        // Trimming drops the newline after the last row, so a count is just "3". Inner rows stay
        // separated by newlines and columns by "|", the default output form of sqlite3.
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }
    QString vodRows(const QString &sourceId) {
        return sqlite(QStringLiteral("SELECT COUNT(*) FROM vod_items WHERE source_id = '%1';").arg(sourceId));
    }
    // Creates missing parent folders, so a name such as "cat/local.json" works. The QFile is
    // closed when the function returns, so the bytes are written out before the caller syncs from
    // the path.
    QString writeFile(const QString &name, const QByteArray &bytes) {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Gives the message a user would see, or an empty string when the sync succeeds. Only
    // UserFacingError is caught: an exception of another type goes on and fails the test.
    static QString syncError(LibraryProvider &lib, const QString &id) {
        try {
            runTask(lib.sources().syncSource(id, manual()));
        } catch (const UserFacingError &e) {
            return e.message();
        }
        return {};
    }

    FakeCatalogServer catalog;
};

// Follows one hosted document through the whole sync. It holds three films and one live channel,
// so the status counts 4 items while the source ends with vodCount 3 and channelCount 1.
TEST_F(CatalogSources, AHostedVersionOneCatalogueSyncsWithItsTokenNameAndGuide) {
    KIVO_REQUIRE_PROGRAM("sqlite3");
    Json live = {{"id", "ch1"}, {"title", "News"}, {"kind", "live"}, {"url", "https://v.test/news.m3u8"}};
    Json items = films(QStringLiteral("f"), 3);
    // Only f0 gets segments, so the segment cache must end with the single key "catalog:f0".
    items[0]["segments"] = Json::array({Json{{"type", "intro"}, {"start", 5}, {"end", 35}}});
    items.push_back(live);
    catalog.setRoot(Json{{"name", "Open Films"},
                         {"version", 1},
                         {"epg", "guide.xml"},
                         {"vastUrl", "https://ads.test/vast.xml"},
                         {"items", items}});
    // The server wants the same token that the source carries as its password below; the sync has
    // to turn one into the other.
    catalog.requireToken(QStringLiteral("tok-1"));
    IptvSource s = catalogSource(QStringLiteral("c"), catalog.rootUrl());
    s.password = QStringLiteral("tok-1");
    LibraryProvider &lib = libraryWith({s});

    const QStringList statuses = statusesOf(lib, QStringLiteral("c"), lib.sources().syncSource(QStringLiteral("c"), manual()));

    EXPECT_TRUE(catalog.violations().isEmpty()) << catalog.violations().join(u", ").toStdString();
    EXPECT_EQ(catalog.requestsTo(QStringLiteral("catalog")).first().header("X-KIVO-Version"), QByteArray("1.4.2+57"));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Fetching custom catalog…"))) << statuses.join(u" | ").toStdString();
    EXPECT_TRUE(statuses.contains(QStringLiteral("4 items"))) << statuses.join(u" | ").toStdString();
    const IptvSource synced = lib.sources().list()->front();
    EXPECT_EQ(synced.name, QStringLiteral("Open Films")); // a default name takes the document's
    EXPECT_EQ(synced.catalogVersion, 1);
    EXPECT_EQ(synced.vodCount, 3);
    // The document gives "guide.xml" without a host. It is resolved against the catalogue's own
    // address, which puts it beside the root under /api/.
    EXPECT_EQ(synced.epgUrl, catalog.server.url(QStringLiteral("/api/guide.xml")));
    EXPECT_EQ(vodRows(QStringLiteral("c")), QStringLiteral("3"));
    // The films went to the VOD database, the live entry to the live one.
    EXPECT_EQ(synced.channelCount, 1);
    EXPECT_EQ(liveRows(QStringLiteral("c")), QStringLiteral("1"));
    // Loads the sources back from the store, to show that the name taken from the document was
    // saved and not only changed in the list in memory.
    EXPECT_EQ(runTask(storeFor().loadSources()).front().name, QStringLiteral("Open Films"));
    EXPECT_EQ(synced.vastUrl, QStringLiteral("https://ads.test/vast.xml"));
    // The film with segments left its bundle in the segment cache.
    QStringList keys;
    for (const auto &entry : lib.state().segmentCache)
        keys << entry.first;
    EXPECT_EQ(keys, QStringList{QStringLiteral("catalog:f0")});
}

// A version 2 root with no items is a query catalogue: its titles come from the browse address.
// The first sync must store them, and a later sync whose browse request fails must leave them in
// place.
TEST_F(CatalogSources, AQueryCatalogueIsSeededFromBrowseAndKeepsItsItemsWhenBrowseFails) {
    KIVO_REQUIRE_PROGRAM("sqlite3");
    catalog.setRoot(Json{{"version", 2}, {"itemCount", 5}, {"items", Json::array()}});
    catalog.setBrowsePage(1, Json{{"items", films(QStringLiteral("q"), 5)}});
    LibraryProvider &lib = libraryWith({catalogSource(QStringLiteral("q"), catalog.rootUrl(), QStringLiteral("Mine"))});

    QStringList statuses = statusesOf(lib, QStringLiteral("q"), lib.sources().syncSource(QStringLiteral("q"), manual()));
    const QList<RecordedRequest> browse = catalog.requestsTo(QStringLiteral("browse"));
    // An assertion that ends the test, because first() on an empty list is not allowed.
    ASSERT_GE(browse.size(), 1);
    EXPECT_EQ(browse.first().queryValue(QStringLiteral("limit")), QStringLiteral("120"));
    EXPECT_EQ(browse.first().queryValue(QStringLiteral("page")), QStringLiteral("1"));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Seeded 5 titles from browse"))) << statuses.join(u" | ").toStdString();
    EXPECT_EQ(vodRows(QStringLiteral("q")), QStringLiteral("5"));
    EXPECT_EQ(lib.sources().list()->front().name, QStringLiteral("Mine")); // named by the user
    EXPECT_EQ(lib.sources().list()->front().catalogVersion, 2);

    // The second sync uses the same library and source. statusesOf would throw again if the sync
    // failed, so this also shows that a 500 from browse is not treated as a failed sync. The row
    // count afterwards proves that the five stored titles were kept.
    catalog.setBrowseStatus(500);
    statuses = statusesOf(lib, QStringLiteral("q"), lib.sources().syncSource(QStringLiteral("q"), manual()));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Query catalog v2 · 5 titles"))) << statuses.join(u" | ").toStdString();
    EXPECT_EQ(vodRows(QStringLiteral("q")), QStringLiteral("5"));
}

// The version is 1 here, but the "search" capability together with an empty items array still
// makes it a query catalogue. No browse page is set on the server, so no title arrives and the
// status tells the user to search.
TEST_F(CatalogSources, AnEmptyFirstBrowsePageAsksForASearch) {
    catalog.setRoot(Json{{"version", 1}, {"capabilities", Json::array({"search"})}, {"items", Json::array()}});
    LibraryProvider &lib = libraryWith({catalogSource(QStringLiteral("q"), catalog.rootUrl())});
    const QStringList statuses =
        statusesOf(lib, QStringLiteral("q"), lib.sources().syncSource(QStringLiteral("q"), manual()));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Query catalog v1 · 0 titles (search to load)")))
        << statuses.join(u" | ").toStdString();
}

// A relative address in a local file is resolved against the folder of that file, for films and
// live channels alike: "media/one.mp4" in cat/local.json becomes <folder>/cat/media/one.mp4.
// Addresses that are already absolute stay as they are.
TEST_F(CatalogSources, ALocalFileResolvesRelativeAddressesAndRefusesAQueryDocumentWithoutItems) {
    KIVO_REQUIRE_PROGRAM("sqlite3");
    Json items = Json::array({film(QStringLiteral("rel"), QStringLiteral("media/one.mp4")),
                              film(QStringLiteral("abs"), QStringLiteral("https://v.test/two.mp4")),
                              Json{{"id", "tv"}, {"title", "Local TV"}, {"kind", "live"}, {"url", "live/tv.ts"}}});
    const QString path =
        writeFile(QStringLiteral("cat/local.json"), QByteArray::fromStdString(Json{{"items", items}}.dump()));
    const QString query = writeFile(QStringLiteral("cat/query.json"), R"({"version":2,"items":[]})");
    // Same version as the refused document, but with two titles inside. The pair shows that the
    // missing items cause the refusal and not the version number alone.
    const QString packed = writeFile(
        QStringLiteral("cat/packed.json"),
        QByteArray::fromStdString(Json{{"version", 2}, {"items", films(QStringLiteral("pk"), 2)}}.dump()));
    LibraryProvider &lib = libraryWith({catalogSource(QStringLiteral("l"), path),
                                        catalogSource(QStringLiteral("v2"), query),
                                        catalogSource(QStringLiteral("v2p"), packed)});

    const QStringList statuses =
        statusesOf(lib, QStringLiteral("l"), lib.sources().syncSource(QStringLiteral("l"), manual()));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Reading custom catalog…"))) << statuses.join(u" | ").toStdString();
    const QString folder = QFileInfo(path).absolutePath();
    // ORDER BY makes the expected text stable: "abs" sorts before "rel", each row being
    // id|play_url.
    EXPECT_EQ(sqlite(QStringLiteral("SELECT id, play_url FROM vod_items WHERE source_id = 'l' ORDER BY id;")),
              QStringLiteral("abs|https://v.test/two.mp4\nrel|") + QDir(folder).filePath(QStringLiteral("media/one.mp4")));
    EXPECT_EQ(sqliteOf(LiveChannelDb::kFileName, QStringLiteral("SELECT play_url FROM live_channels WHERE source_id = 'l';")),
              QDir(folder).filePath(QStringLiteral("live/tv.ts")));

    EXPECT_EQ(syncError(lib, QStringLiteral("v2")),
              QStringLiteral("Local catalogs must be a v1 bulk dump with an \"items\" array. Query API (v2) needs "
                             "a hosted URL."));
    // A local query document whose titles were packed is taken.
    EXPECT_EQ(syncError(lib, QStringLiteral("v2p")), QString());
    EXPECT_EQ(vodRows(QStringLiteral("v2p")), QStringLiteral("2"));
}

// Three different causes must give three different messages: a path with no file, a file of zero
// bytes, and an address of two spaces, which counts as no address at all.
TEST_F(CatalogSources, LocalFilesFailWithClearMessages) {
    const QString empty = writeFile(QStringLiteral("empty.json"), {});
    LibraryProvider &lib = libraryWith({catalogSource(QStringLiteral("gone"), dir.filePath(QStringLiteral("none.json"))),
                                        catalogSource(QStringLiteral("empty"), empty),
                                        catalogSource(QStringLiteral("blank"), QStringLiteral("  "))});
    EXPECT_EQ(syncError(lib, QStringLiteral("gone")),
              QStringLiteral("Catalog file not found: ") + dir.filePath(QStringLiteral("none.json")));
    EXPECT_EQ(syncError(lib, QStringLiteral("empty")), QStringLiteral("Catalog file is empty"));
    EXPECT_EQ(syncError(lib, QStringLiteral("blank")), QStringLiteral("Custom catalog URL is missing"));
}

// The file is one byte longer than the limit for a hosted root document, which shows that the same
// limit holds for local files and that a file just above it is refused.
TEST_F(CatalogSources, ALocalFileOverTheRemoteSizeLimitIsRefusedBeforeReading) {
    const QString path = dir.filePath(QStringLiteral("huge.json"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // resize sets the length without writing that many bytes, so the test stays quick however
        // large the limit is.
        ASSERT_TRUE(f.resize(CustomCatalogClient::kMaxRootBytes + 1)); // sparse
    }
    LibraryProvider &lib = libraryWith({catalogSource(QStringLiteral("big"), path)});
    EXPECT_EQ(syncError(lib, QStringLiteral("big")), QStringLiteral("Catalog is too large"));
}

TEST_F(CatalogSources, AssetAddressesResolveOnlyInsideTheAppsResources) {
    const struct {
        const char *address;
        std::optional<QString> path;
    } rows[] = {
        {"asset://demo/catalog.json", QStringLiteral(":/assets/demo/catalog.json")},
        {"asset://demo/sub/x.json", QStringLiteral(":/assets/demo/sub/x.json")},
        {"asset://../etc/passwd", std::nullopt},
        {"asset://demo/../../x.json", std::nullopt},
        {"asset:///etc/passwd", std::nullopt},
        {"asset://demo//catalog.json", std::nullopt},
        {"asset://demo/./catalog.json", std::nullopt},
        {"asset://", std::nullopt},
        {"asset://demo\\..\\x.json", std::nullopt},
        {"asset://C:/x.json", std::nullopt},
        {"assets/demo/catalog.json", std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(LibraryCatalogSources::assetResourcePath(QString::fromUtf8(row.address)), row.path) << row.address;
    EXPECT_TRUE(LibrarySourceProbes::isAssetCatalogUrl(u"asset://demo/catalog.json"));
    EXPECT_FALSE(LibrarySourceProbes::isAssetCatalogUrl(u"assets/demo/catalog.json"));

    // The two sources fail at different stages. The first address is refused by the path rules,
    // while the second is well formed but names a resource that doesn't exist, so its message
    // repeats the address.
    LibraryProvider &lib = libraryWith({catalogSource(QStringLiteral("up"), QStringLiteral("asset://../x.json")),
                                        catalogSource(QStringLiteral("miss"), QStringLiteral("asset://demo/none.json"))});
    EXPECT_EQ(syncError(lib, QStringLiteral("up")), QStringLiteral("Catalog asset address is not valid"));
    EXPECT_EQ(syncError(lib, QStringLiteral("miss")), QStringLiteral("Catalog asset not found: asset://demo/none.json"));
}

// Loading the demo twice must reuse the source with the fixed demo id. The list and the store
// therefore hold one entry after both calls, while the status shows the three items each time.
TEST_F(CatalogSources, TheDemoCatalogueIsAddedOnceAndShowsItsDemoItems) {
    LibraryProvider &lib = libraryWith({});
    QStringList statuses = statusesOf(lib, LibraryCatalogSources::kDemoSourceId, lib.sources().loadDemoCatalog());
    EXPECT_TRUE(statuses.contains(QStringLiteral("Loading demo catalog…"))) << statuses.join(u" | ").toStdString();
    EXPECT_TRUE(statuses.contains(QStringLiteral("3 demo items"))) << statuses.join(u" | ").toStdString();
    statuses = statusesOf(lib, LibraryCatalogSources::kDemoSourceId, lib.sources().loadDemoCatalog());
    EXPECT_TRUE(statuses.contains(QStringLiteral("3 demo items")));
    ASSERT_EQ(lib.sources().list()->size(), 1u);
    const IptvSource demo = lib.sources().list()->front();
    EXPECT_EQ(demo.id, QStringLiteral("demo-open-movies"));
    EXPECT_EQ(demo.name, QStringLiteral("Demo — open media"));
    EXPECT_EQ(demo.playlistUrl, QStringLiteral("asset://demo/catalog.json"));
    EXPECT_EQ(demo.vodCount, 3);
    EXPECT_TRUE(demo.color.has_value());
    EXPECT_EQ(runTask(storeFor().loadSources()).size(), 1);
    // Two log entries for one source: the second load ran a full sync again and did not stop at
    // finding the source present.
    EXPECT_EQ(linesContaining(QStringLiteral("phase=source-done type=custom")), 2);
    // A document without a name: its films are grouped under the source's name.
    EXPECT_EQ(sqlite(QStringLiteral("SELECT DISTINCT group_name FROM vod_items WHERE source_id = 'demo-open-movies';")),
              QStringLiteral("Demo — open media"));
}

// `document` is the name found in the catalogue and `expected` the name to use, where none means
// that the source keeps its present name. A default or blank source name gives way to the trimmed
// document name, or else to the host without its port, so films.example:8443 gives
// "films.example". A name chosen by the user wins over both. The demo source takes the document's
// name or its fixed one whatever it is called now, and a local path has no host to fall back on.
TEST_F(CatalogSources, TheNameTableOfCatalogueDocuments) {
    const struct {
        const char *sourceName;
        const char *id;
        const char *address;
        std::optional<QString> document;
        std::optional<QString> expected;
    } rows[] = {
        {"Custom catalog", "a", "https://films.example:8443/api/catalog", std::nullopt, QStringLiteral("films.example")},
        {"Custom catalog", "a", "https://films.example/api", QStringLiteral("  Open Films "), QStringLiteral("Open Films")},
        {"  ", "a", "https://films.example/api", QStringLiteral("Doc"), QStringLiteral("Doc")},
        {"My films", "a", "https://films.example/api", QStringLiteral("Doc"), std::nullopt},
        {"Anything", "demo-open-movies", "asset://demo/catalog.json", std::nullopt, QStringLiteral("Demo — open media")},
        {"Anything", "demo-open-movies", "asset://demo/catalog.json", QStringLiteral("Shipped"), QStringLiteral("Shipped")},
        {"Custom catalog", "a", "/home/me/cat.json", QStringLiteral(" "), std::nullopt},
    };
    for (const auto &row : rows) {
        IptvSource s = catalogSource(QString::fromUtf8(row.id), QString::fromUtf8(row.address),
                                     QString::fromUtf8(row.sourceName));
        EXPECT_EQ(LibraryCatalogSources::preferredCustomCatalogName(row.document, s), row.expected)
            << row.sourceName << " " << row.address;
    }
}

TEST_F(CatalogSources, HeadersAndTheAppVersionFollowTheirRules) {
    // The password is trimmed and gets "Bearer " in front, unless it already starts with that word
    // in any case, when it is sent unchanged. A blank or missing password gives no header, and
    // neither does a source that is not of the custom type.
    const struct {
        IptvSourceType type;
        std::optional<QString> password;
        std::optional<QString> header;
    } headerRows[] = {
        {IptvSourceType::custom, QStringLiteral(" abc "), QStringLiteral("Bearer abc")},
        {IptvSourceType::custom, QStringLiteral("BEARER xyz"), QStringLiteral("BEARER xyz")},
        {IptvSourceType::custom, QStringLiteral("  "), std::nullopt},
        {IptvSourceType::custom, std::nullopt, std::nullopt},
        {IptvSourceType::m3u, QStringLiteral("abc"), std::nullopt},
    };
    for (const auto &row : headerRows) {
        IptvSource s = catalogSource(QStringLiteral("h"), QStringLiteral("https://c.test/api"));
        s.type = row.type;
        s.password = row.password;
        const StringMap headers = LibraryCatalogSources::customCatalogHeaders(s);
        const auto it = std::find_if(headers.begin(), headers.end(),
                                     [](const auto &h) { return h.first == QLatin1String("Authorization"); });
        // A header that is absent becomes an empty optional, so "no header" and "header with an
        // empty value" stay different results.
        EXPECT_EQ(it == headers.end() ? std::nullopt : std::optional<QString>(it->second), row.header)
            << row.password.value_or(QStringLiteral("<none>")).toStdString();
    }
    // Both parts are trimmed and joined with "+". A blank build leaves the version alone without a
    // trailing "+", and an empty version gives nothing even when there is a build.
    const struct {
        const char *version;
        const char *build;
        std::optional<QString> text;
    } versionRows[] = {{"1.4.2", "57", QStringLiteral("1.4.2+57")},
                       {" 1.4.2 ", " ", QStringLiteral("1.4.2")},
                       {"", "57", std::nullopt}};
    for (const auto &row : versionRows)
        EXPECT_EQ(LibraryCatalogSources::appVersionText({QString::fromUtf8(row.version), QString::fromUtf8(row.build)}),
                  row.text);

    // Read once; an unreadable version stays none.
    LibraryProvider &lib = libraryWith({});
    int reads = 0;
    // Replaces the hook that libraryWith installed, before the version is first asked for. The
    // reader always throws, and the count of 1 after two calls shows that the failure is
    // remembered like a result and not tried again.
    lib.sources().catalogs().readAppVersion = [&reads]() -> AppVersionInfo {
        ++reads;
        throw std::runtime_error("no version resource");
    };
    EXPECT_EQ(lib.sources().catalogs().currentAppVersion(), std::nullopt);
    EXPECT_EQ(lib.sources().catalogs().currentAppVersion(), std::nullopt);
    EXPECT_EQ(reads, 1);
}

// ---- Deep pass

class CatalogDeepPass : public CatalogSources {
protected:
    // Starts the pass; `done` turns true when it ends.
    void startPass(LibraryProvider &lib, const IptvSource &s) {
        // The source is copied into the coroutine's frame and `done` is a fixture member, so both
        // outlive this function, which returns while the pass is still running. If the pass threw,
        // `done` would stay false and the test's wait for it would fail.
        [](LibraryProvider &l, IptvSource src, bool &finished) -> QCoro::Task<> {
            co_await l.sources().catalogs().deepSyncCustomCatalog(std::move(src));
            finished = true;
        }(lib, s, done);
    }
    int browseRequests() const { return int(catalog.requestsTo(QStringLiteral("browse")).size()); }
    // Moves the clock `stepMs` at a time, letting the work run between
    // steps, until `ready` holds; false after `maxSteps`.
    bool advanceUntil(const std::function<bool()> &ready, int stepMs, int maxSteps = 400) {
        // `ready` is tested before each clock step, so the clock moves no further than needed.
        // With steps of 10 ms, a pause of 150 ms takes about 15 rounds.
        for (int i = 0; i < maxSteps; ++i) {
            // Up to 20 ms of real time lets replies and database work that are already due finish
            // at the present clock time. Without it the clock could run ahead of the work, and
            // measured gaps would mean nothing.
            if (runUntil(ready, std::chrono::milliseconds(20)))
                return true;
            clock.advanceMs(stepMs);
        }
        return ready();
    }
    bool done = false;
};

// Four full pages of 200 and a last one of 10 make 810 titles. Pages 2 to 4 fill the first batch
// of 600; the 210 titles of pages 5 and 6 are written when the pass ends.
TEST_F(CatalogDeepPass, PagesOf200FromPage2ArePacedAndLandInBatchesOf600) {
    KIVO_REQUIRE_PROGRAM("sqlite3");
    for (int page = 2; page <= 5; ++page)
        catalog.setBrowsePage(page, Json{{"items", films(QStringLiteral("p%1-").arg(page), 200)}});
    catalog.setBrowsePage(6, Json{{"items", films(QStringLiteral("p6-"), 10)}});
    const IptvSource s = catalogSource(QStringLiteral("d"), catalog.rootUrl());
    LibraryProvider &lib = libraryWith({s});
    startPass(lib, s);

    // Much smaller than the 150 ms pause under test, because the time of a request is known only
    // to within one step.
    constexpr int kStep = 10;
    std::vector<qint64> seenAt;
    for (int n = 1; n <= 5; ++n) {
        // The pass starts at page 2, so request n asks for page n + 1. The clock is read as soon
        // as the request is seen.
        ASSERT_TRUE(advanceUntil([&] { return browseRequests() >= n; }, kStep)) << "request " << n;
        seenAt.push_back(clock.monotonicMs());
        const RecordedRequest last = catalog.requestsTo(QStringLiteral("browse")).last();
        EXPECT_EQ(last.queryValue(QStringLiteral("page")), QString::number(n + 1));
        EXPECT_EQ(last.queryValue(QStringLiteral("limit")), QStringLiteral("200"));
        if (n == 4) { // pages 2 to 4 made the first batch
            EXPECT_EQ(vodRows(QStringLiteral("d")), QStringLiteral("600"));
        }
    }
    ASSERT_TRUE(advanceUntil([&] { return done; }, kStep));
    // A request can be noticed up to one step late, which makes the gap to the next look shorter
    // by as much. The limit is therefore 140 ms and not 150.
    for (std::size_t i = 1; i < seenAt.size(); ++i)
        EXPECT_GE(seenAt[i] - seenAt[i - 1], 150 - kStep) << "page " << i + 2 << " came early";
    EXPECT_EQ(vodRows(QStringLiteral("d")), QStringLiteral("810"));
    EXPECT_EQ(lib.sources().status().syncStatusFor(QStringLiteral("d")),
              QStringLiteral("Paging catalog… 810 titles · page 6"));
    // A second of clock time is more than six pauses, enough for a request for page 7 to show up
    // if the pass were still going.
    advance(1000);
    EXPECT_EQ(browseRequests(), 5); // the short page ended it
}

TEST_F(CatalogDeepPass, AnEmptySecondPageEndsAtOnceAndNotHostedAddressesArentPaged) {
    const IptvSource hosted = catalogSource(QStringLiteral("d"), catalog.rootUrl());
    const IptvSource demo = catalogSource(QStringLiteral("a"), QStringLiteral("asset://demo/catalog.json"));
    LibraryProvider &lib = libraryWith({hosted, demo});
    runTask(lib.sources().catalogs().deepSyncCustomCatalog(hosted));
    EXPECT_EQ(browseRequests(), 1);
    runTask(lib.sources().catalogs().deepSyncCustomCatalog(demo));
    EXPECT_EQ(browseRequests(), 1);
}

TEST_F(CatalogDeepPass, APassStopsAt30000FetchedItems) {
    // Every page answers the same 200 titles: only the first are new, but
    // every page counts towards the cap.
    const QByteArray body = QByteArray::fromStdString(Json{{"items", films(QStringLiteral("same"), 200)}}.dump());
    // One route answers the address whatever page is asked for, so pages never run out and only
    // the cap can end the pass. At 200 titles a page, 30000 is reached after 150 requests; as the
    // first one is page 2, the last is page 151.
    catalog.server.route("GET", QStringLiteral("/api/browse"), FakeResponse::json(body));
    const IptvSource s = catalogSource(QStringLiteral("d"), catalog.rootUrl());
    LibraryProvider &lib = libraryWith({s});
    startPass(lib, s);
    ASSERT_TRUE(advanceUntil([&] { return done; }, 150, 1000));
    EXPECT_EQ(catalog.server.requestCount(QStringLiteral("/api/browse")), 150);
    EXPECT_EQ(catalog.server.lastRequest(QStringLiteral("/api/browse"))->queryValue(QStringLiteral("page")),
              QStringLiteral("151"));
}

// The source is removed after the second request, when at most 400 titles can be waiting, fewer
// than the 600 of a batch. Nothing has been written by then, so zero rows at the end prove that
// the waiting titles are dropped and not saved for a source that is gone.
TEST_F(CatalogDeepPass, RemovingTheSourceMidPassAppendsNothingMore) {
    KIVO_REQUIRE_PROGRAM("sqlite3");
    for (int page = 2; page <= 4; ++page)
        catalog.setBrowsePage(page, Json{{"items", films(QStringLiteral("p%1-").arg(page), 200)}});
    const IptvSource s = catalogSource(QStringLiteral("d"), catalog.rootUrl());
    LibraryProvider &lib = libraryWith({s});
    startPass(lib, s);
    ASSERT_TRUE(advanceUntil([&] { return browseRequests() == 2; }, 150));
    // An empty list stands for the removal. The pass has to notice it by itself: page 4 is ready
    // on the server but must not be asked for.
    lib.sources().setList(makeSharedList<IptvSource>());
    ASSERT_TRUE(advanceUntil([&] { return done; }, 150));
    EXPECT_EQ(browseRequests(), 2);
    EXPECT_EQ(vodRows(QStringLiteral("d")), QStringLiteral("0"));
}

} // namespace
