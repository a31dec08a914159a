/*
 * Merges tracker entries into the local watch history and catalog without changing the lists
 * passed in. applyEntries finds the local item for each entry through the match index, while
 * applySeriesEpisodes works on one given series whose episodes are known. For a series, a Merge
 * works out the watched episodes and the next one, writes them into a HistoryMap and collects
 * changed catalog items in an Updates map. finish then builds the new lists from both, or returns
 * the old ones when nothing changed. Progress is only raised, and a newer local "not watched" wins
 * over the tracker.
 */
#include "services/trackers/tracker_progress_merger.h"

#include "models/watch_history.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <qcoro/qcorotimer.h>

namespace kivo {
namespace {

// At or below this an item counts as not started.
constexpr double kNotStarted = 0.02;
// At or above this an item counts as watched, so a position near the end is enough.
constexpr double kWatched = 0.95;
// A tracker must lead by more than this to replace local progress: against a local 0.500, 0.504 is
// ignored and 0.510 is taken. Without it, rounding differences would count as changes at each
// sync.
constexpr double kAhead = 0.005;
// The most episodes that are made up from mere counts when no episode list is at hand.
constexpr std::int64_t kSynthesisedCap = 40;
// Tags an episode placed in the history as the one to watch next, though it has not been started.
const QString kUpNext = QStringLiteral("continue-up-next");

double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}
bool blank(const std::optional<QString> &text) {
    return !text || text->trimmed().isEmpty();
}
bool inProgress(double p) {
    return p > kNotStarted && p < kWatched;
}
bool isCompleted(const TrackerStatusEntry &e) {
    return e.status == TrackerStatusKind::completed;
}

// The merge's history: ids in first-seen order, a later duplicate replacing
// the value in place, removals leaving a hole.
class HistoryMap {
public:
    explicit HistoryMap(const std::vector<MediaItem> &items) {
        for (const MediaItem &item : items)
            put(item);
    }
    // Replacing in place keeps the slot and so the first-seen order. An id that was removed and is
    // put again gets a new slot at the end.
    void put(const MediaItem &item) {
        const auto it = m_index.constFind(item.id);
        if (it != m_index.constEnd()) {
            m_items[*it] = item;
            return;
        }
        // The size before the push is the index of the new slot, so this has to come before
        // push_back.
        m_index.insert(item.id, m_items.size());
        m_items.push_back(item);
    }
    void remove(const QString &id) {
        const auto it = m_index.constFind(id);
        if (it == m_index.constEnd())
            return;
        // The slot is emptied and not erased, because erasing would shift the slots behind it and
        // make their stored indices wrong.
        m_items[*it].reset();
        m_index.erase(it);
    }
    // An indexed slot is always filled, since remove drops the index together with the value. The
    // pointer goes into a vector, so it must not be used after the next put or remove.
    const MediaItem *find(const QString &id) const {
        const auto it = m_index.constFind(id);
        return it == m_index.constEnd() ? nullptr : &*m_items[*it];
    }
    const std::vector<std::optional<MediaItem>> &items() const { return m_items; }

private:
    std::vector<std::optional<MediaItem>> m_items;
    QHash<QString, std::size_t> m_index;
};

using Updates = QHash<QString, MediaItem>;

// The user's "not watched" is newer than what the tracker says: the local
// entry holds no progress (and is not a seeded next episode) since a time
// the tracker's entry does not pass. An entry without a time cannot pass it.
bool unwatchedMarkHolds(const MediaItem &local, const std::optional<DateTime> &trackerAt) {
    // Example: a local entry at 0 from 12:00 holds against a tracker time of 11:00 or 12:00, but
    // gives way to 12:01.
    if (local.progress > kNotStarted || local.tags.contains(kUpNext) || !local.lastWatchedAt)
        return false;
    return !trackerAt || *trackerAt <= *local.lastWatchedAt;
}

// marked counts only the episodes set to watched. changed can be true with marked at 0, when only
// the next episode or the series' own progress was written.
struct SeriesOutcome {
    bool changed = false;
    int marked = 0;
    std::optional<QString> next;
};

// True for a title that says no more than the number, such as "Episode 5" or "ep5"; "Episode 5:
// Pilot" is a real title.
bool isBareEpisodeTitle(const QString &text) {
    static const QRegularExpression bare(QStringLiteral("^(episode|\u00e9pisode|ep)\\s*\\d+$"),
                                         QRegularExpression::CaseInsensitiveOption);
    return bare.match(text).hasMatch();
}

template <typename T> std::optional<T> firstOf(const std::optional<T> &a, const std::optional<T> &b) {
    return a ? a : b;
}
template <typename T>
std::optional<T> firstOf(const std::optional<T> &a, const std::optional<T> &b, const std::optional<T> &c) {
    return a ? a : b ? b : c;
}

// Each id of the item, else the entry's.
void fillIds(MediaItem &item, const TrackerStatusEntry &e) {
    item.simklId = firstOf(item.simklId, e.simklId);
    item.tmdbId = firstOf(item.tmdbId, e.tmdbId);
    item.imdbId = firstOf(item.imdbId, e.imdbId);
    item.tvdbId = firstOf(item.tvdbId, e.tvdbId);
    item.anilistId = firstOf(item.anilistId, e.anilistId);
}

// One shared id is enough. Each test starts from an id the series has, so two items that both lack
// an id do not match through it.
bool looseSeriesIdMatch(const MediaItem &candidate, const MediaItem &series) {
    if (series.tmdbId && series.tmdbId == candidate.tmdbId)
        return true;
    if (series.anilistId && series.anilistId == candidate.anilistId)
        return true;
    if (series.simklId && series.simklId == candidate.simklId)
        return true;
    return series.imdbId && candidate.imdbId &&
           series.imdbId->compare(*candidate.imdbId, Qt::CaseInsensitive) == 0;
}

// Looks for the history row of one episode, whatever id it was stored under. The row must carry a
// series id and both numbers, and belong to the series by that id or by a shared external id.
// Several rows can fit; the one watched last is returned, and the pointer is good until the
// history changes.
const MediaItem *findHistoryEpisode(const HistoryMap &history, std::int64_t episode, std::int64_t season,
                                    const MediaItem &series, const QString &seriesKey) {
    const MediaItem *best = nullptr;
    std::int64_t bestUs = 0;
    for (const auto &slot : history.items()) {
        if (!slot)
            continue;
        const MediaItem &c = *slot;
        if (c.kind == MediaKind::series || !c.seasonNumber || !c.episodeNumber || blank(c.seriesId))
            continue;
        if (*c.seasonNumber != season || *c.episodeNumber != episode)
            continue;
        const QString sid = c.seriesId->trimmed();
        const bool belongs = sid == seriesKey || sid == series.id ||
                             (series.streamId && sid == *series.streamId) || c.id == series.id ||
                             looseSeriesIdMatch(c, series);
        if (!belongs)
            continue;
        const std::int64_t us = c.lastWatchedAt ? c.lastWatchedAt->usSinceEpoch() : 0;
        // A row without a time counts as time 0, and the first test lets it be chosen when it is
        // the only one. On equal times the earlier slot stays.
        if (!best || us > bestUs) {
            best = &c;
            bestUs = us;
        }
    }
    return best;
}

const TrackerEpisodeRef *findRef(const std::vector<TrackerEpisodeRef> &refs, std::int64_t season,
                                 std::int64_t episode) {
    for (const TrackerEpisodeRef &ref : refs)
        if (ref.season == season && ref.episode == episode)
            return &ref;
    return nullptr;
}

DateTime nowOf(const Clock &clock) {
    return DateTime::nowUtc(clock);
}

// Works on one entry and one series. It holds references only, so all five objects must outlive
// it, and what it writes into history and updates is seen by the entries that follow.
struct Merge {
    const TrackerStatusEntry &entry;
    HistoryMap &history;
    Updates &updates;
    const MediaItem &series;
    const Clock &clock;

