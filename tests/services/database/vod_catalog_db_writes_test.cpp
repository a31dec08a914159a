/*
 * Exercises the catalogue's write paths against a SQLite file: replaces of a whole source,
 * streamed replaces, upserts, group replaces, deletes and the sweep of rows that ended writes left
 * staged. A replace takes its rows in chunks, reports after each one, and at the end swaps them in
 * together with its fingerprints. The tests drive these coroutines through runTask and then query
 * the same file over a separate RawSqlite connection, so the assertions see what is stored rather
 * than what the instance remembers. Failures come from setFailBeforeChunkForTesting or from an SQL
 * trigger, and afterwards the old rows, the meta values and the search index must still agree.
 */
#include "services/database/vod_catalog_db.h"

#include "compat/work_pacer.h"
#include "database_fixture.h"
#include "services/database/vod_staging.h"
#include "services/database/vod_streaming_replace.h"
#include "support/run_task.h"
#include "vod_rows_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::manyVodRows;
using kivo::test::RawSqlite;
using kivo::test::runTask;
using kivo::test::vodItem;
using kivo::test::vodRow;

namespace {

// GoogleTest builds a new fixture object for each test, so the clock starts from the same value
// every time. Tests that need a second open of the catalogue create another VodCatalogDb on the
// same file.
class VodCatalogDbWritesTest : public kivo::test::DatabaseTest {
protected:
    // The path of the file that VodCatalogDb itself writes. The tests open RawSqlite on it after a
    // first replace, when the tables are already there.
    QString dbPath() const { return rootFile(VodCatalogDb::kFileName); }
    QString metaValue(VodCatalogDb &db, const QString &key) {
        return runTask(db.meta(key)).value_or(QStringLiteral("<none>"));
    }
    // Collects every report of a replace.
    VodReplaceProgressFn recorder(std::vector<VodReplaceProgress> &out) {
        // The vector is captured by reference and must outlive the replace that reports into it.
        // The report comes in by value, so the coroutine frame holds its own copy.
        return [&out](VodReplaceProgress p) -> QCoro::Task<> {
            out.push_back(p);
            co_return;
        };
    }
    // Checks that the full-text index matches the table. Equal row counts alone would not show
    // stale words, so FTS5's integrity-check command runs too; with a rank of 1 it also compares
    // the index with an external content table, and the insert fails on a mismatch.
    static void expectIndexExact(RawSqlite &raw) {
        EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_fts"), raw.value("SELECT COUNT(*) FROM vod_items"));
        EXPECT_TRUE(raw.tryExec("INSERT INTO vod_fts(vod_fts, rank) VALUES('integrity-check', 1)"));
    }
    // Counts in microseconds. No test here advances it, so successive writes see the same time and
    // their generations cannot be told apart by the clock alone.
    ManualClock clock{1'700'000'000'000'000};
};

// Covers both outcomes of a replace: a full write when the fingerprint is new, and a lone final
// report when the stored fingerprint already matches the incoming rows.
TEST_F(VodCatalogDbWritesTest, ReplaceWritesOnceAndTheSameRowsAgainOnlyReport) {
    VodCatalogDb db(QStringLiteral("default"), clock);
    const PackedRows rows = manyVodRows(1000, "s1");
    std::vector<VodReplaceProgress> reports;
    runTask(db.replaceSourceVodPacked(rows, "s1", recorder(reports)), std::chrono::seconds(60));
    // Rows go in 400 at a time, so 1000 rows give running totals of 400, 800 and 1000. The last
    // report repeats the total with the finalized flag set, once the swap is done.
    const std::vector<VodReplaceProgress> expected{
        {400, 1000, false}, {800, 1000, false}, {1000, 1000, false}, {1000, 1000, true}};
    EXPECT_EQ(reports, expected);
    RawSqlite raw(dbPath());
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items WHERE source_id = 's1'"), "1000");
    EXPECT_EQ(raw.value("SELECT COUNT(DISTINCT sync_generation) FROM vod_items"), "1");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items_staging"), "0");
    EXPECT_EQ(metaValue(db, VodCatalogDb::sourceFpMetaKey("s1")), VodCatalogDb::vodContentFingerprint(rows));

    // Changes a row behind the catalogue's back. If the second replace wrote its rows again, this
    // poster would be overwritten, so its survival proves that nothing was written.
    raw.exec("UPDATE vod_items SET poster_url = 'touched' WHERE id = 'm5'");
    reports.clear();
    runTask(db.replaceSourceVodPacked(rows, "s1", recorder(reports)));
    EXPECT_EQ(reports, (std::vector<VodReplaceProgress>{{1000, 1000, true}}));
    EXPECT_EQ(raw.value("SELECT poster_url FROM vod_items WHERE id = 'm5'"), "touched");
}

// The body fingerprint makes the next sync skip, so it must not become visible before the rows it
// describes. Three runs of the same stream check this: one closed early, one whose swap fails and
// one that commits. A fourth run then has to skip.
TEST_F(VodCatalogDbWritesTest, BodyFingerprintIsStoredOnlyWithTheSwap) {
    VodCatalogDb db(QStringLiteral("default"), clock);
    runTask(db.replaceSourceVodPacked(manyVodRows(10, "s"), "s"));
    RawSqlite raw(dbPath());
    // Stages two rows and hands over the body fingerprint; `ending` 0 leaves
    // the replace as a killed sync would (closed, never finished), 1 finishes.
    auto stream = [&](int ending) -> QCoro::Task<bool> {
        QCoro::Task<std::unique_ptr<VodStreamingReplace>> beginning =
            db.beginStreamingReplace({}, QStringLiteral("s"));
        std::unique_ptr<VodStreamingReplace> replace = co_await beginning;
        QCoro::Task<bool> checking = replace->skipIfBodyFingerprint(QStringLiteral("body:2"));
        // True means that the stored body fingerprint equals this one, so there is nothing to
        // stage. This is the only path on which stream returns true.
        if (co_await checking)
            co_return true;
        PackedRows chunk{vodRow(QStringLiteral("n0"), "s", "New"), vodRow(QStringLiteral("n1"), "s", "New")};
        co_await replace->addChunk(chunk, 2);
        co_await replace->storeBodyFingerprint(QStringLiteral("body:2"));
        // storeBodyFingerprint only hands the value to the replace. The meta table must stay
        // unchanged until finish commits.
        EXPECT_EQ(metaValue(db, VodCatalogDb::sourceBodyFpMetaKey("s")), "<none>");
        // C++ allows no co_await inside a catch handler, so the failure is carried out in a flag
        // and abort is awaited after the handler.
        bool failed = false;
        try {
            if (ending == 1)
                co_await replace->finish(QStringLiteral("ids:2"), 2);
            else
                co_await replace->close();
        } catch (const DatabaseError &) {
            failed = true;
        }
        if (failed)
            co_await replace->abort();
        co_return false;
    };
    // Interrupted between the fingerprint and the swap: the next sync runs in full.
    EXPECT_FALSE(runTask(stream(0)));
    EXPECT_EQ(metaValue(db, VodCatalogDb::sourceBodyFpMetaKey("s")), "<none>");
    // A swap that fails stores nothing and keeps the old rows.
    raw.exec(
        "CREATE TRIGGER fail_swap BEFORE INSERT ON vod_items BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    // The trigger sits on vod_items and not on the staging table, so both rows are staged as usual
    // and only the swap in finish throws. stream then aborts the replace and returns false.
    EXPECT_FALSE(runTask(stream(1)));
    EXPECT_EQ(metaValue(db, VodCatalogDb::sourceBodyFpMetaKey("s")), "<none>");
    // The old rows have titles starting with "Film" and the staged ones are called "New", so the
    // title filter proves that these ten are the originals.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items WHERE source_id = 's' AND title LIKE 'Film%'"), "10");
    raw.exec("DROP TRIGGER fail_swap");
    // A swap that commits stores it with the rows; the same body then skips.
    EXPECT_FALSE(runTask(stream(1)));
    EXPECT_EQ(metaValue(db, VodCatalogDb::sourceBodyFpMetaKey("s")), "body:2");
    EXPECT_EQ(metaValue(db, VodCatalogDb::sourceFpMetaKey("s")), "ids:2");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items WHERE source_id = 's'"), "2");
    EXPECT_TRUE(runTask(stream(1)));
}

// Staged rows may be removed only when their write has ended, which is decided by a lock file for
// each generation. The test plants three generations, one for each state a lock file can be in:
// left by an ended process, held by a running one, or absent.
TEST_F(VodCatalogDbWritesTest, StagedRowsOfEndedWritesAreSweptAndThoseOfRunningOnesKept) {
    const QString path = dbPath();
    auto staged = [&](RawSqlite &raw, qint64 generation) {
        return raw.value(QStringLiteral("SELECT COUNT(*) FROM vod_items_staging WHERE sync_generation = %1")
                             .arg(generation));
    };
    {
        // The instance is gone before the leftovers are planted, so the sweep is seen when a new
        // one opens the file.
        VodCatalogDb db(QStringLiteral("default"), clock);
        runTask(db.replaceSourceVodPacked(manyVodRows(3, "s"), "s"));
    }
    RawSqlite raw(path);
    // 1: a sync killed mid-staging (its lock file names a process that has
    // ended); 2: a write still running in another process; 3: rows of a
    // version that kept no lock file.
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForFinished());
    // QProcess reports a process id of 0 once the program has finished, and the lock file then
    // names 999'999 instead.
    const qint64 deadPid = ended.processId() > 0 ? ended.processId() : 999'999;
    QFile killed(path + QStringLiteral("-staging-1.lock"));
    ASSERT_TRUE(killed.open(QIODevice::WriteOnly));
    // Follows QLockFile's own layout of process id, application name and host name, one per line.
    // The host has to be this machine, because a process id from another host says nothing about
    // what runs here.
    killed.write(QByteArray::number(deadPid) + "\nkivo\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    killed.close();
    // Held by the test process, which is alive, so generation 2 counts as running for as long as
    // this pointer owns the lock.
    std::unique_ptr<QLockFile> running = vod_staging::claim(path, 2);
    ASSERT_TRUE(running);
    // The column list is read from the table, so the copy below keeps working when columns are
    // added.
    const QStringList columns = kivo::test::columnNames(raw, QStringLiteral("vod_items_staging"));
    for (qint64 generation : {1, 2, 3}) {
        QStringList values;
        // Each column is copied as it is, except for two. The generation becomes the constant, and
        // the id gets it as a suffix, so that m1 is staged as m1-1, m1-2 and m1-3 and the copies
        // do not share an id.
        for (const QString &column : columns)
            values << (column == QLatin1String("sync_generation") ? QString::number(generation)
                       : column == QLatin1String("id") ? QStringLiteral("id || '-%1'").arg(generation)
                                                       : column);
        raw.exec(QStringLiteral("INSERT INTO vod_items_staging (%1) SELECT %2 FROM vod_items")
                     .arg(columns.join(QLatin1Char(',')), values.join(QLatin1Char(','))));
    }
    {
        // The next open sweeps the ended writes only.
        VodCatalogDb db(QStringLiteral("default"), clock);
        // Only the three committed rows are counted; the nine staged ones must not show up in the
        // catalogue.
        EXPECT_EQ(runTask(db.countItems()), 3);
    }
    EXPECT_EQ(staged(raw, 1), "0");
    // All three rows of the held lock stay, while generation 3 goes because a missing lock file
    // counts as an ended write.
    EXPECT_EQ(staged(raw, 2), "3");
    EXPECT_EQ(staged(raw, 3), "0");
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-staging-1.lock")));

    // Once that write has ended, the next staging sweeps its rows, and the
    // replace itself leaves no rows and no lock file behind.
    running.reset();
    VodCatalogDb db(QStringLiteral("default"), clock);
    runTask(db.replaceSourceVodPacked(manyVodRows(4, "s"), "s"));
    // Zero covers both the three rows kept for generation 2 and the four that this replace staged
    // for itself.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items_staging"), "0");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items WHERE source_id = 's'"), "4");
    EXPECT_TRUE(QDir(QFileInfo(path).path())
                    .entryList({QFileInfo(path).fileName() + QStringLiteral("-staging-*")})
                    .isEmpty());
}

// A sweep that only looked at generations found in the staging table would miss these lock files,
// since no staged row points to them. They have to be found by file name.
TEST_F(VodCatalogDbWritesTest, LockFilesOfKilledWritesThatStagedNothingAreSwept) {
    const QString path = dbPath();
    {
        VodCatalogDb db(QStringLiteral("default"), clock);
        runTask(db.replaceSourceVodPacked(manyVodRows(3, "s"), "s"));
    }
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForFinished());
    const qint64 deadPid = ended.processId() > 0 ? ended.processId() : 999'999;
    // Direct-to-table writes killed before they ended: lock files, no staged rows.
    for (qint64 generation : {qint64(7), qint64(1'766'000'000'123)}) {
        // The second generation is larger than a 32-bit integer can hold, so the number in the
        // file name has to be read as a 64-bit value.
        QFile killed(path + QStringLiteral("-staging-%1.lock").arg(generation));
        ASSERT_TRUE(killed.open(QIODevice::WriteOnly));
        killed.write(QByteArray::number(deadPid) + "\nkivo\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        killed.close();
    }
    // A write running now (no staged rows either) and a file that is not a staging lock.
    std::unique_ptr<QLockFile> running = vod_staging::claim(path, 8);
    ASSERT_TRUE(running);
    // Matches the prefix and suffix of a staging lock but has no number between them, so the sweep
    // must leave it alone.
    QFile other(path + QStringLiteral("-staging-notes.lock"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    {
        VodCatalogDb db(QStringLiteral("default"), clock);
        EXPECT_EQ(runTask(db.countItems()), 3);
    }
    // entryList sorts by name by default, which puts the digit 8 before "notes" and makes the
    // expected order fixed.
    const QStringList left =
        QDir(QFileInfo(path).path()).entryList({QFileInfo(path).fileName() + QStringLiteral("-staging-*")});
    EXPECT_EQ(left, QStringList({QFileInfo(path).fileName() + QStringLiteral("-staging-8.lock"),
                                 QFileInfo(path).fileName() + QStringLiteral("-staging-notes.lock")}));
}

// Goes from 900 rows to 450 with the same id prefix, so one swap has to update half of the rows
// and delete the other half, in the table as well as in the index.
TEST_F(VodCatalogDbWritesTest, ReplaceSwapsRowsAndKeepsTheIndexExact) {
    VodCatalogDb db(QStringLiteral("default"), clock);
    runTask(db.replaceSourceVodPacked(manyVodRows(900, "s1"), "s1"), std::chrono::seconds(60));
    // A row of a second source, there to show that the swap deletes within its own source only.
    runTask(db.replaceSourceVodPacked({vodRow("o1", "other", "Other")}, "other"));
    // Half the ids again with new titles, the rest gone.
    runTask(db.replaceSourceVodPacked(manyVodRows(450, "s1", "m", "Movie"), "s1"), std::chrono::seconds(60));
    RawSqlite raw(dbPath());
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items WHERE source_id = 's1'"), "450");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items WHERE source_id = 's1' AND title LIKE 'Film%'"), "0");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items WHERE source_id = 'other'"), "1");
    expectIndexExact(raw);
    // Finds words left behind by renamed or deleted rows: "film" must be gone from the index, and
    // "movie" must be there once for each of the 450 rows.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_fts WHERE vod_fts MATCH 'film*'"), "0");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_fts WHERE vod_fts MATCH 'movie*'"), "450");

    std::vector<VodReplaceProgress> reports;
    // An empty replace is a valid way to clear a source. It has no chunk to report, only the final
    // 0 of 0, and both fingerprints are stored as "0".
    runTask(db.replaceSourceVodPacked({}, "s1", recorder(reports)));
    EXPECT_EQ(reports, (std::vector<VodReplaceProgress>{{0, 0, true}}));
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items WHERE source_id = 's1'"), "0");
    EXPECT_EQ(metaValue(db, VodCatalogDb::sourceFpMetaKey("s1")), "0");
    EXPECT_EQ(metaValue(db, VodCatalogDb::sourceBodyFpMetaKey("s1")), "0");
    expectIndexExact(raw);
}

// Uses enough rows for the swap to drop and rebuild the indexes and triggers of vod_items, then
// checks that they all come back with the same definition and that the data is complete.
TEST_F(VodCatalogDbWritesTest, LargeSwapRebuildsItsIndexesOnceAndKeepsThemWhole) {
    VodCatalogDb db(QStringLiteral("default"), VodCatalogDb::Options{WorkPacer::headless()}, clock);
    const auto wait = std::chrono::seconds(180);
    runTask(db.replaceSourceVodPacked({vodRow("o1", "other", "Other Film", "G")}, "other"));
    runTask(db.replaceSourceVodPacked(manyVodRows(21000, "s1"), "s1"), wait);
    RawSqlite raw(dbPath());
    // Joins type, name and SQL text of everything that belongs to vod_items into one string. The
    // inner ORDER BY keeps the order independent of creation, so a recreated index compares equal
    // but a lost or altered one does not.
    const QString schema = raw.value("SELECT group_concat(type || ':' || name || ':' || sql, '|') FROM (SELECT * FROM "
                                     "sqlite_master WHERE tbl_name = 'vod_items' ORDER BY type, name)");
    // Every id again, a third of them renamed, and a title of another source taken over.
    PackedRows next = manyVodRows(21000, "s1");
    // Renames rows 0, 3, 6 and so on up to 20997, which makes 7000 titles, the number that the
    // search for "renamed" has to find.
    for (size_t k = 0; k < next.size(); k += 3)
        next[k].insert(VodColumns::title, QStringLiteral("Renamed %1").arg(k));
    // The id o1 belongs to the source "other" so far. The replace must move that row to s1 instead
    // of failing on the duplicate id, giving 21001 rows and removing "Other Film" from the index.
    next.push_back(vodRow("o1", "s1", "Taken Over", "G"));
    runTask(db.replaceSourceVodPacked(std::move(next), "s1"), wait);
    EXPECT_EQ(raw.value("SELECT group_concat(type || ':' || name || ':' || sql, '|') FROM (SELECT * FROM "
                        "sqlite_master WHERE tbl_name = 'vod_items' ORDER BY type, name)"),
              schema);
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items WHERE source_id = 's1'"), "21001");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items_staging"), "0");
    expectIndexExact(raw);
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_fts WHERE vod_fts MATCH 'renamed*'"), "7000");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_fts WHERE vod_fts MATCH 'other*'"), "0");
    EXPECT_EQ(raw.value("PRAGMA integrity_check"), "ok");
    // Later writes go through the rebuilt triggers.
    runTask(db.upsertItems({vodItem("n1", "s1", "Newcomer")}));
    expectIndexExact(raw);
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_fts WHERE vod_fts MATCH 'newcomer*'"), "1");
}

