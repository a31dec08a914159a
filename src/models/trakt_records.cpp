/*
 * Turns Trakt API answers into list hits, paused playbacks and activity stamps. A missing section
 * is read as an empty object or a null pointer, so its fields stay unset instead of failing the
 * whole answer. Activity stamps can also be saved as JSON, and the unchanged checks compare one
 * set with another to tell whether the watchlist, the playbacks or the hidden items moved.
 */
#include "models/trakt_records.h"

#include "models/simkl_records.h"
#include "models/json_fields.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {


// Trimmed text; an empty one counts as absent.
std::optional<QString> trimmedId(const Json &obj, const char *key) {
    auto text = record_json::text(obj, key);
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

QString trimmedTitle(const Json &obj) { return record_json::text(obj, "title").value_or(QString()).trimmed(); }

std::optional<QString> stampIn(const Json *section, const char *key) {
    const Json *value = section ? fields::present(*section, key) : nullptr;
    // The stamp stays text and is not parsed, since the checks below only test it for equality.
    return value ? std::optional<QString>(json::textForm(*value)) : std::nullopt;
}

} // namespace

std::optional<TraktIdHit> TraktIdHit::fromApiEntry(const Json &entry, const QString &mediaKey) {
    json::requireObject(entry, "Trakt list entry");
    // Kept in a local so that the pointer from c_str() stays valid during the call.
    const std::string key = mediaKey.toStdString();
    const Json *media = fields::optObject(entry, key.c_str());
    if (!media)
        media = fields::optObject(entry, "movie");
    if (!media)
        media = fields::optObject(entry, "show");
    // No wrapper was found, so the entry is itself taken as the media object.
    if (!media)
        media = &entry;

    TraktIdHit hit;
    hit.title = trimmedTitle(*media);
    const Json *idsValue = fields::optObject(*media, "ids");
    const Json &ids = idsValue ? *idsValue : fields::emptyObject();
    hit.tmdbId = SimklIds::idInt(fields::present(ids, "tmdb"));
    hit.tvdbId = SimklIds::idInt(fields::present(ids, "tvdb"));
    hit.traktId = SimklIds::idInt(fields::present(ids, "trakt"));
    hit.imdbId = trimmedId(ids, "imdb");
    hit.slug = trimmedId(ids, "slug");
    // A TVDB id or a slug alone is not enough: an entry with neither title nor one of these three
    // ids is dropped.
    if (hit.title.isEmpty() && !hit.tmdbId && !hit.imdbId && !hit.traktId)
        return std::nullopt;
    // Asking for "show" is enough, even when the media was read from the bare entry.
    hit.isShow = mediaKey == QLatin1String("show") || entry.contains("show");
    hit.year = record_json::integer(*media, "year");
    // The listing date stands on the entry, beside the media object and not inside it.
    hit.listedAt = fields::optDate(entry, "listed_at");
    return hit;
}

TraktPlayback TraktPlayback::fromApiEntry(const Json &entry) {
    json::requireObject(entry, "Trakt playback");
    const QString type = record_json::text(entry, "type").value_or(QString()).trimmed().toLower();
    const Json *episode = fields::optObject(entry, "episode");
    const Json *show = fields::optObject(entry, "show");
    const Json *movie = fields::optObject(entry, "movie");
    // A film is what shows no sign of an episode. A missing type without episode or show objects
    // counts as a film, while type "movie" with an episode object does not.
    const bool isFilm = type != QLatin1String("episode") && !episode && !show;
    const Json *mediaValue = isFilm ? movie : show;
    const Json &media = mediaValue ? *mediaValue : fields::emptyObject();

    TraktPlayback p;
    double progress = record_json::real(entry, "progress").value_or(0);
    // Values above 1 are read as percent: 45 becomes 0.45, while 0.45 stays. The clamp then
    // handles what is out of range: 120 becomes 1.2 and ends as 1, and a negative value ends as 0.
    if (progress > 1)
        progress /= 100.0;
    p.progress = std::clamp(progress, 0.0, 1.0);
    p.title = trimmedTitle(media);
    p.year = record_json::integer(media, "year");
    const Json *idsValue = fields::optObject(media, "ids");
    const Json &ids = idsValue ? *idsValue : fields::emptyObject();
    // For an episode these are the ids of its show; the episode itself is told apart by season and
    // number only.
    p.traktId = SimklIds::idInt(fields::present(ids, "trakt"));
    p.tmdbId = SimklIds::idInt(fields::present(ids, "tmdb"));
    p.tvdbId = SimklIds::idInt(fields::present(ids, "tvdb"));
    p.imdbId = trimmedId(ids, "imdb");
    if (episode) {
        p.seasonNumber = record_json::integer(*episode, "season");
        p.episodeNumber = record_json::integer(*episode, "number");
    }
    p.pausedAt = fields::optDate(entry, "paused_at");
    return p;
}

