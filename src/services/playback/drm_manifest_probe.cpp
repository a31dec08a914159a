/*
 * Fetches the start of a DASH manifest, decodes it and throws when detectDrmInManifest finds a
 * scheme. Addresses that are not HTTP or do not look like DASH return before any request.
 */
#include "services/playback/drm_manifest_probe.h"

#include "services/network/http_client.h"
#include "services/playback/drm_kind.h"
#include "services/playback/manifest_prefix.h"

#include <QStringDecoder>
#include <QUrl>

namespace kivo {

DrmManifestProbe::DrmManifestProbe(std::shared_ptr<HttpClient> http) : m_http(std::move(http)) {}

// Both arguments are taken by value because the coroutine still uses the address after it has been
// suspended.
QCoro::Task<> DrmManifestProbe::throwIfProtected(QString url, StringMap headers) {
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if (!m_http || !parsed.isValid() || (scheme != u"http" && scheme != u"https") || !looksLikeDashUrl(url))
        co_return;
    // A manifest that cannot be read (a failure, a refusal, a transport stream) may still play.
    auto fetching = fetchManifestPrefix(*m_http, parsed, withoutDrmHintHeaders(headers), kTimeout, kMaxPrefixBytes);
    const std::optional<ManifestPrefix> prefix = co_await fetching;
    if (!prefix || prefix->status < 200 || prefix->status > 299)
        co_return;
    // A missing or unknown charset falls back to UTF-8.
    QStringDecoder decoder(prefix->charset.isEmpty() ? "utf-8" : prefix->charset.constData());
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(prefix->body);
    if (detectDrmInManifest(text))
        throw UnsupportedDrmException(url);
}

} // namespace kivo
