/*
 * Checks how tracker placeholders on the SIMKL shelves turn into playable items once the library
 * holds a matching title. Candidates come from the VOD database or from a custom catalogue's
 * search, are judged by title, kind and ids, and are merged so that the item stays playable and
 * takes on the tracker's state. Some cases call the relink or the hit rules directly, while others
 * go through the growth timer and the background queue. Delays run on a manual clock, so a case
 * has to move it before timed work can happen.
 */
#include "library_fixture.h"

#include "providers/library/library_lifecycle.h"
#include "providers/library/sources/library_catalog_sources.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/source_sync_options.h"
#include "providers/library/trackers/library_tracker_relink.h"
#include "providers/library/trackers/library_tracker_simkl.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library/trackers/tracker_shell_hits.h"
#include "providers/library/vod/library_vod.h"

#include "compat/detach.h"
#include "services/background/background_action_queue.h"
#include "services/catalog/custom_catalog_client.h"
#include "services/database/vod_catalog_db.h"
#include "services/storage/library_store.h"
#include "services/trackers/tracker_list_shell.h"
#include "support/fake_catalog_server.h"

#include <QElapsedTimer>
#include <QFile>

using namespace kivo;
using namespace kivo::test;

namespace {

class LibraryTrackerRelinkTest : public LibraryFixture {
protected:
    // Takes the library through its whole start-up, deferred part included, before rows go into
    // the VOD database, so that start-up work does not mix with the case. An empty list skips both
    // filling and enabling the database.
    LibraryProvider &bootedWith(const std::vector<MediaItem> &vodRows) {
        LibraryProvider &library = makeLibrary();
        runTask(library.lifecycle().bootstrap());
        // The deferred part waits for this pause on the manual clock, so the clock has to move
        // before the wait below can end.
        advance(LibraryLifecycle::kDeferredPauseMs);
        EXPECT_TRUE(runUntil([&] { return library.lifecycle().deferredBootstrapDone(); }));
        if (!vodRows.empty()) {
            runTask(library.vodDb().migrateFromMediaItems(vodRows));
            runTask(library.vod().enableVodDb(QStringLiteral("test")));
        }
        return library;
    }
    // Builds a local item. The base item brings a play address, which is why the placeholder case
    // of the hit rules has to clear it.
    static MediaItem film(const QString &id, const QString &title,
                          std::optional<std::int64_t> tmdb = std::nullopt, MediaKind kind = MediaKind::vod) {
        MediaItem m = item(id, QStringLiteral("s1"), kind);
        m.title = title;
        m.tmdbId = tmdb;
        return m;
    }
    // Starts from a bare MediaItem and not from item(), so neither a source nor a play address is
    // set. The tag says which tracker list the placeholder belongs to.
    static MediaItem shell(const QString &id, const QString &title, const QString &tag,
                           MediaKind kind = MediaKind::vod) {
        MediaItem m;
        m.id = id;
        m.title = title;
        m.kind = kind;
        m.tags = {tag};
        return m;
    }
    // The list is shared and const, so a relink cannot change it in place. Getting the same
    // pointer back can therefore stand for "nothing changed", which the cases below compare.
    static TrackerShelfList listOf(std::vector<MediaItem> items) {
        return std::make_shared<const std::vector<MediaItem>>(std::move(items));
    }
    // Waits with the manual clock moving in step with real time, so that
    // queue gaps and timers pass while loopback servers answer first.
    bool inStep(const std::function<bool()> &done) {
        QElapsedTimer real;
        real.start();
        std::int64_t moved = 0;
        return runUntil([&] {
            // Hands on only the real time not yet given to the manual clock. If 30 ms have passed
            // and 20 were already moved, it advances by 10; a call within the same millisecond
            // advances by nothing.
            if (const std::int64_t due = real.elapsed(); due > moved) {
                clock.advanceMs(due - moved);
                moved = due;
            }
            return done();
        });
    }
};

TEST_F(LibraryTrackerRelinkTest, APlanShellBecomesTheLocalFilmWithItsTrackerState) {
    // The local film has no ids, so nothing in it can contradict the ids of the shell, and the
    // title is enough to match.
    MediaItem local = film(QStringLiteral("vod-arrival"), QStringLiteral("Arrival"));
    // The plan tag is already on the local film, so the merged tags also show that it is not added
    // a second time.
    local.tags = {QStringLiteral("4k"), QStringLiteral("simkl-plantowatch")};
    local.progress = 0.1;
    local.posterUrl = QStringLiteral("http://img.example/arrival.jpg");
    LibraryProvider &library = bootedWith({local, film(QStringLiteral("vod-other"), QStringLiteral("Heat"))});

    MediaItem plan = shell(QStringLiteral("simkl-plan:movie-1"), QStringLiteral("Arrival"),
                           QStringLiteral("simkl-plantowatch"));
    plan.tmdbId = 329865;
    plan.imdbId = QStringLiteral("tt2543164");
    plan.lastWatchedAt = DateTime::fromUsSinceEpoch(1'600'000'000'000'000, true);
    plan.progress = 0.4;
    plan.posterUrl = QStringLiteral("http://img.example/shell.jpg");
    plan.subtitle = QStringLiteral("Plan to watch");
    // An ordinary item stands ahead of the shell, to show that the relink leaves its place and id
    // alone.
    const MediaItem kept = film(QStringLiteral("vod-kept"), QStringLiteral("Kept"));
    const TrackerShelfList shelf = listOf({kept, plan});

    const TrackerShelfList out =
        runTask(library.trackers().relink().relinkTrackerShellsViaVodFts(shelf, isSimklPlanShell));

    // This compares pointers: the shelf changed, so a new list has to come back.
    ASSERT_NE(out, shelf);
    ASSERT_EQ(out->size(), 2u);
    EXPECT_EQ((*out)[0].id, kept.id);
    // The id, play address and poster stay those of the local film, even though the shell has a
    // poster too. The ids, watch time and subtitle come from the shell, and so does the progress,
    // as 0.4 is ahead of 0.1.
    const MediaItem &taken = (*out)[1];
    EXPECT_EQ(taken.id, u"vod-arrival");
    EXPECT_EQ(taken.playUrl, local.playUrl);
    EXPECT_EQ(taken.tmdbId, 329865);
    EXPECT_EQ(taken.imdbId, QStringLiteral("tt2543164"));
    EXPECT_EQ(taken.lastWatchedAt, plan.lastWatchedAt);
    EXPECT_DOUBLE_EQ(taken.progress, 0.4);
    EXPECT_EQ(taken.posterUrl, local.posterUrl);
    EXPECT_EQ(taken.subtitle, plan.subtitle);
    EXPECT_EQ(taken.tags, (QStringList{QStringLiteral("4k"), QStringLiteral("simkl-plantowatch")}));
    // The item keeps the plan tag and still no longer counts as a placeholder, so the tag alone
    // does not make one.
    EXPECT_FALSE(isTrackerListShell(taken));

    // The local progress wins when it is ahead; a watching shell moves no tag.
    MediaItem watching =
        shell(QStringLiteral("simkl:movie-1"), QStringLiteral("Arrival"), QStringLiteral("simkl-watching"));
    watching.progress = 0.05;
    // Merges without a search, so that only the take-over rule is tested. The shell's 0.05 is
    // behind the local 0.1, the opposite of the plan shell above.
    const MediaItem over = LibraryTrackerRelink::takeOverShell(watching, local);
    EXPECT_DOUBLE_EQ(over.progress, 0.1);
    EXPECT_EQ(over.tags, local.tags);
}

TEST_F(LibraryTrackerRelinkTest, HitsOfTheWrongKindOrWithOtherIdsLeaveTheShelfAsItWas) {
    // Arrival has the right title but TMDB id 111 against 329865 in the shell. Dark has the right
    // title but is a film, while its shell is a series.
    LibraryProvider &library =
        bootedWith({film(QStringLiteral("vod-arrival"), QStringLiteral("Arrival"), 111),
                    film(QStringLiteral("vod-dark"), QStringLiteral("Dark"))});

    MediaItem plan = shell(QStringLiteral("simkl-plan:movie-1"), QStringLiteral("Arrival"),
                           QStringLiteral("simkl-plantowatch"));
    plan.tmdbId = 329865;
    const TrackerShelfList planShelf = listOf({plan});
    // Expects the very list that went in, not an equal copy: with no hit accepted, no new list is
    // made.
    EXPECT_EQ(runTask(library.trackers().relink().relinkTrackerShellsViaVodFts(planShelf, isSimklPlanShell)),
              planShelf);
    // Asked for this one shell, the matcher refuses the hit just as the shelf relink does.
    EXPECT_FALSE(runTask(library.trackers().relink().matchTrackerShellViaVodFts(plan)));

    const MediaItem series = shell(QStringLiteral("simkl:show-9"), QStringLiteral("Dark"),
                                   QStringLiteral("simkl-watching"), MediaKind::series);
    const TrackerShelfList watching = listOf({series});
    EXPECT_EQ(
        runTask(library.trackers().relink().relinkTrackerShellsViaVodFts(watching, isSimklWatchingShell)),
        watching);

    // A blank title asks nothing; an item that is no placeholder matches nothing.
    EXPECT_TRUE(
        runTask(library.trackers().relink().vodFtsHitsForTrackerTitle(QStringLiteral("   "), false)).empty());
    EXPECT_FALSE(runTask(library.trackers().relink().matchTrackerShellViaVodFts(
        film(QStringLiteral("vod-arrival"), QStringLiteral("Arrival")))));
}

TEST_F(LibraryTrackerRelinkTest, ASeriesShellFindsTheLocalSeriesAndAShelfNeverHoldsOneTitleTwice) {
    // A film and a series share the title, so the title alone could lead to the wrong one, and the
    // kind of the shell has to decide.
    LibraryProvider &library = bootedWith(
        {film(QStringLiteral("vod-dark-film"), QStringLiteral("Dark")),
         film(QStringLiteral("series-dark"), QStringLiteral("Dark"), std::nullopt, MediaKind::series)});
    const MediaItem first = shell(QStringLiteral("simkl:show-9"), QStringLiteral("Dark"),
                                  QStringLiteral("simkl-watching"), MediaKind::series);
    // Only the id differs from the first shell, so both would match the same local series.
    MediaItem second = first;
    second.id = QStringLiteral("simkl:show-10");

    const TrackerShelfList out = runTask(library.trackers().relink().relinkTrackerShellsViaVodFts(
        listOf({first, second}), isSimklWatchingShell));

    ASSERT_EQ(out->size(), 2u);
    // The first shell in shelf order takes the series. The second stays a placeholder, so that
    // series-dark does not appear twice and the shelf keeps its length.
    EXPECT_EQ((*out)[0].id, u"series-dark");
    EXPECT_EQ((*out)[1].id, u"simkl:show-10");
}

TEST_F(LibraryTrackerRelinkTest, TheHitRulesRefuseContradictingIdsTheOtherKindAndOtherTitles) {
    // The candidate has no ids of its own, so each case adds just the ones it is about.
    const auto hit = [](const QString &title, MediaKind kind = MediaKind::vod) {
        MediaItem m = item(QStringLiteral("hit"), QStringLiteral("s1"), kind);
        m.title = title;
        return m;
    };
    MediaItem arrival =
        shell(QStringLiteral("simkl:movie-42"), QStringLiteral("Arrival"), QStringLiteral("simkl-watching"));
    // Sets five different ids, so that the cases can contradict each of them in turn while the
    // others stay open.
    arrival.tmdbId = 5;
    arrival.imdbId = QStringLiteral("tt1");
    arrival.tvdbId = 7;
    arrival.anilistId = 9;
    arrival.simklId = QStringLiteral("42");

    struct Case {
        const char *name;
        // Changes a fresh hit titled Arrival in place, so a case states only how it differs from a
        // plain match.
        std::function<void(MediaItem &)> change;
        bool taken;
    };
    // Read together, the cases give the rule: an equal title without ids is enough, a shared id
    // makes up for another title, and a single contradicting id refuses the hit even beside a
    // shared one. An id missing on the hit contradicts nothing.
    const std::vector<Case> cases{
        {"same title, no ids", [](MediaItem &) {}, true},
        {"same title, the same ids",
         [](MediaItem &m) {
             m.tmdbId = 5;
             // Upper case on purpose: the shell has "tt1", and a difference in case must not count
             // as another id.
             m.imdbId = QStringLiteral("TT1");
         },
         true},
        {"another title, a shared id",
         [](MediaItem &m) {
             m.title = QStringLiteral("La llegada");
             m.tmdbId = 5;
         },
         true},
        {"another TMDB id", [](MediaItem &m) { m.tmdbId = 6; }, false},
        {"another IMDb id", [](MediaItem &m) { m.imdbId = QStringLiteral("tt2"); }, false},
        {"another TVDB id", [](MediaItem &m) { m.tvdbId = 8; }, false},
        {"another AniList id", [](MediaItem &m) { m.anilistId = 10; }, false},
        {"another SIMKL id", [](MediaItem &m) { m.simklId = QStringLiteral("43"); }, false},
        {"a shared id beside a contradicting one",
         [](MediaItem &m) {
             m.tmdbId = 5;
             m.tvdbId = 8;
         },
         false},
        {"another title, no ids", [](MediaItem &m) { m.title = QStringLiteral("Heat"); }, false},
        {"a series", [](MediaItem &m) { m.kind = MediaKind::series; }, false},
        {"a live channel", [](MediaItem &m) { m.kind = MediaKind::live; }, false},
        {"an episode",
         [](MediaItem &m) {
             // The kind stays that of a film, so the series id and episode number alone have to be
             // enough to refuse it.
             m.seriesId = QStringLiteral("s");
             m.episodeNumber = 1;
         },
         false},
        {"a placeholder",
         [](MediaItem &m) {
             // Without a play address and with a tracker tag the hit is a placeholder itself, and
             // linking one placeholder to another would gain nothing playable.
             m.playUrl.clear();
             m.tags = {QStringLiteral("simkl-watching")};
         },
         false},
    };
    for (const Case &c : cases) {
        MediaItem m = hit(QStringLiteral("Arrival"));
        c.change(m);
        EXPECT_EQ(tracker_shell_hits::bestHit(arrival, {m}).has_value(), c.taken) << c.name;
    }

    // A series placeholder takes series only; the first fitting hit wins.
    const MediaItem dark = shell(QStringLiteral("simkl:show-9"), QStringLiteral("Dark"),
                                 QStringLiteral("simkl-watching"), MediaKind::series);
    MediaItem darkSeries = hit(QStringLiteral("Dark"), MediaKind::series);
    darkSeries.id = QStringLiteral("series-dark");
    // The film stands first in the list but is passed over for its kind, so the first fitting hit
    // is the second entry.
    const std::optional<MediaItem> chosen =
        tracker_shell_hits::bestHit(dark, {hit(QStringLiteral("Dark")), darkSeries});
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->id, u"series-dark");
}

TEST_F(LibraryTrackerRelinkTest, AGrowthRelinkTakesTheLocalFilmFromTheVodDatabase) {
    LibraryProvider &library = bootedWith({film(QStringLiteral("vod-arrival"), QStringLiteral("Arrival"))});
    // Goes into the state only and not into the store, so the store check at the end shows that
    // the relink saved the shelf itself.
    library.state().simklWatching = {
        shell(QStringLiteral("simkl:movie-1"), QStringLiteral("Arrival"), QStringLiteral("simkl-watching"))};
    // The request only arms a timer. The relink is queued once the growth delay has passed on the
    // manual clock.
    library.vod().requestTrackerRelink(QStringLiteral("vod-upsert:s1"));
    EXPECT_TRUE(library.state().trackerRelinkTimer.active());
    advance(LibraryTrackers::kRelinkAfterGrowthMs);
    EXPECT_EQ(linesContaining(QStringLiteral("tracker-relink after catalog growth reason=vod-upsert:s1")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("simkl-relink queued priority=low n=1")), 1);

    // The queued relink then takes the local film.
    ASSERT_TRUE(inStep([&] { return linesContaining(QStringLiteral("simkl-relink done")) > 0; }));
    EXPECT_EQ(linesContaining(QStringLiteral("simkl-relink done updated")), 1);
    ASSERT_EQ(library.state().simklWatching.size(), 1u);
    EXPECT_EQ(library.state().simklWatching.front().id, u"vod-arrival");
    EXPECT_EQ(runTask(storeFor().loadSimklWatching()).front().id, u"vod-arrival");
    // Still one line: taking the local film must not count as growth and set off another round.
    EXPECT_EQ(linesContaining(QStringLiteral("tracker-relink after catalog growth")), 1);
}

} // namespace

