/*
 * Judges a host by its text alone: first by local names, then as a literal IP address checked
 * against local ranges. No name is looked up, so any other name gives false.
 */
#include "core/network_host.h"

#include <QHostAddress>
#include <utility>

namespace kivo {

bool isLocalNetworkHost(const QString &host) {
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")) ||
        host.endsWith(QLatin1String(".local")))
        return true;
    QHostAddress address;
    if (!address.setAddress(host))
        return false;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        bool mapped = false;
        const QHostAddress v4(address.toIPv4Address(&mapped));
        if (mapped)
            address = v4;
    }
    if (address.isLoopback() || address.isLinkLocal() || address.isUniqueLocalUnicast())
        return true;
    for (const auto &[net, bits] : {std::pair{"10.0.0.0", 8}, std::pair{"172.16.0.0", 12},
                                    std::pair{"192.168.0.0", 16}}) {
        if (address.isInSubnet(QHostAddress(QLatin1String(net)), bits))
            return true;
    }
    return false;
}

} // namespace kivo
