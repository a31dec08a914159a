/*
 * Turns the layout choice into its stored name and back through one table, kNames, so the two
 * directions cannot drift apart.
 */
#include "platform/layout_mode_preference.h"

#include "core/enum_names.h"

namespace kivo {

namespace {
constexpr EnumNames<LayoutModePreference, 3> kNames{"LayoutModePreference", {"auto", "desktop", "tv"}};
}

QString LayoutModePreferenceX::name(LayoutModePreference mode) {
    return kNames.name(mode);
}

QString LayoutModePreferenceX::toString(LayoutModePreference mode) {
    return kNames.qualifiedName(mode);
}

// Absent text is looked up as an empty name, which matches none of the three.
std::optional<LayoutModePreference> LayoutModePreferenceX::fromName(const std::optional<QString> &text) {
    return kNames.fromName(text.value_or(QString()));
}

} // namespace kivo
