/*
 * Fetches the start of a playlist within a size and a time limit, giving up on media streams
 * early. The response head is judged first, then the body is read piece by piece until it ends,
 * reaches the limit or shows itself to be a transport stream. Exceptions become an empty result.
 */
#include "services/playback/manifest_prefix.h"

#include "services/network/http_client.h"
#include "services/network/response_text.h"

namespace kivo {
namespace {

constexpr char kTsSyncByte = 0x47;

bool isTransportStreamType(const HttpResponseHead &head) {
    const QByteArray type = head.headers.valueOr("content-type").split(';').first().trimmed().toLower();
    return type == "video/mp2t" || type == "video/mpeg" || type == "video/m2ts" || type == "video/x-mpegts";
}

} // namespace

QCoro::Task<std::optional<ManifestPrefix>> fetchManifestPrefix(HttpClient &client, QUrl url, StringMap headers,
                                                               std::chrono::milliseconds timeout,
                                                               qint64 maxBytes) {
    HttpRequest request = HttpRequest::get(url);
    for (const auto &[name, value] : headers)
        if (name.compare(u"X-Kivo-Drm", Qt::CaseInsensitive) != 0)
            request.headers.set(name.toUtf8(), value.toUtf8());
    request.options.priority = WorkPriority::interactive;
    request.options.timeout = timeout;
    try {
        auto sending = client.send(std::move(request));
        HttpResponse response = co_await sending;
        ManifestPrefix out;
        out.status = response.status;
        out.url = response.request.url;
        out.charset = responseCharset(response);
        if (!response.ok() || isTransportStreamType(response)) {
            if (response.body)
                response.body->cancel();
            // A failed status is tested before the content type, so the caller still gets the
            // status of an error answer that claims to be video.
            if (!response.ok())
                co_return out;
            co_return std::nullopt;
        }
        if (!response.body)
            co_return out;
        while (out.body.size() < maxBytes) {
            auto reading = response.body->next();
            std::optional<QByteArray> piece = co_await reading;
            if (!piece)
                break;
            // The test holds for the first bytes alone: 0x47 is also the letter G, which may well
            // begin a later piece of text.
            if (out.body.isEmpty() && !piece->isEmpty() && piece->at(0) == kTsSyncByte) {
                response.body->cancel();
                co_return std::nullopt;
            }
            out.body += *piece;
        }
        // The last piece may overshoot: with a limit of 524,288, 520,000 bytes plus a piece of
        // 10,000 are cut back to 524,288.
        if (out.body.size() >= maxBytes) {
            response.body->cancel();
            out.truncated = true;
            out.body.truncate(maxBytes);
        }
        co_return out;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

} // namespace kivo
