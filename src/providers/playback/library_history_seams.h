#pragma once

#include "providers/playback/playback_seams.h"

namespace kivo {

class LibraryProvider;

// Fills the watch-history seams of a session that are still unset from the
// library's history part: progress and watch records, media-server progress
// in and out, the up-next seed and the resume snapshot. A disposed library
// makes them do nothing.
void useLibraryHistorySeams(PlaybackSeams &seams, LibraryProvider &library);

} // namespace kivo
