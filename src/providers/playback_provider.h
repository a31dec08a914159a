#pragma once

#include "compat/defer_notify.h"
#include "core/clock.h"
#include "models/caption_style_settings.h"
#include "models/epg_program.h"
#include "models/media_item.h"
#include "models/playback_preferences.h"
#include "models/track_language_settings.h"
#include "platform/kivo_host.h"
#include "providers/playback/playback_seams.h"
#include "providers/playback/playback_session.h"
#include "services/ads/vast_client.h"
#include "services/cast/cast_protocol.h"
#include "services/playback/hls_master.h"
#include "services/playback/player_error_classification.h"
#include "services/playback/player_volume.h"
#include "services/playback/sleep_timer.h"
#include "services/playback/track_language.h"
#include "services/playback/vod_end_decision.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class CastService;
class LibraryProvider;
class PreferenceStore;
class SignalLatch;

struct PendingAfterAds;
struct PlaybackAdState;
struct PlaybackDvrState;

// A request to play an item.
struct OpenRequest {
    MediaItem item;
    bool expand = true;
    // Keeps the loading state as it is (retunes and live fallbacks).
    bool quiet = false;
    // The live channel is the variant the request already resolved: the
    // open plays it as it is.
    bool liveChannelResolved = false;
};

struct PlaybackProviderOptions {
    // The system clock when null.
    Clock *clock = nullptr;
    // Process-wide store of the player's display preferences; none: they
    // are neither read nor written.
    PreferenceStore *prefs = nullptr;
    // How the session's ad client reaches the network.
    VastClientOptions vast;
    // Creates the engine on first use; without one every open fails.
    PlaybackEngineFactory engineFactory;
    KivoHostKind host = KivoHost::current();
    PlaybackSeams seams;
    // Opens an ad's page in the system browser; true when it was taken.
    // None: nothing opens.
    std::function<bool(const QString &url)> openInBrowser;
};

// The one playback session of the app: opens library items on the engine,
// falls back between the quality variants of a live channel, keeps the
// playhead, progress and end of play, and holds the state the player's
// controls change. Every open advances an epoch and, after each wait, gives
// up silently once a newer open or a stop advanced it. Its operations are
// spread over the topic files in providers/playback/.
class PlaybackProvider : public DeferNotifyIfBuilding {
    Q_OBJECT
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorTextValue NOTIFY changed)
    Q_PROPERTY(bool isMinimized READ isMinimized NOTIFY changed)
    Q_PROPERTY(bool isExpanded READ isExpanded NOTIFY changed)
    Q_PROPERTY(double volume READ volume NOTIFY changed)
    Q_PROPERTY(double volumeBoost READ volumeBoost NOTIFY changed)
    Q_PROPERTY(bool isAudioOnly READ isAudioOnly NOTIFY changed)
    Q_PROPERTY(bool hasSelectableAudio READ hasSelectableAudio NOTIFY changed)
    Q_PROPERTY(bool hasSelectableSubtitles READ hasSelectableSubtitles NOTIFY changed)
    Q_PROPERTY(bool hasSelectableVideo READ hasSelectableVideo NOTIFY changed)

