#pragma once

#include <QObject>
#include <coroutine>
#include <vector>

namespace kivo {

// A one-way gate a coroutine can wait on; opening it twice does nothing.
class SignalLatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isOpen() const { return m_open; }
    void open();
    struct Awaiter {
        SignalLatch *latch;
        bool await_ready() const noexcept { return latch->m_open; }
        void await_suspend(std::coroutine_handle<> h) { latch->m_waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
    // co_await: continues once the latch is open, resumed inside open().
    Awaiter wait() { return Awaiter{this}; }

signals:
    void opened();

private:
    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace kivo
