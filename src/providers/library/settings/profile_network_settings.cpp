/*
 * Stores the proxy record and signals only if it differs from the previous one.
 */
#include "providers/library/settings/profile_network_settings.h"

namespace kivo {

void ProfileNetworkSettings::setProxy(const ProxySettings &proxy) {
    const bool same = proxy == m_proxy;
    m_proxy = proxy;
    if (!same)
        emit proxyChanged();
}

} // namespace kivo
