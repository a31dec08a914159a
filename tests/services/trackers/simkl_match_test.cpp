/*
 * These tests pin down how SIMKL list entries turn into shelf items: an entry that matches
 * something in the local catalogue becomes that local item, and one without a match becomes a
 * placeholder with no play address. Small builders make the local items, SIMKL entries and
 * placeholders that the tests feed to the shell, resolve, relink, sort and match functions.
 * Asynchronous functions run to completion through runTask, so each check sees a finished list.
 * Lists are shared pointers to constant vectors, and several checks compare the pointers
 * themselves to tell an untouched list from a rebuilt one.
 */
#include "services/simkl/simkl_match.h"

#include "services/trackers/tracker_list_shell.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Each call allocates a new vector, so two lists with equal contents still compare unequal as
// pointers. The relinking checks depend on this to prove that the very same list came back.
SimklItemList listOf(std::vector<MediaItem> items) {
    return std::make_shared<const std::vector<MediaItem>>(std::move(items));
}

// The play address is built from the id and so is never empty, which keeps these items from
// counting as placeholders.
MediaItem local(const char *id, const char *title, MediaKind kind = MediaKind::vod) {
    return MediaItem(QString::fromLatin1(id), QString::fromUtf8(title), QStringLiteral("http://h/%1").arg(id),
                     kind, MediaOrigin::iptvXtream);
}

// Status, episode counts and watch time stay unset unless a test fills them in. The kind also
// stays at its default, which the tests below expect to give a series; a film needs isShow set to
// false.
SimklLibraryItem entry(const char *title, std::optional<std::int64_t> tmdb = std::nullopt) {
    SimklLibraryItem e;
    e.title = QString::fromUtf8(title);
    e.ids.tmdb = tmdb;
    e.posterUrl = QStringLiteral("https://simkl.in/posters/p_m.jpg");
    return e;
}

QStringList idsOf(const std::vector<MediaItem> &items) {
    QStringList out;
    for (const MediaItem &m : items)
        out << m.id;
    return out;
}

// The play address is empty by default because a placeholder is recognised partly by having none.
// Only the id, the tags and that address vary, so a table row shows exactly what decides its
// result.
MediaItem shell(const char *id, QStringList tags, const char *playUrl = "") {
    MediaItem m(QString::fromLatin1(id), QStringLiteral("T"), QString::fromLatin1(playUrl), MediaKind::vod,
                MediaOrigin::url);
    m.tags = std::move(tags);
    return m;
}

} // namespace

TEST(SimklShellTest, PlaceholderTable) {
    // A Plex item can be playable without a play address: the server item id together with the
    // source id is enough, so its watchlist id and tag do not make it a placeholder.
    MediaItem plexPlayable = shell("plex-watchlist:1", {"plex-watchlist"});
    plexPlayable.origin = MediaOrigin::plex;
    plexPlayable.serverItemId = QStringLiteral("9");
    plexPlayable.sourceId = QStringLiteral("px");
    MediaItem plexBySimkl = plexPlayable;
    // The SIMKL id prefix must not override that either.
    plexBySimkl.id = QStringLiteral("simkl:5");
    // Tags are weighed before the id prefix. With the id "simkl:38", a plan tag moves the item
    // from watching to plan, and a trakt tag takes it out of both SIMKL groups while it stays a
    // tracker placeholder. A real play address outranks every tag, but one of blanks only counts
    // as missing.
    const struct {
        const char *name;
        MediaItem item;
        bool watching, plan, tracker;
    } cases[] = {
        {"simkl id", shell("simkl:38", {}), true, false, true},
        {"simkl tag", shell("x", {"simkl-watching"}), true, false, true},
        {"simkl id with a trakt tag", shell("simkl:38", {"trakt-watchlist"}), false, false, true},
        {"simkl id with a plan tag", shell("simkl:38", {"simkl-plantowatch"}), false, true, true},
        {"plan id", shell("simkl-plan:tmdb-603", {}), false, true, true},
        {"playable", shell("simkl:1", {"simkl-watching", "simkl-plantowatch"}, "http://h/a"), false, false,
         false},
        {"blank play address", shell("trakt:1", {}, "  "), false, false, true},
        {"plex playable", plexPlayable, false, false, false},
        {"plex playable by a simkl id", plexBySimkl, false, false, false},
        {"serializd", shell("serializd:2", {}), false, false, true},
        {"betaseries plan", shell("betaseries-plan:2", {}), false, false, true},
        {"letterboxd", shell("y", {"letterboxd-watchlist"}), false, false, true},
        {"plain", shell("vod-1", {"favourite"}), false, false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isSimklWatchingShell(c.item), c.watching) << c.name;
        EXPECT_EQ(isSimklPlanShell(c.item), c.plan) << c.name;
        EXPECT_EQ(isTrackerListShell(c.item), c.tracker) << c.name;
    }
}

