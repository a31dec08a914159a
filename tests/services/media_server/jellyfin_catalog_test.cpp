/*
 * Runs the media server client against a fake HTTP server and checks how it lists libraries,
 * browses, searches, maps server JSON to media items and loads details with seasons. The fixture
 * signs in before a test body starts, and its boolean parameter selects Emby or Jellyfin, so its
 * tests run in both modes. A test first gives the fake server its answers, then calls the client,
 * then checks the result and often the recorded request. A separate test connects the client to an
 * image cache and follows the token header.
 */
#include "core/errors.h"
#include "jellyfin_test_support.h"
#include "services/images/kivo_image_cache.h"
#include "support/json_text.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// The parameter is true for Emby and false for Jellyfin. It changes the item id prefix and the
// origin, while the expected queries are the same in both modes.
class JellyfinCatalogTest : public ::testing::TestWithParam<bool> {
protected:
    JellyfinCatalogTest() : jf(GetParam()) { jf.signIn(); }

    bool emby() const { return GetParam(); }
    QString prefix() const { return emby() ? QStringLiteral("emby") : QStringLiteral("jf"); }
    QString base() const { return jf.server.baseUrl(); }

    MediaServerPage browse(int pageSize, std::optional<QString> library,
                           MediaServerBrowseOptions options = {}) {
        return runTask(jf.client->browse(jf.source, jf.session, pageSize, std::move(library), options));
    }
    // The path is matched in decoded form, with the slash and space of the user id, but the query
    // is returned as sent, so tests can check the percent-encoding. At least one such request must
    // have been made, since last() needs a non-empty list.
    QString lastItemsQuery() const {
        return jf.server.requestsTo(QStringLiteral("/Users/user/1 a/Items")).last().rawQuery;
    }

    SignedInJellyfin jf;
};

// The expected query of a listing without a search term. Tests append ParentId themselves, as it
// comes after the sort fields. Parameter order matters because the raw strings are compared.
QString listingQuery(int start, int limit) {
    return QStringLiteral(
               "IncludeItemTypes=Movie%2CSeries%2CEpisode&Recursive=true&"
               "Fields=Overview%2CGenres%2CTags%2COfficialRating%2CPrimaryImageAspectRatio%2CBasicSyncInfo%2C"
               "Path%2CMediaSources&ImageTypeLimit=1&EnableImageTypes=Primary%2CBackdrop%2CThumb&"
               "StartIndex=") +
           QString::number(start) + QStringLiteral("&Limit=") + QString::number(limit) +
           QStringLiteral("&SortBy=SortName&SortOrder=Ascending");
}

} // namespace

TEST_P(JellyfinCatalogTest, LibrariesAreTheUsersViewsWithAnId) {
    // Of the four entries, the one with an empty Id and the bare string are dropped. The one
    // without a Name stays, with an empty title and no type, so a usable id is what decides.
    jf.server.setViews(parse(R"([{"Id": "v1", "Name": "Films", "CollectionType": "movies"},
                                 {"Id": "", "Name": "No id"}, "junk", {"Id": "v2"}])"));
    const QList<MediaServerLibrary> libraries = runTask(jf.client->libraries(jf.source, jf.session));
    ASSERT_EQ(libraries.size(), 2);
    EXPECT_EQ(libraries[0].id, "v1");
    EXPECT_EQ(libraries[0].title, "Films");
    EXPECT_EQ(libraries[0].type, "movies");
    EXPECT_EQ(libraries[1].title, "");
    EXPECT_FALSE(libraries[1].type);
    // A failing server gives an empty list here, not an exception.
    jf.server.failEverythingWith(500);
    EXPECT_TRUE(runTask(jf.client->libraries(jf.source, jf.session)).isEmpty());
}

