/*
 * Drives guide reloads of the library provider from end to end: a local HTTP server hands out
 * small XMLTV feeds, the provider loads them, and the tests read back stored programmes, provider
 * state, request counts and log lines. The fixture serves two feeds, news with three programmes
 * and kids with two, so a full load counts 5. Tests change the fixture's bodies, status or routes
 * between reloads to simulate feeds that change, break or vanish. Ingestion takes the in-process
 * path once a test calls inProcess(), and otherwise goes through a sync client. Debounced requests
 * need the test to advance the clock, while reload() runs one straight through.
 */
#include "library_fixture.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/network/library_network.h"
#include "providers/library/sources/library_sources.h"

#include "providers/library/guide/library_epg_rules.h"
#include "services/database/epg_program_db.h"
#include "support/fake_http_server.h"
#include "support/gzip_data.h"
#include "support/test_env.h"

#include <QFileInfo>

using namespace kivo;
using namespace kivo::test;

namespace {

// Upper bound of the window that titles() queries from 0. It has to lie after the programmes
// guide() writes for 16 December 2026, or the title lists would come back empty.
constexpr qint64 kWindowEnd = 1'900'000'000'000;

// An XMLTV guide of one channel with one programme an hour from 02:00 UTC.
QByteArray guide(const QString &channel, const QStringList &titles) {
    // The channel id doubles as the display name with " TV" added, so "kids" yields "kids TV",
    // which later checks on epgChannelNames rely on. Text goes in unescaped, so pass ids and
    // titles without XML special characters.
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n<channel id=\"" + channel.toUtf8() +
                     "\"><display-name>" + channel.toUtf8() + " TV</display-name></channel>\n";
    for (int i = 0; i < titles.size(); ++i) {
        // Two-digit hours keep the timestamps at a fixed width: title 0 runs from 02 to 03 and
        // title 2 from 04 to 05. Up to 21 titles fit, as the last one then stops at 23; one more
        // would write hour 24.
        const QByteArray start = QByteArray::number(2 + i).rightJustified(2, '0');
        const QByteArray stop = QByteArray::number(3 + i).rightJustified(2, '0');
        out += "<programme start=\"20261216" + start + "0000 +0000\" stop=\"20261216" + stop +
               "0000 +0000\" channel=\"" + channel.toUtf8() + "\"><title>" + titles.at(i).toUtf8() +
               "</title></programme>\n";
    }
    return out + "</tv>\n";
}

// Adds the two-feed server and control of KIVO_SYNC_INPROCESS to the library fixture. The request
// handlers capture the fixture and read its members for each answer, so a test can change a feed
// between two reloads without registering a route again.
class LibraryEpgReload : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        // The caller's value is kept and the variable cleared, so a setting in the developer's
        // shell cannot decide which ingest path a test takes.
        m_inProcess = qgetenv("KIVO_SYNC_INPROCESS");
        qunsetenv("KIVO_SYNC_INPROCESS");
        newsBody =
            gzipData(guide(QStringLiteral("news"), {QStringLiteral("Early news"), QStringLiteral("Weather"),
                                                    QStringLiteral("Late news")}));
        kidsBody = guide(QStringLiteral("kids"), {QStringLiteral("Cartoons"), QStringLiteral("Puppets")});
        // The news feed revalidates with its ETag; the kids feed sends no validators.
        server.route("GET", QStringLiteral("/news.xml.gz"), [this](const RecordedRequest &req) {
            // A client that sends back the tag "n1" gets a 304 without a body. The request still
            // counts, so request totals rise even when nothing is transferred.
            if (req.header("If-None-Match") == "\"n1\"")
                return FakeResponse::withStatus(304);
            return FakeResponse::text(newsBody, 200, "application/xml")
                .header("Content-Encoding", "gzip")
                .header("ETag", "\"n1\"");
        });
        // With no ETag or date to revalidate against, each kids download carries the full body,
        // and an unchanged feed can be noticed only by comparing content.
        server.route("GET", QStringLiteral("/kids.xml"), [this](const RecordedRequest &) {
            return FakeResponse::text(kidsBody, kidsStatus, "text/xml");
        });
    }
    void TearDown() override {
        // A null value means the variable was unset before the test, which differs from set but
        // empty, so it is removed again instead of being written back as an empty string.
        if (m_inProcess.isNull())
            qunsetenv("KIVO_SYNC_INPROCESS");
        else
            qputenv("KIVO_SYNC_INPROCESS", m_inProcess);
        LibraryFixture::TearDown();
    }
    // Turns the fixture's ordinary source into a guide-only one: the playlist address is cleared,
    // which leaves the XMLTV feed as its address to load.
    static IptvSource guideSource(const QString &id, const QString &url) {
        IptvSource s = source(id);
        s.type = IptvSourceType::xmltv;
        s.playlistUrl.reset();
        s.epgUrl = url;
        return s;
    }
    // Builds a provider with sources "n" for news and "k" for kids. Nothing is downloaded for the
    // guide until a test asks for a reload.
    LibraryProvider &guideLibrary(LibraryProviderOptions o) {
        LibraryProvider &lib = makeLibraryWith(std::move(o));
        runTask(lib.network().rebuildNetworkClients());
        lib.sources().setList(
            makeSharedList<IptvSource>({guideSource(QStringLiteral("n"), server.url("/news.xml.gz")),
                                        guideSource(QStringLiteral("k"), server.url("/kids.xml"))}));
        return lib;
    }
    LibraryProvider &guideLibrary() { return guideLibrary(options()); }
    // Runs a reload without the debounce, so no clock advance is needed, and waits up to 90
    // seconds for it. The default reason names no sync kind and counts as a manual trigger.
    void reload(LibraryProvider &lib, const QString &reason = QStringLiteral("unspecified")) {
        runTask(lib.guide().reloadMergedXmltvEpgNow(reason), std::chrono::seconds(90));
    }
    // Titles come in the order the database returns them, and callers compare them as ordered
    // lists, so this also checks the programme order.
    QStringList titles(LibraryProvider &lib, const QString &channel) {
        QStringList out;
        for (const EpgProgram &p : runTask(lib.epgDb().programsForChannel(channel, 0, kWindowEnd)))
            out << p.title;
        return out;
    }
    // Tests call this before building their provider; TearDown puts the earlier setting back.
    static void inProcess() { qputenv("KIVO_SYNC_INPROCESS", "1"); }

    FakeHttpServer server;
    QByteArray newsBody;
    QByteArray kidsBody;
    int kidsStatus = 200;

