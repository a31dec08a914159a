/*
 * Sends one HTTP/1.1 request over its own TCP socket and feeds the answer to the reader through
 * the QNetworkReply interface. The constructor writes the request text, start() connects, and the
 * socket's signals then drive pump(). A pump moves bytes from the socket to m_in, lets parseHead()
 * and decodeBody() strip head and framing, and has inflateSome() unpack m_coded into m_out, from
 * which readData() serves the caller. Reading makes room and queues the next pump, so a slow
 * reader slows the sender. An exchange ends in fail() or complete(); both set Stage::done, which
 * the other steps test before they act.
 */
#include "services/network/plain_http_reply.h"

#include <QLocale>
#include <QMetaObject>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace kivo {

namespace {

constexpr qint64 kSocketBufferBytes = 64 * 1024;
constexpr qint64 kInflateStepBytes = 64 * 1024;
constexpr qsizetype kMaxHeadBytes = 256 * 1024;
constexpr qsizetype kMaxChunkLineBytes = 4096;
// As Qt's own unpacking: past 10 MiB, more than 40 times the packed size is a bomb.
constexpr qint64 kBombCheckBytes = 10 * 1024 * 1024;
constexpr double kBombRatio = 40.0;

QByteArray acceptLanguage() {
    const QString locale = QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-'));
    if (locale == QLatin1String("C"))
        return "en,*";
    if (locale.startsWith(QLatin1String("en-")))
        return (locale + QLatin1String(",*")).toLatin1();
    return (locale + QLatin1String(",en,*")).toLatin1();
}

// QUrl returns an IPv6 host without its brackets, so a colon in the host means they must be put
// back. A URL with host ::1 and port 8080 gives "[::1]:8080"; port 80 or none is left out.
QByteArray hostField(const QUrl &url) {
    const QString host = url.host(QUrl::FullyEncoded);
    QByteArray value = host.contains(QLatin1Char(':')) ? "[" + host.toLatin1() + "]" : host.toLatin1();
    if (url.port() != -1 && url.port() != 80)
        value += ':' + QByteArray::number(url.port());
    return value;
}

bool isCompressedCoding(const QByteArray &coding) {
    const QByteArray c = coding.trimmed().toLower();
    return c == "gzip" || c == "x-gzip" || c == "deflate";
}

} // namespace

// Ties zlib's state to an object's life. That state points back at its z_stream, so an Inflater
// must not be copied or moved; the reply keeps it behind a unique_ptr.
struct PlainHttpReply::Inflater {
    z_stream zs{};
    bool ended = false; // a whole member has been unpacked and nothing follows yet
    qint64 packed = 0;
    qint64 unpacked = 0;
    // 15 is zlib's largest window, and adding 32 makes it detect a gzip or a zlib header by
    // itself, so one setup serves both codings offered in the request.
    Inflater() { inflateInit2(&zs, 15 + 32); }
    ~Inflater() { inflateEnd(&zs); }
};

