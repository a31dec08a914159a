#pragma once

#include "services/playback/mpv_engine.h"
#include "services/playback/platform_video_player.h"

namespace kivo {

// The engine of this host: the TV-host engine over `tvPlayers` on Tizen and webOS,
// libmpv with `outputs` everywhere else.
PlaybackEngineFactory defaultPlaybackEngineFactory(PlatformVideoPlayerFactory tvPlayers = {},
                                                   MpvOutputs outputs = MpvOutputs::host);

} // namespace kivo
