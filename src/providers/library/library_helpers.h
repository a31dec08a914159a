#pragma once

#include "core/stable_hash.h"
#include "models/media_item.h"
#include "providers/library_provider.h"

#include <QPointer>

namespace kivo {

// The provider was destroyed or disposed while a task waited.
inline bool gone(const QPointer<LibraryProvider> &self) {
    return !self || self->isDisposed();
}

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
