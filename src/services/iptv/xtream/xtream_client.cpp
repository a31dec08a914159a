// Request frame of the Xtream client, login, film and series details, guide
// addresses and the summary sync.
#include "services/iptv/xtream/xtream_client.h"

#include "compat/kivo_compute.h"
#include "core/errors.h"
#include "core/json_answer.h"
#include "core/json_read.h"
#include "core/uri.h"
#include "services/diagnostics/hwnd_sync_trace.h"
#include "services/iptv/xtream/xtream_client_detail.h"
#include "services/iptv/xtream_urls.h"
#include "services/network/network_error.h"
#include "services/network/platform_http_client.h"
#include "services/network/response_text.h"
#include "services/parental/adult_flag.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>

namespace kivo {

namespace xtream_detail {

// The shared request frame of login, film details and series details: all three reach it through
// get(), so a changed timeout here applies to each of them.
HttpRequest getRequest(const QUrl &url, WorkPriority priority) {
    HttpRequest request = HttpRequest::get(url);
    request.options.priority = priority;
    request.options.headersTimeout = XtreamClient::kHeadersTimeout;
    request.options.idleTimeout = XtreamClient::kIdleTimeout;
    return request;
}

// The client and the address are taken by value, so the coroutine frame keeps both alive while the
// fetch is suspended.
QCoro::Task<HttpResult> get(std::shared_ptr<HttpClient> http, QUrl url, WorkPriority priority) {
    QCoro::Task<HttpResult> fetching = http->fetch(getRequest(url, priority));
    co_return co_await fetching;
}

QString answerText(const HttpResult &result) {
    std::optional<QString> text = responseText(result);
    if (!text)
        throw DecodeError(QStringLiteral("Xtream answer is not valid text in its charset"));
    // The text sits inside the optional, so without the move the whole answer would be copied on
    // return.
    return std::move(*text);
}

// Only a DecodeError gets the prefix; other exceptions pass through as they are. During a login
// the prefixed message ends up in the final failure text by way of describeFailure.
Json parseJson(const QString &text) {
    try {
        return json::parseAnswer(text);
    } catch (const DecodeError &error) {
        throw DecodeError(QStringLiteral("Malformed Xtream answer: ") + error.message());
    }
}

// A missing username becomes empty text, so the request is still built, with an empty parameter.
QString usernameOf(const IptvSource &source) {
    return source.username.value_or(QString());
}

QString passwordOf(const IptvSource &source) {
    return source.password.value_or(QString());
}

// Looks at serverUrl alone. The alternate address is considered only by candidateBases, so film
// and series details are asked of the main server.
QString mainBase(const IptvSource &source) {
    return XtreamClient::normalizeBase(source.serverUrl.value_or(QString()));
}

// Key and value are encoded one by one before they are joined, so an "&" or "=" inside a password
// cannot split its pair. The pairs keep the order of the query.
QString formQuery(const XtreamQuery &query) {
    QStringList pairs;
    pairs.reserve(query.size());
    for (const auto &[key, value] : query)
        pairs.append(Uri::encodeForm(key) + QLatin1Char('=') + Uri::encodeForm(value));
    return pairs.join(QLatin1Char('&'));
}

QUrl mainPlayerApi(const IptvSource &source, const XtreamQuery &query) {
    return XtreamClient::playerApi(mainBase(source), usernameOf(source), passwordOf(source), query);
}

std::optional<QString> textOf(const Json &object, const char *key) {
    return XtreamRows::text(object, key);
}

std::optional<QString> stringOf(const Json &object, std::string_view key) {
    const Json *value = json::find(object, key);
    if (!value)
        return std::nullopt;
    return json::readOptText(*value, key);
}

// The whole trimmed text must be a decimal integer: " 42 " gives 42, while "42 min", "7.5", empty
// text and a number too large for 64 bits give none.
std::optional<qint64> integerIn(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 value = text->trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<double> realIn(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// Gives a reference into `object`, or to one shared empty object when the member is missing or is
// not an object. Callers can then look up keys without a check, but must keep `object` alive while
// they use the result.
const Json &objectOr(const Json &object, const char *key) {
    static const Json empty = Json::object();
    const Json *value = json::find(object, key);
    return value && value->is_object() ? *value : empty;
}

} // namespace xtream_detail

using namespace xtream_detail;

namespace {

const QString kUnexpectedAuth = QStringLiteral("Unexpected Xtream auth payload");

// How a failed login attempt reads in the final message: the client's own
// failures behind "Exception: ", others as they are.
QString describeFailure(std::exception_ptr error) {
    // Rethrowing is how the stored exception's type is found. Handlers are tried in order, so the
    // std::exception one must stay last or it would take the types above that derive from it.
    // `error` must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const UserFacingError &e) {
        return QStringLiteral("Exception: ") + e.message();
    } catch (const DecodeError &e) {
        return e.message();
    } catch (const NetworkError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

// `result` is a reference, so it must outlive the task. The callers here hold it in their own
// frame and await the task straight away.
QCoro::Task<Json> readJsonAnswer(const HttpResult &result) {
    QCoro::Task<Json> decoding = XtreamClient::decodeJson(answerText(result));
    co_return co_await decoding;
}

// One base's login; throws that base's failure.
QCoro::Task<Json> loginAt(std::shared_ptr<HttpClient> http, QString base, QString username, QString password,
                          WorkPriority priority) {
    QCoro::Task<HttpResult> fetching = get(http, XtreamClient::playerApi(base, username, password), priority);
    const HttpResult result = co_await fetching;
    // The status is looked at before the body, so an error page is reported by its status and not
    // as malformed JSON.
    if (result.status >= 400)
        throw UserFacingError(QStringLiteral("Xtream auth failed (%1)").arg(result.status));
    QCoro::Task<Json> reading = readJsonAnswer(result);
    Json answer = co_await reading;
    // This must come before the next line: writing a member by key throws on an array or a plain
    // value, and the check leaves only objects.
    checkXtreamLoginAnswer(answer);
    // Tells the caller which base accepted the login, since login() may have moved on from the
    // main address to the alternate one.
    answer["_resolved_server_url"] = json::toStd(base);
    co_return answer;
}

// Tries the bases in order and returns the first answer that passes. Every std::exception moves on
// to the next base, rejected credentials included, and only the last failure is reported. If the
// last base answers 401, the message reads "Xtream auth failed: Exception: Xtream auth failed
// (401)".
QCoro::Task<Json> login(std::shared_ptr<HttpClient> http, IptvSource source, WorkPriority priority) {
    const QStringList bases = XtreamClient::candidateBases(source);
    // This text survives only when there is no base at all, because each failed attempt overwrites
    // it.
    QString lastFailure = QStringLiteral("Exception: Xtream server address is missing");
    for (const QString &base : bases) {
        std::exception_ptr failure;
        try {
            QCoro::Task<Json> attempt = loginAt(http, base, usernameOf(source), passwordOf(source), priority);
            // The await has to happen inside the try block, or a failed attempt would leave
            // login() without the next base being tried.
            co_return co_await attempt;
        } catch (const std::exception &) {
            failure = std::current_exception();
        }
        // A success has already returned, so `failure` is set whenever this line is reached.
        lastFailure = describeFailure(failure);
    }
    throw UserFacingError(QStringLiteral("Xtream auth failed: ") + lastFailure);
}

// Pieces of a text split at any of the separators, trimmed, empty ones dropped.
QStringList splitPieces(const QString &text, QStringView separators) {
    QStringList pieces;
    QString current;
    // Ends the current piece. The buffer is cleared even when the piece was blank, so its spaces
    // do not leak into the next one. With the separators ",|/" the text "Action, Drama / /Crime"
    // gives "Action", "Drama" and "Crime".
    const auto flush = [&] {
        const QString piece = current.trimmed();
        if (!piece.isEmpty())
            pieces.append(piece);
        current.clear();
    };
    for (const QChar c : text) {
        if (separators.contains(c))
            flush();
        else
            current.append(c);
    }
    // The last piece has no separator after it, so it is only added here.
    flush();
    return pieces;
}

// The first element of a non-empty list member, as text.
std::optional<QString> firstListText(const Json &object, const char *key) {
    // The emptiness test must precede front(), which is undefined on an empty array. A null first
    // element gives none; later elements are not tried.
    const Json *value = json::find(object, key);
    if (!value || !value->is_array() || value->empty() || value->front().is_null())
        return std::nullopt;
    return json::textForm(value->front());
}

// The fold runs through the keys from left to right, and once one has given a text the rest are
// not looked up. The order of the arguments is therefore their order of preference.
template <typename... Keys> std::optional<QString> firstString(const Json &object, Keys... keys) {
    std::optional<QString> found;
    ((found ? void() : void(found = stringOf(object, keys))), ...);
    return found;
}

// The same preference order as firstString, but read through textOf.
template <typename... Keys> std::optional<QString> firstText(const Json &object, Keys... keys) {
    std::optional<QString> found;
    ((found ? void() : void(found = textOf(object, keys))), ...);
    return found;
}

} // namespace

// No member is required: a missing "info" or "movie_data" reads as an empty object, and what
// cannot be read leaves its field unset. Even an empty object gives a valid, empty result.
XtreamVodInfo xtreamVodInfoFrom(const Json &answer) {
    const Json &info = objectOr(answer, "info");
    const Json &movieData = objectOr(answer, "movie_data");
    XtreamVodInfo out;
    // The id in "info" wins; "movie_data" is asked only when that one gives none.
    out.tmdbId = XtreamRows::tmdbIdFromRow(info, std::nullopt);
    if (!out.tmdbId)
        out.tmdbId = XtreamRows::tmdbIdFromRow(movieData, std::nullopt);
    out.plot = firstString(info, "plot", "description");
    if (const std::optional<QString> genre = stringOf(info, "genre"))
        out.genres = splitPieces(*genre, u",|/");
    // The year is what stands before the first dash: "1999-03-31" gives 1999, and "1999" alone is
    // read whole. A form such as "31/03/1999" is not an integer, so the separate "year" member is
    // tried next.
    if (const std::optional<QString> released = firstText(info, "releasedate", "releaseDate")) {
        const qsizetype dash = released->indexOf(QLatin1Char('-'));
        out.year = integerIn(dash < 0 ? *released : released->left(dash));
    }
    if (!out.year)
        out.year = integerIn(textOf(info, "year"));
    out.rating = realIn(textOf(info, "rating"));
    out.posterUrl = firstString(info, "movie_image", "cover_big");
    out.backdropUrl = firstListText(info, "backdrop_path");
    out.youtubeTrailer = stringOf(info, "youtube_trailer");
    if (const std::optional<qint64> seconds = integerIn(textOf(info, "duration_secs")))
        out.duration = std::chrono::seconds(*seconds);
    if (const std::optional<QString> cast = firstText(info, "cast", "actors")) {
        // Keeps the first ten names in the panel's order. Names are split at commas only, unlike
        // genres, so a "/" or "|" stays part of a name.
        for (const QString &name : splitPieces(*cast, u",")) {
            if (out.cast.size() == 10)
                break;
            out.cast.append(CastMember{name, std::nullopt, std::nullopt, 0});
        }
    }
    return out;
}

namespace {

QCoro::Task<std::optional<XtreamVodInfo>> vodInfo(std::shared_ptr<HttpClient> http, IptvSource source,
                                                  QString vodId, WorkPriority priority) {
    const XtreamQuery query{{QStringLiteral("action"), QStringLiteral("get_vod_info")},
                            {QStringLiteral("vod_id"), vodId}};
    QCoro::Task<HttpResult> fetching = get(http, mainPlayerApi(source, query), priority);
    const HttpResult result = co_await fetching;
    // An HTTP error or an answer that is not an object means no details, not a failure. Network
    // errors and malformed JSON still throw.
    if (result.status >= 400)
        co_return std::nullopt;
    QCoro::Task<Json> reading = readJsonAnswer(result);
    const Json answer = co_await reading;
    if (!answer.is_object())
        co_return std::nullopt;
    co_return xtreamVodInfoFrom(answer);
}

// What the "seasons" list says about a season, held until the "episodes" object shows which
// seasons are listed.
struct SeasonMeta {
    QString name;
    std::optional<QString> cover;
};

// The caller has already made sure that `id` is not empty. `season` comes from the key the episode
// was listed under, not from the entry itself.
SeriesEpisode episodeFrom(const Json &entry, const QString &id, qint64 season) {
    const Json &info = objectOr(entry, "info");
    SeriesEpisode episode;
    episode.id = id;
    // An episode without a readable number gets 0 and so sorts ahead of those numbered from 1.
    episode.episodeNumber = integerIn(textOf(entry, "episode_num")).value_or(0);
    episode.seasonNumber = season;
    episode.title = textOf(entry, "title").value_or(QStringLiteral("Episode"));
    episode.extension = textOf(entry, "container_extension").value_or(QStringLiteral("mp4"));
    episode.plot = stringOf(info, "plot");
    episode.thumbnailUrl = stringOf(info, "movie_image");
    // A length below one second counts as unknown, so a panel's 0 leaves the duration unset.
    if (const std::optional<qint64> seconds = integerIn(textOf(info, "duration_secs"));
        seconds && *seconds >= 1)
        episode.duration = std::chrono::seconds(*seconds);
    const Json *airDate = nullptr;
    // The first spelling with a value that is not null wins; a null is passed over. The choice is
    // made before parsing, so a date that cannot be parsed does not lead to the next key.
    for (const char *key : {"releasedate", "releaseDate", "release_date", "air_date", "airdate"}) {
        const Json *value = json::find(info, key);
        if (value && !value->is_null()) {
            airDate = value;
            break;
        }
    }
    // "added" belongs to the entry, not to its "info", and stands in only when none of the date
    // keys had a value.
    if (!airDate) {
        const Json *added = json::find(entry, "added");
        if (added && !added->is_null())
            airDate = added;
    }
    if (airDate)
        episode.airDate = SeriesEpisode::parseAirDate(*airDate);
    return episode;
}

} // namespace

// The "episodes" object decides which seasons exist; the "seasons" list only lends them names and
// covers. A season that is listed there but has no key in "episodes" does not appear in the
// result.
SeriesInfo xtreamSeriesInfoFrom(const QString &seriesId, const Json &answer) {
    const Json &info = objectOr(answer, "info");
    SeriesInfo out;
    out.seriesId = seriesId;
    out.name = textOf(info, "name").value_or(QStringLiteral("Series"));
    out.plot = stringOf(info, "plot");
    out.posterUrl = stringOf(info, "cover");
    out.genre = stringOf(info, "genre");
    if (std::optional<QString> released = firstText(info, "releaseDate", "releasedate")) {
        const QString trimmed = released->trimmed();
        // A blank date stays unset instead of being stored as empty text.
        if (!trimmed.isEmpty())
            out.releaseDate = trimmed;
    }
    out.rating = realIn(textOf(info, "rating"));
    out.backdropUrl = firstListText(info, "backdrop_path");

    QHash<qint64, SeasonMeta> seasons;
    if (const Json *list = json::find(answer, "seasons"); list && list->is_array()) {
        for (const Json &season : *list) {
            if (!season.is_object())
                continue;
            const qint64 number = integerIn(textOf(season, "season_number")).value_or(0);
            // insert() replaces an earlier entry, so the last of two seasons with the same number
            // wins. One without a readable number is filed under 0.
            seasons.insert(
                number, SeasonMeta{textOf(season, "name").value_or(QStringLiteral("Season %1").arg(number)),
                                   firstString(season, "cover", "cover_big")});
        }
    }

    // Only an object keyed by season number is read. With another shape, such as an array, the
    // series details are returned without seasons.
    const Json *episodes = json::find(answer, "episodes");
    if (!episodes || !episodes->is_object())
        return out;
    // Points into `answer`, which outlives the list, so the episode arrays are sorted by season
    // without being copied.
    struct Key {
        qint64 number;
        const Json *list;
    };
    std::vector<Key> keys;
    // A key that is not a number counts as season 0. Keys with the same number are not merged;
    // each gives a season of its own.
    for (auto it = episodes->begin(); it != episodes->end(); ++it)
        keys.push_back(Key{integerIn(json::toQString(it.key())).value_or(0), &it.value()});
    // Compares numbers and not key texts, so "10" comes after "2". The stable sort keeps keys of
    // equal number in the order the object gave them.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Key &a, const Key &b) { return a.number < b.number; });
    for (const Key &key : keys) {
        // A value that is not an array gives no season, while an array without a usable entry
        // still gives an empty one.
        if (!key.list->is_array())
            continue;
        SeriesSeason season;
        season.seasonNumber = key.number;
        const auto meta = seasons.constFind(key.number);
        season.name = meta != seasons.constEnd() ? meta->name : QStringLiteral("Season %1").arg(key.number);
        if (meta != seasons.constEnd())
            season.posterUrl = meta->cover;
        for (const Json &entry : *key.list) {
            if (!entry.is_object())
                continue;
            // The id is the one member an episode cannot do without; title, extension and number
            // have defaults.
            const QString id = textOf(entry, "id").value_or(QString());
            if (id.isEmpty())
                continue;
            season.episodes.append(episodeFrom(entry, id, key.number));
        }
        // Stable, so episodes that share a number, such as several that fell back to 0, keep the
        // panel's order.
        std::stable_sort(
            season.episodes.begin(), season.episodes.end(),
            [](const SeriesEpisode &a, const SeriesEpisode &b) { return a.episodeNumber < b.episodeNumber; });
        out.seasons.append(std::move(season));
    }
    return out;
}

namespace {

QCoro::Task<SeriesInfo> seriesInfo(std::shared_ptr<HttpClient> http, IptvSource source, QString seriesId,
                                   WorkPriority priority) {
    const XtreamQuery query{{QStringLiteral("action"), QStringLiteral("get_series_info")},
                            {QStringLiteral("series_id"), seriesId}};
    QCoro::Task<HttpResult> fetching = get(http, mainPlayerApi(source, query), priority);
    const HttpResult result = co_await fetching;
    // Unlike vodInfo, which answers none, a failed status or an unexpected payload is an error
    // here, so the caller can tell it from a series without episodes.
    if (result.status >= 400)
        throw UserFacingError(QStringLiteral("Xtream series info failed (%1)").arg(result.status));
    QCoro::Task<Json> reading = readJsonAnswer(result);
    const Json answer = co_await reading;
    if (!answer.is_object())
        throw UserFacingError(QStringLiteral("Unexpected series info payload"));
    co_return xtreamSeriesInfoFrom(seriesId, answer);
}

} // namespace

// Tells two failures apart: an answer that does not state the account's standing is unexpected,
// while one whose "auth" is 0 is a rejection. login() treats both alike and goes on to the next
// base.
void checkXtreamLoginAnswer(const Json &answer) {
    if (!answer.is_object())
        throw UserFacingError(kUnexpectedAuth);
    // Only an answer that says how the account stands counts as a login.
    const Json *info = json::find(answer, "user_info");
    if (!info || !info->is_object())
        throw UserFacingError(kUnexpectedAuth);
    const Json *auth = json::find(*info, "auth");
    if (!auth || auth->is_null())
        throw UserFacingError(kUnexpectedAuth);
    // Comparing the text form lets the number 0 and the string "0" count the same. Any other value
    // passes as a login.
    if (json::textForm(*auth).trimmed() == QLatin1String("0"))
        throw UserFacingError(QStringLiteral("Xtream credentials rejected"));
}

XtreamClient::XtreamClient(std::shared_ptr<HttpClient> httpClient)
    : m_http(httpClient ? std::move(httpClient) : createPlatformHttpClient()) {}

XtreamClient::~XtreamClient() = default;

// Closes the HTTP client itself, so whoever else shares the one given to the constructor is
// affected too.
void XtreamClient::close() {
    m_http->close();
}

// Removes every trailing slash, so "host//" becomes "host" and text made only of slashes becomes
// empty. Callers can then append a path that starts with a slash.
QString XtreamClient::normalizeBase(const QString &address) {
    QString base = address;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

// Main address first, then the alternate; login() tries them in this order. The result is empty
// when both are missing or blank.
QStringList XtreamClient::candidateBases(const IptvSource &source) {
    QStringList bases;
    for (const std::optional<QString> &address : {source.serverUrl, source.alternateServerUrl}) {
        if (!address)
            continue;
        // Trimmed before normalizeBase, because a trailing space would hide the slashes it
        // removes.
        const QString trimmed = address->trimmed();
        if (trimmed.isEmpty())
            continue;
        const QString base = normalizeBase(trimmed);
        // Compared after normalizing, so "host/" and "host" count as one base and a failing server
        // is not asked twice.
        if (!bases.contains(base))
            bases.append(base);
    }
    return bases;
}

QUrl XtreamClient::playerApi(const QString &base, const QString &username, const QString &password,
                             const XtreamQuery &query) {
    XtreamQuery items{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
    // A pair whose key is already present replaces the value in place, so a key never appears
    // twice. This also holds for "username" and "password", which `query` can override.
    for (const auto &pair : query) {
        const auto same = std::find_if(items.begin(), items.end(),
                                       [&](const auto &item) { return item.first == pair.first; });
        if (same != items.end())
            same->second = pair.second;
        else
            items.append(pair);
    }
    // The endpoint goes onto the base's path, so a query or fragment the base
    // carried cannot swallow it; both are dropped.
    QString text;
    if (std::optional<Uri> uri = Uri::parse(base)) {
        uri->setFragment(std::nullopt);
        // The base's own path is kept: "/panel/" becomes "/panel/player_api.php", and "/" becomes
        // "/player_api.php" without a doubled slash.
        uri->setPath(normalizeBase(uri->path()) + QStringLiteral("/player_api.php"));
        uri->setQuery(formQuery(items));
        text = uri->toString();
    } else {
        // A base that cannot be parsed is joined as plain text, so a query or fragment in it is
        // not removed on this path.
        text = base + QStringLiteral("/player_api.php?") + formQuery(items);
    }
    // formQuery has already percent-encoded the query, so the text is handed over as encoded.
    return QUrl::fromEncoded(text.toUtf8());
}

QCoro::Task<Json> XtreamClient::decodeJson(QString text) {
    // Short answers are parsed in place; from kWorkerJsonChars on, the work goes to kivoCompute.
    // Both ways use parseJson, so malformed text is worded the same.
    if (text.size() < kWorkerJsonChars)
        co_return parseJson(text);
    // The text is moved into the closure, which then owns it for as long as the parsing runs.
    QCoro::Task<Json> parsing =
        kivoCompute([text = std::move(text)] { return parseJson(text); }, QStringLiteral("xtream-json"));
    co_return co_await parsing;
}

// Not a coroutine itself: it passes a copy of the client pointer to login(), so the running task
// does not refer to this object. The two fetch methods work the same way.
QCoro::Task<Json> XtreamClient::authenticate(IptvSource source, WorkPriority priority) {
    return login(m_http, std::move(source), priority);
}

QCoro::Task<std::optional<XtreamVodInfo>> XtreamClient::fetchVodInfo(IptvSource source, QString vodId,
                                                                     WorkPriority priority) {
    return vodInfo(m_http, std::move(source), std::move(vodId), priority);
}

// Works on a copy and overwrites only what the details give, so a sparse answer does not erase
// what the catalogue row knew. The cast and the trailer are not carried over.
MediaItem XtreamClient::applyVodInfo(const MediaItem &item, const XtreamVodInfo &info) {
    MediaItem out = item;
    if (info.tmdbId) {
        out.tmdbId = info.tmdbId;
        // Changes together with tmdbId, so both name the same film: 603 gives "tmdb-movie-603".
        out.detailsId = QStringLiteral("tmdb-movie-") + QString::number(*info.tmdbId);
    }
    if (info.plot)
        out.plot = info.plot;
    if (info.year)
        out.year = info.year;
    if (info.rating)
        out.rating = info.rating;
    if (info.posterUrl) {
        // The poster also replaces the thumbnail, so the two show the same picture.
        out.posterUrl = info.posterUrl;
        out.thumbnailUrl = info.posterUrl;
    }
    if (info.backdropUrl)
        out.backdropUrl = info.backdropUrl;
    if (info.duration)
        out.duration = info.duration;
    if (!info.genres.isEmpty())
        out.genres = info.genres;
    return out;
}

QCoro::Task<SeriesInfo> XtreamClient::fetchSeriesInfo(IptvSource source, QString seriesId,
                                                      WorkPriority priority) {
    return seriesInfo(m_http, std::move(source), std::move(seriesId), priority);
}

// A given `serverUrl` takes precedence over the source's own address. The result holds the
// username and password in its query.
QString XtreamClient::xmltvUrl(const IptvSource &source, const std::optional<QString> &serverUrl) {
    const QString base = normalizeBase(serverUrl.value_or(source.serverUrl.value_or(QString())));
    return base + QStringLiteral("/xmltv.php?") +
           formQuery({{QStringLiteral("username"), usernameOf(source)},
                      {QStringLiteral("password"), passwordOf(source)}});
}

// The "/epgZip.xml" address is built without a login and comes first. The second starts as the
// full xmltvUrl and goes through stripXtreamCredentials before it is handed out.
QStringList XtreamClient::epgCandidateUrls(const IptvSource &source) {
    return {mainBase(source) + QStringLiteral("/epgZip.xml"), stripXtreamCredentials(xmltvUrl(source))};
}

} // namespace kivo
