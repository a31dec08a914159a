/*
 * Checks how channel lists are written to the live channel database and what each write leaves
 * behind. Rows go in through a replace of a whole source, an upsert of one group or a migration,
 * and the tests then compare channels, listings, variants, fingerprints and full-text entries.
 * Results are read both through the database object and through a raw second connection, which
 * also plants changes that reveal whether a later call wrote anything. A replace answers false
 * when the content equals what is stored, so tests that need a write have to change the rows or
 * the stored fingerprint first. Time comes from a manual clock, which makes the age limits exact.
 */
#include "services/database/live_channel_db.h"

#include "database_fixture.h"
#include "live_rows_helpers.h"
#include "services/iptv/live_ingest_plan.h"
#include "support/run_task.h"
#include "support/test_env.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::liveRow;
using kivo::test::manyRows;
using kivo::test::RawSqlite;
using kivo::test::runTask;

namespace {

class LiveChannelDbWritesTest : public kivo::test::DatabaseTest {
protected:
    QString dbPath() const { return rootFile(LiveChannelDb::kFileName); }
    // Waits for a replace and passes on its answer: true when the source was written, false when
    // its content was already stored. The wait is set to 120 seconds because some tests write
    // 12,000 rows.
    bool replace(LiveChannelDb &db, PackedRows rows, const QString &source,
                 std::optional<LiveIngestPlan> plan = std::nullopt, PreferredStreams preferred = {}) {
        return runTask(
            db.replaceSourceLivePacked(std::move(rows), {}, std::move(preferred), source, std::move(plan)),
            std::chrono::seconds(120));
    }
    QString metaValue(LiveChannelDb &db, const QString &key) {
        return runTask(db.meta(key)).value_or(QStringLiteral("<none>"));
    }
    // Time stands still unless a test moves it, so stamps can be compared to the microsecond.
    ManualClock clock{1'700'000'000'000'000};
};

TEST_F(LiveChannelDbWritesTest, TenThousandChannelPlanReplacesASourceAndIsSkippedTheSecondTime) {
    LiveChannelDb db(QStringLiteral("default"), clock);
    // Another source whose listings the replaced source is numbered after.
    ASSERT_TRUE(
        replace(db, {liveRow("o1", "other", "Other One"), liveRow("o2", "other", "Other Two")}, "other"));
    const PackedRows rows = manyRows(10'000, QStringLiteral("s1"));
    LiveIngestPlan plan = runTask(buildLiveIngestPlanInIsolate(rows, {}, {}, QStringLiteral("s1")));
    // These values are copied now because the plan is moved into the replace below and must not be
    // read after that.
    const QString fingerprint = plan.contentFingerprint;
    const QString indexFp = plan.indexFingerprint;
    const size_t listings = plan.listingRows.size();
    ASSERT_TRUE(replace(db, rows, "s1", std::move(plan)));

    RawSqlite raw(dbPath());
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_channels WHERE source_id = 's1'"), "10000");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_listings WHERE source_id = 's1'"),
              QString::number(listings));
    // The other source has two listings at positions 0 and 1, so the first one of s1 gets position
    // 2.
    EXPECT_EQ(raw.value("SELECT MIN(position) FROM live_listings WHERE source_id = 's1'"), "2");
    // Last minus first plus one equals the number of listings, so the positions form one run
    // without gaps.
    EXPECT_EQ(raw.value("SELECT MAX(position) - MIN(position) + 1 FROM live_listings WHERE source_id = 's1'"),
              QString::number(listings));
    EXPECT_EQ(metaValue(db, LiveChannelDb::sourceFpMetaKey("s1")), fingerprint);
    EXPECT_EQ(metaValue(db, "fingerprint"), indexFp);
    // The version of the rules that build family keys. The reindex test below puts an older value
    // here to make the database ask for a reindex.
    EXPECT_EQ(metaValue(db, "family_key_logic"), "8");

    // The same rows again: nothing is written, not even a stamp.
    raw.exec("UPDATE live_channels SET title = 'touched' WHERE id = 'ch5'");
    raw.exec("DELETE FROM live_meta WHERE key = 'fingerprint'");
    // No plan is passed this time; the rows alone are enough to see that the content is known. The
    // changed title and the deleted stamp are traps: a write of any kind would have put them
    // right.
    EXPECT_FALSE(replace(db, rows, "s1"));
    EXPECT_EQ(raw.value("SELECT title FROM live_channels WHERE id = 'ch5'"), "touched");
    EXPECT_EQ(metaValue(db, "fingerprint"), "<none>");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_channels WHERE source_id = 'other'"), "2");
}

TEST_F(LiveChannelDbWritesTest, CompactRowsStoreTheCellsOfTheirPackedForm) {
    MediaItem full(QStringLiteral("c1"), QStringLiteral("Télé ✓ HD"), QStringLiteral("http://h/1"), MediaKind::live,
                   MediaOrigin::iptvXtream);
    full.sourceId = QStringLiteral("s");
    full.group = QStringLiteral("Кино");
    full.streamId = QStringLiteral("12");
    full.catchupDays = 4;
    full.httpHeaders = {{QStringLiteral("X-Kivo-Drm"), QStringLiteral("widevine")}};
    full.isAdult = true;
    MediaItem bare(QStringLiteral("c2"), QStringLiteral("Bare"), QStringLiteral("http://h/2"), MediaKind::live,
                   MediaOrigin::iptvM3u);
    // quote() shows NULL and an empty text differently (NULL against ''), and typeof() shows the
    // storage class. Without them two cells could look alike here and still be stored differently.
    const QString cells = QStringLiteral(
        "SELECT id, quote(source_id), title, play_url, origin, quote(thumbnail_url), quote(group_name), "
        "quote(channel_id), quote(stream_id), typeof(catchup_days), catchup_days, quote(http_headers_json), "
        "is_adult FROM live_channels ORDER BY id");
    std::vector<QStringList> packed;
    {
        LiveChannelDb db(QStringLiteral("default"), clock);
        ASSERT_TRUE(replace(db, {packLiveChannelRow(full), packLiveChannelRow(bare)}, "s"));
        db.close();
        packed = RawSqlite(dbPath()).rows(cells);
        // Both tables are emptied so that the second write starts fresh. With the fingerprint
        // still in live_meta, the same content would count as known and be skipped.
        RawSqlite(dbPath()).exec("DELETE FROM live_channels");
        RawSqlite(dbPath()).exec("DELETE FROM live_meta");
    }
    LiveChannelDb db(QStringLiteral("default"), clock);
    // The same two items, this time as compact rows. Cells that come out equal mean that a caller
    // may use either form without changing the file.
    ASSERT_TRUE(runTask(db.replaceSourceLiveRows({liveChannelRow(full), liveChannelRow(bare)}, {}, {}, "s")));
    db.close();
    const std::vector<QStringList> compact = RawSqlite(dbPath()).rows(cells);
    ASSERT_EQ(compact.size(), 2u);
    EXPECT_EQ(compact, packed);
    EXPECT_EQ(compact[0][2], QStringLiteral("Télé ✓ HD"));
    EXPECT_EQ(compact[0][6], QStringLiteral("'Кино'"));
    // Index 1 is source_id and index 5 is thumbnail_url. The item without a source is stored with
    // an empty text, not with the "s" given to the replace, and the missing logo is stored as
    // NULL.
    EXPECT_EQ(compact[1][1], QStringLiteral("''"));
    EXPECT_EQ(compact[1][5], QStringLiteral("NULL"));
    const std::vector<MediaItem> read = runTask(db.channelsByIds({QStringLiteral("c1")}));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].title, full.title);
    EXPECT_EQ(read[0].catchupDays, 4);
}

