/*
 * Keeps a test's files in a throwaway folder under the system's temporary path, and reads whole
 * files or locates fixtures for it.
 */
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kivo::test {

// QTemporaryDir replaces the XXXXXX with random characters, so tests running in parallel do not
// share a folder.
TempDir::TempDir() : m_dir(QDir::tempPath() + QStringLiteral("/kivo-test-XXXXXX")) {}

QString TempDir::write(const QString &relative, const QByteArray &bytes) const {
    const QString full = filePath(relative);
    // QFile does not create folders: for "a/b.txt", "a" must exist first.
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return full;
}

QByteArray TempDir::read(const QString &relative) const { return readFileBytes(filePath(relative)); }

bool TempDir::exists(const QString &relative) const { return QFileInfo::exists(filePath(relative)); }

QString TempDir::mkdir(const QString &relative) const {
    const QString full = filePath(relative);
    QDir().mkpath(full);
    return full;
}

QByteArray readFileBytes(const QString &path) {
    QFile f(path);
    // An unreadable file and an empty one give the same result.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString fixturePath(const char *dataDir, const QString &relative) {
    return QDir(QString::fromUtf8(dataDir)).filePath(relative);
}

} // namespace kivo::test
