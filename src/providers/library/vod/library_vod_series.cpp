// Series: seasons and episodes from the Xtream panel, the Stalker portal,
// the catalogue service or the title details, and one catalogue season
// fetched on demand.
#include "providers/library/vod/library_vod_titles.h"

#include "providers/library/vod/library_vod.h"

#include "core/date_time.h"
#include "core/errors.h"
#include "models/iptv_source.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/network/library_network.h"
#include "providers/library/sources/library_catalog_sources.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"
#include "services/catalog/custom_catalog_client.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/stalker_client.h"
#include "services/iptv/xtream/xtream_client.h"

#include "providers/library/vod/library_vod_values.h"

#include <QPointer>
#include <map>

namespace kivo {
namespace {

using vodvalues::blank;
using vodvalues::firstOf;

// Prefers the stream id and falls back to the item id. Catalogue episodes are matched to their
// series by comparing their seriesId with this value.
QString seriesKeyOf(const MediaItem &series) {
    return series.streamId.value_or(series.id);
}

QString joinedGenres(const QStringList &genres) {
    return genres.join(QStringLiteral(", "));
}

// A catalogue episode item as a series episode.
SeriesEpisode episodeOfItem(const MediaItem &item, std::int64_t season) {
    // The season comes from the caller, which has already settled on a number for items that carry
    // none. A missing episode number becomes 0 and so sorts before episode 1.
    SeriesEpisode e;
    e.id = item.id;
    e.episodeNumber = item.episodeNumber.value_or(0);
    e.seasonNumber = season;
    e.title = item.title;
    e.extension = QStringLiteral("mp4");
    e.plot = item.plot;
    // The thumbnail is used only if it is not blank and either the item is live or there is no
    // poster. A film-like item with both images therefore shows its poster.
    const bool thumbnail =
        !blank(item.thumbnailUrl) && (item.kind == MediaKind::live || blank(item.posterUrl));
    e.thumbnailUrl = thumbnail ? item.thumbnailUrl : item.posterUrl;
    if (item.duration)
        e.duration = std::chrono::duration_cast<std::chrono::microseconds>(*item.duration);
    if (item.releaseDate) {
        // A release date that cannot be parsed leaves the air date unset and does not cost the
        // episode.
        try {
            e.airDate = SeriesEpisode::parseAirDate(Json(item.releaseDate->toStdString()));
        } catch (const std::exception &) {
            e.airDate.reset();
        }
    }
    // An empty address stays unset, so the optional has a value only when there is something to
    // play.
    if (!item.playUrl.isEmpty())
        e.playUrl = item.playUrl;
    e.torrentFile = item.torrentFile;
    e.httpHeaders = item.httpHeaders;
    return e;
}

} // namespace

// Details may be held under the details id, the item id or the stream id, so all three are offered
// to the lookup, the details id first.
std::optional<MediaDetails> LibraryVodTitles::seriesCachedDetails(const MediaItem &series) const {
    return cachedDetails(
        {series.detailsId.value_or(series.id), series.id, series.streamId.value_or(QString())});
}

QCoro::Task<SeriesInfo> LibraryVodTitles::loadSeriesInfo(MediaItem series) {
    // Identifies one load by source, series key and item id, for example "src1|series|77|abc". The
    // item id keeps two items apart that share a stream id within one source.
    const QString key = series.sourceId.value_or(QString()) + QStringLiteral("|series|") +
                        seriesKeyOf(series) + QLatin1Char('|') + series.id;
    return vodvalues::sharedRun(&m_state.seriesLoads, key, QPointer<LibraryProvider>(&m_library),
                                [this, series]() { return loadSeriesInfoBody(series); });
}

// Loads the series, then lets the tracker hook merge its episode progress if one is set. The merge
// is awaited before returning, so callers get the info after it has run.
QCoro::Task<SeriesInfo> LibraryVodTitles::loadSeriesInfoBody(MediaItem series) {
    QPointer<LibraryProvider> library(&m_library);
    auto loading = loadSeriesInfoRaw(series);
    SeriesInfo info = co_await loading;
    // The provider is checked first because the hook is a member of this object and must not be
    // read once the library is gone.
    if (!gone(library) && applyInboundTrackerEpisodeProgress) {
        auto merging = applyInboundTrackerEpisodeProgress(series, info);
        co_await merging;
    }
    co_return info;
}

// Picks the origin of the episodes: an Xtream or Stalker source answers directly, a custom
// catalogue title goes through seriesInfoFromCatalog(), and the rest is built from the title's
// details. A source of another type, or one no longer found, falls through to the later steps.
QCoro::Task<SeriesInfo> LibraryVodTitles::loadSeriesInfoRaw(MediaItem series) {
    QPointer<LibraryProvider> library(&m_library);
    if (series.streamId && series.sourceId) {
        if (const IptvSource *found = m_library.sources().sourceById(*series.sourceId)) {
            // A copy, because the lambdas below capture the source by value and the entry in the
            // source list may change while they run.
            const IptvSource source = *found;
            if (source.type == IptvSourceType::xtream) {
                std::shared_ptr<XtreamClient> client = m_library.network().xtream();
                if (!client)
                    throw UserFacingError(QStringLiteral("Series details unavailable"));
                const QString streamId = *series.streamId;
                // The client is captured as a shared pointer, which keeps it alive for the request
                // even if the network part replaces its own.
                auto fetching = m_library.runUserFacing([client, source, streamId]() {
                    return client->fetchSeriesInfo(source, streamId, WorkPriority::interactive);
                });
                co_return co_await fetching;
            }
            if (source.type == IptvSourceType::stalker) {
                std::shared_ptr<StalkerClient> client = m_library.network().stalker();
                if (!client)
                    throw UserFacingError(QStringLiteral("Series details unavailable"));
                const QString streamId = *series.streamId;
                auto fetching = m_library.runUserFacing([client, source, streamId]() {
                    return client->fetchSeriesInfo(source, streamId, WorkPriority::interactive);
                });
                SeriesInfo info = co_await fetching;
                // The portal's answer gets the name of the title that was opened, whatever name it
                // carried.
                info.name = series.title;
                co_return info;
            }
        }
    }
    if (series.origin == MediaOrigin::customCatalog) {
        auto building = seriesInfoFromCatalog(series);
        co_return co_await building;
    }
    auto loading = loadMediaDetails(series);
    const std::optional<MediaDetails> details = co_await loading;
    // Lost provider and missing details end in the same user-facing error, so callers of this path
    // never receive an empty series from it.
    if (gone(library) || !details)
        throw UserFacingError(QStringLiteral("Series details unavailable"));
    co_return seriesInfoFromDetails(series, *details);
}

// Tries ever poorer data in turn: details with episode rows, episodes gathered from the loaded
// catalogue, details without episodes, and last the fields of the series item itself. Apart from
// the provider going away, a series without episodes is a valid result here and not an error.
QCoro::Task<SeriesInfo> LibraryVodTitles::seriesInfoFromCatalog(MediaItem series) {
    QPointer<LibraryProvider> library(&m_library);
    std::optional<MediaDetails> details = seriesCachedDetails(series);
    // Cached details are not enough when they are missing, list seasons without episodes, or hold
    // older seasons that lack play variants. In each case they are fetched again.
    if (!details || !seasonsHaveEpisodeRows(*details) || legacySeasonsMissingPlayVariants(*details)) {
        auto ensuring = ensureCustomCatalogDetails(series);
        std::optional<MediaDetails> fetched = co_await ensuring;
        if (gone(library))
            throw UserFacingError(QStringLiteral("Series details unavailable"));
        // If the fetch brings nothing, the cached details are kept, since even incomplete ones can
        // still supply plot, images and genres below.
        if (fetched)
            details = std::move(fetched);
    }

    if (!details || !seasonsHaveEpisodeRows(*details)) {
        const QString key = seriesKeyOf(series);
        // Season number to its episodes.
        std::map<std::int64_t, QList<SeriesEpisode>> bySeason;
        if (m_library.catalog)
            for (const MediaItem &item : *m_library.catalog) {
                // An item without a series id never equals the key and is skipped. The series
                // entry itself is excluded by its kind, so it cannot turn up as its own episode.
                if (item.sourceId != series.sourceId || item.seriesId != key ||
                    item.kind == MediaKind::series)
                    continue;
                // Episodes without a season number are collected in season 1, and episodeOfItem()
                // gets the same number, so an episode always agrees with the season that holds it.
                const std::int64_t season = item.seasonNumber.value_or(1);
                bySeason[season].append(episodeOfItem(item, season));
            }
        if (!bySeason.empty()) {
            SeriesInfo info;
            info.seriesId = key;
            info.name = series.title;
            // Here the series item's values are passed before those of the details;
            // seriesInfoFromDetails() does it the other way round.
            info.plot = firstOf(series.plot, details ? details->plot : std::nullopt);
            info.posterUrl = firstOf(series.posterUrl, details ? details->posterUrl : std::nullopt);
            info.releaseDate = firstOf(series.releaseDate, details ? details->releaseDate : std::nullopt);
            info.rating = firstOf(series.rating, details ? details->rating : std::nullopt);
            info.backdropUrl = firstOf(series.backdropUrl, details ? details->backdropUrl : std::nullopt);
            // The series' own genres are used if it has any, or if there are no details to take
            // them from.
            info.genre = joinedGenres(!series.genres.isEmpty() || !details ? series.genres : details->genres);
            // The map is ordered by its key, so seasons come out in ascending order however the
            // catalogue listed them.
            for (auto &[number, episodes] : bySeason) {
                // Episodes with the same number keep their catalogue order, because the sort is
                // stable.
                std::stable_sort(episodes.begin(), episodes.end(),
                                 [](const SeriesEpisode &a, const SeriesEpisode &b) {
                                     return a.episodeNumber < b.episodeNumber;
                                 });
                SeriesSeason season;
                season.seasonNumber = number;
                season.name = QStringLiteral("Season ") + QString::number(number);
                season.episodes = std::move(episodes);
                info.seasons.append(std::move(season));
            }
            co_return info;
        }
    }
    // Reached with details that have no episode rows and no matching catalogue items; the page
    // then still has its descriptive fields.
    if (details)
        co_return seriesInfoFromDetails(series, *details);

    // The last resort has no seasons at all. Without a release date the year stands in as text, so
    // 1999 becomes "1999".
    SeriesInfo bare;
    bare.seriesId = seriesKeyOf(series);
    bare.name = series.title;
    bare.plot = series.plot;
    bare.posterUrl = series.posterUrl;
    bare.genre = joinedGenres(series.genres);
    bare.releaseDate = series.releaseDate ? series.releaseDate
                       : series.year      ? std::optional<QString>(QString::number(*series.year))
                                          : std::nullopt;
    bare.rating = series.rating;
    bare.backdropUrl = series.backdropUrl;
    co_return bare;
}

SeriesInfo LibraryVodTitles::seriesInfoFromDetails(const MediaItem &series,
                                                   const MediaDetails &details) const {
    SeriesInfo info;
    // The stream id comes first, then the series id, then the item id. seriesKeyOf() leaves out
    // the middle step, so the two can differ for an item that has only a series id.
    info.seriesId = series.streamId ? *series.streamId : series.seriesId.value_or(series.id);
    // The details take precedence and the item fills the gaps, from the title down to the release
    // date.
    info.name = details.title.isEmpty() ? series.title : details.title;
    info.plot = firstOf(details.plot, series.plot);
    info.posterUrl = firstOf(details.posterUrl, series.posterUrl);
    info.rating = firstOf(details.rating, series.rating);
    info.backdropUrl = firstOf(details.backdropUrl, series.backdropUrl);
    info.genre = joinedGenres(details.genres.isEmpty() ? series.genres : details.genres);
    // The order is the details' full date, their year as text, then the item's date. A year from
    // the details therefore wins over a full date on the item.
    if (details.releaseDate)
        info.releaseDate = details.releaseDate;
    else if (details.year)
        info.releaseDate = QString::number(*details.year);
    else
        info.releaseDate = series.releaseDate;
    // Seasons and episodes keep the order of the details; nothing is sorted here, so whoever
    // builds the details sets the order.
    for (const SeriesSeasonDetails &season : details.seasons) {
        SeriesSeason out;
        out.seasonNumber = season.seasonNumber;
        out.name = season.name;
        out.posterUrl = season.posterUrl;
        for (const SeriesEpisodeDetails &episode : season.episodes)
            out.episodes.append(seriesEpisodeFromDetails(series, episode));
        info.seasons.append(std::move(out));
    }
    return info;
}

SeriesEpisode LibraryVodTitles::seriesEpisodeFromDetails(const MediaItem &series,
                                                         const SeriesEpisodeDetails &episode) const {
    // A cached episode is returned as it is and nothing from the details is merged into it. The
    // key includes the source, so equal episode ids from two catalogues stay apart.
    const auto cached = m_state.customCatalogEpisodeCache.constFind(
        customCatalogEpisodeCacheKey(series.sourceId, episode.id));
    if (cached != m_state.customCatalogEpisodeCache.constEnd())
        return *cached;
    SeriesEpisode e;
    e.id = episode.id;
    e.episodeNumber = episode.episodeNumber;
    e.seasonNumber = episode.seasonNumber;
    e.title = episode.title;
    // The details carry no container type here, so every episode built from them gets "mp4".
    e.extension = QStringLiteral("mp4");
    e.plot = episode.plot;
    e.thumbnailUrl = episode.thumbnailUrl;
    e.duration = episode.duration;
    e.airDate = episode.airDate;
    e.playUrl = episode.playUrl;
    e.torrentFile = episode.torrentFile;
    e.resolution = episode.resolution;
    e.playVariants = episode.playVariants;
    e.httpHeaders = episode.httpHeaders;
    return e;
}

// The catalogue's season request is a background one, which the work gate
// would hold back, so the body runs outside it.
QCoro::Task<std::optional<SeriesInfo>> LibraryVodTitles::ensureSeasonEpisodes(std::int64_t season,
                                                                              MediaItem series) {
    return ensureSeasonEpisodesBody(season, std::move(series));
}

QCoro::Task<std::optional<SeriesInfo>> LibraryVodTitles::ensureSeasonEpisodesBody(std::int64_t season,
                                                                                  MediaItem series) {
    // Only a custom catalogue title whose source can be found has seasons that are fetched one by
    // one.
    const std::optional<IptvSource> source =
        series.origin == MediaOrigin::customCatalog && series.sourceId
            ? m_library.sources().catalogs().customCatalogSourceFor(*series.sourceId)
            : std::nullopt;
    if (!source) {
        // Other series are loaded whole, so the requested season number plays no part in this
        // branch.
        auto loading = loadSeriesInfo(series);
        co_return co_await loading;
    }
    QPointer<LibraryProvider> library(&m_library);
    const QString remoteId = customCatalogRemoteId(series);
    const std::optional<MediaDetails> details =
        cachedDetails({series.detailsId.value_or(series.id), series.id, remoteId});
    // A season already held with episodes needs no request. The result contains all held seasons
    // and not just the one asked for.
    if (details)
        for (const SeriesSeasonDetails &held : details->seasons)
            if (held.seasonNumber == season && !held.episodes.isEmpty())
                co_return seriesInfoFromDetails(series, *details);

    // Gives what was known before the request, or nothing if there were no cached details. It uses
    // locals of this coroutine by reference, so it may only be called from within it.
    auto fallback = [&]() -> std::optional<SeriesInfo> {
        if (details)
            return seriesInfoFromDetails(series, *details);
        return std::nullopt;
    };
    try {
        std::shared_ptr<CustomCatalogClient> client = m_library.network().customCatalog();
        // Thrown to reach the handler below, so a missing client is logged and answered with the
        // fallback like a failed request.
        if (!client)
            throw std::runtime_error("no catalogue client");
        // Has to come before fetchEpisodes(), so that the request goes out with the current
        // profile.
        m_library.sources().catalogs().applyCatalogClientProfile();
        CatalogEpisodeQuery query;
        query.season = season;
        auto listing = client->fetchEpisodes(source->playlistUrl.value_or(QString()),
                                             LibraryCatalogSources::customCatalogHeaders(*source), remoteId,
                                             m_library.locale().catalogLocaleParam(), query);
        const QList<SeriesSeasonDetails> fetched = co_await listing;
        if (gone(library))
            co_return std::nullopt;
        // An empty answer is not cached, so a later call for this season asks the catalogue again.
        if (fetched.isEmpty())
            co_return fallback();

        // The new season is added to the cached details. Without any, a record is started from the
        // series item, because seriesInfoFromDetails() and the cache both work on complete
        // details.
        MediaDetails merged;
        if (details) {
            merged = *details;
        } else {
            merged.id = remoteId;
            merged.title = series.title;
            merged.mediaItemId = series.id;
            merged.tmdbId = series.tmdbId;
            merged.anilistId = series.anilistId;
            merged.imdbId = series.imdbId;
            merged.tvdbId = series.tvdbId;
            merged.plot = series.plot;
            merged.posterUrl = series.posterUrl;
            merged.backdropUrl = series.backdropUrl;
            merged.genres = series.genres;
            merged.rating = series.rating;
            merged.year = series.year;
            merged.tags = series.tags;
            merged.contentRating = series.contentRating;
            merged.studio = series.studio;
            merged.originalTitle = series.originalTitle;
            merged.releaseDate = series.releaseDate;
            merged.updatedAt = DateTime::nowLocal(m_library.clock());
        }
        // Held seasons go in first and fetched ones overwrite those with the same number. With
        // seasons 1 and 2 held, a fetched season 2 replaces the old one, while a fetched season 3
        // gives 1, 2 and 3.
        std::map<std::int64_t, SeriesSeasonDetails> byNumber;
        for (const SeriesSeasonDetails &held : std::as_const(merged.seasons))
            byNumber[held.seasonNumber] = held;
        for (const SeriesSeasonDetails &arrived : fetched)
            byNumber[arrived.seasonNumber] = arrived;
        // Refilled from the map, which leaves one entry per season number in ascending order.
        merged.seasons.clear();
        for (auto &[number, held] : byNumber)
            merged.seasons.append(std::move(held));
        // Caching the merged record lets the next call for this season end at the check for held
        // episodes above, without a request.
        cacheDetails(merged, true);
        co_return seriesInfoFromDetails(series, merged);
    } catch (const std::exception &e) {
        // The request may also fail after the provider went away, and the fallback reads this
        // object's episode cache, so the check comes first.
        if (gone(library))
            co_return std::nullopt;
        KivoLog::w(QStringLiteral("catalog"),
                   QStringLiteral("Custom catalog /items/") + remoteId + QStringLiteral("/episodes?season=") +
                       QString::number(season) + QStringLiteral(" failed"),
                   QString::fromUtf8(e.what()));
        // A failed request does not throw to the caller, who gets the earlier details, or no value
        // if there were none.
        co_return fallback();
    }
}

} // namespace kivo
