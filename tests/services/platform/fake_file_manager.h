#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

namespace kivo::test {

// A file manager's org.freedesktop.FileManager1 on a session bus: records
// the items it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    bool start(const QString &connectionName) {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        return bus.isConnected() &&
               bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                                  QDBusConnection::ExportAllSlots) &&
               bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }

    QList<QStringList> shown;

public slots:
    void ShowItems(const QStringList &uris, const QString &) { shown << uris; }
};

} // namespace kivo::test
