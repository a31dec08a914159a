#pragma once

#include "models/update_manifest.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class HttpClient;

// How this host installs an update: a ZIP of the program folder copied over
// it by a helper that runs after the program has quit, or an installer.
enum class UpdateInstallTarget { windowsZip, posixZip };

// "UpdateInstallTarget." and the value's name.
QString updateInstallTargetText(UpdateInstallTarget target);
UpdateInstallTarget hostUpdateInstallTarget();
// "windowsZip package": how messages name the downloaded file.
QString updateDownloadLabel(UpdateInstallTarget target);
// The program's file name on this host ("kivo.exe" on Windows, else "kivo").
QString hostExecutableName();

enum class UpdatePackageKind { zip, installer };

// The manifest's kind ("exe" or "installer") or, for any other kind, the
// URL's path (not its query) ending in ".exe" in any case.
UpdatePackageKind updatePackageKindOf(const AppUpdatePackage &package);
// "kivo-<versionCode>.exe" or "kivo-<versionCode>.zip".
QString updatePackageFileName(std::int64_t versionCode, UpdatePackageKind kind);
// Packages saved under "kivo-updates" in the cache folder (else the temporary one).
QString defaultUpdateDownloadFolder();

// Lower-case hex SHA-256 of a file, read as a stream on a worker thread.
// Throws UserFacingError when the file cannot be read.
QCoro::Task<QString> sha256OfFile(QString path);

struct UpdateDownloadRequest {
    const AppUpdateInfo *info = nullptr;
    QStringList packageKeys;
    QString userAgent;
    // Created with its parents when missing.
    QString folder;
    UpdateInstallTarget target = hostUpdateInstallTarget();
    // Received bytes and the server's length (nothing when it sent none).
    std::function<void(qint64, std::optional<qint64>)> onProgress;
};

// Downloads the package of this host over https, streams it to the download
// folder and keeps it only when its SHA-256 matches the manifest's. A package
// without a checksum is refused before anything is fetched. Gives the path.
// Throws UserFacingError with the download label for every refusal.
QCoro::Task<QString> downloadUpdatePackage(HttpClient &client, UpdateDownloadRequest request);

// Writes and deletes a probe file in the program folder; a failure becomes
// "KIVO cannot write to its own folder (...)" naming `updateHost`.
void assertInstallFolderWritable(const QString &folder, const QString &updateHost, std::int64_t pid);

} // namespace kivo
