/*
 * Drives the SQL writer against a real database file. Rows go in through the writer's port, each
 * send hands back a future for that batch, and a second raw connection checks what the tables
 * hold. Plain writers leave their rows in the staging table; a streamed replace or a whole-table
 * writer also swaps them into vod_items at the end. Acknowledgements are waited for by blocking on
 * the future, while progress counts are waited for with runUntil. The tests also cover failing
 * batches, writers closed without a swap, and the catalogue's own writes during an open replace.
 */
#include "services/database/vod_sql_writer.h"

#include "database_fixture.h"
#include "services/database/vod_catalog_db.h"
#include "services/database/vod_catalog_sql.h"
#include "services/database/vod_streaming_replace.h"
#include "support/run_task.h"
#include "vod_rows_helpers.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>

using namespace kivo;
using kivo::test::manyVodRows;
using kivo::test::RawSqlite;
using kivo::test::runTask;
using kivo::test::runUntil;
using kivo::test::vodRow;

namespace {

// An upper bound only: a writer that stops answering fails the test instead of hanging it.
constexpr auto kAckWait = std::chrono::seconds(30);

// Keeps the catalogue and the path of its file side by side, so that a test can reach one database
// through the catalogue, a writer and a raw connection.
class VodSqlWriterTest : public kivo::test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        db = std::make_unique<VodCatalogDb>(QStringLiteral("default"), clock);
        path = runTask(db->databaseFilePath());
    }
    void TearDown() override {
        // The catalogue goes before the base class tears down what it set up.
        db.reset();
        DatabaseTest::TearDown();
    }
    // Waits for the acknowledgement as the dump worker does; rethrows a failure.
    static void ack(std::future<void> done) {
        // On a time-out the assertion returns from this helper only and skips get(), which would
        // block without limit; the calling test goes on, marked as failed.
        ASSERT_EQ(done.wait_for(kAckWait), std::future_status::ready);
        done.get();
    }

    // Declared before db, which is built with it: members are destroyed in reverse order, so the
    // clock outlives the catalogue.
    ManualClock clock{1'700'000'000'000'000};
    std::unique_ptr<VodCatalogDb> db;
    QString path;
};

TEST_F(VodSqlWriterTest, WritesBatchesUnderItsGenerationAndThrottlesReports) {
    auto writer = VodSqlWriter::start(path, 42, QStringLiteral("s"), clock);
    std::vector<qint64> counts;
    writer->onCommitted([&](qint64 c) { counts.push_back(c); });
    auto port = writer->port();

    ack(port->send(manyVodRows(10, "s", "a")));
    // The first report is the starting 0, the second the 10 rows. The acknowledgement does not
    // promise that the callback has run, hence the extra wait.
    ASSERT_TRUE(runUntil([&] { return counts.size() == 2; }));
    EXPECT_EQ(counts, (std::vector<qint64>{0, 10}));

    // 400 rows 100 ms after a report: not reported; 2000 more: at once.
    clock.advanceMs(100);
    ack(port->send(manyVodRows(400, "s", "b")));
    clock.advanceMs(100);
    ack(port->send(manyVodRows(2000, "s", "c")));
    ASSERT_TRUE(runUntil([&] { return counts.size() == 3; }));
    // Had the 400 rows been reported on their own, the third entry would be 410; 2410 is 10 + 400
    // + 2000 in one report.
    EXPECT_EQ(counts.back(), 2410);
    // Empty batches are acknowledged and write nothing; posted ones need no ack.
    ack(port->send({}));
    port->post(manyVodRows(5, "s", "d"));
    clock.advanceMs(100);
    // An empty PackedRow inside a batch is skipped, while the row beside it is written.
    ack(port->send({PackedRow(), vodRow("e", "s", "E")}));
    runTask(writer->close());
    EXPECT_TRUE(writer->hasEnded());
    EXPECT_FALSE(writer->failure());
    // 10 + 400 + 2000 + 5 + 1 = 2416: the posted rows count although nobody waited for them, the
    // empty row does not.
    EXPECT_EQ(writer->committed(), 2416);
    // Once close() is done the listener has the final total, though only six rows had come since
    // the last report.
    EXPECT_EQ(counts.back(), 2416);

    RawSqlite raw(path);
    // Closing does not publish anything: the rows stay in staging under generation 42 and
    // vod_items remains empty.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items_staging WHERE sync_generation = 42"), "2416");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items"), "0");

    // Closed: a second close does nothing and a sender learns at once.
    runTask(writer->close());
    // The port outlives the writer's work, so it must refuse rows itself. The check accepts the
    // error from send() as well as from get().
    EXPECT_THROW(port->send({vodRow("late", "s", "L")}).get(), DatabaseError);
}

