/*
 * Runs the SIMKL enricher against a fake server and checks which paths it asks, in which order,
 * and how the answers become details, cast, search hits and episode art. An enrichment starts from
 * a stored or forced id, an external id or a title search, and goes on to the detail paths for
 * films, series and anime, where the first object found settles the result. The order is read from
 * the server's request list, so earlier requests must be cleared before a comparison. The mapping
 * functions are static and get JSON built in place, so their tests need no server answers.
 */
#include "services/simkl/simkl_enricher.h"

#include "services/network/platform_http_client.h"
#include "services/simkl/simkl_client.h"
#include "support/fake_simkl_server.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

const QString kProxy = QStringLiteral("https://proxy.test");

// The proxy address of a SIMKL picture: the image host, folder, path, size and ".webp".
QString proxied(const char *folder, const char *path, const char *suffix) {
    // The path is pasted in as it is, so callers pass it already encoded, "ab%2Fcd" for "ab/cd".
    // The parts are joined with plus because QString::arg would take the %2 and %3 of the encoded
    // text for place markers.
    return kProxy + QStringLiteral("/?url=https%3A%2F%2Fsimkl.test%2F") + QString::fromLatin1(folder) +
           QStringLiteral("%2F") + QString::fromLatin1(path) + QString::fromLatin1(suffix) +
           QStringLiteral(".webp&q=90");
}

// The enricher gets credentials and language through callbacks, so the client id set in the
// constructor body still reaches it although the enricher is already built by then. Client and
// enricher must stay declared after the server, clock and credentials, because their initializers
// use them.
class SimklEnricherTest : public ::testing::Test {
protected:
    SimklEnricherTest()
        : client(std::make_shared<SimklClient>(createPlatformHttpClient(), clock, false,
                                               SimklEndpoints{simkl.baseUrl(), QStringLiteral("https://simkl.test"),
                                                              kProxy})),
          enricher(client, [this] { return credentials; }, [] { return QStringLiteral("de"); }, clock) {
        credentials.clientId = QString::fromLatin1(FakeSimklServer::kClientId);
    }

    MediaItem item(const QString &title, MediaKind kind = MediaKind::vod) const {
        return MediaItem(QStringLiteral("item-1"), title, QStringLiteral("http://h/1"), kind,
                         MediaOrigin::iptvXtream);
    }
    std::optional<MediaDetails> enrich(const MediaItem &i, EnrichForce force = {}) {
        return runTask(enricher.enrich(i, std::move(force)));
    }
    // Lists the requests in the order the server received them, which shows what the enricher
    // tries first.
    QStringList paths() const {
        QStringList out;
        for (const RecordedRequest &r : simkl.server.requests())
            out.append(FakeSimklServer::rawPath(r));
        return out;
    }

    FakeSimklServer simkl;
    ManualClock clock;
    SimklCredentials credentials;
    std::shared_ptr<SimklClient> client;
    SimklEnricher enricher;
};

} // namespace

// The group "Anime Films" makes this an anime item, so the anime search comes first, and only the
// film search has an answer. The result's id takes its kind from the detail path that answered,
// not from the search, hence simkl-anime-42. The hit is accepted although its title is not quite
// the item's.
TEST_F(SimklEnricherTest, AnimeSearchesAnimeThenTvThenFilms) {
    MediaItem naruto = item(QStringLiteral("Naruto Movie"));
    naruto.group = QStringLiteral("Anime Films");
    simkl.setAnswer(QStringLiteral("/search/movie"),
                    Json::array({Json{{"title", "Naruto the Movie"}, {"year", 2004}, {"ids", {{"simkl_id", 42}}}}}));
    simkl.setAnswer(QStringLiteral("/anime/42"), Json{{"title", "Naruto the Movie"}, {"ids", {{"simkl", 42}}}});
    const auto details = enrich(naruto);
    ASSERT_TRUE(details);
    EXPECT_EQ(details->id, QStringLiteral("simkl-anime-42"));
    // The film kind's hit is fetched film first: movie, tv, then anime.
    EXPECT_EQ(paths(), QStringList({"/search/anime", "/search/tv", "/search/movie", "/movies/42", "/tv/42",
                                    "/anime/42"}));
    // The language comes from the callback given to the enricher and is sent with the detail
    // request too.
    EXPECT_EQ(simkl.server.lastRequest()->queryValue(QStringLiteral("language")), QStringLiteral("de"));
}

