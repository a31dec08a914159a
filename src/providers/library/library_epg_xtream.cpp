// Guide address of an Xtream panel source: its own, else the first guide
// address of the panel that answers a cheap probe, else the given one.
#include "providers/library_provider.h"

#include "compat/ui_yield.h"
#include "models/iptv_source.h"
#include "services/diagnostics/hwnd_sync_trace.h"
#include "services/iptv/local_source_path.h"
#include "services/iptv/xtream/xtream_client.h"
#include "services/network/http_client.h"

#include <chrono>

namespace kivo {

namespace {

// Settles a source's guide address with as little network use as it can. An address already on the
// source is returned at once, and candidates are probed one at a time until the first that
// answers. A probe is a HEAD request, followed by a small ranged GET where HEAD settles nothing.
// Between candidates the UI gets a turn, and after each wait the provider is checked; if it has
// gone, the fallback is returned.
constexpr std::chrono::milliseconds kProbeTimeout{4000};

bool reachableStatus(int status) {
    // Redirects count as reachable, so 302 passes, while 404 and 0 do not.
    return status >= 1 && status <= 399;
}

QCoro::Task<int> probeStatus(std::shared_ptr<HttpClient> http, HttpRequest request) {
    QCoro::Task<HttpResponse> sending = http->send(std::move(request));
    const HttpResponse response = co_await sending;
    // The body is not wanted; dropping it releases the connection.
    co_return response.status;
}

// HEAD, and a ranged GET where HEAD is refused or fails. Only web
// addresses are probed: a panel never names a local file.
QCoro::Task<bool> epgUrlLooksReachable(std::shared_ptr<HttpClient> http, QString url) {
    if (!http || !LocalSourcePath::isRemoteUrl(url))
        co_return false;
    const QUrl address(url);
    HttpRequest head = HttpRequest::get(address);
    head.method = "HEAD";
    head.options.timeout = kProbeTimeout;
    // Stays empty when the HEAD request throws, which leads on to the ranged GET just as 405 and
    // 501 do.
    std::optional<int> status;
    try {
        QCoro::Task<int> probing = probeStatus(http, std::move(head));
        status = co_await probing;
    } catch (...) {
    }
    // Other answers are final: 200 gives true and 404 gives false, both without a second request.
    // After a 405, a GET answered with 206 still gives true.
    if (status && *status != 405 && *status != 501)
        co_return reachableStatus(*status);
    HttpRequest ranged = HttpRequest::get(address, {{"Range", "bytes=0-1023"}});
    ranged.options.timeout = kProbeTimeout;
    try {
        QCoro::Task<int> probing = probeStatus(http, std::move(ranged));
        const int answer = co_await probing;
        co_return reachableStatus(answer);
    } catch (...) {
    }
    co_return false;
}

QString cutForTrace(const QString &url) {
    return url.size() > 60 ? url.left(60) + QStringLiteral("…") : url;
}

} // namespace

QCoro::Task<std::optional<QString>> LibraryProvider::resolveXtreamEpgUrl(IptvSource source,
                                                                         std::optional<QString> fallback) {
    const std::optional<QString> own = source.epgUrl && !source.epgUrl->trimmed().isEmpty()
                                           ? std::optional<QString>(source.epgUrl->trimmed())
                                           : std::nullopt;
    // A source tied to a separate guide source is never probed, even when it has a server address.
    if (source.epgSourceId)
        co_return own ? own : fallback;
    if (own)
        co_return own;
    if (!source.serverUrl || source.serverUrl->trimmed().isEmpty())
        co_return fallback;

    QPointer<LibraryProvider> self(this);
    const QStringList candidates = XtreamClient::epgCandidateUrls(source);
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const QString &candidate = candidates[i];
        if (const auto trace = HwndSyncTrace::of(source.id))
            trace->mark(QStringLiteral("epg-probe-start"), QStringLiteral("url=") + cutForTrace(candidate));
        QCoro::Task<bool> probing = epgUrlLooksReachable(m_http.sources, candidate);
        const bool reachable = co_await probing;
        if (!self || m_disposed)
            co_return fallback;
        if (reachable) {
            if (const auto trace = HwndSyncTrace::of(source.id))
                trace->mark(QStringLiteral("epg-probe-ok"));
            co_return candidate;
        }
        // No turn is given after the last candidate, since no further probe follows it.
        if (i + 1 < candidates.size()) {
            QCoro::Task<> painting = pumpUi(QStringLiteral("epg-probe"));
            co_await painting;
            if (!self || m_disposed)
                co_return fallback;
        }
    }
    if (const auto trace = HwndSyncTrace::of(source.id))
        trace->mark(QStringLiteral("epg-probe-fallback"));
    co_return fallback;
}

} // namespace kivo
