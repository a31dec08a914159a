/*
 * Sorts a touch drag into brightness, volume or a refusal.
 */
#include "screens/player/player_side_strip_gestures.h"

#include <cmath>

namespace kivo {

PlayerSideStripDecision playerSideStripDecision(int side, bool touch, double dx, double dy) {
    if (!touch || side == 0)
        return kPlayerSideStripRefused;
    // An exact diagonal is refused; dx 10 with dy -16 just passes.
    if (std::abs(dy) < kPlayerSideStripMinDy || std::abs(dy) <= std::abs(dx))
        return kPlayerSideStripRefused;
    return {true, side < 0 ? PlayerSideStripKind::brightness : PlayerSideStripKind::volume};
}

} // namespace kivo
