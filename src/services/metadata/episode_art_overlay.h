#pragma once

#include "models/media_item.h"
#include "models/series_info.h"
#include "services/metadata/metadata_enricher.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace kivo {

struct TmdbSeasonEpisode;

// Decides which episodes of a series lack their own picture, title or plot,
// and lays one season of a metadata service's episode art over them. The
// series artwork is the item's poster, thumbnail and backdrop and the
// series' own poster and backdrop. Pure.
struct EpisodeArtOverlay {
    // No picture, or the picture is one of the series artwork (the same
    // address, or the same file name under another host, size or query).
    static bool needsStill(const SeriesEpisode &episode, const SeriesInfo &series, const MediaItem &item);
    // Blank, or "Episode 3", "Épisode 03", "Ep. 3", "ep3" for episode 3.
    static bool isGenericEpisodeTitle(const QString &title, std::int64_t episodeNumber);
    // A missing picture, a generic title or a blank plot.
    static bool episodeNeedsArt(const SeriesEpisode &episode, const SeriesInfo &series, const MediaItem &item);
    // The lower-cased file name of an image address; none for a blank one.
    static std::optional<QString> artFingerprint(const QString &url);

    // The series with the season's gaps filled from `art` (the later entry of
    // an episode number wins); the very same series when nothing changed.
    static std::shared_ptr<const SeriesInfo> mergeSeason(std::shared_ptr<const SeriesInfo> series,
                                                         std::int64_t seasonNumber,
                                                         const QList<SeasonEpisodeArt> &art,
                                                         const MediaItem &item);
};

// TMDB's season episodes as episode art, merged the same way.
struct TmdbEpisodeStills {
    static QList<SeasonEpisodeArt> toArt(const QList<TmdbSeasonEpisode> &episodes);
    static std::shared_ptr<const SeriesInfo> mergeSeason(std::shared_ptr<const SeriesInfo> series,
                                                         std::int64_t seasonNumber,
                                                         const QList<TmdbSeasonEpisode> &episodes,
                                                         const MediaItem &item);
};

} // namespace kivo