private:
    QByteArray m_inProcess;
};

// The start of the reason decides, whatever its case: "Idle-Soft" is idle although it also
// contains soft, and "deep-rebuild" is deep, not rebuild. A reason that matches no kind, such as
// "unspecified", falls back to manual.
TEST(LibraryEpgRules, TriggerReasonsMapToWorkerReasons) {
    const struct {
        const char *reason;
        SyncReason expected;
    } cases[] = {
        {"soft-sync:m3u", SyncReason::soft},      {"manual-sync:xtream", SyncReason::manual},
        {"Idle-Soft", SyncReason::idle},          {"deep-rebuild", SyncReason::deep},
        {"REBUILD-catalog", SyncReason::rebuild}, {"unspecified", SyncReason::manual},
    };
    for (const auto &c : cases)
        EXPECT_EQ(syncReasonForEpgTrigger(QString::fromLatin1(c.reason)), c.expected) << c.reason;
}

TEST_F(LibraryEpgReload, RequestsWithinTheDebounceRunOnceWithTheLastReason) {
    LibraryProvider &lib = makeLibrary();
    // This source brings no guide feed, so a run ends at once with a "load skip empty" line.
    // Counting those lines counts the runs.
    lib.sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s"))}));
    lib.guide().scheduleEpgReloadForSource(QStringLiteral("s"), QStringLiteral("first"));
    // The status appears when the reload is requested, before the debounce has passed.
    EXPECT_EQ(lib.sources().status().syncStatusFor(QStringLiteral("s")), QStringLiteral("Updating guide…"));
    advance(400);
    QCoro::Task<> second = lib.guide().reloadMergedXmltvEpg(QStringLiteral("second"));
    advance(400);
    QCoro::Task<> third = lib.guide().reloadMergedXmltvEpg(QStringLiteral("third"));
    // Each request restarts the 750 ms wait. The requests come at 0, 400 and 800, so the run is
    // due at 1550 and 1549 is still too early. A wait counted from the first request would have
    // fired at 750.
    advance(749);
    EXPECT_EQ(linesContaining(QStringLiteral("load skip empty")), 0);
    EXPECT_FALSE(third.isReady());
    advance(1);
    // Both callers finish with the single run, including the one whose reason was replaced by
    // "third".
    runTask(std::move(second));
    runTask(std::move(third));
    settle();
    EXPECT_EQ(linesContaining(QStringLiteral("load skip empty")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("load skip empty reason=third")), 1);
    // The source's reload ended with the run: its mark and status are gone.
    EXPECT_TRUE(lib.epgLoadingSourceIds.isEmpty());
    EXPECT_FALSE(lib.sources().status().syncStatusFor(QStringLiteral("s")).has_value());
}

