// Owns the on-demand catalogue of a library: the VOD cache and its switch to
// the VOD database, hydration, the search text, the pool with its variant
// index and the variant choice (vod_index), the group index with the home
// previews (vod_groups), the on-demand prefetch and idle warm-up
// (vod_prefetch), title details, series and segments (vod_titles), the
// series shells of lone episodes (vod_shells), and episode items, variants
// and adjacent episodes (vod_episodes). Uses sources and the lifecycle; no
// other part.
#pragma once

#include "core/clock.h"
#include "models/live_channel_index.h"
#include "models/media_details.h"
#include "models/media_item.h"
#include "models/series_info.h"
#include "providers/library/sources/source_removal.h"
#include "providers/library/sources/source_vod_rows.h"
#include "services/database/vod_streaming_replace.h"
#include "services/ingest/m3u_playlist_io.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class Completion;
class LibraryProvider;
class LibraryVodCollections;
class LibraryVodContinue;
class LibraryVodBrowse;
class LibraryVodCategories;
class LibraryVodEpisodes;
class LibraryVodGroups;
class LibraryVodIndex;
class LibraryVodPrefetch;
class LibraryVodPreviews;
class LibraryVodSeriesEpisodes;
class LibraryVodEpisodeArt;
class LibraryVodShells;
class LibraryVodTitles;
class MetadataEnricher;
class SimklEnricher;
class TmdbEnricher;
class TraktEnricher;
struct CustomCatalogItemResult;
struct IptvSource;
struct VodIngestPlan;
struct VodVariantMaps;

// The items of a VodCacheMap lent to a worker thread: the map's list is
// shared, not copied, until the worker has copied what it needs or the map
// takes it back before it changes.
class VodCacheLoan {
public:
    // Copies the lent items `keep` accepts, in order, in runs under the lock,
    // then gives the list back. False when the map took it back first.
    bool copyInto(std::vector<MediaItem> &out, bool (*keep)(const MediaItem &));
    // The source of the lent item `id` under the lock, and whether one is
    // lent (`held`). False when the map took the items back first.
    bool sourceOf(const QString &id, std::optional<QString> &source, bool &held);
    // Gives the items back.
    void giveBack();
    qsizetype size() const { return m_size; }

private:
    friend class VodCacheMap;
    VodCacheLoan(const QList<MediaItem> &items, const QHash<QString, qsizetype> &index)
        : m_items(items), m_index(index), m_size(items.size()) {}
    void revoke();
    bool returned();

    std::mutex m_mutex;
    QList<MediaItem> m_items;
    QHash<QString, qsizetype> m_index;
    qsizetype m_size = 0;
    bool m_revoked = false;
};

// Items by id in insertion order; a later item of an id takes its place.
// Every change first takes back the items lent to workers (waiting for at
// most one run of their copies), so it never copies the list.
class VodCacheMap {
public:
    VodCacheMap() = default;
    VodCacheMap(const VodCacheMap &other) : m_items(other.m_items), m_index(other.m_index) {}
    VodCacheMap &operator=(const VodCacheMap &other);
    ~VodCacheMap();

    void insert(const MediaItem &item);
    void insert(MediaItem &&item);
    // Room for `n` items in all, so inserts up to there move nothing.
    void reserve(qsizetype n);
    // Takes `room` (an empty list with its capacity made, and its memory
    // first touched, off the UI loop) as the storage when it is larger than
    // the held one and few items are held: those move into it.
    bool adoptRoom(QList<MediaItem> &&room);
    // An empty list with room for `n` items, its memory first touched here.
    // Runs on any thread.
    static QList<MediaItem> makeRoom(qsizetype n);
    // The held items for a worker to copy from; shares the list.
    std::shared_ptr<VodCacheLoan> lend();
    const MediaItem *find(const QString &id) const;
    bool contains(const QString &id) const { return m_index.contains(id); }
    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    const QList<MediaItem> &items() const { return m_items; }
    QStringList ids() const;
    // Removes the items `drop` holds for; gives how many went.
    qsizetype removeIf(const std::function<bool(const MediaItem &)> &drop);

private:
    void takeBackLoans() {
        if (!m_loans.empty())
            revokeLoans();
    }
    void revokeLoans();

