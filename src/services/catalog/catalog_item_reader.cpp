/*
 * Turns the JSON entries of a catalogue into media rows and detail records, leaving out what this
 * client may not use. begin must come first: it sets gates, profile, inherited headers and
 * document location, and resets the counter behind generated ids. appendEntries passes each object
 * to parseItem, which reads the fields once and builds one or more rows from them. Addresses are
 * resolved against the document's location before entryAllowed judges them. attachSiblingEpisodes
 * works on finished rows and groups loose episodes into seasons.
 */
#include "services/catalog/catalog_item_reader.h"

#include "core/errors.h"
#include "core/stable_hash.h"
#include "core/uri.h"
#include "models/catalog_playback_headers.h"
#include "models/episode_play_variant.h"
#include "models/series_info.h"
#include "services/ads/vast_url.h"
#include "services/iptv/local_source_path.h"
#include "services/iptv/vod_grouping.h"
#include "services/metadata/external_ids.h"
#include "services/parental/adult_flag.h"
#include "services/playback/drm_kind.h"
#include "services/playback/playback_headers.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

using Keys = std::initializer_list<const char *>;

// Null counts as absent, so a null "playVariants" lets "variants" have its turn. The first other
// value wins whatever its kind.
const Json *presentValue(const Json &object, Keys keys) {
    for (const char *key : keys) {
        const Json *value = json::find(object, key);
        if (value && !value->is_null())
            return value;
    }
    return nullptr;
}

// The first non-null of `keys`; it must be text.
std::optional<QString> firstText(const Json &object, Keys keys) {
    // The search ends at the first non-null value, so a number under "plot" is not made good by a
    // text under "description".
    for (const char *key : keys) {
        const Json *value = json::find(object, key);
        if (value && !value->is_null())
            return json::readOptText(*value, key);
    }
    return std::nullopt;
}

// Text made of blanks alone becomes an empty text and not none, so callers that need content also
// test for emptiness.
std::optional<QString> firstTrimmed(const Json &object, Keys keys) {
    std::optional<QString> text = firstText(object, keys);
    if (text)
        *text = text->trimmed();
    return text;
}

std::optional<std::int64_t> firstInt(const Json &object, Keys keys) { return catalogIntFromJson(object, keys); }

// Stricter than finiteNumber: a text such as "7.5" is a wrong kind here, while a missing or null
// value is simply none.
std::optional<double> realValue(const Json &object, const char *key) {
    const Json *value = json::find(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_number())
        json::throwWrongKind(key, "number", *value);
    return value->get<double>();
}

QStringList firstStringList(const Json &object, Keys keys) {
    const Json *value = presentValue(object, keys);
    return value ? catalogStringListFromJson(*value) : QStringList();
}

// When the first non-null key holds something other than an array, the later keys are not tried.
const Json *firstArray(const Json &object, Keys keys) {
    const Json *value = presentValue(object, keys);
    return value && value->is_array() ? value : nullptr;
}

