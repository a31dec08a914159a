#pragma once

#include "models/series_info.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace kivo {

// Episodes picked out of a series for batch downloads and for the player's
// previous and next episode. Seasons and episodes keep the series' order.

// Every episode, season after season.
QList<SeriesEpisode> flattenedEpisodes(const SeriesInfo &info);
// The episode just before the first one with these numbers (it may belong to
// the previous season); empty for the very first episode or no match.
QList<SeriesEpisode> episodesBefore(const SeriesInfo &info, std::int64_t seasonNumber, std::int64_t episodeNumber);
// Up to `count` episodes after the first one with these numbers, crossing
// into later seasons; empty when count is 0 or less or nothing matches.
QList<SeriesEpisode> episodesAfter(const SeriesInfo &info, std::int64_t seasonNumber, std::int64_t episodeNumber,
                                   int count);
// The first season with that number from the episode numbered
// `fromEpisodeNum` (included) on; the whole season when it has no such
// episode or none is given.
QList<SeriesEpisode> remainingInSeason(const SeriesInfo &info, std::int64_t seasonNumber,
                                       std::optional<std::int64_t> fromEpisodeNum = std::nullopt);
// The ids of `currentIds` missing from `previousIds`, in order; nothing when
// there are no previous ids (a first look finds nothing new).
QStringList newEpisodeIds(const QStringList &currentIds, const QStringList &previousIds);

} // namespace kivo
