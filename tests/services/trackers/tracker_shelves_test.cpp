/*
 * Checks how shows and films listed on Trakt, Serializd and BetaSeries become items on a shelf. A
 * hit that matches a local item yields that item, enriched with the service's data and tag; a hit
 * without a match yields a shell, a placeholder with a derived id and no play address. Relinking
 * later swaps shells for playable items that have since turned up, and returns the very same list
 * when there is nothing to swap. Each service has tests for its shell ids, for resolving and for
 * relinking, run on small lists made by the helpers in shelf_test.
 */
#include "services/betaseries/betaseries_match.h"
#include "services/serializd/serializd_match.h"
#include "services/trakt/trakt_match.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace shelf_test {

using List = std::shared_ptr<const std::vector<MediaItem>>;

// The relink tests compare these shared pointers, so an equal but rebuilt list would fail where
// the same list is expected.
List shelfList(std::vector<MediaItem> items) {
    return std::make_shared<const std::vector<MediaItem>>(std::move(items));
}

// The play address is what tells such an item from a shell. Without a tmdb id the item can still
// be found by its title.
MediaItem film(const char *id, const char *title, std::optional<std::int64_t> tmdb = std::nullopt,
               MediaKind kind = MediaKind::vod) {
    MediaItem m(QString::fromLatin1(id), QString::fromUtf8(title), QStringLiteral("http://h/%1").arg(id), kind,
                MediaOrigin::iptvXtream);
    m.tmdbId = tmdb;
    return m;
}

// The Trakt functions take a ready index, while the Serializd and BetaSeries ones are given the
// lists to search.
std::shared_ptr<const SimklMatchIndex> indexOf(const std::vector<MediaItem> &items) {
    return std::make_shared<const SimklMatchIndex>(items);
}

QStringList shelfIds(const std::vector<MediaItem> &items) {
    QStringList out;
    for (const MediaItem &m : items)
        out << m.id;
    return out;
}

// Counts back from a fixed instant and not from today, so results do not depend on when the tests
// run. The arithmetic needs 64 bits: 400 days are 34,560,000,000 ms.
DateTime daysAgo(int days) {
    return DateTime::fromMsSinceEpoch(1'700'000'000'000LL - std::int64_t(days) * 86'400'000LL);
}

// Ids left out stay unset, so a test can make a hit with one id, or none, and see what the shell
// id falls back to.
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
    // The first row has both 7 and 949, and the Trakt id wins. Without it another id or the slug
    // is used, and the title when there is nothing else: it is put in lower case with one hyphen
    // for each run of white space, so a double space and a tab both end up as a single hyphen.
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
    // The listing date is stored in lastWatchedAt, so on a watchlist item this field says when it
    // was listed, not when it was watched.
    EXPECT_EQ(shell.lastWatchedAt, daysAgo(1));
    EXPECT_EQ(shell.tags, QStringList{QStringLiteral("trakt-watchlist")});
    EXPECT_EQ(traktWatchlistShell(traktHit("Heat")).kind, MediaKind::vod);
}

TEST(TraktWatchlistShelf, ResolveMatchesTagsDedupesAndSorts) {
    // The item starts with the watchlist tag and an IMDb id of its own. The hit below brings a
    // different IMDb id and a TVDB id that the item lacks, which shows how enriching works: a
    // value already there stays, a gap is filled.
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
    // The hits are given out of order on purpose of the sort: Zodiac comes fourth here and first
    // on the shelf. Brazil and Zodiac have no local match and become shells.
    const std::vector<TraktIdHit> hits{heatHit, again, traktHit("Brazil", 3), fresh, traktHit("Alien", 1, 348)};
    const auto shelf = runTask(resolveTraktWatchlistItemsAsync(hits, index));
    // Yesterday, last year, then the undated ones by title.
    EXPECT_EQ(shelfIds(shelf), (QStringList{"trakt:9", "heat", "alien", "trakt:3"}));
    const MediaItem &matched = shelf[1];
    EXPECT_EQ(matched.playUrl, QStringLiteral("http://h/heat"));
    EXPECT_EQ(matched.imdbId, QStringLiteral("tt-own"));
    EXPECT_EQ(matched.tvdbId, 5);
    // 7 and not 70, because the first hit for a local item is the one that fills its fields.
    EXPECT_EQ(matched.traktId, QStringLiteral("7"));
    EXPECT_EQ(matched.lastWatchedAt, daysAgo(400));
    // The tag is taken out and put back at the end, so it appears once even on an item that
    // already had it.
    EXPECT_EQ(matched.tags, (QStringList{"4k", "trakt-watchlist"}));
}

