#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// A one-time event that coroutines wait for. Completing it more than once is
// harmless; waiters resume from the event loop, never inside complete().
class Completion {
public:
    bool isDone() const { return m_done; }
    void complete();
    void fail(std::exception_ptr error);
    // Finishes once completed, rethrowing the failure when there was one.
    QCoro::Task<> wait();

private:
    struct Awaiter {
        Completion *completion;
        bool await_ready() const noexcept { return completion->m_done; }
        void await_suspend(std::coroutine_handle<> h) { completion->m_waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
    void finish();

    bool m_done = false;
    std::exception_ptr m_error;
    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace kivo
