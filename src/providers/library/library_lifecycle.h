// The holder's own start-up and shell coordination: the bootstrap, the
// reload of synced sections, the home-reveal gate, post-reveal and
// post-hydrate work, window focus, foreground, playback, the idle generation,
// the agent sync trigger, the stall hooks and the work snapshot of the
// diagnostics. Like the holder, it drives
// every part; the parts reach it through the holder.
#pragma once

#include "core/clock.h"
#include "core/date_time.h"
#include "providers/library/sources/source_shell_gate.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

namespace kivo {

class AgentSyncTrigger;
class Completion;
class LibraryProvider;
struct LibraryWorkDebugSnapshot;
struct MediaItem;

// Lives and dies with its holder; answers the sources part's shell gate.
class LibraryLifecycle final : public SourceShellGate {
public:
    static constexpr std::int64_t kHomeRevealTimeoutMs = 14000;
    static constexpr std::int64_t kPostRevealDelayMs = 700;
    static constexpr std::int64_t kDeferredPauseMs = 48;
    static constexpr std::int64_t kPostHydrateSettleMs = 4000;
    static constexpr std::int64_t kPostHydrateIndexDelayMs = 2000;

    explicit LibraryLifecycle(LibraryProvider &library);
    ~LibraryLifecycle() override;
    LibraryLifecycle(const LibraryLifecycle &) = delete;
    LibraryLifecycle &operator=(const LibraryLifecycle &) = delete;

    // ---- Bootstrap.
    QCoro::Task<> bootstrap();
    QCoro::Task<> waitUntilHomeRevealSettled() override;
    void markHomeRevealSettled(const QString &reason);
    bool homeRevealSettled() const override { return m_homeRevealSettled; }
    bool postRevealWorkArmed() const { return m_postRevealWorkArmed; }
    // The profile finished its first start (stored); the router keeps a new
    // profile on the welcome screen until then.
    bool onboardingCompleted() const { return m_onboardingCompleted; }
    // The stored value was read.
    void setOnboardingCompleted(bool completed) { m_onboardingCompleted = completed; }
    QCoro::Task<> completeOnboarding();
    QCoro::Task<std::vector<MediaItem>> purgeDemoSamples(std::vector<MediaItem> local);
    // " slowest=<label>:<ms>ms" for the slowest of the timed loads (the
    // first of equal times) when it took 100 ms or more, else empty.
    static QString slowestLoadSuffix(const std::vector<std::pair<QString, qint64>> &timings);
    bool deferredBootstrapDone() const { return m_deferredDone; }
    // Journals what the profile has configured (tag "sources"): at every
    // bootstrap, and for other reasons only when the line changed.
    void logSourcesFeatureSummary(const QString &reason) override;
    // Watches the trigger file once the deferred bootstrap is done.
    AgentSyncTrigger *agentSyncTrigger() const { return m_agentSyncTrigger.get(); }
    // Whether this build starts the sync trigger file at all (development builds).
    static bool agentSyncTriggerBuiltIn();

    // ---- Reload of synced sections (library_reload.cpp).
    QCoro::Task<> reloadSyncableSections(QStringList sections);
    // After a profile sync changed sections on disk: reloads them quietly
    // and notifies once, only when the home content changed.
    QCoro::Task<> reloadAfterSync(QStringList sections);

    // ---- Follow-ups after the VOD cache hydrated (from disk or the database).
    // 4 s later the search text and the tracker relinks start; 2 s after that
    // the group and variant indexes, unless the user is busy: then they are
    // owed until the shell is idle again.
    void schedulePostHydrateFollowups();
    void runPostHydrateIndexes();
    // Runs owed indexes once the shell is idle, no manual sync holds the
    // focus, no sync job runs and no guide loads. Called when a guide reload
    // ends, the window becomes active, a thaw ends or a focus hold ends.
    void resumePostHydrateIndexesIfNeeded() override;
    // In front, the window active, no thaw and nothing playing.
    bool allowIdleBackgroundWork() const override;

    // ---- Shell state seen by syncs.
    LibraryShellState &shell() { return m_shell; }
    const LibraryShellState &shell() const override { return m_shell; }
    // Window focus (true) and blur (false); a blur is ignored while a manual
    // sync holds the focus.
    void setDesktopShellActive(bool active) override;
    // At a soft sync's yield point: lets the UI paint and waits up to 2 s for
    // the shell; false when the sync must stop (disposed, or an opportunistic
    // sync whose idle generation moved).
    QCoro::Task<bool> yieldSoftSyncToShell(bool blockUi, int generation, QString reason) override;
    // Waits, at most 2 s, while interactive work runs.
    QCoro::Task<> yieldToBrowse(QString reason) override;
    // Use it rather than the flag, so that paused work resumes after play.
    void setPlaybackActive(bool active);
    // A return opens a 400 ms thaw (a second return restarts it) in which
    // idle work and coalesced notifications wait; when it ends an owed
    // notification is delivered and the status tick runs.
    static constexpr std::int64_t kShellThawMs = 400;
    void beginShellThaw(const QString &reason);
    void cancelShellThaw();
    void endShellThaw();
    // Leaving for the background flushes; returning resumes the queue.
    void setAppForeground(bool foreground);
    // Cancels opportunistic background work; gives the number dropped.
    int dropOpportunisticIdle(const QString &reason) override;
    int idleGeneration() const override { return m_idleGeneration; }
    static const QSet<QString> &opportunisticIdleLabels();
    const QSet<QString> &opportunisticJobLabels() const override { return opportunisticIdleLabels(); }

    // ---- UI stalls: a stall drops the opportunistic idle work; the hints
    // say what the library holds for the stall journal.
    void onUiStallDetected(qint64 gapMs, const QString &phase);
    QString stallDesktopHints() const;
    // What the library is busy with, for the stall journal and the diagnostics.
    LibraryWorkDebugSnapshot debugWorkSnapshot() const;

    // ---- Construction and dispose, in the holder's order.
    // Registered as the holder is built, unless the options say otherwise;
    // dispose stops the trigger and the stall hooks.
    void watchUiStalls();
    void stopAgentSyncTriggerAndStallHooks();
    void cancelPostRevealTimer() { m_postRevealTimer.cancel(); }
    // Opens the home-reveal gate for its waiters.
    void releaseHomeRevealWaiters();

private:
    void startAgentSyncTrigger();
    void armPostRevealBootstrapWork();
    QCoro::Task<> runPostRevealBootstrapWork(QString reason);
    QCoro::Task<> loadHomeShelfSnapshotEarly();
    QCoro::Task<> bootstrapDeferred(bool hadSources);

    LibraryProvider &m_library;
    LibraryShellState m_shell;
    bool m_homeRevealSettled = false;
    std::shared_ptr<Completion> m_homeRevealCompleter;
    bool m_postRevealWorkArmed = false;
    Clock::Timer m_postRevealTimer;
    bool m_deferredDone = false;
    bool m_onboardingCompleted = false;
    int m_idleGeneration = 0;
    // When the window last lost the focus.
    std::optional<DateTime> m_shellLeftAt;
    Clock::Timer m_shellThawTimer;
    std::unique_ptr<AgentSyncTrigger> m_agentSyncTrigger;
    std::optional<QString> m_lastFeatureSummary;
    int m_stallListenerId = -1;
    int m_stallHintsToken = -1;
};

} // namespace kivo
