/*
 * Checks how a library groups its films into families of the same work, and how it then picks,
 * counts, hides and previews the copies. Items enter through the cache, the catalogue list or the
 * category items; the index pools them and clusters the pool into maps from family key to member
 * ids. Many cases change one of those inputs and then wait with runUntil, because larger builds
 * and plan merges finish in the background. Some change an input while such work is under way, to
 * show that an outdated result is not what readers end up with. The later cases cover the choice
 * of variant, collapsing, and the group index behind the home previews.
 */
#include "library_fixture.h"

#include "providers/library/library_lifecycle.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_groups.h"
#include "providers/library/vod/library_vod_index.h"

#include "compat/detach.h"
#include "services/database/vod_catalog_db.h"
#include "services/ingest/vod_ingest_plan.h"
#include "services/iptv/vod_grouping.h"
#include "services/iptv/vod_variant_index.h"
#include "services/parental/parental_lock_provider.h"

using namespace kivo;
using namespace kivo::test;

namespace {

// Adds to the fixture a ready library and short builders for films. The helpers change or read
// library state directly, so a test decides for itself when an index build is asked for.
class LibraryVodIndexTest : public LibraryFixture {
protected:
    // Brings a library to the state after its deferred bootstrap. The sources are saved first
    // because bootstrap comes after them, and time is moved on by the deferred pause before
    // waiting. Without that wait, leftover startup work could mix with the builds and pass counts
    // a test looks at.
    LibraryProvider &libraryWith(const QList<IptvSource> &sources) {
        runTask(storeFor().saveSources(sources));
        LibraryProvider &library = makeLibrary();
        runTask(library.lifecycle().bootstrap());
        advance(LibraryLifecycle::kDeferredPauseMs);
        // A fatal ASSERT needs a function that returns void, so this one is an EXPECT: on a
        // timeout the failure is recorded, but the caller still gets the library and goes on.
        EXPECT_TRUE(runUntil([&] { return library.lifecycle().deferredBootstrapDone(); }));
        return library;
    }
    // Leaving out the TMDB id gives a film that can be grouped by title and year only; leaving out
    // the year as well gives one without a name key.
    static MediaItem film(const QString &id, const QString &title, const QString &sourceId,
                          std::optional<qint64> year = std::nullopt, std::optional<qint64> tmdb = std::nullopt) {
        MediaItem m = item(id, sourceId);
        m.title = title;
        m.year = year;
        m.tmdbId = tmdb;
        return m;
    }
    // Item i depends on i and the prefix, not on n, so films(1, "new").front() equals the first of
    // films(3000, "new"). Film 23 of prefix f is "f23", "Title 23 of f", year 2003. The number in
    // the title keeps the films in separate families.
    static std::vector<MediaItem> films(int n, const QString &prefix = QStringLiteral("f")) {
        std::vector<MediaItem> out;
        for (int i = 0; i < n; ++i)
            out.push_back(film(prefix + QString::number(i), QStringLiteral("Title %1 of %2").arg(i).arg(prefix),
                               QStringLiteral("a"), 2000 + (i % 20)));
        return out;
    }
    // Each call puts a new list object in place, and nothing here notifies the index. The index
    // has to notice the change by itself when it is next asked whether it is current.
    static void setCatalog(LibraryProvider &library, std::vector<MediaItem> items) {
        library.catalog = makeSharedList<MediaItem>(std::move(items));
    }
    // Keeps the order of the items, so comparing two results also compares their order.
    static QStringList ids(const std::vector<MediaItem> &items) {
        QStringList out;
        for (const MediaItem &m : items)
            out.append(m.id);
        return out;
    }
    // Only reads the maps at hand and starts no build, so during a background build it may answer
    // from the older maps. An empty list means either that there are no maps yet or that the key
    // is unknown; a test that must tell these apart has to check readableMaps() itself.
    static QStringList family(LibraryProvider &library, const QString &key) {
        const VodVariantMaps *maps = library.vod().index().readableMaps();
        const QStringList *members = maps ? maps->families.find(key) : nullptr;
        return members ? *members : QStringList();
    }
};

// ---- Building the index

TEST_F(LibraryVodIndexTest, PoolsUpTo2500BuildAtOnceAndLargerOnesInTheBackground) {
    LibraryProvider &library = libraryWith({source(QStringLiteral("a"))});
    LibraryVodIndex &index = library.vod().index();
    // 2500 is the last size built within the call itself: the index is current on the very next
    // line, with no waiting. The 2501 films further down are the first size that goes to the
    // background.
    setCatalog(library, films(2500));
    index.ensureVodVariantIndex();
    EXPECT_TRUE(index.indexCurrent());
    EXPECT_FALSE(library.vod().state().variantIndexBuilding);

    setCatalog(library, films(2501));
    // Replacing the list is enough to make the index outdated, before any build is asked for.
    EXPECT_FALSE(index.indexCurrent());
    index.ensureVodVariantIndex();
    EXPECT_FALSE(index.indexCurrent());
    EXPECT_TRUE(library.vod().state().variantIndexBuilding);
    // Readers keep the last maps meanwhile.
    EXPECT_NE(index.readableMaps(), nullptr);
    ASSERT_TRUE(runUntil([&] { return index.indexCurrent(); }));
    // The size tells the new pool from the old one of 2500, so it shows that the finished build
    // was really installed.
    EXPECT_EQ(index.vodPool()->size(), 2501u);
    EXPECT_TRUE(library.vod().state().variantIndexBuiltAtMs.has_value());
}

TEST_F(LibraryVodIndexTest, ABackgroundBuildOvertakenByAChangeInstallsNothingAndRunsAgain) {
    LibraryProvider &library = libraryWith({source(QStringLiteral("a"))});
    LibraryVodIndex &index = library.vod().index();
    // 3000 films are above the limit of 2500, so the build is still running when the list is
    // replaced below.
    setCatalog(library, films(3000, QStringLiteral("old")));
    index.scheduleVodVariantIndexBuild();
    ASSERT_TRUE(library.vod().state().variantIndexBuilding);
    // Another catalogue of the same length: only the list's identity differs.
    setCatalog(library, films(3000, QStringLiteral("new")));
    // Both conditions are needed: the index must match the new list, and no build may still be
    // running that could change the state under the checks below.
    ASSERT_TRUE(runUntil([&] { return index.indexCurrent() && !library.vod().state().variantIndexBuilding; }));
    EXPECT_EQ(library.vod().state().variantIndexStamp, index.vodPoolStamp());
    // The keys are computed from equal copies of the first film of each list. Dereferencing is
    // fine because these films have a title and a year, from which a key can be made.
    const QString newKey = *VodGrouping::groupKey(films(1, QStringLiteral("new")).front());
    const QString oldKey = *VodGrouping::groupKey(films(1, QStringLiteral("old")).front());
    // The new list's family must be there and the old list's must not, which rules out both a late
    // install of the overtaken result and a mixture of the two.
    EXPECT_EQ(family(library, newKey), QStringList{QStringLiteral("new0")});
    EXPECT_TRUE(family(library, oldKey).isEmpty());
}

TEST_F(LibraryVodIndexTest, ABackgroundBuildGivesThePoolAndFamiliesOfAPassOverEveryList) {
    LibraryProvider &library = libraryWith({source(QStringLiteral("a")), source(QStringLiteral("b"))});
    LibraryVodIndex &index = library.vod().index();
    // The cache alone holds 2000 films plus a live channel, an episode and 80 Heat copies, so the
    // pass meets items of several kinds as well as real families.
    std::vector<MediaItem> cached = films(2000);
    cached.push_back(item(QStringLiteral("live"), QStringLiteral("a"), MediaKind::live));
    MediaItem episode = item(QStringLiteral("ep"), QStringLiteral("a"));
    episode.seasonNumber = 1;
    cached.push_back(episode);
    // Copies of one work across sources form families.
    for (int i = 0; i < 40; ++i) {
        // For i = 3 this gives ta3 with TMDB id 9003 and, from the other source, na3 with the same
        // title and year but no id. The two can meet only if the name is tied to the TMDB title.
        cached.push_back(film(QStringLiteral("ta%1").arg(i), QStringLiteral("Heat %1").arg(i), QStringLiteral("a"),
                              1995, 9000 + i));
        cached.push_back(film(QStringLiteral("na%1").arg(i), QStringLiteral("Heat %1").arg(i), QStringLiteral("b"),
                              1995));
    }
    library.vod().mergeIntoCache(cached);
    // The catalogue repeats cache ids (its copies take their places) and adds titles.
    std::vector<MediaItem> catalog = films(600, QStringLiteral("c"));
    // f7 is already cached as "Title 7 of f", so this copy competes for the same id. tb3 is a new
    // id that carries 9003, which makes it the third member of the family of ta3 and na3.
    catalog.push_back(film(QStringLiteral("f7"), QStringLiteral("Ronin"), QStringLiteral("b"), 1998, 8195));
    catalog.push_back(film(QStringLiteral("tb3"), QStringLiteral("Heat 3"), QStringLiteral("b"), 1995, 9003));
    setCatalog(library, catalog);
    // The third input does the same: f9 replaces a cached film by id, and k1 has no TMDB id and
    // must join it through the title Alien and the year 1979.
    library.vod().setCategoryItems(
        {film(QStringLiteral("f9"), QStringLiteral("Alien"), QStringLiteral("a"), 1979, 348),
         film(QStringLiteral("k1"), QStringLiteral("Alien"), QStringLiteral("b"), 1979)});

    index.scheduleVodVariantIndexBuild(true);
    ASSERT_TRUE(library.vod().state().variantIndexBuilding);
    ASSERT_TRUE(runUntil([&] { return index.indexCurrent() && !library.vod().state().variantIndexBuilding; }));

    // The reference result is collected and clustered directly from the same lists. Nothing
    // changes those lists after the build, so any difference comes from the background path.
    const std::vector<MediaItem> expectedPool = index.collectVodPoolItems();
    const std::shared_ptr<const std::vector<MediaItem>> pool = index.vodPool();
    ASSERT_EQ(ids(*pool), ids(expectedPool));
    // Equal id lists do not tell which copy of a repeated id was kept. The title does: "Ronin"
    // comes from the catalogue, "Title 7 of f" would be the cached copy.
    const auto f7 = std::find_if(pool->begin(), pool->end(), [](const MediaItem &m) { return m.id == u"f7"; });
    ASSERT_NE(f7, pool->end());
    EXPECT_EQ(f7->title, QStringLiteral("Ronin"));
    const VodVariantMaps expected = VodVariantIndex::clusterItems(expectedPool);
    const VodVariantMaps *built = index.readableMaps();
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->families.entries(), expected.families.entries());
    EXPECT_EQ(built->canonical.entries(), expected.canonical.entries());
    // The three are ta3, na3 and tb3; the two under 348 are f9 and k1. Fixed numbers guard against
    // an error that the reference clustering would share.
    EXPECT_EQ(family(library, QStringLiteral("tmdb:movie:9003")).size(), 3);
    EXPECT_EQ(family(library, QStringLiteral("tmdb:movie:348")).size(), 2);
}

