/*
 * Runs a scripted HTTP/1.1 server on its own thread, so that a test can block or wait while its
 * client is being answered. The public methods and the server thread meet in one mutex-guarded
 * State, which holds the routes, the recorded requests and the held answers. A Listener turns each
 * accepted socket into a Connection, which parses a request from its buffer, records it, gets a
 * FakeResponse from the matching handler and writes that out with the delays, stalls or cuts it
 * asks for. A connection handles one request at a time and parses the next only once the current
 * answer is done.
 */
#include "support/fake_http_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWaitCondition>

namespace kivo::test {

namespace {

// Used only when the response sets no reason of its own; a status not listed still gets a
// non-empty phrase.
QByteArray reasonFor(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 407: return "Proxy Authentication Required";
    case 409: return "Conflict";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

struct Route {
    QByteArray method;
    QString path;
    FakeHandler handler;

    bool matches(const RecordedRequest &req) const {
        if (method != "*" && method != req.method)
            return false;
        if (path.endsWith(QLatin1Char('*')))
            return req.path.startsWith(QStringView(path).chopped(1));
        return req.path == path;
    }
};

} // namespace

// Names compare without regard to case and the first match wins. An absent header and an empty one
// both give an empty value; hasHeader() tells them apart.
QByteArray RecordedRequest::header(const QByteArray &name) const {
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray &name) const {
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

FakeResponse FakeResponse::text(const QByteArray &body, int status, const QByteArray &contentType) {
    FakeResponse r;
    r.status = status;
    r.body = body;
    r.header("Content-Type", contentType);
    return r;
}

FakeResponse FakeResponse::json(const QByteArray &body, int status) {
    return text(body, status, "application/json");
}

FakeResponse FakeResponse::withStatus(int code) {
    FakeResponse r;
    r.status = code;
    return r;
}

// Answers a single byte range of data. With 10 bytes, "bytes=2-5" gives 206 and "bytes 2-5/10",
// "bytes=4-" runs to byte 9, and "bytes=2-99" is cut to end at 9. Without a "bytes=" header the
// whole data is returned with the default status.
FakeResponse FakeResponse::bytesWithRange(const RecordedRequest &req, const QByteArray &data,
                                          const QByteArray &contentType) {
    FakeResponse r;
    r.header("Content-Type", contentType);
    r.header("Accept-Ranges", "bytes");
    const QByteArray range = req.header("Range").trimmed();
    const qint64 total = data.size();
    if (!range.startsWith("bytes=")) {
        r.body = data;
        return r;
    }
    const QByteArray spec = range.mid(6);
    const int dash = spec.indexOf('-');
    qint64 start = 0;
    qint64 end = total - 1;
    bool ok = dash >= 0;
    // The last n bytes: with 10 bytes, "-3" starts at 7. An n larger than the data starts at 0,
    // while "-0" starts at the total and so ends as a 416 below.
    if (ok && dash == 0) { // suffix range
        const qint64 n = spec.mid(1).toLongLong(&ok);
        start = std::max<qint64>(0, total - n);
    } else if (ok) {
        start = spec.left(dash).toLongLong(&ok);
        const QByteArray e = spec.mid(dash + 1);
        if (ok && !e.isEmpty())
            end = std::min(end, e.toLongLong(&ok));
    }
    // Also reached by a list such as "0-1,4-5", whose end does not parse as a number, and by any
    // range over empty data, where start 0 already equals the total.
    if (!ok || start >= total || start > end) {
        r.status = 416;
        r.header("Content-Range", "bytes */" + QByteArray::number(total));
        return r;
    }
    r.status = 206;
    r.header("Content-Range", "bytes " + QByteArray::number(start) + '-' + QByteArray::number(end) + '/' +
                                     QByteArray::number(total));
    r.body = data.mid(start, end - start + 1);
    return r;
}

// Shared by the server object, the listener and every connection. The mutex guards all fields,
// since tests touch them from their own threads while the connections use them on the server
// thread.
struct FakeHttpServer::State {
    mutable QMutex mutex;
    mutable QWaitCondition arrived;
    QList<Route> routes;
    FakeHandler fallback;
    QList<RecordedRequest> requests;
    int openConnections = 0;
    // Starts of held answers, run on the server thread when released.
    QList<std::function<void()>> held;

    FakeResponse answer(const RecordedRequest &req) {
        FakeHandler handler;
        {
            QMutexLocker lock(&mutex);
            // Recorded before the handler runs, so a waiter woken here may see the request before
            // any answer has been written.
            requests.append(req);
            arrived.wakeAll();
            // Searched from the newest route back, so a route added later overrides an earlier one
            // that matches the same request.
            for (auto it = routes.crbegin(); it != routes.crend(); ++it) {
                if (it->matches(req)) {
                    handler = it->handler;
                    break;
                }
            }
            if (!handler)
                handler = fallback;
        }
        if (!handler)
            return FakeResponse::text("not found", 404);
        // Called after the lock is released: the mutex is not recursive, so a handler that adds a
        // route or reads the recorded requests would otherwise deadlock. It runs on the server
        // thread and holds up all other connections until it returns.
        return handler(req);
    }
};

namespace {

// One client connection: parses requests one after another (keep-alive) and
// plays the scripted answer of each.
class Connection : public QObject {
public:
    // Takes ownership of the socket by making it a child. The open count goes up here and down in
    // the destructor, so it drops only when the object is deleted, slightly after the disconnect.
    Connection(QTcpSocket *socket, std::shared_ptr<FakeHttpServer::State> state)
        : m_socket(socket), m_state(std::move(state)) {
        socket->setParent(this);
        {
            QMutexLocker lock(&m_state->mutex);
            ++m_state->openConnections;
        }
        connect(socket, &QTcpSocket::readyRead, this, &Connection::onReadable);
        connect(socket, &QTcpSocket::disconnected, this, &Connection::finish);
        // The signal also fires for headers and ordinary pieces; the test limits the refill to an
        // answer that is still streaming from a bodySource.
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            if (m_resp.bodySource && m_busy)
                sendNextPiece();
        });
    }
    ~Connection() override {
        QMutexLocker lock(&m_state->mutex);
        --m_state->openConnections;
    }

private:
    // Can be reached by a malformed chunk size and again by the disconnect, hence the guard.
    // Deletion is deferred because the caller may be a signal of the socket this object owns.
    void finish() {
        if (m_finished)
            return;
        m_finished = true;
        deleteLater();
    }

    // While an answer is in progress the bytes are only collected; done() picks them up
    // afterwards.
    void onReadable() {
        m_buffer.append(m_socket->readAll());
        if (!m_busy)
            tryParse();
    }

    // Takes one complete request off the front of the buffer and starts its answer. If the head or
    // body is still incomplete it returns with the buffer untouched, and the next readyRead parses
    // again from the start.
    void tryParse() {
        const qsizetype headerEnd = m_buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QByteArray head = m_buffer.left(headerEnd);
        const QList<QByteArray> lines = head.split('\n');
        RecordedRequest req;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        req.method = requestLine.value(0);
        req.target = requestLine.value(1);
        qint64 contentLength = 0;
        bool chunkedBody = false;
        for (int i = 1; i < lines.size(); ++i) {
            // Splitting on '\n' leaves a '\r' on each line, which trimming removes.
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            req.headers.append(qMakePair(name, value));
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
            if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0 &&
                value.toLower().contains("chunked"))
                chunkedBody = true;
        }
        qsizetype consumed = headerEnd + 4;
        if (chunkedBody) {
            QByteArray body;
            qsizetype pos = consumed;
            for (;;) {
                const qsizetype lineEnd = m_buffer.indexOf("\r\n", pos);
                if (lineEnd < 0)
                    return; // wait for more
                bool ok = false;
                const qint64 size = m_buffer.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
                if (!ok)
                    return finish();
                // The size line, the data and its closing CRLF must all be there. For
                // "4\r\nWiki\r\n" at position 0, lineEnd is 1, so 1+2+4+2 = 9 bytes are needed and
                // the next chunk starts at 9.
                if (m_buffer.size() < lineEnd + 2 + size + 2)
                    return;
                if (size == 0) {
                    pos = lineEnd + 4;
                    break;
                }
                body.append(m_buffer.mid(lineEnd + 2, size));
                pos = lineEnd + 2 + size + 2;
            }
            req.body = body;
            consumed = pos;
        } else {
            if (m_buffer.size() < consumed + contentLength)
                return; // wait for the body
            req.body = m_buffer.mid(consumed, contentLength);
            consumed += contentLength;
        }
        // Bytes beyond this request stay in the buffer as the start of a pipelined one.
        m_buffer.remove(0, consumed);

        // A proxy forwarding to this server as its upstream sends the absolute form.
        const bool absolute = req.target.startsWith("http://") || req.target.startsWith("https://");
        // The localhost prefix only gives QUrl something to parse. "/a%20b?q=x%26y" yields the
        // path "/a b", while the query stays encoded so that the "%26" is not taken for a
        // separator. A CONNECT target "host:443" becomes the path "/host:443".
        const QUrl url = absolute ? QUrl::fromEncoded(req.target)
                                  : QUrl::fromEncoded("http://localhost" +
                                                      (req.target.startsWith('/') ? req.target : "/" + req.target));
        req.path = url.path(QUrl::FullyDecoded);
        req.rawQuery = url.query(QUrl::FullyEncoded);
        req.query = QUrlQuery(url.query(QUrl::FullyEncoded));
        req.peerPort = m_socket->peerPort();

        // Set before the handler is asked and cleared only in done(), so a stalled, held or
        // delayed answer also keeps later requests on this connection waiting.
        m_busy = true;
        FakeResponse resp = m_state->answer(req);
        const bool head_ = req.method == "HEAD";
        if (resp.stall)
            return; // keep the socket open, answer nothing
        auto start = [this, resp = std::move(resp), head_]() mutable { send(std::move(resp), head_); };
        if (resp.held) {
            // The client may disconnect while the answer is held; the guarded pointer then turns
            // the start into a no-op instead of a call on a deleted object.
            QPointer<Connection> self(this);
            QMutexLocker lock(&m_state->mutex);
            m_state->held.append([self, start = std::move(start)]() mutable {
                if (self)
                    start();
            });
            return;
        }
        if (resp.delayMs > 0)
            QTimer::singleShot(resp.delayMs, this, std::move(start));
        else
            start();
    }

