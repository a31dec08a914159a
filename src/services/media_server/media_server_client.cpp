#include "services/media_server/media_server_client.h"

#include <stdexcept>

namespace kivo {

bool isBrowsedMediaServerLibrary(const MediaServerLibrary &library) {
    const QString type = library.type.value_or(QString()).trimmed().toLower();
    static const QStringList skipped{QStringLiteral("music"), QStringLiteral("books"),
                                     QStringLiteral("photos"), QStringLiteral("playlists"),
                                     QStringLiteral("livetv")};
    return type.isEmpty() || !skipped.contains(type);
}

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
