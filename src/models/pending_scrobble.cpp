/*
 * Keeps capped queues of watch reports for SIMKL and Serializd, converts them to and from JSON,
 * and builds the SIMKL history payload from an event. The queues are plain vectors owned by the
 * caller; the queue functions replace a matching entry or append a new one and then trim. SIMKL
 * entries match by media id and may refuse an older progress, Serializd entries match by show,
 * season and episode and take the newest report. Saved lists pass through the entry readers again
 * on loading.
 */
#include "models/pending_scrobble.h"

#include "core/errors.h"
#include "models/json_fields.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

// Drops entries from the front, where those queued first stand: with a cap of 3, a queue of 5
// loses its first 2. Call it after appending, so that the new entry is counted and the old ones
// make room.
template <typename T> void trimToCap(std::vector<T> &queue) {
    if (queue.size() > kPendingScrobbleQueueCap)
        queue.erase(queue.begin(), queue.begin() + std::ptrdiff_t(queue.size() - kPendingScrobbleQueueCap));
}

// Without this check a range loop over a JSON object would quietly walk its values as if they were
// list entries.
void requireArray(const Json &json, const char *what) {
    if (!json.is_array())
        throw DecodeError(QStringLiteral("%1: expected a list").arg(QLatin1String(what)));
}

// Builds the list form used for episodes: 5 becomes [{"number": 5}].
Json numberList(std::int64_t n) {
    Json item = Json::object();
    item["number"] = n;
    return Json::array({item});
}

} // namespace

SimklScrobbleEvent SimklScrobbleEvent::fromJson(const Json &json) {
    json::requireObject(json, "SIMKL scrobble");
    SimklScrobbleEvent e;
    // An absent status leaves the member's own default, while an unknown name reads as watching.
    if (auto status = record_json::text(json, "status"))
        e.status = kSimklWatchStatusNames.fromName(*status, SimklWatchStatus::watching);
    e.title = record_json::text(json, "title").value_or(QString());
    e.progress = record_json::real(json, "progress").value_or(0);
    e.year = record_json::integer(json, "year");
    e.simklId = record_json::text(json, "simklId");
    e.tmdbId = record_json::integer(json, "tmdbId");
    e.imdbId = record_json::text(json, "imdbId");
    e.tvdbId = record_json::integer(json, "tvdbId");
    e.seasonNumber = record_json::integer(json, "seasonNumber");
    e.episodeNumber = record_json::integer(json, "episodeNumber");
    e.isShow = record_json::flag(json, "isShow").value_or(false);
    return e;
}

Json SimklScrobbleEvent::toJson() const {
    Json j = Json::object();
    j["title"] = fields::write(title);
    j["progress"] = progress;
    j["status"] = std::string(kSimklWatchStatusNames.stdName(status));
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

// Turns the event into a payload with a single movie or show. A completed episode 5 of season 2
// gives a "shows" entry with status "watching" and seasons [{"number": 2, "episodes": [{"number":
// 5}]}]. A movie goes under "movies" with its real status, and its season and episode numbers are
// ignored.
Json SimklScrobbleEvent::toHistoryPayload() const {
    Json ids = Json::object();
    if (simklId && !simklId->trimmed().isEmpty()) {
        const QString simkl = simklId->trimmed();
        bool ok = false;
        const qlonglong n = simkl.toLongLong(&ok);
        // An id that parses as a whole number is sent as a number, other text as it is: " 123 "
        // gives 123, "12a" stays "12a".
        ids["simkl"] = ok ? Json(n) : fields::write(simkl);
    }
    // Zero and negative ids are left out, as are blank text ids.
    if (tmdbId && *tmdbId > 0)
        ids["tmdb"] = *tmdbId;
    if (imdbId && !imdbId->trimmed().isEmpty())
        ids["imdb"] = fields::write(imdbId->trimmed());
    if (tvdbId && *tvdbId > 0)
        ids["tvdb"] = *tvdbId;

    Json item = Json::object();
    // With no usable id the key is omitted altogether, and the item is described by its title and,
    // if known, its year.
    if (!ids.empty())
        item["ids"] = std::move(ids);
    item["title"] = fields::write(title);
    if (year)
        item["year"] = *year;

    Json payload = Json::object();
    if (!isShow) {
        item["status"] = std::string(kSimklWatchStatusNames.stdName(status));
        payload["movies"] = Json::array({std::move(item)});
        return payload;
    }
    // A show is always reported as being watched; a finished episode rides along.
    item["status"] = "watching";
    if (status == SimklWatchStatus::completed && episodeNumber && *episodeNumber >= 1) {
        // Without a season number of at least 1, the episode list sits directly on the show.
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
    p.mediaId = record_json::text(json, "mediaId").value_or(QString());
    const Json *event = fields::optObject(json, "event");
    // An entry without an event still loads: the empty object yields an event made of the fallback
    // values.
    p.event = SimklScrobbleEvent::fromJson(event ? *event : fields::emptyObject());
    auto queuedAt = fields::optDate(json, "queuedAt");
    // The clock is used only here, to give an entry without a readable time the moment of loading.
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

// Missing numbers read as 0, and queuedAt stays empty when absent, unlike in the SIMKL entry,
// which takes the current time.
PendingSerializdScrobble PendingSerializdScrobble::fromJson(const Json &json) {
    json::requireObject(json, "pending Serializd scrobble");
    PendingSerializdScrobble p;
    p.showId = record_json::integer(json, "showId").value_or(0);
    p.seasonNumber = record_json::integer(json, "seasonNumber").value_or(0);
    p.episodeNumber = record_json::integer(json, "episodeNumber").value_or(0);
    p.title = record_json::text(json, "title").value_or(QString());
    p.seasonId = record_json::integer(json, "seasonId");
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

// Title, season id and time take no part, so a report that differs only in those replaces the held
// one.
bool PendingSerializdScrobble::sameEpisode(const PendingSerializdScrobble &other) const {
    return showId == other.showId && seasonNumber == other.seasonNumber && episodeNumber == other.episodeNumber;
}

// Returns whether the queue changed, so a caller can tell if there is something new to save. The
// media id is the matching key, hence an empty one is refused.
bool queuePendingSimklScrobble(std::vector<PendingSimklScrobble> &queue, const QString &mediaId,
                               const SimklScrobbleEvent &event, const DateTime &now) {
    if (mediaId.isEmpty())
        return false;
    for (auto &held : queue) {
        if (held.mediaId != mediaId)
            continue;
        // Progress may not go backwards unless the title was finished: with 60 held, a watching
        // event at 40 is dropped, a completed one at 40 replaces it, and so does a watching one at
        // 60.
        if (event.progress < held.event.progress && event.status != SimklWatchStatus::completed)
            return false;
        // The entry keeps its place in the queue although its time is new, so it is still trimmed
        // by when it was first added. The size is unchanged and no trim is needed.
        held = PendingSimklScrobble{mediaId, event, now};
        return true;
    }
    queue.push_back(PendingSimklScrobble{mediaId, event, now});
    trimToCap(queue);
    return true;
}

// The newest report wins without any comparison, and the whole entry is replaced, including title,
// season id and time.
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

// The list is taken as stored, with neither trimming nor merging of duplicates. An overlong one
// shrinks to the cap the next time a new entry is appended. One element that fails to read fails
// the whole list.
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
        // Elements that are not objects are skipped here, whereas the SIMKL reader passes them on
        // to the entry's object check. An object with a bad field still fails the list.
        if (element.is_object())
            queue.push_back(PendingSerializdScrobble::fromJson(element));
    }
    return queue;
}

} // namespace kivo
