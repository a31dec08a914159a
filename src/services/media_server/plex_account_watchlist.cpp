// The account watchlist of the Plex discover service.
#include "core/errors.h"
#include "core/json_read.h"
#include "services/diagnostics/log_redactor.h"
#include "services/media_server/media_server_json.h"
#include "services/media_server/plex_account_client.h"
#include "services/media_server/plex_client.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace kivo {
namespace {

using media_json::field;
using media_json::intOf;
using media_json::objectsOf;
using media_json::textOf;

// Larger values are milliseconds.
constexpr std::int64_t kLatestSecondsValue = 20'000'000'000;

// A container with its entries, or an empty one that gives its size: only
// such an answer may empty the shelf.
bool isWatchlistAnswer(const Json &body) {
    if (!body.is_object())
        return false;
    const Json *inner = field(body, "MediaContainer");
    if (inner && !inner->is_object())
        return false;
    const Json &holder = inner ? *inner : body;
    // When a Metadata field is there, it alone decides: an empty array passes as a cleared list,
    // while an object or string in its place fails even beside a size. A container holding only
    // "size": 0 passes, an empty object does not.
    if (const Json *metadata = field(holder, "Metadata"))
        return metadata->is_array();
    return field(holder, "size") != nullptr;
}

} // namespace

// Turns one raw entry into a movie or show hit, or gives nothing when the key or title is blank or
// the type is neither. An episode is first rewritten as its show, so the checks below see the
// replaced values.
std::optional<PlexWatchlistHit> PlexAccountClient::watchlistHitFromMeta(const Json &entry) {
    QString type = textOf(entry, "type");
    QString key = textOf(entry, "ratingKey").trimmed();
    QString title = textOf(entry, "title").trimmed();
    // The presence of the field decides, not its content: a blank thumb still keeps art from being
    // used, and the hit then has no picture.
    std::optional<QString> image = field(entry, "thumb") ? std::optional<QString>(textOf(entry, "thumb"))
                                   : field(entry, "art") ? std::optional<QString>(textOf(entry, "art"))
                                                         : std::nullopt;
    if (type == QLatin1String("episode")) {
        if (field(entry, "grandparentRatingKey"))
            key = textOf(entry, "grandparentRatingKey").trimmed();
        if (field(entry, "grandparentTitle"))
            title = textOf(entry, "grandparentTitle").trimmed();
        type = QStringLiteral("show");
        if (field(entry, "grandparentThumb"))
            image = textOf(entry, "grandparentThumb");
        else if (field(entry, "parentThumb"))
            image = textOf(entry, "parentThumb");
    }
    if (key.isEmpty() || title.isEmpty())
        return std::nullopt;
    if (type != QLatin1String("movie") && type != QLatin1String("show"))
        return std::nullopt;
    PlexWatchlistHit hit;
    hit.ratingKey = key;
    hit.title = title;
    hit.isShow = type == QLatin1String("show");
    hit.year = intOf(entry, "year");
    for (const Json &guid : objectsOf(field(entry, "Guid"))) {
        const QString id = textOf(guid, "id");
        if (id.startsWith(QLatin1String("tmdb://"))) {
            bool ok = false;
            const qint64 n = id.mid(7).toLongLong(&ok);
            hit.tmdbId = ok ? std::optional<std::int64_t>(n) : std::nullopt;
        } else if (id.startsWith(QLatin1String("imdb://"))) {
            hit.imdbId = id.mid(7);
        }
    }
    // addedAt is a fallback for a missing watchlistedAt field only; a watchlistedAt that is
    // present but gives no number does not lead to it.
    const std::optional<qint64> when =
        field(entry, "watchlistedAt") ? intOf(entry, "watchlistedAt") : intOf(entry, "addedAt");
    // Zero, negative and missing times leave the date unset. 1'700'000'000 is below the limit and
    // is multiplied to 1'700'000'000'000, while a value already that large is taken as it is.
    if (when && *when >= 1)
        hit.watchlistedAt = DateTime::fromMsSinceEpoch(*when <= kLatestSecondsValue ? *when * 1000 : *when);
    // Only absolute addresses are kept, because a hit carries no server base that a relative path
    // could be joined to.
    if (image && image->startsWith(QLatin1String("http")))
        hit.thumb = *image;
    return hit;
}

