/*
 * Packs files held in memory into a zip archive by way of a temporary tree and the `zip` program.
 */
#pragma once

#include "support/temp_dir.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

namespace kivo::test {

struct ZipEntry {
    QString path;
    QByteArray bytes;
};

// An archive packed by Debian's Info-ZIP `zip` from the files given; empty
// when the program is missing.
inline QByteArray packWithZipProgram(const std::vector<ZipEntry> &files) {
    const QString zip = QStandardPaths::findExecutable(QStringLiteral("zip"));
    if (zip.isEmpty())
        return {};
    TempDir dir;
    // The files go below tree/ and out.zip beside it, so the archive never packs itself. Running
    // in tree/ on "." keeps the entry names relative.
    for (const ZipEntry &f : files)
        dir.write(QStringLiteral("tree/") + f.path, f.bytes);
    QProcess process;
    process.setWorkingDirectory(dir.filePath(QStringLiteral("tree")));
    process.start(zip, {QStringLiteral("-q"), QStringLiteral("-r"), dir.filePath(QStringLiteral("out.zip")),
                        QStringLiteral(".")});
    // A failed run marks the current test as failed, while a missing program above only returns
    // empty bytes and leaves the decision to the caller.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << "zip failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return dir.read(QStringLiteral("out.zip"));
}

} // namespace kivo::test
