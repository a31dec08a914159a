/*
 * Talks to TMDB's version 3 API: it builds GET addresses, sends them through the shared HttpClient
 * and turns the JSON answers into hits, details, episodes and collections. An operation first
 * passes its key through keyOf and turns away unusable arguments, then assembles parameters and
 * hands a path below "/3" to a request helper. Popular, trending and related lists all end in
 * list, which keeps a failure apart from an empty answer; the plain variants drop that difference
 * through orEmpty. Season fetches use getObjectOrTransient and so throw on passing failures, while
 * the other requests turn those into their empty result.
 */
#include "services/metadata/tmdb_client.h"

#include "services/network/transient_network_error.h"

#include "core/errors.h"
#include "core/json_answer.h"
#include "core/json_read.h"
#include "core/optional_text.h"
#include "core/uri.h"
#include "models/series_info.h"
#include "services/diagnostics/log_redactor.h"
#include "services/metadata/tmdb_mapping.h"
#include "services/network/response_text.h"
#include "services/network/service_base.h"
#include "services/network/transient_network_error.h"

#include <QStringDecoder>
#include <climits>
#include <nlohmann/json.hpp>

namespace kivo {
namespace {

// Holds scheme and host only; the request helpers append "/3" and the path themselves.
constexpr QLatin1String kDefaultApiBase("https://api.themoviedb.org");
constexpr QLatin1String kDefaultImageBase("https://image.tmdb.org");
// Answers past this size are not read (details with everything appended stay far below).
constexpr qint64 kMaxAnswerBytes = 16 * 1024 * 1024;

namespace path {
// These paths are relative to "/3". Those ending in a slash expect an id or number right after
// them, and season also starts with one because it follows a series id: "/tv/" + 1399 + "/season/"
// + 1 gives "/tv/1399/season/1".
constexpr QLatin1String configuration("/configuration");
constexpr QLatin1String find("/find/");
constexpr QLatin1String movie("/movie/");
constexpr QLatin1String tv("/tv/");
constexpr QLatin1String season("/season/");
constexpr QLatin1String collection("/collection/");
constexpr QLatin1String popularMovies("/movie/popular");
constexpr QLatin1String popularTv("/tv/popular");
constexpr QLatin1String trending("/trending/all/week");
} // namespace path

using Params = QList<QPair<QString, QString>>;

// The trimmed key; a non-blank one is masked in journal lines from now on.
QString keyOf(const TmdbCredentials &credentials) {
    // Callers send this trimmed form and test it with isEmpty(), so a key of spaces alone counts
    // as no key. Registering it here, ahead of any request, means the redactor knows the key
    // before it appears in an address.
    const QString key = credentials.apiKey.trimmed();
    if (!key.isEmpty())
        LogRedactor::instance().registerSecret(key);
    return key;
}

// Takes the list by value and returns the extended copy, with the key in front: key "k" and {page,
// 1} end up as "api_key=k&page=1".
Params withKey(const QString &key, Params params) {
    params.prepend({QStringLiteral("api_key"), key});
    return params;
}

// An empty language leaves the parameter out altogether, so TMDB answers in its default language.
// relatedList relies on this by passing an empty string.
void addLanguage(Params &params, const QString &language) {
    if (!language.isEmpty())
        params.append({QStringLiteral("language"), language});
}

// The answer as JSON: bytes decoded by the charset its Content-Type names,
// UTF-8 when it names none or one this build cannot decode.
std::optional<Json> decodeAnswer(const HttpResult &result) {
    // The raw body is the fallback: it goes to the parser unchanged unless a usable decoder for
    // another charset replaces it below.
    QByteArray utf8 = result.body;
    const QByteArray charset = responseCharset(result);
    if (!charset.isEmpty() && charset != "utf-8" && charset != "utf8") {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) {
            // decode() hands back a lazy proxy; storing it in a QString runs the conversion. That
            // has to happen before hasError() is asked, because the error state is set during the
            // conversion.
            const QString text = decoder.decode(result.body);
            // Bytes that are invalid in the named charset fail the whole answer, so replacement
            // characters never reach titles or overviews.
            if (decoder.hasError())
                return std::nullopt;
            // The parser is given UTF-8, so the decoded text is encoded again: an ISO-8859-1 "é"
            // (byte E9) becomes the two bytes C3 A9.
            utf8 = text.toUtf8();
        }
    }
    return json::tryParseAnswer(utf8);
}

// Reads an id strictly: only a JSON integer of at least 1 counts, so 12 is taken while 12.0, "12",
// 0 and -3 give none.
std::optional<qint64> positiveIntegerOf(const Json &entry, std::string_view key) {
    const Json *v = json::find(entry, key);
    if (!v || !(v->is_number_integer() || v->is_number_unsigned()))
        return std::nullopt;
    // An unsigned value above the qint64 range turns negative in this cast and is then refused by
    // the test below: 18446744073709551615 becomes -1.
    const qint64 n = v->is_number_unsigned() ? qint64(v->get<quint64>()) : v->get<qint64>();
    return n >= 1 ? std::optional<qint64>(n) : std::nullopt;
}

// The comparison is exact and case-sensitive, so "TV", an empty text or anything unknown counts as
// "movie". The result goes into a request path, which therefore only ever holds one of these two
// words.
QString kindOf(const QString &type) {
    return type == QLatin1String("tv") ? QStringLiteral("tv") : QStringLiteral("movie");
}

} // namespace

