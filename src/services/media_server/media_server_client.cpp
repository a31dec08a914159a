/*
 * Provides helpers for media server sources: one decides which libraries are browsed, one turns a
 * list item into a details record without a request, and one picks the client for a source type.
 */
#include "services/media_server/media_server_client.h"

#include <stdexcept>

namespace kivo {

// Compares the trimmed, lower-case type, so " LiveTV " is skipped too. A missing or unknown type
// keeps the library visible.
bool isBrowsedMediaServerLibrary(const MediaServerLibrary &library) {
    const QString type = library.type.value_or(QString()).trimmed().toLower();
    static const QStringList skipped{QStringLiteral("music"), QStringLiteral("books"),
                                     QStringLiteral("photos"), QStringLiteral("playlists"),
                                     QStringLiteral("livetv")};
    return type.isEmpty() || !skipped.contains(type);
}

MediaDetails mediaDetailsOfItem(const MediaItem &item) {
    MediaDetails details;
    details.id = item.id;
    details.mediaItemId = item.id;
    details.title = item.title;
    details.tmdbId = item.tmdbId;
    details.imdbId = item.imdbId;
    details.tvdbId = item.tvdbId;
    details.plot = item.plot;
    details.posterUrl = item.posterUrl;
    details.backdropUrl = item.backdropUrl;
    details.genres = item.genres;
    details.rating = item.rating;
    details.year = item.year;
    details.seasonNumber = item.seasonNumber;
    details.episodeNumber = item.episodeNumber;
    // Without a known duration the runtime stays at its default.
    if (item.duration)
        details.runtime = std::chrono::duration_cast<std::chrono::microseconds>(*item.duration);
    return details;
}

// Returns one of the references passed in, so the chosen client must outlive the result. Any other
// source type is a caller's mistake and throws std::logic_error.
MediaServerClient &mediaServerClientFor(IptvSourceType type, MediaServerClient &plex,
                                        MediaServerClient &jellyfin, MediaServerClient &emby) {
    switch (type) {
    case IptvSourceType::plex:
        return plex;
    case IptvSourceType::jellyfin:
        return jellyfin;
    case IptvSourceType::emby:
        return emby;
    default:
        break;
    }
    throw std::logic_error(
        (QStringLiteral("Not a media server type: ") + kIptvSourceTypeNames.name(type)).toStdString());
}

} // namespace kivo
