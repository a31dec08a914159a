#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;

namespace kivo {

// The program's link channel: the link the system started it with, and the
// links handed to it later (a second launch). Calls arrive as a method name
// and one argument; the app root handles "onLink" with a text argument.
class LinkChannel : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QString &method, const QVariant &argument)>;
    using QObject::QObject;

    // Answers the link the program was started with, or nothing.
    virtual std::optional<QString> getInitialLink() = 0;
    // The handler of inbound calls; an empty one removes it.
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    bool hasHandler() const { return bool(m_handler); }

protected:
    void deliver(const QString &method, const QVariant &argument) {
        if (m_handler)
            m_handler(method, argument);
    }

private:
    Handler m_handler;
};

// One running instance per user and data folder: the first launch listens
// on a local socket only its user may open; a later launch hands its link
// (or an empty line: "show yourself") to it and ends. The initial link is
// the one captured from the launch arguments.
class SingleInstanceLinkChannel : public LinkChannel {
    Q_OBJECT
public:
    static constexpr int kMaxLinkBytes = 64 * 1024;

    // The socket name for a data folder: "kivo-" and a digest of its path.
    static QString socketNameFor(const QString &dataFolder);
    // Hands `link` to a running instance; false when none answers.
    static bool forwardToRunningInstance(const QString &socketName, const QString &link,
                                         int timeoutMs = 2000);

    explicit SingleInstanceLinkChannel(QString socketName, QObject *parent = nullptr);
    ~SingleInstanceLinkChannel() override;

    // Starts listening; false (with the reason in error()) when the name
    // cannot be taken.
    bool listen();
    QString error() const { return m_error; }
    std::optional<QString> getInitialLink() override;

signals:
    // A later launch asked for the window without a link.
    void activationRequested();

private:
    void onConnection();

    QString m_name;
    QString m_error;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace kivo
