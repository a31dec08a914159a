/*
 * Works out from a source's switches, type and sync times whether its first catalogue is still
 * due, and whether a sync that may bring one is running.
 */
#include "services/library/first_catalog_sync.h"

namespace kivo {

bool sourceExpectsOnDemandCatalog(const IptvSource &source) {
    if (!source.vodEnabled)
        return false;
    switch (source.type) {
    case IptvSourceType::xtream:
    case IptvSourceType::stalker:
    case IptvSourceType::custom:
    case IptvSourceType::jellyfin:
    case IptvSourceType::emby:
    case IptvSourceType::plex:
        return true;
    case IptvSourceType::m3u:
    case IptvSourceType::xmltv:
        return false;
    }
    return false;
}

bool sourceAwaitsFirstCatalog(const IptvSource &source) {
    if (!source.enabled || source.type == IptvSourceType::xmltv)
        return false;
    // With on-demand content enabled, an Xtream source synced once but without lastVodSyncedAt
    // still waits; an M3U source in that state does not.
    return !source.lastSyncedAt || (sourceExpectsOnDemandCatalog(source) && !source.lastVodSyncedAt);
}

bool isFirstCatalogSyncRunningFor(const std::function<bool(const QString &)> &hasSyncActivity,
                                  const QSet<QString> &markedIds, const std::vector<IptvSource> &sources) {
    // Marked ids count by activity alone, whatever their sync times say.
    for (const QString &id : markedIds)
        if (hasSyncActivity(id))
            return true;
    for (const IptvSource &source : sources)
        if (sourceAwaitsFirstCatalog(source) && hasSyncActivity(source.id))
            return true;
    return false;
}

} // namespace kivo
