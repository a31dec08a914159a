/*
 * Decides whether an update should be offered, and passes the download and installation on to
 * helpers. A check resolves the channel, fetches the manifest, picks the package for this host and
 * then drops the offer if it is not newer, already applied or skipped by the user. Preferences
 * hold the skipped version, the time of the last check and the path and version of a downloaded
 * package; without a preference store those methods do nothing or report nothing. Once the service
 * is closed, new fetches and downloads throw.
 */
#include "services/update/app_update_service.h"

#include "core/errors.h"
#include "core/json.h"
#include "core/json_answer.h"
#include "services/network/http_client.h"
#include "services/storage/preference_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

// A manifest is a few kilobytes; anything far larger is not one.
constexpr qint64 kManifestMaxBytes = 4 * 1024 * 1024;

// Lies in the install folder and holds the checksum that checkAppliedStamp() compares with a
// package's.
const QString kStampName = QStringLiteral(".kivo-applied-sha256");

QString hostName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

} // namespace

UpdateCheckError::UpdateCheckError(int status, QString url)
    : std::runtime_error(QStringLiteral("Update check failed (%1)").arg(status).toStdString()),
      m_status(status), m_message(QStringLiteral("Update check failed (%1)").arg(status)),
      m_url(std::move(url)) {}

QStringList hostUpdatePackageKeys() {
    return {hostName() + QStringLiteral("-x64"), hostName()};
}

bool checkAppliedStamp(const QString &folder, const QString &sha256) {
    QFile stamp(QDir(folder).filePath(kStampName));
    // An empty folder name would make QDir look in the working directory, where a stamp says
    // nothing about this installation.
    if (folder.isEmpty() || !stamp.open(QIODevice::ReadOnly))
        return false;
    // A stamp is 64 hex digits; a larger file is not one.
    const QString text = QString::fromUtf8(stamp.read(1024)).trimmed().toLower();
    // Only the stamp's text is normalised here; the caller must pass its checksum trimmed and in
    // lower case. An empty stamp matches nothing.
    return !text.isEmpty() && text == sha256;
}

// Text that is no whole number, and negative numbers, give 0: " 45 " is 45, while "1.2" and "-3"
// are 0.
std::int64_t versionCodeOf(const QString &buildNumber) {
    bool ok = false;
    const qlonglong code = buildNumber.trimmed().toLongLong(&ok, 10);
    return ok && code >= 0 ? code : 0;
}

AppUpdateService::AppUpdateService(Options options) : m_options(std::move(options)) {}

UpdateChannel AppUpdateService::resolveChannel() {
    // Worked out once and then kept. A channel recognised from the build setting wins; only
    // without one does the package name decide, with ".dev" at its end meaning the dev channel.
    if (!m_channel) {
        if (const auto baked = bakedUpdateChannelOf(m_options.buildChannel))
            m_channel = *baked;
        else
            m_channel = m_options.packageName.endsWith(QLatin1String(".dev")) ? UpdateChannel::dev
                                                                              : UpdateChannel::stable;
    }
    return *m_channel;
}

UpdateChannel AppUpdateService::channel() const {
    // Being const, this does not resolve anything: before resolveChannel() has run it reads the
    // build setting alone and ignores the package name.
    return m_channel.value_or(parseUpdateChannel(m_options.buildChannel));
}

QString AppUpdateService::manifestUrl() const {
    return kivo::manifestUrl(channel(), m_options.baseUrl);
}

QString AppUpdateService::userAgent() {
    const UpdateChannel resolved = resolveChannel();
    const QString build = m_options.buildNumber.trimmed();
    QString version = m_options.version;
    // Version 2.1.0 with build 45 on Linux starts "KIVO/2.1.0+45 (linux; " and ends with the
    // channel name; without a build number the "+45" part is left out.
    if (!build.isEmpty())
        version += QLatin1Char('+') + build;
    return QStringLiteral("KIVO/") + version + QStringLiteral(" (") + hostName() + QStringLiteral("; ") +
           updateChannelName(resolved) + QLatin1Char(')');
}

QCoro::Task<std::optional<AppUpdateInfo>> AppUpdateService::fetchLatest() {
    // Holding a shared pointer keeps the client alive across the wait below, even if its other
    // owners let go meanwhile.
    const std::shared_ptr<HttpClient> client = m_closed || !m_options.client ? nullptr : m_options.client();
    if (!client)
        throw UserFacingError(QStringLiteral("The update client is closed"));
    // Has to come before manifestUrl(), which takes the channel from channel() and would otherwise
    // miss the package name rule.
    resolveChannel();
    const QString url = manifestUrl();
    HttpRequest request = HttpRequest::get(QUrl(url), {{"Accept", "application/json"},
                                                       {"Cache-Control", "no-cache"},
                                                       {"User-Agent", userAgent().toUtf8()}});
    request.options.priority = WorkPriority::interactive;
    request.options.timeout = std::chrono::seconds(60);
    auto fetching = client->fetch(std::move(request), kManifestMaxBytes);
    const HttpResult result = co_await fetching;
    // No manifest at this address means there is nothing to offer, which is not an error; other
    // statuses from 400 up are.
    if (result.status == 404)
        co_return std::nullopt;
    if (result.status > 399)
        throw UpdateCheckError(result.status, url);
    Json json;
    try {
        json = json::parseAnswer(result.body);
    } catch (const DecodeError &error) {
        // Keeps the error type, so callers catch one kind for bad manifests, and adds what was
        // being read.
        throw DecodeError(QStringLiteral("Update manifest is not usable: ") + error.message());
    }
    if (!json.is_object())
        throw DecodeError(QStringLiteral("Update manifest is not a JSON object"));
    co_return AppUpdateInfo::fromJson(json);
}

