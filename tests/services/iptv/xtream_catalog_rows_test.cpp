#include "services/iptv/xtream_catalog_rows.h"

#include "models/iptv_source.h"
#include "services/iptv/live_channel_rows.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {

IptvSource panel() {
    IptvSource source(QStringLiteral("s1"), QStringLiteral("Panel"), IptvSourceType::xtream, DateTime());
    source.serverUrl = QStringLiteral("http://panel.tv:8080//");
    source.username = QStringLiteral("alice");
    source.password = QStringLiteral("secret");
    return source;
}

Json parse(const char *text) {
    return Json::parse(text);
}

} // namespace

TEST(XtreamRows, LiveRowFromBareEntry) {
    const auto row = XtreamRows::packLiveSqlRow(panel(), parse(R"({"stream_id": 42})"), {}, {});
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->text(LiveColumns::id), QStringLiteral("xtream-live-s1-42"));
    EXPECT_EQ(row->text(LiveColumns::sourceId), QStringLiteral("s1"));
    EXPECT_EQ(row->text(LiveColumns::title), QStringLiteral("Channel"));
    EXPECT_EQ(row->text(LiveColumns::groupName), QStringLiteral("Live"));
    EXPECT_EQ(row->text(LiveColumns::playUrl), QStringLiteral("http://panel.tv:8080/live/42.ts"));
    EXPECT_EQ(row->text(LiveColumns::origin), QStringLiteral("iptvXtream"));
    EXPECT_EQ(row->text(LiveColumns::channelId), QStringLiteral("42"));
    EXPECT_EQ(row->text(LiveColumns::streamId), QStringLiteral("42"));
    EXPECT_TRUE(row->isNull(LiveColumns::thumbnailUrl));
    EXPECT_TRUE(row->isNull(LiveColumns::epgChannelId));
    EXPECT_TRUE(row->isNull(LiveColumns::channelName));
    EXPECT_EQ(row->integer(LiveColumns::catchupDays, -1), 0);
    EXPECT_EQ(row->integer(LiveColumns::isAdult, -1), 0);
    EXPECT_EQ(row->size(), LiveColumns::all().size());

    for (const char *noId :
         {R"({"name": "x"})", R"({"stream_id": ""})", R"({"stream_id": null})", "[]", "5"}) {
        SCOPED_TRACE(noId);
        EXPECT_FALSE(XtreamRows::packLiveSqlRow(panel(), parse(noId), {}, {}).has_value());
    }
}

TEST(XtreamRows, LiveFieldsReadLeniently) {
    struct Case {
        const char *entry;
        qint64 catchup;
        const char *epg; // nullptr: none
        const char *group;
        const char *playUrl;
        bool adult;
    };
    const XtreamCategoryNames names{{QStringLiteral("3"), QStringLiteral("News")}};
    const XtreamAdultCategories adult{QStringLiteral("9")};
    const Case cases[] = {
        {R"({"stream_id":"1","tv_archive":"1","tv_archive_duration":"0"})", 1, nullptr, "Live",
         "http://panel.tv:8080/live/1.ts", false},
        {R"({"stream_id":1,"tv_archive":0,"tv_archive_duration":"7"})", 7, nullptr, "Live",
         "http://panel.tv:8080/live/1.ts", false},
        {R"({"stream_id":1,"tv_archive":true,"tv_archive_duration":"n/a"})", 1, nullptr, "Live",
         "http://panel.tv:8080/live/1.ts", false},
        {R"({"stream_id":1,"epg_channel_id":"   "})", 0, nullptr, "Live", "http://panel.tv:8080/live/1.ts",
         false},
        {R"({"stream_id":1,"epg_channel_id":" bbc.uk ","container_extension":".m3u8"})", 0, "bbc.uk", "Live",
         "http://panel.tv:8080/live/1.m3u8", false},
        {R"({"stream_id":1,"category_id":3,"category_name":"Ignored"})", 0, nullptr, "News",
         "http://panel.tv:8080/live/1.ts", false},
        {R"({"stream_id":1,"category_id":"4","category_name":"Own"})", 0, nullptr, "Own",
         "http://panel.tv:8080/live/1.ts", false},
        {R"({"stream_id":1,"category_id":"9","is_adult":"0"})", 0, nullptr, "Live",
         "http://panel.tv:8080/live/1.ts", true},
        {R"({"stream_id":1,"is_adult":1})", 0, nullptr, "Live", "http://panel.tv:8080/live/1.ts", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        const auto row = XtreamRows::packLiveSqlRow(panel(), parse(c.entry), names, adult);
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->integer(LiveColumns::catchupDays, -1), c.catchup);
        if (c.epg)
            EXPECT_EQ(row->text(LiveColumns::epgChannelId), QString::fromLatin1(c.epg));
        else
            EXPECT_TRUE(row->isNull(LiveColumns::epgChannelId));
        EXPECT_EQ(row->text(LiveColumns::groupName), QString::fromLatin1(c.group));
        EXPECT_EQ(row->text(LiveColumns::playUrl), QString::fromLatin1(c.playUrl));
        EXPECT_EQ(row->integer(LiveColumns::isAdult), c.adult ? 1 : 0);
    }
}

