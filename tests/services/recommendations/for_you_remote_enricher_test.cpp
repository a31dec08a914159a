/*
 * Exercises the enricher that asks TMDB, Simkl and Trakt for titles related to a few seeds and
 * turns the answers into score boosts for titles in the local pool. Fake servers count the
 * requests, which is how a test tells a cached run from a fresh one, and a manual clock takes the
 * cache past its lifetime without waiting. The fixture holds the credentials; a test fills or
 * clears them to choose which services are asked, sets the answers, and then runs one pass with
 * collect().
 */
#include "services/recommendations/for_you_remote_enricher.h"

#include "core/clock.h"
#include "services/metadata/tmdb_client.h"
#include "services/network/platform_http_client.h"
#include "services/recommendations/local_recommender.h"
#include "services/simkl/simkl_client.h"
#include "services/trakt/trakt_client.h"
#include "support/fake_simkl_server.h"
#include "support/fake_tmdb.h"
#include "support/fake_trakt_server.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

MediaItem film(const QString &id, const QString &title, std::optional<std::int64_t> tmdb,
               MediaKind kind = MediaKind::vod) {
    MediaItem m(id, title, QStringLiteral("http://h/") + id, kind, MediaOrigin::iptvXtream);
    m.tmdbId = tmdb;
    return m;
}

// A series has no play address of its own, yet Dark still earns a boost below, so a missing
// address must not rule a series out.
MediaItem show(const QString &id, const QString &title, std::int64_t tmdb) {
    MediaItem m = film(id, title, tmdb, MediaKind::series);
    m.playUrl.clear();
    return m;
}

// Wraps the results in the page object of a TMDB list. Pass Json::array() for an empty list, since
// a default Json would be written as null.
QByteArray tmdbList(const Json &results) {
    return QByteArray::fromStdString(Json{{"page", 1}, {"results", results}}.dump());
}

// Each film gets the same release date, so only the id and the title tell them apart.
Json tmdbFilm(std::int64_t id, const char *title) {
    return Json{{"id", id}, {"title", title}, {"release_date", "1998-09-11"}};
}

class ForYouRemoteTest : public ::testing::Test {
protected:
    // The endpoints that no test serves use the reserved test domain, so a stray request fails
    // instead of reaching a public service.
    ForYouRemoteTest()
        : enricher(std::make_shared<TmdbClient>(createPlatformHttpClient(),
                                                TmdbEndpoints{tmdb.apiBase(), QStringLiteral("https://img.test")}),
                   std::make_shared<SimklClient>(
                       createPlatformHttpClient(), clock, false,
                       SimklEndpoints{simkl.baseUrl(), QStringLiteral("https://simkl.test"),
                                      QStringLiteral("https://proxy.test")}),
                   std::make_shared<TraktClient>(createPlatformHttpClient(), clock,
                                                 TraktEndpoints{trakt.baseUrl()}),
                   clock) {
        heat = film(QStringLiteral("heat"), QStringLiteral("Heat"), 949);
        heat.simklId = QStringLiteral("53536");
        ronin = film(QStringLiteral("ronin"), QStringLiteral("Ronin"), 8195);
        collateral = film(QStringLiteral("collateral"), QStringLiteral("Collateral"), 1538);
        dark = show(QStringLiteral("dark"), QStringLiteral("Dark"), 70523);
        pool = std::make_shared<std::vector<MediaItem>>(std::vector<MediaItem>{heat, ronin, collateral, dark});
        // Empty lists for Heat by default, so a test about another service still gets successful
        // TMDB answers. Tests override these two paths as needed.
        tmdb.answer("/movie/949/similar", tmdbList(Json::array()));
        tmdb.answer("/movie/949/recommendations", tmdbList(Json::array()));
    }

    // Built afresh for each run, so changes a test makes to the pool or the credentials between
    // two runs take effect.
    ForYouRemoteInputs inputs() const {
        ForYouRemoteInputs in;
        in.pool = {pool};
        // Heat is the only title in the history, so the requests expected below are about TMDB id
        // 949 or Simkl id 53536.
        in.history = {heat};
        in.simkl = simklCredentials;
        in.tmdb = tmdbCredentials;
        in.trakt = traktCredentials;
        return in;
    }
    // Waits for the run to finish and passes its exception on, which the EXPECT_THROW checks rely
    // on.
    QHash<QString, double> collect() { return runTask(enricher.collectBoosts(inputs())); }
    int requests() const { return tmdb.total() + simkl.server.requestCount() + trakt.total(); }

    // Boosts are keyed by the taste key and not by the item's id, so lookups in the result must go
    // through this.
    static QString key(const MediaItem &item) { return LocalRecommender::tasteIdentityKey(item); }

