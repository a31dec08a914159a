#pragma once

#include "models/catalog_browse_prefs.h"
#include "models/media_item.h"
#include "models/tracker_status.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <set>
#include <vector>

namespace kivo {

// TMDB id to rank (0 first); a lower rank is more popular.
using CatalogPopularRanks = QHash<qint64, int>;
// Popularity key to a norm between 0 and 1.
using CatalogPopularityNorms = QHash<QString, double>;

// Whether the user has watched a title: history watched to 90 % (films and
// series only, by their watch keys) and tracker entries marked completed.
// Built once; read-only afterwards.
class CatalogWatchedIndex {
public:
    CatalogWatchedIndex() = default;
    CatalogWatchedIndex(const std::vector<MediaItem> &history, const std::vector<TrackerStatusEntry> &trackers);

    // Never for an episode.
    bool isWatched(const MediaItem &item) const;

private:
    bool groupWatched(const MediaItem &item) const;

    // The watch keys by kind, without their prefixes (no prefix begins
    // another, so a key matches exactly when its kind and rest do); the
    // number kinds as numbers. Group keys by their own kinds, so a title
    // whose key is a name key is only worked out when the history has some.
    // Taste keys only of series: a film's taste key is its group key or its
    // id, which match exactly when those do.
    QSet<QString> m_ids;
    QSet<QString> m_seriesTastes;
    QSet<qint64> m_groupTmdbTv;
    QSet<qint64> m_groupTmdbMovie;
    QSet<QString> m_groupImdb;
    QSet<qint64> m_groupAnilist;
    QSet<QString> m_groupNames;
    QSet<qint64> m_tmdb;
    QSet<qint64> m_tmdbTv;
    QSet<qint64> m_tmdbMovie;
    QSet<QString> m_imdb;
    QSet<qint64> m_anilist;
    QSet<qint64> m_tvdb;
    TrackerStatusStore m_trackers;
};

// The items that pass the browse filters, sorted by `prefs.sort` and cut to
// `limit` (below 0: no limit). `extraGenres` gives more genre names per item.
std::vector<MediaItem> applyCatalogBrowse(const std::vector<MediaItem> &items,
                                          const std::function<QStringList(const MediaItem &)> &extraGenres, int limit,
                                          const CatalogPopularRanks &popularRanks, const CatalogBrowsePrefs &prefs,
                                          const CatalogWatchedIndex &watched);
// The same items as their places in `items`, for callers that need no copies.
std::vector<size_t> catalogBrowseOrder(const std::vector<MediaItem> &items,
                                       const std::function<QStringList(const MediaItem &)> &extraGenres, int limit,
                                       const CatalogPopularRanks &popularRanks, const CatalogBrowsePrefs &prefs,
                                       const CatalogWatchedIndex &watched);
bool catalogItemMatchesBrowse(const MediaItem &item, const CatalogBrowsePrefs &prefs, const QStringList &extraGenres,
                              const CatalogWatchedIndex &watched);
// The item's genres and the extra ones, trimmed and lower-cased.
QSet<QString> catalogItemGenreSet(const MediaItem &item, const QStringList &extraGenres);
QSet<QString> catalogNormGenreSet(const QStringList &names);
QSet<QString> catalogNormGenreSet(const std::set<QString> &names);

// Per source: the most popular item 1.0, the least 0.0, equal values the higher norm.
CatalogPopularityNorms catalogPopularityNorms(const std::vector<MediaItem> &items);
// Source id, U+001F, item id.
QString catalogPopularityKey(const MediaItem &item);
// Negative when `a` comes first.
int compareCatalogBrowseSort(const MediaItem &a, const MediaItem &b, CatalogBrowseSort sort,
                             const CatalogPopularRanks &popularRanks, const CatalogPopularityNorms &norms);
// Ranks of the TMDB ids of `second`, then of `first`, in list order; the first rank of an id stays.
CatalogPopularRanks catalogPopularRankByTmdbId(const std::vector<MediaItem> &first,
                                               const std::vector<MediaItem> &second);

// The keys that name a title across sources: "id:", "taste:", "group:",
// "tmdb:" with "tmdb-tv:" or "tmdb-movie:", "imdb:", "al:", "tvdb:". Handed
// one by one to `visit` until it returns true; gives whether it did.
bool visitCatalogWatchKeys(const MediaItem &item, const std::function<bool(const QString &)> &visit);
QStringList catalogWatchKeys(const MediaItem &item);

} // namespace kivo
