/*
 * Wraps the input in a successful HttpResult and, once parseBody gives JSON, hands it to the Plex,
 * account, Jellyfin and Emby readers in turn. No step asks which server the answer resembles, so
 * each family of readers also meets the shapes of the others. The clients live as long as the
 * process, while the sources are built again for each parsed input.
 */
#include "core/errors.h"
#include "models/iptv_source.h"
#include "services/media_server/emby_client.h"
#include "services/media_server/jellyfin_client.h"
#include "services/media_server/media_server_json.h"
#include "services/media_server/plex_account_client.h"
#include "services/media_server/plex_client.h"
#include "services/media_server/plex_cloud_playable.h"
#include "services/network/http_client.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::media_json;

namespace {

// A refusal ends the whole callable, so one that holds a loop drops its remaining entries.
// Exceptions of other types pass through and end the process.
void readQuietly(const auto &read) {
    try {
        read();
    } catch (const DecodeError &) {
    } catch (const UserFacingError &) {
    }
}

// Builds a source in memory with a fixed id, name and login; callers choose only its type and
// address.
IptvSource server(IptvSourceType type, const char *url) {
    IptvSource s(QStringLiteral("fuzz"), QStringLiteral("Fuzz"), type, DateTime());
    s.serverUrl = QString::fromLatin1(url);
    s.username = QStringLiteral("user");
    s.password = QStringLiteral("token");
    return s;
}

} // namespace

// A media server's JSON answer: Plex (a MediaContainer of metadata, the
// account's resources and watchlist, a live tune answer), Jellyfin and Emby
// (items, a list of items, live channels), each mapped to rows the way the
// clients map them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    HttpResult result;
    result.status = 200;
    // This constructor copies the data, so the result owns its body.
    result.body = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<Json> body = parseBody(result);
    if (!body)
        return 0;

    // Built on the first input that parses and then reused, so anything a client remembers carries
    // over to later inputs.
    static PlexClient plex(nullptr);
    static JellyfinClient jellyfin(nullptr);
    static EmbyClient emby(nullptr);
    const IptvSource plexSource = server(IptvSourceType::plex, "http://plex.invalid:32400");
    const IptvSource jellyfinSource = server(IptvSourceType::jellyfin, "http://jellyfin.invalid:8096/");
    const IptvSource embySource = server(IptvSourceType::emby, "http://emby.invalid:8096");

    // One guard covers the whole Plex walk: if mapList refuses the list, the search collapse and
    // the calls for each entry are skipped for this input.
    readQuietly([&] {
        if (const std::optional<Json> container = PlexClient::container(result)) {
            const QList<Json> metadata = PlexClient::extractMetadataList(*container);
            plex.mapList(metadata, plexSource);
            plex.collapseSearchResults(metadata, 20, plexSource);
            for (const Json &meta : metadata) {
                plex.showShellFromEpisode(meta, plexSource);
                plexCloudMetadataIsListed(meta);
                plexCloudHasPlayableMedia(meta);
                plexCloudAvailabilityIsPlexHosted(meta);
                PlexClient::epgProviderPaths(meta);
                PlexClient::liveTuneId(meta);
                PlexClient::sessionMatchesChannel(meta, QStringLiteral("5.1"));
            }
        }
    });
    readQuietly([&] { PlexClient::extractLiveSessionUuid(*body); });
    readQuietly([&] { PlexAccountClient::parseWatchlistPage(*body); });
    readQuietly([&] {
        // A body that is not an array is passed on as a null pointer, which objectsOf has to
        // accept.
        for (const Json &entry : objectsOf(body->is_array() ? &*body : nullptr)) {
            const PlexServerResource resource = PlexServerResource::fromJson(entry);
            PlexAccountClient::orderedConnectionUris(resource);
            PlexAccountClient::preferredRemoteUri(resource);
        }
    });

    const Json *items = body->is_object() ? field(*body, "Items") : nullptr;
    const QList<Json> entries = items ? objectsOf(items) : objectsOf(body->is_array() ? &*body : nullptr);
    // When no entries were found and the body is an object, that object is mapped as a single
    // item, so a lone {"Id": "1"} still reaches the mappers.
    for (const Json &item : entries.isEmpty() && body->is_object() ? QList<Json>{*body} : entries) {
        // Each mapping is guarded by itself, so a refusal by one client skips neither the other
        // client nor the later items.
        readQuietly([&] { jellyfin.mapItem(item, jellyfinSource); });
        readQuietly([&] { jellyfin.mapLiveChannel(item, jellyfinSource); });
        readQuietly([&] { emby.mapItem(item, embySource); });
        readQuietly([&] { emby.mapLiveChannel(item, embySource); });
    }
    return 0;
}
