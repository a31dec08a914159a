#pragma once

#include "core/uri.h"

#include <QString>
#include <optional>

namespace kivo {

// Where a pairing server listens, as a pair link gives it.
struct KivoPairRequest {
    QString host;
    int port = 0;
    // May be empty when only a PIN was given.
    QString token;
    std::optional<QString> code;

    // http://host:port, no path.
    Uri httpOrigin() const;
    // The token when not empty, else the PIN upper-cased, else empty.
    QString authSecret() const;

    bool operator==(const KivoPairRequest &) const = default;
};

// Nothing for a link that is no pair link, lacks a host or a token or PIN,
// has a port outside 1..65535, or names a host off the local network
// (isLocalNetworkHost).
std::optional<KivoPairRequest> parseKivoPairLink(const Uri &uri);
// kivo://pair?h=...&p=...&t=...&c=... ("c" only with a PIN).
Uri buildKivoPairLink(const QString &host, const std::optional<QString> &pin, int port, const QString &token);
// The same query on the web site's /pair path.
Uri buildKivoPairHttpsLink(const QString &host, const std::optional<QString> &pin, int port,
                           const QString &token);

} // namespace kivo
