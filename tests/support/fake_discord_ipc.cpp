/*
 * Plays the desktop client's side of a framed JSON protocol on a local socket and keeps the frames
 * it receives for tests to inspect. Bytes are gathered per connection until a whole frame is
 * there; the frame is then stored and answered according to its opcode: 0 is the handshake, 1 a
 * command, 2 a close. The work is driven by Qt signals, so the thread that owns the object needs a
 * running event loop. Stopping drops the connections but keeps the recorded frames and the
 * connection count.
 */
#include "support/fake_discord_ipc.h"

#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

namespace kivo::test {

FakeDiscordIpc::FakeDiscordIpc(QString path, QObject *parent) : QObject(parent), m_path(std::move(path)) {}

FakeDiscordIpc::~FakeDiscordIpc() {
    stop();
}

bool FakeDiscordIpc::listen(QString *error) {
    // Clears a socket file left by a crashed run, which would make listen() fail on Unix.
    QLocalServer::removeServer(m_path);
    m_server = std::make_unique<QLocalServer>();
    connect(m_server.get(), &QLocalServer::newConnection, this, &FakeDiscordIpc::onConnection);
    if (!m_server->listen(m_path)) {
        if (error)
            *error = m_server->errorString();
        return false;
    }
    return true;
}

void FakeDiscordIpc::stop() {
    for (QLocalSocket *socket : m_clients) {
        // Must come before abort(), which can emit disconnected at once; that handler erases from
        // m_clients while this loop walks it.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_clients.clear();
    m_buffers.clear();
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
    QLocalServer::removeServer(m_path);
}

// The header is two little-endian 32-bit numbers, and the length counts the body alone: a body of
// "{}" gives length 2 and a frame of 10 bytes.
QByteArray FakeDiscordIpc::frame(quint32 opcode, const nlohmann::ordered_json &body) {
    const std::string text = body.dump();
    QByteArray out(8, Qt::Uninitialized);
    qToLittleEndian<quint32>(opcode, out.data());
    qToLittleEndian<quint32>(quint32(text.size()), out.data() + 4);
    out.append(text.data(), qsizetype(text.size()));
    return out;
}

int FakeDiscordIpc::handshakes() const {
    int n = 0;
    for (const Frame &f : m_frames)
        n += f.opcode == 0 ? 1 : 0;
    return n;
}

std::vector<nlohmann::ordered_json> FakeDiscordIpc::activities() const {
    std::vector<nlohmann::ordered_json> out;
    for (const Frame &f : m_frames) {
        if (f.opcode != 1 || f.body.value("cmd", "") != "SET_ACTIVITY")
            continue;
        const auto &args = f.body["args"];
        out.push_back(args.contains("activity") ? args["activity"] : nlohmann::ordered_json());
    }
    return out;
}

bool FakeDiscordIpc::hasClient() const {
    for (QLocalSocket *s : m_clients)
        if (s->state() == QLocalSocket::ConnectedState)
            return true;
    return false;
}

void FakeDiscordIpc::onConnection() {
    // Drains the queue, as several clients may be pending at one signal.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        ++m_connections;
        m_clients.push_back(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            std::erase(m_clients, socket);
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeDiscordIpc::onReadable(QLocalSocket *socket) {
    QByteArray &buffer = m_buffers[socket];
    buffer.append(socket->readAll());
    // One read may bring part of a frame or several frames. With 15 bytes buffered and a length of
    // 20, 15 is less than 28, so the bytes wait for the next read.
    while (buffer.size() >= 8) {
        const quint32 opcode = qFromLittleEndian<quint32>(buffer.constData());
        const quint32 length = qFromLittleEndian<quint32>(buffer.constData() + 4);
        if (quint32(buffer.size()) < 8 + length)
            return;
        Frame f;
        f.opcode = opcode;
        f.body = nlohmann::ordered_json::parse(buffer.constData() + 8, buffer.constData() + 8 + length, nullptr,
                                               false);
        // Comes after the parse, which reads straight from this buffer.
        buffer.remove(0, 8 + length);
        m_frames.push_back(f);
        if (opcode == 0) {
            if (!m_handshakeAnswer.isEmpty()) {
                socket->write(m_handshakeAnswer);
            } else {
                socket->write(frame(1, {{"cmd", "DISPATCH"},
                                        {"data", {{"v", 1}, {"user", {{"id", "1"}, {"username", "viewer"}}}}},
                                        {"evt", "READY"},
                                        {"nonce", nullptr}}));
            }
        } else if (opcode == 1) {
            // Echoes the nonce, by which a client matches a reply to its command.
            socket->write(frame(1, {{"cmd", f.body.value("cmd", "")},
                                    {"data", nlohmann::ordered_json::object()},
                                    {"evt", nullptr},
                                    {"nonce", f.body.value("nonce", "")}}));
        } else if (opcode == 2) {
            socket->disconnectFromServer();
            // Disconnecting may run the handler that removes this socket's buffer, so the
            // reference must not be used again.
            return;
        }
    }
}

} // namespace kivo::test
