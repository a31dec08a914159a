/*
 * Checks how the library search groups films into families, keeps them in an overlay, completes
 * them from the VOD database and builds keys that tell duplicates. The tests work on the search
 * state itself: they fill the overlay, the set of completed families or the home queue, call one
 * operation, and read the state and the overlay stamp back. The overlay maps an item id to the
 * whole list of its family, so a family is found from each of its members. fillDb() has to run
 * before a hydration has rows to find.
 */
#include "library_fixture.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/search/library_search.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_index.h"

using namespace kivo;
using namespace kivo::test;

namespace {

class LibrarySearchTest : public LibraryFixture {
protected:
    // Sources "a" and "b" are set because the films of these tests carry those ids; a family
    // usually spans both.
    LibraryProvider &searchLibrary() {
        LibraryProvider &library = makeLibrary();
        library.lifecycle().markHomeRevealSettled(QStringLiteral("test"));
        library.sources().setSourcesKnown(true);
        library.sources().setList(
            makeSharedList<IptvSource>({source(QStringLiteral("a")), source(QStringLiteral("b"))}));
        return library;
    }
    // The origin defaults to an Xtream panel. This matters to hydration, which looks at whether a
    // stored family already has a panel member.
    static MediaItem film(const QString &id, const QString &title, const QString &sourceId,
                          std::optional<std::int64_t> tmdb = std::nullopt,
                          MediaOrigin origin = MediaOrigin::iptvXtream) {
        MediaItem m = item(id, sourceId, MediaKind::vod, origin);
        m.title = title;
        m.tmdbId = tmdb;
        return m;
    }
    // Each title equals its id, so a test that gives the incoming items another title can tell
    // which list an item came from.
    static QList<MediaItem> family(const QStringList &ids) {
        QList<MediaItem> out;
        for (const QString &id : ids)
            out.append(film(id, id, QStringLiteral("a")));
        return out;
    }
    static QStringList idsOf(const QList<MediaItem> &list) {
        QStringList out;
        for (const MediaItem &m : list)
            out.append(m.id);
        return out;
    }
    static QStringList idsOf(const std::vector<MediaItem> &list) {
        return idsOf(QList<MediaItem>(list.begin(), list.end()));
    }
    // Every member id of the list maps to the list.
    static VodSearchFamilyIndex indexOf(const QList<MediaItem> &members) {
        VodSearchFamilyIndex index;
        for (const MediaItem &m : members)
            index.insert(m.id, members);
        return index;
    }
    void fillDb(LibraryProvider &library, const std::vector<MediaItem> &rows, const QString &sourceId) {
        // The database is switched on before the rows are handed over, and both tasks run to their
        // end, so a hydration can find the rows right after this call.
        runTask(library.vod().enableVodDb(QStringLiteral("test")));
        runTask(library.vod().takeImportedVodToSqlite(rows, true, sourceId));
    }
};

} // namespace

TEST_F(LibrarySearchTest, OverlayMergesUntilEightHundredEntriesThenStartsAgain) {
    LibraryProvider &library = searchLibrary();
    LibrarySearch &search = library.search();
    struct Case {
        int added;
        bool reset;
    };
    // The overlay starts with 790 entries. Adding 10 makes 800, which still fits. Adding 11 would
    // make 801, so the old entries go and just the 11 new ones stay.
    for (const Case &c : {Case{10, false}, Case{11, true}}) {
        // Both cases share one library, so each has to start from an empty overlay.
        search.state().vodFamilyOverlay.clear();
        for (int i = 0; i < 790; ++i)
            search.state().vodFamilyOverlay.insert(QStringLiteral("old%1").arg(i), family({QStringLiteral("x")}));
        // A marker for the set of completed families. It must be emptied with the overlay: a
        // completed family is not looked up again, so one whose entry was dropped would otherwise
        // stay incomplete.
        search.state().hydratedVodFamilies.insert(QStringLiteral("k"));
        VodSearchFamilyIndex index;
        for (int i = 0; i < c.added; ++i)
            index.insert(QStringLiteral("new%1").arg(i), family({QStringLiteral("new%1").arg(i)}));
        const int stamp = search.vodFamilyOverlayStamp();
        search.mergeVodSearchFamilyOverlay(index);
        EXPECT_EQ(search.state().vodFamilyOverlay.size(), c.reset ? c.added : 790 + c.added) << c.added;
        EXPECT_EQ(search.state().vodFamilyOverlay.contains(QStringLiteral("old0")), !c.reset);
        EXPECT_EQ(search.state().hydratedVodFamilies.isEmpty(), c.reset);
        // One merge moves the stamp by one, however many entries it adds and also when it starts
        // again.
        EXPECT_EQ(search.vodFamilyOverlayStamp(), stamp + 1);
    }
}

