// Live rows of Xtream panels in the live channel database: filled category
// by category (lazily for the screens, in the background by the prefetch),
// and the freshness test that lets a soft sync keep them.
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
// A cap for one prefetch run, since the counter lives in that run's PrefetchLoads: with one load
// running the loop goes on to start a second, and with two it waits until one ends. Prefetches of
// two sources count separately.
constexpr int kPrefetchLoadsInFlight = 2;
const QString kResumeActionName = QStringLiteral("live-category-prefetch-resume");

QString flag(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// The worker merge and the per-category upsert both take their preferences through this
// conversion, so a row is matched against the same choices on either path.
PreferredStreams preferredStreams(const StringMap &qualities) {
    PreferredStreams out;
    for (const auto &[key, value] : qualities)
        out.insert(key, value);
    return out;
}

// Clears the cached list and the by-id lookup along with the source and stamp they were built
// from. Callers follow it with a liveDbRevision bump, or record in liveRevisionBumpPending that
// one is owed.
void dropLiveListCache(LibraryState &s) {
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
    // A null list and an unchanged count both give nullopt, so callers skip replacing and saving
    // the list with one test. With 120 stored, a count of 120 gives nullopt, while 135 gives a
    // changed copy.
    if (!sources)
        return std::nullopt;
    // Works on a copy, so whoever still holds the shared list keeps reading the old one until the
    // caller swaps the new one in.
    std::vector<IptvSource> next = *sources;
    bool changed = false;
    for (IptvSource &entry : next) {
        if (entry.id == id && entry.channelCount != count) {
            entry.channelCount = count;
            changed = true;
        }
    }
    if (!changed)
        return std::nullopt;
    return next;
}

// Source "a" and category "7" give "a|7". runPrefetchLoad takes the source id back as the part
// before the first bar, so a source id must not contain one; a category id may.
QString categoryKey(const QString &sourceId, const QString &categoryId) {
    return sourceId + QLatin1Char('|') + categoryId;
}

// The category loads a prefetch has started and not yet seen end.
struct PrefetchLoads {
    // Raised by the prefetch loop before it starts a load and lowered by noteEnded, so it must be
    // balanced by exactly one noteEnded per load.
    int running = 0;
    int filled = 0;
    // Completed (and replaced) whenever one of the loads ends.
    std::shared_ptr<Completion> ended = std::make_shared<Completion>();

    void noteEnded() {
        --running;
        // The fresh completion is put in place before the old one completes. A waiter that resumes
        // at once and loops then waits on the new one, not on one that has already ended.
        std::exchange(ended, std::make_shared<Completion>())->complete();
    }
    // Returns after one load has ended, not all of them, so callers loop on `running`. Call it
    // only while `running` is above zero: with nothing under way, nothing would complete it.
    QCoro::Task<> waitForAnyEnd() {
        // The local copy keeps the completion alive through the wait, because noteEnded replaces
        // the member.
        std::shared_ptr<Completion> next = ended;
        co_await next->wait();
    }
};

// One background category load of a prefetch; counts it as filled when the
// category was marked filled at the generation it started in.
QCoro::Task<> runPrefetchLoad(QPointer<LibraryProvider> self, IptvCategory category, QString key,
                              int generation, int cats, std::shared_ptr<PrefetchLoads> loads,
                              std::shared_ptr<Completion> done) {
    // The error is kept rather than let out, so that the two completions at the end are reached on
    // failure too; the prefetch loop would otherwise wait for this load for ever.
    std::exception_ptr error;
    try {
        if (!gone(self)) {
            QCoro::Task<> loading = self->loadLiveCategory(category, true);
            co_await loading;
        }
    } catch (...) {
        error = std::current_exception();
    }
    // A normal return does not prove a fill, because loadLiveCategoryBody logs its own failures
    // and swallows them. The mark is the proof: started at generation 3, a mark of 3 counts, while
    // no mark (-1) or a mark of 4 does not.
    if (!gone(self) && !error && self->state().liveGroupFilledGeneration.value(key, -1) == generation) {
        ++loads->filled;
        const QString sourceId = key.section(QLatin1Char('|'), 0, 0);
        self->sources().setSourceSyncStatus(
            sourceId, self->uiL10n().sourceSyncFillingLiveChannelsProgress(QString::number(loads->filled),
                                                                           QString::number(cats)));
    }
    if (error && !gone(self))
        KivoLog::w(QStringLiteral("live"), QStringLiteral("loadLiveCategory ") + category.name +
                                               QStringLiteral(" failed: ") + errorText(error));
    // Runs even when the library is gone, as it touches shared state alone. `running` is lowered
    // before `done` completes, so a prefetch that waited on `done` finds the count already right.
    loads->noteEnded();
    done->complete();
}

// The idle test comes before and after the 8 s wait, and again for each source. Leaving at any of
// them keeps the remaining ids in the paused set, so a later resume picks them up again.
QCoro::Task<> resumePausedPrefetches(QPointer<LibraryProvider> self, QStringList ids, Clock *clock) {
    if (gone(self) || !self->allowIdleBackgroundWork())
        co_return;
    co_await sleepOnClock(*clock, self, kPrefetchResumeDelayMs);
    if (gone(self) || !self->allowIdleBackgroundWork())
        co_return;
    for (const QString &id : ids) {
        if (gone(self) || !self->allowIdleBackgroundWork())
            break;
        // Looked up again after the wait, since the source list may have changed. An id that is
        // gone or no longer Xtream leaves the paused set, or it would be queued at every resume.
        const IptvSource *source = self->sourceById(id);
        if (!source || source->type != IptvSourceType::xtream) {
            self->state().livePrefetchPausedSourceIds.remove(id);
            continue;
        }
        // Detached, so one source's long prefetch does not hold back the next. The prefetch takes
        // the source by value, so the pointer into the list need not outlive this call.
        if (!self->livePrefetchingSourceIds.contains(id))
            detach(self->prefetchXtreamLiveCategories(*source), QStringLiteral("tv"));
    }
}

} // namespace

