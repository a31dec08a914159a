/*
 * Checks the helpers that keep long work from blocking the UI thread: time slices that yield,
 * loops built on them, jobs on worker threads, and freeing large values there. The fixture gives
 * the log a manual clock, and tests hand the same clock to the stopwatch and watchdog when slice
 * timing matters. Worker results are read only after the task or waitForComputeWorkers() has
 * finished. The last test shows that an error in a detached task ends up in the log.
 */
#include "compat/detach.h"
#include "compat/frame_scheduler.h"
#include "compat/kivo_compute.h"
#include "compat/release_on_worker.h"
#include "compat/ui_yield.h"
#include "core/errors.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/ui_stall_watchdog.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>
#include <vector>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

using namespace kivo;
using kivo::test::runTask;

namespace {

class YieldTest : public ::testing::Test {
protected:
    // The watchdog's state is static, so it is reset before and after each test to keep marks and
    // gaps from carrying over.
    void SetUp() override {
        UiStallWatchdog::reset();
        KivoLogOptions o;
        o.clock = &clock;
        o.directory = dir.filePath("logs");
        o.console = [](LogLevel, const QString &) {};
        log = std::make_unique<KivoLog>(o);
        KivoLog::installInstance(log.get());
    }
    void TearDown() override {
        UiStallWatchdog::reset();
        log.reset();
    }
    ManualClock clock;
    test::TempDir dir;
    std::unique_ptr<KivoLog> log;
};

// Counts a piece before yielding it, so the piece that breaks a limit is included. The list is
// taken by value because the generator outlives the temporary passed in.
QCoro::AsyncGenerator<QByteArray> chunks(QList<QByteArray> parts, int *pulled) {
    for (QByteArray p : parts) {
        ++*pulled;
        co_yield p;
    }
}

} // namespace

TEST(UiSlice, ClockIsReadWhenIndexMatchesTheMask) {
    // The clock is read when the index has every bit of the mask set: 127 & 63 is 63, so it is
    // due, while 62 & 63 is 62. With mask 0 that holds for each index.
    const struct {
        qsizetype index;
        int mask;
        bool due;
    } cases[] = {{0, 63, false}, {62, 63, false}, {63, 63, true}, {64, 63, false}, {127, 63, true},
                 {7, 7, true},   {8, 7, false},   {15, 7, true},  {0, 0, true},    {5, 0, true}};
    for (const auto &c : cases)
        EXPECT_EQ(uiSliceCheckDue(c.index, c.mask), c.due) << c.index << "/" << c.mask;
}

