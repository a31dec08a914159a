#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <qcoro/qcorotask.h>

namespace kivo {

class Clock;
class SecureStore;

// Slows down guessing of a PIN: after kFreeAttempts wrong PINs in a row each
// further attempt first waits a delay that doubles with every failure (capped),
// counted from the last failure. The count and the time of the last failure
// live in a secure entry, so a restart does not reset them; a right PIN
// clears the entry.
class PinAttemptGuard {
public:
    static constexpr int kFreeAttempts = 3;
    static constexpr std::int64_t kBaseDelayMs = 2000;
    static constexpr std::int64_t kMaxDelayMs = 5 * 60 * 1000;

    // `key` names the secure entry of the count.
    PinAttemptGuard(SecureStore *secure, QString key, Clock &clock);

    // The wait before the next attempt after `failures` wrong PINs in a row.
    static std::int64_t delayAfterFailures(int failures);

    // Waits what the stored failures ask for, then runs `check` and records its
    // outcome. Failures of the secure store pass to the caller.
    QCoro::Task<bool> attempt(std::function<QCoro::Task<bool>()> check);
    // Forgets the failures (a new or removed PIN).
    QCoro::Task<> reset();
    // Stored failures in a row (0 when none or unreadable).
    QCoro::Task<int> failures();

private:
    SecureStore *m_secure;
    QString m_key;
    Clock *m_clock;
};

} // namespace kivo
