#include "compat/signal_latch.h"

#include <QPointer>

namespace kivo {

void SignalLatch::open() {
    if (m_open)
        return;
    m_open = true;
    QPointer<SignalLatch> self(this);
    const auto waiters = std::move(m_waiters);
    m_waiters.clear();
    for (auto h : waiters)
        h.resume(); // a waiter may free this latch
    if (self)
        emit self->opened();
}

} // namespace kivo
