/*
 * Checks how a library item is matched to a TMDB title, with the enricher on top of a client that
 * talks to the fake server. The order of steps under test is forced id, stored id, external ids
 * and finally title searches, and the request counts show at which step a lookup stopped. Once a
 * match is found, one more request normally fetches its details, so totals are the lookups plus
 * one. Key and language come through callbacks, which lets a test change them between calls.
 */
#include "services/metadata/tmdb_enricher.h"

#include "core/errors.h"
#include "support/fake_tmdb.h"
#include "services/network/platform_http_client.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Wraps JSON entries in a search answer. An empty argument gives a valid answer without hits,
// which is not the same as the 404 of an unknown path.
QByteArray results(const QByteArray &entries) {
    return "{\"page\": 1, \"results\": [" + entries + "]}";
}

class TmdbEnricherTest : public ::testing::Test {
protected:
    // The two lambdas read the fixture's members at the time of each call, so assigning to
    // credentials or language later takes effect without a new enricher. Both search paths start
    // with empty answers; a test replaces them by calling answer() again for the same path.
    TmdbEnricherTest()
        : client(std::make_shared<TmdbClient>(
              createPlatformHttpClient(), TmdbEndpoints{tmdb.apiBase(), QStringLiteral("https://img.test")})),
          enricher(
              client, [this] { return credentials; }, [this] { return language; }) {
        tmdb.answer("/search/movie", results(""));
        tmdb.answer("/search/tv", results(""));
        tmdb.answer("/movie/603", R"({"id": 603, "title": "The Matrix"})");
        tmdb.answer("/tv/1399", R"({"id": 1399, "name": "Game of Thrones"})");
        tmdb.answer("/tv/2316", R"({"id": 2316, "name": "The Office"})");
    }

    // A film by default. The fixed id "item-1" is what must come back as mediaItemId in the
    // details.
    MediaItem item(const QString &title, MediaKind kind = MediaKind::vod) const {
        return MediaItem(QStringLiteral("item-1"), title, QStringLiteral("http://h/1"), kind,
                         MediaOrigin::iptvXtream);
    }

    std::optional<MediaDetails> enrich(const MediaItem &i, EnrichForce force = {}) {
        return runTask(enricher.enrich(i, std::move(force)));
    }

    // The enricher stands last because its callbacks use credentials and language and it is given
    // the client. It is thereby built after them and destroyed before them.
    FakeTmdb tmdb;
    TmdbCredentials credentials{QString::fromLatin1(FakeTmdb::kKey)};
    QString language = QStringLiteral("en-US");
    std::shared_ptr<TmdbClient> client;
    TmdbEnricher enricher;
};

} // namespace

TEST_F(TmdbEnricherTest, BlankKeyIsUnavailableAndAsksNothing) {
    credentials.apiKey = QStringLiteral("  ");
    EXPECT_FALSE(enricher.isAvailable());
    MediaItem i = item(QStringLiteral("The Matrix"));
    i.tmdbId = 603;
    // A stored id, a forced id and a title are all present, so any of the three steps would send a
    // request if the key were not checked first.
    EXPECT_FALSE(enrich(i, {.externalId = QStringLiteral("603")}));
    EXPECT_TRUE(runTask(enricher.search(QStringLiteral("Matrix"))).isEmpty());
    EXPECT_EQ(tmdb.total(), 0);
    credentials.apiKey = QString::fromLatin1(FakeTmdb::kKey);
    // The same enricher becomes available once the key is set, as the key is read anew and not
    // kept from construction.
    EXPECT_TRUE(enricher.isAvailable());
}

// The forced type beats the item's own kind: the item is a film, yet the series details are
// fetched, with no search before them.
TEST_F(TmdbEnricherTest, ForcedIdFetchesItsKindOnly) {
    auto d = enrich(item(QStringLiteral("Some film")),
                    {.externalId = QStringLiteral("1399"), .type = QStringLiteral("tv")});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->id, QStringLiteral("tmdb-tv-1399"));
    EXPECT_EQ(d->mediaItemId, QStringLiteral("item-1"));
    EXPECT_EQ(tmdb.total(), 1);

    // No fallback to the other kind.
    EXPECT_FALSE(enrich(item(QStringLiteral("Some film")), {.externalId = QStringLiteral("1399")}));
    // Without a forced type the film item asks for movie 1399, gets a 404 and stops there. A
    // stored id would go on to the series instead, see StoredIdPicksTheKind.
    EXPECT_EQ(tmdb.count("/movie/1399"), 1);
    EXPECT_EQ(tmdb.total(), 2);

    // A series item goes to series details even without a forced type.
    EXPECT_TRUE(
        enrich(item(QStringLiteral("x"), MediaKind::series), {.externalId = QStringLiteral(" 1399 ")}));
    EXPECT_EQ(tmdb.total(), 3);
}

