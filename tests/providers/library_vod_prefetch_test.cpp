/*
 * Drives the on-demand prefetch and its idle warm-up against a fake Xtream panel and a fake
 * Stalker portal. The outcome is read from library state, request counts, log lines, the stored
 * source list and the SQLite file. Delays run on the fixture's clock, so a test that awaits a
 * delayed task has to start it, move the clock and poll until it ends. The fixture sets the server
 * answers first and builds the library later, so a test can still change an answer or an option in
 * between. Log and request counts add up within a test, which is why later checks expect higher
 * numbers.
 */
#include "library_fixture.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/network/library_network.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_prefetch.h"

#include "compat/detach.h"
#include "services/background/background_action_queue.h"
#include "services/database/vod_catalog_db.h"
#include "services/iptv/stalker_client.h"
#include "services/iptv/xtream/xtream_client.h"
#include "services/storage/app_documents.h"
#include "support/test_env.h"

#include "services/iptv/fake_stalker_portal.h"
#include "services/iptv/xtream/fake_xtream_panel.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

using namespace kivo;
using namespace kivo::test;

namespace {

// The failure test searches the error text for this exact string, so it has to be something that
// would not turn up in a message by chance.
const QString kVodPanelPassword = QStringLiteral("s3cr3t-pw");
// 60 * 60 * 1000. The 64-bit type carries over to products such as 25 * kVodHourMs = 90,000,000
// and to the epoch milliseconds they are subtracted from.
const std::int64_t kVodHourMs = 3'600'000;

// Numbers the titles from 1 in list order, so {"Arrival", "Brazil"} under "stream_id" becomes
// stream_id 1 and 2. An empty list gives "[]", which the empty-dump check relies on. Titles go in
// unescaped, so they must not hold quotes or backslashes.
QByteArray vodListOf(const char *idKey, const QStringList &titles, const char *category) {
    QStringList entries;
    for (qsizetype i = 0; i < titles.size(); ++i)
        entries.append(
            QStringLiteral(R"({"%1":%2,"name":"%3","category_id":"%4","container_extension":"mkv"})")
                .arg(QLatin1String(idKey))
                .arg(i + 1)
                .arg(titles[i], QLatin1String(category)));
    return (QLatin1Char('[') + entries.join(QLatin1Char(',')) + QLatin1Char(']')).toUtf8();
}

// Holds both servers, so one fixture serves the Xtream, Stalker and warm-up tests. The row counts
// expected further down follow from the answers set in SetUp.
class VodPrefetchTest : public LibraryFixture {
protected:
    // The panel offers 4 films and 2 series, hence 6 rows; the portal offers 2 films and 1 show,
    // hence 3. Film and series ids both start at 1 on the panel, so a count of 6 also shows that
    // equal numbers of different kinds do not overwrite one another.
    void SetUp() override {
        LibraryFixture::SetUp();
        setFilms({QStringLiteral("Arrival"), QStringLiteral("Brazil"), QStringLiteral("Contact"),
                  QStringLiteral("Dune")});
        panel.onAction(QStringLiteral("get_series"),
                       vodListOf("series_id", {QStringLiteral("The Wire"), QStringLiteral("Luther")}, "20"));
        panel.onAction(QStringLiteral("get_vod_categories"),
                       R"([{"category_id":"10","category_name":"Drama"}])");
        panel.onAction(QStringLiteral("get_series_categories"),
                       R"([{"category_id":"20","category_name":"Crime"}])");
        // Both kinds use the same action name on the portal, so the answer has to be picked by the
        // "type" parameter.
        portal.onAction("get_categories", [](const RecordedRequest &req) {
            if (portalParam(req, "type") == "vod")
                return FakeResponse::json(R"({"js":[{"id":"5","title":"Films"}]})");
            return FakeResponse::json(R"({"js":[{"id":"7","title":"Shows"}]})");
        });
        setPortalFilms(
            R"({"js":{"total_items":2,"data":[{"id":"1","name":"Heat"},{"id":"2","name":"Alien"}]}})");
    }

