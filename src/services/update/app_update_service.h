#pragma once

#include "models/update_manifest.h"
#include "services/update/app_update_io.h"
#include "services/update/update_channel.h"
#include "services/update/update_installer.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace kivo {

class HttpClient;
class PreferenceStore;

// The update server answered the manifest request with an error status.
class UpdateCheckError : public std::runtime_error {
public:
    UpdateCheckError(int status, QString url);
    int status() const noexcept { return m_status; }
    const QString &message() const noexcept { return m_message; }
    const QString &url() const noexcept { return m_url; }

private:
    int m_status;
    QString m_message;
    QString m_url;
};

// The package keys of this host, in order of preference.
QStringList hostUpdatePackageKeys();

// Whether the stamp the last install left in `folder` holds `sha256`
// (trimmed and lower-cased by the caller).
bool checkAppliedStamp(const QString &folder, const QString &sha256);

// The build number as a whole decimal number; 0 when it is not one.
std::int64_t versionCodeOf(const QString &buildNumber);

// Finds out whether a newer build is published for the release channel, and
// keeps what the updater remembers between runs: the skipped version, the
// package already downloaded, the time of the last check.
class AppUpdateService {
public:
    struct Options {
        // The client of each request (it follows the user's proxy settings).
        std::function<std::shared_ptr<HttpClient>()> client;
        // Not owned; nothing is remembered without it.
        PreferenceStore *prefs = nullptr;
        QString baseUrl;
        // The build-time channel name; blank: the package name decides.
        QString buildChannel = buildChannelName();
        QString version;
        QString buildNumber;
        QString packageName;
        QStringList packageKeys = hostUpdatePackageKeys();
        // The program folder, where an install leaves its stamp.
        QString installFolder;
        std::function<std::int64_t()> nowMs;
        // Where packages are saved ("kivo-updates" in the cache folder).
        QString downloadFolder = defaultUpdateDownloadFolder();
        UpdateInstallTarget target = hostUpdateInstallTarget();
        // Installs downloaded packages; none: installing fails.
        std::shared_ptr<UpdateInstaller> installer;
    };

    static inline const QString kLastCheckKey = QStringLiteral("app_update_last_check_ms");
    static inline const QString kSkippedKey = QStringLiteral("app_update_skipped_version_code");
    static inline const QString kCachedPathKey = QStringLiteral("app_update_cached_package_path");
    static inline const QString kCachedCodeKey = QStringLiteral("app_update_cached_package_version_code");

    explicit AppUpdateService(Options options);

    UpdateChannel resolveChannel();
    UpdateChannel channel() const;
    QString manifestUrl() const;
    QString userAgent();
    std::int64_t currentVersionCode() const { return versionCodeOf(m_options.buildNumber); }

    // The channel's manifest; nothing when the server has none (404). Throws
    // UpdateCheckError for other error statuses, NetworkError and DecodeError.
    QCoro::Task<std::optional<AppUpdateInfo>> fetchLatest();
    // The manifest when it offers an update to announce.
    QCoro::Task<std::optional<AppUpdateInfo>> checkForUpdate(bool ignoreSkipped);

    std::optional<std::int64_t> skippedVersionCode() const;
    QCoro::Task<> skipVersion(std::int64_t versionCode);
    QCoro::Task<> markCheckedNow();
    // The remembered package of that version when its file still exists.
    std::optional<QString> cachedDownloadedPackage(std::int64_t versionCode) const;
    QCoro::Task<> rememberDownloadedPackage(const QString &path, std::int64_t versionCode);
    QCoro::Task<> clearDownloadedPackage();

    // Downloads and verifies the package of this host for `info`; gives its path.
    QCoro::Task<QString> downloadUpdate(AppUpdateInfo info,
                                        std::function<void(qint64, std::optional<qint64>)> onProgress);
    // Installs a downloaded package of `info`, checked against its checksum again.
    QCoro::Task<UpdateInstallOutcome> installUpdate(QString path, AppUpdateInfo info);

    void close();

private:
    std::optional<std::int64_t> storedCode(const QString &key) const;

    Options m_options;
    std::optional<UpdateChannel> m_channel;
    bool m_closed = false;
};

} // namespace kivo
