/*
 * Ties the tracker relinks and the SIMKL scrobbles to one library. Two host adapters translate
 * what those services ask for into reads and writes of the library's state, store, search and
 * sources, so the services never receive the library's parts directly. The constructor builds the
 * hosts, then the services on top of them, and connects library signals that start relinks and
 * flush pending scrobbles. Shelf and queue writes go to memory first and to the store second. The
 * relink host also caches the match index, which it rebuilds when the stamp of its inputs changes.
 */
#include "providers/library/trackers/library_tracker_links.h"

#include "providers/library/library_lifecycle.h"
#include "providers/library/library_state.h"
#include "providers/library/network/library_network.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library/search/library_search.h"
#include "providers/library/search/remote_search.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/library_sources_idle.h"
#include "providers/library/trackers/library_tracker_relink.h"
#include "providers/library/trackers/library_tracker_scrobbles.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library_provider.h"

#include "compat/detach.h"
#include "services/database/vod_catalog_db.h"
#include "services/simkl/simkl_client.h"
#include "services/storage/library_store.h"
#include "services/trackers/simkl_match_index.h"
#include "services/trackers/tracker_log.h"

#include <QPointer>
#include <tuple>

namespace kivo {

namespace {

const QString kTrackerLinksTag = QStringLiteral("bg");

// Copies the shelf, so a relink can work on its list across waits while the state changes
// underneath.
TrackerShelfList sharedShelfOf(const std::vector<MediaItem> &items) {
    return std::make_shared<const std::vector<MediaItem>>(items);
}

// Reads the live library on each call; the match index is the one thing kept between calls.
class LibraryRelinkHost final : public TrackerRelinkHost {
public:
    explicit LibraryRelinkHost(LibraryProvider &library) : m_library(library) {}

