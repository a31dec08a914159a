#pragma once

#include <QPalette>

class QObject;

namespace kivo {

struct AppThemeData;

// The palette the Qt Quick controls draw with, from the theme's colours
// (the Basic style reads every colour it paints from these roles).
QPalette controlsPalette(const AppThemeData &theme);

// The one controls style of the program, its palette and its button keys
// (ButtonEnterKeys); called before any QML engine loads a control.
void applyControlsTheme();

// Gives a window's controls the theme's palette (the style's own palette
// would win over the application's): the window's `palette` roles, with the
// disabled group's own colours.
void applyControlsPalette(QObject *window);

// The style applyControlsTheme() chooses.
inline constexpr const char *kControlsStyle = "Basic";

} // namespace kivo
