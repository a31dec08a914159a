/*
 * Completes a set of client builders for the library: a slot that is already filled stays, an
 * empty one gets the program's own client. Nothing is connected or created here, since each
 * builder makes its client when it is called with an HTTP client. The clock and the image cache
 * are picked once and captured by the builders as plain pointers, so both must outlive the
 * builders and the clients made from them.
 */
#include "app/library_clients.h"

#include "core/clock.h"
#include "platform/kivo_host.h"
#include "platform/layout_mode.h"
#include "platform/tv_platform.h"
#include "services/catalog/custom_catalog_client.h"
#include "services/images/kivo_image_cache.h"
#include "services/iptv/stalker_client.h"
#include "services/iptv/xtream/xtream_client.h"
#include "services/media_server/emby_client.h"
#include "services/media_server/jellyfin_client.h"
#include "services/media_server/plex_account_client.h"
#include "services/media_server/plex_client.h"
#include "services/betaseries/betaseries_client.h"
#include "services/segments/segment_resolver.h"
#include "services/serializd/serializd_client.h"
#include "services/simkl/simkl_client.h"
#include "services/trakt/trakt_client.h"

#include <QCoreApplication>

namespace kivo {

namespace {

// This device's identity towards catalogue servers.
CatalogClientProfile catalogProfileOfThisDevice() {
    // Read again for each catalogue client that is built, so the application's version must be set
    // before the first one. Tizen is tested before webOS, and whatever is neither counts as
    // desktop.
    CatalogDeviceFacts facts;
    facts.host = KivoHost::isTizen()   ? CatalogHostKind::tizen
                 : KivoHost::isWebOs() ? CatalogHostKind::webos
                                       : CatalogHostKind::desktop;
    facts.tvShell = TvPlatform::isTvShell();
    facts.desktopUi = DesktopUi::enabled();
    return catalogClientProfileForDevice(QCoreApplication::applicationVersion(), facts);
}

} // namespace

LibraryClientBuilders appLibraryClients(LibraryClientBuilders given, Clock *clock, KivoImageCache *images) {
    // Null means the shared defaults: the system clock and the process-wide image cache. A test
    // that passes its own clock gets it in each client below that takes one.
    Clock *const clockOfClients = clock ? clock : &Clock::system();
    KivoImageCache *const artwork = images ? images : &KivoImageCache::instance();
    // Each slot is tested by itself, so a caller can replace one client and still get the standard
    // ones for the rest.
    if (!given.customCatalog)
        given.customCatalog = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<CustomCatalogClient>(std::move(http), catalogProfileOfThisDevice());
        };
    if (!given.xtream)
        given.xtream = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<XtreamClient>(std::move(http));
        };
    if (!given.stalker)
        given.stalker = [clockOfClients](std::shared_ptr<HttpClient> http) {
            return std::make_shared<StalkerClient>(std::move(http), *clockOfClients);
        };
    if (!given.simkl)
        given.simkl = [clockOfClients](std::shared_ptr<HttpClient> http) {
            return std::make_shared<SimklClient>(std::move(http), *clockOfClients);
        };
    if (!given.trakt)
        given.trakt = [clockOfClients](std::shared_ptr<HttpClient> http) {
            return std::make_shared<TraktClient>(std::move(http), *clockOfClients);
        };
    if (!given.serializd)
        given.serializd = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<SerializdClient>(std::move(http));
        };
    if (!given.betaseries)
        given.betaseries = [clockOfClients](std::shared_ptr<HttpClient> http) {
            return std::make_shared<BetaseriesClient>(std::move(http), *clockOfClients);
        };
    if (!given.segments)
        given.segments = [clockOfClients](std::shared_ptr<HttpClient> http) {
            return std::make_shared<SegmentResolver>(std::move(http), *clockOfClients);
        };
    // The web service settings come from the environment at the time a client is built, not when
    // this function runs. The image cache is set before the client is handed out, so no caller
    // gets a client without it.
    if (!given.plex)
        given.plex = [artwork, clockOfClients](std::shared_ptr<HttpClient> http) {
            auto client =
                std::make_shared<PlexClient>(std::move(http), PlexWebServices::fromEnvironment(), clockOfClients);
            client->setImageCache(artwork);
            return client;
        };
    if (!given.plexAccount)
        given.plexAccount = [clockOfClients](std::shared_ptr<HttpClient> http) {
            return std::make_shared<PlexAccountClient>(std::move(http), PlexWebServices::fromEnvironment(),
                                                       clockOfClients);
        };
    if (!given.jellyfin)
        given.jellyfin = [artwork, clockOfClients](std::shared_ptr<HttpClient> http) {
            auto client = std::make_shared<JellyfinClient>(std::move(http), false, clockOfClients);
            client->setImageCache(artwork);
            return client;
        };
    // The builder hands the Emby client out as a JellyfinClient, the type it is derived from, so
    // code written for one serves both.
    if (!given.emby)
        given.emby = [artwork,
                      clockOfClients](std::shared_ptr<HttpClient> http) -> std::shared_ptr<JellyfinClient> {
            auto client = std::make_shared<EmbyClient>(std::move(http), clockOfClients);
            client->setImageCache(artwork);
            return client;
        };
    return given;
}

} // namespace kivo