TEST_F(LibrarySearchTest, OverlayKeepsUnitesOrReplacesAStoredFamily) {
    LibraryProvider &library = searchLibrary();
    LibrarySearch &search = library.search();
    struct Case {
        const char *name;
        QStringList stored;
        QStringList merged;
        QStringList expected;
        bool changes;
    };
    // In "subset" the stored list already has c and a, so it stays and the stamp does not move. In
    // "union" neither list covers the other: the stored order is kept and d is added at the end.
    // In "longer" the new list covers a and b and adds c, so it replaces the old one, order
    // included. In "absent" the new list is stored as it is.
    const std::vector<Case> cases{
        {"subset", {"a", "b", "c"}, {"c", "a"}, {"a", "b", "c"}, false},
        {"union", {"a", "b", "c"}, {"d", "b"}, {"a", "b", "c", "d"}, true},
        {"longer", {"a", "b"}, {"c", "b", "a"}, {"c", "b", "a"}, true},
        {"absent", {}, {"e"}, {"e"}, true},
    };
    for (const Case &c : cases) {
        search.state().vodFamilyOverlay.clear();
        if (!c.stored.isEmpty())
            search.state().vodFamilyOverlay.insert(QStringLiteral("a"), family(c.stored));
        VodSearchFamilyIndex index;
        QList<MediaItem> merged = family(c.merged);
        // Marks the incoming items; the stored ones keep their id as title.
        for (MediaItem &m : merged)
            m.title = QStringLiteral("new");
        index.insert(QStringLiteral("a"), merged);
        const int stamp = search.vodFamilyOverlayStamp();
        search.mergeVodSearchFamilyOverlay(index);
        const QList<MediaItem> *held = search.familyOverlayFor(QStringLiteral("a"));
        // Stops the test here if there is no entry, since the pointer is followed below.
        ASSERT_TRUE(held) << c.name;
        EXPECT_EQ(idsOf(*held), c.expected) << c.name;
        EXPECT_EQ(search.vodFamilyOverlayStamp(), stamp + (c.changes ? 1 : 0)) << c.name;
        if (QLatin1String(c.name) == QLatin1String("union")) {
            // An id in both holds the new list's item.
            EXPECT_EQ(held->at(1).title, QStringLiteral("new"));
            // a is in the stored list alone, so its item stays as it was.
            EXPECT_EQ(held->at(0).title, QStringLiteral("a"));
        }
    }
    // An empty index changes nothing.
    const int stamp = search.vodFamilyOverlayStamp();
    search.mergeVodSearchFamilyOverlay({});
    EXPECT_EQ(search.vodFamilyOverlayStamp(), stamp);
}

