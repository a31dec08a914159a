/*
 * Signs in to the server and supplies what the other operations build on: addresses, signed
 * headers, sending a request and reading its JSON. A device id must be set first, because building
 * headers throws without one. Requests made with a session go through fetchJson, which sorts the
 * outcome into JSON, nothing or an exception; authenticate sends its own request, since it has no
 * session yet and treats each error status as a failed sign-in. The session it returns is passed
 * back in by callers and is not kept here, though its token is handed to the log redactor and the
 * image cache.
 */
#include "services/media_server/jellyfin_client.h"

#include "core/errors.h"
#include "core/json_read.h"
#include "core/uri.h"
#include "services/diagnostics/log_redactor.h"
#include "services/images/kivo_image_cache.h"
#include "services/media_server/media_server_json.h"

#include <nlohmann/json.hpp>

namespace kivo {
namespace {

constexpr QLatin1String kJellyfinClientName("KIVO");
constexpr QLatin1String kJellyfinDeviceName("Android");
constexpr QLatin1String kJellyfinVersion("0.1.0");

QString quotedPair(QLatin1String name, const QString &value) {
    return name + QStringLiteral("=\"") + value + QLatin1Char('"');
}

} // namespace

// A null clock becomes the system clock, so m_clock can be used without a check.
JellyfinClient::JellyfinClient(std::shared_ptr<HttpClient> httpClient, bool isEmby, Clock *clock)
    : m_http(std::move(httpClient)), m_isEmby(isEmby), m_clock(clock ? clock : &Clock::system()) {}

JellyfinClient::~JellyfinClient() = default;

QString JellyfinClient::serviceWord() const {
    return m_isEmby ? QStringLiteral("Emby") : QStringLiteral("Jellyfin");
}

// mapItem starts its item ids with this word, so changing it changes the identity of the mapped
// items.
QString JellyfinClient::idPrefix() const {
    return m_isEmby ? QStringLiteral("emby") : QStringLiteral("jf");
}

// Takes back what publishArtworkHeaders gave the image cache under the same source id. The secrets
// registered with the log redactor stay registered.
void JellyfinClient::forgetSource(const QString &sourceId) {
    if (m_imageCache)
        m_imageCache->clearOriginHeaders(sourceId);
}

QString JellyfinClient::base(const IptvSource &source) {
    const QString base = normalizeMediaServerBase(source.serverUrl);
    if (base.isEmpty())
        throw UserFacingError(QStringLiteral("Server URL required"));
    return base;
}

// Without a session the result suits the sign-in request. With one, the token is sent twice: as
// the last pair of the authorization header and in a header of its own.
HttpHeaders JellyfinClient::headers(const std::optional<MediaServerSession> &session) const {
    if (m_deviceId.isEmpty())
        throw UserFacingError(serviceWord() + QStringLiteral(" device id required"));
    QStringList pairs{quotedPair(QLatin1String("Client"), kJellyfinClientName),
                      quotedPair(QLatin1String("Device"), kJellyfinDeviceName),
                      quotedPair(QLatin1String("DeviceId"), m_deviceId),
                      quotedPair(QLatin1String("Version"), kJellyfinVersion)};
    if (session)
        pairs.append(quotedPair(QLatin1String("Token"), session->token));
    // For device id "abc" and token "t" the value reads: MediaBrowser Client="KIVO",
    // Device="Android", DeviceId="abc", Version="0.1.0", Token="t".
    HttpHeaders out{{"Content-Type", "application/json"},
                    {"Accept", "application/json"},
                    {"X-Emby-Authorization",
                     (QStringLiteral("MediaBrowser ") + pairs.join(QStringLiteral(", "))).toUtf8()}};
    if (session)
        out.add("X-Emby-Token", session->token.toUtf8());
    return out;
}

// Only the query is encoded here; ids placed in the path must have gone through segment first. A
// search for "a&b" becomes "SearchTerm=a%26b", so the "&" does not start a new parameter.
QUrl JellyfinClient::address(const QString &base, const QString &path, const Query &query) {
    QString text = base + path;
    if (!query.isEmpty()) {
        QStringList pairs;
        for (const auto &[key, value] : query)
            pairs.append(Uri::encodeComponent(key) + QLatin1Char('=') + Uri::encodeComponent(value));
        text += QLatin1Char('?') + pairs.join(QLatin1Char('&'));
    }
    return QUrl(text);
}

// A "/" inside an id becomes "%2F" and so cannot split the path.
QString JellyfinClient::segment(const QString &id) {
    return Uri::encodeComponent(id);
}

// Item "a1" with the Primary tag "x9" gives base + "/Items/a1/Images/Primary?tag=x9".
std::optional<QString> JellyfinClient::primaryImageUrl(const QString &base, const QString &itemId,
                                                       const Json &item) {
    const Json *tags = media_json::field(item, "ImageTags");
    if (itemId.isEmpty() || !tags || !tags->is_object())
        return std::nullopt;
    const std::optional<QString> tag = media_json::optTextOf(*tags, "Primary");
    if (!tag)
        return std::nullopt;
    return base + QStringLiteral("/Items/") + segment(itemId) + QStringLiteral("/Images/Primary?tag=") +
           Uri::encodeComponent(*tag);
}

HttpRequest JellyfinClient::request(const QByteArray &method, const QUrl &url,
                                    const MediaServerSession &session, QByteArray body) const {
    HttpRequest out;
    out.method = method;
    out.url = url;
    out.headers = headers(session);
    out.body = std::move(body);
    return out;
}

// Returns the exception and leaves the throw to the caller. In Emby mode the step "browse" gives
// "Emby browse failed (unreadable answer)".
UserFacingError JellyfinClient::unreadable(const char *step) const {
    return UserFacingError(serviceWord() + QLatin1Char(' ') + QLatin1String(step) +
                           QStringLiteral(" failed (unreadable answer)"));
}

QCoro::Task<std::optional<Json>> JellyfinClient::fetchJson(HttpRequest request, const char *step) {
    const HttpResult result = co_await m_http->fetch(std::move(request));
    // This test has to come before the general one below, or a rejected session would look like an
    // empty result. A 404 or 500 does give nothing, which callers can turn into an empty list or
    // page.
    if (result.status == 401)
        throw MediaServerSessionRejected(serviceWord() + QLatin1Char(' ') + QLatin1String(step) +
                                         QStringLiteral(" failed (401)"));
    if (result.status >= 400)
        co_return std::nullopt;
    std::optional<Json> parsed = media_json::parseBody(result);
    if (!parsed)
        throw unreadable(step);
    co_return parsed;
}

// The token is registered both raw and percent-encoded, because in an address it can appear in
// encoded form. Catalog operations call this before their first request too, so a session that did
// not come from authenticate in this run is covered as well.
void JellyfinClient::publishArtworkHeaders(const IptvSource &source, const MediaServerSession &session) {
    LogRedactor::instance().registerSecrets({session.token, Uri::encodeComponent(session.token)});
    if (m_imageCache)
        m_imageCache->setOriginHeaders(source.id, base(source), {{"X-Emby-Token", session.token.toUtf8()}});
}

// The second argument is ignored: the address comes from the source alone.
QCoro::Task<MediaServerSession> JellyfinClient::authenticate(IptvSource source, std::optional<QString>) {
    // Holds a shared owner across the wait, so the members used after it are still there when the
    // answer arrives.
    const std::shared_ptr<JellyfinClient> keep = keepAlive();
    const QString serverBase = base(source);
    const QString user = source.username.value_or(QString()).trimmed();
    if (user.isEmpty())
        throw UserFacingError(QStringLiteral("Username required"));
    // The password is sent untrimmed, and a missing one as an empty string, unlike the user name,
    // which is trimmed and must not be blank.
    HttpRequest post =
        HttpRequest::post(address(serverBase, QStringLiteral("/Users/AuthenticateByName")),
                          media_json::bytesOf(Json{{"Username", json::toStd(user)},
                                                   {"Pw", json::toStd(source.password.value_or(QString()))}}),
                          headers());
    // A 401 is reported like other error statuses here, as there is no session yet that could be
    // rejected.
    const HttpResult result = co_await m_http->fetch(std::move(post));
    if (result.status >= 400)
        throw UserFacingError(serviceWord() + QStringLiteral(" auth failed (%1)").arg(result.status));
    const std::optional<Json> answer = media_json::parseBody(result);
    if (!answer || !answer->is_object())
        throw UserFacingError(QStringLiteral("Invalid auth response"));
    const QString token = media_json::textOf(*answer, "AccessToken");
    const Json *account = media_json::field(*answer, "User");
    const QString userId = account && account->is_object() ? media_json::textOf(*account, "Id") : QString();
    // Both values are required: the token signs later requests and the user id is part of their
    // "/Users/<id>" paths.
    if (token.isEmpty() || userId.isEmpty())
        throw UserFacingError(QStringLiteral("Invalid auth response"));
    // A server that sends no name is shown under the name of the source.
    MediaServerSession session{
        userId, token, media_json::optTextOf(*answer, "ServerName").value_or(source.name), std::nullopt};
    publishArtworkHeaders(source, session);
    co_return session;
}

// The text form belongs to JellyfinLiveServerItemId, which also parses it, so writing and reading
// cannot drift apart.
QString JellyfinClient::liveServerItemId(const QString &channelId, std::optional<DateTime> startAt) {
    return JellyfinLiveServerItemId{channelId.trimmed(), startAt}.toString();
}

std::optional<JellyfinLiveServerItemId> JellyfinClient::parseLiveServerItemId(const QString &itemId) {
    return JellyfinLiveServerItemId::parse(itemId);
}

} // namespace kivo
