// Opening, schema and writes of the programme guide database.
#include "services/database/epg_program_db.h"

#include "services/database/schema_migration.h"
#include "services/storage/app_documents.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <array>

namespace kivo {

namespace {

// The columns of a programme row and of a channel row, each after its feed id.
const char *const kProgramColumns = "feed_id INTEGER NOT NULL,"
                                    " channel_id TEXT NOT NULL,"
                                    " start_ms INTEGER NOT NULL,"
                                    " end_ms INTEGER NOT NULL,"
                                    " title TEXT NOT NULL,"
                                    " description TEXT,"
                                    " image_url TEXT,"
                                    " catchup_id TEXT,"
                                    " has_archive INTEGER NOT NULL DEFAULT 0";
const char *const kChannelColumns = "feed_id INTEGER NOT NULL,"
                                    " exact_id TEXT NOT NULL,"
                                    " display_name TEXT NOT NULL,"
                                    " PRIMARY KEY (feed_id, exact_id)";

// Staged rows live in the connection's temporary database: they never reach
// the file (no free pages left behind, nothing left over by a kill) and no
// other connection sees them.
void createStagingTables(SqlSession &s) {
    s.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS epg_staged_programs (%1)")
               .arg(QLatin1String(kProgramColumns)));
    s.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS epg_staged_channels (%1)")
               .arg(QLatin1String(kChannelColumns)));
}

// A feed is found by the hash of its address: an address may carry a login,
// so the file never holds one.
const char *const kFeedKeysTable = "CREATE TABLE epg_feed_keys ("
                                   "id INTEGER PRIMARY KEY,"
                                   " address_hash TEXT NOT NULL UNIQUE)";
const char *const kFeedsTable = "CREATE TABLE epg_feeds ("
                                "address_hash TEXT PRIMARY KEY NOT NULL,"
                                " program_count INTEGER NOT NULL DEFAULT 0,"
                                " applied_at_ms INTEGER NOT NULL DEFAULT 0)";

QString channelsTable() {
    return QStringLiteral("CREATE TABLE epg_channels (%1)").arg(QLatin1String(kChannelColumns));
}

// The rows are stored in the order of their key, so the key needs no index
// of its own and a sorted insert appends.
QString programsTable() {
    return QStringLiteral(
               "CREATE TABLE epg_programs (%1, PRIMARY KEY (feed_id, channel_id, start_ms, end_ms, "
               "title)) WITHOUT ROWID")
        .arg(QLatin1String(kProgramColumns));
}

// The channel names are read whole and written and deleted by their key, so
// they need no index beside it.
void createIndexes(SqlSession &s) {
    // The key serves the feed-wide deletes; this index the channel windows.
    s.exec(
        QStringLiteral("CREATE INDEX idx_epg_prog_ch_window ON epg_programs(channel_id, start_ms, end_ms)"));
}

void createSchema(SqlSession &s) {
    s.exec(QString::fromLatin1(kFeedsTable));
    // Rows name their feed by this id.
    s.exec(QString::fromLatin1(kFeedKeysTable));
    s.exec(channelsTable());
    s.exec(programsTable());
    createIndexes(s);
}

const QString &stagingPrefix() {
    static const QString prefix = QStringLiteral("kivo-staging:");
    return prefix;
}

