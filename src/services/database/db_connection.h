#pragma once

#include "services/database/sql_session.h"

#include <QString>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>

class QThread;
class QObject;

namespace kivo {

struct DbConnectionOptions {
    int busyTimeoutMs = 30000;
    bool wal = true;
    bool synchronousNormal = false;
    // Lets REPLACE conflicts fire delete triggers (keeps external-content
    // full-text indexes free of replaced rows).
    bool recursiveTriggers = false;
    // Page cache of a connection that writes in bulk, in KiB; 0 keeps
    // SQLite's default (2 MiB).
    int cacheSizeKiB = 0;
    // Sorts and temporary indexes of bulk statements in memory instead of
    // temporary files.
    bool tempStoreMemory = false;
    // The object whose coroutines await this connection's jobs. Once it is
    // gone, a finished job no longer resumes its caller: a frame of the
    // destroyed object is left suspended instead of running on freed memory.
    std::weak_ptr<const void> owner;
};

class DbConnection;

// Awaited after a wait that is not a job of a connection (the data folder, a
// worker): goes on at once while `owner` lives; once it is gone the coroutine
// stays suspended, as after a job whose owner is gone. Keep it in a named
// variable and co_await that.
struct WhileOwnerLives {
    std::weak_ptr<const void> owner;
    bool await_ready() const noexcept { return !owner.expired(); }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};

namespace detail {
template <typename R> struct DbJobState {
    std::optional<R> value;
    std::exception_ptr error;
};
template <> struct DbJobState<void> { std::exception_ptr error; };

// Throws the failure of a job that found no open session.
[[noreturn]] void throwNotOpen();

// Runs a job on the connection's thread (with its session, null when the file
// failed to open) and resumes the awaiting coroutine on
// its own thread. Keep it in a named variable and co_await that.
class DbJobAwaiter {
public:
    DbJobAwaiter(std::shared_ptr<DbConnection> connection, std::function<void(SqlSession *)> job)
        : m_connection(std::move(connection)), m_job(std::move(job)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume();

private:
    std::shared_ptr<DbConnection> m_connection;
    std::function<void(SqlSession *)> m_job;
    bool m_rejected = false;
};
} // namespace detail

// One SQLite connection owned by a thread of its own. Work reaches it as
// jobs (`run`) that get the connection's SqlSession; jobs run one at a time in
// the order they were started, and their results or failures come back to the
// caller's thread (which needs an event loop). Closing finishes the jobs
// already queued, closes the file and joins the thread.
class DbConnection : public std::enable_shared_from_this<DbConnection> {
public:
    // Opens (creating) the file and applies the options in this order:
    // busy_timeout, journal_mode=WAL, synchronous=NORMAL, recursive_triggers,
    // cache_size, temp_store.
    // Throws DatabaseError.
    static QCoro::Task<std::shared_ptr<DbConnection>> open(QString path, DbConnectionOptions options);
    // open, then `setup` (schema, upgrades) as the connection's first job; a
    // failing setup closes the connection and its failure is rethrown.
    static QCoro::Task<std::shared_ptr<DbConnection>> openWithSetup(QString path, DbConnectionOptions options,
                                                                    std::function<void(SqlSession &)> setup);
    // Turns off SQLite's allocation statistics, which take one process-wide
    // lock on every allocation of every connection; nothing reads them. Call
    // it first in main, before SQLite is used; once SQLite has started it
    // changes nothing.
    static void configureProcess();

    ~DbConnection();
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    const QString &path() const { return m_path; }
    bool isClosed() const;

    // Runs fn(SqlSession &) on the connection's thread; its result or
    // exception is handed back. Throws DatabaseError once closed.
    template <typename F>
    requires(!std::is_void_v<std::invoke_result_t<F &, SqlSession &>>) auto run(F fn)
        -> QCoro::Task<std::invoke_result_t<F &, SqlSession &>>;
    template <typename F>
    requires std::is_void_v<std::invoke_result_t<F &, SqlSession &>> QCoro::Task<> run(F fn);

    // Queues a passive checkpoint (the write-ahead log copied back into the
    // file as far as no reader needs it) after the jobs already queued; its
    // failure is dropped. Nothing once closed.
    void checkpointLater();

    // Copies the write-ahead log into the file and empties it on the
    // connection's thread, as far as no reader needs it (never waiting for
    // one); failures are dropped. A close after it, as the file's last
    // connection, then has nothing left to copy or delete on the caller's
    // thread.
    QCoro::Task<> checkpointBeforeClose();

    // Finishes queued jobs, closes the file and joins the thread. Idempotent.
    void close();

private:
    friend class detail::DbJobAwaiter;
    explicit DbConnection(QString path);
    // Queues `job` unless closed; false when closed.
    bool post(std::function<void()> job);
    SqlSession *session() const { return m_session.get(); }

    QString m_path;
    QThread *m_thread = nullptr;
    QObject *m_worker = nullptr;
    sqlite3 *m_db = nullptr;
    std::unique_ptr<SqlSession> m_session;
    bool m_closed = false;
    std::weak_ptr<const void> m_owner;
    bool m_hasOwner = false;
};

template <typename F>
requires(!std::is_void_v<std::invoke_result_t<F &, SqlSession &>>) auto DbConnection::run(F fn)
    -> QCoro::Task<std::invoke_result_t<F &, SqlSession &>> {
    using R = std::invoke_result_t<F &, SqlSession &>;
    auto state = std::make_shared<detail::DbJobState<R>>();
    // Built outside the co_await expression: GCC 12 destroys such temporaries twice.
    std::function<void(SqlSession *)> job = [state, fn = std::move(fn)](SqlSession *s) mutable {
        try {
            if (!s)
                detail::throwNotOpen();
            state->value.emplace(fn(*s));
        } catch (...) {
            state->error = std::current_exception();
        }
    };
    detail::DbJobAwaiter awaiter(shared_from_this(), std::move(job));
    co_await awaiter;
    if (state->error)
        std::rethrow_exception(state->error);
    co_return std::move(*state->value);
}

template <typename F>
requires std::is_void_v<std::invoke_result_t<F &, SqlSession &>> QCoro::Task<> DbConnection::run(F fn) {
    auto state = std::make_shared<detail::DbJobState<void>>();
    std::function<void(SqlSession *)> job = [state, fn = std::move(fn)](SqlSession *s) mutable {
        try {
            if (!s)
                detail::throwNotOpen();
            fn(*s);
        } catch (...) {
            state->error = std::current_exception();
        }
    };
    detail::DbJobAwaiter awaiter(shared_from_this(), std::move(job));
    co_await awaiter;
    if (state->error)
        std::rethrow_exception(state->error);
}

} // namespace kivo