    // Signing in takes both the client id and the token. It also gives the four personal lists
    // empty answers, so a test that wants content in one of them must set it after this call, or
    // it is replaced.
    void signInToTrakt() {
        traktCredentials.clientId = QString::fromLatin1(FakeTraktServer::kClientId);
        traktCredentials.accessToken = QString::fromLatin1(FakeTraktServer::kToken);
        for (const char *path : {"/recommendations/movies", "/recommendations/shows", "/sync/watchlist/movies",
                                 "/sync/watchlist/shows"})
            trakt.answer(QString::fromLatin1(path), Json::array());
    }

    // Members are built in this order and destroyed in reverse: the servers and the clock must
    // come before the enricher, whose construction reads their addresses and the clock, and must
    // outlive it.
    FakeTmdb tmdb;
    FakeSimklServer simkl;
    FakeTraktServer trakt;
    ManualClock clock;
    ForYouRemoteEnricher enricher;
    MediaItem heat, ronin, collateral, dark;
    std::shared_ptr<std::vector<MediaItem>> pool;
    // TMDB has a key from the start; the other two keep their default credentials until a test
    // fills them in.
    TmdbCredentials tmdbCredentials{QString::fromLatin1(FakeTmdb::kKey)};
    SimklCredentials simklCredentials;
    TraktCredentials traktCredentials;
};

} // namespace

TEST(ForYouRemoteSeeds, SevenFromHistoryThreeFromEachListNineAtMost) {
    const auto titled = [](int n, std::optional<std::int64_t> tmdb) {
        return film(QStringLiteral("f%1").arg(n), QStringLiteral("Film %1").arg(n), tmdb);
    };
    // The live channel and the catch-up item both carry a TMDB id, so it is their kind alone that
    // keeps them out.
    MediaItem channel = titled(0, 1);
    channel.kind = MediaKind::live;
    MediaItem catchup = titled(0, 2);
    catchup.kind = MediaKind::catchup;
    MediaItem noIds = titled(99, std::nullopt);
    MediaItem imdbOnly = titled(98, std::nullopt);
    // One external id is enough for a seed, even without a TMDB id; noIds has none and is skipped.
    imdbOnly.imdbId = QStringLiteral("tt0113277");
    MediaItem sameTitle = titled(2, 902); // the taste key of Film 2 again

    // Entries that are skipped use up no place: after the channel, the catch-up item, the title
    // without ids and the repeat, seven seeds still come from Film 1 to Film 7.
    std::vector<MediaItem> history{channel, catchup, noIds, titled(1, 901), titled(2, 902), sameTitle};
    for (int n = 3; n <= 9; ++n)
        history.push_back(titled(n, 900 + n));
    std::vector<MediaItem> watchlist;
    for (int n = 20; n < 25; ++n)
        watchlist.push_back(titled(n, 900 + n));
    auto seeds = ForYouRemoteEnricher::pickSeeds(history, {}, {}, watchlist);
    ASSERT_EQ(seeds.size(), 9u);
    QStringList ids;
    for (const MediaItem &s : seeds)
        ids.append(s.id);
    // Seven from the history leave two places under the limit of nine, so the watchlist gives two
    // of its possible three.
    EXPECT_EQ(ids, QStringList({"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f20", "f21"}));

    // A short history leaves room for three of each list, still nine at most.
    std::vector<MediaItem> simklList, serializd;
    for (int n = 30; n < 35; ++n)
        simklList.push_back(titled(n, 900 + n));
    for (int n = 40; n < 45; ++n)
        serializd.push_back(titled(n, 900 + n));
    // The lists are passed as Serializd, Simkl, watchlist but drawn from in the opposite order.
    seeds = ForYouRemoteEnricher::pickSeeds({imdbOnly, channel}, serializd, simklList, watchlist);
    ids.clear();
    for (const MediaItem &s : seeds)
        ids.append(s.id);
    // 1 + 3 + 3 leaves two places, so the last list is cut to f40 and f41.
    EXPECT_EQ(ids, QStringList({"f98", "f20", "f21", "f22", "f30", "f31", "f32", "f40", "f41"}));
}

