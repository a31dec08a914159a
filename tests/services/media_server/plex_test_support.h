#pragma once

#include "services/media_server/plex_client.h"
#include "services/network/platform_http_client.h"
#include "support/fake_plex_server.h"

#include <memory>

namespace kivo::test {

inline IptvSource plexSource(const QString &serverUrl,
                             std::optional<QString> token = QString::fromLatin1(FakePlexServer::kToken)) {
    IptvSource source(QStringLiteral("s1"), QStringLiteral("Living room"), IptvSourceType::plex, DateTime());
    source.serverUrl = serverUrl;
    source.password = std::move(token);
    return source;
}

inline PlexWebServices servicesOf(const FakePlexCloud &cloud) {
    PlexWebServices services = PlexWebServices::defaults();
    services.epgProvider = cloud.epgBase();
    services.cloudVod = cloud.vodBase();
    services.discover = cloud.discoverBase();
    services.webApp = cloud.webBase();
    return services;
}

inline IptvSource fastSource(const FakePlexCloud &cloud) {
    IptvSource source(QStringLiteral("fast1"), QStringLiteral("Plex Live TV"), IptvSourceType::plex,
                      DateTime());
    source.serverUrl = cloud.epgBase();
    source.password = QString::fromLatin1(FakePlexCloud::kToken);
    return source;
}

inline std::shared_ptr<PlexClient> makePlexClient(PlexWebServices services = PlexWebServices::defaults()) {
    auto client = std::make_shared<PlexClient>(createPlatformHttpClient(), std::move(services));
    client->setClientIdentifier(QStringLiteral("0c5b3a1e-profile-client"));
    return client;
}

} // namespace kivo::test
