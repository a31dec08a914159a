/*
 * Runs the sync client against small shell scripts that pose as the worker process, and checks the
 * result, the forwarded events, the journal and the failure texts. A script takes one job line on
 * stdin and answers with JSON lines on stdout: hello, progress, error or done. The fixture shares
 * one scheduler, event log and journal, while run() folds success and failure into one variant so
 * that tables can compare either. Argument matching, the merged guide source and the stderr filter
 * are checked without a process.
 */
#include "sync_worker/sync_client.h"

#include "core/errors.h"
#include "log_capture.h"
#include "support/run_task.h"
#include "support/test_env.h"
#include "sync_test_support.h"
#include "sync_worker/sync_scheduler.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

const QByteArray kHello = R"({"v":1,"t":"hello"})";
const QByteArray kDone = R"({"v":1,"t":"done","skipped":false,"sqlCount":7,"written":true})";

// A stand-in worker: a shell script that reads its job line into job.txt
// beside itself and then runs `body`.
class ScriptedWorker {
public:
    explicit ScriptedWorker(const QByteArray &body) {
        // The cd comes first so that the relative file names land beside the script, whatever
        // folder it is started in. Then args.txt holds the first argument, the environment
        // variable and the folder, joined by bars. An empty IFS and read -r keep outer spaces and
        // backslashes of the JSON line as sent.
        const QByteArray script = "#!/bin/sh\n"
                                  "cd \"$(dirname \"$0\")\"\n"
                                  "printf '%s|%s|%s' \"$1\" \"$KIVO_SYNC_WORKER\" \"$(pwd)\" > args.txt\n"
                                  "IFS= read -r job; printf '%s' \"$job\" > job.txt\n" +
                                  body + "\n";
        m_path = m_dir.write(QStringLiteral("worker.sh"), script);
        // The script is started by its path, so it needs the owner's execute bit.
        QFile::setPermissions(m_path,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QString &path() const { return m_path; }
    // Every run of the script overwrites the file, so this is the job of the latest run.
    QByteArray jobLine() const { return m_dir.read(QStringLiteral("job.txt")); }
    QByteArray args() const { return m_dir.read(QStringLiteral("args.txt")); }
    QString folder() const { return QFileInfo(m_path).absolutePath(); }

private:
    TempDir m_dir;
    QString m_path;
};

SyncJob guideJob() {
    SyncJob job;
    job.op = SyncOp::xmltvEpg;
    job.profileId = QStringLiteral("default");
    job.source = SyncClient::mergedGuideSource({QStringLiteral("http://g.example/a.xml")});
    job.epgUrls = {QStringLiteral("http://g.example/a.xml")};
    return job;
}

class SyncClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (findProgram(QStringLiteral("sh")).isEmpty())
            GTEST_SKIP() << "needs the program 'sh', which is not installed";
    }
    SyncClientOptions options(const ScriptedWorker &worker) {
        SyncClientOptions o;
        o.executable = worker.path();
        o.scheduler = &scheduler;
        // Set outright: left unset while KIVO_SYNC_INPROCESS is 1, the job runs inside the test
        // process and the script would not be started.
        o.inProcess = false;
        // Short against the idle limits of 300 and 1500 ms used below, so that a passed limit is
        // noticed soon.
        o.watchdogTickMs = 50;
        return o;
    }
    // The run's result, or its failure text.
    std::variant<SyncJobResult, QString> run(SyncClientOptions o, SyncJob job = guideJob()) {
        SyncClient client(std::move(o));
        try {
            // This wait has to stay above the longest limit a test counts on, the total of 4000
            // ms, or the client's own failure text would not be seen.
            return runTask(client.run(std::move(job), events.sink()), std::chrono::seconds(30));
        } catch (const std::exception &error) {
            return errorText(error);
        }
    }

    SyncScheduler scheduler;
    EventLog events;
    LogCapture log;
};

} // namespace

