/*
 * Feeds small JSON literals to the readers of the external track and media segment models, then
 * checks the resulting fields, the labels and time lookups built from them, and the text that
 * toJson writes back. Rows in a table share one loop, and the row's JSON is put in the trace so a
 * failure names its input. The readers treat three kinds of input differently: null or missing
 * values fall back, a few odd values are tolerated, and wrongly typed ones throw DecodeError. Each
 * test builds its own objects, so no order between them matters.
 */
#include "core/errors.h"
#include "models/external_tracks.h"
#include "models/media_segment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace std::chrono_literals;

TEST(ExternalSubtitle, AliasChains) {
    struct Case {
        const char *json;
        const char *url;
        // Optional, because an empty string and an absent value are different results:
        // "language":"" must read as "", not as nullopt.
        std::optional<QString> language;
        std::optional<QString> label;
        std::optional<QString> format;
    };
    // The first alias that is present and not null wins, and trimming comes after that choice. So
    // "url":"   " gives an empty url even though uri holds a usable one, while null for url and
    // uri moves on to src. The order pinned here is url, uri, src; language, lang; label, title,
    // name; format, type.
    const Case cases[] = {
        {R"({"uri":" http://h/a.vtt "})", "http://h/a.vtt", std::nullopt, std::nullopt, std::nullopt},
        {R"({"url":"   ","uri":"http://h/a.vtt"})", "", std::nullopt, std::nullopt, std::nullopt},
        {R"({"url":null,"uri":null,"src":"s"})", "s", std::nullopt, std::nullopt, std::nullopt},
        {"{}", "", std::nullopt, std::nullopt, std::nullopt},
        {R"({"lang":" en ","name":"N","type":"srt"})", "", "en", "N", "srt"},
        {R"({"language":"","lang":"en","label":null,"title":"T","name":"N"})", "", "", "T", std::nullopt},
        {R"({"format":"ass","type":"srt"})", "", std::nullopt, std::nullopt, "ass"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const auto s = ExternalSubtitle::fromJson(Json::parse(c.json));
        EXPECT_EQ(s.url, QLatin1String(c.url));
        EXPECT_EQ(s.language, c.language);
        EXPECT_EQ(s.label, c.label);
        EXPECT_EQ(s.format, c.format);
    }
    EXPECT_THROW(ExternalSubtitle::fromJson(Json::parse(R"({"url":5})")), DecodeError);
    // Null only passes the turn to the next alias; the array found there is still a type error.
    EXPECT_THROW(ExternalSubtitle::fromJson(Json::parse(R"({"url":null,"uri":[]})")), DecodeError);
    EXPECT_THROW(ExternalAudio::fromJson(Json::parse(R"({"label":true})")), DecodeError);
}

TEST(ExternalSubtitle, FlagsOnlyFromJsonTrue) {
    struct Case {
        const char *json;
        bool isDefault, forced, hearingImpaired;
    };
    // Flags are combined across aliases rather than taken from the first one present:
    // hearingImpaired false with cc true gives true. Only a JSON true counts, so 1, "yes" and
    // "true" are ignored without throwing, unlike a wrongly typed url.
    const Case cases[] = {
        {R"({"cc":true})", false, false, true},
        {R"({"sdh":true})", false, false, true},
        {R"({"hearingImpaired":false,"cc":true})", false, false, true},
        {R"({"forced":"true"})", false, false, false},
        {R"({"isForced":true})", false, true, false},
        {R"({"default":1,"isDefault":true})", true, false, false},
        {R"({"default":"yes"})", false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const auto s = ExternalSubtitle::fromJson(Json::parse(c.json));
        EXPECT_EQ(s.isDefault, c.isDefault);
        EXPECT_EQ(s.forced, c.forced);
        EXPECT_EQ(s.hearingImpaired, c.hearingImpaired);
    }
    EXPECT_TRUE(ExternalAudio::fromJson(Json::parse(R"({"isDefault":true})")).isDefault);
}

TEST(ExternalSubtitle, DisplayLabelsAndJson) {
    auto sub = [](const char *json) { return ExternalSubtitle::fromJson(Json::parse(json)).displayLabel(); };
    // The language is shown in upper case and left out when it would repeat the label: "en"
    // becomes "EN", which the label already says.
    EXPECT_EQ(sub(R"({"label":"EN","language":"en"})"), QStringLiteral("EN"));
    EXPECT_EQ(sub(R"({"label":"English","language":"en","forced":true,"cc":true})"),
              QStringLiteral("English \u00b7 EN \u00b7 Forced \u00b7 SDH"));
    // Blank parts count as missing, and the generic word appears only when no part is left. A
    // format alone does not make a part, but a forced flag does, so that case reads "Forced" with
    // no "Subtitle" in front.
    EXPECT_EQ(sub(R"({"label":"  ","language":" "})"), QStringLiteral("Subtitle"));
    EXPECT_EQ(sub(R"({"format":"srt"})"), QStringLiteral("Subtitle"));
    EXPECT_EQ(sub(R"({"forced":true})"), QStringLiteral("Forced"));
    EXPECT_EQ(ExternalAudio::fromJson(Json::parse("{}")).displayLabel(), QStringLiteral("Audio"));
    EXPECT_EQ(ExternalAudio::fromJson(Json::parse(R"({"lang":"de","title":"Deutsch"})")).displayLabel(),
              QStringLiteral("Deutsch \u00b7 DE"));

    // Whichever alias was read, the output uses the main key, and absent values are written as
    // null. Comparing dumped text also pins the key order.
    EXPECT_EQ(ExternalSubtitle::fromJson(Json::parse(R"({"uri":"u","sdh":true})")).toJson().dump(),
              R"({"url":"u","language":null,"label":null,"default":false,"forced":false,"hearingImpaired":true,"format":null})");
    EXPECT_EQ(ExternalAudio::fromJson(Json::parse(R"({"src":"u","lang":"en"})")).toJson().dump(),
              R"({"url":"u","language":"en","label":null,"default":false})");
}

TEST(MediaSegment, ReadingIsStrict) {
    // Fractional milliseconds are cut, not rounded: 1500.9 gives 1500 here, and 99.5 gives 99
    // below.
    const auto s = MediaSegment::fromJson(Json::parse(R"({"type":"credits","startMs":1500.9})"));
    EXPECT_EQ(s.type, MediaSegmentType::credits);
    EXPECT_EQ(s.start, 1500ms);
    EXPECT_FALSE(s.end.has_value());
    EXPECT_EQ(s.source, QStringLiteral("unknown"));
    EXPECT_FALSE(s.confidence.has_value());
    EXPECT_EQ(s.toJson().dump(),
              R"({"type":"credits","startMs":1500,"endMs":null,"source":"unknown","confidence":null})");
    // A null start reads as zero, whereas a missing end stays empty and means the segment is open.
    // The integer 1 is accepted as a confidence of 1.0.
    const auto full = MediaSegment::fromJson(
        Json::parse(R"({"type":"preview","startMs":null,"endMs":99.5,"source":"srv","confidence":1})"));
    EXPECT_EQ(full.start, 0ms);
    EXPECT_EQ(full.end, 99ms);
    EXPECT_EQ(full.confidence, 1.0);

    // The type is required and case-sensitive, so "Intro" fails just as the unknown "sponsor"
    // does.
    for (const char *bad : {R"({"type":"sponsor"})", R"({"startMs":1})", R"({"type":"Intro"})",
                            R"({"type":"intro","startMs":"1"})", R"({"type":"intro","endMs":true})",
                            R"({"type":"intro","source":1})", R"({"type":"intro","confidence":"high"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(MediaSegment::fromJson(Json::parse(bad)), DecodeError);
    }
}

TEST(MediaSegment, ContainsAndActiveAt) {
    // The range includes its start and excludes its end: 19999999us is one microsecond before 20s
    // and still inside, 20s itself is not.
    MediaSegment intro{MediaSegmentType::intro, 10s, 20s, QStringLiteral("x"), std::nullopt};
    EXPECT_TRUE(intro.contains(10s));
    EXPECT_TRUE(intro.contains(19999999us));
    EXPECT_FALSE(intro.contains(20s));
    EXPECT_FALSE(intro.contains(9999ms));
    MediaSegment open{MediaSegmentType::credits, 5s, std::nullopt, QStringLiteral("x"), std::nullopt};
    EXPECT_TRUE(open.contains(std::chrono::hours(10)));

    // Credits listed first and overlapping the intro: the intro wins.
    MediaSegment recap{MediaSegmentType::recap, 0s, 30s, QStringLiteral("r"), std::nullopt};
    // At 15s all three segments contain the position, and at 25s both the credits and the recap
    // do. Returning the first match in list order would give credits each time, so these lookups
    // fail if activeAt stops ranking the overlaps.
    const MediaSegmentBundle bundle(QStringLiteral("catalog:1"), std::nullopt, {open, recap, intro});
    EXPECT_EQ(bundle.activeAt(15s)->type, MediaSegmentType::intro);
    EXPECT_EQ(bundle.activeAt(25s)->type, MediaSegmentType::recap);
    EXPECT_EQ(bundle.activeAt(40s)->type, MediaSegmentType::credits);
    EXPECT_FALSE(MediaSegmentBundle(QStringLiteral("k"), std::nullopt, {intro}).activeAt(1s).has_value());
}

TEST(MediaSegmentBundle, JsonForms) {
    // Written exactly as toJson prints it, including key order and the three-digit milliseconds,
    // because the same text is compared after the round trip.
    const char *text = R"({"key":"server-9","segments":[{"type":"intro","startMs":0,"endMs":5000,"source":"jellyfin",)"
                       R"("confidence":null}],"fetchedAt":"2024-02-03T04:05:06.007Z"})";
    const auto bundle = MediaSegmentBundle::fromJson(Json::parse(text));
    EXPECT_EQ(bundle.key, QStringLiteral("server-9"));
    ASSERT_EQ(bundle.segments.size(), 1);
    EXPECT_EQ(bundle.toJson().dump(), text);

    // Entries that are not objects are skipped, so 1 and "x" vanish and the recap remains. A
    // fetchedAt string that is not a time becomes empty instead of failing.
    const auto lenient = MediaSegmentBundle::fromJson(
        Json::parse(R"({"key":"k","segments":[1,"x",{"type":"recap"}],"fetchedAt":"soon"})"));
    EXPECT_EQ(lenient.segments.size(), 1);
    EXPECT_FALSE(lenient.fetchedAt.has_value());
    EXPECT_TRUE(MediaSegmentBundle::fromJson(Json::parse(R"({"key":"k","segments":null})")).segments.isEmpty());

    // Leniency stops at objects: one segment of unknown type rejects the whole bundle, even beside
    // a good intro. A numeric fetchedAt throws too, though an unreadable string does not.
    for (const char *bad : {R"({"segments":[]})", R"({"key":5})", R"({"key":"k","segments":{}})",
                            R"({"key":"k","segments":[{"type":"intro"},{"type":"bumper"}]})",
                            R"({"key":"k","fetchedAt":5})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(MediaSegmentBundle::fromJson(Json::parse(bad)), DecodeError);
    }
}
