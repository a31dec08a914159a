/*
 * Finds the window around a QML item, or takes the window itself, and gives back the state in its
 * "multiView" property, or null when the window or that state is absent.
 */
#include "screens/player/multi_view_picker.h"

#include "providers/multi_view_provider.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace kivo {

QCoro::Task<MultiViewProvider *> openMultiViewFromContext(QObject *context) {
    QObject *window = nullptr;
    if (auto *item = qobject_cast<QQuickItem *>(context))
        window = item->window();
    else if (auto *quickWindow = qobject_cast<QQuickWindow *>(context))
        window = quickWindow;
    if (!window)
        co_return nullptr;
    co_return qobject_cast<MultiViewProvider *>(window->property("multiView").value<QObject *>());
}

} // namespace kivo
