/*
 * Tests how shelf samples, browse queries, browse preferences and genre lists are drawn from
 * titles in memory and rows in the database. A test builds a library with browseLibrary(), fills
 * its catalogue, its cache or, through intoDb(), its database, and compares the ids that come
 * back. Where ids equal titles, the expected lists also show the sort order. The database is off
 * until a test enables it, and until then the asynchronous calls answer from memory. Many row
 * counts sit right at a read limit, so one row more or less changes the result.
 */
#include "library_fixture.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_browse.h"
#include "providers/library/vod/library_vod_categories.h"

#include "compat/detach.h"
#include "services/database/vod_catalog_db.h"
#include "services/parental/parental_lock_provider.h"

using namespace kivo;
using namespace kivo::test;

namespace {

class VodBrowseTest : public LibraryFixture {
protected:
    // Source h is made with false, and its titles must stay out of samples; a and b are the
    // ordinary sources.
    LibraryProvider &browseLibrary() {
        LibraryProvider &library = makeLibrary();
        std::vector<IptvSource> list{source(QStringLiteral("a")), source(QStringLiteral("b")),
                                     source(QStringLiteral("h"), false)};
        library.sources().setList(makeSharedList<IptvSource>(std::move(list)));
        library.sources().setSourcesKnown(true);
        return library;
    }
    // Without a source id the title belongs to none of the sources, so it is the library's own and
    // importing a source leaves it alone.
    static MediaItem titled(const QString &id, const QString &title, const QString &group,
                            std::optional<QString> sourceId, MediaKind kind = MediaKind::vod) {
        MediaItem m = item(id, std::move(sourceId), kind);
        m.title = title;
        m.group = group;
        return m;
    }
    // "T000", "T001", … of group G in source a; the genre Drama from `dramaFrom` on.
    static std::vector<MediaItem> rows(int n, int dramaFrom = -1, const QString &prefix = QStringLiteral("T"),
                                       int width = 3) {
        std::vector<MediaItem> out;
        // The numbers are padded to `width`, so title order equals number order: T002 comes before
        // T010. A count above 1000 needs a width of 4 to keep this true.
        for (int i = 0; i < n; ++i) {
            const QString title = prefix + QStringLiteral("%1").arg(i, width, 10, QLatin1Char('0'));
            MediaItem m = titled(title, title, QStringLiteral("G"), QStringLiteral("a"));
            // With the default of -1 no row gets a genre.
            if (dramaFrom >= 0 && i >= dramaFrom)
                m.genres = {QStringLiteral("Drama")};
            out.push_back(m);
        }
        return out;
    }
    // The database has to be enabled before rows can go in. An import replaces the rows of its own
    // source and leaves other sources alone, so a test can call this again with a different count.
    static void intoDb(LibraryProvider &library, std::vector<MediaItem> items,
                       const QString &sourceId = "a") {
        runTask(library.vod().enableVodDb(QStringLiteral("test")));
        runTask(library.vod().takeImportedVodToSqlite(std::move(items), true, sourceId));
    }
    static QStringList ids(const std::vector<MediaItem> &items) {
        QStringList out;
        for (const MediaItem &m : items)
            out.append(m.id);
        return out;
    }
    // Tells the library's own titles from database rows in a mixed page: the tests name the first
    // A… and the second T….
    static int startingWith(const std::vector<MediaItem> &items, QChar c) {
        return int(std::count_if(items.begin(), items.end(),
                                 [c](const MediaItem &m) { return m.id.startsWith(c); }));
    }
    // An empty genre set filters nothing.
    static CatalogBrowsePrefs byTitle(bool hideWatched = false, std::set<QString> include = {}) {
        CatalogBrowsePrefs prefs;
        prefs.sort = CatalogBrowseSort::titleAsc;
        prefs.hideWatched = hideWatched;
        prefs.includeGenres = std::move(include);
        return prefs;
    }
    static VodSampleOptions browsing(CatalogBrowsePrefs prefs) {
        VodSampleOptions o;
        o.browse = std::move(prefs);
        return o;
    }
};

// ---- Samples from memory

TEST_F(VodBrowseTest, ASampleTakesTheGroupKindSourceAndVisibleTitlesOnceInDisplayTitleOrder) {
    LibraryProvider &library = browseLibrary();
    // Aardvark would lead every list of group G, so a sample that let episodes in would show it at
    // once. The season number is what marks it as an episode.
    MediaItem episode = titled(QStringLiteral("e1"), QStringLiteral("Aardvark"), QStringLiteral("G"), "a");
    episode.seasonNumber = 1;
    // Each title that must stay out breaks one rule: l1 is live, h1 comes from source h, x1 has a
    // space after its group name and e1 is an episode. The lower-case "alpha" has to come before
    // "Bravo", so the order ignores case.
    library.catalog = makeSharedList<MediaItem>({
        titled(QStringLiteral("f1"), QStringLiteral("Bravo"), QStringLiteral("G"), "a"),
        titled(QStringLiteral("f2"), QStringLiteral("alpha"), QStringLiteral("G"), "b"),
        titled(QStringLiteral("s1"), QStringLiteral("Charlie"), QStringLiteral("G"), "a", MediaKind::series),
        titled(QStringLiteral("loc"), QStringLiteral("Delta"), QStringLiteral("G"), std::nullopt,
               MediaKind::local),
        titled(QStringLiteral("l1"), QStringLiteral("Echo"), QStringLiteral("G"), "a", MediaKind::live),
        titled(QStringLiteral("h1"), QStringLiteral("Foxtrot"), QStringLiteral("G"), "h"),
        titled(QStringLiteral("x1"), QStringLiteral("Golf"), QStringLiteral("G "), "a"),
        episode,
    });
    // A copy in the cache is taken once.
    library.vod().mergeIntoCache(
        {titled(QStringLiteral("f1"), QStringLiteral("Bravo"), QStringLiteral("G"), "a")});
    const struct {
        const char *name;
        QString group;
        int limit;
        // Unset takes films and series but no local files, true takes series alone, and false
        // takes films together with local files. That is why loc appears only in the "films" case.
        std::optional<bool> series;
        std::optional<QString> sourceKey;
        // A set with entries overrides the single key, so {a} beats b. An empty set counts as no
        // filter, not as a filter that nothing passes.
        std::optional<QSet<QString>> sourceKeys;
        QStringList want;
    } cases[] = {
        {"films and series", "G", 10, std::nullopt, std::nullopt, std::nullopt, {"f2", "f1", "s1"}},
        {"series", "G", 10, true, std::nullopt, std::nullopt, {"s1"}},
        {"films", "G", 10, false, std::nullopt, std::nullopt, {"f2", "f1", "loc"}},
        {"one source", "G", 10, std::nullopt, QString("b"), std::nullopt, {"f2"}},
        {"keys win over the key", "G", 10, std::nullopt, QString("b"), QSet<QString>{"a"}, {"f1", "s1"}},
        {"empty keys filter nothing",
         "G",
         10,
         std::nullopt,
         std::nullopt,
         QSet<QString>{},
         {"f2", "f1", "s1"}},
        {"limit", "G", 2, std::nullopt, std::nullopt, std::nullopt, {"f2", "f1"}},
        {"exact group", "G ", 10, std::nullopt, std::nullopt, std::nullopt, {"x1"}},
        {"no group", "", 10, std::nullopt, std::nullopt, std::nullopt, {}},
        {"limit 0", "G", 0, std::nullopt, std::nullopt, std::nullopt, {}},
    };
    for (const auto &c : cases) {
        VodSampleOptions o;
        o.series = c.series;
        o.sourceKey = c.sourceKey;
        o.sourceKeys = c.sourceKeys;
        EXPECT_EQ(ids(library.vod().browse().vodShelfSample(c.group, c.limit, o)), c.want) << c.name;
        // Without the database the asynchronous sample is the same.
        EXPECT_EQ(ids(runTask(library.vod().browse().vodShelfSampleAsync(c.group, c.limit, o))), c.want)
            << c.name;
    }
}

// Up to 600 titles the whole group is sorted before the sample is cut. Above that only the first
// limit × 32 titles are looked at, so a title late in the list can be missed even if it sorts
// first.
TEST_F(VodBrowseTest, AGroupOfMoreThan600TitlesIsScannedUpToLimitTimes32) {
    LibraryProvider &library = browseLibrary();
    // The title that sorts first comes last in the group's list.
    std::vector<MediaItem> group = rows(599, -1, QStringLiteral("B"));
    // At position 600 of the list, A is found only if the whole group is scanned.
    group.push_back(titled(QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("G"), "a"));
    library.vod().mergeIntoCache(group);
    // The sample reads candidates from the group index, so the index is built first and its size
    // checked to be sure the test sits on the threshold.
    runTask(library.vod().categories().ensureVodGroupIndex());
    ASSERT_EQ(library.vod().state().groupIndex->find(QStringLiteral("G"))->size(), 600);
    EXPECT_EQ(ids(library.vod().browse().vodShelfSample(QStringLiteral("G"), 1)), QStringList{"A"});

    library.vod().mergeIntoCache(
        {titled(QStringLiteral("B999"), QStringLiteral("B999"), QStringLiteral("G"), "a")});
    // The index has to take in the added title, or the group would still count 600 and be scanned
    // whole.
    runTask(library.vod().categories().ensureVodGroupIndex());
    ASSERT_EQ(library.vod().state().groupIndex->find(QStringLiteral("G"))->size(), 601);
    // With 601 titles and a limit of 1, only B000 to B031 are looked at, so A is not seen and B000
    // leads.
    EXPECT_EQ(ids(library.vod().browse().vodShelfSample(QStringLiteral("G"), 1)), QStringList{"B000"});
    // 19 × 32 covers the whole list again.
    EXPECT_EQ(library.vod().browse().vodShelfSample(QStringLiteral("G"), 19).front().id, QStringLiteral("A"));
}

// ---- Reads of the database

TEST_F(VodBrowseTest, DatabaseReadsTakeThreeRowsPerCandidateAtMost96ForSamplesAndAtLeast1500ForBrowsing) {
    // The count is tripled, then capped at 96 for samples or raised to at least 1500 for browsing.
    // So 200 gives 600 and is cut to 96, 10 gives 30 and is raised to 1500, and 600 gives 1800.
    // Zero or less reads nothing, even when browsing.
    const struct {
        int count;
        bool sample;
        qint64 rows;
    } cases[] = {{0, true, 0},    {-3, false, 0},    {10, true, 30},     {32, true, 96},
                 {200, true, 96}, {10, false, 1500}, {500, false, 1500}, {600, false, 1800}};
    for (const auto &c : cases)
        EXPECT_EQ(LibraryVodBrowse::dbRowsFor(c.count, c.sample), c.rows) << c.count << " " << c.sample;

    LibraryProvider &library = browseLibrary();
    // T095 is the 96th row, so it is the one Drama title a sample can reach. The genre is filtered
    // after the rows are read, which is why a small read can come back empty although the group
    // has matches further on.
    intoDb(library, rows(200, 95));
    LibraryVodBrowse &browse = library.vod().browse();
    const CatalogBrowsePrefs drama = byTitle(false, {QStringLiteral("Drama")});
    // 10 × 3 rows hold no Drama title; 96 rows hold one, whatever the limit.
    EXPECT_TRUE(runTask(browse.vodShelfSampleAsync(QStringLiteral("G"), 10, browsing(drama))).empty());
    // 40 × 3 would be 120 rows and reach T119, but the cap stops at T095.
    EXPECT_EQ(ids(runTask(browse.vodShelfSampleAsync(QStringLiteral("G"), 40, browsing(drama)))),
              QStringList{"T095"});
    EXPECT_EQ(ids(runTask(browse.vodShelfSampleAsync(QStringLiteral("G"), 200, browsing(drama)))),
              QStringList{"T095"});
    EXPECT_TRUE(runTask(browse.vodShelfSampleAsync(QStringLiteral("G"), 0)).empty());
    // Without browse preferences the first rows are taken as they come, in title order.
    EXPECT_EQ(ids(runTask(browse.vodShelfSampleAsync(QStringLiteral("G"), 3))),
              (QStringList{"T000", "T001", "T002"}));
    // The in-memory sample reads the catalogue while the group is not indexed.
    library.catalog = makeSharedList<MediaItem>(
        {titled(QStringLiteral("c1"), QStringLiteral("Own"), QStringLiteral("Mine"), std::nullopt)});
    EXPECT_EQ(ids(browse.vodShelfSample(QStringLiteral("Mine"), 5)), QStringList{"c1"});
}

TEST_F(VodBrowseTest, ABrowseQueryReads1500RowsOrThreePerTitle) {
    LibraryProvider &library = browseLibrary();
    // T1499 is the 1500th row, the last one the smallest browse read reaches.
    intoDb(library, rows(1600, 1499, QStringLiteral("T"), 4));
    LibraryVodBrowse &browse = library.vod().browse();
    const CatalogBrowsePrefs drama = byTitle(false, {QStringLiteral("Drama")});
    EXPECT_EQ(ids(runTask(browse.queryVodCatalogAsync(drama, QStringLiteral("G"), 10))),
              QStringList{"T1499"});
    // 600 × 3 is 1800 rows, more than the 1600 there are, so all Drama titles from T1499 to T1599
    // are found: 101 of them, fewer than the limit.
    const std::vector<MediaItem> wide = runTask(browse.queryVodCatalogAsync(drama, QStringLiteral("G"), 600));
    ASSERT_EQ(wide.size(), 101u);
    EXPECT_EQ(wide.back().id, QStringLiteral("T1599"));
    // The last argument asks for series, and the rows are all films.
    EXPECT_TRUE(runTask(browse.queryVodCatalogAsync(drama, QStringLiteral("G"), 10, true)).empty());
}

// The library's own titles fill up what the database returned until a bound is reached. In these
// cases the bound is 80 titles for a page of 20, 300 for a page of 100 and 200 for the sample. The
// mix is then sorted and cut to the limit.
TEST_F(VodBrowseTest, CatalogueTitlesJoinADatabasePageUpToItsBound) {
    const struct {
        const char *name;
        bool sample;
        int limit;
        int dbRows;
        // The own titles allowed to join: the bound less the rows, for example 80 - 70 = 10.
        int own;
    } cases[] = {
        {"browse 20 with 70 rows", false, 20, 70, 10},
        {"browse 20 with 80 rows", false, 20, 80, 0},
        {"browse 100 with 295 rows", false, 100, 295, 5},
        {"browse 100 with 300 rows", false, 100, 300, 0},
        {"hide-watched sample with 50 rows", true, 200, 50, 150},
    };
    LibraryProvider &library = browseLibrary();
    std::vector<MediaItem> own;
    // 400 is more than any case lets in, so the bound decides and not the supply. The names sort
    // before T…, so a title that joined is not lost when the page is cut to its limit.
    for (int i = 0; i < 400; ++i) {
        const QString title = QStringLiteral("A%1").arg(i, 3, 10, QLatin1Char('0'));
        own.push_back(titled(title, title, QStringLiteral("G"), std::nullopt));
    }
    library.catalog = makeSharedList<MediaItem>(std::move(own));
    for (const auto &c : cases) {
        // The import replaces the rows of the case before, so the last case really has 50 rows and
        // not 300.
        intoDb(library, rows(c.dbRows));
        const std::vector<MediaItem> got =
            c.sample ? runTask(library.vod().browse().vodShelfSampleAsync(QStringLiteral("G"), c.limit,
                                                                          browsing(byTitle(true))))
                     : runTask(library.vod().browse().queryVodCatalogAsync(byTitle(), QStringLiteral("G"),
                                                                           c.limit));
        // A page of 20 with 70 rows holds 10 own titles and 10 rows. The sample of 200 holds 150
        // own titles and all 50 rows.
        EXPECT_EQ(startingWith(got, u'A'), std::min(c.own, c.limit)) << c.name;
        EXPECT_EQ(int(got.size()), std::min(c.limit, c.dbRows + c.own)) << c.name;
    }
}

// A sample of 10 first reads 30 rows, and here the first 120 are watched. Stopping there would
// give an empty shelf although 180 unwatched titles follow.
TEST_F(VodBrowseTest, HidingWatchedTitlesReadsOnWhileWatchedRowsFillTheFirstRead) {
    LibraryProvider &library = browseLibrary();
    const std::vector<MediaItem> all = rows(300);
    intoDb(library, all);
    std::vector<MediaItem> watched;
    for (int i = 0; i < 120; ++i) {
        MediaItem seen = all[size_t(i)];
        // Full progress is what makes the title count as watched.
        seen.progress = 1.0;
        watched.push_back(seen);
    }
    library.historyList = makeSharedList<MediaItem>(std::move(watched));
    // The history is assigned directly, so its revision has to be raised by hand along with it.
    ++library.historyRevision;
    const std::vector<MediaItem> got =
        runTask(library.vod().browse().vodShelfSampleAsync(QStringLiteral("G"), 10, browsing(byTitle(true))));
    ASSERT_EQ(got.size(), 10u);
    // T120 lies beyond even the 96 rows a single sample read may take, so one larger read would
    // not be enough either.
    EXPECT_EQ(got.front().id, QStringLiteral("T120"));
    EXPECT_EQ(got.back().id, QStringLiteral("T129"));
    // Shown watched, the first read is enough.
    EXPECT_EQ(
        runTask(library.vod().browse().vodShelfSampleAsync(QStringLiteral("G"), 10, browsing(byTitle())))
            .front()
            .id,
        QStringLiteral("T000"));
}

// The titles come in pairs across both stores: A0 in the catalogue and T1 in the database are
// adult, B0 and U0 belong to source b, and A1 and T0 break no rule. Whichever path is asked, only
// the last two may remain under the lock.
TEST_F(VodBrowseTest, TheLockHidesAdultTitlesAndHiddenSourcesOnEveryPath) {
    LibraryProvider &library = browseLibrary();
    MediaItem adultRow = titled(QStringLiteral("T1"), QStringLiteral("T1"), QStringLiteral("G"), "a");
    adultRow.isAdult = true;
    intoDb(library, {titled(QStringLiteral("T0"), QStringLiteral("T0"), QStringLiteral("G"), "a"), adultRow});
    runTask(library.vod().takeImportedVodToSqlite(
        {titled(QStringLiteral("U0"), QStringLiteral("U0"), QStringLiteral("G"), "b")}, true,
        QStringLiteral("b")));
    MediaItem adultOwn =
        titled(QStringLiteral("A0"), QStringLiteral("A0"), QStringLiteral("G"), std::nullopt);
    adultOwn.isAdult = true;
    MediaItem hiddenOwn = titled(QStringLiteral("B0"), QStringLiteral("B0"), QStringLiteral("G"), "b");
    library.catalog = makeSharedList<MediaItem>(
        {adultOwn, titled(QStringLiteral("A1"), QStringLiteral("A1"), QStringLiteral("G"), std::nullopt),
         hiddenOwn});
    LibraryVodBrowse &browse = library.vod().browse();
    // With no lock set, all six titles show, merged from the catalogue and the database in title
    // order. This proves that later gaps come from the lock.
    EXPECT_EQ(ids(runTask(browse.vodShelfSampleAsync(QStringLiteral("G"), 10))),
              (QStringList{"A0", "A1", "B0", "T0", "T1", "U0"}));

    ParentalLockProvider lock(kProfileId, {prefs.get(), &secure, &clock});
    library.parentalLock = &lock;
    runTask(lock.load());
    runTask(lock.setPin(QStringLiteral("4321")));
    runTask(lock.setHideSourceAdult(true));
    runTask(lock.setHiddenSourceIds({QStringLiteral("b")}));
    // Locking the session comes last, once the PIN and both hiding rules are in place.
    lock.lockSession();
    EXPECT_EQ(ids(runTask(browse.vodShelfSampleAsync(QStringLiteral("G"), 10))), (QStringList{"A1", "T0"}));
    VodSampleOptions onlyB;
    // Asking for the hidden source by its key must not bring it back.
    onlyB.sourceKeys = QSet<QString>{QStringLiteral("b")};
    EXPECT_TRUE(runTask(browse.vodShelfSampleAsync(QStringLiteral("G"), 10, onlyB)).empty());
    EXPECT_EQ(ids(runTask(browse.queryVodCatalogAsync(byTitle(), QStringLiteral("G"), 10))),
              (QStringList{"A1", "T0"}));
    // The synchronous calls read memory alone, so T0, which is only in the database, is missing
    // while A1 remains.
    EXPECT_EQ(ids(browse.queryVodCatalog(byTitle(), QStringLiteral("G"), 10)), QStringList{"A1"});
    EXPECT_EQ(ids(browse.vodShelfSample(QStringLiteral("G"), 10)), QStringList{"A1"});
    // The lock is a local, while the library lives on until teardown. The pointer is cleared so
    // that it does not outlive the lock.
    library.parentalLock = nullptr;
}

// ---- Preferences

TEST_F(VodBrowseTest, EqualPreferencesNeitherNotifyNorSave) {
    LibraryProvider &library = browseLibrary();
    LibraryVodBrowse &browse = library.vod().browse();
    Spy changed(&library, &LibraryProvider::changed);
    // Nothing stored: the default, without a notification.
    EXPECT_EQ(runTask(browse.loadCatalogBrowsePrefs()).stamp(), CatalogBrowsePrefs().stamp());
    EXPECT_TRUE(browse.catalogBrowsePrefsLoaded());
    EXPECT_EQ(changed.count(), 0);

    // Something else stored behind the library's back stays: equal preferences save nothing.
    runTask(storeFor().saveCatalogBrowsePrefs(byTitle()));
    // The library holds the defaults, so setting them again is no change. A save would overwrite
    // the title order just stored, which is how the next check would notice it.
    runTask(browse.setCatalogBrowsePrefs(CatalogBrowsePrefs()));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(runTask(storeFor().loadCatalogBrowsePrefs()).stamp(), byTitle().stamp());

    CatalogBrowsePrefs rated;
    rated.sort = CatalogBrowseSort::ratingDesc;
    // An excluded genre is part of the set, so the comparisons by stamp do not rest on the sort
    // alone.
    rated.excludeGenres = {QStringLiteral("Horror")};
    runTask(browse.setCatalogBrowsePrefs(rated));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(browse.catalogBrowsePrefs().stamp(), rated.stamp());
    EXPECT_EQ(runTask(storeFor().loadCatalogBrowsePrefs()).stamp(), rated.stamp());
    runTask(browse.setCatalogBrowsePrefs(rated));
    EXPECT_EQ(changed.count(), 1);
    // The order browse preferences give the database.
    EXPECT_EQ(LibraryVodBrowse::vodOrderForBrowse(rated), VodCatalogOrder::rating);
    EXPECT_EQ(LibraryVodBrowse::vodOrderForBrowse(CatalogBrowsePrefs()), VodCatalogOrder::popularity);
    EXPECT_EQ(LibraryVodBrowse::vodOrderForBrowse(byTitle()), VodCatalogOrder::title);
    // No preferences at all means title order, unlike default preferences, which sort by
    // popularity.
    EXPECT_EQ(LibraryVodBrowse::vodOrderForBrowse(std::nullopt), VodCatalogOrder::title);
    CatalogBrowsePrefs recent;
    recent.sort = CatalogBrowseSort::yearDesc;
    EXPECT_EQ(LibraryVodBrowse::vodOrderForBrowse(recent), VodCatalogOrder::year);
}

TEST_F(VodBrowseTest, StoredPreferencesLoadOnceAndASetDuringTheLoadWins) {
    // Stored before the library exists, so its first load finds something other than the defaults
    // and has to notify once.
    runTask(storeFor().saveCatalogBrowsePrefs(byTitle()));
    {
        LibraryProvider &library = browseLibrary();
        Spy changed(&library, &LibraryProvider::changed);
        EXPECT_EQ(runTask(library.vod().browse().loadCatalogBrowsePrefs()).stamp(), byTitle().stamp());
        EXPECT_EQ(changed.count(), 1);
        runTask(storeFor().saveCatalogBrowsePrefs(CatalogBrowsePrefs()));
        // Loaded once: the store is not read again.
        EXPECT_EQ(runTask(library.vod().browse().loadCatalogBrowsePrefs()).stamp(), byTitle().stamp());
    }
    // The first library goes, and the flush puts the defaults saved last on the disk, where the
    // second store will find them.
    libraries.clear();
    settle();
    runTask(prefs->flush());

    // Preferences read from the file again, so the read waits for the disk.
    PreferenceStore fromDisk(dir.filePath(QStringLiteral("support/preferences.json")));
    LibraryProviderOptions o = options();
    o.prefs = &fromDisk;
    LibraryProvider &library = makeLibraryWith(o);
    library.sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("a"))}));
    LibraryVodBrowse &browse = library.vod().browse();
    std::optional<CatalogBrowsePrefs> loaded;
    // The pointers are parameters because a coroutine copies those into its frame, while captures
    // would stay in the lambda object.
    auto load = [](LibraryVodBrowse *b, std::optional<CatalogBrowsePrefs> *out) -> QCoro::Task<> {
        QCoro::Task<CatalogBrowsePrefs> loading = b->loadCatalogBrowsePrefs();
        *out = co_await loading;
    };
    // The load runs up to its first wait and control returns here with the read still under way.
    detach(load(&browse, &loaded), QStringLiteral("test"));
    // If the load were already done, the set below would simply follow it and the race would go
    // untested.
    ASSERT_FALSE(loaded) << "the stored preferences were read before the set";
    CatalogBrowsePrefs recent;
    recent.sort = CatalogBrowseSort::yearDesc;
    runTask(browse.setCatalogBrowsePrefs(recent));
    ASSERT_TRUE(runUntil([&] { return loaded.has_value(); }));
    // The waiting load has to hand out the newer preferences, not the defaults it read from the
    // file.
    EXPECT_EQ(loaded->stamp(), recent.stamp());
    EXPECT_EQ(browse.catalogBrowsePrefs().stamp(), recent.stamp());
    // A separate store on the same preferences shows that the late load did not write the old
    // value back either.
    EXPECT_EQ(runTask(LibraryStore(kProfileId, &fromDisk, &secure, &clock).loadCatalogBrowsePrefs()).stamp(),
              recent.stamp());
    // The library points to the local `fromDisk`, so it has to go before that store does at the
    // end of the test.
    libraries.clear();
    settle();
}

