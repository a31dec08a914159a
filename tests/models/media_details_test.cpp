/*
 * Checks the details records for films and series episodes: which keys are written, which inputs
 * are forgiven and which throw. The two helpers parse a literal and hand it to the matching
 * fromJson, so each test can state its input inline. MediaDetails is strict about its id and
 * writes each key even when unset, while an episode can be read without an id and leaves some keys
 * out.
 */
#include "core/errors.h"
#include "models/media_details.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace std::chrono_literals;

namespace {
MediaDetails details(const char *json) {
    return MediaDetails::fromJson(Json::parse(json));
}
SeriesEpisodeDetails episode(const char *json) {
    return SeriesEpisodeDetails::fromJson(Json::parse(json));
}
} // namespace

TEST(MediaDetails, OnlyIdReadsEmptyAndWritesAllKeys) {
    // A record with nothing but an id still writes 30 keys, with empty text or lists for some and
    // null for others.
    const Json j = details(R"({"id":"tmdb-movie-603"})").toJson();
    EXPECT_EQ(j.size(), 30u);
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(
        keys,
        (std::vector<std::string>{
            "id",         "title",         "mediaItemId",    "tmdbId",        "simklId",      "traktId",
            "anilistId",  "imdbId",        "tvdbId",         "plot",          "posterUrl",    "backdropUrl",
            "genres",     "rating",        "year",           "runtimeMs",     "cast",         "trailerUrl",
            "trailerKey", "collectionId",  "collectionName", "seasons",       "seasonNumber", "episodeNumber",
            "tags",       "contentRating", "studio",         "originalTitle", "releaseDate",  "updatedAt"}));
    EXPECT_EQ(j["title"], "");
    EXPECT_EQ(j["genres"].dump(), "[]");
    EXPECT_EQ(j["cast"].dump(), "[]");
    EXPECT_TRUE(j["plot"].is_null());
    EXPECT_TRUE(j["updatedAt"].is_null());
}

TEST(MediaDetails, ReadRules) {
    // The numeric fields behave differently: tmdbId and a cast order lose their fraction, but
    // runtimeMs must be a JSON integer. List elements that are not objects, the 5 and "junk", are
    // skipped without an error.
    const auto d = details(R"({"id":"x","tmdbId":603.7,"runtimeMs":5400000,"rating":7.5,
        "cast":[{"name":"Neo","order":1.9},5],"seasons":[{"seasonNumber":1,"episodes":[{"id":"e1"}, "junk"]}],
        "updatedAt":"not a date","genres":["Action"]})");
    EXPECT_EQ(d.tmdbId, 603);
    // The stored unit is milliseconds: 5400000 is 90 minutes. The comparison in microseconds holds
    // because chrono converts the units.
    EXPECT_EQ(d.runtime, std::chrono::microseconds(90min));
    ASSERT_EQ(d.cast.size(), 1);
    EXPECT_EQ(d.cast[0].order, 1);
    ASSERT_EQ(d.seasons.size(), 1);
    EXPECT_EQ(d.seasons[0].episodes.size(), 1);
    EXPECT_FALSE(d.updatedAt);
    const Json j = d.toJson();
    EXPECT_EQ(j["runtimeMs"], 5400000);
    EXPECT_TRUE(j["updatedAt"].is_null());
    EXPECT_EQ(MediaDetails::fromJson(j).toJson(), j);

    // 5400000.0 fails although it is a whole number, since its JSON kind is floating point. A
    // number for updatedAt throws, whereas the bad date text above just gave no date.
    for (const char *bad :
         {R"({})", R"({"id":7})", R"({"id":"x","runtimeMs":5400000.0})", R"({"id":"x","title":3})",
          R"({"id":"x","tmdbId":"603"})", R"({"id":"x","genres":"Action"})", R"({"id":"x","genres":[1]})",
          R"({"id":"x","cast":{}})", R"({"id":"x","updatedAt":1})"})
        EXPECT_THROW(details(bad), DecodeError) << bad;
}

