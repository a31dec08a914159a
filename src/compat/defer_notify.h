#pragma once

#include <QObject>

namespace kivo {

// Change-notifier base of the big state holders: a change raised while a
// frame is being built is delivered once after that frame; any number raised
// during the same frame merge into that one delivery. Listeners connect to
// changed().
class DeferNotifyIfBuilding : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The ordinary notification; nothing while the host's gate is closed.
    void notifyListeners();
    // Delivered even while the gate is closed.
    void notifyListenersIgnoringGate();

signals:
    void changed();

protected:
    // True once the host is disposed; nothing is delivered then.
    virtual bool notifyDisposed() const { return false; }
    // True while the host suspends its ordinary notifications.
    virtual bool notifyGateClosed() const { return false; }
    // Runs just before each delivery.
    virtual void onNotifyDelivered() {}

private:
    void notifyNowOrDefer(bool respectGate);
    void deliver();

    bool m_deferredNotifyPending = false;
};

} // namespace kivo
