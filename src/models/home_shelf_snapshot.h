#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/home_type_affinity.h"
#include "models/media_item.h"

#include <QList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kivo {

// A shelf's items; "the same shelf" means the same pointer. Never null.
using MediaItemShelf = std::shared_ptr<const QList<MediaItem>>;

// A lean copy of the home screen's shelves as last painted, read back at
// start so the home screen can paint before the library has loaded.
struct HomeShelfSnapshot {
    static constexpr int kFormatVersion = 1;
    // A shelf read back never holds more items than this.
    static constexpr int kMaxShelfItems = 24;

    DateTime savedAt;
    MediaItemShelf continueWatching = emptyShelf();
    MediaItemShelf watching = emptyShelf();
    MediaItemShelf movies = emptyShelf();
    MediaItemShelf series = emptyShelf();
    MediaItemShelf forYou = emptyShelf();
    MediaItemShelf myList = emptyShelf();
    MediaItemShelf trending = emptyShelf();
    MediaItemShelf popular = emptyShelf();
    MediaItemShelf recentLive = emptyShelf();
    bool watchLive = false;
    // Empty when unknown.
    QList<HomeContentType> typeOrder;

    static MediaItemShelf emptyShelf();
    static MediaItemShelf makeShelf(QList<MediaItem> items);

    // The nine shelves in stored order.
    std::array<const MediaItemShelf *, 9> shelves() const;

    Json toJson() const;
    // Nothing for a non-object or a newer format version; undecodable items
    // are skipped and each shelf is capped at kMaxShelfItems.
    static std::optional<HomeShelfSnapshot> tryDecode(const Json &value);

    bool hasContent() const;
    // Changes when what the shelves show changes; equal within a run and
    // across runs (FNV-1a), never stored.
    std::uint64_t contentStamp() const;

    // Keeps the items the test holds for. When nothing is removed the same
    // snapshot object comes back; unchanged shelves stay the same lists.
    static std::shared_ptr<const HomeShelfSnapshot>
    whereItems(const std::shared_ptr<const HomeShelfSnapshot> &snapshot,
               const std::function<bool(const MediaItem &)> &test);
};

} // namespace kivo