PlainHttpReply::PlainHttpReply(const QNetworkRequest &request, const QByteArray &method, const QByteArray &body,
                               qint64 bufferLimit, QObject *parent)
    : QNetworkReply(parent), m_method(method.toUpper()), m_bufferLimit(std::max<qint64>(bufferLimit, 4096)) {
    setRequest(request);
    setUrl(request.url());
    setOperation(m_method == "GET"      ? QNetworkAccessManager::GetOperation
                 : m_method == "HEAD"   ? QNetworkAccessManager::HeadOperation
                 : m_method == "POST"   ? QNetworkAccessManager::PostOperation
                 : m_method == "PUT"    ? QNetworkAccessManager::PutOperation
                 : m_method == "DELETE" ? QNetworkAccessManager::DeleteOperation
                                        : QNetworkAccessManager::CustomOperation);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);

    const QUrl url = request.url();
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty() || target.startsWith('?'))
        target.prepend('/');
    QByteArray head = m_method + ' ' + target + " HTTP/1.1\r\n";
    const auto has = [&request](const char *name) { return request.hasRawHeader(name); };
    if (!has("Host"))
        head += "Host: " + hostField(url) + "\r\n";
    // A bad field does not stop the loop: its name is kept and start() fails before a socket
    // exists, so this head is not sent. The "(unnamed)" text matters because an empty m_badHeader
    // means that no field was bad.
    for (const QByteArray &name : request.rawHeaderList()) {
        const QByteArray value = request.rawHeader(name);
        // A line break would start another field or end the head.
        if (name.contains('\r') || name.contains('\n') || value.contains('\r') || value.contains('\n'))
            m_badHeader = name.isEmpty() ? QByteArray("(unnamed)") : name;
        head += name + ": " + value + "\r\n";
    }
    if (!has("User-Agent"))
        head += "User-Agent: Mozilla/5.0\r\n";
    if (!has("Accept-Language"))
        head += "Accept-Language: " + acceptLanguage() + "\r\n";
    // Unpacking depends on who asked for it: a caller that sets Accept-Encoding itself gets the
    // body as the server coded it.
    if (!has("Accept-Encoding")) {
        m_autoDecompress = true;
        head += "Accept-Encoding: gzip, deflate\r\n";
    }
    if (!has("Connection"))
        head += "Connection: close\r\n";
    const bool sendsBody = !body.isEmpty() || m_method == "POST" || m_method == "PUT";
    if (sendsBody && !has("Content-Type") && !body.isEmpty())
        head += "Content-Type: application/x-www-form-urlencoded\r\n";
    if (sendsBody && !has("Content-Length"))
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    m_requestBytes = head + "\r\n" + body;

    // Queued so the caller can connect its signals first. When startNow() has run before, the
    // queued call finds m_socket set and returns; when the reply is deleted first, Qt drops the
    // call.
    QMetaObject::invokeMethod(this, [this] { start(); }, Qt::QueuedConnection);
}

PlainHttpReply::~PlainHttpReply() {
    // Disconnecting comes first because abort() on a connected socket emits disconnected, whose
    // handler would run on a half-destroyed reply.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void PlainHttpReply::start() {
    if (m_stage == Stage::done || m_socket)
        return;
    if (!m_badHeader.isEmpty()) {
        fail(ProtocolUnknownError,
             QStringLiteral("header field %1 holds a line break").arg(QString::fromLatin1(m_badHeader.simplified())));
        return;
    }
    m_socket = new QTcpSocket(this);
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_socket->setReadBufferSize(kSocketBufferBytes);
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        if (m_stage != Stage::done)
            m_socket->write(m_requestBytes);
    });
    // m_requestBytes doubles as the mark that requestSent is still owed: it is cleared once the
    // socket has handed over its last byte, so later calls do not signal again.
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_stage != Stage::done && !m_requestBytes.isEmpty() && m_socket->bytesToWrite() == 0) {
            m_requestBytes.clear();
            emit requestSent();
        }
    });
    connect(m_socket, &QTcpSocket::readyRead, this, [this] { pump(); });
    // A close does not end the reply here. Bytes may still wait in the socket, and pump() judges
    // whether the body was complete once they are used up.
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        m_eof = true;
        schedulePump();
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (m_stage == Stage::done)
            return;
        using S = QAbstractSocket::SocketError;
        switch (error) {
        case S::RemoteHostClosedError:
            m_eof = true;
            schedulePump();
            return;
        case S::ConnectionRefusedError:
            fail(ConnectionRefusedError, QStringLiteral("Connection refused"));
            return;
        case S::HostNotFoundError:
            fail(HostNotFoundError, QStringLiteral("Host %1 not found").arg(url().host()));
            return;
        case S::SocketTimeoutError:
            fail(TimeoutError, QStringLiteral("Socket operation timed out"));
            return;
        default:
            fail(UnknownNetworkError, m_socket->errorString());
            return;
        }
    });
    emit socketStartedConnecting();
    const QUrl target = url();
    m_socket->connectToHost(target.host(), quint16(target.port(80)));
}

// Folds several requests into one queued call. Queuing also keeps readyRead from firing inside the
// caller's own read(), as readData() ends here.
void PlainHttpReply::schedulePump() {
    if (m_pumpQueued || m_stage == Stage::done || m_overRatio)
        return;
    m_pumpQueued = true;
    QMetaObject::invokeMethod(this, [this] { pump(); }, Qt::QueuedConnection);
}