public:
    using ms = std::chrono::milliseconds;

    // Waits on the engine poll at this period.
    static constexpr std::int64_t kEnginePollMs = 120;
    static constexpr std::int64_t kLiveOpenDeadlineMs = 10000;
    static constexpr std::int64_t kOpenDeadlineMs = 5000;
    static constexpr std::int64_t kLenientOpenDeadlineMs = 8000;
    static constexpr std::int64_t kPositionNotifyMs = 200;
    static constexpr std::int64_t kServerReportMs = 30000;
    static constexpr std::int64_t kResumeTargetWaitMs = 8000;
    static constexpr std::int64_t kSeekWhenReadyMs = 6000;
    static constexpr std::int64_t kSeekSettleMs = 150;
    static constexpr std::int64_t kSeekBufferingMs = 15000;
    static constexpr std::int64_t kHistoryFlushAfterPauseMs = 400;
    static inline const QString kPrefVideoAspect = QStringLiteral("player_video_aspect");
    static inline const QString kPrefDeinterlace = QStringLiteral("player_deinterlace");
    static inline const QString kPrefStreamStats = QStringLiteral("player_stream_stats");

    PlaybackProvider(LibraryProvider &library, PlaybackProviderOptions options = {},
                     QObject *parent = nullptr);
    ~PlaybackProvider() override;

    // Releases everything; the session is unusable after it.
    void dispose();
    bool isDisposed() const { return m_disposed; }
    LibraryProvider &library() const { return *m_library; }
    const PlaybackSession &session() const { return m_s; }
    Clock &clock() const { return *m_clock; }

    // ---- Session and open (playback_open.cpp).
    // Plays the item. `quiet` keeps the loading state as it is (retunes and
    // live fallbacks). Failures end in errorText, not in an exception.
    QCoro::Task<> open(MediaItem item, bool expand, bool quiet = false);
    QCoro::Task<> open(OpenRequest request);
    QCoro::Task<> stop();
    // Opens the current item again after an error; a newer open or a stop
    // made meanwhile wins.
    QCoro::Task<> retry();
    bool sessionMatches(const MediaItem &item) const;
    static bool samePlaybackSession(const std::optional<MediaItem> &a, const MediaItem &b);
    // A playlist of channels (".m3u" path of an http(s) address), not a stream.
    static bool isChannelListUrl(const QString &playUrl);
    static bool isTorrentItem(const MediaItem &item);
    // The progress to resume from: above 0.02 and below 0.95, not live.
    static std::optional<double> resumeFractionFor(const MediaItem &item);
    void onAppBackgrounded();

    // A cast session is active: the getters below then read the receiver, and
    // play, pause, seeks and the rate go to the cast session.
    bool isCasting() const;
    bool playing() const;
    bool buffering() const;
    ms position() const;
    ms duration() const;
    bool isLoading() const;
    bool isMinimized() const;
    bool isExpanded() const;
    // The picture-in-picture service reports picture-in-picture on.
    bool isInPip() const;
    std::optional<QString> currentPlayUrl() const;
    const std::optional<QString> &errorText() const { return m_s.errorText; }

    // ---- Casting (playback_cast.cpp).
    // Hands the current item to a cast receiver: the given target, else the
    // active one, else the preferred one; the engine pauses once it plays there.
    QCoro::Task<> castCurrent(std::optional<CastTarget> target = std::nullopt);

    // ---- Skip segments on a cast receiver (playback_segments.cpp).
    // The segment at the receiver's position while a title that is not live
    // is cast, once its segments are loaded.
    std::optional<MediaSegment> activeSkipSegment() const;
    // Seeks past the active segment: to its end, else to its start plus 1 s.
    QCoro::Task<> skipActiveSegment();
    const std::optional<MediaSegmentBundle> &castSegments() const { return m_castSegments; }

    // ---- Media-server quality (playback_server_quality.cpp).
    // Jellyfin, Emby and Plex items, and server items without an address.
    static bool isMediaServerPlayback(const MediaItem &item);
    // The step the current item names, else the library's default.
    MediaServerStreamQuality mediaServerStreamQuality() const;
    std::optional<MediaServerStreamQuality> nextLowerMediaServerQuality() const;
    bool canPickMediaServerQuality() const;
    // Saves the step as the default and reloads the current item at it.
    QCoro::Task<> reopenWithMediaServerQuality(MediaServerStreamQuality quality);
    QCoro::Task<> tryLowerMediaServerQuality();
    void dismissLowerQualitySuggestion();
    bool suggestLowerQuality() const { return m_s.suggestLowerQuality; }
    // One edition per quality of the current film's family (none for
    // episodes, live items and families of fewer than two qualities).
    std::vector<MediaItem> editionQualitySiblings() const;
    static constexpr std::int64_t kSlowLoadHintMs = 12000;
    static constexpr std::int64_t kPlexKeepaliveMs = 30000;

    // ---- Engine (playback_engine_group.cpp).
    IPlaybackEngine *engine() const { return m_engine.get(); }
    int engineRevision() const { return m_s.engineRevision; }
    bool enginePlaying() const;
    bool engineBuffering() const;
    ms enginePosition() const;
    ms engineDuration() const;
    ms engineBuffer() const;
    double engineRate() const;
    double engineVolume() const { return m_volume.engineVolume(); }
    // The picture size the player lays out: 1 x 1 for sound only, else the
    // engine's output size when both sides are above 0, else 16 x 9.
    int videoFrameWidth() const;
    int videoFrameHeight() const;
    void claimVideoSurface();
    void releaseVideoSurface();
    QCoro::Task<> setDeinterlaceMode(VideoDeinterlaceMode mode);
    VideoDeinterlaceMode deinterlaceMode() const { return m_deinterlaceMode; }
    // After the software-decoder setting changed: a new engine with it.
    QCoro::Task<> reloadForDecoderChange();

    // ---- Live channels and quality fallback (playback_live.cpp).
    std::optional<MediaItem> liveChannel() const;
    QCoro::Task<> switchLiveQuality(MediaItem variant);
    void setLiveZapList(QList<MediaItem> list);
    const QList<MediaItem> &liveZapList() const { return m_liveZapList; }
    // Opens the n-th channel of the zap list, counted from 1.
    QCoro::Task<bool> zapLiveByIndex(int n);
    // Opens the zap list's channel that a typed number names (playback_zap.cpp).
    QCoro::Task<bool> zapLiveByNumber(int n);
    // The session carries sound only: the item (or its live channel) is tagged
    // so or is live on an audio address, or the engine shows no video
    // (playback_engine_group.cpp).
    bool isAudioOnly() const;
    // The live channel rebuilt from a catch-up or timeshift item.
    MediaItem asLiveChannel(const MediaItem &item) const;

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

    // ---- Player controls (playback_controls.cpp).
    QCoro::Task<> togglePlayPause();
    QCoro::Task<> setVolume(double volume);
    QCoro::Task<double> nudgeVolume(double delta);
    QCoro::Task<> toggleMute();
    QCoro::Task<> setVolumeBoost(double boost);
    double volume() const { return m_volume.volume(); }
    double volumeBoost() const { return m_volume.boost(); }
    const PlayerVolume &volumeState() const { return m_volume; }
    static QString volumeBoostScopeKey(const MediaItem &item);
    QCoro::Task<> setPlaybackRate(double rate);
    double playbackRate() const;
    void setSleepTimer(std::optional<ms> duration);
    void clearSleepTimer() { setSleepTimer(std::nullopt); }
    std::optional<ms> sleepRemaining() const { return m_sleep.remaining(); }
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
    void onDesktopShellFocused();
    void onDesktopShellBlurred();
    // The system chrome was last applied for (expanded, minimized, cinema).
    struct AppliedChrome {
        bool expanded = false;
        bool minimized = true;
        bool cinema = false;
    };
    const AppliedChrome &appliedChrome() const { return m_appliedChrome; }

    // ---- Audio and subtitle tracks (playback_tracks.cpp).
    // The engine's selection; all "auto" without an engine.
    EngineTrackSelection track() const;
    // What the track menus offer: the engine's real tracks, then the item's
    // external renditions not yet among them.
    QList<EngineMediaTrack> selectableAudioTracks() const;
    QList<EngineMediaTrack> selectableSubtitleTracks() const;
    bool hasSelectableAudio() const { return selectableAudioTracks().size() > 1; }
    bool hasSelectableSubtitles() const { return !selectableSubtitleTracks().isEmpty(); }
    // Chooses audio, then subtitles, from the profile's track languages;
    // unforced runs leave a settled choice alone. Runs one at a time.
    QCoro::Task<> maybeApplyLanguagePreferences(bool force = false);
    QCoro::Task<> applyCatalogTracks();
    // Before a reload in place: the automatic choice runs again, hand picks stay.
    void markLanguagePrefsDirtyForReload();
    struct LanguageFlags {
        bool audioApplied = false;
        bool subtitleApplied = false;
        bool subtitlePrimaryMatch = false;
        bool userPickedAudio = false;
        bool userPickedSubtitle = false;
        bool operator==(const LanguageFlags &) const = default;
    };
    const LanguageFlags &languageFlags() const { return m_langFlags; }

    // ---- Hand picks and language sessions (playback_track_picks.cpp).
    // A track of the selectable lists, the off entry ("no") or an edition
    // entry; the pick wins over the automatic choice for the session.
    QCoro::Task<> setAudioTrack(EngineMediaTrack track);
    QCoro::Task<> setSubtitleTrack(EngineMediaTrack track);
    QString languageSessionKey(const MediaItem &item) const;
    const QString &languageSessionId() const { return m_languageSessionId; }
    const std::optional<SessionTrackPick> &sessionAudioPick() const { return m_sessionAudioPick; }
    const std::optional<SessionTrackPick> &sessionSubtitlePick() const { return m_sessionSubtitlePick; }
    // Opens another edition of the current title at the position reached.
    QCoro::Task<> openEditionKeepingPosition(MediaItem item);

    // ---- HLS quality and the video output pin (playback_hls.cpp).
    // The variants of an HLS master ("hls:" + URI, best first) when it has two
    // or more, else the demuxer's video tracks.
    QList<EngineVideoTrack> selectableVideoTracks() const;
    // "hls:" + the locked variant, "auto", or without variants the engine's video track.
    QString selectedVideoTrackId() const;
    bool isVideoTrackSelected(const EngineVideoTrack &track) const { return track.id == selectedVideoTrackId(); }
    bool hasSelectableVideo() const { return selectableVideoTracks().size() > 1; }
    // "auto" or "hls:" + URI switch the HLS quality; other ids select the engine's track.
    QCoro::Task<> setVideoTrack(EngineVideoTrack track);
    // The engine's video tracks without "auto" and "no", tallest first.
    QList<EngineVideoTrack> demuxerVideoTracks() const;
    const QList<HlsVariant> &hlsVariants() const { return m_hlsVariants; }
    bool hlsQualityAuto() const { return m_hlsQualityAuto; }
    bool hlsAbr() const { return m_hlsAbr; }
    const std::optional<QString> &hlsLockedVariantUrl() const { return m_hlsLockedVariantUrl; }
    const std::optional<QString> &hlsMasterUrl() const { return m_hlsMasterUrl; }
    // The size the video output is pinned to; none while unpinned.
    std::optional<VideoSize> videoOutputPin() const;
    // More than one variant and fewer than two demuxer videos.
    static bool shouldWaitForDemuxerTracks(qsizetype variants, qsizetype demuxerVideos) {
        return variants > 1 && demuxerVideos < 2;
    }

    // ---- Captions (playback_captions.cpp).
    // Keeps the look (and the folder of imported fonts) and applies it to the engine.
    QCoro::Task<> applyCaptionStyle(CaptionStyleSettings settings, std::optional<QString> extraFontsDir);
    const CaptionStyleSettings &captionStyle() const { return m_captionStyle; }
    const std::optional<QString> &captionModeKey() const { return m_captionModeKey; }

    // ---- Ads (playback_vast.cpp).
    // The ad on the engine, or null; the content item stays `current`.
    const VastLinearAd *currentAd() const;
    bool adIsCurrent() const;
    // The ad has a skip offset and the playhead reached it.
    bool canSkipAd() const;
    // The ad's own duration, else the engine's once it reported one.
    std::optional<ms> adDuration() const;
    std::optional<ms> adRemaining() const;
    // The first companion with an image, or null.
    const VastCompanion *adCompanion() const;
    QCoro::Task<> skipAd();
    QCoro::Task<> openAdClickThrough();
    QCoro::Task<> openAdCompanion(VastCompanion companion);
    QCoro::Task<> openAdIcon(VastIcon icon);
    const PlaybackAdState &adState() const;

