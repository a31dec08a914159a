#pragma once

#include <QObject>
#include <QSet>

class QKeyEvent;

namespace kivo {

// Select, Enter, numeric-keypad Enter, Space and the gamepad's A (which the
// controller bridge delivers as Return).
bool isTvSelectKey(int key);
// Escape, Go Back and Browser Back; Backspace is no back key.
bool isTvBackKey(int key);
// Context Menu (the gamepad's Y has no key of its own here).
bool isTvMenuKey(int key);
bool isTvArrowKey(int key);
// The key of a remote button that X11 names only by its keysym (Channel Up
// and Down, which arrive with no Qt key), else 0.
int tvRemoteKeyFromKeysym(quint32 keysym);

// Which keys are held down, from the application's key events. Auto-repeat
// events are dropped, so the release and press pairs that X11 sends for a
// held key never end a hold. One instance per process while a window shows.
class KeyStateTracker : public QObject {
    Q_OBJECT
public:
    explicit KeyStateTracker(QObject *parent = nullptr);
    ~KeyStateTracker() override;

    // The installed tracker, or none.
    static KeyStateTracker *instance();
    // Installs this tracker as the application's event filter and instance.
    void install();

    bool isHeld(int key) const { return m_held.contains(key); }
    bool anySelectKeyHeld() const;
    // Feeds one event (the event filter does this for every key event).
    void note(const QKeyEvent &event);
    void notePress(int key, bool autoRepeat = false);
    void noteRelease(int key, bool autoRepeat = false);
    void clear() { m_held.clear(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QSet<int> m_held;
    bool m_installed = false;
};

} // namespace kivo
