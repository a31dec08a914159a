/*
 * Checks a downloaded package against its checksum and then either hands an .exe to the system or
 * prepares a ZIP for a helper script. For a ZIP it unpacks into a new staging folder, fills an
 * update plan, writes the script and starts it as a separate process; the installed files are
 * replaced by that script, after this program has ended. Problems are reported by throwing, and a
 * failure after staging has begun removes the staging folder. The factory at the end fills in host
 * defaults for options left unset.
 */
#include "services/update/update_installer.h"

#include "core/errors.h"
#include "services/update/update_helper_scripts.h"
#include "services/update/update_package_unpack.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <chrono>
#include <qcoro/qcorotimer.h>

#if defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace kivo {

namespace {

[[noreturn]] void refuseInstall(const QString &message) {
    throw UserFacingError(message);
}

// QSaveFile writes to a temporary file and puts it in place on commit, so the helper never finds
// half a script. A failed open, write or commit ends in the same error.
void writeTextFile(const QString &path, const QString &text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        refuseInstall(
            QStringLiteral("Cannot write the update helper (%1): %2").arg(path, file.errorString()));
}

} // namespace

std::int64_t currentProcessId() {
    return QCoreApplication::applicationPid();
}

// Gives the start time in the form the matching script compares: a FILETIME number on Windows,
// field 22 of the stat file elsewhere. The result is empty when the process cannot be read.
QString processStartTime(std::int64_t pid) {
#if defined(Q_OS_WIN)
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return {};
    FILETIME created, exited, kernel, user;
    const bool ok = GetProcessTimes(process, &created, &exited, &kernel, &user);
    // Closed before the result is checked, so a failed query does not leak the handle.
    CloseHandle(process);
    if (!ok)
        return {};
    // Joins the two 32-bit halves into one number: high 1 and low 2 give 4294967298.
    ULARGE_INTEGER value;
    value.LowPart = created.dwLowDateTime;
    value.HighPart = created.dwHighDateTime;
    return QString::number(qulonglong(value.QuadPart));
#else
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    // The command name may hold spaces and parentheses; the fields follow the last ")".
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return {};
    // Skipping ") " makes fields[0] the state, which is field 3, so fields[19] is field 22.
    // simplified() also strips the final line break.
    const QList<QByteArray> fields = text.mid(close + 2).simplified().split(' ');
    // Field 22 overall is the 20th after the name.
    return fields.size() > 19 ? QString::fromLatin1(fields[19]) : QString();
#endif
}

DesktopUpdateInstaller::DesktopUpdateInstaller(DesktopUpdateInstallerOptions options)
    : m_options(std::move(options)) {}

// The checksum is required and is compared before either kind of package is used. The parameters
// are taken by value, so they stay valid while the coroutine is suspended.
QCoro::Task<UpdateInstallOutcome> DesktopUpdateInstaller::install(QString packagePath, QString sha256) {
    const QString expected = sha256.trimmed().toLower();
    const QString label = updateDownloadLabel(m_options.target);
    if (expected.isEmpty())
        refuseInstall(label +
                      QStringLiteral(" has no checksum in the update manifest, so it is not installed"));
    if (!QFileInfo(packagePath).isFile())
        refuseInstall(QStringLiteral("The downloaded update package is gone (%1)").arg(packagePath));
    // Whatever lies on disk is checked again right before it is used.
    auto hashing = sha256OfFile(packagePath);
    const QString actual = co_await hashing;
    if (actual != expected) {
        // Deleted so that a later attempt cannot pick up the same bad file.
        QFile::remove(packagePath);
        refuseInstall(label + QStringLiteral(" checksum mismatch (expected ") + expected +
                      QStringLiteral(", got ") + actual + QLatin1Char(')'));
    }
    // The file name decides, not the target, and in any letter case; a package with another ending
    // is treated as a ZIP.
    if (packagePath.toLower().endsWith(QLatin1String(".exe"))) {
        if (!m_options.openWithSystem)
            refuseInstall(QStringLiteral("This system cannot start an update installer"));
        m_options.openWithSystem(packagePath);
        // Reports that the installer was handed over; nothing here waits for it to finish.
        co_return UpdateInstallOutcome::installerStarted;
    }
    auto installing = installZip(packagePath, expected);
    co_return co_await installing;
}

