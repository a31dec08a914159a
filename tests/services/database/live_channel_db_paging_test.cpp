// Pages of every live list order read page after page and by jumps, their
// query plans, bounded searches, and a file of the earlier schema opened
// with every row kept.
#include "services/database/live_channel_db.h"
#include "services/database/live_list_ranks.h"

#include "database_fixture.h"
#include "live_rows_helpers.h"
#include "services/iptv/iptv_search_query.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::liveItem;
using kivo::test::RawSqlite;
using kivo::test::runTask;

// A namespace of its own: the batch compiles other page tests beside it.
namespace live_paging {
namespace {

// Bound passed to runTask for the large writes and the page reads. The small reads in the two
// schema tests leave it out and take runTask's own default.
constexpr auto kWait = std::chrono::seconds(300);

// The orders as the page order clauses read, position last.
struct OrderCase {
    // The query side of an order: sort and catchupFirst go into the LivePageQuery, while clause is
    // the same order in SQL and also labels a failure through trace(). The two sides have to
    // agree, or the comparison with expected() fails for a reason that has nothing to do with
    // paging.
    LiveListingSort sort;
    bool catchupFirst;
    const char *clause;
};
// Tests pick entries by index: kOrders[1] as the name order and kOrders[0] as the position order.
// New orders therefore belong at the end. The catch-up order is the name sort with a flag set, so
// a check on sort == name matches two entries.
const OrderCase kOrders[] = {
    {LiveListingSort::position, false, "l.position"},
    {LiveListingSort::name, false, "l.sort_title, l.position"},
    {LiveListingSort::category, false, "l.group_name, l.sort_title, l.position"},
    {LiveListingSort::name, true, "l.catchup_days DESC, l.sort_title, l.position"},
};

// One filter said twice: set changes the query given to the database, where is the SQL condition
// that expected() runs. In where, l stands for live_listings and c for live_channels, as in the
// join of expected().
struct FilterCase {
    const char *name;
    std::function<void(LivePageQuery &)> set;
    const char *where;
};

// Channels whose names repeat (a family each), are empty or differ only in
// case, with repeated stream ids, channels without group, adult channels
// and catch-up days.
std::vector<MediaItem> mixedChannels(int n, const QString &source, const QString &prefix) {
    // The remainders are tested in turn, so the first match decides: i = 85 divides by 17 and by 5
    // and gets the empty title, not "Same Name". i = 7 gives "Case 1" and i = 28 gives "case 1", a
    // pair that differs in case alone.
    std::vector<MediaItem> items;
    for (int i = 0; i < n; ++i) {
        QString title;
        if (i % 17 == 0)
            title = QString();
        else if (i % 5 == 0)
            title = QStringLiteral("Same Name");
        else if (i % 7 == 0)
            title = QStringLiteral("%1ase %2").arg(i % 2 ? u'C' : u'c').arg(i % 3);
        else
            title = QStringLiteral("Title %1").arg(i);
        // The prefix keeps ids apart between sources, since the id is the primary key across the
        // whole file. Group and stream id repeat on purpose: i = 4 and i = 54 both get stream id
        // 104, and each sixth row has a null group.
        MediaItem item = liveItem(prefix + QString::number(i), source, title,
                                  i % 6 == 0 ? QString() : QStringLiteral("G%1").arg(i % 4),
                                  QString::number(100 + i % 50));
        item.channelId = QString::number(i % 40);
        // Two ways lead to zero days: i = 3 by the first test, and i = 4 because 4 % 4 is 0. The
        // other rows get 1 to 3 days, so the catch-up order has many ties that the title and then
        // the position must settle.
        item.catchupDays = i % 3 == 0 ? 0 : i % 4;
        item.isAdult = i % 13 == 0;
        items.push_back(std::move(item));
    }
    return items;
}

// Distinct names that fold into no family.
std::vector<MediaItem> plainChannels(int n, const QString &source) {
    static const char *const words[] = {"News", "Sport", "Cinema", "Kids", "Music", "Docs", "Series", "Comedy"};
    std::vector<MediaItem> items;
    items.reserve(static_cast<size_t>(n));
    // 7919 is prime, so (i * 7919) % n runs through 0 to n - 1 without a repeat as long as n is no
    // multiple of it. With n = 30, i = 1 gives "Sport 29". The names are thus distinct but out of
    // insertion order. The product stays within int up to i = 271181.
    for (int i = 0; i < n; ++i) {
        MediaItem item = liveItem(QStringLiteral("p%1").arg(i), source,
                                  QStringLiteral("%1 %2").arg(QLatin1String(words[i % 8])).arg((i * 7919) % n),
                                  QStringLiteral("Group %1").arg(i % 120), QString::number(100000 + i));
        item.catchupDays = i % 5;
        items.push_back(std::move(item));
    }
    return items;
}

class LiveChannelDbPagingTest : public kivo::test::DatabaseTest {
protected:
    // The file that LiveChannelDb opens. Tests read it over a second connection with RawSqlite, or
    // build it here before the database object is made.
    QString dbPath() const { return rootFile(LiveChannelDb::kFileName); }

    // Every page of a query after one another; the offset follows the rows.
    static QStringList walk(LiveChannelDb &db, LivePageQuery query) {
        // The query is taken by value, so the caller's offset and cursor stay as they were. A
        // query that already carries a cursor is continued from there, which the test of writes
        // between pages relies on.
        QStringList out;
        // The loop ends at the page that has no next cursor. The bound on pages only keeps a
        // cursor that never runs out from hanging the test; the result would then fail the
        // comparisons of the callers.
        for (int pages = 0; pages < 100000; ++pages) {
            const LivePage page = runTask(db.page(query), kWait);
            for (const LivePageEntry &entry : page.entries)
                out.append(entry.item.id);
            if (!page.next)
                break;
            query.after = page.next;
            // The offset advances by the rows received, not by the limit, so it stays the index of
            // the next row even when a page comes back short.
            query.offset += static_cast<qint64>(page.entries.size());
        }
        return out;
    }

    QStringList expected(const OrderCase &order, const QString &where) {
        // Asks the file itself, with a plain sort and without ranks or cursors, so the result is
        // independent of the paging under test. It shows the rows as they are at the time of the
        // call: after a write it has to be called again. A where of "1" takes every listing.
        RawSqlite raw(dbPath());
        QStringList out;
        for (const QStringList &row : raw.rows(QStringLiteral("SELECT l.id FROM live_listings l INNER JOIN "
                                                              "live_channels c ON c.id = l.id WHERE ") +
                                               where + QStringLiteral(" ORDER BY ") +
                                               QString::fromLatin1(order.clause)))
            out.append(row.value(0));
        return out;
    }