const std::vector<SchemaStep> &upgradeSteps() {
    static const std::vector<SchemaStep> steps{
        {2,
         [](SqlSession &s) {
             // Both indexes repeat a prefix of another index.
             s.exec(QStringLiteral("DROP INDEX IF EXISTS idx_epg_prog_ch_start"));
             s.exec(QStringLiteral("DROP INDEX IF EXISTS idx_epg_prog_feed"));
         }},
        {3,
         [](SqlSession &s) {
             // Rows keyed by a feed id instead of the address; rows an
             // unfinished ingest left aside are dropped.
             const QVariantList prefix{stagingPrefix()};
             const QString notStaged = QStringLiteral(" substr(%1, 1, length(?1)) != ?1");
             s.exec(QStringLiteral("CREATE TABLE epg_feed_keys (id INTEGER PRIMARY KEY, url TEXT NOT NULL "
                                   "UNIQUE)"));
             s.execute(
                 QStringLiteral("INSERT OR IGNORE INTO epg_feed_keys (url) SELECT url FROM ("
                                "SELECT url FROM epg_feeds UNION SELECT DISTINCT feed_url FROM "
                                "epg_programs UNION SELECT DISTINCT feed_url FROM epg_channels) WHERE") +
                     notStaged.arg(QStringLiteral("url")) + QStringLiteral(" ORDER BY url"),
                 prefix);
             s.exec(QStringLiteral("ALTER TABLE epg_programs RENAME TO epg_programs_v2"));
             s.exec(QStringLiteral("ALTER TABLE epg_channels RENAME TO epg_channels_v2"));
             s.exec(QStringLiteral("DROP INDEX IF EXISTS idx_epg_prog_ch_window"));
             s.exec(QStringLiteral("DROP INDEX IF EXISTS idx_epg_ch_exact"));
             s.exec(channelsTable());
             s.exec(programsTable());
             s.exec(QStringLiteral(
                 "INSERT INTO epg_programs SELECT k.id, p.channel_id, p.start_ms, p.end_ms, p.title, "
                 "p.description, p.image_url, p.catchup_id, p.has_archive FROM epg_programs_v2 p "
                 "JOIN epg_feed_keys k ON k.url = p.feed_url "
                 "ORDER BY k.id, p.channel_id, p.start_ms, p.end_ms, p.title"));
             s.exec(QStringLiteral("INSERT INTO epg_channels SELECT k.id, c.exact_id, c.display_name "
                                   "FROM epg_channels_v2 c JOIN epg_feed_keys k ON k.url = c.feed_url"));
             s.exec(QStringLiteral("DROP TABLE epg_programs_v2"));
             s.exec(QStringLiteral("DROP TABLE epg_channels_v2"));
             s.exec(QStringLiteral("DROP TABLE IF EXISTS epg_staged_programs"));
             createIndexes(s);
         }},
        {4,
         [](SqlSession &s) {
             // Addresses give way to their hashes; the feed ids, and with
             // them the programme rows, stay as they are.
             const std::vector<PackedRow> keys = s.query(QStringLiteral("SELECT id, url FROM epg_feed_keys"));
             const std::vector<PackedRow> feeds =
                 s.query(QStringLiteral("SELECT url, program_count, applied_at_ms FROM epg_feeds"));
             s.exec(QStringLiteral("DROP TABLE epg_feed_keys"));
             s.exec(QStringLiteral("DROP TABLE epg_feeds"));
             s.exec(QString::fromLatin1(kFeedKeysTable));
             s.exec(QString::fromLatin1(kFeedsTable));
             SqlSession::Statement key(s, QStringLiteral("INSERT OR IGNORE INTO epg_feed_keys (id, "
                                                         "address_hash) VALUES (?, ?)"));
             for (const PackedRow &row : keys)
                 key.bindInteger(1, row.integer(u"id"))
                     .bindText(2, EpgProgramDb::feedKey(row.text(u"url")))
                     .run();
             SqlSession::Statement feed(s, QStringLiteral("INSERT OR REPLACE INTO epg_feeds (address_hash, "
                                                          "program_count, applied_at_ms) VALUES (?, ?, ?)"));
             for (const PackedRow &row : feeds)
                 feed.bindText(1, EpgProgramDb::feedKey(row.text(u"url")))
                     .bindInteger(2, row.integer(u"program_count"))
                     .bindInteger(3, row.integer(u"applied_at_ms"))
                     .run();
         }},
        {5, [](SqlSession &s) {
             // The programme table becomes its own key index.
             s.exec(QStringLiteral("ALTER TABLE epg_programs RENAME TO epg_programs_v4"));
             s.exec(QStringLiteral("DROP INDEX IF EXISTS idx_epg_prog_ch_window"));
             s.exec(programsTable());
             s.exec(QStringLiteral(
                 "INSERT OR IGNORE INTO epg_programs SELECT feed_id, channel_id, start_ms, end_ms, title, "
                 "description, image_url, catchup_id, has_archive FROM epg_programs_v4 "
                 "ORDER BY feed_id, channel_id, start_ms, end_ms, title"));
             s.exec(QStringLiteral("DROP TABLE epg_programs_v4"));
             s.exec(QStringLiteral(
                 "CREATE INDEX idx_epg_prog_ch_window ON epg_programs(channel_id, start_ms, end_ms)"));
         }},
        {6, [](SqlSession &s) {
             // No query reads the channel names by their id alone.
             s.exec(QStringLiteral("DROP INDEX IF EXISTS idx_epg_ch_exact"));
         }}};
    return steps;
}

