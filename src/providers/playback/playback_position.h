#pragma once

#include "core/clock.h"
#include "models/media_item.h"
#include "providers/playback/playback_part.h"
#include "services/playback/vod_end_decision.h"
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// The playhead and progress of the session: seeks and their busy state,
// resume, the watch history and server reports, the end of play and the
// neighbouring episodes.
class PlaybackPosition : public PlaybackPart {
public:
    explicit PlaybackPosition(PlaybackProvider &session);
    ~PlaybackPosition() override;
    // The session ends: no timer of the playhead fires any more.
    void cancelTimers() {
        m_seekBusyTimer.cancel();
        m_positionNotifyTimer.cancel();
    }

    // ---- Position, progress and end of play (playback_progress.cpp).
    QCoro::Task<> seekTo(ms target);
    bool seekBusy() const { return m_s.seekBusy; }
    double sessionProgress(const MediaItem &item) const;
    QCoro::Task<bool> playNextEpisode();
    QCoro::Task<bool> playPreviousEpisode();
    QCoro::Task<> refreshAdjacentEpisodes();
    QCoro::Task<> flushProgress(std::optional<MediaItem> item = std::nullopt);
    VodEndDecision vodEndDecision(std::optional<ms> position = std::nullopt,
                                  std::optional<ms> engineDuration = std::nullopt,
                                  bool eofReached = false) const;

    // ---- For the session and its other parts.
    // Progress (playback_progress.cpp).
    void onPositionTick(ms position, ms engineDuration);
    void onCompleted(bool completed);
    void noteLongerVodRuntime(ms duration);
    void reportServerProgress(bool paused, bool force = false);
    void schedulePositionNotify();
    QCoro::Task<MediaItem> withLocalResume(MediaItem item);
    QCoro::Task<> ensureResumedToProgress(std::optional<ms> resumeStart, double fraction, int epoch);
    QCoro::Task<std::optional<ms>> waitForResumeTarget(double fraction, int epoch);
    QCoro::Task<> seekWhenReady(ms target, int epoch);
    QCoro::Task<> seekInClip(ms target);
    void beginSeekBusy();
    void finishSeekBusy();
    void endSeekBusy();
    void maybeCompleteVodNearEnd(ms position, ms engineDuration);
    QCoro::Task<> onVodCompleted(MediaItem item);
    QCoro::Task<> recoverFalseVodEnd(QString reason);

private:
    std::optional<std::int64_t> m_lastPositionNotifyAtMs;
    bool m_positionNotifyPending = false;
    Clock::Timer m_positionNotifyTimer;
    Clock::Timer m_seekBusyTimer;
};

} // namespace kivo
