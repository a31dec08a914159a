#pragma once

#include "core/date_time.h"
#include "core/enum_names.h"
#include "core/json.h"
#include "core/json_read.h"
#include "models/external_tracks.h"
#include "models/media_segment.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <cstdint>
#include <optional>

namespace kivo {

// Declaration orders matter: code tests ranges of them.
enum class MediaKind { local, network, live, vod, series, catchup };
inline constexpr EnumNames<MediaKind, 6> kMediaKindNames{
    "MediaKind", {"local", "network", "live", "vod", "series", "catchup"}};

// iptvM3u..customCatalog and jellyfin..plex are backed by a configured source.
enum class MediaOrigin {
    localFile,
    url,
    iptvM3u,
    iptvXtream,
    iptvStalker,
    customCatalog,
    torrent,
    jellyfin,
    emby,
    plex,
    download
};
inline constexpr EnumNames<MediaOrigin, 11> kMediaOriginNames{
    "MediaOrigin",
    {"localFile", "url", "iptvM3u", "iptvXtream", "iptvStalker", "customCatalog", "torrent", "jellyfin", "emby",
     "plex", "download"}};
// The origin's stored name, one string shared by every caller.
const QString &mediaOriginName(MediaOrigin origin);

struct MediaItemChanges;

// Anything the program lists or plays. An immutable value: no equality of its
// own, code that matches items compares fields (as a rule `id`). Lists and
// maps are implicitly shared Qt containers, so copies share them.
struct MediaItem {
    QString id;
    QString title;
    // Empty for a series shell. Xtream addresses are stored without credentials.
    QString playUrl;
    MediaKind kind = MediaKind::vod;
    MediaOrigin origin = MediaOrigin::url;
    std::optional<QString> subtitle;
    std::optional<QString> thumbnailUrl;
    std::optional<QString> posterUrl;
    std::optional<QString> backdropUrl;
    std::optional<QString> group;
    std::optional<std::chrono::milliseconds> duration; // stored as "durationMs"
    std::optional<QString> channelId;
    std::optional<QString> channelName;
    std::optional<QString> streamId;
    std::optional<QString> epgChannelId;
    std::int64_t catchupDays = 0;
    double progress = 0;
    std::optional<DateTime> lastWatchedAt;
    std::optional<QString> sourceId;
    std::optional<QString> simklId;
    std::optional<QString> traktId;
    std::optional<QString> detailsId;
    std::optional<std::int64_t> tmdbId;
    std::optional<std::int64_t> anilistId;
    std::optional<QString> imdbId;
    std::optional<std::int64_t> tvdbId;
    std::optional<QString> plot;
    QStringList genres;
    std::optional<double> rating;
    std::optional<double> popularity;
    std::optional<std::int64_t> year;
    std::optional<std::int64_t> seasonNumber;
    std::optional<std::int64_t> episodeNumber;
    std::optional<QString> seriesId;
    std::optional<QString> serverItemId;
    std::optional<QString> torrentFile;
    QStringList audioLanguages;
    QStringList subtitleLanguages;
    QList<ExternalSubtitle> subtitles;
    QList<ExternalAudio> audioTracks;
    // May carry the pseudo-header "X-Kivo-Drm" (models/media_hints.h).
    StringMap httpHeaders;
    QList<MediaSegment> segments;
    std::optional<QString> trailerUrl;
    std::optional<QString> contentRating;
    bool isAdult = false;
    std::optional<QString> studio;
    std::optional<QString> originalTitle;
    std::optional<QString> releaseDate;
    QStringList tags;
    std::optional<QString> resolution;
    std::optional<QString> videoCodec;
    std::optional<QString> audioCodec;
    std::optional<QString> hdr;
    std::optional<DateTime> updatedAt;
    // None: the source's ad tag applies. Empty text: no ads for this item.
    std::optional<QString> vastUrl;

    MediaItem() = default;
    MediaItem(QString id, QString title, QString playUrl, MediaKind kind, MediaOrigin origin)
        : id(std::move(id)), title(std::move(title)), playUrl(std::move(playUrl)), kind(kind), origin(origin) {}

