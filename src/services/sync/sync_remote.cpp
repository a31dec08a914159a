#include "services/sync/sync_remote.h"

#include "core/errors.h"
#include "models/sync_settings.h"
#include "services/sync/local_folder_remote.h"
#include "services/sync/profile_snapshot.h"

namespace kivo {

QString fingerprint(const QString &text) {
    return QString::number(text.size()) + QLatin1Char('-') + fnv1a64CodeUnitsHex(text);
}

std::unique_ptr<SyncRemote> DefaultSyncRemoteFactory::createLocalFolderRemote(const QString &folderPath) {
    return std::make_unique<LocalFolderRemote>(folderPath);
}

std::unique_ptr<SyncRemote> DefaultSyncRemoteFactory::createWebDavRemote(const Uri &,
                                                                         const std::optional<QString> &,
                                                                         const std::optional<QString> &) {
    throw SyncRemoteException(QStringLiteral("WebDAV sync is not available in this version."));
}

std::unique_ptr<SyncRemote> DefaultSyncRemoteFactory::createGoogleDriveRemote(const QString &, const QString &,
                                                                              const QString &, GoogleTokenCallback,
                                                                              const QString &,
                                                                              std::optional<DateTime>) {
    throw SyncRemoteException(QStringLiteral("Google Drive sync is not available in this version."));
}

std::unique_ptr<SyncRemote> createSyncRemote(const SyncSettings &settings, SyncRemoteFactory &factory,
                                             std::function<void(const SyncSettings &)> onUpdated) {
    if (!settings.isConfigured())
        return nullptr;
    switch (settings.backend) {
    case SyncBackend::none:
        return nullptr;
    case SyncBackend::folder:
        return factory.createLocalFolderRemote(settings.folderPath.trimmed());
    case SyncBackend::webdav: {
        if (const auto problem = settings.webdavSecurityProblem())
            throw UserFacingError(*problem);
        const QString user = settings.username.trimmed();
        return factory.createWebDavRemote(
            *settings.webdavAddress(), user.isEmpty() ? std::nullopt : std::optional(user),
            settings.password.isEmpty() ? std::nullopt : std::optional(settings.password));
    }
    case SyncBackend::googleDrive: {
        GoogleTokenCallback onTokens;
        if (onUpdated) {
            onTokens = [settings, onUpdated](const QString &access, const QString &refresh,
                                             std::optional<DateTime> expiresAt) {
                SyncSettings next = settings;
                next.googleAccessToken = access;
                next.googleRefreshToken = refresh;
                next.googleTokenExpiresAt = expiresAt;
                onUpdated(next);
            };
        }
        return factory.createGoogleDriveRemote(settings.googleAccessToken, settings.effectiveGoogleClientId(),
                                               settings.effectiveGoogleClientSecret(), std::move(onTokens),
                                               settings.googleRefreshToken, settings.googleTokenExpiresAt);
    }
    }
    return nullptr;
}

} // namespace kivo