    // Writes the status line and headers, then hands the body to sendNextPiece(). A Content-Length
    // among the scripted headers is sent as given, even if it differs from the body size.
    void send(FakeResponse resp, bool headOnly) {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(resp.status) + ' ' +
                         (resp.reason.isEmpty() ? reasonFor(resp.status) : resp.reason) + "\r\n";
        bool hasLength = false;
        bool hasConnection = false;
        for (const auto &h : resp.headers) {
            out += h.first + ": " + h.second + "\r\n";
            if (h.first.compare("Content-Length", Qt::CaseInsensitive) == 0)
                hasLength = true;
            if (h.first.compare("Connection", Qt::CaseInsensitive) == 0)
                hasConnection = true;
        }
        const bool noBodyStatus = resp.status == 204 || resp.status == 304 || resp.status < 200;
        // A streamed body has no known size, so it is framed in chunks unless the response asks to
        // leave the length out; in that case closing the connection marks its end.
        if (resp.bodySource && !resp.omitContentLength)
            resp.chunked = true;
        if (resp.chunked && !noBodyStatus) {
            out += "Transfer-Encoding: chunked\r\n";
        } else if (!hasLength && !resp.omitContentLength && !noBodyStatus) {
            out += "Content-Length: " + QByteArray::number(resp.body.size()) + "\r\n";
        }
        const bool close = resp.closeConnection || resp.omitContentLength;
        if (close && !hasConnection)
            out += "Connection: close\r\n";
        out += "\r\n";
        m_socket->write(out);
        // A stall after the headers leaves the connection busy with no end. HEAD and bodiless
        // statuses finish at once, though HEAD still announces the length of the body it leaves
        // out.
        if (resp.stallAfterHeaders || headOnly || noBodyStatus) {
            if (!resp.stallAfterHeaders)
                done(close);
            return;
        }
        // Split the body into pieces.
        QList<QByteArray> pieces;
        // The lower bound of 1 keeps the loop below advancing when chunkSize is 0. A 10-byte body
        // with a pieceSize of 4 goes out as 4, 4 and 2 bytes; without a pieceSize it is one piece.
        const int piece = resp.chunked ? std::max(1, resp.chunkSize)
                                       : (resp.pieceSize > 0 ? resp.pieceSize : int(std::max<qsizetype>(1, resp.body.size())));
        for (qsizetype i = 0; i < resp.body.size(); i += piece)
            pieces.append(resp.body.mid(i, piece));
        m_pieces = pieces;
        m_resp = std::move(resp);
        m_sentBody = 0;
        m_close = close;
        sendNextPiece();
    }

