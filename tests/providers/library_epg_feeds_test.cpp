/*
 * Exercises how the guide gathers feed addresses from the sources, loads the raw bytes of a feed
 * and probes whether an address can be reached. Loads go through a local fake server or a file in
 * the test directory, and the recorded requests show what was really asked. Two pieces of guide
 * state decide the outcome of a repeated load: the cached HTTP copy, and the parse cache whose
 * entry tells that a feed has already been applied. A load yields no value on failure, and
 * otherwise bytes plus a flag for unchanged content.
 */
#include "library_fixture.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/sources/library_sources.h"

#include "support/fake_http_server.h"
#include "support/gzip_data.h"

#include <QFile>

using namespace kivo;
using namespace kivo::test;

namespace {

class LibraryEpgFeeds : public LibraryFixture {
protected:
    // The network clients are rebuilt before the library is handed out, so that the loads and
    // probes in the tests have clients to work with.
    LibraryProvider &library() {
        LibraryProvider &lib = makeLibrary();
        runTask(lib.network().rebuildNetworkClients());
        return lib;
    }
    static IptvSource typed(const QString &id, IptvSourceType type, std::optional<QString> epgUrl,
                            bool enabled = true) {
        IptvSource s = source(id, enabled);
        s.type = type;
        s.epgUrl = std::move(epgUrl);
        return s;
    }
    std::optional<LibraryGuide::FetchedEpgFeed> load(LibraryProvider &lib, const QString &url) {
        return runTask(lib.guide().loadEpgBytes(url), std::chrono::seconds(60));
    }
    // The feed counts as applied in memory mode.
    static void markWarm(LibraryProvider &lib, const QString &url) {
        // An empty parse result is enough here: the tests need only an entry under the feed's
        // address, not any programmes.
        lib.guide().state().epgParseCache.insert(url, EpgParseResult{});
    }
    // Opening with WriteOnly truncates, so a second call under the same name replaces the content.
    // The file is closed when the function returns, which flushes the bytes before a load reads
    // them.
    QString writeFile(const QString &name, const QByteArray &bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    FakeHttpServer server;
};

// A body whose first and last 64 bytes stay the same when `middle` changes.
QByteArray paddedBody(char middle) {
    // The body has 250 bytes and only offsets 100 to 149 vary, well inside the 64 bytes at either
    // end. A comparison by length and edges alone would miss the change.
    return QByteArray(100, 'a') + QByteArray(50, middle) + QByteArray(100, 'z');
}

TEST_F(LibraryEpgFeeds, MergedFeedsFollowSourceOrderWithoutRepeats) {
    LibraryProvider &lib = library();
    IptvSource guide =
        typed(QStringLiteral("g"), IptvSourceType::xmltv, QStringLiteral(" http://g.example/a.xml "));
    IptvSource offGuide = typed(QStringLiteral("off"), IptvSourceType::xmltv,
                                QStringLiteral("http://g.example/off.xml"), false);
    // One field can hold several addresses split by commas. The blanks are trimmed, the empty
    // entry is skipped and a.xml is already known from the guide source, which leaves b.xml and
    // c.xml as new ones.
    IptvSource list =
        typed(QStringLiteral("m"), IptvSourceType::m3u,
              QStringLiteral(" http://g.example/b.xml ,, http://g.example/a.xml,http://g.example/c.xml "));
    IptvSource switchedOff =
        typed(QStringLiteral("m2"), IptvSourceType::m3u, QStringLiteral("http://g.example/never.xml"));
    switchedOff.epgEnabled = false;
    // Attached to the guide source: its address wins over the own one.
    IptvSource attached =
        typed(QStringLiteral("x"), IptvSourceType::xtream, QStringLiteral("http://g.example/own.xml"));
    attached.epgSourceId = QStringLiteral("g");
    // Attached to a disabled guide source: its own address.
    IptvSource attachedOff =
        typed(QStringLiteral("x2"), IptvSourceType::stalker, QStringLiteral("http://g.example/d.xml"));
    attachedOff.epgSourceId = QStringLiteral("off");
    IptvSource media = typed(QStringLiteral("j"), IptvSourceType::jellyfin, std::nullopt);
    lib.sources().setList(
        makeSharedList<IptvSource>({guide, offGuide, list, switchedOff, attached, attachedOff, media}));

    // Going through the list in order, the guide source gives a.xml, the playlist adds b.xml and
    // c.xml, and the last attached source adds d.xml. The source attached to the guide resolves to
    // a.xml again and adds nothing, so own.xml is absent.
    EXPECT_EQ(
        lib.guide().collectMergedEpgUrls(),
        (QStringList{QStringLiteral("http://g.example/a.xml"), QStringLiteral("http://g.example/b.xml"),
                     QStringLiteral("http://g.example/c.xml"), QStringLiteral("http://g.example/d.xml")}));
    EXPECT_EQ(lib.guide().resolvedEpgUrlFor(attached), QStringLiteral("http://g.example/a.xml"));
    EXPECT_EQ(lib.guide().resolvedEpgUrlFor(attachedOff), QStringLiteral("http://g.example/d.xml"));
    // Three different reasons to stay out: the source is disabled, its guide is switched off, or
    // it is a media server without a feed address.
    EXPECT_FALSE(lib.guide().sourceContributesMergedXmltv(offGuide));
    EXPECT_FALSE(lib.guide().sourceContributesMergedXmltv(switchedOff));
    EXPECT_FALSE(lib.guide().sourceContributesMergedXmltv(media));
}

TEST_F(LibraryEpgFeeds, ValidatorsAskTheServerAndA304ServesTheCachedCopy) {
    LibraryProvider &lib = library();
    for (const char *validator : {"ETag", "Last-Modified"}) {
        SCOPED_TRACE(validator);
        server.clearRequests();
        const QByteArray value = QByteArray(validator) == "ETag" ? "\"v1\"" : "Tue, 15 Dec 2026 10:00:00 GMT";
        const QByteArray asked = QByteArray(validator) == "ETag" ? "If-None-Match" : "If-Modified-Since";
        // Each validator gets its own path, so the second pass starts without a cached copy from
        // the first.
        const QString path =
            QStringLiteral("/guide-") + QString::fromLatin1(validator) + QStringLiteral(".xml");
        // The values are captured by copy because the route outlives this pass of the loop. A 304
        // is sent only when the request returns the exact validator that the first answer carried.
        server.route("GET", path, [value, asked](const RecordedRequest &req) {
            if (req.header(asked) == value)
                return FakeResponse::withStatus(304);
            return FakeResponse::text("<tv>first</tv>", 200, "text/xml")
                .header(asked == "If-None-Match" ? "ETag" : "Last-Modified", value);
        });
        const QString url = server.url(path);
        const auto first = load(lib, url);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->bytes, QByteArray("<tv>first</tv>"));
        EXPECT_FALSE(first->notModified);
        EXPECT_FALSE(server.lastRequest(path)->hasHeader(asked));

        const auto second = load(lib, url);
        ASSERT_TRUE(second);
        EXPECT_TRUE(second->notModified);
        // A 304 has no body, so these bytes can come only from the copy kept after the first load.
        EXPECT_EQ(second->bytes, QByteArray("<tv>first</tv>"));
        EXPECT_EQ(server.lastRequest(path)->header(asked), value);
        EXPECT_EQ(server.requestCount(path), 2);
    }
}

TEST_F(LibraryEpgFeeds, AFeedWithoutValidatorsIsFetchedAgainAndComparedWhole) {
    LibraryProvider &lib = library();
    QByteArray served = paddedBody('m');
    // The handler holds a reference to the body, so assigning to it later changes what the server
    // answers.
    server.route("GET", QStringLiteral("/plain.xml"),
                 [&served](const RecordedRequest &) { return FakeResponse::text(served, 200, "text/xml"); });
    const QString url = server.url(QStringLiteral("/plain.xml"));
    ASSERT_TRUE(load(lib, url));

    // Not yet applied: the new body is used even when it is the same.
    auto again = load(lib, url);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->notModified);

