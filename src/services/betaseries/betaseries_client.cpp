#include "services/betaseries/betaseries_client.h"

#include "core/errors.h"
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

constexpr QLatin1String kBetaseriesApiBase("https://api.betaseries.com");
constexpr qint64 kBetaseriesMaxAnswerBytes = 32 * 1024 * 1024;
constexpr std::int64_t kBetaseriesMinPoll = 3;
constexpr std::int64_t kBetaseriesMaxPoll = 30;
constexpr std::int64_t kBetaseriesMinSlowDown = 5;

const QString kBetaseriesExpired = QStringLiteral("BetaSeries device code expired \u2014 request a new one");

using FormFields = QList<QPair<QString, QString>>;

// Key-value pairs of a URL query string, percent-decoded ("+" a blank).
Json formMap(const QString &text) {
    Json map = Json::object();
    for (const QString &piece : text.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        const QString key = Uri::decode(eq < 0 ? piece : piece.left(eq), true);
        const QString value = eq < 0 ? QString() : Uri::decode(piece.mid(eq + 1), true);
        map[json::toStd(key)] = json::toStd(value);
    }
    return map;
}

const Json *betaseriesArray(const Json &object, const char *key) {
    const Json *v = fields::present(object, key);
    return v && v->is_array() ? v : nullptr;
}

QString bodyTextOf(const HttpResult &result) {
    return responseText(result).value_or(QString::fromUtf8(result.body));
}

QCoro::Task<> betaseriesWait(Clock *clock, std::int64_t ms) {
    auto waited = std::make_shared<Completion>();
    Clock::Timer timer = clock->callAfter(ms, nullptr, [waited] { waited->complete(); });
    QCoro::Task<> waiting = waited->wait();
    co_await waiting;
}

} // namespace

BetaseriesEndpoints BetaseriesEndpoints::fromEnvironment() {
    return {serviceBaseFromEnvironment("KIVO_BETASERIES_API_BASE", kBetaseriesApiBase)};
}

BetaseriesClient::BetaseriesClient(std::shared_ptr<HttpClient> http, Clock &clock, BetaseriesEndpoints endpoints)
    : m_http(std::move(http)), m_clock(&clock), m_endpoints(std::move(endpoints)) {
    m_endpoints.apiBase = serviceBaseWithoutSlash(m_endpoints.apiBase);
}

// ---- The frame

HttpHeaders BetaseriesClient::frameHeaders(const BetaseriesCredentials &credentials) {
    HttpHeaders h{{"User-Agent", kUserAgent},
                  {"Accept", "application/json"},
                  {"X-BetaSeries-Version", "3.0"},
                  {"X-BetaSeries-Key", credentials.effectiveApiKey().toUtf8()},
                  {"Content-Type", "application/x-www-form-urlencoded"}};
    if (credentials.accessToken && !credentials.accessToken->isEmpty()) {
        LogRedactor::instance().registerSecret(*credentials.accessToken);
        h.add("Authorization", "Bearer " + credentials.accessToken->toUtf8());
    }
    return h;
}

QUrl BetaseriesClient::url(const QString &path, const QList<QPair<QString, QString>> &query) const {
    QString text = m_endpoints.apiBase + path;
    if (!query.isEmpty())
        text += QLatin1Char('?') + Uri::buildFormQuery(query);
    return QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode);
}

QCoro::Task<HttpResult> BetaseriesClient::send(HttpRequest request) const {
    QCoro::Task<HttpResult> fetching = m_http->fetch(std::move(request), kBetaseriesMaxAnswerBytes);
    co_return co_await fetching;
}

std::optional<Json> BetaseriesClient::decodeBody(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (std::optional<Json> parsed = json::tryParseAnswer(trimmed))
        return parsed;
    if (trimmed.contains(QLatin1Char('=')))
        return formMap(trimmed);
    return std::nullopt;
}

