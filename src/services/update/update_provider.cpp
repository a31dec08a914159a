#include "services/update/update_provider.h"

#include "core/errors.h"
#include "services/diagnostics/kivo_log.h"

#include <QPointer>
#include <exception>

namespace kivo {

QString updateStatusText(UpdateStatus status) {
    static const char *const names[] = {"idle",        "checking",       "upToDate",   "available",
                                        "downloading", "readyToInstall", "installing", "error"};
    return QStringLiteral("UpdateStatus.") + QLatin1String(names[int(status)]);
}

UpdateProvider::UpdateProvider(AppUpdateService::Options options, QObject *parent)
    : QObject(parent), m_service(options), m_version(options.version), m_buildNumber(options.buildNumber) {}

void UpdateProvider::loadPackageInfo() {
    m_service.resolveChannel();
    m_packageInfoLoaded = true;
    emit changed();
}

QString UpdateProvider::currentLabel() const {
    if (!m_packageInfoLoaded)
        return QStringLiteral("…");
    QString label = m_version + QStringLiteral(" (") + m_buildNumber + QLatin1Char(')');
    if (m_service.channel() == UpdateChannel::dev)
        label += QStringLiteral(" · dev");
    return label;
}

void UpdateProvider::setStatus(UpdateStatus status) {
    m_status = status;
    emit changed();
}

QCoro::Task<std::optional<AppUpdateInfo>> UpdateProvider::check(CheckFlags flags) {
    // The program has no unforced automatic check.
    if (!flags.manual && !flags.force)
        throw UserFacingError(QStringLiteral("An update check needs the manual or the force flag"));
    QPointer<UpdateProvider> self(this);
    m_errorText.reset();
    setStatus(UpdateStatus::checking);
    std::exception_ptr failure;
    try {
        if (!m_packageInfoLoaded)
            loadPackageInfo();
        const std::int64_t installed = m_service.currentVersionCode();
        auto checking = m_service.checkForUpdate(flags.ignoreSkipped || flags.manual);
        std::optional<AppUpdateInfo> info = co_await checking;
        if (!self)
            co_return std::nullopt;
        auto marking = m_service.markCheckedNow();
        co_await marking;
        if (!self)
            co_return std::nullopt;
        if (!info) {
            m_available.reset();
            m_downloadedFile.reset();
            m_required = false;
            auto clearing = m_service.clearDownloadedPackage();
            co_await clearing;
            if (!self)
                co_return std::nullopt;
            setStatus(UpdateStatus::upToDate);
            co_return std::nullopt;
        }
        m_available = info;
        m_required = info->isRequiredFor(installed);
        m_downloadedFile = m_service.cachedDownloadedPackage(info->versionCode);
        setStatus(m_downloadedFile ? UpdateStatus::readyToInstall : UpdateStatus::available);
        co_return info;
    } catch (const std::exception &error) {
        if (self)
            m_errorText = kivo::errorText(error);
        failure = std::current_exception();
    } catch (...) {
        if (self)
            m_errorText = QStringLiteral("Update check failed");
        failure = std::current_exception();
    }
    if (self)
        setStatus(UpdateStatus::error);
    if (flags.manual)
        std::rethrow_exception(failure);
    co_return std::nullopt;
}

QCoro::Task<> UpdateProvider::skipAvailable() {
    if (!m_available || m_required)
        co_return;
    QPointer<UpdateProvider> self(this);
    const std::int64_t code = m_available->versionCode;
    auto skipping = m_service.skipVersion(code);
    co_await skipping;
    if (!self)
        co_return;
    m_available.reset();
    m_downloadedFile.reset();
    auto clearing = m_service.clearDownloadedPackage();
    co_await clearing;
    if (!self)
        co_return;
    setStatus(UpdateStatus::idle);
}

void UpdateProvider::dispose() {
    m_service.close();
}

} // namespace kivo
