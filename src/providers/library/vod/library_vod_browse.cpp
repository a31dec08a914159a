// Shelf samples and browse queries of one group, the merge of the
// catalogue's own titles into database pages, the browse preferences, the
// genre choices, and the library's whole content and genres.
#include "providers/library/vod/library_vod_browse.h"

#include "providers/library/downloads/library_downloads.h"
#include "providers/library/home/library_home_shelves.h"
#include "providers/library/home/library_home_snapshot.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_groups.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library_provider.h"
#include "services/catalog/catalog_browse.h"
#include "services/database/vod_catalog_db.h"
#include "services/download/download_manager.h"
#include "services/iptv/vod_grouping.h"
#include "services/parental/parental_lock_provider.h"
#include "services/storage/library_store.h"

#include <QPointer>
#include <algorithm>
#include <set>

namespace kivo {

namespace {

// Without a choice, films and series both fit. A choice of false lets through whatever is neither
// series nor live, which is wider than mergeKindFits, where false means vod alone.
bool sampleKindFits(const MediaItem &item, const std::optional<bool> &series) {
    if (!series)
        return item.kind == MediaKind::vod || item.kind == MediaKind::series;
    if (*series)
        return item.kind == MediaKind::series;
    return item.kind != MediaKind::series && item.kind != MediaKind::live;
}

// Other kinds are refused before the choice is looked at, so an unset choice still means vod or
// series.
bool mergeKindFits(const MediaItem &item, const std::optional<bool> &series) {
    if (item.kind != MediaKind::vod && item.kind != MediaKind::series)
        return false;
    if (!series)
        return true;
    return *series ? item.kind == MediaKind::series : item.kind == MediaKind::vod;
}

// An empty set filters nothing.
std::optional<QSet<QString>> browseSourceFilter(const std::optional<QSet<QString>> &keys,
                                            const std::optional<QString> &key = std::nullopt) {
    // A given set decides alone, even when empty: an empty set together with key "a" means no
    // filter, not a filter on "a".
    if (keys)
        return keys->isEmpty() ? std::nullopt : keys;
    if (key && !key->isEmpty())
        return QSet<QString>{*key};
    return std::nullopt;
}

bool inBrowseSourceFilter(const MediaItem &item, const std::optional<QSet<QString>> &filter) {
    if (!filter)
        return true;
    // Once a filter is set, an item without a source id fails it.
    return item.sourceId && filter->contains(*item.sourceId);
}

} // namespace

LibraryVodBrowse::LibraryVodBrowse(LibraryProvider &library, LibraryVod &vod)
    : m_library(library), m_vod(vod) {}

// Its source's on-demand content is visible and the parental lock leaves it.
bool LibraryVodBrowse::visibleTitle(const MediaItem &item) const {
    if (!m_vod.index().isSourceVodContentVisible(item.sourceId))
        return false;
    // When no parental lock is set, the source's visibility alone decides.
    return !(m_library.parentalLock && m_library.parentalLock->isItemHidden(item));
}

// Turns candidates into the final shelf. Variants are collapsed before the cut, so limit counts
// the entries left after collapsing: 30 rows that collapse to 12 can still fill a shelf of 10.
// With browse preferences, the shelves' own function gets the limit; otherwise the titles are
// sorted by display title and cut here.
std::vector<MediaItem> LibraryVodBrowse::finishSample(std::vector<MediaItem> list, int limit,
                                                      const std::optional<CatalogBrowsePrefs> &browse) {
    std::vector<MediaItem> collapsed = m_vod.index().collapseVodVariants(list);
    if (browse)
        return m_library.home().shelves().applyCatalogBrowseItems(collapsed, limit, *browse);
    std::stable_sort(collapsed.begin(), collapsed.end(), [](const MediaItem &a, const MediaItem &b) {
        return VodGrouping::compareDisplayTitle(a, b) < 0;
    });
    // A negative limit is raised to 0 first, as converting it to size_t would give a huge size.
    if (qsizetype(collapsed.size()) > limit)
        collapsed.resize(size_t(std::max(limit, 0)));
    return collapsed;
}

// ---- Shelf samples

std::vector<MediaItem> LibraryVodBrowse::vodShelfSample(const QString &group, int limit,
                                                        const VodSampleOptions &options) {
    // Builds a shelf from memory alone: the group index or the cache first, then the catalogue,
    // all through take().
    if (group.isEmpty() || limit < 1)
        return {};
    const LibraryVodState &vs = m_vod.state();
    // The index counts as current only if it was built at the cache's present revision; an older
    // one could list titles that have since changed.
    const bool current = vs.groupIndex && vs.groupIndexRevision == vs.cacheRevision;
    const QList<MediaItem> *groupList = current ? vs.groupIndex->find(group) : nullptr;
    // While the database is active, an index with no titles for this group isn't relied on and the
    // cache is scanned instead. Without the database, a current index is used even if it has no
    // such group.
    const bool useIndex = current && (!vs.dbActive || (groupList && !groupList->isEmpty()));
    // A cap of 0 means no limit on the candidates. It applies to cache scans and to very large
    // groups, where sorting all titles would cost too much; the product is computed in qsizetype
    // so that it doesn't overflow int.
    const qsizetype cap = !useIndex || (groupList && groupList->size() > kUncappedGroupMax)
                              ? qsizetype(limit) * kScanCapFactor
                              : 0;
    const std::optional<QSet<QString>> filter = browseSourceFilter(options.sourceKeys, options.sourceKey);

    std::vector<MediaItem> list;
    QSet<QString> taken;
    auto full = [&] { return cap > 0 && qsizetype(list.size()) >= cap; };
    // Applies the filters to one candidate and records accepted ids, so a title present in both
    // the index and the catalogue enters once, from whichever is read first.
    auto take = [&](const MediaItem &item) {
        if (item.group.value_or(QString()) != group || !sampleKindFits(item, options.series) ||
            item.isEpisode() || !visibleTitle(item) || !inBrowseSourceFilter(item, filter) ||
            taken.contains(item.id))
            return;
        taken.insert(item.id);
        list.push_back(item);
    };
    if (!useIndex) {
        // A build is requested so that a later call can use the index. Until then the cache is
        // scanned directly, but only up to kCacheScanMax titles; above that, this call has the
        // catalogue alone.
        m_vod.groups().scheduleVodGroupIndexBuild();
        if (vs.cache.size() <= kCacheScanMax)
            for (const MediaItem &item : vs.cache.items()) {
                if (full())
                    break;
                take(item);
            }
    } else if (groupList) {
        for (const MediaItem &item : *groupList) {
            if (full())
                break;
            take(item);
        }
    }
    // The catalogue comes last and fills what room is left under the cap.
    if (!full() && m_library.catalog)
        for (const MediaItem &item : *m_library.catalog) {
            if (full())
                break;
            take(item);
        }
    return finishSample(std::move(list), limit, options.browse);
}

// Reads candidates from the database, adds the catalogue's own titles and finishes the shelf,
// reading further pages when hidden watched titles leave it short. The arguments are taken by
// value because they are used after suspensions.
QCoro::Task<std::vector<MediaItem>> LibraryVodBrowse::vodShelfSampleAsync(QString group, int limit,
                                                                          VodSampleOptions options) {
    // Without the database the sample comes from memory, with no wait for hydration.
    if (!m_vod.state().dbActive)
        co_return vodShelfSample(group, limit, options);
    QPointer<LibraryProvider> self(&m_library);
    co_await m_vod.ensureVodDiskHydrated();
    if (gone(self) || limit < 1)
        co_return std::vector<MediaItem>();
    const bool hideWatched = options.browse && options.browse->hideWatched;
    // More candidates than limit are gathered, as collapsing and hiding remove some. A limit of 20
    // gives 60 here, and dbRowsFor triples that again to 180 rows, each step held to
    // kSampleRowsMax. Hiding watched titles uses a fixed count instead.
    const int candidates = hideWatched ? kHideWatchedCandidates : std::min(limit * 3, kSampleRowsMax);
    const std::optional<QSet<QString>> keys = browseSourceFilter(options.sourceKeys, options.sourceKey);
    const VodCatalogOrder order = vodOrderForBrowse(options.browse);
    QCoro::Task<VodPage> reading =
        readDbPage(group, candidates, order, options.series, keys, true, std::nullopt);
    VodPage page = co_await reading;
    if (gone(self))
        co_return std::vector<MediaItem>();
    // Copied, not moved: the loop below still needs page.items to tell whether the last read held
    // watched titles.
    std::vector<MediaItem> rows = page.items;
    // The catalogue's titles fill the candidates the first read left.
    const int byoRoom = std::max(candidates - int(rows.size()), 0);
    std::vector<MediaItem> out = finishSample(
        mergeByoVodIntoPage(rows, candidates, group, options.series, keys), limit, options.browse);
    // Watched titles of a read crowd out unwatched ones further on: read on
    // while the last read held watched titles and more rows follow.
    while (hideWatched && qsizetype(out.size()) < limit && page.next) {
        const CatalogWatchedIndex &watched = m_library.home().shelves().catalogWatchedIndex();
        if (std::none_of(page.items.cbegin(), page.items.cend(),
                         [&watched](const MediaItem &item) { return watched.isWatched(item); }))
            break;
        // The cursor is copied before page is overwritten by the next read.
        const std::optional<VodPageCursor> after = page.next;
        QCoro::Task<VodPage> readingOn =
            readDbPage(group, candidates, order, options.series, keys, true, after);
        page = co_await readingOn;
        if (gone(self))
            co_return std::vector<MediaItem>();
        rows.insert(rows.end(), page.items.cbegin(), page.items.cend());
        // The shelf is rebuilt from all rows so far, so collapsing and order span the reads. The
        // cap grows with the rows: 90 rows and a room of 15 give 105, which keeps the catalogue's
        // share the same.
        out = finishSample(mergeByoVodIntoPage(rows, int(rows.size()) + byoRoom, group, options.series, keys),
                           limit, options.browse);
    }
    co_return out;
}

// Converts wanted titles to rows to read, three per title, to allow for later losses. A count of
// 20 means 60 rows, which a shelf sample then caps at kSampleRowsMax and a browse page raises to
// at least kBrowseRowsMin. The result 0 tells readDbPage not to read.
qint64 LibraryVodBrowse::dbRowsFor(int count, bool forShelfSample) {
    if (count <= 0)
        return 0;
    const qint64 rows = qint64(count) * 3;
    return forShelfSample ? std::min<qint64>(rows, kSampleRowsMax) : std::max<qint64>(rows, kBrowseRowsMin);
}

std::optional<QStringList>
LibraryVodBrowse::allowedSourceIds(const std::optional<QSet<QString>> &sourceKeys) const {
    // No set means the sources allowed in general. With a set whose keys are all hidden, the
    // result is an empty list, which is not the same as no list.
    if (!sourceKeys)
        return m_vod.index().vodAllowedSourceIds();
    // Keys of hidden sources read nothing.
    QStringList ids;
    for (const QString &id : *sourceKeys)
        if (m_vod.index().isSourceVodContentVisible(id))
            ids.append(id);
    // A QSet has no fixed order; sorting makes equal sets give equal lists.
    ids.sort();
    return ids;
}

// The single place where a database query is put together. Both the shelf and browse paths come
// through here, so the parental exclusion and the allowed sources apply to both.
QCoro::Task<VodPage> LibraryVodBrowse::readDbPage(QString group, int count, VodCatalogOrder order,
                                                  std::optional<bool> series,
                                                  std::optional<QSet<QString>> sourceKeys,
                                                  bool forShelfSample, std::optional<VodPageCursor> after) {
    const qint64 rows = dbRowsFor(count, forShelfSample);
    if (!m_vod.state().dbActive || rows == 0)
        co_return VodPage();
    VodPageQuery query;
    query.excludeAdult = m_library.sources().parentalExcludeAdult();
    query.limit = rows;
    query.order = order;
    query.series = series;
    query.groupName = group;
    query.allowedSourceIds = allowedSourceIds(sourceKeys);
    // Browse pages are held to the latest generation, shelf samples are not.
    query.latestGenerationOnly = !forShelfSample;
    // Without a cursor the read starts at the first row; with one it goes on after the previous
    // page.
    query.after = std::move(after);
    QCoro::Task<VodPage> paging = m_library.vodDb().page(std::move(query));
    co_return co_await paging;
}

QCoro::Task<std::vector<MediaItem>>
LibraryVodBrowse::pageVodFromDb(QString group, int count, VodCatalogOrder order, std::optional<bool> series,
                                std::optional<QSet<QString>> sourceKeys, bool forShelfSample) {
    // Reads one page and drops its cursor. browseSourceFilter matters here: it turns an empty set
    // into no filter, whereas allowedSourceIds would turn it into an empty list.
    QCoro::Task<VodPage> reading = readDbPage(std::move(group), count, order, series,
                                              browseSourceFilter(sourceKeys), forShelfSample, std::nullopt);
    VodPage page = co_await reading;
    co_return std::move(page.items);
}

// Appends fitting catalogue titles after the database rows until the page holds cap items in
// total: 45 rows and a cap of 60 leave room for 15. A page already at the cap is returned
// unchanged.
std::vector<MediaItem> LibraryVodBrowse::mergeByoVodIntoPage(std::vector<MediaItem> page, int cap,
                                                             const QString &group, std::optional<bool> series,
                                                             const std::optional<QSet<QString>> &sourceKeys) {
    if (!m_library.catalog || m_library.catalog->empty())
        return page;
    const std::optional<QSet<QString>> filter = browseSourceFilter(sourceKeys);
    // Ids from the database are entered first, so on a shared id the database row stays and the
    // catalogue's copy is skipped.
    QSet<QString> seen;
    for (const MediaItem &item : page)
        seen.insert(item.id);
    for (const MediaItem &item : *m_library.catalog) {
        if (qsizetype(page.size()) >= cap)
            break;
        if (!mergeKindFits(item, series) || seen.contains(item.id))
            continue;
        // Marked before the remaining tests, so a repeated id isn't checked again even if its
        // first item was turned away.
        seen.insert(item.id);
        if (!visibleTitle(item) || !inBrowseSourceFilter(item, filter) ||
            item.group.value_or(QString()) != group)
            continue;
        page.push_back(item);
    }
    return page;
}

// Maps the chosen sort to the order in which rows are read, so that a limited read starts with the
// rows that the sort puts first. Missing preferences mean title order.
VodCatalogOrder LibraryVodBrowse::vodOrderForBrowse(const std::optional<CatalogBrowsePrefs> &prefs) {
    if (!prefs)
        return VodCatalogOrder::title;
    switch (prefs->sort) {
    case CatalogBrowseSort::yearDesc:
        return VodCatalogOrder::year;
    case CatalogBrowseSort::popular:
        return VodCatalogOrder::popularity;
    case CatalogBrowseSort::ratingDesc:
        return VodCatalogOrder::rating;
    // Leaves the switch for the shared title return. With no default label, compilers can warn
    // when a new sort isn't handled.
    case CatalogBrowseSort::titleAsc:
        break;
    }
    return VodCatalogOrder::title;
}

// ---- Browse queries

QCoro::Task<std::vector<MediaItem>>
LibraryVodBrowse::queryVodCatalogAsync(CatalogBrowsePrefs prefs, QString group, int limit, bool series,
                                       std::optional<QSet<QString>> sourceKeys) {
    // Uses the database when active and queryVodCatalog otherwise; both end in the same collapse
    // and browse step.
    QPointer<LibraryProvider> self(&m_library);
    co_await m_vod.ensureVodDiskHydrated();
    if (gone(self))
        co_return std::vector<MediaItem>();
    // Tested after hydration, so the path follows the state as it is at this point.
    if (!m_vod.state().dbActive)
        co_return queryVodCatalog(prefs, group, limit, series, sourceKeys);
    QCoro::Task<std::vector<MediaItem>> paging =
        pageVodFromDb(group, limit, vodOrderForBrowse(prefs), series, sourceKeys, false);
    std::vector<MediaItem> page = co_await paging;
    if (gone(self))
        co_return std::vector<MediaItem>();
    // The merge gets more than limit because collapsing shrinks the list. Small limits get
    // kBrowseMergeMin; from there on it is three times the limit, so 500 gives 1500 if it isn't
    // below that minimum.
    const int cap = limit < kBrowseMergeMin ? kBrowseMergeMin : limit * 3;
    std::vector<MediaItem> merged = mergeByoVodIntoPage(std::move(page), cap, group, series, sourceKeys);
    co_return m_library.home().shelves().applyCatalogBrowseItems(m_vod.index().collapseVodVariants(merged),
                                                                 limit, prefs);
}

std::vector<MediaItem> LibraryVodBrowse::queryVodCatalog(const CatalogBrowsePrefs &prefs,
                                                         const QString &group, int limit, bool series,
                                                         const std::optional<QSet<QString>> &sourceKeys) {
    // The in-memory query gathers all matching titles with no cap, as the sort and limit come last
    // and a title found late may belong at the front.
    const LibraryVodState &vs = m_vod.state();
    const std::optional<QSet<QString>> filter = browseSourceFilter(sourceKeys);
    std::vector<MediaItem> kept;
    auto consider = [&](const MediaItem &item) {
        // Here series = false rejects series alone; other kinds are sorted out before the call
        // where they can occur.
        if (!visibleTitle(item) ||
            (series ? item.kind != MediaKind::series : item.kind == MediaKind::series) ||
            !inBrowseSourceFilter(item, filter) || item.group.value_or(QString()) != group)
            return;
        kept.push_back(item);
    };
    // As in vodShelfSample, the index is used only at the cache's present revision; otherwise a
    // build is requested and a small enough cache is scanned.
    if (vs.groupIndex && vs.groupIndexRevision == vs.cacheRevision) {
        if (const QList<MediaItem> *list = vs.groupIndex->find(group))
            for (const MediaItem &item : *list)
                consider(item);
    } else {
        m_vod.groups().scheduleVodGroupIndexBuild();
        if (vs.cache.size() <= kCacheScanMax)
            for (const MediaItem &item : vs.cache.items())
                consider(item);
    }
    if (m_library.catalog)
        for (const MediaItem &item : *m_library.catalog)
            if ((item.kind == MediaKind::vod || item.kind == MediaKind::series) &&
                !vs.cache.contains(item.id))
                consider(item);
    return m_library.home().shelves().applyCatalogBrowseItems(m_vod.index().collapseVodVariants(kept), limit,
                                                              prefs);
}

// ---- Browse preferences

const CatalogBrowsePrefs &LibraryVodBrowse::catalogBrowsePrefs() const {
    // The preferences are kept in the home shelves, so this reference shows later changes too.
    return m_library.home().shelves().catalogBrowsePrefs;
}

QCoro::Task<> LibraryVodBrowse::setCatalogBrowsePrefs(CatalogBrowsePrefs prefs) {
    CatalogBrowsePrefs &current = m_library.home().shelves().catalogBrowsePrefs;
    // Equal preferences are neither saved nor announced again. Before the first load or set, even
    // equal ones go through, since the stored values aren't known yet.
    if (m_prefsLoaded && prefs.stamp() == current.stamp())
        co_return;
    // The value in memory changes and listeners hear of it before the save is awaited, so they
    // don't wait for storage. It is copied here because prefs is moved into the save below.
    current = prefs;
    m_prefsLoaded = true;
    // Lets a load that is waiting for storage notice that a set happened meanwhile.
    ++m_prefsSets;
    m_library.notifyListeners();
    QCoro::Task<> saving = m_library.store().saveCatalogBrowsePrefs(std::move(prefs));
    co_await saving;
}

QCoro::Task<CatalogBrowsePrefs> LibraryVodBrowse::loadCatalogBrowsePrefs() {
    // After the first load or set, memory answers and the store isn't read again.
    if (m_prefsLoaded)
        co_return catalogBrowsePrefs();
    QPointer<LibraryProvider> self(&m_library);
    // Remembered before the read and compared after it, to detect a set made during the await.
    const int sets = m_prefsSets;
    QCoro::Task<CatalogBrowsePrefs> loading = m_library.store().loadCatalogBrowsePrefs();
    CatalogBrowsePrefs read = co_await loading;
    if (gone(self))
        co_return read;
    // Preferences set while the read ran are newer than what it read.
    if (m_prefsLoaded || m_prefsSets != sets)
        co_return catalogBrowsePrefs();
    CatalogBrowsePrefs &current = m_library.home().shelves().catalogBrowsePrefs;
    // Compared before the overwrite, so listeners are told only if the stored preferences differ
    // from those in use.
    const bool differs = read.stamp() != current.stamp();
    current = read;
    // Set before listeners are notified, so one that calls this method again gets the value from
    // memory.
    m_prefsLoaded = true;
    if (differs)
        m_library.notifyListeners();
    co_return current;
}

// ---- Genres and content

QStringList LibraryVodBrowse::catalogBrowseGenreOptions(bool series,
                                                        const std::optional<QString> &categoryName) {
    // Names are trimmed and compared with case, so "Drama" and " Drama " give one entry while
    // "drama" stays a second one.
    QSet<QString> seen;
    QStringList names;
    auto add = [&](const QString &genre) {
        const QString trimmed = genre.trimmed();
        if (trimmed.isEmpty() || seen.contains(trimmed))
            return;
        seen.insert(trimmed);
        names.append(trimmed);
    };
    for (const QString &genre : allGenres())
        add(genre);
    const LibraryVodState &vs = m_vod.state();
    const LibraryHomeShelves &shelves = m_library.home().shelves();
    for (const MediaItem &item : vs.cache.items()) {
        if (categoryName && item.group.value_or(QString()) != *categoryName)
            continue;
        if (series != (item.kind == MediaKind::series))
            continue;
        for (const QString &genre : item.genres)
            add(genre);
        for (const QString &genre : shelves.catalogItemExtraGenres(item))
            add(genre);
    }
    // Without a category, the groups of the index are sampled too, reading at most
    // kGenreTitlesPerGroup titles from each to bound the work.
    if (!categoryName && vs.groupIndex)
        for (const auto &[group, items] : vs.groupIndex->entries())
            for (qsizetype i = 0; i < std::min<qsizetype>(items.size(), kGenreTitlesPerGroup); ++i)
                for (const QString &genre : items[i].genres)
                    add(genre);
    // Compared in lower case, so names that differ only in case end up side by side. The cut
    // follows the sort and therefore keeps the alphabetically first names.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    if (names.size() > kGenreOptionsMax)
        names.resize(kGenreOptionsMax);
    return names;
}

QStringList LibraryVodBrowse::allGenres() {
    const std::shared_ptr<const std::vector<MediaItem>> content = allContent();
    const auto &details = m_library.state().detailsCache;
    // The kept list is reused while the content is the same object and the details cache has the
    // same storage address and size. allContent() returns the same pointer until its inputs
    // change, so no titles need comparing.
    if (m_allGenres && m_allGenresContent == content && m_allGenresDetails == details.constData() &&
        m_allGenresDetailsSize == details.size())
        return *m_allGenres;
    // The set drops duplicates and leaves the names in order, so the list needs no sort.
    std::set<QString> genres;
    for (const MediaItem &item : *content)
        genres.insert(item.genres.cbegin(), item.genres.cend());
    for (const auto &entry : details)
        genres.insert(entry.second.genres.cbegin(), entry.second.genres.cend());
    m_allGenres = QStringList(genres.cbegin(), genres.cend());
    m_allGenresContent = content;
    m_allGenresDetails = details.constData();
    m_allGenresDetailsSize = details.size();
    return *m_allGenres;
}

std::shared_ptr<const std::vector<MediaItem>> LibraryVodBrowse::allContent() {
    // Fetched on each call, since the number of completed downloads helps decide whether the kept
    // list still holds.
    const std::vector<MediaItem> downloads = m_library.downloads().manager().completedItems();
    // Reused while local media and catalogue match those of the last build and the download count
    // is the same. allGenres() relies on getting the same pointer back in that case.
    if (m_allContent && m_allContentLocal == m_library.localMedia &&
        m_allContentCatalog == m_library.catalog && m_allContentDownloads == downloads.size())
        return m_allContent;
    // Local media come first, then the catalogue, then downloads. Nothing is merged, so a title in
    // two of them appears twice.
    std::vector<MediaItem> all;
    if (m_library.localMedia)
        all.insert(all.end(), m_library.localMedia->begin(), m_library.localMedia->end());
    if (m_library.catalog)
        all.insert(all.end(), m_library.catalog->begin(), m_library.catalog->end());
    all.insert(all.end(), downloads.begin(), downloads.end());
    // A new list is built rather than the old one changed, so a caller still holding the earlier
    // pointer keeps a list that stays as it was.
    m_allContent = std::make_shared<const std::vector<MediaItem>>(std::move(all));
    m_allContentLocal = m_library.localMedia;
    m_allContentCatalog = m_library.catalog;
    m_allContentDownloads = downloads.size();
    return m_allContent;
}

} // namespace kivo
