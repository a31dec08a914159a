/*
 * Turns delayed calls into cancellable one-shot timers, over either Qt's event loop or a time line
 * moved by hand. callAfter wraps the function in a closure that shares a flag with the returned
 * handle and passes it to the virtual schedule. Cancelling only clears the flag, so the closure
 * still comes due and then does nothing. The system clock needs a running event loop in the
 * calling thread, while the manual clock runs due closures inside advanceUs.
 */
#include "core/clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

namespace kivo {

void Clock::Timer::cancel() {
    if (auto flag = m_alive.lock())
        *flag = false;
    m_alive.reset();
}

bool Clock::Timer::active() const {
    auto flag = m_alive.lock();
    return flag && *flag;
}

Clock::Timer Clock::callAfter(std::int64_t delayMs, QObject *context, std::function<void()> fn) {
    auto flag = std::make_shared<bool>(true);
    Timer t;
    t.m_alive = flag;
    QPointer<QObject> guard(context);
    // Remembered apart from the guard, because a null guard alone can't tell "no context given"
    // from "the context died".
    const bool hasContext = context != nullptr;
    schedule(delayMs < 0 ? 0 : delayMs, [flag, guard, hasContext, fn = std::move(fn)]() {
        if (!*flag)
            return;
        if (hasContext && !guard)
            return;
        *flag = false;
        fn();
    });
    return t;
}

Clock &Clock::system() {
    static SystemClock clock;
    return clock;
}

std::int64_t SystemClock::nowUs() const {
    return QDateTime::currentMSecsSinceEpoch() * 1000;
}

std::int64_t SystemClock::monotonicMs() const {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

void SystemClock::schedule(std::int64_t delayMs, std::function<void()> fn) {
    // Runs on the calling thread's event loop.
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, fn = std::move(fn)]() {
        timer->deleteLater();
        fn();
    });
    timer->start(static_cast<int>(std::min<std::int64_t>(delayMs, INT32_MAX)));
}

ManualClock::ManualClock(std::int64_t startUs) : m_nowUs(startUs) {}

void ManualClock::schedule(std::int64_t delayMs, std::function<void()> fn) {
    // The sequence number keeps calls due at the same microsecond in the order they were
    // scheduled.
    m_timers.emplace(std::make_pair(m_monoUs + delayMs * 1000, m_seq++), std::move(fn));
}

void ManualClock::advanceMs(std::int64_t ms) { advanceUs(ms * 1000); }

void ManualClock::advanceUs(std::int64_t us) {
    const std::int64_t target = m_monoUs + us;
    // The first entry is looked up anew each round, so calls scheduled by fn count too: advancing
    // 100 ms over a timer at 40 that adds one 30 ms later runs both, at 40 and 70.
    while (!m_timers.empty() && m_timers.begin()->first.first <= target) {
        auto it = m_timers.begin();
        const std::int64_t due = it->first.first;
        auto fn = std::move(it->second);
        m_timers.erase(it);
        m_nowUs += due - m_monoUs;
        m_monoUs = due;
        fn();
    }
    m_nowUs += target - m_monoUs;
    m_monoUs = target;
}

} // namespace kivo
