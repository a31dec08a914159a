#pragma once

#include "sync_worker/xtream_catalog_dump.h"

namespace kivo {

// The dump step of a real panel: login and categories through the Xtream
// client, the dumps through the catalogue jobs of the JSON worker, all over
// the job's HTTP client.
XtreamCatalogDumpFactory xtreamPanelDumpFactory();

} // namespace kivo
