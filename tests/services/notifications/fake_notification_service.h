#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace kivo::test {

// org.freedesktop.Notifications on a connection of its own, recording what
// it was asked; the test makes it report clicks and closes.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        uint id = 0;
        uint replaces = 0;
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
    };

    // False when the bus or the name cannot be had.
    bool start(const QString &connectionName);
    ~FakeNotificationService() override;

    QList<Shown> notified;
    QList<uint> closed;
    // Open on screen, by id.
    QList<uint> open;

    void click(uint id, const QString &action = QStringLiteral("default"));

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

signals:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    QString m_connectionName;
    uint m_next = 1;
};

} // namespace kivo::test
