#pragma once

#include "models/media_item.h"

namespace kivo {

// Where a request to play an item goes and what the playback session does
// for it. Pure: the callers read the facts and carry the decision out.
namespace PlayRequestPolicy {

enum class Route {
    // The TV shell's watch screen over the session.
    tvWatch,
    // The player screen.
    player,
    // The cast remote: the session plays on a receiver.
    cast,
};

enum class SessionStep {
    // The session keeps what it plays.
    keep,
    // The session shows its player full size.
    expand,
    // The session opens the item (a live channel as already resolved by the request).
    open,
    // The session minimises and hands the screen to the cast remote.
    handToCast,
};

struct Decision {
    Route route = Route::player;
    SessionStep step = SessionStep::keep;

    bool operator==(const Decision &) const = default;
};

// The facts of a request where it starts (a row, a guide cell, a search hit):
// the live channel is resolved there, once.
struct EntryFacts {
    MediaKind kind = MediaKind::vod;
    bool tvShell = false;
    // A playback session exists.
    bool hasSession = false;
    bool minimized = false;
};

// The facts once the player screen holds the request.
struct PlayerFacts {
    MediaKind kind = MediaKind::vod;
    bool tvShell = false;
    // The session has an item, and it is the requested one.
    bool hasCurrent = false;
    bool matches = false;
    // The session has a live channel (also during a catch-up clip of it).
    bool hasLiveChannel = false;
    bool casting = false;
    bool expanded = false;
};

// A live channel in the TV shell opens in the session and shows the watch
// screen; anything else goes to the player screen, a minimised session
// coming back first.
Decision atEntry(const EntryFacts &facts);

// In the TV shell a live channel, or a catch-up of the session's channel,
// goes to the watch screen: the session comes back full size when it plays
// the item or a channel, else a live channel opens. Elsewhere the item opens
// unless it is what the session plays; a cast session hands over to the
// cast remote.
Decision onPlayerScreen(const PlayerFacts &facts);

} // namespace PlayRequestPolicy

} // namespace kivo
