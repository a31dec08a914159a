// List reads of the Xtream client: categories, streams, one category's items
// or packed live rows, and the summary sync.
#include "services/iptv/xtream/xtream_client.h"

#include "compat/detach.h"
#include "compat/ui_yield.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "services/diagnostics/hwnd_sync_trace.h"
#include "services/iptv/xtream/xtream_catalog_ingest.h"
#include "services/iptv/xtream/xtream_client_detail.h"
#include "services/iptv/xtream/xtream_json_worker.h"
#include "services/iptv/xtream_urls.h"
#include "services/network/response_text.h"
#include "services/parental/adult_flag.h"

#include <QStringDecoder>
#include <exception>
#include <nlohmann/json.hpp>

namespace kivo {

using namespace xtream_detail;

namespace {

// Both members point at string literals, so a copy stays valid for the whole run and can be turned
// into a QString at any time.
struct KindActions {
    const char *categories;
    const char *streams;
};

// Live is also the fallback: its case breaks out to the return after the switch, which keeps a
// value outside the enum from running off the end. For series the stream action is "get_series",
// not a name ending in "_streams".
KindActions actionsOf(IptvCategoryKind kind) {
    switch (kind) {
    case IptvCategoryKind::vod:
        return {"get_vod_categories", "get_vod_streams"};
    case IptvCategoryKind::series:
        return {"get_series_categories", "get_series"};
    case IptvCategoryKind::live:
        break;
    }
    return {"get_live_categories", "get_live_streams"};
}

// Reads an unwanted body to its end so the connection is released.
QCoro::Task<> drain(std::unique_ptr<HttpBody> body) {
    // The drain runs detached after its starter has already thrown its own error, so a read that
    // fails here has no one to report to and just ends the loop. The body is a by-value parameter,
    // so the coroutine frame owns it until then.
    try {
        while (true) {
            QCoro::Task<std::optional<QByteArray>> reading = body->next();
            if (!co_await reading)
                break;
        }
    } catch (const std::exception &) {
    }
}

// A body in another charset handed on as UTF-8, piece by piece. Bytes that
// are not valid in the charset fail with DecodeError.
class Utf8Body final : public HttpBody {
public:
    // The wrapped body is held by reference and must outlive this object. The decoder is moved in
    // because it carries state from one piece to the next.
    Utf8Body(HttpBody &inner, QStringDecoder decoder) : m_inner(inner), m_decoder(std::move(decoder)) {}

