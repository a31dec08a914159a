/*
 * Supplies the base addresses of the Plex web services and derives from them the EPG authority and
 * the Origin and Referer headers. Overrides are read from the environment on each fromEnvironment
 * call, so existing values do not follow later changes.
 */
#include "services/media_server/plex_web_services.h"

#include "core/uri.h"
#include "services/network/service_base.h"

namespace kivo {

PlexWebServices PlexWebServices::defaults() {
    // Filled by position, in the order of the struct's fields. The last two share one value, so
    // swapping them would go unnoticed here.
    return {QStringLiteral("https://epg.provider.plex.tv"),
            QStringLiteral("https://vod.provider.plex.tv"),
            QStringLiteral("https://discover.provider.plex.tv"),
            QStringLiteral("https://plex.tv"),
            QStringLiteral("https://app.plex.tv"),
            QStringLiteral("https://app.plex.tv")};
}

PlexWebServices PlexWebServices::fromEnvironment() {
    const PlexWebServices d = defaults();
    return {serviceBaseFromEnvironment("KIVO_PLEX_EPG_BASE", d.epgProvider),
            serviceBaseFromEnvironment("KIVO_PLEX_VOD_BASE", d.cloudVod),
            serviceBaseFromEnvironment("KIVO_PLEX_DISCOVER_BASE", d.discover),
            serviceBaseFromEnvironment("KIVO_PLEX_ACCOUNT_BASE", d.account),
            serviceBaseFromEnvironment("KIVO_PLEX_AUTH_BASE", d.signInPage),
            serviceBaseFromEnvironment("KIVO_PLEX_WEB_BASE", d.webApp)};
}

QString PlexWebServices::epgProviderAuthority() const {
    const std::optional<Uri> uri = Uri::parse(epgProvider);
    // Without a parsable host the whole text serves as the authority. Otherwise host "h" with port
    // 9000 gives "h:9000", and no port gives "h".
    if (!uri || uri->host().isEmpty())
        return epgProvider.trimmed().toLower();
    return uri->port() ? uri->host() + QLatin1Char(':') + QString::number(*uri->port()) : uri->host();
}

QString PlexWebServices::webAppOrigin() const {
    const std::optional<Uri> uri = Uri::parse(webApp.trimmed());
    if (!uri || uri->host().isEmpty())
        return webApp.trimmed();
    // Rebuilt from scheme, host and port alone, so a path or query in the configured address does
    // not reach the headers.
    Uri origin;
    origin.setScheme(uri->scheme());
    origin.setHost(uri->host());
    origin.setPort(uri->port());
    return origin.toString();
}

QList<QPair<QString, QString>> PlexWebServices::webAppHeaders() const {
    const QString origin = webAppOrigin();
    return {{QStringLiteral("Origin"), origin}, {QStringLiteral("Referer"), origin + QLatin1Char('/')}};
}

} // namespace kivo
