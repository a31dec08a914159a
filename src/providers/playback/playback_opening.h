#pragma once

#include "core/clock.h"
#include "models/media_item.h"
#include "models/playback_preferences.h"
#include "providers/playback/playback_engine_group.h"
#include "providers/playback/playback_opening_neighbours.h"
#include "providers/playback/playback_session.h"
#include "services/playback/player_error_classification.h"
#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class LibraryProvider;
struct OpenRequest;
struct PlaybackProviderOptions;

// What the opening shares with the session that owns it and outlives it.
struct PlaybackOpeningContext {
    PlaybackSession &session;
    PlaybackSeams &seams;
    const PlaybackProviderOptions &options;
    Clock *clock;
    const QPointer<LibraryProvider> &library;
    PlaybackEngineGroup &engines;
    const bool &disposed;
};

// The opening of the session: the gates an open passes, the item and
// address that play, the epochs that let a newer open or a stop win, stop
// and retry, and the engine the session plays on with what its signals do.
class PlaybackOpening : public QObject, public PlaybackEngineGroup::Events {
public:
    using ms = std::chrono::milliseconds;

    PlaybackOpening(PlaybackOpeningContext context, OpeningNeighbours neighbours);
    ~PlaybackOpening() override;
    // The session carries sound only: the item (or its live channel) is tagged
    // so or is live on an audio address, or the engine shows no video.
    bool isAudioOnly() const;
    // The session goes: the pause's history flush no longer runs.
    void cancelHistoryFlush() { m_historyFlushTimer.cancel(); }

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
    static bool isTorrentItem(const MediaItem &item);

    // ---- Engine (playback_engine_events.cpp).
    bool enginePlaying() const;
    bool engineBuffering() const;
    ms enginePosition() const;
    ms engineDuration() const;
    ms engineBuffer() const;
    double engineRate() const;
    double engineVolume() const;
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

    // ---- For the session and its other parts.
    // The display preference read at start.
    void adoptDeinterlaceMode(VideoDeinterlaceMode mode) { m_deinterlaceMode = mode; }
    // A surfaced engine error: the lower-quality offer and the live fallback.
    void onSurfacedEngineError(const QString &message);
    // Live plays at its edge (not a clip).
    bool atLiveEdge() const;
    // Runs a quality change with the loading state shown.
    QCoro::Task<> runQualityRetune(std::function<QCoro::Task<>()> action);
    // Open (playback_open.cpp).
    bool superseded(int epoch) const;
    bool resolveOpenExpand(const MediaItem &item, bool expandWish) const;
    void applyOpenChrome(int chromeEpochAtStart, bool expandNow);
    // Resolves, sets up and opens; true when the engine phase ran to its end
    // or failed with an error shown (the neighbours are refreshed then).
    QCoro::Task<bool> openAfterGates(MediaItem item, bool expandNow, int epoch, int chromeEpoch,
                                     bool switching, bool liveChannelResolved);
    void cancelInFlightOpen();
    // Leaving an item watched this far schedules the removal of its download.
    static constexpr double kWatchedForRemoval = 0.8;
    void scheduleRemoveAfterWatch(const MediaItem &item);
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
    // Engine (playback_engine_events.cpp).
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
    // The engine group's events.
    void engineError(const QString &message) override;
    void enginePlayingChanged(bool playing) override;
    void engineBufferingChanged(bool buffering) override;
    void engineTracksChanged() override;
    void engineTrackSelectionChanged() override;
    void engineVideoSizeChanged() override;
    void engineCompletedChanged(bool completed) override;
    void enginePositionChanged(ms position) override;
    void engineDurationChanged(ms duration) override;
    void noteNonsurfacedPlayerError(const QString &message);
    QCoro::Task<> fallbackToSoftwareDecoder();

private:
    void notifyListeners() { m_chrome.notifyListeners(); }

    PlaybackSession &m_s;
    PlaybackSeams &m_seams;
    const PlaybackProviderOptions &m_options;
    Clock *const m_clock;
    const QPointer<LibraryProvider> &m_library;
    const std::unique_ptr<IPlaybackEngine> &m_engine;
    PlaybackEngineGroup &m_engines;
    const bool &m_disposed;
    OpeningChrome &m_chrome;
    OpeningProgress &m_progress;
    OpeningLive &m_live;
    OpeningStream &m_stream;
    OpeningAds &m_ads;
    OpeningTracks &m_tracks;

    AudioDecodeErrorThrottle m_audioDecodeErrors;
    VideoDeinterlaceMode m_deinterlaceMode = VideoDeinterlaceMode::automatic;
    Clock::Timer m_historyFlushTimer;
};

} // namespace kivo
