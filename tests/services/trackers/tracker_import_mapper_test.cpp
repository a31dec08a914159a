/*
 * These tests check how SIMKL and Trakt records become the common import entries of the tracker
 * code. Each record is mapped on its own first: its status text is read, its ids and times are
 * copied, and records that cannot be used give an empty result. The list functions then apply the
 * same mapping to whole lists, leave out the empty results and join the rest in a fixed order.
 */
#include "services/trackers/tracker_import_mapper.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// Everything except the status is fixed, so any difference between two mapped entries comes from
// the status text alone.
SimklLibraryItem simklItem(std::optional<QString> status) {
    SimklLibraryItem item;
    item.title = QStringLiteral("Dark");
    item.ids.simkl = QStringLiteral("7");
    item.ids.anilist = 3;
    item.ids.tmdb = 70523;
    item.status = std::move(status);
    item.year = 2017;
    item.lastWatchedAt = DateTime::fromMsSinceEpoch(1'700'000'000'000);
    return item;
}

} // namespace

TEST(TrackerImportMapperTest, SimklStatusTexts) {
    // Case, surrounding blanks and the separator between words make no difference, so "On-Hold",
    // "onhold" and "on_hold" all mean hold. An unknown word such as "paused" gives no status and
    // is not forced into the nearest one.
    const struct {
        std::optional<QString> text;
        std::optional<TrackerStatusKind> kind;
    } cases[] = {
        {QStringLiteral("watching"), TrackerStatusKind::watching},
        {QStringLiteral(" Completed "), TrackerStatusKind::completed},
        {QStringLiteral(" On-Hold "), TrackerStatusKind::hold},
        {QStringLiteral("onhold"), TrackerStatusKind::hold},
        {QStringLiteral("on_hold"), TrackerStatusKind::hold},
        {QStringLiteral("hold"), TrackerStatusKind::hold},
        {QStringLiteral("dropped"), TrackerStatusKind::dropped},
        {QStringLiteral("Plan To Watch"), TrackerStatusKind::planToWatch},
        {QStringLiteral("plan_to_watch"), TrackerStatusKind::planToWatch},
        {QStringLiteral("paused"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TrackerImportMapper::statusFromSimkl(c.text), c.kind)
            << c.text.value_or("<none>").toStdString();
}

TEST(TrackerImportMapperTest, SimklListEntries) {
    const auto hold = TrackerImportMapper::fromSimklLibraryItem(simklItem(QStringLiteral(" On-Hold ")));
    ASSERT_TRUE(hold);
    EXPECT_EQ(hold->status, TrackerStatusKind::hold);
    EXPECT_EQ(hold->source, QStringLiteral("simkl"));
    EXPECT_EQ(hold->anilistId, 3);
    EXPECT_EQ(hold->simklId, QStringLiteral("7"));
    // The entry's update time is the item's last watch time.
    EXPECT_EQ(hold->updatedAt, DateTime::fromMsSinceEpoch(1'700'000'000'000));
    EXPECT_FALSE(hold->moviesOnly);
    // The status text is recognised, yet a planned title has no viewing state to import, so the
    // result is empty just as it is for an unknown status.
    EXPECT_FALSE(TrackerImportMapper::fromSimklLibraryItem(simklItem(QStringLiteral("Plan To Watch"))));
    EXPECT_FALSE(TrackerImportMapper::fromSimklLibraryItem(simklItem(QStringLiteral("paused"))));
    // A missing status and an empty one both count as watching. That default belongs to the entry
    // mapping, because statusFromSimkl itself returns nothing for a missing text.
    for (const auto &status : {std::optional<QString>(), std::optional<QString>(QString())}) {
        const auto watching = TrackerImportMapper::fromSimklLibraryItem(simklItem(status));
        ASSERT_TRUE(watching);
        EXPECT_EQ(watching->status, TrackerStatusKind::watching);
    }

    // Progress is the share of episodes watched, 3 / 12 = 0.25.
    SimklLibraryItem counted = simklItem(QStringLiteral("watching"));
    counted.watchedEpisodes = 3;
    counted.totalEpisodes = 12;
    auto e = TrackerImportMapper::fromSimklLibraryItem(counted);
    EXPECT_DOUBLE_EQ(*e->progress, 0.25);
    EXPECT_EQ(e->watchedEpisodes, 3);
    EXPECT_EQ(e->totalEpisodes, 12);
    EXPECT_FALSE(e->seasonNumber);
    // Without a total there is nothing to divide by, so progress stays unset and does not become
    // 0.
    counted.totalEpisodes.reset();
    EXPECT_FALSE(TrackerImportMapper::fromSimklLibraryItem(counted)->progress);

    // Both notations for the next episode must give season 2, episode 5.
    for (const char *next : {"S02E05", "2x05"}) {
        SimklLibraryItem withNext = simklItem(QStringLiteral("watching"));
        withNext.nextToWatch = QString::fromLatin1(next);
        e = TrackerImportMapper::fromSimklLibraryItem(withNext);
        EXPECT_EQ(e->seasonNumber, 2) << next;
        EXPECT_EQ(e->episodeNumber, 5) << next;
    }
    SimklLibraryItem special = simklItem(QStringLiteral("watching"));
    // Text in neither notation leaves the season unset, but the entry itself is still produced.
    special.nextToWatch = QStringLiteral("special");
    EXPECT_FALSE(TrackerImportMapper::fromSimklLibraryItem(special)->seasonNumber);
}

TEST(TrackerImportMapperTest, PlaybacksAndListsTogether) {
    // A playback with only AniList and TVDB ids is rejected. The next one has no more ids than
    // this but does have a title, and that is enough.
    SimklPlayback onlyAnilist;
    onlyAnilist.ids.anilist = 4;
    onlyAnilist.ids.tvdb = 5;
    EXPECT_FALSE(TrackerImportMapper::fromSimklPlayback(onlyAnilist));
    SimklPlayback paused;
    paused.title = QStringLiteral("Heat");
    // Progress above 1 is capped at 1.0.
    paused.progress = 1.7;
    paused.ids.anilist = 4;
    paused.seasonNumber = 1;
    paused.episodeNumber = 2;
    paused.pausedAt = DateTime::fromMsSinceEpoch(5);
    const auto p = TrackerImportMapper::fromSimklPlayback(paused);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->status, TrackerStatusKind::watching);
    EXPECT_DOUBLE_EQ(*p->progress, 1.0);
    // The AniList id is not passed on for a playback, although it is for a list entry.
    EXPECT_FALSE(p->anilistId);
    EXPECT_EQ(p->updatedAt, DateTime::fromMsSinceEpoch(5));

    // Seven records go in and five come out: the planned item and the playback without a title are
    // left out. The output follows the argument order, with playbacks last. The list items share
    // the same ids and are all kept, so no duplicates are merged at this stage.
    const auto all = TrackerImportMapper::fromSimklStatusLists(
        {simklItem(QStringLiteral("watching"))}, {simklItem(QStringLiteral("dropped"))},
        {simklItem(QStringLiteral("completed")), simklItem(QStringLiteral("plantowatch"))},
        {simklItem(QStringLiteral("hold"))}, {onlyAnilist, paused});
    std::vector<TrackerStatusKind> kinds;
    for (const auto &entry : all)
        kinds.push_back(entry.status);
    EXPECT_EQ(kinds, (std::vector<TrackerStatusKind>{TrackerStatusKind::watching, TrackerStatusKind::dropped,
                                                     TrackerStatusKind::completed, TrackerStatusKind::hold,
                                                     TrackerStatusKind::watching}));
    EXPECT_TRUE(TrackerImportMapper::fromSimklStatusLists({}, {}, {}, {}, {}).empty());
    EXPECT_TRUE(TrackerImportMapper::fromTraktInbound({}, {}).empty());
}

TEST(TrackerImportMapperTest, TraktRecords) {
    // For Trakt, its own id is enough to keep a playback even with an empty title and no other
    // ids. A record with neither is dropped.
    TraktPlayback idOnly;
    idOnly.traktId = 12;
    idOnly.progress = 0.3;
    const auto p = TrackerImportMapper::fromTraktPlayback(idOnly);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->source, QStringLiteral("trakt"));
    EXPECT_TRUE(p->title.isEmpty());
    EXPECT_FALSE(p->tmdbId || p->imdbId || p->tvdbId || p->simklId);
    EXPECT_FALSE(TrackerImportMapper::fromTraktPlayback(TraktPlayback{}));

    TraktIdHit dropped;
    dropped.title = QStringLiteral("Lost");
    dropped.tvdbId = 73739;
    // The time of listing becomes the update time. A dropped title has no playback position, so
    // its progress stays unset.
    dropped.listedAt = DateTime::fromMsSinceEpoch(9);
    const auto d = TrackerImportMapper::fromTraktDropped(dropped);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->status, TrackerStatusKind::dropped);
    EXPECT_EQ(d->updatedAt, DateTime::fromMsSinceEpoch(9));
    EXPECT_FALSE(d->progress);
    EXPECT_FALSE(TrackerImportMapper::fromTraktDropped(TraktIdHit{}));

    // Dropped titles come before playbacks, and the empty hit disappears without leaving a gap.
    const auto both = TrackerImportMapper::fromTraktInbound({dropped, TraktIdHit{}}, {idOnly});
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].status, TrackerStatusKind::dropped);
    EXPECT_EQ(both[1].status, TrackerStatusKind::watching);
}
