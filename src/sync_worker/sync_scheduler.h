#pragma once

#include "sync_worker/sync_scheduler_state.h"

#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace kivo {

class SignalLatch;

// The process-wide serial queue of catalogue sync jobs: jobs run one at a
// time in the order they were enqueued, whatever their source or kind, each
// after the previous one has ended (with success or failure). No priorities,
// no merging. Event loop of one thread only.
class SyncScheduler final : public SyncSchedulerState {
public:
    static constexpr int kMaxDepth = 1'048'576;

    SyncScheduler() = default;
    SyncScheduler(const SyncScheduler &) = delete;
    SyncScheduler &operator=(const SyncScheduler &) = delete;

    // Created on first use; the stall watchdog reads its state.
    static SyncScheduler &instance();

    // Runs `action` in its turn and gives its value or failure.
    template <typename T> QCoro::Task<T> enqueue(std::function<QCoro::Task<T>()> action, QString key) {
        Turn turn = enter(key);
        // Tasks are named before they are awaited: GCC 12 destroys
        // temporaries of a co_await expression twice.
        QCoro::Task<> waiting = waitFor(turn);
        co_await waiting;
        begin(key);
        std::exception_ptr failure;
        if constexpr (std::is_void_v<T>) {
            try {
                QCoro::Task<T> running = runAction(std::move(action));
                co_await running;
            } catch (...) {
                failure = std::current_exception();
            }
            leave(turn, key);
            if (failure)
                std::rethrow_exception(failure);
        } else {
            std::optional<T> value;
            try {
                QCoro::Task<T> running = runAction(std::move(action));
                value.emplace(co_await running);
            } catch (...) {
                failure = std::current_exception();
            }
            leave(turn, key);
            if (failure)
                std::rethrow_exception(failure);
            co_return std::move(*value);
        }
    }

    int depth() const override { return m_depth; }
    std::optional<QString> runningJobKey() const override { return m_runningKey; }

private:
    // The latch the job waits for (the previous job's) and its own.
    struct Turn {
        std::shared_ptr<SignalLatch> previous;
        std::shared_ptr<SignalLatch> own;
    };

    template <typename T> static QCoro::Task<T> runAction(std::function<QCoro::Task<T>()> action) {
        // A missing action fails its own caller only.
        if (!action)
            throw std::bad_function_call();
        QCoro::Task<T> running = action();
        co_return co_await running;
    }

    Turn enter(const QString &key);
    static QCoro::Task<> waitFor(Turn turn);
    void begin(const QString &key);
    void leave(const Turn &turn, const QString &key);

    std::shared_ptr<SignalLatch> m_tail;
    int m_depth = 0;
    std::optional<QString> m_runningKey;
};

} // namespace kivo
