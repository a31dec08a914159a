/*
 * Decides where an item's URL comes from, without resolving it, and checks the results of that
 * resolving. The plan is a chain of tests in which the first match wins: offline copy, torrent,
 * the item's own or IPTV URL, then media server, so reordering them changes the outcome.
 */
#include "services/playback/playable_url.h"

#include "core/errors.h"
#include "models/media_item.h"

namespace kivo {

PlayableUrlPlan planPlayableUrl(const MediaItem &item, bool hasOfflineCopy, bool playUrlLooksLikeTorrent,
                                bool tvHost) {
    // Downloads are files of this device like local files.
    const bool localMedia = item.origin == MediaOrigin::localFile || item.origin == MediaOrigin::download;
    // Tested before the torrent case, so a torrent item with an offline copy plays on a TV host
    // instead of throwing.
    if (hasOfflineCopy)
        return {PlayableUrlSource::offlineCopy, true, true};
    if (item.origin == MediaOrigin::torrent || playUrlLooksLikeTorrent) {
        if (tvHost)
            throw UserFacingError(QStringLiteral("Torrents are not supported on this device."));
        // stopTorrent is false because the stream to play is the torrent engine's own.
        return {PlayableUrlSource::torrent, false, localMedia};
    }
    const bool serverOrigin = item.origin == MediaOrigin::plex || item.origin == MediaOrigin::jellyfin ||
                              item.origin == MediaOrigin::emby;
    // An item of another origin still goes to the media server when it has a server id and an
    // empty play URL.
    if (!serverOrigin && (!item.serverItemId || !item.playUrl.isEmpty())) {
        const PlayableUrlSource source =
            item.origin == MediaOrigin::iptvStalker  ? PlayableUrlSource::stalkerPortal
            : item.origin == MediaOrigin::iptvXtream ? PlayableUrlSource::xtreamCredentials
                                                     : PlayableUrlSource::ownUrl;
        return {source, true, localMedia};
    }
    // An id of only spaces counts as missing.
    if (!item.serverItemId || item.serverItemId->trimmed().isEmpty())
        throw UserFacingError(QStringLiteral(
            "Could not resolve media server stream URL (missing server item id — re-sync the source)"));
    return {PlayableUrlSource::mediaServer, true, localMedia};
}

QString checkedServerStreamUrl(const std::optional<QString> &url) {
    if (!url || url->isEmpty())
        throw UserFacingError(QStringLiteral("Could not resolve media server stream URL"));
    return *url;
}

bool torrentTitleIsPlaceholder(const QString &title) {
    // The trailing space matters: "Torrent 12" is a placeholder, "Torrential" is not.
    return title == QLatin1String("Torrent") || title.startsWith(QLatin1String("Torrent ")) ||
           title.toLower().startsWith(QLatin1String("magnet"));
}

} // namespace kivo
