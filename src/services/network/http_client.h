#pragma once

#include "services/background/work_priority.h"
#include "services/network/network_error.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stop_token>

namespace kivo {

// Header fields in order; names compare without regard to case.
class HttpHeaders {
public:
    using Field = QPair<QByteArray, QByteArray>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Field> fields) : m_fields(fields) {}

    // Replaces every field of that name.
    HttpHeaders &set(const QByteArray &name, const QByteArray &value);
    HttpHeaders &add(const QByteArray &name, const QByteArray &value);
    HttpHeaders &remove(const QByteArray &name);
    bool contains(const QByteArray &name) const;
    // The first field of that name, or nothing.
    std::optional<QByteArray> value(const QByteArray &name) const;
    // The first field of that name, or empty.
    QByteArray valueOr(const QByteArray &name, const QByteArray &fallback = {}) const;

    const QList<Field> &fields() const { return m_fields; }
    bool isEmpty() const { return m_fields.isEmpty(); }
    auto begin() const { return m_fields.cbegin(); }
    auto end() const { return m_fields.cend(); }

private:
    QList<Field> m_fields;
};

struct HttpRequestOptions {
    // Background requests wait for a slot in a PrioritizedHttpClient.
    WorkPriority priority = WorkPriority::background;
    // Limit for the whole exchange, body included; none when unset.
    std::optional<std::chrono::milliseconds> timeout;
    // Limit for the response head to arrive once the request is sent.
    std::optional<std::chrono::milliseconds> headersTimeout;
    // Longest silence while the body arrives.
    std::optional<std::chrono::milliseconds> idleTimeout;
    bool followRedirects = true;
    int maxRedirects = 5;
    // Stopping it aborts the request or its body (request_stop on the UI thread).
    std::stop_token cancel;
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    HttpRequestOptions options;

    static HttpRequest get(const QUrl &url, HttpHeaders headers = {});
    static HttpRequest post(const QUrl &url, QByteArray body, HttpHeaders headers = {});
};

// A fresh request with the same method, URL, headers, body and options.
HttpRequest copyRequest(const HttpRequest &request);

// What the server answered before the body.
struct HttpResponseHead {
    int status = 0;
    QByteArray reason;
    HttpHeaders headers;
    // -1 when the server gave no length.
    qint64 contentLength = -1;
    // The request as sent last (after redirects, its URL is the final one).
    HttpRequest request;
    bool redirected = false;
    bool persistentConnection = true;

    bool ok() const { return status >= 200 && status < 300; }
};

// A response body that arrives in pieces. Not copyable; reading it to its end,
// cancelling it or destroying it releases the connection.
class HttpBody {
public:
    virtual ~HttpBody() = default;
    // The next piece, or nothing at the end. Throws NetworkError when the
    // transfer fails or was cancelled.
    virtual QCoro::Task<std::optional<QByteArray>> next() = 0;
    // Stops the transfer; a later next() gives the end.
    virtual void cancel() = 0;
};

// A response whose body is read as a stream.
struct HttpResponse : HttpResponseHead {
    std::unique_ptr<HttpBody> body;

    // Reads the rest of the body. Beyond maxBytes (when not negative) it stops
    // and throws NetworkError(protocol, "Response body larger than N bytes").
    QCoro::Task<QByteArray> readAll(qint64 maxBytes = -1);
};

// A response with its whole body.
struct HttpResult : HttpResponseHead {
    QByteArray body;

    QString text() const { return QString::fromUtf8(body); }
};

// The shared HTTP client. Statuses of any value are answers; NetworkError is
// raised only when no answer could be had. Everything runs on the thread that
// owns the client (the UI thread).
//
//   auto res = co_await client->fetch(HttpRequest::get(url));            // whole body
//   auto resp = co_await client->send(HttpRequest::get(url));            // streamed
//   while (auto piece = co_await resp.body->next()) file.write(*piece);
class HttpClient {
public:
    virtual ~HttpClient() = default;

    // Starts the request; completes once the response head has arrived.
    virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;
    // Releases idle connections; later sends fail. Does nothing by default.
    virtual void close() {}

    // send() and read the whole body (maxBytes as in HttpResponse::readAll).
    QCoro::Task<HttpResult> fetch(HttpRequest request, qint64 maxBytes = -1);
    QCoro::Task<HttpResult> get(const QUrl &url, HttpHeaders headers = {},
                                HttpRequestOptions options = {});
    QCoro::Task<HttpResult> post(const QUrl &url, QByteArray body, HttpHeaders headers = {},
                                 HttpRequestOptions options = {});
};

} // namespace kivo
