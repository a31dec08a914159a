// Doubles of the host's side of casting: a scripted Chromecast channel and a
// counting multicast lock.
#pragma once

#include "core/clock.h"
#include "services/cast/cast_channel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

namespace kivo::test {

// Records every call the service makes and answers it as the test says;
// deliver() makes a call from the native side.
class ScriptedCastChannel final : public CastChannel {
public:
    // The answer to a call; may throw CastChannelError. Default: none.
    std::function<QVariant(const QString &method, const QVariant &argument)> answer;
    QList<QPair<QString, QVariant>> calls;
    Handler handler;

    QCoro::Task<QVariant> invoke(QString method, QVariant argument) override {
        calls.append({method, argument});
        if (answer)
            co_return answer(method, argument);
        co_return QVariant();
    }
    void setHandler(Handler h) override { handler = std::move(h); }

    // The service's answer, or the text of its error answer.
    std::variant<QVariant, QString> deliver(const QString &method, const QVariant &argument = {}) {
        if (!handler)
            return QStringLiteral("no handler");
        try {
            return handler(method, argument);
        } catch (const CastChannelError &e) {
            return e.message();
        }
    }
    QStringList methods() const {
        QStringList out;
        for (const auto &c : calls)
            out.append(c.first);
        return out;
    }
    QList<QVariant> argumentsOf(const QString &method) const {
        QList<QVariant> out;
        for (const auto &c : calls)
            if (c.first == method)
                out.append(c.second);
        return out;
    }
};

class CountingMulticastLock final : public MulticastLock {
public:
    int acquired = 0;
    int released = 0;
    QCoro::Task<> acquire() override {
        ++acquired;
        co_return;
    }
    QCoro::Task<> release() override {
        ++released;
        co_return;
    }
};

// Runs a task while a manual clock moves on in 200 ms steps; the time it
// took on that clock goes to *elapsedMs.
template <typename T>
T runOnClock(QCoro::Task<T> task, ManualClock &clock, std::int64_t *elapsedMs = nullptr,
             std::int64_t limitMs = 120000) {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    auto drive = [](QCoro::Task<T> t, std::optional<T> &v, std::exception_ptr &e, bool &d) -> QCoro::Task<> {
        try {
            v = co_await t;
        } catch (...) {
            e = std::current_exception();
        }
        d = true;
    };
    auto running = drive(std::move(task), value, error, done);
    const std::int64_t start = clock.monotonicMs();
    QElapsedTimer real;
    real.start();
    for (int spins = 0; !done; ++spins) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done)
            break;
        if (real.elapsed() > 60000)
            throw std::runtime_error("the task did not end");
        // Without a timer pending the task waits for real input (a socket):
        // time stands still meanwhile.
        if (clock.pendingTimers() == 0) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
            continue;
        }
        if (spins % 3 == 2) {
            if (clock.monotonicMs() - start > limitMs)
                throw std::runtime_error("the task did not end on the manual clock");
            clock.advanceMs(200);
        }
    }
    if (elapsedMs)
        *elapsedMs = clock.monotonicMs() - start;
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

} // namespace kivo::test
