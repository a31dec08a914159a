/*
 * Turns Serializd list hits into JSON and into tracker status entries. The list conversion walks
 * the five lists in a fixed order and hands each usable hit to the single-show conversion.
 */
#include "models/serializd_records.h"

#include "models/json_fields.h"

#include <nlohmann/json.hpp>

namespace kivo {

Json SerializdShowHit::toJson() const {
    Json seasons = Json::array();
    for (std::int64_t id : seasonIds)
        seasons.push_back(id);
    Json j = Json::object();
    j["showId"] = showId;
    j["title"] = fields::write(title);
    j["status"] = std::string(kTrackerStatusKindNames.stdName(status));
    j["posterUrl"] = fields::write(posterUrl);
    j["dateAdded"] = fields::write(dateAdded);
    j["seasonIds"] = std::move(seasons);
    return j;
}

TrackerStatusEntry SerializdShowHit::toStatusEntry() const {
    TrackerStatusEntry e;
    e.source = QStringLiteral("serializd");
    e.status = status;
    e.title = title;
    // Ids below 1 count as unknown, so the entry gets no id or key; show 603 gets the key
    // "tmdb:603".
    if (showId >= 1) {
        e.tmdbId = showId;
        e.key = QStringLiteral("tmdb:") + QString::number(showId);
    }
    if (status == TrackerStatusKind::completed)
        e.progress = 1.0;
    e.updatedAt = dateAdded;
    e.moviesOnly = false;
    return e;
}

// Each entry takes its status from the hit, not from the list holding it, and a show in two lists
// gives two entries.
std::vector<TrackerStatusEntry> SerializdUserLists::toStatusEntries() const {
    std::vector<TrackerStatusEntry> out;
    for (const auto *list : {&currentlyWatching, &watchlist, &dropped, &paused, &watched}) {
        for (const auto &hit : *list) {
            if (hit.showId < 1 && hit.title.trimmed().isEmpty())
                continue;
            out.push_back(hit.toStatusEntry());
        }
    }
    return out;
}

bool SerializdUserLists::isEmpty() const {
    return currentlyWatching.empty() && watchlist.empty() && dropped.empty() && paused.empty() && watched.empty();
}

} // namespace kivo
