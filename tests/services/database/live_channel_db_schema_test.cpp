/*
 * Checks what opening the live channel database does to the SQLite file on disk. A test prepares a
 * file (none at all, a fixture script, or one altered by hand), makes a LiveChannelDb call so that
 * the lazy open runs, and reads the outcome through RawSqlite, a second connection to the same
 * file. Preparation has to come before that call, because tables, upgrades and the full-text index
 * are settled during the open. Further tests count opens, retry after a failed one and pin the
 * text of the meta keys.
 */
#include "services/database/live_channel_db.h"

#include "database_fixture.h"
#include "live_rows_helpers.h"
#include "services/database/fts_text.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::columnNames;
using kivo::test::RawSqlite;
using kivo::test::runTask;

namespace {

// The fixture holds no database object. Each test creates its own, so it decides when the file is
// first opened and can open the same file several times in a row.
class LiveChannelDbSchemaTest : public kivo::test::DatabaseTest {
protected:
    QString dbPath() const { return rootFile(LiveChannelDb::kFileName); }
    // Writes a file from a fixture SQL script (the data root is created).
    void writeFixture(const QString &name) {
        // Runs before the LiveChannelDb under test makes its first call, so that the open meets an
        // existing file and has to upgrade it. The helper returns void because ASSERT_TRUE needs
        // that.
        QFile script(kivo::test::fixturePath(KIVO_TEST_DATA_DIR, name));
        ASSERT_TRUE(script.open(QIODevice::ReadOnly));
        // SQLite creates a missing file but not a missing folder, so the parent path has to exist
        // before the connection is opened.
        QDir().mkpath(QFileInfo(dbPath()).absolutePath());
        RawSqlite raw(dbPath());
        raw.exec(QString::fromUtf8(script.readAll()));
    }
    // Opens the database once through `db`.
    static void touch(LiveChannelDb &db) { runTask(db.meta(QStringLiteral("x"))); }
    // Lists schema objects of one type, sorted by name so that the result can be compared with a
    // fixed list. Names starting with "sqlite_" are left out, which drops the indexes SQLite makes
    // by itself for primary keys and unique columns. The pattern's own percent sign is not
    // followed by a digit, so arg() replaces %1 and leaves it alone.
    static QStringList names(RawSqlite &raw, const QString &type) {
        QStringList out;
        for (const auto &row :
             raw.rows(QStringLiteral(
                          "SELECT name FROM sqlite_master WHERE type = '%1' AND name NOT LIKE 'sqlite_%' "
                          "ORDER BY name")
                          .arg(type)))
            out.append(row.front());
        return out;
    }
};

// Compared as a whole list, so the order of the columns counts as well as their names. A column
// added to the table has to be added here at the same place.
const QStringList kChannelColumns{"id",           "source_id",         "title",          "play_url",
                                  "origin",       "thumbnail_url",     "group_name",     "channel_id",
                                  "channel_name", "stream_id",         "epg_channel_id", "server_item_id",
                                  "catchup_days", "http_headers_json", "is_adult"};
const QStringList kListingColumns{"id",         "source_id",    "group_name",   "family_key", "variant_count",
                                  "sort_title", "search_title", "catchup_days", "position",   "pos_rank",
                                  "name_rank",  "category_rank", "catchup_rank"};

TEST_F(LiveChannelDbSchemaTest, NewFileGetsTheWholeSchemaAndFullTextSearch) {
    // The constructor does not touch the file yet. The open happens in touch(), which asks for a
    // key nobody stored and ignores the answer.
    LiveChannelDb db(QStringLiteral("default"));
    touch(db);
    EXPECT_TRUE(db.ftsEnabled());
    RawSqlite raw(dbPath());
    EXPECT_EQ(raw.value(QStringLiteral("PRAGMA user_version")), QString::number(LiveChannelDb::kSchemaVersion));
    EXPECT_EQ(raw.value(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    EXPECT_EQ(columnNames(raw, QStringLiteral("live_channels")), kChannelColumns);
    EXPECT_EQ(columnNames(raw, QStringLiteral("live_listings")), kListingColumns);
    EXPECT_EQ(columnNames(raw, QStringLiteral("live_variants")),
              (QStringList{"family_key", "channel_id", "rank"}));
    EXPECT_EQ(columnNames(raw, QStringLiteral("live_meta")), (QStringList{"key", "value"}));
    // The list is in alphabetical order, as names() sorts it. A new index goes to its sorted
    // place, not to the end.
    EXPECT_EQ(names(raw, QStringLiteral("index")),
              (QStringList{"idx_listings_group_catchup", "idx_listings_group_pos", "idx_listings_order_catchup",
                           "idx_listings_order_category", "idx_listings_order_name", "idx_listings_order_pos",
                           "idx_listings_rank_catchup", "idx_listings_rank_category", "idx_listings_rank_name",
                           "idx_listings_rank_pos", "idx_listings_search", "idx_listings_source_group",
                           "idx_live_adult", "idx_live_channel_number", "idx_live_source", "idx_live_stream",
                           "idx_variants_family"}));
    // One trigger each after delete, insert and update keeps live_fts in step with live_channels.
    // Without them, row by row writes would leave the index behind.
    EXPECT_EQ(names(raw, QStringLiteral("trigger")),
              (QStringList{"live_channels_ad", "live_channels_ai", "live_channels_au"}));
    EXPECT_TRUE(names(raw, QStringLiteral("table")).contains(QStringLiteral("live_fts")));
    // The full-text definition has a version of its own in live_meta, apart from user_version.
    // Later tests change this marker to force a rebuild of live_fts alone.
    EXPECT_EQ(raw.value(QStringLiteral("SELECT value FROM live_meta WHERE key = 'fts_schema'")),
              QStringLiteral("4"));
    EXPECT_EQ(raw.value(QStringLiteral("SELECT value FROM live_meta WHERE key = 'fts5'")),
              QStringLiteral("1"));
}

TEST_F(LiveChannelDbSchemaTest, VersionFourFileGainsSearchTitleFilledFromSortTitle) {
    writeFixture(QStringLiteral("live_channels_v4.sql"));
    LiveChannelDb db(QStringLiteral("default"));
    // This one open has to do two things: add and fill the new column, and create the full-text
    // index over rows that are already there.
    touch(db);
    RawSqlite raw(dbPath());
    EXPECT_EQ(raw.value(QStringLiteral("PRAGMA user_version")), QString::number(LiveChannelDb::kSchemaVersion));
    const auto rows = raw.rows(QStringLiteral("SELECT id, search_title FROM live_listings ORDER BY id"));
    // ASSERT rather than EXPECT, because the next lines index rows[0] and rows[1] and would read
    // past the end of a shorter result.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (QStringList{"a", "alpha"}));
    EXPECT_EQ(rows[1], (QStringList{"b", "beta"}));
    // Channels written before full-text search existed are found through it.
    EXPECT_EQ(raw.value(QStringLiteral("SELECT COUNT(*) FROM live_fts WHERE live_fts MATCH 'beta'")),
              QStringLiteral("1"));
}

TEST_F(LiveChannelDbSchemaTest, VersionOneFileRunsEveryUpgradeStepButGetsNoCatchupIndex) {
    writeFixture(QStringLiteral("live_channels_v1.sql"));
    LiveChannelDb db(QStringLiteral("default"));
    touch(db);
    RawSqlite raw(dbPath());
    EXPECT_EQ(raw.value(QStringLiteral("PRAGMA user_version")), QString::number(LiveChannelDb::kSchemaVersion));
    const QStringList channelColumns = columnNames(raw, QStringLiteral("live_channels"));
    EXPECT_TRUE(channelColumns.contains(QStringLiteral("server_item_id")));
    EXPECT_TRUE(channelColumns.contains(QStringLiteral("is_adult")));
    EXPECT_TRUE(columnNames(raw, QStringLiteral("live_listings")).contains(QStringLiteral("search_title")));
    const QStringList indexes = names(raw, QStringLiteral("index"));
    EXPECT_TRUE(indexes.contains(QStringLiteral("idx_listings_source_group")));
    // contains() compares whole names, so idx_listings_group_catchup does not count as a match
    // here. The index is absent from the list for a new file too, so upgraded and new files agree.
    EXPECT_FALSE(indexes.contains(QStringLiteral("idx_listings_catchup")));
    // Joining text with NULL gives NULL in SQL, hence the IFNULL. The result "0|-" reads as:
    // is_adult was filled with 0 and server_item_id was left NULL for the old row.
    EXPECT_EQ(
        raw.value(QStringLiteral("SELECT is_adult || '|' || IFNULL(server_item_id, '-') FROM live_channels")),
        QStringLiteral("0|-"));
    EXPECT_EQ(raw.value(QStringLiteral("SELECT search_title FROM live_listings")), QStringLiteral("news hd"));
    // Meta values of the old file are kept.
    EXPECT_EQ(raw.value(QStringLiteral("SELECT value FROM live_meta WHERE key = 'family_key_logic'")),
              QStringLiteral("7"));
}

TEST_F(LiveChannelDbSchemaTest, WithoutFts5ThereIsNoIndexNoTriggerAndTheFlagIsOff) {
    LiveChannelDb db(QStringLiteral("default"));
    // Set before touch(), so that the very first open already runs as if FTS5 were missing.
    db.setFtsUnavailableForTesting(true);
    touch(db);
    EXPECT_FALSE(db.ftsEnabled());
    RawSqlite raw(dbPath());
    EXPECT_FALSE(names(raw, QStringLiteral("table")).contains(QStringLiteral("live_fts")));
    // Triggers must go together with the table. A trigger that writes to a table which does not
    // exist makes the write that fired it fail, so channels could no longer be stored.
    EXPECT_TRUE(names(raw, QStringLiteral("trigger")).isEmpty());
    EXPECT_EQ(raw.value(QStringLiteral("SELECT value FROM live_meta WHERE key = 'fts5'")),
              QStringLiteral("0"));
}

// Walks one file through three opens. The first creates everything, the second meets a known
// marker and an emptied index, and the third meets no marker. The raw connection stays open across
// the last two and prepares the file for each.
TEST_F(LiveChannelDbSchemaTest, FullTextTableOfAnUnknownSchemaIsRebuiltAndAKnownOneKept) {
    {
        LiveChannelDb db(QStringLiteral("default"));
        touch(db);
    }
    RawSqlite raw(dbPath());
    raw.exec(QStringLiteral("INSERT INTO live_channels (id, source_id, title, play_url, origin) "
                            "VALUES ('c1', 's', 'Alpha One', 'u', 'iptvM3u')"));
    // Schema "2" stays: a channel added behind the index's back is not refilled,
    // while dropped triggers come back.
    raw.exec(QStringLiteral("DROP TRIGGER live_channels_ai; DELETE FROM live_fts; "
                            "INSERT INTO live_channels (id, source_id, title, play_url, origin) "
                            "VALUES ('c2', 's', 'Beta Two', 'u', 'iptvM3u')"));
    // 'delete-all' empties the index of an external content table and leaves live_channels as it
    // is. From here on c1 and c2 are stored channels that no search can find.
    raw.exec(QStringLiteral("INSERT INTO live_fts(live_fts) VALUES('delete-all')"));
    {
        LiveChannelDb db(QStringLiteral("default"));
        touch(db);
        EXPECT_TRUE(db.ftsEnabled());
    }
    // MATCH is needed here. A plain SELECT on live_fts reads the rows of live_channels and would
    // show two rows even with an empty index.
    EXPECT_EQ(raw.value(QStringLiteral("SELECT COUNT(*) FROM live_fts WHERE live_fts MATCH 'beta'")),
              QStringLiteral("0"));
    // Three again, so the dropped insert trigger was created anew although the index itself was
    // left alone.
    EXPECT_EQ(names(raw, QStringLiteral("trigger")).size(), 3);

    // Unknown schema marker: dropped, created again and filled from live_channels.
    raw.exec(QStringLiteral("DELETE FROM live_meta WHERE key = 'fts_schema'"));
    {
        LiveChannelDb db(QStringLiteral("default"));
        touch(db);
        EXPECT_TRUE(db.ftsEnabled());
    }
    // The index was empty, so both hits come from the refill: "alpha" finds c1 (Alpha One) and
    // "beta" finds c2 (Beta Two).
    EXPECT_EQ(raw.value(QStringLiteral("SELECT COUNT(*) FROM live_fts WHERE live_fts MATCH 'beta OR alpha'")),
              QStringLiteral("2"));
    EXPECT_EQ(raw.value(QStringLiteral("SELECT value FROM live_meta WHERE key = 'fts_schema'")),
              QStringLiteral("4"));
}

TEST_F(LiveChannelDbSchemaTest, AFullTextIndexWithShortPrefixesIsRebuiltOnceWithLongerOnesOverTheRowsKept) {
    // The earlier definition: prefixes of one to three letters only.
    writeFixture(QStringLiteral("live_channels_v5_orders.sql"));
    RawSqlite raw(dbPath());
    const QString countSame = QStringLiteral("SELECT COUNT(*) FROM live_fts WHERE live_fts MATCH '\"same\"*'");
    const QString same = raw.value(QStringLiteral("SELECT COUNT(*) FROM live_channels WHERE title = 'Same'"));
    // Guards the comparisons below. With no such title in the fixture, 0 would equal 0 and prove
    // nothing.
    ASSERT_NE(same, QStringLiteral("0"));
    {
        LiveChannelDb db(QStringLiteral("default"));
        touch(db);
        EXPECT_TRUE(db.ftsEnabled());
        // Four letters and more are searched as before.
        LivePageQuery q;
        q.allowedSourceIds = {QStringLiteral("s"), QStringLiteral("t")};
        // The limit must not be smaller than the number of hits, or the page would be cut and its
        // size would no longer equal the count from SQL.
        q.limit = 200;
        q.query = QStringLiteral("same");
        // The expected number comes from the listings, not from the channels, because several
        // channels of one family share a single listing.
        EXPECT_EQ(QString::number(runTask(db.pageListings(q)).size()),
                  raw.value(QStringLiteral("SELECT COUNT(*) FROM live_listings l JOIN live_channels c ON c.id = l.id "
                                           "WHERE c.title = 'Same'")));
    }
    // sqlite_master keeps the text of the CREATE statement, so its end shows which prefix lengths
    // and which detail level the table really has.
    EXPECT_TRUE(raw.value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'live_fts'"))
                    .endsWith(QStringLiteral("prefix='1 2 3 4 5 6', detail=column)")));
    EXPECT_EQ(raw.value(QStringLiteral("SELECT value FROM live_meta WHERE key = 'fts_schema'")), QStringLiteral("4"));
    // The rebuild concerns the index alone: the fixture's 960 channels and the stored fingerprint
    // of source s have to come through it unchanged.
    EXPECT_EQ(raw.value(QStringLiteral("SELECT COUNT(*) FROM live_channels")), QStringLiteral("960"));
    EXPECT_EQ(raw.value(QStringLiteral("SELECT value FROM live_meta WHERE key = 'sfp:s'")), QStringLiteral("fp-s"));
    EXPECT_EQ(raw.value(countSame), same);
    EXPECT_EQ(raw.value(QStringLiteral("SELECT COUNT(*) FROM live_fts WHERE live_fts MATCH '\"e12\"*'")),
              raw.value(QStringLiteral("SELECT COUNT(*) FROM live_channels WHERE epg_channel_id LIKE 'e12%'")));
    // With rank 1 the check also compares the index with live_channels. For an external content
    // table the plain form looks only at the index itself. A mismatch is raised as an SQL error,
    // which tryExec reports.
    EXPECT_TRUE(raw.tryExec(QStringLiteral("INSERT INTO live_fts(live_fts, rank) VALUES('integrity-check', 1)")));
    EXPECT_EQ(names(raw, QStringLiteral("trigger")).size(), 3);

    // Rebuilt once: an entry of the index alone survives the next open.
    raw.exec(QStringLiteral("INSERT INTO live_fts(rowid, title) VALUES (999999, 'marker')"));
    {
        LiveChannelDb db(QStringLiteral("default"));
        touch(db);
    }
    // Row 999999 exists in the index but not in live_channels, which holds 960 rows. A second
    // rebuild would read live_channels and lose it, so one hit means that the index was kept.
    EXPECT_EQ(raw.value(QStringLiteral("SELECT COUNT(*) FROM live_fts WHERE live_fts MATCH 'marker'")),
              QStringLiteral("1"));
}

// A file written with the previous definition (token positions kept) opens
// with the index rebuilt once without them, over every row kept: words,
// prefixes, stream ids and words the tokenizer cuts in several tokens
// (Devanagari and Thai signs) are found as before.
TEST_F(LiveChannelDbSchemaTest, AFullTextIndexWithPositionsIsRebuiltWithoutThemOverEveryRow) {
    {
        // First a normal file with 303 channels: 300 plain ones and three with special titles. The
        // next block then turns its index back into the older form.
        LiveChannelDb db(QStringLiteral("default"));
        PackedRows rows = kivo::test::manyRows(300, QStringLiteral("s"));
        rows.push_back(kivo::test::liveRow(QStringLiteral("hi"), QStringLiteral("s"),
                                           QStringLiteral("हिन्दी समाचार"), QStringLiteral("India")));
        rows.push_back(kivo::test::liveRow(QStringLiteral("th"), QStringLiteral("s"), QStringLiteral("ข่าวไทย"),
                                           QStringLiteral("Thai")));
        rows.push_back(kivo::test::liveRow(QStringLiteral("xm"), QStringLiteral("s"), QStringLiteral("X-Men Café"),
                                           QStringLiteral("Films")));
        ASSERT_TRUE(runTask(db.replaceSourceLivePacked(std::move(rows), {}, {}, QStringLiteral("s"))));
    }
    {
        RawSqlite raw(dbPath());
        // The triggers go first, then the table they feed. They are not created again here, so the
        // open under test has to bring them back as well.
        for (const char *trigger : {"live_channels_ai", "live_channels_ad", "live_channels_au"})
            raw.exec(QStringLiteral("DROP TRIGGER ") + QLatin1String(trigger));
        raw.exec(QStringLiteral("DROP TABLE live_fts"));
        // This definition lacks detail=column, and FTS5 then stores token positions. 'rebuild'
        // fills it from live_channels, and marker 3 tells the next open that the definition is out
        // of date.
        raw.exec(QStringLiteral(
            "CREATE VIRTUAL TABLE live_fts USING fts5(title, channel_name, group_name, stream_id, epg_channel_id, "
            "content='live_channels', content_rowid='rowid', tokenize='unicode61 remove_diacritics 1', "
            "prefix='1 2 3 4 5 6')"));
        raw.exec(QStringLiteral("INSERT INTO live_fts(live_fts) VALUES('rebuild')"));
        raw.exec(QStringLiteral("UPDATE live_meta SET value = '3' WHERE key = 'fts_schema'"));
    }
    // Preconditions of the cases below: both words must really be cut into several tokens, or
    // finding them would not show that split words still work without positions.
    ASSERT_GT(FtsText::indexTokens(u"हिन्दी").size(), 1);
    ASSERT_GT(FtsText::indexTokens(u"ข่าวไทย").size(), 1);
    LiveChannelDb db(QStringLiteral("default"));
    touch(db);
    EXPECT_TRUE(db.ftsEnabled());
    EXPECT_EQ(runTask(db.countChannels(QStringLiteral("s"))), 303);
    auto search = [&](const QString &text) {
        LivePageQuery q;
        q.allowedSourceIds = {QStringLiteral("s")};
        // Above the 303 rows of the file, so that the query "c" with its 301 hits is not cut.
        q.limit = 400;
        q.query = text;
        QStringList ids;
        for (const LivePageEntry &entry : runTask(db.pageListings(q)))
            ids.append(entry.item.id);
        return ids;
    };
    // The last word of a query also matches as a prefix. "channel 17" therefore finds 17 and 170
    // to 179, which makes 11 of the 300 numbered rows. "c" finds the 300 titles with "Channel" and
    // also "Café", so 301. "1017" is the stream id of ch17, and "cafe" matches because the
    // tokenizer removes the accent.
    const struct {
        const char16_t *query;
        qsizetype hits;
        const char *first;
    } cases[] = {
        {u"हिन्दी", 1, "hi"}, {u"हिन्", 1, "hi"},    {u"समाचार", 1, "hi"},       {u"ข่าว", 1, "th"},
        {u"x-men", 1, "xm"},  {u"men cafe", 1, "xm"}, {u"channel 17", 11, "ch17"}, {u"1017", 1, "ch17"},
        {u"c", 301, nullptr}, {u"india", 1, "hi"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.query).toStdString());
        const QStringList ids = search(QString::fromUtf16(c.query));
        EXPECT_EQ(ids.size(), c.hits);
        // A null first means that only the number of hits matters. The check for an empty list
        // keeps front() from being called on it after a failed count.
        if (c.first && !ids.isEmpty()) {
            EXPECT_EQ(ids.front(), QString::fromLatin1(c.first));
        }
    }
    RawSqlite raw(dbPath());
    EXPECT_TRUE(raw.value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'live_fts'"))
                    .endsWith(QStringLiteral("detail=column)")));
    EXPECT_EQ(raw.value(QStringLiteral("SELECT value FROM live_meta WHERE key = 'fts_schema'")), QStringLiteral("4"));
    EXPECT_EQ(raw.value(QStringLiteral("SELECT COUNT(*) FROM live_listings")), QStringLiteral("303"));
    EXPECT_TRUE(raw.tryExec(QStringLiteral("INSERT INTO live_fts(live_fts, rank) VALUES('integrity-check', 1)")));
}

TEST_F(LiveChannelDbSchemaTest, CallersShareOneOpenAndCloseMakesTheNextCallOpenAgain) {
    LiveChannelDb db(QStringLiteral("default"));
    // Both calls are made before either is awaited, so they need the database at the same time.
    // The count of 1 shows that the second used the open of the first.
    auto a = db.meta(QStringLiteral("a"));
    auto b = db.setMeta(QStringLiteral("b"), QStringLiteral("1"));
    runTask(std::move(a));
    runTask(std::move(b));
    EXPECT_EQ(db.openCountForTesting(), 1);
    db.close();
    // The flag belongs to the open connection, not to the file: close() clears it, and the next
    // open sets it again.
    EXPECT_FALSE(db.ftsEnabled());
    EXPECT_EQ(runTask(db.meta(QStringLiteral("b"))), std::optional<QString>(QStringLiteral("1")));
    EXPECT_EQ(db.openCountForTesting(), 2);
    EXPECT_TRUE(db.ftsEnabled()); // the full-text synchronisation ran again
}

TEST_F(LiveChannelDbSchemaTest, FailedOpenIsForgottenSoTheNextCallRetries) {
    // The data root cannot be created while a file stands in its place.
    const QString root = dir.filePath(QStringLiteral("Documents/KIVO"));
    // A plain file at the path of the folder makes creating the folder fail, and with it the open.
    // The constructor still succeeds, as it opens nothing.
    dir.write(QStringLiteral("Documents/KIVO"), "not a folder");
    LiveChannelDb db(QStringLiteral("default"));
    EXPECT_ANY_THROW(runTask(db.meta(QStringLiteral("x"))));
    QFile::remove(root);
    AppDocuments::resetForTesting();
    // No value for the key is a normal answer and differs from the exception above: this time the
    // open worked on the same object.
    EXPECT_EQ(runTask(db.meta(QStringLiteral("x"))), std::nullopt);
    // The counter includes attempts that failed, so one failure and one success give 2.
    EXPECT_EQ(db.openCountForTesting(), 2);
}

TEST(LiveChannelDbKeys, MetaKeysEncodeSourceAndGroupAsUriComponents) {
    // Each part is encoded by itself before the parts are joined with ":". The colon in "a:b"
    // becomes %3A, so the separators stay unique and different pairs of source and group cannot
    // give the same key.
    EXPECT_EQ(LiveChannelDb::groupFpMetaKey(QStringLiteral("a:b"), QStringLiteral("News/HD")),
              QStringLiteral("gfp:a%3Ab:News%2FHD"));
    EXPECT_EQ(LiveChannelDb::groupFilledMetaKey(QStringLiteral("a:b"), QStringLiteral("News/HD")),
              QStringLiteral("gfilled:a%3Ab:News%2FHD"));
    EXPECT_EQ(LiveChannelDb::sourceFpMetaKey(QStringLiteral("s 1")), QStringLiteral("sfp:s%201"));
    // Encoding works on UTF-8 bytes, so "é" becomes the two escapes %C3%A9, while parentheses stay
    // as they are. The keys are stored in files, so another encoding would no longer find the old
    // values.
    EXPECT_EQ(LiveChannelDb::sourceLiveDumpAtMetaKey(QStringLiteral("é(x)")),
              QStringLiteral("slive_at:%C3%A9(x)"));
}

} // namespace
