/*
 * Converts SIMKL answers into library items, paused playbacks, recommendations and activity
 * stamps, and writes most of these as JSON. The API readers accept alternative key names and pass
 * ids and poster paths through shared helpers, so the records hold them in one form. Library items
 * derive their progress and subtitle from one corrected episode count. Activity stamps have two
 * readers: one for the API's nested sections, one for the flat form that toJson() writes. The
 * comparison methods then set a record against another one, group by group, to tell which lists
 * have changed.
 */
#include "models/simkl_records.h"

#include "models/json_fields.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

const QString kPosterBase = QStringLiteral("https://simkl.in/posters/");



double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// A stamp of an activities section: its "lists" object first, then itself.
std::optional<QString> stampOf(const Json *section, const char *key) {
    if (!section)
        return std::nullopt;
    const Json *lists = fields::optObject(*section, "lists");
    // Without a "lists" object the section itself is searched at once. With one, a key missing
    // there is still looked for in the section: {"lists": {}, "dropped": "x"} gives "x".
    const Json *value = fields::present(lists ? *lists : *section, key);
    if (!value)
        value = fields::present(*section, key);
    return value ? std::optional<QString>(json::textForm(*value)) : std::nullopt;
}

// Falls back to the section's own "all" stamp when there is no watching stamp. The other lists
// have no such fallback and stay empty.
std::optional<QString> watchingOf(const Json *section) {
    if (auto stamp = stampOf(section, "watching"))
        return stamp;
    const Json *all = section ? fields::present(*section, "all") : nullptr;
    return all ? std::optional<QString>(json::textForm(*all)) : std::nullopt;
}

// Finds a section under either of two names; the first wins when both hold an object, and a null
// pointer means neither does.
const Json *section(const Json &answer, const char *key, const char *fallback) {
    if (const Json *s = fields::optObject(answer, key))
        return s;
    return fields::optObject(answer, fallback);
}

// Used for the flat stored form, where a stamp is expected to be text already; stampOf() instead
// takes the text form of whatever value it finds.
std::optional<QString> storedStamp(const Json &json, const char *key) { return record_json::text(json, key); }

} // namespace

// Accepts a number or numeric text, so " 603 " gives 603. Text such as "12a", a number too large
// for 64 bits written as text, and other kinds of value give nothing.
std::optional<std::int64_t> SimklIds::idInt(const Json *value) {
    if (!value)
        return std::nullopt;
    if (value->is_number())
        return json::readOptInt(*value, "id");
    if (value->is_string()) {
        bool ok = false;
        const qlonglong n = json::textForm(*value).trimmed().toLongLong(&ok);
        return ok ? std::optional<std::int64_t>(n) : std::nullopt;
    }
    return std::nullopt;
}

