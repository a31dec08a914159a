/*
 * Checks how tracker entries (status, counts, position, progress) are merged into the local
 * catalog and watch history. The fixture builds immutable lists and a match index, runs
 * applyEntries and keeps the inputs, so a result that changed nothing can be recognised by pointer
 * equality. Cases with a known episode list call applySeriesEpisodes directly, and the helpers
 * that work out watched and next episodes are tested at the end without the fixture. Between them
 * the cases fix the progress thresholds, the synthesised episode ids, the up-next seed, the
 * unwatched mark and the order and length of the history.
 */
#include "services/trackers/tracker_progress_merger.h"

#include "models/watch_history.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

using List = TrackerProgressMerger::List;

// Comparing two such lists with EXPECT_EQ compares the shared pointers, not the items. That is how
// the tests tell a list handed back untouched from one rebuilt with equal contents.
List itemList(std::vector<MediaItem> items) {
    return std::make_shared<const std::vector<MediaItem>>(std::move(items));
}

// An entry built with the same tmdb number finds this film by that id alone, since entry() gives
// it a different title. seriesId stays unset, which is what makes the item a film and not an
// episode.
MediaItem film(const char *id, double progress, std::int64_t tmdb) {
    MediaItem m(QString::fromLatin1(id), QStringLiteral("Film %1").arg(tmdb),
                QStringLiteral("http://h/f.mp4"), MediaKind::vod, MediaOrigin::iptvXtream);
    m.progress = progress;
    m.tmdbId = tmdb;
    return m;
}

// A series without a play address. Its stream id 77 ends up in the synthesised episode ids
// (tracker-ep:77:s1e1) and in the seriesId of the episodes, which also take over its title and
// poster.
MediaItem show(std::int64_t tmdb) {
    MediaItem m(QStringLiteral("series-1"), QStringLiteral("Dark"), QString(), MediaKind::series,
                MediaOrigin::iptvXtream);
    m.streamId = QStringLiteral("77");
    m.tmdbId = tmdb;
    m.posterUrl = QStringLiteral("http://h/p.jpg");
    return m;
}

// The update time is a fixed instant, so tests can compare it with the lastWatchedAt that the
// merge writes. Progress, counts, season and episode are not set here; a test sets those it is
// about.
TrackerStatusEntry entry(TrackerStatusKind status, std::int64_t tmdb) {
    TrackerStatusEntry e;
    e.status = status;
    e.tmdbId = tmdb;
    e.title = QStringLiteral("Entry %1").arg(tmdb);
    e.updatedAt = DateTime::fromMsSinceEpoch(1'700'000'000'000);
    return e;
}

// The pointer leads into the list and is valid only as long as the list lives. Null means that no
// item has the id, which tests also use to show that an episode was not written.
const MediaItem *find(const List &list, const QString &id) {
    for (const MediaItem &m : *list)
        if (m.id == id)
            return &m;
    return nullptr;
}

// Keeps the inputs of the latest merge, so that a test can compare the result with the very lists
// that went in.
class MergerTest : public ::testing::Test {
protected:
    // Each call replaces catalogList, historyList and index, so checks against them have to come
    // before the next call. Without a history argument the merge gets an empty list, not a null
    // one.
    TrackerProgressMergeResult merge(std::vector<MediaItem> catalog, std::vector<TrackerStatusEntry> entries,
                                     std::vector<MediaItem> history = {}) {
        // The catalog is copied, because the index below is built from the same vector; moving it
        // here would leave the index with nothing to match. The history has no later use and can
        // be moved.
        catalogList = itemList(catalog);
        historyList = itemList(std::move(history));
        index = SimklMatchIndex(catalog);
        return TrackerProgressMerger::applyEntries(catalogList, entries, historyList, index, clock);
    }

    ManualClock clock;
    List catalogList;
    List historyList;
    SimklMatchIndex index;
};

} // namespace

