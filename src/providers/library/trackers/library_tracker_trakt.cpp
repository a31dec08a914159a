/*
 * Reads the account's activity stamps, fetches only the lists whose stamps moved, and turns them
 * into a shelf, tracker statuses and history progress. A sync enters through the shared sync
 * frame, which calls back into the work here; the reads are gathered in one struct and committed
 * together, and the new stamps are stored last. The relink is a separate queued job that matches
 * the stored shelf again without asking Trakt for it. Both write the same shelf in the library
 * state and use the match index of the tracker owner. After a wait, test that the provider still
 * exists before using the state.
 */
#include "providers/library/trackers/library_tracker_trakt.h"

#include "compat/detach.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "providers/library/history/library_history.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/network/library_network.h"
#include "providers/library/trackers/library_trackers.h"
#include "services/diagnostics/kivo_log.h"
#include "services/storage/library_store.h"
#include "services/trackers/tracker_import_mapper.h"
#include "services/trackers/tracker_log.h"
#include "services/trackers/tracker_shelf.h"
#include "services/trakt/trakt_client.h"
#include "services/trakt/trakt_match.h"

#include <exception>

namespace kivo {

namespace {

// Marks which tracker status entries belong to this tracker, so it must equal the source that the
// import mapper writes into them.
const QString kTraktSource = QStringLiteral("trakt");

} // namespace

// Shared and built once, on first use. It holds no precondition, because that needs an instance;
// syncWatchlist and runBody each copy it and add their own. The values are positional, so their
// order must follow the struct's fields.
const TrackerSyncSpec &LibraryTrackerTrakt::spec() {
    static const TrackerSyncSpec s{kTraktSource,
                                   QStringLiteral("trakt-watchlist-sync"),
                                   {},
                                   true,
                                   true,
                                   false,
                                   TrackerSyncSpec::PhaseEnd::plainReset,
                                   false,
                                   TrackerSyncSpec::EndNotify::atOnce};
    return s;
}

LibraryTrackerTrakt::LibraryTrackerTrakt(LibraryProvider &library, LibraryTrackers &trackers)
    : m_library(library), m_trackers(trackers) {
    // The network object keeps this callback and may outlive the tracker. The flag is captured as
    // a shared pointer, so it can still be read after the destructor has set it to false, and the
    // call then does nothing.
    library.network().onTraktRefreshed = [this, alive = m_alive](const TraktCredentials &next) {
        if (*alive)
            keepRefreshed(next);
    };
}

LibraryTrackerTrakt::~LibraryTrackerTrakt() {
    *m_alive = false;
}

bool LibraryTrackerTrakt::signedIn() const {
    const TraktCredentials &credentials = m_library.state().traktCredentials;
    // Only the exact token that failed is refused. If "A" failed and a new sign-in stores "B", the
    // comparison differs and the account counts as signed in again, without m_deadToken being
    // cleared.
    return credentials.isAuthenticated() && (!m_deadToken || credentials.accessToken != m_deadToken);
}

// Runs from the refresh callback, possibly in the middle of a sync. The state is replaced at once,
// so later reads of it see the new pair, and the save is detached because the callback cannot
// wait.
void LibraryTrackerTrakt::keepRefreshed(const TraktCredentials &credentials) {
    if (m_library.isDisposed())
        return;
    m_library.state().traktCredentials = credentials;
    m_deadToken.reset();
    LibraryStore store = m_library.store();
    detach(store.saveTrakt(credentials), TrackerLog::kTag);
}

// ---- Sync

QCoro::Task<> LibraryTrackerTrakt::syncWatchlist(bool force) {
    TrackerSyncSpec s = spec();
    s.precondition = [this] { return signedIn(); };
    // The frame decides whether the body runs at all; the outcome of runBody is not passed on to
    // the caller.
    QCoro::Task<> entering = m_trackers.frame().enter(s, force, [this](bool forced) -> QCoro::Task<> {
        QCoro::Task<TrackerSyncFrame::Outcome> running = runBody(forced);
        co_await running;
    });
    co_await entering;
}

QCoro::Task<TrackerSyncFrame::Outcome> LibraryTrackerTrakt::runBody(bool force) {
    TrackerSyncSpec s = spec();
    s.precondition = [this] { return signedIn(); };
    // The precondition is set here too, since runBody is public and can be called without going
    // through syncWatchlist.
    QCoro::Task<TrackerSyncFrame::Outcome> running =
        m_trackers.frame().run(s, force, [this, force]() { return syncWork(force); });
    co_return co_await running;
}

QCoro::Task<> LibraryTrackerTrakt::syncWork(bool force) {
    QPointer<LibraryProvider> self(&m_library);
    // Holding the shared pointer keeps the client alive over the waits below, even if the network
    // object replaces its own.
    const std::shared_ptr<TraktClient> client = m_library.network().trakt();
    if (!client)
        throw UserFacingError(QStringLiteral("Trakt sync failed (no client)"));
    // A copy, because a token refresh may replace the stored credentials while a request is
    // pending.
    const TraktCredentials credentials = m_library.state().traktCredentials;

    try {
        QCoro::Task<std::optional<TraktLastActivities>> reading = client->getLastActivities(credentials);
        const std::optional<TraktLastActivities> fresh = co_await reading;
        if (gone(self))
            co_return;
        const std::optional<TraktLastActivities> &stored = m_library.state().traktLastActivities;
        // Without fresh stamps nothing can be compared, so each list is read, just as when forced.
        // If only the playback stamp moved, the watchlist is skipped and readInboundStatuses is
        // asked for playbacks alone.
        const bool watchlistChanged = force || !fresh || !fresh->watchlistUnchanged(stored);
        const bool playbackChanged = force || !fresh || !fresh->playbackUnchanged(stored);
        const bool droppedChanged = force || !fresh || !fresh->droppedUnchanged(stored);

        // Everything is read before anything is kept, so a failed read
        // leaves the shelf, the statuses and the stamps as they were.
        TraktSyncReads reads;
        // Stays null until a list needs matching, then serves the watchlist, the statuses branch
        // and the history merge, so one sync requests it at most once.
        IndexPtr index;
        if (watchlistChanged) {
            QCoro::Task<std::vector<TraktIdHit>> listing = client->getWatchlist(credentials);
            std::vector<TraktIdHit> hits = co_await listing;
            if (gone(self))
                co_return;
            co_await tracker_shelf::yieldOnce();
            if (gone(self))
                co_return;
            QCoro::Task<IndexPtr> indexing = m_trackers.ensureMatchIndex();
            index = co_await indexing;
            if (gone(self))
                co_return;
            m_trackers.setSyncPhase(TrackerSyncPhase::matching);
            QCoro::Task<std::vector<MediaItem>> resolving =
                resolveTraktWatchlistItemsAsync(std::move(hits), index);
            reads.watchlist = co_await resolving;
            if (gone(self))
                co_return;
        }
        if (playbackChanged || droppedChanged) {
            m_trackers.setSyncPhase(TrackerSyncPhase::merging);
            if (!index) {
                QCoro::Task<IndexPtr> indexing = m_trackers.ensureMatchIndex();
                index = co_await indexing;
                if (gone(self))
                    co_return;
            }
            // Mind the order of the flags: dropped shows first, then playbacks.
            QCoro::Task<std::optional<TraktSyncReads>> merging =
                readInboundStatuses(droppedChanged, playbackChanged);
            std::optional<TraktSyncReads> merged = co_await merging;
            if (gone(self))
                co_return;
            // An empty result leaves reads.statuses unset, and commit then keeps the held statuses
            // as they are.
            if (merged) {
                reads.statuses = std::move(merged->statuses);
                reads.entries = std::move(merged->entries);
            }
        }

        // The stamps must be stored after this. If a save in commit throws, the old stamps stay
        // and the next sync finds the same lists changed and reads them again.
        QCoro::Task<> committing = commit(std::move(reads), index);
        co_await committing;
        if (gone(self))
            co_return;

        LibraryState &st = m_library.state();
        LibraryStore store = m_library.store();
        // When Trakt gave no stamps the stored ones are kept, while the time of the sync is still
        // recorded.
        if (fresh) {
            st.traktLastActivities = fresh;
            QCoro::Task<> savingStamps = store.saveTraktLastActivities(*fresh);
            co_await savingStamps;
            if (gone(self))
                co_return;
        }
        const DateTime now = DateTime::nowLocal(m_library.clock());
        st.traktLastSyncAt = now;
        QCoro::Task<> savingTime = store.saveTraktLastSyncAt(now);
        co_await savingTime;
    } catch (const TraktSignInNeeded &) {
        // The stored pair cannot be used any more: ask for a new sign-in.
        if (!gone(self))
            m_deadToken = m_library.state().traktCredentials.accessToken;
        throw;
    }
}

// Changes no state: the result is a proposal that commit applies later. Its watchlist field stays
// unset.
QCoro::Task<std::optional<TraktSyncReads>> LibraryTrackerTrakt::readInboundStatuses(bool fetchDropped,
                                                                                    bool fetchPlaybacks) {
    if (!signedIn())
        co_return std::nullopt;
    const std::shared_ptr<TraktClient> client = m_library.network().trakt();
    if (!client)
        throw UserFacingError(QStringLiteral("Trakt sync failed (no client)"));
    const TraktCredentials credentials = m_library.state().traktCredentials;
    QPointer<LibraryProvider> self(&m_library);
    std::vector<TraktIdHit> dropped;
    std::vector<TraktPlayback> playbacks;
    if (fetchDropped) {
        QCoro::Task<std::vector<TraktIdHit>> reading = client->getDroppedShows(credentials);
        dropped = co_await reading;
    }
    if (fetchPlaybacks) {
        QCoro::Task<std::vector<TraktPlayback>> reading = client->getPlaybacks(credentials);
        playbacks = co_await reading;
    }
    // Between the two reads only the local client and credentials are used, so one test of the
    // provider is enough, just before its state is read.
    if (gone(self) || (dropped.empty() && playbacks.empty()))
        co_return std::nullopt;

    TraktSyncReads reads;
    reads.entries = TrackerImportMapper::fromTraktInbound(dropped, playbacks);
    // A reference is fine here, as nothing suspends between this line and the end of the merge.
    const std::vector<TrackerStatusEntry> &held = m_library.state().trackerStatuses;
    if (fetchDropped) {
        // Entries that came from playbacks survive an update of the dropped
        // shows alone.
        std::vector<TrackerStatusEntry> incoming;
        // Say the held Trakt entries are A watching and B dropped, and the new dropped list is
        // [C]. Then incoming becomes [A, C]: A is carried over because the playbacks were not
        // read, and B is not.
        if (!fetchPlaybacks)
            for (const TrackerStatusEntry &e : held)
                if (e.source == kTraktSource && e.status == TrackerStatusKind::watching)
                    incoming.push_back(e);
        incoming.insert(incoming.end(), reads.entries.begin(), reads.entries.end());
        reads.statuses = mergeTrackerStatuses(held, incoming, kTraktSource);
    } else {
        // Only playbacks were read, which says nothing about dropped shows, so the merge is called
        // without a source.
        reads.statuses = mergeTrackerStatuses(held, reads.entries);
    }
    co_return reads;
}

// Applies the parts that were read in a fixed order: shelf, statuses, history. For the first two,
// memory is set before the save, and a failed save throws out of the sync before the stamps move.
QCoro::Task<> LibraryTrackerTrakt::commit(TraktSyncReads reads, IndexPtr index) {
    QPointer<LibraryProvider> self(&m_library);
    LibraryState &st = m_library.state();
    LibraryStore store = m_library.store();
    if (reads.watchlist) {
        st.traktWatchlist = *reads.watchlist;
        QCoro::Task<> saving = store.saveTraktWatchlist(*reads.watchlist);
        co_await saving;
        if (gone(self))
            co_return;
        TrackerLog::shelf(kTraktSource, QStringLiteral("watchlist"), std::int64_t(reads.watchlist->size()));
        m_library.notifyListeners();
    }
    if (reads.statuses) {
        st.trackerStatuses = *reads.statuses;
        QCoro::Task<> saving = store.saveTrackerStatuses(*reads.statuses);
        co_await saving;
        if (gone(self))
            co_return;
        // Continue watching and the recommendations may depend on the statuses, so both caches are
        // dropped and their hashes set to -1 along with them.
        st.continueWatchingCache.reset();
        st.continueWatchingHash = -1;
        st.recommendationsCache.reset();
        st.recommendationsCacheHash = -1;
        m_library.noteSyncableChange();
    }
    // Entries are filled only in the branch of syncWork that has requested the index, so it is
    // ready for this call.
    if (!reads.entries.empty()) {
        try {
            QCoro::Task<bool> applying = m_library.history().applyTrackerProgressEntries(
                std::move(reads.entries), index, kTraktSource, true, false);
            co_await applying;
        } catch (...) {
            // A failed history merge is logged and goes no further: shelf and statuses are already
            // saved, and syncWork carries on to store the stamps.
            KivoLog::w(TrackerLog::kTag, QStringLiteral("trakt history merge failed"),
                       errorText(std::current_exception()));
        }
    }
}

// ---- Relink of the stored shelf

QCoro::Task<> LibraryTrackerTrakt::relinkWatchlist(BackgroundPriority priority) {
    // The job repeats this test when it starts, as the shelf may have been emptied while it waited
    // in the queue.
    if (m_library.isDisposed() || m_library.state().traktWatchlist.empty())
        co_return;
    QCoro::Task<> queued =
        m_library.backgroundQueue().enqueue([this, priority]() { return relinkJob(priority); },
                                            QStringLiteral("trakt-watchlist-relink"), priority);
    co_await queued;
}

QCoro::Task<> LibraryTrackerTrakt::relinkJob(BackgroundPriority priority) {
    QPointer<LibraryProvider> self(&m_library);
    if (gone(self) || m_library.state().traktWatchlist.empty())
        co_return;
    // Being idle is judged when the job runs, not when it was queued; normal priority skips the
    // test.
    if (priority == BackgroundPriority::low && !m_trackers.idleRelinkAllowed())
        co_return;
    // The error is held back so that the listeners are notified first, then it is thrown again for
    // whoever awaits the job.
    std::exception_ptr failure;
    {
        // This inner block ends the quiet scope before the notification below is sent.
        LibraryProvider::QuietScope quiet(m_library);
        try {
            QCoro::Task<IndexPtr> indexing = m_trackers.ensureMatchIndex();
            const IndexPtr index = co_await indexing;
            if (gone(self))
                co_return;
            // An immutable snapshot, so the relinking can read it over its waits while the live
            // shelf stays free to change.
            const TraktItemList before =
                std::make_shared<const std::vector<MediaItem>>(m_library.state().traktWatchlist);
            QCoro::Task<TraktItemList> relinking = relinkTraktWatchlistItemsAsync(before, index);
            const TraktItemList relinked = co_await relinking;
            if (gone(self))
                co_return;
            // Getting the same pointer back means that nothing was relinked, which spares the item
            // by item comparison.
            if (relinked && relinked.get() != before.get() &&
                LibraryTrackers::shelfChanged(m_library.state().traktWatchlist, *relinked)) {
                m_library.state().traktWatchlist = *relinked;
                LibraryStore store = m_library.store();
                QCoro::Task<> saving = store.saveTraktWatchlist(*relinked);
                co_await saving;
                if (gone(self))
                    co_return;
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Reached after success, failure or no change alike, but not when the provider went away,
    // since those paths return earlier.
    if (!m_library.isDisposed())
        m_library.notifyListenersAfterIdle();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace kivo
