#include "services/media_server/plex_account_client.h"

#include "core/errors.h"
#include "core/json_read.h"
#include "core/uri.h"
#include "models/iptv_source.h"
#include "services/background/completion.h"
#include "services/diagnostics/log_redactor.h"
#include "services/media_server/media_server_json.h"
#include "services/media_server/plex_client.h"
#include "services/network/transient_network_error.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace kivo {
namespace {

using media_json::field;
using media_json::intOf;
using media_json::isTrue;
using media_json::objectsOf;
using media_json::optTextOf;
using media_json::textOf;

QString probeFailureText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const NetworkError &e) {
        return e.message();
    } catch (const UserFacingError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

void registerToken(const QString &token) {
    if (!token.trimmed().isEmpty())
        LogRedactor::instance().registerSecret(token.trimmed());
}

} // namespace

PlexServerConnection PlexServerConnection::fromJson(const Json &object) {
    PlexServerConnection c;
    c.uri = textOf(object, "uri");
    c.local = isTrue(object, "local");
    c.relay = isTrue(object, "relay");
    c.protocol = optTextOf(object, "protocol");
    c.ipv6 = isTrue(object, "IPv6") || isTrue(object, "ipv6");
    return c;
}

PlexServerResource PlexServerResource::fromJson(const Json &object) {
    PlexServerResource r;
    r.name = textOf(object, "name").trimmed();
    if (r.name.isEmpty())
        r.name = QStringLiteral("Plex Server");
    r.clientIdentifier = textOf(object, "clientIdentifier");
    r.accessToken = textOf(object, "accessToken");
    for (const Json &connection : objectsOf(field(object, "connections"))) {
        PlexServerConnection c = PlexServerConnection::fromJson(connection);
        if (!c.uri.isEmpty())
            r.connections.append(std::move(c));
    }
    r.owned = isTrue(object, "owned");
    r.presence = isTrue(object, "presence");
    r.httpsRequired = isTrue(object, "httpsRequired");
    return r;
}

void PlexAuthWake::nudge() {
    m_nudged = true;
    if (m_pending && !m_pending->isDone())
        m_pending->complete();
}

QCoro::Task<> PlexAuthWake::waitOrTimeout() {
    if (m_nudged) {
        m_nudged = false;
        co_return;
    }
    auto pending = std::make_shared<Completion>();
    m_pending = pending;
    Clock::Timer timer = m_clock->callAfter(kWaitMs, nullptr, [pending] { pending->complete(); });
    QCoro::Task<> waiting = pending->wait();
    co_await waiting;
    timer.cancel();
    if (m_pending == pending)
        m_pending.reset();
    m_nudged = false;
}

PlexAccountClient::PlexAccountClient(std::shared_ptr<HttpClient> http, PlexWebServices services, Clock *clock)
    : m_http(std::move(http)), m_services(std::move(services)), m_clock(clock ? clock : &Clock::system()) {}

HttpHeaders PlexAccountClient::headers(const QString &clientIdentifier,
                                       const std::optional<QString> &token) const {
    HttpHeaders out{
        {"Accept", "application/json"},         {"X-Plex-Product", product.toUtf8()},
        {"X-Plex-Version", version.toUtf8()},   {"X-Plex-Client-Identifier", clientIdentifier.toUtf8()},
        {"X-Plex-Device", deviceName.toUtf8()}, {"X-Plex-Device-Name", deviceName.toUtf8()},
        {"X-Plex-Platform", "Android"},         {"X-Plex-Provides", "player"}};
    if (token && !token->isEmpty())
        out.add("X-Plex-Token", token->toUtf8());
    return out;
}

QUrl PlexAccountClient::accountUrl(const QString &path, const QList<QPair<QString, QString>> &query) const {
    return PlexClient::address(normalizeMediaServerBase(m_services.account), path, query);
}

QCoro::Task<PlexPinRequest> PlexAccountClient::createPin(QString clientIdentifier) {
    const std::shared_ptr<PlexAccountClient> keep = keepAlive();
    HttpRequest request = HttpRequest::post(accountUrl(QStringLiteral("/api/v2/pins"), {{"strong", "true"}}),
                                            {}, headers(clientIdentifier));
    request.options.priority = WorkPriority::interactive;
    QCoro::Task<HttpResult> asking = m_http->fetch(std::move(request));
    const HttpResult result = co_await asking;
    if (result.status >= 400)
        throw UserFacingError(QStringLiteral("Plex PIN failed (%1)").arg(result.status));
    const std::optional<Json> body = media_json::parseBody(result);
    const Json *id = body && body->is_object() ? field(*body, "id") : nullptr;
    const QString code = body && body->is_object() ? textOf(*body, "code") : QString();
    if (!id || !id->is_number() || code.isEmpty())
        throw UserFacingError(QStringLiteral("Plex PIN response incomplete"));
    PlexPinRequest pin;
    pin.id = intOf(*body, "id").value_or(0);
    pin.code = code;
    pin.clientID = clientIdentifier;
    pin.authUrl = normalizeMediaServerBase(m_services.signInPage) + QStringLiteral("/auth#?") +
                  Uri::buildFormQuery({{QStringLiteral("clientID"), clientIdentifier},
                                       {QStringLiteral("code"), code},
                                       {QStringLiteral("context[device][product]"), product}});
    co_return pin;
}

