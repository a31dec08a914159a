#include "services/catalog/catalog_browse.h"

#include "services/iptv/vod_grouping.h"
#include "services/recommendations/local_recommender.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace kivo {

namespace {

const QChar kUnitSeparator(0x1f);

bool hasRank(const MediaItem &item, const CatalogPopularRanks &ranks, int &rank) {
    if (!item.tmdbId || *item.tmdbId <= 0)
        return false;
    const auto it = ranks.constFind(*item.tmdbId);
    if (it == ranks.constEnd())
        return false;
    rank = *it;
    return true;
}

int compareDesc(double a, double b) { return a > b ? -1 : (a < b ? 1 : 0); }

} // namespace

QSet<QString> catalogNormGenreSet(const QStringList &names) {
    QSet<QString> out;
    for (const QString &name : names) {
        const QString norm = name.trimmed().toLower();
        if (!norm.isEmpty())
            out.insert(norm);
    }
    return out;
}

QSet<QString> catalogNormGenreSet(const std::set<QString> &names) {
    return catalogNormGenreSet(QStringList(names.begin(), names.end()));
}

QSet<QString> catalogItemGenreSet(const MediaItem &item, const QStringList &extraGenres) {
    QSet<QString> out = catalogNormGenreSet(item.genres);
    out.unite(catalogNormGenreSet(extraGenres));
    return out;
}

namespace {

// The browse filters with their genre sets normalised once.
struct BrowseFilter {
    const CatalogBrowsePrefs &prefs;
    const CatalogWatchedIndex &watched;
    QSet<QString> include;
    QSet<QString> exclude;

    BrowseFilter(const CatalogBrowsePrefs &p, const CatalogWatchedIndex &w)
        : prefs(p), watched(w), include(catalogNormGenreSet(p.includeGenres)),
          exclude(catalogNormGenreSet(p.excludeGenres)) {}

    bool matches(const MediaItem &item, const QStringList &extraGenres) const {
        if (prefs.hideWatched && watched.isWatched(item))
            return false;
        if (include.isEmpty() && exclude.isEmpty())
            return true;
        // catalogItemGenreSet against the filters, without building the set.
        bool included = include.isEmpty();
        for (const QStringList *names : {&item.genres, &extraGenres}) {
            for (const QString &name : *names) {
                const QString norm = name.trimmed().toLower();
                if (norm.isEmpty())
                    continue;
                if (exclude.contains(norm))
                    return false;
                included = included || include.contains(norm);
            }
        }
        return included;
    }
};

} // namespace

bool catalogItemMatchesBrowse(const MediaItem &item, const CatalogBrowsePrefs &prefs, const QStringList &extraGenres,
                              const CatalogWatchedIndex &watched) {
    return BrowseFilter(prefs, watched).matches(item, extraGenres);
}

QString catalogPopularityKey(const MediaItem &item) {
    return item.sourceId.value_or(QString()) + kUnitSeparator + item.id;
}

CatalogPopularityNorms catalogPopularityNorms(const std::vector<MediaItem> &items) {
    QHash<QString, std::vector<const MediaItem *>> bySource;
    for (const MediaItem &item : items) {
        if (!item.popularity || !std::isfinite(*item.popularity) || *item.popularity < 0)
            continue;
        bySource[item.sourceId.value_or(QString())].push_back(&item);
    }
    CatalogPopularityNorms norms;
    for (auto group = bySource.cbegin(); group != bySource.cend(); ++group) {
        const std::vector<const MediaItem *> &members = group.value();
        const qsizetype n = static_cast<qsizetype>(members.size());
        std::vector<double> values;
        values.reserve(members.size());
        for (const MediaItem *item : members)
            values.push_back(*item->popularity);
        std::sort(values.begin(), values.end(), std::greater<double>());
        // The first position of each distinct value, found once.
        std::map<double, qsizetype> firstAt;
        for (qsizetype i = 0; i < n; ++i)
            firstAt.emplace(values[static_cast<size_t>(i)], i);
        for (const MediaItem *item : members) {
            const double norm =
                n < 2 ? 1.0 : double(n - 1 - firstAt.at(*item->popularity)) / double(n - 1);
            norms.insert(catalogPopularityKey(*item), norm);
        }
    }
    return norms;
}

