#pragma once

#include "core/clock.h"
#include "models/epg_program.h"
#include "models/media_item.h"
#include "providers/playback/playback_dvr_state.h"
#include "providers/playback/playback_part.h"
#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// The live DVR and timeshift of the session: the live window, the live
// edge, pausing live, the programme scrubber, catch-up and timeshift clips.
class PlaybackLiveDvr : public PlaybackPart {
public:
    explicit PlaybackLiveDvr(PlaybackProvider &session);
    ~PlaybackLiveDvr() override;
    // The top playlist of the media that opens has an end: no live window.
    bool hlsPlaylistEnded() const { return m_dvr->hlsPlaylistEnded; }
    void setHlsPlaylistEnded(bool ended) { m_dvr->hlsPlaylistEnded = ended; }

    // ---- Live DVR window, seeking and live edge (playback_dvr.cpp). Wall
    // clocks are microseconds since the epoch. Seeks never throw: failures
    // end in errorText.
    static constexpr std::int64_t kLiveEdgeToleranceMs = 3000;
    static constexpr std::int64_t kJumpToLiveWithinMs = 2000;
    static constexpr double kScrubToLiveThreshold = 0.985;
    static constexpr std::int64_t kLiveEdgeSeekGiveUpMs = 8000;
    static constexpr std::int64_t kLivePauseTickMs = 1000;
    static constexpr std::int64_t kLivePauseReopenAfterMs = 12000;
    bool canLiveDvr() const;
    // A live entry whose stream the engine reports with a length of its own
    // (a file, an HLS playlist that ends): its timeline and progress are
    // those of a film.
    bool playsFixedLengthLive() const;
    ms liveDvrWindow() const;
    bool isAtLiveEdge() const;
    std::int64_t playbackWallClockUs() const;
    ms liveDelay() const;
    double liveDvrProgress() const;
    bool usesProgramScrubber() const;
    std::optional<EpgProgram> currentProgram() const;
    std::optional<EpgProgram> nextProgram() const;
    std::optional<double> liveProgramProgress() const;
    std::optional<double> liveProgramLiveFraction() const;
    bool canStartOver() const;
    bool liveSeekBusy() const { return m_s.liveSeekBusy; }
    std::optional<std::int64_t> livePausedAtUs() const;
    QCoro::Task<> seekLiveDvrTo(std::int64_t wallUs);
    QCoro::Task<> seekLiveDvrBy(ms delta);
    QCoro::Task<> seekLiveScrubProgress(double fraction);
    QCoro::Task<> seekLiveDvrProgress(double fraction);
    QCoro::Task<> seekLiveProgramProgress(double fraction);
    QCoro::Task<bool> startOverCurrentProgram();
    QCoro::Task<> jumpToLive();

    // ---- Timeshift and catch-up clips (playback_timeshift.cpp).
    static constexpr int kTimeshiftCandidatesTried = 9;
    static constexpr std::int64_t kTimeshiftExtendLoopMs = 4000;
    static constexpr std::int64_t kTimeshiftExtendGiveUpBehindMs = 15000;
    // Where a catch-up item starts: its "dvr-…-<ms>" id, its media-server
    // live id, else its timeshift address.
    std::optional<std::int64_t> parseCatchupStart(const MediaItem &item) const;
    std::optional<std::int64_t> resumeWallClockForCatchup(const MediaItem &item) const;
    bool canSeekWithinOpenTimeshift(ms offset) const;

    // ---- For the session and its other parts.
    // Live DVR (playback_dvr.cpp).
    QCoro::Task<> seekNearLiveEdge(std::optional<int> openEpoch = std::nullopt);
    QCoro::Task<> seekNativeHlsDvrTo(std::int64_t wallUs);
    bool canUseNativeHlsDvrFor(std::int64_t wallUs) const;
    bool nativeHlsDvrEnabled() const;
    std::optional<std::int64_t> dvrPlayheadWallClockUs() const;
    void refreshProgramCache() const;
    void clearLivePausedAt();
    void armLivePauseTicker();
    // The play/pause toggle on live: true when the DVR took it.
    QCoro::Task<bool> toggleLiveDvrPause(bool wantPlay);
    // The engine reported a duration: the first live-edge seek of a live HLS open.
    void maybeSeekLiveEdgeOnDuration(ms duration);
    // Stop and every open: the DVR state of the previous item goes.
    void resetDvrForOpen(bool stopping);
    // Timeshift (playback_timeshift.cpp).
    QCoro::Task<bool> openTimeshift(MediaItem channel, ms duration, std::optional<MediaItem> liveItem,
                                    std::int64_t startUs, QString image, QString title);
    QCoro::Task<bool> openMediaServerTimeshift(MediaItem channel, ms duration,
                                               std::optional<MediaItem> liveItem, std::int64_t startUs,
                                               QString image, QString title);
    void retainLiveChannelAfterTimeshift(const MediaItem &channel, const std::optional<MediaItem> &liveItem);
    ms continuousTimeshiftDurationFrom(std::int64_t startUs) const;
    void onTimeshiftCompleted();
    QCoro::Task<> persistDvrProgress(std::optional<double> clipProgress = std::nullopt);
    // The session open of a catch-up item without an offline copy.
    QCoro::Task<bool> openCatchupClip(MediaItem item);

private:
    std::unique_ptr<PlaybackDvrState> m_dvr;
};

} // namespace kivo
