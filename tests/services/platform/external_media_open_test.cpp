/*
 * Checks how an opened address turns into a media item, and how a file name turns into a title.
 * The address decides the kind, origin, labels and play address together, so each table row pins
 * the whole result for one form of link. The title rules are then tested by themselves, and a last
 * test covers the point where the two meet.
 */
#include "services/platform/external_media_open.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(ExternalMediaOpen, ItemsByKindOfLink) {
    // The first field is the input and the rest are expected values; rows fill them by position,
    // so a new field must go into each row.
    struct Case {
        QString text;
        MediaKind kind;
        MediaOrigin origin;
        QString title;
        QString subtitle;
        QString group;
        QString playUrl;
    };
    // A "+" in the name stands for a space, so "My+Show" gives the title "My Show".
    const QString magnet = QStringLiteral("magnet:?xt=urn:btih:abc&dn=My+Show");
    // A torrent file on disk gets a plain path as its play address, while a media file keeps its
    // file URL and a content address stays as it is. File names lose their extension but network
    // names keep it, as in "stream.m3u8"; an address without a path falls back to "Opened media".
    const QList<Case> cases{
        {magnet, MediaKind::vod, MediaOrigin::torrent, "My Show", "Opened magnet", "Torrents", magnet},
        {"MAGNET:?xt=urn:btih:abc", MediaKind::vod, MediaOrigin::torrent, "Torrent", "Opened magnet", "Torrents",
         "MAGNET:?xt=urn:btih:abc"},
        {"magnet:?xt=urn:btih:abc&dn=", MediaKind::vod, MediaOrigin::torrent, "Torrent", "Opened magnet",
         "Torrents", "magnet:?xt=urn:btih:abc&dn="},
        // A name holding "%" is decoded once and keeps its "%".
        {"magnet:?xt=urn:btih:abc&dn=50%25+off", MediaKind::vod, MediaOrigin::torrent, "50% off",
         "Opened magnet", "Torrents", "magnet:?xt=urn:btih:abc&dn=50%25+off"},
        {"file:///C:/Videos/Show%20One.mkv", MediaKind::local, MediaOrigin::localFile, "Show One",
         "Opened from device", "Local", "file:///C:/Videos/Show%20One.mkv"},
        {"file:///home/me/50%25%20off.mkv", MediaKind::local, MediaOrigin::localFile, "50% off",
         "Opened from device", "Local", "file:///home/me/50%25%20off.mkv"},
        {"file:///home/me/Dl/Big.TORRENT", MediaKind::vod, MediaOrigin::torrent, "Big", "Opened torrent",
         "Torrents", "/home/me/Dl/Big.TORRENT"},
        {"content://media/external/video/clip.mp4", MediaKind::local, MediaOrigin::localFile, "clip",
         "Opened from device", "Local", "content://media/external/video/clip.mp4"},
        {"content://downloads/a.torrent", MediaKind::vod, MediaOrigin::torrent, "a", "Opened torrent",
         "Torrents", "content://downloads/a.torrent"},
        {"https://cdn.example.com/live/stream.m3u8", MediaKind::network, MediaOrigin::url, "stream.m3u8",
         "Opened link", "Network", "https://cdn.example.com/live/stream.m3u8"},
        {"https://cdn.example.com", MediaKind::network, MediaOrigin::url, "Opened media", "Opened link",
         "Network", "https://cdn.example.com"},
        {"https://cdn.example.com/films/", MediaKind::network, MediaOrigin::url, "films", "Opened link",
         "Network", "https://cdn.example.com/films/"},
        {"rtsp://cam.local/feed", MediaKind::network, MediaOrigin::url, "feed", "Opened link", "Network",
         "rtsp://cam.local/feed"},
        // Not a URI reference at all.
        {"1http://x", MediaKind::network, MediaOrigin::url, "Opened media", "Opened link", "Network",
         "1http://x"},
    };
    for (const Case &c : cases) {
        const MediaItem item = mediaItemFromExternalUri(c.text, QStringLiteral("id-1"));
        // Names the row in a failure message, since the expectations below are the same for each.
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(item.id, QStringLiteral("id-1"));
        EXPECT_EQ(item.kind, c.kind);
        EXPECT_EQ(item.origin, c.origin);
        EXPECT_EQ(item.title, c.title);
        // A missing subtitle reads as empty and so fails against the expected text; the group
        // works the same way.
        EXPECT_EQ(item.subtitle.value_or(QString()), c.subtitle);
        EXPECT_EQ(item.group.value_or(QString()), c.group);
        EXPECT_EQ(item.playUrl, c.playUrl);
        EXPECT_FALSE(item.isAdult);
    }
}

// Spaces are trimmed first, then one extension is dropped, whatever its case: "show.torrent.mkv"
// keeps ".torrent". An ending that is not listed, such as ".part", protects the one before it.
TEST(ExternalMediaOpen, DisplayTitleDropsOneListedExtension) {
    const QList<QPair<QString, QString>> cases{
        {"clip.MKV", "clip"},
        {"show.torrent.mkv", "show.torrent"},
        {"notes.txt", "notes.txt"},
        {"  song.flac  ", "song"},
        {"", ""},
        {"   ", ""},
        {".mp4", ""},
        {"movie.mp4.part", "movie.mp4.part"},
        {"a.M2TS", "a"},
        {"track.opus", "track"},
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(displayTitleFromFileName(name), expected) << name.toStdString();
}

// Dropping the extension from ".mp4" leaves an empty title, so the item falls back to the whole
// file name and not to "Opened media".
TEST(ExternalMediaOpen, ANameOfOnlyAnExtensionKeepsTheName) {
    const MediaItem item = mediaItemFromExternalUri(QStringLiteral("file:///videos/.mp4"), QStringLiteral("x"));
    EXPECT_EQ(item.title, QStringLiteral(".mp4"));
}

} // namespace
} // namespace kivo
