/*
 * Turns a caption style record into the two forms that draw it: a libmpv property list and a text
 * style with shadows for the editor preview. Reading a record first picks a preset, whose row
 * supplies what the record leaves out, and then lays the stored values over it. The preset stays
 * in the settings and still steers the soft shadow and the letter spacing, so it is more than a
 * label. Clamping happens when output is built, not on reading. A separate check tells whether a
 * subtitle track is ASS or SSA.
 */
#include "models/caption_style_settings.h"

#include "core/enum_names.h"
#include "models/record_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace kivo {

namespace {

// These spellings are what toJson writes and fromStorage looks up, so after changing one, records
// that hold the old spelling load as outline.
constexpr EnumNames<CaptionPreset, 5> kPresetNames{"CaptionPreset",
                                                   {"standard", "outline", "shadow", "boxed", "custom"}};
constexpr std::array<int, 9> kWeights{100, 200, 300, 400, 500, 600, 700, 800, 900};
constexpr quint32 kSoftShadowColor = 0xCC000000;

constexpr const char *kRecord = "caption style";

double realOr(const Json &object, std::string_view key, double fallback) {
    return record_json::real(object, key).value_or(fallback);
}

bool flagOr(const Json &object, std::string_view key, bool fallback) {
    return record_json::flag(object, key).value_or(fallback);
}

// Null gives the fallback and any other non-integer throws. Only the low 32 bits are kept, so a
// colour stored as a negative signed number still reads: -16777216 becomes 0xFF000000.
quint32 colorOr(const Json &object, std::string_view key, quint32 fallback) {
    const Json &v = record_json::at(object, key);
    if (v.is_null())
        return fallback;
    if (!v.is_number_integer())
        json::throwWrongKind(key, "an integer colour", v);
    // is_number_integer holds for signed and unsigned numbers alike, so each is fetched in the
    // type it is stored as.
    if (v.is_number_unsigned())
        return static_cast<quint32>(v.get<std::uint64_t>());
    return static_cast<quint32>(v.get<std::int64_t>());
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
qint64 roundHalfAway(double v) {
    return static_cast<qint64>(std::round(v));
}

// Replaces the alpha byte, dropping the one the colour had. Opacity 0.66 gives 168.3, rounded to
// 168 (0xA8), so 0xFF000000 becomes 0xA8000000.
quint32 withOpacity(quint32 argb, double opacity) {
    const qint64 alpha = std::clamp<qint64>(roundHalfAway(std::clamp(opacity, 0.0, 1.0) * 255.0), 0, 255);
    return (argb & 0x00FFFFFFu) | (static_cast<quint32>(alpha) << 24);
}

// A substring match in any case, so a longer codec name such as "S_TEXT/ASS" counts too.
bool namesAss(const QString &text) {
    const QString lower = text.toLower();
    return lower.contains(QLatin1String("ass")) || lower.contains(QLatin1String("ssa"));
}

// The query is cut off first, since the extension would otherwise not be at the end: "ep1.ASS?x=1"
// is tested as "ep1.ass".
bool addressEndsInAss(const QString &address) {
    const QString path = address.toLower().section(QLatin1Char('?'), 0, 0);
    return path.endsWith(QLatin1String(".ass")) || path.endsWith(QLatin1String(".ssa"));
}

} // namespace

bool subtitleTrackLooksLikeAss(const SelectedSubtitleTrack &track,
                               const QList<ExternalSubtitle> &externalSubtitles) {
    if (namesAss(track.codec.value_or(QString())))
        return true;
    if (addressEndsInAss(track.id))
        return true;
    // Only for a track loaded from an address is the id an address that can equal a subtitle's
    // url.
    if (!track.loadedFromAddress)
        return false;
    for (const ExternalSubtitle &sub : externalSubtitles) {
        if (sub.url != track.id)
            continue;
        // A matching entry without an ASS sign does not end the search, so a later entry with the
        // same url can still decide.
        if (namesAss(sub.format.value_or(QString())) || addressEndsInAss(sub.url))
            return true;
    }
    return false;
}

QString captionColorText(quint32 argb) {
    // Padding to eight digits keeps leading zeros, so 0x00FFFFFF gives "#00FFFFFF" and the alpha
    // digits stay in place.
    return QLatin1Char('#') + QStringLiteral("%1").arg(argb, 8, 16, QLatin1Char('0')).toUpper();
}

QString CaptionPresetLabel::name(CaptionPreset preset) {
    return kPresetNames.name(preset);
}

QString CaptionPresetLabel::toString(CaptionPreset preset) {
    return QStringLiteral("CaptionPreset.") + name(preset);
}

CaptionPreset CaptionPresetLabel::fromStorage(const std::optional<QString> &text) {
    return kPresetNames.fromName(text.value_or(QString()), CaptionPreset::outline);
}

// Starts from the member defaults, which are the outline values, and the other rows overwrite only
// what differs. Changing a default in the header therefore also changes custom and whatever a row
// leaves alone, such as the weight of 500.
CaptionStyleSettings CaptionStyleSettings::forPreset(CaptionPreset preset) {
    CaptionStyleSettings s; // the outline row
    s.preset = preset;
    switch (preset) {
    case CaptionPreset::standard:
        s.fontSize = 32.0;
        s.outlineWidth = 1.5;
        s.bottomPadding = 28.0;
        s.fontFamily.reset();
        break;
    case CaptionPreset::shadow:
        s.fontSize = 32.0;
        s.outlineColor = 0xCC000000;
        s.outlineWidth = 0.0;
        s.bottomPadding = 36.0;
        s.fontFamily.reset();
        break;
    case CaptionPreset::boxed:
        s.fontSize = 30.0;
        s.outlineWidth = 0.0;
        s.backgroundEnabled = true;
        s.bottomPadding = 24.0;
        s.fontFamily.reset();
        break;
    case CaptionPreset::outline:
    case CaptionPreset::custom:
        break;
    }
    return s;
}

// Missing values come from the preset's own row, not from the outline defaults: a record with only
// "preset": "boxed" gets size 30, no outline, the background on and padding 24.
CaptionStyleSettings CaptionStyleSettings::fromJson(const Json &object) {
    json::requireObject(object, kRecord);
    const CaptionPreset preset = CaptionPresetLabel::fromStorage(record_json::text(object, "preset"));
    const CaptionStyleSettings base = forPreset(preset); // custom uses the outline row
    CaptionStyleSettings s = base;
    s.preferAss = flagOr(object, "preferAss", true);
    s.fontSize = realOr(object, "fontSize", base.fontSize);
    s.textColor = colorOr(object, "textColor", base.textColor);
    s.outlineColor = colorOr(object, "outlineColor", base.outlineColor);
    s.outlineWidth = realOr(object, "outlineWidth", base.outlineWidth);
    s.backgroundEnabled = flagOr(object, "backgroundEnabled", base.backgroundEnabled);
    s.backgroundColor = colorOr(object, "backgroundColor", base.backgroundColor);
    s.backgroundOpacity = realOr(object, "backgroundOpacity", base.backgroundOpacity);
    if (const auto stored = record_json::integer(object, "fontWeight")) {
        // Only the listed weights are accepted. A stored 450 becomes 500 by fallback, not by
        // rounding to a near weight.
        const bool known = std::find(kWeights.begin(), kWeights.end(), *stored) != kWeights.end();
        s.fontWeight = known ? static_cast<int>(*stored) : 500;
    }
    s.bottomPadding = realOr(object, "bottomPadding", base.bottomPadding);
    if (const auto family = record_json::text(object, "fontFamily"))
        s.fontFamily = family;
    return s;
}

// The preset is written by its bare name, without the "CaptionPreset." prefix, because fromStorage
// looks up the bare name.
Json CaptionStyleSettings::toJson() const {
    Json j = Json::object();
    j["preset"] = CaptionPresetLabel::name(preset).toStdString();
    j["preferAss"] = preferAss;
    j["fontSize"] = fontSize;
    j["textColor"] = textColor;
    j["outlineColor"] = outlineColor;
    j["outlineWidth"] = outlineWidth;
    j["backgroundEnabled"] = backgroundEnabled;
    j["backgroundColor"] = backgroundColor;
    j["backgroundOpacity"] = backgroundOpacity;
    j["fontWeight"] = fontWeight;
    j["bottomPadding"] = bottomPadding;
    j["fontFamily"] = json::optText(fontFamily);
    return j;
}

// Changing the preset here does not load that preset's row; the other values stay as they are.
// forPreset is the way to get a row.
CaptionStyleSettings CaptionStyleSettings::copyWith(const Changes &c) const {
    CaptionStyleSettings s = *this;
    if (c.preset)
        s.preset = *c.preset;
    if (c.preferAss)
        s.preferAss = *c.preferAss;
    if (c.fontSize)
        s.fontSize = *c.fontSize;
    if (c.textColor)
        s.textColor = *c.textColor;
    if (c.outlineWidth)
        s.outlineWidth = *c.outlineWidth;
    if (c.backgroundEnabled)
        s.backgroundEnabled = *c.backgroundEnabled;
    if (c.backgroundOpacity)
        s.backgroundOpacity = *c.backgroundOpacity;
    if (c.bottomPadding)
        s.bottomPadding = *c.bottomPadding;
    // An empty fontFamily already means "unchanged", so removing the family needs its own flag,
    // which wins when both are given.
    if (c.clearFontFamily)
        s.fontFamily.reset();
    else if (c.fontFamily)
        s.fontFamily = c.fontFamily;
    return s;
}

// The same properties are listed for every preset, with explicit "off" values, so applying a new
// list overwrites what an earlier one set.
MpvPropertyList CaptionStyleSettings::toMpvSubProperties() const {
    // A custom style gets the soft shadow only when it has neither an outline nor a background.
    const bool softShadow = preset == CaptionPreset::shadow ||
                            (preset == CaptionPreset::custom && outlineWidth <= 0 && !backgroundEnabled);
    // Size 32 maps to 55 in mpv, and the result is held between 18 and 96. The default 34 gives
    // 58.4375, sent as 58; size 10 gives about 17.2 and is raised to 18.
    const qint64 mpvFontSize = roundHalfAway(std::clamp(fontSize * 55.0 / 32.0, 18.0, 96.0));
    return {
        {QStringLiteral("sub-font"), fontFamily ? *fontFamily : QStringLiteral("sans-serif")},
        {QStringLiteral("sub-font-size"), QString::number(mpvFontSize)},
        {QStringLiteral("sub-color"), captionColorText(textColor)},
        {QStringLiteral("sub-border-color"), captionColorText(outlineColor)},
        {QStringLiteral("sub-border-size"), QString::number(std::clamp(outlineWidth, 0.0, 6.0), 'f', 1)},
        {QStringLiteral("sub-back-color"),
         backgroundEnabled ? captionColorText(withOpacity(backgroundColor, backgroundOpacity))
                           : QStringLiteral("#00000000")},
        {QStringLiteral("sub-shadow-offset"), softShadow ? QStringLiteral("2.0") : QStringLiteral("0.0")},
        {QStringLiteral("sub-shadow-color"), captionColorText(kSoftShadowColor)},
        {QStringLiteral("sub-bold"), fontWeight >= 600 ? QStringLiteral("yes") : QStringLiteral("no")},
        {QStringLiteral("sub-margin-y"), QString::number(roundHalfAway(bottomPadding))},
        {QStringLiteral("sub-justify"), QStringLiteral("center")},
    };
}

// A positive outline width wins over the soft shadow. The outline is imitated by 16 unblurred
// copies of the text shifted around it: width 2.4 puts one at (-2.4, 0) and another at (-1.2,
// -2.4).
QList<CaptionShadow> CaptionStyleSettings::shadows() const {
    if (outlineWidth > 0) {
        // A thin outline is widened to at least 0.5 here, while the mpv list passes widths below
        // that unchanged.
        const double w = std::clamp(outlineWidth, 0.5, 6.0);
        static constexpr double kOffsets[16][2] = {
            {-1, 0},    {1, 0},    {0, -1},   {0, 1},   {-1, -1},   {1, -1},   {-1, 1},   {1, 1},
            {-0.5, -1}, {0.5, -1}, {-0.5, 1}, {0.5, 1}, {-1, -0.5}, {1, -0.5}, {-1, 0.5}, {1, 0.5},
        };
        QList<CaptionShadow> out;
        out.reserve(16);
        for (const auto &o : kOffsets)
            out.append({outlineColor, o[0] * w, o[1] * w, 0.0});
        return out;
    }
    // The outline width is zero or less at this point, so the test for custom matches softShadow
    // in toMpvSubProperties.
    if (preset == CaptionPreset::shadow || (preset == CaptionPreset::custom && !backgroundEnabled))
        return {{kSoftShadowColor, 1.2, 1.6, 3.5}};
    return {};
}

// The font size goes in unscaled; the 55/32 factor applies to mpv only. Without a background the
// colour stays unset instead of being transparent.
CaptionTextStyle CaptionStyleSettings::textStyle() const {
    CaptionTextStyle style;
    style.color = textColor;
    if (backgroundEnabled)
        style.backgroundColor = withOpacity(backgroundColor, backgroundOpacity);
    style.fontSize = fontSize;
    style.fontWeight = fontWeight;
    style.letterSpacing = preset == CaptionPreset::outline ? 0.2 : 0.0;
    style.lineHeight = 1.35;
    style.fontFamily = fontFamily;
    style.fontFamilyFallback = {QStringLiteral("Trebuchet MS"), QStringLiteral("Segoe UI"),
                                QStringLiteral("Roboto"), QStringLiteral("sans-serif")};
    style.shadows = shadows();
    return style;
}

Json CustomCaptionFont::toJson() const {
    Json j = Json::object();
    j["family"] = family.toStdString();
    if (fileName)
        j["fileName"] = fileName->toStdString();
    return j;
}

} // namespace kivo
