/*
 * Fetches catalogue documents over HTTP and turns their JSON into rows, details and seasons.
 * fetchRoot stores the named source gates and playback headers of a root document under its
 * trimmed URL; browse, search, fetchItem and fetchEpisodes look them up by the same URL, so they
 * inherit nothing until a root fetch for it has succeeded. A parse first sets up the shared reader
 * through beginParse, then hands it the entries. Large bodies are parsed on a worker by a separate
 * client object, and a large root comes back in slices that the UI side moves into lists sized
 * beforehand. HTTP failures surface as UserFacingError, malformed documents as DecodeError.
 */
#include "services/catalog/custom_catalog_client.h"

#include "compat/detach.h"
#include "compat/kivo_compute.h"
#include "compat/release_on_worker.h"
#include "compat/ui_yield.h"
#include "compat/worker_exchange.h"
#include "core/errors.h"
#include "core/json_answer.h"
#include "core/network_host.h"
#include "core/uri.h"
#include "models/catalog_playback_headers.h"
#include "services/ads/vast_url.h"
#include "services/diagnostics/kivo_log.h"
#include "services/ingest/vod_ingest_plan.h"
#include "services/network/http_client.h"
#include "services/network/platform_http_client.h"
#include "services/network/response_text.h"

#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <climits>
#include <cmath>
#include <nlohmann/json.hpp>
#include <variant>

namespace kivo {

namespace {

const QString kCustomCatalogClientTag = QStringLiteral("catalog");

// Makes the key of the remembered gates and play headers, so a URL typed with surrounding spaces
// finds the entry stored without them.
QString trimmed(const QString &text) { return text.trimmed(); }

HttpHeaders toHttpHeaders(const StringMap &identity, const StringMap &extra) {
    HttpHeaders headers;
    for (const auto &[name, value] : identity)
        headers.set(name.toUtf8(), value.toUtf8());
    // A caller's header replaces an identity header of the same name.
    for (const auto &[name, value] : extra)
        headers.set(name.toUtf8(), value.toUtf8());
    return headers;
}

// Turns the pull-style body into a generator for the collecting helpers. Only a missing piece ends
// it; an empty piece is passed on and reading continues. The body is borrowed, so it must outlive
// the generator.
QCoro::AsyncGenerator<QByteArray> bodyPieces(HttpBody *body) {
    while (true) {
        QCoro::Task<std::optional<QByteArray>> reading = body->next();
        std::optional<QByteArray> piece = co_await reading;
        if (!piece)
            break;
        co_yield std::move(*piece);
    }
}

// Reads an unwanted body to its end so the connection is released.
QCoro::Task<> drain(std::shared_ptr<HttpClient> client, std::unique_ptr<HttpBody> body) {
    // The caller has already thrown for the bad status and nobody awaits this task, so a read
    // error here has no one to go to and is dropped. The task owns both the body and a share of
    // the client, which keeps them alive while it reads.
    try {
        while (true) {
            QCoro::Task<std::optional<QByteArray>> reading = body->next();
            if (!co_await reading)
                break;
        }
    } catch (...) {
    }
    client.reset();
}

// Treats an explicit JSON null like a missing key, so callers that try several keys can move on to
// the next one.
const Json *nonNull(const Json &object, std::string_view key) {
    const Json *value = json::find(object, key);
    return value && !value->is_null() ? value : nullptr;
}

// Walks the keys in order and goes into a nested object before trying the next key: {"error":
// {"message": "Gone"}, "message": "Other"} gives "Gone". Blank strings, numbers and arrays are
// passed over. The depth starts at 0 and stops the search beyond 32, which bounds the recursion on
// deeply nested input.
std::optional<QString> searchErrorText(const Json &object, int depth) {
    if (!object.is_object() || depth > 32)
        return std::nullopt;
    for (const char *key : {"error", "message", "detail", "errorMessage"}) {
        const Json *value = json::find(object, key);
        if (!value)
            continue;
        if (value->is_string()) {
            const QString text = json::toQString(value->get<std::string>()).trimmed();
            if (!text.isEmpty())
                return text;
        } else if (value->is_object()) {
            if (auto hit = searchErrorText(*value, depth + 1))
                return hit;
        }
    }
    return std::nullopt;
}

// Reads an optional count or version. Missing and null give none, while another type is reported
// as an error naming the key. A fraction is cut toward zero, so 3.9 becomes 3 and -3.9 becomes -3.
std::optional<qint64> wholeNumber(const Json &object, std::string_view key) {
    const Json *value = json::find(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_number())
        json::throwWrongKind(key, "number", *value);
    if (value->is_number_integer())
        return json::readOptInt(*value, key);
    const double real = value->get<double>();
    // The bounds lie just inside the range of a 64-bit integer, about 9.22e18. Converting a double
    // beyond that range, an infinity or a NaN is undefined behaviour in C++, so they are refused
    // before the cast.
    if (!std::isfinite(real) || real >= 9.2e18 || real <= -9.2e18)
        throw DecodeError(QStringLiteral("Catalog value \"%1\" is out of range").arg(QString::fromUtf8(key.data(), int(key.size()))));
    return static_cast<qint64>(real);
}

const char *const kTooLarge = "Catalog is too large";

QString authFailure(int status) {
    return QStringLiteral("Catalog auth failed (%1) — check the access token").arg(status);
}

// Rethrows under the same error type with the document's name in front, so a message tells whether
// the root, a page, an item or an episode list was unreadable.
Json decodeJson(const QString &text, const char *what) {
    try {
        return json::parseAnswer(text);
    } catch (const DecodeError &error) {
        throw DecodeError(
            QStringLiteral("%1 is not valid JSON: %2").arg(QLatin1String(what), error.message()));
    }
}

// The body in the charset its content type names, else UTF-8, else Latin-1.
QString answerText(const HttpResult &answer) {
    if (std::optional<QString> text = responseText(answer))
        return *text;
    return QString::fromLatin1(answer.body);
}

// Joins the body into one array under the size cap. When collecting ends in a user-facing error
// the body is cancelled before the error goes on, so the rest of it is not left being read for
// nothing.
QCoro::Task<QByteArray> readCapped(HttpBody *body) {
    try {
        QCoro::Task<QByteArray> collecting =
            collectBytesYielding(bodyPieces(body), CustomCatalogClient::kMaxRootBytes, QString::fromLatin1(kTooLarge));
        co_return co_await collecting;
    } catch (const UserFacingError &) {
        body->cancel();
        throw;
    }
}

qint64 sizeOf(const std::vector<QByteArray> &pieces) {
    qint64 total = 0;
    for (const QByteArray &piece : pieces)
        total += piece.size();
    return total;
}

// The body's pieces as they arrived, for the parse to take over unjoined.
QCoro::Task<std::vector<QByteArray>> readCappedPieces(HttpBody *body) {
    try {
        QCoro::Task<std::vector<QByteArray>> collecting =
            collectChunksYielding(bodyPieces(body), CustomCatalogClient::kMaxRootBytes, QString::fromLatin1(kTooLarge));
        co_return co_await collecting;
    } catch (const UserFacingError &) {
        body->cancel();
        throw;
    }
}

// The order of the keys is their priority. A value of the wrong type still counts as found:
// {"items": null, "entries": []} gives the entries, but {"items": 5, "entries": []} gives 5, and
// the caller has to check the type.
const Json *firstNonNullOf(const Json &object, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        if (const Json *value = nonNull(object, key))
            return value;
    }
    return nullptr;
}

} // namespace

