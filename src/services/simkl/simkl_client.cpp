/*
 * Talks to the SIMKL API: PIN sign-in, status lists, playbacks, activities, history posts, lookups
 * and picture addresses. uri() adds the client id and app name to each address, and frameHeaders()
 * adds the key and token, except for the PIN calls, which use pinHeaders(). Answers are turned
 * into text first and then parsed; the status lists, playbacks and activities are parsed in
 * kivoCompute() jobs that own their text. Failures are not handled alike: sign-in, list reads and
 * scrobbles throw on an error status, most lookups return nothing, and fetchEpisodes() and
 * fetchRelatedRecommendationsAnswer() let the caller tell a failure from an empty result.
 */
#include "services/simkl/simkl_client.h"

#include "services/network/transient_network_error.h"

#include "compat/kivo_compute.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json_answer.h"
#include "core/uri.h"
#include "services/background/completion.h"
#include "services/diagnostics/log_redactor.h"
#include "services/network/response_text.h"
#include "services/network/service_base.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace kivo {
namespace {

constexpr QLatin1String kDefaultApiBase("https://api.simkl.com");
constexpr QLatin1String kDefaultImageBase("https://simkl.in");
constexpr QLatin1String kDefaultImageProxy("https://wsrv.nl");
// Status lists of large libraries stay far below this.
constexpr qint64 kMaxAnswerBytes = 64 * 1024 * 1024;
// Bounds for the poll interval named by the server: too small a value would flood the API, too
// large a one would make a finished sign-in seem stuck.
constexpr std::int64_t kMinPollSeconds = 3;
constexpr std::int64_t kMaxPollSeconds = 30;

namespace path {
// The two paths that end in a slash get their next part appended directly; the others receive one
// through the segment of uri(), which puts in the slash itself.
constexpr QLatin1String pin("/oauth/pin");
constexpr QLatin1String allItems("/sync/all-items/");
constexpr QLatin1String playback("/sync/playback");
constexpr QLatin1String activities("/sync/activities");
constexpr QLatin1String history("/sync/history");
constexpr QLatin1String search("/search/");
constexpr QLatin1String searchId("/search/id");
constexpr QLatin1String movies("/movies");
constexpr QLatin1String tv("/tv");
constexpr QLatin1String anime("/anime");
constexpr QLatin1String tvEpisodes("/tv/episodes");
constexpr QLatin1String animeEpisodes("/anime/episodes");
} // namespace path

// The PIN calls come before there is a token; the client id travels in their query alone.
HttpHeaders pinHeaders() {
    return HttpHeaders{{"User-Agent", SimklClient::kUserAgent}};
}

// The body as text by its declared charset (UTF-8 when none), then JSON.
Json parseBody(const QString &text, const char *what) {
    // The error is thrown again as the same type with the call's name in front, so handlers for
    // DecodeError still catch it.
    try {
        return json::parseAnswer(text);
    } catch (const DecodeError &e) {
        throw DecodeError(QStringLiteral("SIMKL %1 failed: %2").arg(QLatin1String(what), e.message()));
    }
}

// Undecodable text is an error here instead of being read with replacement characters, which could
// slip into titles unnoticed.
QString bodyText(const HttpResult &result, const char *what) {
    std::optional<QString> text = responseText(result);
    if (!text)
        throw DecodeError(
            QStringLiteral("SIMKL %1 answered with text its charset cannot decode").arg(QLatin1String(what)));
    return std::move(*text);
}

Json parseResult(const HttpResult &result, const char *what) {
    return parseBody(bodyText(result, what), what);
}

// Expects an array: looping over a JSON object would visit its values instead, which is why the
// callers test is_array() first.
std::vector<Json> objectsOf(const Json &array) {
    std::vector<Json> out;
    for (const Json &element : array)
        if (element.is_object())
            out.push_back(element);
    return out;
}

// Applied to both sides of a status comparison, so " Watching " equals "watching".
QString normStatus(const QString &status) {
    return status.trimmed().toLower();
}

} // namespace

SimklEndpoints SimklEndpoints::fromEnvironment() {
    return {serviceBaseFromEnvironment("KIVO_SIMKL_API_BASE", kDefaultApiBase),
            serviceBaseFromEnvironment("KIVO_SIMKL_IMAGE_BASE", kDefaultImageBase),
            serviceBaseFromEnvironment("KIVO_SIMKL_IMAGE_PROXY", kDefaultImageProxy)};
}