    // Writes one episode into the history and tells whether it did. It first refuses whatever
    // would not move the episode forward, then settles id, title and tags, and last builds the row
    // from the old one or from the series.
    bool upsertEpisode(const std::optional<QString> &episodeId, std::int64_t episode,
                       const std::optional<QString> &episodeTitle, double progress, const QString &playUrl,
                       std::int64_t season, bool asUpNext, const std::optional<DateTime> &watchedAt) {
        const QString seriesKey = blank(series.streamId) ? series.id : series.streamId->trimmed();
        const MediaItem *found = findHistoryEpisode(history, episode, season, series, seriesKey);
        // A copy, because the pointer leads into the history, which is changed further down while
        // the old values are still needed.
        const std::optional<MediaItem> existing = found ? std::optional<MediaItem>(*found) : std::nullopt;
        const double p = clamp01(progress);
        if (existing) {
            if (p >= kWatched && existing->progress >= kWatched)
                return false;
            if (unwatchedMarkHolds(*existing, entry.updatedAt))
                return false;
            // A position must be ahead of the local one. A next-up episode usually comes with 0
            // and so never is; it still passes when the local row is neither started nor already
            // tagged, so that it gets its tag.
            if (p < kWatched && !(p > existing->progress + kAhead)) {
                if (!asUpNext)
                    return false;
                if (existing->tags.contains(kUpNext) || existing->progress > kNotStarted)
                    return false;
            }
        }
        // The id from the episode list comes first, then that of the existing row. With neither,
        // one is made from series, season and episode, such as "tracker-ep:abc:s1e3", so the same
        // episode gets the same id at the next sync.
        QString entryId = episodeId ? episodeId->trimmed() : QString();
        if (entryId.isEmpty())
            entryId = existing
                          ? existing->id
                          : QStringLiteral("tracker-ep:%1:s%2e%3").arg(seriesKey).arg(season).arg(episode);
        const QString label = TrackerProgressMerger::formatSe(season, episode);
        const QString seriesTitle = series.title.trimmed();
        const QString subtitle =
            seriesTitle.isEmpty() ? label : seriesTitle + QStringLiteral(" \u00b7 ") + label;
        const QString given = episodeTitle ? episodeTitle->trimmed() : QString();
        // A title like "Episode 5" is replaced by the subtitle, which names the series: "Show ·
        // S01E05".
        const QString title = !given.isEmpty() && !isBareEpisodeTitle(given) ? given : subtitle;
        QStringList tags;
        if (existing) {
            tags = existing->tags;
            // The next-up tag is taken off first and put back only if the episode is still next,
            // so it goes away once the episode is started or watched.
            tags.removeAll(kUpNext);
        }
        if (asUpNext && p < kWatched)
            tags.append(kUpNext);

        MediaItem base;
        if (existing) {
            base = *existing;
        } else {
            base = MediaItem(entryId, title, playUrl, MediaKind::vod, series.origin);
            base.subtitle = subtitle;
            base.thumbnailUrl = series.thumbnailUrl;
            base.posterUrl = series.posterUrl;
            base.backdropUrl = series.backdropUrl;
            base.group = series.group;
            base.sourceId = series.sourceId;
            base.simklId = series.simklId;
            base.tmdbId = series.tmdbId;
            base.anilistId = series.anilistId;
            base.imdbId = series.imdbId;
            base.tvdbId = series.tvdbId;
            base.seasonNumber = season;
            base.episodeNumber = episode;
            base.seriesId = seriesKey;
        }
        // The maximum keeps local progress from falling when an existing row is rewritten.
        const double newProgress = existing ? std::max(existing->progress, p) : p;
        // The time given by the caller comes first, then the entry's, and the clock only when both
        // are missing.
        const DateTime time = watchedAt ? *watchedAt : entry.updatedAt ? *entry.updatedAt : nowOf(clock);
        // A caller without an episode list passes an empty address, which must not wipe out one
        // the row already has.
        const QString url = playUrl.trimmed().isEmpty() ? base.playUrl : playUrl;
        // The row moves to the id from the episode list. Leaving the old one in place would give
        // the same episode two rows.
        if (existing && existing->id != entryId)
            history.remove(existing->id);

        MediaItem item;
        // Under a new id the row is built afresh, and pictures, group and source missing from the
        // old row are taken from the series. Under the same id the old row is kept and only
        // selected fields are overwritten.
        if (!existing || existing->id != entryId) {
            item = MediaItem(entryId, title, url, MediaKind::vod, series.origin);
            item.subtitle = subtitle;
            item.thumbnailUrl = firstOf(base.thumbnailUrl, series.thumbnailUrl);
            item.posterUrl = firstOf(base.posterUrl, series.posterUrl);
            item.backdropUrl = firstOf(base.backdropUrl, series.backdropUrl);
            item.group = firstOf(base.group, series.group);
            item.sourceId = firstOf(base.sourceId, series.sourceId);
        } else {
            item = *existing;
            item.title = title;
            item.playUrl = url;
            item.subtitle = subtitle;
        }
        // For an existing row its own ids win, then the entry's, then the series'. In a new row
        // base already carries the series' ids, so the entry fills only those the series lacks.
        item.tmdbId = firstOf(base.tmdbId, entry.tmdbId, series.tmdbId);
        item.imdbId = firstOf(base.imdbId, entry.imdbId, series.imdbId);
        item.tvdbId = firstOf(base.tvdbId, entry.tvdbId, series.tvdbId);
        item.anilistId = firstOf(base.anilistId, entry.anilistId, series.anilistId);
        item.simklId = firstOf(base.simklId, entry.simklId, series.simklId);
        item.progress = newProgress;
        item.lastWatchedAt = time;
        item.seasonNumber = season;
        item.episodeNumber = episode;
        item.seriesId = seriesKey;
        item.tags = tags;
        history.put(item);
        // finish uses these updates to replace catalog items by id. An episode from the list has
        // an id the catalog may know; one with a made-up id is normally kept in the history alone.
        if (updates.contains(item.id) || (episodeId && !episodeId->trimmed().isEmpty()))
            updates.insert(item.id, item);
        return true;
    }

