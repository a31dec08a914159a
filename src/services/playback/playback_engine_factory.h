#pragma once

#include "services/playback/platform_video_player.h"

namespace kivo {

// The engine of this host: the TV-host engine over `tvPlayers` on Tizen and webOS,
// libmpv everywhere else.
PlaybackEngineFactory defaultPlaybackEngineFactory(PlatformVideoPlayerFactory tvPlayers = {});

} // namespace kivo