TEST_F(VodSqlWriterTest, TextsAreStoredAsTheyCameNullsAndEmptiesApart) {
    // Each text as UTF-8, byte for byte; a null value as NULL, an empty text
    // and a null string as empty text; other values keep their type.
    const struct {
        // For each column, type is what SQLite's typeof() must return and stored holds the
        // expected bytes.
        const char *column;
        QVariant value;
        const char *type;
        QByteArray stored;
    } cases[] = {
        {"title", QStringLiteral("Plain title"), "text", "Plain title"},
        {"subtitle", QString::fromUtf8("T\u00eate \u6771 \U0001F3AC"), "text", "T\u00eate \u6771 \U0001F3AC"},
        {"group_name", QString(""), "text", ""},
        {"stream_id", QString(), "text", ""},
        {"poster_url", QVariant(), "null", ""},
        {"year", 1999, "integer", "1999"},
        {"rating", 7.5, "real", "7.5"},
    };
    PackedRow row = vodRow(QStringLiteral("t1"), QStringLiteral("s"), QStringLiteral("x"));
    // These values replace whatever vodRow packed for the same columns, such as the title "x".
    for (const auto &c : cases)
        row.insert(QString::fromLatin1(c.column), c.value);
    // Long and non-ASCII texts side by side in later rows reuse no bytes of
    // earlier ones.
    PackedRows rows{row};
    // Titles grow from 0 to 1960 letters plus one two-byte character, and the letter changes from
    // row to row, so bytes left over from a neighbour would show in the comparison.
    for (int i = 0; i < 50; ++i) {
        PackedRow next = vodRow(QStringLiteral("n%1").arg(i), QStringLiteral("s"),
                                QString(i * 40, QLatin1Char('a' + i % 26)) + QString::fromUtf8("\u00e9"));
        rows.push_back(std::move(next));
    }
    auto writer = VodSqlWriter::start(path, 7, QStringLiteral("s"), clock);
    ack(writer->port()->send(rows));
    runTask(writer->close());
    ASSERT_FALSE(writer->failure());

    RawSqlite raw(path);
    // hex() of a NULL is an empty string, just as for an empty text, so only the typeof check
    // tells poster_url from group_name. Comparing hex rather than text shows a difference in
    // encoding too.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.column);
        const QString column = QString::fromLatin1(c.column);
        EXPECT_EQ(raw.value(QStringLiteral("SELECT typeof(%1) FROM vod_items_staging WHERE id = 't1'").arg(column)),
                  QString::fromLatin1(c.type));
        EXPECT_EQ(raw.value(QStringLiteral("SELECT hex(CAST(%1 AS BLOB)) FROM vod_items_staging WHERE id = 't1'")
                                .arg(column)),
                  QString::fromLatin1(c.stored.toHex().toUpper()));
    }
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(raw.value(QStringLiteral("SELECT title FROM vod_items_staging WHERE id = 'n%1'").arg(i)),
                  QString(i * 40, QLatin1Char('a' + i % 26)) + QString::fromUtf8("\u00e9"));
}

