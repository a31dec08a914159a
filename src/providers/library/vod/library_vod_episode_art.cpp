/*
 * Fills in missing episode art for a series, and for TMDB missing air dates too, by merging
 * per-season data from the chosen metadata service and then from TMDB. The entry method runs the
 * SIMKL or Trakt overlay if that service is selected, then hands the result to the TMDB pass. Each
 * pass resolves the series id for its service, fetches art through a shared cache helper and
 * merges it season by season into a fresh copy of the series. An unknown id, missing credentials
 * or a failed request leaves the series as it came in. The work is a chain of coroutines, and the
 * provider can disappear at any suspension, so it is watched by a QPointer that is checked after
 * the awaits before members are used again.
 */
#include "providers/library/vod/library_vod_episode_art.h"

#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/network/library_network.h"
#include "providers/library/vod/library_vod_titles.h"
#include "providers/library/vod/library_vod_values.h"
#include "providers/library_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/metadata/episode_art_overlay.h"
#include "services/metadata/metadata_match.h"
#include "services/metadata/tmdb_enricher.h"
#include "services/network/transient_network_error.h"
#include "services/simkl/simkl_enricher.h"
#include "services/trakt/trakt_enricher.h"

#include "providers/library/library_log_tags.h"

#include <QPointer>
#include <map>
#include <memory>

