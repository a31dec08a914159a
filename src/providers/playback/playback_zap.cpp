// Zapping to a live channel by the number typed on a remote.
#include "providers/library/live/library_live.h"
#include "providers/playback/playback_live_tuning.h"
#include "providers/playback_provider.h"

#include "providers/library_provider.h"
#include "services/iptv/live_category_helpers.h"

namespace kivo {

QCoro::Task<bool> PlaybackLiveTuning::zapLiveByNumber(int n) {
    if (!m_library || m_disposed)
        co_return false;
    const std::optional<MediaItem> chosen = resolveLiveZapNumber(m_liveZapList, n);
    if (!chosen)
        co_return false;
    const MediaItem channel = m_library->live().resolveLiveChannel(*chosen);
    auto opening = m_p.open(channel, false);
    co_await opening;
    co_return true;
}

} // namespace kivo
