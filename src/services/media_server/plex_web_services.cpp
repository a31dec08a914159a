#include "services/media_server/plex_web_services.h"

#include "core/uri.h"

namespace kivo {
namespace {

QString withoutTrailingSlash(QString base) {
    base = base.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString baseFromEnvironment(const char *name, const QString &fallback) {
    const QString value = qEnvironmentVariable(name).trimmed();
    return withoutTrailingSlash(value.isEmpty() ? fallback : value);
}

} // namespace

PlexWebServices PlexWebServices::defaults() {
    return {QStringLiteral("https://epg.provider.plex.tv"),
            QStringLiteral("https://vod.provider.plex.tv"),
            QStringLiteral("https://discover.provider.plex.tv"),
            QStringLiteral("https://plex.tv"),
            QStringLiteral("https://app.plex.tv"),
            QStringLiteral("https://app.plex.tv")};
}

PlexWebServices PlexWebServices::fromEnvironment() {
    const PlexWebServices d = defaults();
    return {baseFromEnvironment("KIVO_PLEX_EPG_BASE", d.epgProvider),
            baseFromEnvironment("KIVO_PLEX_VOD_BASE", d.cloudVod),
            baseFromEnvironment("KIVO_PLEX_DISCOVER_BASE", d.discover),
            baseFromEnvironment("KIVO_PLEX_ACCOUNT_BASE", d.account),
            baseFromEnvironment("KIVO_PLEX_AUTH_BASE", d.signInPage),
            baseFromEnvironment("KIVO_PLEX_WEB_BASE", d.webApp)};
}

QString PlexWebServices::epgProviderAuthority() const {
    const std::optional<Uri> uri = Uri::parse(epgProvider);
    if (!uri || uri->host().isEmpty())
        return epgProvider.trimmed().toLower();
    return uri->port() ? uri->host() + QLatin1Char(':') + QString::number(*uri->port()) : uri->host();
}

} // namespace kivo