// 1200 rows make three chunks of 400, so the failure comes after 800 new rows were taken in. None
// of them may be visible or stay staged.
TEST_F(VodCatalogDbWritesTest, FailureInTheThirdChunkLeavesTheOldCatalogueWhole) {
    VodCatalogDb db(QStringLiteral("default"), clock);
    const PackedRows before = manyVodRows(1200, "s1");
    runTask(db.replaceSourceVodPacked(before, "s1"), std::chrono::seconds(60));
    const QString oldFp = metaValue(db, VodCatalogDb::sourceFpMetaKey("s1"));
    db.setFailBeforeChunkForTesting(3);
    EXPECT_THROW(runTask(db.replaceSourceVodPacked(manyVodRows(1200, "s1", "m", "Movie"), "s1"),
                         std::chrono::seconds(60)),
                 DatabaseError);
    // The hook stays armed until it is set back; 0 switches it off.
    db.setFailBeforeChunkForTesting(0);
    RawSqlite raw(dbPath());
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items WHERE source_id = 's1' AND title LIKE 'Film %'"), "1200");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items_staging"), "0");
    EXPECT_EQ(metaValue(db, VodCatalogDb::sourceFpMetaKey("s1")), oldFp);
    VodPageQuery page;
    page.groupName = QStringLiteral("Group 1");
    page.limit = 1000;
    // A quarter of the 1200 rows are in this group, and the limit of 1000 is well above that, so
    // the page is not cut short and 300 is the complete group.
    EXPECT_EQ(runTask(db.pageItems(page)).size(), 300u);
    expectIndexExact(raw);
}

