#pragma once

#include "core/clock.h"
#include "core/date_time.h"
#include "core/json_read.h"
#include "core/stamped_list.h"
#include "models/epg_program.h"
#include "models/iptv_category.h"
#include "models/library_collection.h"
#include "models/live_channel_index.h"
#include "models/media_details.h"
#include "models/media_item.h"
#include "models/media_segment.h"
#include "models/pending_scrobble.h"
#include "models/simkl_records.h"
#include "models/tmdb_credentials.h"
#include "models/tracker_credentials.h"
#include "models/tracker_status.h"
#include "models/trakt_records.h"
#include "providers/library_provider.h"
#include "services/background/completion.h"
#include "services/database/live_channel_db.h"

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

class EpgChannelAliasIndex;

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

// A tracker's mirrored list; its stamp moves on every change.
using TrackerShelf = StampedList<MediaItem>;

// The heavier records of a library, kept out of library_provider.h so that
// screens including it stay cheap to build. Owned by LibraryProvider.
struct LibraryState {
    // Tracker credentials, mirrored shelves and sync marks, as loaded.
    SimklCredentials simklCredentials;
    TrackerShelf simklWatching;
    TrackerShelf simklPlanToWatch;
    std::optional<DateTime> simklLastSyncAt;
    std::optional<SimklActivities> simklActivities;
    std::optional<QString> simklSyncDateFrom;
    TraktCredentials traktCredentials;
    TrackerShelf traktWatchlist;
    std::optional<DateTime> traktLastSyncAt;
    std::optional<TraktLastActivities> traktLastActivities;
    TrackerShelf plexWatchlist;
    TrackerShelf letterboxdWatchlist;
    std::optional<DateTime> letterboxdLastImportAt;
    SerializdCredentials serializdCredentials;
    TrackerShelf serializdWatching;
    TrackerShelf serializdWatchlist;
    std::optional<DateTime> serializdLastSyncAt;
    BetaseriesCredentials betaseriesCredentials;
    TrackerShelf betaseriesWatching;
    TrackerShelf betaseriesPlan;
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

    // Guide and pinned-channel state shared by the parts; a null list or
    // index means none. The guide part writes the guide's channel names and
    // aliases, the live part reads them.
    QHash<QString, QString> epgChannelNames;
    std::shared_ptr<const EpgChannelAliasIndex> epgChannelAliases;
    // The pinned channels; replaced, never changed in place.
    SharedList<MediaItem> favoriteChannelItems = makeSharedList<MediaItem>();
    SharedList<MediaItem> recentChannelItems = makeSharedList<MediaItem>();

    // VOD revisions and index follow-ups.
    int vodPreviewRevision = 0;
    int vodFamilyOverlayRevision = 0;
    int vodVariantRevision = 0;
    Clock::Timer postHydrateTimer;
    bool postHydrateIndexesPending = false;
    bool vodGroupIndexAbort = false;
    Clock::Timer vodVariantIndexTimer;
    Clock::Timer trackerRelinkTimer;

    // Derived caches of the home and catalogue screens.
    std::optional<std::vector<LiveOnNowEntry>> onNowCache;
    std::optional<QString> onNowCacheKey;
    SharedList<MediaItem> recommendationsCache;
    std::int64_t recommendationsCacheHash = -1;
    // Replaced, never changed in place.
    std::shared_ptr<const QHash<QString, double>> remoteBoosts =
        std::make_shared<const QHash<QString, double>>();
    SharedList<MediaItem> tmdbTrendingShelf = makeSharedList<MediaItem>();
    SharedList<MediaItem> tmdbPopularShelf = makeSharedList<MediaItem>();
    int tmdbDiscoveryRevision = 0;
    std::optional<std::vector<CatalogGroupBucket>> catalogGroupBucketsCache;
    std::int64_t catalogGroupBucketsHash = -1;
    SharedList<MediaItem> continueWatchingCache;
    std::int64_t continueWatchingHash = -1;
    SharedList<MediaItem> vodPreviewMoviesCache;
    SharedList<MediaItem> vodPreviewSeriesCache;
    std::int64_t vodPreviewMoviesHash = -1;
    std::int64_t vodPreviewSeriesHash = -1;
    SharedList<IptvCategory> vodCategoriesCache;
    SharedList<IptvCategory> seriesCategoriesCache;
    std::int64_t onDemandCategoriesStamp = -1;
};

} // namespace kivo
