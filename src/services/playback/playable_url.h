#pragma once

#include <QString>
#include <optional>

namespace kivo {

struct MediaItem;

// Where the URL that the engine opens for an item comes from.
enum class PlayableUrlSource {
    // The library's offline copy of the item.
    offlineCopy,
    // The item's play URL as it stands.
    ownUrl,
    // A link the item's Stalker portal hands out.
    stalkerPortal,
    // The stored Xtream URL with the source's credentials put back.
    xtreamCredentials,
    // The media server's stream URL for the chosen quality.
    mediaServer,
    // The local stream of the torrent engine.
    torrent,
};

struct PlayableUrlPlan {
    PlayableUrlSource source = PlayableUrlSource::ownUrl;
    // Stop the active torrent stream before playing (every source but a torrent).
    bool stopTorrent = true;
    // Media on this device (an offline copy, a local file or a download): its
    // playlists may name local files.
    bool localMedia = false;
};

// How the session gets the playable URL of an item. Throws UserFacingError for a
// media-server item without a server item id, and for torrents on TV hosts.
PlayableUrlPlan planPlayableUrl(const MediaItem &item, bool hasOfflineCopy, bool playUrlLooksLikeTorrent,
                                bool tvHost);
// The media server's resolved stream URL; throws UserFacingError when there is none.
QString checkedServerStreamUrl(const std::optional<QString> &url);
// A torrent item titled "Torrent", "Torrent ..." or by its magnet link takes the
// title of the resolved stream.
bool torrentTitleIsPlaceholder(const QString &title);

} // namespace kivo
