// Session layer of the Stalker client: box identity, API path discovery,
// handshake, profile step, session reuse and the request routine.
#include "services/iptv/stalker_client_state.h"

#include "core/errors.h"
#include "core/json_answer.h"
#include "core/json_read.h"
#include "core/uri.h"
#include "services/diagnostics/log_redactor.h"
#include "services/network/network_error.h"
#include "services/network/response_text.h"

#include <QUrl>
#include <exception>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

const QString kRateLimited = QStringLiteral("Portal rate limited (429). Try again in a minute.");

const QByteArray kUserAgent = QByteArrayLiteral("Mozilla/5.0 (QtEmbedded; U; Linux; C) AppleWebKit/533.3 "
                                                "(KHTML, like Gecko) MAG200 stbapp ver: 2 rev: 250 "
                                                "Safari/533.3");

// What the box reports in its profile step.
const QString kImageDescription = QStringLiteral(
    "ImageDescription: 0.2.18-r14-pub-250; ImageDate: Fri Jan 15 15:20:44 EET 2016; PORTAL version: 5.6.0; "
    "API Version: JS API version: 328; STB API version: 134; Player Engine version: 0x566");

bool endsWithC(const QString &portal) {
    return portal.endsWith(QLatin1String("/c"));
}

QUrl requestUrl(const QString &base, const QString &apiPath, const PortalQuery &query) {
    return QUrl::fromEncoded(
        (base + apiPath + QLatin1Char('?') + StalkerClient::encodeQuery(query)).toUtf8());
}

HttpRequest request(QByteArray method, QUrl url, HttpHeaders headers, std::chrono::milliseconds timeout,
                    WorkPriority priority) {
    HttpRequest req;
    req.method = std::move(method);
    req.url = std::move(url);
    req.headers = std::move(headers);
    req.options.timeout = timeout;
    req.options.priority = priority;
    return req;
}

std::optional<Json> parseObject(const HttpResult &result, bool rejectAuthorizationFailed) {
    const std::optional<QString> text = responseText(result);
    if (!text)
        return std::nullopt;
    if (rejectAuthorizationFailed && text->contains(QLatin1String("Authorization failed")))
        return std::nullopt;
    try {
        Json value = json::parseAnswer(*text);
        if (value.is_object())
            return value;
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

// An answer of a portal request: an object, or nothing for an error status,
// an "Authorization failed" body or anything that is not a JSON object.
std::optional<Json> answerObject(const HttpResult &result) {
    if (result.status >= 400)
        return std::nullopt;
    return parseObject(result, true);
}

QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const UserFacingError &e) {
        return e.message();
    } catch (const NetworkError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

} // namespace

QString stalkerText(const Json &object, std::string_view key) {
    const Json *value = json::find(object, key);
    if (!value || value->is_null())
        return {};
    return json::textForm(*value).trimmed();
}

const QStringList &StalkerClient::apiPaths() {
    static const QStringList paths{QStringLiteral("server/load.php"), QStringLiteral("portal.php"),
                                   QStringLiteral("stalker_portal/server/load.php")};
    return paths;
}

StalkerClient::StalkerClient(std::shared_ptr<HttpClient> http, Clock &clock)
    : m_state(std::make_shared<State>(State{std::move(http), &clock, {}, {}})) {}

StalkerClient::~StalkerClient() = default;

QString StalkerClient::normalizeMac(const QString &text) {
    QString digits;
    for (const QChar c : text) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
            (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
            (c >= QLatin1Char('A') && c <= QLatin1Char('F')))
            digits.append(c.toUpper());
    }
    if (digits.size() != 12)
        throw UserFacingError(
            QStringLiteral("Enter a valid MAC address (12 hex digits, e.g. 00:1A:79:12:34:56)"));
    QStringList pairs;
    for (int i = 0; i < 12; i += 2)
        pairs.append(digits.mid(i, 2));
    return pairs.join(QLatin1Char(':'));
}

QString StalkerClient::normalizePortal(const QString &address) {
    QString portal = address.trimmed();
    while (portal.endsWith(QLatin1Char('/')))
        portal.chop(1);
    return portal;
}

QString StalkerClient::cacheKey(const QString &portal, const QString &mac) {
    return normalizePortal(portal) + QLatin1Char('|') + mac;
}

HttpHeaders StalkerClient::headers(const QString &mac, const QString &portal,
                                   const std::optional<QString> &sn, const QString &token) {
    QString cookie = QStringLiteral("mac=") + Uri::encodeComponent(mac) +
                     QStringLiteral("; stb_lang=en; timezone=Europe%2FParis");
    if (sn && !sn->trimmed().isEmpty())
        cookie += QStringLiteral("; sn=") + sn->trimmed();
    QString referer = normalizePortal(portal);
    if (endsWithC(referer))
        referer.chop(2);
    referer += QStringLiteral("/c/");
    return HttpHeaders{
        {"User-Agent", kUserAgent},
        {"Accept", "*/*"},
        {"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"},
        {"X-User-Agent", "Model: MAG250; Link: WiFi"},
        {"Authorization", "Bearer " + token.toUtf8()},
        {"Cookie", cookie.toUtf8()},
        {"Referer", referer.toUtf8()},
    };
}