// True means fetch. No channels asks for a fetch without reading the database; otherwise the age
// of the last whole-source dump decides. tryMergeXtreamLiveDump renews that time when the worker
// finds the dump unchanged.
QCoro::Task<bool> LibraryProvider::shouldNetworkRefreshLive(IptvSource source, std::int64_t channelCount) {
    if (channelCount <= 0)
        co_return true;
    QCoro::Task<bool> checking = m_liveDb->sourceLiveDumpIsFresh(source.id);
    co_return !co_await checking;
}

void LibraryProvider::setPlaybackActive(bool active) {
    if (m_disposed || playbackActive == active)
        return;
    // Set before the resume below, because the queued action asks allowIdleBackgroundWork, which
    // says no during play. The start of play pauses nothing here: a running prefetch notices it at
    // its next stillWanted test.
    playbackActive = active;
    if (!active)
        resumeLiveCategoryPrefetchAfterFocus();
}

QCoro::Task<> LibraryProvider::yieldToBrowse(QString reason) {
    if (!m_interactiveGate->isInteractive())
        co_return;
    KivoLog::i(QStringLiteral("bg"), QStringLiteral("yield to browse reason=") + reason);
    // A copy of the shared gate, so the wait has a live object even if the library is destroyed
    // during it.
    std::shared_ptr<InteractiveWorkGate> gate = m_interactiveGate;
    co_await gate->yieldToInteractive();
}

QCoro::Task<> LibraryProvider::reloadPinnedAfterLiveChange() {
    co_await reloadPinnedLiveChannels();
}

// Moving the ids from one set to the other is itself the cancel signal. A running prefetch finds
// its id gone at the next stillWanted test and stops there; category loads it has already started
// run to their end.
void LibraryProvider::pauseLivePrefetches(const QString &why) {
    if (livePrefetchingSourceIds.isEmpty())
        return;
    const int n = int(livePrefetchingSourceIds.size());
    m_state->livePrefetchPausedSourceIds.unite(livePrefetchingSourceIds);
    livePrefetchingSourceIds.clear();
    KivoLog::i(QStringLiteral("tv"), QStringLiteral("prefetch live categories cancel on ") + why +
                                         QStringLiteral(" n=") + QString::number(n));
}

// Queues one low-priority action for all paused sources. The paused set is left as it is:
// prefetchXtreamLiveCategories removes an id when it really starts, so nothing is lost if the
// action gives up early.
void LibraryProvider::resumeLiveCategoryPrefetchAfterFocus() {
    if (m_disposed || m_state->livePrefetchPausedSourceIds.isEmpty())
        return;
    // The paused ids in source order, then any the list no longer holds.
    QStringList ids;
    if (sources().list()) {
        for (const IptvSource &source : *sources().list()) {
            if (m_state->livePrefetchPausedSourceIds.contains(source.id) && !ids.contains(source.id))
                ids.append(source.id);
        }
    }
    QStringList rest;
    for (const QString &id : std::as_const(m_state->livePrefetchPausedSourceIds)) {
        if (!ids.contains(id))
            rest.append(id);
    }
    // A QSet has no stable order, so the leftovers are sorted to give a repeatable one. With
    // sources B, A and paused ids Z, A, X, B the result is B, A, X, Z.
    rest.sort();
    ids.append(rest);
    QPointer<LibraryProvider> self(this);
    Clock *clock = m_clock;
    // The action may run after the library is gone, so it captures a guarded pointer and copies.
    // The raw clock pointer is not guarded: resumePausedPrefetches uses it after it has found the
    // library alive.
    const BackgroundActionQueue::Action action = [self, ids, clock] {
        return resumePausedPrefetches(self, ids, clock);
    };
    QCoro::Task<> queued = m_backgroundQueue->enqueue(action, kResumeActionName, BackgroundPriority::low);
    detach(std::move(queued), QStringLiteral("tv"));
}

