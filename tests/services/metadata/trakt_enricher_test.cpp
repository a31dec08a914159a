/*
 * Checks how a media item gets its details from Trakt: which lookup goes first, what follows when
 * it finds nothing, and how the JSON becomes titles, images, episodes and people. The fixture runs
 * a real client against a fake Trakt server, so tests script answers by path and count requests to
 * prove which steps ran. A forced id goes straight to the film and show paths; other items go from
 * TMDB id to IMDb id to a title search. The chosen result then leads to a detail request. The
 * mapping tests pass JSON to static functions and need no server.
 */
#include "services/trakt/trakt_enricher.h"

#include "services/network/platform_http_client.h"
#include "services/trakt/trakt_client.h"
#include "support/fake_trakt_server.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

// The tmdb id is 603 for every film built here, so tests tell films apart by the trakt id, which
// also ends up in the details id.
Json filmObject(const char *title, int year, const char *slug, std::int64_t trakt) {
    return Json{{"title", title}, {"year", year}, {"ids", {{"trakt", trakt}, {"slug", slug}, {"tmdb", 603}}}};
}

class TraktEnricherTest : public ::testing::Test {
protected:
    // The credentials are read through a callback, so the client id set in the body below still
    // reaches the enricher, and a test can clear it later.
    TraktEnricherTest()
        : client(std::make_shared<TraktClient>(createPlatformHttpClient(), clock, TraktEndpoints{trakt.baseUrl()})),
          enricher(client, [this] { return credentials; }, clock) {
        credentials.clientId = QString::fromLatin1(FakeTraktServer::kClientId);
    }

    // The fixed id item-1 is what a test expects back in mediaItemId.
    MediaItem item(const QString &title, MediaKind kind = MediaKind::vod) const {
        return MediaItem(QStringLiteral("item-1"), title, QStringLiteral("http://h/1"), kind,
                         MediaOrigin::iptvXtream);
    }
    // The default force is empty, which means no forced id and the normal lookup order.
    std::optional<MediaDetails> enrich(const MediaItem &i, EnrichForce force = {}) {
        return runTask(enricher.enrich(i, std::move(force)));
    }

    FakeTraktServer trakt;
    ManualClock clock;
    TraktCredentials credentials;
    // Declared after trakt and clock and before enricher, because each is built from the ones
    // above it.
    std::shared_ptr<TraktClient> client;
    TraktEnricher enricher;
};

} // namespace

TEST_F(TraktEnricherTest, WithoutAClientIdNothingIsAsked) {
    credentials.clientId.clear();
    // A client id that comes with the build would keep the enricher available even with the field
    // empty, so the checks below would not hold.
    if (!bundledTraktClientId().isEmpty())
        GTEST_SKIP() << "this build has a Trakt client id of its own";
    EXPECT_FALSE(enricher.isAvailable());
    EXPECT_FALSE(enrich(item(QStringLiteral("Heat"))));
    EXPECT_TRUE(runTask(enricher.search(QStringLiteral("Heat"))).isEmpty());
    EXPECT_TRUE(runTask(enricher.fetchEpisodeArt(QStringLiteral("dark"), 1)).isEmpty());
    EXPECT_EQ(trakt.total(), 0);
}

TEST_F(TraktEnricherTest, AForcedShowIdThatTraktDoesNotKnowAsAShowIsTriedAsAFilm) {
    // Only the film paths get an answer. The show path, which the tv type sends the enricher to
    // first, has none.
    trakt.answer(QStringLiteral("/movies/heat-1995"), filmObject("Heat", 1995, "heat-1995", 11));
    trakt.answer(QStringLiteral("/movies/heat-1995/people"),
                 Json{{"cast", Json::array({Json{{"character", "McCauley"}, {"person", {{"name", "Robert De Niro"}}}}})}});
    // The blanks around the forced id are trimmed before it becomes part of the path.
    const auto details = enrich(item(QStringLiteral("Heat")),
                                {.externalId = QStringLiteral(" heat-1995 "), .type = QStringLiteral("tv")});
    ASSERT_TRUE(details);
    // The 11 is the trakt id from the answer, not the slug that was asked for.
    EXPECT_EQ(details->id, QStringLiteral("trakt-movie-11"));
    EXPECT_EQ(details->mediaItemId, QStringLiteral("item-1"));
    ASSERT_EQ(details->cast.size(), 1);
    EXPECT_EQ(details->cast[0].character, QStringLiteral("McCauley"));
    EXPECT_EQ(trakt.count(QStringLiteral("/shows/heat-1995")), 1) << "no second show request";
    EXPECT_EQ(trakt.count(QStringLiteral("/movies/heat-1995")), 1);
    // A forced id replaces the title search.
    EXPECT_EQ(trakt.count(QStringLiteral("/search/movie")), 0);

    // A film flag goes film first, then show.
    trakt.answer(QStringLiteral("/shows/dark"), Json{{"title", "Dark"}, {"ids", {{"trakt", 70}}}});
    // The type is left out here, and the film path is tried first.
    const auto show = enrich(item(QStringLiteral("Dark")), {.externalId = QStringLiteral("dark")});
    ASSERT_TRUE(show);
    EXPECT_EQ(show->id, QStringLiteral("trakt-show-70"));
    EXPECT_EQ(trakt.count(QStringLiteral("/movies/dark")), 1);
    // The people path has no scripted answer, yet the show is still returned: the cast is an extra
    // whose absence does not lose the details.
    EXPECT_EQ(trakt.count(QStringLiteral("/shows/dark/people")), 1);
}

