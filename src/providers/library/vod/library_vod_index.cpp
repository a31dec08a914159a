// The VOD pool and its variant index: collection, stamps, the synchronous
// and the background build, the deferred resume, the canonical family key,
// the catalogue identity lookup, visibility, and invalidation.
#include "providers/library/vod/library_vod_index.h"

#include "compat/detach.h"
#include "compat/kivo_compute.h"
#include "compat/release_on_worker.h"
#include "compat/ui_yield.h"
#include "core/stable_hash.h"
#include "models/iptv_source.h"
#include "providers/library/home/library_home_snapshot.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/library_state.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_groups.h"
#include "services/background/completion.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/ui_stall_watchdog.h"
#include "services/ingest/vod_ingest_plan.h"
#include "services/iptv/iptv_search_query.h"
#include "services/iptv/vod_grouping.h"
#include "services/iptv/vod_variant_index.h"
#include "services/parental/parental_lock_provider.h"
#include "services/storage/library_store.h"

#include <algorithm>

namespace kivo {

namespace {

const QString kVodIndexTag = QStringLiteral("vod");

// A plain function, so that replaceVodCacheItem can pass its address to the search text builder.
QString vodIndexDisplayTitle(const MediaItem &item) {
    return VodGrouping::displayTitle(item);
}

// Year aliases: the name aliases qualified by a year.
QStringList vodYearAliasesOf(const MediaItem &item) {
    QStringList out;
    for (const QString &alias : VodGrouping::nameGroupAliases(item))
        if (alias.contains(u'|'))
            out.append(alias);
    return out;
}

// The address serves only as a number that tells one list object from another; nothing reads
// through it.
std::uint64_t vodListIdentityBits(const void *p) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
}

} // namespace

LibraryVodIndex::LibraryVodIndex(LibraryProvider &library, LibraryVod &vod)
    : m_library(library), m_vod(vod), m_state(vod.state()) {}

// Episodes are refused first, whatever their kind, so an episode marked as series or vod still
// stays out of the pool and the index.
bool LibraryVodIndex::isVodMovieFamilyItem(const MediaItem &item) {
    if (item.isEpisode())
        return false;
    return item.kind == MediaKind::series || item.kind == MediaKind::vod || item.kind == MediaKind::local ||
           item.kind == MediaKind::network;
}

// ---- Pool

std::int64_t LibraryVodIndex::vodPoolStamp() const {
    // Hashes counters, sizes and addresses and walks no items, so it is cheap enough to be
    // recomputed at each check. The pool and the index are current only while this value equals
    // the one stored with them, so a new input to the pool must be added here as well.
    Fnv1a64 h;
    h.addUInt64(std::uint64_t(m_state.cacheRevision));
    h.addUInt64(std::uint64_t(m_library.catalog ? m_library.catalog->size() : 0));
    // The list's identity too: a catalogue changed at equal length is another pool.
    h.addUInt64(vodListIdentityBits(m_library.catalog.get()));
    h.addUInt64(std::uint64_t(m_state.categoryItems.size()));
    h.addUInt64(vodListIdentityBits(m_library.sources().list().get()));
    h.addUInt64(std::uint64_t(m_state.variantEpoch));
    // Clearing the top bit keeps the stamp at zero or above, so it can't equal the -1 that the
    // invalidation methods store for "no stamp".
    return std::int64_t(h.value & 0x7fffffffffffffffULL);
}

std::vector<MediaItem> LibraryVodIndex::collectVodPoolItems() const {
    // The three sources go in in the order buildVodPool uses: cache, catalogue, category. Keep the
    // two alike, or the synchronous and the background build would see different pools.
    VodCacheMap pool;
    for (const MediaItem &item : m_state.cache.items())
        if (isVodMovieFamilyItem(item))
            pool.insert(item);
    if (m_library.catalog)
        for (const MediaItem &item : *m_library.catalog)
            if (isVodMovieFamilyItem(item))
                pool.insert(item);
    for (const MediaItem &item : m_state.categoryItems)
        if (isVodMovieFamilyItem(item))
            pool.insert(item);
    return std::vector<MediaItem>(pool.items().cbegin(), pool.items().cend());
}

std::shared_ptr<const std::vector<MediaItem>> LibraryVodIndex::vodPool() {
    // Builds the pool on the calling thread when the stored one has another stamp. The caller gets
    // shared ownership, so its pool stays whole even if the state drops or replaces it.
    const std::int64_t stamp = vodPoolStamp();
    if (m_state.poolCache && m_state.poolCacheStamp == stamp)
        return m_state.poolCache;
    if (m_state.poolCache)
        releaseOnWorker(std::move(m_state.poolCache));
    m_state.poolCache = std::make_shared<const std::vector<MediaItem>>(collectVodPoolItems());
    m_state.poolCacheStamp = stamp;
    return m_state.poolCache;
}

// Retained maps don't count. touchVodCache leaves variantIndexStamp as it was, but moves the maps
// away, and their absence alone makes this false.
bool LibraryVodIndex::indexCurrent() const {
    return m_state.variants && m_state.variantIndexStamp == vodPoolStamp();
}

// Falls back to the maps of before the last cache change, which may be out of date, so that
// readers still have families while a rebuild is pending. Null when neither set exists.
const VodVariantMaps *LibraryVodIndex::readableMaps() const {
    if (m_state.variants)
        return m_state.variants.get();
    return m_state.retainedVariants.get();
}

// ---- Building