// Tries one merge of the whole source first and fills category by category only if that fails.
// Membership in livePrefetchingSourceIds has two roles: it turns away a second run for the same
// source, and its removal cancels this one.
QCoro::Task<> LibraryProvider::prefetchXtreamLiveCategories(IptvSource source) {
    if (source.type != IptvSourceType::xtream || m_disposed)
        co_return;
    const QString id = source.id;
    if (livePrefetchingSourceIds.contains(id))
        co_return;
    // Entered before the first wait, so a second call made meanwhile returns at the test above.
    // Leaving the paused set here keeps a later resume from queuing a source that is already
    // running.
    livePrefetchingSourceIds.insert(id);
    m_state->livePrefetchPausedSourceIds.remove(id);
    sources().markFirstCatalogSyncIfNeeded(source);
    QPointer<LibraryProvider> self(this);
    sources().setSourceSyncStatus(id, uiL10n().sourceSyncFillingLiveChannels());

    co_await waitUntilHomeRevealSettled();
    if (gone(self))
        co_return;
    co_await sleepOnClock(*m_clock, this, kPrefetchStartDelayMs);
    if (gone(self))
        co_return;
    if (!livePrefetchingSourceIds.contains(id)) {
        // Cancelled by the background or a blur meanwhile.
        sources().clearSourceSyncStatusIfIdle(id);
        co_return;
    }
    // No one else has moved the id in this case, so the run parks itself in the paused set;
    // without that, the resume after focus or play would not find it.
    if (!allowIdleBackgroundWork()) {
        livePrefetchingSourceIds.remove(id);
        m_state->livePrefetchPausedSourceIds.insert(id);
        sources().clearSourceSyncStatusIfIdle(id);
        KivoLog::i(QStringLiteral("tv"),
                   QStringLiteral("prefetch live categories pause before start source=") + id +
                       QStringLiteral(" shell=") + flag(desktopShellActive) + QStringLiteral(" fg=") +
                       flag(appForeground));
        co_return;
    }

    Stopwatch watch(*m_clock);
    int skipped = 0;
    bool paused = false;
    auto loads = std::make_shared<PrefetchLoads>();
    // An optional, so that the quiet period can be ended by the reset further down, ahead of the
    // pinned reload and the closing notification, instead of lasting until the coroutine returns.
    std::optional<QuietScope> quiet;
    quiet.emplace(*this);
    std::vector<IptvCategory> live;
    // Copied out of the shared list, because the loop below waits many times and `categories` can
    // be replaced during any of those waits.
    if (categories) {
        for (const IptvCategory &category : *categories) {
            if (category.kind == IptvCategoryKind::live && category.sourceId == id)
                live.push_back(category);
        }
    }
    // Taken before a successful merge empties `live`, so progress and the log keep the real total.
    const int cats = int(live.size());
    // Reads the library's own state, so test gone(self) before calling it after a wait.
    auto stillWanted = [&] { return livePrefetchingSourceIds.contains(id) && allowIdleBackgroundWork(); };

    std::exception_ptr escaped;
    try {
        QCoro::Task<bool> merging = tryMergeXtreamLiveDump(source, live);
        if (co_await merging) {
            // Merged whole or found unchanged: no category is left to fill.
            loads->filled = cats;
            live.clear();
        }
        QHash<QString, qint64> listed;
        if (!live.empty() && !gone(self)) {
            sources().setSourceSyncStatus(id, uiL10n().sourceSyncFillingLiveChannelsProgress(
                                                  QStringLiteral("0"), QString::number(cats)));
            // One query for all groups instead of one per category. The counts may age during the
            // loop, but a group that looks empty goes to loadLiveCategory, whose background path
            // counts its rows again before it fetches.
            QCoro::Task<QHash<QString, qint64>> counting = m_liveDb->listingCountsByGroup(id);
            listed = co_await counting;
        }
        for (const IptvCategory &category : live) {
            if (gone(self))
                break;
            if (!stillWanted()) {
                paused = true;
                break;
            }
            // Read per category, not once for the run, because the source's generation may move
            // while the loop waits.
            const int generation = m_state->liveSourceGeneration.value(id, 0);
            const QString key = categoryKey(id, category.id);
            // The two defaults differ on purpose: an unmarked category gives -1 and a source
            // without a generation gives 0, so a category that was not filled is not mistaken for
            // a filled one.
            if (m_state->liveGroupFilledGeneration.value(key, -1) == generation) {
                ++skipped;
                continue;
            }
            // Rows on disk that are not stale are adopted by setting the mark, with no request to
            // the panel. Counts and staleness go by category name, the mark by category id.
            if (listed.value(category.name, 0) > 0) {
                QCoro::Task<bool> staleness = m_liveDb->groupIsStale(category.name, id);
                const bool stale = co_await staleness;
                if (gone(self))
                    break;
                if (!stale) {
                    m_state->liveGroupFilledGeneration[key] = generation;
                    detach(m_liveDb->touchGroupFilledIfMissing(category.name, id), QStringLiteral("tv"));
                    ++skipped;
                    continue;
                }
            }
            QCoro::Task<> yielding = yieldToBrowse(QStringLiteral("live-prefetch"));
            co_await yielding;
            if (gone(self))
                break;
            // Tested again because the yield above can last long enough for a blur, play or a
            // pause to arrive.
            if (!stillWanted()) {
                paused = true;
                break;
            }
            auto done = std::make_shared<Completion>();
            // Counted before the load starts: a load that ends without suspending would otherwise
            // lower the count first.
            ++loads->running;
            detach(runPrefetchLoad(self, category, key, generation, cats, loads, done), QStringLiteral("tv"));
            // Two loads at once, one while the user is busy.
            if (m_interactiveGate->isInteractive()) {
                // Waits for this very load, so no further one starts on top of it while the user
                // is busy. In the other branch any ended load frees a place.
                co_await done->wait();
            } else {
                while (loads->running >= kPrefetchLoadsInFlight)
                    co_await loads->waitForAnyEnd();
            }
        }
        // Reached after a pause as well as after the last category. The loads still out may set
        // liveRevisionBumpPending, so they must end before the flag is read below.
        while (loads->running > 0)
            co_await loads->waitForAnyEnd();
    } catch (...) {
        // Held until the ids, the status line and the owed revision are settled, then thrown on.
        // Thrown at once, it would leave the source listed as prefetching and block later runs.
        escaped = std::current_exception();
    }
    if (gone(self))
        co_return;
    quiet.reset();
    LibraryState &st = *m_state;
    // Background loads leave their revision bump to this point, so 40 written categories reload
    // the pinned channels once, not 40 times. The flag is shared by all sources: the first
    // prefetch to end settles it for the others too.
    if (st.liveRevisionBumpPending) {
        st.liveRevisionBumpPending = false;
        dropLiveListCache(st);
        ++liveDbRevision;
        detach(reloadPinnedAfterLiveChange(), QStringLiteral("tv"));
    }
    livePrefetchingSourceIds.remove(id);
    if (paused)
        st.livePrefetchPausedSourceIds.insert(id);
    else
        st.livePrefetchPausedSourceIds.remove(id);
    sources().clearSourceSyncStatusIfIdle(id);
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
    // A paused run has more to fill and stays silent here; the run that finishes the source
    // notifies.
    if (!paused)
        notifyListenersAfterIdle();
    if (escaped)
        std::rethrow_exception(escaped);
}

