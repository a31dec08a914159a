#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

using namespace kivo;
using kivo::test::runTask;
using kivo::test::runUntil;

namespace {

// 2023-11-14T22:13:20.000Z
constexpr std::int64_t kStartUs = 1'700'000'000'000'000;
constexpr std::int64_t kHourUs = 3'600'000'000LL;

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override { makeLog(false); }

    void makeLog(bool stderrOnly) {
        log.reset();
        KivoLog::Options o;
        o.clock = &clock;
        o.directory = dir.filePath("logs");
        o.redactor = &redactor;
        o.stderrOnly = stderrOnly;
        o.console = [this](LogLevel level, const QString &entry) { console.emplace_back(level, entry); };
        log = std::make_unique<KivoLog>(o);
        KivoLog::installInstance(log.get());
    }

    void TearDown() override { log.reset(); }

    QString logPath(const QString &name) const { return dir.filePath("logs/" + name); }
    QString read(const QString &name) const { return QString::fromUtf8(test::readFileBytes(logPath(name))); }
    bool exists(const QString &name) const { return QFile::exists(logPath(name)); }
    void put(const QString &name, const QString &text) const { dir.write("logs/" + name, text.toUtf8()); }
    QString stamp(std::int64_t us) const { return KivoLog::formatTimestamp(us); }
    int lineCount(const QString &name) const { return read(name).count(QLatin1Char('\n')); }

    ManualClock clock{kStartUs};
    test::TempDir dir;
    LogRedactor redactor;
    std::vector<std::pair<LogLevel, QString>> console;
    std::unique_ptr<KivoLog> log;
};

} // namespace

TEST_F(JournalTest, LineFormat) {
    const QString t = "2023-11-14T22:13:20.000Z";
    log->add(LogLevel::info, "net", "GET /x");
    log->add(LogLevel::warn, "sync", "failed", "timeout (30 s)");
    log->add(LogLevel::error, "boot", "crash", "bad", "#0 main\n\n  \n#1 start\n");
    KivoLog::capture("printed");
    clock.setNowUs(kStartUs + 1234);
    log->add(LogLevel::debug, "d", "micro");
    redactor.registerSecret("hunter22");
    log->add(LogLevel::info, "auth", "pw hunter22 at http://u:p@h/", "", "frame with hunter22");

    const QStringList lines = log->recentLines();
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], t + " I/net: GET /x");
    EXPECT_EQ(lines[1], t + " W/sync: failed | timeout (30 s)");
    EXPECT_EQ(lines[2], t + " E/boot: crash | bad\n    #0 main\n    #1 start");
    EXPECT_EQ(lines[3], t + " D/print: printed");
    EXPECT_EQ(lines[4], "2023-11-14T22:13:20.001234Z D/d: micro");
    EXPECT_EQ(lines[5], "2023-11-14T22:13:20.001234Z I/auth: pw *** at http://***:***@h/\n    frame with ***");
    // Debug lines are not echoed to the console.
    ASSERT_EQ(console.size(), 4u);
    EXPECT_EQ(console[1].first, LogLevel::warn);
    EXPECT_EQ(logLevelText(LogLevel::warn), "LogLevel.warn");
}

TEST_F(JournalTest, StackKeepsItsFirst24Pieces) {
    QStringList frames;
    for (int k = 0; k < 30; ++k)
        frames << QStringLiteral("f%1").arg(k);
    const QString trimmed = KivoLog::trimStack(frames.join('\n'));
    EXPECT_EQ(trimmed.count('\n'), 23);
    EXPECT_TRUE(trimmed.startsWith("    f0\n"));
    EXPECT_TRUE(trimmed.endsWith("    f23"));
}

TEST_F(JournalTest, RingHoldsTheNewest500) {
    for (int k = 0; k < 501; ++k)
        log->add(LogLevel::debug, "t", QString::number(k));
    const QStringList lines = log->recentLines();
    ASSERT_EQ(lines.size(), 500);
    EXPECT_TRUE(lines.first().endsWith("D/t: 1"));
    EXPECT_TRUE(lines.last().endsWith("D/t: 500"));
}

TEST_F(JournalTest, PendingLinesFlushAfterTwoSecondsOrAt200) {
    for (int k = 0; k < 199; ++k)
        log->add(LogLevel::info, "t", QString::number(k));
    EXPECT_FALSE(exists("kivo.log"));
    clock.advanceMs(1999);
    EXPECT_FALSE(exists("kivo.log"));
    clock.advanceMs(1);
    ASSERT_TRUE(runUntil([&] { return lineCount("kivo.log") == 199; }));

    // The timer is not restarted by later lines; the 200th pending line writes at once.
    for (int k = 0; k < 199; ++k)
        log->add(LogLevel::info, "u", QString::number(k));
    runTask(log->flush());
    const int before = lineCount("kivo.log");
    for (int k = 0; k < 200; ++k)
        log->add(LogLevel::info, "v", QString::number(k));
    ASSERT_TRUE(runUntil([&] { return lineCount("kivo.log") == before + 200; }));
}