QCoro::Task<std::optional<QString>> PlexAccountClient::checkPin(PlexPinRequest request) {
    HttpRequest check = HttpRequest::get(
        accountUrl(QStringLiteral("/api/v2/pins/") + QString::number(request.id), {{"code", request.code}}),
        headers(request.clientID));
    check.options.priority = WorkPriority::interactive;
    QCoro::Task<HttpResult> asking = m_http->fetch(std::move(check));
    const HttpResult result = co_await asking;
    if (result.status >= 400)
        throw UserFacingError(QStringLiteral("Plex PIN check failed (%1)").arg(result.status));
    const std::optional<Json> body = media_json::parseBody(result);
    if (!body || !body->is_object())
        co_return std::nullopt;
    const Json *token = field(*body, "authToken");
    if (!token || !token->is_string())
        co_return std::nullopt;
    const QString text = json::toQString(token->get<std::string>());
    if (text.isEmpty())
        co_return std::nullopt;
    registerToken(text);
    co_return text;
}

QCoro::Task<QString> PlexAccountClient::waitForAuthToken(PlexPinRequest request,
                                                         std::function<bool()> cancelled,
                                                         std::shared_ptr<PlexAuthWake> wake) {
    const std::shared_ptr<PlexAccountClient> keep = keepAlive();
    Clock *clock = m_clock;
    if (!wake)
        wake = std::make_shared<PlexAuthWake>(*clock);
    const std::int64_t deadlineMs =
        clock->monotonicMs() + std::chrono::duration_cast<std::chrono::milliseconds>(kSignInDeadline).count();
    const auto isCancelled = [&cancelled] { return cancelled && cancelled(); };
    for (;;) {
        if (clock->monotonicMs() >= deadlineMs)
            throw UserFacingError(QStringLiteral("Plex sign-in timed out"));
        if (isCancelled())
            throw UserFacingError(QStringLiteral("Plex sign-in cancelled"));
        std::optional<QString> token;
        try {
            QCoro::Task<std::optional<QString>> checking = checkPin(request);
            token = co_await checking;
        } catch (const std::exception &e) {
            if (!isTransientNetworkError(e))
                throw;
        }
        if (token)
            co_return std::move(*token);
        QCoro::Task<> waiting = wake->waitOrTimeout();
        co_await waiting;
        if (isCancelled())
            throw UserFacingError(QStringLiteral("Plex sign-in cancelled"));
    }
}

QCoro::Task<QList<PlexServerResource>> PlexAccountClient::listServers(QString accountToken,
                                                                      QString clientIdentifier) {
    const std::shared_ptr<PlexAccountClient> keep = keepAlive();
    registerToken(accountToken);
    HttpRequest request = HttpRequest::get(
        accountUrl(QStringLiteral("/api/v2/resources"), {{"includeHttps", "1"}, {"includeRelay", "1"}}),
        headers(clientIdentifier, accountToken.trimmed()));
    request.options.priority = WorkPriority::interactive;
    QCoro::Task<HttpResult> asking = m_http->fetch(std::move(request));
    const HttpResult result = co_await asking;
    if (result.status >= 400)
        throw UserFacingError(QStringLiteral("Plex servers failed (%1)").arg(result.status));
    const std::optional<Json> body = media_json::parseBody(result);
    if (!body)
        throw UserFacingError(QStringLiteral("Plex servers failed (unreadable answer)"));
    QList<Json> entries;
    if (body->is_array()) {
        entries = objectsOf(&*body);
    } else if (body->is_object()) {
        const Json *inner = field(*body, "MediaContainer");
        const Json &holder = inner && inner->is_object() ? *inner : *body;
        entries = objectsOf(field(holder, "Device"));
    }
    QList<PlexServerResource> out;
    for (const Json &entry : entries) {
        const QString provides = textOf(entry, "provides");
        const QString productName = textOf(entry, "product");
        if (!provides.contains(QLatin1String("server")) &&
            !productName.toLower().contains(QLatin1String("plex media server")))
            continue;
        PlexServerResource resource = PlexServerResource::fromJson(entry);
        if (resource.clientIdentifier.isEmpty() || resource.accessToken.isEmpty() ||
            resource.connections.isEmpty())
            continue;
        registerToken(resource.accessToken);
        out.append(std::move(resource));
    }
    std::stable_sort(out.begin(), out.end(), [](const PlexServerResource &a, const PlexServerResource &b) {
        if (a.owned != b.owned)
            return a.owned;
        if (a.presence != b.presence)
            return a.presence;
        return a.name.toLower() < b.name.toLower();
    });
    co_return out;
}

