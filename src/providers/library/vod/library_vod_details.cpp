// Title details: the item's source, its own fields, the chosen metadata
// service and TMDB gap filling; the details cache, the write-back onto the
// library's copies, the Xtream film refresh and the item-id index.
#include "providers/library/vod/library_vod_titles.h"

#include "providers/library/vod/library_vod.h"

#include "compat/detach.h"
#include "core/date_time.h"
#include "models/iptv_source.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/library_state.h"
#include "providers/library/network/library_network.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library/sources/library_media_servers.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library_provider.h"
#include "services/database/vod_catalog_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/ui_stall_watchdog.h"
#include "services/download/download_manager.h"
#include "services/iptv/vod_grouping.h"
#include "services/iptv/xtream/xtream_client.h"
#include "services/media_server/media_server_client.h"
#include "services/metadata/external_ids.h"
#include "services/metadata/metadata_match.h"
#include "services/metadata/tmdb_client.h"
#include "services/metadata/tmdb_enricher.h"
#include "services/simkl/simkl_enricher.h"
#include "services/storage/library_store.h"
#include "services/trakt/trakt_enricher.h"

#include "providers/library/vod/library_vod_values.h"

#include <QPointer>

namespace kivo {
namespace {

using vodvalues::blank;
using vodvalues::firstOf;

// An id of zero or below counts as no id, the same as an absent one.
bool hasTmdb(const std::optional<std::int64_t> &id) {
    return id && *id > 0;
}

// The tracker and TMDB keys of an item, after `first`, in lookup order.
QStringList detailsKeysOf(const MediaItem &item, QStringList first) {
    // TMDB numbers films and series separately and the item's id does not say which it is, so both
    // keys are tried, the film first: 42 gives "tmdb-movie-42" and "tmdb-tv-42".
    if (item.tmdbId) {
        const QString id = QString::number(*item.tmdbId);
        first << QStringLiteral("tmdb-movie-") + id << QStringLiteral("tmdb-tv-") + id;
    }
    // The prefixes here and for Trakt below must match those cacheDetails writes, or records
    // stored under these ids would not be found.
    if (item.simklId)
        for (const char *kind : {"simkl-movie-", "simkl-tv-", "simkl-anime-"})
            first << QLatin1String(kind) + *item.simklId;
    if (item.traktId)
        for (const char *kind : {"trakt-movie-", "trakt-show-"})
            first << QLatin1String(kind) + *item.traktId;
    return first;
}

// The details id is preferred because several items can point to one record through it; the item's
// own id serves otherwise.
QString ownDetailsKey(const MediaItem &item) {
    return item.detailsId.value_or(item.id);
}

// One filled field is enough for the item to serve as a base record when neither a catalogue nor a
// media server gave one.
bool hasOwnDetailFields(const MediaItem &item) {
    return !blank(item.plot) || !blank(item.posterUrl) || item.tmdbId || !item.genres.isEmpty() ||
           !blank(item.trailerUrl) || !item.tags.isEmpty() || !blank(item.contentRating);
}

template <typename T> std::optional<T> orCached(const std::optional<T> &own, const std::optional<T> &cached) {
    return own ? own : cached;
}

// Details made of the item's own fields, borrowing from its cached record.
MediaDetails detailsFromItem(const MediaItem &item, const std::optional<MediaDetails> &cached,
                             const DateTime &now) {
    MediaDetails d;
    // This id becomes the first cache key in cacheDetails. An item without a details id but with
    // TMDB id 42 is stored under "tmdb-movie-42".
    if (item.detailsId)
        d.id = *item.detailsId;
    else if (item.tmdbId)
        d.id = QStringLiteral("tmdb-movie-") + QString::number(*item.tmdbId);
    else
        d.id = item.id;
    d.title = VodGrouping::displayTitle(item);
    d.mediaItemId = item.id;
    d.tmdbId = item.tmdbId;
    d.anilistId = item.anilistId;
    d.imdbId = item.imdbId;
    d.tvdbId = item.tvdbId;
    d.plot = item.plot;
    d.backdropUrl = item.backdropUrl;
    d.genres = item.genres;
    d.rating = item.rating;
    d.year = item.year;
    // The thumbnail stands in when the item has no poster.
    d.posterUrl = item.posterUrl ? item.posterUrl : item.thumbnailUrl;
    if (item.duration)
        d.runtime = std::chrono::duration_cast<std::chrono::microseconds>(*item.duration);
    d.seasonNumber = item.seasonNumber;
    d.episodeNumber = item.episodeNumber;
    d.tags = item.tags;
    d.trailerUrl = item.trailerUrl;
    d.contentRating = item.contentRating;
    d.studio = item.studio;
    d.originalTitle = item.originalTitle;
    d.releaseDate = item.releaseDate;
    // Cast, trailer key and seasons come from the cached record alone, since nothing on the item
    // fills them here. For the other borrowed fields the item's own value goes first. Without this
    // step a rebuild would lose what an earlier lookup had found.
    if (cached) {
        d.cast = cached->cast;
        d.trailerUrl = orCached(item.trailerUrl, cached->trailerUrl);
        d.trailerKey = cached->trailerKey;
        d.seasons = cached->seasons;
        if (d.tags.isEmpty())
            d.tags = cached->tags;
        d.contentRating = orCached(item.contentRating, cached->contentRating);
        d.studio = orCached(item.studio, cached->studio);
        d.originalTitle = orCached(item.originalTitle, cached->originalTitle);
        d.releaseDate = orCached(item.releaseDate, cached->releaseDate);
    }
    d.updatedAt = now;
    return d;
}

// Replaces the first entry with the item's id in a new list; none when absent.
std::optional<std::pair<std::shared_ptr<const std::vector<MediaItem>>, MediaItem>>
replacedIn(const std::shared_ptr<const std::vector<MediaItem>> &list, const MediaItem &merged) {
    if (!list)
        return std::nullopt;
    const auto at =
        std::find_if(list->begin(), list->end(), [&](const MediaItem &m) { return m.id == merged.id; });
    if (at == list->end())
        return std::nullopt;
    // The old item is copied out because the caller drops the old list when it stores the new one,
    // and still compares ids afterwards.
    MediaItem old = *at;
    // The shared list is const, so the change goes into a full copy. Holders of the old pointer
    // keep a consistent list, and the new pointer tells itemById that its index is out of date.
    auto copy = std::make_shared<std::vector<MediaItem>>(*list);
    (*copy)[std::size_t(at - list->begin())] = merged;
    return std::make_pair(std::shared_ptr<const std::vector<MediaItem>>(std::move(copy)), std::move(old));
}

// Only the TMDB and IMDb ids count. A new plot or poster does not make the variant index stale.
bool identityDiffers(const MediaItem &a, const MediaItem &b) {
    return a.tmdbId != b.tmdbId || a.imdbId != b.imdbId;
}

// Ends a stall-watchdog span however the scope is left.
struct StallSpan {
    QString end;
    StallSpan(const QString &start, QString endName) : end(std::move(endName)) {
        UiStallWatchdog::mark(start);
    }
    // The destructor sets the end mark, so early returns and exceptions close the span too.
    ~StallSpan() { UiStallWatchdog::mark(end); }
};

} // namespace

// ---- Cache

LibraryVodTitles::LibraryVodTitles(LibraryProvider &library, LibraryVod &vod)
    : m_library(library), m_vod(vod), m_state(vod.state()) {}

LibraryVodTitles::~LibraryVodTitles() = default;

// Keys are tried in the order given and the first hit wins. Positions come from an index held in
// the shared VOD state, which this const method may rebuild on the way.
std::optional<MediaDetails> LibraryVodTitles::cachedDetails(const QStringList &keys) const {
    const auto &cache = m_library.state().detailsCache;
    auto rebuild = [&] {
        m_state.detailsKeyIndex.clear();
        m_state.detailsKeyIndex.reserve(cache.size());
        // When a key occurs twice the earlier entry is kept, as a search from the front would find
        // it.
        for (qsizetype i = 0; i < cache.size(); ++i)
            if (!m_state.detailsKeyIndex.contains(cache[i].first))
                m_state.detailsKeyIndex.insert(cache[i].first, i);
        m_state.detailsKeyIndexData = cache.constData();
        m_state.detailsKeyIndexSize = cache.size();
    };
    // Buffer address and length show cheaply whether the list was swapped since it was indexed.
    if (m_state.detailsKeyIndexData != cache.constData() || m_state.detailsKeyIndexSize != cache.size())
        rebuild();
    for (const QString &key : keys) {
        qsizetype at = m_state.detailsKeyIndex.value(key, -1);
        // The stored position is only a hint. If key A was at place 3 and that place now holds key
        // B, returning it would show another title's details.
        if (at >= 0 && (at >= cache.size() || cache[at].first != key)) {
            // The list was changed in place: index it again.
            rebuild();
            at = m_state.detailsKeyIndex.value(key, -1);
        }
        if (at >= 0)
            return cache[at].second;
    }
    return std::nullopt;
}

// Searches more widely than loadMediaDetailsBody does: after the details id it also tries the
// item's id and stream id, and only then the TMDB, Simkl and Trakt keys.
std::optional<MediaDetails> LibraryVodTitles::detailsFor(const MediaItem &item) const {
    QStringList first{ownDetailsKey(item), item.id};
    if (item.streamId)
        first << *item.streamId;
    return cachedDetails(detailsKeysOf(item, std::move(first)));
}

// One record is stored under several keys so that each of its ids can find it. Details
// "tmdb-movie-42" with media item x1 and Simkl id 7 give five entries: that id, x1, simkl-movie-7,
// simkl-tv-7 and simkl-anime-7.
void LibraryVodTitles::cacheDetails(const MediaDetails &details, bool notify) {
    QStringList keys{details.id};
    if (details.mediaItemId)
        keys << *details.mediaItemId;
    // A blank id is skipped after trimming. Otherwise unrelated titles would share the bare key
    // "simkl-movie-".
    const QString simkl = details.simklId.value_or(QString()).trimmed();
    if (!simkl.isEmpty())
        for (const char *kind : {"simkl-movie-", "simkl-tv-", "simkl-anime-"})
            keys << QLatin1String(kind) + simkl;
    const QString trakt = details.traktId.value_or(QString()).trimmed();
    if (!trakt.isEmpty())
        for (const char *kind : {"trakt-movie-", "trakt-show-"})
            keys << QLatin1String(kind) + trakt;

    QList<QPair<QString, MediaDetails>> entries;
    for (const QString &key : std::as_const(keys))
        entries.append({key, details});
    // The copy shares its buffer with the state until it is written to, so the edit lands in a new
    // buffer. cachedDetails notices the new address and indexes again.
    DetailsCacheList next = m_library.state().detailsCache;
    vodvalues::putEntries(next, entries);
    m_library.state().detailsCache = std::move(next);
    m_library.persist().schedulePersist(PersistTarget::detailsCache);
    // loadMediaDetailsBody passes false, because applyDetailsToCatalog notifies by itself when it
    // has replaced a copy in the library.
    if (notify)
        m_library.notifyListeners();
}

DetailsCacheList LibraryVodTitles::mergeCatalogDetails(const DetailsCacheList &existing,
                                                       const DetailsCacheList &incoming) {
    if (incoming.isEmpty())
        return existing;
    // Each incoming record is also filed under its media item id, if it has one. The loop reads
    // the incoming list and appends to the copy, so it does not walk a list that grows under it.
    QList<QPair<QString, MediaDetails>> entries = incoming;
    for (const auto &entry : incoming)
        if (entry.second.mediaItemId && !entry.second.mediaItemId->isEmpty())
            entries.append({*entry.second.mediaItemId, entry.second});
    DetailsCacheList out = existing;
    vodvalues::putEntries(out, entries);
    return out;
}

// Only swaps the list in. Saving and notifying are left to the caller, and the same goes for
// setSegmentCache.
void LibraryVodTitles::setDetailsCache(DetailsCacheList cache) {
    m_library.state().detailsCache = std::move(cache);
}

void LibraryVodTitles::setSegmentCache(QList<QPair<QString, MediaSegmentBundle>> cache) {
    m_library.state().segmentCache = std::move(cache);
}

// ---- Enrichers

void LibraryVodTitles::wireEnrichers() {
    // The enrichers get functions that read the credentials at the time of each call, so a later
    // sign-in counts without wiring again. The functions hold a plain pointer, so the library has
    // to be alive whenever they run.
    LibraryProvider *library = &m_library;
    LibraryNetwork &network = m_library.network();
    m_simklEnricher = std::make_shared<SimklEnricher>(
        network.simkl(), [library] { return library->state().simklCredentials; }, SimklEnricher::LanguageFn(),
        m_library.clock());
    m_traktEnricher = std::make_shared<TraktEnricher>(
        network.trakt(), [library] { return library->state().traktCredentials; }, m_library.clock());
    m_tmdbEnricher = std::make_shared<TmdbEnricher>(network.tmdb(),
                                                    [library] { return library->state().tmdbCredentials; });
}

// Null means that details are not enriched, and loadMediaDetailsBody then settles for the base
// record.
std::shared_ptr<MetadataEnricher> LibraryVodTitles::activeEnricher() const {
    switch (m_library.metadataSettings().value().provider) {
    case MetadataProviderId::off:
        return nullptr;
    case MetadataProviderId::simkl:
        return m_simklEnricher;
    case MetadataProviderId::trakt:
        return m_traktEnricher;
    case MetadataProviderId::tmdb:
        return m_tmdbEnricher;
    }
    return nullptr;
}

// ---- Loading details

// Not inside the work gate as a whole: the catalogue and media-server
// clients send background requests, which the gate holds back while it is
// in use. The panel request goes through the gate as interactive work.
QCoro::Task<std::optional<MediaDetails>> LibraryVodTitles::loadMediaDetails(MediaItem item,
                                                                            bool forceRefresh) {
    // The item is passed on by value, so the load owns its copy while it is suspended and the
    // caller's may go away.
    return loadMediaDetailsBody(std::move(item), forceRefresh);
}

QCoro::Task<std::optional<MediaDetails>> LibraryVodTitles::loadMediaDetailsBody(MediaItem item,
                                                                                bool forceRefresh) {
    // The span lives in the coroutine's frame, so it covers the waits as well and ends with
    // whichever return is taken.
    const StallSpan span(QStringLiteral("loadMediaDetails:start"), QStringLiteral("loadMediaDetails:end"));
    // The library can be destroyed while this coroutine waits. The guarded pointer lets it check
    // after a wait, before it touches members again.
    QPointer<LibraryProvider> library(&m_library);

    // The panel is asked first because the ids it returns feed both the cache keys and the
    // enricher below. A film that already has a TMDB id and a plot skips this unless a refresh is
    // forced.
    if (item.origin == MediaOrigin::iptvXtream && item.kind == MediaKind::vod &&
        (!hasTmdb(item.tmdbId) || blank(item.plot) || forceRefresh)) {
        auto refreshing = enrichVodItem(item);
        item = co_await refreshing;
        if (gone(library))
            co_return std::nullopt;
    }

    if (!forceRefresh) {
        if (std::optional<MediaDetails> hit = cachedDetails(detailsKeysOf(item, {ownDetailsKey(item)}))) {
            // A catalogue series cached without seasons counts as a miss, so the load goes on and
            // asks the catalogue again instead of returning a record without episodes.
            const bool catalogueSeriesWithoutSeasons = item.origin == MediaOrigin::customCatalog &&
                                                       item.kind == MediaKind::series &&
                                                       hit->seasons.isEmpty();
            if (!catalogueSeriesWithoutSeasons)
                co_return hit;
        }
    }

    // The base is taken from the first source that answers: the custom catalogue, then the media
    // server, then the item's own fields.
    std::optional<MediaDetails> base;
    if (item.origin == MediaOrigin::customCatalog) {
        auto ensuring = ensureCustomCatalogDetails(item);
        base = co_await ensuring;
        if (gone(library))
            co_return std::nullopt;
    }

    if (!base && item.serverItemId && item.sourceId) {
        const IptvSource *found = m_library.sources().sourceById(*item.sourceId);
        if (found && (found->type == IptvSourceType::jellyfin || found->type == IptvSourceType::emby ||
                      found->type == IptvSourceType::plex)) {
            // Copied because the pointer leads into the source list, which may be replaced during
            // the waits below.
            const IptvSource server = *found;
            try {
                auto preparing = m_library.sources().mediaServers().preparedClientFor(server.type);
                std::shared_ptr<MediaServerClient> client = co_await preparing;
                if (!gone(library) && client) {
                    auto signingIn = library->sources().mediaServers().sessionFor(server);
                    MediaServerSession session = co_await signingIn;
                    if (!gone(library)) {
                        auto asking = client->details(server, std::move(session), *item.serverItemId);
                        base = co_await asking;
                    }
                }
            } catch (const std::exception &) {
                // A server that fails does not end the load. The base stays empty and the item's
                // own fields get their turn.
                base.reset();
            }
            if (gone(library))
                co_return std::nullopt;
        }
    }

    // The cached record is handed in even on a forced refresh, so that cast and seasons found
    // earlier carry over.
    if (!base && hasOwnDetailFields(item))
        base = detailsFromItem(item, cachedDetails({ownDetailsKey(item)}),
                               DateTime::nowLocal(m_library.clock()));

    // Three conditions must hold: a service is chosen, it is available, and the settings allow
    // enrichment for the item's origin. The local pointer keeps the enricher alive during the
    // waits.
    if (std::shared_ptr<MetadataEnricher> enricher = activeEnricher();
        enricher && enricher->isAvailable() &&
        MetadataMatch::shouldEnrich(m_library.metadataSettings().value().enrichMediaServers, item.origin)) {
        std::optional<MediaDetails> enriched;
        try {
            auto enriching = enricher->enrich(item);
            std::optional<MediaDetails> result = co_await enriching;
            if (gone(library))
                co_return std::nullopt;
            if (result) {
                // With a base the answer is laid over it, so the two are combined; without one the
                // answer stands alone.
                if (base)
                    result = MetadataMatch::overlayPresentation(*base, *result, m_library.clock());
                auto supplementing = supplementWithTmdb(item, *result);
                MediaDetails supplemented = co_await supplementing;
                if (gone(library))
                    co_return std::nullopt;
                enriched = std::move(supplemented);
            }
        } catch (const std::exception &e) {
            if (gone(library))
                co_return std::nullopt;
            KivoLog::w(QStringLiteral("metadata"), QStringLiteral("enrichment failed id=") + item.id,
                       QString::fromUtf8(e.what()));
            // After a failure nothing is taken from the service, and the base below is cached and
            // returned instead.
            enriched.reset();
        }
        if (enriched) {
            cacheDetails(*enriched, false);
            auto applying = applyDetailsToCatalog(item, *enriched);
            co_await applying;
            co_return enriched;
        }
    }

    // No source answered, the item has no detail fields and nothing was enriched, so there is
    // nothing to cache either.
    if (!base)
        co_return std::nullopt;
    cacheDetails(*base, false);
    auto applying = applyDetailsToCatalog(item, *base);
    co_await applying;
    co_return base;
}

QCoro::Task<MediaDetails> LibraryVodTitles::supplementWithTmdb(MediaItem item, MediaDetails details) {
    const TmdbCredentials credentials = m_library.state().tmdbCredentials;
    // With TMDB as the chosen service the details already come from there, and a second request
    // would only repeat the first.
    if (!credentials.isConfigured() ||
        m_library.metadataSettings().value().provider == MetadataProviderId::tmdb)
        co_return details;
    const std::optional<std::int64_t> tmdbId = details.tmdbId ? details.tmdbId : item.tmdbId;
    if (!hasTmdb(tmdbId))
        co_return details;
    const bool noTrailer = blank(details.trailerKey) && blank(details.trailerUrl);
    // The request is saved only when cast, collection and trailer are all there. A full cast with
    // a collection id but no trailer still asks; a trailer key or a trailer address is enough to
    // count.
    if (!MetadataMatch::isThinCast(details.cast) && details.collectionId && !noTrailer)
        co_return details;
    std::shared_ptr<TmdbClient> client = m_library.network().tmdb();
    if (!client)
        co_return details;

    const QString language = MetadataMatch::languageTag();
    // The bare TMDB number does not tell a film from a series, so the kind, the season data and
    // the form of the details id decide which is tried first.
    const bool filmFirst = item.kind != MediaKind::series && !item.seasonNumber &&
                           details.seasons.isEmpty() && !details.id.contains(u"-tv-") &&
                           !details.id.contains(u"-anime-") && !details.id.contains(u"-show-");
    QPointer<LibraryProvider> library(&m_library);
    try {
        std::optional<MediaDetails> answer;
        for (int round = 0; round < 2 && !answer; ++round) {
            // The second round asks for the other kind. With filmFirst true the order is film,
            // then series; with false it is series, then film. An answer in round 0 ends the loop.
            const bool film = (round == 0) == filmFirst;
            auto fetching = film ? client->fetchMovie(credentials, *tmdbId, language, item.id)
                                 : client->fetchTv(credentials, *tmdbId, language, item.id);
            answer = co_await fetching;
            if (gone(library))
                co_return details;
        }
        if (!answer)
            co_return details;
        co_return MetadataMatch::fillMissing(details, *answer, m_library.clock());
    } catch (const std::exception &) {
        // The supplement is optional, so an error gives back the details as they came in. An error
        // in the first round also skips the second.
        co_return details;
    }
}

QCoro::Task<> LibraryVodTitles::applyDetailsToCatalog(MediaItem item, MediaDetails details) {
    QPointer<LibraryProvider> library(&m_library);
    // The item is merged once, and the result goes into each list that holds its id, so the copies
    // do not drift apart.
    const MediaItem merged = MetadataMatch::mergeOntoItem(item, details);
    bool identityChanged = false;
    bool replaced = false;

    if (auto next = replacedIn(m_library.catalog, merged)) {
        // Compared with the copy being replaced, not with the item passed in, which may already
        // carry the new ids.
        identityChanged = identityChanged || identityDiffers(merged, next->second);
        m_library.catalog = std::move(next->first);
        m_library.persist().schedulePersist(PersistTarget::catalog);
        replaced = true;
    }
    if (auto next = replacedIn(m_library.localMedia, merged)) {
        m_library.localMedia = std::move(next->first);
        // The revision goes up with the swap for readers that watch the number. A changed id here
        // or in the watchlist does not set identityChanged; only the catalogue and the VOD cache
        // do that.
        ++m_library.localMediaRevision;
        m_library.persist().schedulePersist(PersistTarget::localMedia);
        replaced = true;
    }
    if (auto next = replacedIn(m_library.watchlist, merged)) {
        m_library.watchlist = std::move(next->first);
        replaced = true;
        // The watchlist is written at once instead of through a scheduled save. The new list is in
        // place before the wait, so other code sees it meanwhile, and the library must be checked
        // again afterwards.
        auto saving = m_library.store().saveWatchlist(*m_library.watchlist);
        co_await saving;
        if (gone(library))
            co_return;
    }
    if (const MediaItem *cached = m_state.cache.find(merged.id)) {
        // Compared before the replacement, because the pointer leads into the cache that is about
        // to change.
        identityChanged = identityChanged || identityDiffers(merged, *cached);
        UiStallWatchdog::mark(QStringLiteral("applyDetails:replaceVod"));
        m_vod.index().replaceVodCacheItem(merged);
        // The database write runs on its own, so the cache in memory is ahead of it for a while.
        if (m_state.dbActive)
            detach(m_library.vodDb().upsertItems({merged}), QStringLiteral("vod"));
        replaced = true;
    }
    // Done after all copies are replaced, and only when an id changed, so a mere change of plot or
    // artwork leaves the variant index standing.
    if (identityChanged)
        m_vod.index().invalidateVodVariantIndex();
    if (replaced)
        m_library.notifyListeners();
}

// ---- Xtream films

QCoro::Task<MediaItem> LibraryVodTitles::enrichVodItem(MediaItem item, EnrichOptions options) {
    // Anything but an Xtream item with stream and source ids comes back unchanged, so callers can
    // pass an item without testing it first.
    if (!item.streamId || item.origin != MediaOrigin::iptvXtream || !item.sourceId)
        co_return item;
    const IptvSource *found = m_library.sources().sourceById(*item.sourceId);
    if (!found || found->type != IptvSourceType::xtream)
        co_return item;
    std::shared_ptr<XtreamClient> client = m_library.network().xtream();
    if (!client)
        co_return item;
    // Source and stream id are copied, since the list behind the pointer may change while the
    // request is running.
    const IptvSource source = *found;
    const QString streamId = *item.streamId;
    QPointer<LibraryProvider> library(&m_library);

    try {
        std::optional<XtreamVodInfo> info;
        // A request the user is waiting for goes through runUserFacing at interactive priority;
        // the others are sent directly. The lambda holds its values by copy and so does not depend
        // on this frame.
        if (options.userFacing) {
            auto asking = m_library.runUserFacing([client, source, streamId]() {
                return client->fetchVodInfo(source, streamId, WorkPriority::interactive);
            });
            info = co_await asking;
        } else {
            auto asking = client->fetchVodInfo(source, streamId);
            info = co_await asking;
        }
        // Without an answer the item goes back as it came, and no cache or list has been touched.
        if (gone(library) || !info)
            co_return item;

        const MediaItem refreshed = VodGrouping::decorate(XtreamClient::applyVodInfo(item, *info));
        const bool identityChanged = identityDiffers(refreshed, item);
        m_vod.index().replaceVodCacheItem(refreshed);
        if (m_state.dbActive)
            detach(m_library.vodDb().upsertItems({refreshed}), QStringLiteral("vod"));
        if (identityChanged) {
            m_vod.index().invalidateVodVariantIndex();
            // Looking for siblings makes sense only once this film has a TMDB id to share. The
            // caller chooses whether to wait for them or let them run on their own.
            if (options.discoverSiblings && hasTmdb(refreshed.tmdbId)) {
                if (options.awaitSiblings) {
                    auto siblings = enrichXtreamTmdbSiblings(refreshed);
                    co_await siblings;
                    if (gone(library))
                        co_return refreshed;
                } else {
                    detach(enrichXtreamTmdbSiblings(refreshed), QStringLiteral("vod"));
                }
            }
        }

        bool inCategories = false;
        for (const MediaItem &entry : m_state.categoryItems)
            if (entry.id == refreshed.id)
                inCategories = true;
        // The list is copied only when it holds the film. The change goes through setCategoryItems
        // because itemById watches the revision of that list, which a write in place would not
        // move.
        if (inCategories) {
            std::vector<MediaItem> next = m_state.categoryItems;
            for (MediaItem &entry : next)
                if (entry.id == refreshed.id)
                    entry = refreshed;
            m_vod.setCategoryItems(std::move(next));
        }

        // Films the panel knows by TMDB id get a details record at once, under the same film key
        // detailsKeysOf builds, so loadMediaDetailsBody can find it right after the refresh.
        if (info->tmdbId) {
            MediaDetails d;
            d.id = QStringLiteral("tmdb-movie-") + QString::number(*info->tmdbId);
            d.title = VodGrouping::displayTitle(refreshed);
            d.mediaItemId = refreshed.id;
            d.tmdbId = info->tmdbId;
            d.plot = info->plot;
            d.posterUrl = info->posterUrl;
            d.backdropUrl = info->backdropUrl;
            d.genres = info->genres;
            d.rating = info->rating;
            d.year = info->year;
            if (info->duration)
                d.runtime = std::chrono::duration_cast<std::chrono::microseconds>(*info->duration);
            d.cast = info->cast;
            d.trailerKey = info->youtubeTrailer;
            d.updatedAt = DateTime::nowLocal(m_library.clock());
            cacheDetails(d, true);
        }
        m_library.notifyListeners();
        co_return refreshed;
    } catch (const std::exception &e) {
        // The logging is skipped when the library is gone, but the caller still gets its item
        // back, since that lives in this frame.
        if (!gone(library))
            KivoLog::w(QStringLiteral("vod"), QStringLiteral("film info failed id=") + item.id,
                       QString::fromUtf8(e.what()));
        co_return item;
    }
}

QCoro::Task<> LibraryVodTitles::enrichXtreamTmdbSiblings(MediaItem item) {
    // The candidates are copies, so the cache may change during the waits below without upsetting
    // the loop.
    const std::vector<MediaItem> candidates =
        VodGrouping::likelyMissingTmdbSiblings(m_state.cache.items(), item);
    if (candidates.empty())
        co_return;
    QPointer<LibraryProvider> library(&m_library);
    bool gained = false;
    for (const MediaItem &candidate : candidates) {
        // Siblings are taken one by one with a pause before each, so that browsing goes ahead of
        // this background work.
        auto yielding = m_library.lifecycle().yieldToBrowse(QStringLiteral("xtream-tmdb-siblings"));
        co_await yielding;
        if (gone(library))
            co_return;
        // The candidate may have been refreshed during an earlier wait, so the cache is asked
        // again. The copy serves if the film has left the cache.
        const MediaItem *held = m_state.cache.find(candidate.id);
        const MediaItem current = held ? *held : candidate;
        const std::optional<qint64> known =
            ExternalIds::resolvedTmdbId(current.id, current.originalTitle,
                                        std::optional<QString>(current.title), current.tmdbId, current.tags);
        // An id that can already be worked out from the item's id, titles or tags saves the
        // request to the panel.
        if (known && *known >= 1)
            continue;
        // With all options off, the refresh is not user-facing and does not look for siblings
        // itself, which keeps the two methods from calling each other without end.
        auto refreshing = enrichVodItem(current, EnrichOptions{false, false, false});
        const MediaItem refreshed = co_await refreshing;
        if (gone(library))
            co_return;
        gained = gained || hasTmdb(refreshed.tmdbId);
    }
    // The index is dropped and listeners are told only if some sibling came back with a usable
    // TMDB id.
    if (gained && !gone(library)) {
        m_vod.index().invalidateVodVariantIndex();
        m_library.notifyListeners();
    }
}

// ---- Items by id

std::optional<MediaItem> LibraryVod::itemById(const QString &id) {
    VodItemIndex &index = m_state.itemIndex;
    // The index is rebuilt on the first lookup after one of the lists was swapped. Comparing
    // pointers and one revision is enough because lists are replaced, as replacedIn does, not
    // edited.
    if (!index.built || index.catalog != m_library.catalog || index.localMedia != m_library.localMedia ||
        index.history != m_library.historyList || index.watchlist != m_library.watchlist ||
        index.categoryItemsRevision != m_state.categoryItemsRevision) {
        QHash<QString, MediaItem> byId;
        auto add = [&byId](const auto &items) {
            // A later insert overwrites an earlier one, so the order of the lists below sets the
            // priority. An id found in both watchlist and catalogue gives the catalogue's copy.
            for (const MediaItem &item : items)
                byId.insert(item.id, item);
        };
        add(m_state.categoryItems);
        for (const auto *list :
             {&m_library.watchlist, &m_library.historyList, &m_library.localMedia, &m_library.catalog})
            if (*list)
                add(**list);
        index.byId = std::move(byId);
        // Keeping the shared pointers holds the old lists alive, so a new list cannot appear at
        // the same address and pass for the indexed one.
        index.catalog = m_library.catalog;
        index.localMedia = m_library.localMedia;
        index.history = m_library.historyList;
        index.watchlist = m_library.watchlist;
        index.categoryItemsRevision = m_state.categoryItemsRevision;
        index.built = true;
    }
    const auto hit = index.byId.constFind(id);
    if (hit != index.byId.constEnd())
        return *hit;
    // The VOD cache has a lookup of its own and stays out of the index, so a change there does not
    // force a rebuild.
    if (const MediaItem *cached = m_state.cache.find(id))
        return *cached;
    // The overlay lookup is a function that may be unset, so it is tested before the call. It can
    // return a whole family, from which the member with this id is picked.
    if (const QList<MediaItem> *family = m_index->familyOverlayFor ? m_index->familyOverlayFor(id) : nullptr)
        for (const MediaItem &member : *family)
            if (member.id == id)
                return member;
    // Finished downloads come last, so a title that has left the other lists can still be found by
    // its id.
    for (const MediaItem &done : m_library.downloads().manager().completedItems())
        if (done.id == id)
            return done;
    return std::nullopt;
}

} // namespace kivo
