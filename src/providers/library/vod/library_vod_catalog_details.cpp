// Catalogue-service items: the full record (the shell) fetched once per
// item, fresh series records joined with cached ones without losing resolved
// play addresses, and the play address of one episode resolved on demand.
#include "providers/library/vod/library_vod_titles.h"

#include "providers/library/vod/library_vod.h"

#include "core/date_time.h"
#include "models/iptv_source.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/network/library_network.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library/sources/library_catalog_sources.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"
#include "services/catalog/custom_catalog_client.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/vod_grouping.h"
#include "services/storage/library_store.h"

#include "providers/library/library_log_tags.h"
#include "providers/library/vod/library_vod_values.h"

#include <QPointer>

namespace kivo {
namespace {

using vodvalues::blank;
using vodvalues::firstOf;

// A row counts as playable through its own address or through a variant with a non-blank one, so a
// row with an empty playUrl and one filled variant passes. mergeEpisodeStub uses this to decide
// whose address a row keeps.
bool playableRow(const SeriesEpisodeDetails &row) {
    if (!blank(row.playUrl))
        return true;
    for (const EpisodePlayVariant &variant : row.playVariants)
        if (!variant.playUrl.trimmed().isEmpty())
            return true;
    return false;
}

// Copies what describes the stream itself. The id and label come from the caller, because a lone
// item stands for the episode and takes the episode's id, while one of several versions keeps its
// own.
EpisodePlayVariant variantOf(const MediaItem &item, QString id, QString label) {
    EpisodePlayVariant v;
    v.id = std::move(id);
    v.label = std::move(label);
    v.playUrl = item.playUrl;
    v.resolution = item.resolution;
    v.videoCodec = item.videoCodec;
    v.audioCodec = item.audioCodec;
    v.hdr = item.hdr;
    v.torrentFile = item.torrentFile;
    v.audioLanguages = item.audioLanguages;
    v.subtitleLanguages = item.subtitleLanguages;
    v.httpHeaders = item.httpHeaders;
    return v;
}

// An unset text and one of spaces both come back empty, so callers need a single isEmpty test
// before they fall back.
QString trimmedOr(const std::optional<QString> &text) {
    return text ? text->trimmed() : QString();
}

} // namespace

// ---- Keys and record tests

QString LibraryVodTitles::customCatalogRemoteId(const MediaItem &item) {
    // The stream id is what the service is asked for when it holds anything but spaces. With
    // streamId " 42 " the result is "42"; with none it is the item's own id, untrimmed.
    const QString stream = trimmedOr(item.streamId);
    return stream.isEmpty() ? item.id : stream;
}

// The source id leads the key, so the same remote id at two sources gives two shells. Source "a"
// and remote id "42" give "a|shell|42", which names both the running fetch and the mark that it
// was done.
QString LibraryVodTitles::customCatalogShellKey(const IptvSource &source, const QString &remoteId) {
    return source.id + QStringLiteral("|shell|") + remoteId;
}

// Resolved episodes are kept under this key, and mergeEpisodeStub has to build it from the same
// source id to find them again. Without a source id, episode "7" becomes "|ep|7".
QString LibraryVodTitles::customCatalogEpisodeCacheKey(const std::optional<QString> &sourceId,
                                                       const QString &episodeId) {
    return sourceId.value_or(QString()) + QStringLiteral("|ep|") + episodeId;
}

QString LibraryVodTitles::customCatalogSeriesWarmKey(const std::optional<QString> &sourceId,
                                                     const QString &seriesKey) {
    return sourceId.value_or(QString()) + QStringLiteral("|series|") + seriesKey;
}

// Seasons without rows count as nothing: a record with three empty seasons gives false, and
// fetchCustomCatalogShell then still asks for the episode listing.
bool LibraryVodTitles::seasonsHaveEpisodeRows(const MediaDetails &details) {
    for (const SeriesSeasonDetails &season : details.seasons)
        if (!season.episodes.isEmpty())
            return true;
    return false;
}

// True when at least one row has an address and no such row has variants. Rows without an address
// are skipped, so they neither prove nor disprove anything, and a record with no playable row
// gives false. A true result makes a cached record unfit for reuse, so the item is requested
// again.
bool LibraryVodTitles::legacySeasonsMissingPlayVariants(const MediaDetails &details) {
    bool sawPlayable = false;
    for (const SeriesSeasonDetails &season : details.seasons)
        for (const SeriesEpisodeDetails &row : season.episodes) {
            if (blank(row.playUrl))
                continue;
            if (!row.playVariants.isEmpty())
                return false;
            sawPlayable = true;
        }
    return sawPlayable;
}

// ---- Shells

QCoro::Task<std::optional<MediaDetails>> LibraryVodTitles::ensureCustomCatalogDetails(MediaItem item) {
    // Without a source id, or with one that is not a catalogue source, there is no service to ask,
    // and the caller gets nothing rather than an error.
    if (!item.sourceId)
        co_return std::nullopt;
    const std::optional<IptvSource> source =
        m_library.sources().catalogs().customCatalogSourceFor(*item.sourceId);
    if (!source)
        co_return std::nullopt;
    const QString remoteId = customCatalogRemoteId(item);
    const QString shellKey = customCatalogShellKey(*source, remoteId);
    // The record may have been stored under the details id, the item id or the remote id, so the
    // lookup gets the three of them.
    const std::optional<MediaDetails> cached =
        cachedDetails({item.detailsId.value_or(item.id), item.id, remoteId});
    // A cached record is final when it has episode rows. Without rows it is final only once its
    // shell was fetched, which keeps a film or an empty series from being requested at each
    // opening.
    if (cached && !legacySeasonsMissingPlayVariants(*cached) &&
        (seasonsHaveEpisodeRows(*cached) || m_state.customCatalogShellsFetched.contains(shellKey)))
        co_return cached;
    // The service had no record and nothing is cached: not asked again.
    if (!cached && m_state.customCatalogShellsFetched.contains(shellKey))
        co_return std::nullopt;

    // Callers that arrive while the shell is being fetched join the run under the same key. The
    // lambda holds copies of its inputs, because the run may go on after the caller that started
    // it has left.
    auto sharing = vodvalues::sharedRun(
        &m_state.customCatalogShellFetches, shellKey, QPointer<LibraryProvider>(&m_library),
        [this, cached, item, remoteId, shellKey, source = *source]() {
            return fetchCustomCatalogShell(cached, item, remoteId, shellKey, source);
        });
    co_return co_await sharing;
}

// Puts the playable entries of an answer into the catalogue in place of those with the same source
// and id. Entries without an address are passed over, so they cannot push out a title that can be
// played; if none is playable the catalogue is neither changed nor saved.
QCoro::Task<> LibraryVodTitles::replaceCatalogItemsFrom(const CustomCatalogItemResult &result,
                                                        QString sourceId) {
    std::vector<MediaItem> playable;
    QSet<QString> ids;
    for (const MediaItem &entry : result.items)
        if (!entry.playUrl.trimmed().isEmpty()) {
            playable.push_back(entry);
            ids.insert(entry.id);
        }
    if (playable.empty())
        co_return;
    std::vector<MediaItem> next;
    if (m_library.catalog) {
        next.reserve(m_library.catalog->size() + playable.size());
        // Both the source and the id must match, since two sources may use the same id. Replaced
        // entries move to the end: a catalogue of A, B, C and an answer with a new B give A, C, B.
        for (const MediaItem &entry : *m_library.catalog)
            if (!(entry.sourceId == sourceId && ids.contains(entry.id)))
                next.push_back(entry);
    }
    next.insert(next.end(), playable.begin(), playable.end());
    // The new list becomes current before the save is awaited, so readers do not wait for the
    // disk. It must be built before next is moved into the store, which leaves next without usable
    // contents.
    m_library.catalog = makeSharedList<MediaItem>(next);
    auto saving = m_library.store().saveCatalog(std::move(next));
    co_await saving;
}

// Works in up to three steps: the item request, an episode listing if the record still has no
// rows, then the write to the details cache. A failure of the item request gives back the cached
// record. forceRefresh skips the reuse of the cached record, and mergeWith is an older record
// whose play addresses should survive the fresh one.
QCoro::Task<std::optional<MediaDetails>>
LibraryVodTitles::fetchCustomCatalogShell(std::optional<MediaDetails> cached, MediaItem item,
                                          QString remoteId, QString shellKey, IptvSource source,
                                          bool forceRefresh, std::optional<MediaDetails> mergeWith) {
    // The library can go away during any await. Each resume therefore tests this pointer before it
    // touches a member, and returns the local copy of the cached record if the library is gone.
    QPointer<LibraryProvider> library(&m_library);
    try {
        std::shared_ptr<CustomCatalogClient> client = m_library.network().customCatalog();
        if (!client)
            throw std::runtime_error("no catalogue client");
        const QString url = source.playlistUrl.value_or(QString());
        const StringMap headers = LibraryCatalogSources::customCatalogHeaders(source);
        const std::optional<QString> locale = m_library.locale().catalogLocaleParam();

        std::optional<MediaDetails> record;
        // A cached record that passes here lacks at most its episode rows, so the item request is
        // saved and the code goes straight on to the listing below.
        if (!forceRefresh && cached && !legacySeasonsMissingPlayVariants(*cached)) {
            record = cached;
        } else {
            m_library.sources().catalogs().applyCatalogClientProfile();
            auto asking = client->fetchItem(url, headers, remoteId, locale, source.id);
            std::optional<CustomCatalogItemResult> result = co_await asking;
            if (gone(library))
                co_return cached;
            // An answer without a record is remembered, so that ensureCustomCatalogDetails returns
            // nothing at once the next time instead of asking again. This exit is taken only when
            // there is no cached record to go on with.
            if (!result && !cached) {
                m_state.customCatalogShellsFetched.insert(shellKey);
                co_return std::nullopt;
            }
            if (!result) {
                record = cached;
            } else {
                // The service may send items without details; the cached record then stands in,
                // and may itself be unset.
                record = result->details ? result->details : cached;
                // The join comes before the cache write below, so the cache does not receive a
                // fresh record whose rows have lost their resolved addresses.
                if (mergeWith && record)
                    record = mergeSeriesShellDetails(*mergeWith, *record, source.id);
                QList<QPair<QString, MediaDetails>> incoming;
                for (auto it = result->detailsById.cbegin(); it != result->detailsById.cend(); ++it)
                    incoming.append({it.key(), it.value()});
                if (record)
                    incoming.append({record->id, *record});
                if (!incoming.isEmpty()) {
                    // The entries go into a copy that then replaces the cache as a whole. No await
                    // lies between the copy and the assignment, so no other change can slip in and
                    // be lost.
                    DetailsCacheList next = m_library.state().detailsCache;
                    vodvalues::putEntries(next, incoming);
                    m_library.state().detailsCache = std::move(next);
                }
                auto replacing = replaceCatalogItemsFrom(*result, source.id);
                co_await replacing;
                if (gone(library))
                    co_return cached;
            }
        }

        // If the join above took over seasons with rows, or the item came with them, no listing is
        // requested. The listing has its own try: when it fails the record is still good without
        // rows, so it is logged and the code goes on to cache what it has.
        if (record && !seasonsHaveEpisodeRows(*record)) {
            try {
                auto listing = client->fetchEpisodes(url, headers, remoteId, locale);
                QList<SeriesSeasonDetails> seasons = co_await listing;
                if (gone(library))
                    co_return cached;
                if (!seasons.isEmpty()) {
                    // The listing brings bare rows, so the record is joined a second time; the
                    // first join ran before these rows existed and could not fill their addresses.
                    record->seasons = std::move(seasons);
                    if (mergeWith)
                        record = mergeSeriesShellDetails(*mergeWith, *record, source.id);
                }
            } catch (const std::exception &e) {
                if (gone(library))
                    co_return cached;
                KivoLog::w(kCatalogTag,
                           QStringLiteral("Custom catalog /items/") + remoteId +
                               QStringLiteral("/episodes failed"),
                           QString::fromUtf8(e.what()));
            }
        }

        if (record) {
            record->updatedAt = DateTime::nowLocal(m_library.clock());
            cacheDetails(*record, true);
        } else {
            // There is no main record here, but entries of detailsById may have been stored above,
            // so saving and notifying still have to be started.
            m_library.persist().schedulePersist(PersistTarget::detailsCache);
            m_library.notifyListeners();
        }
        // Set only when the run gets this far. A thrown error skips it, so a failed request is
        // tried again at the next call.
        m_state.customCatalogShellsFetched.insert(shellKey);
        if (record)
            co_return record;
        // The answer may have carried the record among detailsById under one of these ids,
        // although it named no main details.
        co_return cachedDetails({item.id, remoteId});
    } catch (const std::exception &e) {
        if (!gone(library))
            KivoLog::w(kCatalogTag,
                       QStringLiteral("Custom catalog /items/") + remoteId + QStringLiteral(" failed"),
                       QString::fromUtf8(e.what()));
        co_return cached;
    }
}

// Joins two records of one series. The base depends on the fresh record: without seasons it only
// updates the texts of the previous one, with seasons it becomes the base and the previous one
// fills its gaps and play addresses.
MediaDetails LibraryVodTitles::mergeSeriesShellDetails(const MediaDetails &previous,
                                                       const MediaDetails &fresh,
                                                       const std::optional<QString> &sourceId) const {
    const DateTime now = DateTime::nowLocal(m_library.clock());
    // An answer without seasons must not wipe the known episodes, so the previous record is copied
    // with its seasons, and fresh values overwrite only where they hold something.
    if (fresh.seasons.isEmpty()) {
        MediaDetails out = previous;
        if (!fresh.title.isEmpty())
            out.title = fresh.title;
        out.plot = firstOf(fresh.plot, previous.plot);
        out.posterUrl = firstOf(fresh.posterUrl, previous.posterUrl);
        out.backdropUrl = firstOf(fresh.backdropUrl, previous.backdropUrl);
        out.rating = firstOf(fresh.rating, previous.rating);
        out.year = firstOf(fresh.year, previous.year);
        out.trailerUrl = firstOf(fresh.trailerUrl, previous.trailerUrl);
        out.trailerKey = firstOf(fresh.trailerKey, previous.trailerKey);
        out.contentRating = firstOf(fresh.contentRating, previous.contentRating);
        out.studio = firstOf(fresh.studio, previous.studio);
        out.originalTitle = firstOf(fresh.originalTitle, previous.originalTitle);
        out.releaseDate = firstOf(fresh.releaseDate, previous.releaseDate);
        out.anilistId = firstOf(fresh.anilistId, previous.anilistId);
        out.tmdbId = firstOf(fresh.tmdbId, previous.tmdbId);
        if (!fresh.cast.isEmpty())
            out.cast = fresh.cast;
        if (!fresh.genres.isEmpty())
            out.genres = fresh.genres;
        if (!fresh.tags.isEmpty())
            out.tags = fresh.tags;
        out.updatedAt = now;
        return out;
    }
    // Old rows are looked up by episode id, which still finds a row that has moved to another
    // season. Of two rows with the same id the later one stays.
    QHash<QString, SeriesEpisodeDetails> previousRows;
    for (const SeriesSeasonDetails &season : previous.seasons)
        for (const SeriesEpisodeDetails &row : season.episodes)
            previousRows.insert(row.id, row);
    // From here the fresh record decides which seasons and episodes exist: an old episode that is
    // missing from it is dropped. Title, plot, images, cast, genres and rating fall back to the
    // previous record when empty; the other fields stay as fetched.
    MediaDetails out = fresh;
    if (out.title.isEmpty())
        out.title = previous.title;
    out.plot = firstOf(fresh.plot, previous.plot);
    out.posterUrl = firstOf(fresh.posterUrl, previous.posterUrl);
    out.backdropUrl = firstOf(fresh.backdropUrl, previous.backdropUrl);
    if (out.cast.isEmpty())
        out.cast = previous.cast;
    if (out.genres.isEmpty())
        out.genres = previous.genres;
    out.rating = firstOf(fresh.rating, previous.rating);
    out.updatedAt = now;
    for (SeriesSeasonDetails &season : out.seasons)
        for (SeriesEpisodeDetails &row : season.episodes) {
            const auto before = previousRows.constFind(row.id);
            // An episode that is new to the series has no previous row and is passed on as unset;
            // it can still pick up an address from the cache of resolved episodes.
            row = mergeEpisodeStub(before == previousRows.constEnd()
                                       ? std::nullopt
                                       : std::optional<SeriesEpisodeDetails>(*before),
                                   row, sourceId);
        }
    return out;
}

SeriesEpisodeDetails LibraryVodTitles::mergeEpisodeStub(const std::optional<SeriesEpisodeDetails> &previous,
                                                        const SeriesEpisodeDetails &fresh,
                                                        const std::optional<QString> &sourceId) const {
    // Addresses are taken in a fixed order: the fresh row's own, then one resolved on demand for
    // this source, then the previous row's. A row for which none is found stays as it came and can
    // be resolved later.
    if (playableRow(fresh))
        return fresh;
    // Only an episode resolved for this source: another catalogue's episode
    // of the same id is another stream with other headers.
    const auto resolved =
        m_state.customCatalogEpisodeCache.constFind(customCatalogEpisodeCacheKey(sourceId, fresh.id));
    if (resolved != m_state.customCatalogEpisodeCache.constEnd() && !resolved->needsPlaybackResolve()) {
        SeriesEpisodeDetails out = fresh;
        if (resolved->playUrl)
            out.playUrl = resolved->playUrl;
        if (!resolved->playVariants.isEmpty())
            out.playVariants = resolved->playVariants;
        // The resolution and torrent file are taken from the side that gave the address, because
        // they describe that stream. The fresh row's values serve only where that side has none.
        out.resolution = firstOf(resolved->resolution, fresh.resolution);
        out.torrentFile = firstOf(resolved->torrentFile, fresh.torrentFile);
        return out;
    }
    if (previous && playableRow(*previous)) {
        SeriesEpisodeDetails out = fresh;
        // This address may be blank, as the previous row may be playable through its variants
        // alone; those are carried over just below.
        out.playUrl = previous->playUrl;
        if (!previous->playVariants.isEmpty())
            out.playVariants = previous->playVariants;
        out.resolution = firstOf(previous->resolution, fresh.resolution);
        out.torrentFile = firstOf(previous->torrentFile, fresh.torrentFile);
        return out;
    }
    return fresh;
}

// ---- Episodes

QList<EpisodePlayVariant>
LibraryVodTitles::variantsFromCatalogItemResult(const CustomCatalogItemResult &result,
                                                const SeriesEpisode &episode) {
    const std::vector<MediaItem> &items = result.items;
    if (items.empty())
        return {};
    // A single entry with the episode's own id is the episode itself, not one of several versions.
    // It becomes one variant labelled by its resolution: " 1080p " gives "1080p", and none gives
    // "Default".
    if (items.size() == 1 && items.front().id == episode.id) {
        const MediaItem &only = items.front();
        if (only.playUrl.trimmed().isEmpty())
            return {};
        const QString resolution = trimmedOr(only.resolution);
        return {variantOf(only, episode.id, resolution.isEmpty() ? QStringLiteral("Default") : resolution)};
    }
    std::vector<EpisodePlayVariant> variants;
    for (const MediaItem &entry : items) {
        if (entry.playUrl.trimmed().isEmpty())
            continue;
        // The label is the first text that is not blank: the subtitle, then the resolution, then
        // the word "Version". An entry with a blank subtitle and resolution "720p" is thus shown
        // as "720p".
        QString label = trimmedOr(entry.subtitle);
        if (label.isEmpty())
            label = trimmedOr(entry.resolution);
        if (label.isEmpty())
            label = QStringLiteral("Version");
        variants.push_back(variantOf(entry, entry.id, label));
    }
    const std::vector<EpisodePlayVariant> collapsed = VodGrouping::collapseEpisodeVariantsByStream(variants);
    return QList<EpisodePlayVariant>(collapsed.begin(), collapsed.end());
}

// Requests for the same cache key join one run, so opening an episode twice asks the service once.
// The body stores its result under this same key.
QCoro::Task<SeriesEpisode> LibraryVodTitles::resolveCustomCatalogEpisode(QString cacheKey,
                                                                         SeriesEpisode episode,
                                                                         MediaItem series,
                                                                         IptvSource source) {
    // The body never fails.
    return vodvalues::sharedRun(&m_state.customCatalogEpisodeResolves, cacheKey,
                                QPointer<LibraryProvider>(&m_library),
                                [this, cacheKey, episode, series, source]() {
                                    return resolveCustomCatalogEpisodeBody(cacheKey, episode, series, source);
                                });
}

// Asks the service for the episode as an item of its own and fills in address, variants and
// missing texts. When the request fails or yields no address, the episode comes back as it was
// passed in, so a caller has to look at its address to know the outcome.
QCoro::Task<SeriesEpisode> LibraryVodTitles::resolveCustomCatalogEpisodeBody(QString cacheKey,
                                                                             SeriesEpisode episode,
                                                                             MediaItem series,
                                                                             IptvSource source) {
    QPointer<LibraryProvider> library(&m_library);
    try {
        m_library.sources().catalogs().applyCatalogClientProfile();
        std::shared_ptr<CustomCatalogClient> client = m_library.network().customCatalog();
        if (!client)
            throw std::runtime_error("no catalogue client");
        auto asking = client->fetchItem(source.playlistUrl.value_or(QString()),
                                        LibraryCatalogSources::customCatalogHeaders(source), episode.id,
                                        m_library.locale().catalogLocaleParam(), source.id);
        const std::optional<CustomCatalogItemResult> result = co_await asking;
        if (gone(library) || !result)
            co_return episode;

        const QList<EpisodePlayVariant> variants = variantsFromCatalogItemResult(*result, episode);
        // The address is that of the first variant, else of the main item, else of the first
        // playable entry.
        std::optional<QString> candidate;
        if (!variants.isEmpty()) {
            candidate = variants.front().playUrl;
        } else if (!result->item.playUrl.trimmed().isEmpty()) {
            candidate = result->item.playUrl;
        } else {
            for (const MediaItem &entry : result->items)
                if (!entry.playUrl.trimmed().isEmpty()) {
                    candidate = entry.playUrl;
                    break;
                }
        }
        // Nothing is cached on this path, so the next request for the episode asks the service
        // again.
        if (blank(candidate) && variants.isEmpty()) {
            KivoLog::w(kCatalogTag, QStringLiteral("episode resolve empty id=") + episode.id +
                                        QStringLiteral(" source=") + source.id);
            co_return episode;
        }

        // The texts come from the entry with the episode's id, and from the main item when there
        // is none. The pointer looks into result, which lives as long as this coroutine.
        const MediaItem *matching = &result->item;
        for (const MediaItem &entry : result->items)
            if (entry.id == episode.id) {
                matching = &entry;
                break;
            }
        SeriesEpisode resolved = episode;
        if (!matching->title.isEmpty())
            resolved.title = matching->title;
        // The plot and thumbnail the episode already has win over the fetched ones, while the
        // title above is the other way round: a fetched title replaces the known one.
        resolved.plot = firstOf(episode.plot, matching->plot);
        resolved.thumbnailUrl = firstOf(episode.thumbnailUrl, matching->artUrl());
        if (!episode.duration && matching->duration)
            resolved.duration = std::chrono::duration_cast<std::chrono::microseconds>(*matching->duration);
        if (!blank(candidate))
            resolved.playUrl = candidate->trimmed();
        const EpisodePlayVariant *first = variants.isEmpty() ? nullptr : &variants.front();
        // Three places are tried in order: the matching entry, the first variant, then the episode
        // as passed in.
        resolved.torrentFile =
            firstOf(matching->torrentFile,
                    first ? firstOf(first->torrentFile, episode.torrentFile) : episode.torrentFile);
        resolved.resolution =
            firstOf(matching->resolution,
                    first ? firstOf(first->resolution, episode.resolution) : episode.resolution);
        if (!variants.isEmpty())
            resolved.playVariants = variants;

        // The resolved episode is cached and written into the series record before the catalogue
        // is saved. The revision moves and the listeners are told last, so whoever reacts finds
        // the three already updated.
        m_state.customCatalogEpisodeCache.insert(cacheKey, resolved);
        mergeEpisodeIntoSeriesDetails(series, resolved);
        markCustomCatalogSeriesWarm(series);
        auto replacing = replaceCatalogItemsFrom(*result, source.id);
        co_await replacing;
        if (gone(library))
            co_return resolved;
        ++m_state.episodePlaybackRevision;
        m_library.notifyListeners();
        co_return resolved;
    } catch (const std::exception &e) {
        if (!gone(library))
            KivoLog::w(kCatalogTag,
                       QStringLiteral("Custom catalog episode ") + episode.id +
                           QStringLiteral(" fill failed"),
                       QString::fromUtf8(e.what()));
        co_return episode;
    }
}

void LibraryVodTitles::mergeEpisodeIntoSeriesDetails(const MediaItem &series, const SeriesEpisode &episode) {
    const QString first = series.detailsId ? *series.detailsId : series.streamId.value_or(series.id);
    std::optional<MediaDetails> record =
        cachedDetails({first, series.id, series.streamId.value_or(QString())});
    // Without a cached record or seasons there is no row to update; the resolved episode is still
    // found through the episode cache when the record is fetched later.
    if (!record || record->seasons.isEmpty())
        return;
    bool replaced = false;
    for (SeriesSeasonDetails &season : record->seasons)
        for (SeriesEpisodeDetails &row : season.episodes) {
            // A row also matches by season and episode number, since the series listing may use
            // other ids than the episode request. The loop does not stop at a hit, so two rows for
            // season 1 episode 3 are both filled.
            if (row.id != episode.id &&
                !(row.seasonNumber == episode.seasonNumber && row.episodeNumber == episode.episodeNumber))
                continue;
            // The row keeps its own id, numbers, air date and tmdbId even when it matched by
            // number, so lookups by row id still work. The remaining values come from the resolved
            // episode, and most fall back to the row where that has none.
            SeriesEpisodeDetails next;
            next.id = row.id;
            next.seasonNumber = row.seasonNumber;
            next.episodeNumber = row.episodeNumber;
            next.airDate = row.airDate;
            next.tmdbId = row.tmdbId;
            next.title = episode.title;
            next.plot = firstOf(episode.plot, row.plot);
            next.thumbnailUrl = firstOf(episode.thumbnailUrl, row.thumbnailUrl);
            next.duration = firstOf(episode.duration, row.duration);
            next.playUrl = firstOf(episode.playUrl, row.playUrl);
            next.torrentFile = firstOf(episode.torrentFile, row.torrentFile);
            next.resolution = firstOf(episode.resolution, row.resolution);
            next.playVariants = episode.playVariants;
            next.httpHeaders = episode.httpHeaders;
            row = std::move(next);
            replaced = true;
        }
    if (replaced)
        cacheDetails(*record, true);
}

void LibraryVodTitles::markCustomCatalogSeriesWarm(const MediaItem &series) {
    // The key uses the stream id when there is one and the item id otherwise. Source "a" and
    // stream "55" give "a|series|55".
    m_state.customCatalogWarmSeries.insert(
        customCatalogSeriesWarmKey(series.sourceId, series.streamId.value_or(series.id)));
}

} // namespace kivo
