#pragma once

#include "models/sync_settings.h"
#include "screens/settings/profile_sync_services.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class GoogleDriveAuth;

// The Google Drive sign-in card. It shows the settings it is given (the
// active profile's unless a host sets others), signs in through the
// browser with its own GoogleDriveAuth, tests the target and stores the
// tokens; Disconnect revokes the token at Google (best effort) and clears
// it, leaving the Drive target chosen. Its host owns the busy flag: the
// card asks for changes with busyRequested and reports with toastRequested
// and connected. Hosts: the profile sync section and the restore screen.
class GoogleDriveCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY changed)
    Q_PROPERTY(bool showDisconnect READ showDisconnect WRITE setShowDisconnect NOTIFY changed)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(QString blurb READ blurb NOTIFY changed)
    // Progress and errors; empty when there is none.
    Q_PROPERTY(QString message READ message NOTIFY changed)
    // The outlined Disconnect button instead of the sign-in button.
    Q_PROPERTY(bool disconnectShown READ disconnectShown NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)

public:
    using SaveSettings = std::function<QCoro::Task<>(SyncSettings settings)>;

    explicit GoogleDriveCardModel(QObject *parent = nullptr);
    GoogleDriveCardModel(ProfileSyncServices services, QObject *parent = nullptr);
    // Cancels a sign-in still waiting and closes the sign-in service.
    ~GoogleDriveCardModel() override;

    bool busy() const { return m_busy; }
    void setBusy(bool busy);
    bool showDisconnect() const { return m_showDisconnect; }
    void setShowDisconnect(bool on);
    bool signedIn() const;
    QString blurb() const;
    QString message() const { return m_message; }
    bool disconnectShown() const { return signedIn() && m_showDisconnect; }
    QString buttonLabel() const;

    // Settings to show instead of the active profile's; none follows the profile.
    void setSettings(std::optional<SyncSettings> settings);
    SyncSettings settings() const;
    // Stores instead of the profile holder's updateSyncSettings.
    void setSaveSettings(SaveSettings save) { m_save = std::move(save); }

    Q_INVOKABLE void signIn();
    Q_INVOKABLE void disconnect();
    QCoro::Task<> runSignIn();
    QCoro::Task<> runDisconnect();

signals:
    void changed();
    void busyRequested(bool busy);
    void toastRequested(const QString &text);
    // The stored settings after a sign-in.
    void connected(const kivo::SyncSettings &settings);

private:
    QCoro::Task<> store(SyncSettings settings);
    void setMessage(const QString &message);
    GoogleDriveAuth &auth();

    ProfileSyncServices m_services;
    std::optional<SyncSettings> m_settings;
    SaveSettings m_save;
    std::unique_ptr<GoogleDriveAuth> m_auth;
    bool m_busy = false;
    bool m_showDisconnect = true;
    QString m_message;
    std::shared_ptr<bool> m_cancelled = std::make_shared<bool>(false);
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
