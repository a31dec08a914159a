/*
 * Runs the TMDB client over the platform HTTP client against a fake TMDB server and checks both
 * ends: the request that was sent and the value that came back. A test first gives the server its
 * answers by path, since a path without one is a 404, then runs a client task to its end with
 * runTask and reads the recorded requests through last(), count() and total(). The expectations
 * separate two kinds of failure: refusals, 404s and transport errors give an empty list, nullopt
 * or false, while JSON of the wrong shape mostly throws DecodeError.
 */
#include "services/metadata/tmdb_client.h"

#include "core/errors.h"
#include "support/fake_tmdb.h"
#include "services/diagnostics/log_redactor.h"
#include "services/network/platform_http_client.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// The key the fake server accepts. Tests that need a refusal pass another key and get a 401.
const TmdbCredentials kCreds{QString::fromLatin1(FakeTmdb::kKey)};

class TmdbClientTest : public ::testing::Test {
protected:
    // The image base is a made-up host because the tests compare image URLs as text. Seeing it in
    // a result shows that the configured base was used and not the default one.
    TmdbClientTest()
        : client(std::make_shared<TmdbClient>(
              createPlatformHttpClient(), TmdbEndpoints{tmdb.apiBase(), QStringLiteral("https://img.test")},
              clock)) {}

    // Declaration order matters: the constructor passes tmdb.apiBase() and clock to the client, so
    // both must be built first. Destruction runs in reverse, so the fixture lets go of the client
    // before its server and clock disappear.
    FakeTmdb tmdb;
    // A clock under the test's control lets updatedAt be compared for equality instead of within a
    // tolerance.
    ManualClock clock;
    std::shared_ptr<TmdbClient> client;
};

// One movie answer that packs many edge cases: padded texts, an empty genre, a blank company, two
// different IMDb ids, an official trailer on the wrong site, a cast member who repeats the
// director in lower case, a blank cast name, a cast entry without "order" and a country whose
// certifications are all blank. Changing a value here can shift several expectations in
// MovieDetailsMapping.
const QByteArray kMovie = R"({
  "id": 438631, "title": "Dune", "original_title": " Dune ", "overview": "  Paul Atreides.  ",
  "imdb_id": "tt0000000", "poster_path": "/p.jpg", "backdrop_path": "/b.jpg",
  "genres": [{"id": 1, "name": "Science Fiction"}, {"id": 2, "name": ""}, {"id": 3, "name": "Adventure"}],
  "vote_average": 7.8, "release_date": "2021-09-15", "runtime": 155,
  "belongs_to_collection": {"id": 726871, "name": "Dune Collection"},
  "production_companies": [{"name": "  "}, {"name": " Legendary Pictures "}],
  "external_ids": {"imdb_id": "tt1160419"},
  "credits": {
    "crew": [{"name": "Denis Villeneuve", "job": " Director ", "profile_path": "/dv.jpg"},
             {"name": "Somebody", "job": "Writer"}],
    "cast": [{"name": "Timothée Chalamet", "character": "Paul", "profile_path": "/tc.jpg", "order": 0},
             {"name": "denis villeneuve", "character": "Cameo", "order": 1},
             {"name": "  ", "character": "Nobody"},
             {"name": "Rebecca Ferguson", "character": "Jessica"}]
  },
  "videos": {"results": [{"site": "YouTube", "type": "Teaser", "key": "teaser1"},
                          {"site": "Vimeo", "type": "Trailer", "key": "vimeo", "official": true},
                          {"site": "YouTube", "type": "Trailer", "key": "trailerB"}]},
  "release_dates": {"results": [
    {"iso_3166_1": "DE", "release_dates": [{"certification": " "}, {"certification": ""}]},
    {"iso_3166_1": "FR", "release_dates": [{"certification": "TP"}]},
    {"iso_3166_1": "us", "release_dates": [{"certification": ""}, {"certification": " PG-13 "}]}
  ]}
})";

// The series counterpart: a season 0, a season with an empty name and one without a number, a
// creator entry that is no object, more creators and directors than the crew places hold, and a
// network next to a production company. SeriesDetailsMapping depends on the order of these
// entries.
const QByteArray kSeries = R"({
  "id": 1399, "name": "Game of Thrones", "original_name": "Game of Thrones", "first_air_date": "2011-04-17",
  "external_ids": {"imdb_id": "tt0944947", "tvdb_id": 121361}, "imdb_id": "tt-ignored",
  "created_by": [{"name": "David Benioff", "profile_path": "/db.jpg"}, "bogus",
                 {"name": "D. B. Weiss"}, {"name": "Third Creator"}, {"name": "Fourth Creator"}],
  "networks": [{"name": "HBO"}], "production_companies": [{"name": "Bighead"}],
  "seasons": [{"season_number": 0, "name": "Specials"}, {"season_number": 1, "name": "Season One", "poster_path": "/s1.jpg"},
              {"season_number": 3, "name": ""}, {"name": "no number"}],
  "credits": {
    "crew": [{"name": "David Benioff", "job": "Director"}, {"name": "Dir 2", "job": "Director"},
             {"name": "Dir 3", "job": "Director"}, {"name": "Dir 4", "job": "Director"},
             {"name": "Dir 5", "job": "Director"}],
    "cast": [{"name": "Emilia Clarke", "character": "Daenerys"}, {"name": "Kit Harington", "character": "Jon", "order": 7}]
  },
  "content_ratings": {"results": [{"iso_3166_1": "DE", "rating": "16"}, {"iso_3166_1": "US", "rating": "TV-MA"}]}
})";

} // namespace

