// Opening, schema and writes of the programme guide database.
#include "services/database/epg_program_db.h"

#include "services/database/schema_migration.h"
#include "services/storage/app_documents.h"

#include <QDir>
#include <QFileInfo>
#include <array>

namespace kivo {

namespace {

const char *const kStagedTable = "CREATE TABLE epg_staged_programs ("
                                 "feed_url TEXT NOT NULL,"
                                 " channel_id TEXT NOT NULL,"
                                 " start_ms INTEGER NOT NULL,"
                                 " end_ms INTEGER NOT NULL,"
                                 " title TEXT NOT NULL,"
                                 " description TEXT,"
                                 " image_url TEXT,"
                                 " catchup_id TEXT,"
                                 " has_archive INTEGER NOT NULL DEFAULT 0)";

void createSchema(SqlSession &s) {
    s.exec(QStringLiteral("CREATE TABLE epg_feeds ("
                          "url TEXT PRIMARY KEY NOT NULL,"
                          " program_count INTEGER NOT NULL DEFAULT 0,"
                          " applied_at_ms INTEGER NOT NULL DEFAULT 0)"));
    s.exec(QStringLiteral("CREATE TABLE epg_channels ("
                          "feed_url TEXT NOT NULL,"
                          " exact_id TEXT NOT NULL,"
                          " display_name TEXT NOT NULL,"
                          " PRIMARY KEY (feed_url, exact_id))"));
    s.exec(QStringLiteral("CREATE INDEX idx_epg_ch_exact ON epg_channels(exact_id)"));
    s.exec(QStringLiteral("CREATE TABLE epg_programs ("
                          "feed_url TEXT NOT NULL,"
                          " channel_id TEXT NOT NULL,"
                          " start_ms INTEGER NOT NULL,"
                          " end_ms INTEGER NOT NULL,"
                          " title TEXT NOT NULL,"
                          " description TEXT,"
                          " image_url TEXT,"
                          " catchup_id TEXT,"
                          " has_archive INTEGER NOT NULL DEFAULT 0,"
                          " PRIMARY KEY (feed_url, channel_id, start_ms, end_ms, title))"));
    // The key serves the feed-wide deletes; this index the channel windows.
    s.exec(
        QStringLiteral("CREATE INDEX idx_epg_prog_ch_window ON epg_programs(channel_id, start_ms, end_ms)"));
    s.exec(QString::fromLatin1(kStagedTable));
}

const std::vector<SchemaStep> &upgradeSteps() {
    static const std::vector<SchemaStep> steps{
        {2, [](SqlSession &s) {
             // Both indexes repeat a prefix of another index.
             s.exec(QStringLiteral("DROP INDEX IF EXISTS idx_epg_prog_ch_start"));
             s.exec(QStringLiteral("DROP INDEX IF EXISTS idx_epg_prog_feed"));
             s.exec(QString::fromLatin1(kStagedTable));
             // Rows an unfinished ingest left aside move to the staging table.
             const QVariantList prefix{EpgProgramDb::stagingFeedUrl(QString())};
             const QString staged = QStringLiteral(" WHERE substr(feed_url, 1, length(?1)) = ?1");
             s.execute(
                 QStringLiteral("INSERT INTO epg_staged_programs SELECT feed_url, channel_id, start_ms, "
                                "end_ms, title, description, image_url, catchup_id, has_archive "
                                "FROM epg_programs") +
                     staged,
                 prefix);
             s.execute(QStringLiteral("DELETE FROM epg_programs") + staged, prefix);
         }}};
    return steps;
}

// The columns of a programme row, in the order of the insert statements.
const std::array<QString, 9> &programRowColumns() {
    static const std::array<QString, 9> columns = {
        QStringLiteral("feed_url"),  QStringLiteral("channel_id"), QStringLiteral("start_ms"),
        QStringLiteral("end_ms"),    QStringLiteral("title"),      QStringLiteral("description"),
        QStringLiteral("image_url"), QStringLiteral("catchup_id"), QStringLiteral("has_archive")};
    return columns;
}

// The keys a programme row may carry: columns of epg_programs.
bool isProgramColumn(const QString &key) {
    const auto &columns = programRowColumns();
    return std::find(columns.begin(), columns.end(), key) != columns.end();
}

bool isStagingUrl(const QString &url) {
    return url.startsWith(EpgProgramDb::stagingFeedUrl(QString()));
}

QString insertSql(const QString &table, const QString &conflict) {
    return QStringLiteral("INSERT %1 INTO %2 (feed_url, channel_id, start_ms, end_ms, title, description, "
                          "image_url, catchup_id, has_archive) VALUES (?,?,?,?,?,?,?,?,?)")
        .arg(conflict, table);
}

// Binds one row to a prepared insert of programmeColumns(): a key the row
// lacks takes the column's default (null; has_archive 0).
void insertProgram(SqlSession::Statement &insert, const QString &url, const PackedRow &row) {
    const auto &columns = programRowColumns();
    insert.bindText(1, url);
    for (int i = 1; i < 8; ++i) {
        const QVariant *value = row.find(columns[static_cast<size_t>(i)]);
        if (value)
            insert.bind(i + 1, *value);
        else
            insert.bindNull(i + 1);
    }
    const QVariant *archive = row.find(columns[8]);
    if (archive && !archive->isNull())
        insert.bind(9, *archive);
    else
        insert.bindInteger(9, 0);
    insert.run();
}

void deleteFeedRows(SqlSession &s, const QString &url) {
    if (isStagingUrl(url))
        s.execute(QStringLiteral("DELETE FROM epg_staged_programs WHERE feed_url = ?"), {url});
    else
        s.execute(QStringLiteral("DELETE FROM epg_programs WHERE feed_url = ?"), {url});
    s.execute(QStringLiteral("DELETE FROM epg_channels WHERE feed_url = ?"), {url});
}

} // namespace

EpgProgramDb::EpgProgramDb(QString profileId, Clock &clock)
    : EpgProgramDb(std::move(profileId), Options{}, clock) {}

EpgProgramDb::EpgProgramDb(QString profileId, Options options, Clock &clock)
    : m_profileId(std::move(profileId)), m_options(std::move(options)), m_clock(&clock),
      m_connection([this] { return open(); }) {}

EpgProgramDb::~EpgProgramDb() = default;

QCoro::Task<std::shared_ptr<DbConnection>> EpgProgramDb::open() {
    QCoro::Task<QString> locating = AppDocuments::profileFilePath(kFileName, m_profileId);
    const QString path = co_await locating;
    QDir().mkpath(QFileInfo(path).absolutePath());
    DbConnectionOptions options;
    options.busyTimeoutMs = 30000;
    options.wal = true;
    // A lost last commit is a guide fetched again; the file stays whole.
    options.synchronousNormal = true;
    options.cacheSizeKiB = kBulkCacheKiB;
    std::function<void(SqlSession &)> setup = [](SqlSession &s) {
        migrateSchema(s, kSchemaVersion, createSchema, upgradeSteps());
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
        s.execute(QStringLiteral("DELETE FROM epg_staged_programs"));
        s.execute(QStringLiteral("DELETE FROM epg_channels"));
        s.execute(QStringLiteral("DELETE FROM epg_feeds"));
    });
    co_await clearing;
    co_await m_options.pacer.pause();
}

