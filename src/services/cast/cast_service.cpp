#include "services/cast/cast_service.h"

#include "compat/detach.h"
#include "services/cast/airplay/airplay_client.h"
#include "services/cast/airplay/airplay_discovery.h"
#include "services/cast/cast_hls_proxy.h"
#include "services/cast/dlna/dlna_avtransport.h"
#include "services/cast/dlna/dlna_discovery.h"

namespace kivo {

CastService::CastService(QObject *parent)
    : QObject(parent), m_dlnaDiscovery(std::make_unique<DlnaDiscovery>()),
      m_dlnaTransport(std::make_unique<DlnaAvTransport>()), m_airPlayDiscovery(std::make_unique<AirPlayDiscovery>()),
      m_airPlayClient(std::make_unique<AirPlayClient>()), m_hlsProxy(std::make_unique<CastHlsProxy>()) {}

CastService::~CastService() = default;

void CastService::notifyListeners() {
    if (!m_disposed)
        emit changed();
}

void CastService::dispose() {
    m_disposed = true;
    m_dlnaDiscovery->stop();
    m_airPlayDiscovery->stop();
    detach(m_hlsProxy->stop(), QStringLiteral("cast"));
}

void CastService::setStreamClientSource(std::function<std::shared_ptr<HttpClient>()> source,
                                        std::function<bool()> direct) {
    m_streamClientSource = source;
    m_hlsProxy->setUpstreamClientSource(std::move(source), std::move(direct));
}

} // namespace kivo
