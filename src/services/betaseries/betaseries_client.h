#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "models/betaseries_records.h"
#include "models/device_sign_in.h"
#include "models/tracker_credentials.h"
#include "services/network/http_client.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// Where the BetaSeries API is served (scheme and host);
// KIVO_BETASERIES_API_BASE overrides the public host.
struct BetaseriesEndpoints {
    QString apiBase;

    static BetaseriesEndpoints fromEnvironment();
};

// The client of the BetaSeries API version 3.0, read only: device sign-in
// and the member's shows by state. A member list read fails on an error
// status, a body of the wrong shape or a transport failure, also on a later
// page: the pages read so far are never passed off as the whole list.
class BetaseriesClient {
public:
    static constexpr const char *kUserAgent = "kivo/0.1.0";
    static constexpr int kPageSize = 100;
    static constexpr int kMaxPages = 8;

    explicit BetaseriesClient(std::shared_ptr<HttpClient> http, Clock &clock = Clock::system(),
                              BetaseriesEndpoints endpoints = BetaseriesEndpoints::fromEnvironment());

    QCoro::Task<BetaseriesDeviceSession> requestDeviceCode(BetaseriesCredentials credentials) const;
    // Polls at the session's interval (clamped to 3..30 s); "slow_down" doubles
    // it (5..30 s) for the rest of the poll. The token is registered with the
    // redactor.
    QCoro::Task<BetaseriesTokenResult> waitForDeviceToken(BetaseriesCredentials credentials,
                                                          std::function<bool()> cancelled,
                                                          BetaseriesDeviceSession session) const;
    // Watching ("current"), plan ("not_started"), stopped and completed;
    // four empty lists without a sign-in, no request.
    QCoro::Task<BetaseriesUserLists> getUserLists(BetaseriesCredentials credentials) const;
    QCoro::Task<std::vector<BetaseriesShowHit>> memberShows(BetaseriesCredentials credentials, QString status) const;

    // ---- Parts of the frame (public for their tests)

    static HttpHeaders frameHeaders(const BetaseriesCredentials &credentials);
    // JSON, else a form-encoded map for text holding "=", else none.
    static std::optional<Json> decodeBody(const QString &text);
    static QString firstErrorCode(const std::optional<Json> &body);

private:
    QCoro::Task<HttpResult> send(HttpRequest request) const;
    QUrl url(const QString &path, const QList<QPair<QString, QString>> &query = {}) const;

    std::shared_ptr<HttpClient> m_http;
    Clock *m_clock;
    BetaseriesEndpoints m_endpoints;
};

} // namespace kivo
