/*
 * Finds the library item that best fits a tracker entry, by its ids first and by normalized title
 * only when no id leads to an item. Items are not copied out of their pools: m_items holds their
 * addresses, the lookup tables hold positions in m_items, and the index shares ownership of the
 * pools to keep those addresses valid. The index can be filled in short slices on the event loop
 * or in one go on a worker; both ways walk the pools in the same order and so give items the same
 * positions.
 */
#include "services/trackers/simkl_match_index.h"

#include "compat/kivo_compute.h"
#include "compat/ui_yield.h"
#include "services/diagnostics/ui_stall_watchdog.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <qcoro/qcorotimer.h>

namespace kivo {
namespace {

// Serves both as the length of a bucket key and as the shortest title key that may match loosely.
// The two must stay equal: a loose match then shares its first five characters, so one bucket
// holds all its candidates.
constexpr qsizetype kPrefixLength = 5;
constexpr qint64 kYieldAfterMs = 8;

bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
bool isAsciiWord(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}
bool isAsciiSpace(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f' || u == '\v';
}

// Every run from `open` to the next `close` becomes one space; an open
// without a close stays.
void replaceEnclosed(QString &text, QChar open, QChar close) {
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = text.indexOf(open, from);
        if (start < 0)
            return;
        // The first close ends the run, so nesting is not followed: "[a[b]c]" becomes " c]".
        const qsizetype end = text.indexOf(close, start + 1);
        if (end < 0)
            return;
        text.replace(start, end - start + 1, QStringLiteral(" "));
        from = start + 1;
    }
}

bool wordEndsAt(const QString &t, qsizetype pos) {
    return pos >= t.size() || !isAsciiWord(t[pos]);
}

qsizetype digitRun(const QString &t, qsizetype pos) {
    qsizetype n = 0;
    while (pos + n < t.size() && isAsciiDigit(t[pos + n]))
        ++n;
    return n;
}

// Length of a whole-word season or pack marker at `i`, or 0: sNNeNN,
// "season" with digits, "complete", "pack".
qsizetype markerAt(const QString &t, qsizetype i) {
    // Expects lower-case text and a word start at `i`; withoutMarkers checks the start, normTitle
    // lowers the case.
    const QStringView rest = QStringView(t).mid(i);
    if (t[i] == QLatin1Char('s')) {
        const qsizetype d1 = digitRun(t, i + 1);
        // For "s01e02" at 0, d1 is 2, the 'e' sits at 3, the second run starts at 4 and the result
        // is 6. Three digits on either side, as in "s001e02", make it no marker.
        if (d1 >= 1 && d1 <= 2 && i + 1 + d1 < t.size() && t[i + 1 + d1] == QLatin1Char('e')) {
            const qsizetype at = i + 2 + d1;
            const qsizetype d2 = digitRun(t, at);
            if (d2 >= 1 && d2 <= 2 && wordEndsAt(t, at + d2))
                return at + d2 - i;
        }
        if (rest.startsWith(QLatin1String("season"))) {
            qsizetype at = i + 6;
            // The spaces are optional, so "season 2" gives 8 and "season2" gives 7, while "season"
            // without a number stays in the title.
            while (at < t.size() && isAsciiSpace(t[at]))
                ++at;
            const qsizetype d = digitRun(t, at);
            if (d >= 1 && wordEndsAt(t, at + d))
                return at + d - i;
        }
    }
    for (const QLatin1String word : {QLatin1String("complete"), QLatin1String("pack")})
        if (rest.startsWith(word) && wordEndsAt(t, i + word.size()))
            return word.size();
    return 0;
}

QString withoutMarkers(const QString &t) {
    QString out;
    out.reserve(t.size());
    for (qsizetype i = 0; i < t.size();) {
        // The character before is read from the input, not from `out`, so a marker inside a longer
        // word, such as "pack" in "backpack", is kept.
        const bool wordStart = isAsciiWord(t[i]) && (i == 0 || !isAsciiWord(t[i - 1]));
        const qsizetype n = wordStart ? markerAt(t, i) : 0;
        if (n > 0) {
            out.append(QLatin1Char(' '));
            i += n;
        } else {
            out.append(t[i]);
            ++i;
        }
    }
    return out;
}

// Adds up the weights of all ids that agree, so an item sharing the TMDB and IMDb ids gets 4 + 3 =
// 7. Each id is tested for presence first, because two empty optionals compare equal and would
// otherwise score.
int scoreMatch(const MediaItem &item, const SimklIds &ids, std::optional<bool> tmdbSeries) {
    int score = 0;
    if (ids.anilist && item.anilistId == ids.anilist)
        score += 5;
    // TMDB numbers films and series separately, so one number can mean two titles. When the caller
    // knows which is meant, the item's kind has to agree; otherwise the number alone counts.
    if (ids.tmdb && item.tmdbId == ids.tmdb && (!tmdbSeries || *tmdbSeries == (item.kind == MediaKind::series)))
        score += 4;
    if (ids.imdb && item.imdbId && ids.imdb->compare(*item.imdbId, Qt::CaseInsensitive) == 0)
        score += 3;
    if (ids.simkl && item.simklId == ids.simkl)
        score += 3;
    if (ids.tvdb && item.tvdbId == ids.tvdb)
        score += 2;
    return score;
}

template <typename K> void append(QHash<K, QList<int>> &table, const K &key, int index) {
    table[key].append(index);
}

} // namespace