TraktLastActivities TraktLastActivities::fromApi(const Json &answer) {
    json::requireObject(answer, "Trakt last activities");
    const Json *movies = fields::optObject(answer, "movies");
    const Json *shows = fields::optObject(answer, "shows");
    const Json *episodes = fields::optObject(answer, "episodes");
    TraktLastActivities a;
    a.moviesWatchlistedAt = stampIn(movies, "watchlisted_at");
    a.showsWatchlistedAt = stampIn(shows, "watchlisted_at");
    a.episodesWatchlistedAt = stampIn(episodes, "watchlisted_at");
    a.moviesPausedAt = stampIn(movies, "paused_at");
    a.episodesPausedAt = stampIn(episodes, "paused_at");
    // The first section that has the stamp wins, in the order movies, shows, episodes; the stamps
    // are not compared for the latest.
    for (const Json *section : {movies, shows, episodes}) {
        if (!a.hiddenAt)
            a.hiddenAt = stampIn(section, "hidden_at");
    }
    return a;
}

// Reads the flat form written by toJson, not the nested API answer that fromApi takes. The key
// names must match those in toJson, or a saved stamp reads as absent and the next check reports a
// change.
TraktLastActivities TraktLastActivities::fromJson(const Json &json) {
    json::requireObject(json, "Trakt last activities");
    TraktLastActivities a;
    a.moviesWatchlistedAt = record_json::text(json, "moviesWatchlistedAt");
    a.showsWatchlistedAt = record_json::text(json, "showsWatchlistedAt");
    a.episodesWatchlistedAt = record_json::text(json, "episodesWatchlistedAt");
    a.moviesPausedAt = record_json::text(json, "moviesPausedAt");
    a.episodesPausedAt = record_json::text(json, "episodesPausedAt");
    a.hiddenAt = record_json::text(json, "hiddenAt");
    return a;
}

Json TraktLastActivities::toJson() const {
    Json j = Json::object();
    j["moviesWatchlistedAt"] = fields::write(moviesWatchlistedAt);
    j["showsWatchlistedAt"] = fields::write(showsWatchlistedAt);
    j["episodesWatchlistedAt"] = fields::write(episodesWatchlistedAt);
    j["moviesPausedAt"] = fields::write(moviesPausedAt);
    j["episodesPausedAt"] = fields::write(episodesPausedAt);
    j["hiddenAt"] = fields::write(hiddenAt);
    return j;
}

bool TraktLastActivities::watchlistUnchanged(const std::optional<TraktLastActivities> &s) const {
    // With nothing to compare against the answer is false, so a first run counts as changed.
    return s && moviesWatchlistedAt == s->moviesWatchlistedAt && showsWatchlistedAt == s->showsWatchlistedAt &&
           episodesWatchlistedAt == s->episodesWatchlistedAt;
}

bool TraktLastActivities::playbackUnchanged(const std::optional<TraktLastActivities> &s) const {
    // Only movies and episodes have a paused stamp here, so shows take no part.
    return s && moviesPausedAt == s->moviesPausedAt && episodesPausedAt == s->episodesPausedAt;
}

bool TraktLastActivities::droppedUnchanged(const std::optional<TraktLastActivities> &s) const {
    // Two absent stamps compare equal, so a record without one matches an answer that has none
    // either.
    return s && hiddenAt == s->hiddenAt;
}

} // namespace kivo
