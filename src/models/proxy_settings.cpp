/*
 * Stores proxy settings as JSON, decides whether the proxy applies to a kind of traffic, and
 * offers a table of provider presets. Reading fills gaps with defaults and does not judge the host
 * or port; isActive does that later, and both isActiveFor and displayLabel build on it. Incomplete
 * settings can therefore be loaded and edited while they count as off. Presets are found by id or
 * by host name, and the custom entry is the answer when nothing matches.
 */
#include "models/proxy_settings.h"

#include "models/record_json.h"

#include <nlohmann/json.hpp>

namespace kivo {

ProxySettings ProxySettings::fromJson(const Json &object) {
    json::requireObject(object, "proxy settings");
    using namespace record_json;
    ProxySettings s;
    s.enabled = flag(object, "enabled").value_or(false);
    // Anything but "socks5" reads as HTTP, a missing or unknown type included.
    s.type = text(object, "type").value_or(QString()) == QLatin1String("socks5") ? ProxyType::socks5 : ProxyType::http;
    s.host = text(object, "host").value_or(QString());
    // The default depends on the type, which must be read first: 1080 for SOCKS5, 8080 for HTTP.
    s.port = int(integer(object, "port").value_or(s.type == ProxyType::socks5 ? 1080 : 8080));
    s.username = text(object, "username").value_or(QString());
    s.password = text(object, "password").value_or(QString());
    s.routeIptv = flag(object, "routeIptv").value_or(false);
    s.routeCatalogs = flag(object, "routeCatalogs").value_or(false);
    s.routeMetadata = flag(object, "routeMetadata").value_or(false);
    s.routeMediaServers = flag(object, "routeMediaServers").value_or(false);
    // The one route that is on when its key is missing.
    s.routeTorrents = flag(object, "routeTorrents").value_or(true);
    s.routeDownloads = flag(object, "routeDownloads").value_or(false);
    s.allowDirectFallback = flag(object, "allowDirectFallback").value_or(false);
    return s;
}

Json ProxySettings::toJson() const {
    Json j = Json::object();
    j["enabled"] = enabled;
    j["type"] = std::string(kProxyTypeNames.stdName(type));
    j["host"] = json::toStd(host);
    j["port"] = port;
    j["username"] = json::toStd(username);
    j["password"] = json::toStd(password);
    j["routeIptv"] = routeIptv;
    j["routeCatalogs"] = routeCatalogs;
    j["routeMetadata"] = routeMetadata;
    j["routeMediaServers"] = routeMediaServers;
    j["routeTorrents"] = routeTorrents;
    j["routeDownloads"] = routeDownloads;
    j["allowDirectFallback"] = allowDirectFallback;
    return j;
}

bool ProxySettings::isPlaceholderHost(const QString &host) {
    const QString h = host.trimmed().toLower();
    // An empty host is no placeholder; isActive tests for it separately.
    if (h.isEmpty())
        return false;
    // These domains are reserved for documentation, so settings that still hold a sample host
    // count as inactive.
    for (const char *domain : {"example.com", "example.org", "example.net"}) {
        const QLatin1String d(domain);
        // Matches the domain itself or a subdomain. The added dot keeps out a longer name that
        // merely ends in the same letters.
        if (h == d || h.endsWith(QLatin1Char('.') + d))
            return true;
    }
    return false;
}

bool ProxySettings::isActive() const {
    return enabled && !host.trimmed().isEmpty() && !isPlaceholderHost(host) && port >= 1 && port <= 65535;
}

bool ProxySettings::isActiveFor(ProxyTrafficScope scope) const {
    // The route flags mean nothing until the proxy as a whole is usable: routeTorrents defaults to
    // true, yet gives false here while the proxy is disabled.
    if (!isActive())
        return false;
    switch (scope) {
    case ProxyTrafficScope::iptv: return routeIptv;
    case ProxyTrafficScope::catalogs: return routeCatalogs;
    case ProxyTrafficScope::metadata: return routeMetadata;
    case ProxyTrafficScope::mediaServers: return routeMediaServers;
    case ProxyTrafficScope::torrents: return routeTorrents;
    case ProxyTrafficScope::downloads: return routeDownloads;
    }
    return false;
}

// The password is not trimmed, since spaces may belong to it; a user name made of spaces counts as
// missing.
bool ProxySettings::hasProxyUserPass() const {
    return !username.trimmed().isEmpty() && !password.isEmpty();
}

// Leaves the password out. Typical results are "SOCKS5 user@host:1080" and, without a user name,
// "HTTP host:8080".
QString ProxySettings::displayLabel() const {
    if (!isActive())
        return QStringLiteral("Off");
    QString label = type == ProxyType::socks5 ? QStringLiteral("SOCKS5 ") : QStringLiteral("HTTP ");
    const QString user = username.trimmed();
    if (!user.isEmpty())
        label += user + QLatin1Char('@');
    return label + host.trimmed() + QLatin1Char(':') + QString::number(port);
}

const QList<ProxyPreset> &ProxyPreset::all() {
    // The custom entry has to stay first, because byId and matchHost return the front one when
    // nothing fits. Host patterns must be lower case, as matchHost lowers the host but not the
    // pattern.
    static const QList<ProxyPreset> presets{
        {ProxyPresetId::custom, QStringLiteral("Custom"), ProxyType::socks5, QString(), 1080, {}, std::nullopt},
        {ProxyPresetId::nordVpn, QStringLiteral("NordVPN"), ProxyType::socks5,
         QStringLiteral("amsterdam.nl.socks.nordhold.net"), 1080,
         {QStringLiteral("nordhold.net"), QStringLiteral("nordvpn.com")},
         QStringLiteral("https://my.nordaccount.com/dashboard/nordvpn/manual-configuration/")},
        {ProxyPresetId::pia, QStringLiteral("PIA"), ProxyType::socks5,
         QStringLiteral("proxy-nl.privateinternetaccess.com"), 1080, {QStringLiteral("privateinternetaccess.com")},
         QStringLiteral("https://www.privateinternetaccess.com/account/client-sign-in")},
        {ProxyPresetId::torGuard, QStringLiteral("TorGuard"), ProxyType::socks5, QStringLiteral("proxy.torguard.org"),
         1080, {QStringLiteral("torguard.org"), QStringLiteral("torguard.net"), QStringLiteral("torguard.com")},
         QStringLiteral("https://torguard.net/clientarea.php?action=changepw")},
        {ProxyPresetId::privateVpn, QStringLiteral("PrivateVPN"), ProxyType::socks5,
         QStringLiteral("socks.privatevpn.com"), 1080, {QStringLiteral("privatevpn.com"), QStringLiteral("pvdata.host")},
         QStringLiteral("https://privatevpn.com/control-panel")},
    };
    return presets;
}

const ProxyPreset &ProxyPreset::byId(ProxyPresetId id) {
    for (const auto &p : all())
        if (p.id == id)
            return p;
    return all().front();
}

const ProxyPreset &ProxyPreset::matchHost(const QString &host) {
    const QString h = host.trimmed().toLower();
    if (!h.isEmpty()) {
        for (const auto &p : all()) {
            if (p.id == ProxyPresetId::custom)
                continue;
            // A pattern may occur anywhere in the host, so a server name under a listed domain
            // finds its preset. Presets are tried in table order and the first hit wins.
            for (const auto &pattern : p.hostPatterns)
                if (h.contains(pattern))
                    return p;
        }
    }
    return all().front();
}

} // namespace kivo
