/*
 * Drives the home's view model over a library whose timers follow a manually advanced clock, and
 * checks what the model then exposes: its body, reveal phase, shelves, tile cap and rebuild count.
 * A test prepares the library's fields, attaches the model, then alternates clock steps with
 * passes of the event loop, because due timers and queued work show their effect only once both
 * have happened. Changes made after attaching are announced through notifyListeners. The rules for
 * painting, discovery, opening and tapping need no library, so plain tables of cases call them
 * directly.
 */
#include "screens/home/home_view_model.h"

#include "app/kivo_router.h"
#include "models/home_shelf_snapshot.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/library_state.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/library_sync_status.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library/trackers/tracker_sync_frame.h"
#include "providers/library_fixture.h"
#include "providers/library_provider.h"
#include "services/background/completion.h"
#include "support/run_task.h"
#include "widgets/lock_fixture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// The id is also the file name in both addresses: id "w1" plays w1.mp4 and shows w1.jpg, so films
// with different ids share neither. Origin, season and episode keep their defaults, and a case
// that depends on them sets them afterwards.
MediaItem film(const QString &id, const QString &title) {
    MediaItem m;
    m.id = id;
    m.title = title;
    m.kind = MediaKind::vod;
    m.playUrl = QStringLiteral("http://127.0.0.1:9/") + id + QStringLiteral(".mp4");
    m.posterUrl = QStringLiteral("http://127.0.0.1:9/") + id + QStringLiteral(".jpg");
    return m;
}

// Numbers run from 0, so prefix "snap" with n = 6 gives ids snap0 to snap5 and titles "snap title
// 0" to "snap title 5". An n of zero gives an empty list.
QList<MediaItem> films(const QString &prefix, int n) {
    QList<MediaItem> out;
    for (int i = 0; i < n; ++i)
        out.push_back(
            film(prefix + QString::number(i), prefix + QStringLiteral(" title ") + QString::number(i)));
    return out;
}

// The home's model over a real library under the fixture's manual clock.
class HomeViewModelTest : public LibraryFixture {
protected:
    // The model was handed a plain pointer to the library, so it goes before the fixture takes its
    // own objects down. A test may have dropped the model already; resetting an empty pointer does
    // nothing.
    void TearDown() override {
        model.reset();
        LibraryFixture::TearDown();
    }
    // A library that finished loading, showing a pinned channel.
    LibraryProvider &loadedLibrary(std::optional<HomeShelfSnapshot> snapshot = std::nullopt) {
        LibraryProvider &lib = makeLibrary(kProfileId, std::move(snapshot));
        lib.isLoading = false;
        // The pin is what turns the body into "content": a loaded library with nothing in it reads
        // "empty".
        lib.favoriteChannelIds = {QStringLiteral("pin-1")};
        return lib;
    }
    // Assigning the new model destroys the one attached before, so a loop may attach once per
    // case, but a reference returned by an earlier call must not be used again. The library's
    // fields should be set before this call, since settling lets the model build from them.
    HomeViewModel &attach(LibraryProvider &lib) {
        model = std::make_unique<HomeViewModel>();
        model->setLibraryObject(&lib);
        settle();
        return *model;
    }
    // Lets the queued idle work of the model run.
    static void idle() {
        // Work run in one pass may queue more for the next, hence several passes. The clock does
        // not move here, so a timer that is not yet due stays pending.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    // The clock moves first, so that timers which have become due can queue their work before the
    // passes run it. Steps add up: 219 and then 1 reach the same instant as a single 220.
    void step(std::int64_t ms) {
        clock.advanceMs(ms);
        idle();
    }
    std::unique_ptr<HomeViewModel> model;
};

} // namespace