// "abc" cannot be an id, so the normal steps run and the stored id decides. The forced type "tv"
// does not affect that step: one request, and it goes to the film.
TEST_F(TmdbEnricherTest, ForcedIdThatIsNoNumberFallsBackToMatching) {
    MediaItem i = item(QStringLiteral("Anything"));
    i.tmdbId = 603;
    auto d = enrich(i, {.externalId = QStringLiteral("abc"), .type = QStringLiteral("tv")});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->id, QStringLiteral("tmdb-movie-603"));
    EXPECT_EQ(tmdb.total(), 1);
}

TEST_F(TmdbEnricherTest, StoredIdPicksTheKind) {
    MediaItem series = item(QStringLiteral("GoT"), MediaKind::series);
    series.tmdbId = 1399;
    EXPECT_EQ(enrich(series)->id, QStringLiteral("tmdb-tv-1399"));
    EXPECT_EQ(tmdb.count("/movie/1399"), 0);

    MediaItem episode = item(QStringLiteral("GoT S01E01"));
    episode.tmdbId = 1399;
    // A season number marks the item as an episode even though its kind is a film, so its stored
    // id is looked up as a series id.
    episode.seasonNumber = 1;
    EXPECT_EQ(enrich(episode)->id, QStringLiteral("tmdb-tv-1399"));
    EXPECT_EQ(tmdb.total(), 2);

    // A film whose stored id has no film entry (404) gets the series of that id.
    MediaItem film = item(QStringLiteral("GoT"));
    film.tmdbId = 1399;
    EXPECT_EQ(enrich(film)->id, QStringLiteral("tmdb-tv-1399"));
    EXPECT_EQ(tmdb.count("/movie/1399"), 1);
    // Two requests from before, then the film lookup that fails and the series lookup that
    // succeeds: 2 + 2 = 4.
    EXPECT_EQ(tmdb.total(), 4);
}

// Zero counts as no id. No request is made for movie 0, and the IMDb id finds the film: one find
// plus one details request.
TEST_F(TmdbEnricherTest, StoredIdOfZeroDoesNotBlockTheOtherSteps) {
    tmdb.answer("/find/tt0133093", R"({"movie_results": [{"id": 603, "title": "The Matrix"}]})");
    MediaItem i = item(QStringLiteral("Matrix"));
    i.tmdbId = 0;
    i.imdbId = QStringLiteral("tt0133093");
    EXPECT_EQ(enrich(i)->id, QStringLiteral("tmdb-movie-603"));
    EXPECT_EQ(tmdb.count("/movie/0"), 0);
    EXPECT_EQ(tmdb.total(), 2);
}

TEST_F(TmdbEnricherTest, ExternalIdsBeforeTitleSearch) {
    tmdb.answer("/find/121361", R"({"tv_results": [{"id": 1399, "name": "Game of Thrones"}]})");
    MediaItem i = item(QStringLiteral("Totally different"));
    i.imdbId = QStringLiteral("tt9999999"); // unknown: 404
    i.tvdbId = 121361;
    auto d = enrich(i);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->id, QStringLiteral("tmdb-tv-1399"));
    EXPECT_EQ(tmdb.count("/find/tt9999999"), 1);
    EXPECT_EQ(tmdb.count("/find/121361"), 1);
    EXPECT_EQ(tmdb.count("/search/movie") + tmdb.count("/search/tv"), 0);
    // Two find requests, as the IMDb id is unknown and the TVDB id hits, plus the details. The
    // title is never searched, although it would not have matched.
    EXPECT_EQ(tmdb.total(), 3);
    EXPECT_EQ(tmdb.last("/tv/1399")->queryValue("language"), QStringLiteral("en-US"));
}

