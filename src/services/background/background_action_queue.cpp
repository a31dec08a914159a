#include "services/background/background_action_queue.h"

#include "services/diagnostics/kivo_log.h"

#include <QStringList>

namespace kivo {

namespace {
const QString kBackgroundActionQueueTag = QStringLiteral("bg");
}

QCoro::Task<> BackgroundActionQueue::enqueue(Action action, QString name, BackgroundPriority priority) {
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if (it->name == name) {
            it->completion->complete();
            it = m_queue.erase(it);
        } else {
            ++it;
        }
    }
    auto completion = std::make_shared<Completion>();
    auto pos = std::find_if(m_queue.begin(), m_queue.end(), [&](const Entry &e) { return e.priority > priority; });
    m_queue.insert(pos, Entry{std::move(name), priority, std::move(action), completion});
    startDrain();
    co_await completion->wait();
}

bool BackgroundActionQueue::shouldDeferIdleWork() const {
    return std::any_of(m_queue.begin(), m_queue.end(),
                       [](const Entry &e) { return e.priority == BackgroundPriority::high; });
}

void BackgroundActionQueue::setPaused(bool paused) {
    if (paused == m_paused)
        return;
    m_paused = paused;
    if (paused) {
        KivoLog::i(kBackgroundActionQueueTag, QStringLiteral("queue pause pending=%1").arg(pendingCount()));
        return;
    }
    m_resumedAtMs = m_clock.monotonicMs();
    m_lowGapPending = false;
    KivoLog::i(kBackgroundActionQueueTag, QStringLiteral("queue resume pending=%1").arg(pendingCount()));
    startDrain();
}

void BackgroundActionQueue::setColdStartMode(bool on) {
    if (on == m_coldStart)
        return;
    m_coldStart = on;
    if (!on)
        m_lowGapPending = true;
    KivoLog::i(kBackgroundActionQueueTag, QStringLiteral("queue coldStart=%1 pending=%2")
                                              .arg(on ? QStringLiteral("on") : QStringLiteral("off"))
                                              .arg(pendingCount()));
}

int BackgroundActionQueue::cancelPending(const QSet<QString> &names) {
    if (m_queue.empty())
        return 0;
    std::deque<Entry> kept;
    int dropped = 0;
    for (auto &e : m_queue) {
        if (names.contains(e.name)) {
            e.completion->complete();
            ++dropped;
        } else {
            kept.push_back(std::move(e));
        }
    }
    if (dropped == 0) {
        // Nothing was moved out of a dropped entry; the kept ones are all.
        m_queue = std::move(kept);
        return 0;
    }
    m_queue = std::move(kept);
    QStringList ids(names.begin(), names.end());
    KivoLog::i(kBackgroundActionQueueTag, QStringLiteral("queue cancelPending dropped=%1 pending=%2 ids=%3")
                                              .arg(dropped)
                                              .arg(pendingCount())
                                              .arg(ids.join(QLatin1Char(','))));
    return dropped;
}

void BackgroundActionQueue::startDrain() {
    if (m_draining)
        return;
    drain(); // detached; QCoro keeps the frame until it ends
}

QCoro::Task<> BackgroundActionQueue::sleep(std::int64_t ms) {
    auto c = std::make_shared<Completion>();
    if (ms <= 0)
        c->complete();
    else
        m_clock.callAfter(ms, nullptr, [c] { c->complete(); });
    co_await c->wait();
}

QCoro::Task<> BackgroundActionQueue::drain() {
    const std::shared_ptr<bool> alive = m_alive;
    m_draining = true;
    try {
        while (!m_queue.empty() && !m_paused) {
            const Entry &head = m_queue.front();
            if (head.priority == BackgroundPriority::low && m_resumedAtMs) {
                const std::int64_t since = m_clock.monotonicMs() - *m_resumedAtMs;
                if (since < kResumeGraceMs) {
                    const std::int64_t cap = m_queue.size() > 1 ? 250 : 50;
                    co_await sleep(std::min(kResumeGraceMs - since, cap));
                    if (!*alive)
                        co_return;
                    continue;
                }
            }
            if (head.priority == BackgroundPriority::low && m_lowGapPending) {
                m_lowGapPending = false;
                co_await sleep(m_coldStart ? kColdStartLowGapMs : kLowGapMs);
                if (!*alive)
                    co_return;
                if (m_paused || m_queue.empty())
                    break;
                continue;
            }
            Entry entry = std::move(m_queue.front());
            m_queue.pop_front();
            const std::int64_t started = m_clock.monotonicMs();
            try {
                co_await entry.action();
                entry.completion->complete();
            } catch (...) {
                entry.completion->fail(std::current_exception());
            }
            if (!*alive)
                co_return;
            const std::int64_t elapsed = m_clock.monotonicMs() - started;
            const QString line = entry.name + QStringLiteral(" ran in %1ms priority=%2 depth=%3")
                                                  .arg(elapsed)
                                                  .arg(kBackgroundPriorityNames.name(entry.priority))
                                                  .arg(pendingCount());
            if (elapsed < 500)
                KivoLog::i(kBackgroundActionQueueTag, line);
            else
                KivoLog::w(kBackgroundActionQueueTag, line);
            if (entry.priority == BackgroundPriority::low && !m_queue.empty() && (m_coldStart || m_resumedAtMs))
                m_lowGapPending = true;
            co_await sleep(m_coldStart && !m_queue.empty() ? kColdStartPauseMs : 0);
            if (!*alive)
                co_return;
        }
    } catch (...) {
    }
    m_draining = false;
    if (!m_paused && !m_queue.empty())
        startDrain();
}

} // namespace kivo
