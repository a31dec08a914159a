/*
 * Runs one platform video player at a time behind the engine interface. Opening disposes of the
 * old player, asks the factory for a new one, subscribes to its value changes, initialises it,
 * applies the stored volume and starts it. From then on each change reaches onTick(), which
 * compares the player's value with the last values sent and emits the differences. A coroutine may
 * resume after its player was replaced, so stop() and the last steps of open() compare their
 * pointer with m_player before going on.
 */
#include "services/playback/video_player_engine.h"

#include <QDebug>
#include <algorithm>
#include <stdexcept>

namespace kivo {

using std::chrono::milliseconds;

VideoPlayerEngine::VideoPlayerEngine(PlatformVideoPlayerFactory players, QObject *parent)
    : IPlaybackEngine(parent), m_players(std::move(players)) {}

VideoPlayerEngine::~VideoPlayerEngine() {
    // The player is deleted later by the event loop and so outlives the engine, while the
    // connected lambda holds this.
    if (m_player)
        QObject::disconnect(m_listener);
}

QCoro::Task<> VideoPlayerEngine::disposePlayer() {
    // Out of the engine first, so ticks of the old player are ignored from now on.
    PlayerPtr player = std::move(m_player);
    QObject::disconnect(m_listener);
    forgetPlayhead();
    if (!player)
        co_return;
    // The local pointer keeps the player alive across the wait; its deletion is queued when the
    // coroutine ends.
    co_await player->dispose();
}

QCoro::Task<> VideoPlayerEngine::open(EngineMedia media) {
    try {
        co_await disposePlayer();
    } catch (const std::exception &e) {
        // A failed dispose does not stop the new open, since the old player has already left
        // m_player.
        qDebug().noquote() << "VideoPlayerEngine dispose failed: " + QString::fromUtf8(e.what());
    }
    const QUrl url(media.url);
    if (!m_players)
        throw std::runtime_error("No platform video player on this host");
    if (!url.isValid() || url.scheme().isEmpty())
        throw std::runtime_error("Not a network address: " + media.url.toStdString());
    // Moves ownership from the factory's pointer to one that deletes through deleteLater.
    m_player = PlayerPtr(m_players(url, media.headers).release());
    if (!m_player)
        throw std::runtime_error("The platform video player could not be created");
    PlatformVideoPlayer *player = m_player.get();
    m_listener =
        connect(player, &PlatformVideoPlayer::valueChanged, this, [this, player] { onTick(player); });
    try {
        co_await player->initialize();
        // A volume set while no player existed was only stored, so it is applied here before
        // playback starts.
        co_await pushVolume();
        m_opened = true;
        emit durationChanged(milliseconds(0));
        co_await player->play();
        if (player == m_player.get()) {
            // Recorded before the signal, so a following tick with the same state does not send it
            // again.
            m_sentPlaying = player->value().playing;
            emit playingChanged(m_sentPlaying);
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "VideoPlayerEngine open failed: " + QString::fromUtf8(e.what());
        emit errorReported(QString::fromUtf8(e.what()));
        throw;
    }
    // A start of zero or less is skipped, as is the seek when another player took over during the
    // waits above.
    if (media.start && media.start->count() > 0 && player == m_player.get()) {
        try {
            co_await player->seekTo(*media.start);
        } catch (const std::exception &) {
        }
    }
}

// The playhead of the media that is left: the next player's first position is
// reported even where it equals the last one's.
void VideoPlayerEngine::forgetPlayhead() {
    m_sentPosition.reset();
    m_opened = false;
}

void VideoPlayerEngine::onTick(PlatformVideoPlayer *player) {
    if (player != m_player.get())
        return;
    const PlatformVideoValue value = player->value();
    if (value.errorDescription && !value.errorDescription->isEmpty())
        emit errorReported(*value.errorDescription);
    if (value.playing != m_sentPlaying) {
        m_sentPlaying = value.playing;
        emit playingChanged(value.playing);
    }
    if (value.buffering != m_sentBuffering) {
        m_sentBuffering = value.buffering;
        emit bufferingChanged(value.buffering);
    }
    // An empty m_sentPosition differs from every position, so the first one is sent even when it
    // is 0 ms.
    if (value.position != m_sentPosition) {
        m_sentPosition = value.position;
        emit positionChanged(value.position);
    }
}

QCoro::Task<> VideoPlayerEngine::play() {
    if (m_player)
        co_await m_player->play();
}

QCoro::Task<> VideoPlayerEngine::pause() {
    if (m_player)
        co_await m_player->pause();
}

QCoro::Task<> VideoPlayerEngine::seek(milliseconds position) {
    if (m_player)
        co_await m_player->seekTo(position);
}

QCoro::Task<> VideoPlayerEngine::stop() {
    PlatformVideoPlayer *player = m_player.get();
    if (!player)
        co_return;
    // Makes the next position count as new, even if it equals the last one sent.
    m_sentPosition.reset();
    try {
        co_await player->pause();
    } catch (const std::exception &) {
    }
    // A release or a new open during the pause has replaced the player, and the old pointer must
    // not be used.
    if (player != m_player.get())
        co_return;
    try {
        co_await player->seekTo(milliseconds(0));
    } catch (const std::exception &) {
    }
}

QCoro::Task<> VideoPlayerEngine::release() {
    co_await disposePlayer();
}

QCoro::Task<> VideoPlayerEngine::setRate(double rate) {
    m_rate = rate;
    if (m_player)
        co_await m_player->setPlaybackSpeed(rate);
}

QCoro::Task<> VideoPlayerEngine::setVolume(double percent) {
    m_volumePercent = percent;
    co_await pushVolume();
}

QCoro::Task<> VideoPlayerEngine::pushVolume() {
    // 50 percent gives 0.5 and 150 gives 1.0; m_volumePercent keeps the 150, which volumePercent()
    // returns.
    if (m_player)
        co_await m_player->setVolume(std::clamp(m_volumePercent / 100.0, 0.0, 1.0));
}

bool VideoPlayerEngine::playing() const {
    return m_player && m_player->value().playing;
}

bool VideoPlayerEngine::buffering() const {
    return m_player && m_player->value().buffering;
}

std::optional<milliseconds> VideoPlayerEngine::position() const {
    if (!m_player)
        return std::nullopt;
    return m_player->value().position;
}

std::optional<milliseconds> VideoPlayerEngine::duration() const {
    // None until a player has initialised, then zero.
    if (!m_opened)
        return std::nullopt;
    return milliseconds(0);
}

} // namespace kivo
