// The library's HTTP clients per traffic scope and the clients built on them.
#include "providers/library/network/library_network.h"

#include "providers/library/downloads/library_downloads.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_titles.h"
#include "providers/library_provider.h"

#include "compat/ui_yield.h"

#include "services/diagnostics/kivo_log.h"
#include "services/download/download_manager.h"
#include "services/images/kivo_image_cache.h"
#include "services/metadata/tmdb_client.h"
#include "services/metadata/tmdb_local_discovery.h"
#include "services/network/app_http_client.h"
#include "services/network/dns_fallback_http_client.h"
#include "services/network/fallback_http_client.h"
#include "services/network/prioritized_http_client.h"
#include "services/recommendations/for_you_remote_enricher.h"
#include "services/trakt/trakt_client.h"

#include <algorithm>

namespace kivo {

namespace {

// An empty builder gives a null client instead of a call on an empty std::function, so users of
// the built clients must expect null.
template <typename T>
std::shared_ptr<T> build(const LibraryClientBuilders::Builder<T> &builder, std::shared_ptr<HttpClient> http) {
    return builder ? builder(std::move(http)) : nullptr;
}

} // namespace

// The enrichers start on null clients because forYouRemote() and tmdbDiscovery() return references
// and need an object before any client is attached.
LibraryNetwork::LibraryNetwork(LibraryProvider &library, LibraryClientBuilders builders,
                               NetworkSettings settings, SyncWorkerClientFactory syncWorkerClients)
    : m_library(library), m_builders(std::move(builders)), m_settings(std::move(settings)),
      m_syncWorkerClientFactory(std::move(syncWorkerClients)),
      m_forYouRemote(std::make_unique<ForYouRemoteEnricher>(nullptr, nullptr, nullptr, library.clock())),
      m_tmdbDiscovery(std::make_unique<TmdbLocalDiscovery>(nullptr, library.clock())) {}

// Defined here because the header only forward-declares the enrichers, and unique_ptr needs their
// full types to delete them.
LibraryNetwork::~LibraryNetwork() = default;

// Reads m_tmdb, m_simkl and m_trakt, so those must be current first. The old enrichers are
// destroyed here, and references obtained from the accessors earlier end with them.
void LibraryNetwork::wireEnrichers() {
    m_forYouRemote = std::make_unique<ForYouRemoteEnricher>(m_tmdb, m_simkl, m_trakt, m_library.clock());
    m_tmdbDiscovery = std::make_unique<TmdbLocalDiscovery>(m_tmdb, m_library.clock());
    m_library.vod().titles().wireEnrichers();
}

// Asks the proxy settings on each call. With the proxy active for iptv but not for metadata, iptv
// gets the proxied client and metadata the direct one.
std::shared_ptr<HttpClient> LibraryNetwork::httpClientFor(ProxyTrafficScope scope) const {
    return m_library.networkSettings().proxy().isActiveFor(scope) ? m_http.proxied : m_http.direct;
}

std::shared_ptr<SimklClient> LibraryNetwork::newSimklClient() const {
    return build(m_builders.simkl, httpClientFor(ProxyTrafficScope::metadata));
}

std::shared_ptr<SerializdClient> LibraryNetwork::newSerializdClient() const {
    return build(m_builders.serializd, httpClientFor(ProxyTrafficScope::metadata));
}

// Passing the same client twice means there is no proxy: the fallback wrapper is skipped and both
// routes lead to that client.
void LibraryNetwork::attachScopedHttpClients(std::shared_ptr<HttpClient> direct,
                                              std::shared_ptr<HttpClient> proxied) {
    if (proxied != direct) {
        QPointer<LibraryProvider> self(&m_library);
        // Direct access is handed to the wrapper only if the settings allow it; otherwise it gets
        // null. The callback tests self before it reads the member through this, since the wrapper
        // is shared and can outlive the library.
        proxied = std::make_shared<FallbackHttpClient>(
            proxied, m_library.networkSettings().proxy().allowDirectFallback ? direct : nullptr,
            [self, this](const QString &host, std::exception_ptr error) {
                if (self && onProxyHandshakeFailure)
                    onProxyHandshakeFailure(host, error);
            });
    }
    LibraryHttpClients clients;
    clients.direct = direct;
    clients.proxied = proxied;
    // Must come before the scope clients below, because httpClientFor picks from m_http. Assigning
    // the whole struct also lets go of the scope clients of the previous round.
    m_http = clients;
    m_http.sources =
        std::make_shared<PrioritizedHttpClient>(httpClientFor(ProxyTrafficScope::iptv), m_library.interactiveGateShared());
    m_http.catalogs = std::make_shared<PrioritizedHttpClient>(httpClientFor(ProxyTrafficScope::catalogs),
                                                              m_library.interactiveGateShared());
    m_http.mediaServers = std::make_shared<PrioritizedHttpClient>(
        httpClientFor(ProxyTrafficScope::mediaServers), m_library.interactiveGateShared());
    m_http.metadata = httpClientFor(ProxyTrafficScope::metadata);
    m_http.downloads = httpClientFor(ProxyTrafficScope::downloads);

    const LibraryClientBuilders &b = m_builders;
    m_library.downloads().manager().setHttpClient(m_http.downloads);
    m_library.imageCache().setHttpClient(m_http.metadata);
    m_customCatalog = build(b.customCatalog, m_http.catalogs);
    m_xtream = build(b.xtream, m_http.sources);
    m_stalker = build(b.stalker, m_http.sources);
    m_simkl = build(b.simkl, m_http.metadata);
    m_tmdb = std::make_shared<TmdbClient>(m_http.metadata);
    m_trakt = build(b.trakt, m_http.metadata);
    // Null without a Trakt builder. The handler looks up onTraktRefreshed when a refresh happens,
    // so a callback set after this point is still found.
    if (m_trakt)
        m_trakt->setRefreshHandler(
            [self = QPointer<LibraryProvider>(&m_library)](const TraktCredentials &next) {
                if (self && self->network().onTraktRefreshed)
                    self->network().onTraktRefreshed(next);
            });
    m_serializd = build(b.serializd, m_http.metadata);
    m_betaseries = build(b.betaseries, m_http.metadata);
    // Placed after the TMDB, SIMKL and Trakt clients are made, as the enrichers take copies of
    // those pointers.
    wireEnrichers();
    m_segments = build(b.segments, m_http.metadata);
    m_jellyfin = build(b.jellyfin, m_http.mediaServers);
    m_emby = build(b.emby, m_http.mediaServers);
    m_plex = build(b.plex, m_http.mediaServers);
    m_plexAccount = build(b.plexAccount, m_http.mediaServers);
}

// One client serves both routes, so traffic goes direct until rebuildNetworkClients brings in a
// proxied one.
void LibraryNetwork::start() {
    m_ownedBaseHttpClient = createDnsFallbackHttpClient(m_settings);
    attachScopedHttpClients(m_ownedBaseHttpClient, m_ownedBaseHttpClient);
}

void LibraryNetwork::closeOwnedHttpClients() {
    // The members are emptied before closing, so a second call finds null and does nothing.
    auto base = std::exchange(m_ownedBaseHttpClient, nullptr);
    auto proxy = std::exchange(m_ownedProxyHttpClient, nullptr);
    for (const auto &client : {base, proxy == base ? nullptr : proxy}) {
        if (!client)
            continue;
        // A failing close is swallowed so that the other client still gets closed.
        try {
            client->close();
        } catch (...) {
        }
    }
}

QCoro::Task<> LibraryNetwork::rebuildNetworkClients() {
    QPointer<LibraryProvider> self(&m_library);
    Stopwatch watch(m_library.clock());
    closeOwnedHttpClients();
    auto direct = createDnsFallbackHttpClient(m_settings);
    std::shared_ptr<HttpClient> proxied = direct;
    // A copy, so the client created across the await and the journal line at the end describe the
    // same settings.
    const ProxySettings settings = m_library.networkSettings().proxy();
    if (settings.isActive())
        proxied = co_await createAppHttpClient(settings, m_settings);
    // The new clients are not in the members yet, so closeOwnedHttpClients could not reach them
    // and they are closed here, once if both are the same.
    if (!self || m_library.isDisposed()) {
        direct->close();
        if (proxied != direct)
            proxied->close();
        co_return;
    }
    m_ownedBaseHttpClient = direct;
    m_ownedProxyHttpClient = proxied == direct ? nullptr : proxied;
    attachScopedHttpClients(direct, proxied);
    // Counts finished rebuilds only; start() and an abandoned rebuild leave it as it is.
    ++m_networkRebuilds;
    KivoLog::i(QStringLiteral("net"),
               QStringLiteral("rebuild in %1ms proxy=%2")
                   .arg(watch.elapsedMs())
                   .arg(settings.isActive() ? QStringLiteral("true") : QStringLiteral("false")));
}

// The events wifi, wifi, none, wifi give connectivityRestored for the first and the last: the
// second is a repeat, and none only informs the downloads. Lists are compared in order, so the
// same results in another order count as a change.
void LibraryNetwork::handleConnectivityChange(const QList<ConnectivityResult> &results) {
    if (m_library.isDisposed() || (m_lastConnectivity && *m_lastConnectivity == results))
        return;
    m_lastConnectivity = results;
    m_library.downloads().manager().onNetworkChanged();
    // An empty list has no match and counts as not connected.
    const bool connected = std::any_of(results.begin(), results.end(),
                                       [](ConnectivityResult r) { return r != ConnectivityResult::none; });
    if (connected)
        emit m_library.connectivityRestored();
}

} // namespace kivo
