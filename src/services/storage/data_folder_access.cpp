/*
 * Closes the data folder to other users on Unix and does nothing elsewhere. The umask covers what
 * is created later, while a walk corrects the modes of what already exists. A marker file ends
 * later walks early, which relies on restrictNewFileAccess being in force whenever files are made.
 */
#include "services/storage/data_folder_access.h"

#include "services/diagnostics/kivo_log.h"
#include "services/storage/storage_io.h"

#include <QDirIterator>
#include <QFile>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace kivo {

#ifdef Q_OS_UNIX

namespace {

// False when the mode could not be read or changed.
bool restrict(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // lstat describes a link itself, so the link returns below before chmod, which would follow it
    // to its target.
    if (::lstat(native.constData(), &info) != 0)
        return false;
    if (S_ISLNK(info.st_mode))
        return true;
    const mode_t wanted = S_ISDIR(info.st_mode) ? S_IRWXU : (S_IRUSR | S_IWUSR);
    // Keeps the owner's execute bit of a file (a helper program).
    const mode_t keep = S_ISDIR(info.st_mode) ? 0 : (info.st_mode & S_IXUSR);
    // The mask includes the setuid, setgid and sticky bits, so those are cleared too. A file of
    // 0644 becomes 0600 and one of 0755 becomes 0700.
    if ((info.st_mode & 07777) == (wanted | keep))
        return true;
    return ::chmod(native.constData(), wanted | keep) == 0;
}

} // namespace

void restrictNewFileAccess() {
    ::umask(S_IRWXG | S_IRWXO);
}

QStringList restrictFolderAccess(const QString &folder) {
    QStringList failed;
    if (folder.isEmpty() || !QFile::exists(folder))
        return failed;
    // The top folder is corrected on every call, even when the marker exists.
    if (!restrict(folder))
        failed.append(folder);
    // Once a walk has closed everything, what is created later is closed by
    // the umask: later starts skip the walk.
    const QString marker = folder + QStringLiteral("/.owner-only");
    if (failed.isEmpty() && QFile::exists(marker))
        return failed;
    // Subfolders reached through symbolic links are not entered, because FollowSymlinks is not
    // set.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!restrict(path))
            failed.append(path);
    }
    // After a failure no marker is written, so the next call walks again.
    if (failed.isEmpty()) {
        QFile mark(marker);
        if (mark.open(QIODevice::WriteOnly)) {
            mark.close();
            restrict(marker);
        }
    }
    return failed;
}

#else

void restrictNewFileAccess() {}

QStringList restrictFolderAccess(const QString &) {
    return {};
}

#endif

QCoro::Task<> restrictFolderAccessOnIoThread(QString folder) {
    // The job returns only a text, so the list of failures travels through this shared object.
    auto failed = std::make_shared<QStringList>();
    storage::IoJob job([folder, failed] {
        *failed = restrictFolderAccess(folder);
        return QString();
    });
    co_await job;
    if (!failed->isEmpty())
        KivoLog::w(QStringLiteral("store"), QStringLiteral("%1 data file(s) left open to others, first %2")
                                                .arg(failed->size())
                                                .arg(failed->first()));
}

} // namespace kivo
