// The episode and offline-copy steps of a playback session, answered by the
// library: the episodes around a playing one, the completion of an
// incomplete episode before it opens, the variant or edition in another
// language, the local file of a download, the download of the next episodes
// and the removal of a download after watching.
#pragma once

#include "providers/playback/playback_seams.h"

namespace kivo {

class LibraryProvider;

// Fills the seams nextEpisodeItem, previousEpisodeItem,
// normalizeEpisodeForPlayback, switchToLanguageEdition, offlinePlayPathFor,
// enqueueDownloadAhead,
// cancelScheduledRemoveDownload and scheduleRemoveDownloadAfterWatch that
// are still unset.
// Each call answers as its default once the library is gone.
void fillLibraryEpisodeSeams(PlaybackSeams &seams, LibraryProvider &library);

} // namespace kivo
