// Episode items and play variants of the on-demand part.
#include "providers/library/vod/library_vod_episodes.h"

#include "models/iptv_source.h"
#include "models/media_details.h"
#include "models/playback_preferences.h"
#include "models/xtream_credentials.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_locale.h"
#include "providers/library/library_state.h"
#include "providers/library/settings/profile_playback_settings.h"
#include "providers/library/sources/library_catalog_sources.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library/vod/library_vod_shells.h"
#include "providers/library/vod/library_vod_titles.h"
#include "providers/library_provider.h"
#include "services/iptv/vod_grouping.h"
#include "services/iptv/xtream/xtream_client.h"
#include "services/playback/playback_headers.h"
#include "services/storage/library_store.h"

#include <QPointer>
#include <array>

namespace kivo {
namespace {

// Marks a variant id that names a quality tier rather than a stream. epQualityTiers builds ids
// with it, preferredEpisodeVariant tests for it and episodeMediaItem cuts it off to get the tier
// name back, so all three must keep using this constant. A tier id already held in the preferences
// would stop matching if the text changed.
const QString kEpTierPrefix = QStringLiteral("msq-");
const QString kEpDot = QStringLiteral(" · ");

// One selectable media-server quality. The texts are UTF-8 char pointers so that the table can be
// constexpr; they contain non-ASCII characters and must be decoded with QString::fromUtf8.
struct EpTier {
    MediaServerStreamQuality quality;
    const char *label;
    const char *subtitle;
};
// The order matters twice: variants are offered in this order, and the first entry is what
// epTierOf falls back to.
constexpr std::array<EpTier, 5> kEpTiers{{
    {MediaServerStreamQuality::original, "Original",
     "Direct play when possible — best quality, more bandwidth"},
    {MediaServerStreamQuality::high, "High (1080p)", "~20 Mbps"},
    {MediaServerStreamQuality::medium, "Medium (720p)", "~8 Mbps"},
    {MediaServerStreamQuality::low, "Low (480p)", "~3 Mbps"},
    {MediaServerStreamQuality::dataSaver, "Data saver (360p)", "~1.5 Mbps"},
}};

// A quality missing from the table yields the first entry, so callers always get a valid
// reference; it points into the static table and never dangles.
const EpTier &epTierOf(MediaServerStreamQuality quality) {
    for (const EpTier &tier : kEpTiers)
        if (tier.quality == quality)
            return tier;
    return kEpTiers.front();
}

// These variants carry no play address. Choosing one therefore does not give episodeMediaItem a
// URL; the choice is read back from the id and ends up in the item's resolution.
QList<EpisodePlayVariant> epQualityTiers() {
    QList<EpisodePlayVariant> out;
    for (const EpTier &tier : kEpTiers) {
        EpisodePlayVariant v;
        v.id = kEpTierPrefix + MediaServerStreamQualityX::name(tier.quality);
        v.label = QString::fromUtf8(tier.label);
        v.subtitle = QString::fromUtf8(tier.subtitle);
        out.append(std::move(v));
    }
    return out;
}

bool epIsMediaServer(MediaOrigin origin) {
    return origin == MediaOrigin::plex || origin == MediaOrigin::jellyfin || origin == MediaOrigin::emby;
}

// The stream id wins over the item id. Preference keys and the seriesId of episode items are built
// from this value, so changing the choice would orphan the stored preferences.
QString epSeriesKey(const MediaItem &series) {
    return series.streamId.value_or(series.id);
}

QString epTrimmed(const std::optional<QString> &text) {
    return text ? text->trimmed() : QString();
}

// Only the test trims: a text that passes is returned with its surrounding spaces.
std::optional<QString> epNonBlank(const std::optional<QString> &text) {
    return text && !text->trimmed().isEmpty() ? text : std::nullopt;
}

// Linear search for the first entry with the key. The pointer refers into `map`, so it must not be
// used after the map is changed, moved or destroyed.
const QString *epMapValue(const StringMap &map, const QString &key) {
    for (const auto &[k, v] : map)
        if (k == key)
            return &v;
    return nullptr;
}

// Works on its own copy: an existing key keeps its position and gets the new value, a new one goes
// to the end, so no duplicate key is introduced.
StringMap epWithEntry(StringMap map, const QString &key, const QString &value) {
    for (auto &entry : map)
        if (entry.first == key) {
            entry.second = value;
            return map;
        }
    map.append({key, value});
    return map;
}

// The cast truncates toward zero, so 1,999 µs becomes 1 ms; an unknown duration stays unknown
// instead of turning into 0.
std::optional<std::chrono::milliseconds> epMs(const std::optional<std::chrono::microseconds> &us) {
    if (!us)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(*us);
}

// VodGrouping works on std::vector while the models hold QList; this and epList copy between the
// two.
std::vector<EpisodePlayVariant> epVector(const QList<EpisodePlayVariant> &list) {
    return std::vector<EpisodePlayVariant>(list.begin(), list.end());
}

QList<EpisodePlayVariant> epList(const std::vector<EpisodePlayVariant> &list) {
    return QList<EpisodePlayVariant>(list.begin(), list.end());
}

// The fields every item of a source row shares.
MediaItem epRowItem(const SeriesEpisode &episode, const MediaItem &series, QString id, QString playUrl,
                    MediaOrigin origin, QString subtitle) {
    // Poster, backdrop, IMDb id, plot and headers are left unset here; the branches of
    // episodeMediaItem that want them add them afterwards. The stream id keeps the bare episode id
    // even when `id` is a composed one.
    MediaItem m(std::move(id), episode.title, std::move(playUrl), MediaKind::vod, origin);
    m.subtitle = std::move(subtitle);
    m.thumbnailUrl = episode.thumbnailUrl ? episode.thumbnailUrl : series.thumbnailUrl;
    m.group = series.group;
    m.duration = epMs(episode.duration);
    m.streamId = episode.id;
    m.sourceId = series.sourceId;
    m.tmdbId = series.tmdbId;
    m.anilistId = series.anilistId;
    m.seasonNumber = episode.seasonNumber;
    m.episodeNumber = episode.episodeNumber;
    m.seriesId = epSeriesKey(series);
    return m;
}

} // namespace

LibraryVodEpisodes::LibraryVodEpisodes(LibraryProvider &library, LibraryVod &vod)
    : m_library(library), m_vod(vod) {}

// Looks only at details already cached and loads nothing, so an empty result can mean either that
// the series has no cached details or that no row has exactly this id.
std::optional<SeriesEpisodeDetails>
LibraryVodEpisodes::episodeDetailsFromSeriesCache(const MediaItem &series, const QString &episodeId) const {
    const std::optional<MediaDetails> details = m_vod.titles().seriesCachedDetails(series);
    if (!details)
        return std::nullopt;
    for (const SeriesSeasonDetails &season : details->seasons)
        for (const SeriesEpisodeDetails &row : season.episodes)
            if (row.id == episodeId)
                return row;
    return std::nullopt;
}

// Synchronous and free of lookups, so it can be called repeatedly. A hit replaces the whole
// episode: fields the caller changed on `episode` are lost when a cached copy exists.
SeriesEpisode LibraryVodEpisodes::resolvedEpisodeFor(const SeriesEpisode &episode,
                                                     const MediaItem &series) const {
    const auto cached = m_vod.state().customCatalogEpisodeCache.constFind(
        LibraryVodTitles::customCatalogEpisodeCacheKey(series.sourceId, episode.id));
    if (cached != m_vod.state().customCatalogEpisodeCache.constEnd())
        return *cached;
    if (std::optional<SeriesEpisodeDetails> row = episodeDetailsFromSeriesCache(series, episode.id))
        return m_vod.titles().seriesEpisodeFromDetails(series, *row);
    return episode;
}

QList<EpisodePlayVariant> LibraryVodEpisodes::episodePlayVariants(const SeriesEpisode &episode,
                                                                  const MediaItem &series) const {
    const QList<EpisodePlayVariant> own = resolvedEpisodeFor(episode, series).effectiveVariants();
    // A single variant with an address is enough to treat the list as real streams and collapse
    // it. Without one, a media-server series gets the tiers, and any other gets its own list back
    // uncollapsed, possibly empty.
    for (const EpisodePlayVariant &v : own)
        if (!v.playUrl.trimmed().isEmpty())
            return epList(VodGrouping::collapseEpisodeVariantsByStream(epVector(own)));
    if (epIsMediaServer(series.origin))
        return epQualityTiers();
    return own;
}

// Built from the numbers and not from the episode id, so a saved choice survives a changed episode
// id. A series with stream id 42 gives "ep:42:s1:e3" for season 1, episode 3, without zero
// padding.
QString LibraryVodEpisodes::episodeVariantPreferenceKey(const SeriesEpisode &episode,
                                                        const MediaItem &series) {
    return QStringLiteral("ep:") + epSeriesKey(series) + QStringLiteral(":s") +
           QString::number(episode.seasonNumber) + QStringLiteral(":e") +
           QString::number(episode.episodeNumber);
}

QString LibraryVodEpisodes::episodeSeriesVersionKindPreferenceKey(const MediaItem &series) {
    return QStringLiteral("ep:") + epSeriesKey(series) + QStringLiteral(":versionKind");
}

std::optional<EpisodePlayVariant> LibraryVodEpisodes::preferredEpisodeVariant(const SeriesEpisode &episode,
                                                                              const MediaItem &series) const {
    const QList<EpisodePlayVariant> variants = episodePlayVariants(episode, series);
    if (variants.isEmpty())
        return std::nullopt;
    const StringMap &prefs = m_library.state().preferredVodVariants;
    // A saved id that is no longer among the variants is not an error; the choice falls through to
    // the next rule.
    if (const QString *saved = epMapValue(prefs, episodeVariantPreferenceKey(episode, series)))
        for (const EpisodePlayVariant &v : variants)
            if (v.id == *saved)
                return v;
    // The kind was stored by rememberSeriesEpisodeVersionKindFromPlaying, possibly from another
    // episode, so it is matched by kind and not by variant id. An empty kind counts as none.
    if (const QString *kind = epMapValue(prefs, episodeSeriesVersionKindPreferenceKey(series));
        kind && !kind->isEmpty())
        if (std::optional<EpisodePlayVariant> match =
                VodGrouping::matchEpisodeVariantKind(epVector(variants), *kind))
            return match;
    // Testing the first variant is enough, because epQualityTiers supplies a whole list of tiers
    // and is never mixed with stream variants.
    if (variants.front().id.startsWith(kEpTierPrefix)) {
        const QString wanted = kEpTierPrefix + MediaServerStreamQualityX::name(
                                                   m_library.playbackSettings().mediaServerStreamQuality());
        for (const EpisodePlayVariant &v : variants)
            if (v.id == wanted)
                return v;
    }
    VodGrouping::AffinityOptions options;
    options.preferredLangs = m_library.locale().preferredContentLangs();
    // Points into the local `variants`, which must stay unchanged until the copy is returned at
    // the end.
    const EpisodePlayVariant *best = &variants.front();
    int bestScore =
        VodGrouping::languagesAffinity(best->audioLanguages, best->subtitleLanguages, best->label, options);
    for (const EpisodePlayVariant &v : variants) {
        const int score =
            VodGrouping::languagesAffinity(v.audioLanguages, v.subtitleLanguages, v.label, options);
        // Strictly greater, so the list order decides ties: scores 2, 5, 5 pick the second
        // variant, not the third.
        if (score > bestScore) {
            best = &v;
            bestScore = score;
        }
    }
    return *best;
}

// Works in two stages. If the variant or the episode has an address, the item is built from it
// whatever the source kind. Otherwise the series' source is looked up and its kind decides what
// the item can be identified by. An empty result means no item could be formed, while a returned
// item may still be unplayable, so callers check it with episodeItemIsPlayable.
std::optional<MediaItem>
LibraryVodEpisodes::episodeMediaItem(const SeriesEpisode &given, const MediaItem &series,
                                     const std::optional<EpisodePlayVariant> &chosen) const {
    const SeriesEpisode episode = resolvedEpisodeFor(given, series);
    const std::optional<EpisodePlayVariant> variant =
        chosen ? chosen : preferredEpisodeVariant(episode, series);
    // A variant without an address, such as a quality tier, does not hide the episode's own
    // address.
    QString address = variant && !variant->playUrl.trimmed().isEmpty() ? variant->playUrl
                                                                       : episode.playUrl.value_or(QString());
    address = address.trimmed();
    const QString shortLabel = episode.shortLabel();

    if (!address.isEmpty()) {
        // A catalogue entry with the same id supplies what this function does not take from the
        // episode or variant: subtitles, audio tracks and segments. It is also a fallback for the
        // torrent file and the languages.
        std::optional<MediaItem> extras;
        if (m_library.catalog)
            for (const MediaItem &m : *m_library.catalog)
                if (m.id == episode.id) {
                    extras = m;
                    break;
                }
        QStringList parts{series.title, shortLabel};
        if (variant && !variant->displayLabel().isEmpty())
            parts << variant->displayLabel();
        MediaItem m(episode.id, episode.title, address, MediaKind::vod, series.origin);
        m.subtitle = parts.join(kEpDot);
        m.thumbnailUrl = episode.thumbnailUrl ? episode.thumbnailUrl : series.thumbnailUrl;
        m.posterUrl = series.posterUrl;
        m.backdropUrl = series.backdropUrl;
        m.group = series.group;
        m.duration = epMs(episode.duration);
        m.streamId = episode.id;
        m.sourceId = series.sourceId;
        m.tmdbId = series.tmdbId;
        m.anilistId = series.anilistId;
        m.imdbId = series.imdbId;
        m.seriesId = epSeriesKey(series);
        m.seasonNumber = episode.seasonNumber;
        m.episodeNumber = episode.episodeNumber;
        // The most specific source wins: the variant's file, then the episode's, then the
        // catalogue entry's. The variant's comes first because it belongs to the address chosen
        // above.
        m.torrentFile = variant && variant->torrentFile ? variant->torrentFile
                        : episode.torrentFile           ? episode.torrentFile
                        : extras                        ? extras->torrentFile
                                                        : std::nullopt;
        m.resolution = variant && variant->resolution ? variant->resolution : episode.resolution;
        if (variant) {
            m.videoCodec = variant->videoCodec;
            m.audioCodec = variant->audioCodec;
            m.hdr = variant->hdr;
        }
        // Shared by audio and subtitle languages so both follow one precedence: variant, catalogue
        // entry, series. An empty list counts as unknown and passes on to the next. Member
        // pointers are needed because the two types declare the fields separately.
        auto languages = [&](QStringList EpisodePlayVariant::*fromVariant, QStringList MediaItem::*fromItem) {
            if (variant && !((*variant).*fromVariant).isEmpty())
                return (*variant).*fromVariant;
            if (extras && !((*extras).*fromItem).isEmpty())
                return (*extras).*fromItem;
            return series.*fromItem;
        };
        m.audioLanguages = languages(&EpisodePlayVariant::audioLanguages, &MediaItem::audioLanguages);
        m.subtitleLanguages =
            languages(&EpisodePlayVariant::subtitleLanguages, &MediaItem::subtitleLanguages);
        if (extras) {
            m.subtitles = extras->subtitles;
            m.audioTracks = extras->audioTracks;
            m.segments = extras->segments;
        }
        // Headers are merged from the general to the specific: series, catalogue entry, episode,
        // variant. Keep this order when adding another layer.
        StringMap headers = series.httpHeaders;
        if (extras)
            headers = mergePlaybackHeaders(headers, extras->httpHeaders);
        headers = mergePlaybackHeaders(headers, episode.httpHeaders);
        if (variant)
            headers = mergePlaybackHeaders(headers, variant->httpHeaders);
        m.httpHeaders = std::move(headers);
        return m;
    }

    // From here on there is no address, so the item must be derived from the source; a series
    // without a source, or whose source is no longer found, gives nothing.
    if (!series.sourceId)
        return std::nullopt;
    const IptvSource *found = m_library.sources().sourceById(*series.sourceId);
    if (!found)
        return std::nullopt;
    const IptvSource &source = *found;
    const QString sourceId = *series.sourceId;
    const QString plain = series.title + kEpDot + shortLabel;

    // Media-server items leave without a play address. The server item id set below is what makes
    // episodeItemIsPlayable accept them, which is why a blank episode id is refused first.
    if (source.type == IptvSourceType::jellyfin || source.type == IptvSourceType::emby ||
        source.type == IptvSourceType::plex) {
        const QString episodeId = episode.id.trimmed();
        if (episodeId.isEmpty())
            return std::nullopt;
        const QString prefix = source.type == IptvSourceType::jellyfin ? QStringLiteral("jf")
                               : source.type == IptvSourceType::emby   ? QStringLiteral("emby")
                                                                       : QStringLiteral("plex");
        // A chosen tier overrides the quality setting. Its name is the variant id without the
        // prefix: for an id of "msq-" plus a name, the first four characters are dropped. Any
        // other variant, or none, leaves the decision to the setting.
        QString tierName;
        QString tierLabel;
        if (variant && variant->id.startsWith(kEpTierPrefix)) {
            tierName = variant->id.mid(kEpTierPrefix.size());
            tierLabel = variant->label;
        } else {
            const MediaServerStreamQuality quality = m_library.playbackSettings().mediaServerStreamQuality();
            tierName = MediaServerStreamQualityX::name(quality);
            tierLabel = QString::fromUtf8(epTierOf(quality).label);
        }
        // The id joins prefix, source and episode, for example "jf-src1-9" for episode 9 of source
        // src1, so equal episode ids on two servers stay apart.
        MediaItem m =
            epRowItem(episode, series, prefix + QLatin1Char('-') + sourceId + QLatin1Char('-') + episodeId,
                      QString(), series.origin, plain + kEpDot + tierLabel);
        m.streamId = episodeId;
        // Holds the name of the quality tier here, not a picture size as measured or listed for a
        // stream.
        m.resolution = tierName;
        m.serverItemId = episodeId;
        // The server's own id of the series is preferred; the general series key is used only when
        // the series has none.
        m.seriesId = series.serverItemId ? *series.serverItemId : epSeriesKey(series);
        m.posterUrl = series.posterUrl;
        m.backdropUrl = series.backdropUrl;
        m.imdbId = series.imdbId;
        m.plot = episode.plot;
        return m;
    }
    if (source.type == IptvSourceType::stalker) {
        const QString command = epTrimmed(episode.playUrl);
        if (command.isEmpty())
            return std::nullopt;
        return epRowItem(episode, series,
                         QStringLiteral("stalker-ep-") + sourceId + QLatin1Char('-') + episode.id, command,
                         MediaOrigin::iptvStalker, plain);
    }
    // The series' origin is enough to enter this branch, so it must stay ahead of the Xtream test.
    // The item has neither an address nor a server id: it describes the episode but fails
    // episodeItemIsPlayable, which lets ensureEpisodePlayable go on to a sibling edition.
    if (source.type == IptvSourceType::custom || series.origin == MediaOrigin::customCatalog) {
        MediaItem m = epRowItem(episode, series, episode.id, QString(), MediaOrigin::customCatalog, plain);
        m.posterUrl = series.posterUrl;
        m.backdropUrl = series.backdropUrl;
        m.imdbId = series.imdbId;
        m.plot = episode.plot;
        m.torrentFile = episode.torrentFile;
        m.resolution = episode.resolution;
        m.httpHeaders = mergePlaybackHeaders(series.httpHeaders, episode.httpHeaders);
        return m;
    }
    if (source.type == IptvSourceType::xtream) {
        // Stored without the account's credentials; they are put back when it plays.
        const QString url =
            stripXtreamCredentials(XtreamClient::seriesEpisodeUrl(episode.id, episode.extension, source));
        // The item id is composed, but the stream id stays the bare episode id. Code that matches
        // an item to a series row, such as playVariantsForEpisodeItem, therefore has to compare
        // both.
        return epRowItem(episode, series,
                         QStringLiteral("xtream-ep-") + sourceId + QLatin1Char('-') + episode.id, url,
                         MediaOrigin::iptvXtream, plain);
    }
    return std::nullopt;
}

// Returns the episode unchanged when it needs no lookup, does not come from a custom catalogue or
// has lost its source. The result may thus still lack an address, and callers must test the item
// made from it. The arguments are taken by value because the coroutine can outlive the caller's
// objects.
QCoro::Task<SeriesEpisode> LibraryVodEpisodes::resolveEpisodePlayback(SeriesEpisode given, MediaItem series) {
    const SeriesEpisode episode = resolvedEpisodeFor(given, series);
    if (!episode.needsPlaybackResolve()) {
        if (series.origin == MediaOrigin::customCatalog)
            m_vod.titles().markCustomCatalogSeriesWarm(series);
        co_return episode;
    }
    if (series.origin != MediaOrigin::customCatalog || !series.sourceId)
        co_return episode;
    const std::optional<IptvSource> source =
        m_library.sources().catalogs().customCatalogSourceFor(*series.sourceId);
    if (!source)
        co_return episode;
    const QString key = LibraryVodTitles::customCatalogEpisodeCacheKey(series.sourceId, given.id);
    const auto cached = m_vod.state().customCatalogEpisodeCache.constFind(key);
    if (cached != m_vod.state().customCatalogEpisodeCache.constEnd() && !cached->needsPlaybackResolve()) {
        m_vod.titles().markCustomCatalogSeriesWarm(series);
        co_return *cached;
    }
    // One lookup per key at a time: a second caller waits for the first.
    auto resolving = m_vod.titles().resolveCustomCatalogEpisode(key, episode, series, *source);
    co_return co_await resolving;
}

bool LibraryVodEpisodes::episodeItemIsPlayable(const std::optional<MediaItem> &item) {
    return item && (!item->playUrl.trimmed().isEmpty() || item->serverItemId);
}

QCoro::Task<std::optional<MediaItem>>
LibraryVodEpisodes::ensureEpisodePlayable(SeriesEpisode episode, MediaItem series,
                                          std::optional<EpisodePlayVariant> variant) {
    // The provider can be destroyed while a lookup is suspended, and QPointer then becomes null.
    // Each wait here that is followed by use of members must be followed by the gone() check,
    // since m_library and m_vod are plain references.
    QPointer<LibraryProvider> library(&m_library);
    // An explicitly chosen variant skips the downloaded copy. The callback is optional, and an
    // unset std::function tests false, so it must be checked before the call.
    if (!variant && offlineItemForEpisode)
        if (std::optional<MediaItem> offline = offlineItemForEpisode(episode, series))
            co_return offline;
    auto resolving = resolveEpisodePlayback(episode, series);
    const SeriesEpisode resolved = co_await resolving;
    if (gone(library))
        co_return std::nullopt;
    const std::optional<MediaItem> first = episodeMediaItem(resolved, series, variant);
    // With an explicit variant the item is returned even if it cannot be played: the user's pick
    // is not swapped for another edition.
    if (episodeItemIsPlayable(first) || variant)
        co_return first;

    // Held as a separate list of copies, so the loop does not depend on the index staying
    // unchanged across the waits inside it.
    const std::vector<MediaItem> siblings =
        VodGrouping::siblingSeriesShells(series, m_vod.index().vodFamilyLayoutFor(series).editions());
    for (const MediaItem &sibling : siblings) {
        try {
            auto trying = siblingEpisodeItem(episode, sibling);
            std::optional<MediaItem> item = co_await trying;
            if (gone(library))
                co_return std::nullopt;
            // An edition that lacks the episode or has no way to play it is passed over; the first
            // playable one in list order wins.
            if (!episodeItemIsPlayable(item))
                continue;
            auto preferring = m_vod.index().setPreferredVodVariant(sibling);
            co_await preferring;
            co_return item;
        } catch (...) {
            // A failing edition must not end the search, so the exception is dropped and the next
            // sibling is tried, unless the provider went away meanwhile.
            if (gone(library))
                co_return std::nullopt;
        }
    }
    // No sibling helped, so the original result is handed back. It may be empty or unplayable, and
    // the caller has to check.
    co_return first;
}

QCoro::Task<std::optional<MediaItem>> LibraryVodEpisodes::siblingEpisodeItem(SeriesEpisode episode,
                                                                             MediaItem sibling) {
    QPointer<LibraryProvider> library(&m_library);
    auto loading = m_vod.titles().loadSeriesInfo(sibling);
    const SeriesInfo info = co_await loading;
    if (gone(library))
        co_return std::nullopt;
    // Matched by season and episode number, because the episode id belongs to the edition it came
    // from and need not exist in the sibling.
    std::optional<SeriesEpisode> found = info.episodeAt(episode.seasonNumber, episode.episodeNumber);
    // A custom catalogue may not have this season's episodes in the loaded info, so the season is
    // requested once and searched again. If that request gives nothing, the first info is used,
    // and the episode stays missing.
    if (!found && sibling.origin == MediaOrigin::customCatalog) {
        auto season = m_vod.titles().ensureSeasonEpisodes(episode.seasonNumber, sibling);
        const std::optional<SeriesInfo> more = co_await season;
        if (gone(library))
            co_return std::nullopt;
        found = (more ? *more : info).episodeAt(episode.seasonNumber, episode.episodeNumber);
    }
    if (!found)
        co_return std::nullopt;
    auto resolving = resolveEpisodePlayback(*found, sibling);
    const SeriesEpisode resolved = co_await resolving;
    if (gone(library))
        co_return std::nullopt;
    // No variant is passed, so the sibling's own preference rules choose one; a variant id of the
    // first edition would have no meaning here.
    co_return episodeMediaItem(resolved, sibling);
}

QList<EpisodePlayVariant> LibraryVodEpisodes::playVariantsForEpisodeItem(const MediaItem &item) {
    const QString seriesId = epTrimmed(item.seriesId);
    if (!item.isEpisode() || seriesId.isEmpty())
        return {};
    std::optional<MediaDetails> details = m_vod.titles().cachedDetails({seriesId});
    if (!details)
        details = m_vod.titles().cachedDetails({item.detailsId.value_or(QString())});
    if (!details) {
        // A minimal series item carrying just the id, origin and source for the details lookup;
        // the id doubles as the title, and nothing of it is stored here.
        MediaItem bare(seriesId, seriesId, QString(), MediaKind::series, item.origin);
        bare.sourceId = item.sourceId;
        details = m_vod.titles().detailsFor(bare);
    }
    if (!details)
        return {};
    for (const SeriesSeasonDetails &season : details->seasons)
        for (const SeriesEpisodeDetails &row : season.episodes) {
            // Composed item ids differ from row ids: an item "xtream-ep-src1-9" matches row "9"
            // only through its stream id.
            if (row.id != item.id && row.id != item.streamId)
                continue;
            if (!row.playVariants.isEmpty())
                return epList(VodGrouping::collapseEpisodeVariantsByStream(epVector(row.playVariants)));
            // The matching row decides the outcome: without variants and without an address the
            // answer is empty, and the search does not continue in later seasons.
            const QString url = epTrimmed(row.playUrl);
            if (url.isEmpty())
                return {};
            // A row with only a plain address is presented as a single variant, so callers need no
            // separate case. Its id is the episode's id.
            EpisodePlayVariant one;
            one.id = row.id;
            one.label = epNonBlank(row.resolution) ? *row.resolution : QStringLiteral("Default");
            one.playUrl = url;
            one.resolution = row.resolution;
            one.torrentFile = row.torrentFile;
            one.httpHeaders = row.httpHeaders;
            return {one};
        }
    return {};
}

// Works out which variant is playing, reduces it to its kind and stores that under the series,
// where preferredEpisodeVariant finds it for other episodes. Nothing is stored when the numbers,
// the series or the variant cannot be determined.
QCoro::Task<> LibraryVodEpisodes::rememberSeriesEpisodeVersionKindFromPlaying(MediaItem playing) {
    if (!playing.isEpisode() || !playing.seasonNumber || !playing.episodeNumber)
        co_return;
    const std::optional<MediaItem> series = m_vod.shells().seriesForEpisode(playing);
    if (!series)
        co_return;
    // Rebuilt from the playing item in case the series has no cached copy of the episode;
    // resolvedEpisodeFor replaces it if there is one. The stream id is preferred as id because
    // cached rows use the bare episode id.
    SeriesEpisode provisional;
    provisional.id = playing.streamId.value_or(playing.id);
    provisional.seasonNumber = *playing.seasonNumber;
    provisional.episodeNumber = *playing.episodeNumber;
    provisional.title = playing.title;
    provisional.extension = QStringLiteral("mp4");
    provisional.playUrl = playing.playUrl;
    provisional.playVariants = playVariantsForEpisodeItem(playing);
    const SeriesEpisode episode = resolvedEpisodeFor(provisional, *series);
    const QList<EpisodePlayVariant> variants = episodePlayVariants(episode, *series);
    if (variants.isEmpty())
        co_return;
    // The address identifies the variant most directly. Items without one, as from media servers,
    // or with an unknown one fall back to the choice saved for this very episode.
    const EpisodePlayVariant *played = nullptr;
    if (const QString url = playing.playUrl.trimmed(); !url.isEmpty())
        for (const EpisodePlayVariant &v : variants)
            if (v.playUrl.trimmed() == url) {
                played = &v;
                break;
            }
    StringMap prefs = m_library.state().preferredVodVariants;
    if (!played)
        if (const QString *saved = epMapValue(prefs, episodeVariantPreferenceKey(episode, *series)))
            for (const EpisodePlayVariant &v : variants)
                if (v.id == *saved) {
                    played = &v;
                    break;
                }
    // Without a recognised variant the remembered kind is left alone rather than overwritten with
    // a guess.
    if (!played)
        co_return;
    const QString kind = VodGrouping::episodeVariantKindKey(*played);
    const QString key = episodeSeriesVersionKindPreferenceKey(*series);
    // An unchanged kind ends here and avoids a needless write each time an episode plays. `held`
    // points into `prefs` and is out of scope before the map is moved below.
    if (const QString *held = epMapValue(prefs, key); held && *held == kind)
        co_return;
    prefs = epWithEntry(std::move(prefs), key, kind);
    // The shared state is updated before the save suspends, so a choice made in the meantime
    // already sees the new kind. After the wait no member is touched, which is why no gone() check
    // follows.
    m_library.state().preferredVodVariants = prefs;
    LibraryStore store = m_library.store();
    co_await store.savePreferredVodVariants(std::move(prefs));
}

} // namespace kivo