TEST_F(LibraryVodIndexTest, AnOwedBuildResumes5SecondsAfterAShortAbsenceAnd20AfterALongOne) {
    // One absence from the desktop shell: its length, the delay expected after the return, and the
    // log line that must announce that delay once.
    struct Case {
        std::int64_t awayMs;
        std::int64_t delayMs;
        QString line;
    };
    // The two cases sit on either side of the threshold: 19 seconds away still gives the short
    // delay, exactly 20 seconds already gives the long one.
    for (const Case &c : {Case{19'000, 5'000, QStringLiteral("variant index resume delayed 5s after focus (away=19s)")},
                          Case{20'000, 20'000, QStringLiteral("variant index resume delayed 20s after focus (away=20s)")}}) {
        // Each case starts with a library of its own, so no index, owed build or timer of the case
        // before can affect it.
        libraries.clear();
        settle();
        LibraryProvider &library = libraryWith({source(QStringLiteral("a"))});
        LibraryVodIndex &index = library.vod().index();
        library.vod().mergeIntoCache(films(3000));
        // The shell must go inactive before the build is asked for; the request is then only noted
        // as deferred, and no build starts.
        library.lifecycle().setDesktopShellActive(false);
        index.scheduleVodVariantIndexBuild();
        EXPECT_TRUE(library.vod().state().variantIndexDeferred);
        EXPECT_FALSE(library.vod().state().variantIndexBuilding);
        advance(c.awayMs);
        library.lifecycle().setDesktopShellActive(true);
        EXPECT_EQ(linesContaining(c.line), 1) << c.awayMs;
        // Stops one millisecond short of the delay, at 4999 or 19999, and then takes the last one,
        // so a timer that fires too early fails as well as one that fires too late.
        advance(c.delayMs - 1);
        EXPECT_FALSE(library.vod().state().variantIndexBuilding) << c.awayMs;
        advance(1);
        // Once started, the build may already be finished when this line looks, so either state
        // proves the start.
        EXPECT_TRUE(library.vod().state().variantIndexBuilding || index.indexCurrent()) << c.awayMs;
        ASSERT_TRUE(runUntil([&] { return index.indexCurrent(); }));
        EXPECT_FALSE(library.vod().state().variantIndexDeferred);
    }
}

