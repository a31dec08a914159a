// The series item an episode belongs to, for the on-demand part: found by
// series id in the catalogue, the VOD cache, the watchlist and the history,
// else by external ids; shelves named after a channel or service are
// refused, bare episode titles healed, and a synthetic shell made from the
// episode when nothing fits. Reads only; a healed or synthetic shell is a
// new item that is not stored.
#pragma once

#include "models/media_item.h"

#include <QString>
#include <optional>

namespace kivo {

class LibraryProvider;
class LibraryVod;

class LibraryVodShells {
public:
    LibraryVodShells(LibraryProvider &library, LibraryVod &vod);
    LibraryVodShells(const LibraryVodShells &) = delete;
    LibraryVodShells &operator=(const LibraryVodShells &) = delete;

    // The series shell of an episode, found, healed or synthetic; none when
    // no title can be had or the only title is a platform label.
    std::optional<MediaItem> seriesShellForEpisode(const MediaItem &episode);
    // A series item whose id, stream id or details id is `seriesId`.
    std::optional<MediaItem> findSeriesShell(const QString &seriesId);
    // The first series item whose stream id, id or series id is the
    // episode's series id: catalogue, VOD cache, watchlist, then history.
    std::optional<MediaItem> seriesForEpisode(const MediaItem &episode) const;
    // The best scored series of the catalogue and the watchlist by AniList,
    // TMDB, SIMKL and IMDb ids, with the orphan title as a bonus.
    std::optional<MediaItem> seriesShellByExternalIds(const MediaItem &episode,
                                                      const std::optional<QString> &orphanTitle) const;
    // The series title the episode alone gives (subtitle, details, magnet
    // name, release title).
    std::optional<QString> seriesTitleForOrphanEpisode(const MediaItem &episode) const;

    // A shelf named after a channel or service presented as a series.
    static bool looksLikeHouseShelf(const MediaItem &series);
    // A house shelf whose title is not the orphan title.
    static bool isPlatformSeriesShell(const MediaItem &series, const std::optional<QString> &orphanTitle);
    // The shell titled with the orphan title when its own is a bare episode
    // title or a platform label.
    static MediaItem healSeriesShellTitle(const MediaItem &series, const std::optional<QString> &orphanTitle);
    // "anilist-<id>", "simkl-<id>" or "tmdb-tv-<id>"; none without ids.
    static std::optional<QString> syntheticSeriesIdForEpisode(const MediaItem &episode);
    // The first part of a "Series · S01E02" subtitle, when it names a series.
    static std::optional<QString> seriesNameFromHistorySubtitle(const MediaItem &episode);

private:
    LibraryProvider &m_library;
    LibraryVod &m_vod;
};

} // namespace kivo
