/*
 * Filters, sorts and cuts catalogue lists, and decides whether a title counts as watched.
 * catalogBrowseOrder drives the browse path: BrowseFilter drops items by genre and, if asked, by
 * CatalogWatchedIndex; each kept item becomes a BrowseEntry with its sort keys, and EntryOrder
 * compares those entries. applyCatalogBrowse only turns the resulting places into copies.
 * ItemNorms and EntryOrder restate the rules of catalogPopularityNorms and
 * compareCatalogBrowseSort in a form that works keys out once, so a change to one side must be
 * made to the other. The same holds for visitCatalogWatchKeys and the sets that
 * CatalogWatchedIndex fills and reads.
 */
#include "services/catalog/catalog_browse.h"

#include "core/ascii_text.h"
#include "services/iptv/vod_grouping.h"
#include "services/recommendations/local_recommender.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <optional>

namespace kivo {

namespace {

// Stands between source id and item id in a popularity key, so that source "a" with id "bc" and
// source "ab" with id "c" do not run together into one key.
const QChar kUnitSeparator(0x1f);

// Leaves `rank` untouched when it returns false, so callers may read it only after a true result.
// Missing, zero and negative ids count as unranked.
bool hasRank(const MediaItem &item, const CatalogPopularRanks &ranks, int &rank) {
    if (!item.tmdbId || *item.tmdbId <= 0)
        return false;
    const auto it = ranks.constFind(*item.tmdbId);
    if (it == ranks.constEnd())
        return false;
    rank = *it;
    return true;
}

// Three-way comparison with the larger value first: compareDesc(8, 6) gives -1, compareDesc(6, 8)
// gives 1 and equal values give 0, which lets callers fall through to the next key.
int compareDesc(double a, double b) { return a > b ? -1 : (a < b ? 1 : 0); }

} // namespace

// Blank names are dropped and names that differ only in case or outer spaces become one: " Drama
// ", "DRAMA" and "" give just "drama". normGenre must keep giving the same form, as its results
// are looked up in sets built here.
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

// A normalised genre set that is also looked up by view, so a name that is
// already plain needs no new text.
class GenreSet {
public:
    // The views point into the texts owned by m_names, so the names must stay as they are once
    // this has run.
    explicit GenreSet(QSet<QString> names) : m_names(std::move(names)) {
        for (const QString &name : std::as_const(m_names))
            m_views.insert(QStringView(name));
    }
    bool isEmpty() const { return m_names.isEmpty(); }
    bool contains(QStringView norm) const { return m_views.contains(norm); }

private:
    QSet<QString> m_names;
    QSet<QStringView> m_views;
};

// catalogNormGenreSet's form of one name, in `buffer` when the trimmed name
// is short ASCII text (lower case there is a-z only); empty for a blank name.
QStringView normGenre(const QString &name, QString &buffer, char16_t (&ascii)[64]) {
    // The result points into `ascii` or `buffer`, both the caller's, and holds only until the next
    // call with the same two. "  Sci-Fi " comes back as "sci-fi" from `ascii`, with no text
    // allocated.
    const QStringView trimmed = QStringView(name).trimmed();
    if (trimmed.isEmpty())
        return {};
    // A longer name would overrun the array, so it takes the general path below.
    if (trimmed.size() <= qsizetype(std::size(ascii))) {
        bool plain = true;
        for (qsizetype i = 0; i < trimmed.size() && plain; ++i) {
            const char16_t c = trimmed[i].unicode();
            // The first character outside ASCII ends the loop, and what was written to `ascii` so
            // far is abandoned, since lowering such text needs toLower.
            plain = c < 0x80;
            ascii[i] = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
        }
        if (plain)
            return QStringView(ascii, trimmed.size());
    }
    buffer = name.trimmed().toLower();
    return buffer;
}

// The browse filters with their genre sets normalised once.
struct BrowseFilter {
    // Both are references, so the preferences and the index must outlive the filter.
    const CatalogBrowsePrefs &prefs;
    const CatalogWatchedIndex &watched;
    GenreSet include;
    GenreSet exclude;

    BrowseFilter(const CatalogBrowsePrefs &p, const CatalogWatchedIndex &w)
        : prefs(p), watched(w), include(catalogNormGenreSet(p.includeGenres)),
          exclude(catalogNormGenreSet(p.excludeGenres)) {}

