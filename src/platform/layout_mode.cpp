/*
 * Chooses between desktop and TV layout and publishes the result to the rest of the program.
 * resolve weighs the environment against the saved preference, records the outcome in one
 * process-wide state and sets or clears the overrides of DesktopUi and TvPlatform to match. The
 * accessors only read that state, so they have nothing to report until resolve has run.
 */
#include "platform/layout_mode.h"

#include "core/enum_names.h"
#include "platform/tv_platform.h"

namespace kivo {

namespace {

// The names stand in the declaration order of LayoutMode; keep both in step when adding a value.
constexpr EnumNames<LayoutMode, 2> kModeNames{"LayoutMode", {"desktop", "tv"}};

struct ResolverState {
    std::optional<LayoutModePreference> preference;
    std::optional<LayoutMode> mode;
    bool envForced = false;
};

// A function-local static is built at first use, so it does not depend on the initialisation order
// of other globals. Access takes no lock.
ResolverState &state() {
    static ResolverState s;
    return s;
}

// Unset means that no layout has switched the desktop UI off; enabled() then reads as true.
std::optional<bool> &desktopOverride() {
    static std::optional<bool> value;
    return value;
}

// Keeps an unset variable (none) apart from one that is set but empty.
std::optional<QString> lookup(const EnvironmentMap &environment, const QString &name) {
    const auto it = environment.constFind(name);
    if (it == environment.constEnd())
        return std::nullopt;
    return it.value();
}

} // namespace

QString LayoutModeX::name(LayoutMode mode) {
    return kModeNames.name(mode);
}

std::optional<LayoutMode> LayoutModeX::fromName(const QString &text) {
    return kModeNames.fromName(QStringView(text));
}

std::optional<QString> kivoUiEnv(const EnvironmentMap &environment) {
    return lookup(environment, LayoutModeResolver::kUiVariable);
}

std::optional<QString> steamDeck(const EnvironmentMap &environment) {
    return lookup(environment, LayoutModeResolver::kSteamDeckVariable);
}

std::optional<LayoutModePreference> LayoutModeResolver::parseEnv(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    return LayoutModePreferenceX::fromName(text->toLower());
}

LayoutMode LayoutModeResolver::resolve(std::optional<LayoutModePreference> saved) {
    return resolve(saved, portable::processEnvironment());
}

LayoutMode LayoutModeResolver::resolve(std::optional<LayoutModePreference> saved,
                                       const EnvironmentMap &environment) {
    auto &s = state();
    const std::optional<LayoutModePreference> forced = parseEnv(kivoUiEnv(environment));
    LayoutMode mode = LayoutMode::desktop;
    // An unset or unrecognised KIVO_UI equals neither value and goes to the else branch, as does
    // "auto".
    if (forced == LayoutModePreference::tv || forced == LayoutModePreference::desktop) {
        s.envForced = true;
        s.preference = forced;
        mode = *forced == LayoutModePreference::tv ? LayoutMode::tv : LayoutMode::desktop;
    } else {
        // Cleared explicitly, because an earlier resolve may have left it true.
        s.envForced = false;
        // "auto" sets aside the saved choice without counting as forced: with KIVO_UI=auto, "tv"
        // saved and SteamDeck unset, the result is desktop.
        const LayoutModePreference inEffect = forced == LayoutModePreference::automatic
                                                  ? LayoutModePreference::automatic
                                                  : saved.value_or(LayoutModePreference::automatic);
        s.preference = inEffect;
        switch (inEffect) {
        case LayoutModePreference::desktop:
            mode = LayoutMode::desktop;
            break;
        case LayoutModePreference::tv:
            mode = LayoutMode::tv;
            break;
        case LayoutModePreference::automatic:
            // Only the exact text "1" selects the TV layout; an unset variable compares unequal.
            mode = steamDeck(environment) == QStringLiteral("1") ? LayoutMode::tv : LayoutMode::desktop;
            break;
        }
    }
    // Both overrides change together, so the two classes cannot disagree about the layout. Desktop
    // clears them instead of setting the opposite values, which also undoes an earlier TV result.
    if (mode == LayoutMode::tv) {
        DesktopUi::setEnabledOverride(false);
        TvPlatform::setShellOverride(true);
    } else {
        DesktopUi::setEnabledOverride(std::nullopt);
        TvPlatform::setShellOverride(std::nullopt);
    }
    s.mode = mode;
    return mode;
}

std::optional<LayoutModePreference> LayoutModeResolver::preference() {
    return state().preference;
}

std::optional<LayoutMode> LayoutModeResolver::mode() {
    return state().mode;
}

bool LayoutModeResolver::isEnvForced() {
    return state().envForced;
}

// Resetting the state alone would leave the overrides of an earlier resolve in force, so they are
// cleared as well.
void LayoutModeResolver::resetForTesting() {
    state() = ResolverState{};
    DesktopUi::setEnabledOverride(std::nullopt);
    TvPlatform::setShellOverride(std::nullopt);
}

bool DesktopUi::enabled() {
    return desktopOverride().value_or(true);
}

std::optional<bool> DesktopUi::enabledOverride() {
    return desktopOverride();
}

void DesktopUi::setEnabledOverride(std::optional<bool> value) {
    desktopOverride() = value;
}

} // namespace kivo
