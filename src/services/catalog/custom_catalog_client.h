#pragma once

#include "core/json.h"
#include "core/json_read.h"
#include "models/media_details.h"
#include "models/media_item.h"
#include "services/catalog/catalog_client_gate.h"
#include "services/catalog/catalog_client_identity.h"
#include "services/catalog/catalog_item_reader.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class HttpClient;
struct HttpResult;
struct VodIngestPlan;

// A parsed root document of a catalogue.
struct CustomCatalogParseResult {
    std::optional<QString> name;
    int version = 1;
    std::optional<QString> minVersion;
    QStringList capabilities;
    std::optional<qint64> itemCount;
    std::optional<QString> vastUrl;
    // As written; may be relative to the catalogue address.
    std::optional<QString> epgUrl;
    QList<CatalogNamedSource> namedSources;
    StringMap playHeaders;
    std::vector<MediaItem> items;
    // The film and series rows packed for the VOD database, when split off;
    // a copy of the result shares it, and the sole holder may take it over.
    std::shared_ptr<VodIngestPlan> vodPlan;
    QHash<QString, MediaDetails> details;

    // Read through the query endpoints rather than from the root's entries.
    bool isQueryApi() const { return version >= 2 || !capabilities.isEmpty(); }
};

// One page of browse or search results.
struct CustomCatalogPage {
    std::vector<MediaItem> items;
    QHash<QString, MediaDetails> details;
};

// The answer of an item query.
struct CustomCatalogItemResult {
    MediaItem item;
    std::optional<MediaDetails> details;
    std::vector<MediaItem> items;
    QHash<QString, MediaDetails> detailsById;
};

// A catalogue that offers no search (it answered 404).
class CatalogSearchUnsupportedException : public UserFacingError {
public:
    CatalogSearchUnsupportedException() : UserFacingError(QStringLiteral("Catalog search unsupported (404)")) {}
};

// What an episodes query asks for: a season, resolved play addresses, a limit
// (sent clamped to 1..24, 24 when resolving without one) and an offset.
struct CatalogEpisodeQuery {
    std::optional<std::int64_t> season;
    bool resolve = false;
    std::optional<int> limit;
    int offset = 0;
};

// Told of each result slice a worker parse hands back: its kind ("vod",
// "vodFamilies", "vodCanonical", "rows", "details") and its length (the
// families and the canonical map come in one slice each).
using CatalogParseSliceObserver = std::function<void(const QString &kind, qsizetype count)>;

// Client of the program's own JSON catalogue protocol. Every request carries
// this device's identity (headers and query keys) and, where the caller
// passes it, the source's bearer token. Everything runs on the UI thread,
// except parse(), which a worker thread runs on an instance of its own.
class CustomCatalogClient {
public:
    // Largest root document or query answer read.
    static constexpr qint64 kMaxRootBytes = 67'108'864;
    // Bodies from this size on are parsed by a worker of their own.
    static constexpr qint64 kWorkerParseBytes = 65'536;
    // Result slices of the worker parse.
    static constexpr qsizetype kResultSlice = 400;

    explicit CustomCatalogClient(std::shared_ptr<HttpClient> httpClient = nullptr,
                                 std::optional<CatalogClientProfile> profile = std::nullopt);
    ~CustomCatalogClient();
    CustomCatalogClient(const CustomCatalogClient &) = delete;
    CustomCatalogClient &operator=(const CustomCatalogClient &) = delete;

    // Every request goes through it; without one, a platform client of the
    // object's own is made on first use.
    std::shared_ptr<HttpClient> httpClient;
    // This device's identity; the library replaces it before catalogue work.
    std::optional<CatalogClientProfile> profile;

    std::shared_ptr<HttpClient> http();

    // The address of an endpoint beside the catalogue whose root is `base`:
    // a trailing "/catalog" or a file name ending in .json or .js is dropped,
    // then `path` is resolved below what remains. Query and fragment of
    // `base` are not carried over.
    static QUrl join(const QString &base, const QString &path);
    // The address with the identity query keys that it does not hold yet
    // added, form-encoded, before its fragment.
    QString withClientQuery(const QString &url) const;
    // {"locale": trimmed locale}, or nothing for a blank one.
    static StringMap localeQuery(const std::optional<QString> &locale);
    // GET of a whole answer (at most kMaxRootBytes) with the identity keys and
    // headers, `headers` on top.
    QCoro::Task<HttpResult> get(QString url, StringMap headers = {});
    // {"Authorization": "Bearer <token>"} (a token already starting with
    // "bearer " is kept as it is); nothing for a blank token.
    static StringMap authHeaders(const std::optional<QString> &token);

    // Fetches the root document (at most kMaxRootBytes), parses it off the UI
    // loop and remembers its named sources and playback headers under `url`.
    // Failures: "Catalog auth failed (<status>) — check the access token" for
    // 401 and 403, "Failed to fetch catalog (<status>)" for other error
    // answers, "Catalog is too large", and those of the parse unchanged.
    QCoro::Task<CustomCatalogParseResult> fetchRoot(QString url, std::optional<QString> appVersion,
                                                    StringMap headers, CatalogClientProfile profile,
                                                    std::optional<QString> sourceId);

