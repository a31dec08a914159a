#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <functional>

class QKeyEvent;
class QQuickItem;

namespace kivo {

// One key event as the player's key bindings see it.
struct PlayerKeyEvent {
    enum class Phase { down, up, repeat };
    // The logical key (Qt::Key); letters are the same with or without Shift.
    int key = 0;
    Phase phase = Phase::down;
};

// Control, Meta or Alt pressed or held. Shift is no modifier here, so "?",
// ">" and "<" reach the bindings.
bool desktopPlayerKeyHasModifier(const QKeyEvent &event);
// A text input (line or area) holds the focus.
bool isEditableTextItem(const QQuickItem *item);

// Routes the player's keys to its bindings while the player's window has
// them, ahead of whatever item holds the focus. It watches the application's
// events and leaves alone every key that a dialog, sheet or menu above the
// player or a focused text field should get, and every key with a modifier.
class DesktopPlayerKeyboard : public QObject {
public:
    struct Options {
        // The bindings: true when the key was handled (and is consumed).
        std::function<bool(const PlayerKeyEvent &)> onKeyEvent;
        // A modal lies above the player or its route is not the current one.
        std::function<bool()> overlayAbove;
        // The window lost the keyboard (a held key will not be released here).
        std::function<void()> onFocusLost;
    };

    explicit DesktopPlayerKeyboard(Options options, QObject *parent = nullptr);
    ~DesktopPlayerKeyboard() override;

    void setWindow(QQuickWindow *window) { m_window = window; }
    QQuickWindow *window() const { return m_window; }
    // Off while picture-in-picture is on: no key is handled.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool enabled() const { return m_enabled; }

    bool shouldDeferToOverlayOrText() const;
    // The bindings' answer for one key event of the window.
    bool dispatch(const QKeyEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Options m_options;
    QPointer<QQuickWindow> m_window;
    bool m_enabled = true;
};

} // namespace kivo