// No answer is set during the loop, so every path is tried to the end and the full order shows. A
// film begins with movies and a series with tv. A forced type goes in front of the tv, movies,
// anime list without being taken out of it, so /anime/7 is asked twice. The spaces around the
// first stored id must not reach the path.
TEST_F(SimklEnricherTest, DetailEndpointOrders) {
    const struct {
        const char *name;
        std::function<void(MediaItem &, EnrichForce &)> setup;
        QStringList order;
    } cases[] = {
        {"stored id of a film",
         [](MediaItem &i, EnrichForce &) { i.simklId = QStringLiteral(" 7 "); },
         {"/movies/7", "/tv/7", "/anime/7"}},
        {"stored id of a series",
         [](MediaItem &i, EnrichForce &) {
             i.simklId = QStringLiteral("7");
             i.kind = MediaKind::series;
         },
         {"/tv/7", "/movies/7", "/anime/7"}},
        {"forced anime id",
         [](MediaItem &, EnrichForce &f) {
             f.externalId = QStringLiteral("7");
             f.type = QStringLiteral("anime");
         },
         {"/anime/7", "/tv/7", "/movies/7", "/anime/7"}},
    };
    for (const auto &c : cases) {
        simkl.server.clearRequests();
        // The empty title leaves nothing to search for, so the list holds detail paths only.
        MediaItem i = item(QString());
        EnrichForce force;
        c.setup(i, force);
        EXPECT_FALSE(enrich(i, force)) << c.name;
        EXPECT_EQ(paths(), c.order) << c.name;
    }
    // The first object decides, under its kind.
    simkl.setAnswer(QStringLiteral("/tv/7"), Json{{"title", "Dark"}, {"ids", {{"simkl", 7}}}});
    // The film path is asked first and has no object, so the series path decides, and the id says
    // tv although the item is a film.
    MediaItem film = item(QStringLiteral("Dark"));
    film.simklId = QStringLiteral("7");
    EXPECT_EQ(enrich(film)->id, QStringLiteral("simkl-tv-7"));
}

TEST_F(SimklEnricherTest, ExternalIdsAreSearchedOnlyWhenTheItemHasOne) {
    // With neither a title nor an id there is nothing to ask, so no request may go out.
    enrich(item(QString()));
    EXPECT_TRUE(paths().isEmpty());
    // A series with a TMDB id is looked up through /search/id with type tv. The hit supplies only
    // the id 9, which leads to /tv/9 for the actual details.
    MediaItem dark = item(QStringLiteral("Dark"), MediaKind::series);
    dark.tmdbId = 70523;
    simkl.setAnswer(QStringLiteral("/search/id"), Json::array({Json{{"ids", {{"simkl", 9}}}}}));
    simkl.setAnswer(QStringLiteral("/tv/9"), Json{{"title", "Dark"}, {"ids", {{"simkl", 9}}}});
    EXPECT_EQ(enrich(dark)->id, QStringLiteral("simkl-tv-9"));
    const auto idSearch = simkl.server.lastRequest(QStringLiteral("/search/id"));
    ASSERT_TRUE(idSearch);
    EXPECT_EQ(idSearch->queryValue(QStringLiteral("tmdb")), QStringLiteral("70523"));
    EXPECT_EQ(idSearch->queryValue(QStringLiteral("type")), QStringLiteral("tv"));
}

// Three of five rows become hits: one has no id and one has a blank title. The id may stand in
// ids.simkl_id, in ids.simkl or at the top level. A row without endpoint_type counts as a film
// here.
TEST_F(SimklEnricherTest, SearchHitsAndEpisodes) {
    simkl.setAnswer(QStringLiteral("/search/movie"),
                    Json::array({Json{{"title", "Akira"}, {"year", 1988}, {"endpoint_type", "anime"},
                                      {"poster", "/ab/cd"}, {"ids", {{"simkl_id", 1}}}},
                                 Json{{"title", "Dark"}, {"endpoint_type", "tv"}, {"simkl", 2}},
                                 Json{{"title", "Heat"}, {"ids", {{"simkl", 3}}}},
                                 Json{{"title", "No id"}}, Json{{"title", " "}, {"simkl", 4}}}));
    const auto hits = runTask(enricher.search(QStringLiteral("a")));
    ASSERT_EQ(hits.size(), 3);
    EXPECT_EQ(hits[0].type, QStringLiteral("anime"));
    EXPECT_EQ(hits[0].posterUrl, proxied("posters", "ab%2Fcd", "_m"));
    EXPECT_EQ(hits[1].id, QStringLiteral("2"));
    EXPECT_EQ(hits[1].type, QStringLiteral("tv"));
    EXPECT_EQ(hits[2].type, QStringLiteral("movie"));

    // Two of four rows survive: the special and the row with episode 0 are dropped, while a
    // missing type is accepted. Each value can come under two names, such as episode or
    // episode_number and description or overview.
    simkl.setAnswer(QStringLiteral("/tv/episodes/2"),
                    Json::array({Json{{"type", "Special"}, {"episode", 1}, {"season", 0}},
                                 Json{{"type", "episode"}, {"episode", 1}, {"title", " Secrets "},
                                      {"description", "Plot"}, {"img", "e1"}, {"runtime", 51}},
                                 Json{{"episode_number", 2}, {"season_number", 2}, {"overview", "Two"}},
                                 Json{{"episode", 0}, {"season", 1}}}));
    const auto art = runTask(enricher.fetchEpisodeArt(QStringLiteral("2"), false));
    ASSERT_EQ(art.size(), 2);
    EXPECT_EQ(art[0].seasonNumber, 1) << "no season number counts as season 1";
    EXPECT_EQ(art[0].title, QStringLiteral("Secrets"));
    EXPECT_EQ(art[0].overview, QStringLiteral("Plot"));
    EXPECT_EQ(art[0].stillUrl, proxied("episodes", "e1", "_w"));
    // The server counts minutes and the field holds microseconds, so 51 becomes 3060000000.
    EXPECT_EQ(art[0].runtime, std::chrono::microseconds(std::chrono::minutes(51)));
    EXPECT_EQ(art[1].seasonNumber, 2);
    EXPECT_EQ(art[1].overview, QStringLiteral("Two"));
    EXPECT_EQ(simkl.server.lastRequest()->queryValue(QStringLiteral("language")), QStringLiteral("de"));
}

