#include "services/trakt/trakt_client.h"

#include "services/network/transient_network_error.h"

#include "core/json_answer.h"
#include "core/uri.h"
#include "models/json_fields.h"
#include "services/background/completion.h"
#include "services/diagnostics/log_redactor.h"
#include "services/network/response_text.h"
#include "services/network/service_base.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace kivo {
namespace {

constexpr QLatin1String kDefaultApiBase("https://api.trakt.tv");
constexpr qint64 kMaxAnswerBytes = 64 * 1024 * 1024;
constexpr std::int64_t kMinPollSeconds = 3;
constexpr std::int64_t kMaxPollSeconds = 30;
constexpr int kRecommendationLimit = 20;
constexpr int kPublicListLimit = 8;

namespace path {
constexpr QLatin1String deviceCode("/oauth/device/code");
constexpr QLatin1String deviceToken("/oauth/device/token");
constexpr QLatin1String token("/oauth/token");
constexpr QLatin1String revoke("/oauth/revoke");
constexpr QLatin1String watchlistMovies("/sync/watchlist/movies");
constexpr QLatin1String watchlistShows("/sync/watchlist/shows");
constexpr QLatin1String playback("/sync/playback");
constexpr QLatin1String dropped("/users/hidden/dropped");
constexpr QLatin1String lastActivities("/sync/last_activities");
constexpr QLatin1String showRecommendations("/recommendations/shows");
constexpr QLatin1String movieRecommendations("/recommendations/movies");
} // namespace path

const QString kExpired = QStringLiteral("Trakt device code expired \u2014 request a new one");

std::optional<Json> tryParse(const HttpResult &result) {
    const std::optional<QString> text = responseText(result);
    if (!text)
        return std::nullopt;
    return json::tryParseAnswer(*text);
}

// The body as JSON; text that is none fails with a message naming `what`.
Json parseOrFail(const HttpResult &result, const QString &what) {
    std::optional<Json> body = tryParse(result);
    if (!body)
        throw UserFacingError(QStringLiteral("Trakt %1 returned invalid JSON").arg(what));
    return std::move(*body);
}

QString encodeSegment(const QString &segment) {
    return Uri::encodeComponent(segment);
}

std::vector<Json> objectsOf(const Json &array) {
    std::vector<Json> out;
    for (const Json &element : array)
        if (element.is_object())
            out.push_back(element);
    return out;
}

// An entry of the wrong shape is left out like one without a title or ids.
std::optional<TraktIdHit> hitOf(const Json &element, const QString &kind) {
    try {
        return TraktIdHit::fromApiEntry(element, kind);
    } catch (const DecodeError &) {
        return std::nullopt;
    }
}

std::vector<TraktIdHit> hitsOf(const Json &array, const QString &kind) {
    std::vector<TraktIdHit> out;
    for (const Json &element : array) {
        if (!element.is_object())
            continue;
        if (std::optional<TraktIdHit> hit = hitOf(element, kind))
            out.push_back(std::move(*hit));
    }
    return out;
}

QCoro::Task<> waitMs(Clock *clock, std::int64_t ms) {
    auto waited = std::make_shared<Completion>();
    Clock::Timer timer = clock->callAfter(ms, nullptr, [waited] { waited->complete(); });
    QCoro::Task<> waiting = waited->wait();
    co_await waiting;
}

HttpRequest postJson(const QUrl &url, const Json &body, HttpHeaders headers) {
    return HttpRequest::post(url, QByteArray::fromStdString(body.dump()), std::move(headers));
}

} // namespace

TraktEndpoints TraktEndpoints::fromEnvironment() {
    return {serviceBaseFromEnvironment("KIVO_TRAKT_API_BASE", kDefaultApiBase)};
}

TraktTokenResult TraktTokenResult::fromJson(const Json &answer) {
    json::requireObject(answer, "Trakt token answer");
    TraktTokenResult r;
    r.accessToken = fields::trimmedText(answer, "access_token").value_or(QString());
    r.refreshToken = fields::trimmedText(answer, "refresh_token");
    if (r.refreshToken && r.refreshToken->isEmpty())
        r.refreshToken.reset();
    r.expiresIn = record_json::integer(answer, "expires_in");
    return r;
}

TraktClient::TraktClient(std::shared_ptr<HttpClient> http, Clock &clock, TraktEndpoints endpoints)
    : m_http(std::move(http)), m_clock(&clock), m_endpoints(std::move(endpoints)) {
    m_endpoints.apiBase = serviceBaseWithoutSlash(m_endpoints.apiBase);
}

