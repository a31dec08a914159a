/*
 * Builds and upgrades the SQLite tables for live channels, their listings and variants, and keeps
 * the full-text table live_fts in step with live_channels. migrate comes first: it creates or
 * upgrades the tables, then adds the order columns and the indexes that rely on them. For single
 * writes, triggers carry each channel row into live_fts; bulk loads take the insert and delete
 * triggers away, write the index in one go and put them back. A load can also prepare its index
 * beforehand with stageFts and hand it to finishFtsIndex, which rebuilds from the rows when the
 * staged one does not fit.
 */
#include "services/database/live_channel_schema.h"

#include "services/database/fts_setup.h"
#include "services/database/live_channel_db.h"
#include "services/database/live_channel_sql.h"
#include "services/database/schema_migration.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace kivo::live_schema {

namespace {

// The key is text, so the table keeps SQLite's implicit rowid beside it; that rowid is what ties a
// channel to its entry in live_fts.
const char *const kCreateChannels = R"(CREATE TABLE live_channels (
  id TEXT PRIMARY KEY NOT NULL,
  source_id TEXT NOT NULL,
  title TEXT NOT NULL,
  play_url TEXT NOT NULL,
  origin TEXT NOT NULL,
  thumbnail_url TEXT,
  group_name TEXT,
  channel_id TEXT,
  channel_name TEXT,
  stream_id TEXT,
  epg_channel_id TEXT,
  server_item_id TEXT,
  catchup_days INTEGER NOT NULL DEFAULT 0,
  http_headers_json TEXT,
  is_adult INTEGER NOT NULL DEFAULT 0
))";

// The order columns are missing here on purpose: ensureListOrders adds them to new and old files
// alike, so their definitions exist only once, in kOrderColumns.
const char *const kCreateListings = R"(CREATE TABLE live_listings (
  id TEXT PRIMARY KEY NOT NULL,
  source_id TEXT NOT NULL,
  group_name TEXT,
  family_key TEXT,
  variant_count INTEGER NOT NULL DEFAULT 1,
  sort_title TEXT NOT NULL,
  search_title TEXT NOT NULL,
  catchup_days INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL
))";

// The pair as key lets a channel stand only once in a family, while it may belong to several
// families.
const char *const kCreateVariants = R"(CREATE TABLE live_variants (
  family_key TEXT NOT NULL,
  channel_id TEXT NOT NULL,
  rank INTEGER NOT NULL,
  PRIMARY KEY (family_key, channel_id)
))";

const char *const kCreateMeta = "CREATE TABLE live_meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)";

// With content='live_channels' the text stays in that table and live_fts holds only the terms, so
// every change to a channel has to be written here as well. detail=column records the column of a
// term but not its position, which rules out phrase and NEAR queries.
const char *const kCreateFts =
    "CREATE VIRTUAL TABLE live_fts USING fts5(title, channel_name, group_name, stream_id, epg_channel_id, "
    "content='live_channels', content_rowid='rowid', tokenize='unicode61 remove_diacritics 1', "
    "prefix='1 2 3 4 5 6', detail=column)";

const char *const kTriggerInsert =
    "CREATE TRIGGER IF NOT EXISTS live_channels_ai AFTER INSERT ON live_channels BEGIN "
    "INSERT INTO live_fts (rowid, title, channel_name, group_name, stream_id, epg_channel_id) "
    "VALUES (new.rowid, new.title, new.channel_name, new.group_name, new.stream_id, new.epg_channel_id); END";
// An external content table cannot look up what it once indexed, so the 'delete' command must be
// given the very values that were inserted; other text would leave stale terms behind.
const char *const kTriggerDelete =
    "CREATE TRIGGER IF NOT EXISTS live_channels_ad AFTER DELETE ON live_channels BEGIN "
    "INSERT INTO live_fts (live_fts, rowid, title, channel_name, group_name, stream_id, epg_channel_id) "
    "VALUES ('delete', old.rowid, old.title, old.channel_name, old.group_name, old.stream_id, "
    "old.epg_channel_id); "
    "END";
// The old entry goes out before the new one comes in, since both may have the same rowid.
const char *const kTriggerUpdate =
    "CREATE TRIGGER IF NOT EXISTS live_channels_au AFTER UPDATE ON live_channels BEGIN "
    "INSERT INTO live_fts (live_fts, rowid, title, channel_name, group_name, stream_id, epg_channel_id) "
    "VALUES ('delete', old.rowid, old.title, old.channel_name, old.group_name, old.stream_id, "
    "old.epg_channel_id); "
    "INSERT INTO live_fts (rowid, title, channel_name, group_name, stream_id, epg_channel_id) "
    "VALUES (new.rowid, new.title, new.channel_name, new.group_name, new.stream_id, new.epg_channel_id); END";

