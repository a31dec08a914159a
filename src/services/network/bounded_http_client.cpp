#include "services/network/bounded_http_client.h"

#include "core/errors.h"

#include <algorithm>

namespace kivo {

namespace {

std::chrono::milliseconds tighter(const std::optional<std::chrono::milliseconds> &set,
                                  std::chrono::milliseconds limit) {
    return set ? std::min(*set, limit) : limit;
}

QString tooLarge(const QString &what, qint64 maxBytes) {
    const qint64 mb = std::max<qint64>(1, maxBytes / (1024 * 1024));
    return maxBytes >= 1024 * 1024 ? QStringLiteral("%1 is larger than %2 MB").arg(what).arg(mb)
                                   : QStringLiteral("%1 is larger than %2 bytes").arg(what).arg(maxBytes);
}

// Counts what is read and stops past the cap.
class CappedBody final : public HttpBody {
public:
    CappedBody(std::unique_ptr<HttpBody> inner, qint64 maxBytes, QString what)
        : m_inner(std::move(inner)), m_max(maxBytes), m_what(std::move(what)) {}

    QCoro::Task<std::optional<QByteArray>> next() override {
        QCoro::Task<std::optional<QByteArray>> reading = m_inner->next();
        std::optional<QByteArray> piece = co_await reading;
        if (piece) {
            m_read += piece->size();
            if (m_read > m_max) {
                m_inner->cancel();
                throw UserFacingError(tooLarge(m_what, m_max));
            }
        }
        co_return piece;
    }
    void cancel() override { m_inner->cancel(); }

private:
    std::unique_ptr<HttpBody> m_inner;
    qint64 m_max;
    qint64 m_read = 0;
    QString m_what;
};

} // namespace

BoundedHttpClient::BoundedHttpClient(std::shared_ptr<HttpClient> inner, DownloadLimits limits, QString what)
    : BoundedHttpClient(std::move(inner), limits,
                        Naming([what = std::move(what)](const HttpRequest &) { return what; })) {}

BoundedHttpClient::BoundedHttpClient(std::shared_ptr<HttpClient> inner, DownloadLimits limits, Naming what)
    : m_inner(std::move(inner)), m_limits(limits), m_what(std::move(what)) {}

QCoro::Task<HttpResponse> BoundedHttpClient::send(HttpRequest request) {
    request.options.headersTimeout = tighter(request.options.headersTimeout, m_limits.headers);
    request.options.idleTimeout = tighter(request.options.idleTimeout, m_limits.stall);
    request.options.timeout = tighter(request.options.timeout, m_limits.total);
    const std::shared_ptr<HttpClient> inner = m_inner;
    const DownloadLimits limits = m_limits;
    const QString what = m_what(request);
    QCoro::Task<HttpResponse> sending = inner->send(std::move(request));
    HttpResponse response = co_await sending;
    if (response.contentLength > limits.maxBytes) {
        if (response.body)
            response.body->cancel();
        throw UserFacingError(tooLarge(what, limits.maxBytes));
    }
    if (response.body)
        response.body = std::make_unique<CappedBody>(std::move(response.body), limits.maxBytes, what);
    co_return response;
}

} // namespace kivo
