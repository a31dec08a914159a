#pragma once

#include <QObject>
#include <coroutine>
#include <memory>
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

    // The next emission of `signal` from `sender` opens a new latch; awaiting
    // its `opened` (emitted once) is safe where `signal` can fire twice before
    // a queued awaiter runs.
    template <typename Sender, typename Signal>
    static std::shared_ptr<SignalLatch> onNext(Sender *sender, Signal signal) {
        auto latch = std::make_shared<SignalLatch>();
        QObject::connect(sender, signal, latch.get(), [raw = latch.get()] { raw->open(); });
        return latch;
    }

signals:
    void opened();

private:
    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace kivo