// Reads a page leniently: a body without a metadata array gives zero entries, just like an empty
// list. fetchWatchlist() therefore runs isWatchlistAnswer() first to tell the two apart.
PlexAccountClient::WatchlistPage PlexAccountClient::parseWatchlistPage(const Json &body) {
    WatchlistPage page;
    if (!body.is_object())
        return page;
    const Json *inner = field(body, "MediaContainer");
    const Json &holder = inner && inner->is_object() ? *inner : body;
    const Json *metadata = field(holder, "Metadata");
    if (!metadata || !metadata->is_array())
        return page;
    page.entries = qsizetype(metadata->size());
    for (const Json &entry : objectsOf(metadata))
        if (std::optional<PlexWatchlistHit> hit = watchlistHitFromMeta(entry))
            page.hits.append(std::move(*hit));
    return page;
}

// Collects pages until the hit limit is reached or a page comes back empty or short. A blank token
// gives an empty list without a request, while a failure on a later page throws and drops the hits
// gathered so far.
QCoro::Task<QList<PlexWatchlistHit>> PlexAccountClient::fetchWatchlist(QString accountToken,
                                                                       QString clientIdentifier) {
    const std::shared_ptr<PlexAccountClient> keep = keepAlive();
    const QString token = accountToken.trimmed();
    if (token.isEmpty())
        co_return {};
    LogRedactor::instance().registerSecret(token);
    HttpHeaders requestHeaders = headers(clientIdentifier, token);
    requestHeaders.add("X-Plex-Provider-Version", "6.5.0");
    requestHeaders.add("X-Plex-Model", "hosted");
    for (const auto &[name, value] : m_services.webAppHeaders())
        requestHeaders.add(name.toUtf8(), value.toUtf8());
    const QString discover = normalizeMediaServerBase(m_services.discover);
    QList<PlexWatchlistHit> out;
    qsizetype start = 0;
    while (out.size() < kMaxWatchlistHits) {
        // The last request shrinks to the places left: with 20 places free and a larger page size,
        // it asks for 20.
        const qsizetype size = std::min<qsizetype>(kWatchlistPageSize, kMaxWatchlistHits - out.size());
        HttpRequest request = HttpRequest::get(
            PlexClient::address(discover, QStringLiteral("/library/sections/watchlist/all"),
                                {{QStringLiteral("includeCollections"), QStringLiteral("0")},
                                 {QStringLiteral("includeExternalMedia"), QStringLiteral("1")},
                                 {QStringLiteral("X-Plex-Container-Start"), QString::number(start)},
                                 {QStringLiteral("X-Plex-Container-Size"), QString::number(size)}}),
            requestHeaders);
        QCoro::Task<HttpResult> asking = m_http->fetch(std::move(request));
        const HttpResult result = co_await asking;
        if (result.status >= 400)
            throw UserFacingError(QStringLiteral("Plex watchlist failed (%1)").arg(result.status));
        const std::optional<Json> body = media_json::parseBody(result);
        if (!body || !isWatchlistAnswer(*body))
            throw UserFacingError(QStringLiteral("Plex watchlist failed (unreadable answer)"));
        WatchlistPage page = parseWatchlistPage(*body);
        // An empty page must end the loop, since start would not move and the same request would
        // repeat.
        if (page.entries == 0)
            break;
        // Paging follows the raw entries: a season or person left out of the
        // hits must not end it early.
        out.append(page.hits.mid(0, kMaxWatchlistHits - out.size()));
        if (page.entries < size)
            break;
        // If 50 entries gave 47 hits, the next page starts at 50; counting hits would fetch three
        // entries twice.
        start += page.entries;
    }
    co_return out;
}

} // namespace kivo