// The columns of a programme row after its feed id, in the order of the insert statements.
const std::array<QString, 8> &programRowColumns() {
    static const std::array<QString, 8> columns = {
        QStringLiteral("channel_id"), QStringLiteral("start_ms"),    QStringLiteral("end_ms"),
        QStringLiteral("title"),      QStringLiteral("description"), QStringLiteral("image_url"),
        QStringLiteral("catchup_id"), QStringLiteral("has_archive")};
    return columns;
}

// The keys a programme row may carry: columns of epg_programs (feed_url
// names the feed in the row format; the database sets it).
bool isProgramColumn(const QString &key) {
    const auto &columns = programRowColumns();
    return key == u"feed_url" || std::find(columns.begin(), columns.end(), key) != columns.end();
}

bool isStagingUrl(const QString &url) {
    return url.startsWith(stagingPrefix());
}

// The feed address a (possibly staging) address stands for.
QString feedOf(const QString &url) {
    return isStagingUrl(url) ? url.mid(stagingPrefix().size()) : url;
}

// The feed's id; with `create`, a new one when the feed has none, else 0.
qint64 feedId(SqlSession &s, const QString &url, bool create) {
    const QString key = EpgProgramDb::feedKey(feedOf(url));
    if (create)
        s.execute(QStringLiteral("INSERT OR IGNORE INTO epg_feed_keys (address_hash) VALUES (?)"), {key});
    const QVariant id =
        s.queryValue(QStringLiteral("SELECT id FROM epg_feed_keys WHERE address_hash = ?"), {key});
    return id.isNull() ? 0 : id.toLongLong();
}

QString insertSql(const QString &table, const QString &conflict) {
    return QStringLiteral("INSERT %1 INTO %2 (feed_id, channel_id, start_ms, end_ms, title, description, "
                          "image_url, catchup_id, has_archive) VALUES (?,?,?,?,?,?,?,?,?)")
        .arg(conflict, table);
}

// Binds one row to a prepared insert of programRowColumns(): a key the row
// lacks takes the column's default (null; has_archive 0).
void insertProgram(SqlSession::Statement &insert, qint64 feed, const PackedRow &row) {
    const auto &columns = programRowColumns();
    insert.bindInteger(1, feed);
    for (int i = 0; i < 7; ++i) {
        const QVariant *value = row.find(columns[static_cast<size_t>(i)]);
        if (value)
            insert.bind(i + 2, *value);
        else
            insert.bindNull(i + 2);
    }
    const QVariant *archive = row.find(columns[7]);
    if (archive && !archive->isNull())
        insert.bind(9, *archive);
    else
        insert.bindInteger(9, 0);
    insert.run();
}

constexpr size_t kRowsPerInsert = 256;

// Helper threads of the sort that moves a staged guide in.
constexpr int kSwapSortThreads = 2;

// An insert of `n` programme rows under the feed bound first (?1), six
// values a row.
QString multiRowInsertSql(size_t n) {
    QString sql = QStringLiteral("INSERT OR IGNORE INTO epg_programs (feed_id, channel_id, start_ms, end_ms, "
                                 "title, description, image_url, catchup_id, has_archive) VALUES ");
    for (size_t k = 0; k < n; ++k)
        sql += k == 0 ? QStringLiteral("(?1,?,?,?,?,?,?,NULL,0)") : QStringLiteral(",(?1,?,?,?,?,?,?,NULL,0)");
    return sql;
}