// The language prefix, the country in round brackets and the quality tag in square brackets are
// all removed before the search. The server answers just to the exact text "The Office", so any
// leftover would end without a hit.
TEST_F(TmdbEnricherTest, CleanedTitleSearchedAsFilmThenSeries) {
    tmdb.answer("/search/tv", [](const RecordedRequest &req) {
        if (req.queryValue("query") == QLatin1String("The Office"))
            return FakeResponse::json(
                results(R"({"id": 2316, "name": "The Office", "first_air_date": "2005-03-24"})"));
        return FakeResponse::json(results(""));
    });
    auto d = enrich(item(QStringLiteral("FR: The Office (US) [1080p]")));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->id, QStringLiteral("tmdb-tv-2316"));
    EXPECT_EQ(tmdb.last("/search/movie")->queryValue("query"), QStringLiteral("The Office"));
    EXPECT_FALSE(tmdb.last("/search/movie")->query.hasQueryItem("year"));
    EXPECT_EQ(tmdb.count("/search/movie"), 1);
    EXPECT_EQ(tmdb.count("/search/tv"), 1);
    // The item has no year, so there is one search per kind: film without a hit, series with one,
    // then the details.
    EXPECT_EQ(tmdb.total(), 3);
}

TEST_F(TmdbEnricherTest, YearFallbackComesBeforeTheTypeSwitch) {
    QStringList seen;
    // The handler writes to seen by reference, so seen has to stay alive until enrich() has
    // returned; it is read after that.
    tmdb.answer("/search/movie", [&seen](const RecordedRequest &req) {
        seen.append(req.queryValue("query") + QLatin1Char('|') + req.queryValue("year"));
        if (req.query.hasQueryItem("year"))
            return FakeResponse::json(results(""));
        return FakeResponse::json(results(R"({"id": 603, "title": "Tenet"})"));
    });
    MediaItem i = item(QStringLiteral("Tenet"));
    // The item has no year field set; the year is taken from the subtitle.
    i.subtitle = QStringLiteral("2020");
    EXPECT_EQ(enrich(i)->id, QStringLiteral("tmdb-movie-603"));
    // The first search is narrowed by the year and finds nothing, the second drops the year and
    // hits. Series are not tried, since a film without the year goes before a change of kind.
    EXPECT_EQ(seen, (QStringList{"Tenet|2020", "Tenet|"}));
    EXPECT_EQ(tmdb.count("/search/tv"), 0);
    EXPECT_EQ(tmdb.total(), 3);
}

TEST_F(TmdbEnricherTest, AnimeAndForcedTvSearchSeriesFirst) {
    tmdb.answer("/search/tv", results(R"({"id": 1399, "name": "Naruto"})"));
    MediaItem anime = item(QStringLiteral("Naruto"));
    // The genre alone turns the order round, so the film search is never reached.
    anime.genres = {QStringLiteral("Anime")};
    EXPECT_EQ(enrich(anime)->id, QStringLiteral("tmdb-tv-1399"));
    EXPECT_EQ(tmdb.count("/search/movie"), 0);

    // Clears the recorded requests so that the counts start again at zero; the answers stay in
    // place, and the series search still hits.
    tmdb.server.clearRequests();
    EXPECT_EQ(enrich(item(QStringLiteral("Naruto")),
                     {.externalId = QStringLiteral("n/a"), .type = QStringLiteral("tv")})
                  ->id,
              QStringLiteral("tmdb-tv-1399"));
    EXPECT_EQ(tmdb.count("/search/movie"), 0);
    // One series search and one details request. The forced id "n/a" is unusable, but the forced
    // type still decides which kind is searched first.
    EXPECT_EQ(tmdb.total(), 2);
}

