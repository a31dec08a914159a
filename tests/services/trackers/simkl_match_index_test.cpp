/*
 * Checks how titles become lookup keys and how an index over media items picks one item for the
 * ids and title a tracker gives. Ids are looked up first and their scores add up; the title is
 * used when no id hits, and then the year counts as well. Small helpers build items and queries
 * with a single id, and the tests compare the id of the item found. Later tests cover the separate
 * lookup of series, copies of an index, and building one from several pools.
 */
#include "services/trackers/simkl_match_index.h"

#include "support/run_task.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

MediaItem item(const QString &id, const QString &title, MediaKind kind = MediaKind::vod,
               const QString &url = {}) {
    return MediaItem(id, title, url, kind, MediaOrigin::url);
}

SimklIds imdb(const QString &id) {
    SimklIds ids;
    ids.imdb = id;
    return ids;
}

SimklIds tmdb(std::int64_t id) {
    SimklIds ids;
    ids.tmdb = id;
    return ids;
}

// Turns a missing match into text, so that a failed comparison prints what was found instead of
// reading an empty optional.
QString idOf(const std::optional<MediaItem> &m) {
    return m ? m->id : QStringLiteral("<none>");
}

// The normalisation written with the expressions it stands for.
QString normTitleByExpressions(const QString &title) {
    // Lower-casing comes first because the later expressions know only small letters: "Season 3"
    // would not be recognised, and the last step would delete the capitals.
    QString t = title.toLower();
    // Each removed part leaves a space, so the words on either side stay separate for the word
    // boundaries tested below. A bracket that is never closed does not match, and its text stays:
    // "[open only" gives "openonly".
    t.replace(QRegularExpression(QStringLiteral("\\[[^\\]]*\\]")), QStringLiteral(" "));
    t.replace(QRegularExpression(QStringLiteral("\\([^)]*\\)")), QStringLiteral(" "));
    t.replace(QRegularExpression(QStringLiteral("\\{[^}]*\\}")), QStringLiteral(" "));
    // Underscores and digits count as word characters, so "s1e1_complete" has no boundary in the
    // middle and stays whole. "S1E123" stays too, because a third digit follows where the word
    // should end.
    t.replace(QRegularExpression(QStringLiteral("\\b(s\\d{1,2}e\\d{1,2}|season\\s*\\d+|complete|pack)\\b")),
              QStringLiteral(" "));
    // Accented and non-Latin letters go as well, so "Amélie" becomes "amlie" and a title in
    // Japanese script ends up with an empty key.
    t.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QString());
    return t;
}

} // namespace

TEST(SimklMatchIndexTest, TitleNormalisationFollowsItsExpressions) {
    const struct {
        const char *title;
        const char *key;
    } cases[] = {
        {"The Office (US) [HD]", "theoffice"},
        {"the office", "theoffice"},
        {"Dune: Part Two {2024} Complete Pack", "duneparttwo"},
        {"Show S01E02 x", "showx"},
        {"Shows01e02", "shows01e02"},
        {"Show S001E02", "shows001e02"},
        {"Show S1E123", "shows1e123"},
        {"Season 3 Finale", "finale"},
        {"Season3x", "season3x"},
        {"Seasons 4", "seasons4"},
        {"completely packed", "completelypacked"},
        {"[open only", "openonly"},
        {"a ] b [c] (d", "abd"},
        {"Amélie", "amlie"},
        {"日本", ""},
        {"s1e1_complete", "s1e1complete"},
        {"pack_s1e1 season  12", "packs1e1"},
    };
    // Each title is checked against a fixed key and against the expressions, so neither a change
    // in the index nor one in the expressions can pass unnoticed.
    for (const auto &c : cases) {
        const QString title = QString::fromUtf8(c.title);
        EXPECT_EQ(SimklMatchIndex::normTitle(title), QString::fromUtf8(c.key)) << c.title;
        EXPECT_EQ(SimklMatchIndex::normTitle(title), normTitleByExpressions(title)) << c.title;
    }
    // A key that merely begins the other counts only when it is long enough: "dune" with 4 letters
    // is refused, "dunepart" with 8 is accepted. Equal keys match at any length but zero.
    EXPECT_FALSE(SimklMatchIndex::normKeysLooselyMatch(QStringLiteral("dune"), QStringLiteral("dunepart")));
    EXPECT_TRUE(SimklMatchIndex::normKeysLooselyMatch(QStringLiteral("dune"), QStringLiteral("dune")));
    EXPECT_TRUE(
        SimklMatchIndex::normKeysLooselyMatch(QStringLiteral("dunepart"), QStringLiteral("duneparttwo")));
    EXPECT_FALSE(SimklMatchIndex::normKeysLooselyMatch(QString(), QString()));
}