void deleteFeedRows(SqlSession &s, const QString &url) {
    const qint64 id = feedId(s, url, false);
    if (id == 0)
        return;
    if (isStagingUrl(url)) {
        s.execute(QStringLiteral("DELETE FROM temp.epg_staged_programs WHERE feed_id = ?"), {id});
        s.execute(QStringLiteral("DELETE FROM temp.epg_staged_channels WHERE feed_id = ?"), {id});
        return;
    }
    s.execute(QStringLiteral("DELETE FROM epg_programs WHERE feed_id = ?"), {id});
    s.execute(QStringLiteral("DELETE FROM epg_channels WHERE feed_id = ?"), {id});
}

} // namespace

EpgProgramDb::EpgProgramDb(QString profileId, Clock &clock)
    : EpgProgramDb(std::move(profileId), Options{}, clock) {}

EpgProgramDb::EpgProgramDb(QString profileId, Options options, Clock &clock)
    : m_profileId(std::move(profileId)), m_options(std::move(options)), m_clock(&clock),
      m_connection([this] { return open(); }) {}

EpgProgramDb::~EpgProgramDb() = default;

QCoro::Task<std::shared_ptr<DbConnection>> EpgProgramDb::open() {
    WhileOwnerLives alive{m_lifetime};
    QCoro::Task<QString> locating = AppDocuments::profileFilePath(kFileName, m_profileId);
    const QString path = co_await locating;
    // This object may have gone while the data folder was prepared.
    co_await alive;
    QDir().mkpath(QFileInfo(path).absolutePath());
    DbConnectionOptions options;
    options.owner = m_lifetime;
    options.busyTimeoutMs = 30000;
    options.wal = true;
    // A lost last commit is a guide fetched again; the file stays whole.
    options.synchronousNormal = true;
    options.cacheSizeKiB = kBulkCacheKiB;
    std::function<void(SqlSession &)> setup = [](SqlSession &s) {
        // An upgrade from before version 4 drops the addresses older files
        // keep: their pages are zeroed as they are freed, so no copy stays
        // behind in the file.
        const bool upgrading = s.userVersion() > 0 && s.userVersion() < 4;
        if (upgrading)
            s.exec(QStringLiteral("PRAGMA secure_delete = ON"));
        migrateSchema(s, kSchemaVersion, createSchema, upgradeSteps());
        if (upgrading)
            s.exec(QStringLiteral("PRAGMA secure_delete = OFF"));
        createStagingTables(s);
    };
    QCoro::Task<std::shared_ptr<DbConnection>> opening =
        DbConnection::openWithSetup(path, options, std::move(setup));
    std::shared_ptr<DbConnection> connection = co_await opening;
    co_return connection;
}

QCoro::Task<std::shared_ptr<DbConnection>> EpgProgramDb::database() {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = m_connection.get();
    co_return co_await getting;
}

QCoro::Task<> EpgProgramDb::ensureOpen() {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    co_await getting;
}

void EpgProgramDb::close() {
    m_connection.close();
}

template <typename F> QCoro::Task<> EpgProgramDb::write(F fn) {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    QCoro::Task<> running = db->run([fn = std::move(fn)](SqlSession &s) { s.transaction(fn); });
    co_await running;
}

QCoro::Task<> EpgProgramDb::clear() {
    QCoro::Task<> clearing = write([](SqlSession &s) {
        s.execute(QStringLiteral("DELETE FROM epg_programs"));
        s.execute(QStringLiteral("DELETE FROM temp.epg_staged_programs"));
        s.execute(QStringLiteral("DELETE FROM temp.epg_staged_channels"));
        s.execute(QStringLiteral("DELETE FROM epg_channels"));
        s.execute(QStringLiteral("DELETE FROM epg_feeds"));
        s.execute(QStringLiteral("DELETE FROM epg_feed_keys"));
    });
    co_await clearing;
    co_await m_options.pacer.pause();
}