    // The JSON text of a root document. Throws DecodeError for text that is
    // not JSON, a document of the wrong form or a key of the wrong kind, and
    // the gate errors. `location` decides which addresses entries may hold.
    CustomCatalogParseResult parse(const QString &body, std::optional<QString> appVersion = std::nullopt,
                                   std::optional<CatalogClientProfile> profile = std::nullopt,
                                   std::optional<QString> sourceId = std::nullopt,
                                   CatalogDocumentLocation location = {});

    // Pages of a query catalogue ("/browse" with page, limit and locale).
    // 401 and 403 fail as auth failures, other error answers as "Catalog
    // browse failed (<status>)".
    QCoro::Task<CustomCatalogPage> browse(QString url, StringMap headers, int limit, std::optional<QString> locale,
                                          std::optional<QString> sourceId, int page = 1);
    // "/search" with q, page 1, limit and locale. 404 throws
    // CatalogSearchUnsupportedException.
    QCoro::Task<CustomCatalogPage> search(QString url, StringMap headers, int limit, std::optional<QString> locale,
                                          QString query, std::optional<QString> sourceId);
    // "/items/<id>"; none for 404 or an answer without a usable item.
    QCoro::Task<std::optional<CustomCatalogItemResult>> fetchItem(QString url, StringMap headers, QString itemId,
                                                                  std::optional<QString> locale,
                                                                  std::optional<QString> sourceId);
    // "/items/<id>/episodes"; empty for 404.
    QCoro::Task<QList<SeriesSeasonDetails>> fetchEpisodes(QString url, StringMap headers, QString seriesId,
                                                          std::optional<QString> locale,
                                                          CatalogEpisodeQuery query = CatalogEpisodeQuery());

    // A browse or search answer: parsed on the UI loop below
    // kWorkerParseBytes characters (the task is complete at once), else on a
    // worker with a client of its own.
    QCoro::Task<CustomCatalogPage> parsePageAsync(QString body, QString url, std::optional<QString> sourceId,
                                                  std::optional<QString> query = std::nullopt);
    CustomCatalogPage parsePage(const QString &body, const StringMap &headers,
                                QHash<QString, CatalogClientGate> gates, const std::optional<QString> &query,
                                const std::optional<QString> &sourceId, CatalogDocumentLocation location = {});

    // Memory per catalogue address (trimmed); an empty value forgets it.
    void rememberNamedSources(const QString &url, const QList<CatalogNamedSource> &namedSources);
    void rememberPlayHeaders(const QString &url, const StringMap &headers);
    StringMap playHeadersFor(const QString &url) const;
    // For a blank address, the gates of the parse under way.
    QHash<QString, CatalogClientGate> namedSourcesFor(const QString &url) const;

private:
    void beginParse(QHash<QString, CatalogClientGate> gates, std::optional<CatalogClientProfile> profile,
                    StringMap inheritPlayHeaders, CatalogDocumentLocation location = {});
    QString queryAddress(const QString &base, const QString &path, const StringMap &query) const;

    std::shared_ptr<HttpClient> m_defaultHttp;
    QHash<QString, QHash<QString, CatalogClientGate>> m_namedSourceGates;
    QHash<QString, StringMap> m_playHeaders;
    // The parse under way.
    CatalogItemReader m_reader;
};

// The failure for a request that would send `headers` to `url`: an
// Authorization header goes over plain http only to hosts on this computer or
// the local network. None when the request may go.
std::optional<QString> catalogTokenTransportProblem(const QString &url, const StringMap &headers);

// The server's own text in an error answer: the first non-blank text under
// "error", "message", "detail" or "errorMessage", looking into object values
// the same way; trimmed.
std::optional<QString> catalogErrorMessage(const Json &object);
// The server's text of an error answer, else "Catalog <operation> failed (<status>)".
QString catalogHttpError(const QString &operation, const HttpResult &response);

// The guide address of a document: the first of its guide keys holding
// non-blank text, trimmed.
std::optional<QString> catalogEpgUrlFromJson(const Json &object);

// A relative guide address resolved against the catalogue's address.
std::optional<QString> resolveCatalogEpgUrl(const std::optional<QString> &epgUrl, const QString &catalogUrl);

// The result with its film, series and episode rows packed into a VodIngestPlan.
CustomCatalogParseResult packCustomCatalogVod(CustomCatalogParseResult result, const std::optional<QString> &sourceId);

// The root document's bytes parsed off the UI loop: below kWorkerParseBytes in
// one computation (every row in `items`), else by a worker of its own that
// sends the result back in slices of kResultSlice (films and series packed in
// `vodPlan`, whose families and canonical map come whole). Malformed UTF-8 and
// the failures of CustomCatalogClient::parse reach the caller unchanged; a
// failed parse gives no result.
QCoro::Task<CustomCatalogParseResult> parseCatalogBodyInIsolate(QByteArray bytes, std::optional<QString> appVersion,
                                                                CatalogClientProfile profile,
                                                                std::optional<QString> sourceId,
                                                                CatalogDocumentLocation location,
                                                                CatalogParseSliceObserver onSlice = {});
// The same for a body kept in the pieces it arrived in: they go to the parse
// as they are and are decoded there, never joined on the calling thread.
QCoro::Task<CustomCatalogParseResult> parseCatalogBodyInIsolate(std::vector<QByteArray> pieces,
                                                                std::optional<QString> appVersion,
                                                                CatalogClientProfile profile,
                                                                std::optional<QString> sourceId,
                                                                CatalogDocumentLocation location,
                                                                CatalogParseSliceObserver onSlice = {});

} // namespace kivo
