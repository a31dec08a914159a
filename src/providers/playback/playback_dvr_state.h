#pragma once

#include "core/clock.h"
#include "models/epg_program.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace kivo {

// The live DVR state of the session beside its record: the paused point of
// live, its ticker, the live-edge seek generation and the programme cache.
// Times of day are microseconds since the epoch on the session's clock.
struct PlaybackDvrState {
    // The DVR point where live was paused.
    std::optional<std::int64_t> livePausedAtUs;
    // When that pause began.
    std::optional<std::int64_t> livePausedSinceUs;
    // Fires every second while live is paused.
    Clock::Timer livePauseTicker;
    bool livePauseTickerArmed = false;
    // The top playlist of the media that opens has an end: no live window.
    bool hlsPlaylistEnded = false;
    // Until when the engine's durations still move a live HLS open to the
    // live edge: the window fills in over the first reports (monotonic).
    std::optional<std::int64_t> liveEdgePendingUntilMs;
    // Advanced by every live-edge seek and by stop: a running edge seek stops.
    int liveEdgeGeneration = 0;
    // The last automatic extension of a timeshift clip.
    std::optional<std::int64_t> lastTimeshiftExtendAtUs;
    // The guide programmes at and after the playhead, and their key.
    std::optional<QString> programCacheKey;
    std::optional<EpgProgram> cachedProgram;
    std::optional<EpgProgram> cachedNextProgram;
};

} // namespace kivo
