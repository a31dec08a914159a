/*
 * Runs the sync engine inside the test process on guide jobs: feeds from a fake HTTP server or
 * from local files are loaded, parsed and stored in a real guide database. The tests compare the
 * job's result, its events, its journal lines and what the database then holds. A result reads as
 * skipped, sqlCount, written and the failed feeds with their reasons. The rule behind many cases
 * is that a failing feed keeps its stored programmes and does not stop the feeds after it. The
 * fixture shares the folder, manual clock, server, event log and a database opened on demand.
 */
#include "sync_worker/sync_engine.h"

#include "core/clock.h"
#include "core/errors.h"
#include "log_capture.h"
#include "services/database/epg_program_db.h"
#include "services/network/app_http_client.h"
#include "services/network/network_error.h"
#include "support/fake_http_server.h"
#include "support/gzip_data.h"
#include "support/run_task.h"
#include "sync_test_support.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Upper end of the window that titlesOf() reads from 0; it has to take in the fixtures' programmes
// as well as the handmade rows that start at 1 ms.
constexpr qint64 kWindowEnd = 1'900'000'000'000;

class SyncEngineGuideTest : public ::testing::Test {
protected:
    // Counts in the tests rest on these fixtures: feed_v1 alone stores 3 programmes, and both
    // feeds together store 4.
    SyncEngineGuideTest() {
        server.route("GET", "/one.xml",
                     FakeResponse::text(syncFixture("feed_v1.xml"), 200, "application/xml"));
        server.route("GET", "/two.xml.gz",
                     FakeResponse::text(gzipData(syncFixture("feed_v2.xml")), 200, "application/xml")
                         .header("Content-Encoding", "gzip"));
        server.route("GET", "/missing.xml", FakeResponse::withStatus(404));
        server.route("GET", "/broken.xml", FakeResponse::text("<tv><programme", 200, "application/xml"));
    }
    ~SyncEngineGuideTest() override {
        if (db)
            db->close();
    }

    // Addresses in the second list may be reused from the database instead of being downloaded,
    // provided they are stored there.
    SyncJob guideJob(QStringList urls, QStringList warm = {}) {
        SyncJob job;
        job.op = SyncOp::xmltvEpg;
        job.profileId = QStringLiteral("default");
        job.source = IptvSource(QStringLiteral("xmltv-merged"), QStringLiteral("XMLTV"),
                                IptvSourceType::xmltv, DateTime::fromMsSinceEpoch(0));
        job.epgUrls = std::move(urls);
        job.warmEpgUrls = std::move(warm);
        return job;
    }
    SyncEngineOptions options() {
        SyncEngineOptions o;
        // Time for the engine's heartbeat moves only when a test advances this clock, so a slow
        // host adds no stray events.
        o.clock = &clock;
        o.pacer = WorkPacer::headless();
        return o;
    }
    SyncJobResult run(SyncJob job, SyncEngineOptions o) {
        // The engine is a temporary that lives to the end of this statement, which is enough
        // because runTask() finishes the job within it. A test that keeps the task across
        // statements needs a named engine.
        return runTask(SyncEngine(std::move(o)).run(std::move(job), events.sink()), std::chrono::seconds(60));
    }
    SyncJobResult run(SyncJob job) { return run(std::move(job), options()); }
    // Opened at first use, so a test can first check that the job itself created no database file.
    // It then stays open across further runs of the engine in the same test.
    EpgProgramDb &guide() {
        if (!db)
            db = std::make_unique<EpgProgramDb>(QStringLiteral("default"),
                                                EpgProgramDb::Options{WorkPacer::headless()});
        return *db;
    }
    QStringList titlesOf(const QString &channel) {
        QStringList out;
        for (const EpgProgram &p : runTask(guide().programsForChannel(channel, 0, kWindowEnd)))
            out << p.title;
        return out;
    }

    // Declared first and so destroyed last: the database file lies in this folder, and the
    // destructor closes the database before any member goes.
    DocumentsFolder docs;
    ManualClock clock;
    FakeHttpServer server;
    EventLog events;
    std::unique_ptr<EpgProgramDb> db;
};

} // namespace

