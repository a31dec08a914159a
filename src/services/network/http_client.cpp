#include "services/network/http_client.h"

namespace kivo {

HttpHeaders &HttpHeaders::set(const QByteArray &name, const QByteArray &value) {
    remove(name);
    m_fields.append({name, value});
    return *this;
}

HttpHeaders &HttpHeaders::add(const QByteArray &name, const QByteArray &value) {
    m_fields.append({name, value});
    return *this;
}

HttpHeaders &HttpHeaders::remove(const QByteArray &name) {
    m_fields.removeIf([&](const Field &f) { return f.first.compare(name, Qt::CaseInsensitive) == 0; });
    return *this;
}

bool HttpHeaders::contains(const QByteArray &name) const {
    return value(name).has_value();
}

std::optional<QByteArray> HttpHeaders::value(const QByteArray &name) const {
    for (const auto &f : m_fields)
        if (f.first.compare(name, Qt::CaseInsensitive) == 0)
            return f.second;
    return std::nullopt;
}

QByteArray HttpHeaders::valueOr(const QByteArray &name, const QByteArray &fallback) const {
    return value(name).value_or(fallback);
}

HttpRequest HttpRequest::get(const QUrl &url, HttpHeaders headers) {
    HttpRequest r;
    r.url = url;
    r.headers = std::move(headers);
    return r;
}

HttpRequest HttpRequest::post(const QUrl &url, QByteArray body, HttpHeaders headers) {
    HttpRequest r;
    r.method = "POST";
    r.url = url;
    r.headers = std::move(headers);
    r.body = std::move(body);
    return r;
}

HttpRequest copyRequest(const HttpRequest &request) {
    return request;
}

QCoro::Task<QByteArray> HttpResponse::readAll(qint64 maxBytes) {
    QByteArray out;
    if (!body)
        co_return out;
    if (contentLength > 0 && (maxBytes < 0 || contentLength <= maxBytes))
        out.reserve(contentLength);
    while (auto piece = co_await body->next()) {
        if (maxBytes >= 0 && out.size() + piece->size() > maxBytes) {
            body->cancel();
            throw NetworkError(NetworkErrorKind::protocol,
                               QStringLiteral("Response body larger than %1 bytes").arg(maxBytes));
        }
        out.append(*piece);
    }
    co_return out;
}

QCoro::Task<HttpResult> HttpClient::fetch(HttpRequest request, qint64 maxBytes) {
    HttpResponse response = co_await send(std::move(request));
    HttpResult result;
    static_cast<HttpResponseHead &>(result) = static_cast<const HttpResponseHead &>(response);
    result.body = co_await response.readAll(maxBytes);
    co_return result;
}

QCoro::Task<HttpResult> HttpClient::get(const QUrl &url, HttpHeaders headers, HttpRequestOptions options) {
    HttpRequest r = HttpRequest::get(url, std::move(headers));
    r.options = std::move(options);
    co_return co_await fetch(std::move(r));
}

QCoro::Task<HttpResult> HttpClient::post(const QUrl &url, QByteArray body, HttpHeaders headers,
                                         HttpRequestOptions options) {
    HttpRequest r = HttpRequest::post(url, std::move(body), std::move(headers));
    r.options = std::move(options);
    co_return co_await fetch(std::move(r));
}

} // namespace kivo