TEST(TraktWatchlistShelf, RelinkReplacesShellsOrReturnsTheSameList) {
    // The shell carries TMDB id 949, by which an index can find the film later. Poster and time
    // are set so that the test can see them pass to the local item.
    MediaItem shell = traktWatchlistShell(traktHit("Heat", 7, 949));
    shell.posterUrl = QStringLiteral("https://img/p.jpg");
    shell.lastWatchedAt = daysAgo(3);
    // Has the same title as the film that turns up later and no play address either. Only the fact
    // that it is not a Trakt shell keeps it from being replaced.
    MediaItem otherNoAddress(QStringLiteral("plex:1"), QStringLiteral("Heat"), QString(), MediaKind::vod,
                             MediaOrigin::plex);
    const List stored = shelfList({shell, otherNoAddress, film("kept", "Kept")});

    // Nothing matches yet: the very same list.
    EXPECT_EQ(runTask(relinkTraktWatchlistItemsAsync(stored, indexOf({film("x", "Unrelated")}))), stored);
    const List empty = shelfList({});
    // An empty shelf is handed back as it is, even with an empty index.
    EXPECT_EQ(runTask(relinkTraktWatchlistItemsAsync(empty, indexOf({}))), empty);

    const List relinked = runTask(relinkTraktWatchlistItemsAsync(stored, indexOf({film("heat", "Heat", 949)})));
    ASSERT_NE(relinked, stored);
    // The swap is made in place: the film takes the position of its shell and the other items keep
    // theirs.
    EXPECT_EQ(shelfIds(*relinked), (QStringList{"heat", "plex:1", "kept"}));
    // film() sets no poster, so the one from the shell fills the gap.
    EXPECT_EQ((*relinked)[0].posterUrl, QStringLiteral("https://img/p.jpg"));
    EXPECT_EQ((*relinked)[0].traktId, QStringLiteral("7"));
    EXPECT_EQ((*relinked)[0].lastWatchedAt, daysAgo(3));
    EXPECT_EQ((*relinked)[0].tags, QStringList{QStringLiteral("trakt-watchlist")});
    // A non-Trakt item without a play address is left as it was.
    EXPECT_TRUE((*relinked)[1].tags.isEmpty());
}

namespace shelf_test {

// The show id also serves as the TMDB id of the shell, and 0 stands for no id. The status decides
// which shelf takes the hit.
SerializdShowHit serializdHit(std::int64_t id, const char *title, TrackerStatusKind status = TrackerStatusKind::watching) {
    SerializdShowHit h;
    h.showId = id;
    h.title = QString::fromUtf8(title);
    h.status = status;
    return h;
}

BetaseriesShowHit betaseriesHit(std::int64_t id, const char *title) {
    BetaseriesShowHit h;
    h.id = id;
    h.title = QString::fromUtf8(title);
    return h;
}

} // namespace shelf_test

TEST(SerializdShelves, ShellsAndTheirTests) {
    SerializdShowHit hit = serializdHit(1396, "Breaking Bad");
    hit.posterUrl = QStringLiteral("https://img/p.jpg");
    hit.dateAdded = daysAgo(2);
    const MediaItem watching = serializdWatchingShell(hit);
    EXPECT_EQ(watching.id, QStringLiteral("serializd:watching:1396"));
    EXPECT_EQ(watching.kind, MediaKind::series);
    EXPECT_EQ(watching.tmdbId, 1396);
    EXPECT_EQ(watching.posterUrl, hit.posterUrl);
    // The hit has a single picture, which is used for both fields.
    EXPECT_EQ(watching.backdropUrl, hit.posterUrl);
    EXPECT_EQ(watching.lastWatchedAt, daysAgo(2));
    EXPECT_EQ(watching.tags, QStringList{QStringLiteral("serializd-watching")});
    // An id of 0 goes into the shell id but leaves tmdbId unset. Shows without an id therefore
    // share one shell id per shelf, and only the first of them can stay there.
    const MediaItem noId = serializdWatchlistShell(serializdHit(0, "Nameless"));
    EXPECT_EQ(noId.id, QStringLiteral("serializd:watchlist:0"));
    EXPECT_FALSE(noId.tmdbId);

    const struct {
        MediaItem item;
        bool watching, watchlist;
    } cases[] = {
        {watching, true, false},
        {noId, false, true},
        {film("a", "A"), false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isSerializdWatchingShell(c.item), c.watching) << c.item.id.toStdString();
        EXPECT_EQ(isSerializdWatchlistShell(c.item), c.watchlist) << c.item.id.toStdString();
    }
    // Id and tag are still those of a shell; the play address alone makes this an ordinary item.
    MediaItem playable = watching;
    playable.playUrl = QStringLiteral("http://h/x");
    EXPECT_FALSE(isSerializdWatchingShell(playable));
}

