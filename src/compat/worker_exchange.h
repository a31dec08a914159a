#pragma once

#include "compat/kivo_compute.h"
#include "compat/worker_channel.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stop_token>

namespace kivo {

// One worker thread that talks with the UI side through two typed channels:
// messages in (ended by endInput), messages out (ended by the worker
// returning). A failure of the worker body is held apart from the messages
// and raised by the UI side's next receive() or throwIfFailed(), so a result
// is never assembled after the worker failed. Messages move between the
// threads; nothing is copied.
//
// Every exchange must end with co_await finish(), also on failure paths: it
// ends the input, asks the worker to stop and waits for it.
template <typename In, typename Out> class WorkerExchange {
    struct Shared {
        ToWorker<std::optional<In>> in;
        ToUi<std::optional<Out>> out;
        std::stop_source stop;
        std::mutex errorMutex;
        std::exception_ptr error;
    };

public:
    // The worker's side.
    class Worker {
    public:
        // The next message; none once the input has ended or a stop was asked for.
        std::optional<In> receive() {
            if (m_shared->stop.stop_requested())
                return std::nullopt;
            return m_shared->in.receive();
        }
        void send(Out message) { m_shared->out.send(std::move(message)); }
        std::stop_token stopToken() const { return m_shared->stop.get_token(); }

    private:
        friend class WorkerExchange;
        explicit Worker(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
        std::shared_ptr<Shared> m_shared;
    };

    using Body = std::function<void(Worker &)>;

    // Starts the worker at once. Call on the UI thread.
    explicit WorkerExchange(Body body) : m_shared(std::make_shared<Shared>()) {
        std::shared_ptr<Shared> shared = m_shared;
        std::function<void()> job = [shared, body = std::move(body)] {
            Worker worker(shared);
            try {
                body(worker);
            } catch (...) {
                std::lock_guard lock(shared->errorMutex);
                if (!shared->error)
                    shared->error = std::current_exception();
            }
            shared->out.send(std::nullopt);
        };
        m_done.emplace(detail::runConversationWorker(std::move(job)));
    }
    WorkerExchange(const WorkerExchange &) = delete;
    WorkerExchange &operator=(const WorkerExchange &) = delete;

    void send(In message) { m_shared->in.send(std::move(message)); }
    // Messages sent that the worker has not taken yet.
    std::size_t pendingInput() { return m_shared->in.pending(); }
    void endInput() {
        if (m_inputEnded)
            return;
        m_inputEnded = true;
        m_shared->in.send(std::nullopt);
    }

    // Throws the worker's failure when one is held.
    void throwIfFailed() {
        std::exception_ptr error;
        {
            std::lock_guard lock(m_shared->errorMutex);
            error = m_shared->error;
        }
        if (error)
            std::rethrow_exception(error);
    }

    // The next message; none at the end. Throws the worker's failure.
    QCoro::Task<std::optional<Out>> receive() {
        if (m_outputEnded) {
            throwIfFailed();
            co_return std::nullopt;
        }
        std::optional<Out> message = co_await m_shared->out.receive();
        if (!message)
            m_outputEnded = true;
        throwIfFailed();
        co_return message;
    }

    // Ends the input, asks the worker to stop and waits until it has returned.
    QCoro::Task<> finish() {
        if (m_finished)
            co_return;
        m_finished = true;
        m_shared->stop.request_stop();
        endInput();
        co_await std::move(*m_done);
    }

private:
    std::shared_ptr<Shared> m_shared;
    std::optional<QCoro::Task<>> m_done;
    bool m_inputEnded = false;
    bool m_outputEnded = false;
    bool m_finished = false;
};

} // namespace kivo
