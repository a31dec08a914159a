// The VOD cache and its switch to the VOD database: counters, the sources
// with rows, persistence of the cache, the one-time move of the JSON cache,
// the deferred sort-title reindex, pruning, and the writes of a source's rows.
#include "providers/library/vod/library_vod.h"

#include "compat/detach.h"
#include "compat/release_on_worker.h"
#include "compat/ui_yield.h"
#include "core/bool_text.h"
#include "core/errors.h"
#include "l10n/app_localizations.h"
#include "models/iptv_source.h"
#include "providers/library/home/library_home_snapshot.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/library_state.h"
#include "providers/library/library_wait.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod_browse.h"
#include "providers/library/vod/library_vod_categories.h"
#include "providers/library/vod/library_vod_collections.h"
#include "providers/library/vod/library_vod_continue.h"
#include "providers/library/vod/library_vod_episode_art.h"
#include "providers/library/vod/library_vod_episodes.h"
#include "providers/library/vod/library_vod_groups.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library/vod/library_vod_prefetch.h"
#include "providers/library/vod/library_vod_previews.h"
#include "providers/library/vod/library_vod_series_episodes.h"
#include "providers/library/vod/library_vod_shells.h"
#include "providers/library/vod/library_vod_titles.h"
#include "providers/library_provider.h"
#include "services/background/background_action_queue.h"
#include "services/background/completion.h"
#include "services/database/vod_catalog_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/ui_stall_watchdog.h"
#include "services/ingest/vod_ingest_plan.h"
#include "services/iptv/vod_variant_index.h"
#include "services/metadata/tmdb_enricher.h"
#include "services/simkl/simkl_enricher.h"
#include "services/storage/library_store.h"
#include "services/trakt/trakt_enricher.h"
#include "sync_worker/sync_scheduler_state.h"

#include <QPointer>
#include <algorithm>

