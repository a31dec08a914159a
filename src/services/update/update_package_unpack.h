#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// The single top folder every entry of an archive sits in ("kivo/"), ignoring
// "__MACOSX/" entries when choosing it; nothing when there is none.
std::optional<QString> detectZipRoot(const QStringList &entryNames);

// Unpacks an update ZIP into `staging` (which must exist) and gives the
// payload folder: the shallowest folder holding `exeName`. The whole archive
// is checked first: an entry that would land outside the staging folder
// (absolute, "..", a link) or whose name holds control characters refuses the
// archive before anything is written. Throws UserFacingError. Blocking.
QString unpackUpdateZipSync(const QString &zipPath, const QString &staging, const QString &exeName);
// The same on a worker thread.
QCoro::Task<QString> unpackUpdateZip(QString zipPath, QString staging, QString exeName);

} // namespace kivo
