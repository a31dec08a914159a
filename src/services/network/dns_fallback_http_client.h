#pragma once

#include "services/network/http_client.h"
#include "services/network/network_settings.h"

#include <QString>
#include <memory>

namespace kivo {

// The direct client: hosts the system resolver cannot resolve are looked up
// over DNS-over-HTTPS and connected to by address, TLS still verifying the
// host's own name.
std::shared_ptr<HttpClient> createDnsFallbackHttpClient(const NetworkSettings &settings = {});

// An IP literal unchanged; else the system resolver's first IPv4 address (the
// first address when none is IPv4); when it finds none, lookupIpv4ViaDoh.
// Throws NetworkError(hostLookup) "Failed host lookup: '<host>' (...)".
QCoro::Task<QString> resolveHostIpv4(QString host, NetworkSettings settings = {});
// The first usable A record from the resolvers, tried in order.
QCoro::Task<QString> lookupIpv4ViaDoh(QString host, NetworkSettings settings = {});

} // namespace kivo
