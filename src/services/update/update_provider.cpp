#include "services/update/update_provider.h"

#include "compat/ui_yield.h"
#include "core/errors.h"
#include "services/diagnostics/kivo_log.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <qcoro/qcorotimer.h>

namespace kivo {

QString updateStatusText(UpdateStatus status) {
    static const char *const names[] = {"idle",        "checking",       "upToDate",   "available",
                                        "downloading", "readyToInstall", "installing", "error"};
    return QStringLiteral("UpdateStatus.") + QLatin1String(names[int(status)]);
}

namespace {

// Progress reaches the screens at most this often unless its percentage moves.
constexpr std::int64_t kProgressNotifyMs = 120;
// The helper has started; the program quits after this pause.
constexpr int kQuitAfterHandoverMs = 200;

std::int64_t steadyMs() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

} // namespace

UpdateProvider::UpdateProvider(AppUpdateService::Options options, Hooks hooks, QObject *parent)
    : QObject(parent), m_service(options), m_version(options.version), m_buildNumber(options.buildNumber),
      m_hooks(std::move(hooks)) {}

void UpdateProvider::loadPackageInfo() {
    const UpdateChannel channel = m_service.resolveChannel();
    m_packageInfoLoaded = true;
    if (m_hooks.setWindowTitle) {
        QString title = QStringLiteral("KIVO ") + m_version;
        if (channel == UpdateChannel::dev)
            title += QStringLiteral(" (dev)");
        try {
            m_hooks.setWindowTitle(title);
        } catch (const std::exception &error) {
            qDebug().noquote() << QStringLiteral("Desktop window title failed: ") + kivo::errorText(error);
        }
    }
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

QCoro::Task<> UpdateProvider::sleep(int ms) {
    if (m_hooks.sleep) {
        auto waiting = m_hooks.sleep(ms);
        co_await waiting;
    } else {
        co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
    }
}

void UpdateProvider::onProgress(qint64 received, std::optional<qint64> total) {
    m_progress = !total || *total < 1 ? 0.0 : std::clamp(double(received) / double(*total), 0.0, 1.0);
    const int percent = int(std::lround(m_progress * 100));
    const std::int64_t now = m_hooks.monotonicMs ? m_hooks.monotonicMs() : steadyMs();
    if (m_notifiedPercent && *m_notifiedPercent == percent && now - m_notifiedAtMs < kProgressNotifyMs)
        return;
    m_notifiedPercent = percent;
    m_notifiedAtMs = now;
    emit changed();
}

QCoro::Task<QString> UpdateProvider::download() {
    if (!m_available)
        throw UserFacingError(QStringLiteral("No update available"));
    QPointer<UpdateProvider> self(this);
    const AppUpdateInfo info = *m_available;
    m_progress = 0;
    m_notifiedPercent.reset();
    m_errorText.reset();
    setStatus(UpdateStatus::downloading);
    QString file;
    try {
        auto downloading =
            m_service.downloadUpdate(info, [self](qint64 received, std::optional<qint64> total) {
                if (self)
                    self->onProgress(received, total);
            });
        file = co_await downloading;
    } catch (const std::exception &error) {
        if (self) {
            m_errorText = kivo::errorText(error);
            setStatus(UpdateStatus::error);
        }
        throw;
    }
    if (!self)
        co_return file;
    m_downloadedFile = file;
    m_progress = 1;
    try {
        auto remembering = m_service.rememberDownloadedPackage(file, info.versionCode);
        co_await remembering;
    } catch (const std::exception &error) {
        // The package is at hand for this run all the same.
        KivoLog::w(QStringLiteral("update"), QStringLiteral("the downloaded package is not remembered"),
                   kivo::errorText(error));
    }
    if (self)
        setStatus(UpdateStatus::readyToInstall);
    co_return file;
}

QCoro::Task<> UpdateProvider::install() {
    QPointer<UpdateProvider> self(this);
    if (!m_downloadedFile) {
        auto downloading = download();
        co_await downloading;
        if (!self)
            co_return;
    }
    if (!m_available || !m_downloadedFile)
        throw UserFacingError(QStringLiteral("No update available"));
    const AppUpdateInfo info = *m_available;
    const QString file = *m_downloadedFile;
    m_errorText.reset();
    setStatus(UpdateStatus::installing);
    std::exception_ptr failure;
    try {
        // The screen shows the state before the work starts.
        auto turning = pumpUi(QStringLiteral("update-install"));
        co_await turning;
        if (!self)
            co_return;
        auto installing = m_service.installUpdate(file, info);
        const UpdateInstallOutcome outcome = co_await installing;
        if (!self)
            co_return;
        if (outcome == UpdateInstallOutcome::installerStarted) {
            setStatus(UpdateStatus::readyToInstall);
            co_return;
        }
        auto pausing = sleep(kQuitAfterHandoverMs);
        co_await pausing;
        if (!self || m_quitRequested)
            co_return;
        m_quitRequested = true;
        if (m_hooks.quit) {
            auto quitting = m_hooks.quit();
            co_await quitting;
        } else {
            QCoreApplication::quit();
        }
        co_return;
    } catch (const std::exception &error) {
        if (self)
            m_errorText = kivo::errorText(error);
        failure = std::current_exception();
    }
    if (self) {
        // A package that failed its check is gone: it is downloaded again.
        if (m_downloadedFile && !QFileInfo(*m_downloadedFile).isFile()) {
            m_downloadedFile.reset();
            try {
                auto clearing = m_service.clearDownloadedPackage();
                co_await clearing;
            } catch (const std::exception &error) {
                KivoLog::w(QStringLiteral("update"), QStringLiteral("the remembered package is not cleared"),
                           kivo::errorText(error));
            }
        }
        if (self)
            setStatus(m_downloadedFile ? UpdateStatus::readyToInstall : UpdateStatus::error);
    }
    std::rethrow_exception(failure);
}

void UpdateProvider::dispose() {
    m_service.close();
}

} // namespace kivo