TEST_F(MergerTest, FilmThresholds) {
    // Each row sets a tracker status and progress against a local progress. A lead must be clear
    // to count: 0.40 against 0.398 gains 0.002 and is ignored, while 0.40 against 0.30 is applied.
    // A completed entry without progress stands for 1.0, but a film at 0.96 locally already passes
    // as watched and is left alone.
    const struct {
        const char *name;
        TrackerStatusKind status;
        std::optional<double> entryProgress;
        double localProgress;
        std::optional<double> applied; // none: nothing changes
    } cases[] = {
        {"watching at 0.97 is no film watch", TrackerStatusKind::watching, 0.97, 0.0, std::nullopt},
        {"completed against 0.96", TrackerStatusKind::completed, std::nullopt, 0.96, std::nullopt},
        {"completed against 0.5", TrackerStatusKind::completed, std::nullopt, 0.5, 1.0},
        {"not 0.005 ahead", TrackerStatusKind::watching, 0.40, 0.398, std::nullopt},
        {"clearly ahead", TrackerStatusKind::watching, 0.40, 0.30, 0.40},
        {"not started", TrackerStatusKind::watching, 0.02, 0.0, std::nullopt},
        {"on hold", TrackerStatusKind::hold, 0.5, 0.0, std::nullopt},
        {"dropped", TrackerStatusKind::dropped, 0.5, 0.0, std::nullopt},
        {"plan to watch", TrackerStatusKind::planToWatch, 0.5, 0.0, std::nullopt},
        {"watchlist", TrackerStatusKind::watchlist, 0.5, 0.0, std::nullopt},
    };
    for (const auto &c : cases) {
        TrackerStatusEntry e = entry(c.status, 603);
        e.progress = c.entryProgress;
        e.imdbId = QStringLiteral("tt0133093");
        const auto r = merge({film("f", c.localProgress, 603)}, {e});
        EXPECT_EQ(r.changed, c.applied.has_value()) << c.name;
        if (!c.applied) {
            // With nothing to apply, the merge has to hand back the input lists themselves, not
            // equal copies.
            EXPECT_EQ(r.history, historyList) << c.name;
            EXPECT_EQ(r.catalog, catalogList) << c.name;
            continue;
        }
        EXPECT_EQ(r.moviesUpdated, 1) << c.name;
        // ASSERT and not EXPECT, since the next lines read the first summary.
        ASSERT_EQ(r.summaries.size(), 1u);
        EXPECT_TRUE(r.summaries[0].isMovie);
        EXPECT_EQ(r.summaries[0].id, e.identityKey());
        const MediaItem *inHistory = find(r.history, QStringLiteral("f"));
        ASSERT_TRUE(inHistory) << c.name;
        EXPECT_DOUBLE_EQ(inHistory->progress, *c.applied);
        // The watch time is the entry's own and not the clock's, so the film is placed in the
        // history by the tracker's time.
        EXPECT_EQ(inHistory->lastWatchedAt, e.updatedAt);
        // film() sets no IMDb id, so this one can only have come from the entry.
        EXPECT_EQ(inHistory->imdbId, QStringLiteral("tt0133093"));
        EXPECT_DOUBLE_EQ(find(r.catalog, QStringLiteral("f"))->progress, *c.applied);
    }
}

// Id and progress would be enough to update a film; only the seriesId sets this item apart.
TEST_F(MergerTest, AnEpisodeMatchedAsAFilmIsSkipped) {
    MediaItem episodeLike = film("ep", 0, 9);
    episodeLike.seriesId = QStringLiteral("x");
    TrackerStatusEntry e = entry(TrackerStatusKind::watching, 9);
    e.progress = 0.5;
    // The index never holds episodes, so the match falls to nothing.
    EXPECT_FALSE(merge({episodeLike}, {e}).changed);
}

