/*
 * Checks what opening the catalogue does to its file: creating the schema, bringing older files up
 * to date, rebuilding a full-text index of another definition and coping with an open that fails.
 * Upgrade tests build the old state with raw SQL, let that connection close, then open the file
 * through VodCatalogDb and inspect the schema and the rows. Opening happens on the first call that
 * needs the file, not in the constructor. A search or count after the open shows that data, not
 * just table definitions, came through.
 */
#include "services/database/vod_catalog_db.h"

#include "database_fixture.h"
#include "support/run_task.h"
#include "vod_rows_helpers.h"

#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::RawSqlite;
using kivo::test::runTask;
using kivo::test::vodRow;

namespace {

class VodCatalogDbSchemaTest : public kivo::test::DatabaseTest {
protected:
    QString dbPath() const { return rootFile(VodCatalogDb::kFileName); }
    // Uses a text for a missing key, so that a failed comparison shows the key was absent and not
    // empty.
    QString metaValue(VodCatalogDb &db, const QString &key) {
        return runTask(db.meta(key)).value_or(QStringLiteral("<none>"));
    }
};

TEST_F(VodCatalogDbSchemaTest, NewFileHasTheSchemaAndFullTextIndex) {
    VodCatalogDb db(QStringLiteral("default"));
    // Asking for the path is the first call on this instance, and the file exists by the time
    // ftsEnabled() and the raw connection look at it.
    EXPECT_EQ(runTask(db.databaseFilePath()), dbPath());
    EXPECT_TRUE(db.ftsEnabled());
    RawSqlite raw(dbPath());
    EXPECT_EQ(raw.value("PRAGMA user_version"), "1");
    EXPECT_EQ(raw.value("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(kivo::test::columnNames(raw, "vod_items"), VodColumns::all());
    // Indexes that SQLite makes itself, as for the primary key, have no SQL text and are left out.
    // Ordering by rowid gives the order of creation, so a new index must be added to the list at
    // the place where it is created.
    EXPECT_EQ(raw.value("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
                        "AND tbl_name = 'vod_items' AND sql IS NOT NULL ORDER BY rowid)"),
              "idx_vod_kind_sort,idx_vod_tmdb,"
              "idx_vod_source_generation,idx_vod_source_group_generation,"
              "idx_vod_order_title,idx_vod_order_popularity,idx_vod_order_rating,idx_vod_order_year,"
              "idx_vod_group_order_rowid,idx_vod_group_order_title,idx_vod_group_order_popularity,"
              "idx_vod_group_order_rating,idx_vod_group_order_year");
    EXPECT_EQ(raw.value("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = "
                        "'trigger' ORDER BY name)"),
              "vod_items_ad,vod_items_ai,vod_items_au");
    EXPECT_EQ(metaValue(db, "fts_schema"), "3");
    EXPECT_EQ(metaValue(db, "fts5"), "1");

    // An absent count and one that is not wholly a number both read as no value, so the "12x"
    // below is not taken for 12.
    EXPECT_EQ(runTask(db.cachedItemCount()), std::nullopt);
    runTask(db.storeCachedItemCount(1234));
    EXPECT_EQ(runTask(db.cachedItemCount()), 1234);
    runTask(db.setMeta("item_count", "12x"));
    EXPECT_EQ(runTask(db.cachedItemCount()), std::nullopt);
}

TEST_F(VodCatalogDbSchemaTest, OlderFileGetsTheNewColumnsAndIndexes) {
    {
        QDir().mkpath(QFileInfo(dbPath()).absolutePath());
        RawSqlite raw(dbPath());
        // This table lacks popularity and sync_generation, and the file has no full-text table at
        // all.
        raw.exec("CREATE TABLE vod_items (id TEXT PRIMARY KEY NOT NULL, source_id TEXT NOT NULL, kind TEXT NOT NULL, "
                 "origin TEXT NOT NULL, title TEXT NOT NULL, sort_title TEXT NOT NULL, play_url TEXT NOT NULL, "
                 "subtitle TEXT, group_name TEXT, stream_id TEXT, thumbnail_url TEXT, poster_url TEXT, backdrop_url "
                 "TEXT, year INTEGER, rating REAL, tmdb_id INTEGER, imdb_id TEXT, anilist_id INTEGER, tvdb_id "
                 "INTEGER, details_id TEXT, series_id TEXT, server_item_id TEXT, is_adult INTEGER NOT NULL DEFAULT "
                 "0, extras_json TEXT)");
        raw.exec("CREATE INDEX idx_vod_source ON vod_items(source_id)");
        raw.exec("CREATE TABLE vod_meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");
        raw.exec("INSERT INTO vod_items (id, source_id, kind, origin, title, sort_title, play_url, group_name) "
                 "VALUES ('old', 's', 'vod', 'iptvM3u', 'Old Film', 'old film', 'http://x', 'G')");
        // The same number a new file has, so the missing columns cannot be found from the version
        // alone.
        raw.exec("PRAGMA user_version = 1");
    }
    VodCatalogDb db(QStringLiteral("default"));
    runTask(db.ensureOpen());
    RawSqlite raw(dbPath());
    const QStringList columns = kivo::test::columnNames(raw, "vod_items");
    EXPECT_TRUE(columns.contains("popularity"));
    EXPECT_TRUE(columns.contains("sync_generation"));
    // The added column gives old rows generation 0. They still count as the latest of their group,
    // which the page of group G at the end confirms.
    EXPECT_EQ(raw.value("SELECT sync_generation FROM vod_items WHERE id = 'old'"), "0");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('idx_vod_tmdb', "
                        "'idx_vod_source_generation', 'idx_vod_source_group_generation')"),
              "3");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_vod_source'"), "0");
    // The index was built over the rows already there.
    VodSearchQuery q;
    q.text = QStringLiteral("old");
    const auto hits = runTask(db.searchFts(q));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].id, "old");
    VodPageQuery page;
    page.groupName = QStringLiteral("G");
    EXPECT_EQ(runTask(db.pageItems(page)).size(), 1u);
}

