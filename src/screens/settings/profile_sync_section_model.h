#pragma once

#include "models/sync_settings.h"
#include "screens/settings/profile_sync_services.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

namespace kivo {

struct RemoteProfileEntry;

// The profile sync section of the profiles tab: the active profile's sync
// target, its details (folder, WebDAV fields, the Drive card), the two
// switches, Sync now with its status line and Find profiles. Every change
// goes through the profile holder; the WebDAV fields are the only state
// kept here, refilled when the active profile changes. A busy flag
// serialises Save & test, Sync now, Find profiles and the Drive sign-in.
class ProfileSyncSectionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // {backend, title, subtitle, selected}, in the table's order.
    Q_PROPERTY(QVariantList targetRows READ targetRows NOTIFY changed)
    // "none", "folder", "webdav" or "googleDrive".
    Q_PROPERTY(QString backend READ backend NOTIFY changed)
    Q_PROPERTY(QString folderTitle READ folderTitle NOTIFY changed)
    Q_PROPERTY(QString webdavUrl READ webdavUrl WRITE setWebdavUrl NOTIFY fieldsChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY fieldsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY changed)
    Q_PROPERTY(bool configured READ configured NOTIFY changed)
    Q_PROPERTY(bool syncRunning READ syncRunning NOTIFY changed)
    Q_PROPERTY(bool syncNowEnabled READ syncNowEnabled NOTIFY changed)
    Q_PROPERTY(QString syncNowLabel READ syncNowLabel NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(bool syncOnOpen READ syncOnOpen NOTIFY changed)
    Q_PROPERTY(bool showActivityStatusBar READ showActivityStatusBar NOTIFY changed)
    Q_PROPERTY(QObject *profiles READ profilesObject CONSTANT)

public:
    explicit ProfileSyncSectionModel(QObject *parent = nullptr);
    ProfileSyncSectionModel(ProfileSyncServices services, QObject *parent = nullptr);
    ~ProfileSyncSectionModel() override;

    QString title() const;
    QVariantList targetRows() const;
    QString backend() const;
    QString folderTitle() const;
    QString webdavUrl() const { return m_webdavUrl; }
    QString username() const { return m_username; }
    QString password() const { return m_password; }
    void setWebdavUrl(const QString &value);
    void setUsername(const QString &value);
    void setPassword(const QString &value);
    bool busy() const { return m_busy; }
    void setBusy(bool busy);
    bool configured() const;
    bool syncRunning() const;
    bool syncNowEnabled() const { return configured() && !m_busy; }
    QString syncNowLabel() const;
    QString statusLine() const;
    bool syncOnOpen() const;
    bool showActivityStatusBar() const;
    QObject *profilesObject() const;
    const ProfileSyncServices &services() const { return m_services; }

    Q_INVOKABLE void chooseTarget(const QString &backend);
    Q_INVOKABLE void pickFolder();
    Q_INVOKABLE void saveWebdav();
    Q_INVOKABLE void syncNow();
    Q_INVOKABLE void findProfiles();
    Q_INVOKABLE void setAutomaticSync(bool on);
    Q_INVOKABLE void setActivityStatusBar(bool on);
    Q_INVOKABLE void toast(const QString &text);

    // The awaited forms (tests).
    QCoro::Task<> runChooseTarget(SyncBackend backend);
    QCoro::Task<> runPickFolder();
    QCoro::Task<> runSaveWebdav();
    QCoro::Task<> runSyncNow();
    QCoro::Task<> runFindProfiles();
    QCoro::Task<> runUpdate(SyncSettings::Changes changes);

signals:
    void changed();
    void fieldsChanged();

private:
    void onProfilesChanged();
    SyncSettings current() const;

    ProfileSyncServices m_services;
    QString m_webdavUrl;
    QString m_username;
    QString m_password;
    // The profile whose values fill the fields; none before the first fill.
    std::optional<QString> m_filledFor;
    bool m_busy = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
