/*
 * Answers which kind of network the machine is on by asking Qt's QNetworkInformation, through one
 * probe shared by the whole process. A query loads a backend if there is none yet, looks at
 * reachability first and at the medium second, and returns a list with exactly one result.
 */
#include "providers/library/network/connectivity_probe.h"
#include "providers/library/network/library_network.h"

#include <QNetworkInformation>
#include <stdexcept>

namespace kivo {

namespace {

// A backend that cannot tell the medium (or the reachability) answers
// "other", so work is never held back on a machine without one.
class NetworkInformationProbe final : public ConnectivityProbe {
public:
    QList<ConnectivityResult> currentResults() override {
        if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
            throw std::runtime_error("no network information backend");
        const QNetworkInformation *info = QNetworkInformation::instance();
        if (!info)
            throw std::runtime_error("no network information backend");
        switch (info->reachability()) {
        // Decided before the medium, so a disconnected machine gives none even if a medium is
        // still reported. Other reachability values, unknown included, go on to the medium.
        case QNetworkInformation::Reachability::Disconnected:
            return {ConnectivityResult::none};
        default:
            break;
        }
        switch (info->transportMedium()) {
        case QNetworkInformation::TransportMedium::Ethernet:
            return {ConnectivityResult::ethernet};
        case QNetworkInformation::TransportMedium::WiFi:
            return {ConnectivityResult::wifi};
        case QNetworkInformation::TransportMedium::Cellular:
            return {ConnectivityResult::mobile};
        default:
            return {ConnectivityResult::other};
        }
    }
};

} // namespace

ConnectivityProbe &ConnectivityProbe::platform() {
    // Built on the first call; C++ makes that initialisation happen once even with several
    // threads.
    static NetworkInformationProbe probe;
    return probe;
}

} // namespace kivo