// | local, direct 0 | remote, direct 20 | local relay 40 | remote relay 60 |
// plus 5 for IPv6, 30 for plain http where the server requires https, and
// 2 for a local https address where it does not.
int PlexAccountClient::connectionRank(const PlexServerResource &resource,
                                      const PlexServerConnection &connection) {
    int rank = connection.local ? (connection.relay ? 40 : 0) : (connection.relay ? 60 : 20);
    if (connection.ipv6)
        rank += 5;
    const QString protocol = connection.protocol.value_or(QString());
    if (resource.httpsRequired && protocol == QLatin1String("http"))
        rank += 30;
    if (!resource.httpsRequired && protocol == QLatin1String("https") && connection.local)
        rank += 2;
    return rank;
}

QList<PlexServerConnection> PlexAccountClient::orderedConnections(const PlexServerResource &resource) {
    QList<PlexServerConnection> out = resource.connections;
    std::stable_sort(out.begin(), out.end(),
                     [&](const PlexServerConnection &a, const PlexServerConnection &b) {
                         return connectionRank(resource, a) < connectionRank(resource, b);
                     });
    return out;
}

QStringList PlexAccountClient::orderedConnectionUris(const PlexServerResource &resource) {
    QStringList out;
    for (const PlexServerConnection &c : orderedConnections(resource))
        if (const QString uri = normalizeMediaServerBase(c.uri); !uri.isEmpty())
            out.append(uri);
    return out;
}

std::optional<QString> PlexAccountClient::preferredRemoteUri(const PlexServerResource &resource) {
    const QList<PlexServerConnection> ordered = orderedConnections(resource);
    for (const PlexServerConnection &c : ordered)
        if (!c.local && !c.relay && !normalizeMediaServerBase(c.uri).isEmpty())
            return normalizeMediaServerBase(c.uri);
    for (const PlexServerConnection &c : ordered)
        if (!c.local && !normalizeMediaServerBase(c.uri).isEmpty())
            return normalizeMediaServerBase(c.uri);
    return std::nullopt;
}

QCoro::Task<QString> PlexAccountClient::resolveReachableUrl(PlexServerResource resource,
                                                            QString clientIdentifier) {
    const std::shared_ptr<PlexAccountClient> keep = keepAlive();
    const QStringList uris = orderedConnectionUris(resource);
    if (uris.isEmpty())
        throw UserFacingError(QStringLiteral("No connections listed for ") + resource.name);
    const QString expected = resource.clientIdentifier.trimmed();
    // The probe goes without the server's token: an address gets it only
    // once it answered as this server.
    const HttpHeaders probeHeaders = headers(clientIdentifier);
    std::optional<QString> lastError;
    for (const QString &uri : uris) {
        HttpRequest probe =
            HttpRequest::get(PlexClient::address(uri, QStringLiteral("/identity")), probeHeaders);
        probe.options.timeout = m_probeTimeout;
        probe.options.priority = WorkPriority::interactive;
        std::exception_ptr failure;
        HttpResult result;
        try {
            QCoro::Task<HttpResult> asking = m_http->fetch(std::move(probe));
            result = co_await asking;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            lastError = probeFailureText(failure);
            continue;
        }
        if (result.status >= 400) {
            lastError = QStringLiteral("HTTP %1").arg(result.status);
            continue;
        }
        QString machineId;
        if (const std::optional<Json> c = PlexClient::container(result))
            machineId = textOf(*c, "machineIdentifier").trimmed();
        if (!expected.isEmpty() && machineId != expected) {
            lastError = QStringLiteral("another server answered");
            continue;
        }
        co_return uri;
    }
    QString message = QStringLiteral("Could not reach ") + resource.name;
    if (lastError)
        message += QStringLiteral(" (") + *lastError + QLatin1Char(')');
    throw UserFacingError(message);
}

} // namespace kivo