// The trigger names and the trigger statements are two parallel lists, so both must keep the same
// order: insert, delete, update.
const FtsIndexSpec &ftsSpec() {
    // Prefixes of up to six letters read their own index, so typing a word
    // never merges the rows of every word it begins; a table made with other
    // sizes (or none) is rebuilt from the rows on open.
    static const FtsIndexSpec spec{
        QStringLiteral("live_fts"),
        QString::fromLatin1(kCreateFts),
        {QStringLiteral("live_channels_ai"), QStringLiteral("live_channels_ad"), QStringLiteral("live_channels_au")},
        {QString::fromLatin1(kTriggerInsert), QString::fromLatin1(kTriggerDelete), QString::fromLatin1(kTriggerUpdate)},
        QStringLiteral("live_meta"),
        QStringLiteral("4"),
        true};
    return spec;
}

struct SecondaryIndex {
    const char *name;
    // The text goes straight after ON, so it may end in a WHERE clause for a partial index. It
    // must start with the table name followed at once by a bracket, because createChannelIndexes
    // picks its entries by that prefix.
    const char *columns; // "table(columns)"
};

// The indexes beside the primary keys, in creation order. Each serves a
// read or a delete; an index whose order another one already gives is left
// out, since every index costs its share of each bulk write.
constexpr SecondaryIndex kSecondaryIndexes[] = {
    {"idx_live_source", "live_channels(source_id)"},
    {"idx_listings_group_pos", "live_listings(group_name, position)"},
    {"idx_listings_source_group", "live_listings(source_id, group_name)"},
    {"idx_variants_family", "live_variants(family_key, rank)"},
    // List orders: one index per order, over all sources, in one group and
    // by the ranks within a source, so a page is a range and a jump a seek.
    {"idx_live_stream", "live_channels(stream_id)"},
    {"idx_live_channel_number", "live_channels(channel_id)"},
    // The adult channels alone, which a lock's jump leaves out.
    {"idx_live_adult", "live_channels(source_id) WHERE is_adult != 0"},
    {"idx_listings_order_pos", "live_listings(position, source_id)"},
    {"idx_listings_order_name", "live_listings(sort_title, position, source_id)"},
    {"idx_listings_order_category", "live_listings(group_key, sort_title, position, source_id)"},
    {"idx_listings_order_catchup", "live_listings(catchup_key, sort_title, position, source_id)"},
    {"idx_listings_group_catchup", "live_listings(group_name, catchup_key, sort_title, position, source_id)"},
    {"idx_listings_search", "live_listings(search_title)"},
    {"idx_listings_rank_pos", "live_listings(source_id, pos_rank)"},
    {"idx_listings_rank_name", "live_listings(source_id, name_rank)"},
    {"idx_listings_rank_category", "live_listings(source_id, category_rank)"},
    {"idx_listings_rank_catchup", "live_listings(source_id, catchup_rank)"},
};

// The indexes of the first schema that are still kept; the others come
// with the order columns.
constexpr size_t kBaseIndexes = 4;

// Indexes of earlier versions whose order a list index gives: by group of
// the channels (read by source and group name together), by position and
// by catch-up days and name.
constexpr const char *kRetiredIndexes[] = {"idx_live_group", "idx_listings_pos", "idx_listings_catchup"};

// The sort keys of the orders and the ranks of each listing within its
// source. NULL groups sort before every name.
const char *const kOrderColumns[] = {
    "ALTER TABLE live_listings ADD COLUMN group_key TEXT GENERATED ALWAYS AS "
    "(CASE WHEN group_name IS NULL THEN '' ELSE 'g' || group_name END) VIRTUAL",
    "ALTER TABLE live_listings ADD COLUMN catchup_key INTEGER GENERATED ALWAYS AS (-catchup_days) VIRTUAL",
    "ALTER TABLE live_listings ADD COLUMN pos_rank INTEGER",
    "ALTER TABLE live_listings ADD COLUMN name_rank INTEGER",
    "ALTER TABLE live_listings ADD COLUMN category_rank INTEGER",
    "ALTER TABLE live_listings ADD COLUMN catchup_rank INTEGER",
};

