#include "models/caption_style_settings.h"

#include "core/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {

QString prop(const MpvPropertyList &props, const char *name) {
    for (const auto &p : props) {
        if (p.first == QLatin1String(name))
            return p.second;
    }
    return QStringLiteral("<missing>");
}

CaptionStyleSettings read(const char *json) {
    return CaptionStyleSettings::fromJson(Json::parse(json));
}

} // namespace

TEST(CaptionStyle, ReadsLenientlyFromThePresetBase) {
    const auto empty = read("{}");
    EXPECT_EQ(empty.preset, CaptionPreset::outline);
    EXPECT_TRUE(empty.preferAss);
    EXPECT_EQ(empty.fontSize, 34.0);
    EXPECT_EQ(empty.outlineWidth, 2.4);
    EXPECT_EQ(empty.fontFamily, QStringLiteral("Trebuchet MS"));

    const auto custom = read(R"({"preset":"custom","fontFamily":null})");
    EXPECT_EQ(custom.preset, CaptionPreset::custom);
    EXPECT_EQ(custom.fontFamily, QStringLiteral("Trebuchet MS"));
    EXPECT_EQ(custom.fontSize, 34.0);

    const auto boxed = read(R"({"preset":"boxed","fontFamily":null,"preferAss":false})");
    EXPECT_EQ(boxed.fontFamily, std::nullopt);
    EXPECT_TRUE(boxed.backgroundEnabled);
    EXPECT_FALSE(boxed.preferAss);

    EXPECT_EQ(read(R"({"preset":"original"})").preset, CaptionPreset::outline);
    EXPECT_EQ(read(R"({"preset":"Boxed"})").preset, CaptionPreset::outline);
    EXPECT_EQ(read(R"({"preset":"shadow"})").outlineColor, 0xCC000000u);
    EXPECT_EQ(read(R"({"textColor":4294901760})").textColor, 0xFFFF0000u);

    struct Weight {
        const char *json;
        int weight;
    };
    for (const Weight &w : {Weight{R"({"fontWeight":550})", 500}, Weight{R"({"fontWeight":700})", 700},
                            Weight{R"({"fontWeight":null})", 500}, Weight{R"({"fontWeight":100})", 100},
                            Weight{R"({"fontWeight":1000})", 500}})
        EXPECT_EQ(read(w.json).fontWeight, w.weight) << w.json;
}

TEST(CaptionStyle, WrongKindsFailTheRead) {
    for (const char *json : {R"({"fontSize":"big"})", R"({"textColor":1.5})", R"({"fontFamily":3})",
                             R"({"preset":1})", R"({"preferAss":"yes"})", R"({"fontWeight":"bold"})", "[]"})
        EXPECT_THROW(read(json), DecodeError) << json;
}

TEST(CaptionStyle, WritesTwelveKeysAndReadsBack) {
    auto s = CaptionStyleSettings::forPreset(CaptionPreset::boxed);
    const Json j = s.toJson();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"preset", "preferAss", "fontSize", "textColor", "outlineColor",
                                        "outlineWidth", "backgroundEnabled", "backgroundColor",
                                        "backgroundOpacity", "fontWeight", "bottomPadding", "fontFamily"}));
    EXPECT_EQ(j.dump(), R"({"preset":"boxed","preferAss":true,"fontSize":30.0,"textColor":4294967295,)"
                        R"("outlineColor":4278190080,"outlineWidth":0.0,"backgroundEnabled":true,)"
                        R"("backgroundColor":4278190080,"backgroundOpacity":0.66,"fontWeight":500,)"
                        R"("bottomPadding":24.0,"fontFamily":null})");
    EXPECT_EQ(CaptionStyleSettings::fromJson(j).toJson(), j);
}

