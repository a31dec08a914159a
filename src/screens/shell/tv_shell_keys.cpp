/*
 * Filters the key events of the window that holds the root item while the TV shell is active. A
 * key event passes the filter first, where a key without a Qt code is sent again under its remote
 * name and a press with nothing focused gets a stop to act on. Keys the page leaves over come in
 * through unhandledKey, which turns them into focus moves. Changes of activity, root or the root's
 * window all run apply(), which brings the filter, the key tracker and the mini-player hooks into
 * line.
 */
#include "screens/shell/tv_shell_keys.h"

#include "compat/detach.h"
#include "platform/tv_platform.h"
#include "providers/playback_provider.h"
#include "screens/tv/tv_focus.h"
#include "widgets/tv/tv_keys.h"
#include "widgets/tv/tv_select_controller.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace kivo {

TvShellKeys::TvShellKeys(QObject *parent) : QObject(parent), m_active(TvPlatform::isTvShell()) {
    apply();
}

TvShellKeys::~TvShellKeys() {
    TvSelectController::clearMiniPlayerHooks(this);
    if (m_window)
        m_window->removeEventFilter(this);
}

void TvShellKeys::setActive(bool value) {
    if (m_active == value)
        return;
    m_active = value;
    apply();
    emit changed();
}

QQuickItem *TvShellKeys::root() const {
    return m_root.data();
}

void TvShellKeys::setRoot(QQuickItem *item) {
    m_root = item;
    // A root set before it is in a window gives apply() nothing to filter; this signal runs it
    // again once the window is there.
    if (item)
        connect(item, &QQuickItem::windowChanged, this, [this] { apply(); });
    apply();
    emit changed();
}

QObject *TvShellKeys::playback() const {
    return m_playback.data();
}

void TvShellKeys::setPlayback(QObject *object) {
    m_playback = qobject_cast<PlaybackProvider *>(object);
    emit changed();
}

void TvShellKeys::apply() {
    // Null when inactive or without a root, which makes the block below take the filter off the
    // old window.
    QQuickWindow *w = m_active && m_root ? m_root->window() : nullptr;
    if (w != m_window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = w;
        if (w)
            w->installEventFilter(this);
    }
    if (m_active) {
        // The tracker is made on first activation and kept as a child, so switching off and on
        // again does not make a second one.
        if (!m_keys) {
            m_keys = new KeyStateTracker(this);
            m_keys->install();
        }
        // The hooks hold a QPointer, so a call after this object is gone answers false instead of
        // reaching into freed memory.
        TvSelectController::setMiniPlayerHooks(
            this, [self = QPointer<TvShellKeys>(this)] { return self && self->miniPlayerIsOpen(); },
            [self = QPointer<TvShellKeys>(this)] { return self && self->consumeLongSelectForMiniPlayer(); });
    } else {
        TvSelectController::clearMiniPlayerHooks(this);
    }
}

bool TvShellKeys::miniPlayerIsOpen() const {
    return m_playback && m_playback->isMinimized();
}

bool TvShellKeys::consumeLongSelectForMiniPlayer() {
    if (!miniPlayerIsOpen())
        return false;
    // The stop is not awaited; the long press counts as used as soon as stopping has begun.
    detach(m_playback->stop(), QStringLiteral("tv"));
    return true;
}

bool TvShellKeys::unhandledKey(int key, int modifiers) {
    if (!m_active || !m_window)
        return false;
    QQuickItem *focus = m_window->activeFocusItem();
    // Combinations with Ctrl, Alt or Meta are left to others. Shift is not in the mask, because
    // Shift+Tab arrives as Backtab with Shift held.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (key) {
    case Qt::Key_Left:
        return SpatialNavigator::move(focus, SpatialNavigator::Left);
    case Qt::Key_Right:
        return SpatialNavigator::move(focus, SpatialNavigator::Right);
    case Qt::Key_Up:
        return SpatialNavigator::move(focus, SpatialNavigator::Up);
    case Qt::Key_Down:
        return SpatialNavigator::move(focus, SpatialNavigator::Down);
    case Qt::Key_Tab:
        return SpatialNavigator::next(SpatialNavigator::scopeOf(SpatialNavigator::stopOf(focus)), true);
    case Qt::Key_Backtab:
        return SpatialNavigator::next(SpatialNavigator::scopeOf(SpatialNavigator::stopOf(focus)), false);
    default:
        return false;
    }
}

void TvShellKeys::ensureFocusOnRemote(int key) {
    if (!isTvArrowKey(key) && !isTvSelectKey(key))
        return;
    // Space never moves focus here, whatever isTvSelectKey says about it.
    if (key == Qt::Key_Space)
        return;
    QQuickItem *focus = m_window->activeFocusItem();
    // The window's root content item can hold focus when no real item does, so it counts as
    // nothing focused.
    if (focus && focus != m_window->contentItem() && focus->window() == m_window)
        return;
    // Nothing focused (the focused item went): the first stop, and the key acts from there.
    if (m_root)
        SpatialNavigator::next(m_root, true);
}

bool TvShellKeys::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        // A remote's channel keys come from X11 without a key: sent again as one.
        auto *key = static_cast<QKeyEvent *>(event);
        // Releases are translated as well as presses, so a key's two halves match. The new event
        // passes this filter again, but its code is no longer 0, so it is not translated twice,
        // and a press then gets the focus check below. The original is swallowed.
        if (const int remote = key->key() == 0 ? tvRemoteKeyFromKeysym(key->nativeVirtualKey()) : 0) {
            QKeyEvent named(key->type(), remote, key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                            key->nativeModifiers(), key->text(), key->isAutoRepeat(), key->count());
            QCoreApplication::sendEvent(m_window, &named);
            return true;
        }
    }
    if (watched == m_window && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Auto-repeats are passed over, so holding a key does not place focus anew.
        if (!key->isAutoRepeat())
            ensureFocusOnRemote(key->key());
    }
    return false;
}

} // namespace kivo
