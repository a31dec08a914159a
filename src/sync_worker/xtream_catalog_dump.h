#pragma once

#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "models/packed_row.h"
#include "services/iptv/live_channel_index_builder.h"
#include "services/iptv/live_ingest_plan.h"
#include "services/iptv/xtream/xtream_catalog_ingest.h"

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