// ---- The request frame

HttpHeaders TraktClient::frameHeaders(const TraktCredentials &credentials) {
    HttpHeaders headers{{"User-Agent", kUserAgent},
                        {"trakt-api-version", "2"},
                        {"trakt-api-key", credentials.effectiveClientId().toUtf8()},
                        {"Content-Type", "application/json"}};
    if (credentials.accessToken && !credentials.accessToken->isEmpty()) {
        LogRedactor::instance().registerSecret(*credentials.accessToken);
        headers.add("Authorization", "Bearer " + credentials.accessToken->toUtf8());
    }
    return headers;
}

QUrl TraktClient::uri(const QString &path, const Query &query) const {
    QString url = m_endpoints.apiBase + path;
    if (!query.isEmpty()) {
        QStringList pairs;
        for (const auto &[name, value] : query)
            pairs.append(Uri::encodeComponent(name) + QLatin1Char('=') + Uri::encodeComponent(value));
        url += QLatin1Char('?') + pairs.join(QLatin1Char('&'));
    }
    return QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode);
}

QCoro::Task<HttpResult> TraktClient::send(HttpRequest request) const {
    // Tasks are named before they are awaited: GCC 12 destroys temporaries of a
    // co_await expression twice.
    QCoro::Task<HttpResult> fetching = m_http->fetch(std::move(request), kMaxAnswerBytes);
    co_return co_await fetching;
}

// ---- Device sign-in

QCoro::Task<TraktDeviceSession> TraktClient::requestDeviceCode(TraktCredentials credentials) const {
    if (!credentials.isConfigured())
        throw UserFacingError(QStringLiteral("Trakt client id not configured"));
    const Json body{{"client_id", json::toStd(credentials.effectiveClientId())}};
    QCoro::Task<HttpResult> asking = send(postJson(uri(path::deviceCode), body, frameHeaders(credentials)));
    const HttpResult result = co_await asking;
    if (result.status >= 400)
        throw UserFacingError(QStringLiteral("Trakt device code failed (%1)").arg(result.status));
    const std::optional<Json> answer = tryParse(result);
    if (!answer || !answer->is_object())
        throw UserFacingError(QStringLiteral("Trakt device code returned unexpected body"));
    TraktDeviceSession session;
    try {
        session = TraktDeviceSession::fromJson(*answer);
    } catch (const DecodeError &) {
        throw UserFacingError(QStringLiteral("Trakt device code returned unexpected body"));
    }
    if (session.deviceCode.isEmpty() || session.userCode.isEmpty())
        throw UserFacingError(QStringLiteral("Trakt device code returned empty codes"));
    co_return session;
}

QCoro::Task<TraktTokenResult> TraktClient::waitForDeviceToken(TraktCredentials credentials,
                                                              std::function<bool()> cancelled,
                                                              TraktDeviceSession session) const {
    if (!credentials.isConfigured())
        throw UserFacingError(QStringLiteral("Trakt client id not configured"));
    if (credentials.effectiveClientSecret().isEmpty())
        throw UserFacingError(
            QStringLiteral("Trakt client secret required for device login \u2014 set it under Developer"));
    LogRedactor::instance().registerSecret(credentials.effectiveClientSecret());
    LogRedactor::instance().registerSecret(session.deviceCode);
    Clock *clock = m_clock;
    const std::int64_t deadlineUs = clock->nowUs() + session.expiresIn * 1'000'000;
    const std::int64_t intervalMs = std::clamp(session.interval, kMinPollSeconds, kMaxPollSeconds) * 1000;
    const std::int64_t slowDownMs = intervalMs * 2;
    const Json body{{"code", json::toStd(session.deviceCode)},
                    {"client_id", json::toStd(credentials.effectiveClientId())},
                    {"client_secret", json::toStd(credentials.effectiveClientSecret())}};
    for (;;) {
        if (cancelled && cancelled())
            throw UserFacingError(QStringLiteral("Trakt device login cancelled"));
        if (clock->nowUs() > deadlineUs)
            throw UserFacingError(kExpired);
        QCoro::Task<HttpResult> polling =
            send(postJson(uri(path::deviceToken), body, frameHeaders(credentials)));
        const HttpResult result = co_await polling;
        if (result.status == 200) {
            const std::optional<Json> answer = tryParse(result);
            if (!answer || !answer->is_object())
                throw UserFacingError(QStringLiteral("Trakt token returned unexpected body"));
            TraktTokenResult token;
            try {
                token = TraktTokenResult::fromJson(*answer);
            } catch (const DecodeError &) {
                throw UserFacingError(QStringLiteral("Trakt token returned unexpected body"));
            }
            if (token.accessToken.isEmpty())
                throw UserFacingError(QStringLiteral("Trakt token response missing access_token"));
            LogRedactor::instance().registerSecret(token.accessToken);
            if (token.refreshToken)
                LogRedactor::instance().registerSecret(*token.refreshToken);
            co_return token;
        }
        if (result.status != 400)
            throw UserFacingError(QStringLiteral("Trakt device token failed (%1)").arg(result.status));
        QString error;
        if (const std::optional<Json> answer = tryParse(result); answer && answer->is_object())
            if (const Json *value = fields::present(*answer, "error"))
                error = json::textForm(*value).trimmed();
        if (error == QLatin1String("expired_token"))
            throw UserFacingError(kExpired);
        if (error == QLatin1String("access_denied"))
            throw UserFacingError(QStringLiteral("Trakt authorization denied"));
        QCoro::Task<> waiting = waitMs(clock, error == QLatin1String("slow_down") ? slowDownMs : intervalMs);
        co_await waiting;
    }
}

