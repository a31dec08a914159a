#pragma once

#include "core/clock.h"

#include <QObject>
#include <QPointer>
#include <functional>

namespace kivo {

class PlaybackProvider;

// The chrome of the desktop mini window: the only controls the user has
// there. A click plays or pauses and shows the chrome, a double click goes
// back to the full player, a drag moves the window; the buttons (back to
// the player, close, play/pause) and the shading fade 1.6 s after the
// pointer leaves a playing window. Keys: Escape, P and F11 go back to the
// player; Space, K and the media key play or pause.
class DesktopPipChromeState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool chromeVisible READ chromeVisible NOTIFY changed)
    Q_PROPERTY(bool hovering READ hovering NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    // A drag hands the window to the window manager to move it.
    Q_PROPERTY(bool dragMovesWindow READ dragMovesWindow CONSTANT)

public:
    static constexpr std::int64_t kHideMs = 1600;
    // A click waits this long for a second one before it counts as a click.
    static constexpr std::int64_t kDoubleClickMs = 300;

    struct Options {
        // The session's clock when null.
        Clock *clock = nullptr;
        bool desktopUi = true;
        // Stops the session and leaves the player's route.
        std::function<void()> onClose;
    };

    DesktopPipChromeState(PlaybackProvider &playback, Options options, QObject *parent = nullptr);
    ~DesktopPipChromeState() override;

    bool chromeVisible() const { return m_visible; }
    bool hovering() const { return m_hovering; }
    bool playing() const { return m_playing; }
    bool dragMovesWindow() const { return m_options.desktopUi; }
    bool hidePending() const { return m_hideTimer.active(); }

    Q_INVOKABLE void pointerEntered();
    Q_INVOKABLE void pointerMoved();
    Q_INVOKABLE void pointerExited();
    // A press and release of the primary button; a second within the
    // double-click time makes it a double click instead.
    Q_INVOKABLE void click();
    Q_INVOKABLE void doubleClick();
    // A key press or repeat: true when the chrome handled it.
    Q_INVOKABLE bool keyPressed(int key);
    Q_INVOKABLE void togglePlay();
    // Back to the full player (the earlier window comes back).
    Q_INVOKABLE void restore();
    Q_INVOKABLE void close();
    // Everything delayed stops here.
    void dispose();

signals:
    void changed();

private:
    void reveal();
    void armHide();
    void onSessionChanged();

    QPointer<PlaybackProvider> m_playback;
    Options m_options;
    Clock *m_clock;
    bool m_hovering = false;
    bool m_visible = true;
    bool m_playing = false;
    bool m_disposed = false;
    Clock::Timer m_hideTimer;
    Clock::Timer m_clickTimer;
};

} // namespace kivo