TEST_F(LibraryEpgReload, ARunRequestedDuringAnotherWaitsAndSkipsWhenNothingChanged) {
    inProcess();
    // Replaces the kids route with one whose answer is held back, which stops the first run in the
    // middle of its download.
    server.route("GET", QStringLiteral("/kids.xml"), [this](const RecordedRequest &) {
        FakeResponse answer = FakeResponse::text(kidsBody, 200, "text/xml");
        answer.held = true;
        return answer;
    });
    LibraryProvider &lib = guideLibrary();
    QCoro::Task<> first = lib.guide().reloadMergedXmltvEpg(QStringLiteral("first"));
    advance(LibraryGuide::kEpgReloadDebounceMs);
    // The second request must arrive while the first run is truly under way; otherwise the two
    // could merge in the debounce and the test would show nothing about waiting.
    ASSERT_TRUE(runUntil([this] { return server.heldCount() == 1; }, std::chrono::seconds(30)));
    QCoro::Task<> second = lib.guide().reloadMergedXmltvEpg(QStringLiteral("second"));
    // The second request's debounce runs out here, yet it has to wait, because the first run still
    // hangs on the held answer.
    advance(LibraryGuide::kEpgReloadDebounceMs);
    EXPECT_FALSE(first.isReady());
    EXPECT_FALSE(second.isReady());
    EXPECT_EQ(server.releaseHeld(), 1);
    runTask(std::move(first), std::chrono::seconds(60));
    runTask(std::move(second), std::chrono::seconds(60));
    EXPECT_EQ(linesContaining(QStringLiteral("db load in ")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("load skip coalesced unchanged feeds=2 reason=second")), 1);
    // One request for each feed, both made by the first run. The second run finds the same feeds
    // just loaded and skips without downloading.
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(LibraryEpgReload, InProcessIngestKeepsAFeedThatFailsAndSkipsUnchangedFeeds) {
    inProcess();
    LibraryProvider &lib = guideLibrary();
    const int revision = lib.epgRevision;
    reload(lib);
    EXPECT_TRUE(lib.guide().state().epgDbActive);
    // Three news programmes and two for kids.
    EXPECT_EQ(lib.guide().state().epgDbProgramCount, 5);
    EXPECT_EQ(
        titles(lib, QStringLiteral("news")),
        (QStringList{QStringLiteral("Early news"), QStringLiteral("Weather"), QStringLiteral("Late news")}));
    EXPECT_EQ(lib.state().epgChannelNames.value(QStringLiteral("kids")), QStringLiteral("kids TV"));
    EXPECT_EQ(lib.guide().state().epgLoadedFeedUrls.size(), 2);
    EXPECT_GT(lib.epgRevision, revision);
    EXPECT_EQ(linesContaining(QStringLiteral("db load in ")), 1);

    // Nothing changed: one revalidation and one compared download, no write.
    const int loaded = lib.epgRevision;
    reload(lib);
    EXPECT_EQ(lib.epgRevision, loaded);
    EXPECT_EQ(linesContaining(QStringLiteral("db load skip unchanged")), 1);
    EXPECT_EQ(server.lastRequest(QStringLiteral("/news.xml.gz"))->header("If-None-Match"),
              QByteArray("\"n1\""));

    // A feed that breaks or goes missing keeps the programmes it had.
    for (const int status : {200, 404}) {
        // The first pass downloads well but gets XML cut off inside an attribute; the second fails
        // at the HTTP level. Both must leave the stored kids programmes alone.
        SCOPED_TRACE(status);
        kidsStatus = status;
        kidsBody = "<tv><programme channel=\"kids\" start=";
        reload(lib);
        EXPECT_EQ(titles(lib, QStringLiteral("kids")),
                  (QStringList{QStringLiteral("Cartoons"), QStringLiteral("Puppets")}));
        EXPECT_EQ(lib.guide().state().epgDbProgramCount, 5);
    }
    EXPECT_EQ(linesContaining(QStringLiteral("feed failed url=")), 1);

    // A changed feed replaces its programmes.
    kidsStatus = 200;
    kidsBody = guide(QStringLiteral("kids"), {QStringLiteral("Quiz")});
    reload(lib);
    EXPECT_EQ(titles(lib, QStringLiteral("kids")), QStringList{QStringLiteral("Quiz")});
    // Three news programmes stay and one quiz takes the place of the two kids programmes. Adding
    // instead of replacing would give 6.
    EXPECT_EQ(lib.guide().state().epgDbProgramCount, 4);
}

TEST_F(LibraryEpgReload, WarmFeedsAreReusedOnlyAfterAPlaylistSync) {
    inProcess();
    LibraryProvider &lib = guideLibrary();
    reload(lib);
    const int requests = server.requestCount();
    // A playlist sync says nothing about guide feeds, so feeds that are already loaded are reused
    // without a request.
    reload(lib, QStringLiteral("soft-sync:m3u"));
    EXPECT_EQ(server.requestCount(), requests);
    EXPECT_EQ(
        linesContaining(QStringLiteral("load skip already-warm feeds=2 programs=5 reason=soft-sync:m3u")), 1);
    reload(lib, QStringLiteral("soft-sync:xmltv"));
    // A guide sync asks both feeds again; the news answer counts even if it is a 304.
    EXPECT_EQ(server.requestCount(), requests + 2);
}

TEST_F(LibraryEpgReload, AGuideWithoutFeedsIsEmptiedOnce) {
    inProcess();
    LibraryProvider &lib = guideLibrary();
    reload(lib);
    ASSERT_EQ(lib.guide().state().epgDbProgramCount, 5);
    lib.sources().setList(makeSharedList<IptvSource>({}));
    // Read after the source list is emptied, so the difference below belongs to the reload alone.
    const int revision = lib.epgRevision;
    reload(lib);
    EXPECT_EQ(lib.epgRevision, revision + 1);
    // Asks the database itself, as the counts kept in the provider's state could be cleared while
    // the rows remain.
    EXPECT_EQ(runTask(lib.epgDb().countPrograms()), 0);
    EXPECT_TRUE(lib.state().epgChannelNames.isEmpty());
    EXPECT_TRUE(lib.guide().state().epgDbFeedUrls.isEmpty());
    reload(lib);
    // The second reload finds the guide already empty and leaves the revision alone, though both
    // runs log the skip.
    EXPECT_EQ(lib.epgRevision, revision + 1);
    EXPECT_EQ(linesContaining(QStringLiteral("load skip empty reason=unspecified")), 2);
}

TEST_F(LibraryEpgReload, TheWorkerIngestsAndColdFeedsThatGiveNothingChangeNothing) {
    LibraryProvider &lib = guideLibrary();
    reload(lib);
    EXPECT_TRUE(lib.guide().state().epgDbActive);
    EXPECT_EQ(lib.guide().state().epgDbProgramCount, 5);
    EXPECT_EQ(titles(lib, QStringLiteral("kids")),
              (QStringList{QStringLiteral("Cartoons"), QStringLiteral("Puppets")}));
    EXPECT_EQ(linesContaining(QStringLiteral("db load (oop) in ")), 1);
    // The guide's sync client is registered under "epg" for the length of a run and must be gone
    // once it ends.
    EXPECT_FALSE(lib.network().syncClients().contains(QStringLiteral("epg")));
    // Cold feeds that give nothing leave the guide as it was.
    kidsStatus = 500;
    // The fixed answer replaces the ETag handler, so news cannot be satisfied by a 304 and both
    // feeds give nothing.
    server.route("GET", QStringLiteral("/news.xml.gz"), FakeResponse::text("", 500));
    reload(lib);
    EXPECT_EQ(linesContaining(QStringLiteral("db load empty (oop)")), 1);
    EXPECT_EQ(lib.guide().state().epgDbProgramCount, 5);
}

TEST_F(LibraryEpgReload, TheWorkerProcessIngestsTheFeeds) {
    // The skip comes before the environment is touched, so there is nothing to restore on this
    // path.
    if (!QFileInfo(kivoExecutable()).isExecutable())
        GTEST_SKIP() << "the kivo program is not built at " << kivoExecutable().toStdString();
    // The worker finds <HOME>/Documents as its documents folder.
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString documents = home + QStringLiteral("/Documents");
    QDir().mkpath(documents);
    AppDocuments::resetForTesting();
    // Points this process at the same folder the worker derives from HOME, so that both work on
    // one database and the rows the worker writes can be read here.
    AppDocuments::setDocumentsFolderProvider([documents] { return documents; });
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // A child process inherits the environment as it is when it starts, so this has to precede the
    // reload.
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toUtf8());
    LibraryProviderOptions o = options();
    // Asks for a separate process explicitly, using the built program as the worker.
    o.guideSyncClient = [] {
        SyncClientOptions options;
        options.executable = kivoExecutable();
        options.inProcess = false;
        return std::make_shared<SyncClient>(options);
    };
    LibraryProvider &lib = guideLibrary(o);
    reload(lib);
    qputenv("HOME", oldHome);
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
    EXPECT_EQ(lib.guide().state().epgDbProgramCount, 5);
    EXPECT_EQ(titles(lib, QStringLiteral("news")).size(), 3);
    EXPECT_EQ(linesContaining(QStringLiteral("db load (oop) in ")), 1);
}