// Reads the environment on each call. A client keeps the values it was built with, while the
// static posterUrl and backdropUrl come back here every time.
TmdbEndpoints TmdbEndpoints::fromEnvironment() {
    return {serviceBaseFromEnvironment("KIVO_TMDB_API_BASE", kDefaultApiBase),
            serviceBaseFromEnvironment("KIVO_TMDB_IMAGE_BASE", kDefaultImageBase)};
}

// The clock is kept as a plain pointer and not owned, so it has to outlive the client.
TmdbClient::TmdbClient(std::shared_ptr<HttpClient> http, TmdbEndpoints endpoints, const Clock &clock)
    : m_http(std::move(http)), m_endpoints(std::move(endpoints)), m_clock(&clock) {
    // Everything appended to a base starts with a slash; a base that kept its own would give
    // "//3/movie/1" or "//t/p/w500".
    m_endpoints.apiBase = serviceBaseWithoutSlash(m_endpoints.apiBase);
    m_endpoints.imageBase = serviceBaseWithoutSlash(m_endpoints.imageBase);
}

std::optional<QString> TmdbClient::imageUrl(const std::optional<QString> &path, const QString &size,
                                            const QString &imageBase) {
    if (!path || path->isEmpty())
        return std::nullopt;
    if (path->startsWith(QLatin1String("http")))
        return path;
    // Paths with and without a leading slash give the same address: "/a.jpg" and "a.jpg" at size
    // "w500" both end in "/t/p/w500/a.jpg".
    const QString slash = path->startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
    return imageBase + QStringLiteral("/t/p/") + size + slash + *path;
}

// Uses the image base from the environment at the moment of the call, not the m_endpoints of some
// client, which may have been given another base.
std::optional<QString> TmdbClient::posterUrl(const std::optional<QString> &path, const QString &size) {
    return imageUrl(path, size, TmdbEndpoints::fromEnvironment().imageBase);
}

std::optional<QString> TmdbClient::backdropUrl(const std::optional<QString> &path) {
    return imageUrl(path, QStringLiteral("w780"), TmdbEndpoints::fromEnvironment().imageBase);
}

