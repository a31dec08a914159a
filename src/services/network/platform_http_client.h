#pragma once

#include "services/network/http_client.h"

#include <QString>
#include <functional>
#include <memory>

namespace kivo {

enum class ProxyKind { http, socks5 };

// The proxy every connection of a client goes through (loopback ones excepted).
struct ProxyEndpoint {
    ProxyKind kind = ProxyKind::http;
    QString host;
    quint16 port = 0;
    // Credentials are offered only when a user name is set.
    QString user;
    QString password;
};

struct PlatformHttpClientOptions {
    std::optional<ProxyEndpoint> proxy;
    // PEM certificates trusted besides the system's (tests, private CAs).
    QList<QByteArray> caCertificatesPem;
    // The address to connect to for a host name; nothing lets the system
    // resolver decide. A given address is connected to with the original host
    // as Host header and TLS name. Not used for IP literals or proxied hosts.
    std::function<QCoro::Task<std::optional<QString>>(QString host)> addressFor;
    // Limit for opening a connection (TCP, proxy and TLS handshakes).
    std::chrono::milliseconds connectTimeout{20000};
};

// The HTTP client over Qt's network stack: redirects are followed here hop by
// hop (each hop resolved and proxied on its own), cookies are neither stored
// nor sent unless given as headers, and bodies are streamed with a bounded
// read buffer.
std::shared_ptr<HttpClient> createPlatformHttpClient(PlatformHttpClientOptions options = {});

// "localhost", a name under ".localhost", or a loopback address.
bool isLoopbackHost(const QString &host);
// A literal IPv4 or IPv6 address (brackets allowed).
bool isIpLiteral(const QString &host);

} // namespace kivo
