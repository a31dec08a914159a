#include "core/errors.h"
#include "plex_test_support.h"
#include "services/media_server/plex_cloud_playable.h"
#include "support/json_text.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

Json film(int key, const char *title) {
    return Json{{"ratingKey", std::to_string(key)}, {"title", title}, {"type", "movie"}};
}

class PlexCatalogTest : public ::testing::Test {
protected:
    PlexCatalogTest() : client(makePlexClient()), source(plexSource(server.baseUrl())) {
        session = runTask(client->authenticate(source));
    }

    QStringList titles(const QList<MediaItem> &items) const {
        QStringList out;
        for (const MediaItem &item : items)
            out.append(item.title);
        return out;
    }

    FakePlexServer server;
    std::shared_ptr<PlexClient> client;
    IptvSource source;
    MediaServerSession session;
};

} // namespace

TEST_F(PlexCatalogTest, LibrariesAreTheSectionsOfTheServer) {
    server.setSections(parse(R"([{"key": 1, "title": "Films", "type": "movie", "count": 3},
                                  {"key": "2", "type": "show"}])"));
    const QList<MediaServerLibrary> libraries = runTask(client->libraries(source, session));
    ASSERT_EQ(libraries.size(), 2);
    EXPECT_EQ(libraries[0].id, "1");
    EXPECT_EQ(libraries[0].title, "Films");
    EXPECT_EQ(libraries[0].type, "movie");
    EXPECT_EQ(libraries[1].title, "");
    server.setSectionsStatus(500);
    EXPECT_TRUE(runTask(client->libraries(source, session)).isEmpty());
}

TEST_F(PlexCatalogTest, AListingCountsRawEntriesSoPagingSkipsNothing) {
    std::vector<Json> entries;
    for (int i = 0; i < 203; ++i)
        entries.push_back(
            i % 70 == 5 ? Json{{"ratingKey", std::to_string(i)}, {"title", "Box"}, {"type", "collection"}}
                        : film(i, "Film"));
    server.setSectionEntries(QStringLiteral("7"), entries);
    const MediaServerPage first = runTask(client->browse(source, session, 200, QStringLiteral("7")));
    EXPECT_EQ(first.items.size(), 197);
    EXPECT_EQ(first.count, 200);
    EXPECT_EQ(first.total, 203);
    EXPECT_EQ(first.startIndex, 0);
    const RecordedRequest req = *server.server.lastRequest(QStringLiteral("/library/sections/7/all"));
    EXPECT_EQ(req.rawQuery, "X-Plex-Container-Start=0&X-Plex-Container-Size=200");
    EXPECT_EQ(req.header("X-Plex-Token"), FakePlexServer::kToken);

    const MediaServerPage second =
        runTask(client->browse(source, session, 200, QStringLiteral("7"), {{}, 200}));
    EXPECT_EQ(second.items.size(), 3);
    EXPECT_EQ(second.startIndex, 200);
    EXPECT_EQ(second.items.first().id, "plex-s1-200");

    server.setSectionEntries(QStringLiteral("8"), {film(1, "A"), film(2, "B")}, false);
    const MediaServerPage noTotal =
        runTask(client->browse(source, session, 50, QStringLiteral("8"), {{}, 0}));
    EXPECT_EQ(noTotal.total, 2);
}

TEST_F(PlexCatalogTest, LibraryKeysAreOnePathSegmentAndErrorsGiveTheEmptyPage) {
    runTask(client->browse(source, session, 10, QStringLiteral("../sections/1")));
    ASSERT_TRUE(server.server.lastRequest());
    EXPECT_EQ(server.server.lastRequest()->target.left(36), "/library/sections/..%2Fsections%2F1/");
    const MediaServerPage empty = runTask(client->browse(source, session, 10, QStringLiteral("404")));
    EXPECT_TRUE(empty.items.isEmpty());
    EXPECT_EQ(empty.total, 0);
    const int before = server.server.requestCount();
    EXPECT_TRUE(runTask(client->browse(source, session, 10, std::nullopt)).items.isEmpty());
    EXPECT_EQ(server.server.requestCount(), before);
}

