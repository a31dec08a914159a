#pragma once

#include "services/update/app_update_service.h"

#include <QObject>
#include <QString>
#include <functional>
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

// What the screens see of self-update and how they drive it: the installed
// version, the last check's result, the download's progress, the install
// that hands over to the helper and quits, and every failure as one status.
class UpdateProvider : public QObject {
    Q_OBJECT
public:
    struct CheckFlags {
        bool force = false;
        bool ignoreSkipped = false;
        bool manual = false;
    };

    struct Hooks {
        // The program's one orderly quit (the tray's); default: the event loop quits.
        std::function<QCoro::Task<>()> quit;
        // Waits on the event loop; default: a timer.
        std::function<QCoro::Task<>(int ms)> sleep;
        // Sets the main window's title; throws when the window refuses.
        std::function<void(const QString &)> setWindowTitle;
        // Monotonic milliseconds for thinning progress notifications.
        std::function<std::int64_t()> monotonicMs;
    };

    explicit UpdateProvider(AppUpdateService::Options options, Hooks hooks = {}, QObject *parent = nullptr);

    // The installed version is known from the start; resolves the channel
    // and titles the window "KIVO <version>", with " (dev)" on the dev channel.
    void loadPackageInfo();
    // The manifest when an update is announced. Needs `force` (the start-up
    // check) or `manual` (the settings check, which also raises failures and
    // ignores skipped versions).
    QCoro::Task<std::optional<AppUpdateInfo>> check(CheckFlags flags);
    // Forgets an announced update that is not required, for good.
    QCoro::Task<> skipAvailable();
    // Downloads the announced update's package; gives its path. Throws
    // "No update available" without one, and every download failure.
    QCoro::Task<QString> download();
    // Installs the downloaded package (downloading it first when there is
    // none): an installer is started and the program goes on; a ZIP is handed
    // to the helper and the program quits once, through `Hooks::quit`.
    QCoro::Task<> install();

    UpdateStatus status() const { return m_status; }
    const std::optional<AppUpdateInfo> &available() const { return m_available; }
    const std::optional<QString> &errorText() const { return m_errorText; }
    const std::optional<QString> &downloadedFile() const { return m_downloadedFile; }
    bool required() const { return m_required; }
    // Download progress, 0 to 1 (0 while the server gives no length).
    double progress() const { return m_progress; }
    UpdateChannel channel() const { return m_service.channel(); }
    // "…" until loadPackageInfo; then "1.2.3 (45)", with " · dev" on the dev channel.
    QString currentLabel() const;
    // The installed version's name; empty until loadPackageInfo.
    QString currentVersionName() const { return m_packageInfoLoaded ? m_version : QString(); }
    std::int64_t currentVersionCode() const { return m_service.currentVersionCode(); }
    AppUpdateService &service() { return m_service; }

    void dispose();

signals:
    void changed();

private:
    void setStatus(UpdateStatus status);
    void onProgress(qint64 received, std::optional<qint64> total);
    QCoro::Task<> sleep(int ms);

    AppUpdateService m_service;
    QString m_version;
    QString m_buildNumber;
    bool m_packageInfoLoaded = false;
    UpdateStatus m_status = UpdateStatus::idle;
    std::optional<AppUpdateInfo> m_available;
    std::optional<QString> m_errorText;
    std::optional<QString> m_downloadedFile;
    bool m_required = false;
    Hooks m_hooks;
    double m_progress = 0;
    std::optional<int> m_notifiedPercent;
    std::int64_t m_notifiedAtMs = 0;
    bool m_quitRequested = false;
};

} // namespace kivo
