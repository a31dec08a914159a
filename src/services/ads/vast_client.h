#pragma once

#include "services/ads/vast_macros.h"
#include "services/ads/vast_model.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QUrl;

namespace kivo {

class HttpClient;

// A timed break inside the content (offset kind `linear`).
struct VastTimedBreak {
    VastBreakOffset offset;
    QList<VastLinearAd> ads;
    bool operator==(const VastTimedBreak &) const = default;
};

struct VastSchedule {
    QList<VastLinearAd> preRolls;
    QList<VastTimedBreak> midRolls;
    QList<VastLinearAd> postRolls;

    bool isEmpty() const { return preRolls.isEmpty() && midRolls.isEmpty() && postRolls.isEmpty(); }
    bool operator==(const VastSchedule &) const = default;
};

// Per event, the first's URLs then the second's; new events at the end.
VastTracking mergeVastTracking(const VastTracking &first, const VastTracking &second);
// The primary icons, then the secondary ones whose program no primary icon has.
QList<VastIcon> mergeVastIcons(const QList<VastIcon> &primary, const QList<VastIcon> &secondary);

struct VastClientOptions {
    // The client of each request, through the user's proxy settings; none:
    // a plain client of its own, made at the first request.
    std::function<std::shared_ptr<HttpClient>()> http;
    // Every fetch and ping is abandoned after this.
    std::chrono::milliseconds timeout{5000};
};

// Turns an ad tag into a schedule (wrapper chains up to five levels below
// the tag, VMAP breaks), reports VAST error codes to the collected error
// URLs and sends the player's tracking pings. Runs on the UI thread.
class VastClient {
public:
    static constexpr int kMaxWrapperDepth = 5;

    explicit VastClient(VastClientOptions options = {});
    ~VastClient();
    VastClient(const VastClient &) = delete;
    VastClient &operator=(const VastClient &) = delete;

    // Never fails: any failure gives the empty schedule.
    QCoro::Task<VastSchedule> fetchSchedule(QString tagUrl, VastMacroContext context);
    // Expands each URL with the context (error code, playhead, reason) and
    // sends it; returns at once.
    void pingAll(const QStringList &urls, std::optional<int> errorCode, const VastMacroContext &context,
                 VastTime playhead = VastTime{0}, std::optional<int> reason = std::nullopt);
    // One tracking request; its answer and failures are ignored.
    void ping(const QUrl &uri);

private:
    struct State;
    // Shared with the running fetches and pings, which may outlive the client.
    std::shared_ptr<State> m_state;
};

} // namespace kivo
