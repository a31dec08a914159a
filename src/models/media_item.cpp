#include "models/media_item.h"

#include "core/copy_with.h"
#include "core/errors.h"
#include "models/media_hints.h"
#include "models/xtream_credentials.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_map>

namespace kivo {

namespace {

enum class Key {
    id, title, playUrl, kind, origin, subtitle, thumbnailUrl, posterUrl, backdropUrl, group, durationMs, channelId,
    channelName, streamId, epgChannelId, catchupDays, progress, lastWatchedAt, sourceId, simklId, traktId, detailsId,
    tmdbId, anilistId, imdbId, tvdbId, plot, genres, rating, popularity, year, seasonNumber, episodeNumber, seriesId,
    serverItemId, torrentFile, audioLanguages, subtitleLanguages, subtitles, audioTracks, httpHeaders, segments,
    trailerUrl, contentRating, isAdult, studio, originalTitle, releaseDate, tags, resolution, videoCodec, audioCodec,
    hdr, updatedAt, vastUrl,
    // Aliases.
    fileHint, headers, vast, adult, is_adult,
    unknown
};

Key keyOf(std::string_view name) {
    static const std::unordered_map<std::string_view, Key> table = {
        {"id", Key::id}, {"title", Key::title}, {"playUrl", Key::playUrl}, {"kind", Key::kind},
        {"origin", Key::origin}, {"subtitle", Key::subtitle}, {"thumbnailUrl", Key::thumbnailUrl},
        {"posterUrl", Key::posterUrl}, {"backdropUrl", Key::backdropUrl}, {"group", Key::group},
        {"durationMs", Key::durationMs}, {"channelId", Key::channelId}, {"channelName", Key::channelName},
        {"streamId", Key::streamId}, {"epgChannelId", Key::epgChannelId}, {"catchupDays", Key::catchupDays},
        {"progress", Key::progress}, {"lastWatchedAt", Key::lastWatchedAt}, {"sourceId", Key::sourceId},
        {"simklId", Key::simklId}, {"traktId", Key::traktId}, {"detailsId", Key::detailsId},
        {"tmdbId", Key::tmdbId}, {"anilistId", Key::anilistId}, {"imdbId", Key::imdbId}, {"tvdbId", Key::tvdbId},
        {"plot", Key::plot}, {"genres", Key::genres}, {"rating", Key::rating}, {"popularity", Key::popularity},
        {"year", Key::year}, {"seasonNumber", Key::seasonNumber}, {"episodeNumber", Key::episodeNumber},
        {"seriesId", Key::seriesId}, {"serverItemId", Key::serverItemId}, {"torrentFile", Key::torrentFile},
        {"audioLanguages", Key::audioLanguages}, {"subtitleLanguages", Key::subtitleLanguages},
        {"subtitles", Key::subtitles}, {"audioTracks", Key::audioTracks}, {"httpHeaders", Key::httpHeaders},
        {"segments", Key::segments}, {"trailerUrl", Key::trailerUrl}, {"contentRating", Key::contentRating},
        {"isAdult", Key::isAdult}, {"studio", Key::studio}, {"originalTitle", Key::originalTitle},
        {"releaseDate", Key::releaseDate}, {"tags", Key::tags}, {"resolution", Key::resolution},
        {"videoCodec", Key::videoCodec}, {"audioCodec", Key::audioCodec}, {"hdr", Key::hdr},
        {"updatedAt", Key::updatedAt}, {"vastUrl", Key::vastUrl}, {"fileHint", Key::fileHint},
        {"headers", Key::headers}, {"vast", Key::vast}, {"adult", Key::adult}, {"is_adult", Key::is_adult},
    };
    const auto it = table.find(name);
    return it == table.end() ? Key::unknown : it->second;
}

std::optional<std::chrono::milliseconds> optMs(const Json &v, std::string_view key) {
    if (auto n = json::readOptInt(v, key))
        return std::chrono::milliseconds(*n);
    return std::nullopt;
}

// true, the number 1 or the text "1".
bool adultMarker(const Json *v) {
    if (!v)
        return false;
    if (v->is_boolean())
        return v->get<bool>();
    if (v->is_number())
        return v->get<double>() == 1.0;
    return v->is_string() && v->get_ref<const std::string &>() == "1";
}

template <typename Track>
QList<Track> tracksFromJson(const Json &v) {
    QList<Track> out;
    if (!v.is_array())
        return out;
    for (const Json &element : v) {
        if (element.is_string()) {
            const QString url = json::toQString(element.get_ref<const std::string &>()).trimmed();
            if (!url.isEmpty()) {
                Track t;
                t.url = url;
                out.append(std::move(t));
            }
        } else if (element.is_object()) {
            // A track that cannot be read is dropped, not the item.
            try {
                Track t = Track::fromJson(element);
                if (!t.url.isEmpty())
                    out.append(std::move(t));
            } catch (const DecodeError &) {
            }
        }
    }
    return out;
}

QList<MediaSegment> segmentsFromJson(const Json &v) {
    QList<MediaSegment> out;
    if (!v.is_array())
        return out;
    for (const Json &element : v) {
        if (!element.is_object())
            continue;
        try {
            out.append(MediaSegment::fromJson(element));
            continue;
        } catch (const DecodeError &) {
        }
        // Catalogue segments are read more leniently than cached bundles.
        MediaSegment s;
        const Json *type = json::find(element, "type");
        s.type = kMediaSegmentTypeNames.fromName(
            type && !type->is_null() ? json::textForm(*type) : QStringLiteral("intro"), MediaSegmentType::intro);
        if (const Json *start = json::find(element, "startMs"))
            s.start = std::chrono::milliseconds(json::readInt(*start, "startMs", 0));
        if (const Json *end = json::find(element, "endMs"); end && !end->is_null())
            s.end = optMs(*end, "endMs");
        const Json *source = json::find(element, "source");
        s.source = source && !source->is_null() ? json::textForm(*source) : QStringLiteral("catalog");
        out.append(std::move(s));
    }
    return out;
}

std::optional<QString> trimmedOptText(const Json &v, std::string_view key) {
    if (auto text = json::readOptText(v, key))
        return text->trimmed();
    return std::nullopt;
}

bool notBlank(const std::optional<QString> &text) { return text && !QStringView(*text).trimmed().isEmpty(); }

QString storedPlayUrl(const MediaItem &item) {
    return item.origin == MediaOrigin::iptvXtream ? stripXtreamCredentials(item.playUrl) : item.playUrl;
}

// Appends to an object without the duplicate-key search of operator[].
class ObjectWriter {
public:
    explicit ObjectWriter(Json &target, std::size_t reserve) : m_object(*target.get_ptr<Json::object_t *>()) {
        m_object.reserve(reserve);
    }
    void add(const char *key, Json value) { m_object.emplace_back(key, std::move(value)); }
    void addText(const char *key, const QString &value) { add(key, json::text(value)); }
    void addOpt(const char *key, const std::optional<QString> &value) { add(key, json::optText(value)); }

private:
    Json::object_t &m_object;
};

template <typename T>
Json listJson(const QList<T> &list) {
    Json out = Json::array();
    out.get_ptr<Json::array_t *>()->reserve(std::size_t(list.size()));
    for (const T &element : list)
        out.push_back(element.toJson());
    return out;
}

Json optMsJson(const std::optional<std::chrono::milliseconds> &d) {
    return d ? Json(static_cast<std::int64_t>(d->count())) : Json();
}

} // namespace

MediaItem MediaItem::fromJson(const Json &j) {
    json::requireObject(j, "Media item");
    MediaItem m;
    const Json *id = nullptr, *title = nullptr, *playUrl = nullptr, *kind = nullptr, *origin = nullptr;
    const Json *torrentFile = nullptr, *fileHint = nullptr, *httpHeaders = nullptr, *headers = nullptr;
    const Json *vastUrl = nullptr, *vast = nullptr, *isAdult = nullptr, *adult = nullptr, *isAdultSnake = nullptr;

    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string &k = it.key();
        const Json &v = it.value();
        switch (keyOf(k)) {
        case Key::id: id = &v; break;
        case Key::title: title = &v; break;
        case Key::playUrl: playUrl = &v; break;
        case Key::kind: kind = &v; break;
        case Key::origin: origin = &v; break;
        case Key::subtitle: m.subtitle = json::readOptText(v, k); break;
        case Key::thumbnailUrl: m.thumbnailUrl = json::readOptText(v, k); break;
        case Key::posterUrl: m.posterUrl = json::readOptText(v, k); break;
        case Key::backdropUrl: m.backdropUrl = json::readOptText(v, k); break;
        case Key::group: m.group = json::readOptText(v, k); break;
        case Key::durationMs: m.duration = optMs(v, k); break;
        case Key::channelId: m.channelId = json::readOptText(v, k); break;
        case Key::channelName: m.channelName = json::readOptText(v, k); break;
        case Key::streamId: m.streamId = json::readOptText(v, k); break;
        case Key::epgChannelId: m.epgChannelId = json::readOptText(v, k); break;
        case Key::catchupDays: m.catchupDays = json::readInt(v, k, 0); break;
        case Key::progress: m.progress = json::readReal(v, k, 0); break;
        case Key::lastWatchedAt: m.lastWatchedAt = json::readOptDateLenient(v, k); break;
        case Key::sourceId: m.sourceId = json::readOptText(v, k); break;
        case Key::simklId: m.simklId = json::readOptText(v, k); break;
        case Key::traktId: m.traktId = json::readOptText(v, k); break;
        case Key::detailsId: m.detailsId = json::readOptText(v, k); break;
        case Key::tmdbId: m.tmdbId = json::readOptInt(v, k); break;
        case Key::anilistId: m.anilistId = json::readOptInt(v, k); break;
        case Key::imdbId: m.imdbId = json::readOptText(v, k); break;
        case Key::tvdbId: m.tvdbId = json::readOptInt(v, k); break;
        case Key::plot: m.plot = json::readOptText(v, k); break;
        case Key::genres: m.genres = json::readTextFormList(v, k); break;
        case Key::rating: m.rating = json::readOptReal(v, k); break;
        case Key::popularity: m.popularity = json::readOptReal(v, k); break;
        case Key::year: m.year = json::readOptInt(v, k); break;
        case Key::seasonNumber: m.seasonNumber = json::readOptInt(v, k); break;
        case Key::episodeNumber: m.episodeNumber = json::readOptInt(v, k); break;
        case Key::seriesId: m.seriesId = json::readOptText(v, k); break;
        case Key::serverItemId: m.serverItemId = json::readOptText(v, k); break;
        case Key::torrentFile: torrentFile = &v; break;
        case Key::fileHint: fileHint = &v; break;
        case Key::audioLanguages: m.audioLanguages = json::lenientStringList(v); break;
        case Key::subtitleLanguages: m.subtitleLanguages = json::lenientStringList(v); break;
        case Key::subtitles: m.subtitles = tracksFromJson<ExternalSubtitle>(v); break;
        case Key::audioTracks: m.audioTracks = tracksFromJson<ExternalAudio>(v); break;
        case Key::httpHeaders: httpHeaders = &v; break;
        case Key::headers: headers = &v; break;
        case Key::segments: m.segments = segmentsFromJson(v); break;
        case Key::trailerUrl: m.trailerUrl = json::readOptText(v, k); break;
        case Key::contentRating: m.contentRating = json::readOptText(v, k); break;
        case Key::isAdult: isAdult = &v; break;
        case Key::adult: adult = &v; break;
        case Key::is_adult: isAdultSnake = &v; break;
        case Key::studio: m.studio = json::readOptText(v, k); break;
        case Key::originalTitle: m.originalTitle = json::readOptText(v, k); break;
        case Key::releaseDate: m.releaseDate = json::readOptText(v, k); break;
        case Key::tags: m.tags = json::lenientStringList(v); break;
        case Key::resolution: m.resolution = json::readOptText(v, k); break;
        case Key::videoCodec: m.videoCodec = json::readOptText(v, k); break;
        case Key::audioCodec: m.audioCodec = json::readOptText(v, k); break;
        case Key::hdr: m.hdr = json::readOptText(v, k); break;
        case Key::updatedAt:
            if (!v.is_null())
                m.updatedAt = DateTime::parseIso(json::textForm(v));
            break;
        case Key::vastUrl: vastUrl = &v; break;
        case Key::vast: vast = &v; break;
        case Key::unknown: break;
        }
    }