TEST_F(JournalTest, ErrorLineWritesEverythingPendingAtOnce) {
    log->add(LogLevel::info, "a", "one");
    log->add(LogLevel::warn, "a", "two");
    log->add(LogLevel::error, "a", "three");
    ASSERT_TRUE(runUntil([&] { return lineCount("kivo.log") == 3; }));
    EXPECT_TRUE(read("kivo.log").endsWith("E/a: three\n"));
}

TEST_F(JournalTest, RotatesWhenTheFileReachesOneMebibyte) {
    // kivo.log one entry short of the limit; archives 1..4 with one line each.
    const QString pad = stamp(kStartUs) + " I/pad: " + QString(100, 'x') + "\n";
    QString current;
    while (current.size() + pad.size() < KivoLog::kRotateBytes - 500)
        current += pad;
    put("kivo.log", current);
    for (int n = 1; n <= 4; ++n)
        put(QStringLiteral("kivo.%1.log").arg(n), stamp(kStartUs) + QStringLiteral(" I/old: archive %1\n").arg(n));

    const QString head = stamp(kStartUs) + " I/t: ";
    const int needed = int(KivoLog::kRotateBytes - current.size()) - head.size() - 1;

    // One byte short: no rotation.
    log->add(LogLevel::info, "t", QString(needed - 1, 'y'));
    runTask(log->flush());
    EXPECT_EQ(QFileInfo(logPath("kivo.log")).size(), KivoLog::kRotateBytes - 1);
    EXPECT_TRUE(read("kivo.4.log").contains("archive 4"));

    // Reset to exactly the limit after this append.
    put("kivo.log", current);
    makeLog(false);
    log->add(LogLevel::info, "t", QString(needed, 'z'));
    runTask(log->flush());
    EXPECT_FALSE(exists("kivo.log"));
    EXPECT_EQ(QFileInfo(logPath("kivo.1.log")).size(), KivoLog::kRotateBytes);
    EXPECT_TRUE(read("kivo.2.log").contains("archive 1"));
    EXPECT_TRUE(read("kivo.3.log").contains("archive 2"));
    EXPECT_TRUE(read("kivo.4.log").contains("archive 3"));
    EXPECT_FALSE(QDir(dir.filePath("logs")).entryList(QDir::Files).join(',').contains("kivo.5.log"));

    log->add(LogLevel::error, "t", "fresh");
    runTask(log->flush());
    EXPECT_EQ(lineCount("kivo.log"), 1);
}

TEST_F(JournalTest, PruneCutsOldLinesInAllFiveFiles) {
    const std::int64_t now = kStartUs + 48 * kHourUs;
    clock.setNowUs(now);
    const QString oldLine = stamp(now - 25 * kHourUs) + " I/old: gone\n    at frame old\n";
    const QString newLine = stamp(now - 1 * kHourUs) + " I/new: kept\n    at frame new\n";
    const QString edge = stamp(now - 24 * kHourUs) + " I/edge: kept\n";
    put("kivo.log", "preamble without time\n" + oldLine + newLine);
    put("kivo.1.log", oldLine);
    put("kivo.2.log", newLine + oldLine + edge);
    put("kivo.3.log", oldLine + oldLine);
    put("kivo.4.log", newLine);

    runTask(log->pruneExpired());
    // Lines before the first dated one survive; stack frames share their entry's fate.
    EXPECT_EQ(read("kivo.log"), "preamble without time\n" + newLine);
    EXPECT_FALSE(exists("kivo.1.log"));
    EXPECT_EQ(read("kivo.2.log"), newLine + edge);
    EXPECT_FALSE(exists("kivo.3.log"));
    EXPECT_EQ(read("kivo.4.log"), newLine);
}