TEST_F(HomeViewModelTest, PhasesAdvanceEvery220MsOnlyWhileShownAndTheRevealSettlesOnce) {
    LibraryProvider &lib = loadedLibrary();
    HomeViewModel &home = attach(lib);
    EXPECT_EQ(home.body(), u"content");
    EXPECT_EQ(home.effectivePhase(), 0);
    // One millisecond short of the first bump, so the phase must still be 0; the next single
    // millisecond completes 220 and gives phase 1.
    step(219);
    EXPECT_EQ(home.effectivePhase(), 0);
    step(1);
    EXPECT_EQ(home.effectivePhase(), 1);

    // Hidden, the pending bump finds the branch away and the phase stays.
    home.setShown(false);
    step(HomeViewModel::kBumpMs);
    EXPECT_EQ(home.effectivePhase(), 1);
    home.setShown(true);
    // Lets the model take in that it is shown again before the clock moves. The loop then expects
    // phases 2, 3 and 4 exactly one bump apart, so the bump lost while hidden is not made up for.
    idle();
    for (int phase = 2; phase <= 4; ++phase) {
        step(HomeViewModel::kBumpMs);
        EXPECT_EQ(home.effectivePhase(), phase);
    }
    EXPECT_TRUE(home.revealDone());
    // Phase 4 finishes the reveal for the model, but the library's lifecycle learns of it only
    // after a further kSettleMs. The two steps below pin that border to the millisecond.
    EXPECT_FALSE(lib.lifecycle().homeRevealSettled());
    step(HomeViewModel::kSettleMs - 1);
    EXPECT_FALSE(lib.lifecycle().homeRevealSettled());
    step(1);
    EXPECT_TRUE(lib.lifecycle().homeRevealSettled());
    step(5000);
    // The first count pins the reason. The second takes in lines with whatever reason, so it also
    // shows that the extra 5000 ms logged no second settling.
    EXPECT_EQ(linesContaining(QStringLiteral("home reveal settled reason=reveal")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("home reveal settled")), 1);
}

TEST_F(HomeViewModelTest, EmptyIsReportedAtOnceAndALoadingLibraryShowsTheSpinner) {
    struct Case {
        const char *name;
        bool loading;
        const char *body;
        bool settled;
    };
    for (const Case &c :
         {Case{"nothing, loaded", false, "empty", true}, Case{"nothing, loading", true, "spinner", false}}) {
        LibraryProvider &lib = makeLibrary(QStringLiteral("p-") + QString::fromLatin1(c.name).left(9));
        lib.isLoading = c.loading;
        HomeViewModel &home = attach(lib);
        EXPECT_EQ(home.body(), QString::fromLatin1(c.body)) << c.name;
        // Read before the clock has moved: with nothing to reveal there is nothing to wait for, so
        // an empty home settles right away, while a loading one must not, as its shelves may still
        // come.
        EXPECT_EQ(lib.lifecycle().homeRevealSettled(), c.settled) << c.name;
        EXPECT_TRUE(home.shelfKeys().isEmpty()) << c.name;
        // No reveal step is ever scheduled while there is nothing to show.
        step(HomeViewModel::kBumpMs * 3);
        // The empty home stands at the final phase though no shelf was revealed; the loading one
        // is still at 0 after three bumps' worth of time.
        EXPECT_EQ(home.effectivePhase(), c.settled ? 4 : 0) << c.name;
        EXPECT_TRUE(home.stateLine().startsWith(QString::fromLatin1(c.body))) << c.name;
    }
}

TEST_F(HomeViewModelTest, TilesGrowInStepsOfFourUpTo18OnceTheRevealIsDone) {
    LibraryProvider &lib = loadedLibrary();
    HomeViewModel &home = attach(lib);
    while (!home.revealDone())
        step(HomeViewModel::kBumpMs);
    // Starts with the cap in force when the reveal ends, which the expected list below gives as 5.
    QList<int> caps{home.tilesPerShelf()};
    // Twelve steps are more than the four growths need, so a cap that went on past 18 would add an
    // entry. Equal readings in a row are recorded once.
    for (int i = 0; i < 12; ++i) {
        step(HomeViewModel::kExpandMs);
        if (caps.last() != home.tilesPerShelf())
            caps.push_back(home.tilesPerShelf());
    }
    // Each growth adds four until the limit cuts it: 5, 9, 13, 17, and then 21 becomes 18. At 18
    // the next cap is 18 again, which ends the growth.
    EXPECT_EQ(caps, (QList<int>{5, 9, 13, 17, 18}));
    EXPECT_EQ(homeNextTileCap(18), 18);
}

