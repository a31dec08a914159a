// Small helpers over library items that need nothing of the holder.
#pragma once

#include "core/stable_hash.h"
#include "models/media_item.h"

#include <cstdint>
#include <vector>

namespace kivo {

inline bool hasStreamId(const MediaItem &channel) {
    return channel.streamId && !channel.streamId->trimmed().isEmpty();
}

// A hash of the items' ids in order.
inline std::uint64_t itemIdsHash(const std::vector<MediaItem> &items) {
    Fnv1a64 h;
    for (const MediaItem &item : items) {
        h.add(QStringView(item.id));
        h.addSeparator();
    }
    return h.value;
}

} // namespace kivo
