#include "services/database/vod_sql_writer.h"

#include "compat/signal_latch.h"
#include "services/database/database_error.h"
#include "services/database/schema_migration.h"
#include "services/database/sql_session.h"
#include "services/database/vod_catalog_db.h"
#include "services/database/vod_catalog_schema.h"
#include "services/database/vod_catalog_sql.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sqlite3.h>
#include <thread>

namespace kivo {

namespace detail {

struct VodSqlCommand {
    bool close = false;
    PackedRows rows;
    std::optional<std::promise<void>> ack;
    // With close: the fingerprints a whole-table writer commits its rows with.
    std::optional<std::pair<QString, std::optional<QString>>> swap;
};

// What the sending threads and the worker share; guarded by `mutex`.
struct VodSqlWriterShared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<VodSqlCommand> queue;
    // False once the close command is queued or the worker has stopped.
    bool accepting = true;
    std::optional<QString> failure;
    bool stop = false;
    sqlite3 *db = nullptr;
    std::thread thread;

    QString dbPath;
    QString sourceId;
    qint64 generation = 0;
    Clock *clock = nullptr;
    bool wholeTable = false;

    DatabaseError refusal() const {
        return DatabaseError(failure ? QStringLiteral("vod sql writer failed: ") + *failure
                                     : QStringLiteral("vod sql writer is closed"),
                             SQLITE_MISUSE);
    }
    // Fails every queued acknowledgement (with the lock held).
    void refuseQueued() {
        for (VodSqlCommand &c : queue) {
            if (c.ack)
                c.ack->set_exception(std::make_exception_ptr(refusal()));
        }
        queue.clear();
    }
};

// The starting thread's side: where counts arrive.
struct VodSqlWriterDriver {
    QObject *home = nullptr;
    QPointer<SignalLatch> ended;
    bool hasEnded = false;
    bool swapped = false;
    qint64 committed = 0;
    std::optional<QString> failure;
    std::function<void(qint64)> onCommitted;
    ~VodSqlWriterDriver() { delete home; }
};

} // namespace detail

using detail::VodSqlCommand;
using detail::VodSqlWriterDriver;
using detail::VodSqlWriterShared;

namespace {

void postCount(QObject *home, const std::weak_ptr<VodSqlWriterDriver> &driver, qint64 count) {
    QMetaObject::invokeMethod(
        home,
        [driver, count] {
            if (auto d = driver.lock()) {
                d->committed = count;
                if (d->onCommitted)
                    d->onCommitted(count);
            }
        },
        Qt::QueuedConnection);
}

void postEnd(QObject *home, const std::weak_ptr<VodSqlWriterDriver> &driver, std::optional<QString> failure,
             bool swapped) {
    QMetaObject::invokeMethod(
        home,
        [driver, failure, swapped] {
            if (auto d = driver.lock()) {
                d->hasEnded = true;
                d->swapped = swapped;
                d->failure = failure;
                if (d->ended)
                    d->ended->open();
            }
        },
        Qt::QueuedConnection);
}

// Frees the rows of written batches on a thread of its own, so the writer
// goes on to its next transaction instead of taking each row apart first.
// While that thread is behind by more than kBehindRows rows, the writer frees
// its rows itself, so no more than that many wait to be freed.
class RowDisposal {
public:
    RowDisposal() : m_thread([this] { run(); }) {}
    ~RowDisposal() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    RowDisposal(const RowDisposal &) = delete;
    RowDisposal &operator=(const RowDisposal &) = delete;

    void give(std::vector<VodSqlCommand> &commands) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_waiting <= kBehindRows) {
                for (VodSqlCommand &command : commands) {
                    m_waiting += command.rows.size();
                    m_rows.push_back(std::move(command.rows));
                }
            }
        }
        commands.clear();
        m_wake.notify_one();
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_done || !m_rows.empty(); });
            if (m_rows.empty())
                return;
            std::vector<PackedRows> rows = std::exchange(m_rows, {});
            size_t count = 0;
            for (const PackedRows &batch : rows)
                count += batch.size();
            lock.unlock();
            rows.clear();
            lock.lock();
            m_waiting -= count;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    static constexpr size_t kBehindRows = 8000;

    std::vector<PackedRows> m_rows;
    // Rows given and not yet freed.
    size_t m_waiting = 0;
    bool m_done = false;
    std::thread m_thread;
};