    if (origin && !origin->is_null())
        m.origin = kMediaOriginNames.fromName(json::readText(*origin, "origin")).value_or(MediaOrigin::url);
    m.playUrl = json::readText(playUrl ? *playUrl : Json(), "playUrl");
    if (m.origin == MediaOrigin::iptvXtream)
        m.playUrl = stripXtreamCredentials(m.playUrl);
    m.id = json::readText(id ? *id : Json(), "id");
    m.title = json::readText(title ? *title : Json(), "title");
    const std::optional<MediaKind> parsedKind =
        kind && kind->is_string() ? kMediaKindNames.fromName(kind->get_ref<const std::string &>()) : std::nullopt;
    if (!parsedKind)
        throw DecodeError(QStringLiteral("Unknown media kind: %1")
                              .arg(kind ? json::textForm(*kind) : QStringLiteral("null")));
    m.kind = *parsedKind;

    if (torrentFile && !torrentFile->is_null())
        m.torrentFile = trimmedOptText(*torrentFile, "torrentFile");
    else if (fileHint)
        m.torrentFile = trimmedOptText(*fileHint, "fileHint");

    if (httpHeaders && !httpHeaders->is_null())
        m.httpHeaders = json::lenientStringMap(*httpHeaders);
    else if (headers)
        m.httpHeaders = json::lenientStringMap(*headers);