protected:
    bool notifyDisposed() const override { return m_disposed; }

private:
    // The library's cast service while a cast session is active, else null.
    CastService *castSession() const;

    // Open (playback_open.cpp).
    bool superseded(int epoch) const;
    bool resolveOpenExpand(const MediaItem &item, bool expandWish) const;
    void applyOpenChrome(int chromeEpochAtStart, bool expandNow);
    // Resolves, sets up and opens; true when the engine phase ran to its end
    // or failed with an error shown (the neighbours are refreshed then).
    QCoro::Task<bool> openAfterGates(MediaItem item, bool expandNow, int epoch, int chromeEpoch,
                                     bool switching, bool liveChannelResolved);
    void cancelInFlightOpen();
    QString failureText(std::exception_ptr error) const;
    QCoro::Task<PreparedPlayable> preparePlayable(MediaItem item);
    // Throws UnsupportedDrmException for an item hinted as protected or a
    // DASH manifest that declares DRM (playback_drm.cpp).
    QCoro::Task<> refuseProtected(const PreparedPlayable &playable);
    // A refused stream's address becomes the resolved address.
    void noteRefusedUrl(std::exception_ptr error);
    // The address the engine can open for the item (playback_playable.cpp).
    QCoro::Task<PreparedPlayable> playableFor(MediaItem item);
    EngineHeaders headersForPlayUrl(const QString &url, const StringMap &itemHeaders) const;
    void beginAwaitingInitialPlayback();
    void maybeMarkPlaybackActuallyStarted();
    // Cast (playback_cast.cpp).
    QCoro::Task<> recastOpenSession();
    void maybeRecastAfterOpen();
    // Skip segments (playback_segments.cpp).
    QCoro::Task<> ensureSkipSegments();
    QCoro::Task<> maybeAutoSkipCastSegment();
    void onCastChangedForSegments();
    // Quality hints and live sessions (playback_server_quality.cpp).
    void onInitialPlaybackStarted();
    void clearSlowLoadHint();
    void maybeSuggestLowerQualityOnFailure(const MediaItem &item);
    // A surfaced engine error: the lower-quality offer and the live fallback.
    void onSurfacedEngineError(const QString &message);
    void startPlexLiveKeepalive(const MediaItem &item, const QString &playUrl);
    void armPlexKeepalive(const QString &path);
    void endMediaServerLiveSession(bool closeOnServer);
    QCoro::Task<> runQualityRetune(std::function<QCoro::Task<>()> action);

    // HLS plan and quality (playback_hls.cpp).
    QCoro::Task<PreparedPlayable> prepareHlsPlan(PreparedPlayable playable);
    void applyHlsPlaybackPlan(const HlsPlaybackPlan &plan);
    void clearHlsQualitySession();
    bool playingHlsMasterUrl() const;
    // After the engine opened media: back to auto, or the in-place switch to the lock.
    void reselectHlsQualityAfterOpen();
    QCoro::Task<QList<HlsDemuxerVideo>> hlsDemuxerVideos(bool forceRefresh = false);
    QList<HlsDemuxerVideo> rememberHlsDemuxer(QList<HlsDemuxerVideo> list);
    QCoro::Task<QList<HlsDemuxerVideo>> waitHlsDemuxerVideos();
    struct HlsCurrentVideo {
        int height = 0;
        QString vid;
        int width = 0;
        bool autoChoice = false;
    };
    HlsCurrentVideo hlsCurrentVideo() const;
    QCoro::Task<bool> applyHlsQualityInPlace(bool autoQuality, QString variantUrl = {});
    QCoro::Task<bool> verifyHlsQualityApplied(bool autoQuality, int wantedHeight, QString wantedVid);
    QCoro::Task<> setHlsQualityLocked(QString url);
    QCoro::Task<> setHlsQualityAuto();
    void setMpvHlsBitrate();
    // Opens the address on the engine at the session's position, keeping the tracks.
    QCoro::Task<> reloadAtCurrentPosition(QString playUrl);
    QCoro::Task<> maybePinVideoOutput();
    std::optional<VideoSize> desiredVideoOutputPin() const;
    void applyVideoOutputPin(int width, int height);
    void resetVideoOutputPin();

    // Engine (playback_engine_group.cpp).
    IPlaybackEngine *ensureEngine();
    QCoro::Task<> awaitEngineSetup();
    QCoro::Task<> clearEngineBeforeLoad(bool notify);
    QCoro::Task<> releaseEngine();
    QCoro::Task<> openMedia(EngineMedia media);
    QCoro::Task<> enginePlay();
    QCoro::Task<> enginePause();
    QCoro::Task<> engineSeek(ms position);
    QCoro::Task<> engineStop();
    QCoro::Task<> engineSetRate(double rate);
    QCoro::Task<> applyEngineVolume();
    void setPlayingOverride(std::optional<bool> value);
    QCoro::Task<> applyEnginePlaying(bool playing);
    void snapRateToRealtimeIfNeeded(const QString &reason, bool force = false);
    void wireEngine(IPlaybackEngine &engine);
    void cancelEngineSubscriptions();
    void onEngineError(const QString &message);
    void onEnginePlayingChanged(bool playing);
    void onEngineBufferingChanged(bool buffering);
    void onEngineDuration(ms duration);
    void noteNonsurfacedPlayerError(const QString &message);
    QCoro::Task<> fallbackToSoftwareDecoder();

    // Live (playback_live.cpp).
    QCoro::Task<bool> awaitOpenOutcome(bool live, int epoch, bool lenient = false);
    QCoro::Task<bool> tryNextLiveQualitySibling(bool expand, MediaItem item);
    void markLiveVariantTried(const MediaItem &item);
    void maybeFallbackLiveQualityOnOpenError(const MediaItem &item, const QString &message);
    std::optional<QString> liveUrlFromSource(const MediaItem &item) const;
    bool atLiveEdge() const;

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
    QCoro::Task<bool> openMediaServerTimeshift(MediaItem channel, ms duration, std::optional<MediaItem> liveItem,
                                               std::int64_t startUs, QString image, QString title);
    void retainLiveChannelAfterTimeshift(const MediaItem &channel, const std::optional<MediaItem> &liveItem);
    ms continuousTimeshiftDurationFrom(std::int64_t startUs) const;
    void onTimeshiftCompleted();
    QCoro::Task<> persistDvrProgress(std::optional<double> clipProgress = std::nullopt);
    // The session open of a catch-up item without an offline copy.
    QCoro::Task<bool> openCatchupClip(MediaItem item);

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

    // Controls (playback_controls.cpp).
    void syncSystemChrome();
    void syncSystemChromeIfChanged(bool expanded, bool minimized);
    void adoptVolumeBoostScope(const MediaItem &item);
    void onSleepFired();
    void readDisplayPreferences();
    QCoro::Task<> readBrowsePanelState();

    // Tracks (playback_tracks.cpp).
    bool mpvEngineInUse() const;
    QCoro::Task<> runLanguagePreferences(bool force);
    struct SubtitleOutcome {
        bool applied = false;
        bool primaryMatch = false;
    };
    QCoro::Task<bool> applyPreferredAudio(TrackLanguageSettings settings);
    QCoro::Task<bool> applyOriginalAudio();
    QCoro::Task<SubtitleOutcome> applyPreferredSubtitle(TrackLanguageSettings settings);
    bool audioMatchesPreferred(const QStringList &spoken) const;
    QStringList spokenLanguagePreference(const TrackLanguageSettings &settings) const;
    QStringList subtitlePreferenceCodes(const TrackLanguageSettings &settings) const;
    std::optional<QString> uiLocaleCode() const;
    QStringList contentLocaleCodes() const;
    // An external address the session may hand the engine for the current item.
    bool externalTrackAllowed(const QString &url) const;
    // Selects an engine track, or loads an external one.
    QCoro::Task<> selectTrackOnEngine(bool audio, EngineMediaTrack track);
    std::optional<EngineMediaTrack> currentTrackOf(bool audio) const;

    // Hand picks (playback_track_picks.cpp).
    void resetLanguagePreferenceSession(const MediaItem &item);
    void rememberCurrentTracksForReload();
    QCoro::Task<bool> reapplySessionAudio();
    QCoro::Task<bool> reapplySessionSubtitle();
    QCoro::Task<> rememberAudioPick(EngineMediaTrack track);
    QCoro::Task<> rememberSubtitlePick(EngineMediaTrack track);
    QCoro::Task<bool> trySwitchEdition(const QString &code, bool audio);

    // Captions (playback_captions.cpp).
    QCoro::Task<> applyCaptionRenderingMode(CaptionStyleSettings settings);
    void reapplyCaptionRenderingModeFresh();
    bool currentSubtitleIsAss() const;

    // Ads (playback_vast.cpp).
    bool shouldPlayAds(const MediaItem &item) const;
    QCoro::Task<bool> maybeStartVast(int epoch, MediaItem item, std::optional<double> fraction,
                                     std::optional<ms> start);
    QCoro::Task<bool> beginAdPod(QList<VastLinearAd> ads);
    QCoro::Task<> openAdCreative(VastLinearAd ad);
    QCoro::Task<> applyAdCaptions(VastLinearAd ad);
    void maybeStartMidroll(ms position, ms engineDuration);
    QCoro::Task<> startMidroll(VastTimedBreak adBreak);
    bool crossedBreak(const VastBreakOffset &offset, ms position, ms engineDuration) const;
    // True when the post-roll pod started; the completion runs again after it.
    QCoro::Task<bool> maybeStartPostroll(MediaItem item);
    void fireAdProgress(ms position, ms engineDuration);
    void fireIconViews(ms position);
    void pingAdEvent(const QString &name);
    // Mute or unmute for the ad when the volume crossed zero.
    void noteAdVolume(double before);
    void pingUrls(const QStringList &urls, std::optional<int> errorCode = std::nullopt);
    void resolveViewable(bool leftEarly = false, bool undetermined = false);
    QCoro::Task<> finishCurrentAd(bool skipped);
    // The engine failed the current ad's media: 405, then the next ad.
    void onAdMediaError(const QString &message);
    QCoro::Task<> endFailedAd();
    // After the pod's last ad: the content again, or the completion.
    QCoro::Task<> endAdPod();
    QCoro::Task<> openPendingContent(PendingAfterAds pending);
    VastMacroContext vastMacrosForContent(const std::optional<MediaItem> &item) const;
    VastMacroContext vastMacros(std::optional<int> errorCode) const;
    bool openInBrowser(const QString &url);
    void clearAdCreative();
    void clearAdBreak();
    void clearVastSession();

    QString errorTextValue() const { return m_s.errorText.value_or(QString()); }

    QPointer<LibraryProvider> m_library;
    PlaybackProviderOptions m_options;
    PlaybackSeams &m_seams;
    Clock *m_clock;
    bool m_disposed = false;
    PlaybackSession m_s;

    // Engine.
    std::unique_ptr<IPlaybackEngine> m_engine;
    std::vector<QMetaObject::Connection> m_engineSubscriptions;
    AudioDecodeErrorThrottle m_audioDecodeErrors;
    VideoDeinterlaceMode m_deinterlaceMode = VideoDeinterlaceMode::automatic;
    Clock::Timer m_historyFlushTimer;

    // Media-server quality hint and live keepalive.
    Clock::Timer m_slowLoadTimer;
    Clock::Timer m_plexKeepaliveTimer;

    // Live.
    QList<MediaItem> m_liveZapList;
    // The epoch of the newest open a quality fallback made.
    int m_fallbackOpenEpoch = -1;

    // Progress.
    std::optional<std::int64_t> m_lastPositionNotifyAtMs;
    bool m_positionNotifyPending = false;
    Clock::Timer m_positionNotifyTimer;
    Clock::Timer m_seekBusyTimer;

    // Controls.
    PlayerVolume m_volume;
    SleepTimer m_sleep;
    AppliedChrome m_appliedChrome;
    bool m_browsePanelCollapsed = false;
    bool m_browsePanelTouched = false;
    bool m_showStreamStats = false;
    VideoAspectMode m_videoAspectMode = VideoAspectMode::fit;

    // Tracks and hand picks.
    LanguageFlags m_langFlags;
    // The end of the newest preference application; the next one waits for it.
    std::shared_ptr<SignalLatch> m_langApplyTail;
    QString m_languageSessionId;
    std::optional<SessionTrackPick> m_sessionAudioPick;
    std::optional<SessionTrackPick> m_sessionSubtitlePick;
    // The audio track this application selected: the engine may report it a little later.
    std::optional<EngineMediaTrack> m_audioJustSelected;

    // Ads.
    std::unique_ptr<PlaybackAdState> m_ads;
    Clock::Timer m_adFailureTimer;

    // Live DVR.
    std::unique_ptr<PlaybackDvrState> m_dvr;

    // HLS quality.
    QList<HlsVariant> m_hlsVariants;
    std::optional<QString> m_hlsMasterUrl;
    std::optional<QString> m_hlsOriginalUrl;
    bool m_hlsAbr = false;
    bool m_hlsQualityAuto = true;
    std::optional<QString> m_hlsLockedVariantUrl;
    QList<HlsDemuxerVideo> m_hlsDemuxerCache;
    std::optional<int> m_videoOutputPinWidth;
    std::optional<int> m_videoOutputPinHeight;
    bool m_videoOutputPinning = false;

    // Skip segments of the cast item.
    std::optional<MediaSegmentBundle> m_castSegments;
    std::optional<QString> m_castSegmentsItemId;
    std::optional<QString> m_castSegmentsLoading;
    bool m_castAutoSkipped = false;

    // Captions.
    CaptionStyleSettings m_captionStyle;
    std::optional<QString> m_captionFontsDir;
    std::optional<QString> m_captionModeKey;
};

} // namespace kivo
