#pragma once

#include "services/cast/airplay/airplay_discovery.h"
#include "services/cast/cast_hls_proxy.h"
#include "services/cast/cast_media_request.h"
#include "services/cast/cast_protocol.h"
#include "services/cast/dlna/dlna_discovery.h"

#include <QList>
#include <QObject>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AirPlayClient;
class CastChannel;
class Clock;
class DlnaAvTransport;
class HttpClient;
class MulticastLock;

inline const QString kCastNoWifiText = QStringLiteral("Phone has no Wi\u2011Fi address to share this stream.");
inline const QString kCastNoWifiForChromecastText =
    QStringLiteral("Phone has no Wi\u2011Fi address to share this stream with Chromecast.");
inline const QString kCastNotHttpText = QStringLiteral("This stream cannot be cast (need an HTTP URL)");
inline const QString kCastConnectText = QStringLiteral("Could not connect to a Google Cast device.");
inline const QString kCastAndroidOnlyText = QStringLiteral("Google Cast is only available on Android.");
inline const QString kCastNoBridgeText =
    QStringLiteral("Chromecast requires the Android Cast SDK bridge (channel kivo/chromecast).");

struct CastServiceOptions {
    // Time of the waits on receivers; the system clock when unset.
    Clock *clock = nullptr;
    // The Chromecast sender ("kivo/chromecast") and the multicast lock
    // ("kivo/lan_multicast"); hosts without them get the null forms.
    std::shared_ptr<CastChannel> chromecast;
    std::shared_ptr<MulticastLock> multicastLock;
    // The host's capabilities, read at each use; AppCapabilities when unset.
    std::function<bool()> chromecastCapability;
    std::function<bool()> lanCastCapability;
    DlnaDiscoveryOptions dlnaDiscovery;
    // The DNS-SD querier of the AirPlay discovery; a UdpDnsSdQuerier when unset.
    AirPlayDiscovery::QuerierFactory airPlayQuerier;
    CastHlsProxyOptions proxy;
};

// Casting of a profile's library to receivers on the local network:
// Chromecast through the host's Cast sender, UPnP renderers and AirPlay
// receivers, with streams re-served through the stream proxy when the
// receiver needs it. It keeps the state of the one cast session and notifies
// (changed) on every change; dispose() stops it, after which it notifies
// nothing. Everything runs on the thread that owns it.
class CastService : public QObject {
    Q_OBJECT
public:
    explicit CastService(CastServiceOptions options = {}, QObject *parent = nullptr);
    ~CastService() override;