TEST_P(JellyfinCatalogTest, BrowseAndSearchSendTheirQueries) {
    jf.server.setLibraryItems(QStringLiteral("lib 1"), {});
    struct Case {
        std::optional<QString> search;
        std::optional<QString> library;
        QString query;
    };
    // A search asks for movies and series but not episodes, which is how it differs from
    // listingQuery apart from the SearchTerm at its end.
    const QString search = QStringLiteral(
        "IncludeItemTypes=Movie%2CSeries&Recursive=true&"
        "Fields=Overview%2CGenres%2CTags%2COfficialRating%2CPrimaryImageAspectRatio%2CBasicSyncInfo%2CPath%"
        "2CMediaSources&"
        "ImageTypeLimit=1&EnableImageTypes=Primary%2CBackdrop%2CThumb&StartIndex=0&Limit=40&SortBy=SortName&"
        "SortOrder=Ascending");
    // A term of blanks counts as no search and gives the plain listing. Otherwise the term is
    // trimmed and encoded, so "x&y" travels as x%26y and cannot split into a second parameter.
    const std::vector<Case> cases{
        {std::nullopt, QStringLiteral("lib 1"), listingQuery(0, 40) + QStringLiteral("&ParentId=lib%201")},
        {QStringLiteral("   "), QStringLiteral("lib 1"),
         listingQuery(0, 40) + QStringLiteral("&ParentId=lib%201")},
        {QStringLiteral("  the matrix "), std::nullopt, search + QStringLiteral("&SearchTerm=the%20matrix")},
        {QStringLiteral("x&y"), QStringLiteral("lib 1"),
         search + QStringLiteral("&ParentId=lib%201&SearchTerm=x%26y")},
    };
    for (const Case &c : cases) {
        browse(40, c.library, {c.search, 0});
        EXPECT_EQ(lastItemsQuery(), c.query) << c.search.value_or("-").toStdString();
    }
}

TEST_P(JellyfinCatalogTest, PagesKeepTheMappedItemsAndTheServersTotal) {
    const std::vector<Json> entries{parse(R"({"Id": "m1", "Name": "A", "Type": "Movie"})"),
                                    parse(R"({"Id": "b1", "Name": "Box", "Type": "BoxSet"})"),
                                    parse(R"({"Id": "s1", "Name": "B", "Type": "Series"})")};
    // The BoxSet entry cannot be mapped and is left out. With this false argument the page total
    // is 2, the number of mapped items and not the three entries sent.
    jf.server.setLibraryItems(QStringLiteral("L"), entries, false);
    const MediaServerPage page = browse(50, QStringLiteral("L"));
    ASSERT_EQ(page.items.size(), 2);
    EXPECT_EQ(page.total, 2);
    EXPECT_EQ(page.count, 0);
    EXPECT_EQ(page.items[1].kind, MediaKind::series);

    std::vector<Json> many;
    for (int i = 0; i < 5; ++i)
        many.push_back(Json{{"Id", "e" + std::to_string(i)}, {"Name", "E"}, {"Type", "Video"}});
    jf.server.setLibraryItems(QStringLiteral("M"), many);
    // Starting at 2 with a page size of 2 yields e2 and e3 out of five. The total remains 5, so a
    // caller can tell that more pages follow.
    const MediaServerPage second = browse(2, QStringLiteral("M"), {std::nullopt, 2});
    EXPECT_EQ(second.total, 5);
    EXPECT_EQ(second.startIndex, 2);
    ASSERT_EQ(second.items.size(), 2);
    EXPECT_EQ(second.items[0].serverItemId, "e2");
    EXPECT_EQ(lastItemsQuery(), listingQuery(2, 2) + QStringLiteral("&ParentId=M"));

    // A library the server does not know gives an empty page starting at 0, so callers need no
    // error path for it.
    const MediaServerPage missing = browse(10, QStringLiteral("nope"));
    EXPECT_TRUE(missing.items.isEmpty());
    EXPECT_EQ(missing.total, 0);
    EXPECT_EQ(missing.startIndex, 0);
}