    // Can be called again in the middle of a test: the new answer then serves the requests that
    // follow.
    void setFilms(const QStringList &titles) {
        panel.onAction(QStringLiteral("get_vod_streams"), vodListOf("stream_id", titles, "10"));
    }
    // The film list is copied into the handler, while portalFails is read through the fixture at
    // request time. A test can therefore switch failure on and off without setting the handler
    // again. Shows stay at one entry, so a full fetch yields the given films plus 1.
    void setPortalFilms(const QByteArray &films) {
        portal.onAction("get_ordered_list", [this, films](const RecordedRequest &req) {
            if (portalFails)
                return FakeResponse::withStatus(503);
            if (portalParam(req, "type") == "vod")
                return FakeResponse::json(films);
            return FakeResponse::json(R"({"js":{"total_items":1,"data":[{"id":"9","name":"Lost"}]}})");
        });
    }

    // The client factories must be in the options before the library is built, and
    // rebuildNetworkClients runs after that so the library works with them. The options come by
    // value, which lets the worker test pass its own set.
    LibraryProvider &prefetchLibrary(LibraryProviderOptions o) {
        o.clients.xtream = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<XtreamClient>(http);
        };
        o.clients.stalker = [this](std::shared_ptr<HttpClient> http) {
            return std::make_shared<StalkerClient>(http, clock);
        };
        LibraryProvider &library = makeLibraryWith(o);
        runTask(library.network().rebuildNetworkClients());
        library.lifecycle().markHomeRevealSettled(QStringLiteral("test"));
        return library;
    }
    LibraryProvider &prefetchLibrary() { return prefetchLibrary(options()); }

    // User name and password equal those the fake panel was built with. The id is "src1", which
    // the checks on log lines and sync client keys spell out.
    IptvSource panelSource() const {
        return xtreamSource(panel.base(), std::nullopt, QStringLiteral("user"), kVodPanelPassword);
    }
    // A Stalker portal knows its subscriber by a MAC address, which this source carries in the
    // username field. The default DateTime is the constructor's last argument; no VOD stamp is set
    // here.
    IptvSource portalSource() const {
        IptvSource s(QStringLiteral("st1"), QStringLiteral("Portal"), IptvSourceType::stalker, DateTime());
        s.serverUrl = portal.portalUrl();
        s.username = QStringLiteral("00:1A:79:00:00:42");
        return s;
    }

    // Runs the task while the clock moves on in steps.
    void finish(QCoro::Task<> task) {
        bool done = false;
        // The task and the flag pointer are parameters, so they live in the coroutine frame and do
        // not depend on the lambda object. The flag is set after the await, so a task that throws
        // leaves it false.
        auto wrap = [](QCoro::Task<> inner, bool *flag) -> QCoro::Task<> {
            co_await inner;
            *flag = true;
        };
        detach(wrap(std::move(task), &done), QStringLiteral("test"));
        // Every poll moves the clock by 250 ms before it looks at the flag; a 45 s delay thus
        // passes in 180 polls. Awaiting the task directly would leave nobody to move the clock.
        EXPECT_TRUE(runUntil(
            [&] {
                clock.advanceMs(250);
                return done;
            },
            std::chrono::seconds(60)));
        settle();
    }