    bool disposed() const override { return m_library.isDisposed(); }
    bool vodDbEnabled() const override { return m_library.vod().dbActive(); }
    bool excludeAdult() const override { return m_library.sources().parentalExcludeAdult(); }
    QCoro::Task<std::vector<MediaItem>> searchVodFts(VodSearchQuery query) override {
        return m_library.vodDb().searchFts(std::move(query));
    }
    // True as soon as one custom source has a playlist address that is not blank. A missing
    // address counts as empty, and one of spaces alone is trimmed to empty, so neither makes a
    // remote catalogue.
    bool hasRemoteCatalog() const override {
        for (const IptvSource &source : *m_library.sources().list())
            if (source.type == IptvSourceType::custom &&
                !source.playlistUrl.value_or(QString()).trimmed().isEmpty())
                return true;
        return false;
    }
    QCoro::Task<std::vector<MediaItem>> searchRemoteCatalogs(QString title, int limit) override {
        RemoteCatalogSearchOptions options;
        // The search is told to leave saving, notifying and the VOD cache alone. The caller
        // reports merged hits through noteRemoteHitsMerged, which touches the cache and schedules
        // the catalogue save.
        options.persist = false;
        options.notify = false;
        options.touchVod = false;
        return m_library.search().remote().searchRemoteCatalogs(std::move(title), limit, std::move(options));
    }
    void noteRemoteHitsMerged() override {
        m_library.vod().index().touchVodCache();
        m_library.persist().schedulePersist(PersistTarget::catalog);
    }
    TrackerShelfList shelf(TrackerShelfKind kind) const override { return sharedShelfOf(held(kind)); }
    QCoro::Task<> replaceShelf(TrackerShelfKind kind, TrackerShelfList items) override {
        // A null list empties the shelf, in memory and in the store alike.
        std::vector<MediaItem> next = items ? *items : std::vector<MediaItem>();
        // Set before the save starts, so shelf() returns the new items while the write is still
        // under way.
        held(kind) = next;
        LibraryStore store = m_library.store();
        switch (kind) {
        case TrackerShelfKind::simklWatching:
            return store.saveSimklWatching(std::move(next));
        case TrackerShelfKind::simklPlan:
            return store.saveSimklPlanToWatch(std::move(next));
        case TrackerShelfKind::traktWatchlist:
            return store.saveTraktWatchlist(std::move(next));
        case TrackerShelfKind::plexWatchlist:
            return store.savePlexWatchlist(std::move(next));
        case TrackerShelfKind::letterboxdWatchlist:
            return store.saveLetterboxdWatchlist(std::move(next));
        }
        // Reached only by a value outside the enum. It falls back to the same shelf as held(), so
        // memory and store stay in step; a new shelf kind needs a case in both switches.
        return store.saveSimklWatching(std::move(next));
    }
    QCoro::Task<std::shared_ptr<const SimklMatchIndex>> matchIndex() override {
        // Taken before the build. If a list grows during the wait, the index is stored under the
        // old stamp and the next call builds again.
        const Stamp stamp = currentStamp();
        if (m_index && m_indexStamp == stamp)
            co_return m_index;
        TrackerMatchPools pools;
        pools.catalog = m_library.catalog;
        pools.history = m_library.historyList;
        pools.watchlist = m_library.watchlist;
        // The index is built across a wait, so it gets its own copy of the cached VOD items
        // instead of a view into the live cache.
        const QList<MediaItem> &cached = m_library.vod().state().cache.items();
        pools.vodCacheItems = std::make_shared<const std::vector<MediaItem>>(cached.begin(), cached.end());
        QPointer<LibraryProvider> self(&m_library);
        QCoro::Task<SimklMatchIndex> building = buildTrackerMatchIndex(std::move(pools));
        SimklMatchIndex built = co_await building;
        auto index = std::make_shared<const SimklMatchIndex>(std::move(built));
        // The index still goes to the caller when the library has gone, but this host's own fields
        // are written only while the library lives.
        if (self && !self->isDisposed()) {
            m_index = index;
            m_indexStamp = stamp;
        }
        co_return index;
    }
    // Needed after an edit that the stamp cannot show, such as one title swapped for another in a
    // list of the same length.
    void dropMatchIndex() override { m_index.reset(); }
    bool appForeground() const override { return m_library.lifecycle().shell().appForeground; }
    bool allowIdleBackgroundWork() const override { return m_library.lifecycle().allowIdleBackgroundWork(); }
    void enterQuiet() override { m_library.enterQuiet(); }
    void leaveQuiet() override { m_library.leaveQuiet(); }
    void notifyListenersAfterIdle() override { m_library.notifyListenersAfterIdle(); }

private:
    using Stamp = std::tuple<int, std::size_t, std::size_t, std::size_t>;

    static std::size_t sizeOf(const SharedList<MediaItem> &list) { return list ? list->size() : 0; }
    // The VOD cache revision and three list sizes stand for the index's inputs. At {7, 100, 20,
    // 5}, one more history item gives {7, 100, 21, 5} and the next call rebuilds; equal stamps
    // reuse the index.
    Stamp currentStamp() const {
        return {m_library.vod().cacheRevision(), sizeOf(m_library.catalog), sizeOf(m_library.historyList),
                sizeOf(m_library.watchlist)};
    }
    // The one mapping from kind to state field, shared by shelf() and replaceShelf(). It returns
    // the live vector even from a const method, so an assignment through it changes the library's
    // state.
    std::vector<MediaItem> &held(TrackerShelfKind kind) const {
        LibraryState &st = m_library.state();
        switch (kind) {
        case TrackerShelfKind::simklWatching:
            return st.simklWatching;
        case TrackerShelfKind::simklPlan:
            return st.simklPlanToWatch;
        case TrackerShelfKind::traktWatchlist:
            return st.traktWatchlist;
        case TrackerShelfKind::plexWatchlist:
            return st.plexWatchlist;
        case TrackerShelfKind::letterboxdWatchlist:
            return st.letterboxdWatchlist;
        }
        return st.simklWatching;
    }