TEST_F(LibraryVodIndexTest, FinalisationTiesNamesToOneIdentityOnly) {
    struct Case {
        QString name;
        std::vector<MediaItem> items;
        QString probe;         // the item whose family is asked for
        QString expectedKey;   // its canonical family key
        QStringList members;   // that family's ids, in any order
    };
    // In the first case, n has the name and year of a single TMDB title and moves into the family
    // of 329865. In the second, the same name and year lead to both 438631 and 841; choosing
    // either would be a guess, so n stays alone under its name key.
    const std::vector<Case> cases = {
        {QStringLiteral("a name group joins the one TMDB title of its year"),
         {film(QStringLiteral("t"), QStringLiteral("Arrival"), QStringLiteral("a"), 2016, 329865),
          film(QStringLiteral("n"), QStringLiteral("Arrival"), QStringLiteral("b"), 2016)},
         QStringLiteral("n"), QStringLiteral("tmdb:movie:329865"), {QStringLiteral("t"), QStringLiteral("n")}},
        {QStringLiteral("an alias two TMDB titles share ties nothing"),
         {film(QStringLiteral("t1"), QStringLiteral("Dune"), QStringLiteral("a"), 2021, 438631),
          film(QStringLiteral("t2"), QStringLiteral("Dune"), QStringLiteral("a"), 2021, 841),
          film(QStringLiteral("n"), QStringLiteral("Dune"), QStringLiteral("b"), 2021)},
         QStringLiteral("n"), QStringLiteral("name:dune|2021"), {QStringLiteral("n")}},
    };
    // One library serves all the cases; each replaces the whole catalogue, so the items of one
    // case do not reach the next.
    LibraryProvider &library = libraryWith({source(QStringLiteral("a")), source(QStringLiteral("b"))});
    for (const Case &c : cases) {
        setCatalog(library, c.items);
        const MediaItem probe = *std::find_if(c.items.begin(), c.items.end(),
                                              [&](const MediaItem &m) { return m.id == c.probe; });
        // This query has to come before family(), which only reads: the case relies on it to bring
        // the maps up to date with the catalogue just set.
        EXPECT_EQ(library.vod().index().canonicalVodGroupKey(probe), c.expectedKey) << c.name.toStdString();
        QStringList members = family(library, c.expectedKey);
        members.sort();
        QStringList expected = c.members;
        expected.sort();
        EXPECT_EQ(members, expected) << c.name.toStdString();
    }
    // An item without a key and without a known alias has no family.
    MediaItem loose = film(QStringLiteral("x"), QStringLiteral("Q"), QStringLiteral("a"));
    EXPECT_EQ(library.vod().index().canonicalVodGroupKey(loose), std::nullopt);
}

