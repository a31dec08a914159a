#pragma once

#include "models/media_item.h"
#include "models/simkl_records.h"
#include "services/trackers/simkl_match_index.h"

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

using SimklItemList = std::shared_ptr<const std::vector<MediaItem>>;

// The placeholder of a SIMKL list entry without a local match: no play
// address, "simkl-plan:" or "simkl:" and the entry's key as id, the tag.
MediaItem simklLibraryShell(const SimklLibraryItem &entry,
                            const QString &tag = QStringLiteral("simkl-watching"));
// Items with a last-watched time first, newest first; then by title.
void sortWatchingShelf(std::vector<MediaItem> &items);

// The SIMKL watching and plan-to-watch lists as local items, else
// placeholders; one item per id (the first wins), sorted for the shelf.
// Without an index one is built over the pools.
QCoro::Task<std::vector<MediaItem>>
resolveSimklWatchingItemsAsync(std::vector<SimklLibraryItem> entries, SimklItemList catalog,
                               SimklItemList extra, SimklItemList history,
                               std::shared_ptr<const SimklMatchIndex> index, SimklItemList watchlist);
QCoro::Task<std::vector<MediaItem>>
resolveSimklPlanToWatchItemsAsync(std::vector<SimklLibraryItem> entries, SimklItemList catalog,
                                  SimklItemList extra, SimklItemList history,
                                  std::shared_ptr<const SimklMatchIndex> index, SimklItemList watchlist);

// Stored shelves with their placeholders replaced by the local items that now
// match (the watching shelf's episodes by their series, else by a series
// placeholder). The list given itself when nothing changed.
QCoro::Task<SimklItemList> relinkSimklWatchingItemsAsync(SimklItemList shelf,
                                                         std::shared_ptr<const SimklMatchIndex> index);
QCoro::Task<SimklItemList> relinkSimklPlanItemsAsync(SimklItemList plan,
                                                     std::shared_ptr<const SimklMatchIndex> index);

// The series of an episode, with the episode's watch state; none for
// anything but an episode or when no series is found.
std::optional<MediaItem> promoteWatchingEpisodeHit(const MediaItem &episode, const SimklMatchIndex &index);
// A "simkl:" series placeholder for an episode whose series is nowhere.
MediaItem watchingShellFromOrphanEpisode(const MediaItem &episode);

// A one-off match over the local pools.
std::optional<MediaItem>
matchSimklIdsToLocal(const SimklIds &ids, const SimklItemList &catalog, const SimklItemList &history,
                     const std::optional<QString> &title, const SimklItemList &watchlist,
                     std::optional<std::int64_t> year, const SimklItemList &extra = nullptr);

} // namespace kivo
