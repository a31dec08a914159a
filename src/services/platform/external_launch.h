#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>

namespace kivo {

// Starts other programs: a program and its argument list, never a command
// line a shell reads.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // True when the program started (detached, with a process id above 0).
    virtual bool startDetached(const QString &program, const QStringList &arguments) = 0;
};

// Hands an address to the system's default handler, outside the program.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool openUrl(const QUrl &url) = 0;
};

// QProcess::startDetached.
std::unique_ptr<ProcessLauncher> makeSystemProcessLauncher();
// QDesktopServices::openUrl.
std::unique_ptr<UrlOpener> makeSystemUrlOpener();

} // namespace kivo
