#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "models/series_info.h"
#include "services/background/work_priority.h"
#include "services/network/http_client.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// Query of a portal request: keys and values in the order they are sent.
using PortalQuery = QList<QPair<QString, QString>>;

// One open portal session.
struct StalkerSession {
    QString token;
    // Ends in "/".
    QString base;
    // Relative to base.
    QString apiPath;
    // The source's portal address, trimmed.
    QString portal;
    // Normalised ("00:1A:79:12:34:56").
    QString mac;
    // The box's serial number; none when blank.
    std::optional<QString> sn;
};

// What a live sync of a portal gives.
struct StalkerSyncResult {
    QList<MediaItem> liveChannels;
    // The genres, in the portal's order.
    QList<IptvCategory> liveCategories;
    QList<IptvCategory> vodCategories;
    QList<IptvCategory> seriesCategories;
};

// Client of a Stalker (Ministra) middleware portal, speaking as a MAG250
// set-top box. A source's serverUrl is the portal address, its username the
// box's MAC address and its password the box's serial number.
//
// Sessions are opened on first use for a portal and MAC address and reused
// for 300 seconds without a check; the API path and base that answered are
// remembered for the client's lifetime and tried first next time. A request
// that gets no usable answer is sent again as a POST, then once more on a
// fresh session. Both caches live in memory only and die with the client.
// Operations keep the client's state alive while they run.
class StalkerClient {
public:
    static constexpr std::int64_t kSessionLifetimeMs = 300'000;
    static constexpr std::chrono::milliseconds kHandshakeTimeout{12'000};
    static constexpr std::chrono::milliseconds kRequestTimeout{20'000};

    // "server/load.php", "portal.php", "stalker_portal/server/load.php": the
    // order in which discovery tries them.
    static const QStringList &apiPaths();

    explicit StalkerClient(std::shared_ptr<HttpClient> http, Clock &clock = Clock::system());
    ~StalkerClient();
    StalkerClient(const StalkerClient &) = delete;
    StalkerClient &operator=(const StalkerClient &) = delete;

    // Six pairs of upper-case hexadecimal digits joined by ":". Throws
    // UserFacingError unless the text holds exactly 12 hexadecimal digits.
    static QString normalizeMac(const QString &text);
    // Trimmed, every trailing "/" removed.
    static QString normalizePortal(const QString &address);
    // Normalised portal, "|", normalised MAC.
    static QString cacheKey(const QString &portal, const QString &mac);
    // The box identity headers; an empty token sends "Bearer ".
    static HttpHeaders headers(const QString &mac, const QString &portal, const std::optional<QString> &sn,
                               const QString &token = {});
    // The query text (and POST body) of a portal request: each key and value
    // form-encoded, "=" inside a pair, "&" between pairs.
    static QString encodeQuery(const PortalQuery &query);

    // Opens or reuses a session for the source. Throws UserFacingError
    // ("Portal URL is missing", the MAC address message, the rate limit,
    // "Stalker handshake failed...") or the NetworkError of a handshake on the
    // remembered path.
    QCoro::Task<> authenticate(IptvSource source, WorkPriority priority = WorkPriority::background);
    QCoro::Task<StalkerSession> session(IptvSource source, WorkPriority priority = WorkPriority::background);

    // GET base + API path with the query (and "JsHttpRequest" = "1-xml"), then
    // once as a POST when that gives no answer object; nothing when neither does.
    QCoro::Task<std::optional<Json>> portalFetch(StalkerSession session, PortalQuery query,
                                                 std::chrono::milliseconds timeout = kRequestTimeout,
                                                 WorkPriority priority = WorkPriority::background);
    // portalFetch, then once more on a fresh session. Throws UserFacingError
    // "Stalker authorization failed for <action>" when neither answers, or the
    // failure of opening the fresh session.
    QCoro::Task<Json> portalFetchRetry(StalkerSession session, PortalQuery query,
                                       std::chrono::milliseconds timeout = kRequestTimeout,
                                       WorkPriority priority = WorkPriority::background);

    // The channels and genres, then the film and the series categories. Any
    // failed request fails the sync.
    QCoro::Task<StalkerSyncResult> syncCatalog(IptvSource source,
                                               WorkPriority priority = WorkPriority::background);
    // The films or series of one category (about 2 000 at most); a live
    // category gives nothing without a request. A page that cannot be fetched
    // fails the whole list rather than giving part of it.
    QCoro::Task<QList<MediaItem>> loadCategoryStreams(IptvSource source, IptvCategory category,
                                                      WorkPriority priority = WorkPriority::background);
    // Every film of the film categories, then every series of the series
    // categories, in the portal's order, handed to sink one at a time with a
    // UI-loop yield after each. Any failed request or page fails the walk.
    QCoro::Task<> forEachOnDemandItem(IptvSource source, std::function<void(MediaItem)> sink,
                                      WorkPriority priority = WorkPriority::background);
    // The seasons on the first page of the series' list; the id counts up to its first ":".
    QCoro::Task<SeriesInfo> fetchSeriesInfo(IptvSource source, QString seriesId,
                                            WorkPriority priority = WorkPriority::background);
    // A playable http or https address for an item's command. Throws
    // UserFacingError for an empty command, an answer without an address or
    // an address of another scheme.
    QCoro::Task<QString> createLink(IptvSource source, QString command, std::optional<qint64> episode,
                                    bool live, WorkPriority priority = WorkPriority::background);

    // The first value whose trimmed text form is neither empty nor "null"
    // (absent values count as "null").
    static std::optional<QString> firstNonEmpty(const QList<const Json *> &values);
    // A film or series row as an item; nothing for a row without an id.
    static std::optional<MediaItem> mapVod(const IptvSource &source, const Json &row,
                                           const QString &categoryName, bool categoryAdult);
    static std::optional<MediaItem> mapSeries(const IptvSource &source, const Json &row,
                                              const QString &categoryName, bool categoryAdult);
    // The portal's link without a leading "ffmpeg " and with "localhost" and
    // "127.0.0.1" (and their ports) replaced by the portal's host. Throws
    // UserFacingError when it is not an http or https address.
    static QString finishLink(QString link, const QString &portal);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace kivo