TraktCredentials TraktClient::credentialsFromToken(const TraktCredentials &entered,
                                                   const TraktTokenResult &token) const {
    TraktCredentials c;
    c.clientId = entered.clientId.trimmed();
    c.clientSecret = entered.clientSecret.trimmed();
    c.accessToken = token.accessToken;
    c.refreshToken = token.refreshToken;
    if (token.expiresIn)
        c.expiresAt = DateTime::nowUtc(*m_clock).addUs(*token.expiresIn * 1'000'000);
    return c;
}

QCoro::Task<bool> TraktClient::revokeToken(TraktCredentials credentials) const {
    const QString token = credentials.accessToken.value_or(QString()).trimmed();
    if (token.isEmpty() || !credentials.isConfigured())
        co_return false;
    const Json body{{"token", json::toStd(token)},
                    {"client_id", json::toStd(credentials.effectiveClientId())},
                    {"client_secret", json::toStd(credentials.effectiveClientSecret())}};
    QCoro::Task<HttpResult> asking = send(postJson(uri(path::revoke), body, frameHeaders(credentials)));
    const HttpResult result = co_await asking;
    co_return result.status < 400;
}

// ---- Token refresh

QCoro::Task<TraktCredentials> TraktClient::refresh(TraktCredentials credentials) {
    const QString refreshToken = credentials.refreshToken.value_or(QString()).trimmed();
    if (refreshToken.isEmpty() || credentials.effectiveClientSecret().isEmpty())
        throw TraktSignInNeeded();
    const Json body{{"refresh_token", json::toStd(refreshToken)},
                    {"client_id", json::toStd(credentials.effectiveClientId())},
                    {"client_secret", json::toStd(credentials.effectiveClientSecret())},
                    {"redirect_uri", "urn:ietf:wg:oauth:2.0:oob"},
                    {"grant_type", "refresh_token"}};
    TraktCredentials anonymous = credentials;
    anonymous.accessToken.reset();
    QCoro::Task<HttpResult> asking = send(postJson(uri(path::token), body, frameHeaders(anonymous)));
    const HttpResult result = co_await asking;
    if (result.status != 200)
        throw TraktSignInNeeded();
    const std::optional<Json> answer = tryParse(result);
    if (!answer || !answer->is_object())
        throw TraktSignInNeeded();
    TraktTokenResult token;
    try {
        token = TraktTokenResult::fromJson(*answer);
    } catch (const DecodeError &) {
        throw TraktSignInNeeded();
    }
    if (token.accessToken.isEmpty())
        throw TraktSignInNeeded();
    LogRedactor::instance().registerSecret(token.accessToken);
    if (token.refreshToken)
        LogRedactor::instance().registerSecret(*token.refreshToken);
    if (!token.refreshToken)
        token.refreshToken = refreshToken;
    TraktCredentials next = credentialsFromToken(credentials, token);
    // Keep the user's own entries as they were stored.
    next.clientId = credentials.clientId;
    next.clientSecret = credentials.clientSecret;
    m_refreshed.insert(credentials.accessToken.value_or(QString()), next);
    if (m_onRefreshed)
        m_onRefreshed(next);
    co_return next;
}