    QCoro::Task<std::optional<QByteArray>> next() override {
        QCoro::Task<std::optional<QByteArray>> reading = m_inner.next();
        std::optional<QByteArray> piece = co_await reading;
        if (!piece)
            co_return piece;
        // The decoder keeps an unfinished character for the next call, so pieces may be cut
        // anywhere. In UTF-16LE the bytes 41 00 42 give "A", and 42 waits for its second byte. A
        // piece that completes no character comes out as an empty array, not as nullopt, so it
        // doesn't end the body.
        const QString text = m_decoder.decode(*piece);
        if (m_decoder.hasError())
            throw DecodeError(QStringLiteral("Xtream answer is not valid text in its charset"));
        co_return text.toUtf8();
    }
    void cancel() override { m_inner.cancel(); }

private:
    HttpBody &m_inner;
    QStringDecoder m_decoder;
};

// The decoder of a charset other than UTF-8 that this build can read.
std::optional<QStringDecoder> transcoderFor(const QByteArray &charset) {
    // No result means the bytes go to the parser unchanged. That holds for an answer that names no
    // charset, for UTF-8 itself, and for a name the decoder doesn't know.
    if (charset.isEmpty() || charset == "utf-8" || charset == "utf8")
        return std::nullopt;
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return std::nullopt;
    return decoder;
}

// Shared by the category and stream reads. The parameters are taken by value because the coroutine
// suspends and its caller's variables may be gone when it resumes.
QCoro::Task<std::vector<Json>> list(std::shared_ptr<HttpClient> http, IptvSource source, QString action,
                                    XtreamQuery extraQuery, WorkPriority priority) {
    XtreamQuery query{{QStringLiteral("action"), action}};
    query.append(extraQuery);
    QCoro::Task<HttpResponse> sending = http->send(getRequest(mainPlayerApi(source, query), priority));
    HttpResponse response = co_await sending;
    if (response.status >= 400) {
        // The body moves into a task of its own, so the caller gets the error at once instead of
        // waiting for the rest of the answer.
        detach(drain(std::move(response.body)), QStringLiteral("xtream"));
        throw UserFacingError(QStringLiteral("Xtream %1 failed (%2)").arg(action).arg(response.status));
    }
    std::optional<QStringDecoder> transcoder = transcoderFor(responseCharset(response));
    if (!transcoder) {
        // The decoder only borrows the body, which belongs to the response in this frame. Awaiting
        // here keeps the response alive until decoding ends; handing the task back unawaited would
        // leave it with a dangling reference.
        QCoro::Task<std::vector<Json>> decoding = xtream::decodeListMapsFromByteStream(*response.body);
        co_return co_await decoding;
    }
    // Declared after the response and before the decoding task, so the wrapper and the body it
    // refers to both outlive the read.
    Utf8Body utf8(*response.body, std::move(*transcoder));
    QCoro::Task<std::vector<Json>> decoding = xtream::decodeListMapsFromByteStream(utf8);
    co_return co_await decoding;
}

QCoro::Task<QList<IptvCategory>> categories(std::shared_ptr<HttpClient> http, IptvSource source,
                                            IptvCategoryKind kind, WorkPriority priority) {
    QCoro::Task<std::vector<Json>> listing =
        list(http, source, QString::fromLatin1(actionsOf(kind).categories), {}, priority);
    const std::vector<Json> rows = co_await listing;
    co_return xtreamCategoriesFrom(rows, kind, source.id);
}

QCoro::Task<std::vector<Json>> streams(std::shared_ptr<HttpClient> http, IptvSource source,
                                       QString categoryId, IptvCategoryKind kind, WorkPriority priority) {
    XtreamQuery extra;
    // An empty id leaves the filter out of the query, which asks for the streams of all categories
    // of the kind.
    if (!categoryId.isEmpty())
        extra.append({QStringLiteral("category_id"), categoryId});
    QCoro::Task<std::vector<Json>> listing =
        list(http, std::move(source), QString::fromLatin1(actionsOf(kind).streams), extra, priority);
    co_return co_await listing;
}

// The index knows this one category alone, so the names and adult marks used for its rows come
// from it and not from the source's full category list.
XtreamCategoryIndex indexOf(const IptvCategory &category) {
    return XtreamCategoryIndex::of(std::vector<IptvCategory>{category});
}

QCoro::Task<QList<MediaItem>> categoryItems(std::shared_ptr<HttpClient> http, IptvSource source,
                                            IptvCategory category, WorkPriority priority) {
    QCoro::Task<std::vector<Json>> fetching = streams(http, source, category.id, category.kind, priority);
    std::vector<Json> rows = co_await fetching;
    const XtreamCategoryIndex maps = indexOf(category);
    std::function<std::optional<MediaItem>(const Json &)> mapper;
    switch (category.kind) {
    case IptvCategoryKind::live:
        // Each mapper owns copies of the source and the maps, so it can be moved into the mapping
        // coroutine without pointing back at this frame.
        mapper = [source, maps](const Json &row) {
            return XtreamRows::mapLive(source, row, maps.names, maps.adult);
        };
        break;
    case IptvCategoryKind::vod:
        mapper = [source, maps](const Json &row) {
            return XtreamRows::mapVod(source, row, maps.names, maps.adult);
        };
        break;
    case IptvCategoryKind::series:
        mapper = [source, maps](const Json &row) {
            return XtreamRows::mapSeries(source, row, maps.names, maps.adult);
        };
        break;
    }
    QCoro::Task<QList<MediaItem>> mapping = XtreamClient::mapChunked(std::move(rows), std::move(mapper));
    co_return co_await mapping;
}

// Asks for live streams whatever kind the category carries, since the rows are packed with the
// live packer.
QCoro::Task<PackedRows> categoryLivePacked(std::shared_ptr<HttpClient> http, IptvSource source,
                                           IptvCategory category, WorkPriority priority) {
    QCoro::Task<std::vector<Json>> fetching =
        streams(http, source, category.id, IptvCategoryKind::live, priority);
    const std::vector<Json> rows = co_await fetching;
    const XtreamCategoryIndex maps = indexOf(category);
    PackedRows packed;
    // An upper bound: rows that give no packed row are skipped below.
    packed.reserve(rows.size());
    Stopwatch slice;
    for (const Json &row : rows) {
        if (std::optional<PackedRow> one = XtreamRows::packLiveSqlRow(source, row, maps.names, maps.adult))
            packed.push_back(std::move(*one));
        // Runs for skipped rows too, so a long stretch of unusable rows still gives the UI its
        // turn. The stopwatch lives outside the loop to measure across rows.
        QCoro::Task<> yielding = yieldUiIfDue(slice, QStringLiteral("xtream-live-pack"));
        co_await yielding;
    }
    co_return packed;
}

QCoro::Task<XtreamSyncResult> summarySync(std::shared_ptr<HttpClient> http, IptvSource source,
                                          WorkPriority priority) {
    const std::shared_ptr<HwndSyncTrace> trace = HwndSyncTrace::of(source.id);
    // There may be no trace for this source, in which case marking does nothing and the sync runs
    // the same.
    const auto mark = [&trace](const QString &phase, const QString &detail = {}) {
        if (trace)
            trace->mark(phase, detail);
    };
    mark(QStringLiteral("syncCatalog-auth-start"));
    XtreamClient client(http);
    QCoro::Task<Json> login = client.authenticate(source, priority);
    const Json answer = co_await login;
    mark(QStringLiteral("syncCatalog-auth-done"));

    // The address from the login answer wins, then the one stored on the source, then an empty
    // string. Whichever is taken is trimmed.
    QString resolved =
        textOf(answer, "_resolved_server_url").value_or(source.serverUrl.value_or(QString())).trimmed();
    // Login uses the address as given; everything after it uses this copy, so the categories and
    // the guide URL share the resolved address.
    IptvSource resolvedSource = source;
    resolvedSource.serverUrl = resolved;

    mark(QStringLiteral("syncCatalog-cats-start"));
    // Started together; each is awaited so none runs on after a failure is reported.
    QCoro::Task<QList<IptvCategory>> live =
        categories(http, resolvedSource, IptvCategoryKind::live, priority);
    QCoro::Task<QList<IptvCategory>> vod = categories(http, resolvedSource, IptvCategoryKind::vod, priority);
    QCoro::Task<QList<IptvCategory>> series =
        categories(http, resolvedSource, IptvCategoryKind::series, priority);
    XtreamSyncResult result;
    std::exception_ptr failure;
    // Keeps the first failure in await order, not in time: if series fails first and vod later,
    // the vod error is the one reported.
    const auto settle = [&failure](std::exception_ptr error) {
        if (!failure)
            failure = error;
    };
    // Each await has its own try block, since a single one would skip the remaining awaits after
    // the first failure.
    try {
        result.liveCategories = co_await live;
    } catch (...) {
        settle(std::current_exception());
    }
    try {
        result.vodCategories = co_await vod;
    } catch (...) {
        settle(std::current_exception());
    }
    try {
        result.seriesCategories = co_await series;
    } catch (...) {
        settle(std::current_exception());
    }
    // One failed list fails the whole sync, so a caller never gets a result with a kind silently
    // left empty.
    if (failure)
        std::rethrow_exception(failure);
    mark(QStringLiteral("syncCatalog-cats-done"), QStringLiteral("live=%1 vod=%2 series=%3")
                                                      .arg(result.liveCategories.size())
                                                      .arg(result.vodCategories.size())
                                                      .arg(result.seriesCategories.size()));
    result.epgUrl = stripXtreamCredentials(XtreamClient::xmltvUrl(resolvedSource));
    result.serverUrl = resolved;
    mark(QStringLiteral("syncCatalog-done"));
    co_return result;
}

} // namespace

// Keeps the order of the rows and doesn't merge duplicates. A row without a category id is
// dropped.
QList<IptvCategory> xtreamCategoriesFrom(const std::vector<Json> &rows, IptvCategoryKind kind,
                                         const QString &sourceId) {
    QList<IptvCategory> out;
    for (const Json &row : rows) {
        const QString id = textOf(row, "category_id").value_or(QString());
        if (id.isEmpty())
            continue;
        const Json *adult = json::find(row, "is_adult");
        // A missing name becomes "Category", and a missing parent stays unset. The adult pointer
        // is tested before it is read, so a row without the flag counts as not adult.
        out.append(IptvCategory{id, textOf(row, "category_name").value_or(QStringLiteral("Category")), kind,
                                textOf(row, "parent_id"), sourceId, adult && truthyAdultFlag(*adult)});
    }
    return out;
}

// Like the other forwarding methods here, this is not a coroutine: it hands the shared HTTP client
// and the arguments to a free one, so the running task doesn't depend on this object staying
// alive.
QCoro::Task<std::vector<Json>> XtreamClient::getList(IptvSource source, QString action,
                                                     XtreamQuery extraQuery, WorkPriority priority) {
    return list(m_http, std::move(source), std::move(action), std::move(extraQuery), priority);
}

QCoro::Task<QList<IptvCategory>> XtreamClient::getCategories(IptvSource source, IptvCategoryKind kind,
                                                             WorkPriority priority) {
    return categories(m_http, std::move(source), kind, priority);
}

QCoro::Task<std::vector<Json>> XtreamClient::getStreams(IptvSource source, QString categoryId,
                                                        IptvCategoryKind kind, WorkPriority priority) {
    return streams(m_http, std::move(source), std::move(categoryId), kind, priority);
}

QCoro::Task<QList<MediaItem>> XtreamClient::loadCategoryStreams(IptvSource source, IptvCategory category,
                                                                WorkPriority priority) {
    return categoryItems(m_http, std::move(source), std::move(category), priority);
}

QCoro::Task<PackedRows> XtreamClient::loadCategoryLivePacked(IptvSource source, IptvCategory category,
                                                             WorkPriority priority) {
    return categoryLivePacked(m_http, std::move(source), std::move(category), priority);
}

// Rows and mapper are taken by value so they live in the coroutine frame across the yields. Items
// keep the order of their rows, and a row the mapper gives nothing for is left out.
QCoro::Task<QList<MediaItem>>
XtreamClient::mapChunked(std::vector<Json> rows,
                         std::function<std::optional<MediaItem>(const Json &)> mapper) {
    QList<MediaItem> items;
    Stopwatch slice;
    for (const Json &row : rows) {
        if (std::optional<MediaItem> item = mapper(row))
            items.append(std::move(*item));
        QCoro::Task<> yielding = yieldUiIfDue(slice, QStringLiteral("xtream-map-rows"));
        co_await yielding;
    }
    co_return items;
}

QCoro::Task<XtreamSyncResult> XtreamClient::syncCatalog(IptvSource source, WorkPriority priority) {
    return summarySync(m_http, std::move(source), priority);
}

} // namespace kivo