QCoro::Task<> EpgProgramDb::clearFeed(QString url) {
    QCoro::Task<> clearing = write([url](SqlSession &s) {
        deleteFeedRows(s, url);
        if (!isStagingUrl(url)) {
            const QString key = feedKey(url);
            s.execute(QStringLiteral("DELETE FROM epg_feeds WHERE address_hash = ?"), {key});
            s.execute(QStringLiteral("DELETE FROM epg_feed_keys WHERE address_hash = ?"), {key});
        }
    });
    co_await clearing;
    co_await m_options.pacer.pause();
}

QCoro::Task<> EpgProgramDb::keepFeeds(QSet<QString> urls) {
    if (urls.isEmpty()) {
        QCoro::Task<> clearing = clear();
        co_await clearing;
        co_return;
    }
    QVariantList kept;
    for (const QString &url : std::as_const(urls))
        kept << feedKey(url);
    QCoro::Task<> pruning = write([kept](SqlSession &s) {
        const QString list = SqlSession::placeholders(kept.size()) + QLatin1Char(')');
        const QString gone =
            QStringLiteral(" WHERE feed_id IN (SELECT id FROM epg_feed_keys WHERE address_hash NOT IN (") +
            list + QLatin1Char(')');
        for (const char *table :
             {"epg_programs", "epg_channels", "temp.epg_staged_programs", "temp.epg_staged_channels"})
            s.execute(QStringLiteral("DELETE FROM ") + QLatin1String(table) + gone, kept);
        s.execute(QStringLiteral("DELETE FROM epg_feeds WHERE address_hash NOT IN (") + list, kept);
        s.execute(QStringLiteral("DELETE FROM epg_feed_keys WHERE address_hash NOT IN (") + list, kept);
    });
    co_await pruning;
    co_await m_options.pacer.pause();
}

QCoro::Task<> EpgProgramDb::touchFeed(QString url, qint64 programCount) {
    const qint64 now = m_clock->nowMs();
    QCoro::Task<> writing = write([key = feedKey(url), programCount, now](SqlSession &s) {
        s.execute(QStringLiteral("INSERT OR REPLACE INTO epg_feeds (address_hash, program_count, "
                                 "applied_at_ms) VALUES (?, ?, ?)"),
                  {key, programCount, now});
    });
    co_await writing;
}

QCoro::Task<> EpgProgramDb::writeInChunks(size_t total,
                                          std::function<void(SqlSession &, size_t, size_t)> chunk,
                                          QString label) {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    auto shared = std::make_shared<const std::function<void(SqlSession &, size_t, size_t)>>(std::move(chunk));
    for (size_t at = 0; at < total; at += kChunk) {
        const size_t end = std::min(total, at + kChunk);
        QCoro::Task<> writing = db->run([shared, at, end](SqlSession &s) {
            s.transaction([&](SqlSession &t) { (*shared)(t, at, end); });
        });
        co_await writing;
        QCoro::Task<> pumping = m_options.pacer.frame(label);
        co_await pumping;
    }
}

QCoro::Task<> EpgProgramDb::insertChannels(QString url, QMap<QString, QString> names) {
    if (names.isEmpty())
        co_return;
    std::vector<std::pair<QString, QString>> entries;
    entries.reserve(static_cast<size_t>(names.size()));
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        entries.emplace_back(it.key().trimmed(), it.value().trimmed());
    auto shared = std::make_shared<const std::vector<std::pair<QString, QString>>>(std::move(entries));
    const QString sql = QStringLiteral("INSERT OR REPLACE INTO %1 (feed_id, exact_id, display_name) "
                                       "VALUES (?, ?, ?)")
                            .arg(isStagingUrl(url) ? QStringLiteral("temp.epg_staged_channels")
                                                   : QStringLiteral("epg_channels"));
    QCoro::Task<> writing = writeInChunks(
        shared->size(),
        [shared, url, sql](SqlSession &s, size_t at, size_t end) {
            const qint64 feed = feedId(s, url, true);
            SqlSession::Statement insert(s, sql);
            for (size_t k = at; k < end; ++k) {
                const auto &[id, name] = (*shared)[k];
                if (id.isEmpty() || name.isEmpty())
                    continue;
                insert.bindInteger(1, feed).bindText(2, id).bindText(3, name).run();
            }
        },
        QStringLiteral("epg-channels"));
    co_await writing;
}

