// The home-shelf snapshot: noted paints, its visible part and its file.
#include "providers/library/home/library_home_snapshot.h"

#include "providers/library_provider.h"

#include "compat/detach.h"
#include "core/stable_hash.h"
#include "models/home_shelf_snapshot.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/home/library_home_shelves.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_continue.h"
#include "services/diagnostics/kivo_log.h"
#include "services/download/download_manager.h"
#include "services/parental/parental_lock_provider.h"
#include "services/recommendations/home_continue_watching.h"
#include "services/recommendations/local_recommender.h"
#include "services/storage/library_store.h"

#include <QTimer>
#include <cstring>

namespace kivo {

namespace {

// Adds the ids of the first `window` items in order, so a reorder inside the window changes the
// hash and a change beyond it does not. With `withProgress` each item's progress counts too. A
// list shorter than the window is hashed whole, an empty one adds just the end mark.
void hashIds(Fnv1a64 &h, const QList<MediaItem> &items, int window, bool withProgress) {
    const int n = std::min<int>(window, items.size());
    for (int i = 0; i < n; ++i) {
        h.add(QStringView(items[i].id));
        if (withProgress) {
            double p = items[i].progress;
            std::uint64_t bits = 0;
            // The bit pattern is copied, not rounded, so even the smallest change of progress
            // gives another hash.
            std::memcpy(&bits, &p, sizeof bits);
            h.addUInt64(bits);
        }
        // Without a mark between ids, "ab","c" and "a","bc" would feed the same characters to the
        // hash.
        h.addSeparator();
    }
    // Closes the list, so an id moving from the end of one shelf to the start of the next still
    // changes the hash.
    h.addByte(0x1e);
}

// Identifies a paint cheaply, without copying its items. The full shelf sizes go in first, so
// growth past the hashed window is still noticed: with a window of 5, going from 9 to 10 items
// changes the hash although the first five ids are the same.
std::uint64_t paintFingerprint(const LibraryHomeSnapshot::HomeShelfPaint &p) {
    Fnv1a64 h;
    for (const QList<MediaItem> *shelf : {&p.continueWatching, &p.watching, &p.movies, &p.series, &p.forYou,
                                          &p.myList, &p.trending, &p.popular, &p.recentLive})
        h.addUInt64(std::uint64_t(shelf->size()));
    h.addByte(p.watchLive ? 1 : 0);
    for (HomeContentType t : p.typeOrder)
        h.addUInt64(std::uint64_t(static_cast<int>(t)));
    h.addByte(0x1e);
    const int w = LibraryHomeSnapshot::kPaintShelfWindow;
    // Progress counts for this shelf alone. A changed progress on another shelf does not make a
    // paint new.
    hashIds(h, p.continueWatching, w, true);
    for (const QList<MediaItem> *shelf :
         {&p.watching, &p.movies, &p.series, &p.forYou, &p.myList, &p.trending, &p.popular})
        hashIds(h, *shelf, w, false);
    hashIds(h, p.recentLive, LibraryHomeSnapshot::kPaintLiveWindow, false);
    return h.value;
}

std::uint64_t progressBits(double progress) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &progress, sizeof bits);
    return bits;
}

std::uint64_t idAndProgress(const MediaItem &item) {
    Fnv1a64 h;
    h.add(QStringView(item.id));
    h.addSeparator();
    h.addUInt64(progressBits(item.progress));
    return h.value;
}

// Stands for the history by its length and its two newest positions in the list. An edit at the
// third entry or later shows only if the length changes. An empty history gives 0.
std::uint64_t historyHead(const std::vector<MediaItem> &history) {
    if (history.empty())
        return 0;
    const MediaItem &first = history.front();
    Fnv1a64 h;
    h.addUInt64(history.size());
    h.add(QStringView(first.id));
    h.addSeparator();
    h.addUInt64(progressBits(first.progress));
    // The flag keeps an entry without a watch time apart from one that has a time, since the time
    // is added only when present.
    h.addByte(first.lastWatchedAt ? 1 : 0);
    if (first.lastWatchedAt)
        h.addUInt64(std::uint64_t(first.lastWatchedAt->msSinceEpoch()));
    h.addUInt64(history.size() >= 2 ? idAndProgress(history[1]) : 0);
    return h.value;
}

