/*
 * Applies the subtitle properties of five presets and two JSON styles to a real libmpv player,
 * then reads two of them back. The test is skipped when no player can be started.
 */
#include "models/caption_style_settings.h"
#include "mpv_test_handle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

// Every subtitle property a caption style produces must be one libmpv accepts.
TEST(CaptionStyleMpv, EveryProducedPropertyIsAccepted) {
    test::MpvTestHandle mpv;
    if (!mpv)
        GTEST_SKIP() << "libmpv could not start a player";

    std::vector<CaptionStyleSettings> styles;
    for (auto preset : {CaptionPreset::standard, CaptionPreset::outline, CaptionPreset::shadow,
                        CaptionPreset::boxed, CaptionPreset::custom})
        styles.push_back(CaptionStyleSettings::forPreset(preset));
    styles.push_back(CaptionStyleSettings::fromJson(Json::parse(
        R"({"preset":"custom","fontSize":100,"outlineWidth":9,"backgroundEnabled":true,"backgroundOpacity":0.3,)"
        R"("fontWeight":900,"bottomPadding":30.5,"textColor":16777215,"fontFamily":"DejaVu Sans"})")));
    // Must stay last, since the read-back below expects its values: the font size of 1 comes back
    // as 18.
    styles.push_back(CaptionStyleSettings::fromJson(Json::parse(R"({"fontSize":1,"outlineWidth":-3})")));

    for (const auto &style : styles) {
        for (const auto &[name, value] : style.toMpvSubProperties()) {
            // Named copies keep the UTF-8 buffers alive for both the call and the failure text.
            const QByteArray n = name.toUtf8();
            const QByteArray v = value.toUtf8();
            const int rc = mpv_set_property_string(mpv.get(), n.constData(), v.constData());
            EXPECT_GE(rc, 0) << n.constData() << "=" << v.constData() << ": " << mpv_error_string(rc);
        }
    }

    // The last style's values are the ones now in force.
    char *size = mpv_get_property_string(mpv.get(), "sub-font-size");
    // libmpv returns null on failure, which std::stod must not get; a returned string is the
    // caller's to release with mpv_free.
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(std::stod(size), 18.0);
    mpv_free(size);
    char *bold = mpv_get_property_string(mpv.get(), "sub-bold");
    ASSERT_NE(bold, nullptr);
    EXPECT_STREQ(bold, "no");
    mpv_free(bold);
}