TEST(SyncWorkerArgsTest, SwitchAnywhereOnTheCommandLine) {
    struct Case {
        QStringList args;
        bool worker;
    };
    // An equals sign may follow the switch, even with nothing after it, but a longer word that
    // merely starts the same, such as --kivo-syncing, must not turn a normal start into a worker.
    const Case cases[] = {
        {{"--kivo-sync"}, true},
        {{"--verbose", "--kivo-sync"}, true},
        {{"--kivo-sync=anything", "x"}, true},
        {{"--kivo-sync="}, true},
        {{"--kivo-syncing"}, false},
        {{"kivo-sync"}, false},
        {{}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isKivoSyncWorkerArgs(c.args), c.worker) << c.args.join(' ').toStdString();
}

TEST(SyncClientGuideSourceTest, MergedGuideSource) {
    const IptvSource source =
        SyncClient::mergedGuideSource({QStringLiteral("http://a/1.xml"), QStringLiteral("b")});
    EXPECT_EQ(source.id, QStringLiteral("xmltv-merged"));
    EXPECT_EQ(source.name, QStringLiteral("XMLTV"));
    EXPECT_EQ(source.type, IptvSourceType::xmltv);
    EXPECT_EQ(source.createdAt.msSinceEpoch(), 0);
    // Two addresses go in and the first becomes epgUrl; an empty list leaves it without a value.
    EXPECT_EQ(source.epgUrl, QStringLiteral("http://a/1.xml"));
    EXPECT_TRUE(source.epgEnabled && source.enabled && source.vodEnabled);
    EXPECT_FALSE(SyncClient::mergedGuideSource({}).epgUrl);
}

TEST(SyncClientStderrTest, OnlyWarningsAndErrorsAreNotable) {
    struct Case {
        const char *line;
        bool notable;
    };
    // A W/ or E/ tag counts with or without a timestamp, and so does untagged text such as a C++
    // terminate message. "Errors: 0" must not count although it contains the word.
    const Case cases[] = {
        {"2026-12-15T10:00:00.000Z W/sync: slow panel", true},
        {"2026-12-15T10:00:00.000Z E/sync: worker failed: boom", true},
        {"W/epg: download failed", true},
        {"sqlite reported an error here", true},
        {"terminate called after throwing an instance of 'std::Exception'", true},
        {"2026-12-15T10:00:00.000Z I/sync: worker start args=--kivo-sync", false},
        {"Errors: 0", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SyncClient::isNotableWorkerStderr(QString::fromLatin1(c.line)), c.notable) << c.line;
}

TEST_F(SyncClientTest, RunsTheWorkerWithTheJobAndReturnsItsResult) {
    // Good and bad output are mixed on purpose: a plain text line before the hello, one info and
    // one warning line on stderr, and a progress line whose count is the string "3" instead of a
    // number.
    ScriptedWorker worker(
        "echo 'starting up'\n"
        "echo '" +
        kHello +
        "'\n"
        "echo 'I/sync: quiet line' >&2\n"
        "echo '2026-12-15T10:00:00.000Z W/epg: slow feed' >&2\n"
        "echo '{\"v\":1,\"t\":\"progress\",\"phase\":\"epg\",\"status\":\"fetching\",\"finalized\":false}'\n"
        "echo '{\"v\":1,\"t\":\"progress\",\"committed\":\"3\"}'\n"
        "echo "
        "'{\"v\":1,\"t\":\"progress\",\"phase\":\"epg\",\"status\":\"parsing\",\"committed\":1,\"total\":1,"
        "\"finalized\":false}'\n"
        "echo '" +
        kDone + "'\n");
    const auto outcome = run(options(worker));
    // The streamed text is evaluated only if the check fails, when the variant holds the QString,
    // so std::get does not throw here.
    ASSERT_TRUE(std::holds_alternative<SyncJobResult>(outcome)) << std::get<QString>(outcome).toStdString();
    EXPECT_EQ(std::get<SyncJobResult>(outcome), (SyncJobResult{false, 7, true}));
    // Three progress lines were sent but two events arrive: the malformed one is journalled and
    // dropped without ending the run. An event without counts shows as the bare phase and status.
    EXPECT_EQ(events.briefs(), QStringList({"epg/fetching", "epg/parsing 1/1"}));
    EXPECT_EQ(worker.args(), "--kivo-sync|1|" + worker.folder().toUtf8());
    EXPECT_EQ(Json::parse(worker.jobLine().toStdString()), guideJob().toJson());

    EXPECT_TRUE(log.contains(QStringLiteral("I/sync: worker hello")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("W/sync: bad worker line: {\"v\":1,\"t\":\"progress\",\"committed\":\"3\"}")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("W/sync: worker stderr: 2026-12-15T10:00:00.000Z W/epg: slow feed")));
    // Neither an info line on stderr nor plain text on stdout reaches the journal.
    EXPECT_FALSE(log.contains(QStringLiteral("quiet line")));
    EXPECT_FALSE(log.contains(QStringLiteral("starting up")));
    EXPECT_TRUE(log.contains(QStringLiteral("worker result skipped=false sqlCount=7")));
    EXPECT_EQ(scheduler.depth(), 0);
}

TEST_F(SyncClientTest, HowRunsEnd) {
    struct Case {
        const char *name;
        QByteArray body;
        std::variant<SyncJobResult, QString> expected;
    };
    // The order of events decides the outcome. A done already received outlives the script killing
    // itself with signal 9, while an error outlives a later done. An error without text gets a
    // fixed message, and with neither event the exit code picks the message. The doubled
    // backslashes leave the octal escapes to the shell's printf, which emits the bytes FF FE;
    // these never occur in UTF-8, and the done that follows does not rescue the run.
    const std::vector<Case> cases = {
        {"done, then a crash", "echo '" + kHello + "'; echo '" + kDone + "'; kill -9 $$",
         SyncJobResult{false, 7, true}},
        {"error, then done",
         "echo '" + kHello + "'; echo '{\"v\":1,\"t\":\"error\",\"error\":\"panel said no\"}'; echo '" +
             kDone + "'",
         QStringLiteral("panel said no")},
        {"error without text", "echo '{\"v\":1,\"t\":\"error\"}'; exit 1",
         QStringLiteral("sync worker error")},
        {"exit 0 without done", "echo '" + kHello + "'",
         QStringLiteral("sync worker finished without done event")},
        {"exit 3 without done", "echo '" + kHello + "'; exit 3", QStringLiteral("sync worker exited 3")},
        {"output not UTF-8", "printf '\\377\\376\\n'; echo '" + kDone + "'",
         QStringLiteral("sync worker output is not valid UTF-8")},
    };
    for (const Case &c : cases) {
        ScriptedWorker worker(c.body);
        EXPECT_EQ(run(options(worker)), c.expected) << c.name;
    }
}

TEST_F(SyncClientTest, AnIdleWorkerIsKilled) {
    // exec replaces the shell with sleep, so the kill hits the sleeping process itself; a child of
    // the shell could live on and hold the output pipe open.
    ScriptedWorker worker("echo '" + kHello + "'; exec sleep 30");
    SyncClientOptions o = options(worker);
    o.idleLimitMs = 300;
    EXPECT_EQ(run(o), (std::variant<SyncJobResult, QString>(QStringLiteral("sync worker made no progress for 0.3 s"))));
    // The journal gives the limit in whole seconds, so 300 ms shows as 0s, while the failure text
    // above says 0.3 s.
    EXPECT_TRUE(log.contains(QStringLiteral("W/sync: worker idle 0s — killing op=xmltvEpg")));
}

TEST_F(SyncClientTest, HeartbeatsWithoutProgressDoNotKeepAJobAlive) {
    // It carries a phase and a status but no committed or total, which is what sets it apart from
    // a real step. The single quotes are for the shell.
    const QByteArray heartbeat =
        R"('{"v":1,"t":"progress","phase":"epg","status":"working","finalized":false}')";
    // One real step, then heartbeats only: ended at the idle limit, well before the total.
    ScriptedWorker stuck("echo '" + kHello + "'\n"
                         "echo '{\"v\":1,\"t\":\"progress\",\"phase\":\"epg\",\"status\":\"fetching\","
                         "\"committed\":1,\"total\":3}'\n"
                         "while true; do echo " + heartbeat + "; sleep 0.05; done");
    SyncClientOptions o = options(stuck);
    o.idleLimitMs = 1500;
    // Far beyond the thirty seconds run() waits, so if heartbeats counted as progress this run
    // could not end with the expected text.
    o.totalLimitMs = 60'000;
    EXPECT_EQ(run(o), (std::variant<SyncJobResult, QString>(QStringLiteral("sync worker made no progress for 1.5 s"))));
    // More than three events means the one real step and at least three heartbeats: they do reach
    // the sink, though they do not extend the job.
    EXPECT_GT(events.events.size(), 3u);

    // Counters that keep moving keep it going, up to the total limit.
    ScriptedWorker moving("echo '" + kHello + "'\n"
                          "n=0; while true; do n=$((n+1)); echo " + heartbeat + "; "
                          "echo '{\"v\":1,\"t\":\"progress\",\"phase\":\"epg\",\"status\":\"saving\","
                          "\"committed\":'$n',\"total\":1000000}'; sleep 0.05; done");
    // The script closes its single quotes around $n so that the shell fills in the growing
    // counter.
    SyncClientOptions m = options(moving);
    m.idleLimitMs = 1500;
    // Longer than the idle limit: had the moving counters not counted as progress, the run would
    // have ended at 1500 ms with the idle message instead.
    m.totalLimitMs = 4000;
    EXPECT_EQ(run(m), (std::variant<SyncJobResult, QString>(QStringLiteral("sync worker timed out"))));
}

TEST_F(SyncClientTest, CancelKillsTheWorker) {
    ScriptedWorker worker("echo '" + kHello + "'; exec sleep 30");
    SyncClient client(options(worker));
    QCoro::Task<SyncJobResult> task = client.run(guideJob());
    // Wait for the hello, so that cancel() meets a process that is up and has read its job.
    ASSERT_TRUE(runUntil([&] { return log.contains(QStringLiteral("worker hello")); }));
    EXPECT_TRUE(client.isRunning());
    client.cancel();
    // The client is idle as soon as cancel() returns, although the task has yet to be awaited for
    // its failure.
    EXPECT_FALSE(client.isRunning());
    try {
        runTask(std::move(task));
        ADD_FAILURE() << "no failure";
    } catch (const UserFacingError &error) {
        // Only the start is compared, since the number after it depends on how the process ended.
        EXPECT_TRUE(error.message().startsWith(u"sync worker exited ")) << error.message().toStdString();
    }
}

TEST_F(SyncClientTest, AMissingExecutableFailsTheRun) {
    SyncClientOptions o;
    o.executable = QStringLiteral("/nonexistent/kivo");
    o.scheduler = &scheduler;
    o.inProcess = false;
    const auto outcome = run(o);
    ASSERT_TRUE(std::holds_alternative<QString>(outcome));
    EXPECT_TRUE(std::get<QString>(outcome).startsWith(u"sync worker could not start"))
        << std::get<QString>(outcome).toStdString();
    // A start that fails must leave nothing queued in the scheduler either.
    EXPECT_EQ(scheduler.depth(), 0);
}

TEST_F(SyncClientTest, InProcessRunsTheEngineWithoutAProcess) {
    DocumentsFolder docs;
    qputenv("KIVO_SYNC_INPROCESS", "1");
    // The guard clears the variable even if the run throws, so later tests in this process still
    // spawn their workers.
    const auto restore = qScopeGuard([] { qunsetenv("KIVO_SYNC_INPROCESS"); });
    SyncClientOptions o;
    // A path that cannot be started, so a spawn would make the run fail.
    o.executable = QStringLiteral("/nonexistent/kivo");
    o.scheduler = &scheduler;
    SyncClient client(o);
    EXPECT_EQ(
        runTask(client.runXmltvEpg({}, {}, QStringLiteral("default"), SyncReason::soft, {}, events.sink())),
        (SyncJobResult{true, 0, false}));
    // With a worker process the done event becomes the result and is not passed on, as the first
    // run test's list of events shows.
    EXPECT_EQ(events.briefs(), QStringList{QStringLiteral("done")})
        << "in process the done event reaches the callback";
    EXPECT_FALSE(log.contains(QStringLiteral("spawn worker")));
}

TEST_F(SyncClientTest, ShorthandsBuildTheirJobs) {
    ScriptedWorker worker("echo '" + kDone + "'");
    SyncClient client(options(worker));
    runTask(client.runXmltvEpg({}, {QStringLiteral("http://w/1.xml")}, QStringLiteral("p2"), SyncReason::idle,
                               QStringLiteral("resume")));
    Json line = Json::parse(worker.jobLine().toStdString());
    EXPECT_EQ(line["op"], "xmltvEpg");
    EXPECT_EQ(line["reason"], "idle");
    EXPECT_EQ(line["profileId"], "p2");
    EXPECT_EQ(line["trigger"], "resume");
    EXPECT_EQ(line["source"]["id"], "xmltv-merged");
    // The address went into the second list, not the first, so the merged source has a null epgUrl
    // and the empty epgUrls is left out of the JSON.
    EXPECT_TRUE(line["source"]["epgUrl"].is_null());
    EXPECT_FALSE(line.contains("epgUrls"));

    IptvSource panel(QStringLiteral("p"), QStringLiteral("Panel"), IptvSourceType::xtream,
                     DateTime::fromMsSinceEpoch(0));
    ProxySettings proxy;
    proxy.enabled = true;
    proxy.host = QStringLiteral("proxy.lan");
    // The same client runs three jobs in turn; each is awaited before job.txt is read, because the
    // next run overwrites it.
    runTask(client.runXtreamLive(panel, QStringLiteral("default"),
                                 {{QStringLiteral("bbc"), QStringLiteral("BBC")}}, {}, {}, {}, proxy));
    line = Json::parse(worker.jobLine().toStdString());
    EXPECT_EQ(line["op"], "xtreamLive");
    EXPECT_EQ(line["reason"], "manual");
    EXPECT_EQ(line["epgDisplayNames"]["bbc"], "BBC");
    EXPECT_EQ(line["proxy"]["host"], "proxy.lan");

    runTask(client.runXtreamVod(panel, QStringLiteral("default")));
    line = Json::parse(worker.jobLine().toStdString());
    EXPECT_EQ(line["op"], "xtreamVod");
    // No proxy was passed this time, and the one from the run before must not linger.
    EXPECT_FALSE(line.contains("proxy"));
}