// Queued replaces of one source must not overlap, and a failed one must not block those behind it.
TEST_F(VodCatalogDbWritesTest, ReplacesOfOneSourceRunInCallOrderEvenAfterAFailure) {
    VodCatalogDb db(QStringLiteral("default"), clock);
    std::vector<QString> log;
    auto tagged = [&log](QString name) -> VodReplaceProgressFn {
        return [&log, name](VodReplaceProgress p) -> QCoro::Task<> {
            log.push_back(name + (p.finalized ? QStringLiteral(":done") : QStringLiteral(":chunk")));
            co_return;
        };
    };
    // Chunk 2 exists only in the first replace, which has 500 rows and so needs chunks of 400 and
    // 100. The other two have a single row each and never reach the armed failure.
    db.setFailBeforeChunkForTesting(2);
    auto three = [&]() -> QCoro::Task<int> {
        // QCoro tasks start when they are called, so all three replaces are under way before the
        // first is awaited. Their order therefore has to come from the catalogue and not from the
        // awaits below.
        QCoro::Task<> first = db.replaceSourceVodPacked(manyVodRows(500, "s"), "s", tagged("a"));
        QCoro::Task<> second = db.replaceSourceVodPacked({vodRow("x", "s", "X")}, "s", tagged("b"));
        QCoro::Task<> third = db.replaceSourceVodPacked({vodRow("y", "s", "Y")}, "s", tagged("c"));
        int failures = 0;
        try {
            co_await first;
        } catch (const DatabaseError &) {
            ++failures;
        }
        co_await second;
        co_await third;
        co_return failures;
    };
    EXPECT_EQ(runTask(three()), 1);
    // "a" reports its first 400 rows and fails before the next chunk, so it has no "a:done".
    // Nothing of "b" may appear before that, nor anything of "c" before "b:done".
    EXPECT_EQ(log, (std::vector<QString>{"a:chunk", "b:chunk", "b:done", "c:chunk", "c:done"}));
    RawSqlite raw(dbPath());
    EXPECT_EQ(raw.value("SELECT group_concat(id) FROM vod_items"), "y");
}

