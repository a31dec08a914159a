/*
 * Runs whole xtreamLive and xtreamVod jobs against a fake panel, through the real panel dump, and
 * checks what they store, report and log. A test sets the panel's answers with the fixture's
 * setters, calls run(), then reads the outcome from the job result, the event log or the
 * databases. Stored rows and fingerprints carry over between runs of one test, so each expectation
 * depends on the runs before it. The later tests feed broken, oversized or empty answers and check
 * that the job fails with its exact reason or keeps the rows it had.
 */
#include "sync_worker/sync_engine.h"
#include "sync_worker/xtream_panel_dump.h"

#include "core/clock.h"
#include "core/errors.h"
#include "log_capture.h"
#include "services/database/live_channel_db.h"
#include "services/database/vod_catalog_db.h"
#include "services/iptv/xtream/fake_xtream_panel.h"
#include "support/run_task.h"
#include "sync_test_support.h"

#include <QDirIterator>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// The fake panel and the job's source are both built from these two constants, so the sign-in
// agrees; the account test searches files, log lines and events for the same strings.
const QString kUser = QStringLiteral("kivo-acct-5531");
// Holds a character that percent-encoding changes, so the raw and the encoded form differ and the
// account test has to look for both.
const QString kPassword = QStringLiteral("Pw9-zq!x");

// Builds a list answer whose ids are the titles' positions counted from 1. Changing a title in
// place therefore keeps its id: "Arte" as the third live title is id 3 before and after its
// rename.
QByteArray dumpOf(const char *idKey, const QStringList &titles, const char *category,
                  const char *extra = nullptr) {
    // An explicit array makes an empty title list come out as [] and not as null.
    Json list = Json::array();
    for (qsizetype i = 0; i < titles.size(); ++i) {
        Json entry = {{idKey, i + 1},
                      {"name", titles[i].toStdString()},
                      {"category_id", category},
                      {"stream_icon", "http://img.example/" + std::to_string(i + 1) + ".png"},
                      {"container_extension", "mkv"}};
        // Adds one more number to every entry. The body's bytes change while id, name and category
        // stay the same, which is how the tests get a new body with nothing new to store.
        if (extra)
            entry[extra] = i + 100;
        list.push_back(std::move(entry));
    }
    return QByteArray::fromStdString(list.dump());
}

// The title stored for an item id, read over a connection of the test's own.
QString storedTitle(const QString &path, const QString &table, const QString &id) {
    // Every failure on the way, be it the open, the prepare or a missing row, leaves the title
    // empty, so it shows up in the caller's comparison.
    sqlite3 *db = nullptr;
    QString title;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        // SQLite cannot bind a table name as a parameter, so it goes into the text, while the id
        // is bound.
        const QByteArray sql = QStringLiteral("SELECT title FROM %1 WHERE id = ?").arg(table).toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK) {
            const QByteArray key = id.toUtf8();
            // SQLite copies the key here, because the buffer goes out of scope before the
            // statement is finalized.
            sqlite3_bind_text(stmt, 1, key.constData(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(stmt) == SQLITE_ROW)
                title = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        }
        // When the prepare failed the statement is still null, and finalizing null does nothing.
        sqlite3_finalize(stmt);
    }
    // Runs after a failed open too, since SQLite usually hands out a handle even then and it has
    // to be released.
    sqlite3_close_v2(db);
    return title;
}