TEST_F(PlexCatalogTest, SearchHitsCollapseIntoFilmsShowsAndShellsListingEachShowOnce) {
    server.setSearchContainer(parse(R"({"Hub": [
      {"type": "movie", "Metadata": [{"ratingKey": "1", "title": "A", "type": "movie"}]},
      {"type": "episode", "Metadata": [
         {"ratingKey": "20", "title": "Pilot", "type": "episode", "grandparentRatingKey": "2", "grandparentTitle": "B",
          "grandparentThumb": "/library/metadata/2/thumb", "year": 2019, "librarySectionTitle": "TV"},
         {"ratingKey": "40", "title": "One", "type": "episode", "grandparentRatingKey": "4", "grandparentTitle": "D"},
         {"ratingKey": "41", "title": "Two", "type": "episode", "grandparentRatingKey": "4", "grandparentTitle": "D"}]},
      {"type": "show", "Metadata": [{"ratingKey": "3", "title": "C", "type": "show"},
                                    {"ratingKey": "2", "title": "B", "type": "show"}]},
      {"type": "person", "Metadata": [{"ratingKey": "9", "title": "Someone", "type": "person"}]}]})"));
    const MediaServerPage page =
        runTask(client->browse(source, session, 40, std::nullopt, {QStringLiteral("  b c "), 0}));
    EXPECT_EQ(titles(page.items), (QStringList{"A", "C", "B", "D"}));
    EXPECT_EQ(page.count, 7);
    const MediaItem &shell = page.items[3];
    EXPECT_EQ(shell.id, "plex-s1-4");
    EXPECT_EQ(shell.kind, MediaKind::series);
    EXPECT_EQ(shell.subtitle, "Series");
    EXPECT_EQ(shell.group, "show");
    const RecordedRequest req = *server.server.lastRequest(QStringLiteral("/hubs/search"));
    EXPECT_EQ(req.rawQuery, "query=b+c&limit=40");

    const QList<MediaItem> cut =
        client->collapseSearchResults(PlexClient::extractMetadataList(parse(R"({"Metadata": [
          {"ratingKey": "20", "title": "Pilot", "type": "episode", "grandparentRatingKey": "2", "grandparentTitle": "B",
           "year": 2019, "librarySectionTitle": "TV", "grandparentThumb": "/t"},
          {"ratingKey": "1", "title": "A", "type": "movie"}]})")),
                                      1, source);
    EXPECT_EQ(titles(cut), QStringList{"A"});
    const QList<MediaItem> shells = client->collapseSearchResults(
        {parse(R"({"ratingKey": "20", "type": "episode", "grandparentRatingKey": "2", "grandparentTitle": "B",
                   "year": 2019, "librarySectionTitle": "TV", "grandparentThumb": "/t"})")},
        10, source);
    ASSERT_EQ(shells.size(), 1);
    EXPECT_EQ(shells[0].subtitle, "2019 · Series");
    EXPECT_EQ(shells[0].group, "TV");
    EXPECT_EQ(shells[0].posterUrl, server.baseUrl() + QStringLiteral("/t"));
}

TEST_F(PlexCatalogTest, MetadataListsAreFoundInMetadataHubsOrSearchResults) {
    EXPECT_EQ(
        PlexClient::extractMetadataList(parse(R"({"Metadata": [{"a": 1}, 3], "Hub": [{"Metadata": [{}]}]})"))
            .size(),
        1);
    EXPECT_EQ(
        PlexClient::extractMetadataList(
            parse(
                R"({"SearchResults": [{"SearchResult": [{"Metadata": {"a": 1}}, {"b": 2}, {"Metadata": 5}]}]})"))
            .size(),
        2);
    EXPECT_TRUE(PlexClient::extractMetadataList(parse(R"({"Directory": []})")).isEmpty());
}