// Keeps the id as trimmed text, whichever kind of value it came as; blank text counts as no id.
std::optional<QString> SimklIds::idString(const Json *value) {
    if (!value || value->is_null())
        return std::nullopt;
    const QString text = json::textForm(*value).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// A null pointer or a JSON null gives an empty set of ids, so callers can pass the result of a
// lookup straight in.
SimklIds SimklIds::fromJson(const Json *json) {
    SimklIds ids;
    if (!json || json->is_null())
        return ids;
    json::requireObject(*json, "ids");
    ids.simkl = idString(fields::present(*json, "simkl"));
    ids.tmdb = idInt(fields::present(*json, "tmdb"));
    ids.imdb = fields::trimmedText(*json, "imdb");
    ids.tvdb = idInt(fields::present(*json, "tvdb"));
    const Json *anilist = fields::present(*json, "anilist");
    // The second name is tried only when "anilist" is not present. An "anilist" value that is
    // there but unreadable leaves the id empty.
    ids.anilist = idInt(anilist ? anilist : fields::present(*json, "anilist_id"));
    ids.slug = fields::trimmedText(*json, "slug");
    return ids;
}

// Absent ids are left out altogether, while the other records here write all their keys. The names
// match the ones fromJson() reads, so a written set can be read back.
Json SimklIds::toJson() const {
    Json j = Json::object();
    if (simkl)
        j["simkl"] = fields::write(*simkl);
    if (tmdb)
        j["tmdb"] = *tmdb;
    if (imdb)
        j["imdb"] = fields::write(*imdb);
    if (tvdb)
        j["tvdb"] = *tvdb;
    if (anilist)
        j["anilist"] = *anilist;
    if (slug)
        j["slug"] = fields::write(*slug);
    return j;
}

// A full http or https address is returned trimmed but otherwise unchanged. Any other path gets
// the poster base in front and a suffix behind: "12/abc" becomes the base followed by
// "12/abc_m.jpg".
std::optional<QString> simklPosterUrl(const std::optional<QString> &path) {
    if (!path)
        return std::nullopt;
    const QString p = path->trimmed();
    if (p.isEmpty())
        return std::nullopt;
    if (p.startsWith(QLatin1String("http://")) || p.startsWith(QLatin1String("https://")))
        return p;
    return kPosterBase + p + QStringLiteral("_m.jpg");
}

// Splits the work between two objects: title, year, ids and poster come from the nested media
// object, while status, counts and dates come from the entry around it.
SimklLibraryItem SimklLibraryItem::fromSyncEntry(const Json &entry, const QString &mediaKey) {
    json::requireObject(entry, "SIMKL list entry");
    const std::string key = mediaKey.toStdString();
    const Json *media = fields::optObject(entry, key.c_str());
    // The loop does nothing once an object is found, so the requested key wins, then "show",
    // "anime" and "movie" in that order. If none is there, an empty object stands in and the
    // entry's own counts are still read.
    for (const char *fallback : {"show", "anime", "movie"}) {
        if (!media)
            media = fields::optObject(entry, fallback);
    }
    const Json &m = media ? *media : fields::emptyObject();

    SimklLibraryItem item;
    item.ids = SimklIds::fromJson(fields::present(m, "ids"));
    item.title = fields::trimmedText(m, "title").value_or(QString());
    item.year = record_json::integer(m, "year");
    item.posterUrl = simklPosterUrl(record_json::text(m, "poster"));
    // Follows the requested key, not the name under which the media object was found.
    item.isShow = mediaKey != QLatin1String("movie");
    // Lower-cased here because isWatchingStatus() compares with the exact text "watching".
    if (auto status = fields::trimmedText(entry, "status"))
        item.status = status->toLower();
    item.watchedEpisodes = record_json::integer(entry, "watched_episodes_count");
    item.totalEpisodes = record_json::integer(entry, "total_episodes_count");
    item.nextToWatch = fields::trimmedText(entry, "next_to_watch");
    item.lastWatchedAt = fields::optDate(entry, "last_watched_at");
    return item;
}

Json SimklLibraryItem::toJson() const {
    Json j = Json::object();
    j["title"] = fields::write(title);
    j["isShow"] = isShow;
    j["ids"] = ids.toJson();
    j["year"] = fields::write(year);
    j["posterUrl"] = fields::write(posterUrl);
    j["watchedEpisodes"] = fields::write(watchedEpisodes);
    j["totalEpisodes"] = fields::write(totalEpisodes);
    j["nextToWatch"] = fields::write(nextToWatch);
    j["lastWatchedAt"] = fields::write(lastWatchedAt);
    j["status"] = fields::write(status);
    return j;
}

// An item without a status, or with a blank one, counts as being watched.
bool SimklLibraryItem::isWatchingStatus() const {
    if (!status || status->trimmed().isEmpty())
        return true;
    return *status == QLatin1String("watching");
}

// Reads "S01E05" as (1, 5) and "2x13" as (2, 13). The patterns may match anywhere in the label,
// and the season-episode form is tried before the crossed one. At most three digits are captured
// per number, so toInt() cannot overflow.
std::optional<std::pair<int, int>> SimklLibraryItem::parseNextToWatch(const QString &label) {
    static const QRegularExpression seasonEpisode(QStringLiteral("[Ss]([0-9]{1,2})\\s*[Ee]([0-9]{1,3})"));
    static const QRegularExpression crossed(QStringLiteral("([0-9]{1,2})\\s*[xX]\\s*([0-9]{1,3})"));
    const QString text = label.trimmed();
    for (const auto *re : {&seasonEpisode, &crossed}) {
        const auto match = re->match(text);
        if (match.hasMatch())
            return std::make_pair(match.captured(1).toInt(), match.captured(2).toInt());
    }
    return std::nullopt;
}

// Lowers the reported count when the next episode contradicts it: with 8 watched and "S01E05"
// next, the result is 4; with 3 watched it stays 3.
std::optional<std::int64_t> SimklLibraryItem::displayWatchedEpisodes() const {
    if (!watchedEpisodes)
        return std::nullopt;
    if (nextToWatch) {
        const auto next = parseNextToWatch(*nextToWatch);
        // Only season 1 can bound the total, because in later seasons the episode number leaves
        // out the episodes of earlier seasons. Requiring an episode of at least 1 keeps the result
        // from falling below zero.
        if (next && next->first == 1 && next->second >= 1 && *watchedEpisodes > next->second - 1)
            return next->second - 1;
    }
    return watchedEpisodes;
}

std::optional<double> SimklLibraryItem::episodeProgress() const {
    const auto watched = displayWatchedEpisodes();
    // A total of zero or less counts as unknown, which also keeps the division valid.
    if (!watched || !totalEpisodes || *totalEpisodes <= 0)
        return std::nullopt;
    // 4 of 12 gives about 0.33; the clamp covers a watched count above the total.
    return clamp01(double(*watched) / double(*totalEpisodes));
}

// Joins whichever parts are known, as in "4/12 eps · Next S01E05". It uses the same corrected
// count as episodeProgress(), so text and progress rest on the same number. Nothing is returned
// when both parts are missing.
std::optional<QString> SimklLibraryItem::progressSubtitle() const {
    QStringList parts;
    const auto watched = displayWatchedEpisodes();
    if (watched && totalEpisodes && *totalEpisodes > 0)
        parts << QStringLiteral("%1/%2 eps").arg(*watched).arg(*totalEpisodes);
    if (nextToWatch && !nextToWatch->trimmed().isEmpty())
        parts << QStringLiteral("Next ") + nextToWatch->trimmed();
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" \u00b7 "));
}

