#pragma once

#include "compat/ui_yield.h"
#include "services/diagnostics/ui_stall_watchdog.h"

#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace kivo {

namespace detail {
// Runs `job` once on a worker thread; completes on the calling thread after it.
// `job` must not throw.
QCoro::Task<> runOnWorkerThread(std::function<void()> job);
// The same for a worker that waits on its caller's messages while it runs:
// it never takes a thread the computations need.
QCoro::Task<> runConversationWorker(std::function<void()> job);

template<typename R>
struct ComputeOutcome {
    std::optional<R> value;
    std::exception_ptr error;
};

template<typename R, typename F>
    requires(!std::is_void_v<R>)
QCoro::Task<R> computeOnWorker(std::shared_ptr<F> fn) {
    auto outcome = std::make_shared<ComputeOutcome<R>>();
    // Lambdas are built outside co_await expressions: GCC 12 destroys such
    // temporaries twice.
    std::function<void()> job = [fn, outcome] {
        try {
            outcome->value.emplace((*fn)());
        } catch (...) {
            outcome->error = std::current_exception();
        }
    };
    QCoro::Task<> run = runOnWorkerThread(std::move(job));
    co_await run;
    co_await yieldAfterWorkerChunk();
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->value);
}

template<typename R, typename F>
    requires std::is_void_v<R>
QCoro::Task<> computeOnWorker(std::shared_ptr<F> fn) {
    auto error = std::make_shared<std::exception_ptr>();
    std::function<void()> job = [fn, error] {
        try {
            (*fn)();
        } catch (...) {
            *error = std::current_exception();
        }
    };
    QCoro::Task<> run = runOnWorkerThread(std::move(job));
    co_await run;
    co_await yieldAfterWorkerChunk();
    if (*error)
        std::rethrow_exception(*error);
}
} // namespace detail

// Waits until every computation started so far has finished (shutdown).
void waitForComputeWorkers();

// A named one-shot computation on a worker thread. `fn` and what it captures
// move to the worker; its result (or its failure) comes back to the caller
// inside the watchdog span `debugLabel` ("compute" when empty).
template<typename F>
auto kivoCompute(F fn, QString debugLabel = {}) -> QCoro::Task<std::invoke_result_t<F &>> {
    using R = std::invoke_result_t<F &>;
    auto shared = std::make_shared<F>(std::move(fn));
    return UiStallWatchdog::span(debugLabel.isEmpty() ? QStringLiteral("compute") : debugLabel,
                                 [shared] { return detail::computeOnWorker<R>(shared); });
}

} // namespace kivo
