/*
 * Lets one running instance receive links from later starts over a local socket. A later start
 * connects, sends one line and leaves; the listening side gathers bytes until the newline, then
 * delivers the link or, for an empty line, asks for activation. Both sides must use the same
 * socket name, derived from the data folder.
 */
#include "services/deep_links/link_channel.h"

#include "services/deep_links/launch_link.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

namespace kivo {

QString SingleInstanceLinkChannel::socketNameFor(const QString &dataFolder) {
    // Hashing gives any folder path a short name of fixed length, "kivo-" plus 24 hex digits, and
    // the same path text gives the same name.
    const QByteArray digest =
        QCryptographicHash::hash(dataFolder.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("kivo-") + QString::fromLatin1(digest.left(24));
}

bool SingleInstanceLinkChannel::forwardToRunningInstance(const QString &socketName, const QString &link,
                                                         int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray line = link.toUtf8().left(kMaxLinkBytes);
    // The newline ends the message, so one inside the link would cut it short at the receiver.
    line.replace('\n', ' ');
    line.append('\n');
    socket.write(line);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

SingleInstanceLinkChannel::SingleInstanceLinkChannel(QString socketName, QObject *parent)
    : LinkChannel(parent), m_name(std::move(socketName)) {}

SingleInstanceLinkChannel::~SingleInstanceLinkChannel() = default;

bool SingleInstanceLinkChannel::listen() {
    // An instance that answers owns the name; a socket nobody answers on was
    // left by one that ended and is replaced.
    QLocalSocket probe;
    probe.connectToServer(m_name);
    if (probe.waitForConnected(500)) {
        probe.abort();
        m_error = QStringLiteral("another instance is running");
        return false;
    }
    // On Unix a socket file left behind would make listen fail, so it is removed, but only after
    // the probe got no answer.
    QLocalServer::removeServer(m_name);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        m_error = m_server->errorString();
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstanceLinkChannel::onConnection);
    return true;
}

std::optional<QString> SingleInstanceLinkChannel::getInitialLink() {
    return LaunchLink::takeInitialLink();
}

void SingleInstanceLinkChannel::onConnection() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        QPointer<QLocalSocket> guard(socket);
        // One line may arrive in several pieces, so the buffer is shared by all readyRead calls of
        // this connection.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard, buffer] {
            if (!guard)
                return;
            buffer->append(guard->readAll());
            // The extra byte leaves room for the newline after a link of full length; anything
            // longer is cut off.
            if (buffer->size() > kMaxLinkBytes + 1) {
                guard->abort();
                return;
            }
            const qsizetype end = buffer->indexOf('\n');
            if (end < 0)
                return;
            const QString link = QString::fromUtf8(buffer->left(end)).trimmed();
            guard->disconnectFromServer();
            if (link.isEmpty())
                emit activationRequested();
            else
                deliver(QStringLiteral("onLink"), link);
        });
    }
}

} // namespace kivo