QString StalkerClient::encodeQuery(const PortalQuery &query) {
    QStringList pairs;
    pairs.reserve(query.size());
    for (const auto &[key, value] : query)
        pairs.append(Uri::encodeForm(key) + QLatin1Char('=') + Uri::encodeForm(value));
    return pairs.join(QLatin1Char('&'));
}

// A token, or nothing when the portal turns the box away. Throws on a rate
// limit, a timeout or a network failure.
QCoro::Task<std::optional<QString>>
StalkerClient::State::tryHandshake(std::shared_ptr<State> self, QString apiPath, QString base, QString mac,
                                   QString portal, std::optional<QString> sn, WorkPriority priority) {
    const PortalQuery query{{QStringLiteral("type"), QStringLiteral("stb")},
                            {QStringLiteral("action"), QStringLiteral("handshake")},
                            {QStringLiteral("prehash"), QStringLiteral("0")},
                            {QStringLiteral("token"), QString()},
                            {QStringLiteral("JsHttpRequest"), QStringLiteral("1-xml")}};
    HttpResult result = co_await self->http->fetch(request("GET", requestUrl(base, apiPath, query),
                                                           StalkerClient::headers(mac, portal, sn),
                                                           kHandshakeTimeout, priority));
    if (result.status == 429)
        throw UserFacingError(kRateLimited);
    if (result.status >= 400)
        co_return std::nullopt;
    const std::optional<Json> answer = parseObject(result, false);
    if (!answer)
        co_return std::nullopt;
    const Json *js = json::find(*answer, "js");
    if (!js || !js->is_object())
        co_return std::nullopt;
    const QString token = stalkerText(*js, "token");
    if (token.isEmpty())
        co_return std::nullopt;
    co_return token;
}

QCoro::Task<> StalkerClient::State::ensureProfile(std::shared_ptr<State> self, StalkerSession session,
                                                  WorkPriority priority) {
    const PortalQuery query{{QStringLiteral("type"), QStringLiteral("stb")},
                            {QStringLiteral("action"), QStringLiteral("get_profile")},
                            {QStringLiteral("hd"), QStringLiteral("1")},
                            {QStringLiteral("ver"), kImageDescription},
                            {QStringLiteral("num_banks"), QStringLiteral("2")},
                            {QStringLiteral("sn"), session.sn.value_or(QString())},
                            {QStringLiteral("stb_type"), QStringLiteral("MAG250")},
                            {QStringLiteral("image_version"), QStringLiteral("218")},
                            {QStringLiteral("auth_second_step"), QStringLiteral("1")},
                            {QStringLiteral("hw_version"), QStringLiteral("1.7-BD-00")},
                            {QStringLiteral("hw_version_2"), QStringLiteral("1.7-BD-00")},
                            {QStringLiteral("device_id"), QString()},
                            {QStringLiteral("device_id2"), QString()},
                            {QStringLiteral("signature"), QString()},
                            {QStringLiteral("api_signature"), QStringLiteral("262")}};
    try {
        co_await fetch(self, std::move(session), query, kRequestTimeout, priority);
    } catch (const std::exception &) {
        // The step only announces the box; its answer does not matter.
    }
}

QCoro::Task<StalkerSession> StalkerClient::State::startSession(std::shared_ptr<State> self, QString key,
                                                               QString token, QString base, QString apiPath,
                                                               QString portal, QString mac,
                                                               std::optional<QString> sn,
                                                               WorkPriority priority) {
    StalkerSession session{std::move(token),  std::move(base), std::move(apiPath),
                           std::move(portal), std::move(mac),  std::move(sn)};
    co_await ensureProfile(self, session, priority);
    self->sessions.insert(key, CachedSession{session, self->clock->nowUs() + kSessionLifetimeMs * 1000});
    co_return session;
}