TEST_F(LiveChannelDbWritesTest, ListingsPlannedWhileTheChannelsAreWrittenAreThoseOfAGivenPlan) {
    // Families of qualities with a chosen stream, lone channels with and
    // without a group, a repeated id, catch-up that differs in a family, and
    // a source large enough for the indexes to be built after its rows.
    PackedRows mixed;
    for (int i = 0; i < 30; ++i) {
        // Three rows in a row share a name: i = 0, 1 and 2 give "Chaîne 0 HD", "Chaîne 0 SD" and
        // "Chaîne 0", one family of three qualities.
        const QString name = QStringLiteral("Chaîne %1").arg(i / 3);
        const QString quality = i % 3 == 0 ? QStringLiteral(" HD") : i % 3 == 1 ? QStringLiteral(" SD") : QString();
        MediaItem item = test::liveItem(QStringLiteral("m%1").arg(i), QStringLiteral("s1"), name + quality,
                                        i % 4 == 0 ? QString() : QStringLiteral("Group %1").arg(i % 2),
                                        QString::number(500 + i));
        // Runs from 0 to 4 in steps that do not match the families of three, so the members of a
        // family have different values.
        item.catchupDays = i % 5;
        mixed.push_back(packLiveChannelRow(item));
    }
    // The id m4 was used before for "Chaîne 1 SD" without a group. Here it returns with another
    // quality and a group, so the two roads must agree on which copy counts.
    mixed.push_back(liveRow("m4", "s1", "Chaîne 1 HD", "Group 1", "504"));
    struct Case {
        const char *name;
        PackedRows rows;
    };
    const std::vector<Case> cases = {
        {"families, groups and a repeated id", mixed},
        {"one channel", {liveRow("solo", "s1", "Соло")}},
        {"large", manyRows(12'000, QStringLiteral("s1"))},
    };
    // Sorted by position, so two results are equal only if the order of the listings is equal too.
    // The rank columns are read along because they are computed from the whole list.
    const QString listings = QStringLiteral(
        "SELECT id, source_id, quote(group_name), quote(family_key), variant_count, sort_title, search_title, "
        "catchup_days, position, pos_rank, name_rank, category_rank, catchup_rank FROM live_listings "
        "ORDER BY position");
    const QString variants =
        QStringLiteral("SELECT family_key, channel_id, rank FROM live_variants ORDER BY family_key, rank");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A stream chosen in the first family with more than one member.
        PreferredStreams preferred;
        const LiveIngestPlan given = buildLiveIngestPlan(c.rows, {}, {}, QStringLiteral("s1"));
        for (const PackedRow &variant : given.variantRows) {
            // Rank 1 belongs to the second member of a family, so the first such row names a
            // family with a real choice. Its stream becomes the preferred one, which differs from
            // the default order. A list without such a family leaves the preferences empty.
            if (variant.integer(LiveListingColumns::rank) != 1)
                continue;
            for (const PackedRow &row : c.rows)
                if (row.text(LiveColumns::id) == variant.text(LiveListingColumns::channelId))
                    preferred.insert(variant.text(LiveListingColumns::familyKey), row.text(LiveColumns::streamId));
            break;
        }
        // The plan with its listings, and the channel rows alone (as a
        // playlist sync hands them over), each into a file of its own.
        std::vector<QStringList> stored[2][2];
        QString fingerprints[2];
        for (int road = 0; road < 2; ++road) {
            LiveChannelDb db(QStringLiteral("default"), clock);
            ASSERT_TRUE(replace(db, {liveRow("o1", "other", "Other One")}, "other"));
            LiveIngestPlan plan = buildLiveIngestPlan(c.rows, {}, preferred, QStringLiteral("s1"));
            // Road 1 removes everything about listings and says so with listingsPlanned. Empty
            // lists alone could also mean a source without listings.
            if (road == 1) {
                plan.listingRows.clear();
                plan.variantRows.clear();
                plan.indexFingerprint.clear();
                plan.listingsPlanned = false;
            }
            // The row argument is empty because the channel rows are inside the plan. The
            // preferences are passed here as well: on road 1 the listings are planned during the
            // write and need them.
            ASSERT_TRUE(replace(db, {}, "s1", std::move(plan), preferred));
            fingerprints[road] = metaValue(db, "fingerprint") + metaValue(db, LiveChannelDb::sourceFpMetaKey("s1"));
            // Closed before the file is read and removed, so that no open connection holds it.
            db.close();
            {
                RawSqlite raw(dbPath());
                stored[road][0] = raw.rows(listings);
                stored[road][1] = raw.rows(variants);
                EXPECT_EQ(raw.value("PRAGMA integrity_check"), "ok");
            }
            // The write-ahead log and its shared memory file go too. Road 1 has to start from
            // nothing, or it would find the fingerprint of road 0 and skip the write.
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(dbPath() + QLatin1String(suffix));
        }
        // Two empty results would be equal as well, so one side is checked for content first.
        EXPECT_FALSE(stored[0][0].empty());
        EXPECT_EQ(stored[1][0], stored[0][0]);
        EXPECT_EQ(stored[1][1], stored[0][1]);
        EXPECT_EQ(fingerprints[1], fingerprints[0]);
    }
}

TEST_F(LiveChannelDbWritesTest, LargeReplaceRebuildsTheIndexesAndAFailedOneKeepsTheOldSource) {
    LiveChannelDb db(QStringLiteral("default"), clock);
    ASSERT_TRUE(
        replace(db, {liveRow("o1", "other", "Other One"), liveRow("o2", "other", "Other Two")}, "other"));
    // Larger than the rest of the file: the indexes are dropped and built after the rows.
    ASSERT_TRUE(replace(db, manyRows(12'000, QStringLiteral("s1")), "s1"));
    RawSqlite raw(dbPath());
    const QString indexes = QStringLiteral(
        "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'index' AND "
        "name LIKE 'idx_%' ORDER BY name)");
    const QString allIndexes = QStringLiteral(
        "idx_listings_group_catchup idx_listings_group_pos idx_listings_order_catchup "
        "idx_listings_order_category idx_listings_order_name idx_listings_order_pos "
        "idx_listings_rank_catchup idx_listings_rank_category idx_listings_rank_name idx_listings_rank_pos "
        "idx_listings_search idx_listings_source_group idx_live_adult idx_live_channel_number idx_live_source "
        "idx_live_stream idx_variants_family");
    // Compares the full list by name, as an index that was dropped for the bulk write and not
    // built again would slow down queries without changing their results.
    EXPECT_EQ(raw.value(indexes), allIndexes);
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_channels WHERE source_id = 's1'"), "12000");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_channels WHERE source_id = 'other'"), "2");
    // INDEXED BY forces the count through the index and NOT INDEXED forces a scan of the table.
    // Equal numbers mean that the index has an entry for each row of the source.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_listings INDEXED BY idx_listings_source_group "
                        "WHERE source_id = 's1'"),
              raw.value("SELECT COUNT(*) FROM live_listings NOT INDEXED WHERE source_id = 's1'"));
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_channels INDEXED BY idx_live_source "
                        "WHERE source_id = 's1'"),
              "12000");
    // The full-text entries written in bulk are whole, and the table's
    // memory limit for later writes is back to its default.
    QString error;
    EXPECT_TRUE(raw.tryExec("INSERT INTO live_fts(live_fts) VALUES('integrity-check')", &error))
        << error.toStdString();
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_fts WHERE live_fts MATCH 'channel'"), "12000");
    // hashsize is the FTS5 setting for how much is kept in memory before it is written out. It is
    // stored in the table's config, so a raised value would stay in the file after the bulk write.
    EXPECT_EQ(raw.value("SELECT v FROM live_fts_config WHERE k = 'hashsize'"), "1048576");
    const QString fingerprint = metaValue(db, LiveChannelDb::sourceFpMetaKey("s1"));

    // A new list with a row the table refuses (no title) fails as a whole.
    PackedRows broken = manyRows(12'000, QStringLiteral("s1"), QStringLiteral("new"));
    // The bad row sits at 11,000 of 12,000, so much of the list comes before it. The failure has
    // to undo the rows already written, the deletion of the old ones and the dropped indexes
    // together.
    broken[11'000].insert(LiveColumns::title, QVariant());
    EXPECT_ANY_THROW(replace(db, std::move(broken), "s1"));
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_channels WHERE source_id = 's1' AND id LIKE 'ch%'"),
              "12000");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_channels WHERE id LIKE 'new%'"), "0");
    // All listings of s1 still have the old "ch" ids, so the listings were rolled back together
    // with the channels.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_listings WHERE source_id = 's1' AND id LIKE 'ch%'"),
              raw.value("SELECT COUNT(*) FROM live_listings WHERE source_id = 's1'"));
    EXPECT_EQ(raw.value(indexes), allIndexes);
    // The old fingerprint has to stay with the old rows. With a new one, the next try with the
    // same list would be taken for known content and skipped.
    EXPECT_EQ(metaValue(db, LiveChannelDb::sourceFpMetaKey("s1")), fingerprint);
    LivePageQuery search;
    search.allowedSourceIds = {QStringLiteral("s1")};
    search.query = QStringLiteral("channel 11999");
    search.limit = 10;
    // Goes through the database's own connection, which saw the failure, and shows that it can
    // still be used.
    EXPECT_FALSE(runTask(db.pageListings(search)).empty());

    // The next large list of the source: its entries replace the old ones
    // and the other source's stay searchable.
    PackedRows fresh = manyRows(12'000, QStringLiteral("s1"), QStringLiteral("new"));
    for (PackedRow &row : fresh)
        row.insert(LiveColumns::title, QStringLiteral("Fresh ") + row.text(LiveColumns::id));
    ASSERT_TRUE(replace(db, std::move(fresh), "s1"));
    EXPECT_TRUE(raw.tryExec("INSERT INTO live_fts(live_fts) VALUES('integrity-check')", &error))
        << error.toStdString();
    // The new titles have the form "Fresh new0" and no longer contain "channel", so each hit here
    // would be an entry left from the old list.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_fts WHERE live_fts MATCH 'channel'"), "0");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_fts WHERE live_fts MATCH 'fresh'"), "12000");
    // Joined by rowid, so this also shows that the entries of the other source still point to the
    // right channels.
    EXPECT_EQ(raw.value("SELECT group_concat(c.id) FROM live_fts JOIN live_channels c ON c.rowid = "
                        "live_fts.rowid WHERE live_fts MATCH 'other'"),
              "o1,o2");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'live_channels_%'"),
              "3");
    search.query = QStringLiteral("fresh new11999");
    EXPECT_FALSE(runTask(db.pageListings(search)).empty());
}