    // The channels of the listings: each listing's family, else the channel itself.
    QStringList channelsOf(const QStringList &listings) {
        RawSqlite raw(dbPath());
        // Maps a listing to the channels of its family. A listing whose family_key is NULL matches
        // nothing in the join, because NULL equals no value, so it is missing from the map and
        // stands for itself below.
        QHash<QString, QStringList> members;
        for (const QStringList &row : raw.rows(QStringLiteral(
                 "SELECT l.id, v.channel_id FROM live_listings l INNER JOIN live_variants v ON v.family_key = "
                 "l.family_key")))
            members[row.value(0)].append(row.value(1));
        QStringList out;
        // Nothing is made unique here. A channel that belongs to two listings, or a listing that
        // was walked twice, shows up twice, and the callers find it by comparing the list's size
        // with the size of its set.
        for (const QString &id : listings) {
            const auto it = members.constFind(id);
            if (it == members.constEnd())
                out.append(id);
            else
                out += *it;
        }
        return out;
    }

    static LivePageQuery queryOf(const OrderCase &order, qint64 limit) {
        // Leaves the sources for the caller to set. In the catch-up order catchupOnly is switched
        // on as well, so a caller must either add "l.catchup_days > 0" to its SQL condition or set
        // catchupOnly back to false.
        LivePageQuery q;
        q.sort = order.sort;
        q.catchupFirst = order.catchupFirst;
        q.catchupOnly = order.catchupFirst;
        q.limit = limit;
        return q;
    }
    static QString trace(const OrderCase &order, const char *filter) {
        return QStringLiteral("%1 / %2").arg(QString::fromLatin1(order.clause), QString::fromLatin1(filter));
    }
};

const std::vector<FilterCase> &filterCases() {
    // Built once on first use, and returned by reference. The source id "gone" has no rows in the
    // test that uses these cases, so that query has to act like one over "b" alone.
    static const std::vector<FilterCase> cases = {
        {"both sources", [](LivePageQuery &q) { q.allowedSourceIds = {"a", "b"}; }, "l.source_id IN ('a', 'b')"},
        {"one source",
         [](LivePageQuery &q) {
             q.allowedSourceIds = {"a", "b"};
             // sourceId narrows the allowed sources: both are allowed, yet the SQL condition
             // expects rows of "a" only.
             q.sourceId = QStringLiteral("a");
         },
         "l.source_id = 'a'"},
        {"one source present", [](LivePageQuery &q) { q.allowedSourceIds = {"gone", "b"}; }, "l.source_id = 'b'"},
        {"group", [](LivePageQuery &q) {
             q.allowedSourceIds = {"a", "b"};
             q.group = QStringLiteral("G2");
         },
         "l.source_id IN ('a', 'b') AND l.group_name = 'G2'"},
        {"lock", [](LivePageQuery &q) {
             q.allowedSourceIds = {"a", "b"};
             q.excludeAdult = true;
             // The condition beside it excludes just 'G1', so the blanks must be trimmed, the
             // duplicate must do no harm, and the empty name must not hide the channels without a
             // group.
             q.excludedGroups = {" G1 ", "G1", ""};
         },
         "l.source_id IN ('a', 'b') AND IFNULL(c.is_adult, 0) = 0 AND (l.group_name IS NULL OR l.group_name != "
         "'G1')"},
        {"one source, lock", [](LivePageQuery &q) {
             q.allowedSourceIds = {"a"};
             q.excludeAdult = true;
             q.excludedGroups = {"G3"};
         },
         "l.source_id = 'a' AND IFNULL(c.is_adult, 0) = 0 AND (l.group_name IS NULL OR l.group_name != 'G3')"},
    };
    return cases;
}

TEST_F(LiveChannelDbPagingTest, EveryOrderAndFilterWalksAndJumpsToEveryListingOnceInItsOrder) {
    LiveChannelDb db(QStringLiteral("default"));
    ASSERT_TRUE(runTask(db.replaceSourceLive(mixedChannels(2400, "a", "a"), {}, {}, "a"), kWait));
    ASSERT_TRUE(runTask(db.replaceSourceLive(mixedChannels(700, "b", "b"), {}, {}, "b"), kWait));
    for (const OrderCase &order : kOrders) {
        for (const FilterCase &filter : filterCases()) {
            SCOPED_TRACE(trace(order, filter.name).toStdString());
            // A page of 37 rows is small against these lists, so a walk crosses many page ends,
            // some of them inside runs of equal titles. There a cursor that lacked the position
            // would repeat or skip rows.
            LivePageQuery query = queryOf(order, 37);
            filter.set(query);
            QString where = QString::fromLatin1(filter.where);
            if (order.catchupFirst)
                where += QStringLiteral(" AND l.catchup_days > 0");
            const QStringList want = expected(order, where);
            // Two empty lists would compare equal, so an empty wanted list stops the test here
            // instead of letting it pass without a row checked.
            ASSERT_FALSE(want.isEmpty());
            const QStringList got = walk(db, query);
            // Checked apart from the comparison below, so that a failure tells a repeated row from
            // a wrong order or a missing row.
            EXPECT_EQ(QSet<QString>(got.begin(), got.end()).size(), got.size());
            EXPECT_EQ(got, want);
            // A jump without a cursor reads the same rows.
            for (const qint64 offset : {qint64(1), qint64(want.size() / 2), qint64(want.size() - 5)}) {
                query.after.reset();
                // Without a cursor the offset alone decides the start. The last of the three
                // offsets leaves five rows, fewer than the limit of 37, and mid() cuts the wanted
                // rows to the same five.
                query.offset = offset;
                QStringList page;
                for (const LivePageEntry &entry : runTask(db.pageListings(query), kWait))
                    page.append(entry.item.id);
                EXPECT_EQ(page, want.mid(offset, 37)) << offset;
            }
        }
    }
    // Every channel is in exactly one listed family.
    LivePageQuery all = queryOf(kOrders[1], 500);
    // The name order sets no catch-up filter, so this walk covers every listing. Opened up to
    // their channels, the listings must give 2400 + 700 = 3100 ids, which shows that folding names
    // into families lost no channel.
    all.allowedSourceIds = {"a", "b"};
    const QStringList channels = channelsOf(walk(db, all));
    EXPECT_EQ(QSet<QString>(channels.begin(), channels.end()).size(), channels.size());
    EXPECT_EQ(channels.size(), 3100);
}

// A jump over several sources finds its first row by the ranks of each
// source, and a jump under a lock (hidden groups, adult channels) by the
// ranks the lock leaves: every offset, near both ends and where a source has
// run out, starts the page at the row the order puts there, also with
// catch-up only in the catch-up order.
TEST_F(LiveChannelDbPagingTest, AJumpOverSeveralSourcesStartsAtTheRowOfItsOffsetInEveryOrder) {
    // The three sources differ widely in size, 500, 90 and 3500 channels, so in a merged list the
    // small ones can run out while the large one still has rows.
    LiveChannelDb db(QStringLiteral("default"));
    ASSERT_TRUE(runTask(db.replaceSourceLive(mixedChannels(500, "a", "a"), {}, {}, "a"), kWait));
    ASSERT_TRUE(runTask(db.replaceSourceLive(mixedChannels(90, "b", "b"), {}, {}, "b"), kWait));
    // Larger than a source read whole, so its keys are read rank by rank.
    ASSERT_TRUE(runTask(db.replaceSourceLive(mixedChannels(3500, "c", "c"), {}, {}, "c"), kWait));
    // The listings are counted, not the channels: mixedChannels repeats names, so 3500 channels
    // give fewer listings. If the folding ever left 2048 or fewer, the source would no longer take
    // the path this test is meant for, and the check says so.
    ASSERT_GT(RawSqlite(dbPath()).value("SELECT COUNT(*) FROM live_listings WHERE source_id = 'c'").toInt(), 2048);
    struct SourcesCase {
        const char *name;
        QStringList sources;
        QStringList locked;
        bool adult;
        const char *where;
    };
    // The source ids are not given in alphabetical order, so the result must not depend on the
    // order of the list. The condition "l.source_id != 'c'" means a and b, as the file holds three
    // sources. The group " G2 " again needs its blanks trimmed.
    const SourcesCase cases[] = {
        {"two", {"b", "a"}, {}, false, "l.source_id != 'c'"},
        {"three", {"b", "a", "c"}, {}, false, "1"},
        {"one, adult and lock", {"a"}, {"G1", "G3"}, true,
         "l.source_id = 'a' AND IFNULL(c.is_adult, 0) = 0 AND (l.group_name IS NULL OR l.group_name NOT IN ('G1', "
         "'G3'))"},
        {"one large, lock", {"c"}, {" G2 "}, false, "l.source_id = 'c' AND (l.group_name IS NULL OR l.group_name != 'G2')"},
        {"three, adult", {"b", "a", "c"}, {}, true, "IFNULL(c.is_adult, 0) = 0"},
        {"three, adult and lock", {"b", "a", "c"}, {"G0"}, true,
         "IFNULL(c.is_adult, 0) = 0 AND (l.group_name IS NULL OR l.group_name != 'G0')"},
    };
    for (const SourcesCase &sources : cases) {
        for (const OrderCase &order : kOrders) {
            // In the catch-up order this runs once over all listings, those without catch-up days
            // at the end, and once over those with days only. The other orders are tested without
            // the catch-up filter.
            for (const bool catchupOnly : {false, true}) {
                if (catchupOnly && !order.catchupFirst)
                    continue;
                SCOPED_TRACE(trace(order, sources.name).toStdString() + (catchupOnly ? ", catch-up" : ""));
                LivePageQuery query = queryOf(order, 11);
                // Overrides the value queryOf took from the order; without this line the pass with
                // catchupOnly false would still filter in the catch-up order.
                query.catchupOnly = catchupOnly;
                query.allowedSourceIds = sources.sources;
                query.excludedGroups = sources.locked;
                query.excludeAdult = sources.adult;
                QString where = QString::fromLatin1(sources.where);
                if (catchupOnly)
                    where += QStringLiteral(" AND l.catchup_days > 0");
                const QStringList want = expected(order, where);
                ASSERT_GT(want.size(), 40);
                // Starts with the offsets 1 to 5 one by one and then goes on in steps of 29: 34,
                // 63, 92 and so on. The step shares no factor with the page size of 11, so the
                // starts fall at changing places among the rows. For an offset past the end mid()
                // gives an empty list, and so must the page.
                for (qint64 offset = 1; offset <= want.size() + 2;
                     offset += offset < 5 || offset > want.size() - 5 ? 1 : 29) {
                    query.offset = offset;
                    QStringList page;
                    for (const LivePageEntry &entry : runTask(db.pageListings(query), kWait))
                        page.append(entry.item.id);
                    // ASSERT rather than EXPECT: the first wrong offset ends the test, where a
                    // broken rank would otherwise report the same fault for a long row of offsets.
                    ASSERT_EQ(page, want.mid(offset, 11)) << offset;
                }
            }
        }
    }
}

// Channels of distinct names (no families) of one source.
std::vector<MediaItem> namedChannels(int n, const QString &source) {
    // 37 shares no factor with the sizes used here (300, 120 and 60), so no number repeats. It is
    // padded to four digits, which makes text order equal number order: with n = 300, i = 1 is "M
    // a 0037" and i = 9 is "M a 0033". The source in the name keeps names of different sources
    // from folding together.
    std::vector<MediaItem> items;
    for (int i = 0; i < n; ++i) {
        MediaItem item = liveItem(source + QString::number(i), source,
                                  QStringLiteral("M %1 %2").arg(source).arg((i * 37) % n, 4, 10, QLatin1Char('0')),
                                  QStringLiteral("G%1").arg(i % 4), QString::number(1000 + i));
        item.catchupDays = i % 5;
        items.push_back(std::move(item));
    }
    return items;
}

// A list read page by page while its source is written between two pages
// (rows removed before and after the last one shown, rows added before and
// after it in the list's order) goes on after the last row shown: every row
// that stayed comes once, none of the new ones placed before it and all of
// those placed after it, in the new order. Over one source (its ranks
// moved), over three and with lock filters.
TEST_F(LiveChannelDbPagingTest, PagingWhileTheSourceIsWrittenNeitherRepeatsNorSkipsRowsThatStayed) {
    const std::vector<MediaItem> a = namedChannels(300, "a");
    // Removed: every ninth; added: before every row of the orders (no
    // group, nine catch-up days, first names) and after them.
    std::vector<MediaItem> written;
    // "AAA" sorts before the "M" of the other names, a missing group comes first in the category
    // order, and nine days beat the four at most that namedChannels gives. So these rows land
    // before the cursor in each order tested.
    for (int i = 0; i < 20; ++i) {
        MediaItem early = liveItem(QStringLiteral("early%1").arg(i), "a", QStringLiteral("AAA %1").arg(i));
        early.catchupDays = 9;
        written.push_back(early);
    }
    // Drops i = 0, 9, 18 up to 297, which is 34 of the 300 rows, and leaves 266. As names are
    // spread over the ids, the gaps fall both among the rows already shown and among those still
    // to come.
    for (size_t i = 0; i < a.size(); ++i)
        if (i % 9 != 0)
            written.push_back(a[i]);
    for (int i = 0; i < 20; ++i) {
        MediaItem late = liveItem(QStringLiteral("late%1").arg(i), "a", QStringLiteral("ZZZ %1").arg(i), "ZZ");
        // One day and not zero: the catch-up list leaves out rows without days, so with zero these
        // rows would be missing from it. One is also the lowest value listed, and "ZZZ" puts them
        // last among the rows that share it.
        late.catchupDays = 1;
        written.push_back(late);
    }
    struct SourcesCase {
        const char *name;
        QStringList sources;
        QStringList locked;
        const char *where;
    };
    const SourcesCase cases[] = {
        {"one source", {"a"}, {}, "l.source_id = 'a'"},
        {"three sources", {"c", "a", "b"}, {}, "1"},
        {"three sources, lock", {"c", "a", "b"}, {"G1"}, "(l.group_name IS NULL OR l.group_name != 'G1')"},
    };
    LiveChannelDb db(QStringLiteral("default"));
    ASSERT_TRUE(runTask(db.replaceSourceLive(namedChannels(120, "b"), {}, {}, "b"), kWait));
    ASSERT_TRUE(runTask(db.replaceSourceLive(namedChannels(60, "c"), {}, {}, "c"), kWait));
    for (const SourcesCase &sources : cases) {
        // The position order is left out because the write gives the remaining rows new positions,
        // so a cursor that holds an old position no longer marks the last row shown.
        for (const OrderCase &order : kOrders) {
            // A replace numbers a source's positions again.
            if (order.sort == LiveListingSort::position)
                continue;
            SCOPED_TRACE(trace(order, sources.name).toStdString());
            // Puts source a back to its first state, since the round before left the written rows
            // in it. Sources b and c are not touched in the loop and are stored once, ahead of it.
            ASSERT_TRUE(runTask(db.replaceSourceLive(a, {}, {}, "a"), kWait));
            LivePageQuery query = queryOf(order, 40);
            query.allowedSourceIds = sources.sources;
            query.excludedGroups = sources.locked;
            QString where = QString::fromLatin1(sources.where);
            if (order.catchupFirst)
                where += QStringLiteral(" AND l.catchup_days > 0");
            const QStringList before = expected(order, where);
            QStringList shown;
            // Three full pages of 40 come before the write. Each must have a next cursor, or there
            // would be nothing left to continue with.
            for (int pages = 0; pages < 3; ++pages) {
                const LivePage page = runTask(db.page(query), kWait);
                for (const LivePageEntry &entry : page.entries)
                    shown.append(entry.item.id);
                ASSERT_TRUE(page.next);
                query.after = page.next;
                query.offset += static_cast<qint64>(page.entries.size());
            }
            // Confirms that the reading was right up to this point, so that a failure below comes
            // from the write in between.
            ASSERT_EQ(shown, before.mid(0, 120));
            ASSERT_TRUE(runTask(db.replaceSourceLive(written, {}, {}, "a"), kWait));
            const QStringList after = expected(order, where);
            // Goes on with the cursor taken before the write. The query also carries the offset
            // 120, which no longer fits the new list, as rows were added and removed ahead of it;
            // the cursor has to decide.
            const QStringList rest = walk(db, query);
            const QSet<QString> restSet(rest.begin(), rest.end());
            EXPECT_EQ(restSet.size(), rest.size());
            // Holds for shown rows that were removed and for those that stayed: neither may come a
            // second time.
            for (const QString &id : shown)
                EXPECT_FALSE(restSet.contains(id)) << id.toStdString();
            // The rows after the last one shown, in the new order.
            QStringList inOrder;
            // Filters the new order down to the ids that were read. The comparison after it thus
            // checks the sequence, and also that each row read still exists: an id that the write
            // removed would be in rest but not in inOrder.
            for (const QString &id : after)
                if (restSet.contains(id))
                    inOrder.append(id);
            EXPECT_EQ(rest, inOrder);
            const QSet<QString> now(after.begin(), after.end());
            // The rows that must not be skipped are those in both the old and the new list that
            // had not been shown yet.
            for (const QString &id : before) {
                if (now.contains(id) && !shown.contains(id)) {
                    EXPECT_TRUE(restSet.contains(id)) << id.toStdString();
                }
            }
            for (const QString &id : after) {
                if (id.startsWith(QStringLiteral("early"))) {
                    EXPECT_FALSE(restSet.contains(id)) << id.toStdString();
                } else if (id.startsWith(QStringLiteral("late"))) {
                    EXPECT_TRUE(restSet.contains(id)) << id.toStdString();
                }
            }
        }
    }
}

// A walk page after page reads every channel once, in every order and over
// one source or two, at sizes about the one past which a source's ranks are
// read rank by rank (2048) and with pages that end on and off the last row.
// The walk of 200 000 channels is in bench/database.
TEST_F(LiveChannelDbPagingTest, EveryOrderWalksEveryChannelOnceAcrossPageAndRankBoundaries) {
    LiveChannelDb db(QStringLiteral("default"));
    ASSERT_TRUE(runTask(db.replaceSourceLive(mixedChannels(300, "b", "b"), {}, {}, "b"), kWait));
    struct SizeCase {
        int channels;
        qint64 limit;
    };
    // The sizes lie on both sides of 2048 listings for source a. Read alone, 2047 rows fit one
    // page of 2047 exactly, 2049 rows in pages of 97 end in a page of 12 (21 * 97 = 2037), and
    // 4097 rows in pages of 2048 end in a page with a single row.
    const SizeCase sizes[] = {{2047, 2047}, {2049, 97}, {4097, 2048}};
    for (const SizeCase &size : sizes) {
        ASSERT_TRUE(runTask(db.replaceSourceLive(plainChannels(size.channels, "a"), {}, {}, "a"), kWait));
        for (const OrderCase &order : kOrders) {
            for (const bool both : {false, true}) {
                SCOPED_TRACE(QStringLiteral("%1 channels, pages of %2, ")
                                 .arg(size.channels)
                                 .arg(size.limit)
                                 .toStdString() +
                             trace(order, both ? "both" : "one").toStdString());
                LivePageQuery query = queryOf(order, size.limit);
                // The count below includes channels without catch-up days, so the filter that
                // queryOf sets in the catch-up order has to go.
                query.catchupOnly = false;
                query.allowedSourceIds = both ? QStringList{"a", "b"} : QStringList{"a"};
                const QStringList listings = walk(db, query);
                const QStringList channels = channelsOf(listings);
                EXPECT_EQ(QSet<QString>(channels.begin(), channels.end()).size(), channels.size());
                // Source b holds families, so its 300 channels are counted after channelsOf has
                // opened the listings; the number of listings would be lower.
                EXPECT_EQ(channels.size(), size.channels + (both ? 300 : 0));
                // True for both entries that sort by name, the catch-up order included. The
                // remaining orders are checked here for completeness alone; their sequence is
                // compared with SQL in the tests above.
                if (order.sort == LiveListingSort::name) {
                    EXPECT_EQ(listings, expected(order, both ? QStringLiteral("1")
                                                             : QStringLiteral("l.source_id = 'a'")));
                }
            }
        }
    }
}

TEST_F(LiveChannelDbPagingTest, ListsStayInOrderAfterGroupWrites) {
    LiveChannelDb db(QStringLiteral("default"));
    ASSERT_TRUE(runTask(db.replaceSourceLive(mixedChannels(300, "a", "a"), {}, {}, "a"), kWait));
    PackedRows group;
    for (int i = 0; i < 40; ++i)
        group.push_back(kivo::test::liveRow(QStringLiteral("g%1").arg(i), "a", QStringLiteral("Aaa %1").arg(i), "G9"));
    EXPECT_EQ(runTask(db.upsertSourceGroupLivePacked(group, {}, "G9", {}, "a"), kWait), LiveGroupUpsertResult::written);
    // The same group is written a second time with its first 10 rows only. The wanted lists are
    // read from the file afterwards, so the checks hold the pages to what the two writes left
    // there.
    group.resize(10);
    EXPECT_EQ(runTask(db.upsertSourceGroupLivePacked(group, {}, "G9", {}, "a"), kWait), LiveGroupUpsertResult::written);
    for (const OrderCase &order : kOrders) {
        SCOPED_TRACE(order.clause);
        LivePageQuery query = queryOf(order, 23);
        query.sourceId = QStringLiteral("a");
        QString where = QStringLiteral("l.source_id = 'a'");
        if (order.catchupFirst)
            where += QStringLiteral(" AND l.catchup_days > 0");
        const QStringList want = expected(order, where);
        EXPECT_EQ(walk(db, query), want);
        // 17 is no multiple of the page size 23, so the jump starts inside what a walk would
        // return as its first page and cannot pass by reusing a page boundary.
        query.offset = 17;
        QStringList page;
        for (const LivePageEntry &entry : runTask(db.pageListings(query), kWait))
            page.append(entry.item.id);
        EXPECT_EQ(page, want.mid(17, 23));
    }
    RawSqlite raw(dbPath());
    // A list is read by its rank columns, so a row left with a NULL rank by a group write could
    // drop out of an order or be misplaced in it. All four columns are checked at once.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_listings WHERE name_rank IS NULL OR pos_rank IS NULL OR "
                        "category_rank IS NULL OR catchup_rank IS NULL"),
              "0");
}

