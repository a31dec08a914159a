#pragma once

#include <QString>
#include <chrono>

namespace kivo {

// The player's clock text: "h:mm:ss" from one hour, else "mm:ss" (or "m:ss"
// without padded minutes).
QString formatPlayerClock(std::chrono::microseconds duration, bool padMinutes = true);

// Whether a fast rate goes back to real time: forced, or at the live edge,
// and above 1.01.
bool shouldSnapRateToRealtime(double rate, bool atLiveEdge, bool force);

} // namespace kivo
