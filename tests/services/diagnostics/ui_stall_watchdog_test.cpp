#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/diagnostics/ui_stall_watchdog.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "sync_worker/sync_scheduler_state.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace kivo;
using kivo::test::runTask;

namespace {

class WatchdogTest : public ::testing::Test {
protected:
    void SetUp() override {
        UiStallWatchdog::reset();
        KivoLog::Options o;
        o.clock = &clock;
        o.directory = dir.filePath("logs");
        o.redactor = &redactor;
        o.console = [](LogLevel, const QString &) {};
        log = std::make_unique<KivoLog>(o);
        log->setVerboseHitch(false);
        KivoLog::installInstance(log.get());
        UiStallWatchdog::start(&clock);
        listener = UiStallWatchdog::addStallListener(
            [this](qint64 gap, const QString &phase) { notified.emplace_back(gap, phase); });
    }
    void TearDown() override {
        UiStallWatchdog::reset();
        log.reset();
    }

    // Moves wall time by `ms` without beats, then lets the next beat fire.
    void stall(qint64 ms) {
        clock.setNowUs(clock.nowUs() + (ms - UiStallWatchdog::kBeatMs) * 1000);
        clock.advanceMs(UiStallWatchdog::kBeatMs);
    }
    QStringList linesTagged(const QString &tag) const {
        QStringList out;
        for (const QString &l : log->recentLines())
            if (l.contains("/" + tag + ": "))
                out << l;
        return out;
    }

    ManualClock clock;
    test::TempDir dir;
    LogRedactor redactor;
    std::unique_ptr<KivoLog> log;
    int listener = 0;
    std::vector<std::pair<qint64, QString>> notified;
};

} // namespace

TEST_F(WatchdogTest, StallIsJournalledWithTheOpenPhase) {
    KivoLog::setCurrentRoute("/live");
    UiStallWatchdog::enter("catalog-save");
    UiStallWatchdog::mark("chunk");
    clock.advanceMs(1000); // regular beats
    EXPECT_TRUE(notified.empty());
    stall(600);
    const QStringList lines = linesTagged("ui-stall");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(" W/ui-stall: gap=600ms phase=catalog-save lastYield=1600ms")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("route=/live marks=watchdog:start>catalog-save>chunk platform="));
    EXPECT_TRUE(lines[0].contains(" sync=idle"));
    ASSERT_EQ(notified.size(), 1u);
    EXPECT_EQ(notified[0], std::make_pair(qint64(600), QString("catalog-save")));
    EXPECT_EQ(UiStallWatchdog::takeBlameSummary(), "catalog-save=600ms/1x/600ms");
}

TEST_F(WatchdogTest, ThresholdsForBlameWarningAndFreeze) {
    stall(299);
    EXPECT_TRUE(notified.empty());
    stall(300);
    ASSERT_EQ(notified.size(), 1u);
    EXPECT_TRUE(linesTagged("ui-stall").isEmpty());
    stall(500);
    EXPECT_EQ(linesTagged("ui-stall").size(), 1);
    // 1.5 s later: blamed and notified, not journalled.
    clock.advanceMs(900);
    stall(600);
    EXPECT_EQ(notified.size(), 3u);
    EXPECT_EQ(linesTagged("ui-stall").size(), 1);
    // A freeze is journalled right away and written to the file.
    stall(2000);
    const QStringList freezes = linesTagged("ui-freeze");
    ASSERT_EQ(freezes.size(), 1);
    EXPECT_TRUE(freezes[0].contains(" E/ui-freeze: gap=2000ms"));
    EXPECT_TRUE(freezes[0].contains(QRegularExpression(" log=\\S*W/ui-stall"))) << freezes[0].toStdString();
    ASSERT_TRUE(test::runUntil([&] { return test::readFileBytes(dir.filePath("logs/kivo.log")).contains("ui-freeze"); }));
}

TEST_F(WatchdogTest, VerboseModeWarnsFrom200ms) {
    log->setVerboseHitch(true);
    stall(250);
    EXPECT_TRUE(linesTagged("ui-stall").isEmpty()); // below the stall threshold
    stall(300);
    EXPECT_EQ(linesTagged("ui-stall").size(), 1);
}

TEST_F(WatchdogTest, PhaseStackAndMarks) {
    for (int k = 1; k <= 17; ++k)
        UiStallWatchdog::enter(QStringLiteral("p%1").arg(k));
    EXPECT_TRUE(UiStallWatchdog::phase().startsWith("p2>p3>"));
    EXPECT_TRUE(UiStallWatchdog::phase().endsWith(">p17"));
    EXPECT_EQ(UiStallWatchdog::recentMarks().split('>').size(), 16);
    UiStallWatchdog::reset();
    EXPECT_EQ(UiStallWatchdog::phase(), "-");
    UiStallWatchdog::enter("a");
    UiStallWatchdog::enter("b");
    UiStallWatchdog::enter("a");
    UiStallWatchdog::enter("c");
    UiStallWatchdog::leave("a");
    EXPECT_EQ(UiStallWatchdog::phase(), "a>b>c");
    UiStallWatchdog::leave("zzz");
    UiStallWatchdog::leave();
    EXPECT_EQ(UiStallWatchdog::phase(), "a>b");
    UiStallWatchdog::enter("");
    EXPECT_EQ(UiStallWatchdog::phase(), "a>b");
}

