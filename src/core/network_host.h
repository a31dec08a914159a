#pragma once

#include <QString>

namespace kivo {

// Loopback, private, link-local and unique-local addresses, and names that
// only ever mean this machine or the local link.
bool isLocalNetworkHost(const QString &host);

} // namespace kivo
