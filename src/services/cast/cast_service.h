#pragma once

#include <QObject>

namespace kivo {

// Casting of a profile's library to receivers on the local network. A change
// notifier; dispose() stops it, after which it notifies nothing.
class CastService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void notifyListeners();
    void dispose();
    bool isDisposed() const { return m_disposed; }

signals:
    void changed();

private:
    bool m_disposed = false;
};

} // namespace kivo
