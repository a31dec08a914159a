/*
 * Keeps long work from blocking the event loop: the work is cut into slices measured by a
 * Stopwatch, and the loop gets a turn between them. A loop calls yieldUiSlice for an item, which
 * goes through yieldUiIfDue to uiSliceOverBudget and, when the slice is used up, on to endUiSlice.
 * The budget check also writes its time into the stopwatch, so the next check depends on it. The
 * stream collectors take the same path while they gather or join chunks.
 */
#include "compat/ui_yield.h"

#include "compat/frame_scheduler.h"
#include "compat/signal_latch.h"
#include "core/errors.h"
#include "services/diagnostics/ui_stall_watchdog.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace kivo {

QCoro::Task<> yieldAfterWorkerChunk() { co_await QCoro::sleepFor(1ms); }

QCoro::Task<> pumpUi(QString label) {
    UiStallWatchdog::noteYield(label.isEmpty() ? QStringLiteral("pumpUi") : label);
    co_await QCoro::sleepFor(16ms);
    FrameScheduler *fs = FrameScheduler::instance();
    if (!fs)
        co_return;
    if (fs->isIdle())
        fs->scheduleFrame();
    const auto ended = SignalLatch::onNext(fs, &FrameScheduler::frameEnded);
    auto waiting = qCoro(ended.get(), &SignalLatch::opened, 64ms);
    co_await waiting;
}

qint64 Stopwatch::monotonicUsOf(const Clock &clock) {
    // Other clocks are read in whole milliseconds and scaled, so 5 ms reads as 5000.
    if (&clock != &Clock::system())
        return clock.monotonicMs() * 1000;
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool uiSliceOverBudget(Stopwatch &stopwatch) {
    const qint64 elapsed = stopwatch.elapsedUs();
    const qint64 last = stopwatch.m_lastCheckUs;
    stopwatch.m_lastCheckUs = elapsed;
    if (elapsed > kUiSliceMs * 1000)
        return true;
    // The time since the previous check stands for the cost of the next stretch: with checks at
    // 5000 and 6600 us, 6600 + 1600 = 8200 passes 8000, so the slice ends although it is still
    // under 7 ms. The first check after a reset finds -1 in last and predicts nothing.
    return stopwatch.onSystemClock() && last >= 0 && elapsed + (elapsed - last) > kUiSliceGoalMs * 1000;
}

QCoro::Task<> endUiSlice(Stopwatch &stopwatch, QString label) {
    UiStallWatchdog::noteYield(label, stopwatch.elapsedMs());
    co_await yieldAfterWorkerChunk();
    // Restarted only after the wait, so the wait is not charged to the next slice.
    stopwatch.reset();
}

QCoro::Task<> yieldUiIfDue(Stopwatch &stopwatch, QString label) {
    if (!uiSliceOverBudget(stopwatch))
        co_return;
    co_await endUiSlice(stopwatch, std::move(label));
}

QCoro::Task<> yieldUiSlice(Stopwatch &stopwatch, qsizetype index, int checkMask, QString label) {
    if (uiSliceCheckDue(index, checkMask))
        co_await yieldUiIfDue(stopwatch, std::move(label));
}

QCoro::Task<std::vector<QByteArray>> collectChunksYielding(QCoro::AsyncGenerator<QByteArray> stream, qint64 maxBytes,
                                                           QString tooLargeMessage) {
    const QString download = QStringLiteral("download");
    Stopwatch slice;
    qint64 total = 0;
    std::vector<QByteArray> chunks;
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        // The loop ran while the piece was awaited: only the work since counts.
        slice.reset();
        QByteArray chunk = *it;
        total += chunk.size();
        // Checked before the piece is stored; a total of exactly maxBytes still passes.
        if (total > maxBytes)
            throw UserFacingError(tooLargeMessage);
        if (!chunk.isEmpty())
            chunks.push_back(std::move(chunk));
        co_await yieldUiIfDue(slice, download);
        co_await ++it;
    }
    co_return chunks;
}

QCoro::Task<QByteArray> collectBytesYielding(QCoro::AsyncGenerator<QByteArray> stream, qint64 maxBytes,
                                             QString tooLargeMessage) {
    QCoro::Task<std::vector<QByteArray>> collecting =
        collectChunksYielding(std::move(stream), maxBytes, std::move(tooLargeMessage));
    std::vector<QByteArray> chunks = co_await collecting;
    const QString download = QStringLiteral("download");
    Stopwatch slice;
    qint64 total = 0;
    for (const QByteArray &chunk : chunks)
        total += chunk.size();
    if (chunks.empty())
        co_return QByteArray();
    if (chunks.size() == 1)
        co_return std::move(chunks.front());
    // Copied in blocks (a piece can be megabytes, and the first touch of fresh
    // pages is slow), each piece freed once copied.
    constexpr qsizetype kCopyBlock = 64 * 1024;
    // Can start uninitialized because total is the sum of the chunk sizes, so the copies below
    // overwrite every byte.
    QByteArray out(static_cast<qsizetype>(total), Qt::Uninitialized);
    qsizetype at = 0;
    for (QByteArray &chunk : chunks) {
        // A chunk of 150000 bytes is copied as 65536, 65536 and 18928, with a budget check after
        // each block.
        for (qsizetype from = 0; from < chunk.size(); from += kCopyBlock) {
            const qsizetype n = std::min(kCopyBlock, chunk.size() - from);
            std::memcpy(out.data() + at, chunk.constData() + from, static_cast<size_t>(n));
            at += n;
            co_await yieldUiIfDue(slice, download);
        }
        chunk = QByteArray();
    }
    co_return out;
}

} // namespace kivo
