#pragma once

#include "core/enum_names.h"

#include <cstdint>
#include <optional>

namespace kivo {

// What a tap on the picture does in the touch layout.
enum class PlayerSeekTapAction { seek, toggleChromeNow, scheduleChrome };
inline constexpr EnumNames<PlayerSeekTapAction, 3> kPlayerSeekTapActionNames{
    "PlayerSeekTapAction", {"seek", "toggleChromeNow", "scheduleChrome"}};

// Two taps on one side third count as a double tap within this window.
inline constexpr std::int64_t kPlayerDoubleTapUs = 300'000;
inline constexpr std::int64_t kDesktopDoubleClickUs = 320'000;
inline constexpr std::int64_t kPlayPauseToggleGuardUs = 280'000;

// Sides are -1 left, 0 middle, 1 right; times are microseconds.
PlayerSeekTapAction playerSeekTapAction(std::optional<int> burstDirection, std::int64_t nowUs,
                                        std::optional<std::int64_t> lastTapAtUs,
                                        std::optional<int> lastTapSide, int side);
bool isDesktopPictureDoubleClick(std::optional<std::int64_t> previousClickUs, std::int64_t nowUs);
bool shouldAcceptPlayPauseToggle(std::optional<std::int64_t> lastToggleUs, std::int64_t nowUs);

} // namespace kivo