QCoro::Task<StalkerSession> StalkerClient::State::open(std::shared_ptr<State> self, QString portal,
                                                       QString mac, std::optional<QString> sn,
                                                       WorkPriority priority) {
    const QString key = StalkerClient::cacheKey(portal, mac);
    if (auto it = self->sessions.constFind(key); it != self->sessions.constEnd()) {
        if (it->expiresUs > self->clock->nowUs())
            co_return it->session;
    }

    if (auto it = self->paths.constFind(key); it != self->paths.constEnd()) {
        const PathEntry known = *it;
        const std::optional<QString> token =
            co_await tryHandshake(self, known.apiPath, known.base, mac, portal, sn, priority);
        if (token)
            co_return co_await startSession(self, key, *token, known.base, known.apiPath, portal, mac, sn,
                                            priority);
        self->paths.remove(key);
        self->sessions.remove(key);
    }

    const QString normalized = StalkerClient::normalizePortal(portal);
    const QStringList bases{normalized + QLatin1Char('/'), endsWithC(normalized)
                                                               ? normalized.chopped(2) + QLatin1Char('/')
                                                               : normalized + QStringLiteral("/c/")};
    std::optional<QString> lastError;
    for (const QString &base : bases) {
        for (const QString &apiPath : StalkerClient::apiPaths()) {
            std::optional<QString> token;
            std::exception_ptr failure;
            try {
                token = co_await tryHandshake(self, apiPath, base, mac, portal, sn, priority);
            } catch (const std::exception &) {
                failure = std::current_exception();
            }
            if (failure) {
                lastError = errorText(failure);
                if (lastError->contains(QLatin1String("rate limited")))
                    std::rethrow_exception(failure);
                continue;
            }
            if (!token)
                continue;
            self->paths.insert(key, PathEntry{apiPath, base});
            co_return co_await startSession(self, key, *token, base, apiPath, portal, mac, sn, priority);
        }
    }
    QString message = QStringLiteral("Stalker handshake failed");
    if (lastError)
        message += QStringLiteral(": ") + *lastError;
    throw UserFacingError(message);
}

QCoro::Task<StalkerSession> StalkerClient::State::sessionFor(std::shared_ptr<State> self, IptvSource source,
                                                             WorkPriority priority) {
    const QString portal = source.serverUrl.value_or(QString()).trimmed();
    if (portal.isEmpty())
        throw UserFacingError(QStringLiteral("Portal URL is missing"));
    const QString mac = StalkerClient::normalizeMac(source.username.value_or(QString()));
    std::optional<QString> sn;
    if (const QString serial = source.password.value_or(QString()).trimmed(); !serial.isEmpty())
        sn = serial;
    // The MAC address is the account credential.
    LogRedactor::instance().registerSecrets({mac, Uri::encodeComponent(mac), sn.value_or(QString())});
    co_return co_await open(self, portal, mac, sn, priority);
}

QCoro::Task<std::optional<Json>> StalkerClient::State::fetch(std::shared_ptr<State> self,
                                                             StalkerSession session, PortalQuery query,
                                                             std::chrono::milliseconds timeout,
                                                             WorkPriority priority) {
    bool marked = false;
    for (auto &[key, value] : query) {
        if (key == QLatin1String("JsHttpRequest")) {
            value = QStringLiteral("1-xml");
            marked = true;
        }
    }
    if (!marked)
        query.append({QStringLiteral("JsHttpRequest"), QStringLiteral("1-xml")});

    const QUrl url = requestUrl(session.base, session.apiPath, query);
    const HttpHeaders headers =
        StalkerClient::headers(session.mac, session.portal, session.sn, session.token);
    try {
        HttpResult result = co_await self->http->fetch(request("GET", url, headers, timeout, priority));
        if (std::optional<Json> answer = answerObject(result))
            co_return answer;
    } catch (const NetworkError &) {
    }
    try {
        HttpRequest post = request("POST", url, headers, timeout, priority);
        post.body = StalkerClient::encodeQuery(query).toUtf8();
        HttpResult result = co_await self->http->fetch(std::move(post));
        co_return answerObject(result);
    } catch (const NetworkError &) {
        co_return std::nullopt;
    }
}

QCoro::Task<Json> StalkerClient::State::fetchRetry(std::shared_ptr<State> self, StalkerSession session,
                                                   PortalQuery query, std::chrono::milliseconds timeout,
                                                   WorkPriority priority) {
    if (std::optional<Json> answer = co_await fetch(self, session, query, timeout, priority))
        co_return std::move(*answer);
    self->sessions.remove(StalkerClient::cacheKey(session.portal, session.mac));
    const StalkerSession fresh = co_await open(self, session.portal, session.mac, session.sn, priority);
    if (std::optional<Json> answer = co_await fetch(self, fresh, query, timeout, priority))
        co_return std::move(*answer);
    QString action = QStringLiteral("request");
    for (const auto &[key, value] : query) {
        if (key == QLatin1String("action")) {
            action = value;
            break;
        }
    }
    throw UserFacingError(QStringLiteral("Stalker authorization failed for ") + action);
}

QCoro::Task<> StalkerClient::authenticate(IptvSource source, WorkPriority priority) {
    co_await State::sessionFor(m_state, std::move(source), priority);
}

QCoro::Task<StalkerSession> StalkerClient::session(IptvSource source, WorkPriority priority) {
    return State::sessionFor(m_state, std::move(source), priority);
}

QCoro::Task<std::optional<Json>> StalkerClient::portalFetch(StalkerSession session, PortalQuery query,
                                                            std::chrono::milliseconds timeout,
                                                            WorkPriority priority) {
    return State::fetch(m_state, std::move(session), std::move(query), timeout, priority);
}

QCoro::Task<Json> StalkerClient::portalFetchRetry(StalkerSession session, PortalQuery query,
                                                  std::chrono::milliseconds timeout, WorkPriority priority) {
    return State::fetchRetry(m_state, std::move(session), std::move(query), timeout, priority);
}

} // namespace kivo
