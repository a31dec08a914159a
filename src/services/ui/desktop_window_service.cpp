/*
 * Moves one desktop window between normal, mini player and cinema full screen through the window
 * manager. Entering the mini player records how the window stood, and leaving it restores that
 * record and then clears it. The mini player flag also holds back title bar changes, so
 * full-screen events cannot restyle the small window. Exceptions from the window calls are logged
 * in each operation and do not reach the caller.
 */
#include "services/ui/desktop_window_service.h"

#include <QDebug>
#include <algorithm>
#include <exception>

namespace kivo {

namespace {

QString what(const std::exception &error) {
    return QString::fromUtf8(error.what());
}

void debugLine(const char *prefix, const QString &error) {
    qDebug().noquote() << QString::fromLatin1(prefix) + error;
}

} // namespace

namespace {
// Only a pointer is stored; installing a service does not take ownership of it.
DesktopWindowService *g_instance = nullptr;
} // namespace

DesktopWindowService *DesktopWindowService::instance() {
    return g_instance;
}
void DesktopWindowService::installInstance(DesktopWindowService *service) {
    g_instance = service;
}

DesktopWindowService::DesktopWindowService(WindowManager *window, Options options)
    : m_window(window), m_options(std::move(options)) {}

// A 1920 by 1080 video gives 400 / 1.78 = 225. An upright 1080 by 1920 one would give 711 and is
// held to 320; a 4:1 one would give 100 and is raised to 135.
double DesktopWindowService::miniHeightFor(double width, double height) {
    const double aspect = (width <= 0 || height <= 0) ? kDefaultAspect : width / height;
    return std::clamp(kMiniWidth / aspect, kMiniMinHeight, kMiniMaxHeight);
}

void DesktopWindowService::note(const QString &event) {
    if (m_options.noteEvent)
        m_options.noteEvent(event);
}

// True means the steps up to the flag went through; a failed move to the corner is logged in
// parkBottomRight and does not change the result.
bool DesktopWindowService::enterMiniPlayer(double width, double height) {
    if (m_options.tvLayout || !m_window)
        return false;
    try {
        // Full screen ends first, then the maximized state, and only then are size and position
        // read, so that the record describes the normal window.
        m_wasFullScreen = m_window->isFullScreen();
        if (m_wasFullScreen)
            m_window->setFullScreen(false);
        m_wasMaximized = m_window->isMaximized();
        if (m_wasMaximized)
            m_window->unmaximize();
        m_savedSize = m_window->size();
        m_savedPosition = m_window->position();
        const double aspect = (width <= 0 || height <= 0) ? kDefaultAspect : width / height;
        const double miniHeight = miniHeightFor(width, height);
        m_window->setAlwaysOnTop(true);
        // The shadow is optional: its failure is swallowed here so that it does not end the whole
        // switch.
        try {
            m_window->setHasShadow(true);
        } catch (const std::exception &) {
        }
        m_window->setTitleBarStyle(true, false);
        m_window->setResizable(true);
        // The minimum drops before the resize, because the normal minimum of 960 by 600 is larger
        // than the mini window.
        m_window->setMinimumSize(kMiniMinimumSize);
        m_window->setAspectRatio(aspect);
        m_window->setSize({kMiniWidth, miniHeight});
        parkBottomRight();
        nudgeView();
        m_inMiniPlayer = true;
        note(QStringLiteral("mini-player"));
        return true;
    } catch (const std::exception &error) {
        debugLine("Desktop mini-player failed: ", what(error));
        return false;
    }
}

void DesktopWindowService::parkBottomRight() {
    try {
        m_window->alignBottomRight();
        const QPointF at = m_window->position();
        m_window->setPosition({at.x() - kCornerInset, at.y() - kCornerInset});
    } catch (const std::exception &error) {
        debugLine("Desktop mini-player position failed: ", what(error));
    }
}

void DesktopWindowService::nudgeView() {
    m_window->refreshMetrics();
    if (m_options.afterNextFrame) {
        // The delayed refresh runs only if the service still has the same window, so one replaced
        // through setWindow in the meantime is not touched. The action uses the service itself,
        // which must still exist when it runs.
        WindowManager *window = m_window;
        m_options.afterNextFrame([this, window] {
            if (m_window == window && window)
                window->refreshMetrics();
        });
    }
}

void DesktopWindowService::exitMiniPlayer() {
    if (m_options.tvLayout || !m_window || !m_inMiniPlayer)
        return;
    try {
        // The video's ratio goes before the old size comes back, so that size is not held to the
        // video's shape.
        m_window->setAspectRatio(0);
        m_window->setAlwaysOnTop(false);
        m_window->setTitleBarStyle(false, true);
        m_window->setMinimumSize(kNormalMinimumSize);
        // Full screen takes precedence over maximized; the saved size and position are applied
        // only when the window was neither.
        if (m_wasFullScreen) {
            m_window->setFullScreen(true);
        } else if (m_wasMaximized) {
            m_window->maximize();
        } else {
            if (m_savedSize)
                m_window->setSize(*m_savedSize);
            if (m_savedPosition)
                m_window->setPosition(*m_savedPosition);
        }
        nudgeView();
    } catch (const std::exception &error) {
        debugLine("Desktop mini-player restore failed: ", what(error));
    }
    // Reached after a failed restore too, so the service leaves the mini state either way and no
    // old record lingers.
    m_inMiniPlayer = false;
    m_wasMaximized = false;
    m_wasFullScreen = false;
    m_savedSize.reset();
    m_savedPosition.reset();
}

void DesktopWindowService::setCinemaFullscreen(bool fullscreen) {
    if (m_options.tvLayout || !m_window)
        return;
    try {
        if (fullscreen) {
            // The mini player has to end first: while its flag is set, setTitleBarVisible returns
            // without hiding the bar.
            if (m_inMiniPlayer)
                exitMiniPlayer();
            m_cinemaFullscreen = true;
            setTitleBarVisible(false);
            m_window->setFullScreen(true);
            note(QStringLiteral("fullscreen"));
        } else {
            m_cinemaFullscreen = false;
            // Cinema ended in the mini window: the window it gives back is not full screen.
            if (m_inMiniPlayer)
                m_wasFullScreen = false;
            if (m_window->isFullScreen())
                m_window->setFullScreen(false);
            setTitleBarVisible(true);
            note(QStringLiteral("windowed"));
        }
    } catch (const std::exception &error) {
        debugLine("Desktop fullscreen failed: ", what(error));
    }
}

// The mini window keeps the style it got on entry. exitMiniPlayer still has the flag set while
// restoring, which is why it sets the style on the window directly.
void DesktopWindowService::setTitleBarVisible(bool visible) {
    if (m_inMiniPlayer)
        return;
    m_window->setTitleBarStyle(!visible, visible);
}

void DesktopWindowService::registerWindowListener() {
    if (!m_window)
        return;
    m_window->setFullScreenListener([this](bool entered) { onNativeFullscreenChanged(entered); });
}

// While cinema mode is on, a leave event does not bring the title bar back;
// setCinemaFullscreen(false) does that, clearing its flag before it ends full screen.
void DesktopWindowService::onNativeFullscreenChanged(bool entered) {
    if (m_options.tvLayout || !m_window || m_inMiniPlayer)
        return;
    try {
        if (entered)
            setTitleBarVisible(false);
        else if (!m_cinemaFullscreen)
            setTitleBarVisible(true);
    } catch (const std::exception &error) {
        debugLine("Desktop native fullscreen chrome failed: ", what(error));
    }
}

} // namespace kivo
