/*
 * Drives EpgProgramDb on a real file and looks at the outcome from two sides: through its own read
 * methods, and through RawSqlite on the same path for the schema and the stored rows. The
 * migration tests write a file in an older layout by hand, close that handle and let the first
 * call on EpgProgramDb open and upgrade it. The ingest tests insert rows under
 * stagingFeedUrl(url), where readers do not see them, until replaceFeedFromStaging puts them in
 * place of the feed's stored rows. Tables name a feed by an id or by the hash of its address, and
 * the fixture's conditions translate an address into either. A manual clock makes stored times
 * predictable.
 */
#include "services/database/epg_program_db.h"

#include "database_fixture.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <random>
#include <string>

using namespace kivo;
using kivo::test::RawSqlite;
using kivo::test::runTask;

namespace {

constexpr qint64 kHour = 3'600'000;
constexpr qint64 kBase = 1'767'225'600'000; // 2026-01-01T00:00:00Z

// Fills all eight columns. Those not given hold an unset QVariant, which is stored as NULL; tests
// that need an image, a catch-up id or an archive flag replace the value afterwards.
PackedRow programme(const QString &channel, qint64 startMs, qint64 endMs, const QString &title,
                    const QVariant &description = {}) {
    return PackedRow{{QStringLiteral("channel_id"), channel},
                     {QStringLiteral("start_ms"), startMs},
                     {QStringLiteral("end_ms"), endMs},
                     {QStringLiteral("title"), title},
                     {QStringLiteral("description"), description},
                     {QStringLiteral("image_url"), QVariant()},
                     {QStringLiteral("catchup_id"), QVariant()},
                     {QStringLiteral("has_archive"), 0}};
}

// `n` hour-long programmes of one channel from kBase on.
PackedRows schedule(const QString &channel, int n, const QString &prefix = QStringLiteral("Show")) {
    // Each programme ends at the millisecond the next one starts. Three of them run from kBase to
    // kBase + 3 h as "Show 0" to "Show 2". Window reads include their bounds, so a window ending
    // at kBase + 1 h also takes "Show 1".
    PackedRows rows;
    for (int i = 0; i < n; ++i)
        rows.push_back(programme(channel, kBase + i * kHour, kBase + (i + 1) * kHour,
                                 prefix + QLatin1Char(' ') + QString::number(i)));
    return rows;
}

QStringList titles(const std::vector<EpgProgram> &programs) {
    // Order and repeats are kept, so comparing the lists checks sorting and duplicates as well as
    // content.
    QStringList out;
    for (const EpgProgram &p : programs)
        out << p.title;
    return out;
}

// The channel and programme tables of versions 3 and 4, rows keyed by a feed id.
void createFeedIdTables(RawSqlite &old) {
    // Ordinary rowid tables, with the primary key as a separate index. The version 4 test relies
    // on this, because it expects the upgrade to turn the programme table into a WITHOUT ROWID
    // one. The key table is left to the callers, as its columns differ between the two versions.
    old.exec("CREATE TABLE epg_channels (feed_id INTEGER NOT NULL, exact_id TEXT NOT NULL, display_name "
             "TEXT NOT NULL, PRIMARY KEY (feed_id, exact_id))");
    old.exec("CREATE TABLE epg_programs (feed_id INTEGER NOT NULL, channel_id TEXT NOT NULL, start_ms "
             "INTEGER NOT NULL, end_ms INTEGER NOT NULL, title TEXT NOT NULL, description TEXT, image_url "
             "TEXT, catchup_id TEXT, has_archive INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (feed_id, "
             "channel_id, start_ms, end_ms, title))");
    old.exec("CREATE INDEX idx_epg_ch_exact ON epg_channels(exact_id)");
    old.exec("CREATE INDEX idx_epg_prog_ch_window ON epg_programs(channel_id, start_ms, end_ms)");
}

// A new fixture object is built for each test, so the clock starts from the same moment in all of
// them.
class EpgProgramDbTest : public kivo::test::DatabaseTest {
protected:
    QString dbPath() const { return rootFile(EpgProgramDb::kFileName); }
    // Three feeds with programmes, channels and feed rows.
    void fillThreeFeeds(EpgProgramDb &db) {
        for (const char *feed : {"http://a/guide.xml", "http://b/guide.xml", "http://c/guide.xml"}) {
            // The single character at position 7 is the letter after the scheme, so the channels
            // are ch.a, ch.b and ch.c. Each feed gets three programmes, one channel and one feed
            // row.
            const QString url = QString::fromLatin1(feed);
            runTask(db.insertPrograms(url, schedule(QStringLiteral("ch.") + url.mid(7, 1), 3)));
            runTask(
                db.insertChannels(url, {{QStringLiteral("ch.") + url.mid(7, 1), QStringLiteral("Channel")}}));
            // Needed for the feed row: inserting programmes and channels does not write one.
            runTask(db.touchFeed(url, 3));
        }
    }
    // Rows name their feed by its id.
    static QString feedIs(const QString &url) {
        // A condition for use after WHERE. For an address without a key row the subquery gives
        // NULL and the condition holds for no row, so a count of 0 can mean an unknown feed as
        // well as an empty one.
        return QStringLiteral("feed_id = (SELECT id FROM epg_feed_keys WHERE address_hash = '%1')")
            .arg(EpgProgramDb::feedKey(url));
    }
    // The feed row of an address, by its hash.
    static QString feedRowIs(const QString &url) {
        return QStringLiteral("address_hash = '%1'").arg(EpgProgramDb::feedKey(url));
    }
    // The number comes back as text, which is why the tests compare it with strings such as "3".
    // An empty condition counts the whole table.
    QString count(RawSqlite &raw, const char *table, const QString &where = {}) {
        return raw.value(
            QStringLiteral("SELECT COUNT(*) FROM %1%2")
                .arg(QLatin1String(table), where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where));
    }
    // In microseconds: divided by 1000 this is the 1700000000123 that the tests find in
    // applied_at_ms.
    ManualClock clock{1'700'000'000'123'000};
    // Passed by the tests that hand over 450 rows or more in a single call.
    EpgProgramDb::Options headless{WorkPacer::headless()};
};

// Checks the whole layout of a new file: version, journal mode, columns and indexes, and then that
// the statements in use can be answered from those indexes.
TEST_F(EpgProgramDbTest, OpeningCreatesTheSchemaInWalMode) {
    EpgProgramDb db(QStringLiteral("default"), clock);
    // Building the object opens nothing; the file is opened by the first call that needs it.
    EXPECT_EQ(db.openCountForTesting(), 0);
    runTask(db.ensureOpen());
    RawSqlite raw(dbPath());
    EXPECT_EQ(raw.value("PRAGMA user_version"), "6");
    EXPECT_EQ(raw.value("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(kivo::test::columnNames(raw, "epg_feed_keys"), QStringList({"id", "address_hash"}));
    EXPECT_EQ(kivo::test::columnNames(raw, "epg_feeds"),
              QStringList({"address_hash", "program_count", "applied_at_ms"}));
    EXPECT_EQ(kivo::test::columnNames(raw, "epg_channels"),
              QStringList({"feed_id", "exact_id", "display_name"}));
    EXPECT_EQ(kivo::test::columnNames(raw, "epg_programs"),
              QStringList({"feed_id", "channel_id", "start_ms", "end_ms", "title", "description", "image_url",
                           "catchup_id", "has_archive"}));
    // Indexes that SQLite makes by itself for PRIMARY KEY and UNIQUE have no SQL text, so this
    // condition leaves only those created by a statement.
    const auto indexes =
        raw.rows("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name");
    QStringList names;
    for (const QStringList &row : indexes)
        names << row.value(0);
    EXPECT_EQ(names, QStringList({"idx_epg_prog_ch_window"}));
    // The channel window reads its index; the writes and deletes of a feed's
    // rows go by the keys.
    const auto plan = [&](const QString &sql) {
        // The last column of EXPLAIN QUERY PLAN is the readable description of a step. The
        // statement is only planned and not run, so its parameters can stay unbound.
        QStringList lines;
        for (const QStringList &row : raw.rows(QStringLiteral("EXPLAIN QUERY PLAN ") + sql))
            lines << row.last();
        return lines.join(u'\n');
    };
    // Without this index a read of one channel's window would have to go through the programmes of
    // other channels too.
    EXPECT_TRUE(plan(QStringLiteral("SELECT title FROM epg_programs WHERE channel_id = ? AND end_ms >= ? AND "
                                    "start_ms <= ? GROUP BY channel_id, start_ms, end_ms, title ORDER BY "
                                    "start_ms ASC LIMIT ?"))
                    .contains(QStringLiteral("INDEX idx_epg_prog_ch_window")));
    // SQLite writes SCAN for a step that walks a whole table or index and SEARCH for one that goes
    // by key. A delete by feed can search as long as feed_id is the first column of the key.
    for (const char *sql : {"DELETE FROM epg_programs WHERE feed_id = ?", "DELETE FROM epg_channels WHERE feed_id = ?",
                            "INSERT OR REPLACE INTO epg_channels (feed_id, exact_id, display_name) VALUES (?, ?, ?)"}) {
        const QString text = plan(QString::fromLatin1(sql));
        EXPECT_FALSE(text.contains(QStringLiteral("SCAN"))) << sql << "\n" << text.toStdString();
    }
    // Staged rows live in the connection's temporary database, not in the file.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'epg_staged%'"), "0");
}

// The oldest layout: rows name their feed by its full address, and rows being staged sit in the
// same table as the stored ones.
TEST_F(EpgProgramDbTest, AVersionOneFileKeepsEveryRowAndDropsItsStagedRows) {
    // The marked address under which the staged row is filed below; it is all that sets that row
    // apart from a stored one in this layout.
    const QString staged = EpgProgramDb::stagingFeedUrl(QStringLiteral("http://a"));
    {
        // The file is written before EpgProgramDb has had a chance to create its folder.
        QDir().mkpath(QFileInfo(dbPath()).absolutePath());
        // Lives only in this block, so the old file has no other connection when EpgProgramDb
        // opens and rebuilds it.
        RawSqlite old(dbPath());
        old.exec("PRAGMA journal_mode=WAL");
        old.exec(
            "CREATE TABLE epg_feeds (url TEXT PRIMARY KEY NOT NULL, program_count INTEGER NOT NULL DEFAULT 0,"
            " applied_at_ms INTEGER NOT NULL DEFAULT 0)");
        old.exec("CREATE TABLE epg_channels (feed_url TEXT NOT NULL, exact_id TEXT NOT NULL, display_name "
                 "TEXT NOT "
                 "NULL, PRIMARY KEY (feed_url, exact_id))");
        old.exec("CREATE INDEX idx_epg_ch_exact ON epg_channels(exact_id)");
        old.exec("CREATE TABLE epg_programs (feed_url TEXT NOT NULL, channel_id TEXT NOT NULL, start_ms "
                 "INTEGER NOT "
                 "NULL, end_ms INTEGER NOT NULL, title TEXT NOT NULL, description TEXT, image_url TEXT, "
                 "catchup_id "
                 "TEXT, has_archive INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (feed_url, channel_id, start_ms, "
                 "end_ms, title))");
        old.exec("CREATE INDEX idx_epg_prog_ch_start ON epg_programs(channel_id, start_ms)");
        old.exec("CREATE INDEX idx_epg_prog_ch_window ON epg_programs(channel_id, start_ms, end_ms)");
        old.exec("CREATE INDEX idx_epg_prog_feed ON epg_programs(feed_url)");
        // Names the layout. Without it the file would report 0, the value of a file just created.
        old.exec("PRAGMA user_version = 1");
        old.exec("INSERT INTO epg_feeds VALUES ('http://a', 2, 7)");
        old.exec("INSERT INTO epg_channels VALUES ('http://a', 'c', 'Café ☕')");
        // Two stored programmes and a staged one. The staged row has the channel and times of
        // "Première", so it would show up in the window read and in the count if the upgrade took
        // it for stored data.
        old.exec(
            QStringLiteral("INSERT INTO epg_programs VALUES ('http://a', 'c', %1, %2, 'Première', 'Über', "
                           "'http://img/1.png', 'cu1', 1), ('http://a', 'c', %2, %3, 'Next', NULL, NULL, "
                           "NULL, 0), ('%4', 'c', %1, %2, 'Half written', NULL, NULL, NULL, 0)")
                .arg(kBase)
                .arg(kBase + kHour)
                .arg(kBase + 2 * kHour)
                .arg(staged));
    }
    EpgProgramDb db(QStringLiteral("default"), clock);
    // The first call on db opens the file, which brings it to the current layout before the read
    // runs.
    const std::vector<EpgProgram> got =
        runTask(db.programsForChannel(QStringLiteral("c"), kBase, kBase + 2 * kHour));
    EXPECT_EQ(titles(got), QStringList({"Première", "Next"}));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].description, "Über");
    EXPECT_EQ(got[0].imageUrl, "http://img/1.png");
    EXPECT_EQ(got[0].catchupId, "cu1");
    EXPECT_TRUE(got[0].hasArchive);
    // Two of the three old rows: the staged one was dropped and not merely kept out of the window.
    EXPECT_EQ(runTask(db.countPrograms()), 2);
    EXPECT_TRUE(runTask(db.hasFeed(QStringLiteral("http://a"))));
    EXPECT_EQ(runTask(db.loadChannelNames()).value(QStringLiteral("c")), "Café ☕");

    RawSqlite raw(dbPath());
    EXPECT_EQ(raw.value("PRAGMA user_version"), "6");
    // A single key row, for the stored feed. The marked staging address must not have been given
    // an id of its own.
    EXPECT_EQ(raw.rows("SELECT address_hash FROM epg_feed_keys"),
              (std::vector<QStringList>{{EpgProgramDb::feedKey(QStringLiteral("http://a"))}}));
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('idx_epg_prog_ch_start', "
                        "'idx_epg_prog_feed', 'epg_staged_programs')"),
              "0");
}

// In this layout staged programmes have a table of their own, while staged channels still share
// the table of the stored ones. Addresses are repeated in each row and must be gone afterwards.
TEST_F(EpgProgramDbTest, AVersionTwoFileKeepsEveryRowUnderFeedIdsAndTheAddressOnce) {
    const QString secret = QStringLiteral("http://panel.example/xmltv.php?username=u1&password=p1");
    const QString other = QStringLiteral("http://b/guide.xml");
    {
        QDir().mkpath(QFileInfo(dbPath()).absolutePath());
        RawSqlite old(dbPath());
        old.exec("PRAGMA journal_mode=WAL");
        old.exec(
            "CREATE TABLE epg_feeds (url TEXT PRIMARY KEY NOT NULL, program_count INTEGER NOT NULL DEFAULT 0,"
            " applied_at_ms INTEGER NOT NULL DEFAULT 0)");
        old.exec(
            "CREATE TABLE epg_channels (feed_url TEXT NOT NULL, exact_id TEXT NOT NULL, display_name TEXT "
            "NOT NULL, PRIMARY KEY (feed_url, exact_id))");
        old.exec("CREATE INDEX idx_epg_ch_exact ON epg_channels(exact_id)");
        // The column list both tables share, without its closing bracket: epg_programs goes on
        // with a primary key, while the staging table only closes the bracket and can so hold
        // repeated rows.
        const char *columns =
            " (feed_url TEXT NOT NULL, channel_id TEXT NOT NULL, start_ms INTEGER NOT NULL, "
            "end_ms INTEGER NOT NULL, title TEXT NOT NULL, description TEXT, image_url TEXT, "
            "catchup_id TEXT, has_archive INTEGER NOT NULL DEFAULT 0";
        old.exec(QStringLiteral("CREATE TABLE epg_programs%1, PRIMARY KEY (feed_url, channel_id, start_ms, "
                                "end_ms, title))")
                     .arg(QLatin1String(columns)));
        old.exec("CREATE INDEX idx_epg_prog_ch_window ON epg_programs(channel_id, start_ms, end_ms)");
        old.exec(QStringLiteral("CREATE TABLE epg_staged_programs%1)").arg(QLatin1String(columns)));
        old.exec("PRAGMA user_version = 2");
        old.exec(
            QStringLiteral("INSERT INTO epg_feeds VALUES ('%1', 2, 7), ('%2', 1, 8)").arg(secret, other));
        // The third row is a staged channel under the same id as a stored one. Carried over, it
        // could turn the name "Dee" into "Half" and would raise the channel count of that feed to
        // 2.
        old.exec(QStringLiteral("INSERT INTO epg_channels VALUES ('%1', 'c', 'Café'), ('%2', 'd', 'Dee'), "
                                "('kivo-staging:%2', 'd', 'Half')")
                     .arg(secret, other));
        // The call with two strings fills %1 and %2 together. Each chained call then takes the
        // lowest number left, so the three times go to %3, %4 and %5.
        old.exec(
            QStringLiteral("INSERT INTO epg_programs VALUES ('%1', 'c', %3, %4, 'Première', 'Über', "
                           "'http://img/1.png', 'cu1', 1), ('%1', 'c', %4, %5, 'Next', NULL, NULL, NULL, 0), "
                           "('%2', 'd', %3, %4, 'Dee show', NULL, NULL, NULL, 0)")
                .arg(secret, other)
                .arg(kBase)
                .arg(kBase + kHour)
                .arg(kBase + 2 * kHour));
        // Has the channel, times and feed marker of a half-finished ingest. It must not appear
        // among the three programmes counted below.
        old.exec(QStringLiteral("INSERT INTO epg_staged_programs VALUES ('kivo-staging:%1', 'c', %2, %3, "
                                "'Half written', NULL, NULL, NULL, 0)")
                     .arg(other)
                     .arg(kBase)
                     .arg(kBase + kHour));
    }
    EpgProgramDb db(QStringLiteral("default"), clock);
    const std::vector<EpgProgram> got =
        runTask(db.programsForChannel(QStringLiteral("c"), kBase, kBase + 2 * kHour));
    EXPECT_EQ(titles(got), QStringList({"Première", "Next"}));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].description, "Über");
    EXPECT_EQ(got[0].catchupId, "cu1");
    EXPECT_TRUE(got[0].hasArchive);
    EXPECT_EQ(titles(runTask(db.programsForChannel(QStringLiteral("d"), kBase, kBase + kHour))),
              QStringList({"Dee show"}));
    EXPECT_EQ(runTask(db.countPrograms()), 3);
    // The file holds only hashes, so listFeedUrls can give an address back just for those the
    // caller names; both are named here.
    EXPECT_EQ(runTask(db.listFeedUrls({secret, other})), QSet<QString>({secret, other}));
    EXPECT_TRUE(runTask(db.hasFeed(secret)));
    const QHash<QString, QString> names = runTask(db.loadChannelNames());
    EXPECT_EQ(names, (QHash<QString, QString>{{"c", "Café"}, {"d", "Dee"}}));

    RawSqlite raw(dbPath());
    EXPECT_EQ(raw.value("PRAGMA user_version"), "6");
    // feedIs looks the id up in the key table, so this shows at once that the rows were kept and
    // that their ids fit that table.
    EXPECT_EQ(count(raw, "epg_programs", feedIs(secret)), "2");
    EXPECT_EQ(count(raw, "epg_channels", feedIs(other)), "1");
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM sqlite_master WHERE name = 'epg_staged_programs'"), "0");
    // The address with its login is stored as its hash only.
    EXPECT_EQ(count(raw, "epg_feed_keys", feedRowIs(secret)), "1");
    EXPECT_EQ(count(raw, "epg_feeds", feedRowIs(secret)), "1");
    // The old tables are gone with their copies of it.
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM sqlite_master WHERE sql LIKE '%feed_url%'"), "0");

    // A new ingest of the migrated feed replaces it.
    runTask(db.insertPrograms(EpgProgramDb::stagingFeedUrl(secret), schedule(QStringLiteral("c"), 1)));
    runTask(db.replaceFeedFromStaging(secret, 1));
    EXPECT_EQ(titles(runTask(db.programsForChannel(QStringLiteral("c"), kBase, kBase + 2 * kHour))),
              QStringList({"Show 0"}));
    // The swapped feed now has one programme and the other feed still has its own.
    EXPECT_EQ(runTask(db.countPrograms()), 2);
}

