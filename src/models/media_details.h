#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "core/json_read.h"
#include "models/episode_play_variant.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>

namespace kivo {

struct CastMember {
    QString name;
    std::optional<QString> character;
    std::optional<QString> profileUrl;
    std::int64_t order = 0;

    static CastMember fromJson(const Json &object);
    Json toJson() const;
};

struct SeriesEpisodeDetailsChanges;

// One episode inside the season tree of a title's details.
struct SeriesEpisodeDetails {
    QString id;
    std::int64_t episodeNumber = 0;
    std::int64_t seasonNumber = 0;
    QString title;
    std::optional<QString> plot;
    std::optional<QString> thumbnailUrl;
    std::optional<std::chrono::microseconds> duration;
    // A calendar date, held as local midnight.
    std::optional<DateTime> airDate;
    std::optional<QString> playUrl;
    std::optional<std::int64_t> tmdbId;
    std::optional<QString> torrentFile;
    std::optional<QString> resolution;
    QList<EpisodePlayVariant> playVariants;
    StringMap httpHeaders;

    // Variants from "playVariants" (else "variants"): objects with a play
    // address, and bare address texts; air date from "airDate", "releaseDate"
    // or "air_date"; headers from the catalogue header keys. Throws
    // DecodeError on a value of the wrong kind.
    static SeriesEpisodeDetails fromJson(const Json &object);
    // "airDate" only when set (YYYY-MM-DD), "httpHeaders" only when not empty.
    Json toJson() const;
    SeriesEpisodeDetails copyWith(const SeriesEpisodeDetailsChanges &changes) const;
};

struct SeriesEpisodeDetailsChanges {
    std::optional<QString> title;
    std::optional<QString> plot;
    std::optional<QString> thumbnailUrl;
    std::optional<std::chrono::microseconds> duration;
    std::optional<QString> playUrl;
    std::optional<QString> torrentFile;
    std::optional<QString> resolution;
    std::optional<QList<EpisodePlayVariant>> playVariants;
    std::optional<StringMap> httpHeaders;
};

struct SeriesSeasonDetails {
    std::int64_t seasonNumber = 0;
    QString name;
    std::optional<QString> posterUrl;
    QList<SeriesEpisodeDetails> episodes;

    static SeriesSeasonDetails fromJson(const Json &object);
    Json toJson() const;
};

struct MediaDetailsChanges;

// The enriched description of one title: ids, plot, artwork, cast, trailer,
// collection, season tree and presentation fields.
struct MediaDetails {
    QString id;
    QString title;
    std::optional<QString> mediaItemId;
    std::optional<std::int64_t> tmdbId;
    std::optional<QString> simklId;
    std::optional<QString> traktId;
    std::optional<std::int64_t> anilistId;
    std::optional<QString> imdbId;
    std::optional<std::int64_t> tvdbId;
    std::optional<QString> plot;
    std::optional<QString> posterUrl;
    std::optional<QString> backdropUrl;
    QStringList genres;
    std::optional<double> rating;
    std::optional<std::int64_t> year;
    // Stored as "runtimeMs".
    std::optional<std::chrono::microseconds> runtime;
    QList<CastMember> cast;
    std::optional<QString> trailerUrl;
    std::optional<QString> trailerKey;
    std::optional<std::int64_t> collectionId;
    std::optional<QString> collectionName;
    QList<SeriesSeasonDetails> seasons;
    std::optional<std::int64_t> seasonNumber;
    std::optional<std::int64_t> episodeNumber;
    QStringList tags;
    std::optional<QString> contentRating;
    std::optional<QString> studio;
    std::optional<QString> originalTitle;
    std::optional<QString> releaseDate;
    std::optional<DateTime> updatedAt;

    // Throws DecodeError without a text "id" or on a value of the wrong kind.
    static MediaDetails fromJson(const Json &object);
    // All 30 keys in field order, null for no value.
    Json toJson() const;
    MediaDetails copyWith(const MediaDetailsChanges &changes) const;

    bool hasTrailer() const;
    // The trailer address, else the YouTube watch page of the trailer key.
    std::optional<QString> youtubeTrailerUrl() const;
};

struct MediaDetailsChanges {
    std::optional<QString> title;
    std::optional<QString> mediaItemId;
    std::optional<std::int64_t> tmdbId;
    std::optional<std::int64_t> anilistId;
    std::optional<QString> plot;
    std::optional<QString> posterUrl;
    std::optional<QString> backdropUrl;
    std::optional<QStringList> genres;
    std::optional<double> rating;
    std::optional<std::int64_t> year;
    std::optional<QList<CastMember>> cast;
    std::optional<QString> trailerUrl;
    std::optional<QString> trailerKey;
    std::optional<QList<SeriesSeasonDetails>> seasons;
    std::optional<QStringList> tags;
    std::optional<QString> contentRating;
    std::optional<QString> studio;
    std::optional<QString> originalTitle;
    std::optional<QString> releaseDate;
    std::optional<DateTime> updatedAt;
};

} // namespace kivo
