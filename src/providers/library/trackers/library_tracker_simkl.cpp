/*
 * Turns SIMKL's activity stamps into as few reads as possible and carries the results into the
 * library's state, store and history. A sync enters through syncActivity, passes the sync frame
 * into runBody and does its work in syncWork, which gathers results in a SimklSyncReads, hands
 * them to commit and only then stores the new stamps. The relink jobs run apart from that on the
 * background queue and try again to match the shelves already held. Both paths share LibraryState,
 * which can change at any co_await, so the longer coroutines hold a QPointer to the library and
 * test it after waiting.
 */
#include "providers/library/trackers/library_tracker_simkl.h"

#include "compat/ui_yield.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "providers/library/history/library_history.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/network/library_network.h"
#include "providers/library/trackers/library_trackers.h"
#include "services/background/background_action_queue.h"
#include "services/diagnostics/kivo_log.h"
#include "services/simkl/simkl_client.h"
#include "services/simkl/simkl_match.h"
#include "services/storage/library_store.h"
#include "services/trackers/tracker_import_mapper.h"
#include "services/trackers/tracker_list_shell.h"
#include "services/trackers/tracker_log.h"
#include "services/trackers/tracker_shelf.h"

namespace kivo {

namespace {

// Serves as the source name in the sync spec, the status merge, the history import and the shelf
// log, so these have to keep using the same string.
const QString kSimklSource = QStringLiteral("simkl");
const QString kSimklRelinkTag = QStringLiteral("bg");

// Gives words because the deferred message fills two placeholders with the arg overload that takes
// strings only.
QString simklBoolWord(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// Wraps a shelf as an immutable shared list. A relinker can hold it across waits while the state's
// own shelf changes, and comparing pointers afterwards shows whether the same list came back.
std::shared_ptr<const std::vector<MediaItem>> sharedShelf(std::vector<MediaItem> items) {
    return std::make_shared<const std::vector<MediaItem>>(std::move(items));
}

} // namespace

// Built once, on the first call, and shared from then on. The values are positional, so their
// order must follow the fields of TrackerSyncSpec; a field inserted there in the middle would
// shift the ones after it here.
const TrackerSyncSpec &LibraryTrackerSimkl::spec() {
    static const TrackerSyncSpec s{kSimklSource,
                                   QStringLiteral("simkl-sync"),
                                   {},
                                   true,
                                   false,
                                   true,
                                   TrackerSyncSpec::PhaseEnd::plainReset,
                                   false,
                                   TrackerSyncSpec::EndNotify::afterIdle};
    return s;
}

// Both references are borrowed, and the queued jobs capture this object as well, so it has to
// outlive the work it starts.
LibraryTrackerSimkl::LibraryTrackerSimkl(LibraryProvider &library, LibraryTrackers &trackers)
    : m_library(library), m_trackers(trackers) {}

bool LibraryTrackerSimkl::signedIn() const {
    return m_library.state().simklCredentials.isAuthenticated();
}

// ---- Sync

QCoro::Task<> LibraryTrackerSimkl::syncActivity(bool force) {
    // The shared spec is const and knows no instance, so a copy is taken and given the sign-in
    // test of this object. runBody does the same because it can also be called directly.
    TrackerSyncSpec s = spec();
    s.precondition = [this] { return signedIn(); };
    QCoro::Task<> entering = m_trackers.frame().enter(s, force, [this](bool forced) -> QCoro::Task<> {
        QCoro::Task<TrackerSyncFrame::Outcome> running = runBody(forced);
        co_await running;
    });
    co_await entering;
}

QCoro::Task<TrackerSyncFrame::Outcome> LibraryTrackerSimkl::runBody(bool force) {
    TrackerSyncSpec s = spec();
    s.precondition = [this] { return signedIn(); };
    // Taken before the first wait: a QPointer turns null when its QObject is destroyed, which a
    // plain reference could not reveal afterwards.
    QPointer<LibraryProvider> self(&m_library);
    QCoro::Task<TrackerSyncFrame::Outcome> running =
        m_trackers.frame().run(s, force, [this, force]() { return syncWork(force); });
    const TrackerSyncFrame::Outcome outcome = co_await running;
    // Any outcome but skipped leads on to remote linking, since that works on the shelves as they
    // are held and not on what this run has read. The outcome itself goes back to the caller
    // unchanged.
    if (outcome != TrackerSyncFrame::Outcome::skipped && !gone(self))
        scheduleRemoteLinksAfterSync();
    co_return outcome;
}

// Runs in a fixed order: stamps, match index, reads, commit, stamps saved. An exception from a
// read leaves through here before commit is reached.
QCoro::Task<> LibraryTrackerSimkl::syncWork(bool force) {
    QPointer<LibraryProvider> self(&m_library);
    const std::shared_ptr<SimklClient> client = m_library.network().simkl();
    if (!client)
        throw UserFacingError(QStringLiteral("SIMKL sync failed (no client)"));
    // A copy, so that all requests of this run use the same credentials even if the state's change
    // during a wait.
    const SimklCredentials credentials = m_library.state().simklCredentials;

    QCoro::Task<SimklActivities> reading = client->getActivities(credentials);
    const SimklActivities fresh = co_await reading;
    if (gone(self))
        co_return;
    const std::optional<SimklActivities> stored = m_library.state().simklActivities;
    // Each flag is decided on its own, so one moved stamp costs only its own reads; force sets all
    // four. If only the plan stamp moved, the index is built and the plan list read, while the
    // watching list, statuses and playbacks are left alone.
    const bool watchingChanged = force || !fresh.watchingUnchanged(stored);
    const bool planChanged = force || !fresh.planToWatchUnchanged(stored);
    const bool playbackChanged = force || !fresh.playbackUnchanged(stored);
    const bool statusListsChanged = force || !fresh.statusBucketsUnchanged(stored);

    // Stays null when no flag is set. That is fine for commit, because no entries are read in that
    // case and the history step, the one user of the index there, is passed over.
    IndexPtr index;
    if (watchingChanged || planChanged || playbackChanged || statusListsChanged) {
        QCoro::Task<IndexPtr> indexing = m_trackers.ensureMatchIndex();
        index = co_await indexing;
        if (gone(self))
            co_return;
    }

    // Everything is read before anything is kept, so a failed read leaves
    // the shelves, statuses and stamps as they were.
    SimklSyncReads reads;
    // None means the list was not read in this run, which differs from a list that was read and is
    // empty. readInboundStatuses relies on this to decide whether it must fetch the list itself.
    std::optional<std::vector<SimklLibraryItem>> watchingEntries;
    if (watchingChanged) {
        QCoro::Task<std::vector<SimklLibraryItem>> watching = client->getWatching(credentials);
        watchingEntries = co_await watching;
        if (gone(self))
            co_return;
        // The entries are passed as a copy because the status merge below needs them again; the
        // plan entries have no second use and are moved.
        QCoro::Task<std::vector<MediaItem>> resolving = resolveShelf(*watchingEntries, index, false);
        std::vector<MediaItem> shelf = co_await resolving;
        if (gone(self))
            co_return;
        // A second pass over the resolved shelf: the VOD index gets a chance at the items that are
        // still placeholders by the given test.
        QCoro::Task<std::vector<MediaItem>> relinking =
            relinkViaIndex(std::move(shelf), isSimklWatchingShell);
        reads.watching = co_await relinking;
        if (gone(self))
            co_return;
    }
    if (planChanged) {
        QCoro::Task<std::vector<SimklLibraryItem>> planning = client->getPlanToWatch(credentials);
        std::vector<SimklLibraryItem> entries = co_await planning;
        if (gone(self))
            co_return;
        QCoro::Task<std::vector<MediaItem>> resolving = resolveShelf(std::move(entries), index, true);
        std::vector<MediaItem> plan = co_await resolving;
        if (gone(self))
            co_return;
        QCoro::Task<std::vector<MediaItem>> relinking = relinkViaIndex(std::move(plan), isSimklPlanShell);
        reads.plan = co_await relinking;
        if (gone(self))
            co_return;
    }
    // The plan flag is absent because the plan list feeds no statuses. A changed watching list is
    // enough on its own: its entries are then mapped for the history, while the statuses stay
    // unmerged.
    if (statusListsChanged || playbackChanged || watchingChanged || force) {
        m_trackers.setSyncPhase(TrackerSyncPhase::merging);
        QCoro::Task<std::optional<SimklSyncReads>> merging =
            readInboundStatuses(force, playbackChanged || force, statusListsChanged, watchingEntries);
        std::optional<SimklSyncReads> merged = co_await merging;
        if (gone(self))
            co_return;
        if (merged) {
            reads.statuses = std::move(merged->statuses);
            reads.entries = std::move(merged->entries);
        }
    }

    QCoro::Task<bool> committing = commit(std::move(reads), index);
    const bool changed = co_await committing;
    if (gone(self))
        co_return;

    // Reached only after commit has returned, so if a read or a save throws, the old stamps remain
    // and the next sync sees the same changes again.
    LibraryState &st = m_library.state();
    st.simklActivities = fresh;
    // Without a new date the earlier one stays in the state, and that value is what gets saved
    // below.
    if (const std::optional<QString> latest = fresh.dateFromStamp())
        st.simklSyncDateFrom = latest;
    const DateTime now = DateTime::nowLocal(m_library.clock());
    st.simklLastSyncAt = now;
    LibraryStore store = m_library.store();
    QCoro::Task<> savingStamps = store.saveSimklActivities(fresh);
    co_await savingStamps;
    QCoro::Task<> savingLatest = store.saveSimklSyncDateFrom(st.simklSyncDateFrom);
    co_await savingLatest;
    QCoro::Task<> savingTime = store.saveSimklLastSyncAt(now);
    co_await savingTime;
    if (gone(self))
        co_return;
    // The flag covers statuses and history only; a run that merely replaced a shelf does not
    // report a change here.
    if (changed)
        m_library.noteSyncableChange();
}

// Picks the plan or the watching resolver; both get the same pools and index. The task is awaited
// here and not handed back, so the local pools live until the resolver has finished.
QCoro::Task<std::vector<MediaItem>> LibraryTrackerSimkl::resolveShelf(std::vector<SimklLibraryItem> entries,
                                                                      IndexPtr index, bool plan) {
    co_await tracker_shelf::yieldOnce();
    m_trackers.setSyncPhase(TrackerSyncPhase::matching);
    const TrackerMatchPools pools = m_trackers.matchPools();
    QCoro::Task<std::vector<MediaItem>> resolving =
        plan ? resolveSimklPlanToWatchItemsAsync(std::move(entries), pools.catalog, pools.vodCacheItems,
                                                 pools.history, index, pools.watchlist)
             : resolveSimklWatchingItemsAsync(std::move(entries), pools.catalog, pools.vodCacheItems,
                                              pools.history, index, pools.watchlist);
    co_return co_await resolving;
}

// Gives the shelf back as it came when no relinker is set or there is nothing to search. Callers
// can therefore use the result without asking whether the index was available.
QCoro::Task<std::vector<MediaItem>> LibraryTrackerSimkl::relinkViaIndex(std::vector<MediaItem> shelf,
                                                                        ShellTest test) {
    if (!relinkViaVodIndex || shelf.empty())
        co_return shelf;
    QCoro::Task<std::vector<MediaItem>> relinking = relinkViaVodIndex(std::move(shelf), std::move(test));
    co_return co_await relinking;
}

QCoro::Task<std::optional<SimklSyncReads>>
LibraryTrackerSimkl::readInboundStatuses(bool force, bool playbackChanged, bool statusListsChanged,
                                         std::optional<std::vector<SimklLibraryItem>> watching) {
    // Asked again because the user may have signed out while earlier reads were waiting. The
    // caller then leaves statuses and entries empty.
    if (!signedIn())
        co_return std::nullopt;
    const std::shared_ptr<SimklClient> client = m_library.network().simkl();
    if (!client)
        throw UserFacingError(QStringLiteral("SIMKL sync failed (no client)"));
    const SimklCredentials credentials = m_library.state().simklCredentials;
    QPointer<LibraryProvider> self(&m_library);
    // Lists that are not asked for stay empty and are still passed to the mapper, which then maps
    // only what was read. With only playbackChanged set and no watching list given, the entries
    // come from the playbacks alone.
    const bool lists = statusListsChanged || force;
    std::vector<SimklLibraryItem> watchingEntries;
    std::vector<SimklLibraryItem> dropped;
    std::vector<SimklLibraryItem> completed;
    std::vector<SimklLibraryItem> hold;
    std::vector<SimklPlayback> playbacks;
    // Reuses the list syncWork has already fetched, which saves a second request. It is fetched
    // here only if the status lists are wanted and none was handed over.
    if (watching) {
        watchingEntries = std::move(*watching);
    } else if (lists) {
        QCoro::Task<std::vector<SimklLibraryItem>> reading = client->getWatching(credentials);
        watchingEntries = co_await reading;
    }
    if (lists) {
        QCoro::Task<std::vector<SimklLibraryItem>> readingDropped = client->getDropped(credentials);
        dropped = co_await readingDropped;
        QCoro::Task<std::vector<SimklLibraryItem>> readingCompleted = client->getCompleted(credentials);
        completed = co_await readingCompleted;
        QCoro::Task<std::vector<SimklLibraryItem>> readingHold = client->getHold(credentials);
        hold = co_await readingHold;
    }
    if (playbackChanged || force) {
        QCoro::Task<std::vector<SimklPlayback>> reading = client->getPlaybacks(credentials);
        playbacks = co_await reading;
    }
    // One test after all the reads is enough, as the requests use the client held by shared
    // pointer and the copied credentials; the library is touched again only below.
    if (gone(self))
        co_return std::nullopt;

    SimklSyncReads reads;
    reads.entries =
        TrackerImportMapper::fromSimklStatusLists(watchingEntries, dropped, completed, hold, playbacks);
    if (lists || playbackChanged) {
        const std::vector<TrackerStatusEntry> &held = m_library.state().trackerStatuses;
        // The source name goes along only when the full status lists were read. After a
        // playback-only read the entries cover just part of the account, and the merge is called
        // without it.
        reads.statuses = lists ? mergeTrackerStatuses(held, reads.entries, kSimklSource)
                               : mergeTrackerStatuses(held, reads.entries);
    }
    co_return reads;
}

// Keeps each part only if it was read: an optional without a value leaves the held data alone,
// while an empty list inside it replaces the shelf with nothing. The state is set before each
// save, so the app sees the new data while the store is still writing.
QCoro::Task<bool> LibraryTrackerSimkl::commit(SimklSyncReads reads, IndexPtr index) {
    QPointer<LibraryProvider> self(&m_library);
    LibraryState &st = m_library.state();
    LibraryStore store = m_library.store();
    if (reads.watching) {
        // An equal shelf is neither replaced nor written, yet it is logged with its size. This
        // flag is local to the block and does not reach the returned one.
        const bool changed = LibraryTrackers::shelfChanged(st.simklWatching, *reads.watching);
        if (changed) {
            st.simklWatching = *reads.watching;
            QCoro::Task<> saving = store.saveSimklWatching(*reads.watching);
            co_await saving;
            if (gone(self))
                co_return false;
        }
        TrackerLog::shelf(kSimklSource, QStringLiteral("watching"), std::int64_t(reads.watching->size()),
                          changed);
    }
    // Unlike the watching shelf, a plan list that was read is kept and saved without a comparison.
    if (reads.plan) {
        st.simklPlanToWatch = *reads.plan;
        QCoro::Task<> saving = store.saveSimklPlanToWatch(*reads.plan);
        co_await saving;
        if (gone(self))
            co_return false;
        TrackerLog::shelf(kSimklSource, QStringLiteral("plan"), std::int64_t(reads.plan->size()));
    }
    bool changed = false;
    if (reads.statuses) {
        st.trackerStatuses = *reads.statuses;
        QCoro::Task<> saving = store.saveTrackerStatuses(*reads.statuses);
        co_await saving;
        if (gone(self))
            co_return false;
        // Each cache is dropped together with its hash, so neither list can be served from before
        // the new statuses.
        st.continueWatchingCache.reset();
        st.continueWatchingHash = -1;
        st.recommendationsCache.reset();
        st.recommendationsCacheHash = -1;
        changed = true;
    }
    // Comes last, after shelves and statuses are kept. A failure is logged and goes no further, so
    // it neither undoes them nor fails the sync.
    if (!reads.entries.empty()) {
        try {
            QCoro::Task<bool> applying = m_library.history().applyTrackerProgressEntries(
                std::move(reads.entries), index, kSimklSource, false);
            if (co_await applying)
                changed = true;
        } catch (...) {
            KivoLog::w(TrackerLog::kTag, QStringLiteral("simkl history merge failed"),
                       errorText(std::current_exception()));
        }
    }
    co_return changed;
}

// ---- Relinks of the stored shelves

QCoro::Task<> LibraryTrackerSimkl::relinkWatching() {
    if (m_library.isDisposed())
        co_return;
    if (m_library.state().simklWatching.empty()) {
        KivoLog::i(kSimklRelinkTag, QStringLiteral("simkl-relink skip empty priority=low"));
        co_return;
    }
    BackgroundActionQueue &queue = m_library.backgroundQueue();
    KivoLog::i(kSimklRelinkTag, QStringLiteral("simkl-relink queued priority=low n=%1 queue=%2")
                                    .arg(m_library.state().simklWatching.size())
                                    .arg(queue.pendingCount()));
    QCoro::Task<> queued = queue.enqueue([this]() { return relinkWatchingJob(); },
                                         QStringLiteral("simkl-relink"), BackgroundPriority::low);
    co_await queued;
}

QCoro::Task<> LibraryTrackerSimkl::relinkWatchingJob() {
    QPointer<LibraryProvider> self(&m_library);
    if (gone(self) || m_library.state().simklWatching.empty())
        co_return;
    // A deferred job simply ends and does not queue itself again; the relink waits for the next
    // call of relinkWatching.
    if (!m_trackers.idleRelinkAllowed()) {
        KivoLog::i(kSimklRelinkTag,
                   QStringLiteral("simkl-relink deferred priority=low allowIdle=%1 shouldDefer=%2")
                       .arg(simklBoolWord(m_trackers.allowIdleBackgroundWork()),
                            simklBoolWord(m_library.backgroundQueue().shouldDeferIdleWork())));
        co_return;
    }
    Stopwatch stopwatch(m_library.clock());
    KivoLog::i(kSimklRelinkTag, QStringLiteral("simkl-relink start priority=low n=%1 queue=%2")
                                    .arg(m_library.state().simklWatching.size())
                                    .arg(m_library.backgroundQueue().pendingCount()));
    // Lasts until the coroutine ends, whichever co_return it takes, so the closing notification is
    // requested while the scope is still held.
    LibraryProvider::QuietScope quiet(m_library);
    QCoro::Task<IndexPtr> indexing = m_trackers.ensureMatchIndex();
    const IndexPtr index = co_await indexing;
    if (gone(self))
        co_return;
    // Taken after the index is ready, so the snapshot is the shelf as it stands then and not as it
    // was when the job was queued.
    const auto before = sharedShelf(m_library.state().simklWatching);
    QCoro::Task<SimklItemList> relinking = relinkSimklWatchingItemsAsync(before, index);
    const SimklItemList relinked = co_await relinking;
    if (gone(self))
        co_return;
    QCoro::Task<std::vector<MediaItem>> viaIndex = relinkViaIndex(*relinked, isSimklWatchingShell);
    std::vector<MediaItem> result = co_await viaIndex;
    if (gone(self))
        co_return;
    // Three endings. If the relinker returned the very same list and the index pass altered
    // nothing, the job is done. Otherwise the result is compared with the shelf held now, not with
    // the snapshot: it is stored if they differ, and if the shelf already equals it, nothing is
    // written.
    if (relinked.get() == before.get() && !LibraryTrackers::shelfChanged(*before, result)) {
        KivoLog::i(kSimklRelinkTag,
                   QStringLiteral("simkl-relink done unchanged in %1ms").arg(stopwatch.elapsedMs()));
    } else if (LibraryTrackers::shelfChanged(m_library.state().simklWatching, result)) {
        m_library.state().simklWatching = result;
        LibraryStore store = m_library.store();
        QCoro::Task<> saving = store.saveSimklWatching(result);
        co_await saving;
        if (gone(self))
            co_return;
        KivoLog::i(kSimklRelinkTag, QStringLiteral("simkl-relink done updated in %1ms n=%2")
                                        .arg(stopwatch.elapsedMs())
                                        .arg(result.size()));
    } else {
        KivoLog::i(kSimklRelinkTag,
                   QStringLiteral("simkl-relink done no-shelf-change in %1ms").arg(stopwatch.elapsedMs()));
    }
    // Listeners are notified in all three cases, also when the shelf stayed the same.
    if (!m_library.isDisposed())
        m_library.notifyListenersAfterIdle();
}

QCoro::Task<> LibraryTrackerSimkl::relinkPlanToWatch() {
    if (m_library.isDisposed() || m_library.state().simklPlanToWatch.empty())
        co_return;
    QCoro::Task<> queued = m_library.backgroundQueue().enqueue(
        [this]() { return relinkPlanJob(); }, QStringLiteral("simkl-plan-relink"), BackgroundPriority::low);
    co_await queued;
}

// Follows the same steps as relinkWatchingJob without the progress log. It needs no snapshot of
// its own, as the result is compared only with the plan list held at the end.
QCoro::Task<> LibraryTrackerSimkl::relinkPlanJob() {
    QPointer<LibraryProvider> self(&m_library);
    if (gone(self) || m_library.state().simklPlanToWatch.empty() || !m_trackers.idleRelinkAllowed())
        co_return;
    LibraryProvider::QuietScope quiet(m_library);
    QCoro::Task<IndexPtr> indexing = m_trackers.ensureMatchIndex();
    const IndexPtr index = co_await indexing;
    if (gone(self))
        co_return;
    QCoro::Task<SimklItemList> relinking =
        relinkSimklPlanItemsAsync(sharedShelf(m_library.state().simklPlanToWatch), index);
    const SimklItemList relinked = co_await relinking;
    if (gone(self))
        co_return;
    QCoro::Task<std::vector<MediaItem>> viaIndex = relinkViaIndex(*relinked, isSimklPlanShell);
    std::vector<MediaItem> result = co_await viaIndex;
    if (gone(self))
        co_return;
    // Saves only a real difference, so a relink that finds nothing new costs no write.
    if (LibraryTrackers::shelfChanged(m_library.state().simklPlanToWatch, result)) {
        m_library.state().simklPlanToWatch = result;
        LibraryStore store = m_library.store();
        QCoro::Task<> saving = store.saveSimklPlanToWatch(result);
        co_await saving;
        if (gone(self))
            co_return;
    }
    if (!m_library.isDisposed())
        m_library.notifyListenersAfterIdle();
}

} // namespace kivo