QCoro::Task<TraktCredentials> TraktClient::freshCredentials(TraktCredentials credentials) {
    // A pair replaced earlier in this client's life stands for the old one.
    for (int hops = 0; hops < 8; ++hops) {
        const auto newer = m_refreshed.constFind(credentials.accessToken.value_or(QString()));
        if (newer == m_refreshed.constEnd())
            break;
        credentials = *newer;
    }
    if (!credentials.expiresAt)
        co_return credentials;
    const std::int64_t leftUs = credentials.expiresAt->usSinceEpoch() - m_clock->nowUs();
    if (leftUs > kRefreshMarginSeconds * 1'000'000)
        co_return credentials;
    QCoro::Task<TraktCredentials> refreshing = refresh(std::move(credentials));
    co_return co_await refreshing;
}

QCoro::Task<HttpResult> TraktClient::accountGet(TraktCredentials &credentials, QString path, Query query) {
    QCoro::Task<TraktCredentials> freshening = freshCredentials(credentials);
    credentials = co_await freshening;
    QCoro::Task<HttpResult> fetching = send(HttpRequest::get(uri(path, query), frameHeaders(credentials)));
    HttpResult result = co_await fetching;
    if (result.status != 401)
        co_return result;
    QCoro::Task<TraktCredentials> refreshing = refresh(credentials);
    credentials = co_await refreshing;
    QCoro::Task<HttpResult> again = send(HttpRequest::get(uri(path, query), frameHeaders(credentials)));
    result = co_await again;
    if (result.status == 401)
        throw TraktSignInNeeded();
    co_return result;
}

QCoro::Task<Json> TraktClient::accountArray(TraktCredentials &credentials, QString path, Query query,
                                            QString what) {
    QCoro::Task<HttpResult> fetching = accountGet(credentials, path, std::move(query));
    const HttpResult result = co_await fetching;
    if (result.status >= 400)
        throw UserFacingError(QStringLiteral("Trakt %1 failed (%2)").arg(what).arg(result.status));
    Json body = parseOrFail(result, what);
    if (!body.is_array())
        throw UserFacingError(QStringLiteral("Trakt %1 returned unexpected body").arg(what));
    co_return body;
}

// ---- Account lists

QCoro::Task<std::vector<TraktIdHit>> TraktClient::authList(TraktCredentials credentials, QString path,
                                                           QString kind, int limit, Query query, QString what) {
    if (!credentials.isAuthenticated())
        co_return {};
    if (limit > 0)
        query.append({QStringLiteral("limit"), QString::number(limit)});
    QCoro::Task<Json> reading = accountArray(credentials, path, std::move(query), what);
    const Json body = co_await reading;
    co_return hitsOf(body, kind);
}

QCoro::Task<std::vector<TraktIdHit>> TraktClient::getWatchlistMovies(TraktCredentials credentials) {
    return authList(std::move(credentials), path::watchlistMovies, QStringLiteral("movie"), 0, {},
                    QStringLiteral("watchlist (movies)"));
}

QCoro::Task<std::vector<TraktIdHit>> TraktClient::getWatchlistShows(TraktCredentials credentials) {
    return authList(std::move(credentials), path::watchlistShows, QStringLiteral("show"), 0, {},
                    QStringLiteral("watchlist (shows)"));
}

QCoro::Task<std::vector<TraktIdHit>> TraktClient::getWatchlist(TraktCredentials credentials) {
    if (!credentials.isAuthenticated())
        co_return {};
    // Half a watchlist would read as titles removed: either half failing fails the read.
    QCoro::Task<std::vector<TraktIdHit>> films = getWatchlistMovies(credentials);
    std::vector<TraktIdHit> out = co_await films;
    QCoro::Task<std::vector<TraktIdHit>> shows = getWatchlistShows(credentials);
    std::vector<TraktIdHit> showHits = co_await shows;
    out.insert(out.end(), std::make_move_iterator(showHits.begin()), std::make_move_iterator(showHits.end()));
    co_return out;
}

QCoro::Task<std::vector<TraktPlayback>> TraktClient::getPlaybacks(TraktCredentials credentials) {
    if (!credentials.isAuthenticated())
        co_return {};
    QCoro::Task<Json> reading = accountArray(credentials, path::playback, {}, QStringLiteral("playback"));
    const Json body = co_await reading;
    std::vector<TraktPlayback> out;
    for (const Json &element : body) {
        if (!element.is_object())
            continue;
        try {
            out.push_back(TraktPlayback::fromApiEntry(element));
        } catch (const DecodeError &) {
            // left out, like any entry that is no object
        }
    }
    co_return out;
}