QCoro::Task<> EpgProgramDb::insertPrograms(QString url, PackedRows rows) {
    if (rows.empty())
        co_return;
    // The keys become column names of the statement: only the table's own.
    for (const PackedRow &row : rows) {
        for (const auto &entry : row.entries()) {
            if (!isProgramColumn(entry.first))
                throw DatabaseError(QStringLiteral("epg_programs has no column \"%1\"").arg(entry.first));
        }
    }
    // Staged rows go unindexed, in the order they come; the swap sorts them
    // into the programme table.
    const bool staging = isStagingUrl(url);
    const QString sql = staging ? insertSql(QStringLiteral("temp.epg_staged_programs"), QString())
                                : insertSql(QStringLiteral("epg_programs"), QStringLiteral("OR IGNORE"));
    auto shared = std::make_shared<const PackedRows>(std::move(rows));
    QCoro::Task<> writing = writeInChunks(
        shared->size(),
        [shared, sql, url](SqlSession &s, size_t at, size_t end) {
            const qint64 feed = feedId(s, url, true);
            SqlSession::Statement insert(s, sql);
            for (size_t k = at; k < end; ++k) {
                if (!(*shared)[k].isEmpty())
                    insertProgram(insert, feed, (*shared)[k]);
            }
        },
        QStringLiteral("epg-insert"));
    co_await writing;
}

