#pragma once

#include "models/iptv_source.h"
#include "models/media_item.h"
#include "models/simkl_records.h"
#include "services/media_server/plex_account_client.h"
#include "services/media_server/plex_web_services.h"

#include <QList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// The best local item for external ids, a title and a year (the library's
// tracker match index answers it); none when nothing fits.
using PlexWatchlistLookup = std::function<std::optional<MediaItem>(
    const SimklIds &ids, const std::optional<QString> &title, std::optional<std::int64_t> year)>;

using PlexWatchlistItems = std::shared_ptr<const std::vector<MediaItem>>;

// The tag every item of the Plex watchlist carries once.
inline const QString kPlexWatchlistTag = QStringLiteral("plex-watchlist");
inline const QString kPlexWatchlistIdPrefix = QStringLiteral("plex-watchlist:");

// A placeholder of a hit without a local item; bound to the FAST source
// (playable through it) when there is one.
MediaItem plexWatchlistShell(const PlexWatchlistHit &hit, const std::optional<IptvSource> &fastSource,
                             const PlexWebServices &services = PlexWebServices::fromEnvironment());
// Origin plex with a server item id and a source id.
bool isPlexWatchlistPlayable(const MediaItem &item);

// Hits to items: a match marked as on the watchlist, else a placeholder;
// first of an id wins; dated items first (newest first), then by title.
QCoro::Task<QList<MediaItem>>
resolvePlexWatchlistItemsAsync(QList<PlexWatchlistHit> hits, std::optional<IptvSource> fastSource,
                               PlexWatchlistLookup match,
                               PlexWebServices services = PlexWebServices::fromEnvironment());

// Re-matches the stored placeholders that are not playable yet, in stored
// order. Gives the very list it was handed when nothing changed.
QCoro::Task<PlexWatchlistItems>
relinkPlexWatchlistItemsAsync(PlexWatchlistItems stored, std::optional<IptvSource> fastSource,
                              PlexWatchlistLookup match,
                              PlexWebServices services = PlexWebServices::fromEnvironment());

} // namespace kivo