TEST_F(HomeViewModelTest, ALibraryChangeDuringAScrollWaitsForTheScrollToStop) {
    LibraryProvider &lib = loadedLibrary();
    HomeViewModel &home = attach(lib);
    // Runs the tile growth to its end first, so that a late growth cannot be mistaken for the
    // rebuild counted below.
    while (home.tilesPerShelf() < HomeViewModel::kMaxTiles)
        step(HomeViewModel::kBumpMs);
    const int before = home.rebuilds();

    home.setScrolling(true);
    lib.watchlist = makeSharedList<MediaItem>(
        std::vector<MediaItem>{film(QStringLiteral("w1"), QStringLiteral("Saved"))});
    lib.notifyListeners();
    idle();
    // The idle task ran and found the list moving.
    EXPECT_EQ(home.rebuilds(), before);
    EXPECT_FALSE(home.shelfKeys().contains(u"myList"));
    home.setScrolling(false);
    idle();
    // Exactly one more: the change held back during the scroll is built once the list stops,
    // without a second notification from the library.
    EXPECT_EQ(home.rebuilds(), before + 1);
    EXPECT_TRUE(home.shelfKeys().contains(u"myList"));
}

TEST_F(HomeViewModelTest, TheWatchingShelfSaysItRefreshesWhileASimklSyncRuns) {
    LibraryProvider &lib = loadedLibrary();
    lib.state().simklWatching = {film(QStringLiteral("w1"), QStringLiteral("Severance"))};
    HomeViewModel &home = attach(lib);
    // Reads the shelves afresh on each call, because the text changes while the sync runs. Without
    // a watching shelf it returns an empty string, so the comparison fails plainly.
    const auto subtitle = [&] {
        for (const QVariant &v : home.shelves())
            if (v.toMap().value(QStringLiteral("key")) == QStringLiteral("watching"))
                return v.toMap().value(QStringLiteral("subtitle")).toString();
        return QString();
    };
    EXPECT_EQ(subtitle(), u"In progress on SIMKL");

    // Holds the sync open: its body waits here until complete() is called, which gives the test a
    // stretch of time in which the sync is surely running. It is declared before the task, so it
    // outlives it.
    Completion hold;
    TrackerSyncSpec spec;
    spec.tracker = QStringLiteral("simkl");
    spec.jobName = QStringLiteral("simkl-sync");
    QCoro::Task<TrackerSyncFrame::Outcome> running =
        lib.trackers().frame().run(spec, true, [&]() -> QCoro::Task<> { co_await hold.wait(); });
    ASSERT_TRUE(runUntil([&] { return subtitle() == u"Refreshing from SIMKL…"; }));
    hold.complete();
    // The normal subtitle must come back through the end of the sync alone; the test itself never
    // notifies the library.
    ASSERT_TRUE(runUntil([&] { return subtitle() == u"In progress on SIMKL"; }));
}

// The library notifies once a first sync ends, with no shelf changed: the
// notice gives way to what the library now holds.
TEST_F(HomeViewModelTest, TheFirstSyncNoticeGoesWhenTheFirstSyncEnds) {
    LibraryProvider &lib = makeLibrary(QStringLiteral("p-first"));
    lib.isLoading = false;
    IptvSource source;
    source.id = QStringLiteral("s-first");
    source.type = IptvSourceType::m3u;
    LibrarySyncStatus &status = lib.sources().status();
    // The source is first marked as having its first sync, then a VOD result is expected from it.
    // The assertion confirms that the sync counts as running before the model looks at it.
    status.markFirstCatalogSyncIfNeeded(source);
    status.expectManualSyncVod(source.id);
    ASSERT_TRUE(status.isFirstCatalogSyncRunning());
    HomeViewModel &home = attach(lib);
    EXPECT_EQ(home.body(), u"firstSync");

    status.clearManualSyncExpectVod(source.id);
    lib.notifyListeners();
    // With the expectation cleared the library is loaded and still holds nothing, so the notice
    // has to give way to "empty" and not to "content".
    ASSERT_TRUE(runUntil([&] { return home.body() == u"empty"; })) << home.body().toStdString();
}

