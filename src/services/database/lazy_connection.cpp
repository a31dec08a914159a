/*
 * Opens a connection on the first get() and shares that single open among the callers that arrive
 * meanwhile. The first caller runs the opener, and later ones suspend on its Pending until it
 * holds a connection or an error. State is held by shared pointer, so a running get() does not
 * depend on the LazyConnection still existing.
 */
#include "services/database/lazy_connection.h"

namespace kivo {

namespace {
struct Pending {
    bool done = false;
    std::shared_ptr<DbConnection> connection;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
};

struct PendingAwaiter {
    std::shared_ptr<Pending> pending;
    bool await_ready() const noexcept { return pending->done; }
    void await_suspend(std::coroutine_handle<> h) { pending->waiters.push_back(h); }
    void await_resume() const noexcept {}
};
} // namespace

struct LazyConnection::State {
    Opener opener;
    std::shared_ptr<DbConnection> connection;
    std::shared_ptr<Pending> pending;
    int opens = 0;
};

LazyConnection::LazyConnection(Opener opener) : m_state(std::make_shared<State>()) {
    m_state->opener = std::move(opener);
}

LazyConnection::~LazyConnection() {
    close();
}

std::shared_ptr<DbConnection> LazyConnection::current() const {
    return m_state->connection;
}

int LazyConnection::openCount() const {
    return m_state->opens;
}

QCoro::Task<std::shared_ptr<DbConnection>> LazyConnection::get() {
    // co_return of a non-local lvalue would move from it (QCoro's
    // return_value takes U&&), so results are copied into locals first.
    std::shared_ptr<State> state = m_state;
    if (state->connection) {
        std::shared_ptr<DbConnection> open = state->connection;
        co_return open;
    }
    std::shared_ptr<Pending> pending = state->pending;
    if (pending) {
        PendingAwaiter wait{pending};
        co_await wait;
        if (pending->error)
            std::rethrow_exception(pending->error);
        std::shared_ptr<DbConnection> shared = pending->connection;
        co_return shared;
    }
    pending = std::make_shared<Pending>();
    // Published before the opener runs, so a call made while it is suspended waits instead of
    // opening again.
    state->pending = pending;
    ++state->opens;
    try {
        QCoro::Task<std::shared_ptr<DbConnection>> opening = state->opener();
        pending->connection = co_await opening;
    } catch (...) {
        // Kept rather than thrown at once, because the waiters must be resumed first and get the
        // same error.
        pending->error = std::current_exception();
    }
    // After a close(), state->pending is empty or belongs to a newer open, so this result goes
    // only to its own callers.
    if (state->pending == pending) {
        state->pending.reset();
        if (!pending->error)
            state->connection = pending->connection;
    }
    pending->done = true;
    // resume() runs a waiter right here, and it may call get() again; the state is already settled
    // by then.
    const auto waiters = std::move(pending->waiters);
    for (auto h : waiters)
        h.resume();
    if (pending->error)
        std::rethrow_exception(pending->error);
    std::shared_ptr<DbConnection> opened = pending->connection;
    co_return opened;
}

void LazyConnection::close() {
    std::shared_ptr<DbConnection> connection = std::move(m_state->connection);
    m_state->connection.reset();
    m_state->pending.reset();
    // A count of 1 means that no caller still holds the connection; otherwise it is left open for
    // them.
    if (connection && connection.use_count() == 1)
        connection->close();
}

} // namespace kivo