TEST_P(JellyfinCatalogTest, ServerItemsMapToMediaItems) {
    // The episode has no season number, its percentage is above 100, its Tvdb id is not numeric
    // and its own id contains a slash, so one item covers many edge cases.
    const Json episode = parse(R"({
        "Id": "ep/1", "Name": "Pilot", "Type": "Episode", "SeriesName": "Show", "SeriesId": "ser9",
        "IndexNumber": 3, "ProductionYear": 2021, "Genres": ["Drama", "Crime", "Mystery"], "Tags": ["t"],
        "RunTimeTicks": 72000000000, "UserData": {"PlayedPercentage": 150},
        "ProviderIds": {"Tmdb": 603, "Imdb": "tt0133093", "Tvdb": "not a number"},
        "ImageTags": {"Primary": "p tag"}, "BackdropImageTags": ["b1", "b2"],
        "Overview": "Plot", "CommunityRating": 7.5, "OfficialRating": " TV-MA "})");
    const std::optional<MediaItem> item = jf.client->mapItem(episode, jf.source);
    ASSERT_TRUE(item);
    // The item id is built from the mode prefix, the source id and the raw server id. The slash is
    // kept here and encoded only in the image addresses below.
    EXPECT_EQ(item->id, prefix() + QStringLiteral("-src1-ep/1"));
    EXPECT_EQ(item->origin, emby() ? MediaOrigin::emby : MediaOrigin::jellyfin);
    EXPECT_EQ(item->kind, MediaKind::vod);
    EXPECT_EQ(item->playUrl, "");
    // The missing season shows as S0 in the text while seasonNumber itself stays unset, and the
    // third genre is cut off.
    EXPECT_EQ(item->subtitle, "2021 · S0E3 · Drama, Crime");
    EXPECT_EQ(item->group, "Show");
    // Server ticks are 100 ns each: 72,000,000,000 ticks are 7,200 seconds, or 2 hours.
    EXPECT_EQ(item->duration, std::chrono::milliseconds(2h));
    // 150 percent is clamped to 1.0, so progress stays a fraction between 0 and 1.
    EXPECT_EQ(item->progress, 1.0);
    EXPECT_EQ(item->tmdbId, 603);
    EXPECT_EQ(item->imdbId, "tt0133093");
    EXPECT_FALSE(item->tvdbId);
    EXPECT_FALSE(item->seasonNumber);
    EXPECT_EQ(item->episodeNumber, 3);
    EXPECT_EQ(item->seriesId, prefix() + QStringLiteral("-src1-ser9"));
    EXPECT_EQ(item->serverItemId, "ep/1");
    EXPECT_EQ(item->contentRating, "TV-MA");
    EXPECT_EQ(item->rating, 7.5);
    EXPECT_EQ(item->catchupDays, 0);
    EXPECT_EQ(item->posterUrl, base() + QStringLiteral("/Items/ep%2F1/Images/Primary?tag=p%20tag"));
    EXPECT_EQ(item->thumbnailUrl, item->posterUrl);
    EXPECT_EQ(item->backdropUrl, base() + QStringLiteral("/Items/ep%2F1/Images/Backdrop/0?tag=b1"));

    struct Case {
        const char *json;
        std::optional<QString> group;
        QString subtitle;
        double progress;
        std::optional<std::int64_t> tvdb;
        bool adult;
    };
    // Covers the lower clamp (-20 becomes 0.0), a numeric id given as a string, and the two ways
    // these items are marked adult: the IsAdult flag and a genre named Adult. Without a series
    // name, the group is the item type.
    const std::vector<Case> cases{
        {R"({"Id": "1", "Name": "F", "Type": "Movie", "UserData": {"PlayedPercentage": -20}, "ProviderIds": {"Tvdb": "81189"}})",
         QStringLiteral("Movie"), QString(), 0.0, 81189, false},
        {R"({"Id": "2", "Name": "F", "Type": "MusicVideo", "UserData": {"PlayedPercentage": 40}, "IsAdult": true})",
         QStringLiteral("MusicVideo"), QString(), 0.4, std::nullopt, true},
        {R"({"Id": "3", "Name": "F", "Type": "Video", "Genres": ["Adult"], "ProductionYear": 1999})",
         QStringLiteral("Video"), QStringLiteral("1999 · Adult"), 0.0, std::nullopt, true},
    };
    for (const Case &c : cases) {
        const std::optional<MediaItem> mapped = jf.client->mapItem(parse(c.json), jf.source);
        ASSERT_TRUE(mapped) << c.json;
        EXPECT_EQ(mapped->group, c.group) << c.json;
        EXPECT_EQ(mapped->subtitle, c.subtitle) << c.json;
        EXPECT_DOUBLE_EQ(mapped->progress, c.progress) << c.json;
        EXPECT_EQ(mapped->tvdbId, c.tvdb) << c.json;
        EXPECT_EQ(mapped->isAdult, c.adult) << c.json;
        EXPECT_FALSE(mapped->posterUrl) << c.json;
    }
    // An item needs an id, a name and a supported type. Lacking one of them, or being a Season, it
    // maps to nothing.
    for (const char *dropped :
         {R"({"Name": "F", "Type": "Movie"})", R"({"Id": "1", "Type": "Movie"})",
          R"({"Id": "1", "Name": "F", "Type": "Season"})", R"({"Id": "1", "Name": "F"})"})
        EXPECT_FALSE(jf.client->mapItem(parse(dropped), jf.source)) << dropped;
}

