#pragma once

#include "services/playback/platform_video_player.h"

namespace kivo {

// The engine of TV hosts: the platform video player behind the engine interface.
// It has no tracks, no video size and no completion; its duration and buffered
// position read zero. Each open replaces the previous player.
class VideoPlayerEngine final : public IPlaybackEngine {
    Q_OBJECT
public:
    explicit VideoPlayerEngine(PlatformVideoPlayerFactory players, QObject *parent = nullptr);
    ~VideoPlayerEngine() override;

    PlaybackEngineKind kind() const override { return PlaybackEngineKind::tvHost; }
    // Opens a network URL with the media's headers; seeks to the start position when
    // one is given (a failed seek is ignored).
    QCoro::Task<> open(EngineMedia media) override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> seek(std::chrono::milliseconds position) override;
    // Pauses and seeks to zero; failures are ignored.
    QCoro::Task<> stop() override;
    // Disposes of the player; the engine can open again.
    QCoro::Task<> release() override;
    QCoro::Task<> setRate(double rate) override;
    // Volume above 100 percent has no effect on these hosts.
    QCoro::Task<> setVolume(double percent) override;
    QCoro::Task<> setDeinterlace(VideoDeinterlaceMode) override { co_return; }
    QCoro::Task<> selectVideoTrack(QString) override { co_return; }
    QCoro::Task<> selectAudioTrack(QString) override { co_return; }
    QCoro::Task<> selectSubtitleTrack(QString) override { co_return; }
    QCoro::Task<> addAudioTrack(QString, QString, QString, bool) override { co_return; }
    QCoro::Task<> addSubtitleTrack(QString, QString, QString, bool) override { co_return; }
    QCoro::Task<> setEngineProperty(QString, QString) override { co_return; }
    // The platform player has no end-of-media restart: a resume is a play.
    QCoro::Task<> resume() override { return play(); }

    bool playing() const override;
    bool buffering() const override;
    bool completed() const override { return false; }
    std::optional<std::chrono::milliseconds> position() const override;
    std::optional<std::chrono::milliseconds> duration() const override;
    std::chrono::milliseconds bufferedPosition() const override { return std::chrono::milliseconds(0); }
    double rate() const override { return m_rate; }
    double volumePercent() const { return m_volumePercent; }
    int videoWidth() const override { return 0; }
    int videoHeight() const override { return 0; }
    EngineTracks tracks() const override { return {}; }
    EngineTrackSelection trackSelection() const override { return {}; }

private:
    QCoro::Task<> disposePlayer();
    void forgetPlayhead();
    QCoro::Task<> pushVolume();
    void onTick(PlatformVideoPlayer *player);

    // Players go with deleteLater: one may still be delivering its own signal.
    struct LaterDeleter {
        void operator()(QObject *object) const { object->deleteLater(); }
    };
    using PlayerPtr = std::unique_ptr<PlatformVideoPlayer, LaterDeleter>;

    PlatformVideoPlayerFactory m_players;
    PlayerPtr m_player;
    QMetaObject::Connection m_listener;
    double m_rate = 1.0;
    double m_volumePercent = 100.0;
    bool m_opened = false;
    // Last values sent, so each signal fires on change only.
    bool m_sentPlaying = false;
    bool m_sentBuffering = false;
    std::optional<std::chrono::milliseconds> m_sentPosition;
};

} // namespace kivo