void PlainHttpReply::pump() {
    m_pumpQueued = false;
    if (m_stage == Stage::done || !m_socket || m_overRatio)
        return;
    const qsizetype outBefore = m_out.size() - m_outStart;
    bool headCame = false;
    for (;;) {
        bool progress = false;
        // The limit covers raw, packed and unpacked bytes together. With a limit of 1024 KiB and
        // 700 KiB waiting, the next read takes at most 324 KiB.
        const auto waiting = [this] { return qint64(m_in.size() + m_coded.size() + m_out.size() - m_outStart); };
        while (waiting() < m_bufferLimit && m_socket->bytesAvailable() > 0) {
            const QByteArray piece = m_socket->read(std::min(m_socket->bytesAvailable(), m_bufferLimit - waiting()));
            if (piece.isEmpty())
                break;
            m_in += piece;
            progress = true;
        }
        if (m_stage == Stage::head) {
            const Stage before = m_stage;
            if (!parseHead())
                return;
            if (m_stage != before) {
                headCame = true;
                progress = true;
            }
        }
        if (m_stage == Stage::body) {
            if (decodeBody())
                progress = true;
            if (m_stage == Stage::done)
                return;
            if (m_inflater && inflateSome())
                progress = true;
            if (m_stage == Stage::done || m_overRatio)
                return;
        }
        if (!progress)
            break;
    }
    // Signals wait until the buffers are settled, and the head is announced before its body. A
    // handler may abort the reply, hence the stage tests after the two emits.
    if (headCame)
        emit metaDataChanged();
    if (m_stage == Stage::done)
        return;
    if (m_out.size() - m_outStart > outBefore)
        emit readyRead();
    if (m_stage != Stage::body)
        return;
    // At the end of the stream whatever is left cannot complete the body.
    if (!m_bodyEnded && m_eof && m_socket->bytesAvailable() == 0) {
        if (m_mode == BodyMode::untilClose) {
            m_bodyEnded = m_in.isEmpty();
        } else {
            fail(RemoteHostClosedError, QStringLiteral("Connection closed before the answer ended"));
            return;
        }
    }
    // m_coded can still hold bytes when the body's end has come but the buffer limit paused
    // unpacking; the pump queued by the next read carries on from there.
    if (m_bodyEnded && m_coded.isEmpty())
        finishBody();
}

bool PlainHttpReply::parseHead() {
    for (;;) {
        const qsizetype end = m_in.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_in.size() > kMaxHeadBytes) {
                fail(ProtocolFailure, QStringLiteral("Answer head too large"));
                return false;
            }
            if (m_eof && m_socket->bytesAvailable() == 0) {
                fail(RemoteHostClosedError, QStringLiteral("Connection closed before the answer came"));
                return false;
            }
            return true;
        }
        const QList<QByteArray> lines = m_in.left(end).split('\n');
        m_in.remove(0, end + 4);
        const QByteArray statusLine = lines.value(0).trimmed();
        const qsizetype space = statusLine.indexOf(' ');
        bool ok = false;
        // In "HTTP/1.1 200 OK" the first space is at 8, so the code is read from 9 and the reason
        // phrase from 13.
        const int status = space > 0 ? statusLine.mid(space + 1, 3).toInt(&ok) : 0;
        if (!statusLine.startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
            fail(ProtocolFailure, QStringLiteral("Invalid status line"));
            return false;
        }
        // Interim answers say nothing for the caller; the final one follows.
        if (status >= 100 && status < 200 && status != 101)
            continue;
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, statusLine.mid(space + 5).trimmed());
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            // A repeated field is joined to what is stored already with a comma. Set-Cookie uses a
            // line feed, because cookie dates hold commas themselves.
            QByteArray value = rawHeader(name);
            if (!value.isEmpty())
                value += name.compare("set-cookie", Qt::CaseInsensitive) == 0 ? "\n" : ", ";
            value += line.mid(colon + 1).trimmed();
            setRawHeader(name, value);
        }
        bool lengthOk = false;
        const qint64 length = rawHeader("Content-Length").trimmed().toLongLong(&lengthOk);
        // The order matters: a HEAD, 204 or 304 answer may declare a length and still carries no
        // body, and chunked framing overrides Content-Length.
        if (m_method == "HEAD" || status < 200 || status == 204 || status == 304) {
            m_mode = BodyMode::none;
        } else if (rawHeader("Transfer-Encoding").toLower().contains("chunked")) {
            m_mode = BodyMode::chunked;
        } else if (lengthOk && length >= 0) {
            m_mode = BodyMode::length;
            m_left = length;
        } else {
            m_mode = BodyMode::untilClose;
        }
        m_bodyEnded = m_mode == BodyMode::none || (m_mode == BodyMode::length && m_left == 0);
        if (m_autoDecompress && !m_bodyEnded && isCompressedCoding(rawHeader("Content-Encoding")))
            m_inflater = std::make_unique<Inflater>();
        m_stage = Stage::body;
        return true;
    }
}

