#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kivo {

// Sets the heap up for a process that parses and writes large lists on many
// threads (on glibc; elsewhere it does nothing): blocks of 256 KiB and more
// are mapped on their own and given back when freed, and a few arenas serve
// every thread, so memory one worker frees is reused by the next. Called once
// at start, before other threads exist.
void configureProcessHeap();

namespace detail {
// Runs `job` once on a compute worker thread; nobody waits for it. `job` must not throw.
void startOnWorkerThread(std::function<void()> job);

// Gives the whole pages inside [begin, begin + bytes) back to the system a few
// megabytes at a time, letting other threads run between the pieces, when the
// block is large (on Linux; elsewhere it does nothing). Unmapping a very large
// block at once stalls every thread of the process here for tens of ms. The
// memory must be unused and stay allocated until freed; it reads as zeros.
void dropPagesInPieces(void *begin, std::size_t bytes);

// Gives the free pages of every heap arena back to the system (on glibc;
// elsewhere it does nothing). Memory freed by threads that allocate little
// afterwards stays held by their arenas otherwise.
void returnFreedHeap();

// Frees `value`; a large unshared vector, Qt list or byte array gives its
// storage back in pieces first.
template<typename T>
void freeHeld(T &value) {
    T dropped = std::move(value);
}

template<typename U, typename A>
void freeHeld(std::vector<U, A> &list) {
    list.clear();
    dropPagesInPieces(list.data(), list.capacity() * sizeof(U));
    std::vector<U, A>().swap(list);
}

template<typename C, typename Tr, typename A>
void freeHeld(std::basic_string<C, Tr, A> &text) {
    text.clear();
    dropPagesInPieces(text.data(), text.capacity() * sizeof(C));
    std::basic_string<C, Tr, A>().swap(text);
}

// QList, QString and QByteArray (their storage is a QArrayDataPointer).
template<typename L>
    requires requires(L &l) {
        l.data_ptr().needsDetach();
        l.data_ptr().freeSpaceAtBegin();
        l.capacity();
    }
void freeHeld(L &list) {
    if (list.data_ptr().needsDetach()) {
        list = L(); // shared with another holder, or static: not ours to clear
        return;
    }
    using Element = std::remove_cvref_t<decltype(*list.data())>;
    const std::ptrdiff_t ahead = list.data_ptr().freeSpaceAtBegin();
    // QList keeps its storage when cleared; the byte arrays and strings
    // would free theirs, and hold nothing to destroy.
    if constexpr (!std::is_trivially_destructible_v<Element>)
        list.clear();
    auto *start = reinterpret_cast<char *>(list.data()) - ahead * std::ptrdiff_t(sizeof(Element));
    dropPagesInPieces(start, std::size_t(list.capacity()) * sizeof(Element));
    list = L();
}

// The last share of a list is freed like the list.
template<typename U>
void freeHeld(std::shared_ptr<const U> &shared) {
    if (shared && shared.use_count() == 1)
        freeHeld(const_cast<U &>(*shared));
    shared.reset();
}
template<typename U>
void freeHeld(std::shared_ptr<U> &shared) {
    if (shared && shared.use_count() == 1)
        freeHeld(*shared);
    shared.reset();
}
} // namespace detail

// Destroys `value` (a large list, map or shared pointer to one) on a worker
// thread, so freeing it does not hold the UI loop; a large list's storage
// goes back to the system in pieces. waitForComputeWorkers() waits for it too.
template<typename T>
void releaseOnWorker(T value) {
    auto held = std::make_shared<T>(std::move(value));
    detail::startOnWorkerThread([held = std::move(held)]() mutable {
        detail::freeHeld(*held);
        held.reset();
    });
}

} // namespace kivo