TEST_F(PlexCatalogTest, AnEntryMapsToAnItemWithItsIdsArtAndSubtitle) {
    const Json episode = parse(R"({
      "ratingKey": 77, "title": "The One", "type": "episode", "parentIndex": 2, "year": 2019,
      "grandparentRatingKey": "70", "thumb": "/library/metadata/77/thumb/1", "art": "https://art.example/a.jpg",
      "duration": 1800000, "viewOffset": 900000, "audienceRating": 8.5, "contentRating": " TV-MA ",
      "Genre": [{"tag": "Drama"}, {"tag": ""}, {"tag": "Crime"}, {"tag": "Thriller"}],
      "Guid": [{"id": "tmdb://55"}, {"id": "imdb://tt1"}, {"id": "tmdb://x"}],
      "summary": "Plot."})");
    const std::optional<MediaItem> item = client->mapMeta(episode, source);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->id, "plex-s1-77");
    EXPECT_EQ(item->serverItemId, "77");
    EXPECT_EQ(item->seriesId, "plex-s1-70");
    EXPECT_EQ(item->subtitle, "2019 · S2E0 · Drama, Crime");
    EXPECT_EQ(item->genres, (QStringList{"Drama", "Crime", "Thriller"}));
    EXPECT_EQ(item->kind, MediaKind::vod);
    EXPECT_EQ(item->origin, MediaOrigin::plex);
    EXPECT_TRUE(item->playUrl.isEmpty());
    EXPECT_EQ(item->posterUrl, server.baseUrl() + QStringLiteral("/library/metadata/77/thumb/1"));
    EXPECT_EQ(item->thumbnailUrl, item->posterUrl);
    EXPECT_EQ(item->backdropUrl, "https://art.example/a.jpg");
    EXPECT_DOUBLE_EQ(item->progress, 0.5);
    EXPECT_EQ(item->rating, 8.5);
    EXPECT_EQ(item->imdbId, "tt1");
    EXPECT_FALSE(item->tmdbId);
    EXPECT_EQ(item->seasonNumber, 2);
    EXPECT_FALSE(item->episodeNumber);
    EXPECT_EQ(item->contentRating, "TV-MA");
    EXPECT_EQ(item->group, "episode");
    EXPECT_TRUE(item->httpHeaders.isEmpty());
    EXPECT_EQ(item->duration, std::chrono::milliseconds(1800000));

    const std::optional<MediaItem> adult = client->mapMeta(
        parse(R"({"ratingKey": "1", "title": "X", "type": "movie", "Label": [{"tag": "xxx"}]})"), source);
    ASSERT_TRUE(adult);
    EXPECT_TRUE(adult->isAdult);
    EXPECT_EQ(adult->kind, MediaKind::vod);

    for (const char *skipped :
         {R"({"ratingKey": "1", "title": "T", "type": "clip"})",
          R"({"ratingKey": "1", "title": "T", "type": "season"})", R"({"ratingKey": "1", "type": "movie"})",
          R"({"ratingKey": "", "title": "T"})", R"({"title": "T", "type": "movie"})"})
        EXPECT_FALSE(client->mapMeta(parse(skipped), source)) << skipped;
    EXPECT_EQ(client->mapMeta(parse(R"({"ratingKey": "5", "title": "S", "type": "show"})"), source)->kind,
              MediaKind::series);
}

