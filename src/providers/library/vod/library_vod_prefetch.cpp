// The on-demand catalogues of Xtream panels and Stalker portals, fetched
// after their syncs: the idle warm-up (hydrate, then prefetch what is stale)
// and the per-source prefetch into the VOD database.
#include "providers/library/vod/library_vod_prefetch.h"

#include "providers/library/home/library_home_snapshot.h"
#include "providers/library/vod/library_vod.h"

#include "compat/detach.h"
#include "compat/release_on_worker.h"
#include "core/bool_text.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "l10n/app_localizations.h"
#include "models/iptv_source.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/library_log_tags.h"
#include "providers/library/library_state.h"
#include "providers/library/library_wait.h"
#include "providers/library/network/library_network.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sync_worker_entry.h"
#include "providers/library/vod/library_vod_index.h"
#include "services/background/background_action_queue.h"
#include "services/database/vod_catalog_db.h"
#include "services/diagnostics/hwnd_sync_trace.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/ingest/stalker_vod_plan.h"
#include "services/ingest/vod_ingest_plan.h"
#include "services/iptv/stalker_client.h"
#include "services/storage/library_store.h"
#include "sync_worker/sync_client.h"

namespace kivo {

namespace {

// Live channels and other kinds fall outside this test, so the cache check and the clean-up below
// pass over them even when they belong to the same source.
bool isOnDemandKind(const MediaItem &item) {
    return item.kind == MediaKind::vod || item.kind == MediaKind::series;
}

// The error shown for a failed prefetch; panel errors can carry the account.
QString prefetchErrorText(std::exception_ptr error) {
    return QStringLiteral("VOD cache: ") + LogRedactor::instance().redact(errorText(error));
}

} // namespace

LibraryVodPrefetch::LibraryVodPrefetch(LibraryProvider &library, LibraryVod &vod)
    : m_library(library), m_vod(vod), m_state(vod.state()) {}

// ---- Candidates and freshness

bool LibraryVodPrefetch::isPrefetchCandidate(const IptvSource &source) {
    // A disabled source is refused whatever its type. Of the enabled ones, a Stalker portal passes
    // without a look at vodEnabled, while an Xtream panel with vodEnabled off is refused; other
    // source types fail both halves of the test.
    if (!source.enabled)
        return false;
    return source.type == IptvSourceType::stalker ||
           (source.type == IptvSourceType::xtream && source.vodEnabled);
}

// Answers from two places: the set of source ids, which counts only while the database is active,
// and then the titles held in memory. A source whose id is not in the set can still pass through a
// single film or series in the memory cache. The callers read this both as "nothing to fetch yet"
// and as "there is something to lose if the fetch comes back empty".
bool LibraryVodPrefetch::hasVodCacheFor(const IptvSource &source) const {
    if (m_state.dbActive && m_state.sourceIds.contains(source.id))
        return true;
    for (const MediaItem &item : m_state.cache.items())
        if (item.sourceId == source.id && isOnDemandKind(item))
            return true;
    return false;
}

// True as soon as one reason for work is found: the disk cache is not hydrated, a candidate has
// nothing cached, or its last sync is too old. Before hydration the sources are not looked at,
// since an empty cache would say nothing about them yet. Without a source list there is nothing to
// fetch, so the answer is false.
bool LibraryVodPrefetch::needsIdleVodWarm() const {
    if (!m_state.hydrated)
        return true;
    const SharedList<IptvSource> &list = m_library.sources().list();
    if (!list)
        return false;
    const std::int64_t nowMs = DateTime::nowUtc(m_library.clock()).msSinceEpoch();
    for (const IptvSource &source : *list) {
        // A source already being fetched is passed over, or its empty cache would ask for a
        // warm-up that its running prefetch is about to satisfy.
        if (!isPrefetchCandidate(source) || m_library.vodPrefetchingSourceIds.contains(source.id))
            continue;
        if (!hasVodCacheFor(source))
            return true;
        // The limit is in seconds and the age in milliseconds, hence the factor. The comparison is
        // strict: with a limit of 3600 seconds, an age of 3,600,000 ms is still fresh and
        // 3,600,001 ms is stale. A source with cached titles but no stamp is not stale here. The
        // test in ensureVodPrefetch must stay the exact opposite of this one, otherwise a warm-up
        // could start and find nothing to fetch.
        if (source.lastVodSyncedAt && nowMs - source.lastVodSyncedAt->msSinceEpoch() > kVodFreshSecs * 1000)
            return true;
    }
    return false;
}

// Needs the app in the foreground, the desktop shell active and not thawing, and no playback. The
// answer can change during any await, so runIdleVodWarm asks before hydrating and again
// afterwards.
bool LibraryVodPrefetch::idleAllowed() const {
    const LibraryShellState &shell = m_library.lifecycle().shell();
    return shell.appForeground && shell.desktopShellActive && !shell.shellThawing &&
           !m_library.playbackActive;
}

// ---- The idle warm-up

QCoro::Task<> LibraryVodPrefetch::scheduleIdleVodWarm(QString reason) {
    // While the queued flag is set, further calls return here at once, so several triggers in a
    // row lead to one queued job.
    LibrarySourcesIdleState &sources = m_library.sources().idle().state();
    if (sources.idleVodWarmQueued || m_library.isDisposed())
        co_return;
    const QString root = LibrarySourcesIdle::idleJobRootReason(reason);
    // Tested before queueing so that a warm-up with nothing to do takes no place in the queue.
    // runIdleVodWarm repeats the test, because the state can change while the job waits its turn.
    if (!needsIdleVodWarm()) {
        KivoLog::i(kVodTag, QStringLiteral("idle-vod-warm skip reason=%1 (hydrated+fresh) queue=%2")
                                .arg(root)
                                .arg(m_vod.backgroundQueueLength()));
        co_return;
    }
    sources.idleVodWarmQueued = true;
    KivoLog::i(kVodTag, QStringLiteral("idle-vod-warm enqueue reason=%1 delayMs=%2 hydrated=%3 queue=%4")
                            .arg(root)
                            .arg(kIdleWarmHydrateDelayMs)
                            .arg(boolText(m_state.hydrated))
                            .arg(m_vod.backgroundQueueLength()));
    // The job may run long after this call. The QPointer turns null when the provider is
    // destroyed, so the action checks it before it touches this object or the provider.
    QPointer<LibraryProvider> self(&m_library);
    auto action = [self, this, root]() -> QCoro::Task<> {
        if (gone(self))
            co_return;
        QCoro::Task<> warming = runIdleVodWarm(root);
        co_await warming;
    };
    QCoro::Task<> queued = m_library.backgroundQueue().enqueue(
        std::move(action), QStringLiteral("idle-vod-warm"), BackgroundPriority::low);
    co_await queued;
}

// Runs as a low-priority queue job. It gives way when the shell is not idle, puts itself off when
// the queue wants idle work deferred, and otherwise hydrates the cache and hands the stale sources
// to ensureVodPrefetch. Each await is followed by a check that the provider still exists before
// members are used again.
QCoro::Task<> LibraryVodPrefetch::runIdleVodWarm(QString root) {
    QPointer<LibraryProvider> self(&m_library);
    LibrarySourcesIdleState &sources = m_library.sources().idle().state();
    BackgroundActionQueue &queue = m_library.backgroundQueue();
    if (!idleAllowed()) {
        // Cleared before leaving, so that the next call of scheduleIdleVodWarm can queue the job
        // again; with the flag still set it would return at its first test.
        sources.idleVodWarmQueued = false;
        const LibraryShellState &shell = m_library.lifecycle().shell();
        KivoLog::i(kVodTag, QStringLiteral("idle-vod-warm yield reason=%1 fg=%2 shell=%3 playback=%4 "
                                           "\u2014 resume on focus")
                                .arg(root, boolText(shell.appForeground), boolText(shell.desktopShellActive),
                                     boolText(m_library.playbackActive)));
        co_return;
    }
    if (queue.shouldDeferIdleWork()) {
        KivoLog::i(kVodTag, QStringLiteral("idle-vod-warm soft-defer reason=%1 queue=%2")
                                .arg(root)
                                .arg(m_vod.backgroundQueueLength()));
        // Must be cleared before the retry below is started, since the retry goes through
        // scheduleIdleVodWarm, which does nothing while the flag is set.
        sources.idleVodWarmQueued = false;
        // The lambda captures nothing and takes its values as parameters: these are copied into
        // the coroutine's frame and survive the sleep, whereas captures would die with the lambda
        // object when this function returns.
        auto later = [](QPointer<LibraryProvider> lib, QString again) -> QCoro::Task<> {
            co_await sleepOnClock(lib->clock(), lib.data(), kSoftDeferMs);
            if (gone(lib))
                co_return;
            QCoro::Task<> scheduling =
                lib->vod().prefetch().scheduleIdleVodWarm(QStringLiteral("defer:") + again);
            co_await scheduling;
        };
        // Detached rather than awaited, so this job finishes and frees its place in the queue
        // while the delay runs.
        detach(later(self, root), kVodTag);
        co_return;
    }
    KivoLog::i(kVodTag, QStringLiteral("idle-vod-warm start reason=%1 hydrate+prefetch queue=%2")
                            .arg(root)
                            .arg(m_vod.backgroundQueueLength()));
    if (!needsIdleVodWarm()) {
        KivoLog::i(kVodTag, QStringLiteral(
                                "idle-vod-warm skip at start (hydrated+fresh) reason=%1 useDb=%2 hydrated=%3")
                                .arg(root, boolText(m_state.dbActive), boolText(m_state.hydrated)));
        co_return;
    }
    if (!m_state.hydrated) {
        QCoro::Task<> hydrating = m_vod.ensureVodDiskHydrated(kIdleWarmHydrateDelayMs);
        co_await hydrating;
        if (gone(self))
            co_return;
    }
    // Hydration can take a while, and playback may have started or the focus gone meanwhile, so
    // both conditions are tested anew. The need is tested again too: if the missing hydration was
    // the one reason for the warm-up, no prefetch follows.
    if (idleAllowed() && !queue.shouldDeferIdleWork()) {
        if (needsIdleVodWarm()) {
            QCoro::Task<> ensuring = ensureVodPrefetch();
            co_await ensuring;
        }
        co_return;
    }
    KivoLog::i(kVodTag,
               QStringLiteral("idle-vod-warm stop after hydrate (idle no longer allowed) reason=") + root);
}

// Hydrates first, because freshness can't be judged before the cached titles are known, then
// starts one detached prefetch per stale candidate. It returns once they are started, not when
// they are done, so the logged networkStart counts launches and says nothing about their success.
QCoro::Task<> LibraryVodPrefetch::ensureVodPrefetch() {
    QPointer<LibraryProvider> self(&m_library);
    KivoLog::i(
        kVodTag,
        QStringLiteral("prefetch ensure begin delayMs=%1 force=false hydrated=%2 idleWaiting=%3 queue=%4")
            .arg(kPrefetchEnsureDelayMs)
            .arg(boolText(m_state.hydrated), boolText(m_state.hydrateIdleWaiting))
            .arg(m_vod.backgroundQueueLength()));
    const std::int64_t startedMs = m_library.clock().monotonicMs();
    QCoro::Task<> hydrating = m_vod.ensureVodDiskHydrated(kPrefetchEnsureDelayMs);
    co_await hydrating;
    if (gone(self))
        co_return;
    // Hydration time counts towards the delay. With a delay of 3000 ms, a hydration of 1200 ms
    // leaves 1800 ms to sleep, and one of 5000 ms leaves a negative rest and no sleep. The
    // monotonic clock keeps a change of the system time out of this sum.
    const std::int64_t left = kPrefetchEnsureDelayMs - (m_library.clock().monotonicMs() - startedMs);
    if (left > 0) {
        co_await sleepOnClock(m_library.clock(), &m_library, left);
        if (gone(self))
            co_return;
    }
    int started = 0;
    int skipped = 0;
    // Wall-clock time, unlike the delay above, because it is compared with stored sync stamps. It
    // is read after the waits so that the ages are current.
    const std::int64_t nowMs = DateTime::nowUtc(m_library.clock()).msSinceEpoch();
    // Held by value, so the list being walked stays alive even if a prefetch started in the loop
    // leads to another list being installed.
    const SharedList<IptvSource> list = m_library.sources().list();
    if (list) {
        for (const IptvSource &source : *list) {
            if (!isPrefetchCandidate(source))
                continue;
            // Fresh means cached titles plus a stamp within the limit, or cached titles with no
            // stamp at all. A recent stamp without cached titles is not enough, and the source is
            // fetched.
            const bool fresh = hasVodCacheFor(source) &&
                               (!source.lastVodSyncedAt ||
                                nowMs - source.lastVodSyncedAt->msSinceEpoch() <= kVodFreshSecs * 1000);
            if (m_library.vodPrefetchingSourceIds.contains(source.id) || fresh) {
                ++skipped;
                continue;
            }
            detach(prefetchOnDemand(source), kVodTag);
            ++started;
        }
    }
    KivoLog::i(kVodTag, QStringLiteral("prefetch ensure end networkStart=%1 skipped=%2 elapsedMs=%3 queue=%4")
                            .arg(started)
                            .arg(skipped)
                            .arg(m_library.clock().monotonicMs() - startedMs)
                            .arg(m_vod.backgroundQueueLength()));
}

// ---- Per-source prefetch

QCoro::Task<> LibraryVodPrefetch::prefetchOnDemand(IptvSource source) {
    // The source is taken by value and moved on, so a detached prefetch owns its copy and does not
    // depend on the list it came from. Types other than these two end here without any work.
    if (source.type == IptvSourceType::xtream) {
        QCoro::Task<> running = prefetchXtreamOnDemand(std::move(source));
        co_await running;
    } else if (source.type == IptvSourceType::stalker) {
        QCoro::Task<> running = prefetchStalkerOnDemand(std::move(source));
        co_await running;
    }
}

// Removes a source's films and series from both the memory cache and the saved catalogue, leaving
// its other items alone. The prefetches call it only after the new rows are in the database, so a
// failed fetch keeps the old titles.
QCoro::Task<> LibraryVodPrefetch::dropSourceVodItems(QString sourceId) {
    QPointer<LibraryProvider> self(&m_library);
    auto ofSource = [&sourceId](const MediaItem &item) {
        return item.sourceId == sourceId && isOnDemandKind(item);
    };
    // The cache revision goes up only when something was removed, which spares the derived caches
    // a needless rebuild.
    if (m_state.cache.removeIf(ofSource) > 0)
        m_vod.index().touchVodCache();
    const SharedList<MediaItem> catalog = m_library.catalog;
    if (!catalog)
        co_return;
    std::vector<MediaItem> kept;
    kept.reserve(catalog->size());
    for (const MediaItem &item : *catalog)
        if (!ofSource(item))
            kept.push_back(item);
    // Only removals happen above, so equal sizes mean an unchanged catalogue, and the write to
    // disk is skipped.
    if (kept.size() == catalog->size())
        co_return;
    // The new list is installed before the save is awaited, so code running meanwhile already sees
    // the catalogue without the dropped titles. It is built from a copy, since the vector itself
    // is moved into the save on the next line.
    m_library.catalog = makeSharedList(kept);
    QCoro::Task<> saving = m_library.store().saveCatalog(std::move(kept));
    co_await saving;
}

// Looks the source up by id in the current list instead of writing back the caller's copy, which
// dates from before the fetch and could undo edits made since. There is no await between reading
// the list and installing the new one, so no other change can slip in between. A source removed
// meanwhile is not found, and nothing is saved.
QCoro::Task<> LibraryVodPrefetch::stampSourceVod(QString sourceId, qint64 count) {
    const SharedList<IptvSource> list = m_library.sources().list();
    if (!list)
        co_return;
    std::vector<IptvSource> next(list->begin(), list->end());
    bool found = false;
    for (IptvSource &source : next) {
        if (source.id != sourceId)
            continue;
        IptvSourceChanges changes;
        changes.vodCount = count;
        changes.lastVodSyncedAt = DateTime::nowUtc(m_library.clock());
        source = source.copyWith(changes);
        found = true;
    }
    if (!found)
        co_return;
    m_library.sources().setList(makeSharedList(next));
    QCoro::Task<> saving = m_library.store().saveSources(QList<IptvSource>(next.begin(), next.end()));
    co_await saving;
}

// Shared end of both prefetches, after success and failure alike. The id leaves the set first, so
// that the guide flush and the status clearing that follow see the source as no longer fetching.
// The flush callback is optional.
void LibraryVodPrefetch::endPrefetch(const QString &sourceId) {
    m_library.vodPrefetchingSourceIds.remove(sourceId);
    if (flushGuideAfterVod)
        flushGuideAfterVod(sourceId);
    m_library.sources().status().clearSourceSyncStatusIfIdle(sourceId);
    m_vod.bumpVodBusy();
}

// The catalogue is written by a sync worker; this side shows progress and then brings the memory
// state in line with the result. Errors are collected and shown at the end, so that endPrefetch
// still runs after a failure.
QCoro::Task<> LibraryVodPrefetch::prefetchXtreamOnDemand(IptvSource source) {
    if (source.type != IptvSourceType::xtream || !source.enabled || !source.vodEnabled)
        co_return;
    const QString id = source.id;
    if (m_library.vodPrefetchingSourceIds.contains(id))
        co_return;
    // There is no await between the test above and this insert, so two calls for one source can't
    // both get through.
    m_library.vodPrefetchingSourceIds.insert(id);
    QPointer<LibraryProvider> self(&m_library);
    // A trace already running for this source is joined; a new one is begun only when there is
    // none. That is why the end of this method may close the trace only when no sync of the source
    // is still running.
    std::shared_ptr<HwndSyncTrace> trace = HwndSyncTrace::of(id);
    if (!trace)
        trace = HwndSyncTrace::begin(QStringLiteral("vod-prefetch"), id);
    trace->mark(QStringLiteral("vod-prefetch-enter"));
    LibrarySources &sources = m_library.sources();
    sources.status().markFirstCatalogSyncIfNeeded(source);
    m_vod.bumpVodBusy();
    sources.status().setSourceSyncStatus(id, m_library.locale().uiL10n().sourceSyncFetchingVodCatalog());

    co_await sleepOnClock(m_library.clock(), &m_library, kPrefetchStartDelayMs);
    if (gone(self))
        co_return;
    QCoro::Task<> yielding = m_library.lifecycle().yieldToBrowse(QStringLiteral("vod-prefetch"));
    co_await yielding;
    if (gone(self))
        co_return;

    const QString clientKey = QStringLiteral("vod:") + id;
    std::shared_ptr<SyncWorkerEntry> entry;
    {
        // Held across the awaits up to the end of this block. Changes that must show sooner go
        // through notifyPierceQuiet, and the closing notifyListeners comes after the scope has
        // ended.
        std::optional<LibraryProvider::QuietScope> quiet;
        quiet.emplace(m_library);
        std::exception_ptr failure;
        try {
            QCoro::Task<> enabling = m_vod.enableVodDb(QStringLiteral("vod-ingest"));
            co_await enabling;
            if (gone(self))
                co_return;
            // Without a database the worker is not started and the stamps stay as they are. Unlike
            // the Stalker path, this leaves only a trace mark and no error for the user.
            if (!m_state.dbActive) {
                trace->mark(QStringLiteral("vod-prefetch-no-db"));
            } else {
                trace->mark(QStringLiteral("vod-prefetch-oop"));
                m_library.state().vodGroupIndexAbort = true;
                m_library.state().postHydrateIndexesPending = true;
                const std::shared_ptr<SyncClient> client =
                    makeSyncWorkerClient(m_library.network().syncWorkerClientFactory(), &m_library.clock());
                entry = std::make_shared<SyncWorkerEntry>(client);
                m_library.network().syncClients().insert(clientKey, entry);
                SyncClient::ProgressFn onEvent = [self, this, id](const SyncEvent &event) {
                    // Events that carry no committed count are dropped here, which is what makes
                    // the dereference below valid.
                    if (gone(self) || !event.isProgress() || !event.committed)
                        return;
                    const bool finalized = event.finalized.value_or(false);
                    QString shown = QString::number(*event.committed);
                    // With 1200 of 5000 rows committed the status shows "1200 / 5000". A missing
                    // or zero total, or the final event, leaves just "1200".
                    if (!finalized && event.total && *event.total >= 1)
                        shown += QStringLiteral(" / ") + QString::number(*event.total);
                    m_library.sources().status().setSourceSyncStatus(
                        id, m_library.locale().uiL10n().sourceSyncSavingVod(shown));
                    // Listeners, home shelves and the tracker relink wait for the final event;
                    // doing this on each progress step would repeat the work for rows still being
                    // written.
                    if (!finalized)
                        return;
                    m_vod.noteVodRowsChanged();
                    m_library.home().invalidateHomeShelfCaches();
                    m_library.notifyPierceQuiet();
                    m_vod.requestTrackerRelink(QStringLiteral("vod-progress:") + id);
                };
                SyncJobResult result;
                std::exception_ptr jobFailure;
                try {
                    QCoro::Task<SyncJobResult> running =
                        client->runXtreamVod(source, m_library.profileId(), std::move(onEvent),
                                             syncWorkerProxy(m_library.networkSettings().proxy()));
                    result = co_await running;
                } catch (...) {
                    // Kept instead of handled at once, so that the client is first taken out of
                    // the register; the rethrow below then hands the error to the outer handler.
                    jobFailure = std::current_exception();
                }
                if (gone(self))
                    co_return;
                // Compared with this run's entry, so that a newer client registered under the same
                // key is left in place.
                if (m_library.network().syncClients().value(clientKey) == entry)
                    m_library.network().syncClients().remove(clientKey);
                if (jobFailure)
                    std::rethrow_exception(jobFailure);
                trace->mark(
                    QStringLiteral("vod-oop-done"),
                    QStringLiteral("skipped=%1 n=%2").arg(boolText(result.skipped)).arg(result.sqlCount));
                // Three outcomes: a skipped job changes nothing, an empty result with titles
                // already cached is treated as a bad answer and keeps them, and the rest replaces
                // the old state. An empty result for a source without cached titles also takes the
                // last path and is stamped with a count of 0.
                if (result.skipped) {
                    // Unchanged since the last dump: the stamps stay.
                } else if (result.sqlCount == 0 && hasVodCacheFor(source)) {
                    KivoLog::w(kVodTag,
                               QStringLiteral("on-demand fetch empty for %1 \u2014 keeping cache").arg(id));
                } else {
                    QCoro::Task<> dropping = dropSourceVodItems(id);
                    co_await dropping;
                    if (gone(self))
                        co_return;
                    QCoro::Task<> stamping = stampSourceVod(id, result.sqlCount);
                    co_await stamping;
                    if (gone(self))
                        co_return;
                    sources.status().setSourceSyncStatus(id, m_library.locale().uiL10n().sourceSyncSavingVod(
                                                                 QString::number(result.sqlCount)));
                    // Keeps the set in step with the database, since hasVodCacheFor answers from
                    // it while the database is active.
                    if (result.sqlCount > 0)
                        m_state.sourceIds.insert(id);
                    else
                        m_state.sourceIds.remove(id);
                    m_vod.index().invalidateVodVariantIndex();
                    // The whole database's rows, as every other path counts them.
                    QCoro::Task<> counting = m_vod.refreshVodDbCountCache();
                    co_await counting;
                    if (gone(self))
                        co_return;
                    detach(m_library.vodDb().storeCachedItemCount(m_state.cacheCount), kVodTag);
                    m_vod.noteVodRowsChanged();
                    m_library.state().vodGroupIndexAbort = true;
                    m_library.state().postHydrateIndexesPending = true;
                    KivoLog::i(kVodTag, QStringLiteral("defer group-index until after guide n=") +
                                            QString::number(result.sqlCount));
                    m_library.home().invalidateHomeShelfCaches();
                    m_library.notifyPierceQuiet();
                    m_vod.requestTrackerRelink(QStringLiteral("vod-replace:") + id);
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (gone(self))
            co_return;
        if (failure) {
            m_library.error = prefetchErrorText(failure);
            trace->mark(QStringLiteral("vod-prefetch-error"),
                        QStringLiteral("err=") + LogRedactor::instance().redact(errorText(failure)));
        }
    }
    if (m_library.network().syncClients().value(clientKey) == entry && entry) {
        m_library.network().syncClients().remove(clientKey);
        QCoro::Task<> closing = entry->close();
        co_await closing;
        if (gone(self))
            co_return;
    }
    endPrefetch(id);
    m_library.state().vodGroupIndexAbort = true;
    m_library.state().postHydrateIndexesPending = true;
    // A sync of the same source may still be writing to this trace, so it is only marked then and
    // ended otherwise.
    if (m_library.syncingSourceIds.contains(id))
        trace->mark(QStringLiteral("vod-prefetch-complete"), QStringLiteral("sync-still-running"));
    else
        trace->end(QStringLiteral("vod-prefetch-complete"));
    m_library.notifyListeners();
}

// Fetches the portal's catalogue in this process as a plan and applies it through applyVodPlan,
// with no sync worker involved. The order is fetch, write rows, drop old titles, stamp; a failure
// at one step skips the later ones, and endPrefetch still runs.
QCoro::Task<> LibraryVodPrefetch::prefetchStalkerOnDemand(IptvSource source) {
    if (source.type != IptvSourceType::stalker)
        co_return;
    const QString id = source.id;
    if (m_library.vodPrefetchingSourceIds.contains(id))
        co_return;
    m_library.vodPrefetchingSourceIds.insert(id);
    QPointer<LibraryProvider> self(&m_library);
    LibrarySources &sources = m_library.sources();
    sources.status().markFirstCatalogSyncIfNeeded(source);
    m_vod.bumpVodBusy();
    sources.status().setSourceSyncStatus(id, m_library.locale().uiL10n().sourceSyncFetchingVodCatalog());

    co_await sleepOnClock(m_library.clock(), &m_library, kPrefetchStartDelayMs);
    if (gone(self))
        co_return;
    QCoro::Task<> yielding = m_library.lifecycle().yieldToBrowse(QStringLiteral("vod-prefetch"));
    co_await yielding;
    if (gone(self))
        co_return;

    {
        std::optional<LibraryProvider::QuietScope> quiet;
        quiet.emplace(m_library);
        std::exception_ptr failure;
        try {
            const std::shared_ptr<StalkerClient> client = m_library.network().stalker();
            if (!client)
                throw UserFacingError(QStringLiteral("Stalker client unavailable"));
            QCoro::Task<VodIngestPlan> fetching = fetchStalkerOnDemandCatalogPlan(*client, source);
            VodIngestPlan plan = co_await fetching;
            if (gone(self))
                co_return;
            const qint64 rows = plan.vodCount();
            // No rows while titles are cached is taken as a failed answer rather than an emptied
            // portal, so neither the cache nor the stamp changes.
            if (rows == 0 && hasVodCacheFor(source)) {
                KivoLog::w(
                    kVodTag,
                    QStringLiteral("Stalker on-demand fetch empty for %1 \u2014 keeping cache").arg(id));
            } else {
                sources.status().setSourceSyncStatus(
                    id, m_library.locale().uiL10n().sourceSyncSavingVod(QString::number(rows)));
                // The rows first: the stamps and the cache change only once
                // they are written.
                QCoro::Task<> applying = m_vod.applyVodPlan(std::move(plan), true, id);
                co_await applying;
                if (gone(self))
                    co_return;
                // Checked before the old titles are dropped: without an active database the throw
                // leaves them and the old stamp in place, and the user sees the error.
                if (!m_state.dbActive)
                    throw UserFacingError(QStringLiteral("the VOD database is not available"));
                QCoro::Task<> dropping = dropSourceVodItems(id);
                co_await dropping;
                if (gone(self))
                    co_return;
                QCoro::Task<> stamping = stampSourceVod(id, rows);
                co_await stamping;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (gone(self))
            co_return;
        if (failure)
            m_library.error = prefetchErrorText(failure);
    }
    endPrefetch(id);
    m_library.notifyListeners();
}

} // namespace kivo