TEST_F(VodSqlWriterTest, AFailureReachesTheWaitingSender) {
    auto writer = VodSqlWriter::start(path, 7, QStringLiteral("s"), clock);
    auto port = writer->port();
    ack(port->send({vodRow("a", "s", "A")}));
    {
        // The table is dropped from a second connection while the writer is alive, so the writer's
        // next insert fails. SQLite allows one write transaction at a time, so this works only
        // because the writer holds none open after the acknowledgement.
        RawSqlite raw(path);
        raw.exec("DROP TABLE vod_items_staging");
    }
    std::future<void> failed = port->send({vodRow("b", "s", "B")});
    ASSERT_EQ(failed.wait_for(kAckWait), std::future_status::ready);
    EXPECT_THROW(failed.get(), DatabaseError);
    // A failure is final: the next batch is refused too, rather than tried again.
    EXPECT_THROW(port->send({vodRow("c", "s", "C")}).get(), DatabaseError);
    // The failed future can be ready before the writer is seen as ended, so the end is waited for
    // separately.
    ASSERT_TRUE(runUntil([&] { return writer->hasEnded(); }));
    ASSERT_TRUE(writer->failure());
    // The worker has ended: close returns at once.
    QElapsedTimer timer;
    timer.start();
    runTask(writer->close());
    EXPECT_LT(timer.elapsed(), 5000);

    // SQLite creates a missing file but not a missing directory, so this path cannot be opened.
    // start() still returns a writer; the error comes out when a batch is sent, and close() must
    // cope with a writer that could not open its database.
    auto missing = VodSqlWriter::start(dir.filePath("nowhere/vod.db"), 1, QStringLiteral("s"), clock);
    EXPECT_THROW(missing->port()->send({vodRow("a", "s", "A")}).get(), DatabaseError);
    runTask(missing->close());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere/vod.db")));
}

TEST_F(VodSqlWriterTest, StreamingReplaceThroughTheWriter) {
    // These 30 "Film" rows are the stored catalogue that a failed replace must leave alone.
    runTask(db->replaceSourceVodPacked(manyVodRows(30, "s"), "s"));
    RawSqlite raw(path);
    std::vector<VodReplaceProgress> reports;
    // Kept in a named variable because a coroutine reaches its captures through the lambda object,
    // which must outlive every suspension.
    auto run = [&](bool breakThirdBatch) -> QCoro::Task<bool> {
        QCoro::Task<std::unique_ptr<VodStreamingReplace>> beginning = db->beginStreamingReplace(
            [&reports](VodReplaceProgress p) -> QCoro::Task<> {
                reports.push_back(p);
                co_return;
            },
            QStringLiteral("s"));
        std::unique_ptr<VodStreamingReplace> replace = co_await beginning;
        // Three batches of 400 make 1200, the total that the progress reports below carry.
        replace->noteExpectedTotal(1200);
        QCoro::Task<std::shared_ptr<VodSqlWriterPort>> sinking = replace->ensureSqlWriterSink();
        std::shared_ptr<VodSqlWriterPort> port = co_await sinking;
        QCoro::Task<std::shared_ptr<VodSqlWriterPort>> again = replace->ensureSqlWriterSink();
        std::shared_ptr<VodSqlWriterPort> second = co_await again;
        // Asking again returns the same port, not a second writer. EXPECT is used here because
        // ASSERT expands to a plain return, which a coroutine may not contain.
        EXPECT_EQ(second, port);
        PackedRows ignored{vodRow("x", "s", "X")};
        // Once the writer sink exists, rows given to addChunk are not stored; the missing id "x"
        // is checked after the successful run.
        co_await replace->addChunk(ignored, 1);
        // The dump worker: three batches of 400, each waiting for its ack; a
        // row without a title makes the third one fail.
        bool senderFailed = false;
        std::thread sender([&] {
            for (int b = 0; b < 3; ++b) {
                PackedRows batch = manyVodRows(400, "s", QStringLiteral("n%1_").arg(b), "New");
                // The first two batches, 800 rows, have been acknowledged by then, so the failure
                // strikes a replace that is already well under way.
                if (b == 2 && breakThirdBatch)
                    batch[200].insert(VodColumns::title, QVariant());
                try {
                    port->send(std::move(batch)).get();
                } catch (const DatabaseError &) {
                    // The exception is caught here because one that escapes a thread ends the
                    // whole program. The flag needs no lock, since it is read only after join().
                    senderFailed = true;
                    return;
                }
            }
        });
        // join() blocks this thread, so the writer has to acknowledge batches without help from
        // the event loop here.
        sender.join();
        EXPECT_EQ(senderFailed, breakThirdBatch);
        // The outcome is kept in a flag because co_await is not allowed inside a catch block, and
        // abort() has to be awaited.
        bool finished = true;
        try {
            co_await replace->finish(QStringLiteral("ids:x"), 1200);
        } catch (const DatabaseError &) {
            finished = false;
        }
        if (!finished)
            co_await replace->abort();
        co_return finished;
    };
    EXPECT_FALSE(runTask(run(true), std::chrono::seconds(60)));
    // The 800 acknowledged rows are gone as well: the old 30 rows are whole and staging is empty.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items WHERE title LIKE 'Film%'"), "30");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items"), "30");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items_staging"), "0");

    // Drops the reports of the failed run, so that front() and back() below belong to the second
    // one.
    reports.clear();
    EXPECT_TRUE(runTask(run(false), std::chrono::seconds(60)));
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items"), "1200");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items WHERE id = 'x'"), "0");
    ASSERT_FALSE(reports.empty());
    // The reports open with 0 of 1200 and end with 1200 of 1200, the only one of the two with the
    // flag set.
    EXPECT_EQ(reports.back(), (VodReplaceProgress{1200, 1200, true}));
    EXPECT_EQ(reports.front(), (VodReplaceProgress{0, 1200, false}));
    // The fingerprint given to finish() is stored with the swap under the source's own key.
    EXPECT_EQ(runTask(db->meta(VodCatalogDb::sourceFpMetaKey("s"))), QStringLiteral("ids:x"));
}

