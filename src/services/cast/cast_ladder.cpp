/*
 * Decides in what order a stream is offered to a Chromecast and, once no attempt has played, which
 * single kind of failure to report.
 */
#include "services/cast/cast_ladder.h"

#include "services/cast/cast_mime.h"

namespace kivo {

QList<CastLoadMode> castLoadLadder(const std::optional<QString> &transcodeUrl, const QString &url) {
    const bool loopback = looksLikeLoopbackUrl(url);
    const bool mpegTs = looksLikeMpegTsUrl(url);
    const bool proxyFirst = loopback || mpegTs || looksLikeHlsUrl(url) || looksLikeLivePathUrl(url);
    QList<CastLoadMode> ladder;
    if (!proxyFirst)
        ladder.append(CastLoadMode::direct);
    ladder.append(CastLoadMode::proxy);
    if (transcodeUrl && !transcodeUrl->isEmpty() && *transcodeUrl != url)
        ladder.append(CastLoadMode::serverTranscode);
    if (proxyFirst && !loopback && !mpegTs)
        ladder.append(CastLoadMode::direct);
    return ladder;
}

CastFailureKind classifyCastFailure(CastCodecRisk risk, const std::optional<QString> &lastReason,
                                    const QList<CastLoadMode> &acceptedModes) {
    const QString r = lastReason ? lastReason->toLower() : QString();
    // Connection wording outranks the codec risk: a receiver that was never reached says nothing
    // about whether it can decode the stream.
    if (r.contains(QLatin1String("could not connect")) || r.contains(QLatin1String("wi-fi")) ||
        r.contains(QLatin1String("wifi")))
        return CastFailureKind::connect;
    if (risk == CastCodecRisk::video)
        return CastFailureKind::codecVideo;
    if (risk == CastCodecRisk::audio)
        return CastFailureKind::codecAudio;
    if (acceptedModes.contains(CastLoadMode::direct) && acceptedModes.contains(CastLoadMode::proxy))
        return CastFailureKind::fetch;
    return CastFailureKind::rejected;
}

} // namespace kivo