namespace {

// Builds one catalogue row whose play address ends in the id plus ".mp4", so c-heat gives a file
// named c-heat.mp4. Without a TMDB id the key is left out and not sent as null.
Json remoteFilm(const QString &id, const QString &title, std::optional<std::int64_t> tmdb = std::nullopt) {
    Json film{{"id", id.toStdString()},
              {"title", title.toStdString()},
              {"kind", "vod"},
              {"url", (QStringLiteral("https://v.test/") + id + QStringLiteral(".mp4")).toStdString()}};
    if (tmdb)
        film["tmdbId"] = *tmdb;
    return film;
}

class TrackerRemoteLinkTest : public LibraryTrackerRelinkTest {
protected:
    LibraryProvider &remoteLibrary() {
        // The root offers search but lists no items, so a title can be found only by searching.
        catalogue.setRoot(
            Json{{"version", 1}, {"capabilities", Json::array({"search"})}, {"items", Json::array()}});
        LibraryProviderOptions o = options();
        o.clients.customCatalog = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<CustomCatalogClient>(std::move(http));
        };
        LibraryProvider &library = makeLibraryWith(std::move(o));
        // Supplies a fixed app version, so the case does not depend on the one the running program
        // would report.
        library.sources().catalogs().readAppVersion = [] { return AppVersionInfo{"1.4.2", "57"}; };
        IptvSource s = source(QStringLiteral("cat"));
        s.type = IptvSourceType::custom;
        s.playlistUrl = catalogue.rootUrl();
        // Repeats the capability the root declares, because the source is put into the list by
        // hand and no sync runs here to read it.
        s.catalogCapabilities = {QStringLiteral("search")};
        library.sources().setList(makeSharedList<IptvSource>({s}));
        return library;
    }
    FakeCatalogServer catalogue;
};

