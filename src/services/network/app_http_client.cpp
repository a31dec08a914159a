#include "services/network/app_http_client.h"

#include "services/diagnostics/kivo_log.h"
#include "services/network/dns_fallback_http_client.h"
#include "services/network/platform_http_client.h"
#include "services/network/proxy_errors.h"

namespace kivo {

QCoro::Task<HttpResponse> ProxyErrorHttpClient::send(HttpRequest request) {
    const QString host = request.url.host();
    std::exception_ptr failure;
    try {
        co_return co_await m_inner->send(std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    if (isProxyHandshakeFailure(failure)) {
        KivoLog::w(QStringLiteral("net"), QStringLiteral("proxy handshake failed reaching ") + host,
                   describeProxyError(failure));
    }
    std::rethrow_exception(explainProxyHandshakeError(failure));
}

QCoro::Task<std::shared_ptr<HttpClient>> createAppHttpClient(ProxySettings settings, NetworkSettings network) {
    if (!settings.isActive())
        co_return createDnsFallbackHttpClient(network);
    PlatformHttpClientOptions options;
    options.caCertificatesPem = network.caCertificatesPem;
    ProxyEndpoint proxy;
    proxy.host = settings.host.trimmed();
    proxy.port = quint16(settings.port);
    if (settings.type == ProxyType::socks5) {
        proxy.kind = ProxyKind::socks5;
        proxy.host = co_await resolveHostIpv4(proxy.host, network);
        if (settings.hasProxyUserPass()) {
            proxy.user = settings.username.trimmed();
            proxy.password = settings.password;
        }
    } else {
        proxy.kind = ProxyKind::http;
        if (!settings.username.trimmed().isEmpty()) {
            proxy.user = settings.username.trimmed();
            proxy.password = settings.password;
        }
    }
    options.proxy = proxy;
    co_return std::make_shared<ProxyErrorHttpClient>(createPlatformHttpClient(std::move(options)));
}

} // namespace kivo
