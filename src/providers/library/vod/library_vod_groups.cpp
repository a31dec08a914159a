// The VOD group index and the home previews: the in-memory build over the
// cache, the coalesced database-backed rebuild, the previews and per-source
// group names read from the database, and the home preview query.
#include "providers/library/vod/library_vod_groups.h"

#include "compat/detach.h"
#include "compat/release_on_worker.h"
#include "compat/ui_yield.h"
#include "core/stable_hash.h"
#include "models/iptv_source.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/home/library_home_snapshot.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_index.h"
#include "services/background/completion.h"
#include "services/database/vod_catalog_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/ui_stall_watchdog.h"
#include "services/iptv/vod_grouping.h"
#include "services/parental/parental_lock_provider.h"
#include "sync_worker/sync_scheduler_state.h"

#include <algorithm>

namespace kivo {

namespace {

const QString kVodGroupsTag = QStringLiteral("vod");

bool isSeriesPreviewItem(const MediaItem &item) {
    return item.kind == MediaKind::series;
}

bool isFilmPreviewItem(const MediaItem &item) {
    return item.kind == MediaKind::vod && !item.seasonNumber && !item.episodeNumber &&
           (!item.seriesId || item.seriesId->trimmed().isEmpty());
}

// The address serves purely as an identity value for the preview key and is never turned back into
// a pointer. It tells one list object from another, not their contents.
std::uint64_t vodGroupsListBits(const void *p) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
}

// The order of VodGrouping::compareForHome (higher affinity first, then the
// display title), with each title's affinity and lower-cased display title
// worked out once instead of at every comparison.
void stableSortForHome(std::vector<MediaItem> &items, const QStringList &langs) {
    // Zero or one item is already in order, so no titles are worked out.
    if (items.size() < 2)
        return;
    // Each entry points into items, so that vector must not grow or shrink until the sorted copy
    // has been built.
    struct Keyed {
        int affinity;
        QString title;
        MediaItem *item;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(items.size());
    for (MediaItem &item : items)
        keyed.push_back(Keyed{VodGrouping::localeAffinity(item, std::nullopt, langs),
                              VodGrouping::displayTitle(item).toLower(), &item});
    // A title of affinity 2 comes before one of affinity 1 whatever their names; at equal affinity
    // "alien" comes before "brazil". Source id and then item id settle equal titles, so the result
    // does not depend on the order the items arrived in.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.affinity != b.affinity)
            return a.affinity > b.affinity;
        if (const int t = a.title.compare(b.title))
            return t < 0;
        // An item without a source compares as an empty string and so comes ahead of items that
        // name one.
        if (const int s = a.item->sourceId.value_or(QString()).compare(b.item->sourceId.value_or(QString())))
            return s < 0;
        return a.item->id.compare(b.item->id) < 0;
    });
    // The items are moved out through the pointers in sorted order. What remains in the input is
    // moved-from, which is why the whole vector is replaced afterwards.
    std::vector<MediaItem> sorted;
    sorted.reserve(items.size());
    for (const Keyed &k : keyed)
        sorted.push_back(std::move(*k.item));
    items = std::move(sorted);
}

} // namespace

LibraryVodGroups::LibraryVodGroups(LibraryProvider &library, LibraryVod &vod)
    : m_library(library), m_vod(vod), m_state(vod.state()) {}

// The answer is true when a lock provider exists, its state is not open and its adult-source
// hiding is on. Without a provider it is false. The database reads below take this value as an
// argument, so it is worked out afresh for each refresh.
bool LibraryVodGroups::excludeAdult() const {
    const ParentalLockProvider *lock = m_library.parentalLock.data();
    return lock && lock->state() != ParentalLockProvider::State::open && lock->hideSourceAdult();
}

// The revision stamp is optional: after a reset it equals no cache revision, so an index without a
// stamp counts as out of date even if one is still held.
bool LibraryVodGroups::groupIndexCurrent() const {
    return m_state.groupIndex && m_state.groupIndexRevision == m_state.cacheRevision;
}