    // Reads the stored or the sync form. Throws DecodeError when "id", "title"
    // or "playUrl" is missing or not text, "kind" names no kind, "origin" is
    // not text, or a key holds the wrong JSON kind; the rest is lenient
    // (aliases "fileHint", "headers", "vast", "adult", "is_adult"; unknown
    // origins read as url; unparsable dates give none).
    static MediaItem fromJson(const Json &json);
    static std::optional<MediaItem> tryFromJson(const Json &json);

    // The stored form: all 55 keys in field order, null for no value.
    Json toJson() const;
    // The lean form of shelves and synced history (six keys, then the set ones).
    Json toSyncJson() const;

    // Replaces the given fields; a field left empty keeps its value.
    MediaItem copyWith(const MediaItemChanges &changes) const;

    // Not a series shell, and a season or episode number or a non-blank series id.
    bool isEpisode() const;
    // Poster first (for live channels the logo first), else the poster as held.
    std::optional<QString> artUrl() const;
    // Portrait: poster, thumbnail, backdrop; landscape: backdrop, thumbnail,
    // poster; the first that is not blank. Live channels use artUrl().
    std::optional<QString> artUrlFor(bool portrait) const;
    bool hasExternalSubtitles() const;
    bool hasExternalAudio() const;
    bool hasCatalogSegments() const { return !segments.isEmpty(); }
    bool isAudioOnly() const;

private:
    bool hasPosterArt() const;
    bool hasThumbnailArt() const;
    bool hasBackdropArt() const;
};

// The fields copyWith may replace; the rest are always copied unchanged.
struct MediaItemChanges {
    std::optional<std::int64_t> anilistId;
    std::optional<QString> audioCodec;
    std::optional<QStringList> audioLanguages;
    std::optional<QList<ExternalAudio>> audioTracks;
    std::optional<QString> backdropUrl;
    std::optional<QString> contentRating;
    std::optional<QString> detailsId;
    std::optional<std::chrono::milliseconds> duration;
    std::optional<std::int64_t> episodeNumber;
    std::optional<QStringList> genres;
    std::optional<QString> group;
    std::optional<QString> hdr;
    std::optional<StringMap> httpHeaders;
    std::optional<QString> imdbId;
    std::optional<DateTime> lastWatchedAt;
    std::optional<MediaOrigin> origin;
    std::optional<QString> originalTitle;
    std::optional<QString> playUrl;
    std::optional<QString> plot;
    std::optional<QString> posterUrl;
    std::optional<double> progress;
    std::optional<double> rating;
    std::optional<QString> releaseDate;
    std::optional<QString> resolution;
    std::optional<std::int64_t> seasonNumber;
    std::optional<QString> seriesId;
    std::optional<QString> serverItemId;
    std::optional<QString> simklId;
    std::optional<QString> sourceId;
    std::optional<QString> studio;
    std::optional<QString> subtitle;
    std::optional<QStringList> subtitleLanguages;
    std::optional<QList<ExternalSubtitle>> subtitles;
    std::optional<QStringList> tags;
    std::optional<QString> thumbnailUrl;
    std::optional<QString> title;
    std::optional<std::int64_t> tmdbId;
    std::optional<QString> trailerUrl;
    std::optional<QString> traktId;
    std::optional<std::int64_t> tvdbId;
    std::optional<QString> videoCodec;
    std::optional<std::int64_t> year;
};

// The item a route argument carries: an item as it is; a JSON object (the
// stored form) read leniently (keys and id/title trimmed, blank id or title
// gives nothing, a missing kind reads as vod); anything else, or an object
// that fails to read, gives nothing.
std::optional<MediaItem> mediaItemFromRouteExtra(const QVariant &extra);
std::optional<MediaItem> mediaItemFromRouteExtra(const Json &extra);

} // namespace kivo

Q_DECLARE_METATYPE(kivo::MediaItem)
