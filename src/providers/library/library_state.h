#pragma once

#include "core/clock.h"
#include "core/date_time.h"
#include "core/json_read.h"
#include "models/catalog_browse_prefs.h"
#include "models/epg_program.h"
#include "models/iptv_category.h"
#include "models/library_collection.h"
#include "models/live_channel_index.h"
#include "models/media_details.h"
#include "models/media_item.h"
#include "models/media_segment.h"
#include "models/pending_scrobble.h"
#include "models/series_info.h"
#include "models/simkl_records.h"
#include "models/tmdb_credentials.h"
#include "models/tracker_credentials.h"
#include "models/tracker_status.h"
#include "models/trakt_records.h"
#include "providers/library_provider.h"
#include "services/background/completion.h"
#include "services/database/live_channel_db.h"
#include "services/metadata/metadata_enricher.h"
#include "services/metadata/tmdb_client.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

class CatalogWatchedIndex;
class EpgChannelAliasIndex;
class SimklMatchIndex;
enum class TrackerSyncPhase;

// Work in flight that later callers wait for instead of starting it again;
// `value` holds the result once `done` completed without a failure.
template <typename T> struct PendingResult {
    Completion done;
    std::optional<T> value;
};
using PendingWork = std::shared_ptr<Completion>;
template <typename T> using PendingValue = std::shared_ptr<PendingResult<T>>;

// A live channel with the programme it shows now.
struct LiveOnNowEntry {
    MediaItem channel;
    EpgProgram program;
};

// The catalogue titles of one group, as the home screen's group shelves take them.
struct CatalogGroupBucket {
    QString title;
    QList<MediaItem> items;
};

// The heavier records of a library, kept out of library_provider.h so that
// screens including it stay cheap to build. Owned by LibraryProvider.
struct LibraryState {
    // Tracker credentials, mirrored shelves and sync marks.
    SimklCredentials simklCredentials;
    std::vector<MediaItem> simklWatching;
    std::vector<MediaItem> simklPlanToWatch;
    std::optional<DateTime> simklLastSyncAt;
    std::optional<SimklActivities> simklActivities;
    std::optional<QString> simklSyncDateFrom;
    TraktCredentials traktCredentials;
    std::vector<MediaItem> traktWatchlist;
    std::optional<DateTime> traktLastSyncAt;
    std::optional<TraktLastActivities> traktLastActivities;
    std::vector<MediaItem> plexWatchlist;
    std::vector<MediaItem> letterboxdWatchlist;
    std::optional<DateTime> letterboxdLastImportAt;
    SerializdCredentials serializdCredentials;
    std::vector<MediaItem> serializdWatching;
    std::vector<MediaItem> serializdWatchlist;
    std::optional<DateTime> serializdLastSyncAt;
    BetaseriesCredentials betaseriesCredentials;
    std::vector<MediaItem> betaseriesWatching;
    std::vector<MediaItem> betaseriesPlan;
    std::optional<DateTime> betaseriesLastSyncAt;
    std::vector<TrackerStatusEntry> trackerStatuses;
    TmdbCredentials tmdbCredentials;
    std::vector<PendingSimklScrobble> pendingSimklScrobbles;
    std::vector<PendingSerializdScrobble> pendingSerializdScrobbles;

    // History deletion marks by item id or by "url:" and a play address.
    QMap<QString, DateTime> historyTombstones;

    // Caches and lists written behind or saved by their groups.
    QList<QPair<QString, MediaDetails>> detailsCache;
    QList<QPair<QString, MediaSegmentBundle>> segmentCache;
    std::vector<LibraryCollection> collections;
    std::vector<LibraryPlaylist> playlists;
    StringMap preferredLiveQualities;
    StringMap preferredVodVariants;
    // Episode ids last seen per watchlist series.
    QMap<QString, QStringList> watchlistSeriesDownloads;
    // Removals after watching that wait for the network, by schedule key.
    QMap<QString, MediaItem> pendingRemoveAfterWatch;

    // The state of the live TV and guide group and of the catalogue, history
    // and tracker group, in declaration order. Their groups give it its use;
    // a null list or index, or an empty optional, means none. Stamps and
    // hashes of -1 never equal a real value, so the first read builds.

    // Per-source sync status.
    // In insertion order: the latest status is the last.

    // Live, guide and database state; the guide part writes the guide's
    // channel names and aliases, the live part reads them.
    QHash<QString, QString> epgChannelNames;
    SharedList<MediaItem> liveChannelsCache;
    std::shared_ptr<const EpgChannelAliasIndex> epgChannelAliases;
    // Replaced, never changed in place.
    SharedList<MediaItem> favoriteChannelItems = makeSharedList<MediaItem>();
    SharedList<MediaItem> recentChannelItems = makeSharedList<MediaItem>();
    int livePinsRevision = 0;
    std::optional<std::uint64_t> livePinsFinger;
    std::shared_ptr<const LiveChannelIndex> liveIndex;
    bool liveIndexLoadAttempted = false;
    std::vector<MediaItem> vodCategoryItems;
    int vodBusyRevision = 0;