// What a reader sees of the catalogue: rows, full-text hits, schema.
struct CatalogueView {
    QString rows;
    QString oldHits;
    QString newHits;
    QString staged;
    std::vector<QStringList> schema;
    bool operator==(const CatalogueView &) const = default;
};

CatalogueView viewOf(RawSqlite &raw) {
    // Five separate queries, not one snapshot, so call it only while no other write can be
    // committed in between. The schema query selects by tbl_name and so returns the table with its
    // indexes and triggers, sorted to make two views comparable.
    return {raw.value("SELECT COUNT(*) FROM vod_items"),
            raw.value("SELECT COUNT(*) FROM vod_fts WHERE vod_fts MATCH 'old'"),
            raw.value("SELECT COUNT(*) FROM vod_fts WHERE vod_fts MATCH 'new'"),
            raw.value("SELECT COUNT(*) FROM vod_items_staging"),
            raw.rows("SELECT type, name, sql FROM sqlite_master WHERE tbl_name = 'vod_items' ORDER BY name")};
}

TEST_F(VodSqlWriterTest, AWholeTableWriterShowsItsRowsOnlyOnceSwappedIn) {
    enum class Ending { swap, close, failingRow, otherSource };
    for (const Ending ending : {Ending::swap, Ending::close, Ending::failingRow, Ending::otherSource}) {
        SCOPED_TRACE(int(ending));
        // Each round starts from 30 "Old" rows of source "s", whatever the round before left
        // there; only otherSource also has rows of "t".
        runTask(db->replaceSourceVodPacked(manyVodRows(30, "s", "m", "Old"), "s"));
        runTask(db->replaceSourceVodPacked(ending == Ending::otherSource ? manyVodRows(5, "t", "t", "Other")
                                                                          : PackedRows{},
                                           "t"));
        RawSqlite raw(path);
        const CatalogueView before = viewOf(raw);
        ASSERT_EQ(before.oldHits, "30");

        // The last argument asks for the whole-table mode. The rows then show up neither in
        // vod_items nor in staging until the swap, unless another source has rows in the table.
        auto writer = VodSqlWriter::start(path, 9, QStringLiteral("s"), clock, true);
        auto port = writer->port();
        PackedRows fresh = manyVodRows(500, "s", "n", "New");
        // Row 250 falls in the third batch (200 to 299), so two batches are acknowledged before
        // the failure.
        if (ending == Ending::failingRow)
            fresh[250].insert(VodColumns::title, QVariant());
        for (int b = 0; b < 5; ++b) {
            PackedRows batch(fresh.begin() + b * 100, fresh.begin() + (b + 1) * 100);
            try {
                ack(port->send(std::move(batch)));
            } catch (const DatabaseError &) {
                EXPECT_EQ(ending, Ending::failingRow);
                break;
            }
            // While the rows are written a reader sees the stored catalogue whole.
            if (ending != Ending::otherSource)
                EXPECT_EQ(viewOf(raw), before);
        }
        bool swapped = false;
        if (ending == Ending::close)
            runTask(writer->close());
        else
            swapped = runTask(writer->closeAndSwap(QStringLiteral("ids:n"), QStringLiteral("body:n")));
        EXPECT_EQ(swapped, ending == Ending::swap);
        // A false result alone does not mean an error: with another source present nothing has
        // failed, and the caller still has the swap to do.
        EXPECT_EQ(writer->failure().has_value(), ending == Ending::failingRow);

        const CatalogueView after = viewOf(raw);
        if (ending == Ending::swap) {
            // The same indexes and triggers over the new rows, found by search.
            EXPECT_EQ(after.schema, before.schema);
            EXPECT_EQ(after.rows, "500");
            EXPECT_EQ(after.oldHits, "0");
            EXPECT_EQ(after.newHits, "500");
            EXPECT_EQ(after.staged, "0");
            // The full-text index agrees with the rows it indexes, prefixes too.
            EXPECT_TRUE(raw.tryExec("INSERT INTO vod_fts(vod_fts, rank) VALUES('integrity-check', 1)"));
            // Both terms must match and 49* is a prefix, so "New 49" and "New 490" to "New 499"
            // are found; sorting by title puts "New 49" first.
            EXPECT_EQ(raw.value("SELECT title FROM vod_items WHERE rowid IN "
                                "(SELECT rowid FROM vod_fts WHERE vod_fts MATCH 'new 49*') ORDER BY title"),
                      "New 49");
            EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_fts WHERE vod_fts MATCH 'ne*'"), "500");
            EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items WHERE sync_generation = 9"), "500");
            EXPECT_EQ(runTask(db->meta(VodCatalogDb::sourceFpMetaKey("s"))), QStringLiteral("ids:n"));
            EXPECT_EQ(runTask(db->meta(VodCatalogDb::sourceBodyFpMetaKey("s"))), QStringLiteral("body:n"));
        } else if (ending == Ending::otherSource) {
            // Another source's rows stay where they are: the new rows are
            // staged for the caller's swap.
            EXPECT_EQ(after.schema, before.schema);
            // 30 old rows of "s" and 5 of "t": nothing was replaced.
            EXPECT_EQ(after.rows, "35");
            EXPECT_EQ(after.staged, "500");
            // Rows staged for the caller stay until someone removes them, so the test does it.
            raw.exec("DELETE FROM vod_items_staging");
        } else {
            // The whole view is compared, so neither staged rows nor a changed index or trigger
            // may remain.
            EXPECT_EQ(after, before);
        }
        EXPECT_EQ(raw.value("PRAGMA integrity_check"), "ok");
        runTask(db->replaceSourceVodPacked({}, "t"));
    }
}

