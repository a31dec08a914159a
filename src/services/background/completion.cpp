#include "services/background/completion.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kivo {

void Completion::complete() {
    finish();
}

void Completion::fail(std::exception_ptr error) {
    if (m_done)
        return;
    m_error = std::move(error);
    finish();
}

void Completion::finish() {
    if (m_done)
        return;
    m_done = true;
    for (auto h : std::exchange(m_waiters, {}))
        QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
}

QCoro::Task<> Completion::wait() {
    co_await Awaiter{this};
    if (m_error)
        std::rethrow_exception(m_error);
}

} // namespace kivo