    m.isAdult = adultMarker(isAdult) || adultMarker(adult) || adultMarker(isAdultSnake);

    // Null means no tag of its own, as the stored form writes it; an empty
    // text means no ads.
    if (vastUrl && !vastUrl->is_null())
        m.vastUrl = json::textForm(*vastUrl).trimmed();
    else if (vast && !vast->is_null())
        m.vastUrl = json::textForm(*vast).trimmed();
    return m;
}

std::optional<MediaItem> MediaItem::tryFromJson(const Json &json) {
    try {
        return fromJson(json);
    } catch (const DecodeError &) {
        return std::nullopt;
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;
    }
}

Json MediaItem::toJson() const {
    Json j = Json::object();
    ObjectWriter w(j, 55);
    w.addText("id", id);
    w.addText("title", title);
    w.addText("playUrl", storedPlayUrl(*this));
    w.add("kind", kMediaKindNames.stdName(kind));
    w.add("origin", kMediaOriginNames.stdName(origin));
    w.addOpt("subtitle", subtitle);
    w.addOpt("thumbnailUrl", thumbnailUrl);
    w.addOpt("posterUrl", posterUrl);
    w.addOpt("backdropUrl", backdropUrl);
    w.addOpt("group", group);
    w.add("durationMs", optMsJson(duration));
    w.addOpt("channelId", channelId);
    w.addOpt("channelName", channelName);
    w.addOpt("streamId", streamId);
    w.addOpt("epgChannelId", epgChannelId);
    w.add("catchupDays", catchupDays);
    w.add("progress", progress);
    w.add("lastWatchedAt", json::optDate(lastWatchedAt));
    w.addOpt("sourceId", sourceId);
    w.addOpt("simklId", simklId);
    w.addOpt("traktId", traktId);
    w.addOpt("detailsId", detailsId);
    w.add("tmdbId", json::optInt(tmdbId));
    w.add("anilistId", json::optInt(anilistId));
    w.addOpt("imdbId", imdbId);
    w.add("tvdbId", json::optInt(tvdbId));
    w.addOpt("plot", plot);
    w.add("genres", json::textList(genres));
    w.add("rating", json::optReal(rating));
    w.add("popularity", json::optReal(popularity));
    w.add("year", json::optInt(year));
    w.add("seasonNumber", json::optInt(seasonNumber));
    w.add("episodeNumber", json::optInt(episodeNumber));
    w.addOpt("seriesId", seriesId);
    w.addOpt("serverItemId", serverItemId);
    w.addOpt("torrentFile", torrentFile);
    w.add("audioLanguages", json::textList(audioLanguages));
    w.add("subtitleLanguages", json::textList(subtitleLanguages));
    w.add("subtitles", listJson(subtitles));
    w.add("audioTracks", listJson(audioTracks));
    w.add("httpHeaders", json::stringMap(httpHeaders));
    w.add("segments", listJson(segments));
    w.addOpt("trailerUrl", trailerUrl);
    w.addOpt("contentRating", contentRating);
    w.add("isAdult", isAdult);
    w.addOpt("studio", studio);
    w.addOpt("originalTitle", originalTitle);
    w.addOpt("releaseDate", releaseDate);
    w.add("tags", json::textList(tags));
    w.addOpt("resolution", resolution);
    w.addOpt("videoCodec", videoCodec);
    w.addOpt("audioCodec", audioCodec);
    w.addOpt("hdr", hdr);
    w.add("updatedAt", json::optDate(updatedAt));
    w.addOpt("vastUrl", vastUrl);
    return j;
}