TEST(XtreamRows, FilmItem) {
    const Json entry =
        parse(R"({"stream_id": 77, "name": "Heat", "category_id": "2", "stream_icon": "http://i/a.jpg",
        "container_extension": "mkv", "rating": "7.5", "year": "1995", "tmdb": "949",
        "imdb_id": "tt0113277", "o_name": "  ", "info": {"original_title": " Heat (1995) "},
        "username": "alice"})");
    const auto item =
        XtreamRows::mapVod(panel(), entry, {{QStringLiteral("2"), QStringLiteral("Crime")}}, {});
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->id, QStringLiteral("xtream-vod-s1-77"));
    EXPECT_EQ(item->title, QStringLiteral("Heat"));
    EXPECT_EQ(item->playUrl, QStringLiteral("http://panel.tv:8080/movie/77.mkv"));
    EXPECT_EQ(item->kind, MediaKind::vod);
    EXPECT_EQ(item->origin, MediaOrigin::iptvXtream);
    EXPECT_EQ(item->subtitle, QStringLiteral("Crime"));
    EXPECT_EQ(item->group, QStringLiteral("Crime"));
    EXPECT_EQ(item->thumbnailUrl, QStringLiteral("http://i/a.jpg"));
    EXPECT_EQ(item->posterUrl, QStringLiteral("http://i/a.jpg"));
    EXPECT_EQ(item->streamId, QStringLiteral("77"));
    EXPECT_EQ(item->sourceId, QStringLiteral("s1"));
    EXPECT_EQ(item->tmdbId, 949);
    EXPECT_EQ(item->imdbId, QStringLiteral("tt0113277"));
    EXPECT_EQ(item->rating, 7.5);
    EXPECT_EQ(item->year, 1995);
    EXPECT_EQ(item->originalTitle, QStringLiteral("Heat (1995)"));
    EXPECT_FALSE(item->isAdult);
    EXPECT_FALSE(item->channelId.has_value());

    const auto bare =
        XtreamRows::mapVod(panel(), parse(R"({"stream_id":"5","cover":"c.jpg","year":"2019-05-01",
        "rating":"n/a","movie_data":{"tmdb_id":12}})"),
                           {}, {});
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->title, QStringLiteral("Movie"));
    EXPECT_EQ(bare->group, QStringLiteral("Movies"));
    EXPECT_EQ(bare->playUrl, QStringLiteral("http://panel.tv:8080/movie/5.mp4"));
    EXPECT_EQ(bare->posterUrl, QStringLiteral("c.jpg"));
    EXPECT_FALSE(bare->year.has_value());
    EXPECT_FALSE(bare->rating.has_value());
    EXPECT_EQ(bare->tmdbId, 12); // "info" missing, so "movie_data" is searched
    EXPECT_FALSE(XtreamRows::mapVod(panel(), parse(R"({"name":"x"})"), {}, {}).has_value());
}

TEST(XtreamRows, SeriesItem) {
    struct Case {
        const char *entry;
        const char *subtitle;
        std::optional<qint64> year;
    };
    const Case cases[] = {
        {R"({"series_id":1,"seasons":[{},{},{}],"genre":" Drama ","category_id":"7"})",
         "Series · 3 seasons · Drama · Top", std::nullopt},
        {R"({"series_id":1,"seasons":[{}],"genre":"  ","category_id":"7","releaseDate":"2019-05-01"})",
         "Series · 1 season · Top", 2019},
        {R"({"series_id":1,"seasons":[],"year":"19"})", "Series · Series", 19},
        // The first present key counts, even when it gives no year.
        {R"({"series_id":1,"year":"n/a","releaseDate":"2019"})", "Series · Series", std::nullopt},
        {R"({"series_id":1,"year":null,"releasedate":2001})", "Series · Series", 2001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        const auto item = XtreamRows::mapSeries(panel(), parse(c.entry),
                                                {{QStringLiteral("7"), QStringLiteral("Top")}}, {});
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(item->id, QStringLiteral("xtream-series-s1-1"));
        EXPECT_EQ(item->kind, MediaKind::series);
        EXPECT_TRUE(item->playUrl.isEmpty());
        EXPECT_EQ(item->subtitle, QString::fromUtf8(c.subtitle));
        EXPECT_EQ(item->year, c.year);
        EXPECT_FALSE(item->posterUrl.has_value());
        EXPECT_FALSE(item->rating.has_value());
    }
    EXPECT_FALSE(XtreamRows::mapSeries(panel(), parse(R"({"stream_id":1})"), {}, {}).has_value());
}

TEST(XtreamRows, SmallReaders) {
    const std::pair<const char *, bool> truthy[] = {
        {"true", true},    {"false", false},    {"2", true},     {"0", false},
        {"0.0", false},    {"\" YES \"", true}, {"\"1\"", true}, {"\"0\"", false},
        {"\"on\"", false}, {"null", false},     {"[]", false},
    };
    for (const auto &[value, expected] : truthy) {
        SCOPED_TRACE(value);
        EXPECT_EQ(XtreamRows::truthy(parse(value)), expected);
    }
    const std::pair<const char *, std::optional<qint64>> years[] = {
        {"\"2019-05-01\"", 2019},
        {"\"19\"", 19},
        {"\"n/a\"", std::nullopt},
        {"\" \"", std::nullopt},
        {"\"null\"", std::nullopt},
        {"null", std::nullopt},
        {"1999", 1999},
    };
    for (const auto &[value, expected] : years) {
        SCOPED_TRACE(value);
        EXPECT_EQ(XtreamRows::yearFromRow(parse(value)), expected);
    }
    EXPECT_EQ(XtreamRows::originalTitleFromRow(parse(R"({"info":{"info":{"originalTitle":"Deep"}}})")),
              QStringLiteral("Deep"));
    EXPECT_FALSE(XtreamRows::originalTitleFromRow(parse(R"({"o_name": 5})")).has_value());
}
