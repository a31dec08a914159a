/*
 * Puts an icon with a popup menu in the system tray and lets the tray's owner show, hide and keep
 * open the program's window. initTray builds icon and menu and has to succeed before setTrayMenu,
 * which throws without a menu; destroyTray takes both down. Icon clicks, menu choices and refused
 * window closes travel one way: a queued call on this object runs the matching function in
 * m_handlers if it is still set. The window is held through a QPointer, so it may be destroyed
 * elsewhere; showWindow and hideWindow then throw.
 */
#include "services/platform/qt_tray_io.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWindow>
#include <stdexcept>

namespace kivo {

namespace {

// The tray icon drawn at a few sizes: a rounded tile with a play mark, amber
// for a development build.
QIcon trayIcon(const QString &asset) {
    // The asset name is not loaded as a file; it only picks the tile's colour.
    const bool dev = asset.contains(QLatin1String("_dev"));
    const QColor tile = dev ? QColor(0xE0, 0x8A, 0x1E) : QColor(0x2E, 0x6B, 0xE6);
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tile);
        painter.drawRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
        QPainterPath play;
        // The mark's corners scale with the tile: at size 64 they lie near (24, 17), (49, 32) and
        // (24, 47).
        play.moveTo(size * 0.38, size * 0.26);
        play.lineTo(size * 0.76, size * 0.5);
        play.lineTo(size * 0.38, size * 0.74);
        play.closeSubpath();
        painter.setBrush(Qt::white);
        painter.drawPath(play);
        // Painting has to end before the pixmap is handed to the icon, since the painter still
        // holds it until then.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

QtTrayIo::QtTrayIo(std::function<void()> exit, QObject *parent) : QObject(parent), m_exit(std::move(exit)) {}

QtTrayIo::~QtTrayIo() {
    if (m_window)
        m_window->removeEventFilter(this);
}

// The close filter moves from the old window to the new one. It is installed only if prevent-close
// is already on, so setWindow and setPreventClose may be called in either order.
void QtTrayIo::setWindow(QWindow *window) {
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window && m_preventClose)
        m_window->installEventFilter(this);
}

void QtTrayIo::initTray(const QString &icon, const QString &tooltip, Handlers handlers) {
    // Handlers and prevent-close are set before the checks, so they stay in force even when one of
    // the checks throws.
    m_handlers = std::move(handlers);
    setPreventClose(true);
    // QMenu is a widget, so a plain QGuiApplication is not enough here.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        throw std::runtime_error("the tray needs a QApplication");
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        throw std::runtime_error("no system tray is available");
    m_menu = std::make_unique<QMenu>();
    m_icon = std::make_unique<QSystemTrayIcon>();
    m_icon->setContextMenu(m_menu.get());
    // Clicks are handled once the icon's and the menu's own events have
    // returned: a handler may rebuild the menu (deleting the entry chosen) or
    // destroy the icon and the menu.
    connect(
        m_icon.get(), &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) {
            // Trigger is a plain click and Context a request for the menu; double and middle
            // clicks fall through without effect.
            if (reason == QSystemTrayIcon::Trigger && m_handlers.onLeftClick)
                m_handlers.onLeftClick();
            else if (reason == QSystemTrayIcon::Context && m_handlers.onRightClick)
                m_handlers.onRightClick();
        },
        Qt::QueuedConnection);
    m_icon->setIcon(trayIcon(icon));
    m_icon->setToolTip(tooltip);
    m_icon->show();
}

