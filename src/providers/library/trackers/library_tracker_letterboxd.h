// The Letterboxd watchlist shelf after its import: its placeholders relinked
// to the local films that now match, and a tapped placeholder resolved to the
// local title it stands for.
#pragma once

#include "models/media_item.h"
#include "services/background/background_action_queue.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LibraryProvider;
class LibraryTrackers;

class LibraryTrackerLetterboxd {
public:
    LibraryTrackerLetterboxd(LibraryProvider &library, LibraryTrackers &trackers);
    LibraryTrackerLetterboxd(const LibraryTrackerLetterboxd &) = delete;
    LibraryTrackerLetterboxd &operator=(const LibraryTrackerLetterboxd &) = delete;

    // Queues the job "letterboxd-watchlist-relink" when the shelf holds
    // anything, else completes at once. A low-priority job does nothing when
    // the idle test fails. The replacements go, by placeholder id, onto the
    // shelf as it is when the job ends, so an import meanwhile stays.
    QCoro::Task<> relinkWatchlist(BackgroundPriority priority = BackgroundPriority::normal);
    // The item itself when it is no Letterboxd placeholder; else the local
    // title (a series too) it stands for, or none.
    std::optional<MediaItem> resolveTap(const MediaItem &item);

    // `current` with each placeholder that `replacements` names by id
    // replaced, unless the shelf holds that title already.
    static std::vector<MediaItem>
    applyReplacements(const std::vector<MediaItem> &current,
                      const std::vector<std::pair<QString, MediaItem>> &replacements);

private:
    QCoro::Task<> relinkJob(BackgroundPriority priority);

    LibraryProvider &m_library;
    LibraryTrackers &m_trackers;
};

} // namespace kivo
