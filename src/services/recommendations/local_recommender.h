#pragma once

#include <QString>
#include <optional>

namespace kivo {

struct MediaItem;

// The on-device recommender of one library. It holds no state; the keys it
// owns let the recommendation code recognise one title under different
// entries.
class LocalRecommender {
public:
    // The taste key of an item: "al:<AniList id>" or "tmdb-tv:<TMDB id>" for a
    // series with one, else "series:<normalised title>|<year>"; for other
    // items "series-id:<series id>", "vod:<VOD group key>" (not episodes), or
    // "id:<item id>".
    static QString tasteIdentityKey(const MediaItem &item);
    // The same, given the item's VodGrouping::groupKey already worked out.
    static QString tasteIdentityKey(const MediaItem &item, const std::optional<QString> &groupKey);
};

} // namespace kivo