QCoro::Task<std::vector<TraktIdHit>> TraktClient::getDroppedShows(TraktCredentials credentials) {
    std::vector<TraktIdHit> out;
    if (!credentials.isAuthenticated())
        co_return out;
    for (int page = 1; page <= kDroppedMaxPages; ++page) {
        const Query query{{QStringLiteral("page"), QString::number(page)},
                          {QStringLiteral("limit"), QString::number(kDroppedPageSize)}};
        QCoro::Task<Json> reading = accountArray(credentials, path::dropped, query, QStringLiteral("dropped shows"));
        Json body = co_await reading;
        if (body.empty())
            break;
        for (Json &element : body) {
            if (!element.is_object())
                continue;
            const Json *listed = fields::present(element, "listed_at");
            const Json *hidden = fields::present(element, "hidden_at");
            if ((!listed || listed->is_null()) && hidden && !hidden->is_null())
                element["listed_at"] = *hidden;
            if (std::optional<TraktIdHit> hit = hitOf(element, QStringLiteral("show")))
                out.push_back(std::move(*hit));
        }
        // Raw entries count: an unusable entry on a full page still means more pages.
        if (body.size() < std::size_t(kDroppedPageSize))
            break;
    }
    co_return out;
}

QCoro::Task<std::optional<TraktLastActivities>> TraktClient::getLastActivities(TraktCredentials credentials) {
    if (!credentials.isAuthenticated())
        co_return std::nullopt;
    const QString what = QStringLiteral("last activities");
    QCoro::Task<HttpResult> fetching = accountGet(credentials, path::lastActivities, {});
    const HttpResult result = co_await fetching;
    if (result.status >= 400)
        throw UserFacingError(QStringLiteral("Trakt %1 failed (%2)").arg(what).arg(result.status));
    const Json body = parseOrFail(result, what);
    if (!body.is_object())
        throw UserFacingError(QStringLiteral("Trakt %1 returned unexpected body").arg(what));
    co_return TraktLastActivities::fromApi(body);
}

namespace {
TraktClient::Query recommendationQuery() {
    return {{QStringLiteral("ignore_collected"), QStringLiteral("true")},
            {QStringLiteral("ignore_watchlisted"), QStringLiteral("true")}};
}
} // namespace

QCoro::Task<std::vector<TraktIdHit>> TraktClient::getShowRecommendations(TraktCredentials credentials) {
    return authList(std::move(credentials), path::showRecommendations, QStringLiteral("show"),
                    kRecommendationLimit, recommendationQuery(), QStringLiteral("recommendations (shows)"));
}

QCoro::Task<std::vector<TraktIdHit>> TraktClient::getMovieRecommendations(TraktCredentials credentials) {
    return authList(std::move(credentials), path::movieRecommendations, QStringLiteral("movie"),
                    kRecommendationLimit, recommendationQuery(), QStringLiteral("recommendations (movies)"));
}

QString TraktClient::relatedPath(bool show, std::int64_t tmdbId) {
    return (show ? QStringLiteral("/shows/") : QStringLiteral("/movies/")) +
           encodeSegment(QStringLiteral("tmdb:%1").arg(tmdbId)) + QStringLiteral("/related");
}

QCoro::Task<std::vector<TraktIdHit>> TraktClient::publicList(TraktCredentials credentials, QString path,
                                                             QString kind) const {
    QCoro::Task<std::optional<std::vector<TraktIdHit>>> fetching =
        publicListAnswer(std::move(credentials), std::move(path), std::move(kind));
    std::optional<std::vector<TraktIdHit>> hits = co_await fetching;
    co_return hits ? std::move(*hits) : std::vector<TraktIdHit>{};
}

QCoro::Task<std::optional<std::vector<TraktIdHit>>>
TraktClient::publicListAnswer(TraktCredentials credentials, QString path, QString kind) const {
    if (!credentials.isConfigured())
        co_return std::vector<TraktIdHit>{};
    const Query query{{QStringLiteral("limit"), QString::number(kPublicListLimit)}};
    QCoro::Task<HttpResult> fetching = send(HttpRequest::get(uri(path, query), frameHeaders(credentials)));
    const HttpResult result = co_await fetching;
    if (result.status >= 400)
        co_return std::nullopt;
    const Json body = parseOrFail(result, QStringLiteral("related titles"));
    co_return body.is_array() ? hitsOf(body, kind) : std::vector<TraktIdHit>{};
}

