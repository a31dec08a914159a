#include "services/database/db_connection.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QThread>
#include <mutex>
#include <sqlite3.h>
#include <thread>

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

// A passive checkpoint of one file on a connection and a thread of its own.
// The connection's own reads and writes go on meanwhile: in WAL mode a
// checkpoint takes no lock that a reader or the writer waits for.
// Kept as a child of the connection's worker, on the connection's thread.
class BackgroundCheckpoint : public QObject {
public:
    BackgroundCheckpoint(QString path, QObject *worker) : QObject(worker), m_path(std::move(path)) {
        setObjectName(QStringLiteral("kivo-background-checkpoint"));
    }
    ~BackgroundCheckpoint() override { finish(); }

    static BackgroundCheckpoint *of(QObject *worker) {
        return static_cast<BackgroundCheckpoint *>(
            worker->findChild<QObject *>(QStringLiteral("kivo-background-checkpoint"), Qt::FindDirectChildrenOnly));
    }
    BackgroundCheckpoint(const BackgroundCheckpoint &) = delete;
    BackgroundCheckpoint &operator=(const BackgroundCheckpoint &) = delete;

    // Starts a checkpoint, or one more after the running one.
    void request() {
        const std::lock_guard<std::mutex> held(m_lock);
        if (m_running) {
            m_again = true;
            return;
        }
        if (m_thread.joinable())
            m_thread.join(); // its loop has ended
        m_running = true;
        m_thread = std::thread([this] { loop(); });
    }

    // Waits for the running checkpoint, dropping one asked for after it.
    void finish() {
        std::thread running;
        {
            const std::lock_guard<std::mutex> held(m_lock);
            m_again = false;
            running = std::move(m_thread);
        }
        if (running.joinable())
            running.join();
    }

private:
    void loop() {
        for (;;) {
            copyLog();
            const std::lock_guard<std::mutex> held(m_lock);
            if (!m_again) {
                m_running = false;
                return;
            }
            m_again = false;
        }
    }
    // Failures are dropped, as the checkpoint of the connection itself.
    void copyLog() const {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(m_path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr) == SQLITE_OK) {
            // A first read opens the log: a new connection checkpoints nothing before it.
            sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
        // Never the file's last connection (the owner waits for this before
        // it closes), so the close leaves the log in place.
        sqlite3_close_v2(db);
    }

    const QString m_path;
    std::mutex m_lock;
    bool m_running = false;
    bool m_again = false;
    std::thread m_thread;
};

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
        if (!m_db)
            return;
        // A file of no name or in memory has no other connection to copy it.
        const char *file = sqlite3_db_filename(m_db, "main");
        if (!file || !*file) {
            sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            return;
        }
        // Copied beside the jobs queued after it (the reads that follow a
        // bulk write), on a connection and a thread of its own; a request
        // while one runs makes it run once more.
        detail::BackgroundCheckpoint *checkpoint = detail::BackgroundCheckpoint::of(m_worker);
        if (!checkpoint)
            checkpoint = new detail::BackgroundCheckpoint(QString::fromUtf8(file), m_worker);
        checkpoint->request();
    });
}

QCoro::Task<> DbConnection::checkpointBeforeClose() {
    try {
        QCoro::Task<> copying = run([this](SqlSession &s) {
            if (detail::BackgroundCheckpoint *checkpoint = detail::BackgroundCheckpoint::of(m_worker))
                checkpoint->finish();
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
            // A checkpoint still copying ends before the file closes.
            delete detail::BackgroundCheckpoint::of(m_worker);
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