    bool hasGenreFilters() const { return !include.isEmpty() || !exclude.isEmpty(); }

    // catalogItemGenreSet against the filters, without building the set.
    bool genresMatch(const MediaItem &item, const QStringList &extraGenres) const {
        // With no genre filters the names are not read at all, which is what lets
        // catalogBrowseOrder pass an empty list instead of asking for the extra genres.
        if (!hasGenreFilters())
            return true;
        // An empty include set accepts any item that is not excluded. With a non-empty one, an
        // item without genres fails, because nothing below can set this to true.
        bool included = include.isEmpty();
        QString buffer;
        char16_t ascii[64];
        for (const QStringList *names : {&item.genres, &extraGenres}) {
            for (const QString &name : *names) {
                const QStringView norm = normGenre(name, buffer, ascii);
                if (norm.isEmpty())
                    continue;
                // Exclusion wins over inclusion, whatever the order of the names. With include
                // "drama" and exclude "horror", an item listing Drama and then Horror is rejected,
                // which is why an include hit does not end the loop early.
                if (exclude.contains(norm))
                    return false;
                included = included || include.contains(norm);
            }
        }
        return included;
    }

    // Both rules must pass, so the cheaper genre test goes first.
    bool matches(const MediaItem &item, const QStringList &extraGenres) const {
        if (!genresMatch(item, extraGenres))
            return false;
        // The watched lookup is made only when hideWatched is set.
        return !(prefs.hideWatched && watched.isWatched(item));
    }
};

} // namespace

bool catalogItemMatchesBrowse(const MediaItem &item, const CatalogBrowsePrefs &prefs, const QStringList &extraGenres,
                              const CatalogWatchedIndex &watched) {
    // Normalises the filter genres on each call. For a whole list, catalogBrowseOrder builds one
    // filter and reuses it.
    return BrowseFilter(prefs, watched).matches(item, extraGenres);
}

QString catalogPopularityKey(const MediaItem &item) {
    return item.sourceId.value_or(QString()) + kUnitSeparator + item.id;
}