TEST_P(JellyfinCatalogTest, DetailsCarryTheFirstTwentyPeoplesActorsAndOrderedSeasons) {
    Json people = Json::array();
    // Actors are numbers 2, 12 and 22. The limit of twenty applies to the people list before
    // actors are picked, so P22 is out of reach and two remain.
    for (int i = 0; i < 25; ++i)
        people.push_back(Json{{"Name", "P" + std::to_string(i)},
                              {"Type", i % 10 == 2 ? "Actor" : "Director"},
                              {"Role", "R" + std::to_string(i)}});
    jf.server.setItem(QStringLiteral("show 1"), Json{{"Id", "show 1"},
                                                     {"Name", "Show"},
                                                     {"Type", "Series"},
                                                     {"People", people},
                                                     {"RunTimeTicks", 600000000},
                                                     {"ProviderIds", {{"Tvdb", "77"}}}});
    // The seasons arrive unsorted as 2, none and 1. The folder and the season with an empty id are
    // dropped, and the season without an index becomes season 0, so it sorts first.
    jf.server.setChildren(
        QStringLiteral("show 1"),
        {parse(R"({"Id": "sB", "Type": "Season", "IndexNumber": 2, "ImageTags": {"Primary": "q"}})"),
         parse(R"({"Id": "sA", "Type": "Season"})"), parse(R"({"Id": "x", "Type": "Folder"})"),
         parse(R"({"Id": "", "Type": "Season"})"),
         parse(R"({"Id": "sC", "Type": "Season", "IndexNumber": 1})")});
    // The video is dropped. eN has no index and comes out as episode 3, which matches its third
    // place in this answer, so the sorted order is e1, eN, e5.
    jf.server.setChildren(
        QStringLiteral("sB"),
        {parse(
             R"({"Id": "e5", "Type": "Episode", "IndexNumber": 5, "Name": "Five", "RunTimeTicks": 30000000})"),
         parse(R"({"Id": "e1", "Type": "Episode", "IndexNumber": 1, "ImageTags": {"Primary": "t"}})"),
         parse(R"({"Id": "eN", "Type": "Episode"})"), parse(R"({"Id": "v", "Type": "Video"})")});
    // When the episodes of one season cannot be loaded, that season stays in the result with an
    // empty list, and the other seasons are unaffected.
    jf.server.setChildrenStatus(QStringLiteral("sC"), 500);

    const std::optional<MediaDetails> details =
        runTask(jf.client->details(jf.source, jf.session, QStringLiteral("show 1")));
    ASSERT_TRUE(details);
    EXPECT_EQ(details->id, prefix() + QStringLiteral("-src1-show 1"));
    EXPECT_EQ(details->mediaItemId, details->id);
    EXPECT_EQ(details->tvdbId, 77);
    EXPECT_EQ(details->runtime, std::chrono::microseconds(60s));
    ASSERT_EQ(details->cast.size(), 2);
    EXPECT_EQ(details->cast[0].name, "P2");
    EXPECT_EQ(details->cast[0].character, "R2");
    EXPECT_EQ(details->cast[1].name, "P12");
    // The order counts the kept actors, not their position in the people list: P12 gets 1, not 12.
    EXPECT_EQ(details->cast[1].order, 1);

    ASSERT_EQ(details->seasons.size(), 3);
    EXPECT_EQ(details->seasons[0].name, "Season 0");
    EXPECT_EQ(details->seasons[1].seasonNumber, 1);
    EXPECT_TRUE(details->seasons[1].episodes.isEmpty());
    const SeriesSeasonDetails &second = details->seasons[2];
    EXPECT_EQ(second.posterUrl, base() + QStringLiteral("/Items/sB/Images/Primary?tag=q"));
    ASSERT_EQ(second.episodes.size(), 3);
    EXPECT_EQ(second.episodes[0].id, "e1");
    EXPECT_EQ(second.episodes[0].title, "Episode 1");
    EXPECT_EQ(second.episodes[0].thumbnailUrl, base() + QStringLiteral("/Items/e1/Images/Primary?tag=t"));
    EXPECT_EQ(second.episodes[1].id, "eN");
    EXPECT_EQ(second.episodes[1].episodeNumber, 3);
    EXPECT_EQ(second.episodes[2].title, "Five");
    EXPECT_EQ(second.episodes[2].seasonNumber, 2);
    EXPECT_EQ(second.episodes[2].duration, std::chrono::microseconds(3s));
    // The same path serves seasons and episodes. The first request is the one for the show itself,
    // and Recursive=false limits it to direct children.
    const QList<RecordedRequest> children = jf.server.requestsTo(QStringLiteral("/Users/user/1 a/Items"));
    ASSERT_FALSE(children.isEmpty());
    EXPECT_EQ(children.first().rawQuery,
              "ParentId=show%201&Recursive=false&Fields=Overview%2CRunTimeTicks%2CPrimaryImageAspectRatio&"
              "ImageTypeLimit=1&EnableImageTypes=Primary%2CThumb&SortBy=IndexNumber%2CSortName&SortOrder="
              "Ascending");
    EXPECT_TRUE(jf.server.violations().isEmpty());
}