TEST_F(TmdbEnricherTest, NothingFoundCostsAtMostEightSearches) {
    MediaItem i = item(QStringLiteral("Nowhere (1999)"));
    i.year = 1999;
    i.originalTitle = QStringLiteral("  Nirgendwo ");
    i.imdbId = QStringLiteral("tt0000001");
    i.tvdbId = 42;
    EXPECT_FALSE(enrich(i));
    // Two titles, each with and without the year, make four searches per kind and eight in all.
    // With the two failed external ids the total is 10.
    EXPECT_EQ(tmdb.count("/search/movie"), 4);
    EXPECT_EQ(tmdb.count("/search/tv"), 4);
    EXPECT_EQ(tmdb.total(), 10);
    EXPECT_EQ(tmdb.last("/search/tv")->queryValue("query"), QStringLiteral("Nirgendwo"));

    // An original title equal to the cleaned one apart from case makes no second pass.
    tmdb.server.clearRequests();
    MediaItem same = item(QStringLiteral("Nowhere"));
    same.year = 1999;
    same.originalTitle = QStringLiteral("NOWHERE");
    EXPECT_FALSE(enrich(same));
    // One title is left, with and without the year, for two kinds: 2 x 2 = 4.
    EXPECT_EQ(tmdb.total(), 4);

    // A title that cleans to nothing asks nothing.
    tmdb.server.clearRequests();
    // This title consists of quality tags alone. Nothing remains to search for, so not even an
    // empty query is sent.
    EXPECT_FALSE(enrich(item(QStringLiteral("[4K] 1080p"))));
    EXPECT_EQ(tmdb.total(), 0);
}

TEST_F(TmdbEnricherTest, OriginalTitleSecondPass) {
    tmdb.answer("/search/movie", [](const RecordedRequest &req) {
        if (req.queryValue("query") == QLatin1String("La Casa de Papel"))
            return FakeResponse::json(results(R"({"id": 603, "title": "Money Heist"})"));
        return FakeResponse::json(results(""));
    });
    MediaItem i = item(QStringLiteral("ES: Haus des Geldes"));
    i.originalTitle = QStringLiteral(" La Casa de Papel ");
    EXPECT_EQ(enrich(i)->id, QStringLiteral("tmdb-movie-603"));
    // The cleaned title fails as film and as series, then the original title, trimmed, hits at its
    // film search. That makes two film searches but one series search.
    EXPECT_EQ(tmdb.count("/search/movie"), 2);
    EXPECT_EQ(tmdb.count("/search/tv"), 1);
}

