/*
 * Checks where the URL of a play request comes from. planPlayableUrl takes an item with three
 * flags and returns a source, whether to stop the torrent and whether the media is local. Requests
 * that cannot be played throw UserFacingError, and its text is compared word for word. A separate
 * test covers titles that count as torrent placeholders.
 */
#include "core/errors.h"
#include "models/media_item.h"
#include "services/playback/playable_url.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

MediaItem item(MediaOrigin origin, QString url, std::optional<QString> serverId = std::nullopt) {
    MediaItem m(QStringLiteral("id"), QStringLiteral("Title"), std::move(url), MediaKind::vod, origin);
    m.serverItemId = std::move(serverId);
    return m;
}

} // namespace

TEST(PlayableUrl, SourceOfEachItem) {
    using S = PlayableUrlSource;
    struct Case {
        const char *name;
        MediaItem item;
        bool offline, looksTorrent, tv;
        S source;
        bool stopTorrent, local;
    };
    // Several rows fit more than one source and so fix the precedence. The offline flag wins even
    // with both the torrent and TV flags set. A server id alone does not override an item's own
    // URL, yet a jellyfin item goes to the server although it has one. stopTorrent is false just
    // in the torrent row.
    const Case cases[] = {
        {"offline copy beats a torrent", item(MediaOrigin::torrent, "magnet:?xt=1"), true, true, true,
         S::offlineCopy, true, true},
        {"offline copy beats a server item", item(MediaOrigin::plex, "", "42"), true, false, false,
         S::offlineCopy, true, true},
        {"plain network URL", item(MediaOrigin::url, "rtsp://cam/live"), false, false, false, S::ownUrl, true,
         false},
        {"local file", item(MediaOrigin::localFile, "/media/a.mkv"), false, false, false, S::ownUrl, true,
         true},
        {"download", item(MediaOrigin::download, "/data/dl/a.mp4"), false, false, false, S::ownUrl, true,
         true},
        {"stalker", item(MediaOrigin::iptvStalker, "ffmpeg http://x"), false, false, false, S::stalkerPortal,
         true, false},
        {"xtream", item(MediaOrigin::iptvXtream, "http://x/live/1.ts"), false, false, false,
         S::xtreamCredentials, true, false},
        {"server id with own URL", item(MediaOrigin::iptvM3u, "http://x/a", "9"), false, false, false,
         S::ownUrl, true, false},
        {"server id without URL", item(MediaOrigin::url, "", "9"), false, false, false, S::mediaServer, true,
         false},
        {"jellyfin", item(MediaOrigin::jellyfin, "http://j/a", "7"), false, false, false, S::mediaServer,
         true, false},
        {"magnet link of a URL item", item(MediaOrigin::url, "magnet:?xt=1"), false, true, false, S::torrent,
         false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = planPlayableUrl(c.item, c.offline, c.looksTorrent, c.tv);
        EXPECT_EQ(plan.source, c.source);
        EXPECT_EQ(plan.stopTorrent, c.stopTorrent);
        EXPECT_EQ(plan.localMedia, c.local);
    }
}

TEST(PlayableUrl, Failures) {
    // Returns the text of the UserFacingError that fn throws, or a null string if fn returns
    // normally, so a missing throw fails the comparison.
    const auto message = [](auto &&fn) {
        try {
            fn();
        } catch (const UserFacingError &e) {
            return e.message();
        }
        return QString();
    };
    // A server id made of blanks counts as missing.
    EXPECT_EQ(message([] { planPlayableUrl(item(MediaOrigin::plex, "", "  "), false, false, false); }),
              "Could not resolve media server stream URL (missing server item id — re-sync the source)");
    // An emby item needs the id even though it has a URL.
    EXPECT_EQ(message([] { planPlayableUrl(item(MediaOrigin::emby, "http://e/a"), false, false, false); }),
              "Could not resolve media server stream URL (missing server item id — re-sync the source)");
    // The same magnet item gets a torrent plan above, where the TV flag is false.
    EXPECT_EQ(message([] { planPlayableUrl(item(MediaOrigin::url, "magnet:?xt=1"), false, true, true); }),
              "Torrents are not supported on this device.");
    // A null string and an absent value give the same message, here without the hint about the
    // item id.
    EXPECT_EQ(message([] { checkedServerStreamUrl(QString()); }),
              "Could not resolve media server stream URL");
    EXPECT_EQ(message([] { checkedServerStreamUrl(std::nullopt); }),
              "Could not resolve media server stream URL");
    EXPECT_EQ(checkedServerStreamUrl(QStringLiteral("http://s/a")), "http://s/a");
}

TEST(PlayableUrl, PlaceholderTorrentTitles) {
    // "Torrent" must be a whole word with its capital, so "Torrents" and "torrent" are kept as
    // real titles. "magnet" is accepted in either letter case, but has to start the title.
    for (const char *title : {"Torrent", "Torrent 2024", "magnet:?xt=urn:btih:abc", "MAGNET link"})
        EXPECT_TRUE(torrentTitleIsPlaceholder(QString::fromUtf8(title))) << title;
    for (const char *title : {"Episode 3", "Torrents", "torrent", "The Magnet"})
        EXPECT_FALSE(torrentTitleIsPlaceholder(QString::fromUtf8(title))) << title;
}
