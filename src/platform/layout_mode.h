#pragma once

#include "platform/layout_mode_preference.h"
#include "platform/portable_mode.h"

#include <QString>
#include <optional>

namespace kivo {

// The layout the program shows for the whole run.
enum class LayoutMode { desktop, tv };

struct LayoutModeX {
    // "desktop", "tv".
    static QString name(LayoutMode mode);
    static std::optional<LayoutMode> fromName(const QString &text);
};

// Decides the layout once before the first frame from KIVO_UI, the saved
// choice and the SteamDeck variable; nothing changes it later in the run.
class LayoutModeResolver {
public:
    static inline const QString kUiVariable = QStringLiteral("KIVO_UI");
    static inline const QString kSteamDeckVariable = QStringLiteral("SteamDeck");

    LayoutModeResolver() = delete;

    // Resolves with the process environment.
    static LayoutMode resolve(std::optional<LayoutModePreference> saved);
    // Resolves with the given environment (start-up tests).
    static LayoutMode resolve(std::optional<LayoutModePreference> saved, const EnvironmentMap &environment);

    // The preference in effect and the mode chosen by the last resolve; none
    // before it.
    static std::optional<LayoutModePreference> preference();
    static std::optional<LayoutMode> mode();
    // KIVO_UI fixed the layout ("tv" or "desktop") at the last resolve.
    static bool isEnvForced();

    // KIVO_UI lower-cased, not trimmed: "tv", "desktop" and "auto" give that
    // preference; anything else none.
    static std::optional<LayoutModePreference> parseEnv(const std::optional<QString> &text);

    static void resetForTesting();
};

// The text of KIVO_UI and of SteamDeck in the environment, or none.
std::optional<QString> kivoUiEnv(const EnvironmentMap &environment);
std::optional<QString> steamDeck(const EnvironmentMap &environment);

// The desktop UI (the side rail for mouse and keyboard) is on unless the TV
// layout was chosen.
class DesktopUi {
public:
    DesktopUi() = delete;
    static bool enabled();
    static std::optional<bool> enabledOverride();
    static void setEnabledOverride(std::optional<bool> value);
};

} // namespace kivo
