/*
 * Checks the records behind a series: play variants with their aliases and display labels, air
 * dates in several formats, and episodes and seasons with their counts and lookups. Small helpers
 * parse a variant from a JSON literal and turn an optional date into text, which lets the tables
 * hold plain strings. Tests that depend on the current time use a manual clock, so their results
 * do not change from day to day.
 */
#include "core/errors.h"
#include "models/episode_play_variant.h"
#include "models/series_info.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {

// An exception from fromJson passes through to the caller, which the checks for DecodeError rely
// on.
EpisodePlayVariant variant(const char *json) {
    return EpisodePlayVariant::fromJson(Json::parse(json));
}

QString ymd(const std::optional<DateTime> &d) {
    // A missing date gets a text of its own, so the table can state "no date" in the same column
    // as real dates.
    if (!d)
        return QStringLiteral("none");
    const auto f = d->fields();
    return QStringLiteral("%1-%2-%3")
        .arg(f.year)
        .arg(f.month, 2, 10, QLatin1Char('0'))
        .arg(f.day, 2, 10, QLatin1Char('0'));
}

} // namespace

TEST(EpisodePlayVariant, ReadsAliasesAndLanguageLists) {
    // Shorter names stand in for the full ones: title for label, url for playUrl, fileHint for
    // torrentFile. Languages may come as comma-separated text or as an array. Blank entries are
    // dropped and the number 3 becomes "3". The value of ua joins the given headers as User-Agent.
    const auto v = variant(R"({"id":" v1 ","title":" 1080p ","url":" http://x/a ","fileHint":" e01.mkv ",
        "audio":"en, ,de,","subs":["fr", " ", 3],"ua":"Player/1","headers":{"Referer":"http://x/"}})");
    EXPECT_EQ(v.id, "v1");
    EXPECT_EQ(v.label, "1080p");
    EXPECT_EQ(v.playUrl, "http://x/a");
    EXPECT_EQ(v.torrentFile, QStringLiteral("e01.mkv"));
    EXPECT_EQ(v.audioLanguages, (QStringList{"en", "de"}));
    EXPECT_EQ(v.subtitleLanguages, (QStringList{"fr", "3"}));
    EXPECT_EQ(v.httpHeaders, (StringMap{{"Referer", "http://x/"}, {"User-Agent", "Player/1"}}));

    // A label that is present but blank still wins over title and ends up empty. A null label lets
    // name be used, and "Version" applies when there is no name at all.
    EXPECT_EQ(variant(R"({"label":"  ","title":"ignored"})").label, "");
    EXPECT_EQ(variant(R"({})").label, "Version");
    EXPECT_EQ(variant(R"({"label":null,"name":"Cut"})").label, "Cut");
    // A number in place of a language list gives an empty list, but the wrong kind for label or
    // hdr throws.
    EXPECT_TRUE(variant(R"({"audioLanguages":5})").audioLanguages.isEmpty());
    EXPECT_THROW(variant(R"({"label":3})"), DecodeError);
    EXPECT_THROW(variant(R"({"hdr":true})"), DecodeError);

    const Json written = v.toJson();
    EXPECT_EQ(written.dump(),
              R"({"id":"v1","label":"1080p","playUrl":"http://x/a","subtitle":null,"resolution":null,)"
              R"("videoCodec":null,"audioCodec":null,"hdr":null,"torrentFile":"e01.mkv",)"
              R"("audioLanguages":["en","de"],"subtitleLanguages":["fr","3"],)"
              R"("httpHeaders":{"Referer":"http://x/","User-Agent":"Player/1"}})");
    EXPECT_EQ(EpisodePlayVariant::fromJson(written).toJson(), written);
    // An empty header map is left out altogether, unlike other unset fields, which are written as
    // null.
    EXPECT_FALSE(variant(R"({"id":"a"})").toJson().contains("httpHeaders"));
}

