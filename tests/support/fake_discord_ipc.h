#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace kivo::test {

// A Discord desktop client's IPC endpoint on a local socket: reads frames of
// a little-endian opcode and length and a JSON body, answers the handshake
// with READY and each command with a reply carrying its nonce.
class FakeDiscordIpc : public QObject {
public:
    struct Frame {
        quint32 opcode = 0;
        nlohmann::ordered_json body;
    };

    explicit FakeDiscordIpc(QString path, QObject *parent = nullptr);
    ~FakeDiscordIpc() override;

    bool listen(QString *error = nullptr);
    // Stops listening and drops every connection.
    void stop();
    const QString &path() const { return m_path; }

    // Instead of READY, the handshake gets these bytes.
    void setHandshakeAnswer(QByteArray raw) { m_handshakeAnswer = std::move(raw); }

    const std::vector<Frame> &frames() const { return m_frames; }
    int handshakes() const;
    int connections() const { return m_connections; }
    // The activity of each SET_ACTIVITY in order (null for a clear).
    std::vector<nlohmann::ordered_json> activities() const;
    bool hasClient() const;

    static QByteArray frame(quint32 opcode, const nlohmann::ordered_json &body);

private:
    void onConnection();
    void onReadable(QLocalSocket *socket);

    QString m_path;
    std::unique_ptr<QLocalServer> m_server;
    std::vector<QLocalSocket *> m_clients;
    QHash<QLocalSocket *, QByteArray> m_buffers;
    std::vector<Frame> m_frames;
    QByteArray m_handshakeAnswer;
    int m_connections = 0;
};

} // namespace kivo::test