TEST_F(ForYouRemoteTest, TheHighestScoreWinsAndOnlyPlayableTitlesCount) {
    MediaItem episode = film(QStringLiteral("ep"), QStringLiteral("Pilot Night"), 5001);
    // The kind is still that of a film; the season, the episode number and the series id are what
    // mark it as an episode.
    episode.seasonNumber = 1;
    episode.episodeNumber = 1;
    episode.seriesId = QStringLiteral("dark");
    MediaItem channel = film(QStringLiteral("ch"), QStringLiteral("Heat TV"), 5002, MediaKind::live);
    MediaItem catchup = film(QStringLiteral("cu"), QStringLiteral("Heat Replay"), 5003, MediaKind::catchup);
    // Adds the three items that must get no boost. They have to be in the pool, or their absence
    // from the result would prove nothing.
    pool = std::make_shared<std::vector<MediaItem>>(
        std::vector<MediaItem>{heat, ronin, collateral, dark, episode, channel, catchup});
    tmdb.answer("/movie/949/similar",
                tmdbList(Json::array({tmdbFilm(8195, "Ronin"), tmdbFilm(5001, "Pilot Night"),
                                      tmdbFilm(5002, "Heat TV"), tmdbFilm(5003, "Heat Replay")})));
    tmdb.answer("/movie/949/recommendations", tmdbList(Json::array({tmdbFilm(1538, "Collateral")})));
    signInToTrakt();
    trakt.answer(QStringLiteral("/recommendations/movies"),
                 Json::array({Json{{"title", "Ronin"}, {"year", 1998}, {"ids", {{"tmdb", 8195}}}}}));
    trakt.answer(QStringLiteral("/sync/watchlist/shows"),
                 Json::array({Json{{"show", {{"title", "Dark"}, {"ids", {{"tmdb", 70523}}}}}}}));

    const QHash<QString, double> boosts = collect();
    // Ronin is in two lists: TMDB's similar titles give 28 and Trakt's recommendations 30.
    EXPECT_EQ(boosts.value(key(ronin)), 30) << "the maximum of 28 and 30, not the sum";
    // Found only through TMDB's recommendations, which weigh a little less than its similar
    // titles: 28 * 0.95 = 26.6.
    EXPECT_DOUBLE_EQ(boosts.value(key(collateral)), 28 * 0.95);
    // Dark comes from the Trakt watchlist alone.
    EXPECT_EQ(boosts.value(key(dark)), 18);
    EXPECT_EQ(boosts.size(), 3) << "no boost for the episode, the channel or the catch-up item";
    // The result of the last run stays readable without another request.
    EXPECT_EQ(enricher.boosts(), boosts);
    EXPECT_EQ(tmdb.count("/movie/949/similar"), 1);
    EXPECT_EQ(trakt.count(QStringLiteral("/recommendations/shows")), 1);
    EXPECT_EQ(trakt.count(QStringLiteral("/movies/tmdb:949/related")), 0) << "signed in: no public lists";
}

TEST_F(ForYouRemoteTest, WithOnlyASimklClientIdOnlyItsRelatedListsAreAsked) {
    tmdbCredentials.apiKey.clear();
    simklCredentials.clientId = QString::fromLatin1(FakeSimklServer::kClientId);
    // Heat's Simkl id is in the path. The related title is tied to the pool through its TMDB id,
    // as Ronin has no Simkl id there.
    simkl.setAnswer(QStringLiteral("/movies/53536"),
                    Json{{"title", "Heat"},
                         {"users_recommendations",
                          Json::array({Json{{"title", "Ronin"}, {"year", 1998}, {"type", "movie"},
                                            {"ids", {{"simkl", 1}, {"tmdb", 8195}}}}})}});
    const auto boosts = collect();
    EXPECT_EQ(boosts.value(key(ronin)), 26);
    EXPECT_EQ(tmdb.total(), 0);
    // One request covers the seed: without a sign-in no personal Simkl list is asked for.
    EXPECT_EQ(simkl.server.requestCount(), 1);
    EXPECT_EQ(simkl.server.lastRequest()->path, QStringLiteral("/movies/53536"));
    // A build can carry its own Trakt client id, which would allow public Trakt lists even here,
    // so the check holds only without one.
    if (bundledTraktClientId().isEmpty())
        EXPECT_EQ(trakt.total(), 0);
}

TEST_F(ForYouRemoteTest, TraktPublicListsWhenOnlyItsClientIdIsSet) {
    traktCredentials.clientId = QString::fromLatin1(FakeTraktServer::kClientId);
    trakt.answer(QStringLiteral("/movies/tmdb:949/related"),
                 Json::array({Json{{"title", "Collateral"}, {"ids", {{"tmdb", 1538}}}}}));
    const auto boosts = collect();
    EXPECT_EQ(boosts.value(key(collateral)), 24);
    // The TMDB key is still set but its lists are empty, so the boost can only come from this one
    // Trakt request.
    EXPECT_EQ(trakt.total(), 1);
}

TEST_F(ForYouRemoteTest, CachedSixHoursPerFingerprint) {
    collect();
    // One seed costs two TMDB requests, similar titles and recommendations.
    EXPECT_EQ(requests(), 2);
    clock.advanceMs(ForYouRemoteEnricher::kCacheLifetimeMs - 1);
    collect();
    EXPECT_EQ(requests(), 2) << "a second call within 6 hours asks nothing";
    // Now one millisecond past the lifetime, counted from the first run. The cached read just
    // before did not extend it.
    clock.advanceMs(2);
    collect();
    EXPECT_EQ(requests(), 4) << "6 hours later TMDB is asked again";

    signInToTrakt();
    collect();
    // 4 so far, 2 for TMDB again and 4 for the Trakt lists: the whole run is repeated, not just
    // the Trakt part.
    EXPECT_EQ(requests(), 4 + 2 + 4) << "signing in to Trakt is a new fingerprint";
    collect();
    EXPECT_EQ(requests(), 10);
}

