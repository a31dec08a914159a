/*
 * Builds the tracker parts of a library and drives the work they share. The constructor wires each
 * part to the library and registers its sync and relink entry points; library signals and a growth
 * timer later walk that list and start the tasks detached, in registration order. One match index
 * is shared, cached under a stamp of the pools it was built from and rebuilt when the stamp moves.
 * The queued phase notice, the growth timer and the index build hold a shared alive flag, cleared
 * by the destructor, and test it before touching members, because each can finish after this
 * object is gone.
 */
#include "providers/library/trackers/library_trackers.h"

#include "compat/copy_of.h"
#include "compat/detach.h"
#include "core/stable_hash.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/library_state.h"
#include "providers/library/network/library_network.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/library_sources_idle.h"
#include "providers/library/trackers/library_letterboxd_import.h"
#include "providers/library/trackers/library_tracker_accounts.h"
#include "providers/library/trackers/library_tracker_betaseries.h"
#include "providers/library/trackers/library_tracker_letterboxd.h"
#include "providers/library/trackers/library_tracker_plex_watchlist.h"
#include "providers/library/trackers/library_tracker_relink.h"
#include "providers/library/trackers/library_tracker_scrobbles.h"
#include "providers/library/trackers/library_tracker_serializd.h"
#include "providers/library/trackers/library_tracker_simkl.h"
#include "providers/library/trackers/library_tracker_trakt.h"
#include "providers/library/vod/library_vod.h"
#include "services/background/background_action_queue.h"
#include "services/betaseries/betaseries_match.h"
#include "services/database/vod_catalog_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/serializd/serializd_match.h"
#include "services/simkl/simkl_client.h"
#include "services/storage/library_store.h"
#include "services/trackers/tracker_list_shell.h"
#include "services/trackers/tracker_log.h"

#include <QTimer>
#include <cmath>

namespace kivo {

namespace {

const QString kTrackersBgTag = QStringLiteral("bg");

bool anyShellIn(const std::vector<MediaItem> &shelf, bool (*test)(const MediaItem &)) {
    return std::any_of(shelf.begin(), shelf.end(), test);
}

// The shelf with the placeholders the VOD database's full-text index finds.
QCoro::Task<std::vector<MediaItem>>
relinkShelfViaFts(LibraryTrackerRelink &relink, std::vector<MediaItem> shelf, TrackerShellTest isShell) {
    // The shelf is moved into shared read-only storage, so the task owns what it reads and the
    // caller's list is not involved while it is suspended.
    QCoro::Task<TrackerShelfList> relinking = relink.relinkTrackerShellsViaVodFts(
        std::make_shared<const std::vector<MediaItem>>(std::move(shelf)), std::move(isShell));
    const TrackerShelfList out = co_await relinking;
    // A null result comes back as an empty vector.
    co_return out ? *out : std::vector<MediaItem>();
}

// Answers the relinker's questions from the library at the moment of each call, so a changed
// setting or a disposal shows at once. It holds only a reference and must not outlive the library.
class LibraryRelinkHost final : public TrackerRelinkHost {
public:
    explicit LibraryRelinkHost(LibraryProvider &library) : m_library(library) {}

    bool disposed() const override { return m_library.isDisposed(); }
    bool vodDbEnabled() const override { return m_library.vod().dbActive(); }
    bool excludeAdult() const override { return m_library.sources().parentalExcludeAdult(); }
    QCoro::Task<std::vector<MediaItem>> searchVodFts(VodSearchQuery query) override {
        return m_library.vodDb().searchFts(std::move(query));
    }

private:
    LibraryProvider &m_library;
};

// Gives the scrobbler its credentials, client, connectivity and queue from the library. Nothing is
// cached here; the queue itself lives in the library state.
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
    QCoro::Task<> savePendingSimklScrobbles(std::vector<PendingSimklScrobble> queue) override {
        // The queue in memory is replaced before the save task is created, so
        // pendingSimklScrobbles returns the new entries while the write is still under way. This
        // one is a copy because the last line moves the queue away.
        m_library.state().pendingSimklScrobbles = queue;
        LibraryStore store = m_library.store();
        return store.savePendingSimklScrobbles(std::move(queue));
    }

private:
    LibraryProvider &m_library;
};

} // namespace

