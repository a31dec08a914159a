#pragma once

#include "models/media_item.h"
#include "services/letterboxd/letterboxd_csv.h"
#include "services/trackers/simkl_match_index.h"

#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

using LetterboxdItemList = std::shared_ptr<const std::vector<MediaItem>>;

// The placeholder of a watchlist film without a local film: no play address,
// "letterboxd:" and the row's stable key (odd characters as "-") as id.
MediaItem letterboxdWatchlistShell(const LetterboxdFilmRow &row);
// The local film with the Letterboxd data added and the tag last.
MediaItem applyLetterboxdMeta(const MediaItem &item, const LetterboxdFilmRow &row);
bool isLetterboxdWatchlistShell(const MediaItem &item);

// The watchlist as local films, else placeholders (a series or an episode is
// no match); one item per id (the first wins), sorted for the shelf.
QCoro::Task<std::vector<MediaItem>>
resolveLetterboxdWatchlistItemsAsync(std::vector<LetterboxdFilmRow> rows, std::shared_ptr<const SimklMatchIndex> index);
// The stored shelf with its placeholders replaced by the local films that now
// match; the list given itself when nothing changed.
QCoro::Task<LetterboxdItemList> relinkLetterboxdWatchlistItemsAsync(LetterboxdItemList items,
                                                                    std::shared_ptr<const SimklMatchIndex> index);

} // namespace kivo