// Leaves the installed files alone and returns once the helper is started. The caller then has to
// quit, because the helper waits for this pid and ends the process by force when the wait runs
// out.
QCoro::Task<UpdateInstallOutcome> DesktopUpdateInstaller::installZip(QString packagePath, QString sha256) {
    const DesktopUpdateInstallerOptions &o = m_options;
    const QString exePath = QFileInfo(o.executablePath).absoluteFilePath();
    const QString installFolder = QFileInfo(exePath).absolutePath();
    const QString exeName = o.target == UpdateInstallTarget::windowsZip ? QStringLiteral("kivo.exe")
                                                                        : QFileInfo(exePath).fileName();
    // Comes before the staging folder is made, so a refusal here leaves nothing to clean up.
    assertInstallFolderWritable(installFolder, o.updateHost, o.pid);

    const std::int64_t ms = o.nowMs ? o.nowMs() : QDateTime::currentMSecsSinceEpoch();
    // Made absolute because the script builders refuse relative paths, and the staging, backup and
    // log paths all derive from this folder.
    const QDir temp(QFileInfo(o.tempFolder).absoluteFilePath());
    const QString base = temp.filePath(QStringLiteral("kivo-update-%1").arg(ms));
    if (!QDir().mkpath(base))
        refuseInstall(QStringLiteral("Cannot create the update staging folder (%1)").arg(base));
    QString payload;
    try {
        auto unpacking = unpackUpdateZip(packagePath, base, exeName);
        payload = co_await unpacking;
    } catch (...) {
        QDir(base).removeRecursively();
        throw;
    }

    UpdateHelperPlan plan;
    plan.pid = o.pid;
    plan.processStartTime = o.processStartTime;
    plan.payloadFolder = payload;
    plan.installFolder = installFolder;
    plan.executablePath = exePath;
    plan.stagingFolder = base;
    // Backup and log lie beside the staging folder, not in it, so the log outlives the helper's
    // clean-up.
    plan.backupFolder = base + QStringLiteral(".backup");
    plan.logPath = base + QStringLiteral(".log");
    plan.sha256 = sha256;
    plan.exitWaitSeconds = o.exitWaitSeconds;
    plan.copyAttempts = o.copyAttempts;
    plan.copyRetryDelayMs = o.copyRetryDelayMs;

    const bool windows = o.target == UpdateInstallTarget::windowsZip;
    const QString script = base + (windows ? QStringLiteral(".ps1") : QStringLiteral(".sh"));
    try {
        writeTextFile(script, windows ? buildWindowsApplyScript(plan) : buildPosixApplyScript(plan));
        if (!o.startDetached)
            refuseInstall(QStringLiteral("This system cannot start the update helper"));
        if (windows) {
            const QString wrapper = base + QStringLiteral(".cmd");
            writeTextFile(wrapper, windowsHelperCmdScript(script));
            // /d skips AutoRun commands and /c ends cmd.exe after the wrapper. The working folder
            // is the temporary one, so the helper does not keep the install folder in use as its
            // current folder.
            o.startDetached(QStringLiteral("cmd.exe"),
                            {QStringLiteral("/d"), QStringLiteral("/c"), QStringLiteral("call"),
                             QDir::toNativeSeparators(wrapper)},
                            temp.path());
        } else {
            // Passing the script to /bin/sh as an argument means it needs no execute permission.
            o.startDetached(QStringLiteral("/bin/sh"), {script}, temp.path());
        }
    } catch (...) {
        // Without a running helper, nothing else would delete the unpacked payload.
        QDir(base).removeRecursively();
        throw;
    }
    // Set once the helper has started, so a failed attempt leaves the earlier values in place.
    m_lastScript = script;
    m_lastLog = plan.logPath;
    // The helper is running before the program quits.
    if (windows && o.sleep) {
        auto waiting = o.sleep(600);
        co_await waiting;
    }
    co_return UpdateInstallOutcome::helperStarted;
}

// Fills just the options the caller left empty, so a caller can supply its own functions and
// paths.
std::shared_ptr<UpdateInstaller> makeHostUpdateInstaller(DesktopUpdateInstallerOptions options) {
    if (options.executablePath.isEmpty())
        options.executablePath = QCoreApplication::applicationFilePath();
    if (options.tempFolder.isEmpty())
        options.tempFolder = QDir::tempPath();
    if (options.pid == 0)
        options.pid = currentProcessId();
    // Must follow the pid default above, since the lookup uses that pid.
    if (options.processStartTime.isEmpty())
        options.processStartTime = processStartTime(options.pid);
    if (!options.startDetached)
        options.startDetached = [](const QString &program, const QStringList &arguments,
                                   const QString &folder) {
            // Turns a false result into an exception, which lets installZip remove its staging
            // folder.
            if (!QProcess::startDetached(program, arguments, folder))
                throw UserFacingError(
                    QStringLiteral("The update helper could not be started (%1)").arg(program));
        };
    if (!options.sleep)
        options.sleep = [](int ms) -> QCoro::Task<> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
        };
    return std::make_shared<DesktopUpdateInstaller>(std::move(options));
}

} // namespace kivo
