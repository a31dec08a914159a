#include "services/playback/drm_manifest_probe.h"

#include "services/network/http_client.h"
#include "services/network/response_text.h"
#include "services/playback/drm_kind.h"

#include <QStringDecoder>
#include <QUrl>

namespace kivo {
namespace {

constexpr char kTsSyncByte = 0x47;

bool isTransportStreamType(const HttpResponseHead &head) {
    const QByteArray type = head.headers.valueOr("content-type").split(';').first().trimmed().toLower();
    return type == "video/mp2t" || type == "video/mpeg" || type == "video/m2ts" || type == "video/x-mpegts";
}

// The manifest's first bytes: none for a transport stream.
QCoro::Task<std::optional<QByteArray>> readPrefix(HttpResponse &response) {
    QByteArray body;
    while (body.size() < DrmManifestProbe::kMaxPrefixBytes) {
        auto reading = response.body->next();
        std::optional<QByteArray> piece = co_await reading;
        if (!piece)
            break;
        if (body.isEmpty() && !piece->isEmpty() && piece->at(0) == kTsSyncByte) {
            response.body->cancel();
            co_return std::nullopt;
        }
        body += *piece;
    }
    if (body.size() >= DrmManifestProbe::kMaxPrefixBytes) {
        response.body->cancel();
        body.truncate(DrmManifestProbe::kMaxPrefixBytes);
    }
    co_return body;
}

} // namespace

DrmManifestProbe::DrmManifestProbe(std::shared_ptr<HttpClient> http) : m_http(std::move(http)) {}

QCoro::Task<> DrmManifestProbe::throwIfProtected(QString url, StringMap headers) {
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if (!m_http || !parsed.isValid() || (scheme != u"http" && scheme != u"https") || !looksLikeDashUrl(url))
        co_return;
    HttpRequest request = HttpRequest::get(parsed);
    for (const auto &[name, value] : withoutDrmHintHeaders(headers))
        request.headers.set(name.toUtf8(), value.toUtf8());
    request.options.priority = WorkPriority::interactive;
    request.options.timeout = kTimeout;
    std::optional<QString> text;
    try {
        auto sending = m_http->send(std::move(request));
        HttpResponse response = co_await sending;
        if (!response.ok() || isTransportStreamType(response)) {
            if (response.body)
                response.body->cancel();
            co_return;
        }
        auto reading = readPrefix(response);
        const std::optional<QByteArray> body = co_await reading;
        if (!body)
            co_return;
        const QByteArray charset = responseCharset(response);
        QStringDecoder decoder(charset.isEmpty() ? "utf-8" : charset.constData());
        if (!decoder.isValid())
            decoder = QStringDecoder(QStringDecoder::Utf8);
        text = decoder.decode(*body);
    } catch (const std::exception &) {
        // The stream may still play.
        co_return;
    }
    if (text && detectDrmInManifest(*text))
        throw UnsupportedDrmException(url);
}

} // namespace kivo