int compareCatalogBrowseSort(const MediaItem &a, const MediaItem &b, CatalogBrowseSort sort,
                             const CatalogPopularRanks &popularRanks, const CatalogPopularityNorms &norms) {
    const auto rating = [](const MediaItem &item) { return item.rating.value_or(-1); };
    const auto year = [](const MediaItem &item) { return item.year.value_or(0); };
    switch (sort) {
    case CatalogBrowseSort::popular: {
        int rankA = 0, rankB = 0;
        const bool hasA = hasRank(a, popularRanks, rankA);
        const bool hasB = hasRank(b, popularRanks, rankB);
        if (hasA && hasB && rankA != rankB)
            return rankA < rankB ? -1 : 1;
        if (hasA != hasB)
            return hasA ? -1 : 1;
        const auto normA = norms.constFind(catalogPopularityKey(a));
        const auto normB = norms.constFind(catalogPopularityKey(b));
        const bool hasNormA = normA != norms.constEnd();
        const bool hasNormB = normB != norms.constEnd();
        if (hasNormA && hasNormB && *normA != *normB)
            return compareDesc(*normA, *normB);
        if (hasNormA != hasNormB)
            return hasNormA ? -1 : 1;
        if (const int byRating = compareDesc(rating(a), rating(b)))
            return byRating;
        if (year(a) != year(b))
            return year(a) > year(b) ? -1 : 1;
        return VodGrouping::compareDisplayTitle(a, b);
    }
    case CatalogBrowseSort::titleAsc:
        return VodGrouping::compareDisplayTitle(a, b);
    case CatalogBrowseSort::yearDesc:
        if (year(a) != year(b))
            return year(a) > year(b) ? -1 : 1;
        return VodGrouping::compareDisplayTitle(a, b);
    case CatalogBrowseSort::ratingDesc:
        if (const int byRating = compareDesc(rating(a), rating(b)))
            return byRating;
        return VodGrouping::compareDisplayTitle(a, b);
    }
    return 0;
}

namespace {

// One kept item with what its comparisons read, each worked out once: the
// display title (lower case) only when a comparison reaches it.
struct BrowseEntry {
    const MediaItem *item = nullptr;
    bool hasRank = false;
    int rank = 0;
    std::optional<double> norm;
    mutable std::optional<QString> title;

