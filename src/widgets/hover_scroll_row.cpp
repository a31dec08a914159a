/*
 * Works out chevrons and scroll targets purely from the numbers passed in, keeping no state
 * between calls.
 */
#include "widgets/hover_scroll_row.h"

#include <algorithm>
#include <cmath>

namespace kivo {

// With maxExtent 100, offset 2 gives 2, offset 50 gives 3 and offset 97 gives 1.
int HoverScrollRowRules::chevronMask(double offset, double maxExtent) {
    const bool back = offset > kEdge;
    const bool forward = offset < maxExtent - kEdge;
    return (back ? 1 : 0) + (forward ? 2 : 0);
}

double HoverScrollRowRules::pageTarget(double offset, int direction, double visibleWidth, double maxExtent,
                                       double pageFraction) {
    const double target = offset + direction * pageFraction * visibleWidth;
    // A negative maxExtent would put clamp's upper bound below its lower one, which is undefined.
    return std::clamp(target, 0.0, std::max(0.0, maxExtent));
}

double HoverScrollRowRules::wheelTarget(double offset, double maxExtent, double dx, double dy, bool shift) {
    double delta = 0;
    // Sideways motion wins a tie with vertical motion.
    if (std::abs(dx) > kMinDelta && std::abs(dx) >= std::abs(dy))
        delta = dx;
    else if (shift && std::abs(dy) > kMinDelta)
        delta = dy;
    else
        return -1;
    const double target = std::clamp(offset + delta, 0.0, std::max(0.0, maxExtent));
    // Real targets are never negative, so -1 stays unambiguous.
    return target == offset ? -1 : target;
}

} // namespace kivo
