/*
 * Reads, writes, copies and queries media items. Reading makes one pass over the JSON object:
 * values that stand alone go straight into the item, while those with aliases or with a say in
 * other fields are held as pointers and settled after the loop. There are two written forms, a
 * full one with fixed keys and a sparse one for sync, and both take the play address through the
 * same stripping of Xtream credentials that reading applies. Data from a route is first tidied
 * into an object with the required texts, then goes through the same reader, with decoding errors
 * turned into an empty result.
 */
#include "models/media_item.h"

#include "core/copy_with.h"
#include "core/errors.h"
#include "models/media_hints.h"
#include "models/xtream_credentials.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_map>

namespace kivo {

namespace {

// One value for each key the reader knows, so that it can switch on keys instead of comparing
// texts one after another.
enum class ItemKey {
    id, title, playUrl, kind, origin, subtitle, thumbnailUrl, posterUrl, backdropUrl, group, durationMs, channelId,
    channelName, streamId, epgChannelId, catchupDays, progress, lastWatchedAt, sourceId, simklId, traktId, detailsId,
    tmdbId, anilistId, imdbId, tvdbId, plot, genres, rating, popularity, year, seasonNumber, episodeNumber, seriesId,
    serverItemId, torrentFile, audioLanguages, subtitleLanguages, subtitles, audioTracks, httpHeaders, segments,
    trailerUrl, contentRating, isAdult, studio, originalTitle, releaseDate, tags, resolution, videoCodec, audioCodec,
    hdr, updatedAt, vastUrl,
    // Aliases.
    fileHint, headers, vast, adult, is_adult,
    // Stands for a key outside the table. The reader skips it, so extra keys do not make an item
    // unreadable.
    unknown
};

// A new key needs an enumerator, a row here and a case in MediaItem::fromJson. Without the row the
// key comes back as unknown and its value is silently dropped.
ItemKey itemKeyOf(std::string_view name) {
    using K = ItemKey;
    // Built on the first call and kept. The views point at string literals, which live as long as
    // the program, so the table owns no text.
    static const std::unordered_map<std::string_view, K> table = {
        {"id", K::id}, {"title", K::title}, {"playUrl", K::playUrl}, {"kind", K::kind},
        {"origin", K::origin}, {"subtitle", K::subtitle}, {"thumbnailUrl", K::thumbnailUrl},
        {"posterUrl", K::posterUrl}, {"backdropUrl", K::backdropUrl}, {"group", K::group},
        {"durationMs", K::durationMs}, {"channelId", K::channelId}, {"channelName", K::channelName},
        {"streamId", K::streamId}, {"epgChannelId", K::epgChannelId}, {"catchupDays", K::catchupDays},
        {"progress", K::progress}, {"lastWatchedAt", K::lastWatchedAt}, {"sourceId", K::sourceId},
        {"simklId", K::simklId}, {"traktId", K::traktId}, {"detailsId", K::detailsId},
        {"tmdbId", K::tmdbId}, {"anilistId", K::anilistId}, {"imdbId", K::imdbId}, {"tvdbId", K::tvdbId},
        {"plot", K::plot}, {"genres", K::genres}, {"rating", K::rating}, {"popularity", K::popularity},
        {"year", K::year}, {"seasonNumber", K::seasonNumber}, {"episodeNumber", K::episodeNumber},
        {"seriesId", K::seriesId}, {"serverItemId", K::serverItemId}, {"torrentFile", K::torrentFile},
        {"audioLanguages", K::audioLanguages}, {"subtitleLanguages", K::subtitleLanguages},
        {"subtitles", K::subtitles}, {"audioTracks", K::audioTracks}, {"httpHeaders", K::httpHeaders},
        {"segments", K::segments}, {"trailerUrl", K::trailerUrl}, {"contentRating", K::contentRating},
        {"isAdult", K::isAdult}, {"studio", K::studio}, {"originalTitle", K::originalTitle},
        {"releaseDate", K::releaseDate}, {"tags", K::tags}, {"resolution", K::resolution},
        {"videoCodec", K::videoCodec}, {"audioCodec", K::audioCodec}, {"hdr", K::hdr},
        {"updatedAt", K::updatedAt}, {"vastUrl", K::vastUrl}, {"fileHint", K::fileHint},
        {"headers", K::headers}, {"vast", K::vast}, {"adult", K::adult}, {"is_adult", K::is_adult},
    };
    const auto it = table.find(name);
    return it == table.end() ? ItemKey::unknown : it->second;
}

// No number gives no duration instead of zero, so a stored 0 stays distinct from a missing value.
std::optional<std::chrono::milliseconds> optMs(const Json &v, std::string_view key) {
    if (auto n = json::readOptInt(v, key))
        return std::chrono::milliseconds(*n);
    return std::nullopt;
}

// true, the number 1 or the text "1".
bool adultMarker(const Json *v) {
    // A null pointer means the key was absent from the object.
    if (!v)
        return false;
    if (v->is_boolean())
        return v->get<bool>();
    if (v->is_number())
        return v->get<double>() == 1.0;
    // The text is compared exactly: "true" or " 1" does not count, just as the number 2 does not.
    return v->is_string() && v->get_ref<const std::string &>() == "1";
}

// Reads a list that may mix bare address texts and track objects. Track needs a url member and a
// static fromJson. A value that is not an array gives an empty list, and elements of other kinds
// are passed over.
template <typename Track>
QList<Track> tracksFromJson(const Json &v) {
    QList<Track> out;
    if (!v.is_array())
        return out;
    for (const Json &element : v) {
        if (element.is_string()) {
            // A bare text becomes a track with only its address set; a blank one is skipped.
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
                // Keeps the rule that every track in the result has an address, which also holds
                // for the bare texts above.
                if (!t.url.isEmpty())
                    out.append(std::move(t));
            } catch (const DecodeError &) {
            }
        }
    }
    return out;
}

// Each object is tried with the strict reader first, and read field by field only when that
// throws. Elements that are not objects are skipped, so the result can be shorter than the array.
QList<MediaSegment> segmentsFromJson(const Json &v) {
    QList<MediaSegment> out;
    if (!v.is_array())
        return out;
    for (const Json &element : v) {
        if (!element.is_object())
            continue;
        try {
            out.append(MediaSegment::fromJson(element));
            // The strict read succeeded, so the lenient one below must be skipped or the segment
            // would be added twice.
            continue;
        } catch (const DecodeError &) {
        }
        // Catalogue segments are read more leniently than cached bundles.
        MediaSegment s;
        const Json *type = json::find(element, "type");
        // A missing or null type is read as "intro", and intro is also the fallback handed over
        // for a name that is not known.
        s.type = kMediaSegmentTypeNames.fromName(
            type && !type->is_null() ? json::textForm(*type) : QStringLiteral("intro"), MediaSegmentType::intro);
        // Without the key, start keeps the default that MediaSegment gives it.
        if (const Json *start = json::find(element, "startMs"))
            s.start = std::chrono::milliseconds(json::readInt(*start, "startMs", 0));
        // A missing or null end is left at its default instead of being read as 0.
        if (const Json *end = json::find(element, "endMs"); end && !end->is_null())
            s.end = optMs(*end, "endMs");
        const Json *source = json::find(element, "source");
        // Marks where a segment came from when the object does not say.
        s.source = source && !source->is_null() ? json::textForm(*source) : QStringLiteral("catalog");
        out.append(std::move(s));
    }
    return out;
}

// Trims a text that is present. A blank text therefore comes out as set but empty, which is not
// the same as no value.
std::optional<QString> trimmedOptText(const Json &v, std::string_view key) {
    if (auto text = json::readOptText(v, key))
        return text->trimmed();
    return std::nullopt;
}

// Blank text counts as no text, so an address of only spaces does not win over a usable one in the
// artwork choices below.
bool hasText(const std::optional<QString> &text) { return text && !QStringView(*text).trimmed().isEmpty(); }

// The address as it may be written out. Both writers must use this and not playUrl directly, since
// copyWith can put in an address that has not been through the stripping in fromJson.
QString storedPlayUrl(const MediaItem &item) {
    return item.origin == MediaOrigin::iptvXtream ? stripXtreamCredentials(item.playUrl) : item.playUrl;
}

// Appends to an object without the duplicate-key search of operator[].
class ObjectWriter {
public:
    // The target must already be an object, because get_ptr gives null for any other kind and is
    // dereferenced here. The writer keeps a reference into it, so the target must outlive the
    // writer.
    explicit ObjectWriter(Json &target, std::size_t reserve) : m_object(*target.get_ptr<Json::object_t *>()) {
        m_object.reserve(reserve);
    }
    // Nothing checks for a key that is already there, so callers must add each key once. Entries
    // stay in the order in which they are added.
    void add(const char *key, Json value) { m_object.emplace_back(key, std::move(value)); }
    void addText(const char *key, const QString &value) { add(key, json::text(value)); }
    void addOpt(const char *key, const std::optional<QString> &value) { add(key, json::optText(value)); }

private:
    Json::object_t &m_object;
};

// An empty list is written as an empty array, not as null.
template <typename T>
Json listJson(const QList<T> &list) {
    Json out = Json::array();
    out.get_ptr<Json::array_t *>()->reserve(std::size_t(list.size()));
    for (const T &element : list)
        out.push_back(element.toJson());
    return out;
}

// A default-made Json is null, which is how a missing duration is stored.
Json optMsJson(const std::optional<std::chrono::milliseconds> &d) {
    return d ? Json(static_cast<std::int64_t>(d->count())) : Json();
}

} // namespace