SimklPlayback SimklPlayback::fromApiEntry(const Json &entry) {
    json::requireObject(entry, "SIMKL playback");
    const Json *movie = fields::optObject(entry, "movie");
    const Json *show = fields::optObject(entry, "show");
    const Json *episode = fields::optObject(entry, "episode");
    // A movie object wins over a show object. With neither, the entry still gives a record, marked
    // as a show, with an empty title and no ids.
    const Json &media = movie ? *movie : show ? *show : fields::emptyObject();

    SimklPlayback p;
    p.isShow = !movie;
    // The API's percentage becomes a fraction: 37.5 is stored as 0.375, a missing value as 0, and
    // anything above 100 as 1.
    p.progress = clamp01(record_json::real(entry, "progress").value_or(0) / 100.0);
    p.ids = SimklIds::fromJson(fields::present(media, "ids"));
    p.title = fields::trimmedText(media, "title").value_or(QString());
    p.year = record_json::integer(media, "year");
    p.posterUrl = simklPosterUrl(record_json::text(media, "poster"));
    if (episode) {
        p.seasonNumber = record_json::integer(*episode, "season");
        p.episodeNumber = record_json::integer(*episode, "number");
        // The episode number is looked for under "number" first, then under "episode".
        if (!p.episodeNumber)
            p.episodeNumber = record_json::integer(*episode, "episode");
    }
    p.pausedAt = fields::optDate(entry, "paused_at");
    return p;
}

