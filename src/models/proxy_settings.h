#pragma once

#include "core/enum_names.h"
#include "core/json.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace kivo {

enum class ProxyType { http, socks5 };
inline constexpr EnumNames<ProxyType, 2> kProxyTypeNames{"ProxyType", {"http", "socks5"}};

// Kinds of traffic that may each go through the proxy; never stored.
enum class ProxyTrafficScope { iptv, catalogs, metadata, mediaServers, torrents, downloads };
inline constexpr EnumNames<ProxyTrafficScope, 6> kProxyTrafficScopeNames{
    "ProxyTrafficScope", {"iptv", "catalogs", "metadata", "mediaServers", "torrents", "downloads"}};

// The profile's one outgoing proxy. Its JSON holds the password in clear text
// and is kept only in the secure store.
struct ProxySettings {
    bool enabled = false;
    ProxyType type = ProxyType::http;
    QString host;
    int port = 8080;
    QString username;
    QString password;
    bool routeIptv = false;
    bool routeCatalogs = false;
    bool routeMetadata = false;
    bool routeMediaServers = false;
    bool routeTorrents = true;
    bool routeDownloads = false;
    bool allowDirectFallback = false;

    // Missing or null keys take their defaults ("port": 1080 for socks5, else
    // 8080); only the exact text "socks5" gives socks5. Wrong kinds throw
    // DecodeError.
    static ProxySettings fromJson(const Json &object);
    // All 13 keys, in field order.
    Json toJson() const;

    bool isActive() const;
    bool isActiveFor(ProxyTrafficScope scope) const;
    bool hasProxyUserPass() const;
    // "Off", or "SOCKS5 user@host:port" / "HTTP host:port".
    QString displayLabel() const;

    // The reserved example domains (RFC 2606) and their subdomains.
    static bool isPlaceholderHost(const QString &host);

    bool operator==(const ProxySettings &) const = default;
};

enum class ProxyPresetId { custom, nordVpn, pia, torGuard, privateVpn };
inline constexpr EnumNames<ProxyPresetId, 5> kProxyPresetIdNames{"ProxyPresetId",
                                                                 {"custom", "nordVpn", "pia", "torGuard", "privateVpn"}};

// Built-in proxy entries of VPN services offering SOCKS5.
struct ProxyPreset {
    ProxyPresetId id;
    QString label;
    ProxyType type;
    QString host;
    int port;
    QStringList hostPatterns;
    std::optional<QString> credentialsUrl;

    static const QList<ProxyPreset> &all();
    // The custom preset when no preset has the id.
    static const ProxyPreset &byId(ProxyPresetId id);
    // The first VPN preset one of whose patterns occurs in the trimmed,
    // lower-cased host; the custom preset otherwise.
    static const ProxyPreset &matchHost(const QString &host);
};

} // namespace kivo