// The clock is kept as a plain pointer and not owned, so it must outlive the client.
SimklClient::SimklClient(std::shared_ptr<HttpClient> http, Clock &clock, bool ownsHttp,
                         SimklEndpoints endpoints)
    : m_http(std::move(http)), m_clock(&clock), m_ownsHttp(ownsHttp), m_endpoints(std::move(endpoints)) {
    // The paths and folders appended later start with a slash, so the bases must not end in one.
    m_endpoints.apiBase = serviceBaseWithoutSlash(m_endpoints.apiBase);
    m_endpoints.imageBase = serviceBaseWithoutSlash(m_endpoints.imageBase);
    m_endpoints.imageProxy = serviceBaseWithoutSlash(m_endpoints.imageProxy);
}

// An HTTP client that is not owned stays open for its other holders.
void SimklClient::close() {
    if (m_ownsHttp && m_http)
        m_http->close();
}

// ---- The request frame

QString SimklClient::effectiveClientId(const QString &clientId) {
    // A client id made of spaces counts as none and gives way to the bundled one.
    const QString own = clientId.trimmed();
    return own.isEmpty() ? bundledSimklClientId() : own;
}

SimklClient::Query SimklClient::frameQuery(const QString &clientId) {
    return {{QStringLiteral("client_id"), effectiveClientId(clientId)},
            {QStringLiteral("app-name"), QString::fromLatin1(kAppName)},
            {QStringLiteral("app-version"), QString::fromLatin1(kAppVersion)}};
}

// The key header goes through effectiveClientId() just like the client_id in the query, so the two
// agree in a request built from the same credentials.
HttpHeaders SimklClient::frameHeaders(const SimklCredentials &credentials) {
    HttpHeaders headers{{"Content-Type", "application/json"},
                        {"User-Agent", kUserAgent},
                        {"simkl-api-key", effectiveClientId(credentials.clientId).toUtf8()}};
    // The token is made known to the redactor before it is put into a header; an empty one leaves
    // the header out.
    if (credentials.accessToken && !credentials.accessToken->isEmpty()) {
        LogRedactor::instance().registerSecret(*credentials.accessToken);
        headers.add("Authorization", "Bearer " + credentials.accessToken->toUtf8());
    }
    return headers;
}

QUrl SimklClient::uri(const QString &path, const QString &clientId, const std::optional<QString> &segment,
                      const Query &extra) const {
    // `path` is taken as already encoded. With path "/oauth/pin" and segment "AB12" the address
    // becomes "<base>/oauth/pin/AB12?client_id=…&app-name=…&app-version=…", followed by the extra
    // pairs.
    QString url = m_endpoints.apiBase + path;
    if (segment)
        url += QLatin1Char('/') + Uri::encodeComponent(*segment);
    QStringList pairs;
    Query query = frameQuery(clientId);
    query.append(extra);
    // Names and values are encoded one by one, so an "&" inside a title becomes "%26" and does not
    // start a new pair.
    for (const auto &[name, value] : query)
        pairs.append(Uri::encodeComponent(name) + QLatin1Char('=') + Uri::encodeComponent(value));
    url += QLatin1Char('?') + pairs.join(QLatin1Char('&'));
    return QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode);
}

QCoro::Task<HttpResult> SimklClient::get(QUrl url, HttpHeaders headers) const {
    // Tasks are named before they are awaited: GCC 12 destroys temporaries of a
    // co_await expression twice.
    QCoro::Task<HttpResult> fetching =
        m_http->fetch(HttpRequest::get(url, std::move(headers)), kMaxAnswerBytes);
    co_return co_await fetching;
}

// ---- PIN sign-in

QCoro::Task<SimklPinSession> SimklClient::requestPin(QString clientId) const {
    QCoro::Task<HttpResult> asking = get(uri(path::pin, clientId), pinHeaders());
    const HttpResult result = co_await asking;
    if (result.status >= 400)
        throw UserFacingError(QStringLiteral("SIMKL PIN request failed (%1)").arg(result.status));
    const Json body = parseResult(result, "PIN request");
    if (!body.is_object())
        throw UserFacingError(QStringLiteral("SIMKL PIN request returned unexpected body"));
    SimklPinSession session = SimklPinSession::fromJson(body);
    // The user code is the path segment that waitForPinToken() polls, so a session without one
    // could not be used.
    if (session.userCode.isEmpty())
        throw UserFacingError(QStringLiteral("SIMKL PIN request returned no user_code"));
    co_return session;
}

