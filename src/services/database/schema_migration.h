#pragma once

#include "services/database/sql_session.h"

#include <functional>
#include <vector>

namespace kivo {

// One numbered upgrade: runs on a file whose stored version is below `toVersion`.
struct SchemaStep {
    int toVersion;
    std::function<void(SqlSession &)> apply;
};

// Brings the file to `targetVersion` (SQLite's user version) in one
// transaction: a new file (version 0) gets `create`; an older one runs, in
// order, every step above its version. A file at or above the target is left
// as it is. Gives the version the file had.
int migrateSchema(SqlSession &session, int targetVersion, const std::function<void(SqlSession &)> &create,
                  const std::vector<SchemaStep> &steps);

// Runs a statement whose failure is expected and harmless (IF NOT EXISTS
// forms SQLite lacks, drops of what may be gone). Gives whether it succeeded.
bool execTolerant(SqlSession &session, const QString &sql) noexcept;

// While it lives, the connection's sorter (index builds, ORDER BY of large
// sets) uses helper threads; it goes back to sorting alone after, also when
// the work fails.
class BulkSortThreads {
public:
    explicit BulkSortThreads(SqlSession &session, int threads = kThreads);
    ~BulkSortThreads();
    BulkSortThreads(const BulkSortThreads &) = delete;
    BulkSortThreads &operator=(const BulkSortThreads &) = delete;

    static constexpr int kThreads = 3;

private:
    SqlSession &m_session;
};

// While it lives, a commit does not copy the write-ahead log back into the
// file (SQLite's automatic checkpoint): a bulk write's commit returns once its
// pages are logged, and DbConnection::checkpointLater copies them after, as
// the connection's next job. The setting is back after, also on a failure.
class DeferredCheckpoint {
public:
    explicit DeferredCheckpoint(SqlSession &session);
    ~DeferredCheckpoint();
    DeferredCheckpoint(const DeferredCheckpoint &) = delete;
    DeferredCheckpoint &operator=(const DeferredCheckpoint &) = delete;

private:
    SqlSession &m_session;
    qint64 m_pages = 0;
};

} // namespace kivo
