#include "models/media_details.h"

#include "core/uri.h"
#include "models/catalog_playback_headers.h"
#include "models/record_json.h"
#include "models/series_info.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

using record_json::at;

std::optional<std::chrono::microseconds> millisField(const Json &object, std::string_view key) {
    const Json &v = at(object, key);
    if (v.is_null())
        return std::nullopt;
    if (!v.is_number_integer())
        json::throwWrongKind(key, "an integer of milliseconds", v);
    return std::chrono::microseconds(json::readInt(v, key, 0) * 1000);
}

Json millisJson(const std::optional<std::chrono::microseconds> &d) {
    if (!d)
        return nullptr;
    return d->count() / 1000;
}

QStringList textList(const Json &object, std::string_view key) {
    const Json &v = at(object, key);
    QStringList out;
    if (v.is_null())
        return out;
    if (!v.is_array())
        json::throwWrongKind(key, "a list of texts", v);
    for (const Json &e : v)
        out.append(json::readText(e, key));
    return out;
}

template <typename T> QList<T> objectList(const Json &object, std::string_view key) {
    const Json &v = at(object, key);
    QList<T> out;
    if (v.is_null())
        return out;
    if (!v.is_array())
        json::throwWrongKind(key, "a list", v);
    for (const Json &e : v) {
        if (e.is_object())
            out.append(T::fromJson(e));
    }
    return out;
}

template <typename T> Json objectListJson(const QList<T> &list) {
    Json out = Json::array();
    for (const T &t : list)
        out.push_back(t.toJson());
    return out;
}

std::optional<QString> trimmedText(const Json &object, std::string_view key) {
    const auto t = record_json::text(object, key);
    return t ? std::optional(t->trimmed()) : std::nullopt;
}

template <typename T> void keep(std::optional<T> &field, const std::optional<T> &change) {
    if (change)
        field = change;
}

} // namespace

CastMember CastMember::fromJson(const Json &object) {
    json::requireObject(object, "cast member");
    CastMember c;
    c.name = record_json::text(object, "name").value_or(QString());
    c.character = record_json::text(object, "character");
    c.profileUrl = record_json::text(object, "profileUrl");
    c.order = record_json::integer(object, "order").value_or(0);
    return c;
}

Json CastMember::toJson() const {
    Json j = Json::object();
    j["name"] = json::text(name);
    j["character"] = json::optText(character);
    j["profileUrl"] = json::optText(profileUrl);
    j["order"] = order;
    return j;
}

SeriesEpisodeDetails SeriesEpisodeDetails::fromJson(const Json &object) {
    json::requireObject(object, "episode details");
    SeriesEpisodeDetails e;
    e.id = record_json::text(object, "id").value_or(QString());

    const Json *variants = &at(object, "playVariants");
    if (variants->is_null())
        variants = &at(object, "variants");
    if (variants->is_array()) {
        for (const Json &v : *variants) {
            if (v.is_object()) {
                EpisodePlayVariant read = EpisodePlayVariant::fromJson(v);
                if (!read.playUrl.isEmpty())
                    e.playVariants.append(std::move(read));
            } else if (v.is_string()) {
                const QString address = json::toQString(v.get_ref<const std::string &>()).trimmed();
                if (address.isEmpty())
                    continue;
                const qsizetype n = e.playVariants.size();
                EpisodePlayVariant bare;
                bare.id = e.id + QStringLiteral("-v") + QString::number(n);
                bare.label = QStringLiteral("Version ") + QString::number(n + 1);
                bare.playUrl = address;
                e.playVariants.append(std::move(bare));
            }
        }
    }

    e.title = record_json::text(object, "title").value_or(QString());
    e.episodeNumber = record_json::integer(object, "episodeNumber").value_or(0);
    e.seasonNumber = record_json::integer(object, "seasonNumber").value_or(0);
    e.plot = record_json::text(object, "plot");
    e.thumbnailUrl = record_json::text(object, "thumbnailUrl");
    e.duration = millisField(object, "durationMs");
    for (const char *key : {"airDate", "releaseDate", "air_date"}) {
        const Json &v = at(object, key);
        if (!v.is_null()) {
            e.airDate = SeriesEpisode::parseAirDate(v);
            break;
        }
    }
    e.playUrl = record_json::text(object, "playUrl");
    e.tmdbId = record_json::integer(object, "tmdbId");
    e.torrentFile = trimmedText(object, "torrentFile");
    if (at(object, "torrentFile").is_null())
        e.torrentFile = trimmedText(object, "fileHint");
    e.resolution = trimmedText(object, "resolution");
    e.httpHeaders = catalogPlaybackHeadersFromJson(object);
    return e;
}