// Both arguments may be empty. Without a client, http() makes one when it is first needed; without
// a profile, requests carry no identity unless the caller passes one, and a parse uses what it is
// given.
CustomCatalogClient::CustomCatalogClient(std::shared_ptr<HttpClient> client,
                                         std::optional<CatalogClientProfile> profile)
    : httpClient(std::move(client)), profile(std::move(profile)) {}

CustomCatalogClient::~CustomCatalogClient() = default;

std::shared_ptr<HttpClient> CustomCatalogClient::http() {
    if (httpClient)
        return httpClient;
    // Created at the first request and then kept. The short-lived clients built on a worker only
    // parse, so they do not create a network client at all.
    if (!m_defaultHttp)
        m_defaultHttp = createPlatformHttpClient();
    return m_defaultHttp;
}

// Finds an endpoint beside the document the user entered. With "/browse", the base paths
// "/tv/catalog", "/tv/catalog/", "/tv/list.json" and "/tv" all lead to "/tv/browse". The leading
// slash of `path` is taken off first, because a relative reference that starts with one would
// replace the whole base path.
QUrl CustomCatalogClient::join(const QString &base, const QString &path) {
    QUrl root(base.trimmed());
    QString relative = path;
    if (relative.startsWith(u'/'))
        relative.remove(0, 1);
    QString rootPath = root.path(QUrl::FullyEncoded);
    // The first two cases cut the slash before "catalog" too, 8 or 9 characters, and the check
    // below puts one back. The file case keeps everything up to and including the last slash.
    // Matching "/catalog" with its slash leaves a folder such as "/mycatalog" whole.
    if (rootPath.endsWith(u"/catalog"))
        rootPath.chop(8);
    else if (rootPath.endsWith(u"/catalog/"))
        rootPath.chop(9);
    else if (rootPath.endsWith(u".json", Qt::CaseInsensitive) || rootPath.endsWith(u".js", Qt::CaseInsensitive))
        rootPath.truncate(rootPath.lastIndexOf(u'/') + 1);
    // The base must end in a slash: resolving replaces whatever follows the last one, so "/tv"
    // without it would lose "tv".
    if (rootPath.isEmpty())
        rootPath = QStringLiteral("/");
    else if (!rootPath.endsWith(u'/'))
        rootPath.append(u'/');
    root.setPath(rootPath, QUrl::TolerantMode);
    root.setQuery(QString());
    root.setFragment(QString());
    return root.resolved(QUrl(relative));
}

// Adds the profile's identity parameters to an address, leaving alone those it already carries.
// With lang=en and v=2 as identity, "/list?lang=de#top" becomes "/list?lang=de&v=2#top". The text
// is extended in place and not rebuilt from parsed parts, so what the user wrote stays as it is.
QString CustomCatalogClient::withClientQuery(const QString &url) const {
    if (!profile)
        return url;
    const StringMap identity = profile->queryParameters();
    if (identity.isEmpty())
        return url;
    const std::optional<Uri> parsed = Uri::parse(url);
    QSet<QString> present;
    if (parsed) {
        for (const auto &item : parsed->queryItems())
            present.insert(item.first);
    }
    QStringList pairs;
    for (const auto &[key, value] : identity) {
        if (!present.contains(key))
            pairs.append(Uri::encodeForm(key) + u'=' + Uri::encodeForm(value));
    }
    if (pairs.isEmpty())
        return url;
    // New parameters go in front of the fragment; after the "#" they would belong to it and would
    // not reach the server.
    const qsizetype hash = url.indexOf(u'#');
    const QString head = hash < 0 ? url : url.left(hash);
    const QString fragment = hash < 0 ? QString() : url.mid(hash);
    // The search for "?" also covers an address that Uri could not parse, where there is no parsed
    // query to ask about.
    const bool hasQuery = (parsed && parsed->hasQuery()) || head.contains(u'?');
    return head + (hasQuery ? u'&' : u'?') + pairs.join(u'&') + fragment;
}

// A missing or blank locale gives an empty map, so the parameter is left out and not sent empty.
StringMap CustomCatalogClient::localeQuery(const std::optional<QString> &locale) {
    if (!locale || locale->trimmed().isEmpty())
        return {};
    return {{QStringLiteral("locale"), locale->trimmed()}};
}

// The one request path for pages, items and episodes. The token check stands first, so a refused
// address throws before any request is built. Error statuses are returned with their body and not
// thrown, because the callers give 404 different meanings and may take a message from the body.
QCoro::Task<HttpResult> CustomCatalogClient::get(QString url, StringMap headers) {
    if (const std::optional<QString> problem = catalogTokenTransportProblem(url, headers))
        throw UserFacingError(*problem);
    const QUrl address(withClientQuery(url));
    HttpRequest request = HttpRequest::get(address, toHttpHeaders(profile ? profile->httpHeaders() : StringMap{}, headers));
    std::shared_ptr<HttpClient> client = http();
    QCoro::Task<HttpResponse> sending = client->send(std::move(request));
    HttpResponse response = co_await sending;
    HttpResult result;
    // Moves just the head part over. The casts to the shared base leave `response.body` in place,
    // and it is read below.
    static_cast<HttpResponseHead &>(result) = std::move(static_cast<HttpResponseHead &>(response));
    if (response.body) {
        QCoro::Task<QByteArray> reading = readCapped(response.body.get());
        result.body = co_await reading;
    }
    co_return result;
}

