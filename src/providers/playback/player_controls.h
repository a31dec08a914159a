#pragma once

#include "models/media_item.h"
#include "models/playback_preferences.h"
#include "providers/playback/playback_part.h"
#include "services/playback/player_volume.h"
#include "services/playback/sleep_timer.h"
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// The player's controls on the session: play and pause, volume and its
// boost, the rate, the sleep timer, minimise and expand with the system
// chrome, cinema mode and the display preferences.
class PlayerControls : public PlaybackPart {
public:
    explicit PlayerControls(PlaybackProvider &session);
    ~PlayerControls() override;

    // ---- Player controls (playback_controls.cpp).
    QCoro::Task<> togglePlayPause();
    QCoro::Task<> setVolume(double volume);
    QCoro::Task<double> nudgeVolume(double delta);
    QCoro::Task<> toggleMute();
    QCoro::Task<> setVolumeBoost(double boost);
    // Gives the engine its sound back after multi-view (the volume again).
    QCoro::Task<> setEngineSilenced();
    double volume() const { return m_volume.volume(); }
    double volumeBoost() const { return m_volume.boost(); }
    const PlayerVolume &volumeState() const { return m_volume; }
    static QString volumeBoostScopeKey(const MediaItem &item);
    QCoro::Task<> setPlaybackRate(double rate);
    double playbackRate() const;
    void setSleepTimer(std::optional<ms> duration);
    void clearSleepTimer() { setSleepTimer(std::nullopt); }
    std::optional<ms> sleepRemaining() const { return m_sleep.remaining(); }
    // The duration the running timer was set with; none while none runs.
    std::optional<ms> sleepDuration() const { return m_sleep.armed() ? m_sleep.duration() : std::nullopt; }
    bool sleepFired() const { return m_sleep.fired(); }
    void acknowledgeSleepFired();
    void minimize();
    QCoro::Task<> expand();
    void applyIncomingPlayerChrome();
    void setCinemaMode(bool on);
    void toggleCinemaMode() { setCinemaMode(!m_s.cinemaMode); }
    void setBrowsePanelCollapsed(bool collapsed);
    void toggleBrowsePanel() { setBrowsePanelCollapsed(!m_browsePanelCollapsed); }
    bool browsePanelCollapsed() const { return m_browsePanelCollapsed; }
    void setShowStreamStats(bool show);
    void toggleStreamStats() { setShowStreamStats(!m_showStreamStats); }
    bool showStreamStats() const { return m_showStreamStats; }
    void setVideoAspectMode(VideoAspectMode mode);
    VideoAspectMode videoAspectMode() const { return m_videoAspectMode; }
    // The engine's aspect override for a mode: "16:9", "4:3", else "no".
    static QString aspectOverrideFor(VideoAspectMode mode);
    // Tells a new engine a fixed ratio (a fresh one has no override).
    void applyAspectToNewEngine();
    void onDesktopShellFocused();
    void onDesktopShellBlurred();
    // The system chrome was last applied for (expanded, minimized, cinema).
    struct AppliedChrome {
        bool expanded = false;
        bool minimized = true;
        bool cinema = false;
    };
    const AppliedChrome &appliedChrome() const { return m_appliedChrome; }

    // ---- For the session and its other parts.
    void resetVolumeBoost() { m_volume.resetBoost(); }
    void cancelSleepTimer() { m_sleep.clear(); }
    // Controls (playback_controls.cpp).
    // Mute or unmute for the ad when the volume crossed zero.
    void noteAdVolume(double before);
    void syncSystemChrome();
    void syncSystemChromeIfChanged(bool expanded, bool minimized);
    void adoptVolumeBoostScope(const MediaItem &item);
    void onSleepFired();
    void readDisplayPreferences();
    QCoro::Task<> readBrowsePanelState();

private:
    PlayerVolume m_volume;
    SleepTimer m_sleep;
    AppliedChrome m_appliedChrome;
    bool m_browsePanelCollapsed = false;
    bool m_browsePanelTouched = false;
    bool m_showStreamStats = false;
    VideoAspectMode m_videoAspectMode = VideoAspectMode::fit;
};

} // namespace kivo
