#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QUrlQuery>
#include <functional>
#include <memory>
#include <optional>

class QObject;
class QThread;

namespace kivo::test {

// One request as the server received it.
struct RecordedRequest {
    QByteArray method;
    QString path;        // decoded path, without the query
    QByteArray target;   // the request target as sent
    QString rawQuery;    // the query as sent (still encoded)
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers; // in arrival order, names as sent
    QByteArray body;
    quint16 peerPort = 0;

    // Value of the first header with this name (case-insensitive), or empty.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    QString queryValue(const QString &key) const { return query.queryItemValue(key, QUrl::FullyDecoded); }
};

// A scripted answer.
struct FakeResponse {
    int status = 200;
    QByteArray reason;                              // default from the status
    QList<QPair<QByteArray, QByteArray>> headers;   // added as given
    QByteArray body;

    bool chunked = false;     // Transfer-Encoding: chunked, in pieces of chunkSize
    int chunkSize = 1024;
    int delayMs = 0;          // wait before the status line
    int bodyPieceDelayMs = 0; // wait between body pieces (chunked or not)
    int pieceSize = 0;        // for plain bodies: send in pieces (0 = at once)
    bool stall = false;       // never answer (the connection stays open)
    bool stallAfterHeaders = false; // headers, then nothing
    qint64 closeAfterBodyBytes = -1; // close the connection after this many body bytes
    bool omitContentLength = false;  // plain body ended by closing the connection
    bool closeConnection = false;    // "Connection: close" and close after the answer
    bool held = false;               // answered only when releaseHeld() lets it go
    // A body made while it is sent, instead of `body`: called with the bytes
    // sent so far, it gives the next piece, or an empty one at the end. Pieces
    // are made only as the client reads, so an endless body costs the server
    // no memory. Sent chunked unless `omitContentLength` is set.
    std::function<QByteArray(qint64 sent)> bodySource;

    FakeResponse &header(const QByteArray &name, const QByteArray &value) {
        headers.append({name, value});
        return *this;
    }
    static FakeResponse text(const QByteArray &body, int status = 200,
                             const QByteArray &contentType = "text/plain; charset=utf-8");
    static FakeResponse json(const QByteArray &body, int status = 200);
    static FakeResponse withStatus(int code);
    // Bytes served with Range support (206, 416) as a file server would.
    static FakeResponse bytesWithRange(const RecordedRequest &req, const QByteArray &data,
                                       const QByteArray &contentType = "application/octet-stream");
};

using FakeHandler = std::function<FakeResponse(const RecordedRequest &)>;

// HTTP/1.1 server on 127.0.0.1 for tests of remote clients. It runs on its own
// thread, so tests may block (QProcess::waitForFinished, synchronous clients)
// while it answers; handlers run on that thread.
class FakeHttpServer {
public:
    FakeHttpServer();
    // Listening on another loopback address than 127.0.0.1, such as 127.0.0.2.
    explicit FakeHttpServer(const QString &loopbackAddress);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer &) = delete;
    FakeHttpServer &operator=(const FakeHttpServer &) = delete;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;
    QString url(const QString &pathAndQuery) const { return baseUrl() + pathAndQuery; }

    // Routes match the method ("*" for any) and the path exactly, or by prefix
    // when the path ends in "*". Later routes win over earlier ones.
    void route(const QByteArray &method, const QString &path, FakeResponse response);
    void route(const QByteArray &method, const QString &path, FakeHandler handler);
    // Answers requests no route matches (default: 404).
    void setFallback(FakeHandler handler);
    void clearRoutes();

    QList<RecordedRequest> requests() const;
    int requestCount() const;
    int requestCount(const QString &path) const;
    std::optional<RecordedRequest> lastRequest(const QString &path = {}) const;
    void clearRequests();
    // Connections currently open.
    int openConnections() const;
    // Blocks (processing nothing on the caller's thread) until n requests arrived.
    bool waitForRequests(int n, int timeoutMs = 5000) const;
    // Held answers not yet let go, and letting the oldest `n` of them go
    // (all when n < 0); gives the number released.
    int heldCount() const;
    int releaseHeld(int n = -1);

    struct State;

private:
    std::shared_ptr<State> m_state;
    QThread *m_thread = nullptr;
    QObject *m_anchor = nullptr;
    quint16 m_port = 0;
    QString m_address;
};

} // namespace kivo::test
