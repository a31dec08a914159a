// Owns the library's HTTP clients per traffic scope and the service clients
// built on them, rebuilt on every proxy change. Uses downloads.
#pragma once

#include "services/network/network_settings.h"

#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class BetaseriesClient;
class CustomCatalogClient;
class HttpClient;
class JellyfinClient;
class LibraryProvider;
class PlexAccountClient;
class PlexClient;
class SegmentResolver;
class SerializdClient;
class SimklClient;
class StalkerClient;
class TmdbClient;
class TraktClient;
class XtreamClient;
enum class ProxyTrafficScope;

// One platform connectivity answer per network interface.
enum class ConnectivityResult { none, wifi, ethernet, mobile, vpn, other };

// The HTTP clients of one library, all built from one direct client and,
// with the proxy on, one proxied client. Replaced as a whole on every rebuild.
struct LibraryHttpClients {
    std::shared_ptr<HttpClient> direct;
    // The proxied client (wrapped in the fallback client), or the direct one.
    std::shared_ptr<HttpClient> proxied;
    // Prioritised on the library's interactive work gate.
    std::shared_ptr<HttpClient> sources;
    std::shared_ptr<HttpClient> catalogs;
    std::shared_ptr<HttpClient> mediaServers;
    // Straight to their scope client, without the gate.
    std::shared_ptr<HttpClient> metadata;
    std::shared_ptr<HttpClient> downloads;
};

// How the clients of later subsystems are made on a scoped HTTP client.
struct LibraryClientBuilders {
    template <typename T> using Builder = std::function<std::shared_ptr<T>(std::shared_ptr<HttpClient>)>;
    Builder<CustomCatalogClient> customCatalog;
    Builder<XtreamClient> xtream;
    Builder<StalkerClient> stalker;
    Builder<SimklClient> simkl;
    Builder<TraktClient> trakt;
    Builder<SerializdClient> serializd;
    Builder<BetaseriesClient> betaseries;
    Builder<SegmentResolver> segments;
    Builder<JellyfinClient> jellyfin;
    Builder<JellyfinClient> emby;
    Builder<PlexClient> plex;
    Builder<PlexAccountClient> plexAccount;
};

// The network clients of a library; lives and dies with its holder.
class LibraryNetwork {
public:
    LibraryNetwork(LibraryProvider &library, LibraryClientBuilders builders, NetworkSettings settings)
        : m_library(library), m_builders(std::move(builders)), m_settings(std::move(settings)) {}
    LibraryNetwork(const LibraryNetwork &) = delete;
    LibraryNetwork &operator=(const LibraryNetwork &) = delete;

    // A proxy handshake failed; set by the holder (the settings record it).
    std::function<void(const QString &host, std::exception_ptr error)> onProxyHandshakeFailure;

    // How the owned clients reach the network (DNS fallback, timeouts).
    const NetworkSettings &settings() const { return m_settings; }
    const LibraryHttpClients &http() const { return m_http; }
    std::shared_ptr<HttpClient> httpClientFor(ProxyTrafficScope scope) const;
    std::shared_ptr<TmdbClient> tmdb() const { return m_tmdb; }
    std::shared_ptr<CustomCatalogClient> customCatalog() const { return m_customCatalog; }
    std::shared_ptr<XtreamClient> xtream() const { return m_xtream; }
    std::shared_ptr<StalkerClient> stalker() const { return m_stalker; }
    std::shared_ptr<SimklClient> simkl() const { return m_simkl; }
    std::shared_ptr<TraktClient> trakt() const { return m_trakt; }
    std::shared_ptr<SerializdClient> serializd() const { return m_serializd; }
    std::shared_ptr<BetaseriesClient> betaseries() const { return m_betaseries; }
    std::shared_ptr<SegmentResolver> segments() const { return m_segments; }
    std::shared_ptr<JellyfinClient> jellyfin() const { return m_jellyfin; }
    std::shared_ptr<JellyfinClient> emby() const { return m_emby; }
    std::shared_ptr<PlexClient> plex() const { return m_plex; }
    std::shared_ptr<PlexAccountClient> plexAccount() const { return m_plexAccount; }
    const std::shared_ptr<HttpClient> &ownedBaseHttpClient() const { return m_ownedBaseHttpClient; }
    const std::shared_ptr<HttpClient> &ownedProxyHttpClient() const { return m_ownedProxyHttpClient; }
    int networkRebuilds() const { return m_networkRebuilds; }

    // The owned direct client of the network settings, and the scoped
    // clients on it; called once by the holder as it is built.
    void start();
    QCoro::Task<> rebuildNetworkClients();
    void attachScopedHttpClients(std::shared_ptr<HttpClient> direct, std::shared_ptr<HttpClient> proxied);
    void closeOwnedHttpClients();

    // A connectivity event; a repeat of the previous one is ignored. A
    // connection wakes the downloads and raises connectivityRestored.
    void handleConnectivityChange(const QList<ConnectivityResult> &results);
    void forgetConnectivity() { m_lastConnectivity.reset(); }

private:
    LibraryProvider &m_library;
    LibraryClientBuilders m_builders;
    NetworkSettings m_settings;
    std::shared_ptr<HttpClient> m_ownedBaseHttpClient;
    std::shared_ptr<HttpClient> m_ownedProxyHttpClient;
    LibraryHttpClients m_http;
    std::shared_ptr<TmdbClient> m_tmdb;
    std::shared_ptr<CustomCatalogClient> m_customCatalog;
    std::shared_ptr<XtreamClient> m_xtream;
    std::shared_ptr<StalkerClient> m_stalker;
    std::shared_ptr<SimklClient> m_simkl;
    std::shared_ptr<TraktClient> m_trakt;
    std::shared_ptr<SerializdClient> m_serializd;
    std::shared_ptr<BetaseriesClient> m_betaseries;
    std::shared_ptr<SegmentResolver> m_segments;
    std::shared_ptr<JellyfinClient> m_jellyfin;
    std::shared_ptr<JellyfinClient> m_emby;
    std::shared_ptr<PlexClient> m_plex;
    std::shared_ptr<PlexAccountClient> m_plexAccount;
    int m_networkRebuilds = 0;
    std::optional<QList<ConnectivityResult>> m_lastConnectivity;
};

} // namespace kivo
