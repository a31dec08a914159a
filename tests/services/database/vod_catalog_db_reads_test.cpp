/*
 * Checks what the catalogue returns to its readers: filtered pages, home previews, group lists,
 * lookups by tmdb id and text search. Each test fills a fresh file with a few sources and compares
 * ids, titles or counts. Raw SQL is used for states the write calls do not produce here, such as
 * an older generation or a lost full-text table. An unset filter means no restriction, while an
 * empty list of allowed sources means no rows.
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

class VodCatalogDbReadsTest : public kivo::test::DatabaseTest {
protected:
    QString dbPath() const { return rootFile(VodCatalogDb::kFileName); }
    // Keeps the order of the result, so a comparison checks the sequence as well as the rows.
    static QStringList ids(const std::vector<MediaItem> &items) {
        QStringList out;
        for (const MediaItem &item : items)
            out.append(item.id);
        return out;
    }
    static QStringList titles(const std::vector<MediaItem> &items) {
        QStringList out;
        for (const MediaItem &item : items)
            out.append(item.title);
        return out;
    }
};

TEST_F(VodCatalogDbReadsTest, PageFiltersSourcesGroupsAndGenerations) {
    VodCatalogDb db(QStringLiteral("default"));
    runTask(db.replaceSourceVodPacked({vodRow("a1", "a", "Alpha", "G"), vodRow("a2", "a", "Beta", "H")}, "a"));
    runTask(db.replaceSourceVodPacked({vodRow("b1", "b", "Gamma", "G")}, "b"));
    runTask(db.upsertItems({vodItem("a3", "a", "Delta", "G", MediaKind::series)}));
    VodPageQuery q;
    q.limit = 100;
    EXPECT_EQ(ids(runTask(db.pageItems(q))), (QStringList{"a1", "a2", "a3", "b1"}));
    // An empty list is a restriction that nothing meets, unlike an unset one.
    q.allowedSourceIds = QStringList{};
    EXPECT_TRUE(runTask(db.pageItems(q)).empty());
    q.allowedSourceIds = QStringList{"b"};
    EXPECT_EQ(ids(runTask(db.pageItems(q))), (QStringList{"b1"}));
    // The allowed list still names only b, yet all three rows of a come back: a single source id
    // overrides the list.
    q.sourceId = QStringLiteral("a");
    EXPECT_EQ(runTask(db.pageItems(q)).size(), 3u);
    q.series = true;
    EXPECT_EQ(ids(runTask(db.pageItems(q))), (QStringList{"a3"}));
    q = VodPageQuery{};
    // A group that is set but has an empty name filters nothing, so all four rows return.
    q.groupName = QString();
    EXPECT_EQ(runTask(db.pageItems(q)).size(), 4u);

    // Rows of an older generation in a group are hidden from its pages only.
    RawSqlite raw(dbPath());
    // Puts a1 behind a3, which has the same source and group, so a1 is no longer of the latest
    // generation there.
    raw.exec("UPDATE vod_items SET sync_generation = sync_generation - 5 WHERE id = 'a1'");
    q.groupName = QStringLiteral("G");
    EXPECT_EQ(ids(runTask(db.pageItems(q))), (QStringList{"a3", "b1"}));
    q.latestGenerationOnly = false;
    EXPECT_EQ(ids(runTask(db.pageItems(q))), (QStringList{"a1", "a3", "b1"}));
    q.groupName.reset();
    EXPECT_EQ(runTask(db.pageItems(q)).size(), 4u);
    // A null group and an empty one are the same group.
    raw.exec("UPDATE vod_items SET group_name = NULL, sync_generation = 1 WHERE id = 'a1'");
    // If null and empty were separate groups, a1 would be the latest of its own and "alpha" would
    // find it. As one group, generation 2 of a2 hides generation 1 of a1.
    raw.exec("UPDATE vod_items SET group_name = '', sync_generation = 2 WHERE id = 'a2'");
    VodSearchQuery s;
    s.text = QStringLiteral("alpha");
    EXPECT_TRUE(runTask(db.searchFts(s)).empty());
    s.text = QStringLiteral("beta");
    EXPECT_EQ(runTask(db.searchFts(s)).size(), 1u);

    // A live row counts neither in the total nor among the films and series.
    raw.exec("INSERT INTO vod_items (id, source_id, kind, origin, title, sort_title, play_url) "
             "VALUES ('live', 'a', 'live', 'url', 'L', 'l', 'x')");
    EXPECT_EQ(runTask(db.countItems()), 4);
    EXPECT_EQ(runTask(db.listSourceIds()), (QSet<QString>{"a", "b"}));
    EXPECT_EQ(runTask(db.idsForSource("b")), (QSet<QString>{"b1"}));
    EXPECT_TRUE(runTask(db.hasItems()));
}

TEST_F(VodCatalogDbReadsTest, HomePreviewsShareSixtyFourRowsBetweenSources) {
    VodCatalogDb db(QStringLiteral("default"));
    QStringList sources;
    for (int s = 0; s < 20; ++s) {
        const QString id = QStringLiteral("s%1").arg(s);
        sources.append(id);
        // Ids are the table's primary key, so each source gets its own prefix; 30 rows are more
        // than the largest share needed below.
        runTask(db.replaceSourceVodPacked(kivo::test::manyVodRows(30, id, id + QStringLiteral("_")), id),
                std::chrono::seconds(60));
    }
    // A source without rows reads as 0 from the hash, which the check of s8 relies on.
    auto perSource = [](const std::vector<MediaItem> &items) {
        QHash<QString, int> counts;
        for (const MediaItem &item : items)
            ++counts[item.sourceId.value_or(QString())];
        return counts;
    };
    const auto three = runTask(db.pageHomePreviewItems(QStringList{"s0", "s1", "s2"}, false, std::nullopt));
    EXPECT_EQ(three.size(), 64u);
    const auto threeCounts = perSource(three);
    // 64 rows over three sources round up to 22 each; the last one gets the 20 that are left.
    EXPECT_EQ(threeCounts.value("s0"), 22);
    EXPECT_EQ(threeCounts.value("s1"), 22);
    EXPECT_EQ(threeCounts.value("s2"), 20);
    EXPECT_EQ(three.front().id, "s0_0");
    const auto twenty = runTask(db.pageHomePreviewItems(sources, false, std::nullopt));
    EXPECT_EQ(twenty.size(), 64u);
    // An even split over twenty sources would give about 4 rows each. The share is 8 instead, so
    // s0 to s7 use up the 64 rows and later sources get none.
    EXPECT_EQ(perSource(twenty).value("s7"), 8);
    EXPECT_EQ(perSource(twenty).value("s8"), 0);
    EXPECT_EQ(runTask(db.pageHomePreviewItems(std::nullopt, false, std::nullopt)).size(), 64u);
    EXPECT_TRUE(runTask(db.pageHomePreviewItems(QStringList{}, false, std::nullopt)).empty());
}

TEST_F(VodCatalogDbReadsTest, GroupListsTmdbLookupsAndSearchRanking) {
    VodCatalogDb db(QStringLiteral("default"));
    PackedRows rows{vodRow("1", "s", "Zeta", "beta"),     vodRow("2", "s", "Alpha", "Alpha"),
                    vodRow("3", "s", "X", "   "),         vodRow("4", "t", "Matrix Reloaded", "Apple"),
                    vodRow("5", "t", "The Matrix", "G"),  vodRow("6", "t", "Matrix", "G"),
                    vodRow("7", "t", "Animatrix", "G"),   vodRow("8", "t", "Matrices Of Old", "G")};
    // Row "1" gets tmdb id 100 and so on up to 107 for row "8".
    for (size_t k = 0; k < rows.size(); ++k)
        rows[k].insert(VodColumns::tmdbId, qint64(100 + k));
    runTask(db.replaceSourceVodPacked(PackedRows(rows.begin(), rows.begin() + 3), "s"));
    runTask(db.replaceSourceVodPacked(PackedRows(rows.begin() + 3, rows.end()), "t"));

    const auto counts = runTask(db.listGroupCounts(std::nullopt, false));
    QStringList names;
    for (const auto &c : counts)
        names.append(QStringLiteral("%1=%2").arg(c.name).arg(c.count));
    // The blank group of row 3 is left out. Names sort without regard to case, as "beta" would
    // otherwise come after "G".
    EXPECT_EQ(names, (QStringList{"Alpha=1", "Apple=1", "beta=1", "G=4"}));
    const auto bySource = runTask(db.listGroupsBySource(false, std::nullopt));
    EXPECT_EQ(bySource.value("s"), (QSet<QString>{"beta", "Alpha"}));

    // Ids of zero or less match nothing, and a list of only such ids is answered without opening
    // the file.
    std::vector<qint64> tmdb{0, -3};
    VodCatalogDb untouched(QStringLiteral("other"));
    EXPECT_TRUE(runTask(untouched.itemsByTmdbIds(tmdb)).empty());
    EXPECT_EQ(untouched.openCountForTesting(), 0);
    for (qint64 k = 1; k <= 450; ++k)
        tmdb.push_back(k * 1000);
    // The two ids that exist stand behind 450 that do not, so a lookup done in portions has to
    // reach its last one. The result is sorted because its order is not what is being tested.
    tmdb.push_back(105);
    tmdb.push_back(101);
    QStringList found = ids(runTask(db.itemsByTmdbIds(tmdb)));
    found.sort();
    EXPECT_EQ(found, (QStringList{"2", "6"}));
    EXPECT_EQ(ids(runTask(db.itemsByTmdbIds(tmdb, QStringList{"t"}))), (QStringList{"6"}));

    VodSearchQuery q;
    q.text = QStringLiteral("matrix");
    // Four titles contain the word or part of it; the one equal to the query leads.
    EXPECT_EQ(titles(runTask(db.searchFts(q))).first(), "Matrix");
    q.text = QStringLiteral("   ");
    EXPECT_TRUE(runTask(db.searchFts(q)).empty());
    q.text = QStringLiteral("!!");
    EXPECT_TRUE(runTask(db.searchFts(q)).empty());
    // Query syntax is searched as text.
    for (const char *text : {"\"matrix", "matrix*", "NEAR(matrix reloaded)", "title:matrix", "matrix OR", "-x"}) {
        q.text = QString::fromLatin1(text);
        EXPECT_NO_THROW(runTask(db.searchFts(q))) << text;
    }
    // A full-text statement that fails turns the index off, so this shows that none of the texts
    // above was taken as query syntax.
    EXPECT_TRUE(db.ftsEnabled());

    // The substring search once the full-text statement fails.
    RawSqlite raw(dbPath());
    // The triggers write to vod_fts, so they go before the table does.
    raw.exec("DROP TRIGGER vod_items_ai");
    raw.exec("DROP TRIGGER vod_items_ad");
    raw.exec("DROP TRIGGER vod_items_au");
    raw.exec("DROP TABLE vod_fts");
    q.text = QStringLiteral("matri");
    // Titles starting with the text come first, then those that contain it, both by title.
    // "Animatrix" is found here because the match may begin inside a word.
    EXPECT_EQ(titles(runTask(db.searchFts(q))),
              (QStringList{"Matrices Of Old", "Matrix", "Matrix Reloaded", "Animatrix", "The Matrix"}));
    EXPECT_FALSE(db.ftsEnabled());
    q.text = QStringLiteral("matrix");
    EXPECT_EQ(titles(runTask(db.searchFts(q))),
              (QStringList{"Matrix", "Matrix Reloaded", "Animatrix", "The Matrix"}));
    // Every word must occur in the same row: "Matrices Of Old" has "old" but not "matrix", while
    // "matri" below fits it.
    q.text = QStringLiteral("matrix old");
    EXPECT_TRUE(runTask(db.searchFts(q)).empty());
    q.text = QStringLiteral("matri old");
    EXPECT_EQ(titles(runTask(db.searchFts(q))), (QStringList{"Matrices Of Old"}));
    // The percent sign is a wildcard in LIKE. Nothing may match, as no title or group contains
    // 100; the tmdb id 100 of row 1 is not searched.
    q.text = QStringLiteral("100%");
    EXPECT_TRUE(runTask(db.searchFts(q)).empty());
}

} // namespace