TEST_F(LiveChannelDbPagingTest, EveryListQueryIsAnIndexRangeWithoutASort) {
    LiveChannelDb db(QStringLiteral("default"));
    ASSERT_TRUE(runTask(db.replaceSourceLive(mixedChannels(200, "a", "a"), {}, {}, "a"), kWait));
    RawSqlite raw(dbPath());
    // EXPLAIN QUERY PLAN returns id, parent, an unused column and the detail text, hence value(3).
    // Only the SQL text is passed on, so the values of the statement play no part.
    auto plan = [&](const LiveSqlStatement &statement) {
        QStringList lines;
        for (const QStringList &row : raw.rows(QStringLiteral("EXPLAIN QUERY PLAN ") + statement.sql))
            lines.append(row.value(3));
        return lines.join(QLatin1Char('\n'));
    };
    // The word boundary after the name keeps the alias l from matching the start of live_fts, so a
    // scan reported for the full-text table is accepted. SQLite names a temporary B-tree in the
    // plan when it has to sort, or make rows distinct, on its own instead of following an index.
    auto check = [](const QString &text) {
        // Neither table is scanned, whether by row or along an index.
        static const QRegularExpression scan(QStringLiteral("\\bSCAN (c|l|live_channels|live_listings)\\b"));
        EXPECT_FALSE(scan.match(text).hasMatch()) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("TEMP B-TREE"))) << text.toStdString();
    };
    for (const OrderCase &order : kOrders) {
        // The variant is a set of bits: 1 for two sources, 2 for a group, 4 for a lock. Variant 5,
        // for example, is two sources under a lock without a group, and the eight values cover
        // each combination.
        for (int variant = 0; variant < 8; ++variant) {
            SCOPED_TRACE(QStringLiteral("%1 / %2").arg(QLatin1String(order.clause)).arg(variant).toStdString());
            LivePageQuery query = queryOf(order, 20);
            const QStringList sources = variant & 1 ? QStringList{"a", "b"} : QStringList{"a"};
            if (variant & 2)
                query.group = QStringLiteral("G1");
            if (variant & 4) {
                query.excludeAdult = true;
                query.excludedGroups = {"G2"};
            }
            QString path;
            // Fills path with the way this statement reads the list. The cursor below must carry
            // the same path to continue that way, so this call has to come before the cursor is
            // made.
            const LiveSqlStatement start = LiveChannelDb::listStatement(query, sources, &path);
            check(plan(start));
            // A cursor of the same way: one value per order key.
            query.after = LivePageCursor{path, {}};
            // Counts the order keys by the columns k0, k1 and so on that the statement selects.
            // The values are mere fillers, a number first and text after it, as the plan and not
            // the result is looked at.
            for (int k = 0; start.sql.contains(QStringLiteral(" AS k%1").arg(k)); ++k)
                query.after->keys.append(k == 0 ? QVariant(qint64(4)) : QVariant(QStringLiteral("x")));
            const LiveSqlStatement next = LiveChannelDb::listStatement(query, sources, &path);
            // A statement that ignored the cursor would still have a good plan, so the comparison
            // itself is looked for: a row of values for several keys, a single one for one key.
            EXPECT_TRUE(next.sql.contains(QStringLiteral(") > (")) || next.sql.contains(QStringLiteral(" > ?")))
                << next.sql.toStdString();
            check(plan(LiveChannelDb::listStatement(query, sources, &path)));
            // A jump over two sources starts at a row's keys the same way,
            // over one source under a lock at its rank.
            if ((sources.size() == 2 || (variant & 4)) && !query.group) {
                // Copies the keys before the reset on the next line drops the cursor they belong
                // to. A single source under a lock gets one number instead, the rank to start at.
                const QVariantList from = sources.size() == 2 ? query.after->keys : QVariantList{qint64(4)};
                query.after.reset();
                const LiveSqlStatement jump = LiveChannelDb::listStatement(query, sources, &path, &from);
                // Greater or equal, because a jump begins with the row it found, while a cursor
                // names a row already shown and must exclude it.
                EXPECT_TRUE(jump.sql.contains(QStringLiteral(" >= "))) << jump.sql.toStdString();
                check(plan(jump));
            }
        }
    }
    check(plan(LiveChannelDb::fetchStatement(3)));
    // The ranks a lock hides.
    for (const OrderCase &order : kOrders) {
        // A page query asks for the catch-up order by a flag beside the name sort, but the rank
        // helpers take it as a sort value of its own.
        const LiveListingSort sort = order.catchupFirst ? LiveListingSort::catchupFirst : order.sort;
        check(plan({live_ranks::groupRanksSql(sort, 2), {}}));
        check(plan({live_ranks::adultRanksSql(sort), {}}));
    }
    // Covers one, two and three letters, two words, and pure digits, as the statements may differ
    // with the length and kind of the text. Each is also combined with both values of many.
    for (const char *text : {"n", "ne", "new", "news 12", "4", "101"}) {
        for (const bool many : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1 / %2").arg(QLatin1String(text)).arg(many).toStdString());
            LivePageQuery query;
            query.allowedSourceIds = {"a", "b"};
            query.query = QString::fromLatin1(text);
            query.excludeAdult = true;
            query.group = QStringLiteral("G1");
            const std::optional<LiveSearchStatements> st = LiveChannelDb::searchStatements(query, many);
            ASSERT_TRUE(st.has_value());
            // A search need not use all three statements; one that it does not use has empty SQL,
            // and there is no plan to ask for.
            for (const LiveSqlStatement *statement : {&st->probe, &st->hits, &st->titles}) {
                if (!statement->sql.isEmpty())
                    check(plan(*statement));
            }
            for (const LiveSqlStatement &digits : st->digits)
                check(plan(digits));
            EXPECT_EQ(st->digits.size(), IptvSearchQuery::digitsOnly(query.query.value()) ? 2u : 0u);
        }
    }
}

