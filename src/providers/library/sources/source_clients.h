// The network clients the sources part syncs, probes and signs in with. The
// library's network part lends them; they are rebuilt on proxy changes, so
// each use asks again.
#pragma once

#include <memory>

namespace kivo {

class CustomCatalogClient;
class HttpClient;
class JellyfinClient;
class PlexAccountClient;
class PlexClient;
class StalkerClient;
class XtreamClient;

class SourceClients {
public:
    virtual ~SourceClients() = default;

    // Prioritised on the library's interactive work gate.
    virtual std::shared_ptr<HttpClient> sourcesHttp() const = 0;
    virtual std::shared_ptr<CustomCatalogClient> customCatalog() const = 0;
    virtual std::shared_ptr<XtreamClient> xtream() const = 0;
    virtual std::shared_ptr<StalkerClient> stalker() const = 0;
    virtual std::shared_ptr<JellyfinClient> jellyfin() const = 0;
    virtual std::shared_ptr<JellyfinClient> emby() const = 0;
    virtual std::shared_ptr<PlexClient> plex() const = 0;
    virtual std::shared_ptr<PlexAccountClient> plexAccount() const = 0;
};

} // namespace kivo