// A key of three spaces counts as no key. Each call then returns its own form of "nothing", an
// empty list, nullopt or false, without going to the network.
TEST_F(TmdbClientTest, BlankKeyMakesNoRequest) {
    const TmdbCredentials blank{QStringLiteral("   ")};
    EXPECT_TRUE(runTask(client->search(blank, "en", "Dune", QStringLiteral("movie"))).isEmpty());
    EXPECT_FALSE(runTask(client->findByExternalId(blank, QStringLiteral("tt1"), "en", 5)));
    EXPECT_FALSE(runTask(client->fetchMovie(blank, 1, "en", QStringLiteral("i"))));
    EXPECT_FALSE(runTask(client->fetchTv(blank, 1, "en", QStringLiteral("i"))));
    EXPECT_TRUE(runTask(client->fetchTvSeason(blank, 1, "en", 1)).isEmpty());
    EXPECT_FALSE(runTask(client->fetchCollection(blank, 1, "en")));
    EXPECT_TRUE(runTask(client->popularMovies(blank, "en")).isEmpty());
    EXPECT_TRUE(runTask(client->trending(blank, "en")).isEmpty());
    EXPECT_TRUE(runTask(client->similar(blank, "tv", 5)).isEmpty());
    EXPECT_FALSE(runTask(client->validate(blank)));
    // Ids below 1 need no request either.
    EXPECT_TRUE(runTask(client->similar(kCreds, "movie", 0)).isEmpty());
    EXPECT_TRUE(runTask(client->recommendations(kCreds, "movie", -1)).isEmpty());
    EXPECT_TRUE(runTask(client->fetchTvSeason(kCreds, 0, "en", 1)).isEmpty());
    // Season -1 is refused, but 0 is a valid season number for this call, as SeasonEpisodes shows.
    // The lower bound therefore differs from that of the ids, which start at 1.
    EXPECT_TRUE(runTask(client->fetchTvSeason(kCreds, 1, "en", -1)).isEmpty());
    EXPECT_FALSE(runTask(client->fetchCollection(kCreds, 0, "en")));
    // The counter has run since the start of the test, so this one check covers the blank-key
    // calls and the out-of-range ids together.
    EXPECT_EQ(tmdb.total(), 0);
}

TEST_F(TmdbClientTest, SearchSendsItsParametersByType) {
    tmdb.answer("/search/movie", R"({"results": [{"id": 438631, "title": "Dune", "release_date": "2021-09-15",
                                     "poster_path": "/d.jpg", "overview": "Sand."}]})");
    tmdb.answer("/search/tv", R"({"results": [{"id": 1, "name": "Dune", "first_air_date": "200"}]})");

    // The padded title must reach the server trimmed: the expected query below holds "Dune"
    // without spaces.
    const auto films = runTask(client->search(kCreds, "de-DE", "  Dune ", QStringLiteral("movie"), 2021));
    ASSERT_EQ(films.size(), 1);
    EXPECT_EQ(films[0].id, 438631);
    EXPECT_EQ(films[0].mediaType, QStringLiteral("movie"));
    EXPECT_EQ(films[0].year, 2021);
    // A path from the answer becomes base + "/t/p/" + size + path, here with the size w500 for a
    // poster.
    EXPECT_EQ(films[0].posterPath, QStringLiteral("https://img.test/t/p/w500/d.jpg"));
    EXPECT_EQ(films[0].overview, QStringLiteral("Sand."));
    const auto sent = tmdb.last("/search/movie");
    ASSERT_TRUE(sent);
    // Comparing the raw query fixes the order of the parameters as well as their values, so adding
    // or moving a parameter in the client breaks this line.
    EXPECT_EQ(sent->rawQuery,
              QStringLiteral("api_key=%1&query=Dune&include_adult=false&language=de-DE&year=2021")
                  .arg(FakeTmdb::kKey));
    // The key travels as the api_key parameter, not in a header.
    EXPECT_FALSE(sent->hasHeader("Authorization"));

    const auto series = runTask(client->search(kCreds, "", "Dune", QStringLiteral("tv"), 2021));
    ASSERT_EQ(series.size(), 1);
    EXPECT_EQ(series[0].mediaType, QStringLiteral("tv"));
    // The answer's first_air_date is "200", too short to hold a year. The hit is kept and just has
    // no year.
    EXPECT_EQ(series[0].year, std::nullopt);
    const auto tvSent = tmdb.last("/search/tv");
    // Series take the year under another parameter name than films, so the same argument 2021 must
    // appear here and not as "year".
    EXPECT_EQ(tvSent->queryValue("first_air_date_year"), QStringLiteral("2021"));
    EXPECT_FALSE(tvSent->query.hasQueryItem("year"));
    // An empty language leaves the parameter out altogether instead of sending it empty.
    EXPECT_FALSE(tvSent->query.hasQueryItem("language"));
}