namespace kivo {

namespace {

const QString kVodStoreTag = QStringLiteral("vod");
// Stands in for the source id of items whose own is absent or empty. The prune puts it among the
// ids to keep, so that such rows stay.
const QString kUnknownSourceKey = QStringLiteral("__unknown__");

bool isFilmOrSeries(const MediaItem &item) {
    return item.kind == MediaKind::vod || item.kind == MediaKind::series;
}

} // namespace

// ---- VodCacheMap

bool VodCacheLoan::copyInto(std::vector<MediaItem> &out, bool (*keep)(const MediaItem &)) {
    // Short runs: a change on the UI loop waits for the run in progress.
    constexpr qsizetype kRun = 256;
    // The lock is taken anew for each run, which lets a revoke in between two of them. A list of
    // 600 items is read as 0 to 255, 256 to 511 and 512 to 599; an empty list ends in the first
    // round with true. On false, out keeps the items copied so far, so the caller must not take it
    // for the whole cache.
    for (qsizetype at = 0;; at += kRun) {
        std::lock_guard lock(m_mutex);
        if (m_revoked)
            return false;
        // Read through a const reference: the non-const operator of a shared QList would detach
        // and copy the whole list first.
        const QList<MediaItem> &items = std::as_const(m_items);
        const qsizetype end = std::min(items.size(), at + kRun);
        for (qsizetype i = at; i < end; ++i)
            if (!keep || keep(items[i]))
                out.push_back(items[i]);
        // The last run is read, so the loan lets go of its share within the same lock instead of
        // holding it until the borrower drops the loan.
        if (end >= items.size()) {
            m_items = QList<MediaItem>();
            m_index = QHash<QString, qsizetype>();
            return true;
        }
    }
}

// Two answers in one: false means the loan was revoked and neither output was set, while true with
// held false means the id is not in the loan. source is written only for a held id. After a
// complete copyInto or a giveBack the index is empty, so ask before those.
bool VodCacheLoan::sourceOf(const QString &id, std::optional<QString> &source, bool &held) {
    std::lock_guard lock(m_mutex);
    if (m_revoked)
        return false;
    const QHash<QString, qsizetype> &index = std::as_const(m_index);
    const auto it = index.constFind(id);
    held = it != index.constEnd();
    if (held)
        source = std::as_const(m_items)[*it].sourceId;
    return true;
}

// The borrower's way to end a loan early. Unlike revoke it leaves the revoked mark alone, so a
// later sourceOf still returns true but finds nothing.
void VodCacheLoan::giveBack() {
    std::lock_guard lock(m_mutex);
    m_items = QList<MediaItem>();
    m_index = QHash<QString, qsizetype>();
}

// Taking the lock waits for a run of copyInto in progress; once this returns, no reader is inside
// the items, and later calls of copyInto and sourceOf report false.
void VodCacheLoan::revoke() {
    std::lock_guard lock(m_mutex);
    m_revoked = true;
    m_items = QList<MediaItem>();
    m_index = QHash<QString, qsizetype>();
}

// A loan without items counts as returned, whether it was read to the end, given back, or lent
// from an empty map.
bool VodCacheLoan::returned() {
    std::lock_guard lock(m_mutex);
    return m_revoked || m_items.isEmpty();
}

// Assigning a map to itself leaves its loans alone. Otherwise they are taken back before the lists
// change under them.
VodCacheMap &VodCacheMap::operator=(const VodCacheMap &other) {
    if (this != &other) {
        takeBackLoans();
        m_items = other.m_items;
        m_index = other.m_index;
    }
    return *this;
}

VodCacheMap::~VodCacheMap() {
    takeBackLoans();
}

// Each revoke can wait for one run of that loan's copy, at most 256 items, so the whole call is
// bounded by the number of loans and not by the size of the cache.
void VodCacheMap::revokeLoans() {
    for (const std::shared_ptr<VodCacheLoan> &loan : m_loans)
        loan->revoke();
    m_loans.clear();
}

// Finished loans are swept out here, so the list of loans doesn't grow with the number of calls.
// The map keeps its own share of the new loan in order to revoke it while the borrower still holds
// it.
std::shared_ptr<VodCacheLoan> VodCacheMap::lend() {
    std::erase_if(m_loans, [](const std::shared_ptr<VodCacheLoan> &loan) { return loan->returned(); });
    std::shared_ptr<VodCacheLoan> loan(new VodCacheLoan(m_items, m_index));
    m_loans.push_back(loan);
    return loan;
}

// Puts the items into a larger empty buffer prepared beforehand, as makeRoom builds one, so that
// the list needn't grow step by step later. On false the room was not touched and still belongs to
// the caller: it was no larger than the present capacity, already held items, or more than 4096
// items would have to move.
bool VodCacheMap::adoptRoom(QList<MediaItem> &&room) {
    // Moving more held items than this would hold the loop itself.
    constexpr qsizetype kMovedMax = 4096;
    if (room.capacity() <= m_items.capacity() || m_items.size() > kMovedMax || !room.isEmpty())
        return false;
    takeBackLoans();
    // Moving is possible only while no other list shares the buffer. On a shared one the non-const
    // loop would detach first and copy the items into a third buffer, so they are copied straight
    // into the room instead.
    if (m_items.isDetached()) {
        for (MediaItem &item : m_items)
            room.append(std::move(item));
    } else {
        room.append(std::as_const(m_items));
    }
    m_items = std::move(room);
    // The items keep their order, so the positions in the index stay right and it needs nothing
    // but the same capacity.
    m_index.reserve(m_items.capacity());
    return true;
}

// Allocates room for n items and writes to its memory, so that the system maps the pages now and
// not during the first inserts. The result is empty in size, as adoptRoom demands.
QList<MediaItem> VodCacheMap::makeRoom(qsizetype n) {
    QList<MediaItem> room;
    room.reserve(n);
    // A byte per page of the capacity, before any item lives there.
    auto *bytes = reinterpret_cast<volatile char *>(room.data());
    // A negative n counts as zero and writes nothing. For 10000 bytes the loop writes at 0, 4096
    // and 8192. The volatile pointer keeps the compiler from dropping writes that nobody reads.
    const size_t total = size_t(std::max<qsizetype>(n, 0)) * sizeof(MediaItem);
    for (size_t at = 0; at < total; at += 4096)
        bytes[at] = 0;
    return room;
}

// An item with a known id replaces the old one at the same position; a new id goes to the end.
// This keeps ids unique and m_index equal to the position of each id in m_items.
void VodCacheMap::insert(const MediaItem &item) {
    takeBackLoans();
    const auto it = m_index.constFind(item.id);
    if (it != m_index.constEnd()) {
        m_items[*it] = item;
        return;
    }
    // Indexed before the append, while the size still equals the new item's position: with 5 items
    // held, the new one is entered at 5 and then lands there.
    m_index.insert(item.id, m_items.size());
    m_items.append(item);
}

void VodCacheMap::insert(MediaItem &&item) {
    takeBackLoans();
    const auto it = m_index.constFind(item.id);
    if (it != m_index.constEnd()) {
        m_items[*it] = std::move(item);
        return;
    }
    // The index entry must come before the append, as the move empties item and its id with it.
    m_index.insert(item.id, m_items.size());
    m_items.append(std::move(item));
}

// Loans are taken back only when the list really grows; a request within the present capacity
// leaves them running.
void VodCacheMap::reserve(qsizetype n) {
    if (n <= m_items.capacity())
        return;
    takeBackLoans();
    m_items.reserve(n);
    m_index.reserve(n);
}

// The pointer leads into the list's own buffer. Use it before the next insert, removal, reserve or
// adopted room, any of which can move or replace the items; don't hold it across a wait.
const MediaItem *VodCacheMap::find(const QString &id) const {
    const auto it = m_index.constFind(id);
    return it == m_index.constEnd() ? nullptr : &m_items[*it];
}

QStringList VodCacheMap::ids() const {
    QStringList out;
    out.reserve(m_items.size());
    for (const MediaItem &item : m_items)
        out.append(item.id);
    return out;
}

// Rebuilds the list and the index even if nothing is dropped, so its cost follows the size of the
// cache. Order is kept, but positions shift: of A, B and C without B, C goes from 2 to 1, hence
// the new index. drop sees each item before it is moved.
qsizetype VodCacheMap::removeIf(const std::function<bool(const MediaItem &)> &drop) {
    takeBackLoans();
    QList<MediaItem> kept;
    kept.reserve(m_items.size());
    for (MediaItem &item : m_items)
        if (!drop(item))
            kept.append(std::move(item));
    // m_items still has its old size here, as its items were moved from but not removed, so the
    // difference is the number dropped.
    const qsizetype removed = m_items.size() - kept.size();
    m_items = std::move(kept);
    m_index.clear();
    for (qsizetype i = 0; i < m_items.size(); ++i)
        m_index.insert(m_items[i].id, i);
    return removed;
}

// ---- VodProgressThrottle

bool VodProgressThrottle::take(std::int64_t atMs, bool finalized) {
    // The first report passes, as no time is noted yet, and so does a final one, however soon it
    // comes. A report that passes restarts the interval; a refused one doesn't, so a steady stream
    // of reports can't put off the next one for good.
    if (!finalized && lastReportMs && atMs - *lastReportMs < LibraryVod::kProgressThrottleMs)
        return false;
    lastReportMs = atMs;
    return true;
}

// Meant to be asked after take let a report through. A final report gets no count, since
// settleVodRows counts once the replace is done. Here a gap of exactly the interval is still too
// short, whereas take accepts one of exactly its own.
bool VodProgressThrottle::countDue(std::int64_t atMs, bool finalized) {
    if (finalized || (lastCountMs && atMs - *lastCountMs <= LibraryVod::kProgressCountRefreshMs))
        return false;
    lastCountMs = atMs;
    return true;
}

// ---- LibraryVod

LibraryVod::LibraryVod(LibraryProvider &library)
    : m_library(library), m_index(std::make_unique<LibraryVodIndex>(library, *this)),
      m_groups(std::make_unique<LibraryVodGroups>(library, *this)),
      m_titles(std::make_unique<LibraryVodTitles>(library, *this)),
      m_prefetch(std::make_unique<LibraryVodPrefetch>(library, *this)),
      m_shells(std::make_unique<LibraryVodShells>(library, *this)),
      m_episodes(std::make_unique<LibraryVodEpisodes>(library, *this)),
      m_continue(std::make_unique<LibraryVodContinue>(library, *this)),
      m_collections(std::make_unique<LibraryVodCollections>(library, *this)),
      m_previews(std::make_unique<LibraryVodPreviews>(library, *this)),
      m_categories(std::make_unique<LibraryVodCategories>(library, *this)),
      m_browse(std::make_unique<LibraryVodBrowse>(library, *this)),
      m_seriesEpisodes(std::make_unique<LibraryVodSeriesEpisodes>(library, *this)),
      m_episodeArt(std::make_unique<LibraryVodEpisodeArt>(library, *this)) {
    // The library is also the context object of these connections, so they end with it.
    QObject::connect(&library, &LibraryProvider::postHydrateSettled, &library,
                     [this] { scheduleVodSearchHayBuild(); });
    // Synced sources that lost an id: their on-demand items go too.
    QObject::connect(&library, &LibraryProvider::syncedSectionsReloaded, &library,
                     [this](const QStringList &, bool, bool sourceIdsChanged, bool) {
                         if (!sourceIdsChanged)
                             return;
                         // Takes its values as parameters, which the coroutine frame copies.
                         // Captures would live in this local lambda, which is gone while the
                         // detached task still runs.
                         auto prune = [](QPointer<LibraryProvider> self, LibraryVod *part) -> QCoro::Task<> {
                             co_await part->pruneVodCacheToKnownSources();
                             // The ids are read after the prune, so that sources whose rows just
                             // went don't stay in the set. The library can go away during the
                             // first wait, and part must not be touched then.
                             if (!gone(self))
                                 co_await part->refreshVodDbSourceIds();
                         };
                         detach(prune(QPointer<LibraryProvider>(&m_library), this), QStringLiteral("vod"));
                     });
    QObject::connect(&library, &LibraryProvider::postHydrateIndexesRequested, &library, [this](bool useDb) {
        if (useDb)
            detach(m_groups->rebuildVodGroupIndexCoalesced(), QStringLiteral("vod"));
        else
            m_groups->scheduleVodGroupIndexBuild();
        // Scheduled in both cases; only the group index has a separate path for the database.
        m_index->scheduleVodVariantIndexBuild();
    });
}

LibraryVod::~LibraryVod() = default;

// Scans the cache in memory and asks no database. While the store is on, the cache holds only some
// of a source's rows, so the result can be lower than what is stored.
qint64 LibraryVod::cachedItemCount(const QString &sourceId) const {
    qint64 n = 0;
    for (const MediaItem &item : m_state.cache.items())
        if (item.sourceId == sourceId && isFilmOrSeries(item))
            ++n;
    return n;
}

// With the store on this is the last count taken, not a live one; it moves when
// refreshVodDbCountCache runs. The cache's own size would then be too low.
qint64 LibraryVod::vodCacheCount() const {
    return m_state.dbActive ? m_state.cacheCount : m_state.cache.size();
}

// The revision goes up even if the list was empty already, so a reader comparing revisions sees
// that the list was reset.
void LibraryVod::clearCategoryItems() {
    m_state.categoryItems.clear();
    ++m_state.categoryItemsRevision;
}

void LibraryVod::setCategoryItems(std::vector<MediaItem> items) {
    m_state.categoryItems = std::move(items);
    ++m_state.categoryItemsRevision;
}

// Items with an id already in the cache replace the old ones, so the cache may not grow by
// items.size(). An empty list returns before the touch and leaves what is derived from the cache
// valid.
void LibraryVod::mergeIntoCache(const std::vector<MediaItem> &items) {
    if (items.empty())
        return;
    for (const MediaItem &item : items)
        m_state.cache.insert(item);
    m_index->touchVodCache();
}

// vodEnabled matters for xtream sources alone; a source of another type contributes as soon as it
// is enabled.
bool LibraryVod::sourceContributesVod(const IptvSource &source) {
    return source.enabled && (source.type != IptvSourceType::xtream || source.vodEnabled);
}

// Holds disabled sources too, unlike contributingSourceIds. Pruning goes by this list, so
// switching a source off doesn't delete its rows.
QStringList LibraryVod::knownSourceIds() const {
    QStringList known;
    for (const IptvSource &source : *m_library.sources().list())
        known.append(source.id);
    return known;
}

QStringList LibraryVod::contributingSourceIds() const {
    QStringList ids;
    for (const IptvSource &source : *m_library.sources().list())
        if (sourceContributesVod(source))
            ids.append(source.id);
    return ids;
}

// A reason is recorded once, but catalogGrew is called for each request. The record is made even
// when no callback is set, so requests made before that are not lost.
void LibraryVod::requestTrackerRelink(const QString &reason) {
    if (!m_relinkRequests.contains(reason))
        m_relinkRequests.append(reason);
    if (catalogGrew)
        catalogGrew(reason);
}

qsizetype LibraryVod::backgroundQueueLength() const {
    return m_library.backgroundQueue().pendingCount();
}

// ---- Switching the store on

QCoro::Task<> LibraryVod::enableVodDb(QString reason) {
    // Tests isDone so that the gate is completed once, however many callers get here.
    auto openGate = [this] {
        if (m_state.hydrateIdleGate && !m_state.hydrateIdleGate->isDone())
            m_state.hydrateIdleGate->complete();
    };
    // Once the store is on, the writes can call this first without cost: it skips the open, the
    // counts and the notification.
    if (m_state.dbActive) {
        openGate();
        co_return;
    }
    QPointer<LibraryProvider> self(&m_library);
    try {
        // A failed open is logged and not thrown, and dbActive stays false. A caller that needs
        // the store has to test dbActive after the wait, as applyVodPlan and beginStreamedVod do.
        co_await m_library.vodDb().ensureOpen();
    } catch (const std::exception &e) {
        if (!gone(self))
            KivoLog::w(kVodStoreTag, QStringLiteral("db enable failed reason=") + reason, errorText(e));
        co_return;
    }
    if (gone(self))
        co_return;
    // The switch takes effect before the rows are counted, so listeners need not wait for the
    // count. Until the steps below are done, cacheCount and sourceIds still have their earlier
    // values.
    m_state.dbActive = true;
    m_state.hydrated = true;
    ++m_library.vodDbRevision;
    openGate();
    m_library.notifyPierceQuiet();
    // Detached because it sleeps and waits for an idle app first; awaiting it would hold back the
    // counts below.
    detach(deferredVodSortTitleReindex(), kVodStoreTag);

    bool counted = false;
    try {
        // A count stored in the database spares counting the rows at each switch-on. When none is
        // stored, the rows are counted and the result is stored for the next time.
        const std::optional<qint64> cached = co_await m_library.vodDb().cachedItemCount();
        if (gone(self))
            co_return;
        if (cached) {
            m_state.cacheCount = *cached;
        } else {
            co_await refreshVodDbCountCache();
            if (gone(self))
                co_return;
            co_await m_library.vodDb().storeCachedItemCount(m_state.cacheCount);
        }
        counted = true;
    } catch (const std::exception &) {
    }
    if (gone(self))
        co_return;
    // Reached with counted false when reading or storing the count threw. refreshVodDbCountCache
    // handles its own failure, so the store stays on in any case.
    if (!counted)
        co_await refreshVodDbCountCache();
    if (gone(self))
        co_return;
    co_await refreshVodDbSourceIds();
    if (gone(self))
        co_return;
    KivoLog::i(kVodStoreTag, QStringLiteral("db enabled reason=%1 count=%2 rev=%3 fts=%4")
                                 .arg(reason)
                                 .arg(m_state.cacheCount)
                                 .arg(m_library.vodDbRevision)
                                 .arg(boolText(m_library.vodDb().ftsEnabled())));
}

// While the store is off, the count is simply the cache's size and the per-source group maps are
// emptied. With it on, those maps are left as they are.
QCoro::Task<> LibraryVod::refreshVodDbCountCache() {
    if (!m_state.dbActive) {
        m_state.cacheCount = m_state.cache.size();
        m_state.movieGroupsBySource.clear();
        m_state.seriesGroupsBySource.clear();
        co_return;
    }
    QPointer<LibraryProvider> self(&m_library);
    try {
        const qint64 count = co_await m_library.vodDb().countItems();
        if (!gone(self))
            m_state.cacheCount = count;
    } catch (const std::exception &e) {
        if (gone(self))
            co_return;
        KivoLog::w(kVodStoreTag, QStringLiteral("db count failed"), errorText(e));
        // Only a stopgap: the cache may hold far fewer items than the database has rows. A later
        // successful refresh corrects it.
        m_state.cacheCount = m_state.cache.size();
    }
}

QCoro::Task<> LibraryVod::refreshVodDbSourceIds() {
    if (!m_state.dbActive) {
        m_state.sourceIds.clear();
        co_return;
    }
    QPointer<LibraryProvider> self(&m_library);
    QSet<QString> ids;
    try {
        ids = co_await m_library.vodDb().listSourceIds();
    } catch (const std::exception &) {
        co_return; // the set stays as it was
    }
    if (gone(self))
        co_return;
    // Cleared and filled without a wait in between, so nothing else on this loop can see the set
    // half full.
    m_state.sourceIds.clear();
    for (const QString &id : std::as_const(ids)) {
        // Rows can belong to a source that was removed or switched off. Its id is left out here,
        // although the rows stay in the database.
        const IptvSource *source = m_library.sources().sourceById(id);
        if (source && sourceContributesVod(*source))
            m_state.sourceIds.insert(id);
    }
}

// ---- Persisting the cache

QCoro::Task<> LibraryVod::persistVodCache() {
    QPointer<LibraryProvider> self(&m_library);
    // The items are copied out before the first wait, because the cache may change while the write
    // runs. Live channels and other kinds are not saved.
    std::vector<MediaItem> items;
    items.reserve(size_t(m_state.cache.size()));
    for (const MediaItem &item : m_state.cache.items())
        if (isFilmOrSeries(item))
            items.push_back(item);
    if (!m_state.dbActive) {
        co_await m_library.store().saveVodCache(std::move(items));
        co_return;
    }
    // The cache holds only some of a source's rows here: replacing the
    // source's rows by them would delete the rest of its catalogue.
    if (items.empty())
        co_return;
    // The keys are gathered before the write, which takes the items away by move.
    QSet<QString> keys;
    for (const MediaItem &item : items)
        keys.insert(item.sourceId && !item.sourceId->isEmpty() ? *item.sourceId : kUnknownSourceKey);
    co_await m_library.vodDb().upsertItems(std::move(items));
    if (gone(self))
        co_return;
    // Checked against the source list after the wait: a source removed or switched off in the
    // meantime doesn't enter the set.
    for (const QString &key : std::as_const(keys))
        if (const IptvSource *source = m_library.sources().sourceById(key);
            source && sourceContributesVod(*source))
            m_state.sourceIds.insert(key);
    co_await refreshVodDbCountCache();
}

// ---- One-time migration

QCoro::Task<> LibraryVod::maybeMigrateVodJsonToDb() {
    // Moves the JSON cache into the database in a fixed order: write the rows, mark the migration,
    // empty the JSON file, switch the store on. If writing or marking throws, the steps after it
    // don't run and the JSON file still has its items.
    if (m_state.dbActive)
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    try {
        const bool hasRows = co_await m_library.vodDb().hasItems();
        if (gone(self))
            co_return;
        // Rows already in the database win: the store is switched on with them and the JSON cache
        // isn't read at all.
        if (hasRows) {
            co_await enableVodDb(QStringLiteral("existing-db"));
            co_return;
        }
        LibraryStore store = m_library.store();
        std::vector<MediaItem> items = co_await store.loadVodCache(knownSourceIds());
        // dbActive is asked again because another path, such as an ingest, can switch the store on
        // during the load; the migration then gives way. An empty cache leaves the store off.
        if (gone(self) || items.empty() || m_state.dbActive)
            co_return;
        KivoLog::i(kVodStoreTag, QStringLiteral("migrating json cache → sqlite n=%1").arg(items.size()));
        co_await m_library.vodDb().migrateFromMediaItems(std::move(items));
        if (gone(self))
            co_return;
        co_await m_library.vodDb().markMigratedFromJson();
        if (gone(self))
            co_return;
        // Comes after the rows are written and marked, since from here on the database holds the
        // only copy.
        co_await store.saveVodCache({}); // journals its own failure
        if (gone(self))
            co_return;
        co_await enableVodDb(QStringLiteral("migrate-json"));
    } catch (const std::exception &e) {
        if (!gone(self))
            KivoLog::w(kVodStoreTag, QStringLiteral("json→sqlite migrate failed"), errorText(e));
    }
}

// ---- Deferred sort-title reindex

namespace {

bool shellIdle(const LibraryProvider &library) {
    const LibraryShellState &shell = library.lifecycle().shell();
    return !library.state().vodGroupIndexAbort && shell.appForeground && shell.desktopShellActive &&
           !shell.shellThawing && !library.playbackActive;
}

} // namespace

// Stricter than shellIdle: the catalogue writer, a group index rebuild and a hydrate run must be
// out of the way too, and the cache must be hydrated. deferredVodSortTitleReindex polls this.
bool LibraryVod::sortTitleReindexIdle() const {
    if (!shellIdle(m_library))
        return false;
    if (const SyncSchedulerState *scheduler = m_library.syncScheduler();
        scheduler && scheduler->isCatalogWriterBusy())
        return false;
    if (m_state.groupIndexRebuild && !m_state.groupIndexRebuild->isDone())
        return false;
    // A hydrate run that waits for idle isn't done either. Without the last test its waiting would
    // count as work and hold the reindex back.
    if (m_state.hydrateRun && !m_state.hydrateRun->isDone() && !m_state.hydrateIdleWaiting)
        return false;
    return m_state.hydrated;
}

QCoro::Task<> LibraryVod::deferredVodSortTitleReindex() {
    QPointer<LibraryProvider> self(&m_library);
    co_await sleepOnClock(m_library.clock(), &m_library, kSortTitleReindexDelayMs);
    // Bounded polling: after the first delay it waits at most kSortTitleIdleRounds times
    // kSortTitleIdlePollMs, and leaves the loop early at the first idle moment.
    for (int round = 0; round < kSortTitleIdleRounds; ++round) {
        if (gone(self))
            co_return;
        if (sortTitleReindexIdle())
            break;
        co_await sleepOnClock(m_library.clock(), &m_library, kSortTitleIdlePollMs);
    }
    // When the rounds run out, only the shell is asked again. A busy writer or a running rebuild
    // no longer holds the reindex back, but playback or an app in the background does, and the
    // reindex is then left to a later switch-on.
    if (gone(self) || !shellIdle(m_library))
        co_return;
    KivoLog::i(kVodStoreTag, QStringLiteral("sort-title reindex begin (deferred idle)"));
    co_await maybeReindexVodSortTitles();
    if (gone(self))
        co_return;
    KivoLog::i(kVodStoreTag, QStringLiteral("sort-title reindex end"));
}

QCoro::Task<> LibraryVod::maybeReindexVodSortTitles() {
    if (!m_state.dbActive)
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    try {
        const bool stale = co_await m_library.vodDb().needsSortTitleReindex();
        if (gone(self) || !stale)
            co_return;
        co_await m_library.vodDb().reindexSortTitles();
        if (gone(self))
            co_return;
        // Raised only after a reindex that really ran, as the order of rows by sort title may have
        // changed. Titles that were up to date leave the revision alone.
        ++m_library.vodDbRevision;
    } catch (const std::exception &) {
        // stays stale; the next switch-on tries again
    }
}

// To be called after rows were written. It raises both revisions and throws away the pool and the
// search text built from the old rows, so that they are built again when needed.
void LibraryVod::noteVodRowsChanged() {
    ++m_library.vodDbRevision;
    ++m_state.cacheRevision;
    // Handed to a worker because destroying large lists here would hold the UI loop. The stamp and
    // the revision are reset along with the lists they describe, so that an emptied list isn't
    // taken for a current one.
    releaseOnWorker(std::move(m_state.poolCache));
    m_state.poolCacheStamp = -1;
    releaseOnWorker(std::move(m_state.searchHay));
    m_state.searchHayRevision.reset();
}

// ---- Pruning

QCoro::Task<bool> LibraryVod::pruneVodCacheToKnownSources() {
    // Returns true only if something was removed. The known ids are read once at the start, so a
    // source added during a wait below doesn't count as known in this pass.
    QPointer<LibraryProvider> self(&m_library);
    const QStringList knownList = knownSourceIds();
    const QSet<QString> known(knownList.cbegin(), knownList.cend());
    // Only an item that names a source can be foreign. With a and b known, an item of c is
    // foreign, while one of the local library or without a source is not.
    auto foreign = [&known](const MediaItem &item) {
        return item.sourceId && !item.sourceId->isEmpty() && *item.sourceId != LibraryStore::kLocalSourceId &&
               !known.contains(*item.sourceId);
    };
    if (m_state.dbActive) {
        // Rows of the local library and rows without a source are never
        // foreign; with no source at all every row goes.
        QSet<QString> keep = known;
        if (!keep.isEmpty())
            keep << LibraryStore::kLocalSourceId << kUnknownSourceKey;
        const qint64 removed = co_await m_library.vodDb().pruneUnknownSources(std::move(keep));
        // With no row removed, the cache, the shelves and the count stay untouched.
        if (gone(self) || removed == 0)
            co_return false;
        m_state.cache.removeIf(foreign);
        m_index->touchVodCache();
        m_library.home().invalidateHomeShelfCaches();
        co_await refreshVodDbCountCache();
        co_return true;
    }
    // Most prunes find nothing: a scan in slices spares them the rebuild of
    // the whole cache.
    const QString label = QStringLiteral("vod-prune");
    Stopwatch slice;
    bool anyForeign = false;
    // Size and item are read anew in each round, as the cache may shrink or change during a yield;
    // a kept iterator or size could point past its end.
    for (qsizetype i = 0; i < m_state.cache.size() && !anyForeign; ++i) {
        anyForeign = foreign(m_state.cache.items()[i]);
        if (uiSliceCheckDue(i, kUiSliceCheckMask)) {
            co_await yieldUiIfDue(slice, label);
            if (gone(self))
                co_return false;
        }
    }
    // removeIf tests the whole cache again, as the scan stopped at its first hit and may have
    // yielded since. Its own count decides whether there is anything to save.
    if (!anyForeign || m_state.cache.removeIf(foreign) == 0)
        co_return false;
    m_index->touchVodCache();
    m_library.home().invalidateHomeShelfCaches();
    std::vector<MediaItem> kept(m_state.cache.items().cbegin(), m_state.cache.items().cend());
    co_await m_library.store().saveVodCache(std::move(kept));
    co_return true;
}

// ---- Applying a plan

VodReplaceProgressFn LibraryVod::replaceProgress(QString sourceId, std::int64_t startedMs) {
    // Builds the report function for one replace. startedMs is the clock reading at its start, so
    // the throttle works with milliseconds since then.
    QPointer<LibraryProvider> self(&m_library);
    // Held by a shared pointer so that all copies of the returned function count against the same
    // interval.
    auto throttle = std::make_shared<VodProgressThrottle>();
    return [this, self, throttle, sourceId, startedMs](VodReplaceProgress progress) -> QCoro::Task<> {
        if (gone(self))
            co_return;
        const std::int64_t at = m_library.clock().monotonicMs() - startedMs;
        // A refused report leaves revisions, caches and status text alone; the next one that
        // passes brings the newer totals anyway.
        if (!throttle->take(at, progress.finalized))
            co_return;
        noteVodRowsChanged();
        m_library.home().invalidateHomeShelfCaches();
        m_library.sources().status().setSourceSyncStatus(
            sourceId, m_library.locale().uiL10n().sourceSyncSavingVod(
                          QStringLiteral("%1 / %2").arg(progress.committed).arg(progress.total)));
        if (throttle->countDue(at, progress.finalized)) {
            // Parameters, not captures: the task outlives this report.
            auto refresh = [](LibraryVod *vod, QPointer<LibraryProvider> owner) -> QCoro::Task<> {
                co_await vod->refreshVodDbCountCache();
                if (!gone(owner))
                    co_await vod->groups().refreshVodDbGroupCache();
            };
            detach(refresh(this, self), kVodStoreTag);
        }
        m_library.notifyPierceQuiet();
        // The reason names the source but not the progress, so many reports of one replace leave a
        // single recorded request.
        requestTrackerRelink(QStringLiteral("vod-progress:") + sourceId);
    };
}

// The closing step of both kinds of write. Count, revisions, variant index and group index come
// before the notification, so that listeners find them finished. plan is held by reference across
// the waits, so the caller has to keep it alive; its rows may have been moved out by then.
QCoro::Task<> LibraryVod::settleVodRows(const VodIngestPlan &plan, QString sourceId) {
    QPointer<LibraryProvider> self(&m_library);
    co_await refreshVodDbCountCache();
    if (gone(self))
        co_return;
    noteVodRowsChanged();
    QCoro::Task<> merging = m_index->mergePackedVodVariantIndex(plan, sourceId);
    co_await merging;
    if (gone(self))
        co_return;
    QCoro::Task<> rebuilding = m_groups->rebuildVodGroupIndexCoalesced();
    co_await rebuilding;
    if (gone(self))
        co_return;
    m_library.home().invalidateHomeShelfCaches();
    m_library.notifyPierceQuiet();
}

QCoro::Task<> LibraryVod::applyVodPlan(VodIngestPlan plan, bool replace, QString sourceId) {
    // Noted before the rows are moved into the database call, since plan.rows can't answer this
    // afterwards. An upsert of nothing ends here, but an empty replace goes on, as it stands for a
    // source that has no titles left.
    const bool empty = plan.rows.empty();
    if (!replace && empty)
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    // Reads plan by reference, which holds because this coroutine awaits the body before it gives
    // plan away.
    auto body = [this, self, &plan, replace, sourceId, empty]() -> QCoro::Task<> {
        QCoro::Task<> enabling =
            enableVodDb(replace ? QStringLiteral("vod-ingest") : QStringLiteral("vod-upsert"));
        co_await enabling;
        if (gone(self) || !m_state.dbActive)
            co_return; // the plan is dropped
        const qint64 rowCount = plan.vodCount();
        if (replace) {
            KivoLog::i(
                kVodStoreTag,
                QStringLiteral("progressive replace start source=%1 rows=%2").arg(sourceId).arg(rowCount));
            const std::int64_t startedMs = m_library.clock().monotonicMs();
            QCoro::Task<> replacing = m_library.vodDb().replaceSourceVodPacked(
                std::move(plan.rows), sourceId, replaceProgress(sourceId, startedMs));
            co_await replacing;
            if (gone(self))
                co_return;
            KivoLog::i(kVodStoreTag, QStringLiteral("progressive replace done source=%1 rows=%2 elapsedMs=%3")
                                         .arg(sourceId)
                                         .arg(rowCount)
                                         .arg(m_library.clock().monotonicMs() - startedMs));
            // The set changes only after the replace went through; if it throws, the error goes to
            // the caller and the set keeps its earlier state.
            if (empty)
                m_state.sourceIds.remove(sourceId);
            else
                m_state.sourceIds.insert(sourceId);
            requestTrackerRelink(QStringLiteral("vod-replace:") + sourceId);
        } else {
            QCoro::Task<> upserting = m_library.vodDb().upsertItemsPacked(std::move(plan.rows));
            co_await upserting;
            if (gone(self))
                co_return;
            m_state.sourceIds.insert(sourceId);
            requestTrackerRelink(QStringLiteral("vod-upsert:") + sourceId);
        }
        QCoro::Task<> settling = settleVodRows(plan, sourceId);
        co_await settling;
    };
    QCoro::Task<> applying = UiStallWatchdog::span(QStringLiteral("vod-apply"), body);
    co_await applying;
    // Its families and canonical map hold an entry per title.
    releaseOnWorker(std::move(plan));
}

// Opens a replace that takes rows while they are still being read and returns the sink for them.
// No value means that nothing was opened for the caller: the store could not be switched on or the
// library is gone. A successful start has to be followed by applyStreamedVod or abortStreamedVod.
QCoro::Task<std::optional<VodRowSink>> LibraryVod::beginStreamedVod(QString sourceId) {
    QPointer<LibraryProvider> self(&m_library);
    // A replace left open by an earlier run of the source ends first.
    QCoro::Task<> aborting = abortStreamedVod(sourceId);
    co_await aborting;
    if (gone(self))
        co_return std::nullopt;
    QCoro::Task<> enabling = enableVodDb(QStringLiteral("vod-ingest"));
    co_await enabling;
    if (gone(self) || !m_state.dbActive)
        co_return std::nullopt;
    const std::int64_t startedMs = m_library.clock().monotonicMs();
    QCoro::Task<std::unique_ptr<VodStreamingReplace>> beginning =
        m_library.vodDb().beginStreamingReplace(replaceProgress(sourceId, startedMs), sourceId);
    std::unique_ptr<VodStreamingReplace> replace = co_await beginning;
    if (gone(self))
        co_return std::nullopt; // the database went with the provider
    // A plain pointer kept for the next step, as ownership goes to m_streamed. The replace is
    // entered there before its writer opens, so if that fails, abortStreamedVod can still find and
    // end it.
    VodStreamingReplace *open = replace.get();
    m_streamed[sourceId] = std::move(replace);
    QCoro::Task<std::shared_ptr<VodSqlWriterPort>> opening = open->ensureSqlWriterSink();
    std::shared_ptr<VodSqlWriterPort> port = co_await opening;
    if (gone(self))
        co_return std::nullopt;
    KivoLog::i(kVodStoreTag, QStringLiteral("streamed replace open source=") + sourceId);
    co_return vodRowSinkFor(std::move(port));
}

QCoro::Task<> LibraryVod::applyStreamedVod(QString sourceId, VodIngestPlan plan, QString fingerprint,
                                           qint64 count) {
    QPointer<LibraryProvider> self(&m_library);
    auto body = [this, self, &plan, sourceId, fingerprint, count]() -> QCoro::Task<> {
        const auto found = m_streamed.find(sourceId);
        // No replace is open for the source, as after an abort or dropStreamedVod. The plan is
        // then dropped without a change to rows or indexes.
        if (found == m_streamed.end())
            co_return;
        VodStreamingReplace *replace = found->second.get();
        KivoLog::i(kVodStoreTag,
                   QStringLiteral("streamed replace finish source=%1 rows=%2").arg(sourceId).arg(count));
        const std::int64_t startedMs = m_library.clock().monotonicMs();
        std::exception_ptr failure;
        try {
            // Rows the same as the stored ones leave those in place; the rest
            // below runs either way, as after a replace of collected rows.
            QCoro::Task<bool> finishing = finishStreamedVod(*replace, fingerprint, count);
            co_await finishing;
        } catch (...) {
            // Kept for later, because a catch block can't await and the abort below has to run
            // before the error goes on to the caller.
            failure = std::current_exception();
        }
        if (gone(self))
            co_return;
        // After a successful finish this merely takes the closed replace out of the map; after a
        // failure it also ends the open one.
        QCoro::Task<> aborting = abortStreamedVod(sourceId);
        co_await aborting;
        if (failure)
            std::rethrow_exception(failure);
        if (gone(self))
            co_return;
        KivoLog::i(kVodStoreTag, QStringLiteral("streamed replace done source=%1 rows=%2 elapsedMs=%3")
                                     .arg(sourceId)
                                     .arg(count)
                                     .arg(m_library.clock().monotonicMs() - startedMs));
        // Goes by count and not by plan.rows, since the rows went through the sink. A finished
        // stream without rows takes the source out of the set.
        if (count == 0)
            m_state.sourceIds.remove(sourceId);
        else
            m_state.sourceIds.insert(sourceId);
        requestTrackerRelink(QStringLiteral("vod-replace:") + sourceId);
        QCoro::Task<> settling = settleVodRows(plan, sourceId);
        co_await settling;
    };
    QCoro::Task<> applying = UiStallWatchdog::span(QStringLiteral("vod-apply"), body);
    co_await applying;
    releaseOnWorker(std::move(plan));
}

QCoro::Task<> LibraryVod::abortStreamedVod(QString sourceId) {
    const auto found = m_streamed.find(sourceId);
    if (found == m_streamed.end())
        co_return;
    // Taken out of the map before the wait: a second abort for the source then finds nothing to
    // do, and the iterator isn't used after other code could have changed the map.
    std::unique_ptr<VodStreamingReplace> replace = std::move(found->second);
    m_streamed.erase(found);
    QPointer<LibraryProvider> self(&m_library);
    // abort does nothing after a finish or a skip, which closed the replace.
    QCoro::Task<> aborting = replace->abort();
    co_await aborting;
    if (gone(self))
        (void)replace.release(); // its database went with the provider
}

// Destroys the open replaces at once, without awaiting an abort. A later applyStreamedVod for one
// of these sources finds none and returns.
void LibraryVod::dropStreamedVod() {
    m_streamed.clear();
}

// Splits an import into film and series rows for the database and the other items, which go back
// to the caller. A count of -1 means that no row was written here; otherwise it is the plan's
// count and the returned items are those left over, so a count of 0 still means the database took
// over.
QCoro::Task<VodImportResult> LibraryVod::takeImportedVodToSqlite(std::vector<MediaItem> items, bool replace,
                                                                 QString sourceId) {
    QPointer<LibraryProvider> self(&m_library);
    // A replace goes on even without a film or series in the list, because the source's old rows
    // have to go. An addition without them would have nothing to write, so it doesn't switch the
    // store on.
    if (replace || std::any_of(items.cbegin(), items.cend(), isFilmOrSeries)) {
        QCoro::Task<> enabling = enableVodDb(QStringLiteral("vod-ingest"));
        co_await enabling;
        if (gone(self))
            co_return VodImportResult{-1, std::move(items)};
        if (m_state.dbActive) {
            // Split, packed and freed on workers: a large import would hold the UI loop.
            QCoro::Task<std::pair<std::vector<MediaItem>, VodIngestPlan>> building =
                splitAndPackVodItemsOffUi(std::move(items), sourceId);
            std::pair<std::vector<MediaItem>, VodIngestPlan> split = co_await building;
            if (gone(self))
                co_return VodImportResult{-1, std::move(split.first)};
            // Taken before the plan is moved into applyVodPlan.
            const qint64 count = split.second.vodCount();
            QCoro::Task<> applying = applyVodPlan(std::move(split.second), replace, sourceId);
            co_await applying;
            co_return VodImportResult{count, std::move(split.first)};
        }
    }
    // The database is not in use: the caller keeps every item.
    co_return VodImportResult{-1, std::move(items)};
}

QCoro::Task<> LibraryVod::removeSourceRows(QString sourceId) {
    // Raised before the first wait, so that code which noted the earlier epoch can tell that a
    // removal came in between.
    ++m_state.hydrateEpoch;
    QPointer<LibraryProvider> self(&m_library);
    if (!m_state.dbActive) {
        // This path relies on the source being out of the source list already, as the prune drops
        // only items of sources that are no longer listed.
        QCoro::Task<bool> pruning = pruneVodCacheToKnownSources();
        const bool pruned = co_await pruning;
        // An unread cache file is filtered by the known sources when read;
        // a read one may have lost the source's items already.
        if (gone(self) || pruned || !m_state.hydrated)
            co_return;
        // Saved although the prune found nothing: forgetSource takes a source's items out of the
        // cache without writing the file, which would still hold them.
        std::vector<MediaItem> rest(m_state.cache.items().cbegin(), m_state.cache.items().cend());
        co_await m_library.store().saveVodCache(std::move(rest));
        co_return;
    }
    co_await m_library.vodDb().deleteSource(sourceId);
    if (gone(self))
        co_return;
    // Memory follows after the delete succeeded. If that throws, the set and the cache still match
    // the rows that remain.
    m_state.sourceIds.remove(sourceId);
    if (m_state.cache.removeIf([&sourceId](const MediaItem &item) { return item.sourceId == sourceId; }) > 0)
        m_index->touchVodCache();
    co_await refreshVodDbCountCache();
}

// Works on memory alone and returns at once; deleting the stored rows is the task of
// removeSourceRows. The ids are collected before the removal, as they can't be found afterwards,
// and they cover items of all kinds, not just films and series.
QStringList LibraryVod::forgetSource(const QString &sourceId) {
    QStringList removed;
    for (const MediaItem &item : m_state.cache.items())
        if (item.sourceId == sourceId)
            removed.append(item.id);
    if (!removed.isEmpty()) {
        m_state.cache.removeIf([&sourceId](const MediaItem &item) { return item.sourceId == sourceId; });
        m_index->touchVodCache();
        m_library.home().invalidateHomeShelfCaches();
    }
    m_state.categoryItems.clear();
    ++m_state.categoryItemsRevision;
    return removed;
}

bool LibraryVod::vodHydrated() const {
    return hydrated();
}

// Answers from the set in memory without a query, so it is as fresh as the last refresh or write.
bool LibraryVod::sourceHasVodRows(const QString &sourceId) const {
    return m_state.sourceIds.contains(sourceId);
}

qint64 LibraryVod::cachedSourceVodCount(const QString &sourceId) const {
    return cachedItemCount(sourceId);
}

// Passes replace as true: the plan stands for the source's full catalogue, and an empty one clears
// it.
QCoro::Task<> LibraryVod::applySourceVodPlan(QString sourceId, VodIngestPlan plan) {
    return applyVodPlan(std::move(plan), true, std::move(sourceId));
}

QCoro::Task<std::optional<VodRowSink>> LibraryVod::beginStreamedSourceVod(QString sourceId) {
    return beginStreamedVod(std::move(sourceId));
}

QCoro::Task<> LibraryVod::applyStreamedSourceVod(QString sourceId, VodIngestPlan plan, QString fingerprint,
                                                 qint64 count) {
    return applyStreamedVod(std::move(sourceId), std::move(plan), std::move(fingerprint), count);
}

QCoro::Task<> LibraryVod::abortStreamedSourceVod(QString sourceId) {
    return abortStreamedVod(std::move(sourceId));
}

QCoro::Task<> LibraryVod::removeSourceVodRows(QString sourceId) {
    return removeSourceRows(std::move(sourceId));
}

void LibraryVod::dropVodCategoryItems() {
    clearCategoryItems();
}

QStringList LibraryVod::forgetSourceVod(const QString &sourceId) {
    return forgetSource(sourceId);
}

QCoro::Task<> LibraryVod::pruneVodToKnownSources(QSet<QString> known) {
    return pruneToKnownSources(std::move(known));
}

QCoro::Task<> LibraryVod::migrateVodJsonToDb() {
    return maybeMigrateVodJsonToDb();
}

QCoro::Task<> LibraryVod::refreshVodSourceIds() {
    return refreshVodDbSourceIds();
}

QCoro::Task<> LibraryVod::prefetchSourceOnDemand(IptvSource source) {
    return m_prefetch->prefetchOnDemand(std::move(source));
}

// Returns at once; the warm-up runs detached, and the caller doesn't learn when it ends.
void LibraryVod::startIdleVodWarm(QString reason) {
    detach(m_prefetch->scheduleIdleVodWarm(std::move(reason)), QStringLiteral("vod"));
}

bool LibraryVod::idleVodWarmNeeded() const {
    return m_prefetch->needsIdleVodWarm();
}

bool LibraryVod::vodDbInUse() const {
    return dbActive();
}

QCoro::Task<QSet<QString>> LibraryVod::vodIdsForSource(QString sourceId) const {
    return m_library.vodDb().idsForSource(std::move(sourceId));
}

QCoro::Task<> LibraryVod::switchToVodDb(QString reason) {
    return enableVodDb(std::move(reason));
}

QCoro::Task<VodImportResult> LibraryVod::takeImportedSourceVod(std::vector<MediaItem> items, bool replace,
                                                               QString sourceId) {
    return takeImportedVodToSqlite(std::move(items), replace, std::move(sourceId));
}

// Changes the caches in memory now and leaves the saving to the returned function, which adds one
// write for each cache that changed. If none did, an empty function comes back, so test it before
// calling.
SourceRemovalWrites LibraryVod::dropRemovedSource(const SourceRemoval &removal) {
    LibraryState &st = m_library.state();
    const QSet<QString> &itemIds = removal.itemIds;
    const qsizetype detailsBefore = st.detailsCache.size();
    const qsizetype segmentsBefore = st.segmentCache.size();
    if (!itemIds.isEmpty()) {
        st.detailsCache.removeIf([&itemIds](const auto &entry) { return itemIds.contains(entry.first); });
        st.segmentCache.removeIf([&itemIds](const auto &entry) { return itemIds.contains(entry.first); });
    }
    // A removal can only shrink a cache, so comparing sizes is enough to tell whether entries went
    // and a save is due.
    const bool detailsChanged = st.detailsCache.size() != detailsBefore;
    const bool segmentsChanged = st.segmentCache.size() != segmentsBefore;
    const QString &sourceId = removal.sourceId;
    const bool variantsChanged = st.preferredVodVariants.removeIf([&sourceId](const auto &entry) {
        return entry.first.contains(sourceId);
    }) > 0;
    // Done before the early return, so the category list is dropped even if no cache lost an
    // entry.
    clearCategoryItems();
    if (!detailsChanged && !segmentsChanged && !variantsChanged)
        return {};
    // The caches are copied when this function runs, not when it is made, so changes in between
    // are saved too. Each write then owns its copy and doesn't depend on the live state any more.
    return [this, detailsChanged, segmentsChanged, variantsChanged](std::vector<SourceRemovalWrite> &writes) {
        LibraryStore store = m_library.store();
        const LibraryState &st = m_library.state();
        if (variantsChanged)
            writes.push_back({"vodVariants", std::nullopt, [store, map = st.preferredVodVariants]() mutable {
                                  return store.savePreferredVodVariants(map);
                              }});
        if (detailsChanged)
            writes.push_back(
                {"detailsCache", PersistTarget::detailsCache,
                 [store, cache = st.detailsCache]() mutable { return store.saveDetailsCache(cache); }});
        if (segmentsChanged)
            writes.push_back(
                {"segmentCache", PersistTarget::segmentCache,
                 [store, cache = st.segmentCache]() mutable { return store.saveSegmentCache(cache); }});
    };
}

// known narrows the set of source ids only; the prune of rows takes its own list from the
// library's sources. A failed prune is logged and leaves the set as it was.
QCoro::Task<> LibraryVod::pruneToKnownSources(QSet<QString> known) {
    QPointer<LibraryProvider> self(&m_library);
    try {
        QCoro::Task<bool> pruning = pruneVodCacheToKnownSources();
        co_await pruning;
    } catch (const std::exception &e) {
        if (!gone(self))
            KivoLog::w(kVodStoreTag, QStringLiteral("prune unknown sources failed"), errorText(e));
        co_return;
    }
    if (gone(self))
        co_return;
    // erase returns the next position, so the loop moves on in both cases without using a removed
    // entry. From a, b and c with a and c known, a and c remain.
    for (auto it = m_state.sourceIds.begin(); it != m_state.sourceIds.end();)
        it = known.contains(*it) ? std::next(it) : m_state.sourceIds.erase(it);
}

} // namespace kivo
