#pragma once

#include "sync_worker/sync_protocol.h"
#include "sync_worker/xtream_catalog_dump.h"

#include <QStringList>
#include <functional>
#include <optional>

namespace kivo {

// The job of one input line of the worker: nothing for a line to skip (empty,
// not an object, or an object whose "t" is not "job"); throws DecodeError for
// a line that is not JSON or a job that cannot be read.
std::optional<SyncJob> readSyncJobLine(const QString &line);

// The headless sync worker: says hello on standard output, reads one job
// line from standard input, runs it with the sync engine writing one event
// line per event, and gives the exit code (0 after done, 1 after error). The
// journal goes to standard error only. Needs a QCoreApplication.
int runSyncWorkerMain(const QStringList &args, XtreamCatalogDumpFactory xtream = {});

} // namespace kivo
