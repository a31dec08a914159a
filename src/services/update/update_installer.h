#pragma once

#include "services/update/app_update_io.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace kivo {

enum class UpdateInstallOutcome {
    // An installer was opened; it runs on its own and the program goes on.
    installerStarted,
    // The helper runs and waits for this program to quit.
    helperStarted,
};

// Installs a downloaded package. The package is hashed again first: a file
// that no longer matches `sha256` is deleted and never unpacked or started.
class UpdateInstaller {
public:
    virtual ~UpdateInstaller() = default;
    virtual QCoro::Task<UpdateInstallOutcome> install(QString packagePath, QString sha256) = 0;
};

// This process's start time as the helper checks it (see UpdateHelperPlan);
// empty where the system does not tell.
QString processStartTime(std::int64_t pid);
std::int64_t currentProcessId();

struct DesktopUpdateInstallerOptions {
    UpdateInstallTarget target = hostUpdateInstallTarget();
    // The running program; its folder is the install folder.
    QString executablePath;
    QString tempFolder;
    std::int64_t pid = 0;
    QString processStartTime;
    // Named in the message for a program folder that cannot be written.
    QString updateHost;
    std::function<std::int64_t()> nowMs;
    // Opens an installer with the system's handler; throws with its message.
    std::function<void(const QString &path)> openWithSystem;
    // Starts a process that outlives this one; throws when it cannot.
    std::function<void(const QString &program, const QStringList &arguments, const QString &workingFolder)>
        startDetached;
    // Waits on the event loop (given the helper time to start before the quit).
    std::function<QCoro::Task<>(int ms)> sleep;
    int exitWaitSeconds = 60;
    int copyAttempts = 12;
    int copyRetryDelayMs = 750;
};

// Installers are opened; a ZIP is unpacked into a staging folder of the
// temporary folder and handed to a helper script (PowerShell on Windows, the
// POSIX shell elsewhere) that copies it over the program folder once the
// program has exited, leaves the applied stamp and relaunches.
class DesktopUpdateInstaller : public UpdateInstaller {
public:
    explicit DesktopUpdateInstaller(DesktopUpdateInstallerOptions options);
    QCoro::Task<UpdateInstallOutcome> install(QString packagePath, QString sha256) override;

    // The files of the last ZIP install (empty before one).
    QString lastScriptPath() const { return m_lastScript; }
    QString lastLogPath() const { return m_lastLog; }

private:
    QCoro::Task<UpdateInstallOutcome> installZip(QString packagePath, QString sha256);

    DesktopUpdateInstallerOptions m_options;
    QString m_lastScript;
    QString m_lastLog;
};

// The host's installer with the system's opener and process launcher.
std::shared_ptr<UpdateInstaller> makeHostUpdateInstaller(DesktopUpdateInstallerOptions options);

} // namespace kivo