// Of the eight entries three survive: 603, 1399 and 5. The person, the bare string, the entry
// without an id, the one whose id is text and the one with two empty names are passed over without
// failing the whole answer.
TEST_F(TmdbClientTest, MultiSearchDropsPeopleAndSkipsEntriesWithoutId) {
    tmdb.answer("/search/multi", R"({"results": [
        {"id": 1, "media_type": "person", "name": "Keanu"},
        {"id": 603, "media_type": "movie", "title": "The Matrix", "poster_path": "http://cdn/x.jpg"},
        "junk",
        {"media_type": "tv", "name": "No id"},
        {"id": "12", "media_type": "tv", "name": "Text id"},
        {"id": 7, "media_type": "tv", "name": "", "title": ""},
        {"id": 1399.9, "media_type": "tv", "name": "Game of Thrones", "first_air_date": "2011-04-17"},
        {"id": 5, "media_type": "collection", "title": "Odd"}]})");
    // Without a media type the search goes to /search/multi, where the entries state their own
    // type.
    const auto hits = runTask(client->search(kCreds, "en", "matrix", std::nullopt));
    ASSERT_EQ(hits.size(), 3);
    EXPECT_EQ(hits[0].id, 603);
    // A poster that is already a full URL is passed on unchanged, with no image base put before
    // it.
    EXPECT_EQ(hits[0].posterPath, QStringLiteral("http://cdn/x.jpg"));
    // A fractional id is cut, not rounded: 1399.9 becomes 1399.
    EXPECT_EQ(hits[1].id, 1399);
    EXPECT_EQ(hits[1].mediaType, QStringLiteral("tv"));
    EXPECT_EQ(hits[1].year, 2011);
    // "collection" is neither a film nor a series; such a type falls back to "movie" instead of
    // dropping the hit.
    EXPECT_EQ(hits[2].mediaType, QStringLiteral("movie"));
    EXPECT_EQ(tmdb.count("/search/multi"), 1);
}

// Draws the line between a miss and an error for searches. A refused request gives an empty list,
// whereas a successful answer that cannot be read as expected throws, so a caller can tell bad
// data from no data.
TEST_F(TmdbClientTest, SearchFailuresAndErrorStatuses) {
    // The handler picks its answer by the query text, so one path can play all the cases and the
    // search word names the case.
    tmdb.answer("/search/movie", [](const RecordedRequest &req) {
        const QString q = req.queryValue("query");
        if (q == "limited")
            return FakeTmdb::rateLimited();
        if (q == "array")
            return FakeResponse::json("[1, 2]");
        if (q == "broken")
            return FakeResponse::json("{\"results\": [");
        if (q == "badkind")
            return FakeResponse::json(R"({"results": [{"id": 1, "title": 5}]})");
        return FakeResponse::json(R"({"results": []})");
    });
    EXPECT_TRUE(runTask(client->search(kCreds, "en", "limited", QStringLiteral("movie"))).isEmpty());
    EXPECT_TRUE(runTask(client->search({QStringLiteral("wrong-key-123")}, "en", "x", QStringLiteral("movie")))
                    .isEmpty());
    // A top-level array throws here, although the details calls treat the same shape as a miss
    // (see DetailsMissesAndWrongKinds).
    EXPECT_THROW(runTask(client->search(kCreds, "en", "array", QStringLiteral("movie"))), DecodeError);
    EXPECT_THROW(runTask(client->search(kCreds, "en", "broken", QStringLiteral("movie"))), DecodeError);
    // A number where the title should be text fails the whole search. That is stricter than for
    // ids, where a wrong kind merely skips the entry.
    EXPECT_THROW(runTask(client->search(kCreds, "en", "badkind", QStringLiteral("movie"))), DecodeError);

    // Nothing listens here: a transport error is a miss.
    TmdbClient offline(createPlatformHttpClient(),
                       {QStringLiteral("http://127.0.0.1:1"), QStringLiteral("https://i")});
    // A refused connection takes the same path as a refused key: empty list, nullopt and false,
    // with no exception reaching the caller.
    EXPECT_TRUE(runTask(offline.search(kCreds, "en", "x", QStringLiteral("movie"))).isEmpty());
    EXPECT_FALSE(runTask(offline.fetchMovie(kCreds, 1, "en", std::nullopt)));
    EXPECT_FALSE(runTask(offline.validate(kCreds)));
}