// Here the rows already use feed ids, but two small tables still hold the addresses. The upgrade
// has to replace those, and the end of the test searches the raw files for what may remain.
TEST_F(EpgProgramDbTest, AVersionThreeFileKeepsEveryProgrammeAndNoAddressInTheFile) {
    // The two login words occur nowhere else in the data, so finding one of them in a file can
    // only come from this address.
    const QString secret =
        QStringLiteral("http://panel.example/xmltv.php?username=plantedUser&password=plantedPass");
    const QString other = QStringLiteral("http://b/guide.xml");
    {
        QDir().mkpath(QFileInfo(dbPath()).absolutePath());
        RawSqlite old(dbPath());
        old.exec("PRAGMA journal_mode=WAL");
        old.exec(
            "CREATE TABLE epg_feeds (url TEXT PRIMARY KEY NOT NULL, program_count INTEGER NOT NULL DEFAULT 0,"
            " applied_at_ms INTEGER NOT NULL DEFAULT 0)");
        // In this version the key table stores the address itself, as epg_feeds does; the upgrade
        // has to turn both into hashes.
        old.exec("CREATE TABLE epg_feed_keys (id INTEGER PRIMARY KEY, url TEXT NOT NULL UNIQUE)");
        createFeedIdTables(old);
        old.exec("PRAGMA user_version = 3");
        // Ids 7 and 9 instead of 1 and 2, so that an upgrade which handed out ids anew would be
        // noticed.
        old.exec(QStringLiteral("INSERT INTO epg_feed_keys VALUES (7, '%1'), (9, '%2')").arg(secret, other));
        old.exec(
            QStringLiteral("INSERT INTO epg_feeds VALUES ('%1', 500, 11), ('%2', 1, 12)").arg(secret, other));
        old.exec("INSERT INTO epg_channels VALUES (7, 'c0', 'Café'), (9, 'd', 'Dee')");
        // Enough rows that the feed tables and the programmes share no page.
        old.exec("BEGIN");
        // i % 5 picks the channel and i / 5 the hour, which gives 100 programmes for each of five
        // channels. For i = 498 that is channel c3, hour 99 and the title "Show 498".
        for (int i = 0; i < 500; ++i)
            old.exec(
                QStringLiteral("INSERT INTO epg_programs VALUES (7, 'c%1', %2, %3, 'Show %4', '%5', NULL, "
                               "'cu%4', 1)")
                    .arg(i % 5)
                    .arg(kBase + (i / 5) * kHour)
                    .arg(kBase + (i / 5 + 1) * kHour)
                    .arg(i)
                    .arg(QString(100, QLatin1Char('d'))));
        old.exec(QStringLiteral("INSERT INTO epg_programs VALUES (9, 'd', %1, %2, 'Dee show', NULL, NULL, "
                                "NULL, 0)")
                     .arg(kBase)
                     .arg(kBase + kHour));
        // Must come before the handle is closed, since SQLite rolls back a transaction that is
        // still open then.
        old.exec("COMMIT");
    }
    EpgProgramDb db(QStringLiteral("default"), clock);
    // The 500 rows of the first feed and the one of the second.
    EXPECT_EQ(runTask(db.countPrograms()), 501);
    const std::vector<EpgProgram> got =
        runTask(db.programsForChannel(QStringLiteral("c3"), kBase, kBase + 200 * kHour));
    // The titles of c3 are 3, 8, 13 and so on up to 498, and the window of 200 hours covers all
    // 100 of them. The size is asserted because index 99 is read next.
    ASSERT_EQ(got.size(), 100u);
    EXPECT_EQ(got[0].title, "Show 3");
    EXPECT_EQ(got[99].title, "Show 498");
    EXPECT_EQ(got[99].catchupId, "cu498");
    EXPECT_TRUE(got[99].hasArchive);
    // A window of a single instant still finds the programme that starts at it.
    EXPECT_EQ(titles(runTask(db.programsForChannel(QStringLiteral("d"), kBase, kBase))),
              QStringList({"Dee show"}));
    EXPECT_TRUE(runTask(db.hasFeed(secret)));
    EXPECT_TRUE(runTask(db.hasFeed(other)));
    // Only the first address is named in the call, so the second feed comes back as its hash.
    EXPECT_EQ(runTask(db.listFeedUrls({secret})), QSet<QString>({secret, EpgProgramDb::feedKey(other)}));
    EXPECT_EQ(runTask(db.loadChannelNames()), (QHash<QString, QString>{{"c0", "Café"}, {"d", "Dee"}}));
    {
        RawSqlite raw(dbPath());
        EXPECT_EQ(raw.value("PRAGMA user_version"), "6");
        // The feed ids stay: the programme rows were not rewritten.
        EXPECT_EQ(raw.value(QStringLiteral("SELECT id FROM epg_feed_keys WHERE ") + feedRowIs(secret)), "7");
        EXPECT_EQ(count(raw, "epg_programs", QStringLiteral("feed_id = 7")), "500");
        // Both numbers come from the old feed row: 11 shows that the upgrade carried the time over
        // and did not stamp the feed with the clock.
        EXPECT_EQ(
            raw.value(QStringLiteral("SELECT program_count || ' ' || applied_at_ms FROM epg_feeds WHERE ") +
                      feedRowIs(secret)),
            "500 11");
    }
    // A later swap of the migrated feed replaces its rows.
    runTask(db.insertPrograms(EpgProgramDb::stagingFeedUrl(secret), schedule(QStringLiteral("c0"), 1)));
    runTask(db.replaceFeedFromStaging(secret, 1));
    // One new programme in place of the 500, and the single one of the other feed.
    EXPECT_EQ(runTask(db.countPrograms()), 2);

    // Once the log is folded into the file, no file of the database holds the login.
    db.close();
    // A temporary handle that closes at the end of the statement. The checkpoint writes the newest
    // pages over the old ones in the file and empties the log; before that, the file could still
    // hold the former content.
    RawSqlite(dbPath()).exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const QDir folder = QFileInfo(dbPath()).absoluteDir();
    // The pattern takes in the files SQLite keeps beside the database, which share its name and
    // add an ending.
    for (const QString &name : folder.entryList({EpgProgramDb::kFileName + QLatin1Char('*')}, QDir::Files)) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        // Searched as bytes and not by SQL, because deleted content can stay in unused parts of a
        // SQLite file where no query sees it.
        const QByteArray bytes = file.readAll();
        EXPECT_FALSE(bytes.contains("plantedUser")) << name.toStdString();
        EXPECT_FALSE(bytes.contains("plantedPass")) << name.toStdString();
    }
}

