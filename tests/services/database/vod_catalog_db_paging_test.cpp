// Keyset pages of every list order, their query plans, the search of many
// hits, and a file of the earlier schema opened with every row kept.
#include "services/database/vod_catalog_db.h"

#include "database_fixture.h"
#include "support/run_task.h"
#include "vod_rows_helpers.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::RawSqlite;
using kivo::test::runTask;
using kivo::test::vodItem;

namespace {

// Limit for the bulk writes and long walks, passed to runTask in place of its default.
constexpr auto kWait = std::chrono::seconds(120);

// The orders as the page order clauses read, rowid last.
struct OrderCase {
    VodCatalogOrder order;
    // Text placed after ORDER BY by expected(), without the closing rowid.
    const char *clause;
};
// The term (x IS NULL) is 0 for a value and 1 for a null, so titles without the value come last;
// equal values fall through to the next column. These clauses are a second copy of the catalogue's
// own orders, so a changed order must be changed here too.
const OrderCase kOrders[] = {
    {VodCatalogOrder::title, "sort_title COLLATE NOCASE, title COLLATE NOCASE"},
    {VodCatalogOrder::popularity, "(popularity IS NULL) ASC, popularity DESC, (rating IS NULL) ASC, rating DESC, "
                                  "(year IS NULL) ASC, year DESC, sort_title COLLATE NOCASE, title COLLATE NOCASE"},
    {VodCatalogOrder::rating, "(rating IS NULL) ASC, rating DESC, (year IS NULL) ASC, year DESC, sort_title COLLATE "
                              "NOCASE, title COLLATE NOCASE"},
    {VodCatalogOrder::year, "(year IS NULL) ASC, year DESC, sort_title COLLATE NOCASE, title COLLATE NOCASE"},
    {VodCatalogOrder::rowid, "rowid"},
};

// Compares two ways of reading the same file: walk() follows the catalogue's page cursors,
// expected() sorts the whole table in one plain statement. fill() supplies the rows for the larger
// tests.
class VodCatalogDbPagingTest : public kivo::test::DatabaseTest {
protected:
    QString dbPath() const { return rootFile(VodCatalogDb::kFileName); }

    // n titles of two sources in five groups; titles repeat every 7 rows,
    // every 11th is empty, popularity, rating and year are often missing
    // and often equal.
    static std::vector<MediaItem> catalogue(int n) {
        // Row 7, for example, is the film "Title 0" of source a in group G2, with popularity 3,
        // rating 2.5 and year 2001. Row 0 is an adult series of source b with an empty title and
        // no popularity, rating or year.
        std::vector<MediaItem> items;
        for (int i = 0; i < n; ++i) {
            const QString title = i % 11 == 0 ? QString() : QStringLiteral("Title %1").arg(i % 7);
            MediaItem item = vodItem(QStringLiteral("v%1").arg(i), i % 3 == 0 ? "b" : "a", title,
                                     QStringLiteral("G%1").arg(i % 5), i % 4 == 0 ? MediaKind::series : MediaKind::vod);
            // Source b gets exactly the rows this skips, so none of its titles has a popularity.
            // Within b the popularity order is decided by rating, year and title alone.
            if (i % 3 != 0)
                item.popularity = double(i % 4);
            // Gives 0, 2.5 or 5. A rating of 0 is a value and sorts ahead of a missing one, which
            // a cursor has to keep apart.
            if (i % 5 != 0)
                item.rating = (i % 3) * 2.5;
            if (i % 2 != 0)
                item.year = 2000 + i % 3;
            item.isAdult = i % 13 == 0;
            items.push_back(std::move(item));
        }
        return items;
    }

    // Each source is written by a single replace call holding all its rows, since a second call
    // for the same source would replace the first. Source a gets two thirds of the rows.
    void fill(VodCatalogDb &db, int n) {
        std::vector<MediaItem> a;
        std::vector<MediaItem> b;
        for (MediaItem &item : catalogue(n))
            (item.sourceId == QStringLiteral("a") ? a : b).push_back(std::move(item));
        runTask(db.replaceSourceVod(std::move(a), "a"), kWait);
        runTask(db.replaceSourceVod(std::move(b), "b"), kWait);
    }

