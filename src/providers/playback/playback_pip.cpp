/*
 * Keeps the picture-in-picture service and the playback session in step, in both directions.
 * Changes of the session or the service lead to a sync that compares the present state with what
 * was last sent and passes on the difference. The window's play and pause actions come back as a
 * callback and end in the player controls. Disposal cuts these connections before it lets the
 * service go.
 */
#include "providers/playback/playback_pip.h"

#include "compat/detach.h"
#include "providers/playback/player_controls.h"
#include "providers/playback_provider.h"
#include "services/pip/pip_service.h"

#include <QPointer>

namespace kivo {

namespace {
const QString kPipTag = QStringLiteral("player");
} // namespace

PlaybackPip::PlaybackPip(PlaybackProvider &session)
    : PlaybackPart(session), m_service(std::make_unique<PipService>(m_options.pip)) {
    m_service->onAction = [this](const QString &action) { onPipAction(action); };
    connect(m_service.get(), &PipService::changed, this, &PlaybackPip::onServiceChanged);
    connect(&m_p, &PlaybackProvider::changed, this, &PlaybackPip::onSessionChanged);
}

PlaybackPip::~PlaybackPip() {
    dispose();
}

bool PlaybackPip::isInPip() const {
    return m_service->active();
}

bool PlaybackPip::inDesktopMini() const {
    return m_service->desktop() && m_service->active();
}

// Android host only. With picture-in-picture already active this is false, so enterPip() then
// returns false as well.
bool PlaybackPip::canEnterPip() const {
    return m_options.host == KivoHostKind::android && m_service->supported() && m_s.current &&
           !m_service->active();
}

std::pair<int, int> PlaybackPip::pipAspect() const {
    if (m_p.isAudioOnly())
        return {1, 1};
    // On the TV hosts the ratio stays 16:9 whatever frame size is known.
    if (m_options.host == KivoHostKind::tizen || m_options.host == KivoHostKind::webos)
        return {16, 9};
    const int width = m_p.opening().videoFrameWidth();
    const int height = m_p.opening().videoFrameHeight();
    if (width > 0 && height > 0)
        return {width, height};
    return {16, 9};
}

QCoro::Task<bool> PlaybackPip::enterPip() {
    if (!canEnterPip())
        co_return false;
    QPointer<PlaybackPip> self(this);
    const auto [x, y] = pipAspect();
    auto entering = m_service->enter(x, y, m_p.opening().enginePlaying());
    const bool entered = co_await entering;
    // The window may have opened after this part went away, so members are touched only while self
    // still stands. The caller gets the service's answer either way.
    if (entered && self && !m_disposed)
        notifyListeners();
    co_return entered;
}

QCoro::Task<> PlaybackPip::exitDesktopMini() {
    if (!inDesktopMini())
        co_return;
    auto leaving = m_service->exitDesktopMini();
    co_await leaving;
}

void PlaybackPip::onPipAction(const QString &action) {
    if (m_disposed)
        return;
    const bool playing = m_p.opening().enginePlaying();
    // The controls offer only a toggle, so an action counts only when it would change the state: a
    // "play" that arrives while the engine already plays would otherwise pause it.
    if ((action == QLatin1String("play") && !playing) || (action == QLatin1String("pause") && playing))
        detach(m_p.controls().togglePlayPause(), kPipTag);
}

void PlaybackPip::onServiceChanged() {
    if (m_disposed)
        return;
    notifyListeners();
    syncPipAutoEnter();
}

void PlaybackPip::onSessionChanged() {
    // Opens, stops, expand and minimise all notify; so do the engine's
    // playing state and picture size.
    syncPipAutoEnter();
}

void PlaybackPip::syncPipAutoEnter() {
    if (m_disposed || !m_service->supported())
        return;
    Sent now;
    now.autoEnter = m_s.expanded && m_s.current.has_value();
    now.aspect = pipAspect();
    now.playing = m_p.opening().enginePlaying();
    // Session changes are frequent, position updates among them, so an unchanged state must end
    // here without a call to the service.
    if (m_sent == now)
        return;
    // The new state is stored before anything is sent, so a sync set off by these calls compares
    // against it and does not send the same again. If only playing flips, setPlaying and
    // setAutoEnter go out and setAspectRatio does not; the first sync sends all three.
    const std::optional<Sent> before = std::exchange(m_sent, now);
    if (!before || before->playing != now.playing)
        detach(m_service->setPlaying(now.playing), kPipTag);
    if (!before || before->aspect != now.aspect)
        detach(m_service->setAspectRatio(now.aspect.first, now.aspect.second), kPipTag);
    detach(m_service->setAutoEnter(now.autoEnter, now.aspect.first, now.aspect.second, now.playing), kPipTag);
}

void PlaybackPip::dispose() {
    // The destructor calls this too, so a second run must do nothing.
    if (!m_service || m_service->disposed())
        return;
    // The callback captures this and the signals lead back here, so both are cut before the last
    // calls to the service.
    m_service->onAction = nullptr;
    disconnect(m_service.get(), nullptr, this, nullptr);
    disconnect(&m_p, nullptr, this, nullptr);
    detach(m_service->setAutoEnter(false), kPipTag);
    m_service->dispose();
}

} // namespace kivo