QCoro::Task<QString> SimklClient::waitForPinToken(QString clientId, std::function<bool()> cancelled,
                                                  SimklPinSession session) const {
    // The deadline counts from this call, not from the PIN request. The clock runs in
    // microseconds: 900 seconds become 900,000,000.
    const std::int64_t deadlineUs = m_clock->nowUs() + session.expiresIn * 1'000'000;
    // An interval of 1 second is raised to 3000 ms, 5 seconds stay 5000 ms and 60 seconds drop to
    // 30000 ms.
    const std::int64_t intervalMs = std::clamp(session.interval, kMinPollSeconds, kMaxPollSeconds) * 1000;
    const QString expired = QStringLiteral("SIMKL PIN expired \u2014 request a new one");
    Clock *clock = m_clock;
    for (;;) {
        // Looked at once per round before the request, so a cancel during the wait takes effect
        // when that wait ends.
        if (cancelled && cancelled())
            throw UserFacingError(QStringLiteral("SIMKL PIN cancelled"));
        // The deadline is tested only before a poll; a token delivered by a poll that began in
        // time is still accepted.
        if (clock->nowUs() > deadlineUs)
            throw UserFacingError(expired);
        QCoro::Task<HttpResult> polling = get(uri(path::pin, clientId, session.userCode), pinHeaders());
        const HttpResult result = co_await polling;
        if (result.status >= 400)
            throw UserFacingError(QStringLiteral("SIMKL PIN poll failed (%1)").arg(result.status));
        const Json body = parseResult(result, "PIN poll");
        if (!body.is_object())
            throw UserFacingError(QStringLiteral("SIMKL PIN poll returned unexpected body"));
        const auto token = body.find("access_token");
        const bool noToken = token == body.end() || token->is_null();
        // A device_code without a token ends the wait as expired, whereas an answer with neither
        // means the user has not confirmed yet and leads to another round.
        if (body.contains("device_code") && noToken)
            throw UserFacingError(expired);
        if (!noToken) {
            // A token that is not a JSON string is taken in its JSON text form. A blank one counts
            // as still pending and is polled again.
            const QString text = (token->is_string() ? QString::fromStdString(token->get<std::string>())
                                                     : QString::fromStdString(token->dump()))
                                     .trimmed();
            if (!text.isEmpty()) {
                LogRedactor::instance().registerSecret(text);
                co_return text;
            }
        }
        // Callback and coroutine share ownership of the completion, so it exists for whichever of
        // them uses it last.
        auto waited = std::make_shared<Completion>();
        Clock::Timer timer = clock->callAfter(intervalMs, nullptr, [waited] { waited->complete(); });
        QCoro::Task<> waiting = waited->wait();
        co_await waiting;
    }
}

// ---- Status lists

std::vector<SimklLibraryItem> parseSimklStatusList(const QString &text, const QString &listKey,
                                                   const QString &mediaKey, const QString &status) {
    // Needs no client, so it can run inside a compute job. A body that is not an object or lacks
    // the list gives an empty result, while text that is not JSON throws.
    const Json body = parseBody(text, "status list");
    std::vector<SimklLibraryItem> out;
    if (!body.is_object())
        return out;
    const auto list = body.find(listKey.toStdString());
    if (list == body.end() || !list->is_array())
        return out;
    const QString wanted = normStatus(status);
    for (const Json &element : *list) {
        if (!element.is_object())
            continue;
        SimklLibraryItem item = SimklLibraryItem::fromSyncEntry(element, mediaKey);
        // An entry that names a different status is dropped: with "watching" wanted, one marked
        // "completed" goes. An entry with no status or a blank one is accepted as belonging to the
        // list asked for.
        if (item.status) {
            const QString own = normStatus(*item.status);
            if (!own.isEmpty() && own != wanted)
                continue;
        }
        // An entry needs a title or at least one of these three ids, or nothing could be shown or
        // matched for it.
        if (item.title.isEmpty() && !item.ids.simkl && !item.ids.tmdb && !item.ids.imdb)
            continue;
        out.push_back(std::move(item));
    }
    return out;
}

