#pragma once

#include "compat/defer_notify.h"
#include "core/clock.h"
#include "models/caption_style_settings.h"
#include "models/epg_program.h"
#include "models/media_item.h"
#include "models/playback_preferences.h"
#include "models/track_language_settings.h"
#include "platform/kivo_host.h"
#include "providers/playback/playback_ads.h"
#include "providers/playback/playback_casting.h"
#include "providers/playback/playback_engine_group.h"
#include "providers/playback/playback_hls_quality.h"
#include "providers/playback/playback_live_dvr.h"
#include "providers/playback/playback_live_tuning.h"
#include "providers/playback/playback_opening.h"
#include "providers/playback/playback_position.h"
#include "providers/playback/playback_seams.h"
#include "providers/playback/playback_session.h"
#include "providers/playback/playback_tracks.h"
#include "providers/playback/player_controls.h"
#include "services/ads/vast_client.h"
#include "services/cast/cast_protocol.h"
#include "services/pip/pip_service.h"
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
class PlaybackOpeningHost;
class PlaybackPip;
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
    // Picture-in-picture: the layout, the native channel and the window.
    PipService::Options pip;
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
    // The player core kept started after a stop for the next open (null
    // when none is kept).
    IPlaybackEngine *spareEngine() const;
    // Lets the kept core go (memory pressure).
    void releaseSpareEngine();
    LibraryProvider &library() const;
    const PlaybackSession &session() const { return m_s; }
    Clock &clock() const { return *m_clock; }

    // ---- Session and open (the opening: playback_open.cpp).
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
    // The progress to resume from: above 0.02 and below 0.95, not live.
    static std::optional<double> resumeFractionFor(const MediaItem &item);
    void onAppBackgrounded();
    // Shows the player small, or full size again (the controls).
    void minimize();
    QCoro::Task<> expand();

    // A cast session is active: the getters below then read the receiver.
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
    double volume() const;
    double volumeBoost() const;
    bool isAudioOnly() const;
    bool hasSelectableAudio() const;
    bool hasSelectableSubtitles() const;
    bool hasSelectableVideo() const;
    IPlaybackEngine *engine() const { return m_engines.engine(); }
    int engineRevision() const { return m_s.engineRevision; }
    // The library's cast service while a cast session is active, else null.
    CastService *castSession() const;

    // ---- Parts.
    PlaybackOpening &opening() const { return *m_opening; }
    PlayerControls &controls() const { return *m_controls; }
    PlaybackCasting &casting() const { return *m_casting; }
    PlaybackPosition &progress() const { return *m_progress; }
    PlaybackLiveTuning &live() const { return *m_live; }
    PlaybackHlsQuality &hls() const { return *m_hls; }
    PlaybackTracks &tracks() const { return *m_tracks; }
    PlaybackLiveDvr &dvr() const { return *m_dvr; }
    PlaybackAds &ads() const { return *m_ads; }
    PlaybackPip &pip() const { return *m_pip; }

protected:
    bool notifyDisposed() const override { return m_disposed; }

private:
    QString errorTextValue() const { return m_s.errorText.value_or(QString()); }

    friend class PlaybackPart;
    friend class PlaybackOpeningHost;

    QPointer<LibraryProvider> m_library;
    PlaybackProviderOptions m_options;
    PlaybackSeams &m_seams;
    Clock *m_clock;
    bool m_disposed = false;
    PlaybackSession m_s;

    // The engine; the opening makes it and takes it apart.
    PlaybackEngineGroup m_engines;

    // Parts: made in the constructor, gone before the fields above.
    // Parts.
    std::unique_ptr<PlaybackOpeningHost> m_openingHost;
    std::unique_ptr<PlaybackOpening> m_opening;
    std::unique_ptr<PlayerControls> m_controls;
    std::unique_ptr<PlaybackCasting> m_casting;
    std::unique_ptr<PlaybackPosition> m_progress;
    std::unique_ptr<PlaybackLiveTuning> m_live;
    std::unique_ptr<PlaybackHlsQuality> m_hls;
    std::unique_ptr<PlaybackTracks> m_tracks;
    std::unique_ptr<PlaybackLiveDvr> m_dvr;
    std::unique_ptr<PlaybackAds> m_ads;
    std::unique_ptr<PlaybackPip> m_pip;
};

} // namespace kivo