// From this version on only hashes are stored, so the upgrade is about the programme table: the
// rows move into a table that is itself ordered by the primary key.
TEST_F(EpgProgramDbTest, AVersionFourFileKeepsEveryProgrammeInATableOrderedByItsKey) {
    const QString a = QStringLiteral("http://a/guide.xml");
    const QString b = QStringLiteral("http://b/guide.xml");
    {
        QDir().mkpath(QFileInfo(dbPath()).absolutePath());
        RawSqlite old(dbPath());
        old.exec("PRAGMA journal_mode=WAL");
        old.exec("CREATE TABLE epg_feeds (address_hash TEXT PRIMARY KEY NOT NULL, program_count INTEGER NOT "
                 "NULL DEFAULT 0, applied_at_ms INTEGER NOT NULL DEFAULT 0)");
        old.exec("CREATE TABLE epg_feed_keys (id INTEGER PRIMARY KEY, address_hash TEXT NOT NULL UNIQUE)");
        createFeedIdTables(old);
        old.exec("PRAGMA user_version = 4");
        old.exec(QStringLiteral("INSERT INTO epg_feed_keys VALUES (3, '%1'), (8, '%2')")
                     .arg(EpgProgramDb::feedKey(a), EpgProgramDb::feedKey(b)));
        old.exec(QStringLiteral("INSERT INTO epg_feeds VALUES ('%1', 600, 21), ('%2', 2, 22)")
                     .arg(EpgProgramDb::feedKey(a), EpgProgramDb::feedKey(b)));
        old.exec("INSERT INTO epg_channels VALUES (3, 'c0', 'Zéro'), (3, 'c1', 'One'), (8, 'd', 'Dee')");
        // Written as a guide lists them: by start across channels.
        old.exec("BEGIN");
        // i % 3 picks the channel and i / 3 the hour, so each channel gets 200 programmes. Odd
        // numbers carry a catch-up id and the archive flag; even ones have NULL and 0.
        for (int i = 0; i < 600; ++i)
            old.exec(
                QStringLiteral("INSERT INTO epg_programs VALUES (3, 'c%1', %2, %3, 'Show %4', 'About %4', "
                               "'http://img/%4.jpg', %5, %6)")
                    .arg(i % 3)
                    .arg(kBase + (i / 3) * kHour)
                    .arg(kBase + (i / 3 + 1) * kHour)
                    .arg(i)
                    .arg(i % 2 ? QStringLiteral("'cu%1'").arg(i) : QStringLiteral("NULL"))
                    .arg(i % 2));
        // The second feed repeats "Show 0" of c0 but without an image. That makes 602 stored rows
        // while the window of c0 still gives 200, and the image tells which of the two copies was
        // read.
        old.exec(
            QStringLiteral("INSERT INTO epg_programs VALUES (8, 'd', %1, %2, 'Dee one', NULL, NULL, NULL, "
                           "0), (8, 'c0', %1, %2, 'Show 0', 'About 0', NULL, NULL, 0)")
                .arg(kBase)
                .arg(kBase + kHour));
        old.exec("COMMIT");
    }
    EpgProgramDb db(QStringLiteral("default"), clock);
    EXPECT_EQ(runTask(db.countPrograms()), 602);
    for (int c = 0; c < 3; ++c) {
        const std::vector<EpgProgram> got =
            runTask(db.programsForChannel(QStringLiteral("c%1").arg(c), kBase, kBase + 300 * kHour));
        // The copy of "Show 0" in the second feed folds into the first.
        ASSERT_EQ(got.size(), 200u) << c;
        // Reverses the numbering used for filling: k = 5 on channel 1 gives i = 16, and 16 % 3 = 1
        // with 16 / 3 = 5.
        for (size_t k = 0; k < got.size(); ++k) {
            const int i = int(k) * 3 + c;
            EXPECT_EQ(got[k].title, QStringLiteral("Show %1").arg(i));
            EXPECT_EQ(got[k].start.msSinceEpoch(), kBase + qint64(k) * kHour);
            EXPECT_EQ(got[k].description, QStringLiteral("About %1").arg(i));
            EXPECT_EQ(got[k].imageUrl, QStringLiteral("http://img/%1.jpg").arg(i));
            // A NULL has to come back as nullopt and not as an empty string, so the comparison is
            // made on the optional.
            EXPECT_EQ(got[k].catchupId,
                      i % 2 ? std::optional<QString>(QStringLiteral("cu%1").arg(i)) : std::nullopt);
            EXPECT_EQ(got[k].hasArchive, i % 2 == 1);
        }
    }
    EXPECT_EQ(titles(runTask(db.programsForChannel(QStringLiteral("d"), kBase, kBase))),
              QStringList({"Dee one"}));
    EXPECT_EQ(runTask(db.listFeedUrls({a, b})), QSet<QString>({a, b}));
    EXPECT_EQ(runTask(db.loadChannelNames()),
              (QHash<QString, QString>{{"c0", "Zéro"}, {"c1", "One"}, {"d", "Dee"}}));
    {
        RawSqlite raw(dbPath());
        EXPECT_EQ(raw.value("PRAGMA user_version"), "6");
        // The separate channel index of the old layout must not survive the upgrade.
        EXPECT_EQ(raw.value("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_epg_ch_exact'"), "0");
        // Without a rowid the rows are kept in the tree of the primary key, so programmes of one
        // feed and channel lie together, ordered by start.
        EXPECT_EQ(raw.value("SELECT COUNT(*) FROM sqlite_master WHERE name = 'epg_programs' AND sql LIKE "
                            "'%WITHOUT ROWID%'"),
                  "1");
        // Only the window index is expected. An old programme table left over from the upgrade
        // would make this 2.
        EXPECT_EQ(raw.value("SELECT COUNT(*) FROM sqlite_master WHERE name = 'epg_programs_v4' OR name = "
                            "'idx_epg_prog_ch_window'"),
                  "1");
        EXPECT_EQ(count(raw, "epg_programs", QStringLiteral("feed_id = 3")), "600");
        EXPECT_EQ(
            raw.value("SELECT program_count || ' ' || applied_at_ms FROM epg_feeds WHERE address_hash = '" +
                      EpgProgramDb::feedKey(a) + "'"),
            "600 21");
    }
    // The migrated feed is replaced by a later swap.
    runTask(db.insertPrograms(EpgProgramDb::stagingFeedUrl(a), schedule(QStringLiteral("c0"), 2)));
    runTask(db.replaceFeedFromStaging(a, 2));
    // Two new programmes replace the 600, and the two of the second feed stay, its copy of "Show
    // 0" included.
    EXPECT_EQ(runTask(db.countPrograms()), 4);
}