// ---- Lookups

namespace {
TraktClient::Query withExtended(TraktClient::Query query) {
    query.append({QStringLiteral("extended"), QStringLiteral("full")});
    return query;
}
} // namespace

QCoro::Task<std::vector<Json>> TraktClient::lookupList(TraktCredentials credentials, QString path,
                                                       Query query) const {
    QCoro::Task<HttpResult> fetching =
        send(HttpRequest::get(uri(path, withExtended(std::move(query))), frameHeaders(credentials)));
    const HttpResult result = co_await fetching;
    if (result.status >= 400)
        co_return {};
    const Json body = parseOrFail(result, QStringLiteral("search"));
    co_return body.is_array() ? objectsOf(body) : std::vector<Json>{};
}

QCoro::Task<std::vector<Json>> TraktClient::search(TraktCredentials credentials, QString query,
                                                   QString type) const {
    const QString text = query.trimmed();
    if (!credentials.isConfigured() || text.isEmpty())
        co_return {};
    QCoro::Task<std::vector<Json>> looking = lookupList(
        std::move(credentials), QStringLiteral("/search/") + encodeSegment(type), {{QStringLiteral("query"), text}});
    co_return co_await looking;
}

QCoro::Task<std::vector<Json>> TraktClient::searchById(TraktCredentials credentials, QString id, QString idType,
                                                       std::optional<QString> type) const {
    const QString trimmed = id.trimmed();
    if (!credentials.isConfigured() || trimmed.isEmpty())
        co_return {};
    QString path = QStringLiteral("/search/") + encodeSegment(idType) + QLatin1Char('/') + encodeSegment(trimmed);
    if (type && !type->isEmpty())
        path += QLatin1Char('/') + encodeSegment(*type);
    QCoro::Task<std::vector<Json>> looking = lookupList(std::move(credentials), path, {});
    co_return co_await looking;
}

QCoro::Task<std::optional<Json>> TraktClient::fetchRecord(TraktCredentials credentials, QString path) const {
    if (!credentials.isConfigured())
        co_return std::nullopt;
    QCoro::Task<HttpResult> fetching =
        send(HttpRequest::get(uri(path, withExtended({})), frameHeaders(credentials)));
    const HttpResult result = co_await fetching;
    if (result.status >= 400)
        co_return std::nullopt;
    Json body = parseOrFail(result, QStringLiteral("details"));
    if (!body.is_object())
        co_return std::nullopt;
    co_return body;
}

QCoro::Task<std::optional<Json>> TraktClient::fetchMovie(TraktCredentials credentials, QString id) const {
    return fetchRecord(std::move(credentials), QStringLiteral("/movies/") + encodeSegment(id));
}

QCoro::Task<std::optional<Json>> TraktClient::fetchShow(TraktCredentials credentials, QString id) const {
    return fetchRecord(std::move(credentials), QStringLiteral("/shows/") + encodeSegment(id));
}

QCoro::Task<std::optional<Json>> TraktClient::fetchPeople(TraktCredentials credentials, QString id,
                                                          bool show) const {
    return fetchRecord(std::move(credentials), (show ? QStringLiteral("/shows/") : QStringLiteral("/movies/")) +
                                                   encodeSegment(id) + QStringLiteral("/people"));
}

QCoro::Task<std::vector<Json>> TraktClient::fetchSeasonEpisodes(TraktCredentials credentials, QString showId,
                                                                std::int64_t season) const {
    if (!credentials.isConfigured() || showId.trimmed().isEmpty() || season < 0)
        co_return {};
    const QString path = QStringLiteral("/shows/") + encodeSegment(showId) + QStringLiteral("/seasons/") +
                         QString::number(season) + QStringLiteral("/episodes");
    std::optional<HttpResult> answer;
    try {
        QCoro::Task<HttpResult> fetching =
            send(HttpRequest::get(uri(path, withExtended({})), frameHeaders(credentials)));
        answer = co_await fetching;
    } catch (const std::exception &e) {
        if (isTransientNetworkError(e))
            throw;
        co_return {};
    }
    if (isTransientHttpStatus(answer->status))
        throw TransientServiceError(QStringLiteral("Trakt"), answer->status);
    if (answer->status >= 400)
        co_return {};
    try {
        const Json body = parseOrFail(*answer, QStringLiteral("episodes"));
        co_return body.is_array() ? objectsOf(body) : std::vector<Json>{};
    } catch (const std::exception &) {
        co_return {};
    }
}

} // namespace kivo