// The IMDb id is asked first and the TVDB id second. The running total shows after each call how
// many requests it took.
TEST_F(TmdbClientTest, FindByExternalIdTriesImdbThenTvdb) {
    tmdb.answer("/find/tt0944947", R"({"movie_results": [], "tv_results": [
        {"id": 0, "name": "Zero"}, {"id": 1399, "name": "Game of Thrones", "first_air_date": "2011-04-17", "poster_path": "/g.jpg"}]})");
    tmdb.answer("/find/81189", R"({"movie_results": [{"id": 1396, "title": " Breaking Bad "}]})");
    tmdb.answer("/find/tt0000001", R"({"movie_results": [], "tv_results": [],
        "tv_episode_results": [{"id": 62085, "name": "Pilot"}], "tv_season_results": [{"id": 3572, "name": "Season 1"}]})");

    // The IMDb id is padded and must be trimmed before it goes into the path. The TVDB id of 0
    // stands for "none".
    auto hit = runTask(client->findByExternalId(kCreds, QStringLiteral(" tt0944947 "), "en", 0));
    ASSERT_TRUE(hit);
    // The first series entry has the id 0 and is skipped, so the second one is the hit.
    EXPECT_EQ(hit->id, 1399);
    EXPECT_EQ(hit->mediaType, QStringLiteral("tv"));
    EXPECT_EQ(hit->year, 2011);
    EXPECT_EQ(hit->posterPath, QStringLiteral("https://img.test/t/p/w500/g.jpg"));
    EXPECT_EQ(tmdb.last("/find/tt0944947")->queryValue("external_source"), QStringLiteral("imdb_id"));
    // A hit on the IMDb id ends the lookup after one request.
    EXPECT_EQ(tmdb.total(), 1);

    // An empty IMDb id is not sent at all: the lookup goes straight to the TVDB id, and the total
    // grows by one, from 1 to 2.
    hit = runTask(client->findByExternalId(kCreds, QStringLiteral(""), "en", 81189));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->title, QStringLiteral("Breaking Bad"));
    // The entry has no media_type of its own; the type follows from the list it was found in, here
    // movie_results.
    EXPECT_EQ(hit->mediaType, QStringLiteral("movie"));
    EXPECT_EQ(tmdb.last("/find/81189")->queryValue("external_source"), QStringLiteral("tvdb_id"));
    EXPECT_EQ(tmdb.total(), 2);

    // Episode and season entries are never taken; the TVDB id comes next.
    hit = runTask(client->findByExternalId(kCreds, QStringLiteral("tt0000001"), "en", 81189));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->id, 1396);
    // Two more requests, 2 + 2 = 4: the IMDb id found just an episode and a season, so the TVDB id
    // was asked as well.
    EXPECT_EQ(tmdb.total(), 4);
    EXPECT_FALSE(runTask(client->findByExternalId(kCreds, QStringLiteral("tt0000001"), "en", std::nullopt)));
    // Without a TVDB id the lookup stops after the IMDb request, which makes 4 + 1 = 5.
    EXPECT_EQ(tmdb.total(), 5);

    // An id with characters of its own travels encoded in the path.
    EXPECT_FALSE(
        runTask(client->findByExternalId(kCreds, QStringLiteral("../movie/1?x"), "en", std::nullopt)));
    // The whole id has to arrive as one piece under /find/. Unencoded, ".." would climb to another
    // path and "?" would start the query string, and the request would be recorded under some
    // other path.
    EXPECT_EQ(tmdb.count("/find/../movie/1?x"), 1);
}

// Follows one answer through the whole mapping. Texts are trimmed, blanks are dropped and image
// paths become full URLs in the size that fits their use.
TEST_F(TmdbClientTest, MovieDetailsMapping) {
    tmdb.answer("/movie/438631", kMovie);
    const auto d = runTask(client->fetchMovie(kCreds, 438631, "de-DE", QStringLiteral("vod-7")));
    ASSERT_TRUE(d);
    const auto sent = tmdb.last("/movie/438631");
    // The extra blocks are requested along with the details, so one request fills credits,
    // trailer, ids and certification. Leaving one out of this list would empty the fields built
    // from it.
    EXPECT_EQ(sent->queryValue("append_to_response"),
              QStringLiteral("credits,videos,external_ids,release_dates"));
    EXPECT_EQ(sent->queryValue("language"), QStringLiteral("de-DE"));

    // The details id is made of the kind and the TMDB number. Film and series numbers can
    // coincide, so the kind keeps such ids apart.
    EXPECT_EQ(d->id, QStringLiteral("tmdb-movie-438631"));
    EXPECT_EQ(d->title, QStringLiteral("Dune"));
    EXPECT_EQ(d->mediaItemId, QStringLiteral("vod-7"));
    EXPECT_EQ(d->tmdbId, 438631);
    // The id inside external_ids wins over the top-level imdb_id, which is tt0000000 in the
    // answer.
    EXPECT_EQ(d->imdbId, QStringLiteral("tt1160419"));
    EXPECT_EQ(d->tvdbId, std::nullopt);
    EXPECT_EQ(d->plot, QStringLiteral("Paul Atreides."));
    EXPECT_EQ(d->posterUrl, QStringLiteral("https://img.test/t/p/w500/p.jpg"));
    // Backdrops use the size w780, posters w500.
    EXPECT_EQ(d->backdropUrl, QStringLiteral("https://img.test/t/p/w780/b.jpg"));
    EXPECT_EQ(d->genres, (QStringList{QStringLiteral("Science Fiction"), QStringLiteral("Adventure")}));
    EXPECT_EQ(d->rating, 7.8);
    EXPECT_EQ(d->year, 2021);
    EXPECT_EQ(d->runtime, std::chrono::minutes(155));
    // The Vimeo trailer is marked official but is on the wrong site, and a trailer goes before a
    // teaser, so the second YouTube entry is chosen.
    EXPECT_EQ(d->trailerKey, QStringLiteral("trailerB"));
    EXPECT_EQ(d->collectionId, 726871);
    EXPECT_EQ(d->collectionName, QStringLiteral("Dune Collection"));
    EXPECT_TRUE(d->seasons.isEmpty());
    // DE has only blank certifications: US comes next.
    EXPECT_EQ(d->contentRating, QStringLiteral("PG-13"));
    // The first company is blank, so the second one is used, trimmed.
    EXPECT_EQ(d->studio, QStringLiteral("Legendary Pictures"));
    EXPECT_EQ(d->originalTitle, QStringLiteral("Dune"));
    EXPECT_EQ(d->releaseDate, QStringLiteral("2021-09-15"));
    EXPECT_EQ(d->updatedAt->usSinceEpoch(), clock.nowUs());

    // One director and two actors remain. The writer is left out, the actor entry that repeats the
    // director's name in lower case is dropped as a duplicate, and so is the one with a blank
    // name.
    ASSERT_EQ(d->cast.size(), 3);
    EXPECT_EQ(d->cast[0].name, QStringLiteral("Denis Villeneuve"));
    EXPECT_EQ(d->cast[0].character, QStringLiteral("Director"));
    // Crew members get negative orders starting at -20, so that sorting by order puts them ahead
    // of the cast, which starts at 0.
    EXPECT_EQ(d->cast[0].order, -20);
    EXPECT_EQ(d->cast[0].profileUrl, QStringLiteral("https://img.test/t/p/w185/dv.jpg"));
    EXPECT_EQ(d->cast[1].name, QStringLiteral("Timothée Chalamet"));
    EXPECT_EQ(d->cast[1].order, 0);
    EXPECT_EQ(d->cast[2].name, QStringLiteral("Rebecca Ferguson"));
    // No "order": the list's size at that moment.
    EXPECT_EQ(d->cast[2].order, 2);
}