TEST_F(LiveChannelDbPagingTest, ManyHitsRankTheNamesThatStartWithTheQueryFirstAndPageThroughACappedList) {
    LiveChannelDb db(QStringLiteral("default"));
    std::vector<MediaItem> items;
    // Both kinds of name contain a word that starts with "al", but in "Zeta Alpha" it is the
    // second word. These 1500 rows are stored first and far outnumber the 80 others, so an answer
    // in storage order would show none of the wanted names on its first page.
    for (int i = 0; i < 1500; ++i)
        items.push_back(liveItem(QStringLiteral("z%1").arg(i), "s", QStringLiteral("Zeta Alpha %1").arg(i), "G",
                                 QString::number(7000 + i)));
    for (int i = 0; i < 80; ++i)
        items.push_back(liveItem(QStringLiteral("a%1").arg(i), "s", QStringLiteral("Alpine %1").arg(100 + i), "G",
                                 QString::number(90000 + i)));
    ASSERT_TRUE(runTask(db.replaceSourceLive(items, {}, {}, "s"), kWait));
    LivePageQuery query;
    query.allowedSourceIds = {"s"};
    query.query = QStringLiteral("al");
    query.sort = LiveListingSort::name;
    query.limit = 24;
    const std::vector<LivePageEntry> first = runTask(db.pageListings(query), kWait);
    ASSERT_EQ(first.size(), 24u);
    // "Alpine 100" to "Alpine 179" have the same number of digits, so their text order is that of
    // the numbers and entry k must be channel "a" followed by k.
    for (size_t k = 0; k < first.size(); ++k)
        EXPECT_EQ(first[k].item.id, QStringLiteral("a%1").arg(k)) << k;
    // The pages of one search follow one another without repeats.
    QStringList seen;
    // Pages here by offset alone, without a cursor. The loop stops at a page shorter than the
    // limit; if the hits were an exact multiple of 24, one more, empty page would end it.
    for (query.offset = 0;; query.offset += query.limit) {
        const std::vector<LivePageEntry> page = runTask(db.pageListings(query), kWait);
        for (const LivePageEntry &entry : page)
            seen.append(entry.item.id);
        if (static_cast<qint64>(page.size()) < query.limit)
            break;
    }
    EXPECT_EQ(QSet<QString>(seen.begin(), seen.end()).size(), seen.size());
    // 1580 channels match, but a search with many hits ranks a limited set of candidates. The
    // bounds accept a list of one to two times that limit, so the test does not fix the exact
    // number.
    EXPECT_GE(seen.size(), LiveChannelDb::kSearchCandidates);
    EXPECT_LE(seen.size(), 2 * LiveChannelDb::kSearchCandidates);

    // Digits: the stream id itself, then the ids that start with them.
    query.offset = 0;
    // Stream ids run from 7000 for z0, so 7123 belongs to z123 alone, and the exact id must come
    // first. The loop above left the offset at the end of the hits, which is why it is set back to
    // 0.
    query.query = QStringLiteral("7123");
    const std::vector<LivePageEntry> byId = runTask(db.pageListings(query), kWait);
    ASSERT_FALSE(byId.empty());
    EXPECT_EQ(byId[0].item.id, "z123");
    // The channels z0 to z999 have the ids 7000 to 7999, more than enough to fill a page of ten.
    // The ids from 8000 and from 90000 on must stay out.
    query.query = QStringLiteral("7");
    query.limit = 10;
    const std::vector<LivePageEntry> byDigit = runTask(db.pageListings(query), kWait);
    ASSERT_EQ(byDigit.size(), 10u);
    for (const LivePageEntry &entry : byDigit)
        EXPECT_TRUE(entry.item.streamId.value_or(QString()).startsWith(QLatin1Char('7'))) << entry.item.id.toStdString();
    // Few hits are ranked whole: every word must match.
    query.query = QStringLiteral("alpine 17");
    // The last word counts as a prefix: "17" matches "Alpine 170" to "Alpine 179", which are a70
    // to a79. "Zeta Alpha 17" has the number but not the other word. The limit is far above ten,
    // so a surplus hit would show.
    query.limit = 100;
    QStringList few;
    for (const LivePageEntry &entry : runTask(db.pageListings(query), kWait))
        few.append(entry.item.id);
    EXPECT_EQ(few, (QStringList{"a70", "a71", "a72", "a73", "a74", "a75", "a76", "a77", "a78", "a79"}));
}

