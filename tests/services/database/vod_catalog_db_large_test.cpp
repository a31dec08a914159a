// Reads over a generated catalogue of 300 000 films and series in four scripts.
#include "services/database/vod_catalog_db.h"

#include "database_fixture.h"
#include "support/run_task.h"

#include <functional>
#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::RawSqlite;
using kivo::test::runTask;

namespace {

// A multiple of 50, so each group holds exactly 6000 rows.
constexpr int kRows = 300'000;

// Fills the catalogue by a fixed formula on the row number, so expected results can be worked out
// by arithmetic instead of being stored.
class VodCatalogDbLargeTest : public kivo::test::DatabaseTest {
protected:
    QString dbPath() const { return rootFile(VodCatalogDb::kFileName); }

    // Row n: source "s" + n % 3, group "Group " + n % 50, every fifth a
    // series; the title word by n % 4: "Film", "Фильм", "Ταινία", "映画".
    // Written without the full-text triggers; the next open builds the
    // index over the stored rows in one rebuild.
    void fill() {
        VodCatalogDb db(QStringLiteral("default"));
        // Has to come before ensureOpen(), which sets up the tables. This first open is only there
        // to create the schema that the raw insert needs.
        db.setFtsUnavailableForTesting(true);
        runTask(db.ensureOpen());
        db.close();
        RawSqlite raw(dbPath());
        // Row 7 becomes "映画 7" in source s1 and "Group 7", a film of 1957 with rating 0.7 and
        // popularity 7. The lower-case word is spelled out because SQLite's built-in lower()
        // changes ASCII letters only. The modulo signs are followed by a space, so QString::arg()
        // finds %1 as its only marker.
        raw.exec(QStringLiteral(
                     "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %1), "
                     "w(i, word, low) AS (SELECT i, CASE i % 4 WHEN 0 THEN 'Film' WHEN 1 THEN 'Фильм' WHEN 2 THEN "
                     "'Ταινία' ELSE '映画' END, CASE i % 4 WHEN 0 THEN 'film' WHEN 1 THEN 'фильм' WHEN 2 THEN "
                     "'ταινία' ELSE '映画' END FROM n) "
                     "INSERT INTO vod_items (id, source_id, kind, origin, title, sort_title, play_url, group_name, "
                     "year, rating, popularity, tmdb_id, sync_generation) "
                     "SELECT 'v' || i, 's' || (i % 3), CASE WHEN i % 5 = 0 THEN 'series' ELSE 'vod' END, "
                     "'iptvM3u', word || ' ' || i, low || ' ' || i || ' ' || (1950 + i % 70), "
                     "'http://h/' || i, 'Group ' || (i % 50), 1950 + i % 70, (i % 100) / 10.0, i % 1000, i + 1, 1 "
                     "FROM w")
                     .arg(kRows));
    }
};

TEST_F(VodCatalogDbLargeTest, EveryReadAnswersOverThreeHundredThousandRows) {
    fill();
    VodCatalogDb db(QStringLiteral("default"));
    // Long, because the first read opens the database and that open builds the full-text index
    // over all the rows.
    constexpr auto kWait = std::chrono::seconds(120);
    EXPECT_EQ(runTask(db.countItems(), kWait), kRows);

    VodPageQuery page;
    page.limit = 30;
    // Each order's key never moves the wrong way down the page.
    using Key = std::function<double(const MediaItem &)>;
    // An empty `descending` skips the key checks and an empty `firstId` skips the check of the
    // first row, as many rows tie for the top popularity, rating or year.
    struct OrderCase {
        VodCatalogOrder order;
        Key descending;
        QString firstId;
    };
    const OrderCase orders[] = {
        {VodCatalogOrder::title, {}, "v0"},
        {VodCatalogOrder::popularity, [](const MediaItem &i) { return i.popularity.value_or(-1); }, {}},
        {VodCatalogOrder::rating, [](const MediaItem &i) { return i.rating.value_or(-1); }, {}},
        {VodCatalogOrder::year, [](const MediaItem &i) { return double(i.year.value_or(-1)); }, {}},
        {VodCatalogOrder::rowid, {}, "v0"},
    };
    for (const OrderCase &c : orders) {
        page.order = c.order;
        const auto items = runTask(db.pageItems(page), kWait);
        ASSERT_EQ(items.size(), 30u) << kVodCatalogOrderNames.stdName(c.order);
        if (!c.firstId.isEmpty()) {
            EXPECT_EQ(items.front().id, c.firstId) << kVodCatalogOrderNames.stdName(c.order);
        }
        if (c.descending) {
            // The highest values the formulas give: 999 from i % 1000, 9.9 from 99 / 10.0, and
            // 2019 from 1950 + 69. A missing value reads as -1 and would fail here.
            EXPECT_EQ(c.descending(items.front()), c.order == VodCatalogOrder::popularity ? 999
                                                   : c.order == VodCatalogOrder::rating   ? 9.9
                                                                                          : 2019);
            for (size_t k = 1; k < items.size(); ++k)
                EXPECT_GE(c.descending(items[k - 1]), c.descending(items[k]));
        }
    }
    page.order = VodCatalogOrder::title;
    page.limit = 5;
    // Sort titles compare as text, so the page runs Film 0, 100, 1000, 10000, 100000. Row 10 is
    // not among them, since 10 % 4 is 2 and gives it the Greek word.
    EXPECT_EQ(runTask(db.pageItems(page), kWait).back().title, "Film 100000");
    page.limit = 30;
    page.order = VodCatalogOrder::popularity;
    // The three filters together match rows 10, 160, 310 and so on, one in 150. That is 2000 rows,
    // far more than the page limit.
    page.groupName = QStringLiteral("Group 10");
    page.series = true;
    page.sourceId = QStringLiteral("s1");
    const auto grouped = runTask(db.pageItems(page), kWait);
    ASSERT_EQ(grouped.size(), 30u);
    for (const MediaItem &item : grouped) {
        EXPECT_EQ(item.group, "Group 10");
        EXPECT_EQ(item.kind, MediaKind::series);
        EXPECT_EQ(item.sourceId, "s1");
    }

    const auto previews = runTask(db.pageHomePreviewItems(QStringList{"s0", "s1", "s2"}, false, std::nullopt), kWait);
    EXPECT_EQ(previews.size(), 64u);
    const auto groups = runTask(db.listGroupCounts(std::nullopt, false), kWait);
    ASSERT_EQ(groups.size(), 50u);
    EXPECT_EQ(groups.front().name, "Group 0");
    EXPECT_EQ(groups.front().count, kRows / 50);
    // Fifty is a multiple of five, so series occur only in groups 0, 5, up to 45, which makes ten.
    // Sources repeat every 3 rows and groups every 50, so s2 has a share in each of them.
    EXPECT_EQ(runTask(db.listGroupsBySource(false, true), kWait).value("s2").size(), 10);

    struct SearchCase {
        QString text;
        QString word; // every hit's title starts with it
        QString firstTitle;
    };
    // The numbers fit the word cycle: 1001 % 4 is 1, a Cyrillic title, and 12344 % 4 is 0, a Latin
    // one. "Фильм 10013" also begins with the searched text, so the exact title has to rank first.
    // The upper-case query needs Cyrillic case folding, which SQLite's LIKE does not do by
    // default.
    const SearchCase searches[] = {
        {"f", "Film", {}},
        {"фи", "Фильм", {}},
        {"ФИЛЬМ 1001", "Фильм", "Фильм 1001"},
        {"ταιν", "Ταινία", {}},
        {"ταινία 10", "Ταινία", {}},
        {"映画", "映画", {}},
        {"film 12344", "Film", "Film 12344"},
    };
    // The same searches run twice, first with the full-text index and then without it, and must
    // meet the same expectations.
    for (int fallback = 0; fallback < 2; ++fallback) {
        if (fallback) {
            RawSqlite raw(dbPath());
            // Dropped through a second handle while `db` stays open, so the searches themselves
            // have to cope with the missing table.
            raw.exec("DROP TABLE vod_fts");
        }
        for (const SearchCase &c : searches) {
            VodSearchQuery q;
            q.text = c.text;
            q.limit = 24;
            const auto hits = runTask(db.searchFts(q), kWait);
            // Fatal on purpose, since front() below must not be called on an empty result.
            ASSERT_FALSE(hits.empty()) << c.text.toStdString() << " fallback " << fallback;
            EXPECT_LE(hits.size(), 24u);
            for (const MediaItem &item : hits)
                EXPECT_TRUE(item.title.startsWith(c.word)) << item.title.toStdString();
            if (!c.firstTitle.isEmpty()) {
                EXPECT_EQ(hits.front().title, c.firstTitle) << c.text.toStdString() << " fallback " << fallback;
            }
        }
        // Read after the searches, so the second round shows that `db` has noticed the loss of its
        // index.
        EXPECT_EQ(db.ftsEnabled(), fallback == 0);
    }
}

} // namespace
