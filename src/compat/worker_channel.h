#pragma once

#include <QMetaObject>
#include <QObject>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace kivo {

// Messages from the UI side to a worker thread: the worker blocks in receive().
template <typename Msg> class ToWorker {
public:
    void send(Msg m) {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(m));
        }
        m_cv.notify_one();
    }
    Msg receive() {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return !m_queue.empty(); });
        Msg m = std::move(m_queue.front());
        m_queue.pop_front();
        return m;
    }
    // Messages sent and not yet received.
    std::size_t pending() {
        std::lock_guard lock(m_mutex);
        return m_queue.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Msg> m_queue;
};

// Messages from a worker thread to the UI side: the UI awaits the next
// message; deliveries resume it from the event loop of the thread that made
// the channel. Make it on the UI thread and drop it there.
template <typename Msg> class ToUi {
    struct Shared {
        std::mutex mutex;
        std::deque<Msg> queue;
        std::coroutine_handle<> waiter; // UI thread only
    };

public:
    ToUi() : m_shared(std::make_shared<Shared>()), m_anchor(std::make_unique<QObject>()) {}

    void send(Msg m) {
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->queue.push_back(std::move(m));
        }
        std::weak_ptr<Shared> weak = m_shared;
        QMetaObject::invokeMethod(
            m_anchor.get(),
            [weak] {
                auto s = weak.lock();
                if (!s)
                    return;
                std::coroutine_handle<> h;
                {
                    // A wake-up posted for a message that an earlier receive
                    // already took must not resume a waiter on an empty queue.
                    std::lock_guard lock(s->mutex);
                    if (!s->waiter || s->queue.empty())
                        return;
                    h = std::exchange(s->waiter, {});
                }
                h.resume();
            },
            Qt::QueuedConnection);
    }

    struct Receive {
        Shared *s;
        bool await_ready() {
            std::lock_guard lock(s->mutex);
            return !s->queue.empty();
        }
        bool await_suspend(std::coroutine_handle<> h) {
            std::lock_guard lock(s->mutex);
            if (!s->queue.empty())
                return false;
            s->waiter = h;
            return true;
        }
        Msg await_resume() {
            std::lock_guard lock(s->mutex);
            Msg m = std::move(s->queue.front());
            s->queue.pop_front();
            return m;
        }
    };
    // co_await: the next message.
    Receive receive() { return Receive{m_shared.get()}; }

private:
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QObject> m_anchor; // lives on the UI thread
};

} // namespace kivo
