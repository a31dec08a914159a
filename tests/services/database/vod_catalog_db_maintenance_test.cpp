/*
 * Exercises the upkeep calls of the film catalogue: pruning rows of unknown sources, filling blank
 * groups, rewriting sort titles and importing a list of media items. Rows go in through
 * VodCatalogDb. Most tests also open a plain SQLite connection to the same file, to plant rows or
 * values for the call to meet and to check the table afterwards. That connection is opened once
 * the catalogue has written something, so the file and its tables exist.
 */
#include "services/database/vod_catalog_db.h"

#include "database_fixture.h"
#include "support/run_task.h"
#include "vod_rows_helpers.h"

#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::RawSqlite;
using kivo::test::runTask;
using kivo::test::vodItem;
using kivo::test::vodRow;

namespace {

class VodCatalogDbMaintenanceTest : public kivo::test::DatabaseTest {
protected:
    QString dbPath() const { return rootFile(VodCatalogDb::kFileName); }
    QString metaValue(VodCatalogDb &db, const QString &key) {
        return runTask(db.meta(key)).value_or(QStringLiteral("<none>"));
    }
};

TEST_F(VodCatalogDbMaintenanceTest, PruneKeepsKnownSourcesAndRowsWithoutSource) {
    VodCatalogDb db(QStringLiteral("default"));
    runTask(db.replaceSourceVodPacked({vodRow("a", "s", "A"), vodRow("b", "s", "B")}, "s"));
    runTask(db.replaceSourceVodPacked({vodRow("c", "gone", "C")}, "gone"));
    runTask(db.upsertItemsPacked({vodRow("d", "", "D")}));
    RawSqlite raw(dbPath());
    raw.exec("INSERT INTO vod_items (id, source_id, kind, origin, title, sort_title, play_url) "
             "VALUES ('l', 'gone', 'live', 'url', 'L', 'l', 'x')");

    EXPECT_EQ(runTask(db.pruneUnknownSources({"s", "gone"})), 0);
    // The film c and the live row l both belong to "gone", so the answer is 2. Row d has an empty
    // source id and stays although the list does not name it.
    EXPECT_EQ(runTask(db.pruneUnknownSources({"s"})), 2);
    EXPECT_EQ(raw.value("SELECT group_concat(id) FROM (SELECT id FROM vod_items ORDER BY id)"), "a,b,d");
    // Pruning removes rows, not the source's entry in the meta table.
    EXPECT_NE(metaValue(db, VodCatalogDb::sourceFpMetaKey("gone")), "<none>");
    raw.exec("INSERT INTO vod_items (id, source_id, kind, origin, title, sort_title, play_url) "
             "VALUES ('l2', 's', 'live', 'url', 'L', 'l', 'x')");
    // Every row goes; the answer counts the films and series.
    EXPECT_EQ(runTask(db.pruneUnknownSources({})), 3);
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items"), "0");
    EXPECT_TRUE(raw.tryExec("INSERT INTO vod_fts(vod_fts, rank) VALUES('integrity-check', 1)"));
}

TEST_F(VodCatalogDbMaintenanceTest, FillEmptyGroupsOnlyTouchesRowsWithoutAGroup) {
    VodCatalogDb db(QStringLiteral("default"));
    EXPECT_EQ(runTask(db.fillEmptyGroups({})), 0);
    EXPECT_EQ(db.openCountForTesting(), 0);
    runTask(db.replaceSourceVodPacked(
        {vodRow("a", "s", "A"), vodRow("b", "s", "B", "  "), vodRow("c", "s", "C", "Real"), vodRow("d", "t", "D")},
        "s"));
    // Source ids and names are trimmed: " s " matches s and a and b get "My List". The blank group
    // of b counts as empty, c keeps "Real", and the blank name for t fills nothing.
    EXPECT_EQ(runTask(db.fillEmptyGroups({{" s ", " My List "}, {"", "X"}, {"t", "  "}})), 2);
    VodPageQuery q;
    q.groupName = QStringLiteral("My List");
    QStringList ids;
    for (const MediaItem &item : runTask(db.pageItems(q)))
        ids.append(item.id);
    EXPECT_EQ(ids, (QStringList{"a", "b"}));
    VodSearchQuery s;
    s.text = QStringLiteral("my list");
    EXPECT_EQ(runTask(db.searchFts(s)).size(), 2u);
}

TEST_F(VodCatalogDbMaintenanceTest, ReindexRewritesStaleSortTitlesPageByPage) {
    VodCatalogDb db(QStringLiteral("default"));
    runTask(db.replaceSourceVodPacked(kivo::test::manyVodRows(400, "s"), "s"), std::chrono::seconds(60));
    RawSqlite raw(dbPath());
    // The first and the last of the 400 rows are made stale, so a rewrite that stops before its
    // last page leaves m399 behind.
    raw.exec("UPDATE vod_items SET sort_title = 'stale' WHERE id IN ('m0', 'm399')");
    EXPECT_TRUE(runTask(db.needsSortTitleReindex()));
    runTask(db.reindexSortTitles(), std::chrono::seconds(60));
    EXPECT_FALSE(runTask(db.needsSortTitleReindex()));
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM vod_items WHERE sort_title = 'stale'"), "0");
    EXPECT_EQ(raw.value("SELECT sort_title FROM vod_items WHERE id = 'm399'"), "film 399");
}

TEST_F(VodCatalogDbMaintenanceTest, LegacyImportGroupsBySourceAndMarksTheFile) {
    VodCatalogDb db(QStringLiteral("default"));
    runTask(db.migrateFromMediaItems({}));
    EXPECT_EQ(metaValue(db, "migrated_from_json"), "<none>");

    MediaItem live = vodItem("l", "s", "Live", {}, MediaKind::live);
    runTask(db.migrateFromMediaItems({live}));
    EXPECT_FALSE(runTask(db.hasItems()));
    EXPECT_EQ(metaValue(db, "migrated_from_json"), "1");
    EXPECT_EQ(metaValue(db, "schema_note"), "v1");

    // Rows a and d share a source but do not stand together. Both must survive, so the second may
    // not replace the first.
    runTask(db.migrateFromMediaItems({vodItem("a", "s", "A"), vodItem("b", "", "B"),
                                      vodItem("c", "t", "C", {}, MediaKind::series), vodItem("d", "s", "D")}));
    RawSqlite raw(dbPath());
    EXPECT_EQ(raw.value("SELECT group_concat(id || ':' || source_id) FROM (SELECT * FROM vod_items ORDER BY id)"),
              "a:s,b:__unknown__,c:t,d:s");
    runTask(db.markMigratedFromJson());
}

} // namespace