TEST(SerializdShelves, ResolveBothShelves) {
    MediaItem bb = film("bb", "Breaking Bad", 1396, MediaKind::series);
    bb.posterUrl = QStringLiteral("https://own/p.jpg");
    bb.tags = {QStringLiteral("serializd-watching"), QStringLiteral("hd")};
    const List catalog = shelfList({bb, film("dark", "Dark", 70523, MediaKind::series)});
    SerializdShowHit bbHit = serializdHit(1396, "Breaking Bad");
    bbHit.posterUrl = QStringLiteral("https://serializd/p.jpg");
    bbHit.dateAdded = daysAgo(10);
    const std::vector<SerializdShowHit> hits{bbHit, serializdHit(1396, "Breaking Bad again"),
                                             serializdHit(5, "Other", TrackerStatusKind::dropped),
                                             serializdHit(0, "Lost"), serializdHit(0, "Lost too")};
    const auto watching = runTask(resolveSerializdWatchingItemsAsync(hits, catalog, nullptr, nullptr, nullptr));
    // Watching hits only; the same show once; a second id-0 shell is a duplicate id.
    EXPECT_EQ(shelfIds(watching), (QStringList{"bb", "serializd:watching:0"}));
    // The local item has a poster but no backdrop, so the hit's picture fills only the backdrop.
    EXPECT_EQ(watching[0].posterUrl, QStringLiteral("https://own/p.jpg"));
    EXPECT_EQ(watching[0].backdropUrl, QStringLiteral("https://serializd/p.jpg"));
    EXPECT_EQ(watching[0].tags, (QStringList{"hd", "serializd-watching"}));
    EXPECT_EQ(watching[0].lastWatchedAt, daysAgo(10));

    // The watching shelf is part of the watchlist's pool: a shell found there carries both tags.
    const std::vector<SerializdShowHit> planned{serializdHit(0, "Lost", TrackerStatusKind::watchlist),
                                                serializdHit(5, "Other", TrackerStatusKind::watchlist)};
    // "Lost" has no TMDB id, which leaves the title to find its shell on the watching shelf. That
    // shell is reused under its watching id, while show 5 is found nowhere and gets a new
    // watchlist shell.
    const auto watchlist = runTask(resolveSerializdWatchlistItemsAsync(planned, catalog, shelfList(watching), nullptr, nullptr));
    EXPECT_EQ(shelfIds(watchlist), (QStringList{"serializd:watching:0", "serializd:watchlist:5"}));
    EXPECT_EQ(watchlist[0].tags, (QStringList{"serializd-watching", "serializd-watchlist"}));
}

TEST(SerializdShelves, RelinkReplacesMatchedShellsOnly) {
    const MediaItem shell = serializdWatchingShell(serializdHit(70523, "Dark"));
    const MediaItem unmatched = serializdWatchingShell(serializdHit(9, "Nowhere"));
    const List shelf = shelfList({shell, unmatched, film("kept", "Kept")});
    // Only Dark is here, matched through TMDB id 70523. "Nowhere" has to stay a shell in its
    // place, ready for a later relink.
    const List catalog = shelfList({film("dark", "Dark", 70523, MediaKind::series)});
    // No match, or the shell matching only itself: the same list.
    EXPECT_EQ(relinkSerializdShelf(shelf, nullptr, nullptr, nullptr, isSerializdWatchingShell,
                                   QStringLiteral("serializd-watching"), nullptr),
              shelf);
    // The shelf is also passed as a list to search, so each shell could find itself there. Taking
    // that for a match would rebuild the list without gaining anything playable.
    EXPECT_EQ(relinkSerializdShelf(shelf, nullptr, shelf, nullptr, isSerializdWatchingShell,
                                   QStringLiteral("serializd-watching"), nullptr),
              shelf);
    // The predicate picks the items that may be replaced and the tag is the one given to the
    // replacement, so the two have to belong to the same shelf.
    const List relinked = relinkSerializdShelf(shelf, catalog, nullptr, nullptr, isSerializdWatchingShell,
                                               QStringLiteral("serializd-watching"), nullptr);
    ASSERT_NE(relinked, shelf);
    EXPECT_EQ(shelfIds(*relinked), (QStringList{"dark", "serializd:watching:9", "kept"}));
    EXPECT_EQ((*relinked)[0].tags, QStringList{QStringLiteral("serializd-watching")});
}