TEST(SimklShellTest, ShellsFromListEntriesAndTheirKeys) {
    // Without a TMDB or AniList id, the IMDb id becomes the key after the "simkl:" prefix.
    SimklLibraryItem imdbOnly = entry("The Matrix");
    imdbOnly.ids.imdb = QStringLiteral("tt0133093");
    imdbOnly.isShow = false;
    EXPECT_EQ(simklLibraryShell(imdbOnly).id, QStringLiteral("simkl:tt0133093"));
    EXPECT_EQ(simklLibraryShell(imdbOnly).kind, MediaKind::vod);
    // With no ids at all the title becomes the key: lower case, with the run of two spaces turned
    // into a single hyphen.
    EXPECT_EQ(simklLibraryShell(entry("The  Matrix")).id, QStringLiteral("simkl:the-matrix"));
    // The tag passed in selects the prefix, so the same entry gets different ids on the plan and
    // watching shelves.
    EXPECT_EQ(simklLibraryShell(entry("X", 603), QStringLiteral("simkl-plantowatch")).id,
              QStringLiteral("simkl-plan:tmdb-603"));
    // This entry has both a TMDB id (5) and an AniList id (21), and the AniList id is expected to
    // win in the key. Progress comes from the episode counts, 3 / 12 = 0.25, and the subtitle
    // joins those counts with the next episode.
    SimklLibraryItem anime = entry("Mushishi", 5);
    anime.ids.anilist = 21;
    anime.watchedEpisodes = 3;
    anime.totalEpisodes = 12;
    anime.nextToWatch = QStringLiteral("S01E04");
    const MediaItem s = simklLibraryShell(anime);
    EXPECT_EQ(s.id, QStringLiteral("simkl:al-21"));
    EXPECT_EQ(s.kind, MediaKind::series);
    EXPECT_TRUE(s.playUrl.isEmpty());
    EXPECT_DOUBLE_EQ(s.progress, 0.25);
    EXPECT_EQ(s.subtitle, QStringLiteral("3/12 eps \u00b7 Next S01E04"));
    EXPECT_EQ(s.posterUrl, anime.posterUrl);
    EXPECT_EQ(s.thumbnailUrl, anime.posterUrl);
    EXPECT_EQ(s.tags, QStringList{QStringLiteral("simkl-watching")});
    EXPECT_TRUE(isSimklWatchingShell(s));
}

