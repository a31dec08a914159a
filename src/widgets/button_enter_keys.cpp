/*
 * An application-wide event filter that lets Return and Enter work as Space on a focused Qt Quick
 * button. It looks only at key events sent to a QQuickWindow. When the button accepts the
 * translated press, the original is swallowed and its key remembered, so the matching release is
 * translated too.
 */
#include "widgets/button_enter_keys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace kivo {

namespace {

bool isEnterKey(const QKeyEvent &key) {
    if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter)
        return false;
    // The keypad's Enter carries KeypadModifier, which is masked out; Ctrl+Return keeps its
    // modifier and is left alone.
    return (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

ButtonEnterKeys::ButtonEnterKeys(QObject *parent) : QObject(parent) {}

void ButtonEnterKeys::install() {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || app->findChild<ButtonEnterKeys *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new ButtonEnterKeys(app));
}

bool ButtonEnterKeys::forward(QQuickItem *button, const QKeyEvent &key) {
    QKeyEvent space(key.type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), key.isAutoRepeat());
    // Key events start out accepted, so the flag is cleared to learn whether the button took the
    // key.
    space.setAccepted(false);
    QCoreApplication::sendEvent(button, &space);
    return space.isAccepted();
}

bool ButtonEnterKeys::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    auto *window = qobject_cast<QQuickWindow *>(watched);
    if (!window)
        return false;
    const auto &key = *static_cast<QKeyEvent *>(event);
    QPointer<QQuickItem> focus = window->activeFocusItem();
    if (type == QEvent::KeyRelease) {
        if (key.key() != m_pressedKey)
            return false;
        // Auto-repeat sends releases while the key is held; only the real one forgets the key.
        if (!key.isAutoRepeat())
            m_pressedKey = 0;
        if (focus && focus->inherits("QQuickAbstractButton"))
            forward(focus, key);
        // Swallowed even if focus has moved, as the window never saw the press.
        return true;
    }
    if (!isEnterKey(key) || !focus || !focus->inherits("QQuickAbstractButton") || !focus->isEnabled())
        return false;
    if (!forward(focus, key))
        return false;
    m_pressedKey = key.key();
    return true;
}

} // namespace kivo