TEST_F(TraktEnricherTest, TmdbIdThenImdbIdThenTheTitleWithItsYear) {
    // The language prefix and the quality tag must be gone from the search, which asks for The
    // Matrix only.
    MediaItem matrix = item(QStringLiteral("FR: The Matrix [1080p]"));
    matrix.tmdbId = 603;
    matrix.imdbId = QStringLiteral("tt0133093");
    matrix.year = 1999;
    // An empty array is an answer without a match, so the walk goes on from the TMDB id to the
    // IMDb id and then to the title.
    trakt.answer(QStringLiteral("/search/tmdb/603/movie"), Json::array());
    trakt.answer(QStringLiteral("/search/imdb/tt0133093"), Json::array());
    // The wrong film stands first on purpose. Its year 2003 differs from the item's 1999, so it is
    // passed over and the second result is taken.
    trakt.answer(QStringLiteral("/search/movie"),
                 Json::array({Json{{"type", "movie"}, {"movie", filmObject("The Matrix Reloaded", 2003, "r", 2)}},
                              Json{{"type", "movie"}, {"movie", filmObject("The Matrix", 1999, "the-matrix", 1)}}}));
    // Details are asked for by the trakt id of the chosen result.
    trakt.answer(QStringLiteral("/movies/1"), filmObject("The Matrix", 1999, "the-matrix", 1));
    const auto details = enrich(matrix);
    ASSERT_TRUE(details);
    EXPECT_EQ(details->id, QStringLiteral("trakt-movie-1"));
    EXPECT_EQ(trakt.count(QStringLiteral("/search/tmdb/603/movie")), 1);
    EXPECT_EQ(trakt.count(QStringLiteral("/search/imdb/tt0133093")), 1);
    EXPECT_EQ(trakt.server.lastRequest(QStringLiteral("/search/movie"))->queryValue(QStringLiteral("query")),
              QStringLiteral("The Matrix"));
    // The result that was passed over never gets a detail request, and a film item does not go on
    // to search shows.
    EXPECT_EQ(trakt.count(QStringLiteral("/movies/2")), 0);
    EXPECT_EQ(trakt.count(QStringLiteral("/search/show")), 0);

    // A result without a year is taken when the walk reaches it.
    trakt.answer(QStringLiteral("/search/movie"),
                 Json::array({Json{{"type", "movie"}, {"movie", filmObject("The Matrix Reloaded", 2003, "r", 2)}},
                              Json{{"type", "movie"}, {"movie", {{"title", "Matrix"}, {"ids", {{"trakt", 3}}}}}}}));
    trakt.answer(QStringLiteral("/movies/3"), Json{{"title", "Matrix"}, {"ids", {{"trakt", 3}}}});
    // With both ids gone the title search is the first step left. Reloaded is passed over again
    // for its year, and the result with trakt id 3 has no year to contradict 1999.
    matrix.tmdbId.reset();
    matrix.imdbId.reset();
    EXPECT_EQ(enrich(matrix)->id, QStringLiteral("trakt-movie-3"));
}

