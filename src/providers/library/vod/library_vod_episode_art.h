// Episode artwork of the on-demand part: a series' episodes without their
// own still, with a generic title, no plot or no air date get them from the
// chosen metadata service (SIMKL or Trakt) and from TMDB when a key is set.
// Each service is asked once per series id and season (SIMKL once per id and
// kind) while the library lives; a transient failure is asked again next
// time. Changes the stored catalogue only when a series had to be enriched
// to learn its id.
#pragma once

#include "models/media_item.h"
#include "models/series_info.h"
#include "providers/library/vod/library_vod.h"
#include "services/metadata/metadata_enricher.h"
#include "services/metadata/tmdb_client.h"

#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class LibraryProvider;

class LibraryVodEpisodeArt {
public:
    LibraryVodEpisodeArt(LibraryProvider &library, LibraryVod &vod);
    LibraryVodEpisodeArt(const LibraryVodEpisodeArt &) = delete;
    LibraryVodEpisodeArt &operator=(const LibraryVodEpisodeArt &) = delete;

    // The chosen service's overlay (SIMKL or Trakt), then TMDB's when a key
    // is set; only `season` when given. Never fails: the input comes back
    // where nothing can be added.
    QCoro::Task<SeriesInfo> enrichSeriesEpisodeArt(MediaItem series, SeriesInfo info,
                                                   std::optional<std::int64_t> season = std::nullopt);
    QCoro::Task<SeriesInfo> enrichSeriesEpisodeArtFromTmdb(MediaItem series, SeriesInfo info,
                                                           std::optional<std::int64_t> season = std::nullopt);
    // The id in a details key "<prefix>movie-", "tv-", "anime-" or "show-"
    // followed by it; none when nothing follows.
    static std::optional<QString> idFromDetailsKey(const QString &key, const QString &prefix);

private:
    QCoro::Task<SeriesInfo> overlayTraktEpisodeArt(MediaItem series, SeriesInfo info,
                                                   std::optional<std::int64_t> season);
    QCoro::Task<SeriesInfo> overlaySimklEpisodeArt(MediaItem series, SeriesInfo info,
                                                   std::optional<std::int64_t> season);
    QCoro::Task<QList<TmdbSeasonEpisode>> tmdbSeasonStills(qint64 tmdbId, std::int64_t season);
    QCoro::Task<QList<SeasonEpisodeArt>> traktSeasonArt(QString traktId, std::int64_t season);
    QCoro::Task<QList<SeasonEpisodeArt>> simklEpisodeArt(QString simklId, bool anime);
    QCoro::Task<std::optional<qint64>> resolveSeriesTmdbId(MediaItem series);
    QCoro::Task<std::optional<QString>> resolveSeriesTraktId(MediaItem series);
    QCoro::Task<std::optional<QString>> resolveSeriesSimklId(MediaItem series);
    // Caches and applies an enricher's answer for the series; the details
    // stored.
    QCoro::Task<MediaDetails> keepEnriched(MediaItem series, MediaDetails fresh, bool supplement);

    template <typename T> struct ArtCache {
        QHash<QString, QList<T>> results;
        QHash<QString, VodInFlight<QList<T>>> pending;
    };
    // Answers by key: a cached one at once, a pending one shared, else
    // `fetch()` once; a definite failure is kept as empty, a transient one
    // is not kept.
    template <typename T, typename Fetch>
    QCoro::Task<QList<T>> cachedArt(ArtCache<T> &cache, QString key, QString service, Fetch fetch);

    LibraryProvider &m_library;
    LibraryVod &m_vod;
    ArtCache<TmdbSeasonEpisode> m_tmdb;
    ArtCache<SeasonEpisodeArt> m_trakt;
    ArtCache<SeasonEpisodeArt> m_simkl;
};

} // namespace kivo
