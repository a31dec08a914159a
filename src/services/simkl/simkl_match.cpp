/*
 * Turns entries of a SIMKL list into media items for a shelf, and later exchanges the placeholders
 * of a stored shelf for local items. Both paths ask a SimklMatchIndex for a local item; when
 * resolving finds none, it builds a placeholder whose id comes from the entry's own ids or title.
 * The watching and plan-to-watch variants share resolveList and relinkList, told apart by the
 * `plan` flag. An item's id decides what counts as a duplicate, so the way placeholder ids are
 * built also decides which entries collapse into one.
 */
#include "services/simkl/simkl_match.h"

#include "services/trackers/tracker_list_shell.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <qcoro/qcorotimer.h>

namespace kivo {
namespace {

// The same text is the default tag of simklLibraryShell in the header, so the two have to change
// together.
const QString kWatchingTag = QStringLiteral("simkl-watching");
// simklLibraryShell compares its tag with this one to choose the id prefix; another tag gives the
// plain "simkl:" prefix.
const QString kPlanTag = QStringLiteral("simkl-plantowatch");
// Counts items added to the result, so skipped entries and duplicates do not bring the next pause
// closer.
constexpr int kResolveYieldEvery = 12;
// Counts items looked at, dropped duplicates included.
constexpr int kRelinkYieldEvery = 16;

// A sleep of zero milliseconds suspends the coroutine until the event loop comes round again, so a
// long list does not hold up other events.
QCoro::Task<> yieldOnce() {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

// The order of the arguments is the order of preference. Only presence is tested: an `a` holding
// an empty string still wins over `b`.
template <typename T> std::optional<T> firstOf(const std::optional<T> &a, const std::optional<T> &b) {
    return a ? a : b;
}

bool blank(const std::optional<QString> &text) {
    return !text || text->trimmed().isEmpty();
}

SimklIds idsOf(const MediaItem &item) {
    SimklIds ids;
    ids.simkl = item.simklId;
    ids.tmdb = item.tmdbId;
    ids.imdb = item.imdbId;
    ids.tvdb = item.tvdbId;
    ids.anilist = item.anilistId;
    return ids;
}

// Fills gaps only: an id that `item` already has is kept even when `other` has a different one.
void fillIdsFrom(MediaItem &item, const MediaItem &other) {
    item.simklId = firstOf(item.simklId, other.simklId);
    item.tmdbId = firstOf(item.tmdbId, other.tmdbId);
    item.imdbId = firstOf(item.imdbId, other.imdbId);
    item.tvdbId = firstOf(item.tvdbId, other.tvdbId);
    item.anilistId = firstOf(item.anilistId, other.anilistId);
}

// The part of a placeholder id after its prefix. The "al-" and "tmdb-" marks keep equal numbers
// from different sources apart. Without these ids the title serves: "The Long Road" gives
// "the-long-road", so two such entries of the same title share a key and the later one is dropped
// as a duplicate.
QString entryKey(const SimklLibraryItem &e) {
    if (e.ids.simkl)
        return *e.ids.simkl;
    if (e.ids.anilist)
        return QStringLiteral("al-%1").arg(*e.ids.anilist);
    if (e.ids.tmdb)
        return QStringLiteral("tmdb-%1").arg(*e.ids.tmdb);
    if (e.ids.imdb)
        return *e.ids.imdb;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return e.title.toLower().replace(blanks, QStringLiteral("-"));
}

// Removing first means the tag appears once, at the end, even if the item already carried it.
QStringList withTagLast(QStringList tags, const QString &tag) {
    tags.removeAll(tag);
    tags.append(tag);
    return tags;
}

// Lays the SIMKL watch state over a local item: time and subtitle prefer SIMKL, while ids and
// pictures only fill what the local item lacks.
MediaItem applyWatchingMeta(const MediaItem &local, const SimklLibraryItem &e) {
    MediaItem out = local;
    // Local progress up to 0.02 counts as not started and gives way to SIMKL's value, even a
    // smaller one: 0.02 against 0.01 becomes 0.01. Above that the larger wins, so 0.30 against
    // 0.25 stays 0.30. Without a SIMKL value the local progress stands.
    if (const auto p = e.episodeProgress())
        out.progress = local.progress <= 0.02 ? *p : std::max(local.progress, *p);
    out.lastWatchedAt = firstOf(e.lastWatchedAt, local.lastWatchedAt);
    out.simklId = firstOf(out.simklId, e.ids.simkl);
    out.tmdbId = firstOf(out.tmdbId, e.ids.tmdb);
    out.imdbId = firstOf(out.imdbId, e.ids.imdb);
    out.tvdbId = firstOf(out.tvdbId, e.ids.tvdb);
    out.anilistId = firstOf(out.anilistId, e.ids.anilist);
    out.posterUrl = firstOf(out.posterUrl, e.posterUrl);
    out.thumbnailUrl = firstOf(out.thumbnailUrl, e.posterUrl);
    out.subtitle = firstOf(e.progressSubtitle(), local.subtitle);
    return out;
}

// The match carrying the placeholder's watch state.
MediaItem relinked(const MediaItem &match, const MediaItem &shell) {
    MediaItem out = match;
    // Time and subtitle prefer the placeholder because they describe the watch state; ids and
    // pictures prefer the local match.
    out.lastWatchedAt = firstOf(shell.lastWatchedAt, match.lastWatchedAt);
    fillIdsFrom(out, shell);
    out.posterUrl = firstOf(match.posterUrl, shell.posterUrl);
    out.thumbnailUrl = firstOf(match.thumbnailUrl, shell.thumbnailUrl);
    out.progress = std::max(match.progress, shell.progress);
    out.subtitle = firstOf(shell.subtitle, match.subtitle);
    return out;
}

// True when the whole text is a bare label such as "Episode 5", "EP12" or "ep", which names no
// series. "Ep 5: Pilot" does not count, as the pattern is anchored at both ends.
bool isEpisodeLabel(const QString &text) {
    static const QRegularExpression label(QStringLiteral("^(episode|\u00e9pisode|ep)\\s*\\d*$"),
                                          QRegularExpression::CaseInsensitiveOption);
    return label.match(text).hasMatch();
}

// Finds a count such as "3/12 eps" anywhere in the text, with or without blanks around the slash.
bool hasEpisodeCount(const QString &text) {
    static const QRegularExpression count(QStringLiteral("\\d+\\s*/\\s*\\d+\\s*eps"),
                                          QRegularExpression::CaseInsensitiveOption);
    return count.match(text).hasMatch();
}

// Expects text already trimmed and in lower case, as resolveList prepares it.
bool isPlanStatus(const QString &status) {
    return status == QLatin1String("plantowatch") || status == QLatin1String("plan to watch") ||
           status == QLatin1String("plan_to_watch");
}

// Takes everything by value, so the coroutine owns its entries and pools across each suspension.
// For every entry it checks the status, looks for a local match, then merges or builds a
// placeholder.
QCoro::Task<std::vector<MediaItem>> resolveList(std::vector<SimklLibraryItem> entries, SimklItemList catalog,
                                                SimklItemList extra, SimklItemList history,
                                                std::shared_ptr<const SimklMatchIndex> index,
                                                SimklItemList watchlist, bool plan) {
    if (!index) {
        // The pools go in the same order as in matchSimklIdsToLocal.
        std::vector<TrackerMatchPools::Pool> pools{catalog, history, watchlist, extra};
        QCoro::Task<SimklMatchIndex> building = SimklMatchIndex::buildAsync(std::move(pools));
        SimklMatchIndex built = co_await building;
        index = std::make_shared<const SimklMatchIndex>(std::move(built));
    }
    co_await yieldOnce();
    std::vector<MediaItem> out;
    QSet<QString> seen;
    for (const SimklLibraryItem &e : entries) {
        const QString status = e.status ? e.status->trimmed().toLower() : QString();
        // An entry without a status is accepted, since there is nothing to contradict the list it
        // came in. " Watching " passes for the watching list after trimming and lowering;
        // "completed" is skipped in both.
        if (!status.isEmpty() && !(plan ? isPlanStatus(status) : status == QLatin1String("watching")))
            continue;
        const std::optional<MediaItem> match = index->match(e.ids, e.title, e.year);
        MediaItem item;
        if (match) {
            item = applyWatchingMeta(*match, e);
            if (plan)
                item.tags = withTagLast(item.tags, kPlanTag);
        } else {
            item = simklLibraryShell(e, plan ? kPlanTag : kWatchingTag);
        }
        // Two entries can match the same local item. The first one keeps its watch state and the
        // later one is dropped without merging.
        if (seen.contains(item.id))
            continue;
        seen.insert(item.id);
        out.push_back(std::move(item));
        if (out.size() % kResolveYieldEvery == 0)
            co_await yieldOnce();
    }
    sortWatchingShelf(out);
    co_return out;
}

// Hands back the very pointer it was given when nothing was replaced, so a caller can detect a
// change by comparing pointers. The list is held by value, which keeps the items being looped over
// alive while suspended.
QCoro::Task<SimklItemList> relinkList(SimklItemList list, std::shared_ptr<const SimklMatchIndex> index,
                                      bool plan) {
    if (!list || list->empty() || !index)
        co_return list;
    co_await yieldOnce();
    std::vector<MediaItem> out;
    QSet<QString> seen;
    // Set only when an item is replaced. Dropping a duplicate does not set it.
    bool changed = false;
    const auto add = [&](MediaItem item) {
        if (seen.contains(item.id))
            return;
        seen.insert(item.id);
        out.push_back(std::move(item));
    };
    std::size_t processed = 0;
    for (const MediaItem &item : *list) {
        // Only the watching shelf turns episodes into series. Any one of season number, episode
        // number or series id marks the item as an episode here.
        if (!plan && item.kind != MediaKind::series &&
            (item.seasonNumber || item.episodeNumber || !blank(item.seriesId))) {
            std::optional<MediaItem> series = promoteWatchingEpisodeHit(item, *index);
            // Several episodes of one series can lead to the same id, and `add` then keeps only
            // the first of them.
            add(series ? std::move(*series) : watchingShellFromOrphanEpisode(item));
            changed = true;
        } else if (plan ? isSimklPlanShell(item) : isSimklWatchingShell(item)) {
            const std::optional<MediaItem> match = index->match(idsOf(item), item.title, item.year);
            if (match) {
                MediaItem next = relinked(*match, item);
                // The tags start from the local match, so the placeholder's other tags are not
                // carried over.
                if (plan)
                    next.tags = withTagLast(match->tags, kPlanTag);
                add(std::move(next));
                changed = true;
            } else {
                add(item);
            }
        } else {
            add(item);
        }
        if (++processed % kRelinkYieldEvery == 0)
            co_await yieldOnce();
    }
    if (!changed)
        co_return list;
    co_return std::make_shared<const std::vector<MediaItem>>(std::move(out));
}

} // namespace

// The prefix keeps the two lists apart: an entry with SIMKL id 123 becomes "simkl:123" on one and
// "simkl-plan:123" on the other.
MediaItem simklLibraryShell(const SimklLibraryItem &e, const QString &tag) {
    const QString prefix = tag == kPlanTag ? QStringLiteral("simkl-plan:") : QStringLiteral("simkl:");
    MediaItem m(prefix + entryKey(e), e.title, QString(), e.isShow ? MediaKind::series : MediaKind::vod,
                MediaOrigin::url);
    m.subtitle = e.progressSubtitle();
    m.thumbnailUrl = e.posterUrl;
    m.posterUrl = e.posterUrl;
    // Unknown progress is stored as 0.
    m.progress = e.episodeProgress().value_or(0);
    m.lastWatchedAt = e.lastWatchedAt;
    m.simklId = e.ids.simkl;
    m.tmdbId = e.ids.tmdb;
    m.imdbId = e.ids.imdb;
    m.tvdbId = e.ids.tvdb;
    m.anilistId = e.ids.anilist;
    m.year = e.year;
    m.tags = {tag};
    return m;
}

// Times 5 and 9 with undated "B" and "A" come out as 9, 5, "A", "B". The sort is stable, so items
// with equal times or titles keep their incoming order.
void sortWatchingShelf(std::vector<MediaItem> &items) {
    std::stable_sort(items.begin(), items.end(), [](const MediaItem &a, const MediaItem &b) {
        if (a.lastWatchedAt && b.lastWatchedAt)
            return *a.lastWatchedAt > *b.lastWatchedAt;
        if (a.lastWatchedAt || b.lastWatchedAt)
            return a.lastWatchedAt.has_value();
        return a.title < b.title;
    });
}

// Not a coroutine itself: it moves its arguments on to resolveList, whose frame then owns them.
// The last argument selects the watching rules.
QCoro::Task<std::vector<MediaItem>>
resolveSimklWatchingItemsAsync(std::vector<SimklLibraryItem> entries, SimklItemList catalog,
                               SimklItemList extra, SimklItemList history,
                               std::shared_ptr<const SimklMatchIndex> index, SimklItemList watchlist) {
    return resolveList(std::move(entries), std::move(catalog), std::move(extra), std::move(history),
                       std::move(index), std::move(watchlist), false);
}

QCoro::Task<std::vector<MediaItem>>
resolveSimklPlanToWatchItemsAsync(std::vector<SimklLibraryItem> entries, SimklItemList catalog,
                                  SimklItemList extra, SimklItemList history,
                                  std::shared_ptr<const SimklMatchIndex> index, SimklItemList watchlist) {
    return resolveList(std::move(entries), std::move(catalog), std::move(extra), std::move(history),
                       std::move(index), std::move(watchlist), true);
}

QCoro::Task<SimklItemList> relinkSimklWatchingItemsAsync(SimklItemList shelf,
                                                         std::shared_ptr<const SimklMatchIndex> index) {
    return relinkList(std::move(shelf), std::move(index), false);
}

QCoro::Task<SimklItemList> relinkSimklPlanItemsAsync(SimklItemList plan,
                                                     std::shared_ptr<const SimklMatchIndex> index) {
    return relinkList(std::move(plan), std::move(index), true);
}

// Tries the series id, then the stream id, then the external ids, and turns down a result that is
// itself an episode.
std::optional<MediaItem> promoteWatchingEpisodeHit(const MediaItem &episode, const SimklMatchIndex &index) {
    if (!episode.isEpisode())
        return std::nullopt;
    std::optional<MediaItem> series = index.seriesById(episode.seriesId);
    if (!series)
        series = index.seriesById(episode.streamId);
    // No title is passed, because an episode's title would name the episode rather than its
    // series.
    if (!series)
        series = index.match(idsOf(episode));
    if (!series || series->isEpisode())
        return std::nullopt;
    MediaItem out = *series;
    out.lastWatchedAt = firstOf(episode.lastWatchedAt, series->lastWatchedAt);
    fillIdsFrom(out, episode);
    out.posterUrl = firstOf(series->posterUrl, episode.posterUrl);
    out.thumbnailUrl = firstOf(series->thumbnailUrl, episode.thumbnailUrl);
    out.progress = std::max(series->progress, episode.progress);
    out.subtitle = firstOf(episode.subtitle, series->subtitle);
    return out;
}

// The first three keys are formed as in entryKey, so an episode and a watching list entry with the
// same SIMKL id get the same placeholder id. The episode's own id is the last resort.
MediaItem watchingShellFromOrphanEpisode(const MediaItem &episode) {
    QString key;
    if (episode.simklId)
        key = *episode.simklId;
    else if (episode.anilistId)
        key = QStringLiteral("al-%1").arg(*episode.anilistId);
    else if (episode.tmdbId)
        key = QStringLiteral("tmdb-%1").arg(*episode.tmdbId);
    else if (!blank(episode.seriesId))
        key = episode.seriesId->trimmed();
    else
        key = episode.id;

    QString title = episode.title.trimmed();
    const QString separator = QStringLiteral(" \u00b7 ");
    // A title that is empty or a bare label is replaced by the part of the subtitle before the
    // dot: "Episode 5" with "Dark Harbor · S1E5" gives "Dark Harbor". A head that is a label or a
    // count such as "5/12 eps" is refused.
    if ((title.isEmpty() || isEpisodeLabel(title)) && episode.subtitle &&
        episode.subtitle->contains(separator)) {
        const QString head = episode.subtitle->left(episode.subtitle->indexOf(separator)).trimmed();
        if (!head.isEmpty() && !isEpisodeLabel(head) && !hasEpisodeCount(head))
            title = head;
    }
    // Still no usable title: the series id stands in, or the key when that is blank too, so the
    // placeholder has something to show.
    if (title.isEmpty() || isEpisodeLabel(title))
        title = blank(episode.seriesId) ? key : episode.seriesId->trimmed();

    MediaItem m(QStringLiteral("simkl:") + key, title, QString(), MediaKind::series, MediaOrigin::url);
    m.subtitle = episode.subtitle;
    m.thumbnailUrl = episode.thumbnailUrl;
    m.posterUrl = episode.posterUrl;
    m.backdropUrl = episode.backdropUrl;
    m.progress = episode.progress;
    m.lastWatchedAt = episode.lastWatchedAt;
    m.simklId = episode.simklId;
    m.tmdbId = episode.tmdbId;
    m.imdbId = episode.imdbId;
    m.tvdbId = episode.tvdbId;
    m.anilistId = episode.anilistId;
    m.year = episode.year;
    m.tags = {kWatchingTag};
    return m;
}

// Builds a fresh index on each call, so for many lookups over the same pools a shared index costs
// less.
std::optional<MediaItem> matchSimklIdsToLocal(const SimklIds &ids, const SimklItemList &catalog,
                                              const SimklItemList &history,
                                              const std::optional<QString> &title,
                                              const SimklItemList &watchlist,
                                              std::optional<std::int64_t> year, const SimklItemList &extra) {
    SimklMatchIndex index;
    for (const SimklItemList &pool : {catalog, history, watchlist, extra})
        index.addPool(pool);
    return index.match(ids, title, year);
}

} // namespace kivo