    QList<MediaItem> m_items;
    QHash<QString, qsizetype> m_index;
    std::vector<std::shared_ptr<VodCacheLoan>> m_loans;
};

// Group name to its items; a group known only from the database is empty.
using VodGroupIndex = InsertionOrderedMap<QList<MediaItem>>;

// The catalogue's identity keys by year alias and its items by key.
struct VodCatalogIdentity {
    QHash<QString, QString> aliasToIdentity;
    QHash<QString, QList<MediaItem>> catalogByKey;
};

// Work of one key that later callers wait for instead of starting it again.
template <typename T> struct VodInFlight {
    std::shared_ptr<Completion> done;
    std::shared_ptr<std::optional<T>> value;
};

// The item-id index of itemById with the list objects it was built from.
struct VodItemIndex {
    QHash<QString, MediaItem> byId;
    std::shared_ptr<const std::vector<MediaItem>> catalog;
    std::shared_ptr<const std::vector<MediaItem>> localMedia;
    std::shared_ptr<const std::vector<MediaItem>> history;
    std::shared_ptr<const std::vector<MediaItem>> watchlist;
    int categoryItemsRevision = -1;
    bool built = false;
};

// The fields only the VOD part holds.
struct LibraryVodState {
    // ---- Store.
    // On-demand items come from the VOD database from now on (one way).
    bool dbActive = false;
    // The catalogue can be listed (hydrated from disk, or the database is on).
    bool hydrated = false;
    // VOD items: the database row count while it is in use, else the cache size.
    qint64 cacheCount = 0;
    // The enabled sources with on-demand rows in the database.
    QSet<QString> sourceIds;
    VodCacheMap cache;
    int cacheRevision = 0;
    // Items of the portal categories; a portal source's sync drops them.
    std::vector<MediaItem> categoryItems;
    // Moves whenever categoryItems is replaced or cleared.
    int categoryItemsRevision = 0;

    // ---- Hydration and search text.
    std::shared_ptr<Completion> hydrateRun;
    std::shared_ptr<Completion> hydrateIdleGate;
    bool hydrateIdleWaiting = false;
    // Raised when a source is removed: a hydration in flight drops its merge.
    int hydrateEpoch = 0;
    int busyRevision = 0;
    std::shared_ptr<const QHash<QString, QString>> searchHay;
    std::optional<int> searchHayRevision;
    bool searchHayBuilding = false;

    // ---- Pool and variant index; stamps of -1 are none.
    std::shared_ptr<const std::vector<MediaItem>> poolCache;
    std::int64_t poolCacheStamp = -1;
    std::shared_ptr<const VodVariantMaps> variants;
    std::shared_ptr<const VodVariantMaps> retainedVariants;
    std::int64_t variantIndexStamp = -1;
    int variantEpoch = 0;
    bool variantIndexBuilding = false;
    bool variantIndexDeferred = false;
    Clock::Timer variantResumeTimer;
    std::optional<std::int64_t> variantIndexBuiltAtMs;
    // When the shell lost the focus or the app left the front (monotonic ms).
    std::optional<std::int64_t> shellAwaySinceMs;
    std::shared_ptr<const VodCatalogIdentity> catalogIdentity;
    std::int64_t catalogIdentityStamp = -1;

    // ---- Group index and previews.
    std::shared_ptr<const VodGroupIndex> groupIndex;
    std::optional<int> groupIndexRevision;
    std::shared_ptr<const std::vector<MediaItem>> moviePreview;
    std::shared_ptr<const std::vector<MediaItem>> seriesPreview;
    std::shared_ptr<Completion> groupIndexBuild;
    bool groupIndexBuilding = false;
    std::shared_ptr<Completion> groupIndexRebuild;
    bool groupIndexRerun = false;
    QHash<QString, QSet<QString>> movieGroupsBySource;
    QHash<QString, QSet<QString>> seriesGroupsBySource;
    int groupCacheRevision = 0;
    struct PreviewCache {
        std::shared_ptr<const std::vector<MediaItem>> items;
        std::int64_t key = -1;
        int limit = -1;
    };
    PreviewCache moviePreviewCache;
    PreviewCache seriesPreviewCache;