Json SeriesEpisodeDetails::toJson() const {
    Json j = Json::object();
    j["id"] = json::text(id);
    j["episodeNumber"] = episodeNumber;
    j["seasonNumber"] = seasonNumber;
    j["title"] = json::text(title);
    j["plot"] = json::optText(plot);
    j["thumbnailUrl"] = json::optText(thumbnailUrl);
    j["durationMs"] = millisJson(duration);
    if (airDate) {
        const auto f = airDate->fields();
        j["airDate"] = json::text(QStringLiteral("%1-%2-%3")
                                      .arg(f.year, 4, 10, QLatin1Char('0'))
                                      .arg(f.month, 2, 10, QLatin1Char('0'))
                                      .arg(f.day, 2, 10, QLatin1Char('0')));
    }
    j["playUrl"] = json::optText(playUrl);
    j["tmdbId"] = json::optInt(tmdbId);
    j["torrentFile"] = json::optText(torrentFile);
    j["resolution"] = json::optText(resolution);
    j["playVariants"] = objectListJson(playVariants);
    if (!httpHeaders.isEmpty())
        j["httpHeaders"] = json::stringMap(httpHeaders);
    return j;
}

SeriesEpisodeDetails SeriesEpisodeDetails::copyWith(const SeriesEpisodeDetailsChanges &c) const {
    SeriesEpisodeDetails e = *this;
    if (c.title)
        e.title = *c.title;
    keep(e.plot, c.plot);
    keep(e.thumbnailUrl, c.thumbnailUrl);
    keep(e.duration, c.duration);
    keep(e.playUrl, c.playUrl);
    keep(e.torrentFile, c.torrentFile);
    keep(e.resolution, c.resolution);
    if (c.playVariants)
        e.playVariants = *c.playVariants;
    if (c.httpHeaders)
        e.httpHeaders = *c.httpHeaders;
    return e;
}

SeriesSeasonDetails SeriesSeasonDetails::fromJson(const Json &object) {
    json::requireObject(object, "season details");
    SeriesSeasonDetails s;
    s.seasonNumber = record_json::integer(object, "seasonNumber").value_or(0);
    s.name = record_json::text(object, "name").value_or(QString());
    s.posterUrl = record_json::text(object, "posterUrl");
    s.episodes = objectList<SeriesEpisodeDetails>(object, "episodes");
    return s;
}

Json SeriesSeasonDetails::toJson() const {
    Json j = Json::object();
    j["seasonNumber"] = seasonNumber;
    j["name"] = json::text(name);
    j["posterUrl"] = json::optText(posterUrl);
    j["episodes"] = objectListJson(episodes);
    return j;
}

MediaDetails MediaDetails::fromJson(const Json &object) {
    json::requireObject(object, "media details");
    using record_json::integer;
    using record_json::text;
    MediaDetails d;
    d.id = json::readText(at(object, "id"), "id");
    d.title = text(object, "title").value_or(QString());
    d.mediaItemId = text(object, "mediaItemId");
    d.tmdbId = integer(object, "tmdbId");
    d.simklId = text(object, "simklId");
    d.traktId = text(object, "traktId");
    d.anilistId = integer(object, "anilistId");
    d.imdbId = text(object, "imdbId");
    d.tvdbId = integer(object, "tvdbId");
    d.plot = text(object, "plot");
    d.posterUrl = text(object, "posterUrl");
    d.backdropUrl = text(object, "backdropUrl");
    d.genres = textList(object, "genres");
    d.rating = record_json::real(object, "rating");
    d.year = integer(object, "year");
    d.runtime = millisField(object, "runtimeMs");
    d.cast = objectList<CastMember>(object, "cast");
    d.trailerUrl = text(object, "trailerUrl");
    d.trailerKey = text(object, "trailerKey");
    d.collectionId = integer(object, "collectionId");
    d.collectionName = text(object, "collectionName");
    d.seasons = objectList<SeriesSeasonDetails>(object, "seasons");
    d.seasonNumber = integer(object, "seasonNumber");
    d.episodeNumber = integer(object, "episodeNumber");
    d.tags = textList(object, "tags");
    d.contentRating = text(object, "contentRating");
    d.studio = text(object, "studio");
    d.originalTitle = text(object, "originalTitle");
    d.releaseDate = text(object, "releaseDate");
    d.updatedAt = json::readOptDateLenient(at(object, "updatedAt"), "updatedAt");
    return d;
}