TEST_F(LibraryVodIndexTest, APlanMergeKeepsTheOtherSourcesMembersOfAFamily) {
    LibraryProvider &library = libraryWith({source(QStringLiteral("a")), source(QStringLiteral("b"))});
    const MediaItem a1 = film(QStringLiteral("a1"), QStringLiteral("Heat"), QStringLiteral("a"), 1995, 949);
    const MediaItem b1 = film(QStringLiteral("b1"), QStringLiteral("Heat"), QStringLiteral("b"), 1995, 949);
    // Both copies carry the TMDB id 949, so they form one family across the two sources before the
    // plan arrives.
    library.vod().mergeIntoCache({a1, b1});
    library.vod().index().ensureVodVariantIndex();
    ASSERT_EQ(family(library, QStringLiteral("tmdb:movie:949")).size(), 2);

    // Source a now offers a new edition instead of its old one.
    const MediaItem a2 = film(QStringLiteral("a2"), QStringLiteral("Heat 4K"), QStringLiteral("a"), 1995, 949);
    const VodIngestPlan plan = buildVodIngestPlan({a2}, QStringLiteral("a"));
    // The plan speaks for source a only. Its members of the family are replaced by those of the
    // plan, so a1 gives way to a2, while b1 stays because the plan says nothing about source b.
    runTask(library.vod().index().mergePackedVodVariantIndex(plan, QStringLiteral("a")));
    QStringList members = family(library, QStringLiteral("tmdb:movie:949"));
    members.sort();
    EXPECT_EQ(members, (QStringList{QStringLiteral("a2"), QStringLiteral("b1")}));
    // The merge must leave the index current; otherwise the next query would ask for a full build
    // and the merge would have saved nothing.
    EXPECT_TRUE(library.vod().index().indexCurrent());
}

TEST_F(LibraryVodIndexTest, APlanMergeFindsCatalogueMembersAndStartsAgainWhenTheIndexChangesMeanwhile) {
    LibraryProvider &library = libraryWith({source(QStringLiteral("a")), source(QStringLiteral("b"))});
    LibraryVodIndex &index = library.vod().index();
    // Only the catalogue holds the old members: a's goes, b's stays.
    setCatalog(library, {film(QStringLiteral("a1"), QStringLiteral("Heat"), QStringLiteral("a"), 1995, 949),
                         film(QStringLiteral("b1"), QStringLiteral("Heat"), QStringLiteral("b"), 1995, 949),
                         film(QStringLiteral("b2"), QStringLiteral("Alien"), QStringLiteral("b"), 1979, 348)});
    index.ensureVodVariantIndex();
    ASSERT_EQ(family(library, QStringLiteral("tmdb:movie:949")).size(), 2);

    // The plan touches two families: in 949, a2 takes the place of a1, and in 348, a3 joins b2,
    // where source a had no member before.
    const VodIngestPlan plan =
        buildVodIngestPlan({film(QStringLiteral("a2"), QStringLiteral("Heat 4K"), QStringLiteral("a"), 1995, 949),
                            film(QStringLiteral("a3"), QStringLiteral("Alien"), QStringLiteral("a"), 1979, 348)},
                           QStringLiteral("a"));
    // The task runs up to its work on a worker; the cache changes meanwhile,
    // which sets the index aside.
    QCoro::Task<> merging = index.mergePackedVodVariantIndex(plan, QStringLiteral("a"));
    // This must stand between starting the task and waiting for it, or there would be no change
    // for the merge to run into. c1 has another title and no TMDB id, so it outdates the index
    // without altering the two families checked.
    library.vod().mergeIntoCache({film(QStringLiteral("c1"), QStringLiteral("Other"), QStringLiteral("b"))});
    // A task can be moved but not copied, so it is handed over to be waited for.
    runTask(std::move(merging));
    QStringList heat = family(library, QStringLiteral("tmdb:movie:949"));
    heat.sort();
    EXPECT_EQ(heat, (QStringList{QStringLiteral("a2"), QStringLiteral("b1")}));
    QStringList alien = family(library, QStringLiteral("tmdb:movie:348"));
    alien.sort();
    EXPECT_EQ(alien, (QStringList{QStringLiteral("a3"), QStringLiteral("b2")}));
    EXPECT_TRUE(index.indexCurrent());
}