    // Every page of a query, after one another.
    static QStringList walk(VodCatalogDb &db, VodPageQuery query) {
        // The page cap ends the walk if a cursor never runs out; the list then differs from the
        // expected one and the test fails instead of hanging.
        QStringList out;
        for (int pages = 0; pages < 100000; ++pages) {
            const VodPage page = runTask(db.page(query), kWait);
            for (const MediaItem &item : page.items)
                out.append(item.id);
            if (!page.next)
                break;
            // The rest of the query stays as it was, because a cursor only has meaning for the
            // order and filters that produced it.
            query.after = page.next;
        }
        return out;
    }

    // The condition is pasted into the SQL unquoted and unbound, so pass only literal text written
    // in the tests.
    QStringList expected(const OrderCase &order, const QString &where) {
        RawSqlite raw(dbPath());
        QStringList out;
        QString sql = QStringLiteral("SELECT id FROM vod_items WHERE ") + where + QStringLiteral(" ORDER BY ") +
                      QString::fromLatin1(order.clause);
        // The rowid settles ties, without which equal titles could come back in any sequence. The
        // rowid order has that column already.
        if (order.order != VodCatalogOrder::rowid)
            sql += QStringLiteral(", rowid");
        for (const QStringList &row : raw.rows(sql))
            out.append(row.value(0));
        return out;
    }
};

TEST_F(VodCatalogDbPagingTest, WalkingEveryOrderGivesEveryTitleOnceInTheOrdersOwnSequence) {
    VodCatalogDb db(QStringLiteral("default"));
    fill(db, 3000);
    struct FilterCase {
        const char *name;
        // The setter and the condition in where say the same thing twice, once for the catalogue
        // and once for plain SQL; change them together.
        std::function<void(VodPageQuery &)> set;
        QString where;
    };
    const std::vector<FilterCase> filters = {
        {"all", [](VodPageQuery &) {}, QStringLiteral("kind IN ('vod', 'series')")},
        {"series", [](VodPageQuery &q) { q.series = true; }, QStringLiteral("kind = 'series'")},
        {"group", [](VodPageQuery &q) { q.groupName = QStringLiteral("G2"); },
         QStringLiteral("kind IN ('vod', 'series') AND group_name = 'G2'")},
        {"source, films, no adult",
         [](VodPageQuery &q) {
             q.sourceId = QStringLiteral("b");
             q.series = false;
             q.excludeAdult = true;
         },
         QStringLiteral("kind = 'vod' AND source_id = 'b' AND is_adult = 0")},
    };
    for (const OrderCase &order : kOrders) {
        for (const FilterCase &filter : filters) {
            SCOPED_TRACE(QStringLiteral("%1 / %2").arg(kVodCatalogOrderNames.name(order.order)).arg(filter.name).toStdString());
            VodPageQuery query;
            query.order = order.order;
            // A small odd size puts page ends inside runs of equal keys. The 3000 rows have only
            // eight different titles, so one title fills several pages and the cursor must go on
            // from the rowid within it. Unfiltered, a walk takes 82 pages, the last with 3 rows.
            query.limit = 37;
            filter.set(query);
            const QStringList got = walk(db, query);
            // Looks for repeated titles on its own, so that a cursor stepping back shows up apart
            // from a wrong sequence.
            EXPECT_EQ(QSet<QString>(got.begin(), got.end()).size(), got.size());
            EXPECT_EQ(got, expected(order, filter.where));
        }
    }
}

TEST_F(VodCatalogDbPagingTest, FirstPagesKeepTheirResultsAndATitleJumpStartsAtItsText) {
    VodCatalogDb db(QStringLiteral("default"));
    runTask(db.replaceSourceVod({vodItem("1", "s", "delta"), vodItem("2", "s", "Alpha"), vodItem("3", "s", "charlie"),
                                 vodItem("4", "s", "Bravo"), vodItem("5", "s", "bravo")},
                                "s"));
    VodPageQuery query;
    query.limit = 10;
    auto ids = [&] {
        QStringList out;
        for (const MediaItem &item : runTask(db.pageItems(query)))
            out.append(item.id);
        return out;
    };
    // Case is ignored, so "Bravo" and "bravo" are equal and the one inserted first, 4, leads.
    EXPECT_EQ(ids(), (QStringList{"2", "4", "5", "3", "1"}));
    // The text is a starting point, not a filter: "BR" begins at Bravo and still gives charlie and
    // delta after it.
    query.fromTitle = QStringLiteral("BR");
    EXPECT_EQ(ids(), (QStringList{"4", "5", "3", "1"}));
    query.fromTitle = QStringLiteral("c");
    EXPECT_EQ(ids(), (QStringList{"3", "1"}));
    query.fromTitle = QStringLiteral("zulu");
    EXPECT_TRUE(ids().isEmpty());
    // A full page points at the next one; the last one at none.
    query.fromTitle.reset();
    // Exactly as many as there are rows. The page is full, so it carries a cursor although nothing
    // follows, and the caller learns of the end from the empty page after it.
    query.limit = 5;
    const VodPage full = runTask(db.page(query));
    ASSERT_TRUE(full.next.has_value());
    query.after = full.next;
    const VodPage after = runTask(db.page(query));
    EXPECT_TRUE(after.items.empty());
    EXPECT_FALSE(after.next.has_value());
}

TEST_F(VodCatalogDbPagingTest, EveryListQueryIsAnIndexRangeWithoutASort) {
    VodCatalogDb db(QStringLiteral("default"));
    fill(db, 200);
    RawSqlite raw(dbPath());
    // Plans as the program's connections make them: without statistics, on
    // unbound parameters.
    auto plan = [&](const VodSqlStatement &statement) {
        // The fourth column of EXPLAIN QUERY PLAN holds the readable step, such as a SEARCH with
        // its index or a SCAN.
        QStringList lines;
        for (const QStringList &row : raw.rows(QStringLiteral("EXPLAIN QUERY PLAN ") + statement.sql))
            lines.append(row.value(3));
        return lines.join(QLatin1Char('\n'));
    };
    auto check = [](const QString &text) {
        // The table must not be read from end to end, under its own name or the alias i. A SCAN of
        // vod_fts is allowed, as SQLite reports virtual tables that way even when their index
        // answers the query. A TEMP B-TREE step means rows are collected and sorted before the
        // first one is returned.
        EXPECT_FALSE(text.contains(QStringLiteral("SCAN vod_items"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("SCAN i"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("TEMP B-TREE"))) << text.toStdString();
    };
    VodPage first;
    for (const OrderCase &order : kOrders) {
        // The two bits switch the filters: 0 has none, 1 the group, 2 films of two sources without
        // adult titles, 3 both sets.
        for (int variant = 0; variant < 4; ++variant) {
            SCOPED_TRACE(QStringLiteral("%1 / %2").arg(kVodCatalogOrderNames.name(order.order)).arg(variant).toStdString());
            VodPageQuery query;
            query.order = order.order;
            if (variant & 1)
                query.groupName = QStringLiteral("G1");
            if (variant & 2) {
                query.series = false;
                query.allowedSourceIds = QStringList{"a", "b"};
                query.excludeAdult = true;
            }
            check(plan(VodCatalogDb::pageStatement(query)));
            query.limit = 3;
            const VodPage page = runTask(db.page(query));
            // Without a cursor the check below would only see the first page's statement again.
            // The limit of 3 is small enough for every variant to have more rows.
            ASSERT_TRUE(page.next.has_value());
            query.after = page.next;
            check(plan(VodCatalogDb::pageStatement(query)));
        }
    }
    VodPageQuery jump;
    jump.fromTitle = QStringLiteral("title 4");
    check(plan(VodCatalogDb::pageStatement(jump)));

    // One, two and three letters, two words, and a digit, which can also be the start of a stream
    // id.
    for (const char *text : {"t", "ti", "tit", "title 3", "4"}) {
        SCOPED_TRACE(text);
        VodSearchQuery search;
        search.text = QString::fromLatin1(text);
        search.excludeAdult = true;
        const std::optional<VodSearchStatements> st = VodCatalogDb::searchStatements(search);
        ASSERT_TRUE(st.has_value());
        for (const VodSqlStatement *statement : {&st->probe, &st->ranked, &st->titles, &st->hits})
            check(plan(*statement));
        for (const VodSqlStatement &digits : st->streamIds)
            check(plan(digits));
    }
}

TEST_F(VodCatalogDbPagingTest, ManyHitsRankTitlesThatStartWithTheQueryFirst) {
    VodCatalogDb db(QStringLiteral("default"));
    std::vector<MediaItem> items;
    for (int i = 0; i < 1500; ++i) {
        MediaItem item = vodItem(QStringLiteral("v%1").arg(i), "s", QStringLiteral("Zeta Alpha %1").arg(i));
        // Stream ids run from 7000 to 8499, so v123 has 7123, a number that no title contains.
        item.streamId = QString::number(7000 + i);
        items.push_back(std::move(item));
    }
    // Numbers from 100 to 179 all have three digits, so the order as text is also the order of the
    // ids a0 to a79.
    for (int i = 0; i < 80; ++i)
        items.push_back(vodItem(QStringLiteral("a%1").arg(i), "s", QStringLiteral("Alpine %1").arg(100 + i)));
    items.push_back(vodItem("exact", "s", "Al"));
    runTask(db.replaceSourceVod(std::move(items), "s"), kWait);

    VodSearchQuery search;
    search.text = QStringLiteral("al");
    search.limit = 24;
    const std::vector<MediaItem> hits = runTask(db.searchFts(search), kWait);
    ASSERT_EQ(hits.size(), 24u);
    EXPECT_EQ(hits[0].id, "exact");
    // All 1581 titles have a word starting with "al", but only 81 start with it themselves. After
    // the exact title come a0 to a22, and no "Zeta Alpha" may take one of the 24 places.
    for (size_t k = 1; k < hits.size(); ++k)
        EXPECT_EQ(hits[k].id, QStringLiteral("a%1").arg(k - 1));

    // Fewer titles than asked: the other hits follow.
    search.text = QStringLiteral("alpin");
    search.limit = 100;
    EXPECT_EQ(runTask(db.searchFts(search), kWait).size(), 80u);
    // The 81 titles that start with "a" do not fill the limit, so 19 of the "Zeta Alpha" titles
    // make up the hundred.
    search.text = QStringLiteral("a");
    EXPECT_EQ(runTask(db.searchFts(search), kWait).size(), 100u);

    // A digit query finds its stream id first.
    search.text = QStringLiteral("7123");
    const std::vector<MediaItem> byId = runTask(db.searchFts(search), kWait);
    ASSERT_FALSE(byId.empty());
    EXPECT_EQ(byId[0].id, "v123");
    search.text = QStringLiteral("7");
    search.limit = 10;
    const std::vector<MediaItem> byDigit = runTask(db.searchFts(search), kWait);
    ASSERT_EQ(byDigit.size(), 10u);
    // A hit without a stream id reads as an empty string and fails too.
    for (const MediaItem &item : byDigit)
        EXPECT_TRUE(item.streamId.value_or(QString()).startsWith(QLatin1Char('7'))) << item.id.toStdString();
}

TEST_F(VodCatalogDbPagingTest, AFileOfTheEarlierSchemaKeepsEveryRowAndGetsTheOrderIndexes) {
    {
        // The file is made by hand before the catalogue has run, so its folder has to be created
        // first. The block closes the raw connection before the catalogue opens the file.
        QDir().mkpath(QFileInfo(dbPath()).absolutePath());
        RawSqlite raw(dbPath());
        raw.exec("PRAGMA journal_mode=WAL");
        raw.exec("CREATE TABLE vod_items (id TEXT PRIMARY KEY NOT NULL, source_id TEXT NOT NULL, kind TEXT NOT NULL, "
                 "origin TEXT NOT NULL, title TEXT NOT NULL, sort_title TEXT NOT NULL, play_url TEXT NOT NULL, "
                 "subtitle TEXT, group_name TEXT, stream_id TEXT, thumbnail_url TEXT, poster_url TEXT, backdrop_url "
                 "TEXT, year INTEGER, rating REAL, popularity REAL, tmdb_id INTEGER, imdb_id TEXT, anilist_id "
                 "INTEGER, tvdb_id INTEGER, details_id TEXT, series_id TEXT, server_item_id TEXT, is_adult INTEGER "
                 "NOT NULL DEFAULT 0, sync_generation INTEGER NOT NULL DEFAULT 0, extras_json TEXT)");
        for (const char *index :
             {"idx_vod_source ON vod_items(source_id)", "idx_vod_group_kind ON vod_items(group_name, kind)",
              "idx_vod_source_group ON vod_items(source_id, group_name, kind)",
              "idx_vod_kind_sort ON vod_items(kind, sort_title)", "idx_vod_tmdb ON vod_items(tmdb_id)",
              "idx_vod_popularity ON vod_items(source_id, popularity)",
              "idx_vod_source_generation ON vod_items(source_id, sync_generation)",
              "idx_vod_source_group_generation ON vod_items(source_id, group_name, sync_generation)"})
            raw.exec(QStringLiteral("CREATE INDEX ") + QString::fromLatin1(index));
        raw.exec("CREATE TABLE vod_meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");
        // The index keeps no text of its own but reads it from vod_items by rowid. This definition
        // has no prefix option, which the test later looks for in the rebuilt one.
        raw.exec("CREATE VIRTUAL TABLE vod_fts USING fts5(title, subtitle, group_name, stream_id, "
                 "content='vod_items', content_rowid='rowid', tokenize='unicode61 remove_diacritics 1')");
        // Created before the rows, so that they enter the old index as they are inserted.
        raw.exec("CREATE TRIGGER vod_items_ai AFTER INSERT ON vod_items BEGIN INSERT INTO vod_fts(rowid, title, "
                 "subtitle, group_name, stream_id) VALUES (new.rowid, new.title, new.subtitle, new.group_name, "
                 "new.stream_id); END");
        raw.exec("INSERT INTO vod_meta VALUES ('fts_schema', '2'), ('fts5', '1'), ('sfp:s', 'kept')");
        // Makes v0 to v499. Row 4 is the film "Old 4" in G1 with year 1990, no rating and
        // popularity 4; a CASE without ELSE leaves a null.
        raw.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 500) "
                 "INSERT INTO vod_items (id, source_id, kind, origin, title, sort_title, play_url, group_name, year, "
                 "rating, popularity, sync_generation) SELECT 'v' || i, 's', CASE WHEN i % 5 = 0 THEN 'series' ELSE "
                 "'vod' END, 'iptvM3u', 'Old ' || (i % 9), 'old ' || (i % 9), 'http://h/' || i, 'G' || (i % 3), "
                 "CASE WHEN i % 2 = 0 THEN 1990 + i % 4 END, CASE WHEN i % 3 = 0 THEN i % 7 END, "
                 "CASE WHEN i % 4 = 0 THEN i % 5 END, 7 FROM n");
        // A newly created file carries 1 as well, so this number does not tell the two schemas
        // apart.
        raw.exec("PRAGMA user_version = 1");
    }
    VodCatalogDb db(QStringLiteral("default"));
    EXPECT_EQ(runTask(db.countItems()), 500);
    EXPECT_EQ(runTask(db.meta("sfp:s")), QStringLiteral("kept"));
    for (const OrderCase &order : kOrders) {
        SCOPED_TRACE(QString(kVodCatalogOrderNames.name(order.order)).toStdString());
        VodPageQuery query;
        query.order = order.order;
        query.limit = 64;
        // The condition 1 holds for each row, so the walk must return all 500, in eight pages.
        EXPECT_EQ(walk(db, query), expected(order, QStringLiteral("1")));
    }
    RawSqlite raw(dbPath());
    // Four order indexes over the whole catalogue and five that start with the group, which also
    // has one for rowid.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_vod_%order%'"),
              "9");
    EXPECT_EQ(raw.value("SELECT sql LIKE '%prefix=%' FROM sqlite_master WHERE name = 'vod_fts'"), "1");
    // The index was rebuilt over the rows kept.
    VodSearchQuery search;
    search.text = QStringLiteral("old 4");
    search.limit = 100;
    // Titles repeat every nine rows, so "Old 4" belongs to rows 4, 13 and so on up to 499, which
    // makes 56.
    EXPECT_EQ(runTask(db.searchFts(search)).size(), 56u);
}

} // namespace