// Members are built in the order the header declares them, so both hosts exist before the relinker
// and the scrobbler take references to them. The trigger list, the phase and the alive flag come
// after every sub-part, so a sub-part's constructor must not use them through the reference it
// receives.
LibraryTrackers::LibraryTrackers(LibraryProvider &library)
    : m_library(library), m_frame(std::make_unique<TrackerSyncFrame>(library, *this)),
      m_relinkHost(std::make_unique<LibraryRelinkHost>(library)),
      m_scrobbleHost(std::make_unique<LibraryScrobbleHost>(library)),
      m_relink(std::make_unique<LibraryTrackerRelink>(*m_relinkHost)),
      m_scrobbles(std::make_unique<LibraryTrackerScrobbles>(*m_scrobbleHost, library.clock())),
      m_simkl(std::make_unique<LibraryTrackerSimkl>(library, *this)),
      m_serializd(std::make_unique<LibraryTrackerSerializd>(library, *this)),
      m_betaSeries(std::make_unique<LibraryTrackerBetaSeries>(library, *this)),
      m_letterboxd(std::make_unique<LibraryTrackerLetterboxd>(library, *this)),
      m_trakt(std::make_unique<LibraryTrackerTrakt>(library, *this)),
      m_plexWatchlist(std::make_unique<LibraryTrackerPlexWatchlist>(library, *this)),
      m_letterboxdImport(std::make_unique<LibraryLetterboxdImport>(library, *this)),
      m_accounts(std::make_unique<LibraryTrackerAccounts>(library, *this)) {
    LibraryTrackerSimkl &simkl = *m_simkl;
    LibraryTrackerRelink &relink = *m_relink;
    // SIMKL reaches the full-text lookups through these two callbacks, one for a whole shelf and
    // one for a single placeholder. They capture the relinker by reference, which this object owns
    // alongside SIMKL.
    simkl.relinkViaVodIndex = [&relink](std::vector<MediaItem> shelf,
                                        LibraryTrackerSimkl::ShellTest isShell) {
        return relinkShelfViaFts(relink, std::move(shelf), std::move(isShell));
    };
    simkl.matchViaVodIndex = [&relink](MediaItem shell) {
        return relink.matchTrackerShellViaVodFts(std::move(shell));
    };
    // Without separate reveal relinks, SIMKL runs these same two after the reveal: the watching
    // shelf is started first, then the planned one.
    addTracker(TrackerTriggers{
        [&simkl] { return simkl.signedIn(); },
        [&simkl](bool force) { return simkl.syncActivity(force); },
        {[&simkl] { return simkl.relinkWatching(); }, [&simkl] { return simkl.relinkPlanToWatch(); }}});
    LibraryTrackerSerializd &serializd = *m_serializd;
    addTracker(TrackerTriggers{[&serializd] { return serializd.signedIn(); },
                               [&serializd](bool force) { return serializd.syncActivity(force); },
                               {[&serializd] { return serializd.relinkShelves(); }}});
    LibraryTrackerBetaSeries &betaSeries = *m_betaSeries;
    addTracker(TrackerTriggers{[&betaSeries] { return betaSeries.signedIn(); },
                               [&betaSeries](bool force) { return betaSeries.syncLists(force); },
                               {[&betaSeries] { return betaSeries.relinkShelves(); }}});
    // Letterboxd has no sync (its shelf comes from imports): it relinks at
    // low priority after growth and hydration, at normal after the reveal.
    LibraryTrackerLetterboxd &letterboxd = *m_letterboxd;
    // The constant false makes startPostRevealSyncs skip this entry before it reaches the empty
    // sync function, whose call would throw std::bad_function_call.
    addTracker(TrackerTriggers{[] { return false; }, {}, {[&letterboxd] {
                                   return letterboxd.relinkWatchlist(BackgroundPriority::low);
                               }}});
    // Letterboxd needs its own connection because the shared reveal trigger passes over trackers
    // that are not signed in, and this one reports that it never is.
    QObject::connect(&library, &LibraryProvider::postRevealWorkStarted, &library,
                     [this, &letterboxd](const QString &) {
                         if (!m_library.isDisposed())
                             detach(letterboxd.relinkWatchlist(), kTrackersBgTag);
                     });
    LibraryTrackerTrakt &trakt = *m_trakt;
    // Two relink lists: low priority after growth and hydration, the default priority after the
    // reveal. Plex below is registered the same way.
    addTracker(TrackerTriggers{[&trakt] { return trakt.signedIn(); },
                               [&trakt](bool force) { return trakt.syncWatchlist(force); },
                               {[&trakt] { return trakt.relinkWatchlist(BackgroundPriority::low); }},
                               {[&trakt] { return trakt.relinkWatchlist(); }}});
    LibraryTrackerPlexWatchlist &plex = *m_plexWatchlist;
    addTracker(TrackerTriggers{[&plex] { return plex.hasToken(); },
                               [&plex](bool force) { return plex.syncWatchlist(force); },
                               {[&plex] { return plex.relinkWatchlist(BackgroundPriority::low); }},
                               {[&plex] { return plex.relinkWatchlist(); }}});
    QObject::connect(&library, &LibraryProvider::postRevealWorkStarted, &library,
                     [this](const QString &) { startPostRevealSyncs(); });
    QObject::connect(&library, &LibraryProvider::postHydrateSettled, &library,
                     [this] { startPostHydrateRelinks(); });
    LibraryTrackerScrobbles &scrobbles = *m_scrobbles;
    // The two queues are flushed by separate detached tasks, so a slow or failing SIMKL flush does
    // not hold back the Serializd one.
    const auto flush = [&scrobbles, &serializd] {
        detach(scrobbles.flushPendingSimklScrobbles(), TrackerLog::kTag);
        detach(serializd.flushPendingScrobbles(), TrackerLog::kTag);
    };
    QObject::connect(&library, &LibraryProvider::deferredBootstrapFinished, &library, flush);
    QObject::connect(&library, &LibraryProvider::connectivityRestored, &library, flush);
}

