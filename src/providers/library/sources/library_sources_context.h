// What the sources part uses besides its own interfaces: the clock, the
// store, the live channel database, the network clients, the background
// queue and the holder's disposal flag, and the holder's sides it reads and
// writes. The holder lends them; they outlive the part.
#pragma once

#include <memory>
#include <utility>

namespace kivo {

class BackgroundActionQueue;
class Clock;
class LibraryStore;
class LiveChannelDb;
class SourceClients;
class SourceLibraryFacts;
class SourceLibraryLists;
class SourceNotices;
class SourceSyncActivity;

// Reads a disposal flag that its owner sets once and never clears.
class DisposalToken {
public:
    explicit DisposalToken(const bool &disposed) : m_disposed(&disposed) {}
    bool disposed() const { return *m_disposed; }

private:
    const bool *m_disposed;
};

struct LibrarySourcesContext {
    Clock &clock;
    LibraryStore &store;
    LiveChannelDb &liveDb;
    SourceClients &network;
    BackgroundActionQueue &backgroundQueue;
    DisposalToken disposal;
};

// The holder's sides the sources part uses, one interface per concern.
struct SourceHolder {
    SourceLibraryLists &lists;
    SourceNotices &notices;
    SourceSyncActivity &activity;
    SourceLibraryFacts &facts;
};

// What a waiting task of the sources part keeps: whether the part still
// lives and, while it does, whether its holder was disposed. The disposal
// flag lives in the holder, so it is read only while the part lives.
class SourcesGuard {
public:
    SourcesGuard(std::weak_ptr<const bool> alive, DisposalToken disposal)
        : m_alive(std::move(alive)), m_disposal(disposal) {}
    // The sources part still lives.
    explicit operator bool() const { return !m_alive.expired(); }
    // The part went or its holder was disposed.
    bool gone() const { return m_alive.expired() || m_disposal.disposed(); }

private:
    std::weak_ptr<const bool> m_alive;
    DisposalToken m_disposal;
};

inline bool gone(const SourcesGuard &guard) {
    return guard.gone();
}

} // namespace kivo
