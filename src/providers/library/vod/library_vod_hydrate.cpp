// Hydration of the on-demand catalogue at start-up (the database's counters
// and previews, or the JSON cache merged into the VOD cache) and the search
// text of the cache's items.
#include "providers/library/vod/library_vod.h"

#include "compat/detach.h"
#include "compat/kivo_compute.h"
#include "compat/release_on_worker.h"
#include "compat/ui_yield.h"
#include "core/bool_text.h"
#include "core/errors.h"
#include "models/iptv_source.h"
#include "providers/library/home/library_home_snapshot.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/library_state.h"
#include "providers/library/library_wait.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod_groups.h"
#include "providers/library/vod/library_vod_index.h"
#include "services/background/completion.h"
#include "services/database/vod_catalog_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/ui_stall_watchdog.h"
#include "services/iptv/iptv_search_query.h"
#include "services/iptv/vod_grouping.h"
#include "services/storage/library_store.h"

namespace kivo {

namespace {

const QString kVodHydrateTag = QStringLiteral("vod");

// A plain function whose address can be handed to the search text builder as its way of getting a
// title.
QString vodDisplayTitleOf(const MediaItem &item) {
    return VodGrouping::displayTitle(item);
}

} // namespace

// The counter moves before the notification, so a listener that reads it then finds the new value.
void LibraryVod::bumpVodBusy() {
    ++m_state.busyRevision;
    m_library.notifyPierceQuiet();
}

// ---- Entry

QCoro::Task<> LibraryVod::ensureVodDiskHydrated(std::int64_t delayMs) {
    if (m_state.hydrated)
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    if (delayMs <= 0 && !m_state.dbActive) {
        QCoro::Task<> probing = maybeMigrateVodJsonToDb();
        co_await probing;
        if (gone(self))
            co_return;
        // If the probe switched the database on, this call returns without a run of its own. A run
        // waiting at the gate is let go and then takes the database branch.
        if (m_state.dbActive) {
            if (m_state.hydrateIdleGate && !m_state.hydrateIdleGate->isDone())
                m_state.hydrateIdleGate->complete();
            co_return;
        }
    }
    // A demand cuts the idle wait of an earlier, delayed run short and then joins that run below.
    // For example, a call with delay 0 made 2 seconds into a 10 second wait does not sit out the
    // other 8.
    if (delayMs <= 0 && m_state.hydrateIdleGate && !m_state.hydrateIdleGate->isDone()) {
        KivoLog::i(kVodHydrateTag,
                   QStringLiteral("disk hydrate demand opens idle gate queue=%1").arg(backgroundQueueLength()));
        m_state.hydrateIdleGate->complete();
    }
    if (m_state.hydrateRun) {
        KivoLog::i(kVodHydrateTag, QStringLiteral("disk hydrate join in-flight delayMs=%1 idleWaiting=%2 queue=%3")
                                       .arg(delayMs)
                                       .arg(boolText(m_state.hydrateIdleWaiting))
                                       .arg(backgroundQueueLength()));
        // The local copy keeps the completion alive after the owner has cleared the shared slot.
        const std::shared_ptr<Completion> run = m_state.hydrateRun;
        co_await run->wait();
        co_return;
    }
    auto run = std::make_shared<Completion>();
    // Stored before the first wait of the run, so a call that arrives during it joins instead of
    // reading the cache a second time.
    m_state.hydrateRun = run;
    // A demanded run shows as busy straight away. A delayed one does so after its idle wait, just
    // before it starts to parse.
    if (delayMs <= 0)
        bumpVodBusy();
    std::exception_ptr failure;
    try {
        QCoro::Task<> running = runVodDiskHydrate(delayMs);
        co_await running;
    } catch (...) {
        // The run handles standard exceptions itself, so what arrives here is of another kind or
        // was thrown while handling one. It is kept until the shared state has been tidied.
        failure = std::current_exception();
    }
    // The slot is cleared only while it still belongs to this run, and before the waiters wake up,
    // so one of them can start a fresh run.
    if (!gone(self) && m_state.hydrateRun == run) {
        m_state.hydrateRun.reset();
        m_state.hydrateIdleWaiting = false;
        bumpVodBusy();
    }
    if (failure) {
        run->fail(failure);
        std::rethrow_exception(failure);
    }
    run->complete();
}

// ---- One run

QCoro::Task<> LibraryVod::runVodDiskHydrate(std::int64_t delayMs) {
    QPointer<LibraryProvider> self(&m_library);
    const int epoch = m_state.hydrateEpoch;
    Clock &clock = m_library.clock();
    const std::int64_t startedMs = clock.monotonicMs();
    auto elapsed = [&clock, startedMs] { return clock.monotonicMs() - startedMs; };
    // Held from the merge on; lifted on every way out.
    std::optional<LibraryProvider::QuietScope> quiet;
    auto liftQuiet = [&quiet] { quiet.reset(); };
    try {
        KivoLog::i(kVodHydrateTag,
                   QStringLiteral("disk hydrate scheduled delayMs=%1 hydrated=%2 useDb=%3 sources=%4 queue=%5")
                       .arg(delayMs)
                       .arg(boolText(m_state.hydrated), boolText(m_state.dbActive))
                       .arg(contributingSourceIds().size())
                       .arg(backgroundQueueLength()));

        if (delayMs > 0 && !m_state.dbActive && !m_state.hydrated) {
            auto gate = std::make_shared<Completion>();
            // Shared with the timer callback, which sets it when the full delay passed. The log
            // uses it to tell a gate opened early from one that timed out.
            auto timedOut = std::make_shared<bool>(false);
            m_state.hydrateIdleWaiting = true;
            m_state.hydrateIdleGate = gate;
            KivoLog::i(kVodHydrateTag, QStringLiteral("disk hydrate idle-wait begin delayMs=%1").arg(delayMs));
            const std::int64_t waitStart = clock.monotonicMs();
            Clock::Timer timer = clock.callAfter(delayMs, &m_library, [gate, timedOut] {
                if (!gate->isDone()) {
                    *timedOut = true;
                    gate->complete();
                }
            });
            // If the provider is destroyed during the wait, the gate opens too. The coroutine then
            // resumes, sees that the provider is gone and ends, instead of staying suspended.
            const QMetaObject::Connection watch =
                QObject::connect(&m_library, &QObject::destroyed, [gate] { gate->complete(); });
            co_await gate->wait();
            QObject::disconnect(watch);
            timer.cancel();
            if (gone(self))
                co_return;
            KivoLog::i(kVodHydrateTag, QStringLiteral("disk hydrate idle-wait end early=%1 waitedMs=%2")
                                           .arg(boolText(!*timedOut))
                                           .arg(clock.monotonicMs() - waitStart));
            m_state.hydrateIdleWaiting = false;
            // Cleared only if it is still this run's gate, so that one installed by someone else
            // is left alone.
            if (m_state.hydrateIdleGate == gate)
                m_state.hydrateIdleGate.reset();
        }

        // Probed after the idle wait, since a demand may have enabled the database meanwhile; in
        // that case the probe is skipped.
        if (!m_state.dbActive) {
            QCoro::Task<> probing = maybeMigrateVodJsonToDb();
            co_await probing;
            if (gone(self))
                co_return;
        }
        if (m_state.dbActive) {
            QCoro::Task<> finishing = finishVodDiskHydrateViaDb(epoch, startedMs);
            co_await finishing;
            co_return;
        }
        // Another path may have finished hydration while this run was waiting, and loading the
        // cache again would repeat its work.
        if (m_state.hydrated) {
            KivoLog::i(kVodHydrateTag,
                       QStringLiteral("disk hydrate skip after sqlite probe useDb=%1 hydrated=%2 totalMs=%3")
                           .arg(boolText(m_state.dbActive), boolText(m_state.hydrated))
                           .arg(elapsed()));
            co_return;
        }
        if (m_state.hydrateEpoch != epoch) {
            KivoLog::i(kVodHydrateTag,
                       QStringLiteral("disk hydrate cancelled epoch-mismatch before-parse elapsedMs=%1").arg(elapsed()));
            co_return;
        }
        if (delayMs > 0)
            bumpVodBusy();
        KivoLog::i(kVodHydrateTag, QStringLiteral("disk hydrate parse start elapsedMs=%1 queue=%2")
                                       .arg(elapsed())
                                       .arg(backgroundQueueLength()));
        LibraryStore store = m_library.store();
        QCoro::Task<std::vector<MediaItem>> loading = store.loadVodCache(contributingSourceIds());
        std::vector<MediaItem> items = co_await loading;
        if (gone(self))
            co_return;
        const qsizetype n = qsizetype(items.size());
        // An empty or missing cache counts as hydrated, so later calls return at once instead of
        // reading the store again.
        if (items.empty()) {
            m_state.hydrated = true;
            KivoLog::i(kVodHydrateTag,
                       QStringLiteral("disk hydrate done items=0 (empty/missing) totalMs=%1").arg(elapsed()));
            co_return;
        }
        // Room for all at once: a growing list would move every held item
        // on each growth, in one go. It is made on a worker, where the first
        // touch of its fresh memory (most of the cost of placing an item)
        // is paid.
        const qsizetype want = m_state.cache.size() + n;
        auto making = [want] { return VodCacheMap::makeRoom(want); };
        QCoro::Task<QList<MediaItem>> preparing = kivoCompute(std::move(making), QStringLiteral("vod-hydrate-room"));
        QList<MediaItem> room = co_await preparing;
        if (gone(self)) {
            // Both lists can be large, so even on this early exit they are handed to a worker
            // rather than freed by the coroutine's own clean-up.
            releaseOnWorker(std::move(items));
            releaseOnWorker(std::move(room));
            co_return;
        }
        // Tested again because loading and preparing the room both suspended. Nothing has been
        // merged yet, so there is nothing to take back.
        if (m_state.hydrateEpoch != epoch) {
            KivoLog::i(kVodHydrateTag, QStringLiteral("disk hydrate cancelled epoch-mismatch after-parse items=%1").arg(n));
            releaseOnWorker(std::move(items));
            releaseOnWorker(std::move(room));
            co_return;
        }
        // If the cache does not take the prepared room, the space is reserved here on the loop
        // instead. The merge works either way; this path just pays for the allocation itself.
        if (!m_state.cache.adoptRoom(std::move(room))) {
            releaseOnWorker(std::move(room));
            m_state.cache.reserve(m_state.cache.size() + n);
        }

        quiet.emplace(m_library);
        qsizetype merged = 0;
        // Each batch also gives way inside when it runs long: placing items
        // in fresh memory can take tens of microseconds each.
        const QString mergeLabel = QStringLiteral("vod-hydrate-merge");
        Stopwatch slice;
        bool stopped = false;
        for (qsizetype at = 0; at < n && !stopped; at += kHydrateMergeBatch) {
            // A new epoch or a switch to the database makes the rest of the merge pointless. Items
            // already inserted stay until the pruning below.
            if (m_state.hydrateEpoch != epoch || m_state.dbActive)
                break;
            const qsizetype end = std::min(n, at + kHydrateMergeBatch);
            for (qsizetype k = at; k < end; ++k) {
                m_state.cache.insert(std::move(items[size_t(k)]));
                // Counts the items placed so far, so that a merge stopped midway still knows
                // whether it put anything in the cache.
                merged = k + 1;
                // The last item of a batch is left out of this check because the batch gives way
                // right after it anyway.
                if (k + 1 < end && uiSliceCheckDue(k, 31) && uiSliceOverBudget(slice)) {
                    co_await endUiSlice(slice, mergeLabel);
                    if (gone(self))
                        co_return;
                    if (m_state.hydrateEpoch != epoch || m_state.dbActive) {
                        // The break leaves just the inner loop; the flag ends the outer one.
                        stopped = true;
                        break;
                    }
                }
            }
            co_await yieldAfterWorkerChunk();
            if (gone(self))
                co_return;
            slice.reset();
        }
        // After the merge this vector holds moved-from items and, if it stopped early, the ones
        // not placed. Both are released off the loop.
        releaseOnWorker(std::move(items));
        // The sources may have changed since the cache was loaded for them, so items of sources no
        // longer known are removed. A changed epoch calls for this even when nothing was merged.
        if (merged > 0 || m_state.hydrateEpoch != epoch) {
            QCoro::Task<bool> pruning = pruneVodCacheToKnownSources();
            co_await pruning;
            if (gone(self))
                co_return;
        }
        if (m_state.hydrateEpoch != epoch) {
            KivoLog::i(kVodHydrateTag, QStringLiteral("disk hydrate cancelled epoch-mismatch during-merge items=%1").arg(merged));
            liftQuiet();
            co_return;
        }
        // The database took over during the merge, so the JSON items must not be announced as the
        // catalogue or supply its count.
        if (m_state.dbActive) {
            KivoLog::i(kVodHydrateTag,
                       QStringLiteral("disk hydrate abandoned json merge after sqlite enable items=%1").arg(merged));
            liftQuiet();
            co_return;
        }
        // Called once, after the pruning, so the whole merge is made known as a single change and
        // not batch by batch.
        m_index->touchVodCache();
        liftQuiet();
        if (m_state.hydrateEpoch != epoch || m_state.dbActive)
            co_return;
        m_state.hydrated = true;
        // Taken after the pruning, so it can be lower than the number of items loaded.
        m_state.cacheCount = m_state.cache.size();
        m_library.lifecycle().schedulePostHydrateFollowups();
        KivoLog::i(kVodHydrateTag, QStringLiteral("disk hydrate done items=%1 totalMs=%2 queue=%3")
                                       .arg(m_state.cache.size())
                                       .arg(elapsed())
                                       .arg(backgroundQueueLength()));
    } catch (const std::exception &e) {
        liftQuiet();
        // A failure during the idle wait would otherwise leave a gate behind that no run is
        // waiting on.
        if (m_state.hydrateIdleWaiting) {
            m_state.hydrateIdleWaiting = false;
            m_state.hydrateIdleGate.reset();
        }
        if (!gone(self))
            KivoLog::w(kVodHydrateTag, QStringLiteral("disk hydrate failed totalMs=%1").arg(elapsed()), errorText(e));
    }
}

// ---- The database path

QCoro::Task<> LibraryVod::finishVodDiskHydrateViaDb(int epoch, std::int64_t startedMs) {
    if (m_state.hydrateEpoch != epoch)
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    bool counted = false;
    try {
        const std::optional<qint64> cached = co_await m_library.vodDb().cachedItemCount();
        if (gone(self))
            co_return;
        if (cached) {
            m_state.cacheCount = *cached;
        } else {
            // Without a stored count the items are counted and the result is saved, so a later
            // start can take the short way.
            co_await refreshVodDbCountCache();
            if (gone(self))
                co_return;
            co_await m_library.vodDb().storeCachedItemCount(m_state.cacheCount);
        }
        // Reached only if every step above succeeded. A failed read, count or save leaves it
        // false.
        counted = true;
    } catch (const std::exception &) {
    }
    if (gone(self))
        co_return;
    // This second attempt is outside the try block. If it fails too, the exception reaches the
    // caller's handler before the catalogue is marked as hydrated.
    if (!counted) {
        co_await refreshVodDbCountCache();
        if (gone(self))
            co_return;
    }
    m_state.hydrated = true;
    co_await pumpUi(QStringLiteral("vod-hydrate-previews"));
    if (gone(self))
        co_return;
    // An abort skips the previews and group names but not the rest, so hydration still completes
    // and its follow-ups are scheduled.
    if (!m_library.state().vodGroupIndexAbort) {
        QCoro::Task<> previews = m_groups->refreshVodHomePreviewsFromDb();
        co_await previews;
        if (gone(self))
            co_return;
        co_await pumpUi(QStringLiteral("vod-hydrate-group-cache"));
        if (gone(self))
            co_return;
        QCoro::Task<> groups = m_groups->refreshVodDbGroupCache();
        co_await groups;
        if (gone(self))
            co_return;
    }
    // Raised here in any case, because the preview refresh raises it only when it installs new
    // lists and may have been skipped or have failed.
    ++m_library.state().vodPreviewRevision;
    m_library.home().invalidateHomeShelfCaches();
    m_library.lifecycle().schedulePostHydrateFollowups();
    KivoLog::i(kVodHydrateTag, QStringLiteral("disk hydrate done via sqlite count=%1 totalMs=%2 (group-index deferred)")
                                   .arg(m_state.cacheCount)
                                   .arg(m_library.clock().monotonicMs() - startedMs));
}

// ---- Search text

const QHash<QString, QString> *LibraryVod::currentSearchHay() const {
    if (!m_state.searchHay || m_state.searchHayRevision != m_state.cacheRevision)
        return nullptr;
    return m_state.searchHay.get();
}

void LibraryVod::scheduleVodSearchHayBuild() {
    if (m_state.searchHayBuilding || currentSearchHay())
        return;
    if (m_state.cache.isEmpty()) {
        // An empty map with the current revision says that there is nothing to search, which
        // callers can tell apart from a null result for text not built yet.
        m_state.searchHay = std::make_shared<const QHash<QString, QString>>();
        m_state.searchHayRevision = m_state.cacheRevision;
        return;
    }
    // Set before the detach, since the coroutine starts running at once and a further request must
    // find the flag.
    m_state.searchHayBuilding = true;
    KivoLog::i(kVodHydrateTag, QStringLiteral("search hay scheduled n=%1 rev=%2 queue=%3")
                                   .arg(m_state.cache.size())
                                   .arg(m_state.cacheRevision)
                                   .arg(backgroundQueueLength()));
    detach(finishVodSearchHayBuild(m_state.cacheRevision), kVodHydrateTag);
}

// Builds the map from item id to search text in slices and installs it only if the cache is still
// at the given revision. Until then the former map stays in place, so a cancelled build costs time
// but loses nothing.
QCoro::Task<> LibraryVod::finishVodSearchHayBuild(int revision) {
    QPointer<LibraryProvider> self(&m_library);
    const QString phase = QStringLiteral("vod-search-hay");
    Stopwatch total;
    KivoLog::i(kVodHydrateTag,
               QStringLiteral("search hay start n=%1 rev=%2").arg(m_state.cache.size()).arg(revision));
    UiStallWatchdog::enter(phase);
    try {
        const QStringList ids = m_state.cache.ids();
        // The counter is compared through a bit mask, so the clock is read every 64 items, or
        // every 32 above 50,000. At item 128 with 9 ms spent the loop yields; with 5 ms it carries
        // on until item 192.
        const int mask = ids.size() > 50'000 ? 31 : 63;
        auto hay = std::make_shared<QHash<QString, QString>>();
        hay->reserve(ids.size());
        Stopwatch slice;
        qsizetype counted = 0;
        bool cancelled = false;
        for (const QString &id : ids) {
            // The cache may have changed during a yield. The ids come from a snapshot, so going on
            // would mix text from two revisions.
            if (m_state.cacheRevision != revision) {
                KivoLog::i(kVodHydrateTag, QStringLiteral("search hay cancelled rev-mismatch after %1ms")
                                               .arg(total.elapsedMs()));
                cancelled = true;
                break;
            }
            // Looked up by id each time, because a pointer into the cache must not be kept across
            // a suspension.
            const MediaItem *item = m_state.cache.find(id);
            if (!item)
                continue;
            hay->insert(id, IptvSearchQuery::hayForItem(*item, &vodDisplayTitleOf));
            ++counted;
            if ((counted & mask) == 0 && slice.elapsedMs() >= 8) {
                co_await yieldAfterWorkerChunk();
                if (gone(self))
                    co_return;
                slice.reset();
            }
        }
        if (!cancelled) {
            // A yield after the very last item is not followed by another turn of the loop, so the
            // revision is compared once more before the map is installed.
            if (m_state.cacheRevision == revision) {
                // The former map may hold text for the whole catalogue and is released on a
                // worker.
                releaseOnWorker(std::exchange(m_state.searchHay, std::move(hay)));
                m_state.searchHayRevision = revision;
                KivoLog::slow(kVodHydrateTag,
                              QStringLiteral("search hay done in %1ms n=%2").arg(total.elapsedMs()).arg(counted),
                              total.elapsedMs());
            } else {
                KivoLog::i(kVodHydrateTag, QStringLiteral("search hay cancelled rev-mismatch at end after %1ms")
                                               .arg(total.elapsedMs()));
            }
        }
    } catch (const std::exception &e) {
        KivoLog::w(kVodHydrateTag, QStringLiteral("search hay build failed"), errorText(e));
    }
    UiStallWatchdog::leave(phase);
    // Cleared after success, cancellation and failure alike, so that the next request can start a
    // build.
    if (!gone(self))
        m_state.searchHayBuilding = false;
}

} // namespace kivo