LibraryTrackers::~LibraryTrackers() {
    *m_alive = false;
}

void LibraryTrackers::dispose() {
    // Only the waiting growth timer is cancelled here. A phase notice already queued is stopped by
    // its own isDisposed test when it runs.
    m_library.state().trackerRelinkTimer.cancel();
    m_index.reset();
}

// ---- Phase

void LibraryTrackers::setSyncPhase(std::optional<TrackerSyncPhase> phase, bool notify) {
    // Setting the phase it already has does nothing, even with notify true: a phase first stored
    // quietly is not announced by setting it again.
    if (phase == m_phase)
        return;
    m_phase = phase;
    if (!notify)
        return;
    // The notice waits for the next turn of the event loop and compares the phase it was queued
    // for. If indexing is set and cleared in the same turn, the indexing notice finds another
    // phase and drops out, leaving only the later one.
    QTimer::singleShot(0, &m_library, [this, alive = m_alive, phase] {
        if (!*alive || m_library.isDisposed() || m_phase != phase)
            return;
        m_library.notifyPierceQuiet();
    });
}

// ---- Shared match index

TrackerMatchPools LibraryTrackers::matchPools() {
    const LibraryVod &vod = m_library.vod();
    // The VOD items are copied only when the cache revision has moved. A new vector replaces the
    // old one instead of changing it, so pools handed out earlier, such as those of a running
    // build, keep the items they started with.
    if (!m_vodItems || m_vodItemsRevision != vod.cacheRevision()) {
        const QList<MediaItem> &items = vod.state().cache.items();
        m_vodItems = std::make_shared<const std::vector<MediaItem>>(items.begin(), items.end());
        m_vodItemsRevision = vod.cacheRevision();
    }
    return TrackerMatchPools{m_library.catalog, m_library.historyList, m_library.watchlist, m_vodItems};
}