// Fixture with one signed-in source and a small default catalogue. The two databases are opened on
// first use and kept until a test closes and resets them; the destructor closes those still open.
class SyncEngineXtreamPanelTest : public ::testing::Test {
protected:
    SyncEngineXtreamPanelTest() {
        // The category ids match the ones the setters below put into the entries: 1 for live, 10
        // for films, 20 for series. No default channel uses category 2, the adult one.
        panel.onAction(QStringLiteral("get_live_categories"),
                       QByteArray(R"([{"category_id":"1","category_name":"News"},)"
                                  R"({"category_id":"2","category_name":"Late","is_adult":1}])"));
        panel.onAction(QStringLiteral("get_vod_categories"), QByteArray(R"([{"category_id":"10","category_name":"Drama"}])"));
        panel.onAction(QStringLiteral("get_series_categories"),
                       QByteArray(R"([{"category_id":"20","category_name":"Crime"}])"));
        // Three channels, four films and two series: the source of the counts 3 for a live job and
        // 4 + 2 = 6 for an on-demand job in the tests.
        setLive({QStringLiteral("BBC One HD"), QStringLiteral("BBC One SD"), QStringLiteral("Arte")});
        setFilms({QStringLiteral("Arrival"), QStringLiteral("Brazil"), QStringLiteral("Contact"), QStringLiteral("Dune")});
        setSeries({QStringLiteral("The Wire"), QStringLiteral("Luther")});
    }
    ~SyncEngineXtreamPanelTest() override {
        if (live)
            live->close();
        if (vod)
            vod->close();
    }
    void setLive(const QStringList &titles, const char *extra = nullptr) {
        panel.onAction(QStringLiteral("get_live_streams"), dumpOf("stream_id", titles, "1", extra));
    }
    void setFilms(const QStringList &titles, const char *extra = nullptr) {
        panel.onAction(QStringLiteral("get_vod_streams"), dumpOf("stream_id", titles, "10", extra));
    }
    void setSeries(const QStringList &titles) {
        panel.onAction(QStringLiteral("get_series"), dumpOf("series_id", titles, "20"));
    }
    SyncJob job(SyncOp op) {
        SyncJob j;
        j.op = op;
        j.profileId = QStringLiteral("default");
        j.source = xtreamSource(panel.base(), std::nullopt, kUser, kPassword);
        return j;
    }
    // Every call builds a new engine, so a skipped second run cannot rest on anything kept in an
    // engine object. The event log is shared by all runs of a test, so last() finds the newest
    // run's event.
    SyncJobResult run(SyncOp op) {
        SyncEngineOptions options;
        options.clock = &clock;
        options.pacer = WorkPacer::headless();
        options.xtream = xtreamPanelDumpFactory();
        return runTask(SyncEngine(options).run(job(op), events.sink()), std::chrono::seconds(60));
    }
    LiveChannelDb &liveDb() {
        if (!live)
            live = std::make_unique<LiveChannelDb>(QStringLiteral("default"), clock);
        return *live;
    }
    VodCatalogDb &vodDb() {
        if (!vod)
            vod = std::make_unique<VodCatalogDb>(QStringLiteral("default"), clock);
        return *vod;
    }

    // Members are destroyed in reverse order, so the folder and the clock outlive the databases
    // declared below them.
    DocumentsFolder docs;
    FakeXtreamPanel panel{kUser, kPassword};
    ManualClock clock{1'700'000'000'000'000};
    EventLog events;
    std::unique_ptr<LiveChannelDb> live;
    std::unique_ptr<VodCatalogDb> vod;
};

} // namespace

TEST_F(SyncEngineXtreamPanelTest, LiveDumpIsWrittenSkippedWhenUnchangedAndRewrittenWhenRenamed) {
    EXPECT_EQ(run(SyncOp::xtreamLive), (SyncJobResult{false, 3, true}));
    EXPECT_EQ(runTask(liveDb().countChannels(QStringLiteral("src1"))), 3);
    const SyncEvent *done = events.last(QStringLiteral("done"));
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->fingerprint && done->fingerprint->startsWith(QStringLiteral("ids:")));
    EXPECT_EQ(panel.requestsFor(QStringLiteral("get_live_categories")).size(), 1);
    EXPECT_EQ(panel.requestsFor(QStringLiteral("get_live_streams")).size(), 1);

    // Fields the rows do not store change nothing.
    setLive({QStringLiteral("BBC One HD"), QStringLiteral("BBC One SD"), QStringLiteral("Arte")}, "num");
    EXPECT_EQ(run(SyncOp::xtreamLive), (SyncJobResult{true, 3, false}));

    // Only the name of id 3 changes. The run must not be skipped, so the "ids:" fingerprint has to
    // react to names as well as to ids.
    setLive({QStringLiteral("BBC One HD"), QStringLiteral("BBC One SD"), QStringLiteral("Arte Deutsch")});
    EXPECT_EQ(run(SyncOp::xtreamLive), (SyncJobResult{false, 3, true}));
    // The fixture's connection is closed before storedTitle() opens its own. The reset lets
    // liveDb() open a new one later and keeps the destructor from closing this one again.
    liveDb().close();
    live.reset();
    EXPECT_EQ(storedTitle(docs.rootFile(QStringLiteral("live_channels.db")), QStringLiteral("live_channels"),
                          QStringLiteral("xtream-live-src1-3")),
              QStringLiteral("Arte Deutsch"));
}

