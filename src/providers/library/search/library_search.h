// The library search: local items, live channels, guide programmes and the
// films of the VOD catalogue, one search after another with a newer one
// superseding older ones; the collapse of hits, the guide hits and the
// remote search are objects of its own. Also completes on-demand families
// from the VOD database: a title's full-text hits grouped into its family
// and kept in the family overlay that every variant list adds, the
// home-shelf hydrate pump, and the families of search hits. Uses vod, live,
// guide, sources and the lifecycle.
#pragma once

#include "models/media_item.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <deque>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class Completion;
class GuideSearchHits;
class LibraryProvider;
class RemoteSearch;
class SearchHitCollapse;

// Named arguments of a local search.
struct LocalSearchOptions {
    // One entry per family, ranked and cut to the limit.
    bool collapse = true;
    // A source id, "__local__" (local origins only), or none for all sources.
    std::optional<QString> sourceKey;
};

// Item id to its family's members, best first.
using VodSearchFamilyIndex = QHash<QString, QList<MediaItem>>;

// The fields only the search part holds.
struct LibrarySearchState {
    // Per item id, its family's members found in the database, best first.
    VodSearchFamilyIndex vodFamilyOverlay;
    QSet<QString> hydratedVodFamilies;
    QSet<QString> hydratingVodFamilies;
    std::deque<MediaItem> homeFamilyHydrateQueue;
    QSet<QString> homeFamilyHydrateQueued;
    bool homeFamilyHydrateRunning = false;
    bool homeFamilyHydrateScheduled = false;

    // ---- Local search.
    // Raised for every non-empty query; a search with an older number is superseded.
    int localSearchGeneration = 0;
    // Completes when the most recently started search has finished.
    std::shared_ptr<Completion> localSearchTail;
    // Until then (monotonic ms of the library clock) the full-text search is not tried.
    std::optional<std::int64_t> ftsCooldownUntilMs;
    // Bodies started, and the journal line of the last finished one
    // (journalled only when slow).
    int localSearchBodies = 0;
    QString lastLocalSearchLine;
};

// Lives and dies with its holder.
class LibrarySearch {
public:
    static constexpr qsizetype kOverlayMaxEntries = 800;
    static constexpr qint64 kHydrateQueryLimit = 120;
    static constexpr int kPumpNotifyEvery = 4;

    // Full-text searches that take longer give no VOD hits.
    static constexpr std::int64_t kFtsTimeoutMs = 450;
    static constexpr std::int64_t kFtsCooldownMs = 2000;
    // From this many cached items a warm search text is filtered on a worker.
    static constexpr qsizetype kWorkerFilterMin = 8000;
    static constexpr std::int64_t kSlowSearchMs = 500;

    explicit LibrarySearch(LibraryProvider &library);
    ~LibrarySearch();
    LibrarySearch(const LibrarySearch &) = delete;
    LibrarySearch &operator=(const LibrarySearch &) = delete;

    LibrarySearchState &state() { return m_state; }
    const LibrarySearchState &state() const { return m_state; }
    SearchHitCollapse &collapse() const { return *m_collapse; }
    GuideSearchHits &guideHits() const { return *m_guideHits; }
    RemoteSearch &remote() const { return *m_remote; }

    // ---- Local search. An empty query answers nothing and changes nothing;
    // otherwise the search waits for the one before it, and a search that a
    // newer one superseded meanwhile answers empty without running.
    QCoro::Task<std::vector<MediaItem>> searchLocalLibrary(QString query, int limit,
                                                           LocalSearchOptions options = {});
    // Bumped whenever the overlay changes (tiles key their rebuilds on it).
    int vodFamilyOverlayStamp() const;
    // The overlay's members for an item id, or null.
    const QList<MediaItem> *familyOverlayFor(const QString &id) const;

    // Queues the movie-family items of a home shelf for hydration.
    void enqueueHomeFamilyHydrate(const QList<MediaItem> &items);
    void scheduleHomeFamilyHydratePump();
    QCoro::Task<> pumpHomeFamilyHydrate();
    // Completes one item's family from the database (the detail screens).
    QCoro::Task<> hydrateVodFamilyFromDb(MediaItem item, bool notify = true);
    // The item's family among the hits, keyed by each member's id.
    VodSearchFamilyIndex vodHydrateOverlayIndex(const MediaItem &item, const std::vector<MediaItem> &hits);
    // Families of the films of a list and their variants (the search screen).
    VodSearchFamilyIndex vodSearchFamilyIndex(const std::vector<MediaItem> &items);
    void mergeVodSearchFamilyOverlay(const VodSearchFamilyIndex &index, bool notify = false);
    // Canonical family key, else group key, else id.
    QString hydrationKeyOf(const MediaItem &item);
    // A film: kind vod, no season or episode, no series id.
    static bool isSearchFilm(const MediaItem &item);

private:
    struct LocalRun;
    bool pumpMayRun() const;
    QCoro::Task<std::vector<MediaItem>> runQueuedLocalSearch(QString query, int limit,
                                                             LocalSearchOptions options, int generation,
                                                             std::shared_ptr<Completion> predecessor,
                                                             std::shared_ptr<Completion> done);
    QCoro::Task<std::vector<MediaItem>> searchLocalLibraryBody(QString query, bool collapse, int generation,
                                                               int limit, std::optional<QString> sourceKey);
    QCoro::Task<std::vector<MediaItem>> liveSearchPass(qint64 limit, std::optional<QString> sourceKey,
                                                       QString query);
    // The VOD pass of a run: full-text, skipped, or over the cache in memory.
    QCoro::Task<> vodSearchPass(LocalRun &run);
    QCoro::Task<> vodMemoryPass(LocalRun &run);
    bool passesFilters(LocalRun &run, const MediaItem &item) const;
    bool matches(LocalRun &run, const MediaItem &item) const;
    QCoro::Task<std::vector<MediaItem>> finishLocalSearch(LocalRun &run);

    LibraryProvider &m_library;
    LibrarySearchState m_state;
    std::unique_ptr<SearchHitCollapse> m_collapse;
    std::unique_ptr<GuideSearchHits> m_guideHits;
    std::unique_ptr<RemoteSearch> m_remote;
};

} // namespace kivo