TEST(EpisodePlayVariant, DisplayLabelTable) {
    struct Case {
        const char *json;
        const char *label;
    };
    // Parts are added only when the label does not already cover them. "Dub DE" and "[de]" already
    // name the language, and "With subtitles" suppresses the subtitle part. At most four languages
    // are listed, so ES is left out. "Extended edition" already contains the subtitle "Extended",
    // but in the reverse case the longer subtitle is appended.
    const Case cases[] = {
        {R"({"label":""})", "Version"},
        {R"({"label":"  ","subtitle":"Director's cut"})", "Director's cut"},
        {R"({"label":"1080p","resolution":"1080p"})", "1080p"},
        {R"({"label":"Main","resolution":" 4K "})", "Main · 4K"},
        {R"({"label":"Main","audioLanguages":["en","de","fr","it","es"]})", "Main · Audio EN/DE/FR/IT"},
        {R"({"label":"German dub [de]","audioLanguages":["DE"]})", "German dub [de]"},
        {R"({"label":"Original","audioLanguages":["DE"]})", "Original · Audio DE"},
        {R"({"label":"Dub DE","audioLanguages":["de"]})", "Dub DE"},
        {R"({"label":"Main","audioLanguages":["en"]})", "Main · Audio EN"},
        {R"({"label":"With subtitles","subtitleLanguages":["en"]})", "With subtitles"},
        {R"({"label":"Main","subtitleLanguages":["en","fr"]})", "Main · Subs EN/FR"},
        {R"({"label":"Main EN/FR","subtitleLanguages":["en","fr"]})", "Main EN/FR"},
        {R"({"label":"Extended","subtitle":"Extended edition"})", "Extended · Extended edition"},
        {R"({"label":"Extended edition","subtitle":"Extended"})", "Extended edition"},
    };
    // The expected labels contain a middle dot, which is not ASCII, so they are decoded as UTF-8.
    for (const auto &c : cases)
        EXPECT_EQ(variant(c.json).displayLabel(), QString::fromUtf8(c.label)) << c.json;
}

TEST(SeriesEpisode, ParseAirDateTable) {
    struct Case {
        const char *json;
        const char *date;
    };
    // Zero and negative numbers mean no date. The size of a number decides its unit: 1700000000 is
    // read as seconds and 1700000000000 as milliseconds, and both fall on the same day. Text
    // holding a number is treated the same way, even in hexadecimal, where "0x10" is 16 seconds.
    // Text after a valid date is ignored.
    const Case cases[] = {
        {"null", "none"},
        {"0", "none"},
        {"-5", "none"},
        {"86400", "1970-01-02"},
        {"1700000000", "2023-11-14"},
        {"1700000000000", "2023-11-14"},
        {"1700000000.9", "2023-11-14"},
        {R"("1700000000")", "2023-11-14"},
        {R"("0x10")", "1970-01-01"},
        {R"(" 2024-02-29T23:59:59Z trailing")", "2024-02-29"},
        {R"("2024-02-29")", "2024-02-29"},
        {R"("20240229")", "1970-08-23"}, // digits alone are an epoch count
        {R"("2024-13-01")", "none"},
        {R"("soon")", "none"},
        {R"("  ")", "none"},
        {"true", "none"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ymd(SeriesEpisode::parseAirDate(Json::parse(c.json))), c.date) << c.json;

    // Half an hour before midnight UTC, a conversion to a zone further east would move to May 2.
    // The calendar day must be kept while the result is marked as local.
    const auto zoned = DateTime::parseIso(u"2024-05-01T23:30:00.000+00:00");
    EXPECT_EQ(ymd(SeriesEpisode::parseAirDate(*zoned)), "2024-05-01");
    EXPECT_TRUE(SeriesEpisode::parseAirDate(*zoned)->isLocal());
    // A number too large for a date throws, unlike unreadable text, which gives no date.
    EXPECT_THROW(SeriesEpisode::parseAirDate(Json(9.0e15)), DecodeError);
}

TEST(SeriesEpisode, LabelsVariantsAndResolve) {
    SeriesEpisode e;
    e.id = "ep1";
    EXPECT_EQ(e.shortLabel(), "S00E00");
    e.seasonNumber = 1;
    e.episodeNumber = 2;
    EXPECT_EQ(e.shortLabel(), "S01E02");
    // Two digits are the minimum width, so 100 is written in full.
    e.seasonNumber = 100;
    e.episodeNumber = 7;
    EXPECT_EQ(e.shortLabel(), "S100E07");

    EXPECT_TRUE(e.needsPlaybackResolve());
    EXPECT_TRUE(e.effectiveVariants().isEmpty());
    // A variant with a blank address cannot be played, so the episode still needs resolving.
    EpisodePlayVariant blankVariant;
    blankVariant.playUrl = "  ";
    e.playVariants = {blankVariant};
    EXPECT_TRUE(e.needsPlaybackResolve());

    // An episode with its own address and no variants yields a single variant made from its id,
    // trimmed address and headers.
    SeriesEpisode direct;
    direct.id = "ep2";
    direct.playUrl = " http://x/ep2.mkv ";
    direct.httpHeaders = {{"Referer", "http://x/"}};
    EXPECT_FALSE(direct.needsPlaybackResolve());
    const auto variants = direct.effectiveVariants();
    ASSERT_EQ(variants.size(), 1);
    EXPECT_EQ(variants[0].id, "ep2");
    EXPECT_EQ(variants[0].label, "Default");
    EXPECT_EQ(variants[0].playUrl, "http://x/ep2.mkv");
    EXPECT_EQ(variants[0].httpHeaders, direct.httpHeaders);
    // The resolution replaces "Default" as the label and is trimmed there, but the resolution
    // field keeps its spaces.
    direct.resolution = " 720p ";
    EXPECT_EQ(direct.effectiveVariants()[0].label, "720p");
    EXPECT_EQ(direct.effectiveVariants()[0].resolution, QStringLiteral(" 720p "));

    const auto renamed = direct.copyWith({.title = QStringLiteral("New")});
    EXPECT_EQ(renamed.title, "New");
    EXPECT_EQ(renamed.playUrl, direct.playUrl);
    EXPECT_EQ(renamed.httpHeaders, direct.httpHeaders);
}

TEST(SeriesInfo, CountsAndLookup) {
    // 2024-06-15 12:00 UTC; dates are compared in local time, so use dates well apart.
    ManualClock clock(1'718'452'800'000'000);
    auto ep = [](std::int64_t s, std::int64_t n, std::optional<DateTime> air, const char *id) {
        SeriesEpisode e;
        e.seasonNumber = s;
        e.episodeNumber = n;
        e.airDate = air;
        e.id = id;
        return e;
    };
    SeriesInfo info;
    // Two seasons carry the number 1, so finding episode 3 of season 1 must not stop at the first
    // of them.
    info.seasons = {
        SeriesSeason{1,
                     "Season 1",
                     std::nullopt,
                     {ep(1, 1, SeriesEpisode::calendarDate(2024, 1, 1), "a"), ep(1, 2, std::nullopt, "b")}},
        SeriesSeason{2, "Season 2", std::nullopt, {ep(2, 1, SeriesEpisode::calendarDate(2024, 7, 1), "c")}},
        SeriesSeason{1, "Specials", std::nullopt, {ep(1, 3, SeriesEpisode::calendarDate(2030, 1, 1), "d")}},
    };
    EXPECT_EQ(info.episodeCount(), 4);
    // Only the dates in July 2024 and 2030 lie after the clock. The episode without a date is not
    // upcoming, so it counts as aired together with the one from January.
    EXPECT_EQ(info.upcomingEpisodeCount(clock), 2);
    EXPECT_EQ(info.airedEpisodeCount(clock), 2);
    ASSERT_TRUE(info.episodeAt(1, 3));
    EXPECT_EQ(info.episodeAt(1, 3)->id, "d");
    EXPECT_FALSE(info.episodeAt(3, 1));

    // An episode airing today is not upcoming. Adding 36 hours always reaches a later calendar
    // day, whatever the local time is.
    const auto today = SeriesEpisode::parseAirDate(DateTime::nowLocal(clock));
    EXPECT_FALSE(ep(1, 1, today, "t").isUpcoming(clock));
    EXPECT_TRUE(ep(1, 1, today->addMs(36LL * 3600 * 1000), "t").isUpcoming(clock));
}