VodPoolBuild LibraryVodIndex::buildVodPool(std::vector<MediaItem> cached,
                                           std::shared_ptr<const std::vector<MediaItem>> catalog,
                                           std::vector<MediaItem> category) {
    // An upper bound, counted before repeated ids fall together. The catalogue is counted through
    // the filter because it also holds items that never enter the pool.
    size_t candidates = cached.size() + category.size();
    if (catalog)
        candidates += size_t(std::count_if(catalog->begin(), catalog->end(), &isVodMovieFamilyItem));
    // Items by id in order of first appearance, a later item in an earlier one's place.
    auto pool = std::make_shared<std::vector<MediaItem>>();
    pool->reserve(candidates);
    QHash<QString, size_t> at;
    at.reserve(qsizetype(candidates));
    auto add = [&](MediaItem &&item) {
        if (!isVodMovieFamilyItem(item))
            return;
        // Ids a, b, a give a pool of two: the second a overwrites slot 0 and b stays in slot 1.
        // The positions in `at` stay right because nothing is removed from the pool.
        const auto it = at.constFind(item.id);
        if (it != at.constEnd()) {
            (*pool)[*it] = std::move(item);
            return;
        }
        at.insert(item.id, pool->size());
        pool->push_back(std::move(item));
    };
    for (MediaItem &item : cached)
        add(std::move(item));
    // Large lists give their storage back in pieces: at once it would stall the UI loop.
    detail::freeHeld(cached);
    // The catalogue is shared and const, so its items are copied where the other lists are moved.
    // Testing before the copy spares copying items that add would refuse.
    if (catalog)
        for (const MediaItem &item : *catalog)
            if (isVodMovieFamilyItem(item))
                add(MediaItem(item));
    // The list isn't needed for the clustering below. If this was the last reference, it is freed
    // here, on the thread that builds.
    catalog.reset();
    for (MediaItem &item : category)
        add(std::move(item));
    detail::freeHeld(category);
    // Repeated ids can leave much of the reserved room empty. With a capacity of 1000 the limit is
    // 750: a pool of 700 moves into a vector of its own size, one of 800 stays.
    if (pool->size() < pool->capacity() / 4 * 3) {
        std::vector<MediaItem> fitted(std::make_move_iterator(pool->begin()), std::make_move_iterator(pool->end()));
        detail::freeHeld(*pool);
        *pool = std::move(fitted);
    }

    PackedRows rows;
    rows.reserve(pool->size());
    for (const MediaItem &item : *pool)
        rows.push_back(VodVariantIndex::packRow(item));
    VodVariantMaps built = VodVariantIndex::buildPacked(rows);
    detail::freeHeld(rows);
    auto maps = std::make_shared<VodVariantMaps>();
    maps->families.reserve(built.families.size());
    // Families without ids are not carried over, while the canonical keys are taken whole.
    for (const auto &[key, ids] : built.families.entries())
        if (!ids.isEmpty())
            maps->families.insert(key, ids);
    maps->canonical = std::move(built.canonical);
    // Both halves come from the same items, so the caller can install them under one stamp.
    return VodPoolBuild{std::move(pool), std::move(maps)};
}

QCoro::Task<VodPoolBuild> LibraryVodIndex::buildVodPoolInIsolate(std::shared_ptr<VodCacheLoan> loan,
                                                                 std::shared_ptr<const std::vector<MediaItem>> catalog,
                                                                 std::vector<MediaItem> category) {
    // Everything the job reads is moved into it, so it touches no provider state from the worker.
    // It is mutable so that it can move those captures on to buildVodPool.
    auto job = [loan = std::move(loan), catalog = std::move(catalog), category = std::move(category)]() mutable {
        std::vector<MediaItem> cached;
        // No loan means the cache was empty when the build began; the pool then comes from the
        // catalogue and the category items alone.
        if (loan) {
            cached.reserve(size_t(loan->size()));
            // Taken back: the cache changed, and no pool is made.
            if (!loan->copyInto(cached, &isVodMovieFamilyItem))
                return VodPoolBuild{};
            // The loan ends as soon as the items are copied, so the cache isn't tied up during the
            // long clustering.
            loan.reset();
        }
        return buildVodPool(std::move(cached), std::move(catalog), std::move(category));
    };
    QCoro::Task<VodPoolBuild> computing = kivoCompute(std::move(job), QStringLiteral("vod-variants"));
    co_return co_await computing;
}

// Up to kSyncBuildMax items in cache and catalogue together, the index is current on return. Above
// that a background build is only requested, and the caller must make do with the retained maps or
// none.
void LibraryVodIndex::ensureVodVariantIndex() {
    if (indexCurrent())
        return;
    const qsizetype catalogSize = m_library.catalog ? qsizetype(m_library.catalog->size()) : 0;
    if (m_state.cache.size() + catalogSize > kSyncBuildMax) {
        scheduleVodVariantIndexBuild();
        return;
    }
    // The pool is held by a local pointer because the build below works with pointers into it.
    const std::shared_ptr<const std::vector<MediaItem>> pool = vodPool();
    buildVodVariantIndexSync(*pool, vodPoolStamp());
}

void LibraryVodIndex::scheduleVodVariantIndexBuild(bool force) {
    // One build at a time. A request made during a build can be dropped, since
    // finishVodVariantIndexBuild compares stamps at its end and starts again if the inputs moved.
    if (m_state.variantIndexBuilding || indexCurrent())
        return;
    // Category items alone don't start a build.
    const bool catalogEmpty = !m_library.catalog || m_library.catalog->empty();
    if (m_state.cache.isEmpty() && catalogEmpty)
        return;
    const LibraryShellState &shell = m_library.lifecycle().shell();
    // A normal request builds only while the app is in front and the desktop shell is active;
    // `force` passes over that test, as the restart after a stale build does.
    if (force || (shell.appForeground && shell.desktopShellActive)) {
        m_state.variantResumeTimer.cancel();
        m_state.variantResumeTimer = {};
        m_state.variantIndexDeferred = false;
        // Must be set before the coroutine is started: a QCoro task runs at once up to its first
        // suspension, so it could already have cleared the flag when detach returns.
        m_state.variantIndexBuilding = true;
        detach(finishVodVariantIndexBuild(vodPoolStamp()), kVodIndexTag);
        return;
    }
    // Only the wish is noted here; scheduleDeferredVodVariantIndexResume acts on it once the shell
    // is back.
    m_state.variantIndexDeferred = true;
}

