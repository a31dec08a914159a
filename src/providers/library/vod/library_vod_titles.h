// Title details, catalogue shells and series of the on-demand part: the
// details cache with the chosen metadata service laid over each title, the
// write-back onto the library's copies, the Xtream film refresh, the
// catalogue's full records and episode play addresses, series loads and
// the skip segments of a title.
#pragma once

#include "models/media_details.h"
#include "models/media_item.h"
#include "models/media_segment.h"
#include "models/series_info.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class LibraryProvider;
class LibraryVod;
class MetadataEnricher;
class SimklEnricher;
class TmdbEnricher;
class TraktEnricher;
struct CustomCatalogItemResult;
struct IptvSource;
struct LibraryVodState;

// Details by key, in insertion order; replaced, never changed in place.
using DetailsCacheList = QList<QPair<QString, MediaDetails>>;

class LibraryVodTitles {
public:
    LibraryVodTitles(LibraryProvider &library, LibraryVod &vod);
    ~LibraryVodTitles();
    LibraryVodTitles(const LibraryVodTitles &) = delete;
    LibraryVodTitles &operator=(const LibraryVodTitles &) = delete;

    // ---- Title details (library_vod_details.cpp).
    struct EnrichOptions {
        bool awaitSiblings = false;
        bool discoverSiblings = true;
        bool userFacing = true;
    };
    // The title's details: its source's, else its own fields', with the
    // chosen metadata service laid over them and gaps filled from TMDB;
    // cached and written back onto the library's copies. None when nothing
    // is known. The panel request is user-facing work.
    QCoro::Task<std::optional<MediaDetails>> loadMediaDetails(MediaItem item, bool forceRefresh = false);
    // The cached details of an item; fetches nothing.
    std::optional<MediaDetails> detailsFor(const MediaItem &item) const;
    // An Xtream film refreshed from the panel's film info (the given item on
    // any failure); a new TMDB id also enriches its likely siblings.
    QCoro::Task<MediaItem> enrichVodItem(MediaItem item, EnrichOptions options);
    QCoro::Task<MediaItem> enrichVodItem(MediaItem item) {
        return enrichVodItem(std::move(item), EnrichOptions());
    }
    // The enricher of the profile's metadata provider; null when off.
    std::shared_ptr<MetadataEnricher> activeEnricher() const;
    // The existing entries, then the incoming ones (incoming wins), then each
    // incoming record under its media item id. An empty incoming map gives
    // the existing map itself.
    static DetailsCacheList mergeCatalogDetails(const DetailsCacheList &existing,
                                                const DetailsCacheList &incoming);
    void setDetailsCache(DetailsCacheList cache);
    void setSegmentCache(QList<QPair<QString, MediaSegmentBundle>> cache);
    // First hit of the keys in order.
    std::optional<MediaDetails> cachedDetails(const QStringList &keys) const;
    // Stores the record under its id, media item id and tracker keys.
    void cacheDetails(const MediaDetails &details, bool notify = true);
    QCoro::Task<> applyDetailsToCatalog(MediaItem item, MediaDetails details);
    QCoro::Task<MediaDetails> supplementWithTmdb(MediaItem item, MediaDetails details);
    QCoro::Task<> enrichXtreamTmdbSiblings(MediaItem item);
    // Builds the SIMKL, Trakt and TMDB enrichers over the current clients.
    void wireEnrichers();