TEST(JournalLines, TimestampNeedsADigitAndASpaceAtTwentyOrLater) {
    EXPECT_TRUE(KivoLog::lineTimestampMs(u"2023-11-14T22:13:20.000Z I/t: x").has_value());
    EXPECT_EQ(*KivoLog::lineTimestampMs(u"2023-11-14T22:13:20.000Z I/t: x"), 1'700'000'000'000);
    EXPECT_EQ(*KivoLog::lineTimestampMs(u"2023-11-14T22:13:20.000123Z I/t: x"), 1'700'000'000'000);
    EXPECT_EQ(*KivoLog::lineTimestampMs(u"2023-11-14T23:13:20.000+01:00 I/t: x"), 1'700'000'000'000);
    EXPECT_FALSE(KivoLog::lineTimestampMs(u"2023 11-14 I/t: x").has_value());
    EXPECT_FALSE(KivoLog::lineTimestampMs(u"    at frame").has_value());
    EXPECT_FALSE(KivoLog::lineTimestampMs(u"12345678901234567890notadate x").has_value());
    EXPECT_FALSE(KivoLog::lineTimestampMs(u"").has_value());
    // A digit-led line whose first space is early is a continuation line.
    const QString text = "2023-11-14T22:13:20.000Z I/t: old\n1 continuation\n";
    EXPECT_EQ(KivoLog::keepRecentLogText(text, 1'700'000'000'001), "");
    EXPECT_EQ(KivoLog::keepRecentLogText(text, 1'700'000'000'000), text);
}

TEST_F(JournalTest, ExportKeepsTheNewestCharactersOfTwoFiles) {
    const QString line = stamp(kStartUs) + " I/fill: " + QString(200, 'a') + "\n";
    QString big;
    while (big.size() < 400'000)
        big += line;
    put("kivo.2.log", stamp(kStartUs) + " I/never: exported\n");
    put("kivo.1.log", big);
    put("kivo.log", big + stamp(kStartUs) + " I/last: newest\n");
    const QString text = runTask(log->exportText());
    EXPECT_EQ(text.size(), KivoLog::kExportMaxChars);
    EXPECT_TRUE(text.endsWith("I/last: newest\n"));
    EXPECT_FALSE(text.contains("never"));
}

TEST_F(JournalTest, ExportWithoutFilesGivesTheMemoryLines) {
    makeLog(true); // stderr-only: nothing reaches files
    log->add(LogLevel::info, "a", "one");
    log->add(LogLevel::debug, "a", "two");
    const QString text = runTask(log->exportText());
    EXPECT_EQ(text, log->recentLines().join('\n'));
    EXPECT_TRUE(text.endsWith("D/a: two"));
}

TEST_F(JournalTest, StderrOnlyModeWritesNoFiles) {
    makeLog(true);
    log->add(LogLevel::warn, "w", "to stderr");
    log->add(LogLevel::error, "e", "also");
    log->add(LogLevel::debug, "d", "debug too");
    runTask(log->flush());
    runTask(log->pruneExpired());
    EXPECT_FALSE(QDir(dir.filePath("logs")).exists() && !QDir(dir.filePath("logs")).isEmpty());
    ASSERT_EQ(console.size(), 3u);
    EXPECT_TRUE(console[0].second.endsWith("W/w: to stderr"));
}

TEST_F(JournalTest, SwitchingOffDropsPendingButKeepsTheScreenLines) {
    log->add(LogLevel::info, "a", "before");
    log->setEnabled(false);
    log->add(LogLevel::error, "a", "ignored");
    runTask(log->flush());
    EXPECT_FALSE(exists("kivo.log"));
    EXPECT_EQ(log->recentLines().size(), 1);
    log->setEnabled(true);
    log->add(LogLevel::error, "a", "after");
    runTask(log->flush());
    EXPECT_EQ(lineCount("kivo.log"), 1);
}

TEST_F(JournalTest, ClearDeletesTheFiles) {
    put("kivo.3.log", "x\n");
    log->add(LogLevel::error, "a", "b");
    runTask(log->flush());
    runTask(log->clear());
    EXPECT_FALSE(exists("kivo.log"));
    EXPECT_FALSE(exists("kivo.3.log"));
    EXPECT_TRUE(log->recentLines().isEmpty());
    EXPECT_EQ(runTask(log->diskUsage()), 0);
}

// Each export is a new owner-only file inside the journal's own folder (never
// a fixed name in the shared temporary folder); the newest three stay.
TEST_F(JournalTest, ShareExportsAreNewOwnerOnlyFilesInTheLogFolder) {
    log->add(LogLevel::error, "net", "GET /x");
    QStringList paths;
    for (int i = 0; i < 4; ++i) {
        paths << runTask(log->exportShareFile());
        clock.advanceMs(1000);
    }
    EXPECT_EQ(QSet<QString>(paths.begin(), paths.end()).size(), 4);
    for (const QString &path : paths) {
        EXPECT_TRUE(path.startsWith(dir.filePath("logs/exports/"))) << path.toStdString();
        EXPECT_FALSE(path.startsWith(QDir::tempPath() + "/kivo-diagnostics")) << path.toStdString();
    }
    EXPECT_FALSE(QFile::exists(paths[0]));
    for (int i = 1; i < 4; ++i) {
        ASSERT_TRUE(QFile::exists(paths[i]));
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(paths[i]).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("logs/exports")).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_TRUE(QString::fromUtf8(test::readFileBytes(paths[3])).contains("E/net: GET /x"));
    // Exports are no log files: the usage and a clear leave them alone.
    runTask(log->clear());
    EXPECT_TRUE(QFile::exists(paths[3]));
    EXPECT_EQ(runTask(log->diskUsage()), 0);
}

TEST_F(JournalTest, AnEmptyJournalExportsAPlaceholderLine) {
    const QString path = runTask(log->exportShareFile());
    EXPECT_EQ(test::readFileBytes(path), QByteArray("(empty log)\n"));
}

TEST_F(JournalTest, DesktopEventsAreRateLimited) {
    log->setVerboseHitch(false);
    const int base = log->recentLines().size();
    log->noteDesktopEvent("focus", "in");
    clock.advanceMs(500);
    log->noteDesktopEvent("blur");
    clock.advanceMs(600);
    log->noteDesktopEvent("resize", "800x600");
    log->noteDesktopEvent("blur");
    const QStringList lines = log->recentLines().mid(base);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("I/desktop: focus in"));
    EXPECT_TRUE(lines[1].endsWith("I/desktop: blur"));
}