TEST(SimklMatchIndexTest, EpisodesAndLiveChannelsAreNeverIndexed) {
    // Both items share an id and a title with the query, so either lookup would find them if they
    // were indexed. The season number marks the first as an episode, and the kind rules out the
    // second.
    MediaItem episode = item(QStringLiteral("ep"), QStringLiteral("Dark"));
    episode.tmdbId = 1;
    episode.seasonNumber = 1;
    MediaItem live = item(QStringLiteral("live"), QStringLiteral("Dark"), MediaKind::live);
    live.tmdbId = 1;
    SimklMatchIndex index({episode, live});
    EXPECT_EQ(index.size(), 0u);
    EXPECT_FALSE(index.match(tmdb(1), QStringLiteral("Dark")));
}

TEST(SimklMatchIndexTest, IdsBeforeTitlesAndTheirScores) {
    MediaItem lower = item(QStringLiteral("lower"), QStringLiteral("Heat"));
    lower.imdbId = QStringLiteral("tt0113277");
    MediaItem upper = item(QStringLiteral("upper"), QStringLiteral("Other"));
    upper.imdbId = QStringLiteral("TT0999999");
    MediaItem byTitle =
        item(QStringLiteral("title"), QStringLiteral("Sicario"), MediaKind::vod, QStringLiteral("u"));
    MediaItem oldYear = item(QStringLiteral("old"), QStringLiteral("Different"));
    oldYear.tmdbId = 77;
    oldYear.year = 1990;
    MediaItem anilistOnly = item(QStringLiteral("al"), QStringLiteral("A"));
    anilistOnly.anilistId = 9;
    MediaItem twoIds = item(QStringLiteral("two"), QStringLiteral("B"));
    twoIds.tmdbId = 8;
    twoIds.imdbId = QStringLiteral("tt8");
    SimklMatchIndex index({lower, upper, byTitle, oldYear, anilistOnly, twoIds});

    // The case of an IMDb id is ignored on both sides: one item stores it in small letters and is
    // asked for in capitals, the other the reverse.
    EXPECT_EQ(idOf(index.match(imdb(QStringLiteral("TT0113277")))), QStringLiteral("lower"));
    EXPECT_EQ(idOf(index.match(imdb(QStringLiteral("tt0999999")))), QStringLiteral("upper"));
    // Ids that all miss fall back to the title; ids that hit never look at it.
    EXPECT_EQ(idOf(index.match(tmdb(12345), QStringLiteral("sicario"))), QStringLiteral("title"));
    // The item is from 1990 and the query says 2015, so the year does not matter once an id hits.
    EXPECT_EQ(idOf(index.match(tmdb(77), QStringLiteral("Sicario"), 2015)), QStringLiteral("old"));
    // Id scores add up: TMDB and IMDb (70) beat AniList alone (50).
    SimklIds both;
    both.anilist = 9;
    both.tmdb = 8;
    both.imdb = QStringLiteral("TT8");
    // The AniList item stands earlier in the list, so the score decides here and not the order.
    EXPECT_EQ(idOf(index.match(both)), QStringLiteral("two"));
    EXPECT_FALSE(index.match(SimklIds{}, QStringLiteral("  ")));
    // A title of punctuation alone has an empty key and is treated like a blank one.
    EXPECT_FALSE(index.match(SimklIds{}, QStringLiteral("!!!")));
}

