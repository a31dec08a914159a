#pragma once

#include "core/date_time.h"
#include "core/json.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace kivo {

// One title of a Trakt list answer.
struct TraktIdHit {
    QString title;
    bool isShow = false;
    std::optional<std::int64_t> year;
    std::optional<std::int64_t> traktId;
    std::optional<std::int64_t> tmdbId;
    std::optional<QString> imdbId;
    std::optional<std::int64_t> tvdbId;
    std::optional<QString> slug;
    std::optional<DateTime> listedAt;

    // `mediaKey` is the kind the list holds ("movie" or "show"). No hit when
    // the element has neither a title nor a TMDB, IMDb or Trakt id.
    static std::optional<TraktIdHit> fromApiEntry(const Json &entry, const QString &mediaKey);
};

// A paused playback on Trakt.
struct TraktPlayback {
    double progress = 0;
    QString title;
    std::optional<std::int64_t> year;
    std::optional<std::int64_t> traktId;
    std::optional<std::int64_t> tmdbId;
    std::optional<QString> imdbId;
    std::optional<std::int64_t> tvdbId;
    std::optional<std::int64_t> seasonNumber;
    std::optional<std::int64_t> episodeNumber;
    std::optional<DateTime> pausedAt;

    static TraktPlayback fromApiEntry(const Json &entry);
};

// Trakt's last-activity stamps, stored to skip unchanged lists.
struct TraktLastActivities {
    std::optional<QString> moviesWatchlistedAt;
    std::optional<QString> showsWatchlistedAt;
    std::optional<QString> episodesWatchlistedAt;
    std::optional<QString> moviesPausedAt;
    std::optional<QString> episodesPausedAt;
    std::optional<QString> hiddenAt;

    static TraktLastActivities fromApi(const Json &answer);
    static TraktLastActivities fromJson(const Json &json);
    Json toJson() const;

    // Fresh stamps against stored ones; with nothing stored, always changed.
    bool watchlistUnchanged(const std::optional<TraktLastActivities> &stored) const;
    bool playbackUnchanged(const std::optional<TraktLastActivities> &stored) const;
    bool droppedUnchanged(const std::optional<TraktLastActivities> &stored) const;
};

} // namespace kivo