// Accepts a token with or without its scheme: "abc" becomes "Bearer abc", while "bearer abc" is
// sent as written. The space is part of the test, so a token that merely begins with those letters
// still gets the prefix. A blank token gives no header, and with it no transport check.
StringMap CustomCatalogClient::authHeaders(const std::optional<QString> &token) {
    const QString value = token ? token->trimmed() : QString();
    if (value.isEmpty())
        return {};
    if (value.toLower().startsWith(u"bearer "))
        return {{QStringLiteral("Authorization"), value}};
    return {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + value}};
}

// Downloads, parses and then remembers the root document. Any failure throws before the
// remembering, so the gates and headers of an earlier successful fetch stay in force for this URL.
QCoro::Task<CustomCatalogParseResult> CustomCatalogClient::fetchRoot(QString url, std::optional<QString> appVersion,
                                                                     StringMap headers, CatalogClientProfile profile,
                                                                     std::optional<QString> sourceId) {
    if (const std::optional<QString> problem = catalogTokenTransportProblem(url, headers))
        throw UserFacingError(*problem);
    HttpRequest request = HttpRequest::get(QUrl(withClientQuery(url)), toHttpHeaders(profile.httpHeaders(), headers));
    std::shared_ptr<HttpClient> client = http();
    QCoro::Task<HttpResponse> sending = client->send(std::move(request));
    HttpResponse response = co_await sending;
    const int status = response.status;
    if (status >= 400) {
        // The error is thrown without waiting for the rest of the body. The detached task takes
        // over the body and a share of the client, so both outlast this coroutine.
        if (response.body)
            detach(drain(client, std::move(response.body)), kCustomCatalogClientTag);
        if (status == 401 || status == 403)
            throw UserFacingError(authFailure(status));
        throw UserFacingError(QStringLiteral("Failed to fetch catalog (%1)").arg(status));
    }
    std::vector<QByteArray> pieces;
    if (response.body) {
        QCoro::Task<std::vector<QByteArray>> reading = readCappedPieces(response.body.get());
        pieces = co_await reading;
    }
    KivoLog::i(kCustomCatalogClientTag, QStringLiteral("fetchRoot status=%1 bytes=%2 source=%3")
                                            .arg(status)
                                            .arg(sizeOf(pieces))
                                            .arg(sourceId.value_or(QStringLiteral("-"))));
    // The version has to be taken from the profile here, since the profile is moved away in the
    // call below.
    if (!appVersion)
        appVersion = profile.appVersion;
    QCoro::Task<CustomCatalogParseResult> parsing =
        parseCatalogBodyInIsolate(std::move(pieces), std::move(appVersion), std::move(profile), std::move(sourceId),
                                  CatalogDocumentLocation::remote(url.trimmed()));
    CustomCatalogParseResult result = co_await parsing;
    // The untrimmed URL is fine as a key because both methods trim it, as the lookups do. An empty
    // set is passed on as well: it clears what an earlier version of the document had left behind.
    rememberNamedSources(url, result.namedSources);
    rememberPlayHeaders(url, result.playHeaders);
    co_return result;
}

// Has to run before every read through m_reader, as it replaces the gates, profile, inherited
// headers and location of the document read before. Without a parse profile the client's own is
// used.
void CustomCatalogClient::beginParse(QHash<QString, CatalogClientGate> gates,
                                     std::optional<CatalogClientProfile> parseProfile, StringMap inheritPlayHeaders,
                                     CatalogDocumentLocation location) {
    m_reader.begin(std::move(gates), parseProfile ? std::move(parseProfile) : profile, std::move(inheritPlayHeaders),
                   std::move(location));
}

// Parses a root document held as text. A top-level array is the entry list itself; an object also
// carries the catalogue's name, limits, sources and headers. The checks and the reader setup come
// before the entries, because whether an entry is kept, and which headers it inherits, depends on
// them.
CustomCatalogParseResult CustomCatalogClient::parse(const QString &body, std::optional<QString> appVersion,
                                                    std::optional<CatalogClientProfile> parseProfile,
                                                    std::optional<QString> sourceId, CatalogDocumentLocation location) {
    if (!parseProfile)
        parseProfile = profile;
    if (!appVersion && parseProfile)
        appVersion = parseProfile->appVersion;

    const Json root = decodeJson(body, "Custom catalog");
    CustomCatalogParseResult result;
    const Json *entries = nullptr;
    if (root.is_array()) {
        // A bare array has nowhere to state sources or headers, so the reader starts without gates
        // and inherited headers, though the profile and location still apply.
        beginParse({}, parseProfile, {}, std::move(location));
        entries = &root;
    } else if (root.is_object()) {
        if (const Json *name = json::find(root, "name"))
            result.name = json::readOptText(*name, "name");
        // The clamp keeps a huge number from wrapping when it is narrowed to int: 3000000000
        // becomes 2147483647.
        if (auto version = wholeNumber(root, "version"))
            result.version = static_cast<int>(std::clamp<qint64>(*version, INT_MIN, INT_MAX));
        if (const Json *caps = json::find(root, "capabilities"))
            result.capabilities = catalogStringListFromJson(*caps);
        result.itemCount = wholeNumber(root, "itemCount");
        result.minVersion = catalogMinVersionFromJson(root);
        // The guide address has to pass the rules of the document's location, and may come out as
        // none. This must happen before `location` is moved into beginParse below.
        if (const std::optional<QString> epg = catalogEpgUrlFromJson(root))
            result.epgUrl = location.linkAddress(*epg);
        result.vastUrl = vastUrlFromJson(root);
        // Both checks run before the reader is set up, so a document that this version or device
        // may not use is turned down without reading its items.
        ensureCatalogMinVersion(appVersion, result.minVersion);
        ensureCatalogClientSupported(CatalogClientGate::fromJson(root), parseProfile);
        if (const Json *sources = firstNonNullOf(root, {"sources", "catalogSources"}))
            result.namedSources = catalogNamedSourcesFromJson(*sources);
        beginParse(catalogNamedSourceGates(result.namedSources), parseProfile, catalogPlaybackHeadersFromJson(root),
                   std::move(location));
        entries = firstNonNullOf(root, {"items", "entries", "media"});
        // A document without an entry list is valid and gives just its header fields; the item
        // count stays as declared, possibly none. The play headers are still handed back, because
        // fetchRoot remembers them for later pages. A list of the wrong type, in contrast, throws
        // below.
        if (!entries) {
            result.playHeaders = m_reader.inheritedHeaders();
            return result;
        }
    } else {
        throw DecodeError(QStringLiteral("Custom catalog must be a JSON object or array."));
    }
    if (!entries->is_array())
        throw DecodeError(
            QStringLiteral("Custom catalog JSON must include an \"items\" array (or be a top-level array)."));
    m_reader.appendEntries(*entries, sourceId, result.items, result.details);
    // Works on the finished row list, so it has to follow appendEntries; the details it adds are
    // keyed to rows already read.
    CatalogItemReader::attachSiblingEpisodes(result.items, result.details, DateTime::nowUtc(Clock::system()));
    // A count stated by the document wins. Otherwise the number of rows is used, which can differ
    // from the length of the array, as one item may give several rows or be skipped.
    if (!result.itemCount)
        result.itemCount = static_cast<qint64>(result.items.size());
    result.playHeaders = m_reader.inheritedHeaders();
    return result;
}

