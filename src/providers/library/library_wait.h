// Waits of the library's topic groups on its injectable clock.
#pragma once

#include "core/clock.h"
#include "services/background/completion.h"

#include "compat/detach.h"

#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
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

// The value of the task `start` makes, or none once `ms` passed on `clock`
// (or `context` went) before it came; a failure before then propagates. A
// task that is given up runs on to its end, its value dropped.
template <typename T>
QCoro::Task<std::optional<T>> valueWithin(Clock &clock, QObject *context, std::int64_t ms,
                                          std::function<QCoro::Task<T>()> start, const QString &tag) {
    struct Race {
        Completion done;
        std::optional<T> value;
        std::exception_ptr error;
    };
    auto race = std::make_shared<Race>();
    detach(
        [](std::function<QCoro::Task<T>()> start, std::shared_ptr<Race> race) -> QCoro::Task<> {
            try {
                T value = co_await start();
                if (!race->done.isDone())
                    race->value = std::move(value);
            } catch (...) {
                if (!race->done.isDone())
                    race->error = std::current_exception();
            }
            race->done.complete();
        }(std::move(start), race),
        tag);
    Clock::Timer timer = clock.callAfter(ms, context, [race] { race->done.complete(); });
    const QMetaObject::Connection watch =
        QObject::connect(context, &QObject::destroyed, [race] { race->done.complete(); });
    co_await race->done.wait();
    timer.cancel();
    QObject::disconnect(watch);
    if (race->error)
        std::rethrow_exception(race->error);
    co_return std::move(race->value);
}

} // namespace kivo
