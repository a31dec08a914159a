/*
 * Turns BetaSeries show hits into shelf items, and later swaps stored placeholders for local
 * items. Both paths build a match index from four local pools and then walk their list:
 * resolveBetaseries starts from hits and falls back to a shell where nothing matches, while
 * relinkBetaseries starts from a stored shelf and looks up just its shells. The watching and plan
 * shelves share this code, with a plan flag picking the tag, the id prefix and how progress is
 * treated. Calls share no state beyond the constant strings.
 */
#include "services/betaseries/betaseries_match.h"

#include "services/trackers/simkl_match_index.h"
#include "services/trackers/tracker_shelf.h"

#include <QSet>

namespace kivo {
namespace {

using namespace tracker_shelf;

const QString kBetaseriesWatchingTag = QStringLiteral("betaseries-watching");
const QString kBetaseriesPlanTag = QStringLiteral("betaseries-plan");
const QString kBetaseriesWatchingPrefix = QStringLiteral("betaseries:");
const QString kBetaseriesPlanPrefix = QStringLiteral("betaseries-plan:");

// Takes the first usable identifier, so the same hit data gives the same shell id on the next run.
// With id 0 and TVDB id 500 the key is "tvdb-500"; the marker keeps it apart from the BetaSeries
// id 500, whose key is plain "500". The title slug is the last resort, so a retitled show then
// gets a new id.
QString betaseriesShellKey(const BetaseriesShowHit &hit) {
    if (hit.id >= 1)
        return QString::number(hit.id);
    if (hit.tvdbId)
        return QStringLiteral("tvdb-%1").arg(*hit.tvdbId);
    if (hit.imdbId)
        return *hit.imdbId;
    return slugOfTitle(hit.title);
}

SimklIds betaseriesIds(const std::optional<std::int64_t> &tmdb, const std::optional<QString> &imdb,
                       const std::optional<std::int64_t> &tvdb) {
    SimklIds ids;
    ids.tmdb = tmdb;
    ids.imdb = imdb;
    ids.tvdb = tvdb;
    return ids;
}

// The empty QString leaves the shell without a play address, which the two shell checks below
// require before they look at tag or id. Plan shells start at progress 0 even if the hit carries a
// value.
MediaItem betaseriesShell(const BetaseriesShowHit &hit, bool plan) {
    MediaItem m((plan ? kBetaseriesPlanPrefix : kBetaseriesWatchingPrefix) + betaseriesShellKey(hit), hit.title,
                QString(), MediaKind::series, MediaOrigin::url);
    m.posterUrl = hit.posterUrl;
    m.lastWatchedAt = hit.lastSeenAt;
    m.tmdbId = hit.tmdbId;
    m.imdbId = hit.imdbId;
    m.tvdbId = hit.tvdbId;
    m.year = hit.year;
    m.progress = plan ? 0 : hit.progress.value_or(0);
    m.tags = {plan ? kBetaseriesPlanTag : kBetaseriesWatchingTag};
    return m;
}

// The argument order of firstOf decides who wins: the hit for the time last watched, the local
// item for ids and poster, where BetaSeries just fills gaps.
MediaItem applyBetaseriesMeta(const MediaItem &item, const BetaseriesShowHit &hit, bool plan) {
    MediaItem out = item;
    out.lastWatchedAt = firstOf(hit.lastSeenAt, item.lastWatchedAt);
    // A hit without progress leaves the local value standing instead of resetting it to 0.
    if (!plan && hit.progress)
        out.progress = *hit.progress;
    out.tmdbId = firstOf(item.tmdbId, hit.tmdbId);
    out.imdbId = firstOf(item.imdbId, hit.imdbId);
    out.tvdbId = firstOf(item.tvdbId, hit.tvdbId);
    out.posterUrl = firstOf(item.posterUrl, hit.posterUrl);
    out.tags = withTagLast(item.tags, {kBetaseriesWatchingTag, kBetaseriesPlanTag},
                           plan ? kBetaseriesPlanTag : kBetaseriesWatchingTag);
    return out;
}

// The pools come in a different order here than in the callers' own parameter lists, where extra
// stands second. All four have the same type, so the compiler would not notice a swap.
SimklMatchIndex betaseriesIndex(const BetaseriesItemList &catalog, const BetaseriesItemList &history,
                                const BetaseriesItemList &watchlist, const BetaseriesItemList &extra) {
    SimklMatchIndex index;
    for (const BetaseriesItemList &pool : {catalog, history, watchlist, extra})
        index.addPool(pool);
    return index;
}

// The lists are taken by value because the coroutine suspends: its frame has to own them until the
// walk is done.
QCoro::Task<std::vector<MediaItem>> resolveBetaseries(std::vector<BetaseriesShowHit> hits,
                                                      BetaseriesItemList catalog, BetaseriesItemList extra,
                                                      BetaseriesItemList history, BetaseriesItemList watchlist,
                                                      bool plan) {
    const SimklMatchIndex index = betaseriesIndex(catalog, history, watchlist, extra);
    co_await yieldOnce();
    std::vector<MediaItem> out;
    QSet<QString> seen;
    for (const BetaseriesShowHit &hit : hits) {
        const std::optional<MediaItem> match =
            index.match(betaseriesIds(hit.tmdbId, hit.imdbId, hit.tvdbId), hit.title, hit.year);
        MediaItem item = match ? applyBetaseriesMeta(*match, hit, plan) : betaseriesShell(hit, plan);
        // Two hits can match the same local item, so duplicates are told by the id of the
        // resulting item, not by that of the hit.
        if (seen.contains(item.id))
            continue;
        // The id is recorded before the move, which may leave item.id empty.
        seen.insert(item.id);
        out.push_back(std::move(item));
        // Counts kept items; dropped duplicates do not bring the next yield closer.
        if (out.size() % kResolveYieldEvery == 0)
            co_await yieldOnce();
    }
    sortShelf(out);
    co_return out;
}

// Keeps the stored order, unlike resolveBetaseries, which sorts at the end. Items that are not
// shells of this shelf are copied as they are.
QCoro::Task<BetaseriesItemList> relinkBetaseries(BetaseriesItemList items, BetaseriesItemList catalog,
                                                 BetaseriesItemList extra, BetaseriesItemList history,
                                                 BetaseriesItemList watchlist, bool plan) {
    // A null list comes back as null, and no index is built for an empty one.
    if (!items || items->empty())
        co_return items;
    const SimklMatchIndex index = betaseriesIndex(catalog, history, watchlist, extra);
    co_await yieldOnce();
    const QString &tag = plan ? kBetaseriesPlanTag : kBetaseriesWatchingTag;
    std::vector<MediaItem> out;
    QSet<QString> seen;
    bool changed = false;
    std::size_t walked = 0;
    for (const MediaItem &item : *items) {
        MediaItem next = item;
        if (plan ? isBetaseriesPlanShell(item) : isBetaseriesWatchingShell(item)) {
            if (const std::optional<MediaItem> match =
                    index.match(betaseriesIds(item.tmdbId, item.imdbId, item.tvdbId), item.title, item.year)) {
                // The local item is the base, so its id and play address replace those of the
                // shell. The shell's watch time is preferred, while ids and pictures come from the
                // shell just where the match has none.
                next = *match;
                next.lastWatchedAt = firstOf(item.lastWatchedAt, match->lastWatchedAt);
                // A stored 0 counts as no progress: a shell at 0 with a match at 1 gives 1, a
                // shell at 2 with the same match stays at 2.
                next.progress = item.progress > 0 ? item.progress : match->progress;
                next.tmdbId = firstOf(match->tmdbId, item.tmdbId);
                next.imdbId = firstOf(match->imdbId, item.imdbId);
                next.tvdbId = firstOf(match->tvdbId, item.tvdbId);
                next.posterUrl = firstOf(match->posterUrl, item.posterUrl);
                next.thumbnailUrl = firstOf(match->thumbnailUrl, item.thumbnailUrl);
                next.tags = withTagLast(match->tags, tag);
                changed = true;
            }
        }
        // A replaced shell takes on the id of its match, which may already be on the shelf; the
        // earlier entry stays.
        if (!seen.contains(next.id)) {
            seen.insert(next.id);
            out.push_back(std::move(next));
        }
        // Counts each item walked, kept or not, so a long run of duplicates still yields.
        if (++walked % kRelinkYieldEvery == 0)
            co_await yieldOnce();
    }
    // Without a replacement the rebuilt copy is thrown away, along with any duplicates it left
    // out, and the caller gets its own pointer back.
    if (!changed)
        co_return items;
    co_return std::make_shared<const std::vector<MediaItem>>(std::move(out));
}

} // namespace

MediaItem betaseriesWatchingShell(const BetaseriesShowHit &hit) { return betaseriesShell(hit, false); }
MediaItem betaseriesPlanShell(const BetaseriesShowHit &hit) { return betaseriesShell(hit, true); }

MediaItem applyBetaseriesWatchingMeta(const MediaItem &item, const BetaseriesShowHit &hit) {
    return applyBetaseriesMeta(item, hit, false);
}

MediaItem applyBetaseriesPlanMeta(const MediaItem &item, const BetaseriesShowHit &hit) {
    return applyBetaseriesMeta(item, hit, true);
}

// The play address is tested first because matched local items carry the same shelf tag and must
// not be taken for placeholders. After that, either the tag or the id prefix is enough.
bool isBetaseriesWatchingShell(const MediaItem &item) {
    if (!hasNoPlayAddress(item))
        return false;
    return item.tags.contains(kBetaseriesWatchingTag) ||
           (item.id.startsWith(kBetaseriesWatchingPrefix) && !item.id.startsWith(kBetaseriesPlanPrefix));
}

bool isBetaseriesPlanShell(const MediaItem &item) {
    return hasNoPlayAddress(item) && (item.tags.contains(kBetaseriesPlanTag) || item.id.startsWith(kBetaseriesPlanPrefix));
}

// Not a coroutine itself: it moves its arguments into the frame of resolveBetaseries and hands
// that task on, so nothing refers back to this call once it returns.
QCoro::Task<std::vector<MediaItem>>
resolveBetaseriesWatchingItemsAsync(std::vector<BetaseriesShowHit> hits, BetaseriesItemList catalog,
                                    BetaseriesItemList extra, BetaseriesItemList history, BetaseriesItemList watchlist) {
    return resolveBetaseries(std::move(hits), std::move(catalog), std::move(extra), std::move(history),
                             std::move(watchlist), false);
}

QCoro::Task<std::vector<MediaItem>>
resolveBetaseriesPlanItemsAsync(std::vector<BetaseriesShowHit> hits, BetaseriesItemList catalog,
                                BetaseriesItemList extra, BetaseriesItemList history, BetaseriesItemList watchlist) {
    return resolveBetaseries(std::move(hits), std::move(catalog), std::move(extra), std::move(history),
                             std::move(watchlist), true);
}

QCoro::Task<BetaseriesItemList> relinkBetaseriesWatchingItemsAsync(BetaseriesItemList items,
                                                                   BetaseriesItemList catalog,
                                                                   BetaseriesItemList extra,
                                                                   BetaseriesItemList history,
                                                                   BetaseriesItemList watchlist) {
    return relinkBetaseries(std::move(items), std::move(catalog), std::move(extra), std::move(history),
                            std::move(watchlist), false);
}

QCoro::Task<BetaseriesItemList> relinkBetaseriesPlanItemsAsync(BetaseriesItemList items, BetaseriesItemList catalog,
                                                               BetaseriesItemList extra, BetaseriesItemList history,
                                                               BetaseriesItemList watchlist) {
    return relinkBetaseries(std::move(items), std::move(catalog), std::move(extra), std::move(history),
                            std::move(watchlist), true);
}

} // namespace kivo
