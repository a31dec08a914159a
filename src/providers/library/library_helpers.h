#pragma once

#include "providers/library/library_item_helpers.h"
#include "providers/library_provider.h"

#include <QPointer>

namespace kivo {

// The provider was destroyed or disposed while a task waited.
inline bool gone(const QPointer<LibraryProvider> &self) {
    return !self || self->isDisposed();
}

} // namespace kivo