// `stamp` must describe the inputs the maps were made from, since indexCurrent compares it with
// the live one.
void LibraryVodIndex::installMaps(std::shared_ptr<const VodVariantMaps> maps, std::int64_t stamp) {
    // The replaced maps can hold a family per title: freed off the UI loop.
    if (m_state.variants)
        releaseOnWorker(std::move(m_state.variants));
    if (m_state.retainedVariants)
        releaseOnWorker(std::move(m_state.retainedVariants));
    m_state.variants = std::move(maps);
    // With new maps in place the fallback has no use; kept, it would only hold memory.
    m_state.retainedVariants.reset();
    m_state.variantIndexStamp = stamp;
    // Counts each change of the maps, here and in invalidateVodVariantIndex, so that whatever was
    // derived from them can tell it is out of date.
    ++m_library.state().vodVariantRevision;
}

void LibraryVodIndex::buildVodVariantIndexSync(const std::vector<MediaItem> &pool, std::int64_t stamp) {
    VodVariantMaps maps = VodVariantIndex::clusterItems(pool);
    // Holds pointers into `pool`, which must stay unchanged until the sort is done.
    QHash<QString, const MediaItem *> byId;
    byId.reserve(qsizetype(pool.size()));
    for (const MediaItem &item : pool)
        byId.insert(item.id, &item);
    VodVariantMaps sorted;
    sorted.canonical = std::move(maps.canonical);
    for (const auto &[key, ids] : maps.families.entries()) {
        // A family of one has no order to settle and goes over as it is.
        if (ids.size() < 2) {
            sorted.families.insert(key, ids);
            continue;
        }
        std::vector<const MediaItem *> members;
        for (const QString &id : ids)
            if (const MediaItem *item = byId.value(id))
                members.push_back(item);
        // The stable sort leaves variants that compare equal in the order the clustering gave
        // them, so the same pool gives the same order each time.
        std::stable_sort(members.begin(), members.end(), [](const MediaItem *a, const MediaItem *b) {
            return VodGrouping::compareVariants(*a, *b) < 0;
        });
        QStringList out;
        for (const MediaItem *item : members)
            out.append(item->id);
        sorted.families.insert(key, out);
    }
    installMaps(std::make_shared<const VodVariantMaps>(std::move(sorted)), stamp);
}

// Runs one background build for the inputs that `stamp` describes. Each wait can let the cache,
// the catalogue or the sources change, so the stamp is compared again before anything is
// installed. The body may leave at several points; the lines after the try block then clear the
// building flag and decide about another run.
QCoro::Task<> LibraryVodIndex::finishVodVariantIndexBuild(std::int64_t stamp) {
    QPointer<LibraryProvider> self(&m_library);
    Stopwatch total;
    Stopwatch slice;
    bool stale = false;
    const QString label = QStringLiteral("vod-variant-index");
    // The gone test must come first: once the library is destroyed, m_state may not be touched,
    // and the short circuit prevents that.
    auto holds = [this, &self, stamp] { return !gone(self) && vodPoolStamp() == stamp; };
    // The lambda captures by reference and is itself a coroutine, so it is kept as a named local:
    // it and what it captures must live in this frame until the await below ends.
    auto body = [&]() -> QCoro::Task<> {
        // A group index build under way is let finish first. The pointer is copied because the
        // state may replace its own during the wait.
        if (m_state.groupIndexBuild && !m_state.groupIndexBuild->isDone()) {
            const std::shared_ptr<Completion> building = m_state.groupIndexBuild;
            co_await building->wait();
        }
        if (!holds())
            co_return;
        // The cache's items are lent to the worker, which copies its titles
        // (a change of the cache takes them back and makes the build stale);
        // the category items are copied here in slices; the catalogue list
        // is immutable and is read by the worker as it stands.
        const size_t categoryCount = m_state.categoryItems.size();
        std::vector<MediaItem> category;
        for (size_t i = 0; i < categoryCount; ++i) {
            // A yield below can let the list shrink or grow, and the index would no longer fit it.
            // If 500 items become 480, this throws; the size is part of the stamp, so the code
            // after the catch starts a new build.
            if (m_state.categoryItems.size() != categoryCount)
                throw std::runtime_error("the category items changed during the build");
            if (isVodMovieFamilyItem(m_state.categoryItems[i]))
                category.push_back(m_state.categoryItems[i]);
            if (uiSliceCheckDue(qsizetype(i), 31)) {
                // Only the library's life is checked after a yield: the size test at the top of
                // the loop and holds() after it cover the rest.
                co_await yieldUiIfDue(slice, label);
                if (gone(self))
                    co_return;
            }
        }
        if (!holds()) {
            releaseOnWorker(std::move(category));
            co_return;
        }
        // Remembered so that it can be compared after the worker is done. An empty cache lends
        // nothing, and the job takes the null loan as an empty list.
        const qsizetype k = m_state.cache.size();
        std::shared_ptr<VodCacheLoan> loan = k > 0 ? m_state.cache.lend() : nullptr;
        QCoro::Task<VodPoolBuild> building =
            buildVodPoolInIsolate(std::move(loan), m_library.catalog, std::move(category));
        VodPoolBuild built = co_await building;
        // The wait for the worker was not time spent on the UI loop, so the slice starts anew.
        slice.reset();
        // `stale` needn't be set here: the stamp comparison at the end finds the same difference.
        if (!holds()) {
            releaseOnWorker(std::move(built.pool));
            releaseOnWorker(std::move(built.maps));
            co_return;
        }
        // A null pool means the loan was taken back. That can happen with the stamp unchanged,
        // since replaceVodCacheItem doesn't raise cacheRevision itself, so the flag has to carry
        // the need for another run.
        if (!built.pool || m_state.cache.size() != k) {
            releaseOnWorker(std::move(built.pool));
            releaseOnWorker(std::move(built.maps));
            stale = true;
            co_return;
        }
        // Read before the pool is moved away, for the log line below.
        const size_t poolSize = built.pool->size();
        if (m_state.poolCache)
            releaseOnWorker(std::move(m_state.poolCache));
        m_state.poolCache = std::move(built.pool);
        // The stamp from the start is still the live one, as holds() has just shown with no wait
        // since.
        m_state.poolCacheStamp = stamp;
        installMaps(std::move(built.maps), stamp);
        m_state.variantIndexBuiltAtMs = m_library.clock().monotonicMs();
        m_state.variantIndexDeferred = false;
        // Lets the UI loop run between installing the maps and the home shelf work, which is why
        // the library's life is tested again.
        co_await pumpUi(label);
        if (gone(self))
            co_return;
        m_library.home().invalidateHomeShelfCaches();
        m_library.notifyListenersAfterIdle();
        KivoLog::slow(kVodIndexTag,
                      QStringLiteral("variant index in %1ms items=%2 isolate=true").arg(total.elapsedMs()).arg(poolSize),
                      total.elapsedMs());
    };
    // An exception ends the body but not this coroutine, so the building flag is still cleared
    // below. Left set, it would block later builds.
    try {
        QCoro::Task<> running = UiStallWatchdog::span(QStringLiteral("vod-index"), body);
        co_await running;
    } catch (const std::exception &e) {
        if (!gone(self))
            KivoLog::w(kVodIndexTag, QStringLiteral("variant index build failed"), QString::fromUtf8(e.what()));
    }
    if (gone(self))
        co_return;
    // Cleared before the calls below, as both return at once while it is set.
    m_state.variantIndexBuilding = false;
    // Forced, so the restart also goes ahead while the shell is away. After a failure with
    // unchanged inputs there is no forced retry; only a deferral noted meanwhile leads to one.
    if (stale || vodPoolStamp() != stamp)
        scheduleVodVariantIndexBuild(true);
    else if (m_state.variantIndexDeferred)
        scheduleDeferredVodVariantIndexResume(QStringLiteral("index-finally"));
}