    // ---- Catalogue details and episodes (library_vod_catalog_details.cpp).
    // The full record of a catalogue item, fetched at most once per library
    // lifetime (concurrent callers share one fetch).
    QCoro::Task<std::optional<MediaDetails>> ensureCustomCatalogDetails(MediaItem item);
    QCoro::Task<std::optional<MediaDetails>>
    fetchCustomCatalogShell(std::optional<MediaDetails> cached, MediaItem item, QString remoteId,
                            QString shellKey, IptvSource source, bool forceRefresh = false,
                            std::optional<MediaDetails> mergeWith = {});
    static QString customCatalogRemoteId(const MediaItem &item);
    static QString customCatalogShellKey(const IptvSource &source, const QString &remoteId);
    static QString customCatalogEpisodeCacheKey(const std::optional<QString> &sourceId,
                                                const QString &episodeId);
    static QString customCatalogSeriesWarmKey(const std::optional<QString> &sourceId,
                                              const QString &seriesKey);
    static bool seasonsHaveEpisodeRows(const MediaDetails &details);
    // Play addresses without variants: cached before catalogues sent variants.
    static bool legacySeasonsMissingPlayVariants(const MediaDetails &details);
    // A fresh series record joined with the previous one of the source:
    // without seasons the fresh presentation over the previous record, with
    // seasons the fresh record keeping known play addresses.
    MediaDetails mergeSeriesShellDetails(const MediaDetails &previous, const MediaDetails &fresh,
                                         const std::optional<QString> &sourceId) const;
    // The fresh row, keeping a play address resolved before under the
    // same episode cache key, else the previous row's.
    SeriesEpisodeDetails mergeEpisodeStub(const std::optional<SeriesEpisodeDetails> &previous,
                                          const SeriesEpisodeDetails &fresh,
                                          const std::optional<QString> &sourceId) const;
    // The episode with the play address and variants the catalogue gives for
    // it; the given episode on any failure. One resolution per key at a time.
    QCoro::Task<SeriesEpisode> resolveCustomCatalogEpisode(QString cacheKey, SeriesEpisode episode,
                                                           MediaItem series, IptvSource source);
    static QList<EpisodePlayVariant> variantsFromCatalogItemResult(const CustomCatalogItemResult &result,
                                                                   const SeriesEpisode &episode);
    void mergeEpisodeIntoSeriesDetails(const MediaItem &series, const SeriesEpisode &episode);
    void markCustomCatalogSeriesWarm(const MediaItem &series);

    // ---- Series (library_vod_series.cpp).
    // The series' seasons and episodes from its portal, catalogue or details.
    // Fails with the load's error. Portal requests are user-facing work;
    // concurrent loads of one series share one.
    QCoro::Task<SeriesInfo> loadSeriesInfo(MediaItem series);
    QCoro::Task<SeriesInfo> loadSeriesInfoRaw(MediaItem series);
    QCoro::Task<SeriesInfo> seriesInfoFromCatalog(MediaItem series);
    SeriesInfo seriesInfoFromDetails(const MediaItem &series, const MediaDetails &details) const;
    SeriesEpisode seriesEpisodeFromDetails(const MediaItem &series,
                                           const SeriesEpisodeDetails &episode) const;
    // The series' cached details: under its details id (else id), its id,
    // then its stream id.
    std::optional<MediaDetails> seriesCachedDetails(const MediaItem &series) const;
    // A catalogue series with the season's episodes fetched once and merged
    // into its details; any other series loads whole.
    QCoro::Task<std::optional<SeriesInfo>> ensureSeasonEpisodes(std::int64_t season, MediaItem series);
    // Tracker progress of a loaded series goes into the history here, once
    // the tracker merge exists; set by the holder.
    std::function<QCoro::Task<>(MediaItem series, SeriesInfo info)> applyInboundTrackerEpisodeProgress;

    // ---- Skip segments.
    // The title's segments: its own (uncached), the catalogue's cached
    // bundle, a resolver bundle cached less than 7 days ago, a Jellyfin or
    // Emby server's, else the segment services' (cached unless "unknown").
    QCoro::Task<MediaSegmentBundle> segmentsFor(MediaItem item);

private:
    void storeSegmentBundle(const QString &key, const MediaSegmentBundle &bundle);
    QCoro::Task<std::optional<MediaDetails>> loadMediaDetailsBody(MediaItem item, bool forceRefresh);
    QCoro::Task<SeriesInfo> loadSeriesInfoBody(MediaItem series);
    QCoro::Task<std::optional<SeriesInfo>> ensureSeasonEpisodesBody(std::int64_t season, MediaItem series);
    QCoro::Task<SeriesEpisode> resolveCustomCatalogEpisodeBody(QString cacheKey, SeriesEpisode episode,
                                                               MediaItem series, IptvSource source);
    // Puts the result's playable items in place of this source's entries of
    // the same ids in the catalogue and saves it at once.
    QCoro::Task<> replaceCatalogItemsFrom(const CustomCatalogItemResult &result, QString sourceId);

    LibraryProvider &m_library;
    LibraryVod &m_vod;
    LibraryVodState &m_state;
    // Shared so that a lookup running while the clients are rebuilt keeps its enricher.
    std::shared_ptr<SimklEnricher> m_simklEnricher;
    std::shared_ptr<TraktEnricher> m_traktEnricher;
    std::shared_ptr<TmdbEnricher> m_tmdbEnricher;
};

} // namespace kivo