// Covers what differs from films: ratings come from content_ratings, the studio from the networks,
// the top people are creators, and there are seasons.
TEST_F(TmdbClientTest, SeriesDetailsMapping) {
    tmdb.answer("/tv/1399", kSeries);
    const auto d = runTask(client->fetchTv(kCreds, 1399, "pt-BR", QStringLiteral("series-1")));
    ASSERT_TRUE(d);
    EXPECT_EQ(tmdb.last("/tv/1399")->queryValue("append_to_response"),
              QStringLiteral("credits,videos,external_ids,content_ratings"));
    EXPECT_EQ(d->id, QStringLiteral("tmdb-tv-1399"));
    EXPECT_EQ(d->title, QStringLiteral("Game of Thrones"));
    // Again external_ids wins, over "tt-ignored" at the top level.
    EXPECT_EQ(d->imdbId, QStringLiteral("tt0944947"));
    EXPECT_EQ(d->tvdbId, 121361);
    EXPECT_EQ(d->year, 2011);
    EXPECT_EQ(d->runtime, std::nullopt);
    EXPECT_EQ(d->collectionId, std::nullopt);
    // A network goes before a production company: HBO is taken although "Bighead" is there too.
    EXPECT_EQ(d->studio, QStringLiteral("HBO"));
    // pt-BR tries BR (absent), then US.
    EXPECT_EQ(d->contentRating, QStringLiteral("TV-MA"));

    // Season 0 and the entry without a number are left out, so seasons 1 and 3 remain in the order
    // of the answer.
    ASSERT_EQ(d->seasons.size(), 2);
    EXPECT_EQ(d->seasons[0].seasonNumber, 1);
    EXPECT_EQ(d->seasons[0].name, QStringLiteral("Season One"));
    EXPECT_EQ(d->seasons[0].posterUrl, QStringLiteral("https://img.test/t/p/w500/s1.jpg"));
    EXPECT_EQ(d->seasons[1].seasonNumber, 3);
    // An empty season name is replaced by one made from the number, so the list has no nameless
    // season.
    EXPECT_EQ(d->seasons[1].name, QStringLiteral("Season 3"));

    // Names with roles and orders are collected apart, so that two list comparisons check content,
    // sequence and numbering at once.
    QStringList names;
    QList<qint64> orders;
    for (const auto &c : d->cast) {
        names.append(c.name + QLatin1Char('/') + c.character.value_or(QString()));
        orders.append(c.order);
    }
    // Three creators (a non-object entry does not count), the creator who also
    // directs listed once, directors until six crew places are taken.
    EXPECT_EQ(names, (QStringList{"David Benioff/Creator", "D. B. Weiss/Creator", "Third Creator/Creator",
                                  "Dir 2/Director", "Dir 3/Director", "Emilia Clarke/Daenerys",
                                  "Kit Harington/Jon"}));
    // A crew order is -20 plus the place taken. The creators hold places 0 to 2; the creator who
    // also directs uses up place 3 without being listed again, hence the gap at -17; the next two
    // directors get -16 and -15, which fills the six places. The first actor has no "order" and
    // gets the list size 5, while the second keeps its own 7.
    EXPECT_EQ(orders, (QList<qint64>{-20, -19, -18, -16, -15, 5, 7}));
}

