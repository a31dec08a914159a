/*
 * Reads add links into a checked source request and words the summary shown before the source is
 * added. The text entry point trims and parses, then hands over to the Uri one, which settles the
 * kind first, because the kind decides which query names are read and which values are required.
 * Values are looked up through QueryValues, which accepts several spellings of a name. A failed
 * check ends the parse with nothing, so a half-filled request does not get out.
 */
#include "services/deep_links/source_add_link.h"

#include "services/deep_links/deep_link_kinds.h"

#include <QHash>
#include <initializer_list>

namespace kivo {

namespace {

// Decoded query values; a repeated key keeps its last value.
class QueryValues {
public:
    explicit QueryValues(const Uri &uri) {
        for (const auto &[key, value] : uri.queryItems())
            m_values.insert(key, value);
    }

    // The value of the first key present, even when it is empty; empty when
    // none is present.
    QString first(std::initializer_list<const char *> keys) const {
        // The order of the list is the priority, and an empty value still ends the search:
        // "name=&title=Home" gives an empty name, so the request carries no display name.
        for (const char *key : keys) {
            const auto it = m_values.constFind(QLatin1String(key));
            if (it != m_values.cend())
                return *it;
        }
        return {};
    }

private:
    QHash<QString, QString> m_values;
};

// Text that does not parse, has no host or uses another scheme, such as ftp, is refused.
bool isAllowedHttpUrl(const QString &text) {
    const auto uri = Uri::parse(text);
    return uri && !uri->host().isEmpty() &&
           (uri->scheme() == QLatin1String("http") || uri->scheme() == QLatin1String("https"));
}

// Trimming and lower-casing come first, so " M3U8 " matches "m3u8". Unknown or empty text gives
// nothing rather than a default kind, and the parser then refuses the link.
std::optional<IptvSourceType> kindFromText(const QString &text) {
    const QString kind = text.trimmed().toLower();
    const auto in = [&](std::initializer_list<const char *> names) {
        for (const char *name : names) {
            if (kind == QLatin1String(name))
                return true;
        }
        return false;
    };
    if (in({"custom", "json", "catalog"}))
        return IptvSourceType::custom;
    if (in({"m3u", "m3u8", "playlist"}))
        return IptvSourceType::m3u;
    if (in({"xtream", "xc", "xui", "xtream-codes", "xtreamcodes"}))
        return IptvSourceType::xtream;
    if (in({"stalker", "ministra", "mag", "portal"}))
        return IptvSourceType::stalker;
    return std::nullopt;
}

// Makes an empty query value count as not given, so that value_or falls back just as it does for a
// missing key.
std::optional<QString> nonEmpty(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

QString KivoSourceAddRequest::defaultDisplayName() const {
    switch (type) {
    case IptvSourceType::custom:
        return QStringLiteral("Custom catalog");
    case IptvSourceType::m3u:
        return QStringLiteral("M3U Source");
    case IptvSourceType::xtream:
        return QStringLiteral("Xtream Source");
    case IptvSourceType::stalker:
        return QStringLiteral("Stalker Source");
    case IptvSourceType::xmltv:
        return QStringLiteral("EPG / XMLTV");
    default:
        return QStringLiteral("Source");
    }
}

QString KivoSourceAddRequest::confirmSummary() const {
    // The parser stores no empty displayName, so value_or alone is enough to pick the fallback
    // name.
    QString text =
        QStringLiteral("Name: ") + displayName.value_or(defaultDisplayName()) + QStringLiteral("\n\n");
    switch (type) {
    case IptvSourceType::m3u:
        text += QStringLiteral("URL: ") + url;
        if (epgUrl && !epgUrl->isEmpty())
            text += QStringLiteral("\n\nEPG: ") + *epgUrl;
        break;
    case IptvSourceType::xtream:
        text += QStringLiteral("Server: ") + url + QLatin1Char('\n');
        if (alternateServerUrl && !alternateServerUrl->isEmpty())
            text += QStringLiteral("Alt DNS: ") + *alternateServerUrl + QLatin1Char('\n');
        text += QStringLiteral("Username: ") + username.value_or(QString());
        break;
    case IptvSourceType::stalker:
        text += QStringLiteral("Portal: ") + url + QStringLiteral("\nMAC: ") + username.value_or(QString());
        break;
    default:
        text += QStringLiteral("URL: ") + url;
        break;
    }
    return text;
}

std::optional<KivoSourceAddRequest> parseKivoSourceAddLink(const Uri &uri) {
    if (!isKivoAddSourceLink(uri))
        return std::nullopt;
    const QueryValues query(uri);
    const auto type = kindFromText(query.first({"type", "kind"}));
    if (!type)
        return std::nullopt;

    KivoSourceAddRequest request;
    request.type = *type;
    // A name of only spaces trims to empty and so counts as not given.
    request.displayName = nonEmpty(query.first({"name", "title"}).trimmed());

    switch (*type) {
    case IptvSourceType::xtream: {
        request.url = query.first({"url", "server", "serverUrl", "host", "dns"}).trimmed();
        if (!isAllowedHttpUrl(request.url))
            return std::nullopt;
        const QString user = query.first({"username", "user", "login"}).trimmed();
        if (user.isEmpty())
            return std::nullopt;
        // Kept as written, since spaces may belong to a password; one made only of spaces
        // therefore passes the test below.
        const QString password = query.first({"password", "pass", "pwd"});
        if (password.isEmpty())
            return std::nullopt;
        const QString alternate = query
                                      .first({"alt", "alternate", "alternateServerUrl", "alternateUrl",
                                              "altDns", "alt_dns", "dns2"})
                                      .trimmed();
        // An absent alternate is fine, but a given one that is not http(s) with a host refuses the
        // whole link instead of being dropped.
        if (!alternate.isEmpty() && !isAllowedHttpUrl(alternate))
            return std::nullopt;
        request.username = user;
        request.password = password;
        request.alternateServerUrl = nonEmpty(alternate);
        break;
    }
    case IptvSourceType::stalker: {
        request.url = query.first({"url", "portal", "server", "serverUrl", "host"}).trimmed();
        if (!isAllowedHttpUrl(request.url))
            return std::nullopt;
        const QString mac = query.first({"mac", "username", "user"}).trimmed();
        if (mac.isEmpty())
            return std::nullopt;
        // The MAC address travels in username, where confirmSummary reads it for this kind. The
        // serial shares the password field but is optional and, unlike an Xtream password,
        // trimmed.
        request.username = mac;
        request.password = nonEmpty(query.first({"serial", "password", "pass", "sn"}).trimmed());
        break;
    }
    // Takes the two kinds left over from kindFromText, custom and m3u, which need no more than an
    // address.
    default: {
        request.url = query.first({"url", "catalog", "playlist", "playlistUrl"}).trimmed();
        if (!isAllowedHttpUrl(request.url))
            return std::nullopt;
        if (*type == IptvSourceType::m3u)
            request.epgUrl = nonEmpty(query.first({"epg", "epgUrl"}).trimmed());
        break;
    }
    }
    return request;
}

std::optional<KivoSourceAddRequest> parseKivoSourceAddLinkText(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const auto uri = Uri::parse(trimmed);
    if (!uri)
        return std::nullopt;
    return parseKivoSourceAddLink(*uri);
}

} // namespace kivo