    // Works in three steps: marks the watched episodes, places the next one unless the series is
    // completed, then raises the series' own progress. The watched ones go first because the
    // choice of the next episode depends on them.
    SeriesOutcome applySeriesProgress(const std::vector<TrackerEpisodeRef> &refs) {
        SeriesOutcome out;
        const bool completed = isCompleted(entry);
        const auto pairs = TrackerProgressMerger::resolveWatchedPairs(entry, refs);
        const DateTime t = entry.updatedAt ? *entry.updatedAt : nowOf(clock);
        // With a matching list entry the episode gets its real id, title and address; otherwise
        // these stay empty and upsertEpisode fills in for them.
        const auto upsertAt = [&](TrackerProgressMerger::Pair at, double progress, bool asUpNext) {
            const TrackerEpisodeRef *ref = findRef(refs, at.first, at.second);
            return upsertEpisode(ref ? std::optional<QString>(ref->id) : std::nullopt, at.second,
                                 ref ? std::optional<QString>(ref->title) : std::nullopt, progress,
                                 ref ? ref->playUrl : QString(), at.first, asUpNext, t);
        };
        for (const auto &pair : pairs)
            if (upsertAt(pair, 1.0, false)) {
                ++out.marked;
                out.changed = true;
            }
        if (!completed) {
            if (const auto n = TrackerProgressMerger::resolveNextEpisode(entry, refs, pairs)) {
                out.next = TrackerProgressMerger::formatSe(n->first, n->second);
                const bool atEntry = entry.seasonNumber == n->first && entry.episodeNumber == n->second;
                // The entry's progress is put on the next episode only if the entry names that
                // very episode and the value lies between not started and watched. Otherwise the
                // episode starts at 0 and is tagged as next.
                const double a =
                    atEntry && entry.progress && inProgress(*entry.progress) ? *entry.progress : 0;
                if (upsertAt(*n, a, a <= kNotStarted))
                    out.changed = true;
            }
        }
        // The series' progress comes from the first source there is: completed, the entry's own
        // value, or the share of watched episodes, so 6 of 12 gives 0.5. A total below 1 is passed
        // over, which avoids a division by zero.
        std::optional<double> q;
        if (completed)
            q = 1.0;
        else if (entry.progress)
            q = entry.progress;
        else if (entry.watchedEpisodes && entry.totalEpisodes && *entry.totalEpisodes >= 1)
            q = clamp01(double(*entry.watchedEpisodes) / double(*entry.totalEpisodes));
        // The series goes into the updates only, not into the history, where its episodes stand
        // for it.
        if (q && *q > series.progress + kAhead) {
            MediaItem updated = series;
            updated.progress = *q;
            updated.lastWatchedAt = t;
            fillIds(updated, entry);
            updates.insert(updated.id, updated);
            out.changed = true;
        }
        return out;
    }
};

TrackerProgressApplySummary summaryForEntry(const TrackerStatusEntry &e, int marked,
                                            const std::optional<QString> &next) {
    TrackerProgressApplySummary s;
    s.title = e.title;
    s.id = e.identityKey();
    s.marked = marked;
    s.watched = e.watchedEpisodes;
    s.total = e.totalEpisodes;
    s.next = next;
    // Without a next episode from the merge, the pair the entry names is shown, if it has one.
    if (!s.next && e.seasonNumber && e.episodeNumber)
        s.next = TrackerProgressMerger::formatSe(*e.seasonNumber, *e.episodeNumber);
    return s;
}

// With nothing changed, the very lists passed in are returned, so no copy is made and callers keep
// sharing them.
TrackerProgressMergeResult finish(const TrackerProgressMerger::List &historyIn,
                                  const TrackerProgressMerger::List &catalogIn, const HistoryMap &history,
                                  const Updates &updates, bool changed,
                                  std::vector<TrackerProgressApplySummary> summaries, int episodesMarked,
                                  int moviesUpdated = 0) {
    TrackerProgressMergeResult r;
    if (!changed) {
        r.history = historyIn;
        r.catalog = catalogIn;
        return r;
    }
    std::vector<MediaItem> items;
    items.reserve(history.items().size());
    for (const auto &slot : history.items())
        if (slot)
            items.push_back(*slot);
    // Newest first, with rows that have no time at the end. The stable sort leaves rows with equal
    // times in their first-seen order.
    std::stable_sort(items.begin(), items.end(), [](const MediaItem &a, const MediaItem &b) {
        if (!a.lastWatchedAt || !b.lastWatchedAt)
            return a.lastWatchedAt.has_value() && !b.lastWatchedAt.has_value();
        return *a.lastWatchedAt > *b.lastWatchedAt;
    });
    // Cutting after the sort drops the oldest rows and those without a time.
    if (items.size() > kWatchHistoryCap)
        items.resize(kWatchHistoryCap);
    r.history = std::make_shared<const std::vector<MediaItem>>(std::move(items));
    if (updates.isEmpty()) {
        r.catalog = catalogIn;
    } else {
        // The list is shared and read-only, so the changes go into a copy. Only items already in
        // the catalog are replaced; an update with an unknown id adds nothing to it.
        std::vector<MediaItem> catalog = catalogIn ? *catalogIn : std::vector<MediaItem>{};
        for (MediaItem &item : catalog) {
            const auto it = updates.constFind(item.id);
            if (it != updates.constEnd())
                item = *it;
        }
        r.catalog = std::make_shared<const std::vector<MediaItem>>(std::move(catalog));
    }
    r.changed = true;
    r.summaries = std::move(summaries);
    r.episodesMarked = episodesMarked;
    r.moviesUpdated = moviesUpdated;
    return r;
}

// An absent list reads as empty. The fallback is static so that the returned reference stays
// valid.
const std::vector<MediaItem> &itemsOf(const TrackerProgressMerger::List &list) {
    static const std::vector<MediaItem> none;
    return list ? *list : none;
}

} // namespace

