/*
 * Gives series from a custom catalogue their details and playable episodes, and moves a playing
 * item to another variant or language edition. Refreshing answers from cached details while they
 * are fresh and fetches them otherwise. Bulk resolve and prefetch both fill in episode addresses;
 * bulk resolve writes the shared episode cache and warm marks that decide how much a later
 * prefetch may take on. The coroutines hold a QPointer to the library and test it after an await
 * before touching members again, since the library can be destroyed while they are suspended.
 */
#include "providers/library/vod/library_vod_series_episodes.h"

#include "compat/detach.h"
#include "core/date_time.h"
#include "models/iptv_source.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_locale.h"
#include "providers/library/library_state.h"
#include "providers/library/network/library_network.h"
#include "providers/library/sources/library_catalog_sources.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod_episodes.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library/vod/library_vod_shells.h"
#include "providers/library/vod/library_vod_titles.h"
#include "providers/library/vod/library_vod_values.h"
#include "providers/library_provider.h"
#include "services/catalog/custom_catalog_client.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/vod_family_layout.h"
#include "services/iptv/vod_grouping.h"
#include "services/storage/library_store.h"

#include "providers/library/library_log_tags.h"

#include <QPointer>
#include <QSet>
#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

namespace kivo {
namespace {

using vodvalues::blank;
using vodvalues::firstOf;

// An episode may carry its address on the row itself or only on its variants; either is enough,
// and an address of nothing but whitespace does not count.
bool hasPlayAddress(const SeriesEpisodeDetails &row) {
    if (!blank(row.playUrl))
        return true;
    return std::any_of(row.playVariants.cbegin(), row.playVariants.cend(),
                       [](const EpisodePlayVariant &v) { return !v.playUrl.trimmed().isEmpty(); });
}

bool isCatalogueSeries(const MediaItem &series) {
    return series.origin == MediaOrigin::customCatalog;
}

// Works on its own copy, so the caller's map stays as it was. An existing key is overwritten in
// place, which keeps the entry order and avoids a second entry for the same key.
StringMap withVariantEntry(StringMap map, const QString &key, const QString &value) {
    const auto at =
        std::find_if(map.begin(), map.end(), [&key](const auto &entry) { return entry.first == key; });
    if (at != map.end())
        at->second = value;
    else
        map.append({key, value});
    return map;
}

// Lets codes be compared with a plain contains: " EN " becomes "en" and blank entries are dropped.
// Duplicates are kept, which does no harm to that test.
QStringList normalizedLanguages(const QStringList &languages) {
    QStringList out;
    for (const QString &code : languages) {
        const QString t = code.trimmed().toLower();
        if (!t.isEmpty())
            out.append(t);
    }
    return out;
}

// The work list of one prefetch, shared by its workers.
struct PrefetchRun {
    QList<SeriesEpisode> candidates;
    // Index of the next candidate nobody has taken. It has no lock, so all workers of a run must
    // stay on one thread.
    qsizetype next = 0;
    // Holds the first failure only; later ones are dropped.
    std::exception_ptr failure;
};

// Takes candidates until the list is used up or the library is gone. The arguments are taken by
// value because the coroutine frame must own them across its suspensions.
QCoro::Task<> prefetchWorker(QPointer<LibraryProvider> library, std::shared_ptr<PrefetchRun> run,
                             MediaItem series) {
    while (!gone(library) && run->next < run->candidates.size()) {
        // The index moves on before the first suspension, so two workers cannot pick the same
        // episode.
        const SeriesEpisode episode = run->candidates[run->next++];
        try {
            auto resolving = library->vod().episodes().resolveEpisodePlayback(episode, series);
            co_await resolving;
        } catch (...) {
            // A failed episode does not end the worker: the error is kept for the caller and the
            // loop goes on with the next candidate.
            if (!run->failure)
                run->failure = std::current_exception();
        }
    }
}

} // namespace

LibraryVodSeriesEpisodes::LibraryVodSeriesEpisodes(LibraryProvider &library, LibraryVod &vod)
    : m_library(library), m_vod(vod) {}

LibraryVodSeriesEpisodes::~LibraryVodSeriesEpisodes() = default;

// An empty result also tells callers that the catalogue path does not apply, either because the
// series has another origin or because it names no source.
std::optional<IptvSource> LibraryVodSeriesEpisodes::catalogueSourceOf(const MediaItem &series) const {
    if (!isCatalogueSeries(series) || !series.sourceId)
        return std::nullopt;
    return m_library.sources().catalogs().customCatalogSourceFor(*series.sourceId);
}

// ---- Refresh

bool LibraryVodSeriesEpisodes::isCustomCatalogShellStale(const MediaDetails &details) const {
    // Details without a timestamp have no known age and count as stale.
    if (!details.updatedAt)
        return true;
    const std::int64_t age =
        DateTime::nowLocal(m_library.clock()).usSinceEpoch() - details.updatedAt->usSinceEpoch();
    // An age of exactly kShellFreshUs is already stale. A timestamp ahead of the clock gives a
    // negative age and so counts as fresh.
    return age >= kShellFreshUs;
}

// Not inside the work gate: the catalogue client's requests are background
// ones, which the gate holds back while it is in use.
QCoro::Task<SeriesInfo> LibraryVodSeriesEpisodes::refreshSeriesInfo(MediaItem series, bool force) {
    return refreshSeriesInfoBody(std::move(series), force);
}

// Turns details into the answer for both the cached and the fetched path. The progress hook is
// optional; when it is unset, the info goes out as built.
QCoro::Task<SeriesInfo> LibraryVodSeriesEpisodes::answerFromDetails(MediaItem series, MediaDetails details) {
    SeriesInfo info = m_vod.titles().seriesInfoFromDetails(series, details);
    if (m_vod.titles().applyInboundTrackerEpisodeProgress) {
        auto merging = m_vod.titles().applyInboundTrackerEpisodeProgress(series, info);
        co_await merging;
    }
    co_return info;
}

QCoro::Task<SeriesInfo> LibraryVodSeriesEpisodes::refreshSeriesInfoBody(MediaItem series, bool force) {
    QPointer<LibraryProvider> library(&m_library);
    // Without a catalogue source there is nothing to refresh from, so the ordinary series loading
    // answers instead.
    const std::optional<IptvSource> source = catalogueSourceOf(series);
    if (!source) {
        auto loading = m_vod.titles().loadSeriesInfo(series);
        co_return co_await loading;
    }
    const QString remoteId = LibraryVodTitles::customCatalogRemoteId(series);
    // The details may be stored under any of three ids, so all of them are offered to the lookup.
    const std::optional<MediaDetails> cached =
        m_vod.titles().cachedDetails({series.detailsId.value_or(series.id), series.id, remoteId});
    // The cache answers alone only when the caller does not force, the details hold episode rows
    // and they are not stale. Details that list seasons without episodes are fetched again however
    // recent they are.
    if (!force && cached && LibraryVodTitles::seasonsHaveEpisodeRows(*cached) &&
        !isCustomCatalogShellStale(*cached)) {
        auto answering = answerFromDetails(series, *cached);
        co_return co_await answering;
    }
    const QString shellKey = LibraryVodTitles::customCatalogShellKey(*source, remoteId);
    // The mark for this shell has to go before the fetch below, because this path wants it fetched
    // again even if that was done earlier.
    m_vod.state().customCatalogShellsFetched.remove(shellKey);
    auto fetching =
        m_vod.titles().fetchCustomCatalogShell(cached, series, remoteId, shellKey, *source, true, cached);
    std::optional<MediaDetails> fetched = co_await fetching;
    // Past this point m_vod would be a dangling reference if the library had gone, so an empty
    // answer is returned.
    if (gone(library))
        co_return SeriesInfo();
    if (!fetched && !cached) {
        auto loading = m_vod.titles().loadSeriesInfo(series);
        co_return co_await loading;
    }
    // When the fetch brings nothing, the cached details still answer, even if they are stale or
    // the caller forced a refresh.
    auto answering = answerFromDetails(series, fetched ? *fetched : *cached);
    co_return co_await answering;
}

// ---- Warmth

bool LibraryVodSeriesEpisodes::seriesHasCachedPlayableEpisode(const MediaItem &series) const {
    // Looks only at what is already held and starts no request. One playable episode in any season
    // is enough.
    const std::optional<MediaDetails> details = m_vod.titles().seriesCachedDetails(series);
    if (!details)
        return false;
    const QHash<QString, SeriesEpisode> &resolved = m_vod.state().customCatalogEpisodeCache;
    for (const SeriesSeasonDetails &season : details->seasons)
        for (const SeriesEpisodeDetails &row : season.episodes) {
            if (hasPlayAddress(row))
                return true;
            // A row without an address may still have been resolved on its own, in which case the
            // result sits in the episode cache under source and episode id.
            const auto hit =
                resolved.constFind(LibraryVodTitles::customCatalogEpisodeCacheKey(series.sourceId, row.id));
            if (hit != resolved.constEnd() && !hit->needsPlaybackResolve())
                return true;
        }
    return false;
}

// Series of other origins have nothing to warm up and always pass. Only a positive answer is
// remembered; a cold series is examined again on each call, so it turns warm as soon as one
// episode becomes playable.
bool LibraryVodSeriesEpisodes::isCustomCatalogSeriesWarm(const MediaItem &series) {
    if (!isCatalogueSeries(series))
        return true;
    const QString key =
        LibraryVodTitles::customCatalogSeriesWarmKey(series.sourceId, series.streamId.value_or(series.id));
    if (m_vod.state().customCatalogWarmSeries.contains(key))
        return true;
    if (!seriesHasCachedPlayableEpisode(series))
        return false;
    m_vod.state().customCatalogWarmSeries.insert(key);
    return true;
}

// ---- Bulk resolve

QString LibraryVodSeriesEpisodes::customCatalogBulkKey(const MediaItem &series, std::int64_t season) {
    // For source "s1", remote id "42" and season 2 the key is "s1|bulk|42|2". The season is part
    // of it so that different seasons run separately.
    return series.sourceId.value_or(QString()) + QStringLiteral("|bulk|") +
           LibraryVodTitles::customCatalogRemoteId(series) + QLatin1Char('|') + QString::number(season);
}

QCoro::Task<int> LibraryVodSeriesEpisodes::bulkResolveSeasonEpisodes(int count, std::int64_t season,
                                                                     MediaItem series, int offset) {
    const std::optional<IptvSource> source = catalogueSourceOf(series);
    if (!source)
        co_return 0;
    // Calls with the same key go through one entry in m_bulkResolves. The lambda holds copies of
    // its arguments, because references into this coroutine's frame could outlive it.
    auto sharing = vodvalues::sharedRun(&m_bulkResolves, customCatalogBulkKey(series, season),
                                        QPointer<LibraryProvider>(&m_library),
                                        [this, count, season, series, source = *source, offset]() {
                                            return bulkResolveBody(count, season, series, source, offset);
                                        });
    co_return co_await sharing;
}

// Builds the episode to cache from a freshly fetched row, filling gaps from what was known before.
// The fetched value comes first, then the cached episode, then the row in the series details.
SeriesEpisode LibraryVodSeriesEpisodes::bulkEpisodeFrom(const SeriesEpisodeDetails &fetched,
                                                        const MediaItem &series) const {
    const QHash<QString, SeriesEpisode> &resolved = m_vod.state().customCatalogEpisodeCache;
    const auto hit =
        resolved.constFind(LibraryVodTitles::customCatalogEpisodeCacheKey(series.sourceId, fetched.id));
    const std::optional<SeriesEpisode> known =
        hit == resolved.constEnd() ? std::nullopt : std::optional<SeriesEpisode>(*hit);
    // Looked up only when the episode cache has no entry, so the two fallbacks never mix: a cached
    // episode without a plot leaves the plot empty even if the details row has one.
    const std::optional<SeriesEpisodeDetails> row =
        known ? std::nullopt : m_vod.episodes().episodeDetailsFromSeriesCache(series, fetched.id);

    SeriesEpisode out;
    out.id = fetched.id;
    out.seasonNumber = fetched.seasonNumber;
    out.episodeNumber = fetched.episodeNumber;
    // A title of whitespace counts as missing at each step. With no title anywhere, episode 7
    // becomes "Episode 7".
    if (!fetched.title.trimmed().isEmpty())
        out.title = fetched.title;
    else if (known && !known->title.trimmed().isEmpty())
        out.title = known->title;
    else if (row && !row->title.trimmed().isEmpty())
        out.title = row->title;
    else
        out.title = QStringLiteral("Episode ") + QString::number(fetched.episodeNumber);
    // Expects three optionals of the same type and returns an empty one when no source has a
    // value.
    const auto pick = [&](auto fromFetched, auto fromKnown, auto fromRow) {
        if (fromFetched)
            return fromFetched;
        if (known && fromKnown)
            return fromKnown;
        return row ? fromRow : decltype(fromFetched)();
    };
    // Arguments are evaluated before pick runs, so known and row must each be tested here as well;
    // dereferencing an empty optional would be undefined.
    out.plot = pick(fetched.plot, known ? known->plot : std::nullopt, row ? row->plot : std::nullopt);
    out.thumbnailUrl = pick(fetched.thumbnailUrl, known ? known->thumbnailUrl : std::nullopt,
                            row ? row->thumbnailUrl : std::nullopt);
    out.duration =
        pick(fetched.duration, known ? known->duration : std::nullopt, row ? row->duration : std::nullopt);
    out.airDate =
        pick(fetched.airDate, known ? known->airDate : std::nullopt, row ? row->airDate : std::nullopt);
    out.torrentFile = pick(fetched.torrentFile, known ? known->torrentFile : std::nullopt,
                           row ? row->torrentFile : std::nullopt);
    out.resolution = pick(fetched.resolution, known ? known->resolution : std::nullopt,
                          row ? row->resolution : std::nullopt);
    // The addresses come from the fetched row alone, with no fallback to older ones. The address
    // may be blank when only the variants carry one.
    out.playUrl = fetched.playUrl;
    out.playVariants = fetched.playVariants;
    if (!fetched.httpHeaders.isEmpty())
        out.httpHeaders = fetched.httpHeaders;
    else if (known && !known->httpHeaders.isEmpty())
        out.httpHeaders = known->httpHeaders;
    else if (row)
        out.httpHeaders = row->httpHeaders;
    out.extension = QStringLiteral("mp4");
    return out;
}

QCoro::Task<int> LibraryVodSeriesEpisodes::bulkResolveBody(int count, std::int64_t season, MediaItem series,
                                                           IptvSource source, int offset) {
    QPointer<LibraryProvider> library(&m_library);
    const QString remoteId = LibraryVodTitles::customCatalogRemoteId(series);
    try {
        CatalogEpisodeQuery query;
        query.season = season;
        query.resolve = true;
        // Keeps the page within range: a count of 0 asks for one episode, a count above
        // kBulkResolveMax is cut to it, and a negative offset becomes 0.
        query.limit = std::clamp(count, 1, kBulkResolveMax);
        query.offset = std::max(offset, 0);
        std::shared_ptr<CustomCatalogClient> client = m_library.network().customCatalog();
        // Thrown inside the try so that a missing client ends like a failed request: logged, with
        // 0 as the result.
        if (!client)
            throw std::runtime_error("no catalogue client");
        m_library.sources().catalogs().applyCatalogClientProfile();
        auto fetching = client->fetchEpisodes(source.playlistUrl.value_or(QString()),
                                              LibraryCatalogSources::customCatalogHeaders(source), remoteId,
                                              m_library.locale().catalogLocaleParam(), query);
        const QList<SeriesSeasonDetails> seasons = co_await fetching;
        if (gone(library))
            co_return 0;
        int resolved = 0;
        {
            // The braces end the quiet scope before notifyListeners is called below.
            LibraryProvider::QuietScope quiet(m_library);
            for (const SeriesSeasonDetails &fetchedSeason : seasons)
                for (const SeriesEpisodeDetails &row : fetchedSeason.episodes) {
                    // Rows that came back without an address are neither stored nor counted, so
                    // they cannot replace an episode resolved earlier.
                    if (!hasPlayAddress(row))
                        continue;
                    const SeriesEpisode episode = bulkEpisodeFrom(row, series);
                    m_vod.state().customCatalogEpisodeCache.insert(
                        LibraryVodTitles::customCatalogEpisodeCacheKey(series.sourceId, episode.id), episode);
                    // The series details receive the same episode as the cache, since the warmth
                    // check reads both.
                    m_vod.titles().mergeEpisodeIntoSeriesDetails(series, episode);
                    ++resolved;
                }
        }
        if (resolved > 0) {
            m_vod.titles().markCustomCatalogSeriesWarm(series);
            // The revision is raised before listeners are told, and only when something was
            // stored. Prefetch compares this number to see whether anything changed.
            ++m_vod.state().episodePlaybackRevision;
            m_library.notifyListeners();
        }
        co_return resolved;
    } catch (const std::exception &e) {
        // The log goes out only while the library lives. Callers get 0 and cannot tell a failure
        // from a season with nothing to resolve.
        if (!gone(library))
            KivoLog::i(kCatalogTag, QStringLiteral("Custom catalog bulk resolve ") + remoteId +
                                        QStringLiteral(" season ") + QString::number(season) +
                                        QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
        co_return 0;
    }
}

// ---- Prefetch

QCoro::Task<> LibraryVodSeriesEpisodes::prefetchEpisodePlayback(QList<SeriesEpisode> episodes,
                                                                MediaItem series,
                                                                std::optional<int> concurrency) {
    if (!isCatalogueSeries(series))
        co_return;
    QPointer<LibraryProvider> library(&m_library);
    // Warmth sets the size of the whole run: a cold series gets one candidate and one worker, a
    // warm one gets every eligible episode and several workers.
    const bool warm = isCustomCatalogSeriesWarm(series);
    auto run = std::make_shared<PrefetchRun>();
    QSet<QString> seen;
    for (const SeriesEpisode &given : std::as_const(episodes)) {
        if (seen.contains(given.id))
            continue;
        seen.insert(given.id);
        // The given episode may be out of date, so the test below runs on the version the library
        // already holds.
        const SeriesEpisode episode = m_vod.episodes().resolvedEpisodeFor(given, series);
        if (!episode.needsPlaybackResolve())
            continue;
        if (m_vod.episodes().offlineItemForEpisode && m_vod.episodes().offlineItemForEpisode(episode, series))
            continue;
        // Another call is already resolving this episode; a second request would repeat its work.
        if (m_vod.state().customCatalogEpisodeResolves.contains(
                LibraryVodTitles::customCatalogEpisodeCacheKey(series.sourceId, episode.id)))
            continue;
        run->candidates.append(episode);
        if (!warm)
            break;
    }
    if (run->candidates.isEmpty())
        co_return;

    // Taken before the workers start, so that a change made during the run shows up as a
    // difference afterwards.
    const int revision = m_vod.state().episodePlaybackRevision;
    int workers = concurrency.value_or(warm ? kPrefetchWorkersMax : 1);
    workers = warm ? std::clamp(workers, 1, kPrefetchWorkersMax) : 1;
    // No more workers than candidates: a request for 4 with 2 candidates starts 2 at most. The
    // early return on an empty list matters here, because std::clamp needs an upper bound of at
    // least 1.
    workers = std::clamp(workers, 1, int(run->candidates.size()));
    {
        LibraryProvider::QuietScope quiet(m_library);
        std::vector<QCoro::Task<>> running;
        running.reserve(std::size_t(workers));
        // A QCoro task starts running when it is created, so this loop sets all workers going and
        // the next one merely waits for them in turn.
        for (int i = 0; i < workers; ++i)
            running.push_back(prefetchWorker(library, run, series));
        for (QCoro::Task<> &worker : running)
            co_await worker;
    }
    if (gone(library))
        co_return;
    // What did resolve is shown even when another episode failed.
    if (m_vod.state().episodePlaybackRevision != revision)
        m_library.notifyListeners();
    // Rethrown only after every worker has finished and listeners have heard about the successes.
    if (run->failure)
        std::rethrow_exception(run->failure);
}

// ---- Variants

QCoro::Task<> LibraryVodSeriesEpisodes::setPreferredEpisodeVariant(SeriesEpisode episode, MediaItem series,
                                                                   EpisodePlayVariant variant) {
    QPointer<LibraryProvider> library(&m_library);
    const StringMap previous = m_library.state().preferredVodVariants;
    // Two choices are stored: the exact variant for this episode, and the kind of version for the
    // series as a whole.
    StringMap next =
        withVariantEntry(previous, LibraryVodEpisodes::episodeVariantPreferenceKey(episode, series), variant.id);
    next = withVariantEntry(std::move(next), LibraryVodEpisodes::episodeSeriesVersionKindPreferenceKey(series),
                     VodGrouping::episodeVariantKindKey(variant));
    // The new choice takes effect in memory before it is saved; a failed save puts the previous
    // map back.
    m_library.state().preferredVodVariants = next;
    LibraryStore store = m_library.store();
    try {
        auto saving = store.savePreferredVodVariants(std::move(next));
        co_await saving;
    } catch (...) {
        // The store keeps a failed value for its next write: it gets the
        // previous choices back too.
        if (!gone(library)) {
            m_library.state().preferredVodVariants = previous;
            // C++ does not allow co_await inside a catch handler, so this write is detached. The
            // caller still receives the original error.
            detach(store.savePreferredVodVariants(previous), kCatalogTag);
        }
        throw;
    }
    if (!gone(library))
        m_library.notifyListeners();
}

QCoro::Task<std::optional<MediaItem>>
LibraryVodSeriesEpisodes::switchEpisodeVariant(MediaItem playing, EpisodePlayVariant variant) {
    QPointer<LibraryProvider> library(&m_library);
    const QString seriesId = playing.seriesId.value_or(QString());
    std::optional<MediaItem> series = m_vod.shells().findSeriesShell(seriesId);
    // The series may not be in the library, so a stand-alone shell is built from the playing item.
    // Without a series id, the item's own id serves as both id and stream id.
    if (!series) {
        const QString id = seriesId.isEmpty() ? playing.id : seriesId;
        const QString title = m_vod.shells().seriesTitleForOrphanEpisode(playing).value_or(playing.title);
        MediaItem shell(id, title, QString(), MediaKind::series, playing.origin);
        shell.posterUrl = playing.posterUrl;
        shell.sourceId = playing.sourceId;
        shell.tmdbId = playing.tmdbId;
        shell.anilistId = playing.anilistId;
        shell.streamId = id;
        series = std::move(shell);
    }
    SeriesEpisode episode;
    episode.id = playing.id;
    // Missing numbers become episode 0 and season 1, the same defaults the language switch uses to
    // find an episode.
    episode.episodeNumber = playing.episodeNumber.value_or(0);
    episode.seasonNumber = playing.seasonNumber.value_or(1);
    episode.title = playing.title;
    episode.plot = playing.plot;
    episode.thumbnailUrl = playing.thumbnailUrl;
    if (playing.duration)
        episode.duration = std::chrono::duration_cast<std::chrono::microseconds>(*playing.duration);
    episode.playUrl = playing.playUrl;
    episode.torrentFile = playing.torrentFile;
    episode.resolution = playing.resolution;
    episode.playVariants = m_vod.episodes().playVariantsForEpisodeItem(playing);
    episode.httpHeaders = playing.httpHeaders;
    episode.extension = QStringLiteral("mp4");
    // The choice is saved before the new item is built. If saving throws, the caller gets the
    // error and no item.
    auto saving = setPreferredEpisodeVariant(episode, *series, variant);
    co_await saving;
    if (gone(library))
        co_return std::nullopt;
    co_return m_vod.episodes().episodeMediaItem(episode, *series, variant);
}

QCoro::Task<std::optional<MediaItem>>
LibraryVodSeriesEpisodes::switchToLanguageEdition(bool audio, MediaItem playing, QString code) {
    // Tries the nearest match first: another edition for anything that is not an episode,
    // otherwise a variant of the playing episode, then the same episode in another edition of the
    // series. An empty result means there is nothing to switch to.
    QPointer<LibraryProvider> library(&m_library);
    const QString wanted = code.trimmed().toLower();
    if (wanted.isEmpty())
        co_return std::nullopt;
    const QStringList preferred = m_library.locale().preferredContentLangs();
    if (!playing.isEpisode()) {
        const std::optional<MediaItem> edition =
            audio ? m_vod.index().vodFamilyLayoutFor(playing).editionForAudio(wanted, playing, preferred)
                  : m_vod.index().vodFamilyLayoutFor(playing).editionForSubtitle(wanted, playing, preferred);
        if (!edition || edition->id == playing.id)
            co_return std::nullopt;
        auto preferring = m_vod.index().setPreferredVodVariant(*edition);
        co_await preferring;
        // The edition lives in this coroutine's frame, so returning it needs no check on the
        // library.
        co_return edition;
    }

    const QList<EpisodePlayVariant> variants = m_vod.episodes().playVariantsForEpisodeItem(playing);
    const EpisodePlayVariant *chosen = nullptr;
    const EpisodePlayVariant *multi = nullptr;
    // An exact language match wins over "multi" wherever it stands: with variants tagged "multi"
    // and then "en", asking for "en" picks the second. The pointers stay valid because variants is
    // a const local that outlives their use.
    for (const EpisodePlayVariant &v : variants) {
        const QStringList langs = normalizedLanguages(audio ? v.audioLanguages : v.subtitleLanguages);
        if (langs.contains(wanted)) {
            chosen = &v;
            break;
        }
        if (!multi && langs.contains(QStringLiteral("multi")))
            multi = &v;
    }
    if (!chosen)
        chosen = multi;
    if (chosen) {
        const QString url = chosen->playUrl.trimmed();
        // A variant with no address, or with the one already playing, would change nothing, so the
        // search goes on among the series editions.
        if (!url.isEmpty() && url != playing.playUrl) {
            auto switching = switchEpisodeVariant(playing, *chosen);
            co_return co_await switching;
        }
    }

    std::optional<MediaItem> series = m_vod.shells().findSeriesShell(playing.seriesId.value_or(QString()));
    if (!series)
        series = m_vod.shells().seriesShellByExternalIds(playing, std::nullopt);
    if (!series)
        co_return std::nullopt;
    const VodFamilyLayout layout = m_vod.index().vodFamilyLayoutFor(*series);
    const std::optional<MediaItem> edition = audio ? layout.editionForAudio(wanted, *series, preferred)
                                                   : layout.editionForSubtitle(wanted, *series, preferred);
    if (!edition || edition->id == series->id)
        co_return std::nullopt;
    // The edition is loaded and checked for the episode before the preference is stored, so an
    // edition that lacks the episode leaves the preferred one unchanged.
    auto loading = m_vod.titles().loadSeriesInfo(*edition);
    const SeriesInfo info = co_await loading;
    if (gone(library))
        co_return std::nullopt;
    const std::optional<SeriesEpisode> episode =
        info.episodeAt(playing.seasonNumber.value_or(1), playing.episodeNumber.value_or(0));
    if (!episode)
        co_return std::nullopt;
    auto preferring = m_vod.index().setPreferredVodVariant(*edition);
    co_await preferring;
    if (gone(library))
        co_return std::nullopt;
    // No variant is passed here, unlike in switchEpisodeVariant, because the choice made was an
    // edition and not a variant.
    co_return m_vod.episodes().episodeMediaItem(*episode, *edition);
}

} // namespace kivo
