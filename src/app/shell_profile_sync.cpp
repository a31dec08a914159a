/*
 * Turns local changes, app start, the end of playback and leaving the app into sync runs of the
 * active profile, chained one behind another. A local change arms a timer; its callback, startSync
 * and flushPendingOnLeave all reach startRun, which links a new run behind m_inFlight. Waiters
 * hold the run's latch and not its task, so they learn that it ended, not whether it failed. A
 * change sets m_autoSyncPending, a starting run clears it, and a queued run reads it to learn
 * whether it is still needed. Coroutines that touch members after a wait first check that the
 * object still exists.
 */
#include "app/shell_profile_sync.h"

#include "compat/detach.h"
#include "compat/signal_latch.h"
#include "core/date_time.h"
#include "providers/profiles_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/sync/profile_sync_service.h"

#include <QElapsedTimer>
#include <QPointer>

namespace kivo {

namespace {

const QString kShellSyncTag = QStringLiteral("sync");
constexpr std::int64_t kDebounceMs = 45'000;

// Rounds to the nearest whole second for the log: 1499 gives 1, 1500 gives 2.
QString seconds(std::int64_t ms) {
    return QString::number((ms + 500) / 1000);
}

} // namespace

// Shared by a run and those who wait for it, so the latch outlives m_inFlight being reset.
struct ShellProfileSync::Run {
    SignalLatch done;
};

// Races the latch against a timer through a gate that either of them opens, so one wait covers
// both. When the limit passes, the waiting ends but the awaited work goes on.
QCoro::Task<bool> waitAtMost(std::shared_ptr<SignalLatch> latch, Clock &clock, std::int64_t limitMs) {
    if (latch->isOpen())
        co_return true;
    auto gate = std::make_shared<SignalLatch>();
    auto timedOut = std::make_shared<bool>(false);
    // The gate is the context object, so the connection ends with it and the raw pointer is not
    // used afterwards.
    QObject::connect(latch.get(), &SignalLatch::opened, gate.get(), [raw = gate.get()] { raw->open(); });
    Clock::Timer timer = clock.callAfter(limitMs, gate.get(), [raw = gate.get(), timedOut] {
        *timedOut = true;
        raw->open();
    });
    co_await gate->wait();
    timer.cancel();
    // The latch is asked again because it can open between the time-out and this resumption; that
    // still counts as in time.
    co_return !*timedOut || latch->isOpen();
}

ShellProfileSync::ShellProfileSync(ProfileProvider &profiles, ShellSyncHost &host, Clock &clock, QObject *parent)
    : QObject(parent), m_profiles(profiles), m_host(host), m_clock(clock) {}

ShellProfileSync::~ShellProfileSync() {
    dispose();
}

// Suspended coroutines see the flag when they resume; a wait already under way is not cut short.
void ShellProfileSync::dispose() {
    m_disposed = true;
    m_autoSyncTimer.cancel();
}

// Computed afresh from the last sync time, the current time and the urgent flag, so the answer can
// differ between arming the timer and its firing.
std::int64_t ShellProfileSync::currentDelayMs() const {
    return localDirtyAutoSyncDelay(m_profiles.lastSyncedAt(), DateTime::nowUtc(m_clock), m_autoSyncUrgent).count();
}

// Leaves m_autoSyncPending as it is: the timer goes, but the change still waits for a run.
void ShellProfileSync::cancelScheduledAutoSync() {
    m_autoSyncTimer.cancel();
    m_autoSyncTimer = {};
}

// Every accepted call replaces the timer, so a burst of changes shares one.
void ShellProfileSync::scheduleAutoSync(bool urgent) {
    if (m_disposed || !m_profiles.autoSyncEnabled())
        return;
    m_autoSyncPending = true;
    // Urgency sticks: a later ordinary change does not lower it, and it holds until a run starts.
    if (urgent)
        m_autoSyncUrgent = true;
    cancelScheduledAutoSync();
    const std::int64_t delay = currentDelayMs();
    if (delay > kDebounceMs)
        KivoLog::i(kShellSyncTag,
                   QStringLiteral("auto-sync schedule reason=local-dirty wait=%1s (min-interval)").arg(seconds(delay)));
    else if (m_autoSyncUrgent)
        KivoLog::i(kShellSyncTag,
                   QStringLiteral("auto-sync schedule reason=local-dirty wait=%1s (urgent)").arg(seconds(delay)));
    m_autoSyncTimer = m_clock.callAfter(delay, this, [this] {
        m_autoSyncTimer = {};
        if (!alive())
            return;
        // A run can have ended since the timer was armed, which moves the last sync time. If the
        // fresh delay is 60,000 ms the sync is put off again; at 45,000 or less it starts now.
        const std::int64_t again = currentDelayMs();
        if (again <= kDebounceMs) {
            KivoLog::i(kShellSyncTag, QStringLiteral("auto-sync start reason=local-dirty"));
            detach(syncNow(), kShellSyncTag);
        } else {
            KivoLog::i(kShellSyncTag,
                       QStringLiteral("auto-sync defer reason=recent-sync wait=%1s").arg(seconds(again)));
            scheduleAutoSync();
        }
    });
}

std::shared_ptr<ShellProfileSync::Run> ShellProfileSync::startRun(bool skipRevealWait, bool skipReload) {
    std::shared_ptr<Run> previous = m_inFlight;
    auto run = std::make_shared<Run>();
    // Set before chainRun starts, since a task runs at once up to its first suspension and its end
    // looks for itself in m_inFlight.
    m_inFlight = run;
    detach(chainRun(std::move(previous), run, skipRevealWait, skipReload), kShellSyncTag);
    return run;
}

// Completes normally even when the run threw: the latch opens on failure too, and the exception
// goes from chainRun to detach.
QCoro::Task<> ShellProfileSync::syncNow(bool skipRevealWait, bool skipReload) {
    std::shared_ptr<Run> run = startRun(skipRevealWait, skipReload);
    co_await run->done.wait();
}

QCoro::Task<> ShellProfileSync::chainRun(std::shared_ptr<Run> previous, std::shared_ptr<Run> run,
                                         bool skipRevealWait, bool skipReload) {
    QPointer<ShellProfileSync> self(this);
    const auto finish = [self, run] {
        // A later request may already stand in m_inFlight; it must stay there, or the next one
        // would not chain behind it.
        if (self && self->m_inFlight == run)
            self->m_inFlight.reset();
        run->done.open();
    };
    // A starting run clears the pending flag, so a flag set here comes from a change made since.
    // With B and C queued behind A, one such change makes B run; C then ends at once unless
    // another change came.
    if (previous) {
        co_await previous->done.wait();
        // The run that just ended covered this request unless a change came since.
        if (!self || !self->alive() || (!self->m_autoSyncPending && !self->m_autoSyncTimer.active())) {
            finish();
            co_return;
        }
    }
    try {
        auto running = self->runSyncNow(skipReload, skipRevealWait);
        co_await running;
    } catch (...) {
        // The latch has to open before the exception leaves, or the waiters and the next run in
        // the chain would hang.
        finish();
        throw;
    }
    finish();
}

QCoro::Task<> ShellProfileSync::runSyncNow(bool skipReload, bool skipRevealWait) {
    QPointer<ShellProfileSync> self(this);
    // Cleared before the first wait, so that a change arriving during the run sets them anew and
    // gets a run of its own.
    cancelScheduledAutoSync();
    m_autoSyncPending = false;
    m_autoSyncUrgent = false;
    // Compared after the waits to notice a profile switch, so that another library is not reloaded
    // with this run's result.
    const void *library = m_host.libraryToken();
    QElapsedTimer total;
    total.start();
    if (!skipRevealWait) {
        auto revealing = m_host.waitUntilHomeRevealSettled();
        co_await revealing;
        if (!self || !self->alive())
            co_return;
    }
    // During playback the reload is left for later. A caller that skips the reveal wait, as on
    // leaving, gets the full sync even while something plays.
    const bool pushOnly = !skipRevealWait && m_host.libraryPlaybackActive();
    if (pushOnly)
        KivoLog::i(kShellSyncTag, QStringLiteral("auto-sync start reason=playback-push"));

    QElapsedTimer step;
    step.start();
    auto flushing = m_host.flushPendingHistory();
    co_await flushing;
    // From here on only disposal stops the run: an unmounted shell still gets its sync, but
    // alive() below denies it the reload.
    if (!self || self->m_disposed)
        co_return;
    const qint64 flushMs = step.restart();
    ++m_runsPerformed;
    auto syncing = m_profiles.syncNow(!pushOnly);
    const bool changed = co_await syncing;
    if (!self || self->m_disposed)
        co_return;
    const qint64 syncMs = step.elapsed();
    const QString changedText = changed ? QStringLiteral("true") : QStringLiteral("false");

    if (pushOnly) {
        if (changed) {
            // If playback ended during the push, onPlaybackChanged has already run and would not
            // see the flag until the next item ends, so the follow-up is scheduled here.
            if (!m_host.playerHasItem()) {
                KivoLog::i(kShellSyncTag,
                           QStringLiteral("auto-sync schedule reason=playback-ended-during-push (apply)"));
                scheduleAutoSync(true);
            } else {
                m_applyAfterPlayback = true;
            }
        }
        KivoLog::i(kShellSyncTag,
                   QStringLiteral("syncNow finished in %1ms changed=%2 flushMs=%3 syncMs=%4 reloadAfterSync=0ms "
                                  "apply=skip-playback")
                       .arg(total.elapsed())
                       .arg(changedText)
                       .arg(flushMs)
                       .arg(syncMs));
        emit runFinished(changed);
        co_return;
    }

    qint64 reloadMs = 0;
    if (changed && alive() && m_host.libraryToken() == library && !skipReload) {
        QElapsedTimer reload;
        reload.start();
        auto reloading = m_host.reloadSyncedSections(m_profiles.lastChangedSections());
        co_await reloading;
        if (!self || self->m_disposed)
            co_return;
        reloadMs = reload.elapsed();
        KivoLog::i(kShellSyncTag, QStringLiteral("reloadAfterSync in %1ms").arg(reloadMs));
        // Asked again because the profile can be switched during the reload.
        if (m_host.libraryToken() == library)
            m_host.rebuildCatalog();
    }
    KivoLog::i(kShellSyncTag, QStringLiteral("syncNow finished in %1ms changed=%2 flushMs=%3 syncMs=%4 "
                                             "reloadAfterSync=%5ms")
                                  .arg(total.elapsed())
                                  .arg(changedText)
                                  .arg(flushMs)
                                  .arg(syncMs)
                                  .arg(reloadMs));
    // Emitted before chainRun finishes, so inFlight() is still true in directly connected slots.
    emit runFinished(changed);
}

QCoro::Task<> ShellProfileSync::startSync() {
    QPointer<ShellProfileSync> self(this);
    auto first = std::make_shared<SignalLatch>();
    // Nothing opens this latch, so the wait is a plain delay of 400 ms; the one after the reveal
    // works the same way with 800 ms.
    auto waited = waitAtMost(first, m_clock, kFirstWaitMs);
    co_await waited;
    if (!self || !self->alive())
        co_return;
    auto revealing = m_host.waitUntilHomeRevealSettled();
    co_await revealing;
    if (!self || !self->alive())
        co_return;
    auto second = std::make_shared<SignalLatch>();
    auto settled = waitAtMost(second, m_clock, kAfterRevealMs);
    co_await settled;
    if (!self || !self->alive())
        co_return;
    // Loaded first, because the decision below reads the settings the provider holds.
    auto loading = m_profiles.loadSyncSettings();
    co_await loading;
    if (!self || !self->alive())
        co_return;
    const SyncSettings &settings = m_profiles.syncSettings();
    if (settings.syncOnOpen && settings.isConfigured()) {
        KivoLog::i(kShellSyncTag,
                   QStringLiteral("auto-sync start reason=cold-start-after-reveal%1")
                       .arg(m_host.libraryPlaybackActive() ? QStringLiteral(" (push-only)") : QString()));
        auto syncing = syncNow();
        co_await syncing;
    }
}

QCoro::Task<> ShellProfileSync::flushPendingOnLeave(QString reason) {
    QPointer<ShellProfileSync> self(this);
    const SyncSettings &settings = m_profiles.syncSettings();
    if (m_disposed || !settings.syncOnOpen || !settings.isConfigured())
        co_return;
    auto flushing = m_host.flushPendingHistory();
    co_await flushing;
    if (!self || self->m_disposed)
        co_return;
    if (std::shared_ptr<Run> running = m_inFlight) {
        // Points at the latch but shares ownership of the whole run, which therefore lives as long
        // as the wait.
        auto latch = std::shared_ptr<SignalLatch>(running, &running->done);
        auto waiting = waitAtMost(latch, m_clock, kLeaveLimitMs);
        const bool inTime = co_await waiting;
        if (!self || self->m_disposed)
            co_return;
        if (!inTime)
            KivoLog::w(kShellSyncTag,
                       QStringLiteral("auto-sync leave timed out reason=%1 (in-flight)").arg(reason));
        // Repeated because history can have gathered during the wait.
        auto again = m_host.flushPendingHistory();
        co_await again;
        if (!self || self->m_disposed)
            co_return;
    }
    if (m_autoSyncTimer.active() || m_autoSyncPending) {
        KivoLog::i(kShellSyncTag, QStringLiteral("auto-sync start reason=%1").arg(reason));
        const bool quit = reason == QLatin1String("quit");
        // Still chained behind a run that timed out above, so this second limit then covers the
        // rest of that run as well. The reload is skipped for "quit" alone.
        std::shared_ptr<Run> run = startRun(true, quit);
        auto latch = std::shared_ptr<SignalLatch>(run, &run->done);
        auto waiting = waitAtMost(latch, m_clock, kLeaveLimitMs);
        const bool inTime = co_await waiting;
        if (self && !inTime)
            KivoLog::w(kShellSyncTag, QStringLiteral("auto-sync leave timed out reason=%1").arg(reason));
    }
}

void ShellProfileSync::onPlaybackChanged(bool hasItem) {
    if (m_disposed)
        return;
    // Acts on the change from playing to empty; a repeated false does nothing. The previous state
    // is overwritten only after this test.
    if (m_playbackActive && !hasItem && m_applyAfterPlayback) {
        m_applyAfterPlayback = false;
        KivoLog::i(kShellSyncTag, QStringLiteral("auto-sync schedule reason=playback-ended (apply)"));
        scheduleAutoSync(true);
    }
    m_playbackActive = hasItem;
}

} // namespace kivo