TEST_F(SyncEngineGuideTest, BlankFeedsReportSkippedAndOpenNothing) {
    // Spaces alone and a null string both count as no feed, so the job is skipped, yet it still
    // sends its done event.
    EXPECT_EQ(run(guideJob({QStringLiteral("  "), QString()})), (SyncJobResult{true, 0, false}));
    EXPECT_EQ(events.briefs(), QStringList{QStringLiteral("done")});
    EXPECT_FALSE(QFileInfo::exists(docs.rootFile(EpgProgramDb::kFileName)));
}

TEST_F(SyncEngineGuideTest, PlainAndGzipFeedsAreDownloadedAndStored) {
    const QString one = server.url("/one.xml");
    const QString two = server.url("/two.xml.gz");
    // The spaces around the second address are trimmed: the feed is looked up below without them.
    EXPECT_EQ(run(guideJob({one, QStringLiteral(" ") + two + QStringLiteral(" ")})),
              (SyncJobResult{false, 4, true}));
    // The first event comes before any feed and has no counts; after that each feed is fetched and
    // parsed before the next one starts.
    EXPECT_EQ(events.briefs(), QStringList({"epg/fetching", "epg/fetching 1/2", "epg/parsing 1/2",
                                            "epg/fetching 2/2", "epg/parsing 2/2", "done"}));
    const SyncEvent *done = events.last(QStringLiteral("done"));
    ASSERT_TRUE(done);
    EXPECT_EQ(done->result(), (SyncJobResult{false, 4, true}));
    EXPECT_EQ(runTask(guide().listFeedUrls({one, two})), QSet<QString>({one, two}));
    EXPECT_EQ(titlesOf(QStringLiteral("kids.example")), QStringList{QStringLiteral("Cartoon Hour")});

    const RecordedRequest request = *server.lastRequest("/two.xml.gz");
    EXPECT_EQ(request.header("Accept-Encoding"), "gzip");
    EXPECT_EQ(request.header("Accept"), "application/xml, text/xml, */*");
    // Without these headers the server has no ground to answer 304 with an empty body, so a
    // download brings the whole guide.
    EXPECT_FALSE(request.hasHeader("If-None-Match"));
    EXPECT_FALSE(request.hasHeader("If-Modified-Since"));
}

TEST_F(SyncEngineGuideTest, ReusableFeedsAlreadyStoredAreNotDownloaded) {
    const QString one = server.url("/one.xml");
    const QString two = server.url("/two.xml.gz");
    const QString old = server.url("/old.xml");
    // No route serves the old address, so the 4 programmes counted next come from the other two
    // feeds.
    run(guideJob({one, two, old}));
    ASSERT_EQ(runTask(guide().countPrograms()), 4);
    // The old feed is still stored from an earlier job.
    runTask(guide().insertPrograms(old, {PackedRow{{"channel_id", QStringLiteral("x")},
                                                   {"start_ms", qint64(1)},
                                                   {"end_ms", qint64(2)},
                                                   {"title", QStringLiteral("Old")}}}));
    runTask(guide().touchFeed(old, 1));
    // Requests and events of the first run are dropped, so that the checks below see the second
    // run alone.
    server.clearRequests();
    events.events.clear();

    // Both feeds are in the reuse list and stored, so the job is skipped and nothing is written.
    // The count is 4, not 5: the old feed's row is left out of it.
    EXPECT_EQ(run(guideJob({one, two}, {one, two})), (SyncJobResult{true, 4, false}));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(events.briefs(), QStringList({"epg/fetching", "epg/warm 1/2", "epg/warm 2/2", "done"}));
    EXPECT_EQ(runTask(guide().listFeedUrls({one, two})), QSet<QString>({one, two}));
}

