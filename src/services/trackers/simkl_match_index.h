#pragma once

#include "models/media_item.h"
#include "models/simkl_records.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// The four local pools a tracker entry is matched against, in match order.
struct TrackerMatchPools {
    using Pool = std::shared_ptr<const std::vector<MediaItem>>;

    Pool catalog;
    Pool history;
    Pool watchlist;
    Pool vodCacheItems;

    // The pools one after another (absent ones left out), without copying items.
    std::vector<Pool> chained() const;
};

// Finds the one local item a tracker entry stands for: by every external id
// the items carry, else by a normalised title (exact, then within the entry's
// five-letter prefix bucket), with the year within one either way. Episodes
// and live channels are never indexed. An index only grows.
class SimklMatchIndex {
public:
    SimklMatchIndex() = default;
    explicit SimklMatchIndex(const std::vector<MediaItem> &items) { addAll(items); }

    // A copy of the item is kept.
    void add(const MediaItem &item);
    void addAll(const std::vector<MediaItem> &items);
    // Indexes a pool in place: the index holds the pool, not copies of its items.
    void addPool(const TrackerMatchPools::Pool &pool);

    // The best local item for the ids, else for the title and year; none when
    // nothing fits. With `tmdbSeries` given, the TMDB id counts only for
    // series (true) or only for other items (false): TMDB numbers films and
    // shows apart.
    std::optional<MediaItem> match(const SimklIds &ids, const std::optional<QString> &title = std::nullopt,
                                   std::optional<std::int64_t> year = std::nullopt,
                                   std::optional<bool> tmdbSeries = std::nullopt) const;
    // The series stored under the trimmed id or stream id.
    std::optional<MediaItem> seriesById(const std::optional<QString> &id) const;

    // Builds over the pools in order, waiting 1 ms for the UI loop after every
    // `yieldEvery` items once 8 ms have passed (below 1: in one go).
    static QCoro::Task<SimklMatchIndex> buildAsync(std::vector<TrackerMatchPools::Pool> pools,
                                                   int yieldEvery = 256);
    static QCoro::Task<SimklMatchIndex> buildAsync(std::vector<MediaItem> items, int yieldEvery = 256);
    // The same index as buildAsync, built in one go (on any thread).
    static SimklMatchIndex build(const std::vector<TrackerMatchPools::Pool> &pools);

    std::size_t size() const { return m_items.size(); }

    // Lower case, bracketed runs and season or pack markers dropped, then
    // only a-z and 0-9.
    static QString normTitle(const QString &title);
    // At most the first five characters.
    static QString titlePrefix(const QString &key);
    static bool normKeysLooselyMatch(const QString &a, const QString &b);

private:
    void addNormTitleKey(const QString &key, int index);
    void indexItem(const MediaItem &item);
    const MediaItem &at(int index) const { return *m_items[std::size_t(index)]; }

    // The items point into the held pools and into the copies of single
    // items (a deque, so they never move; shared by copies of the index).
    std::vector<TrackerMatchPools::Pool> m_pools;
    std::shared_ptr<std::deque<MediaItem>> m_own = std::make_shared<std::deque<MediaItem>>();
    std::vector<const MediaItem *> m_items;
    QHash<std::int64_t, QList<int>> m_byAnilist;
    QHash<std::int64_t, QList<int>> m_byTmdb;
    QHash<QString, QList<int>> m_bySimkl;
    QHash<std::int64_t, QList<int>> m_byTvdb;
    QHash<QString, QList<int>> m_byImdb;
    QHash<QString, int> m_seriesByKey;
    QHash<QString, QList<int>> m_byNormTitle;
    QHash<QString, QStringList> m_normKeysByPrefix;
};

// The library's shared index over its pools, built on a worker thread.
QCoro::Task<SimklMatchIndex> buildTrackerMatchIndex(TrackerMatchPools pools);

} // namespace kivo
