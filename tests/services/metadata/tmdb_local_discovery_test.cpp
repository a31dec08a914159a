/*
 * Checks how the popular and trending TMDB lists are fetched, merged, cut and cached, and how
 * their hits are matched to local media items. The fixture points a real TmdbClient at a fake TMDB
 * server, so a test scripts answers by path and then reads the request count to tell a cached
 * result from a new fetch. A fetch that reaches the server costs three requests, one for each list
 * path. Time and language come from fixture members that tests change between fetches. The
 * matching and dedupe tests call static functions and need no server.
 */
#include "services/metadata/tmdb_local_discovery.h"

#include "services/metadata/tmdb_client.h"
#include "services/network/platform_http_client.h"
#include "services/trackers/simkl_match_index.h"
#include "support/fake_tmdb.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

// Ids run from from to from + count - 1 and each title ends in its id, so a title tells which list
// a merged hit came from. Both title and name are set, which lets one builder serve films and
// shows; only the date key differs.
QByteArray page(const char *title, int from, int count, const char *dateKey) {
    Json results = Json::array();
    for (int i = 0; i < count; ++i)
        results.push_back(Json{{"id", from + i}, {"title", std::string(title) + std::to_string(from + i)},
                               {"name", std::string(title) + std::to_string(from + i)},
                               {dateKey, "2020-01-01"}});
    return QByteArray::fromStdString(Json{{"page", 1}, {"results", results}}.dump());
}

TmdbSearchHit hit(qint64 id, const QString &title, const char *type = "movie", std::optional<int> year = {}) {
    TmdbSearchHit h;
    h.id = id;
    h.title = title;
    h.mediaType = QString::fromLatin1(type);
    h.year = year;
    return h;
}

// Passing std::nullopt for tmdb leaves the item without a TMDB id to match on.
MediaItem local(const QString &id, const QString &title, std::optional<std::int64_t> tmdb,
                MediaKind kind = MediaKind::vod) {
    MediaItem m(id, title, QStringLiteral("http://h/") + id, kind, MediaOrigin::iptvXtream);
    m.tmdbId = tmdb;
    return m;
}

class TmdbDiscoveryTest : public ::testing::Test {
protected:
    // The language goes in as a callback, so a test can assign the member and the next fetch
    // follows it.
    TmdbDiscoveryTest()
        : discovery(std::make_shared<TmdbClient>(createPlatformHttpClient(),
                                                 TmdbEndpoints{tmdb.apiBase(), QStringLiteral("https://img.test")}),
                    clock, [this] { return language; }) {
        // 45 films are more than the 40 the popular list holds, so with these defaults no show
        // gets in.
        tmdb.answer("/movie/popular", page("Film ", 1, 45, "release_date"));
        tmdb.answer("/tv/popular", page("Show ", 101, 30, "first_air_date"));
        tmdb.answer("/trending/all/week", page("Trend ", 1, 3, "release_date"));
    }

    // Runs the task to its end; an exception from the fetch comes out here, which the EXPECT_THROW
    // checks rely on.
    TmdbDiscoveryLists fetch() { return runTask(discovery.fetchLists(credentials)); }

    FakeTmdb tmdb;
    ManualClock clock;
    QString language = QStringLiteral("en-US");
    TmdbCredentials credentials{QString::fromLatin1(FakeTmdb::kKey)};
    // Must stay below tmdb and clock: members are built in declaration order, and this one needs
    // both while it is built.
    TmdbLocalDiscovery discovery;
};

} // namespace

TEST_F(TmdbDiscoveryTest, NoKeySendsNothing) {
    // A key of blanks counts as no key: the lists come back empty, with no exception.
    credentials.apiKey = QStringLiteral("   ");
    const auto lists = fetch();
    EXPECT_TRUE(lists.popular.isEmpty());
    EXPECT_TRUE(lists.trending.isEmpty());
    EXPECT_EQ(tmdb.total(), 0);
}

