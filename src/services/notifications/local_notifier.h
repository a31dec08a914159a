#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace kivo {

// One notification of the program's own: showing an id again replaces what
// that id shows.
struct LocalNotification {
    std::int32_t id = 0;
    QString title;
    QString body;
    // Handed back when the user chooses the notification.
    QString payload;
};

// Where the program's notifications are shown now (not scheduled): the
// desktop's notification service, or the app's own messages.
class LocalNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void show(const LocalNotification &notification) = 0;
    virtual void cancel(std::int32_t id) = 0;

signals:
    // The user chose the notification (its Open action or its body).
    void clicked(std::int32_t id, const QString &payload);
};

// The desktop's org.freedesktop.Notifications service. Calls do not wait on
// the bus; a notification cancelled before the service answered is closed
// once it has.
class DbusLocalNotifier final : public LocalNotifier {
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

    // Whether the connection reaches a notification service (running or
    // started on demand).
    static bool available(const QDBusConnection &connection);

    explicit DbusLocalNotifier(const QDBusConnection &connection, QString appName = QStringLiteral("Kivo"),
                               QObject *parent = nullptr);

    void show(const LocalNotification &notification) override;
    void cancel(std::int32_t id) override;
    // Shows whose answer from the service is still awaited.
    int awaitedAnswers() const { return m_awaited; }

private slots:
    void onActionInvoked(uint serverId, const QString &action);
    void onNotificationClosed(uint serverId, uint reason);

private:
    struct Shown {
        // The service's id; 0 while its answer is awaited.
        uint serverId = 0;
        QString payload;
        // Counts shows of the id: an answer to an older one is closed.
        int generation = 0;
        bool cancelled = false;
    };

    QDBusConnection m_connection;
    QString m_appName;
    std::map<std::int32_t, Shown> m_shown;
    int m_awaited = 0;
};

// The app's own messages: each notification is handed to `present` with an
// "Open" action that chooses it.
class InAppLocalNotifier final : public LocalNotifier {
    Q_OBJECT
public:
    using Present = std::function<void(const QString &text, const QString &actionLabel,
                                       std::function<void()> onAction)>;

    explicit InAppLocalNotifier(Present present, QString openLabel = QStringLiteral("Open"),
                                QObject *parent = nullptr);

    void show(const LocalNotification &notification) override;
    // A message on screen times out by itself.
    void cancel(std::int32_t) override {}
    void setOpenLabel(const QString &label) { m_openLabel = label; }

private:
    Present m_present;
    QString m_openLabel;
};

// The session bus's notification service when one answers, else the app's
// own messages through `present`.
std::unique_ptr<LocalNotifier> makeLocalNotifier(InAppLocalNotifier::Present present);

} // namespace kivo
