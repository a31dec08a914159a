// Adjacent episodes, the completion of incomplete episodes and the episode
// to resume of a series.
#include "providers/library/vod/library_vod_episodes.h"

#include "compat/detach.h"
#include "providers/library/library_helpers.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_shells.h"
#include "providers/library/vod/library_vod_titles.h"
#include "providers/library_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/download/episode_selection.h"
#include "services/recommendations/local_recommender.h"

#include <QPointer>

namespace kivo {
namespace {

// Passed both to the detached resolve and to the failure log of the next-episode search.
const QString kAdjPlayTag = QStringLiteral("play");

// A missing id and a blank one both come back empty, so callers need a single isEmpty() test.
QString adjTrimmed(const std::optional<QString> &text) {
    return text ? text->trimmed() : QString();
}

// An entry with no watch time counts as 0 and so loses to one with a positive time.
std::int64_t adjWatchedUs(const MediaItem &item) {
    return item.lastWatchedAt ? item.lastWatchedAt->usSinceEpoch() : 0;
}

} // namespace

// Collects the names under which a series may turn up in the history. Plain ids go in bare, while
// the numbered catalogue ids get a prefix: 42 becomes "al:42" or "tmdb:42", so equal numbers from
// two services stay apart. historyBelongsToSeries builds the same strings, so a prefix has to
// change in both places.
QSet<QString> LibraryVodEpisodes::seriesIdentityKeys(const MediaItem &series) {
    QSet<QString> keys{series.id};
    for (const std::optional<QString> &id : {series.streamId, series.seriesId, series.detailsId})
        if (const QString t = adjTrimmed(id); !t.isEmpty())
            keys.insert(t);
    // Zero and negative ids count as absent; otherwise unrelated titles with a 0 would share the
    // key "al:0".
    if (series.anilistId && *series.anilistId > 0)
        keys.insert(QStringLiteral("al:%1").arg(*series.anilistId));
    if (const QString simkl = adjTrimmed(series.simklId); !simkl.isEmpty())
        keys.insert(QStringLiteral("simkl:") + simkl);
    if (series.tmdbId && *series.tmdbId > 0)
        keys.insert(QStringLiteral("tmdb:%1").arg(*series.tmdbId));
    return keys;
}

// One shared key is enough. The entry's own id is tested as well as its seriesId, so an entry
// stored under the id of the series itself also matches. The positive-number tests mirror those in
// seriesIdentityKeys.
bool LibraryVodEpisodes::historyBelongsToSeries(const MediaItem &entry, const QSet<QString> &keys) {
    if (const QString series = adjTrimmed(entry.seriesId); !series.isEmpty() && keys.contains(series))
        return true;
    if (keys.contains(entry.id))
        return true;
    if (entry.anilistId && *entry.anilistId > 0 &&
        keys.contains(QStringLiteral("al:%1").arg(*entry.anilistId)))
        return true;
    if (entry.tmdbId && *entry.tmdbId > 0 && keys.contains(QStringLiteral("tmdb:%1").arg(*entry.tmdbId)))
        return true;
    const QString simkl = adjTrimmed(entry.simklId);
    return !simkl.isEmpty() && keys.contains(QStringLiteral("simkl:") + simkl);
}

// Picks the most recently watched entry of the series that can be continued. If the series item
// carries a season or episode number, a first pass looks just for those; when it finds nothing, a
// second pass takes the whole series. With season 2 requested and only season 1 in progress, the
// season 1 episode is returned.
std::optional<MediaItem> LibraryVodEpisodes::resumeEpisodeForSeries(const MediaItem &series) const {
    if (!m_library.historyList)
        return std::nullopt;
    const QSet<QString> keys = seriesIdentityKeys(series);
    auto best = [&](bool requested) -> std::optional<MediaItem> {
        const MediaItem *found = nullptr;
        for (const MediaItem &entry : *m_library.historyList) {
            if (!historyBelongsToSeries(entry, keys))
                continue;
            // A number missing on the series restricts nothing. A number missing on the entry
            // differs from a requested one, so that entry is skipped in this pass.
            if (requested && ((series.seasonNumber && entry.seasonNumber != series.seasonNumber) ||
                              (series.episodeNumber && entry.episodeNumber != series.episodeNumber)))
                continue;
            if (!entry.isEpisode() || !LocalRecommender::isContinueWatchingCandidate(entry))
                continue;
            // The strict comparison keeps the entry nearer the front of the history on equal
            // times, including when neither has a time.
            if (!found || adjWatchedUs(entry) > adjWatchedUs(*found))
                found = &entry;
        }
        // The entry is copied out, as found points into the history list and would dangle once
        // that list changes.
        return found ? std::optional<MediaItem>(*found) : std::nullopt;
    };
    if (series.seasonNumber || series.episodeNumber)
        if (std::optional<MediaItem> requested = best(true))
            return requested;
    return best(false);
}

// Finds the item's position in the flattened list, or -1. A full pass over the ids runs before the
// numbers are tried, so an id match at index 7 wins over a season and episode match at index 2.
qsizetype LibraryVodEpisodes::episodeIndexInSeries(const QList<SeriesEpisode> &flattened,
                                                   const MediaItem &item) {
    const QString stream = adjTrimmed(item.streamId);
    for (qsizetype i = 0; i < flattened.size(); ++i)
        if (flattened[i].id == item.id || (!stream.isEmpty() && flattened[i].id == stream))
            return i;
    // Both numbers are required, since an episode number alone repeats from season to season.
    if (item.seasonNumber && item.episodeNumber)
        for (qsizetype i = 0; i < flattened.size(); ++i)
            if (flattened[i].seasonNumber == *item.seasonNumber &&
                flattened[i].episodeNumber == *item.episodeNumber)
                return i;
    return -1;
}

// The shell is asked for only when no series is found. Both can fail, so callers must handle an
// empty result.
std::optional<MediaItem> LibraryVodEpisodes::seriesOf(const MediaItem &episode) {
    if (std::optional<MediaItem> found = m_vod.shells().seriesForEpisode(episode))
        return found;
    return m_vod.shells().seriesShellForEpisode(episode);
}

// Loads the series and, where needed, the season of the given episode, so that its neighbours can
// be looked up. The items are taken by value because they must outlive the suspensions.
QCoro::Task<SeriesInfo> LibraryVodEpisodes::seriesInfoForAdjacentEpisodes(MediaItem series,
                                                                          MediaItem episode) {
    // QPointer clears itself when the provider is destroyed, which can happen during the await. It
    // is tested before m_vod is used again.
    QPointer<LibraryProvider> library(&m_library);
    auto loading = m_vod.titles().loadSeriesInfo(series);
    SeriesInfo info = co_await loading;
    if (gone(library))
        co_return info;
    if (info.episodeCount() > 0) {
        // A custom catalogue's info may hold episodes without those of the wanted season, so that
        // season is asked for even though the list isn't empty. If nothing comes back, the info
        // already loaded is used.
        if (series.origin == MediaOrigin::customCatalog && episode.seasonNumber) {
            auto season = m_vod.titles().ensureSeasonEpisodes(*episode.seasonNumber, series);
            if (std::optional<SeriesInfo> more = co_await season)
                co_return *more;
        }
        co_return info;
    }
    // With no episodes at all, the episode's season is requested, a missing number counting as
    // season 1. A failed request leaves the empty info, which callers see as an empty list.
    auto season = m_vod.titles().ensureSeasonEpisodes(episode.seasonNumber.value_or(1), series);
    std::optional<SeriesInfo> more = co_await season;
    co_return more ? *more : info;
}

// Turns a neighbouring episode into an item to play, trying the cheapest way first: an offline
// copy, then an item returned at once while its resolve runs in the background, then a resolve
// that is awaited.
QCoro::Task<std::optional<MediaItem>> LibraryVodEpisodes::playableAdjacentEpisode(SeriesEpisode episode,
                                                                                  MediaItem series) {
    const SeriesEpisode resolved = resolvedEpisodeFor(episode, series);
    // The hook is optional; when it is unset the offline step is skipped.
    if (offlineItemForEpisode)
        if (std::optional<MediaItem> offline = offlineItemForEpisode(resolved, series))
            co_return offline;
    if (series.origin == MediaOrigin::customCatalog && resolved.needsPlaybackResolve()) {
        // Resolved in the background; the player's own request shares it.
        detach(ensureEpisodePlayable(resolved, series), kAdjPlayTag);
        co_return episodeMediaItem(resolved, series);
    }
    QPointer<LibraryProvider> library(&m_library);
    auto ensuring = ensureEpisodePlayable(episode, series);
    std::optional<MediaItem> item = co_await ensuring;
    // A resolve without a result still yields an item built from the episode data, so the
    // neighbour isn't lost. That step is skipped once the provider is gone.
    if (!item && !gone(library))
        item = episodeMediaItem(episode, series);
    co_return item;
}

// Gives nothing for an item that isn't an episode, for an episode without a series, and on
// failure. Exceptions from the search are logged here and don't reach the caller.
QCoro::Task<std::optional<MediaItem>> LibraryVodEpisodes::nextEpisodeItem(MediaItem playing) {
    if (!playing.isEpisode())
        co_return std::nullopt;
    const std::optional<MediaItem> series = seriesOf(playing);
    if (!series)
        co_return std::nullopt;
    try {
        auto finding = nextEpisodeBody(playing, *series);
        // The await has to stay inside the try block, because an exception from the task is
        // rethrown at this point.
        co_return co_await finding;
    } catch (...) {
        KivoLog::w(kAdjPlayTag, QStringLiteral("next-episode failed item=") + playing.id,
                   errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

// Looks for the successor in the loaded list first and asks for the following season only when the
// list ends or lacks the playing episode. Since each await may outlive the provider, the pointer
// is tested before the search goes on.
QCoro::Task<std::optional<MediaItem>> LibraryVodEpisodes::nextEpisodeBody(MediaItem playing,
                                                                          MediaItem series) {
    QPointer<LibraryProvider> library(&m_library);
    auto remembering = rememberSeriesEpisodeVersionKindFromPlaying(playing);
    co_await remembering;
    if (gone(library))
        co_return std::nullopt;
    auto loading = seriesInfoForAdjacentEpisodes(series, playing);
    const SeriesInfo info = co_await loading;
    if (gone(library))
        co_return std::nullopt;
    const QList<SeriesEpisode> flat = flattenedEpisodes(info);
    if (flat.isEmpty())
        co_return std::nullopt;
    const qsizetype at = episodeIndexInSeries(flat, playing);
    // With 10 episodes and the playing one at index 3, index 4 is taken. At index 9 the test 10 <
    // 10 fails and the search goes on to the next season.
    if (at >= 0 && at + 1 < flat.size()) {
        auto next = playableAdjacentEpisode(flat[at + 1], series);
        co_return co_await next;
    }
    // Without a position or both numbers there is nothing to search from. This test also makes it
    // valid to dereference the numbers further down.
    if (at < 0 && !(playing.seasonNumber && playing.episodeNumber))
        co_return std::nullopt;
    // For a found episode its own season number wins over the list's. If the last episode of
    // season 2 is playing, season 3 is requested.
    const std::int64_t season =
        at >= 0 ? playing.seasonNumber.value_or(flat[at].seasonNumber) : *playing.seasonNumber;
    auto more = m_vod.titles().ensureSeasonEpisodes(season + 1, series);
    const std::optional<SeriesInfo> grown = co_await more;
    if (gone(library))
        co_return std::nullopt;
    // If no further season came, the old list is searched again; an episode that was last there is
    // still last, and the result is empty.
    const QList<SeriesEpisode> wider = flattenedEpisodes(grown ? *grown : info);
    qsizetype again = -1;
    if (at >= 0) {
        // The position is looked up anew, since the wider list may place the episode elsewhere
        // than at.
        again = episodeIndexInSeries(wider, playing);
    } else {
        for (qsizetype i = 0; i < wider.size(); ++i)
            if (wider[i].seasonNumber == *playing.seasonNumber &&
                wider[i].episodeNumber == *playing.episodeNumber) {
                again = i;
                break;
            }
    }
    if (again < 0 || again + 1 >= wider.size())
        co_return std::nullopt;
    auto next = playableAdjacentEpisode(wider[again + 1], series);
    co_return co_await next;
}

// Takes the entry before the playing one in the loaded list: index 4 leads to index 3. Unlike the
// next-episode search it requests no further season, and failures end as an empty result.
QCoro::Task<std::optional<MediaItem>> LibraryVodEpisodes::previousEpisodeItem(MediaItem playing) {
    if (!playing.isEpisode())
        co_return std::nullopt;
    const std::optional<MediaItem> series = seriesOf(playing);
    if (!series)
        co_return std::nullopt;
    QPointer<LibraryProvider> library(&m_library);
    try {
        auto remembering = rememberSeriesEpisodeVersionKindFromPlaying(playing);
        co_await remembering;
        if (gone(library))
            co_return std::nullopt;
        auto loading = seriesInfoForAdjacentEpisodes(*series, playing);
        const SeriesInfo info = co_await loading;
        if (gone(library))
            co_return std::nullopt;
        const QList<SeriesEpisode> flat = flattenedEpisodes(info);
        const qsizetype at = episodeIndexInSeries(flat, playing);
        // Covers both an episode that wasn't found (-1) and the first one (0), which has no
        // predecessor.
        if (at <= 0)
            co_return std::nullopt;
        auto previous = playableAdjacentEpisode(flat[at - 1], *series);
        co_return co_await previous;
    } catch (...) {
        co_return std::nullopt;
    }
}

// Fills in an episode that lacks numbers, its series or a way to play it, by finding it in its
// series. Where a step fails, the item comes back as it was, so the caller has an item to go on
// with in every case.
QCoro::Task<MediaItem> LibraryVodEpisodes::normalizeEpisodeForPlayback(MediaItem item) {
    if (!item.isEpisode())
        co_return item;
    // Either a play address or a server item id is enough to play, but both numbers and the series
    // id are needed too. An item with an address and no episode number still goes through the
    // lookup.
    const bool complete = item.seasonNumber && item.episodeNumber && !adjTrimmed(item.seriesId).isEmpty() &&
                          (!item.playUrl.trimmed().isEmpty() || !adjTrimmed(item.serverItemId).isEmpty());
    if (complete)
        co_return item;
    const std::optional<MediaItem> series = seriesOf(item);
    if (!series)
        co_return item;
    QPointer<LibraryProvider> library(&m_library);
    try {
        auto loading = seriesInfoForAdjacentEpisodes(*series, item);
        const SeriesInfo info = co_await loading;
        if (gone(library))
            co_return item;
        const QList<SeriesEpisode> flat = flattenedEpisodes(info);
        const qsizetype at = episodeIndexInSeries(flat, item);
        if (at < 0)
            co_return item;
        auto ensuring = ensureEpisodePlayable(flat[at], *series);
        std::optional<MediaItem> playable = co_await ensuring;
        if (gone(library) || !playable)
            co_return item;
        // The item from the series list replaces the given one, so the viewing state is carried
        // over from the latter. Duration is copied only when set, to keep one the resolved episode
        // may already have.
        playable->progress = item.progress;
        playable->lastWatchedAt = item.lastWatchedAt;
        if (item.duration)
            playable->duration = item.duration;
        co_return *playable;
    } catch (...) {
        co_return item;
    }
}

} // namespace kivo