TEST_F(YieldTest, YieldsOnlyOnceTheSliceReachedEightMs) {
    UiStallWatchdog::start(&clock);
    Stopwatch sw(clock);
    clock.advanceMs(7);
    clock.setNowUs(clock.nowUs() + 500'000); // wall time only: shows in lastYieldAgeMs
    runTask(yieldUiIfDue(sw));
    // At 7 ms nothing yields: the stopwatch runs on and the last yield looks at least 500 ms old.
    // One more millisecond reaches the 8 ms budget, and the yield restarts the stopwatch and
    // clears the age.
    EXPECT_EQ(sw.elapsedMs(), 7);
    EXPECT_GE(UiStallWatchdog::lastYieldAgeMs(), 500);
    clock.advanceMs(1);
    runTask(yieldUiSlice(sw, 63));
    EXPECT_EQ(sw.elapsedMs(), 0);
    EXPECT_EQ(UiStallWatchdog::lastYieldAgeMs(), 0);
}

// On the system clock the budget is read to the microsecond, and a slice
// also ends where one more stretch of the work since the last check would
// take it past 8 ms. Manual clocks keep whole milliseconds and no look-ahead.
TEST(UiSlice, SliceEndsBeforeItWouldPassEightMs) {
    Stopwatch past;
    while (past.elapsedUs() <= 7000) {
    }
    EXPECT_TRUE(uiSliceOverBudget(past));

    Stopwatch ahead;
    uiSliceOverBudget(ahead);
    // Read after the check, so it is no earlier than the moment the check recorded, and the loop
    // below cannot stop too soon.
    const qint64 checkedAt = ahead.elapsedUs();
    // The next stretch is assumed to last as long as the one since the check, so the slice ends
    // when now + (now - checkedAt) passes 8000. Checked at 1000, that allows 4500 (4500 + 3500 =
    // 8000) but not 4501.
    while (2 * ahead.elapsedUs() - checkedAt <= 8000) {
    }
    EXPECT_TRUE(uiSliceOverBudget(ahead));

    ManualClock manual;
    Stopwatch whole(manual);
    manual.advanceMs(4);
    EXPECT_FALSE(uiSliceOverBudget(whole));
    // 7999 µs counts as 7000 on a manual clock. A look-ahead would end the slice here, since
    // another 3999 µs would not fit; without one it lasts until the full 8 ms.
    manual.advanceUs(3999);
    EXPECT_EQ(whole.elapsedUs(), 7000);
    EXPECT_FALSE(uiSliceOverBudget(whole));
    manual.advanceUs(1);
    EXPECT_TRUE(uiSliceOverBudget(whole));
}

TEST_F(YieldTest, MapAndFilterKeepOrder) {
    EXPECT_TRUE(runTask(mapYielding(std::vector<int>{}, [](int v) { return v * 2; })).empty());
    EXPECT_TRUE(runTask(filterYielding(std::vector<int>{}, [](int) { return true; })).empty());
    std::vector<int> items(1000);
    for (int k = 0; k < 1000; ++k)
        items[k] = k;
    const auto doubled = runTask(mapYielding(items, [](int v) { return QString::number(v * 2); }, "map"));
    ASSERT_EQ(doubled.size(), 1000u);
    EXPECT_EQ(doubled[999], "1998");
    const auto odd = runTask(filterYielding(QList<int>(items.begin(), items.end()), [](int v) { return v % 2; }));
    ASSERT_EQ(odd.size(), 500u);
    EXPECT_EQ(odd.front(), 1);
    EXPECT_EQ(odd.back(), 999);
}

TEST_F(YieldTest, CollectBytesHonoursTheLimit) {
    int pulled = 0;
    // The limit is inclusive: three pieces of 2 bytes make exactly 6 and pass.
    EXPECT_EQ(runTask(collectBytesYielding(chunks({"ab", "cd", "ef"}, &pulled), 6, "Guide is too large")), "abcdef");

    pulled = 0;
    try {
        runTask(collectBytesYielding(chunks({"ab", "cd", "efg", "never"}, &pulled), 6, "Guide is too large"));
        FAIL() << "expected the size error";
    } catch (const UserFacingError &e) {
        EXPECT_EQ(e.message(), "Guide is too large");
    }
    // "efg" takes the total from 4 to 7 and raises the error at once, so the fourth piece is never
    // pulled.
    EXPECT_EQ(pulled, 3);

    pulled = 0;
    EXPECT_TRUE(runTask(collectBytesYielding(chunks({}, &pulled), 10, "x")).isEmpty());

    const QByteArray one(300'000, 'z');
    const QByteArray got = runTask(collectBytesYielding(chunks({one}, &pulled), 1'000'000, "x"));
    EXPECT_EQ(got.constData(), one.constData()); // the very chunk, not a copy
}

TEST_F(YieldTest, CollectChunksKeepsThePiecesAsTheyCame) {
    int pulled = 0;
    const QByteArray big(300'000, 'z');
    // 2 + 300,000 + 1 bytes stay under the limit. The pieces are handed over separately, so the
    // large one can keep its buffer.
    const std::vector<QByteArray> got =
        runTask(collectChunksYielding(chunks({"ab", "", big, "c"}, &pulled), 400'000, "Catalog is too large"));
    ASSERT_EQ(got.size(), 3u) << "the empty piece is left out";
    EXPECT_EQ(got[0], "ab");
    EXPECT_EQ(got[1].constData(), big.constData()) << "shared, not copied";
    EXPECT_EQ(got[2], "c");

    pulled = 0;
    try {
        runTask(collectChunksYielding(chunks({"ab", big, big, "never"}, &pulled), 400'000, "Catalog is too large"));
        FAIL() << "expected the size error";
    } catch (const UserFacingError &e) {
        EXPECT_EQ(e.message(), "Catalog is too large");
    }
    // The second large piece brings the total to 600,002, over 400,000, and collection stops
    // there.
    EXPECT_EQ(pulled, 3);
}

TEST_F(YieldTest, PumpUiReturnsWithoutAFrame) {
    ManualFrameScheduler frames;
    FrameScheduler *previous = FrameScheduler::install(&frames);
    // The manual scheduler runs no frame on its own, so pumpUi() must ask for one and still return
    // without it, here within two seconds.
    runTask(pumpUi(), std::chrono::seconds(2));
    EXPECT_EQ(frames.frameRequests(), 1);
    FrameScheduler::install(previous);
}

TEST_F(YieldTest, KivoComputeRunsOnAWorkerInsideItsSpan) {
    QThread *ui = QThread::currentThread();
    // The thread comparison is made inside the job and returned with the value, because only there
    // is the worker the current thread.
    const auto [value, sameThread] = runTask(kivoCompute([ui] {
        return std::make_pair(QStringLiteral("done"), QThread::currentThread() == ui);
    }));
    EXPECT_EQ(value, "done");
    EXPECT_FALSE(sameThread);
    EXPECT_TRUE(UiStallWatchdog::recentMarks().endsWith("compute"));
    runTask(kivoCompute([] {}, "avatar-encode"));
    EXPECT_TRUE(UiStallWatchdog::recentMarks().endsWith("compute>avatar-encode"));
    EXPECT_EQ(UiStallWatchdog::phase(), "-");

    EXPECT_THROW(runTask(kivoCompute([]() -> int { throw DecodeError("bad"); })), DecodeError);
    // The span is closed on the way out of a throwing job too, leaving no phase active.
    EXPECT_EQ(UiStallWatchdog::phase(), "-");
}

TEST_F(YieldTest, ReleaseOnWorkerFreesTheValueOffTheCallingThread) {
    // Records the thread that destroys the final holder. A moved-from object is flagged and stays
    // silent, otherwise its destructor on the calling thread would overwrite the result. The
    // record is shared so that the test can read it after the value is gone.
    struct Noted {
        std::shared_ptr<std::atomic<QThread *>> freedOn = std::make_shared<std::atomic<QThread *>>(nullptr);
        bool moved = false;
        Noted() = default;
        Noted(Noted &&other) noexcept : freedOn(other.freedOn) { other.moved = true; }
        ~Noted() {
            if (!moved)
                freedOn->store(QThread::currentThread());
        }
    };
    Noted value;
    const std::shared_ptr<std::atomic<QThread *>> freedOn = value.freedOn;
    releaseOnWorker(std::move(value));
    // The release is asynchronous; without this wait the record could still be null.
    waitForComputeWorkers();
    ASSERT_NE(freedOn->load(), nullptr);
    EXPECT_NE(freedOn->load(), QThread::currentThread());

    // The last share of a shared list goes on the worker too.
    auto list = std::make_shared<const std::vector<Noted>>(1);
    const std::shared_ptr<std::atomic<QThread *>> listFreedOn = list->front().freedOn;
    // Moving the pointer leaves no share on this thread, so the worker's release is the one that
    // destroys the list.
    releaseOnWorker(std::move(list));
    waitForComputeWorkers();
    ASSERT_NE(listFreedOn->load(), nullptr);
    EXPECT_NE(listFreedOn->load(), QThread::currentThread());
}

TEST_F(YieldTest, LargeStorageGoesBackInPiecesWithoutTouchingSharedCopies) {
    constexpr qsizetype kBig = qsizetype(24) << 20; // over the size freed in pieces
    // A byte array shared with another holder is only let go: the holder's
    // bytes stay as they were.
    QByteArray kept(kBig, 'k');
    // Copying a QByteArray shares its buffer. Freeing that in place would damage the other
    // holder's bytes, hence the count over all of them below.
    QByteArray shared = kept;
    detail::freeHeld(shared);
    EXPECT_TRUE(shared.isEmpty());
    ASSERT_EQ(kept.size(), kBig);
    EXPECT_EQ(kept.count('k'), kBig);

    QByteArray alone(kBig, 'a');
    detail::freeHeld(alone);
    EXPECT_TRUE(alone.isEmpty());
    // The emptied array must remain usable, with none of its old content in front of the new text.
    alone.append("after");
    EXPECT_EQ(alone, QByteArray("after"));

    // Lists destroy their elements first, whatever their storage.
    QList<QString> names(kBig / qsizetype(sizeof(QString)), QStringLiteral("name"));
    QList<QString> sharedNames = names;
    detail::freeHeld(sharedNames);
    EXPECT_TRUE(sharedNames.isEmpty());
    EXPECT_EQ(names.last(), QStringLiteral("name"));
    // The shared copy is already gone, so this list is the sole owner. Its elements no longer
    // begin where its allocation does, which the freeing must allow for.
    names.removeFirst(); // room left at the front
    detail::freeHeld(names);
    EXPECT_TRUE(names.isEmpty());

    std::vector<std::string> texts(std::size_t(kBig) / sizeof(std::string), std::string(40, 't'));
    detail::freeHeld(texts);
    EXPECT_TRUE(texts.empty());
    // Zero capacity shows that the storage itself was returned; clear() alone would have kept it.
    EXPECT_EQ(texts.capacity(), 0u);
    std::string text(std::size_t(kBig), 's');
    detail::freeHeld(text);
    EXPECT_TRUE(text.empty());

    // The last share of a list is freed in pieces; an earlier share only drops its hold.
    auto list = std::make_shared<const std::vector<std::string>>(1000, std::string(40, 'x'));
    auto other = list;
    // Another share remains, so this call only resets the pointer and the 1000 strings stay
    // intact.
    detail::freeHeld(other);
    EXPECT_EQ(other, nullptr);
    ASSERT_EQ(list->size(), 1000u);
    EXPECT_EQ(list->back(), std::string(40, 'x'));
    releaseOnWorker(std::move(list));
    waitForComputeWorkers();
}

TEST_F(YieldTest, DetachJournalsAFailure) {
    bool finished = false;
    // The flag is passed as a parameter, which is copied into the coroutine frame. A capture would
    // live in the temporary closure, which is destroyed while the coroutine is still suspended.
    detach([](bool *f) -> QCoro::Task<int> {
        co_await yieldAfterWorkerChunk();
        *f = true;
        co_return 1;
    }(&finished), "bg");
    detach([]() -> QCoro::Task<> {
        co_await yieldAfterWorkerChunk();
        throw std::runtime_error("lost connection");
    }(), "sync");
    ASSERT_TRUE(test::runUntil([&] {
        return finished && !log->recentLines().isEmpty();
    }));
    // The name given to detach() becomes the log tag, and the exception's text follows the fixed
    // message.
    const QString line = log->recentLines().last();
    EXPECT_TRUE(line.contains(" W/sync: background task failed | lost connection")) << line.toStdString();
}