// ---- Deferred resume

void LibraryVodIndex::noteShellAway(bool background) {
    // A waiting resume is cancelled on each way out of the shell; the return has to schedule it
    // again.
    m_state.variantResumeTimer.cancel();
    m_state.variantResumeTimer = {};
    const std::int64_t now = m_library.clock().monotonicMs();
    if (background) {
        // Going to the background defers only what is already building or deferred, and doesn't
        // look for missing work.
        if (m_state.variantIndexBuilding || m_state.variantIndexDeferred) {
            m_state.variantIndexDeferred = true;
            // The first departure counts: a blur at 10 s followed by the background at 40 s keeps
            // 10 s, so the whole absence is measured.
            if (!m_state.shellAwaySinceMs)
                m_state.shellAwaySinceMs = now;
        }
        return;
    }
    // Without `background` the start is set anew each time, and a missing index for a cache with
    // items is noted as work for later.
    m_state.shellAwaySinceMs = now;
    if (m_state.variantIndexBuilding || (!indexCurrent() && !m_state.cache.isEmpty()))
        m_state.variantIndexDeferred = true;
}

void LibraryVodIndex::scheduleDeferredVodVariantIndexResume(const QString &reason,
                                                            std::optional<std::int64_t> blurredForMs) {
    if (m_state.variantIndexBuilding)
        return;
    if (indexCurrent()) {
        m_state.variantIndexDeferred = false;
        return;
    }
    const LibraryShellState &shell = m_library.lifecycle().shell();
    if (!m_state.variantIndexDeferred || !shell.appForeground || !shell.desktopShellActive)
        return;
    // An absence of unknown length is treated as a long one, so it gets the longer delay.
    std::int64_t awayMs = kLongResumeMs;
    // A duration given by the caller wins over the one measured here.
    if (blurredForMs)
        awayMs = *blurredForMs;
    else if (m_state.shellAwaySinceMs)
        awayMs = m_library.clock().monotonicMs() - *m_state.shellAwaySinceMs;
    // An absence of exactly kLongResumeMs already counts as long.
    const std::int64_t delayMs = awayMs < kLongResumeMs ? kShortResumeMs : kLongResumeMs;
    // A repeated call replaces the waiting timer, so at most one resume is pending.
    m_state.variantResumeTimer.cancel();
    KivoLog::i(kVodIndexTag, QStringLiteral("variant index resume delayed %1s after %2 (away=%3s)")
                                 .arg(delayMs / 1000)
                                 .arg(reason)
                                 .arg(awayMs / 1000));
    m_state.variantResumeTimer = m_library.clock().callAfter(delayMs, &m_library, [this] {
        // The timer has fired, so its handle is emptied before the build is tried.
        m_state.variantResumeTimer = {};
        resumeDeferredVodVariantIndex();
    });
}

void LibraryVodIndex::resumeDeferredVodVariantIndex() {
    const LibraryShellState &shell = m_library.lifecycle().shell();
    // Tested again because the shell may have changed during the delay. Leaving here keeps the
    // deferred flag, so a later return can still resume.
    if (m_library.isDisposed() || !m_state.variantIndexDeferred || !shell.appForeground ||
        !shell.desktopShellActive || m_state.variantIndexBuilding)
        return;
    m_state.variantIndexDeferred = false;
    if (indexCurrent())
        return;
    // This absence is dealt with; the next one is measured from its own start.
    m_state.shellAwaySinceMs.reset();
    scheduleVodVariantIndexBuild();
}

// ---- Keys

