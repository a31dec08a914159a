#pragma once

#include "services/cast/cast_media_request.h"
#include "services/cast/dlna/dlna_models.h"

#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

namespace kivo {

class HttpClient;

// Drives renderers through their AVTransport:1 SOAP actions. Failures throw:
// UserFacingError("DLNA <action> failed (<status>)") for a refused action,
// NetworkError for the network and the time limit.
class DlnaAvTransport {
public:
    // Without a client, a plain direct one of its own is made.
    explicit DlnaAvTransport(std::shared_ptr<HttpClient> client = {},
                             std::chrono::milliseconds timeout = std::chrono::seconds(8));

    // SetAVTransportURI, Play, then a Seek to the start position (whose
    // failure is ignored) for a stream that is not live.
    QCoro::Task<> load(DlnaRenderer renderer, CastMediaRequest request);
    QCoro::Task<> seek(DlnaRenderer renderer, std::chrono::milliseconds position);
    QCoro::Task<> stop(DlnaRenderer renderer);
    QCoro::Task<> play(DlnaRenderer renderer);
    QCoro::Task<> pause(DlnaRenderer renderer);
    // GetTransportInfo's CurrentTransportState ("PLAYING", "PAUSED_PLAYBACK",
    // "STOPPED", ...); empty when the answer names none.
    QCoro::Task<QString> transportState(DlnaRenderer renderer);
    QCoro::Task<> action(DlnaRenderer renderer, QString action, QString arguments);

private:
    // The answer's body (up to 64 KiB) of an action that succeeded.
    QCoro::Task<QByteArray> call(DlnaRenderer renderer, QString action, QString arguments, qint64 keepBytes);

    std::shared_ptr<HttpClient> m_client;
    std::chrono::milliseconds m_timeout;
};

} // namespace kivo