// join() clears the base's query, so the first parameter can follow a plain "?". The path must
// arrive already percent-encoded, while names and values are encoded here.
QString CustomCatalogClient::queryAddress(const QString &base, const QString &path, const StringMap &query) const {
    QString address = join(base, path).toString(QUrl::FullyEncoded);
    if (query.isEmpty())
        return address;
    QStringList pairs;
    for (const auto &[key, value] : query)
        pairs.append(Uri::encodeForm(key) + u'=' + Uri::encodeForm(value));
    return address + u'?' + pairs.join(u'&');
}

QCoro::Task<CustomCatalogPage> CustomCatalogClient::browse(QString url, StringMap headers, int limit,
                                                           std::optional<QString> locale,
                                                           std::optional<QString> sourceId, int page) {
    StringMap query{{QStringLiteral("page"), QString::number(page)}, {QStringLiteral("limit"), QString::number(limit)}};
    query.append(localeQuery(locale));
    QCoro::Task<HttpResult> getting = get(queryAddress(url, QStringLiteral("/browse"), query), std::move(headers));
    const HttpResult answer = co_await getting;
    // Tested ahead of the general error case, so the user is pointed to the access token and not
    // shown a bare status.
    if (answer.status == 401 || answer.status == 403)
        throw UserFacingError(authFailure(answer.status));
    if (answer.status >= 400)
        throw UserFacingError(QStringLiteral("Catalog browse failed (%1)").arg(answer.status));
    QCoro::Task<CustomCatalogPage> parsing = parsePageAsync(answerText(answer), url, std::move(sourceId));
    co_return co_await parsing;
}

QCoro::Task<CustomCatalogPage> CustomCatalogClient::search(QString url, StringMap headers, int limit,
                                                           std::optional<QString> locale, QString text,
                                                           std::optional<QString> sourceId) {
    StringMap query{{QStringLiteral("q"), text},
                    {QStringLiteral("page"), QStringLiteral("1")},
                    {QStringLiteral("limit"), QString::number(limit)}};
    query.append(localeQuery(locale));
    QCoro::Task<HttpResult> getting = get(queryAddress(url, QStringLiteral("/search"), query), std::move(headers));
    const HttpResult answer = co_await getting;
    if (answer.status == 401 || answer.status == 403)
        throw UserFacingError(authFailure(answer.status));
    // Gets an exception type of its own, so a caller can tell a server without a search endpoint
    // from a search that failed. It has to stand before the general check, which would catch 404
    // too.
    if (answer.status == 404)
        throw CatalogSearchUnsupportedException();
    if (answer.status >= 400)
        throw UserFacingError(QStringLiteral("Catalog search failed (%1)").arg(answer.status));
    QCoro::Task<CustomCatalogPage> parsing = parsePageAsync(answerText(answer), url, std::move(sourceId), text);
    co_return co_await parsing;
}

QCoro::Task<std::optional<CustomCatalogItemResult>> CustomCatalogClient::fetchItem(QString url, StringMap headers,
                                                                                   QString itemId,
                                                                                   std::optional<QString> locale,
                                                                                   std::optional<QString> sourceId) {
    // Encoding the id keeps it one path segment: "a/b" becomes "/items/a%2Fb" and does not address
    // a deeper path.
    const QString path = QStringLiteral("/items/") + Uri::encodeComponent(itemId);
    QCoro::Task<HttpResult> getting = get(queryAddress(url, path, localeQuery(locale)), std::move(headers));
    const HttpResult answer = co_await getting;
    if (answer.status == 401 || answer.status == 403)
        throw UserFacingError(authFailure(answer.status));
    if (answer.status == 404)
        co_return std::nullopt;
    if (answer.status >= 400)
        throw UserFacingError(catalogHttpError(QStringLiteral("item"), answer));
    const Json body = decodeJson(answerText(answer), "Catalog item");
    if (!body.is_object())
        co_return std::nullopt;
    const Json *nested = json::find(body, "item");
    // The item may be wrapped as {"item": {...}} or be the body itself. The wrapper is still used:
    // its error text comes first, and play headers are read from it.
    const Json &object = nested && nested->is_object() ? *nested : body;
    // The message is looked up now but thrown only when no item results. A usable item may well
    // carry a "message" or "detail" text of its own, and that must not make the fetch fail.
    std::optional<QString> error = catalogErrorMessage(body);
    if (!error)
        error = catalogErrorMessage(object);
    // What fetchRoot remembered for this URL goes in together with the body's own headers, so an
    // item opened by itself is read in the same context as one from the root document.
    beginParse(namedSourcesFor(url), profile, catalogPlaybackHeadersFromJson(body, playHeadersFor(url)),
               CatalogDocumentLocation::remote(url.trimmed()));
    std::optional<CatalogParsedEntry> entry = m_reader.parseItem(object, sourceId);
    if (!entry) {
        if (error)
            throw UserFacingError(*error);
        co_return std::nullopt;
    }
    CustomCatalogItemResult result;
    // front() needs at least one row, so parseItem has to report an item without rows as none and
    // not as an empty entry. The first row stands for the item; the full list follows below.
    result.item = entry->items.front();
    // Looked up and copied while `entry` is still whole; the row list and details map are moved
    // out of it right after.
    const auto details = entry->details.constFind(result.item.id);
    if (details != entry->details.constEnd())
        result.details = *details;
    result.items = std::move(entry->items);
    result.detailsById = std::move(entry->details);
    co_return result;
}