// Follows one ingest: staged rows are invisible to reads and counts, the swap stores them in key
// order with the first copy of a repeated programme, and a second swap has nothing to take.
TEST_F(EpgProgramDbTest, StagedRowsStayOutOfReadsAndLandSortedByChannelAndStart) {
    EpgProgramDb db(QStringLiteral("default"), clock);
    const QString url = QStringLiteral("http://a");
    const QString staged = EpgProgramDb::stagingFeedUrl(url);
    runTask(db.insertPrograms(url, schedule(QStringLiteral("c"), 2, QStringLiteral("Old"))));
    // As a guide file lists them: by start across channels, with a copy.
    PackedRows rows;
    // Slots run backwards and the channels are out of order, so the rows arrive in an order unlike
    // that of the key. Three slots of three channels make nine rows.
    for (int slot = 2; slot >= 0; --slot) {
        for (const char *channel : {"z", "c", "m"})
            rows.push_back(programme(
                QString::fromLatin1(channel), kBase + slot * kHour, kBase + (slot + 1) * kHour,
                QStringLiteral("%1 %2").arg(QLatin1String(channel)).arg(slot), QStringLiteral("first")));
    }
    // Same channel, times and title as the earlier "c 0", and so the same key. Only the
    // description can tell which of the two was kept.
    rows.push_back(
        programme(QStringLiteral("c"), kBase, kBase + kHour, QStringLiteral("c 0"), QStringLiteral("copy")));
    runTask(db.insertPrograms(staged, rows));
    EXPECT_EQ(titles(runTask(db.programsForChannel(QStringLiteral("c"), kBase, kBase + 3 * kHour))),
              QStringList({"Old 0", "Old 1"}));
    // The count leaves out the ten staged rows and gives the two old ones.
    EXPECT_EQ(runTask(db.countPrograms()), 2);

    runTask(db.replaceFeedFromStaging(url, 9));
    RawSqlite raw(dbPath());
    // Read without ORDER BY, so that the rows come in the order the table stores them, which is
    // what the test is after.
    const auto stored = raw.rows("SELECT title, description FROM epg_programs");
    QStringList order;
    for (const QStringList &row : stored) {
        order << row.value(0);
        // "copy" would appear here if the later of the two equal rows had won.
        EXPECT_EQ(row.value(1), "first") << row.value(0).toStdString();
    }
    EXPECT_EQ(order, QStringList({"c 0", "c 1", "c 2", "m 0", "m 1", "m 2", "z 0", "z 1", "z 2"}));
    // The swap took the staged rows: a second one finds none and keeps the feed.
    EXPECT_THROW(runTask(db.replaceFeedFromStaging(url, 9)), DatabaseError);
    EXPECT_EQ(runTask(db.countPrograms()), 9);
}

