// Protected streams are refused before the engine opens them.
#include "providers/playback/playback_opening.h"
#include "providers/playback_provider.h"

#include "models/proxy_settings.h"
#include "providers/library/network/library_network.h"
#include "providers/library_provider.h"
#include "services/playback/drm_kind.h"
#include "services/playback/drm_manifest_probe.h"

namespace kivo {

QCoro::Task<> PlaybackOpening::refuseProtected(const PreparedPlayable &playable) {
    if (headersIndicateDrm(playable.item.httpHeaders))
        throw UnsupportedDrmException(playable.playUrl);
    if (!m_library || m_library->isDisposed() || !looksLikeDashUrl(playable.playUrl))
        co_return;
    // The manifest is fetched as the stream is: through the user's proxy for IPTV.
    DrmManifestProbe probe(m_library->network().httpClientFor(ProxyTrafficScope::iptv));
    auto probing = probe.throwIfProtected(playable.playUrl, headersForPlayUrl(playable.playUrl, playable.item.httpHeaders));
    co_await probing;
}

void PlaybackOpening::noteRefusedUrl(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const UnsupportedDrmException &e) {
        m_s.resolvedPlayUrl = e.url();
    } catch (...) {
    }
}

} // namespace kivo
