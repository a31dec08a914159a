#include "services/trakt/trakt_match.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace shelf_test {

using List = std::shared_ptr<const std::vector<MediaItem>>;

List shelfList(std::vector<MediaItem> items) {
    return std::make_shared<const std::vector<MediaItem>>(std::move(items));
}

MediaItem film(const char *id, const char *title, std::optional<std::int64_t> tmdb = std::nullopt,
               MediaKind kind = MediaKind::vod) {
    MediaItem m(QString::fromLatin1(id), QString::fromUtf8(title), QStringLiteral("http://h/%1").arg(id), kind,
                MediaOrigin::iptvXtream);
    m.tmdbId = tmdb;
    return m;
}

std::shared_ptr<const SimklMatchIndex> indexOf(const std::vector<MediaItem> &items) {
    return std::make_shared<const SimklMatchIndex>(items);
}

QStringList shelfIds(const std::vector<MediaItem> &items) {
    QStringList out;
    for (const MediaItem &m : items)
        out << m.id;
    return out;
}

DateTime daysAgo(int days) {
    return DateTime::fromMsSinceEpoch(1'700'000'000'000LL - std::int64_t(days) * 86'400'000LL);
}

TraktIdHit traktHit(const char *title, std::optional<std::int64_t> trakt = std::nullopt,
                    std::optional<std::int64_t> tmdb = std::nullopt, bool isShow = false) {
    TraktIdHit h;
    h.title = QString::fromUtf8(title);
    h.traktId = trakt;
    h.tmdbId = tmdb;
    h.isShow = isShow;
    return h;
}

} // namespace shelf_test

using namespace shelf_test;

TEST(TraktWatchlistShelf, ShellIdsAndFields) {
    struct Case {
        TraktIdHit hit;
        const char *id;
    };
    TraktIdHit imdbOnly = traktHit("X");
    imdbOnly.imdbId = QStringLiteral("tt42");
    TraktIdHit slugOnly = traktHit("X");
    slugOnly.slug = QStringLiteral("the-x-2001");
    const Case cases[] = {
        {traktHit("Heat", 7, 949), "trakt:7"},
        {traktHit("Heat", std::nullopt, 949), "trakt:tmdb-949"},
        {imdbOnly, "trakt:tt42"},
        {slugOnly, "trakt:the-x-2001"},
        {traktHit("The  Big\tLebowski"), "trakt:the-big-lebowski"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(traktWatchlistShell(c.hit).id, QString::fromLatin1(c.id));

    TraktIdHit dark = traktHit("Dark", 8, 70523, true);
    dark.year = 2017;
    dark.listedAt = daysAgo(1);
    const MediaItem shell = traktWatchlistShell(dark);
    EXPECT_TRUE(shell.playUrl.isEmpty());
    EXPECT_EQ(shell.kind, MediaKind::series);
    EXPECT_EQ(shell.origin, MediaOrigin::url);
    EXPECT_EQ(shell.traktId, QStringLiteral("8"));
    EXPECT_EQ(shell.tmdbId, 70523);
    EXPECT_EQ(shell.year, 2017);
    EXPECT_EQ(shell.lastWatchedAt, daysAgo(1));
    EXPECT_EQ(shell.tags, QStringList{QStringLiteral("trakt-watchlist")});
    EXPECT_EQ(traktWatchlistShell(traktHit("Heat")).kind, MediaKind::vod);
}

TEST(TraktWatchlistShelf, ResolveMatchesTagsDedupesAndSorts) {
    MediaItem heat = film("heat", "Heat", 949);
    heat.tags = {QStringLiteral("trakt-watchlist"), QStringLiteral("4k")};
    heat.imdbId = QStringLiteral("tt-own");
    const auto index = indexOf({heat, film("alien", "Alien", 348)});

    TraktIdHit heatHit = traktHit("Heat", 7, 949);
    heatHit.imdbId = QStringLiteral("tt-other");
    heatHit.tvdbId = 5;
    heatHit.listedAt = daysAgo(400);
    TraktIdHit again = traktHit("Heat (again)", 70, 949); // same local item: dropped
    TraktIdHit fresh = traktHit("Zodiac", 9);
    fresh.listedAt = daysAgo(1);
    const std::vector<TraktIdHit> hits{heatHit, again, traktHit("Brazil", 3), fresh, traktHit("Alien", 1, 348)};
    const auto shelf = runTask(resolveTraktWatchlistItemsAsync(hits, index));
    // Yesterday, last year, then the undated ones by title.
    EXPECT_EQ(shelfIds(shelf), (QStringList{"trakt:9", "heat", "alien", "trakt:3"}));
    const MediaItem &matched = shelf[1];
    EXPECT_EQ(matched.playUrl, QStringLiteral("http://h/heat"));
    EXPECT_EQ(matched.imdbId, QStringLiteral("tt-own"));
    EXPECT_EQ(matched.tvdbId, 5);
    EXPECT_EQ(matched.traktId, QStringLiteral("7"));
    EXPECT_EQ(matched.lastWatchedAt, daysAgo(400));
    EXPECT_EQ(matched.tags, (QStringList{"4k", "trakt-watchlist"}));
}

TEST(TraktWatchlistShelf, RelinkReplacesShellsOrReturnsTheSameList) {
    MediaItem shell = traktWatchlistShell(traktHit("Heat", 7, 949));
    shell.posterUrl = QStringLiteral("https://img/p.jpg");
    shell.lastWatchedAt = daysAgo(3);
    MediaItem otherNoAddress(QStringLiteral("plex:1"), QStringLiteral("Heat"), QString(), MediaKind::vod,
                             MediaOrigin::plex);
    const List stored = shelfList({shell, otherNoAddress, film("kept", "Kept")});

    // Nothing matches yet: the very same list.
    EXPECT_EQ(runTask(relinkTraktWatchlistItemsAsync(stored, indexOf({film("x", "Unrelated")}))), stored);
    const List empty = shelfList({});
    EXPECT_EQ(runTask(relinkTraktWatchlistItemsAsync(empty, indexOf({}))), empty);

    const List relinked = runTask(relinkTraktWatchlistItemsAsync(stored, indexOf({film("heat", "Heat", 949)})));
    ASSERT_NE(relinked, stored);
    EXPECT_EQ(shelfIds(*relinked), (QStringList{"heat", "plex:1", "kept"}));
    EXPECT_EQ((*relinked)[0].posterUrl, QStringLiteral("https://img/p.jpg"));
    EXPECT_EQ((*relinked)[0].traktId, QStringLiteral("7"));
    EXPECT_EQ((*relinked)[0].lastWatchedAt, daysAgo(3));
    EXPECT_EQ((*relinked)[0].tags, QStringList{QStringLiteral("trakt-watchlist")});
    // A non-Trakt item without a play address is left as it was.
    EXPECT_TRUE((*relinked)[1].tags.isEmpty());
}