// A profile other than the default one has its file in a folder named after it. The row written
// before the close must be found after it.
TEST_F(EpgProgramDbTest, OpeningAProfileFileCreatesItsFolderAndReopensAfterClose) {
    const QString profile = QStringLiteral("3f2a9c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b");
    EpgProgramDb db(profile, clock);
    runTask(db.touchFeed(QStringLiteral("http://a"), 2));
    EXPECT_EQ(db.openCountForTesting(), 1);
    db.close();
    // close() does not end the use of the object: this call opens the file again by itself, which
    // the open count shows by going from 1 to 2.
    EXPECT_TRUE(runTask(db.hasFeed(QStringLiteral("http://a"))));
    EXPECT_EQ(db.openCountForTesting(), 2);
    EXPECT_TRUE(QFileInfo::exists(
        rootFile(QStringLiteral("profiles/") + profile + QStringLiteral("/epg_programs.db"))));
}

TEST_F(EpgProgramDbTest, KeepFeedsPrunesEveryOtherFeedInAllThreeTables) {
    struct Case {
        QSet<QString> keep;
        // Expected row counts as text. Each kept feed accounts for three programmes, one channel
        // and one feed row.
        QString programs, channels, feeds;
    };
    // An empty set removes everything. The address ending in x is not stored, so keeping it adds
    // nothing: three named feeds, two of them stored, leave 2 * 3 = 6 programmes.
    const std::vector<Case> cases = {
        {{}, "0", "0", "0"},
        {{QStringLiteral("http://b/guide.xml")}, "3", "1", "1"},
        {{QStringLiteral("http://b/guide.xml"), QStringLiteral("http://c/guide.xml"),
          QStringLiteral("http://x")},
         "6",
         "2",
         "2"},
    };
    for (const Case &c : cases) {
        EpgProgramDb db(QStringLiteral("default"), clock);
        // The rounds share one file, so what the round before left has to go first.
        runTask(db.clear());
        fillThreeFeeds(db);
        runTask(db.keepFeeds(c.keep));
        RawSqlite raw(dbPath());
        EXPECT_EQ(count(raw, "epg_programs"), c.programs);
        EXPECT_EQ(count(raw, "epg_channels"), c.channels);
        EXPECT_EQ(count(raw, "epg_feeds"), c.feeds);
        for (const QString &url : c.keep) {
            // Nothing is stored under this address, so there are no rows to find for it.
            if (url == QStringLiteral("http://x"))
                continue;
            EXPECT_EQ(count(raw, "epg_programs", feedIs(url)), "3");
            EXPECT_EQ(count(raw, "epg_feeds", feedRowIs(url)), "1");
        }
    }
}

// Clears one of three feeds and checks the totals of the three tables before looking at the
// cleared feed itself.
TEST_F(EpgProgramDbTest, ClearFeedDropsOnlyThatFeed) {
    EpgProgramDb db(QStringLiteral("default"), clock);
    fillThreeFeeds(db);
    runTask(db.clearFeed(QStringLiteral("http://a/guide.xml")));
    RawSqlite raw(dbPath());
    EXPECT_EQ(count(raw, "epg_programs"), "6");
    EXPECT_EQ(count(raw, "epg_channels"), "2");
    EXPECT_EQ(count(raw, "epg_feeds"), "2");
    // This condition gives 0 for a feed without a key row too. That the other feeds were spared is
    // shown by the totals above.
    EXPECT_EQ(count(raw, "epg_programs", feedIs(QStringLiteral("http://a/guide.xml"))), "0");
    // A stored feed the caller does not name comes back as its hash.
    EXPECT_EQ(
        runTask(db.listFeedUrls({"http://a/guide.xml", "http://b/guide.xml"})),
        QSet<QString>({"http://b/guide.xml", EpgProgramDb::feedKey(QStringLiteral("http://c/guide.xml"))}));
}

// A feed counts as present through its feed row and the number stored there. Four addresses take
// the cases apart: count 0, no trace, programmes without a feed row, and count 12.
TEST_F(EpgProgramDbTest, HasFeedNeedsAFeedRowWithProgrammes) {
    EpgProgramDb db(QStringLiteral("default"), clock);
    runTask(db.touchFeed(QStringLiteral("http://empty"), 0));
    // Gets no programmes at all and is still reported as present below, so the answer rests on the
    // stored count and not on the programme table.
    runTask(db.touchFeed(QStringLiteral("http://full"), 12));
    // Programmes without the final touchFeed, the state an ingest leaves when it stops before its
    // end.
    runTask(db.insertPrograms(QStringLiteral("http://unfinished"), schedule(QStringLiteral("c"), 2)));
    EXPECT_FALSE(runTask(db.hasFeed(QStringLiteral("http://empty"))));
    EXPECT_FALSE(runTask(db.hasFeed(QStringLiteral("http://missing"))));
    EXPECT_FALSE(runTask(db.hasFeed(QStringLiteral("http://unfinished"))));
    EXPECT_TRUE(runTask(db.hasFeed(QStringLiteral("http://full"))));

    RawSqlite raw(dbPath());
    const QString full = feedRowIs(QStringLiteral("http://full"));
    // The clock's 1,700,000,000,123,000 microseconds, stored as milliseconds.
    EXPECT_EQ(raw.value(QStringLiteral("SELECT applied_at_ms FROM epg_feeds WHERE ") + full),
              "1700000000123");
    EXPECT_EQ(raw.value(QStringLiteral("SELECT program_count FROM epg_feeds WHERE ") + full), "12");
}

// No touchFeed is called here, so both answers have to come from the programmes and not from a
// feed row.
TEST_F(EpgProgramDbTest, CountsAndPresenceFollowTheProgrammeTable) {
    EpgProgramDb db(QStringLiteral("default"), clock);
    EXPECT_EQ(runTask(db.countPrograms()), 0);
    EXPECT_FALSE(runTask(db.hasPrograms()));
    runTask(db.insertPrograms(QStringLiteral("http://a"), schedule(QStringLiteral("c"), 5)));
    EXPECT_EQ(runTask(db.countPrograms()), 5);
    EXPECT_TRUE(runTask(db.hasPrograms()));
}

TEST_F(EpgProgramDbTest, AStoredProgrammeKeepsItsFirstCopy) {
    EpgProgramDb db(QStringLiteral("default"), clock);
    const QString url = QStringLiteral("http://a");
    runTask(db.insertPrograms(url, {programme("c", kBase, kBase + kHour, "News", "first")}));
    // Both rows have the key of the stored one: "second" meets a row from an earlier call, "third"
    // also meets one from its own batch. Neither may replace the first, and neither is an error.
    runTask(db.insertPrograms(url, {programme("c", kBase, kBase + kHour, "News", "second"),
                                    programme("c", kBase, kBase + kHour, "News", "third")}));
    const auto programs = runTask(db.programsForChannel(QStringLiteral("c"), kBase, kBase + kHour));
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(programs[0].description, QStringLiteral("first"));
    EXPECT_EQ(runTask(db.countPrograms()), 1);
}

// The feed is part of the key, so both copies are stored. The window read merges rows with equal
// channel, times and title into one, while the title search returns both.
TEST_F(EpgProgramDbTest, CopiesFromTwoFeedsFoldInTheWindowButNotInSearch) {
    EpgProgramDb db(QStringLiteral("default"), clock);
    for (const char *feed : {"http://a", "http://b"})
        runTask(db.insertPrograms(QString::fromLatin1(feed),
                                  {programme("c", kBase, kBase + kHour, "Match Day")}));
    EXPECT_EQ(runTask(db.programsForChannel(QStringLiteral("c"), kBase, kBase + kHour)).size(), 1u);
    EXPECT_EQ(runTask(db.searchTitles(QStringLiteral("match"), kBase, kBase + kHour, 50)).size(), 2u);
}

TEST_F(EpgProgramDbTest, WindowReadsIncludeTheirBoundsAndReadBackEveryField) {
    EpgProgramDb db(QStringLiteral("default"), clock);
    PackedRow full = programme("c", kBase + 2 * kHour, kBase + 3 * kHour, "Full", "About it");
    // The name is already in the row with an unset value, so this replaces it and adds no second
    // column.
    full.insert(QStringLiteral("image_url"), QStringLiteral("http://img/1.jpg"));
    full.insert(QStringLiteral("catchup_id"), QStringLiteral("77"));
    full.insert(QStringLiteral("has_archive"), 1);
    // The first programme ends exactly where the window starts and the third starts exactly where
    // it ends; both belong to it. "After" begins at 5 h and 1 ms, past the end, and the last one
    // is on another channel.
    runTask(db.insertPrograms(QStringLiteral("http://a"),
                              {programme("c", kBase, kBase + kHour, "Ends at start"), full,
                               programme("c", kBase + 4 * kHour, kBase + 5 * kHour, "Starts at end"),
                               programme("c", kBase + 5 * kHour + 1, kBase + 6 * kHour, "After"),
                               programme("other", kBase + 2 * kHour, kBase + 3 * kHour, "Other channel")}));
    // The window [base + 1 h, base + 4 h].
    const auto programs =
        runTask(db.programsForChannel(QStringLiteral("  c "), kBase + kHour, kBase + 4 * kHour));
    // The call above passes the channel id with blanks around it, and these programmes were found
    // under "c": the id is trimmed before the lookup.
    EXPECT_EQ(titles(programs), QStringList({"Ends at start", "Full", "Starts at end"}));
    ASSERT_EQ(programs.size(), 3u);
    const EpgProgram &p = programs[1];
    EXPECT_EQ(p.channelId, "c");
    EXPECT_EQ(p.start.msSinceEpoch(), kBase + 2 * kHour);
    EXPECT_EQ(p.end.msSinceEpoch(), kBase + 3 * kHour);
    EXPECT_EQ(p.description, QStringLiteral("About it"));
    EXPECT_EQ(p.imageUrl, QStringLiteral("http://img/1.jpg"));
    EXPECT_EQ(p.catchupId, QStringLiteral("77"));
    EXPECT_TRUE(p.hasArchive);
    // A description that was not given reads back as absent and not as an empty text.
    EXPECT_EQ(programs[0].description, std::nullopt);
    EXPECT_FALSE(programs[0].hasArchive);

    // Blanks alone trim to an empty id, which gives no programmes even though the window spans all
    // of them.
    EXPECT_TRUE(runTask(db.programsForChannel(QStringLiteral("  "), 0, kBase * 2)).empty());
}