TEST_F(TraktEnricherTest, AFailingDetailRequestFallsBackToTheSearchObject) {
    MediaItem dark = item(QStringLiteral("Dark"), MediaKind::series);
    dark.tmdbId = 70523;
    // The series kind makes the lookup end in /show instead of /movie.
    trakt.answer(QStringLiteral("/search/tmdb/70523/show"),
                 Json::array({Json{{"type", "show"},
                                   {"show", {{"title", "Dark"}, {"year", 2017}, {"overview", " Time. "},
                                             {"ids", {{"trakt", 77}, {"tmdb", 70523}}}}}}}));
    // The 500 makes the object found in the search the only source left, so the details are mapped
    // from that.
    trakt.answer(QStringLiteral("/shows/77"), Json{{"error", "boom"}}, 500);
    const auto details = enrich(dark);
    ASSERT_TRUE(details);
    EXPECT_EQ(details->id, QStringLiteral("trakt-show-77"));
    // The search object goes through the same trimming of text as a full answer.
    EXPECT_EQ(details->plot, QStringLiteral("Time."));
    EXPECT_TRUE(details->cast.isEmpty());
    // After the failed detail request no cast is asked for, which is why the cast above is empty.
    EXPECT_EQ(trakt.count(QStringLiteral("/shows/77/people")), 0);
}

TEST_F(TraktEnricherTest, SearchFindsFilmsAndEpisodeArtMapsASeason) {
    // Four results, of which two survive: the one with a blank title and the one without any id
    // are dropped. Heat has no trakt id, so its slug serves as the hit id.
    trakt.answer(QStringLiteral("/search/movie"),
                 Json::array({Json{{"type", "movie"},
                                   {"movie", {{"title", "Heat"}, {"year", 1995}, {"ids", {{"slug", "heat"}}},
                                              {"images", {{"poster", {"img.test/heat.jpg"}}}}}}},
                              Json{{"type", "show"}, {"show", {{"title", "Heat Wave"}, {"ids", {{"trakt", 5}}}}}},
                              Json{{"type", "movie"}, {"movie", {{"title", " "}, {"ids", {{"trakt", 6}}}}}},
                              Json{{"type", "movie"}, {"movie", {{"title", "No id"}, {"ids", Json::object()}}}}}));
    const auto hits = runTask(enricher.search(QStringLiteral("heat")));
    ASSERT_EQ(hits.size(), 2);
    EXPECT_EQ(hits[0].id, QStringLiteral("heat"));
    EXPECT_EQ(hits[0].type, QStringLiteral("movie"));
    EXPECT_EQ(hits[0].year, 1995);
    EXPECT_EQ(hits[0].posterUrl, QStringLiteral("https://img.test/heat.jpg"));
    // The type follows each result and not the path searched, so a show in the film search becomes
    // tv.
    EXPECT_EQ(hits[1].type, QStringLiteral("tv"));
    EXPECT_EQ(trakt.count(QStringLiteral("/search/show")), 0);
    // A query of blanks gives an empty list.
    EXPECT_TRUE(runTask(enricher.search(QStringLiteral("  "))).isEmpty());

    // The three entries differ in shape: the first has number and season, the second uses episode
    // and has no season, and the third has number 0 and is left out.
    trakt.answer(QStringLiteral("/shows/dark/seasons/2/episodes"),
                 Json::array({Json{{"number", 1}, {"season", 2}, {"title", " Beginnings "}, {"runtime", 52},
                                   {"images", {{"screenshot", {"img.test/s1.jpg"}}}}},
                              Json{{"episode", 2}, {"title", "Dead Ends"}, {"runtime", 0},
                                   {"images", {{"thumb", {Json{{"full", "https://img.test/t2.jpg"}}}}}}},
                              Json{{"number", 0}, {"title", "Special"}}}));
    const auto art = runTask(enricher.fetchEpisodeArt(QStringLiteral("dark"), 2));
    ASSERT_EQ(art.size(), 2);
    EXPECT_EQ(art[0].episodeNumber, 1);
    EXPECT_EQ(art[0].title, QStringLiteral("Beginnings"));
    EXPECT_EQ(art[0].stillUrl, QStringLiteral("https://img.test/s1.jpg"));
    // Trakt's runtime is in minutes, while the field holds microseconds.
    EXPECT_EQ(art[0].runtime, std::chrono::microseconds(std::chrono::minutes(52)));
    EXPECT_EQ(art[1].seasonNumber, 2) << "the requested season";
    EXPECT_EQ(art[1].stillUrl, QStringLiteral("https://img.test/t2.jpg"));
    // A runtime of 0 means unknown and becomes an empty optional, not a length of zero.
    EXPECT_FALSE(art[1].runtime);
    EXPECT_FALSE(art[1].airDate);
}