TEST(SimklMatchIndexTest, TitleBucketsYearsKindsAndTies) {
    MediaItem dune = item(QStringLiteral("dune"), QStringLiteral("Dune"));
    MediaItem extended = item(QStringLiteral("ext"), QStringLiteral("Dune Part Two Extended"));
    MediaItem y2011 = item(QStringLiteral("y2011"), QStringLiteral("Inception"));
    y2011.year = 2011;
    MediaItem y2012 = item(QStringLiteral("y2012"), QStringLiteral("Arrival"));
    y2012.year = 2012;
    MediaItem noYear = item(QStringLiteral("noyear"), QStringLiteral("Arrival"));
    MediaItem film =
        item(QStringLiteral("film"), QStringLiteral("Fargo"), MediaKind::vod, QStringLiteral("http://f"));
    MediaItem series = item(QStringLiteral("series"), QStringLiteral("Fargo (2014)"), MediaKind::series);
    MediaItem first = item(QStringLiteral("first"), QStringLiteral("X"));
    first.tmdbId = 5;
    MediaItem second = item(QStringLiteral("second"), QStringLiteral("Y"));
    second.tmdbId = 5;
    MediaItem original = item(QStringLiteral("orig"), QStringLiteral("La Haine FR"));
    original.originalTitle = QStringLiteral("Hate");
    SimklMatchIndex index({dune, extended, y2011, y2012, noYear, film, series, first, second, original});

    EXPECT_EQ(idOf(index.match({}, QStringLiteral("Dune"))), QStringLiteral("dune"));
    // The key "duneparttwo" begins the longer key of the extended title. The item "Dune" does not
    // compete, because its own key is too short for a loose match.
    EXPECT_EQ(idOf(index.match({}, QStringLiteral("Dune Part Two"))), QStringLiteral("ext"));
    EXPECT_FALSE(index.match({}, QStringLiteral("Dun")));
    // The year may differ by one either way: 2010 and 2012 both find the item from 2011, while
    // 2013 does not.
    EXPECT_EQ(idOf(index.match({}, QStringLiteral("Inception"), 2010)), QStringLiteral("y2011"));
    EXPECT_EQ(idOf(index.match({}, QStringLiteral("Inception"), 2012)), QStringLiteral("y2011"));
    EXPECT_FALSE(index.match({}, QStringLiteral("Inception"), 2013));
    // The item from 2012 is two years off and drops out, which leaves the one without a year.
    EXPECT_EQ(idOf(index.match({}, QStringLiteral("Arrival"), 2010)), QStringLiteral("noyear"));
    // Both titles have the key "fargo" once "(2014)" is removed. The series wins although the film
    // stands earlier in the list.
    EXPECT_EQ(idOf(index.match({}, QStringLiteral("fargo"))), QStringLiteral("series"));
    // With equal scores the item that comes first in the list is kept.
    EXPECT_EQ(idOf(index.match(tmdb(5))), QStringLiteral("first"));
    EXPECT_EQ(idOf(index.match({}, QStringLiteral("hate"))), QStringLiteral("orig"));
}