TEST_F(VodCatalogDbWritesTest, UpsertsKeepTheStoredGenerationAndSurviveARunningReplace) {
    VodCatalogDb db(QStringLiteral("default"), clock);
    runTask(db.replaceSourceVodPacked({vodRow("a", "s", "A", "G"), vodRow("b", "s", "B", "G")}, "s"));
    RawSqlite raw(dbPath());
    // The generation this instance wrote and still remembers, kept to show below that the upsert
    // did not bring it back.
    const QString committed = raw.value("SELECT sync_generation FROM vod_items WHERE id = 'a'");

    // Another process replaced the source since: this instance still
    // remembers the older generation, yet the enriched row stays in its group.
    raw.exec("UPDATE vod_items SET sync_generation = sync_generation + 1000");
    MediaItem enriched = vodItem("a", "s", "A", "G");
    enriched.plot = QStringLiteral("now with a plot");
    runTask(db.upsertItems({enriched, vodItem("new", "s", "New", "G")}));
    // One distinct value means that the new row also took the generation found in the table, not
    // the remembered one.
    EXPECT_EQ(raw.value("SELECT COUNT(DISTINCT sync_generation) FROM vod_items"), "1");
    EXPECT_NE(raw.value("SELECT sync_generation FROM vod_items WHERE id = 'a'"), committed);
    VodPageQuery page;
    page.groupName = QStringLiteral("G");
    EXPECT_EQ(runTask(db.pageItems(page)).size(), 3u);
    expectIndexExact(raw);

    // During a replace of the source an upsert carries the replace's generation.
    auto during = [&]() -> QCoro::Task<> {
        QCoro::Task<std::unique_ptr<VodStreamingReplace>> beginning =
            db.beginStreamingReplace({}, QStringLiteral("s"));
        std::unique_ptr<VodStreamingReplace> replace = co_await beginning;
        PackedRows chunk{vodRow("b", "s", "B2", "G")};
        co_await replace->addChunk(chunk, 1);
        // Runs after the chunk is staged and before the swap, so the row is not part of the
        // replace's own input.
        QCoro::Task<> upserting = db.upsertItems({vodItem("late", "s", "Late", "G")});
        co_await upserting;
        co_await replace->finish(QStringLiteral("fp"), 1);
    };
    runTask(during());
    // The swap removes "a" and "new", which were not streamed, but "late" survives because it
    // carries the generation being swapped in.
    EXPECT_EQ(raw.value("SELECT group_concat(id) FROM (SELECT id FROM vod_items ORDER BY id)"), "b,late");
    EXPECT_EQ(raw.value("SELECT title FROM vod_items WHERE id = 'b'"), "B2");
}

