#pragma once

#include "compat/work_pacer.h"
#include "services/network/bounded_http_client.h"
#include "sync_worker/epg_feed_ingest.h"
#include "sync_worker/sync_protocol.h"
#include "sync_worker/xtream_catalog_dump.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace kivo {

class Clock;
class HttpClient;

struct SyncEngineOptions {
    // Heartbeats and the thinning of progress events; the system clock when null.
    Clock *clock = nullptr;
    // The Xtream dump step; without one the Xtream jobs fail with
    // "Xtream catalogue sync is not available in this build".
    XtreamCatalogDumpFactory xtream;
    // The HTTP client of a job; by default built from the job's proxy
    // settings (the proxy when it is active for IPTV traffic, else direct).
    std::function<QCoro::Task<std::shared_ptr<HttpClient>>(const SyncJob &job)> httpClient;
    // How the guide database gives way between its writes.
    WorkPacer pacer;
    // Guide downloads: the wait for the response head, the longest silence
    // and the whole download.
    std::chrono::milliseconds guideHeadersTimeout{30'000};
    std::chrono::milliseconds guideStallTimeout{60'000};
    std::chrono::milliseconds guideTotalTimeout{150'000};
    // Guide size: the bytes of one feed, its text and its gzip expansion.
    qint64 guideMaxBytes = EpgFeedIngest::kMaxFeedBytes;
    EpgParseLimits guideLimits;
    // Xtream catalogue downloads: the guide's head and stall limits, a limit
    // for the whole download and a cap on its decoded size. The whole-download
    // limit stays under the client's no-progress limit, so that a slow panel
    // fails with its own reason.
    DownloadLimits xtreamDownload{.total = std::chrono::milliseconds(150'000)};
    std::int64_t heartbeatMs = 20'000;
    std::int64_t progressGapMs = 750;
};

// Runs one sync job against the catalogue databases of the job's profile and
// reports its events, the done event included, to a callback. Each job opens
// its own database and network client and closes both when it ends.
class SyncEngine {
public:
    using EventSink = std::function<void(const SyncEvent &event)>;

    static inline const QString kXtreamUnavailable =
        QStringLiteral("Xtream catalogue sync is not available in this build");

    explicit SyncEngine(SyncEngineOptions options = {});

    QCoro::Task<SyncJobResult> run(SyncJob job, EventSink onEvent);

    // The default client of a job.
    static QCoro::Task<std::shared_ptr<HttpClient>> defaultHttpClient(const SyncJob &job);

private:
    QCoro::Task<SyncJobResult> runXtreamLive(SyncJob job, EventSink send);
    QCoro::Task<SyncJobResult> runXtreamVod(SyncJob job, EventSink send);
    QCoro::Task<SyncJobResult> runXmltvEpg(SyncJob job, EventSink send);
    QCoro::Task<std::shared_ptr<HttpClient>> httpClientFor(const SyncJob &job);
    std::unique_ptr<XtreamCatalogDump> xtreamDumpFor(const SyncJob &job, std::shared_ptr<HttpClient> http);

    SyncEngineOptions m_options;
    Clock *m_clock;
};

} // namespace kivo
