/*
 * Decides from the size of the program's window whether it can show 4K. The overload without
 * arguments finds a window and converts its size to device pixels, then leaves the threshold to
 * the other one.
 */
#include "platform/display_capability.h"

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>

namespace kivo {

bool DisplayCapability::supportsUhd(QSize devicePixels) {
    if (devicePixels.isEmpty())
        return false;
    // Sorting the sides first makes orientation irrelevant: 2160 by 3840 passes like 3840 by 2160.
    const int longer = std::max(devicePixels.width(), devicePixels.height());
    const int shorter = std::min(devicePixels.width(), devicePixels.height());
    return longer >= 3840 && shorter >= 2160;
}

bool DisplayCapability::supportsUhd() {
    // The window lookups below need a GUI application; with none, or a console one, the cast gives
    // null.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    QWindow *window = QGuiApplication::focusWindow();
    if (!window) {
        const QWindowList windows = QGuiApplication::topLevelWindows();
        if (windows.isEmpty())
            return false;
        window = windows.first();
    }
    // Qt reports window sizes in device-independent pixels. A 2560 by 1440 window at ratio 1.5 is
    // 3840 by 2160 and passes.
    const qreal ratio = window->devicePixelRatio();
    return supportsUhd(QSize(qRound(window->width() * ratio), qRound(window->height() * ratio)));
}

} // namespace kivo