namespace kivo {
namespace {

bool anySeasonHasEpisodes(const SeriesInfo &info) {
    for (const SeriesSeason &season : info.seasons)
        if (!season.episodes.isEmpty())
            return true;
    return false;
}

// With no season given, every season that has episodes qualifies; with one given, only that season
// number does. Seasons without episodes are skipped because there is nothing to put art on.
bool wanted(const SeriesSeason &season, const std::optional<std::int64_t> &only) {
    return !season.episodes.isEmpty() && (!only || season.seasonNumber == *only);
}

bool seasonNeedsArt(const SeriesSeason &season, const SeriesInfo &info, const MediaItem &series) {
    for (const SeriesEpisode &episode : season.episodes)
        if (EpisodeArtOverlay::episodeNeedsArt(episode, info, series))
            return true;
    return false;
}

// Turns a blank id into no id, so that callers need a single test. For example " 42 " gives "42",
// while "  " gives nullopt.
std::optional<QString> trimmedId(const std::optional<QString> &id) {
    if (!id)
        return std::nullopt;
    const QString t = id->trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

} // namespace

LibraryVodEpisodeArt::LibraryVodEpisodeArt(LibraryProvider &library, LibraryVod &vod)
    : m_library(library), m_vod(vod) {}

// ---- Entry

QCoro::Task<SeriesInfo> LibraryVodEpisodeArt::enrichSeriesEpisodeArt(MediaItem series, SeriesInfo info,
                                                                     std::optional<std::int64_t> season) {
    // The QPointer becomes null when the provider is destroyed. It has to be taken before the
    // first co_await, while m_library is certain to exist.
    QPointer<LibraryProvider> library(&m_library);
    SeriesInfo out = std::move(info);
    const MetadataProviderId provider = m_library.metadataSettings().value().provider;
    // The selected service goes first so that its art takes the gaps before TMDB sees them. With
    // any other provider setting, only the TMDB pass below runs.
    if (provider == MetadataProviderId::simkl) {
        auto overlaying = overlaySimklEpisodeArt(series, out, season);
        out = co_await overlaying;
    } else if (provider == MetadataProviderId::trakt) {
        auto overlaying = overlayTraktEpisodeArt(series, out, season);
        out = co_await overlaying;
    }
    // The gone test must stay on the left: the right side reads m_library, which may no longer
    // exist after the await above.
    if (gone(library) || !m_library.state().tmdbCredentials.isConfigured())
        co_return out;
    auto overlaying = enrichSeriesEpisodeArtFromTmdb(series, out, season);
    co_return co_await overlaying;
}

// ---- Fetching with a cache and shared pending requests

template <typename T, typename Fetch>
QCoro::Task<QList<T>> LibraryVodEpisodeArt::cachedArt(ArtCache<T> &cache, QString key, QString service,
                                                      Fetch fetch) {
    // An empty list counts as a hit too. It stands for a service that had no art or a request that
    // failed for good, and it keeps the same key from being asked for again.
    if (const auto hit = cache.results.constFind(key); hit != cache.results.constEnd())
        co_return *hit;
    QPointer<LibraryProvider> library(&m_library);
    // Callers that ask for the same key while a request is running share it through the pending
    // table. The key, service name and fetch function are captured by value because they are
    // needed after the suspension; the cache is captured by reference and may be touched only
    // while the provider lives.
    auto sharing = vodvalues::sharedRun(
        &cache.pending, key, library, [&cache, key, service, fetch, library]() -> QCoro::Task<QList<T>> {
            // Failures end here and become an empty list, which the overlays read as "no art", so
            // one failed season does not stop the others.
            try {
                auto fetching = fetch();
                QList<T> answer = co_await fetching;
                if (!gone(library))
                    cache.results.insert(key, answer);
                co_return answer;
            } catch (const std::exception &e) {
                if (gone(library))
                    co_return QList<T>();
                // A transient failure is only logged and stays out of the cache, so the next visit
                // asks again. Any other failure is stored as an empty list below and is not
                // repeated while that entry remains.
                const bool transient = isTransientNetworkError(e);
                KivoLog::w(kCatalogTag,
                           service + QStringLiteral(" episode art ") + key +
                               (transient ? QStringLiteral(" failed, asked again next time")
                                          : QStringLiteral(" failed")),
                           QString::fromUtf8(e.what()));
                if (!transient)
                    cache.results.insert(key, QList<T>());
                co_return QList<T>();
            }
        });
    co_return co_await sharing;
}

// Fetches one season, cached under the id and season number: id 1234 and season 2 use the key
// "1234|2". The separator keeps id 12 with season 34 apart from id 123 with season 4.
QCoro::Task<QList<TmdbSeasonEpisode>> LibraryVodEpisodeArt::tmdbSeasonStills(qint64 tmdbId,
                                                                             std::int64_t season) {
    // The lambda below holds its own shared_ptr, so the client outlives the request even if the
    // provider replaces or drops it.
    std::shared_ptr<TmdbClient> client = m_library.network().tmdb();
    if (!client)
        co_return {};
    const TmdbCredentials credentials = m_library.state().tmdbCredentials;
    auto fetching = cachedArt(m_tmdb, QString::number(tmdbId) + QLatin1Char('|') + QString::number(season),
                              QStringLiteral("TMDB"), [client, credentials, tmdbId, season]() {
                                  return client->fetchTvSeason(credentials, tmdbId,
                                                               MetadataMatch::languageTag(), int(season));
                              });
    co_return co_await fetching;
}

QCoro::Task<QList<SeasonEpisodeArt>> LibraryVodEpisodeArt::traktSeasonArt(QString traktId,
                                                                          std::int64_t season) {
    if (!m_library.network().trakt())
        co_return {};
    LibraryProvider *library = &m_library;
    // The enricher is shared because the fetch lambda carries it into the cached run, where it
    // must live until the request ends. Its credentials come through a callback that reads the
    // provider state when called, not from a copy made here.
    auto enricher = std::make_shared<TraktEnricher>(
        m_library.network().trakt(), [library] { return library->state().traktCredentials; },
        m_library.clock());
    auto fetching =
        cachedArt(m_trakt, traktId + QLatin1Char('|') + QString::number(season), QStringLiteral("Trakt"),
                  [enricher, traktId, season]() { return enricher->fetchEpisodeArt(traktId, int(season)); });
    co_return co_await fetching;
}

// Unlike the other two services, one request covers the whole series, so the key has no season. It
// carries the kind instead, because the anime and TV answers for the same id are separate results.
QCoro::Task<QList<SeasonEpisodeArt>> LibraryVodEpisodeArt::simklEpisodeArt(QString simklId, bool anime) {
    if (!m_library.network().simkl())
        co_return {};
    LibraryProvider *library = &m_library;
    auto enricher = std::make_shared<SimklEnricher>(
        m_library.network().simkl(), [library] { return library->state().simklCredentials; },
        SimklEnricher::LanguageFn(), m_library.clock());
    auto fetching = cachedArt(m_simkl, simklId + (anime ? QStringLiteral("|anime") : QStringLiteral("|tv")),
                              QStringLiteral("SIMKL"), [enricher, simklId, anime]() {
                                  return enricher->fetchEpisodeArt(simklId, anime);
                              });
    co_return co_await fetching;
}

// ---- TMDB

QCoro::Task<SeriesInfo>
LibraryVodEpisodeArt::enrichSeriesEpisodeArtFromTmdb(MediaItem series, SeriesInfo info,
                                                     std::optional<std::int64_t> season) {
    QPointer<LibraryProvider> library(&m_library);
    if (!m_library.state().tmdbCredentials.isConfigured() || !anySeasonHasEpisodes(info))
        co_return info;
    auto resolving = resolveSeriesTmdbId(series);
    const std::optional<qint64> tmdbId = co_await resolving;
    if (gone(library) || !tmdbId)
        co_return info;
    QList<std::int64_t> seasons;
    // The seasons to request are picked before any fetch starts. A season qualifies if at least
    // one episode lacks an air date or needs art, so a season with complete pictures is still
    // fetched when a date is missing.
    for (const SeriesSeason &s : info.seasons) {
        if (!wanted(s, season))
            continue;
        const bool lacking = std::any_of(s.episodes.cbegin(), s.episodes.cend(), [&](const SeriesEpisode &e) {
            return !e.airDate || EpisodeArtOverlay::episodeNeedsArt(e, info, series);
        });
        if (lacking)
            seasons.append(s.seasonNumber);
    }
    // info is moved from here on, so later code must read merged. Each merge yields a new
    // immutable series and the pointer is swapped to it, leaving the previous one untouched.
    auto merged = std::make_shared<const SeriesInfo>(std::move(info));
    for (const std::int64_t number : std::as_const(seasons)) {
        auto fetching = tmdbSeasonStills(*tmdbId, number);
        const QList<TmdbSeasonEpisode> stills = co_await fetching;
        // Seasons merged so far are still returned when the provider disappears midway.
        if (gone(library))
            co_return *merged;
        if (!stills.isEmpty())
            merged = TmdbEpisodeStills::mergeSeason(merged, number, stills, series);
    }
    co_return *merged;
}

// ---- Trakt

QCoro::Task<SeriesInfo> LibraryVodEpisodeArt::overlayTraktEpisodeArt(MediaItem series, SeriesInfo info,
                                                                     std::optional<std::int64_t> season) {
    QPointer<LibraryProvider> library(&m_library);
    if (!m_library.state().traktCredentials.isConfigured() || !anySeasonHasEpisodes(info))
        co_return info;
    auto resolving = resolveSeriesTraktId(series);
    const std::optional<QString> traktId = co_await resolving;
    if (gone(library) || !traktId)
        co_return info;
    auto merged = std::make_shared<const SeriesInfo>(std::move(info));
    // A copy is needed for the loop: merged is replaced inside it, and iterating over
    // merged->seasons directly would leave the iterators pointing into a released series.
    const QList<SeriesSeason> seasons = merged->seasons;
    for (const SeriesSeason &s : seasons) {
        if (!wanted(s, season))
            continue;
        // The season is looked up again in the current merged, so the test sees what earlier
        // rounds filled in. The pointer is valid only until merged is next replaced, which is why
        // it is fetched anew in each round.
        const SeriesSeason *now = nullptr;
        for (const SeriesSeason &m : merged->seasons)
            if (m.seasonNumber == s.seasonNumber)
                now = &m;
        if (!now || !seasonNeedsArt(*now, *merged, series))
            continue;
        auto fetching = traktSeasonArt(*traktId, s.seasonNumber);
        const QList<SeasonEpisodeArt> art = co_await fetching;
        if (gone(library))
            co_return *merged;
        if (!art.isEmpty())
            merged = EpisodeArtOverlay::mergeSeason(merged, s.seasonNumber, art, series);
    }
    co_return *merged;
}

// ---- SIMKL

QCoro::Task<SeriesInfo> LibraryVodEpisodeArt::overlaySimklEpisodeArt(MediaItem series, SeriesInfo info,
                                                                     std::optional<std::int64_t> season) {
    QPointer<LibraryProvider> library(&m_library);
    if (!m_library.state().simklCredentials.isConfigured() || !anySeasonHasEpisodes(info))
        co_return info;
    auto resolving = resolveSeriesSimklId(series);
    const std::optional<QString> simklId = co_await resolving;
    if (gone(library) || !simklId)
        co_return info;
    // Three states matter here: known anime, known not anime, and unknown. The cached details are
    // read after the id has been resolved, because that step may itself have stored new details.
    std::optional<bool> anime;
    if (const std::optional<MediaDetails> details = m_vod.titles().detailsFor(series)) {
        if (details->id.startsWith(QStringLiteral("simkl-anime-")))
            anime = true;
        else if (details->id.startsWith(QStringLiteral("simkl-tv-")) ||
                 details->id.startsWith(QStringLiteral("simkl-movie-")))
            anime = false;
    }
    // Without a known kind, this is a guess from the series itself. Details with an id such as
    // "simkl-tv-55" settle it as TV, so a single request is made.
    const bool first = anime.value_or(MetadataMatch::looksLikeAnime(series));
    auto fetching = simklEpisodeArt(*simklId, first);
    QList<SeasonEpisodeArt> art = co_await fetching;
    if (gone(library))
        co_return info;
    // Only a guess earns a second try with the opposite kind. If the guess was anime and the
    // answer is empty, the TV variant is asked for; a kind known from the details is not doubted.
    if (art.isEmpty() && !anime) {
        auto again = simklEpisodeArt(*simklId, !first);
        art = co_await again;
        if (gone(library))
            co_return info;
    }
    if (art.isEmpty())
        co_return info;
    // The answer spans all seasons, so it is grouped by season number first. The loop below then
    // needs no further awaits and therefore no check on the provider.
    std::map<std::int64_t, QList<SeasonEpisodeArt>> bySeason;
    for (const SeasonEpisodeArt &a : std::as_const(art))
        bySeason[a.seasonNumber].append(a);
    auto merged = std::make_shared<const SeriesInfo>(std::move(info));
    const QList<SeriesSeason> seasons = merged->seasons;
    for (const SeriesSeason &s : seasons) {
        if (!wanted(s, season))
            continue;
        const auto found = bySeason.find(s.seasonNumber);
        if (found == bySeason.end())
            continue;
        const SeriesSeason *now = nullptr;
        for (const SeriesSeason &m : merged->seasons)
            if (m.seasonNumber == s.seasonNumber)
                now = &m;
        if (now && seasonNeedsArt(*now, *merged, series))
            merged = EpisodeArtOverlay::mergeSeason(merged, s.seasonNumber, found->second, series);
    }
    co_return *merged;
}

// ---- Series ids

std::optional<QString> LibraryVodEpisodeArt::idFromDetailsKey(const QString &key, const QString &prefix) {
    // Takes the service's id out of a details key: with the prefix "trakt-", "trakt-show-123"
    // gives "123". The first matching kind decides, so "trakt-show-" with nothing behind it gives
    // nullopt, as does a key of another service or an unlisted kind.
    for (const char *kind : {"movie-", "tv-", "anime-", "show-"}) {
        const QString start = prefix + QLatin1String(kind);
        if (!key.startsWith(start))
            continue;
        const QString rest = key.mid(start.size()).trimmed();
        if (key.size() > start.size() && !rest.isEmpty())
            return rest;
        return std::nullopt;
    }
    return std::nullopt;
}

// Stores what an id lookup found, so that the full details are not wasted on the id alone. Fresh
// details are laid over cached ones if there are any, optionally supplemented from TMDB, then
// cached and applied to the catalog.
QCoro::Task<MediaDetails> LibraryVodEpisodeArt::keepEnriched(MediaItem series, MediaDetails fresh,
                                                             bool supplement) {
    QPointer<LibraryProvider> library(&m_library);
    MediaDetails details = fresh;
    if (const std::optional<MediaDetails> cached = m_vod.titles().detailsFor(series))
        details = MetadataMatch::overlayPresentation(*cached, fresh, m_library.clock());
    if (supplement) {
        auto supplementing = m_vod.titles().supplementWithTmdb(series, details);
        details = co_await supplementing;
        // Must come before the caching below, since m_vod is not to be used once the provider is
        // gone.
        if (gone(library))
            co_return details;
    }
    m_vod.titles().cacheDetails(details, false);
    auto applying = m_vod.titles().applyDetailsToCatalog(series, details);
    co_await applying;
    co_return details;
}

// Tries the cheapest source first: the id on the series, then the one in the cached details, and
// only then a network lookup. Zero and negative ids are not accepted from any source.
QCoro::Task<std::optional<qint64>> LibraryVodEpisodeArt::resolveSeriesTmdbId(MediaItem series) {
    QPointer<LibraryProvider> library(&m_library);
    const std::optional<MediaDetails> cached = m_vod.titles().detailsFor(series);
    const std::optional<qint64> own =
        series.tmdbId ? series.tmdbId : (cached ? cached->tmdbId : std::nullopt);
    if (own && *own > 0)
        co_return own;
    // The lookup needs credentials, a client and a setting that allows enrichment for the origin
    // of this series. An id that is already known is used without asking that setting.
    if (!m_library.state().tmdbCredentials.isConfigured() || !m_library.network().tmdb() ||
        !MetadataMatch::shouldEnrich(m_library.metadataSettings().value().enrichMediaServers, series.origin))
        co_return std::nullopt;
    try {
        LibraryProvider *lib = &m_library;
        // This enricher can live in the coroutine frame, because enrich is awaited right here and
        // the frame outlasts it.
        TmdbEnricher enricher(m_library.network().tmdb(), [lib] { return lib->state().tmdbCredentials; });
        auto enriching = enricher.enrich(series);
        const std::optional<MediaDetails> fresh = co_await enriching;
        if (gone(library) || !fresh || !fresh->tmdbId || *fresh->tmdbId < 1)
            co_return std::nullopt;
        // The false skips the TMDB supplement, as these details already come from TMDB. The merged
        // result is ignored; the id is returned even if the provider vanished meanwhile, and the
        // caller checks for that itself.
        auto keeping = keepEnriched(series, *fresh, false);
        co_await keeping;
        co_return fresh->tmdbId;
    } catch (const std::exception &e) {
        if (!gone(library))
            KivoLog::w(kCatalogTag, QStringLiteral("TMDB id of ") + series.id + QStringLiteral(" failed"),
                       QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

// Follows the same order as the TMDB lookup, with one more step: if no id field is filled, the id
// is read out of the key of the cached details.
QCoro::Task<std::optional<QString>> LibraryVodEpisodeArt::resolveSeriesTraktId(MediaItem series) {
    QPointer<LibraryProvider> library(&m_library);
    const std::optional<MediaDetails> cached = m_vod.titles().detailsFor(series);
    if (std::optional<QString> own =
            trimmedId(series.traktId ? series.traktId : (cached ? cached->traktId : std::nullopt)))
        co_return own;
    if (cached)
        if (std::optional<QString> fromKey = idFromDetailsKey(cached->id, QStringLiteral("trakt-")))
            co_return fromKey;
    if (!m_library.state().traktCredentials.isConfigured() || !m_library.network().trakt() ||
        !MetadataMatch::shouldEnrich(m_library.metadataSettings().value().enrichMediaServers, series.origin))
        co_return std::nullopt;
    try {
        LibraryProvider *lib = &m_library;
        TraktEnricher enricher(
            m_library.network().trakt(), [lib] { return lib->state().traktCredentials; }, m_library.clock());
        auto enriching = enricher.enrich(series);
        const std::optional<MediaDetails> fresh = co_await enriching;
        if (gone(library) || !fresh)
            co_return std::nullopt;
        const std::optional<QString> id = trimmedId(fresh->traktId);
        // Details without a usable id are dropped here and not cached.
        if (!id)
            co_return std::nullopt;
        // Here the supplement is on, so TMDB can add to what Trakt returned before it is stored.
        auto keeping = keepEnriched(series, *fresh, true);
        co_await keeping;
        co_return id;
    } catch (const std::exception &e) {
        if (!gone(library))
            KivoLog::w(kCatalogTag, QStringLiteral("Trakt id of ") + series.id + QStringLiteral(" failed"),
                       QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

// Mirrors the Trakt resolver with the "simkl-" prefix, so "simkl-anime-77" gives "77". The kind is
// lost in this step, and the overlay reads it from the details again.
QCoro::Task<std::optional<QString>> LibraryVodEpisodeArt::resolveSeriesSimklId(MediaItem series) {
    QPointer<LibraryProvider> library(&m_library);
    const std::optional<MediaDetails> cached = m_vod.titles().detailsFor(series);
    if (std::optional<QString> own =
            trimmedId(series.simklId ? series.simklId : (cached ? cached->simklId : std::nullopt)))
        co_return own;
    if (cached)
        if (std::optional<QString> fromKey = idFromDetailsKey(cached->id, QStringLiteral("simkl-")))
            co_return fromKey;
    if (!m_library.state().simklCredentials.isConfigured() || !m_library.network().simkl() ||
        !MetadataMatch::shouldEnrich(m_library.metadataSettings().value().enrichMediaServers, series.origin))
        co_return std::nullopt;
    try {
        LibraryProvider *lib = &m_library;
        SimklEnricher enricher(
            m_library.network().simkl(), [lib] { return lib->state().simklCredentials; },
            SimklEnricher::LanguageFn(), m_library.clock());
        auto enriching = enricher.enrich(series);
        const std::optional<MediaDetails> fresh = co_await enriching;
        if (gone(library) || !fresh)
            co_return std::nullopt;
        const std::optional<QString> id = trimmedId(fresh->simklId);
        if (!id)
            co_return std::nullopt;
        auto keeping = keepEnriched(series, *fresh, true);
        co_await keeping;
        // The id comes from the fresh answer, not from the merged details, so cached data cannot
        // change it.
        co_return id;
    } catch (const std::exception &e) {
        if (!gone(library))
            KivoLog::w(kCatalogTag, QStringLiteral("SIMKL id of ") + series.id + QStringLiteral(" failed"),
                       QString::fromUtf8(e.what()));
        // An error counts as no id: the SIMKL overlay then returns the series unchanged and the
        // TMDB pass can still run.
        co_return std::nullopt;
    }
}

} // namespace kivo