TEST_P(JellyfinCatalogTest, DetailsOfAMissingOrUnmappableItem) {
    Json people = Json::array();
    for (int i = 0; i < 20; ++i)
        people.push_back(Json{{"Name", "D"}, {"Type", "Director"}});
    // As number 21 in the list, this actor falls outside the first twenty, so the cast is empty
    // even though an actor exists.
    people.push_back(Json{{"Name", "Late actor"}, {"Type", "Actor"}});
    jf.server.setItem(QStringLiteral("a/b"),
                      Json{{"Id", "a/b"}, {"Name", "Film"}, {"Type", "Movie"}, {"People", people}});
    const std::optional<MediaDetails> film =
        runTask(jf.client->details(jf.source, jf.session, QStringLiteral("a/b")));
    ASSERT_TRUE(film);
    EXPECT_TRUE(film->cast.isEmpty());
    EXPECT_TRUE(film->seasons.isEmpty());
    // The slash in the id is sent as %2F, so it stays one path segment. That this is the last
    // request also shows that no season listing follows for a movie.
    EXPECT_TRUE(jf.server.server.requests().last().target.endsWith("/Items/a%2Fb"));

    // The two failures differ: an item the server lacks gives no details, while one that exists
    // but cannot be mapped throws an error meant for the user.
    EXPECT_FALSE(runTask(jf.client->details(jf.source, jf.session, QStringLiteral("gone"))));
    jf.server.setItem(QStringLiteral("box"), parse(R"({"Id": "box", "Name": "Box", "Type": "BoxSet"})"));
    EXPECT_THROW(runTask(jf.client->details(jf.source, jf.session, QStringLiteral("box"))), UserFacingError);
}

// The generator turns the bool into a readable test name suffix. Test names must be unique and may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(BothModes, JellyfinCatalogTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Emby" : "Jellyfin";
                         });

// Artwork addresses hold no token; the image cache sends it as a header to
// the server's own origin, and stops once the source is forgotten.
TEST(JellyfinArtwork, TheImageCacheSendsTheTokenHeaderToTheServerOnly) {
    TempDir dir;
    // Declared before the signed-in client, so it is destroyed after it. The client receives a
    // plain pointer to this cache and must not outlive it.
    KivoImageCache cache(dir.path());
    cache.setHttpClient(createPlatformHttpClient());
    SignedInJellyfin jf(false);
    jf.client->setImageCache(&cache);
    jf.signIn();
    jf.server.setLibraryItems(
        QStringLiteral("L"),
        {parse(R"({"Id": "m 1", "Name": "F", "Type": "Movie", "ImageTags": {"Primary": "abc"},
                                         "BackdropImageTags": ["def"]})")});
    const MediaServerPage page = runTask(jf.client->browse(jf.source, jf.session, 10, QStringLiteral("L")));
    ASSERT_EQ(page.items.size(), 1);
    const MediaItem &film = page.items[0];
    // The address itself must be free of the token, since the token travels in a header. The load
    // below still succeeds because the cache adds that header.
    EXPECT_FALSE(film.posterUrl->contains(QLatin1String("api_key")));
    EXPECT_EQ(runTask(cache.load(*film.posterUrl)), FakeJellyfinServer::pngBytes());
    EXPECT_EQ(runTask(cache.load(*film.backdropUrl)), FakeJellyfinServer::pngBytes());
    const QList<RecordedRequest> images = jf.server.requestsTo(QStringLiteral("/Items/m 1/Images/Primary"));
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(images[0].header("X-Emby-Token"), jf.session.token.toUtf8());
    EXPECT_TRUE(jf.server.violations().isEmpty())
        << jf.server.violations().join(QLatin1Char('\n')).toStdString();

    // A second server on its own port is another origin, so the cache must have no headers for it.
    // After forgetSource the same holds for the real server's origin.
    FakeHttpServer elsewhere;
    EXPECT_TRUE(cache.originHeadersFor(QUrl(elsewhere.baseUrl())).isEmpty());
    jf.client->forgetSource(jf.source.id);
    EXPECT_TRUE(cache.originHeadersFor(QUrl(jf.server.baseUrl())).isEmpty());
}
