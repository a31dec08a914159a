/*
 * Turns Trakt watchlist hits into shelf items, and later swaps placeholders for local items that
 * have turned up since. Resolving asks the match index about each hit: a match is marked as on the
 * watchlist, a miss becomes a shell that carries the hit's ids. Relinking picks the shells out of
 * a stored shelf and puts those ids to the index again. Both walks keep the first item of each id
 * and yield at intervals.
 */
#include "services/trakt/trakt_match.h"

#include "services/trackers/tracker_shelf.h"

#include <QSet>

namespace kivo {
namespace {

using namespace tracker_shelf;

const QString kTag = QStringLiteral("trakt-watchlist");
const QString kIdPrefix = QStringLiteral("trakt:");

// The fixed order gives a hit the same key at each resolve while its ids stay the same. A hit
// without a Trakt id but with TMDB id 603 gives "tmdb-603", so its shell gets the id
// "trakt:tmdb-603"; the inner prefix keeps it apart from Trakt number 603.
QString shellKey(const TraktIdHit &hit) {
    if (hit.traktId)
        return QString::number(*hit.traktId);
    if (hit.tmdbId)
        return QStringLiteral("tmdb-%1").arg(*hit.tmdbId);
    if (hit.imdbId)
        return *hit.imdbId;
    if (hit.slug)
        return *hit.slug;
    return slugOfTitle(hit.title);
}

SimklIds idsOf(const TraktIdHit &hit) {
    SimklIds ids;
    ids.tmdb = hit.tmdbId;
    ids.imdb = hit.imdbId;
    ids.tvdb = hit.tvdbId;
    return ids;
}

// The tag alone is not enough: applyTraktWatchlistMeta puts it on local items too, and those must
// not be relinked as placeholders.
bool isTraktShell(const MediaItem &item) {
    return hasNoPlayAddress(item) && (item.tags.contains(kTag) || item.id.startsWith(kIdPrefix));
}

} // namespace

MediaItem traktWatchlistShell(const TraktIdHit &hit) {
    MediaItem m(kIdPrefix + shellKey(hit), hit.title, QString(), hit.isShow ? MediaKind::series : MediaKind::vod,
                MediaOrigin::url);
    m.lastWatchedAt = hit.listedAt;
    if (hit.traktId)
        m.traktId = QString::number(*hit.traktId);
    m.tmdbId = hit.tmdbId;
    m.imdbId = hit.imdbId;
    m.tvdbId = hit.tvdbId;
    m.year = hit.year;
    m.tags = {kTag};
    return m;
}

MediaItem applyTraktWatchlistMeta(const MediaItem &item, const TraktIdHit &hit) {
    MediaItem out = item;
    // The listing date goes before the item's own date, while for the ids below the item's own
    // value goes first.
    out.lastWatchedAt = firstOf(hit.listedAt, item.lastWatchedAt);
    out.tmdbId = firstOf(item.tmdbId, hit.tmdbId);
    out.imdbId = firstOf(item.imdbId, hit.imdbId);
    out.tvdbId = firstOf(item.tvdbId, hit.tvdbId);
    if (!out.traktId && hit.traktId)
        out.traktId = QString::number(*hit.traktId);
    out.tags = withTagLast(item.tags, kTag);
    return out;
}

QCoro::Task<std::vector<MediaItem>> resolveTraktWatchlistItemsAsync(std::vector<TraktIdHit> hits,
                                                                    std::shared_ptr<const SimklMatchIndex> index) {
    co_await yieldOnce();
    std::vector<MediaItem> out;
    QSet<QString> seen;
    for (const TraktIdHit &hit : hits) {
        // Without an index there is no match, so each hit becomes a shell.
        const std::optional<MediaItem> match =
            index ? index->match(idsOf(hit), hit.title, hit.year) : std::nullopt;
        MediaItem item = match ? applyTraktWatchlistMeta(*match, hit) : traktWatchlistShell(hit);
        // Two hits can match the same local item; the later one is dropped.
        if (seen.contains(item.id))
            continue;
        seen.insert(item.id);
        out.push_back(std::move(item));
        if (out.size() % kResolveYieldEvery == 0)
            co_await yieldOnce();
    }
    sortShelf(out);
    co_return out;
}

QCoro::Task<TraktItemList> relinkTraktWatchlistItemsAsync(TraktItemList items,
                                                          std::shared_ptr<const SimklMatchIndex> index) {
    if (!items || items->empty() || !index)
        co_return items;
    co_await yieldOnce();
    std::vector<MediaItem> out;
    QSet<QString> seen;
    bool changed = false;
    std::size_t walked = 0;
    for (const MediaItem &item : *items) {
        MediaItem next = item;
        if (isTraktShell(item)) {
            SimklIds ids;
            ids.tmdb = item.tmdbId;
            ids.imdb = item.imdbId;
            ids.tvdb = item.tvdbId;
            if (const std::optional<MediaItem> match = index->match(ids, item.title, item.year)) {
                next = *match;
                // The shelf's date goes first, as it came from the watchlist; ids and pictures
                // prefer the local item.
                next.lastWatchedAt = firstOf(item.lastWatchedAt, match->lastWatchedAt);
                next.tmdbId = firstOf(match->tmdbId, item.tmdbId);
                next.imdbId = firstOf(match->imdbId, item.imdbId);
                next.tvdbId = firstOf(match->tvdbId, item.tvdbId);
                next.traktId = firstOf(match->traktId, item.traktId);
                next.posterUrl = firstOf(match->posterUrl, item.posterUrl);
                next.thumbnailUrl = firstOf(match->thumbnailUrl, item.thumbnailUrl);
                next.tags = withTagLast(match->tags, kTag);
                changed = true;
            }
        }
        // A shell may now resolve to an item that is already on the shelf.
        if (!seen.contains(next.id)) {
            seen.insert(next.id);
            out.push_back(std::move(next));
        }
        // Counts dropped items too, so a run of duplicates still yields.
        if (++walked % kRelinkYieldEvery == 0)
            co_await yieldOnce();
    }
    // Handing back the same pointer lets a caller see by comparing pointers that no shell was
    // replaced.
    if (!changed)
        co_return items;
    co_return std::make_shared<const std::vector<MediaItem>>(std::move(out));
}

} // namespace kivo