TEST_F(HomeViewModelTest, ALockedProfilePaintsNothingOfItsSnapshotBeforeItsPin) {
    LockStores locks;
    locks.setUpStores();
    locks.lockProfile(QStringLiteral("default"));
    locks.restartProfiles();
    // Guards the setup: without a pending unlock the blank body below would prove nothing about
    // the lock.
    ASSERT_TRUE(locks.profiles->needsProfileUnlock());

    HomeShelfSnapshot snapshot;
    snapshot.movies = HomeShelfSnapshot::makeShelf(films(QStringLiteral("snap"), 6));
    LibraryProvider &lib = makeLibrary(kProfileId, snapshot);
    model = std::make_unique<HomeViewModel>();
    // The profiles come before the library, so the model already knows of the lock when it
    // receives a library with a snapshot to paint. attach() sets the library only and would not do
    // here.
    model->setProfilesObject(locks.profiles.get());
    model->setLibraryObject(&lib);
    idle();
    EXPECT_EQ(model->body(), u"blank");
    EXPECT_TRUE(model->shelves().isEmpty());

    locks.profiles->markProfileUnlocked();
    idle();
    EXPECT_EQ(model->body(), u"content");
    // Allows up to three bumps and stops as soon as the shelf is there, so the test does not
    // depend on which phase brings the movies.
    for (int i = 0; i < 3 && !model->shelfKeys().contains(u"movies"); ++i)
        step(HomeViewModel::kBumpMs);
    EXPECT_TRUE(model->shelfKeys().contains(u"movies"));
    // The model points at the profiles owned by the lock fixture, so it has to go before those
    // stores are torn down.
    model.reset();
    locks.tearDownStores();
}

TEST(HomePaint, APoorerPaintWhileHydratingNeverReplacesTheSnapshot) {
    struct Case {
        bool hasSnapshot;
        int painted, stored;
        bool hydrated, replaces;
    };
    // While hydrating, a paint of 3 against 10 stored is refused, but 10 or 12 against 10 may
    // replace. Without a snapshot there is nothing to protect, and once hydrated even 3 against 10
    // counts, since the smaller number is then the real content.
    for (const Case &c :
         {Case{false, 0, 0, false, true}, Case{true, 3, 10, false, false}, Case{true, 10, 10, false, true},
          Case{true, 12, 10, false, true}, Case{true, 3, 10, true, true}})
        EXPECT_EQ(homePaintMayReplaceSnapshot(c.hasSnapshot, c.painted, c.stored, c.hydrated), c.replaces)
            << c.hasSnapshot << " " << c.painted << "/" << c.stored << " " << c.hydrated;
}

TEST(HomeDiscovery, PopularHoldsNothingTrendingOrTheTypeShelvesShow) {
    auto named = [](std::initializer_list<const char *> keys) {
        std::vector<MediaItem> out;
        for (const char *k : keys)
            out.push_back(film(QString::fromLatin1(k), QString::fromLatin1(k)));
        return out;
    };
    auto ids = [](const std::vector<MediaItem> &items) {
        QStringList out;
        for (const MediaItem &m : items)
            out.push_back(m.id);
        return out;
    };
    // Items are matched by lower-cased title, so "B" in the popular list counts as the "b" already
    // on a shelf.
    const auto keyOf = [](const MediaItem &m) { return m.title.toLower(); };
    const auto collapse = [](std::vector<MediaItem> items) {
        if (items.size() > 3)
            items.resize(3);
        return items;
    };
    // "b" is on the film shelf; "c" is trending; Trending is capped at 3.
    const HomeDiscoveryShelves shelves = homeDiscoveryShelves(
        named({"a", "b", "c", "d", "e"}), named({"B", "c", "f", "a", "g"}), {"b"}, keyOf, collapse);
    // "b" is taken out before the cap applies: a, c, d, e is cut to a, c, d. Capping first would
    // have left only a and c.
    EXPECT_EQ(ids(shelves.trending), (QStringList{"a", "c", "d"}));
    // From B, c, f, a, g the shelf's "b" and the trending c and a drop out. What remains keeps its
    // order.
    EXPECT_EQ(ids(shelves.popular), (QStringList{"f", "g"}));
}

