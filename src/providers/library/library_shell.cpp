// The desktop shell as source syncs see it: window focus and blur, and the
// yield point at which a soft sync lets the UI paint and waits for the shell.
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"

#include "compat/ui_yield.h"
#include "core/bool_text.h"
#include "core/date_time.h"
#include "providers/library/library_state.h"
#include "providers/library/library_wait.h"
#include "services/background/background_action_queue.h"
#include "services/background/completion.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/ui_stall_watchdog.h"

#include <QTimer>

namespace kivo {

namespace {

constexpr qint64 kShellWaitMs = 2000;
constexpr qint64 kShellPollMs = 32;

// Resumes on a later turn of the event loop. A zero timer bound to context does not fire once
// context is destroyed, so the destroyed signal completes the same object and the waiter is
// released in that case too. The shared pointer keeps the completion alive for both callbacks, and
// complete() has to accept a second call.
QCoro::Task<> nextLoopTurn(QObject *context) {
    auto done = std::make_shared<Completion>();
    QTimer::singleShot(0, context, [done] { done->complete(); });
    QObject::connect(context, &QObject::destroyed, [done] { done->complete(); });
    co_await done->wait();
}

} // namespace

// A blur raises the idle generation, a focus does not. A sync that began at generation 4 therefore
// finds 5 even after a quick blur and refocus, and can tell that the shell was left in between.
void LibraryProvider::setDesktopShellActive(bool active) {
    if (m_disposed)
        return;
    if (!active) {
        // While a manual sync holds focus the blur is dropped whole: the flag stays true,
        // prefetches are not paused and the generation keeps its value.
        if (!sources().state().manualSyncFocusHolds.isEmpty()) {
            KivoLog::i(QStringLiteral("desktop"),
                       QStringLiteral("ignore shell blur during manual sync hold n=%1")
                           .arg(sources().state().manualSyncFocusHolds.size()));
            return;
        }
        if (!desktopShellActive)
            return;
        desktopShellActive = false;
        ++m_idleGeneration;
        live().pauseLivePrefetches(QStringLiteral("blur"));
        m_state->shellLeftAt = DateTime::nowUtc(*m_clock);
        KivoLog::i(QStringLiteral("desktop"), QStringLiteral("shell blur queuePending=%1 idleGen=%2")
                                                  .arg(m_backgroundQueue->pendingCount())
                                                  .arg(m_idleGeneration));
        return;
    }
    if (desktopShellActive)
        return;
    // Set before the resume calls, so that code they run already sees an active shell.
    desktopShellActive = true;
    KivoLog::i(QStringLiteral("desktop"),
               QStringLiteral("shell focus queuePending=%1").arg(m_backgroundQueue->pendingCount()));
    live().resumeLiveCategoryPrefetchAfterFocus();
    resumePostHydrateIndexesIfNeeded();
}

// Returns true when the sync may go on and false when it has to stop. With blockUi it gives up one
// loop turn and skips the shell checks; otherwise the outcome depends on the reason and on the
// generation the caller took when it began.
QCoro::Task<bool> LibraryProvider::yieldSoftSyncToShell(bool blockUi, int generation, QString reason) {
    QPointer<LibraryProvider> self(this);
    if (blockUi)
        co_await nextLoopTurn(this);
    else
        co_await pumpUi();
    // The provider can be gone after a suspension, so self is tested before a member is read.
    if (!self || m_disposed)
        co_return false;
    if (blockUi)
        co_return true;

    const bool opportunistic = sources().isOpportunisticSourceSync(reason);
    auto abortLine = [&] {
        KivoLog::i(QStringLiteral("source"),
                   QStringLiteral("sync yield abort reason=%1 gen=%2 now=%3 (blur/background)")
                       .arg(reason)
                       .arg(generation)
                       .arg(m_idleGeneration));
    };
    if (opportunistic && generation != m_idleGeneration) {
        abortLine();
        co_return false;
    }
    // A manual sync does not wait for the shell. If the app is in front but the shell flag is
    // false, the flag is raised first, which also resumes the live prefetch.
    if (reason == QLatin1String("manual")) {
        if (appForeground && !desktopShellActive) {
            KivoLog::w(QStringLiteral("desktop"),
                       QStringLiteral("recover shell before manual sync yield (fg=true shell=false)"));
            setDesktopShellActive(true);
        }
        co_await pumpUi(QStringLiteral("manual-sync-yield"));
        co_return self && !m_disposed;
    }

    bool waited = false;
    bool aborted = false;
    {
        UiStallWatchdog::enter(QStringLiteral("wait-shell"));
        const qint64 deadline = m_clock->monotonicMs() + kShellWaitMs;
        // The loop is left by break, not co_return, so that the matching leave() below it is
        // reached.
        while (true) {
            if (!self || m_disposed)
                break;
            if (appForeground && desktopShellActive && !shellThawing)
                break;
            if (opportunistic && generation != m_idleGeneration) {
                abortLine();
                aborted = true;
                break;
            }
            waited = true;
            // With a deadline of 2000 ms and naps of 32 ms this allows about 63 polls. Running out
            // of time is no failure: the sync goes on without the shell.
            if (m_clock->monotonicMs() >= deadline) {
                KivoLog::w(QStringLiteral("source"),
                           QStringLiteral("sync wait-shell timeout reason=%1 fg=%2 shell=%3 thaw=%4 "
                                          "\u2014 continue anyway")
                               .arg(reason, boolText(appForeground), boolText(desktopShellActive),
                                    boolText(shellThawing)));
                break;
            }
            co_await sleepOnClock(*m_clock, this, kShellPollMs);
        }
        UiStallWatchdog::leave(QStringLiteral("wait-shell"));
    }
    if (!self || m_disposed || aborted)
        co_return false;
    // The ready test in the loop comes before the generation test, so a blur and refocus during
    // one nap gets past the loop and is caught here.
    if (opportunistic && generation != m_idleGeneration)
        co_return false;
    if (waited)
        KivoLog::i(QStringLiteral("source"),
                   QStringLiteral("sync resume after shell wait reason=%1 shell=%2 thaw=%3")
                       .arg(reason, boolText(desktopShellActive), boolText(shellThawing)));
    co_return true;
}

void LibraryProvider::setPlaybackActive(bool active) {
    if (m_disposed || playbackActive == active)
        return;
    playbackActive = active;
    if (!active)
        live().resumeLiveCategoryPrefetchAfterFocus();
}

QCoro::Task<> LibraryProvider::yieldToBrowse(QString reason) {
    if (!m_interactiveGate->isInteractive())
        co_return;
    KivoLog::i(QStringLiteral("bg"), QStringLiteral("yield to browse reason=") + reason);
    // The local copy keeps the gate alive while this coroutine is suspended, even if the provider
    // goes away.
    std::shared_ptr<InteractiveWorkGate> gate = m_interactiveGate;
    co_await gate->yieldToInteractive();
}

} // namespace kivo
