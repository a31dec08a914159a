#pragma once

#include "core/date_time.h"
#include "core/uri.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace kivo {

struct SyncSettings;

// A profile-sync target: where the profile files are read and written.
class SyncRemote {
public:
    virtual ~SyncRemote() = default;
};

// Called with the new tokens after a Google Drive remote refreshed its access token.
using GoogleTokenCallback = std::function<void(const QString &accessToken, const QString &refreshToken,
                                               std::optional<DateTime> expiresAt)>;

// Builds the three kinds of sync target.
class SyncRemoteFactory {
public:
    virtual ~SyncRemoteFactory() = default;

    // Reads and writes the profile files in a local folder.
    virtual std::unique_ptr<SyncRemote> createLocalFolderRemote(const QString &folderPath) = 0;
    // WebDAV with basic authentication when a user name is given (a missing
    // password counts as empty), over a new default HTTP client.
    virtual std::unique_ptr<SyncRemote> createWebDavRemote(const Uri &url,
                                                           const std::optional<QString> &username,
                                                           const std::optional<QString> &password) = 0;
    // Google Drive over its own default HTTP client and OAuth client; the
    // callback, when set, receives refreshed tokens.
    virtual std::unique_ptr<SyncRemote>
    createGoogleDriveRemote(const QString &accessToken, const QString &clientId, const QString &clientSecret,
                            GoogleTokenCallback onTokens, const QString &refreshToken,
                            std::optional<DateTime> expiresAt) = 0;
};

// The remote of the settings' backend; nothing unless configured. Throws
// UserFacingError for a refused WebDAV address. `onUpdated`, when given,
// receives the settings with the refreshed Google tokens.
std::unique_ptr<SyncRemote> createSyncRemote(const SyncSettings &settings, SyncRemoteFactory &factory,
                                             std::function<void(const SyncSettings &)> onUpdated = {});

} // namespace kivo
