#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

namespace kivo {

// The sliding window of a live HLS playlist that the engine holds and can
// seek in. Wall-clock times are microseconds since the epoch.

// False for a path ending in ".ts", ".m2ts" or ".mts" (the whole address when
// it does not parse); else true when the address names ".m3u8", "m3u8?" or "/m3u8".
bool looksLikeHlsPlaylistUrl(const QString &url);
// An HLS playlist whose engine duration reaches the 60-second minimum.
bool hlsNativeDvrEnabled(const QString &url, std::chrono::milliseconds duration);
// Duration minus position, never negative.
std::chrono::milliseconds hlsNativeDvrDelay(std::chrono::milliseconds duration,
                                            std::chrono::milliseconds position);
// False only for a known duration more than 3 seconds ahead of the position.
bool hlsNativeDvrAtLiveEdge(std::chrono::milliseconds duration, std::chrono::milliseconds position);
// The window reaches the target: after now, or at most the duration behind it.
bool hlsNativeDvrContains(std::int64_t nowUs, std::int64_t targetUs, std::chrono::milliseconds duration);
// Where the engine seeks for a target: none for an unknown duration or a
// target at most 3 seconds behind now (the live edge), zero from the window
// start on, else duration minus how far behind.
std::optional<std::chrono::milliseconds> hlsNativeDvrSeekPosition(std::int64_t nowUs, std::int64_t targetUs,
                                                                  std::chrono::milliseconds duration);

} // namespace kivo