// Strips the framing from m_in. For "5\r\nhello\r\n0\r\n\r\n" the size line sets m_left to 5, the
// data goes to the sink, m_chunkDataEnded awaits the CRLF, the 0 turns on m_inTrailers and the
// empty line sets m_bodyEnded. The state sits in members, so the input may break off at any byte.
bool PlainHttpReply::decodeBody() {
    QByteArray &sink = m_inflater ? m_coded : m_out;
    bool progress = false;
    while (!m_bodyEnded && !m_in.isEmpty()) {
        if (m_mode == BodyMode::untilClose) {
            sink += m_in;
            m_in.clear();
            return true;
        }
        if (m_mode == BodyMode::length || m_inChunkData) {
            const qsizetype n = qsizetype(std::min<qint64>(m_left, m_in.size()));
            sink.append(m_in.constData(), n);
            m_in.remove(0, n);
            m_left -= n;
            progress = true;
            if (m_left == 0) {
                if (m_mode == BodyMode::length)
                    m_bodyEnded = true;
                m_inChunkData = false;
                m_chunkDataEnded = m_mode == BodyMode::chunked;
            }
            continue;
        }
        if (m_chunkDataEnded) {
            if (m_in.size() < 2)
                return progress;
            if (!m_in.startsWith("\r\n")) {
                fail(ProtocolFailure, QStringLiteral("Malformed chunk"));
                return false;
            }
            m_in.remove(0, 2);
            m_chunkDataEnded = false;
            progress = true;
            continue;
        }
        const qsizetype lineEnd = m_in.indexOf("\r\n");
        if (lineEnd < 0) {
            if (m_in.size() > kMaxChunkLineBytes)
                fail(ProtocolFailure, QStringLiteral("Malformed chunk"));
            return progress;
        }
        const QByteArray line = m_in.left(lineEnd);
        m_in.remove(0, lineEnd + 2);
        progress = true;
        if (m_inTrailers) {
            // Trailer fields are skipped; an empty line ends the body.
            if (line.isEmpty())
                m_bodyEnded = true;
            continue;
        }
        // "1a;name=x" gives "1a", which is 26 bytes. The sign test is needed because toLongLong()
        // accepts "+5".
        qsizetype extension = line.indexOf(';');
        const QByteArray sizeText = (extension < 0 ? line : line.left(extension)).trimmed();
        bool ok = false;
        const qint64 size = sizeText.toLongLong(&ok, 16);
        if (!ok || size < 0 || sizeText.startsWith('-') || sizeText.startsWith('+')) {
            fail(ProtocolFailure, QStringLiteral("Malformed chunk"));
            return false;
        }
        if (size == 0) {
            m_inTrailers = true;
        } else {
            m_inChunkData = true;
            m_left = size;
        }
    }
    return progress;
}

