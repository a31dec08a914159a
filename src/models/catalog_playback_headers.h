#pragma once

#include "core/json.h"
#include "core/json_read.h"

namespace kivo {

// The request headers a catalogue document attaches to an episode or a play
// variant: `inherit`, then the first present header object ("httpHeaders",
// "headers", "playHeaders", "playHttpHeaders"), then a user agent from
// "userAgent", "user-agent", "ua" or "User-Agent". A user agent is always
// stored once, as "User-Agent". Never fails.
StringMap catalogPlaybackHeadersFromJson(const Json &object, const StringMap &inherit = {});

} // namespace kivo