// Goes through hydration in turn: without a database, with matches, repeated, with a title too
// short to query, and with an overlay that is already good enough. The steps share one library, so
// the state left by one is the start of the next.
TEST_F(LibrarySearchTest, HydrationCompletesAFamilyFromTheDatabase) {
    LibraryProvider &library = searchLibrary();
    LibrarySearch &search = library.search();
    const MediaItem shown = film(QStringLiteral("a-heat"), QStringLiteral("Heat"), QStringLiteral("a"), 949);

    // Without the database nothing happens and nothing is queued.
    runTask(search.hydrateVodFamilyFromDb(shown));
    // The queue stays empty too, so no work waits for a database that may never be switched on.
    search.enqueueHomeFamilyHydrate({shown});
    EXPECT_TRUE(search.state().hydratedVodFamilies.isEmpty());
    EXPECT_TRUE(search.state().homeFamilyHydrateQueue.empty());

    // Two rows share TMDB id 949 with the shown film. "Heatwave" begins with the same text but has
    // another id, so it must not join the family.
    fillDb(library,
           {film(QStringLiteral("b-heat"), QStringLiteral("Heat"), QStringLiteral("b"), 949),
            film(QStringLiteral("b-heat2"), QStringLiteral("Heat 4K"), QStringLiteral("b"), 949),
            film(QStringLiteral("b-other"), QStringLiteral("Heatwave"), QStringLiteral("b"), 5)},
           QStringLiteral("b"));
    const int stamp = search.vodFamilyOverlayStamp();
    runTask(search.hydrateVodFamilyFromDb(shown));
    const QList<MediaItem> *found = search.familyOverlayFor(shown.id);
    ASSERT_TRUE(found);
    // Sorted because the order of the members is not part of what is checked.
    QStringList ids = idsOf(*found);
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"a-heat", "b-heat", "b-heat2"}));
    // The found members are keys as well, not just the film that was asked for.
    ASSERT_TRUE(search.familyOverlayFor(QStringLiteral("b-heat2")));
    EXPECT_FALSE(search.familyOverlayFor(QStringLiteral("b-other")));
    // The three entries are merged in one go, so the stamp moves once.
    EXPECT_EQ(search.vodFamilyOverlayStamp(), stamp + 1);
    // Afterwards the key is among the completed families and no longer among those in progress.
    EXPECT_TRUE(search.state().hydratedVodFamilies.contains(search.hydrationKeyOf(shown)));
    EXPECT_TRUE(search.state().hydratingVodFamilies.isEmpty());
    // The variant list of the item now holds the database's members.
    QStringList variants = idsOf(library.vod().index().vodVariantsFor(shown));
    variants.sort();
    EXPECT_EQ(variants, (QStringList{"a-heat", "b-heat", "b-heat2"}));

    // A completed family is not looked up again.
    search.state().vodFamilyOverlay.clear();
    // The overlay was emptied but the completed key was kept, so a second lookup would bring the
    // entry back; its absence shows that the database was not asked.
    runTask(search.hydrateVodFamilyFromDb(shown));
    EXPECT_FALSE(search.familyOverlayFor(shown.id));

    // A one-character title is never queried and stays unhydrated.
    const MediaItem tiny = film(QStringLiteral("a-x"), QStringLiteral("X"), QStringLiteral("a"));
    // The database does hold a second film named "X", so the missing family below is due to the
    // short title and not to missing rows.
    fillDb(library, {film(QStringLiteral("a-x2"), QStringLiteral("X"), QStringLiteral("a"))}, QStringLiteral("a"));
    runTask(search.hydrateVodFamilyFromDb(tiny));
    EXPECT_FALSE(search.familyOverlayFor(tiny.id));
    // The family is not marked as completed, since nothing was looked up for it.
    EXPECT_FALSE(search.state().hydratedVodFamilies.contains(search.hydrationKeyOf(tiny)));

    // An overlay with a panel member beside another is complete enough.
    const MediaItem held = film(QStringLiteral("a-heat9"), QStringLiteral("Heat"), QStringLiteral("a"), 77);
    // The film itself comes from a panel and the other member from Plex. TMDB id 77 keeps it apart
    // from the family completed above.
    search.state().vodFamilyOverlay.insert(held.id, {held, film(QStringLiteral("c"), QStringLiteral("Heat"),
                                                                QStringLiteral("a"), 77, MediaOrigin::plex)});
    const int before = search.vodFamilyOverlayStamp();
    runTask(search.hydrateVodFamilyFromDb(held));
    EXPECT_TRUE(search.state().hydratedVodFamilies.contains(search.hydrationKeyOf(held)));
    // The family was marked as completed without a merge, so the stamp stands still.
    EXPECT_EQ(search.vodFamilyOverlayStamp(), before);
}

