#pragma once

#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "models/packed_row.h"
#include "services/iptv/live_channel_index_builder.h"
#include "services/iptv/live_ingest_plan.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class HttpClient;
class HwndSyncTrace;
class VodSqlWriterPort;
struct SyncJob;

// The outcome of a streamed Xtream dump.
struct XtreamPackedIngest {
    QString fingerprint;
    std::int64_t count = 0;
    QString indexFingerprint;
    bool skipped = false;
};

// Where a live dump's rows go, and the check that may skip it.
struct XtreamLiveDumpSinks {
    std::function<QCoro::Task<>(PackedRows rows)> listingChunk;
    std::function<QCoro::Task<>(PackedRows rows)> channelChunk;
    std::function<QCoro::Task<>(PackedRows rows)> variantChunk;
    // (content fingerprint, announced row total); true: unchanged, skip.
    std::function<QCoro::Task<bool>(QString fingerprint, std::int64_t total)> fingerprintCheck;
};

struct XtreamLiveDumpRequest {
    IptvSource source;
    GuideDisplayNames epgDisplayNames;
    // None: the dump fetches the categories itself.
    std::optional<std::vector<IptvCategory>> categories;
    PreferredStreams preferredLiveQualities;
};

// Where an on-demand dump's rows go, and its two fingerprint checks.
struct XtreamVodDumpSinks {
    std::function<QCoro::Task<>(PackedRows &rows)> rowChunk;
    // Opens the SQL writer; rows then go to its port.
    std::function<QCoro::Task<std::shared_ptr<VodSqlWriterPort>>()> openSink;
    std::function<QCoro::Task<>(QString bodyFingerprint)> storeBodyFingerprint;
    // (ids fingerprint, row total); true: unchanged, skip.
    std::function<QCoro::Task<bool>(QString fingerprint, std::int64_t total)> idsFingerprintCheck;
    // true: the bodies are unchanged, skip.
    std::function<QCoro::Task<bool>(QString bodyFingerprint)> bodyFingerprintCheck;
};

// The dump step of an Xtream panel the sync engine drives: the panel's
// live and on-demand catalogues streamed into the given sinks.
class XtreamCatalogDump {
public:
    virtual ~XtreamCatalogDump() = default;
    virtual QCoro::Task<XtreamPackedIngest> streamLiveCatalog(XtreamLiveDumpRequest request,
                                                              XtreamLiveDumpSinks sinks) = 0;
    virtual QCoro::Task<XtreamPackedIngest> streamOnDemandCatalog(IptvSource source,
                                                                  std::shared_ptr<HwndSyncTrace> trace,
                                                                  XtreamVodDumpSinks sinks) = 0;
    // Releases the dump's connections; called once the job ends.
    virtual void close() {}
};

// Makes the dump step of one job, downloading through `http`.
using XtreamCatalogDumpFactory =
    std::function<std::unique_ptr<XtreamCatalogDump>(const SyncJob &job, std::shared_ptr<HttpClient> http)>;

} // namespace kivo