TEST_F(EpgProgramDbTest, AWindowGivesAtMostFourHundredProgrammesEarliestFirst) {
    EpgProgramDb db(QStringLiteral("default"), headless, clock);
    PackedRows rows = schedule(QStringLiteral("c"), 450);
    // Inserted latest first, so the order of the result has to come from the read and not from the
    // order of writing.
    std::reverse(rows.begin(), rows.end());
    runTask(db.insertPrograms(QStringLiteral("http://a"), std::move(rows)));
    const auto programs = runTask(db.programsForChannel(QStringLiteral("c"), 0, kBase * 2));
    // The limit applies after sorting: of 450 programmes the earliest 400 remain, and "Show 400"
    // to "Show 449" are cut.
    ASSERT_EQ(programs.size(), 400u);
    EXPECT_EQ(programs.front().title, "Show 0");
    EXPECT_EQ(programs.back().title, "Show 399");
}

// The search text goes into a pattern match, so the percent sign, the underscore and the backslash
// have to stand for themselves. The titles come in pairs that differ only where such a sign would
// act as a wildcard.
TEST_F(EpgProgramDbTest, TitleSearchMatchesTextCaseInsensitivelyWithPatternCharactersAsText) {
    EpgProgramDb db(QStringLiteral("default"), clock);
    runTask(db.insertPrograms(QStringLiteral("http://a"),
                              {programme("c", kBase, kBase + kHour, "100% Football"),
                               programme("c", kBase + kHour, kBase + 2 * kHour, "1000 Football"),
                               programme("c", kBase + 2 * kHour, kBase + 3 * kHour, "snake_case live"),
                               programme("c", kBase + 3 * kHour, kBase + 4 * kHour, "snakeXcase live"),
                               programme("c", kBase + 4 * kHour, kBase + 5 * kHour, "Back\\slash"),
                               programme("c", kBase + 30 * kHour, kBase + 31 * kHour, "Football tomorrow")}));
    struct Case {
        const char *query;
        QStringList expected;
    };
    // As a pattern, "0%" would also find "1000 Football" and "e_c" would also find "snakeXcase
    // live". Blanks around a query are dropped, and a query of blanks finds nothing where an empty
    // pattern would match all titles.
    const std::vector<Case> cases = {
        {"FOOTBALL", {"100% Football", "1000 Football"}},
        {"0%", {"100% Football"}},
        {"e_c", {"snake_case live"}},
        {"k\\s", {"Back\\slash"}},
        {"  live ", {"snake_case live", "snakeXcase live"}},
        {"   ", {}},
        {"absent", {}},
    };
    for (const Case &c : cases) {
        // The window of ten hours leaves out "Football tomorrow", which starts after 30.
        const auto found =
            runTask(db.searchTitles(QString::fromUtf8(c.query), kBase, kBase + 10 * kHour, 20));
        EXPECT_EQ(titles(found), c.expected) << c.query;
    }
    // Over the full range three titles contain the word, so a limit of 2 cuts the result and a
    // limit of 5 does not.
    EXPECT_EQ(runTask(db.searchTitles(QStringLiteral("football"), 0, kBase * 2, 2)).size(), 2u);
    EXPECT_EQ(runTask(db.searchTitles(QStringLiteral("football"), 0, kBase * 2, 5)).size(), 3u);
}

TEST_F(EpgProgramDbTest, ChannelNamesAreTrimmedBlankOnesSkippedAndLaterRowsWin) {
    EpgProgramDb db(QStringLiteral("default"), headless, clock);
    QMap<QString, QString> many;
    // Three digits with leading zeros, from ch000 to ch449.
    for (int i = 0; i < 450; ++i)
        many.insert(QStringLiteral("ch%1").arg(i, 3, 10, QLatin1Char('0')),
                    QStringLiteral("Channel %1").arg(i));
    // Both the id and the name are trimmed. The next two entries are left with a blank name and a
    // blank id and are skipped, so 450 + 1 = 451 rows are stored.
    many.insert(QStringLiteral(" padded "), QStringLiteral("  Padded  "));
    many.insert(QStringLiteral("noname"), QStringLiteral("   "));
    many.insert(QStringLiteral("  "), QStringLiteral("No id"));
    runTask(db.insertChannels(QStringLiteral("http://a"), many));
    // The same channel id in a feed stored later: both rows stay in the table, and this name is
    // the one that is loaded.
    runTask(db.insertChannels(QStringLiteral("http://b"),
                              {{QStringLiteral("ch001"), QStringLiteral("Renamed")}}));
    // An empty set of channels is accepted and changes nothing.
    runTask(db.insertChannels(QStringLiteral("http://c"), {}));

    RawSqlite raw(dbPath());
    EXPECT_EQ(count(raw, "epg_channels", feedIs(QStringLiteral("http://a"))), "451");
    const QHash<QString, QString> names = runTask(db.loadChannelNames());
    // One entry per channel id: the row of the second feed replaces the name of ch001 and adds no
    // entry.
    EXPECT_EQ(names.size(), 451);
    EXPECT_EQ(names.value(QStringLiteral("padded")), "Padded");
    EXPECT_EQ(names.value(QStringLiteral("ch001")), "Renamed");
    EXPECT_EQ(names.value(QStringLiteral("ch449")), "Channel 449");
    EXPECT_FALSE(names.contains(QStringLiteral("noname")));
}

// A large insert is written in chunks, each in a transaction of its own. The test makes a row in
// the second chunk fail and counts what is left.
TEST_F(EpgProgramDbTest, AFailedChunkKeepsTheChunksBeforeItAndWritesNothingOfItself) {
    EpgProgramDb db(QStringLiteral("default"), headless, clock);
    // The programme table has to exist before a trigger can be put on it.
    runTask(db.ensureOpen());
    RawSqlite raw(dbPath());
    // RAISE(ABORT) makes the insert of this one title fail with an error, from inside SQLite.
    raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON epg_programs WHEN NEW.title = 'Show 450' "
             "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
    EXPECT_THROW(runTask(db.insertPrograms(QStringLiteral("http://a"), schedule(QStringLiteral("c"), 500))),
                 DatabaseError);
    // Rows 0 to 399 were committed as the first chunk. Rows 400 to 449 had been accepted when row
    // 450 failed, and they were undone together with it.
    EXPECT_EQ(runTask(db.countPrograms()), 400);
}

TEST_F(EpgProgramDbTest, ARowWithoutTitleIsDroppedLikeAStoredOne) {
    EpgProgramDb db(QStringLiteral("default"), clock);
    PackedRows rows = schedule(QStringLiteral("c"), 3);
    // Replaces "Show 1" with a row that lacks the title, a column that may not be NULL. The row is
    // left out without an error and its neighbours are stored.
    rows[1] = PackedRow{{QStringLiteral("channel_id"), QStringLiteral("c")},
                        {QStringLiteral("start_ms"), kBase},
                        {QStringLiteral("end_ms"), kBase + 1}};
    runTask(db.insertPrograms(QStringLiteral("http://a"), std::move(rows)));
    EXPECT_EQ(titles(runTask(db.programsForChannel(QStringLiteral("c"), 0, kBase * 2))),
              QStringList({"Show 0", "Show 2"}));
}

TEST_F(EpgProgramDbTest, ARowWithAForeignKeyIsRefusedBeforeAnythingIsWritten) {
    EpgProgramDb db(QStringLiteral("default"), clock);
    PackedRow bad = programme("c", kBase + kHour, kBase + 2 * kHour, "Bad");
    // Column names are part of the SQL text and cannot be bound as parameters, so a name outside
    // the known columns has to be refused, here one that would end the column list and add a
    // statement.
    bad.insert(QStringLiteral("title) VALUES (1); DROP TABLE epg_feeds; --"), 1);
    EXPECT_THROW(runTask(db.insertPrograms(QStringLiteral("http://a"),
                                           {programme("c", kBase, kBase + kHour, "Good"), bad})),
                 DatabaseError);
    // The first row of the batch was fine and is missing too: one unknown name refuses the whole
    // call.
    EXPECT_EQ(runTask(db.countPrograms()), 0);
    EXPECT_TRUE(runTask(db.listFeedUrls({QStringLiteral("http://a")})).isEmpty());
}