namespace {

// One plain GET; nothing when no answer could be had.
QCoro::Task<std::optional<HttpResult>> getAnswer(std::shared_ptr<HttpClient> http, QString apiBase,
                                                 QString path, Params params) {
    // This coroutine works on its own copies of the client pointer, base, path and parameters, so
    // it reads no member of TmdbClient after a suspension.
    QString url = apiBase + QStringLiteral("/3") + path;
    if (!params.isEmpty()) {
        // Names and values are encoded one by one before "=" and "&" are put between them.
        // Encoding the joined text instead would also encode the separators.
        QStringList pairs;
        for (const auto &[name, value] : params)
            pairs.append(Uri::encodeComponent(name) + QLatin1Char('=') + Uri::encodeComponent(value));
        url += QLatin1Char('?') + pairs.join(QLatin1Char('&'));
    }
    // The text is already percent-encoded, so it is parsed as such and not encoded a second time.
    // Strict mode refuses a malformed address where tolerant mode would try to repair it.
    HttpRequest request = HttpRequest::get(QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode));
    std::optional<HttpResult> result;
    try {
        result = co_await http->fetch(std::move(request), kMaxAnswerBytes);
    } catch (const std::exception &) {
        // Any std::exception from the fetch ends as "no answer", also one that
        // isTransientNetworkError would recognise. An error status is no exception here: it is
        // returned, and callers check it.
        result.reset();
    }
    co_return result;
}

} // namespace

// Separates "TMDB has nothing" from "try again later": a transient failure leaves as an exception,
// any other failure as none. Parameters are taken by value because a coroutine keeps copies in its
// frame, whereas references could dangle once it is suspended.
QCoro::Task<std::optional<Json>> TmdbClient::getObjectOrTransient(QString path, Params params) const {
    QString url = m_endpoints.apiBase + QStringLiteral("/3") + path;
    if (!params.isEmpty()) {
        QStringList pairs;
        for (const auto &[name, value] : params)
            pairs.append(Uri::encodeComponent(name) + QLatin1Char('=') + Uri::encodeComponent(value));
        url += QLatin1Char('?') + pairs.join(QLatin1Char('&'));
    }
    HttpRequest request = HttpRequest::get(QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode));
    std::optional<HttpResult> answer;
    try {
        auto fetching = m_http->fetch(std::move(request), kMaxAnswerBytes);
        answer = co_await fetching;
    } catch (const std::exception &e) {
        // The bare throw passes on the original exception with its type, so a caller can run the
        // same transient test on it.
        if (isTransientNetworkError(e))
            throw;
        co_return std::nullopt;
    }
    // The answer is set here, since the catch block leaves on both of its branches. This test must
    // come before the one for 400 and above, which would otherwise turn a 429 or 503 into a plain
    // "nothing found".
    if (isTransientHttpStatus(answer->status))
        throw TransientServiceError(QStringLiteral("TMDB"), answer->status);
    if (answer->status >= 400)
        co_return std::nullopt;
    auto value = decodeAnswer(*answer);
    // Valid JSON that is no object, such as "[]", counts as unreadable, so callers can look up
    // fields without checking the kind again.
    if (!value || !value->is_object())
        co_return std::nullopt;
    co_return value;
}

// Folds a lost connection, an error status and an unreadable body into one none; the caller cannot
// tell which of them happened.
QCoro::Task<std::optional<Json>> TmdbClient::getObject(QString path, Params params) const {
    const auto answer = co_await getAnswer(m_http, m_endpoints.apiBase, std::move(path), std::move(params));
    if (!answer || answer->status >= 400)
        co_return std::nullopt;
    auto value = decodeAnswer(*answer);
    if (!value || !value->is_object())
        co_return std::nullopt;
    co_return value;
}