// A build already under way is not stopped here. It compares its own revision with the cache's as
// it goes and gives up once they differ.
void LibraryVodGroups::dropForCacheChange() {
    // They can hold every item of the cache: freed off the UI loop.
    releaseOnWorker(std::move(m_state.groupIndex));
    m_state.groupIndexRevision.reset();
    releaseOnWorker(std::move(m_state.moviePreview));
    releaseOnWorker(std::move(m_state.seriesPreview));
    // An emptied answer has no item list, so the next vodPreview call works its result out again
    // whatever its key.
    m_state.moviePreviewCache = {};
    m_state.seriesPreviewCache = {};
}

// The flag holds back new rebuilds, ends the pass loop and cuts a running pass short at its next
// check. Clearing it starts nothing; a rebuild must be asked for again.
void LibraryVodGroups::clearVodGroupIndexAbort() {
    m_library.state().vodGroupIndexAbort = false;
}

// ---- In-memory build

void LibraryVodGroups::scheduleVodGroupIndexBuild() {
    if (m_state.groupIndexBuilding || groupIndexCurrent() || m_state.cache.isEmpty())
        return;
    // This is set before the detach because a QCoro task runs at once up to its first suspension.
    // A second request then finds the flag and returns instead of starting a parallel build.
    m_state.groupIndexBuilding = true;
    auto done = std::make_shared<Completion>();
    m_state.groupIndexBuild = done;
    // The lambda captures nothing and takes its values as parameters. Parameters are copied into
    // the coroutine frame, while captures would live in the lambda object, which is destroyed when
    // this method returns.
    auto run = [](LibraryVodGroups *groups, QStringList langs, int revision,
                  std::shared_ptr<Completion> done) -> QCoro::Task<> {
        QCoro::Task<> building = groups->finishVodGroupIndexBuild(std::move(langs), revision);
        // The build returns normally when it is cancelled or when it catches a standard exception,
        // so the completion is reached on those paths too. A finished completion therefore does
        // not prove that a new index was installed.
        co_await building;
        done->complete();
    };
    detach(run(this, m_library.locale().preferredContentLangs(), m_state.cacheRevision, done), kVodGroupsTag);
}

// The list must already be in home order. The search stops at the first kept item that ranks after
// the new one, so an item that ties goes behind those already there.
void LibraryVodGroups::vodPreviewInsert(std::vector<MediaItem> &list, const MediaItem &item,
                                        const QStringList &langs) {
    const auto at = std::find_if(list.begin(), list.end(), [&](const MediaItem &kept) {
        return VodGrouping::compareForHome(kept, item, langs) > 0;
    });
    const auto position = at - list.begin();
    // With 64 items kept, a title that ranks after all of them gets position 64 and is turned away
    // before it is copied. One that belongs at position 10 is inserted, and the 65th item drops
    // off the end.
    if (position >= kPreviewCap)
        return;
    list.insert(at, item);
    if (qsizetype(list.size()) > kPreviewCap)
        list.pop_back();
}