QString BetaseriesClient::firstErrorCode(const std::optional<Json> &body) {
    if (!body || !body->is_object())
        return QString();
    const Json *errors = betaseriesArray(*body, "errors");
    if (errors && !errors->empty()) {
        const Json &first = errors->front();
        QString code;
        if (first.is_object()) {
            if (const Json *v = fields::firstPresent(first, {"code", "type", "text"}))
                code = json::textForm(*v);
        } else {
            code = json::textForm(first);
        }
        return code.trimmed().toLower();
    }
    const Json *error = fields::present(*body, "error");
    return error ? json::textForm(*error).trimmed().toLower() : QString();
}

// ---- Device sign-in

QCoro::Task<BetaseriesDeviceSession> BetaseriesClient::requestDeviceCode(BetaseriesCredentials credentials) const {
    if (!credentials.isConfigured())
        throw UserFacingError(QStringLiteral("BetaSeries API key not configured"));
    const FormFields form{{QStringLiteral("client_id"), credentials.effectiveApiKey()}};
    QCoro::Task<HttpResult> asking = send(HttpRequest::post(url(QStringLiteral("/oauth/device")),
                                                            Uri::buildFormQuery(form).toUtf8(),
                                                            frameHeaders(credentials)));
    const HttpResult result = co_await asking;
    if (result.status >= 400)
        throw UserFacingError(QStringLiteral("BetaSeries device code failed (%1)").arg(result.status));
    const std::optional<Json> body = decodeBody(bodyTextOf(result));
    if (!body || !body->is_object())
        throw UserFacingError(QStringLiteral("BetaSeries device code returned unexpected body"));
    BetaseriesDeviceSession session;
    try {
        session = BetaseriesDeviceSession::fromJson(*body);
    } catch (const DecodeError &) {
        throw UserFacingError(QStringLiteral("BetaSeries device code returned unexpected body"));
    }
    if (session.deviceCode.isEmpty() || session.userCode.isEmpty())
        throw UserFacingError(QStringLiteral("BetaSeries device code returned empty codes"));
    co_return session;
}

QCoro::Task<BetaseriesTokenResult> BetaseriesClient::waitForDeviceToken(BetaseriesCredentials credentials,
                                                                        std::function<bool()> cancelled,
                                                                        BetaseriesDeviceSession session) const {
    if (!credentials.isConfigured())
        throw UserFacingError(QStringLiteral("BetaSeries API key not configured"));
    if (credentials.effectiveApiSecret().isEmpty())
        throw UserFacingError(
            QStringLiteral("BetaSeries API secret required for device login \u2014 set it under Developer"));
    LogRedactor::instance().registerSecret(credentials.effectiveApiSecret());
    LogRedactor::instance().registerSecret(session.deviceCode);
    Clock *clock = m_clock;
    const std::int64_t deadlineUs = clock->nowUs() + session.expiresIn * 1'000'000;
    std::int64_t interval = std::clamp(session.interval, kBetaseriesMinPoll, kBetaseriesMaxPoll);
    const FormFields form{{QStringLiteral("client_id"), credentials.effectiveApiKey()},
                          {QStringLiteral("client_secret"), credentials.effectiveApiSecret()},
                          {QStringLiteral("code"), session.deviceCode}};
    const QByteArray body = Uri::buildFormQuery(form).toUtf8();
    for (;;) {
        if (cancelled && cancelled())
            throw UserFacingError(QStringLiteral("BetaSeries device login cancelled"));
        if (clock->nowUs() > deadlineUs)
            throw UserFacingError(kBetaseriesExpired);
        QCoro::Task<HttpResult> polling =
            send(HttpRequest::post(url(QStringLiteral("/oauth/access_token")), body, frameHeaders(credentials)));
        const HttpResult result = co_await polling;
        const QString text = bodyTextOf(result);
        if (result.status == 200) {
            const std::optional<Json> decoded = decodeBody(text);
            BetaseriesTokenResult token;
            if (decoded && decoded->is_object()) {
                try {
                    token = BetaseriesTokenResult::fromJson(*decoded);
                } catch (const DecodeError &) {
                    token = {};
                }
            }
            if (token.accessToken.isEmpty()) {
                const Json form = formMap(text.trimmed());
                const char *key = fields::present(form, "access_token") ? "access_token" : "token";
                token.accessToken = fields::trimmedText(form, key).value_or(QString());
                token.login = record_json::text(form, "login");
            }
            if (token.accessToken.isEmpty())
                throw UserFacingError(QStringLiteral("BetaSeries token response missing access_token"));
            LogRedactor::instance().registerSecret(token.accessToken);
            co_return token;
        }
        if (result.status != 400 && result.status != 401)
            throw UserFacingError(QStringLiteral("BetaSeries device token failed (%1)").arg(result.status));
        const QString code = firstErrorCode(decodeBody(text));
        if (code == QLatin1String("expired_token") || code == QLatin1String("expired"))
            throw UserFacingError(kBetaseriesExpired);
        if (code == QLatin1String("access_denied") || code == QLatin1String("denied"))
            throw UserFacingError(QStringLiteral("BetaSeries authorization denied"));
        if (code == QLatin1String("slow_down"))
            interval = std::clamp(interval * 2, kBetaseriesMinSlowDown, kBetaseriesMaxPoll);
        QCoro::Task<> waiting = betaseriesWait(clock, interval * 1000);
        co_await waiting;
    }
}

