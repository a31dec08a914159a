/*
 * Forwards mini-player calls to the desktop window service, treating a missing service as not in
 * mini mode, not entered, or nothing to leave. The service is called directly, so the tasks finish
 * without suspending.
 */
#include "services/pip/pip_mini_window.h"

#include "services/ui/desktop_window_service.h"

namespace kivo {

bool DesktopPipMiniWindow::inMiniPlayer() const {
    const DesktopWindowService *window = DesktopWindowService::instance();
    return window && window->inMiniPlayer();
}

QCoro::Task<bool> DesktopPipMiniWindow::enterMiniPlayer(double width, double height) {
    DesktopWindowService *window = DesktopWindowService::instance();
    co_return window && window->enterMiniPlayer(width, height);
}

QCoro::Task<> DesktopPipMiniWindow::exitMiniPlayer() {
    if (DesktopWindowService *window = DesktopWindowService::instance())
        window->exitMiniPlayer();
    co_return;
}

} // namespace kivo