TEST_F(LibraryVodIndexTest, APlanMergeDropsTheSourcesMembersOnlyAnEarlierPlanBrought) {
    LibraryProvider &library = libraryWith({source(QStringLiteral("a")), source(QStringLiteral("b"))});
    LibraryVodIndex &index = library.vod().index();
    // Only b1 is in the cache at the start, so any member of source a seen below can have come
    // from a plan alone.
    library.vod().mergeIntoCache({film(QStringLiteral("b1"), QStringLiteral("Heat"), QStringLiteral("b"), 1995, 949)});
    index.ensureVodVariantIndex();
    // Neither the cache nor the catalogue holds a2 or a3: only the plans
    // tell their source. A second plan of a replaces a2, and a third plan of
    // b leaves a's member in place; a change of the cache during the last
    // merge sets the index aside and the merge starts again.
    const std::vector<std::pair<std::vector<MediaItem>, QString>> plans = {
        {{film(QStringLiteral("a2"), QStringLiteral("Heat"), QStringLiteral("a"), 1995, 949)}, QStringLiteral("a")},
        {{film(QStringLiteral("a3"), QStringLiteral("Heat 4K"), QStringLiteral("a"), 1995, 949)}, QStringLiteral("a")},
        {{film(QStringLiteral("b4"), QStringLiteral("Heat"), QStringLiteral("b"), 1995, 949)}, QStringLiteral("b")},
    };
    // Entry k is the family after plan k, with the plans applied on top of each other: a2 joins
    // b1, a3 replaces a2, and then b4 replaces b1 while a3 stays.
    const std::vector<QStringList> expected = {
        {QStringLiteral("a2"), QStringLiteral("b1")},
        {QStringLiteral("a3"), QStringLiteral("b1")},
        {QStringLiteral("a3"), QStringLiteral("b4")},
    };
    for (size_t k = 0; k < plans.size(); ++k) {
        const VodIngestPlan plan = buildVodIngestPlan(plans[k].first, plans[k].second);
        QCoro::Task<> merging = index.mergePackedVodVariantIndex(plan, plans[k].second);
        // Only the last merge is disturbed. By then a3 is known from an earlier plan alone, so
        // starting again must not lose it or forget that it belongs to source a.
        if (k + 1 == plans.size())
            library.vod().mergeIntoCache({film(QStringLiteral("c1"), QStringLiteral("Other"), QStringLiteral("a"))});
        runTask(std::move(merging));
        QStringList members = family(library, QStringLiteral("tmdb:movie:949"));
        members.sort();
        EXPECT_EQ(members, expected[k]) << "plan " << k;
    }
    EXPECT_TRUE(index.indexCurrent());
}

// ---- Visibility and choice

TEST_F(LibraryVodIndexTest, VisibilityFollowsTheSourcesAndTheirOnDemandSwitch) {
    // Two ways to be hidden: this source is switched off as a whole, while the panel below stays
    // on and has only its on-demand content switched off.
    IptvSource off = source(QStringLiteral("off"), false);
    IptvSource panel = source(QStringLiteral("panel"));
    panel.type = IptvSourceType::xtream;
    panel.vodEnabled = false;
    LibraryProvider &library = libraryWith({source(QStringLiteral("on")), off, panel});
    const LibraryVodIndex &index = library.vod().index();
    // The two questions differ for an id that matches no source: its content counts as visible,
    // but it is not a listed source. An item without a source id, or with the local one, passes
    // both.
    struct Case {
        std::optional<QString> id;
        bool content;
        bool listed;
    };
    for (const Case &c : {Case{std::nullopt, true, true}, Case{QString(), true, true},
                          Case{QStringLiteral("__local__"), true, true}, Case{QStringLiteral("on"), true, true},
                          Case{QStringLiteral("off"), false, false}, Case{QStringLiteral("panel"), false, false},
                          Case{QStringLiteral("unknown"), true, false}}) {
        EXPECT_EQ(index.isSourceVodContentVisible(c.id), c.content) << c.id.value_or("-").toStdString();
        EXPECT_EQ(index.isListedVodSourceVisible(c.id), c.listed) << c.id.value_or("-").toStdString();
    }
    // The allowed list holds configured sources only, so neither the local id nor an unknown one
    // appears in it.
    EXPECT_EQ(index.vodAllowedSourceIds(), QStringList{QStringLiteral("on")});
}