// ---- Member shows

QCoro::Task<BetaseriesUserLists> BetaseriesClient::getUserLists(BetaseriesCredentials credentials) const {
    BetaseriesUserLists lists;
    if (!credentials.isAuthenticated())
        co_return lists;
    QCoro::Task<std::vector<BetaseriesShowHit>> watching = memberShows(credentials, QStringLiteral("current"));
    lists.watching = co_await watching;
    QCoro::Task<std::vector<BetaseriesShowHit>> plan = memberShows(credentials, QStringLiteral("not_started"));
    lists.planToWatch = co_await plan;
    QCoro::Task<std::vector<BetaseriesShowHit>> stopped = memberShows(credentials, QStringLiteral("stopped"));
    lists.dropped = co_await stopped;
    QCoro::Task<std::vector<BetaseriesShowHit>> completed = memberShows(credentials, QStringLiteral("completed"));
    lists.completed = co_await completed;
    co_return lists;
}

QCoro::Task<std::vector<BetaseriesShowHit>> BetaseriesClient::memberShows(BetaseriesCredentials credentials,
                                                                          QString status) const {
    std::vector<BetaseriesShowHit> out;
    if (!credentials.isAuthenticated())
        co_return out;
    const TrackerStatusKind kind = BetaseriesShowHit::statusFromApiFilter(status);
    for (int page = 0; page < kMaxPages; ++page) {
        const FormFields query{{QStringLiteral("status"), status},
                               {QStringLiteral("limit"), QString::number(kPageSize)},
                               {QStringLiteral("offset"), QString::number(page * kPageSize)},
                               {QStringLiteral("order"), QStringLiteral("last_seen")},
                               {QStringLiteral("summary"), QStringLiteral("true")},
                               {QStringLiteral("includes"), QStringLiteral("user")}};
        QCoro::Task<HttpResult> fetching =
            send(HttpRequest::get(url(QStringLiteral("/shows/member"), query), frameHeaders(credentials)));
        const HttpResult result = co_await fetching;
        if (result.status >= 400)
            throw UserFacingError(
                QStringLiteral("BetaSeries member shows (%1) failed (%2)").arg(status).arg(result.status));
        const std::optional<Json> body = decodeBody(bodyTextOf(result));
        if (!body || !body->is_object())
            throw UserFacingError(QStringLiteral("BetaSeries member shows (%1) returned unexpected body").arg(status));
        const Json *showsValue = fields::present(*body, "shows");
        if (showsValue && !showsValue->is_array())
            throw UserFacingError(QStringLiteral("BetaSeries member shows (%1) returned unexpected body").arg(status));
        const Json *shows = showsValue;
        if (!shows || shows->empty())
            break;
        for (const Json &show : *shows) {
            if (!show.is_object())
                continue;
            try {
                if (std::optional<BetaseriesShowHit> hit = BetaseriesShowHit::fromApiShow(show, kind))
                    out.push_back(std::move(*hit));
            } catch (const DecodeError &) {
                // An unusable show is left out; it still counts towards the page.
            }
        }
        // Raw entries count: one unusable show on a full page still means more pages.
        if (shows->size() < std::size_t(kPageSize))
            break;
    }
    co_return out;
}

} // namespace kivo