// Returns a reference to a text made once, so asking for a name again builds no new string. The
// reference stays valid for the life of the program's static data.
const QString &mediaOriginName(MediaOrigin origin) {
    static const auto names = [] {
        std::array<QString, kMediaOriginNames.size()> out;
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = QString(kMediaOriginNames.name(kMediaOriginNames.at(i)));
        return out;
    }();
    // The value of the origin is used as the index, so kMediaOriginNames must list the origins in
    // the order of their enum values, starting at 0.
    return names[static_cast<std::size_t>(origin)];
}

// Throws DecodeError when the kind is missing or unknown. Callers that want to skip bad items use
// tryFromJson.
MediaItem MediaItem::fromJson(const Json &j) {
    json::requireObject(j, "Media item");
    MediaItem m;
    // These point into j and are used only within this call. A null pointer means the key is
    // absent, which is kept apart from a key holding JSON null. They are settled after the loop
    // because keys can come in any order.
    const Json *id = nullptr, *title = nullptr, *playUrl = nullptr, *kind = nullptr, *origin = nullptr;
    const Json *torrentFile = nullptr, *fileHint = nullptr, *httpHeaders = nullptr, *headers = nullptr;
    const Json *vastUrl = nullptr, *vast = nullptr, *isAdult = nullptr, *adult = nullptr, *isAdultSnake = nullptr;

    // One walk over the entries with a table lookup for each key, instead of a search through the
    // object for each field.
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string &k = it.key();
        const Json &v = it.value();
        switch (itemKeyOf(k)) {
        case ItemKey::id: id = &v; break;
        case ItemKey::title: title = &v; break;
        case ItemKey::playUrl: playUrl = &v; break;
        case ItemKey::kind: kind = &v; break;
        case ItemKey::origin: origin = &v; break;
        case ItemKey::subtitle: m.subtitle = json::readOptText(v, k); break;
        case ItemKey::thumbnailUrl: m.thumbnailUrl = json::readOptText(v, k); break;
        case ItemKey::posterUrl: m.posterUrl = json::readOptText(v, k); break;
        case ItemKey::backdropUrl: m.backdropUrl = json::readOptText(v, k); break;
        case ItemKey::group: m.group = json::readOptText(v, k); break;
        case ItemKey::durationMs: m.duration = optMs(v, k); break;
        case ItemKey::channelId: m.channelId = json::readOptText(v, k); break;
        case ItemKey::channelName: m.channelName = json::readOptText(v, k); break;
        case ItemKey::streamId: m.streamId = json::readOptText(v, k); break;
        case ItemKey::epgChannelId: m.epgChannelId = json::readOptText(v, k); break;
        case ItemKey::catchupDays: m.catchupDays = json::readInt(v, k, 0); break;
        case ItemKey::progress: m.progress = json::readReal(v, k, 0); break;
        case ItemKey::lastWatchedAt: m.lastWatchedAt = json::readOptDateLenient(v, k); break;
        case ItemKey::sourceId: m.sourceId = json::readOptText(v, k); break;
        case ItemKey::simklId: m.simklId = json::readOptText(v, k); break;
        case ItemKey::traktId: m.traktId = json::readOptText(v, k); break;
        case ItemKey::detailsId: m.detailsId = json::readOptText(v, k); break;
        case ItemKey::tmdbId: m.tmdbId = json::readOptInt(v, k); break;
        case ItemKey::anilistId: m.anilistId = json::readOptInt(v, k); break;
        case ItemKey::imdbId: m.imdbId = json::readOptText(v, k); break;
        case ItemKey::tvdbId: m.tvdbId = json::readOptInt(v, k); break;
        case ItemKey::plot: m.plot = json::readOptText(v, k); break;
        case ItemKey::genres: m.genres = json::readTextFormList(v, k); break;
        case ItemKey::rating: m.rating = json::readOptReal(v, k); break;
        case ItemKey::popularity: m.popularity = json::readOptReal(v, k); break;
        case ItemKey::year: m.year = json::readOptInt(v, k); break;
        case ItemKey::seasonNumber: m.seasonNumber = json::readOptInt(v, k); break;
        case ItemKey::episodeNumber: m.episodeNumber = json::readOptInt(v, k); break;
        case ItemKey::seriesId: m.seriesId = json::readOptText(v, k); break;
        case ItemKey::serverItemId: m.serverItemId = json::readOptText(v, k); break;
        case ItemKey::torrentFile: torrentFile = &v; break;
        case ItemKey::fileHint: fileHint = &v; break;
        case ItemKey::audioLanguages: m.audioLanguages = json::lenientStringList(v); break;
        case ItemKey::subtitleLanguages: m.subtitleLanguages = json::lenientStringList(v); break;
        case ItemKey::subtitles: m.subtitles = tracksFromJson<ExternalSubtitle>(v); break;
        case ItemKey::audioTracks: m.audioTracks = tracksFromJson<ExternalAudio>(v); break;
        case ItemKey::httpHeaders: httpHeaders = &v; break;
        case ItemKey::headers: headers = &v; break;
        case ItemKey::segments: m.segments = segmentsFromJson(v); break;
        case ItemKey::trailerUrl: m.trailerUrl = json::readOptText(v, k); break;
        case ItemKey::contentRating: m.contentRating = json::readOptText(v, k); break;
        case ItemKey::isAdult: isAdult = &v; break;
        case ItemKey::adult: adult = &v; break;
        case ItemKey::is_adult: isAdultSnake = &v; break;
        case ItemKey::studio: m.studio = json::readOptText(v, k); break;
        case ItemKey::originalTitle: m.originalTitle = json::readOptText(v, k); break;
        case ItemKey::releaseDate: m.releaseDate = json::readOptText(v, k); break;
        case ItemKey::tags: m.tags = json::lenientStringList(v); break;
        case ItemKey::resolution: m.resolution = json::readOptText(v, k); break;
        case ItemKey::videoCodec: m.videoCodec = json::readOptText(v, k); break;
        case ItemKey::audioCodec: m.audioCodec = json::readOptText(v, k); break;
        case ItemKey::hdr: m.hdr = json::readOptText(v, k); break;
        // The value is turned into text before parsing, whatever its kind; null leaves the field
        // as it was.
        case ItemKey::updatedAt:
            if (!v.is_null())
                m.updatedAt = DateTime::parseIso(json::textForm(v));
            break;
        case ItemKey::vastUrl: vastUrl = &v; break;
        case ItemKey::vast: vast = &v; break;
        case ItemKey::unknown: break;
        }
    }

    // A name that is not known becomes url. A missing or null origin leaves the default of
    // MediaItem in place.
    if (origin && !origin->is_null())
        m.origin = kMediaOriginNames.fromName(json::readText(*origin, "origin")).value_or(MediaOrigin::url);
    // An absent key is handed on as JSON null, so that readText treats both cases alike.
    m.playUrl = json::readText(playUrl ? *playUrl : Json(), "playUrl");
    // Needs the origin, so it must stay after the origin is read. Whatever credentials the stored
    // address still had are left out of the item in memory.
    if (m.origin == MediaOrigin::iptvXtream)
        m.playUrl = stripXtreamCredentials(m.playUrl);
    m.id = json::readText(id ? *id : Json(), "id");
    m.title = json::readText(title ? *title : Json(), "title");
    // Unlike the origin, the kind has no fallback: a value that is absent, not a text or not a
    // known name ends the read.
    const std::optional<MediaKind> parsedKind =
        kind && kind->is_string() ? kMediaKindNames.fromName(kind->get_ref<const std::string &>()) : std::nullopt;
    if (!parsedKind)
        throw DecodeError(QStringLiteral("Unknown media kind: %1")
                              .arg(kind ? json::textForm(*kind) : QStringLiteral("null")));
    m.kind = *parsedKind;

    // The older hint is consulted only when torrentFile is absent or null. With torrentFile null
    // and fileHint " a.mkv " the result is "a.mkv"; a torrentFile that is present but blank still
    // keeps the hint out.
    if (torrentFile && !torrentFile->is_null())
        m.torrentFile = trimmedOptText(*torrentFile, "torrentFile");
    else if (fileHint)
        m.torrentFile = trimmedOptText(*fileHint, "fileHint");

    // The two maps are not merged. An empty httpHeaders object is not null, so it wins over a
    // filled "headers".
    if (httpHeaders && !httpHeaders->is_null())
        m.httpHeaders = json::lenientStringMap(*httpHeaders);
    else if (headers)
        m.httpHeaders = json::lenientStringMap(*headers);

    // One positive marker is enough: isAdult false together with adult 1 gives true.
    m.isAdult = adultMarker(isAdult) || adultMarker(adult) || adultMarker(isAdultSnake);

    // Null means no tag of its own, as the stored form writes it; an empty
    // text means no ads.
    if (vastUrl && !vastUrl->is_null())
        m.vastUrl = json::textForm(*vastUrl).trimmed();
    else if (vast && !vast->is_null())
        m.vastUrl = json::textForm(*vast).trimmed();
    return m;
}

