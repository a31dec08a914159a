#include "models/pending_scrobble.h"

#include "core/errors.h"
#include "models/json_fields.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

template <typename T> void trimToCap(std::vector<T> &queue) {
    if (queue.size() > kPendingScrobbleQueueCap)
        queue.erase(queue.begin(), queue.begin() + std::ptrdiff_t(queue.size() - kPendingScrobbleQueueCap));
}

void requireArray(const Json &json, const char *what) {
    if (!json.is_array())
        throw DecodeError(QStringLiteral("%1: expected a list").arg(QLatin1String(what)));
}

Json numberList(std::int64_t n) {
    Json item = Json::object();
    item["number"] = n;
    return Json::array({item});
}

} // namespace

SimklScrobbleEvent SimklScrobbleEvent::fromJson(const Json &json) {
    json::requireObject(json, "SIMKL scrobble");
    SimklScrobbleEvent e;
    if (auto status = fields::optText(json, "status"))
        e.status = simklWatchStatusFromName(*status);
    e.title = fields::optText(json, "title").value_or(QString());
    e.progress = fields::optReal(json, "progress").value_or(0);
    e.year = fields::optInt(json, "year");
    e.simklId = fields::optText(json, "simklId");
    e.tmdbId = fields::optInt(json, "tmdbId");
    e.imdbId = fields::optText(json, "imdbId");
    e.tvdbId = fields::optInt(json, "tvdbId");
    e.seasonNumber = fields::optInt(json, "seasonNumber");
    e.episodeNumber = fields::optInt(json, "episodeNumber");
    e.isShow = fields::optBool(json, "isShow").value_or(false);
    return e;
}

Json SimklScrobbleEvent::toJson() const {
    Json j = Json::object();
    j["title"] = fields::write(title);
    j["progress"] = progress;
    j["status"] = fields::write(simklWatchStatusName(status));
    j["year"] = fields::write(year);
    j["simklId"] = fields::write(simklId);
    j["tmdbId"] = fields::write(tmdbId);
    j["imdbId"] = fields::write(imdbId);
    j["tvdbId"] = fields::write(tvdbId);
    j["seasonNumber"] = fields::write(seasonNumber);
    j["episodeNumber"] = fields::write(episodeNumber);
    j["isShow"] = isShow;
    return j;
}

Json SimklScrobbleEvent::toHistoryPayload() const {
    Json ids = Json::object();
    if (simklId && !simklId->trimmed().isEmpty()) {
        const QString simkl = simklId->trimmed();
        bool ok = false;
        const qlonglong n = simkl.toLongLong(&ok);
        ids["simkl"] = ok ? Json(n) : fields::write(simkl);
    }
    if (tmdbId && *tmdbId > 0)
        ids["tmdb"] = *tmdbId;
    if (imdbId && !imdbId->trimmed().isEmpty())
        ids["imdb"] = fields::write(imdbId->trimmed());
    if (tvdbId && *tvdbId > 0)
        ids["tvdb"] = *tvdbId;

    Json item = Json::object();
    if (!ids.empty())
        item["ids"] = std::move(ids);
    item["title"] = fields::write(title);
    if (year)
        item["year"] = *year;

    Json payload = Json::object();
    if (!isShow) {
        item["status"] = fields::write(simklWatchStatusName(status));
        payload["movies"] = Json::array({std::move(item)});
        return payload;
    }
    // A show is always reported as being watched; a finished episode rides along.
    item["status"] = "watching";
    if (status == SimklWatchStatus::completed && episodeNumber && *episodeNumber >= 1) {
        if (seasonNumber && *seasonNumber >= 1) {
            Json season = Json::object();
            season["number"] = *seasonNumber;
            season["episodes"] = numberList(*episodeNumber);
            item["seasons"] = Json::array({std::move(season)});
        } else {
            item["episodes"] = numberList(*episodeNumber);
        }
    }
    payload["shows"] = Json::array({std::move(item)});
    return payload;
}