TEST_F(WatchdogTest, YieldSlicesAreJudgedByHowLongTheLoopHeld) {
    UiStallWatchdog::enter("hydrate");
    // Beats kept coming: held 0, mostly waiting.
    UiStallWatchdog::noteYield("rows", 300);
    QStringList info = linesTagged("ui-stall");
    ASSERT_EQ(info.size(), 1);
    EXPECT_TRUE(info[0].contains(" I/ui-stall: slice-io 300ms held=0ms phase=hydrate>rows route="));
    EXPECT_EQ(UiStallWatchdog::takeBlameSummary(), "");

    // 250 ms since the last beat: held 150, blamed but under the warning threshold.
    clock.setNowUs(clock.nowUs() + 250'000);
    UiStallWatchdog::noteYield({}, 300);
    EXPECT_EQ(linesTagged("ui-stall").size(), 1);
    EXPECT_EQ(UiStallWatchdog::takeBlameSummary(), "hydrate=150ms/1x/150ms");

    clock.advanceMs(100);
    clock.setNowUs(clock.nowUs() + 700'000);
    UiStallWatchdog::noteYield("big", 900);
    info = linesTagged("ui-stall");
    ASSERT_EQ(info.size(), 2);
    EXPECT_TRUE(info[1].contains(" W/ui-stall: slice 900ms held=600ms phase=hydrate>big")) << info[1].toStdString();
    EXPECT_EQ(UiStallWatchdog::lastYieldAgeMs(), 0);
}

TEST_F(WatchdogTest, BlameKeeps24PhasesAndSummarises) {
    for (int k = 0; k < 24; ++k) {
        UiStallWatchdog::enter(QStringLiteral("p%1").arg(k));
        stall(300 + k);
        UiStallWatchdog::leave();
    }
    UiStallWatchdog::enter("late");
    stall(400);
    UiStallWatchdog::leave();
    const QString summary = UiStallWatchdog::takeBlameSummary(30);
    EXPECT_FALSE(summary.contains("p0="));
    EXPECT_TRUE(summary.startsWith("late=400ms/1x/400ms,p23=323ms"));
    EXPECT_EQ(summary.split(',').size(), 24);

    for (int k = 0; k < 5; ++k) {
        UiStallWatchdog::enter(QStringLiteral("q%1").arg(k));
        stall(300 + 10 * k);
        UiStallWatchdog::leave();
    }
    EXPECT_EQ(UiStallWatchdog::takeBlameSummary(), "q4=340ms/1x/340ms,q3=330ms/1x/330ms,q2=320ms/1x/320ms,"
                                                   "q1=310ms/1x/310ms,+1");
    EXPECT_EQ(UiStallWatchdog::takeBlameSummary(), "");
}

TEST_F(WatchdogTest, ContextNamesTheSyncSchedulerAndHints) {
    FixedSyncSchedulerState sync;
    UiStallWatchdog::setSyncScheduler(&sync);
    EXPECT_TRUE(UiStallWatchdog::desktopContextSuffix().endsWith(" sync=idle"));
    sync.depthValue = 2;
    sync.runningKey = "xtreamVod:abc";
    const int token = UiStallWatchdog::setDesktopHints([] { return QStringLiteral("useVodDb=true"); });
    EXPECT_TRUE(UiStallWatchdog::desktopContextSuffix().endsWith(
        " sync=busy syncDepth=2 syncJob=xtreamVod:abc syncCatalogWriter=true useVodDb=true"));
    UiStallWatchdog::clearDesktopHints(token + 1);
    EXPECT_TRUE(UiStallWatchdog::desktopContextSuffix().endsWith("useVodDb=true"));
    UiStallWatchdog::clearDesktopHints(token);
    sync.runningKey.reset();
    EXPECT_TRUE(UiStallWatchdog::desktopContextSuffix().endsWith(" syncJob=- syncCatalogWriter=false"));
    UiStallWatchdog::setSyncScheduler(nullptr);
}

TEST_F(WatchdogTest, SpanLeavesItsPhaseOnFailure) {
    UiStallWatchdog::enter("outer");
    const int v = runTask(UiStallWatchdog::span("inner", []() -> QCoro::Task<int> {
        EXPECT_EQ(UiStallWatchdog::phase(), "outer>inner");
        co_return 7;
    }));
    EXPECT_EQ(v, 7);
    EXPECT_THROW(runTask(UiStallWatchdog::span("bad", []() -> QCoro::Task<> {
                     throw std::runtime_error("boom");
                     co_return;
                 })),
                 std::runtime_error);
    EXPECT_EQ(UiStallWatchdog::phase(), "outer");
}

TEST_F(WatchdogTest, ListenersCanBeRemoved) {
    UiStallWatchdog::removeStallListener(listener);
    stall(400);
    EXPECT_TRUE(notified.empty());
}