    const QString &titleKey() const {
        if (!title)
            title = VodGrouping::displayTitle(*item).toLower();
        return *title;
    }
};

int sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// VodGrouping::compareDisplayTitle on the entries' kept titles.
int compareEntryTitles(const BrowseEntry &a, const BrowseEntry &b) {
    if (const int t = a.titleKey().compare(b.titleKey()))
        return sign(t);
    if (const int s = a.item->sourceId.value_or(QString()).compare(b.item->sourceId.value_or(QString())))
        return sign(s);
    return sign(a.item->id.compare(b.item->id));
}

// compareCatalogBrowseSort on the entries.
int compareEntries(const BrowseEntry &a, const BrowseEntry &b, CatalogBrowseSort sort) {
    const auto rating = [](const MediaItem &item) { return item.rating.value_or(-1); };
    const auto year = [](const MediaItem &item) { return item.year.value_or(0); };
    const MediaItem &x = *a.item;
    const MediaItem &y = *b.item;
    switch (sort) {
    case CatalogBrowseSort::popular:
        if (a.hasRank && b.hasRank && a.rank != b.rank)
            return a.rank < b.rank ? -1 : 1;
        if (a.hasRank != b.hasRank)
            return a.hasRank ? -1 : 1;
        if (a.norm && b.norm && *a.norm != *b.norm)
            return compareDesc(*a.norm, *b.norm);
        if (a.norm.has_value() != b.norm.has_value())
            return a.norm ? -1 : 1;
        if (const int byRating = compareDesc(rating(x), rating(y)))
            return byRating;
        if (year(x) != year(y))
            return year(x) > year(y) ? -1 : 1;
        return compareEntryTitles(a, b);
    case CatalogBrowseSort::titleAsc:
        return compareEntryTitles(a, b);
    case CatalogBrowseSort::yearDesc:
        if (year(x) != year(y))
            return year(x) > year(y) ? -1 : 1;
        return compareEntryTitles(a, b);
    case CatalogBrowseSort::ratingDesc:
        if (const int byRating = compareDesc(rating(x), rating(y)))
            return byRating;
        return compareEntryTitles(a, b);
    }
    return 0;
}

// catalogPopularityNorms keyed by source id, then item id, so looking an
// item up builds no key.
using NormsBySource = QHash<QString, QHash<QString, double>>;

NormsBySource popularityNormsBySource(const std::vector<MediaItem> &items) {
    QHash<QString, std::vector<const MediaItem *>> bySource;
    for (const MediaItem &item : items) {
        if (!item.popularity || !std::isfinite(*item.popularity) || *item.popularity < 0)
            continue;
        bySource[item.sourceId.value_or(QString())].push_back(&item);
    }
    NormsBySource norms;
    std::vector<double> values;
    for (auto group = bySource.cbegin(); group != bySource.cend(); ++group) {
        const std::vector<const MediaItem *> &members = group.value();
        const qsizetype n = static_cast<qsizetype>(members.size());
        values.clear();
        values.reserve(members.size());
        for (const MediaItem *item : members)
            values.push_back(*item->popularity);
        std::sort(values.begin(), values.end(), std::greater<double>());
        QHash<QString, double> &byId = norms[group.key()];
        byId.reserve(n);
        for (const MediaItem *item : members) {
            // The first position of the value among the sorted ones.
            const qsizetype first = std::lower_bound(values.begin(), values.end(), *item->popularity,
                                                     std::greater<double>()) -
                                    values.begin();
            byId.insert(item->id, n < 2 ? 1.0 : double(n - 1 - first) / double(n - 1));
        }
    }
    return norms;
}

} // namespace

std::vector<MediaItem> applyCatalogBrowse(const std::vector<MediaItem> &items,
                                          const std::function<QStringList(const MediaItem &)> &extraGenres, int limit,
                                          const CatalogPopularRanks &popularRanks, const CatalogBrowsePrefs &prefs,
                                          const CatalogWatchedIndex &watched) {
    const bool popular = prefs.sort == CatalogBrowseSort::popular;
    const NormsBySource norms = popular ? popularityNormsBySource(items) : NormsBySource();
    const BrowseFilter filter(prefs, watched);
    std::vector<BrowseEntry> kept;
    kept.reserve(items.size());
    const bool needGenres = prefs.hasGenreFilters() && extraGenres;
    for (const MediaItem &item : items) {
        if (!filter.matches(item, needGenres ? extraGenres(item) : QStringList()))
            continue;
        BrowseEntry entry;
        entry.item = &item;
        if (popular) {
            entry.hasRank = hasRank(item, popularRanks, entry.rank);
            const auto source = norms.constFind(item.sourceId.value_or(QString()));
            if (source != norms.constEnd()) {
                const auto norm = source->constFind(item.id);
                if (norm != source->constEnd())
                    entry.norm = *norm;
            }
        }
        kept.push_back(std::move(entry));
    }
    std::vector<const BrowseEntry *> order;
    order.reserve(kept.size());
    for (const BrowseEntry &entry : kept)
        order.push_back(&entry);
    std::stable_sort(order.begin(), order.end(), [&](const BrowseEntry *a, const BrowseEntry *b) {
        return compareEntries(*a, *b, prefs.sort) < 0;
    });
    const size_t count = limit < 0 ? order.size() : std::min(order.size(), static_cast<size_t>(limit));
    std::vector<MediaItem> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
        out.push_back(*order[i]->item);
    return out;
}