// Accepts three shapes of answer: a bare array of episodes, an object with "seasons", or an object
// with one episode list. A 404, an unexpected shape and a list without usable episodes all give an
// empty result, while other error statuses throw.
QCoro::Task<QList<SeriesSeasonDetails>> CustomCatalogClient::fetchEpisodes(QString url, StringMap headers,
                                                                           QString seriesId,
                                                                           std::optional<QString> locale,
                                                                           CatalogEpisodeQuery request) {
    StringMap query;
    if (request.season)
        query.append({QStringLiteral("season"), QString::number(*request.season)});
    query.append(localeQuery(locale));
    if (request.resolve)
        query.append({QStringLiteral("resolve"), QStringLiteral("1")});
    // The limit is kept within 1 to 24: 100 is sent as 24 and 0 as 1. A resolve request always
    // states one, 24 if the caller gave none; a plain request without a limit leaves the choice to
    // the server.
    if (request.resolve || request.limit)
        query.append({QStringLiteral("limit"), QString::number(std::clamp(request.limit.value_or(24), 1, 24))});
    if (request.offset > 0)
        query.append({QStringLiteral("offset"), QString::number(request.offset)});
    const QString path = QStringLiteral("/items/") + Uri::encodeComponent(seriesId) + QStringLiteral("/episodes");
    QCoro::Task<HttpResult> getting = get(queryAddress(url, path, query), std::move(headers));
    const HttpResult answer = co_await getting;
    if (answer.status == 401 || answer.status == 403)
        throw UserFacingError(authFailure(answer.status));
    if (answer.status == 404)
        co_return QList<SeriesSeasonDetails>();
    if (answer.status >= 400)
        throw UserFacingError(catalogHttpError(QStringLiteral("episodes"), answer));
    const Json body = decodeJson(answerText(answer), "Catalog episodes");
    const StringMap remembered = playHeadersFor(url);
    beginParse(namedSourcesFor(url), profile, remembered, CatalogDocumentLocation::remote(url.trimmed()));
    // Wraps one episode list as a season. If no episode is left the result is empty, so no season
    // without content is shown. The lambda captures by reference and is called only within this
    // coroutine, while its locals exist.
    const auto oneSeason = [&](const Json &episodes, std::int64_t number, std::optional<QString> name,
                               const StringMap &inherit) {
        QList<SeriesSeasonDetails> out;
        const QList<SeriesEpisodeDetails> list = m_reader.parseEpisodeList(episodes, number, seriesId, inherit);
        if (list.isEmpty())
            return out;
        SeriesSeasonDetails season;
        season.seasonNumber = number;
        season.name = name ? *name : QStringLiteral("Season ") + QString::number(number);
        season.episodes = list;
        out.append(std::move(season));
        return out;
    };
    // An array names neither season nor headers, so the requested season is assumed, or 1, and the
    // remembered headers apply unchanged.
    if (body.is_array())
        co_return oneSeason(body, request.season.value_or(1), std::nullopt, remembered);
    if (!body.is_object())
        co_return QList<SeriesSeasonDetails>();
    const StringMap inherit = catalogPlaybackHeadersFromJson(body, remembered);
    // Seasons win over a plain episode list in the same body. A null value counts as absent and
    // falls through to the list.
    if (const Json *seasons = nonNull(body, "seasons"))
        co_return m_reader.parseSeasons(*seasons, seriesId, inherit);
    // The body's own number comes first, then the requested one, then 1. An answer with
    // "seasonNumber": 3 to a request for season 2 is therefore labelled 3.
    const std::int64_t number = catalogIntFromJson(body, {"season", "seasonNumber"}).value_or(request.season.value_or(1));
    const Json *episodes = firstNonNullOf(body, {"episodes", "items", "entries"});
    if (!episodes || !episodes->is_array())
        co_return QList<SeriesSeasonDetails>();
    std::optional<QString> name;
    if (const Json *value = json::find(body, "name"); value && !value->is_null())
        name = json::readText(*value, "name").trimmed();
    co_return oneSeason(*episodes, number, name, inherit);
}

// Takes the headers and gates as arguments and does not look them up, because it also runs on a
// fresh client on a worker, which has remembered nothing. A page without a list is an empty page;
// a list that is not an array throws.
CustomCatalogPage CustomCatalogClient::parsePage(const QString &body, const StringMap &headers,
                                                 QHash<QString, CatalogClientGate> gates,
                                                 const std::optional<QString> &query,
                                                 const std::optional<QString> &sourceId,
                                                 CatalogDocumentLocation location) {
    const Json root = decodeJson(body, "Catalog page");
    if (!root.is_object())
        throw DecodeError(QStringLiteral("Catalog page must be a JSON object"));
    beginParse(std::move(gates), profile, catalogPlaybackHeadersFromJson(root, headers), std::move(location));
    CustomCatalogPage page;
    if (const Json *entries = firstNonNullOf(root, {"items", "entries", "media"})) {
        if (!entries->is_array())
            throw DecodeError(QStringLiteral("Catalog page missing items array"));
        m_reader.appendEntries(*entries, sourceId, page.items, page.details);
    }
    if (!query) {
        if (const Json *value = json::find(root, "query"))
            json::readOptText(*value, "query");
    }
    // The numbers are not kept; the reads matter for their type check. A "total" given as text
    // fails the page with a DecodeError, while a missing or null one passes.
    catalogIntFromJson(root, {"page"});
    catalogIntFromJson(root, {"limit"});
    catalogIntFromJson(root, {"total"});
    return page;
}

// Collects the remembered state for the URL on the calling thread first, then parses short bodies
// in place and longer ones off the thread. The size compared is that of the decoded text, in
// UTF-16 units.
QCoro::Task<CustomCatalogPage> CustomCatalogClient::parsePageAsync(QString body, QString url,
                                                                   std::optional<QString> sourceId,
                                                                   std::optional<QString> query) {
    StringMap headers = playHeadersFor(url);
    QHash<QString, CatalogClientGate> gates = namedSourcesFor(url);
    CatalogDocumentLocation location = CatalogDocumentLocation::remote(url.trimmed());
    if (body.size() < kWorkerParseBytes)
        co_return parsePage(body, headers, std::move(gates), query, sourceId, std::move(location));
    // The job owns everything it uses, including a copy of the profile, and does not hold `this`.
    // The remembered maps can change, or the client go away, while it runs.
    auto job = [body = std::move(body), headers = std::move(headers), gates = std::move(gates),
                query = std::move(query), sourceId = std::move(sourceId), location = std::move(location),
                profile = profile]() {
        // A client of its own brings a reader of its own, so the worker does not touch the
        // m_reader that other calls may be using.
        CustomCatalogClient local(nullptr, profile);
        return local.parsePage(body, headers, gates, query, sourceId, location);
    };
    QCoro::Task<CustomCatalogPage> computing = kivoCompute(std::move(job), QStringLiteral("catalog-page"));
    co_return co_await computing;
}

