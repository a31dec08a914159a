/*
 * Keeps synced documents as plain files below a root folder. The calls that read, write or list
 * pass a copied path to a worker through kivoCompute and await it, so the slow disk work stays off
 * the calling thread. A write goes through a uniquely named temporary file, a flush to the disk
 * and a rename that is tried again on failure. Conditional writes reread the file and compare
 * content fingerprints first. The two hooks in the options replace the rename and the wait between
 * attempts.
 */
#include "services/sync/local_folder_remote.h"

#include "compat/kivo_compute.h"
#include "core/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <qcoro/qcorotimer.h>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kivo {

namespace {

// Shared by all instances in the process, so two writes in the same microsecond still get
// different suffixes.
std::atomic<quint32> g_tempCounter{0};

std::filesystem::path fsPath(const QString &path) { return std::filesystem::path(path.toStdU16String()); }

[[noreturn]] void throwFileError(const char *what, const QString &path, std::error_code code) {
    throw std::filesystem::filesystem_error(what, fsPath(path), code);
}

// The system's error of the last failed call, else a generic one for the file's error.
std::error_code errorOf(const QFile &file) {
    // errno is read before any other call can overwrite it. This only works because callers set it
    // to 0 right before the operation they check.
    const int code = errno;
    if (code != 0)
        return std::error_code(code, std::generic_category());
    return std::error_code(file.error() == QFileDevice::OpenError ? EACCES : EIO, std::generic_category());
}

std::optional<QString> readFileText(const QString &path) {
    QFile file(path);
    // A missing file is a normal answer, not an error; only a file that exists but cannot be
    // opened or read throws.
    if (!file.exists())
        return std::nullopt;
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        throwFileError("cannot open file", path, errorOf(file));
    // readAll reports failure only through the file's error state and may return partial bytes, so
    // the state is checked before the text is used.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throwFileError("cannot read file", path, errorOf(file));
    return QString::fromUtf8(bytes);
}

// Writes and flushes the text to the disk.
void writeFileDurably(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throwFileError("cannot create file", path, errorOf(file));
    // A short write counts as a failure. flush() hands Qt's own buffer to the system and must come
    // before the sync below, which only covers data the system already holds.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throwFileError("cannot write file", path, errorOf(file));
#ifdef Q_OS_WIN
    const int synced = _commit(file.handle());
#else
    const int synced = ::fsync(file.handle());
#endif
    if (synced != 0)
        throwFileError("cannot flush file", path, std::error_code(errno, std::generic_category()));
    file.close();
}

void makeFolders(const QString &folder) {
    std::error_code code;
    // Folders that already exist are no error here, so this can run before each write.
    std::filesystem::create_directories(fsPath(folder), code);
    if (code)
        throwFileError("cannot create folder", folder, code);
}

std::error_code renameReplacing(const QString &from, const QString &to) {
    std::error_code code;
    std::filesystem::rename(fsPath(from), fsPath(to), code);
    return code;
}

QCoro::Task<> sleepMs(int ms) { co_await QCoro::sleepFor(std::chrono::milliseconds(ms)); }

QString fileErrorText(const std::filesystem::filesystem_error &error) {
    return QString::fromStdString(error.code().message());
}

} // namespace

LocalFolderRemote::LocalFolderRemote(QString root, Options options)
    : m_root(std::move(root)), m_options(std::move(options)) {
    // Empty hooks are filled in once here, so write() can call both without checking them.
    if (!m_options.rename)
        m_options.rename = renameReplacing;
    if (!m_options.wait)
        m_options.wait = sleepMs;
}

QString LocalFolderRemote::localPath(const QString &relative) const {
    QString rel = relative;
    rel.replace(QLatin1Char('/'), QDir::separator());
    return m_root + QDir::separator() + rel;
}

QString LocalFolderRemote::nextTemporarySuffix() {
    // The counter wraps at 16 bits: after 65535 comes 0. The time and process id in front keep the
    // suffix distinct across the wrap and between processes.
    const quint32 counter = (g_tempCounter.fetch_add(1) + 1) & 0xffffu;
    const qint64 us = DateTime::nowUtc(Clock::system()).usSinceEpoch();
    return QString::number(us) + QLatin1Char('-') + QString::number(QCoreApplication::applicationPid(), 16) +
           QLatin1Char('-') + QString::number(counter);
}

QCoro::Task<std::optional<QString>> LocalFolderRemote::read(QString path) {
    const QString local = localPath(path);
    // Lambdas and tasks are built outside co_await expressions (GCC 12).
    auto job = [local] { return readFileText(local); };
    QCoro::Task<std::optional<QString>> task = kivoCompute(std::move(job), QStringLiteral("sync-folder-read"));
    co_return co_await task;
}