    // VOD cache and search.
    QHash<QString, MediaItem> vodCache;
    int vodCacheRevision = 0;
    int vodPreviewRevision = 0;
    std::optional<QHash<QString, QList<MediaItem>>> vodGroupIndex;
    std::optional<int> vodGroupIndexStamp;
    SharedList<MediaItem> vodMoviePreviews;
    SharedList<MediaItem> vodSeriesPreviews;
    PendingWork vodGroupIndexBuild;
    std::optional<QHash<QString, QString>> vodSearchHay;
    std::optional<int> vodSearchHayStamp;
    bool vodSearchHayBuilding = false;
    int remoteSearchGeneration = 0;
    int localSearchGeneration = 0;
    PendingWork localSearchInFlight;
    std::optional<DateTime> ftsCooldownUntil;

    // Sync, prefetch and guide-load bookkeeping.
    Clock::Timer postHydrateTimer;
    bool postHydrateIndexesPending = false;
    QHash<QString, PendingWork> vodCategoryFetches;
    std::vector<std::shared_ptr<Completion>> vodCategorySlotWaiters;
    int vodCategorySlotsInUse = 0;
    QHash<QString, int> liveSourceGeneration;
    QHash<QString, int> liveGroupFilledGeneration;

    // Notification, persistence and history state.
    int watchProgressRevision = 0;

    // Derived caches of the home and catalogue screens.
    std::optional<std::vector<LiveOnNowEntry>> onNowCache;
    int onNowCacheEpgRevision = -1;
    SharedList<MediaItem> onNowCacheChannels;
    std::optional<QString> onNowCacheKey;
    SharedList<MediaItem> recommendationsCache;
    std::int64_t recommendationsCacheHash = -1;
    // Replaced, never changed in place.
    std::shared_ptr<const QHash<QString, double>> remoteBoosts =
        std::make_shared<const QHash<QString, double>>();
    std::optional<QString> remoteBoostsKey;
    bool remoteRecommendationsLoading = false;
    SharedList<MediaItem> tmdbTrendingShelf = makeSharedList<MediaItem>();
    SharedList<MediaItem> tmdbPopularShelf = makeSharedList<MediaItem>();
    int tmdbDiscoveryRevision = 0;
    std::optional<QString> tmdbDiscoveryKey;
    bool tmdbDiscoveryLoading = false;
    bool tmdbDiscoveryLoaded = false;
    std::optional<std::vector<CatalogGroupBucket>> catalogGroupBucketsCache;
    std::int64_t catalogGroupBucketsHash = -1;
    SharedList<MediaItem> continueWatchingCache;
    std::int64_t continueWatchingHash = -1;
    SharedList<MediaItem> vodPreviewMoviesCache;
    SharedList<MediaItem> vodPreviewSeriesCache;
    std::int64_t vodPreviewMoviesHash = -1;
    std::int64_t vodPreviewSeriesHash = -1;
    int vodPreviewStamp = -1;
    SharedList<IptvCategory> vodCategoriesCache;
    SharedList<IptvCategory> seriesCategoriesCache;
    std::int64_t onDemandCategoriesStamp = -1;
    int seriesPreviewSizeKey = -1;

    // Trackers: sync runs and attempts.
    bool simklSyncing = false;
    bool traktSyncing = false;
    bool plexWatchlistSyncing = false;
    bool letterboxdImporting = false;
    bool serializdSyncing = false;
    bool betaseriesSyncing = false;
    std::optional<TrackerSyncPhase> trackerSyncPhase;
    std::shared_ptr<const SimklMatchIndex> trackerMatchIndex;
    std::optional<std::int64_t> trackerMatchIndexStamp;
    std::optional<DateTime> simklLastAttemptAt;
    std::optional<DateTime> traktLastAttemptAt;
    std::optional<DateTime> plexLastAttemptAt;
    std::optional<DateTime> serializdLastAttemptAt;
    std::optional<DateTime> betaseriesLastAttemptAt;

    // Foreground, shell, idle work and home reveal.
    // Sources whose manual sync holds the desktop focus.
    QHash<QString, QString> pendingEpgAfterVod;
    bool vodVariantIndexDeferred = false;
    std::optional<DateTime> shellLeftAt;
    Clock::Timer vodVariantIndexTimer;
    Clock::Timer trackerRelinkTimer;
    std::optional<DateTime> vodVariantIndexBuiltAt;

    // Scrobbles.
    bool simklScrobbleFlushing = false;
    QSet<QString> simklScrobbledKeys;
    bool serializdScrobbleFlushing = false;
    std::optional<QString> serializdLastScrobbleKey;
    std::optional<DateTime> serializdLastScrobbleAt;