TEST_F(ForYouRemoteTest, TheCacheKeepsSixOfNine) {
    // The wildcard answers for the seeds 100 to 108, which have no answers of their own.
    tmdb.answer("/movie/*", tmdbList(Json::array()));
    QStringList fingerprints;
    for (int n = 0; n < 9; ++n) {
        const MediaItem seed = film(QStringLiteral("s%1").arg(n), QStringLiteral("Seed %1").arg(n), 100 + n);
        ForYouRemoteInputs in = inputs();
        in.history = {seed};
        runTask(enricher.collectBoosts(in));
        // Gives each entry its own time, so there is a clear oldest. Nine seconds in all stay far
        // below the lifetime, so entries leave because of the count and not their age.
        clock.advanceMs(1000);
        fingerprints.append(ForYouRemoteEnricher::fingerprint({seed}, in.simkl, in.tmdb, in.trakt));
    }
    // removeDuplicates() returns how many entries it removed; zero means all nine fingerprints
    // differ and the list is unchanged for the next check.
    EXPECT_EQ(fingerprints.removeDuplicates(), 0);
    // The first three are gone, and s3 to s8 remain with the oldest first.
    EXPECT_EQ(enricher.cachedFingerprints(), fingerprints.mid(3));
    EXPECT_EQ(tmdb.count("/movie/108/similar"), 1);

    // The newest is still served from the cache, the oldest is asked again.
    ForYouRemoteInputs in = inputs();
    in.history = {film(QStringLiteral("s8"), QStringLiteral("Seed 8"), 108)};
    runTask(enricher.collectBoosts(in));
    EXPECT_EQ(tmdb.count("/movie/108/similar"), 1);
    in.history = {film(QStringLiteral("s0"), QStringLiteral("Seed 0"), 100)};
    runTask(enricher.collectBoosts(in));
    // One request from the first loop and one now, because s0 had been dropped.
    EXPECT_EQ(tmdb.count("/movie/100/similar"), 2);
}

TEST_F(ForYouRemoteTest, ARunWhoseCallsAllFailIsNotCached) {
    tmdb.answer("/movie/949/similar", [](const RecordedRequest &) { return FakeResponse::withStatus(500); });
    tmdb.answer("/movie/949/recommendations",
                [](const RecordedRequest &) { return FakeResponse::withStatus(500); });
    // A run in which every call failed raises an error, so it cannot be mistaken for one that
    // found nothing.
    EXPECT_THROW(collect(), ForYouRemoteUnavailable);
    const int first = requests();
    EXPECT_EQ(first, 2);
    EXPECT_THROW(collect(), ForYouRemoteUnavailable);
    EXPECT_EQ(requests(), 2 * first) << "asked again at once";
    EXPECT_TRUE(enricher.cachedFingerprints().isEmpty());

    // One answer is enough to keep the run, even when it is empty.
    tmdb.answer("/movie/949/recommendations", tmdbList(Json::array()));
    // The similar list still fails with 500; the empty recommendations alone make this run count
    // as a success.
    EXPECT_TRUE(collect().isEmpty());
    EXPECT_EQ(enricher.cachedFingerprints().size(), 1);
}

TEST_F(ForYouRemoteTest, FailedSimklAndTraktListsCountAsFailuresToo) {
    // With TMDB out of the way, the only calls are one to Simkl and one to Trakt, so failing both
    // means the whole run failed.
    tmdbCredentials.apiKey.clear();
    simklCredentials.clientId = QString::fromLatin1(FakeSimklServer::kClientId);
    traktCredentials.clientId = QString::fromLatin1(FakeTraktServer::kClientId);
    simkl.setAnswer(QStringLiteral("/movies/53536"), Json{{"error", "down"}}, 503);
    trakt.answer(QStringLiteral("/movies/tmdb:949/related"), Json{{"error", "down"}}, 500);
    EXPECT_THROW(collect(), ForYouRemoteUnavailable);
    EXPECT_EQ(simkl.server.requestCount(), 1);
    EXPECT_EQ(trakt.total(), 1);

    // An answer without related titles is an answer.
    simkl.setAnswer(QStringLiteral("/movies/53536"), Json{{"title", "Heat"}});
    // Trakt is still failing here, so it is Simkl's answer that keeps the run.
    EXPECT_TRUE(collect().isEmpty());
    collect();
    // One request for the failed run and one for the answered run; the third run is served from
    // the cache.
    EXPECT_EQ(simkl.server.requestCount(), 2);
}
