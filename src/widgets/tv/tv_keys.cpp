/*
 * Classifies remote-control keys and tracks which keys are physically held. Once installed, the
 * tracker filters the application's events, passes window-level key events to note(), and keeps
 * the held set that anySelectKeyHeld() searches.
 */
#include "widgets/tv/tv_keys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

namespace kivo {

namespace {

// The QPointer turns null when the tracker is destroyed, so instance() then returns null and not a
// dangling pointer.
QPointer<KeyStateTracker> &installed() {
    static QPointer<KeyStateTracker> tracker;
    return tracker;
}

} // namespace

bool isTvSelectKey(int key) {
    return key == Qt::Key_Select || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

bool isTvBackKey(int key) {
    return key == Qt::Key_Escape || key == Qt::Key_Back;
}

bool isTvMenuKey(int key) {
    return key == Qt::Key_Menu;
}

bool isTvArrowKey(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

int tvRemoteKeyFromKeysym(quint32 keysym) {
    // XF86ChannelUp and XF86ChannelDown.
    switch (keysym) {
    case 0x10081192:
        return Qt::Key_ChannelUp;
    case 0x10081193:
        return Qt::Key_ChannelDown;
    default:
        return 0;
    }
}

KeyStateTracker::KeyStateTracker(QObject *parent) : QObject(parent) {}

KeyStateTracker::~KeyStateTracker() {
    // The application object may already be gone when the tracker is destroyed.
    if (m_installed && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

KeyStateTracker *KeyStateTracker::instance() {
    return installed().data();
}

// Calling this again does not add a second filter, but it does make this tracker the one
// instance() returns. Without an application object the filter is left for a later call.
void KeyStateTracker::install() {
    if (!m_installed && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        m_installed = true;
    }
    installed() = this;
}

bool KeyStateTracker::anySelectKeyHeld() const {
    for (int key : m_held)
        if (isTvSelectKey(key))
            return true;
    return false;
}

void KeyStateTracker::notePress(int key, bool autoRepeat) {
    if (!autoRepeat)
        m_held.insert(key);
}

// Auto-repeat can send release and press pairs while a key stays down; counting them would make a
// held key look released.
void KeyStateTracker::noteRelease(int key, bool autoRepeat) {
    if (!autoRepeat)
        m_held.remove(key);
}

void KeyStateTracker::note(const QKeyEvent &event) {
    if (event.type() == QEvent::KeyPress)
        notePress(event.key(), event.isAutoRepeat());
    else if (event.type() == QEvent::KeyRelease)
        noteRelease(event.key(), event.isAutoRepeat());
}

// Deactivation calls clear() because a key let go while another application has the focus may send
// no release here.
bool KeyStateTracker::eventFilter(QObject *watched, QEvent *event) {
    // A key event passes the filter once per receiver on its way up; only the
    // window's copy counts.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched->isWindowType())
        note(*static_cast<QKeyEvent *>(event));
    else if (event->type() == QEvent::ApplicationDeactivate)
        clear();
    // The tracker only observes, so the event goes on to its receiver.
    return false;
}

} // namespace kivo
