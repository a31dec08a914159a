/*
 * Turns Plex watchlist hits into media items, and later upgrades stored placeholders once a local
 * item or a FAST source turns up. Both coroutines ask the caller's lookup first and fall back to a
 * Plex-bound placeholder, keep the first item of an id, and pause regularly while they work. The
 * id prefix ties them together: the shell writes the rating key behind it, and relinking cuts it
 * off again. Parameters are taken by value so that they outlive the suspensions.
 */
#include "services/media_server/plex_watchlist_match.h"

#include "compat/ui_yield.h"

#include <QSet>
#include <algorithm>

namespace kivo {
namespace {

constexpr int kResolveYieldEvery = 12;
constexpr int kRelinkYieldEvery = 16;

QStringList withWatchlistTag(QStringList tags) {
    // Removing before appending leaves the tag in the list exactly once, at the end, however often
    // it was there.
    tags.removeAll(kPlexWatchlistTag);
    tags.append(kPlexWatchlistTag);
    return tags;
}

MediaItem applyHit(const MediaItem &item, const PlexWatchlistHit &hit) {
    MediaItem out = item;
    // The watchlist date replaces the local one because the list is sorted by it; ids and pictures
    // only fill gaps.
    if (hit.watchlistedAt)
        out.lastWatchedAt = hit.watchlistedAt;
    if (!out.tmdbId)
        out.tmdbId = hit.tmdbId;
    if (!out.imdbId)
        out.imdbId = hit.imdbId;
    if (!out.posterUrl)
        out.posterUrl = hit.thumb;
    if (!out.thumbnailUrl)
        out.thumbnailUrl = hit.thumb;
    out.tags = withWatchlistTag(out.tags);
    return out;
}

void sortWatchlist(QList<MediaItem> &items) {
    // Two dated items compare by date alone, so equal dates keep the order of the hits thanks to
    // the stable sort. Titles are compared only when both lack a date; mixing the criteria
    // otherwise would break the strict ordering the sort needs.
    std::stable_sort(items.begin(), items.end(), [](const MediaItem &a, const MediaItem &b) {
        if (a.lastWatchedAt && b.lastWatchedAt)
            return *b.lastWatchedAt < *a.lastWatchedAt;
        if (a.lastWatchedAt || b.lastWatchedAt)
            return bool(a.lastWatchedAt);
        return a.title < b.title;
    });
}

SimklIds idsOf(std::optional<std::int64_t> tmdb, const std::optional<QString> &imdb) {
    SimklIds ids;
    ids.tmdb = tmdb;
    ids.imdb = imdb;
    return ids;
}

bool isRelinkCandidate(const MediaItem &item) {
    return item.playUrl.trimmed().isEmpty() && !isPlexWatchlistPlayable(item) &&
           (item.tags.contains(kPlexWatchlistTag) || item.id.startsWith(kPlexWatchlistIdPrefix));
}

} // namespace

MediaItem plexWatchlistShell(const PlexWatchlistHit &hit, const std::optional<IptvSource> &fastSource,
                             const PlexWebServices &services) {
    // A rating key "abc" gives the id "plex-watchlist:abc". Without a FAST source the item has
    // neither server item id nor source id, so it is not playable and stays a candidate for
    // relinking.
    MediaItem item(kPlexWatchlistIdPrefix + hit.ratingKey, hit.title, QString(),
                   hit.isShow ? MediaKind::series : MediaKind::vod,
                   fastSource ? MediaOrigin::plex : MediaOrigin::url);
    item.thumbnailUrl = hit.thumb;
    item.posterUrl = hit.thumb;
    item.lastWatchedAt = hit.watchlistedAt;
    if (fastSource) {
        item.sourceId = fastSource->id;
        item.serverItemId = hit.ratingKey;
        item.httpHeaders = services.webAppHeaders();
    }
    item.tmdbId = hit.tmdbId;
    item.imdbId = hit.imdbId;
    item.year = hit.year;
    item.isAdult = false;
    item.tags = {kPlexWatchlistTag};
    return item;
}

bool isPlexWatchlistPlayable(const MediaItem &item) {
    return item.origin == MediaOrigin::plex && !item.serverItemId.value_or(QString()).isEmpty() &&
           !item.sourceId.value_or(QString()).isEmpty();
}

QCoro::Task<QList<MediaItem>> resolvePlexWatchlistItemsAsync(QList<PlexWatchlistHit> hits,
                                                             std::optional<IptvSource> fastSource,
                                                             PlexWatchlistLookup match,
                                                             PlexWebServices services) {
    QCoro::Task<> yielding = yieldAfterWorkerChunk();
    co_await yielding;
    QList<MediaItem> out;
    QSet<QString> seen;
    for (const PlexWatchlistHit &hit : hits) {
        // An empty lookup is allowed and counts as no match; calling an empty std::function would
        // throw.
        const std::optional<MediaItem> local =
            match ? match(idsOf(hit.tmdbId, hit.imdbId), hit.title, hit.year) : std::nullopt;
        MediaItem item = local ? applyHit(*local, hit) : plexWatchlistShell(hit, fastSource, services);
        // Two hits can match the same local item. The earlier hit's date is the one kept, since
        // this happens before sorting.
        if (seen.contains(item.id))
            continue;
        seen.insert(item.id);
        out.append(std::move(item));
        // Counts kept items. Duplicates leave the loop body above, so they cannot trigger a second
        // pause at the same size.
        if (out.size() % kResolveYieldEvery == 0) {
            QCoro::Task<> pause = yieldAfterWorkerChunk();
            co_await pause;
        }
    }
    sortWatchlist(out);
    co_return out;
}

QCoro::Task<PlexWatchlistItems> relinkPlexWatchlistItemsAsync(PlexWatchlistItems stored,
                                                              std::optional<IptvSource> fastSource,
                                                              PlexWatchlistLookup match,
                                                              PlexWebServices services) {
    if (!stored || stored->empty())
        co_return stored;
    QCoro::Task<> yielding = yieldAfterWorkerChunk();
    co_await yielding;
    std::vector<MediaItem> out;
    out.reserve(stored->size());
    QSet<QString> seen;
    bool changed = false;
    int processed = 0;
    for (const MediaItem &item : *stored) {
        MediaItem next = item;
        if (isRelinkCandidate(item)) {
            const std::optional<MediaItem> local =
                match ? match(idsOf(item.tmdbId, item.imdbId), item.title, item.year) : std::nullopt;
            if (local) {
                // The local item replaces the placeholder entirely, its id included. Stored values
                // then fill gaps in ids and pictures, while for the date the stored value goes
                // first.
                next = *local;
                next.lastWatchedAt = item.lastWatchedAt ? item.lastWatchedAt : local->lastWatchedAt;
                next.tmdbId = local->tmdbId ? local->tmdbId : item.tmdbId;
                next.imdbId = local->imdbId ? local->imdbId : item.imdbId;
                next.posterUrl = local->posterUrl ? local->posterUrl : item.posterUrl;
                next.thumbnailUrl = local->thumbnailUrl ? local->thumbnailUrl : item.thumbnailUrl;
                next.tags = withWatchlistTag(local->tags);
                changed = true;
            } else if (fastSource) {
                // "plex-watchlist:abc" gives "abc"; an item known only by its tag offers its
                // server item id instead. With neither, the item passes through as stored.
                const QString key = item.id.startsWith(kPlexWatchlistIdPrefix)
                                        ? item.id.mid(kPlexWatchlistIdPrefix.size())
                                        : item.serverItemId.value_or(QString());
                if (!key.isEmpty()) {
                    next.origin = MediaOrigin::plex;
                    next.sourceId = fastSource->id;
                    next.serverItemId = key;
                    next.httpHeaders = services.webAppHeaders();
                    next.tags = withWatchlistTag(item.tags);
                    changed = true;
                }
            }
        }
        // Checked on the new id, since two placeholders may have been matched to one local item.
        if (!seen.contains(next.id)) {
            seen.insert(next.id);
            out.push_back(std::move(next));
        }
        // Counts every stored item, duplicates included, because the lookup has been paid for
        // either way.
        if (++processed % kRelinkYieldEvery == 0) {
            QCoro::Task<> pause = yieldAfterWorkerChunk();
            co_await pause;
        }
    }
    // Handing back the same pointer lets a caller detect "no change" by comparing pointers.
    if (!changed)
        co_return stored;
    co_return std::make_shared<const std::vector<MediaItem>>(std::move(out));
}

} // namespace kivo
