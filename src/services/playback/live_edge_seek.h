#pragma once

#include <chrono>
#include <optional>

namespace kivo {

// Three seconds before the end of a live window; none for a duration of at
// most 3 seconds.
inline std::optional<std::chrono::milliseconds> liveEdgeSeekTarget(std::chrono::milliseconds duration) {
    constexpr std::chrono::milliseconds kTolerance{3000};
    if (duration <= kTolerance)
        return std::nullopt;
    return duration - kTolerance;
}

} // namespace kivo
