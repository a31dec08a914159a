#pragma once

#include "services/database/sql_session.h"

#include <QString>
#include <memory>

class QLockFile;

namespace kivo::vod_staging {

// A lock file beside the database, held while a write stages rows under
// `generation` (in this process or another); null when it cannot be made.
std::unique_ptr<QLockFile> claim(const QString &dbPath, qint64 generation);
// Deletes the staged rows of every generation no running write holds (rows
// of interrupted or failed syncs) and the lock files no running write holds;
// gives the number of rows deleted.
qint64 sweepAbandoned(SqlSession &s, const QString &dbPath);

} // namespace kivo::vod_staging
