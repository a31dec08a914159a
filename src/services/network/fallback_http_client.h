#pragma once

#include "services/network/http_client.h"

#include <functional>
#include <memory>

namespace kivo {

// Sends through the proxied client; after a refused proxy handshake it tells
// the owner and, when a direct client is given, sends once more directly.
// Unreachable proxies, refusals and time-outs are never retried. close() does
// nothing: the owner closes both clients.
class FallbackHttpClient final : public HttpClient {
public:
    using HandshakeFailureCallback = std::function<void(const QString &host, std::exception_ptr error)>;

    FallbackHttpClient(std::shared_ptr<HttpClient> inner, std::shared_ptr<HttpClient> direct,
                       HandshakeFailureCallback onProxyHandshakeFailure)
        : m_inner(std::move(inner)), m_direct(std::move(direct)), m_onFailure(std::move(onProxyHandshakeFailure)) {}

    QCoro::Task<HttpResponse> send(HttpRequest request) override;

private:
    std::shared_ptr<HttpClient> m_inner;
    std::shared_ptr<HttpClient> m_direct;
    HandshakeFailureCallback m_onFailure;
};

} // namespace kivo