TEST_F(LibraryEpgReload, AFailingWorkerFallsBackToTheGuideInMemory) {
    LibraryProviderOptions o = options();
    o.guideSyncClient = [] {
        SyncClientOptions options;
        // This program exits at once with a failure status, so the worker never delivers a result.
        options.executable = QStringLiteral("/bin/false");
        options.inProcess = false;
        return std::make_shared<SyncClient>(options);
    };
    LibraryProvider &lib = guideLibrary(o);
    reload(lib);
    EXPECT_EQ(linesContaining(QStringLiteral("db ingest failed; using memory")), 1);
    EXPECT_FALSE(lib.guide().state().epgDbActive);
    // The programmes now live in memory; the assert stops the test here if the fallback did not
    // fill the list.
    ASSERT_EQ(lib.guide().state().epgPrograms->size(), 5u);
    EXPECT_TRUE(lib.guide().state().epgLookupIndex);
    // The lookup index records the list it was built from. If the two differed, lookups would
    // answer from an outdated list.
    EXPECT_EQ(lib.guide().state().epgLookupIndexPrograms, lib.guide().state().epgPrograms);
    EXPECT_EQ(lib.state().epgChannelNames.value(QStringLiteral("news")), QStringLiteral("news TV"));
    // The text "db load in " contains this one too, so a count of 1 also rules out a database
    // load.
    EXPECT_EQ(linesContaining(QStringLiteral("load in ")), 1);
    EXPECT_FALSE(lib.network().syncClients().contains(QStringLiteral("epg")));

    // The next reload tries the database again, fails again, and finds the
    // memory feeds unchanged.
    const int revision = lib.epgRevision;
    reload(lib);
    EXPECT_EQ(linesContaining(QStringLiteral("load skip unchanged")), 1);
    EXPECT_EQ(lib.epgRevision, revision);
}