void workerMain(std::shared_ptr<VodSqlWriterShared> shared, QObject *home,
                std::weak_ptr<VodSqlWriterDriver> driver) {
    qint64 committed = 0;
    qint64 reported = 0;
    qint64 reportedAtMs = 0;
    std::optional<QString> failure;
    std::unique_ptr<SqlSession> session;
    sqlite3 *db = nullptr;
    std::optional<vod_sql::WholeTableReplace> whole;
    bool swapped = false;
    std::optional<RowDisposal> disposal;
    try {
        disposal.emplace();
        const int rc = sqlite3_open_v2(shared->dbPath.toUtf8().constData(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
            throw DatabaseError(QStringLiteral("cannot open %1: %2").arg(shared->dbPath, message), rc);
        }
        {
            const std::lock_guard<std::mutex> lock(shared->mutex);
            shared->db = db;
        }
        session = std::make_unique<SqlSession>(db);
        execTolerant(*session, QStringLiteral("PRAGMA busy_timeout = 30000")) &&
            execTolerant(*session, QStringLiteral("PRAGMA journal_mode=WAL")) &&
            execTolerant(*session, QStringLiteral("PRAGMA synchronous=NORMAL"));
        // A bulk writer: its index pages stay in memory across batches.
        execTolerant(*session, QStringLiteral("PRAGMA cache_size = -%1").arg(VodCatalogDb::kBulkCacheKiB));
        // No checkpoint after each transaction: the swap copies the staged
        // rows again, and its commit on the catalogue's own connection
        // checkpoints them with the rest (an abort's commit does too).
        execTolerant(*session, QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
        if (shared->wholeTable) {
            // As the catalogue's own connection writes vod_items: a REPLACE
            // runs the delete triggers, and index builds sort in memory.
            execTolerant(*session, QStringLiteral("PRAGMA recursive_triggers = ON"));
            execTolerant(*session, QStringLiteral("PRAGMA temp_store = MEMORY"));
            whole = vod_sql::WholeTableReplace::begin(*session, shared->sourceId);
        }
        const QString &table = whole ? vod_schema::kItems : vod_schema::kStaging;
        postCount(home, driver, 0);
        bool closing = false;
        std::optional<std::pair<QString, std::optional<QString>>> swap;
        while (!closing) {
            // The batches queued by now go into one transaction, up to
            // kTransactionRows rows; a close after them ends the loop.
            std::vector<VodSqlCommand> commands;
            {
                std::unique_lock<std::mutex> lock(shared->mutex);
                shared->wake.wait(lock, [&] { return shared->stop || !shared->queue.empty(); });
                if (shared->stop)
                    break;
                size_t rows = 0;
                while (!shared->queue.empty() && rows < VodSqlWriter::kTransactionRows) {
                    VodSqlCommand command = std::move(shared->queue.front());
                    shared->queue.pop_front();
                    if (command.close) {
                        closing = true;
                        swap = std::move(command.swap);
                        break;
                    }
                    rows += command.rows.size();
                    commands.push_back(std::move(command));
                }
            }
            size_t queuedRows = 0;
            for (const VodSqlCommand &command : commands)
                queuedRows += command.rows.size();
            try {
                const qint64 written = queuedRows == 0 ? 0 : session->transaction([&](SqlSession &t) {
                    qint64 n = 0;
                    for (const VodSqlCommand &command : commands)
                        n += vod_sql::insertRows(t, table, command.rows.begin(), command.rows.end(),
                                                 shared->generation);
                    return n;
                });
                if (written > 0) {
                    committed += written;
                    const qint64 nowMs = shared->clock->nowMs();
                    if (committed - reported >= VodSqlWriter::kReportRows ||
                        nowMs - reportedAtMs >= VodSqlWriter::kReportMs) {
                        postCount(home, driver, committed);
                        reported = committed;
                        reportedAtMs = nowMs;
                    }
                }
            } catch (...) {
                const std::exception_ptr failed = std::current_exception();
                for (VodSqlCommand &command : commands)
                    if (command.ack)
                        command.ack->set_exception(failed);
                throw;
            }
            for (VodSqlCommand &command : commands)
                if (command.ack)
                    command.ack->set_value();
            disposal->give(commands);
        }
        if (whole && closing && swap && committed > 0) {
            whole->commit(*session, swap->first, swap->second);
            swapped = true;
        }
    } catch (const DatabaseError &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown failure");
    }
    // Unless swapped in, rows written straight into vod_items go.
    if (whole && !swapped && session)
        whole->rollback(*session);
    // The last rows are freed before the end is reported.
    disposal.reset();
    {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->accepting = false;
        if (failure)
            shared->failure = failure;
        shared->refuseQueued();
        shared->db = nullptr;
    }
    if (committed != reported)
        postCount(home, driver, committed);
    session.reset();
    if (db)
        sqlite3_close_v2(db);
    postEnd(home, driver, failure, swapped);
}

} // namespace

std::future<void> VodSqlWriterPort::send(PackedRows rows) {
    std::promise<void> ack;
    std::future<void> done = ack.get_future();
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (!m_shared->accepting) {
        ack.set_exception(std::make_exception_ptr(m_shared->refusal()));
        return done;
    }
    m_shared->queue.push_back(VodSqlCommand{false, std::move(rows), std::move(ack)});
    m_shared->wake.notify_one();
    return done;
}

void VodSqlWriterPort::post(PackedRows rows) {
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (!m_shared->accepting)
        return;
    m_shared->queue.push_back(VodSqlCommand{false, std::move(rows), std::nullopt});
    m_shared->wake.notify_one();
}

std::unique_ptr<VodSqlWriter> VodSqlWriter::start(QString dbPath, qint64 generation, QString sourceId, Clock &clock,
                                                  bool wholeTable) {
    std::unique_ptr<VodSqlWriter> writer(new VodSqlWriter());
    auto shared = std::make_shared<VodSqlWriterShared>();
    shared->dbPath = std::move(dbPath);
    shared->sourceId = std::move(sourceId);
    shared->generation = generation;
    shared->clock = &clock;
    shared->wholeTable = wholeTable;
    auto driver = std::make_shared<VodSqlWriterDriver>();
    driver->home = new QObject();
    driver->ended = new SignalLatch(driver->home);
    writer->m_shared = shared;
    writer->m_driver = driver;
    writer->m_port = std::make_shared<VodSqlWriterPort>(shared);
    try {
        shared->thread = std::thread(workerMain, shared, driver->home, std::weak_ptr<VodSqlWriterDriver>(driver));
    } catch (const std::system_error &) {
        throw DatabaseError(QStringLiteral("vod sql writer handshake failed"), SQLITE_ERROR);
    }
    return writer;
}

namespace {
void stopWorker(VodSqlWriterShared &shared) {
    {
        const std::lock_guard<std::mutex> lock(shared.mutex);
        shared.stop = true;
        shared.accepting = false;
        shared.refuseQueued();
        if (shared.db)
            sqlite3_interrupt(shared.db);
        shared.wake.notify_all();
    }
    if (shared.thread.joinable())
        shared.thread.join();
}
} // namespace

VodSqlWriter::~VodSqlWriter() {
    if (m_shared)
        stopWorker(*m_shared);
}

qint64 VodSqlWriter::generation() const {
    return m_shared->generation;
}

void VodSqlWriter::onCommitted(std::function<void(qint64)> fn) {
    m_driver->onCommitted = std::move(fn);
}

qint64 VodSqlWriter::committed() const {
    return m_driver->committed;
}

bool VodSqlWriter::hasEnded() const {
    return m_driver->hasEnded;
}

std::optional<QString> VodSqlWriter::failure() const {
    return m_driver->failure;
}

QCoro::Task<> VodSqlWriter::close() {
    QCoro::Task<> closing = closeWith(std::nullopt);
    co_await closing;
}

QCoro::Task<bool> VodSqlWriter::closeAndSwap(QString fingerprint, std::optional<QString> bodyFingerprint) {
    QCoro::Task<> closing = closeWith(std::make_pair(std::move(fingerprint), std::move(bodyFingerprint)));
    co_await closing;
    co_return m_driver->swapped;
}

QCoro::Task<> VodSqlWriter::closeWith(std::optional<std::pair<QString, std::optional<QString>>> swap) {
    if (m_closed)
        co_return;
    m_closed = true;
    std::shared_ptr<VodSqlWriterShared> shared = m_shared;
    std::shared_ptr<VodSqlWriterDriver> driver = m_driver;
    const bool swapping = swap.has_value();
    {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->accepting) {
            shared->accepting = false;
            VodSqlCommand command{true, {}, std::nullopt};
            command.swap = std::move(swap);
            shared->queue.push_back(std::move(command));
            shared->wake.notify_one();
        }
    }
    if (!driver->hasEnded && driver->ended) {
        QPointer<SignalLatch> latch = driver->ended;
        // A swap builds the table's indexes: it is not cut short.
        if (!swapping) {
            QTimer::singleShot(kCloseWaitMs, latch.data(), [latch] {
                if (latch)
                    latch->open();
            });
        }
        co_await latch->wait();
    }
    stopWorker(*shared);
}

} // namespace kivo