// IF NOT EXISTS goes by name alone: changing the columns of an entry has no effect on files that
// already have an index of that name.
void createIndex(SqlSession &s, const SecondaryIndex &index) {
    s.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2")
               .arg(QLatin1StringView(index.name), QLatin1StringView(index.columns)));
}

// Adds the order columns, their indexes and the ranks of the rows kept
// where they are missing (a file of the earlier schema, once).
void ensureListOrders(SqlSession &s) {
    // The last entry doubles as the mark that this step is done, so the order of the array
    // matters. A new index placed before it is not made in files that carry the mark, unless
    // kLaterIndexes names it too; one appended after it makes those files run the whole step
    // again.
    const SecondaryIndex &last = kSecondaryIndexes[std::size(kSecondaryIndexes) - 1];
    if (s.queryValue(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"),
                     {QString::fromLatin1(last.name)})
            .isValid())
        return;
    // One transaction covers columns, indexes and ranks, so a step broken off halfway leaves no
    // mark and is repeated in full on the next open.
    s.transaction([](SqlSession &t) {
        // A column may be there already, for instance when the indexes were dropped after an
        // earlier run, and adding it twice is an error in SQLite. The group_key expression gives
        // '' for a NULL group and 'g' for an empty name, so the two stay apart. catchup_key turns
        // 7 days into -7, so an ascending index lists the longest catch-up first and still sorts
        // titles upwards.
        for (const char *sql : kOrderColumns)
            execTolerant(t, QString::fromLatin1(sql));
        // Starts after the base indexes, which need none of the new columns and come from create
        // or from older files.
        for (size_t i = kBaseIndexes; i < std::size(kSecondaryIndexes); ++i)
            createIndex(t, kSecondaryIndexes[i]);
        // Rows already in the table have NULL in the new rank columns until they are ranked here.
        live_sql::rankAllSources(t);
    });
}

// Indexes that came after the order columns, made where missing.
constexpr std::string_view kLaterIndexes[] = {"idx_live_adult"};

// Serves files that already carry the mark of ensureListOrders and therefore skip its loop. In a
// new file that loop has just made these indexes, and nothing is left to do.
void ensureLaterIndexes(SqlSession &s) {
    for (const SecondaryIndex &index : kSecondaryIndexes) {
        // The names are compared as string_view, by content; comparing the bare pointers would
        // depend on where the literals are stored.
        if (std::find(std::begin(kLaterIndexes), std::end(kLaterIndexes), index.name) == std::end(kLaterIndexes) ||
            s.queryValue(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"),
                         {QString::fromLatin1(index.name)})
                .isValid())
            continue;
        s.transaction([&](SqlSession &t) { createIndex(t, index); });
    }
}

// Only the base indexes are made here, because the others include ones on order columns that do
// not exist yet. The full-text table is left to installFtsIfSupported and syncFtsSupport, as it
// depends on FTS5 being available.
void create(SqlSession &s) {
    s.exec(QString::fromLatin1(kCreateChannels));
    s.exec(QString::fromLatin1(kCreateListings));
    s.exec(QString::fromLatin1(kCreateVariants));
    for (size_t i = 0; i < kBaseIndexes; ++i)
        createIndex(s, kSecondaryIndexes[i]);
    s.exec(QString::fromLatin1(kCreateMeta));
}

const std::vector<SchemaStep> &upgradeSteps() {
    static const std::vector<SchemaStep> steps{
        {2,
         [](SqlSession &s) {
             s.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_listings_source_group ON "
                                   "live_listings(source_id, group_name)"));
         }},
        {3,
         [](SqlSession &s) {
             s.exec(QStringLiteral("ALTER TABLE live_channels ADD COLUMN server_item_id TEXT"));
         }},
        {4,
         [](SqlSession &s) {
             // SQLite accepts a new NOT NULL column only with a default that is not NULL; the rows
             // already kept get 0.
             s.exec(
                 QStringLiteral("ALTER TABLE live_channels ADD COLUMN is_adult INTEGER NOT NULL DEFAULT 0"));
         }},
        {5,
         [](SqlSession &s) {
             // The column may exist already; both statements are allowed to fail.
             execTolerant(s,
                          QStringLiteral(
                              "ALTER TABLE live_listings ADD COLUMN search_title TEXT NOT NULL DEFAULT ''"));
             // Fills only empty search titles, so running it again leaves those already set as
             // they are.
             execTolerant(s, QStringLiteral("UPDATE live_listings SET search_title = sort_title WHERE "
                                            "IFNULL(search_title, '') = ''"));
         }},
        {6,
         [](SqlSession &s) {
             for (const char *name : kRetiredIndexes)
                 s.exec(QStringLiteral("DROP INDEX IF EXISTS ") + QLatin1StringView(name));
         }},
    };
    return steps;
}

} // namespace

