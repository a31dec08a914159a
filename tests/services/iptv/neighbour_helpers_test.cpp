// Helpers of the playback, metadata and parental areas that the playlist parser calls.
#include "services/metadata/external_ids.h"
#include "services/parental/adult_flag.h"
#include "services/playback/audio_only_hints.h"
#include "services/playback/drm_kind.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

TEST(DrmKindFromKodiprop, Table) {
    const std::pair<const char16_t *, std::optional<DrmKind>> cases[] = {
        {u"#KODIPROP:inputstream.adaptive.license_type=com.widevine.alpha", DrmKind::widevine},
        {u"  #kodiprop:inputstream.adaptive.license_type=com.microsoft.playready ", DrmKind::playready},
        {u"#KODIPROP:inputstream.adaptive.license_type=com.apple.fps.1_0 fairplay", DrmKind::fairplay},
        {u"#KODIPROP:license_key=skd://streamingkeydelivery/x", DrmKind::fairplay},
        {u"#KODIPROP:inputstream.adaptive.license_type=clearkey", DrmKind::cenc},
        {u"#KODIPROP:inputstream.adaptive.license_key=https://lic/x", DrmKind::cenc},
        {u"#KODIPROP:drm=edef8ba9-79d6-4ace-a3c8-27dcd51d21ed license_key=x", DrmKind::widevine},
        {u"#KODIPROP:inputstream.adaptive.manifest_type=mpd", std::nullopt},
        {u"#KODIPROP:inputstream=inputstream.adaptive", std::nullopt},
        {u"#EXTVLCOPT:license_type=widevine", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto &[line, kind] : cases)
        EXPECT_EQ(drmKindFromKodiprop(QStringView(line)), kind) << QString::fromUtf16(line).toStdString();
    EXPECT_EQ(drmKindName(DrmKind::widevine), QStringLiteral("widevine"));
    EXPECT_EQ(drmKindFromName(u"playready"), DrmKind::playready);
    EXPECT_FALSE(drmKindFromName(u"Widevine").has_value());
}

TEST(AudioOnlyHints, UrlsAndGroups) {
    for (const char16_t *url :
         {u"http://h/live/stream.MP3", u"http://h/a.aac/", u"https://h/x.opus?token=1",
          u"http://radio.example.com/live", u"/music/song.flac", u"C:\\Music\\a.wav",
          u"http://h/Canci\u00f3n.MP3", u"http://RADIO.example.com/\u00fc", u" http://h.example/a.opus ",
          u"\thttp://h.example/a.mp3?x=1\n", u"  http://radio.example.com/live "})
        EXPECT_TRUE(looksLikeAudioOnlyUrl(QStringView(url))) << QString::fromUtf16(url).toStdString();
    for (const char16_t *url :
         {u"http://h/live/stream.ts", u"http://h/x.m3u8?f=a.mp3", u"http://h/radio/live.ts",
          u"http://h/a.mp3x", u"http://h/\u00dcBER.ts", u"http://h/r\u00e0dio.ts",
          u" http://h.example/a.ts?f=.mp3 ", u" http://h.example/a.mp3.ts "})
        EXPECT_FALSE(looksLikeAudioOnlyUrl(QStringView(url))) << QString::fromUtf16(url).toStdString();

    for (const char *group :
         {"Radio", " FM RADIOS ", "Audio Only", "audio-only", "Music", "UK | Music", "audio"})
        EXPECT_TRUE(looksLikeRadioGroup(QString::fromUtf8(group))) << group;
    for (const char *group : {"Musicals", "Audiobooks", "Sports", "  "})
        EXPECT_FALSE(looksLikeRadioGroup(QString::fromUtf8(group))) << group;
    EXPECT_FALSE(looksLikeRadioGroup(std::nullopt));
}

TEST(ExternalIds, PositiveIntsAndImdb) {
    EXPECT_EQ(ExternalIds::parsePositiveInt(Json(603)), 603);
    EXPECT_EQ(ExternalIds::parsePositiveInt(Json(603.9)), 603);
    EXPECT_FALSE(ExternalIds::parsePositiveInt(Json(0)).has_value());
    EXPECT_FALSE(ExternalIds::parsePositiveInt(Json(-4)).has_value());
    EXPECT_FALSE(ExternalIds::parsePositiveInt(Json(0.5)).has_value());
    EXPECT_EQ(ExternalIds::parsePositiveInt(Json(" 42 ")), 42);
    EXPECT_EQ(ExternalIds::parsePositiveInt(Json("42.7")), 42);
    EXPECT_FALSE(ExternalIds::parsePositiveInt(Json("null")).has_value());
    EXPECT_FALSE(ExternalIds::parsePositiveInt(Json("abc")).has_value());
    EXPECT_FALSE(ExternalIds::parsePositiveInt(Json("inf")).has_value());
    EXPECT_FALSE(ExternalIds::parsePositiveInt(Json(nullptr)).has_value());
    EXPECT_EQ(ExternalIds::parsePositiveInt(Json{{"tmdb_id", "77"}, {"id", 5}}), 77);
    EXPECT_EQ(ExternalIds::parsePositiveInt(Json{{"id", 5}}), 5);

    EXPECT_EQ(ExternalIds::parseImdb(Json("  TT0133093 ")), QStringLiteral("tt0133093"));
    EXPECT_EQ(ExternalIds::parseImdb(Json("imdb.com/title/tt0133093/")), QStringLiteral("tt0133093"));
    EXPECT_EQ(ExternalIds::parseImdb(Json("tt123")), QStringLiteral("tt123"));
    EXPECT_FALSE(ExternalIds::parseImdb(Json("bbc1.uk")).has_value());
    EXPECT_EQ(ExternalIds::parseImdb(Json("Film \u2013 TT0133093")), QStringLiteral("tt0133093"));
    EXPECT_FALSE(ExternalIds::parseImdb(Json("null")).has_value());
    EXPECT_FALSE(ExternalIds::parseImdb(Json(133093)).has_value());
    EXPECT_EQ(ExternalIds::parseImdb(Json{{"imdb_id", "tt7654321"}}), QStringLiteral("tt7654321"));

    EXPECT_EQ(ExternalIds::tmdbFromText(u"see https://www.themoviedb.org/movie/603-the-matrix"), 603);
    EXPECT_EQ(ExternalIds::tmdbFromText(u"themoviedb.org/tv/1399"), 1399);
    EXPECT_EQ(ExternalIds::tmdbFromText(u"The Matrix {tmdb-603}"), 603);
    EXPECT_EQ(ExternalIds::tmdbFromText(u"The Matrix [TMDB: 603]"), 603);
    EXPECT_EQ(ExternalIds::tmdbFromText(u"\u00c9t\u00e9 (Tmdb=77)"), 77);
    EXPECT_EQ(ExternalIds::tmdbFromText(u"https://www.TheMovieDB.org/fr/tv/12"), 12);
    EXPECT_FALSE(ExternalIds::tmdbFromText(u"The Matrix 1999").has_value());
    EXPECT_FALSE(ExternalIds::tmdbFromText(u"").has_value());
}

TEST(TruthyAdultFlag, LooseValues) {
    EXPECT_FALSE(truthyAdultFlag(Json(nullptr)));
    EXPECT_TRUE(truthyAdultFlag(Json(true)));
    EXPECT_FALSE(truthyAdultFlag(Json(false)));
    EXPECT_TRUE(truthyAdultFlag(Json(2)));
    EXPECT_FALSE(truthyAdultFlag(Json(0.0)));
    for (const char *t : {"1", " TRUE ", "yes", "Adult"})
        EXPECT_TRUE(truthyAdultFlag(Json(t))) << t;
    for (const char *t : {"", "null", "false", "0", "no", "maybe"})
        EXPECT_FALSE(truthyAdultFlag(Json(t))) << t;
    EXPECT_FALSE(truthyAdultFlag(Json::array({1})));
}
