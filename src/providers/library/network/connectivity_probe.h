// The platform's view of the current network, asked when a check needs it.
#pragma once

#include <QList>

namespace kivo {

enum class ConnectivityResult;

class ConnectivityProbe {
public:
    virtual ~ConnectivityProbe() = default;
    // One result per active network; throws when the platform cannot tell.
    virtual QList<ConnectivityResult> currentResults() = 0;

    // Over QNetworkInformation, its backend loaded on first use and kept for
    // the process.
    static ConnectivityProbe &platform();
};

} // namespace kivo