TEST_F(SyncEngineXtreamPanelTest, VodDumpIsWrittenSkippedWhenUnchangedAndRewrittenWhenRenamed) {
    // One on-demand job covers both lists, so the count is 4 films plus 2 series.
    EXPECT_EQ(run(SyncOp::xtreamVod), (SyncJobResult{false, 6, false}));
    EXPECT_EQ(runTask(vodDb().idsForSource(QStringLiteral("src1"))).size(), 6);
    // Each dump is downloaded once per sync.
    EXPECT_EQ(panel.requestsFor(QStringLiteral("get_vod_streams")).size(), 1);
    EXPECT_EQ(panel.requestsFor(QStringLiteral("get_series")).size(), 1);

    // Same bodies: skipped.
    EXPECT_EQ(run(SyncOp::xtreamVod), (SyncJobResult{true, 0, false}));
    // A skip still costs a download, because the bodies have to be fetched before they can be
    // compared.
    EXPECT_EQ(panel.requestsFor(QStringLiteral("get_vod_streams")).size(), 2);

    // New bodies where nothing stored changed: skipped.
    setFilms({QStringLiteral("Arrival"), QStringLiteral("Brazil"), QStringLiteral("Contact"), QStringLiteral("Dune")},
             "num");
    // The extra field makes the film body new, so comparing bodies cannot explain this skip; the
    // decoded content has to be found unchanged. Like the skip before it, it reports 0 and not the
    // 6 stored items.
    EXPECT_EQ(run(SyncOp::xtreamVod), (SyncJobResult{true, 0, false}));

    // A renamed film is written.
    setFilms({QStringLiteral("Arrival"), QStringLiteral("Brazil (1985)"), QStringLiteral("Contact"),
              QStringLiteral("Dune")});
    EXPECT_EQ(run(SyncOp::xtreamVod), (SyncJobResult{false, 6, false}));
    // The changed catalogue too was downloaded once.
    EXPECT_EQ(panel.requestsFor(QStringLiteral("get_vod_streams")).size(), 4);
    // Four runs have asked for each list once, including the series list, which never changed.
    EXPECT_EQ(panel.requestsFor(QStringLiteral("get_series")).size(), 4);
    // The stored ids are not spelled out here, so the titles of all six items are collected and
    // searched for the new name.
    const QSet<QString> ids = runTask(vodDb().idsForSource(QStringLiteral("src1")));
    EXPECT_EQ(ids.size(), 6);
    vodDb().close();
    vod.reset();
    QStringList titles;
    for (const QString &id : ids)
        titles << storedTitle(docs.rootFile(QStringLiteral("vod_catalog.db")), QStringLiteral("vod_items"), id);
    EXPECT_TRUE(titles.contains(QStringLiteral("Brazil (1985)"))) << titles.join(QStringLiteral(", ")).toStdString();
}

TEST_F(SyncEngineXtreamPanelTest, NoStoredFileOrJournalLineCarriesTheAccount) {
    // Has to exist before the first run in order to capture the lines of all three.
    LogCapture journal;
    // These are assertions because the search below would prove nothing if the jobs had stored no
    // data.
    ASSERT_EQ(run(SyncOp::xtreamLive).sqlCount, 3);
    ASSERT_EQ(run(SyncOp::xtreamVod).sqlCount, 6);
    // A failing run journals its error too.
    panel.onAction(QStringLiteral("get_vod_streams"), FakeResponse::withStatus(500));
    EXPECT_ANY_THROW(run(SyncOp::xtreamVod));
    if (live)
        live->close();
    if (vod)
        vod->close();

    int files = 0;
    // Hidden files and subfolders are included, so files lying beside the databases are searched
    // as well.
    QDirIterator it(docs.dir().path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray bytes = file.readAll();
        ++files;
        // The encoded password is searched for too, since that is the form it takes inside a URL.
        for (const QString &secret : {kUser, kPassword, QString::fromLatin1(QUrl::toPercentEncoding(kPassword))}) {
            EXPECT_FALSE(bytes.contains(secret.toUtf8()))
                << file.fileName().toStdString() << " holds " << secret.toStdString();
        }
    }
    // Guards against a search that passes because it found nothing to read; the log check below
    // starts with the same kind of guard.
    EXPECT_GE(files, 2);
    ASSERT_FALSE(journal.lines().isEmpty());
    for (const QString &line : journal.lines()) {
        EXPECT_FALSE(line.contains(kUser) || line.contains(kPassword)) << line.toStdString();
    }
    for (const SyncEvent &event : events.events) {
        const QString text = QString::fromStdString(event.toJson().dump());
        EXPECT_FALSE(text.contains(kUser) || text.contains(kPassword)) << text.toStdString();
    }
}