// Two digits are a minimum: 1 and 5 give "S01E05", 1 and 120 give "S01E120".
QString TrackerProgressMerger::formatSe(std::int64_t season, std::int64_t episode) {
    return QStringLiteral("S%1E%2")
        .arg(season, 2, 10, QLatin1Char('0'))
        .arg(episode, 2, 10, QLatin1Char('0'));
}

// Decides whether an entry may touch the history at all. Dropped, on-hold and planned titles may
// not, even with watched episodes; a watching title needs a watched episode, a named episode or
// progress above 0.02.
bool TrackerProgressMerger::entryCarriesProgress(const TrackerStatusEntry &e) {
    switch (e.status) {
    case TrackerStatusKind::completed:
        return true;
    case TrackerStatusKind::dropped:
    case TrackerStatusKind::hold:
    case TrackerStatusKind::planToWatch:
    case TrackerStatusKind::watchlist:
        return false;
    case TrackerStatusKind::watching:
        break;
    }
    return (e.watchedEpisodes && *e.watchedEpisodes >= 1) || (e.seasonNumber && e.episodeNumber) ||
           (e.progress && *e.progress > kNotStarted);
}

// Tells whether the named episode is the one to watch next, as opposed to one being played.
// Missing, tiny or nearly full progress means next.
bool TrackerProgressMerger::seasonEpisodeIsNextUp(const TrackerStatusEntry &e) {
    if (!e.seasonNumber || !e.episodeNumber || *e.seasonNumber <= 0 || *e.episodeNumber <= 0)
        return false;
    if (!e.progress || *e.progress <= kNotStarted || *e.progress >= kWatched)
        return true;
    // Progress close to the share of watched episodes describes the whole series, so the named
    // episode is still next: 6 of 12 with 0.5 fits, while 6 of 12 with 0.3 is read as a position
    // inside the episode.
    if (e.watchedEpisodes && e.totalEpisodes && *e.totalEpisodes > 0)
        return std::abs(*e.progress - clamp01(double(*e.watchedEpisodes) / double(*e.totalEpisodes))) <
               kNotStarted;
    return false;
}