    LibraryProvider &m_library;
    std::shared_ptr<const SimklMatchIndex> m_index;
    // The starting value never decides anything, since the null index already forces the first
    // build.
    Stamp m_indexStamp{-1, 0, 0, 0};
};

// Gives the scrobble service its credentials, client, connectivity test and pending queue from the
// library.
class LibraryScrobbleHost final : public TrackerScrobbleHost {
public:
    explicit LibraryScrobbleHost(LibraryProvider &library) : m_library(library) {}

    bool disposed() const override { return m_library.isDisposed(); }
    SimklCredentials simklCredentials() const override { return m_library.state().simklCredentials; }
    bool simklScrobbleEnabled() const override { return m_library.metadataSettings().simklScrobbleEnabled(); }
    std::shared_ptr<SimklClient> simklClient() const override { return m_library.network().simkl(); }
    QCoro::Task<bool> hasNetworkConnectivity() override {
        return m_library.sources().idle().hasNetworkConnectivity();
    }
    std::vector<PendingSimklScrobble> pendingSimklScrobbles() const override {
        return m_library.state().pendingSimklScrobbles;
    }
    // The getter above hands out a copy, so a change to the queue counts only once it is passed
    // back here. The whole queue is replaced, not added to.
    QCoro::Task<> savePendingSimklScrobbles(std::vector<PendingSimklScrobble> queue) override {
        m_library.state().pendingSimklScrobbles = queue;
        LibraryStore store = m_library.store();
        return store.savePendingSimklScrobbles(std::move(queue));
    }

private:
    LibraryProvider &m_library;
};

} // namespace

// The services hold references to the hosts. The header declares the hosts first, so they are
// built before the services and destroyed after them; keep that order.
LibraryTrackerLinks::LibraryTrackerLinks(LibraryProvider &library)
    : m_relinkHost(std::make_unique<LibraryRelinkHost>(library)),
      m_scrobbleHost(std::make_unique<LibraryScrobbleHost>(library)),
      m_relink(std::make_unique<LibraryTrackerRelink>(*m_relinkHost, library.backgroundQueue(),
                                                      library.clock(), &library)),
      m_scrobbles(std::make_unique<LibraryTrackerScrobbles>(*m_scrobbleHost, library.clock())) {
    // The slots capture these raw pointers and are bound to the library, not to this object. This
    // object must therefore stay alive for as long as the library can emit the signals.
    LibraryTrackerRelink *relink = m_relink.get();
    LibraryTrackerScrobbles *scrobbles = m_scrobbles.get();
    QObject::connect(&library, &LibraryProvider::catalogGrew, &library, [relink](const QString &reason) {
        relink->scheduleTrackerRelinkOnCatalogGrowth(reason);
    });
    // The SIMKL shelves again once the hydrated catalogue settled, and after
    // the start-up's tracker syncs of a signed-in account.
    const auto relinkSimklShelves = [relink, &library] {
        if (library.isDisposed())
            return;
        detach(relink->relinkSimklWatching(), kTrackerLinksTag);
        detach(relink->relinkSimklPlanToWatch(), kTrackerLinksTag);
    };
    QObject::connect(&library, &LibraryProvider::postHydrateSettled, &library, relinkSimklShelves);
    // The sign-in is checked when the signal arrives, so an account added after construction
    // counts. The settled hydration above relinks without that check.
    QObject::connect(&library, &LibraryProvider::postRevealWorkStarted, &library,
                     [relinkSimklShelves, &library](const QString &) {
                         if (library.state().simklCredentials.isAuthenticated())
                             relinkSimklShelves();
                     });
    // Runs detached, so the signal's emitter does not wait for the flush.
    const auto flush = [scrobbles] { detach(scrobbles->flushPendingSimklScrobbles(), TrackerLog::kTag); };
    QObject::connect(&library, &LibraryProvider::deferredBootstrapFinished, &library, flush);
    QObject::connect(&library, &LibraryProvider::connectivityRestored, &library, flush);
}

// Defined here because the header only forward-declares the types its unique_ptr members delete.
LibraryTrackerLinks::~LibraryTrackerLinks() = default;

} // namespace kivo