TEST(TraktEnricherMapping, DetailsFieldByField) {
    ManualClock clock;
    // The values are uneven on purpose: a padded title, a tmdb id given as text, a blank genre and
    // a poster address without a scheme.
    const Json show = {
        {"title", " Dark "},
        {"year", 2017},
        {"overview", "Time travel."},
        {"ids", {{"trakt", 77}, {"slug", "dark"}, {"tmdb", "70523"}, {"imdb", "tt5753856"}, {"tvdb", 334824}}},
        {"genres", {"drama", " ", "science-fiction"}},
        {"images", {{"poster", {"walter-r2.trakt.tv/p.jpg"}}, {"thumb", {"https://img.test/thumb.jpg"}}}},
        {"runtime", 60},
        {"first_aired", "2017-12-01T00:00:00.000Z"},
        {"trailer", "https://www.youtube.com/watch?v=abc&t=3"},
        {"rating", 8.4},
        {"certification", "TV-MA"},
        {"network", "Netflix"},
        {"original_title", "Dark"},
    };
    const MediaDetails d = TraktEnricher::mapDetails(show, QStringLiteral("show"), QStringLiteral("item-9"),
                                                     nullptr, clock);
    EXPECT_EQ(d.id, QStringLiteral("trakt-show-77"));
    EXPECT_EQ(d.title, QStringLiteral("Dark"));
    EXPECT_EQ(d.traktId, QStringLiteral("77"));
    // The text "70523" is read as a number, just as the plain number is for tvdb.
    EXPECT_EQ(d.tmdbId, 70523);
    EXPECT_EQ(d.imdbId, QStringLiteral("tt5753856"));
    EXPECT_EQ(d.tvdbId, 334824);
    EXPECT_EQ(d.genres, QStringList({"drama", "science-fiction"}));
    EXPECT_EQ(d.posterUrl, QStringLiteral("https://walter-r2.trakt.tv/p.jpg"));
    // The images hold no wider picture than thumb, so that one becomes the backdrop.
    EXPECT_EQ(d.backdropUrl, QStringLiteral("https://img.test/thumb.jpg"));
    EXPECT_EQ(d.runtime, std::chrono::microseconds(std::chrono::minutes(60)));
    // The date text is passed on unchanged, time part included.
    EXPECT_EQ(d.releaseDate, QStringLiteral("2017-12-01T00:00:00.000Z"));
    EXPECT_EQ(d.trailerKey, QStringLiteral("abc"));
    EXPECT_DOUBLE_EQ(*d.rating, 8.4);
    EXPECT_EQ(d.contentRating, QStringLiteral("TV-MA"));
    EXPECT_EQ(d.studio, QStringLiteral("Netflix"));
    // The stamp comes from the clock handed in, so the manual clock makes it exact.
    EXPECT_EQ(d.updatedAt, DateTime::nowUtc(clock));
    EXPECT_FALSE(d.simklId);
    EXPECT_TRUE(d.seasons.isEmpty());
    // Without any Trakt id the media item id stands in.
    EXPECT_EQ(TraktEnricher::mapDetails(Json{{"title", "X"}}, QStringLiteral("movie"), QStringLiteral("item-9"))
                  .id,
              QStringLiteral("item-9"));
}