// ---- Genres and content

TEST_F(VodBrowseTest, GenreOptionsAreTheFirst48ByLowerCasedNameOfTheKindAndGroup) {
    LibraryProvider &library = browseLibrary();
    std::vector<MediaItem> cached;
    // 60 names are more than the 48 that are kept. They carry outer spaces, which the options must
    // trim, and padded numbers, so that they sort by number.
    for (int i = 0; i < 60; ++i) {
        MediaItem m = titled(QStringLiteral("f%1").arg(i), QStringLiteral("F"), QStringLiteral("G"), "a");
        m.genres = {QStringLiteral(" Genre %1 ").arg(i, 2, 10, QLatin1Char('0'))};
        cached.push_back(m);
    }
    MediaItem lower = titled(QStringLiteral("x1"), QStringLiteral("X"), QStringLiteral("Other"), "a");
    // The genre made of spaces must not turn into an empty option.
    lower.genres = {QStringLiteral("drama"), QStringLiteral("  ")};
    MediaItem upper = titled(QStringLiteral("x2"), QStringLiteral("X"), QStringLiteral("Other"), "a");
    // Only the order ignores case: drama and Drama compare equal there, yet both stay in the list.
    upper.genres = {QStringLiteral("Drama")};
    MediaItem show =
        titled(QStringLiteral("s1"), QStringLiteral("S"), QStringLiteral("Other"), "a", MediaKind::series);
    show.genres = {QStringLiteral("Anime")};
    cached.insert(cached.end(), {lower, upper, show});
    library.vod().mergeIntoCache(cached);
    // Genres also come from cached details. Noir belongs to the film x1 but shows up among the
    // series options too, so these genres are not filtered by kind.
    MediaDetails details;
    details.id = QStringLiteral("x1");
    details.genres = {QStringLiteral("Noir")};
    library.state().detailsCache.append({QStringLiteral("x1"), details});

    LibraryVodBrowse &browse = library.vod().browse();
    const QStringList all = browse.catalogBrowseGenreOptions(false);
    // The two spellings of drama take two places, which leaves 46 for Genre 00 to Genre 45. Noir
    // sorts after them and falls outside the 48.
    ASSERT_EQ(all.size(), 48);
    EXPECT_EQ(all.front(), QStringLiteral("drama"));
    EXPECT_EQ(all.at(1), QStringLiteral("Drama"));
    EXPECT_EQ(all.at(2), QStringLiteral("Genre 00"));
    EXPECT_EQ(all.last(), QStringLiteral("Genre 45"));
    EXPECT_EQ(browse.catalogBrowseGenreOptions(false, QStringLiteral("Other")),
              (QStringList{"drama", "Drama", "Noir"}));
    EXPECT_EQ(browse.catalogBrowseGenreOptions(true, QStringLiteral("Other")),
              (QStringList{"Anime", "Noir"}));
}

