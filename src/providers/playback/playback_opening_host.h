/*
 * Hands the code that opens an item a single object that answers for the whole playback session
 * through six small interfaces. The opening gets this object as a bundle of six references and so
 * depends on the interfaces, not on PlaybackProvider. The object holds no state besides its
 * reference to the session, so whatever an answer is based on lives in the session and its parts.
 */
#pragma once

#include "providers/playback/playback_opening_neighbours.h"

namespace kivo {

class PlaybackProvider;

// The session's answer to what the opening asks: each call goes to the part
// that owns it.
class PlaybackOpeningHost final : public OpeningChrome,
                                  public OpeningProgress,
                                  public OpeningLive,
                                  public OpeningStream,
                                  public OpeningAds,
                                  public OpeningTracks {
public:
    using ms = std::chrono::milliseconds;

    explicit PlaybackOpeningHost(PlaybackProvider &session) : m_p(session) {}
    // The same object fills all six fields, each time converted to the base that the field names,
    // in the order chrome, progress, live, stream, ads, tracks. The bundle holds references, so it
    // must not be used once this host is gone. A further interface needs a base here, a field in
    // OpeningNeighbours and one more entry in this list.
    OpeningNeighbours neighbours() { return {*this, *this, *this, *this, *this, *this}; }

    void notifyListeners() override;
    void syncSystemChrome() override;
    void syncSystemChromeIfChanged(bool expanded, bool minimized) override;
    bool browsePanelCollapsed() const override;
    void resetVolumeBoost() override;
    void adoptVolumeBoostScope(const MediaItem &item) override;
    double engineVolume() const override;
    void cancelSleepTimer() override;
    void applyAspectToNewEngine() override;
    bool isCasting() const override;
    void maybeRecastAfterOpen() override;
    bool inDesktopPip() const override;
    QCoro::Task<> leaveDesktopPip() override;

    // Tasks that need an item take it by value. A coroutine keeps its parameters in its own frame,
    // so the item survives a suspension, where a reference could dangle once the caller has moved
    // on.
    QCoro::Task<> flushProgress(std::optional<MediaItem> item) override;
    double sessionProgress(const MediaItem &item) const override;
    QCoro::Task<> refreshAdjacentEpisodes() override;
    QCoro::Task<MediaItem> withLocalResume(MediaItem item) override;
    QCoro::Task<> ensureResumedToProgress(std::optional<ms> resumeStart, double fraction, int epoch) override;
    QCoro::Task<> seekTo(ms target) override;
    void endSeekBusy() override;
    void reportServerProgress(bool paused, bool force) override;
    void onPositionTick(ms position, ms engineDuration) override;
    void onCompleted(bool completed) override;
    void noteLongerVodRuntime(ms duration) override;

    MediaItem asLiveChannel(const MediaItem &item) const override;
    void beginAwaitingInitialPlayback() override;
    QCoro::Task<bool> awaitOpenOutcome(bool live, int epoch) override;
    void onInitialPlaybackStarted() override;
    void maybeMarkPlaybackActuallyStarted() override;
    void clearSlowLoadHint() override;
    void maybeSuggestLowerQualityOnFailure(const MediaItem &item) override;
    QCoro::Task<bool> tryNextLiveQualitySibling(bool expand, MediaItem item) override;
    void maybeFallbackLiveQualityOnOpenError(const MediaItem &item, const QString &message) override;
    void startPlexLiveKeepalive(const MediaItem &item, const QString &playUrl) override;
    void endMediaServerLiveSession(bool closeOnServer) override;

    void resetDvrForOpen(bool stopping) override;
    std::optional<std::int64_t> resumeWallClockForCatchup(const MediaItem &item) const override;
    bool hlsPlaylistEnded() const override;
    void maybeSeekLiveEdgeOnDuration(ms duration) override;
    QCoro::Task<PreparedPlayable> prepareHlsPlan(PreparedPlayable playable) override;
    void clearHlsQualitySession() override;
    void reselectHlsQualityAfterOpen() override;
    QCoro::Task<> maybePinVideoOutput() override;
    void resetVideoOutputPin() override;

    bool adIsCurrent() const override;
    void clearVastSession() override;
    void resolveViewable(bool leftEarly, bool undetermined) override;
    void pingAdEvent(const QString &name) override;
    void onAdMediaError(const QString &message) override;

    void resetLanguagePreferenceSession(const MediaItem &item) override;
    void rememberCurrentTracksForReload() override;
    void markLanguagePrefsDirtyForReload() override;
    QCoro::Task<> applyCaptionLook() override;
    QCoro::Task<> applyCaptionLookFresh() override;

private:
    // Not owned: the session must outlive the host. A reference member also rules out assigning
    // one host to another.
    PlaybackProvider &m_p;
};

} // namespace kivo
