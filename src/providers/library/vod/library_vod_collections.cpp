// TMDB collections in the library and the rows of My List.
#include "providers/library/vod/library_vod_collections.h"

#include "models/library_collection.h"
#include "models/simkl_records.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/network/library_network.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library/vod/library_vod_shells.h"
#include "providers/library/vod/library_vod_titles.h"
#include "providers/library_provider.h"
#include "services/background/completion.h"
#include "services/metadata/metadata_enricher.h"
#include "services/metadata/metadata_match.h"
#include "services/metadata/tmdb_client.h"
#include "services/storage/library_store.h"
#include "services/trackers/simkl_match_index.h"

#include <QSet>
#include <QUuid>
#include <cmath>
#include <map>

namespace kivo {
namespace {

// An absent text and one of only spaces both count as blank, so " " is treated like no value.
bool colBlank(const std::optional<QString> &text) {
    return !text || text->trimmed().isEmpty();
}

// An id of 0 or below counts as no id, so unmatched items are not filed under a number no title
// has.
bool colHasTmdb(const MediaItem &item) {
    return item.tmdbId && *item.tmdbId > 0;
}

// Keeps the order of first appearance: adding b, a, b gives b, a. Empty ids are dropped here, so
// callers may pass them.
void colAppendOnce(QStringList &ids, const QString &id) {
    if (!id.isEmpty() && !ids.contains(id))
        ids.append(id);
}

} // namespace

// Both are kept as references, so the library and the vod object must outlive this one, apart from
// coroutines that notice the end through their own QPointer.
LibraryVodCollections::LibraryVodCollections(LibraryProvider &library, LibraryVod &vod)
    : m_library(library), m_vod(vod) {}

LibraryVodCollections::~LibraryVodCollections() {
    // Callers still waiting go on (and find the library gone).
    for (const std::shared_ptr<Completion> &running : std::as_const(m_running))
        running->complete();
}

// ---- TMDB collections

QCoro::Task<> LibraryVodCollections::ensureTmdbCollection(qint64 collectionId, QString name, QString itemId) {
    // A reference cannot tell that its object is gone, while a QPointer turns null. After each
    // wait it is therefore tested first, before m_library or any member of this object is touched.
    QPointer<LibraryProvider> self(&m_library);
    // One call per collection id at a time: a later one sees what the
    // earlier one made.
    while (const std::shared_ptr<Completion> running = m_running.value(collectionId)) {
        // This has to loop: when one call ends, several waiters may wake. The first finds no entry
        // and puts in its own, and the others then find that one and wait again.
        co_await running->wait();
        if (gone(self) || m_library.isDisposed())
            co_return;
    }
    auto mine = std::make_shared<Completion>();
    // No wait lies between the failed lookup above and this insert, so two calls on the same
    // thread cannot both take the id.
    m_running.insert(collectionId, mine);
    std::exception_ptr failure;
    try {
        co_await ensureTmdbCollectionOnce(collectionId, std::move(name), std::move(itemId));
    } catch (...) {
        // The failure is kept instead of leaving at once, because the entry must first be removed
        // and the waiters woken. Otherwise later calls for this id would wait on a call that has
        // already ended.
        failure = std::current_exception();
    }
    // The entry goes before the waiters are woken, so that a woken call does not find this
    // finished one again. The comparison leaves an entry alone that belongs to another call.
    if (!gone(self) && m_running.value(collectionId) == mine)
        m_running.remove(collectionId);
    // Runs even when the library is gone, as the completion is held by this coroutine and not only
    // by m_running.
    mine->complete();
    if (failure)
        std::rethrow_exception(failure);
}

// Works in two phases. First come the waits: the TMDB fetch and the matching of local titles. Then
// the current list is read, changed and put back without a wait in between, so changes made by
// others during the fetch are not overwritten.
QCoro::Task<> LibraryVodCollections::ensureTmdbCollectionOnce(qint64 collectionId, QString name,
                                                              QString itemId) {
    QPointer<LibraryProvider> self(&m_library);
    // Stays empty without credentials, without a client or when the fetch fails. The collection is
    // then still made or updated, from the given name and item alone.
    std::optional<TmdbCollectionInfo> info;
    const TmdbCredentials credentials = m_library.state().tmdbCredentials;
    if (credentials.isConfigured()) {
        if (std::shared_ptr<TmdbClient> client = m_library.network().tmdb()) {
            try {
                auto fetch = client->fetchCollection(credentials, collectionId, MetadataMatch::languageTag());
                info = co_await fetch;
            } catch (...) {
                info.reset();
            }
            if (gone(self) || m_library.isDisposed())
                co_return;
        }
    }
    QStringList localIds;
    if (info) {
        auto matching = localIdsForTmdbCollectionParts(info->parts);
        localIds = co_await matching;
        if (gone(self) || m_library.isDisposed())
            co_return;
    }

    // The list as it is after the waits.
    std::vector<LibraryCollection> collections = m_library.state().collections;
    // The iterator points into the local copy, not into the state. It is valid until the insert
    // below, which happens only when nothing was found.
    auto existing = std::find_if(collections.begin(), collections.end(), [&](const LibraryCollection &c) {
        return c.tmdbCollectionId && *c.tmdbCollectionId == collectionId;
    });
    // The ids are a union, so members already in the collection are not lost when TMDB no longer
    // names them. With item b, stored ids a, b and local matches b, c the result is b, a, c.
    QStringList ids;
    colAppendOnce(ids, itemId.trimmed());
    if (existing != collections.end())
        for (const QString &id : existing->mediaItemIds)
            colAppendOnce(ids, id);
    for (const QString &id : localIds)
        colAppendOnce(ids, id);
    // TMDB's name wins over the caller's unless it is blank.
    const QString shownName = info && !info->name.trimmed().isEmpty() ? info->name : name;

    if (existing == collections.end()) {
        LibraryCollection made;
        made.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        made.name = shownName;
        if (info) {
            made.overview = info->overview;
            made.posterUrl = info->posterUrl;
            made.backdropUrl = info->backdropUrl;
        }
        made.tmdbCollectionId = collectionId;
        made.mediaItemIds = ids;
        made.createdAt = DateTime::nowLocal(m_library.clock());
        // New collections go to the front of the list.
        collections.insert(collections.begin(), std::move(made));
    } else {
        LibraryCollection::Changes changes;
        changes.name = shownName;
        if (info) {
            changes.overview = info->overview;
            changes.posterUrl = info->posterUrl;
            changes.backdropUrl = info->backdropUrl;
        }
        changes.mediaItemIds = ids;
        const LibraryCollection updated = existing->copyWith(changes);
        // Compares membership and not order, since the shown item is moved to the front each time.
        // Stored a, b against new b, a counts as the same, so opening another part of the
        // collection causes no save. Equal size plus every old id being present is enough, as the
        // new ids hold no duplicates.
        bool sameIds = updated.mediaItemIds.size() == existing->mediaItemIds.size();
        for (const QString &id : existing->mediaItemIds)
            sameIds = sameIds && updated.mediaItemIds.contains(id);
        if (updated.name == existing->name && updated.overview == existing->overview &&
            updated.posterUrl == existing->posterUrl && updated.backdropUrl == existing->backdropUrl &&
            sameIds)
            co_return;
        *existing = updated;
    }
    // The state takes a copy before the save is awaited, so readers see the new list during the
    // save. The local list is then moved into the save.
    m_library.state().collections = collections;
    LibraryStore store = m_library.store();
    co_await store.saveCollections(std::move(collections));
    if (gone(self) || m_library.isDisposed())
        co_return;
    // Reached only after a save that did not throw, and not when the collection was unchanged.
    m_library.notifyListeners();
}

bool LibraryVodCollections::mayBePart(const MediaItem &item) const {
    return item.kind != MediaKind::live && item.kind != MediaKind::series && !item.isEpisode() &&
           m_vod.index().isSourceVodContentVisible(item.sourceId);
}

// Matches in three steps, each filling only what the earlier ones left open: the database by TMDB
// id, the lists in memory by TMDB id, then title and year for the parts still missing.
QCoro::Task<QStringList>
LibraryVodCollections::localIdsForTmdbCollectionParts(QList<TmdbCollectionPart> parts) {
    if (parts.isEmpty())
        co_return QStringList{};
    QPointer<LibraryProvider> self(&m_library);
    std::map<qint64, QString> found;
    // try_emplace keeps the first id filed for a part, so the order of the steps is their
    // priority: a database row beats a copy in the catalog, and that beats a title match.
    const auto file = [&found](qint64 tmdbId, const QString &id) { found.try_emplace(tmdbId, id); };

    if (m_vod.dbActive()) {
        std::vector<qint64> partIds;
        for (const TmdbCollectionPart &part : parts)
            partIds.push_back(part.id);
        try {
            auto read = m_library.vodDb().itemsByTmdbIds(partIds, m_vod.index().vodAllowedSourceIds(),
                                                         m_library.sources().parentalExcludeAdult(), false);
            const std::vector<MediaItem> rows = co_await read;
            if (gone(self) || m_library.isDisposed())
                co_return QStringList{};
            for (const MediaItem &row : rows)
                if (row.tmdbId && *row.tmdbId >= 1)
                    file(*row.tmdbId, row.id);
        } catch (...) {
            // The memory and title matches still run.
            if (gone(self) || m_library.isDisposed())
                co_return QStringList{};
        }
    }

    std::vector<MediaItem> indexable;
    // Collects candidates for the title index and files those with a TMDB id on the way. Series go
    // into the index but are not filed, because TMDB numbers films and series separately: the same
    // number on a series means another title.
    const auto walk = [&](const MediaItem &item) {
        if (item.kind == MediaKind::live || item.isEpisode() ||
            !m_vod.index().isSourceVodContentVisible(item.sourceId))
            return;
        indexable.push_back(item);
        if (colHasTmdb(item) && item.kind != MediaKind::series)
            file(*item.tmdbId, item.id);
    };
    for (const SharedList<MediaItem> *list : {&m_library.catalog, &m_library.localMedia})
        if (*list)
            for (const MediaItem &item : **list)
                walk(item);
    for (const MediaItem &item : m_vod.state().cache.items())
        walk(item);

    // The title index is built only when at least one part has no local id yet, as it takes in
    // every collected item.
    bool missing = false;
    for (const TmdbCollectionPart &part : parts)
        missing = missing || !found.count(part.id);
    if (missing) {
        try {
            auto build = SimklMatchIndex::buildAsync(std::move(indexable));
            const SimklMatchIndex index = co_await build;
            if (gone(self) || m_library.isDisposed())
                co_return QStringList{};
            for (const TmdbCollectionPart &part : parts) {
                if (found.count(part.id))
                    continue;
                SimklIds ids;
                ids.tmdb = part.id;
                const std::optional<MediaItem> match =
                    index.match(ids, part.title,
                                part.year ? std::optional<std::int64_t>(*part.year) : std::nullopt, false);
                // The index also holds series, so a match by title may be one. Such a match is
                // dropped and the part stays without a local id.
                if (match && match->kind != MediaKind::live && match->kind != MediaKind::series &&
                    !match->isEpisode())
                    file(part.id, match->id);
            }
        } catch (...) {
            // Keeps what was filed before.
        }
    }

    // The map is sorted by TMDB id, so the parts are walked again to get their own order. Parts
    // 30, 10, 20 with 20 unmatched give the local ids of 30 and 10. Two parts matched to one local
    // item give it once.
    QStringList out;
    for (const TmdbCollectionPart &part : parts)
        if (auto it = found.find(part.id); it != found.end())
            colAppendOnce(out, it->second);
    co_return out;
}

bool LibraryVodCollections::isMetadataEnricherAvailable() const {
    const std::shared_ptr<MetadataEnricher> enricher = m_vod.titles().activeEnricher();
    return enricher && enricher->isAvailable();
}

// ---- My List

std::optional<MediaItem> LibraryVodCollections::myListBrowseRow(const MediaItem &item) {
    // Items that are no episodes pass through unchanged, so a caller need not check first.
    if (!item.isEpisode())
        return item;
    const std::optional<MediaItem> shell = m_vod.shells().seriesShellForEpisode(item);
    if (!shell || shell->kind != MediaKind::series)
        return std::nullopt;
    MediaItem row = *shell;
    row.lastWatchedAt = item.lastWatchedAt ? item.lastWatchedAt : shell->lastWatchedAt;
    // std::max gives a result that depends on the argument order when one side is NaN, so the
    // shell's progress is left as it is then. Otherwise the larger wins: 0.3 and 0.7 give 0.7.
    if (!std::isnan(item.progress) && !std::isnan(shell->progress))
        row.progress = std::max(item.progress, shell->progress);
    row.subtitle = item.subtitle ? item.subtitle : shell->subtitle;
    // The other way round from the fields above: here the shell's own id comes first and the
    // episode's is only the fallback.
    row.simklId = shell->simklId ? shell->simklId : item.simklId;
    return row;
}

// Null means the filter has no tracker list of its own, which holds for `all` and `local`;
// myListBrowseItems then reads the own watchlist. The pointer leads into the library state and is
// not a copy.
const StampedList<MediaItem> *LibraryVodCollections::trackerList(MyListSourceFilter filter) const {
    const LibraryState &st = m_library.state();
    switch (filter) {
    case MyListSourceFilter::simkl:
    case MyListSourceFilter::simklWatching:
        return &st.simklWatching;
    case MyListSourceFilter::simklPlan:
        return &st.simklPlanToWatch;
    case MyListSourceFilter::trakt:
        return &st.traktWatchlist;
    case MyListSourceFilter::plex:
        return &st.plexWatchlist;
    case MyListSourceFilter::letterboxd:
        return &st.letterboxdWatchlist;
    case MyListSourceFilter::serializdWatching:
        return &st.serializdWatching;
    case MyListSourceFilter::serializdWatchlist:
        return &st.serializdWatchlist;
    case MyListSourceFilter::betaseriesWatching:
        return &st.betaseriesWatching;
    case MyListSourceFilter::betaseriesPlan:
        return &st.betaseriesPlan;
    case MyListSourceFilter::all:
    case MyListSourceFilter::local:
        break;
    }
    return nullptr;
}

// Copies the same fields that holdsFor compares, and works out the input from the same item. A
// field added to one of the two must be added to the other.
LibraryVodCollections::DedupeMemo LibraryVodCollections::DedupeMemo::of(const MediaItem &item) {
    DedupeMemo memo;
    memo.kind = item.kind;
    memo.title = item.title;
    memo.originalTitle = item.originalTitle;
    memo.imdbId = item.imdbId;
    memo.tmdbId = item.tmdbId;
    memo.anilistId = item.anilistId;
    memo.year = item.year;
    memo.seasonNumber = item.seasonNumber;
    memo.episodeNumber = item.episodeNumber;
    memo.seriesId = item.seriesId;
    memo.sourceId = item.sourceId;
    memo.tags = item.tags;
    memo.input = LibraryVodIndex::dedupeKeyInput(item);
    return memo;
}

bool LibraryVodCollections::DedupeMemo::holdsFor(const MediaItem &item) const {
    // A field the key depends on but that is not compared here would let an old key live on after
    // the item changed.
    return kind == item.kind && title == item.title && originalTitle == item.originalTitle &&
           imdbId == item.imdbId && tmdbId == item.tmdbId && anilistId == item.anilistId && year == item.year &&
           seasonNumber == item.seasonNumber && episodeNumber == item.episodeNumber && seriesId == item.seriesId &&
           sourceId == item.sourceId && tags == item.tags;
}

QString LibraryVodCollections::myListDedupeKey(const MediaItem &row) {
    return memoDedupeKey(row, m_vod.index().familyKeyLookup());
}

QString LibraryVodCollections::memoDedupeKey(const MediaItem &row, const LibraryVodIndex::FamilyKeyLookup &lookup,
                                             MemoHints *hints, size_t position) {
    return memoFor(row, lookup, hints, position).key;
}

LibraryVodCollections::DedupeMemo &LibraryVodCollections::memoFor(const MediaItem &row,
                                                                  const LibraryVodIndex::FamilyKeyLookup &lookup,
                                                                  MemoHints *hints, size_t position) {
    // A change of the index state makes every memoised key stale at once by raising the
    // generation, without walking the memo. Entries start at generation 0 and the counter at 1, so
    // a fresh entry has its key worked out at first use.
    if (lookup.maps != m_keyMaps.get() || lookup.identity != m_keyIdentity) {
        m_keyMaps = lookup.mapsOwner;
        m_keyIdentity = lookup.identity;
        ++m_keyGeneration;
    }
    // The row at the same place last time is most often the same item.
    std::pair<const QString, DedupeMemo> *node = nullptr;
    // A hint with the same id spares the hash lookup. The fields are still checked below, as an
    // item may change while keeping its id.
    if (hints && position < hints->size() && (*hints)[position]->first == row.id)
        node = (*hints)[position];
    if (!node) {
        auto at = m_dedupeMemo.find(row.id);
        if (at == m_dedupeMemo.end())
            at = m_dedupeMemo.emplace(row.id, DedupeMemo::of(row)).first;
        else if (!at->second.holdsFor(row))
            at->second = DedupeMemo::of(row);
        node = &*at;
        if (hints) {
            // Positions count up from 0 in a read, so a row either replaces the hint at its place
            // or extends the list by one.
            if (position < hints->size())
                (*hints)[position] = node;
            else if (position == hints->size())
                hints->push_back(node);
        }
    } else if (!node->second.holdsFor(row)) {
        // Overwrites the entry in place, so hints to it stay valid. Its generation falls back to
        // 0, which forces the key to be worked out again below.
        node->second = DedupeMemo::of(row);
    }
    DedupeMemo &memo = node->second;
    if (memo.keyGeneration != m_keyGeneration) {
        memo.key = m_vod.index().searchDedupeKey(row, memo.input, lookup);
        memo.keyGeneration = m_keyGeneration;
        // try_emplace returns the existing counter when the key is known. Two items with different
        // ids but one key thus point at the same counter, which is how myListBrowseItems notices
        // the second one. Rehashing an unordered_map does not move its values, so the pointer
        // holds until m_keySeen is cleared.
        memo.keySeenAt = &m_keySeen.try_emplace(memo.key, 0).first->second;
    }
    return memo;
}

QList<MediaItem> LibraryVodCollections::myListBrowseItems(MyListSourceFilter filter) {
    QList<MediaItem> rows;
    myListBrowseItems(filter, rows);
    return rows;
}

void LibraryVodCollections::myListBrowseItems(MyListSourceFilter filter, QList<MediaItem> &rows) {
    rows.clear();
    // Both names mean the same list, so folding them lets them share one set of hints.
    if (filter == MyListSourceFilter::simkl)
        filter = MyListSourceFilter::simklWatching;
    // Each value here needs a list in trackerList, as the result is dereferenced unchecked.
    // `simkl` is left out since its list is already read as simklWatching. The order decides which
    // tracker's row is kept for a title found in several.
    static constexpr MyListSourceFilter kTrackers[] = {
        MyListSourceFilter::simklWatching,      MyListSourceFilter::simklPlan,
        MyListSourceFilter::trakt,              MyListSourceFilter::plex,
        MyListSourceFilter::letterboxd,         MyListSourceFilter::serializdWatching,
        MyListSourceFilter::serializdWatchlist, MyListSourceFilter::betaseriesWatching,
        MyListSourceFilter::betaseriesPlan};
    const StampedList<MediaItem> *only = trackerList(filter);
    // The number of list items before anything is dropped, so an upper bound for the rows. It
    // sizes the reserve, the hints and the memo limit.
    qsizetype expected = 0;
    if (only) {
        expected = qsizetype(only->size());
    } else {
        if (m_library.watchlist)
            expected += qsizetype(m_library.watchlist->size());
        if (filter != MyListSourceFilter::local)
            for (MyListSourceFilter tracker : kTrackers)
                expected += qsizetype(trackerList(tracker)->size());
    }
    // Bounds the memory: with 100 expected items the limit is 464 entries, with none it is 64. All
    // three are cleared together, because hints point at memo entries and memo entries at the
    // values of m_keySeen.
    if (m_dedupeMemo.size() > size_t(4 * expected + 64) || m_keySeen.size() > size_t(4 * expected + 64)) {
        m_dedupeMemo.clear();
        m_memoHints.clear();
        m_keySeen.clear();
    }
    // Each read has its own number, starting at 1, while new counters start at 0. A counter equal
    // to this number means the key was taken in this very read, so nothing has to be reset between
    // reads.
    const quint64 read = ++m_browseReads;
    MemoHints &hints = m_memoHints[filter];
    if (hints.size() > size_t(expected))
        hints.resize(size_t(expected));
    size_t position = 0;

    // Nothing below changes the index, so its state is read once.
    const LibraryVodIndex::FamilyKeyLookup lookup = m_vod.index().familyKeyLookup();
    rows.reserve(expected);
    // Turns one list item into at most one row. Two episodes whose shells have the same key give a
    // single row, which carries the watch state of the first.
    const auto take = [&](const MediaItem &item, bool ownList) {
        // An episode stands for its series shell; anything else for itself.
        std::optional<MediaItem> shell;
        if (item.isEpisode()) {
            // An episode without a shell is skipped before a position is used up, so the positions
            // count only rows that get a key.
            shell = myListBrowseRow(item);
            if (!shell)
                return;
        }
        const MediaItem &row = shell ? *shell : item;
        // The first row of each key in this read is kept.
        quint64 &seenAt = *memoFor(row, lookup, &hints, position++).keySeenAt;
        if (seenAt == read)
            return;
        seenAt = read;
        // Only rows of the own watchlist that stand for a plain title, with no season, episode or
        // series, are resolved to a variant. Tracker rows are appended as they are.
        if (ownList && row.kind == MediaKind::vod && !row.seasonNumber && !row.episodeNumber &&
            colBlank(row.seriesId))
            rows.append(m_vod.index().resolveVodVariant(row));
        else if (shell)
            rows.append(std::move(*shell));
        else
            rows.append(item);
    };
    // A single tracker list is read without the source visibility check that the own watchlist
    // gets below.
    if (only) {
        for (const MediaItem &item : *only)
            take(item, false);
        return;
    }
    // The own watchlist comes before the trackers, so its row is the one kept when a tracker names
    // the same title.
    if (m_library.watchlist)
        for (const MediaItem &item : *m_library.watchlist)
            if (m_library.sources().isSourceContentVisible(item.sourceId.value_or(QString())))
                take(item, true);
    if (filter == MyListSourceFilter::local)
        return;
    for (MyListSourceFilter tracker : kTrackers)
        for (const MediaItem &item : *trackerList(tracker))
            take(item, false);
}

QCoro::Task<MyListUiPrefs> LibraryVodCollections::loadMyListUiPrefs() {
    // The store is a local of the coroutine, so it lives until the load has finished.
    LibraryStore store = m_library.store();
    co_return co_await store.loadMyListUiPrefs();
}

} // namespace kivo
