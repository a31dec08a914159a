#pragma once

#include "core/json.h"
#include "models/external_tracks.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace kivo {

enum class CaptionPreset { standard, outline, shadow, boxed, custom };

struct CaptionPresetLabel {
    static QString name(CaptionPreset preset);
    // "CaptionPreset." and the name.
    static QString toString(CaptionPreset preset);
    // Known names give their preset; "original" and anything else give outline.
    static CaptionPreset fromStorage(const std::optional<QString> &text);
};

struct CaptionShadow {
    quint32 color = 0;
    double dx = 0;
    double dy = 0;
    double blurRadius = 0;
};

// The editor preview's text style.
struct CaptionTextStyle {
    quint32 color = 0;
    std::optional<quint32> backgroundColor;
    double fontSize = 0;
    int fontWeight = 500;
    double letterSpacing = 0;
    // Line height as a multiple of the font size.
    double lineHeight = 1.35;
    std::optional<QString> fontFamily;
    QStringList fontFamilyFallback;
    QList<CaptionShadow> shadows;
};

// libmpv property name and value, in the order they are applied.
using MpvPropertyList = QList<QPair<QString, QString>>;

struct CaptionStyleSettings {
    CaptionPreset preset = CaptionPreset::outline;
    bool preferAss = true;
    double fontSize = 34.0;
    quint32 textColor = 0xFFFFFFFF;
    quint32 outlineColor = 0xFF000000;
    double outlineWidth = 2.4;
    bool backgroundEnabled = false;
    quint32 backgroundColor = 0xFF000000;
    double backgroundOpacity = 0.66;
    int fontWeight = 500;
    double bottomPadding = 30.0;
    std::optional<QString> fontFamily = QStringLiteral("Trebuchet MS");

    struct Changes {
        std::optional<CaptionPreset> preset;
        std::optional<bool> preferAss;
        std::optional<double> fontSize;
        std::optional<quint32> textColor;
        std::optional<double> outlineWidth;
        std::optional<bool> backgroundEnabled;
        std::optional<double> backgroundOpacity;
        std::optional<double> bottomPadding;
        std::optional<QString> fontFamily;
        bool clearFontFamily = false;
    };

    static CaptionStyleSettings forPreset(CaptionPreset preset);
    // Throws DecodeError on a value of the wrong kind.
    static CaptionStyleSettings fromJson(const Json &object);
    Json toJson() const;
    CaptionStyleSettings copyWith(const Changes &changes) const;

    MpvPropertyList toMpvSubProperties() const;
    CaptionTextStyle textStyle() const;
    QList<CaptionShadow> shadows() const;
};

// A font the user added beyond the built-in choices.
struct CustomCaptionFont {
    QString family;
    std::optional<QString> fileName;

    // "family" always, "fileName" only when present.
    Json toJson() const;
};

// The libmpv subtitle track now selected.
struct SelectedSubtitleTrack {
    // The track id; for a track loaded from an address, that address.
    QString id;
    std::optional<QString> codec;
    bool loadedFromAddress = false;
};

// True when the track carries its own ASS or SSA styling (by codec, by the
// id's extension, or by the matching external subtitle of the playing item).
bool subtitleTrackLooksLikeAss(const SelectedSubtitleTrack &track,
                               const QList<ExternalSubtitle> &externalSubtitles);

// "#" and eight upper-case hex digits of the ARGB value.
QString captionColorText(quint32 argb);

} // namespace kivo
