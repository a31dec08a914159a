/*
 * Runs the built program as a sync worker against fake servers and a temporary home folder, then
 * checks its events, its exit code and the database it leaves. Some tests go through SyncClient,
 * which can spawn the worker or run the same job in this process, so that both ways can be
 * compared. Others write lines to the worker's standard input by hand and read the answers, which
 * lets them send bad input or kill it midway. The environment has to be set before a worker
 * starts, because the child takes it over at that moment.
 */
#include "sync_worker/sync_client.h"
#include "sync_worker/sync_worker_main.h"

#include "core/errors.h"
#include "log_capture.h"
#include "services/database/epg_program_db.h"
#include "services/iptv/xtream/fake_xtream_panel.h"
#include "support/fake_http_server.h"
#include "support/gzip_data.h"
#include "support/run_task.h"
#include "support/test_env.h"
#include "sync_test_support.h"
#include "sync_worker/sync_scheduler.h"

#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <csignal>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// The upper end of the time window in storedProgrammes(), whose lower end is 0. It has to lie
// after the programmes of both feeds, or the expected count of 4 would not be reached.
constexpr qint64 kProcessWindowEnd = 1'900'000'000'000;

// The first column of every row of a query, over a read-only connection of
// the test's own, sorted.
QStringList queryColumn(const QString &path, const char *sql) {
    QStringList out;
    sqlite3 *db = nullptr;
    // A database that cannot be opened gives an empty list, while a query that cannot be prepared
    // gives one "error: " entry, which then shows up in the failed comparison.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
            // SQLite's text pointer is valid just until the next step, so each value is copied
            // into a QString at once.
            while (sqlite3_step(stmt) == SQLITE_ROW)
                out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        } else {
            out << QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
        }
        // After a failed prepare the statement is null, which sqlite3_finalize() accepts.
        sqlite3_finalize(stmt);
    }
    // SQLite can hand out a connection even when opening fails, so the close stands outside the
    // success branch.
    sqlite3_close_v2(db);
    // The queries have no ORDER BY, so sorting here keeps the comparisons independent of the order
    // in which rows are stored.
    out.sort();
    return out;
}

// A film dump of `count` titles named "<prefix> <n>".
QByteArray filmDump(int count, const QString &prefix) {
    // Ids run from 1 to count whatever the prefix, so a dump with another prefix renames the same
    // films and a larger count adds new ones after them.
    Json list = Json::array();
    for (int i = 1; i <= count; ++i)
        list.push_back({{"stream_id", i},
                        {"name", QStringLiteral("%1 %2").arg(prefix).arg(i).toStdString()},
                        {"category_id", "10"},
                        {"container_extension", "mkv"}});
    return QByteArray::fromStdString(list.dump());
}

QStringList filmTitles(int count, const QString &prefix) {
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << QStringLiteral("%1 %2").arg(prefix).arg(i);
    // Sorted as text, just as queryColumn() sorts its rows: "Old 10" comes before "Old 2".
    out.sort();
    return out;
}

