// Keeps the library in step with the member's BetaSeries account, BetaSeries
// to library: the watching and plan shelves and the tracker statuses
// (applied to the history); the relinks of both shelves and the resolution
// of a tapped placeholder. The sync runs in the tracker sync frame.
#pragma once

#include "models/media_item.h"
#include "providers/library/trackers/tracker_sync_frame.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LibraryProvider;
class LibraryTrackers;

class LibraryTrackerBetaSeries {
public:
    static inline const QString kSource = QStringLiteral("betaseries");

    static const TrackerSyncSpec &spec();

    LibraryTrackerBetaSeries(LibraryProvider &library, LibraryTrackers &trackers);
    LibraryTrackerBetaSeries(const LibraryTrackerBetaSeries &) = delete;
    LibraryTrackerBetaSeries &operator=(const LibraryTrackerBetaSeries &) = delete;

    bool signedIn() const;
    // The entry: skipped outside the foreground and within 15 minutes of the
    // last start unless forced; else the body runs as the job "betaseries-sync".
    QCoro::Task<> syncLists(bool force = false);
    QCoro::Task<TrackerSyncFrame::Outcome> runBody(bool force);

    // Queues the job "betaseries-relink" (normal priority) that re-matches
    // the placeholders of both shelves; completes when it ran.
    QCoro::Task<> relinkShelves();
    // The item itself when it is no BetaSeries placeholder; else the local
    // item it stands for, or none.
    std::optional<MediaItem> resolveTap(const MediaItem &item);

private:
    QCoro::Task<> syncWork();
    QCoro::Task<> relinkJob();
    // Saves the shelf when `next` differs from the one held now.
    QCoro::Task<> keepShelf(bool plan, std::vector<MediaItem> next);

    LibraryProvider &m_library;
    LibraryTrackers &m_trackers;
};

} // namespace kivo