bool LibraryVodIndex::earlyPaintGuard() const {
    // True only while the home reveal is unsettled and the catalogue is large. familyKeyLookup
    // then starts no build and makes no identity lookup, so the first paint isn't held up.
    const qsizetype catalogSize = m_library.catalog ? qsizetype(m_library.catalog->size()) : 0;
    return !m_library.lifecycle().homeRevealSettled() && catalogSize >= kSyncBuildMax;
}

std::optional<QString> LibraryVodIndex::canonicalVodGroupKey(const MediaItem &item) {
    const FamilyKeyLookup lookup = familyKeyLookup();
    // The aliases are worked out only for an item without a key, because canonicalGroupKeyIn
    // doesn't read them otherwise.
    const std::optional<QString> key = VodGrouping::groupKey(item);
    return canonicalGroupKeyIn(lookup, key, key ? QStringList() : VodGrouping::nameGroupAliases(item));
}

// Gathers once what canonicalGroupKeyIn needs, so that one lookup can serve many items.
LibraryVodIndex::FamilyKeyLookup LibraryVodIndex::familyKeyLookup() {
    FamilyKeyLookup lookup;
    if (!earlyPaintGuard()) {
        ensureVodVariantIndex();
        lookup.identity = catalogIdentityLookup();
    }
    // Read after ensureVodVariantIndex, which may have just replaced the maps. The shared pointer
    // keeps them alive behind the raw `maps` for as long as the lookup exists.
    lookup.mapsOwner = m_state.variants ? m_state.variants : m_state.retainedVariants;
    lookup.maps = lookup.mapsOwner.get();
    return lookup;
}

std::optional<QString> LibraryVodIndex::canonicalGroupKeyIn(const FamilyKeyLookup &lookup,
                                                            const std::optional<QString> &groupKey,
                                                            const QStringList &aliases) {
    const VodVariantMaps *maps = lookup.maps;
    const VodCatalogIdentity *identity = lookup.identity.get();
    // The variant maps are asked before the catalogue identities, so an answer from the index wins
    // where both have one.
    auto find = [&](const QString &key) -> std::optional<QString> {
        if (maps)
            if (const QString *family = maps->canonical.find(key))
                return *family;
        if (identity)
            if (const auto it = identity->aliasToIdentity.constFind(key); it != identity->aliasToIdentity.constEnd())
                return *it;
        return std::nullopt;
    };
    // An item's own key is never lost: with k1 mapped to k9 the result is k9, and with no entry it
    // is k1. An alias, by contrast, counts only if it is found, and the first one found decides.
    if (groupKey)
        return find(*groupKey).value_or(*groupKey);
    for (const QString &alias : aliases)
        if (std::optional<QString> found = find(alias))
            return found;
    return std::nullopt;
}

std::shared_ptr<const VodCatalogIdentity> LibraryVodIndex::catalogIdentityLookup() {
    // The cache revision is left out because only the catalogue and the source list are stamped,
    // so cache changes don't force this walk. Visibility is read in the walk but not stamped: a
    // change that leaves both lists in place shows only after invalidateVodVariantIndex has
    // dropped the lookup.
    Fnv1a64 h;
    h.addUInt64(std::uint64_t(m_library.catalog ? m_library.catalog->size() : 0));
    h.addUInt64(vodListIdentityBits(m_library.catalog.get()));
    h.addUInt64(vodListIdentityBits(m_library.sources().list().get()));
    const std::int64_t stamp = std::int64_t(h.value & 0x7fffffffffffffffULL);
    if (m_state.catalogIdentity && m_state.catalogIdentityStamp == stamp)
        return m_state.catalogIdentity;
    auto out = std::make_shared<VodCatalogIdentity>();
    QHash<QString, QSet<QString>> owners;
    QStringList aliasOrder;
    if (m_library.catalog)
        for (const MediaItem &item : *m_library.catalog) {
            if (!isVodMovieFamilyItem(item) || !isSourceVodContentVisible(item.sourceId))
                continue;
            const std::optional<QString> key = VodGrouping::groupKey(item);
            // Items are filed under their key and under each year alias, so catalogByKey can be
            // asked with either.
            if (key)
                out->catalogByKey[*key].append(item);
            // Only identity keys may claim an alias; an item with another kind of key is filed but
            // gives the alias no owner.
            const bool identityKey = key && VodGrouping::isIdentityGroupKey(*key);
            for (const QString &alias : vodYearAliasesOf(item)) {
                out->catalogByKey[alias].append(item);
                if (identityKey) {
                    if (!owners.contains(alias))
                        aliasOrder.append(alias);
                    owners[alias].insert(*key);
                }
            }
        }
    // An alias is mapped only if it has one owner. Claimed by A alone it leads to A; claimed by A
    // and B it is left out, as picking one would merge different titles.
    for (const QString &alias : std::as_const(aliasOrder))
        if (const QSet<QString> &set = owners[alias]; set.size() == 1)
            out->aliasToIdentity.insert(alias, *set.cbegin());
    m_state.catalogIdentity = out;
    m_state.catalogIdentityStamp = stamp;
    return out;
}

// ---- Visibility

bool LibraryVodIndex::isSourceVodContentVisible(const std::optional<QString> &sourceId) const {
    // Items without a source and local ones answer to no source setting and are always visible.
    if (!sourceId || sourceId->isEmpty() || *sourceId == LibraryStore::kLocalSourceId)
        return true;
    if (m_library.parentalLock && m_library.parentalLock->isSourceIdHidden(sourceId))
        return false;
    // A source that isn't in the list passes here; isListedVodSourceVisible is the stricter test.
    // The vodEnabled switch counts for Xtream sources only.
    const IptvSource *source = m_library.sources().sourceById(*sourceId);
    if (source && (!source->enabled || (source->type == IptvSourceType::xtream && !source->vodEnabled)))
        return false;
    return true;
}