// The real program as the sync worker, its documents folder the test's.
class SyncWorkerProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFileInfo(kivoExecutable()).isExecutable())
            GTEST_SKIP() << "the kivo program is not built at " << kivoExecutable().toStdString();
        // The worker finds <HOME>/Documents as its documents folder.
        m_home = qgetenv("HOME");
        m_configHome = qgetenv("XDG_CONFIG_HOME");
        // This is the folder in which docs has already made Documents, so the worker and the code
        // in this process work on the same databases.
        qputenv("HOME", docs.dir().path().toUtf8());
        qputenv("XDG_CONFIG_HOME", docs.dir().mkdir(QStringLiteral("config")).toUtf8());
        // One feed is served compressed and the other plain, so a guide job over both has to
        // handle the two forms in one run.
        server.route("GET", "/guide.xml.gz",
                     FakeResponse::text(gzipData(syncFixture("feed_v1.xml")), 200, "application/xml")
                         .header("Content-Encoding", "gzip"));
        server.route("GET", "/second.xml", FakeResponse::text(syncFixture("feed_v2.xml"), 200, "text/xml"));
    }
    void TearDown() override {
        // The connection is closed while the temporary folder still exists; docs removes it later,
        // when the fixture is destroyed.
        if (db)
            db->close();
        qputenv("HOME", m_home);
        // A variable that was empty or unset before is removed again and not left behind as an
        // empty one.
        if (m_configHome.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_configHome);
    }
    // Both modes get the same options but for the flag, so a difference in the results comes from
    // where the job ran.
    SyncClientOptions options(bool inProcess) {
        SyncClientOptions o;
        o.executable = kivoExecutable();
        o.scheduler = &scheduler;
        o.inProcess = inProcess;
        o.engine.pacer = WorkPacer::headless();
        return o;
    }
    // The client is a local, so runTask() has to finish the job before this method returns. The
    // wait is bounded at 60 seconds.
    SyncJobResult runGuide(bool inProcess) {
        SyncClient client(options(inProcess));
        return runTask(client.runXmltvEpg({server.url("/guide.xml.gz"), server.url("/second.xml")}, {},
                                          QStringLiteral("default"), SyncReason::manual,
                                          QStringLiteral("test"), events.sink()),
                       std::chrono::seconds(60));
    }
    // The database is opened at first use, so a test can let a job write before this process has a
    // connection. After db.reset() the next call opens a new one.
    EpgProgramDb &guide() {
        if (!db)
            db = std::make_unique<EpgProgramDb>(QStringLiteral("default"),
                                                EpgProgramDb::Options{WorkPacer::headless()});
        return *db;
    }
    // One line for each programme with channel, start, end and title, the channels in a fixed
    // order, so that the lists of two runs can be compared directly.
    QStringList storedProgrammes() {
        QStringList out;
        for (const QString &channel : {QStringLiteral("news.example"), QStringLiteral("kids.example")}) {
            for (const EpgProgram &p : runTask(guide().programsForChannel(channel, 0, kProcessWindowEnd)))
                out << QStringLiteral("%1 %2 %3 %4")
                           .arg(channel)
                           .arg(p.start.msSinceEpoch())
                           .arg(p.end.msSinceEpoch())
                           .arg(p.title);
        }
        return out;
    }
    // Runs the program as a worker by hand: its output lines and exit code.
    std::pair<QStringList, int> runWorkerDirectly(const QByteArray &input, QByteArray *errors = nullptr) {
        QProcess process;
        process.start(kivoExecutable(), {QStringLiteral("--kivo-sync")});
        EXPECT_TRUE(process.waitForStarted(10'000));
        process.write(input);
        // Closing the channel gives the worker the end of its input; without it, a worker that has
        // found no job would go on waiting for more lines.
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(30'000));
        if (errors)
            *errors = process.readAllStandardError();
        // The output is cut into lines by the protocol's own splitter, and finish() adds a last
        // line that has no newline.
        SyncLineSplitter splitter;
        QStringList lines = splitter.feed(process.readAllStandardOutput());
        lines << splitter.finish();
        return {lines, process.exitCode()};
    }

    // Declared first and so destroyed last: the database, the log and the server are gone before
    // the folder is removed.
    DocumentsFolder docs;
    FakeHttpServer server;
    SyncScheduler scheduler;
    EventLog events;
    LogCapture log;
    std::unique_ptr<EpgProgramDb> db;
    QByteArray m_home;
    QByteArray m_configHome;
};

} // namespace

TEST_F(SyncWorkerProcessTest, GuideJobInTheWorkerFillsTheDatabaseLikeTheEngineInProcess) {
    // The three values are skipped, sqlCount and written: the job ran, counted 4 and wrote to the
    // database.
    EXPECT_EQ(runGuide(false), (SyncJobResult{false, 4, true}));
    EXPECT_TRUE(log.contains(QStringLiteral("I/sync: spawn worker exe=")));
    EXPECT_TRUE(log.contains(QStringLiteral("I/sync: worker hello")));
    // The counts are the feed's number out of the two feeds. The done event is not in the list, so
    // in worker mode the sink sees progress alone and the outcome comes back as the result.
    EXPECT_EQ(events.briefs(), QStringList({"epg/fetching", "epg/fetching 1/2", "epg/parsing 1/2",
                                            "epg/fetching 2/2", "epg/parsing 2/2"}));
    EXPECT_EQ(server.requestCount(), 2);
    const QStringList fromWorker = storedProgrammes();
    ASSERT_EQ(fromWorker.size(), 4);

    // The worker's programmes are removed first, so the comparison at the end cannot succeed on
    // rows left over from the first run.
    runTask(guide().clear());
    guide().close();
    // Dropping the closed object makes guide() open a fresh connection after the second run.
    db.reset();
    events.events.clear();
    EXPECT_EQ(runGuide(true), (SyncJobResult{false, 4, true}));
    // In this process the sink does receive the closing done event, unlike in the worker run
    // above.
    EXPECT_EQ(events.briefs().last(), QStringLiteral("done"));
    EXPECT_EQ(storedProgrammes(), fromWorker);
}

TEST_F(SyncWorkerProcessTest, XtreamLiveJobInTheWorkerFillsTheDatabase) {
    // Just the two live actions are answered; any other request gets a 404, and the request counts
    // below would show it.
    server.route("GET", QStringLiteral("/player_api.php"), [](const RecordedRequest &request) {
        const QString action = request.queryValue(QStringLiteral("action"));
        if (action == QLatin1String("get_live_categories"))
            return FakeResponse::json(R"([{"category_id":"1","category_name":"News"}])");
        if (action == QLatin1String("get_live_streams"))
            return FakeResponse::json(R"([{"stream_id":1,"name":"One","category_id":"1"},)"
                                      R"({"stream_id":2,"name":"Two","category_id":"1"}])");
        return FakeResponse::withStatus(404);
    });
    IptvSource panel(QStringLiteral("panel"), QStringLiteral("Panel"), IptvSourceType::xtream,
                     DateTime::fromMsSinceEpoch(0));
    panel.serverUrl = server.baseUrl();
    panel.username = QStringLiteral("viewer");
    panel.password = QStringLiteral("pw");
    {
        SyncClient client(options(false));
        EXPECT_EQ(runTask(client.runXtreamLive(panel, QStringLiteral("default"), {}, {}, {}),
                          std::chrono::seconds(60)),
                  (SyncJobResult{false, 2, true}));
        EXPECT_EQ(server.requestCount(QStringLiteral("/player_api.php")), 2);
    }
    // In the app's own engine the same panel dump runs; the unchanged dump is skipped.
    SyncClient inApp(options(true));
    // The result reads skipped, 2 and not written. The panel is still asked for both lists, which
    // brings the requests from 2 to 4, so the skip is decided after the fetch and saves the
    // writing, not the download.
    EXPECT_EQ(runTask(inApp.runXtreamLive(panel, QStringLiteral("default"), {}, {}, {}), std::chrono::seconds(60)),
              (SyncJobResult{true, 2, false}));
    EXPECT_EQ(server.requestCount(QStringLiteral("/player_api.php")), 4);
}

TEST_F(SyncWorkerProcessTest, TheWorkerSpeaksTheProtocol) {
    // The source gets no server address on purpose, so the job is accepted and starts but fails
    // while fetching.
    SyncJob job;
    job.op = SyncOp::xtreamVod;
    job.profileId = QStringLiteral("default");
    job.source = IptvSource(QStringLiteral("panel"), QStringLiteral("Panel"), IptvSourceType::xtream,
                            DateTime::fromMsSinceEpoch(0));
    job.source.username = QStringLiteral("viewer");
    job.source.password = QStringLiteral("s3cret-panel-pass");

    // Noise before the job line is skipped; the job's secrets never reach the journal.
    QByteArray errors;
    // A blank line, a JSON array and an object of another kind come first; the worker has to read
    // on until the fourth line, which is the job.
    auto [lines, code] = runWorkerDirectly("\r\n[1,2]\n{\"t\":\"note\"}\n" + job.toLine(), &errors);
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral(R"({"v":1,"t":"hello"})"));
    EXPECT_EQ(lines[1], QStringLiteral(
                            R"({"v":1,"t":"progress","phase":"vod","status":"fetching","finalized":false})"));
    // A source without a server address fails the dump.
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral(R"({"v":1,"t":"error","error":")"))) << lines[2].toStdString();
    EXPECT_FALSE(lines[2].contains(QStringLiteral("s3cret-panel-pass")));
    EXPECT_EQ(code, 1);
    // The log goes to standard error, which leaves standard output to the protocol lines counted
    // above.
    EXPECT_TRUE(errors.contains("I/sync: worker job op=xtreamVod source=panel reason=manual"))
        << errors.toStdString();
    EXPECT_TRUE(errors.contains("E/sync: worker failed: "));
    EXPECT_FALSE(errors.contains("s3cret-panel-pass"));

    struct Case {
        const char *name;
        QByteArray input;
        QString error;
    };
    // Each input has to give two lines, the hello and then the error. In the first case the line
    // is valid but no job, so the worker reads on to the end of its input. In the second the empty
    // source object is enough to count as present, so the op is what gets reported.
    const std::vector<Case> cases = {
        {"no job", "{\"t\":\"hello\"}\n", QStringLiteral("sync worker: no job on stdin")},
        {"unknown op",
         R"({"v":1,"t":"job","op":"xtreamSeries","source":{}})"
         "\n",
         QStringLiteral("Unknown SyncOp: xtreamSeries")},
        {"no source",
         R"({"v":1,"t":"job","op":"xmltvEpg"})"
         "\n",
         QStringLiteral("SyncJob missing source")},
    };
    for (const Case &c : cases) {
        auto [out, exit] = runWorkerDirectly(c.input);
        ASSERT_EQ(out.size(), 2) << c.name;
        EXPECT_EQ(SyncEvent::fromJson(Json::parse(out[1].toStdString())).error, c.error) << c.name;
        EXPECT_EQ(exit, 1) << c.name;
    }
    // A line that is not JSON is a failure too.
    auto [out, exit] = runWorkerDirectly("not json\n" + job.toLine());
    // Two lines, the hello and the error, show that the valid job after the broken line was not
    // started; it would have added a progress line.
    ASSERT_EQ(out.size(), 2);
    EXPECT_TRUE(out[1].contains(QStringLiteral("job line is not JSON")));
    EXPECT_EQ(exit, 1);
}