// The episode and the show have the same title and TMDB id as the two Heat films, so only the
// season number and the kind can keep them out of the index.
TEST_F(LibrarySearchTest, SearchFamilyIndexGroupsOnlyFilms) {
    LibraryProvider &library = searchLibrary();
    MediaItem episode = film(QStringLiteral("ep"), QStringLiteral("Heat"), QStringLiteral("a"), 949);
    episode.seasonNumber = 1;
    MediaItem show = film(QStringLiteral("show"), QStringLiteral("Heat"), QStringLiteral("a"), 949);
    show.kind = MediaKind::series;
    const VodSearchFamilyIndex index = library.search().vodSearchFamilyIndex(
        {film(QStringLiteral("h1"), QStringLiteral("Heat"), QStringLiteral("a"), 949), episode, show,
         film(QStringLiteral("h2"), QStringLiteral("Heat"), QStringLiteral("b"), 949),
         film(QStringLiteral("z"), QStringLiteral("Zodiac"), QStringLiteral("b"), 1)});
    QStringList keys = index.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"h1", "h2", "z"}));
    EXPECT_EQ(index.value(QStringLiteral("h1")).size(), 2);
    // Both films lead to the same family in the same order, whichever of them is looked up.
    EXPECT_EQ(idsOf(index.value(QStringLiteral("h1"))), idsOf(index.value(QStringLiteral("h2"))));
    // A film without relatives still gets an entry, as a family of one.
    EXPECT_EQ(idsOf(index.value(QStringLiteral("z"))), QStringList{"z"});
    EXPECT_TRUE(library.search().vodSearchFamilyIndex({episode, show}).isEmpty());
}

