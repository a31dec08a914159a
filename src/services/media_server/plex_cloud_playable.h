#pragma once

#include "core/json.h"

#include <QList>
#include <optional>

namespace kivo {

// Which entries of the Plex cloud film service are shown: shows unless their
// availability says they are not Plex-hosted, anything else when it has
// playable media or a Plex-hosted availability.
bool plexCloudMetadataIsListed(const Json &meta);
// A "Media" object that is no trailer and looks like video.
bool plexCloudHasPlayableMedia(const Json &meta);
// Nothing without availability objects; else whether one is free on Plex.
std::optional<bool> plexCloudAvailabilityIsPlexHosted(const Json &meta);

// A list's object elements, a single object as a list, else nothing.
QList<Json> plexMapList(const Json *value);

} // namespace kivo