std::int64_t LibraryTrackers::matchStamp() const {
    // A null list counts as length 0, so it gives the same stamp as an empty one.
    auto sizeOf = [](const SharedList<MediaItem> &list) { return std::uint64_t(list ? list->size() : 0); };
    Fnv1a64 h;
    h.addUInt64(std::uint64_t(std::int64_t(m_library.vod().cacheRevision())));
    h.addUInt64(sizeOf(m_library.catalog));
    h.addUInt64(sizeOf(m_library.historyList));
    // Only lengths go in, not contents: a catalogue that goes from 500 to 501 items moves the
    // stamp, while one item swapped for another at 500 does not. dropMatchIndex forces a rebuild
    // in that case.
    h.addUInt64(sizeOf(m_library.watchlist));
    // Clearing the top bit keeps the signed result from being negative; 0x8000000000000001 becomes
    // 1.
    return std::int64_t(h.value & 0x7fffffffffffffffull);
}

QCoro::Task<LibraryTrackers::IndexPtr> LibraryTrackers::ensureMatchIndex() {
    // Taken before the build starts. If the pools grow while it is suspended, the index is stored
    // under the old stamp and the next call builds again.
    const std::int64_t stamp = matchStamp();
    if (m_index && m_indexStamp == stamp)
        co_return copyOf(m_index);
    // The phase is not set back when the build ends. A cached index returns above without touching
    // it.
    setSyncPhase(TrackerSyncPhase::indexing);
    // Copied into the coroutine's frame, since the member cannot be read after the await if this
    // object was destroyed meanwhile.
    std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<SimklMatchIndex> building = buildTrackerMatchIndex(matchPools());
    SimklMatchIndex built = co_await building;
    auto index = std::make_shared<const SimklMatchIndex>(std::move(built));
    // After destruction or disposal the caller still gets its index, but nothing is stored.
    if (*alive && !m_library.isDisposed()) {
        m_index = index;
        m_indexStamp = stamp;
    }
    co_return index;
}

void LibraryTrackers::dropMatchIndex() {
    // The stamp can stay as it is, because ensureMatchIndex looks at it only when an index is
    // held.
    m_index.reset();
}

// ---- Shelves

bool LibraryTrackers::shelfChanged(const std::vector<MediaItem> &before,
                                   const std::vector<MediaItem> &after) {
    // The same object is unchanged by definition, even if it holds a NaN progress that the loop
    // would report as a change.
    if (&before == &after)
        return false;
    if (before.size() != after.size())
        return true;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const double a = before[i].progress;
        const double b = after[i].progress;
        // Items are compared by position, so the same titles in another order count as changed.
        // Other fields are ignored: progress going from 0.4 to 0.5 is a change, a new title under
        // the same id is not.
        if (before[i].id != after[i].id || std::isnan(a) || std::isnan(b) || a != b)
            return true;
    }
    return false;
}

bool LibraryTrackers::hasUnmatchedShells() const {
    // Stops at the first placeholder found. The growth relink asks this twice, when it is
    // scheduled and when its timer fires, so a shelf left out here would not trigger one by
    // itself.
    const LibraryState &st = m_library.state();
    return anyShellIn(st.simklWatching, isSimklWatchingShell) ||
           anyShellIn(st.simklPlanToWatch, isSimklPlanShell) ||
           anyShellIn(st.traktWatchlist, isTrackerListShell) ||
           anyShellIn(st.plexWatchlist, isTrackerListShell) ||
           anyShellIn(st.letterboxdWatchlist, isTrackerListShell) ||
           anyShellIn(st.serializdWatching, isSerializdWatchingShell) ||
           anyShellIn(st.serializdWatchlist, isSerializdWatchlistShell) ||
           anyShellIn(st.betaseriesWatching, isBetaseriesWatchingShell) ||
           anyShellIn(st.betaseriesPlan, isBetaseriesPlanShell);
}

bool LibraryTrackers::allowIdleBackgroundWork() const {
    return m_library.lifecycle().allowIdleBackgroundWork();
}

bool LibraryTrackers::idleRelinkAllowed() const {
    return allowIdleBackgroundWork() && !m_library.backgroundQueue().shouldDeferIdleWork();
}

// ---- Relinks after catalogue growth

void LibraryTrackers::scheduleRelinkOnCatalogGrowth(const QString &reason) {
    if (m_library.isDisposed() || !hasUnmatchedShells())
        return;
    Clock::Timer &timer = m_library.state().trackerRelinkTimer;
    // Each event restarts the wait: growth at 0, 1500 and 3000 ms gives one run at 5000 ms, logged
    // with the last reason.
    timer.cancel();
    timer = m_library.clock().callAfter(kRelinkAfterGrowthMs, &m_library, [this, alive = m_alive, reason] {
        // Tested before anything else, since reading a member through a destroyed object would be
        // invalid.
        if (!*alive)
            return;
        m_library.state().trackerRelinkTimer = {};
        runRelinkAfterGrowth(reason);
    });
}