// Lets the sync worker fetch and write the whole source. True means that all the given categories
// are marked filled; false means that none were marked here and the caller should fill them one by
// one. Worker and database errors are logged and give false.
QCoro::Task<bool> LibraryProvider::tryMergeXtreamLiveDump(IptvSource source,
                                                          std::vector<IptvCategory> liveCategories) {
    QPointer<LibraryProvider> self(this);
    const QString id = source.id;
    sources().setSourceSyncStatus(id, uiL10n().sourceSyncFillingLiveChannels());
    // The on-demand indexes wait until the worker's writes are done.
    m_state->vodGroupIndexAbort = true;
    // Marks the indexes as owed. The abort flag alone would stop them without leaving a reason for
    // resumePostHydrateIndexesIfNeeded to start them again.
    m_state->postHydrateIndexesPending = true;
    // Taken before the worker starts. If the source moves from generation 5 to 6 during the run,
    // the marks say 5, do not match, and the categories count as unfilled.
    const int generation = m_state->liveSourceGeneration.value(id, 0);

    const QString clientKey = QStringLiteral("live:") + id;
    const std::shared_ptr<SyncClient> client = makeSyncWorkerClient(m_options.guideSyncClient, m_clock);
    const auto entry = std::make_shared<SyncWorkerEntry>(client);
    m_syncClients.insert(clientKey, entry);
    SyncClient::ProgressFn onEvent = [self, id](const SyncEvent &event) {
        // Progress needs both numbers to be present; a committed count of 0 is present and is
        // shown. The event can arrive after the library is gone, hence the guarded pointer.
        if (gone(self) || !event.isProgress() || !event.committed || !event.total)
            return;
        self->sources().setSourceSyncStatus(
            id, self->uiL10n().sourceSyncFillingLiveChannelsProgress(QString::number(*event.committed),
                                                                     QString::number(*event.total)));
    };
    const std::optional<ProxySettings> proxy = syncWorkerProxy(proxySettings);
    std::exception_ptr failure;
    SyncJobResult result;
    try {
        QCoro::Task<SyncJobResult> running =
            client->runXtreamLive(source, m_profileId, m_state->epgChannelNames,
                                  preferredStreams(m_state->preferredLiveQualities), liveCategories,
                                  std::move(onEvent), proxy);
        result = co_await running;
    } catch (...) {
        // Kept for now so that the client is unregistered first; it is thrown again inside the
        // next try, where it takes the same logged fallback as a database failure.
        failure = std::current_exception();
    }
    if (gone(self))
        co_return false;
    // Removes the entry only if it is still this run's own: a later run for the same source may
    // have stored its client under the same key.
    if (m_syncClients.value(clientKey) == entry)
        m_syncClients.remove(clientKey);

    auto markFilled = [&] {
        for (const IptvCategory &category : liveCategories)
            m_state->liveGroupFilledGeneration[categoryKey(id, category.id)] = generation;
    };
    try {
        if (failure)
            std::rethrow_exception(failure);
        // An empty result proves nothing about the single categories, so none is marked and the
        // per-category fill gets its turn.
        if (result.sqlCount == 0)
            co_return false;
        // The dump matched what is stored. Renewing its time satisfies the freshness test of the
        // next soft sync; rows, count and caches stay as they are. The marks follow the stamp, so
        // a failed stamp marks nothing.
        if (result.skipped) {
            QCoro::Task<> stamping = m_liveDb->touchSourceLiveDumpAt(id);
            co_await stamping;
            if (gone(self))
                co_return false;
            markFilled();
            co_return true;
        }
        liveDbActive = true;
        liveSourceIds.insert(id);
        // The stored count comes from the database after the merge, not from the worker's result,
        // so it states what the source really holds.
        QCoro::Task<qint64> counting = m_liveDb->countChannels(id);
        const qint64 count = co_await counting;
        if (gone(self))
            co_return false;
        if (std::optional<std::vector<IptvSource>> next = withChannelCount(sources().list(), id, count)) {
            sources().setList(makeSharedList(*next));
            detach(m_store->saveSources(QList<IptvSource>(next->begin(), next->end())), QStringLiteral("tv"));
        }
        markFilled();
        // Without written rows the cached lists still match the database, so they are kept and the
        // revision stands still, although the categories count as filled.
        if (result.written) {
            dropLiveListCache(*m_state);
            ++liveDbRevision;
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

// A category without a source id goes to the first enabled Xtream source in list order; one with
// an id needs that exact source, and a disabled one gives null. The pointer leads into the source
// list, so copy what you need before any wait.
const IptvSource *LibraryProvider::xtreamSourceForCategory(const IptvCategory &category) const {
    if (!sources().list())
        return nullptr;
    const QString wanted = category.sourceId.value_or(QString());
    for (const IptvSource &source : *sources().list()) {
        if (!source.enabled || source.type != IptvSourceType::xtream)
            continue;
        if (wanted.isEmpty() || source.id == wanted)
            return &source;
    }
    return nullptr;
}

// Allows one load per category and kind of caller. A background call joins whatever is running. A
// user call joins a user-facing load, but starts its own when only a background one is running, so
// it need not wait at background priority.
QCoro::Task<> LibraryProvider::loadLiveCategory(IptvCategory category, bool background) {
    if (category.kind != IptvCategoryKind::live || m_disposed)
        co_return;
    const IptvSource *found = xtreamSourceForCategory(category);
    if (!found)
        co_return;
    const IptvSource source = *found;
    const QString key = categoryKey(source.id, category.id);
    QPointer<LibraryProvider> self(this);
    LibraryState &st = *m_state;

    const PendingWork running = st.liveCategoryLoads.value(key);
    if (running && !running->isDone() && (background || st.userFacingLiveCategoryLoads.contains(key))) {
        co_await running->wait();
        if (background || gone(self))
            co_return;
        // The user waited for a load already under way: show its rows now.
        dropLiveListCache(st);
        ++liveDbRevision;
        co_await reloadPinnedAfterLiveChange();
        if (!gone(self))
            notifyPierceQuiet();
        co_return;
    }

    auto done = std::make_shared<Completion>();
    // This may overwrite the entry of a running background load; that load then leaves the entry
    // alone when it ends, because it compares the stored completion with its own.
    st.liveCategoryLoads.insert(key, done);
    if (!background)
        st.userFacingLiveCategoryLoads.insert(key);
    std::exception_ptr error;
    try {
        if (background) {
            QCoro::Task<> loading = loadLiveCategoryBody(source, category, key, true);
            co_await loading;
        } else {
            // The gate is held here: it must outlive the run even if the library goes.
            const std::shared_ptr<InteractiveWorkGate> gate = m_interactiveGate;
            // Running inside the gate is what makes the library count as interactive, so
            // prefetches yield and drop to one load at a time until this one ends.
            QCoro::Task<> loading =
                gate->run([&] { return loadLiveCategoryBody(source, category, key, false); });
            co_await loading;
        }
    } catch (...) {
        // Caught so that the tables are cleaned up before anyone hears of the end. A key left
        // behind in userFacingLiveCategoryLoads would make later user calls treat a background
        // load as their own.
        error = std::current_exception();
    }
    if (!gone(self)) {
        if (!background)
            st.userFacingLiveCategoryLoads.remove(key);
        if (st.liveCategoryLoads.value(key) == done)
            st.liveCategoryLoads.remove(key);
    }
    // Callers that joined get the error through `done`, and this caller through the rethrow. The
    // completion is settled even when the library is gone, so joined callers are released.
    if (error) {
        done->fail(error);
        std::rethrow_exception(error);
    }
    done->complete();
}

// Failures are logged and not passed on, so the caller sees a normal return. What tells a fill
// from a failure is the mark in liveGroupFilledGeneration, which stays unset if the fetch or the
// write fails, leaving the category open to another try.
QCoro::Task<> LibraryProvider::loadLiveCategoryBody(IptvSource source, IptvCategory category, QString key,
                                                    bool background) {
    QPointer<LibraryProvider> self(this);
    const QString id = source.id;
    try {
        Stopwatch watch(*m_clock);
        const int generation = m_state->liveSourceGeneration.value(id, 0);
        // Only a background load may be satisfied by stored rows. A user-facing call goes to the
        // panel even if the rows are fresh.
        if (background) {
            QCoro::Task<qint64> counting = m_liveDb->countListingsInGroup(category.name, id);
            const qint64 held = co_await counting;
            if (gone(self))
                co_return;
            if (held > 0) {
                QCoro::Task<bool> staleness = m_liveDb->groupIsStale(category.name, id);
                const bool stale = co_await staleness;
                if (gone(self))
                    co_return;
                if (!stale) {
                    m_state->liveGroupFilledGeneration[key] = generation;
                    QCoro::Task<> marking = m_liveDb->touchGroupFilledIfMissing(category.name, id);
                    co_await marking;
                    co_return;
                }
            }
        }
        const std::shared_ptr<XtreamClient> client = xtream();
        // Lands in the catch at the end of this method, so it reaches the log and not the caller.
        if (!client)
            throw UserFacingError(uiL10n().sourceSyncUnavailable(QStringLiteral("Xtream")));
        QCoro::Task<PackedRows> fetching = client->loadCategoryLivePacked(
            source, category, background ? WorkPriority::background : WorkPriority::interactive);
        PackedRows rows = co_await fetching;
        if (gone(self))
            co_return;
        // Read now, because the rows are moved into the upsert below.
        const qsizetype rowCount = rows.size();
        Stopwatch dbWatch(*m_clock);
        QCoro::Task<LiveGroupUpsertResult> writing =
            m_liveDb->upsertSourceGroupLivePacked(std::move(rows), m_state->epgChannelNames, category.name,
                                                  preferredStreams(m_state->preferredLiveQualities), id);
        const LiveGroupUpsertResult result = co_await writing;
        if (gone(self))
            co_return;
        const QString dbMs = QString::number(dbWatch.elapsedMs());
        // Set whatever the upsert decided: the panel has answered for this generation, and asking
        // again would bring no more. If the old rows were kept, the next branch leaves without
        // touching caches, revision or count.
        m_state->liveGroupFilledGeneration[key] = generation;
        const QString tail = QStringLiteral(" group=") + category.name + QStringLiteral(" channels=") +
                             QString::number(rowCount) + QStringLiteral(" dbMs=") + dbMs +
                             QStringLiteral(" prefetch=") + flag(background);
        if (result != LiveGroupUpsertResult::written) {
            KivoLog::i(QStringLiteral("tv"), QStringLiteral("live category keep cache in ") +
                                                 QString::number(watch.elapsedMs()) + QStringLiteral("ms") +
                                                 tail + QStringLiteral(" reason=") +
                                                 kLiveGroupUpsertResultNames.name(result));
            co_return;
        }
        liveDbActive = true;
        liveSourceIds.insert(id);
        dropLiveListCache(*m_state);
        // Decided after the write. If the prefetch is still registered, it makes the one bump when
        // it ends; if it was paused meanwhile, or this is a user's load, the bump is made here.
        const bool deferred = background && livePrefetchingSourceIds.contains(id);
        if (deferred) {
            m_state->liveRevisionBumpPending = true;
        } else {
            ++liveDbRevision;
            co_await reloadPinnedAfterLiveChange();
            if (gone(self))
                co_return;
        }
        // The stored count follows the rows now held.
        QCoro::Task<qint64> counting = m_liveDb->countChannels(id);
        const qint64 count = co_await counting;
        if (gone(self))
            co_return;
        if (std::optional<std::vector<IptvSource>> next = withChannelCount(sources().list(), id, count)) {
            sources().setList(makeSharedList(*next));
            QCoro::Task<> saving = m_store->saveSources(QList<IptvSource>(next->begin(), next->end()));
            co_await saving;
            if (gone(self))
                co_return;
        }
        KivoLog::i(QStringLiteral("tv"), QStringLiteral("live category upsert in ") +
                                             QString::number(watch.elapsedMs()) + QStringLiteral("ms") +
                                             tail);
        // A user waits for these rows, so the notice goes out even in a quiet period. A load under
        // a prefetch keeps silent while one lasts.
        if (!deferred)
            notifyPierceQuiet();
        else if (!uiQuiet())
            notifyListeners();
    } catch (...) {
        if (!gone(self))
            KivoLog::w(QStringLiteral("live"), QStringLiteral("loadLiveCategory ") + category.name +
                                                   QStringLiteral(" failed: ") +
                                                   errorText(std::current_exception()));
    }
}

// Chooses by what is stored: no rows waits for the load, stale rows are left on screen while a
// background load renews them, and fresh rows are just marked. A category already filled at this
// generation returns without reading the database.
QCoro::Task<> LibraryProvider::ensureLiveCategoryAvailable(IptvCategory category) {
    if (category.kind != IptvCategoryKind::live || category.id.isEmpty() || m_disposed)
        co_return;
    const IptvSource *found = xtreamSourceForCategory(category);
    if (!found)
        co_return;
    const QString id = found->id;
    const QString key = categoryKey(id, category.id);
    const int generation = m_state->liveSourceGeneration.value(id, 0);
    if (m_state->liveGroupFilledGeneration.value(key, -1) == generation)
        co_return;
    QPointer<LibraryProvider> self(this);
    QCoro::Task<qint64> counting = m_liveDb->countListingsInGroup(category.name, id);
    const qint64 held = co_await counting;
    if (gone(self))
        co_return;
    if (held == 0) {
        QCoro::Task<> loading = loadLiveCategory(category);
        co_await loading;
        co_return;
    }
    QCoro::Task<bool> staleness = m_liveDb->groupIsStale(category.name, id);
    const bool stale = co_await staleness;
    if (gone(self))
        co_return;
    if (stale) {
        // The screen pages the stored rows meanwhile.
        detach(loadLiveCategory(category, true), QStringLiteral("tv"));
        co_return;
    }
    m_state->liveGroupFilledGeneration[key] = m_state->liveSourceGeneration.value(id, 0);
    detach(m_liveDb->touchGroupFilledIfMissing(category.name, id), QStringLiteral("tv"));
}

// One load at a time for the whole library, whatever sourceIds the callers name: a later caller
// waits for the running one and returns without starting another.
QCoro::Task<> LibraryProvider::ensureXtreamLiveCategoryRows(std::optional<QSet<QString>> sourceIds) {
    if (m_disposed)
        co_return;
    LibraryState &st = *m_state;
    if (const PendingWork running = st.xtreamLiveCategoryRowsLoad; running && !running->isDone()) {
        co_await running->wait();
        co_return;
    }
    QPointer<LibraryProvider> self(this);
    auto done = std::make_shared<Completion>();
    st.xtreamLiveCategoryRowsLoad = done;
    std::exception_ptr error;
    try {
        QCoro::Task<> body = ensureXtreamLiveCategoryRowsBody(std::move(sourceIds));
        co_await body;
    } catch (...) {
        error = std::current_exception();
    }
    // Cleared only if it is still this call's own completion, and before it completes, so that no
    // finished load is left in the slot.
    if (!gone(self) && st.xtreamLiveCategoryRowsLoad == done)
        st.xtreamLiveCategoryRowsLoad = nullptr;
    if (error) {
        done->fail(error);
        std::rethrow_exception(error);
    }
    done->complete();
}

QCoro::Task<> LibraryProvider::ensureXtreamLiveCategoryRowsBody(std::optional<QSet<QString>> sourceIds) {
    // With a parental lock that is not loaded yet, nothing is fetched or announced. No lock at all
    // does not hold the load back.
    if (parentalLock && !parentalLock->loaded())
        co_return;
    // An empty scope means every enabled Xtream source. No set, an empty set and a set with
    // nothing but empty ids all come to that, because empty ids are dropped.
    QSet<QString> scope;
    if (sourceIds) {
        for (const QString &id : std::as_const(*sourceIds)) {
            if (!id.isEmpty())
                scope.insert(id);
        }
    }
    std::vector<IptvSource> candidates;
    if (sources().list()) {
        for (const IptvSource &source : *sources().list()) {
            if (!source.enabled || source.type != IptvSourceType::xtream)
                continue;
            if (!scope.isEmpty() && !scope.contains(source.id))
                continue;
            // One live category is enough to pass a source over: this fills sources that have none
            // and does not refresh lists.
            const bool hasLive =
                categories && std::any_of(categories->begin(), categories->end(), [&](const IptvCategory &c) {
                    return c.kind == IptvCategoryKind::live && c.sourceId == source.id;
                });
            if (!hasLive)
                candidates.push_back(source);
        }
    }
    if (candidates.empty())
        co_return;
    const std::shared_ptr<XtreamClient> client = xtream();
    if (!client)
        co_return;
    QPointer<LibraryProvider> self(this);
    const std::shared_ptr<InteractiveWorkGate> gate = m_interactiveGate;
    int added = 0;
    for (const IptvSource &source : candidates) {
        QList<IptvCategory> fetched;
        try {
            QCoro::Task<QList<IptvCategory>> fetching = gate->run([&] {
                return client->getCategories(source, IptvCategoryKind::live, WorkPriority::interactive);
            });
            fetched = co_await fetching;
        } catch (...) {
            // A failing source is logged and the next one is tried, so one dead panel does not
            // cost the others their categories.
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
        // Built from the current list after the wait, not from one taken before it, so changes
        // made meanwhile survive. This source's live rows are left out first, so that rows which
        // arrived during the fetch are not doubled.
        std::vector<IptvCategory> next;
        if (categories) {
            for (const IptvCategory &c : *categories) {
                if (!(c.kind == IptvCategoryKind::live && c.sourceId == source.id))
                    next.push_back(c);
            }
        }
        for (IptvCategory c : fetched) {
            // Both fields are set here because the hasLive test above and the filter of the
            // prefetch compare exactly these two; a row without them would not be found and the
            // source would be fetched again.
            c.kind = IptvCategoryKind::live;
            c.sourceId = source.id;
            next.push_back(std::move(c));
        }
        categories = makeSharedList(std::move(next));
        KivoLog::i(QStringLiteral("tv"), QStringLiteral("ensure live categories source=") + source.id +
                                             QStringLiteral(" n=") + QString::number(fetched.size()));
        added += int(fetched.size());
    }
    // Past this point at least one source has stored a new list, so `categories` is not null when
    // it is saved below. The save covers all sources at once.
    if (added == 0)
        co_return;
    QCoro::Task<> saving =
        m_store->saveCategories(QList<IptvCategory>(categories->begin(), categories->end()));
    co_await saving;
    if (gone(self))
        co_return;
    QCoro::Task<> painting = pumpUi();
    co_await painting;
    if (!gone(self))
        notifyPierceQuiet();
}

// Makes sure that at least one channel can be shown: it fetches the category lists where needed,
// probes with a page of one, and fills categories one after another until the probe finds a row.
QCoro::Task<> LibraryProvider::ensureLiveListingsWarm(std::optional<QSet<QString>> sourceIds) {
    if (m_disposed || (parentalLock && !parentalLock->loaded()))
        co_return;
    QPointer<LibraryProvider> self(this);
    QCoro::Task<> rows = ensureXtreamLiveCategoryRows(sourceIds);
    co_await rows;
    if (gone(self))
        co_return;
    // The same request serves the first probe and those in the loop. Without sourceIds it keeps
    // its default scope.
    LivePageRequest first;
    if (sourceIds)
        first.sourceIds = QStringList(sourceIds->cbegin(), sourceIds->cend());
    QCoro::Task<std::vector<MediaItem>> probe = pageLiveChannels(1, first);
    if (!(co_await probe).empty() || gone(self))
        co_return;
    // This local list hides the member `categories`. As a copy it also stays unchanged while the
    // loop below waits.
    const QList<IptvCategory> categories = liveCategories();
    QStringList names;
    names.reserve(categories.size());
    for (const IptvCategory &category : categories)
        names.append(category.name);
    const QStringList ranked =
        IptvLocaleHints::rankGroups(names, IptvLocaleHints::environment()->deviceLocale());
    for (const IptvCategory &category : liveCategoriesToWarm(categories, ranked, sourceIds)) {
        QCoro::Task<> filling = ensureLiveCategoryAvailable(category);
        co_await filling;
        if (gone(self))
            co_return;
        // Probed again after each fill, because a category can load and still yield no row. If the
        // first of three comes back empty and the second brings channels, the third is not loaded.
        QCoro::Task<std::vector<MediaItem>> page = pageLiveChannels(1, first);
        if (!(co_await page).empty() || gone(self))
            co_return;
    }
}

} // namespace kivo