bool LibraryVodIndex::isListedVodSourceVisible(const std::optional<QString> &sourceId) const {
    if (!isSourceVodContentVisible(sourceId))
        return false;
    if (!sourceId || sourceId->isEmpty() || *sourceId == LibraryStore::kLocalSourceId)
        return true;
    // An unlisted source is refused only once the sources are known. Before that every source
    // would look unlisted, and all its titles would vanish.
    if (m_library.sources().sourcesKnown() && !m_library.sources().sourceById(*sourceId))
        return false;
    return true;
}

std::optional<QStringList> LibraryVodIndex::vodAllowedSourceIds(const std::optional<QStringList> &sourceKeys) const {
    // Keys given by the caller are returned as they are, without a visibility test.
    if (sourceKeys)
        return *sourceKeys;
    QStringList ids;
    for (const IptvSource &source : *m_library.sources().list())
        if (LibraryVod::sourceContributesVod(source) && isSourceVodContentVisible(source.id))
            ids.append(source.id);
    // An empty list says that no source is allowed, while no value says that the sources aren't
    // known yet. Callers must keep the two apart.
    if (ids.isEmpty())
        return m_library.sources().sourcesKnown() ? std::optional<QStringList>(QStringList()) : std::nullopt;
    return ids;
}

// ---- Invalidation

void LibraryVodIndex::touchVodCache() {
    // The new revision changes vodPoolStamp, so a build under way will find itself out of date.
    // What is derived from the cache is dropped below; no new build is started here.
    ++m_state.cacheRevision;
    m_vod.groups().dropForCacheChange();
    releaseOnWorker(std::move(m_state.poolCache));
    m_state.poolCacheStamp = -1;
    LibraryState &st = m_library.state();
    st.catalogGroupBucketsCache.reset();
    st.catalogGroupBucketsHash = -1;
    st.vodCategoriesCache.reset();
    st.seriesCategoriesCache.reset();
    st.onDemandCategoriesStamp = -1;
    releaseOnWorker(std::move(m_state.searchHay));
    m_state.searchHayRevision.reset();
    // The test matters when the cache changes twice before a rebuild: the second time `variants`
    // is null, and moving it regardless would wipe the retained maps.
    if (m_state.variants) {
        m_state.retainedVariants = std::move(m_state.variants);
        m_state.variants.reset();
    }
}

void LibraryVodIndex::invalidateVodVariantIndex() {
    if (m_state.variants) {
        m_state.retainedVariants = std::move(m_state.variants);
        m_state.variants.reset();
    }
    // Also needed beside the epoch: the maps are gone, and no live stamp can equal -1.
    m_state.variantIndexStamp = -1;
    // The inputs may be the same as before, and without a new epoch their stamp would be too, so a
    // running build would install its outdated result.
    ++m_state.variantEpoch;
    ++m_library.state().vodVariantRevision;
    releaseOnWorker(std::move(m_state.poolCache));
    m_state.poolCacheStamp = -1;
    m_state.catalogIdentity.reset();
    m_state.catalogIdentityStamp = -1;
    m_library.home().invalidateHomeShelfCaches();
    // A build under way needs no request: it finds the changed stamp and restarts itself.
    if (!m_state.variantIndexBuilding)
        scheduleVodVariantIndexBuild();
}

// Swaps one item and patches the search text and group index to match, without raising
// cacheRevision, so the large derived tables aren't thrown away for a single title.
void LibraryVodIndex::replaceVodCacheItem(const MediaItem &item) {
    // The old group must be read before the insert, which replaces the item this pointer refers
    // to.
    const MediaItem *old = m_state.cache.find(item.id);
    const std::optional<QString> oldGroup = old ? old->group : std::nullopt;
    m_state.cache.insert(item);
    // Only a search table made for the present revision is patched; an older one would look
    // current without being so.
    if (m_state.searchHay && m_state.searchHayRevision == m_state.cacheRevision) {
        // The table is copied and exchanged, not changed in place, so whoever still holds the old
        // one sees it unaltered.
        auto hay = std::make_shared<QHash<QString, QString>>(*m_state.searchHay);
        hay->insert(item.id, IptvSearchQuery::hayForItem(item, &vodIndexDisplayTitle));
        releaseOnWorker(std::exchange(m_state.searchHay, std::move(hay)));
    }
    if (m_state.groupIndex) {
        // An item without a group stays in the group it had: no new group and old group "Drama"
        // gives "Drama"; with neither, the empty name is used.
        const QString group = item.group.value_or(oldGroup.value_or(QString()));
        // A group the index doesn't hold is left alone rather than added with this one item.
        if (const QList<MediaItem> *list = m_state.groupIndex->find(group)) {
            QList<MediaItem> copy = *list;
            const auto at = std::find_if(copy.begin(), copy.end(), [&](const MediaItem &m) { return m.id == item.id; });
            if (at != copy.end())
                *at = item;
            else
                copy.append(item);
            auto index = std::make_shared<VodGroupIndex>(*m_state.groupIndex);
            index->insert(group, std::move(copy));
            releaseOnWorker(std::exchange(m_state.groupIndex, std::move(index)));
        }
    }
}

