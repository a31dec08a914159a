/*
 * Checks the read side of LiveChannelDb by filling a database file on disk and comparing what its
 * queries return. The database tests write rows through the replace or upsert tasks, wait for
 * results with runTask, and often reduce them to ids so that content and order are compared
 * together. Some open a second RawSqlite connection to alter or inspect the same file behind the
 * database object. Full-text state is followed through ftsEnabled, which turns false after a
 * failed search statement and true again once the database is closed and next used. The row
 * decoder is tested apart, on hand-made rows with no database.
 */
#include "services/database/live_channel_db.h"

#include "database_fixture.h"
#include "live_rows_helpers.h"
#include "support/run_task.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::liveItem;
using kivo::test::RawSqlite;
using kivo::test::runTask;

namespace {

// Holds no database itself: each test constructs its own LiveChannelDb, so it can pick the search
// mode before the first write, or close and reopen the file midway.
class LiveChannelDbReadsTest : public kivo::test::DatabaseTest {
protected:
    // File removals and RawSqlite connections use this path, so it has to name the same file that
    // LiveChannelDb writes.
    QString dbPath() const { return rootFile(LiveChannelDb::kFileName); }

    // News channels, digit channels and an ungrouped one in s1; one in s2.
    void seed(LiveChannelDb &db) {
        // Titles and stream ids are chosen to hit different ranking tiers. For "101", d2 matches
        // by its whole stream id though its title has no digits, d1 by the start of 1010, and d3
        // by title alone. Changing a row here shifts expected lists in several tests.
        std::vector<MediaItem> s1{
            liveItem("n1", "s1", "World News", "News", "500"),
            liveItem("n2", "s1", "News", "News", "501"),
            liveItem("n3", "s1", "News Extra", "News", "502"),
            liveItem("d1", "s1", "Sports 1010", "Sports", "1010"),
            liveItem("d2", "s1", "Channel Tea", "Sports", "101"),
            liveItem("d3", "s1", "Kids 101 Fun", "Kids", "77"),
            liveItem("u1", "s1", "Loose Channel", "", "900"),
        };
        // Index 4 is d2, the one seeded channel with catch-up; the catch-up filters and the family
        // days check depend on it.
        s1[4].catchupDays = 3;
        // A failing ASSERT leaves this helper, not the test that called it, and it requires the
        // void return type.
        ASSERT_TRUE(runTask(db.replaceSourceLive(s1, {}, {}, "s1")));
        ASSERT_TRUE(
            runTask(db.replaceSourceLive({liveItem("o1", "s2", "Other News", "News", "600")}, {}, {}, "s2")));
    }
    std::vector<LivePageEntry> page(LiveChannelDb &db, const QString &query,
                                    QStringList sources = {"s1", "s2"}) {
        // Name order is the tie-breaker here: a search ranks by match quality first, then by name
        // within a tier.
        LivePageQuery q;
        q.allowedSourceIds = std::move(sources);
        q.query = query;
        q.sort = LiveListingSort::name;
        return runTask(db.pageListings(q));
    }
    static QStringList ids(const std::vector<LivePageEntry> &entries) {
        QStringList out;
        for (const auto &e : entries)
            out.append(e.item.id);
        return out;
    }
};

TEST_F(LiveChannelDbReadsTest, WordAndDigitQueriesRankAsSpecifiedWithAndWithoutFullText) {
    // Both search modes must give the same ranking, so one set of expectations runs twice.
    for (const bool fts : {true, false}) {
        SCOPED_TRACE(fts ? "fts5" : "plain");
        // SQLite may keep recent writes in the -wal file with its index in -shm, so all three go
        // together; otherwise the second round could start from leftovers of the first.
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(dbPath() + QLatin1String(suffix));
        LiveChannelDb db(QStringLiteral("default"));
        // Set before seed, so the rows are written as well as searched in the mode under test.
        db.setFtsUnavailableForTesting(!fts);
        seed(db);
        EXPECT_EQ(db.ftsEnabled(), fts);
        // Equal, then starting with the query, then containing it.
        EXPECT_EQ(ids(page(db, "news")), (QStringList{"n2", "n3", "o1", "n1"}));
        // Digits: stream id equal first, then beginning with it, then text.
        const QStringList digits = ids(page(db, "101"));
        // Stops here if rows are missing, as the checks below need the two id matches plus a text
        // match.
        ASSERT_GE(digits.size(), 3);
        EXPECT_EQ(digits.mid(0, 2), (QStringList{"d2", "d1"}));
        EXPECT_TRUE(digits.contains("d3"));
        // All 8 seeded rows come back, 7 from s1 and 1 from s2, whereas the punctuation-only query
        // below still counts as a query and finds none.
        EXPECT_TRUE(page(db, "  ").size() == 8u) << "a blank query is no query";
        EXPECT_TRUE(page(db, "!!!").empty()) << "no tokens and no digits match nothing";
        // Checked again after the searches, because a failed full-text statement would have
        // switched the mode without changing the results.
        EXPECT_EQ(db.ftsEnabled(), fts);
    }
}

TEST_F(LiveChannelDbReadsTest, QueriesWithFullTextSyntaxAreSearchedAsText) {
    LiveChannelDb db(QStringLiteral("default"));
    seed(db);
    ASSERT_TRUE(db.ftsEnabled());
    const QStringList plain = ids(page(db, "news"));
    EXPECT_EQ(ids(page(db, "\"news\"")), plain);
    EXPECT_EQ(ids(page(db, "news*")), plain);
    EXPECT_EQ(ids(page(db, "NEWS\"")), plain);
    // Operators, a column filter and LIKE wildcards. A syntax error inside the search would be
    // hidden by the plain fallback, so ftsEnabled is what shows that the full-text statement
    // itself succeeded.
    for (const QString &q :
         {QStringLiteral("NEAR(news extra)"), QStringLiteral("title:news"),
          QStringLiteral("news AND NOT extra"), QStringLiteral("^news OR -x"), QStringLiteral("50%_")}) {
        EXPECT_NO_THROW(page(db, q)) << q.toStdString();
        EXPECT_TRUE(db.ftsEnabled()) << q.toStdString();
    }
    // Words keep matching as words: "near" and "extra" must both be present.
    EXPECT_TRUE(page(db, "NEAR(news extra)").empty());
    // Taken as an operator, AND would return n3. The empty result shows that "and" is searched as
    // a word, which no seeded title has.
    EXPECT_EQ(ids(page(db, "news AND extra")), QStringList{});
    EXPECT_EQ(ids(page(db, "news extra")), QStringList{"n3"});
}

TEST_F(LiveChannelDbReadsTest, FailingFullTextStatementFallsBackToThePlainSearchUntilReopened) {
    LiveChannelDb db(QStringLiteral("default"));
    seed(db);
    ASSERT_TRUE(db.ftsEnabled());
    const QStringList expected = ids(page(db, "news"));
    {
        // The full-text table is removed while db is still open, so db finds out when its next
        // search statement fails.
        RawSqlite raw(dbPath());
        raw.exec(
            "DROP TRIGGER live_channels_ai; DROP TRIGGER live_channels_ad; DROP TRIGGER live_channels_au; "
            "DROP TABLE live_fts");
    }
    // The call that meets the failure must still answer, with the same ids in the same order; the
    // caller sees no error.
    EXPECT_EQ(ids(page(db, "news")), expected);
    EXPECT_FALSE(db.ftsEnabled());
    // This search begins with full text already off, unlike the one above, which switched over
    // midway.
    EXPECT_EQ(ids(page(db, "news")), expected);
    // Nothing reopens the database explicitly: the next query does, and that open restores the
    // full-text table.
    db.close();
    EXPECT_EQ(ids(page(db, "news")), expected);
    EXPECT_TRUE(db.ftsEnabled()); // rebuilt at the open
}

TEST_F(LiveChannelDbReadsTest, FiltersAndSortsAPage) {
    LiveChannelDb db(QStringLiteral("default"));
    seed(db);
    // One query object is reused throughout, so a filter stays in force until a later step clears
    // it.
    LivePageQuery q;
    q.allowedSourceIds = {"s1"};
    q.sort = LiveListingSort::position;
    EXPECT_EQ(ids(runTask(db.pageListings(q))), (QStringList{"n1", "n2", "n3", "d1", "d2", "d3", "u1"}));
    // Hiding a group keeps channels without a group.
    q.excludedGroups = {" News ", "Sports", "News", ""};
    EXPECT_EQ(ids(runTask(db.pageListings(q))), (QStringList{"d3", "u1"}));
    q.excludedGroups = {};
    q.group = "Sports";
    q.catchupFirst = true;
    q.sort = LiveListingSort::name;
    const auto sports = runTask(db.pageListings(q));
    EXPECT_EQ(ids(sports), (QStringList{"d2", "d1"}));
    // The 3 days come from the value seed gives d2.
    EXPECT_EQ(sports.front().familyCatchupDays, 3);
    q.group.reset();
    q.catchupFirst = false;
    q.catchupOnly = true;
    EXPECT_EQ(ids(runTask(db.pageListings(q))), QStringList{"d2"});
    q.catchupOnly = false;
    q.limit = 2;
    // Position order begins n1, n2, n3, d1, so skipping 2 and taking 2 leaves n3 and d1.
    q.offset = 2;
    q.sort = LiveListingSort::position;
    EXPECT_EQ(ids(runTask(db.pageListings(q))), (QStringList{"n3", "d1"}));
    // One source given alone wins over the allowed list; an empty list allows none.
    q.limit = 100;
    q.offset = 0;
    q.sourceId = "s2";
    EXPECT_EQ(ids(runTask(db.pageListings(q))), QStringList{"o1"});
    // Has to be cleared before the next check, since a single source would win over the empty list
    // and still return o1.
    q.sourceId.reset();
    q.allowedSourceIds = {};
    EXPECT_TRUE(runTask(db.pageListings(q)).empty());
    // The group queries follow the same rule: no allowed sources means no groups, not all groups.
    EXPECT_TRUE(runTask(db.listGroupNames({}, false, std::nullopt)).isEmpty());
    EXPECT_TRUE(runTask(db.listGroupCounts({}, true, std::nullopt)).empty());
}

TEST_F(LiveChannelDbReadsTest, GroupNamesAndCounts) {
    LiveChannelDb db(QStringLiteral("default"));
    seed(db);
    RawSqlite raw(dbPath());
    // Group names are changed in live_listings but the adult flag in live_channels, so the group
    // queries have to combine both tables.
    raw.exec("UPDATE live_listings SET group_name = '   ' WHERE id = 'd3'");
    raw.exec("UPDATE live_listings SET group_name = ' alpha' WHERE id = 'u1'");
    raw.exec("UPDATE live_channels SET is_adult = 1 WHERE id = 'n1'");
    // d3 drops out because its group is blank, while " alpha" keeps its leading space: names are
    // returned as stored.
    EXPECT_EQ(runTask(db.listGroupNames({"s1"}, false, std::nullopt)),
              (QStringList{" alpha", "News", "Sports"}));
    const auto counts = runTask(db.listGroupCounts({"s1", "s2"}, true, std::nullopt));
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts[1].name, "News");
    EXPECT_EQ(counts[1].count, 3); // n2, n3, o1 (n1 is adult)
    // Also 3 for News, but from other rows: n1, n2 and n3. This count includes the adult channel
    // and leaves out o1 from s2.
    const auto bySource = runTask(db.listingCountsByGroup("s1"));
    EXPECT_EQ(bySource.value("News"), 3);
    // A blank group is kept as a key here, although listGroupNames leaves it out.
    EXPECT_EQ(bySource.value("   "), 1);
    EXPECT_EQ(runTask(db.countListingsInGroup("Sports", "s1")), 2);
    EXPECT_EQ(runTask(db.countChannels("s1")), 7);
    EXPECT_TRUE(runTask(db.hasListings()));
    EXPECT_EQ(runTask(db.listSourceIds()), (QSet<QString>{"s1", "s2"}));
}

