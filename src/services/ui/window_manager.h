#pragma once

#include <QPointF>
#include <QSizeF>
#include <functional>
#include <memory>

class QWindow;

namespace kivo {

// What the desktop window service does to the one program window, in the
// window manager's logical pixels. Calls may throw when the platform refuses.
class WindowManager {
public:
    virtual ~WindowManager() = default;

    virtual bool isFullScreen() = 0;
    virtual void setFullScreen(bool on) = 0;
    virtual bool isMaximized() = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual QSizeF size() = 0;
    virtual void setSize(QSizeF size) = 0;
    virtual QPointF position() = 0;
    virtual void setPosition(QPointF position) = 0;
    virtual void setMinimumSize(QSizeF size) = 0;
    // Width over height kept while resizing; 0 frees it.
    virtual void setAspectRatio(double ratio) = 0;
    virtual void setAlwaysOnTop(bool on) = 0;
    virtual void setHasShadow(bool on) = 0;
    // Hidden: no title bar; the window buttons shown or not.
    virtual void setTitleBarStyle(bool hidden, bool windowButtonsVisible) = 0;
    virtual void setResizable(bool on) = 0;
    // Moves the window to the bottom-right corner of its screen.
    virtual void alignBottomRight() = 0;
    // Makes the drawn view re-read the window's metrics now.
    virtual void refreshMetrics() = 0;
    // Full screen entered or left by other means than these calls.
    virtual void setFullScreenListener(std::function<void(bool entered)> listener) = 0;
};

// The window manager of a Qt window (QWindow). The aspect ratio is kept by
// adjusting the height after each user resize.
std::unique_ptr<WindowManager> makeQtWindowManager(QWindow *window);

} // namespace kivo
