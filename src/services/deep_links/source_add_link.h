#pragma once

#include "core/uri.h"
#include "models/iptv_source.h"

#include <QString>
#include <optional>

namespace kivo {

// One source handed in by an add link (kivo://add?..., the web site's add
// path, or a bare add path). Built only by parseKivoSourceAddLink.
struct KivoSourceAddRequest {
    // custom, m3u, xtream or stalker.
    IptvSourceType type = IptvSourceType::m3u;
    // Trimmed http(s) address with a host: playlist, catalogue, panel or portal.
    QString url;
    std::optional<QString> displayName;
    // m3u only.
    std::optional<QString> epgUrl;
    // Xtream user name, or a Stalker MAC address.
    std::optional<QString> username;
    // Xtream password as written (not trimmed), or a Stalker serial.
    std::optional<QString> password;
    // Xtream only.
    std::optional<QString> alternateServerUrl;

    // The name a source gets when the link gives none.
    QString defaultDisplayName() const;
    // Lines shown before the source is added; never holds a password or serial.
    QString confirmSummary() const;

    bool operator==(const KivoSourceAddRequest &) const = default;
};

// Nothing for a link that is no add link or does not describe a usable source
// (unknown kind, an address that is not http(s) with a host, a missing Xtream
// user or password, a missing Stalker MAC address, a bad alternate address).
std::optional<KivoSourceAddRequest> parseKivoSourceAddLink(const Uri &uri);
// The same for a text, trimmed first; nothing when it is blank or no URI.
std::optional<KivoSourceAddRequest> parseKivoSourceAddLinkText(const QString &text);

} // namespace kivo