TEST_F(LiveChannelDbReadsTest, ChannelLookupsByIdGuideIdAndFamily) {
    LiveChannelDb db(QStringLiteral("default"));
    // "Canal+ HD" and "Canal+ FHD" differ only in the quality word, which makes them one family;
    // "Solo" has no sibling.
    std::vector<MediaItem> items{liveItem("hd", "s1", "Canal+ HD", "Sports", "1"),
                                 liveItem("fhd", "s1", "Canal+ FHD", "Sports", "2"),
                                 liveItem("solo", "", "Solo", "", "3")};
    items[0].epgChannelId = "canal.fr";
    items[1].epgChannelId = "canal.fr";
    ASSERT_TRUE(runTask(db.replaceSourceLive(items, {}, {}, "s1")));

    EXPECT_EQ(runTask(db.channelsByIds({})).size(), 0u);
    QStringList got;
    // Results follow the order asked for: an unknown id is skipped and a repeated one is returned
    // again.
    for (const auto &item : runTask(db.channelsByIds({"solo", "missing", "hd", "solo"})))
        got.append(item.id);
    EXPECT_EQ(got, (QStringList{"solo", "hd", "solo"}));
    // One entry is expected although two channels carry canal.fr and the request also has a blank
    // and an unknown id.
    EXPECT_EQ(runTask(db.channelsByEpgChannelIds({" canal.fr ", "", "none"})).size(), 1u);

    // The key joins the source with the lower-cased title stripped of its quality word, so equal
    // titles in different sources stay in separate families.
    EXPECT_EQ(runTask(db.familyKeyFor("hd")), std::optional<QString>("s1|name:canal+"));
    QStringList variants;
    // The family includes the channel asked about, with fhd ahead of hd; a channel without
    // siblings gives an empty list, not itself.
    for (const auto &item : runTask(db.variantsForChannel(items[0])))
        variants.append(item.id);
    EXPECT_EQ(variants, (QStringList{"fhd", "hd"}));
    EXPECT_TRUE(runTask(db.variantsForChannel(items[2])).empty());
    // A channel that does not represent its family maps to the one that does.
    EXPECT_EQ(runTask(db.listingForChannel(items[0]))->id, "fhd");
    // The id is unknown, but source s1 and stream id 1 match hd, whose family is represented by
    // fhd. With no id or stream match, as in the last check, there is no listing.
    MediaItem byStream = liveItem("gone", "s1", "Gone", "", "1");
    EXPECT_EQ(runTask(db.listingForChannel(byStream))->id, "fhd");
    EXPECT_FALSE(runTask(db.listingForChannel(liveItem("none", "s1", "None"))).has_value());
}