QCoro::Task<std::vector<SimklLibraryItem>> SimklClient::allItemsByStatus(SimklCredentials credentials,
                                                                         QString singular, QString status,
                                                                         QString plural) const {
    Query extra;
    // The comparison is exact, so the status must arrive in lower case, as getStatusItems() makes
    // sure.
    if (status == QLatin1String("watching"))
        extra.append({QStringLiteral("next_watch_info"), QStringLiteral("yes")});
    // Shows being watched are read from "/sync/all-items/shows/watching".
    const QUrl url =
        uri(path::allItems + plural + QLatin1Char('/') + status, credentials.clientId, std::nullopt, extra);
    QCoro::Task<HttpResult> fetching = get(url, frameHeaders(credentials));
    const HttpResult result = co_await fetching;
    if (result.status >= 400)
        throw UserFacingError(
            QStringLiteral("SIMKL %1 (%2) failed (%3)").arg(status, plural).arg(result.status));
    QString text = bodyText(result, "status list");
    // The job holds its own text and names, so it does not reach into this coroutine's frame. The
    // plural names the array in the body, the singular the media object within each entry.
    auto job = [text = std::move(text), plural, singular, status] {
        return parseSimklStatusList(text, plural, singular, status);
    };
    QCoro::Task<std::vector<SimklLibraryItem>> parsing =
        kivoCompute(std::move(job), QStringLiteral("simkl-list"));
    co_return co_await parsing;
}

