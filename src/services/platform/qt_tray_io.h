#pragma once

#include "services/platform/desktop_tray_service.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QWindow;

namespace kivo {

// The tray of a QApplication (QSystemTrayIcon and a QMenu) and the program's
// one QWindow, whose close request an event filter takes while prevent-close
// is on.
class QtTrayIo final : public QObject, public TrayIo {
    Q_OBJECT
public:
    // `exit` ends the program; QCoreApplication::exit(0) when unset.
    explicit QtTrayIo(std::function<void()> exit = {}, QObject *parent = nullptr);
    ~QtTrayIo() override;

    // The window shown now (it is built again after a profile switch).
    void setWindow(QWindow *window);

    void initTray(const QString &icon, const QString &tooltip, Handlers handlers) override;
    void setTrayMenu(const std::vector<TrayMenuItem> &items) override;
    void showWindow() override;
    void hideWindow() override;
    void popUpContextMenu() override;
    void setPreventClose(bool prevent) override;
    void destroyTray() override;
    void removeTrayListeners() override;
    void exitApp() override;

    // Whether a tray host took the icon, and where it shows it on screen.
    bool iconShown() const;
    QRect iconGeometry() const;
    bool menuOpen() const;
    // The menu's entries as the user sees them (label, enabled), for tests.
    QStringList menuTexts() const;
    // Where each entry shows on screen while the menu is open (else none).
    QList<QRect> menuEntryRects() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWindow> m_window;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    Handlers m_handlers;
    std::function<void()> m_exit;
    bool m_preventClose = false;
    bool m_exited = false;
};

} // namespace kivo