    // ---- Title details, catalogue shells and series (memory only).
    VodItemIndex itemIndex;
    // Positions of the details cache's keys, for the list storage and size
    // they were taken from; checked at every use.
    mutable QHash<QString, qsizetype> detailsKeyIndex;
    mutable const void *detailsKeyIndexData = nullptr;
    mutable qsizetype detailsKeyIndexSize = -1;
    // Shell fetches in flight by shell key, and the shells fetched while the
    // library lives (whether or not the service had a record).
    QHash<QString, VodInFlight<std::optional<MediaDetails>>> customCatalogShellFetches;
    QSet<QString> customCatalogShellsFetched;
    // Catalogue episodes whose play address was resolved, by episode cache key.
    QHash<QString, SeriesEpisode> customCatalogEpisodeCache;
    QHash<QString, VodInFlight<SeriesEpisode>> customCatalogEpisodeResolves;
    // Series loads in flight by source and series key.
    QHash<QString, VodInFlight<SeriesInfo>> seriesLoads;
    // Catalogue series known to have a playable episode, by warm key.
    QSet<QString> customCatalogWarmSeries;
    int episodePlaybackRevision = 0;
};

// Which progress reports of one source replace are handled (one per 750 ms,
// final ones always) and which of those refresh the counts (one per 2 s).
struct VodProgressThrottle {
    std::optional<std::int64_t> lastReportMs;
    std::optional<std::int64_t> lastCountMs;
    // Takes the report at `atMs` (ms since the replace started) or drops it.
    bool take(std::int64_t atMs, bool finalized);
    // After a taken report: whether it starts a count refresh.
    bool countDue(std::int64_t atMs, bool finalized);
};

// The on-demand side of a library; lives and dies with its holder.
class LibraryVod final : public SourceVodRows, public SourceRemovalListener {
public:
    static constexpr std::int64_t kSortTitleReindexDelayMs = 45'000;
    static constexpr std::int64_t kSortTitleIdlePollMs = 5'000;
    static constexpr int kSortTitleIdleRounds = 30;
    static constexpr std::int64_t kProgressThrottleMs = 750;
    static constexpr std::int64_t kProgressCountRefreshMs = 2'000;
    static constexpr qsizetype kHydrateMergeBatch = 400;

    explicit LibraryVod(LibraryProvider &library);
    ~LibraryVod() override;
    LibraryVod(const LibraryVod &) = delete;
    LibraryVod &operator=(const LibraryVod &) = delete;

    LibraryVodState &state() { return m_state; }
    const LibraryVodState &state() const { return m_state; }
    LibraryVodIndex &index() const { return *m_index; }
    LibraryVodGroups &groups() const { return *m_groups; }
    LibraryVodTitles &titles() const { return *m_titles; }
    LibraryVodPrefetch &prefetch() const { return *m_prefetch; }
    LibraryVodShells &shells() const { return *m_shells; }
    LibraryVodEpisodes &episodes() const { return *m_episodes; }
    LibraryVodContinue &continueWatching() const { return *m_continue; }
    LibraryVodCollections &collections() const { return *m_collections; }
    LibraryVodPreviews &previews() const { return *m_previews; }
    LibraryVodCategories &categories() const { return *m_categories; }
    LibraryVodBrowse &browse() const { return *m_browse; }
    LibraryVodSeriesEpisodes &seriesEpisodes() const { return *m_seriesEpisodes; }
    LibraryVodEpisodeArt &episodeArt() const { return *m_episodeArt; }
    bool dbActive() const { return m_state.dbActive; }
    bool hydrated() const { return m_state.hydrated; }
    const QSet<QString> &sourceIds() const { return m_state.sourceIds; }
    int cacheRevision() const { return m_state.cacheRevision; }
    // VOD and series items of the source in the VOD cache.
    qint64 cachedItemCount(const QString &sourceId) const;
    // The database row count while it is in use, else the cache size.
    qint64 vodCacheCount() const;
    void clearCategoryItems();
    void setCategoryItems(std::vector<MediaItem> items);
    // Puts items into the cache (by id, a later one in an earlier one's place).
    void mergeIntoCache(const std::vector<MediaItem> &items);
    // Enabled, and for an Xtream panel with its on-demand switch on.
    static bool sourceContributesVod(const IptvSource &source);

