#pragma once

#include "core/json.h"
#include "platform/layout_mode_preference.h"

#include <QList>

#include <QString>
#include <optional>

namespace kivo {

struct MediaItem;

enum class MoviesCoverOrientation { vertical, horizontal, automatic };

struct MoviesCoverOrientationX {
    // Stored names: "vertical", "horizontal", "auto".
    static QString name(MoviesCoverOrientation orientation);
    static QString toString(MoviesCoverOrientation orientation);
    static MoviesCoverOrientation fromName(const std::optional<QString> &text);
};

// Film cover layout, the music tab and the preferred layout mode.
struct DisplaySettings {
    MoviesCoverOrientation moviesCoverOrientation = MoviesCoverOrientation::vertical;
    bool showMusicTab = false;
    LayoutModePreference layoutMode = LayoutModePreference::automatic;

    struct Changes {
        std::optional<MoviesCoverOrientation> moviesCoverOrientation;
        std::optional<bool> showMusicTab;
        std::optional<LayoutModePreference> layoutMode;
    };

    // Throws DecodeError on a value of the wrong kind.
    static DisplaySettings fromJson(const Json &object);
    Json toJson() const;
    DisplaySettings copyWith(const Changes &changes) const;

    bool moviesCoverGridPortrait() const {
        return moviesCoverOrientation != MoviesCoverOrientation::horizontal;
    }
    // Under auto: true when the first item other than a live channel that has
    // a poster is found, or when the list has no such items; false otherwise.
    bool resolveMoviesCoverPortrait(const QList<MediaItem> &items) const;
};

} // namespace kivo
