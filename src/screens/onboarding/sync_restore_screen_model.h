#pragma once

#include "core/date_time.h"
#include "models/sync_settings.h"
#include "services/sync/profile_sync_service.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppLocalizations;
class Clock;
class ProfileProvider;
class Texts;

// What the restore screen uses of the app.
struct SyncRestoreServices {
    QPointer<ProfileProvider> profiles;
    QPointer<Texts> texts;
    // Wall time for the ages; the system clock when null.
    Clock *clock = nullptr;
    // The shell's restore: adopts the entry with the active profile's sync
    // settings, syncs or switches to it and completes onboarding.
    std::function<QCoro::Task<>(RemoteProfileEntry)> restoreProfile;
    // The folder picker with its title; nothing when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QString title)> pickFolder;
    bool folderOffered = false;
    bool driveOffered = false;
};

// "Last updated" age of a profile on the target: just now under 2 minutes
// (and for times ahead), then minutes, hours, days cut toward zero.
QString syncRestoreAgeText(const AppLocalizations &t, DateTime now, DateTime updatedAt);

// The profile restore screen: points this device at a sync target, lists
// the profiles stored there and restores one (or, alongside, adds it beside
// the existing ones). Looking at a target stores nothing; the target's
// settings become the active profile's only on a restore, or on Continue
// from an empty target. Closes with true once a profile was restored.
class SyncRestoreScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its opener")
    Q_PROPERTY(bool importAlongside READ importAlongside CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString backend READ backendName NOTIFY changed)
    // {backend, title, subtitle, selected}.
    Q_PROPERTY(QVariantList backendRows READ backendRows NOTIFY changed)
    Q_PROPERTY(QString folderTitle READ folderTitle NOTIFY changed)
    Q_PROPERTY(QString webdavUrl READ webdavUrl WRITE setWebdavUrl NOTIFY fieldsChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY fieldsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // "connect" or "pick".
    Q_PROPERTY(QString step READ step NOTIFY changed)
    Q_PROPERTY(bool lookShown READ lookShown NOTIFY changed)
    Q_PROPERTY(bool lookEnabled READ lookEnabled NOTIFY changed)
    Q_PROPERTY(QString pickHeading READ pickHeading NOTIFY changed)
    // {id, name, subtitle}.
    Q_PROPERTY(QVariantList profileRows READ profileRows NOTIFY changed)
    Q_PROPERTY(QObject *texts READ textsObject CONSTANT)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)

public:
    SyncRestoreScreenModel(SyncRestoreServices services, bool importAlongside, QObject *parent = nullptr);
    ~SyncRestoreScreenModel() override;

    bool importAlongside() const { return m_importAlongside; }
    QString title() const;
    SyncBackend backend() const { return m_backend; }
    QString backendName() const { return SyncBackendX::name(m_backend); }
    QVariantList backendRows() const;
    QList<SyncBackend> offeredBackends() const;
    QString folderTitle() const;
    const QString &folderPath() const { return m_folderPath; }
    QString webdavUrl() const { return m_webdavUrl; }
    void setWebdavUrl(const QString &text);
    QString username() const { return m_username; }
    void setUsername(const QString &text);
    QString password() const { return m_password; }
    void setPassword(const QString &text);
    bool busy() const { return m_busy; }
    void setBusy(bool busy);
    QString error() const { return m_error; }
    QString step() const;
    bool lookShown() const;
    bool lookEnabled() const;
    QString pickHeading() const;
    QVariantList profileRows() const;
    const std::optional<QList<RemoteProfileEntry>> &remoteProfiles() const { return m_remote; }
    QObject *textsObject() const;
    bool tvShell() const;
    // What a look or a restore uses: the typed target, or the Drive sign-in.
    SyncSettings enteredSettings() const;
    const SyncSettings &driveSettings() const { return m_drive; }

    Q_INVOKABLE void chooseBackend(const QString &name);
    Q_INVOKABLE void pickFolder();
    Q_INVOKABLE void lookForProfiles();
    Q_INVOKABLE void restore(const QString &profileId);
    Q_INVOKABLE void continueEmpty();
    Q_INVOKABLE void pickDifferentTarget();
    // Hosts the Drive card: it shows and keeps the sign-in here, not in the
    // active profile, and a sign-in starts the look.
    Q_INVOKABLE void hostDriveCard(QObject *cardModel);

    void setFolderPath(const QString &path);
    // The pick step with the profiles a look found.
    void showProfiles(QList<RemoteProfileEntry> found);
    void setDriveSettings(SyncSettings settings);
    // The awaited forms.
    QCoro::Task<> runLook();
    QCoro::Task<> runRestore(QString profileId);
    QCoro::Task<> runContinue();
    QCoro::Task<> runPickFolder();

signals:
    void changed();
    void fieldsChanged();
    // The page closes with this result.
    void closeRequested(bool restored);

private:
    AppLocalizations table() const;
    void setError(const QString &text);

    SyncRestoreServices m_services;
    bool m_importAlongside = false;
    SyncBackend m_backend = SyncBackend::webdav;
    QString m_folderPath;
    QString m_webdavUrl;
    QString m_username;
    QString m_password;
    SyncSettings m_drive;
    std::optional<QList<RemoteProfileEntry>> m_remote;
    QString m_error;
    bool m_busy = false;
    bool m_closed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