TEST_F(TmdbDiscoveryTest, PopularFilmsComeFirstAndTheListsAreCut) {
    const auto lists = fetch();
    ASSERT_EQ(lists.popular.size(), 40);
    EXPECT_EQ(lists.popular.first().id, 1);
    EXPECT_EQ(lists.popular.last().id, 40);
    for (const TmdbSearchHit &h : lists.popular)
        EXPECT_EQ(h.mediaType, QStringLiteral("movie"));
    EXPECT_EQ(lists.trending.size(), 3);
    EXPECT_EQ(tmdb.last("/movie/popular")->queryValue(QStringLiteral("language")), QStringLiteral("en-US"));

    // Few films leave room for shows; one id counts once.
    tmdb.answer("/movie/popular", page("Film ", 101, 2, "release_date"));
    // Without this the next fetch would return the cached lists, since neither the clock nor the
    // language has changed.
    discovery.clearCache();
    const auto mixed = fetch();
    // Two films and 30 shows make 32 hits. Shows 101 and 102 share their ids with the films and
    // drop out, so 30 remain and Show 103 comes third.
    ASSERT_EQ(mixed.popular.size(), 30);
    EXPECT_EQ(mixed.popular[0].title, QStringLiteral("Film 101"));
    EXPECT_EQ(mixed.popular[1].title, QStringLiteral("Film 102"));
    EXPECT_EQ(mixed.popular[2].title, QStringLiteral("Show 103"));
}

TEST_F(TmdbDiscoveryTest, CachedSixHoursPerKeyAndLanguage) {
    fetch();
    EXPECT_EQ(tmdb.total(), 3);
    // One millisecond short of the lifetime, the entry is still served.
    clock.advanceMs(TmdbLocalDiscovery::kCacheLifetimeMs - 1);
    fetch();
    EXPECT_EQ(tmdb.total(), 3);
    // Another language gets its own entry and costs three requests; the en-US entry stays beside
    // it.
    language = QStringLiteral("de-DE");
    fetch();
    EXPECT_EQ(tmdb.total(), 6);
    EXPECT_EQ(discovery.cacheSize(), 2);
    language = QStringLiteral("en-US");
    // The en-US entry is now kCacheLifetimeMs + 1 old, while the de-DE entry is only 2 ms old.
    clock.advanceMs(2);
    fetch();
    EXPECT_EQ(tmdb.total(), 9) << "the first entry is 6 hours old";
    discovery.clearCache();
    EXPECT_EQ(discovery.cacheSize(), 0);
    fetch();
    EXPECT_EQ(tmdb.total(), 12);

    // Seven fingerprints leave the four newest.
    discovery.clearCache();
    for (int n = 0; n < 7; ++n) {
        language = QStringLiteral("xx-%1").arg(n);
        fetch();
    }
    EXPECT_EQ(discovery.cacheSize(), 4);
    // xx-3 to xx-6 are left. The newest and the oldest of them add no request, while xx-2 was
    // dropped and costs three again.
    const int before = tmdb.total();
    language = QStringLiteral("xx-6");
    fetch();
    language = QStringLiteral("xx-3");
    fetch();
    EXPECT_EQ(tmdb.total(), before);
    language = QStringLiteral("xx-2");
    fetch();
    EXPECT_EQ(tmdb.total(), before + 3);
}

TEST_F(TmdbDiscoveryTest, AFetchWhoseCallsAllFailIsNotCached) {
    for (const char *path : {"/movie/popular", "/tv/popular", "/trending/all/week"})
        tmdb.answer(QString::fromLatin1(path), [](const RecordedRequest &) { return FakeResponse::withStatus(500); });
    // Each fetch makes three calls and throws. The second one asks again, which gives 6 requests:
    // a failure is not remembered, and no call is repeated within a fetch.
    EXPECT_THROW(fetch(), TmdbDiscoveryUnavailable);
    EXPECT_THROW(fetch(), TmdbDiscoveryUnavailable);
    EXPECT_EQ(tmdb.total(), 6);
    EXPECT_EQ(discovery.cacheSize(), 0);

    // One list answering is a result, kept as usual.
    tmdb.answer("/tv/popular", page("Show ", 101, 2, "first_air_date"));
    // Films and trending still answer 500, so popular holds just the two shows. This fetch takes
    // the count from 6 to 9, and the next one adds nothing.
    const auto lists = fetch();
    EXPECT_EQ(lists.popular.size(), 2);
    EXPECT_TRUE(lists.trending.isEmpty());
    fetch();
    EXPECT_EQ(tmdb.total(), 9);
}