    // Details, episodes and artwork.
    QHash<QString, PendingValue<std::optional<MediaDetails>>> customCatalogDetailsLoads;
    QSet<QString> customCatalogShellFetched;
    QHash<QString, SeriesEpisode> resolvedEpisodes;
    QHash<QString, PendingValue<std::optional<SeriesEpisode>>> episodeResolutions;
    QSet<QString> customCatalogSeriesWarm;
    QSet<QString> catalogSearch404Warned;
    QHash<QString, PendingValue<int>> bulkSeasonResolutions;
    QHash<QString, QList<TmdbSeasonEpisode>> tmdbSeasonStills;
    QHash<QString, PendingValue<QList<TmdbSeasonEpisode>>> tmdbSeasonStillsLoads;
    QHash<QString, QList<SeasonEpisodeArt>> simklEpisodeArt;
    QHash<QString, PendingValue<QList<SeasonEpisodeArt>>> simklEpisodeArtLoads;
    QHash<QString, QList<SeasonEpisodeArt>> traktSeasonArt;
    QHash<QString, PendingValue<QList<SeasonEpisodeArt>>> traktSeasonArtLoads;
    int episodeResolutionRevision = 0;

    // Derived caches and index builds; a *Source list is the list object a
    // cache was built from, compared by identity.
    SharedList<MediaItem> allContentCache;
    SharedList<MediaItem> allContentLocalSource;
    SharedList<MediaItem> allContentCatalogSource;
    int allContentDownloadsCount = -1;
    std::optional<QStringList> allGenresCache;
    SharedList<MediaItem> allGenresContentSource;
    std::optional<std::int64_t> allGenresDetailsSource;
    std::shared_ptr<const QHash<QString, MediaItem>> itemByIdCache;
    SharedList<MediaItem> itemByIdCatalogSource;
    SharedList<MediaItem> itemByIdLocalSource;
    SharedList<MediaItem> itemByIdHistorySource;
    SharedList<MediaItem> itemByIdWatchlistSource;
    SharedList<MediaItem> itemByIdCategorySource;
    std::optional<std::vector<LiveGroupCount>> liveGroupCountsCache;
    std::optional<QStringList> liveGroupNamesCache;
    PendingWork vodGroupRebuild;
    bool vodGroupRebuildQueued = false;
    bool vodGroupIndexAbort = false;
    bool vodGroupIndexBuilding = false;
    int searchEnrichGeneration = 0;
    SharedList<MediaItem> vodPool;
    int vodPoolStampCache = -1;
    std::optional<InsertionOrderedMap<QStringList>> vodVariantsByKey;
    std::optional<InsertionOrderedMap<QString>> vodVariantIndexAux;
    std::optional<QHash<QString, QString>> vodCanonicalKeyById;
    std::optional<QHash<QString, QString>> vodCanonicalKeyAux;
    int vodVariantIndexStamp = -1;
    // Alias to identity key, and catalogue items by identity key.
    std::optional<QPair<QHash<QString, QString>, QHash<QString, QList<MediaItem>>>>
        catalogIdentityLookupCache;
    std::int64_t catalogIdentityLookupHash = -1;
    QHash<QString, QList<MediaItem>> vodFamilyOverlay;
    QSet<QString> vodFamiliesHydrated;
    QSet<QString> vodFamiliesHydrating;
    int vodFamilyOverlayRevision = 0;
    std::vector<MediaItem> homeFamilyHydrateQueue;
    QSet<QString> homeFamilyHydrateKeys;
    bool homeFamilyHydratePumping = false;
    bool homeFamilyHydratePumpScheduled = false;
    int vodVariantRevision = 0;
    bool vodVariantIndexBuilding = false;

    // Catalogue browsing.
    CatalogBrowsePrefs catalogBrowsePrefs;
    bool catalogBrowsePrefsLoaded = false;
    std::shared_ptr<const CatalogWatchedIndex> catalogWatchedIndexCache;
    std::int64_t catalogWatchedIndexHash = -1;

    // Deep sync.
    std::optional<bool> lastMediaServerLiveFetchOk;

    // VOD hydration and group caches.
    bool idleVodWarmQueued = false;
    PendingWork vodDiskHydrate;
    std::shared_ptr<Completion> vodDiskHydrateCompleter;
    bool vodHydrating = false;
    QHash<QString, QSet<QString>> vodMovieGroupsBySource;
    QHash<QString, QSet<QString>> vodSeriesGroupsBySource;
    int vodDbGroupRevision = 0;

    // Watch-progress notification.
    std::optional<QString> watchProgressItemId;
    Clock::Timer watchProgressTimer;

    // Source sync: soft slots, status pacing, first-catalogue marks, failed
    // attempts and the follow-ups asked of the guide and catalogue groups.
};

} // namespace kivo
