#include "services/network/proxy_probe.h"

#include "services/network/app_http_client.h"
#include "services/network/proxy_errors.h"

namespace kivo {

ProxyProbeResult ProxyProbeResult::fail(std::exception_ptr error) {
    ProxyProbeResult r;
    r.message = describeProxyError(error);
    r.authFailure = isProxyAuthFailure(error);
    return r;
}

QCoro::Task<ProxyProbeResult> probeProxy(ProxySettings settings, NetworkSettings network,
                                         std::chrono::milliseconds limit) {
    if (!settings.isActive())
        co_return ProxyProbeResult::pass();
    std::shared_ptr<HttpClient> client = co_await createAppHttpClient(settings, network);
    ProxyProbeResult result;
    try {
        HttpRequest request = HttpRequest::get(network.connectivityCheckUrl);
        request.options.timeout = limit;
        HttpResponse response = co_await client->send(std::move(request));
        response.body->cancel();
        if (response.status == 407)
            result = ProxyProbeResult::fail(std::make_exception_ptr(
                std::runtime_error("Proxy authentication required (HTTP 407)")));
    } catch (const NetworkError &e) {
        if (e.kind() == NetworkErrorKind::timeout)
            result = ProxyProbeResult::fail(std::make_exception_ptr(std::runtime_error("Timed out waiting for the proxy")));
        else
            result = ProxyProbeResult::fail(std::current_exception());
    } catch (...) {
        result = ProxyProbeResult::fail(std::current_exception());
    }
    client->close();
    co_return result;
}

} // namespace kivo
