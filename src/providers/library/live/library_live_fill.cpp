// Live rows of Xtream panels in the live channel database: filled category
// by category (lazily for the screens, in the background by the prefetch),
// and the freshness test that lets a soft sync keep them.
#include "providers/library/live/library_live.h"

#include "providers/library/library_lifecycle.h"
#include "providers/library/network/library_network.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"

#include "compat/detach.h"
#include "compat/ui_yield.h"
#include "core/errors.h"
#include "l10n/app_localizations.h"
#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/library_wait.h"
#include "providers/library/sync_worker_entry.h"
#include "services/background/background_action_queue.h"
#include "services/background/completion.h"
#include "services/database/live_channel_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/iptv_locale_hints.h"
#include "services/iptv/live_category_helpers.h"
#include "services/iptv/xtream/xtream_client.h"
#include "services/parental/parental_lock_provider.h"
#include "services/storage/library_store.h"

#include <algorithm>
#include <exception>

namespace kivo {

namespace {

// After the home reveal, before the first category.
constexpr std::int64_t kPrefetchStartDelayMs = 400;
// A resumed prefetch waits this long with the shell idle.
constexpr std::int64_t kPrefetchResumeDelayMs = 8000;
constexpr int kPrefetchLoadsInFlight = 2;
const QString kResumeActionName = QStringLiteral("live-category-prefetch-resume");

// Spells a boolean out for the log lines; the result goes into log text and nowhere else here.
QString flag(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// Rebuilds the saved quality choices as the map type that both the sync worker and the per-group
// upsert take, one entry per key.
PreferredStreams preferredStreams(const StringMap &qualities) {
    PreferredStreams out;
    for (const auto &[key, value] : qualities)
        out.insert(key, value);
    return out;
}

// Forgets the cached channel list and the by-id index together with the markers that tell what
// they were built from; the stamp of -1 stands for nothing cached. Call it whenever stored rows
// change. The callers pair it with a liveDbRevision bump, either right away or, for a load run by
// a prefetch, when that prefetch ends.
void dropLiveListCache(LibraryLiveState &s) {
    s.liveChannelsCache = nullptr;
    s.liveChannelsCacheSource = nullptr;
    s.liveChannelsCacheStamp = -1;
    s.liveById = nullptr;
    s.liveByIdSource = nullptr;
}

// The sources with the stored channel count of `id` set to `count`; none when
// it already was.
std::optional<std::vector<IptvSource>> withChannelCount(const SharedList<IptvSource> &sources,
                                                        const QString &id, qint64 count) {
    // Works on a copy, so the shared list that others may hold is left untouched. The caller has
    // to publish the returned vector with setList and save it; an empty result spares it both.
    if (!sources)
        return std::nullopt;
    std::vector<IptvSource> next = *sources;
    bool changed = false;
    for (IptvSource &entry : next) {
        if (entry.id == id && entry.channelCount != count) {
            entry.channelCount = count;
            changed = true;
        }
    }
    // With a stored count of 120 and a count of 120 nothing changes and the caller skips the save;
    // with 121 the copy is returned.
    if (!changed)
        return std::nullopt;
    return next;
}

// Key of the per-category maps: source "a1" and category "7" give "a1|7". runPrefetchLoad cuts the
// source id back out at the first bar, so the two have to keep the same layout.
QString categoryKey(const QString &sourceId, const QString &categoryId) {
    return sourceId + QLatin1Char('|') + categoryId;
}

// The category loads a prefetch has started and not yet seen end.
struct PrefetchLoads {
    // Raised by the prefetch loop before it starts a load and lowered by noteEnded when the load
    // is over. Both in-flight limits and the final drain are read from it.
    int running = 0;
    // Categories marked filled so far, or the full category count after a whole-dump merge. Feeds
    // the progress text and the closing log lines.
    int filled = 0;
    // Completed (and replaced) whenever one of the loads ends.
    std::shared_ptr<Completion> ended = std::make_shared<Completion>();

    // Swaps in a fresh completion before completing the old one. A waiter that resumes inside
    // complete() and waits again then gets the new one, not one that is already finished. The
    // count drops first, so that waiter also sees the lower number.
    void noteEnded() {
        --running;
        std::exchange(ended, std::make_shared<Completion>())->complete();
    }
    // Holds its own reference to the current completion, since noteEnded replaces the member while
    // this coroutine is suspended. It returns after one load ends, so callers loop and check the
    // running count again.
    QCoro::Task<> waitForAnyEnd() {
        std::shared_ptr<Completion> next = ended;
        co_await next->wait();
    }
};

// One background category load of a prefetch; counts it as filled when the
// category was marked filled at the generation it started in.
QCoro::Task<> runPrefetchLoad(QPointer<LibraryProvider> self, IptvCategory category, QString key,
                              int generation, int cats, std::shared_ptr<PrefetchLoads> loads,
                              std::shared_ptr<Completion> done) {
    // A failure is kept rather than thrown, because this task is detached and the bookkeeping at
    // the end has to run whatever happened.
    std::exception_ptr error;
    try {
        if (!gone(self)) {
            QCoro::Task<> loading = self->live().loadLiveCategory(category, true);
            co_await loading;
        }
    } catch (...) {
        error = std::current_exception();
    }
    // The absence of an error does not prove a fill: loadLiveCategoryBody logs its failures and
    // swallows them. The proof is the filled mark, which has to equal the generation the load
    // began with. If it began at generation 3 and no mark was written, value() gives -1 and the
    // category is not counted.
    if (!gone(self) && !error &&
        self->live().state().liveGroupFilledGeneration.value(key, -1) == generation) {
        ++loads->filled;
        const QString sourceId = key.section(QLatin1Char('|'), 0, 0);
        self->sources().status().setSourceSyncStatus(
            sourceId, self->locale().uiL10n().sourceSyncFillingLiveChannelsProgress(
                          QString::number(loads->filled), QString::number(cats)));
    }
    if (error && !gone(self))
        KivoLog::w(QStringLiteral("live"), QStringLiteral("loadLiveCategory ") + category.name +
                                               QStringLiteral(" failed: ") + errorText(error));
    // Reached on success, on failure and when the library is gone. The prefetch loop waits on both
    // signals and would hang if either were skipped.
    loads->noteEnded();
    done->complete();
}

// Body of the queued resume action. It checks for permission before the delay, after it and again
// for each source, since the shell can lose focus or the library can go at any of these points.
// Ids it does not get to stay in the paused set for a later resume.
QCoro::Task<> resumePausedPrefetches(QPointer<LibraryProvider> self, QStringList ids, Clock *clock) {
    if (gone(self) || !self->lifecycle().allowIdleBackgroundWork())
        co_return;
    co_await sleepOnClock(*clock, self, kPrefetchResumeDelayMs);
    if (gone(self) || !self->lifecycle().allowIdleBackgroundWork())
        co_return;
    for (const QString &id : ids) {
        if (gone(self) || !self->lifecycle().allowIdleBackgroundWork())
            break;
        // Looked up anew after the delay, because the source may have been removed or changed in
        // the meantime. Such an id is dropped from the paused set so that it is not tried again.
        const IptvSource *source = self->sources().sourceById(id);
        if (!source || source->type != IptvSourceType::xtream) {
            self->live().state().livePrefetchPausedSourceIds.remove(id);
            continue;
        }
        // A source whose prefetch is already under way is left alone. The prefetch takes the
        // source by value, so the detached task does not depend on this pointer.
        if (!self->livePrefetchingSourceIds.contains(id))
            detach(self->live().prefetchXtreamLiveCategories(*source), QStringLiteral("tv"));
    }
}

} // namespace

// Answers true when a soft sync has to fetch the live rows again. With no stored channels there is
// nothing to keep, so the database is not asked; otherwise the age of the last full dump decides.
QCoro::Task<bool> LibraryLive::shouldNetworkRefreshLive(IptvSource source, std::int64_t channelCount) {
    if (channelCount <= 0)
        co_return true;
    QCoro::Task<bool> checking = m_library.liveDb().sourceLiveDumpIsFresh(source.id);
    co_return !co_await checking;
}

QCoro::Task<> LibraryLive::reloadPinnedAfterLiveChange() {
    co_await m_pins.reloadPinnedLiveChannels();
}

// Cancels the running prefetches by emptying livePrefetchingSourceIds, which their loops test
// between categories. The ids are added to the paused set first, because that set is what
// resumeLiveCategoryPrefetchAfterFocus works from. A category load already started is not
// interrupted.
void LibraryLive::pauseLivePrefetches(const QString &why) {
    if (m_library.livePrefetchingSourceIds.isEmpty())
        return;
    // The number is taken before the set is cleared; afterwards the log would read 0.
    const int n = int(m_library.livePrefetchingSourceIds.size());
    m_state.livePrefetchPausedSourceIds.unite(m_library.livePrefetchingSourceIds);
    m_library.livePrefetchingSourceIds.clear();
    KivoLog::i(QStringLiteral("tv"), QStringLiteral("prefetch live categories cancel on ") + why +
                                         QStringLiteral(" n=") + QString::number(n));
}

void LibraryLive::resumeLiveCategoryPrefetchAfterFocus() {
    if (m_library.isDisposed() || m_state.livePrefetchPausedSourceIds.isEmpty())
        return;
    // The paused ids in source order, then any the list no longer holds.
    QStringList ids;
    // Following the source list gives a stable order, which the set alone cannot. With sources A,
    // B, C and the paused ids C, X, A, the result is A, C, X.
    if (m_library.sources().list()) {
        for (const IptvSource &source : *m_library.sources().list()) {
            if (m_state.livePrefetchPausedSourceIds.contains(source.id) && !ids.contains(source.id))
                ids.append(source.id);
        }
    }
    QStringList rest;
    for (const QString &id : std::as_const(m_state.livePrefetchPausedSourceIds)) {
        if (!ids.contains(id))
            rest.append(id);
    }
    // A QSet iterates in no fixed order, so the leftovers are sorted to make the run repeatable.
    rest.sort();
    ids.append(rest);
    // The action runs later from the queue, so it carries a guarded pointer and its own copy of
    // the ids instead of this object.
    QPointer<LibraryProvider> self(&m_library);
    Clock *clock = &m_library.clock();
    const BackgroundActionQueue::Action action = [self, ids, clock] {
        return resumePausedPrefetches(self, ids, clock);
    };
    QCoro::Task<> queued =
        m_library.backgroundQueue().enqueue(action, kResumeActionName, BackgroundPriority::low);
    detach(std::move(queued), QStringLiteral("tv"));
}

// Fills the live rows of one Xtream source in the background. It claims the source in
// livePrefetchingSourceIds, waits for the home screen to settle, tries to merge the whole live
// dump in one go and, failing that, loads the categories one after another with a small overlap.
// The id in that set is also the cancel signal: once it is taken out, the loop stops before the
// next category.
QCoro::Task<> LibraryLive::prefetchXtreamLiveCategories(IptvSource source) {
    if (source.type != IptvSourceType::xtream || m_library.isDisposed())
        co_return;
    const QString id = source.id;
    if (m_library.livePrefetchingSourceIds.contains(id))
        co_return;
    // Claimed before the first suspension, so a second call for the same source returns early
    // instead of running beside this one.
    m_library.livePrefetchingSourceIds.insert(id);
    m_state.livePrefetchPausedSourceIds.remove(id);
    m_library.sources().status().markFirstCatalogSyncIfNeeded(source);
    // Members may be touched after a suspension only once this pointer has been checked, as the
    // library can be destroyed while the coroutine waits.
    QPointer<LibraryProvider> self(&m_library);
    m_library.sources().status().setSourceSyncStatus(
        id, m_library.locale().uiL10n().sourceSyncFillingLiveChannels());

    co_await m_library.lifecycle().waitUntilHomeRevealSettled();
    if (gone(self))
        co_return;
    co_await sleepOnClock(m_library.clock(), &m_library, kPrefetchStartDelayMs);
    if (gone(self))
        co_return;
    // The id vanishes when pauseLivePrefetches ran during the waits. That call has already put it
    // in the paused set, so just the status text needs clearing here.
    if (!m_library.livePrefetchingSourceIds.contains(id)) {
        // Cancelled by the background or a blur meanwhile.
        m_library.sources().status().clearSourceSyncStatusIfIdle(id);
        co_return;
    }
    // Still claimed, but the shell no longer allows idle work. The id moves from the running to
    // the paused set, so the next focus can start this prefetch over.
    if (!m_library.lifecycle().allowIdleBackgroundWork()) {
        m_library.livePrefetchingSourceIds.remove(id);
        m_state.livePrefetchPausedSourceIds.insert(id);
        m_library.sources().status().clearSourceSyncStatusIfIdle(id);
        KivoLog::i(QStringLiteral("tv"),
                   QStringLiteral("prefetch live categories pause before start source=") + id +
                       QStringLiteral(" shell=") + flag(m_library.lifecycle().shell().desktopShellActive) +
                       QStringLiteral(" fg=") + flag(m_library.lifecycle().shell().appForeground));
        co_return;
    }

    Stopwatch watch(m_library.clock());
    int skipped = 0;
    bool paused = false;
    // Shared with the detached loads, which may end after this coroutine has left its loop or
    // returned.
    auto loads = std::make_shared<PrefetchLoads>();
    std::optional<LibraryProvider::QuietScope> quiet;
    quiet.emplace(m_library);
    std::vector<IptvCategory> live;
    // The categories are copied out, since the shared list can be replaced while the loop is
    // suspended.
    if (m_library.categories) {
        for (const IptvCategory &category : *m_library.categories) {
            if (category.kind == IptvCategoryKind::live && category.sourceId == id)
                live.push_back(category);
        }
    }
    // Fixed before the list may be emptied below, so the progress text and the log keep the real
    // total.
    const int cats = int(live.size());
    // Wanted means both still claimed and still allowed. It reads the library, so gone(self) has
    // to be tested before each call.
    auto stillWanted = [&] {
        return m_library.livePrefetchingSourceIds.contains(id) &&
               m_library.lifecycle().allowIdleBackgroundWork();
    };

    // Keeps an error until the claim, the status and the pending revision bump have been dealt
    // with; it is thrown again at the very end.
    std::exception_ptr escaped;
    try {
        QCoro::Task<bool> merging = tryMergeXtreamLiveDump(source, live);
        if (co_await merging) {
            // Merged whole or found unchanged: no category is left to fill.
            loads->filled = cats;
            // An emptied list turns the loop below into a no-op and skips the listing counts as
            // well.
            live.clear();
        }
        QHash<QString, qint64> listed;
        if (!live.empty() && !gone(self)) {
            m_library.sources().status().setSourceSyncStatus(
                id, m_library.locale().uiL10n().sourceSyncFillingLiveChannelsProgress(QStringLiteral("0"),
                                                                                      QString::number(cats)));
            // One query for the whole source. Groups without stored rows then go straight to
            // loading, and the staleness question is asked just for groups that hold some.
            QCoro::Task<QHash<QString, qint64>> counting = m_library.liveDb().listingCountsByGroup(id);
            listed = co_await counting;
        }
        for (const IptvCategory &category : live) {
            if (gone(self))
                break;
            if (!stillWanted()) {
                paused = true;
                break;
            }
            // Read anew for each category, because a sync may raise it during the run. A mark made
            // at generation 2 no longer counts at generation 3, and the category is looked at
            // again.
            const int generation = m_state.liveSourceGeneration.value(id, 0);
            const QString key = categoryKey(id, category.id);
            if (m_state.liveGroupFilledGeneration.value(key, -1) == generation) {
                ++skipped;
                continue;
            }
            // Rows are counted by category name, while the filled marks use the category id; the
            // database groups listings by name.
            if (listed.value(category.name, 0) > 0) {
                QCoro::Task<bool> staleness = m_library.liveDb().groupIsStale(category.name, id);
                const bool stale = co_await staleness;
                if (gone(self))
                    break;
                if (!stale) {
                    // Stored rows that are still fresh count as filled for this generation, with
                    // no request to the panel. The missing fill time is stamped in the detached
                    // call.
                    m_state.liveGroupFilledGeneration[key] = generation;
                    detach(m_library.liveDb().touchGroupFilledIfMissing(category.name, id),
                           QStringLiteral("tv"));
                    ++skipped;
                    continue;
                }
            }
            // Lets browsing go first. This can take a while, so both the library and the claim are
            // checked again before a load is started.
            QCoro::Task<> yielding = m_library.lifecycle().yieldToBrowse(QStringLiteral("live-prefetch"));
            co_await yielding;
            if (gone(self))
                break;
            if (!stillWanted()) {
                paused = true;
                break;
            }
            auto done = std::make_shared<Completion>();
            // Counted before the task starts: it can run to its end at once, and its noteEnded
            // would otherwise take the count below zero.
            ++loads->running;
            detach(runPrefetchLoad(self, category, key, generation, cats, loads, done), QStringLiteral("tv"));
            // Two loads at once, one while the user is busy.
            if (m_library.interactiveGate().isInteractive()) {
                co_await done->wait();
            } else {
                while (loads->running >= kPrefetchLoadsInFlight)
                    co_await loads->waitForAnyEnd();
            }
        }
        // Drains the loads still running, also after a pause, so the filled count is final and
        // their changes are covered by the revision bump below. It touches nothing but the shared
        // counter and is therefore fine when the library is gone.
        while (loads->running > 0)
            co_await loads->waitForAnyEnd();
    } catch (...) {
        escaped = std::current_exception();
    }
    if (gone(self))
        co_return;
    // Quiet mode ends before the revision bump and the final notification.
    quiet.reset();
    // Loads run by a prefetch set this flag instead of bumping the revision themselves. Ten
    // written categories thus cause one bump and one reload of the pinned channels, not ten.
    if (m_state.liveRevisionBumpPending) {
        m_state.liveRevisionBumpPending = false;
        dropLiveListCache(m_state);
        ++m_library.liveDbRevision;
        detach(reloadPinnedAfterLiveChange(), QStringLiteral("tv"));
    }
    m_library.livePrefetchingSourceIds.remove(id);
    // Recorded after the drain. A finished run also clears an older pause of the same source, so
    // the next focus does not start it again.
    if (paused)
        m_state.livePrefetchPausedSourceIds.insert(id);
    else
        m_state.livePrefetchPausedSourceIds.remove(id);
    m_library.sources().status().clearSourceSyncStatusIfIdle(id);
    const QString ms = QString::number(watch.elapsedMs());
    const QString counts = QStringLiteral(" filled=") + QString::number(loads->filled) +
                           QStringLiteral(" skipped=") + QString::number(skipped);
    KivoLog::i(QStringLiteral("tv"), QStringLiteral("prefetch live categories in ") + ms +
                                         QStringLiteral("ms source=") + id + counts +
                                         QStringLiteral(" cats=") + QString::number(cats) +
                                         QStringLiteral(" paused=") + flag(paused));
    KivoLog::i(QStringLiteral("sync"), QStringLiteral("phase=live-prefetch source=") + id +
                                           QStringLiteral(" totalMs=") + ms + counts +
                                           QStringLiteral(" paused=") + flag(paused));
    // A paused run sends no notification from here.
    if (!paused)
        m_library.notifyListenersAfterIdle();
    if (escaped)
        std::rethrow_exception(escaped);
}

// Has a sync worker fetch and store the whole live list of the source in one run. True means every
// given category is marked filled and nothing is left to load. False covers an empty result, a
// failure and a library that has gone; the prefetch then falls back to loading by category.
QCoro::Task<bool> LibraryLive::tryMergeXtreamLiveDump(IptvSource source,
                                                      std::vector<IptvCategory> liveCategories) {
    QPointer<LibraryProvider> self(&m_library);
    const QString id = source.id;
    m_library.sources().status().setSourceSyncStatus(
        id, m_library.locale().uiL10n().sourceSyncFillingLiveChannels());
    // The on-demand indexes wait until the worker's writes are done.
    m_library.state().vodGroupIndexAbort = true;
    m_library.state().postHydrateIndexesPending = true;
    // Taken before the worker starts. If a sync raises the generation from 4 to 5 meanwhile, the
    // marks are written with 4 and do not match, so the categories are filled again.
    const int generation = m_state.liveSourceGeneration.value(id, 0);

    const QString clientKey = QStringLiteral("live:") + id;
    const std::shared_ptr<SyncClient> client =
        makeSyncWorkerClient(m_library.network().syncWorkerClientFactory(), &m_library.clock());
    const auto entry = std::make_shared<SyncWorkerEntry>(client);
    // Registered under a key of its own for the length of the run, so other code can find the live
    // worker of this source.
    m_library.network().syncClients().insert(clientKey, entry);
    // Captures the guarded pointer and the id by value, as an event may arrive after the library
    // is gone. Events that lack either number are ignored, since the text needs both.
    SyncClient::ProgressFn onEvent = [self, id](const SyncEvent &event) {
        if (gone(self) || !event.isProgress() || !event.committed || !event.total)
            return;
        self->sources().status().setSourceSyncStatus(
            id, self->locale().uiL10n().sourceSyncFillingLiveChannelsProgress(
                    QString::number(*event.committed), QString::number(*event.total)));
    };
    const std::optional<ProxySettings> proxy = syncWorkerProxy(m_library.networkSettings().proxy());
    // The error is carried past the clean-up below and thrown again inside the second try, where
    // one handler logs it.
    std::exception_ptr failure;
    SyncJobResult result;
    try {
        QCoro::Task<SyncJobResult> running =
            client->runXtreamLive(source, m_library.profileId(), m_library.state().epgChannelNames,
                                  preferredStreams(m_library.state().preferredLiveQualities), liveCategories,
                                  std::move(onEvent), proxy);
        result = co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    if (gone(self))
        co_return false;
    // Removed only if it is still this run's entry. A later run may have stored its own under the
    // same key, and that one has to stay.
    if (m_library.network().syncClients().value(clientKey) == entry)
        m_library.network().syncClients().remove(clientKey);

    auto markFilled = [&] {
        for (const IptvCategory &category : liveCategories)
            m_state.liveGroupFilledGeneration[categoryKey(id, category.id)] = generation;
    };
    try {
        if (failure)
            std::rethrow_exception(failure);
        // No rows at all is not taken as a filled source; the per-category fill gets its chance.
        if (result.sqlCount == 0)
            co_return false;
        // The worker found the dump unchanged. The dump time is renewed, so the freshness test
        // passes again, and the rows, the cache and the revision are left as they are.
        if (result.skipped) {
            QCoro::Task<> stamping = m_library.liveDb().touchSourceLiveDumpAt(id);
            co_await stamping;
            if (gone(self))
                co_return false;
            markFilled();
            co_return true;
        }
        m_library.liveDbActive = true;
        m_library.liveSourceIds.insert(id);
        // Counted in the database after the merge, so the stored number matches the rows really
        // held.
        QCoro::Task<qint64> counting = m_library.liveDb().countChannels(id);
        const qint64 count = co_await counting;
        if (gone(self))
            co_return false;
        if (std::optional<std::vector<IptvSource>> next =
                withChannelCount(m_library.sources().list(), id, count)) {
            m_library.sources().setList(makeSharedList(*next));
            detach(m_library.store().saveSources(QList<IptvSource>(next->begin(), next->end())),
                   QStringLiteral("tv"));
        }
        markFilled();
        // Without a write the lists on screen are still right, so the cache is kept and the pinned
        // channels are not reloaded.
        if (result.written) {
            dropLiveListCache(m_state);
            ++m_library.liveDbRevision;
            detach(reloadPinnedAfterLiveChange(), QStringLiteral("tv"));
        }
        KivoLog::i(QStringLiteral("tv"), QStringLiteral("live dump merge (oop) source=") + id +
                                             QStringLiteral(" channels=") + QString::number(result.sqlCount) +
                                             QStringLiteral(" written=") + flag(result.written) +
                                             QStringLiteral(" skipped=") + flag(result.skipped));
        co_return true;
    } catch (...) {
        if (!gone(self))
            KivoLog::w(QStringLiteral("tv"), QStringLiteral("live dump merge failed source=") + id +
                                                 QStringLiteral("; falling back to per-group fill: ") +
                                                 errorText(std::current_exception()));
    }
    co_return false;
}

// Finds the enabled Xtream source a category belongs to. A category without a source id gets the
// first enabled Xtream source in list order. The pointer leads into the shared list, so callers
// copy what they need before they suspend; null means no source fits.
const IptvSource *LibraryLive::xtreamSourceForCategory(const IptvCategory &category) const {
    if (!m_library.sources().list())
        return nullptr;
    const QString wanted = category.sourceId.value_or(QString());
    for (const IptvSource &source : *m_library.sources().list()) {
        if (!source.enabled || source.type != IptvSourceType::xtream)
            continue;
        if (wanted.isEmpty() || source.id == wanted)
            return &source;
    }
    return nullptr;
}

// Entry point for loading one category, which keeps duplicate requests for the same key apart. A
// background call joins any load under way. A user call joins just a user-facing one; if a
// background load is running it starts its own at interactive priority rather than wait for the
// slower one.
QCoro::Task<> LibraryLive::loadLiveCategory(IptvCategory category, bool background) {
    if (category.kind != IptvCategoryKind::live || m_library.isDisposed())
        co_return;
    const IptvSource *found = xtreamSourceForCategory(category);
    if (!found)
        co_return;
    // Copied, because the source list may be replaced during the load and the pointer would then
    // dangle.
    const IptvSource source = *found;
    const QString key = categoryKey(source.id, category.id);
    QPointer<LibraryProvider> self(&m_library);

    const PendingWork running = m_state.liveCategoryLoads.value(key);
    if (running && !running->isDone() && (background || m_state.userFacingLiveCategoryLoads.contains(key))) {
        co_await running->wait();
        // A background caller needs nothing more than the end of the load; refreshing the screen
        // is left to whoever waits for the rows.
        if (background || gone(self))
            co_return;
        // The user waited for a load already under way: show its rows now.
        dropLiveListCache(m_state);
        ++m_library.liveDbRevision;
        co_await reloadPinnedAfterLiveChange();
        if (!gone(self))
            m_library.notifyPierceQuiet();
        co_return;
    }

    auto done = std::make_shared<Completion>();
    // Takes over the entry of a background load if there is one. Later callers then join this
    // newer load.
    m_state.liveCategoryLoads.insert(key, done);
    if (!background)
        m_state.userFacingLiveCategoryLoads.insert(key);
    std::exception_ptr error;
    try {
        if (background) {
            QCoro::Task<> loading = loadLiveCategoryBody(source, category, key, true);
            co_await loading;
        } else {
            // The gate is held here: it must outlive the run even if the library goes.
            const std::shared_ptr<InteractiveWorkGate> gate = m_library.interactiveGateShared();
            // The lambda refers to locals of this coroutine. They stay alive because the run is
            // awaited right here.
            QCoro::Task<> loading =
                gate->run([&] { return loadLiveCategoryBody(source, category, key, false); });
            co_await loading;
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!gone(self)) {
        if (!background)
            m_state.userFacingLiveCategoryLoads.remove(key);
        // The entry may belong to a user load that replaced this background one. Removing it
        // without the comparison would let a third caller start yet another load.
        if (m_state.liveCategoryLoads.value(key) == done)
            m_state.liveCategoryLoads.remove(key);
    }
    // The completion is settled on both paths, after the map has been cleaned up; otherwise
    // callers waiting on it would never resume.
    if (error) {
        done->fail(error);
        std::rethrow_exception(error);
    }
    done->complete();
}

// Does the real work for loadLiveCategory: fetch the packed rows, upsert them as one group, mark
// the category filled, then refresh what is on screen. Errors are logged and end here, so a caller
// recognises success by the filled mark.
QCoro::Task<> LibraryLive::loadLiveCategoryBody(IptvSource source, IptvCategory category, QString key,
                                                bool background) {
    QPointer<LibraryProvider> self(&m_library);
    const QString id = source.id;
    try {
        Stopwatch watch(m_library.clock());
        // Taken before the request, so rows fetched under an older generation do not mark the
        // category as filled for a newer one.
        const int generation = m_state.liveSourceGeneration.value(id, 0);
        // A background load leaves a group alone if it has rows that are not stale. A user load
        // skips this test and goes to the panel every time it gets here.
        if (background) {
            QCoro::Task<qint64> counting = m_library.liveDb().countListingsInGroup(category.name, id);
            const qint64 held = co_await counting;
            if (gone(self))
                co_return;
            if (held > 0) {
                QCoro::Task<bool> staleness = m_library.liveDb().groupIsStale(category.name, id);
                const bool stale = co_await staleness;
                if (gone(self))
                    co_return;
                if (!stale) {
                    m_state.liveGroupFilledGeneration[key] = generation;
                    QCoro::Task<> marking = m_library.liveDb().touchGroupFilledIfMissing(category.name, id);
                    co_await marking;
                    co_return;
                }
            }
        }
        const std::shared_ptr<XtreamClient> client = m_library.network().xtream();
        // Thrown into this function's own handler, so it ends up as a log line and not at the
        // caller.
        if (!client)
            throw UserFacingError(
                m_library.locale().uiL10n().sourceSyncUnavailable(QStringLiteral("Xtream")));
        QCoro::Task<PackedRows> fetching = client->loadCategoryLivePacked(
            source, category, background ? WorkPriority::background : WorkPriority::interactive);
        PackedRows rows = co_await fetching;
        if (gone(self))
            co_return;
        // Read before the rows are moved into the upsert; afterwards the container no longer holds
        // them.
        const qsizetype rowCount = rows.size();
        Stopwatch dbWatch(m_library.clock());
        QCoro::Task<LiveGroupUpsertResult> writing = m_library.liveDb().upsertSourceGroupLivePacked(
            std::move(rows), m_library.state().epgChannelNames, category.name,
            preferredStreams(m_library.state().preferredLiveQualities), id);
        const LiveGroupUpsertResult result = co_await writing;
        if (gone(self))
            co_return;
        const QString dbMs = QString::number(dbWatch.elapsedMs());
        // Set for any upsert result, also when the stored rows were kept, since the panel has been
        // asked in this generation.
        m_state.liveGroupFilledGeneration[key] = generation;
        const QString tail = QStringLiteral(" group=") + category.name + QStringLiteral(" channels=") +
                             QString::number(rowCount) + QStringLiteral(" dbMs=") + dbMs +
                             QStringLiteral(" prefetch=") + flag(background);
        // Nothing was written, so the cache, the revision and the stored channel count stay valid.
        if (result != LiveGroupUpsertResult::written) {
            KivoLog::i(QStringLiteral("tv"), QStringLiteral("live category keep cache in ") +
                                                 QString::number(watch.elapsedMs()) + QStringLiteral("ms") +
                                                 tail + QStringLiteral(" reason=") +
                                                 kLiveGroupUpsertResultNames.name(result));
            co_return;
        }
        m_library.liveDbActive = true;
        m_library.liveSourceIds.insert(id);
        dropLiveListCache(m_state);
        // Deferred while the source's prefetch is still claimed, which will do the bump for all
        // its loads. If the prefetch was paused during the fetch, the id is gone from the set and
        // this load bumps the revision itself.
        const bool deferred = background && m_library.livePrefetchingSourceIds.contains(id);
        if (deferred) {
            m_state.liveRevisionBumpPending = true;
        } else {
            ++m_library.liveDbRevision;
            co_await reloadPinnedAfterLiveChange();
            if (gone(self))
                co_return;
        }
        // The stored count follows the rows now held.
        QCoro::Task<qint64> counting = m_library.liveDb().countChannels(id);
        const qint64 count = co_await counting;
        if (gone(self))
            co_return;
        if (std::optional<std::vector<IptvSource>> next =
                withChannelCount(m_library.sources().list(), id, count)) {
            // Published before the save is awaited, so readers see the new count without waiting
            // for storage.
            m_library.sources().setList(makeSharedList(*next));
            QCoro::Task<> saving =
                m_library.store().saveSources(QList<IptvSource>(next->begin(), next->end()));
            co_await saving;
            if (gone(self))
                co_return;
        }
        KivoLog::i(QStringLiteral("tv"), QStringLiteral("live category upsert in ") +
                                             QString::number(watch.elapsedMs()) + QStringLiteral("ms") +
                                             tail);
        // A load outside a prefetch notifies even in quiet mode, because someone may be waiting
        // for the rows. A deferred one stays silent while the library is quiet.
        if (!deferred)
            m_library.notifyPierceQuiet();
        else if (!m_library.uiQuiet())
            m_library.notifyListeners();
    } catch (...) {
        if (!gone(self))
            KivoLog::w(QStringLiteral("live"), QStringLiteral("loadLiveCategory ") + category.name +
                                                   QStringLiteral(" failed: ") +
                                                   errorText(std::current_exception()));
    }
}

// Called when a screen needs a category, and does as little as it can. Filled in this generation:
// nothing. No rows: the load is awaited, as there is nothing to show. Stale rows: a background
// refresh is started and not awaited. Fresh rows: the category is just marked filled.
QCoro::Task<> LibraryLive::ensureLiveCategoryAvailable(IptvCategory category) {
    if (category.kind != IptvCategoryKind::live || category.id.isEmpty() || m_library.isDisposed())
        co_return;
    const IptvSource *found = xtreamSourceForCategory(category);
    if (!found)
        co_return;
    // The id is copied out here, since the pointer is not to be trusted after the first
    // suspension.
    const QString id = found->id;
    const QString key = categoryKey(id, category.id);
    const int generation = m_state.liveSourceGeneration.value(id, 0);
    if (m_state.liveGroupFilledGeneration.value(key, -1) == generation)
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    QCoro::Task<qint64> counting = m_library.liveDb().countListingsInGroup(category.name, id);
    const qint64 held = co_await counting;
    if (gone(self))
        co_return;
    // Runs as a user-facing load, so it goes through the interactive gate and notifies when the
    // rows are in.
    if (held == 0) {
        QCoro::Task<> loading = loadLiveCategory(category);
        co_await loading;
        co_return;
    }
    QCoro::Task<bool> staleness = m_library.liveDb().groupIsStale(category.name, id);
    const bool stale = co_await staleness;
    if (gone(self))
        co_return;
    if (stale) {
        // The screen pages the stored rows meanwhile.
        detach(loadLiveCategory(category, true), QStringLiteral("tv"));
        co_return;
    }
    // The generation is read again, because it may have moved during the two database calls above.
    m_state.liveGroupFilledGeneration[key] = m_state.liveSourceGeneration.value(id, 0);
    detach(m_library.liveDb().touchGroupFilledIfMissing(category.name, id), QStringLiteral("tv"));
}

// Makes sure Xtream sources have their live category rows. One run at a time does the fetching; a
// call that arrives meanwhile waits for its end.
QCoro::Task<> LibraryLive::ensureXtreamLiveCategoryRows(std::optional<QSet<QString>> sourceIds) {
    if (m_library.isDisposed())
        co_return;
    if (const PendingWork running = m_state.xtreamLiveCategoryRowsLoad; running && !running->isDone()) {
        co_await running->wait();
        co_return;
    }
    QPointer<LibraryProvider> self(&m_library);
    auto done = std::make_shared<Completion>();
    m_state.xtreamLiveCategoryRowsLoad = done;
    std::exception_ptr error;
    try {
        QCoro::Task<> body = ensureXtreamLiveCategoryRowsBody(std::move(sourceIds));
        co_await body;
    } catch (...) {
        error = std::current_exception();
    }
    // Cleared only while it still points to this run, and before the completion is settled, so a
    // waiter that resumes does not find the finished run in place.
    if (!gone(self) && m_state.xtreamLiveCategoryRowsLoad == done)
        m_state.xtreamLiveCategoryRowsLoad = nullptr;
    if (error) {
        done->fail(error);
        std::rethrow_exception(error);
    }
    done->complete();
}

// Collects the enabled Xtream sources in scope that have no live category yet, fetches their
// categories one source at a time and saves the combined list once at the end.
QCoro::Task<> LibraryLive::ensureXtreamLiveCategoryRowsBody(std::optional<QSet<QString>> sourceIds) {
    // Until the parental lock is loaded nothing is fetched; a later call has to try again.
    if (m_library.parentalLock && !m_library.parentalLock->loaded())
        co_return;
    QSet<QString> scope;
    if (sourceIds) {
        for (const QString &id : std::as_const(*sourceIds)) {
            // Empty ids are ignored. A scope that ends up empty means no restriction, so every
            // enabled Xtream source is considered.
            if (!id.isEmpty())
                scope.insert(id);
        }
    }
    // Holds copies, as the source list may change during the requests below.
    std::vector<IptvSource> candidates;
    if (m_library.sources().list()) {
        for (const IptvSource &source : *m_library.sources().list()) {
            if (!source.enabled || source.type != IptvSourceType::xtream)
                continue;
            if (!scope.isEmpty() && !scope.contains(source.id))
                continue;
            const bool hasLive =
                m_library.categories && std::any_of(m_library.categories->begin(),
                                                    m_library.categories->end(), [&](const IptvCategory &c) {
                                                        return c.kind == IptvCategoryKind::live &&
                                                               c.sourceId == source.id;
                                                    });
            if (!hasLive)
                candidates.push_back(source);
        }
    }
    if (candidates.empty())
        co_return;
    const std::shared_ptr<XtreamClient> client = m_library.network().xtream();
    if (!client)
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    // Held as a shared pointer, so the gate outlives a run that is still going when the library is
    // destroyed.
    const std::shared_ptr<InteractiveWorkGate> gate = m_library.interactiveGateShared();
    int added = 0;
    for (const IptvSource &source : candidates) {
        QList<IptvCategory> fetched;
        try {
            QCoro::Task<QList<IptvCategory>> fetching = gate->run([&] {
                return client->getCategories(source, IptvCategoryKind::live, WorkPriority::interactive);
            });
            fetched = co_await fetching;
        } catch (...) {
            // One failing source does not stop the others; the loop logs it and goes on, unless
            // the library has gone.
            if (gone(self))
                co_return;
            KivoLog::w(QStringLiteral("live"), QStringLiteral("ensure live categories source=") + source.id +
                                                   QStringLiteral(" failed: ") +
                                                   errorText(std::current_exception()));
            continue;
        }
        if (gone(self))
            co_return;
        if (fetched.isEmpty()) {
            KivoLog::w(QStringLiteral("tv"),
                       QStringLiteral("ensure live categories empty source=") + source.id);
            continue;
        }
        std::vector<IptvCategory> next;
        if (m_library.categories) {
            for (const IptvCategory &c : *m_library.categories) {
                // Keeps everything except live rows of this source. Some may have been added while
                // the request was out, and they would otherwise appear twice.
                if (!(c.kind == IptvCategoryKind::live && c.sourceId == source.id))
                    next.push_back(c);
            }
        }
        for (IptvCategory c : fetched) {
            // Kind and source id are set here, because lookups in this code match on both,
            // whatever the client filled in.
            c.kind = IptvCategoryKind::live;
            c.sourceId = source.id;
            next.push_back(std::move(c));
        }
        m_library.categories = makeSharedList(std::move(next));
        KivoLog::i(QStringLiteral("tv"), QStringLiteral("ensure live categories source=") + source.id +
                                             QStringLiteral(" n=") + QString::number(fetched.size()));
        added += int(fetched.size());
    }
    // With nothing fetched the stored categories are unchanged, so neither the save nor the
    // notification is needed.
    if (added == 0)
        co_return;
    QCoro::Task<> saving = m_library.store().saveCategories(
        QList<IptvCategory>(m_library.categories->begin(), m_library.categories->end()));
    co_await saving;
    if (gone(self))
        co_return;
    QCoro::Task<> painting = pumpUi();
    co_await painting;
    if (!gone(self))
        m_library.notifyPierceQuiet();
}

// Gets the first page of live channels to show something. It makes sure the category rows exist,
// probes page 1 and, if that is empty, fills likely categories one by one until the page has a
// row.
QCoro::Task<> LibraryLive::ensureLiveListingsWarm(std::optional<QSet<QString>> sourceIds) {
    if (m_library.isDisposed() || (m_library.parentalLock && !m_library.parentalLock->loaded()))
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    QCoro::Task<> rows = ensureXtreamLiveCategoryRows(sourceIds);
    co_await rows;
    if (gone(self))
        co_return;
    LivePageRequest first;
    if (sourceIds)
        first.sourceIds = QStringList(sourceIds->cbegin(), sourceIds->cend());
    QCoro::Task<std::vector<MediaItem>> probe = pageLiveChannels(1, first);
    // One stored channel in scope is enough; no category is loaded in that case.
    if (!(co_await probe).empty() || gone(self))
        co_return;
    const QList<IptvCategory> categories = liveCategories();
    QStringList names;
    names.reserve(categories.size());
    for (const IptvCategory &category : categories)
        names.append(category.name);
    // Ranks the group names by the device locale, so the choice of categories to warm can favour
    // those that suit the user.
    const QStringList ranked =
        IptvLocaleHints::rankGroups(names, IptvLocaleHints::environment()->deviceLocale());
    for (const IptvCategory &category : liveCategoriesToWarm(categories, ranked, sourceIds)) {
        QCoro::Task<> filling = ensureLiveCategoryAvailable(category);
        co_await filling;
        if (gone(self))
            co_return;
        // Probes again after each category and stops at the first hit. If the second of five
        // categories brings channels, the other three are not requested here.
        QCoro::Task<std::vector<MediaItem>> page = pageLiveChannels(1, first);
        if (!(co_await page).empty() || gone(self))
            co_return;
    }
}

} // namespace kivo