CatalogPopularRanks catalogPopularRankByTmdbId(const std::vector<MediaItem> &first,
                                               const std::vector<MediaItem> &second) {
    CatalogPopularRanks ranks;
    int next = 0;
    for (const std::vector<MediaItem> *list : {&second, &first}) {
        for (const MediaItem &item : *list) {
            if (item.tmdbId && *item.tmdbId > 0 && !ranks.contains(*item.tmdbId))
                ranks.insert(*item.tmdbId, next++);
        }
    }
    return ranks;
}

bool visitCatalogWatchKeys(const MediaItem &item, const std::function<bool(const QString &)> &visit) {
    // Every key is written into one buffer (a visitor keeping one shares it).
    QString key;
    key.reserve(96);
    const auto visitKey = [&](QLatin1StringView prefix, QStringView body) {
        key.truncate(0);
        key.append(prefix);
        key.append(body);
        return visit(key);
    };
    if (visitKey(QLatin1StringView("id:"), item.id))
        return true;
    const std::optional<QString> group = VodGrouping::groupKey(item);
    if (visitKey(QLatin1StringView("taste:"), LocalRecommender::tasteIdentityKey(item, group)))
        return true;
    if (group && !group->isEmpty()) {
        if (visitKey(QLatin1StringView("group:"), *group))
            return true;
    }
    if (item.tmdbId && *item.tmdbId > 0) {
        const QString id = QString::number(*item.tmdbId);
        if (visitKey(QLatin1StringView("tmdb:"), id))
            return true;
        if (visitKey(item.kind == MediaKind::series ? QLatin1StringView("tmdb-tv:") : QLatin1StringView("tmdb-movie:"), id))
            return true;
    }
    if (item.imdbId) {
        const QString imdb = item.imdbId->trimmed().toLower();
        if (!imdb.isEmpty() && visitKey(QLatin1StringView("imdb:"), imdb))
            return true;
    }
    if (item.anilistId && *item.anilistId > 0 && visitKey(QLatin1StringView("al:"), QString::number(*item.anilistId)))
        return true;
    if (item.tvdbId && *item.tvdbId > 0 && visitKey(QLatin1StringView("tvdb:"), QString::number(*item.tvdbId)))
        return true;
    return false;
}

QStringList catalogWatchKeys(const MediaItem &item) {
    QStringList keys;
    visitCatalogWatchKeys(item, [&keys](const QString &key) {
        keys.append(key);
        return false;
    });
    return keys;
}

CatalogWatchedIndex::CatalogWatchedIndex(const std::vector<MediaItem> &history,
                                         const std::vector<TrackerStatusEntry> &trackers)
    : m_trackers(trackers) {
    for (const MediaItem &item : history) {
        const bool considered = item.kind == MediaKind::series ||
                                (!item.seasonNumber && !item.episodeNumber &&
                                 (!item.seriesId || item.seriesId->trimmed().isEmpty()));
        if (!considered || item.progress < 0.9)
            continue;
        visitCatalogWatchKeys(item, [this](const QString &key) {
            m_keys.insert(key);
            return false;
        });
    }
}

bool CatalogWatchedIndex::isWatched(const MediaItem &item) const {
    if (item.isEpisode())
        return false;
    if (item.progress >= 0.9)
        return true;
    if (!m_keys.isEmpty() &&
        visitCatalogWatchKeys(item, [this](const QString &key) { return m_keys.contains(key); }))
        return true;
    if (m_trackers.size() == 0)
        return false;
    const TrackerStatusQuery query{item.title, item.anilistId, item.imdbId, item.simklId,
                                   item.tmdbId, item.tvdbId,    item.year};
    const TrackerStatusEntry *entry = m_trackers.lookup(query);
    return entry && entry->status == TrackerStatusKind::completed;
}

} // namespace kivo