TEST_F(TrackerRemoteLinkTest, TheRemoteLinkAppliesItsFindsOntoTheShelfAsItIsWhenTheJobEnds) {
    LibraryProvider &library = remoteLibrary();
    // Heat comes without ids and can match by title. Dark comes with TMDB id 77, which contradicts
    // the 78 of its shell.
    catalogue.setSearch(
        Json{{"items", Json::array({remoteFilm(QStringLiteral("c-heat"), QStringLiteral("Heat")),
                                    remoteFilm(QStringLiteral("c-dark"), QStringLiteral("Dark"), 77)})}});
    MediaItem heat =
        shell(QStringLiteral("simkl:1"), QStringLiteral("Heat"), QStringLiteral("simkl-watching"));
    heat.progress = 0.3;
    MediaItem other =
        shell(QStringLiteral("simkl:2"), QStringLiteral("Other"), QStringLiteral("simkl-watching"));
    MediaItem dark =
        shell(QStringLiteral("simkl:3"), QStringLiteral("Dark"), QStringLiteral("simkl-watching"));
    dark.tmdbId = 78; // the catalogue's Dark is another title
    library.state().simklWatching = {heat, other, dark};

    // A job ahead keeps the link waiting while a sync replaces the shelf.
    auto gate = std::make_shared<Completion>();
    detach(library.backgroundQueue().enqueue([gate]() -> QCoro::Task<> { co_await gate->wait(); },
                                             QStringLiteral("test-gate"), BackgroundPriority::high),
           QStringLiteral("test"));
    auto linked = std::make_shared<bool>(false);
    // The flag is passed as a parameter and not captured: the lambda object is gone after this
    // statement, while parameters live in the coroutine frame until it ends.
    detach(
        [](QCoro::Task<> t, std::shared_ptr<bool> flag) -> QCoro::Task<> {
            co_await t;
            *flag = true;
        }(library.trackers().simkl().scheduleRemoteShellLink(library.state().simklWatching), linked),
        QStringLiteral("test"));
    const MediaItem fresh = film(QStringLiteral("vod-fresh"), QStringLiteral("Fresh"));
    // The new shelf adds Fresh, drops Other and swaps the order of the remaining two. The link was
    // started with the old list, so writing that list back would undo all of this.
    library.state().simklWatching = {fresh, dark, heat};
    gate->complete();

    ASSERT_TRUE(inStep([&] { return *linked; }));
    const std::vector<MediaItem> &shelf = library.state().simklWatching;
    ASSERT_EQ(shelf.size(), 3u);
    // Heat was at index 0 when the link started and is at index 2 now, so the find has to be
    // applied by item and not by position. Other stays gone, and Dark remains a placeholder.
    EXPECT_EQ(shelf[0].id, u"vod-fresh");
    EXPECT_EQ(shelf[1].id, u"simkl:3");
    EXPECT_EQ(shelf[2].id, u"c-heat");
    // The remote film takes over the progress of the shell, as a local one would.
    EXPECT_DOUBLE_EQ(shelf[2].progress, 0.3);
    const std::vector<MediaItem> stored = runTask(storeFor().loadSimklWatching());
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[2].id, u"c-heat");
}

} // namespace

