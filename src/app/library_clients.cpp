#include "app/library_clients.h"

#include "core/clock.h"
#include "services/catalog/custom_catalog_client.h"
#include "services/iptv/stalker_client.h"
#include "services/iptv/xtream/xtream_client.h"

namespace kivo {

LibraryClientBuilders appLibraryClients(LibraryClientBuilders given, Clock *clock) {
    Clock *const clockOfClients = clock ? clock : &Clock::system();
    if (!given.customCatalog)
        given.customCatalog = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<CustomCatalogClient>(std::move(http));
        };
    if (!given.xtream)
        given.xtream = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<XtreamClient>(std::move(http));
        };
    if (!given.stalker)
        given.stalker = [clockOfClients](std::shared_ptr<HttpClient> http) {
            return std::make_shared<StalkerClient>(std::move(http), *clockOfClients);
        };
    return given;
}

} // namespace kivo