std::vector<TrackerMatchPools::Pool> TrackerMatchPools::chained() const {
    std::vector<Pool> out;
    // The order matters: match keeps the earlier of two equally good items, so a catalog item wins
    // over the same one from history, the watchlist or the cache.
    for (const Pool &pool : {catalog, history, watchlist, vodCacheItems})
        if (pool)
            out.push_back(pool);
    return out;
}

// The steps depend on their order: markers are recognized in lower case only, and they need the
// word boundaries that the final filter removes. "Dark [1080p] S01E02" ends up as "dark".
QString SimklMatchIndex::normTitle(const QString &title) {
    QString text = title.toLower();
    replaceEnclosed(text, QLatin1Char('['), QLatin1Char(']'));
    replaceEnclosed(text, QLatin1Char('('), QLatin1Char(')'));
    replaceEnclosed(text, QLatin1Char('{'), QLatin1Char('}'));
    text = withoutMarkers(text);
    QString out;
    out.reserve(text.size());
    for (const QChar c : std::as_const(text)) {
        const char16_t u = c.unicode();
        // Spaces and punctuation go, and so do letters outside a to z. A title with nothing left
        // gives an empty key, which indexing and matching both skip.
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
            out.append(c);
    }
    return out;
}

QString SimklMatchIndex::titlePrefix(const QString &key) {
    return key.size() > kPrefixLength ? key.left(kPrefixLength) : key;
}

bool SimklMatchIndex::normKeysLooselyMatch(const QString &a, const QString &b) {
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (a == b)
        return true;
    // Short keys match by equality only, so "dark" does not take "darkness", while "office" and
    // "officeus" do match.
    if (a.size() < kPrefixLength || b.size() < kPrefixLength)
        return false;
    return a.startsWith(b) || b.startsWith(a);
}

void SimklMatchIndex::add(const MediaItem &item) {
    if (item.isEpisode() || item.kind == MediaKind::live)
        return;
    // The index stores the address of this copy, so m_own needs a container whose elements stay in
    // place as it grows.
    m_own->push_back(item);
    indexItem(m_own->back());
}

void SimklMatchIndex::addPool(const TrackerMatchPools::Pool &pool) {
    if (!pool)
        return;
    m_items.reserve(m_items.size() + pool->size());
    // Sharing ownership here keeps the item addresses stored below valid after the caller lets go
    // of the pool.
    m_pools.push_back(pool);
    for (const MediaItem &item : *pool)
        if (!item.isEpisode() && item.kind != MediaKind::live)
            indexItem(item);
}

void SimklMatchIndex::indexItem(const MediaItem &item) {
    // Read before the push, so it is the position the item is about to take; the tables refer to
    // the item by this number.
    const int index = int(m_items.size());
    m_items.push_back(&item);
    if (item.anilistId)
        append(m_byAnilist, *item.anilistId, index);
    if (item.tmdbId)
        append(m_byTmdb, *item.tmdbId, index);
    if (item.simklId)
        append(m_bySimkl, *item.simklId, index);
    if (item.tvdbId)
        append(m_byTvdb, *item.tvdbId, index);
    // Lower-cased here and again in match; both sides must do the same or the lookup misses.
    if (item.imdbId && !item.imdbId->isEmpty())
        append(m_byImdb, item.imdbId->toLower(), index);
    if (item.kind == MediaKind::series) {
        // insert replaces an existing entry, so of several series sharing a key the last one
        // indexed is found, whereas match prefers the first among equals.
        m_seriesByKey.insert(item.id, index);
        if (item.streamId && !item.streamId->isEmpty())
            m_seriesByKey.insert(*item.streamId, index);
    }
    const QString key = normTitle(item.title);
    if (!key.isEmpty())
        addNormTitleKey(key, index);
    if (item.originalTitle) {
        const QString original = normTitle(*item.originalTitle);
        if (!original.isEmpty())
            addNormTitleKey(original, index);
    }
}

