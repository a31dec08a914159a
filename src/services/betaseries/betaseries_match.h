#pragma once

#include "models/betaseries_records.h"
#include "models/media_item.h"

#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

using BetaseriesItemList = std::shared_ptr<const std::vector<MediaItem>>;

// The placeholders of BetaSeries shows without a local match: no play
// address, "betaseries:" or "betaseries-plan:" and the show's key as id.
MediaItem betaseriesWatchingShell(const BetaseriesShowHit &hit);
MediaItem betaseriesPlanShell(const BetaseriesShowHit &hit);
// The local item with the BetaSeries data added and the shelf's tag last
// (the other shelf's tag dropped); the plan shelf leaves progress alone.
MediaItem applyBetaseriesWatchingMeta(const MediaItem &item, const BetaseriesShowHit &hit);
MediaItem applyBetaseriesPlanMeta(const MediaItem &item, const BetaseriesShowHit &hit);
bool isBetaseriesWatchingShell(const MediaItem &item);
bool isBetaseriesPlanShell(const MediaItem &item);

// The shelves as local items, else placeholders, over an index of the pools
// (catalogue, history, watchlist, extra); one item per id (the first wins),
// sorted for the shelf.
QCoro::Task<std::vector<MediaItem>>
resolveBetaseriesWatchingItemsAsync(std::vector<BetaseriesShowHit> hits, BetaseriesItemList catalog,
                                    BetaseriesItemList extra, BetaseriesItemList history, BetaseriesItemList watchlist);
QCoro::Task<std::vector<MediaItem>>
resolveBetaseriesPlanItemsAsync(std::vector<BetaseriesShowHit> hits, BetaseriesItemList catalog,
                                BetaseriesItemList extra, BetaseriesItemList history, BetaseriesItemList watchlist);

// Stored shelves with their placeholders replaced by the local items that now
// match; the list given itself when nothing changed.
QCoro::Task<BetaseriesItemList> relinkBetaseriesWatchingItemsAsync(BetaseriesItemList items,
                                                                   BetaseriesItemList catalog,
                                                                   BetaseriesItemList extra,
                                                                   BetaseriesItemList history,
                                                                   BetaseriesItemList watchlist);
QCoro::Task<BetaseriesItemList> relinkBetaseriesPlanItemsAsync(BetaseriesItemList items, BetaseriesItemList catalog,
                                                               BetaseriesItemList extra, BetaseriesItemList history,
                                                               BetaseriesItemList watchlist);

} // namespace kivo