TEST_F(VodCatalogDbWritesTest, GroupReplaceClearsItsGroupOrKeepsTheRunningReplacesRows) {
    VodCatalogDb db(QStringLiteral("default"), clock);
    runTask(db.replaceSourceVodPacked({vodRow("a", "s", "A", "G"), vodRow("b", "s", "B", "H")}, "s"));
    // The item comes with an empty source and another group name; the arguments of the call win,
    // so it is stored as c:G:s. Row "a" goes because it was in G, while "b" in H is not touched.
    runTask(db.upsertSourceGroupVod("G", {vodItem("c", "", "C", "ignored")}, "s"));
    RawSqlite raw(dbPath());
    EXPECT_EQ(raw.value("SELECT group_concat(id || ':' || group_name || ':' || source_id) FROM "
                        "(SELECT * FROM vod_items ORDER BY id)"),
              "b:H:s,c:G:s");
    runTask(db.upsertSourceGroupVod("G", {}, "s"));
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items WHERE group_name = 'G'"), "0");

    auto during = [&]() -> QCoro::Task<> {
        QCoro::Task<std::unique_ptr<VodStreamingReplace>> beginning =
            db.beginStreamingReplace({}, QStringLiteral("s"));
        std::unique_ptr<VodStreamingReplace> replace = co_await beginning;
        PackedRows chunk{vodRow("e", "s", "E", "H")};
        co_await replace->addChunk(chunk, 1);
        // Replaces group H while "e" of the same group waits in the running replace. The old "b"
        // goes, "e" must not be lost, and "d" has to survive the swap that follows.
        QCoro::Task<> grouping = db.upsertSourceGroupVod("H", {vodItem("d", "s", "D")}, "s");
        co_await grouping;
        co_await replace->finish(QStringLiteral("fp"), 1);
    };
    runTask(during());
    EXPECT_EQ(raw.value("SELECT group_concat(id) FROM (SELECT id FROM vod_items ORDER BY id)"), "d,e");
    expectIndexExact(raw);
}