    // ---- Session state.
    bool isCasting() const { return m_isCasting; }
    std::optional<CastProtocol> activeProtocol() const { return m_activeProtocol; }
    const std::optional<CastTarget> &activeTarget() const { return m_activeTarget; }
    const std::optional<CastTarget> &preferredTarget() const { return m_preferredTarget; }
    const std::optional<QString> &deviceName() const { return m_deviceName; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    std::optional<CastFailureKind> lastFailureKind() const { return m_lastFailureKind; }
    const QList<CastLoadMode> &triedLoadModes() const { return m_triedLoadModes; }
    bool discovering() const { return m_discovering; }
    const QList<CastTarget> &chromecastDevices() const { return m_chromecastDevices; }
    bool playing() const { return m_playing; }
    bool buffering() const { return m_buffering; }
    std::chrono::milliseconds position() const { return m_position; }
    std::chrono::milliseconds duration() const { return m_duration; }
    double volume() const { return m_volume; }
    bool muted() const { return m_muted; }
    double playbackRate() const { return m_playbackRate; }

    // ---- Discovery; counted: the last stop of as many starts stops it.
    QCoro::Task<> startDiscovery();
    QCoro::Task<> stopDiscovery();
    // Chromecast, then UPnP, then AirPlay receivers, each by lower-cased name.
    QList<CastTarget> devices() const;
    void setPreferredTarget(std::optional<CastTarget> target);

    // ---- Casting.
    // True when the item plays on (for UPnP and AirPlay: was handed to) the
    // receiver; otherwise false with lastError set. With no target: the
    // active one while casting, else the preferred one, else Chromecast.
    QCoro::Task<bool> castMedia(CastMediaRequest request, std::optional<CastTarget> target = std::nullopt);
    // None when the receiver plays, else the text to show.
    QCoro::Task<std::optional<QString>> waitForPlaybackOrError(bool longWait);

    // ---- Controls of the running session. On a UPnP or AirPlay receiver
    // they go to the receiver and the state follows once it accepted.
    QCoro::Task<> play();
    QCoro::Task<> pause();
    QCoro::Task<> playOrPause();
    QCoro::Task<> seek(std::chrono::milliseconds position);
    QCoro::Task<> setRemoteVolume(double level);
    QCoro::Task<> refreshVolume();
    QCoro::Task<> setPlaybackRate(double rate);
    // Ends the session on every protocol and stops the stream proxy.
    QCoro::Task<> stop();

    // Stops discovery and the proxy and drops the channel's handler; a
    // receiver that plays keeps playing.
    void dispose();
    bool isDisposed() const { return m_disposed; }
    void notifyListeners();

    // ---- Transports.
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

    // A call from the Chromecast sender's native side (the channel's handler).
    QVariant handleChannelCall(const QString &method, const QVariant &argument);

signals:
    void changed();

private:
    void notifyUnlessDisposed();
    bool chromecastOn() const;
    bool lanCastOn() const;
    QCoro::Task<QVariant> send(QString method, QVariant argument = {});
    QCoro::Task<> sendQuietly(QString method, QVariant argument = {});
    QCoro::Task<> sleep(std::int64_t ms);

    void onSessionStarted(const std::optional<QString> &name);
    void onSessionEnded();
    void onMediaStatus(const QVariant &argument);
    void applyVolume(const QVariant &argument);

    QCoro::Task<> quietChromecastStop();
    QCoro::Task<> quietDlnaStop();
    QCoro::Task<> quietAirPlayStop();
    void clearSession();

    QCoro::Task<bool> loadOnto(CastMediaRequest request, CastTarget target);
    QCoro::Task<std::optional<QString>> publishLanUrl(QString url, std::optional<QString> fileName, bool live,
                                                      bool force);
    QCoro::Task<CastMediaRequest> mediaForLan(CastMediaRequest request);
    QCoro::Task<bool> loadDlna(CastMediaRequest request, CastTarget target);
    QCoro::Task<bool> loadAirPlay(CastMediaRequest request, CastTarget target);
    void setActive(const CastTarget &target);
    QCoro::Task<QString> contentTypeFor(CastMediaRequest request);
    QCoro::Task<bool> loadChromecast(CastMediaRequest request, std::optional<QString> routeId);
    void setChromecastSession(const std::optional<QString> &routeId);
    QCoro::Task<bool> receiverStartedPlaying(std::int64_t limitMs);
    QCoro::Task<> idleChromecastSession();
    QCoro::Task<bool> lanReceiverPlaying();

    CastServiceOptions m_options;
    Clock *m_clock;
    std::shared_ptr<CastChannel> m_channel;
    std::shared_ptr<MulticastLock> m_multicastLock;
    std::unique_ptr<DlnaDiscovery> m_dlnaDiscovery;
    std::unique_ptr<DlnaAvTransport> m_dlnaTransport;
    std::unique_ptr<AirPlayDiscovery> m_airPlayDiscovery;
    std::unique_ptr<AirPlayClient> m_airPlayClient;
    std::unique_ptr<CastHlsProxy> m_hlsProxy;
    std::function<std::shared_ptr<HttpClient>()> m_streamClientSource;

    bool m_isCasting = false;
    std::optional<CastProtocol> m_activeProtocol;
    std::optional<CastTarget> m_activeTarget;
    std::optional<CastTarget> m_preferredTarget;
    std::optional<QString> m_deviceName;
    std::optional<QString> m_lastError;
    bool m_discovering = false;
    int m_discoveryRefs = 0;
    bool m_disposed = false;
    QList<CastTarget> m_chromecastDevices;
    bool m_playing = false;
    bool m_buffering = false;
    std::chrono::milliseconds m_position{0};
    std::chrono::milliseconds m_duration{0};
    double m_volume = 1.0;
    bool m_muted = false;
    double m_playbackRate = 1.0;
    std::optional<CastFailureKind> m_lastFailureKind;
    QList<CastLoadMode> m_triedLoadModes;
    // Monotonic time until which playing reports are dropped after a pause.
    std::optional<std::int64_t> m_holdUntilMs;
};

// The Chromecast targets of an "onCastDevices" or "startDiscovery" answer.
QList<CastTarget> parseCastDevices(const QVariant &argument);

} // namespace kivo