TEST_F(LiveChannelDbWritesTest, RepeatedReplacesLeaveAnIntactFullTextIndex) {
    LiveChannelDb db(QStringLiteral("default"), clock);
    for (int round = 0; round < 3; ++round) {
        PackedRows rows = manyRows(50, QStringLiteral("s1"));
        // The round number is part of the title, so the content differs each time and no replace
        // is skipped. The ids stay the same, so the rows of the round before are replaced.
        for (auto &row : rows)
            row.insert(LiveColumns::title,
                       QStringLiteral("Round %1 %2").arg(round).arg(row.text(LiveColumns::id)));
        ASSERT_TRUE(replace(db, rows, "s1"));
        // Group upserts replace rows by id too.
        runTask(db.upsertSourceGroupLivePacked(
            {liveRow("g1", "s1", QStringLiteral("Upsert %1").arg(round), "Extra")}, {}, "Extra", {}, "s1"));
    }
    RawSqlite raw(dbPath());
    QString error;
    EXPECT_TRUE(raw.tryExec("INSERT INTO live_fts(live_fts) VALUES('integrity-check')", &error))
        << error.toStdString();
    // Entries left from earlier rounds could push this above the 50 rows that exist now.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_fts WHERE live_fts MATCH 'round'"), "50");
    // The replace of each round clears the source, g1 included, and the upsert after it writes g1
    // again, so one entry remains.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_fts WHERE live_fts MATCH 'upsert'"), "1");
}