// Each shelf film has one partner with the same TMDB id in the database. The pump must leave the
// queue alone while playback runs or the shell is inactive, and work through it after the thaw.
TEST_F(LibrarySearchTest, PumpPausesOnPlaybackOrBlurAndResumesAfterTheThaw) {
    LibraryProvider &library = searchLibrary();
    LibrarySearch &search = library.search();
    fillDb(library,
           {film(QStringLiteral("b1"), QStringLiteral("Heat"), QStringLiteral("b"), 949),
            film(QStringLiteral("b2"), QStringLiteral("Ronin"), QStringLiteral("b"), 8195),
            film(QStringLiteral("b3"), QStringLiteral("Alien"), QStringLiteral("b"), 348)},
           QStringLiteral("b"));
    const QList<MediaItem> shelf{film(QStringLiteral("a1"), QStringLiteral("Heat"), QStringLiteral("a"), 949),
                                 film(QStringLiteral("a2"), QStringLiteral("Ronin"), QStringLiteral("a"), 8195),
                                 film(QStringLiteral("a3"), QStringLiteral("Alien"), QStringLiteral("a"), 348)};
    for (const bool blur : {false, true}) {
        search.state().vodFamilyOverlay.clear();
        // Without this the second round would find the families completed by the first, and there
        // would be nothing left to pump.
        search.state().hydratedVodFamilies.clear();
        if (blur)
            library.lifecycle().setDesktopShellActive(false);
        else
            library.lifecycle().setPlaybackActive(true);
        search.enqueueHomeFamilyHydrate(shelf);
        search.enqueueHomeFamilyHydrate(shelf); // queued once
        // Three and not six: a film that is already waiting is not queued again.
        EXPECT_EQ(search.state().homeFamilyHydrateQueue.size(), 3u);
        // Gives the pump a chance to run, so the unchanged queue shows that it held back and not
        // that it had no time.
        settle();
        EXPECT_EQ(search.state().homeFamilyHydrateQueue.size(), 3u) << blur;
        EXPECT_TRUE(search.state().vodFamilyOverlay.isEmpty());
        EXPECT_FALSE(search.state().homeFamilyHydrateRunning);

        // Both flags go back to normal whichever of them this round had changed.
        library.lifecycle().setPlaybackActive(false);
        library.lifecycle().setDesktopShellActive(true);
        library.lifecycle().beginShellThaw(QStringLiteral("test"));
        // Moves the fake clock just past the end of the thaw.
        advance(LibraryLifecycle::kShellThawMs + 50);
        // An empty queue is not enough, as the last film may have left it while its lookup is
        // still running.
        EXPECT_TRUE(runUntil([&] { return search.state().homeFamilyHydrateQueue.empty() &&
                                          !search.state().homeFamilyHydrateRunning; }));
        // Two members each: the shelf film and its partner from the database.
        for (const QString &id : {QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3")})
            EXPECT_EQ(search.state().vodFamilyOverlay.value(id).size(), 2) << id.toStdString();
        // The record of waiting films must be emptied along with the queue, since the next round
        // queues the same shelf and expects three entries again.
        EXPECT_TRUE(search.state().homeFamilyHydrateQueued.isEmpty());
    }
}

// Items with equal keys count as the same title in a search, so each key has to name the kind of
// id it was built from.
TEST_F(LibrarySearchTest, DedupeKeys) {
    LibraryProvider &library = searchLibrary();
    auto make = [](const QString &id, MediaKind kind, const QString &title, std::optional<std::int64_t> tmdb = {},
                   std::optional<std::int64_t> anilist = {}, std::optional<std::int64_t> year = {}) {
        MediaItem m = item(id, QStringLiteral("a"), kind);
        m.title = title;
        m.tmdbId = tmdb;
        m.anilistId = anilist;
        m.year = year;
        return m;
    };
    // Has the same TMDB id as the film "f1", yet its key is its own id, so an episode does not
    // merge with a film.
    MediaItem episode = make(QStringLiteral("e1"), MediaKind::vod, QStringLiteral("Heat"), 949);
    episode.seasonNumber = 1;
    episode.episodeNumber = 2;
    episode.seriesId = QStringLiteral("s");
    struct Case {
        MediaItem item;
        QString key;
    };
    // TMDB numbers films and shows separately, hence "movie" or "tv" in the key. Lacking a TMDB
    // id, a series uses its AniList id, and after that its name and year, as in "lost\|2004". Live
    // channels keep their own id.
    const std::vector<Case> cases{
        {make(QStringLiteral("f1"), MediaKind::vod, QStringLiteral("Heat"), 949), "vod:tmdb:movie:949"},
        {make(QStringLiteral("s1"), MediaKind::series, QStringLiteral("The Office"), 2316), "series:tmdb:tv:2316"},
        {make(QStringLiteral("s2"), MediaKind::series, QStringLiteral("Naruto"), std::nullopt, 20),
         "series:anilist:20"},
        {episode, "id:e1"},
        {make(QStringLiteral("l1"), MediaKind::live, QStringLiteral("News")), "id:l1"},
        {make(QStringLiteral("s4"), MediaKind::series, QStringLiteral("Lost"), std::nullopt, std::nullopt, 2004),
         "series:name:tv:lost|2004"},
        // A series without a family key: its normalised title and year.
        {make(QStringLiteral("s5"), MediaKind::series, QStringLiteral("Lost")), "series:lost|"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(library.vod().index().searchDedupeKey(c.item), c.key) << c.item.id.toStdString();
}