Json MediaDetails::toJson() const {
    Json j = Json::object();
    j["id"] = json::text(id);
    j["title"] = json::text(title);
    j["mediaItemId"] = json::optText(mediaItemId);
    j["tmdbId"] = json::optInt(tmdbId);
    j["simklId"] = json::optText(simklId);
    j["traktId"] = json::optText(traktId);
    j["anilistId"] = json::optInt(anilistId);
    j["imdbId"] = json::optText(imdbId);
    j["tvdbId"] = json::optInt(tvdbId);
    j["plot"] = json::optText(plot);
    j["posterUrl"] = json::optText(posterUrl);
    j["backdropUrl"] = json::optText(backdropUrl);
    j["genres"] = json::textList(genres);
    j["rating"] = json::optReal(rating);
    j["year"] = json::optInt(year);
    j["runtimeMs"] = millisJson(runtime);
    j["cast"] = objectListJson(cast);
    j["trailerUrl"] = json::optText(trailerUrl);
    j["trailerKey"] = json::optText(trailerKey);
    j["collectionId"] = json::optInt(collectionId);
    j["collectionName"] = json::optText(collectionName);
    j["seasons"] = objectListJson(seasons);
    j["seasonNumber"] = json::optInt(seasonNumber);
    j["episodeNumber"] = json::optInt(episodeNumber);
    j["tags"] = json::textList(tags);
    j["contentRating"] = json::optText(contentRating);
    j["studio"] = json::optText(studio);
    j["originalTitle"] = json::optText(originalTitle);
    j["releaseDate"] = json::optText(releaseDate);
    j["updatedAt"] = json::optDate(updatedAt);
    return j;
}

MediaDetails MediaDetails::copyWith(const MediaDetailsChanges &c) const {
    MediaDetails d = *this;
    if (c.title)
        d.title = *c.title;
    keep(d.mediaItemId, c.mediaItemId);
    keep(d.tmdbId, c.tmdbId);
    keep(d.anilistId, c.anilistId);
    keep(d.plot, c.plot);
    keep(d.posterUrl, c.posterUrl);
    keep(d.backdropUrl, c.backdropUrl);
    if (c.genres)
        d.genres = *c.genres;
    keep(d.rating, c.rating);
    keep(d.year, c.year);
    if (c.cast)
        d.cast = *c.cast;
    keep(d.trailerUrl, c.trailerUrl);
    keep(d.trailerKey, c.trailerKey);
    if (c.seasons)
        d.seasons = *c.seasons;
    if (c.tags)
        d.tags = *c.tags;
    keep(d.contentRating, c.contentRating);
    keep(d.studio, c.studio);
    keep(d.originalTitle, c.originalTitle);
    keep(d.releaseDate, c.releaseDate);
    keep(d.updatedAt, c.updatedAt);
    return d;
}

bool MediaDetails::hasTrailer() const {
    return (trailerUrl && !trailerUrl->isEmpty()) || (trailerKey && !trailerKey->isEmpty());
}

std::optional<QString> MediaDetails::youtubeTrailerUrl() const {
    if (trailerUrl && !trailerUrl->isEmpty())
        return trailerUrl;
    if (trailerKey && !trailerKey->isEmpty())
        return QStringLiteral("https://www.youtube.com/watch?v=") + Uri::encodeComponent(*trailerKey);
    return std::nullopt;
}

} // namespace kivo
