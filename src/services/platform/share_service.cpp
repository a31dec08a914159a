/*
 * Shows a file to the user in the system's file manager so it can be passed on from there.
 * shareFile first checks that the file exists, then takes the platform's route: on Windows it
 * starts Explorer, elsewhere it asks over D-Bus and falls back to opening the folder. A failed
 * D-Bus step is a false result that leads to the fallback; only when the last route fails does the
 * caller get an error.
 */
#include "services/platform/share_service.h"

#include "core/errors.h"
#include "services/platform/external_launch.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#if !defined(Q_OS_WIN)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <qcoro/qcorosignal.h>
#endif

namespace kivo {

namespace {

UserFacingError shareFailed(const QString &why) {
    return UserFacingError(QStringLiteral("The file could not be shared (%1)").arg(why));
}

class SystemShareService final : public ShareService {
public:
    explicit SystemShareService(SystemShareOptions options) : m_options(std::move(options)) {}

    QCoro::Task<> shareFile(ShareRequest request) override {
        const QFileInfo file(request.filePath);
        // A directory or a missing path fails here too, as isFile is false for both.
        if (request.filePath.isEmpty() || !file.isFile())
            throw shareFailed(QStringLiteral("no file"));
#if defined(Q_OS_WIN)
        // Explorer reads its own "/select," argument with Windows separators.
        if (!m_options.launcher ||
            !m_options.launcher->startDetached(
                QStringLiteral("explorer.exe"),
                {QStringLiteral("/select,") + QDir::toNativeSeparators(file.absoluteFilePath())}))
            throw shareFailed(QStringLiteral("Explorer did not start"));
        co_return;
#else
        const QUrl url = QUrl::fromLocalFile(file.absoluteFilePath());
        if (co_await showInFileManager(url))
            co_return;
        // The fallback opens the containing folder, so the file itself is not selected. A null
        // opener counts as a failure.
        if (!m_options.opener || !m_options.opener->openUrl(QUrl::fromLocalFile(file.absolutePath())))
            throw shareFailed(QStringLiteral("no file manager"));
#endif
    }

private:
#if !defined(Q_OS_WIN)
    // The freedesktop file manager interface: true once a file manager took it.
    QCoro::Task<bool> showInFileManager(QUrl url) {
        static const QString service = QStringLiteral("org.freedesktop.FileManager1");
        if (m_options.busName.isEmpty())
            co_return false;
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_options.busName);
        if (!bus.isConnected())
            co_return false;
        // An unknown service that the bus cannot start answers with an error at once.
        QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                           service, QStringLiteral("ShowItems"));
        call << QStringList{url.toString(QUrl::FullyEncoded)} << QString();
        // No answer within 10 seconds counts as an error, which sends shareFile to its fallback.
        QDBusPendingCallWatcher watcher(bus.asyncCall(call, 10'000));
        if (!watcher.isFinished())
            co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
        co_return !watcher.isError();
    }
#endif

    // Launcher and opener are plain pointers that are not owned, so they must outlive this service
    // and its running shares.
    SystemShareOptions m_options;
};

} // namespace

std::unique_ptr<ShareService> makeSystemShareService(SystemShareOptions options) {
    return std::make_unique<SystemShareService>(std::move(options));
}

} // namespace kivo