TEST_F(SyncEngineGuideTest, FeedsThatCannotBeDownloadedKeepWhatIsStored) {
    const QString one = server.url("/one.xml");
    const QString missing = server.url("/missing.xml");
    run(guideJob({one}));
    // The feed that now fails was stored by an earlier job.
    runTask(guide().insertPrograms(missing, {PackedRow{{"channel_id", QStringLiteral("x")},
                                                       {"start_ms", qint64(1)},
                                                       {"end_ms", qint64(2)},
                                                       {"title", QStringLiteral("Kept")}}}));
    runTask(guide().touchFeed(missing, 1));

    // Only feed 404: nothing is pruned, and the job says why.
    const QMap<QString, QString> failed{{missing, QStringLiteral("URL returned 404")}};
    // Not skipped, since a download was tried, but nothing was written. Without a feed that loaded
    // or could be reused, the other stored feed stays as well, though this job does not list it.
    EXPECT_EQ(run(guideJob({missing})), (SyncJobResult{false, 0, false, failed}));
    EXPECT_EQ(runTask(guide().listFeedUrls({one, missing})), QSet<QString>({one, missing}));

    // One reused, one failing: both stay, the failed one with its programmes.
    EXPECT_EQ(run(guideJob({one, missing}, {one})), (SyncJobResult{false, 4, false, failed}));
    // The 4 in the result above fits what is stored: three programmes of the reused feed and the
    // one handmade row of the failing feed.
    EXPECT_EQ(runTask(guide().listFeedUrls({one, missing})), QSet<QString>({one, missing}));
    EXPECT_EQ(titlesOf(QStringLiteral("x")), QStringList{QStringLiteral("Kept")});
}

TEST_F(SyncEngineGuideTest, AFeedThatFailsToParseIsReportedAndKeepsItsProgrammes) {
    const QString url = server.url("/guide.xml");
    const QString other = server.url("/two.xml.gz");
    server.route("GET", "/guide.xml", FakeResponse::text(syncFixture("feed_v1.xml"), 200, "application/xml"));
    run(guideJob({url}));
    // The same address now answers with XML that breaks off inside a tag, so the failure meets
    // programmes already stored under that address.
    server.route("GET", "/guide.xml", FakeResponse::text("<tv><programme", 200, "application/xml"));
    // The broken feed does not end the job: the next feed still loads.
    const SyncJobResult result = run(guideJob({url, other}));
    ASSERT_TRUE(result.failedFeeds.contains(url));
    // Only the start is compared, because the rest of the text comes from the parser.
    EXPECT_TRUE(result.failedFeeds.value(url).startsWith(u"epg parse failed: "))
        << result.failedFeeds.value(url).toStdString();
    EXPECT_EQ(result.failedFeeds.size(), 1);
    EXPECT_TRUE(result.written);
    EXPECT_EQ(runTask(guide().listFeedUrls({url, other})), QSet<QString>({url, other}));
    // Both titles are from the first, good load of the feed that is now broken.
    const QStringList titles = titlesOf(QStringLiteral("news.example"));
    EXPECT_TRUE(titles.contains(u"Morning Headlines") && titles.contains(u"World Report"))
        << titles.join(u'|').toStdString();
}

TEST_F(SyncEngineGuideTest, LocalFeedFilesAreRead) {
    const QString plain = docs.dir().write(QStringLiteral("guides/one.xml"), syncFixture("feed_v1.xml"));
    const QString gz =
        docs.dir().write(QStringLiteral("guides/two.xml.gz"), gzipData(syncFixture("feed_v2.xml")));
    const QString empty = docs.dir().write(QStringLiteral("guides/empty.xml"), QByteArray());
    const QString absent = docs.dir().filePath(QStringLiteral("guides/absent.xml"));
    // An empty file and a missing one are told apart by their reasons, and neither keeps the two
    // good files from being written.
    const QMap<QString, QString> failed{{empty, QStringLiteral("Guide file is empty")},
                                        {absent, QStringLiteral("Guide file not found")}};
    EXPECT_EQ(run(guideJob({plain, QStringLiteral("file://") + gz, empty, absent})),
              (SyncJobResult{false, 4, true, failed}));
    EXPECT_EQ(runTask(guide().listFeedUrls({plain, QStringLiteral("file://") + gz, empty, absent})),
              QSet<QString>({plain, QStringLiteral("file://") + gz}));
}