// The rules behind the table: an official YouTube trailer wins, else the last trailer, else the
// first teaser. Other sites, other video types and entries without a key give no trailer.
TEST_F(TmdbClientTest, TrailerChoiceTable) {
    const struct {
        const char *videos;
        // nullopt means that no video in the row qualifies.
        std::optional<QString> key;
    } cases[] = {
        {R"([{"site":"YouTube","type":"Teaser","key":"A"},{"site":"YouTube","type":"Trailer","key":"B"},{"site":"YouTube","type":"Trailer","key":"C"}])",
         "C"},
        {R"([{"site":"YouTube","type":"Teaser","key":"A"},{"site":"YouTube","type":"Teaser","key":"B"}])",
         "A"},
        {R"([{"site":"YouTube","type":"Trailer","key":"B"},{"site":"YouTube","type":"Trailer","key":"O","official":true},{"site":"YouTube","type":"Trailer","key":"C"}])",
         "O"},
        {R"([{"site":"YouTube","type":"Featurette","key":"F"},{"site":"Vimeo","type":"Trailer","key":"V"}])",
         std::nullopt},
        {R"([{"site":"YouTube","type":"Trailer"}])", std::nullopt},
        {R"([])", std::nullopt},
    };
    // Each row gets its own movie id and thus its own path, so an answer from an earlier row
    // cannot be served again.
    int id = 1;
    for (const auto &c : cases) {
        tmdb.answer(QStringLiteral("/movie/%1").arg(id), QByteArray(R"({"id": )") + QByteArray::number(id) +
                                                             R"(, "title": "T", "videos": {"results": )" +
                                                             c.videos + "}}");
        const auto d = runTask(client->fetchMovie(kCreds, id, "", std::nullopt));
        ASSERT_TRUE(d);
        // The row's JSON is printed on failure, because the loop would otherwise not tell which
        // case broke.
        EXPECT_EQ(d->trailerKey, c.key) << c.videos;
        ++id;
    }
}

// The country is taken from the language tag and tried first. This answer has no US entry and DE
// has just a blank one, so de-DE ends at GB's 15, while pt-BR finds BR's 14 directly although BR
// stands last.
TEST_F(TmdbClientTest, CertificationCountryFallback) {
    const QByteArray answer = R"({"id": 9, "title": "T", "release_dates": {"results": [
        {"iso_3166_1": "GB", "release_dates": [{"certification": "15"}]},
        {"iso_3166_1": "DE", "release_dates": [{"certification": "  "}]},
        {"iso_3166_1": "BR", "release_dates": [{"certification": "14"}]}]}})";
    tmdb.answer("/movie/9", answer);
    const struct {
        const char *language;
        std::optional<QString> rating;
    } cases[] = {{"pt-BR", "14"}, {"de-DE", "15"}, {"fr", "15"}, {"en_gb", "15"}, {"", "15"}};
    for (const auto &c : cases)
        EXPECT_EQ(runTask(client->fetchMovie(kCreds, 9, c.language, std::nullopt))->contentRating, c.rating)
            << c.language;

    tmdb.answer(
        "/movie/10",
        R"({"id": 10, "title": "T", "release_dates": {"results": [{"iso_3166_1": "DE", "release_dates": [{"certification": ""}]}]}})");
    // If no country has a usable certification, the result is nullopt and not an empty string.
    EXPECT_EQ(runTask(client->fetchMovie(kCreds, 10, "de-DE", std::nullopt))->contentRating, std::nullopt);
}

// A refusal or a missing title is a miss, and so is a top-level array. Once the answer is an
// object, a field of the wrong kind throws.
TEST_F(TmdbClientTest, DetailsMissesAndWrongKinds) {
    tmdb.answer("/movie/2", [](const RecordedRequest &) { return FakeTmdb::rateLimited(); });
    tmdb.answer("/movie/3", "[]");
    // A text where a list of genres belongs. Movie 4 is fetched twice below: with a refused key it
    // is a miss, as this body is never reached, and with the good key it throws.
    tmdb.answer("/movie/4", R"({"id": 4, "title": "T", "genres": "Drama"})");
    // A single object where a list of seasons belongs; it is not taken as a list of one.
    tmdb.answer("/tv/5", R"({"id": 5, "name": "T", "seasons": {"season_number": 1}})");
    EXPECT_FALSE(runTask(client->fetchMovie(kCreds, 1, "en", std::nullopt))); // 404
    EXPECT_FALSE(runTask(client->fetchMovie(kCreds, 2, "en", std::nullopt))); // 429
    EXPECT_FALSE(runTask(client->fetchMovie(kCreds, 3, "en", std::nullopt))); // not an object
    EXPECT_FALSE(runTask(client->fetchMovie({QStringLiteral("bad-key-456")}, 4, "en", std::nullopt))); // 401
    EXPECT_THROW(runTask(client->fetchMovie(kCreds, 4, "en", std::nullopt)), DecodeError);
    EXPECT_THROW(runTask(client->fetchTv(kCreds, 5, "en", std::nullopt)), DecodeError);
}