TEST(HomeOpen, ItemsOpenByTheFirstRuleThatApplies) {
    struct Case {
        const char *name;
        MediaKind kind;
        MediaOrigin origin;
        bool episode;
        HomeOpenKind expected;
    };
    // The cases pin precedence as well as results: a downloaded episode goes to the player, so the
    // download origin is asked before the episode numbers. A local file plays by its origin even
    // with a network kind, and catch-up plays by its kind even with a provider's origin.
    for (const Case &c : {
             Case{"download", MediaKind::vod, MediaOrigin::download, false, HomeOpenKind::player},
             Case{"local kind", MediaKind::local, MediaOrigin::url, false, HomeOpenKind::player},
             Case{"local file", MediaKind::network, MediaOrigin::localFile, false, HomeOpenKind::player},
             Case{"catch-up", MediaKind::catchup, MediaOrigin::iptvXtream, false, HomeOpenKind::player},
             Case{"downloaded episode", MediaKind::vod, MediaOrigin::download, true, HomeOpenKind::player},
             Case{"live", MediaKind::live, MediaOrigin::iptvM3u, false, HomeOpenKind::live},
             Case{"series", MediaKind::series, MediaOrigin::iptvXtream, false, HomeOpenKind::series},
             Case{"episode", MediaKind::vod, MediaOrigin::iptvXtream, true, HomeOpenKind::episode},
             Case{"film", MediaKind::vod, MediaOrigin::iptvM3u, false, HomeOpenKind::title},
         }) {
        MediaItem m = film(QStringLiteral("x"), QStringLiteral("X"));
        m.kind = c.kind;
        m.origin = c.origin;
        // Season 1 with episode 2 is what marks the item as an episode; its kind stays vod, as for
        // a film.
        if (c.episode) {
            m.seasonNumber = 1;
            m.episodeNumber = 2;
        }
        EXPECT_EQ(homeOpenKind(m), c.expected) << c.name;
    }
}

TEST(HomeOpen, TapsPlayResumeOrOpenByShelf) {
    const MediaItem movie = film(QStringLiteral("m"), QStringLiteral("M"));
    MediaItem series = movie;
    series.kind = MediaKind::series;
    struct Case {
        const char *name;
        // A reference, so the items must outlive the table; both are declared before it.
        const MediaItem &item;
        bool placeholder, continueWatching, resumeOnTap;
        HomeTapKind expected;
    };
    // A placeholder wins even with both other flags set, and continue watching wins over resume on
    // tap. Only then does resume on tap count, playing a film but resuming a series; with no flag
    // set the item just opens.
    for (const Case &c : {
             Case{"unresolved placeholder", movie, true, false, false, HomeTapKind::noLocalStream},
             Case{"unresolved placeholder on continue watching", movie, true, true, true,
                  HomeTapKind::noLocalStream},
             Case{"continue watching", movie, false, true, true, HomeTapKind::continueWatching},
             Case{"film shelf", movie, false, false, false, HomeTapKind::open},
             Case{"downloaded film", movie, false, false, true, HomeTapKind::play},
             Case{"downloaded series", series, false, false, true, HomeTapKind::resumeSeries},
         })
        EXPECT_EQ(homeTapKind(c.item, c.placeholder, c.continueWatching, c.resumeOnTap), c.expected)
            << c.name;
}

TEST_F(HomeViewModelTest, TheWatchingSeeAllOpensMyListOnTheSimklWatchingList) {
    LibraryProvider &lib = loadedLibrary();
    HomeViewModel &home = attach(lib);
    KivoRouter router{RouterOptions{}};
    home.setRouterObject(&router);
    home.shelfAction(QStringLiteral("watching"));
    ASSERT_TRUE(runUntil([&] { return router.topPage() != nullptr; }));
    EXPECT_EQ(router.topPage()->path, u"/mylist");
    // get_if gives null when the page carries some other kind of extra, so the assertion has to
    // come before the filter is read.
    const auto *filter = std::get_if<MyListSourceFilter>(&router.topPage()->extra);
    ASSERT_TRUE(filter);
    EXPECT_EQ(*filter, MyListSourceFilter::simklWatching);
}
