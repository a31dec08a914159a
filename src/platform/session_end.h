#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QSocketNotifier;

namespace kivo {

// Hands the system's request to end the program to the event loop: SIGTERM
// and SIGHUP on Linux (a logout, `kill`, a service manager), the end-session
// message on Windows. `onEnd` runs on the thread that made the watcher, with
// the request's name; on Windows the end-session message itself waits for it,
// because the process may be ended as soon as that message returns.
class SessionEndWatcher : public QObject {
    Q_OBJECT
public:
    explicit SessionEndWatcher(std::function<void(const QString &)> onEnd, QObject *parent = nullptr);
    ~SessionEndWatcher() override;

    // False with the reason in `error` when the handlers cannot be installed.
    bool install(QString *error);

private:
    void deliver(const QString &what);

    std::function<void(const QString &)> m_onEnd;
    QSocketNotifier *m_notifier = nullptr;
    bool m_installed = false;
    bool m_delivered = false;
    class NativeFilter;
    NativeFilter *m_filter = nullptr;
};

} // namespace kivo
