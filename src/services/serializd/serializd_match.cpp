/*
 * Turns Serializd hits into media items for the watching and watchlist shelves. Both shelves run
 * through resolveSerializd(), which indexes the local pools, then gives each hit either the
 * matching local item with Serializd data added or a placeholder shell. Shells are told apart by
 * tag, id prefix and the lack of a play address. relinkSerializdShelf() later goes through a
 * finished shelf and swaps its shells for local items that have come to match.
 */
#include "services/serializd/serializd_match.h"

#include "services/trackers/simkl_match_index.h"
#include "services/trackers/tracker_shelf.h"

#include <QSet>

namespace kivo {
namespace {

using namespace tracker_shelf;

// These texts both label the shells and serve to recognise them, so changing one leaves shells
// stored under the old text unrecognised.
const QString kSerializdWatchingTag = QStringLiteral("serializd-watching");
const QString kSerializdWatchlistTag = QStringLiteral("serializd-watchlist");
const QString kSerializdWatchingPrefix = QStringLiteral("serializd:watching:");
const QString kSerializdWatchlistPrefix = QStringLiteral("serializd:watchlist:");

// Show 42 on the watching shelf gets the id "serializd:watching:42". The one picture of the hit
// serves as poster and backdrop.
MediaItem serializdShell(const SerializdShowHit &hit, const QString &prefix, const QString &tag) {
    MediaItem m(prefix + QString::number(hit.showId), hit.title, QString(), MediaKind::series, MediaOrigin::url);
    m.posterUrl = hit.posterUrl;
    m.backdropUrl = hit.posterUrl;
    m.lastWatchedAt = hit.dateAdded;
    if (hit.showId >= 1)
        m.tmdbId = hit.showId;
    m.tags = {tag};
    return m;
}

// `extra` comes last here but second in the callers' parameter lists. All four share one type, so
// swapped arguments would compile unnoticed.
std::vector<TrackerMatchPools::Pool> serializdPools(SerializdItemList catalog, SerializdItemList history,
                                                    SerializdItemList watchlist, SerializdItemList extra) {
    return {std::move(catalog), std::move(history), std::move(watchlist), std::move(extra)};
}

QCoro::Task<std::vector<MediaItem>> resolveSerializd(std::vector<SerializdShowHit> hits, SerializdItemList catalog,
                                                     SerializdItemList extra, SerializdItemList history,
                                                     SerializdItemList watchlist, bool watchingOnly) {
    QCoro::Task<SimklMatchIndex> building =
        SimklMatchIndex::buildAsync(serializdPools(catalog, history, watchlist, extra));
    const SimklMatchIndex index = co_await building;
    co_await yieldOnce();
    const QString &tag = watchingOnly ? kSerializdWatchingTag : kSerializdWatchlistTag;
    std::vector<MediaItem> out;
    QSet<QString> seen;
    for (const SerializdShowHit &hit : hits) {
        // Only the watching shelf filters by status; the watchlist shelf takes its hits as given.
        if (watchingOnly && hit.status != TrackerStatusKind::watching)
            continue;
        // An id below 1 is left unset, so such a hit can be matched by its title alone.
        SimklIds ids;
        if (hit.showId >= 1)
            ids.tmdb = hit.showId;
        const std::optional<MediaItem> match = index.match(ids, hit.title);
        MediaItem item = match ? applySerializdMeta(*match, hit, tag)
                               : (watchingOnly ? serializdWatchingShell(hit) : serializdWatchlistShell(hit));
        // The check uses the id of the resulting item, not the show id, because two hits can match
        // the same local item.
        if (seen.contains(item.id))
            continue;
        seen.insert(item.id);
        out.push_back(std::move(item));
        // The count is of items kept, so skipped hits do not bring a pause closer.
        if (out.size() % kResolveYieldEvery == 0)
            co_await yieldOnce();
    }
    sortShelf(out);
    co_return out;
}

// A matched local item carries the tag too, through applySerializdMeta(), so the tag alone does
// not make a shell; the play address decides.
bool isSerializdShellOf(const MediaItem &item, const QString &tag, const QString &prefix) {
    return hasNoPlayAddress(item) && (item.tags.contains(tag) || item.id.startsWith(prefix));
}

} // namespace

MediaItem serializdWatchingShell(const SerializdShowHit &hit) {
    return serializdShell(hit, kSerializdWatchingPrefix, kSerializdWatchingTag);
}

MediaItem serializdWatchlistShell(const SerializdShowHit &hit) {
    return serializdShell(hit, kSerializdWatchlistPrefix, kSerializdWatchlistTag);
}

// The order of the firstOf() arguments sets the precedence: the hit's date goes before the item's,
// but the item's own pictures go before the hit's. A TMDB id already present is kept.
MediaItem applySerializdMeta(const MediaItem &item, const SerializdShowHit &hit, const QString &tag) {
    MediaItem out = item;
    out.lastWatchedAt = firstOf(hit.dateAdded, item.lastWatchedAt);
    if (!out.tmdbId && hit.showId >= 1)
        out.tmdbId = hit.showId;
    out.posterUrl = firstOf(item.posterUrl, hit.posterUrl);
    out.backdropUrl = firstOf(item.backdropUrl, hit.posterUrl);
    out.tags = withTagLast(item.tags, tag);
    return out;
}

bool isSerializdWatchingShell(const MediaItem &item) {
    return isSerializdShellOf(item, kSerializdWatchingTag, kSerializdWatchingPrefix);
}

bool isSerializdWatchlistShell(const MediaItem &item) {
    return isSerializdShellOf(item, kSerializdWatchlistTag, kSerializdWatchlistPrefix);
}

// Passing true keeps only watching hits and selects the watching tag and shells; false, below,
// selects those of the watchlist.
QCoro::Task<std::vector<MediaItem>>
resolveSerializdWatchingItemsAsync(std::vector<SerializdShowHit> hits, SerializdItemList catalog,
                                   SerializdItemList extra, SerializdItemList history, SerializdItemList watchlist) {
    return resolveSerializd(std::move(hits), std::move(catalog), std::move(extra), std::move(history),
                            std::move(watchlist), true);
}

QCoro::Task<std::vector<MediaItem>>
resolveSerializdWatchlistItemsAsync(std::vector<SerializdShowHit> hits, SerializdItemList catalog,
                                    SerializdItemList extra, SerializdItemList history, SerializdItemList watchlist) {
    return resolveSerializd(std::move(hits), std::move(catalog), std::move(extra), std::move(history),
                            std::move(watchlist), false);
}

SerializdItemList relinkSerializdShelf(SerializdItemList items, SerializdItemList catalog, SerializdItemList extra,
                                       SerializdItemList history, const std::function<bool(const MediaItem &)> &isShell,
                                       const QString &tag, SerializdItemList watchlist) {
    // A null or empty shelf is handed back before an index is built for it.
    if (!items || items->empty())
        return items;
    const SimklMatchIndex index = SimklMatchIndex::build(serializdPools(catalog, history, watchlist, extra));
    std::vector<MediaItem> out;
    out.reserve(items->size());
    bool changed = false;
    for (const MediaItem &item : *items) {
        // Without a predicate no item counts as a shell, and the shelf comes back unchanged.
        if (!isShell || !isShell(item)) {
            out.push_back(item);
            continue;
        }
        SimklIds ids;
        ids.tmdb = item.tmdbId;
        // The stored year takes part in the match here, which the resolver above does not offer.
        const std::optional<MediaItem> match = index.match(ids, item.title, item.year);
        // A match with the same id is the placeholder itself found in a pool; replacing it would
        // report a change where there is none.
        if (!match || match->id == item.id) {
            out.push_back(item);
            continue;
        }
        MediaItem next = *match;
        // The placeholder's date wins so that the item keeps its time on the shelf, while TMDB id
        // and poster come from the local item first.
        next.lastWatchedAt = firstOf(item.lastWatchedAt, match->lastWatchedAt);
        next.tmdbId = firstOf(match->tmdbId, item.tmdbId);
        next.posterUrl = firstOf(match->posterUrl, item.posterUrl);
        next.tags = withTagLast(match->tags, tag);
        out.push_back(std::move(next));
        changed = true;
    }
    // The copy is dropped and the same pointer returned, so a caller can detect a change by
    // comparing pointers.
    if (!changed)
        return items;
    return std::make_shared<const std::vector<MediaItem>>(std::move(out));
}

} // namespace kivo
