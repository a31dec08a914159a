#pragma once

#include "services/cast/cast_proxy_urls.h"

#include <QObject>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class HttpClient;

// Upstream requests carry a mobile browser's user agent.
inline constexpr const char *kCastProxyUserAgent =
    "Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/119.0.0.0 Mobile Safari/537.36";

struct CastHlsProxyOptions {
    // The LAN address to listen on and announce; pickLanIpv4 of the system's
    // interfaces when unset.
    std::function<std::optional<QString>()> lanAddress;
    // The client for the streams' own traffic, asked on every request so it
    // follows the user's proxy settings; a plain direct client when unset.
    std::function<std::shared_ptr<HttpClient>()> upstreamClient;
    // Whether that traffic goes straight out, without a proxy. Plain-HTTP
    // streams are then fetched on the server's own threads. Unset: direct
    // when no upstreamClient is given. Asked as addresses are published and
    // on every request that takes the client.
    std::function<bool()> upstreamDirect;
    // Upstream reading pauses while this much waits unsent to the receiver.
    qint64 maxUnsentBytes = 4 * 1024 * 1024;
    // Playlists read whole are refused beyond this.
    qint64 maxPlaylistBytes = 8 * 1024 * 1024;
    // Origins whose pages may read proxied responses (the Cast receiver's).
    QStringList corsOrigins{QStringLiteral("https://www.gstatic.com")};
    std::chrono::milliseconds upstreamHeadTimeout{30000};
    // Longest wait for a receiver that stopped reading.
    std::chrono::seconds receiverWriteTimeout{60};
    // Whether an address is this machine's own (loopback, link-local, or
    // one of its interfaces' addresses); isLocalHostAddress of the system's
    // addresses when unset.
    std::function<bool(const QHostAddress &)> isLocalAddress;
};

// Re-serves streams to receivers on the LAN: pipes bytes with ranges passed
// through, rewrites HLS playlists so every URI comes back through it, and
// wraps raw MPEG-TS in a one-entry playlist. It listens on the chosen LAN
// address only and serves only ids of its own table, signed under a key that
// each stop() replaces; others get 403. It relays an item's own origin and the
// hosts its playlists name, but, unless the item itself is on this machine,
// no address of this machine (loopback, link-local or its own), neither named
// nor reached through a redirect. The server runs on its own threads;
// direct plain-HTTP streams are fetched there too, other upstream traffic
// runs on the thread that owns the proxy.
class CastHlsProxy : public QObject {
    Q_OBJECT
public:
    explicit CastHlsProxy(CastHlsProxyOptions options = {}, QObject *parent = nullptr);
    ~CastHlsProxy() override;

    // The address to hand to a receiver, or nothing (not HTTP(S), no LAN
    // address, or the server cannot listen). Sets hlsSegmentFormat.
    QCoro::Task<std::optional<QString>> startFor(QString url, std::optional<QString> fileName = std::nullopt,
                                                 bool force = false, bool live = false);
    // Closes the server, cutting open connections, and forgets the address,
    // the port and the key.
    QCoro::Task<> stop();

    // "ts", "fmp4" or nothing, as the last startFor found.
    const std::optional<QString> &hlsSegmentFormat() const { return m_hlsSegmentFormat; }
    bool isRunning() const { return m_core != nullptr; }
    std::optional<QString> lanIp() const { return m_lanIp; }
    int port() const { return m_port; }

    void setUpstreamClientSource(std::function<std::shared_ptr<HttpClient>()> source,
                                 std::function<bool()> direct = {});

    struct Core;
    struct Pipe;
    struct Upstream;

private:
    friend struct Core;
    std::shared_ptr<HttpClient> upstreamClient();
    bool upstreamIsDirect() const;
    bool startServer();
    std::shared_ptr<Core> detachCore();
    static void closeCore(const std::shared_ptr<Core> &core);
    QCoro::Task<QString> peekHlsFormat(QString url);
    QCoro::Task<> serve(std::shared_ptr<Core> core, std::shared_ptr<Pipe> pipe);

    CastHlsProxyOptions m_options;
    std::shared_ptr<HttpClient> m_ownClient;
    std::shared_ptr<Core> m_core;
    std::optional<QString> m_lanIp;
    int m_port = 0;
    std::optional<QString> m_hlsSegmentFormat;
};

// The MIME type a HEAD of the address reports, or nothing.
QCoro::Task<std::optional<QString>> probeHttpContentType(QString url);

} // namespace kivo
