/*
 * Implements the two launch interfaces with Qt's own process and desktop calls; callers get them
 * through the factories and own the result.
 */
#include "services/platform/external_launch.h"

#include <QDesktopServices>
#include <QProcess>

namespace kivo {

namespace {

class SystemProcessLauncher final : public ProcessLauncher {
public:
    bool startDetached(const QString &program, const QStringList &arguments) override {
        // Starts at 0, so a process id that was never filled in counts as a failed start.
        qint64 pid = 0;
        return QProcess::startDetached(program, arguments, QString(), &pid) && pid > 0;
    }
};

class SystemUrlOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl &url) override { return QDesktopServices::openUrl(url); }
};

} // namespace

std::unique_ptr<ProcessLauncher> makeSystemProcessLauncher() {
    return std::make_unique<SystemProcessLauncher>();
}

std::unique_ptr<UrlOpener> makeSystemUrlOpener() {
    return std::make_unique<SystemUrlOpener>();
}

} // namespace kivo