TEST_F(LibraryVodIndexTest, TheVariantToOpenIsTheSavedOneByPreferenceKeyThenByFamilyThenTheBestRanked) {
    LibraryProvider &library = libraryWith({source(QStringLiteral("a")), source(QStringLiteral("b")),
                                            source(QStringLiteral("c"))});
    LibraryVodIndex &index = library.vod().index();
    // va and vb share TMDB id 348. vc has none and joins through title and year, so its own
    // preference key is a second way to find a saved choice, besides the family key.
    MediaItem a = film(QStringLiteral("va"), QStringLiteral("Alien"), QStringLiteral("a"), 1979, 348);
    MediaItem b = film(QStringLiteral("vb"), QStringLiteral("Alien"), QStringLiteral("b"), 1979, 348);
    MediaItem c = film(QStringLiteral("vc"), QStringLiteral("Alien"), QStringLiteral("c"), 1979);
    setCatalog(library, {a, b, c});
    ASSERT_EQ(index.vodVariantsFor(c).size(), 3u);
    EXPECT_EQ(index.vodVariantCountFor(c), 3);
    EXPECT_EQ(index.vodSourceCountFor(c), 3);
    // No choice saved: the best ranked, equal ranks by title, source, id.
    EXPECT_EQ(index.resolveVodVariant(c).id, QStringLiteral("va"));

    // A reference to the library's live state: the entries written below count at the next
    // resolve, without going through the store.
    StringMap &saved = library.state().preferredVodVariants;
    saved = {{QStringLiteral("tmdb:movie:348"), QStringLiteral("vb")}};
    EXPECT_EQ(index.resolveVodVariant(c).id, QStringLiteral("vb")); // by family
    // The family entry for vb is still there, so getting vc now proves the order of the lookups
    // and not just that the key is known.
    saved.append({VodGrouping::preferenceKey(c), QStringLiteral("vc")});
    EXPECT_EQ(index.resolveVodVariant(c).id, QStringLiteral("vc")); // by preference key first
    // A saved id no longer in the family is passed over.
    saved = {{VodGrouping::preferenceKey(c), QStringLiteral("gone")}};
    EXPECT_EQ(index.resolveVodVariant(c).id, QStringLiteral("va"));

    // Choosing remembers it for the whole family and stores it.
    runTask(index.setPreferredVodVariant(b));
    EXPECT_EQ(index.resolveVodVariant(a).id, QStringLiteral("vb"));
    EXPECT_EQ(index.resolveVodVariant(c).id, QStringLiteral("vb"));
    // Read back from the store. The choice must stand under the family key and also under the key
    // of c, which is looked up first and held "gone" until now.
    const StringMap stored = runTask(storeFor().loadPreferredVodVariants());
    EXPECT_TRUE(stored.contains({QStringLiteral("tmdb:movie:348"), QStringLiteral("vb")}));
    EXPECT_TRUE(stored.contains({VodGrouping::preferenceKey(c), QStringLiteral("vb")}));

    // A hidden source's variant is not offered; the item alone when nothing is visible.
    runTask(library.sources().setSourceEnabled(QStringLiteral("b"), false));
    // Three variants less the one of source b. The choice saved for vb is not removed here, so
    // resolving to va shows that visibility comes before a saved preference.
    EXPECT_EQ(ids(index.vodVariantsFor(c)).size(), 2);
    EXPECT_EQ(index.resolveVodVariant(a).id, QStringLiteral("va"));
}

TEST_F(LibraryVodIndexTest, TitleCompatibilityRefusesAPlatformLabelAgainstATitle) {
    struct Case {
        QString a;
        QString b;
        bool compatible;
    };
    // The second pair matches although one title has a prefix and a quality tag and the other a
    // year. The label is tried on both sides, so the order of the arguments must not matter.
    // "Aliens" shows that a title which merely begins with the other is not enough.
    for (const Case &c : {Case{QStringLiteral("Alien"), QStringLiteral("ALIEN"), true},
                          Case{QStringLiteral("FR | Alien [4K]"), QStringLiteral("Alien (1979)"), true},
                          Case{QStringLiteral("NETFLIX"), QStringLiteral("Alien"), false},
                          Case{QStringLiteral("Alien"), QStringLiteral("NETFLIX"), false},
                          Case{QStringLiteral("Alien"), QStringLiteral("Aliens"), false}}) {
        MediaItem x = item(QStringLiteral("x"));
        x.title = c.a;
        MediaItem y = item(QStringLiteral("y"));
        y.title = c.b;
        EXPECT_EQ(LibraryVodIndex::vodVariantTitleCompatible(x, y), c.compatible)
            << c.a.toStdString() << " / " << c.b.toStdString();
    }
    // These two titles were refused above; with equal ids they are accepted, so the id must be
    // compared before the titles.
    MediaItem same = item(QStringLiteral("x"));
    same.title = QStringLiteral("NETFLIX");
    MediaItem other = item(QStringLiteral("x"));
    other.title = QStringLiteral("Alien");
    EXPECT_TRUE(LibraryVodIndex::vodVariantTitleCompatible(same, other)); // one id
}

