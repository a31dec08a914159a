#pragma once

#include "models/iptv_source.h"
#include "services/background/work_priority.h"
#include "services/ingest/vod_ingest_plan.h"

#include <qcoro/qcorotask.h>

namespace kivo {

class StalkerClient;

// The plan of every film and series of a Stalker portal: rows packed as the
// lists arrive, the grouping on a worker. Fails when any request or page fails,
// so a partly read portal never passes for its whole catalogue.
QCoro::Task<VodIngestPlan> fetchStalkerOnDemandCatalogPlan(StalkerClient &client, IptvSource source,
                                                           WorkPriority priority = WorkPriority::background);

} // namespace kivo
