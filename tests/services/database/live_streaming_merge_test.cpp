/*
 * Checks how a streaming merge replaces the live channels of one source. A merge may first be
 * skipped by fingerprint, then takes chunks of channels, listings and variants, and finish()
 * decides whether they replace what is stored. The fixture seeds two sources, so a test can also
 * see that the other one is left alone. Results are read mostly with plain SQL on the database
 * file, and the skip and abort cases compare whole snapshots taken before and after.
 */
#include "services/database/live_channel_db.h"
#include "services/database/live_streaming_merge.h"

#include "database_fixture.h"
#include "live_rows_helpers.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::liveRow;
using kivo::test::RawSqlite;
using kivo::test::runTask;

namespace {

// A listing that stands for one channel, with no group and no family. The row carries no position,
// so the positions the tests read back are given out by the merge.
PackedRow listing(const QString &id, const QString &source) {
    return PackedRow{{"id", id},
                     {"source_id", source},
                     {"group_name", QVariant()},
                     {"family_key", QVariant()},
                     {"variant_count", qint64(1)},
                     {"sort_title", id},
                     {"search_title", id},
                     {"catchup_days", qint64(0)}};
}

// Ties a channel to a family at a given rank; the family key is the only link between the two.
PackedRow variant(const QString &family, const QString &channel, qint64 rank) {
    return PackedRow{{"family_key", family}, {"channel_id", channel}, {"rank", rank}};
}

class LiveStreamingMergeTest : public kivo::test::DatabaseTest {
protected:
    // A failed ASSERT here makes gtest skip the test body, so the tests can use `db` and `raw`
    // without null checks.
    void SetUp() override {
        DatabaseTest::SetUp();
        db = std::make_unique<LiveChannelDb>(QStringLiteral("default"), clock);
        // s1: old channels a, b (a family) and gone; s2: one channel.
        ASSERT_TRUE(runTask(
            db->replaceSourceLivePacked({liveRow("a", "s1", "Alpha HD"), liveRow("b", "s1", "Alpha SD"),
                                         liveRow("gone", "s1", "Gone HD")},
                                        {}, {}, "s1")));
        ASSERT_TRUE(runTask(db->replaceSourceLivePacked({liveRow("o", "s2", "Other")}, {}, {}, "s2")));
        // Opened by path after the first writes, when the file and its tables are sure to exist.
        // Checks made through it see what is stored, not what `db` reports.
        raw = std::make_unique<RawSqlite>(rootFile(LiveChannelDb::kFileName));
    }
    // Both handles on the file are released before the base fixture tears down its part.
    void TearDown() override {
        raw.reset();
        db.reset();
        DatabaseTest::TearDown();
    }
    QString meta(const QString &key) { return runTask(db->meta(key)).value_or("<none>"); }
    // Flattens four tables into one sorted string, with L marking listings and V marking variants.
    // Only the columns named here are compared: a changed title or position shows, a changed
    // variant rank does not.
    QString snapshot() {
        return raw->value(
            "SELECT group_concat(x, ';') FROM (SELECT id || ':' || title AS x FROM live_channels "
            "UNION ALL SELECT 'L' || id || '@' || position FROM live_listings "
            "UNION ALL SELECT 'V' || channel_id FROM live_variants "
            "UNION ALL SELECT key || '=' || value FROM live_meta ORDER BY 1)");
    }
    // Declared before `db`, so it is destroyed after the database that was built with it.
    ManualClock clock;
    std::unique_ptr<LiveChannelDb> db;
    std::unique_ptr<RawSqlite> raw;
};

TEST_F(LiveStreamingMergeTest, MergeReplacesTheSourceAndDeletesWhatTheDumpLacked) {
    // The callback captures this by reference, so it is declared before the merge and outlives it.
    std::vector<std::pair<qint64, qint64>> progress;
    auto merge = db->beginStreamingMerge(
        [&](qint64 done, qint64 total) -> QCoro::Task<> {
            progress.emplace_back(done, total);
            co_return;
        },
        "s1");
    // The fingerprint differs from the one stored for s1, so the merge stays open for chunks.
    EXPECT_FALSE(runTask(merge->skipIfFingerprint("ids:new")));
    runTask(merge->addChannelChunk({liveRow("a", "s1", "Alpha HD v2", " News "), liveRow("c", "s1", "Gamma")},
                                   3));
    // An id that comes twice is written twice and kept once.
    runTask(merge->addChannelChunk({liveRow("c", "s1", "Gamma again", "Kids")}, 3));
    runTask(merge->addListingChunk({listing("a", "s1")}));
    runTask(merge->addListingChunk({listing("c", "s1")}));
    runTask(merge->addVariantChunk({variant("s1|name:alpha", "a", 0)}));
    // Set before finish(), which stores it under the "fingerprint" meta key checked below.
    merge->indexFingerprint = "2|a|c|0";
    EXPECT_TRUE(runTask(merge->finish("ids:new")));
    EXPECT_TRUE(merge->isClosed());
    // A merge can be finished once; the second call reports false even with the same fingerprint.
    EXPECT_FALSE(runTask(merge->finish("ids:new")));

    // Progress counts rows received, not distinct channels: 2 from the first chunk, then 3 with
    // the repeated c.
    EXPECT_EQ(progress, (std::vector<std::pair<qint64, qint64>>{{2, 3}, {3, 3}}));
    // b and gone were not in the dump and are deleted, a takes its new title, the later c wins,
    // and o belongs to s2 and stays.
    EXPECT_EQ(
        raw->value("SELECT group_concat(id || '=' || title) FROM (SELECT * FROM live_channels ORDER BY id)"),
        "a=Alpha HD v2,c=Gamma again,o=Other");
    // Listings continue after the other source's, without gaps.
    EXPECT_EQ(
        raw->value("SELECT group_concat(id || '@' || position) FROM (SELECT * FROM live_listings ORDER BY "
                   "position)"),
        "o@2,a@3,c@4");
    EXPECT_EQ(raw->value("SELECT group_concat(channel_id) FROM live_variants WHERE family_key LIKE 's1|%'"),
              "a");
    EXPECT_EQ(meta(LiveChannelDb::sourceFpMetaKey("s1")), "ids:new");
    EXPECT_EQ(meta("fingerprint"), "2|a|c|0");
    EXPECT_NE(meta(LiveChannelDb::sourceLiveDumpAtMetaKey("s1")), "<none>");
    // Groups are stamped under their trimmed names.
    EXPECT_NE(meta(LiveChannelDb::groupFilledMetaKey("s1", "News")), "<none>");
    EXPECT_NE(meta(LiveChannelDb::groupFilledMetaKey("s1", "Kids")), "<none>");
    // Both versions of c contain "gamma", so a count of 1 shows that the first one left no entry
    // in the index.
    EXPECT_EQ(raw->value("SELECT COUNT(*) FROM live_fts WHERE live_fts MATCH 'gamma'"), "1");
    QString error;
    // This insert adds no row: it is the full-text table's own command to verify its index, and it
    // fails if the index is inconsistent.
    EXPECT_TRUE(raw->tryExec("INSERT INTO live_fts(live_fts) VALUES('integrity-check')", &error))
        << error.toStdString();
}

TEST_F(LiveStreamingMergeTest, SkippedMergeDoesNothing) {
    // "0" and the empty string never count as a match, so the merge is not skipped even though "0"
    // is what is stored.
    runTask(db->setMeta(LiveChannelDb::sourceFpMetaKey("s1"), "0"));
    auto zero = db->beginStreamingMerge(nullptr, "s1");
    EXPECT_FALSE(runTask(zero->skipIfFingerprint("0")));
    EXPECT_FALSE(runTask(zero->skipIfFingerprint("")));

    runTask(db->setMeta(LiveChannelDb::sourceFpMetaKey("s1"), "ids:same"));
    // Taken after setMeta, because the snapshot includes the meta table.
    const QString before = snapshot();
    auto merge = db->beginStreamingMerge(nullptr, "s1");
    EXPECT_TRUE(runTask(merge->skipIfFingerprint("ids:same")));
    EXPECT_TRUE(merge->isSkipped());
    runTask(merge->addChannelChunk({liveRow("z", "s1", "Zed")}, 1));
    runTask(merge->addListingChunk({listing("z", "s1")}));
    runTask(merge->addVariantChunk({variant("f", "z", 0)}));
    // Once skipped, the merge ignores its chunks and finish() returns false; the snapshot also
    // proves that "ids:other" was not stored.
    EXPECT_FALSE(runTask(merge->finish("ids:other")));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(LiveStreamingMergeTest, FinishWithoutChannelsAndAbortKeepWhatIsStored) {
    const QString oldFp = meta(LiveChannelDb::sourceFpMetaKey("s1"));
    auto empty = db->beginStreamingMerge(nullptr, "s1");
    // Listings alone do not make a dump. If finish() accepted this, the three stored channels of
    // s1 would be deleted as missing.
    runTask(empty->addListingChunk({listing("a", "s1")}));
    EXPECT_FALSE(runTask(empty->finish("ids:x")));
    EXPECT_EQ(raw->value("SELECT COUNT(*) FROM live_channels WHERE source_id = 's1'"), "3");
    EXPECT_EQ(meta(LiveChannelDb::sourceFpMetaKey("s1")), oldFp);

    // Nothing is written before finish: an aborted merge leaves the source
    // as it was, so a reader never sees part of a dump.
    const QString before = snapshot();
    auto aborted = db->beginStreamingMerge(nullptr, "s1");
    // One row of an announced ten, as when a download breaks off early.
    runTask(aborted->addChannelChunk({liveRow("new", "s1", "New")}, 10));
    runTask(aborted->addListingChunk({listing("new", "s1")}));
    EXPECT_EQ(snapshot(), before);
    aborted->abort();
    EXPECT_FALSE(runTask(aborted->finish("ids:y")));
    EXPECT_EQ(raw->value("SELECT COUNT(*) FROM live_channels WHERE source_id = 's1'"), "3");
    EXPECT_EQ(snapshot(), before);
}

} // namespace
