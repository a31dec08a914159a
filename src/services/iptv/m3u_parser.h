#pragma once

#include "models/media_item.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>
#include <vector>

namespace kivo {

// Where a playlist was read from. A playlist fetched over the network may only name
// network streams; local paths and file: entries are taken from local playlists only.
enum class PlaylistLocation { local, remote };

struct M3uParseResult {
    std::vector<MediaItem> items;
    // The guide address of the #EXTM3U header (url-tvg, else x-tvg-url); may be empty text.
    std::optional<QString> epgUrl;
};

// Reads an M3U playlist into live and on-demand items. Pure and stateless; never throws on content:
// unusable lines are skipped and the worst case is an empty result.
//
// Item ids are deterministic ("m3u-" and 16 hex digits): a digest of the source id, the tvg-id
// (else the address), the title and the occurrence of that triple, so favourites and recents
// keyed by channel id survive a re-sync of an unchanged entry.
class M3uParser {
public:
    M3uParseResult parse(QStringView text, const QString &sourceId, PlaylistLocation location) const;
    // UTF-8 bytes (byte order mark skipped, malformed sequences read as U+FFFD).
    static M3uParseResult parseBytes(const QByteArray &bytes, const QString &sourceId,
                                     PlaylistLocation location);
    // The same parse handing each item to `each` as it is read, in playlist
    // order, instead of keeping them all; gives the guide address.
    static std::optional<QString> parseBytesEach(const QByteArray &bytes, const QString &sourceId,
                                                 PlaylistLocation location,
                                                 std::function<void(MediaItem &&)> each);

    static QString decodePlaylistBytes(const QByteArray &bytes);
    static MediaKind inferKind(QStringView url, const std::optional<QString> &group, bool hasTvgId,
                               std::optional<double> duration);
    static QString titleFromUrl(QStringView url);
};

} // namespace kivo