TEST_F(SyncWorkerProcessTest, AVodSyncKilledBeforeItsSwapIsRedoneByTheNextSync) {
    FakeXtreamPanel panel(QStringLiteral("viewer"), QStringLiteral("pw"));
    panel.onAction(QStringLiteral("get_vod_categories"),
                   QByteArray(R"([{"category_id":"10","category_name":"Drama"}])"));
    // The series lists are empty, so the counts below come from films alone.
    panel.onAction(QStringLiteral("get_series_categories"), QByteArray("[]"));
    panel.onAction(QStringLiteral("get_series"), QByteArray("[]"));
    panel.onAction(QStringLiteral("get_vod_streams"), filmDump(1500, QStringLiteral("Old")));
    SyncJob job;
    job.op = SyncOp::xtreamVod;
    job.profileId = QStringLiteral("default");
    job.source = xtreamSource(panel.base(), std::nullopt, QStringLiteral("viewer"), QStringLiteral("pw"));
    const QString file = docs.rootFile(QStringLiteral("vod_catalog.db"));
    // Gives empty text when the worker printed nothing, so a failure message can be built without
    // reading past an empty list.
    const auto lastLine = [](const QStringList &lines) { return lines.isEmpty() ? QString() : lines.last(); };

    auto [first, firstCode] = runWorkerDirectly(job.toLine());
    ASSERT_EQ(firstCode, 0) << lastLine(first).toStdString();
    ASSERT_EQ(queryColumn(file, "SELECT title FROM vod_items"), filmTitles(1500, QStringLiteral("Old")));

    // Every title renamed and more of them; the worker is killed with the new
    // rows written, before they are swapped in.
    panel.onAction(QStringLiteral("get_vod_streams"), filmDump(2000, QStringLiteral("New")));
    {
        QProcess worker;
        // The copy includes the HOME set in SetUp(), so this worker uses the same database. The
        // hold variable is added to the copy and does not reach the workers started later.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KIVO_TEST_HOLD_BEFORE_VOD_SWAP"), QStringLiteral("1"));
        worker.setProcessEnvironment(env);
        // The worker tells on standard error where it holds.
        worker.setReadChannel(QProcess::StandardError);
        worker.start(kivoExecutable(), {QStringLiteral("--kivo-sync")});
        ASSERT_TRUE(worker.waitForStarted(10'000));
        worker.write(job.toLine());
        worker.closeWriteChannel();
        QByteArray errors;
        // The text is gathered over several reads because the marker may arrive in pieces. The
        // loop also ends when the worker exits early, and the check after it then fails with the
        // log as its message.
        while (!errors.contains("held before the vod swap") && worker.state() == QProcess::Running) {
            worker.waitForReadyRead(60'000);
            errors += worker.readAllStandardError();
        }
        ASSERT_TRUE(errors.contains("held before the vod swap")) << errors.toStdString();
        // SIGKILL cannot be caught, so the worker gets no chance to roll back or tidy up by
        // itself; what remains is what SQLite restores from the file.
        ASSERT_EQ(::kill(static_cast<pid_t>(worker.processId()), SIGKILL), 0);
        ASSERT_TRUE(worker.waitForFinished(10'000));
        // QProcess reports an end by signal as a crash, which tells it from a worker that finished
        // before the kill reached it.
        EXPECT_EQ(worker.exitStatus(), QProcess::CrashExit);
    }
    // The new rows were written in the swap's own open transaction, which
    // the kill undid: nothing of them shows, staged or stored.
    EXPECT_EQ(queryColumn(file, "SELECT title FROM vod_items"), filmTitles(1500, QStringLiteral("Old")));
    EXPECT_EQ(queryColumn(file, "SELECT count(*) FROM vod_items_staging"), QStringList{QStringLiteral("0")});

    // The next sync is not skipped: it writes the new catalogue whole and
    // sweeps the killed sync's staged rows.
    auto [next, nextCode] = runWorkerDirectly(job.toLine());
    ASSERT_EQ(nextCode, 0) << lastLine(next).toStdString();
    const SyncEvent done = SyncEvent::fromJson(Json::parse(lastLine(next).toStdString()));
    // The job was not skipped and counted 2000. The last value is false here even though the new
    // titles are stored, as the next query shows.
    EXPECT_EQ(done.result(), (SyncJobResult{false, 2000, false}));
    EXPECT_EQ(queryColumn(file, "SELECT title FROM vod_items"), filmTitles(2000, QStringLiteral("New")));
    EXPECT_EQ(queryColumn(file, "SELECT count(*) FROM vod_items_staging"), QStringList{QStringLiteral("0")});
    // The search index has to follow the swap as well: no old title may still be found, and each
    // of the 2000 new ones has to match.
    EXPECT_EQ(queryColumn(file, "SELECT title FROM vod_fts WHERE vod_fts MATCH 'old'"), QStringList{});
    EXPECT_EQ(queryColumn(file, "SELECT count(*) FROM vod_fts WHERE vod_fts MATCH 'new'"),
              QStringList{QStringLiteral("2000")});
}

TEST(SyncWorkerJobLineTest, LinesToSkipAndJobs) {
    // An empty result tells the caller to go on to the next line, while an exception ends the
    // search for a job. Blank text, an array and an object of another kind are all passed over.
    EXPECT_FALSE(readSyncJobLine(QStringLiteral("   ")));
    EXPECT_FALSE(readSyncJobLine(QStringLiteral("[1]")));
    EXPECT_FALSE(readSyncJobLine(QStringLiteral(R"({"t":"hello"})")));
    // A kind that is not text counts as another kind of line and is passed over, not refused.
    EXPECT_FALSE(readSyncJobLine(QStringLiteral(R"({"t":7})")));
    // Text that does not parse as JSON throws, unlike the valid JSON lines above that are no jobs.
    EXPECT_THROW(readSyncJobLine(QStringLiteral("{oops")), DecodeError);
    SyncJob job;
    job.op = SyncOp::xmltvEpg;
    // Even without any feeds the merged source has its fixed id, the one that stands in the guide
    // job's scheduler key.
    job.source = SyncClient::mergedGuideSource({});
    // The line is passed with its newline still on it, which the reader has to accept.
    const std::optional<SyncJob> read = readSyncJobLine(QString::fromUtf8(job.toLine()));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->source.id, QStringLiteral("xmltv-merged"));
}