QCoro::Task<std::optional<AppUpdateInfo>> AppUpdateService::checkForUpdate(bool ignoreSkipped) {
    auto fetching = fetchLatest();
    std::optional<AppUpdateInfo> info = co_await fetching;
    if (!info)
        co_return std::nullopt;
    // A release without a package for this host is treated as no update instead of failing later
    // at the download.
    const std::optional<AppUpdatePackage> package = info->resolvePackage(m_options.packageKeys);
    if (!package)
        co_return std::nullopt;
    const std::int64_t installed = currentVersionCode();
    if (!info->isNewerThan(installed))
        co_return std::nullopt;
    // checkAppliedStamp() compares exactly, so the manifest's value needs the same trimming and
    // lower case as the stamp.
    const QString sha = package->sha256.value_or(QString()).trimmed().toLower();
    // Catches a package whose content is already in place although the version codes still make it
    // look newer.
    if (!sha.isEmpty() && checkAppliedStamp(m_options.installFolder, sha))
        co_return std::nullopt;
    // A required update is offered despite a skip. Skipping covers exactly one version: after 45
    // is skipped, 46 is offered again.
    if (!ignoreSkipped && !info->isRequiredFor(installed) && skippedVersionCode() == info->versionCode)
        co_return std::nullopt;
    co_return info;
}

std::optional<std::int64_t> AppUpdateService::storedCode(const QString &key) const {
    if (!m_options.prefs)
        return std::nullopt;
    const std::optional<QString> text = m_options.prefs->getString(key);
    bool ok = false;
    const qlonglong code = text ? text->toLongLong(&ok) : 0;
    // A missing entry and one that is not a number both count as nothing stored, so a damaged
    // preference cannot stop a check.
    return ok ? std::optional<std::int64_t>(code) : std::nullopt;
}

std::optional<std::int64_t> AppUpdateService::skippedVersionCode() const {
    return storedCode(kSkippedKey);
}

QCoro::Task<> AppUpdateService::skipVersion(std::int64_t versionCode) {
    if (!m_options.prefs)
        co_return;
    auto storing = m_options.prefs->setString(kSkippedKey, QString::number(versionCode));
    co_await storing;
}

QCoro::Task<> AppUpdateService::markCheckedNow() {
    if (!m_options.prefs)
        co_return;
    // The clock can be supplied through the options; without one the system time is used.
    const std::int64_t now = m_options.nowMs ? m_options.nowMs() : QDateTime::currentMSecsSinceEpoch();
    auto storing = m_options.prefs->setString(kLastCheckKey, QString::number(now));
    co_await storing;
}

std::optional<QString> AppUpdateService::cachedDownloadedPackage(std::int64_t versionCode) const {
    // An absent code compares unequal to every number, so a missing entry ends here too.
    if (!m_options.prefs || storedCode(kCachedCodeKey) != versionCode)
        return std::nullopt;
    const QString path = m_options.prefs->getString(kCachedPathKey).value_or(QString()).trimmed();
    // The file may have been deleted since it was remembered, so its presence is checked at each
    // call.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

QCoro::Task<> AppUpdateService::rememberDownloadedPackage(const QString &path, std::int64_t versionCode) {
    if (!m_options.prefs)
        co_return;
    // Path and code are separate entries, each awaited in turn; cachedDownloadedPackage() needs
    // both to give a path.
    auto storingPath = m_options.prefs->setString(kCachedPathKey, path);
    co_await storingPath;
    auto storingCode = m_options.prefs->setString(kCachedCodeKey, QString::number(versionCode));
    co_await storingCode;
}

QCoro::Task<> AppUpdateService::clearDownloadedPackage() {
    if (!m_options.prefs)
        co_return;
    // With the path gone the lookup already finds nothing, even if the code's removal does not
    // complete.
    auto removingPath = m_options.prefs->remove(kCachedPathKey);
    co_await removingPath;
    auto removingCode = m_options.prefs->remove(kCachedCodeKey);
    co_await removingCode;
}

QCoro::Task<QString>
AppUpdateService::downloadUpdate(AppUpdateInfo info,
                                 std::function<void(qint64, std::optional<qint64>)> onProgress) {
    const std::shared_ptr<HttpClient> client = m_closed || !m_options.client ? nullptr : m_options.client();
    if (!client)
        throw UserFacingError(QStringLiteral("The update client is closed"));
    UpdateDownloadRequest request;
    // Points at this coroutine's own by-value parameter, which lives until the awaited download
    // has ended. Taking `info` by reference would break that.
    request.info = &info;
    request.packageKeys = m_options.packageKeys;
    request.userAgent = userAgent();
    request.folder = m_options.downloadFolder;
    request.target = m_options.target;
    request.onProgress = std::move(onProgress);
    auto downloading = downloadUpdatePackage(*client, std::move(request));
    co_return co_await downloading;
}

QCoro::Task<UpdateInstallOutcome> AppUpdateService::installUpdate(QString path, AppUpdateInfo info) {
    // The package is resolved again from the same keys as for the download, so that the installer
    // receives the checksum belonging to this host's package.
    const std::optional<AppUpdatePackage> package = info.resolvePackage(m_options.packageKeys);
    if (!package)
        throw UserFacingError(QStringLiteral("No package in update manifest for this platform"));
    if (!m_options.installer)
        throw UserFacingError(QStringLiteral("Updates cannot be installed on this system"));
    // A local share keeps the installer alive until the awaited installation is over.
    std::shared_ptr<UpdateInstaller> installer = m_options.installer;
    auto installing = installer->install(path, package->sha256.value_or(QString()));
    co_return co_await installing;
}

void AppUpdateService::close() {
    // Bars new fetches and downloads only; one already running holds its own share of the client
    // and carries on.
    m_closed = true;
}

} // namespace kivo