// Lists the episodes that count as watched. With an episode list it picks real ones from it;
// without one it makes up numbers from 1 upwards, at most 40. In both cases completed comes first,
// then the watched count, then the named episode, then the progress.
std::vector<TrackerProgressMerger::Pair>
TrackerProgressMerger::resolveWatchedPairs(const TrackerStatusEntry &e,
                                           const std::vector<TrackerEpisodeRef> &refs) {
    const bool usable = e.seasonNumber && e.episodeNumber && *e.seasonNumber > 0 && *e.episodeNumber > 0;
    const std::int64_t S = e.seasonNumber.value_or(0);
    const std::int64_t E = e.episodeNumber.value_or(0);
    std::vector<Pair> out;
    const auto firstRefs = [&](std::int64_t n) {
        std::vector<Pair> pairs;
        // Bounded by the list, so a count larger than it cannot read past the end.
        for (std::int64_t k = 0; k < n && k < std::int64_t(refs.size()); ++k)
            pairs.push_back({refs[std::size_t(k)].season, refs[std::size_t(k)].episode});
        return pairs;
    };
    // Compares season and episode numbers, so it does not depend on the list being sorted, unlike
    // firstRefs.
    const auto refsBefore = [&] {
        std::vector<Pair> pairs;
        for (const TrackerEpisodeRef &r : refs)
            if (r.season < S || (r.season == S && r.episode < E))
                pairs.push_back({r.season, r.episode});
        return pairs;
    };
    const auto run = [](std::int64_t season, std::int64_t n) {
        std::vector<Pair> pairs;
        for (std::int64_t k = 1; k <= n; ++k)
            pairs.push_back({season, k});
        return pairs;
    };
    const std::int64_t count = std::int64_t(refs.size());
    if (!refs.empty()) {
        if (isCompleted(e))
            return firstRefs(count);
        if (e.watchedEpisodes && *e.watchedEpisodes > 0) {
            std::vector<Pair> first = firstRefs(std::min(*e.watchedEpisodes, count));
            // The smaller of the two answers wins. With 5 watched but S01E04 named as next, only
            // the 3 episodes before it are marked, so the next episode is not itself marked as
            // watched.
            if (seasonEpisodeIsNextUp(e) && usable) {
                std::vector<Pair> before = refsBefore();
                if (before.size() < first.size())
                    return before;
            }
            return first;
        }
        if (usable)
            return refsBefore();
        if (e.progress && *e.progress > kNotStarted) {
            // The share is taken of the entry's total, or of the list's length without one, and
            // rounded down: 0.5 of 13 gives 6.
            const double base = e.totalEpisodes ? double(*e.totalEpisodes) : double(count);
            return firstRefs(
                std::clamp<std::int64_t>(std::int64_t(std::floor(base * *e.progress)), 0, count));
        }
        return out;
    }
    if (isCompleted(e)) {
        // Everything made up here lands in season 1, as the entry says nothing of season lengths;
        // a total of 100 gives S01E01 to S01E40.
        const std::int64_t all = e.totalEpisodes ? *e.totalEpisodes : e.watchedEpisodes.value_or(0);
        return all > 0 ? run(1, std::min(all, kSynthesisedCap)) : out;
    }
    if (e.watchedEpisodes && *e.watchedEpisodes > 0) {
        const std::int64_t W = *e.watchedEpisodes;
        // Only in season 1 does the episode number tell how many came before it. With 5 watched,
        // S01E04 as next gives 3 episodes, while S01E08 gives 5.
        if (seasonEpisodeIsNextUp(e) && S == 1 && E > 0) {
            const std::int64_t n = std::min(E - 1, kSynthesisedCap);
            if (n < W)
                return run(1, n);
        }
        return run(1, std::min(W, kSynthesisedCap));
    }
    // S02E05 gives S02E01 to S02E04. Season 1 is left alone because its length is not known, and a
    // first episode gives an empty list.
    if (usable)
        return run(S == 1 ? 1 : S, std::min(E - 1, kSynthesisedCap));
    if (e.progress && *e.progress > kNotStarted && e.totalEpisodes && *e.totalEpisodes > 0)
        return run(1,
                   std::clamp<std::int64_t>(std::int64_t(std::floor(double(*e.totalEpisodes) * *e.progress)),
                                            0, kSynthesisedCap));
    return out;
}