QString snapshotCounts(const HomeShelfSnapshot &s) {
    return QStringLiteral("cw=%1 movies=%2 series=%3 forYou=%4 live=%5 watchLive=%6")
        .arg(s.continueWatching->size())
        .arg(s.movies->size())
        .arg(s.series->size())
        .arg(s.forYou->size())
        .arg(s.recentLive->size())
        .arg(s.watchLive ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace

LibraryHomeSnapshot::LibraryHomeSnapshot(LibraryProvider &library)
    : m_library(library), m_shelves(std::make_unique<LibraryHomeShelves>(library)) {}

LibraryHomeSnapshot::~LibraryHomeSnapshot() = default;

// Copies at most `cap` items, each through its sync JSON and back, so the copies hold just what
// that form carries. This is the costly part of noting a paint, which is why the fingerprint is
// compared first.
QList<MediaItem> LibraryHomeSnapshot::leanShelfItems(const QList<MediaItem> &items, int cap) {
    QList<MediaItem> out;
    const int n = std::min<int>(cap, items.size());
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append(MediaItem::fromJson(items[i].toSyncJson()));
    return out;
}

// Swaps the pointer only. Stamps, revision and persisting are left to the caller, because a noted
// paint, a restore and a prune each treat them differently. Readers that already hold the former
// snapshot keep it alive through their own pointer.
void LibraryHomeSnapshot::setHeldSnapshot(std::shared_ptr<const HomeShelfSnapshot> snapshot) {
    m_homeShelfSnapshot = std::move(snapshot);
}

void LibraryHomeSnapshot::noteHomeShelfPaint(const HomeShelfPaint &paint) {
    if (m_library.isDisposed())
        return;
    const std::uint64_t fingerprint = paintFingerprint(paint);
    // Runs before the fingerprint check, so the hook gets the titles of a repeated paint as well.
    // Continue watching, watching and live items are not passed on.
    if (enqueueHomeFamilyHydrate) {
        QList<MediaItem> joined;
        for (const QList<MediaItem> *shelf :
             {&paint.movies, &paint.series, &paint.forYou, &paint.myList, &paint.trending, &paint.popular})
            joined.append(*shelf);
        enqueueHomeFamilyHydrate(joined);
    }
    if (m_homeShelfSnapshotStamp == fingerprint)
        return;
    m_homeShelfSnapshotStamp = fingerprint;
    auto snapshot = std::make_shared<HomeShelfSnapshot>();
    snapshot->savedAt = DateTime::nowUtc(m_library.clock());
    snapshot->continueWatching = HomeShelfSnapshot::makeShelf(leanShelfItems(paint.continueWatching));
    snapshot->watching = HomeShelfSnapshot::makeShelf(leanShelfItems(paint.watching));
    snapshot->movies = HomeShelfSnapshot::makeShelf(leanShelfItems(paint.movies));
    snapshot->series = HomeShelfSnapshot::makeShelf(leanShelfItems(paint.series));
    snapshot->forYou = HomeShelfSnapshot::makeShelf(leanShelfItems(paint.forYou));
    snapshot->myList = HomeShelfSnapshot::makeShelf(leanShelfItems(paint.myList));
    snapshot->trending = HomeShelfSnapshot::makeShelf(leanShelfItems(paint.trending));
    snapshot->popular = HomeShelfSnapshot::makeShelf(leanShelfItems(paint.popular));
    snapshot->recentLive = HomeShelfSnapshot::makeShelf(leanShelfItems(paint.recentLive, kSnapshotLiveCap));
    snapshot->watchLive = paint.watchLive;
    snapshot->typeOrder = paint.typeOrder;
    // The revision is not raised for a paint with content. It is part of homeShelfContentStamp(),
    // so raising it here would make every new paint count as changed home content. A paint without
    // content drops the held snapshot instead.
    if (snapshot->hasContent()) {
        setHeldSnapshot(std::move(snapshot));
        scheduleHomeShelfSnapshotPersist();
    } else {
        clearHomeShelfSnapshot();
    }
}

// Gives null rather than a snapshot with nothing to show, both when none is held and when
// filtering leaves it empty. The held snapshot itself is not changed by the filtering.
std::shared_ptr<const HomeShelfSnapshot> LibraryHomeSnapshot::homeShelfSnapshot() const {
    if (!m_homeShelfSnapshot || !m_homeShelfSnapshot->hasContent())
        return nullptr;
    // Until the source list is known, visibility cannot be judged, so the restored shelves are
    // returned unfiltered.
    if (!m_library.sources().sourcesKnown())
        return m_homeShelfSnapshot;
    auto visible = HomeShelfSnapshot::whereItems(
        m_homeShelfSnapshot, [this](const MediaItem &item) { return homeSnapshotItemAllowed(item); });
    return visible && visible->hasContent() ? visible : nullptr;
}

void LibraryHomeSnapshot::applyHomeShelfSnapshot(const HomeShelfSnapshot &snapshot) {
    if (!snapshot.hasContent())
        return;
    auto held = std::make_shared<const HomeShelfSnapshot>(snapshot);
    const std::uint64_t stamp = held->contentStamp();
    // This content counts as already saved, so a persist that finds it unchanged does not write it
    // again.
    m_homeShelfSnapshotSavedStamp = stamp;
    m_homeShelfSnapshotStamp = stamp;
    setHeldSnapshot(held);
    // Moves homeShelfContentStamp(), so whoever compares that stamp sees the restored shelves as
    // new content.
    ++m_homeShelfSnapshotRevision;
    m_library.live().pins().seedLivePinsFromHomeSnapshot(*held);
    KivoLog::i(QStringLiteral("shelf"), QStringLiteral("home snapshot restored ") + snapshotCounts(*held));
}

// Merges requests: several calls before the event loop turns lead to one persist, which takes
// whatever snapshot is held when the timer fires. The library is the timer's context, so the
// callback is dropped if the library is destroyed first.
void LibraryHomeSnapshot::scheduleHomeShelfSnapshotPersist() {
    if (m_homeShelfSnapshotPersistScheduled)
        return;
    m_homeShelfSnapshotPersistScheduled = true;
    QTimer::singleShot(0, &m_library, [this] {
        // Cleared before persisting starts, so a change arriving while the write is pending can
        // schedule another run.
        m_homeShelfSnapshotPersistScheduled = false;
        if (!m_library.isDisposed())
            detach(persistHomeShelfSnapshotNow(), QStringLiteral("shelf"));
    });
}

// Writes the held snapshot, or clears the stored one when nothing with content is held. The store
// and the snapshot pointer are local copies, so they outlast the suspension even if another
// snapshot is set meanwhile.
QCoro::Task<> LibraryHomeSnapshot::persistHomeShelfSnapshotNow() {
    QPointer<LibraryProvider> self(&m_library);
    LibraryStore store = m_library.store();
    const std::shared_ptr<const HomeShelfSnapshot> snapshot = m_homeShelfSnapshot;
    if (!snapshot || !snapshot->hasContent()) {
        // A failed removal is swallowed and the coroutine ends normally.
        try {
            co_await store.clearHomeShelfSnapshot();
        } catch (...) {
        }
        co_return;
    }
    const std::uint64_t stamp = snapshot->contentStamp();
    if (m_homeShelfSnapshotSavedStamp == stamp)
        co_return;
    // Set before the wait, so a second run with the same content returns at the check above
    // instead of writing twice.
    m_homeShelfSnapshotSavedStamp = stamp;
    try {
        co_await store.saveHomeShelfSnapshot(*snapshot);
        KivoLog::i(QStringLiteral("shelf"),
                   QStringLiteral("home snapshot saved ") + snapshotCounts(*snapshot));
    } catch (...) {
        // After the wait the library may be gone, so `self` is tested before any member is read.
        // The stamp is forgotten only if it is still this run's: if A fails after B has put its
        // own stamp there, B's stays. Once forgotten, the same content can be tried again.
        if (self && m_homeShelfSnapshotSavedStamp == stamp)
            m_homeShelfSnapshotSavedStamp.reset();
    }
}

void LibraryHomeSnapshot::clearHomeShelfSnapshot() {
    if (!m_homeShelfSnapshot && !m_homeShelfSnapshotStamp)
        return;
    m_homeShelfSnapshot.reset();
    m_homeShelfSnapshotStamp.reset();
    // Forgets what was saved. Otherwise the same content noted after the stored copy was removed
    // would match the old stamp and not be written.
    m_homeShelfSnapshotSavedStamp = 0;
    ++m_homeShelfSnapshotRevision;
    scheduleHomeShelfSnapshotPersist();
}

// Each cached value is dropped together with its hash or stamp, so that neither outlives the
// other. The held snapshot and its stamps are not touched.
void LibraryHomeSnapshot::invalidateHomeShelfCaches() {
    LibraryState &st = m_library.state();
    st.recommendationsCache.reset();
    st.recommendationsCacheHash = -1;
    st.catalogGroupBucketsCache.reset();
    st.catalogGroupBucketsHash = -1;
    st.continueWatchingCache.reset();
    st.continueWatchingHash = -1;
    st.vodPreviewMoviesCache.reset();
    st.vodPreviewMoviesHash = -1;
    st.vodPreviewSeriesCache.reset();
    st.vodPreviewSeriesHash = -1;
    m_library.vod().state().moviePreviewCache = {};
    m_library.vod().state().seriesPreviewCache = {};
    st.vodCategoriesCache.reset();
    st.seriesCategoriesCache.reset();
    st.onDemandCategoriesStamp = -1;
}

// Makes the filtering of homeShelfSnapshot() permanent, so items of hidden or removed sources
// leave the stored copy too. Does nothing until the sources are known, as the unfiltered snapshot
// would come back then.
void LibraryHomeSnapshot::pruneHomeShelfSnapshotToVisibleSources() {
    if (!m_homeShelfSnapshot || !m_library.sources().sourcesKnown())
        return;
    auto visible = homeShelfSnapshot();
    if (!visible || !visible->hasContent()) {
        clearHomeShelfSnapshot();
        return;
    }
    // The pointer test comes first and spares both content hashes when the same object came back.
    if (visible.get() != m_homeShelfSnapshot.get() &&
        visible->contentStamp() != m_homeShelfSnapshot->contentStamp()) {
        setHeldSnapshot(visible);
        // The held shelves no longer match the last noted paint. With its stamp forgotten, the
        // next paint is taken even if its fingerprint is the same as before.
        m_homeShelfSnapshotStamp.reset();
        ++m_homeShelfSnapshotRevision;
        scheduleHomeShelfSnapshotPersist();
    }
}

// Unlike the history head, this covers the id and progress of the whole shelf, in order. An empty
// shelf gives 0.
std::uint64_t LibraryHomeSnapshot::simklWatchingShelfStamp() const {
    const std::vector<MediaItem> &shelf = m_library.state().simklWatching;
    if (shelf.empty())
        return 0;
    Fnv1a64 items;
    for (const MediaItem &item : shelf)
        items.addUInt64(idAndProgress(item));
    Fnv1a64 h;
    h.addUInt64(shelf.size());
    h.addUInt64(items.value);
    return h.value;
}

// One number for the inputs of the home shelves, to be compared with an earlier one. The
// catalogue, local media, sources and channel lists enter by size alone, so an edit that keeps the
// size shows here only if it also moves another input, such as a revision.
std::uint64_t LibraryHomeSnapshot::homeShelfContentStamp() const {
    const LibraryState &st = m_library.state();
    Fnv1a64 h;
    h.addUInt64(historyHead(*m_library.historyList));
    // The watchlist is short; its ids count too, so a synced list of the
    // same length with other titles still changes the stamp.
    h.addUInt64(m_library.watchlist->size());
    h.addUInt64(itemIdsHash(*m_library.watchlist));
    h.addUInt64(std::uint64_t(st.vodPreviewRevision));
    h.addUInt64(m_library.catalog->size());
    h.addUInt64(m_library.localMedia->size());
    h.addUInt64(m_library.sources().list()->size());
    h.addUInt64(std::uint64_t(m_library.sourceVisibilityRevision));
    h.addUInt64(std::uint64_t(m_library.favoriteChannelIds.size()));
    h.addUInt64(std::uint64_t(m_library.recentChannelIds.size()));
    h.addUInt64(std::uint64_t(m_library.downloads().manager().activeCount()));
    h.addByte(m_library.downloads().manager().waitingForUnmetered() ? 1 : 0);
    h.add(QStringView(MoviesCoverOrientationX::name(m_library.displaySettings().moviesCoverOrientation())));
    h.addSeparator();
    h.addUInt64(simklWatchingShelfStamp());
    h.addUInt64(std::uint64_t(st.tmdbDiscoveryRevision));
    h.add(QStringView(m_library.parentalLock ? m_library.parentalLock->lockFilterStamp()
                                             : QStringLiteral("none")));
    h.addSeparator();
    // Lets a restored, pruned or cleared snapshot change the stamp even when the library's lists
    // stayed the same.
    h.addUInt64(std::uint64_t(m_homeShelfSnapshotRevision));
    h.addUInt64(std::uint64_t(m_library.live().pins().revision()));
    return h.value;
}

// Files, downloads, plain URLs and torrents pass whatever their source id says, as do items with
// no source or the local one. The rest depend on their source: films and series need a listed,
// visible one, live and catch-up items are tested separately below.
bool LibraryHomeSnapshot::homeSnapshotItemAllowed(const MediaItem &item) const {
    switch (item.origin) {
    case MediaOrigin::localFile:
    case MediaOrigin::download:
    case MediaOrigin::url:
    case MediaOrigin::torrent:
        return true;
    default:
        break;
    }
    const QString sourceId = item.sourceId.value_or(QString());
    if (sourceId.isEmpty() || sourceId == LibraryStore::kLocalSourceId)
        return true;
    if (item.kind != MediaKind::live && item.kind != MediaKind::catchup)
        return m_library.sources().isListedVodSourceVisible(sourceId);
    // The source must also still be in the list, but that is asked only once the list is known.
    return m_library.sources().isSourceContentVisible(sourceId) &&
           (!m_library.sources().sourcesKnown() || m_library.sources().sourceById(sourceId));
}

namespace {

template <typename Items> QList<MediaItem> qlistOf(const Items &items) {
    return QList<MediaItem>(items.begin(), items.end());
}

} // namespace

QList<MediaItem> LibraryHomeSnapshot::continueWatchingList() const {
    return m_library.vod().continueWatching().continueWatching();
}

// Hands the resolver the keys of the backing history, the computed list, the loading flag and the
// snapshot's shelf. The snapshot comes through homeShelfSnapshot(), so items of hidden sources are
// already out once the sources are known.
QList<MediaItem> LibraryHomeSnapshot::continueWatchingRow() const {
    const QList<MediaItem> backing = m_library.vod().continueWatching().continueWatchingHistorySupport();
    const std::shared_ptr<const HomeShelfSnapshot> snapshot = homeShelfSnapshot();
    const std::vector<MediaItem> &simklWatching = m_library.state().simklWatching;
    QList<MediaItem> watching = qlistOf(simklWatching);
    // The live SIMKL shelf wins. The snapshot's shelf stands in only while the live one is empty.
    if (watching.isEmpty() && snapshot)
        watching = *snapshot->watching;
    return HomeContinueWatching::resolve(
        HomeContinueWatching::keySet(backing), continueWatchingList(), m_library.isLoading,
        snapshot ? *snapshot->continueWatching : QList<MediaItem>{}, watching);
}

QList<MediaItem> LibraryHomeSnapshot::recommendationsShelf() const {
    return m_library.vod().continueWatching().recommendations();
}

QList<HomeContentType> LibraryHomeSnapshot::homeTypeOrder() const {
    std::optional<QList<HomeContentType>> stored;
    // Reads the held snapshot directly, since homeShelfSnapshot() is null when no item is visible
    // and the stored order would be lost with it. An empty order counts as none.
    if (m_homeShelfSnapshot && !m_homeShelfSnapshot->typeOrder.isEmpty())
        stored = m_homeShelfSnapshot->typeOrder;
    QList<MediaItem> recent;
    if (m_library.historyList) {
        // The rank reads no further than the first 80 entries.
        const std::size_t n = std::min<std::size_t>(80, m_library.historyList->size());
        recent =
            QList<MediaItem>(m_library.historyList->begin(), m_library.historyList->begin() + qsizetype(n));
    }
    return HomeTypeAffinity::rank(recent, stored);
}

} // namespace kivo
