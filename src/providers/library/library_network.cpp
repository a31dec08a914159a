// The library's HTTP clients per traffic scope, proxy failures and tests,
// and the settings savers of the settings screens.
#include "providers/library_provider.h"

#include "providers/library/downloads/library_downloads.h"

#include "compat/persist_after_frame.h"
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
#include "services/network/proxy_errors.h"
#include "services/network/proxy_probe.h"
#include "services/recommendations/for_you_remote_enricher.h"
#include "services/storage/library_store.h"
#include "services/torrent/torrent_stream_service.h"

namespace kivo {

namespace {

// Builds the HTTP clients and the services on top of them, and applies and stores settings
// changes. A rebuild closes the owned clients, creates a direct one and, with an active proxy, a
// proxied one, then hands both to the attach step, which picks one per traffic scope and recreates
// the services with it. Failures seen by the proxied client flow back into the proxy failure
// fields, which a passed test or a saved proxy setting clears. The savers change the field in
// memory first and write to the store afterwards.
template <typename T>
std::shared_ptr<T> build(const LibraryClientBuilders::Builder<T> &builder, std::shared_ptr<HttpClient> http) {
    return builder ? builder(std::move(http)) : nullptr;
}

} // namespace

// Reads the current proxy settings together with m_http, so both must be up to date before a scope
// is resolved. Without a proxy the two clients are the same object and the choice makes no
// difference.
std::shared_ptr<HttpClient> LibraryProvider::httpClientFor(ProxyTrafficScope scope) const {
    return proxySettings.isActiveFor(scope) ? m_http.proxied : m_http.direct;
}

// Replaces the whole client set and the services built on it. Services keep the client they were
// built with, so a changed proxy or scope reaches them only through another pass here.
void LibraryProvider::attachScopedHttpClients(std::shared_ptr<HttpClient> direct,
                                              std::shared_ptr<HttpClient> proxied) {
    // Equal pointers mean that no proxy is in use, so there is nothing to wrap. The failure
    // callback holds a QPointer because the client can outlive the library.
    if (proxied != direct) {
        QPointer<LibraryProvider> self(this);
        proxied = std::make_shared<FallbackHttpClient>(proxied,
                                                       proxySettings.allowDirectFallback ? direct : nullptr,
                                                       [self](const QString &host, std::exception_ptr error) {
                                                           if (self)
                                                               self->onProxyHandshakeFailure(host, error);
                                                       });
    }
    LibraryHttpClients clients;
    clients.direct = direct;
    clients.proxied = proxied;
    // Must come before the scope lookups below, because httpClientFor picks from m_http.direct and
    // m_http.proxied.
    m_http = clients;
    // Sources, catalogues and media servers share one interactive gate; metadata and downloads use
    // their client without it.
    m_http.sources =
        std::make_shared<PrioritizedHttpClient>(httpClientFor(ProxyTrafficScope::iptv), m_interactiveGate);
    m_http.catalogs = std::make_shared<PrioritizedHttpClient>(httpClientFor(ProxyTrafficScope::catalogs),
                                                              m_interactiveGate);
    m_http.mediaServers = std::make_shared<PrioritizedHttpClient>(
        httpClientFor(ProxyTrafficScope::mediaServers), m_interactiveGate);
    m_http.metadata = httpClientFor(ProxyTrafficScope::metadata);
    m_http.downloads = httpClientFor(ProxyTrafficScope::downloads);

    const LibraryClientBuilders &b = m_options.clients;
    m_downloads->manager().setHttpClient(m_http.downloads);
    m_imageCache->setHttpClient(m_http.metadata);
    m_customCatalog = build(b.customCatalog, m_http.catalogs);
    m_xtream = build(b.xtream, m_http.sources);
    m_stalker = build(b.stalker, m_http.sources);
    m_simkl = build(b.simkl, m_http.metadata);
    m_tmdb = std::make_shared<TmdbClient>(m_http.metadata);
    m_trakt = build(b.trakt, m_http.metadata);
    m_serializd = build(b.serializd, m_http.metadata);
    m_betaseries = build(b.betaseries, m_http.metadata);
    // Needs the new m_tmdb, m_simkl and m_trakt, so it must stay below their creation.
    wireEnrichers();
    m_segments = build(b.segments, m_http.metadata);
    m_jellyfin = build(b.jellyfin, m_http.mediaServers);
    m_emby = build(b.emby, m_http.mediaServers);
    m_plex = build(b.plex, m_http.mediaServers);
    m_plexAccount = build(b.plexAccount, m_http.mediaServers);
}

// Rebuilds the helpers that were given the earlier service pointers; they would otherwise go on
// using the former clients. The optional hook runs last, when both helpers exist.
void LibraryProvider::wireEnrichers() {
    m_forYouRemote = std::make_unique<ForYouRemoteEnricher>(m_tmdb, m_simkl, m_trakt);
    m_tmdbDiscovery = std::make_unique<TmdbLocalDiscovery>(m_tmdb);
    if (m_options.clients.wireEnrichers)
        m_options.clients.wireEnrichers();
}

// Takes the pointers out of the members first, so a second call finds nothing to close. An
// exception from one close is swallowed so that the other client is still closed.
void LibraryProvider::closeOwnedHttpClients() {
    auto base = std::exchange(m_ownedBaseHttpClient, nullptr);
    auto proxy = std::exchange(m_ownedProxyHttpClient, nullptr);
    for (const auto &client : {base, proxy == base ? nullptr : proxy}) {
        if (!client)
            continue;
        try {
            client->close();
        } catch (...) {
        }
    }
}

// Creating the proxied client can suspend, so the settings are copied beforehand and the library
// is checked again afterwards. The new clients become members only after that check.
QCoro::Task<> LibraryProvider::rebuildNetworkClients() {
    QPointer<LibraryProvider> self(this);
    Stopwatch watch(*m_clock);
    closeOwnedHttpClients();
    auto direct = createDnsFallbackHttpClient(m_options.network);
    std::shared_ptr<HttpClient> proxied = direct;
    const ProxySettings settings = proxySettings;
    if (settings.isActive())
        proxied = co_await createAppHttpClient(settings, m_options.network);
    // Nobody owns the new clients yet, so they are closed here; the comparison keeps a shared
    // client from being closed twice.
    if (!self || m_disposed) {
        direct->close();
        if (proxied != direct)
            proxied->close();
        co_return;
    }
    m_ownedBaseHttpClient = direct;
    // Null when there is no separate proxy client, which leaves a single owner entry for the
    // direct one.
    m_ownedProxyHttpClient = proxied == direct ? nullptr : proxied;
    attachScopedHttpClients(direct, proxied);
    ++m_networkRebuilds;
    KivoLog::i(QStringLiteral("net"),
               QStringLiteral("rebuild in %1ms proxy=%2")
                   .arg(watch.elapsedMs())
                   .arg(settings.isActive() ? QStringLiteral("true") : QStringLiteral("false")));
}

// Names the configured proxy host, or the requested host when the setting is blank. Repeated
// failures refresh the fields, but listeners are told only on the change from no failure to
// failure, so a burst of failing requests causes one notification.
void LibraryProvider::onProxyHandshakeFailure(const QString &host, std::exception_ptr error) {
    if (m_disposed)
        return;
    const bool hadFailure = proxyFailureMessage.has_value();
    const QString proxyHost = proxySettings.host.trimmed();
    proxyFailureHost = proxyHost.isEmpty() ? host : proxyHost;
    proxyFailureMessage = describeProxyError(error);
    proxyFailureIsAuth = isProxyAuthFailure(error);
    if (!hadFailure)
        notifyListeners();
}

void LibraryProvider::clearProxyFailure() {
    proxyFailureHost.reset();
    proxyFailureMessage.reset();
    proxyFailureIsAuth = false;
}

// Probes the given settings without applying or saving them. The result is returned even if the
// library is gone by then; only the failure fields and the notification depend on it.
QCoro::Task<ProxyProbeResult> LibraryProvider::testProxyConnection(ProxySettings settings) {
    QPointer<LibraryProvider> self(this);
    const ProxyProbeResult result = co_await probeProxy(settings, m_options.network);
    if (!self || m_disposed)
        co_return result;
    if (result.passed()) {
        // A pass is announced only if there was a failure to clear.
        if (proxyFailureMessage) {
            clearProxyFailure();
            notifyListeners();
        }
        co_return result;
    }
    proxyFailureHost = settings.host.trimmed();
    proxyFailureMessage = result.message;
    proxyFailureIsAuth = result.authFailure;
    notifyListeners();
    co_return result;
}

// The field is set before the rebuild because rebuildNetworkClients and httpClientFor read it. The
// store is written first, so if that write throws, the clients stay as they are. Torrent streams
// get the settings separately, after the rebuild.
QCoro::Task<> LibraryProvider::saveProxySettings(ProxySettings settings) {
    QPointer<LibraryProvider> self(this);
    proxySettings = settings;
    LibraryStore store = *m_store;
    co_await store.saveProxySettings(settings);
    if (!self || m_disposed)
        co_return;
    co_await rebuildNetworkClients();
    if (!self || m_disposed)
        co_return;
    m_torrentStreams->applyProxySettings(settings);
    clearProxyFailure();
    notifyListeners();
    noteSyncableChange();
}

namespace {

// Sets nothing itself: runs the store write after the next frame, then
// notes a syncable change when asked and the library still lives.
// Completes after the next frame (or 64 ms).
QCoro::Task<> afterFrame(Clock *clock) {
    co_await persistAfterFrame([]() -> QCoro::Task<> { co_return; }, clock);
}

} // namespace

// Shows the new value at once and leaves the disk write until after the next frame.
QCoro::Task<> LibraryProvider::saveTrackLanguageSettings(TrackLanguageSettings settings) {
    trackLanguageSettings = settings;
    notifyListenersAfterIdle();
    // A local copy, so the write after the wait does not reach through the library, which may be
    // destroyed meanwhile. Only the sync note needs it alive.
    LibraryStore store = *m_store;
    QPointer<LibraryProvider> self(this);
    co_await afterFrame(m_clock);
    co_await store.saveTrackLanguageSettings(settings);
    if (self && !self->isDisposed())
        self->noteSyncableChange();
}

QCoro::Task<> LibraryProvider::saveDisplaySettings(DisplaySettings settings) {
    displaySettings = settings;
    notifyListenersAfterIdle();
    LibraryStore store = *m_store;
    QPointer<LibraryProvider> self(this);
    co_await afterFrame(m_clock);
    co_await store.saveDisplaySettings(settings);
    if (self && !self->isDisposed())
        self->noteSyncableChange();
}

QCoro::Task<> LibraryProvider::saveSkipSettings(SkipSegmentSettings settings) {
    skipSettings = settings;
    notifyListenersAfterIdle();
    LibraryStore store = *m_store;
    QPointer<LibraryProvider> self(this);
    co_await afterFrame(m_clock);
    co_await store.saveSkipSettings(settings);
    if (self && !self->isDisposed())
        self->noteSyncableChange();
}

// Compares the normalized list, so input that differs only in ways normalizing removes causes
// neither a write nor a notification. The normalized form is also what gets stored.
QCoro::Task<> LibraryProvider::setCyclePlaybackSpeeds(QList<double> speeds) {
    const QList<double> normalized = LibraryStore::normalizePlaybackSpeeds(speeds);
    if (normalized == cyclePlaybackSpeeds)
        co_return;
    cyclePlaybackSpeeds = normalized;
    notifyListenersAfterIdle();
    LibraryStore store = *m_store;
    QPointer<LibraryProvider> self(this);
    co_await afterFrame(m_clock);
    co_await store.saveCyclePlaybackSpeeds(normalized);
    if (self && !self->isDisposed())
        self->noteSyncableChange();
}

// Unlike the savers above, this one notes no syncable change.
QCoro::Task<> LibraryProvider::saveCastServerTranscodeFallback(bool on) {
    if (castServerTranscodeFallback == on)
        co_return;
    castServerTranscodeFallback = on;
    notifyListenersAfterIdle();
    LibraryStore store = *m_store;
    QPointer<LibraryProvider> self(this);
    co_await afterFrame(m_clock);
    co_await store.saveCastServerTranscodeFallback(on);
}

QCoro::Task<> LibraryProvider::saveSoftwareVideoDecoder(bool on) {
    if (softwareVideoDecoder == on)
        co_return;
    softwareVideoDecoder = on;
    notifyListenersAfterIdle();
    LibraryStore store = *m_store;
    QPointer<LibraryProvider> self(this);
    co_await afterFrame(m_clock);
    co_await store.saveSoftwareVideoDecoder(on);
}

// Goes straight to the store: no field is kept here and no listener is told.
QCoro::Task<> LibraryProvider::saveBrowsePanelCollapsed(bool collapsed) {
    LibraryStore store = *m_store;
    co_await store.saveBrowsePanelCollapsed(collapsed);
}

QCoro::Task<bool> LibraryProvider::loadBrowsePanelCollapsed() {
    LibraryStore store = *m_store;
    co_return co_await store.loadBrowsePanelCollapsed();
}

// Yields true without asking when the tip was seen, a proxy is active or no prompt is set;
// otherwise the prompt's answer decides.
QCoro::Task<bool> LibraryProvider::maybePromptTorrentVpnTip() {
    if (torrentVpnTipSeen || proxySettings.isActive() || !torrentVpnTipPrompt)
        co_return true;
    // The copy keeps the callable alive while it is awaited, even if the member is replaced.
    auto prompt = torrentVpnTipPrompt;
    co_return co_await prompt();
}

QCoro::Task<> LibraryProvider::markTorrentVpnTipSeen() {
    if (torrentVpnTipSeen)
        co_return;
    // Set before the write suspends, so a second call in the meantime returns at once.
    torrentVpnTipSeen = true;
    LibraryStore store = *m_store;
    co_await store.saveTorrentVpnTipSeen();
}

} // namespace kivo