    // ---- Store.
    // Serves on-demand items from the VOD database from now on; a failure to
    // open it is journalled and leaves the JSON cache in use.
    QCoro::Task<> enableVodDb(QString reason);
    QCoro::Task<> refreshVodDbCountCache();
    // The enabled sources with on-demand rows in the database.
    QCoro::Task<> refreshVodDbSourceIds();
    // Writes the cache to its store: upserted into the database while it is
    // in use, else the JSON file.
    QCoro::Task<> persistVodCache();
    // Once per database: takes it into use when it already holds items, else
    // moves the JSON cache of the known sources into it.
    QCoro::Task<> maybeMigrateVodJsonToDb();
    // Recomputes stale sort titles once the user is idle (45 s on, then at
    // most 30 polls 5 s apart).
    QCoro::Task<> deferredVodSortTitleReindex();
    QCoro::Task<> maybeReindexVodSortTitles();
    // Drops items of sources no longer configured; true when any went.
    QCoro::Task<bool> pruneVodCacheToKnownSources();
    // Writes a source's on-demand rows: `replace` swaps the source's rows for
    // the plan's (none removes them); otherwise the rows are upserted and an
    // empty plan does nothing. A write failure reaches the caller.
    QCoro::Task<> applyVodPlan(VodIngestPlan plan, bool replace, QString sourceId);
    // A replace of a source's rows that takes them while they are read: the
    // sink to give the ingest, none while the database is not in use.
    QCoro::Task<std::optional<VodRowSink>> beginStreamedVod(QString sourceId);
    // Ends it: the rows sent (`count` of them, with their content
    // fingerprint) replace the source's unless they are the stored ones,
    // then the families of `plan` join the index, as applyVodPlan does. A
    // write failure reaches the caller and keeps the stored rows.
    QCoro::Task<> applyStreamedVod(QString sourceId, VodIngestPlan plan, QString fingerprint, qint64 count);
    // Drops the rows sent so far; the stored ones stay.
    QCoro::Task<> abortStreamedVod(QString sourceId);
    // Stops the streamed replaces still open (the provider goes).
    void dropStreamedVod();
    // Films and series of the items go to the database; the rest comes back.
    QCoro::Task<VodImportResult> takeImportedVodToSqlite(std::vector<MediaItem> items, bool replace,
                                                         QString sourceId);
    // A removed source: its rows leave the database while it is in use, and a
    // hydration in flight drops its merge.
    QCoro::Task<> removeSourceRows(QString sourceId);
    // The tracker relinks asked for after the catalogue grew, by reason;
    // the tracker sync takes them.
    const QStringList &trackerRelinkRequests() const { return m_relinkRequests; }
    void requestTrackerRelink(const QString &reason);
    // Told of every relink request (the tracker part, set by the holder).
    std::function<void(const QString &reason)> catalogGrew;
    // The database's titles changed: new revisions, and the pool and search
    // text built from the old ones are freed on a worker.
    void noteVodRowsChanged();
    qsizetype backgroundQueueLength() const;