    // Drives the body in one of two ways: pulling from bodySource until enough is queued, or
    // sending the prepared pieces one by one, directly or after a delay. Both end in done(),
    // except for a scripted cut.
    void sendNextPiece() {
        if (m_finished)
            return;
        if (m_resp.bodySource) {
            // Keeps about 256 KiB queued; bytesWritten asks for more.
            while (m_socket->bytesToWrite() < 262144) {
                // The source is given the body offset reached so far, and an empty result means
                // the end.
                const QByteArray next = m_resp.bodySource(m_sentBody);
                if (next.isEmpty()) {
                    // Cleared first so that later bytesWritten signals no longer ask for data.
                    m_resp.bodySource = {};
                    if (m_resp.chunked)
                        m_socket->write("0\r\n\r\n");
                    done(m_close);
                    return;
                }
                writePiece(next);
            }
            return;
        }
        if (m_pieces.isEmpty()) {
            if (m_resp.chunked)
                m_socket->write("0\r\n\r\n");
            done(m_close);
            return;
        }
        QByteArray pieceBytes = m_pieces.takeFirst();
        // Cuts the body short on purpose. With a limit of 5 and pieces of 4, the first piece
        // passes (4 < 5) and the second is trimmed to 1 byte before the close. A chunked body then
        // lacks its final zero chunk, so the client sees a truncated transfer.
        if (m_resp.closeAfterBodyBytes >= 0 && m_sentBody + pieceBytes.size() >= m_resp.closeAfterBodyBytes) {
            pieceBytes = pieceBytes.left(m_resp.closeAfterBodyBytes - m_sentBody);
            writePiece(pieceBytes);
            m_socket->flush();
            m_socket->disconnectFromHost();
            return;
        }
        writePiece(pieceBytes);
        if (m_resp.bodyPieceDelayMs > 0)
            QTimer::singleShot(m_resp.bodyPieceDelayMs, this, [this] { sendNextPiece(); });
        else
            sendNextPiece();
    }

