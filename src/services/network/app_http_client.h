#pragma once

#include "models/proxy_settings.h"
#include "services/network/http_client.h"
#include "services/network/network_settings.h"

#include <memory>

namespace kivo {

// Turns a refused proxy handshake of the inner (proxied) client into a
// ProxyHandshakeException; other failures pass unchanged.
class ProxyErrorHttpClient final : public HttpClient {
public:
    explicit ProxyErrorHttpClient(std::shared_ptr<HttpClient> inner) : m_inner(std::move(inner)) {}
    QCoro::Task<HttpResponse> send(HttpRequest request) override;
    void close() override { m_inner->close(); }

private:
    std::shared_ptr<HttpClient> m_inner;
};

// The client for the proxy settings: the direct client when the proxy is not
// active, else a client whose every connection (loopback ones excepted) goes
// through the proxy. A SOCKS5 proxy host is resolved once, here; a failure to
// resolve it throws.
QCoro::Task<std::shared_ptr<HttpClient>> createAppHttpClient(ProxySettings settings = {},
                                                             NetworkSettings network = {});

} // namespace kivo
