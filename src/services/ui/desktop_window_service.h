#pragma once

#include "services/ui/window_manager.h"

#include <QPointF>
#include <QSizeF>
#include <functional>
#include <optional>

namespace kivo {

// Switches the one desktop window between its normal form, a small
// always-on-top mini player in the screen's bottom-right corner, and cinema
// full screen, and keeps the title bar in step with full screen. In the TV
// layout every operation leaves the window alone.
class DesktopWindowService {
public:
    static constexpr double kMiniWidth = 400;
    static constexpr double kMiniMinHeight = 135;
    static constexpr double kMiniMaxHeight = 320;
    static constexpr double kDefaultAspect = 16.0 / 9.0;
    static constexpr double kCornerInset = 24;
    static inline const QSizeF kMiniMinimumSize{240, 135};
    static inline const QSizeF kNormalMinimumSize{960, 600};

    struct Options {
        bool tvLayout = false;
        // Runs an action after the next frame (the second metrics refresh).
        std::function<void(std::function<void()>)> afterNextFrame;
        // Journals a desktop event ("mini-player", "fullscreen", "windowed").
        std::function<void(const QString &)> noteEvent;
    };

    DesktopWindowService(WindowManager *window, Options options);

    // The process-wide service the start-up installs (null before).
    static DesktopWindowService *instance();
    static void installInstance(DesktopWindowService *service);

    // The window stays alive longer than the service; null: nothing to act on.
    void setWindow(WindowManager *window) { m_window = window; }

    // Width and height give the video's aspect; 0 or less: 16:9.
    bool enterMiniPlayer(double width, double height);
    void exitMiniPlayer();
    void setCinemaFullscreen(bool fullscreen);
    // Follows full-screen changes made outside the service.
    void registerWindowListener();
    void onWindowEnterFullScreen() { onNativeFullscreenChanged(true); }
    void onWindowLeaveFullScreen() { onNativeFullscreenChanged(false); }

    bool inMiniPlayer() const { return m_inMiniPlayer; }
    bool cinemaFullscreen() const { return m_cinemaFullscreen; }
    // The mini window's height for a video aspect (not rounded).
    static double miniHeightFor(double width, double height);

private:
    void setTitleBarVisible(bool visible);
    void parkBottomRight();
    void nudgeView();
    void onNativeFullscreenChanged(bool entered);
    void note(const QString &event);

    WindowManager *m_window;
    Options m_options;
    bool m_inMiniPlayer = false;
    bool m_cinemaFullscreen = false;
    std::optional<QSizeF> m_savedSize;
    std::optional<QPointF> m_savedPosition;
    bool m_wasMaximized = false;
    bool m_wasFullScreen = false;
};

} // namespace kivo