TEST_F(VodBrowseTest, AllContentAndAllGenresFollowTheirLists) {
    LibraryProvider &library = browseLibrary();
    MediaItem local =
        titled(QStringLiteral("l1"), QStringLiteral("L"), QString(), std::nullopt, MediaKind::local);
    local.genres = {QStringLiteral("drama")};
    MediaItem film = titled(QStringLiteral("c1"), QStringLiteral("C"), QString(), "a");
    film.genres = {QStringLiteral("Western"), QStringLiteral(" Action")};
    library.localMedia = makeSharedList<MediaItem>({local});
    library.catalog = makeSharedList<MediaItem>({film});
    LibraryVodBrowse &browse = library.vod().browse();
    const auto content = browse.allContent();
    // Local media come first, then the catalogue.
    EXPECT_EQ(ids(*content), (QStringList{"l1", "c1"}));
    // The same list object is returned as long as nothing it is built from has changed.
    EXPECT_EQ(browse.allContent().get(), content.get());
    // Here genres are neither trimmed nor compared without case: the leading space puts Action
    // first, and lower-case drama follows every capital.
    EXPECT_EQ(browse.allGenres(), (QStringList{" Action", "Western", "drama"}));

    MediaDetails details;
    details.id = QStringLiteral("c1");
    details.genres = {QStringLiteral("Crime")};
    // The genres have been read once by now, so this checks that details arriving later still get
    // in. The cache is changed in a copy and put back whole.
    QList<QPair<QString, MediaDetails>> cache = library.state().detailsCache;
    cache.append({QStringLiteral("c1"), details});
    library.state().detailsCache = cache;
    EXPECT_EQ(browse.allGenres(), (QStringList{" Action", "Crime", "Western", "drama"}));
    library.catalog = makeSharedList<MediaItem>();
    // `content` still holds the old list, so its address cannot be used again and a different
    // pointer really means a new list.
    EXPECT_NE(browse.allContent().get(), content.get());
    EXPECT_EQ(ids(*browse.allContent()), QStringList{"l1"});
    // Action and Western go with the film, but Crime stays, because the cached details are read
    // whether or not their title is still in the catalogue.
    EXPECT_EQ(browse.allGenres(), (QStringList{"Crime", "drama"}));
}

} // namespace
