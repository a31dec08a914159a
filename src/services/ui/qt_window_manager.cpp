/*
 * Drives one QWindow through the abstract window manager interface by turning calls into window
 * states, flags and geometry. Calls that touch the window fetch it through window(), which throws
 * once the window has been destroyed. Two signal connections work the other way: one compares the
 * full-screen bit with the last known value and tells a listener when it flips, the other sets the
 * height from the new width while a ratio is in force. The ratio and the listener are merely
 * stored and take effect at the next signal.
 */
#include "services/ui/window_manager.h"

#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <stdexcept>

namespace kivo {

namespace {

// Does not own the window; either of the two may be destroyed first.
class QtWindowManager : public WindowManager {
public:
    explicit QtWindowManager(QWindow *window) : m_window(window) {
        m_fullScreen = window->windowStates() & Qt::WindowFullScreen;
        m_stateConnection =
            QObject::connect(window, &QWindow::windowStateChanged, window, [this](Qt::WindowState) {
                // The signal's argument carries a single state, so the whole set is read from the
                // window; full screen combined with maximised is still recognised.
                const bool now = m_window && (m_window->windowStates() & Qt::WindowFullScreen);
                // The signal also fires for maximising and minimising, which must not reach the
                // listener.
                if (now == m_fullScreen)
                    return;
                m_fullScreen = now;
                if (m_listener)
                    m_listener(now);
            });
        m_widthConnection = QObject::connect(window, &QWindow::widthChanged, window, [this](int width) {
            // A width of 1600 at ratio 1.6 gives a height of 1000. The flag keeps this from
            // running for width changes signalled while setSize() or this handler is itself
            // resizing.
            if (m_ratio > 0 && !m_adjusting && m_window) {
                m_adjusting = true;
                m_window->setHeight(qRound(width / m_ratio));
                m_adjusting = false;
            }
        });
    }

    ~QtWindowManager() override {
        // The connections have the window as their context, not this object, so they would outlive
        // it and call handlers that hold a dangling `this`.
        QObject::disconnect(m_stateConnection);
        QObject::disconnect(m_widthConnection);
    }

    bool isFullScreen() override { return window()->windowStates() & Qt::WindowFullScreen; }
    void setFullScreen(bool on) override {
        Qt::WindowStates states = window()->windowStates();
        // Only the full-screen bit changes; a maximised window keeps that bit and can return to
        // it.
        window()->setWindowStates(on ? (states | Qt::WindowFullScreen) : (states & ~Qt::WindowFullScreen));
    }
    bool isMaximized() override { return window()->windowStates() & Qt::WindowMaximized; }
    void maximize() override { window()->setWindowStates(window()->windowStates() | Qt::WindowMaximized); }
    void unmaximize() override { window()->setWindowStates(window()->windowStates() & ~Qt::WindowMaximized); }
    QSizeF size() override { return window()->size(); }
    void setSize(QSizeF size) override {
        // An explicit size wins over the ratio: the width handler stands back while the flag is
        // set.
        m_adjusting = true;
        window()->resize(size.toSize());
        m_adjusting = false;
    }
    QPointF position() override { return window()->position(); }
    void setPosition(QPointF position) override { window()->setPosition(position.toPoint()); }
    void setMinimumSize(QSizeF size) override { window()->setMinimumSize(size.toSize()); }
    // Negative and NaN ratios become 0, which the width handler reads as free. The window is not
    // resized here; the ratio first shows at the next width change.
    void setAspectRatio(double ratio) override { m_ratio = ratio > 0 ? ratio : 0; }
    void setAlwaysOnTop(bool on) override { window()->setFlag(Qt::WindowStaysOnTopHint, on); }
    // The Qt flag says "no shadow", hence the inversion.
    void setHasShadow(bool on) override { window()->setFlag(Qt::NoDropShadowWindowHint, !on); }
    void setTitleBarStyle(bool hidden, bool) override { window()->setFlag(Qt::FramelessWindowHint, hidden); }
    void setResizable(bool on) override {
        if (on) {
            // This is 16777215 in each direction, the limit Qt uses for a window without a
            // maximum, so the upper bound is lifted.
            window()->setMaximumSize(QSize((1 << 24) - 1, (1 << 24) - 1));
        } else {
            // Equal minimum and maximum pin the window to the size it has now.
            window()->setMinimumSize(window()->size());
            window()->setMaximumSize(window()->size());
        }
    }
    void alignBottomRight() override {
        QScreen *screen = window()->screen();
        if (!screen)
            throw std::runtime_error("the window has no screen");
        // QRect::right() is left + width - 1, so 1 is added back below. With an area from 0 to
        // 1919 and a window 400 wide, x is 1919 + 1 - 400 = 1520. The available area leaves out
        // task bars and docks.
        const QRect area = screen->availableGeometry();
        window()->setPosition(area.right() + 1 - window()->width(), area.bottom() + 1 - window()->height());
    }
    void refreshMetrics() override { window()->requestUpdate(); }
    void setFullScreenListener(std::function<void(bool)> listener) override {
        m_listener = std::move(listener);
    }

private:
    QWindow *window() const {
        if (!m_window)
            throw std::runtime_error("the window is gone");
        return m_window;
    }

    // Becomes null by itself when the window is destroyed, which is what window() tests.
    QPointer<QWindow> m_window;
    QMetaObject::Connection m_stateConnection;
    QMetaObject::Connection m_widthConnection;
    std::function<void(bool)> m_listener;
    double m_ratio = 0;
    bool m_adjusting = false;
    // The last full-screen value seen, so that the listener hears changes only.
    bool m_fullScreen = false;
};

} // namespace

std::unique_ptr<WindowManager> makeQtWindowManager(QWindow *window) {
    return std::make_unique<QtWindowManager>(window);
}

} // namespace kivo