Json MediaItem::toSyncJson() const {
    Json j = Json::object();
    ObjectWriter w(j, 32);
    auto addIfNotEmpty = [&](const char *key, const std::optional<QString> &value) {
        if (value && !value->isEmpty())
            w.addText(key, *value);
    };
    auto addIfSet = [&](const char *key, const std::optional<std::int64_t> &value) {
        if (value)
            w.add(key, *value);
    };
    w.addText("id", id);
    w.addText("title", title);
    w.addText("playUrl", storedPlayUrl(*this));
    w.add("kind", kMediaKindNames.stdName(kind));
    w.add("origin", kMediaOriginNames.stdName(origin));
    w.add("progress", progress);
    addIfNotEmpty("subtitle", subtitle);
    const QString poster = posterUrl ? posterUrl->trimmed() : QString();
    const QString thumbnail = thumbnailUrl ? thumbnailUrl->trimmed() : QString();
    if (!poster.isEmpty())
        w.addText("posterUrl", poster);
    else if (!thumbnail.isEmpty())
        w.addText("posterUrl", thumbnail);
    if (duration)
        w.add("durationMs", static_cast<std::int64_t>(duration->count()));
    addIfNotEmpty("channelId", channelId);
    addIfNotEmpty("channelName", channelName);
    addIfNotEmpty("streamId", streamId);
    if (catchupDays > 0)
        w.add("catchupDays", catchupDays);
    if (lastWatchedAt)
        w.addText("lastWatchedAt", lastWatchedAt->toIso());
    addIfNotEmpty("sourceId", sourceId);
    addIfNotEmpty("simklId", simklId);
    addIfNotEmpty("traktId", traktId);
    addIfNotEmpty("detailsId", detailsId);
    addIfSet("tmdbId", tmdbId);
    addIfSet("anilistId", anilistId);
    addIfNotEmpty("imdbId", imdbId);
    addIfSet("tvdbId", tvdbId);
    addIfSet("year", year);
    addIfSet("seasonNumber", seasonNumber);
    addIfSet("episodeNumber", episodeNumber);
    addIfNotEmpty("seriesId", seriesId);
    addIfNotEmpty("serverItemId", serverItemId);
    addIfNotEmpty("torrentFile", torrentFile);
    if (isAdult)
        w.add("isAdult", true);
    return j;
}

