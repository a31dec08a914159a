// Waits for a task at most a given time on a clock.
#pragma once

#include "core/clock.h"
#include "services/background/completion.h"

#include <QObject>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace kivo {

// The task's value, or none when `ms` passed on `clock` first; the task then
// runs on and its value or failure is dropped. A failure in time reaches the
// caller. The timer belongs to `context`.
template <typename T>
QCoro::Task<std::optional<T>> awaitWithin(QCoro::Task<T> task, Clock &clock, std::int64_t ms,
                                          QObject *context) {
    struct Race {
        Completion done;
        std::optional<T> value;
        std::exception_ptr error;
        bool settled = false;
    };
    auto race = std::make_shared<Race>();
    // Started at once; it keeps the race alive until the task ends.
    auto runner = [](QCoro::Task<T> running, std::shared_ptr<Race> r) -> QCoro::Task<> {
        try {
            r->value.emplace(co_await running);
        } catch (...) {
            r->error = std::current_exception();
        }
        r->settled = true;
        r->done.complete();
    };
    QCoro::Task<> watching = runner(std::move(task), race);
    Clock::Timer timer = clock.callAfter(ms, context, [race] { race->done.complete(); });
    QCoro::Task<> waiting = race->done.wait();
    co_await waiting;
    timer.cancel();
    // A task dropped unfinished runs on and frees itself when it ends.
    if (!race->settled)
        co_return std::nullopt;
    co_await watching;
    if (race->error)
        std::rethrow_exception(race->error);
    co_return std::move(race->value);
}

} // namespace kivo