// Walks a snapshot of the cache's ids in slices on the UI loop, collecting groups and both preview
// lists in locals. Nothing is published until the walk ends with the cache still at the given
// revision, so readers never see a half-built index.
QCoro::Task<> LibraryVodGroups::finishVodGroupIndexBuild(QStringList langs, int revision) {
    QPointer<LibraryProvider> self(&m_library);
    try {
        // The hash has no useful order, so the names are also listed as they first appear. Items
        // in groups B, A, B give the index order B, A.
        QStringList order;
        QHash<QString, QList<MediaItem>> byGroup;
        std::vector<MediaItem> films;
        std::vector<MediaItem> series;
        Stopwatch slice;
        const QStringList keys = m_state.cache.ids();
        const qsizetype k = keys.size();
        // The clock is read every 64 items, or every 32 above 50,000 ids. A yield needs both that
        // count and at least 8 ms spent in the slice, so a small cache may finish without one.
        const qsizetype interval = k > 50'000 ? 32 : 64;
        qsizetype counted = 0;
        for (const QString &key : keys) {
            // The cache can change while the walk is suspended, so this is tested before every
            // lookup. A cancelled build does not restart itself; a later request has to schedule
            // the next one.
            if (m_state.cacheRevision != revision) {
                m_state.groupIndexBuilding = false;
                co_return;
            }
            // The pointer leads into the cache and is used up before the next suspension.
            // Everything kept beyond that is a copy.
            const MediaItem *item = m_state.cache.find(key);
            if (!item)
                continue;
            // Items without a group are gathered under the empty name rather than left out.
            const QString group = item->group.value_or(QString());
            auto at = byGroup.find(group);
            if (at == byGroup.end()) {
                order.append(group);
                at = byGroup.insert(group, {});
            }
            at->append(*item);
            if (isSeriesPreviewItem(*item))
                vodPreviewInsert(series, *item, langs);
            else if (isFilmPreviewItem(*item))
                vodPreviewInsert(films, *item, langs);
            if (++counted % interval == 0 && slice.elapsedMs() >= 8) {
                co_await yieldAfterWorkerChunk();
                // The provider owns the state used here, so this test comes before anything else
                // is touched after a suspension.
                if (gone(self))
                    co_return;
                slice.reset();
            }
        }
        // The last item may have ended with a yield, after which the test inside the loop does not
        // run again.
        if (m_state.cacheRevision != revision) {
            m_state.groupIndexBuilding = false;
            co_return;
        }
        // The revision can stay the same while items are added, as the hydration merge inserts
        // straight into the cache. A size other than the snapshot's means the walk missed
        // something, so a new build starts. The flag is cleared first because the scheduler
        // returns at once while it is set.
        if (m_state.cache.size() != k) {
            m_state.groupIndexBuilding = false;
            scheduleVodGroupIndexBuild();
            co_return;
        }
        auto index = std::make_shared<VodGroupIndex>();
        for (const QString &group : std::as_const(order))
            index->insert(group, byGroup.take(group));
        // The old index can hold a copy of the whole catalogue, so its release is left to a
        // worker.
        releaseOnWorker(std::exchange(m_state.groupIndex, std::move(index)));
        m_state.groupIndexRevision = revision;
        m_state.moviePreview = std::make_shared<const std::vector<MediaItem>>(std::move(films));
        m_state.seriesPreview = std::make_shared<const std::vector<MediaItem>>(std::move(series));
        // This counter is part of the key in vodPreview, so raising it makes answers built from
        // the former previews miss.
        ++m_library.state().vodPreviewRevision;
        m_library.home().invalidateHomeShelfCaches();
        if (!m_library.isDisposed())
            m_library.notifyListenersAfterIdle();
    } catch (const std::exception &e) {
        if (!gone(self))
            KivoLog::w(kVodGroupsTag, QStringLiteral("group index build failed"), QString::fromUtf8(e.what()));
    }
    if (!gone(self))
        m_state.groupIndexBuilding = false;
}

// ---- Database-backed rebuild

bool LibraryVodGroups::rebuildMayRun() const {
    if (m_library.state().vodGroupIndexAbort ||
        !m_library.sources().status().state().manualSyncFocusHolds.isEmpty())
        return false;
    if (const SyncSchedulerState *scheduler = m_library.syncScheduler(); scheduler && scheduler->isCatalogWriterBusy())
        return false;
    // With this variable set to 1, loading guide data holds the rebuild back as well, whether it
    // is listed per source or still pending as a reload.
    if (qEnvironmentVariable("KIVO_SYNC_INPROCESS") == QLatin1String("1")) {
        const std::shared_ptr<Completion> &reload = m_library.guide().state().epgReloadFuture;
        if (!m_library.epgLoadingSourceIds.isEmpty() || (reload && !reload->isDone()))
            return false;
    }
    return true;
}

