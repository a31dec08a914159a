#include "models/betaseries_records.h"

#include "models/simkl_records.h"
#include "core/errors.h"
#include "models/json_fields.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

// Seconds counts above this are read as dates; up to the widest date range.
constexpr double kMinEpochSeconds = 1'000'000'000.0;
constexpr double kMaxEpochSeconds = 8.64e12;

const Json *firstOf(std::initializer_list<const Json *> values) {
    for (const Json *v : values) {
        if (v)
            return v;
    }
    return nullptr;
}

std::optional<DateTime> seenAt(const Json *value) {
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return DateTime::parseIso(json::textForm(*value));
    if (value->is_number()) {
        const double seconds = std::trunc(value->get<double>());
        if (seconds > kMaxEpochSeconds)
            throw DecodeError(QStringLiteral("last seen: %1 seconds is out of the date range").arg(seconds, 0, 'f', 0));
        if (seconds > kMinEpochSeconds)
            return DateTime::fromUsSinceEpoch(static_cast<std::int64_t>(seconds) * 1'000'000, false);
    }
    return std::nullopt;
}

void appendEntries(std::vector<TrackerStatusEntry> &out, const std::vector<BetaseriesShowHit> &hits) {
    for (const auto &hit : hits)
        out.push_back(hit.toStatusEntry());
}

} // namespace

TrackerStatusKind BetaseriesShowHit::statusFromApiFilter(const QString &filter) {
    const QString f = filter.trimmed().toLower();
    if (f == QLatin1String("current") || f == QLatin1String("active"))
        return TrackerStatusKind::watching;
    if (f == QLatin1String("not_started"))
        return TrackerStatusKind::planToWatch;
    if (f == QLatin1String("stopped"))
        return TrackerStatusKind::dropped;
    if (f == QLatin1String("completed") || f == QLatin1String("archived_and_completed"))
        return TrackerStatusKind::completed;
    if (f == QLatin1String("archived"))
        return TrackerStatusKind::hold;
    return TrackerStatusKind::watching;
}

std::optional<BetaseriesShowHit> BetaseriesShowHit::fromApiShow(const Json &show, TrackerStatusKind status) {
    json::requireObject(show, "BetaSeries show");
    BetaseriesShowHit hit;
    hit.status = status;
    hit.id = record_json::integer(show, "id").value_or(0);
    hit.title = fields::trimmedText(show, "title").value_or(QString());
    if (hit.id < 1 && hit.title.isEmpty())
        return std::nullopt;

    const Json *images = fields::optObject(show, "images");
    hit.posterUrl = images ? fields::nonBlankText(*images, "poster") : std::nullopt;
    if (!hit.posterUrl)
        hit.posterUrl = fields::nonBlankText(show, "poster");

    hit.imdbId = fields::nonBlankText(show, "imdb_id");
    hit.tvdbId = SimklIds::idInt(fields::firstPresent(show, {"thetvdb_id", "tvdb_id"}));
    hit.tmdbId = SimklIds::idInt(fields::present(show, "tmdb_id"));

    const Json *user = fields::optObject(show, "user");
    const Json &member = user ? *user : fields::emptyObject();
    hit.watchedEpisodes = record_json::integer(member, "seen");
    if (!hit.watchedEpisodes)
        hit.watchedEpisodes = record_json::integer(member, "episodes");
    hit.totalEpisodes = record_json::integer(show, "episodes");
    if (!hit.totalEpisodes)
        hit.totalEpisodes = record_json::integer(member, "total");

    const auto remaining = record_json::integer(member, "remaining");
    if (hit.totalEpisodes && *hit.totalEpisodes >= 1) {
        const double total = *hit.totalEpisodes;
        if (hit.watchedEpisodes)
            hit.progress = std::clamp(*hit.watchedEpisodes / total, 0.0, 1.0);
        else if (remaining)
            hit.progress = std::clamp((total - *remaining) / total, 0.0, 1.0);
    }

    hit.year = SimklIds::idInt(fields::firstPresent(show, {"creation", "year"}));
    hit.lastSeenAt = seenAt(
        firstOf({fields::present(member, "last"), fields::present(member, "status"), fields::present(show, "last_seen")}));
    return hit;
}

TrackerStatusEntry BetaseriesShowHit::toStatusEntry() const {
    TrackerStatusEntry e;
    e.source = QStringLiteral("betaseries");
    e.status = status;
    e.title = title;
    e.tmdbId = tmdbId;
    e.imdbId = imdbId;
    e.tvdbId = tvdbId;
    e.year = year;
    e.progress = progress;
    e.watchedEpisodes = watchedEpisodes;
    e.totalEpisodes = totalEpisodes;
    e.updatedAt = lastSeenAt;
    e.moviesOnly = false;
    if (id >= 1)
        e.key = QStringLiteral("bs:") + QString::number(id);
    return e;
}

std::vector<TrackerStatusEntry> BetaseriesUserLists::toStatusEntries() const {
    std::vector<TrackerStatusEntry> out;
    for (const auto *list : {&watching, &planToWatch, &dropped, &completed})
        appendEntries(out, *list);
    return out;
}

} // namespace kivo
