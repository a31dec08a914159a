#pragma once

#include "core/date_time.h"
#include "core/errors.h"
#include "core/uri.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

struct SyncSettings;

// A failure a sync target recognises; the message names the target and the
// operation and is shown to the user as it is.
class SyncRemoteException : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// A file's text and the revision of that text; both none for a missing file.
struct RemoteRead {
    std::optional<QString> text;
    std::optional<QString> revision;

    static RemoteRead missing() { return {}; }
    bool exists() const { return text.has_value(); }
};

// The length in UTF-16 code units, "-", and the FNV-1a 64 hash of the code
// units in lower-case hex: the revision of targets that have none of their own.
QString fingerprint(const QString &text);

// A profile-sync target: where the profile files are read and written. Paths
// are relative with "/" between segments. Failures the target recognises are
// SyncRemoteException; a compare-and-swap conflict is the result false.
class SyncRemote {
public:
    virtual ~SyncRemote() = default;

    // The whole text; none when the file does not exist.
    virtual QCoro::Task<std::optional<QString>> read(QString path) = 0;
    virtual QCoro::Task<RemoteRead> readWithRevision(QString path) = 0;
    // Replaces the file unconditionally, creating missing folders.
    virtual QCoro::Task<> write(QString path, QString text) = 0;
    // Stores only while the file's revision equals `expected` (none: while the
    // file is absent); false on a conflict.
    virtual QCoro::Task<bool> writeIfUnchanged(QString path, QString text,
                                               std::optional<QString> expected) = 0;
    // Names of the files directly inside the folder, in the target's order;
    // empty when the folder does not exist.
    virtual QCoro::Task<QStringList> list(QString folder) = 0;
    // Throws SyncRemoteException with a message for the user when the target
    // is not reachable or usable.
    virtual QCoro::Task<> probe(bool requireWrite) = 0;
    virtual QCoro::Task<> close() = 0;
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

// The program's targets, each WebDAV and Google Drive remote on a new HTTP
// client of its own.
class DefaultSyncRemoteFactory final : public SyncRemoteFactory {
public:
    std::unique_ptr<SyncRemote> createLocalFolderRemote(const QString &folderPath) override;
    std::unique_ptr<SyncRemote> createWebDavRemote(const Uri &url, const std::optional<QString> &username,
                                                   const std::optional<QString> &password) override;
    std::unique_ptr<SyncRemote> createGoogleDriveRemote(const QString &accessToken, const QString &clientId,
                                                        const QString &clientSecret,
                                                        GoogleTokenCallback onTokens,
                                                        const QString &refreshToken,
                                                        std::optional<DateTime> expiresAt) override;
};

// The remote of the settings' backend; nothing unless configured. Throws
// UserFacingError for a refused WebDAV address. `onUpdated`, when given,
// receives the settings with the refreshed Google tokens.
std::unique_ptr<SyncRemote> createSyncRemote(const SyncSettings &settings, SyncRemoteFactory &factory,
                                             std::function<void(const SyncSettings &)> onUpdated = {});

} // namespace kivo
