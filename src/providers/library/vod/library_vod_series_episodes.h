// Series episodes of the on-demand part: a catalogue series refreshed when
// its details are stale, its warmth (a playable episode is known), one
// season's episodes resolved in one request, the background prefetch of
// episode play addresses with a small worker pool, the variant chosen for an
// episode, and the switch of a playing episode or film to another variant
// or language edition.
#pragma once

#include "models/episode_play_variant.h"
#include "models/media_details.h"
#include "models/media_item.h"
#include "models/series_info.h"
#include "providers/library/vod/library_vod.h"

#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class LibraryProvider;
class LibraryVod;
struct IptvSource;

class LibraryVodSeriesEpisodes {
public:
    LibraryVodSeriesEpisodes(LibraryProvider &library, LibraryVod &vod);
    ~LibraryVodSeriesEpisodes();
    LibraryVodSeriesEpisodes(const LibraryVodSeriesEpisodes &) = delete;
    LibraryVodSeriesEpisodes &operator=(const LibraryVodSeriesEpisodes &) = delete;

    // Catalogue details younger than this are served without a request.
    static constexpr std::int64_t kShellFreshUs = 30LL * 60 * 1'000'000;
    static constexpr int kBulkResolveMax = 24;
    static constexpr int kPrefetchWorkersMax = 3;

    // A catalogue series from its fresh cached details, else fetched again
    // (always with `force`); any other series as loadSeriesInfo gives it.
    // User-facing work.
    QCoro::Task<SeriesInfo> refreshSeriesInfo(MediaItem series, bool force = false);
    // Not a catalogue series, or one of its own episodes is known playable;
    // stays warm once it was.
    bool isCustomCatalogSeriesWarm(const MediaItem &series);
    // Resolves up to `count` (1..24) episodes of the season from `offset`
    // in one request; concurrent calls of one season share it. The number
    // resolved; 0 on any failure.
    QCoro::Task<int> bulkResolveSeasonEpisodes(int count, std::int64_t season, MediaItem series,
                                               int offset = 0);
    // Resolves the play addresses of the episodes that lack one: only the
    // first for a series that is not warm, else up to three at a time.
    // Notifies once at the end; a failing resolution fails the whole run
    // after the others ended.
    QCoro::Task<> prefetchEpisodePlayback(QList<SeriesEpisode> episodes, MediaItem series,
                                          std::optional<int> concurrency = std::nullopt);
    // Saves the variant as the episode's choice and its kind as the series'
    // version kind. A failing save restores the previous choices and fails.
    QCoro::Task<> setPreferredEpisodeVariant(SeriesEpisode episode, MediaItem series,
                                             EpisodePlayVariant variant);
    // The playing episode with that variant, which becomes its choice.
    QCoro::Task<std::optional<MediaItem>> switchEpisodeVariant(MediaItem playing, EpisodePlayVariant variant);
    // The item to play for another audio (`audio`) or subtitle language:
    // the episode's variant listing it (else "multi"), else the series'
    // edition in that language, else for a film its edition; none otherwise.
    QCoro::Task<std::optional<MediaItem>> switchToLanguageEdition(bool audio, MediaItem playing,
                                                                  QString code);

    // "<source>|bulk|<remote id>|<season>".
    static QString customCatalogBulkKey(const MediaItem &series, std::int64_t season);
    // Without a stamp, or stamped 30 minutes ago or more.
    bool isCustomCatalogShellStale(const MediaDetails &details) const;

private:
    QCoro::Task<SeriesInfo> refreshSeriesInfoBody(MediaItem series, bool force);
    QCoro::Task<SeriesInfo> answerFromDetails(MediaItem series, MediaDetails details);
    bool seriesHasCachedPlayableEpisode(const MediaItem &series) const;
    QCoro::Task<int> bulkResolveBody(int count, std::int64_t season, MediaItem series, IptvSource source,
                                     int offset);
    SeriesEpisode bulkEpisodeFrom(const SeriesEpisodeDetails &fetched, const MediaItem &series) const;
    std::optional<IptvSource> catalogueSourceOf(const MediaItem &series) const;

    LibraryProvider &m_library;
    LibraryVod &m_vod;
    // Bulk resolves in flight by bulk key.
    QHash<QString, VodInFlight<int>> m_bulkResolves;
};

} // namespace kivo