// A source's change downloads that source's feeds only: the other stored
// feeds stay, a feed of a source that went away leaves, and a failing feed
// of another source is not tried again.
class LibraryEpgScope : public LibraryEpgReload {
protected:
    // Holds the steps shared by the in-process test and the worker test, so both paths must give
    // the same request counts and guide contents.
    void onlyTheChangedSourceReloads();
};

void LibraryEpgScope::onlyTheChangedSourceReloads() {
    LibraryEpgScope &t = *this;
    LibraryProvider &lib = guideLibrary();
    // A third feed that fails from the start shows whether reloads for other sources try it again.
    server.route("GET", QStringLiteral("/dead.xml"), FakeResponse::withStatus(404));
    lib.sources().setList(
        makeSharedList<IptvSource>({guideSource(QStringLiteral("n"), server.url("/news.xml.gz")),
                                    guideSource(QStringLiteral("k"), server.url("/kids.xml")),
                                    guideSource(QStringLiteral("d"), server.url("/dead.xml"))}));
    t.reload(lib);
    ASSERT_EQ(lib.guide().state().epgDbProgramCount, 5);
    // Request totals in the order news, kids, dead; the lists below are read in that order.
    const auto counts = [this] {
        return QList<int>{server.requestCount(QStringLiteral("/news.xml.gz")),
                          server.requestCount(QStringLiteral("/kids.xml")),
                          server.requestCount(QStringLiteral("/dead.xml"))};
    };
    ASSERT_EQ(counts(), (QList<int>{1, 1, 1}));
    // The feed that failed says why, on its own source only.
    EXPECT_EQ(lib.guide().epgFeedFailureFor(QStringLiteral("d")), QStringLiteral("URL returned 404"));
    EXPECT_FALSE(lib.guide().epgFeedFailureFor(QStringLiteral("k")));
    // Lets the debounce pass, then waits for the run's closing log line. It expects exactly one
    // such line in the whole log, so a reason can be waited for only once with this helper.
    const auto waitFor = [&t](const QString &reason) {
        t.advance(LibraryGuide::kEpgReloadDebounceMs);
        return runUntil([&] { return t.linesContaining(QStringLiteral("phase=epg reason=") + reason) == 1; },
                        std::chrono::seconds(60));
    };

    t.kidsBody = guide(QStringLiteral("kids"), {QStringLiteral("Quiz")});
    lib.guide().scheduleEpgReloadForSource(QStringLiteral("k"), QStringLiteral("soft-sync:xmltv"));
    ASSERT_TRUE(waitFor(QStringLiteral("soft-sync:xmltv")));
    // Only the kids count rises, from 1 to 2.
    EXPECT_EQ(counts(), (QList<int>{1, 2, 1}));
    EXPECT_EQ(t.titles(lib, QStringLiteral("kids")), QStringList{QStringLiteral("Quiz")});
    EXPECT_EQ(t.titles(lib, QStringLiteral("news")).size(), 3);

    runTask(lib.sources().setSourceEnabled(QStringLiteral("n"), false));
    ASSERT_TRUE(waitFor(QStringLiteral("source-enable")));
    // Disabling a source needs no download: its three programmes are dropped and the one quiz
    // remains.
    EXPECT_EQ(counts(), (QList<int>{1, 2, 1}));
    EXPECT_TRUE(t.titles(lib, QStringLiteral("news")).isEmpty());
    EXPECT_EQ(lib.guide().state().epgDbProgramCount, 1);

    runTask(lib.sources().setSourceEnabled(QStringLiteral("n"), true));
    t.advance(LibraryGuide::kEpgReloadDebounceMs);
    // Disabling logged the same reason earlier, so this wait is written out and looks for the
    // second line. The helper would never see a count of 1 again.
    ASSERT_TRUE(
        runUntil([&] { return t.linesContaining(QStringLiteral("phase=epg reason=source-enable")) == 2; },
                 std::chrono::seconds(60)));
    EXPECT_EQ(counts(), (QList<int>{2, 2, 1}));
    // One more news request brings its three programmes back beside the quiz.
    EXPECT_EQ(lib.guide().state().epgDbProgramCount, 4);

    runTask(lib.sources().removeSource(QStringLiteral("k")));
    ASSERT_TRUE(waitFor(QStringLiteral("source-remove")));
    // Removal downloads nothing either; the quiz leaves and the three news programmes stay.
    EXPECT_EQ(counts(), (QList<int>{2, 2, 1}));
    EXPECT_TRUE(t.titles(lib, QStringLiteral("kids")).isEmpty());
    EXPECT_EQ(lib.guide().state().epgDbProgramCount, 3);

    // Requests of two sources within the debounce download both; a request
    // without a scope downloads every feed.
    lib.guide().scheduleEpgReloadForSource(QStringLiteral("n"), QStringLiteral("first"));
    lib.guide().scheduleEpgReloadForSource(QStringLiteral("d"), QStringLiteral("second"));
    ASSERT_TRUE(waitFor(QStringLiteral("second")));
    // The run carries the last reason but covers both sources: news goes from 2 to 3 and dead from
    // 1 to 2.
    EXPECT_EQ(counts(), (QList<int>{3, 2, 2}));
    t.reload(lib);
    // Kids stays at 2 even in a full reload, because its source has been removed.
    EXPECT_EQ(counts(), (QList<int>{4, 2, 3}));
}

