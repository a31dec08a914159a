#pragma once

#include "core/date_time.h"
#include "core/json_read.h"
#include "models/epg_program.h"
#include "models/library_collection.h"
#include "models/media_details.h"
#include "models/media_item.h"
#include "models/media_segment.h"
#include "models/pending_scrobble.h"
#include "models/simkl_records.h"
#include "models/tmdb_credentials.h"
#include "models/tracker_credentials.h"
#include "models/tracker_status.h"
#include "models/trakt_records.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kivo {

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

    // History deletion marks by item id.
    QMap<QString, DateTime> historyTombstones;

    // Caches and lists written behind or saved by their groups.
    QList<QPair<QString, MediaDetails>> detailsCache;
    QList<QPair<QString, MediaSegmentBundle>> segmentCache;
    std::vector<LibraryCollection> collections;
    std::vector<LibraryPlaylist> playlists;
    std::vector<EpgReminder> epgReminders;
    StringMap preferredLiveQualities;
    StringMap preferredVodVariants;
    // Episode ids last seen per watchlist series.
    QMap<QString, QStringList> watchlistSeriesDownloads;
    // Removals after watching that wait for the network, by schedule key.
    QMap<QString, MediaItem> pendingRemoveAfterWatch;

    // Guide programmes cached per channel from XMLTV feeds, and their use order.
    QHash<QString, QList<EpgProgram>> xmltvGuideCache;
    QStringList xmltvGuideCacheOrder;
};

} // namespace kivo