// A file of the previous index set (three indexes no query reads) opens
// without them, and every row is still found by each kind of read.
TEST_F(VodCatalogDbSchemaTest, AFileWithThePreviousIndexesDropsThemAndKeepsEveryRow) {
    {
        // The file is written by the catalogue itself and closed, so that only the three extra
        // indexes added below set it apart from a current one.
        VodCatalogDb db(QStringLiteral("default"));
        PackedRows films = kivo::test::manyVodRows(300, "s");
        for (int i = 0; i < 300; ++i)
            films[static_cast<size_t>(i)].insert(VodColumns::tmdbId, 1000 + i);
        runTask(db.replaceSourceVodPacked(std::move(films), "s"));
        // The "t" prefix keeps these ids apart from those of source s, as an id can exist only
        // once in the table.
        runTask(db.replaceSourceVodPacked(kivo::test::manyVodRows(40, "t", QStringLiteral("t"), "Show"), "t"));
        db.close();
    }
    {
        RawSqlite raw(dbPath());
        raw.exec("CREATE INDEX idx_vod_group_kind ON vod_items(group_name, kind)");
        raw.exec("CREATE INDEX idx_vod_source_group ON vod_items(source_id, group_name, kind)");
        raw.exec("CREATE INDEX idx_vod_popularity ON vod_items(source_id, popularity)");
    }
    VodCatalogDb db(QStringLiteral("default"));
    EXPECT_EQ(runTask(db.countItems()), 340);
    RawSqlite raw(dbPath());
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('idx_vod_group_kind', "
                        "'idx_vod_source_group', 'idx_vod_popularity')"),
              "0");
    // Has SQLite compare the remaining indexes with the table, so an entry lost or left over by
    // the upgrade is reported.
    EXPECT_EQ(raw.value("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(runTask(db.idsForSource("s")).size(), 300);
    EXPECT_EQ(runTask(db.listSourceIds()), (QSet<QString>{"s", "t"}));
    const auto groups = runTask(db.listGroupCounts(std::nullopt, false));
    ASSERT_EQ(groups.size(), 4u);
    for (const VodGroupCount &group : groups)
        EXPECT_EQ(group.count, 85) << group.name.toStdString();
    EXPECT_EQ(runTask(db.listGroupsBySource(false, false)).value("t").size(), 4);
    for (const std::optional<QString> &source : {std::optional<QString>(), std::optional<QString>("s")}) {
        VodPageQuery query;
        query.sourceId = source;
        query.groupName = QStringLiteral("Group 1");
        query.latestGenerationOnly = true;
        query.limit = 1000;
        // With the source set only its 75 films return. Without it the 10 shows of t join them, so
        // rows of both sources count as latest although they were written by separate calls.
        EXPECT_EQ(runTask(db.pageItems(query)).size(), source ? 75u : 85u);
    }
    VodPageQuery rowidPage;
    rowidPage.sourceId = QStringLiteral("s");
    rowidPage.order = VodCatalogOrder::rowid;
    rowidPage.limit = 1000;
    EXPECT_EQ(runTask(db.pageItems(rowidPage)).size(), 300u);
    // First, middle and last of the tmdb ids given to the films above.
    EXPECT_EQ(runTask(db.itemsByTmdbIds({1000, 1150, 1299}, std::nullopt, false, std::nullopt)).size(), 3u);
    VodSearchQuery search;
    search.text = QStringLiteral("show");
    search.limit = 100;
    EXPECT_EQ(runTask(db.searchFts(search)).size(), 40u);
}

TEST_F(VodCatalogDbSchemaTest, IndexOfAnotherDefinitionIsRebuiltOnOpen) {
    {
        VodCatalogDb db(QStringLiteral("default"));
        runTask(db.replaceSourceVodPacked({vodRow("a", "s", "Nosferatu"), vodRow("b", "s", "Metropolis")}, "s"));
        // Closes the file before raw SQL swaps the index under it; the next instance then has to
        // look at the file afresh.
        db.close();
    }
    {
        RawSqlite raw(dbPath());
        raw.exec("DROP TRIGGER vod_items_ai");
        raw.exec("DROP TRIGGER vod_items_ad");
        raw.exec("DROP TRIGGER vod_items_au");
        raw.exec("DROP TABLE vod_fts");
        // Covers only the title and is never filled: an index over outside content stays empty
        // until rows are inserted or a rebuild is run. With the fts_schema entry deleted as well,
        // nothing marks it as current.
        raw.exec("CREATE VIRTUAL TABLE vod_fts USING fts5(title, content='vod_items', content_rowid='rowid')");
        raw.exec("DELETE FROM vod_meta WHERE key = 'fts_schema'");
    }
    VodCatalogDb db(QStringLiteral("default"));
    VodSearchQuery q;
    // Part of a word finds b, and the columns checked below show that the full definition is back.
    q.text = QStringLiteral("metro");
    const auto hits = runTask(db.searchFts(q));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].id, "b");
    RawSqlite raw(dbPath());
    EXPECT_EQ(raw.value("SELECT sql LIKE '%stream_id%' FROM sqlite_master WHERE name = 'vod_fts'"), "1");
    EXPECT_EQ(metaValue(db, "fts_schema"), "3");
}

