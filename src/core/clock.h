#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace kivo {

// Time source and one-shot timers. Services take a Clock so that long timers
// are tested with ManualClock instead of waiting.
class Clock {
public:
    virtual ~Clock() = default;

    // Wall time, microseconds since the Unix epoch (UTC).
    virtual std::int64_t nowUs() const = 0;
    std::int64_t nowMs() const { return nowUs() / 1000; }
    // Monotonic time in milliseconds from an arbitrary origin.
    virtual std::int64_t monotonicMs() const = 0;

    // Handle of a scheduled call; cancelling twice or after it ran is harmless.
    class Timer {
    public:
        Timer() = default;
        void cancel();
        bool active() const;

    private:
        friend class Clock;
        std::weak_ptr<bool> m_alive;
    };

    // Runs `fn` once after `delayMs`, unless cancelled or `context` died first.
    Timer callAfter(std::int64_t delayMs, QObject *context, std::function<void()> fn);

    // Process-wide system clock.
    static Clock &system();

protected:
    virtual void schedule(std::int64_t delayMs, std::function<void()> fn) = 0;
};

class SystemClock final : public Clock {
public:
    std::int64_t nowUs() const override;
    std::int64_t monotonicMs() const override;

protected:
    void schedule(std::int64_t delayMs, std::function<void()> fn) override;
};

// A clock that moves only when told; timers fire in due order inside advance().
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::int64_t startUs = 1'700'000'000'000'000);

    std::int64_t nowUs() const override { return m_nowUs; }
    std::int64_t monotonicMs() const override { return m_monoUs / 1000; }

    void advanceMs(std::int64_t ms);
    void advanceUs(std::int64_t us);
    // Sets wall time without firing timers or moving monotonic time.
    void setNowUs(std::int64_t us) { m_nowUs = us; }
    std::size_t pendingTimers() const { return m_timers.size(); }

protected:
    void schedule(std::int64_t delayMs, std::function<void()> fn) override;

private:
    std::int64_t m_nowUs;
    std::int64_t m_monoUs = 0;
    std::uint64_t m_seq = 0;
    std::multimap<std::pair<std::int64_t, std::uint64_t>, std::function<void()>> m_timers;
};

} // namespace kivo