namespace {

TEST_F(LibraryTrackerRelinkTest, ASourceSyncThatBringsTheTitleRelinksTheWatchingShellTwoSecondsLater) {
    const QString path = dir.filePath(QStringLiteral("films.m3u"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The playlist writes the title with its year, "Arrival (2016)", while the shell has the bare
    // title and the year in a field of its own. The two still have to meet.
    file.write("#EXTM3U\n#EXTINF:-1 group-title=\"Movies\",Arrival "
               "(2016)\nhttp://streams.example/movie/arrival.mp4\n");
    file.close();
    LibraryProvider &library = makeLibrary();
    IptvSource s = source(QStringLiteral("a"));
    s.type = IptvSourceType::m3u;
    // A plain file path serves as the playlist address, so the sync needs no server.
    s.playlistUrl = path;
    library.sources().setList(makeSharedList<IptvSource>({s}));
    MediaItem watching =
        shell(QStringLiteral("simkl:movie-1"), QStringLiteral("Arrival"), QStringLiteral("simkl-watching"));
    watching.year = 2016;
    library.state().simklWatching = {watching};

    SourceSyncOptions manual;
    manual.reason = QStringLiteral("manual");
    // With errors rethrown, a failed sync shows up at this call and not as a timeout in the wait
    // further down.
    manual.rethrowErrors = true;
    runTask(library.sources().syncSource(QStringLiteral("a"), manual));
    // The sync has only armed the timer so far. The shell is replaced after the delay has passed
    // and the queued relink has run, which is why the wait below also moves the clock.
    EXPECT_TRUE(library.state().trackerRelinkTimer.active());

    ASSERT_TRUE(inStep([&] { return linesContaining(QStringLiteral("simkl-relink done")) > 0; }));
    EXPECT_EQ(
        linesContaining(QStringLiteral("tracker-relink after catalog growth reason=source-sync-done:a")), 1);
    ASSERT_EQ(library.state().simklWatching.size(), 1u);
    const MediaItem &linked = library.state().simklWatching.front();
    EXPECT_FALSE(isTrackerListShell(linked));
    EXPECT_EQ(linked.sourceId, QStringLiteral("a"));
    EXPECT_EQ(linked.playUrl, u"http://streams.example/movie/arrival.mp4");
}

} // namespace
