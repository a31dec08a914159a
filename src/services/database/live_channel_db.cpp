/*
 * Opens one profile's live channel database, keeps what is known about that open, and reads and
 * writes its meta values. Operations go through database(), which has m_connection call open()
 * when no connection exists. Each open fills the State that was current when it began, so close()
 * can swap in a new one without the two mixing.
 */
#include "services/database/live_channel_db.h"
#include "services/database/fts_setup.h"

#include "core/uri.h"
#include "services/database/live_channel_schema.h"
#include "services/database/live_channel_sql.h"
#include "services/storage/app_documents.h"

namespace kivo {

// The opener captures `this`, which is why the class must not be copied or moved.
LiveChannelDb::LiveChannelDb(QString profileId, Clock &clock)
    : m_profileId(std::move(profileId)), m_clock(&clock), m_state(std::make_shared<State>()),
      m_connection([this] { return open(); }) {}

// Members go in reverse order, so m_lifetime ends before m_connection closes the database.
LiveChannelDb::~LiveChannelDb() = default;

QCoro::Task<std::shared_ptr<DbConnection>> LiveChannelDb::database() {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = m_connection.get();
    co_return co_await getting;
}

QCoro::Task<std::shared_ptr<DbConnection>> LiveChannelDb::open() {
    // The state of this open: a close() while it runs gives the object a new one.
    std::shared_ptr<State> state = m_state;
    const bool probeFails = state->ftsUnavailable;
    // Taken before the first suspension, since m_lifetime cannot be read once this object has
    // gone.
    WhileOwnerLives alive{m_lifetime};
    QCoro::Task<QString> locating = AppDocuments::profileFilePath(kFileName, m_profileId);
    const QString path = co_await locating;
    // This object may have gone while the data folder was prepared.
    co_await alive;
    DbConnectionOptions options;
    options.owner = m_lifetime;
    options.busyTimeoutMs = 30000;
    options.wal = true;
    options.synchronousNormal = true;
    // Without it SQLite skips the delete triggers for rows that a REPLACE conflict removes, and an
    // index kept by triggers would retain their entries.
    options.recursiveTriggers = true;
    // Whole-source replaces touch more pages than the default 2 MiB cache holds.
    options.cacheSizeKiB = kBulkCacheKiB;
    // Index builds after a bulk load sort in memory rather than in temporary files.
    options.tempStoreMemory = true;
    // Shared flags carry the results out of the setup, which must not rely on this coroutine's
    // frame.
    auto fts = std::make_shared<bool>(false);
    auto counted = std::make_shared<bool>(false);
    QCoro::Task<std::shared_ptr<DbConnection>> opening =
        DbConnection::openWithSetup(path, options, [probeFails, fts, counted](SqlSession &s) {
            live_schema::migrate(s);
            *fts = live_schema::syncFtsSupport(s, probeFails);
            *counted = *fts && fts_setup::registerCountedBm25(s);
            live_sql::ensurePlannerStats(s);
        });
    std::shared_ptr<DbConnection> connection = co_await opening;
    // From here only locals are used, not members. If the open throws, these lines are skipped and
    // the flags stay false.
    state->fts = *fts;
    state->countedBm25 = *counted;
    state->phraseCounts = std::make_shared<fts_setup::PhraseCounts>();
    co_return connection;
}

// Only the test flag is carried over, so ftsEnabled() is false until the next open completes.
void LiveChannelDb::close() {
    auto fresh = std::make_shared<State>();
    fresh->ftsUnavailable = m_state->ftsUnavailable;
    m_state = fresh;
    m_connection.close();
}

QCoro::Task<> LiveChannelDb::checkpointBeforeClose() {
    // Does not open the file just to checkpoint it; `db` keeps the connection held until the
    // copying ends.
    if (const std::shared_ptr<DbConnection> db = m_connection.current()) {
        QCoro::Task<> copying = db->checkpointBeforeClose();
        co_await copying;
    }
}

QCoro::Task<std::optional<QString>> LiveChannelDb::meta(QString key) {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    // The job captures its own copy of the key because it runs on the connection's thread.
    QCoro::Task<std::optional<QString>> reading =
        db->run([key](SqlSession &s) { return live_schema::getMetaOn(s, key); });
    co_return co_await reading;
}

QCoro::Task<> LiveChannelDb::setMeta(QString key, QString value) {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    QCoro::Task<> writing = db->run([key, value](SqlSession &s) { live_schema::setMetaOn(s, key, value); });
    co_await writing;
}

QString LiveChannelDb::sourceFpMetaKey(const QString &sourceId) {
    return QStringLiteral("sfp:") + Uri::encodeComponent(sourceId);
}

QString LiveChannelDb::sourceLiveDumpAtMetaKey(const QString &sourceId) {
    return QStringLiteral("slive_at:") + Uri::encodeComponent(sourceId);
}

// Encoding each part keeps the separator unambiguous: source "a:b" with group "c" gives
// "gfp:a%3Ab:c", while "a" with "b:c" gives "gfp:a:b%3Ac".
QString LiveChannelDb::groupFpMetaKey(const QString &sourceId, const QString &group) {
    return QStringLiteral("gfp:") + Uri::encodeComponent(sourceId) + QLatin1Char(':') +
           Uri::encodeComponent(group);
}

// An empty group name still yields a key of its own, ending in the colon.
QString LiveChannelDb::groupFilledMetaKey(const QString &sourceId, const QString &group) {
    return QStringLiteral("gfilled:") + Uri::encodeComponent(sourceId) + QLatin1Char(':') +
           Uri::encodeComponent(group);
}

} // namespace kivo