TEST(LiveChannelDbRows, RowDecoderReadsStoredValuesLeniently) {
    // Supplies the base columns, so each case names just the column it is about.
    auto row = [](std::initializer_list<PackedRow::Entry> extra) {
        PackedRow r{{"id", "c1"}, {"title", "T"}, {"play_url", "http://h:8080/live/user/pass/5.ts"}};
        for (const auto &e : extra)
            r.insert(e.first, e.second);
        return r;
    };
    // With the origin blank, it is worked out from the shape of the play URL, and the credentials
    // in that URL must not reach the item. An unknown origin name becomes url instead, and an M3U
    // row keeps its URL unchanged.
    const MediaItem xtream = LiveChannelDb::itemFromRow(row({{"origin", ""}}));
    EXPECT_EQ(xtream.origin, MediaOrigin::iptvXtream);
    EXPECT_EQ(xtream.kind, MediaKind::live);
    EXPECT_FALSE(xtream.playUrl.contains("pass"));
    EXPECT_EQ(LiveChannelDb::itemFromRow(row({{"origin", "nonsense"}})).origin, MediaOrigin::url);
    EXPECT_EQ(LiveChannelDb::itemFromRow(row({{"origin", "iptvM3u"}})).playUrl,
              "http://h:8080/live/user/pass/5.ts");
    // The flag is not compared with 1; a stored 2 also means adult.
    EXPECT_TRUE(LiveChannelDb::itemFromRow(row({{"is_adult", qint64(2)}})).isAdult);
    // Headers must be a JSON object: an array, like broken JSON, gives an empty map instead of an
    // error.
    EXPECT_TRUE(LiveChannelDb::itemFromRow(row({{"http_headers_json", "[\"a\"]"}})).httpHeaders.isEmpty());
    EXPECT_TRUE(LiveChannelDb::itemFromRow(row({{"http_headers_json", "{broken"}})).httpHeaders.isEmpty());
    const MediaItem headers =
        LiveChannelDb::itemFromRow(row({{"http_headers_json", "{\"Referer\":\"r\",\"X-N\":5}"},
                                        {"source_id", ""},
                                        {"server_item_id", "  "},
                                        {"catchup_days", QVariant()}}));
    // The number 5 becomes the text "5", so a non-string header value is kept.
    EXPECT_EQ(headers.httpHeaders, (StringMap{{"Referer", "r"}, {"X-N", "5"}}));
    // Empty and whitespace-only ids decode to no value, so callers need not tell a blank id from a
    // missing one.
    EXPECT_FALSE(headers.sourceId.has_value());
    EXPECT_FALSE(headers.serverItemId.has_value());
    EXPECT_EQ(headers.catchupDays, 0);
}

} // namespace

