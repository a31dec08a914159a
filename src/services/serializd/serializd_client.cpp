/*
 * Reads and writes a user's Serializd data over the site's web API: sign-in, the five show lists,
 * season ids and the episode log. Requests get their address from url() and their headers from
 * headers(), leave through send(), and decodeMap() turns an answer into an object before any field
 * is read. The lists come either page by page under the user name or at once from the user
 * context; both routes build their hits with hitFromMap() and fill the same fields through two key
 * tables. Login and list reads report failure by throwing, while the token check and the season
 * lookup turn it into none.
 */
#include "services/serializd/serializd_client.h"

#include "core/errors.h"
#include "core/json_answer.h"
#include "core/uri.h"
#include "models/json_fields.h"
#include "services/diagnostics/log_redactor.h"
#include "services/network/response_text.h"
#include "services/network/service_base.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace kivo {
namespace {

constexpr QLatin1String kSerializdApiBase("https://www.serializd.com/api");
constexpr QLatin1String kSerializdWebOrigin("https://www.serializd.com");
constexpr QLatin1String kTmdbImageBase("https://image.tmdb.org");
// The product is 33,554,432, which fits an int before it widens to qint64. send() passes it along
// with each request.
constexpr qint64 kSerializdMaxAnswerBytes = 32 * 1024 * 1024;

// Ties a list's key to the status its hits get and to the member that stores them. The pointer to
// member lets one loop fill five differently named vectors.
struct SerializdList {
    const char *key;
    TrackerStatusKind status;
    std::vector<SerializdShowHit> SerializdUserLists::*field;
};

// The keys go into the request path as they stand, and the row order is the order of the requests.
// Paused shows map to hold and watched ones to completed.
const SerializdList kSerializdLists[] = {
    {"currently_watching_page", TrackerStatusKind::watching, &SerializdUserLists::currentlyWatching},
    {"watchlistpage_v2", TrackerStatusKind::watchlist, &SerializdUserLists::watchlist},
    {"dropped_shows_page", TrackerStatusKind::dropped, &SerializdUserLists::dropped},
    {"paused_shows_page", TrackerStatusKind::hold, &SerializdUserLists::paused},
    {"watchedpage_v2", TrackerStatusKind::completed, &SerializdUserLists::watched},
};

struct SerializdContextList {
    const char *key;
    TrackerStatusKind status;
    std::vector<SerializdShowHit> SerializdUserLists::*field;
};

// Here the keys name arrays inside the answer's "context" object. Statuses and fields must agree
// with the table above, or a show's list would depend on which route delivered it.
const SerializdContextList kSerializdContextLists[] = {
    {"currentlyWatching", TrackerStatusKind::watching, &SerializdUserLists::currentlyWatching},
    {"watchlist", TrackerStatusKind::watchlist, &SerializdUserLists::watchlist},
    {"droppedShows", TrackerStatusKind::dropped, &SerializdUserLists::dropped},
    {"pausedShows", TrackerStatusKind::hold, &SerializdUserLists::paused},
    {"watched", TrackerStatusKind::completed, &SerializdUserLists::watched},
};

// A number's integer part; none for anything else.
std::optional<std::int64_t> truncatedNumber(const Json *value) {
    // A null pointer is accepted so that a lookup's result can be passed in unchecked. Digits
    // inside a JSON string do not count as a number.
    if (!value || !value->is_number())
        return std::nullopt;
    // Reading as double takes integers and fractions alike; the fraction is cut toward zero, so
    // 12.9 gives 12 and -0.5 gives 0.
    const double d = value->get<double>();
    if (!std::isfinite(d))
        return std::nullopt;
    return std::int64_t(std::trunc(d));
}

// None means the key is missing or null; a blank value gives an empty string instead. Callers that
// treat both alike add value_or(QString()).
std::optional<QString> trimmedString(const Json &object, const char *key) {
    const Json *value = fields::present(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    return json::textForm(*value).trimmed();
}

// The value under `key` when it is of that kind; none otherwise.
const Json *serializdArray(const Json &object, const char *key) {
    const Json *v = fields::present(object, key);
    return v && v->is_array() ? v : nullptr;
}

const Json *serializdObject(const Json &object, const char *key) {
    const Json *v = fields::present(object, key);
    return v && v->is_object() ? v : nullptr;
}

HttpRequest postSerializdJson(const QUrl &url, const Json &body, HttpHeaders headers) {
    return HttpRequest::post(url, QByteArray::fromStdString(body.dump()), std::move(headers));
}

} // namespace

SerializdEndpoints SerializdEndpoints::fromEnvironment() {
    return {serviceBaseFromEnvironment("KIVO_SERIALIZD_API_BASE", kSerializdApiBase),
            serviceBaseFromEnvironment("KIVO_SERIALIZD_WEB_ORIGIN", kSerializdWebOrigin),
            serviceBaseFromEnvironment("KIVO_TMDB_IMAGE_BASE", kTmdbImageBase)};
}

SerializdClient::SerializdClient(std::shared_ptr<HttpClient> http, bool ownsHttp, SerializdEndpoints endpoints)
    : m_http(std::move(http)), m_ownsHttp(ownsHttp), m_endpoints(std::move(endpoints)) {
    // Paths are appended with their own leading slash, so a base that kept a trailing one would
    // lead to "/api//login".
    m_endpoints.apiBase = serviceBaseWithoutSlash(m_endpoints.apiBase);
    m_endpoints.webOrigin = serviceBaseWithoutSlash(m_endpoints.webOrigin);
    m_endpoints.tmdbImageBase = serviceBaseWithoutSlash(m_endpoints.tmdbImageBase);
}

// Without ownership the HTTP client stays open for its other holders; a null client is skipped.
void SerializdClient::close() {
    if (m_ownsHttp && m_http)
        m_http->close();
}

// ---- The frame

HttpHeaders SerializdClient::headers(bool jsonBody, const std::optional<QString> &token) const {
    HttpHeaders h{{"Accept", "application/json, text/plain, */*"},
                  {"Origin", m_endpoints.webOrigin.toUtf8()},
                  {"Referer", m_endpoints.webOrigin.toUtf8() + "/"},
                  {"X-Requested-With", "serializd_vercel"},
                  {"User-Agent", kUserAgent}};
    if (jsonBody)
        h.add("Content-Type", "application/json");
    // An empty token sends no Authorization header at all rather than a bare "Bearer ". The token
    // is registered before the header is built, so the redactor knows it before the request
    // leaves.
    if (token && !token->isEmpty()) {
        LogRedactor::instance().registerSecret(*token);
        h.add("Authorization", "Bearer " + token->toUtf8());
    }
    return h;
}

// The path must arrive percent-encoded, since nothing is encoded here. Strict mode yields an
// invalid URL for malformed text instead of repairing it.
QUrl SerializdClient::url(const QString &path) const {
    return QUrl::fromEncoded((m_endpoints.apiBase + path).toUtf8(), QUrl::StrictMode);
}

QCoro::Task<HttpResult> SerializdClient::send(HttpRequest request) const {
    // The task gets a name before it is awaited because GCC 12 destroys temporaries of a co_await
    // expression twice. The same two steps recur in the calls below.
    QCoro::Task<HttpResult> fetching = m_http->fetch(std::move(request), kSerializdMaxAnswerBytes);
    co_return co_await fetching;
}

// The status is not judged here; callers test it before or after, depending on whether they need
// the error body.
Json SerializdClient::decodeMap(const HttpResult &result, const QString &word) {
    // Text that its declared charset cannot decode is read as UTF-8 instead of failing the call.
    const QString text = responseText(result).value_or(QString::fromUtf8(result.body)).trimmed();
    if (text.isEmpty())
        return Json::object();
    // This must come before parsing, or an HTML page would be reported as plain non-JSON. The
    // second test looks through the whole text in lower case.
    if (text.startsWith(QLatin1String("<!")) || text.toLower().contains(QLatin1String("vercel security")))
        throw UserFacingError(
            QStringLiteral("Serializd %1 blocked (wrong host or bot check). Try again later.").arg(word));
    Json body;
    try {
        body = json::parseAnswer(text);
    } catch (const DecodeError &) {
        throw UserFacingError(QStringLiteral("Serializd %1 returned non-JSON (%2)").arg(word).arg(result.status));
    }
    // An array or a bare value becomes an empty object, so callers can look up keys without
    // checking the kind first.
    return body.is_object() ? body : Json::object();
}

std::optional<QString> SerializdClient::normalizeImage(const std::optional<QString> &text) const {
    if (!text)
        return std::nullopt;
    const QString value = text->trimmed();
    if (value.isEmpty())
        return std::nullopt;
    if (value.startsWith(QLatin1Char('/')))
        return m_endpoints.tmdbImageBase + QStringLiteral("/t/p/w500") + value;
    return value;
}

// The status comes from the list being read, not from the entry, because the entry's own fields
// are not consulted for it.
std::optional<SerializdShowHit> SerializdClient::hitFromMap(const Json &entry, TrackerStatusKind status) const {
    SerializdShowHit hit;
    hit.showId = truncatedNumber(fields::firstPresent(entry, {"showId", "show_id"})).value_or(0);
    // A title that is present but null is read as blank, not as the text form of null.
    if (const Json *title = fields::firstPresent(entry, {"showName", "name", "title"}))
        hit.title = title->is_null() ? QString() : json::textForm(*title).trimmed();
    // Either one is enough to keep the entry. A title without an id stays with showId 0, and id 42
    // without a title goes on to be named "TMDB 42".
    if (hit.showId < 1 && hit.title.isEmpty())
        return std::nullopt;
    // Ids that are not numbers are skipped one by one; the rest of the list is kept.
    if (const Json *seasons = fields::firstPresent(entry, {"seasonIds", "season_ids"}); seasons && seasons->is_array())
        for (const Json &id : *seasons)
            if (const auto n = truncatedNumber(&id))
                hit.seasonIds.push_back(*n);
    if (hit.title.isEmpty())
        hit.title = QStringLiteral("TMDB %1").arg(hit.showId);
    // The banner is asked for first, although the result is stored as the poster.
    if (const Json *poster = fields::firstPresent(entry, {"bannerImage", "posterPath", "posterUrl"});
        poster && !poster->is_null())
        hit.posterUrl = normalizeImage(json::textForm(*poster));
    const Json *added = fields::firstPresent(entry, {"dateAdded", "date_added"});
    if (added && added->is_string())
        hit.dateAdded = DateTime::parseIso(QString::fromStdString(added->get<std::string>()));
    hit.status = status;
    return hit;
}

// ---- Sign-in

QCoro::Task<SerializdCredentials> SerializdClient::login(QString email, QString password) const {
    // The password goes into this body only: never into a header, a log line or an error text.
    const Json body{{"email", json::toStd(email.trimmed())}, {"password", json::toStd(password)}};
    // The email is trimmed but the password is sent exactly as given, since spaces can be part of
    // it.
    QCoro::Task<HttpResult> posting = send(postSerializdJson(url(QStringLiteral("/login")), body, headers(true)));
    const HttpResult result = co_await posting;
    // Decoded before the status is tested because an error answer may carry a "message" for the
    // user. An HTML page therefore fails as blocked, whatever its status.
    const Json answer = decodeMap(result, QStringLiteral("login"));
    if (result.status >= 400) {
        const QString message = trimmedString(answer, "message").value_or(QString());
        // The server's own words are preferred, but pass the redactor before they can reach the
        // screen or a log.
        throw UserFacingError(message.isEmpty() ? QStringLiteral("Serializd login failed (%1)").arg(result.status)
                                                : LogRedactor::instance().redact(message));
    }
    const QString token = trimmedString(answer, "token").value_or(QString());
    // A success status without a token still counts as a failed login.
    if (token.isEmpty())
        throw UserFacingError(QStringLiteral("Serializd login returned no token"));
    LogRedactor::instance().registerSecret(token);
    SerializdCredentials credentials;
    credentials.accessToken = token;
    credentials.username = trimmedString(answer, "username");
    co_return credentials;
}

QCoro::Task<std::optional<QString>> SerializdClient::validateForUsername(QString token) const {
    // The whole exchange sits inside the try, so transport and decoding failures end as none too.
    // getUserLists() then goes on without a name.
    try {
        const Json body{{"token", json::toStd(token)}};
        QCoro::Task<HttpResult> posting =
            send(postSerializdJson(url(QStringLiteral("/validateauthtoken")), body, headers(true)));
        const HttpResult result = co_await posting;
        if (result.status >= 400)
            co_return std::nullopt;
        const Json answer = decodeMap(result, QStringLiteral("validate"));
        const Json *valid = fields::present(answer, "isValid");
        // Only a JSON true is accepted; the string "true" or the number 1 is not.
        if (!valid || !valid->is_boolean() || !valid->get<bool>())
            co_return std::nullopt;
        const QString name = trimmedString(answer, "username").value_or(QString());
        if (name.isEmpty())
            co_return std::nullopt;
        co_return name;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// ---- Lists

QCoro::Task<SerializdUserLists> SerializdClient::getUserLists(SerializdCredentials credentials) const {
    // Signed-out credentials give empty lists without any request. The check also guards the
    // dereference of the token below.
    if (!credentials.isAuthenticated())
        co_return SerializdUserLists{};
    const QString token = credentials.accessToken->trimmed();
    LogRedactor::instance().registerSecret(token);
    std::optional<QString> name = credentials.username ? std::optional(credentials.username->trimmed()) : std::nullopt;
    // A blank stored name counts as missing; otherwise it would end up as an empty segment in the
    // list paths.
    if (name && name->isEmpty())
        name.reset();
    if (!name) {
        QCoro::Task<std::optional<QString>> asking = validateForUsername(token);
        name = co_await asking;
    }
    if (name) {
        try {
            QCoro::Task<SerializdUserLists> reading = fetchUsernameLists(*name);
            SerializdUserLists lists = co_await reading;
            // Five empty lists do not settle the matter: the user context is asked as well before
            // the user is shown nothing.
            if (!lists.isEmpty())
                co_return lists;
        } catch (const std::exception &) {
            // The user context below reads every list again in one answer.
        }
    }
    // The fallback stands after the handler because C++ allows no co_await inside a catch block. A
    // failure here reaches the caller.
    QCoro::Task<SerializdUserLists> context = fetchUserContext(token, name);
    co_return co_await context;
}

QCoro::Task<SerializdUserLists> SerializdClient::fetchUsernameLists(QString name) const {
    SerializdUserLists lists;
    lists.username = name;
    // The lists are read one after another, and the first one that throws discards those already
    // read.
    for (const SerializdList &list : kSerializdLists) {
        QCoro::Task<std::vector<SerializdShowHit>> reading =
            fetchList(name, QString::fromLatin1(list.key), list.status);
        // Member access binds tighter than .*, so this reads as lists.*(list.field).
        lists.*list.field = co_await reading;
    }
    co_return lists;
}

QCoro::Task<std::vector<SerializdShowHit>> SerializdClient::fetchList(QString name, QString listKey,
                                                                      TrackerStatusKind status) const {
    std::vector<SerializdShowHit> out;
    // Starting at 1 guarantees the first request. The count is then taken anew from each answer: a
    // total of 3 reads pages 1 to 3, a total of 50 stops after page 20, and a missing total ends
    // the loop.
    std::int64_t pages = 1;
    for (int page = 1; page <= pages && page <= kMaxListPages; ++page) {
        // The name is encoded here because url() expects encoded text; a slash in it would
        // otherwise split the path.
        const QString path = QStringLiteral("/user/") + Uri::encodeComponent(name) + QLatin1Char('/') + listKey +
                             QLatin1Char('/') + QString::number(page) + QStringLiteral("?sort_by=date_added_desc");
        QCoro::Task<HttpResult> fetching = send(HttpRequest::get(url(path), headers()));
        const HttpResult result = co_await fetching;
        // A failed page fails the list: what was read so far is not the whole list.
        if (result.status >= 400)
            throw UserFacingError(QStringLiteral("Serializd %1 failed (%2)").arg(listKey).arg(result.status));
        const Json body = decodeMap(result, listKey);
        pages = truncatedNumber(fields::present(body, "totalPages")).value_or(1);
        const Json *items = serializdArray(body, "items");
        // A page without an item array adds nothing and is no error; the loop goes on by the page
        // count just read.
        if (!items)
            continue;
        for (const Json &entry : *items) {
            if (!entry.is_object())
                continue;
            if (std::optional<SerializdShowHit> hit = hitFromMap(entry, status))
                out.push_back(std::move(*hit));
        }
    }
    co_return out;
}

QCoro::Task<SerializdUserLists> SerializdClient::fetchUserContext(QString token, std::optional<QString> name) const {
    // This request carries the token, unlike the paged lists, which name the user in the path.
    QCoro::Task<HttpResult> fetching =
        send(HttpRequest::get(url(QStringLiteral("/user_information?shouldGetUserContext=true")),
                              headers(false, token)));
    const HttpResult result = co_await fetching;
    if (result.status >= 400)
        throw UserFacingError(QStringLiteral("Serializd user lists failed (%1)").arg(result.status));
    // Kept as a named local because the context and its entries are read in place from it below.
    const Json body = decodeMap(result, QStringLiteral("user_information"));
    const Json *contextValue = serializdObject(body, "context");
    // A missing context becomes an empty object, so the loop below finds no arrays and the lists
    // stay empty.
    const Json &context = contextValue ? *contextValue : fields::emptyObject();
    SerializdUserLists lists;
    for (const SerializdContextList &list : kSerializdContextLists) {
        const Json *entries = serializdArray(context, list.key);
        if (!entries)
            continue;
        for (const Json &entry : *entries) {
            if (!entry.is_object())
                continue;
            if (std::optional<SerializdShowHit> hit = hitFromMap(entry, list.status))
                (lists.*list.field).push_back(std::move(*hit));
        }
    }
    // A name already known wins; the answer's own is used only when the token check gave none.
    lists.username = name ? name : trimmedString(body, "username");
    co_return lists;
}

// ---- Seasons and the episode log

QCoro::Task<std::optional<std::int64_t>> SerializdClient::resolveSeasonId(std::int64_t seasonNumber,
                                                                          std::int64_t showId) const {
    if (seasonNumber < 1 || showId < 1)
        co_return std::nullopt;
    try {
        // The path puts the show first, the reverse of the parameters: season 2 of show 42 asks
        // for "/show/42/season/2".
        QCoro::Task<HttpResult> fetching = send(HttpRequest::get(
            url(QStringLiteral("/show/%1/season/%2").arg(showId).arg(seasonNumber)), headers()));
        const HttpResult result = co_await fetching;
        if (result.status >= 400)
            co_return std::nullopt;
        const Json body = decodeMap(result, QStringLiteral("season"));
        co_return truncatedNumber(fields::present(body, "seasonId"));
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<bool> SerializdClient::logEpisodes(SerializdCredentials credentials,
                                               std::vector<std::int64_t> episodeNumbers, std::int64_t seasonId,
                                               std::int64_t showId) const {
    // With nothing valid to log the result is false and no request is made, the same value a
    // refused post gives.
    if (!credentials.isAuthenticated() || showId < 1 || seasonId < 1 || episodeNumbers.empty())
        co_return false;
    Json numbers = Json::array();
    for (std::int64_t n : episodeNumbers)
        numbers.push_back(n);
    const Json body{{"showId", showId}, {"seasonId", seasonId}, {"episodeNumbers", numbers}};
    QCoro::Task<HttpResult> posting = send(postSerializdJson(
        url(QStringLiteral("/episode_log/add")), body, headers(true, credentials.accessToken->trimmed())));
    const HttpResult result = co_await posting;
    if (result.status < 400)
        co_return true;
    // Called only for what it throws: a bot-check page or non-JSON text becomes an error with a
    // message, while a readable error answer ends in plain false.
    decodeMap(result, QStringLiteral("log_episodes"));
    co_return false;
}

} // namespace kivo
