#pragma once

#include <functional>
#include <memory>

namespace kivo {

namespace detail {
// Runs `job` once on a compute worker thread; nobody waits for it. `job` must not throw.
void startOnWorkerThread(std::function<void()> job);
} // namespace detail

// Destroys `value` (a large list, map or shared pointer to one) on a worker
// thread, so freeing it does not hold the UI loop. waitForComputeWorkers()
// waits for it too.
template<typename T>
void releaseOnWorker(T value) {
    auto held = std::make_shared<T>(std::move(value));
    detail::startOnWorkerThread([held = std::move(held)]() mutable { held.reset(); });
}

} // namespace kivo
