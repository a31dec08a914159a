#pragma once

#include "services/update/app_update_service.h"

#include <QObject>
#include <QString>
#include <optional>

namespace kivo {

// The update states the screens show.
enum class UpdateStatus {
    idle,
    checking,
    upToDate,
    available,
    downloading,
    readyToInstall,
    installing,
    error
};

// "UpdateStatus." and the value's name.
QString updateStatusText(UpdateStatus status);

// What the screens see of self-update: the installed version, the last
// check's result and its failure.
class UpdateProvider : public QObject {
    Q_OBJECT
public:
    struct CheckFlags {
        bool force = false;
        bool ignoreSkipped = false;
        bool manual = false;
    };

    explicit UpdateProvider(AppUpdateService::Options options, QObject *parent = nullptr);

    // The installed version is known from the start; resolves the channel.
    void loadPackageInfo();
    // The manifest when an update is announced. Needs `force` (the start-up
    // check) or `manual` (the settings check, which also raises failures and
    // ignores skipped versions).
    QCoro::Task<std::optional<AppUpdateInfo>> check(CheckFlags flags);
    // Forgets an announced update that is not required, for good.
    QCoro::Task<> skipAvailable();

    UpdateStatus status() const { return m_status; }
    const std::optional<AppUpdateInfo> &available() const { return m_available; }
    const std::optional<QString> &errorText() const { return m_errorText; }
    const std::optional<QString> &downloadedFile() const { return m_downloadedFile; }
    bool required() const { return m_required; }
    UpdateChannel channel() const { return m_service.channel(); }
    // "…" until loadPackageInfo; then "1.2.3 (45)", with " · dev" on the dev channel.
    QString currentLabel() const;
    std::int64_t currentVersionCode() const { return m_service.currentVersionCode(); }
    AppUpdateService &service() { return m_service; }

    void dispose();

signals:
    void changed();

private:
    void setStatus(UpdateStatus status);

    AppUpdateService m_service;
    QString m_version;
    QString m_buildNumber;
    bool m_packageInfoLoaded = false;
    UpdateStatus m_status = UpdateStatus::idle;
    std::optional<AppUpdateInfo> m_available;
    std::optional<QString> m_errorText;
    std::optional<QString> m_downloadedFile;
    bool m_required = false;
};

} // namespace kivo