TEST(TraktEnricherMapping, ImagesAndTrailerKeys) {
    // Braces around a single value build a JSON array with one element, the form an image list
    // has. A missing scheme becomes https, while a given http is kept. In an object, url is
    // preferred to thumb. An empty list, an empty string, a number and a bare string outside a
    // list each give no address.
    const struct {
        Json images;
        std::optional<QString> url;
    } images[] = {
        {Json{{"poster", {"img.test/a.jpg"}}}, QStringLiteral("https://img.test/a.jpg")},
        {Json{{"poster", {"http://img.test/a.jpg"}}}, QStringLiteral("http://img.test/a.jpg")},
        {Json{{"poster", {Json{{"full", "img.test/full.jpg"}}}}}, QStringLiteral("https://img.test/full.jpg")},
        {Json{{"poster", {Json{{"thumb", "img.test/t.jpg"}, {"url", "img.test/u.jpg"}}}}},
         QStringLiteral("https://img.test/u.jpg")},
        {Json{{"poster", Json::array()}}, std::nullopt},
        {Json{{"poster", {""}}}, std::nullopt},
        {Json{{"poster", {42}}}, std::nullopt},
        {Json{{"poster", "img.test/not-a-list.jpg"}}, std::nullopt},
    };
    // The dumped JSON names the failing row, since all rows share this one check.
    for (const auto &c : images)
        EXPECT_EQ(TraktEnricher::imageUrl(&c.images, "poster"), c.url) << c.images.dump();

    // The key is the v parameter or, for youtu.be, the path. The parameter is percent-decoded and
    // then trimmed, so %20xyz%20 gives xyz, and it is read on other hosts too. An address with
    // neither form gives no key.
    const struct {
        const char *trailer;
        std::optional<QString> key;
    } trailers[] = {
        {"https://www.youtube.com/watch?v=abc&t=3", QStringLiteral("abc")},
        {"https://youtu.be/abc", QStringLiteral("abc")},
        {"https://example.com/watch?v=%20xyz%20", QStringLiteral("xyz")},
        {"https://vimeo.com/12345", std::nullopt},
        {"  ", std::nullopt},
    };
    for (const auto &c : trailers)
        EXPECT_EQ(TraktEnricher::youtubeKey(QString::fromLatin1(c.trailer)), c.key) << c.trailer;
    // A trailer without a key is not lost: its full address is still kept in trailerUrl.
    const MediaDetails vimeo = TraktEnricher::mapDetails(Json{{"trailer", "https://vimeo.com/12345"}},
                                                         QStringLiteral("movie"), QStringLiteral("i"));
    EXPECT_EQ(vimeo.trailerUrl, QStringLiteral("https://vimeo.com/12345"));
    EXPECT_FALSE(vimeo.trailerKey);
}

TEST(TraktEnricherMapping, PeopleListCrewOnceAndCountTheirOrders) {
    // Five directors go in and four come out; Director 4 is cut.
    Json directing = Json::array();
    for (int i = 0; i < 5; ++i)
        directing.push_back(Json{{"person", {{"name", "Director " + std::to_string(i)}}}});
    // This entry names its own job, which replaces the default Director, and brings a headshot.
    // The entries without jobs keep the default.
    directing[0] = Json{{"jobs", {"Co-Director"}}, {"person", {{"name", "Baran bo Odar"},
                                                             {"images", {{"headshot", {"img.test/bo.jpg"}}}}}}};
    // The second created by entry has no person and is skipped without using up an order. In the
    // cast, the name may sit in person or on the entry itself, and the role may come as a
    // characters list or as a single character.
    const Json people = {
        {"crew",
         {{"created by", Json::array({Json{{"person", {{"name", "Jantje Friese"}}}}, Json{{"jobs", Json::array()}}})},
          {"directing", directing}}},
        {"cast", Json::array({Json{{"characters", {"Jonas"}}, {"person", {{"name", "Louis Hofmann"}}}},
                              Json{{"character", "Director"}, {"person", {{"name", "baran BO odar"}}}},
                              Json{{"name", "Lisa Vicari"}, {"character", "Martha"},
                                   {"images", {{"avatar", {"img.test/lv.jpg"}}}}}})},
    };
    const QList<CastMember> cast = TraktEnricher::mapPeople(&people);
    QStringList rows;
    // Each member becomes one text row with a dash for a missing value, so one comparison covers
    // names, roles, images and order. The order is a number and needs its own arg() call, because
    // the form with several arguments takes only strings.
    for (const CastMember &m : cast)
        rows.append(QStringLiteral("%1|%2|%3|%4")
                        .arg(m.name, m.character.value_or("-"), m.profileUrl.value_or("-"))
                        .arg(m.order));
    // Crew orders count up from -20, so crew sorts before the cast, which starts at 0. A cast
    // member's order is its place in the source list: the second entry is the director again in
    // other letter case and is dropped, so Lisa Vicari keeps 2 and 1 stays unused.
    EXPECT_EQ(rows, QStringList({
                        "Jantje Friese|Creator|-|-20",
                        "Baran bo Odar|Co-Director|https://img.test/bo.jpg|-19",
                        "Director 1|Director|-|-18",
                        "Director 2|Director|-|-17",
                        "Director 3|Director|-|-16",
                        "Louis Hofmann|Jonas|-|0",
                        "Lisa Vicari|Martha|https://img.test/lv.jpg|2",
                    }));
    EXPECT_TRUE(TraktEnricher::mapPeople(nullptr).isEmpty());
}
