#pragma once

#include "models/media_item.h"
#include "models/trakt_records.h"
#include "services/trackers/simkl_match_index.h"

#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

using TraktItemList = std::shared_ptr<const std::vector<MediaItem>>;

// The placeholder of a Trakt watchlist title without a local match: no play
// address, "trakt:" and the title's key as id, the tag "trakt-watchlist".
MediaItem traktWatchlistShell(const TraktIdHit &hit);
// The local item marked as on the Trakt watchlist, its own ids kept.
MediaItem applyTraktWatchlistMeta(const MediaItem &item, const TraktIdHit &hit);

// The watchlist as local items, else placeholders; one item per id (the
// first wins), sorted for the shelf.
QCoro::Task<std::vector<MediaItem>> resolveTraktWatchlistItemsAsync(std::vector<TraktIdHit> hits,
                                                                    std::shared_ptr<const SimklMatchIndex> index);
// The stored shelf with its placeholders replaced by the local items that now
// match; the list given itself when nothing changed.
QCoro::Task<TraktItemList> relinkTraktWatchlistItemsAsync(TraktItemList items,
                                                          std::shared_ptr<const SimklMatchIndex> index);

} // namespace kivo