// An item whose title and original title normalize alike is listed twice under one key. That does
// not change a match, since a repeat never beats its own equal value.
void SimklMatchIndex::addNormTitleKey(const QString &key, int index) {
    QList<int> &list = m_byNormTitle[key];
    list.append(index);
    // A list of one means the key is new, so each key enters its prefix bucket once however many
    // items share it.
    if (list.size() == 1)
        m_normKeysByPrefix[titlePrefix(key)].append(key);
}

void SimklMatchIndex::addAll(const std::vector<MediaItem> &items) {
    for (const MediaItem &item : items)
        add(item);
}

std::optional<MediaItem> SimklMatchIndex::match(const SimklIds &ids, const std::optional<QString> &title,
                                                std::optional<std::int64_t> year,
                                                std::optional<bool> tmdbSeries) const {
    int best = -1;
    int bestValue = 0;
    const auto consider = [&](int index, int score) {
        const MediaItem &item = at(index);
        if (score <= 0 || item.isEpisode() || item.kind == MediaKind::live)
            return;
        // The bonuses add up to 7 at most, less than one score point, so they only decide between
        // equal scores. A playable series with a TMDB hit gets 40 + 4 + 3 = 47 and still loses to
        // an AniList hit, which starts at 50.
        const int value = score * 10 + (item.kind == MediaKind::series ? 4 : 0) +
                          (item.playUrl.trimmed().isEmpty() ? 0 : 3);
        // The strict comparison leaves the earlier item in place on a tie.
        if (value > bestValue) {
            best = index;
            bestValue = value;
        }
    };
    const auto considerIdHits = [&](const QList<int> *list) {
        // An item found through several ids is scored again each time, but on all ids at once, so
        // its value is the same in every list.
        if (list)
            for (const int index : *list)
                consider(index, scoreMatch(at(index), ids, tmdbSeries));
    };
    const auto considerTitleHits = [&](const QList<int> &list) {
        for (const int index : list) {
            const MediaItem &item = at(index);
            // Release years may differ by one between sources: 2019 fits 2020 but not 2021. A year
            // missing on either side rules nothing out.
            if (year && item.year && std::abs(*year - *item.year) > 1)
                continue;
            consider(index, 1);
        }
    };
    const auto find = [](const auto &table, const auto &key) -> const QList<int> * {
        const auto it = table.constFind(key);
        return it == table.constEnd() ? nullptr : &*it;
    };

    if (ids.anilist)
        considerIdHits(find(m_byAnilist, *ids.anilist));
    if (ids.tmdb)
        considerIdHits(find(m_byTmdb, *ids.tmdb));
    if (ids.simkl)
        considerIdHits(find(m_bySimkl, *ids.simkl));
    if (ids.tvdb)
        considerIdHits(find(m_byTvdb, *ids.tvdb));
    if (ids.imdb && !ids.imdb->isEmpty())
        considerIdHits(find(m_byImdb, ids.imdb->toLower()));

    // Titles are weaker evidence, so they are consulted only when the ids produced no candidate.
    if (best < 0 && title && !title->trimmed().isEmpty()) {
        const QString key = normTitle(*title);
        if (!key.isEmpty()) {
            if (const QList<int> *exact = find(m_byNormTitle, key))
                considerTitleHits(*exact);
            // Reached also when exact title hits existed but their years ruled them out. For
            // "theofficeus" the bucket "theof" is searched, where "theoffice" matches as a prefix.
            if (best < 0 && key.size() >= kPrefixLength) {
                const auto bucket = m_normKeysByPrefix.constFind(titlePrefix(key));
                if (bucket != m_normKeysByPrefix.constEnd())
                    for (const QString &other : *bucket)
                        if (normKeysLooselyMatch(other, key))
                            considerTitleHits(m_byNormTitle.value(other));
            }
        }
    }
    if (best < 0 || at(best).isEpisode())
        return std::nullopt;
    return at(best);
}

std::optional<MediaItem> SimklMatchIndex::seriesById(const std::optional<QString> &id) const {
    if (!id)
        return std::nullopt;
    const QString key = id->trimmed();
    if (key.isEmpty())
        return std::nullopt;
    const auto it = m_seriesByKey.constFind(key);
    if (it == m_seriesByKey.constEnd())
        return std::nullopt;
    return at(*it);
}