    void writePiece(const QByteArray &bytes) {
        // Counts body bytes only, without chunk framing, because both the bodySource offset and
        // the cut-off limit are measured in them.
        m_sentBody += bytes.size();
        // An empty chunk would be written as size 0, which ends a chunked body early.
        if (bytes.isEmpty())
            return;
        if (m_resp.chunked)
            m_socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
        else
            m_socket->write(bytes);
    }

    // Ends the current answer, after which the connection either closes or accepts the next
    // request.
    void done(bool close) {
        m_busy = false;
        if (close) {
            m_socket->flush();
            m_socket->disconnectFromHost();
            return;
        }
        // Bytes that arrived during the answer will not raise readyRead again, so parsing has to
        // be started here. Going through the event loop keeps a run of pipelined requests from
        // nesting calls.
        if (!m_buffer.isEmpty())
            QTimer::singleShot(0, this, [this] { tryParse(); });
    }

    QTcpSocket *m_socket;
    std::shared_ptr<FakeHttpServer::State> m_state;
    QByteArray m_buffer;
    bool m_busy = false;
    bool m_finished = false;
    QList<QByteArray> m_pieces;
    FakeResponse m_resp;
    qint64 m_sentBody = 0;
    bool m_close = false;
};

class Listener : public QTcpServer {
public:
    explicit Listener(std::shared_ptr<FakeHttpServer::State> state) : m_state(std::move(state)) {}

protected:
    // Runs on the server thread, where the listener lives, so the socket and its Connection belong
    // to that thread too. The connection becomes a child of the listener and is deleted with it if
    // still open.
    void incomingConnection(qintptr handle) override {
        auto *socket = new QTcpSocket;
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
        auto *conn = new Connection(socket, m_state);
        conn->setParent(this);
    }

private:
    std::shared_ptr<FakeHttpServer::State> m_state;
};

} // namespace

FakeHttpServer::FakeHttpServer() : FakeHttpServer(QStringLiteral("127.0.0.1")) {}

// Returns only once the listener has been set up on the server thread, so baseUrl() can be used
// straight away.
FakeHttpServer::FakeHttpServer(const QString &loopbackAddress) : m_state(std::make_shared<State>()) {
    m_address = loopbackAddress;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("fake-http"));
    m_thread->start();
    QMutex startMutex;
    QWaitCondition started;
    bool ready = false;
    Listener *listener = nullptr;
    auto *anchor = new QObject;
    m_anchor = anchor;
    anchor->moveToThread(m_thread);
    // Queued to the server thread because the anchor was moved there. The lambda captures locals
    // by reference, which holds only because the constructor waits for ready before leaving.
    QMetaObject::invokeMethod(anchor, [&] {
        listener = new Listener(m_state);
        listener->setParent(anchor);
        // Port 0 lets the system pick a free port, so several servers can run side by side.
        listener->listen(QHostAddress(m_address), 0);
        QMutexLocker lock(&startMutex);
        ready = true;
        started.wakeAll();
    });
    QMutexLocker lock(&startMutex);
    while (!ready)
        started.wait(&startMutex);
    // Kept as a plain value so that other threads need not touch the listener later.
    m_port = listener->serverPort();
}