// One caller owns the run and the others wait for it. A request that may not run now is recorded
// as pending in the library state and returns without waiting.
QCoro::Task<> LibraryVodGroups::rebuildVodGroupIndexCoalesced() {
    if (!rebuildMayRun()) {
        m_library.state().postHydrateIndexesPending = true;
        co_return;
    }
    if (m_state.groupIndexRebuild) {
        // The pass in progress may have read the database before the change that led to this
        // request, so waiting alone is not enough and one more pass is asked for.
        m_state.groupIndexRerun = true;
        // The local copy keeps the completion alive for this waiter after the owner has reset the
        // shared pointer.
        const std::shared_ptr<Completion> running = m_state.groupIndexRebuild;
        co_await running->wait();
        co_return;
    }
    auto done = std::make_shared<Completion>();
    m_state.groupIndexRebuild = done;
    QPointer<LibraryProvider> self(&m_library);
    std::exception_ptr failure;
    try {
        QCoro::Task<> passes = runVodGroupIndexRebuild();
        co_await passes;
    } catch (...) {
        failure = std::current_exception();
    }
    // The slot is cleared only if it still holds this run, and before the waiters are released, so
    // a waiter that asks again starts a new run instead of joining a finished one.
    if (!gone(self) && m_state.groupIndexRebuild == done) {
        m_state.groupIndexRebuild.reset();
        m_state.groupIndexRerun = false;
    }
    if (failure) {
        // The failure goes both to the completion the joined callers wait on and to the caller
        // that owns the run.
        done->fail(failure);
        std::rethrow_exception(failure);
    }
    done->complete();
}

QCoro::Task<> LibraryVodGroups::runVodGroupIndexRebuild() {
    QPointer<LibraryProvider> self(&m_library);
    while (!m_library.state().vodGroupIndexAbort) {
        // Cleared before the pass, so that a request made during it is noticed afterwards. Three
        // requests during the first pass set the same flag and lead to one second pass, not three.
        m_state.groupIndexRerun = false;
        ++m_passes;
        QCoro::Task<> pass =
            UiStallWatchdog::span(QStringLiteral("vod-group-index"), [this] { return ensureVodGroupIndexFromDb(); });
        co_await pass;
        // The provider test comes first because the other two conditions read state that goes away
        // with it.
        if (gone(self) || !m_state.groupIndexRerun || m_library.state().vodGroupIndexAbort)
            break;
    }
}

