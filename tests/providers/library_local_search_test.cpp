/*
 * Exercises the library's local search from end to end: channels, guide programmes, local files
 * and films go in through the library's own stores, and the tests check which ids come back and
 * which mode the search reports for the film pass. The shared fixture prepares three known sources
 * and builds items. Tests that need databases seed them first, then run searches and read the
 * search state straight afterwards, because the state describes the latest search. Timeouts and
 * cool-downs follow the fixture's clock, which the tests move by hand. The later tests call the
 * collapse, enrichment and guide-hit helpers directly, without a full search.
 */
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "library_fixture.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/live/library_live.h"
#include "providers/library/search/guide_search_hits.h"
#include "providers/library/search/library_search.h"
#include "providers/library/search/search_hit_collapse.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_index.h"
#include "services/background/completion.h"
#include "services/database/epg_program_db.h"
#include "services/database/vod_catalog_db.h"
#include "support/local_zone.h"
#include "support/test_env.h"
#include "sync_worker/sync_scheduler.h"

#include <QDateTime>
#include <QProcess>
#include <QTimeZone>

using namespace kivo;
using namespace kivo::test;

namespace {

// Builds on the shared library fixture with a library that is ready to search, small item builders
// and a seeded profile. The builders are static, so captureless lambdas in the tests can call them
// too.
class LocalSearchTest : public LibraryFixture {
protected:
    // Puts the library in the state it has once the home screen is revealed and the sources are
    // loaded. The three source ids matter: items built below carry "a", "b" or "c", so each
    // belongs to a listed source.
    LibraryProvider &searchLibrary(LibraryProviderOptions o) {
        LibraryProvider &library = makeLibraryWith(std::move(o));
        library.lifecycle().markHomeRevealSettled(QStringLiteral("test"));
        library.sources().setSourcesKnown(true);
        library.sources().setList(makeSharedList<IptvSource>(
            {source(QStringLiteral("a")), source(QStringLiteral("b")), source(QStringLiteral("c"))}));
        return library;
    }
    LibraryProvider &searchLibrary() { return searchLibrary(options()); }

    static MediaItem film(const QString &id, const QString &title, const QString &sourceId,
                          std::optional<std::int64_t> tmdb = std::nullopt) {
        MediaItem m = item(id, sourceId, MediaKind::vod, MediaOrigin::iptvXtream);
        m.title = title;
        m.tmdbId = tmdb;
        // The stream id repeats the item id, so one string identifies the film wherever a test
        // looks for it.
        m.streamId = id;
        return m;
    }
    // Title and channel name start out equal. A test that wants the title alone to count has to
    // reset the channel name. With no guide id given, the guide id stays unset instead of becoming
    // an empty string.
    static MediaItem channel(const QString &id, const QString &title, const QString &sourceId,
                             std::int64_t catchupDays = 0, const QString &guideId = {}) {
        MediaItem m = item(id, sourceId, MediaKind::live, MediaOrigin::iptvM3u);
        m.title = title;
        m.channelName = title;
        m.streamId = id;
        m.catchupDays = catchupDays;
        if (!guideId.isEmpty())
            m.epgChannelId = guideId;
        return m;
    }
    // Keeps the order of the list, so comparing the result also checks ranking. Tests for which
    // order does not matter sort it first.
    static QStringList idsOf(const std::vector<MediaItem> &list) {
        QStringList out;
        for (const MediaItem &m : list)
            out.append(m.id);
        return out;
    }
    qint64 nowMs() const { return clock.nowMs(); }

