#pragma once

#include <QString>
#include <optional>

namespace kivo {

// The layout the user chose in the display settings.
enum class LayoutModePreference { automatic, desktop, tv };

struct LayoutModePreferenceX {
    // Stored names: "auto", "desktop", "tv".
    static QString name(LayoutModePreference mode);
    // "LayoutModePreference." and the name.
    static QString toString(LayoutModePreference mode);
    // Exact names only; nothing for anything else.
    static std::optional<LayoutModePreference> fromName(const std::optional<QString> &text);
};

} // namespace kivo
