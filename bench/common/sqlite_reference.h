#pragma once

// The time sqlite3 takes to load the rows of a written database file into a
// new file with the same schema (bench/common/sqlite_reload_reference.sh);
// 0 when the load failed. Define KIVO_SQLITE_RELOAD_SCRIPT as the script's path.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace kivo::bench {

inline double sqliteReloadSeconds(const QString &written, const QString &reference) {
    QProcess load;
    load.start(QStringLiteral(KIVO_SQLITE_RELOAD_SCRIPT), {written, reference});
    if (!load.waitForFinished(-1) || load.exitStatus() != QProcess::NormalExit || load.exitCode() != 0)
        return 0;
    const QStringList times = QString::fromLatin1(load.readAllStandardOutput()).simplified().split(u' ');
    bool startOk = false;
    bool endOk = false;
    const double start = times.value(0).toDouble(&startOk);
    const double end = times.value(1).toDouble(&endOk);
    return startOk && endOk && end > start ? end - start : 0;
}

} // namespace kivo::bench
