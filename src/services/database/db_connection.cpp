#include "services/database/db_connection.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QThread>
#include <sqlite3.h>

namespace kivo {

namespace {
// The object that resumes coroutines on the thread that awaited a job.
QObject *homeOfCurrentThread() {
    thread_local QObject *home = new QObject();
    return home;
}
} // namespace

namespace detail {

void DbJobAwaiter::await_suspend(std::coroutine_handle<> handle) {
    QObject *home = homeOfCurrentThread();
    DbConnection *connection = m_connection.get();
    // Checked on the caller's thread, where the owner is destroyed.
    std::function<void()> resume = [handle, owner = connection->m_owner, owned = connection->m_hasOwner] {
        if (owned && owner.expired())
            return;
        handle.resume();
    };
    std::function<void(SqlSession *)> job = std::move(m_job);
    const bool queued = connection->post([connection, job = std::move(job), home, resume]() mutable {
        job(connection->session());
        job = nullptr; // captures are released before the caller resumes
        QMetaObject::invokeMethod(home, std::move(resume), Qt::QueuedConnection);
    });
    if (!queued) {
        m_rejected = true;
        QMetaObject::invokeMethod(home, std::move(resume), Qt::QueuedConnection);
    }
}

void throwNotOpen() {
    throw DatabaseError(QStringLiteral("database is not open"), SQLITE_MISUSE);
}

void DbJobAwaiter::await_resume() {
    if (m_rejected)
        throw DatabaseError(QStringLiteral("database is closed: %1").arg(m_connection->path()),
                            SQLITE_MISUSE);
}

} // namespace detail

DbConnection::DbConnection(QString path) : m_path(std::move(path)) {
    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("db:") + QFileInfo(m_path).fileName());
    m_worker = new QObject();
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

DbConnection::~DbConnection() {
    close();
}

bool DbConnection::isClosed() const {
    return m_closed;
}

bool DbConnection::post(std::function<void()> job) {
    if (m_closed)
        return false;
    QMetaObject::invokeMethod(m_worker, std::move(job), Qt::QueuedConnection);
    return true;
}

void DbConnection::checkpointLater() {
    post([this] {
        if (m_db)
            sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    });
}

QCoro::Task<> DbConnection::checkpointBeforeClose() {
    try {
        QCoro::Task<> copying = run([](SqlSession &s) {
            sqlite3 *db = s.handle();
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            // Emptying the log waits for readers: with one it stays, and the
            // file is left to that reader's connection.
            const int waitMs = s.queryValue(QStringLiteral("PRAGMA busy_timeout")).toInt();
            sqlite3_busy_timeout(db, 0);
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
            sqlite3_busy_timeout(db, waitMs);
        });
        co_await copying;
    } catch (...) {
    }
}

void DbConnection::close() {
    if (m_closed)
        return;
    m_closed = true;
    // The thread stops from the close itself: a quit from here could end its
    // loop before the jobs queued so far and the close have run.
    QMetaObject::invokeMethod(
        m_worker,
        [this] {
            m_session.reset();
            if (m_db) {
                sqlite3_close_v2(m_db);
                m_db = nullptr;
            }
            m_thread->quit();
        },
        Qt::QueuedConnection);
    if (QThread::currentThread() == m_thread) {
        // Released from one of its own jobs: the thread ends on its own.
        QObject::connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
        QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
        return;
    }
    m_thread->wait();
    delete m_worker;
    delete m_thread;
    m_worker = nullptr;
    m_thread = nullptr;
}

void DbConnection::configureProcess() {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

QCoro::Task<std::shared_ptr<DbConnection>> DbConnection::open(QString path, DbConnectionOptions options) {
    std::shared_ptr<DbConnection> connection(new DbConnection(path));
    DbConnection *raw = connection.get();
    raw->m_owner = options.owner;
    raw->m_hasOwner = !options.owner.expired();
    auto error = std::make_shared<std::exception_ptr>();
    std::function<void()> openJob = [raw, path, options, error] {
        try {
            const QFileInfo info(path);
            if (!QDir().mkpath(info.absolutePath()))
                throw DatabaseError(QStringLiteral("cannot create folder %1").arg(info.absolutePath()),
                                    SQLITE_CANTOPEN);
            sqlite3 *db = nullptr;
            const int rc =
                sqlite3_open_v2(path.toUtf8().constData(), &db,
                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
            if (rc != SQLITE_OK) {
                const QString message =
                    db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
                sqlite3_close_v2(db);
                throw DatabaseError(QStringLiteral("cannot open %1: %2").arg(path, message), rc);
            }
            raw->m_db = db;
            raw->m_session = std::make_unique<SqlSession>(db);
            SqlSession &s = *raw->m_session;
            s.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(options.busyTimeoutMs));
            if (options.wal)
                s.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            if (options.synchronousNormal)
                s.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
            if (options.recursiveTriggers)
                s.exec(QStringLiteral("PRAGMA recursive_triggers=ON"));
            if (options.cacheSizeKiB > 0)
                s.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(options.cacheSizeKiB));
            if (options.tempStoreMemory)
                s.exec(QStringLiteral("PRAGMA temp_store = MEMORY"));
        } catch (...) {
            *error = std::current_exception();
        }
    };
    std::function<void(SqlSession *)> noop = [](SqlSession *) {};
    // The open runs as the first job on the connection's thread; awaiting an
    // empty job after it resumes here once it has run.
    raw->post(std::move(openJob));
    detail::DbJobAwaiter awaiter(connection, std::move(noop));
    co_await awaiter;
    if (*error) {
        connection->close();
        std::rethrow_exception(*error);
    }
    co_return connection;
}

QCoro::Task<std::shared_ptr<DbConnection>> DbConnection::openWithSetup(QString path, DbConnectionOptions options,
                                                                      std::function<void(SqlSession &)> setup) {
    QCoro::Task<std::shared_ptr<DbConnection>> opening = open(std::move(path), options);
    std::shared_ptr<DbConnection> connection = co_await opening;
    QCoro::Task<> preparing = connection->run([setup = std::move(setup)](SqlSession &s) { setup(s); });
    std::exception_ptr error;
    try {
        co_await preparing;
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        connection->close();
        std::rethrow_exception(error);
    }
    co_return connection;
}

} // namespace kivo