// The episode the entry names comes first, then the first unwatched one in list order. Without a
// list it is the one after the watched count in season 1, so 6 watched gives S01E07. With every
// listed episode watched there is none.
std::optional<TrackerProgressMerger::Pair>
TrackerProgressMerger::resolveNextEpisode(const TrackerStatusEntry &e,
                                          const std::vector<TrackerEpisodeRef> &refs,
                                          const std::vector<Pair> &watched) {
    if (e.seasonNumber && e.episodeNumber && *e.seasonNumber > 0 && *e.episodeNumber > 0)
        return Pair{*e.seasonNumber, *e.episodeNumber};
    if (!refs.empty()) {
        for (const TrackerEpisodeRef &r : refs)
            if (std::find(watched.begin(), watched.end(), Pair{r.season, r.episode}) == watched.end())
                return Pair{r.season, r.episode};
        return std::nullopt;
    }
    if (e.watchedEpisodes && *e.watchedEpisodes >= 0)
        return Pair{1, *e.watchedEpisodes + 1};
    return std::nullopt;
}

// Takes the entries in order against one shared history, so a later entry builds on the rows of
// earlier ones. Entries without progress or without a local match are passed over.
TrackerProgressMergeResult TrackerProgressMerger::applyEntries(const List &catalog,
                                                               const std::vector<TrackerStatusEntry> &entries,
                                                               const List &history,
                                                               const SimklMatchIndex &matchIndex,
                                                               const Clock &clock) {
    HistoryMap map(itemsOf(history));
    Updates updates;
    std::vector<TrackerProgressApplySummary> summaries;
    bool changed = false;
    int episodesMarked = 0;
    int moviesUpdated = 0;
    for (const TrackerStatusEntry &e : entries) {
        if (!entryCarriesProgress(e))
            continue;
        SimklIds ids;
        ids.simkl = e.simklId;
        ids.tmdb = e.tmdbId;
        ids.imdb = e.imdbId;
        ids.tvdb = e.tvdbId;
        ids.anilist = e.anilistId;
        const std::optional<MediaItem> found = matchIndex.match(ids, e.title, e.year);
        if (!found)
            continue;
        const MediaItem &item = *found;
        const bool series = item.kind == MediaKind::series;
        // The match is a single episode and not a film, so the entry's progress for the whole
        // title must not be written to it.
        if (!series && (item.seasonNumber || item.episodeNumber || !blank(item.seriesId)))
            continue;
        const bool completed = isCompleted(e);
        if (!series || e.moviesOnly) {
            // A film that is not completed needs a position strictly between 0.02 and 0.95, so
            // 0.01 and 0.97 are both skipped. This also ensures that progress is present where it
            // is read below.
            if (!completed && (!e.progress || !inProgress(*e.progress)))
                continue;
            const double value = completed ? 1.0 : *e.progress;
            if (!completed && !(value > item.progress + kAhead))
                continue;
            if (completed && item.progress >= kWatched)
                continue;
            // The history row is asked before the matched item, because the user's own mark or an
            // earlier entry of this run may be newer there.
            const MediaItem *held = map.find(item.id);
            if (unwatchedMarkHolds(held ? *held : item, e.updatedAt))
                continue;
            MediaItem updated = item;
            updated.progress = value;
            updated.lastWatchedAt = e.updatedAt ? *e.updatedAt : nowOf(clock);
            fillIds(updated, e);
            map.put(updated);
            updates.insert(updated.id, updated);
            TrackerProgressApplySummary s;
            s.title = e.title;
            s.id = e.identityKey();
            s.isMovie = true;
            s.progress = value;
            summaries.push_back(std::move(s));
            changed = true;
            ++moviesUpdated;
            continue;
        }
        Merge merge{e, map, updates, item, clock};
        // No episode list is at hand here, so the watched episodes are made up from the entry's
        // numbers.
        const SeriesOutcome outcome = merge.applySeriesProgress({});
        changed = changed || outcome.changed;
        int count = outcome.marked;
        // For season and episode above zero this progress was already offered in
        // applySeriesProgress, so the second attempt is refused as not ahead. It matters for an
        // episode such as S00E03 at 0.4, which is not taken as the next one there.
        if (!completed && e.seasonNumber && e.episodeNumber && e.progress && inProgress(*e.progress) &&
            merge.upsertEpisode(std::nullopt, *e.episodeNumber, std::nullopt, *e.progress, QString(),
                                *e.seasonNumber, false, std::nullopt)) {
            ++count;
            changed = true;
        }
        if (!outcome.changed && count == outcome.marked)
            continue;
        summaries.push_back(summaryForEntry(e, count, outcome.next));
        episodesMarked += count;
    }
    return finish(history, catalog, map, updates, changed, std::move(summaries), episodesMarked,
                  moviesUpdated);
}