    // Live channels in the live database, a guide programme in the guide
    // database, films in the VOD database and a local file.
    void seedProfile(LibraryProvider &library) {
        runTask(
            library.live().replaceLiveSourceInDb({channel(QStringLiteral("arte"), QStringLiteral("Arte HD"),
                                                          QStringLiteral("a"), 0, QStringLiteral("arte.fr")),
                                                  channel(QStringLiteral("news"), QStringLiteral("News 24"),
                                                          QStringLiteral("a"), 0, QStringLiteral("news.fr"))},
                                                 QStringLiteral("a")));
        // The channels have to be in the live database before any search runs, so a failed import
        // stops the seeding here. The function returns void because ASSERT_TRUE requires it.
        ASSERT_TRUE(library.liveDbActive);
        const QString feed = QStringLiteral("http://guide.invalid/feed.xml");
        QMap<QString, QString> names{{QStringLiteral("news.fr"), QStringLiteral("News 24")}};
        // The programme began 10 minutes ago and ends in 50, so it is on air. Its title says
        // "Arte" while its channel is "News 24": a search for "arte" can therefore reach that
        // channel through the guide and not through its name.
        PackedRows rows{PackedRow{{QStringLiteral("channel_id"), QStringLiteral("news.fr")},
                                  {QStringLiteral("start_ms"), nowMs() - 600'000},
                                  {QStringLiteral("end_ms"), nowMs() + 3'000'000},
                                  {QStringLiteral("title"), QStringLiteral("Arte Reportage")},
                                  {QStringLiteral("description"), QVariant()},
                                  {QStringLiteral("image_url"), QVariant()},
                                  {QStringLiteral("catchup_id"), QVariant()},
                                  {QStringLiteral("has_archive"), 0}}};
        runTask(library.epgDb().insertChannels(feed, names));
        runTask(library.epgDb().insertPrograms(feed, std::move(rows)));
        // The rows above were written directly to the guide database, so the in-memory state is
        // told by hand that the database is in use and holds one programme.
        library.guide().state().epgDbActive = true;
        library.guide().state().epgDbProgramCount = 1;
        // The VOD database is enabled before the import, which moves the films into it. "Zodiac"
        // is there as a film that a search for "arte" must leave out.
        runTask(library.vod().enableVodDb(QStringLiteral("test")));
        runTask(library.vod().takeImportedVodToSqlite(
            {film(QStringLiteral("f-arte"), QStringLiteral("Arte Film"), QStringLiteral("b")),
             film(QStringLiteral("f-other"), QStringLiteral("Zodiac"), QStringLiteral("b"))},
            true, QStringLiteral("b")));
        // A local file has no source id. A search restricted to one source finds it under the
        // library's local source key.
        MediaItem home = item(QStringLiteral("home"), std::nullopt, MediaKind::local, MediaOrigin::localFile);
        home.title = QStringLiteral("Arte at home");
        library.localMedia = makeSharedList<MediaItem>({home});
    }
    // Runs one search to its end with a limit of 40 hits. Tests that need several searches in
    // flight call searchLocalLibrary themselves and keep the tasks.
    std::vector<MediaItem> search(LibraryProvider &library, const QString &query, LocalSearchOptions o = {}) {
        return runTask(library.search().searchLocalLibrary(query, 40, std::move(o)));
    }
    // Turns collapsing off so that each hit stays visible under its own id. Without a source key
    // the search covers all sources.
    static LocalSearchOptions raw(std::optional<QString> sourceKey = std::nullopt) {
        LocalSearchOptions o;
        o.collapse = false;
        o.sourceKey = std::move(sourceKey);
        return o;
    }
    // Reads the mode from the summary line of the latest search, so call it before starting
    // another one. The offset 5 is the length of "mode=", and the section ends at the next space:
    // "mode=fts5 scanned=3" gives "fts5". The line has to contain "mode=", since the position is
    // not checked.
    static QString modeOf(const LibraryProvider &library) {
        const QString line = library.search().state().lastLocalSearchLine;
        return line.mid(line.indexOf(QStringLiteral("mode=")) + 5).section(QLatin1Char(' '), 0, 0);
    }
    QString vodDbPath() {
        return runTask(AppDocuments::profileFilePath(VodCatalogDb::kFileName, kProfileId));
    }
};

} // namespace

TEST_F(LocalSearchTest, PassesOfASeededProfile) {
    LibraryProvider &library = searchLibrary();
    seedProfile(library);
    struct Case {
        const char *name;
        QString query;
        std::optional<QString> sourceKey;
        QStringList ids;
        const char *mode;
    };
    // A guide hit's id joins the channel's id, "epg" and the programme's start in milliseconds.
    // The start repeats the value seeded above, which works because the clock does not move in
    // between.
    const QString guideHit = QStringLiteral("news|epg|") + QString::number(nowMs() - 600'000);
    // The ids are compared in order: channel, guide hit, local file, film. The single letter "a"
    // reaches just the local file, although a channel and a film contain it too. Source "b" owns
    // nothing but films, so the channel and the guide hit drop out there.
    const std::vector<Case> cases{
        {"all passes",
         QStringLiteral("arte"),
         std::nullopt,
         {QStringLiteral("arte"), guideHit, QStringLiteral("home"), QStringLiteral("f-arte")},
         "fts5"},
        {"skip-short", QStringLiteral("a"), std::nullopt, {QStringLiteral("home")}, "skip-short"},
        {"local only",
         QStringLiteral("arte"),
         LibraryStore::kLocalSourceId,
         {QStringLiteral("home")},
         "fts5"},
        {"one source", QStringLiteral("arte"), QStringLiteral("b"), {QStringLiteral("f-arte")}, "fts5"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(idsOf(search(library, c.query, raw(c.sourceKey))), c.ids) << c.name;
        EXPECT_EQ(modeOf(library), QString::fromLatin1(c.mode)) << c.name;
    }
    // A blank query answers nothing and raises nothing.
    const int generation = library.search().state().localSearchGeneration;
    EXPECT_TRUE(search(library, QStringLiteral("   ")).empty());
    // The generation counter stays put, so a blank query does not supersede a search that is still
    // running.
    EXPECT_EQ(library.search().state().localSearchGeneration, generation);
    // The guide hit carries its programme.
    const std::vector<MediaItem> hits = search(library, QStringLiteral("reportage"), raw());
    // "Reportage" occurs in the programme's title and in no channel, film or file name, so the
    // single hit has to come from the guide.
    ASSERT_EQ(idsOf(hits), QStringList{guideHit});
    const std::optional<EpgProgram> programme = GuideSearchHits::epgProgramFromSearchItem(hits[0]);
    ASSERT_TRUE(programme);
    EXPECT_EQ(programme->channelId, QStringLiteral("news.fr"));
    EXPECT_EQ(programme->title, QStringLiteral("Arte Reportage"));
}

// A QCoro task starts running when it is created. The first search is therefore under way when the
// second arrives, and the third replaces the second while that one is still waiting.
TEST_F(LocalSearchTest, OfThreeQueuedQueriesOnlyTheFirstAndTheNewestRun) {
    LibraryProvider &library = searchLibrary();
    seedProfile(library);
    const int before = library.search().state().localSearchBodies;
    QCoro::Task<std::vector<MediaItem>> first =
        library.search().searchLocalLibrary(QStringLiteral("arte"), 40, raw());
    QCoro::Task<std::vector<MediaItem>> second =
        library.search().searchLocalLibrary(QStringLiteral("zodiac"), 40, raw());
    QCoro::Task<std::vector<MediaItem>> third =
        library.search().searchLocalLibrary(QStringLiteral("arte film"), 40, raw());
    runTask(std::move(first));
    // "Zodiac" matches a seeded film, so the empty answer shows that the search was dropped and
    // not that it found nothing.
    EXPECT_TRUE(runTask(std::move(second)).empty());
    EXPECT_EQ(idsOf(runTask(std::move(third))), QStringList{QStringLiteral("f-arte")});
    // Two bodies ran, the first and the third. The tail is empty again once the queue has drained,
    // so the next search has nothing to wait for.
    EXPECT_EQ(library.search().state().localSearchBodies, before + 2);
    EXPECT_FALSE(library.search().state().localSearchTail);
}

TEST_F(LocalSearchTest, ALockedCatalogueTimesTheFullTextSearchOutAndCoolsDown) {
    KIVO_REQUIRE_PROGRAM("sqlite3");
    LibraryProvider &library = searchLibrary();
    seedProfile(library);
    // The library's connection closes, so the program can take the file for itself.
    runTask(library.vodDb().checkpointBeforeClose());
    library.vodDb().close();
    QProcess cli;
    cli.start(findProgram(QStringLiteral("sqlite3")), {vodDbPath()});
    ASSERT_TRUE(cli.waitForStarted());
    // The exclusive locking mode keeps readers out as well, which BEGIN EXCLUSIVE alone does not
    // do in WAL mode. The update leaves the titles as they are. "held" is selected last, so its
    // appearance means the statements before it have been processed. The open input pipe keeps the
    // program, and with it the lock, alive.
    cli.write("PRAGMA locking_mode=EXCLUSIVE;\nBEGIN EXCLUSIVE;\nUPDATE vod_items SET title = title;\nSELECT "
              "'held';\n");
    QByteArray said;
    // Output can arrive in pieces, so it is collected until the word is complete.
    ASSERT_TRUE(runUntil([&] {
        cli.waitForReadyRead(50);
        said += cli.readAllStandardOutput();
        return said.contains("held");
    }));
    // The command line tool carries on after a failed statement and would still print "held". An
    // empty error stream shows that the lock was really taken.
    ASSERT_EQ(cli.readAllStandardError(), QByteArray());

    QCoro::Task<std::vector<MediaItem>> timed =
        library.search().searchLocalLibrary(QStringLiteral("arte"), 40, raw());
    // The search waits on the database until 450 ms pass on the clock.
    ASSERT_TRUE(runUntil([&] {
        // The cool-down is checked before each step of the clock, so time stops moving as soon as
        // it is set. The later steps of 1000 and 1100 ms count from that moment.
        if (library.search().state().ftsCooldownUntilMs)
            return true;
        advance(50);
        return false;
    }));
    const std::vector<MediaItem> hits = runTask(std::move(timed));
    EXPECT_EQ(modeOf(library), QStringLiteral("fts-timeout"));
    EXPECT_FALSE(idsOf(hits).contains(QStringLiteral("f-arte")));
    // qLen is the length of the query, 4 for "arte". The writer is reported idle because the lock
    // is held by another process and not by a sync job.
    EXPECT_EQ(linesContaining(QStringLiteral("fts timeout — cooldown 2000ms qLen=4 writerBusy=false")), 1);

    // Within two seconds the full-text search is skipped.
    advance(1000);
    search(library, QStringLiteral("arte"), raw());
    EXPECT_EQ(modeOf(library), QStringLiteral("fts-cooldown"));
    EXPECT_EQ(linesContaining(QStringLiteral("fts skip cooldown qLen=4")), 1);

    // The lock goes; after the cool-down the full-text search answers again.
    cli.closeWriteChannel();
    // The end of input makes the program quit, which rolls back its open transaction. The lock is
    // gone once the process has finished, so the test waits for that before searching.
    ASSERT_TRUE(cli.waitForFinished(20'000));
    // 1000 + 1100 = 2100 ms have now passed since the timeout, just beyond the 2000 ms cool-down.
    advance(1100);
    EXPECT_TRUE(idsOf(search(library, QStringLiteral("arte"), raw())).contains(QStringLiteral("f-arte")));
    EXPECT_EQ(modeOf(library), QStringLiteral("fts5"));
    // A search that gets through leaves no cool-down behind.
    EXPECT_FALSE(library.search().state().ftsCooldownUntilMs);
}

// While a catalogue import holds the scheduler, the search leaves out the film pass instead of
// waiting for the database. The other passes still answer.
TEST_F(LocalSearchTest, ABusyDumpWriterSkipsTheCatalogue) {
    SyncScheduler scheduler;
    LibraryProviderOptions o = options();
    o.syncScheduler = &scheduler;
    LibraryProvider &library = searchLibrary(std::move(o));
    seedProfile(library);
    // Shared between the test and the queued job: the job waits on it, and the test decides when
    // the job ends.
    auto release = std::make_shared<Completion>();
    QCoro::Task<> dump = scheduler.enqueue<void>([release]() -> QCoro::Task<> { co_await release->wait(); },
                                                 QStringLiteral("xtreamVod:b"));
    // The job may not have started when enqueue returns. Searching before the scheduler reports a
    // busy writer would take the normal path.
    ASSERT_TRUE(runUntil([&] { return scheduler.isCatalogWriterBusy(); }));
    const QStringList ids = idsOf(search(library, QStringLiteral("arte"), raw()));
    EXPECT_EQ(modeOf(library), QStringLiteral("writer-busy"));
    EXPECT_FALSE(ids.contains(QStringLiteral("f-arte")));
    EXPECT_TRUE(ids.contains(QStringLiteral("arte")));
    EXPECT_EQ(linesContaining(QStringLiteral("fts skip writer-busy qLen=4")), 1);
    release->complete();
    // The job has to run to its end before the writer counts as idle, so the next search comes
    // after this.
    runTask(std::move(dump));
    EXPECT_TRUE(idsOf(search(library, QStringLiteral("arte"), raw())).contains(QStringLiteral("f-arte")));
}

// No profile is seeded here, so the films are searched in the in-memory cache and not in the VOD
// database. The matching films are numbers 7, 207 and so on up to 7807, which makes 40, exactly
// the limit of the search helper.
TEST_F(LocalSearchTest, EightThousandCachedItemsAreFilteredOnAWorker) {
    LibraryProvider &library = searchLibrary();
    runTask(library.vod().ensureVodDiskHydrated());
    std::vector<MediaItem> cached;
    for (int i = 0; i < 8000; ++i)
        cached.push_back(
            film(QStringLiteral("c%1").arg(i),
                 i % 200 == 7 ? QStringLiteral("Zebra Crossing %1").arg(i) : QStringLiteral("Film %1").arg(i),
                 QStringLiteral("a")));
    library.vod().mergeIntoCache(cached);
    library.vod().scheduleVodSearchHayBuild();
    // The search text is built in the background. Waiting for it is what lets the summary line
    // below report "hay=warm".
    ASSERT_TRUE(runUntil([&] { return library.vod().currentSearchHay() != nullptr; }));
    QStringList ids = idsOf(search(library, QStringLiteral("zebra crossing"), raw()));
    ids.sort();
    QStringList expected;
    for (int i = 7; i < 8000; i += 200)
        expected.append(QStringLiteral("c%1").arg(i));
    // Both lists are sorted as text, so "c1007" comes before "c207" in each. The test compares
    // which films were found and not their rank.
    expected.sort();
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(modeOf(library), QStringLiteral("isolate"));
    EXPECT_TRUE(
        library.search().state().lastLocalSearchLine.contains(QStringLiteral("scanned=8000 hay=warm")));
    // One letter searches the cache too, walked in slices.
    library.vod().mergeIntoCache({film(QStringLiteral("new"), QStringLiteral("Q"), QStringLiteral("a"))});
    // No other cached title contains a "q". In the seeded profile a single letter skipped the film
    // pass, while here it is still looked up in the cache.
    EXPECT_EQ(idsOf(search(library, QStringLiteral("q"), raw())), QStringList{QStringLiteral("new")});
    EXPECT_EQ(modeOf(library), QStringLiteral("slice"));
}

TEST_F(LocalSearchTest, CollapseRules) {
    LibraryProvider &library = searchLibrary();
    SearchHitCollapse &collapse = library.search().collapse();

    // One film from three sources: one entry, the variant the choice picks.
    const std::vector<MediaItem> heat{
        film(QStringLiteral("a-heat"), QStringLiteral("Heat"), QStringLiteral("a"), 949),
        film(QStringLiteral("b-heat"), QStringLiteral("Heat"), QStringLiteral("b"), 949),
        film(QStringLiteral("c-heat"), QStringLiteral("Heat"), QStringLiteral("c"), 949)};
    const std::vector<MediaItem> one = collapse.collapseSearchHits(heat, 10, QStringLiteral("heat"));
    // The three films share a title and a TMDB id and differ in source. The expected id comes from
    // the library's own variant choice, so the test holds whichever source that prefers.
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].id, library.vod().index().resolveVodVariant(heat[0]).id);

    // Two quality variants: the entry moves to the one with catch-up, and both remember its days.
    const MediaItem hd = channel(QStringLiteral("hd"), QStringLiteral("Arte HD"), QStringLiteral("a"));
    const MediaItem fhd = channel(QStringLiteral("fhd"), QStringLiteral("Arte FHD"), QStringLiteral("a"), 3);
    // The better entry is "fhd" with 3 days of catch-up against none for "hd", even though "hd"
    // comes first in the input.
    EXPECT_EQ(idsOf(collapse.collapseSearchHits({hd, fhd}, 10, QStringLiteral("arte"))), QStringList{"fhd"});
    // The days are recorded as a side effect of the collapse above, so they can be read only after
    // it. "hd" has none itself and reports the 3 of its family.
    EXPECT_EQ(library.live().liveFamilyCatchupDays(hd), 3);
    EXPECT_EQ(library.live().liveFamilyCatchupDays(fhd), 3);

    // A guide hit stays beside its channel.
    MediaItem programme =
        channel(QStringLiteral("hd|epg|1000"), QStringLiteral("Arte Journal"), QStringLiteral("a"));
    // The tags mark this item as a programme. Its id follows the guide-hit pattern with "hd" as
    // the channel, so the two entries are closely related and must still not merge.
    programme.tags = {QStringLiteral("epg"), QStringLiteral("epg-start:1000")};
    QStringList both = idsOf(collapse.collapseSearchHits({hd, programme}, 10, QStringLiteral("arte")));
    both.sort();
    EXPECT_EQ(both, (QStringList{"hd", "hd|epg|1000"}));

    // Order by score, cut after ordering; display-title order without a query.
    const std::vector<MediaItem> mixed{
        film(QStringLiteral("x1"), QStringLiteral("Zulu Heat Wave"), QStringLiteral("a")),
        film(QStringLiteral("x2"), QStringLiteral("Bravo"), QStringLiteral("a")),
        film(QStringLiteral("x3"), QStringLiteral("Heat"), QStringLiteral("a"))};
    const std::vector<MediaItem> cut = collapse.collapseSearchHits(mixed, 2, QStringLiteral("heat"));
    // "Heat" matches the query exactly and rises from last place to first. Had the list been cut
    // to two before ordering, x3 would have been lost.
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0].id, QStringLiteral("x3"));
    // By title the order is Bravo, Heat, Zulu Heat Wave.
    EXPECT_EQ(idsOf(collapse.collapseSearchHits(mixed, 10, QString())), (QStringList{"x2", "x3", "x1"}));
}

// Checks which hits are picked for a TMDB lookup and which key groups the quality variants of a
// live channel.
TEST_F(LocalSearchTest, EnrichmentSeedsAndLiveFamilyKeys) {
    auto xtream = [](const QString &id, const QString &title, std::optional<std::int64_t> year) {
        MediaItem m = film(id, title, QStringLiteral("a"));
        m.year = year;
        return m;
    };
    struct Case {
        const char *name;
        std::vector<MediaItem> hits;
        QStringList seeds;
    };
    MediaItem withTmdb = xtream(QStringLiteral("t"), QStringLiteral("Alien"), 1979);
    withTmdb.tmdbId = 348;
    MediaItem plex = xtream(QStringLiteral("p"), QStringLiteral("Ronin"), 1998);
    plex.origin = MediaOrigin::plex;
    // At most four seeds are taken, in the order of the hits. "The Heatwave" shares the year 1995
    // and a title word with x1, so one lookup serves both. x3 has no year field, but its title
    // supplies 2007. Items that already have a TMDB id, come from Plex or have no year anywhere
    // are passed over; "Ronin" of 1998 is a seed in the first case and not as a Plex item, so the
    // origin decides.
    const std::vector<Case> cases{
        {"four of five",
         {xtream("x1", "Heatwave", 1995), xtream("x2", "Ronin", 1998), xtream("x3", "Zodiac", 2007),
          xtream("x4", "Arrival", 2016), xtream("x5", "Prisoners", 2013)},
         {"x1", "x2", "x3", "x4"}},
        {"shared year and token",
         {xtream("x1", "Heatwave", 1995), xtream("x2", "The Heatwave", 1995),
          xtream("x3", "Zodiac - 2007", std::nullopt)},
         {"x1", "x3"}},
        {"skipped", {withTmdb, plex, xtream("n", "Nameless", std::nullopt)}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(idsOf(SearchHitCollapse::searchTmdbEnrichmentSeeds(c.hits)), c.seeds) << c.name;

    struct KeyCase {
        QString title;
        QString key;
    };
    // The key ignores case, outer spaces and the quality suffix, so "Arte HD" and "ARTE FHD" meet
    // at "live:arte". The 24 in "News 24" is part of the name and stays. An empty title falls back
    // to the item's id, which keeps nameless channels from forming one family.
    for (const KeyCase &c : std::vector<KeyCase>{{"Arte HD", "live:arte"},
                                                 {"ARTE FHD", "live:arte"},
                                                 {"  News 24  ", "live:news 24"},
                                                 {"", "id:x"}}) {
        MediaItem m = channel(QStringLiteral("x"), c.title, QStringLiteral("a"));
        // With the channel name gone, the key can come from the title alone.
        m.channelName.reset();
        EXPECT_EQ(SearchHitCollapse::searchLiveFamilyKey(m), c.key) << c.title.toStdString();
    }
}

TEST_F(LocalSearchTest, DayLabelsFollowTheCalendarAcrossSummerTime) {
    // Has to be in place before the cases are built, because the times below are read in the local
    // zone.
    LocalZone paris("Europe/Paris");
    const AppLocalizations l10n = appLocalizationsForLanguageCode(u"en");
    auto at = [](int y, int mo, int d, int h, int mi) {
        return DateTime::fromMsSinceEpoch(QDateTime(QDate(y, mo, d), QTime(h, mi)).toMSecsSinceEpoch());
    };
    struct Case {
        DateTime start;
        DateTime now;
        QString label;
    };
    // Labels compare calendar days, not elapsed hours. From 22:00 on 24 October to 23:00 on the
    // 25th, 26 hours pass because the clocks go back, and it is still "Yesterday". From 01:00 to
    // 23:30 on the 25th, 23.5 hours pass and it is still "Today". Two days ahead, the date stands
    // alone.
    const std::vector<Case> cases{
        // The 23-hour day of spring.
        {at(2026, 3, 30, 0, 30), at(2026, 3, 29, 12, 0), "Tomorrow · 30/03"},
        {at(2026, 3, 29, 23, 30), at(2026, 3, 29, 12, 0), "Today · 29/03"},
        {at(2026, 3, 28, 21, 0), at(2026, 3, 29, 12, 0), "Yesterday · 28/03"},
        // The 25-hour day of autumn.
        {at(2026, 10, 26, 0, 30), at(2026, 10, 25, 12, 0), "Tomorrow · 26/10"},
        {at(2026, 10, 25, 23, 30), at(2026, 10, 25, 1, 0), "Today · 25/10"},
        {at(2026, 10, 24, 22, 0), at(2026, 10, 25, 23, 0), "Yesterday · 24/10"},
        {at(2026, 10, 27, 0, 30), at(2026, 10, 25, 12, 0), "27/10"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GuideSearchHits::epgSearchDayLabel(c.start, c.now, l10n), c.label) << c.label.toStdString();
}

// Turns a programme into a search hit and back. The tags carry the start and end times, so the
// altered copies below show what is read when a tag is repeated, unreadable or absent.
TEST_F(LocalSearchTest, ProgrammesRoundTripThroughTheirHits) {
    LibraryProvider &library = searchLibrary();
    const MediaItem arte = channel(QStringLiteral("arte"), QStringLiteral("Arte HD"), QStringLiteral("a"), 2,
                                   QStringLiteral("arte.fr"));
    EpgProgram p;
    p.channelId = QStringLiteral("arte.fr");
    p.title = QStringLiteral("Journal");
    // On air since one minute, with 29 minutes to go, hence the "LIVE" in the subtitle.
    p.start = DateTime::fromMsSinceEpoch(nowMs() - 60'000);
    p.end = DateTime::fromMsSinceEpoch(nowMs() + 1'740'000);
    p.description = QStringLiteral("Les nouvelles");
    const MediaItem hit = library.search().guideHits().epgSearchItem(arte, p, DateTime::nowUtc(clock), true);
    EXPECT_EQ(hit.id, QStringLiteral("arte|epg|") + QString::number(nowMs() - 60'000));
    EXPECT_TRUE(hit.tags.contains(QStringLiteral("epg-catchup")));
    EXPECT_TRUE(hit.subtitle->contains(QStringLiteral("LIVE")));

    struct Case {
        const char *name;
        MediaItem item;
        std::optional<qint64> start;
        std::optional<qint64> end;
        QString channelId;
    };
    // The end tag is not a number, so the end is the start plus the duration: 5000 + 700 = 5700.
    // Without a guide id the programme takes the channel's own "arte".
    MediaItem noEnd = hit;
    noEnd.tags = {QStringLiteral("epg"), QStringLiteral("epg-start:5000"), QStringLiteral("epg-end:x")};
    noEnd.duration = std::chrono::milliseconds(700);
    noEnd.epgChannelId.reset();
    // Of two start tags the last one counts. With neither an end tag nor a duration, the end
    // equals the start, here 2.
    MediaItem later = hit;
    later.tags = {QStringLiteral("epg"), QStringLiteral("epg-start:1"), QStringLiteral("epg-start:2")};
    later.duration.reset();
    // An end without a start is not enough to rebuild a programme.
    MediaItem noStart = hit;
    noStart.tags = {QStringLiteral("epg"), QStringLiteral("epg-end:9")};
    const std::vector<Case> cases{
        {"hit", hit, p.start.msSinceEpoch(), p.end.msSinceEpoch(), "arte.fr"},
        {"end from duration", noEnd, 5000, 5700, "arte"},
        {"later tag wins", later, 2, 2, "arte.fr"},
        {"no start", noStart, std::nullopt, std::nullopt, ""},
        {"channel", arte, std::nullopt, std::nullopt, ""},
    };
    for (const Case &c : cases) {
        const std::optional<EpgProgram> back = GuideSearchHits::epgProgramFromSearchItem(c.item);
        // Checked first and fatally, so the expected start and end are dereferenced only in cases
        // that have them.
        ASSERT_EQ(back.has_value(), c.start.has_value()) << c.name;
        if (!back)
            continue;
        EXPECT_EQ(back->start.msSinceEpoch(), *c.start) << c.name;
        EXPECT_EQ(back->end.msSinceEpoch(), *c.end) << c.name;
        EXPECT_EQ(back->channelId, c.channelId) << c.name;
        // Comparing with a std::string compares the text; two plain C strings would compare as
        // pointers.
        EXPECT_EQ(back->title, c.name == std::string("hit") ? p.title : c.item.title) << c.name;
    }
}

TEST_F(LocalSearchTest, GuideHitsFromTheGuideInMemory) {
    LibraryProvider &library = searchLibrary();
    const qint64 hour = 3'600'000;
    auto programme = [&](const QString &guideId, qint64 startMs, qint64 endMs, const QString &title) {
        EpgProgram p;
        p.channelId = guideId;
        p.title = title;
        p.start = DateTime::fromMsSinceEpoch(startMs);
        p.end = DateTime::fromMsSinceEpoch(endMs);
        return p;
    };
    // Placed directly in the guide state, without a database. Relative to now, "Match Final" is on
    // air, "Match Replay" ended an hour ago, "Match Preview" starts in an hour and "Match Later"
    // in 40 hours. All four match the query, so time and catch-up decide what is listed.
    library.guide().state().epgPrograms = makeSharedList<EpgProgram>(
        {programme(QStringLiteral("g1"), nowMs() - hour / 2, nowMs() + hour / 2,
                   QStringLiteral("Match Final")),
         programme(QStringLiteral("g2"), nowMs() - 2 * hour, nowMs() - hour, QStringLiteral("Match Replay")),
         programme(QStringLiteral("g2"), nowMs() + hour, nowMs() + 2 * hour, QStringLiteral("Match Preview")),
         programme(QStringLiteral("g2"), nowMs() + 40 * hour, nowMs() + 41 * hour,
                   QStringLiteral("Match Later"))});
    // Channel "one" has 3 days of catch-up and "two" has none. That is why the replay on g2 cannot
    // be offered.
    const MediaItem one = channel(QStringLiteral("one"), QStringLiteral("Sport One"), QStringLiteral("a"), 3,
                                  QStringLiteral("g1"));
    const MediaItem two = channel(QStringLiteral("two"), QStringLiteral("Sport Two"), QStringLiteral("a"), 0,
                                  QStringLiteral("g2"));
    // Twice the same channel: its programme is listed once.
    const std::vector<MediaItem> hits =
        library.search().guideHits().searchEpgHits(QStringLiteral("match"), 10, {one, two, one});
    QStringList titles;
    for (const MediaItem &m : hits)
        titles.append(m.title);
    titles.sort();
    // The ended programme of a channel without catch-up and one beyond 36 hours are left out.
    EXPECT_EQ(titles, (QStringList{"Match Final", "Match Preview"}));
    for (const MediaItem &m : hits) {
        // "Match Final" is both on air and on the channel with catch-up, so it carries both marks.
        // "Match Preview" lies ahead on a channel without catch-up and carries neither.
        const bool airing = m.title == QStringLiteral("Match Final");
        EXPECT_EQ(m.tags.contains(QStringLiteral("epg-catchup")), airing) << m.title.toStdString();
        EXPECT_EQ(m.subtitle->contains(QStringLiteral("LIVE")), airing) << m.subtitle->toStdString();
        EXPECT_EQ(m.subtitle->contains(QStringLiteral("Catchup")), airing) << m.subtitle->toStdString();
        // "Match Preview" starts an hour from now, which can already be the next calendar day.
        EXPECT_TRUE(m.subtitle->contains(QStringLiteral("Today · ")) ||
                    m.subtitle->contains(QStringLiteral("Tomorrow · ")))
            << m.subtitle->toStdString();
    }
    // Without tokens or with no room, nothing.
    EXPECT_TRUE(library.search().guideHits().searchEpgHits(QStringLiteral("--"), 10, {one}).empty());
    EXPECT_TRUE(library.search().guideHits().searchEpgHits(QStringLiteral("match"), 0, {one}).empty());
}