TEST_F(VodSqlWriterTest, StagedRowsGoAndTheConnectionKeepsItsSecureDelete) {
    // No writer runs in this test, so the catalogue is opened first to have the staging table in
    // place for the raw connection.
    runTask(db->ensureOpen());
    // Both values are tried because restoring a fixed one would pass for one setting and fail for
    // the other.
    for (const int setting : {1, 0}) {
        SCOPED_TRACE(setting);
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
        {
            // The session's scope ends before sqlite3_close, which refuses to close a connection
            // that still has unfinished statements.
            SqlSession s(raw);
            s.exec(QStringLiteral("PRAGMA secure_delete = %1").arg(setting));
            const PackedRows staged = manyVodRows(50, "s");
            s.transaction([&](SqlSession &t) {
                vod_sql::insertRows(t, QStringLiteral("vod_items_staging"), staged.begin(), staged.end(), 7);
            });
            ASSERT_EQ(s.queryValue(QStringLiteral("SELECT COUNT(*) FROM vod_items_staging")).toInt(), 50);
            // Takes the generation the rows were staged under, 7.
            vod_sql::discardStaged(s, 7);
            EXPECT_EQ(s.queryValue(QStringLiteral("SELECT COUNT(*) FROM vod_items_staging")).toInt(), 0);
            EXPECT_EQ(s.queryValue(QStringLiteral("PRAGMA secure_delete")).toInt(), setting);
        }
        sqlite3_close(raw);
    }
}

} // namespace

