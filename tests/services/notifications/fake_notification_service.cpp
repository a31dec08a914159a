/*
 * Plays the desktop notification server for tests on a bus connection of its own. Calls arriving
 * over D-Bus are recorded in public lists, while open tracks the ids still showing and decides
 * which ids can be replaced. start() has to succeed before a client can reach it; after that the
 * test reads the lists and uses click() to act as the user.
 */
#include "fake_notification_service.h"

#include <QDBusConnectionInterface>

namespace kivo::test {

bool FakeNotificationService::start(const QString &connectionName) {
    m_connectionName = connectionName;
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
    if (!bus.isConnected())
        return false;
    // The object goes up before the name is claimed, so a client that sees the name finds the
    // object already answering.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals))
        return false;
    return bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

FakeNotificationService::~FakeNotificationService() {
    if (m_connectionName.isEmpty())
        return;
    {
        QDBusConnection bus(m_connectionName);
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
}

uint FakeNotificationService::Notify(const QString &appName, uint replacesId, const QString &, const QString &summary,
                                     const QString &body, const QStringList &actions, const QVariantMap &, int) {
    // An id is reused only while it is still open. After ids 1 and 2, replacing 1 returns 1, but
    // once 1 is closed the same request returns 3.
    const uint id = replacesId != 0 && open.contains(replacesId) ? replacesId : m_next++;
    notified.append({id, replacesId, appName, summary, body, actions});
    if (!open.contains(id))
        open.append(id);
    return id;
}

void FakeNotificationService::CloseNotification(uint id) {
    closed.append(id);
    if (open.removeAll(id) > 0)
        emit NotificationClosed(id, 3);
}

QStringList FakeNotificationService::GetCapabilities() {
    return {QStringLiteral("actions"), QStringLiteral("body")};
}

QString FakeNotificationService::GetServerInformation(QString &vendor, QString &version, QString &specVersion) {
    vendor = QStringLiteral("test");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}

void FakeNotificationService::click(uint id, const QString &action) {
    emit ActionInvoked(id, action);
    open.removeAll(id);
    emit NotificationClosed(id, 2);
}

} // namespace kivo::test