// The order is fixed: the upgrade steps add search_title and is_adult, which the indexes of the
// two later calls are built on.
void migrate(SqlSession &s) {
    migrateSchema(s, LiveChannelDb::kSchemaVersion, create, upgradeSteps());
    ensureListOrders(s);
    ensureLaterIndexes(s);
}

std::optional<QString> getMetaOn(SqlSession &s, const QString &key) {
    return fts_setup::getMeta(s, QStringLiteral("live_meta"), key);
}

void setMetaOn(SqlSession &s, const QString &key, const QString &value) {
    fts_setup::setMeta(s, QStringLiteral("live_meta"), key, value);
}

bool sqliteSupportsFts5(SqlSession &s, bool probeFails) {
    return fts_setup::sqliteSupportsFts5(s, probeFails);
}

bool ftsTableExists(SqlSession &s) {
    return fts_setup::tableExists(s, ftsSpec());
}

void dropFtsTriggers(SqlSession &s) noexcept {
    fts_setup::dropTriggers(s, ftsSpec());
}

namespace {

// The one column list for the bulk statements. stageFts binds its values in this order, so a
// change here must be made there, in kCreateFts and in the triggers too.
const QString &ftsColumns() {
    static const QString columns =
        QStringLiteral("title, channel_name, group_name, stream_id, epg_channel_id");
    return columns;
}

// Whether live_channels holds the staged rows alone, numbered 1 to n, and
// live_fts is the table they were staged for.
bool stagedFtsFits(SqlSession &s, const StagedFtsIndex &index) {
    // Rowids are unique, so n rows with lowest 1 and highest n must be exactly 1 to n. With three
    // rows, 1, 2, 3 fits, while 1, 2, 4 fails on the highest. An empty table has NULL for both
    // ends, hence the separate case for n == 0. The text of the rows is not compared.
    if (!index.matchesTableIn(s))
        return false;
    const std::optional<PackedRow> span = s.queryOne(
        QStringLiteral("SELECT COUNT(*) AS n, MIN(rowid) AS lo, MAX(rowid) AS hi FROM live_channels"));
    const qint64 n = index.rows();
    return span && span->integer(u"n", -1) == n &&
           (n == 0 || (span->integer(u"lo", 0) == 1 && span->integer(u"hi", 0) == n));
}

} // namespace

// Numbers the kept rows from 1 in the order of kept, so the same rows must be inserted into an
// empty live_channels in that same order; otherwise the entries would point at other channels.
std::unique_ptr<StagedFtsIndex> stageFts(const LiveChannelRows &rows, const std::vector<size_t> &kept) {
    using T = LiveChannelRow;
    // Captures rows and kept by reference, so both must outlive every run of it.
    const auto fill = [&](SqlSession &s) {
        SqlSession::Statement insert(
            s,
            QStringLiteral("INSERT INTO live_fts (rowid, %1) VALUES (?, ?, ?, ?, ?, ?)").arg(ftsColumns()));
        qint64 rowid = 0;
        for (const size_t i : kept) {
            const LiveChannelRow &row = rows[i];
            insert.bindInteger(1, ++rowid);
            int index = 2;
            for (const T::Text t : {T::title, T::channelName, T::groupName, T::streamId, T::epgChannelId}) {
                if (row.isNull(t))
                    insert.bindNull(index++);
                else
                    insert.bindUtf8(index++, row.utf8(t));
            }
            insert.run();
        }
    };
    return std::make_unique<StagedFtsIndex>(QStringLiteral("live_fts"), QString::fromLatin1(kCreateFts),
                                            fill);
}

// Passing null for staged asks for the rebuild, which reads all rows of live_channels again and so
// does not depend on what the index held before.
void finishFtsIndex(SqlSession &s, const StagedFtsIndex *staged) {
    if (staged && stagedFtsFits(s, *staged)) {
        staged->copyInto(s);
        return;
    }
    const fts_setup::BulkWrites bulk(s, QStringLiteral("live_fts"));
    s.exec(QStringLiteral("INSERT INTO live_fts(live_fts) VALUES('rebuild')"));
}

