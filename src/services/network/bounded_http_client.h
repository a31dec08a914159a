#pragma once

#include "services/network/http_client.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace kivo {

// Limits of a download: the answer's head, the longest silence between body
// pieces, the whole exchange, and the size of the body as read (after the
// transfer's own decompression).
struct DownloadLimits {
    std::chrono::milliseconds headers{30'000};
    std::chrono::milliseconds stall{60'000};
    std::chrono::milliseconds total{600'000};
    qint64 maxBytes = 1'073'741'824;
};

// Sends through `inner` with `limits` on every request (a limit the request
// sets itself is kept when it is tighter). A body beyond maxBytes, or one
// whose Content-Length announces more, fails with UserFacingError
// "<what> is larger than N MB"; the time limits fail with the inner client's
// NetworkError of kind timeout. close() does nothing: the owner closes `inner`.
class BoundedHttpClient final : public HttpClient {
public:
    // Names what a request fetches, for the size message.
    using Naming = std::function<QString(const HttpRequest &request)>;

    BoundedHttpClient(std::shared_ptr<HttpClient> inner, DownloadLimits limits, QString what);
    BoundedHttpClient(std::shared_ptr<HttpClient> inner, DownloadLimits limits, Naming what);

    QCoro::Task<HttpResponse> send(HttpRequest request) override;

    const DownloadLimits &limits() const { return m_limits; }

private:
    std::shared_ptr<HttpClient> m_inner;
    DownloadLimits m_limits;
    Naming m_what;
};

} // namespace kivo