TEST_F(LibraryEpgScope, InProcessOnlyTheChangedSourceReloads) {
    inProcess();
    onlyTheChangedSourceReloads();
}

TEST_F(LibraryEpgScope, TheWorkerReloadsOnlyTheChangedSource) {
    onlyTheChangedSourceReloads();
}

TEST_F(LibraryEpgReload, AStoredGuideIsTakenIntoUseAtStart) {
    inProcess();
    {
        LibraryProvider &first = guideLibrary();
        reload(first);
        // The first provider is shut down before the second one takes up the stored guide.
        first.dispose();
    }
    LibraryProvider &lib = makeLibrary();
    // No sources are set and no reload is run for this provider here, so the counts below come
    // from what the first one stored.
    runTask(lib.guide().enableEpgDb());
    EXPECT_TRUE(lib.guide().state().epgDbActive);
    EXPECT_EQ(lib.guide().state().epgDbProgramCount, 5);
    EXPECT_EQ(lib.guide().state().epgDbFeedUrls.size(), 2);
    // The stored feeds count as loaded right away.
    EXPECT_EQ(lib.guide().state().epgLoadedFeedUrls, lib.guide().state().epgDbFeedUrls);
    ASSERT_TRUE(lib.state().epgChannelAliases);
    EXPECT_EQ(lib.state().epgChannelNames.value(QStringLiteral("kids")), QStringLiteral("kids TV"));
    EXPECT_EQ(linesContaining(QStringLiteral("db enabled reason=existing-db programs=5 channels=2 feeds=2")),
              1);
}

} // namespace