    // Opens the profile's database file with the sqlite3 program instead of the library's own
    // connection, so a check sees what has really reached the file. It also runs statements that
    // change the schema, as the write-failure test does.
    QString sqlite(const QString &query) {
        const QString path = runTask(AppDocuments::profileFilePath(VodCatalogDb::kFileName, kProfileId));
        QProcess tool;
        tool.start(findProgram(QStringLiteral("sqlite3")), {path, query});
        EXPECT_TRUE(tool.waitForFinished(20'000));
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }
    // Counts films and series together, since both are stored in vod_items. The result is text and
    // is compared with strings such as "6".
    QString rowsOf(const QString &sourceId) {
        return sqlite(QStringLiteral("SELECT count(*) FROM vod_items WHERE source_id = '%1';").arg(sourceId));
    }
    // Looks the source up in the library's current list. Later prefetches need this one and not
    // the test's first copy, because the stamp and the count are set on the list's entry. The
    // reference points into that list, so copy it before replacing the list.
    const IptvSource &held(LibraryProvider &library, const QString &id) {
        const IptvSource *s = library.sources().sourceById(id);
        EXPECT_TRUE(s);
        return *s;
    }
    // Another source's rows already in the database.
    void seedOtherRows(LibraryProvider &library) {
        // The database has to be enabled before rows can be handed over to it.
        runTask(library.vod().enableVodDb(QStringLiteral("test")));
        std::vector<MediaItem> rows;
        for (const MediaItem &m : items(QStringLiteral("other-"), 3, QStringLiteral("other")))
            rows.push_back(m);
        // With these 3 rows the table holds 9 while the panel's source holds 6, so a mix-up of
        // total and per-source count would show. They must also survive the import of the other
        // source.
        runTask(library.vod().takeImportedVodToSqlite(rows, true, QStringLiteral("other")));
    }

    // The whole Xtream road: rows, counts, stamps, a second prefetch, an
    // unchanged dump and an empty one.
    void checkXtreamRoad(LibraryProvider &library) {
        IptvSource source = panelSource();
        library.sources().setList(
            makeSharedList<IptvSource>({source, LibraryFixture::source(QStringLiteral("other"))}));
        seedOtherRows(library);

        bool firstDone = false;
        // The coroutine uses the captures of this lambda while it runs. The lambda has a name and
        // lives to the end of the function, longer than the wait for firstDone; a temporary lambda
        // would be gone at the first suspension.
        auto first = [&]() -> QCoro::Task<> {
            QCoro::Task<> running = library.vod().prefetch().prefetchXtreamOnDemand(source);
            co_await running;
            firstDone = true;
        };
        detach(first(), QStringLiteral("test"));
        // These checks follow the start directly, without a wait, so the source must be marked as
        // running and its status set before the prefetch first suspends. A mark set later would
        // let a second call slip in.
        EXPECT_TRUE(library.vodPrefetchingSourceIds.contains(source.id));
        EXPECT_EQ(library.sources().status().syncStatusFor(source.id),
                  QStringLiteral("Fetching VOD catalog…"));
        // A second prefetch of the running source does nothing.
        finish(library.vod().prefetch().prefetchXtreamOnDemand(source));
        // The clock moved during the second call too, so the first prefetch may be finished
        // already; the loop then ends on its first poll.
        EXPECT_TRUE(runUntil(
            [&] {
                clock.advanceMs(250);
                return firstDone;
            },
            std::chrono::seconds(60)));
        settle();
        // Two calls but one request: the second returned without fetching. Afterwards the running
        // mark and the client kept under "vod:" plus the source id must both be gone, or they
        // would outlive the prefetch.
        EXPECT_EQ(panel.requestsFor(QStringLiteral("get_vod_streams")).size(), 1);
        EXPECT_FALSE(library.vodPrefetchingSourceIds.contains(source.id));
        EXPECT_FALSE(library.network().syncClients().contains(QStringLiteral("vod:src1")));

        EXPECT_EQ(rowsOf(source.id), QStringLiteral("6"));
        // cacheCount covers the whole table, not this source: 6 rows from the panel plus the 3
        // seeded ones.
        EXPECT_EQ(QString::number(library.vod().state().cacheCount),
                  sqlite(QStringLiteral("SELECT count(*) FROM vod_items;")));
        EXPECT_EQ(library.vod().state().cacheCount, 9);
        // The stored count is written on its own after the prefetch ends.
        QString storedCount;
        EXPECT_TRUE(runUntil(
            [&] {
                storedCount = sqlite(QStringLiteral("SELECT value FROM vod_meta WHERE key = 'item_count';"));
                return storedCount == QStringLiteral("9");
            },
            std::chrono::seconds(60)))
            << "stored count " << storedCount.toStdString();
        EXPECT_TRUE(library.vod().sourceIds().contains(source.id));
        // The stamp is copied out because the entry in the list can change with later prefetches,
        // and the checks below compare against this first value.
        const IptvSource &stamped = held(library, source.id);
        EXPECT_EQ(stamped.vodCount, 6);
        ASSERT_TRUE(stamped.lastVodSyncedAt);
        const std::optional<DateTime> stamp = stamped.lastVodSyncedAt;
        // Reads the sources back from the store, which shows that the count was saved and not just
        // set in memory. The order of the list is kept, so the panel's source is at index 0.
        const QList<IptvSource> stored = runTask(storeFor().loadSources());
        ASSERT_EQ(stored.size(), 2);
        EXPECT_EQ(stored[0].vodCount, 6);
        EXPECT_FALSE(library.error);

        // Unchanged: skipped, the stamps stay.
        clock.advanceMs(kVodHourMs);
        // The hour makes any new stamp differ from the old one. The request count rises to 2, so
        // the list is fetched again, but an equal dump leads to no new stamp.
        finish(library.vod().prefetch().prefetchXtreamOnDemand(held(library, source.id)));
        EXPECT_EQ(panel.requestsFor(QStringLiteral("get_vod_streams")).size(), 2);
        EXPECT_EQ(held(library, source.id).lastVodSyncedAt, stamp);
        EXPECT_EQ(held(library, source.id).vodCount, 6);

        // Empty: the cache stays, with the warning.
        setFilms({});
        panel.onAction(QStringLiteral("get_series"), QByteArray("[]"));
        // Films and series both answer "[]" now. An empty answer is not taken as "delete
        // everything": the 6 rows and the stamp stay, a log line tells of it and no error is set.
        finish(library.vod().prefetch().prefetchXtreamOnDemand(held(library, source.id)));
        EXPECT_EQ(linesContaining(QStringLiteral("on-demand fetch empty for src1 \u2014 keeping cache")), 1);
        EXPECT_EQ(rowsOf(source.id), QStringLiteral("6"));
        EXPECT_EQ(held(library, source.id).lastVodSyncedAt, stamp);
        EXPECT_FALSE(library.error);
    }

    // Built with the same credentials that panelSource uses.
    FakeXtreamPanel panel{QStringLiteral("user"), kVodPanelPassword};
    FakeStalkerPortal portal;
    // Affects get_ordered_list alone; the categories still answer, so the fetch fails partway
    // through.
    bool portalFails = false;
};

} // namespace

// Takes the fixture's default options; the next test runs the same checks with a separate process
// doing the work, so both ways must give equal results.
TEST_F(VodPrefetchTest, XtreamPrefetchInProcessFillsTheDatabase) {
    checkXtreamRoad(prefetchLibrary());
}

TEST_F(VodPrefetchTest, XtreamPrefetchThroughTheWorkerProcessFillsTheDatabase) {
    if (!QFileInfo(kivoExecutable()).isExecutable())
        GTEST_SKIP() << "the kivo program is not built at " << kivoExecutable().toStdString();
    // The worker finds <HOME>/Documents as its documents folder.
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString documents = home + QStringLiteral("/Documents");
    QDir().mkpath(documents);
    // The documents folder has to point to the worker's place before the library is built,
    // otherwise the test process and the worker would open different database files.
    AppDocuments::resetForTesting();
    AppDocuments::setDocumentsFolderProvider([documents] { return documents; });
    // A child process inherits the environment, so HOME and the config folder are changed here for
    // the worker's sake. The old values are kept for the end of the test.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toUtf8());
    LibraryProviderOptions o = options();
    // The option is named after the guide, but the VOD prefetch in this test relies on it as well.
    // With inProcess false the client starts the given executable.
    o.guideSyncClient = [] {
        SyncClientOptions options;
        options.executable = kivoExecutable();
        options.inProcess = false;
        return std::make_shared<SyncClient>(options);
    };
    // The environment is put back once the worker is no longer needed. A failed ASSERT inside the
    // helper returns from the helper alone, so the lines below run in that case too.
    checkXtreamRoad(prefetchLibrary(o));
    qputenv("HOME", oldHome);
    // qgetenv returns a null array for an unset variable and an empty one for a variable set to
    // nothing. Writing a null array back would leave the variable set, so it is removed instead.
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST_F(VodPrefetchTest, XtreamFailureShowsARedactedErrorAndKeepsTheStamps) {
    LibraryProvider &library = prefetchLibrary();
    IptvSource source = panelSource();
    library.sources().setList(makeSharedList<IptvSource>({source}));
    // Replaces the film answer from SetUp; the other actions of the panel still work.
    panel.onAction(QStringLiteral("get_vod_streams"), FakeResponse::withStatus(500));
    finish(library.vod().prefetch().prefetchXtreamOnDemand(source));
    ASSERT_TRUE(library.error);
    EXPECT_TRUE(library.error->startsWith(QStringLiteral("VOD cache: "))) << library.error->toStdString();
    // Xtream requests carry the password in the URL, so an HTTP error that quotes the URL would
    // put it on the screen.
    EXPECT_FALSE(library.error->contains(kVodPanelPassword));
    EXPECT_FALSE(held(library, source.id).lastVodSyncedAt);
    EXPECT_TRUE(library.vodPrefetchingSourceIds.isEmpty());

    // A panel with VOD off is not fetched at all.
    source.vodEnabled = false;
    // The count stays at 1, the failed request from before, so that one was not repeated either.
    // The library's list still has VOD on; the decision follows the source passed in.
    finish(library.vod().prefetch().prefetchXtreamOnDemand(source));
    EXPECT_EQ(panel.requestsFor(QStringLiteral("get_vod_streams")).size(), 1);
}

TEST_F(VodPrefetchTest, StalkerPrefetchStampsOnlyAfterItsRowsAreWritten) {
    LibraryProvider &library = prefetchLibrary();
    const IptvSource source = portalSource();
    library.sources().setList(makeSharedList<IptvSource>({source}));
    finish(library.vod().prefetch().prefetchStalkerOnDemand(source));
    EXPECT_FALSE(library.error);
    // 2 films and 1 show. The count and the stamp are set with them, and the two failures below
    // must leave all three alone.
    EXPECT_EQ(rowsOf(source.id), QStringLiteral("3"));
    EXPECT_EQ(held(library, source.id).vodCount, 3);
    const std::optional<DateTime> stamp = held(library, source.id).lastVodSyncedAt;
    ASSERT_TRUE(stamp);

    // A failing fetch leaves everything as it was.
    clock.advanceMs(kVodHourMs);
    portalFails = true;
    finish(library.vod().prefetch().prefetchStalkerOnDemand(held(library, source.id)));
    ASSERT_TRUE(library.error);
    EXPECT_TRUE(library.error->startsWith(QStringLiteral("VOD cache: ")));
    EXPECT_EQ(held(library, source.id).lastVodSyncedAt, stamp);
    EXPECT_EQ(held(library, source.id).vodCount, 3);
    EXPECT_EQ(rowsOf(source.id), QStringLiteral("3"));

    // A failing write too: the rows, the count and the stamp stay.
    portalFails = false;
    // Clears the error of the failed fetch, so the next ASSERT can pass on a new error alone.
    library.error.reset();
    // This answer would give 1 film and 1 show, so 2 rows or a count of 2 would reveal that part
    // of the new data got through.
    setPortalFilms(R"({"js":{"total_items":1,"data":[{"id":"4","name":"Ran"}]}})");
    // Triggers belong to the database file, so they also stop the library's own connection.
    // Deletes and inserts are both blocked, whichever the import does first, and RAISE(ABORT)
    // undoes the statement that fires them.
    sqlite(QStringLiteral("CREATE TRIGGER no_deletes BEFORE DELETE ON vod_items "
                          "BEGIN SELECT RAISE(ABORT, 'disk says no'); END; "
                          "CREATE TRIGGER no_inserts BEFORE INSERT ON vod_items "
                          "BEGIN SELECT RAISE(ABORT, 'disk says no'); END;"));
    finish(library.vod().prefetch().prefetchStalkerOnDemand(held(library, source.id)));
    ASSERT_TRUE(library.error);
    EXPECT_TRUE(library.error->startsWith(QStringLiteral("VOD cache: ")));
    EXPECT_EQ(held(library, source.id).lastVodSyncedAt, stamp);
    EXPECT_EQ(held(library, source.id).vodCount, 3);
    EXPECT_EQ(rowsOf(source.id), QStringLiteral("3"));
    EXPECT_EQ(runTask(storeFor().loadSources()).at(0).vodCount, 3);
}

// ---- The idle warm-up

TEST_F(VodPrefetchTest, WarmUpPrefetchesOnlyStaleSources) {
    LibraryProvider &library = prefetchLibrary();
    runTask(library.vod().enableVodDb(QStringLiteral("test")));
    IptvSource source = portalSource();
    library.sources().setList(makeSharedList<IptvSource>({source}));
    finish(library.vod().prefetch().prefetchStalkerOnDemand(source));
    // Without hydration needsIdleVodWarm is true whatever the stamp says, so the age checks below
    // would mean nothing.
    ASSERT_TRUE(library.vod().hydrated());
    // The starting point for the last check, which wants more requests than this.
    const int fetched = int(portal.requestsFor(QStringLiteral("get_ordered_list")).size());

    struct Case {
        std::int64_t ageHours;
        bool needed;
    };
    // One age on either side of the limit: 23 hours counts as fresh, 25 hours as stale. The stamp
    // is worked out from the test's clock, since the system clock would give a different age.
    for (const Case &c : {Case{23, false}, Case{25, true}}) {
        IptvSource aged = held(library, source.id);
        aged.lastVodSyncedAt =
            DateTime::fromMsSinceEpoch(DateTime::nowUtc(clock).msSinceEpoch() - c.ageHours * kVodHourMs);
        library.sources().setList(makeSharedList<IptvSource>({aged}));
        EXPECT_EQ(library.vod().prefetch().needsIdleVodWarm(), c.needed) << c.ageHours;
    }
    // A cache without a stamp counts as fresh.
    IptvSource unstamped = held(library, source.id);
    unstamped.lastVodSyncedAt.reset();
    library.sources().setList(makeSharedList<IptvSource>({unstamped}));
    EXPECT_FALSE(library.vod().prefetch().needsIdleVodWarm());
    // Returns without queueing anything; the log line is the sign of that.
    runTask(library.vod().prefetch().scheduleIdleVodWarm(QStringLiteral("home-idle")));
    EXPECT_EQ(linesContaining(QStringLiteral("idle-vod-warm skip reason=home-idle (hydrated+fresh)")), 1);

    // 25 hours old: the warm-up prefetches it.
    IptvSource stale = held(library, source.id);
    stale.lastVodSyncedAt =
        DateTime::fromMsSinceEpoch(DateTime::nowUtc(clock).msSinceEpoch() - 25 * kVodHourMs);
    library.sources().setList(makeSharedList<IptvSource>({stale}));
    // The log shows "foreground", so "coalesce:" is cut from the reason. The action then waits 45
    // s, which is why finish has to move the clock.
    finish(library.vod().prefetch().scheduleIdleVodWarm(QStringLiteral("coalesce:foreground")));
    EXPECT_EQ(linesContaining(QStringLiteral("idle-vod-warm enqueue reason=foreground delayMs=45000")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("prefetch ensure end networkStart=1 skipped=0")), 1);
    // The cache of the source is read back after the prefetch ends. The clock
    // moves on only until the prefetch stamps the source: moving it on every
    // turn, a slow save of the sources on a busy machine let a day pass
    // between the new stamp and the check, so the new stamp read as stale.
    EXPECT_TRUE(runUntil([&] {
        if (held(library, source.id).lastVodSyncedAt == stale.lastVodSyncedAt)
            clock.advanceMs(250);
        return library.vodPrefetchingSourceIds.isEmpty() && !library.vod().prefetch().needsIdleVodWarm();
    }));
    EXPECT_GT(int(portal.requestsFor(QStringLiteral("get_ordered_list")).size()), fetched);
    // The latch holds until the library core drops it.
    EXPECT_TRUE(library.sources().idle().state().idleVodWarmQueued);
}

TEST_F(VodPrefetchTest, WarmUpSoftDefersToHighPriorityWorkAndYieldsToPlaybackOrBlur) {
    LibraryProvider &library = prefetchLibrary();
    ASSERT_FALSE(library.vod().hydrated());
    EXPECT_TRUE(library.vod().prefetch().needsIdleVodWarm()); // not hydrated: always needed
    BackgroundActionQueue &queue = library.backgroundQueue();

    // A high-priority action waits: the warm-up soft-defers and queues itself
    // again 2 s later with "defer:".
    queue.setPaused(true);
    auto noop = []() -> QCoro::Task<> { co_return; };
    detach(queue.enqueue(noop, QStringLiteral("user-work"), BackgroundPriority::high),
           QStringLiteral("test"));
    // Set by hand because runIdleVodWarm is called directly, without the scheduling step that sets
    // the latch. The deferral must drop it, or the later attempt to queue would be held back.
    library.sources().idle().state().idleVodWarmQueued = true;
    runTask(library.vod().prefetch().runIdleVodWarm(QStringLiteral("foreground")));
    EXPECT_EQ(linesContaining(QStringLiteral("idle-vod-warm soft-defer reason=foreground queue=1")), 1);
    EXPECT_FALSE(library.sources().idle().state().idleVodWarmQueued);
    // 1.9 s is just short of the 2 s wait, and the next 0.2 s takes it to 2.1 s.
    advance(1'900);
    EXPECT_EQ(linesContaining(QStringLiteral("idle-vod-warm enqueue")), 0);
    advance(200);
    EXPECT_EQ(linesContaining(QStringLiteral("idle-vod-warm enqueue reason=foreground delayMs=45000")), 1);
    EXPECT_TRUE(library.sources().idle().state().idleVodWarmQueued);
    // The user's action and the warm-up. The warm-up is cancelled by its label before the queue
    // runs again, since it could otherwise hydrate the library, and the loop below expects it not
    // to be.
    EXPECT_EQ(queue.pendingCount(), 2);
    EXPECT_EQ(queue.cancelPending({QStringLiteral("idle-vod-warm")}), 1);
    queue.setPaused(false);
    settle();

    // Playback or blur when the action runs: it yields and clears the latch.
    for (const bool blur : {false, true}) {
        library.sources().idle().state().idleVodWarmQueued = true;
        if (blur)
            library.lifecycle().setDesktopShellActive(false);
        else
            library.lifecycle().setPlaybackActive(true);
        runTask(library.vod().prefetch().runIdleVodWarm(QStringLiteral("home-idle")));
        EXPECT_EQ(linesContaining(QStringLiteral("idle-vod-warm yield reason=home-idle")), blur ? 2 : 1);
        EXPECT_FALSE(library.sources().idle().state().idleVodWarmQueued);
        EXPECT_FALSE(library.vod().hydrated());
        library.lifecycle().setPlaybackActive(false);
        library.lifecycle().setDesktopShellActive(true);
    }
}

TEST_F(VodPrefetchTest, WarmUpHydratesAfterFortyFiveSecondsUnlessAScreenAsks) {
    for (const bool screenAsks : {false, true}) {
        LibraryProvider &library = prefetchLibrary();
        bool done = false;
        auto warm = [&]() -> QCoro::Task<> {
            QCoro::Task<> warming = library.vod().prefetch().runIdleVodWarm(QStringLiteral("home-idle"));
            co_await warming;
            done = true;
        };
        detach(warm(), QStringLiteral("test"));
        // 20 steps of 2 s, which stays below the 45 s delay.
        for (int i = 0; i < 20; ++i)
            advance(2'000); // 40 s
        EXPECT_FALSE(library.vod().hydrated()) << screenAsks;
        if (screenAsks) {
            runTask(library.vod().ensureVodDiskHydrated());
            EXPECT_TRUE(library.vod().hydrated());
        } else {
            // 40 s + 4 s = 44 s, still too early. The 1.5 s after that takes it to 45.5 s.
            advance(4'000);
            EXPECT_FALSE(library.vod().hydrated());
            // Past 45 s the hydration starts; it reads the disk off the UI loop.
            clock.advanceMs(1'500);
            EXPECT_TRUE(runUntil([&] { return library.vod().hydrated(); }));
        }
        // The coroutine refers to done, warm and library, which belong to this round, so it has to
        // finish before the round ends.
        EXPECT_TRUE(runUntil([&] {
            clock.advanceMs(500);
            return done;
        }));
        EXPECT_EQ(linesContaining(QStringLiteral("idle-vod-warm start reason=home-idle hydrate+prefetch")),
                  screenAsks ? 2 : 1);
        // Logged when hydration by a screen ends the wait early. The first round waits the full
        // time, so the line is missing there and appears once after the second.
        EXPECT_EQ(linesContaining(QStringLiteral("disk hydrate idle-wait end early=true")),
                  screenAsks ? 1 : 0);
    }
}