TrackerProgressMergeResult
TrackerProgressMerger::applySeriesEpisodes(const List &catalog, const TrackerStatusEntry &entry,
                                           const std::vector<TrackerEpisodeRef> &refs, const List &history,
                                           const MediaItem &series, const Clock &clock) {
    // Without a list this function has nothing to add, and an episode cannot stand in for its
    // series; the lists then come back as they were.
    if (series.isEpisode() || refs.empty() || !entryCarriesProgress(entry)) {
        TrackerProgressMergeResult unchanged;
        unchanged.history = history;
        unchanged.catalog = catalog;
        return unchanged;
    }
    HistoryMap map(itemsOf(history));
    Updates updates;
    Merge merge{entry, map, updates, series, clock};
    const SeriesOutcome outcome = merge.applySeriesProgress(refs);
    std::vector<TrackerProgressApplySummary> summaries;
    if (outcome.changed)
        summaries.push_back(summaryForEntry(entry, outcome.marked, outcome.next));
    return finish(history, catalog, map, updates, outcome.changed, std::move(summaries), outcome.marked);
}

QCoro::Task<TrackerProgressMergeResult>
TrackerProgressMerger::applyEntriesAsync(List catalog, std::vector<TrackerStatusEntry> entries, List history,
                                         std::shared_ptr<const SimklMatchIndex> matchIndex,
                                         const Clock &clock) {
    // Gives the event loop a turn before the merge, which then runs in one go. The lists and
    // entries are taken by value and so live through the wait, but clock is a reference and must
    // stay valid until the task is done.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    // Larger input gets a second pause ahead of the longer merge.
    if (entries.size() > 24 || (catalog && catalog->size() > 4000))
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    // A missing index is replaced by an empty one, which matches nothing, so the result is the
    // unchanged lists.
    static const SimklMatchIndex empty;
    co_return applyEntries(catalog, entries, history, matchIndex ? *matchIndex : empty, clock);
}

} // namespace kivo
