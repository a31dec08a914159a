#pragma once

#include "models/media_item.h"
#include "models/serializd_records.h"

#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

using SerializdItemList = std::shared_ptr<const std::vector<MediaItem>>;

// The placeholders of Serializd shows without a local match: no play
// address, "serializd:watching:" or "serializd:watchlist:" and the show id.
MediaItem serializdWatchingShell(const SerializdShowHit &hit);
MediaItem serializdWatchlistShell(const SerializdShowHit &hit);
// The local item with the Serializd data added and `tag` last.
MediaItem applySerializdMeta(const MediaItem &item, const SerializdShowHit &hit, const QString &tag);
bool isSerializdWatchingShell(const MediaItem &item);
bool isSerializdWatchlistShell(const MediaItem &item);

// The shelves as local items, else placeholders, over an index built from the
// pools (catalogue, history, watchlist, extra); one item per id (the first
// wins), sorted for the shelf. The watching shelf takes watching hits only.
QCoro::Task<std::vector<MediaItem>>
resolveSerializdWatchingItemsAsync(std::vector<SerializdShowHit> hits, SerializdItemList catalog,
                                   SerializdItemList extra, SerializdItemList history, SerializdItemList watchlist);
QCoro::Task<std::vector<MediaItem>>
resolveSerializdWatchlistItemsAsync(std::vector<SerializdShowHit> hits, SerializdItemList catalog,
                                    SerializdItemList extra, SerializdItemList history, SerializdItemList watchlist);

// A stored shelf with its placeholders replaced by the local items that now
// match, in one go; the list given itself when nothing changed.
SerializdItemList relinkSerializdShelf(SerializdItemList items, SerializdItemList catalog, SerializdItemList extra,
                                       SerializdItemList history, const std::function<bool(const MediaItem &)> &isShell,
                                       const QString &tag, SerializdItemList watchlist);

} // namespace kivo