// Bodies are read as UTF-8 unless the Content-Type header names another charset, which is then
// followed.
TEST_F(TmdbClientTest, AnswersWithoutCharsetAreUtf8) {
    const QByteArray utf8 =
        QStringLiteral(R"({"id": 194, "title": "Le Fabuleux Destin d'Amélie Poulain"})").toUtf8();
    tmdb.answer("/movie/194", [utf8](const RecordedRequest &) { return FakeResponse::json(utf8); });
    EXPECT_EQ(runTask(client->fetchMovie(kCreds, 194, "fr", std::nullopt))->title,
              QStringLiteral("Le Fabuleux Destin d'Amélie Poulain"));

    // In Latin-1 "é" is the single byte 0xE9. In UTF-8 that byte opens a longer sequence, and the
    // "l" after it cannot continue one, so the same bytes are valid under the declared charset and
    // invalid without it.
    const QByteArray latin1 = QStringLiteral(R"({"id": 195, "title": "Amélie"})").toLatin1();
    tmdb.answer("/movie/195", [latin1](const RecordedRequest &) {
        return FakeResponse::text(latin1, 200, "application/json; charset=ISO-8859-1");
    });
    EXPECT_EQ(runTask(client->fetchMovie(kCreds, 195, "fr", std::nullopt))->title, QStringLiteral("Amélie"));

    // Bytes that are not UTF-8 under no charset: a miss, not garbage.
    tmdb.answer("/movie/196", [latin1](const RecordedRequest &) { return FakeResponse::json(latin1); });
    // Undecodable text ends as nullopt, not as the DecodeError that a wrong JSON kind would cause.
    EXPECT_FALSE(runTask(client->fetchMovie(kCreds, 196, "fr", std::nullopt)));
}

// Episodes 1, 2 and 4 are kept. A negative number, a number given as text and a missing one each
// drop their entry, without renumbering the others.
TEST_F(TmdbClientTest, SeasonEpisodes) {
    tmdb.answer("/tv/1399/season/0", R"({"episodes": [
        {"episode_number": 1, "name": "  Winter Is Coming  ", "overview": " ", "still_path": "/s.jpg", "runtime": 62, "air_date": "2011-04-17"},
        {"episode_number": 2, "name": "   ", "runtime": 0},
        {"episode_number": -1, "name": "Negative"},
        {"episode_number": "3", "name": "Text number"},
        {"name": "No number"},
        {"episode_number": 4}]})");
    // Season 0 can be asked for here, although the season list of fetchTv leaves it out.
    const auto episodes = runTask(client->fetchTvSeason(kCreds, 1399, "en-US", 0));
    ASSERT_EQ(episodes.size(), 3);
    EXPECT_EQ(episodes[0].episodeNumber, 1);
    // The answer holds no season number; the value comes from the argument of the call.
    EXPECT_EQ(episodes[0].seasonNumber, 0);
    EXPECT_EQ(episodes[0].name, QStringLiteral("Winter Is Coming"));
    // A blank overview becomes nullopt, while a blank name below stays as an empty string and just
    // a missing name is nullopt. Code that shows a name must handle both forms.
    EXPECT_EQ(episodes[0].overview, std::nullopt);
    EXPECT_EQ(episodes[0].stillPath, QStringLiteral("https://img.test/t/p/w300/s.jpg"));
    EXPECT_EQ(episodes[0].runtime, std::chrono::minutes(62));
    ASSERT_TRUE(episodes[0].airDate);
    // airDate is a point in time, so only the date part, the first ten characters, is compared.
    EXPECT_EQ(episodes[0].airDate->toIso().left(10), QStringLiteral("2011-04-17"));
    EXPECT_EQ(episodes[1].name, QStringLiteral(""));
    // A runtime of 0 means unknown and is not passed on as zero minutes.
    EXPECT_EQ(episodes[1].runtime, std::nullopt);
    EXPECT_EQ(episodes[2].name, std::nullopt);
    EXPECT_EQ(tmdb.last("/tv/1399/season/0")->queryValue("language"), QStringLiteral("en-US"));
    EXPECT_TRUE(runTask(client->fetchTvSeason(kCreds, 1399, "en-US", 9)).isEmpty());
}

// Parts need an id above 0 and a title that is not blank, so 0, the blank title and the bare
// string fall away and two of five remain.
TEST_F(TmdbClientTest, Collection) {
    tmdb.answer("/collection/726871",
                R"({"name": " Dune Collection ", "overview": " Sand ", "poster_path": "/c.jpg",
        "backdrop_path": "/cb.jpg", "parts": [
        {"id": 438631, "title": " Dune ", "release_date": "2021-09-15"},
        {"id": 693134, "title": "Dune: Part Two", "release_date": ""},
        {"id": 0, "title": "Zero"}, {"id": 5, "title": "  "}, "x"]})");
    const auto info = runTask(client->fetchCollection(kCreds, 726871, "en"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, QStringLiteral("Dune Collection"));
    EXPECT_EQ(info->overview, QStringLiteral("Sand"));
    EXPECT_EQ(info->posterUrl, QStringLiteral("https://img.test/t/p/w500/c.jpg"));
    EXPECT_EQ(info->backdropUrl, QStringLiteral("https://img.test/t/p/w780/cb.jpg"));
    ASSERT_EQ(info->parts.size(), 2);
    EXPECT_EQ(info->parts[0].title, QStringLiteral("Dune"));
    EXPECT_EQ(info->parts[0].year, 2021);
    // An empty release date costs the part its year but not its place in the list.
    EXPECT_EQ(info->parts[1].year, std::nullopt);
    EXPECT_FALSE(runTask(client->fetchCollection(kCreds, 1, "en")));
}