TEST(SimklShellTest, ResolvingListsIntoLocalItemsAndPlaceholders) {
    MediaItem heat = local("heat", "Heat");
    heat.tmdbId = 949;
    heat.progress = 0.01;
    // The plan tag is already present and stands first, which lets the plan check below show that
    // it is moved to the end and not added twice.
    heat.tags = {QStringLiteral("simkl-plantowatch"), QStringLiteral("x")};
    MediaItem halfway = local("dark", "Dark", MediaKind::series);
    halfway.progress = 0.5;
    const SimklItemList catalog = listOf({heat, halfway});

    // One of two episodes gives a progress of 0.5, well above the 0.01 stored locally.
    SimklLibraryItem heatEntry = entry("Heat", 949);
    heatEntry.watchedEpisodes = 1;
    heatEntry.totalEpisodes = 2;
    heatEntry.lastWatchedAt = DateTime::fromMsSinceEpoch(2000);
    // No TMDB id here, so this entry can reach the local series only through its title.
    SimklLibraryItem darkEntry = entry("Dark");
    darkEntry.watchedEpisodes = 3;
    darkEntry.totalEpisodes = 10;
    darkEntry.lastWatchedAt = DateTime::fromMsSinceEpoch(1000);
    SimklLibraryItem other = entry("Other");
    other.status = QStringLiteral("completed");
    // Neither Zeta nor Alpha has a watch time, and they are passed in reverse alphabetical order,
    // so the result shows the sort by title behind the dated items. Zeta also has no status, which
    // still counts as watching.
    SimklLibraryItem zeta = entry("Zeta Show");
    SimklLibraryItem alpha = entry("Alpha Show");
    alpha.status = QStringLiteral("watching");

    // Heat is passed twice and must appear once, and the completed entry drops out, so six entries
    // give four items. The dated ones lead, newest first: 2000 before 1000.
    const auto watching = runTask(resolveSimklWatchingItemsAsync(
        {heatEntry, darkEntry, other, zeta, alpha, heatEntry}, catalog, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(idsOf(watching), (QStringList{"heat", "dark", "simkl:alpha-show", "simkl:zeta-show"}));
    EXPECT_DOUBLE_EQ(watching[0].progress, 0.5); // 0.01 takes SIMKL's progress
    EXPECT_DOUBLE_EQ(watching[1].progress, 0.5); // 0.5 stays above SIMKL's 0.3
    EXPECT_EQ(watching[1].subtitle, QStringLiteral("3/10 eps"));
    EXPECT_EQ(watching[0].lastWatchedAt, DateTime::fromMsSinceEpoch(2000));
    EXPECT_EQ(watching[0].posterUrl, heatEntry.posterUrl);

    SimklLibraryItem planned = entry("Heat", 949);
    // The spelling with spaces must be understood as a plan status.
    planned.status = QStringLiteral("plan to watch");
    const auto index = std::make_shared<const SimklMatchIndex>(*catalog);
    // Alpha is left out because its status is watching, while the entry without any status is
    // kept. A missing status therefore passes both the plan and the watching resolver.
    const auto plan = runTask(resolveSimklPlanToWatchItemsAsync({planned, alpha, entry("New", 1)}, catalog,
                                                                nullptr, nullptr, index, nullptr));
    EXPECT_EQ(idsOf(plan), (QStringList{"heat", "simkl-plan:tmdb-1"}));
    EXPECT_EQ(plan[0].tags, (QStringList{"x", "simkl-plantowatch"}));
    EXPECT_EQ(plan[1].tags, QStringList{"simkl-plantowatch"});
}

TEST(SimklShellTest, RelinkingStoredShelves) {
    MediaItem heat = local("heat", "Heat");
    heat.tmdbId = 949;
    heat.progress = 0.2;
    heat.tags = {QStringLiteral("hd")};
    MediaItem series = local("series-9", "Dark", MediaKind::series);
    series.streamId = QStringLiteral("9");
    const auto index = std::make_shared<const SimklMatchIndex>(std::vector<MediaItem>{heat, series});

    MediaItem planShell = simklLibraryShell(entry("Heat", 949), QStringLiteral("simkl-plantowatch"));
    planShell.progress = 0.4;
    planShell.subtitle = QStringLiteral("from simkl");
    MediaItem unmatched = simklLibraryShell(entry("Nowhere", 1), QStringLiteral("simkl-plantowatch"));
    // The list holds a placeholder for Heat and also the local Heat. Once the placeholder is
    // linked the two are duplicates, so three items shrink to two.
    const SimklItemList plan = listOf({planShell, unmatched, heat});
    const SimklItemList relinked = runTask(relinkSimklPlanItemsAsync(plan, index));
    // A changed shelf comes back as a new list; the one passed in is constant and stays as it was.
    ASSERT_NE(relinked, plan);
    EXPECT_EQ(idsOf(*relinked), (QStringList{"heat", "simkl-plan:tmdb-1"}));
    // The placeholder's progress (0.4 against the local 0.2) and subtitle carry over, while the
    // id, the play address and the tag "hd" come from the local item.
    EXPECT_DOUBLE_EQ(relinked->front().progress, 0.4);
    EXPECT_EQ(relinked->front().subtitle, QStringLiteral("from simkl"));
    EXPECT_EQ(relinked->front().tags, (QStringList{"hd", "simkl-plantowatch"}));
    EXPECT_EQ(relinked->front().playUrl, heat.playUrl);

    // When nothing can be linked, the same pointer is returned, so a caller can detect "no change"
    // without comparing items. The empty list follows the same rule.
    const SimklItemList nothing = listOf({unmatched});
    EXPECT_EQ(runTask(relinkSimklPlanItemsAsync(nothing, index)), nothing);
    const SimklItemList empty = listOf({});
    EXPECT_EQ(runTask(relinkSimklPlanItemsAsync(empty, index)), empty);

    MediaItem watchShell = simklLibraryShell(entry("Heat", 949));
    const SimklItemList watching = listOf({watchShell, simklLibraryShell(entry("Nowhere", 1))});
    const SimklItemList linked = runTask(relinkSimklWatchingItemsAsync(watching, index));
    EXPECT_EQ(linked->front().id, QStringLiteral("heat"));
    // Unlike the plan shelf, the watching shelf adds no SIMKL tag to the local item.
    EXPECT_EQ(linked->front().tags, QStringList{QStringLiteral("hd")});
    const SimklItemList unmatchedOnly = listOf({simklLibraryShell(entry("Nowhere", 1))});
    EXPECT_EQ(runTask(relinkSimklWatchingItemsAsync(unmatchedOnly, index)), unmatchedOnly);

    // Episodes on the watching shelf become their series, else a series placeholder.
    MediaItem episode = local("ep-1", "Episode 5");
    // This equals the stream id of the local series, not its item id "series-9", so the link from
    // episode to series runs through the stream id.
    episode.seriesId = QStringLiteral("9");
    episode.seasonNumber = 1;
    episode.episodeNumber = 5;
    episode.progress = 0.7;
    episode.subtitle = QStringLiteral("Dark \u00b7 S01E05");
    // No series has the id 404, so this copy must turn into a placeholder keyed by that series id.
    // Its title is the part of the subtitle before the dot.
    MediaItem orphan = episode;
    orphan.id = QStringLiteral("ep-2");
    orphan.seriesId = QStringLiteral("404");
    orphan.subtitle = QStringLiteral("Show Name \u00b7 3/10 eps");
    const SimklItemList episodes = runTask(relinkSimklWatchingItemsAsync(listOf({episode, orphan}), index));
    ASSERT_EQ(episodes->size(), 2u);
    EXPECT_EQ((*episodes)[0].id, QStringLiteral("series-9"));
    // The series takes over the progress and subtitle of the episode it replaces, so the shelf
    // still shows where watching stopped.
    EXPECT_DOUBLE_EQ((*episodes)[0].progress, 0.7);
    EXPECT_EQ((*episodes)[0].subtitle, QStringLiteral("Dark \u00b7 S01E05"));
    EXPECT_EQ((*episodes)[1].id, QStringLiteral("simkl:404"));
    EXPECT_EQ((*episodes)[1].kind, MediaKind::series);
    EXPECT_EQ((*episodes)[1].title, QStringLiteral("Show Name"));
}

TEST(SimklShellTest, OrphanEpisodeTitlesAndKeys) {
    MediaItem ep(QStringLiteral("own-id"), QStringLiteral("Episode 5"), QString(), MediaKind::vod,
                 MediaOrigin::url);
    ep.seasonNumber = 1;
    // Neither text can serve as a show name: "Episode 5" is generic and the subtitle starts with
    // an episode count. With no series id either, the item's own id has to fill both the title and
    // the key.
    ep.subtitle = QStringLiteral("3/10 eps \u00b7 Next S01E04");
    EXPECT_EQ(watchingShellFromOrphanEpisode(ep).title, QStringLiteral("own-id"));
    EXPECT_EQ(watchingShellFromOrphanEpisode(ep).id, QStringLiteral("simkl:own-id"));
    // A series id, trimmed of its blanks, ranks above the item's own id as a title.
    ep.seriesId = QStringLiteral(" show-7 ");
    EXPECT_EQ(watchingShellFromOrphanEpisode(ep).title, QStringLiteral("show-7"));
    // For the key, the TMDB id outranks the series id.
    ep.tmdbId = 66;
    EXPECT_EQ(watchingShellFromOrphanEpisode(ep).id, QStringLiteral("simkl:tmdb-66"));
    // A title that is not a generic episode label is used as it stands, ahead of the series id.
    ep.title = QStringLiteral("Pilot");
    EXPECT_EQ(watchingShellFromOrphanEpisode(ep).title, QStringLiteral("Pilot"));
    // A film has no season, episode or series id, so there is nothing to promote and the result is
    // empty.
    EXPECT_FALSE(promoteWatchingEpisodeHit(local("film", "Film"), SimklMatchIndex()));
}

TEST(SimklShellTest, ShelfOrderAndOneOffMatch) {
    std::vector<MediaItem> shelf{local("b", "Beta"), local("a", "alpha"), local("n", "New"),
                                 local("o", "Old"), local("c", "Alpha")};
    shelf[2].lastWatchedAt = DateTime::fromMsSinceEpoch(2000);
    shelf[3].lastWatchedAt = DateTime::fromMsSinceEpoch(1000);
    sortWatchingShelf(shelf);
    // Items with a watch time come first, newest first. The rest follow by title with case
    // counted, so capitals sort ahead of small letters: "Alpha" (c), "Beta" (b), "alpha" (a).
    EXPECT_EQ(idsOf(shelf), (QStringList{"n", "o", "c", "b", "a"}));

    MediaItem inHistory = local("h", "Heat");
    inHistory.tmdbId = 949;
    SimklIds ids;
    ids.tmdb = 949;
    // The first list is empty, so the TMDB id has to be found in the second one.
    EXPECT_EQ(
        matchSimklIdsToLocal(ids, listOf({}), listOf({inHistory}), std::nullopt, nullptr, std::nullopt)->id,
        QStringLiteral("h"));
    // With no ids and no other lists, the title alone finds the item in the last list. "heat"
    // matches "Heat", so case is ignored here.
    EXPECT_EQ(matchSimklIdsToLocal(SimklIds{}, nullptr, nullptr, QStringLiteral("heat"), nullptr,
                                   std::nullopt, listOf({inHistory}))
                  ->id,
              QStringLiteral("h"));
}