TEST(MediaDetails, CopyWithAndTrailer) {
    const auto d = details(R"({"id":"x","plot":"p","imdbId":"tt1","trailerUrl":"","trailerKey":"abc"})");
    const Json same = d.copyWith({}).toJson();
    EXPECT_EQ(same, d.toJson());
    // No value in the argument means keep, so copyWith cannot be used to clear the plot.
    EXPECT_EQ(d.copyWith({.plot = std::nullopt}).plot, QStringLiteral("p"));
    EXPECT_EQ(d.copyWith({.title = QStringLiteral("T")}).imdbId, QStringLiteral("tt1"));
    EXPECT_TRUE(d.hasTrailer());
    // The empty trailerUrl is passed over and the address is built from the key. With both
    // present, as in the last case, the full address wins.
    EXPECT_EQ(d.youtubeTrailerUrl(), QStringLiteral("https://www.youtube.com/watch?v=abc"));
    const auto none = details(R"({"id":"y"})");
    EXPECT_FALSE(none.hasTrailer());
    EXPECT_FALSE(none.youtubeTrailerUrl());
    EXPECT_EQ(details(R"({"id":"z","trailerUrl":"https://t/1","trailerKey":"k"})").youtubeTrailerUrl(),
              QStringLiteral("https://t/1"));
}

TEST(SeriesEpisodeDetails, VariantsFromMixedLists) {
    // Entries may be plain addresses or objects with playUrl or url. The blank text and the object
    // with an empty address are dropped.
    const auto e = episode(R"({"id":"ep","variants":[" http://a/1 ","  ",{"playUrl":""},{"url":"http://b/2"},
        "http://c/3"]})");
    ASSERT_EQ(e.playVariants.size(), 3);
    EXPECT_EQ(e.playVariants[0].id, "ep-v0");
    EXPECT_EQ(e.playVariants[0].label, "Version 1");
    EXPECT_EQ(e.playVariants[0].playUrl, "http://a/1");
    EXPECT_EQ(e.playVariants[1].playUrl, "http://b/2");
    EXPECT_EQ(e.playVariants[2].id, "ep-v2");
    EXPECT_EQ(e.playVariants[2].label, "Version 3");

    EXPECT_EQ(episode(R"({"variants":["http://a"]})").playVariants[0].id, "-v0");
    // An empty playVariants list is an answer of its own and hides variants. Null counts as absent
    // and lets variants through.
    EXPECT_TRUE(episode(R"({"playVariants":[],"variants":["http://a"]})").playVariants.isEmpty());
    EXPECT_EQ(episode(R"({"playVariants":null,"variants":["http://a"]})").playVariants.size(), 1);
    EXPECT_TRUE(episode(R"({"variants":{"a":"http://a"}})").playVariants.isEmpty());
}

TEST(SeriesEpisodeDetails, FieldsAndWrittenForm) {
    // The releaseDate number is taken as seconds since 1970, which falls on 2023-11-14, and it
    // wins over air_date. fileHint fills in because torrentFile is null.
    const auto e = episode(R"({"id":"e1","title":"Pilot","episodeNumber":1.9,"durationMs":2700000,
        "releaseDate":1700000000,"air_date":"2000-01-01","playUrl":" http://x ","torrentFile":null,"fileHint":" f.mkv ",
        "resolution":" 720p ","ua":"UA/1"})");
    EXPECT_EQ(e.episodeNumber, 1);
    // The play address keeps its spaces, while the torrent file and the resolution are trimmed.
    EXPECT_EQ(e.playUrl, QStringLiteral(" http://x "));
    EXPECT_EQ(e.torrentFile, QStringLiteral("f.mkv"));
    EXPECT_EQ(e.resolution, QStringLiteral("720p"));
    // The short key ua becomes an ordinary User-Agent header, and it is written back in that form.
    EXPECT_EQ(e.httpHeaders, (StringMap{{"User-Agent", "UA/1"}}));
    const Json j = e.toJson();
    EXPECT_EQ(j["airDate"], "2023-11-14");
    EXPECT_EQ(j["durationMs"], 2700000);
    EXPECT_EQ(j["httpHeaders"].dump(), R"({"User-Agent":"UA/1"})");
    EXPECT_EQ(SeriesEpisodeDetails::fromJson(j).toJson(), j);

    // A blank torrentFile is trimmed to empty text and does not fall back to fileHint; null would.
    EXPECT_EQ(episode(R"({"torrentFile":"  ","fileHint":"f"})").torrentFile, QStringLiteral(""));
    // Zero gives no date instead of 1970-01-01. A missing date and empty headers are left out of
    // the written form, not set to null.
    const Json noDate = episode(R"({"id":"e","airDate":0})").toJson();
    EXPECT_FALSE(noDate.contains("airDate"));
    EXPECT_FALSE(noDate.contains("httpHeaders"));
    EXPECT_THROW(episode(R"({"durationMs":1.5})"), DecodeError);
    EXPECT_THROW(episode(R"({"title":1})"), DecodeError);

    const auto copy = e.copyWith({.title = QStringLiteral("New")});
    EXPECT_EQ(copy.title, "New");
    EXPECT_EQ(copy.airDate, e.airDate);
    EXPECT_EQ(copy.tmdbId, e.tmdbId);
}