// These answers often carry no media_type, so each call supplies the type that its path implies.
// Entries without a valid id are dropped as in searches.
TEST_F(TmdbClientTest, ListsReadTheFirstPageWithTheirDefaultTypes) {
    tmdb.answer(
        "/movie/popular",
        R"({"page": 1, "results": [{"id": 1, "title": "Film"}, {"id": -2, "title": "Neg"}, {"title": "No id"}]})");
    tmdb.answer("/tv/popular", R"({"results": [{"id": 2, "name": "Show"}]})");
    tmdb.answer("/trending/all/week", R"({"results": [{"id": 3, "name": "Show", "media_type": "tv"},
        {"id": 4, "title": "Untyped"}, {"id": 5, "name": "Person", "media_type": "person"}]})");
    tmdb.answer("/tv/1399/similar", R"({"results": [{"id": 6, "name": "Similar"}]})");
    tmdb.answer("/movie/603/recommendations", R"({"results": [{"id": 7, "title": "Reco"}]})");

    auto films = runTask(client->popularMovies(kCreds, "en"));
    ASSERT_EQ(films.size(), 1);
    EXPECT_EQ(films[0].mediaType, QStringLiteral("movie"));
    // Page 1 is asked for explicitly, and the language comes last.
    EXPECT_EQ(tmdb.last("/movie/popular")->rawQuery,
              QStringLiteral("api_key=%1&page=1&language=en").arg(FakeTmdb::kKey));

    auto shows = runTask(client->popularTv(kCreds, ""));
    ASSERT_EQ(shows.size(), 1);
    EXPECT_EQ(shows[0].mediaType, QStringLiteral("tv"));
    EXPECT_FALSE(tmdb.last("/tv/popular")->query.hasQueryItem("language"));

    // The trending list mixes kinds: a stated type is kept, an untyped entry counts as a film and
    // the person is dropped.
    auto trending = runTask(client->trending(kCreds, "en"));
    ASSERT_EQ(trending.size(), 2);
    EXPECT_EQ(trending[0].mediaType, QStringLiteral("tv"));
    EXPECT_EQ(trending[1].mediaType, QStringLiteral("movie"));

    auto similar = runTask(client->similar(kCreds, "tv", 1399));
    ASSERT_EQ(similar.size(), 1);
    EXPECT_EQ(similar[0].mediaType, QStringLiteral("tv"));
    // This call has no language argument, and none is sent.
    EXPECT_FALSE(tmdb.last("/tv/1399/similar")->query.hasQueryItem("language"));
    // A type other than "tv" is treated as "movie", both in the path and in the hits: the request
    // goes to /movie/603/recommendations.
    auto reco = runTask(client->recommendations(kCreds, "anything", 603));
    ASSERT_EQ(reco.size(), 1);
    EXPECT_EQ(reco[0].mediaType, QStringLiteral("movie"));

    EXPECT_TRUE(runTask(client->similar(kCreds, "movie", 42)).isEmpty()); // 404
}

// Validation asks for /configuration and reports whether the server accepted the key; the refused
// key gives false, not an exception.
TEST_F(TmdbClientTest, ValidateAndKeyHandling) {
    tmdb.answer("/configuration", R"({"images": {}})");
    EXPECT_TRUE(runTask(
        client->validate({QStringLiteral("  ") + QLatin1String(FakeTmdb::kKey) + QStringLiteral(" ")})));
    // The key was passed with spaces around it and must be sent trimmed, as the sole parameter.
    EXPECT_EQ(tmdb.last("/configuration")->rawQuery, QStringLiteral("api_key=%1").arg(FakeTmdb::kKey));
    EXPECT_FALSE(runTask(client->validate({QStringLiteral("not-the-key-789")})));

    // The key is masked from journal lines once used.
    const QString line =
        QStringLiteral("GET https://api/3/movie/1?api_key=%1 failed; key %1").arg(FakeTmdb::kKey);
    EXPECT_FALSE(LogRedactor::instance().scrub(line).contains(QLatin1String(FakeTmdb::kKey)));
}

// The URL builders are static and need neither server nor client, hence a plain TEST without the
// fixture.
TEST(TmdbImages, ImageUrlForms) {
    const QString base = QStringLiteral("https://image.tmdb.org");
    EXPECT_EQ(TmdbClient::imageUrl(QStringLiteral("/a.jpg"), "w500", base),
              QStringLiteral("https://image.tmdb.org/t/p/w500/a.jpg"));
    // A missing leading slash is added, so both spellings give the same form of URL.
    EXPECT_EQ(TmdbClient::imageUrl(QStringLiteral("a.jpg"), "w185", base),
              QStringLiteral("https://image.tmdb.org/t/p/w185/a.jpg"));
    EXPECT_EQ(TmdbClient::imageUrl(QStringLiteral("https://cdn/a.jpg"), "w500", base),
              QStringLiteral("https://cdn/a.jpg"));
    // An empty path and a missing one both give nullopt, so no URL is built that ends in the bare
    // size folder.
    EXPECT_EQ(TmdbClient::imageUrl(QStringLiteral(""), "w500", base), std::nullopt);
    EXPECT_EQ(TmdbClient::imageUrl(std::nullopt, "w500", base), std::nullopt);
    // Without a base argument the public TMDB image host is used.
    EXPECT_EQ(TmdbClient::posterUrl(QStringLiteral("/p.jpg")),
              QStringLiteral("https://image.tmdb.org/t/p/w500/p.jpg"));
    EXPECT_EQ(TmdbClient::backdropUrl(QStringLiteral("/b.jpg")),
              QStringLiteral("https://image.tmdb.org/t/p/w780/b.jpg"));
}