    // ---- Hydration and search text.
    // Makes the catalogue listable; concurrent callers share one run. A delay
    // waits that long first, unless a call without delay comes meanwhile.
    QCoro::Task<> ensureVodDiskHydrated(std::int64_t delayMs = 0);
    void bumpVodBusy();
    // Starts a search text build unless the current one is up to date.
    void scheduleVodSearchHayBuild();
    // Item id to its search text, when current.
    const QHash<QString, QString> *currentSearchHay() const;
    // Removes the source's items from the VOD cache and the category items;
    // gives the removed ids.
    QStringList forgetSource(const QString &sourceId);
    // ---- The on-demand rows of the sources part (library_vod.cpp).
    bool vodHydrated() const override;
    bool sourceHasVodRows(const QString &sourceId) const override;
    qint64 cachedSourceVodCount(const QString &sourceId) const override;
    QCoro::Task<> applySourceVodPlan(QString sourceId, VodIngestPlan plan) override;
    QCoro::Task<std::optional<VodRowSink>> beginStreamedSourceVod(QString sourceId) override;
    QCoro::Task<> applyStreamedSourceVod(QString sourceId, VodIngestPlan plan, QString fingerprint,
                                         qint64 count) override;
    QCoro::Task<> abortStreamedSourceVod(QString sourceId) override;
    QCoro::Task<> removeSourceVodRows(QString sourceId) override;
    void dropVodCategoryItems() override;
    QStringList forgetSourceVod(const QString &sourceId) override;
    QCoro::Task<> pruneVodToKnownSources(QSet<QString> known) override;
    QCoro::Task<> migrateVodJsonToDb() override;
    QCoro::Task<> refreshVodSourceIds() override;
    QCoro::Task<> prefetchSourceOnDemand(IptvSource source) override;
    void startIdleVodWarm(QString reason) override;
    bool idleVodWarmNeeded() const override;
    bool vodDbInUse() const override;
    QCoro::Task<QSet<QString>> vodIdsForSource(QString sourceId) const override;
    QCoro::Task<> switchToVodDb(QString reason) override;
    QCoro::Task<VodImportResult> takeImportedSourceVod(std::vector<MediaItem> items, bool replace,
                                                       QString sourceId) override;
    // A removed source: the details and segments of its items, its variant
    // choices and the category items go; what changed is stored.
    SourceRemovalWrites dropRemovedSource(const SourceRemoval &removal) override;
    // Drops the items of sources not in `known` from the cache and the
    // database; journals a failing prune.
    QCoro::Task<> pruneToKnownSources(QSet<QString> known);

    // Any item of the library by id: catalogue, local media, history,
    // watchlist, portal categories, then the VOD cache, the family overlay
    // and completed downloads.
    std::optional<MediaItem> itemById(const QString &id);

private:
    QCoro::Task<> runVodDiskHydrate(std::int64_t delayMs);
    QCoro::Task<> finishVodDiskHydrateViaDb(int epoch, std::int64_t startedMs);
    QCoro::Task<> finishVodSearchHayBuild(int revision);
    // The idle moment the sort-title reindex waits for.
    bool sortTitleReindexIdle() const;
    QStringList knownSourceIds() const;
    QStringList contributingSourceIds() const;
    // What a replace of the source tells while its rows are written.
    VodReplaceProgressFn replaceProgress(QString sourceId, std::int64_t startedMs);
    // After a replace or upsert: counts, families, groups and caches catch up.
    QCoro::Task<> settleVodRows(const VodIngestPlan &plan, QString sourceId);

    LibraryProvider &m_library;
    // Streamed replaces by source, open from beginStreamedVod to their end.
    std::map<QString, std::unique_ptr<VodStreamingReplace>> m_streamed;
    LibraryVodState m_state;
    std::unique_ptr<LibraryVodIndex> m_index;
    std::unique_ptr<LibraryVodGroups> m_groups;
    std::unique_ptr<LibraryVodTitles> m_titles;
    std::unique_ptr<LibraryVodPrefetch> m_prefetch;
    std::unique_ptr<LibraryVodShells> m_shells;
    std::unique_ptr<LibraryVodEpisodes> m_episodes;
    std::unique_ptr<LibraryVodContinue> m_continue;
    std::unique_ptr<LibraryVodCollections> m_collections;
    std::unique_ptr<LibraryVodPreviews> m_previews;
    std::unique_ptr<LibraryVodCategories> m_categories;
    std::unique_ptr<LibraryVodBrowse> m_browse;
    std::unique_ptr<LibraryVodSeriesEpisodes> m_seriesEpisodes;
    std::unique_ptr<LibraryVodEpisodeArt> m_episodeArt;
    QStringList m_relinkRequests;
};

} // namespace kivo