// Uses getAnswer directly and not getObject, because a failed request has to give an empty list
// while a successful answer of the wrong shape has to throw. getObject would return none for both.
QCoro::Task<QList<TmdbSearchHit>> TmdbClient::search(TmdbCredentials credentials, QString language,
                                                     QString query, std::optional<QString> type,
                                                     std::optional<int> year) const {
    const QString key = keyOf(credentials);
    const QString text = query.trimmed();
    if (key.isEmpty() || text.isEmpty())
        co_return {};
    // No type becomes an empty text, which matches neither "tv" nor "movie" and so leads to the
    // combined search.
    const QString kind = type.value_or(QString());
    const bool tv = kind == QLatin1String("tv");
    const bool movie = kind == QLatin1String("movie");
    Params params = withKey(
        key, {{QStringLiteral("query"), text}, {QStringLiteral("include_adult"), QStringLiteral("false")}});
    addLanguage(params, language);
    // The series search names its year filter differently: 2011 is sent as
    // "first_air_date_year=2011" for "tv" and as "year=2011" on the other two routes.
    if (year)
        params.append(
            {tv ? QStringLiteral("first_air_date_year") : QStringLiteral("year"), QString::number(*year)});
    const QString where = tv      ? QStringLiteral("/search/tv")
                          : movie ? QStringLiteral("/search/movie")
                                  : QStringLiteral("/search/multi");
    const auto answer = co_await getAnswer(m_http, m_endpoints.apiBase, where, params);
    if (!answer || answer->status >= 400)
        co_return {};
    const auto value = decodeAnswer(*answer);
    if (!value || !value->is_object())
        throw DecodeError(QStringLiteral("TMDB search answered with something other than a JSON object"));
    QList<TmdbSearchHit> hits;
    // Hits keep TMDB's order. An entry that readHit yields nothing for is left out without failing
    // the rest, and an answer lacking "results" gives an empty list.
    if (const Json *results = tmdb::array(*value, "results"))
        for (const Json &entry : *results)
            if (auto hit = tmdb::readHit(entry, type, m_endpoints.imageBase))
                hits.append(std::move(*hit));
    co_return hits;
}

// Common end of all list requests. An empty list means there was no key or nothing usable in the
// answer; none means that getObject failed. The defaultType goes to readHit along with each entry.
QCoro::Task<TmdbClient::ListAnswer> TmdbClient::list(TmdbCredentials credentials, QString where,
                                                    QString language,
                                                    std::optional<QString> defaultType) const {
    const QString key = keyOf(credentials);
    if (key.isEmpty())
        co_return QList<TmdbSearchHit>();
    Params params = withKey(key, {{QStringLiteral("page"), QStringLiteral("1")}});
    addLanguage(params, language);
    const auto value = co_await getObject(std::move(where), std::move(params));
    if (!value)
        co_return std::nullopt;
    QList<TmdbSearchHit> hits;
    if (const Json *results = tmdb::array(*value, "results"))
        for (const Json &entry : *results)
            if (auto hit = tmdb::readHit(entry, defaultType, m_endpoints.imageBase))
                hits.append(std::move(*hit));
    co_return hits;
}

// Builds the path from kind, id and suffix: type "tv", id 1399 and "/similar" give
// "/tv/1399/similar". The same kind serves as default type for the entries. A blank key is not
// checked here but in list.
QCoro::Task<TmdbClient::ListAnswer> TmdbClient::relatedList(TmdbCredentials credentials, QString type,
                                                           qint64 tmdbId, QString what) const {
    if (tmdbId < 1)
        co_return QList<TmdbSearchHit>();
    const QString kind = kindOf(type);
    QString where = QLatin1Char('/') + kind + QLatin1Char('/') + QString::number(tmdbId) + what;
    co_return co_await list(std::move(credentials), std::move(where), QString(), kind);
}

namespace {
// Takes the task by value, so it stays alive in this coroutine's frame until it has finished. An
// exception from it still reaches the caller; only none is turned into an empty list.
QCoro::Task<QList<TmdbSearchHit>> orEmpty(QCoro::Task<TmdbClient::ListAnswer> answer) {
    TmdbClient::ListAnswer hits = co_await answer;
    co_return hits ? std::move(*hits) : QList<TmdbSearchHit>();
}
} // namespace

// Not a coroutine itself: it hands on the task of list, into which the arguments have been moved.
QCoro::Task<TmdbClient::ListAnswer> TmdbClient::popularMoviesAnswer(TmdbCredentials credentials,
                                                                   QString language) const {
    return list(std::move(credentials), path::popularMovies, std::move(language), QStringLiteral("movie"));
}

QCoro::Task<TmdbClient::ListAnswer> TmdbClient::popularTvAnswer(TmdbCredentials credentials,
                                                               QString language) const {
    return list(std::move(credentials), path::popularTv, std::move(language), QStringLiteral("tv"));
}

// Trending mixes films and series, so no default type can be given; popular lists know theirs from
// the path.
QCoro::Task<TmdbClient::ListAnswer> TmdbClient::trendingAnswer(TmdbCredentials credentials,
                                                              QString language) const {
    return list(std::move(credentials), path::trending, std::move(language), std::nullopt);
}

