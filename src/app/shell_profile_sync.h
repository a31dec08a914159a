#pragma once

#include "core/clock.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <qcoro/qcorotask.h>

namespace kivo {

class ProfileProvider;
class SignalLatch;

// What the automatic profile sync needs of the shell and its current library.
class ShellSyncHost {
public:
    virtual ~ShellSyncHost() = default;
    // False once the root is going away.
    virtual bool shellMounted() const = 0;
    // Changes whenever a profile switch replaced the library.
    virtual const void *libraryToken() const = 0;
    // The library's flag: the player holds an item.
    virtual bool libraryPlaybackActive() const = 0;
    virtual bool playerHasItem() const = 0;
    virtual QCoro::Task<> waitUntilHomeRevealSettled() = 0;
    virtual QCoro::Task<> flushPendingHistory() = 0;
    // Reloads what the sync wrote (the sections, captions, sports follows).
    virtual QCoro::Task<> reloadSyncedSections(QStringList sections) = 0;
    // Rebuilds the catalogue after a reload; not waited for.
    virtual void rebuildCatalog() = 0;
};

// When the active profile syncs with its target: after local changes
// (debounced, spaced from the last sync), at start, after playback, and when
// the app leaves. Runs never overlap: each request is chained behind the one
// before and served by it unless a change became pending meanwhile.
class ShellProfileSync : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kLeaveLimitMs = 25'000;
    static constexpr std::int64_t kFirstWaitMs = 400;
    static constexpr std::int64_t kAfterRevealMs = 800;

    ShellProfileSync(ProfileProvider &profiles, ShellSyncHost &host, Clock &clock, QObject *parent = nullptr);
    ~ShellProfileSync() override;

    // The library's syncable-change hook.
    void scheduleAutoSync(bool urgent = false);
    // Chains a run behind the previous one; completes when it ended.
    QCoro::Task<> syncNow(bool skipRevealWait = false, bool skipReload = false);
    // The first sync after start; `onDone` (the first-run prompts) follows it.
    QCoro::Task<> startSync();
    // The pending sync before the app leaves ("background" or "quit"), each
    // wait limited to 25 s.
    QCoro::Task<> flushPendingOnLeave(QString reason);
    // The player's item came or went.
    void onPlaybackChanged(bool hasItem);
    // Stops every timer; nothing runs after.
    void dispose();

    bool autoSyncPending() const { return m_autoSyncPending; }
    bool timerActive() const { return m_autoSyncTimer.active(); }
    bool applyAfterPlayback() const { return m_applyAfterPlayback; }
    bool inFlight() const { return bool(m_inFlight); }
    // How many runs reached ProfileProvider::syncNow.
    int runsPerformed() const { return m_runsPerformed; }

signals:
    // After every run that reached the profile sync.
    void runFinished(bool changed);

private:
    struct Run;
    std::int64_t currentDelayMs() const;
    void cancelScheduledAutoSync();
    QCoro::Task<> chainRun(std::shared_ptr<Run> previous, std::shared_ptr<Run> run, bool skipRevealWait,
                           bool skipReload);
    QCoro::Task<> runSyncNow(bool skipReload, bool skipRevealWait);
    std::shared_ptr<Run> startRun(bool skipRevealWait, bool skipReload);
    bool alive() const { return !m_disposed && m_host.shellMounted(); }

    ProfileProvider &m_profiles;
    ShellSyncHost &m_host;
    Clock &m_clock;
    Clock::Timer m_autoSyncTimer;
    std::shared_ptr<Run> m_inFlight;
    bool m_autoSyncPending = false;
    bool m_autoSyncUrgent = false;
    bool m_applyAfterPlayback = false;
    bool m_playbackActive = false;
    bool m_disposed = false;
    int m_runsPerformed = 0;
};

// Waits for the latch at most `limitMs` on the clock; false on time-out.
QCoro::Task<bool> waitAtMost(std::shared_ptr<SignalLatch> latch, Clock &clock, std::int64_t limitMs);

} // namespace kivo