// Takes the group names from the database, carries over the items already held in memory, installs
// the index and then refreshes the per-source names and previews. Each stage is followed by a test
// that the provider still exists, and the abort flag is read again between stages.
QCoro::Task<> LibraryVodGroups::ensureVodGroupIndexFromDb() {
    LibraryState &st = m_library.state();
    if (!m_state.dbActive || st.vodGroupIndexAbort)
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    Stopwatch total(m_library.clock());
    KivoLog::i(kVodGroupsTag, QStringLiteral("group-index from-db start"));
    co_await pumpUi(QStringLiteral("vod-group-index-enter"));
    if (gone(self))
        co_return;
    if (st.vodGroupIndexAbort) {
        KivoLog::i(kVodGroupsTag, QStringLiteral("group-index from-db abort after enter"));
        co_return;
    }
    // No value means no restriction by source, which the log shows as "all"; an empty list is a
    // different answer and is logged as 0.
    const std::optional<QStringList> allowed = m_vod.index().vodAllowedSourceIds();
    KivoLog::i(kVodGroupsTag, QStringLiteral("group-index counts query begin allowed=") +
                                  (allowed ? QString::number(allowed->size()) : QStringLiteral("all")));
    QCoro::Task<std::vector<VodGroupCount>> counting = m_library.vodDb().listGroupCounts(allowed, excludeAdult());
    const std::vector<VodGroupCount> counts = co_await counting;
    if (gone(self))
        co_return;
    if (st.vodGroupIndexAbort) {
        KivoLog::i(kVodGroupsTag, QStringLiteral("group-index from-db abort after counts"));
        co_return;
    }
    KivoLog::i(kVodGroupsTag,
               QStringLiteral("group-index counts n=%1 ms=%2").arg(counts.size()).arg(total.elapsedMs()));
    co_await pumpUi(QStringLiteral("vod-group-index-counts"));
    if (gone(self))
        co_return;
    // From here to the exchange below there is no suspension, so no other build can replace the
    // index between reading the old one and installing the new one.
    const std::shared_ptr<const VodGroupIndex> old = m_state.groupIndex;
    auto index = std::make_shared<VodGroupIndex>();
    for (const VodGroupCount &count : counts) {
        // The counts supply names, not titles. A group the old index held items for keeps them; a
        // new name is entered with an empty list, so the group is known before its items are
        // loaded.
        const QList<MediaItem> *held = old ? old->find(count.name) : nullptr;
        index->insert(count.name, held && !held->isEmpty() ? *held : QList<MediaItem>());
    }
    // Held groups that still have items from visible sources are entered as well, even when the
    // counts did not name them.
    if (old)
        for (const auto &[name, items] : old->entries()) {
            if (items.isEmpty())
                continue;
            QList<MediaItem> kept;
            for (const MediaItem &item : items)
                if (m_vod.index().isListedVodSourceVisible(item.sourceId))
                    kept.append(item);
            if (!kept.isEmpty())
                index->insert(name, std::move(kept));
        }
    releaseOnWorker(std::exchange(m_state.groupIndex, std::move(index)));
    // Stamping the index with the present cache revision makes groupIndexCurrent true, which keeps
    // vodPreview from asking for another rebuild.
    m_state.groupIndexRevision = m_state.cacheRevision;
    // An abort from here on leaves the new index in place and skips the remaining refreshes.
    if (!st.vodGroupIndexAbort) {
        co_await pumpUi(QStringLiteral("vod-group-index-cache"));
        if (gone(self))
            co_return;
        QCoro::Task<> caching =
            UiStallWatchdog::span(QStringLiteral("vod-group-cache"), [this] { return refreshVodDbGroupCache(); });
        co_await caching;
        if (gone(self))
            co_return;
    }
    if (!st.vodGroupIndexAbort) {
        co_await pumpUi(QStringLiteral("vod-group-index-previews"));
        if (gone(self))
            co_return;
        QCoro::Task<> previews = UiStallWatchdog::span(QStringLiteral("vod-home-previews"),
                                                       [this] { return refreshVodHomePreviewsFromDb(); });
        co_await previews;
        if (gone(self))
            co_return;
        // The shelf caches are dropped after the new previews are in place, so a shelf rebuilt on
        // the notification reads those and not the former ones.
        m_library.home().invalidateHomeShelfCaches();
        m_library.notifyListenersAfterIdle();
        KivoLog::i(kVodGroupsTag, QStringLiteral("group-index from-db done groups=%1 ms=%2")
                                      .arg(m_state.groupIndex->size())
                                      .arg(total.elapsedMs()));
    }
}