TEST_F(LiveChannelDbWritesTest, AReplaceWithRepeatedAndForeignIdsKeepsTheFullTextIndexWhole) {
    LiveChannelDb db(QStringLiteral("default"), clock);
    ASSERT_TRUE(replace(
        db, {liveRow("shared", "other", "Foreign Shared"), liveRow("o2", "other", "Foreign Two")}, "other"));
    // Gives the source old rows with other ids, so the next replace has to remove entries as well
    // as add them.
    ASSERT_TRUE(replace(db, manyRows(20, QStringLiteral("s1"), QStringLiteral("old")), "s1"));
    // Twice "dup" (the last one stays, in its place) and the other source's id.
    ASSERT_TRUE(replace(db,
                        {liveRow("a", "s1", "Alpha News"), liveRow("dup", "s1", "First Copy"),
                         liveRow("shared", "s1", "Taken Over"), liveRow("dup", "s1", "Second Copy"),
                         liveRow("z", "s1", "Zulu News")},
                        "s1"));
    RawSqlite raw(dbPath());
    QString error;
    EXPECT_TRUE(raw.tryExec("INSERT INTO live_fts(live_fts) VALUES('integrity-check')", &error))
        << error.toStdString();
    // Sorted by rowid, which is the order of writing. The second "dup" removed the first and took
    // a new row, so it stands after "shared" although its id appeared before it.
    EXPECT_EQ(
        raw.rows("SELECT id, title FROM live_channels WHERE source_id = 's1' ORDER BY rowid"),
        (std::vector<QStringList>{
            {"a", "Alpha News"}, {"shared", "Taken Over"}, {"dup", "Second Copy"}, {"z", "Zulu News"}}));
    // Four rows of s1 and o2. "shared" exists once because ids are unique across sources, so the
    // later write took it over.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_channels"), "5");
    auto matches = [&](const char *term) {
        return raw.value(
            QStringLiteral("SELECT group_concat(c.id) FROM live_fts JOIN live_channels c ON c.rowid = "
                           "live_fts.rowid WHERE live_fts MATCH '%1'")
                .arg(QLatin1String(term)));
    };
    EXPECT_EQ(matches("news"), "a,z");
    EXPECT_EQ(matches("copy"), "dup");
    EXPECT_EQ(matches("foreign"), "o2");
    // group_concat over no rows gives NULL, which arrives here as an empty text.
    EXPECT_EQ(matches("channel"), "");
    // Counts without the join, because a join would hide entries whose channel is gone. The three
    // words stand for three kinds of removed rows: "channel" for the old list, "first" for the
    // earlier copy and "shared" for the title of the other source.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_fts WHERE live_fts MATCH 'channel OR first OR shared'"),
              "0");
    EXPECT_EQ(
        raw.value(
            "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'live_channels_%'"),
        "3");
}