bool PlainHttpReply::inflateSome() {
    Inflater &inf = *m_inflater;
    bool progress = false;
    while (!m_coded.isEmpty() && qint64(m_out.size() - m_outStart) < m_bufferLimit) {
        // The reset waits for further input, so a body that stops after a member leaves ended
        // true, as finishBody() requires.
        if (inf.ended) {
            // Another gzip member follows.
            inflateReset(&inf.zs);
            inf.ended = false;
        }
        const qsizetype outStart = m_out.size();
        m_out.resize(outStart + kInflateStepBytes);
        inf.zs.next_in = reinterpret_cast<Bytef *>(m_coded.data());
        inf.zs.avail_in = uInt(m_coded.size());
        inf.zs.next_out = reinterpret_cast<Bytef *>(m_out.data() + outStart);
        inf.zs.avail_out = uInt(kInflateStepBytes);
        const int rc = inflate(&inf.zs, Z_NO_FLUSH);
        const qsizetype used = m_coded.size() - qsizetype(inf.zs.avail_in);
        const qsizetype made = kInflateStepBytes - qsizetype(inf.zs.avail_out);
        m_out.resize(outStart + made);
        m_coded.remove(0, used);
        inf.packed += used;
        inf.unpacked += made;
        // Z_BUF_ERROR without movement is zlib asking for more input and is not an error; the loop
        // stops below.
        if (rc == Z_STREAM_END) {
            inf.ended = true;
        } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && used == 0 && made == 0)) {
            fail(ProtocolFailure, QStringLiteral("Corrupt compressed body"));
            return false;
        }
        // 11 MiB from 200 KiB is a ratio of about 56 and trips this; 11 MiB from 300 KiB is 37.5
        // and passes.
        if (inf.unpacked > kBombCheckBytes && inf.packed > 0 && double(inf.unpacked) / double(inf.packed) > kBombRatio) {
            // Reported as Qt does; the caller ends the exchange.
            m_overRatio = true;
            // The stage stays short of done and finished() is not emitted. m_overRatio stops
            // further pumps until abort() ends the reply through fail().
            m_coded.clear();
            m_in.clear();
            m_socket->disconnect(this);
            m_socket->abort();
            setError(UnknownContentError, QStringLiteral("Decompressed data exceeds the safety ratio"));
            emit errorOccurred(UnknownContentError);
            return false;
        }
        if (used == 0 && made == 0)
            break;
        progress = true;
    }
    return progress;
}

void PlainHttpReply::finishBody() {
    // A packed count of 0 means that no compressed byte came, which counts as an empty body;
    // otherwise the last member must have reached its end.
    if (m_inflater && m_inflater->packed > 0 && !m_inflater->ended) {
        fail(ProtocolFailure, QStringLiteral("Compressed body ends early"));
        return;
    }
    complete();
}

void PlainHttpReply::fail(QNetworkReply::NetworkError code, const QString &text) {
    if (m_stage == Stage::done)
        return;
    // Set before the signals so that a handler calling abort() does not fail the reply a second
    // time. m_out is kept, so bytes decoded before the failure stay readable while the reply is
    // open.
    m_stage = Stage::done;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    setError(code, text);
    emit errorOccurred(code);
    setFinished(true);
    emit finished();
}

// Reached from pump() by way of finishBody(), so the socket exists. The connection is dropped even
// if the server would keep it, and unread bytes stay in m_out for the reader.
void PlainHttpReply::complete() {
    m_stage = Stage::done;
    m_socket->disconnect(this);
    m_socket->abort();
    setFinished(true);
    emit readChannelFinished();
    emit finished();
}

void PlainHttpReply::abort() {
    if (m_stage != Stage::done)
        fail(OperationCanceledError, QStringLiteral("Operation canceled"));
    close();
}

qint64 PlainHttpReply::bytesAvailable() const {
    return (isOpen() ? qint64(m_out.size() - m_outStart) : 0) + QNetworkReply::bytesAvailable();
}

qint64 PlainHttpReply::readData(char *data, qint64 maxSize) {
    const qint64 n = std::min<qint64>(maxSize, m_out.size() - m_outStart);
    if (n <= 0)
        return m_stage == Stage::done ? -1 : 0;
    std::memcpy(data, m_out.constData() + m_outStart, size_t(n));
    m_outStart += qsizetype(n);
    // Moving m_outStart spares a shift on each read. In a buffer of 100 bytes, reading 40 moves
    // the start; 20 more make 60, past half, and the front is removed.
    if (m_outStart == m_out.size()) {
        m_out.clear();
        m_outStart = 0;
    } else if (m_outStart > m_out.size() / 2) {
        m_out.remove(0, m_outStart);
        m_outStart = 0;
    }
    // The socket may be full and silent by now, so the room just made has to restart the flow.
    schedulePump();
    return n;
}

} // namespace kivo
