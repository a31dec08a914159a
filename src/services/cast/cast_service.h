#pragma once

#include "services/cast/cast_media_request.h"
#include "services/cast/cast_protocol.h"

#include <QObject>
#include <functional>
#include <memory>

namespace kivo {

class AirPlayClient;
class AirPlayDiscovery;
class CastHlsProxy;
class DlnaAvTransport;
class DlnaDiscovery;
class HttpClient;

// Casting of a profile's library to receivers on the local network. A change
// notifier; dispose() stops it, after which it notifies nothing. It owns the
// LAN transports: UPnP renderer discovery and control, AirPlay discovery and
// control, and the stream proxy the receivers fetch through.
class CastService : public QObject {
    Q_OBJECT
public:
    explicit CastService(QObject *parent = nullptr);
    ~CastService() override;

    void notifyListeners();
    // Stops both discoveries and the stream proxy; a receiver that plays
    // keeps playing.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    DlnaDiscovery &dlnaDiscovery() const { return *m_dlnaDiscovery; }
    DlnaAvTransport &dlnaTransport() const { return *m_dlnaTransport; }
    AirPlayDiscovery &airPlayDiscovery() const { return *m_airPlayDiscovery; }
    AirPlayClient &airPlayClient() const { return *m_airPlayClient; }
    CastHlsProxy &hlsProxy() const { return *m_hlsProxy; }

    // The client the stream proxy fetches streams with, asked per request so
    // it follows the user's proxy settings; `direct` tells whether that
    // traffic goes out without a proxy.
    void setStreamClientSource(std::function<std::shared_ptr<HttpClient>()> source,
                               std::function<bool()> direct = {});
    bool hasStreamClientSource() const { return static_cast<bool>(m_streamClientSource); }

signals:
    void changed();

private:
    std::unique_ptr<DlnaDiscovery> m_dlnaDiscovery;
    std::unique_ptr<DlnaAvTransport> m_dlnaTransport;
    std::unique_ptr<AirPlayDiscovery> m_airPlayDiscovery;
    std::unique_ptr<AirPlayClient> m_airPlayClient;
    std::unique_ptr<CastHlsProxy> m_hlsProxy;
    std::function<std::shared_ptr<HttpClient>()> m_streamClientSource;
    bool m_disposed = false;
};

} // namespace kivo