    // From here on an equal body may be reported as unmodified, because the parse cache now has an
    // entry for the address.
    markWarm(lib, url);
    again = load(lib, url);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->notModified);
    EXPECT_EQ(again->bytes, paddedBody('m'));

    // Same length, same first and last 64 bytes, another middle: a new feed.
    served = paddedBody('q');
    again = load(lib, url);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->notModified);
    EXPECT_EQ(again->bytes, paddedBody('q'));
    // All four loads reached the server: without a validator, sameness is found by comparing
    // bodies after the download.
    EXPECT_EQ(server.requestCount(QStringLiteral("/plain.xml")), 4);

    // Dropping the caches forgets the copy.
    lib.guide().dropTransientMemoryCaches();
    EXPECT_TRUE(lib.guide().state().epgHttpCache.isEmpty());
}

TEST_F(LibraryEpgFeeds, FailedOrEmptyDownloadsGiveNothing) {
    LibraryProvider &lib = library();
    server.route("GET", QStringLiteral("/missing.xml"), FakeResponse::text("gone", 404));
    server.route("GET", QStringLiteral("/empty.xml"), FakeResponse::text("", 200));
    // A 304 is useless when no copy is cached, so it counts as a failure.
    server.route("GET", QStringLiteral("/fresh.xml"), FakeResponse::withStatus(304));
    for (const char *path : {"/missing.xml", "/empty.xml", "/fresh.xml"})
        EXPECT_FALSE(load(lib, server.url(QString::fromLatin1(path)))) << path;
    EXPECT_FALSE(load(lib, QStringLiteral("ftp://g.example/guide.xml")));
    EXPECT_FALSE(load(lib, dir.filePath(QStringLiteral("absent.xml"))));
    EXPECT_FALSE(load(lib, writeFile(QStringLiteral("empty.xml"), {})));
    // A failure leaves no cache entry that could later pass for the feed.
    EXPECT_TRUE(lib.guide().state().epgHttpCache.isEmpty());
}

