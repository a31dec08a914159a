#pragma once

#include "models/media_item.h"
#include "providers/playback/playback_seams.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// What the opening asks of the session's other parts. The session answers
// through an adapter over its parts; each interface is the opening's own.

// The player's chrome, volume, sleep timer and casting.
class OpeningChrome {
public:
    virtual ~OpeningChrome() = default;
    // Tells the session's listeners that its state changed.
    virtual void notifyListeners() = 0;
    virtual void syncSystemChrome() = 0;
    virtual void syncSystemChromeIfChanged(bool expanded, bool minimized) = 0;
    virtual bool browsePanelCollapsed() const = 0;
    virtual void resetVolumeBoost() = 0;
    virtual void adoptVolumeBoostScope(const MediaItem &item) = 0;
    // The volume the engine plays at, boost included.
    virtual double engineVolume() const = 0;
    virtual void cancelSleepTimer() = 0;
    // A new engine learns the picture's fixed ratio, if one is chosen.
    virtual void applyAspectToNewEngine() = 0;
    virtual bool isCasting() const = 0;
    virtual void maybeRecastAfterOpen() = 0;
    // The desktop mini window of picture-in-picture shows; leaving it.
    virtual bool inDesktopPip() const = 0;
    virtual QCoro::Task<> leaveDesktopPip() = 0;
};

// The playhead, progress and neighbours of the item.
class OpeningProgress {
public:
    using ms = std::chrono::milliseconds;
    virtual ~OpeningProgress() = default;
    virtual QCoro::Task<> flushProgress(std::optional<MediaItem> item) = 0;
    // How far the session watched the item (its own progress when another plays).
    virtual double sessionProgress(const MediaItem &item) const = 0;
    virtual QCoro::Task<> refreshAdjacentEpisodes() = 0;
    virtual QCoro::Task<MediaItem> withLocalResume(MediaItem item) = 0;
    virtual QCoro::Task<> ensureResumedToProgress(std::optional<ms> resumeStart, double fraction,
                                                  int epoch) = 0;
    virtual QCoro::Task<> seekTo(ms target) = 0;
    virtual void endSeekBusy() = 0;
    virtual void reportServerProgress(bool paused, bool force) = 0;
    virtual void onPositionTick(ms position, ms engineDuration) = 0;
    virtual void onCompleted(bool completed) = 0;
    virtual void noteLongerVodRuntime(ms duration) = 0;
};

// Live tuning: quality siblings and fallbacks, media-server live sessions,
// the wait for the first picture.
class OpeningLive {
public:
    virtual ~OpeningLive() = default;
    virtual MediaItem asLiveChannel(const MediaItem &item) const = 0;
    virtual void beginAwaitingInitialPlayback() = 0;
    virtual QCoro::Task<bool> awaitOpenOutcome(bool live, int epoch) = 0;
    virtual void onInitialPlaybackStarted() = 0;
    virtual void maybeMarkPlaybackActuallyStarted() = 0;
    virtual void clearSlowLoadHint() = 0;
    virtual void maybeSuggestLowerQualityOnFailure(const MediaItem &item) = 0;
    virtual QCoro::Task<bool> tryNextLiveQualitySibling(bool expand, MediaItem item) = 0;
    virtual void maybeFallbackLiveQualityOnOpenError(const MediaItem &item, const QString &message) = 0;
    virtual void startPlexLiveKeepalive(const MediaItem &item, const QString &playUrl) = 0;
    virtual void endMediaServerLiveSession(bool closeOnServer) = 0;
};

// DVR windows and HLS quality of the stream.
class OpeningStream {
public:
    using ms = std::chrono::milliseconds;
    virtual ~OpeningStream() = default;
    virtual void resetDvrForOpen(bool stopping) = 0;
    virtual std::optional<std::int64_t> resumeWallClockForCatchup(const MediaItem &item) const = 0;
    virtual bool hlsPlaylistEnded() const = 0;
    virtual void maybeSeekLiveEdgeOnDuration(ms duration) = 0;
    virtual QCoro::Task<PreparedPlayable> prepareHlsPlan(PreparedPlayable playable) = 0;
    virtual void clearHlsQualitySession() = 0;
    virtual void reselectHlsQualityAfterOpen() = 0;
    virtual QCoro::Task<> maybePinVideoOutput() = 0;
    virtual void resetVideoOutputPin() = 0;
};

// The ad break of the session.
class OpeningAds {
public:
    virtual ~OpeningAds() = default;
    virtual bool adIsCurrent() const = 0;
    virtual void clearVastSession() = 0;
    virtual void resolveViewable(bool leftEarly, bool undetermined) = 0;
    virtual void pingAdEvent(const QString &name) = 0;
    virtual void onAdMediaError(const QString &message) = 0;
};

// Tracks, language preferences and caption looks.
class OpeningTracks {
public:
    virtual ~OpeningTracks() = default;
    virtual void resetLanguagePreferenceSession(const MediaItem &item) = 0;
    virtual void rememberCurrentTracksForReload() = 0;
    virtual void markLanguagePrefsDirtyForReload() = 0;
    virtual QCoro::Task<> applyCaptionLook() = 0;
    virtual QCoro::Task<> applyCaptionLookFresh() = 0;
};

struct OpeningNeighbours {
    OpeningChrome &chrome;
    OpeningProgress &progress;
    OpeningLive &live;
    OpeningStream &stream;
    OpeningAds &ads;
    OpeningTracks &tracks;
};

} // namespace kivo
