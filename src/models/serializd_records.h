#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/tracker_status.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace kivo {

// One show of a Serializd user list.
struct SerializdShowHit {
    std::int64_t showId = 0; // the show's TMDB id
    QString title;
    TrackerStatusKind status = TrackerStatusKind::watching;
    std::optional<QString> posterUrl;
    std::optional<DateTime> dateAdded;
    std::vector<std::int64_t> seasonIds;

    Json toJson() const;
    TrackerStatusEntry toStatusEntry() const;
};

struct SerializdUserLists {
    std::vector<SerializdShowHit> currentlyWatching;
    std::vector<SerializdShowHit> watchlist;
    std::vector<SerializdShowHit> dropped;
    std::vector<SerializdShowHit> paused;
    std::vector<SerializdShowHit> watched;
    std::optional<QString> username;

    // Hits with neither a show id nor a title are left out.
    std::vector<TrackerStatusEntry> toStatusEntries() const;
    bool isEmpty() const;
};

} // namespace kivo
