#pragma once

#include "models/simkl_records.h"
#include "models/tracker_status.h"
#include "models/trakt_records.h"

#include <optional>
#include <vector>

namespace kivo {

// Turns what the SIMKL and Trakt clients read into tracker status entries:
// one per title, in the list it sits in, with how far the user got. Plan-to-
// watch titles give none (they live in the plan shelves). Never fails.
struct TrackerImportMapper {
    // Watching, dropped, completed, on hold, then playbacks, order kept.
    static std::vector<TrackerStatusEntry> fromSimklStatusLists(
        const std::vector<SimklLibraryItem> &watching, const std::vector<SimklLibraryItem> &dropped,
        const std::vector<SimklLibraryItem> &completed, const std::vector<SimklLibraryItem> &hold,
        const std::vector<SimklPlayback> &playbacks);
    static std::optional<TrackerStatusEntry> fromSimklLibraryItem(const SimklLibraryItem &item);
    static std::optional<TrackerStatusKind> statusFromSimkl(const std::optional<QString> &status);
    static std::optional<TrackerStatusEntry> fromSimklPlayback(const SimklPlayback &playback);

    // Dropped entries, then playbacks, order kept.
    static std::vector<TrackerStatusEntry> fromTraktInbound(const std::vector<TraktIdHit> &dropped,
                                                            const std::vector<TraktPlayback> &playbacks);
    static std::optional<TrackerStatusEntry> fromTraktDropped(const TraktIdHit &hit);
    static std::optional<TrackerStatusEntry> fromTraktPlayback(const TraktPlayback &playback);
};

} // namespace kivo