TEST(SimklMatchIndexTest, SeriesByIdAndBuildingWithYields) {
    MediaItem series = item(QStringLiteral("s1"), QStringLiteral("Dark"), MediaKind::series);
    series.streamId = QStringLiteral("4711");
    MediaItem later = item(QStringLiteral("s2"), QStringLiteral("Later"), MediaKind::series);
    later.streamId = QStringLiteral("4711");
    SimklMatchIndex index({series, later});
    EXPECT_EQ(idOf(index.seriesById(QStringLiteral("  s1 "))), QStringLiteral("s1"));
    // For a stream id held by two series the later one wins, unlike ties in match, where the first
    // is kept.
    EXPECT_EQ(idOf(index.seriesById(QStringLiteral("4711"))), QStringLiteral("s2"));
    EXPECT_FALSE(index.seriesById(QStringLiteral(" ")));
    EXPECT_FALSE(index.seriesById(std::nullopt));
    // A copy outlives the index it came from.
    std::optional<SimklMatchIndex> original(std::in_place, std::vector<MediaItem>{series});
    const SimklMatchIndex copy = *original;
    // Destroying the source first shows that the copy holds its own data: pointers or views into
    // the old index would dangle in the lookup below.
    original.reset();
    EXPECT_EQ(idOf(copy.seriesById(QStringLiteral("4711"))), QStringLiteral("s1"));

    EXPECT_EQ(runTask(SimklMatchIndex::buildAsync(std::vector<MediaItem>{})).size(), 0u);
    EXPECT_FALSE(
        runTask(SimklMatchIndex::buildAsync(std::vector<MediaItem>{})).match(tmdb(1), QStringLiteral("x")));

    // Each item has its own id and title, and the last one is looked up below, so items lost
    // towards the end of a long build would be noticed.
    std::vector<MediaItem> many;
    for (int k = 0; k < 3000; ++k) {
        MediaItem m = item(QStringLiteral("m%1").arg(k), QStringLiteral("Title %1").arg(k));
        m.tmdbId = k;
        many.push_back(m);
    }
    TrackerMatchPools pools;
    pools.catalog = std::make_shared<const std::vector<MediaItem>>(many);
    pools.watchlist = std::make_shared<const std::vector<MediaItem>>(std::vector<MediaItem>{series});
    EXPECT_EQ(pools.chained().size(), 2u);
    const SimklMatchIndex built = runTask(buildTrackerMatchIndex(pools));
    // The 3000 items of the catalog and the one series of the watchlist, so both pools end up in
    // one index.
    EXPECT_EQ(built.size(), 3001u);
    EXPECT_EQ(idOf(built.match(tmdb(2999))), QStringLiteral("m2999"));
    EXPECT_EQ(idOf(built.seriesById(QStringLiteral("4711"))), QStringLiteral("s1"));
}

TEST(SimklMatchIndex, AKindGivenKeepsTmdbIdsOfFilmsAndShowsApart) {
    MediaItem film = item(QStringLiteral("film"), QStringLiteral("Heat"), MediaKind::vod, QStringLiteral("http://h/1"));
    film.tmdbId = 949;
    MediaItem show = item(QStringLiteral("show"), QStringLiteral("Dark"), MediaKind::series);
    show.tmdbId = 70523;
    SimklMatchIndex index(std::vector<MediaItem>{film, show});
    EXPECT_EQ(idOf(index.match(tmdb(949))), QStringLiteral("film"));
    EXPECT_EQ(idOf(index.match(tmdb(949), std::nullopt, std::nullopt, false)), QStringLiteral("film"));
    // The final argument says whether a show is wanted, so the film with this id is refused. The
    // title does not help either: "heat" begins "heatwave" but is too short for a loose match.
    EXPECT_EQ(idOf(index.match(tmdb(949), QStringLiteral("Heat Wave"), std::nullopt, true)), QStringLiteral("<none>"));
    EXPECT_EQ(idOf(index.match(tmdb(70523), std::nullopt, std::nullopt, false)), QStringLiteral("<none>"));
    // Another id or the title still finds the item.
    SimklIds both = tmdb(949);
    both.imdb = QStringLiteral("tt0113277");
    // The first index holds its own copy of the film, so the IMDb id set here reaches only the
    // index built next.
    film.imdbId = both.imdb;
    SimklMatchIndex withImdb(std::vector<MediaItem>{film});
    EXPECT_EQ(idOf(withImdb.match(both, std::nullopt, std::nullopt, true)), QStringLiteral("film"));
    // The kind holds back the TMDB id alone. The title still finds the series, although a film was
    // asked for.
    EXPECT_EQ(idOf(index.match(tmdb(70523), QStringLiteral("Dark"), std::nullopt, false)), QStringLiteral("show"));
}