TEST_F(SyncEngineGuideTest, HeartbeatsWhileAFeedDownloads) {
    server.route("GET", "/slow.xml", [](const RecordedRequest &) {
        FakeResponse response = FakeResponse::text(syncFixture("feed_v1.xml"), 200, "application/xml");
        // Real milliseconds, unlike the manual clock: they hold the download open while the test
        // advances time below.
        response.delayMs = 400;
        return response;
    });
    // The engine outlives the job it runs.
    SyncEngine engine(options());
    QCoro::Task<SyncJobResult> task = engine.run(guideJob({server.url("/slow.xml")}), events.sink());
    // The clock may move only once the download is under way, or the heartbeats would not fall
    // within it.
    ASSERT_TRUE(runUntil([&] { return events.briefs().contains(QStringLiteral("epg/fetching 1/1")); }));
    // Two steps of 20 seconds give two heartbeats, one for each step.
    clock.advanceMs(20'000);
    clock.advanceMs(20'000);
    EXPECT_EQ(events.briefs().count(QStringLiteral("epg/working")), 2);
    EXPECT_EQ(runTask(std::move(task)), (SyncJobResult{false, 3, true}));
    // A whole minute more brings no further event, so no timer is left that could call into a
    // finished job.
    clock.advanceMs(60'000);
    EXPECT_EQ(events.briefs().count(QStringLiteral("epg/working")), 2) << "the heartbeat stops with the job";
}

TEST(EpgFeedLoadTest, DownloadLimits) {
    DocumentsFolder docs;
    FakeHttpServer server;
    // A small cap stands for the real one, which is too large to serve here.
    constexpr qint64 kCap = 4 << 20;
    // The body is exactly 4194304 bytes, the largest size allowed; one more byte makes the body
    // that must be refused. It need not be XML, since loadBytes() does not parse it.
    const QByteArray cap(kCap, 'x');
    server.route("GET", "/cap", FakeResponse::text(cap));
    server.route("GET", "/over", FakeResponse::text(cap + 'x'));
    server.route("GET", "/empty", FakeResponse::text(QByteArray()));
    server.route("GET", "/gone", FakeResponse::withStatus(410));
    server.route("GET", "/late", [](const RecordedRequest &) {
        FakeResponse response = FakeResponse::text("<tv/>");
        response.delayMs = 2000;
        return response;
    });
    server.route("GET", "/stall", [](const RecordedRequest &) {
        FakeResponse response = FakeResponse::text("<tv/>");
        response.stallAfterHeaders = true;
        return response;
    });
    // The default limits for whole bodies: a loaded host may pause a 32 MiB
    // transfer longer than the short limits below.
    EpgFeedIngest ingest(runTask(createAppHttpClient()));
    ingest.maxFeedBytes = kCap;
    EpgFeedIngest impatient(runTask(createAppHttpClient()));
    // The two limits guard different waits: one route takes 2000 ms to answer, the other sends its
    // headers and then goes silent, so a headers limit alone would not end it.
    impatient.headersTimeout = std::chrono::milliseconds(300);
    impatient.stallTimeout = std::chrono::milliseconds(300);

    const std::optional<LoadedEpgFeed> whole =
        runTask(ingest.loadBytes(server.url("/cap")), std::chrono::seconds(60));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->bytes.size(), kCap);
    // The server named no encoding, so the field has no value.
    EXPECT_FALSE(whole->contentEncoding);
    // A failed download shows as an empty optional, not as an exception: a body one byte over, an
    // empty body and an error status end alike.
    for (const char *path : {"/over", "/empty", "/gone"})
        EXPECT_FALSE(
            runTask(ingest.loadBytes(server.url(QString::fromLatin1(path))), std::chrono::seconds(60)))
            << path;
    for (const char *path : {"/late", "/stall"})
        EXPECT_FALSE(
            runTask(impatient.loadBytes(server.url(QString::fromLatin1(path))), std::chrono::seconds(60)))
            << path;
    // An address with a scheme other than HTTP and a refused connection also give an empty
    // optional.
    EXPECT_FALSE(runTask(ingest.loadBytes(QStringLiteral("ftp://guides.example/g.xml"))));
    EXPECT_FALSE(runTask(ingest.loadBytes(QStringLiteral("http://127.0.0.1:1/refused.xml"))));

    const QString capFile = docs.dir().write(QStringLiteral("cap.xml"), cap);
    const QString overFile = docs.dir().write(QStringLiteral("over.xml"), cap + 'x');
    EXPECT_EQ(runTask(ingest.loadBytes(capFile))->bytes.size(), kCap);
    // A local file over the cap throws instead, with a text meant for the user, while the file of
    // exactly the cap was read whole.
    try {
        runTask(ingest.loadBytes(overFile));
        ADD_FAILURE() << "no failure";
    } catch (const UserFacingError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Guide file is too large"));
    }
}

TEST_F(SyncEngineGuideTest, FeedsThatStallOrGrowPastTheLimitsFailAloneWithTheirReasonJournalled) {
    LogCapture journal;
    server.route("GET", "/stall.xml", [](const RecordedRequest &) {
        FakeResponse response = FakeResponse::text("<tv/>");
        response.stallAfterHeaders = true;
        return response;
    });
    constexpr qint64 kCap = 4 << 20;
    const QByteArray cap(kCap, ' ');
    // The two tags put the body 9 bytes over the cap: 4194304 spaces plus 4 and 5 characters.
    server.route("GET", "/over.xml", FakeResponse::text("<tv>" + cap + "</tv>", 200, "application/xml"));
    // 64 KiB of gzip that decodes to a thousand times its size.
    const QByteArray bomb = gzipData("<tv>" + QByteArray(64 << 20, ' ') + "</tv>");
    // The packed body is well below the 4 MiB cap, so the size limit lets it through and the check
    // on expansion has to stop it.
    server.route("GET", "/bomb.xml.gz", FakeResponse::text(bomb, 200, "application/gzip"));
    const QString stall = server.url("/stall.xml");
    const QString over = server.url("/over.xml");
    const QString gzipBomb = server.url("/bomb.xml.gz");
    const QString good = server.url("/one.xml");
    SyncEngineOptions o = options();
    o.guideHeadersTimeout = std::chrono::milliseconds(2000);
    // The stalling route does send its headers, so this shorter limit is the one that ends it; the
    // headers limit is roomier to spare a loaded host.
    o.guideStallTimeout = std::chrono::milliseconds(300);
    o.guideMaxBytes = kCap;

    // The good feed comes last, which shows that three failures in a row do not end the job.
    const SyncJobResult result = run(guideJob({stall, over, gzipBomb, good}), o);
    EXPECT_EQ(result.failedFeeds.value(stall), QStringLiteral("Guide download timed out"));
    EXPECT_EQ(result.failedFeeds.value(over), QStringLiteral("Guide is too large"));
    EXPECT_EQ(result.failedFeeds.value(gzipBomb),
              QStringLiteral("epg parse failed: gzip stream expands more than 100 times its size"))
        << result.failedFeeds.value(gzipBomb).toStdString();
    EXPECT_EQ(result.failedFeeds.size(), 3);
    // The good feed is stored all the same.
    EXPECT_TRUE(result.written);
    EXPECT_EQ(runTask(guide().listFeedUrls({stall, over, gzipBomb, good})), QSet<QString>({good}));
    EXPECT_FALSE(titlesOf(QStringLiteral("news.example")).isEmpty());
    for (const QString &url : {stall, over, gzipBomb}) {
        const QStringList lines = journal.matching(url);
        ASSERT_FALSE(lines.isEmpty()) << url.toStdString();
        // The lines were picked by address first, so the reason must stand in lines that name the
        // feed. Forty characters are compared; for the gzip case that is "epg parse failed: gzip
        // stream expands mo".
        EXPECT_TRUE(lines.join(u'\n').contains(result.failedFeeds.value(url).left(40)))
            << lines.join(u'\n').toStdString();
    }

    // A job whose only feed fails stores nothing and says why.
    const SyncJobResult alone = run(guideJob({stall}), o);
    EXPECT_EQ(alone, (SyncJobResult{false, 0, false, {{stall, QStringLiteral("Guide download timed out")}}}));
}

TEST_F(SyncEngineGuideTest, AGuideThatTricklesIsCutAtTheWholeDownloadLimitWithItsReason) {
    // One byte every 50 ms: never silent long enough to stall, never done.
    server.route("GET", "/trickle.xml", [](const RecordedRequest &) {
        FakeResponse response =
            FakeResponse::text("<tv>" + QByteArray(100'000, ' ') + "</tv>", 200, "application/xml");
        response.pieceSize = 1;
        response.bodyPieceDelayMs = 50;
        return response;
    });
    const QString trickle = server.url("/trickle.xml");
    const QString good = server.url("/one.xml");
    SyncEngineOptions o = options();
    // A gap of 50 ms never nears this limit, while the body of 100009 bytes would take about 5000
    // seconds to arrive. The total limit cuts it after some thirty bytes, and 1500 ms reads as 1.5
    // s in the reason.
    o.guideStallTimeout = std::chrono::milliseconds(5000);
    o.guideTotalTimeout = std::chrono::milliseconds(1500);

    const SyncJobResult result = run(guideJob({trickle, good}), o);
    EXPECT_EQ(result.failedFeeds.value(trickle), QStringLiteral("Guide download took longer than 1.5 s"));
    EXPECT_EQ(result.failedFeeds.size(), 1);
    EXPECT_TRUE(result.written);
    EXPECT_EQ(runTask(guide().listFeedUrls({trickle, good})), QSet<QString>({good}));
}

TEST_F(SyncEngineGuideTest, AFeedAnsweringAPageOrAnEmptyGuideKeepsItsProgrammesAndIsReportedFailed) {
    const QString url = server.url("/guide.xml");
    struct Case {
        const char *name;
        QByteArray body;
        const char *type;
        QString reason;
    };
    // Both answers come with status 200 and the second is well-formed XML, so only their content
    // shows that they are no usable guide. Storing either would replace a good guide with nothing.
    const std::vector<Case> cases = {
        {"portal page", "<!DOCTYPE html><html><body><h1>Please sign in</h1></body></html>", "text/html",
         QStringLiteral("epg parse failed: the answer is a web page, not a guide")},
        {"empty tv", "<tv></tv>", "application/xml",
         QStringLiteral("epg parse failed: the guide lists no channel and no programme")},
    };
    for (const Case &c : cases) {
        server.route("GET", "/guide.xml",
                     FakeResponse::text(syncFixture("feed_v1.xml"), 200, "application/xml"));
        // Every round starts by loading the good feed again, so each case meets the same 3
        // programmes. The address is not in the reuse list and is therefore downloaded and written
        // even when already stored.
        ASSERT_EQ(run(guideJob({url})), (SyncJobResult{false, 3, true})) << c.name;
        server.route("GET", "/guide.xml", FakeResponse::text(c.body, 200, c.type));
        // Created after the good load and within the loop, so it holds the lines of this case's
        // failing run alone.
        LogCapture journal;
        const QMap<QString, QString> failed{{url, c.reason}};
        // Nothing is written or pruned, and the job names the feed.
        EXPECT_EQ(run(guideJob({url})), (SyncJobResult{false, 0, false, failed})) << c.name;
        // The event log is not cleared between rounds, so the last done event is the one that
        // belongs to this run.
        const SyncEvent *done = events.last(QStringLiteral("done"));
        ASSERT_TRUE(done) << c.name;
        EXPECT_EQ(done->failedFeeds, failed) << c.name;
        EXPECT_EQ(runTask(guide().countPrograms()), 3) << c.name;
        EXPECT_EQ(titlesOf(QStringLiteral("news.example")),
                  QStringList({"Morning Headlines", "World Report"}))
            << c.name;
        const QStringList lines = journal.matching(url);
        ASSERT_FALSE(lines.isEmpty()) << c.name;
        EXPECT_TRUE(lines.join(u'\n').contains(c.reason)) << lines.join(u'\n').toStdString();
    }
}

TEST_F(SyncEngineGuideTest, AFeedOverTheCapABombOrACutGzipKeepsTheStoredGuideAndSaysWhy) {
    const QString url = server.url("/guide.xml.gz");
    const QByteArray good = gzipData(syncFixture("feed_v1.xml"));
    server.route("GET", "/guide.xml.gz", FakeResponse::text(good, 200, "application/gzip"));
    SyncEngineOptions o = options();
    o.guideMaxBytes = 1 << 20;
    ASSERT_EQ(run(guideJob({url}), o).written, true);
    // Taken once, after the good load; the cases below do not load the good feed again, so each
    // one also relies on the failure before it having left the guide alone.
    const QStringList stored = titlesOf(QStringLiteral("news.example"));
    ASSERT_FALSE(stored.isEmpty());

    struct Case {
        const char *name;
        QByteArray body;
        QString reason;
    };
    // The first body is plain XML despite the address, and the 1048576 spaces added before the
    // closing tag fill the cap by themselves, so the rest puts it over. The second packs 40 MiB of
    // spaces into far less than the cap and fails on its expansion instead. The third loses 12
    // bytes: the 8 of the gzip trailer with checksum and length, and the last 4 of the packed
    // data, so the stream never reaches its end.
    const std::vector<Case> cases = {
        {"over the cap", QByteArray(syncFixture("feed_v2.xml")).replace("</tv>", QByteArray(1 << 20, ' ') + "</tv>"),
         QStringLiteral("Guide is too large")},
        {"gzip bomb", gzipData("<tv>" + QByteArray(40 << 20, ' ') + "</tv>"),
         QStringLiteral("epg parse failed: gzip stream expands more than 100 times its size")},
        {"cut-off gzip", gzipData(syncFixture("feed_v2.xml")).chopped(12),
         QStringLiteral("epg parse failed: gzip stream unreadable: unexpected end of data")},
    };
    for (const Case &c : cases) {
        server.route("GET", "/guide.xml.gz", FakeResponse::text(c.body, 200, "application/gzip"));
        const SyncJobResult result = run(guideJob({url}), o);
        EXPECT_EQ(result.failedFeeds.value(url), c.reason) << c.name;
        EXPECT_EQ(titlesOf(QStringLiteral("news.example")), stored) << c.name;
        // The feed itself must stay listed too, not just its programmes.
        EXPECT_TRUE(runTask(guide().hasFeed(url))) << c.name;
    }
}

TEST_F(SyncEngineGuideTest, AGuideLargerThanTheOldLimitsIsStoredAsItStreams) {
    // About 40 MB of text, served in gzip as a server would.
    QByteArray plain = "<?xml version=\"1.0\"?><tv><channel id=\"big.example\"><display-name>Big</display-name>"
                       "</channel>";
    const QByteArray desc(300, 'd');
    // The descriptions alone make 100000 times 300 bytes, or 30 MB; tags, times and titles bring
    // the text past the size asserted below.
    for (int k = 0; k < 100'000; ++k) {
        const QByteArray start = QByteArray::number(20260101000000LL + qint64(k / 60) * 10000 + (k % 60) * 100);
        plain += "<programme channel=\"big.example\" start=\"" + start + " +0000\" stop=\"" + start +
                 " +0000\"><title>Show " + QByteArray::number(k) + "</title><desc>" + desc + "</desc></programme>";
    }
    plain += "</tv>";
    // Guards the test itself: 33554432 is 32 MiB, and a guide that came out smaller would pass
    // without showing anything about large ones.
    ASSERT_GT(plain.size(), 33'554'432);
    const QString url = server.url("/big.xml");
    server.route("GET", "/big.xml",
                 FakeResponse::text(gzipData(plain), 200, "application/xml").header("Content-Encoding", "gzip"));
    // Runs the engine directly because run() waits 60 seconds at most, which may be too short for
    // this many programmes. The guide limits are left at their defaults.
    const SyncJobResult result = runTask(SyncEngine(options()).run(guideJob({url}), events.sink()),
                                         std::chrono::seconds(240));
    EXPECT_TRUE(result.failedFeeds.isEmpty()) << result.failedFeeds.value(url).toStdString();
    // One for each programme generated, so none was lost between the pieces of the stream.
    EXPECT_EQ(result.sqlCount, 100'000);
    EXPECT_EQ(runTask(guide().loadChannelNames()).value(QStringLiteral("big.example")), QStringLiteral("Big"));
}
