/*
 * Syncs the BetaSeries watching and plan lists into the library's shelves, tracker statuses and
 * history. A sync enters the shared tracker frame through syncLists, and runBody lets the frame
 * run syncWork, which fetches, matches and then stores. A successful run queues a background
 * relink that matches the stored shelves against the local pools again. All of it works on the
 * shared LibraryState, so after an await the library is tested with gone(self) before it is used
 * again. A tap on a shelf item is resolved separately, against the pools of that moment.
 */
#include "providers/library/trackers/library_tracker_betaseries.h"

#include "compat/detach.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "providers/library/history/library_history.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/network/library_network.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library/trackers/tracker_shell_hits.h"
#include "services/background/background_action_queue.h"
#include "services/betaseries/betaseries_client.h"
#include "services/betaseries/betaseries_match.h"
#include "services/simkl/simkl_match.h"
#include "services/storage/library_store.h"
#include "services/trackers/tracker_log.h"
#include "services/trackers/tracker_shelf.h"

namespace kivo {

namespace {

// Wraps a list as shared and immutable, the form the matching functions take. Each call makes a
// new object, and relinkJob relies on that identity to detect a change.
std::shared_ptr<const std::vector<MediaItem>> betaseriesShared(std::vector<MediaItem> items) {
    return std::make_shared<const std::vector<MediaItem>>(std::move(items));
}

// The VOD cache's items followed by `shelf`.
std::shared_ptr<const std::vector<MediaItem>> betaseriesExtra(const TrackerMatchPools &pools,
                                                              const std::vector<MediaItem> &shelf) {
    // The cached VOD list is shared and const, so it is copied before the shelf is appended.
    // Without a cache the result holds the shelf alone.
    std::vector<MediaItem> extra;
    if (pools.vodCacheItems)
        extra = *pools.vodCacheItems;
    extra.insert(extra.end(), shelf.begin(), shelf.end());
    return betaseriesShared(std::move(extra));
}

} // namespace

const TrackerSyncSpec &LibraryTrackerBetaSeries::spec() {
    // The values are positional and must follow the field order of TrackerSyncSpec. The shared
    // constant has no precondition: that lambda needs this, so syncLists and runBody each add it
    // to a copy of their own.
    static const TrackerSyncSpec s{kSource,
                                   QStringLiteral("betaseries-sync"),
                                   {},
                                   true,
                                   true,
                                   false,
                                   TrackerSyncSpec::PhaseEnd::notified,
                                   true,
                                   TrackerSyncSpec::EndNotify::afterIdle};
    return s;
}

LibraryTrackerBetaSeries::LibraryTrackerBetaSeries(LibraryProvider &library, LibraryTrackers &trackers)
    : m_library(library), m_trackers(trackers) {}

bool LibraryTrackerBetaSeries::signedIn() const {
    return m_library.state().betaseriesCredentials.isAuthenticated();
}

// ---- Sync

QCoro::Task<> LibraryTrackerBetaSeries::syncLists(bool force) {
    // The sign-in test travels with the spec as its precondition, leaving it to the frame to apply
    // it.
    TrackerSyncSpec s = spec();
    s.precondition = [this] { return signedIn(); };
    // The inner coroutine awaits runBody and drops its outcome, because the frame expects a task
    // without a value here.
    QCoro::Task<> entering = m_trackers.frame().enter(s, force, [this](bool forced) -> QCoro::Task<> {
        QCoro::Task<TrackerSyncFrame::Outcome> running = runBody(forced);
        co_await running;
    });
    co_await entering;
}

QCoro::Task<TrackerSyncFrame::Outcome> LibraryTrackerBetaSeries::runBody(bool force) {
    TrackerSyncSpec s = spec();
    s.precondition = [this] { return signedIn(); };
    QPointer<LibraryProvider> self(&m_library);
    QCoro::Task<TrackerSyncFrame::Outcome> running =
        m_trackers.frame().run(s, force, [this] { return syncWork(); });
    const TrackerSyncFrame::Outcome outcome = co_await running;
    // Only a successful sync leads to a relink. It is detached, so the sync's outcome is returned
    // without waiting for the background queue.
    if (outcome == TrackerSyncFrame::Outcome::succeeded && !gone(self))
        detach(relinkShelves(), TrackerLog::kTag);
    co_return outcome;
}

QCoro::Task<> LibraryTrackerBetaSeries::syncWork() {
    QPointer<LibraryProvider> self(&m_library);
    const std::shared_ptr<BetaseriesClient> client = m_library.network().betaseries();
    if (!client)
        throw UserFacingError(QStringLiteral("BetaSeries sync failed (no client)"));

    // Every list is read and matched before anything is kept, so a failed
    // read leaves the shelves, statuses and last sync time as they were.
    QCoro::Task<BetaseriesUserLists> reading = client->getUserLists(m_library.state().betaseriesCredentials);
    const BetaseriesUserLists lists = co_await reading;
    if (gone(self))
        co_return;
    co_await tracker_shelf::yieldOnce();
    if (gone(self))
        co_return;
    m_trackers.setSyncPhase(TrackerSyncPhase::matching);
    // Taken after the download, so the matching sees the catalogue, history and watchlist as they
    // are now and not as they were when the request started.
    const TrackerMatchPools pools = m_trackers.matchPools();
    // Watching is resolved before the plan, because its result becomes part of the pool the plan
    // is matched against.
    QCoro::Task<std::vector<MediaItem>> resolvingWatching = resolveBetaseriesWatchingItemsAsync(
        lists.watching, pools.catalog, pools.vodCacheItems, pools.history, pools.watchlist);
    std::vector<MediaItem> watching = co_await resolvingWatching;
    if (gone(self))
        co_return;
    QCoro::Task<std::vector<MediaItem>> resolvingPlan = resolveBetaseriesPlanItemsAsync(
        lists.planToWatch, pools.catalog, betaseriesExtra(pools, watching), pools.history, pools.watchlist);
    std::vector<MediaItem> plan = co_await resolvingPlan;
    if (gone(self))
        co_return;
    m_trackers.setSyncPhase(TrackerSyncPhase::merging);
    // The statuses are built from the lists as BetaSeries sent them, not from the matched items,
    // so an entry does not depend on a local match.
    std::vector<TrackerStatusEntry> entries = lists.toStatusEntries();
    QCoro::Task<LibraryTrackers::IndexPtr> indexing = m_trackers.ensureMatchIndex();
    const LibraryTrackers::IndexPtr index = co_await indexing;
    if (gone(self))
        co_return;

    LibraryStore store = m_library.store();
    // Counted here because the vectors are moved into the store calls before the log lines are
    // written.
    const std::int64_t watchingCount = std::int64_t(watching.size());
    const std::int64_t planCount = std::int64_t(plan.size());
    // Each list is copied into the state and then moved into its write. The steps are not one
    // transaction: if the plan's write throws, the watching shelf is already replaced while the
    // last sync time is still the old one.
    m_library.state().betaseriesWatching = watching;
    QCoro::Task<> savingWatching = store.saveBetaseriesWatching(std::move(watching));
    co_await savingWatching;
    if (gone(self))
        co_return;
    m_library.state().betaseriesPlan = plan;
    QCoro::Task<> savingPlan = store.saveBetaseriesPlan(std::move(plan));
    co_await savingPlan;
    if (gone(self))
        co_return;
    TrackerLog::shelf(kSource, QStringLiteral("watching"), watchingCount);
    TrackerLog::shelf(kSource, QStringLiteral("plan"), planCount);
    // Replaces this source's statuses and keeps the other trackers' entries. The entries are
    // passed unmoved, since the history merge below still needs them.
    std::vector<TrackerStatusEntry> statuses =
        mergeTrackerStatuses(m_library.state().trackerStatuses, entries, kSource);
    m_library.state().trackerStatuses = statuses;
    QCoro::Task<> savingStatuses = store.saveTrackerStatuses(std::move(statuses));
    co_await savingStatuses;
    if (gone(self))
        co_return;
    {
        // The scope spans only the history merge and is closed before the notification at the end
        // of this method.
        LibraryProvider::QuietScope quiet(m_library);
        QCoro::Task<bool> applying =
            m_library.history().applyTrackerProgressEntries(std::move(entries), index, kSource);
        co_await applying;
        if (gone(self))
            co_return;
    }
    // Recorded after the shelves, statuses and progress, so a sync that throws or stops earlier
    // does not count as done.
    const DateTime now = DateTime::nowLocal(m_library.clock());
    m_library.state().betaseriesLastSyncAt = now;
    QCoro::Task<> savingTime = store.saveBetaseriesLastSyncAt(now);
    co_await savingTime;
    if (gone(self))
        co_return;
    LibraryState &st = m_library.state();
    // The cached continue-watching list was built before the new progress was merged. It is
    // dropped together with its hash before listeners are told.
    st.continueWatchingCache.reset();
    st.continueWatchingHash = -1;
    m_library.notifyListenersAfterIdle();
}

// ---- Relink of the stored shelves

QCoro::Task<> LibraryTrackerBetaSeries::relinkShelves() {
    if (m_library.isDisposed())
        co_return;
    QCoro::Task<> queued = m_library.backgroundQueue().enqueue(
        [this]() { return relinkJob(); }, QStringLiteral("betaseries-relink"), BackgroundPriority::normal);
    co_await queued;
}

QCoro::Task<> LibraryTrackerBetaSeries::relinkJob() {
    QPointer<LibraryProvider> self(&m_library);
    if (gone(self))
        co_return;
    // The watching shelf goes first, as in the sync, so that the plan is matched against its
    // relinked items. An empty shelf is skipped.
    if (!m_library.state().betaseriesWatching.empty()) {
        const TrackerMatchPools pools = m_trackers.matchPools();
        const BetaseriesItemList before = betaseriesShared(m_library.state().betaseriesWatching);
        QCoro::Task<BetaseriesItemList> relinking = relinkBetaseriesWatchingItemsAsync(
            before, pools.catalog, pools.vodCacheItems, pools.history, pools.watchlist);
        const BetaseriesItemList after = co_await relinking;
        if (gone(self))
            co_return;
        // Compares pointers, not contents: getting the same list object back means nothing was
        // relinked, and a null result is ignored too. keepShelf then compares the contents.
        if (after && after.get() != before.get()) {
            QCoro::Task<> keeping = keepShelf(false, *after);
            co_await keeping;
            if (gone(self))
                co_return;
        }
    }
    if (!m_library.state().betaseriesPlan.empty()) {
        // Fetched again, because the awaits above may have let the catalogue or history change.
        const TrackerMatchPools pools = m_trackers.matchPools();
        const BetaseriesItemList before = betaseriesShared(m_library.state().betaseriesPlan);
        QCoro::Task<BetaseriesItemList> relinking = relinkBetaseriesPlanItemsAsync(
            before, pools.catalog, betaseriesExtra(pools, m_library.state().betaseriesWatching),
            pools.history, pools.watchlist);
        const BetaseriesItemList after = co_await relinking;
        if (gone(self))
            co_return;
        if (after && after.get() != before.get()) {
            QCoro::Task<> keeping = keepShelf(true, *after);
            co_await keeping;
        }
    }
}

QCoro::Task<> LibraryTrackerBetaSeries::keepShelf(bool plan, std::vector<MediaItem> next) {
    // The reference points into the state and is used only before the await, where the library is
    // known to exist.
    TrackerShelf &held =
        plan ? m_library.state().betaseriesPlan : m_library.state().betaseriesWatching;
    // An unchanged shelf causes neither a store write nor a notification, so a relink that finds
    // nothing new stays unnoticed.
    if (!LibraryTrackers::shelfChanged(held, next))
        co_return;
    held = next;
    QPointer<LibraryProvider> self(&m_library);
    LibraryStore store = m_library.store();
    QCoro::Task<> saving =
        plan ? store.saveBetaseriesPlan(std::move(next)) : store.saveBetaseriesWatching(std::move(next));
    co_await saving;
    if (!gone(self))
        m_library.notifyListeners();
}

// ---- Tap

std::optional<MediaItem> LibraryTrackerBetaSeries::resolveTap(const MediaItem &item) {
    // An item that is not one of this tracker's shells needs no lookup and is returned as it is.
    if (!isBetaseriesWatchingShell(item) && !isBetaseriesPlanShell(item))
        return item;
    const TrackerMatchPools pools = m_trackers.matchPools();
    // The item's own ids are put into the SIMKL id record so that the shared matcher can be used;
    // title and year go along with them.
    SimklIds ids;
    ids.tmdb = item.tmdbId;
    ids.imdb = item.imdbId;
    ids.tvdb = item.tvdbId;
    const std::optional<MediaItem> found = matchSimklIdsToLocal(
        ids, pools.catalog, pools.history, item.title, pools.watchlist, item.year, pools.vodCacheItems);
    // A match must also pass the acceptance test against the tapped item. No value means that no
    // acceptable local title was found, which the caller has to handle.
    if (found && tracker_shell_hits::acceptsMatch(item, *found))
        return found;
    return std::nullopt;
}

} // namespace kivo