PendingSimklScrobble PendingSimklScrobble::fromJson(const Json &json, const Clock &clock) {
    json::requireObject(json, "pending SIMKL scrobble");
    PendingSimklScrobble p;
    p.mediaId = fields::optText(json, "mediaId").value_or(QString());
    const Json *event = fields::optObject(json, "event");
    p.event = SimklScrobbleEvent::fromJson(event ? *event : fields::emptyObject());
    auto queuedAt = fields::optDate(json, "queuedAt");
    p.queuedAt = queuedAt ? *queuedAt : DateTime::nowLocal(clock);
    return p;
}

Json PendingSimklScrobble::toJson() const {
    Json j = Json::object();
    j["mediaId"] = fields::write(mediaId);
    j["event"] = event.toJson();
    j["queuedAt"] = fields::write(queuedAt.toIso());
    return j;
}

PendingSerializdScrobble PendingSerializdScrobble::fromJson(const Json &json) {
    json::requireObject(json, "pending Serializd scrobble");
    PendingSerializdScrobble p;
    p.showId = fields::optInt(json, "showId").value_or(0);
    p.seasonNumber = fields::optInt(json, "seasonNumber").value_or(0);
    p.episodeNumber = fields::optInt(json, "episodeNumber").value_or(0);
    p.title = fields::optText(json, "title").value_or(QString());
    p.seasonId = fields::optInt(json, "seasonId");
    p.queuedAt = fields::optDate(json, "queuedAt");
    return p;
}

Json PendingSerializdScrobble::toJson() const {
    Json j = Json::object();
    j["showId"] = showId;
    j["seasonNumber"] = seasonNumber;
    j["episodeNumber"] = episodeNumber;
    j["title"] = fields::write(title);
    j["seasonId"] = fields::write(seasonId);
    j["queuedAt"] = fields::write(queuedAt);
    return j;
}

bool PendingSerializdScrobble::sameEpisode(const PendingSerializdScrobble &other) const {
    return showId == other.showId && seasonNumber == other.seasonNumber && episodeNumber == other.episodeNumber;
}

bool queuePendingSimklScrobble(std::vector<PendingSimklScrobble> &queue, const QString &mediaId,
                               const SimklScrobbleEvent &event, const DateTime &now) {
    if (mediaId.isEmpty())
        return false;
    for (auto &held : queue) {
        if (held.mediaId != mediaId)
            continue;
        if (event.progress < held.event.progress && event.status != SimklWatchStatus::completed)
            return false;
        held = PendingSimklScrobble{mediaId, event, now};
        return true;
    }
    queue.push_back(PendingSimklScrobble{mediaId, event, now});
    trimToCap(queue);
    return true;
}

void queuePendingSerializdScrobble(std::vector<PendingSerializdScrobble> &queue,
                                   const PendingSerializdScrobble &scrobble) {
    for (auto &held : queue) {
        if (held.sameEpisode(scrobble)) {
            held = scrobble;
            return;
        }
    }
    queue.push_back(scrobble);
    trimToCap(queue);
}

Json pendingSimklScrobblesToJson(const std::vector<PendingSimklScrobble> &queue) {
    Json list = Json::array();
    for (const auto &entry : queue)
        list.push_back(entry.toJson());
    return list;
}

std::vector<PendingSimklScrobble> pendingSimklScrobblesFromJson(const Json &json, const Clock &clock) {
    requireArray(json, "pending SIMKL scrobbles");
    std::vector<PendingSimklScrobble> queue;
    for (const Json &element : json)
        queue.push_back(PendingSimklScrobble::fromJson(element, clock));
    return queue;
}

Json pendingSerializdScrobblesToJson(const std::vector<PendingSerializdScrobble> &queue) {
    Json list = Json::array();
    for (const auto &entry : queue)
        list.push_back(entry.toJson());
    return list;
}

std::vector<PendingSerializdScrobble> pendingSerializdScrobblesFromJson(const Json &json) {
    requireArray(json, "pending Serializd scrobbles");
    std::vector<PendingSerializdScrobble> queue;
    for (const Json &element : json) {
        if (element.is_object())
            queue.push_back(PendingSerializdScrobble::fromJson(element));
    }
    return queue;
}

} // namespace kivo
