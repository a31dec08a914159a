#pragma once

#include "core/enum_names.h"

#include <optional>

namespace kivo {

// A vertical drag on a side third of the picture: brightness on the left,
// volume on the right.
enum class PlayerSideStripKind { brightness, volume };
inline constexpr EnumNames<PlayerSideStripKind, 2> kPlayerSideStripKindNames{"PlayerSideStripKind",
                                                                             {"brightness", "volume"}};

struct PlayerSideStripDecision {
    bool accepted = false;
    std::optional<PlayerSideStripKind> kind;
    bool operator==(const PlayerSideStripDecision &) const = default;
};

inline constexpr PlayerSideStripDecision kPlayerSideStripRefused{};
// A drag shorter than this, vertically, is no strip.
inline constexpr double kPlayerSideStripMinDy = 16;

// side: -1 left, 0 middle, 1 right; `touch` for a finger or a stylus;
// dx, dy: the pointer's offset from where it went down.
PlayerSideStripDecision playerSideStripDecision(int side, bool touch, double dx, double dy);

} // namespace kivo
