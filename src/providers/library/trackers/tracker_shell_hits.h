// Which search hit may stand in for a tracker placeholder: never one whose
// known ids contradict the placeholder's, a fallback without a shared id
// only under the same title, and never a title the shelf already holds.
#pragma once

#include "models/media_item.h"

#include <optional>
#include <vector>

namespace kivo {

namespace tracker_shell_hits {

// Both carry a SIMKL, TMDB, IMDb, TVDB or AniList id and the two differ.
bool idsContradict(const MediaItem &shell, const MediaItem &hit);
// Both carry one of those ids and it is the same.
bool sharesAnId(const MediaItem &shell, const MediaItem &hit);
// The normalised titles are equal.
bool sameTitle(const MediaItem &shell, const MediaItem &hit);
// No live item, no episode, no placeholder, a series exactly when the
// placeholder is one.
bool rightKind(const MediaItem &shell, const MediaItem &hit);
// A matched hit is taken when it is of the right kind and its ids do not
// contradict the placeholder's.
bool acceptsMatch(const MediaItem &shell, const MediaItem &hit);
// The first hit of the right kind whose ids do not contradict the
// placeholder's and that shares an id with it or has its title.
std::optional<MediaItem> fallbackHit(const MediaItem &shell, const std::vector<MediaItem> &hits);
// The placeholder's ids, title and year matched over the hits that the match
// rule accepts, else the fallback among them; none when no hit qualifies.
std::optional<MediaItem> bestHit(const MediaItem &shell, const std::vector<MediaItem> &hits);

} // namespace tracker_shell_hits
} // namespace kivo
