/*
 * Drives an AgentSyncTrigger through its drop-file protocol. A test puts a file at the trigger's
 * path, moves a manual clock on by the poll interval, and then checks which sync was requested,
 * whether the file is gone and which log lines appeared. The fixture's callbacks read sources,
 * hold and failWith at the moment they are called, so a test can change them between polls.
 * Results arrive through the event loop, so a test advances the clock first and then waits with
 * runUntil for the outcome.
 */
#include "core/clock.h"
#include "models/iptv_source.h"
#include "services/background/completion.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/library/agent_sync_trigger.h"
#include "services/storage/app_documents.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

struct SyncCall {
    QString id;
    bool refreshVod;
    bool blockUi;
    QString reason;
};

class AgentTrigger : public ::testing::Test {
protected:
    // The documents folder provider goes in before the trigger path is asked for, so the path lies
    // inside the temporary folder. The log is installed before the trigger exists, so the
    // trigger's lines land in this log and lines() can count them.
    void SetUp() override {
        AppDocuments::resetForTesting();
        const QString docs = dir.filePath(QStringLiteral("docs"));
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
        KivoLog::Options o;
        o.clock = &clock;
        o.directory = dir.filePath(QStringLiteral("logs"));
        o.redactor = &redactor;
        o.console = [](LogLevel, const QString &) {};
        log = std::make_unique<KivoLog>(o);
        KivoLog::installInstance(log.get());
        sources = std::make_shared<std::vector<IptvSource>>();
        // The callback hands out the same vector the tests edit through *sources, so a change made
        // after start() is seen without building a new trigger.
        trigger = std::make_unique<AgentSyncTrigger>(
            [this] { return std::shared_ptr<const std::vector<IptvSource>>(sources); },
            [this](QString id, bool refreshVod, bool blockUi, QString reason) {
                calls.push_back({id, refreshVod, blockUi, reason});
                return finishSync(hold, failWith);
            },
            clock);
        path = runTask(AgentSyncTrigger::triggerFilePath());
    }
    // The trigger goes first because it refers to the clock and calls back into the fixture. The
    // global log pointer is cleared while the KivoLog it points to is still alive.
    void TearDown() override {
        trigger.reset();
        KivoLog::installInstance(nullptr);
        AppDocuments::setDocumentsFolderProvider(nullptr);
        AppDocuments::resetForTesting();
    }