QCoro::Task<> LibraryVodGroups::refreshVodHomePreviewsFromDb() {
    if (!m_state.dbActive)
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    // The epoch and the address of the source list are noted before the reads and compared
    // afterwards. The address is kept for that comparison and never followed.
    const int epoch = m_state.hydrateEpoch;
    const void *sources = m_library.sources().list().get();
    const std::optional<QStringList> allowed = m_vod.index().vodAllowedSourceIds();
    const bool adult = excludeAdult();
    const QStringList langs = m_library.locale().preferredContentLangs();
    std::vector<MediaItem> films;
    std::vector<MediaItem> series;
    try {
        QCoro::Task<std::vector<MediaItem>> readingFilms = m_library.vodDb().pageHomePreviewItems(allowed, adult, false);
        films = co_await readingFilms;
        if (gone(self))
            co_return;
        QCoro::Task<std::vector<MediaItem>> readingSeries = m_library.vodDb().pageHomePreviewItems(allowed, adult, true);
        series = co_await readingSeries;
    } catch (const std::exception &) {
        co_return; // the previews stay as they were
    }
    // Either value having changed means the rows were read for an earlier state of the library.
    // They are dropped, and the previews keep what they had.
    if (gone(self) || m_state.hydrateEpoch != epoch || m_library.sources().list().get() != sources)
        co_return;
    stableSortForHome(films, langs);
    stableSortForHome(series, langs);
    m_state.moviePreview = std::make_shared<const std::vector<MediaItem>>(std::move(films));
    m_state.seriesPreview = std::make_shared<const std::vector<MediaItem>>(std::move(series));
    ++m_library.state().vodPreviewRevision;
}

QCoro::Task<> LibraryVodGroups::refreshVodDbGroupCache() {
    // Without the database there are no per-source names to offer. The maps are emptied, and the
    // revision still moves so that readers notice.
    if (!m_state.dbActive) {
        m_state.movieGroupsBySource.clear();
        m_state.seriesGroupsBySource.clear();
        ++m_state.groupCacheRevision;
        co_return;
    }
    QPointer<LibraryProvider> self(&m_library);
    try {
        // Empty groups are filled before the names are listed, so the two listings below already
        // include the names just written.
        QCoro::Task<> filling = fillEmptyVodGroupsFromSourceNames();
        co_await filling;
        if (gone(self))
            co_return;
        const bool adult = excludeAdult();
        QCoro::Task<QHash<QString, QSet<QString>>> films = m_library.vodDb().listGroupsBySource(adult, false);
        QHash<QString, QSet<QString>> filmGroups = co_await films;
        if (gone(self))
            co_return;
        m_state.movieGroupsBySource = std::move(filmGroups);
        QCoro::Task<QHash<QString, QSet<QString>>> shows = m_library.vodDb().listGroupsBySource(adult, true);
        QHash<QString, QSet<QString>> seriesGroups = co_await shows;
        if (gone(self))
            co_return;
        m_state.seriesGroupsBySource = std::move(seriesGroups);
        ++m_state.groupCacheRevision;
    } catch (const std::exception &) {
        // the maps stay as they were
    }
}

// Gathers a fallback group name, the source's own trimmed name, for sources that are enabled and
// not of the xmltv, xtream or stalker type. Sources with a blank name are passed over, and the
// database is not called when none remain.
QCoro::Task<> LibraryVodGroups::fillEmptyVodGroupsFromSourceNames() {
    if (!m_state.dbActive)
        co_return;
    std::vector<std::pair<QString, QString>> names;
    for (const IptvSource &source : *m_library.sources().list()) {
        if (!source.enabled || source.type == IptvSourceType::xmltv || source.type == IptvSourceType::xtream ||
            source.type == IptvSourceType::stalker)
            continue;
        const QString name = source.name.trimmed();
        if (!name.isEmpty())
            names.emplace_back(source.id, name);
    }
    if (names.empty())
        co_return;
    QCoro::Task<qint64> filling = m_library.vodDb().fillEmptyGroups(std::move(names));
    co_await filling;
}

// ---- Home preview query