QCoro::Task<RemoteRead> LocalFolderRemote::readWithRevision(QString path) {
    const QString local = localPath(path);
    // The fingerprint of a large document is taken on the worker too.
    auto job = [local] {
        const std::optional<QString> text = readFileText(local);
        return text ? RemoteRead{text, fingerprint(*text)} : RemoteRead::missing();
    };
    QCoro::Task<RemoteRead> task = kivoCompute(std::move(job), QStringLiteral("sync-folder-read"));
    co_return co_await task;
}

QCoro::Task<> LocalFolderRemote::write(QString path, QString text) {
    const QString local = localPath(path);
    // The temporary file sits in the target's own folder, so the rename stays within one file
    // system and need not copy data.
    const QString temporary = local + QLatin1Char('.') + nextTemporarySuffix() + QStringLiteral(".tmp");
    std::exception_ptr failure;
    try {
        auto job = [local, temporary, bytes = text.toUtf8()] {
            makeFolders(QFileInfo(local).absolutePath());
            writeFileDurably(temporary, bytes);
            return true;
        };
        QCoro::Task<bool> task = kivoCompute(std::move(job), QStringLiteral("sync-folder-write"));
        co_await task;
        // With 5 attempts and a 20 ms step the waits are 20, 40, 60 and 80 ms, 200 ms in total.
        // The fifth failure throws the last error instead of waiting again.
        for (int attempt = 1;; ++attempt) {
            const std::error_code code = m_options.rename(temporary, local);
            if (!code)
                break;
            if (attempt >= kRenameAttempts)
                throwFileError("cannot replace file", local, code);
            co_await m_options.wait(kRenameBackoffMs * attempt);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Reached for a failure in the worker, the rename or the wait, so a failed write does not
        // leave its temporary file behind. The target was not replaced in these cases.
        QFile::remove(temporary);
        std::rethrow_exception(failure);
    }
}

QCoro::Task<bool> LocalFolderRemote::writeIfUnchanged(QString path, QString text, std::optional<QString> expected) {
    const RemoteRead current = co_await readWithRevision(path);
    // The revision comes from the content, not from a time stamp, so a file rewritten with the
    // same text still matches.
    if (current.revision != expected)
        co_return false;
    co_await write(path, text);
    co_return true;
}

QCoro::Task<QStringList> LocalFolderRemote::list(QString folder) {
    const QString local = localPath(folder);
    auto job = [local] {
            QStringList names;
            std::error_code code;
            const std::filesystem::path dir = fsPath(local);
            // A missing folder, or a path that is no folder, gives an empty list; the error code
            // is ignored on purpose here.
            if (!std::filesystem::is_directory(dir, code))
                return names;
            std::filesystem::directory_iterator it(dir, code), end;
            if (code)
                throwFileError("cannot list folder", local, code);
            for (; it != end; it.increment(code)) {
                if (code)
                    throwFileError("cannot list folder", local, code);
                // A separate code per entry: one whose kind cannot be determined is skipped and
                // does not fail the whole listing.
                std::error_code kind;
                if (it->is_regular_file(kind))
                    names.append(QString::fromStdU16String(it->path().filename().u16string()));
            }
            // A failing increment turns the iterator into the end iterator and leaves the loop, so
            // the error has to be checked once more here.
            if (code)
                throwFileError("cannot list folder", local, code);
            return names;
    };
    QCoro::Task<QStringList> task = kivoCompute(std::move(job), QStringLiteral("sync-folder-list"));
    co_return co_await task;
}

QCoro::Task<> LocalFolderRemote::probe(bool requireWrite) {
    const QString root = m_root;
    if (!QFileInfo(root).isDir())
        throw SyncRemoteException(QStringLiteral("Folder not found: ") + root);
    const QString testFile = root + QDir::separator() + kWriteTestName;
    try {
        writeFileDurably(testFile, QByteArrayLiteral("ok"));
        std::error_code code;
        // remove() returns false without an error code when the file was already gone; that case
        // is reported as a general I/O error.
        if (!std::filesystem::remove(fsPath(testFile), code) || code)
            throwFileError("cannot delete file", testFile, code ? code : std::make_error_code(std::errc::io_error));
        co_return;
    } catch (const std::filesystem::filesystem_error &error) {
        // When writing is not required, a failed write test is not fatal and the check goes on to
        // whether the folder can at least be listed.
        if (requireWrite)
            throw SyncRemoteException(QStringLiteral("Folder is not writable: ") + fileErrorText(error) +
                                      QStringLiteral(". On Android, pick a folder KIVO can write to (or use "
                                                     "Google Drive)."));
    }
    std::error_code code;
    std::filesystem::directory_iterator it(fsPath(root), code);
    if (code)
        throw SyncRemoteException(QStringLiteral("Folder is not readable: ") +
                                  QString::fromStdString(code.message()));
}

QCoro::Task<> LocalFolderRemote::close() { co_return; }

} // namespace kivo
