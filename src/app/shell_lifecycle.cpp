/*
 * Decides when the shell suspends its work and when it takes it up again, driven by application
 * state, picture-in-picture and window focus. setState suspends at once, after a settle delay, or
 * not at all while picture-in-picture runs; onPlaybackChanged then catches up when that ends. Host
 * and clock are held by reference and must outlive this object. After dispose() every event is
 * ignored.
 */
#include "app/shell_lifecycle.h"

#include "services/diagnostics/kivo_log.h"

namespace kivo {

ShellAppState shellAppStateOf(Qt::ApplicationState state, bool windowShown) {
    switch (state) {
    case Qt::ApplicationSuspended:
        return ShellAppState::paused;
    case Qt::ApplicationHidden:
        return ShellAppState::hidden;
    case Qt::ApplicationInactive:
        return windowShown ? ShellAppState::inactive : ShellAppState::hidden;
    case Qt::ApplicationActive:
        return windowShown ? ShellAppState::resumed : ShellAppState::hidden;
    }
    // Reached only for a value outside the four enumerators.
    return ShellAppState::inactive;
}

ShellLifecycle::ShellLifecycle(ShellLifecycleHost &host, Clock &clock, QObject *parent)
    : QObject(parent), m_host(host), m_clock(clock) {
    m_pipWasActive = m_host.pipActive();
}

ShellLifecycle::~ShellLifecycle() {
    dispose();
}

void ShellLifecycle::dispose() {
    m_disposed = true;
    cancelResumeWork();
    cancelPipSettle();
}

void ShellLifecycle::cancelResumeWork() {
    m_resumeSyncTimer.cancel();
    m_resumeTrackerTimer.cancel();
}

void ShellLifecycle::cancelPipSettle() {
    m_pipSettleTimer.cancel();
}

void ShellLifecycle::setState(ShellAppState state) {
    if (m_disposed || state == m_state)
        return;
    // Inactive sits between the others: a return from it to resumed is no return.
    const ShellAppState before = m_state;
    m_state = state;
    switch (state) {
    case ShellAppState::hidden:
    case ShellAppState::paused:
        // Moving between hidden and paused is one stay in the background, so a settle timer
        // already running keeps its time.
        if (before == ShellAppState::hidden || before == ShellAppState::paused)
            return;
        cancelResumeWork();
        if (m_host.pipActive()) {
            cancelPipSettle();
            return;
        }
        // With nothing to play or no picture-in-picture support there is nothing to wait for.
        if (!m_host.playerHasItem() || !m_host.pipSupported()) {
            cancelPipSettle();
            suspendForBackground();
            return;
        }
        cancelPipSettle();
        // Picture-in-picture may still be starting, so suspension waits 400 ms, or 800 ms with
        // auto-enter. If it is active by then, the callback does nothing.
        m_pipSettleTimer =
            m_clock.callAfter(m_host.pipAutoEnter() ? kPipSettleAutoEnterMs : kPipSettleMs, this, [this] {
                if (m_disposed || !m_host.shellMounted() || m_host.pipActive())
                    return;
                suspendForBackground();
            });
        return;
    case ShellAppState::resumed: {
        cancelPipSettle();
        const int generation = ++m_resumeGeneration;
        // Reads and clears the flag in one step. A return before the settle delay ran out was
        // never a suspension, so it starts no syncs.
        const bool wasSuspended = std::exchange(m_suspended, false);
        m_host.setAppForeground(true);
        m_host.onResumed();
        if (!wasSuspended || m_host.playerHasItem())
            return;
        m_resumeSyncTimer = m_clock.callAfter(kResumeSyncMs, this, [this, generation] {
            if (m_disposed || !m_host.shellMounted() || generation != m_resumeGeneration)
                return;
            if (!m_host.autoSyncOnOpen())
                return;
            const std::optional<DateTime> last = m_host.lastSyncedAt();
            // A sync 9 minutes ago (540,000 ms) is too recent and skips this one; 10 minutes or no
            // earlier sync lets it run.
            if (last && DateTime::nowUtc(m_clock).msSinceEpoch() - last->msSinceEpoch() < kResumeSyncMinAgeMs)
                return;
            m_host.startProfileSync();
        });
        // Does not depend on the autoSyncOnOpen setting, unlike the profile sync.
        m_resumeTrackerTimer = m_clock.callAfter(kResumeTrackersMs, this, [this, generation] {
            if (m_disposed || !m_host.shellMounted() || generation != m_resumeGeneration)
                return;
            m_host.startTrackerSyncs();
        });
        return;
    }
    case ShellAppState::inactive:
    case ShellAppState::detached:
        return;
    }
}

void ShellLifecycle::suspendForBackground() {
    if (m_suspended || m_host.pipActive())
        return;
    // Set before the host is called, so a call back into this method returns at once.
    m_suspended = true;
    ++m_resumeGeneration;
    cancelResumeWork();
    m_host.setAppForeground(false);
    m_host.onBackgrounded();
    m_host.flushPendingSyncOnLeave(QStringLiteral("background"));
}

void ShellLifecycle::onPlaybackChanged() {
    if (m_disposed)
        return;
    const bool active = m_host.pipActive();
    if (active == m_pipWasActive)
        return;
    m_pipWasActive = active;
    // Leaving picture-in-picture in the background completes the suspension it held back.
    if (!active && !m_suspended && (m_state == ShellAppState::paused || m_state == ShellAppState::hidden)) {
        cancelPipSettle();
        suspendForBackground();
    }
}

void ShellLifecycle::onWindowBlur() {
    if (m_disposed)
        return;
    if (!m_host.holdFocusForSync()) {
        m_host.setDesktopShellActive(false);
        return;
    }
    KivoLog::i(QStringLiteral("desktop"), QStringLiteral("ignore blur during manual sync (no focus() reclaim)"));
}

void ShellLifecycle::onWindowFocus() {
    // Focus is ignored during a manual sync just as blur is, so the desktop shell's active state
    // stays as it was.
    if (m_disposed || m_host.holdFocusForSync())
        return;
    m_host.setDesktopShellActive(true);
}

void ShellLifecycle::onMemoryPressure() {
    if (!m_disposed)
        m_host.handleMemoryPressure();
}

} // namespace kivo