// Must run on a thread other than the server's, because the blocking call would deadlock there.
FakeHttpServer::~FakeHttpServer() {
    // The listener and its open connections are children of the anchor.
    QObject *anchor = m_anchor;
    // Sockets and timers have to be destroyed on the thread they live in, so the deletion is sent
    // there and awaited before the event loop is stopped.
    QMetaObject::invokeMethod(anchor, [anchor] { delete anchor; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

QString FakeHttpServer::baseUrl() const {
    return QStringLiteral("http://%1:%2").arg(m_address).arg(m_port);
}

// Every matching request gets its own copy of the same response.
void FakeHttpServer::route(const QByteArray &method, const QString &path, FakeResponse response) {
    route(method, path, [response](const RecordedRequest &) { return response; });
}

void FakeHttpServer::route(const QByteArray &method, const QString &path, FakeHandler handler) {
    QMutexLocker lock(&m_state->mutex);
    m_state->routes.append(Route{method, path, std::move(handler)});
}

void FakeHttpServer::setFallback(FakeHandler handler) {
    QMutexLocker lock(&m_state->mutex);
    m_state->fallback = std::move(handler);
}

// The fallback stays in place; without one, requests are then answered with 404.
void FakeHttpServer::clearRoutes() {
    QMutexLocker lock(&m_state->mutex);
    m_state->routes.clear();
}

QList<RecordedRequest> FakeHttpServer::requests() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->requests;
}

int FakeHttpServer::requestCount() const {
    QMutexLocker lock(&m_state->mutex);
    return int(m_state->requests.size());
}

// Compares the decoded path exactly; unlike in a route, a trailing "*" has no special meaning.
int FakeHttpServer::requestCount(const QString &path) const {
    QMutexLocker lock(&m_state->mutex);
    return int(std::count_if(m_state->requests.cbegin(), m_state->requests.cend(),
                             [&](const RecordedRequest &r) { return r.path == path; }));
}

// Searches from the newest request back. An empty path accepts any request, and nullopt means none
// matched.
std::optional<RecordedRequest> FakeHttpServer::lastRequest(const QString &path) const {
    QMutexLocker lock(&m_state->mutex);
    for (auto it = m_state->requests.crbegin(); it != m_state->requests.crend(); ++it)
        if (path.isEmpty() || it->path == path)
            return *it;
    return std::nullopt;
}

int FakeHttpServer::heldCount() const {
    QMutexLocker lock(&m_state->mutex);
    return int(m_state->held.size());
}

// Starts the n oldest held answers, or all of them when n is negative; with 3 held and n = 2, one
// stays. The result counts the answers taken, including those whose client has gone. A handler
// must not call this, since waiting for the server thread from itself would deadlock.
int FakeHttpServer::releaseHeld(int n) {
    QList<std::function<void()>> starts;
    {
        QMutexLocker lock(&m_state->mutex);
        const qsizetype take = n < 0 ? m_state->held.size() : std::min<qsizetype>(n, m_state->held.size());
        // Taken off the list under the lock, so two callers cannot start the same answer twice.
        starts = m_state->held.mid(0, take);
        m_state->held.remove(0, take);
    }
    QMetaObject::invokeMethod(
        m_anchor,
        [starts]() mutable {
            for (auto &start : starts)
                start();
        },
        Qt::BlockingQueuedConnection);
    return int(starts.size());
}

void FakeHttpServer::clearRequests() {
    QMutexLocker lock(&m_state->mutex);
    m_state->requests.clear();
}

int FakeHttpServer::openConnections() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->openConnections;
}

// Waits until at least n requests have been recorded since the start or the last clearRequests(),
// and returns false on timeout.
bool FakeHttpServer::waitForRequests(int n, int timeoutMs) const {
    QElapsedTimer timer;
    timer.start();
    QMutexLocker lock(&m_state->mutex);
    while (m_state->requests.size() < n) {
        // Recomputed on each wake-up, so timeoutMs bounds the whole wait and not the gap between
        // two requests.
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0)
            return false;
        m_state->arrived.wait(&m_state->mutex, QDeadlineTimer(left));
    }
    return true;
}

} // namespace kivo::test
