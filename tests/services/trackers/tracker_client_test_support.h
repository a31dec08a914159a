#pragma once

#include "core/errors.h"
#include "support/run_task.h"

#include <QString>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// Helpers of the tracker client tests.
namespace tracker_test {

template <typename T> struct Run {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

// Starts a task without waiting for it, for tests that move a manual clock.
template <typename T> std::shared_ptr<Run<T>> begin(QCoro::Task<T> task) {
    auto state = std::make_shared<Run<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<Run<T>> s) -> QCoro::Task<> {
        try {
            s->value = co_await t;
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
    }(std::move(task), state);
    return state;
}

inline QString messageFrom(const std::exception_ptr &error) {
    if (!error)
        return QStringLiteral("<no error>");
    try {
        std::rethrow_exception(error);
    } catch (const kivo::UserFacingError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

// The message the task fails with, or "<no error>".
template <typename T> QString failureOf(QCoro::Task<T> task) {
    try {
        kivo::test::runTask(std::move(task));
    } catch (...) {
        return messageFrom(std::current_exception());
    }
    return QStringLiteral("<no error>");
}

} // namespace tracker_test
