/*
 * Looks up the skippable segments of a film or episode at two web services and merges the answers
 * into one bundle. resolve derives a key from the item's ids, asks IntroDB, then TheIntroDB, and
 * hands both lists to merge in that order, which decides ties. Each lookup builds a query, turns
 * to an older address when the status is 400 or higher, and passes the body to a static reader
 * that makes segments from the JSON. Failed lookups end as empty lists, so trouble at one service
 * does not stop the other. Results are not stored here.
 */
#include "services/segments/segment_resolver.h"

#include "core/date_time.h"
#include "core/json_answer.h"
#include "core/uri.h"
#include "services/network/http_client.h"
#include "services/network/service_base.h"

#include <QStringList>
#include <QUrl>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string_view>

namespace kivo {
namespace {

using std::chrono::milliseconds;
using Query = QList<QPair<QString, QString>>;

// Far beyond any title; larger values are not times.
constexpr double kMaxTimeMs = 1e13;

// A member's answer is unusable: the whole answer gives no segments.
struct BadAnswer {};

std::optional<Json> parseBody(const QByteArray &body) {
    return json::tryParseAnswer(body);
}

// The member when present and not null.
const Json *member(const Json &object, std::string_view key) {
    // The pointer leads into the given object, so it must not be used after the parsed document is
    // gone.
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// With byMagnitude, 10000 and above are milliseconds and anything smaller is seconds: 9999 becomes
// 9999000 ms, while 10000 stays 10000 ms.
std::optional<milliseconds> fromNumber(double value, SegmentResolver::TimeUnit unit) {
    using Unit = SegmentResolver::TimeUnit;
    const bool asMs = unit == Unit::milliseconds || (unit == Unit::byMagnitude && value >= 10000);
    const double ms = asMs ? value : value * 1000.0;
    // Has to come before the rounding, because llround gives no defined result for infinity, NaN
    // or values too large for its type.
    if (!std::isfinite(ms) || std::fabs(ms) > kMaxTimeMs)
        return std::nullopt;
    return milliseconds(std::llround(ms));
}

std::optional<double> confidenceOf(const Json &object) {
    const Json *value = member(object, "confidence");
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        throw BadAnswer{};
    return value->get<double>();
}

// The first present member of the names, read with its unit.
std::optional<milliseconds> timeOf(const Json &object, const char *sec, const char *ms, const char *bare) {
    using Unit = SegmentResolver::TimeUnit;
    // The first name present decides. An unreadable value there gives no time, even if a later
    // name holds a good one.
    if (const Json *v = member(object, sec))
        return SegmentResolver::parseTime(*v, Unit::seconds);
    if (const Json *v = member(object, ms))
        return SegmentResolver::parseTime(*v, Unit::milliseconds);
    if (const Json *v = member(object, bare))
        return SegmentResolver::parseTime(*v, Unit::byMagnitude);
    return std::nullopt;
}

// Stricter than parseTime: a present member that is not a number, even a numeric string, throws
// and voids the whole answer. An absent member or a number out of range gives none.
std::optional<milliseconds> wholeMs(const Json *value) {
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        throw BadAnswer{};
    return fromNumber(value->get<double>(), SegmentResolver::TimeUnit::milliseconds);
}

std::optional<QString> trimmedImdb(const MediaItem &item) {
    if (!item.imdbId)
        return std::nullopt;
    const QString id = item.imdbId->trimmed();
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

// The text is parsed as already encoded, so query values must go through buildFormQuery first; raw
// characters added here could make the URL invalid.
QUrl serviceUrl(const QString &base, const char *path, const Query &query) {
    QString text = base + QLatin1String(path);
    if (!query.isEmpty())
        text += QLatin1Char('?') + Uri::buildFormQuery(query);
    return QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode);
}

HttpRequest serviceGet(const QUrl &url) {
    HttpRequest request = HttpRequest::get(url, HttpHeaders{{"Accept", "application/json"}});
    // The limit is per request. One resolve can send up to four requests in turn, so the whole
    // lookup may take longer than this.
    request.options.timeout = SegmentResolver::kRequestTimeout;
    return request;
}

} // namespace

SegmentServiceEndpoints SegmentServiceEndpoints::fromEnvironment() {
    return {serviceBaseFromEnvironment("KIVO_INTRODB_API_BASE", QStringLiteral("https://api.introdb.app")),
            serviceBaseFromEnvironment("KIVO_THEINTRODB_API_BASE", QStringLiteral("https://api.theintrodb.org"))};
}

// The clock is kept as a plain pointer and must outlive the resolver. A null HTTP client is
// accepted; the lookups then return empty lists.
SegmentResolver::SegmentResolver(std::shared_ptr<HttpClient> http, Clock &clock, SegmentServiceEndpoints endpoints)
    : m_http(std::move(http)), m_clock(&clock), m_endpoints(std::move(endpoints)) {
    // The paths added in serviceUrl begin with a slash, so the bases must not end with one.
    m_endpoints.introDb = serviceBaseWithoutSlash(m_endpoints.introDb);
    m_endpoints.theIntroDb = serviceBaseWithoutSlash(m_endpoints.theIntroDb);
}

// Episode comes before season and both have the same type, so swapped arguments still compile.
// IMDb id "tt1", season 2, episode 5 gives "imdb:tt1:s2e5"; a film's key ends in ":s0e0".
QString SegmentResolver::cacheKey(std::optional<std::int64_t> episode, std::optional<QString> imdbId,
                                  std::optional<std::int64_t> season, std::optional<std::int64_t> tmdbId) {
    const QString tail = QStringLiteral(":s%1e%2").arg(season.value_or(0)).arg(episode.value_or(0));
    const QString imdb = imdbId ? imdbId->trimmed() : QString();
    if (!imdb.isEmpty())
        return QStringLiteral("imdb:") + imdb + tail;
    if (tmdbId)
        return QStringLiteral("tmdb:") + QString::number(*tmdbId) + tail;
    return kUnknownKey;
}

std::optional<QString> SegmentResolver::keyForItem(const MediaItem &item) {
    QString key = cacheKey(item.episodeNumber, item.imdbId, item.seasonNumber, item.tmdbId);
    if (key == kUnknownKey)
        return std::nullopt;
    return key;
}

std::optional<milliseconds> SegmentResolver::parseTime(const Json &value, TimeUnit unit) {
    if (value.is_number())
        return fromNumber(value.get<double>(), unit);
    if (!value.is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(value.get<std::string>());
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() == 2 || parts.size() == 3) {
        // Parts that are not integers count 0.
        std::int64_t seconds = 0;
        // Base-60 steps serve both forms: "1:02:03" runs through 1 and 62 to 3723 seconds. The
        // result is always in seconds here, whatever unit the caller passed.
        for (const QString &part : parts)
            seconds = seconds * 60 + part.trimmed().toLongLong();
        return fromNumber(double(seconds), TimeUnit::seconds);
    }
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return fromNumber(number, unit);
}

QList<MediaSegment> SegmentResolver::introDbSegments(const QByteArray &body) {
    const std::optional<Json> parsed = parseBody(body);
    if (!parsed)
        return {};
    // Both a bare array and an object holding it under "segments" are accepted. The pointer leads
    // into parsed, which must live through the loop.
    const Json *list = &*parsed;
    if (parsed->is_object())
        list = member(*parsed, "segments");
    if (!list || !list->is_array())
        return {};
    QList<MediaSegment> out;
    try {
        for (const Json &element : *list) {
            if (!element.is_object())
                continue;
            const Json *typeValue = member(element, "segment_type");
            if (!typeValue)
                typeValue = member(element, "type");
            if (typeValue && !typeValue->is_string())
                throw BadAnswer{};
            // Read before the type is judged, so a confidence that is not a number voids the
            // answer even on an element whose type would be skipped.
            const std::optional<double> confidence = confidenceOf(element);
            const std::optional<MediaSegmentType> type =
                typeValue ? kMediaSegmentTypeNames.fromName(std::string_view(typeValue->get_ref<const std::string &>()))
                          : std::nullopt;
            if (!type)
                continue;
            const std::optional<milliseconds> start = timeOf(element, "start_sec", "start_ms", "start");
            if (!start)
                continue;
            MediaSegment segment;
            segment.type = *type;
            segment.start = *start;
            // Only the start is required; a missing or unreadable end leaves the segment without
            // one.
            segment.end = timeOf(element, "end_sec", "end_ms", "end");
            segment.source = kIntroDbSource;
            segment.confidence = confidence;
            out.append(segment);
        }
    } catch (const BadAnswer &) {
        // Segments already gathered are dropped too, so a half-read answer is not returned.
        return {};
    }
    return out;
}

QList<MediaSegment> SegmentResolver::introDbLegacy(const QByteArray &body) {
    const std::optional<Json> parsed = parseBody(body);
    if (!parsed || !parsed->is_object())
        return {};
    try {
        const std::optional<milliseconds> start = wholeMs(member(*parsed, "start_ms"));
        const std::optional<milliseconds> end = wholeMs(member(*parsed, "end_ms"));
        // Unlike the list reader, this one also needs an end. A start of 0 passes, since the test
        // is for absence, not for the value.
        if (!start || !end)
            return {};
        MediaSegment segment;
        segment.type = MediaSegmentType::intro;
        segment.start = *start;
        segment.end = end;
        segment.source = kIntroDbSource;
        segment.confidence = confidenceOf(*parsed);
        return {segment};
    } catch (const BadAnswer &) {
        return {};
    }
}

QList<MediaSegment> SegmentResolver::theIntroDbSegments(const QByteArray &body) {
    const std::optional<Json> parsed = parseBody(body);
    if (!parsed || !parsed->is_object())
        return {};
    QList<MediaSegment> out;
    try {
        // Walks the known types rather than the answer's members, so other members are ignored and
        // the name table sets the order of the result.
        for (const MediaSegmentType type : kMediaSegmentTypeNames.values()) {
            const Json *list = member(*parsed, kMediaSegmentTypeNames.stdName(type));
            if (!list || !list->is_array())
                continue;
            for (const Json &element : *list) {
                if (!element.is_object())
                    continue;
                MediaSegment segment;
                segment.type = type;
                // A missing start counts as the beginning: an element with only "end_ms" 30000
                // becomes 0 to 30000 ms.
                segment.start = wholeMs(member(element, "start_ms")).value_or(milliseconds(0));
                segment.end = wholeMs(member(element, "end_ms"));
                segment.source = kTheIntroDbSource;
                out.append(segment);
                // Only the first object of each type is used; elements after it are not read, so a
                // malformed one there does no harm to the answer.
                break;
            }
        }
    } catch (const BadAnswer &) {
        return {};
    }
    return out;
}

QList<MediaSegment> SegmentResolver::merge(const QList<MediaSegment> &segments) {
    QList<MediaSegment> kept;
    for (const MediaSegment &segment : segments) {
        auto at = std::find_if(kept.begin(), kept.end(),
                               [&](const MediaSegment &k) { return k.type == segment.type; });
        // A missing confidence counts as 0. Intros with none, 0.4 and 0.9 end as the 0.9 one, in
        // the place of the first. The whole segment is replaced, so start and end come from the
        // same entry.
        if (at == kept.end())
            kept.append(segment);
        else if (segment.confidence.value_or(0) > at->confidence.value_or(0))
            *at = segment;
    }
    return kept;
}

// The item is taken by value so that it stays valid across the waits. This service is asked by
// IMDb id alone; an item with only a TMDB id returns without a request.
QCoro::Task<QList<MediaSegment>> SegmentResolver::fromIntroDb(MediaItem item) const {
    const std::optional<QString> imdb = trimmedImdb(item);
    if (!imdb || !m_http)
        co_return QList<MediaSegment>{};
    Query query{{QStringLiteral("imdb_id"), *imdb}};
    if (item.seasonNumber)
        query.append({QStringLiteral("season"), QString::number(*item.seasonNumber)});
    if (item.episodeNumber)
        query.append({QStringLiteral("episode"), QString::number(*item.episodeNumber)});
    try {
        auto asking = m_http->fetch(serviceGet(serviceUrl(m_endpoints.introDb, "/segments", query)), kMaxAnswerBytes);
        const HttpResult answer = co_await asking;
        // Only an error status leads to the older address. An answer below 400 without usable
        // segments is final.
        if (answer.status < 400)
            co_return introDbSegments(answer.body);
        auto legacy = m_http->fetch(serviceGet(serviceUrl(m_endpoints.introDb, "/intro", query)), kMaxAnswerBytes);
        const HttpResult old = co_await legacy;
        if (old.status >= 400)
            co_return QList<MediaSegment>{};
        co_return introDbLegacy(old.body);
    } catch (...) {
        // Whatever the request throws ends as an empty list, so resolve can go on to the next
        // service.
        co_return QList<MediaSegment>{};
    }
}

QCoro::Task<QList<MediaSegment>> SegmentResolver::fromTheIntroDb(MediaItem item) const {
    const std::optional<QString> imdb = trimmedImdb(item);
    if ((!item.tmdbId && !imdb) || !m_http)
        co_return QList<MediaSegment>{};
    Query query;
    if (item.tmdbId)
        query.append({QStringLiteral("tmdb_id"), QString::number(*item.tmdbId)});
    if (imdb)
        query.append({QStringLiteral("imdb_id"), *imdb});
    // A season or an episode number alone is enough to ask for "tv"; "movie" needs both to be
    // absent.
    const bool film = !item.seasonNumber && !item.episodeNumber;
    query.append({QStringLiteral("type"), film ? QStringLiteral("movie") : QStringLiteral("tv")});
    if (item.seasonNumber)
        query.append({QStringLiteral("season"), QString::number(*item.seasonNumber)});
    if (item.episodeNumber)
        query.append({QStringLiteral("episode"), QString::number(*item.episodeNumber)});
    try {
        auto asking = m_http->fetch(serviceGet(serviceUrl(m_endpoints.theIntroDb, "/v3/media", query)), kMaxAnswerBytes);
        HttpResult answer = co_await asking;
        // The older address gets the same query, and its answer goes through the same reader.
        if (answer.status >= 400) {
            auto older = m_http->fetch(serviceGet(serviceUrl(m_endpoints.theIntroDb, "/v1/media", query)), kMaxAnswerBytes);
            answer = co_await older;
            if (answer.status >= 400)
                co_return QList<MediaSegment>{};
        }
        co_return theIntroDbSegments(answer.body);
    } catch (...) {
        co_return QList<MediaSegment>{};
    }
}

// The task uses this object again after each wait, so the resolver must live until the task
// finishes.
QCoro::Task<MediaSegmentBundle> SegmentResolver::resolve(MediaItem item) const {
    const std::optional<QString> key = keyForItem(item);
    if (!key)
        co_return MediaSegmentBundle(kUnknownKey, DateTime::nowUtc(*m_clock));
    auto first = fromIntroDb(item);
    QList<MediaSegment> all = co_await first;
    auto second = fromTheIntroDb(item);
    const QList<MediaSegment> more = co_await second;
    all.append(more);
    // The time is read after both lookups are done. When both fail, the bundle still carries the
    // item's real key with no segments, just as when nothing was found.
    co_return MediaSegmentBundle(*key, DateTime::nowUtc(*m_clock), merge(all));
}

} // namespace kivo
