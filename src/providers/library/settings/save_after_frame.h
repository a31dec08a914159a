#pragma once

#include "compat/persist_after_frame.h"
#include "providers/library/library_helpers.h"
#include "services/storage/library_store.h"

#include <QPointer>
#include <concepts>

namespace kivo {

// Writes a setting the library already holds, as `current()` gives it, to the
// store after the next frame (or 64 ms). Saves within one frame can finish in
// any order, so each writes the setting as it is then; `value` only once the
// library is gone. Answers whether the library still lives after the write.
template <typename T, std::invocable Current>
QCoro::Task<bool> saveAfterFrame(LibraryProvider &library, Current current, T value,
                                 QCoro::Task<> (LibraryStore::*save)(T)) {
    QPointer<LibraryProvider> self(&library);
    LibraryStore store = library.store();
    QCoro::Task<> waiting = persistAfterFrame([]() -> QCoro::Task<> { co_return; }, &library.clock());
    co_await waiting;
    if (!gone(self))
        value = current();
    QCoro::Task<> writing = (store.*save)(std::move(value));
    co_await writing;
    co_return !gone(self);
}

// The same for a setting held in `field`.
template <typename T>
QCoro::Task<bool> saveAfterFrame(LibraryProvider &library, const T &field, T value,
                                 QCoro::Task<> (LibraryStore::*save)(T)) {
    return saveAfterFrame(
        library, [&field] { return field; }, std::move(value), save);
}

} // namespace kivo