TEST_F(LiveChannelDbWritesTest, ALargeReplaceIndexesEveryRowThatStaysAndNoRowThatWent) {
    LiveChannelDb db(QStringLiteral("default"), clock);
    // The other source's rows sit before and after the replaced source's.
    ASSERT_TRUE(replace(db, {liveRow("o1", "other", "Foreign One", "Kids", "77")}, "other"));
    ASSERT_TRUE(replace(db, manyRows(30, QStringLiteral("s1"), QStringLiteral("old")), "s1"));
    RawSqlite raw(dbPath());
    // Written directly, so these rows get rowids after those of s1, and the insert trigger puts
    // them into the index. The replaced source then lies between rows that have to stay.
    raw.exec("INSERT INTO live_channels (id, source_id, title, play_url, origin, group_name, stream_id) VALUES "
             "('shared', 'other', 'Foreign Shared', 'http://h/s.ts', 'iptvM3u', 'Kids', NULL), "
             "('o3', 'other', 'Foreign Three', 'http://h/o3.ts', 'iptvM3u', NULL, '99')");
    // Large enough to build the full-text index aside: one id of the other
    // source is taken over, one id comes twice (the last stays).
    PackedRows rows = manyRows(12'000, QStringLiteral("s1"));
    // Three of the 12,000 rows get titles without "Channel". The second "twice" comes far behind
    // the first, so the repeat cannot be found by looking at neighbours.
    rows[5] = liveRow("shared", "s1", "Taken Over", "Sport");
    rows[7] = liveRow("twice", "s1", "First Copy");
    rows[9'000] = liveRow("twice", "s1", "Second Copy");
    ASSERT_TRUE(replace(db, rows, "s1"));

    QString error;
    EXPECT_TRUE(raw.tryExec("INSERT INTO live_fts(live_fts) VALUES('integrity-check')", &error))
        << error.toStdString();
    auto matches = [&](const QString &term) {
        // The inner query sorts by rowid because group_concat has no fixed order by itself, and
        // the expected texts below depend on one.
        return raw.value(QStringLiteral("SELECT group_concat(c.id) FROM (SELECT c.id FROM live_fts JOIN "
                                        "live_channels c ON c.rowid = live_fts.rowid WHERE live_fts MATCH '%1' "
                                        "ORDER BY c.rowid) c")
                             .arg(term));
    };
    EXPECT_EQ(matches("foreign"), "o1,o3");
    // "shared" was in Kids under the other source and is in Sport now. A hit for it would be an
    // entry built from the row that was taken over.
    EXPECT_EQ(matches("kids"), "o1");
    EXPECT_EQ(matches("taken"), "shared");
    EXPECT_EQ(matches("copy"), "twice");
    EXPECT_EQ(matches("second"), "twice");
    EXPECT_EQ(matches("old*"), "");
    // 12,000 rows less the three at 5, 7 and 9,000.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_fts WHERE live_fts MATCH 'channel'"), "11997");
    // The list gives 11,999 channels, since "twice" is stored once, and o1 and o3 of the other
    // source make 12,001.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_channels"), "12001");
    // Rowids follow the order of the list, and the row taken over stands at its new place 5, not
    // where the other source had it.
    EXPECT_EQ(raw.value("SELECT group_concat(id) FROM (SELECT id FROM live_channels WHERE source_id = 's1' "
                        "ORDER BY rowid LIMIT 7)"),
              "ch0,ch1,ch2,ch3,ch4,shared,ch6");
    EXPECT_EQ(raw.value("SELECT v FROM live_fts_config WHERE k = 'hashsize'"), "1048576");
    LivePageQuery search;
    search.allowedSourceIds = {QStringLiteral("s1"), QStringLiteral("other")};
    search.query = QStringLiteral("taken over");
    search.limit = 10;
    const auto found = runTask(db.pageListings(search));
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().item.id, "shared");

    // Row by row writes after it keep the index whole.
    ASSERT_TRUE(replace(db, {liveRow("o1", "other", "Foreign Again"), liveRow("o4", "other", "Fourth")}, "other"));
    // Uses the triggers again after the bulk build. They rely on each index entry matching its
    // row, so a fault in the bulk build would surface here.
    runTask(db.upsertSourceGroupLivePacked({liveRow("g1", "s1", "Upserted", "Extra")}, {}, "Extra", {}, "s1"));
    EXPECT_TRUE(raw.tryExec("INSERT INTO live_fts(live_fts) VALUES('integrity-check')", &error))
        << error.toStdString();
    EXPECT_EQ(matches("foreign"), "o1");
    // Sorted by rowid: o4 was written by the replace and g1 by the upsert after it.
    EXPECT_EQ(matches("fourth OR upserted"), "o4,g1");
    EXPECT_EQ(
        raw.value("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'live_channels_%'"),
        "3");
}

TEST_F(LiveChannelDbWritesTest, LargeReplacesOfAFileWithOneSourceKeepItsFullTextIndexWholeAndCurrent) {
    LiveChannelDb db(QStringLiteral("default"), clock);
    // The first list of an empty file, then searches on the database's own
    // connection before the next one.
    ASSERT_TRUE(replace(db, manyRows(12'000, QStringLiteral("s1")), "s1"));
    RawSqlite raw(dbPath());
    QString error;
    auto matches = [&](const QString &term) {
        return raw.value(QStringLiteral("SELECT COUNT(*) FROM live_fts WHERE live_fts MATCH '%1'").arg(term));
    };
    LivePageQuery search;
    search.allowedSourceIds = {QStringLiteral("s1")};
    search.limit = 10;
    // Returns the ids of the first page for a query. It goes through the database's own
    // connection, while matches() reads through the raw one, so both have to notice an index that
    // was replaced.
    auto found = [&](const QString &query) {
        search.query = query;
        QStringList ids;
        for (const auto &entry : runTask(db.pageListings(search)))
            ids.append(entry.item.id);
        return ids;
    };
    EXPECT_TRUE(raw.tryExec("INSERT INTO live_fts(live_fts) VALUES('integrity-check')", &error))
        << error.toStdString();
    EXPECT_EQ(matches("channel"), "12000");
    // One title in three carries "HD", so 12,000 rows give 4,000 hits.
    EXPECT_EQ(matches("hd"), "4000");
    EXPECT_EQ(matches("grou*"), "12000");
    EXPECT_EQ(matches("1042"), "2"); // ch1042 and the stream of ch42
    // Only asks whether the channel is on the page, as the page is limited to ten entries and
    // other rows may match too.
    EXPECT_TRUE(found("channel 11999").contains("ch11999"));

    // The next list of the same source, one id twice (the last stays).
    PackedRows fresh = manyRows(12'000, QStringLiteral("s1"), QStringLiteral("new"));
    for (PackedRow &row : fresh)
        row.insert(LiveColumns::title, QStringLiteral("Fresh ") + row.text(LiveColumns::id));
    // The repeated id takes two of the 12,000 places and is stored once. That gives 11,999
    // channels, of which 11,998 have a title with "Fresh".
    fresh[7] = liveRow("twice", "s1", "First Copy");
    fresh[9'000] = liveRow("twice", "s1", "Second Copy", "Sport", "77");
    ASSERT_TRUE(replace(db, std::move(fresh), "s1"));
    EXPECT_TRUE(raw.tryExec("INSERT INTO live_fts(live_fts) VALUES('integrity-check')", &error))
        << error.toStdString();
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_channels"), "11999");
    EXPECT_EQ(matches("channel"), "0");
    EXPECT_EQ(matches("fresh"), "11998");
    EXPECT_EQ(matches("first"), "0");
    EXPECT_EQ(matches("second"), "1");
    // The group "Sport" was given only to the second copy, so this hit shows that its group was
    // indexed and not just its title.
    EXPECT_EQ(raw.value("SELECT c.id FROM live_fts JOIN live_channels c ON c.rowid = live_fts.rowid "
                        "WHERE live_fts MATCH 'sport'"),
              "twice");
    // This search ran on the same connection before the replace and found a channel then. An empty
    // page now means that no old index content is still in use there.
    EXPECT_EQ(found("channel 11999"), QStringList());
    EXPECT_EQ(found("fresh ch11999"), QStringList());
    EXPECT_EQ(found("fresh new11999"), QStringList{"new11999"});
    EXPECT_EQ(found("second copy"), QStringList{"twice"});
    EXPECT_EQ(raw.value("SELECT v FROM live_fts_config WHERE k = 'hashsize'"), "1048576");
    EXPECT_EQ(
        raw.value(
            "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'live_channels_%'"),
        "3");

    // Row by row writes on the same connection after it keep the index whole.
    runTask(
        db.upsertSourceGroupLivePacked({liveRow("g1", "s1", "Upserted", "Extra")}, {}, "Extra", {}, "s1"));
    ASSERT_TRUE(replace(db, {liveRow("o1", "other", "Foreign One")}, "other"));
    EXPECT_TRUE(raw.tryExec("INSERT INTO live_fts(live_fts) VALUES('integrity-check')", &error))
        << error.toStdString();
    EXPECT_EQ(found("upserted"), QStringList{"g1"});
    EXPECT_EQ(matches("foreign OR upserted"), "2");
    // The small writes left the entries of the bulk build alone, so the number is the same as
    // before them.
    EXPECT_EQ(matches("fresh"), "11998");
}

TEST_F(LiveChannelDbWritesTest, ChangedGroupNameLogoOrHeaderIsWritten) {
    LiveChannelDb db(QStringLiteral("default"), clock);
    const MediaItem base = kivo::test::liveItem("c1", "s1", "News HD", "News", "7");
    ASSERT_TRUE(replace(db, {packLiveChannelRow(base)}, "s1"));
    // The unchanged item is skipped, so each true below is caused by a changed field and not by a
    // replace that would write in any case.
    EXPECT_FALSE(replace(db, {packLiveChannelRow(base)}, "s1"));
    // Each copy starts from the base item and differs from it in one field, while id, title and
    // address stay equal.
    std::vector<MediaItem> changed(4, base);
    changed[0].group = QStringLiteral("World");
    changed[1].channelName = QStringLiteral("News Channel");
    changed[2].thumbnailUrl = QStringLiteral("http://h/logo.png");
    changed[3].httpHeaders = {{QStringLiteral("X-Kivo-Drm"), QStringLiteral("widevine")}};
    for (const MediaItem &item : changed)
        EXPECT_TRUE(replace(db, {packLiveChannelRow(item)}, "s1"));
    RawSqlite raw(dbPath());
    // The last item written is the one with the header, stored as compact JSON without spaces.
    EXPECT_EQ(raw.value("SELECT http_headers_json FROM live_channels WHERE id = 'c1'"),
              "{\"X-Kivo-Drm\":\"widevine\"}");
}

TEST_F(LiveChannelDbWritesTest, EmptyReplaceClearsTheSourceAndStoresZero) {
    LiveChannelDb db(QStringLiteral("default"), clock);
    ASSERT_TRUE(replace(db, {liveRow("a", "s1", "Alpha HD"), liveRow("b", "s1", "Alpha SD")}, "s1"));
    runTask(db.touchSourceLiveDumpAt("s1"));
    // An empty list is valid content and counts as a change here, unlike the empty group upsert in
    // the next test, which keeps what is stored.
    EXPECT_TRUE(replace(db, {}, "s1"));
    RawSqlite raw(dbPath());
    EXPECT_EQ(
        raw.value("SELECT (SELECT COUNT(*) FROM live_channels) + (SELECT COUNT(*) FROM live_listings) + "
                  "(SELECT COUNT(*) FROM live_variants)"),
        "0");
    // The fingerprint of an empty source is "0" and not a missing key. That is how the second
    // empty replace below knows that there is nothing to do.
    EXPECT_EQ(metaValue(db, LiveChannelDb::sourceFpMetaKey("s1")), "0");
    // No stale dump stamp: the next dump of this source is not taken as fresh.
    EXPECT_EQ(metaValue(db, LiveChannelDb::sourceLiveDumpAtMetaKey("s1")), "<none>");
    EXPECT_FALSE(replace(db, {}, "s1"));
}

TEST_F(LiveChannelDbWritesTest, GroupUpsertAnswersWhatItDid) {
    LiveChannelDb db(QStringLiteral("default"), clock);
    auto upsert = [&](PackedRows rows, const QString &group) {
        return runTask(db.upsertSourceGroupLivePacked(std::move(rows), {}, group, {}, "s1"));
    };
    // Nothing given and nothing stored, so there is nothing to keep and the answer is unchanged.
    EXPECT_EQ(upsert({}, "Sports"), LiveGroupUpsertResult::unchanged);
    const PackedRows sports{liveRow("a", "s1", "Arena"), liveRow("b", "s1", "Ball TV", "Sports")};
    EXPECT_EQ(upsert(sports, "Sports"), LiveGroupUpsertResult::written);
    RawSqlite raw(dbPath());
    // A row without group is listed under the group written.
    EXPECT_EQ(raw.value("SELECT group_name FROM live_listings WHERE id = 'a'"), "Sports");
    // An empty answer for a group that has rows does not delete them. The result has its own name,
    // so a caller can tell this from equal content.
    EXPECT_EQ(upsert({}, "Sports"), LiveGroupUpsertResult::keptExisting);

    clock.advanceMs(60'000);
    const QString stampBefore = metaValue(db, LiveChannelDb::groupFilledMetaKey("s1", "Sports"));
    // Equal content still renews the filled stamp, so the group counts as checked. The clock was
    // moved by a minute so that the new stamp has to differ.
    EXPECT_EQ(upsert(sports, "Sports"), LiveGroupUpsertResult::unchanged);
    EXPECT_NE(metaValue(db, LiveChannelDb::groupFilledMetaKey("s1", "Sports")), stampBefore);

    // Listings but no stored fingerprint, same rows as stored: fingerprint stored, nothing rewritten.
    raw.exec("DELETE FROM live_meta WHERE key LIKE 'gfp:%'");
    raw.exec("UPDATE live_listings SET sort_title = 'kept' WHERE id = 'b'");
    // The planted sort_title shows whether the listing was written again, since a rewrite would
    // replace "kept" with the real value.
    EXPECT_EQ(upsert({liveRow("b", "s1", "Ball TV", "Sports")}, "Sports"), LiveGroupUpsertResult::unchanged);
    EXPECT_EQ(raw.value("SELECT sort_title FROM live_listings WHERE id = 'b'"), "kept");
    EXPECT_NE(metaValue(db, LiveChannelDb::groupFpMetaKey("s1", "Sports")), "<none>");

    // Without listings the same rows are written again.
    raw.exec("DELETE FROM live_listings");
    // The fingerprint was stored just before and matches these rows. Missing listings outweigh it,
    // or a group could stay out of the lists for good.
    EXPECT_EQ(upsert({liveRow("b", "s1", "Ball TV", "Sports")}, "Sports"), LiveGroupUpsertResult::written);
    EXPECT_EQ(kLiveGroupUpsertResultNames.name(LiveGroupUpsertResult::keptExisting),
              QLatin1String("keptExisting"));
}

TEST_F(LiveChannelDbWritesTest, StampsCompareAgainstTwentyFourHours) {
    LiveChannelDb db(QStringLiteral("default"), clock);
    // A group that was never filled has no stamp and does not count as stale.
    EXPECT_FALSE(runTask(db.groupIsStale("News", "s1")));
    runTask(db.touchGroupFilled("News", "s1"));
    // Exactly 24 hours in microseconds. The limit itself is still in time, and one microsecond
    // more makes the group stale.
    clock.advanceUs(86'400'000'000);
    EXPECT_FALSE(runTask(db.groupIsStale("News", "s1")));
    clock.advanceUs(1);
    EXPECT_TRUE(runTask(db.groupIsStale("News", "s1")));
    // A stamp exists, even if it is old, so this call leaves it alone and the group stays stale.
    runTask(db.touchGroupFilledIfMissing("News", "s1"));
    EXPECT_TRUE(runTask(db.groupIsStale("News", "s1")));
    runTask(db.setMeta(LiveChannelDb::groupFilledMetaKey("s1", "News"), "garbage"));
    // A stamp that cannot be read is treated like a missing one: not stale.
    EXPECT_FALSE(runTask(db.groupIsStale("News", "s1")));

    EXPECT_FALSE(runTask(db.sourceLiveDumpIsFresh("s1")));
    runTask(db.setMeta(LiveChannelDb::sourceFpMetaKey("s1"), "ids:abc"));
    // A fingerprint without a stamp means that the source was written but its time is unknown. The
    // question itself then stores the current time and answers fresh, so the 24 hours start now.
    EXPECT_TRUE(runTask(db.sourceLiveDumpIsFresh("s1")));
    EXPECT_NE(metaValue(db, LiveChannelDb::sourceLiveDumpAtMetaKey("s1")), "<none>");
    clock.advanceUs(86'400'000'000);
    EXPECT_TRUE(runTask(db.sourceLiveDumpIsFresh("s1")));
    clock.advanceUs(1);
    // One microsecond past the limit. The fingerprint is still there, but a stamp exists now, so
    // it is not set again.
    EXPECT_FALSE(runTask(db.sourceLiveDumpIsFresh("s1")));
    runTask(db.setMeta(LiveChannelDb::sourceLiveDumpAtMetaKey("s1"), "not a time"));
    // An unreadable stamp does not count as fresh, and here the stored fingerprint does not help.
    // The source is then due for a new dump.
    EXPECT_FALSE(runTask(db.sourceLiveDumpIsFresh("s1")));
}

TEST_F(LiveChannelDbWritesTest, PruningRemovesUnknownSourcesWithTheirMetaValues) {
    LiveChannelDb db(QStringLiteral("default"), clock);
    ASSERT_TRUE(replace(db, {liveRow("a", "s1", "A HD"), liveRow("b", "s1", "A SD")}, "s1"));
    ASSERT_TRUE(replace(db, {liveRow("c", "s2", "C")}, "s2"));
    // Together with the next line this gives s2 group keys and a dump stamp besides its source
    // fingerprint, so pruning has several kinds of meta values to remove.
    runTask(db.upsertSourceGroupLivePacked({liveRow("d", "s2", "D", "News")}, {}, "News", {}, "s2"));
    runTask(db.touchSourceLiveDumpAt("s2"));
    RawSqlite raw(dbPath());
    raw.exec("INSERT INTO live_channels (id, source_id, title, play_url, origin) VALUES ('x', '', 'X', 'u', "
             "'url')");
    // Both sources are known, and the row with the empty source is not reported, so the answer is
    // empty.
    EXPECT_TRUE(runTask(db.pruneUnknownSources({"s1", "s2"})).isEmpty());

    EXPECT_EQ(runTask(db.pruneUnknownSources({"s1"})), (QSet<QString>{"s2"}));
    // Row x has no source and stays while at least one source is known.
    EXPECT_EQ(raw.value("SELECT group_concat(id) FROM (SELECT id FROM live_channels ORDER BY id)"), "a,b,x");
    // If the fingerprint stayed behind, the replace below would take the returning source for
    // known content and write nothing.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_meta WHERE key LIKE '%s2%'"), "0");
    EXPECT_NE(metaValue(db, LiveChannelDb::sourceFpMetaKey("s1")), "<none>");
    // The source comes back: written again.
    EXPECT_TRUE(replace(db, {liveRow("c", "s2", "C")}, "s2"));

    // With no known source everything goes, the row without a source too, as the zero below shows.
    // The answer still names only s1 and s2.
    EXPECT_EQ(runTask(db.pruneUnknownSources({})), (QSet<QString>{"s1", "s2"}));
    EXPECT_EQ(
        raw.value("SELECT (SELECT COUNT(*) FROM live_channels) + (SELECT COUNT(*) FROM live_listings) + "
                  "(SELECT COUNT(*) FROM live_variants)"),
        "0");
}

TEST_F(LiveChannelDbWritesTest, ReindexBuildsListingsFromStoredChannelsAndMigrationWritesBySource) {
    LiveChannelDb db(QStringLiteral("default"), clock);
    std::vector<MediaItem> items{
        kivo::test::liveItem("a", "s1", "Alpha HD"), kivo::test::liveItem("b", "s1", "Alpha SD"),
        kivo::test::liveItem("c", "s2", "Gamma"), kivo::test::liveItem("d", "", "Delta")};
    runTask(db.migrateFromMediaItems(items, {}, {}));
    RawSqlite raw(dbPath());
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM live_channels"), "4");
    // "Alpha HD" and "Alpha SD" differ only in quality, so they share one listing, which has the
    // id of the first and counts two variants.
    EXPECT_EQ(raw.value("SELECT variant_count FROM live_listings WHERE id = 'a'"), "2");
    EXPECT_FALSE(runTask(db.needsFamilyKeyReindex()));

    // Puts the file into the state of older key rules: channels present, listings gone and the
    // stored version at 7 instead of 8.
    raw.exec("DELETE FROM live_listings; DELETE FROM live_variants; UPDATE live_meta SET value = '7' "
             "WHERE key = 'family_key_logic'");
    EXPECT_TRUE(runTask(db.needsFamilyKeyReindex()));
    runTask(db.reindexFamilyKeys({}, {}));
    EXPECT_FALSE(runTask(db.needsFamilyKeyReindex()));
    // Channel b is a variant of a and has no listing of its own. Channel d has no source and gets
    // none from the reindex.
    EXPECT_EQ(raw.value("SELECT group_concat(id) FROM (SELECT id FROM live_listings ORDER BY position)"),
              "a,c");
    // The family key holds the source and the name without its quality, in lower case, so equal
    // names in two sources stay apart.
    EXPECT_EQ(raw.value("SELECT group_concat(channel_id) FROM (SELECT channel_id FROM live_variants "
                        "WHERE family_key = 's1|name:alpha' ORDER BY rank)"),
              "a,b");
}

TEST_F(LiveChannelDbWritesTest, TheCommandLineToolReadsTheFileWhileAWriteRuns) {
    KIVO_REQUIRE_PROGRAM("sqlite3");
    LiveChannelDb db(QStringLiteral("default"), clock);
    ASSERT_TRUE(replace(db, {liveRow("seed", "s0", "Seed")}, "s0"));
    // Hold a write transaction open on the database's own connection.
    std::shared_ptr<DbConnection> conn = runTask(db.database());
    // BEGIN IMMEDIATE takes the write lock at once. The inserted row stays uncommitted while the
    // other process reads, and in WAL mode a writer does not block readers.
    runTask(conn->run([](SqlSession &s) {
        s.exec("BEGIN IMMEDIATE");
        s.exec("INSERT INTO live_channels (id, source_id, title, play_url, origin) VALUES ('w', 's0', 'W', "
               "'u', 'url')");
    }));
    QProcess tool;
    // A separate process opens the file, so this covers locking between programs and not only
    // between connections of one process.
    tool.start(kivo::test::findProgram("sqlite3"), {dbPath(), "SELECT COUNT(*) FROM live_channels;"});
    ASSERT_TRUE(tool.waitForFinished(20'000));
    // A locked file would make the tool end with an error code. Its error text is added to the
    // message of the test.
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    // The reader sees the last committed state, not the open write.
    EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()).trimmed(), "1");
    // The write has to end on the connection that began it, and before the next call, which counts
    // through the same database object.
    runTask(conn->run([](SqlSession &s) { s.exec("COMMIT"); }));
    conn.reset();
    // "seed" and the row "w", which is counted now that it is committed.
    EXPECT_EQ(runTask(db.countChannels("s0")), 2);
}

} // namespace