QCoro::Task<SimklMatchIndex> SimklMatchIndex::buildAsync(std::vector<TrackerMatchPools::Pool> pools,
                                                         int yieldEvery) {
    SimklMatchIndex index;
    std::size_t total = 0;
    for (const TrackerMatchPools::Pool &pool : pools)
        total += pool ? pool->size() : 0;
    Stopwatch slice;
    // The tables are sized first, so none rehashes in the middle of the
    // build; sizing them takes slices of its own.
    const qsizetype n = qsizetype(total);
    const std::function<void()> sizing[] = {
        [&] { index.m_items.reserve(total); }, [&] { index.m_byNormTitle.reserve(n); },
        [&] { index.m_byTmdb.reserve(n); },    [&] { index.m_byImdb.reserve(n); },
        [&] { index.m_bySimkl.reserve(n); },   [&] { index.m_byAnilist.reserve(n); },
        [&] { index.m_byTvdb.reserve(n); },    [&] { index.m_seriesByKey.reserve(n); },
    };
    for (const auto &size : sizing) {
        size();
        // A yieldEvery below 1 turns off all pauses, here and in the item loop.
        if (yieldEvery >= 1 && slice.elapsedMs() >= kYieldAfterMs) {
            UiStallWatchdog::noteYield(QStringLiteral("tracker-index"), slice.elapsedMs());
            // Sleeping hands control back to the event loop so that pending UI work can run. The
            // stopwatch restarts afterwards, so the pause is not charged to the next slice.
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            slice.reset();
        }
    }
    std::int64_t count = 0;
    for (const TrackerMatchPools::Pool &pool : pools) {
        if (!pool)
            continue;
        index.m_pools.push_back(pool);
        for (const MediaItem &item : *pool) {
            if (!item.isEpisode() && item.kind != MediaKind::live)
                index.indexItem(item);
            if (yieldEvery < 1)
                continue;
            // Skipped episodes and live items count too, since walking past them also takes time.
            // The clock is read only at each multiple of yieldEvery: with 50, a slice at 3 ms
            // after item 50 goes on, and one at 9 ms after item 100 pauses.
            ++count;
            if (count % yieldEvery == 0 && slice.elapsedMs() >= kYieldAfterMs) {
                UiStallWatchdog::noteYield(QStringLiteral("tracker-index"), slice.elapsedMs());
                co_await QCoro::sleepFor(std::chrono::milliseconds(1));
                slice.reset();
            }
        }
    }
    co_return index;
}

// Never suspends, which lets it run as a plain function on a worker thread.
SimklMatchIndex SimklMatchIndex::build(const std::vector<TrackerMatchPools::Pool> &pools) {
    SimklMatchIndex index;
    std::size_t total = 0;
    for (const TrackerMatchPools::Pool &pool : pools)
        total += pool ? pool->size() : 0;
    // Sized as buildAsync sizes them, so both give the same tables.
    const qsizetype n = qsizetype(total);
    index.m_items.reserve(total);
    index.m_byNormTitle.reserve(n);
    index.m_byTmdb.reserve(n);
    index.m_byImdb.reserve(n);
    index.m_bySimkl.reserve(n);
    index.m_byAnilist.reserve(n);
    index.m_byTvdb.reserve(n);
    index.m_seriesByKey.reserve(n);
    for (const TrackerMatchPools::Pool &pool : pools) {
        if (!pool)
            continue;
        index.m_pools.push_back(pool);
        for (const MediaItem &item : *pool)
            if (!item.isEpisode() && item.kind != MediaKind::live)
                index.indexItem(item);
    }
    return index;
}

QCoro::Task<SimklMatchIndex> SimklMatchIndex::buildAsync(std::vector<MediaItem> items, int yieldEvery) {
    std::vector<TrackerMatchPools::Pool> pools;
    // Moving the items into a shared pool lets the returned index own them, so its addresses
    // outlive this coroutine.
    pools.push_back(std::make_shared<const std::vector<MediaItem>>(std::move(items)));
    QCoro::Task<SimklMatchIndex> building = buildAsync(std::move(pools), yieldEvery);
    co_return co_await building;
}

QCoro::Task<SimklMatchIndex> buildTrackerMatchIndex(TrackerMatchPools pools) {
    // The pools are immutable and shared, so the worker reads them in place;
    // the UI loop only waits.
    auto job = [chain = pools.chained()] { return SimklMatchIndex::build(chain); };
    // The job holds the chained pools by value, so they stay alive on the worker even if the
    // caller drops its own pointers meanwhile.
    QCoro::Task<SimklMatchIndex> building = kivoCompute(std::move(job), QStringLiteral("tracker-index"));
    co_return co_await building;
}

} // namespace kivo
