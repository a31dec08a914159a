// Owns the library's HTTP clients per traffic scope, the service clients and
// metadata enrichers built on them, rebuilt on every proxy change, and the
// sync-worker clients of the library. Uses downloads and the VOD titles
// (their enrichers are wired again on every rebuild).
#pragma once

#include "providers/library/sources/source_clients.h"
#include "services/network/network_settings.h"

#include <QHash>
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
class ForYouRemoteEnricher;
class HttpClient;
class JellyfinClient;
class LibraryProvider;
class PlexAccountClient;
class PlexClient;
class SegmentResolver;
class SerializdClient;
class SimklClient;
class SourceSyncClient;
class StalkerClient;
class SyncClient;
class TmdbClient;
class TmdbLocalDiscovery;
class TraktClient;
struct TraktCredentials;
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
class LibraryNetwork final : public SourceClients {
public:
    using SyncWorkerClientFactory = std::function<std::shared_ptr<SyncClient>()>;

    LibraryNetwork(LibraryProvider &library, LibraryClientBuilders builders, NetworkSettings settings,
                   SyncWorkerClientFactory syncWorkerClients = {});
    ~LibraryNetwork();
    LibraryNetwork(const LibraryNetwork &) = delete;
    LibraryNetwork &operator=(const LibraryNetwork &) = delete;

    // A proxy handshake failed; set by the holder (the settings record it).
    std::function<void(const QString &host, std::exception_ptr error)> onProxyHandshakeFailure;
    // The Trakt client refreshed the stored sign-in; set by the tracker part.
    std::function<void(const TraktCredentials &)> onTraktRefreshed;

    // How the owned clients reach the network (DNS fallback, timeouts).
    const NetworkSettings &settings() const { return m_settings; }
    const LibraryHttpClients &http() const { return m_http; }
    std::shared_ptr<HttpClient> httpClientFor(ProxyTrafficScope scope) const;
    std::shared_ptr<TmdbClient> tmdb() const { return m_tmdb; }
    std::shared_ptr<HttpClient> sourcesHttp() const override { return m_http.sources; }
    std::shared_ptr<CustomCatalogClient> customCatalog() const override { return m_customCatalog; }
    std::shared_ptr<XtreamClient> xtream() const override { return m_xtream; }
    std::shared_ptr<StalkerClient> stalker() const override { return m_stalker; }
    std::shared_ptr<SimklClient> simkl() const { return m_simkl; }
    std::shared_ptr<TraktClient> trakt() const { return m_trakt; }
    std::shared_ptr<SerializdClient> serializd() const { return m_serializd; }
    std::shared_ptr<BetaseriesClient> betaseries() const { return m_betaseries; }
    // A client of its own for one sign-in call, made by the root's builder
    // on the metadata scope's client, so it follows the user's proxy; null
    // without a builder.
    std::shared_ptr<SimklClient> newSimklClient() const;
    std::shared_ptr<SerializdClient> newSerializdClient() const;
    std::shared_ptr<SegmentResolver> segments() const { return m_segments; }
    std::shared_ptr<JellyfinClient> jellyfin() const override { return m_jellyfin; }
    std::shared_ptr<JellyfinClient> emby() const override { return m_emby; }
    std::shared_ptr<PlexClient> plex() const override { return m_plex; }
    std::shared_ptr<PlexAccountClient> plexAccount() const override { return m_plexAccount; }
    const std::shared_ptr<HttpClient> &ownedBaseHttpClient() const { return m_ownedBaseHttpClient; }
    const std::shared_ptr<HttpClient> &ownedProxyHttpClient() const { return m_ownedProxyHttpClient; }
    int networkRebuilds() const { return m_networkRebuilds; }
    // The for-you boosts and the discovery lists, on the TMDB, SIMKL and
    // Trakt clients of the last rebuild.
    ForYouRemoteEnricher &forYouRemote() const { return *m_forYouRemote; }
    TmdbLocalDiscovery &tmdbDiscovery() const { return *m_tmdbDiscovery; }

    // The factory of sync-worker clients the root handed, if any.
    const SyncWorkerClientFactory &syncWorkerClientFactory() const { return m_syncWorkerClientFactory; }
    // Per-source sync-worker clients the library created; the holder's
    // dispose closes them before the databases.
    QHash<QString, std::shared_ptr<SourceSyncClient>> &syncClients() { return m_syncClients; }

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
    // Builds the enrichers on the current clients and wires the VOD titles'.
    void wireEnrichers();

    LibraryProvider &m_library;
    LibraryClientBuilders m_builders;
    NetworkSettings m_settings;
    SyncWorkerClientFactory m_syncWorkerClientFactory;
    QHash<QString, std::shared_ptr<SourceSyncClient>> m_syncClients;
    std::unique_ptr<ForYouRemoteEnricher> m_forYouRemote;
    std::unique_ptr<TmdbLocalDiscovery> m_tmdbDiscovery;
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
