#include "services/diagnostics/hwnd_sync_trace.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/diagnostics/ui_stall_watchdog.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <memory>

using namespace kivo;

namespace {

class HwndSyncTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        UiStallWatchdog::reset();
        KivoLog::Options o;
        o.clock = &clock;
        o.directory = dir.filePath("logs");
        o.redactor = &redactor;
        o.console = [](LogLevel, const QString &) {};
        log = std::make_unique<KivoLog>(o);
        KivoLog::installInstance(log.get());
        HwndSyncTrace::setClock(&clock);
        HwndSyncTrace::resetAll();
    }
    void TearDown() override {
        HwndSyncTrace::resetAll();
        HwndSyncTrace::setClock(nullptr);
        UiStallWatchdog::reset();
        log.reset();
    }
    QStringList hwndLines() const {
        QStringList out;
        for (const QString &l : log->recentLines())
            if (l.contains(QStringLiteral("/hwnd: ")))
                out << l.mid(l.indexOf(QStringLiteral("/hwnd: ")) + 7);
        return out;
    }

    ManualClock clock;
    test::TempDir dir;
    LogRedactor redactor;
    std::unique_ptr<KivoLog> log;
};

} // namespace

TEST_F(HwndSyncTraceTest, ClickOpensATraceAndMarksCountFromTheClick) {
    auto trace = HwndSyncTrace::clickSync(QStringLiteral("0123456789abcdef"), QStringLiteral("My  big\tlist"));
    clock.advanceMs(120);
    trace->mark(QStringLiteral("parse"), QStringLiteral("rows=10"));
    clock.advanceMs(30);
    trace->end();
    const QStringList lines = hwndLines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("*** SYNC_BUTTON_CLICK *** src=01234567 name=My_big_list reason=manual stall=")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("user-sync src=01234567 phase=click +0ms sinceClick=0ms stall=")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" name=My_big_list reason=manual")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("user-sync src=01234567 phase=parse +120ms sinceClick=120ms")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("ms rows=10")));
    EXPECT_TRUE(lines[3].contains(QStringLiteral("phase=end +30ms sinceClick=150ms")));
    EXPECT_EQ(HwndSyncTrace::of(QStringLiteral("0123456789abcdef")), nullptr);
}

TEST_F(HwndSyncTraceTest, SecondClickReplacesTheOpenTraceAndShortIdsStayWhole) {
    auto first = HwndSyncTrace::begin(QStringLiteral("sync-manual"), QStringLiteral("abc"));
    auto second = HwndSyncTrace::clickSync(QStringLiteral("abc"), QString());
    EXPECT_EQ(HwndSyncTrace::of(QStringLiteral("abc")), second);
    const QStringList lines = hwndLines();
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("sync-manual src=abc phase=begin")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("sync-manual src=abc phase=replaced")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("src=abc name=- reason=manual")));
}

TEST_F(HwndSyncTraceTest, SqlChunksAreMarkedAtOneAndEveryTwentyFifth) {
    auto trace = HwndSyncTrace::begin(QStringLiteral("sync-engine-vod"), QStringLiteral("s1"));
    for (int i = 0; i < 50; ++i)
        trace->noteSqlChunk(2, 1, 400, 3);
    QStringList chunkLines;
    for (const QString &l : hwndLines())
        if (l.contains(QStringLiteral("phase=sql-chunk")))
            chunkLines << l;
    ASSERT_EQ(chunkLines.size(), 3);
    EXPECT_TRUE(chunkLines[0].endsWith(QStringLiteral(
        "i=1 rows=400 decode=2ms write=3ms pump=1ms sumRows=400 sumDecode=2ms sumWrite=3ms sumPump=1ms")));
    EXPECT_TRUE(chunkLines[1].contains(QStringLiteral("i=25 ")));
    EXPECT_TRUE(chunkLines[2].contains(QStringLiteral("i=50 rows=400 decode=2ms write=3ms pump=1ms sumRows=20000")));
}

TEST_F(HwndSyncTraceTest, DesktopEventsMarkEveryOpenTrace) {
    HwndSyncTrace::noteDesktop(QStringLiteral("blur")); // nothing open: no line
    EXPECT_TRUE(hwndLines().isEmpty());
    HwndSyncTrace::begin(QStringLiteral("live-stream"), QStringLiteral("a"));
    HwndSyncTrace::begin(QStringLiteral("vod-prefetch"), QStringLiteral("b"));
    HwndSyncTrace::noteDesktop(QStringLiteral("focus"));
    const QStringList lines = hwndLines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("live-stream src=a phase=desktop-focus")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("vod-prefetch src=b phase=desktop-focus")));
}
