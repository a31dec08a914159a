/*
 * Runs jobs against real SQLite files in temporary folders and checks what the connection layer,
 * the schema migration, the lazy opener and the full-text helpers did. The usual path is: openAt
 * gives a shared connection, db->run hands a lambda with an SqlSession to the connection's thread,
 * and runTask drives the returned coroutine until its value or exception reaches the test. Jobs of
 * one connection run in order, so a later job can serve as a barrier for earlier ones. Sizes of
 * the file and its -wal log show when pages move between them, and RawSqlite reads or locks the
 * same file from outside.
 */
#include "services/database/db_connection.h"
#include "services/database/fts_setup.h"
#include "services/database/fts_text.h"
#include "services/database/lazy_connection.h"
#include "services/database/schema_migration.h"

#include "database_fixture.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QFileInfo>
#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::RawSqlite;
using kivo::test::runTask;
using kivo::test::runUntil;
using kivo::test::TempDir;

namespace {

// Not a coroutine itself: there is no co_await here, it only passes on the task that
// DbConnection::open returns.
QCoro::Task<std::shared_ptr<DbConnection>> openAt(QString path) {
    DbConnectionOptions options;
    options.synchronousNormal = true;
    return DbConnection::open(std::move(path), options);
}

// Checks where jobs run and which settings the opened connection carries, then that jobs run in
// the order they were started. The folder "nested" is not there beforehand, so the open has to
// make it.
TEST(DbConnection, RunsJobsOnItsOwnThreadInOrderAndHandsBackResults) {
    TempDir dir;
    auto db = runTask(openAt(dir.filePath(QStringLiteral("nested/a.db"))));
    // Taken before the job is queued: inside the lambda the same call names the thread that runs
    // the job.
    QThread *caller = QThread::currentThread();
    const bool elsewhere =
        runTask(db->run([caller](SqlSession &) { return QThread::currentThread() != caller; }));
    EXPECT_TRUE(elsewhere);
    // WAL mode is stored in the file, but the busy timeout and the synchronous level belong to one
    // connection, so they are asked through db and not through a second handle.
    EXPECT_EQ(runTask(db->run([](SqlSession &s) {
                  return s.queryValue(QStringLiteral("PRAGMA journal_mode"));
              })).toString(),
              QStringLiteral("wal"));
    EXPECT_EQ(runTask(db->run([](SqlSession &s) {
                  return s.queryValue(QStringLiteral("PRAGMA busy_timeout"));
              })).toLongLong(),
              30000);
    EXPECT_EQ(runTask(db->run([](SqlSession &s) {
                  return s.queryValue(QStringLiteral("PRAGMA synchronous"));
              })).toLongLong(),
              1); // NORMAL

    // Jobs started together run in the order they were started.
    runTask(db->run([](SqlSession &s) { s.exec(QStringLiteral("CREATE TABLE t (n INTEGER)")); }));
    // The tasks are collected before the first is awaited, so many inserts can be pending at once.
    // Awaiting each inside the loop would force the order by itself and prove nothing about the
    // queue.
    std::vector<QCoro::Task<>> writes;
    for (int i = 0; i < 20; ++i)
        writes.push_back(
            db->run([i](SqlSession &s) { s.execute(QStringLiteral("INSERT INTO t VALUES (?)"), {i}); }));
    for (auto &w : writes)
        runTask(std::move(w));
    // Nothing is deleted from t, so rowid grows with each insert and sorting by it gives the order
    // of the writes: the first row must hold 0, the last 19.
    const auto rows = runTask(
        db->run([](SqlSession &s) { return s.query(QStringLiteral("SELECT n FROM t ORDER BY rowid")); }));
    // Stops the test on a short result, since the loop below indexes 20 rows.
    ASSERT_EQ(rows.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(rows[i].integer(QStringLiteral("n")), i);
}

// An exception thrown on the connection's thread comes out of runTask on the caller's side:
// DatabaseError for SQL that fails, and the job's own exception for one it throws itself.
TEST(DbConnection, ErrorsOfJobsReachTheCallerAndClosedConnectionsRefuseWork) {
    TempDir dir;
    auto db = runTask(openAt(dir.filePath(QStringLiteral("a.db"))));
    EXPECT_THROW(runTask(db->run([](SqlSession &s) { s.exec(QStringLiteral("SELECT * FROM missing")); })),
                 DatabaseError);
    // A body that only throws would be deduced as returning void. Naming int sends the failure
    // through a job that owes its caller a value.
    EXPECT_THROW(runTask(db->run([](SqlSession &) -> int { throw std::runtime_error("boom"); })),
                 std::runtime_error);
    // The connection still works after a failed job.
    EXPECT_EQ(
        runTask(db->run([](SqlSession &s) { return s.queryValue(QStringLiteral("SELECT 7")); })).toLongLong(),
        7);
    // The call is not awaited: isClosed() has to be true right after it, and a job given
    // afterwards has to fail with an error instead of leaving its caller waiting.
    db->close();
    EXPECT_TRUE(db->isClosed());
    EXPECT_THROW(runTask(db->run([](SqlSession &) { return 1; })), DatabaseError);
}

// An object whose coroutine awaits two jobs and reads a member between them.
struct JobOwner {
    // Handed to the connection as options.owner below. It is released together with this object,
    // so whoever watches it can tell that the owner is gone.
    std::shared_ptr<const bool> lifetime = std::make_shared<const bool>(true);
    // Read through this by the coroutine for both jobs, so it is as unusable as member once the
    // object is destroyed.
    std::shared_ptr<DbConnection> db;
    int member = 41;
    // Both pointers are taken by value and so live in the coroutine's frame, where they stay valid
    // after the owner is destroyed. With a living owner the result is 1 + 1 = 2.
    QCoro::Task<int> twoSteps(std::shared_ptr<QSemaphore> gate, std::shared_ptr<int> reached) {
        QCoro::Task<int> first = db->run([gate](SqlSession &) {
            // Holds the connection's thread until the test opens the gate, which lets the test
            // choose what happens to the owner while this job is unfinished.
            gate->acquire();
            return 1;
        });
        // The point where the coroutine is resumed. The lines after it read member and db through
        // this, so it must not be passed once the owner is destroyed.
        const int one = co_await first;
        *reached = member; // freed memory when the owner is gone
        QCoro::Task<int> second = db->run([](SqlSession &) { return 1; });
        co_return one + co_await second;
    }
};

// Two rounds on the same file. With a living owner the coroutine ends with 2 and has stored 41.
// With the owner destroyed while the first job waits at the gate, it must stay suspended and leave
// the stored value at 0.
TEST(DbConnection, AFinishedJobResumesItsCallerOnlyWhileTheOwnerLives) {
    TempDir dir;
    for (const bool destroyOwner : {false, true}) {
        SCOPED_TRACE(destroyOwner);
        auto owner = std::make_unique<JobOwner>();
        DbConnectionOptions options;
        options.owner = owner->lifetime;
        owner->db = runTask(DbConnection::open(dir.filePath(QStringLiteral("owned.db")), options));
        // Weak, so that the test does not itself keep the connection alive after the owner has
        // dropped its reference.
        const std::weak_ptr<DbConnection> connection = owner->db;
        auto gate = std::make_shared<QSemaphore>();
        auto reached = std::make_shared<int>(0);
        // Runs as far as its first co_await and returns here, with the first job queued and held
        // at the gate.
        QCoro::Task<int> running = owner->twoSteps(gate, reached);
        // Has to happen before the gate opens, so that the job is sure to finish after its owner
        // is gone.
        if (destroyOwner)
            owner.reset();
        gate->release();
        if (!destroyOwner) {
            EXPECT_EQ(runTask(std::move(running)), 2);
            EXPECT_EQ(*reached, 41);
            continue;
        }
        // A job queued behind the first has run once the first one's caller was due.
        auto ran = std::make_shared<QSemaphore>();
        // Succeeds only if something besides the owner still holds the connection: the unfinished
        // job must keep it alive.
        std::shared_ptr<DbConnection> held = connection.lock();
        ASSERT_TRUE(held);
        QCoro::Task<> marker = held->run([ran](SqlSession &) { ran->release(); });
        // Given back before the wait, so the marker job has to run without a reference held by the
        // test.
        held.reset();
        // Waiting on a semaphore runs no event loop. What was posted to this thread meanwhile is
        // delivered by processEvents below, so a wrongly resumed caller would show in the checks
        // after it.
        ran->acquire();
        QCoreApplication::processEvents();
        // Its caller, a frame of the gone owner, stays suspended.
        EXPECT_EQ(*reached, 0);
        EXPECT_FALSE(running.isReady());
    }
}

TEST(DbConnection, OpenFailsWithAClearErrorWhenTheFolderCannotBeMade) {
    TempDir dir;
    // A regular file stands where the path needs a folder, so nothing can be made below it,
    // whatever rights the test runs with.
    const QString blocker = dir.write(QStringLiteral("file"), "x");
    EXPECT_THROW(runTask(openAt(blocker + QStringLiteral("/sub/a.db"))), DatabaseError);
}

// Checks that DeferredCheckpoint switches automatic checkpoints off for its scope and puts the
// limit back after it, then uses the size of the main file to tell when the rows were copied out
// of the log.
TEST(DbConnection, ABulkCommitLeavesTheLogToTheCheckpointQueuedAfterIt) {
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("bulk.db"));
    auto db = runTask(openAt(path));
    const auto fileBytes = [&] {
        // After the jobs queued before this one.
        runTask(db->run([](SqlSession &) {}));
        return QFileInfo(path).size();
    };
    const qint64 pages = runTask(db->run([](SqlSession &s) {
        s.exec(QStringLiteral("CREATE TABLE t (n INTEGER, pad TEXT)"));
        // Few enough that the automatic checkpoint would run at the commit.
        s.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 10"));
        qint64 during = -1;
        {
            // Declared outside the transaction so that it is destroyed after the commit. Were the
            // limit of 10 pages back before then, the commit itself would set off the automatic
            // checkpoint.
            const DeferredCheckpoint deferred(s);
            during = s.queryValue(QStringLiteral("PRAGMA wal_autocheckpoint")).toLongLong();
            // 2000 rows of 200 characters are 400,000 bytes, around 100 of SQLite's default
            // 4096-byte pages and so well past the limit of 10.
            s.transaction([](SqlSession &t) {
                for (int i = 0; i < 2000; ++i)
                    t.execute(QStringLiteral("INSERT INTO t VALUES (?, ?)"),
                              {i, QString(200, QLatin1Char('x'))});
            });
        }
        EXPECT_EQ(during, 0);
        return s.queryValue(QStringLiteral("PRAGMA wal_autocheckpoint")).toLongLong();
    }));
    // This value was read after the scope ended: the limit set at the start of the job is in force
    // again.
    EXPECT_EQ(pages, 10);
    // The commit left its pages in the log; the queued checkpoint copies them
    // into the file.
    EXPECT_LT(fileBytes(), 100'000);
    // The rows are readable before the copy, because SQLite looks for a page in the log first and
    // in the file after that.
    EXPECT_EQ(runTask(db->run([](SqlSession &s) {
                  return s.queryValue(QStringLiteral("SELECT COUNT(*) FROM t"));
              })).toLongLong(),
              2000);
    // The copy runs beside the connection's jobs: a read right after it
    // sees every row while the file fills.
    db->checkpointLater();
    EXPECT_EQ(runTask(db->run([](SqlSession &s) {
                  return s.queryValue(QStringLiteral("SELECT COUNT(*) FROM t"));
              })).toLongLong(),
              2000);
    // The copy is not one of the connection's jobs, so the empty job in fileBytes does not wait
    // for it. The size is polled until it passes the 400,000 bytes that the padding alone takes.
    EXPECT_TRUE(runUntil([&] { return fileBytes() > 400'000; }));
    db->close();
    db->checkpointLater(); // nothing once closed
}

// Follows the log through three situations: emptied when nobody reads, kept while another
// connection holds a snapshot, and removed when the last connection closes.
TEST(DbConnection, TheCheckpointBeforeCloseEmptiesTheLogUnlessAReaderNeedsIt) {
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("close.db"));
    const QString log = path + QStringLiteral("-wal");
    auto db = runTask(openAt(path));
    // Switches the automatic checkpoint off first, so the log still holds the rows when the test
    // asks for a checkpoint. A call with 2000 adds n from 2000 to 3999.
    const auto write = [&](int from) {
        runTask(db->run([from](SqlSession &s) {
            s.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
            s.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS t (n INTEGER, pad TEXT)"));
            s.transaction([from](SqlSession &t) {
                for (int i = from; i < from + 2000; ++i)
                    t.execute(QStringLiteral("INSERT INTO t VALUES (?, ?)"), {i, QString(200, QLatin1Char('x'))});
            });
        }));
    };
    const auto count = [&] {
        return runTask(db->run([](SqlSession &s) { return s.queryValue(QStringLiteral("SELECT COUNT(*) FROM t")); }))
            .toLongLong();
    };

    write(0);
    // A precondition: unless the log is full here, finding it empty afterwards would prove
    // nothing.
    ASSERT_GT(QFileInfo(log).size(), 400'000);
    runTask(db->checkpointBeforeClose());
    // QFileInfo also gives 0 for a file that does not exist, so this says that no log content is
    // left, not that an empty log file remains.
    EXPECT_EQ(QFileInfo(log).size(), 0);
    EXPECT_GT(QFileInfo(path).size(), 400'000);
    EXPECT_EQ(count(), 2000);
    // Asked again after the checkpoint: if a shorter wait were left in force, later jobs would
    // give up on a locked file too soon.
    EXPECT_EQ(runTask(db->run([](SqlSession &s) { return s.queryValue(QStringLiteral("PRAGMA busy_timeout")); }))
                  .toLongLong(),
              30000);

    // A reader inside a read transaction keeps the log: the checkpoint
    // returns without waiting for it (a wait would last the 30 s busy
    // timeout, past runTask's limit) and nothing is lost.
    {
        RawSqlite reader(path);
        // BEGIN alone takes no snapshot in SQLite; the SELECT after it does. That query is
        // therefore part of the setup, for without it the checkpoint would meet no reader.
        reader.exec("BEGIN");
        EXPECT_EQ(reader.value("SELECT COUNT(*) FROM t"), "2000");
        write(2000);
        runTask(db->checkpointBeforeClose(), std::chrono::seconds(10));
        EXPECT_GT(QFileInfo(log).size(), 0);
        // Still 2000 although 4000 rows are committed, because the snapshot was taken before the
        // second write.
        EXPECT_EQ(reader.value("SELECT COUNT(*) FROM t"), "2000");
        // Ends the snapshot. The handle itself goes at the end of the block, which leaves db as
        // the last connection; the removal of the log below depends on that.
        reader.exec("COMMIT");
    }
    EXPECT_EQ(count(), 4000);
    db->close();
    EXPECT_FALSE(QFileInfo::exists(log));
    // Opened only after looking for the log, since a new connection to a WAL database may create
    // one again.
    RawSqlite after(path);
    EXPECT_EQ(after.value("SELECT COUNT(*) FROM t"), "4000");
    // Nothing to do once closed.
    runTask(db->checkpointBeforeClose());
}

// A checkpoint still copying when the file is closed, or checkpointed before
// its close, is waited for: the log goes with the last connection and no row
// is lost.
TEST(DbConnection, ACloseRightAfterAQueuedCheckpointWaitsForItAndLosesNothing) {
    TempDir dir;
    // The outcome depends on how far the copy has come when the close arrives, so the sequence is
    // repeated on 20 new files.
    for (int i = 0; i < 20; ++i) {
        const QString path = dir.filePath(QStringLiteral("k%1.db").arg(i));
        const QString log = path + QStringLiteral("-wal");
        auto db = runTask(openAt(path));
        runTask(db->run([](SqlSession &s) {
            s.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
            s.exec(QStringLiteral("CREATE TABLE t (n INTEGER, pad TEXT)"));
            s.transaction([](SqlSession &t) {
                for (int n = 0; n < 2000; ++n)
                    t.execute(QStringLiteral("INSERT INTO t VALUES (?, ?)"), {n, QString(200, QLatin1Char('x'))});
            });
        }));
        // Two requests in a row, so the second can arrive while the first is still copying.
        db->checkpointLater();
        db->checkpointLater();
        // Odd rounds ask for the checkpoint before the close, even rounds close at once, so each
        // way of meeting a running copy is tried ten times.
        if (i % 2 == 1) {
            runTask(db->checkpointBeforeClose());
            ASSERT_EQ(QFileInfo(log).size(), 0) << "round " << i;
        }
        db->close();
        // Looked for with no wait in between: the file has to be closed by the time close()
        // returns.
        ASSERT_FALSE(QFileInfo::exists(log)) << "round " << i;
        RawSqlite after(path);
        ASSERT_EQ(after.value("SELECT COUNT(*) FROM t"), "2000") << "round " << i;
    }
}

// Closing right after a job always closes the file: the close runs after
// every job queued before it, and the log goes with the last connection.
TEST(DbConnection, EveryCloseRightAfterAJobClosesTheFile) {
    TempDir dir;
    // Many short rounds, because a close that returned before the handle was released would show
    // only now and then, as a log left behind.
    for (int i = 0; i < 200; ++i) {
        const QString path = dir.filePath(QStringLiteral("c%1.db").arg(i));
        auto db = runTask(openAt(path));
        // Creating the table writes to the log, so there is a -wal file for the close to remove.
        runTask(db->run([](SqlSession &s) { s.exec(QStringLiteral("CREATE TABLE t (n INTEGER)")); }));
        db->close();
        ASSERT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal"))) << "close " << i;
    }
}

// Sends one value of each SQLite storage class through a bound insert and back: text, integer,
// real, blob and null.
TEST(SqlSession, ValuesAreBoundNeverSpliced) {
    TempDir dir;
    auto db = runTask(openAt(dir.filePath(QStringLiteral("a.db"))));
    const auto row = runTask(db->run([](SqlSession &s) {
        s.exec(QStringLiteral("CREATE TABLE t (k TEXT, n INTEGER, r REAL, b BLOB, z TEXT)"));
        // Pasted into the statement, the quote would end the literal and the rest would run as
        // SQL. As a bound value it is only an odd key, and the lookup below finds it.
        const QString hostile = QStringLiteral("x'); DROP TABLE t; --");
        // 1 << 40 is 1,099,511,627,776 and needs more than 32 bits. The blob begins with a zero
        // byte, so its length of 2 is given explicitly, and the unset QVariant is stored as NULL.
        s.execute(QStringLiteral("INSERT INTO t VALUES (?, ?, ?, ?, ?)"),
                  {hostile, qint64(1) << 40, 1.5, QByteArray("\0\1", 2), QVariant()});
        // Dereferenced without a check, which relies on the insert just above having stored a row
        // under this key.
        return *s.queryOne(QStringLiteral("SELECT * FROM t WHERE k = ?"), {hostile});
    }));
    EXPECT_EQ(row.text(QStringLiteral("k")), QStringLiteral("x'); DROP TABLE t; --"));
    EXPECT_EQ(row.integer(QStringLiteral("n")), qint64(1) << 40);
    EXPECT_DOUBLE_EQ(row.value(QStringLiteral("r")).toDouble(), 1.5);
    EXPECT_EQ(row.value(QStringLiteral("b")).toByteArray(), QByteArray("\0\1", 2));
    EXPECT_TRUE(row.isNull(QStringLiteral("z")));
    // A wrong number of parameters is an error, not a silent NULL.
    EXPECT_THROW(runTask(db->run(
                     [](SqlSession &s) { s.execute(QStringLiteral("INSERT INTO t (k) VALUES (?)"), {}); })),
                 DatabaseError);
}

TEST(SqlSession, TextsKeepEveryCharacterAndStayTextThroughOneStatement) {
    TempDir dir;
    auto db = runTask(openAt(dir.filePath(QStringLiteral("a.db"))));
    // Long before short, plain beside accented, empty distinct from null.
    const QStringList texts{QString(300, QLatin1Char('x')),
                            QStringLiteral("ab"),
                            QStringLiteral("Café"),
                            QStringLiteral("日本 TV"),
                            QString(),
                            QStringLiteral("a\u0000b"),
                            QStringLiteral("plain") + QString(QChar(0x00E9))};
    const auto rows = runTask(db->run([texts](SqlSession &s) {
        s.exec(QStringLiteral("CREATE TABLE t (k TEXT)"));
        // Prepared once and used for all texts, so each binding has to replace the whole of the
        // one before it. Parameters count from 1.
        SqlSession::Statement insert(s, QStringLiteral("INSERT INTO t VALUES (?)"));
        for (const QString &text : texts) {
            insert.bindText(1, text);
            insert.run();
        }
        // length() of a text stops at the first zero character, so the bytes are counted on a
        // BLOB: the text with a zero in the middle must give 3, and "Café" 5.
        return s.query(QStringLiteral("SELECT k, typeof(k) AS type, length(CAST(k AS BLOB)) AS bytes FROM t "
                                      "ORDER BY rowid"));
    }));
    ASSERT_EQ(rows.size(), size_t(texts.size()));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[size_t(i)].text(QStringLiteral("k")), texts[i]);
        // Qt treats a null QString as equal to an empty one, so it is this check that shows the
        // null string was stored as text and not as NULL.
        EXPECT_EQ(rows[size_t(i)].text(QStringLiteral("type")), QStringLiteral("text"));
        EXPECT_EQ(rows[size_t(i)].integer(QStringLiteral("bytes")), texts[i].toUtf8().size());
    }
}

// Takes the three ways a transaction can end: a commit, a rollback through an exception, and a
// commit around a nested rollback.
TEST(SqlSession, TransactionsCommitOrRollBackAsAWholeAndNest) {
    TempDir dir;
    auto db = runTask(openAt(dir.filePath(QStringLiteral("a.db"))));
    const auto counts = runTask(db->run([](SqlSession &s) {
        s.exec(QStringLiteral("CREATE TABLE t (n INTEGER)"));
        s.transaction([](SqlSession &t) { t.execute(QStringLiteral("INSERT INTO t VALUES (1)")); });
        try {
            // The exception is passed on after the rollback, so it is caught within the job.
            // Uncaught, it would end the job before the counts are read.
            s.transaction([](SqlSession &t) {
                t.execute(QStringLiteral("INSERT INTO t VALUES (2)"));
                throw std::runtime_error("stop");
            });
        } catch (const std::runtime_error &) {
        }
        const qint64 afterRollback = s.queryValue(QStringLiteral("SELECT COUNT(*) FROM t")).toLongLong();
        s.transaction([](SqlSession &t) {
            t.execute(QStringLiteral("INSERT INTO t VALUES (3)"));
            try {
                // The inner exception is caught inside the outer lambda, so the outer transaction
                // ends normally and keeps row 3. Let through, it would take row 3 along with row
                // 4.
                t.transaction([](SqlSession &inner) {
                    inner.execute(QStringLiteral("INSERT INTO t VALUES (4)"));
                    throw std::runtime_error("inner");
                });
            } catch (const std::runtime_error &) {
            }
        });
        const qint64 total = s.queryValue(QStringLiteral("SELECT COUNT(*) FROM t")).toLongLong();
        return std::make_pair(afterRollback, total);
    }));
    EXPECT_EQ(counts.first, 1);
    EXPECT_EQ(counts.second, 2); // 1 and 3: the inner savepoint rolled back alone
}

TEST(SchemaMigration, CreatesNewFilesUpgradesOlderOnesAndLeavesNewerAlone) {
    TempDir dir;
    auto db = runTask(openAt(dir.filePath(QStringLiteral("a.db"))));
    struct Case {
        int stored;
        // What migrateSchema is expected to return: the version it found before running a step.
        int expectedBefore;
        QStringList expectedRan;
        int expectedAfter;
    };
    const std::vector<Case> cases{
        {0, 0, {QStringLiteral("create")}, 3},
        {1, 1, {QStringLiteral("to2"), QStringLiteral("to3")}, 3},
        {2, 2, {QStringLiteral("to3")}, 3},
        {3, 3, {}, 3},
        {9, 9, {}, 9},
    };
    for (const Case &c : cases) {
        const auto result = runTask(db->run([c](SqlSession &s) {
            // The steps of these cases only note their names and create nothing, so one file
            // serves all of them once its version is set back. Stored 1 with target 3 gives before
            // = 1, ran = to2, to3 and after = 3.
            s.setUserVersion(c.stored);
            QStringList ran;
            const int before =
                migrateSchema(s, 3, [&](SqlSession &) { ran.append(QStringLiteral("create")); },
                              {{2, [&](SqlSession &) { ran.append(QStringLiteral("to2")); }},
                               {3, [&](SqlSession &) { ran.append(QStringLiteral("to3")); }}});
            return std::make_tuple(before, ran, s.userVersion());
        }));
        EXPECT_EQ(std::get<0>(result), c.expectedBefore) << c.stored;
        EXPECT_EQ(std::get<1>(result), c.expectedRan) << c.stored;
        EXPECT_EQ(std::get<2>(result), c.expectedAfter) << c.stored;
    }
    // A failing step leaves the file at its old version.
    const int version = runTask(db->run([](SqlSession &s) {
        // Step 2 succeeds and step 3 fails, which shows whether the work of a finished step
        // survives the failure of a later one.
        s.setUserVersion(1);
        try {
            migrateSchema(s, 3, [](SqlSession &) {},
                          {{2, [](SqlSession &t) { t.exec(QStringLiteral("CREATE TABLE x (a)")); }},
                           {3, [](SqlSession &t) { t.exec(QStringLiteral("BROKEN SQL")); }}});
        } catch (const DatabaseError &) {
        }
        // Folds two checks into one number: -1 if table x outlived the failure, otherwise the
        // version. The 1 expected below means that both the table and the version change were
        // undone.
        return s.tableExists(QStringLiteral("x")) ? -1 : s.userVersion();
    }));
    EXPECT_EQ(version, 1);
}

TEST(LazyConnection, SharesOnePendingOpenAndForgetsAFailedOne) {
    TempDir dir;
    int opens = 0;
    bool failNext = true;
    const QString path = dir.filePath(QStringLiteral("a.db"));
    LazyConnection lazy([&]() -> QCoro::Task<std::shared_ptr<DbConnection>> {
        // Counts calls of the opener, not finished opens. The flag is read and cleared right here,
        // so the first open fails and later ones succeed.
        ++opens;
        const bool fail = failNext;
        failNext = false;
        // The values are passed as parameters because those are kept in the coroutine's frame.
        // Captures would belong to this temporary lambda, which is gone while the coroutine may
        // still be suspended.
        return [](bool fail, QString path) -> QCoro::Task<std::shared_ptr<DbConnection>> {
            if (fail)
                throw DatabaseError(QStringLiteral("disk on fire"));
            QCoro::Task<std::shared_ptr<DbConnection>> opening = openAt(path);
            co_return co_await opening;
        }(fail, path);
    });
    EXPECT_THROW(runTask(lazy.get()), DatabaseError);
    EXPECT_EQ(lazy.current(), nullptr);
    // Two callers at once, after the failure: one new open, one connection.
    auto a = lazy.get();
    // Asked for before the first request is awaited, so both wait for the same open: the count
    // goes from 1 to 2, not to 3.
    auto b = lazy.get();
    auto first = runTask(std::move(a));
    auto second = runTask(std::move(b));
    EXPECT_EQ(first, second);
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(lazy.openCount(), 2);
    // Makes the object forget its connection, so the next get() calls the opener a third time.
    lazy.close();
    EXPECT_EQ(lazy.current(), nullptr);
    auto third = runTask(lazy.get());
    EXPECT_NE(third, nullptr);
    EXPECT_EQ(opens, 3);
}

TEST(FtsText, QuotesTermsSoOperatorsAreSearchedAsText) {
    // A term turns into an FTS5 string: quotes around it, and a quote inside it doubled.
    EXPECT_EQ(FtsText::quoteTerm(u"abc"), QStringLiteral("\"abc\""));
    EXPECT_EQ(FtsText::quoteTerm(u"a\"b"), QStringLiteral("\"a\"\"b\""));
    // The empty term is left out. The star stands outside the quotes, where FTS5 reads it as a
    // prefix mark and not as text.
    EXPECT_EQ(FtsText::prefixQuery({QStringLiteral("near"), QString(), QStringLiteral("title:x")}),
              QStringLiteral("\"near\"* \"title:x\"*"));
    EXPECT_EQ(FtsText::prefixQuery({}), QString());
    // The backslash is escaped too, as it is the escape sign itself. The result needs a LIKE with
    // a matching ESCAPE clause.
    EXPECT_EQ(FtsText::likeEscape(u"50%_a\\b"), QStringLiteral("50\\%\\_a\\\\b"));

    // Every hostile term is accepted by FTS5 as a plain phrase.
    TempDir dir;
    auto db = runTask(openAt(dir.filePath(QStringLiteral("a.db"))));
    const QStringList hostile{QStringLiteral("NEAR"),  QStringLiteral("AND"),       QStringLiteral("a\"b"),
                              QStringLiteral("x:y"),   QStringLiteral("*"),         QStringLiteral("^a"),
                              QStringLiteral("(a OR"), QStringLiteral("NEAR(a b)"), QStringLiteral("-a")};
    // Counts terms that hit, at most one per term. A term such as "*" holds no word and finds
    // nothing; what matters for it is that MATCH accepts the query.
    const int found = runTask(db->run([hostile](SqlSession &s) {
        s.exec(QStringLiteral("CREATE VIRTUAL TABLE f USING fts5(x)"));
        s.execute(QStringLiteral("INSERT INTO f (x) VALUES (?)"), {QStringLiteral("near and x y a b")});
        int hits = 0;
        for (const QString &term : hostile)
            hits +=
                s.query(QStringLiteral("SELECT rowid FROM f WHERE f MATCH ?"), {FtsText::prefixQuery({term})})
                        .empty()
                    ? 0
                    : 1;
        return hits;
    }));
    EXPECT_GE(found, 4); // NEAR, AND, x:y, a"b... match as words; none of them throws
}

// An index without token positions refuses phrases of several tokens: such
// terms go to it as one term per token, the last a prefix, and every
// hostile term still runs.
TEST(FtsText, ColumnPrefixQueriesGiveOneTermPerIndexToken) {
    // "x:y" holds two tokens, so it gives two terms and only the last is a prefix. The Hindi word
    // splits at its vowel signs into three letters. A term without a token stays as one quoted
    // term, and no terms give an empty query.
    const struct {
        QStringList terms;
        const char16_t *query;
    } cases[] = {
        {{QStringLiteral("near"), QString(), QStringLiteral("abc")}, u"\"near\"* \"abc\"*"},
        {{QStringLiteral("x:y")}, u"\"x\" \"y\"*"},
        {{QStringLiteral("a\"b")}, u"\"a\" \"b\"*"},
        {{QStringLiteral("Café")}, u"\"Café\"*"},
        {{QStringLiteral("हिन्दी"), QStringLiteral("news")}, u"\"ह\" \"न\" \"द\"* \"news\"*"},
        {{QStringLiteral("-")}, u"\"-\"*"},
        {{}, u""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FtsText::columnPrefixQuery(c.terms), QString::fromUtf16(c.query)) << c.terms.join(u'|').toStdString();

    TempDir dir;
    auto db = runTask(openAt(dir.filePath(QStringLiteral("a.db"))));
    const QStringList terms{QStringLiteral("NEAR"), QStringLiteral("a\"b"),     QStringLiteral("x:y"),
                            QStringLiteral("*"),    QStringLiteral("(a OR"),    QStringLiteral("NEAR(a b)"),
                            QStringLiteral("-a"),   QStringLiteral("हिन्"),       QStringLiteral("ข่าว")};
    const QStringList found = runTask(db->run([terms](SqlSession &s) {
        // detail=column stores the columns a token occurs in but not its positions. The tokenizer
        // matters as well: columnPrefixQuery has to split terms where this one does.
        s.exec(QStringLiteral("CREATE VIRTUAL TABLE f USING fts5(x, tokenize='unicode61 remove_diacritics 1', "
                              "prefix='1 2 3', detail=column)"));
        s.execute(QStringLiteral("INSERT INTO f (x) VALUES (?)"),
                  {QStringLiteral("near and x y a b हिन्दी ข่าวไทย")});
        QStringList hits;
        for (const QString &term : terms)
            if (!s.query(QStringLiteral("SELECT rowid FROM f WHERE f MATCH ?"), {FtsText::columnPrefixQuery({term})})
                     .empty())
                hits.append(term);
        return hits;
    }));
    // Two terms are absent: "*" holds no token, and "(a OR" needs a word starting with "or", which
    // the text lacks. The Thai term finds the longer Thai word because its last token is a prefix.
    EXPECT_EQ(found, (QStringList{QStringLiteral("NEAR"), QStringLiteral("a\"b"), QStringLiteral("x:y"),
                                  QStringLiteral("NEAR(a b)"), QStringLiteral("-a"), QStringLiteral("हिन्"),
                                  QStringLiteral("ข่าว")}));
}

// counted_bm25 given each phrase's row count scores every row as bm25 does,
// to the bit, over one and several phrases, several columns, repeated words
// and rows of different lengths; counts it is not given it takes from the
// rows, and the kept counts follow every change of the file.
TEST(FtsSetup, CountedBm25ScoresAsBm25AndPhraseCountsFollowTheFile) {
    TempDir dir;
    auto db = runTask(openAt(dir.filePath(QStringLiteral("a.db"))));
    const bool registered = runTask(db->run([](SqlSession &s) {
        s.exec(QStringLiteral(
            "CREATE VIRTUAL TABLE f USING fts5(a, b, tokenize='unicode61 remove_diacritics 1', "
            "prefix='1 2 3')"));
        static const char *const words[] = {"sport", "sports", "news", "kids", "cinema"};
        // Each of the five words opens 400 / 5 = 80 rows. Every seventh row is longer and repeats
        // "sport", and every third has no b, so row lengths and word frequencies differ, which
        // bm25 depends on.
        for (int i = 0; i < 400; ++i) {
            QString a = QString::fromLatin1(words[i % 5]) + u' ' + QString::number(i);
            if (i % 7 == 0)
                a += QStringLiteral(" sport extra words here");
            s.execute(QStringLiteral("INSERT INTO f (a, b) VALUES (?, ?)"),
                      {a, i % 3 ? QVariant(QStringLiteral("Sport group %1").arg(i % 4)) : QVariant()});
        }
        // The function is registered on this connection, so the later jobs of db can call it.
        return fts_setup::registerCountedBm25(s);
    }));
    ASSERT_TRUE(registered);

    const QList<QStringList> searches{{QStringLiteral("sport")},
                                      {QStringLiteral("spo")},
                                      {QStringLiteral("sport"), QStringLiteral("1")},
                                      {QStringLiteral("news"), QStringLiteral("12"), QStringLiteral("group")},
                                      {QStringLiteral("kids"), QStringLiteral("kids")}};
    for (const QStringList &words : searches) {
        const QString match = FtsText::prefixQuery(words);
        const bool same = runTask(db->run([words, match](SqlSession &s) {
            fts_setup::PhraseCounts counts;
            QVariantList params;
            QString given;
            for (const QString &word : words) {
                // One count per phrase, in the order the phrases take in the MATCH text, which
                // itself comes last. Two words make counted_bm25(f, ?, ?) with three parameters in
                // all.
                params.append(counts.count(s, QStringLiteral("f"), FtsText::prefixQuery({word})));
                given += QStringLiteral(", ?");
            }
            params.append(match);
            const auto rows = s.query(QStringLiteral("SELECT bm25(f) AS plain, counted_bm25(f") + given +
                                          QStringLiteral(") AS counted, counted_bm25(f) AS uncounted FROM f "
                                                         "WHERE f MATCH ?"),
                                      params);
            // An empty result would pass the comparison without comparing anything, so it counts
            // as a failure.
            bool equal = !rows.empty();
            for (const PackedRow &row : rows)
                equal = equal && row.value(u"plain").toDouble() == row.value(u"counted").toDouble() &&
                        row.value(u"plain").toDouble() == row.value(u"uncounted").toDouble();
            return equal;
        }));
        EXPECT_TRUE(same) << match.toStdString();
    }

    // A count is kept until the file changes.
    const std::vector<qint64> seen = runTask(db->run([](SqlSession &s) {
        fts_setup::PhraseCounts counts;
        const QString phrase = FtsText::prefixQuery({QStringLiteral("cinema")});
        std::vector<qint64> out{counts.count(s, QStringLiteral("f"), phrase)};
        // Plants 5 where the table would give 80: getting 5 back shows that the kept count was
        // used. The insert then makes it stale, and the new count is 80 + 1 = 81.
        counts.remember(s, QStringLiteral("f"), phrase, 5);
        out.push_back(counts.count(s, QStringLiteral("f"), phrase));
        s.execute(QStringLiteral("INSERT INTO f (a) VALUES (?)"), {QStringLiteral("cinema late")});
        out.push_back(counts.count(s, QStringLiteral("f"), phrase));
        return out;
    }));
    EXPECT_EQ(seen, (std::vector<qint64>{80, 5, 81}));
}

} // namespace
