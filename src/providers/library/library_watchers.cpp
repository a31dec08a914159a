// What the lifecycle journals and watches: the feature summary, the agent
// sync trigger, which syncs a source through the sources' sync hook, and the
// UI stall hooks.
#include "providers/library/library_lifecycle.h"

#include "core/bool_text.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "models/iptv_source.h"
#include "providers/library/library_state.h"
#include "providers/library/network/library_network.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/ui_stall_watchdog.h"
#include "services/library/agent_sync_trigger.h"
#include "services/library/sources_feature_summary.h"
#include "services/parental/parental_lock_provider.h"

#include <utility>

namespace kivo {

namespace {

// Reports on the library's features and stalls and lets the agent trigger start source syncs. The
// trigger reads the source list and hands each request to syncThroughHook, which ends quietly if
// the library is gone, throws a UserFacingError if no hook is set, and otherwise runs a copy of
// the hook. A reported stall drops opportunistic idle work, then logs a snapshot of what was
// running. stopAgentSyncTriggerAndStallHooks undoes both registrations. The function is used only
// with KIVO_DEV_TOOLS, hence maybe_unused.
[[maybe_unused]] QCoro::Task<> syncThroughHook(QPointer<LibraryProvider> self, QString sourceId, SourceSyncOptions options) {
    if (!self || self->isDisposed())
        co_return;
    if (!self->sources().syncSourceHook)
        throw UserFacingError(QStringLiteral("Source sync is not available"));
    auto sync = self->sources().syncSourceHook; // the hook may be replaced while it runs
    co_await sync(std::move(sourceId), std::move(options));
}

} // namespace

LibraryLifecycle::LibraryLifecycle(LibraryProvider &library) : m_library(library) {}

// Defined here, where AgentSyncTrigger is a complete type, as deleting it through a unique_ptr
// requires.
LibraryLifecycle::~LibraryLifecycle() = default;

void LibraryLifecycle::logSourcesFeatureSummary(const QString &reason) {
    // The summary is diagnostic only, so an exception while building it is swallowed and never
    // reaches the caller.
    try {
        SourcesFeatureInputs in;
        in.sources = *m_library.sources().list();
        in.proxy = m_library.networkSettings().proxy();
        const LibraryState &s = m_library.state();
        in.simkl = s.simklCredentials.isAuthenticated();
        in.trakt = s.traktCredentials.isAuthenticated();
        in.serializd = s.serializdCredentials.isAuthenticated();
        in.betaseries = s.betaseriesCredentials.isAuthenticated();
        // Letterboxd is judged by its import rather than a login: a recorded import time or a
        // non-empty watchlist is enough.
        in.letterboxd = s.letterboxdLastImportAt.has_value() || !s.letterboxdWatchlist.empty();
        // A key made only of spaces counts as not set.
        in.tmdb = !s.tmdbCredentials.apiKey.trimmed().isEmpty();
        // Before the lock has loaded, hasPin is not asked and the field keeps its default.
        if (const ParentalLockProvider *lock = m_library.parentalLock.data(); lock && lock->loaded())
            in.parentalPin = lock->hasPin();
        const QString summary = buildSourcesFeatureSummary(in, DateTime::nowUtc(m_library.clock()));
        // Repeats are suppressed by text, except for "bootstrap", which logs each time. If a
        // bootstrap is followed by a call with another reason and the same summary, one line is
        // written; a changed summary adds a second.
        if (reason != QLatin1String("bootstrap") && m_lastFeatureSummary == summary)
            return;
        m_lastFeatureSummary = summary;
        KivoLog::i(QStringLiteral("sources"),
                   QStringLiteral("summary reason=") + reason + QLatin1Char(' ') + summary);
    } catch (...) {
    }
}

bool LibraryLifecycle::agentSyncTriggerBuiltIn() {
#ifdef KIVO_DEV_TOOLS
    return true;
#else
    return false;
#endif
}

void LibraryLifecycle::startAgentSyncTrigger() {
#ifdef KIVO_DEV_TOOLS
    // Makes repeated starts harmless: an existing trigger is kept. Built without KIVO_DEV_TOOLS,
    // the whole method does nothing.
    if (m_agentSyncTrigger || m_library.isDisposed() || !m_library.agentSyncTriggerAllowed())
        return;
    // The callbacks hold a guarded pointer because they may run after the library is gone: the
    // list callback then returns null, and the sync callback yields a task that ends at once.
    QPointer<LibraryProvider> self(&m_library);
    m_agentSyncTrigger = std::make_unique<AgentSyncTrigger>(
        [self]() -> std::shared_ptr<const std::vector<IptvSource>> {
            return self ? self->sources().list() : nullptr;
        },
        [self](QString id, bool refreshVod, bool blockUi, QString reason) {
            // Only these three options come from the trigger; the others keep their defaults.
            SourceSyncOptions options;
            options.refreshVod = refreshVod;
            options.blockUi = blockUi;
            options.reason = std::move(reason);
            return syncThroughHook(self, std::move(id), std::move(options));
        },
        m_library.clock());
    m_agentSyncTrigger->start();
#endif
}

// Call it once before each stop. A second call would overwrite the stored ids, and the first
// registration could no longer be removed.
void LibraryLifecycle::watchUiStalls() {
    QPointer<LibraryProvider> self(&m_library);
    // The watchdog's hooks are static and not tied to this object, so the lambda goes through the
    // guarded library pointer instead of capturing this.
    m_stallListenerId = UiStallWatchdog::addStallListener([self](qint64 gap, const QString &phase) {
        if (self)
            self->lifecycle().onUiStallDetected(gap, phase);
    });
    m_stallHintsToken = UiStallWatchdog::setDesktopHints(
        [self] { return self ? self->lifecycle().stallDesktopHints() : QString(); });
}

void LibraryLifecycle::stopAgentSyncTriggerAndStallHooks() {
    // The member is emptied before stop runs, so a nested or repeated call finds no trigger to
    // stop again.
    if (auto trigger = std::exchange(m_agentSyncTrigger, nullptr))
        trigger->stop();

    // A negative id means nothing is registered.
    if (m_stallListenerId >= 0)
        UiStallWatchdog::removeStallListener(m_stallListenerId);
    if (m_stallHintsToken >= 0)
        UiStallWatchdog::clearDesktopHints(m_stallHintsToken);
    // Resetting both ids makes a second stop a no-op and lets watchUiStalls register afresh.
    m_stallListenerId = m_stallHintsToken = -1;
}

void LibraryLifecycle::onUiStallDetected(qint64 gapMs, const QString &phase) {
    if (m_library.isDisposed())
        return;
    // Idle work is dropped before the line is built, so the logged generation and work snapshot
    // describe the state after the drop.
    const int dropped = dropOpportunisticIdle(QStringLiteral("ui-stall"));
    KivoLog::w(QStringLiteral("ui-stall"),
               QStringLiteral("abort idle gap=%1ms phase=%2 dropped=%3 idleGen=%4 marks=%5 %6 %7")
                   .arg(gapMs)
                   .arg(phase)
                   .arg(dropped)
                   .arg(m_idleGeneration)
                   .arg(UiStallWatchdog::recentMarks(), UiStallWatchdog::desktopContextSuffix(),
                        m_library.lifecycle().debugWorkSnapshot().toLogLine()));
}

// Only reads state and changes nothing, so it can be taken at any point of a sync. Source ids go
// through shortIds to keep the log line compact.
LibraryWorkDebugSnapshot LibraryLifecycle::debugWorkSnapshot() const {
    LibraryWorkDebugSnapshot s;
    s.route = KivoLog::currentRouteOrDash();
    s.stallPhase = UiStallWatchdog::phase();
    s.yieldAgeMs = UiStallWatchdog::lastYieldAgeMs();
    s.foreground = m_shell.appForeground;
    s.shellActive = m_shell.desktopShellActive;
    s.thawing = m_shell.shellThawing;
    s.quiet = m_library.uiQuiet();
    s.syncPhase = m_library.debugSyncPhase;
    s.playlistIds = LibraryWorkDebugSnapshot::shortIds(m_library.syncingSourceIds);
    s.guideIds = LibraryWorkDebugSnapshot::shortIds(m_library.epgLoadingSourceIds);
    s.vodIds = LibraryWorkDebugSnapshot::shortIds(m_library.vodPrefetchingSourceIds);
    s.liveIds = LibraryWorkDebugSnapshot::shortIds(m_library.livePrefetchingSourceIds);
    s.deepIds = LibraryWorkDebugSnapshot::shortIds(m_library.deepSyncingSourceIds);
    s.status = m_library.syncStatusMessage;
    return s;
}

// Builds one line of key=value pairs for the watchdog, or an empty string once the library is
// disposed.
QString LibraryLifecycle::stallDesktopHints() const {
    if (m_library.isDisposed())
        return {};
    const LibraryVod &vod = m_library.vod();
    const auto &clients = m_library.network().syncClients();
    int workers = 0;
    // Null entries are skipped here but still count in syncClients: three entries, one null and
    // one with a worker process, give syncClients=3 syncWorkers=1.
    for (const auto &client : clients)
        if (client && client->hasWorkerProcess())
            ++workers;
    return QStringLiteral("useVodDb=") + boolText(vod.dbActive()) + QStringLiteral(" hydrated=") +
           boolText(vod.hydrated()) + QStringLiteral(" vodDbSources=") +
           QString::number(vod.sourceIds().size()) + QStringLiteral(" syncClients=") +
           QString::number(clients.size()) + QStringLiteral(" syncWorkers=") + QString::number(workers) +
           QStringLiteral(" shell=") +
           (m_library.lifecycle().shell().desktopShellActive ? QStringLiteral("fg") : QStringLiteral("bg"));
}

} // namespace kivo
