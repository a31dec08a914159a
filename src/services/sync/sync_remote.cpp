/*
 * Turns saved sync settings into a usable sync target. createSyncRemote checks the settings, picks
 * the backend, tidies the values that backend needs and asks the factory passed in for the object,
 * so a caller can supply another factory. DefaultSyncRemoteFactory builds the real targets. A null
 * result means there is nothing to sync with, so callers must test for it. The fingerprint
 * function stands apart: it supplies a revision computed from the text alone.
 */
#include "services/sync/sync_remote.h"

#include "core/errors.h"
#include "models/sync_settings.h"
#include "services/network/platform_http_client.h"
#include "services/sync/google_drive_remote.h"
#include "services/sync/local_folder_remote.h"
#include "services/sync/profile_snapshot.h"
#include "services/sync/webdav_remote.h"

namespace kivo {

QString fingerprint(const QString &text) {
    // The length comes first, so texts of different length never share a fingerprint: "abc" gives
    // "3-" and then the hash.
    return QString::number(text.size()) + QLatin1Char('-') + fnv1a64CodeUnitsHex(text);
}

std::unique_ptr<SyncRemote> DefaultSyncRemoteFactory::createLocalFolderRemote(const QString &folderPath) {
    return std::make_unique<LocalFolderRemote>(folderPath);
}

std::unique_ptr<SyncRemote>
DefaultSyncRemoteFactory::createWebDavRemote(const Uri &url, const std::optional<QString> &username,
                                             const std::optional<QString> &password) {
    return std::make_unique<WebDavRemote>(url, username, password, createPlatformHttpClient());
}

std::unique_ptr<SyncRemote> DefaultSyncRemoteFactory::createGoogleDriveRemote(
    const QString &accessToken, const QString &clientId, const QString &clientSecret,
    GoogleTokenCallback onTokens, const QString &refreshToken, std::optional<DateTime> expiresAt) {
    return std::make_unique<GoogleDriveRemote>(accessToken, clientId, clientSecret, std::move(onTokens),
                                               refreshToken, expiresAt, GoogleDriveRemote::Options{});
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
        // Must come before the address is dereferenced below and before the credentials reach the
        // factory.
        if (const auto problem = settings.webdavSecurityProblem())
            throw UserFacingError(*problem);
        // Only the user name is trimmed, because spaces can belong to a password.
        const QString user = settings.username.trimmed();
        return factory.createWebDavRemote(
            *settings.webdavAddress(), user.isEmpty() ? std::nullopt : std::optional(user),
            settings.password.isEmpty() ? std::nullopt : std::optional(settings.password));
    }
    case SyncBackend::googleDrive: {
        GoogleTokenCallback onTokens;
        if (onUpdated) {
            // Holds copies of the settings and the callback, since a token refresh can happen long
            // after this function has returned.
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
    // Reached only by a backend value that no case above names.
    return nullptr;
}

} // namespace kivo
