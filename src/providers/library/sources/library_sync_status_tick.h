#pragma once

#include "compat/defer_notify.h"

namespace kivo {

// The small second notifier of a library: per-source sync status texts.
class LibrarySyncStatusTick : public DeferNotifyIfBuilding {
    Q_OBJECT
public:
    explicit LibrarySyncStatusTick(QObject *parent = nullptr) : DeferNotifyIfBuilding(parent) {}
    // Notifies only when someone listens.
    void tick();
    void dispose() { m_disposed = true; }
    bool isDisposed() const { return m_disposed; }

protected:
    bool notifyDisposed() const override { return m_disposed; }

private:
    bool m_disposed = false;
};

} // namespace kivo
