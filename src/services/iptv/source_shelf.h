#pragma once

#include "core/date_time.h"
#include "models/iptv_source.h"

#include <cstdint>
#include <optional>

namespace kivo {

// Whether a source shows nothing yet, by kind: a guide source that never
// synced; a playlist or portal without stored channels and catalogue items; a
// media server without stored channels, on-demand items or catalogue items;
// a catalogue service without catalogue items or stored on-demand items.
bool sourceShelfLooksEmpty(std::int64_t itemCount, bool hasLive, bool hasVod,
                           const std::optional<DateTime> &lastSyncedAt, IptvSourceType type);
// An M3U or catalogue source whose last sync, less than 24 hours ago (or in
// the future), left its shelf empty: the idle sync does not download it again.
bool skipRecentEmptyHeavySyncRetry(const std::optional<DateTime> &lastSyncedAt, bool shelfLooksEmpty,
                                   const DateTime &now, IptvSourceType type);

} // namespace kivo