TEST_F(LiveChannelDbPagingTest, AFileOfTheEarlierSchemaKeepsEveryRowAndGetsRanksAndPrefixIndexes) {
    {
        // SQLite creates a missing file but not a missing directory, so the path has to exist
        // before the connection opens.
        QDir().mkpath(QFileInfo(dbPath()).absolutePath());
        RawSqlite raw(dbPath());
        raw.exec("PRAGMA journal_mode=WAL");
        raw.exec("CREATE TABLE live_channels (id TEXT PRIMARY KEY NOT NULL, source_id TEXT NOT NULL, title TEXT NOT "
                 "NULL, play_url TEXT NOT NULL, origin TEXT NOT NULL, thumbnail_url TEXT, group_name TEXT, channel_id "
                 "TEXT, channel_name TEXT, stream_id TEXT, epg_channel_id TEXT, server_item_id TEXT, catchup_days "
                 "INTEGER NOT NULL DEFAULT 0, http_headers_json TEXT, is_adult INTEGER NOT NULL DEFAULT 0)");
        // This table has no rank columns, so opening the file must add them and fill them for the
        // rows already there.
        raw.exec("CREATE TABLE live_listings (id TEXT PRIMARY KEY NOT NULL, source_id TEXT NOT NULL, group_name "
                 "TEXT, family_key TEXT, variant_count INTEGER NOT NULL DEFAULT 1, sort_title TEXT NOT NULL, "
                 "search_title TEXT NOT NULL, catchup_days INTEGER NOT NULL DEFAULT 0, position INTEGER NOT NULL)");
        raw.exec("CREATE TABLE live_variants (family_key TEXT NOT NULL, channel_id TEXT NOT NULL, rank INTEGER NOT "
                 "NULL, PRIMARY KEY (family_key, channel_id))");
        for (const char *index :
             {"idx_live_source ON live_channels(source_id)", "idx_live_group ON live_channels(group_name)",
              "idx_listings_pos ON live_listings(position)",
              "idx_listings_group_pos ON live_listings(group_name, position)",
              "idx_listings_source_group ON live_listings(source_id, group_name)",
              "idx_listings_catchup ON live_listings(catchup_days DESC, sort_title)",
              "idx_variants_family ON live_variants(family_key, rank)"})
            raw.exec(QStringLiteral("CREATE INDEX ") + QString::fromLatin1(index));
        raw.exec("CREATE TABLE live_meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");
        // An external content table: the text stays in live_channels and the index refers to it by
        // rowid. It is declared without a prefix option, which the upgraded table is expected to
        // have.
        raw.exec("CREATE VIRTUAL TABLE live_fts USING fts5(title, channel_name, group_name, stream_id, "
                 "epg_channel_id, content='live_channels', content_rowid='rowid', tokenize='unicode61 "
                 "remove_diacritics 1')");
        // The entry 'sfp:s' is a marker: it is read back after the upgrade to show that the stored
        // settings survive along with the channels.
        raw.exec("INSERT INTO live_meta VALUES ('fts_schema', '2'), ('fts5', '1'), ('sfp:s', 'kept')");
        // Makes c0 to c599. Each fourth goes to source t, which gives 150 there and 450 in s. The
        // titles "Old 0" to "Old 8" repeat, so the name order depends on the position to settle
        // ties.
        raw.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 600) "
                 "INSERT INTO live_channels (id, source_id, title, play_url, origin, group_name, stream_id, "
                 "catchup_days) SELECT 'c' || i, CASE WHEN i % 4 = 0 THEN 't' ELSE 's' END, 'Old ' || (i % 9), "
                 "'http://h/' || i, 'iptvM3u', CASE WHEN i % 5 = 0 THEN NULL ELSE 'G' || (i % 3) END, "
                 "CAST(500 + i AS TEXT), i % 3 FROM n");
        // One listing for each channel, without family keys. The positions 2, 4, 6 and so on have
        // gaps, so a row's rank cannot be taken from its position.
        raw.exec("INSERT INTO live_listings (id, source_id, group_name, sort_title, search_title, catchup_days, "
                 "position) SELECT id, source_id, group_name, lower(title), lower(title), catchup_days, rowid * 2 "
                 "FROM live_channels");
        // Rows written to the content table do not reach an external content index by themselves;
        // 'rebuild' reads them in.
        raw.exec("INSERT INTO live_fts(live_fts) VALUES('rebuild')");
        // Set last, once tables and rows are in place: this number tells the database class which
        // schema it finds. The block then ends, so that this connection is gone before the class
        // opens the file.
        raw.exec("PRAGMA user_version = 5");
    }
    LiveChannelDb db(QStringLiteral("default"));
    EXPECT_EQ(runTask(db.countChannels("s")), 450);
    EXPECT_EQ(runTask(db.meta("sfp:s")), QStringLiteral("kept"));
    for (const OrderCase &order : kOrders) {
        // The sources here are s and t, so the shared filterCases, written for a and b, would find
        // no rows.
        for (const FilterCase &filter : {FilterCase{"one", [](LivePageQuery &q) { q.allowedSourceIds = {"s"}; },
                                                    "l.source_id = 's'"},
                                         FilterCase{"both", [](LivePageQuery &q) { q.allowedSourceIds = {"s", "t"}; },
                                                    "1"}}) {
            SCOPED_TRACE(trace(order, filter.name).toStdString());
            LivePageQuery query = queryOf(order, 64);
            filter.set(query);
            QString where = QString::fromLatin1(filter.where);
            if (order.catchupFirst)
                where += QStringLiteral(" AND l.catchup_days > 0");
            EXPECT_EQ(walk(db, query), expected(order, where));
        }
    }
    RawSqlite raw(dbPath());
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_listings WHERE name_rank IS NULL"), "0");
    // LIKE yields 1 or 0 in SQLite, so "1" means that the stored definition of the full-text table
    // now has a prefix option.
    EXPECT_EQ(raw.value("SELECT sql LIKE '%prefix=%' FROM sqlite_master WHERE name = 'live_fts'"), "1");
    EXPECT_EQ(raw.value("PRAGMA user_version"), QString::number(LiveChannelDb::kSchemaVersion));
    // The full-text index was rebuilt over the rows kept.
    LivePageQuery search;
    search.allowedSourceIds = {"s", "t"};
    search.query = QStringLiteral("old 4");
    search.limit = 200;
    // The title is "Old 4" where i % 9 is 4: i = 4, 13 and so on up to 598, which is 67 rows. No
    // stream id adds a hit, as they run from 500 to 1099 and none starts with a 4. The limit of
    // 200 does not cut the count.
    EXPECT_EQ(runTask(db.pageListings(search)).size(), 67u);
}