// A real number from a JSON number or a text that reads as one; finite only.
std::optional<double> finiteNumber(const Json *value) {
    if (!value)
        return std::nullopt;
    double number = 0;
    if (value->is_number()) {
        number = value->get<double>();
    } else if (value->is_string()) {
        bool ok = false;
        number = json::toQString(value->get_ref<const std::string &>()).trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Needed after the text branch too, since QString reads "inf" and "nan" as numbers.
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

// Reads an id that may be written as number or text. 3.7 is cut to 3, " 21 " gives 21, and zero,
// negative numbers and "21.0" as text give none.
std::optional<std::int64_t> positiveInt(const Json *value) {
    if (!value)
        return std::nullopt;
    std::int64_t number = 0;
    if (value->is_number()) {
        // The range is tested on the double first, because converting a real number outside the
        // 64-bit range is undefined behaviour. The bound sits a little inside that range.
        const double real = value->get<double>();
        if (!std::isfinite(real) || real >= 9.2e18 || real <= -9.2e18)
            return std::nullopt;
        // Integers are read directly, since a double cannot hold each integer above 2^53 exactly.
        number = value->is_number_integer() ? value->get<std::int64_t>() : static_cast<std::int64_t>(real);
    } else if (value->is_string()) {
        bool ok = false;
        number = json::toQString(value->get_ref<const std::string &>()).trimmed().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return number > 0 ? std::optional<std::int64_t>(number) : std::nullopt;
}

std::optional<std::int64_t> anilistIdFrom(const Json &item, const QString &id) {
    // The first key that is present; when it gives no id, the item id may.
    for (const char *key : {"anilistId", "anilist_id", "anilist"}) {
        const Json *value = json::find(item, key);
        if (!value || value->is_null())
            continue;
        if (const std::optional<std::int64_t> number = positiveInt(value))
            return number;
        break;
    }
    // The whole id has to match: "AniList:21" gives 21, "anilist-21-v0" gives nothing.
    static const QRegularExpression kPattern(QStringLiteral("^anilist[-:](\\d+)$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = kPattern.match(id.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    // A run of digits too long for 64 bits matches the pattern but fails here.
    bool ok = false;
    const std::int64_t number = match.captured(1).toLongLong(&ok);
    return ok && number > 0 ? std::optional<std::int64_t>(number) : std::nullopt;
}

// Compares with the table's own names after trimming and lower-casing. A missing or unknown kind
// counts as vod, so such an item then needs an address or variants to be kept.
MediaKind kindFrom(const std::optional<QString> &text) {
    const QString name = text.value_or(QString()).trimmed().toLower();
    for (MediaKind kind : {MediaKind::vod, MediaKind::live, MediaKind::series, MediaKind::catchup, MediaKind::local,
                           MediaKind::network}) {
        if (name == kMediaKindNames.name(kind))
            return kind;
    }
    return MediaKind::vod;
}

bool blank(const std::optional<QString> &text) { return !text || text->isEmpty(); }

// The item's playback headers over the inherited ones, with its DRM hint.
StringMap headersOf(const Json &object, const StringMap &inherit) {
    StringMap headers = catalogPlaybackHeadersFromJson(object, inherit);
    if (const std::optional<DrmKind> drm = drmKindFromCatalogJson(object))
        headers = mergePlaybackHeaders(headers, drmHintHeadersFor(*drm));
    return headers;
}

// A reference resolved against a served document's address; a drive-letter
// or backslash path names a file on some computer and gives nothing.
QString resolvedAgainst(const QString &url, const QString &base) {
    // Has to come before the scheme test, because "C:/a.mp4" would otherwise read as an address
    // with the scheme "C".
    if (Uri::isDriveLetterPath(url) || url.startsWith(u'\\'))
        return QString();
    // A complete address needs no base, so it is returned before the base is looked at.
    if (const std::optional<Uri> uri = Uri::parse(url); uri && !uri->scheme().isEmpty())
        return url;
    if (base.trimmed().isEmpty())
        return QString();
    // Normal relative resolution: "media/a.mp4" in a document at "/lists/main.json" becomes
    // "/lists/media/a.mp4".
    const QUrl resolved = QUrl(base.trimmed()).resolved(QUrl(url));
    return resolved.isValid() ? resolved.toString(QUrl::FullyEncoded) : QString();
}

// Takes a plain path or a form that tryLocalFilePath understands; "/media/lists/main.json" gives
// "/media/lists". An empty result tells the callers to leave the address as it is.
QString localBaseDir(const QString &filePath) {
    if (filePath.isEmpty())
        return QString();
    const std::optional<QString> path = LocalSourcePath::tryLocalFilePath(filePath);
    return QFileInfo(path.value_or(filePath)).absolutePath();
}

// One item's fields, read once; rows are built from them.
struct ItemFields {
    QString id;
    QString title;
    MediaKind kind = MediaKind::vod;
    std::optional<QString> subtitle;
    std::optional<std::chrono::milliseconds> duration;
    std::optional<QString> posterUrl;
    std::optional<QString> thumbnailUrl;
    std::optional<QString> backdropUrl;
    std::optional<QString> group;
    QStringList genres;
    QStringList audioLanguages;
    QStringList subtitleLanguages;
    QList<ExternalSubtitle> subtitles;
    QList<ExternalAudio> audioTracks;
    StringMap headers;
    QList<MediaSegment> segments;
    QStringList tags;
    QString vastUrl;
    QList<CastMember> cast;
    QList<SeriesSeasonDetails> seasons;
    std::optional<QString> trailerUrl;
    std::optional<QString> trailerKey;
    std::optional<QString> seriesId;
    std::optional<std::int64_t> year;
    std::optional<QString> releaseDate;
    std::optional<std::int64_t> anilistId;
    std::optional<QString> torrentFile;
    std::optional<std::int64_t> tmdbId;
    std::optional<QString> imdbId;
    std::optional<std::int64_t> tvdbId;
    std::optional<QString> plot;
    std::optional<QString> contentRating;
    bool isAdult = false;
    std::optional<QString> studio;
    std::optional<QString> originalTitle;
    std::optional<double> rating;
    std::optional<double> popularity;
    std::optional<QString> channelId;
    std::optional<QString> streamId;
    std::optional<QString> epgChannelId;
    std::int64_t catchupDays = 0;
    std::optional<std::int64_t> seasonNumber;
    std::optional<std::int64_t> episodeNumber;
    std::optional<QString> resolution;
    std::optional<QString> videoCodec;
    std::optional<QString> audioCodec;
    std::optional<QString> hdr;
    std::optional<DateTime> updatedAt;
};

// What a play variant may change of its row.
struct RowOverrides {
    // The id and the address are taken over by playableRow as they stand, so both must be filled.
    // The optional fields below replace the item's value just when they are set.
    QString id;
    QString playUrl;
    std::optional<QString> label;
    std::optional<QString> resolution;
    std::optional<QString> videoCodec;
    std::optional<QString> audioCodec;
    std::optional<QString> hdr;
    StringMap extraHeaders;
    std::optional<QString> torrentFile;
    std::optional<QStringList> audioLanguages;
    std::optional<QStringList> subtitleLanguages;
    std::optional<QList<ExternalSubtitle>> subtitles;
    std::optional<QList<ExternalAudio>> audioTracks;
};

// The fields that series rows and playable rows share. The address stays empty, and duration,
// tracks, segments and episode numbers are left to playableRow.
MediaItem baseRow(const ItemFields &f, const std::optional<QString> &sourceId) {
    MediaItem row(f.id, f.title, QString(), f.kind, MediaOrigin::customCatalog);
    row.subtitle = f.subtitle;
    row.posterUrl = f.posterUrl;
    row.thumbnailUrl = f.thumbnailUrl;
    row.backdropUrl = f.backdropUrl;
    row.group = f.group;
    row.sourceId = sourceId;
    row.tmdbId = f.tmdbId;
    row.anilistId = f.anilistId;
    row.imdbId = f.imdbId;
    row.tvdbId = f.tvdbId;
    row.plot = f.plot;
    row.genres = f.genres;
    row.rating = f.rating;
    row.popularity = f.popularity;
    row.year = f.year;
    row.audioLanguages = f.audioLanguages;
    row.subtitleLanguages = f.subtitleLanguages;
    row.httpHeaders = f.headers;
    row.trailerUrl = f.trailerUrl;
    row.contentRating = f.contentRating;
    row.isAdult = f.isAdult;
    row.studio = f.studio;
    row.originalTitle = f.originalTitle;
    row.releaseDate = f.releaseDate;
    row.tags = f.tags;
    row.updatedAt = f.updatedAt;
    row.vastUrl = f.vastUrl;
    return row;
}

// Puts one address of the item over the shared fields, so several rows can come from one
// ItemFields. Plain variants and single-address items pass overrides with just id and address, and
// then the item's values stand.
MediaItem playableRow(const ItemFields &f, const std::optional<QString> &sourceId, const RowOverrides &o) {
    MediaItem row = baseRow(f, sourceId);
    row.id = o.id;
    row.playUrl = o.playUrl;
    // The label takes the place of the subtitle, which tells the rows of several variants apart.
    row.subtitle = o.label ? o.label : f.subtitle;
    row.duration = f.duration;
    row.channelId = f.channelId;
    row.streamId = f.streamId;
    row.epgChannelId = f.epgChannelId;
    row.catchupDays = f.catchupDays;
    row.seasonNumber = f.seasonNumber;
    row.episodeNumber = f.episodeNumber;
    row.seriesId = f.seriesId;
    row.torrentFile = o.torrentFile ? o.torrentFile : f.torrentFile;
    row.audioLanguages = o.audioLanguages.value_or(f.audioLanguages);
    row.subtitleLanguages = o.subtitleLanguages.value_or(f.subtitleLanguages);
    row.subtitles = o.subtitles.value_or(f.subtitles);
    row.audioTracks = o.audioTracks.value_or(f.audioTracks);
    // The item's headers already hold the inherited ones, so a variant passes in just what it
    // adds.
    row.httpHeaders = mergePlaybackHeaders(f.headers, o.extraHeaders);
    row.segments = f.segments;
    row.resolution = o.resolution ? o.resolution : f.resolution;
    row.videoCodec = o.videoCodec ? o.videoCodec : f.videoCodec;
    row.audioCodec = o.audioCodec ? o.audioCodec : f.audioCodec;
    row.hdr = o.hdr ? o.hdr : f.hdr;
    return row;
}

// Address texts and track objects with an address the document may hold.
template <typename Track> QList<Track> tracksFromJson(const Json &value, const CatalogDocumentLocation &location) {
    QList<Track> out;
    if (!value.is_array())
        return out;
    for (const Json &element : value) {
        Track track;
        if (element.is_string())
            track.url = json::toQString(element.get_ref<const std::string &>()).trimmed();
        else if (element.is_object())
            track = Track::fromJson(element);
        else
            continue;
        if (track.url.isEmpty())
            continue;
        // The track's own address is resolved the same way as a link, so in a served document it
        // must end up as http or https with a host.
        const std::optional<QString> url = location.linkAddress(track.url);
        if (!url)
            continue;
        track.url = *url;
        out.append(std::move(track));
    }
    return out;
}

bool emptyText(const std::optional<QString> &text) { return !text || text->isEmpty(); }

// Builds the detail record from the item's fields and the finished first row. `playable` is false
// for a series, which has no runtime or episode position of its own.
MediaDetails detailsFor(const ItemFields &f, const MediaItem &first, bool playable, const DateTime &now) {
    MediaDetails d;
    // Taken from the row and not from `f`, since a first variant may have an id of its own and the
    // record is stored under that id.
    d.id = first.id;
    d.title = first.title;
    d.mediaItemId = first.id;
    d.tmdbId = f.tmdbId;
    d.anilistId = f.anilistId;
    d.imdbId = f.imdbId;
    d.tvdbId = f.tvdbId;
    d.plot = f.plot;
    d.backdropUrl = f.backdropUrl;
    d.genres = f.genres;
    d.rating = f.rating;
    d.year = f.year;
    // A record without a poster shows the thumbnail instead; the row itself keeps its poster
    // unset.
    d.posterUrl = f.posterUrl ? f.posterUrl : f.thumbnailUrl;
    if (playable) {
        if (first.duration)
            d.runtime = std::chrono::duration_cast<std::chrono::microseconds>(*first.duration);
        d.seasonNumber = first.seasonNumber;
        d.episodeNumber = first.episodeNumber;
    }
    d.cast = f.cast;
    d.seasons = f.seasons;
    d.trailerUrl = f.trailerUrl;
    d.trailerKey = f.trailerKey;
    d.tags = f.tags;
    d.contentRating = f.contentRating;
    d.studio = f.studio;
    d.originalTitle = f.originalTitle;
    d.releaseDate = f.releaseDate;
    // Without a date in the document, the time of reading stands in.
    d.updatedAt = f.updatedAt ? f.updatedAt : std::optional<DateTime>(now);
    return d;
}

// Spares plain rows a detail record. Rating, genres or year alone do not call for one, because the
// row carries them already.
bool playableNeedsDetails(const ItemFields &f, const MediaItem &first) {
    return !f.cast.isEmpty() || !f.seasons.isEmpty() || f.anilistId || !emptyText(f.trailerUrl) ||
           !emptyText(f.trailerKey) || !f.tags.isEmpty() || !emptyText(first.plot) || !emptyText(first.posterUrl) ||
           !emptyText(first.contentRating) || !emptyText(first.studio) || !emptyText(first.originalTitle);
}

QString numberText(std::int64_t n) { return QString::number(n); }

} // namespace

// An empty result means that the address cannot be used here, and callers drop the item or variant
// on it.
QString CatalogDocumentLocation::playAddress(const QString &url) const {
    if (url.isEmpty())
        return url;
    switch (kind) {
    case Kind::bundled:
        return url;
    // Relative entries are resolved against the folder of the document. If no folder can be found,
    // the address stays unchanged.
    case Kind::localFile: {
        const QString dir = localBaseDir(address);
        return dir.isEmpty() ? url : LocalSourcePath::resolveEntryUrl(url, dir);
    }
    // A served document may not lead to a file on this computer: a drive-letter path resolves to
    // nothing, and the result also has to count as a network play address.
    case Kind::remote: {
        const QString resolved = resolvedAgainst(url, address);
        return LocalSourcePath::isNetworkPlayUrl(resolved) ? resolved : QString();
    }
    }
    return QString();
}

// For links that are fetched and not played, such as subtitle files. None means refused, while
// blank input gives an empty text, so callers sort out blanks beforehand.
std::optional<QString> CatalogDocumentLocation::linkAddress(const QString &url) const {
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty() || kind != Kind::remote) {
        if (kind == Kind::localFile && !trimmed.isEmpty()) {
            const QString dir = localBaseDir(address);
            return dir.isEmpty() ? trimmed : LocalSourcePath::resolveEntryUrl(trimmed, dir);
        }
        return trimmed;
    }
    const QString resolved = resolvedAgainst(trimmed, address);
    const std::optional<Uri> uri = Uri::parse(resolved);
    // A host is required as well, because a resolved text can have the right scheme and still name
    // no server.
    if (!uri || (uri->scheme() != QLatin1String("http") && uri->scheme() != QLatin1String("https")) ||
        uri->host().isEmpty())
        return std::nullopt;
    return resolved;
}

// Call this before reading a document; the other methods rely on the gates, the profile and the
// location set here.
void CatalogItemReader::begin(QHash<QString, CatalogClientGate> gates, std::optional<CatalogClientProfile> profile,
                              StringMap inheritPlayHeaders, CatalogDocumentLocation location) {
    m_gates = std::move(gates);
    m_profile = std::move(profile);
    m_inherited = std::move(inheritPlayHeaders);
    m_location = std::move(location);
    // Starting the counts afresh gives the same document the same generated ids on each reading.
    m_idOccurrences.clear();
}

// Combines three tests: the gate of the named source, the gate written on the entry itself, and
// the torrent capability its address needs. With no profile, nothing is refused.
bool CatalogItemReader::entryAllowed(const Json &entry, const std::optional<QString> &inheritSourceKey,
                                     const QString &playUrl) const {
    std::optional<QString> key = catalogSourceKeyFromJson(entry);
    // A source named on the entry replaces the inherited one; the two are not both applied.
    if (!key)
        key = inheritSourceKey;
    if (key) {
        const auto gate = m_gates.constFind(*key);
        // A key that matches no named source adds no condition.
        if (gate != m_gates.constEnd() && !catalogClientAllows(*gate, m_profile))
            return false;
    }
    if (!catalogClientAllows(CatalogClientGate::fromJson(entry), m_profile))
        return false;
    // Catches entries whose gate says nothing of torrents although the address is a magnet link or
    // a torrent file.
    if (!playUrl.isEmpty() && m_profile && playUrlRequiresTorrents(playUrl) &&
        !m_profile->hasCapability(QStringLiteral("torrents")))
        return false;
    return true;
}

// Makes an id from what the entry says, so it stays the same between readings as long as source,
// kind, title and address do. The separators keep neighbouring fields from running into each
// other.
QString CatalogItemReader::stableRowId(const std::optional<QString> &sourceId, MediaKind kind, const QString &title,
                                       const QString &playUrl) {
    Fnv1a64 key;
    key.add(sourceId.value_or(QString()));
    key.addSeparator();
    key.add(QString(kMediaKindNames.name(kind)));
    key.addSeparator();
    key.add(title);
    key.addSeparator();
    key.add(playUrl);
    // The copy carries on from the hash of the fields, while `key` stays as it was to look up the
    // count.
    Fnv1a64 id = key;
    id.addSeparator();
    // Rows with equal fields get 0, 1, 2 and so on mixed in, which gives them different ids. Their
    // ids therefore depend on the order among themselves.
    id.addUInt64(m_idOccurrences[key.value]++);
    // Sixteen hex digits, filled with zeros: the value 0xabc gives "cat-0000000000000abc".
    return QStringLiteral("cat-%1").arg(id.value, 16, 16, QLatin1Char('0'));
}

// Reads one entry in steps: tests for title, address and gates, then the fields, then the rows,
// then the details. None means that the entry is left out; a field of the wrong JSON kind can
// throw instead.
std::optional<CatalogParsedEntry> CatalogItemReader::parseItem(const Json &item,
                                                               const std::optional<QString> &sourceId) {
    if (!item.is_object())
        return std::nullopt;
    const std::optional<QString> title = firstTrimmed(item, {"title"});
    if (blank(title))
        return std::nullopt;
    ItemFields f;
    f.title = *title;
    f.kind = kindFrom(firstText(item, {"kind"}));
    const bool series = f.kind == MediaKind::series;
    // Resolved first, so that an address this document may not hold counts as missing in the tests
    // below.
    const QString playUrl = m_location.playAddress(firstTrimmed(item, {"playUrl", "url", "streamUrl"}).value_or(QString()));
    const Json *variants = presentValue(item, {"playVariants", "variants"});
    const bool hasVariants = variants && variants->is_array() && !variants->empty();
    // A series needs no address, as its episodes carry theirs. Anything else must offer an address
    // or at least one variant.
    if (!series && playUrl.isEmpty() && !hasVariants)
        return std::nullopt;
    const std::optional<QString> sourceKey = catalogSourceKeyFromJson(item);
    // For a series or an item with variants the address is held back, so that a torrent address
    // does not rule out variants the client can play. Each variant is tested on its own later.
    if (!entryAllowed(item, sourceKey, series || hasVariants ? QString() : playUrl))
        return std::nullopt;

    const std::optional<QString> id = firstText(item, {"id"});
    // Comes after the tests, so refused entries do not use up a count in stableRowId. An id of
    // blanks is replaced, but a usable one is kept untrimmed.
    f.id = id && !id->trimmed().isEmpty() ? *id : stableRowId(sourceId, f.kind, f.title, series ? QString() : playUrl);
    f.subtitle = firstText(item, {"subtitle"});
    if (const std::optional<std::int64_t> ms = firstInt(item, {"durationMs"}))
        f.duration = std::chrono::milliseconds(*ms);
    // The poster may fall back to the thumbnail key, and the thumbnail below to "poster", so an
    // entry with one picture fills both.
    f.posterUrl = firstText(item, {"posterUrl", "poster", "thumbnailUrl"});
    f.thumbnailUrl = firstText(item, {"thumbnailUrl", "poster", "still", "stillUrl", "image", "imageUrl", "logo"});
    f.backdropUrl = firstText(item, {"backdropUrl", "backdrop"});
    f.group = firstText(item, {"group", "category"});
    f.genres = firstStringList(item, {"genres"});
    f.audioLanguages = firstStringList(item, {"audioLanguages", "audio", "audioLangs"});
    f.subtitleLanguages = firstStringList(item, {"subtitleLanguages", "subLanguages", "subtitleLangs", "subs"});
    if (const Json *tracks = presentValue(item, {"subtitles", "externalSubtitles"}))
        f.subtitles = subtitlesFromJson(*tracks);
    if (const Json *tracks = presentValue(item, {"audioTracks", "externalAudio", "audioFiles"}))
        f.audioTracks = audioTracksFromJson(*tracks);
    // Must be set before the seasons are read, because the episodes inherit these headers.
    f.headers = headersOf(item, m_inherited);
    if (const Json *segments = json::find(item, "segments"))
        f.segments = catalogSegmentsFromJson(*segments);
    f.tags = firstStringList(item, {"tags"});
    f.vastUrl = vastUrlFromJson(item, true).value_or(QString());
    if (const Json *cast = json::find(item, "cast"))
        f.cast = parseCast(*cast);
    // Uses the final item id, from which episodes without an id build theirs.
    if (const Json *seasons = json::find(item, "seasons"))
        f.seasons = parseSeasons(*seasons, f.id, f.headers);
    f.trailerUrl = firstTrimmed(item, {"trailerUrl", "trailer"});
    f.trailerKey = firstTrimmed(item, {"trailerKey", "youtubeTrailer"});
    f.seriesId = firstTrimmed(item, {"seriesId", "parentId"});
    f.year = firstInt(item, {"year"});
    f.releaseDate = firstTrimmed(item, {"releaseDate"});
    f.anilistId = anilistIdFrom(item, f.id);
    f.torrentFile = firstTrimmed(item, {"torrentFile", "fileHint"});
    f.plot = firstText(item, {"plot", "description"});
    f.contentRating = firstTrimmed(item, {"contentRating", "certification"});
    f.studio = firstTrimmed(item, {"studio", "network"});
    f.originalTitle = firstTrimmed(item, {"originalTitle"});
    f.rating = realValue(item, "rating");
    f.popularity = parseCatalogItemPopularity(item);
    f.channelId = firstText(item, {"channelId"});
    f.streamId = firstText(item, {"streamId"});
    f.epgChannelId = firstText(item, {"epgChannelId"});
    f.catchupDays = firstInt(item, {"catchupDays"}).value_or(0);
    f.seasonNumber = firstInt(item, {"seasonNumber", "season"});
    f.episodeNumber = firstInt(item, {"episodeNumber", "episode"});
    f.resolution = firstTrimmed(item, {"resolution"});
    f.videoCodec = firstTrimmed(item, {"videoCodec"});
    f.audioCodec = firstTrimmed(item, {"audioCodec"});
    f.hdr = firstTrimmed(item, {"hdr"});
    if (const Json *updated = presentValue(item, {"updatedAt"}))
        f.updatedAt = DateTime::parseIso(json::textForm(*updated).trimmed());
    // The hints need id, title, tags and poster, so the lookups stand after those fields are read.
    ExternalIds::TmdbHints tmdbHints{f.id, f.title, f.tags, f.posterUrl, playUrl};
    f.tmdbId = ExternalIds::tmdbFromMap(item, tmdbHints);
    f.imdbId = ExternalIds::imdbFromMap(item, f.title, ExternalIds::ImdbHints{f.id, f.tags});
    // Null stands for "not stated"; the rating, genres and tags go along as hints, which is why
    // they are read earlier.
    const Json *adult = presentValue(item, {"adult", "isAdult", "is_adult"});
    f.isAdult = resolveIsAdult(adult ? *adult : Json(), AdultHints{f.contentRating, f.genres, std::nullopt, f.tags});

    // Read once, so the records of one entry share the same time.
    const DateTime now = DateTime::nowUtc(Clock::system());
    CatalogParsedEntry entry;
    if (series) {
        MediaItem row = baseRow(f, sourceId);
        // Episodes listed as separate rows may refer to a series by stream id. With "streamId"
        // "77", rows whose series id is "77" find this row in attachSiblingEpisodes.
        row.streamId = f.streamId ? f.streamId : std::optional<QString>(f.id);
        // Stored before the row is moved away, since the key and the record are read from it.
        entry.details.insert(row.id, detailsFor(f, row, false, now));
        entry.items.push_back(std::move(row));
        return entry;
    }

    if (hasVariants) {
        // Skipped elements are counted too, so a made id names the place in the array: if the
        // first variant is dropped, the second is still "-v1".
        qsizetype position = -1;
        for (const Json &variant : *variants) {
            ++position;
            RowOverrides o;
            const QString fallbackId = f.id + QStringLiteral("-v") + QString::number(position);
            if (variant.is_string()) {
                const QString url = m_location.playAddress(json::toQString(variant.get_ref<const std::string &>()).trimmed());
                // A plain text has no gate of its own, so the item is tested again, this time with
                // the address.
                if (url.isEmpty() || !entryAllowed(item, sourceKey, url))
                    continue;
                o.id = fallbackId;
                o.playUrl = url;
            } else if (variant.is_object()) {
                const QString url = m_location.playAddress(firstTrimmed(variant, {"playUrl", "url"}).value_or(QString()));
                // The variant's own gate applies here, with the item's source as fallback; the
                // item's gate has passed already.
                if (url.isEmpty() || !entryAllowed(variant, sourceKey, url))
                    continue;
                const std::optional<QString> ownId = firstText(variant, {"id"});
                o.id = ownId && !ownId->trimmed().isEmpty() ? *ownId : fallbackId;
                o.playUrl = url;
                o.label = firstTrimmed(variant, {"label", "title", "name", "resolution"});
                // An empty list leaves the override unset, so the item's languages stay. The same
                // holds for the subtitle languages and the tracks below.
                if (QStringList langs = firstStringList(variant, {"audioLanguages", "audio", "audioLangs"});
                    !langs.isEmpty())
                    o.audioLanguages = std::move(langs);
                if (QStringList langs =
                        firstStringList(variant, {"subtitleLanguages", "subLanguages", "subtitleLangs", "subs"});
                    !langs.isEmpty())
                    o.subtitleLanguages = std::move(langs);
                if (const Json *tracks = presentValue(variant, {"subtitles", "externalSubtitles"})) {
                    if (QList<ExternalSubtitle> subs = subtitlesFromJson(*tracks); !subs.isEmpty())
                        o.subtitles = std::move(subs);
                }
                if (const Json *tracks = presentValue(variant, {"audioTracks", "externalAudio", "audioFiles"})) {
                    if (QList<ExternalAudio> audio = audioTracksFromJson(*tracks); !audio.isEmpty())
                        o.audioTracks = std::move(audio);
                }
                o.resolution = firstTrimmed(variant, {"resolution"});
                o.videoCodec = firstTrimmed(variant, {"videoCodec"});
                o.audioCodec = firstTrimmed(variant, {"audioCodec"});
                o.hdr = firstTrimmed(variant, {"hdr"});
                o.torrentFile = firstTrimmed(variant, {"torrentFile", "fileHint"});
                // Nothing is inherited at this point, because playableRow merges these headers
                // with the item's.
                o.extraHeaders = headersOf(variant, {});
            } else {
                continue;
            }
            // Two variants of the same stream become one row, so an entry may give fewer rows than
            // it has variants.
            addOrMergeCatalogRow(entry.items, playableRow(f, sourceId, o));
        }
        // When no variant is left, the item's own address is the last resort. It needs its test
        // here because the earlier one was made without the address.
        if (entry.items.empty() && !playUrl.isEmpty() && entryAllowed(item, sourceKey, playUrl))
            entry.items.push_back(playableRow(f, sourceId, RowOverrides{f.id, playUrl}));
    } else {
        // No further test is needed; the address went through entryAllowed at the start.
        entry.items.push_back(playableRow(f, sourceId, RowOverrides{f.id, playUrl}));
    }
    if (entry.items.empty())
        return std::nullopt;

    const MediaItem &first = entry.items.front();
    // One record is built from the first row and shared by the others.
    if (playableNeedsDetails(f, first)) {
        const MediaDetails details = detailsFor(f, first, true, now);
        entry.details.insert(first.id, details);
        for (size_t i = 1; i < entry.items.size(); ++i) {
            MediaDetails copy = details;
            // The copies keep the id and title of the first row and differ in the row they belong
            // to.
            copy.mediaItemId = entry.items[i].id;
            entry.details.insert(entry.items[i].id, std::move(copy));
        }
    }
    return entry;
}

// Rows are added in document order. If an entry throws, the rows of the entries before it are
// already in the lists.
void CatalogItemReader::appendEntries(const Json &entries, const std::optional<QString> &sourceId,
                                      std::vector<MediaItem> &rows, QHash<QString, MediaDetails> &details) {
    for (const Json &element : entries) {
        if (!element.is_object())
            continue;
        std::optional<CatalogParsedEntry> entry = parseItem(element, sourceId);
        if (!entry)
            continue;
        for (MediaItem &row : entry->items)
            rows.push_back(std::move(row));
        // A record under an id that is already present replaces the earlier one.
        for (auto it = entry->details.begin(); it != entry->details.end(); ++it)
            details.insert(it.key(), std::move(it.value()));
    }
}

// Takes the seasons written inside a series item. Elements that are not objects are skipped; a
// season without episodes is kept.
QList<SeriesSeasonDetails> CatalogItemReader::parseSeasons(const Json &value, const QString &seriesId,
                                                           const StringMap &inheritPlayHeaders) const {
    QList<SeriesSeasonDetails> seasons;
    if (!value.is_array())
        return seasons;
    for (const Json &object : value) {
        if (!object.is_object())
            continue;
        SeriesSeasonDetails season;
        // Read before the episodes, which take this number when they state none. A season without
        // a number counts as 0.
        season.seasonNumber = firstInt(object, {"seasonNumber", "season"}).value_or(0);
        if (const Json *episodes = firstArray(object, {"episodes", "items"}))
            season.episodes = parseEpisodeList(*episodes, season.seasonNumber, seriesId, inheritPlayHeaders);
        const std::optional<QString> name = firstTrimmed(object, {"name"});
        // A missing name becomes "Season 2" for season number 2.
        season.name = name ? *name : QStringLiteral("Season ") + numberText(season.seasonNumber);
        season.posterUrl = firstText(object, {"posterUrl", "poster"});
        seasons.append(std::move(season));
    }
    return seasons;
}

// Headers pass down from item to episode to variant. An episode that never had an address is kept
// for its texts, while one whose addresses were all refused is dropped.
QList<SeriesEpisodeDetails> CatalogItemReader::parseEpisodeList(const Json &episodes, std::int64_t defaultSeason,
                                                                const QString &seriesId,
                                                                const StringMap &inheritPlayHeaders) const {
    QList<SeriesEpisodeDetails> out;
    if (!episodes.is_array())
        return out;
    for (const Json &object : episodes) {
        // Tests the episode's gates without an address; its addresses are tested one by one
        // further down.
        if (!object.is_object() || !entryAllowed(object, std::nullopt))
            continue;
        const std::optional<QString> sourceKey = catalogSourceKeyFromJson(object);
        SeriesEpisodeDetails e;
        e.httpHeaders = catalogPlaybackHeadersFromJson(object, inheritPlayHeaders);
        e.episodeNumber = firstInt(object, {"episodeNumber", "episode"}).value_or(0);
        // The episode's own number wins over that of the season it is listed in.
        e.seasonNumber = firstInt(object, {"seasonNumber", "season"}).value_or(defaultSeason);
        const std::optional<QString> id = firstText(object, {"id"});
        // For the series "show", season 2 and episode 5 give "show-s2e5".
        e.id = id && !id->trimmed().isEmpty() ? *id
                                               : seriesId + QStringLiteral("-s") + numberText(e.seasonNumber) +
                                                     u'e' + numberText(e.episodeNumber);
        const std::optional<QString> title = firstTrimmed(object, {"title"});
        e.title = title ? *title : QStringLiteral("Episode ") + numberText(e.episodeNumber);
        if (const std::optional<std::int64_t> ms = firstInt(object, {"durationMs"}))
            e.duration = std::chrono::milliseconds(*ms);

        const Json *variants = presentValue(object, {"playVariants", "variants"});
        // Remembers what the document offered, since `built` alone cannot tell "no variants
        // listed" from "all refused".
        const bool hadVariants = variants && variants->is_array() && !variants->empty();
        std::vector<EpisodePlayVariant> built;
        if (variants && variants->is_array()) {
            qsizetype position = -1;
            for (const Json &variant : *variants) {
                ++position;
                const QString fallbackId = e.id + QStringLiteral("-v") + QString::number(position);
                if (variant.is_string()) {
                    const QString url =
                        m_location.playAddress(json::toQString(variant.get_ref<const std::string &>()).trimmed());
                    // The episode stands in for the gate that a plain text cannot have.
                    if (url.isEmpty() || !entryAllowed(object, sourceKey, url))
                        continue;
                    EpisodePlayVariant v;
                    v.id = fallbackId;
                    // Labels count from 1 and ids from 0, so the first element has the id ending
                    // "-v0" and the label "Version 1".
                    v.label = QStringLiteral("Version ") + QString::number(position + 1);
                    v.playUrl = url;
                    v.httpHeaders = e.httpHeaders;
                    built.push_back(std::move(v));
                } else if (variant.is_object()) {
                    EpisodePlayVariant v = EpisodePlayVariant::fromJson(variant);
                    // The address comes raw from the variant reader and has to be resolved before
                    // it is tested.
                    v.playUrl = m_location.playAddress(v.playUrl);
                    if (v.playUrl.isEmpty() || !entryAllowed(variant, sourceKey, v.playUrl))
                        continue;
                    if (v.id.isEmpty())
                        v.id = fallbackId;
                    // Inherits from the episode, which has the item's headers in turn.
                    v.httpHeaders = catalogPlaybackHeadersFromJson(variant, e.httpHeaders);
                    built.push_back(std::move(v));
                }
            }
        }
        // Variants of the same stream are joined before the first one is used as a fallback below.
        const std::vector<EpisodePlayVariant> collapsed = VodGrouping::collapseEpisodeVariantsByStream(built);
        e.playVariants = QList<EpisodePlayVariant>(collapsed.begin(), collapsed.end());

        const std::optional<QString> rawUrl = firstTrimmed(object, {"playUrl", "url"});
        const bool hadUrl = rawUrl && !rawUrl->isEmpty();
        std::optional<QString> playUrl = rawUrl;
        if (hadUrl) {
            const QString kept = m_location.playAddress(*rawUrl);
            // An unusable or refused address becomes none, so that the first variant can take its
            // place.
            playUrl = kept.isEmpty() || !entryAllowed(object, sourceKey, kept) ? std::nullopt
                                                                               : std::optional<QString>(kept);
        }
        // An episode with a refused torrent address and one allowed variant plays that variant by
        // default.
        if (!playUrl && !e.playVariants.isEmpty())
            playUrl = e.playVariants.front().playUrl;
        const bool endsWithUrl = playUrl && !playUrl->isEmpty();
        // Drops an episode that offered something to play and has nothing left. Without the first
        // test, episodes that are announced but have no address yet would go as well.
        if ((hadUrl || hadVariants) && !endsWithUrl && e.playVariants.isEmpty())
            continue;
        e.playUrl = endsWithUrl ? playUrl : std::nullopt;
        e.plot = firstText(object, {"plot", "description"});
        e.thumbnailUrl = episodeThumbnailUrl(object);
        if (const Json *air = presentValue(object, {"airDate", "releaseDate", "air_date"}))
            e.airDate = SeriesEpisode::parseAirDate(*air);
        if (const std::optional<qint64> tmdb = ExternalIds::tmdbFromMap(object))
            e.tmdbId = *tmdb;
        e.torrentFile = firstTrimmed(object, {"torrentFile", "fileHint"});
        // An episode without a file hint takes that of its first variant; the resolution below
        // follows the same rule.
        if (!e.torrentFile && !e.playVariants.isEmpty())
            e.torrentFile = e.playVariants.front().torrentFile;
        e.resolution = firstTrimmed(object, {"resolution"});
        if (!e.resolution && !e.playVariants.isEmpty())
            e.resolution = e.playVariants.front().resolution;
        out.append(std::move(e));
    }
    return out;
}

// Differs from firstText in one way: a blank text does not end the search, so an empty
// "thumbnailUrl" still lets "still" be used.
std::optional<QString> CatalogItemReader::episodeThumbnailUrl(const Json &episode) {
    for (const char *key :
         {"thumbnailUrl", "poster", "posterUrl", "still", "stillUrl", "image", "imageUrl", "logo"}) {
        const Json *value = json::find(episode, key);
        if (!value || value->is_null())
            continue;
        const QString text = json::readText(*value, key).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

// Takes plain names and objects side by side; an element without a name is left out.
QList<CastMember> CatalogItemReader::parseCast(const Json &value) {
    QList<CastMember> cast;
    if (!value.is_array())
        return cast;
    std::int64_t position = -1;
    for (const Json &element : value) {
        // Skipped elements count as well, so for "A", blank and "B" the orders are 0 and 2. The
        // gaps do no harm to the sequence.
        ++position;
        CastMember member;
        if (element.is_string()) {
            member.name = json::toQString(element.get_ref<const std::string &>()).trimmed();
            if (member.name.isEmpty())
                continue;
            member.order = position;
        } else if (element.is_object()) {
            member.name = firstTrimmed(element, {"name"}).value_or(QString());
            if (member.name.isEmpty())
                continue;
            member.character = firstTrimmed(element, {"character", "role"});
            member.profileUrl = firstTrimmed(element, {"profileUrl", "image"});
            // A stated order wins, otherwise the place in the array is used.
            member.order = firstInt(element, {"order"}).value_or(position);
        } else {
            continue;
        }
        cast.append(std::move(member));
    }
    return cast;
}

QList<ExternalSubtitle> CatalogItemReader::subtitlesFromJson(const Json &value) const {
    return tracksFromJson<ExternalSubtitle>(value, m_location);
}

QList<ExternalAudio> CatalogItemReader::audioTracksFromJson(const Json &value) const {
    return tracksFromJson<ExternalAudio>(value, m_location);
}

// For catalogues that list episodes as rows pointing to a series id. Rows are grouped by that id,
// sorted into seasons and stored as details under it, joined with what the series row and an
// earlier record say. It needs the complete row list, as a series may stand after its episodes.
void CatalogItemReader::attachSiblingEpisodes(const std::vector<MediaItem> &items,
                                              QHash<QString, MediaDetails> &details, const DateTime &now) {
    // Keeps the series in order of first appearance, since a QHash has no fixed order.
    QStringList order;
    QHash<QString, std::vector<const MediaItem *>> groups;
    for (const MediaItem &row : items) {
        if (row.kind == MediaKind::series || !row.seriesId || row.seriesId->isEmpty())
            continue;
        auto group = groups.find(*row.seriesId);
        if (group == groups.end()) {
            order.append(*row.seriesId);
            group = groups.insert(*row.seriesId, {});
        }
        // The pointers lead into `items`, which must not change while the groups are in use.
        group->push_back(&row);
    }
    for (const QString &seriesId : order) {
        const auto existing = details.constFind(seriesId);
        const MediaDetails *held = existing != details.constEnd() ? &*existing : nullptr;
        // Seasons written in the document itself take precedence, and such a series is left
        // untouched.
        if (held && !held->seasons.isEmpty())
            continue;
        // The map sorts the seasons by number; the episode number is stored beside each episode as
        // its sort key.
        std::map<std::int64_t, std::vector<std::pair<std::int64_t, SeriesEpisodeDetails>>> bySeason;
        for (const MediaItem *row : groups.value(seriesId)) {
            SeriesEpisodeDetails e;
            e.id = row->id;
            // A row without a season goes to season 1. Without an episode number it counts as 0
            // and stands before episode 1.
            e.seasonNumber = row->seasonNumber.value_or(1);
            e.episodeNumber = row->episodeNumber.value_or(0);
            e.title = row->title;
            e.plot = row->plot;
            if (row->duration)
                e.duration = std::chrono::duration_cast<std::chrono::microseconds>(*row->duration);
            e.playUrl = row->playUrl;
            e.tmdbId = row->tmdbId;
            e.torrentFile = row->torrentFile;
            e.httpHeaders = row->httpHeaders;
            // Films and episodes prefer the poster, live rows the thumbnail. If the preferred
            // choices are blank, the poster is taken as it is, even unset.
            if (row->kind != MediaKind::live && !emptyText(row->posterUrl) && !row->posterUrl->trimmed().isEmpty())
                e.thumbnailUrl = row->posterUrl;
            else if (row->thumbnailUrl && !row->thumbnailUrl->trimmed().isEmpty())
                e.thumbnailUrl = row->thumbnailUrl;
            else
                e.thumbnailUrl = row->posterUrl;
            // std::move is just a cast here, and the pair copies the number before it takes the
            // details.
            bySeason[e.seasonNumber].emplace_back(e.episodeNumber, std::move(e));
        }
        QList<SeriesSeasonDetails> seasons;
        for (auto &[number, episodes] : bySeason) {
            // The stable sort leaves rows with the same episode number, such as several variants
            // of one episode, in their list order.
            std::stable_sort(episodes.begin(), episodes.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
            SeriesSeasonDetails season;
            season.seasonNumber = number;
            season.name = QStringLiteral("Season ") + numberText(number);
            for (auto &episode : episodes)
                season.episodes.append(std::move(episode.second));
            seasons.append(std::move(season));
        }
        const MediaItem *seriesRow = nullptr;
        // The first row that answers to the id is used, by row id or by stream id. There may be
        // none, and then the series is described by the earlier record or by its id alone.
        for (const MediaItem &row : items) {
            if (row.id == seriesId || (row.streamId && *row.streamId == seriesId)) {
                seriesRow = &row;
                break;
            }
        }
        // Takes the value of the series row if it is set, else that of the earlier record, else
        // none. Being set is what counts, so a rating of 0 in the row still wins.
        const auto pick = [&](auto fromRow, auto fromHeld) {
            using T = decltype(fromHeld(*held));
            if (seriesRow) {
                T value = fromRow(*seriesRow);
                if (value)
                    return value;
            }
            return held ? fromHeld(*held) : T();
        };
        MediaDetails d;
        d.id = seriesId;
        d.title = seriesRow ? seriesRow->title : (held ? held->title : seriesId);
        d.mediaItemId = seriesRow ? seriesRow->id : seriesId;
        d.tmdbId = pick([](const MediaItem &r) { return r.tmdbId; }, [](const MediaDetails &h) { return h.tmdbId; });
        d.imdbId = pick([](const MediaItem &r) { return r.imdbId; }, [](const MediaDetails &h) { return h.imdbId; });
        d.plot = pick([](const MediaItem &r) { return r.plot; }, [](const MediaDetails &h) { return h.plot; });
        d.posterUrl =
            pick([](const MediaItem &r) { return r.posterUrl; }, [](const MediaDetails &h) { return h.posterUrl; });
        d.backdropUrl = pick([](const MediaItem &r) { return r.backdropUrl; },
                             [](const MediaDetails &h) { return h.backdropUrl; });
        // Lists have no unset state, so an empty one takes that part; the tags below are chosen
        // the same way.
        d.genres = seriesRow && !seriesRow->genres.isEmpty() ? seriesRow->genres : (held ? held->genres : QStringList());
        d.rating = pick([](const MediaItem &r) { return r.rating; }, [](const MediaDetails &h) { return h.rating; });
        d.year = pick([](const MediaItem &r) { return r.year; }, [](const MediaDetails &h) { return h.year; });
        d.trailerUrl = pick([](const MediaItem &r) { return r.trailerUrl; },
                            [](const MediaDetails &h) { return h.trailerUrl; });
        d.tags = seriesRow && !seriesRow->tags.isEmpty() ? seriesRow->tags : (held ? held->tags : QStringList());
        d.contentRating = pick([](const MediaItem &r) { return r.contentRating; },
                               [](const MediaDetails &h) { return h.contentRating; });
        d.studio = pick([](const MediaItem &r) { return r.studio; }, [](const MediaDetails &h) { return h.studio; });
        d.originalTitle = pick([](const MediaItem &r) { return r.originalTitle; },
                               [](const MediaDetails &h) { return h.originalTitle; });
        d.releaseDate = pick([](const MediaItem &r) { return r.releaseDate; },
                             [](const MediaDetails &h) { return h.releaseDate; });
        // Rows carry no cast, so it can come just from the earlier record.
        d.cast = held ? held->cast : QList<CastMember>();
        d.seasons = std::move(seasons);
        d.updatedAt = now;
        // Has to be the last step: `held` points into this table, and an insert may move or
        // overwrite what it points to.
        details.insert(seriesId, std::move(d));
    }
}

// Null moves on to the next key, but a non-null value must be a JSON number. "2020" as text is a
// wrong kind and is not skipped.
std::optional<std::int64_t> catalogIntFromJson(const Json &object, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        const Json *value = json::find(object, key);
        if (!value || value->is_null())
            continue;
        if (!value->is_number())
            json::throwWrongKind(key, "number", *value);
        return json::readOptInt(*value, key);
    }
    return std::nullopt;
}

// Reads intro, recap, credits and preview marks. Milliseconds take precedence over seconds for
// both ends.
QList<MediaSegment> catalogSegmentsFromJson(const Json &value) {
    QList<MediaSegment> out;
    if (!value.is_array())
        return out;
    // Rounds to the nearest millisecond: 12.3456 seconds become 12346.
    const auto seconds = [](const Json &v) { return std::chrono::milliseconds(std::llround(v.get<double>() * 1000)); };
    for (const Json &object : value) {
        if (!object.is_object())
            continue;
        // The type is settled before the times are read, so a segment of an unknown type is
        // skipped even when its numbers are malformed.
        const QString type = firstTrimmed(object, {"type"}).value_or(QString()).toLower();
        MediaSegment segment;
        if (type == u"intro" || type == u"opening")
            segment.type = MediaSegmentType::intro;
        else if (type == u"recap")
            segment.type = MediaSegmentType::recap;
        else if (type == u"credits" || type == u"outro" || type == u"endcredits")
            segment.type = MediaSegmentType::credits;
        else if (type == u"preview")
            segment.type = MediaSegmentType::preview;
        else
            continue;
        if (const std::optional<std::int64_t> ms = firstInt(object, {"startMs"}))
            segment.start = std::chrono::milliseconds(*ms);
        else if (const std::optional<double> s = realValue(object, "start"))
            segment.start = seconds(Json(*s));
        // The end is read more leniently than the start: a value that is not a number gives 0
        // here, where the start would raise an error.
        if (const Json *endMs = presentValue(object, {"endMs"}))
            segment.end = endMs->is_number() ? std::chrono::milliseconds(json::readOptInt(*endMs, "endMs").value_or(0))
                                             : std::chrono::milliseconds(0);
        else if (const Json *end = presentValue(object, {"end"}))
            segment.end = end->is_number() ? seconds(*end) : std::chrono::milliseconds(0);
        segment.source = firstTrimmed(object, {"source"}).value_or(QStringLiteral("catalog"));
        segment.confidence = realValue(object, "confidence");
        out.append(std::move(segment));
    }
    return out;
}

// A direct popularity value is preferred to a rank. Unusable values do not throw; they just pass
// the turn to the next key.
std::optional<double> parseCatalogItemPopularity(const Json &item) {
    for (const char *key : {"popularity", "popular", "pop", "heat"}) {
        if (const Json *value = json::find(item, key)) {
            // Zero is accepted, while a negative number is passed over like a missing one.
            if (const std::optional<double> number = finiteNumber(value); number && *number >= 0)
                return number;
        }
    }
    for (const char *key : {"popularityRank", "popularity_rank", "popularRank"}) {
        if (const Json *value = json::find(item, key)) {
            if (const std::optional<double> rank = finiteNumber(value); rank && *rank >= 1)
                return 1.0 / *rank;
        }
    }
    return std::nullopt;
}

void addOrMergeCatalogRow(std::vector<MediaItem> &rows, const MediaItem &item) {
    // A row whose stream cannot be identified is not compared with others and is simply added.
    if (const std::optional<QString> identity = VodGrouping::streamIdentity(item)) {
        for (MediaItem &row : rows) {
            if (VodGrouping::streamIdentity(row) == identity) {
                // The merged row stays in the place of the earlier one, so the order of the list
                // does not change.
                row = VodGrouping::mergeSameStreamEditions(row, item);
                return;
            }
        }
    }
    rows.push_back(item);
}

} // namespace kivo