void QtTrayIo::setTrayMenu(const std::vector<TrayMenuItem> &items) {
    if (!m_menu)
        throw std::runtime_error("the tray is not shown");
    // Clearing deletes the actions the menu owns and their connections with them, so the list
    // given replaces the old one entirely.
    m_menu->clear();
    for (const TrayMenuItem &item : items) {
        if (item.separator) {
            m_menu->addSeparator();
            continue;
        }
        QAction *action = m_menu->addAction(item.label.value_or(QString()));
        action->setEnabled(!item.disabled);
        const QString key = item.key;
        connect(
            action, &QAction::triggered, this,
            [this, key] {
                // Looked up when the queued call runs, not when the entry is built:
                // removeTrayListeners does not disconnect menu entries, so the emptied handler is
                // what silences them.
                if (m_handlers.onMenuItemClick)
                    m_handlers.onMenuItemClick(key);
            },
            Qt::QueuedConnection);
    }
}

void QtTrayIo::showWindow() {
    if (!m_window)
        throw std::runtime_error("no window");
    // Only the minimized bit is dropped: a window that is minimized and maximized comes back
    // maximized.
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void QtTrayIo::hideWindow() {
    if (!m_window)
        throw std::runtime_error("no window");
    m_window->hide();
}

void QtTrayIo::popUpContextMenu() {
    // Some tray hosts pop the icon's menu up themselves.
    if (m_menu && !m_menu->isVisible())
        m_menu->popup(QCursor::pos());
}

void QtTrayIo::setPreventClose(bool prevent) {
    m_preventClose = prevent;
    // Without this, Qt would end the program once the last window is hidden or closed, although
    // the tray icon is still there.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(!prevent);
    if (!m_window)
        return;
    // Removing first covers switching off; when switching on, the filter still ends up installed
    // once.
    m_window->removeEventFilter(this);
    if (prevent)
        m_window->installEventFilter(this);
}

void QtTrayIo::destroyTray() {
    if (m_icon)
        m_icon->hide();
    // The icon goes before the menu it refers to, as setContextMenu does not take ownership.
    // Handlers and prevent-close stay as they are.
    m_icon.reset();
    m_menu.reset();
}

void QtTrayIo::removeTrayListeners() {
    if (m_icon)
        disconnect(m_icon.get(), nullptr, this, nullptr);
    m_handlers = {};
}

void QtTrayIo::exitApp() {
    if (m_exited)
        return;
    // Set before the callback runs, so a call to exitApp from inside it returns at once.
    m_exited = true;
    if (m_exit)
        m_exit();
    else
        QCoreApplication::exit(0);
}

bool QtTrayIo::iconShown() const {
    // isVisible only tells that show was called; a non-empty geometry is the sign that a host has
    // placed the icon.
    return m_icon && m_icon->isVisible() && !m_icon->geometry().isEmpty();
}

QRect QtTrayIo::iconGeometry() const {
    return m_icon ? m_icon->geometry() : QRect();
}

bool QtTrayIo::menuOpen() const {
    return m_menu && m_menu->isVisible();
}

QStringList QtTrayIo::menuTexts() const {
    QStringList out;
    if (!m_menu)
        return out;
    for (QAction *action : m_menu->actions()) {
        if (action->isSeparator())
            out << QStringLiteral("-");
        else
            out << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
    }
    return out;
}

QList<QRect> QtTrayIo::menuEntryRects() const {
    QList<QRect> out;
    if (!m_menu || !m_menu->isVisible())
        return out;
    // Separators get a rectangle too, so index i here matches index i of menuTexts.
    for (QAction *action : m_menu->actions()) {
        const QRect local = m_menu->actionGeometry(action);
        out << QRect(m_menu->mapToGlobal(local.topLeft()), local.size());
    }
    return out;
}

bool QtTrayIo::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window && event->type() == QEvent::Close && m_preventClose) {
        // Ignoring the event tells the window system that the close was refused, and returning
        // true keeps the window from handling it itself.
        event->ignore();
        if (m_handlers.onWindowClose) {
            // After the close event has returned to the window system.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Tested again because the handlers may have been cleared between the close
                    // and this queued call.
                    if (m_handlers.onWindowClose)
                        m_handlers.onWindowClose();
                },
                Qt::QueuedConnection);
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kivo
