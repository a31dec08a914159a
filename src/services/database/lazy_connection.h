#pragma once

#include "services/database/db_connection.h"

#include <QString>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// A connection opened on first use. Callers that arrive while the open runs
// share it; a failed open is forgotten, so the next call tries again. Use on
// one thread.
class LazyConnection {
public:
    using Opener = std::function<QCoro::Task<std::shared_ptr<DbConnection>>()>;

    explicit LazyConnection(Opener opener);
    ~LazyConnection();
    LazyConnection(const LazyConnection &) = delete;
    LazyConnection &operator=(const LazyConnection &) = delete;

    // The open connection, opening it when needed; throws what the open threw.
    QCoro::Task<std::shared_ptr<DbConnection>> get();
    // The connection when one is open, else null.
    std::shared_ptr<DbConnection> current() const;
    // Forgets the connection and any pending open, then closes the
    // connection. Callers of a pending open still get its connection, which
    // closes once they let go of it.
    void close();
    // Number of opens started so far.
    int openCount() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace kivo