TEST_F(TmdbEnricherTest, BestHitPrefersAnExactFoldedTitle) {
    tmdb.answer("/movie/438631", R"({"id": 438631, "title": "Dune"})");
    tmdb.answer("/movie/841", R"({"id": 841, "title": "Dune"})");
    tmdb.answer("/search/movie", [](const RecordedRequest &req) {
        if (req.queryValue("query") == QLatin1String("Dune"))
            return FakeResponse::json(
                results(R"({"id": 693134, "title": "Dune: Part Two"}, {"id": 438631, "title": "DUNE"},
                                                 {"id": 841, "title": "Dune"})"));
        return FakeResponse::json(results(R"({"id": 841, "title": "Dune", "release_date": "1984-12-14"},
                                             {"id": 438631, "title": "Dune", "release_date": "2021-09-15"})"));
    });
    // "Dune: Part Two" is listed first but does not match as a whole. "DUNE" matches once case is
    // folded, and it comes before the other exact title, so 438631 wins over 841.
    EXPECT_EQ(enrich(item(QStringLiteral("Dune")))->tmdbId, 438631);
    // The query sent here is not plain "Dune", so the other answer applies, which lists 841 first.
    EXPECT_EQ(enrich(item(QStringLiteral("Dune 1984 remaster")))->tmdbId, 841);
}

TEST(TmdbEnricherBestHit, FoldingAndOrder) {
    // Titles are passed as UTF-16 so that the literals may hold any script.
    const auto hit = [](qint64 id, const char16_t *title) {
        return TmdbSearchHit{id, QString::fromUtf16(title), QStringLiteral("movie"), {}, {}, {}};
    };
    // The accented letter is dropped, not turned into "e", so both sides fold to the same text.
    EXPECT_EQ(TmdbEnricher::foldTitle(QStringLiteral("Amélie")),
              TmdbEnricher::foldTitle(QStringLiteral("Amlie")));
    EXPECT_EQ(TmdbEnricher::foldTitle(QStringLiteral(" Dune: Part Two! ")), QStringLiteral("duneparttwo"));
    // Japanese characters and digits are kept, while spaces and brackets go.
    EXPECT_EQ(TmdbEnricher::foldTitle(QString::fromUtf16(u"千と千尋の神隠し (2001)")),
              QString::fromUtf16(u"千と千尋の神隠し2001"));
    // Cyrillic letters are dropped, so such a title folds to nothing and cannot match by title.
    EXPECT_EQ(TmdbEnricher::foldTitle(QStringLiteral("Брат")), QString());

    const QList<TmdbSearchHit> single = {hit(1, u"Something else")};
    // A lone hit is returned even though its title does not match; the same goes below for the
    // first of several when none matches.
    EXPECT_EQ(TmdbEnricher::bestHit(single, {QStringLiteral("Dune")}).id, 1);
    const QList<TmdbSearchHit> two = {hit(1, u"Dune: Part Two"), hit(2, u"Dune")};
    EXPECT_EQ(TmdbEnricher::bestHit(two, {QStringLiteral("Dune")}).id, 2);
    EXPECT_EQ(TmdbEnricher::bestHit(two, {QStringLiteral("Arrival")}).id, 1);
    // Wanted titles in order: the cleaned title first, then the original one.
    const QList<TmdbSearchHit> three = {hit(1, u"Haus des Geldes"), hit(2, u"La casa de papel"),
                                        hit(3, u"Other")};
    // The order of the wanted titles outweighs the order of the hits: hit 1 equals the second
    // wanted title, but hit 2 equals the first and is returned.
    EXPECT_EQ(
        TmdbEnricher::bestHit(three, {QStringLiteral("La Casa de Papel"), QStringLiteral("Haus des Geldes")})
            .id,
        2);
    // Titles that fold to nothing are no wanted titles.
    const QList<TmdbSearchHit> blank = {hit(1, u"A"), hit(2, u"!!!")};
    EXPECT_EQ(TmdbEnricher::bestHit(blank, {QStringLiteral("???")}).id, 1);
}

TEST_F(TmdbEnricherTest, SearchListsMultiHitsInTheUsersLanguage) {
    tmdb.answer(
        "/search/multi",
        results(
            R"({"id": 603, "media_type": "movie", "title": "The Matrix", "release_date": "1999-03-30", "poster_path": "/m.jpg"},
        {"id": 1, "media_type": "person", "name": "Keanu"},
        {"id": 1399, "media_type": "tv", "name": "Matrix TV"})"));
    language = QStringLiteral("fr");
    auto hits = runTask(enricher.search(QStringLiteral(" Matrix ")));
    ASSERT_EQ(hits.size(), 2);
    // The id is handed out as text, the same form that a forced externalId takes.
    EXPECT_EQ(hits[0].id, QStringLiteral("603"));
    EXPECT_EQ(hits[0].title, QStringLiteral("The Matrix"));
    EXPECT_EQ(hits[0].type, QStringLiteral("movie"));
    EXPECT_EQ(hits[0].year, 1999);
    EXPECT_EQ(hits[0].posterUrl, QStringLiteral("https://img.test/t/p/w500/m.jpg"));
    EXPECT_EQ(hits[1].type, QStringLiteral("tv"));
    EXPECT_EQ(hits[1].year, std::nullopt);
    EXPECT_EQ(tmdb.last("/search/multi")->queryValue("language"), QStringLiteral("fr"));
    EXPECT_FALSE(tmdb.last("/search/multi")->query.hasQueryItem("year"));

    // The key and the language are read again at the next call.
    language = QStringLiteral("de-DE");
    credentials.apiKey = QStringLiteral("other-key-000000");
    EXPECT_TRUE(runTask(enricher.search(QStringLiteral("Matrix"))).isEmpty()); // 401
    EXPECT_EQ(tmdb.last("/search/multi")->queryValue("language"), QStringLiteral("de-DE"));
    EXPECT_TRUE(runTask(enricher.search(QStringLiteral("   "))).isEmpty());
    // Three searches were made but two requests: the blank text was answered with an empty list
    // without asking the server.
    EXPECT_EQ(tmdb.count("/search/multi"), 2);
}

// The enricher does not swallow a DecodeError from the client. A rate limit is already a miss in
// the client, so it leads to nullopt here.
TEST_F(TmdbEnricherTest, ClientFailuresPassThrough) {
    tmdb.answer("/search/movie", "\"not an object\"");
    EXPECT_THROW(enrich(item(QStringLiteral("Broken"))), DecodeError);
    tmdb.answer("/search/movie", [](const RecordedRequest &) { return FakeTmdb::rateLimited(); });
    EXPECT_FALSE(enrich(item(QStringLiteral("Limited"))));
}
