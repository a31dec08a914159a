#pragma once

#include "models/proxy_settings.h"
#include "services/network/network_settings.h"

#include <QString>
#include <chrono>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

struct ProxyProbeResult {
    std::optional<QString> message; // none when the probe passed
    bool authFailure = false;

    bool passed() const { return !message; }
    static ProxyProbeResult pass() { return {}; }
    static ProxyProbeResult fail(std::exception_ptr error);
};

// GETs the connectivity check through the proxy. 407 fails with authFailure;
// any other status passes. Only a failure to build the client (an unresolvable
// SOCKS5 host) is thrown.
QCoro::Task<ProxyProbeResult> probeProxy(ProxySettings settings, NetworkSettings network = {},
                                         std::chrono::milliseconds limit = std::chrono::seconds(12));

} // namespace kivo
