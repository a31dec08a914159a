// Start-up loading of a library: the snapshot first, the critical path of
// parallel storage reads, the deferred phases, the home-reveal gate and the
// post-reveal work.
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"

#include "compat/detach.h"
#include "compat/ui_yield.h"
#include "core/errors.h"
#include "models/home_shelf_snapshot.h"
#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/vod/library_vod.h"
#include "services/background/background_action_queue.h"
#include "services/background/completion.h"
#include "services/database/epg_program_db.h"
#include "services/database/live_channel_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/download/download_manager.h"
#include "services/images/kivo_image_cache.h"
#include "services/storage/library_store.h"
#include "services/torrent/torrent_stream_service.h"
#include "sync_worker/sync_scheduler_state.h"

#include <algorithm>

namespace kivo {

namespace {

// Brings a library from stored data to a usable state in stages, each of which starts the next.
// bootstrap() fills the fields the first screens need, ends the loading state and sets a timer for
// bootstrapDeferred(), which works through the slower phases and then arms the post-reveal work.
// That work needs two events, the arming and the settled home reveal, which can come in either
// order and meet through m_postRevealWorkArmed and m_homeRevealSettled. The post-hydrate
// follow-ups are a separate chain with its own timer and pending flag in the shared state. The
// library can be destroyed while a coroutine is suspended, so gone(self) is tested after
// suspensions.
const QString kLibraryBootstrapTag = QStringLiteral("bootstrap");
const QString kVodTag = QStringLiteral("vod");

// Load times by label, in the order the loads completed.
using Timings = std::vector<std::pair<QString, qint64>>;

// Waits for one load, records its time and assigns its value. A stored entry
// that cannot be read keeps the field's default and is journalled; any other
// failure passes on and stops the critical path.
template <typename T, typename Assign>
QCoro::Task<> timedLoad(QString label, QCoro::Task<T> load, Clock *clock, std::shared_ptr<Timings> timings,
                        QPointer<LibraryProvider> self, Assign assign) {
    // QCoro tasks start when they are called, so the load is already under way here. The time
    // covers the wait from this point until the coroutine is resumed, not the storage work alone.
    Stopwatch watch(*clock);
    try {
        T value = co_await std::move(load);
        // Recorded after the await, so an entry that cannot be decoded leaves no time behind. The
        // list is shared by all loads and outlives the library if need be, which is why it is
        // filled before the gone check.
        timings->emplace_back(label, watch.elapsedMs());
        // A value that arrives after the library is destroyed is dropped, since assign would write
        // through a dead reference.
        if (!gone(self))
            assign(*self, std::move(value));
    } catch (const DecodeError &e) {
        // Not rethrown: to awaitAll() this load counts as done, so one unreadable entry does not
        // stop the start-up.
        KivoLog::w(kLibraryBootstrapTag,
                   QStringLiteral("load ") + label + QStringLiteral(" unreadable, default kept"),
                   errorText(e));
    }
}

// The deferred phases' counterpart of timedLoad(): no time is kept, and a DecodeError passes on
// like any other failure. One unreadable entry here therefore ends the rest of
// bootstrapDeferred().
template <typename T, typename Assign>
QCoro::Task<> phaseLoad(QCoro::Task<T> load, QPointer<LibraryProvider> self, Assign assign) {
    T value = co_await std::move(load);
    if (!gone(self))
        assign(*self, std::move(value));
}

// Awaits every task, then passes on the first failure.
QCoro::Task<> awaitAll(std::vector<QCoro::Task<>> tasks) {
    // The first failure in the order of the vector, not in time. If tasks 2 and 5 both fail, the
    // error of task 2 is passed on even when task 5 failed earlier; the error of task 5 is
    // dropped.
    std::exception_ptr first;
    for (auto &task : tasks) {
        // Caught for each task so that the loop goes on. Leaving at the first failure would let
        // the remaining loads run on and assign fields after the caller has already reported the
        // error.
        try {
            co_await std::move(task);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    // Rethrown only after the last task has ended, so the caller's catch block runs with no load
    // of this group still pending.
    if (first)
        std::rethrow_exception(first);
}

// Suspends the caller for ms milliseconds, or until context is destroyed if that comes first. The
// caller must test whether its object is still there afterwards, because both cases resume it in
// the same way.
QCoro::Task<> sleepOn(Clock &clock, QObject *context, std::int64_t ms) {
    auto done = std::make_shared<Completion>();
    Clock::Timer timer = clock.callAfter(ms, context, [done] { done->complete(); });
    // Without this connection, a wait whose context dies before the timer fires could stay
    // suspended for good, and its coroutine frame with it.
    QObject::connect(context, &QObject::destroyed, [done] { done->complete(); });
    co_await done->wait();
}

// Takes the vector by value, so a caller that moves its list in pays for no copy of the items.
template <typename T> SharedList<T> listOf(std::vector<T> items) {
    return makeSharedList<T>(std::move(items));
}

// Overload for lists that the store hands out as QList. The items are copied into a vector, since
// the shared lists are built from one.
template <typename T> SharedList<T> listOf(QList<T> items) {
    return makeSharedList<T>(std::vector<T>(items.begin(), items.end()));
}

// Goes by the id prefix alone: "demo-1" matches, "my-demo-1" does not.
bool isDemo(const MediaItem &item) {
    return item.id.startsWith(QLatin1String("demo-"));
}

} // namespace

// Names the slowest load for the log line, or returns an empty string when no load took at least
// 100 ms. With sources at 240 and history at 80 the result is " slowest=sources:240ms"; at 99 and
// 80 nothing is added. On a tie the load that completed first is named.
QString LibraryProvider::slowestLoadSuffix(const std::vector<std::pair<QString, qint64>> &timings) {
    const auto slowest = std::max_element(timings.begin(), timings.end(),
                                          [](const auto &a, const auto &b) { return a.second < b.second; });
    // The end test must come first: with no timings at all there is no element to read.
    if (slowest == timings.end() || slowest->second < 100)
        return {};
    return QStringLiteral(" slowest=%1:%2ms").arg(slowest->first).arg(slowest->second);
}

// Puts the stored snapshot in place before the critical path runs. A snapshot that already has
// content is kept and storage is not read. A failed read is swallowed, because the start-up can go
// on without one.
QCoro::Task<> LibraryProvider::loadHomeShelfSnapshotEarly() {
    if (m_homeShelfSnapshot && m_homeShelfSnapshot->hasContent())
        co_return;
    QPointer<LibraryProvider> self(this);
    // The copy lives in the coroutine frame, so this object is still there after a suspension even
    // if the library and its m_store are not.
    LibraryStore store = *m_store;
    try {
        const std::optional<HomeShelfSnapshot> stored = co_await store.loadHomeShelfSnapshot();
        if (gone(self) || !stored)
            co_return;
        applyHomeShelfSnapshot(*stored);
    } catch (...) {
    }
}

// Runs the critical path. On success the loading state ends and the deferred phases are put on a
// timer; on failure the error text is set, the loading state ends too and no deferred run is
// scheduled.
QCoro::Task<> LibraryProvider::bootstrap() {
    QPointer<LibraryProvider> self(this);
    isLoading = true;
    error.reset();
    // Awaited before the first notification, so that listeners already find the snapshot when they
    // are told that loading has begun.
    co_await loadHomeShelfSnapshotEarly();
    if (gone(self))
        co_return;
    notifyListeners();

    Stopwatch watch(*m_clock);
    try {
        LibraryStore store = *m_store;
        auto timings = std::make_shared<Timings>();
        // The stored downloads go to a local list and not into the library, because merging them
        // needs localMedia as well, and the parallel loads complete in no fixed order.
        auto downloads = std::make_shared<std::vector<MediaItem>>();
        using L = LibraryProvider;
        // Captures by reference, which holds only because it is called within this coroutine. What
        // must outlive a call, such as the label, the timings and self, is handed to timedLoad()
        // by value.
        auto load = [&](const char *label, auto task, auto assign) {
            return timedLoad(QString::fromLatin1(label), std::move(task), m_clock, timings, self, assign);
        };
        // Each task begins to run when it is created, so filling this vector starts the reads side
        // by side. A load must not rely on a field that another load in this group assigns.
        std::vector<QCoro::Task<>> loads;
        loads.push_back(
            load("proxy", store.loadProxySettings(), [](L &l, ProxySettings v) { l.proxySettings = v; }));
        loads.push_back(load("onboarding", store.loadOnboardingCompleted(),
                             [](L &l, bool v) { l.onboardingCompleted = v; }));
        loads.push_back(load("torrentVpnTip", store.loadTorrentVpnTipSeen(),
                             [](L &l, bool v) { l.torrentVpnTipSeen = v; }));
        loads.push_back(load("sources", store.loadSources(),
                             [](L &l, QList<IptvSource> v) { l.sources().setList(listOf(v)); }));
        // Replacing the list and raising the revision belong together: a reader that compares
        // revisions would otherwise go on using what it built from the old history.
        loads.push_back(load("history", store.loadHistory(), [](L &l, std::vector<MediaItem> v) {
            l.history = listOf(std::move(v));
            ++l.historyRevision;
        }));
        // Must be in this group, ahead of purgeTombstonedOwnedLibraryRows() below, so that the
        // deletions are known when the rows are purged.
        loads.push_back(load("historyDeleted", store.loadHistoryDeleted(),
                             [](L &l, QMap<QString, DateTime> v) { l.state().historyTombstones = v; }));
        loads.push_back(load("watchlist", store.loadWatchlist(),
                             [](L &l, std::vector<MediaItem> v) { l.watchlist = listOf(std::move(v)); }));
        loads.push_back(load("localMedia", store.loadLocalMedia(), [](L &l, std::vector<MediaItem> v) {
            l.localMedia = listOf(std::move(v));
            ++l.localMediaRevision;
        }));
        loads.push_back(load("favoriteChannels", store.loadFavoriteChannelIds(),
                             [](L &l, QStringList v) { l.favoriteChannelIds = v; }));
        loads.push_back(load("favoriteCategories", store.loadFavoriteCategoryIds(),
                             [](L &l, QStringList v) { l.favoriteCategoryIds = v; }));
        loads.push_back(load("recentChannels", store.loadRecentChannelIds(),
                             [](L &l, QStringList v) { l.recentChannelIds = v; }));
        loads.push_back(load("simkl", store.loadSimkl(),
                             [](L &l, SimklCredentials v) { l.state().simklCredentials = v; }));
        loads.push_back(load("simklWatching", store.loadSimklWatching(),
                             [](L &l, std::vector<MediaItem> v) { l.state().simklWatching = std::move(v); }));
        loads.push_back(
            load("simklPlanToWatch", store.loadSimklPlanToWatch(),
                 [](L &l, std::vector<MediaItem> v) { l.state().simklPlanToWatch = std::move(v); }));
        loads.push_back(
            load("traktWatchlist", store.loadTraktWatchlist(),
                 [](L &l, std::vector<MediaItem> v) { l.state().traktWatchlist = std::move(v); }));
        loads.push_back(load("plexWatchlist", store.loadPlexWatchlist(),
                             [](L &l, std::vector<MediaItem> v) { l.state().plexWatchlist = std::move(v); }));
        loads.push_back(
            load("letterboxdWatchlist", store.loadLetterboxdWatchlist(),
                 [](L &l, std::vector<MediaItem> v) { l.state().letterboxdWatchlist = std::move(v); }));
        loads.push_back(load("serializd", store.loadSerializd(),
                             [](L &l, SerializdCredentials v) { l.state().serializdCredentials = v; }));
        loads.push_back(
            load("serializdWatching", store.loadSerializdWatching(),
                 [](L &l, std::vector<MediaItem> v) { l.state().serializdWatching = std::move(v); }));
        loads.push_back(
            load("serializdWatchlist", store.loadSerializdWatchlist(),
                 [](L &l, std::vector<MediaItem> v) { l.state().serializdWatchlist = std::move(v); }));
        loads.push_back(load("serializdLastSync", store.loadSerializdLastSyncAt(),
                             [](L &l, std::optional<DateTime> v) { l.state().serializdLastSyncAt = v; }));
        loads.push_back(load("betaseries", store.loadBetaseries(),
                             [](L &l, BetaseriesCredentials v) { l.state().betaseriesCredentials = v; }));
        loads.push_back(
            load("betaseriesWatching", store.loadBetaseriesWatching(),
                 [](L &l, std::vector<MediaItem> v) { l.state().betaseriesWatching = std::move(v); }));
        loads.push_back(
            load("betaseriesPlan", store.loadBetaseriesPlan(),
                 [](L &l, std::vector<MediaItem> v) { l.state().betaseriesPlan = std::move(v); }));
        loads.push_back(load("betaseriesLastSync", store.loadBetaseriesLastSyncAt(),
                             [](L &l, std::optional<DateTime> v) { l.state().betaseriesLastSyncAt = v; }));
        loads.push_back(
            load("trackerStatuses", store.loadTrackerStatuses(),
                 [](L &l, std::vector<TrackerStatusEntry> v) { l.state().trackerStatuses = std::move(v); }));
        loads.push_back(load("letterboxdLastImport", store.loadLetterboxdLastImportAt(),
                             [](L &l, std::optional<DateTime> v) { l.state().letterboxdLastImportAt = v; }));
        loads.push_back(load("simklLastSync", store.loadSimklLastSyncAt(),
                             [](L &l, std::optional<DateTime> v) { l.state().simklLastSyncAt = v; }));
        loads.push_back(load("downloads", store.loadDownloads(),
                             [downloads](L &, std::vector<MediaItem> v) { *downloads = std::move(v); }));
        // From here on every field of the group holds its stored value or, for an unreadable
        // entry, its default.
        co_await awaitAll(std::move(loads));
        if (gone(self))
            co_return;

        QString line = QStringLiteral("storage read in %1ms sources=%2 history=%3 watchlist=%4 downloads=%5")
                           .arg(watch.elapsedMs())
                           .arg(sources().list()->size())
                           .arg(history->size())
                           .arg(watchlist->size())
                           .arg(downloads->size());
        line += slowestLoadSuffix(*timings);
        KivoLog::i(kLibraryBootstrapTag, line);

        // The clients are rebuilt only for an active proxy, while the torrent service gets the
        // settings in both cases. Both steps come before the deferred phases are scheduled, so
        // those find the proxy settings applied.
        if (proxySettings.isActive()) {
            co_await rebuildNetworkClients();
            if (gone(self))
                co_return;
        }
        m_torrentStreams->applyProxySettings(proxySettings);

        // Taken now and passed to the deferred run by value. Sources added in the meantime do not
        // count there as sources the user already had.
        const bool hadSources = !sources().list()->empty();
        // Set once the source reads are over and before the prune, which compares the snapshot
        // with the source list. Pruning earlier would measure it against a list that is still
        // empty.
        m_sourcesKnown = true;
        pruneHomeShelfSnapshotToVisibleSources();

        m_downloads->manager().restoreCompletedItems(*downloads);
        // Ids already in the local list. Each download that is taken over is added too, so an id
        // that occurs twice among the downloads is merged once.
        QSet<QString> ids;
        for (const MediaItem &item : *localMedia)
            ids.insert(item.id);
        std::vector<MediaItem> collected;
        for (const MediaItem &item : *downloads) {
            // Only items whose origin is download are taken over, and an item that localMedia
            // already has keeps its existing entry.
            if (item.origin != MediaOrigin::download || ids.contains(item.id))
                continue;
            ids.insert(item.id);
            collected.push_back(item);
        }
        if (!collected.empty()) {
            // Reversed and placed in front, so the last stored download comes first. Downloads A,
            // B, C with a local list of B, X give C, A, B, X: B is skipped as known, and A and C
            // are turned round.
            std::vector<MediaItem> merged(collected.rbegin(), collected.rend());
            merged.insert(merged.end(), localMedia->begin(), localMedia->end());
            localMedia = listOf(std::move(merged));
            // Raised only when the merge added something; without new items the list and its
            // revision stay as they were loaded.
            ++localMediaRevision;
        }
        m_downloads->markRestored();

        // Rows the user deleted elsewhere stay deleted.
        purgeTombstonedOwnedLibraryRows();

        // The library counts as loaded here although categories, credentials and the catalogue are
        // still missing; those arrive with the deferred phases and their own notifications.
        isLoading = false;
        notifyListeners();
        KivoLog::i(kLibraryBootstrapTag, QStringLiteral("critical path done in %1ms").arg(watch.elapsedMs()));
        // The pause lets the event loop handle the notification above before the heavier phases
        // begin. Being the last step of the try block, it is not reached when anything before it
        // throws.
        m_clock->callAfter(kDeferredPauseMs, this, [this, hadSources] {
            detach(bootstrapDeferred(hadSources), kLibraryBootstrapTag);
        });
    } catch (const std::exception &e) {
        if (gone(self))
            co_return;
        KivoLog::e(kLibraryBootstrapTag, QStringLiteral("failed after %1ms").arg(watch.elapsedMs()),
                   errorText(e));
        // Error and loading flag are both set before the one notification, so listeners do not see
        // a failed start that still claims to be loading.
        error = errorText(e);
        isLoading = false;
        notifyListeners();
    }
}

// Loads the rest phase by phase, with UI pauses in between. Failures of the early live check, the
// guide database and the live pins are caught where they occur; any other exception skips the
// remaining phases. As long as the library exists, both outcomes end by setting m_deferredDone and
// emitting deferredBootstrapFinished().
QCoro::Task<> LibraryProvider::bootstrapDeferred(bool hadSources) {
    QPointer<LibraryProvider> self(this);
    Stopwatch total(*m_clock);
    LibraryStore store = *m_store;
    using L = LibraryProvider;
    try {
        // Writes back the list that may have gained downloads in bootstrap(). It is detached
        // because no later phase waits for the write.
        detach(store.saveLocalMedia(*localMedia), kLibraryBootstrapTag);
        detach(m_guide->hydrateEpgReminders(), QStringLiteral("epg"));

        // Preferences.
        Stopwatch phase(*m_clock);
        // Read alone and ahead of the group, since the live category count below is taken from it.
        categories = listOf(co_await store.loadCategories());
        if (gone(self))
            co_return;
        {
            std::vector<QCoro::Task<>> loads;
            loads.push_back(phaseLoad(store.loadPreferredLiveQualities(), self,
                                      [](L &l, StringMap v) { l.state().preferredLiveQualities = v; }));
            loads.push_back(phaseLoad(store.loadPreferredVodVariants(), self,
                                      [](L &l, StringMap v) { l.state().preferredVodVariants = v; }));
            // The mode passed to the loader depends on the layout: program for the TV layout,
            // timeline otherwise.
            loads.push_back(phaseLoad(store.loadLiveScrubMode(m_options.tvLayout ? LiveScrubMode::program
                                                                                 : LiveScrubMode::timeline),
                                      self, [](L &l, LiveScrubMode v) { l.liveScrubMode = v; }));
            loads.push_back(phaseLoad(store.loadCyclePlaybackSpeeds(), self,
                                      [](L &l, QList<double> v) { l.cyclePlaybackSpeeds = v; }));
            loads.push_back(phaseLoad(store.loadLiveQualityMode(), self,
                                      [](L &l, LiveQualityMode v) { l.liveQualityMode = v; }));
            co_await awaitAll(std::move(loads));
            if (gone(self))
                co_return;
        }
        const auto liveCats =
            std::count_if(categories->begin(), categories->end(),
                          [](const IptvCategory &c) { return c.kind == IptvCategoryKind::live; });
        KivoLog::i(kLibraryBootstrapTag, QStringLiteral("phase=prefs in %1ms categories=%2 liveCats=%3")
                                             .arg(phase.elapsedMs())
                                             .arg(categories->size())
                                             .arg(liveCats));
        // Live categories have just become available, so readers that compare this revision must
        // build their live lists again, even if the live database stays off.
        if (liveCats > 0)
            ++liveDbRevision;
        // An early attempt, so that live channels can show before the credentials and caches are
        // read. A failure is only logged, and the flag is tested again further down.
        if (!liveDbActive) {
            try {
                const bool listings = co_await m_liveDb->hasListings();
                if (gone(self))
                    co_return;
                if (listings) {
                    liveDbActive = true;
                    ++liveDbRevision;
                    liveSourceIds = co_await m_liveDb->listSourceIds();
                    if (gone(self))
                        co_return;
                    KivoLog::i(kLibraryBootstrapTag,
                               QStringLiteral("live db early-enable listings=true sources=%1")
                                   .arg(liveSourceIds.size()));
                    notifyListeners();
                }
            } catch (const std::exception &e) {
                KivoLog::w(kLibraryBootstrapTag, QStringLiteral("live db early-enable failed"), errorText(e));
            }
        }
        // Gives the UI a turn between phases. The library can be destroyed during that turn, which
        // is why a gone check follows it.
        co_await pumpUi(kLibraryBootstrapTag);
        if (gone(self))
            co_return;

        // Credentials.
        phase.reset();
        {
            std::vector<QCoro::Task<>> loads;
            loads.push_back(phaseLoad(store.loadTmdb(), self,
                                      [](L &l, TmdbCredentials v) { l.state().tmdbCredentials = v; }));
            loads.push_back(phaseLoad(store.loadTrakt(), self,
                                      [](L &l, TraktCredentials v) { l.state().traktCredentials = v; }));
            loads.push_back(phaseLoad(store.loadTraktLastSyncAt(), self, [](L &l, std::optional<DateTime> v) {
                l.state().traktLastSyncAt = v;
            }));
            loads.push_back(phaseLoad(
                store.loadTraktLastActivities(), self,
                [](L &l, std::optional<TraktLastActivities> v) { l.state().traktLastActivities = v; }));
            loads.push_back(
                phaseLoad(store.loadSimklActivities(), self,
                          [](L &l, std::optional<SimklActivities> v) { l.state().simklActivities = v; }));
            loads.push_back(
                phaseLoad(store.loadSimklSyncDateFrom(), self,
                          [](L &l, std::optional<QString> v) { l.state().simklSyncDateFrom = v; }));
            loads.push_back(phaseLoad(store.loadMetadataSettings(), self,
                                      [](L &l, MetadataSettings v) { l.metadataSettings = v; }));
            loads.push_back(phaseLoad(store.loadDisplaySettings(), self,
                                      [](L &l, DisplaySettings v) { l.displaySettings = v; }));
            co_await awaitAll(std::move(loads));
            if (gone(self))
                co_return;
        }
        // Link wishes follow the signed-in trackers; never switched off here.
        MetadataSettings wishes = metadataSettings;
        // Each wish is the old value or the sign-in state. A false wish with a signed-in tracker
        // becomes true; a true wish with a signed-out tracker stays true. This must follow the
        // group above, which loads the Trakt credentials and the metadata settings; the other
        // three trackers were read by bootstrap().
        wishes.wantSimklLink = wishes.wantSimklLink || m_state->simklCredentials.isAuthenticated();
        wishes.wantTraktLink = wishes.wantTraktLink || m_state->traktCredentials.isAuthenticated();
        wishes.wantSerializdLink =
            wishes.wantSerializdLink || m_state->serializdCredentials.isAuthenticated();
        wishes.wantBetaseriesLink =
            wishes.wantBetaseriesLink || m_state->betaseriesCredentials.isAuthenticated();
        // Written and reported as a syncable change only when a wish really changed. Without the
        // comparison every start would save the settings and announce a change.
        if (wishes.wantSimklLink != metadataSettings.wantSimklLink ||
            wishes.wantTraktLink != metadataSettings.wantTraktLink ||
            wishes.wantSerializdLink != metadataSettings.wantSerializdLink ||
            wishes.wantBetaseriesLink != metadataSettings.wantBetaseriesLink) {
            metadataSettings = wishes;
            co_await store.saveMetadataSettings(wishes);
            if (gone(self))
                co_return;
            noteSyncableChange();
        }
        KivoLog::i(kLibraryBootstrapTag, QStringLiteral("phase=credentials in %1ms").arg(phase.elapsedMs()));
        co_await pumpUi(kLibraryBootstrapTag);
        if (gone(self))
            co_return;

        // Caches, one after the other.
        phase.reset();
        // The caches are read one at a time with a pause after each, so the UI gets a turn between
        // them instead of waiting for the whole group.
        m_state->detailsCache = co_await store.loadDetailsCache();
        co_await pumpUi(kLibraryBootstrapTag);
        if (gone(self))
            co_return;
        m_state->collections = co_await store.loadCollections();
        co_await pumpUi(kLibraryBootstrapTag);
        if (gone(self))
            co_return;
        m_state->playlists = co_await store.loadPlaylists();
        co_await pumpUi(kLibraryBootstrapTag);
        if (gone(self))
            co_return;
        m_state->segmentCache = co_await store.loadSegmentCache();
        if (gone(self))
            co_return;
        KivoLog::i(kLibraryBootstrapTag, QStringLiteral("phase=caches in %1ms").arg(phase.elapsedMs()));
        co_await pumpUi(kLibraryBootstrapTag);
        if (gone(self))
            co_return;

        // Settings.
        phase.reset();
        {
            std::vector<QCoro::Task<>> loads;
            loads.push_back(phaseLoad(store.loadSkipSettings(), self,
                                      [](L &l, SkipSegmentSettings v) { l.skipSettings = v; }));
            loads.push_back(phaseLoad(store.loadTrackLanguageSettings(), self,
                                      [](L &l, TrackLanguageSettings v) { l.trackLanguageSettings = v; }));
            loads.push_back(
                phaseLoad(store.loadMediaServerStreamQuality(), self,
                          [](L &l, MediaServerStreamQuality v) { l.mediaServerStreamQuality = v; }));
            loads.push_back(phaseLoad(store.loadDownloadSettings(), self,
                                      [](L &l, DownloadSettings v) { l.downloads().state().settings = v; }));
            loads.push_back(phaseLoad(store.loadSoftwareVideoDecoder(), self,
                                      [](L &l, bool v) { l.softwareVideoDecoder = v; }));
            loads.push_back(phaseLoad(store.loadCastServerTranscodeFallback(), self,
                                      [](L &l, bool v) { l.castServerTranscodeFallback = v; }));
            loads.push_back(
                phaseLoad(store.loadKnownEpisodeIds(), self, [](L &l, QMap<QString, QStringList> v) {
                    l.state().watchlistSeriesDownloads = v;
                }));
            co_await awaitAll(std::move(loads));
            if (gone(self))
                co_return;
        }
        KivoLog::i(kLibraryBootstrapTag, QStringLiteral("phase=settings in %1ms").arg(phase.elapsedMs()));
        // Comes after the settings group, which fills the download settings held by m_downloads,
        // and before the notification that tells listeners about them.
        m_downloads->applyDownloadWifiOnly();
        notifyListeners();

        // Pending removals after watching, keyed by their completed task.
        const std::vector<MediaItem> pending = co_await store.loadPendingRemoveAfterWatch();
        if (gone(self))
            co_return;
        for (const MediaItem &item : pending) {
            // The item id is the fallback key. An item "m1" with a completed task "t7" is stored
            // under "t7"; without such a task it is stored under "m1". If several completed tasks
            // match, the last one in the list gives the key.
            QString key = item.id;
            for (const DownloadTask &task : m_downloads->manager().tasks())
                if (task.status == DownloadStatus::completed && task.item.id == item.id && !task.id.isEmpty())
                    key = task.id;
            m_state->pendingRemoveAfterWatch.insert(key, item);
        }
        m_state->pendingSimklScrobbles = co_await store.loadPendingSimklScrobbles();
        if (gone(self))
            co_return;
        m_state->pendingSerializdScrobbles = co_await store.loadPendingSerializdScrobbles();
        if (gone(self))
            co_return;

        // Second attempt, for a live database that was not enabled above. When it is already
        // active the short circuit skips the query. Unlike the early attempt this one has no
        // handler of its own, so a failure ends the deferred run.
        if (!liveDbActive && co_await m_liveDb->hasListings()) {
            if (gone(self))
                co_return;
            liveDbActive = true;
            ++liveDbRevision;
            liveSourceIds = co_await m_liveDb->listSourceIds();
            if (gone(self))
                co_return;
            notifyListeners();
        }
        // Needed besides the checks inside the block: when the query answers false the block is
        // skipped, yet the coroutine may have been suspended all the same.
        if (gone(self))
            co_return;
        co_await m_vod->maybeMigrateVodJsonToDb();
        if (gone(self))
            co_return;
        // The guide has its own handler, so a failing guide database is logged and the catalogue
        // below still loads.
        try {
            if (co_await m_epgDb->hasPrograms()) {
                if (gone(self))
                    co_return;
                co_await m_guide->enableEpgDb();
                if (gone(self))
                    co_return;
                notifyListeners();
            }
        } catch (const std::exception &e) {
            KivoLog::w(QStringLiteral("epg"), QStringLiteral("bootstrap db failed"), errorText(e));
        }
        if (gone(self))
            co_return;

        // Catalogue: items of sources that are gone are dropped and the file
        // written back once. Live items stay in the file until the live
        // group can take them over.
        phase.reset();
        // The second argument is false in one case only: a move function is set but the live
        // database is not active. It depends on liveDbActive, so this read must stay behind both
        // attempts to enable the database.
        std::vector<MediaItem> loaded =
            co_await store.loadCatalog(moveLiveItemsToDb, liveDbActive || !moveLiveItemsToDb);
        if (gone(self))
            co_return;
        QSet<QString> known;
        // Built from the current source list and not from hadSources, so a source added since the
        // critical path keeps its items.
        for (const IptvSource &s : *sources().list())
            known.insert(s.id);
        std::vector<MediaItem> kept;
        kept.reserve(loaded.size());
        // Items without a source id, or with an empty one, belong to no source and are kept.
        for (MediaItem &item : loaded)
            if (!item.sourceId || item.sourceId->isEmpty() || known.contains(*item.sourceId))
                kept.push_back(std::move(item));
        // Moving an item out does not shrink the loaded vector, so the sizes still tell whether
        // anything was dropped. With 5 items loaded and 2 of a removed source, kept holds 3 and
        // the file is rewritten; with 5 and 5 the write is skipped.
        const bool dropped = kept.size() != loaded.size();
        catalog = listOf(std::move(kept));
        if (dropped) {
            co_await store.saveCatalog(*catalog);
            if (gone(self))
                co_return;
        }
        KivoLog::i(kLibraryBootstrapTag,
                   QStringLiteral("phase=catalog in %1ms items=%2 liveDb=%3 at=%4ms")
                       .arg(phase.elapsedMs())
                       .arg(catalog->size())
                       .arg(liveDbActive ? QStringLiteral("true") : QStringLiteral("false"))
                       .arg(total.elapsedMs()));
        phase.reset();
        // Old pins are collapsed before the pinned channels are reloaded, so the reload comes
        // after that change. A failure of either step costs only the pins and is logged.
        try {
            co_await live().pins().collapseLegacyLivePins();
            if (gone(self))
                co_return;
            co_await live().pins().reloadPinnedLiveChannels();
        } catch (const std::exception &e) {
            KivoLog::w(QStringLiteral("live"), QStringLiteral("live pins not loaded"), errorText(e));
        }
        if (gone(self))
            co_return;
        KivoLog::i(kLibraryBootstrapTag, QStringLiteral("phase=livePins in %1ms").arg(phase.elapsedMs()));
        // Only when neither attempt enabled the live database. It is detached with a start delay,
        // so the remaining phases do not wait for the index.
        if (!liveDbActive)
            detach(live().ensureLiveIndex(live().kBootstrapLiveIndexDelayMs), QStringLiteral("live"));
        notifyListeners();
        KivoLog::i(kLibraryBootstrapTag, QStringLiteral("phase=vodDisk deferred (idle/demand)"));

        localMedia = listOf(co_await purgeDemoSamples(*localMedia));
        if (gone(self))
            co_return;
        notifyListeners();

        // Someone who had sources at start-up is past the introduction, so a missing flag is set
        // for them. Without this they would count as new users on every start.
        if (!onboardingCompleted && hadSources) {
            co_await completeOnboarding();
            if (gone(self))
                co_return;
        }
        // Armed near the end, once the phases are through. If the home screen settled long ago,
        // this call starts the post-reveal work itself.
        armPostRevealBootstrapWork();
        startAgentSyncTrigger();
        KivoLog::i(kLibraryBootstrapTag, QStringLiteral("deferred done in %1ms").arg(total.elapsedMs()));
        logSourcesFeatureSummary(QStringLiteral("bootstrap"));
    } catch (const std::exception &e) {
        if (gone(self))
            co_return;
        KivoLog::e(kLibraryBootstrapTag, QStringLiteral("deferred failed after %1ms").arg(total.elapsedMs()),
                   errorText(e));
        error = errorText(e);
        notifyListeners();
    }
    // Both the normal path and the handled failure arrive here, so listeners waiting for the
    // signal are released even when a phase failed. The flag is set before the signal, so a slot
    // that reads it finds it true.
    if (gone(self))
        co_return;
    m_deferredDone = true;
    emit deferredBootstrapFinished();
}

// Removes the demo items from the given local list, the history and the watchlist, and writes back
// only the lists that lost something. It returns the local list for the caller to assign. If the
// library goes away midway the list is still returned, so the caller must test for that before
// using it.
QCoro::Task<std::vector<MediaItem>> LibraryProvider::purgeDemoSamples(std::vector<MediaItem> local) {
    QPointer<LibraryProvider> self(this);
    LibraryStore store = *m_store;
    const std::size_t before = local.size();
    std::erase_if(local, isDemo);
    if (local.size() != before)
        co_await store.saveLocalMedia(local);
    if (gone(self))
        co_return local;
    // History and watchlist are copied only when their turn comes, after the preceding save, so
    // changes made during that wait are included.
    std::vector<MediaItem> keptHistory = *history;
    if (std::erase_if(keptHistory, isDemo) > 0) {
        // The list in memory is replaced before the save is awaited, so readers do not see demo
        // items while the write is pending.
        history = listOf(keptHistory);
        ++historyRevision;
        co_await store.saveHistory(std::move(keptHistory));
        if (gone(self))
            co_return local;
    }
    std::vector<MediaItem> keptWatchlist = *watchlist;
    if (std::erase_if(keptWatchlist, isDemo) > 0) {
        watchlist = listOf(keptWatchlist);
        co_await store.saveWatchlist(std::move(keptWatchlist));
    }
    co_return local;
}

// Sets and stores the flag; calling it again does nothing.
QCoro::Task<> LibraryProvider::completeOnboarding() {
    if (onboardingCompleted)
        co_return;
    QPointer<LibraryProvider> self(this);
    // Set before the first suspension, so a second call made while the save is pending returns at
    // once instead of writing again.
    onboardingCompleted = true;
    LibraryStore store = *m_store;
    co_await store.saveOnboardingCompleted();
    if (!gone(self))
        notifyListeners();
}

// ---- Home-reveal gate

QCoro::Task<> LibraryProvider::waitUntilHomeRevealSettled() {
    // Returns at once when the reveal has settled or the library is disposed; otherwise it
    // suspends until markHomeRevealSettled() completes the shared completion. Each waiter brings
    // its own timeout, and the first one to expire settles the reveal for all of them.
    if (m_homeRevealSettled || m_disposed)
        co_return;
    if (!m_homeRevealCompleter)
        m_homeRevealCompleter = std::make_shared<Completion>();
    // Held locally because markHomeRevealSettled() clears the member before it completes the
    // waiters.
    std::shared_ptr<Completion> completer = m_homeRevealCompleter;
    QPointer<LibraryProvider> self(this);
    Clock::Timer timer = m_clock->callAfter(kHomeRevealTimeoutMs, this, [self] {
        if (self)
            self->markHomeRevealSettled(QStringLiteral("timeout"));
    });
    co_await completer->wait();
    // The reveal may have settled for another reason, which leaves this timer with nothing to do.
    // Only locals are used after the wait, so no gone check is needed.
    timer.cancel();
}

// Opens the gate once; later calls, such as a timeout after the real reveal, return at the first
// test. It lifts the start-up limits on images and background work, releases the waiters and
// starts the post-reveal work if that is already armed.
void LibraryProvider::markHomeRevealSettled(const QString &reason) {
    if (m_homeRevealSettled || m_disposed)
        return;
    // Set before the waiters are released, so code that runs on completion and asks again finds
    // the gate open.
    m_homeRevealSettled = true;
    m_postRevealTimer.cancel();
    KivoLog::i(QStringLiteral("shelf"), QStringLiteral("home reveal settled reason=") + reason);
    m_imageCache->setStartupThrottle(false);
    m_backgroundQueue->setColdStartMode(false);
    // The member is emptied before complete() runs, so resumed code does not find the old
    // completion there.
    if (auto completer = std::exchange(m_homeRevealCompleter, nullptr))
        completer->complete();
    // False when the home screen settles before the deferred phases are through. Then nothing
    // starts here, and armPostRevealBootstrapWork() starts the work later.
    if (m_postRevealWorkArmed) {
        m_postRevealWorkArmed = false;
        detach(runPostRevealBootstrapWork(reason), kLibraryBootstrapTag);
    }
}

void LibraryProvider::armPostRevealBootstrapWork() {
    m_postRevealWorkArmed = true;
    if (m_homeRevealSettled) {
        // Cleared before the start, just as in markHomeRevealSettled(), so one arming leads to one
        // run.
        m_postRevealWorkArmed = false;
        detach(runPostRevealBootstrapWork(QStringLiteral("already-settled")), kLibraryBootstrapTag);
        return;
    }
    KivoLog::i(kLibraryBootstrapTag, QStringLiteral("post-reveal work armed (waiting Accueil settle)"));
    m_postRevealTimer.cancel();
    // A fallback for a home screen that does not report its reveal: the timeout goes through the
    // same gate, so the limits are lifted and the work starts in this case too.
    m_postRevealTimer = m_clock->callAfter(kHomeRevealTimeoutMs, this,
                                           [this] { markHomeRevealSettled(QStringLiteral("timeout")); });
}

// Waits a little longer after the reveal, loads the ids of the deep-synced sources and then
// announces the start of the work.
QCoro::Task<> LibraryProvider::runPostRevealBootstrapWork(QString reason) {
    QPointer<LibraryProvider> self(this);
    co_await sleepOn(*m_clock, this, kPostRevealDelayMs);
    if (gone(self))
        co_return;
    KivoLog::i(kLibraryBootstrapTag, QStringLiteral("post-reveal work start reason=") + reason);
    LibraryStore store = *m_store;
    const QStringList deep = co_await store.loadDeepSyncedSourceIds();
    if (gone(self))
        co_return;
    // Filled before the signal is emitted, so its slots already see the stored ids.
    deepSyncedSourceIds = QSet<QString>(deep.begin(), deep.end());
    emit postRevealWorkStarted(reason);
}

// ---- Post-hydrate follow-ups

bool LibraryProvider::allowIdleBackgroundWork() const {
    return appForeground && desktopShellActive && !shellThawing && !playbackActive;
}

// Starts a chain of two timers: the first emits postHydrateSettled(), the second runs the index
// step or marks it as pending. A new call cancels the running chain and starts again from the
// beginning, so several calls in quick succession lead to one run.
void LibraryProvider::schedulePostHydrateFollowups() {
    if (m_disposed)
        return;
    m_state->postHydrateTimer.cancel();
    m_state->postHydrateIndexesPending = false;
    KivoLog::i(kVodTag, QStringLiteral("post-hydrate followups scheduled settleMs=%1 "
                                       "accueilNotify=defer-to-group-index queue=%2")
                            .arg(kPostHydrateSettleMs)
                            .arg(m_backgroundQueue->pendingCount()));
    m_state->postHydrateTimer = m_clock->callAfter(kPostHydrateSettleMs, this, [this] {
        if (m_disposed)
            return;
        KivoLog::i(kVodTag, QStringLiteral("post-hydrate settle -> hay + tracker relinks queue=%1")
                                .arg(m_backgroundQueue->pendingCount()));
        emit postHydrateSettled();
        // Tested again because a slot connected to the signal may have disposed of the library.
        if (m_disposed)
            return;
        // Kept in the same member as the first timer, so a new schedule can cancel the chain at
        // either stage.
        m_state->postHydrateTimer = m_clock->callAfter(kPostHydrateIndexDelayMs, this, [this] {
            m_state->postHydrateTimer = {};
            if (m_disposed)
                return;
            const bool allow = allowIdleBackgroundWork();
            if (allow && !m_state->vodGroupIndexAbort) {
                runPostHydrateIndexes();
                return;
            }
            // Remembered instead of retried on a timer: resumePostHydrateIndexesIfNeeded() picks
            // it up when it is called under better conditions.
            m_state->postHydrateIndexesPending = true;
            KivoLog::i(
                kVodTag,
                QStringLiteral("post-hydrate indexes deferred allowIdle=%1 abort=%2 \u2014 resume on focus")
                    .arg(allow ? QStringLiteral("true") : QStringLiteral("false"),
                         m_state->vodGroupIndexAbort ? QStringLiteral("true") : QStringLiteral("false")));
        });
    });
}

// Clears the pending mark and requests the indexes through a signal, unless the library is
// disposed or the abort flag is set. The signal says whether the VOD database is in use.
void LibraryProvider::runPostHydrateIndexes() {
    m_state->postHydrateIndexesPending = false;
    if (m_disposed || m_state->vodGroupIndexAbort)
        return;
    KivoLog::i(kVodTag, QStringLiteral("post-hydrate -> group+variant indexes queue=%1 useDb=%2")
                            .arg(m_backgroundQueue->pendingCount())
                            .arg(m_vod->dbActive() ? QStringLiteral("true") : QStringLiteral("false")));
    emit postHydrateIndexesRequested(m_vod->dbActive());
}

// Runs the pending index step once nothing stands in its way. Each early return leaves the pending
// mark set, so a later call can try again; the mark is cleared only in runPostHydrateIndexes().
void LibraryProvider::resumePostHydrateIndexesIfNeeded() {
    const LibraryState &st = *m_state;
    if (!st.postHydrateIndexesPending || !m_vod->hydrated() || m_disposed || !allowIdleBackgroundWork() ||
        !sources().state().manualSyncFocusHolds.isEmpty())
        return;
    if (m_options.syncScheduler && m_options.syncScheduler->runningJobKey())
        return;
    const std::shared_ptr<Completion> &reload = m_guide->state().epgReloadFuture;
    // No reload at all and a finished reload both count as idle; only an existing one that is not
    // done holds the indexes back.
    const bool reloadInFlight = reload && !reload->isDone();
    if (!epgLoadingSourceIds.isEmpty() || reloadInFlight) {
        KivoLog::i(kVodTag, QStringLiteral("post-hydrate indexes wait for guide"));
        return;
    }
    KivoLog::i(kVodTag, QStringLiteral("post-hydrate indexes resume after focus"));
    // Must be cleared before the next call, which returns without a request while the flag is set.
    // An abort that caused the step to be deferred is lifted here.
    m_state->vodGroupIndexAbort = false;
    runPostHydrateIndexes();
}

} // namespace kivo
