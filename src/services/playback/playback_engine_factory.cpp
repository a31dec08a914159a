/*
 * Returns a closure that checks the host on each call, not once up front, and keeps its own copy
 * of the TV player factory so it can create several engines.
 */
#include "services/playback/playback_engine_factory.h"

#include "platform/kivo_host.h"
#include "services/playback/video_player_engine.h"

namespace kivo {

PlaybackEngineFactory defaultPlaybackEngineFactory(PlatformVideoPlayerFactory tvPlayers, MpvOutputs outputs) {
    return [tvPlayers = std::move(tvPlayers), outputs](
               const EngineCreateOptions &options) -> std::unique_ptr<IPlaybackEngine> {
        if (KivoHost::isSmartTvOs())
            return std::make_unique<VideoPlayerEngine>(tvPlayers);
        return std::make_unique<MpvEngine>(options, outputs);
    };
}

} // namespace kivo