TEST(BetaseriesShelves, ShellIdsAndTests) {
    // A BetaSeries id of 0 counts as missing, and the shell id falls back to the TVDB id, the IMDb
    // id or the title. The plan shelf has a prefix of its own, so one show gets different ids on
    // the two shelves.
    BetaseriesShowHit tvdb = betaseriesHit(0, "X");
    tvdb.tvdbId = 12;
    BetaseriesShowHit imdb = betaseriesHit(0, "X");
    imdb.imdbId = QStringLiteral("tt9");
    EXPECT_EQ(betaseriesWatchingShell(betaseriesHit(0, "The  Good Place")).id,
              QStringLiteral("betaseries:the-good-place"));
    EXPECT_EQ(betaseriesPlanShell(tvdb).id, QStringLiteral("betaseries-plan:tvdb-12"));
    EXPECT_EQ(betaseriesWatchingShell(imdb).id, QStringLiteral("betaseries:tt9"));
    BetaseriesShowHit full = betaseriesHit(481, "Lupin");
    full.progress = 0.4;
    full.lastSeenAt = daysAgo(1);
    const MediaItem watching = betaseriesWatchingShell(full);
    EXPECT_EQ(watching.id, QStringLiteral("betaseries:481"));
    EXPECT_DOUBLE_EQ(watching.progress, 0.4);
    // A plan shell starts at 0 even when the hit reports progress, here 0.4.
    EXPECT_DOUBLE_EQ(betaseriesPlanShell(full).progress, 0);
    EXPECT_EQ(watching.tags, QStringList{QStringLiteral("betaseries-watching")});

    MediaItem playable = watching;
    playable.playUrl = QStringLiteral("http://h/1");
    const MediaItem plan = betaseriesPlanShell(full);
    const struct {
        MediaItem item;
        bool watching, plan;
    } cases[] = {{watching, true, false}, {plan, false, true}, {playable, false, false}};
    for (const auto &c : cases) {
        EXPECT_EQ(isBetaseriesWatchingShell(c.item), c.watching) << c.item.id.toStdString();
        EXPECT_EQ(isBetaseriesPlanShell(c.item), c.plan) << c.item.id.toStdString();
    }
}

TEST(BetaseriesShelves, ResolveRetagsAndRelinkKeepsTheListWhenNothingMatches) {
    // The plan tag and the progress of 0.1 are both there to be replaced by the watching hit,
    // while the unrelated tag has to survive.
    MediaItem lupin = film("lupin", "Lupin", 96677, MediaKind::series);
    lupin.tags = {QStringLiteral("betaseries-plan"), QStringLiteral("fr")};
    lupin.progress = 0.1;
    const List catalog = shelfList({lupin});
    BetaseriesShowHit hit = betaseriesHit(481, "Lupin");
    hit.tmdbId = 96677;
    hit.progress = 0.5;
    // A second BetaSeries show with the same TMDB id leads to the same local item. It comes later
    // and is dropped, its progress of 0.9 included.
    BetaseriesShowHit second = betaseriesHit(482, "Lupin (2021)");
    second.tmdbId = 96677;
    second.progress = 0.9;
    const auto watching =
        runTask(resolveBetaseriesWatchingItemsAsync({hit, second, betaseriesHit(7, "Nowhere")}, catalog, nullptr, nullptr, nullptr));
    EXPECT_EQ(shelfIds(watching), (QStringList{"lupin", "betaseries:7"}));
    // Enriched by the first hit; the plan tag gives way to the watching one.
    EXPECT_DOUBLE_EQ(watching[0].progress, 0.5);
    EXPECT_EQ(watching[0].tags, (QStringList{"fr", "betaseries-watching"}));

    // A not-started show found among the watching shelf (a shell included) is shown as that item.
    const auto plan = runTask(resolveBetaseriesPlanItemsAsync({betaseriesHit(7, "Nowhere")}, catalog,
                                                             shelfList(watching), nullptr, nullptr));
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].id, QStringLiteral("betaseries:7"));
    EXPECT_EQ(plan[0].tags, QStringList{QStringLiteral("betaseries-plan")});

    // The catalog holds only Lupin, so the first relink finds nothing for this shell and must
    // return the stored list itself.
    const List stored = shelfList({betaseriesWatchingShell(betaseriesHit(7, "Nowhere")), film("x", "X")});
    EXPECT_EQ(runTask(relinkBetaseriesWatchingItemsAsync(stored, catalog, nullptr, nullptr, nullptr)), stored);
    // Neither the shell nor the new item has a TMDB id, so the title is what links them. The
    // ordinary item behind the shell stays where it was.
    const List later = runTask(relinkBetaseriesWatchingItemsAsync(
        stored, shelfList({film("nw", "Nowhere", std::nullopt, MediaKind::series)}), nullptr, nullptr, nullptr));
    ASSERT_NE(later, stored);
    EXPECT_EQ(shelfIds(*later), (QStringList{"nw", "x"}));
    EXPECT_EQ((*later)[0].tags, QStringList{QStringLiteral("betaseries-watching")});
}
