/*
 * Reads, writes and copies the display settings and decides whether film covers are laid out
 * upright. The orientation travels as a short name through one table, used both when loading and
 * when saving. Absent settings fall back to defaults on load, so a partial object still gives a
 * complete value.
 */
#include "models/display_settings.h"

#include "core/enum_names.h"
#include "models/media_item.h"
#include "models/record_json.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {
constexpr EnumNames<MoviesCoverOrientation, 3> kOrientationNames{"MoviesCoverOrientation",
                                                                 {"vertical", "horizontal", "auto"}};
}

QString MoviesCoverOrientationX::name(MoviesCoverOrientation orientation) {
    return kOrientationNames.name(orientation);
}

QString MoviesCoverOrientationX::toString(MoviesCoverOrientation orientation) {
    return QStringLiteral("MoviesCoverOrientation.") + name(orientation);
}

// Absent text is looked up as an empty string, with vertical passed as the fallback.
MoviesCoverOrientation MoviesCoverOrientationX::fromName(const std::optional<QString> &text) {
    return kOrientationNames.fromName(text.value_or(QString()), MoviesCoverOrientation::vertical);
}

DisplaySettings DisplaySettings::fromJson(const Json &object) {
    json::requireObject(object, "display settings");
    DisplaySettings s;
    s.moviesCoverOrientation =
        MoviesCoverOrientationX::fromName(record_json::text(object, "moviesCoverOrientation"));
    s.showMusicTab = record_json::flag(object, "showMusicTab").value_or(false);
    s.layoutMode = LayoutModePreferenceX::fromName(record_json::text(object, "layoutMode"))
                       .value_or(LayoutModePreference::automatic);
    return s;
}

Json DisplaySettings::toJson() const {
    Json j = Json::object();
    j["moviesCoverOrientation"] = json::text(MoviesCoverOrientationX::name(moviesCoverOrientation));
    j["showMusicTab"] = showMusicTab;
    j["layoutMode"] = json::text(LayoutModePreferenceX::name(layoutMode));
    return j;
}

DisplaySettings DisplaySettings::copyWith(const Changes &c) const {
    // The values are given by position, so their order must follow the field declarations. A
    // change holding false still counts as set and replaces true.
    return DisplaySettings{c.moviesCoverOrientation.value_or(moviesCoverOrientation),
                           c.showMusicTab.value_or(showMusicTab), c.layoutMode.value_or(layoutMode)};
}

bool DisplaySettings::resolveMoviesCoverPortrait(const QList<MediaItem> &items) const {
    switch (moviesCoverOrientation) {
    case MoviesCoverOrientation::vertical:
        return true;
    case MoviesCoverOrientation::horizontal:
        return false;
    case MoviesCoverOrientation::automatic:
        break;
    }
    // Separates "nothing to judge by" from "items without posters". An empty list or one with only
    // live channels gives true; a live channel plus one film without a poster gives false.
    bool sawOther = false;
    for (const MediaItem &item : items) {
        if (item.kind == MediaKind::live)
            continue;
        sawOther = true;
        // A poster address of blanks only counts as no poster.
        if (item.posterUrl && !item.posterUrl->trimmed().isEmpty())
            return true;
    }
    return !sawOther;
}

} // namespace kivo