// With a count of five and no position, the merge makes up S01E01 to S01E05 at 1.0 and seeds
// S01E06 at 0.0 with the up-next tag. That gives six history items but five marked, because the
// seed is not a watched episode. The series gets 5 / 10 = 0.5.
TEST_F(MergerTest, FiveWatchedEpisodesSeedTheSixth) {
    TrackerStatusEntry e = entry(TrackerStatusKind::watching, 1);
    e.watchedEpisodes = 5;
    e.totalEpisodes = 10;
    const auto r = merge({show(1)}, {e});
    ASSERT_TRUE(r.changed);
    EXPECT_EQ(r.episodesMarked, 5);
    for (int k = 1; k <= 5; ++k) {
        const MediaItem *ep = find(r.history, QStringLiteral("tracker-ep:77:s1e%1").arg(k));
        ASSERT_TRUE(ep) << k;
        EXPECT_DOUBLE_EQ(ep->progress, 1.0);
        EXPECT_EQ(ep->seriesId, QStringLiteral("77"));
        // The title pads the episode number to two digits (S01E05), the id does not (s1e5).
        EXPECT_EQ(ep->title, QStringLiteral("Dark \u00b7 S01E%1").arg(k, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(ep->posterUrl, QStringLiteral("http://h/p.jpg"));
        EXPECT_FALSE(ep->tags.contains(QStringLiteral("continue-up-next")));
    }
    const MediaItem *next = find(r.history, QStringLiteral("tracker-ep:77:s1e6"));
    ASSERT_TRUE(next);
    EXPECT_DOUBLE_EQ(next->progress, 0.0);
    EXPECT_EQ(next->tags, QStringList{QStringLiteral("continue-up-next")});
    ASSERT_EQ(r.summaries.size(), 1u);
    EXPECT_EQ(r.summaries[0].next, QStringLiteral("S01E06"));
    EXPECT_EQ(r.summaries[0].marked, 5);
    // The series takes its share of watched episodes.
    EXPECT_DOUBLE_EQ(find(r.catalog, QStringLiteral("series-1"))->progress, 0.5);
    EXPECT_EQ(r.history->size(), 6u);
}

// A count of sixty with no episode list yields forty made-up episodes and no more.
TEST_F(MergerTest, SynthesisedListsStopAtFortyAndNextUpMarksNothingBefore) {
    TrackerStatusEntry sixty = entry(TrackerStatusKind::watching, 1);
    sixty.watchedEpisodes = 60;
    const auto r = merge({show(1)}, {sixty});
    EXPECT_EQ(r.episodesMarked, 40);
    EXPECT_TRUE(find(r.history, QStringLiteral("tracker-ep:77:s1e40")));
    EXPECT_FALSE(find(r.history, QStringLiteral("tracker-ep:77:s1e41")));

    // A position without progress means that this episode is the next one. Nothing lies before
    // S01E01, so the count of three is ignored, no episode is marked and the seed is the whole
    // history.
    TrackerStatusEntry atFirst = entry(TrackerStatusKind::watching, 1);
    atFirst.seasonNumber = 1;
    atFirst.episodeNumber = 1;
    atFirst.watchedEpisodes = 3;
    const auto seeded = merge({show(1)}, {atFirst});
    EXPECT_EQ(seeded.episodesMarked, 0);
    ASSERT_EQ(seeded.history->size(), 1u);
    EXPECT_EQ(seeded.history->front().id, QStringLiteral("tracker-ep:77:s1e1"));
    EXPECT_TRUE(seeded.history->front().tags.contains(QStringLiteral("continue-up-next")));

    // An episode in progress is written with the entry's progress, not as up next.
    TrackerStatusEntry midway = entry(TrackerStatusKind::watching, 1);
    midway.seasonNumber = 2;
    midway.episodeNumber = 3;
    midway.progress = 0.4;
    const auto inProgress = merge({show(1)}, {midway});
    const MediaItem *ep = find(inProgress.history, QStringLiteral("tracker-ep:77:s2e3"));
    ASSERT_TRUE(ep);
    EXPECT_DOUBLE_EQ(ep->progress, 0.4);
    EXPECT_FALSE(ep->tags.contains(QStringLiteral("continue-up-next")));
    // The episode before the one in progress is written as well, although the entry has no count
    // of watched episodes.
    EXPECT_TRUE(find(inProgress.history, QStringLiteral("tracker-ep:77:s2e2")));
}

TEST_F(MergerTest, ACompletedSeriesWithItsEpisodeList) {
    // A real title such as Pilot is kept, while a bare "Episode 2" says nothing outside its series
    // and gives way to the series name with S01E02. The third shows that the accented upper-case
    // form is treated alike. It becomes S02E01, so the numbers come from the fields and not from
    // the text.
    const std::vector<TrackerEpisodeRef> refs{
        {QStringLiteral("e1"), 1, 1, QStringLiteral("Pilot"), QStringLiteral("http://h/1.mp4")},
        {QStringLiteral("e2"), 1, 2, QStringLiteral("Episode 2"), QString()},
        {QStringLiteral("e3"), 2, 1, QStringLiteral("\u00c9PISODE 1"), QString()},
    };
    TrackerStatusEntry e = entry(TrackerStatusKind::completed, 1);
    const List catalog = itemList({show(1)});
    const List history = itemList({});
    // Ids and play addresses are taken from the refs, so the history holds e1 to e3 here and no
    // tracker-ep ids.
    const auto r = TrackerProgressMerger::applySeriesEpisodes(catalog, e, refs, history, show(1), clock);
    ASSERT_TRUE(r.changed);
    EXPECT_EQ(r.episodesMarked, 3);
    EXPECT_EQ(r.history->size(), 3u);
    EXPECT_EQ(find(r.history, QStringLiteral("e1"))->title, QStringLiteral("Pilot"));
    EXPECT_EQ(find(r.history, QStringLiteral("e1"))->playUrl, QStringLiteral("http://h/1.mp4"));
    EXPECT_EQ(find(r.history, QStringLiteral("e2"))->title, QStringLiteral("Dark \u00b7 S01E02"));
    EXPECT_EQ(find(r.history, QStringLiteral("e3"))->title, QStringLiteral("Dark \u00b7 S02E01"));
    EXPECT_DOUBLE_EQ(find(r.catalog, QStringLiteral("series-1"))->progress, 1.0);

    // Going from 0.996 to 1.0 would gain only 0.004, too little to touch the progress of the
    // series.
    MediaItem nearlyDone = show(1);
    nearlyDone.progress = 0.996;
    const auto kept = TrackerProgressMerger::applySeriesEpisodes(itemList({nearlyDone}), e, refs, history,
                                                                 nearlyDone, clock);
    EXPECT_DOUBLE_EQ(find(kept.catalog, QStringLiteral("series-1"))->progress, 0.996);
    // Nothing to apply: the lists themselves come back.
    const auto none = TrackerProgressMerger::applySeriesEpisodes(catalog, e, {}, history, show(1), clock);
    EXPECT_FALSE(none.changed);
    EXPECT_EQ(none.history, history);
}

TEST_F(MergerTest, EpisodesAlreadyWatchedOrSeededAreNotWrittenAgain) {
    // The id h1 is not a synthesised one. The item is recognised as S01E01 of the show by its
    // seriesId 77, season and episode, so comparing ids alone would write the same episode twice.
    MediaItem watched(QStringLiteral("h1"), QStringLiteral("E1"), QStringLiteral("u"), MediaKind::vod,
                      MediaOrigin::iptvXtream);
    watched.seriesId = QStringLiteral("77");
    watched.seasonNumber = 1;
    watched.episodeNumber = 1;
    watched.progress = 0.96;
    MediaItem started = watched;
    started.id = QStringLiteral("h2");
    started.episodeNumber = 2;
    started.progress = 0.30;
    TrackerStatusEntry e = entry(TrackerStatusKind::watching, 1);
    // This position makes S01E02 the next episode and S01E01 a watched one. Seeding S01E02 anyway
    // would throw away the 0.30 already reached.
    e.seasonNumber = 1;
    e.episodeNumber = 2;
    e.watchedEpisodes = 1;
    const auto r = merge({show(1)}, {e}, {watched, started});
    // S01E01 stands at 0.96 and S01E02 at 0.30: nothing is written.
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(r.history, historyList);
    EXPECT_DOUBLE_EQ(find(r.history, QStringLiteral("h1"))->progress, 0.96);
    EXPECT_DOUBLE_EQ(find(r.history, QStringLiteral("h2"))->progress, 0.30);
    EXPECT_FALSE(find(r.history, QStringLiteral("h2"))->tags.contains(QStringLiteral("continue-up-next")));

    // This is what an earlier merge leaves behind: progress 0 plus the tag. Merging the same entry
    // again must not count as a change.
    MediaItem seeded = started;
    seeded.progress = 0;
    seeded.tags = {QStringLiteral("continue-up-next")};
    const auto again = merge({show(1)}, {e}, {watched, seeded});
    EXPECT_FALSE(again.changed);
}

// A film or episode the user marked unwatched (no progress since a time)
// stays so against a tracker entry that is not newer; a newer watch, an
// entry never opened here and a seeded next episode are marked as before.
TEST_F(MergerTest, AnEntryMarkedUnwatchedStaysUnwatchedAgainstAnOlderTrackerEntry) {
    // Tracker times are set around this instant, and only a strictly newer one wins: 24 hours
    // earlier, equal or missing keeps 0.0, one hour later gives 1.0. The seeded row also has
    // progress 0 and a time; its tag alone shows that it is not an unwatched mark.
    const DateTime mark = DateTime::fromMsSinceEpoch(1'700'000'000'000);
    const std::int64_t hourMs = 3600 * 1000;
    const struct {
        const char *name;
        std::optional<DateTime> markedAt; // none: never opened here
        std::optional<DateTime> trackerAt;
        bool upNext;
        double expected;
    } cases[] = {
        {"older completion", mark, mark.addMs(-24 * hourMs), false, 0.0},
        {"completion at the mark", mark, mark, false, 0.0},
        {"completion without a time", mark, std::nullopt, false, 0.0},
        {"newer completion", mark, mark.addMs(hourMs), false, 1.0},
        {"never opened here", std::nullopt, mark.addMs(-24 * hourMs), false, 1.0},
        {"a seeded next episode", mark, mark.addMs(-24 * hourMs), true, 1.0},
    };
    for (const auto &c : cases) {
        TrackerStatusEntry completed = entry(TrackerStatusKind::completed, 603);
        completed.updatedAt = c.trackerAt;
        MediaItem f = film("f", 0.0, 603);
        f.lastWatchedAt = c.markedAt;
        if (c.upNext)
            f.tags = {QStringLiteral("continue-up-next")};
        // A film never opened here has no history item at all, while a marked one stands in both
        // lists with the same time.
        std::vector<MediaItem> history;
        if (c.markedAt)
            history.push_back(f);
        const auto films = merge({f}, {completed}, history);
        EXPECT_DOUBLE_EQ(find(films.catalog, QStringLiteral("f"))->progress, c.expected) << c.name;
        EXPECT_EQ(films.changed, c.expected > 0) << c.name;

        // The same for the first episode of a completed series.
        MediaItem first(QStringLiteral("e1"), QStringLiteral("Pilot"), QStringLiteral("u"), MediaKind::vod,
                        MediaOrigin::iptvXtream);
        first.seriesId = QStringLiteral("77");
        first.seasonNumber = 1;
        first.episodeNumber = 1;
        // The row without a mark still gets a time here, together with progress 0.5 below.
        // Progress above zero is no unwatched mark, so the completion applies although it is 24
        // hours older.
        first.lastWatchedAt = c.markedAt.value_or(mark);
        if (c.upNext)
            first.tags = {QStringLiteral("continue-up-next")};
        if (!c.markedAt)
            first.progress = 0.5; // started here, not marked
        const std::vector<TrackerEpisodeRef> refs{{QStringLiteral("e1"), 1, 1, QStringLiteral("Pilot"), {}},
                                                  {QStringLiteral("e2"), 1, 2, QStringLiteral("Next"), {}}};
        TrackerStatusEntry series = entry(TrackerStatusKind::completed, 1);
        series.updatedAt = c.trackerAt;
        const auto episodes = TrackerProgressMerger::applySeriesEpisodes(itemList({show(1)}), series, refs,
                                                                         itemList({first}), show(1), clock);
        ASSERT_TRUE(episodes.changed) << c.name; // the second episode is marked in any case
        EXPECT_DOUBLE_EQ(find(episodes.history, QStringLiteral("e2"))->progress, 1.0) << c.name;
        EXPECT_DOUBLE_EQ(find(episodes.history, QStringLiteral("e1"))->progress, c.expected > 0 ? 1.0 : 0.0)
            << c.name;
    }
}

TEST_F(MergerTest, HistoryIsNewestFirstStableAndCut) {
    std::vector<MediaItem> history;
    // Integer division gives old0 and old1 the same time, old2 and old3 one second less, and so on
    // down to old398 and old399 at 199 seconds before the first. With the film added there are 401
    // items to order and cut.
    for (int k = 0; k < 400; ++k) {
        MediaItem m(QStringLiteral("old%1").arg(k), QStringLiteral("Old"), QStringLiteral("u"),
                    MediaKind::vod, MediaOrigin::url);
        // Pairs of equal times keep their order.
        m.lastWatchedAt = DateTime::fromMsSinceEpoch(1'600'000'000'000 - (k / 2) * 1000);
        history.push_back(m);
    }
    history[10].lastWatchedAt.reset();
    TrackerStatusEntry e = entry(TrackerStatusKind::watching, 603);
    e.progress = 0.5;
    const auto r = merge({film("f", 0, 603)}, {e}, history);
    ASSERT_TRUE(r.changed);
    ASSERT_EQ(r.history->size(), kWatchHistoryCap);
    // The film carries the entry's time of 1,700,000,000,000 ms, later than the 1,600,000,000,000
    // of old0, and so leads the list.
    EXPECT_EQ(r.history->front().id, QStringLiteral("f"));
    EXPECT_EQ((*r.history)[1].id, QStringLiteral("old0"));
    EXPECT_EQ((*r.history)[2].id, QStringLiteral("old1"));
    // The entry without a time sorts last and is the one cut.
    EXPECT_FALSE(find(r.history, QStringLiteral("old10")));
    EXPECT_EQ(r.history->back().id, QStringLiteral("old399"));
}

TEST_F(MergerTest, TheAsynchronousMergeGivesTheSameResult) {
    TrackerStatusEntry e = entry(TrackerStatusKind::completed, 603);
    const List catalog = itemList({film("f", 0.2, 603)});
    // Built from the same items as the catalog, as in the fixture, but passed by shared pointer,
    // where the synchronous call takes the index itself.
    auto shared = std::make_shared<const SimklMatchIndex>(*catalog);
    const auto r =
        runTask(TrackerProgressMerger::applyEntriesAsync(catalog, {e}, itemList({}), shared, clock));
    EXPECT_TRUE(r.changed);
    EXPECT_DOUBLE_EQ(r.history->front().progress, 1.0);
}

// Watched pairs have three sources. A position without progress gives the episodes before it, even
// against a count; a count gives that many from the start of the list; progress alone gives its
// share of the list.
TEST(MergerPairsTest, WatchedPairsAndNextEpisode) {
    using Pairs = std::vector<TrackerProgressMerger::Pair>;
    const std::vector<TrackerEpisodeRef> refs{
        {"a", 1, 1, {}, {}}, {"b", 1, 2, {}, {}}, {"c", 1, 3, {}, {}}, {"d", 2, 1, {}, {}}};
    TrackerStatusEntry e;
    e.watchedEpisodes = 3;
    e.seasonNumber = 1;
    e.episodeNumber = 2;
    // Next up at S01E02: the one episode before it, not the three counted.
    EXPECT_EQ(TrackerProgressMerger::resolveWatchedPairs(e, refs), (Pairs{{1, 1}}));
    e.progress = 0.5; // neither next-up nor the share of the show
    EXPECT_EQ(TrackerProgressMerger::resolveWatchedPairs(e, refs), (Pairs{{1, 1}, {1, 2}, {1, 3}}));
    // Half of four refs is two, S01E01 and S01E02. The next episode is the first ref not among the
    // watched ones, S01E03, and with all four watched there is none.
    TrackerStatusEntry byProgress;
    byProgress.progress = 0.5;
    EXPECT_EQ(TrackerProgressMerger::resolveWatchedPairs(byProgress, refs), (Pairs{{1, 1}, {1, 2}}));
    EXPECT_EQ(TrackerProgressMerger::resolveNextEpisode(byProgress, refs, {{1, 1}, {1, 2}}),
              (TrackerProgressMerger::Pair{1, 3}));
    EXPECT_FALSE(
        TrackerProgressMerger::resolveNextEpisode(byProgress, refs, {{1, 1}, {1, 2}, {1, 3}, {2, 1}}));
    // Without refs the pairs are made up from the position and stay within its season: S03E04
    // gives episodes 1 to 3 of season 3 and nothing for seasons 1 and 2.
    TrackerStatusEntry later;
    later.seasonNumber = 3;
    later.episodeNumber = 4;
    EXPECT_EQ(TrackerProgressMerger::resolveWatchedPairs(later, {}), (Pairs{{3, 1}, {3, 2}, {3, 3}}));
    // Two digits are a minimum: larger numbers are written in full, not cut.
    EXPECT_EQ(TrackerProgressMerger::formatSe(1, 2), QStringLiteral("S01E02"));
    EXPECT_EQ(TrackerProgressMerger::formatSe(100, 123), QStringLiteral("S100E123"));
}
