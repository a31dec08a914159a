#pragma once

#include "compat/persist_after_frame.h"
#include "providers/library/library_helpers.h"
#include "services/storage/library_store.h"

#include <QPointer>

namespace kivo {

// Writes a setting the library already holds in `field` to the store after
// the next frame (or 64 ms). Saves within one frame can finish in any order,
// so each writes the field as it is then; `value` only once the library is
// gone. Answers whether the library still lives after the write.
template <typename T>
QCoro::Task<bool> saveAfterFrame(LibraryProvider &library, const T &field, T value,
                                 QCoro::Task<> (LibraryStore::*save)(T)) {
    QPointer<LibraryProvider> self(&library);
    LibraryStore store = library.store();
    QCoro::Task<> waiting = persistAfterFrame([]() -> QCoro::Task<> { co_return; }, &library.clock());
    co_await waiting;
    if (!gone(self))
        value = field;
    QCoro::Task<> writing = (store.*save)(std::move(value));
    co_await writing;
    co_return !gone(self);
}

} // namespace kivo