// A file written with the previous definition (token positions kept, fts
// schema 2) opens with the index rebuilt once without them over every row:
// words, prefixes and words cut in several tokens are found as before.
TEST_F(VodCatalogDbSchemaTest, AFullTextIndexWithPositionsIsRebuiltWithoutThemOverEveryRow) {
    {
        // Besides 200 plain films there are titles in scripts with combining marks and one with a
        // hyphen and an accent, the cases where a word can become several tokens.
        VodCatalogDb db(QStringLiteral("default"));
        PackedRows rows = kivo::test::manyVodRows(200, "s");
        rows.push_back(vodRow("hi", "s", QStringLiteral("हिन्दी फ़िल्म"), "India"));
        rows.push_back(vodRow("th", "s", QStringLiteral("หนังไทย"), "Thai"));
        rows.push_back(vodRow("xm", "s", QStringLiteral("X-Men Café"), "Marvel"));
        runTask(db.replaceSourceVodPacked(std::move(rows), "s"));
        db.close();
    }
    {
        RawSqlite raw(dbPath());
        raw.exec("DROP TRIGGER vod_items_ai");
        raw.exec("DROP TRIGGER vod_items_ad");
        raw.exec("DROP TRIGGER vod_items_au");
        raw.exec("DROP TABLE vod_fts");
        raw.exec("CREATE VIRTUAL TABLE vod_fts USING fts5(title, subtitle, group_name, stream_id, "
                 "content='vod_items', content_rowid='rowid', tokenize='unicode61 remove_diacritics 1', "
                 "prefix='1 2 3')");
        // Fills the old index from vod_items, so the file is in a working state and only its
        // definition is out of date.
        raw.exec("INSERT INTO vod_fts(vod_fts) VALUES('rebuild')");
        raw.exec("UPDATE vod_meta SET value = '2' WHERE key = 'fts_schema'");
    }
    VodCatalogDb db(QStringLiteral("default"));
    EXPECT_EQ(runTask(db.countItems()), 203);
    const struct {
        const char16_t *query;
        size_t hits;
        const char *first;
    } cases[] = {
        {u"हिन्दी", 1, "hi"}, {u"फ़िल्", 1, "hi"}, {u"หนัง", 1, "th"}, {u"x-men", 1, "xm"},
        {u"men caf", 1, "xm"}, {u"india", 1, "hi"}, {u"marvel", 1, "xm"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.query).toStdString());
        VodSearchQuery q;
        q.text = QString::fromUtf16(c.query);
        const auto hits = runTask(db.searchFts(q));
        ASSERT_EQ(hits.size(), c.hits);
        EXPECT_EQ(hits.front().id, QString::fromLatin1(c.first));
    }
    VodSearchQuery films;
    films.text = QStringLiteral("film");
    films.limit = 500;
    // All 200 films are found, so the rebuild covered the older rows and not just the three
    // special ones. The limit is set above that number.
    EXPECT_EQ(runTask(db.searchFts(films)).size(), 200u);
    // Still on after all the searches, so the hits came from the full-text index and not from the
    // substring search.
    EXPECT_TRUE(db.ftsEnabled());
    RawSqlite raw(dbPath());
    // With detail=column an entry records the column of a token but not its position. FTS5 then
    // refuses phrases of several tokens, which is why the words that split are searched above.
    EXPECT_TRUE(raw.value("SELECT sql FROM sqlite_master WHERE name = 'vod_fts'").endsWith("detail=column)"));
    EXPECT_EQ(metaValue(db, "fts_schema"), "3");
    // With rank 1 the check also compares the index with the text in vod_items, not only with
    // itself.
    EXPECT_TRUE(raw.tryExec("INSERT INTO vod_fts(vod_fts, rank) VALUES('integrity-check', 1)"));
}

