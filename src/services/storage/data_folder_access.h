#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace kivo {

// Owner-only access to what the program keeps, on Unix systems (nothing
// elsewhere). Files and folders the process creates from now on are not open
// to others (umask 077: files 0600, folders 0700).
void restrictNewFileAccess();

// Makes `folder` and every folder below it 0700 and every file 0600, leaving
// symbolic links and what they point to alone. Gives the paths that could not
// be changed; a missing folder gives none. A folder walked without a failure
// is marked and not walked again. Blocking: run it off the UI thread.
QStringList restrictFolderAccess(const QString &folder);

// restrictFolderAccess on the storage I/O thread; paths that could not be
// changed are journalled.
QCoro::Task<> restrictFolderAccessOnIoThread(QString folder);

} // namespace kivo