// Replaces the whole set for this URL and does not add to it, so a source dropped from the
// document loses its gate. If two sources share an id, the later gate is kept. A blank URL stores
// nothing.
void CustomCatalogClient::rememberNamedSources(const QString &url, const QList<CatalogNamedSource> &namedSources) {
    const QString key = trimmed(url);
    if (key.isEmpty())
        return;
    if (namedSources.isEmpty()) {
        m_namedSourceGates.remove(key);
        return;
    }
    QHash<QString, CatalogClientGate> gates;
    for (const CatalogNamedSource &source : namedSources)
        gates.insert(source.id, source.gate);
    m_namedSourceGates.insert(key, std::move(gates));
}

// Empty headers remove the entry, so headers that a document no longer states are not passed on to
// later pages and items.
void CustomCatalogClient::rememberPlayHeaders(const QString &url, const StringMap &headers) {
    const QString key = trimmed(url);
    if (key.isEmpty())
        return;
    if (headers.isEmpty())
        m_playHeaders.remove(key);
    else
        m_playHeaders.insert(key, headers);
}

StringMap CustomCatalogClient::playHeadersFor(const QString &url) const {
    return m_playHeaders.value(trimmed(url));
}

// Without a URL to look up, the gates of the document read last are used. A URL with nothing
// remembered gives an empty set.
QHash<QString, CatalogClientGate> CustomCatalogClient::namedSourcesFor(const QString &url) const {
    const QString key = trimmed(url);
    if (key.isEmpty())
        return m_reader.gates();
    return m_namedSourceGates.value(key);
}

std::optional<QString> catalogErrorMessage(const Json &object) { return searchErrorText(object, 0); }

// Prefers the server's own message, otherwise something like "Catalog episodes failed (500)". The
// body of an error answer is often not JSON at all, so any trouble in reading it falls back to the
// status text and does not hide the HTTP failure behind a parse error.
QString catalogHttpError(const QString &operation, const HttpResult &response) {
    try {
        if (const std::optional<QString> text = responseText(response)) {
            const Json body = json::parseAnswer(*text);
            if (body.is_object()) {
                if (auto message = catalogErrorMessage(body))
                    return *message;
            }
        }
    } catch (...) {
    }
    return QStringLiteral("Catalog %1 failed (%2)").arg(operation).arg(response.status);
}

// Returns the first non-blank string in key order. Unlike the text keys of an item, a value of
// another type is passed over and does not throw: {"epgUrl": 5, "tvgUrl": "guide.xml"} gives
// "guide.xml".
std::optional<QString> catalogEpgUrlFromJson(const Json &object) {
    for (const char *key : {"epgUrl", "epg_url", "xmltvUrl", "xmltv_url", "tvgUrl", "url-tvg", "x-tvg-url", "epg"}) {
        const Json *value = json::find(object, key);
        if (value && value->is_string()) {
            const QString text = json::toQString(value->get<std::string>()).trimmed();
            if (!text.isEmpty())
                return text;
        }
    }
    return std::nullopt;
}

// Returns the message to show when a token would go out over plain http to a host outside the
// local network, else none. A request without an Authorization header passes straight away, so
// catalogues that need no token can still use http. The header name is matched in any letter case.
std::optional<QString> catalogTokenTransportProblem(const QString &url, const StringMap &headers) {
    if (!stringMapValue(headers, u"Authorization", Qt::CaseInsensitive))
        return std::nullopt;
    const std::optional<Uri> uri = Uri::parse(url.trimmed());
    if (!uri || uri->scheme() != QLatin1String("http") || isLocalNetworkHost(uri->host()))
        return std::nullopt;
    return QStringLiteral("The catalog access token is only sent over https or to your local network; use an "
                          "https:// address for %1")
        .arg(uri->host());
}

// An address with a scheme is returned as it is. A relative one is resolved against the catalogue:
// "guide.xml" beside "/tv/list.json" becomes "/tv/guide.xml". With no catalogue address, or when
// resolving gives nothing valid, the text comes back as written; a blank one gives none.
std::optional<QString> resolveCatalogEpgUrl(const std::optional<QString> &epgUrl, const QString &catalogUrl) {
    const QString epg = epgUrl.value_or(QString()).trimmed();
    if (epg.isEmpty())
        return std::nullopt;
    if (const std::optional<Uri> uri = Uri::parse(epg); uri && !uri->scheme().isEmpty())
        return epg;
    const QString base = catalogUrl.trimmed();
    if (base.isEmpty())
        return epg;
    const QUrl resolved = QUrl(base).resolved(QUrl(epg));
    return resolved.isValid() ? resolved.toString(QUrl::FullyEncoded) : epg;
}

// Makes the split that the sliced parse does on its worker, for a result that was parsed in one
// go. The plan is set here even when it has no rows, whereas the sliced parse leaves it null in
// that case.
CustomCatalogParseResult packCustomCatalogVod(CustomCatalogParseResult result, const std::optional<QString> &sourceId) {
    auto [kept, plan] = splitAndPackVodItems(result.items, sourceId);
    result.items = std::move(kept);
    result.vodPlan = std::make_shared<VodIngestPlan>(std::move(plan));
    return result;
}

namespace {

// The pieces decoded in order into one text, as one decode of their join.
QString decodeUtf8(const std::vector<QByteArray> &pieces) {
    // One decoder serves all pieces because it keeps the state between them: a two-byte character
    // whose bytes fall at the end of one piece and the start of the next still decodes as one. A
    // decoder for each piece would report both halves as errors.
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Room for a sequence split over two pieces as well.
    QString text(decoder.requiredSpace(sizeOf(pieces)) + 4, Qt::Uninitialized);
    QChar *end = text.data();
    for (const QByteArray &piece : pieces)
        end = decoder.appendToBuffer(end, piece);
    // Checked once after the last piece, as the decoder keeps its error count over the calls. Bad
    // input fails the document and is not replaced with substitute characters.
    if (decoder.hasError())
        throw DecodeError(QStringLiteral("Custom catalog is not valid UTF-8"));
    // The buffer was sized for the largest possible result and not initialised, so the part behind
    // the last written character has to be cut off.
    text.truncate(end - text.constData());
    return text;
}

// One slice of the worker's result, in the order of its lists. The families
// and the canonical map come whole, built on the worker: taking them is a
// move, where inserting their entries cost the UI thread an allocation each.
struct ParseSlice {
    // Tells which one of the lists below is filled; the others stay empty. The receiver switches
    // on it, so a new kind needs a case there as well as in kindName().
    enum class Kind { vod, vodFamilies, vodCanonical, rows, details };
    Kind kind = Kind::rows;
    PackedRows vod;
    InsertionOrderedMap<QStringList> families;
    InsertionOrderedMap<QString> canonical;
    std::vector<MediaItem> rows;
    QHash<QString, MediaDetails> details;