namespace {

// The query planner walks the position index for a page of one large source
// instead of sorting the whole source: statistics are taken after every
// write of listings and, for a file written before, at the next open.
TEST_F(LiveChannelDbReadsTest, PagesOfALargeSourceWalkThePositionIndex) {
    const QString pageShape = QStringLiteral(
        "EXPLAIN QUERY PLAN SELECT c.id FROM live_listings l INNER JOIN live_channels c ON c.id = l.id "
        "WHERE l.source_id IN ('big') AND IFNULL(c.is_adult, 0) = 0 AND l.position > 1000 "
        "ORDER BY l.position ASC LIMIT 80");
    // Opens a new connection for each call, so the planner uses the statistics now stored in the
    // file. The last column of an EXPLAIN QUERY PLAN row is its readable detail.
    const auto plan = [&] {
        RawSqlite raw(dbPath());
        QStringList lines;
        for (const QStringList &row : raw.rows(pageShape))
            lines.append(row.last());
        return lines.join(u'\n');
    };
    // More rows than a sampled analysis reads.
    {
        LiveChannelDb db(QStringLiteral("default"));
        // 6000 of 6020 rows belong to the source, so walking by position meets a match at almost
        // every step and can stop after 80, while sorting would first read them all.
        ASSERT_TRUE(runTask(db.replaceSourceLivePacked(kivo::test::manyRows(6000, "big"), {}, {}, "big")));
        ASSERT_TRUE(runTask(db.replaceSourceLivePacked(kivo::test::manyRows(20, "small", "sm"), {}, {}, "small")));
        db.close();
    }
    EXPECT_TRUE(plan().contains(QStringLiteral("idx_listings_order_pos"))) << plan().toStdString();
    // SQLite reports a temporary B-tree when it has to sort separately; its absence means the
    // index already supplies the order.
    EXPECT_FALSE(plan().contains(QStringLiteral("TEMP B-TREE"))) << plan().toStdString();

    // Filled group by group, as panels are.
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(dbPath() + QLatin1String(suffix));
    {
        LiveChannelDb db(QStringLiteral("default"));
        // Four groups of 1500 reach the same 6000 rows through the group upsert, so that write
        // path must keep the statistics current too.
        for (int g = 0; g < 4; ++g) {
            const QString group = QStringLiteral("Group %1").arg(g);
            PackedRows rows;
            for (int i = 0; i < 1500; ++i)
                rows.push_back(kivo::test::liveRow(QStringLiteral("g%1-%2").arg(g).arg(i), "big",
                                                   QStringLiteral("Channel %1 %2").arg(g).arg(i), group));
            runTask(db.upsertSourceGroupLivePacked(std::move(rows), {}, group, {}, "big"));
        }
        db.close();
    }
    EXPECT_TRUE(plan().contains(QStringLiteral("idx_listings_order_pos"))) << plan().toStdString();

    // A file without statistics gets them when it is opened.
    {
        RawSqlite raw(dbPath());
        // SQLite keeps its planner statistics in this table; dropping it imitates a file that was
        // never analysed.
        raw.exec(QStringLiteral("DROP TABLE sqlite_stat1"));
    }
    LiveChannelDb reopened(QStringLiteral("default"));
    // Constructing the object is followed by a real query so that the file is certainly opened;
    // the count also confirms that all 4 x 1500 rows are there.
    EXPECT_EQ(runTask(reopened.countChannels("big")), 6000);
    reopened.close();
    EXPECT_TRUE(plan().contains(QStringLiteral("idx_listings_order_pos"))) << plan().toStdString();
}

} // namespace