// Gives no value where fromJson throws a DecodeError or the JSON library throws one of its own
// errors. Other exceptions still reach the caller.
std::optional<MediaItem> MediaItem::tryFromJson(const Json &json) {
    try {
        return fromJson(json);
    } catch (const DecodeError &) {
        return std::nullopt;
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;
    }
}

// Writes the full form: every key is present, with null for a missing value, so readers meet the
// same shape for each item.
Json MediaItem::toJson() const {
    Json j = Json::object();
    // 55 is the number of keys added below, so the object is allocated once. Adjust it when a key
    // is added; a number too low costs only a reallocation.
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

// Writes the sparse form. Empty values are left out, and plot, genres, tracks, headers, segments
// and tags are not written at all, so an item read back from it holds less than the original.
Json MediaItem::toSyncJson() const {
    Json j = Json::object();
    // At most 29 keys are added below, so 32 leaves room without growing.
    ObjectWriter w(j, 32);
    // Tests for an empty text without trimming, so a text of only spaces is still written.
    auto addIfNotEmpty = [&](const char *key, const std::optional<QString> &value) {
        if (value && !value->isEmpty())
            w.addText(key, *value);
    };
    // Tests for presence and not for the value, so season 0 is written.
    auto addIfSet = [&](const char *key, const std::optional<std::int64_t> &value) {
        if (value)
            w.add(key, *value);
    };
    // These six keys are written for every item; the kind in particular is needed, because
    // fromJson throws without it.
    w.addText("id", id);
    w.addText("title", title);
    w.addText("playUrl", storedPlayUrl(*this));
    w.add("kind", kMediaKindNames.stdName(kind));
    w.add("origin", kMediaOriginNames.stdName(origin));
    w.add("progress", progress);
    addIfNotEmpty("subtitle", subtitle);
    // The sync form has a single artwork key. A blank poster with thumbnail "t.jpg" is written as
    // posterUrl "t.jpg", and after reading back the address sits in posterUrl, not in
    // thumbnailUrl.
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
    // Zero is left out because a reader gets the same meaning from its absence: no catch-up days.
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
    // Only true is written, since fromJson takes the absence of all markers as false.
    if (isAdult)
        w.add("isAdult", true);
    return j;
}

// Works on a copy, so this item is not changed. Fields without a line below, among them id, kind,
// streamId, isAdult, segments and vastUrl, are carried over as they are; a new changeable field
// needs its own line here.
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
    // A new address is taken as given. Stripping depends on the origin and happens in
    // storedPlayUrl when the item is written.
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

// An item counts as an episode when it has a season number, an episode number or a series id that
// is not blank.
bool MediaItem::isEpisode() const {
    // Must come first: a series item may carry these fields too and would otherwise pass as an
    // episode.
    if (kind == MediaKind::series)
        return false;
    // Presence is what counts, so season 0 or episode 0 also makes an episode.
    if (seasonNumber || episodeNumber)
        return true;
    return hasText(seriesId);
}

bool MediaItem::hasPosterArt() const { return hasText(posterUrl); }
bool MediaItem::hasThumbnailArt() const { return hasText(thumbnailUrl); }
bool MediaItem::hasBackdropArt() const { return hasText(backdropUrl); }

// Live items prefer the thumbnail over the poster, other kinds the poster over the thumbnail. The
// backdrop is not considered here.
std::optional<QString> MediaItem::artUrl() const {
    if (kind == MediaKind::live) {
        if (hasThumbnailArt())
            return thumbnailUrl;
        if (hasPosterArt())
            return posterUrl;
        // Reached when neither text is usable, so the result is unset or blank. Callers must check
        // for blank text as well as for no value.
        return posterUrl;
    }
    if (hasPosterArt())
        return posterUrl;
    if (hasThumbnailArt())
        return thumbnailUrl;
    return posterUrl;
}

// Picks by the shape of the space: portrait tries poster, thumbnail, backdrop, and landscape the
// reverse. An item with only a poster and a thumbnail gives the poster in portrait and the
// thumbnail in landscape.
std::optional<QString> MediaItem::artUrlFor(bool portrait) const {
    // Live items ignore the shape and keep the order of artUrl, including its possibly blank
    // result.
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
    // For kinds other than live, a result is either text that is not blank or no value at all.
    return std::nullopt;
}

// Looks at the addresses and not at the length of the list, because a list set through copyWith
// has not been through the filter in tracksFromJson.
bool MediaItem::hasExternalSubtitles() const {
    for (const ExternalSubtitle &s : subtitles) {
        if (!s.url.isEmpty())
            return true;
    }
    return false;
}

// The same test as for subtitles: a track without an address does not count.
bool MediaItem::hasExternalAudio() const {
    for (const ExternalAudio &a : audioTracks) {
        if (!a.url.isEmpty())
            return true;
    }
    return false;
}

// Derived from the tags on each call, so changing the tags through copyWith changes the answer as
// well.
bool MediaItem::isAudioOnly() const { return mediaTagsIndicateAudioOnly(tags); }

// Only id and title must be usable; a missing play address or kind is filled in. The object is
// then decoded like any other item, and no value comes back if that fails.
std::optional<MediaItem> mediaItemFromRouteExtra(const Json &extra) {
    if (!extra.is_object())
        return std::nullopt;
    // A copy is needed because the fields below are rewritten while extra is const. Entries with
    // an empty key are left behind.
    Json object = Json::object();
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        if (!it.key().empty())
            object[it.key()] = it.value();
    }
    // Goes through the text form, so an id given as the number 42 is accepted and becomes "42".
    auto trimmedTextOf = [&](const char *key) {
        const Json *v = json::find(object, key);
        return v ? json::textFormOrEmpty(*v).trimmed() : QString();
    };
    const QString id = trimmedTextOf("id");
    const QString title = trimmedTextOf("title");
    if (id.isEmpty() || title.isEmpty())
        return std::nullopt;
    // Writes the trimmed texts back, so that fromJson meets a text even where the route carried a
    // number.
    object["id"] = json::toStd(id);
    object["title"] = json::toStd(title);
    const Json *playUrl = json::find(object, "playUrl");
    // A missing address becomes an empty text, so that its absence does not make the item
    // unreadable.
    object["playUrl"] = json::toStd(playUrl ? json::textFormOrEmpty(*playUrl) : QString());
    // Looked up only now, because adding "playUrl" above can move the entries of the object and
    // leave an earlier pointer dangling.
    const Json *kind = json::find(object, "kind");
    const QString kindText =
        kind && kind->is_string() ? json::toQString(kind->get_ref<const std::string &>()).trimmed() : QString();
    // A blank, missing or non-text kind becomes "vod". Other text is passed on trimmed, so an
    // unknown name still ends in no value from tryFromJson.
    object["kind"] = kindText.isEmpty() ? std::string("vod") : json::toStd(kindText);
    return MediaItem::tryFromJson(object);
}

// Accepts a MediaItem, a QJsonObject, a QVariantMap or a QVariantHash by exact type; a variant of
// another type gives no value, even if it could be converted.
std::optional<MediaItem> mediaItemFromRouteExtra(const QVariant &extra) {
    if (!extra.isValid() || extra.isNull())
        return std::nullopt;
    // A finished item is returned as it is, without the checks on id and title that the JSON path
    // makes.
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
    // Qt's JSON types and Json are separate, so the object is carried across as compact text and
    // parsed again. The text must stay alive until the parse ends, since only pointers into it are
    // passed.
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return mediaItemFromRouteExtra(Json::parse(text.constData(), text.constData() + text.size()));
}

} // namespace kivo
