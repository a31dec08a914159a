/*
 * Fetches an update package to disk and lets it take its final name only after its SHA-256 matches
 * the manifest. The download resolves the package for this host, refuses a missing checksum or a
 * non-https address, follows redirects by hand, streams the body to a ".part" file, hashes that
 * file and renames it. Small helpers supply the labels, file names and default folder used along
 * the way. A separate probe checks that the program folder can be written. Failures detected here
 * are raised as UserFacingError, so their texts must suit the user.
 */
#include "services/update/app_update_io.h"

#include "compat/kivo_compute.h"
#include "core/errors.h"
#include "services/network/http_client.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace kivo {

namespace {

[[noreturn]] void refuseDownload(const QString &message) {
    throw UserFacingError(message);
}

// Removes a file, ignoring a failure.
void dropFile(const QString &path) {
    QFile::remove(path);
}

} // namespace

QString updateInstallTargetText(UpdateInstallTarget target) {
    return QStringLiteral("UpdateInstallTarget.") + (target == UpdateInstallTarget::windowsZip
                                                         ? QStringLiteral("windowsZip")
                                                         : QStringLiteral("posixZip"));
}

// Fixed when the program is built, not looked up at run time.
UpdateInstallTarget hostUpdateInstallTarget() {
#if defined(Q_OS_WIN)
    return UpdateInstallTarget::windowsZip;
#else
    return UpdateInstallTarget::posixZip;
#endif
}

QString updateDownloadLabel(UpdateInstallTarget target) {
    // Takes what follows the dot, so "UpdateInstallTarget.posixZip" becomes "posixZip package".
    return updateInstallTargetText(target).section(QLatin1Char('.'), 1) + QStringLiteral(" package");
}

QString hostExecutableName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("kivo.exe");
#else
    return QStringLiteral("kivo");
#endif
}

UpdatePackageKind updatePackageKindOf(const AppUpdatePackage &package) {
    const QString kind = package.kind.trimmed().toLower();
    if (kind == QLatin1String("exe") || kind == QLatin1String("installer"))
        return UpdatePackageKind::installer;
    if (kind == QLatin1String("zip") || kind.isEmpty()) {
        // Looking at the path alone keeps a query from hiding the ending: "/Setup.EXE?id=1" gives
        // "/setup.exe" and counts as an installer, even when the kind says "zip".
        const QString path = QUrl(package.url).path(QUrl::FullyDecoded).toLower();
        if (path.endsWith(QLatin1String(".exe")))
            return UpdatePackageKind::installer;
    }
    return UpdatePackageKind::zip;
}

QString updatePackageFileName(std::int64_t versionCode, UpdatePackageKind kind) {
    // Built from the version code and kind alone, so no text from the manifest's address reaches
    // the file system. Code 45 as a zip gives "kivo-45.zip".
    return QStringLiteral("kivo-%1.%2")
        .arg(versionCode)
        .arg(kind == UpdatePackageKind::installer ? QStringLiteral("exe") : QStringLiteral("zip"));
}

QString defaultUpdateDownloadFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // Qt returns an empty string when the platform offers no such location.
    if (base.isEmpty())
        base = QDir::tempPath();
    return QDir(base).filePath(QStringLiteral("kivo-updates"));
}

QCoro::Task<QString> sha256OfFile(QString path) {
    auto hashing = kivoCompute(
        [path] {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                refuseDownload(
                    QStringLiteral("Cannot read the update package (%1): %2").arg(path, file.errorString()));
            QCryptographicHash hash(QCryptographicHash::Sha256);
            // Reads the device to its end in pieces, so a large package is never held in memory
            // whole; false means that reading stopped early.
            if (!hash.addData(&file))
                refuseDownload(
                    QStringLiteral("Cannot read the update package (%1): %2").arg(path, file.errorString()));
            return QString::fromLatin1(hash.result().toHex());
        },
        QStringLiteral("update-sha256"));
    co_return co_await hashing;
}

