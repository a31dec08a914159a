#pragma once

#include "core/clock.h"
#include "core/date_time.h"
#include "core/json.h"
#include "core/json_read.h"
#include "models/episode_play_variant.h"

#include <QList>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

namespace kivo {

struct SeriesEpisodeChanges;

// One episode as the series screen and the episode player see it. In memory only.
struct SeriesEpisode {
    QString id;
    std::int64_t episodeNumber = 0;
    std::int64_t seasonNumber = 0;
    QString title;
    // Container extension, used to build portal stream addresses.
    QString extension;
    std::optional<QString> plot;
    std::optional<QString> thumbnailUrl;
    std::optional<std::chrono::microseconds> duration;
    // A calendar date, held as local midnight of that day.
    std::optional<DateTime> airDate;
    std::optional<QString> playUrl;
    std::optional<QString> torrentFile;
    std::optional<QString> resolution;
    QList<EpisodePlayVariant> playVariants;
    StringMap httpHeaders;

    // A date-time keeps its own calendar date; a number counts epoch seconds
    // (up to 10^12) or milliseconds; text is an integer count or ISO-8601
    // (its first 10 characters, then the whole). Nothing when unreadable or
    // not after the epoch. Throws DecodeError for a count beyond the
    // representable range.
    static std::optional<DateTime> parseAirDate(const Json &value);
    static std::optional<DateTime> parseAirDate(const DateTime &value);
    // Local midnight of a calendar day.
    static std::optional<DateTime> calendarDate(int year, int month, int day);

    // "S01E02": both numbers padded to at least two digits.
    QString shortLabel() const;
    // The air date is later than today's local date.
    bool isUpcoming(const Clock &clock = Clock::system()) const;
    // No usable play address here or on any variant.
    bool needsPlaybackResolve() const;
    // The variants, or one built from the episode's own address.
    QList<EpisodePlayVariant> effectiveVariants() const;
    SeriesEpisode copyWith(const SeriesEpisodeChanges &changes) const;
};

struct SeriesEpisodeChanges {
    std::optional<QString> title;
    std::optional<QString> plot;
    std::optional<QString> thumbnailUrl;
    std::optional<std::chrono::microseconds> duration;
    std::optional<DateTime> airDate;
    std::optional<QString> playUrl;
    std::optional<QString> torrentFile;
    std::optional<QString> resolution;
    std::optional<QList<EpisodePlayVariant>> playVariants;
};

struct SeriesSeason {
    std::int64_t seasonNumber = 0;
    QString name;
    std::optional<QString> posterUrl;
    QList<SeriesEpisode> episodes;
};

struct SeriesInfo {
    QString seriesId;
    QString name;
    std::optional<QString> plot;
    std::optional<QString> posterUrl;
    std::optional<QString> genre;
    std::optional<QString> releaseDate;
    std::optional<double> rating;
    std::optional<QString> backdropUrl;
    QList<SeriesSeason> seasons;

    qsizetype episodeCount() const;
    qsizetype upcomingEpisodeCount(const Clock &clock = Clock::system()) const;
    // Episodes without an air date count as aired.
    qsizetype airedEpisodeCount(const Clock &clock = Clock::system()) const;
    // The first match, searching every season with that number in order.
    std::optional<SeriesEpisode> episodeAt(std::int64_t season, std::int64_t episode) const;
};

} // namespace kivo
