// What the sources part uses besides its own interfaces: the clock, the
// store, the live channel database, the network clients and the background
// queue. The holder lends them; they outlive the part.
#pragma once

namespace kivo {

class BackgroundActionQueue;
class Clock;
class LibraryNetwork;
class LibraryStore;
class LiveChannelDb;

struct LibrarySourcesContext {
    Clock &clock;
    LibraryStore &store;
    LiveChannelDb &liveDb;
    LibraryNetwork &network;
    BackgroundActionQueue &backgroundQueue;
};

} // namespace kivo
