/*
 * Chains jobs through latches, so that each waits for the one enqueued before it. enqueue calls
 * enter, waitFor, begin and leave in that order, and m_tail holds the latch of the newest job.
 */
#include "sync_worker/sync_scheduler.h"

#include "compat/signal_latch.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/ui_stall_watchdog.h"

#include <QTimer>
#include <algorithm>

namespace kivo {

// Never deleted, so the pointer given to the watchdog stays valid until the process ends.
SyncScheduler &SyncScheduler::instance() {
    static SyncScheduler *scheduler = [] {
        auto *created = new SyncScheduler;
        UiStallWatchdog::setSyncScheduler(created);
        return created;
    }();
    return *scheduler;
}

SyncScheduler::Turn SyncScheduler::enter(const QString &key) {
    m_depth = std::clamp(m_depth + 1, 0, kMaxDepth);
    KivoLog::i(QStringLiteral("sync"), QStringLiteral("scheduler enqueue %1 depth=%2").arg(key).arg(m_depth));
    Turn turn{m_tail, std::make_shared<SignalLatch>()};
    m_tail = turn.own;
    return turn;
}

QCoro::Task<> SyncScheduler::waitFor(Turn turn) {
    // No previous latch means the queue was idle, and the job starts without suspending.
    if (turn.previous && !turn.previous->isOpen())
        co_await turn.previous->wait();
}

void SyncScheduler::begin(const QString &key) {
    m_runningKey = key;
    KivoLog::i(QStringLiteral("sync"), QStringLiteral("scheduler start ") + key);
}

void SyncScheduler::leave(const Turn &turn, const QString &key) {
    m_depth = std::clamp(m_depth - 1, 0, kMaxDepth);
    m_runningKey.reset();
    KivoLog::i(QStringLiteral("sync"), QStringLiteral("scheduler done %1 depth=%2").arg(key).arg(m_depth));
    // Cleared only when no later job has queued. Otherwise the next enter would find no
    // predecessor and run beside the waiting job.
    if (m_tail == turn.own)
        m_tail.reset();
    // The next job starts from the event loop, not inside this one's frame.
    std::shared_ptr<SignalLatch> own = turn.own;
    QTimer::singleShot(0, own.get(), [own] { own->open(); });
}

} // namespace kivo