QCoro::Task<TmdbClient::ListAnswer> TmdbClient::similarAnswer(TmdbCredentials credentials, QString type,
                                                             qint64 tmdbId) const {
    return relatedList(std::move(credentials), std::move(type), tmdbId, QStringLiteral("/similar"));
}

QCoro::Task<TmdbClient::ListAnswer> TmdbClient::recommendationsAnswer(TmdbCredentials credentials, QString type,
                                                                     qint64 tmdbId) const {
    return relatedList(std::move(credentials), std::move(type), tmdbId, QStringLiteral("/recommendations"));
}

// The forgiving variants wrap the Answer methods and send no request of their own, so changes to
// path or parameters belong in those or in list.
QCoro::Task<QList<TmdbSearchHit>> TmdbClient::popularMovies(TmdbCredentials credentials,
                                                            QString language) const {
    return orEmpty(popularMoviesAnswer(std::move(credentials), std::move(language)));
}

QCoro::Task<QList<TmdbSearchHit>> TmdbClient::popularTv(TmdbCredentials credentials, QString language) const {
    return orEmpty(popularTvAnswer(std::move(credentials), std::move(language)));
}

QCoro::Task<QList<TmdbSearchHit>> TmdbClient::trending(TmdbCredentials credentials, QString language) const {
    return orEmpty(trendingAnswer(std::move(credentials), std::move(language)));
}

QCoro::Task<QList<TmdbSearchHit>> TmdbClient::similar(TmdbCredentials credentials, QString type,
                                                      qint64 tmdbId) const {
    return orEmpty(similarAnswer(std::move(credentials), std::move(type), tmdbId));
}

QCoro::Task<QList<TmdbSearchHit>> TmdbClient::recommendations(TmdbCredentials credentials, QString type,
                                                              qint64 tmdbId) const {
    return orEmpty(recommendationsAnswer(std::move(credentials), std::move(type), tmdbId));
}

// Asks "/find/" once for an id of the given source and returns the first usable entry. Films are
// looked through before series, so a film wins if both lists hold one.
QCoro::Task<std::optional<TmdbSearchHit>> TmdbClient::findOne(QString key, QString externalId, QString source,
                                                              QString language) const {
    Params params = withKey(key, {{QStringLiteral("external_source"), source}});
    addLanguage(params, language);
    QString where = path::find + Uri::encodeComponent(externalId);
    const auto value = co_await getObject(std::move(where), std::move(params));
    if (!value)
        co_return std::nullopt;
    for (const char *listKey : {"movie_results", "tv_results"}) {
        const Json *results = tmdb::array(*value, listKey);
        if (!results)
            continue;
        // The list an entry stands in decides its media type. Comparing through string_view
        // compares the characters; two const char pointers would compare addresses.
        const bool tv = std::string_view(listKey) == "tv_results";
        for (const Json &entry : *results) {
            if (!entry.is_object())
                continue;
            const auto id = positiveIntegerOf(entry, "id");
            auto title = trimmedOrNone(tmdb::text(entry, "title"));
            // TMDB gives films a "title" and series a "name", so the second is tried when the
            // first is missing or blank.
            if (!title)
                title = trimmedOrNone(tmdb::text(entry, "name"));
            // An entry without a usable id or title is passed over and the next one tried, which
            // keeps the promise that a hit's title is never empty.
            if (!id || !title)
                continue;
            auto date = tmdb::text(entry, "release_date");
            // An empty release date counts as missing too, so the series field still gets its
            // turn.
            if (!date || date->isEmpty())
                date = tmdb::text(entry, "first_air_date");
            TmdbSearchHit hit;
            hit.id = *id;
            hit.title = *title;
            hit.mediaType = tv ? QStringLiteral("tv") : QStringLiteral("movie");
            hit.year = tmdb::yearOf(date);
            hit.posterPath =
                imageUrl(tmdb::text(entry, "poster_path"), QStringLiteral("w500"), m_endpoints.imageBase);
            hit.overview = tmdb::text(entry, "overview");
            co_return hit;
        }
    }
    co_return std::nullopt;
}