MediaItem MediaItem::copyWith(const MediaItemChanges &c) const {
    MediaItem m = *this;
    replaceIfGiven(m.anilistId, c.anilistId);
    replaceIfGiven(m.audioCodec, c.audioCodec);
    replaceIfGiven(m.audioLanguages, c.audioLanguages);
    replaceIfGiven(m.audioTracks, c.audioTracks);
    replaceIfGiven(m.backdropUrl, c.backdropUrl);
    replaceIfGiven(m.contentRating, c.contentRating);
    replaceIfGiven(m.detailsId, c.detailsId);
    replaceIfGiven(m.duration, c.duration);
    replaceIfGiven(m.episodeNumber, c.episodeNumber);
    replaceIfGiven(m.genres, c.genres);
    replaceIfGiven(m.group, c.group);
    replaceIfGiven(m.hdr, c.hdr);
    replaceIfGiven(m.httpHeaders, c.httpHeaders);
    replaceIfGiven(m.imdbId, c.imdbId);
    replaceIfGiven(m.lastWatchedAt, c.lastWatchedAt);
    replaceIfGiven(m.origin, c.origin);
    replaceIfGiven(m.originalTitle, c.originalTitle);
    replaceIfGiven(m.playUrl, c.playUrl);
    replaceIfGiven(m.plot, c.plot);
    replaceIfGiven(m.posterUrl, c.posterUrl);
    replaceIfGiven(m.progress, c.progress);
    replaceIfGiven(m.rating, c.rating);
    replaceIfGiven(m.releaseDate, c.releaseDate);
    replaceIfGiven(m.resolution, c.resolution);
    replaceIfGiven(m.seasonNumber, c.seasonNumber);
    replaceIfGiven(m.seriesId, c.seriesId);
    replaceIfGiven(m.serverItemId, c.serverItemId);
    replaceIfGiven(m.simklId, c.simklId);
    replaceIfGiven(m.sourceId, c.sourceId);
    replaceIfGiven(m.studio, c.studio);
    replaceIfGiven(m.subtitle, c.subtitle);
    replaceIfGiven(m.subtitleLanguages, c.subtitleLanguages);
    replaceIfGiven(m.subtitles, c.subtitles);
    replaceIfGiven(m.tags, c.tags);
    replaceIfGiven(m.thumbnailUrl, c.thumbnailUrl);
    replaceIfGiven(m.title, c.title);
    replaceIfGiven(m.tmdbId, c.tmdbId);
    replaceIfGiven(m.trailerUrl, c.trailerUrl);
    replaceIfGiven(m.traktId, c.traktId);
    replaceIfGiven(m.tvdbId, c.tvdbId);
    replaceIfGiven(m.videoCodec, c.videoCodec);
    replaceIfGiven(m.year, c.year);
    return m;
}