TEST_F(EpgProgramDbTest, ARowWithoutTitleReadsBackAsProgram) {
    // Only the channel and an empty description are given. The missing title becomes "Program",
    // the missing start 0, the empty description nullopt and the missing flag false.
    const EpgProgram p = EpgProgramDb::programFromRow(PackedRow{
        {QStringLiteral("channel_id"), QStringLiteral("c")}, {QStringLiteral("description"), QString()}});
    EXPECT_EQ(p.title, "Program");
    EXPECT_EQ(p.start.msSinceEpoch(), 0);
    EXPECT_EQ(p.description, std::nullopt);
    EXPECT_FALSE(p.hasArchive);
}

// The full course of replacing a feed: old rows and names are served until the swap, then
// programmes, names, count and time change together, while another feed is left as it was.
TEST_F(EpgProgramDbTest, StagedRowsReplaceTheFeedInOneSwap) {
    EpgProgramDb db(QStringLiteral("default"), clock);
    const QString url = QStringLiteral("http://a");
    const QString staged = EpgProgramDb::stagingFeedUrl(url);
    runTask(db.insertPrograms(url, schedule(QStringLiteral("c"), 3, QStringLiteral("Old"))));
    runTask(db.insertChannels(url, {{QStringLiteral("c"), QStringLiteral("Old name")}}));
    runTask(db.touchFeed(url, 3));
    // On the same channel as the feed to be swapped, so a swap that deleted by channel would take
    // this row too. It gets no touchFeed, which is why listFeedUrls below does not name it.
    runTask(
        db.insertPrograms(QStringLiteral("http://b"), schedule(QStringLiteral("c"), 1, QStringLiteral("B"))));

    runTask(db.insertPrograms(staged, schedule(QStringLiteral("c"), 2, QStringLiteral("New"))));
    runTask(db.insertChannels(staged, {{QStringLiteral("c"), QStringLiteral("New name")}}));
    // Until the swap the stored feed is the old one, names included.
    EXPECT_EQ(runTask(db.listFeedUrls({url, QStringLiteral("http://b")})), QSet<QString>({url}));
    // The staged name is already in the database but must not be loaded yet.
    EXPECT_EQ(runTask(db.loadChannelNames()).value(QStringLiteral("c")), "Old name");

    // Sets the swap apart from the earlier touchFeed: 1700000000123 + 5000 = 1700000005123, the
    // time expected in the feed row.
    clock.advanceMs(5000);
    runTask(db.replaceFeedFromStaging(url, 2));
    RawSqlite raw(dbPath());
    EXPECT_EQ(
        raw.rows(
            QStringLiteral("SELECT title FROM epg_programs WHERE %1 ORDER BY start_ms").arg(feedIs(url))),
        (std::vector<QStringList>{{"New 0"}, {"New 1"}}));
    // Two new programmes and the one of the other feed; the three old ones are gone.
    EXPECT_EQ(count(raw, "epg_programs"), "3");
    EXPECT_EQ(count(raw, "epg_programs", feedIs(QStringLiteral("http://b"))), "1");
    // Joined through the key table, so it also shows that the new name is filed under the real
    // address and not under the staging one.
    EXPECT_EQ(
        raw.rows("SELECT k.address_hash, c.display_name FROM epg_channels c JOIN epg_feed_keys k ON k.id = "
                 "c.feed_id"),
        (std::vector<QStringList>{{EpgProgramDb::feedKey(url), "New name"}}));
    EXPECT_EQ(raw.value(QStringLiteral("SELECT program_count || ' ' || applied_at_ms FROM epg_feeds WHERE ") +
                        feedRowIs(url)),
              "2 1700000005123");

    // Staged leftovers of a feed that is not kept go with keepFeeds.
    runTask(db.insertPrograms(staged, schedule(QStringLiteral("c"), 1)));
    // The other feed is not named, so its programme goes as well: of three rows the two of the
    // kept feed remain.
    runTask(db.keepFeeds({url}));
    EXPECT_EQ(count(raw, "epg_programs"), "2");
}

// Two ingests can be under way at once. The swap of one may take only its own staged rows,
// programmes and channels alike.
TEST_F(EpgProgramDbTest, ASwapKeepsTheRowsAnotherFeedHasStaged) {
    EpgProgramDb db(QStringLiteral("default"), clock);
    const QString a = QStringLiteral("http://a");
    const QString b = QStringLiteral("http://b");
    runTask(db.insertPrograms(EpgProgramDb::stagingFeedUrl(a),
                              schedule(QStringLiteral("c"), 2, QStringLiteral("A"))));
    runTask(db.insertPrograms(EpgProgramDb::stagingFeedUrl(b),
                              schedule(QStringLiteral("d"), 3, QStringLiteral("B"))));
    runTask(
        db.insertChannels(EpgProgramDb::stagingFeedUrl(b), {{QStringLiteral("d"), QStringLiteral("Dee")}}));
    runTask(db.replaceFeedFromStaging(a, 2));
    // The three rows staged for the second feed are still waiting and are not counted.
    EXPECT_EQ(runTask(db.countPrograms()), 2);
    runTask(db.replaceFeedFromStaging(b, 3));
    EXPECT_EQ(titles(runTask(db.programsForChannel(QStringLiteral("d"), kBase, kBase + 3 * kHour))),
              QStringList({"B 0", "B 1", "B 2"}));
    EXPECT_EQ(runTask(db.loadChannelNames()).value(QStringLiteral("d")), "Dee");
    // Both staged sets are gone: a third swap finds none.
    EXPECT_THROW(runTask(db.replaceFeedFromStaging(a, 2)), DatabaseError);
    // The refused swap left the stored rows alone: two of the first feed and three of the second.
    EXPECT_EQ(runTask(db.countPrograms()), 5);
}

