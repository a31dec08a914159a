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

} // namespace kivo