// Covers the conversions in one object: the title is trimmed, the TMDB id is a number written as
// text, the empty genre is dropped and the rating is taken from the nested imdb entry. The kind
// passed in becomes the middle part of the id.
TEST_F(SimklEnricherTest, DetailsFieldByField) {
    const Json object = {
        {"title", " Kimi no Na wa "},
        {"title_en", "Your Name"},
        {"ids", {{"simkl", 99}, {"tmdb", "372058"}, {"imdb", "tt5311514"}, {"anilist", 21519}}},
        {"overview", "Two strangers."},
        {"genres", {"Romance", ""}},
        {"ratings", {{"imdb", {{"rating", 8.4}}}}},
        {"poster", "/ab/cd"},
        {"fanart", "https://img.test/fan.jpg"},
        {"released", "2016-08-26"},
        {"runtime", 106},
        {"studio", "CoMix Wave"},
        {"certification", "PG"},
    };
    const MediaDetails d =
        SimklEnricher::mapDetails(object, QStringLiteral("anime"), QStringLiteral("item-1"), *client, clock);
    EXPECT_EQ(d.id, QStringLiteral("simkl-anime-99"));
    EXPECT_EQ(d.title, QStringLiteral("Kimi no Na wa"));
    EXPECT_EQ(d.originalTitle, QStringLiteral("Your Name"));
    EXPECT_EQ(d.simklId, QStringLiteral("99"));
    EXPECT_EQ(d.tmdbId, 372058);
    EXPECT_EQ(d.anilistId, 21519);
    EXPECT_EQ(d.genres, QStringList({"Romance"}));
    EXPECT_DOUBLE_EQ(*d.rating, 8.4);
    EXPECT_EQ(d.year, 2016) << "from the release date";
    EXPECT_EQ(d.posterUrl, proxied("posters", "ab%2Fcd", "_m"));
    // A full address is kept as it is. Only a bare path, like the poster's, is turned into a proxy
    // address.
    EXPECT_EQ(d.backdropUrl, QStringLiteral("https://img.test/fan.jpg"));
    EXPECT_EQ(d.runtime, std::chrono::microseconds(std::chrono::minutes(106)));
    EXPECT_EQ(d.studio, QStringLiteral("CoMix Wave"));
    EXPECT_EQ(d.releaseDate, QStringLiteral("2016-08-26"));
    EXPECT_EQ(d.updatedAt, DateTime::nowUtc(clock));
    // The year is read from the start of a date, and "201" is too short to hold one, so the field
    // stays empty.
    EXPECT_EQ(SimklEnricher::mapDetails(Json{{"first_aired", "201"}}, QStringLiteral("tv"), QStringLiteral("i"),
                                        *client)
                  .year,
              std::nullopt);
    EXPECT_EQ(SimklEnricher::mapDetails(Json{{"fanart", "/f/g"}, {"ids", {{"slug", "dark"}}}}, QStringLiteral("tv"),
                                        QStringLiteral("i"), *client)
                  .backdropUrl,
              proxied("fanart", "f%2Fg", "_medium"));
    // Without a SIMKL id the slug serves as the id, and it gets no "simkl-tv-" in front.
    EXPECT_EQ(SimklEnricher::mapDetails(Json{{"ids", {{"slug", "dark"}}}}, QStringLiteral("tv"), QStringLiteral("i"),
                                        *client)
                  .id,
              QStringLiteral("dark"));
}