TEST(TmdbDiscoveryMatch, HitsBecomeLocalItemsOncePlayableAndVisible) {
    // Two local items share one TMDB id. A hit yields a single item, the first of them, so heat-hd
    // stays out of the result.
    MediaItem heat = local(QStringLiteral("heat"), QStringLiteral("Heat"), 949);
    MediaItem heatHd = local(QStringLiteral("heat-hd"), QStringLiteral("Heat HD"), 949);
    MediaItem dark = local(QStringLiteral("dark"), QStringLiteral("Dark"), 70523, MediaKind::series);
    MediaItem hidden = local(QStringLiteral("hidden"), QStringLiteral("Hidden"), 300);
    MediaItem untagged = local(QStringLiteral("Amelie-1"), QStringLiteral("Amelie"), std::nullopt);
    untagged.year = 2001;
    // Neither a catch-up item nor an item with a season number is offered, although hits 400 and
    // 500 carry their ids and titles.
    MediaItem catchup = local(QStringLiteral("cu"), QStringLiteral("Replay"), 400, MediaKind::catchup);
    MediaItem episode = local(QStringLiteral("ep"), QStringLiteral("Pilot Episode"), 500);
    episode.seasonNumber = 1;
    SimklMatchIndex index(std::vector<MediaItem>{heat, heatHd, dark, hidden, untagged, catchup, episode});
    // Hit 300 does find the hidden item by id; this callback is what keeps it out.
    const auto accept = [](const MediaItem &m) { return m.id != QLatin1String("hidden"); };

    const QList<TmdbSearchHit> hits{
        hit(949, QStringLiteral("Heat"), "movie", 1995),
        hit(949, QStringLiteral("Heat"), "movie", 1995), // the same film again
        hit(300, QStringLiteral("Hidden")),
        hit(400, QStringLiteral("Replay")),
        hit(500, QStringLiteral("Pilot Episode")),
        hit(70523, QStringLiteral("Dark"), "tv"),
        hit(123, QStringLiteral("Amelie"), "movie", 2001),
        hit(124, QStringLiteral("Amelie"), "movie", 2001), // keyed by id and title: once
        // A show that TMDB numbers like a local film.
        hit(949, QStringLiteral("Heat Wave"), "tv"),
        hit(777, QStringLiteral("Nowhere")),
    };
    const auto items = TmdbLocalDiscovery::matchHits(accept, hits, index);
    QStringList ids;
    for (const MediaItem &m : items)
        ids.append(m.id);
    EXPECT_EQ(ids, QStringList({"heat", "dark", "Amelie-1"}));
    EXPECT_TRUE(TmdbLocalDiscovery::matchHits(accept, {}, index).empty());

    // At most 24.
    std::vector<MediaItem> many;
    QList<TmdbSearchHit> manyHits;
    // All 30 ids from 1001 to 1030 have a local item, so only the limit shortens the result. The
    // empty accept callback passed below refuses nothing.
    for (int i = 1; i <= 30; ++i) {
        many.push_back(local(QStringLiteral("m%1").arg(i), QStringLiteral("Film %1").arg(i), 1000 + i));
        manyHits.append(hit(1000 + i, QStringLiteral("Film %1").arg(i)));
    }
    EXPECT_EQ(TmdbLocalDiscovery::matchHits({}, manyHits, SimklMatchIndex(many)).size(), 24u);
}

TEST(TmdbDiscoveryMatch, DedupeKeepsTheFirstOfEveryId) {
    // Only the id is compared, not the media type: the third hit is a show, yet it is dropped
    // because a film already used id 1. The others keep their order.
    const auto out = TmdbLocalDiscovery::dedupeHits(
        {hit(1, QStringLiteral("A")), hit(2, QStringLiteral("B"), "tv"), hit(1, QStringLiteral("A again"), "tv"),
         hit(3, QStringLiteral("C"))});
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[0].title, QStringLiteral("A"));
    EXPECT_EQ(out[2].title, QStringLiteral("C"));
}