TEST_F(LibraryVodIndexTest, CollapsingKeepsItemsOutsideFamiliesInTheirPlaces) {
    LibraryProvider &library = libraryWith({source(QStringLiteral("a")), source(QStringLiteral("b"))});
    const MediaItem live = item(QStringLiteral("ch"), QStringLiteral("a"), MediaKind::live);
    MediaItem episode = item(QStringLiteral("ep"), QStringLiteral("a"));
    episode.seasonNumber = 1;
    episode.episodeNumber = 2;
    const MediaItem heatB = film(QStringLiteral("hb"), QStringLiteral("Heat"), QStringLiteral("b"), 1995, 949);
    const MediaItem heatA = film(QStringLiteral("ha"), QStringLiteral("Heat"), QStringLiteral("a"), 1995, 949);
    const MediaItem other = film(QStringLiteral("o"), QStringLiteral("Ronin"), QStringLiteral("a"), 1998, 8195);
    setCatalog(library, {heatB, heatA, other});
    // The family takes the place of its first member in the input but shows the variant that ranks
    // first: hb stands second and ha fourth, and the result has ha second and nothing in the
    // fourth place. The channel and the episode pass through untouched.
    const std::vector<MediaItem> collapsed =
        library.vod().index().collapseVodVariants({live, heatB, episode, heatA, other});
    EXPECT_EQ(ids(collapsed), (QStringList{QStringLiteral("ch"), QStringLiteral("ha"), QStringLiteral("ep"),
                                            QStringLiteral("o")}));
}

TEST_F(LibraryVodIndexTest, SourceCountsTrimIdsAndSkipBlankOnes) {
    LibraryProvider &library = libraryWith({source(QStringLiteral("a"))});
    // All four share TMDB id 949 and so one family; they differ only in how the source id is
    // written, which separates the count of variants from the count of sources.
    MediaItem padded = film(QStringLiteral("p"), QStringLiteral("Heat"), QStringLiteral(" a "), 1995, 949);
    MediaItem plain = film(QStringLiteral("q"), QStringLiteral("Heat"), QStringLiteral("a"), 1995, 949);
    MediaItem blank = film(QStringLiteral("r"), QStringLiteral("Heat"), QStringLiteral("  "), 1995, 949);
    MediaItem none = film(QStringLiteral("s"), QStringLiteral("Heat"), QString(), 1995, 949);
    // Empties the optional itself, so that a missing source id is covered beside the blank one.
    none.sourceId.reset();
    setCatalog(library, {padded, plain, blank, none});
    EXPECT_EQ(library.vod().index().vodVariantCountFor(plain), 4);
    // " a " is trimmed to "a" and counts together with the plain one; the blank and the missing id
    // add nothing, which leaves one source for four variants.
    EXPECT_EQ(library.vod().index().vodSourceCountFor(plain), 1);
}

// ---- Group index and previews

TEST(VodPreviewInsert, KeepsThe64BestInHomeOrder) {
    std::vector<MediaItem> list;
    // The id repeats the title, so the checks below can read the sort order from the ids.
    auto titled = [](const QString &title) {
        MediaItem m;
        m.id = title;
        m.title = title;
        m.kind = MediaKind::vod;
        return m;
    };
    // Padding to three digits, m000 to m063, makes the order by title the same as the order by
    // number; unpadded, m10 would come before m2.
    for (int i = 0; i < 64; ++i)
        LibraryVodGroups::vodPreviewInsert(list, titled(QStringLiteral("m%1").arg(i, 3, 10, QChar(u'0'))), {});
    ASSERT_EQ(list.size(), 64u);
    LibraryVodGroups::vodPreviewInsert(list, titled(QStringLiteral("z")), {});
    EXPECT_EQ(list.size(), 64u);
    EXPECT_EQ(list.back().id, QStringLiteral("m063")); // worse than all kept: not inserted
    LibraryVodGroups::vodPreviewInsert(list, titled(QStringLiteral("a")), {});
    EXPECT_EQ(list.size(), 64u);
    EXPECT_EQ(list.front().id, QStringLiteral("a"));
    EXPECT_EQ(list.back().id, QStringLiteral("m062")); // the worst was pushed out
}

