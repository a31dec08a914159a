#include "services/network/fallback_http_client.h"

#include "services/diagnostics/kivo_log.h"
#include "services/network/proxy_errors.h"

namespace kivo {

QCoro::Task<HttpResponse> FallbackHttpClient::send(HttpRequest request) {
    const QString host = request.url.host();
    std::optional<HttpRequest> copy;
    if (m_direct)
        copy = copyRequest(request);
    std::exception_ptr failure;
    try {
        co_return co_await m_inner->send(std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isProxyHandshakeFailure(failure))
        std::rethrow_exception(failure);
    if (m_onFailure)
        m_onFailure(host, failure);
    if (!copy || !m_direct || m_direct == m_inner) {
        KivoLog::w(QStringLiteral("net"), QStringLiteral("proxy failed for ") + host, describeProxyError(failure));
        std::rethrow_exception(explainProxyHandshakeError(failure));
    }
    KivoLog::w(QStringLiteral("net"), QStringLiteral("proxy failed for ") + host + QStringLiteral(", retrying direct"),
               describeProxyError(failure));
    std::exception_ptr directFailure;
    try {
        co_return co_await m_direct->send(std::move(*copy));
    } catch (...) {
        directFailure = std::current_exception();
    }
    std::rethrow_exception(explainProxyHandshakeError(failure, directFailure));
}

} // namespace kivo
