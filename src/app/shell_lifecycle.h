#pragma once

#include "core/clock.h"
#include "core/date_time.h"

#include <QObject>
#include <QString>
#include <optional>

namespace kivo {

// The five states of the application as the shell sees them.
enum class ShellAppState { detached, resumed, inactive, hidden, paused };

// The state of a Qt application state and the window being shown: a
// minimised or hidden window counts as hidden.
ShellAppState shellAppStateOf(Qt::ApplicationState state, bool windowShown);

// What the lifecycle needs of the shell, its library, player and lock.
class ShellLifecycleHost {
public:
    virtual ~ShellLifecycleHost() = default;
    virtual bool shellMounted() const = 0;
    virtual bool playerHasItem() const = 0;
    virtual bool pipSupported() const = 0;
    virtual bool pipActive() const = 0;
    virtual bool pipAutoEnter() const = 0;
    // The library's foreground (flushes and pauses background work when false).
    virtual void setAppForeground(bool foreground) = 0;
    // The player and the journal when the shell goes to the background.
    virtual void onBackgrounded() = 0;
    // The parental lock locks again where so configured.
    virtual void onResumed() = 0;
    // syncOnOpen with a configured target.
    virtual bool autoSyncOnOpen() const = 0;
    virtual std::optional<DateTime> lastSyncedAt() const = 0;
    virtual void startProfileSync() = 0;
    virtual void startTrackerSyncs() = 0;
    virtual void flushPendingSyncOnLeave(const QString &reason) = 0;
    // A manual source sync from the desktop holds the focus.
    virtual bool holdFocusForSync() const = 0;
    virtual void setDesktopShellActive(bool active) = 0;
    virtual void handleMemoryPressure() = 0;
};

// Going to the background and back, the picture-in-picture settle, window
// focus and memory pressure. Timers run on the given clock; every return and
// every suspension raises a generation so earlier resume timers never act.
class ShellLifecycle : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kResumeSyncMs = 5'000;
    static constexpr std::int64_t kResumeTrackersMs = 14'000;
    static constexpr std::int64_t kResumeSyncMinAgeMs = 600'000;
    static constexpr std::int64_t kPipSettleMs = 400;
    static constexpr std::int64_t kPipSettleAutoEnterMs = 800;

    ShellLifecycle(ShellLifecycleHost &host, Clock &clock, QObject *parent = nullptr);
    ~ShellLifecycle() override;

    void setState(ShellAppState state);
    ShellAppState state() const { return m_state; }
    // The player's picture-in-picture flag may have changed.
    void onPlaybackChanged();
    void onWindowFocus();
    void onWindowBlur();
    void onMemoryPressure();
    void dispose();

    bool suspended() const { return m_suspended; }
    int resumeGeneration() const { return m_resumeGeneration; }
    bool settling() const { return m_pipSettleTimer.active(); }

private:
    void suspendForBackground();
    void cancelResumeWork();
    void cancelPipSettle();

    ShellLifecycleHost &m_host;
    Clock &m_clock;
    ShellAppState m_state = ShellAppState::resumed;
    Clock::Timer m_resumeSyncTimer;
    Clock::Timer m_resumeTrackerTimer;
    Clock::Timer m_pipSettleTimer;
    int m_resumeGeneration = 0;
    bool m_suspended = false;
    bool m_pipWasActive = false;
    bool m_disposed = false;
};

} // namespace kivo