    QString kindName() const {
        switch (kind) {
        case Kind::vod:
            return QStringLiteral("vod");
        case Kind::vodFamilies:
            return QStringLiteral("vodFamilies");
        case Kind::vodCanonical:
            return QStringLiteral("vodCanonical");
        case Kind::rows:
            return QStringLiteral("rows");
        case Kind::details:
            return QStringLiteral("details");
        }
        return {};
    }
    // Adding up all lists is enough, since just the one named by `kind` has entries.
    qsizetype size() const {
        return static_cast<qsizetype>(vod.size() + families.size() + canonical.size() + rows.size()) + details.size();
    }
};

// Sent after the last slice: the worker now frees the slices handed back.
struct ParseSent {};

// The header travels as a result whose items and plan are the lists the
// slices fill: made and sized on the worker, so the UI thread only moves rows
// into memory that is already there.
using ParseOut = std::variant<CustomCatalogParseResult, ParseSlice, ParseSent>;
// The UI side hands every spent slice back: its storage was made on the
// worker and is freed there, so the UI thread never waits on the worker's
// allocator while the worker is busy.
using ParseExchange = WorkerExchange<ParseSlice, ParseOut>;

constexpr size_t kSlice = static_cast<size_t>(CustomCatalogClient::kResultSlice);

// Moves the list out in runs of at most kSlice entries: with a slice size of 100, 250 entries go
// as 100, 100 and 50. An empty list sends nothing. `field` has to be the list that belongs to
// `kind`, because the receiver looks only there.
template <typename List> void sendSlices(ParseExchange::Worker &worker, ParseSlice::Kind kind, List &list,
                                         List ParseSlice::*field) {
    for (size_t at = 0; at < list.size(); at += kSlice) {
        ParseSlice slice;
        slice.kind = kind;
        const auto from = list.begin() + static_cast<std::ptrdiff_t>(at);
        const auto to = list.begin() + static_cast<std::ptrdiff_t>(std::min(list.size(), at + kSlice));
        (slice.*field).assign(std::make_move_iterator(from), std::make_move_iterator(to));
        worker.send(std::move(slice));
    }
}

// Sends the map in one piece, since taking it over is a single move whatever its size. An empty
// map is not sent, and the receiver keeps its default one.
template <typename V>
void sendMap(ParseExchange::Worker &worker, ParseSlice::Kind kind, InsertionOrderedMap<V> &map,
             InsertionOrderedMap<V> ParseSlice::*field) {
    if (map.isEmpty())
        return;
    ParseSlice slice;
    slice.kind = kind;
    slice.*field = std::move(map);
    worker.send(std::move(slice));
}

// The worker's half of the exchange: decode, parse, split off the VOD rows, then send the header,
// the slices and the end mark. It stays afterwards to free what comes back.
void runParseWorker(ParseExchange::Worker &worker, std::vector<QByteArray> &pieces, const std::optional<QString> &appVersion,
                    const CatalogClientProfile &profile, const std::optional<QString> &sourceId,
                    const CatalogDocumentLocation &location) {
    CustomCatalogParseResult result;
    {
        // The inner block ends the life of the decoded text and the parsing client before the
        // split and the sending, so the peak memory of a large document does not include them.
        const QString text = decodeUtf8(pieces);
        // The body is freed here, on the worker, once decoded.
        pieces = {};
        CustomCatalogClient local;
        result = local.parse(text, appVersion, profile, sourceId, location);
    }
    auto [kept, plan] = splitAndPackVodItems(result.items, sourceId);
    // The details leave the header and travel as a slice of their own. Clearing the moved-from map
    // puts it in a known empty state before the header is sent.
    QHash<QString, MediaDetails> details = std::move(result.details);
    result.details.clear();
    // Default rows, written here, that the UI side fills in place.
    result.items = std::vector<MediaItem>(kept.size());
    // Without VOD rows the header goes without a plan, and the families and canonical map are not
    // sent either. Otherwise the plan gets default rows here, so their memory is made on the
    // worker.
    if (!plan.rows.empty()) {
        auto into = std::make_shared<VodIngestPlan>();
        into->rows.resize(plan.rows.size());
        result.vodPlan = std::move(into);
    }
    // The header must be the first message. The receiver assigns it over its whole result, which
    // would wipe out any rows placed before.
    worker.send(ParseOut(std::move(result)));
    if (!plan.rows.empty()) {
        sendSlices(worker, ParseSlice::Kind::vod, plan.rows, &ParseSlice::vod);
        sendMap(worker, ParseSlice::Kind::vodFamilies, plan.families, &ParseSlice::families);
        sendMap(worker, ParseSlice::Kind::vodCanonical, plan.canonical, &ParseSlice::canonical);
    }
    sendSlices(worker, ParseSlice::Kind::rows, kept, &ParseSlice::rows);
    if (!details.isEmpty()) {
        ParseSlice slice;
        slice.kind = ParseSlice::Kind::details;
        slice.details = std::move(details);
        worker.send(std::move(slice));
    }
    worker.send(ParseOut(ParseSent{}));
    // Each spent slice is freed as it comes back, until the UI side ends the input.
    while (std::optional<ParseSlice> spent = worker.receive())
        spent.reset();
}

// Moves `from` into `into` at `filled`: over its default rows while there
// are any, appended after.
template <typename T> void placeRows(std::vector<T> &into, size_t &filled, std::vector<T> &from) {
    for (T &row : from) {
        if (filled < into.size())
            into[filled] = std::move(row);
        else
            into.push_back(std::move(row));
        // Counts appended rows too, so the total carries over from slice to slice and tells
        // trimRows how many entries are real.
        ++filled;
    }
}

// Drops default rows no slice filled.
template <typename T> void trimRows(std::vector<T> &rows, size_t filled) {
    if (filled < rows.size())
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(filled), rows.end());
}

