/*
 * Opens a profile's catalog database when it is needed and runs the work on its connection as
 * coroutines. Calls go through database(), which awaits the shared connection, and then pass a
 * function to run() that holds copies of its arguments. open() finds the path, prepares the schema
 * and records in the State it started with whether full-text search came up. Staging claims and
 * the count of whole-table writes are kept in this object, beside the connection.
 */
#include "services/database/vod_catalog_db.h"

#include "compat/kivo_compute.h"
#include "compat/signal_latch.h"
#include "core/uri.h"
#include "services/database/schema_migration.h"
#include "services/database/vod_catalog_schema.h"
#include "services/database/vod_staging.h"
#include "services/storage/app_documents.h"

#include <mutex>

namespace kivo {

VodCatalogDb::VodCatalogDb(QString profileId, Clock &clock) : VodCatalogDb(std::move(profileId), Options{}, clock) {}

VodCatalogDb::VodCatalogDb(QString profileId, Options options, Clock &clock)
    : m_profileId(std::move(profileId)), m_options(std::move(options)), m_clock(&clock), m_state(std::make_shared<State>()),
      m_connection([this] { return open(); }) {}

VodCatalogDb::~VodCatalogDb() = default;

QCoro::Task<std::shared_ptr<DbConnection>> VodCatalogDb::database() {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = m_connection.get();
    co_return co_await getting;
}

QCoro::Task<> VodCatalogDb::ensureOpen() {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    co_await getting;
}

QCoro::Task<QString> VodCatalogDb::databaseFilePath() {
    // open() sets m_path before the connection is ready, so a path already known is given without
    // waiting for the opening to end.
    if (!m_path) {
        QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
        co_await getting;
    }
    QString path = m_path.value_or(QString());
    co_return path;
}

QCoro::Task<std::shared_ptr<DbConnection>> VodCatalogDb::open() {
    // The state of this open: a close() while it runs gives the object a new one.
    std::shared_ptr<State> state = m_state;
    // Read before the first suspension, so the probe follows the state this open began with.
    const bool probeFails = state->ftsUnavailable;
    WhileOwnerLives alive{m_lifetime};
    QCoro::Task<QString> locating = AppDocuments::profileFilePath(kFileName, m_profileId);
    const QString path = co_await locating;
    // This object may have gone while the data folder was prepared.
    co_await alive;
    m_path = path;
    DbConnectionOptions options;
    options.owner = m_lifetime;
    options.busyTimeoutMs = 30000;
    options.wal = true;
    options.synchronousNormal = true;
    // A REPLACE then removes the replaced row's full-text entry too.
    options.recursiveTriggers = true;
    // Whole-source replaces touch more pages than the default 2 MiB cache holds.
    options.cacheSizeKiB = kBulkCacheKiB;
    // Index builds of large swaps sort in memory.
    options.tempStoreMemory = true;
    // The setup function captures no pointer to this object; it reports through this shared flag,
    // which is copied into the state once the opening has been awaited.
    auto fts = std::make_shared<bool>(false);
    QCoro::Task<std::shared_ptr<DbConnection>> opening =
        DbConnection::openWithSetup(path, options, [probeFails, path, fts](SqlSession &s) {
            *fts = vod_schema::prepare(s, probeFails);
            // Staged rows of replaces that were interrupted or failed.
            try {
                // A failed sweep only leaves old staged rows behind, so it does not stop the
                // database from opening.
                vod_staging::sweepAbandoned(s, path);
            } catch (...) {
            }
            // The chain ends at the first statement that fails, so NORMAL is asked for here only
            // when the WAL statement ran without an error. The outcome is not used.
            execTolerant(s, QStringLiteral("PRAGMA busy_timeout = 30000")) &&
                execTolerant(s, QStringLiteral("PRAGMA journal_mode=WAL")) &&
                execTolerant(s, QStringLiteral("PRAGMA synchronous=NORMAL"));
        });
    std::shared_ptr<DbConnection> connection = co_await opening;
    state->fts = *fts;
    co_return connection;
}

// Swapping in a new State keeps an open() still under way from writing its result into the next
// one's. Only ftsUnavailable is carried over, so the next open probes the same way.
void VodCatalogDb::close() {
    auto fresh = std::make_shared<State>();
    fresh->ftsUnavailable = m_state->ftsUnavailable;
    m_state = fresh;
    m_connection.close();
}

QCoro::Task<> VodCatalogDb::checkpointBeforeClose() {
    // With no current connection there is nothing to copy, and none is opened for it.
    if (const std::shared_ptr<DbConnection> db = m_connection.current()) {
        QCoro::Task<> copying = db->checkpointBeforeClose();
        co_await copying;
    }
}

QCoro::Task<std::optional<QString>> VodCatalogDb::meta(QString key) {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    QCoro::Task<std::optional<QString>> reading =
        db->run([key](SqlSession &s) { return vod_schema::getMetaOn(s, key); });
    co_return co_await reading;
}

QCoro::Task<> VodCatalogDb::setMeta(QString key, QString value) {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    QCoro::Task<> writing = db->run([key, value](SqlSession &s) { vod_schema::setMetaOn(s, key, value); });
    co_await writing;
}

QCoro::Task<std::optional<qint64>> VodCatalogDb::cachedItemCount() {
    QCoro::Task<std::optional<QString>> reading = meta(QStringLiteral("item_count"));
    const std::optional<QString> text = co_await reading;
    std::optional<qint64> count;
    if (text) {
        bool ok = false;
        // Text that is not a whole number counts as no value: " 42 " gives 42, "42x" gives
        // nothing.
        const qint64 value = text->trimmed().toLongLong(&ok);
        if (ok)
            count = value;
    }
    co_return count;
}

QCoro::Task<> VodCatalogDb::storeCachedItemCount(qint64 count) {
    // The table is being replaced: the count is taken again after the swap.
    if (wholeTableWriteOpen())
        co_return;
    QCoro::Task<> writing = setMeta(QStringLiteral("item_count"), QString::number(count));
    co_await writing;
}

// This key and the body key below differ only in prefix, so one source id has two meta entries
// that do not overwrite each other.
QString VodCatalogDb::sourceFpMetaKey(const QString &sourceId) {
    return QStringLiteral("sfp:") + Uri::encodeComponent(sourceId);
}

QString VodCatalogDb::sourceBodyFpMetaKey(const QString &sourceId) {
    return QStringLiteral("sbfp:") + Uri::encodeComponent(sourceId);
}

QCoro::Task<> VodCatalogDb::claimStaging(qint64 generation) {
    if (m_stagingClaims.contains(generation))
        co_return;
    QCoro::Task<QString> locating = databaseFilePath();
    const QString path = co_await locating;
    // Taking the lock writes and syncs its file: on a busy disk that takes
    // long enough to hold the UI loop, so a worker does it.
    QCoro::Task<std::shared_ptr<QLockFile>> claiming = kivoCompute(
        [path, generation] { return std::shared_ptr<QLockFile>(vod_staging::claim(path, generation)); },
        QStringLiteral("vod-staging-claim"));
    std::shared_ptr<QLockFile> claimed = co_await claiming;
    // Checked again because another call for the same generation may have finished during the
    // wait; the first claim stays, and this one is dropped on return.
    if (!m_stagingClaims.contains(generation))
        m_stagingClaims.insert(generation, std::move(claimed));
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    QCoro::Task<qint64> sweeping =
        db->run([path](SqlSession &s) { return vod_staging::sweepAbandoned(s, path); });
    co_await sweeping;
}

void VodCatalogDb::releaseStaging(qint64 generation) {
    // Drops this object's reference; QLockFile unlocks in its destructor, once the last reference
    // is gone.
    m_stagingClaims.remove(generation);
}

std::shared_ptr<void> VodCatalogDb::holdWholeTableWrite() {
    std::shared_ptr<int> count = m_wholeTableWrites;
    ++*count;
    // The deleter runs even though the pointer is null, so the count falls when the last copy of
    // the handle goes. The handle itself tests as false and must not be checked as a bool. The
    // deleter shares the counter, so a handle may outlive this object; the counter is a plain int
    // and must stay on one thread.
    return std::shared_ptr<void>(nullptr, [count](void *) { --*count; });
}

qint64 VodCatalogDb::nextGeneration(const Clock &clock) {
    static std::mutex mutex;
    static qint64 last = 0;
    const qint64 now = clock.nowUs();
    const std::lock_guard<std::mutex> lock(mutex);
    // Gives strictly rising numbers within the process, even when the clock stands still or steps
    // back: with last = 100, a now of 250 gives 250, while 100 or 90 gives 101. This also covers a
    // thread that read the clock earlier but took the lock later.
    last = last < now ? now : last + 1;
    return last;
}

} // namespace kivo
