#include "platform/layout_mode_preference.h"

#include <array>

namespace kivo {

namespace {
constexpr std::array<const char *, 3> kNames{"auto", "desktop", "tv"};
}

QString LayoutModePreferenceX::name(LayoutModePreference mode) {
    return QLatin1String(kNames[static_cast<std::size_t>(mode)]);
}

QString LayoutModePreferenceX::toString(LayoutModePreference mode) {
    return QStringLiteral("LayoutModePreference.") + name(mode);
}

std::optional<LayoutModePreference> LayoutModePreferenceX::fromName(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (*text == QLatin1String(kNames[i]))
            return static_cast<LayoutModePreference>(i);
    }
    return std::nullopt;
}

} // namespace kivo