void LibraryTrackers::runRelinkAfterGrowth(const QString &reason) {
    // Asked again because the library may have been disposed, or the last placeholder matched,
    // during the wait.
    if (m_library.isDisposed() || !hasUnmatchedShells())
        return;
    KivoLog::i(kTrackersBgTag, QStringLiteral("tracker-relink after catalog growth reason=%1 queue=%2")
                                   .arg(reason)
                                   .arg(m_library.backgroundQueue().pendingCount()));
    // Dropped before the relinks start, so the first one that needs the index builds it from the
    // grown pools even if the stamp happens to be equal.
    dropMatchIndex();
    startRelinks();
}

// ---- Triggers

void LibraryTrackers::addTracker(TrackerTriggers triggers) {
    // Must not be called from within a trigger: the start functions walk this vector by reference,
    // and growing it would invalidate their position.
    m_triggers.push_back(std::move(triggers));
}

void LibraryTrackers::startRelinks() {
    // Sign-in is not asked, so stored shelves are relinked for signed-out trackers too. The tasks
    // start in order, but none waits for the one before to finish.
    for (const TrackerTriggers &tracker : m_triggers)
        for (const auto &relink : tracker.relinks)
            detach(relink(), kTrackersBgTag);
}

void LibraryTrackers::startPostRevealSyncs() {
    if (m_library.isDisposed())
        return;
    for (const TrackerTriggers &tracker : m_triggers) {
        if (!tracker.signedIn())
            continue;
        // The sync is started, not awaited, so the relinks below may run while it is still in
        // flight.
        detach(tracker.sync(false), kTrackersBgTag);
        // Reveal relinks replace the ordinary ones entirely when there are any; they are not added
        // to them.
        for (const auto &relink : tracker.revealRelinks.empty() ? tracker.relinks : tracker.revealRelinks)
            detach(relink(), kTrackersBgTag);
    }
}

void LibraryTrackers::startPostHydrateRelinks() {
    if (!m_library.isDisposed())
        startRelinks();
}

// ---- Prompt flags

QCoro::Task<bool> LibraryTrackers::isSoftTrackerSetupDismissed() {
    // The store and the task are locals of the coroutine, so both stay alive until the load
    // completes. The other prompt functions follow the same pattern.
    LibraryStore store = m_library.store();
    QCoro::Task<bool> loading = store.loadSoftTrackerSetupDismissed();
    co_return co_await loading;
}

QCoro::Task<> LibraryTrackers::dismissSoftTrackerSetup() {
    LibraryStore store = m_library.store();
    QCoro::Task<> saving = store.saveSoftTrackerSetupDismissed();
    co_await saving;
}

QCoro::Task<bool> LibraryTrackers::isTrackerLinkPromptDismissed() {
    LibraryStore store = m_library.store();
    QCoro::Task<bool> loading = store.loadTrackerLinkPromptDismissed();
    co_return co_await loading;
}

QCoro::Task<> LibraryTrackers::dismissTrackerLinkPrompt() {
    LibraryStore store = m_library.store();
    QCoro::Task<> saving = store.saveTrackerLinkPromptDismissed(true);
    co_await saving;
}

bool LibraryTrackers::needsTrackerDeviceLink() const {
    const ProfileMetadataSettings &wants = m_library.metadataSettings();
    const LibraryState &st = m_library.state();
    // One wanted but unlinked tracker is enough: with SIMKL linked and Trakt wanted but signed
    // out, the result is true. Plex and Letterboxd are not asked about.
    return (wants.wantSimklLink() && !st.simklCredentials.isAuthenticated()) ||
           (wants.wantTraktLink() && !m_trakt->signedIn()) ||
           (wants.wantSerializdLink() && !st.serializdCredentials.isAuthenticated()) ||
           (wants.wantBetaseriesLink() && !st.betaseriesCredentials.isAuthenticated());
}

} // namespace kivo