// A streamed replace holds vod_items in one open transaction: the
// catalogue's own writes on the way (filling empty groups, storing the item
// count) must not wait for its commit, which would hold every read of the
// connection behind them for the busy time-out.
TEST_F(VodSqlWriterTest, TheCataloguesOwnWritesDoNotWaitForAnOpenStreamedReplace) {
    runTask(db->replaceSourceVodPacked({vodRow("a", "s", "Old A")}, "s"));
    // A known count, to show below whether the store of 99 was carried out.
    runTask(db->storeCachedItemCount(1));
    RawSqlite raw(path);
    const std::vector<std::pair<QString, QString>> names{{QStringLiteral("s"), QStringLiteral("Huge List")}};
    auto run = [&]() -> QCoro::Task<> {
        QCoro::Task<std::unique_ptr<VodStreamingReplace>> beginning =
            db->beginStreamingReplace({}, QStringLiteral("s"));
        std::unique_ptr<VodStreamingReplace> replace = co_await beginning;
        QCoro::Task<std::shared_ptr<VodSqlWriterPort>> sinking = replace->ensureSqlWriterSink();
        std::shared_ptr<VodSqlWriterPort> port = co_await sinking;
        ack(port->send({vodRow("b", "s", "New B"), vodRow("c", "s", "New C")}));
        // The writer's transaction is open now.
        QElapsedTimer timer;
        timer.start();
        // Returns 0 although row "a" was written without a group: the fill is skipped while the
        // replace is open.
        EXPECT_EQ(co_await db->fillEmptyGroups(names), 0);
        co_await db->storeCachedItemCount(99);
        // Still 1, so the store of 99 returned without writing.
        EXPECT_EQ(co_await db->cachedItemCount(), 1);
        EXPECT_LT(timer.elapsed(), 20'000) << "waited for the replace";
        co_await replace->finish(QStringLiteral("ids:bc"), 2);
        // Once swapped in, the new rows get their group and the count is stored.
        EXPECT_EQ(co_await db->fillEmptyGroups(names), 2);
        co_await db->storeCachedItemCount(2);
        EXPECT_EQ(co_await db->cachedItemCount(), 2);
    };
    runTask(run(), std::chrono::seconds(120));
    // Row "a" is gone with the swap. The inner ORDER BY puts "b" before "c" in the joined text.
    EXPECT_EQ(raw.value("SELECT group_concat(id || ':' || group_name, ',') FROM (SELECT * FROM vod_items ORDER BY id)"),
              "b:Huge List,c:Huge List");
}