TEST_F(JournalTest, HitchSummaryOnlyWhenSomethingHappened) {
    KivoLog::setStallSummaryProvider(nullptr);
    log->setVerboseHitch(true);
    const int base = log->recentLines().size();
    clock.advanceMs(5000);
    EXPECT_EQ(log->recentLines().size(), base);
    KivoLog::setCurrentRoute("");
    log->noteJank(40);
    log->noteJank(25);
    log->noteNotify();
    log->slowLine("db", "slow query", 20);
    log->slowLine("fast", "quick", 15);
    clock.advanceMs(5000);
    const QString last = log->recentLines().last();
    EXPECT_TRUE(last.endsWith("I/hitch: summary 5s janks=2 worst=40ms notifies=1 tags=db stalls=- route=/")) << last.toStdString();
    clock.advanceMs(5000);
    EXPECT_EQ(log->recentLines().last(), last);
}

TEST_F(JournalTest, RestoresTheStoredSwitch) {
    LogPreferences prefs;
    prefs.readBool = [](const QString &key) -> QCoro::Task<std::optional<bool>> {
        co_return key == KivoLog::kPrefEnabled ? std::optional<bool>(false) : std::optional<bool>(false);
    };
    std::vector<std::pair<QString, bool>> written;
    prefs.writeBool = [&](const QString &key, bool v) -> QCoro::Task<> {
        written.emplace_back(key, v);
        co_return;
    };
    log->setPreferences(prefs);
    log->add(LogLevel::info, "a", "early");
    log->start();
    runTask(log->ensureVerboseHitchReady());
    EXPECT_FALSE(log->enabled());
    EXPECT_FALSE(log->verboseHitch());
    EXPECT_TRUE(log->recentLines().isEmpty());
    log->setEnabled(true);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].first, KivoLog::kPrefEnabled);
    EXPECT_TRUE(written[0].second);
}

TEST_F(JournalTest, RecentTagsBriefNamesTheNewestSix) {
    EXPECT_EQ(log->recentTagsBrief(), "-");
    for (int k = 0; k < 8; ++k)
        log->add(LogLevel::info, QStringLiteral("t%1").arg(k), "m");
    log->add(LogLevel::warn, "net", "x");
    EXPECT_EQ(log->recentTagsBrief(), "I/t3,I/t4,I/t5,I/t6,I/t7,W/net");
}

TEST_F(JournalTest, SessionHeader) {
    log->setVerboseHitch(false);
    SessionHeader h;
    h.version = "1.2.3";
    h.buildNumber = "45";
    runTask(log->writeHeader(h));
    const QString line = log->recentLines().last();
    EXPECT_TRUE(line.contains("I/session: KIVO 1.2.3 (45) host=Android channel=Sideload update=dev verboseHitch=false os="))
        << line.toStdString();
    EXPECT_TRUE(line.contains(" tv=false locale="));
    EXPECT_TRUE(line.endsWith("m"));
}

TEST_F(JournalTest, LinesFromOtherThreadsArriveOnTheOwner) {
    std::thread t([&] { log->add(LogLevel::info, "bg", "from worker"); });
    t.join();
    ASSERT_TRUE(runUntil([&] { return !log->recentLines().isEmpty(); }));
    EXPECT_TRUE(log->recentLines().last().endsWith("I/bg: from worker"));
}
