#pragma once

#include "core/json.h"
#include "core/json_read.h"

#include <optional>

namespace kivo {

// The request headers a catalogue document attaches to an episode or a play
// variant: `inherit`, then the first present header object ("httpHeaders",
// "headers", "playHeaders", "playHttpHeaders"), then a user agent from
// "userAgent", "user-agent", "ua" or "User-Agent". A user agent is always
// stored once, as "User-Agent". Never fails.
StringMap catalogPlaybackHeadersFromJson(const Json &object, const StringMap &inherit = {});
// The first of "userAgent", "user-agent", "ua" and "User-Agent" holding
// non-blank text, trimmed.
std::optional<QString> catalogUserAgentFieldFromJson(const Json &object);

} // namespace kivo
