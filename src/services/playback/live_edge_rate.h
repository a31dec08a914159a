#pragma once

namespace kivo {

// The rate a press-and-hold speed boost gives back: real time at the live
// edge (a boosted stream never outruns live), else the rate held before.
inline double holdBoostRestoreRate(bool atLiveEdge, double rate) {
    return atLiveEdge && rate > 1.01 ? 1.0 : rate;
}

} // namespace kivo