    // Stands in for the real sync. Both parameters are taken by value, so the coroutine keeps its
    // own copies and a test may reset the fixture's fields while a sync is suspended. A null hold
    // finishes at once, and an empty failWith means success.
    static QCoro::Task<> finishSync(std::shared_ptr<Completion> hold, QString failWith) {
        if (hold)
            co_await hold->wait();
        if (!failWith.isEmpty())
            throw std::runtime_error(failWith.toStdString());
    }
    // The file is flushed and closed when f goes out of scope, so the content is complete before
    // the clock moves. A failed ASSERT here leaves only this helper, not the calling test.
    void drop(const QByteArray &content) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // One check; the first finds the data folder off the UI thread first.
    void tick() {
        clock.advanceMs(AgentSyncTrigger::kPollMs);
        // A stopped trigger may never learn its file path, so the wait is skipped for it;
        // otherwise it would run until it failed.
        if (trigger->watching())
            ASSERT_TRUE(runUntil([&] { return !trigger->triggerFile().isEmpty(); }));
        // Gives the event loop real time to carry out the check. Tests that need a definite result
        // still wait for it with runUntil, while tests that expect nothing to happen rely on this
        // pause.
        spinFor(std::chrono::milliseconds(30));
    }
    // Counts lines, not occurrences, over everything the log still holds, so a result of 1 shows
    // that a message was not repeated in later polls.
    int lines(const QString &text) const {
        int n = 0;
        for (const QString &line : log->recentLines())
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    static IptvSource source(const QString &id, IptvSourceType type, bool enabled = true) {
        IptvSource s;
        s.id = id;
        s.type = type;
        s.enabled = enabled;
        return s;
    }

    TempDir dir;
    ManualClock clock;
    LogRedactor redactor;
    std::unique_ptr<KivoLog> log;
    std::shared_ptr<std::vector<IptvSource>> sources;
    std::vector<SyncCall> calls;
    std::shared_ptr<Completion> hold;
    QString failWith;
    std::unique_ptr<AgentSyncTrigger> trigger;
    QString path;
};

TEST_F(AgentTrigger, AFileNamingASourceStartsOneManualSyncAndIsDeleted) {
    *sources = {source(QStringLiteral("src-42"), IptvSourceType::m3u)};
    trigger->start();
    EXPECT_EQ(lines(QStringLiteral("I/agent: sync trigger watching Documents/KIVO/.agent/sync_xtream")), 1);
    tick();
    EXPECT_TRUE(calls.empty()); // no file, no sync

    drop(" src-42 \n");
    // One millisecond short of the interval must not trigger a check; the single millisecond added
    // below completes it. The earlier tick() used up exactly one interval, so the next one starts
    // from there.
    clock.advanceMs(AgentSyncTrigger::kPollMs - 1);
    spinFor(std::chrono::milliseconds(30));
    EXPECT_TRUE(calls.empty());
    clock.advanceMs(1);
    ASSERT_TRUE(runUntil([&] { return lines(QStringLiteral("sync trigger finished source=src-42")) == 1; }));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, QStringLiteral("src-42"));
    EXPECT_TRUE(calls[0].refreshVod);
    EXPECT_FALSE(calls[0].blockUi);
    EXPECT_EQ(calls[0].reason, QStringLiteral("manual"));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(lines(QStringLiteral("sync trigger firing source=src-42")), 1);
    // The file was deleted, so another poll finds nothing and the count stays at one.
    tick();
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(AgentTrigger, AnEmptyFilePicksTheFirstEnabledXtreamSource) {
    *sources = {source(QStringLiteral("m"), IptvSourceType::m3u),
                source(QStringLiteral("x1"), IptvSourceType::xtream, false),
                source(QStringLiteral("x2"), IptvSourceType::xtream),
                source(QStringLiteral("x3"), IptvSourceType::xtream)};
    trigger->start();
    // Whitespace alone counts as empty. The choice then skips m for its type and x1 because it is
    // disabled, and takes x2 ahead of x3.
    drop("  \n");
    tick();
    ASSERT_TRUE(runUntil([&] { return calls.size() == 1; }));
    EXPECT_EQ(calls[0].id, QStringLiteral("x2"));

    // Without one, a warning and the file is gone.
    sources->clear();
    drop("");
    tick();
    ASSERT_TRUE(
        runUntil([&] { return lines(QStringLiteral("W/agent: sync trigger: no xtream source")) == 1; }));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(AgentTrigger, OneSyncAtATimeAndAFailureIsOneErrorLine) {
    *sources = {source(QStringLiteral("a"), IptvSourceType::xtream), source(QStringLiteral("b"), IptvSourceType::m3u)};
    // Set before the poll so that the sync stays suspended and busy() remains true while the
    // second file is dropped.
    hold = std::make_shared<Completion>();
    failWith = QStringLiteral("boom");
    trigger->start();
    drop("a");
    tick();
    ASSERT_TRUE(runUntil([&] { return calls.size() == 1; }));
    EXPECT_TRUE(trigger->busy());
    drop("b");
    tick();
    tick();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(QFile::exists(path)) << "a file dropped during a sync waits for it";

    // Lets finishSync go on to its throw. The failure must also clear busy(), or the waiting file
    // would never be picked up.
    hold->complete();
    ASSERT_TRUE(runUntil([&] { return !trigger->busy(); }));
    EXPECT_EQ(lines(QStringLiteral("E/agent: sync trigger failed: boom")), 1);
    EXPECT_EQ(lines(QStringLiteral("sync trigger finished")), 0);
    // The next sync needs neither a wait nor an error. The file naming b is still on disk, so one
    // more poll starts it, and naming an id works for an m3u source too.
    hold.reset();
    failWith.clear();
    tick();
    ASSERT_TRUE(runUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls[1].id, QStringLiteral("b"));
}

TEST_F(AgentTrigger, AFileNamingNoConfiguredSourceIsDeletedWithoutASync) {
    *sources = {source(QStringLiteral("x1"), IptvSourceType::xtream)};
    trigger->start();
    // Text that matches no id is reported as it stands. It does not fall back to the first xtream
    // source, although x1 would qualify.
    drop("../../etc/passwd");
    tick();
    ASSERT_TRUE(runUntil([&] {
        return lines(QStringLiteral("W/agent: sync trigger: no source with id ../../etc/passwd")) == 1;
    }));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(trigger->busy());
}

TEST_F(AgentTrigger, AnUnreadableFileIsReportedOnceAndDeleted) {
    *sources = {source(QStringLiteral("x1"), IptvSourceType::xtream)};
    trigger->start();
    // Opens, but every read fails (even for root).
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    // Linux only: the link opens, but reading from offset 0 fails because that address is not
    // mapped in the process.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), path));
    tick();
    ASSERT_TRUE(runUntil([&] { return lines(QStringLiteral("E/agent: sync trigger failed: cannot read")) == 1; }));
    // exists() follows the link and isSymLink() looks at the link itself, so both are needed to
    // show that the link was removed.
    EXPECT_FALSE(QFileInfo(path).exists() || QFileInfo(path).isSymLink());
    EXPECT_TRUE(calls.empty()) << "a failed read is not an empty file";
    tick();
    tick();
    EXPECT_EQ(lines(QStringLiteral("sync trigger failed")), 1);

    // A readable file afterwards works as before.
    drop("x1");
    tick();
    ASSERT_TRUE(runUntil([&] { return calls.size() == 1; }));
}

TEST_F(AgentTrigger, StopEndsTheChecks) {
    trigger->start();
    EXPECT_TRUE(trigger->watching());
    trigger->stop();
    EXPECT_FALSE(trigger->watching());
    // The path was worked out in SetUp, so a file can be dropped even though the trigger never
    // polled. It must stay on disk untouched.
    drop("a");
    tick();
    tick();
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(QFile::exists(path));
}

} // namespace