Json SimklPlayback::toJson() const {
    Json j = Json::object();
    // Written as the 0 to 1 fraction, not as a percentage. This output must not go back through
    // fromApiEntry(), which would divide by 100 again.
    j["progress"] = progress;
    j["isShow"] = isShow;
    j["ids"] = ids.toJson();
    j["title"] = fields::write(title);
    j["year"] = fields::write(year);
    j["posterUrl"] = fields::write(posterUrl);
    j["seasonNumber"] = fields::write(seasonNumber);
    j["episodeNumber"] = fields::write(episodeNumber);
    j["pausedAt"] = fields::write(pausedAt);
    return j;
}

// Keeps the order of the answer and does not merge duplicates. A detail without a recommendations
// array gives an empty list, and elements that are not objects are skipped.
std::vector<SimklRecHit> SimklRecHit::listFromDetail(const Json &detail) {
    json::requireObject(detail, "SIMKL detail");
    std::vector<SimklRecHit> hits;
    const Json *list = fields::optArray(detail, "users_recommendations");
    if (!list)
        return hits;
    for (const Json &element : *list) {
        if (!element.is_object())
            continue;
        SimklRecHit hit;
        hit.title = fields::trimmedText(element, "title").value_or(QString());
        hit.ids = SimklIds::fromJson(fields::present(element, "ids"));
        // An untitled hit needs a simkl, tmdb or imdb id to be kept; a tvdb, anilist or slug value
        // alone is not enough.
        if (hit.title.isEmpty() && !hit.ids.simkl && !hit.ids.tmdb && !hit.ids.imdb)
            continue;
        hit.year = record_json::integer(element, "year");
        hit.type = fields::trimmedText(element, "type");
        hits.push_back(std::move(hit));
    }
    return hits;
}

// Starts as an empty object instead of null, so toJson() writes an object under "raw" even when
// nothing was loaded.
SimklActivities::SimklActivities() : raw(Json::object()) {}

SimklActivities SimklActivities::fromApi(const Json &answer) {
    SimklActivities a;
    // Any answer other than an object gives a record without stamps instead of an error, unlike
    // fromJson().
    if (!answer.is_object())
        return a;
    const Json *tv = section(answer, "tv", "shows");
    const Json *anime = section(answer, "anime", "anime_lists");
    const Json *movies = section(answer, "movies", "movie");
    const Json *playback = section(answer, "playback", "playbacks");

    a.tvWatching = watchingOf(tv);
    a.animeWatching = watchingOf(anime);
    a.moviesWatching = watchingOf(movies);
    a.tvPlanToWatch = stampOf(tv, "plantowatch");
    a.animePlanToWatch = stampOf(anime, "plantowatch");
    a.moviesPlanToWatch = stampOf(movies, "plantowatch");
    a.tvDropped = stampOf(tv, "dropped");
    a.animeDropped = stampOf(anime, "dropped");
    a.moviesDropped = stampOf(movies, "dropped");
    a.tvCompleted = stampOf(tv, "completed");
    a.animeCompleted = stampOf(anime, "completed");
    a.moviesCompleted = stampOf(movies, "completed");
    a.tvHold = stampOf(tv, "hold");
    a.animeHold = stampOf(anime, "hold");
    if (playback) {
        // Takes the first stamp present, with the overall one ahead of the narrower two.
        for (const char *key : {"all", "episodes", "movies"}) {
            if (const Json *v = fields::present(*playback, key)) {
                a.playback = json::textForm(*v);
                break;
            }
        }
    }
    // The whole answer is kept beside the extracted stamps, and toJson() writes it out too.
    a.raw = answer;
    return a;
}

