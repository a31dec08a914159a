// What the sources part uses besides its own interfaces: the clock, the
// store, the live channel database, the network clients, the background
// queue and the holder's disposal flag. The holder lends them; they outlive
// the part.
#pragma once

namespace kivo {

class BackgroundActionQueue;
class Clock;
class LibraryNetwork;
class LibraryStore;
class LiveChannelDb;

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
    LibraryNetwork &network;
    BackgroundActionQueue &backgroundQueue;
    DisposalToken disposal;
};

} // namespace kivo