TEST_F(VodCatalogDbSchemaTest, WithoutFts5NoTriggerExistsAndSearchFallsBack) {
    VodCatalogDb db(QStringLiteral("default"));
    // Set before the first call, because the open decides whether the index and its triggers are
    // created.
    db.setFtsUnavailableForTesting(true);
    runTask(db.replaceSourceVodPacked({vodRow("a", "s", "Nosferatu")}, "s"));
    EXPECT_FALSE(db.ftsEnabled());
    EXPECT_EQ(metaValue(db, "fts5"), "0");
    RawSqlite raw(dbPath());
    // A trigger writing to an index that is not there would make every insert into vod_items fail.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), "0");
    VodSearchQuery q;
    // The text sits inside the word, where a full-text prefix cannot match, so this hit can only
    // come from the substring search.
    q.text = QStringLiteral("feratu");
    const auto hits = runTask(db.searchFts(q));
    ASSERT_EQ(hits.size(), 1u);

    // FTS5 back: the next open installs the index again over every row.
    db.setFtsUnavailableForTesting(false);
    db.close();
    q.text = QStringLiteral("nosf");
    EXPECT_EQ(runTask(db.searchFts(q)).size(), 1u);
    // The substring search would find "nosf" too, so this line is what shows the index is in use
    // again.
    EXPECT_TRUE(db.ftsEnabled());
}

TEST_F(VodCatalogDbSchemaTest, ConcurrentCallsOnAClosedInstanceOpenOnce) {
    VodCatalogDb db(QStringLiteral("default"));
    // A QCoro task runs as soon as it is called, up to its first wait. Both calls are therefore
    // under way on the closed instance before either is awaited, and they have to share one open.
    auto both = [&]() -> QCoro::Task<> {
        QCoro::Task<bool> a = db.hasItems();
        QCoro::Task<qint64> b = db.countItems();
        co_await a;
        co_await b;
    };
    runTask(both());
    EXPECT_EQ(db.openCountForTesting(), 1);
    db.close();
    // After close() the same instance can be used again; the next call opens the file a second
    // time.
    runTask(db.hasItems());
    EXPECT_EQ(db.openCountForTesting(), 2);
}

TEST_F(VodCatalogDbSchemaTest, FailedOpenIsForgotten) {
    // A folder where the file should be makes the open fail.
    QDir().mkpath(dbPath());
    VodCatalogDb db(QStringLiteral("default"));
    EXPECT_THROW(runTask(db.ensureOpen()), DatabaseError);
    QDir(dbPath()).removeRecursively();
    // The first failure must not be kept as the answer for later calls: with the folder gone, the
    // same instance tries again and succeeds.
    EXPECT_NO_THROW(runTask(db.ensureOpen()));
    // The failed attempt is counted as well as the one that worked.
    EXPECT_EQ(db.openCountForTesting(), 2);
}

} // namespace