QCoro::Task<> EpgProgramDb::clearFeed(QString url) {
    QCoro::Task<> clearing = write([url](SqlSession &s) {
        deleteFeedRows(s, url);
        s.execute(QStringLiteral("DELETE FROM epg_feeds WHERE url = ?"), {url});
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
        kept << url;
    QCoro::Task<> pruning = write([kept](SqlSession &s) {
        const QString list = SqlSession::placeholders(kept.size()) + QLatin1Char(')');
        s.execute(QStringLiteral("DELETE FROM epg_programs WHERE feed_url NOT IN (") + list, kept);
        s.execute(QStringLiteral("DELETE FROM epg_staged_programs WHERE feed_url NOT IN (") + list, kept);
        s.execute(QStringLiteral("DELETE FROM epg_channels WHERE feed_url NOT IN (") + list, kept);
        s.execute(QStringLiteral("DELETE FROM epg_feeds WHERE url NOT IN (") + list, kept);
    });
    co_await pruning;
    co_await m_options.pacer.pause();
}

QCoro::Task<> EpgProgramDb::touchFeed(QString url, qint64 programCount) {
    const qint64 now = m_clock->nowMs();
    QCoro::Task<> writing = write([url, programCount, now](SqlSession &s) {
        s.execute(QStringLiteral("INSERT OR REPLACE INTO epg_feeds (url, program_count, applied_at_ms) "
                                 "VALUES (?, ?, ?)"),
                  {url, programCount, now});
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
    QCoro::Task<> writing = writeInChunks(
        shared->size(),
        [shared, url](SqlSession &s, size_t at, size_t end) {
            for (size_t k = at; k < end; ++k) {
                const auto &[id, name] = (*shared)[k];
                if (id.isEmpty() || name.isEmpty())
                    continue;
                s.execute(
                    QStringLiteral("INSERT OR REPLACE INTO epg_channels (feed_url, exact_id, display_name) "
                                   "VALUES (?, ?, ?)"),
                    {url, id, name});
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
    const QString sql = staging ? insertSql(QStringLiteral("epg_staged_programs"), QString())
                                : insertSql(QStringLiteral("epg_programs"), QStringLiteral("OR IGNORE"));
    auto shared = std::make_shared<const PackedRows>(std::move(rows));
    QCoro::Task<> writing = writeInChunks(
        shared->size(),
        [shared, sql, url](SqlSession &s, size_t at, size_t end) {
            SqlSession::Statement insert(s, sql);
            for (size_t k = at; k < end; ++k) {
                if (!(*shared)[k].isEmpty())
                    insertProgram(insert, url, (*shared)[k]);
            }
        },
        QStringLiteral("epg-insert"));
    co_await writing;
}

QString EpgProgramDb::stagingFeedUrl(const QString &url) {
    return QStringLiteral("kivo-staging:") + url;
}

QCoro::Task<> EpgProgramDb::replaceFeedFromStaging(QString url, qint64 programCount) {
    const QString staged = stagingFeedUrl(url);
    const qint64 now = m_clock->nowMs();
    QCoro::Task<> swapping = write([url, staged, programCount, now](SqlSession &s) {
        deleteFeedRows(s, url);
        // In the order of the key and the window index, so that each insert
        // lands next to the previous one; equal keys keep the first staged.
        s.execute(
            QStringLiteral("INSERT OR IGNORE INTO epg_programs (feed_url, channel_id, start_ms, end_ms, "
                           "title, description, image_url, catchup_id, has_archive) "
                           "SELECT ?, channel_id, start_ms, end_ms, title, description, image_url, "
                           "catchup_id, has_archive FROM epg_staged_programs WHERE feed_url = ? "
                           "ORDER BY channel_id, start_ms, end_ms, title, rowid"),
            {url, staged});
        if (s.queryValue(QStringLiteral("SELECT 1 FROM epg_staged_programs WHERE feed_url != ? LIMIT 1"),
                         {staged})
                .isValid())
            s.execute(QStringLiteral("DELETE FROM epg_staged_programs WHERE feed_url = ?"), {staged});
        else
            s.execute(QStringLiteral("DELETE FROM epg_staged_programs"));
        s.execute(QStringLiteral("UPDATE epg_channels SET feed_url = ? WHERE feed_url = ?"), {url, staged});
        s.execute(QStringLiteral("INSERT OR REPLACE INTO epg_feeds (url, program_count, applied_at_ms) "
                                 "VALUES (?, ?, ?)"),
                  {url, programCount, now});
    });
    co_await swapping;
    co_await m_options.pacer.pause();
}

} // namespace kivo
