// Opening, schema and writes of the programme guide database.
#include "services/database/epg_program_db.h"

#include "services/database/schema_migration.h"
#include "services/storage/app_documents.h"

#include <QDir>
#include <QFileInfo>
#include <array>

namespace kivo {

namespace {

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
    s.exec(QStringLiteral("CREATE INDEX idx_epg_prog_ch_start ON epg_programs(channel_id, start_ms)"));
    s.exec(
        QStringLiteral("CREATE INDEX idx_epg_prog_ch_window ON epg_programs(channel_id, start_ms, end_ms)"));
    s.exec(QStringLiteral("CREATE INDEX idx_epg_prog_feed ON epg_programs(feed_url)"));
}

// The keys a programme row may carry: columns of epg_programs.
bool isProgramColumn(const QString &key) {
    static const std::array<QString, 9> columns = {
        QStringLiteral("feed_url"),  QStringLiteral("channel_id"), QStringLiteral("start_ms"),
        QStringLiteral("end_ms"),    QStringLiteral("title"),      QStringLiteral("description"),
        QStringLiteral("image_url"), QStringLiteral("catchup_id"), QStringLiteral("has_archive")};
    return std::find(columns.begin(), columns.end(), key) != columns.end();
}

void deleteFeedRows(SqlSession &s, const QString &url) {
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
    std::function<void(SqlSession &)> setup = [](SqlSession &s) {
        migrateSchema(s, kSchemaVersion, createSchema, {});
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
    const QString feedUrl = QStringLiteral("feed_url");
    for (PackedRow &row : rows)
        row.insert(feedUrl, url);
    auto shared = std::make_shared<const PackedRows>(std::move(rows));
    QCoro::Task<> writing = writeInChunks(
        shared->size(),
        [shared](SqlSession &s, size_t at, size_t end) {
            const PackedRows slice(shared->begin() + static_cast<std::ptrdiff_t>(at),
                                   shared->begin() + static_cast<std::ptrdiff_t>(end));
            s.insertRows(QStringLiteral("epg_programs"), slice, OnConflict::ignore);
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
        s.execute(QStringLiteral("UPDATE epg_programs SET feed_url = ? WHERE feed_url = ?"), {url, staged});
        s.execute(QStringLiteral("UPDATE epg_channels SET feed_url = ? WHERE feed_url = ?"), {url, staged});
        s.execute(QStringLiteral("INSERT OR REPLACE INTO epg_feeds (url, program_count, applied_at_ms) "
                                 "VALUES (?, ?, ?)"),
                  {url, programCount, now});
    });
    co_await swapping;
    co_await m_options.pacer.pause();
}

} // namespace kivo
