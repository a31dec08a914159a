#include "services/iptv/source_shelf.h"

namespace kivo {

bool sourceShelfLooksEmpty(std::int64_t itemCount, bool hasLive, bool hasVod,
                           const std::optional<DateTime> &lastSyncedAt, IptvSourceType type) {
    switch (type) {
    case IptvSourceType::xmltv:
        return !lastSyncedAt;
    case IptvSourceType::m3u:
    case IptvSourceType::xtream:
    case IptvSourceType::stalker:
        return !hasLive && itemCount == 0;
    case IptvSourceType::jellyfin:
    case IptvSourceType::emby:
    case IptvSourceType::plex:
        return !hasLive && !hasVod && itemCount == 0;
    case IptvSourceType::custom:
        return itemCount <= 0 && !hasVod;
    }
    return false;
}

bool skipRecentEmptyHeavySyncRetry(const std::optional<DateTime> &lastSyncedAt, bool shelfLooksEmpty,
                                   const DateTime &now, IptvSourceType type) {
    constexpr std::int64_t kDayUs = 24LL * 3600 * 1000 * 1000;
    if (!shelfLooksEmpty || !lastSyncedAt)
        return false;
    if (type != IptvSourceType::m3u && type != IptvSourceType::custom)
        return false;
    return now.usSinceEpoch() - lastSyncedAt->usSinceEpoch() < kDayUs;
}

} // namespace kivo
