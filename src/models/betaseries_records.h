#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/tracker_status.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace kivo {

// One show of a BetaSeries member list.
struct BetaseriesShowHit {
    std::int64_t id = 0;
    QString title;
    TrackerStatusKind status = TrackerStatusKind::watching;
    std::optional<std::int64_t> year;
    std::optional<QString> imdbId;
    std::optional<std::int64_t> tvdbId;
    std::optional<std::int64_t> tmdbId;
    std::optional<QString> posterUrl;
    std::optional<double> progress;
    std::optional<std::int64_t> watchedEpisodes;
    std::optional<std::int64_t> totalEpisodes;
    std::optional<DateTime> lastSeenAt;

    // The status of a member list filter ("current", "archived", ...).
    static TrackerStatusKind statusFromApiFilter(const QString &filter);
    // No hit when the show has neither an id nor a title.
    static std::optional<BetaseriesShowHit> fromApiShow(const Json &show, TrackerStatusKind status);

    TrackerStatusEntry toStatusEntry() const;
};

struct BetaseriesUserLists {
    std::vector<BetaseriesShowHit> watching;
    std::vector<BetaseriesShowHit> planToWatch;
    std::vector<BetaseriesShowHit> dropped;
    std::vector<BetaseriesShowHit> completed;

    std::vector<TrackerStatusEntry> toStatusEntries() const;
};

} // namespace kivo