// The second request is sent only if the IMDb lookup gave no hit, whether through a miss or a
// failed request. With a blank IMDb id the TVDB lookup is the only one.
QCoro::Task<std::optional<TmdbSearchHit>> TmdbClient::findByExternalId(TmdbCredentials credentials,
                                                                       std::optional<QString> imdbId,
                                                                       QString language,
                                                                       std::optional<qint64> tvdbId) const {
    const QString key = keyOf(credentials);
    if (key.isEmpty())
        co_return std::nullopt;
    const QString imdb = imdbId.value_or(QString()).trimmed();
    if (!imdb.isEmpty()) {
        const auto hit = co_await findOne(key, imdb, QStringLiteral("imdb_id"), language);
        if (hit)
            co_return hit;
    }
    if (!tvdbId || *tvdbId < 1)
        co_return std::nullopt;
    const QString tvdb = QString::number(*tvdbId);
    co_return co_await findOne(key, tvdb, QStringLiteral("tvdb_id"), language);
}

QCoro::Task<std::optional<MediaDetails>> TmdbClient::fetchDetails(TmdbCredentials credentials, bool series,
                                                                  qint64 tmdbId, QString language,
                                                                  std::optional<QString> mediaItemId) const {
    const QString key = keyOf(credentials);
    if (key.isEmpty() || tmdbId < 1)
        co_return std::nullopt;
    // Asks for the extra sections within the details answer, which saves a request for each. The
    // last one differs because film certifications come with release dates and series ones with
    // content ratings.
    Params params = withKey(key, {{QStringLiteral("append_to_response"),
                                   series ? QStringLiteral("credits,videos,external_ids,content_ratings")
                                          : QStringLiteral("credits,videos,external_ids,release_dates")}});
    addLanguage(params, language);
    // Arguments are built before co_await: GCC 12 mishandles temporaries of
    // conditional expressions inside it.
    QString where = series ? QString(path::tv) : QString(path::movie);
    where += QString::number(tmdbId);
    const auto value = co_await getObject(std::move(where), std::move(params));
    if (!value)
        co_return std::nullopt;
    // The language is needed twice, for the query and for the mapping, which is why it is not
    // moved earlier. The mapper also gets the image base to complete picture paths.
    const tmdb::DetailsContext context{tmdbId, std::move(mediaItemId), language, m_endpoints.imageBase,
                                       m_clock};
    co_return series ? tmdb::mapTv(*value, context) : tmdb::mapMovie(*value, context);
}

QCoro::Task<std::optional<MediaDetails>> TmdbClient::fetchMovie(TmdbCredentials credentials, qint64 tmdbId,
                                                                QString language,
                                                                std::optional<QString> mediaItemId) const {
    return fetchDetails(std::move(credentials), false, tmdbId, std::move(language), std::move(mediaItemId));
}

QCoro::Task<std::optional<MediaDetails>> TmdbClient::fetchTv(TmdbCredentials credentials, qint64 tmdbId,
                                                             QString language,
                                                             std::optional<QString> mediaItemId) const {
    return fetchDetails(std::move(credentials), true, tmdbId, std::move(language), std::move(mediaItemId));
}