namespace {

// `older` with `newer` laid over it, then the plan's families and canonical
// keys over both. Pure; runs on any thread.
VodVariantMaps layPlanOver(const std::shared_ptr<const VodVariantMaps> &older,
                           const std::shared_ptr<const VodVariantMaps> &newer,
                           const InsertionOrderedMap<QStringList> &families,
                           const InsertionOrderedMap<QString> &canonical) {
    VodVariantMaps merged;
    if (older)
        merged = *older;
    // Only with both sets present is a key-by-key merge needed; otherwise the one that exists is
    // copied whole.
    if (newer) {
        if (!older) {
            merged = *newer;
        } else {
            for (const auto &[key, ids] : newer->families.entries())
                merged.families.insert(key, ids);
            for (const auto &[key, family] : newer->canonical.entries())
                merged.canonical.insert(key, family);
        }
    }
    // A plan entry replaces the ids under its key and doesn't join them, so the members kept from
    // other sources must already be in `families`; mergePlanMembers sees to that.
    for (const auto &[key, ids] : families.entries())
        merged.families.insert(key, ids);
    for (const auto &[key, family] : canonical.entries())
        merged.canonical.insert(key, family);
    return merged;
}

// The source of each catalogue id, the first item of an id winning. Runs on any thread.
QHash<QString, std::optional<QString>> sourcesById(const std::vector<MediaItem> &items) {
    QHash<QString, std::optional<QString>> out;
    out.reserve(qsizetype(items.size()));
    for (const MediaItem &item : items)
        if (!out.contains(item.id))
            out.insert(item.id, item.sourceId);
    return out;
}

// The source of a cached id and whether the cache holds it; false when the
// cache can no longer be read.
using PlanCacheLookup = std::function<bool(const QString &, std::optional<QString> &, bool &)>;

// Where the ids the cache does not hold are looked up, in this order.
struct PlanMemberLookups {
    QHash<QString, std::optional<QString>> category;
    std::shared_ptr<const std::vector<MediaItem>> catalog;
    // Which source each id came from, as recorded by the merges of plans; the last resort for ids
    // found in none of the lists.
    QHash<QString, QString> memberSources;
};

// Per key of the plan, the old members of other sources, then the plan's
// members, de-duplicated, into `members`. False when the cache could not be
// read to the end. Runs on any thread.
bool mergePlanMembers(const QList<InsertionOrderedMap<QStringList>::Entry> &planFamilies,
                      const std::shared_ptr<const VodVariantMaps> &older,
                      const std::shared_ptr<const VodVariantMaps> &newer, const QString &sourceId,
                      const PlanCacheLookup &inCache, const PlanMemberLookups &lookups,
                      InsertionOrderedMap<QStringList> &members) {
    // Made at the first id that neither the cache nor the category items know, since it walks the
    // whole catalogue; many merges never need it.
    std::optional<QHash<QString, std::optional<QString>>> catalogSources;
    for (const auto &entry : planFamilies) {
        const QString &key = entry.first;
        const QStringList &planIds = entry.second;
        // The newer maps decide for a key they hold; the older ones are asked only for keys
        // missing there.
        const QStringList *old = newer ? newer->families.find(key) : nullptr;
        if (!old && older)
            old = older->families.find(key);
        QStringList kept;
        QSet<QString> seen;
        if (old) {
            for (const QString &id : *old) {
                // Ids the plan lists again are skipped here and added after the kept ones, in the
                // plan's order.
                if (planIds.contains(id) || seen.contains(id))
                    continue;
                std::optional<QString> source;
                bool known = false;
                if (!inCache(id, source, known))
                    return false;
                // "Known" is separate from the source because an item can be held without one;
                // such an item ends the search with no source.
                if (!known) {
                    if (const auto it = lookups.category.constFind(id); it != lookups.category.constEnd()) {
                        source = *it;
                        known = true;
                    }
                }
                if (!known && lookups.catalog) {
                    if (!catalogSources)
                        catalogSources = sourcesById(*lookups.catalog);
                    if (const auto it = catalogSources->constFind(id); it != catalogSources->constEnd()) {
                        source = *it;
                        known = true;
                    }
                }
                // An id found nowhere keeps an empty source, which differs from sourceId, so it
                // stays in the family.
                if (!known)
                    if (const auto it = lookups.memberSources.constFind(id); it != lookups.memberSources.constEnd())
                        source = *it;
                // The plan speaks for its whole source, so an old member of that source that it
                // doesn't list goes. With a1, b1, a2 in the family and a plan for A of a2, a3, the
                // result is b1, a2, a3.
                if (source == sourceId)
                    continue;
                seen.insert(id);
                kept.append(id);
            }
        }
        for (const QString &id : planIds)
            if (!seen.contains(id)) {
                seen.insert(id);
                kept.append(id);
            }
        members.insert(key, std::move(kept));
    }
    return true;
}

} // namespace