TEST(CaptionStyle, MpvPropertiesTable) {
    struct Case {
        const char *json;
        const char *property;
        const char *value;
    };
    const Case cases[] = {
        {R"({"fontSize":32})", "sub-font-size", "55"},
        {R"({"fontSize":34})", "sub-font-size", "58"},
        {R"({"fontSize":30})", "sub-font-size", "52"},
        {R"({"fontSize":8})", "sub-font-size", "18"},
        {R"({"fontSize":100})", "sub-font-size", "96"},
        {R"({"outlineWidth":2.4})", "sub-border-size", "2.4"},
        {R"({"outlineWidth":9})", "sub-border-size", "6.0"},
        {R"({"outlineWidth":-1})", "sub-border-size", "0.0"},
        {R"({"preset":"boxed"})", "sub-back-color", "#A8000000"},
        {R"({"preset":"boxed","backgroundOpacity":3})", "sub-back-color", "#FF000000"},
        {R"({"preset":"outline"})", "sub-back-color", "#00000000"},
        {R"({"bottomPadding":30.5})", "sub-margin-y", "31"},
        {R"({"fontWeight":700})", "sub-bold", "yes"},
        {R"({"fontWeight":600})", "sub-bold", "yes"},
        {R"({"fontWeight":500})", "sub-bold", "no"},
        {R"({"preset":"standard"})", "sub-font", "sans-serif"},
        {R"({"preset":"outline"})", "sub-font", "Trebuchet MS"},
        {R"({"textColor":16777215})", "sub-color", "#00FFFFFF"},
        {R"({"preset":"shadow"})", "sub-shadow-offset", "2.0"},
        {R"({"preset":"custom","outlineWidth":0})", "sub-shadow-offset", "2.0"},
        {R"({"preset":"custom","outlineWidth":0,"backgroundEnabled":true})", "sub-shadow-offset", "0.0"},
        {R"({"preset":"outline","outlineWidth":0})", "sub-shadow-offset", "0.0"},
        {R"({})", "sub-shadow-color", "#CC000000"},
        {R"({})", "sub-justify", "center"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(prop(read(c.json).toMpvSubProperties(), c.property), QLatin1String(c.value))
            << c.json << " " << c.property;

    QStringList names;
    for (const auto &p : CaptionStyleSettings().toMpvSubProperties())
        names << p.first;
    EXPECT_EQ(names, (QStringList{"sub-font", "sub-font-size", "sub-color", "sub-border-color",
                                  "sub-border-size", "sub-back-color", "sub-shadow-offset",
                                  "sub-shadow-color", "sub-bold", "sub-margin-y", "sub-justify"}));
}

TEST(CaptionStyle, PreviewShadowsAndStyle) {
    const auto outline = CaptionStyleSettings::forPreset(CaptionPreset::outline);
    const auto hard = outline.shadows();
    ASSERT_EQ(hard.size(), 16);
    EXPECT_DOUBLE_EQ(hard[0].dx, -2.4);
    EXPECT_DOUBLE_EQ(hard[8].dx, -1.2);
    EXPECT_DOUBLE_EQ(hard[8].dy, -2.4);
    EXPECT_EQ(hard[0].blurRadius, 0.0);
    EXPECT_EQ(outline.textStyle().letterSpacing, 0.2);

    const auto thin = outline.copyWith({.outlineWidth = 0.1}).shadows();
    EXPECT_DOUBLE_EQ(thin[1].dx, 0.5); // clamped up to half a pixel

    const auto customNoBox = outline.copyWith({.preset = CaptionPreset::custom, .outlineWidth = 0.0});
    ASSERT_EQ(customNoBox.shadows().size(), 1);
    EXPECT_EQ(customNoBox.shadows()[0].blurRadius, 3.5);
    EXPECT_EQ(customNoBox.textStyle().letterSpacing, 0.0);
    EXPECT_TRUE(customNoBox.copyWith({.backgroundEnabled = true}).shadows().isEmpty());

    const auto boxed = CaptionStyleSettings::forPreset(CaptionPreset::boxed).textStyle();
    EXPECT_EQ(boxed.backgroundColor, 0xA8000000u);
    EXPECT_TRUE(boxed.shadows.isEmpty());
    EXPECT_EQ(boxed.fontFamilyFallback.first(), "Trebuchet MS");
    EXPECT_FALSE(CaptionStyleSettings::forPreset(CaptionPreset::standard).textStyle().backgroundColor);
}

TEST(CaptionStyle, CopyWithKeepsAndClears) {
    const auto base = CaptionStyleSettings::forPreset(CaptionPreset::outline);
    EXPECT_EQ(base.copyWith({.fontFamily = QStringLiteral("Arial"), .clearFontFamily = true}).fontFamily,
              std::nullopt);
    EXPECT_EQ(base.copyWith({.fontFamily = QStringLiteral("Arial")}).fontFamily, QStringLiteral("Arial"));
    const auto same = base.copyWith({});
    EXPECT_EQ(same.toJson(), base.toJson());
    EXPECT_EQ(CaptionPresetLabel::toString(CaptionPreset::boxed), "CaptionPreset.boxed");
}

TEST(CaptionStyle, CustomFontJson) {
    const CustomCaptionFont system{QStringLiteral("Inter"), std::nullopt};
    const CustomCaptionFont imported{QStringLiteral("Inter"), QStringLiteral("inter.ttf")};
    EXPECT_EQ(system.toJson().dump(), R"({"family":"Inter"})");
    EXPECT_EQ(imported.toJson().dump(), R"({"family":"Inter","fileName":"inter.ttf"})");
}

TEST(CaptionStyle, AssDetection) {
    ExternalSubtitle ssaByFormat;
    ssaByFormat.url = QStringLiteral("https://cdn.example/subs/track.txt");
    ssaByFormat.format = QStringLiteral("SSA");
    ExternalSubtitle plain;
    plain.url = QStringLiteral("https://cdn.example/subs/other.srt");
    ExternalSubtitle assByAddress;
    assByAddress.url = QStringLiteral("https://cdn.example/subs/styled.ass?sig=1");
    const QList<ExternalSubtitle> subs{plain, ssaByFormat, assByAddress};

    struct Case {
        const char *name;
        SelectedSubtitleTrack track;
        bool ass;
    };
    const Case cases[] = {
        {"codec", {"3", QStringLiteral("ass"), false}, true},
        {"codec upper case", {"3", QStringLiteral("SSA"), false}, true},
        {"id with upper-case extension and query",
         {"https://x/y/Film.ASS?token=abc", std::nullopt, true},
         true},
        {"query alone does not count", {"https://x/y/film.srt?f=.ass", std::nullopt, false}, false},
        {"external format names ssa", {ssaByFormat.url, QStringLiteral("subrip"), true}, true},
        {"external matched by address", {assByAddress.url, std::nullopt, true}, true},
        {"not loaded from an address ignores externals", {ssaByFormat.url, std::nullopt, false}, false},
        {"external without ass", {plain.url, QStringLiteral("subrip"), true}, false},
        {"no match", {"https://x/none.vtt", std::nullopt, true}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(subtitleTrackLooksLikeAss(c.track, subs), c.ass) << c.name;
}