QCoro::Task<QString> downloadUpdatePackage(HttpClient &client, UpdateDownloadRequest request) {
    const QString label = updateDownloadLabel(request.target);
    // `info` is a plain pointer that is used again after this, so the caller must keep the object
    // alive until the task has finished.
    const std::optional<AppUpdatePackage> package =
        request.info ? request.info->resolvePackage(request.packageKeys) : std::nullopt;
    if (!package)
        refuseDownload(QStringLiteral("No package in update manifest for this platform"));
    // Brought to the trimmed lower-case form that sha256OfFile() returns, as the two are later
    // compared as plain text.
    const QString expected = package->sha256.value_or(QString()).trimmed().toLower();
    if (expected.isEmpty())
        refuseDownload(label +
                       QStringLiteral(" has no checksum in the update manifest, so it is not downloaded"));
    const QUrl url(package->url);
    // Downloaded code is only ever fetched over TLS.
    if (url.scheme().toLower() != QLatin1String("https"))
        refuseDownload(label + QStringLiteral(" address is not https (") + url.toDisplayString() +
                       QLatin1Char(')'));

    const QString name = updatePackageFileName(request.info->versionCode, updatePackageKindOf(*package));
    if (!QDir().mkpath(request.folder))
        refuseDownload(QStringLiteral("Cannot create the update folder (%1)").arg(request.folder));
    const QString target = QDir(request.folder).filePath(name);
    // Unverified bytes stay under this name; the final name appears only after the checksum has
    // matched.
    const QString partial = target + QStringLiteral(".part");

    // Redirects are followed here, so that no hop leaves https.
    QUrl current = url;
    HttpResponse response;
    // Hops count from 0 and a redirect at hop 5 is refused, so at most five redirects are followed
    // and six requests sent.
    for (int hop = 0;; ++hop) {
        HttpRequest get = HttpRequest::get(current, {{"User-Agent", request.userAgent.toUtf8()}});
        get.options.priority = WorkPriority::interactive;
        get.options.headersTimeout = std::chrono::seconds(60);
        get.options.idleTimeout = std::chrono::seconds(60);
        // Left to the client, a redirect would be followed before its scheme could be checked
        // here.
        get.options.followRedirects = false;
        auto sending = client.send(std::move(get));
        response = co_await sending;
        const bool redirect = response.status == 301 || response.status == 302 || response.status == 303 ||
                              response.status == 307 || response.status == 308;
        if (!redirect)
            break;
        // The body of a redirect is not read, so it is given up before the next request.
        response.body->cancel();
        const QByteArray location = response.headers.valueOr("Location");
        if (location.isEmpty() || hop >= 5)
            refuseDownload(label + QStringLiteral(" download failed (%1)").arg(response.status));
        // Location may be relative: "/files/a.zip" is resolved against the address just asked,
        // which also keeps its scheme.
        current = current.resolved(QUrl::fromEncoded(location));
        if (current.scheme().toLower() != QLatin1String("https"))
            refuseDownload(label + QStringLiteral(" was redirected to an address that is not https (") +
                           current.toDisplayString() + QLatin1Char(')'));
    }
    if (response.status > 399) {
        response.body->cancel();
        refuseDownload(label + QStringLiteral(" download failed (%1)").arg(response.status));
    }

    QFile file(partial);
    // Truncating discards what an interrupted download left behind; there is no resuming.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        response.body->cancel();
        refuseDownload(
            QStringLiteral("Cannot write the update package (%1): %2").arg(partial, file.errorString()));
    }
    // A negative length stands for unknown and reaches the progress callback as nothing.
    const std::optional<qint64> total =
        response.contentLength >= 0 ? std::optional<qint64>(response.contentLength) : std::nullopt;
    qint64 received = 0;
    try {
        while (true) {
            auto reading = response.body->next();
            const std::optional<QByteArray> piece = co_await reading;
            if (!piece)
                break;
            // A short write, as on a full disk, ends the download at once instead of surfacing
            // later as a checksum mismatch.
            if (file.write(*piece) != piece->size())
                refuseDownload(QStringLiteral("Cannot write the update package (%1): %2")
                                   .arg(partial, file.errorString()));
            received += piece->size();
            if (request.onProgress)
                request.onProgress(received, total);
        }
        // Bytes may still sit in QFile's buffer, so a write can fail as late as this.
        if (!file.flush())
            refuseDownload(
                QStringLiteral("Cannot write the update package (%1): %2").arg(partial, file.errorString()));
    } catch (...) {
        // Also runs when reading the body or the progress callback throws. The partial file stays
        // on disk, and the next attempt at the same name truncates it.
        response.body->cancel();
        file.close();
        throw;
    }
    // Closed before it is hashed, removed or renamed by path; Windows refuses to rename or delete
    // a file held open this way.
    file.close();

    // Hashes what is on disk rather than the pieces as they arrived, so the check covers the
    // writing too.
    auto hashing = sha256OfFile(partial);
    const QString actual = co_await hashing;
    if (actual != expected) {
        dropFile(partial);
        refuseDownload(label + QStringLiteral(" checksum mismatch (expected ") + expected +
                       QStringLiteral(", got ") + actual + QLatin1Char(')'));
    }
    // An earlier download of the same version gives way.
    dropFile(target);
    // QFile::rename() does not replace an existing file, so the removal above has to come first.
    if (!QFile::rename(partial, target)) {
        dropFile(partial);
        refuseDownload(QStringLiteral("Cannot keep the update package (%1)").arg(target));
    }
    co_return target;
}

void assertInstallFolderWritable(const QString &folder, const QString &updateHost, std::int64_t pid) {
    // The process id keeps two running copies from using the same probe file.
    const QString probe = QDir(folder).filePath(QStringLiteral(".kivo-update-probe-%1").arg(pid));
    QFile file(probe);
    const bool ok =
        file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write("ok") == 2 && file.flush();
    file.close();
    // Tried even after a failed write, so that no partial probe stays behind. Deleting must work
    // as well for the folder to count as writable.
    const bool removed = QFile::remove(probe);
    if (!ok || !removed)
        refuseDownload(QStringLiteral("KIVO cannot write to its own folder (") +
                       QDir::toNativeSeparators(folder) + QStringLiteral("). Download the new zip from ") +
                       updateHost +
                       QStringLiteral(" and extract it there, or move KIVO somewhere your user can write."));
}

} // namespace kivo