std::shared_ptr<const std::vector<MediaItem>> LibraryVodGroups::vodPreview(int limit, bool series) {
    const QStringList langs = m_library.locale().preferredContentLangs();
    Fnv1a64 h;
    h.addUInt64(series ? 1 : 0);
    h.addUInt64(std::uint64_t(limit));
    h.addUInt64(std::uint64_t(m_state.cacheRevision));
    h.addUInt64(std::uint64_t(m_library.state().vodPreviewRevision));
    h.addUInt64(vodGroupsListBits(m_library.catalog.get()));
    // The size is added to the address, so a catalogue that grew or shrank in place also changes
    // the key.
    h.addUInt64(std::uint64_t(m_library.catalog ? m_library.catalog->size() : 0));
    h.addUInt64(vodGroupsListBits(m_library.sources().list().get()));
    h.add(QStringView(langs.join(u',')));
    // The separator keeps the end of the language list from running into the lock's stamp and
    // giving two different pairs the same bytes.
    h.addSeparator();
    h.add(QStringView(m_library.parentalLock ? m_library.parentalLock->lockFilterStamp() : QStringLiteral("none")));
    // Masking off the top bit keeps the key non-negative once it is stored as a signed number.
    const std::int64_t key = std::int64_t(h.value & 0x7fffffffffffffffULL);
    LibraryVodState::PreviewCache &cache = series ? m_state.seriesPreviewCache : m_state.moviePreviewCache;
    if (cache.items && cache.key == key && cache.limit == limit)
        return cache.items;

    // Four times the limit is gathered because folding variants shrinks the list. A limit of 20
    // asks for 80 candidates; a negative limit counts as 0 and accepts none.
    const qsizetype want = qsizetype(std::max(limit, 0)) * 4;
    std::vector<MediaItem> candidates;
    QSet<QString> accepted;
    // Every source of candidates goes through this filter, so an id is taken once even if it is in
    // both the previews and the catalogue. Hidden sources and items hidden by the parental lock
    // are refused before the kind is looked at.
    auto accept = [&](const MediaItem &item) {
        if (qsizetype(candidates.size()) >= want || accepted.contains(item.id))
            return;
        if (!m_vod.index().isListedVodSourceVisible(item.sourceId))
            return;
        if (m_library.parentalLock && m_library.parentalLock->isItemHidden(item))
            return;
        if (series) {
            if (item.kind != MediaKind::series)
                return;
        } else if (!(item.kind == MediaKind::vod || item.kind == MediaKind::local || item.kind == MediaKind::network) ||
                   item.isEpisode()) {
            return;
        }
        accepted.insert(item.id);
        candidates.push_back(item);
    };
    const std::shared_ptr<const std::vector<MediaItem>> previews = series ? m_state.seriesPreview : m_state.moviePreview;
    // The in-memory build keeps at most 64 items, so at a limit of 20 its previews leave at least
    // 16 of the 80 places to the catalogue.
    if (previews && !previews->empty()) {
        for (const MediaItem &item : *previews)
            accept(item);
    } else if (!groupIndexCurrent()) {
        // Whichever path finishes raises the preview revision when it replaces the previews. The
        // key then differs, and the next call uses them instead of this provisional answer.
        if (m_state.dbActive)
            detach(rebuildVodGroupIndexCoalesced(), kVodGroupsTag);
        else
            scheduleVodGroupIndexBuild();
        const QList<MediaItem> &cached = m_state.cache.items();
        // The scan is bounded because this runs inside a plain call on the way to the home page.
        // With 100,000 cached items at most 2,500 are looked at, fewer if enough are accepted.
        const qsizetype scan = std::min<qsizetype>(cached.size(), kPreviewScanMax);
        for (qsizetype i = 0; i < scan && qsizetype(candidates.size()) < want; ++i)
            accept(cached[i]);
    }
    if (qsizetype(candidates.size()) < want && m_library.catalog)
        for (const MediaItem &item : *m_library.catalog) {
            if (qsizetype(candidates.size()) >= want)
                break;
            accept(item);
        }
    // Folding comes before the sort and the trim, so several variants of one title do not use up
    // several of the limited places.
    std::vector<MediaItem> out = m_vod.index().collapseVodVariants(candidates);
    stableSortForHome(out, langs);
    if (qsizetype(out.size()) > limit)
        out.resize(size_t(std::max(limit, 0)));
    cache.items = std::make_shared<const std::vector<MediaItem>>(std::move(out));
    cache.key = key;
    cache.limit = limit;
    return cache.items;
}

} // namespace kivo
