/*
 * Supplies the dump step for Xtream panels by passing each request to the streaming functions in
 * the xtream namespace. It adds what those need from an XtreamClient: a category fetch and, for
 * on-demand content, a login. Both callbacks hold a raw pointer to the client, so the dump object
 * must outlive its running streams.
 */
#include "sync_worker/xtream_panel_dump.h"

#include "services/iptv/xtream/xtream_catalog_ingest.h"
#include "services/iptv/xtream/xtream_client.h"
#include "services/network/http_client.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

QCoro::Task<std::vector<IptvCategory>> categoriesFrom(XtreamClient *client, IptvSource source,
                                                      IptvCategoryKind kind) {
    QCoro::Task<QList<IptvCategory>> fetching = client->getCategories(std::move(source), kind);
    const QList<IptvCategory> categories = co_await fetching;
    co_return std::vector<IptvCategory>(categories.begin(), categories.end());
}

class XtreamPanelDump final : public XtreamCatalogDump {
public:
    // m_client is built from the member because http has already been moved from. This relies on
    // m_http being declared before m_client.
    explicit XtreamPanelDump(std::shared_ptr<HttpClient> http) : m_http(std::move(http)), m_client(m_http) {}

    QCoro::Task<XtreamPackedIngest> streamLiveCatalog(XtreamLiveDumpRequest request,
                                                      XtreamLiveDumpSinks sinks) override {
        QCoro::Task<XtreamPackedIngest> streaming =
            xtream::streamLiveCatalog(*m_http, request, std::move(sinks), categoriesOf(request.source));
        co_return co_await streaming;
    }

    QCoro::Task<XtreamPackedIngest> streamOnDemandCatalog(IptvSource source, std::shared_ptr<HwndSyncTrace> trace,
                                                          XtreamVodDumpSinks sinks) override {
        XtreamClient *client = &m_client;
        // This lambda is itself a coroutine, and its captures live in the closure, so the closure
        // must be kept until the returned task has finished.
        xtream::PanelLogin login = [client, source]() -> QCoro::Task<QString> {
            QCoro::Task<Json> authenticating = client->authenticate(source);
            const Json answer = co_await authenticating;
            const auto found = answer.find("_resolved_server_url");
            // A missing or non-string entry gives an empty string instead of an exception.
            co_return found != answer.end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                                  : QString();
        };
        QCoro::Task<XtreamPackedIngest> streaming = xtream::streamOnDemandCatalog(
            *m_http, source, std::move(trace), std::move(sinks), std::move(login), categoriesOf(source));
        co_return co_await streaming;
    }

private:
    xtream::CategoriesFetch categoriesOf(IptvSource source) {
        XtreamClient *client = &m_client;
        // Not a coroutine: source is copied into categoriesFrom's parameters, so the task does not
        // depend on this closure.
        return [client, source](IptvCategoryKind kind) { return categoriesFrom(client, source, kind); };
    }

    std::shared_ptr<HttpClient> m_http;
    XtreamClient m_client;
};

} // namespace

XtreamCatalogDumpFactory xtreamPanelDumpFactory() {
    return [](const SyncJob &, std::shared_ptr<HttpClient> http) -> std::unique_ptr<XtreamCatalogDump> {
        // Each call makes a dump with its own client on the HttpClient it is given; the job itself
        // is not used.
        return std::make_unique<XtreamPanelDump>(std::move(http));
    };
}

} // namespace kivo