// Ranks popularity inside each source, so that sources with different scales can be compared.
// Values 9, 5, 5, 1 give 1.0, 0.67, 0.67 and 0.0, as each norm is (n - 1 - first position) / (n -
// 1) in descending order. Items without a source share one group.
CatalogPopularityNorms catalogPopularityNorms(const std::vector<MediaItem> &items) {
    QHash<QString, std::vector<const MediaItem *>> bySource;
    for (const MediaItem &item : items) {
        // A NaN has no place in an ordering and would upset both the sort and the map below, so
        // values that are not finite are left out, along with negative ones. Such items get no
        // norm from their own popularity.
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
        // emplace does not replace an existing key, so a repeated value keeps its first and best
        // position. With 5, 1, 1 the two last items therefore both get 0.5, not 0.
        for (qsizetype i = 0; i < n; ++i)
            firstAt.emplace(values[static_cast<size_t>(i)], i);
        for (const MediaItem *item : members) {
            // A lone item gets 1.0, which also avoids dividing by zero.
            const double norm =
                n < 2 ? 1.0 : double(n - 1 - firstAt.at(*item->popularity)) / double(n - 1);
            // When a source lists the same id twice, the later item's norm replaces the earlier
            // one. ItemNorms reproduces this through lastById.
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
        // Two items can share a rank when they carry the same TMDB id, for example from two
        // sources. They then go on to the next keys.
        if (hasA && hasB && rankA != rankB)
            return rankA < rankB ? -1 : 1;
        // A ranked item goes before an unranked one, whatever their norms or ratings.
        if (hasA != hasB)
            return hasA ? -1 : 1;
        const auto normA = norms.constFind(catalogPopularityKey(a));
        const auto normB = norms.constFind(catalogPopularityKey(b));
        const bool hasNormA = normA != norms.constEnd();
        const bool hasNormB = normB != norms.constEnd();
        if (hasNormA && hasNormB && *normA != *normB)
            return compareDesc(*normA, *normB);
        // An item with a norm goes before one without, even when that norm is 0.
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
    // Reached only for a sort value outside the cases above, where all items count as equal.
    return 0;
}

namespace {

// A missing source and an empty one give equal views, which matches the value_or(QString()) used
// for popularity keys.
QStringView sourceView(const MediaItem &item) {
    return item.sourceId ? QStringView(*item.sourceId) : QStringView();
}

// catalogPopularityNorms read per item of the list: an item takes the norm
// held under its popularity key, which is that of the last item of the list
// with its source and id that has a popularity. Keys are views of the
// items' own texts, so nothing is built per item.
class ItemNorms {
public:
    // First sorts the places of the items into groups by source, then works out the norms of each
    // group. The maps hold views into `items`, so the list must outlive this object and stay
    // unchanged.
    explicit ItemNorms(const std::vector<MediaItem> &items)
        : m_items(items), m_group(items.size(), -1), m_member(items.size(), 0) {
        for (size_t i = 0; i < items.size(); ++i) {
            const MediaItem &item = items[i];
            if (!item.popularity || !std::isfinite(*item.popularity) || *item.popularity < 0)
                continue;
            const QStringView source = sourceView(item);
            auto found = m_groupBySource.constFind(source);
            if (found == m_groupBySource.constEnd()) {
                // The size before emplace_back is the index the new group is about to get.
                found = m_groupBySource.insert(source, int(m_groups.size()));
                m_groups.emplace_back();
            }
            m_group[i] = *found;
            Group &group = m_groups[size_t(*found)];
            m_member[i] = group.members.size();
            group.members.push_back(i);
        }
        std::vector<double> values;
        for (Group &group : m_groups) {
            const qsizetype n = qsizetype(group.members.size());
            values.clear();
            values.reserve(group.members.size());
            for (const size_t i : group.members)
                values.push_back(*items[i].popularity);
            // Descending, as lower_bound below searches with the same std::greater; the two must
            // agree. For 9, 5, 5, 1 a search for 5 stops at position 1, so both fives get (3 - 1)
            // / 3.
            std::sort(values.begin(), values.end(), std::greater<double>());
            group.norms.reserve(group.members.size());
            group.lastById.reserve(n);
            for (size_t m = 0; m < group.members.size(); ++m) {
                const double popularity = *items[group.members[m]].popularity;
                // The first position of the value among the sorted ones.
                const qsizetype first =
                    std::lower_bound(values.begin(), values.end(), popularity, std::greater<double>()) - values.begin();
                group.norms.push_back(n < 2 ? 1.0 : double(n - 1 - first) / double(n - 1));
                const qsizetype before = group.lastById.size();
                // insert overwrites, so the last member with an id is the one kept.
                group.lastById.insert(QStringView(items[group.members[m]].id), m);
                // If the insert did not make the map larger, the id was there already. From then
                // on the flag stays set and of() has to go through lastById for this group.
                group.sharedIds = group.sharedIds || group.lastById.size() == before;
            }
        }
    }

    // The norm of items[index], or below 0 when it has none.
    double of(size_t index) const {
        // An item with a popularity in a group of distinct ids reads its norm directly. Otherwise
        // the norm is looked up by source and id, so an item without a popularity still takes that
        // of a listed item with the same key, as a lookup by catalogPopularityKey would.
        const int groupIndex = m_group[index];
        const Group *group = nullptr;
        if (groupIndex >= 0) {
            group = &m_groups[size_t(groupIndex)];
            if (!group->sharedIds)
                return group->norms[m_member[index]];
        } else {
            const auto found = m_groupBySource.constFind(sourceView(m_items[index]));
            if (found == m_groupBySource.constEnd())
                return -1;
            group = &m_groups[size_t(*found)];
        }
        const auto last = group->lastById.constFind(QStringView(m_items[index].id));
        return last == group->lastById.constEnd() ? -1 : group->norms[*last];
    }

private:
    struct Group {
        // Places in the item list; `norms` runs parallel to it, and lastById gives indexes into
        // both.
        std::vector<size_t> members;
        std::vector<double> norms;
        QHash<QStringView, size_t> lastById;
        bool sharedIds = false;
    };

    const std::vector<MediaItem> &m_items;
    // Per item: its group and place there, -1 for an item without a popularity.
    std::vector<int> m_group;
    // The item's index within its group's members; it means something only where m_group is not
    // -1.
    std::vector<size_t> m_member;
    QHash<QStringView, int> m_groupBySource;
    std::vector<Group> m_groups;
};

// One kept item with the keys its comparisons read, each worked out once
// (compareCatalogBrowseSort's missing values given as the value that orders
// the same way): the display title (lower case) only when a comparison
// reaches it.
struct BrowseEntry {
    // These defaults replace the "has a value" tests of compareCatalogBrowseSort: two unranked
    // items tie at INT_MAX and move on to the norm, and -1 lies below the lowest real norm, 0.
    int rank = INT_MAX;  // no rank after every rank
    double norm = -1;    // norms are 0 to 1
    double rating = -1;
    int year = 0;
    quint32 item = 0;
    // Sorting moves the entries about, so each carries the index of its own title with it.
    quint32 slot = 0;    // into the kept titles
};

int sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// The order of the kept entries; the sort is handed a reference to it, as
// the titles it works out are kept here.
class EntryOrder {
public:
    // `kept` must be the number of entries to be sorted, as their slots index m_titles. The
    // reserve is only a guess of 16 characters a title; the text can grow past it.
    EntryOrder(const std::vector<MediaItem> &items, size_t kept, CatalogBrowseSort sort)
        : m_items(items), m_titles(kept), m_sort(sort) {
        m_text.reserve(kept * 16);
    }

    bool before(const BrowseEntry &a, const BrowseEntry &b) { return compare(a, b) < 0; }

private:
    // A kept title in m_text; length below 0 until worked out.
    struct TitleSpan {
        // Offsets and not pointers, because m_text may be reallocated as titles are added. If the
        // first title is "Dune" and the next "Alien", they lie at 0 with length 4 and at 4 with
        // length 5.
        qsizetype from = 0;
        qsizetype length = -1;
    };

    // The display title in lower case, written once into one shared text
    // (ASCII lowered by hand, as toLower would), so no title is a text of its own.
    // (A later title may move the text: views are taken once both are there.)
    const TitleSpan &titleKey(const BrowseEntry &entry) {
        // m_titles keeps its size after construction, so this reference holds while other titles
        // are worked out.
        TitleSpan &span = m_titles[entry.slot];
        if (span.length < 0) {
            const QString title = VodGrouping::displayTitle(m_items[entry.item]);
            span.from = qsizetype(m_text.size());
            if (isAscii(title)) {
                for (const QChar c : title)
                    m_text.push_back(asciiLower(c.unicode()));
            } else {
                const QString lower = title.toLower();
                m_text.insert(m_text.end(), lower.utf16(), lower.utf16() + lower.size());
            }
            // Measured from what was added, since lowering text outside ASCII can change its
            // length. An empty title gets 0, which differs from the -1 of a title not yet worked
            // out.
            span.length = qsizetype(m_text.size()) - span.from;
        }
        return span;
    }
    QStringView textOf(const TitleSpan &span) const { return QStringView(m_text.data() + span.from, span.length); }

    // VodGrouping::compareDisplayTitle on the kept titles.
    int compareTitles(const BrowseEntry &a, const BrowseEntry &b) {
        const TitleSpan &titleA = titleKey(a);
        const TitleSpan &titleB = titleKey(b);
        // Equal titles are ordered by source and then by id, so the result does not hang on list
        // order unless all three are equal.
        if (const int t = textOf(titleA).compare(textOf(titleB)))
            return sign(t);
        const MediaItem &x = m_items[a.item];
        const MediaItem &y = m_items[b.item];
        if (const int s = sourceView(x).compare(sourceView(y)))
            return sign(s);
        return sign(x.id.compare(y.id));
    }

    // compareCatalogBrowseSort on the entries.
    int compare(const BrowseEntry &a, const BrowseEntry &b) {
        // Only the popular sort reads rank and norm; catalogBrowseOrder leaves both at their
        // defaults for the other sorts.
        switch (m_sort) {
        case CatalogBrowseSort::popular:
            if (a.rank != b.rank)
                return a.rank < b.rank ? -1 : 1;
            if (const int byNorm = compareDesc(a.norm, b.norm))
                return byNorm;
            if (const int byRating = compareDesc(a.rating, b.rating))
                return byRating;
            if (a.year != b.year)
                return a.year > b.year ? -1 : 1;
            return compareTitles(a, b);
        case CatalogBrowseSort::titleAsc:
            return compareTitles(a, b);
        case CatalogBrowseSort::yearDesc:
            if (a.year != b.year)
                return a.year > b.year ? -1 : 1;
            return compareTitles(a, b);
        case CatalogBrowseSort::ratingDesc:
            if (const int byRating = compareDesc(a.rating, b.rating))
                return byRating;
            return compareTitles(a, b);
        }
        return 0;
    }

    const std::vector<MediaItem> &m_items;
    std::vector<TitleSpan> m_titles;
    std::vector<char16_t> m_text;
    CatalogBrowseSort m_sort;
};

} // namespace

std::vector<size_t> catalogBrowseOrder(const std::vector<MediaItem> &items,
                                       const std::function<QStringList(const MediaItem &)> &extraGenres, int limit,
                                       const CatalogPopularRanks &popularRanks, const CatalogBrowsePrefs &prefs,
                                       const CatalogWatchedIndex &watched) {
    const bool popular = prefs.sort == CatalogBrowseSort::popular;
    // Built from the whole list before filtering, so an item's norm does not change with the genre
    // or watched filters. The other sorts skip this work.
    const std::optional<ItemNorms> norms = popular ? std::optional<ItemNorms>(std::in_place, items) : std::nullopt;
    const BrowseFilter filter(prefs, watched);
    std::vector<BrowseEntry> kept;
    kept.reserve(items.size());
    // Calling an empty std::function throws, so a missing callback is treated as giving no extra
    // genres.
    const bool needGenres = filter.hasGenreFilters() && extraGenres;
    for (size_t i = 0; i < items.size(); ++i) {
        const MediaItem &item = items[i];
        if (!filter.matches(item, needGenres ? extraGenres(item) : QStringList()))
            continue;
        BrowseEntry entry;
        // Places are held in 32 bits, which the length of the list has to fit.
        entry.item = quint32(i);
        // Taken before the push, so the first kept entry gets slot 0 and the slots run without
        // gaps even where items were filtered out.
        entry.slot = quint32(kept.size());
        entry.rating = item.rating.value_or(-1);
        entry.year = item.year.value_or(0);
        if (popular) {
            int rank = 0;
            if (hasRank(item, popularRanks, rank))
                entry.rank = rank;
            entry.norm = norms->of(i);
        }
        kept.push_back(entry);
    }
    EntryOrder order(items, kept.size(), prefs.sort);
    // Stable, so entries equal in every key keep the order of `items`. The comparison writes
    // titles into `order` as it goes, which is why it is not const.
    std::stable_sort(kept.begin(), kept.end(),
                     [&order](const BrowseEntry &a, const BrowseEntry &b) { return order.before(a, b); });
    // The cut comes after the full sort, so it keeps the leading items: with 10 kept, a limit of 3
    // gives 3, a limit of 0 none and a negative limit all 10.
    const size_t count = limit < 0 ? kept.size() : std::min(kept.size(), static_cast<size_t>(limit));
    std::vector<size_t> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
        out.push_back(kept[i].item);
    return out;
}

std::vector<MediaItem> applyCatalogBrowse(const std::vector<MediaItem> &items,
                                          const std::function<QStringList(const MediaItem &)> &extraGenres, int limit,
                                          const CatalogPopularRanks &popularRanks, const CatalogBrowsePrefs &prefs,
                                          const CatalogWatchedIndex &watched) {
    const std::vector<size_t> order = catalogBrowseOrder(items, extraGenres, limit, popularRanks, prefs, watched);
    std::vector<MediaItem> out;
    out.reserve(order.size());
    for (const size_t i : order)
        out.push_back(items[i]);
    return out;
}

CatalogPopularRanks catalogPopularRankByTmdbId(const std::vector<MediaItem> &first,
                                               const std::vector<MediaItem> &second) {
    CatalogPopularRanks ranks;
    int next = 0;
    // `second` is read first, so its ids take the better ranks. With 7, 9 in `second` and 9, 4 in
    // `first`, the ranks are 7: 0, 9: 1 and 4: 2; the counter moves only on an insert, which
    // leaves no gaps.
    for (const std::vector<MediaItem> *list : {&second, &first}) {
        for (const MediaItem &item : *list) {
            if (item.tmdbId && *item.tmdbId > 0 && !ranks.contains(*item.tmdbId))
                ranks.insert(*item.tmdbId, next++);
        }
    }
    return ranks;
}

namespace {

// The parts of the watch keys after their prefixes, each as one rule for the
// keys and the watched index.
std::optional<qint64> positive(const std::optional<qint64> &id) {
    // Zero and negative ids count as missing, so that items holding such placeholders do not match
    // one another.
    return id && *id > 0 ? id : std::nullopt;
}

// Trimmed and lower-cased on both the history side and the query side, so "TT0012 " and "tt0012"
// meet. A blank id gives an empty text, which callers must skip.
QString watchImdb(const MediaItem &item) { return item.imdbId ? item.imdbId->trimmed().toLower() : QString(); }

} // namespace

// Each key is offered as soon as it is known, so a visitor that stops early spares the later work,
// such as the group key after "id:". A series with TMDB id 42 yields both "tmdb:42" and
// "tmdb-tv:42".
bool visitCatalogWatchKeys(const MediaItem &item, const std::function<bool(const QString &)> &visit) {
    // Every key is written into one buffer (a visitor keeping one shares it).
    QString key;
    key.reserve(96);
    const auto visitKey = [&](QLatin1StringView prefix, QStringView body) {
        // Empties the text for the next key. If a visitor kept a copy, QString's copy-on-write
        // leaves that copy as it was.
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
    if (const std::optional<qint64> tmdb = positive(item.tmdbId)) {
        const QString id = QString::number(*tmdb);
        if (visitKey(QLatin1StringView("tmdb:"), id))
            return true;
        if (visitKey(item.kind == MediaKind::series ? QLatin1StringView("tmdb-tv:") : QLatin1StringView("tmdb-movie:"), id))
            return true;
    }
    const QString imdb = watchImdb(item);
    if (!imdb.isEmpty() && visitKey(QLatin1StringView("imdb:"), imdb))
        return true;
    if (const std::optional<qint64> anilist = positive(item.anilistId);
        anilist && visitKey(QLatin1StringView("al:"), QString::number(*anilist)))
        return true;
    if (const std::optional<qint64> tvdb = positive(item.tvdbId);
        tvdb && visitKey(QLatin1StringView("tvdb:"), QString::number(*tvdb)))
        return true;
    return false;
}

QStringList catalogWatchKeys(const MediaItem &item) {
    QStringList keys;
    visitCatalogWatchKeys(item, [&keys](const QString &key) {
        keys.append(key);
        // Never stops the visit, so the full list of keys is gathered.
        return false;
    });
    return keys;
}

CatalogWatchedIndex::CatalogWatchedIndex(const std::vector<MediaItem> &history,
                                         const std::vector<TrackerStatusEntry> &trackers)
    : m_trackers(trackers) {
    for (const MediaItem &item : history) {
        // A series always qualifies; other items do only without season number, episode number and
        // series id. One finished episode therefore does not mark its series as watched through
        // the history.
        const bool considered = item.kind == MediaKind::series ||
                                (!item.seasonNumber && !item.episodeNumber &&
                                 (!item.seriesId || item.seriesId->trimmed().isEmpty()));
        if (!considered || item.progress < 0.9)
            continue;
        // The keys of visitCatalogWatchKeys, by kind.
        m_ids.insert(item.id);
        // An item with an identity group is not filed under its name as well. groupWatched makes
        // the same choice, so the two have to change together.
        if (const std::optional<VodGrouping::IdentityGroup> identity = VodGrouping::identityGroup(item)) {
            switch (identity->kind) {
            case VodGrouping::IdentityGroup::Kind::tmdbTv:
                m_groupTmdbTv.insert(identity->number);
                break;
            case VodGrouping::IdentityGroup::Kind::tmdbMovie:
                m_groupTmdbMovie.insert(identity->number);
                break;
            case VodGrouping::IdentityGroup::Kind::imdb:
                m_groupImdb.insert(identity->imdb);
                break;
            case VodGrouping::IdentityGroup::Kind::anilist:
                m_groupAnilist.insert(identity->number);
                break;
            }
        } else if (const std::optional<QString> name = VodGrouping::nameGroupKey(item); name && !name->isEmpty()) {
            m_groupNames.insert(*name);
        }
        // A series' taste key does not read its group key.
        if (item.kind == MediaKind::series)
            m_seriesTastes.insert(LocalRecommender::tasteIdentityKey(item, std::nullopt));
        if (const std::optional<qint64> tmdb = positive(item.tmdbId)) {
            m_tmdb.insert(*tmdb);
            (item.kind == MediaKind::series ? m_tmdbTv : m_tmdbMovie).insert(*tmdb);
        }
        if (const QString imdb = watchImdb(item); !imdb.isEmpty())
            m_imdb.insert(imdb);
        if (const std::optional<qint64> anilist = positive(item.anilistId))
            m_anilist.insert(*anilist);
        if (const std::optional<qint64> tvdb = positive(item.tvdbId))
            m_tvdb.insert(*tvdb);
    }
}

bool CatalogWatchedIndex::groupWatched(const MediaItem &item) const {
    // With no group keys from the history nothing can match, so the item's own group is not worked
    // out.
    if (m_groupTmdbTv.isEmpty() && m_groupTmdbMovie.isEmpty() && m_groupImdb.isEmpty() && m_groupAnilist.isEmpty() &&
        m_groupNames.isEmpty())
        return false;
    if (const std::optional<VodGrouping::IdentityGroup> identity = VodGrouping::identityGroup(item)) {
        switch (identity->kind) {
        case VodGrouping::IdentityGroup::Kind::tmdbTv:
            return m_groupTmdbTv.contains(identity->number);
        case VodGrouping::IdentityGroup::Kind::tmdbMovie:
            return m_groupTmdbMovie.contains(identity->number);
        case VodGrouping::IdentityGroup::Kind::imdb:
            return m_groupImdb.contains(identity->imdb);
        case VodGrouping::IdentityGroup::Kind::anilist:
            return m_groupAnilist.contains(identity->number);
        }
        // An item with an identity does not fall back to its name.
        return false;
    }
    if (m_groupNames.isEmpty())
        return false;
    const std::optional<QString> name = VodGrouping::nameGroupKey(item);
    return name && m_groupNames.contains(*name);
}

// Goes from plain set lookups to the checks that must first build a key or a query, and stops at
// the first match.
bool CatalogWatchedIndex::isWatched(const MediaItem &item) const {
    // Comes before the progress test, so even a finished episode gives false.
    if (item.isEpisode())
        return false;
    if (item.progress >= 0.9)
        return true;
    // Any key of the item in the index, the ones that need its group last.
    if (m_ids.contains(item.id))
        return true;
    if (const std::optional<qint64> tmdb = positive(item.tmdbId)) {
        if (m_tmdb.contains(*tmdb) || (item.kind == MediaKind::series ? m_tmdbTv : m_tmdbMovie).contains(*tmdb))
            return true;
    }
    // Testing the set first spares trimming and lowering the item's id when the history holds no
    // IMDb ids.
    if (!m_imdb.isEmpty()) {
        const QString imdb = watchImdb(item);
        if (!imdb.isEmpty() && m_imdb.contains(imdb))
            return true;
    }
    if (const std::optional<qint64> anilist = positive(item.anilistId); anilist && m_anilist.contains(*anilist))
        return true;
    if (const std::optional<qint64> tvdb = positive(item.tvdbId); tvdb && m_tvdb.contains(*tvdb))
        return true;
    if (groupWatched(item))
        return true;
    if (item.kind == MediaKind::series && !m_seriesTastes.isEmpty() &&
        m_seriesTastes.contains(LocalRecommender::tasteIdentityKey(item, std::nullopt)))
        return true;
    if (m_trackers.size() == 0)
        return false;
    // Filled by position, so the values must stay in the order of TrackerStatusQuery's fields.
    const TrackerStatusQuery query{item.title, item.anilistId, item.imdbId, item.simklId,
                                   item.tmdbId, item.tvdbId,    item.year};
    const TrackerStatusEntry *entry = m_trackers.lookup(query);
    // No entry, or one with any status other than completed, leaves the title unwatched.
    return entry && entry->status == TrackerStatusKind::completed;
}

} // namespace kivo
