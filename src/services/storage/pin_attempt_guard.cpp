/*
 * Delays repeated wrong PINs using a small JSON entry that holds the failure count and the time of
 * the last failure. An attempt reads that entry, waits out what is left of the delay, runs the
 * caller's check, and then removes the entry or writes a higher count. The state lives in the
 * store rather than in the guard, so separate guards on the same key share it.
 */
#include "services/storage/pin_attempt_guard.h"

#include "compat/signal_latch.h"
#include "core/clock.h"
#include "core/json.h"
#include "services/storage/secure_store.h"

#include <QPointer>
#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

struct FailureState {
    int failures = 0;
    std::int64_t lastFailureMs = 0;
};

FailureState parseState(const std::optional<QString> &text) {
    FailureState state;
    if (!text || text->isEmpty())
        return state;
    try {
        const Json object = Json::parse(text->toStdString());
        if (!object.is_object())
            return state;
        const auto f = object.find("failures");
        const auto t = object.find("lastFailureAt");
        // Negative counts become 0, and the upper bound leaves room for the later + 1 without
        // overflowing an int.
        if (f != object.end() && f->is_number_integer())
            state.failures = int(std::clamp<std::int64_t>(f->get<std::int64_t>(), 0, 1'000'000));
        if (t != object.end() && t->is_number_integer())
            state.lastFailureMs = t->get<std::int64_t>();
    } catch (const std::exception &) {
        // A damaged entry must not lift the delay: wait as after one failure
        // too many, counted from now.
        state.failures = PinAttemptGuard::kFreeAttempts + 1;
        // The largest time makes the elapsed time negative, which selects the whole delay. With 4
        // failures that is 2000 ms, and failures() reports 4 as well.
        state.lastFailureMs = std::numeric_limits<std::int64_t>::max();
    }
    return state;
}

QCoro::Task<> waitOn(Clock &clock, std::int64_t delayMs) {
    if (delayMs <= 0)
        co_return;
    SignalLatch latch;
    // The timer callback may outlive this coroutine. The QPointer turns null when the latch is
    // destroyed, so a late callback does nothing.
    QPointer<SignalLatch> guard(&latch);
    clock.callAfter(delayMs, &latch, [guard] {
        if (guard)
            guard->open();
    });
    co_await latch.wait();
}

} // namespace

PinAttemptGuard::PinAttemptGuard(SecureStore *secure, QString key, Clock &clock)
    : m_secure(secure), m_key(std::move(key)), m_clock(&clock) {}

std::int64_t PinAttemptGuard::delayAfterFailures(int failures) {
    if (failures <= kFreeAttempts)
        return 0;
    // Failure 4 gives 2000 ms, 5 gives 4000 and 11 gives 256000; 12 would give 512000 and is cut
    // to 300000. Limiting the doublings to 20 keeps the shift in range for very large counts.
    const int doublings = std::min(failures - kFreeAttempts - 1, 20);
    return std::min(kBaseDelayMs << doublings, kMaxDelayMs);
}

QCoro::Task<int> PinAttemptGuard::failures() {
    auto step1 = m_secure->read(m_key);
    const std::optional<QString> text = co_await step1;
    co_return parseState(text).failures;
}

QCoro::Task<bool> PinAttemptGuard::attempt(std::function<QCoro::Task<bool>()> check) {
    SecureStore *secure = m_secure;
    const QString key = m_key;
    Clock &clock = *m_clock;
    auto step2 = secure->read(key);
    const std::optional<QString> stored = co_await step2;
    const FailureState state = parseState(stored);
    const std::int64_t delay = delayAfterFailures(state.failures);
    if (delay > 0) {
        // Time already passed counts towards the delay: with 5 failures and 1500 ms gone, 2500 of
        // the 4000 ms remain.
        const std::int64_t since = clock.nowMs() - state.lastFailureMs;
        // A last failure "in the future" (clock set back, damaged entry) waits the whole delay.
        const std::int64_t remaining = since < 0 ? delay : std::max<std::int64_t>(0, delay - since);
        auto step3 = waitOn(clock, remaining);
        co_await step3;
    }
    // Called only after the wait. If the check throws, the exception leaves here and the stored
    // count stays as it was.
    auto step4 = check();
    const bool ok = co_await step4;
    if (ok) {
        if (state.failures > 0) {
            auto cleared = secure->remove(key);
            co_await cleared;
        }
        co_return true;
    }
    // Read again: another attempt may have failed meanwhile.
    auto step5 = secure->read(key);
    const std::optional<QString> latest = co_await step5;
    const FailureState now = parseState(latest);
    Json record = Json::object();
    // The larger count wins, so overlapping failures add up: if this attempt began at 3 and the
    // entry now says 4, it writes 5.
    record["failures"] = std::max(now.failures, state.failures) + 1;
    record["lastFailureAt"] = clock.nowMs();
    auto step6 = secure->write(key, QString::fromStdString(record.dump()));
    co_await step6;
    co_return false;
}

QCoro::Task<> PinAttemptGuard::reset() {
    auto step7 = m_secure->remove(m_key);
    co_await step7;
}

} // namespace kivo
