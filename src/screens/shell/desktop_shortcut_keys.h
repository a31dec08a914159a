#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>

class QQuickItem;
class QQuickWindow;

namespace kivo {

class AppModalHost;
class AppScaffoldMessenger;
class KivoRouter;

// The desktop layout's global keys around the routed content: Ctrl+K and
// Ctrl+F open the search, Ctrl+comma the settings, Escape and Alt+Left go
// back. Going back closes the open dialog first, then the snack bar on
// screen, then pops the router; on "/player" or "/cast" with nothing to pop
// it goes to "/home". The Ctrl keys act before the focused item sees them;
// going back waits for the pages' own handling, except that a snack bar on
// screen goes first. In the TV layout it does nothing.
class DesktopShortcutKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed)
    Q_PROPERTY(QQuickItem *root READ root WRITE setRoot NOTIFY changed)
    Q_PROPERTY(QObject *router READ router WRITE setRouter NOTIFY changed)
    Q_PROPERTY(QObject *messenger READ messenger WRITE setMessenger NOTIFY changed)
    Q_PROPERTY(QObject *modals READ modals WRITE setModals NOTIFY changed)

public:
    enum class Intent { none, openSearch, openSettings, goBack };

    explicit DesktopShortcutKeys(QObject *parent = nullptr);
    ~DesktopShortcutKeys() override;

    // The binding of a key with its modifiers (the keypad flag aside).
    static Intent intentFor(int key, int modifiers);

    bool active() const { return m_active; }
    void setActive(bool value);
    QQuickItem *root() const;
    void setRoot(QQuickItem *item);
    QObject *router() const;
    void setRouter(QObject *object);
    QObject *messenger() const;
    void setMessenger(QObject *object);
    QObject *modals() const;
    void setModals(QObject *object);

    // A key that reached the content's root unhandled; true when it acted.
    Q_INVOKABLE bool handleKey(int key, int modifiers);
    // The back steps; true when one of them acted.
    Q_INVOKABLE bool goBack();

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();
    bool focusInPopup() const;
    bool nothingFocused() const;

    bool m_active;
    QPointer<QQuickItem> m_root;
    QPointer<QQuickWindow> m_window;
    QPointer<KivoRouter> m_router;
    QPointer<AppScaffoldMessenger> m_messenger;
    QPointer<AppModalHost> m_modals;
};

} // namespace kivo