// The UI side of the exchange: takes the messages one at a time, moves their content into the
// result and pauses between them. The two fill counters run across slices, which is why slices of
// one list must arrive in order.
QCoro::Task<CustomCatalogParseResult> parseInWorker(std::vector<QByteArray> pieces, std::optional<QString> appVersion,
                                                    CatalogClientProfile profile, std::optional<QString> sourceId,
                                                    CatalogDocumentLocation location,
                                                    CatalogParseSliceObserver onSlice) {
    // The pieces go over to the worker as they are, neither joined nor copied.
    ParseExchange exchange([pieces = std::move(pieces), appVersion = std::move(appVersion), profile = std::move(profile),
                            sourceId = std::move(sourceId),
                            location = std::move(location)](ParseExchange::Worker &worker) mutable {
        runParseWorker(worker, pieces, appVersion, profile, sourceId, location);
    });
    CustomCatalogParseResult result;
    bool planSeen = false;
    size_t rowsFilled = 0;
    size_t vodFilled = 0;
    // Used by each VOD case, so any VOD slice marks the plan as real. It also makes a plan if the
    // header brought none, which keeps the cases free of null checks.
    const auto planOf = [&result, &planSeen]() -> VodIngestPlan & {
        planSeen = true;
        if (!result.vodPlan)
            result.vodPlan = std::make_shared<VodIngestPlan>();
        return *result.vodPlan;
    };
    // The failure is stored and not handled in the catch block, because C++ does not allow
    // co_await there and the exchange must still be finished.
    std::exception_ptr failure;
    try {
        while (true) {
            QCoro::Task<std::optional<ParseOut>> receiving = exchange.receive();
            std::optional<ParseOut> message = co_await receiving;
            if (!message)
                break;
            // The worker now waits for spent slices, and ending the input is what lets its loop
            // stop. The loop here goes on until the exchange reports that no message is left.
            if (std::holds_alternative<ParseSent>(*message)) {
                exchange.endInput();
                continue;
            }
            if (auto *header = std::get_if<CustomCatalogParseResult>(&*message)) {
                result = std::move(*header);
            } else if (auto *slice = std::get_if<ParseSlice>(&*message)) {
                // Called before the switch, while the slice is still full; afterwards the size of
                // a moved-out map would be wrong.
                if (onSlice)
                    onSlice(slice->kindName(), slice->size());
                switch (slice->kind) {
                case ParseSlice::Kind::vod:
                    placeRows(planOf().rows, vodFilled, slice->vod);
                    break;
                case ParseSlice::Kind::vodFamilies:
                    planOf().families = std::move(slice->families);
                    break;
                case ParseSlice::Kind::vodCanonical:
                    planOf().canonical = std::move(slice->canonical);
                    break;
                case ParseSlice::Kind::rows:
                    placeRows(result.items, rowsFilled, slice->rows);
                    break;
                case ParseSlice::Kind::details:
                    result.details = std::move(slice->details);
                    break;
                }
                // Comes after the switch because the content must be taken first. placeRows moves
                // the entries but not the vector, so there is still storage to give back.
                exchange.send(std::move(*slice));
            }
            // The message is dropped before the pause, so its remains are not held while other UI
            // work runs.
            message.reset();
            QCoro::Task<> yielding = yieldAfterWorkerChunk();
            co_await yielding;
        }
        // The loop ends the same way whether the worker finished or failed, so the outcome has to
        // be asked for here. A worker's error is thrown into the catch below and takes the same
        // path as one from this side.
        exchange.throwIfFailed();
    } catch (...) {
        failure = std::current_exception();
    }
    // Awaited after success and failure alike, before the result is released or returned.
    QCoro::Task<> finishing = exchange.finish();
    co_await finishing;
    if (failure) {
        // Nothing of a failed parse is kept; its lists are freed off the UI thread.
        releaseOnWorker(std::move(result));
        std::rethrow_exception(failure);
    }
    trimRows(result.items, rowsFilled);
    // A plan that no slice has filled is dropped, so a null plan means there were no VOD rows. On
    // a complete transfer the counters match the sizes and the trims remove nothing.
    if (!planSeen)
        result.vodPlan.reset();
    else
        trimRows(result.vodPlan->rows, vodFilled);
    co_return result;
}

} // namespace

// Chooses by size. From kWorkerParseBytes on, the result arrives in slices with its VOD rows
// already split into a plan. Below that it comes in one go: `onSlice` is not called, vodPlan stays
// null and the VOD rows are still among the items, so callers must handle both forms.
QCoro::Task<CustomCatalogParseResult> parseCatalogBodyInIsolate(std::vector<QByteArray> pieces,
                                                                std::optional<QString> appVersion,
                                                                CatalogClientProfile profile,
                                                                std::optional<QString> sourceId,
                                                                CatalogDocumentLocation location,
                                                                CatalogParseSliceObserver onSlice) {
    if (sizeOf(pieces) >= CustomCatalogClient::kWorkerParseBytes) {
        QCoro::Task<CustomCatalogParseResult> parsing =
            parseInWorker(std::move(pieces), std::move(appVersion), std::move(profile), std::move(sourceId),
                          std::move(location), std::move(onSlice));
        co_return co_await parsing;
    }
    // Decoding is part of the job, so a UTF-8 error also arises off the calling thread and reaches
    // the caller through the await.
    auto job = [pieces = std::move(pieces), appVersion = std::move(appVersion), profile = std::move(profile),
                sourceId = std::move(sourceId), location = std::move(location)]() {
        CustomCatalogClient local;
        return local.parse(decodeUtf8(pieces), appVersion, profile, sourceId, location);
    };
    QCoro::Task<CustomCatalogParseResult> computing = kivoCompute(std::move(job));
    co_return co_await computing;
}

// Entry for a body held as one array; it becomes a single piece and takes the same route. Empty
// bytes give an empty piece list, which counts as size 0.
QCoro::Task<CustomCatalogParseResult> parseCatalogBodyInIsolate(QByteArray bytes, std::optional<QString> appVersion,
                                                                CatalogClientProfile profile,
                                                                std::optional<QString> sourceId,
                                                                CatalogDocumentLocation location,
                                                                CatalogParseSliceObserver onSlice) {
    std::vector<QByteArray> pieces;
    if (!bytes.isEmpty())
        pieces.push_back(std::move(bytes));
    QCoro::Task<CustomCatalogParseResult> parsing =
        parseCatalogBodyInIsolate(std::move(pieces), std::move(appVersion), std::move(profile), std::move(sourceId),
                                  std::move(location), std::move(onSlice));
    co_return co_await parsing;
}

} // namespace kivo