TEST_F(PlexCatalogTest, DetailsCarryCastAndOrderedSeasonsAndEpisodes) {
    server.setMetadata(QStringLiteral("10"), parse(R"({"ratingKey": "10", "title": "Show", "type": "show",
        "year": 2020, "duration": 2700000, "Role": [{"tag": "Ann", "role": "Lead"}, 5, {"role": "Extra"}]})"));
    server.setChildren(QStringLiteral("10"),
                       {parse(R"({"ratingKey": "12", "type": "season", "index": 2, "thumb": "/s2"})"),
                        parse(R"({"ratingKey": "11", "type": "season", "index": 1, "title": "Start"})"),
                        parse(R"({"ratingKey": "", "type": "season", "index": 3})"),
                        parse(R"({"ratingKey": "19", "type": "clip"})")});
    server.setChildren(QStringLiteral("11"),
                       {parse(R"({"ratingKey": "112", "type": "episode", "index": 2, "title": "B"})"),
                        parse(R"({"ratingKey": "111", "type": "episode", "index": 1, "duration": 60000})")});
    server.setChildren(QStringLiteral("12"),
                       {parse(R"({"ratingKey": "a", "type": "episode", "thumb": "/e"})"),
                        parse(R"({"ratingKey": "b", "type": "episode"})"),
                        parse(R"({"ratingKey": "", "type": "episode"})"),
                        parse(R"({"ratingKey": "c", "type": "episode"})")});
    const std::optional<MediaDetails> details =
        runTask(client->details(source, session, QStringLiteral("10")));
    ASSERT_TRUE(details);
    EXPECT_EQ(details->id, "plex-s1-10");
    EXPECT_EQ(details->mediaItemId, "plex-s1-10");
    EXPECT_EQ(details->runtime, std::chrono::microseconds(2'700'000'000LL));
    ASSERT_EQ(details->cast.size(), 2);
    EXPECT_EQ(details->cast[0].name, "Ann");
    EXPECT_EQ(details->cast[0].character, "Lead");
    EXPECT_EQ(details->cast[1].name, "");
    EXPECT_EQ(details->cast[1].order, 1);
    ASSERT_EQ(details->seasons.size(), 2);
    EXPECT_EQ(details->seasons[0].name, "Start");
    EXPECT_EQ(details->seasons[1].name, "Season 2");
    EXPECT_EQ(details->seasons[1].posterUrl, server.baseUrl() + QStringLiteral("/s2"));
    ASSERT_EQ(details->seasons[0].episodes.size(), 2);
    EXPECT_EQ(details->seasons[0].episodes[0].id, "111");
    EXPECT_EQ(details->seasons[0].episodes[0].title, "Episode 1");
    EXPECT_EQ(details->seasons[0].episodes[0].duration, std::chrono::microseconds(60'000'000));
    const auto &second = details->seasons[1].episodes;
    ASSERT_EQ(second.size(), 3);
    EXPECT_EQ(second[0].episodeNumber, 1);
    EXPECT_EQ(second[1].episodeNumber, 2);
    EXPECT_EQ(second[2].episodeNumber, 3);
    EXPECT_EQ(second[2].id, "c");
    EXPECT_EQ(second[0].seasonNumber, 2);
    EXPECT_EQ(second[0].thumbnailUrl, server.baseUrl() + QStringLiteral("/e"));

    EXPECT_FALSE(runTask(client->details(source, session, QStringLiteral("404"))));
}

TEST_F(PlexCatalogTest, LiveAndFastIdsAreNotServerEntries) {
    const int before = server.server.requestCount();
    for (const QString &id : {QStringLiteral("live:3:abc"), QStringLiteral("fast:x")}) {
        EXPECT_FALSE(runTask(client->details(source, session, id)));
        EXPECT_FALSE(runTask(client->remoteProgress(source, session, id)));
        runTask(
            client->reportProgress(source, session, id, std::chrono::seconds(5), std::nullopt, false, false));
        runTask(client->setPlayed(source, session, id, true));
    }
    EXPECT_EQ(server.server.requestCount(), before);
}

TEST_F(PlexCatalogTest, NoAddressTheClientGivesHoldsTheToken) {
    server.setSectionEntries(
        QStringLiteral("1"),
        {parse(R"({"ratingKey": "5", "title": "F", "type": "movie", "thumb": "/photo/5?x=1",
                                        "art": "/library/metadata/5/art"})")});
    const MediaServerPage page = runTask(client->browse(source, session, 10, QStringLiteral("1")));
    ASSERT_EQ(page.items.size(), 1);
    for (const auto &url : {page.items[0].posterUrl, page.items[0].backdropUrl, page.items[0].thumbnailUrl}) {
        ASSERT_TRUE(url);
        EXPECT_FALSE(url->contains(QLatin1String(FakePlexServer::kToken))) << url->toStdString();
        EXPECT_FALSE(url->contains(QLatin1String("X-Plex-Token"), Qt::CaseInsensitive));
    }
    EXPECT_EQ(server.requestsWithTokenInAddress(), 0);
}

TEST(PlexCloudPlayable, ListingTests) {
    const struct {
        const char *entry;
        bool listed;
    } cases[] = {
        {R"({"type": "movie", "Media": [{"extraType": 1}], "Availability": [{"offerType": "rent"}]})", false},
        {R"({"type": "show"})", true},
        {R"({"type": "show", "availability": [{"platform": "netflix"}]})", false},
        {R"({"type": "show", "Availability": {"platform": "Plex"}})", true},
        {R"({"type": "movie", "Media": {"container": "mp4"}})", true},
        {R"({"type": "movie", "Media": [{"duration": 59999}]})", false},
        {R"({"type": "movie", "Media": [{"duration": 60000}]})", true},
        {R"({"type": "movie", "Media": [{"duration": 59999.9}]})", false},
        {R"({"type": "movie", "Media": [{"duration": 1e300}]})", true},
        {R"({"type": "movie", "Media": [{"duration": -1e300}]})", false},
        {R"({"type": "movie", "Media": [{"duration": 60000, "extraType": "false"}]})", true},
        {R"({"type": "movie", "Media": [{"duration": 60000, "extraType": "0"}]})", true},
        {R"({"type": "movie", "Media": [{"duration": 60000, "extraType": "trailer"}]})", false},
        {R"({"type": "movie", "Availability": [{"offer": "AVOD"}]})", true},
        {R"({"type": "movie", "Availability": [{"offer": "free", "platform": "other"}]})", false},
        {R"({"type": "movie", "Availability": [{"platformInfo": "plex", "offerType": "tvod"}]})", false},
        {R"({"type": "movie", "Availability": [{"title": "On Plex", "offerType": "buy"}, {"title": "plex"}]})",
         true},
        {R"({"type": "movie"})", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(plexCloudMetadataIsListed(parse(c.entry)), c.listed) << c.entry;
    EXPECT_FALSE(plexCloudAvailabilityIsPlexHosted(parse(R"({"Availability": []})")));
    EXPECT_FALSE(plexCloudAvailabilityIsPlexHosted(parse(R"({"Availability": 3})")));
}

TEST(PlexFastCatalog, TheCloudServesLibrariesListingsAndSearch) {
    FakePlexCloud cloud;
    auto client = makePlexClient(servicesOf(cloud));
    const IptvSource source = fastSource(cloud);
    const MediaServerSession session = runTask(client->authenticate(source));

    const QList<MediaServerLibrary> fallback = runTask(client->libraries(source, session));
    ASSERT_EQ(fallback.size(), 2);
    EXPECT_EQ(fallback[0].id, "movies");
    EXPECT_EQ(fallback[0].title, "Movies");
    EXPECT_EQ(fallback[1].id, "tv");
    EXPECT_EQ(fallback[1].type, "show");

    cloud.vod.setSectionEntries(
        QStringLiteral("movies"),
        {parse(R"({"ratingKey": "m1", "title": "Free", "type": "movie", "Media": [{"container": "mp4"}]})"),
         parse(R"({"ratingKey": "m2", "title": "Paid", "type": "movie", "Media": [{"extraType": 1}]})")});
    const MediaServerPage page = runTask(client->browse(source, session, 20, QStringLiteral("movies")));
    ASSERT_EQ(page.items.size(), 1);
    EXPECT_EQ(page.count, 2);
    EXPECT_EQ(page.items[0].title, "Free");
    ASSERT_TRUE(stringMapValue(page.items[0].httpHeaders, u"Origin"));
    EXPECT_EQ(*stringMapValue(page.items[0].httpHeaders, u"Origin"), "http://web.plex.test");
    ASSERT_TRUE(stringMapValue(page.items[0].httpHeaders, u"Referer"));
    EXPECT_EQ(*stringMapValue(page.items[0].httpHeaders, u"Referer"), "http://web.plex.test/");
    const RecordedRequest listing =
        *cloud.vod.server.lastRequest(QStringLiteral("/library/sections/movies/all"));
    EXPECT_EQ(listing.queryValue(QStringLiteral("availabilityType")), "free");
    EXPECT_EQ(listing.queryValue(QStringLiteral("includeGuids")), "1");

    cloud.setDiscoverContainer(parse(R"({"SearchResults": [{"SearchResult": [
        {"Metadata": {"ratingKey": "s1", "title": "Hosted Show", "type": "show"}},
        {"Metadata": {"ratingKey": "m9", "title": "Trailer only", "type": "movie", "Media": [{"extraType": 2, "duration": 90000}]}},
        {"Metadata": {"ratingKey": "m8", "title": "Film", "type": "movie", "Media": [{"videoCodec": "h264"}]}}]}]})"));
    const MediaServerPage found =
        runTask(client->browse(source, session, 5, std::nullopt, {QStringLiteral("film"), 0}));
    ASSERT_EQ(found.items.size(), 2);
    EXPECT_EQ(found.items[0].title, "Film");
    EXPECT_EQ(found.items[1].title, "Hosted Show");
    EXPECT_EQ(found.total, 2);
    EXPECT_EQ(found.count, 0);
    const RecordedRequest search = *cloud.discover.lastRequest(QStringLiteral("/library/search"));
    EXPECT_EQ(search.rawQuery,
              "query=film&limit=40&searchTypes=movies%2Ctv&searchProviders=PLEXAVOD&includeMetadata=1");

    cloud.setDiscoverContainer(Json::object(), 500);
    EXPECT_TRUE(runTask(client->browse(source, session, 5, std::nullopt, {QStringLiteral("film"), 0}))
                    .items.isEmpty());
}
