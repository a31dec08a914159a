#pragma once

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

} // namespace kivo
