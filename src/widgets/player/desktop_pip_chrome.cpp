/*
 * Turns pointer, click and key input on the mini window into playback commands and a flag that
 * shows or hides its controls. Pointer events set the hover flag and share one hide timer, which
 * runs only while the session plays and the pointer is outside. Clicks wait on a second timer, so
 * that a double click can cancel the pending toggle. Session changes refresh the cached playing
 * flag, and after dispose() the handlers return without acting.
 */
#include "widgets/player/desktop_pip_chrome.h"

#include "compat/detach.h"
#include "providers/playback/player_controls.h"
#include "providers/playback_provider.h"

namespace kivo {

namespace {
const QString kPipChromeTag = QStringLiteral("player");
} // namespace

// m_clock reads the moved-in m_options, not the parameter, which works because m_options is
// declared before it. The clock is a raw pointer and has to outlive its use here.
DesktopPipChromeState::DesktopPipChromeState(PlaybackProvider &playback, Options options, QObject *parent)
    : QObject(parent), m_playback(&playback), m_options(std::move(options)),
      m_clock(m_options.clock ? m_options.clock : &playback.clock()), m_playing(playback.playing()) {
    connect(&playback, &PlaybackProvider::changed, this, &DesktopPipChromeState::onSessionChanged);
}

DesktopPipChromeState::~DesktopPipChromeState() {
    dispose();
}

void DesktopPipChromeState::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    m_hideTimer.cancel();
    m_clickTimer.cancel();
    if (m_playback)
        disconnect(m_playback.data(), nullptr, this, nullptr);
}

void DesktopPipChromeState::onSessionChanged() {
    if (m_disposed || !m_playback)
        return;
    const bool playing = m_playback->playing();
    // The session's signal covers more than play and pause; updates that leave this flag alone end
    // here.
    if (playing == m_playing)
        return;
    m_playing = playing;
    // A paused window keeps its chrome.
    if (!playing)
        m_hideTimer.cancel();
    emit changed();
}

void DesktopPipChromeState::reveal() {
    if (m_disposed)
        return;
    if (!m_visible) {
        m_visible = true;
        emit changed();
    }
    armHide();
}

// Restarts the countdown from zero, so each pointer move outside hover buys a full 1600 ms.
void DesktopPipChromeState::armHide() {
    m_hideTimer.cancel();
    if (m_disposed || m_hovering || !m_playing)
        return;
    m_hideTimer = m_clock->callAfter(kHideMs, this, [this] {
        if (m_disposed || !m_visible)
            return;
        m_visible = false;
        emit changed();
    });
}

void DesktopPipChromeState::pointerEntered() {
    if (m_disposed)
        return;
    if (!m_hovering) {
        // Set before reveal(), whose armHide() reads it: still false, a playing window would start
        // hiding under the pointer.
        m_hovering = true;
        emit changed();
    }
    m_hideTimer.cancel();
    reveal();
}

void DesktopPipChromeState::pointerMoved() {
    reveal();
}

void DesktopPipChromeState::pointerExited() {
    if (m_disposed)
        return;
    if (m_hovering) {
        m_hovering = false;
        emit changed();
    }
    armHide();
}

void DesktopPipChromeState::click() {
    if (m_disposed)
        return;
    reveal();
    // A new click replaces the waiting one: two clicks 100 ms apart without doubleClick() toggle
    // once, 300 ms after the second.
    m_clickTimer.cancel();
    m_clickTimer = m_clock->callAfter(kDoubleClickMs, this, [this] {
        if (!m_disposed)
            togglePlay();
    });
}

void DesktopPipChromeState::doubleClick() {
    if (m_disposed)
        return;
    m_clickTimer.cancel();
    restore();
}

bool DesktopPipChromeState::keyPressed(int key) {
    if (m_disposed)
        return false;
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_P:
    case Qt::Key_F11:
        restore();
        return true;
    case Qt::Key_Space:
    case Qt::Key_K:
    case Qt::Key_MediaTogglePlayPause:
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaPause:
        togglePlay();
        return true;
    default:
        return false;
    }
}

void DesktopPipChromeState::togglePlay() {
    // A destroyed or disposed session makes this a no-op, though keyPressed() still reports the
    // key as handled.
    if (m_disposed || !m_playback || m_playback->isDisposed())
        return;
    detach(m_playback->controls().togglePlayPause(), kPipChromeTag);
}

void DesktopPipChromeState::restore() {
    if (m_disposed || !m_playback || m_playback->isDisposed())
        return;
    detach(m_playback->expand(), kPipChromeTag);
}

void DesktopPipChromeState::close() {
    if (m_disposed || !m_options.onClose)
        return;
    m_options.onClose();
}

} // namespace kivo