QString EpgProgramDb::feedKey(const QString &url) {
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString EpgProgramDb::stagingFeedUrl(const QString &url) {
    return stagingPrefix() + url;
}

QCoro::Task<> EpgProgramDb::replaceFeedFromStaging(QString url, qint64 programCount) {
    const QString staged = stagingFeedUrl(url);
    const qint64 now = m_clock->nowMs();
    auto swap = [url, staged, programCount, now](SqlSession &s) {
        const qint64 feed = feedId(s, url, true);
        const qint64 stagedCount =
            s.queryValue(QStringLiteral("SELECT COUNT(*) FROM temp.epg_staged_programs WHERE feed_id = ?"),
                         {feed})
                .toLongLong();
        // Staged rows live as long as the connection: a feed is never
        // replaced by rows that went with a closed one.
        if (stagedCount == 0 && programCount > 0)
            throw DatabaseError(QStringLiteral("the staged guide rows are gone"));
        deleteFeedRows(s, url);
        // The sort of a whole guide spills to runs on disk: a helper thread
        // sorts one run while the next is read.
        s.exec(QStringLiteral("PRAGMA threads = %1").arg(kSwapSortThreads));
        const auto oneThread = qScopeGuard([&s] {
            try {
                s.exec(QStringLiteral("PRAGMA threads = 0"));
            } catch (const DatabaseError &) {
                // Only the speed of later sorts depends on it.
            }
        });
        // In the order of the key and the window index, so that each insert
        // lands next to the previous one; equal keys keep the first staged.
        s.execute(
            QStringLiteral("INSERT OR IGNORE INTO epg_programs (feed_id, channel_id, start_ms, end_ms, "
                           "title, description, image_url, catchup_id, has_archive) "
                           "SELECT feed_id, channel_id, start_ms, end_ms, title, description, image_url, "
                           "catchup_id, has_archive FROM temp.epg_staged_programs WHERE feed_id = ? "
                           "ORDER BY channel_id, start_ms, end_ms, title, rowid"),
            {feed});
        s.execute(QStringLiteral("INSERT OR REPLACE INTO epg_channels (feed_id, exact_id, display_name) "
                                 "SELECT feed_id, exact_id, display_name FROM temp.epg_staged_channels "
                                 "WHERE feed_id = ?"),
                  {feed});
        // Emptied at once when no other feed has rows staged.
        if (s.queryValue(QStringLiteral("SELECT EXISTS (SELECT 1 FROM temp.epg_staged_programs WHERE feed_id "
                                        "!= ?) OR EXISTS (SELECT 1 FROM temp.epg_staged_channels WHERE "
                                        "feed_id != ?)"),
                         {feed, feed})
                .toLongLong() == 0) {
            s.execute(QStringLiteral("DELETE FROM temp.epg_staged_programs"));
            s.execute(QStringLiteral("DELETE FROM temp.epg_staged_channels"));
        } else {
            deleteFeedRows(s, staged);
        }
        s.execute(QStringLiteral("INSERT OR REPLACE INTO epg_feeds (address_hash, program_count, "
                                 "applied_at_ms) VALUES (?, ?, ?)"),
                  {feedKey(url), programCount, now});
    };
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    // The commit leaves its pages in the write-ahead log; they are copied
    // into the file as the connection's next job, after the caller has the
    // new guide.
    QCoro::Task<> swapping = db->run([swap = std::move(swap)](SqlSession &s) {
        const DeferredCheckpoint deferred(s);
        s.transaction(swap);
    });
    co_await swapping;
    db->checkpointLater();
    co_await m_options.pacer.pause();
}

QCoro::Task<> EpgProgramDb::replaceFeed(QString url, std::shared_ptr<EpgGuideRows> rows,
                                       QMap<QString, QString> channelNames) {
    const qint64 now = m_clock->nowMs();
    auto swap = [url, channelNames, now](SqlSession &s, const EpgGuideRows *rows) {
        const qint64 feed = feedId(s, url, true);
        deleteFeedRows(s, url);
        deleteFeedRows(s, stagingFeedUrl(url));
        // Many rows to a statement: the insert keeps its place in the table
        // from one row to the next instead of seeking it for each.
        const std::vector<EpgGuideRows::Row> &all = rows->rows();
        // The last few rows one at a time: two statement texts in all.
        const QString bulkSql = multiRowInsertSql(kRowsPerInsert);
        const QString oneSql = multiRowInsertSql(1);
        size_t at = 0;
        while (at < all.size()) {
            const size_t n = all.size() - at >= kRowsPerInsert ? kRowsPerInsert : 1;
            SqlSession::Statement insert(s, n == kRowsPerInsert ? bulkSql : oneSql);
            insert.bindInteger(1, feed);
            int index = 2;
            for (size_t k = at; k < at + n; ++k) {
                const EpgGuideRows::Row &row = all[k];
                insert.bindUtf8(index, rows->channelId(row))
                    .bindInteger(index + 1, row.startMs)
                    .bindInteger(index + 2, row.endMs)
                    .bindUtf8(index + 3, rows->text(row.title));
                if (row.description.isNull())
                    insert.bindNull(index + 4);
                else
                    insert.bindUtf8(index + 4, rows->text(row.description));
                if (row.imageUrl.isNull())
                    insert.bindNull(index + 5);
                else
                    insert.bindUtf8(index + 5, rows->text(row.imageUrl));
                index += 6;
            }
            insert.run();
            at += n;
        }
        SqlSession::Statement channel(
            s, QStringLiteral("INSERT OR REPLACE INTO epg_channels (feed_id, exact_id, display_name) VALUES (?, ?, ?)"));
        for (auto it = channelNames.cbegin(); it != channelNames.cend(); ++it) {
            const QString id = it.key().trimmed();
            const QString name = it.value().trimmed();
            if (id.isEmpty() || name.isEmpty())
                continue;
            channel.bindInteger(1, feed).bindText(2, id).bindText(3, name).run();
        }
        s.execute(QStringLiteral("INSERT OR REPLACE INTO epg_feeds (address_hash, program_count, "
                                 "applied_at_ms) VALUES (?, ?, ?)"),
                  {feedKey(url), qint64(rows->size()), now});
    };
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    QCoro::Task<> swapping = db->run([swap = std::move(swap), rows = std::move(rows)](SqlSession &s) mutable {
        // The rows, and the guide bytes they point into, are let go here
        // rather than on the caller's thread.
        const auto release = qScopeGuard([&rows] { rows->clear(); });
        const DeferredCheckpoint deferred(s);
        s.transaction([&](SqlSession &t) { swap(t, rows.get()); });
    });
    co_await swapping;
    db->checkpointLater();
    co_await m_options.pacer.pause();
}

} // namespace kivo
