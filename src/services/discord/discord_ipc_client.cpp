/*
 * Speaks to the Discord client on the same machine over a local socket, in frames of an eight-byte
 * header and a JSON body. connectAndHandshake() must finish before setActivity() is accepted. Both
 * write a frame and then suspend in awaitReply(), which allows one outstanding request.
 * onReadyRead() cuts the incoming bytes into frames and settle() wakes the waiting coroutine with
 * the matching one. Errors on the connection, timeouts and closing all end in fail(), which drops
 * the socket and fails the waiter.
 */
#include "services/discord/discord_ipc_client.h"

#include "core/clock.h"
#include "core/json_answer.h"
#include "services/background/completion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QtEndian>
#include <qcoro/qcorolocalsocket.h>

namespace kivo {

namespace {

constexpr int kEndpointCount = 10;

// Gives an empty string when the key is absent or its value is not a string, so callers can
// compare without checking types.
QString textOf(const Json &body, const char *key) {
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

// The clock is read from m_options because the parameter has already been moved from. That needs
// m_options to be declared before m_clock in the class.
DiscordIpcClient::DiscordIpcClient(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)),
      m_clock(m_options.clock ? m_options.clock : &Clock::system()) {}

DiscordIpcClient::~DiscordIpcClient() {
    if (m_socket) {
        // Signals are cut first, because abort() can emit disconnected, which would call fail() on
        // an object being destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
    }
    // Wakes a coroutine still waiting for an answer, which would otherwise stay suspended.
    if (m_waiter)
        m_waiter->fail(std::make_exception_ptr(
            DiscordIpcError(DiscordIpcError::Kind::connectionFailed, QStringLiteral("Discord connection closed"))));
}

QStringList DiscordIpcClient::defaultEndpoints() {
    QStringList out;
#ifdef Q_OS_WIN
    for (int i = 0; i < kEndpointCount; ++i)
        out << QStringLiteral("discord-ipc-%1").arg(i);
#else
    // The first variable that is set and not empty decides the folder, and the others are not
    // tried. With XDG_RUNTIME_DIR=/run/user/1000 the list runs from /run/user/1000/discord-ipc-0
    // to discord-ipc-9.
    QString folder;
    for (const char *name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
        folder = qEnvironmentVariable(name);
        if (!folder.isEmpty())
            break;
    }
    if (folder.isEmpty())
        folder = QStringLiteral("/tmp");
    for (int i = 0; i < kEndpointCount; ++i)
        out << QDir(folder).filePath(QStringLiteral("discord-ipc-%1").arg(i));
#endif
    return out;
}

// Layout: opcode, then body length, each as four little-endian bytes, then the JSON text. The
// length counts the bytes of the body alone, so an empty object gives length 2 and a frame of ten
// bytes. The header is left uninitialized since the two writes fill all of it.
QByteArray DiscordIpcClient::encodeFrame(quint32 opcode, const Json &body) {
    const std::string text = body.dump();
    QByteArray out(8, Qt::Uninitialized);
    qToLittleEndian<quint32>(opcode, out.data());
    qToLittleEndian<quint32>(quint32(text.size()), out.data() + 4);
    out.append(text.data(), qsizetype(text.size()));
    return out;
}

bool DiscordIpcClient::isConnected() const {
    // An open socket is not enough: m_ready is set only after the READY answer to the handshake.
    return m_ready && m_socket && m_socket->state() == QLocalSocket::ConnectedState;
}

// Takes the first endpoint that accepts a connection, and throws notRunning when none does.
QCoro::Task<> DiscordIpcClient::connectAndHandshake() {
    // The client can be deleted while the coroutine is suspended, so self is checked before
    // members are used again.
    QPointer<DiscordIpcClient> self(this);
    const QStringList endpoints = m_options.endpoints.isEmpty() ? defaultEndpoints() : m_options.endpoints;
    for (const QString &endpoint : endpoints) {
#ifndef Q_OS_WIN
        // Here the endpoints are file paths, and a missing one is skipped without a connection
        // attempt.
        if (!QFileInfo::exists(endpoint))
            continue;
#endif
        auto socket = std::make_unique<QLocalSocket>();
        const bool connected = co_await qCoro(socket.get()).connectToServer(endpoint, QIODevice::ReadWrite,
                                                                            std::chrono::milliseconds(kConnectTimeoutMs));
        if (!self)
            co_return;
        if (!connected)
            continue;
        m_socket = std::move(socket);
        break;
    }
    if (!m_socket)
        throw DiscordIpcError(DiscordIpcError::Kind::notRunning, QStringLiteral("Discord is not running"));

    connect(m_socket.get(), &QLocalSocket::readyRead, this, &DiscordIpcClient::onReadyRead);
    connect(m_socket.get(), &QLocalSocket::disconnected, this, [this] {
        fail(DiscordIpcError::Kind::connectionFailed, QStringLiteral("Discord closed the connection"));
    });
    Json hello = Json::object();
    hello["v"] = 1;
    hello["client_id"] = m_options.applicationId.toStdString();
    m_socket->write(encodeFrame(handshake, hello));
    // An empty nonce tells settle() to wait for the READY event, as the hello carries no nonce.
    co_await awaitReply(QString());
    if (self)
        m_ready = true;
}

// Without an activity the key is left out of args, which is the same request clearAndClose() sends
// to clear it. A refusal throws but leaves the connection open, so another activity can be sent.
QCoro::Task<> DiscordIpcClient::setActivity(std::optional<Json> activity) {
    if (!isConnected())
        throw DiscordIpcError(DiscordIpcError::Kind::connectionFailed, QStringLiteral("not connected to Discord"));
    // A fresh number for each request, by which settle() tells its answer from other frames.
    const QString nonce = QString::number(++m_nonce);
    Json args = Json::object();
    args["pid"] = QCoreApplication::applicationPid();
    if (activity)
        args["activity"] = std::move(*activity);
    Json request = Json::object();
    request["cmd"] = "SET_ACTIVITY";
    request["args"] = std::move(args);
    request["nonce"] = nonce.toStdString();
    m_socket->write(encodeFrame(frame, request));
    const Json reply = co_await awaitReply(nonce);
    if (textOf(reply, "evt") == QLatin1String("ERROR")) {
        QString message;
        if (const auto data = reply.find("data"); data != reply.end() && data->is_object())
            message = textOf(*data, "message");
        throw DiscordIpcError(DiscordIpcError::Kind::refused,
                              QStringLiteral("Discord refused the activity: ") + message.left(200));
    }
}

void DiscordIpcClient::closeConnection() {
    if (!m_socket)
        return;
    if (m_socket->state() == QLocalSocket::ConnectedState) {
        m_socket->write(encodeFrame(close, Json::object()));
        // fail() aborts the socket, which discards unsent bytes, so the close frame is pushed out
        // first.
        m_socket->flush();
    }
    fail(DiscordIpcError::Kind::connectionFailed, QStringLiteral("Discord connection closed"));
}

// Does not wait for an answer to the clearing request, so it can be called where nothing can be
// awaited. closeConnection() flushes both frames.
void DiscordIpcClient::clearAndClose() {
    if (m_socket && isConnected()) {
        Json args = Json::object();
        args["pid"] = QCoreApplication::applicationPid();
        Json request = Json::object();
        request["cmd"] = "SET_ACTIVITY";
        request["args"] = std::move(args);
        request["nonce"] = QString::number(++m_nonce).toStdString();
        m_socket->write(encodeFrame(frame, request));
    }
    closeConnection();
}

QCoro::Task<Json> DiscordIpcClient::awaitReply(const QString &nonce) {
    if (m_waiter)
        throw DiscordIpcError(DiscordIpcError::Kind::connectionFailed, QStringLiteral("a Discord request is under way"));
    // The coroutine keeps its own references to both objects, since settle() and fail() empty the
    // members before it resumes.
    auto waiter = std::make_shared<Completion>();
    auto reply = std::make_shared<Json>();
    m_waiter = waiter;
    m_reply = reply;
    m_waitingNonce = nonce;
    const Clock::Timer timeout = m_clock->callAfter(kReplyTimeoutMs, this, [this, waiter] {
        // A timer that fires after its request has ended finds another waiter or none, and does
        // not disturb the next request.
        if (m_waiter == waiter)
            fail(DiscordIpcError::Kind::connectionFailed, QStringLiteral("Discord did not answer"));
    });
    // Bytes that came with the connection are read now.
    if (m_socket && m_socket->bytesAvailable() > 0)
        onReadyRead();
    co_await waiter->wait();
    Clock::Timer(timeout).cancel();
    co_return std::move(*reply);
}

// Passes on only the frame being waited for: READY during the handshake, otherwise the one with
// the same nonce. While "3" is awaited, an answer to "2" is ignored.
void DiscordIpcClient::settle(const Json &body) {
    if (!m_waiter)
        return;
    if (m_waitingNonce.isEmpty()) {
        if (textOf(body, "evt") != QLatin1String("READY"))
            return;
    } else if (textOf(body, "nonce") != m_waitingNonce) {
        return;
    }
    *m_reply = body;
    // The slot is emptied before complete(), so the resumed coroutine can start its next request.
    auto waiter = std::exchange(m_waiter, nullptr);
    m_reply.reset();
    waiter->complete();
}

// One read may bring several frames or part of one. What is incomplete stays in m_buffer until
// more bytes arrive.
void DiscordIpcClient::onReadyRead() {
    if (!m_socket)
        return;
    m_buffer.append(m_socket->readAll());
    while (m_buffer.size() >= 8) {
        const quint32 opcode = qFromLittleEndian<quint32>(m_buffer.constData());
        const quint32 length = qFromLittleEndian<quint32>(m_buffer.constData() + 4);
        // Checked as soon as the header is there. Without it, a wrong length would keep the loop
        // waiting for a body that never comes.
        if (opcode > pong || length > kMaxFrameBytes) {
            fail(DiscordIpcError::Kind::connectionFailed,
                 QStringLiteral("Discord sent a frame that does not parse (opcode %1, %2 bytes)")
                     .arg(opcode)
                     .arg(length));
            return;
        }
        // A body of 50 bytes needs 58 in the buffer; with 40 there, the header stays and is read
        // again next time.
        if (quint32(m_buffer.size()) < 8 + length)
            return;
        const QByteArray bodyBytes = m_buffer.mid(8, length);
        // Removed before the frame is handled, so a call that comes back here from settle() starts
        // at the next frame.
        m_buffer.remove(0, 8 + length);
        const std::optional<Json> parsed = json::tryParseAnswer(bodyBytes);
        if (!parsed || !parsed->is_object()) {
            fail(DiscordIpcError::Kind::connectionFailed, QStringLiteral("Discord sent a body that is not JSON"));
            return;
        }
        const Json &body = *parsed;
        switch (opcode) {
        case ping:
            // The pong returns the body of the ping unchanged.
            m_socket->write(encodeFrame(pong, body));
            break;
        case close: {
            const QString message = textOf(body, "message");
            fail(DiscordIpcError::Kind::refused, QStringLiteral("Discord closed the connection: ") + message.left(200));
            return;
        }
        case frame:
            settle(body);
            break;
        default:
            break;
        }
        // settle() can wake code that closes the connection, and then there is no socket left to
        // answer on.
        if (!m_socket)
            return;
    }
}

// Ends the connection and the pending request together. The client has no socket and no waiter by
// the time the waiter is failed, so the code that wakes up may connect again.
void DiscordIpcClient::fail(DiscordIpcError::Kind kind, const QString &message) {
    m_ready = false;
    m_buffer.clear();
    if (m_socket) {
        auto socket = std::move(m_socket);
        // Disconnected before abort(), whose disconnected signal would otherwise enter fail()
        // again.
        socket->disconnect(this);
        socket->abort();
        // Deletion is put off to the event loop because fail() can be running inside a signal of
        // this very socket.
        socket.release()->deleteLater();
    }
    if (auto waiter = std::exchange(m_waiter, nullptr)) {
        m_reply.reset();
        waiter->fail(std::make_exception_ptr(DiscordIpcError(kind, message)));
    }
}

} // namespace kivo
