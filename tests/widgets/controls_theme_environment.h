#pragma once

#include "widgets/controls_theme.h"

#include <gtest/gtest.h>

namespace kivo::test {

// The program's controls style and palette, chosen before any test of the
// executable loads a control (the first engine that does fixes the style).
class ControlsThemeEnvironment : public ::testing::Environment {
public:
    void SetUp() override { applyControlsTheme(); }
};

inline const bool kControlsThemeRegistered =
    (::testing::AddGlobalTestEnvironment(new ControlsThemeEnvironment), true);

} // namespace kivo::test
