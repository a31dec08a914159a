#pragma once

#include <QString>
#include <cstdint>

namespace kivo {

// What the helper that applies a ZIP update after the program has quit is
// told. Every path is absolute.
struct UpdateHelperPlan {
    std::int64_t pid = 0;
    // The program process's identity besides its id: on Linux its start time
    // in clock ticks (field 22 of /proc/<pid>/stat), on Windows its creation
    // time as a FILETIME number. The helper only waits on, and only ever
    // stops, the process that matches both.
    QString processStartTime;
    QString payloadFolder;
    QString installFolder;
    QString executablePath;
    QString stagingFolder;
    // The replaced files are kept here until the update has succeeded.
    QString backupFolder;
    QString logPath;
    // Lower-case hex SHA-256 of the package; empty leaves out the stamp.
    QString sha256;
    int exitWaitSeconds = 60;
    int forcedExitWaitSeconds = 15;
    int copyAttempts = 12;
    int copyRetryDelayMs = 750;
};

// A PowerShell literal: single quotes, each inner single quote doubled.
QString powerShellQuoted(const QString &text);
// A POSIX shell literal: single quotes, each inner one written '\''.
QString shellQuoted(const QString &text);

// The PowerShell apply script: waits for the program to exit, copies the
// payload over the install folder (restoring the replaced files when that
// fails), writes the applied stamp, relaunches, and deletes the staging folder.
QString buildWindowsApplyScript(const UpdateHelperPlan &plan);
// The batch wrapper that starts the script hidden.
QString windowsHelperCmdScript(const QString &scriptPath);
// The same steps for a POSIX shell.
QString buildPosixApplyScript(const UpdateHelperPlan &plan);

} // namespace kivo