namespace {

// Rows staged in shuffled order with repeated keys, odd texts and every
// column set, in chunks of uneven size.
PackedRows shuffledStagedRows(unsigned seed, int n) {
    // The same seed gives the same rows within one build, so a failure can be repeated.
    std::mt19937 random(seed);
    // Ids and names for which byte order differs from other ways to sort: c10 comes before c2,
    // upper case before lower case, and accented letters last.
    const QStringList channels{QStringLiteral("c1"), QStringLiteral("c10"), QStringLiteral("c2"),
                               QStringLiteral("Ch"), QStringLiteral("é")};
    const QStringList names{QStringLiteral("News"), QStringLiteral("news"), QStringLiteral("Ünder"),
                            QStringLiteral("Zed"), QStringLiteral("it's")};
    PackedRows rows;
    for (int i = 0; i < n; ++i) {
        // Six starts, two lengths, five channels and five names allow 300 different keys, so 180
        // rows are all but certain to repeat some. That is what the sorting and merging is tested
        // on.
        const qint64 start = kBase + qint64(random() % 6) * kHour;
        PackedRow row =
            programme(channels[int(random() % channels.size())], start, start + qint64(1 + random() % 2) * kHour,
                      names[int(random() % names.size())],
                      random() % 3 == 0 ? QVariant() : QVariant(QStringLiteral("d%1").arg(i)));
        // The row number is part of the texts, so copies with the same key can be told apart by
        // them.
        row.insert(QStringLiteral("image_url"), random() % 2 ? QVariant(QStringLiteral("http://i/%1").arg(i)) : QVariant());
        row.insert(QStringLiteral("catchup_id"), random() % 4 == 0 ? QVariant(QStringLiteral("u%1").arg(i)) : QVariant());
        row.insert(QStringLiteral("has_archive"), qint64(random() % 2));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Writes a value as an SQL literal for the reference file. Quotes inside a text are doubled, so
// it's becomes 'it''s'; an unset value becomes NULL and numbers are written as they are.
QString sqlValue(const QVariant &value) {
    if (value.isNull())
        return QStringLiteral("NULL");
    if (value.typeId() == QMetaType::QString)
        return QLatin1Char('\'') + value.toString().replace(QLatin1Char('\''), QStringLiteral("''")) +
               QLatin1Char('\'');
    return value.toString();
}

// Rows as text lines, readable in a failure.
std::vector<std::string> rowLines(const std::vector<QStringList> &rows) {
    std::vector<std::string> lines;
    for (const QStringList &row : rows)
        lines.push_back(row.join(QLatin1Char('|')).toStdString());
    return lines;
}

// What a feed stores of rows staged in this order: every staged row sorted
// by the key in one statement, the first of equal keys kept.
std::vector<std::string> storedAsOneSortedCopy(const QString &path, const PackedRows &rows) {
    // Starts from an empty file, since CREATE TABLE would fail on the tables of an earlier one.
    QFile::remove(path);
    RawSqlite ref(path);
    const char *columns = "channel_id TEXT NOT NULL, start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL, "
                          "title TEXT NOT NULL, description TEXT, image_url TEXT, catchup_id TEXT, "
                          "has_archive INTEGER NOT NULL DEFAULT 0";
    // No key here, so repeated programmes are all taken in and keep their order of arrival in
    // rowid. The second table has the key and decides which of them stay.
    ref.exec(QStringLiteral("CREATE TABLE staged (%1)").arg(QLatin1String(columns)));
    ref.exec(QStringLiteral("CREATE TABLE stored (%1, PRIMARY KEY (channel_id, start_ms, end_ms, title)) "
                            "WITHOUT ROWID")
                 .arg(QLatin1String(columns)));
    for (const PackedRow &row : rows) {
        QStringList values;
        for (const char *column : {"channel_id", "start_ms", "end_ms", "title", "description", "image_url",
                                   "catchup_id", "has_archive"})
            values << sqlValue(row.value(QString::fromLatin1(column)));
        ref.exec(QStringLiteral("INSERT INTO staged VALUES (%1)").arg(values.join(QLatin1Char(','))));
    }
    // rowid as the last sort column puts rows with equal keys in order of arrival. OR IGNORE then
    // lets the first in and skips the rest, which is the rule the swap has to follow.
    ref.exec(QStringLiteral("INSERT OR IGNORE INTO stored SELECT * FROM staged "
                            "ORDER BY channel_id, start_ms, end_ms, title, rowid"));
    return rowLines(ref.rows(QStringLiteral("SELECT * FROM stored ORDER BY channel_id, start_ms, end_ms, title")));
}

} // namespace

// Compares the swap with a simple model: whatever the chunks and their order, the stored rows must
// equal those of one sorted copy of the same input.
TEST_F(EpgProgramDbTest, RowsStagedInShuffledChunksStoreWhatOneSortedCopyStores) {
    EpgProgramDb db(QStringLiteral("default"), clock);
    const QString a = QStringLiteral("http://a");
    const QString b = QStringLiteral("http://b");
    const PackedRows rowsA = shuffledStagedRows(1, 180);
    const PackedRows rowsB = shuffledStagedRows(2, 60);
    // Old rows of the first feed, which the swap has to remove; one left over would break the
    // comparison with the model.
    runTask(db.insertPrograms(a, schedule(QStringLiteral("c1"), 4, QStringLiteral("Old"))));
    // The two feeds staged side by side, in chunks of 1 to 11 rows.
    std::mt19937 random(3);
    size_t atA = 0;
    size_t atB = 0;
    while (atA < rowsA.size() || atB < rowsB.size()) {
        // Takes the first feed when the second is used up; otherwise, if the first has rows left,
        // in about two of three rounds. The chunks of the two feeds so end up mixed.
        const bool toA = atB == rowsB.size() || (atA < rowsA.size() && random() % 3 != 0);
        const PackedRows &from = toA ? rowsA : rowsB;
        size_t &at = toA ? atA : atB;
        // Keeps the last chunk within the list: with 5 rows left and 9 drawn, 5 are taken.
        const size_t n = std::min(from.size() - at, size_t(1 + random() % 11));
        runTask(db.insertPrograms(EpgProgramDb::stagingFeedUrl(toA ? a : b),
                                  PackedRows(from.begin() + qsizetype(at), from.begin() + qsizetype(at + n))));
        at += n;
    }
    const QString columns = QStringLiteral(
        "channel_id, start_ms, end_ms, title, description, image_url, catchup_id, has_archive");
    // Opens a new connection for each reading, so it sees what is committed at that moment.
    const auto stored = [&](const QString &url) {
        RawSqlite raw(dbPath());
        return rowLines(raw.rows(QStringLiteral("SELECT %1 FROM epg_programs WHERE %2 ORDER BY channel_id, "
                                                "start_ms, end_ms, title")
                                     .arg(columns, feedIs(url))));
    };
    runTask(db.replaceFeedFromStaging(a, qint64(rowsA.size())));
    const std::vector<std::string> expectedA = storedAsOneSortedCopy(rootFile(QStringLiteral("a.db")), rowsA);
    // Makes sure the sample tests something: fewer rows stored than staged means that there were
    // repeated keys.
    EXPECT_LT(expectedA.size(), rowsA.size());
    EXPECT_EQ(stored(a), expectedA);
    // The first swap must neither store nor drop what the second feed has staged; the comparison
    // after its own swap shows that nothing was lost.
    EXPECT_TRUE(stored(b).empty());
    runTask(db.replaceFeedFromStaging(b, qint64(rowsB.size())));
    EXPECT_EQ(stored(b), storedAsOneSortedCopy(rootFile(QStringLiteral("b.db")), rowsB));
    EXPECT_EQ(stored(a), expectedA);

    // Staged rows of a cleared or dropped feed are gone.
    runTask(db.insertPrograms(EpgProgramDb::stagingFeedUrl(a), shuffledStagedRows(4, 30)));
    // Given the staging address, clearFeed removes the staged rows only. The stored rows of the
    // feed are compared once more at the end.
    runTask(db.clearFeed(EpgProgramDb::stagingFeedUrl(a)));
    EXPECT_THROW(runTask(db.replaceFeedFromStaging(a, 30)), DatabaseError);
    runTask(db.insertPrograms(EpgProgramDb::stagingFeedUrl(b), shuffledStagedRows(5, 30)));
    // Only the first feed is named, so the rows staged for the second are dropped and its swap
    // finds nothing.
    runTask(db.keepFeeds({a}));
    EXPECT_THROW(runTask(db.replaceFeedFromStaging(b, 30)), DatabaseError);
    EXPECT_EQ(stored(a), expectedA);
}

TEST_F(EpgProgramDbTest, AWriterWaitsForTheOtherConnectionsLock) {
    EpgProgramDb db(QStringLiteral("default"), clock);
    runTask(db.ensureOpen());
    RawSqlite other(dbPath());
    // Takes the write lock at once. WAL lets readers go on but allows one writer at a time, so the
    // write of db has to wait.
    other.exec("BEGIN IMMEDIATE");
    other.exec(QStringLiteral("INSERT INTO epg_feeds (address_hash, program_count) VALUES ('%1', 1)")
                   .arg(EpgProgramDb::feedKey(QStringLiteral("http://worker"))));
    bool done = false;
    // Kept in a named variable because the captures of a coroutine lambda belong to the lambda
    // object, which has to live until the task has ended.
    auto writing = [&]() -> QCoro::Task<> {
        QCoro::Task<> touching = db.touchFeed(QStringLiteral("http://app"), 4);
        co_await touching;
        done = true;
    };
    QCoro::Task<> task = writing();
    // Long enough that a write not held back by the lock would have finished and set the flag.
    kivo::test::spinFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(done);
    // Releases the lock, after which the waiting write can go through without being asked again.
    other.exec("COMMIT");
    runTask(std::move(task));
    // Both rows are there: the write that waited neither failed nor undid the other connection's
    // row.
    EXPECT_EQ(runTask(db.listFeedUrls({"http://app", "http://worker"})),
              QSet<QString>({"http://app", "http://worker"}));
}

} // namespace

// Replaces one feed of 3000 programmes four times over. The pages freed by each swap have to be
// used again, so the file must not grow with the number of ingests.
TEST_F(EpgProgramDbTest, AFeedReplacedAgainAndAgainKeepsTheFileItsSize) {
    EpgProgramDb db(QStringLiteral("default"), headless, clock);
    const QString url = QStringLiteral("http://panel.example/xmltv.php?username=u1&password=p1");
    // One page count per round. The last may be above the first by a tenth: after 200 pages in the
    // first round, up to 220 pass.
    std::vector<qint64> pages;
    for (int round = 0; round < 4; ++round) {
        PackedRows rows;
        // 30 channels of 100 programmes with 200 characters of description each: 3000 rows and
        // 600,000 bytes of that text in a round.
        for (int c = 0; c < 30; ++c) {
            PackedRows channel =
                schedule(QStringLiteral("ch%1").arg(c), 100, QStringLiteral("Round %1").arg(round));
            for (PackedRow &row : channel) {
                row.insert(QStringLiteral("description"), QString(200, QLatin1Char('d')));
                rows.push_back(std::move(row));
            }
        }
        runTask(db.insertPrograms(EpgProgramDb::stagingFeedUrl(url), std::move(rows)));
        runTask(db.replaceFeedFromStaging(url, 3000));
        RawSqlite raw(dbPath());
        // Moves the pages from the log into the file and empties the log, so that the byte search
        // at the end sees the newest state in the file alone.
        raw.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        pages.push_back(raw.value("PRAGMA page_count").toLongLong());
        EXPECT_EQ(count(raw, "epg_programs"), "3000");
        // Neither the staged rows nor the address reach the programme rows.
        EXPECT_EQ(raw.value("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'epg_staged%'"), "0");
    }
    // At the first instant only the programme of the last round is left; rows of earlier rounds
    // would add their own titles.
    EXPECT_EQ(titles(runTask(db.programsForChannel(QStringLiteral("ch0"), kBase, kBase))),
              QStringList({"Round 3 0"}));
    // Pages freed by the rows a swap drops take the next swap's rows.
    EXPECT_LE(pages.back(), pages.front() * 11 / 10) << pages.front() << " then " << pages.back();
    // The file holds no copy of the address.
    QFile file(dbPath());
    // Read as raw bytes, which also covers freed pages that no query would show.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("password=p1"));
}