// Address and key are found separately, so one can be set without the other. A text under
// "trailer" becomes the address unchanged, even a bare key, and the key is cut out of the watch,
// short and embed forms, where "emb1?rel=0" gives "emb1". If "trailer" has no address, the first
// usable entry of "trailers" supplies one. That is how one row gets its address from yt2 and its
// key from yt1. A link to another video site has no key.
TEST_F(SimklEnricherTest, TrailerForms) {
    const struct {
        Json object;
        std::optional<QString> url;
        std::optional<QString> key;
    } cases[] = {
        {Json{{"trailer", "dQw4"}}, QStringLiteral("dQw4"), QStringLiteral("dQw4")},
        {Json{{"trailer", "https://www.youtube.com/watch?v=abc"}}, QStringLiteral("https://www.youtube.com/watch?v=abc"),
         QStringLiteral("abc")},
        {Json{{"trailer", "https://youtu.be/short1"}}, QStringLiteral("https://youtu.be/short1"),
         QStringLiteral("short1")},
        {Json{{"trailer", "https://www.youtube.com/embed/emb1?rel=0"}},
         QStringLiteral("https://www.youtube.com/embed/emb1?rel=0"), QStringLiteral("emb1")},
        {Json{{"trailer", {{"yt", "yt1"}}}}, std::nullopt, QStringLiteral("yt1")},
        {Json{{"trailer", {{"url", " https://v.test/t.mp4 "}, {"youtube", "yk"}}}}, QStringLiteral("https://v.test/t.mp4"),
         QStringLiteral("yk")},
        {Json{{"trailer", {{"yt", "yt1"}}}, {"trailers", {Json{{"youtube", ""}}, Json{{"yt", "yt2"}}, Json{{"yt", "yt3"}}}}},
         QStringLiteral("https://www.youtube.com/watch?v=yt2"), QStringLiteral("yt1")},
        {Json{{"trailers", {"not an object", Json{{"youtube", " tk "}}}}}, QStringLiteral("https://www.youtube.com/watch?v=tk"),
         QStringLiteral("tk")},
        {Json{{"trailer", "https://vimeo.com/1"}}, QStringLiteral("https://vimeo.com/1"), std::nullopt},
    };
    for (const auto &c : cases) {
        const MediaDetails d =
            SimklEnricher::mapDetails(c.object, QStringLiteral("movie"), QStringLiteral("i"), *client);
        EXPECT_EQ(d.trailerUrl, c.url) << c.object.dump();
        EXPECT_EQ(d.trailerKey, c.key) << c.object.dump();
    }
}

// The director leads, then come the people and then the crew. People may be plain names, flat
// objects or objects with a nested person, while the number and the blank name are skipped. "cast"
// is not read here, since "people" is present. The first crew row repeats the director in small
// letters and is dropped, so names are compared without regard to case. A crew member without a
// job is listed as "Crew".
TEST_F(SimklEnricherTest, CastOrders) {
    const Json object = {
        {"director", "Makoto Shinkai"},
        {"people", {"Ryunosuke Kamiki",
                    Json{{"name", "Mone Kamishiraishi"}, {"character", "Mitsuha"}, {"order", 3}, {"img", "p/mk"}},
                    Json{{"person", {{"name", "Masami Nagasawa"}, {"poster", "p/mn"}}}, {"character", "Okudera"}},
                    42,
                    Json{{"name", " "}},
                    "Etsuko Ichihara"}},
        {"cast", {"Never read"}},
        {"crew", {Json{{"name", "makoto shinkai"}, {"job", "Writer"}}, Json{{"name", "Genki Kawamura"}},
                  Json{{"name", "Radwimps"}, {"job", "Music"}}}},
    };
    QStringList rows;
    for (const CastMember &m : SimklEnricher::mapCast(object, *client))
        rows.append(QStringLiteral("%1|%2|%3").arg(m.name, m.character.value_or("-")).arg(m.order));
    // The rows are not sorted by their order value: the crew's -9 and -8 stand last in the list.
    // The values are not unique either, as an explicit 3 and a counted 3 both occur, so code that
    // sorts by them must cope with ties.
    EXPECT_EQ(rows, QStringList({
                        "Makoto Shinkai|Director|-20",
                        "Ryunosuke Kamiki|-|0",
                        "Mone Kamishiraishi|Mitsuha|3",
                        "Masami Nagasawa|Okudera|1",
                        "Etsuko Ichihara|-|3",
                        "Genki Kawamura|Crew|-9",
                        "Radwimps|Music|-8",
                    }));
    const QList<CastMember> cast = SimklEnricher::mapCast(object, *client);
    // The picture is taken from "img" on the row itself or from "poster" inside the nested person.
    // The director is given as a plain name and so has no picture.
    EXPECT_EQ(cast[2].profileUrl, proxied("posters", "p%2Fmk", "_c"));
    EXPECT_EQ(cast[3].profileUrl, proxied("posters", "p%2Fmn", "_c"));
    EXPECT_FALSE(cast[0].profileUrl);
}