QCoro::Task<QList<TmdbSeasonEpisode>> TmdbClient::fetchTvSeason(TmdbCredentials credentials, qint64 seriesId,
                                                                QString language, int seasonNumber) const {
    const QString key = keyOf(credentials);
    // Season 0 is allowed, as TMDB keeps specials there; only negative numbers are refused.
    if (key.isEmpty() || seriesId < 1 || seasonNumber < 0)
        co_return {};
    Params params = withKey(key, {});
    addLanguage(params, language);
    QString where = path::tv + QString::number(seriesId) + path::season + QString::number(seasonNumber);
    // Transient failures pass through to the caller as exceptions. The empty lists returned below
    // therefore stand for a missing season or an answer without episodes, not for a lost
    // connection.
    const auto value = co_await getObjectOrTransient(std::move(where), std::move(params));
    QList<TmdbSeasonEpisode> episodes;
    if (!value)
        co_return episodes;
    const Json *list = tmdb::array(*value, "episodes");
    if (!list)
        co_return episodes;
    for (const Json &entry : *list) {
        if (!entry.is_object())
            continue;
        const Json *number = json::find(entry, "episode_number");
        // The kind is tested before get, which would throw on a text. The range test keeps the
        // cast to int exact: 2147483648 is skipped, not wrapped to a negative number. Episode 0 is
        // accepted.
        if (!number || !(number->is_number_integer() || number->is_number_unsigned()) ||
            number->get<qint64>() < 0 || number->get<qint64>() > INT_MAX)
            continue;
        TmdbSeasonEpisode e;
        e.episodeNumber = int(number->get<qint64>());
        // Taken from the request, so all episodes of one answer carry the season that was asked
        // for, whatever the entry says.
        e.seasonNumber = seasonNumber;
        // A blank name is kept as an empty text, and only a missing one leaves the field unset.
        if (auto name = tmdb::text(entry, "name"))
            e.name = name->trimmed();
        e.overview = trimmedOrNone(tmdb::text(entry, "overview"));
        e.stillPath =
            imageUrl(tmdb::text(entry, "still_path"), QStringLiteral("w300"), m_endpoints.imageBase);
        // A runtime of 0 is treated as unknown and left unset. Minutes widen to the field's
        // microseconds without loss: 45 becomes 2,700,000,000.
        if (auto minutes = tmdb::integer(entry, "runtime"); minutes && *minutes >= 1)
            e.runtime = std::chrono::minutes(*minutes);
        if (const Json *air = json::find(entry, "air_date"))
            e.airDate = SeriesEpisode::parseAirDate(*air);
        episodes.append(std::move(e));
    }
    co_return episodes;
}

// Only a failed request, a blank key or an id below 1 gives none. A collection without a name or
// without usable parts is still returned, with those fields empty.
QCoro::Task<std::optional<TmdbCollectionInfo>>
TmdbClient::fetchCollection(TmdbCredentials credentials, qint64 collectionId, QString language) const {
    const QString key = keyOf(credentials);
    if (key.isEmpty() || collectionId < 1)
        co_return std::nullopt;
    Params params = withKey(key, {});
    addLanguage(params, language);
    QString where = path::collection + QString::number(collectionId);
    const auto value = co_await getObject(std::move(where), std::move(params));
    if (!value)
        co_return std::nullopt;
    TmdbCollectionInfo info;
    info.name = tmdb::text(*value, "name").value_or(QString()).trimmed();
    info.overview = trimmedOrNone(tmdb::text(*value, "overview"));
    info.posterUrl =
        imageUrl(tmdb::text(*value, "poster_path"), QStringLiteral("w500"), m_endpoints.imageBase);
    info.backdropUrl =
        imageUrl(tmdb::text(*value, "backdrop_path"), QStringLiteral("w780"), m_endpoints.imageBase);
    if (const Json *parts = tmdb::array(*value, "parts")) {
        for (const Json &entry : *parts) {
            if (!entry.is_object())
                continue;
            const auto id = positiveIntegerOf(entry, "id");
            const auto title = trimmedOrNone(tmdb::text(entry, "title"));
            // A part needs both id and title, else it is dropped. The rest keep the order of
            // TMDB's answer; nothing is sorted by year here.
            if (!id || !title)
                continue;
            info.parts.append({*id, *title, tmdb::yearOf(tmdb::text(entry, "release_date"))});
        }
    }
    co_return info;
}

// Requests the configuration, which needs a key but no id or search text. A false can also mean
// that the request failed, so it does not prove that the key is wrong.
QCoro::Task<bool> TmdbClient::validate(TmdbCredentials credentials) const {
    const QString key = keyOf(credentials);
    if (key.isEmpty())
        co_return false;
    Params params = withKey(key, {});
    const auto answer =
        co_await getAnswer(m_http, m_endpoints.apiBase, path::configuration, std::move(params));
    co_return answer && answer->ok();
}

} // namespace kivo