TEST_F(LiveChannelDbPagingTest, AFileOfTheLastSchemaKeepsEveryRowAndLosesOnlyTheIndexesNoListReads) {
    {
        QFile script(kivo::test::fixturePath(KIVO_TEST_DATA_DIR, QStringLiteral("live_channels_v5_orders.sql")));
        ASSERT_TRUE(script.open(QIODevice::ReadOnly));
        QDir().mkpath(QFileInfo(dbPath()).absolutePath());
        RawSqlite raw(dbPath());
        raw.exec(QString::fromUtf8(script.readAll()));
    }
    QStringList ids;
    {
        RawSqlite raw(dbPath());
        // Read before the database class opens the file, so the list shows what was stored ahead
        // of the upgrade and can be compared with what is found after it.
        for (const QStringList &row : raw.rows(QStringLiteral("SELECT id FROM live_channels ORDER BY rowid")))
            ids.append(row.value(0));
    }
    ASSERT_EQ(ids.size(), 960);
    LiveChannelDb db(QStringLiteral("default"));
    EXPECT_EQ(runTask(db.countChannels("s")), 900);
    EXPECT_EQ(runTask(db.countChannels("t")), 60);
    QStringList found;
    for (const MediaItem &item : runTask(db.channelsByIds(ids)))
        found.append(item.id);
    // Compares the sequence too: the channels must come back in the order in which their ids were
    // asked for.
    EXPECT_EQ(found, ids);
    EXPECT_EQ(runTask(db.meta("sfp:s")), QStringLiteral("fp-s"));
    EXPECT_EQ(runTask(db.meta("family_key_logic")), QStringLiteral("8"));
    EXPECT_TRUE(db.ftsEnabled());
    {
        RawSqlite raw(dbPath());
        EXPECT_EQ(raw.value("PRAGMA user_version"), QString::number(LiveChannelDb::kSchemaVersion));
        for (const char *gone : {"idx_live_group", "idx_listings_pos", "idx_listings_catchup"}) {
            EXPECT_EQ(raw.value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = '%1'").arg(gone)), "0")
                << gone;
            // The planner's statistics are a table of their own, with a row per index, so a
            // dropped index must not leave its row behind there.
            EXPECT_EQ(raw.value(QStringLiteral("SELECT COUNT(*) FROM sqlite_stat1 WHERE idx = '%1'").arg(gone)), "0")
                << gone;
        }
        // The index of adult channels a lock's jump reads is added.
        EXPECT_EQ(raw.value("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_live_adult'"), "1");
        // The two counts fit together: 192 of the 960 channels are in families, the other 768 are
        // listed by themselves, and 864 - 768 leaves 96 listings for the families.
        EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_listings"), "864");
        EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_variants"), "192");
    }
    // Every order of both sources and of one walks its listings, and the
    // listings hold every channel once.
    for (const OrderCase &order : kOrders) {
        for (const FilterCase &filter : {FilterCase{"one", [](LivePageQuery &q) { q.allowedSourceIds = {"s"}; },
                                                    "l.source_id = 's'"},
                                         FilterCase{"both", [](LivePageQuery &q) { q.allowedSourceIds = {"s", "t"}; },
                                                    "1"}}) {
            SCOPED_TRACE(trace(order, filter.name).toStdString());
            LivePageQuery query = queryOf(order, 50);
            // The totals below count channels with and without catch-up days, so the filter of the
            // catch-up order is switched off and the SQL condition needs no addition for it.
            query.catchupOnly = false;
            filter.set(query);
            const QStringList listings = walk(db, query);
            EXPECT_EQ(listings, expected(order, QString::fromLatin1(filter.where)));
            const QStringList channels = channelsOf(listings);
            EXPECT_EQ(QSet<QString>(channels.begin(), channels.end()).size(), channels.size());
            // 900 channels of s alone, or 960 with the 60 of t. The name is compared by its text,
            // since equal string literals need not share an address.
            EXPECT_EQ(channels.size(), std::strcmp(filter.name, "one") == 0 ? 900 : 960);
        }
    }
    // A jump under a lock reads the ranks of its hidden rows, the adult
    // ones by the index made on open.
    for (const QStringList &sources : {QStringList{"s"}, QStringList{"s", "t"}}) {
        // The offset of 400 has no cursor with it, so the start must be found by leaving out the
        // hidden rows before it. With one source and with two the start is found in different
        // ways, hence both lists of sources.
        LivePageQuery locked = queryOf(kOrders[1], 30);
        locked.allowedSourceIds = sources;
        locked.excludeAdult = true;
        locked.excludedGroups = {"G2"};
        locked.offset = 400;
        QStringList page;
        for (const LivePageEntry &entry : runTask(db.pageListings(locked)))
            page.append(entry.item.id);
        // Joining with "', '" inside the quotes of the pattern gives 's' for one source and 's',
        // 't' for two.
        EXPECT_EQ(page, expected(kOrders[1], QStringLiteral("l.source_id IN ('%1') AND c.is_adult = 0 AND "
                                                            "(l.group_name IS NULL OR l.group_name != 'G2')")
                                                     .arg(sources.join(QStringLiteral("', '"))))
                            .mid(400, 30));
    }
    // Both searches read the rows kept.
    LivePageQuery search;
    search.allowedSourceIds = {"s", "t"};
    search.query = QStringLiteral("old 12");
    search.limit = 50;
    QStringList words;
    for (const LivePageEntry &entry : runTask(db.pageListings(search)))
        words.append(entry.item.id);
    EXPECT_TRUE(words.contains("s12")) << words.join(u' ').toStdString();
    EXPECT_TRUE(words.contains("s126")) << words.join(u' ').toStdString();
    search.query = QStringLiteral("5903");
    const std::vector<LivePageEntry> digits = runTask(db.pageListings(search));
    ASSERT_FALSE(digits.empty());
    EXPECT_EQ(digits.front().item.id, "t903");
    // The next replace of one source keeps the other.
    ASSERT_TRUE(runTask(db.replaceSourceLive(plainChannels(30, "t"), {}, {}, "t")));
    EXPECT_EQ(runTask(db.countChannels("s")), 900);
    EXPECT_EQ(runTask(db.countChannels("t")), 30);
    LivePageQuery all = queryOf(kOrders[0], 200);
    all.allowedSourceIds = {"s", "t"};
    // 900 + 30 = 930, counted over the listings and their families, so rows of the replaced source
    // that stayed behind in either table would raise the number.
    EXPECT_EQ(channelsOf(walk(db, all)).size(), 930);
}

} // namespace
} // namespace live_paging