TEST_F(LibraryEpgFeeds, GzipBodiesKeepTheirEncoding) {
    LibraryProvider &lib = library();
    const QByteArray packed = gzipData("<tv></tv>");
    server.route("GET", QStringLiteral("/g.xml.gz"),
                 FakeResponse::text(packed, 200, "application/gzip").header("Content-Encoding", "gzip"));
    const auto feed = load(lib, server.url(QStringLiteral("/g.xml.gz")));
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->contentEncoding, QStringLiteral("gzip"));
    // The bytes stay compressed and the encoding travels beside them, leaving the unpacking to
    // whoever reads the feed.
    EXPECT_EQ(feed->bytes, packed);
    EXPECT_EQ(server.lastRequest(QStringLiteral("/g.xml.gz"))->header("Accept-Encoding"), QByteArray("gzip"));
}

TEST_F(LibraryEpgFeeds, LocalFilesAreReadWholeAndComparedWhenWarm) {
    LibraryProvider &lib = library();
    const QString path = writeFile(QStringLiteral("guide.xml"), paddedBody('m'));
    auto feed = load(lib, path);
    ASSERT_TRUE(feed);
    EXPECT_FALSE(feed->notModified);
    EXPECT_FALSE(feed->contentEncoding);
    markWarm(lib, path);
    feed = load(lib, path);
    ASSERT_TRUE(feed);
    EXPECT_TRUE(feed->notModified);
    // The new content has the same length and the same edges, so the whole file has to be
    // compared.
    writeFile(QStringLiteral("guide.xml"), paddedBody('q'));
    feed = load(lib, path);
    ASSERT_TRUE(feed);
    EXPECT_FALSE(feed->notModified);
    EXPECT_EQ(feed->bytes, paddedBody('q'));
}

TEST_F(LibraryEpgFeeds, ReachabilityProbeFallsBackToARangedGetOnlyWhereHeadIsRefused) {
    LibraryProvider &lib = library();
    // The get column is chosen against the expected result where no GET should follow: /ok would
    // fail with 500 and /missing would pass with 200 if the probe sent one. Only 405 and 501 lead
    // to a GET, whose status then decides: 206 is reachable, 404 is not.
    const struct {
        const char *path;
        int head;
        int get;
        bool reachable;
        bool getSent;
    } cases[] = {
        {"/ok", 200, 500, true, false},       {"/moved", 302, 500, true, false},
        {"/refused", 405, 206, true, true},   {"/unsupported", 501, 404, false, true},
        {"/missing", 404, 200, false, false}, {"/broken", 500, 200, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = QString::fromLatin1(c.path);
        server.route("HEAD", path, FakeResponse::withStatus(c.head).header("Location", "/ok"));
        server.route("GET", path, [code = c.get](const RecordedRequest &) {
            return FakeResponse::text(QByteArray(2048, 'x'), code);
        });
        server.clearRequests();
        EXPECT_EQ(runTask(lib.guide().epgUrlLooksReachable(server.url(path))), c.reachable);
        // Looks for a GET on this very path, so a request to another path, such as a followed
        // redirect, does not count.
        const std::optional<RecordedRequest> get = [&]() -> std::optional<RecordedRequest> {
            for (const RecordedRequest &r : server.requests())
                if (r.method == "GET" && r.path == path)
                    return r;
            return std::nullopt;
        }();
        EXPECT_EQ(get.has_value(), c.getSent);
        if (get) {
            // The range asks for the first 1024 bytes, which keeps the probe from fetching a large
            // feed.
            EXPECT_EQ(get->header("Range"), QByteArray("bytes=0-1023"));
        }
    }
    EXPECT_TRUE(runTask(lib.guide().epgUrlLooksReachable(writeFile(QStringLiteral("local.xml"), "<tv/>"))));
    EXPECT_FALSE(runTask(lib.guide().epgUrlLooksReachable(dir.filePath(QStringLiteral("none.xml")))));
    EXPECT_FALSE(runTask(lib.guide().epgUrlLooksReachable(QStringLiteral("ftp://g.example/guide.xml"))));
}

} // namespace
