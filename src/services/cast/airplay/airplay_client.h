#pragma once

#include "services/cast/airplay/airplay_models.h"
#include "services/cast/cast_media_request.h"

#include <memory>
#include <qcoro/qcorotask.h>

namespace kivo {

class HttpClient;

// The Start-Position fraction: position over duration, clamped into 0..1,
// four decimals; 0 without a positive duration.
QString airPlayStartPosition(std::chrono::milliseconds position, std::optional<std::chrono::milliseconds> duration);

// Starts and ends streams on AirPlay video receivers.
class AirPlayClient {
public:
    // Without a client, a plain direct one of its own is made.
    explicit AirPlayClient(std::shared_ptr<HttpClient> client = {});

    // POST /play. Throws UserFacingError("AirPlay play failed (<status>)") for a
    // refused request, NetworkError for the network and the time limit.
    QCoro::Task<> load(AirPlayDevice device, CastMediaRequest request);
    // POST /stop; throws only for the network and the time limit.
    QCoro::Task<> stop(AirPlayDevice device);
    // POST /rate?value=: 0 pauses, 1 plays. Throws as load does.
    QCoro::Task<> setRate(AirPlayDevice device, double rate);
    // POST /scrub?position= (seconds). Throws as load does.
    QCoro::Task<> scrub(AirPlayDevice device, std::chrono::milliseconds position);

private:
    QCoro::Task<> control(AirPlayDevice device, QString path, QString query, QString what);

    std::shared_ptr<HttpClient> m_client;
};

} // namespace kivo
