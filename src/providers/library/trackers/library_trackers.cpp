#include "providers/library/trackers/library_trackers.h"

#include "compat/detach.h"
#include "core/stable_hash.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/library_state.h"
#include "providers/library/trackers/library_tracker_simkl.h"
#include "providers/library/vod/library_vod.h"
#include "services/background/background_action_queue.h"
#include "services/diagnostics/kivo_log.h"
#include "services/storage/library_store.h"
#include "services/trackers/tracker_list_shell.h"

#include <QTimer>
#include <cmath>

namespace kivo {

namespace {

const QString kTrackersBgTag = QStringLiteral("bg");

bool anyShellIn(const std::vector<MediaItem> &shelf, bool (*test)(const MediaItem &)) {
    return std::any_of(shelf.begin(), shelf.end(), test);
}

} // namespace

LibraryTrackers::LibraryTrackers(LibraryProvider &library)
    : m_library(library), m_frame(std::make_unique<TrackerSyncFrame>(library, *this)),
      m_simkl(std::make_unique<LibraryTrackerSimkl>(library, *this)) {
    LibraryTrackerSimkl &simkl = *m_simkl;
    addTracker(TrackerTriggers{
        [&simkl] { return simkl.signedIn(); },
        [&simkl](bool force) { return simkl.syncActivity(force); },
        {[&simkl] { return simkl.relinkWatching(); }, [&simkl] { return simkl.relinkPlanToWatch(); }}});
    QObject::connect(&library, &LibraryProvider::postRevealWorkStarted, &library,
                     [this](const QString &) { startPostRevealSyncs(); });
    QObject::connect(&library, &LibraryProvider::postHydrateSettled, &library,
                     [this] { startPostHydrateRelinks(); });
}

LibraryTrackers::~LibraryTrackers() {
    *m_alive = false;
}

void LibraryTrackers::dispose() {
    m_library.state().trackerRelinkTimer.cancel();
    m_returnTimer.cancel();
    m_index.reset();
}

// ---- Phase

void LibraryTrackers::setSyncPhase(std::optional<TrackerSyncPhase> phase, bool notify) {
    if (phase == m_phase)
        return;
    m_phase = phase;
    if (!notify)
        return;
    QTimer::singleShot(0, &m_library, [this, alive = m_alive, phase] {
        if (!*alive || m_library.isDisposed() || m_phase != phase)
            return;
        m_library.notifyPierceQuiet();
    });
}

// ---- Shared match index

TrackerMatchPools LibraryTrackers::matchPools() {
    const LibraryVod &vod = m_library.vod();
    if (!m_vodItems || m_vodItemsRevision != vod.cacheRevision()) {
        const QList<MediaItem> &items = vod.state().cache.items();
        m_vodItems = std::make_shared<const std::vector<MediaItem>>(items.begin(), items.end());
        m_vodItemsRevision = vod.cacheRevision();
    }
    return TrackerMatchPools{m_library.catalog, m_library.historyList, m_library.watchlist, m_vodItems};
}

std::int64_t LibraryTrackers::matchStamp() const {
    auto sizeOf = [](const SharedList<MediaItem> &list) { return std::uint64_t(list ? list->size() : 0); };
    Fnv1a64 h;
    h.addUInt64(std::uint64_t(std::int64_t(m_library.vod().cacheRevision())));
    h.addUInt64(sizeOf(m_library.catalog));
    h.addUInt64(sizeOf(m_library.historyList));
    h.addUInt64(sizeOf(m_library.watchlist));
    return std::int64_t(h.value & 0x7fffffffffffffffull);
}

QCoro::Task<LibraryTrackers::IndexPtr> LibraryTrackers::ensureMatchIndex() {
    const std::int64_t stamp = matchStamp();
    if (m_index && m_indexStamp == stamp)
        co_return m_index;
    setSyncPhase(TrackerSyncPhase::indexing);
    std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<SimklMatchIndex> building = buildTrackerMatchIndex(matchPools());
    SimklMatchIndex built = co_await building;
    auto index = std::make_shared<const SimklMatchIndex>(std::move(built));
    if (*alive && !m_library.isDisposed()) {
        m_index = index;
        m_indexStamp = stamp;
    }
    co_return index;
}

void LibraryTrackers::dropMatchIndex() {
    m_index.reset();
}

// ---- Shelves

bool LibraryTrackers::shelfChanged(const std::vector<MediaItem> &before,
                                   const std::vector<MediaItem> &after) {
    if (&before == &after)
        return false;
    if (before.size() != after.size())
        return true;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const double a = before[i].progress;
        const double b = after[i].progress;
        if (before[i].id != after[i].id || std::isnan(a) || std::isnan(b) || a != b)
            return true;
    }
    return false;
}

bool LibraryTrackers::hasUnmatchedShells() const {
    const LibraryState &st = m_library.state();
    return anyShellIn(st.simklWatching, isSimklWatchingShell) ||
           anyShellIn(st.simklPlanToWatch, isSimklPlanShell) ||
           anyShellIn(st.traktWatchlist, isTrackerListShell) ||
           anyShellIn(st.plexWatchlist, isTrackerListShell) ||
           anyShellIn(st.letterboxdWatchlist, isTrackerListShell);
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
    timer.cancel();
    timer = m_library.clock().callAfter(kRelinkAfterGrowthMs, &m_library, [this, alive = m_alive, reason] {
        if (!*alive)
            return;
        m_library.state().trackerRelinkTimer = {};
        runRelinkAfterGrowth(reason);
    });
}

void LibraryTrackers::runRelinkAfterGrowth(const QString &reason) {
    if (m_library.isDisposed() || !hasUnmatchedShells())
        return;
    KivoLog::i(kTrackersBgTag, QStringLiteral("tracker-relink after catalog growth reason=%1 queue=%2")
                                   .arg(reason)
                                   .arg(m_library.backgroundQueue().pendingCount()));
    dropMatchIndex();
    startRelinks();
}

// ---- Triggers

void LibraryTrackers::addTracker(TrackerTriggers triggers) {
    m_triggers.push_back(std::move(triggers));
}

void LibraryTrackers::startRelinks() {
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
        detach(tracker.sync(false), kTrackersBgTag);
        for (const auto &relink : tracker.relinks)
            detach(relink(), kTrackersBgTag);
    }
}

void LibraryTrackers::startPostHydrateRelinks() {
    if (!m_library.isDisposed())
        startRelinks();
}

void LibraryTrackers::noteReturnedToForeground() {
    if (m_library.isDisposed())
        return;
    const int generation = ++m_returnGeneration;
    m_returnTimer.cancel();
    m_returnTimer =
        m_library.clock().callAfter(kReturnSyncDelayMs, &m_library, [this, alive = m_alive, generation] {
            if (!*alive || m_library.isDisposed() || generation != m_returnGeneration)
                return;
            for (const TrackerTriggers &tracker : m_triggers)
                if (tracker.signedIn())
                    detach(tracker.sync(false), kTrackersBgTag);
        });
}

// ---- Prompt flags

QCoro::Task<bool> LibraryTrackers::isSoftTrackerSetupDismissed() {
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
    return (wants.wantSimklLink() && !st.simklCredentials.isAuthenticated()) ||
           (wants.wantTraktLink() && !st.traktCredentials.isAuthenticated()) ||
           (wants.wantSerializdLink() && !st.serializdCredentials.isAuthenticated()) ||
           (wants.wantBetaseriesLink() && !st.betaseriesCredentials.isAuthenticated());
}

} // namespace kivo