// Replaces the rows of one source, or indexes everything anew when rebuildAll is set; sourceId
// matters only in the first case and indexLater only in the second. The update trigger stays in
// place throughout, so the callbacks should delete and insert rather than update channels.
// Dropping a trigger is transactional in SQLite: if the caller holds a transaction, a rollback
// brings the triggers back with the rows.
void bulkReplaceWithFts(SqlSession &s, const QString &sourceId, bool rebuildAll,
                        const std::function<void()> &deleteOld, const std::function<void()> &insert,
                        bool indexLater) {
    if (rebuildAll) {
        s.exec(QStringLiteral("DROP TRIGGER IF EXISTS live_channels_ai"));
        s.exec(QStringLiteral("DROP TRIGGER IF EXISTS live_channels_ad"));
        deleteOld();
        insert();
        // With indexLater the index does not match the rows on return, and the caller has to run
        // finishFtsIndex before searching or changing channels.
        if (!indexLater)
            finishFtsIndex(s, nullptr);
        s.exec(QString::fromLatin1(kTriggerDelete));
        s.exec(QString::fromLatin1(kTriggerInsert));
        return;
    }
    const QString &columns = ftsColumns();
    const fts_setup::BulkWrites bulk(s, QStringLiteral("live_fts"));
    // Must run before deleteOld, while the old text can still be read from live_channels.
    s.execute(QStringLiteral("INSERT INTO live_fts (live_fts, rowid, %1) SELECT 'delete', rowid, %1 "
                             "FROM live_channels WHERE source_id = ?")
                  .arg(columns),
              {sourceId});
    // The entries are already gone, so the delete trigger would take each of them out a second
    // time.
    s.exec(QStringLiteral("DROP TRIGGER IF EXISTS live_channels_ai"));
    s.exec(QStringLiteral("DROP TRIGGER IF EXISTS live_channels_ad"));
    deleteOld();
    // Back before insert runs, so that a row of another source deleted by that callback loses its
    // entry as well.
    s.exec(QString::fromLatin1(kTriggerDelete));
    // Taken after the delete: SQLite numbers new rows from the highest rowid left, so everything
    // above it is new. If 40 is the highest left, the new rows start at 41, even if deleted rows
    // had those numbers. An empty table gives 0.
    const qint64 before =
        s.queryValue(QStringLiteral("SELECT COALESCE(MAX(rowid), 0) FROM live_channels")).toLongLong();
    insert();
    s.execute(
        QStringLiteral("INSERT INTO live_fts (rowid, %1) SELECT rowid, %1 FROM live_channels WHERE rowid > ?")
            .arg(columns),
        {before});
    // Restored only after the new rows are indexed; with the trigger in place during insert, each
    // would be entered twice.
    s.exec(QString::fromLatin1(kTriggerInsert));
}

// This also removes the index that ensureListOrders looks for, so until createSecondaryIndexes has
// run, a call of migrate would repeat that step.
void dropSecondaryIndexes(SqlSession &s) {
    for (const SecondaryIndex &index : kSecondaryIndexes)
        s.exec(QStringLiteral("DROP INDEX IF EXISTS ") + QLatin1StringView(index.name));
}

// Needs the order columns, so migrate must have run on this file before.
void createSecondaryIndexes(SqlSession &s) {
    const BulkSortThreads sorting(s);
    for (const SecondaryIndex &index : kSecondaryIndexes)
        createIndex(s, index);
}

void createChannelIndexes(SqlSession &s) {
    const BulkSortThreads sorting(s);
    // The bracket belongs to the prefix tested, so only this exact table matches; the partial
    // index on adult channels is included, as its WHERE comes at the end.
    for (const SecondaryIndex &index : kSecondaryIndexes)
        if (std::string_view(index.columns).starts_with("live_channels("))
            createIndex(s, index);
}

void dropFtsTable(SqlSession &s) noexcept {
    fts_setup::dropTable(s, ftsSpec());
}

bool installFtsIfSupported(SqlSession &s, bool rebuild, bool probeFails) {
    return fts_setup::install(s, ftsSpec(), rebuild, probeFails);
}

bool syncFtsSupport(SqlSession &s, bool probeFails) {
    return fts_setup::sync(s, ftsSpec(), probeFails);
}

} // namespace kivo::live_schema
