/*
 * Filters the application's events and hands the key presses and releases of one window to a
 * callback. eventFilter() picks out that window's events and passes keys to dispatch(), which
 * turns away disabled, deferred and modified keys and translates the rest into a down, repeat or
 * up phase. The callback's answer decides whether the key is swallowed or goes on to the focus
 * item.
 */
#include "widgets/player/desktop_player_keyboard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace kivo {

// The switch catches a modifier's own events, since on its release the flags may no longer contain
// it.
bool desktopPlayerKeyHasModifier(const QKeyEvent &event) {
    switch (event.key()) {
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return true;
    default:
        break;
    }
    // The queried state adds a modifier that is held now but absent from the event's own flags.
    const Qt::KeyboardModifiers held = event.modifiers() | QGuiApplication::queryKeyboardModifiers();
    return held & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
}

bool isEditableTextItem(const QQuickItem *item) {
    // Matched by class name because Qt keeps these classes private; inherits() also accepts types
    // derived from them.
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

DesktopPlayerKeyboard::DesktopPlayerKeyboard(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)) {
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

DesktopPlayerKeyboard::~DesktopPlayerKeyboard() {
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool DesktopPlayerKeyboard::shouldDeferToOverlayOrText() const {
    // With no window the answer is to defer, so dispatch() handles nothing.
    if (!m_window)
        return true;
    if (m_options.overlayAbove && m_options.overlayAbove())
        return true;
    return isEditableTextItem(m_window->activeFocusItem());
}

bool DesktopPlayerKeyboard::dispatch(const QKeyEvent &event) {
    if (!m_enabled || !m_options.onKeyEvent || shouldDeferToOverlayOrText() ||
        desktopPlayerKeyHasModifier(event))
        return false;
    PlayerKeyEvent key;
    key.key = event.key();
    if (event.type() == QEvent::KeyRelease) {
        // X sends a release before each repeated press; only the last one counts.
        if (event.isAutoRepeat())
            return key.key == Qt::Key_Space;
        key.phase = PlayerKeyEvent::Phase::up;
    } else {
        key.phase = event.isAutoRepeat() ? PlayerKeyEvent::Phase::repeat : PlayerKeyEvent::Phase::down;
    }
    return m_options.onKeyEvent(key);
}

bool DesktopPlayerKeyboard::eventFilter(QObject *watched, QEvent *event) {
    // Keys reach the window first and then its focus item: acting on the
    // window's copy takes each key once, before any item sees it.
    if (!m_window || watched != m_window.data())
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return dispatch(*static_cast<QKeyEvent *>(event));
    case QEvent::FocusOut:
        if (m_options.onFocusLost)
            m_options.onFocusLost();
        return false;
    default:
        return false;
    }
}

} // namespace kivo
