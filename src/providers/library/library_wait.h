// Waits of the library's topic groups on its injectable clock.
#pragma once

#include "core/clock.h"
#include "services/background/completion.h"

#include <QObject>
#include <memory>
#include <qcoro/qcorotask.h>

namespace kivo {

// Resumes after `ms` on `clock`, or at once when `context` is destroyed
// (the caller then finds its owner gone).
inline QCoro::Task<> sleepOnClock(Clock &clock, QObject *context, std::int64_t ms) {
    auto done = std::make_shared<Completion>();
    Clock::Timer timer = clock.callAfter(ms, context, [done] { done->complete(); });
    const QMetaObject::Connection watch =
        QObject::connect(context, &QObject::destroyed, [done] { done->complete(); });
    co_await done->wait();
    QObject::disconnect(watch);
}

} // namespace kivo