// `plan` is a reference that is still read after the waits, so the caller must keep it alive until
// the task ends.
QCoro::Task<> LibraryVodIndex::mergePackedVodVariantIndex(const VodIngestPlan &plan, QString sourceId) {
    QPointer<LibraryProvider> self(&m_library);
    const QString label = QStringLiteral("vod-plan-merge");
    const QList<InsertionOrderedMap<QStringList>::Entry> planFamilies = plan.families.entries();
    Stopwatch slice;
    qsizetype step = 0;
    // The plan's ids are recorded on a worker, in a table grown there at
    // once (growing it here rehashes it in one go), with room made for the
    // merged families; the table is taken if no other merge recorded meanwhile.
    InsertionOrderedMap<QStringList> room;
    {
        // A changed revision after the wait shows that another merge wrote to the table meanwhile.
        const std::uint64_t recordedBefore = m_memberSourcesRevision;
        // The captured table shares its data with the member until `reserve` detaches it, so the
        // deep copy is made on the worker too.
        auto recording = [base = m_memberSources, planFamilies, sourceId]() mutable {
            qsizetype extra = 0;
            for (const auto &entry : planFamilies)
                extra += entry.second.size();
            base.reserve(base.size() + extra);
            for (const auto &entry : planFamilies)
                for (const QString &id : entry.second)
                    base.insert(id, sourceId);
            InsertionOrderedMap<QStringList> made;
            made.reserve(planFamilies.size());
            return std::make_pair(std::move(base), std::move(made));
        };
        QCoro::Task<std::pair<QHash<QString, QString>, InsertionOrderedMap<QStringList>>> recorded =
            kivoCompute(std::move(recording), label);
        std::pair<QHash<QString, QString>, InsertionOrderedMap<QStringList>> made = co_await recorded;
        if (gone(self))
            co_return;
        QHash<QString, QString> next = std::move(made.first);
        room = std::move(made.second);
        if (m_memberSourcesRevision == recordedBefore) {
            std::swap(m_memberSources, next);
            // After the swap `next` holds the old table, which is freed off the UI loop.
            releaseOnWorker(std::move(next));
        } else {
            releaseOnWorker(std::move(next));
            // Taking the worker's table would lose the ids the other merge recorded, so the plan's
            // ids are added to the live one instead, with pauses for the UI.
            for (const auto &entry : planFamilies) {
                for (const QString &id : entry.second)
                    m_memberSources.insert(id, sourceId);
                if (uiSliceCheckDue(step++, 63)) {
                    co_await yieldUiIfDue(slice, label);
                    if (gone(self))
                        co_return;
                }
            }
        }
        ++m_memberSourcesRevision;
        slice.reset();
    }
    // The members are merged and laid over the index on a worker, which
    // reads the cache through a loan. A change of the index, the catalogue
    // or the cache during the work is another base: the work starts again,
    // and the last try runs here in one go.
    constexpr int kTries = 3;
    for (int attempt = 1;; ++attempt) {
        const bool lastTry = attempt == kTries;
        // Holding the base pointers keeps the objects alive, so no new object can take their
        // address, and equal pointers in baseHolds mean the same maps and catalogue. The cache
        // isn't compared there; its changes show through the loan.
        const std::shared_ptr<const VodVariantMaps> older = m_state.retainedVariants;
        const std::shared_ptr<const VodVariantMaps> newer = m_state.variants;
        const std::shared_ptr<const std::vector<MediaItem>> catalog = m_library.catalog;
        auto baseHolds = [&] {
            return m_state.retainedVariants == older && m_state.variants == newer && m_library.catalog == catalog;
        };
        PlanMemberLookups lookups;
        lookups.catalog = catalog;
        lookups.memberSources = m_memberSources;
        if (!m_state.categoryItems.empty())
            lookups.category = sourcesById(m_state.categoryItems);
        // The first try fills the room made on the worker.
        InsertionOrderedMap<QStringList> members = std::move(room);
        // Later tries begin with an empty map, so nothing from a failed one carries over.
        room = InsertionOrderedMap<QStringList>();
        // There is no wait between reading the base and installing the result, so nothing can
        // change in between and this try can't be outrun. The cache is read directly, so the
        // lookup can't fail and the return value isn't needed.
        if (lastTry) {
            const VodCacheMap &cache = m_state.cache;
            PlanCacheLookup inCache = [&cache](const QString &id, std::optional<QString> &source, bool &held) {
                const MediaItem *item = cache.find(id);
                held = item != nullptr;
                if (item)
                    source = item->sourceId;
                return true;
            };
            mergePlanMembers(planFamilies, older, newer, sourceId, inCache, lookups, members);
            VodVariantMaps merged = layPlanOver(older, newer, members, plan.canonical);
            installMaps(std::make_shared<const VodVariantMaps>(std::move(merged)), vodPoolStamp());
        } else {
            std::shared_ptr<VodCacheLoan> loan = m_state.cache.isEmpty() ? nullptr : m_state.cache.lend();
            auto merging = [loan, planFamilies, older = older, newer = newer, sourceId, lookups = std::move(lookups),
                            members = std::move(members), canonical = plan.canonical]() mutable {
                PlanCacheLookup inCache = [&loan](const QString &id, std::optional<QString> &source, bool &held) {
                    held = false;
                    // Without a loan the cache was empty: the id is reported as not held and the
                    // read as good. False comes only from a loan that was taken back.
                    return !loan || loan->sourceOf(id, source, held);
                };
                const bool read = mergePlanMembers(planFamilies, older, newer, sourceId, inCache, lookups, members);
                // Given back before the maps are laid over each other, since that step no longer
                // reads the cache.
                if (loan)
                    loan->giveBack();
                std::optional<VodVariantMaps> merged;
                if (read)
                    merged = layPlanOver(older, newer, members, canonical);
                // What the work held is let go here, not on the UI loop.
                members = InsertionOrderedMap<QStringList>();
                lookups = PlanMemberLookups{};
                older.reset();
                newer.reset();
                loan.reset();
                return merged;
            };
            QCoro::Task<std::optional<VodVariantMaps>> building = kivoCompute(std::move(merging), label);
            std::optional<VodVariantMaps> merged = co_await building;
            if (gone(self))
                co_return;
            // No result means the cache changed while it was being read; the next try starts from
            // the new state.
            if (!merged)
                continue;
            // The index or the catalogue was replaced during the work, and installing this result
            // would undo that change.
            if (!baseHolds()) {
                releaseOnWorker(std::move(*merged));
                continue;
            }
            // The stamp is taken now, not at the start of the merge, because the maps are to count
            // as current for the pool as it stands.
            installMaps(std::make_shared<const VodVariantMaps>(std::move(*merged)), vodPoolStamp());
        }
        m_state.variantIndexBuiltAtMs = m_library.clock().monotonicMs();
        // The merged maps are current, so a deferred build has nothing left to do.
        m_state.variantIndexDeferred = false;
        co_return;
    }
}

// Asks the cache by id first, then walks the category items and the catalogue, so a miss costs a
// pass over both. The pointer leads into those containers: use it before they can change, and
// don't keep it across a wait.
const MediaItem *LibraryVodIndex::itemById(const QString &id) const {
    if (const MediaItem *item = m_state.cache.find(id))
        return item;
    for (const MediaItem &item : m_state.categoryItems)
        if (item.id == id)
            return &item;
    if (m_library.catalog)
        for (const MediaItem &item : *m_library.catalog)
            if (item.id == id)
                return &item;
    return nullptr;
}

} // namespace kivo