namespace {

// `depth` arrays, one inside the other.
QByteArray nested(int depth) {
    // A depth of 3 gives [[[]]]. The brackets balance, so the depth is the only thing wrong with
    // the answer.
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace

TEST_F(SyncEngineXtreamPanelTest, AnswersNestedAMillionDeepFailBothJobsWithTheirReason) {
    // Turns the job's exception into text, with a marker for a job that did not fail, so that a
    // missing failure is readable in the comparison.
    const auto failureOf = [this](SyncOp op) {
        try {
            run(op);
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
        return QStringLiteral("<none>");
    };
    // The sign-in answer {"user_info":{"auth":[[[...]]]}} of the on-demand job.
    panel.onAction(QString(), R"({"user_info":{"auth":)" + nested(1'000'000) + "}}");
    EXPECT_EQ(failureOf(SyncOp::xtreamVod),
              QStringLiteral(
                  "Xtream auth failed: Malformed Xtream answer: the answer nests deeper than 512 levels"));
    // The category list the live job reads first.
    panel.onAction(QStringLiteral("get_live_categories"),
                   R"([{"category_id":"1","category_name":)" + nested(1'000'000) + "}]");
    // Only the reason is compared, not the words around it. The message after the check is
    // evaluated only on failure, so the job normally runs once here.
    EXPECT_TRUE(
        failureOf(SyncOp::xtreamLive).contains(QStringLiteral("the answer nests deeper than 512 levels")))
        << failureOf(SyncOp::xtreamLive).toStdString();
}

TEST_F(SyncEngineXtreamPanelTest, ADumpEntryNestedAMillionDeepFailsItsJobWithItsReason) {
    // The deep value sits in one field of a list entry, while sign-in and categories answer as
    // usual, so the jobs get as far as reading the entries.
    panel.onAction(QStringLiteral("get_live_streams"),
                   R"([{"stream_id":1,"name":"A","category_id":"1","epg_channel_id":)" + nested(1'000'000) +
                       "}]");
    panel.onAction(QStringLiteral("get_vod_streams"),
                   R"([{"stream_id":1,"name":"A","category_id":"10","rating":)" + nested(1'000'000) + "}]");
    for (const SyncOp op : {SyncOp::xtreamLive, SyncOp::xtreamVod}) {
        try {
            run(op);
            // Records the failure without throwing, so the loop still goes on to the other job.
            ADD_FAILURE() << "no failure";
        } catch (const std::exception &error) {
            EXPECT_NE(std::string(error.what()).find("the answer nests deeper than 512 levels"),
                      std::string::npos)
                << error.what();
        }
    }
}

TEST_F(SyncEngineXtreamPanelTest, AnOversizedSignInAnswerIsNamedAsOneAndNotAsTheCatalogue) {
    // The 100,000 byte message alone exceeds the 65,536 byte limit set below, while the default
    // lists stay far under it, so only the sign-in answer can break the limit.
    panel.onAction(QString(), R"({"user_info":{"auth":1,"message":")" + QByteArray(100'000, 'x') + R"("}})");
    // The options are built by hand because run() offers no way to set the download limit.
    SyncEngineOptions options;
    options.clock = &clock;
    options.pacer = WorkPacer::headless();
    options.xtream = xtreamPanelDumpFactory();
    options.xtreamDownload.maxBytes = 65'536;
    QString failure = QStringLiteral("<none>");
    try {
        runTask(SyncEngine(options).run(job(SyncOp::xtreamVod), events.sink()), std::chrono::seconds(60));
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    EXPECT_EQ(
        failure,
        QStringLiteral("Xtream auth failed: Exception: Xtream sign-in answer is larger than 65536 bytes"));
}

TEST_F(SyncEngineXtreamPanelTest, AFilmOrSeriesListThePanelDidNotServeKeepsTheStoredRowsAndSaysWhy) {
    ASSERT_EQ(run(SyncOp::xtreamVod), (SyncJobResult{false, 6, false}));
    const QSet<QString> stored = runTask(vodDb().idsForSource(QStringLiteral("src1")));
    ASSERT_EQ(stored.size(), 6);
    struct Case {
        const char *name;
        const char *action;
        QByteArray body;
        QString reason;
    };
    // Each list is tried once empty and once as something other than a list. The 4 and the 2 in
    // the reasons are the rows stored by the run above.
    const std::vector<Case> cases = {
        {"films empty", "get_vod_streams", "[]",
         QStringLiteral("Xtream film list is empty; the 4 stored films are kept")},
        {"films maintenance", "get_vod_streams", R"({"error":"maintenance"})",
         QStringLiteral("Xtream film list is not a list; the 4 stored films are kept")},
        {"series empty", "get_series", "[]",
         QStringLiteral("Xtream series list is empty; the 2 stored series are kept")},
        {"series null", "get_series", "null",
         QStringLiteral("Xtream series list is not a list; the 2 stored series are kept")},
    };
    for (const Case &c : cases) {
        // The renamed film makes the film list differ from the stored one in the series cases, so
        // those runs have new content on one side and a missing list on the other.
        setFilms({QStringLiteral("Arrival"), QStringLiteral("Brazil"), QStringLiteral("Contact"),
                  QStringLiteral("Dune (2021)")});
        setSeries({QStringLiteral("The Wire"), QStringLiteral("Luther")});
        // Has to follow the setters, which would otherwise replace the broken body with a good
        // one.
        panel.onAction(QString::fromLatin1(c.action), c.body);
        // A new capture and a cleared event log for each case keep an earlier case's lines and
        // events from satisfying the checks.
        LogCapture journal;
        events.events.clear();
        try {
            run(SyncOp::xtreamVod);
            ADD_FAILURE() << c.name << ": reported as done";
        } catch (const UserFacingError &error) {
            EXPECT_EQ(error.message(), c.reason) << c.name;
        }
        EXPECT_EQ(events.last(QStringLiteral("done")), nullptr) << c.name;
        EXPECT_EQ(runTask(vodDb().idsForSource(QStringLiteral("src1"))), stored) << c.name;
        EXPECT_TRUE(journal.contains(c.reason)) << c.name << "\n"
                                                << journal.lines().join(u'\n').toStdString();
    }
    // The lists served again are written as usual.
    setFilms({QStringLiteral("Arrival"), QStringLiteral("Brazil"), QStringLiteral("Contact"),
              QStringLiteral("Dune")});
    // A list that merely shrinks is accepted, unlike an empty one: one series is dropped, leaving
    // 4 + 1 = 5 items.
    setSeries({QStringLiteral("The Wire")});
    EXPECT_EQ(run(SyncOp::xtreamVod), (SyncJobResult{false, 5, false}));
    EXPECT_EQ(runTask(vodDb().idsForSource(QStringLiteral("src1"))).size(), 5);
}

// The counterpart of the test above: with no stored series there is nothing to protect. In the
// second round the source already holds 4 films, so what counts is the rows of the missing kind
// and not of the whole source.
TEST_F(SyncEngineXtreamPanelTest, AListOfAKindTheSourceNeverHeldMayBeEmptyOrMissing) {
    for (const QByteArray &body : {QByteArray("[]"), QByteArray(R"({"error":"no series"})")}) {
        panel.onAction(QStringLiteral("get_series"), body);
        EXPECT_NO_THROW(run(SyncOp::xtreamVod)) << body.toStdString();
        EXPECT_EQ(runTask(vodDb().countSourceItems(QStringLiteral("src1"), QStringLiteral("vod"))), 4);
        EXPECT_EQ(runTask(vodDb().countSourceItems(QStringLiteral("src1"), QStringLiteral("series"))), 0);
    }
}
