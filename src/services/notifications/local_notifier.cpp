/*
 * Shows notifications through the desktop's D-Bus service or through a callback of the app, as
 * makeLocalNotifier picks. The D-Bus side keeps a table from the program's ids to the service's:
 * show() sends a call without waiting, its answer fills in the service's id, and cancel() and the
 * two bus signals work by that id. A generation number and a cancelled flag on each entry tell a
 * late answer whether its notification is still wanted.
 */
#include "services/notifications/local_notifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QPointer>

namespace kivo {

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

bool DbusLocalNotifier::available(const QDBusConnection &connection) {
    if (!connection.isConnected() || !connection.interface())
        return false;
    QDBusConnectionInterface *bus = connection.interface();
    // A bus query that fails gives a default value, false here and an empty list below, and so
    // counts as no service.
    if (bus->isServiceRegistered(kService).value())
        return true;
    return bus->activatableServiceNames().value().contains(kService);
}

DbusLocalNotifier::DbusLocalNotifier(const QDBusConnection &connection, QString appName, QObject *parent)
    : LocalNotifier(parent), m_connection(connection), m_appName(std::move(appName)) {
    // These connections are matched by text at run time, so the SLOT signatures must stay in step
    // with the declared slots.
    m_connection.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                         SLOT(onActionInvoked(uint, QString)));
    m_connection.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                         SLOT(onNotificationClosed(uint, uint)));
}

void DbusLocalNotifier::show(const LocalNotification &notification) {
    Shown &entry = m_shown[notification.id];
    // The earlier service id makes the service replace what is on screen; 0, for a new id or one
    // still awaiting its answer, asks for a new notification.
    const uint replaces = entry.serverId;
    entry.payload = notification.payload;
    entry.cancelled = false;
    entry.serverId = 0;
    // Shown twice before any answer, an id has calls of generation 1 and 2. The first answer finds
    // 2 in the entry and closes its own notification; the second is kept.
    const int generation = ++entry.generation;

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Argument types and order must fit the service's Notify method, hence the explicit qint32; -1
    // leaves the display time to the service. "default" is the action key that onActionInvoked
    // looks for.
    call << m_appName << replaces << QString() << notification.title << notification.body
         << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << QVariantMap() << qint32(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    ++m_awaited;
    const std::int32_t id = notification.id;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, id, generation](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        --m_awaited;
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            qDebug().noquote() << QStringLiteral("Notification failed: ") + reply.error().message();
            return;
        }
        const uint serverId = reply.value();
        // Looked up afresh, because the entry may have been changed or erased since the call was
        // sent.
        const auto it = m_shown.find(id);
        const bool current = it != m_shown.end() && it->second.generation == generation && !it->second.cancelled;
        if (!current) {
            // Cancelled or shown again while the service answered.
            m_connection.asyncCall(QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                                  QStringLiteral("CloseNotification"))
                                   << serverId);
            // A cancelled entry goes only with the answer to its latest show. Dropped on an older
            // answer, it would take with it the generation that the later one is compared to.
            if (it != m_shown.end() && it->second.cancelled && it->second.generation == generation)
                m_shown.erase(it);
            return;
        }
        it->second.serverId = serverId;
    });
}

void DbusLocalNotifier::cancel(std::int32_t id) {
    const auto it = m_shown.find(id);
    if (it == m_shown.end())
        return;
    if (it->second.serverId == 0) {
        // Closed when the service answers.
        it->second.cancelled = true;
        return;
    }
    m_connection.asyncCall(
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"))
        << it->second.serverId);
    // Erased at once, so the service's closing signal for it finds no entry and does nothing.
    m_shown.erase(it);
}

void DbusLocalNotifier::onActionInvoked(uint serverId, const QString &action) {
    if (action != QLatin1String("default"))
        return;
    for (const auto &[id, entry] : m_shown) {
        if (entry.serverId == serverId && serverId != 0) {
            // Copied before the signal, since a slot may cancel this id and erase the entry; the
            // loop must not go on after that either.
            const std::int32_t chosen = id;
            const QString payload = entry.payload;
            emit clicked(chosen, payload);
            return;
        }
    }
}

void DbusLocalNotifier::onNotificationClosed(uint serverId, uint) {
    for (auto it = m_shown.begin(); it != m_shown.end(); ++it) {
        // Entries awaiting an answer hold 0, so a signal carrying 0 must match none of them.
        if (it->second.serverId == serverId && serverId != 0) {
            m_shown.erase(it);
            return;
        }
    }
}

InAppLocalNotifier::InAppLocalNotifier(Present present, QString openLabel, QObject *parent)
    : LocalNotifier(parent), m_present(std::move(present)), m_openLabel(std::move(openLabel)) {}

void InAppLocalNotifier::show(const LocalNotification &notification) {
    if (!m_present)
        return;
    QString text = notification.title;
    // Title "News" and body "Now on One" give "News · Now on One"; without a title the body stands
    // alone.
    if (!notification.body.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(" · ")) + notification.body;
    // The action may run after this object is gone; the guarded pointer then makes it do nothing.
    QPointer<InAppLocalNotifier> self(this);
    const std::int32_t id = notification.id;
    const QString payload = notification.payload;
    m_present(text, m_openLabel, [self, id, payload] {
        if (self)
            emit self->clicked(id, payload);
    });
}

std::unique_ptr<LocalNotifier> makeLocalNotifier(InAppLocalNotifier::Present present) {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (DbusLocalNotifier::available(bus))
        return std::make_unique<DbusLocalNotifier>(bus);
    return std::make_unique<InAppLocalNotifier>(std::move(present));
}

} // namespace kivo
