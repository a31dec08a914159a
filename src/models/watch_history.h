#pragma once

#include <cstddef>

namespace kivo {

// The watch history holds at most this many entries, newest first; every
// write that grows it (playback, tracker merges) cuts it to this.
inline constexpr std::size_t kWatchHistoryCap = 400;

} // namespace kivo