// Expects the flat key names written by toJson(), not the API's sections; a key added to one of
// the two must be added to the other.
SimklActivities SimklActivities::fromJson(const Json &json) {
    json::requireObject(json, "SIMKL activities");
    SimklActivities a;
    a.tvWatching = storedStamp(json, "tvWatching");
    a.animeWatching = storedStamp(json, "animeWatching");
    a.moviesWatching = storedStamp(json, "moviesWatching");
    a.tvPlanToWatch = storedStamp(json, "tvPlanToWatch");
    a.animePlanToWatch = storedStamp(json, "animePlanToWatch");
    a.moviesPlanToWatch = storedStamp(json, "moviesPlanToWatch");
    a.tvDropped = storedStamp(json, "tvDropped");
    a.animeDropped = storedStamp(json, "animeDropped");
    a.moviesDropped = storedStamp(json, "moviesDropped");
    a.tvCompleted = storedStamp(json, "tvCompleted");
    a.animeCompleted = storedStamp(json, "animeCompleted");
    a.moviesCompleted = storedStamp(json, "moviesCompleted");
    a.tvHold = storedStamp(json, "tvHold");
    a.animeHold = storedStamp(json, "animeHold");
    a.playback = storedStamp(json, "playback");
    // If "raw" holds no object, the empty one set by the constructor stays.
    if (const Json *raw = fields::optObject(json, "raw"))
        a.raw = *raw;
    return a;
}

Json SimklActivities::toJson() const {
    Json j = Json::object();
    j["tvWatching"] = fields::write(tvWatching);
    j["animeWatching"] = fields::write(animeWatching);
    j["moviesWatching"] = fields::write(moviesWatching);
    j["tvPlanToWatch"] = fields::write(tvPlanToWatch);
    j["animePlanToWatch"] = fields::write(animePlanToWatch);
    j["moviesPlanToWatch"] = fields::write(moviesPlanToWatch);
    j["tvDropped"] = fields::write(tvDropped);
    j["animeDropped"] = fields::write(animeDropped);
    j["moviesDropped"] = fields::write(moviesDropped);
    j["tvCompleted"] = fields::write(tvCompleted);
    j["animeCompleted"] = fields::write(animeCompleted);
    j["moviesCompleted"] = fields::write(moviesCompleted);
    j["tvHold"] = fields::write(tvHold);
    j["animeHold"] = fields::write(animeHold);
    j["playback"] = fields::write(playback);
    j["raw"] = raw;
    return j;
}

// Without a record to compare with, the answer is false, so the lists count as changed. Two absent
// stamps are equal, while a stamp that appears or disappears is a change. The three checks below
// follow the same rules.
bool SimklActivities::watchingUnchanged(const std::optional<SimklActivities> &s) const {
    return s && tvWatching == s->tvWatching && animeWatching == s->animeWatching &&
           moviesWatching == s->moviesWatching;
}

bool SimklActivities::planToWatchUnchanged(const std::optional<SimklActivities> &s) const {
    return s && tvPlanToWatch == s->tvPlanToWatch && animePlanToWatch == s->animePlanToWatch &&
           moviesPlanToWatch == s->moviesPlanToWatch;
}

bool SimklActivities::playbackUnchanged(const std::optional<SimklActivities> &s) const {
    return s && playback == s->playback;
}

// Covers the dropped, completed and hold stamps together; there is no hold stamp for movies.
bool SimklActivities::statusBucketsUnchanged(const std::optional<SimklActivities> &s) const {
    return s && tvDropped == s->tvDropped && animeDropped == s->animeDropped && moviesDropped == s->moviesDropped &&
           tvCompleted == s->tvCompleted && animeCompleted == s->animeCompleted &&
           moviesCompleted == s->moviesCompleted && tvHold == s->tvHold && animeHold == s->animeHold;
}

// Returns the greatest stamp by text comparison, which is also the latest in time when the stamps
// share one ISO layout and zone: "2024-05-01T08:00:00Z" beats "2024-04-30T23:59:59Z". Empty and
// absent stamps are passed over, and nothing is returned when no others exist.
std::optional<QString> SimklActivities::dateFromStamp() const {
    std::optional<QString> latest;
    for (const auto *stamp : {&tvWatching, &animeWatching, &moviesWatching, &tvPlanToWatch, &animePlanToWatch,
                              &moviesPlanToWatch, &tvDropped, &animeDropped, &moviesDropped, &tvCompleted,
                              &animeCompleted, &moviesCompleted, &tvHold, &animeHold, &playback}) {
        if (*stamp && !(*stamp)->isEmpty() && (!latest || **stamp > *latest))
            latest = *stamp;
    }
    return latest;
}

} // namespace kivo
