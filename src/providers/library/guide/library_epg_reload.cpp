// The merged guide's reload: per-source scheduling, the debounce that folds a
// burst of requests into one run, the skip tests, the ingest of each feed into
// the guide database (through the sync worker, or in the app), the memory
// guide the library falls back to when the database road fails, and the guide
// state the queries read afterwards.
#include "providers/library/guide/library_epg_rules.h"

#include "providers/library/guide/library_guide.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/live/library_live.h"
#include "providers/library/network/library_network.h"
#include "providers/library/sources/library_sources.h"

#include "compat/detach.h"
#include "compat/ui_yield.h"
#include "core/errors.h"
#include "l10n/app_localizations.h"
#include "providers/library/byte_size_text.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/sync_worker_entry.h"
#include "providers/library_provider.h"
#include "services/background/completion.h"
#include "services/database/epg_program_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/iptv/epg_channel_matcher.h"
#include "services/iptv/epg_parse_worker.h"
#include "services/iptv/epg_reload_policy.h"
#include "sync_worker/epg_feed_ingest.h"
#include "sync_worker/sync_client.h"

#include <exception>
#include <functional>

namespace kivo {

namespace {

const QString kLibraryEpgReloadTag = QStringLiteral("epg");
// Slot in the network layer's syncClients() map under which the running guide worker is
// registered. It has the same text as the log tag but a separate role, so changing one need not
// change the other.
const QString kWorkerKey = QStringLiteral("epg");
constexpr std::int64_t kLiveIndexDelayMs = 2000;
// Favourites are put in the list before recent channels, so the cap cuts recents first: 20
// favourites and 10 recents give 30, and the cut to 24 leaves room for 4 recents.
constexpr int kPinnedGuideCap = 24;
constexpr int kPinnedGuideConcurrency = 4;
// Outcome noted for a feed that was fetched and parsed without an exception but gave nothing to
// apply. A feed that throws is noted with its error text instead.
const QString kNoProgrammes = QStringLiteral("The guide holds no programmes");

// Feed addresses go through the redactor before they reach a log line; use this helper for new log
// lines that print one.
QString shownUrl(const QString &url) {
    return LogRedactor::instance().redact(url);
}

QSet<QString> setOf(const QStringList &urls) {
    return QSet<QString>(urls.cbegin(), urls.cend());
}

// Gives the alias index a key-ordered map, so the order in which it sees the names does not depend
// on hash order.
QMap<QString, QString> mapOf(const QHash<QString, QString> &names) {
    QMap<QString, QString> out;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

QHash<QString, QString> hashOf(const QMap<QString, QString> &names) {
    QHash<QString, QString> out;
    out.reserve(names.size());
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

// Sums of one pass over the feeds.
struct FeedLoopTotals {
    // Feeds left as they stand, because they were warm or because the server reported no change
    // and their content was already applied.
    int reused = 0;
    // Feeds whose parse step returned, even when it yielded nothing. A feed that throws is not
    // counted, so parsed equal to 0 does not by itself mean that nothing was tried.
    int parsed = 0;
    qint64 ingested = 0;
    qint64 fetchMs = 0;
    qint64 parseMs = 0;
    // Turns true as soon as one feed is in place, reused or freshly applied. While it stays false
    // the callers leave the published guide alone instead of replacing it with an empty one.
    bool usable = false;
};

// What the database and memory roads do differently in the per-feed loop.
struct FeedRoad {
    // Switches on the pause for painting after a fetch and the log line for a failing feed. The
    // memory road leaves it false, and its failures are still noted as feed outcomes.
    bool inProcess = false;
    // Optional: the memory road leaves it empty, so the loop tests it before the call.
    std::function<void(const QString &url)> onWarm;
    // Asked only after a "not modified" answer. A false result sends the same bytes on to the
    // parser, since an unchanged feed is of no use if its content was not kept.
    std::function<QCoro::Task<bool>(QString url)> isApplied;
    // Parses and applies the feed; false when it yielded nothing.
    std::function<QCoro::Task<bool>(QString url, LibraryGuide::FetchedEpgFeed feed, FeedLoopTotals &totals)>
        parseAndApply;
};

// Takes the feeds strictly one after another and catches failures per feed, so one bad feed does
// not stop the rest. If the library goes away it returns the totals so far, so callers must test
// gone(self) before using them. The road is taken by value on purpose: its lambdas are coroutines
// that read their captures after suspending, and this frame keeps those captures alive.
QCoro::Task<FeedLoopTotals> runFeedLoop(QPointer<LibraryProvider> self, QStringList urls, QString reason,
                                        LibraryGuide::EpgFetchSet fetched, FeedRoad road) {
    FeedLoopTotals totals;
    const qsizetype n = urls.size();
    const bool playlistReason = EpgReloadPolicy::isPlaylistCatalogSyncReason(reason);
    // A snapshot for the whole pass. The test for feeds outside the fetch set asks the guide
    // afresh instead.
    const QSet<QString> warm = self->guide().epgWarmFeedUrls();
    Clock &clock = self->clock();
    for (qsizetype i = 0; i < n; ++i) {
        const QString url = urls.at(i);
        const QString position = QString::number(i + 1);
        const QString count = QString::number(n);
        QCoro::Task<> yielding = self->lifecycle().yieldToBrowse(QStringLiteral("epg"));
        co_await yielding;
        if (gone(self))
            co_return totals;
        // An unset fetch set means that each feed may be downloaded. With feeds A and B and a set
        // holding A alone, B counts as reused if it is warm; if not, it is passed over with no
        // outcome noted.
        if (fetched && !fetched->contains(url)) {
            // Another source's feed stays as stored; its own source reloads it.
            if (self->guide().epgFeedIsWarm(url)) {
                ++totals.reused;
                totals.usable = true;
            }
            continue;
        }
        // After a playlist sync a warm feed is accepted without touching the network. Other
        // reasons go on to the fetch, where the server may still answer "not modified".
        if (playlistReason && warm.contains(url)) {
            ++totals.reused;
            totals.usable = true;
            if (road.onWarm)
                road.onWarm(url);
            continue;
        }
        const AppLocalizations l10n = self->locale().uiL10n();
        self->guide().setEpgReloadProgress(n == 1 ? l10n.sourceSyncUpdatingGuide()
                                                  : l10n.sourceSyncUpdatingGuideProgress(position, count));
        try {
            const qint64 fetchStart = clock.monotonicMs();
            QCoro::Task<std::optional<LibraryGuide::FetchedEpgFeed>> loading =
                self->guide().loadEpgBytes(url);
            std::optional<LibraryGuide::FetchedEpgFeed> feed = co_await loading;
            if (gone(self))
                co_return totals;
            totals.fetchMs += clock.monotonicMs() - fetchStart;
            if (road.inProcess) {
                QCoro::Task<> painting = pumpUi(QStringLiteral("epg-fetched"));
                co_await painting;
                if (gone(self))
                    co_return totals;
            }
            // An empty body changes neither the totals nor the feed's outcome here. The test comes
            // before the "not modified" branch, so a feed reported as unchanged must still carry
            // its bytes to be counted as reused.
            if (!feed || feed->bytes.isEmpty())
                continue;
            // Measures the bytes as delivered, before the parser is given the content encoding. A
            // feed of exactly the limit still passes.
            if (feed->bytes.size() > LibraryGuide::kMaxEpgFeedBytes) {
                self->guide().noteEpgFeedOutcome(url, QStringLiteral("Guide is too large"));
                continue;
            }
            // "Not modified" saves the parse only when the road still holds the feed's content.
            // Otherwise control falls through and the bytes are parsed like new ones.
            if (feed->notModified) {
                QCoro::Task<bool> checking = road.isApplied(url);
                const bool applied = co_await checking;
                if (gone(self))
                    co_return totals;
                if (applied) {
                    ++totals.reused;
                    totals.usable = true;
                    self->guide().noteEpgFeedOutcome(url, std::nullopt);
                    continue;
                }
            }
            // Must be worked out before the feed is moved into the parse step below, because its
            // bytes are gone afterwards.
            const QString size = formatByteSize(feed->bytes.size());
            self->guide().setEpgReloadProgress(
                n == 1 ? l10n.sourceSyncParsingGuide(size)
                       : l10n.sourceSyncParsingGuideProgress(position, count, size));
            const qint64 parseStart = clock.monotonicMs();
            // The totals are lent by reference to a coroutine. That holds because they live in
            // this frame, which waits here until the step is done.
            QCoro::Task<bool> parsing = road.parseAndApply(url, std::move(*feed), totals);
            const bool applied = co_await parsing;
            if (gone(self))
                co_return totals;
            totals.parseMs += clock.monotonicMs() - parseStart;
            ++totals.parsed;
            if (applied)
                totals.usable = true;
            // An empty optional records success and so replaces a failure noted on an earlier run.
            self->guide().noteEpgFeedOutcome(url,
                                             applied ? std::nullopt : std::optional<QString>(kNoProgrammes));
        } catch (...) {
            // An exception may arrive after the library is gone, so this test comes before the
            // guide is touched. The handler does no waiting, since co_await is not allowed inside
            // a catch block.
            if (gone(self))
                co_return totals;
            const QString reason = errorText(std::current_exception());
            self->guide().noteEpgFeedOutcome(url, reason);
            if (road.inProcess)
                KivoLog::w(kLibraryEpgReloadTag, QStringLiteral("feed failed url=") + shownUrl(url), reason);
        }
    }
    co_return totals;
}

// Step 2 onwards of the debounced reload: waits for the run in flight, skips
// when it already left every feed in place, else runs and hands its outcome
// to every coalesced caller.
QCoro::Task<> runDebouncedReload(QPointer<LibraryProvider> self) {
    // Body of the debounce timer. It takes over the batch of requests gathered so far, runs at
    // most one load for them and passes the result to their shared completion.
    if (gone(self))
        co_return;
    LibraryGuideState &st = self->guide().state();
    // Takes the completion out of the state before the first suspension. A request that arrives
    // while this run waits or loads then finds none, creates its own and is served by a later run,
    // not by one that may have read its feeds already.
    std::shared_ptr<Completion> shared = std::exchange(st.epgReloadCompleter, nullptr);
    if (!shared)
        shared = std::make_shared<Completion>();
    const QString reason = st.epgReloadReason;
    // One request for every feed outweighs the gathered source ids. Requests for sources 1 and 2
    // give the scope {1, 2}; if an unscoped one joins them, the scope is unset and the ids are
    // dropped.
    const LibraryGuide::EpgReloadScope scope =
        st.epgReloadEveryFeed ? std::nullopt : LibraryGuide::EpgReloadScope(st.epgReloadSourceIds);
    // The gathered scope is cleared together with the taken completion, so the next batch starts
    // from nothing and does not inherit these sources.
    st.epgReloadEveryFeed = false;
    st.epgReloadSourceIds.clear();
    std::exception_ptr failure;
    bool waited = false;
    // One run at a time: a run that finished may have let another start.
    while (!gone(self) && self->guide().state().epgReloadFuture &&
           !self->guide().state().epgReloadFuture->isDone()) {
        // Holds its own reference, because the run being waited for resets the state's pointer
        // when it ends. Its failure is swallowed here: it belongs to the callers of that run, and
        // this batch still gets its turn.
        PendingWork inFlight = self->guide().state().epgReloadFuture;
        waited = true;
        try {
            QCoro::Task<> waiting = inFlight->wait();
            co_await waiting;
        } catch (...) {
        }
    }
    if (gone(self)) {
        // The callers are still suspended on this completion, so it is resolved even though the
        // library is gone; otherwise their coroutines would not resume.
        shared->complete();
        co_return;
    }
    // The shortcut applies only after waiting for another run, which may have just done this
    // batch's work. Without a wait the request goes on to reloadMergedXmltvEpgNow and the skip
    // tests there.
    if (waited) {
        const QStringList urls = self->guide().collectMergedEpgUrls();
        // A reference into the guide state, fine here because nothing suspends while it is in use.
        const QSet<QString> &loaded = self->guide().state().epgLoadedFeedUrls;
        bool unchanged =
            !urls.isEmpty() && self->guide().epgHasAppliedPrograms() && loaded.size() == urls.size();
        for (const QString &url : urls)
            unchanged = unchanged && loaded.contains(url) && self->guide().epgFeedIsWarm(url);
        // With feeds A and B wanted, the loaded set must have two entries, contain both, and both
        // must be warm. An empty wanted list does not count as unchanged, so the run below gets to
        // clear the old guide.
        if (unchanged) {
            KivoLog::i(kLibraryEpgReloadTag,
                       QStringLiteral("load skip coalesced unchanged feeds=%1 reason=%2")
                           .arg(urls.size())
                           .arg(reason));
            shared->complete();
            co_return;
        }
    }
    // Two completions with different audiences: this one is what later runs wait on, while the
    // shared one answers the callers of this batch. Nothing suspends between the end of the
    // waiting loop and this assignment, so two runs cannot both find the slot free.
    auto mine = std::make_shared<Completion>();
    self->guide().state().epgReloadFuture = mine;
    try {
        QCoro::Task<> running = self->guide().reloadMergedXmltvEpgNow(reason, scope);
        co_await running;
    } catch (...) {
        // Kept rather than rethrown, so that both completions are resolved and the slot is freed
        // on failure too.
        failure = std::current_exception();
    }
    if (failure)
        mine->fail(failure);
    else
        mine->complete();
    // Finishing the completion can let a waiting run start and put its own completion in the slot.
    // The comparison keeps this run from clearing that one.
    if (self && self->guide().state().epgReloadFuture == mine)
        self->guide().state().epgReloadFuture.reset();
    if (failure)
        shared->fail(failure);
    else
        shared->complete();
}

// Drops every other feed's rows and reads the guide state back; false when
// the library went away meanwhile.
QCoro::Task<bool> keepOnlyFeeds(QPointer<LibraryProvider> self, QSet<QString> urls) {
    // Deletes before reading back, so the counts, names and feed list taken by the refresh no
    // longer include the dropped feeds.
    QCoro::Task<> keeping = self->epgDb().keepFeeds(urls);
    co_await keeping;
    if (gone(self))
        co_return false;
    QCoro::Task<> refreshing = self->guide().refreshEpgDbUiState(urls);
    co_await refreshing;
    co_return !gone(self);
}

// Waits for a reload that is already under way and then tidies up after its source. A failure is
// logged and goes no further, so a source does not stay marked as loading after a failed run.
QCoro::Task<> finishSourceReload(QPointer<LibraryProvider> self, QString sourceId, QCoro::Task<> reloading) {
    try {
        co_await reloading;
    } catch (...) {
        if (!gone(self))
            KivoLog::w(kLibraryEpgReloadTag, QStringLiteral("reload failed source=") + sourceId,
                       errorText(std::current_exception()));
    }
    if (gone(self))
        co_return;
    // The id goes first, so that progress text from a run still going no longer lands on this
    // source and overwrites the status restored next.
    self->epgLoadingSourceIds.remove(sourceId);
    self->guide().restoreSourceSyncStatusAfterEpg(sourceId);
    self->lifecycle().resumePostHydrateIndexesIfNeeded();
}

} // namespace

// Maps a free-form reason to a sync reason by substring, ignoring case. The first match wins:
// "soft-idle" gives idle, because idle is tested before soft. Text that matches nothing, the empty
// string included, gives manual.
SyncReason syncReasonForEpgTrigger(const QString &reason) {
    const QString lower = reason.toLower();
    if (lower.contains(QLatin1String("idle")))
        return SyncReason::idle;
    if (lower.contains(QLatin1String("soft")))
        return SyncReason::soft;
    if (lower.contains(QLatin1String("deep")))
        return SyncReason::deep;
    if (lower.contains(QLatin1String("rebuild")))
        return SyncReason::rebuild;
    return SyncReason::manual;
}

// ---- Scheduling

void LibraryGuide::scheduleEpgReloadForSource(const QString &sourceId, const QString &reason) {
    if (m_library.isDisposed())
        return;
    // Marked before the debounce starts, so the source shows as updating during the delay and
    // setEpgReloadProgress already directs its texts to it.
    m_library.epgLoadingSourceIds.insert(sourceId);
    m_library.sources().status().setSourceSyncStatus(sourceId,
                                                     m_library.locale().uiL10n().sourceSyncUpdatingGuide());
    // A QCoro task starts running when it is called, so the request has joined the batch and armed
    // the timer before the task is handed to finishSourceReload.
    QCoro::Task<> reloading = reloadMergedXmltvEpg(reason, QSet<QString>{sourceId});
    detach(finishSourceReload(QPointer<LibraryProvider>(&m_library), sourceId, std::move(reloading)),
           kLibraryEpgReloadTag);
}

// Adds a request to the current batch and suspends until the run serving it has ended. The caller
// gets that run's exception if it fails, even when other sources were part of the same batch.
QCoro::Task<> LibraryGuide::reloadMergedXmltvEpg(QString reason, EpgReloadScope scope) {
    LibraryGuideState &st = m_state;
    // The latest reason stands for the whole batch. It matters beyond logging, because the reason
    // decides whether warm feeds are accepted without a download.
    st.epgReloadReason = reason;
    if (scope)
        st.epgReloadSourceIds.unite(*scope);
    else
        st.epgReloadEveryFeed = true;
    if (!st.epgReloadCompleter)
        st.epgReloadCompleter = std::make_shared<Completion>();
    // A local reference is needed, since the run takes the completion out of the state before this
    // coroutine resumes.
    std::shared_ptr<Completion> shared = st.epgReloadCompleter;
    // Each new request restarts the delay, so a run begins once requests have paused for
    // kEpgReloadDebounceMs. Callers that came earlier keep waiting on the same completion.
    st.epgReloadDebounce.cancel();
    QPointer<LibraryProvider> self(&m_library);
    st.epgReloadDebounce = m_library.clock().callAfter(kEpgReloadDebounceMs, &m_library, [self] {
        if (!gone(self))
            detach(runDebouncedReload(self), kLibraryEpgReloadTag);
    });
    QCoro::Task<> waiting = shared->wait();
    co_await waiting;
}

// Performs one load without debounce or locking of its own. It relies on runDebouncedReload to
// keep two runs from overlapping.
QCoro::Task<> LibraryGuide::reloadMergedXmltvEpgNow(QString reason, EpgReloadScope scope) {
    QPointer<LibraryProvider> self(&m_library);
    LibraryGuideState &st = m_state;
    LibraryState &shared = m_library.state();
    const qint64 startedMs = m_library.clock().monotonicMs();
    const QStringList urls = collectMergedEpgUrls();
    // The full list says what the guide should hold, and this set says what may be downloaded now.
    // Both are passed down, because feeds outside the scope must stay in the merged guide.
    const EpgFetchSet fetched = scope ? EpgFetchSet(setOf(collectMergedEpgUrls(scope))) : std::nullopt;
    if (urls.isEmpty()) {
        // Looks for leftovers of either road, so that with no feeds and an already empty guide the
        // revision is not bumped and listeners are not disturbed.
        const bool present = !st.epgPrograms->empty() || !shared.epgChannelNames.isEmpty() ||
                             st.epgDbProgramCount > 0 || !st.epgDbFeedUrls.isEmpty();
        if (present) {
            st.epgPrograms = makeSharedList<EpgProgram>();
            shared.epgChannelNames.clear();
            st.epgLoadedFeedUrls.clear();
            shared.epgChannelAliases.reset();
            st.xmltvGuideCache.clear();
            st.xmltvGuideCacheOrder.clear();
            st.xmltvGuidePrefetchIds.clear();
            st.guideByChannel.clear();
            st.epgDbFeedUrls.clear();
            st.epgDbProgramCount = 0;
            if (m_state.epgDbActive) {
                // A failing clear is ignored: the published state is already empty, and the
                // listeners still have to hear about it.
                try {
                    QCoro::Task<> clearing = m_library.epgDb().clear();
                    co_await clearing;
                } catch (...) {
                }
                if (gone(self))
                    co_return;
            }
            bumpEpgRevision();
            m_library.notifyListenersAfterIdle();
        }
        KivoLog::i(kLibraryEpgReloadTag, QStringLiteral("load skip empty reason=") + reason);
        co_return;
    }
    // Drops the whole run before a feed is opened. The per-feed warm test in the loop covers the
    // case where only some of the feeds can be kept.
    if (EpgReloadPolicy::shouldSkipWarmXmltvReloadAfterPlaylistSync(
            epgWarmFeedUrls(), epgHasAppliedPrograms(), reason, setOf(urls))) {
        KivoLog::i(kLibraryEpgReloadTag,
                   QStringLiteral("load skip already-warm feeds=%1 programs=%2 reason=%3")
                       .arg(urls.size())
                       .arg(st.epgDbProgramCount)
                       .arg(reason));
        co_return;
    }

    std::exception_ptr failure;
    {
        // The scope covers the load alone and has ended before the listeners are notified further
        // down.
        LibraryProvider::QuietScope quiet(m_library);
        try {
            QCoro::Task<> loading = loadEpgUrls(urls, reason, fetched);
            co_await loading;
        } catch (...) {
            // Held until the end of the method, so that the status text, the notification and the
            // timing line are also done for a failed load.
            failure = std::current_exception();
        }
    }
    if (gone(self))
        co_return;
    // With no source marked as loading, setEpgReloadProgress wrote to the library-wide message. It
    // is put back here to the last source's status, or to none, and the revision moves only if the
    // text differs.
    if (m_library.epgLoadingSourceIds.isEmpty()) {
        const std::optional<QString> last =
            m_library.sources().status().state().sourceSyncStatus.isEmpty()
                ? std::nullopt
                : std::optional<QString>(m_library.sources().status().state().sourceSyncStatus.last().second);
        if (m_library.syncStatusMessage != last) {
            m_library.syncStatusMessage = last;
            ++m_library.syncStatusRevision;
        }
    }
    m_library.notifyListenersAfterIdle();
    if (!m_library.liveDbActive)
        detach(m_library.live().ensureLiveIndex(kLiveIndexDelayMs), kLibraryEpgReloadTag);
    KivoLog::i(QStringLiteral("sync"), QStringLiteral("phase=epg reason=%1 totalMs=%2 feeds=%3 fetched=%4")
                                           .arg(reason)
                                           .arg(m_library.clock().monotonicMs() - startedMs)
                                           .arg(urls.size())
                                           .arg(fetched ? fetched->size() : urls.size()));
    // Hands the failure to runDebouncedReload, which passes it on to the waiting callers.
    if (failure)
        std::rethrow_exception(failure);
}

// ---- Loading

QCoro::Task<> LibraryGuide::loadEpgUrls(QStringList urls, QString reason, EpgFetchSet fetched) {
    // Blank entries are dropped and the rest trimmed. If nothing remains, the method returns
    // without opening the database.
    QStringList feeds;
    for (const QString &url : urls) {
        const QString trimmed = url.trimmed();
        if (!trimmed.isEmpty())
            feeds.append(trimmed);
    }
    if (feeds.isEmpty())
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    std::exception_ptr failure;
    try {
        // Falling back takes an exception that leaves the database road, such as a failed open or
        // a failed worker job. Errors of single feeds are caught in the feed loop and do not lead
        // there. The fetch set is copied, not moved, because the memory road may still need it.
        QCoro::Task<> loading = loadEpgUrlsIntoDb(feeds, reason, fetched);
        co_await loading;
        co_return;
    } catch (...) {
        // Stored so that the handler can be left: the memory road has to be awaited, and co_await
        // is not allowed in a catch block.
        failure = std::current_exception();
    }
    if (gone(self))
        co_return;
    KivoLog::w(kLibraryEpgReloadTag, QStringLiteral("db ingest failed; using memory"), errorText(failure));
    // Marks the guide as memory-based before the fallback starts. The next load tries the database
    // again and sets the flag back once it has opened.
    m_state.epgDbActive = false;
    QCoro::Task<> remembering = loadEpgUrlsIntoMemory(feeds, reason, fetched);
    co_await remembering;
}

QCoro::Task<> LibraryGuide::loadEpgUrlsIntoDb(QStringList urls, QString reason, EpgFetchSet fetched) {
    QPointer<LibraryProvider> self(&m_library);
    QCoro::Task<> opening = m_library.epgDb().ensureOpen();
    co_await opening;
    if (gone(self))
        co_return;
    // Set only after the open succeeded; a failed open throws past this line into the fallback.
    m_state.epgDbActive = true;
    QCoro::Task<> loading = shouldLoadEpgViaSyncEngine()
                                ? loadEpgUrlsIntoDbViaSyncEngine(urls, reason, std::move(fetched))
                                : loadEpgUrlsIntoDbInProcess(urls, reason, std::move(fetched));
    co_await loading;
}

QCoro::Task<> LibraryGuide::loadEpgUrlsIntoDbInProcess(QStringList urls, QString reason,
                                                       EpgFetchSet fetched) {
    QPointer<LibraryProvider> self(&m_library);
    const qint64 startedMs = m_library.clock().monotonicMs();
    const QSet<QString> urlSet = setOf(urls);
    FeedRoad road;
    road.inProcess = true;
    // Records a warm feed as stored without asking the database.
    road.onWarm = [self](const QString &url) {
        if (!gone(self))
            self->guide().state().epgDbFeedUrls.insert(url);
    };
    road.isApplied = [self](QString url) -> QCoro::Task<bool> {
        if (gone(self))
            co_return false;
        // The in-memory set answers first. On a miss the database is asked, and a positive answer
        // is remembered so that later checks need no query.
        if (self->guide().state().epgDbFeedUrls.contains(url))
            co_return true;
        QCoro::Task<bool> checking = self->epgDb().hasFeed(url);
        const bool stored = co_await checking;
        if (stored && !gone(self))
            self->guide().state().epgDbFeedUrls.insert(url);
        co_return stored;
    };
    road.parseAndApply = [self](QString url, FetchedEpgFeed feed,
                                FeedLoopTotals &totals) -> QCoro::Task<bool> {
        // Gives the interface a chance to paint before the parse, which runs inside the app on
        // this road. The same is done after it.
        QCoro::Task<> before = pumpUi(QStringLiteral("epg-parse-start"));
        co_await before;
        if (gone(self))
            co_return false;
        // The new rows are written aside and swapped in once the whole feed
        // has parsed, so a failing feed keeps what it had.
        EpgFeedIngest ingest;
        QCoro::Task<EpgIngestResult> ingesting = ingest.ingestFeedDetailed(
            std::move(feed.bytes), std::move(feed.contentEncoding), self->epgDb(), url);
        const EpgIngestResult result = co_await ingesting;
        QCoro::Task<> after = pumpUi(QStringLiteral("epg-parse-done"));
        co_await after;
        // Channel names alone are enough: 0 programmes with 12 names counts as applied, while 0
        // and 0 is reported as a feed without programmes.
        if (gone(self) || (result.programCount == 0 && result.channelNames.isEmpty()))
            co_return false;
        self->guide().state().epgDbFeedUrls.insert(url);
        totals.ingested += result.programCount;
        co_return true;
    };
    QCoro::Task<FeedLoopTotals> looping =
        runFeedLoop(self, urls, reason, std::move(fetched), std::move(road));
    const FeedLoopTotals totals = co_await looping;
    if (gone(self))
        co_return;
    const qsizetype n = urls.size();
    const qint64 ms = m_library.clock().monotonicMs() - startedMs;
    if (!totals.usable) {
        KivoLog::w(kLibraryEpgReloadTag,
                   QStringLiteral("db load empty after %1ms feeds=%2 fetchMs=%3 parseMs=%4 reason=%5")
                       .arg(ms)
                       .arg(n)
                       .arg(totals.fetchMs)
                       .arg(totals.parseMs)
                       .arg(reason));
        // The rows of a feed no longer wanted still go.
        if (!m_state.epgDbFeedUrls.isEmpty() && !urlSet.contains(m_state.epgDbFeedUrls)) {
            // Reached when a stored feed is missing from the wanted set: with A and C stored and A
            // and B wanted, C is dropped. If the stored feeds are all still wanted, the guide is
            // left as it was.
            QCoro::Task<bool> dropping = keepOnlyFeeds(self, urlSet);
            co_await dropping;
        }
        co_return;
    }
    // Comparing the sets catches a removed source. With A and B loaded and only A wanted, A may be
    // reused, yet the sets differ, so the work goes on and the rows of B are dropped.
    if (totals.reused == n && totals.parsed == 0 && m_state.epgDbProgramCount > 0 &&
        m_state.epgLoadedFeedUrls == urlSet) {
        KivoLog::i(kLibraryEpgReloadTag,
                   QStringLiteral("db load skip unchanged in %1ms feeds=%2 reused=%3 fetchMs=%4 reason=%5")
                       .arg(ms)
                       .arg(n)
                       .arg(totals.reused)
                       .arg(totals.fetchMs)
                       .arg(reason));
        co_return;
    }
    // The set holds the wanted feeds, not just those that succeeded, so a feed that failed in this
    // run keeps its earlier rows.
    QCoro::Task<bool> keeping = keepOnlyFeeds(self, urlSet);
    if (!co_await keeping)
        co_return;
    KivoLog::i(kLibraryEpgReloadTag,
               QStringLiteral("db load in %1ms feeds=%2 programs=%3 channels=%4 fetchMs=%5 parseMs=%6 "
                              "ingested=%7 reused=%8 parsed=%9 reason=%10")
                   .arg(m_library.clock().monotonicMs() - startedMs)
                   .arg(n)
                   .arg(m_state.epgDbProgramCount)
                   .arg(m_library.state().epgChannelNames.size())
                   .arg(totals.fetchMs)
                   .arg(totals.parseMs)
                   .arg(totals.ingested)
                   .arg(totals.reused)
                   .arg(totals.parsed)
                   .arg(reason));
    // Started after the refresh, which empties the guide caches; an earlier start would have its
    // results thrown away.
    detach(prefetchPinnedXmltvGuides(), kLibraryEpgReloadTag);
}

// Fallback that keeps parsed feeds in the parse cache and builds one merged programme list from
// them. The list, the names and the lookup index are published together at the end, so a run that
// stops early leaves the previous guide in place.
QCoro::Task<> LibraryGuide::loadEpgUrlsIntoMemory(QStringList urls, QString reason, EpgFetchSet fetched) {
    QPointer<LibraryProvider> self(&m_library);
    const qint64 startedMs = m_library.clock().monotonicMs();
    const QSet<QString> urlSet = setOf(urls);
    FeedRoad road;
    // On this road "applied" means that the parse result is still cached. After the cache has been
    // cleared, an unchanged feed is parsed again.
    road.isApplied = [self](QString url) -> QCoro::Task<bool> {
        co_return !gone(self) && self->guide().state().epgParseCache.contains(url);
    };
    road.parseAndApply = [self](QString url, FetchedEpgFeed feed, FeedLoopTotals &) -> QCoro::Task<bool> {
        QCoro::Task<EpgParseResult> parsing =
            parseEpgResponseInIsolate(std::move(feed.bytes), std::move(feed.contentEncoding), url);
        EpgParseResult result = co_await parsing;
        if (gone(self) || (result.programs.empty() && result.channelNames.isEmpty()))
            co_return false;
        self->guide().state().epgParseCache.insert(url, std::move(result));
        co_return true;
    };
    QCoro::Task<FeedLoopTotals> looping =
        runFeedLoop(self, urls, reason, std::move(fetched), std::move(road));
    const FeedLoopTotals totals = co_await looping;
    if (gone(self))
        co_return;
    LibraryGuideState &st = m_state;
    LibraryState &shared = m_library.state();
    const qsizetype n = urls.size();
    if (!totals.usable) {
        KivoLog::w(kLibraryEpgReloadTag,
                   QStringLiteral("load empty after %1ms feeds=%2 fetchMs=%3 parseMs=%4 reason=%5")
                       .arg(m_library.clock().monotonicMs() - startedMs)
                       .arg(n)
                       .arg(totals.fetchMs)
                       .arg(totals.parseMs)
                       .arg(reason));
        co_return;
    }
    if (totals.reused == n && totals.parsed == 0 && !st.epgPrograms->empty() &&
        st.epgLoadedFeedUrls == urlSet) {
        KivoLog::i(kLibraryEpgReloadTag,
                   QStringLiteral("load skip unchanged in %1ms feeds=%2 reused=%3 fetchMs=%4 reason=%5")
                       .arg(m_library.clock().monotonicMs() - startedMs)
                       .arg(n)
                       .arg(totals.reused)
                       .arg(totals.fetchMs)
                       .arg(reason));
        co_return;
    }

    // Merge in feed order; a later feed names a channel over an earlier one.
    std::vector<EpgProgram> all;
    QMap<QString, QString> names;
    Stopwatch slice;
    qsizetype position = 0;
    for (const QString &url : urls) {
        // Feeds without a cached result are passed over. One that failed this time but was parsed
        // earlier still contributes its older result.
        if (!st.epgParseCache.contains(url))
            continue;
        // A copy rather than a reference, because the loop below suspends and the cache may change
        // or be cleared meanwhile.
        const EpgParseResult parsed = st.epgParseCache.value(url);
        for (const EpgProgram &programme : parsed.programs) {
            all.push_back(programme);
            // The position runs on across feeds, so the yield check keeps its rhythm when there
            // are many small feeds.
            QCoro::Task<> yielding =
                yieldUiSlice(slice, position++, kUiSliceCheckMask, QStringLiteral("epg-merge-concat"));
            co_await yielding;
            if (gone(self))
                co_return;
        }
        for (auto it = parsed.channelNames.cbegin(); it != parsed.channelNames.cend(); ++it)
            names.insert(it.key(), it.value());
    }
    const qint64 mergeStart = m_library.clock().monotonicMs();
    QCoro::Task<EpgProgramList> merging = EpgChannelMatcher::mergeProgrammesYielding(std::move(all));
    EpgProgramList merged = co_await merging;
    if (gone(self))
        co_return;
    const qint64 mergeMs = m_library.clock().monotonicMs() - mergeStart;
    SharedList<EpgProgram> programmes = makeSharedList<EpgProgram>(std::move(merged));
    QCoro::Task<EpgLookupIndex> indexing = EpgLookupIndex::buildYielding(names, *programmes);
    EpgLookupIndex index = co_await indexing;
    if (gone(self))
        co_return;
    // From here on nothing suspends, so readers cannot see the new programmes with the old names
    // or index.
    st.epgPrograms = programmes;
    shared.epgChannelNames = hashOf(names);
    st.epgLoadedFeedUrls = urlSet;
    st.epgLookupIndex = std::make_shared<const EpgLookupIndex>(std::move(index));
    // The programmes and names the index was built from are stored beside it, so the three have to
    // be replaced or reset together.
    st.epgLookupIndexPrograms = programmes;
    st.epgLookupIndexNames = shared.epgChannelNames;
    bumpEpgRevision();
    KivoLog::i(kLibraryEpgReloadTag,
               QStringLiteral("load in %1ms feeds=%2 programs=%3 channels=%4 fetchMs=%5 parseMs=%6 "
                              "mergeMs=%7 reused=%8 parsed=%9 reason=%10")
                   .arg(m_library.clock().monotonicMs() - startedMs)
                   .arg(n)
                   .arg(programmes->size())
                   .arg(names.size())
                   .arg(totals.fetchMs)
                   .arg(totals.parseMs)
                   .arg(mergeMs)
                   .arg(totals.reused)
                   .arg(totals.parsed)
                   .arg(reason));
}

// Sorts the feeds into those to download and those to keep, and hands both to the sync worker,
// which does the ingest. The guide state is then read back from the database. If nothing needs
// downloading, no worker is started.
QCoro::Task<> LibraryGuide::loadEpgUrlsIntoDbViaSyncEngine(QStringList urls, QString reason,
                                                           EpgFetchSet fetched) {
    QPointer<LibraryProvider> self(&m_library);
    const qint64 startedMs = m_library.clock().monotonicMs();
    const QSet<QString> urlSet = setOf(urls);
    const bool playlistReason = EpgReloadPolicy::isPlaylistCatalogSyncReason(reason);
    const QSet<QString> warmSet = epgWarmFeedUrls();
    // The job's feeds: those it may download, and the stored ones it keeps.
    QStringList jobUrls;
    QStringList warm;
    QStringList attempted;
    int cold = 0;
    for (const QString &url : urls) {
        // Say A, B and C are wanted, only A may be fetched, B is warm and C is not. The job then
        // lists A and B, with B as warm and A as attempted. C is left out and gets no outcome.
        if (fetched && !fetched->contains(url)) {
            if (epgFeedIsWarm(url)) {
                jobUrls.append(url);
                warm.append(url);
            }
            continue;
        }
        jobUrls.append(url);
        if (playlistReason && warmSet.contains(url)) {
            warm.append(url);
            m_state.epgDbFeedUrls.insert(url);
        } else {
            ++cold;
            attempted.append(url);
        }
    }
    const qsizetype n = urls.size();
    // Nothing to download. Either the loaded set already matches and the run ends, or the database
    // is trimmed to the wanted feeds here in the app.
    if (cold == 0) {
        if (m_state.epgDbProgramCount > 0 && m_state.epgLoadedFeedUrls == urlSet) {
            KivoLog::i(
                kLibraryEpgReloadTag,
                QStringLiteral("db load skip unchanged (oop warm) in %1ms feeds=%2 reused=%3 reason=%4")
                    .arg(m_library.clock().monotonicMs() - startedMs)
                    .arg(n)
                    .arg(warm.size())
                    .arg(reason));
            co_return;
        }
        QCoro::Task<bool> keeping = keepOnlyFeeds(self, urlSet);
        if (!co_await keeping)
            co_return;
        KivoLog::i(kLibraryEpgReloadTag,
                   QStringLiteral("db load warm-only (ui keep) in %1ms feeds=%2 programs=%3 reason=%4")
                       .arg(m_library.clock().monotonicMs() - startedMs)
                       .arg(n)
                       .arg(m_state.epgDbProgramCount)
                       .arg(reason));
        detach(prefetchPinnedXmltvGuides(), kLibraryEpgReloadTag);
        co_return;
    }

    // Both flags are raised before the worker starts. For a scheduled source, finishSourceReload
    // later calls resumePostHydrateIndexesIfNeeded.
    m_library.state().vodGroupIndexAbort = true;
    m_library.state().postHydrateIndexesPending = true;
    setEpgReloadProgress(m_library.locale().uiL10n().sourceSyncUpdatingGuide());
    const std::shared_ptr<SyncClient> client =
        makeSyncWorkerClient(m_library.network().syncWorkerClientFactory(), &m_library.clock());
    // Registered before the job starts, so that other code can find the running client through the
    // network layer's map.
    const auto entry = std::make_shared<SyncWorkerEntry>(client);
    m_library.network().syncClients().insert(kWorkerKey, entry);
    SyncClient::ProgressFn onEvent = [self](const SyncEvent &event) {
        if (gone(self))
            return;
        const AppLocalizations l10n = self->locale().uiL10n();
        // Counted progress is shown only for two or more feeds; with a total of 1 the plain text
        // stays, as in the in-app loop.
        if (event.isProgress() && event.committed && event.total && *event.total > 1)
            self->guide().setEpgReloadProgress(l10n.sourceSyncUpdatingGuideProgress(
                QString::number(*event.committed), QString::number(*event.total)));
        else if (event.status == QStringLiteral("parsing"))
            self->guide().setEpgReloadProgress(l10n.sourceSyncUpdatingGuide());
    };
    const std::optional<ProxySettings> proxy = syncWorkerProxy(m_library.networkSettings().proxy());
    std::exception_ptr failure;
    SyncJobResult result;
    try {
        QCoro::Task<SyncJobResult> running =
            client->runXmltvEpg(jobUrls, warm, m_library.profileId(), syncReasonForEpgTrigger(reason), reason,
                                std::move(onEvent), proxy);
        result = co_await running;
    } catch (...) {
        // Kept so that the worker's entry is removed before the error travels on. The rethrow
        // below is what sends loadEpgUrls to the memory road.
        failure = std::current_exception();
    }
    if (gone(self))
        co_return;
    // The entry is removed only if it is still this run's own; one registered under the same key
    // in the meantime is left alone.
    if (m_library.network().syncClients().value(kWorkerKey) == entry)
        m_library.network().syncClients().remove(kWorkerKey);
    if (failure)
        std::rethrow_exception(failure);
    // Outcomes are noted for the attempted feeds alone, so a warm feed keeps what was noted
    // before. A feed absent from the failure map counts as a success.
    for (const QString &url : std::as_const(attempted)) {
        const auto failed = result.failedFeeds.constFind(url);
        noteEpgFeedOutcome(url, failed == result.failedFeeds.constEnd() ? std::nullopt
                                                                        : std::optional<QString>(*failed));
    }
    // The worker wrote the rows, so this object learns of them only by reading back. With a count
    // of zero the refresh is left out, and the earlier guide state stays in use.
    if (result.sqlCount != 0) {
        QCoro::Task<> refreshing = refreshEpgDbUiState(urlSet);
        co_await refreshing;
        if (gone(self))
            co_return;
        KivoLog::i(kLibraryEpgReloadTag,
                   QStringLiteral("db load (oop) in %1ms feeds=%2 programs=%3 channels=%4 cold=%5 warm=%6 "
                                  "skipped=%7 written=%8 reason=%9")
                       .arg(m_library.clock().monotonicMs() - startedMs)
                       .arg(n)
                       .arg(m_state.epgDbProgramCount)
                       .arg(m_library.state().epgChannelNames.size())
                       .arg(cold)
                       .arg(warm.size())
                       .arg(result.skipped ? QStringLiteral("true") : QStringLiteral("false"))
                       .arg(result.written ? QStringLiteral("true") : QStringLiteral("false"))
                       .arg(reason));
        detach(prefetchPinnedXmltvGuides(), kLibraryEpgReloadTag);
    } else {
        KivoLog::w(kLibraryEpgReloadTag,
                   QStringLiteral("db load empty (oop) after %1ms feeds=%2 cold=%3 reason=%4")
                       .arg(m_library.clock().monotonicMs() - startedMs)
                       .arg(n)
                       .arg(cold)
                       .arg(reason));
    }
}

// ---- Guide state from the database

QCoro::Task<> LibraryGuide::refreshEpgDbUiState(QSet<QString> feeds) {
    // Switches the published guide state to what the database holds. The three reads are awaited
    // first and the fields are then assigned without suspending, so queries do not meet a mix of
    // old and new state.
    QPointer<LibraryProvider> self(&m_library);
    QCoro::Task<QSet<QString>> listing = m_library.epgDb().listFeedUrls(feeds);
    QSet<QString> stored = co_await listing;
    if (gone(self))
        co_return;
    QCoro::Task<QHash<QString, QString>> naming = m_library.epgDb().loadChannelNames();
    QHash<QString, QString> names = co_await naming;
    if (gone(self))
        co_return;
    QCoro::Task<qint64> counting = m_library.epgDb().countPrograms();
    const qint64 count = co_await counting;
    if (gone(self))
        co_return;
    LibraryGuideState &st = m_state;
    LibraryState &shared = m_library.state();
    // The stored set and the loaded set can differ. If A and B were wanted and the listing returns
    // only A, this becomes {A}, while epgLoadedFeedUrls below becomes {A, B}.
    st.epgDbFeedUrls = std::move(stored);
    // Built before the names are moved into the shared state on the next statement; the other
    // order would index an empty map.
    shared.epgChannelAliases =
        std::make_shared<const EpgChannelAliasIndex>(EpgChannelAliasIndex::fromChannelNames(mapOf(names)));
    shared.epgChannelNames = std::move(names);
    st.epgDbProgramCount = int(count);
    st.epgLoadedFeedUrls = std::move(feeds);
    // The programme list, its lookup index and the parse cache belong to the memory road. They are
    // emptied so that the database is the one source of programmes.
    st.epgPrograms = makeSharedList<EpgProgram>();
    st.epgLookupIndex.reset();
    st.epgLookupIndexPrograms.reset();
    st.epgLookupIndexNames.reset();
    st.epgParseCache.clear();
    // These caches hold guides from the previous contents and have to go before the revision is
    // bumped, or a reader reacting to it could be served old entries.
    st.xmltvGuideCache.clear();
    st.xmltvGuideCacheOrder.clear();
    st.xmltvGuidePrefetchIds.clear();
    st.guideByChannel.clear();
    bumpEpgRevision();
}

// Takes up a database left by an earlier run without fetching a feed. Only the open is guarded: if
// it fails, this is logged and the state stays as it was, while an error from the later reads
// reaches the caller.
QCoro::Task<> LibraryGuide::enableEpgDb() {
    QPointer<LibraryProvider> self(&m_library);
    const QString reason = QStringLiteral("existing-db");
    try {
        QCoro::Task<> opening = m_library.epgDb().ensureOpen();
        co_await opening;
    } catch (...) {
        if (!gone(self))
            KivoLog::w(kLibraryEpgReloadTag, QStringLiteral("db enable failed reason=") + reason,
                       errorText(std::current_exception()));
        co_return;
    }
    if (gone(self))
        co_return;
    QCoro::Task<qint64> counting = m_library.epgDb().countPrograms();
    const qint64 count = co_await counting;
    if (gone(self))
        co_return;
    QCoro::Task<QHash<QString, QString>> naming = m_library.epgDb().loadChannelNames();
    QHash<QString, QString> names = co_await naming;
    if (gone(self))
        co_return;
    QCoro::Task<QSet<QString>> listing = m_library.epgDb().listFeedUrls(setOf(collectMergedEpgUrls()));
    QSet<QString> feeds = co_await listing;
    if (gone(self))
        co_return;
    LibraryGuideState &st = m_state;
    LibraryState &shared = m_library.state();
    // Set after the last read, together with the data, so the flag does not turn on while the
    // counts and names are still those from before.
    m_state.epgDbActive = true;
    st.epgDbProgramCount = int(count);
    shared.epgChannelAliases =
        std::make_shared<const EpgChannelAliasIndex>(EpgChannelAliasIndex::fromChannelNames(mapOf(names)));
    shared.epgChannelNames = std::move(names);
    st.epgDbFeedUrls = feeds;
    // Here the loaded set is what was found stored, not what is wanted. If a wanted feed is
    // missing, the sets differ and the tests for an unchanged guide do not hold. The copy above
    // must stay ahead of this move.
    st.epgLoadedFeedUrls = std::move(feeds);
    st.epgPrograms = makeSharedList<EpgProgram>();
    st.epgLookupIndex.reset();
    st.epgLookupIndexPrograms.reset();
    st.epgLookupIndexNames.reset();
    st.epgParseCache.clear();
    bumpEpgRevision();
    KivoLog::i(kLibraryEpgReloadTag, QStringLiteral("db enabled reason=%1 programs=%2 channels=%3 feeds=%4")
                                         .arg(reason)
                                         .arg(count)
                                         .arg(shared.epgChannelNames.size())
                                         .arg(st.epgDbFeedUrls.size()));
    detach(prefetchPinnedXmltvGuides(), kLibraryEpgReloadTag);
}

// ---- Deferred reloads, progress and status

void LibraryGuide::deferEpgReloadUntilAfterVod(const QString &sourceId, const QString &reason) {
    // One entry per source: a second deferral for the same source replaces the reason of the
    // first.
    m_state.pendingEpgAfterVod.insert(sourceId, reason);
}

void LibraryGuide::flushPendingEpgAfterVod(const QString &sourceId) {
    const auto it = m_state.pendingEpgAfterVod.find(sourceId);
    if (it == m_state.pendingEpgAfterVod.end())
        return;
    // Copied out before the erase, which invalidates the iterator.
    const QString reason = it.value();
    // Erased before the checks below, so an entry whose source has since been removed is dropped
    // too and does not linger.
    m_state.pendingEpgAfterVod.erase(it);
    if (m_library.isDisposed() || !m_library.sources().sourceById(sourceId))
        return;
    m_library.state().vodGroupIndexAbort = true;
    m_library.state().postHydrateIndexesPending = true;
    KivoLog::i(kLibraryEpgReloadTag,
               QStringLiteral("flush deferred guide after VOD source=%1 reason=%2").arg(sourceId, reason));
    scheduleEpgReloadForSource(sourceId, reason);
}

// The removal's details are not looked at: the cached guides are cleared as a whole, whichever
// source went, and are filled again on demand. No writes are handed back to the caller.
SourceRemovalWrites LibraryGuide::dropRemovedSource(const SourceRemoval &) {
    m_state.guideByChannel.clear();
    noteWholeGuideWritten();
    return {};
}

// With sources marked as loading, the text goes to each of them, since one merged run serves them
// together. With none marked, it becomes the library-wide message, which reloadMergedXmltvEpgNow
// later restores.
void LibraryGuide::setEpgReloadProgress(const QString &text) {
    if (m_library.epgLoadingSourceIds.isEmpty()) {
        m_library.syncStatusMessage = text;
        ++m_library.syncStatusRevision;
        m_library.sources().status().scheduleSyncStatusTick();
        return;
    }
    for (const QString &id : std::as_const(m_library.epgLoadingSourceIds))
        m_library.sources().status().setSourceSyncStatus(id, text);
}

// Gives the status line back to whatever other work is still going on for the source, in fixed
// order: a running sync keeps its own text, then deep paging, VOD, live channels. The text is
// cleared only if none of these applies.
void LibraryGuide::restoreSourceSyncStatusAfterEpg(const QString &sourceId) {
    if (m_library.syncingSourceIds.contains(sourceId))
        return;
    const AppLocalizations l10n = m_library.locale().uiL10n();
    if (m_library.deepSyncingSourceIds.contains(sourceId)) {
        m_library.sources().status().setSourceSyncStatus(sourceId, l10n.sourceSyncPagingRemaining());
        return;
    }
    if (m_library.vodPrefetchingSourceIds.contains(sourceId)) {
        m_library.sources().status().setSourceSyncStatus(sourceId, l10n.sourceSyncFetchingVodCatalog());
        return;
    }
    // Returns in both cases. While a manual sync still expects VOD, the current text is left
    // standing instead of being cleared, unless live channels are being filled.
    if (m_library.sources().status().state().manualSyncExpectVod.contains(sourceId)) {
        if (m_library.livePrefetchingSourceIds.contains(sourceId))
            m_library.sources().status().setSourceSyncStatus(sourceId, l10n.sourceSyncFillingLiveChannels());
        return;
    }
    if (m_library.livePrefetchingSourceIds.contains(sourceId)) {
        m_library.sources().status().setSourceSyncStatus(sourceId, l10n.sourceSyncFillingLiveChannels());
        return;
    }
    m_library.sources().status().setSourceSyncStatus(sourceId, std::nullopt);
}

QCoro::Task<> LibraryGuide::prefetchPinnedXmltvGuides() {
    // The prefetch reads from the guide database, so it does nothing on the memory road or when no
    // programmes are stored.
    if (m_library.isDisposed() || !m_state.epgDbActive || m_state.epgDbProgramCount <= 0)
        co_return;
    QList<MediaItem> pinned = m_library.live().pins().favoriteChannels();
    pinned.append(m_library.live().pins().recentChannels());
    // The size test matters: resize on a shorter list would pad it with empty items.
    if (pinned.size() > kPinnedGuideCap)
        pinned.resize(kPinnedGuideCap);
    if (pinned.isEmpty())
        co_return;
    QCoro::Task<> fetching = fetchChannelGuides(std::move(pinned), kPinnedGuideConcurrency);
    co_await fetching;
}

} // namespace kivo
