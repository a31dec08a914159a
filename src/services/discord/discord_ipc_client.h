#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

class QLocalSocket;

namespace kivo {

class Clock;
class Completion;

// A failure of the Discord connection. `notRunning`: no Discord client listens
// (the normal case on many machines, never journalled); `connectionFailed`:
// the connection broke or the peer broke the protocol; `refused`: Discord
// answered with an error.
class DiscordIpcError : public std::runtime_error {
public:
    enum class Kind { notRunning, connectionFailed, refused };
    DiscordIpcError(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString()), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The Discord desktop client's local IPC connection: frames of a 32-bit
// little-endian opcode, a 32-bit little-endian length and a JSON body, over
// "discord-ipc-N" (a Unix socket in the runtime folder, a named pipe on
// Windows). Replies are matched to requests here.
class DiscordIpcClient : public QObject {
    Q_OBJECT
public:
    enum Opcode : quint32 { handshake = 0, frame = 1, close = 2, ping = 3, pong = 4 };

    // Larger frames break the connection: any local process may listen there.
    static constexpr quint32 kMaxFrameBytes = 64 * 1024;
    static constexpr std::int64_t kReplyTimeoutMs = 10'000;
    static constexpr int kConnectTimeoutMs = 2'000;

    struct Options {
        QString applicationId;
        // The endpoints tried in order; defaultEndpoints() when empty.
        QStringList endpoints;
        Clock *clock = nullptr;
    };

    explicit DiscordIpcClient(Options options, QObject *parent = nullptr);
    ~DiscordIpcClient() override;

    // discord-ipc-0 ... 9 in $XDG_RUNTIME_DIR, $TMPDIR, $TMP, $TEMP or /tmp
    // (named pipes on Windows).
    static QStringList defaultEndpoints();

    // Connects to the first endpoint that answers, sends the handshake and
    // waits for READY.
    QCoro::Task<> connectAndHandshake();
    // SET_ACTIVITY with this activity, or none to clear it; waits for the reply.
    QCoro::Task<> setActivity(std::optional<Json> activity);
    // Sends CLOSE and drops the connection; never throws.
    void closeConnection();
    // Writes a clearing SET_ACTIVITY and CLOSE without waiting, then drops
    // the connection (exit path); never throws.
    void clearAndClose();
    bool isConnected() const;

    // One frame as written on the wire.
    static QByteArray encodeFrame(quint32 opcode, const Json &body);

private:
    QCoro::Task<Json> awaitReply(const QString &nonce);
    void onReadyRead();
    void fail(DiscordIpcError::Kind kind, const QString &message);
    void settle(const Json &body);

    Options m_options;
    Clock *m_clock;
    std::unique_ptr<QLocalSocket> m_socket;
    QByteArray m_buffer;
    bool m_ready = false;
    std::uint64_t m_nonce = 0;
    // The one request awaiting its reply ("" for READY).
    QString m_waitingNonce;
    std::shared_ptr<Completion> m_waiter;
    std::shared_ptr<Json> m_reply;
};

} // namespace kivo