bool MediaItem::isEpisode() const {
    if (kind == MediaKind::series)
        return false;
    if (seasonNumber || episodeNumber)
        return true;
    return notBlank(seriesId);
}

bool MediaItem::hasPosterArt() const { return notBlank(posterUrl); }
bool MediaItem::hasThumbnailArt() const { return notBlank(thumbnailUrl); }
bool MediaItem::hasBackdropArt() const { return notBlank(backdropUrl); }

std::optional<QString> MediaItem::artUrl() const {
    if (kind == MediaKind::live) {
        if (hasThumbnailArt())
            return thumbnailUrl;
        if (hasPosterArt())
            return posterUrl;
        return posterUrl;
    }
    if (hasPosterArt())
        return posterUrl;
    if (hasThumbnailArt())
        return thumbnailUrl;
    return posterUrl;
}

std::optional<QString> MediaItem::artUrlFor(bool portrait) const {
    if (kind == MediaKind::live)
        return artUrl();
    if (portrait) {
        if (hasPosterArt())
            return posterUrl;
        if (hasThumbnailArt())
            return thumbnailUrl;
        if (hasBackdropArt())
            return backdropUrl;
    } else {
        if (hasBackdropArt())
            return backdropUrl;
        if (hasThumbnailArt())
            return thumbnailUrl;
        if (hasPosterArt())
            return posterUrl;
    }
    return std::nullopt;
}

bool MediaItem::hasExternalSubtitles() const {
    for (const ExternalSubtitle &s : subtitles) {
        if (!s.url.isEmpty())
            return true;
    }
    return false;
}

bool MediaItem::hasExternalAudio() const {
    for (const ExternalAudio &a : audioTracks) {
        if (!a.url.isEmpty())
            return true;
    }
    return false;
}

bool MediaItem::isAudioOnly() const { return mediaTagsIndicateAudioOnly(tags); }

std::optional<MediaItem> mediaItemFromRouteExtra(const Json &extra) {
    if (!extra.is_object())
        return std::nullopt;
    Json object = Json::object();
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        if (!it.key().empty())
            object[it.key()] = it.value();
    }
    auto trimmedTextOf = [&](const char *key) {
        const Json *v = json::find(object, key);
        return v ? json::textFormOrEmpty(*v).trimmed() : QString();
    };
    const QString id = trimmedTextOf("id");
    const QString title = trimmedTextOf("title");
    if (id.isEmpty() || title.isEmpty())
        return std::nullopt;
    object["id"] = json::toStd(id);
    object["title"] = json::toStd(title);
    const Json *playUrl = json::find(object, "playUrl");
    object["playUrl"] = json::toStd(playUrl ? json::textFormOrEmpty(*playUrl) : QString());
    const Json *kind = json::find(object, "kind");
    const QString kindText =
        kind && kind->is_string() ? json::toQString(kind->get_ref<const std::string &>()).trimmed() : QString();
    object["kind"] = kindText.isEmpty() ? std::string("vod") : json::toStd(kindText);
    return MediaItem::tryFromJson(object);
}

std::optional<MediaItem> mediaItemFromRouteExtra(const QVariant &extra) {
    if (!extra.isValid() || extra.isNull())
        return std::nullopt;
    if (extra.metaType() == QMetaType::fromType<MediaItem>())
        return extra.value<MediaItem>();
    QJsonObject object;
    if (extra.metaType() == QMetaType::fromType<QJsonObject>())
        object = extra.toJsonObject();
    else if (extra.metaType() == QMetaType::fromType<QVariantMap>())
        object = QJsonObject::fromVariantMap(extra.toMap());
    else if (extra.metaType() == QMetaType::fromType<QVariantHash>())
        object = QJsonObject::fromVariantHash(extra.toHash());
    else
        return std::nullopt;
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return mediaItemFromRouteExtra(Json::parse(text.constData(), text.constData() + text.size()));
}

} // namespace kivo