// Takes a streamed replace through each way it can end: failure and abort, commit, skip, and a
// finish without any rows.
TEST_F(VodCatalogDbWritesTest, StreamingReplaceLifecycle) {
    VodCatalogDb db(QStringLiteral("default"), clock);
    runTask(db.replaceSourceVodPacked(manyVodRows(10, "s"), "s"));
    RawSqlite raw(dbPath());
    std::vector<VodReplaceProgress> reports;
    auto stream = [&](int failBefore) -> QCoro::Task<> {
        QCoro::Task<std::unique_ptr<VodStreamingReplace>> beginning =
            db.beginStreamingReplace(recorder(reports), QStringLiteral("s"));
        std::unique_ptr<VodStreamingReplace> replace = co_await beginning;
        const bool skipped = co_await replace->skipIfBodyFingerprint(QStringLiteral("body:1"));
        EXPECT_FALSE(skipped);
        replace->noteExpectedTotal(6);
        db.setFailBeforeChunkForTesting(failBefore);
        bool failed = false;
        try {
            for (int c = 0; c < 3; ++c) {
                // Chunk c holds rows 2c and 2c+1, so the three chunks are n0 and n1, n2 and n3, n4
                // and n5. With failBefore set to 3, four rows have been added when the failure
                // hits.
                PackedRows chunk{vodRow(QStringLiteral("n%1").arg(2 * c), "s", "New"),
                                 vodRow(QStringLiteral("n%1").arg(2 * c + 1), "s", "New")};
                co_await replace->addChunk(chunk, 6);
                // addChunk writes the generation into the caller's own rows, so a chunk is changed
                // by the call.
                EXPECT_TRUE(chunk[0].contains(VodColumns::syncGeneration));
            }
            co_await replace->storeBodyFingerprint(QStringLiteral("body:1"));
            co_await replace->finish(QStringLiteral("ids:1"), 6);
        } catch (const DatabaseError &) {
            failed = true;
        }
        if (failed)
            co_await replace->abort();
        EXPECT_EQ(failed, failBefore > 0);
        db.setFailBeforeChunkForTesting(0);
        EXPECT_TRUE(replace->isClosed());
        // Closed: further calls do nothing.
        co_await replace->finish(QStringLiteral("ids:2"), 6);
        co_await replace->abort();
    };
    runTask(stream(3));
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items WHERE title LIKE 'Film%'"), "10");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items_staging"), "0");
    EXPECT_EQ(metaValue(db, VodCatalogDb::sourceBodyFpMetaKey("s")), "<none>");

    // Drops the reports of the failed run, so that the comparison covers the second run alone.
    reports.clear();
    runTask(stream(0));
    EXPECT_EQ(reports, (std::vector<VodReplaceProgress>{{2, 6, false}, {4, 6, false}, {6, 6, false}, {6, 6, true}}));
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items"), "6");
    EXPECT_EQ(metaValue(db, VodCatalogDb::sourceFpMetaKey("s")), "ids:1");
    EXPECT_EQ(metaValue(db, VodCatalogDb::sourceBodyFpMetaKey("s")), "body:1");
    expectIndexExact(raw);

    // The same body again: skipped, nothing written, and abort after it is harmless.
    auto skip = [&]() -> QCoro::Task<bool> {
        QCoro::Task<std::unique_ptr<VodStreamingReplace>> beginning = db.beginStreamingReplace({}, QStringLiteral("s"));
        std::unique_ptr<VodStreamingReplace> replace = co_await beginning;
        const bool body = co_await replace->skipIfBodyFingerprint(QStringLiteral("body:1"));
        co_await replace->abort();
        // "0" and "" never skip.
        QCoro::Task<std::unique_ptr<VodStreamingReplace>> again = db.beginStreamingReplace({}, QStringLiteral("s"));
        std::unique_ptr<VodStreamingReplace> other = co_await again;
        const bool zero = co_await other->skipIfFingerprint(QStringLiteral("0"));
        const bool same = co_await other->skipIfFingerprint(QStringLiteral("ids:1"));
        // A successful skip also closes the replace, so no finish or abort is needed after it.
        co_return body && !zero && same && other->isClosed();
    };
    EXPECT_TRUE(runTask(skip()));
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items"), "6");

    // Finishing with nothing written empties the source.
    auto empty = [&]() -> QCoro::Task<> {
        QCoro::Task<std::unique_ptr<VodStreamingReplace>> beginning = db.beginStreamingReplace({}, QStringLiteral("s"));
        std::unique_ptr<VodStreamingReplace> replace = co_await beginning;
        // No chunk was added, so the swap deletes the source's rows, and the fingerprint is stored
        // as "0" in place of the "ids:3" passed in.
        co_await replace->finish(QStringLiteral("ids:3"), 0);
        co_await replace->abort();
    };
    runTask(empty());
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items"), "0");
    EXPECT_EQ(metaValue(db, VodCatalogDb::sourceFpMetaKey("s")), "0");
    EXPECT_EQ(metaValue(db, VodCatalogDb::sourceBodyFpMetaKey("s")), "0");
}

TEST_F(VodCatalogDbWritesTest, DeleteSourceKeepsOtherSourcesAndMeta) {
    VodCatalogDb db(QStringLiteral("default"), clock);
    runTask(db.replaceSourceVodPacked({vodRow("a", "s", "A")}, "s"));
    runTask(db.replaceSourceVodPacked({vodRow("b", "t", "B")}, "t"));
    runTask(db.deleteSource("s"));
    RawSqlite raw(dbPath());
    EXPECT_EQ(raw.value("SELECT group_concat(id) FROM vod_items"), "b");
    // Deleting a source removes its rows only; the fingerprint entry stays in the meta table.
    EXPECT_NE(metaValue(db, VodCatalogDb::sourceFpMetaKey("s")), "<none>");
    expectIndexExact(raw);
}

} // namespace