QCoro::Task<std::vector<SimklLibraryItem>>
SimklClient::readTypes(SimklCredentials credentials, QString status,
                       QList<QPair<QString, QString>> types) const {
    std::vector<SimklLibraryItem> out;
    // Signed-out credentials give an empty list without a request, which the caller cannot tell
    // from an empty shelf.
    if (!credentials.isAuthenticated())
        co_return out;
    // A failing media type fails the read: a partial list would read as a shelf emptied.
    for (const auto &[plural, singular] : types) {
        // The types are read one after another and joined in the order given. The credentials are
        // copied, not moved, because the next round needs them again.
        QCoro::Task<std::vector<SimklLibraryItem>> reading =
            allItemsByStatus(credentials, singular, status, plural);
        std::vector<SimklLibraryItem> part = co_await reading;
        out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    co_return out;
}

namespace {
// The first text is the path part and the key of the list, the second the key inside an entry; for
// anime the two are the same.
const QPair<QString, QString> kMovies{QStringLiteral("movies"), QStringLiteral("movie")};
const QPair<QString, QString> kShows{QStringLiteral("shows"), QStringLiteral("show")};
const QPair<QString, QString> kAnime{QStringLiteral("anime"), QStringLiteral("anime")};
} // namespace

QCoro::Task<std::vector<SimklLibraryItem>> SimklClient::getWatching(SimklCredentials credentials) const {
    // No movies are asked for here, and getStatusItems() leaves them out for "watching" as well,
    // so both ways give the same selection.
    return readTypes(std::move(credentials), QStringLiteral("watching"), {kShows, kAnime});
}

QCoro::Task<std::vector<SimklLibraryItem>> SimklClient::getPlanToWatch(SimklCredentials credentials) const {
    return readTypes(std::move(credentials), QStringLiteral("plantowatch"), {kMovies, kShows, kAnime});
}

QCoro::Task<std::vector<SimklLibraryItem>> SimklClient::getStatusItems(SimklCredentials credentials,
                                                                       QString status) const {
    // The status goes into the request path and is compared with each entry, so it is normalised
    // once before either use.
    const QString wanted = normStatus(status);
    if (wanted.isEmpty())
        co_return {};
    QList<QPair<QString, QString>> types{kShows, kAnime};
    // Movies are added for other statuses than these two: " Completed " reads shows, anime and
    // then movies, while "hold" reads the first two.
    if (wanted != QLatin1String("hold") && wanted != QLatin1String("watching"))
        types.append(kMovies);
    QCoro::Task<std::vector<SimklLibraryItem>> reading = readTypes(std::move(credentials), wanted, types);
    co_return co_await reading;
}

QCoro::Task<std::vector<SimklLibraryItem>> SimklClient::getHold(SimklCredentials credentials) const {
    return getStatusItems(std::move(credentials), QStringLiteral("hold"));
}

QCoro::Task<std::vector<SimklLibraryItem>> SimklClient::getCompleted(SimklCredentials credentials) const {
    return getStatusItems(std::move(credentials), QStringLiteral("completed"));
}

QCoro::Task<std::vector<SimklLibraryItem>> SimklClient::getDropped(SimklCredentials credentials) const {
    return getStatusItems(std::move(credentials), QStringLiteral("dropped"));
}

// ---- Playbacks, activities, history

QCoro::Task<QString> SimklClient::signedInText(QString path, SimklCredentials credentials,
                                               const char *what) const {
    // `what` is still read after the request has finished, so it must point to text that lives
    // that long; the callers pass string literals.
    QCoro::Task<HttpResult> fetching = get(uri(path, credentials.clientId), frameHeaders(credentials));
    const HttpResult result = co_await fetching;
    if (result.status >= 400)
        throw UserFacingError(
            QStringLiteral("SIMKL %1 failed (%2)").arg(QLatin1String(what)).arg(result.status));
    co_return bodyText(result, what);
}

QCoro::Task<std::vector<SimklPlayback>> SimklClient::getPlaybacks(SimklCredentials credentials) const {
    if (!credentials.isAuthenticated())
        co_return {};
    QCoro::Task<QString> fetching = signedInText(path::playback, credentials, "playback");
    QString text = co_await fetching;
    // The text moves into the job so that parsing a long answer neither copies it nor depends on
    // this frame.
    auto job = [text = std::move(text)] {
        std::vector<SimklPlayback> out;
        const Json body = parseBody(text, "playback");
        // A body that is not an array means no playbacks, and entries that are not objects are
        // passed over.
        if (!body.is_array())
            return out;
        for (const Json &element : body)
            if (element.is_object())
                out.push_back(SimklPlayback::fromApiEntry(element));
        return out;
    };
    QCoro::Task<std::vector<SimklPlayback>> parsing =
        kivoCompute(std::move(job), QStringLiteral("simkl-playback"));
    co_return co_await parsing;
}

QCoro::Task<SimklActivities> SimklClient::getActivities(SimklCredentials credentials) const {
    if (!credentials.isAuthenticated())
        co_return SimklActivities();
    QCoro::Task<QString> fetching = signedInText(path::activities, credentials, "activities");
    QString text = co_await fetching;
    auto job = [text = std::move(text)] {
        const Json body = parseBody(text, "activities");
        // The default value thus stands both for a signed-out user and for a body that is not an
        // object.
        return body.is_object() ? SimklActivities::fromApi(body) : SimklActivities();
    };
    QCoro::Task<SimklActivities> parsing = kivoCompute(std::move(job), QStringLiteral("simkl-activities"));
    co_return co_await parsing;
}

QCoro::Task<> SimklClient::scrobble(SimklCredentials credentials, SimklScrobbleEvent event) const {
    // A signed-out user's event is dropped silently; only a request that was actually made can
    // report a failure.
    if (!credentials.isAuthenticated())
        co_return;
    const std::string payload = event.toHistoryPayload().dump();
    HttpRequest request = HttpRequest::post(uri(path::history, credentials.clientId),
                                            QByteArray::fromStdString(payload), frameHeaders(credentials));
    // get() builds GET requests only, so the post goes to the HTTP client directly, under the same
    // answer limit.
    QCoro::Task<HttpResult> posting = m_http->fetch(std::move(request), kMaxAnswerBytes);
    const HttpResult result = co_await posting;
    // Thrown so that the caller learns the event was not accepted; the answer's body is not read
    // on success.
    if (result.status >= 400)
        throw UserFacingError(QStringLiteral("SIMKL scrobble failed (%1)").arg(result.status));
}

// ---- Lookups

QCoro::Task<std::vector<Json>> SimklClient::search(SimklCredentials credentials, QString query,
                                                   QString type) const {
    // A configured client is enough here; signing in is not required.
    if (!credentials.isConfigured())
        co_return {};
    // The type is part of the path and must be encoded here. The query text is passed raw because
    // uri() encodes it; encoding it twice would turn "&" into "%2526".
    const QUrl url =
        uri(path::search + Uri::encodeComponent(type), credentials.clientId, std::nullopt,
            {{QStringLiteral("q"), query}, {QStringLiteral("extended"), QStringLiteral("full")}});
    QCoro::Task<HttpResult> fetching = get(url, frameHeaders(credentials));
    const HttpResult result = co_await fetching;
    // An error status reads as no hits, but a transport failure or an unreadable body still
    // throws.
    if (result.status >= 400)
        co_return {};
    const Json body = parseResult(result, "search");
    co_return body.is_array() ? objectsOf(body) : std::vector<Json>{};
}

QCoro::Task<std::optional<Json>> SimklClient::searchById(SimklCredentials credentials,
                                                         std::optional<QString> imdbId,
                                                         std::optional<std::int64_t> tmdbId,
                                                         std::optional<std::int64_t> tvdbId,
                                                         QString type) const {
    if (!credentials.isConfigured())
        co_return std::nullopt;
    // All usable ids go into one request. Numbers of zero or below and a blank IMDb id are left
    // out as if not given.
    Query extra;
    if (tmdbId && *tmdbId > 0)
        extra.append({QStringLiteral("tmdb"), QString::number(*tmdbId)});
    const QString imdb = imdbId.value_or(QString()).trimmed();
    if (!imdb.isEmpty())
        extra.append({QStringLiteral("imdb"), imdb});
    if (tvdbId && *tvdbId > 0)
        extra.append({QStringLiteral("tvdb"), QString::number(*tvdbId)});
    if (!type.isEmpty())
        extra.append({QStringLiteral("type"), type});
    if (extra.isEmpty())
        co_return std::nullopt;
    QCoro::Task<HttpResult> fetching =
        get(uri(path::searchId, credentials.clientId, std::nullopt, extra), frameHeaders(credentials));
    const HttpResult result = co_await fetching;
    if (result.status >= 400)
        co_return std::nullopt;
    const Json body = parseResult(result, "search by id");
    // The answer may be an array, of which the first object is taken, or a single object. An empty
    // array or an array that starts with something else gives none.
    if (body.is_array() && !body.empty() && body.front().is_object())
        co_return body.front();
    if (body.is_object())
        co_return body;
    co_return std::nullopt;
}

QCoro::Task<std::optional<Json>> SimklClient::fetchDetail(SimklCredentials credentials, QString path,
                                                          QString simklId,
                                                          std::optional<QString> language) const {
    // A language that is missing or empty is left out of the query altogether.
    Query extra;
    if (language && !language->isEmpty())
        extra.append({QStringLiteral("language"), *language});
    // The id travels as a segment and is encoded there: id "123" under path::tv asks for
    // "/tv/123".
    QCoro::Task<HttpResult> fetching =
        get(uri(path, credentials.clientId, simklId, extra), frameHeaders(credentials));
    const HttpResult result = co_await fetching;
    // None covers an error status and a body that is not an object; transport failures and
    // non-JSON text are thrown.
    if (result.status >= 400)
        co_return std::nullopt;
    Json body = parseResult(result, "details");
    if (!body.is_object())
        co_return std::nullopt;
    co_return body;
}

// The three wrappers differ only in the path. They are no coroutines themselves, so the arguments
// move straight into the task of fetchDetail().
QCoro::Task<std::optional<Json>> SimklClient::fetchMovie(SimklCredentials credentials, QString simklId,
                                                         std::optional<QString> language) const {
    return fetchDetail(std::move(credentials), path::movies, std::move(simklId), std::move(language));
}

QCoro::Task<std::optional<Json>> SimklClient::fetchTv(SimklCredentials credentials, QString simklId,
                                                      std::optional<QString> language) const {
    return fetchDetail(std::move(credentials), path::tv, std::move(simklId), std::move(language));
}

QCoro::Task<std::optional<Json>> SimklClient::fetchAnime(SimklCredentials credentials, QString simklId,
                                                         std::optional<QString> language) const {
    return fetchDetail(std::move(credentials), path::anime, std::move(simklId), std::move(language));
}

QCoro::Task<std::vector<Json>> SimklClient::fetchEpisodes(SimklCredentials credentials, QString simklId,
                                                          bool anime, QString language) const {
    if (!credentials.isConfigured() || simklId.trimmed().isEmpty())
        co_return {};
    Query extra;
    if (!language.isEmpty())
        extra.append({QStringLiteral("language"), language});
    // Declared outside the try because the status is judged after it. It is set whenever that
    // point is reached, since both ways through the handler leave the function.
    std::optional<HttpResult> result;
    try {
        const QUrl url =
            uri(anime ? path::animeEpisodes : path::tvEpisodes, credentials.clientId, simklId, extra);
        QCoro::Task<HttpResult> fetching = get(url, frameHeaders(credentials));
        result = co_await fetching;
    } catch (const std::exception &e) {
        // A passing network failure is thrown on so that the caller does not take it for a show
        // without episodes. Other exceptions end as an empty list.
        if (isTransientNetworkError(e))
            throw;
        co_return {};
    }
    // Placed between the two try blocks on purpose: inside the second one, its handler would
    // swallow this error and return an empty list.
    if (isTransientHttpStatus(result->status))
        throw TransientServiceError(QStringLiteral("SIMKL"), result->status);
    if (result->status >= 400)
        co_return {};
    try {
        const Json body = parseResult(*result, "episodes");
        co_return body.is_array() ? objectsOf(body) : std::vector<Json>{};
    } catch (const std::exception &) {
        // A body that cannot be decoded or parsed counts as no episodes, unlike a transient
        // failure.
        co_return {};
    }
}

QCoro::Task<std::vector<SimklRecHit>>
SimklClient::fetchRelatedRecommendations(SimklCredentials credentials, QString type, QString simklId) const {
    QCoro::Task<std::optional<std::vector<SimklRecHit>>> fetching =
        fetchRelatedRecommendationsAnswer(std::move(credentials), std::move(type), std::move(simklId));
    std::optional<std::vector<SimklRecHit>> hits = co_await fetching;
    // Merges "nothing answered" with "no recommendations"; a caller that needs the difference uses
    // the Answer variant below.
    co_return hits ? std::move(*hits) : std::vector<SimklRecHit>{};
}

QCoro::Task<std::optional<std::vector<SimklRecHit>>>
SimklClient::fetchRelatedRecommendationsAnswer(SimklCredentials credentials, QString type,
                                               QString simklId) const {
    const QString id = simklId.trimmed();
    // A blank id returns an empty list, not none, as no request has failed.
    if (id.isEmpty())
        co_return std::vector<SimklRecHit>{};
    // The order is the order of attempts. A series id is also tried as anime and the other way
    // round, a movie only as a movie, and an unrecognised type under all three paths.
    QList<QLatin1String> kinds;
    if (type == QLatin1String("movie"))
        kinds = {path::movies};
    else if (type == QLatin1String("tv"))
        kinds = {path::tv, path::anime};
    else if (type == QLatin1String("anime"))
        kinds = {path::anime, path::tv};
    else
        kinds = {path::tv, path::movies, path::anime};
    bool answered = false;
    // The first kind with recommendations wins; a detail without them does not stop the search.
    // For "tv", an error from "/tv/123" and an anime detail without hits give an empty list, while
    // errors from both give none.
    for (const QLatin1String kind : kinds) {
        QCoro::Task<std::optional<Json>> fetching = fetchDetail(credentials, kind, id, std::nullopt);
        const std::optional<Json> detail = co_await fetching;
        if (!detail)
            continue;
        answered = true;
        std::vector<SimklRecHit> hits = SimklRecHit::listFromDetail(*detail);
        if (!hits.empty())
            co_return hits;
    }
    if (!answered)
        co_return std::nullopt;
    co_return std::vector<SimklRecHit>{};
}

// ---- Pictures

std::optional<QString> SimklClient::imageUrl(const std::optional<QString> &path, const QString &folder,
                                             const QString &suffix) const {
    if (!path || path->isEmpty())
        return std::nullopt;
    // A full address is returned as it is, without folder, suffix or proxy.
    if (path->startsWith(QLatin1String("http")))
        return path;
    // The folder already ends in a slash, so one leading slash of the path is dropped.
    QString rest = *path;
    if (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    const QString picture = m_endpoints.imageBase + folder + rest + suffix + QStringLiteral(".webp");
    return m_endpoints.imageProxy + QStringLiteral("/?url=") + Uri::encodeComponent(picture) +
           QStringLiteral("&q=90");
}

// The size is put directly behind the path, so it must bring its own separator, as the fixed
// "_medium" and "_w" below do.
std::optional<QString> SimklClient::posterUrl(const std::optional<QString> &path, const QString &size) const {
    return imageUrl(path, QStringLiteral("/posters/"), size);
}

std::optional<QString> SimklClient::fanartUrl(const std::optional<QString> &path) const {
    return imageUrl(path, QStringLiteral("/fanart/"), QStringLiteral("_medium"));
}

std::optional<QString> SimklClient::episodeStillUrl(const std::optional<QString> &path) const {
    return imageUrl(path, QStringLiteral("/episodes/"), QStringLiteral("_w"));
}

} // namespace kivo