TEST_F(LibraryVodIndexTest, TheHomePreviewIsCachedUntilWhatItDependsOnChanges) {
    LibraryProvider &library = libraryWith({source(QStringLiteral("a")), source(QStringLiteral("b"))});
    LibraryVodGroups &groups = library.vod().groups();
    std::vector<MediaItem> cache = films(30);
    // The same title and year as f3, whose year is 2000 + 3, so dup joins its family: 31 films in
    // the cache, but 30 families.
    cache.push_back(film(QStringLiteral("dup"), QStringLiteral("Title 3 of f"), QStringLiteral("b"), 2003));
    MediaItem show = item(QStringLiteral("show"), QStringLiteral("a"), MediaKind::series);
    cache.push_back(show);
    library.vod().mergeIntoCache(cache);

    // Without previews the first query scans the cache and starts the build.
    const auto scanned = groups.vodPreview(100, false);
    EXPECT_EQ(scanned->size(), 30u); // one entry per family, films only
    ASSERT_TRUE(runUntil([&] { return groups.groupIndexCurrent(); }));
    // The stored preview still holds both copies of the doubled film, 31 in all; the query result
    // above has one entry per family.
    EXPECT_EQ(library.vod().state().moviePreview->size(), 31u);
    EXPECT_EQ(library.vod().state().seriesPreview->size(), 1u);

    const auto first = groups.vodPreview(12, false);
    ASSERT_EQ(first->size(), 12u);
    // Compares the pointers, not the contents: a list built anew would fail even with the same
    // films in it. The next line shows that the limit is part of the key.
    EXPECT_EQ(groups.vodPreview(12, false), first); // the same list object
    EXPECT_NE(groups.vodPreview(11, false), first);
    EXPECT_EQ(groups.vodPreview(10, true)->size(), 1u);
    // Fetched again after the queries with other arguments, so the comparison below is against the
    // list in force just before the lock is set.
    const auto built = groups.vodPreview(12, false);

    // A parental lock's stamp is part of the key.
    ParentalLockProvider lock(kProfileId);
    library.parentalLock = &lock;
    EXPECT_NE(groups.vodPreview(12, false), built);
    // The lock is a local of this test while the library belongs to the fixture and lives longer,
    // so the pointer must be cleared before the lock goes out of scope.
    library.parentalLock = nullptr;
}

TEST_F(LibraryVodIndexTest, ARebuildAskedForDuringAPassGivesExactlyOneMorePass) {
    LibraryProvider &library = libraryWith({source(QStringLiteral("a"))});
    runTask(library.vod().applyVodPlan(buildVodIngestPlan(films(20), QStringLiteral("a")), true, QStringLiteral("a")));
    LibraryVodGroups &groups = library.vod().groups();
    // Setting up the library and applying the plan may already have caused passes, so only the
    // difference from here on is checked.
    const int before = groups.passCount();
    int finished = 0;
    // Counts a caller once its rebuild has returned. The task and the pointer are parameters and
    // not captures, so they are kept in the coroutine's own frame across the suspension.
    auto count = [](QCoro::Task<> t, int *n) -> QCoro::Task<> {
        co_await t;
        ++*n;
    };
    // Runs until the rebuild first suspends and leaves it marked as under way, which the next line
    // makes sure of; the two requests after it therefore arrive during the pass.
    detach(count(groups.rebuildVodGroupIndexCoalesced(), &finished), QStringLiteral("test"));
    ASSERT_TRUE(library.vod().state().groupIndexRebuild);
    detach(count(groups.rebuildVodGroupIndexCoalesced(), &finished), QStringLiteral("test"));
    detach(count(groups.rebuildVodGroupIndexCoalesced(), &finished), QStringLiteral("test"));
    ASSERT_TRUE(runUntil([&] { return finished == 3; }));
    // Three requests give two passes: the running one, which may have missed newer data, and a
    // single further one shared by both late callers. Waiting for all three first shows that no
    // caller is left hanging.
    EXPECT_EQ(groups.passCount(), before + 2);
    EXPECT_FALSE(library.vod().state().groupIndexRebuild);
    ASSERT_TRUE(library.vod().state().groupIndex);
    EXPECT_EQ(library.vod().state().moviePreview->size(), 20u);

    // While heavy work runs a rebuild is only owed.
    library.state().vodGroupIndexAbort = true;
    // Cleared first, so that finding it set afterwards can only be the work of the call below. The
    // unchanged pass count shows that the call returned without starting a pass.
    library.state().postHydrateIndexesPending = false;
    runTask(groups.rebuildVodGroupIndexCoalesced());
    EXPECT_EQ(groups.passCount(), before + 2);
    EXPECT_TRUE(library.state().postHydrateIndexesPending);
}

} // namespace
