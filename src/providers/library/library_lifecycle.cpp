// Start-up loading of a library (the snapshot first, the critical path of
// parallel storage reads, the deferred phases), the home-reveal gate, the
// post-reveal and post-hydrate work, and the shell as syncs see it.
#include "providers/library/library_lifecycle.h"
#include "providers/library/search/library_search.h"

#include "compat/detach.h"
#include "compat/ui_yield.h"
#include "core/bool_text.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "models/home_shelf_snapshot.h"
#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/home/library_home_snapshot.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/library_wait.h"
#include "providers/library/live/library_live.h"
#include "providers/library/network/library_network.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library/settings/library_settings.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/library_sync_status_tick.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library_provider.h"
#include "services/background/background_action_queue.h"
#include "services/background/completion.h"
#include "services/database/epg_program_db.h"
#include "services/database/live_channel_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/ui_stall_watchdog.h"
#include "services/download/download_manager.h"
#include "services/images/kivo_image_cache.h"
#include "services/storage/library_store.h"
#include "services/torrent/torrent_stream_service.h"
#include "sync_worker/sync_scheduler_state.h"
#include "providers/library/library_log_tags.h"

#include <QTimer>
#include <algorithm>

namespace kivo {


namespace {

// Takes a library from start-up to idle work in stages. bootstrap() reads what the first screen
// needs, then a timer starts bootstrapDeferred(), which loads the rest in phases and arms the work
// that waits for the home-reveal gate. The gate opens once, by a call or by timeout. After that
// the foreground, shell, thaw and playback flags decide when idle work may run, and a raised
// m_idleGeneration tells opportunistic syncs to stop. The provider can be destroyed while a
// coroutine is suspended, which is why a QPointer is tested after waits.
const QString kLibraryBootstrapTag = QStringLiteral("bootstrap");

// Load times by label, in the order the loads completed.
using Timings = std::vector<std::pair<QString, qint64>>;

// Waits for one load, records its time and assigns its value. A stored entry
// that cannot be read keeps the field's default and is journalled; any other
// failure passes on and stops the critical path.
template <typename T, typename Assign>
QCoro::Task<> timedLoad(QString label, QCoro::Task<T> load, Clock *clock, std::shared_ptr<Timings> timings,
                        QPointer<LibraryProvider> self, Assign assign) {
    // The watch starts with this wrapper, and the loads overlap, so a recorded time includes time
    // spent waiting behind other loads. The times therefore do not add up to the total.
    Stopwatch watch(*clock);
    try {
        T value = co_await std::move(load);
        // The time is recorded once the value has arrived, so an unreadable entry leaves no
        // timing. The list is shared, which lets it outlive the provider.
        timings->emplace_back(label, watch.elapsedMs());
        if (!gone(self))
            assign(*self, std::move(value));
    } catch (const DecodeError &e) {
        KivoLog::w(kLibraryBootstrapTag,
                   QStringLiteral("load ") + label + QStringLiteral(" unreadable, default kept"),
                   errorText(e));
    }
}

// Like timedLoad but without a timing and without the fallback for unreadable entries: a
// DecodeError passes on through awaitAll and ends the deferred phases.
template <typename T, typename Assign>
QCoro::Task<> phaseLoad(QCoro::Task<T> load, QPointer<LibraryProvider> self, Assign assign) {
    T value = co_await std::move(load);
    if (!gone(self))
        assign(*self, std::move(value));
}

// Awaits every task, then passes on the first failure.
QCoro::Task<> awaitAll(std::vector<QCoro::Task<>> tasks) {
    // A failure does not end the loop. The remaining tasks have already been started, and waiting
    // for them means that no load is still assigning fields when the caller handles the error.
    std::exception_ptr first;
    for (auto &task : tasks) {
        try {
            co_await std::move(task);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

// Waits on the library's clock. The sleep also ends when the context is destroyed, so the caller
// is not left suspended for good and has to check the provider afterwards. The completion is
// shared because either callback may run after this coroutine has finished.
QCoro::Task<> sleepOn(Clock &clock, QObject *context, std::int64_t ms) {
    auto done = std::make_shared<Completion>();
    Clock::Timer timer = clock.callAfter(ms, context, [done] { done->complete(); });
    QObject::connect(context, &QObject::destroyed, [done] { done->complete(); });
    co_await done->wait();
}

template <typename T> SharedList<T> listOf(std::vector<T> items) {
    return makeSharedList<T>(std::move(items));
}

// Copies the items, because the shared list is built from a vector and a QList cannot hand over
// its storage.
template <typename T> SharedList<T> listOf(QList<T> items) {
    return makeSharedList<T>(std::vector<T>(items.begin(), items.end()));
}

bool isDemo(const MediaItem &item) {
    return item.id.startsWith(QLatin1String("demo-"));
}

} // namespace

QString LibraryLifecycle::slowestLoadSuffix(const std::vector<std::pair<QString, qint64>> &timings) {
    // An empty list gives end(), which the next test has to catch before the entry is read.
    const auto slowest = std::max_element(timings.begin(), timings.end(),
                                          [](const auto &a, const auto &b) { return a.second < b.second; });
    // Loads under 100 ms are not worth naming. With history at 240 ms and sources at 80 ms the
    // suffix is " slowest=history:240ms"; with a slowest load of 99 ms it is empty.
    if (slowest == timings.end() || slowest->second < 100)
        return {};
    return QStringLiteral(" slowest=%1:%2ms").arg(slowest->first).arg(slowest->second);
}

QCoro::Task<> LibraryLifecycle::loadHomeShelfSnapshotEarly() {
    // A snapshot with content that is already held stays in place, so a stored one cannot replace
    // it.
    if (const auto held = m_library.home().heldHomeShelfSnapshot(); held && held->hasContent())
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    LibraryStore store = m_library.store();
    // The snapshot is a head start and not a requirement: when it cannot be read, the error is
    // dropped and start-up continues without it.
    try {
        const std::optional<HomeShelfSnapshot> stored = co_await store.loadHomeShelfSnapshot();
        if (gone(self) || !stored)
            co_return;
        m_library.home().applyHomeShelfSnapshot(*stored);
    } catch (...) {
    }
}

QCoro::Task<> LibraryLifecycle::bootstrap() {
    QPointer<LibraryProvider> self(&m_library);
    // Set before the first wait, so anyone who looks at the library while the snapshot is read
    // sees it as loading and without an old error.
    m_library.isLoading = true;
    m_library.error.reset();
    co_await loadHomeShelfSnapshotEarly();
    if (gone(self))
        co_return;
    // Listeners are told after the snapshot has been applied and before the storage reads, so the
    // home shelves can show while isLoading is still true.
    m_library.notifyListeners();

    Stopwatch watch(m_library.clock());
    try {
        LibraryStore store = m_library.store();
        auto timings = std::make_shared<Timings>();
        auto downloads = std::make_shared<std::vector<MediaItem>>();
        using L = LibraryProvider;
        // Wraps a load with its label. The wrapper coroutine receives copies of the shared timings
        // and the QPointer, so it does not depend on this lambda's captures once it is suspended.
        auto load = [&](const char *label, auto task, auto assign) {
            return timedLoad(QString::fromLatin1(label), std::move(task), &m_library.clock(), timings, self, assign);
        };
        // QCoro tasks start when they are created, so each store read below is already under way
        // when it is pushed and the reads overlap. Their order of completion is open, and an
        // assign function must not rely on the result of another.
        std::vector<QCoro::Task<>> loads;
        loads.push_back(load("proxy", store.loadProxySettings(),
                             [](L &l, ProxySettings v) { l.networkSettings().setProxy(v); }));
        loads.push_back(load("onboarding", store.loadOnboardingCompleted(),
                             [](L &l, bool v) { l.lifecycle().setOnboardingCompleted(v); }));
        loads.push_back(load("torrentVpnTip", store.loadTorrentVpnTipSeen(),
                             [](L &l, bool v) { l.settings().state().torrentVpnTipSeen = v; }));
        loads.push_back(load("sources", store.loadSources(),
                             [](L &l, QList<IptvSource> v) { l.sources().setList(listOf(v)); }));
        // The revision moves together with the list, so a reader that compares revisions notices
        // the replacement.
        loads.push_back(load("history", store.loadHistory(), [](L &l, std::vector<MediaItem> v) {
            l.historyList = listOf(std::move(v));
            ++l.historyRevision;
        }));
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
        // Downloads go to a shared local and not to the provider, because they are merged with the
        // local media once both lists have arrived.
        loads.push_back(load("downloads", store.loadDownloads(),
                             [downloads](L &, std::vector<MediaItem> v) { *downloads = std::move(v); }));
        co_await awaitAll(std::move(loads));
        if (gone(self))
            co_return;

        QString line = QStringLiteral("storage read in %1ms sources=%2 history=%3 watchlist=%4 downloads=%5")
                           .arg(watch.elapsedMs())
                           .arg(m_library.sources().list()->size())
                           .arg(m_library.historyList->size())
                           .arg(m_library.watchlist->size())
                           .arg(downloads->size());
        line += slowestLoadSuffix(*timings);
        KivoLog::i(kLibraryBootstrapTag, line);

        // The clients are rebuilt before the rest of start-up goes on, so that later requests find
        // the proxy in place. Without an active proxy the existing clients stay, while the torrent
        // service gets the settings in both cases.
        if (m_library.networkSettings().proxy().isActive()) {
            co_await m_library.network().rebuildNetworkClients();
            if (gone(self))
                co_return;
        }
        m_library.torrentStreams().applyProxySettings(m_library.networkSettings().proxy());

        // Taken now and handed to the deferred part, so the onboarding decision there rests on the
        // stored sources and not on one added in the meantime.
        const bool hadSources = !m_library.sources().list()->empty();
        // The source list is marked as known before the snapshot is pruned against it; the prune
        // has to come after the sources have been loaded.
        m_library.sources().setSourcesKnown(true);
        m_library.home().pruneHomeShelfSnapshotToVisibleSources();

        m_library.downloads().manager().restoreCompletedItems(*downloads);
        // Starts with the ids of the local media and grows with each collected download, so an
        // item is added once even when it appears in both lists or twice among the downloads.
        QSet<QString> ids;
        for (const MediaItem &item : *m_library.localMedia)
            ids.insert(item.id);
        std::vector<MediaItem> collected;
        for (const MediaItem &item : *downloads) {
            if (item.origin != MediaOrigin::download || ids.contains(item.id))
                continue;
            ids.insert(item.id);
            collected.push_back(item);
        }
        if (!collected.empty()) {
            // The collected downloads are put in front in reverse order. Downloads a, b, c
            // followed by local media x, y give c, b, a, x, y.
            std::vector<MediaItem> merged(collected.rbegin(), collected.rend());
            merged.insert(merged.end(), m_library.localMedia->begin(), m_library.localMedia->end());
            m_library.localMedia = listOf(std::move(merged));
            ++m_library.localMediaRevision;
        }
        // Marked after the merge, so whoever sees the downloads as restored also finds them among
        // the local media.
        m_library.downloads().markRestored();

        // Rows the user deleted elsewhere stay deleted.
        m_library.persist().purgeTombstonedOwnedLibraryRows();

        // Loading ends after the merge and the purge, so the first refresh without the loading
        // state already shows the final rows.
        m_library.isLoading = false;
        m_library.notifyListeners();
        KivoLog::i(kLibraryBootstrapTag, QStringLiteral("critical path done in %1ms").arg(watch.elapsedMs()));
        // The remaining phases start from a timer, which lets the listeners just notified draw the
        // library before more loading begins.
        m_library.clock().callAfter(kDeferredPauseMs, &m_library, [this, hadSources] {
            detach(bootstrapDeferred(hadSources), kLibraryBootstrapTag);
        });
    } catch (const std::exception &e) {
        // A destroyed provider has no one to report to. Otherwise the error is kept for the UI and
        // loading ends, and since the timer is set inside the try block, the deferred part does
        // not start.
        if (gone(self))
            co_return;
        KivoLog::e(kLibraryBootstrapTag, QStringLiteral("failed after %1ms").arg(watch.elapsedMs()),
                   errorText(e));
        m_library.error = errorText(e);
        m_library.isLoading = false;
        m_library.notifyListeners();
    }
}

QCoro::Task<> LibraryLifecycle::bootstrapDeferred(bool hadSources) {
    QPointer<LibraryProvider> self(&m_library);
    Stopwatch total(m_library.clock());
    LibraryStore store = m_library.store();
    using L = LibraryProvider;
    try {
        // Stores the list as merged on the critical path, including the rows taken over from
        // downloads. Nothing below depends on this write, so it runs detached.
        detach(store.saveLocalMedia(*m_library.localMedia), kLibraryBootstrapTag);
        // Reminders need none of the phases below, so they are restored alongside them.
        detach(m_library.guide().hydrateEpgReminders(), QStringLiteral("epg"));

        // Preferences.
        Stopwatch phase(m_library.clock());
        m_library.categories = listOf(co_await store.loadCategories());
        if (gone(self))
            co_return;
        {
            std::vector<QCoro::Task<>> loads;
            loads.push_back(phaseLoad(store.loadPreferredLiveQualities(), self,
                                      [](L &l, StringMap v) { l.state().preferredLiveQualities = v; }));
            loads.push_back(phaseLoad(store.loadPreferredVodVariants(), self,
                                      [](L &l, StringMap v) { l.state().preferredVodVariants = v; }));
            loads.push_back(phaseLoad(store.loadLiveScrubMode(m_library.tvLayout() ? LiveScrubMode::program
                                                                                   : LiveScrubMode::timeline),
                                      self,
                                      [](L &l, LiveScrubMode v) { l.liveSettings().setLiveScrubMode(v); }));
            loads.push_back(phaseLoad(store.loadCyclePlaybackSpeeds(), self, [](L &l, QList<double> v) {
                l.playbackSettings().setCyclePlaybackSpeeds(v);
            }));
            loads.push_back(phaseLoad(store.loadLiveQualityMode(), self, [](L &l, LiveQualityMode v) {
                l.liveSettings().setLiveQualityMode(v);
            }));
            co_await awaitAll(std::move(loads));
            if (gone(self))
                co_return;
        }
        // Counted for the log line and for the revision: a stored live category moves
        // liveDbRevision even before the live database is switched on.
        const auto liveCats =
            std::count_if(m_library.categories->begin(), m_library.categories->end(),
                          [](const IptvCategory &c) { return c.kind == IptvCategoryKind::live; });
        KivoLog::i(kLibraryBootstrapTag, QStringLiteral("phase=prefs in %1ms categories=%2 liveCats=%3")
                                             .arg(phase.elapsedMs())
                                             .arg(m_library.categories->size())
                                             .arg(liveCats));
        if (liveCats > 0)
            ++m_library.liveDbRevision;
        // Switches the live database on early when it already has listings, so live channels need
        // not wait for the later phases. A failed lookup is logged and start-up goes on; the
        // question is asked again after the settings phase if the database is still off.
        if (!m_library.liveDbActive) {
            try {
                const bool listings = co_await m_library.liveDb().hasListings();
                if (gone(self))
                    co_return;
                if (listings) {
                    m_library.liveDbActive = true;
                    ++m_library.liveDbRevision;
                    m_library.liveSourceIds = co_await m_library.liveDb().listSourceIds();
                    if (gone(self))
                        co_return;
                    KivoLog::i(kLibraryBootstrapTag,
                               QStringLiteral("live db early-enable listings=true sources=%1")
                                   .arg(m_library.liveSourceIds.size()));
                    m_library.notifyListeners();
                }
            } catch (const std::exception &e) {
                KivoLog::w(kLibraryBootstrapTag, QStringLiteral("live db early-enable failed"), errorText(e));
            }
        }
        // Gives the UI a turn between phases. Other code runs during that turn and may destroy the
        // provider, hence the check that follows.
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
                                      [](L &l, MetadataSettings v) { l.metadataSettings().setValue(v); }));
            loads.push_back(phaseLoad(store.loadDisplaySettings(), self,
                                      [](L &l, DisplaySettings v) { l.displaySettings().setValue(v); }));
            co_await awaitAll(std::move(loads));
            if (gone(self))
                co_return;
        }
        // Link wishes follow the signed-in trackers; never switched off here.
        MetadataSettings wishes = m_library.metadataSettings().value();
        // Needs the credentials phase to be complete, because the Trakt credentials and the
        // settings being changed were loaded in it. The other three trackers' credentials came in
        // on the critical path. An existing wish of true stays true even when the tracker is
        // signed out.
        wishes.wantSimklLink = wishes.wantSimklLink || m_library.state().simklCredentials.isAuthenticated();
        wishes.wantTraktLink = wishes.wantTraktLink || m_library.state().traktCredentials.isAuthenticated();
        wishes.wantSerializdLink =
            wishes.wantSerializdLink || m_library.state().serializdCredentials.isAuthenticated();
        wishes.wantBetaseriesLink =
            wishes.wantBetaseriesLink || m_library.state().betaseriesCredentials.isAuthenticated();
        // Saves only when a wish has changed. If wantTraktLink was false and Trakt is signed in,
        // it turns true, is stored and counts as a change to sync; on the next start the values
        // agree and nothing is written.
        if (wishes.wantSimklLink != m_library.metadataSettings().value().wantSimklLink ||
            wishes.wantTraktLink != m_library.metadataSettings().value().wantTraktLink ||
            wishes.wantSerializdLink != m_library.metadataSettings().value().wantSerializdLink ||
            wishes.wantBetaseriesLink != m_library.metadataSettings().value().wantBetaseriesLink) {
            m_library.metadataSettings().setValue(wishes);
            co_await store.saveMetadataSettings(wishes);
            if (gone(self))
                co_return;
            m_library.noteSyncableChange();
        }
        KivoLog::i(kLibraryBootstrapTag, QStringLiteral("phase=credentials in %1ms").arg(phase.elapsedMs()));
        co_await pumpUi(kLibraryBootstrapTag);
        if (gone(self))
            co_return;

        // Caches, one after the other.
        phase.reset();
        m_library.state().detailsCache = co_await store.loadDetailsCache();
        // The caches are read one at a time with a turn for the UI after each, so their work does
        // not pile up into one long pause.
        co_await pumpUi(kLibraryBootstrapTag);
        if (gone(self))
            co_return;
        m_library.state().collections = co_await store.loadCollections();
        co_await pumpUi(kLibraryBootstrapTag);
        if (gone(self))
            co_return;
        m_library.state().playlists = co_await store.loadPlaylists();
        co_await pumpUi(kLibraryBootstrapTag);
        if (gone(self))
            co_return;
        m_library.state().segmentCache = co_await store.loadSegmentCache();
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
            loads.push_back(phaseLoad(store.loadSkipSettings(), self, [](L &l, SkipSegmentSettings v) {
                l.playbackSettings().setSkipSegments(v);
            }));
            loads.push_back(
                phaseLoad(store.loadTrackLanguageSettings(), self,
                          [](L &l, TrackLanguageSettings v) { l.playbackSettings().setTrackLanguages(v); }));
            loads.push_back(
                phaseLoad(store.loadMediaServerStreamQuality(), self, [](L &l, MediaServerStreamQuality v) {
                    l.playbackSettings().setMediaServerStreamQuality(v);
                }));
            loads.push_back(phaseLoad(store.loadDownloadSettings(), self,
                                      [](L &l, DownloadSettings v) { l.downloads().state().settings = v; }));
            loads.push_back(phaseLoad(store.loadSoftwareVideoDecoder(), self,
                                      [](L &l, bool v) { l.playbackSettings().setSoftwareVideoDecoder(v); }));
            loads.push_back(phaseLoad(store.loadCastServerTranscodeFallback(), self, [](L &l, bool v) {
                l.playbackSettings().setCastServerTranscodeFallback(v);
            }));
            loads.push_back(
                phaseLoad(store.loadKnownEpisodeIds(), self, [](L &l, QMap<QString, QStringList> v) {
                    l.state().watchlistSeriesDownloads = v;
                }));
            co_await awaitAll(std::move(loads));
            if (gone(self))
                co_return;
        }
        KivoLog::i(kLibraryBootstrapTag, QStringLiteral("phase=settings in %1ms").arg(phase.elapsedMs()));
        // Has to follow the settings phase, which loaded the download settings this call applies.
        m_library.downloads().applyDownloadWifiOnly();
        m_library.notifyListeners();

        // Pending removals after watching, keyed by their completed task.
        const std::vector<MediaItem> pending = co_await store.loadPendingRemoveAfterWatch();
        if (gone(self))
            co_return;
        // The key starts as the item's id and becomes the id of a completed task for the same
        // item. If completed tasks t4 and t9 both carry item m1, the entry is stored under t9, as
        // the last match wins. Unfinished tasks and tasks without an id are passed over.
        for (const MediaItem &item : pending) {
            QString key = item.id;
            for (const DownloadTask &task : m_library.downloads().manager().tasks())
                if (task.status == DownloadStatus::completed && task.item.id == item.id && !task.id.isEmpty())
                    key = task.id;
            m_library.state().pendingRemoveAfterWatch.insert(key, item);
        }
        // Started once the map is filled, since entries added later would not be seen by a flush
        // already under way.
        detach(m_library.downloads().flushPendingRemoveAfterWatch(), kLibraryBootstrapTag);
        m_library.state().pendingSimklScrobbles = co_await store.loadPendingSimklScrobbles();
        if (gone(self))
            co_return;
        m_library.state().pendingSerializdScrobbles = co_await store.loadPendingSerializdScrobbles();
        if (gone(self))
            co_return;

        // Second chance for the live database, for a start where the early check found no listings
        // or failed. A failure here is not caught locally and ends the deferred phases.
        if (!m_library.liveDbActive && co_await m_library.liveDb().hasListings()) {
            if (gone(self))
                co_return;
            m_library.liveDbActive = true;
            ++m_library.liveDbRevision;
            m_library.liveSourceIds = co_await m_library.liveDb().listSourceIds();
            if (gone(self))
                co_return;
            m_library.notifyListeners();
        }
        // Covers the case where hasListings() was awaited and answered false: the checks inside
        // the branch were skipped, yet the provider may have ended during that wait.
        if (gone(self))
            co_return;
        co_await m_library.vod().maybeMigrateVodJsonToDb();
        if (gone(self))
            co_return;
        // The guide database has its own try block, so a failure there leaves the guide off and
        // the catalogue still loads.
        try {
            if (co_await m_library.epgDb().hasPrograms()) {
                if (gone(self))
                    co_return;
                co_await m_library.guide().enableEpgDb();
                if (gone(self))
                    co_return;
                m_library.notifyListeners();
            }
        } catch (const std::exception &e) {
            KivoLog::w(QStringLiteral("epg"), QStringLiteral("bootstrap db failed"), errorText(e));
        }
        // Also reached when hasPrograms() answered false or threw, where the checks inside the
        // branch did not run.
        if (gone(self))
            co_return;

        // Catalogue: items of sources that are gone are dropped and the file
        // written back once. Live items stay in the file until the live
        // group can take them over.
        phase.reset();
        LibraryLive &live = m_library.live();
        // Handed to the store so that it can pass live items to the live group. The lambda holds a
        // reference to that group, which belongs to the library, so it must not be kept beyond
        // this load.
        auto moveLiveItemsToDb = [&live](std::vector<MediaItem> items) {
            return live.enableLiveDbFromChannels(std::move(items));
        };
        std::vector<MediaItem> loaded = co_await store.loadCatalog(moveLiveItemsToDb, m_library.liveDbActive);
        if (gone(self))
            co_return;
        // Collects the ids of present sources once, which makes the test below a set lookup for
        // each item instead of a walk over the sources.
        QSet<QString> known;
        for (const IptvSource &s : *m_library.sources().list())
            known.insert(s.id);
        std::vector<MediaItem> kept;
        kept.reserve(loaded.size());
        // Items without a source id belong to no source and are kept. For the others the source
        // must still be in the list.
        for (MediaItem &item : loaded)
            if (!item.sourceId || item.sourceId->isEmpty() || known.contains(*item.sourceId))
                kept.push_back(std::move(item));
        // Moving items out of loaded does not change its size, so the two sizes still tell whether
        // something was left out. With 5 loaded and 2 from a removed source, kept has 3 and the
        // file is rewritten; with equal sizes the write is saved.
        const bool dropped = kept.size() != loaded.size();
        m_library.catalog = listOf(std::move(kept));
        if (dropped) {
            co_await store.saveCatalog(*m_library.catalog);
            if (gone(self))
                co_return;
        }
        KivoLog::i(kLibraryBootstrapTag,
                   QStringLiteral("phase=catalog in %1ms items=%2 liveDb=%3 at=%4ms")
                       .arg(phase.elapsedMs())
                       .arg(m_library.catalog->size())
                       .arg(m_library.liveDbActive ? QStringLiteral("true") : QStringLiteral("false"))
                       .arg(total.elapsedMs()));
        phase.reset();
        // Old pins are collapsed before the pins are read, so the reload sees the result. Pins are
        // not essential for the rest, and a failure is logged while start-up goes on.
        try {
            co_await m_library.live().pins().collapseLegacyLivePins();
            if (gone(self))
                co_return;
            co_await m_library.live().pins().reloadPinnedLiveChannels();
        } catch (const std::exception &e) {
            KivoLog::w(QStringLiteral("live"), QStringLiteral("live pins not loaded"), errorText(e));
        }
        if (gone(self))
            co_return;
        KivoLog::i(kLibraryBootstrapTag, QStringLiteral("phase=livePins in %1ms").arg(phase.elapsedMs()));
        // Without the live database the channels need an index in memory. It is requested with a
        // delay and detached, so it does not hold up the remaining steps.
        if (!m_library.liveDbActive)
            detach(m_library.live().ensureLiveIndex(m_library.live().kBootstrapLiveIndexDelayMs), QStringLiteral("live"));
        m_library.notifyListeners();
        // Marks in the log that no VOD data is read from disk in this part of start-up.
        KivoLog::i(kLibraryBootstrapTag, QStringLiteral("phase=vodDisk deferred (idle/demand)"));

        m_library.localMedia = listOf(co_await purgeDemoSamples(*m_library.localMedia));
        if (gone(self))
            co_return;
        m_library.notifyListeners();

        // A profile that already had sources at start has nothing left to be guided through, so
        // onboarding is marked as done for it.
        if (!m_onboardingCompleted && hadSources) {
            co_await completeOnboarding();
            if (gone(self))
                co_return;
        }
        // Comes after the loads, because the armed work starts source syncs. A failure in an
        // earlier phase skips this line, and the work then stays unarmed.
        armPostRevealBootstrapWork();
        startAgentSyncTrigger();
        KivoLog::i(kLibraryBootstrapTag, QStringLiteral("deferred done in %1ms").arg(total.elapsedMs()));
        logSourcesFeatureSummary(QStringLiteral("bootstrap"));
    } catch (const std::exception &e) {
        // The error is published, but the method still goes on to its end: the deferred part
        // counts as finished after a failure too.
        if (gone(self))
            co_return;
        KivoLog::e(kLibraryBootstrapTag, QStringLiteral("deferred failed after %1ms").arg(total.elapsedMs()),
                   errorText(e));
        m_library.error = errorText(e);
        m_library.notifyListeners();
    }
    if (gone(self))
        co_return;
    // The flag is set before the signal, so a slot that asks for it already finds it true. Both
    // also happen after a failure, so code waiting for the signal is not left waiting.
    m_deferredDone = true;
    emit m_library.deferredBootstrapFinished();
}

QCoro::Task<std::vector<MediaItem>> LibraryLifecycle::purgeDemoSamples(std::vector<MediaItem> local) {
    QPointer<LibraryProvider> self(&m_library);
    LibraryStore store = m_library.store();
    // The size before the filter shows whether something was removed, which avoids a write on
    // every start once the samples are gone.
    const std::size_t before = local.size();
    std::erase_if(local, isDemo);
    if (local.size() != before)
        co_await store.saveLocalMedia(local);
    // The caller gets its filtered list back even when the provider has ended; history and
    // watchlist are then left alone.
    if (gone(self))
        co_return local;
    std::vector<MediaItem> keptHistory = *m_library.historyList;
    if (std::erase_if(keptHistory, isDemo) > 0) {
        // The filtered history is put in place before the save is awaited. There is no wait
        // between copying the list and replacing it, so a change made during the save is not
        // overwritten.
        m_library.historyList = listOf(keptHistory);
        ++m_library.historyRevision;
        co_await store.saveHistory(std::move(keptHistory));
        if (gone(self))
            co_return local;
    }
    std::vector<MediaItem> keptWatchlist = *m_library.watchlist;
    // Works as for the history: the new list is visible first and is then written, and a watchlist
    // without samples is neither replaced nor saved.
    if (std::erase_if(keptWatchlist, isDemo) > 0) {
        m_library.watchlist = listOf(keptWatchlist);
        co_await store.saveWatchlist(std::move(keptWatchlist));
    }
    co_return local;
}

QCoro::Task<> LibraryLifecycle::completeOnboarding() {
    if (m_onboardingCompleted)
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    // Set before the wait, so a second call made while the first is still saving returns at once
    // and does not write again.
    m_onboardingCompleted = true;
    LibraryStore store = m_library.store();
    co_await store.saveOnboardingCompleted();
    if (!gone(self))
        m_library.notifyListeners();
}

// ---- Home-reveal gate

QCoro::Task<> LibraryLifecycle::waitUntilHomeRevealSettled() {
    if (m_homeRevealSettled || m_library.isDisposed())
        co_return;
    // Callers share one completion, created by the first of them, so a single release wakes them
    // together.
    if (!m_homeRevealCompleter)
        m_homeRevealCompleter = std::make_shared<Completion>();
    // The local copy keeps the completion alive, because releasing the waiters empties the member.
    std::shared_ptr<Completion> completer = m_homeRevealCompleter;
    QPointer<LibraryProvider> self(&m_library);
    // Bounds the wait: if home never reports that it has settled, the timeout settles the gate
    // itself. It goes through the same method as a normal report, so the other effects of settling
    // happen as well.
    Clock::Timer timer = m_library.clock().callAfter(kHomeRevealTimeoutMs, &m_library, [self] {
        if (self)
            self->lifecycle().markHomeRevealSettled(QStringLiteral("timeout"));
    });
    co_await completer->wait();
    // After the wait only locals are used, so it does not matter here whether the provider still
    // exists.
    timer.cancel();
}

void LibraryLifecycle::markHomeRevealSettled(const QString &reason) {
    // The gate opens once. A later report or a timeout that fires afterwards changes nothing, so
    // the first reason is the one logged and passed on.
    if (m_homeRevealSettled || m_library.isDisposed())
        return;
    // Set before the waiters are released, so code they run finds the gate open and does not wait
    // again.
    m_homeRevealSettled = true;
    m_postRevealTimer.cancel();
    KivoLog::i(QStringLiteral("shelf"), QStringLiteral("home reveal settled reason=") + reason);
    // The start-up limits on images and on the background queue are lifted before the waiters and
    // the post-reveal work run, so both proceed at normal pace.
    m_library.imageCache().setStartupThrottle(false);
    m_library.backgroundQueue().setColdStartMode(false);
    releaseHomeRevealWaiters();
    // The flag is cleared before the work starts. Together with armPostRevealBootstrapWork() this
    // covers both orders: whichever of arming and settling comes second starts the work, and it
    // starts once per arming.
    if (m_postRevealWorkArmed) {
        m_postRevealWorkArmed = false;
        detach(runPostRevealBootstrapWork(reason), kLibraryBootstrapTag);
    }
}

void LibraryLifecycle::armPostRevealBootstrapWork() {
    m_postRevealWorkArmed = true;
    // The gate had already opened, so no later settling would pick the work up; it is started here
    // and no timer is needed.
    if (m_homeRevealSettled) {
        m_postRevealWorkArmed = false;
        detach(runPostRevealBootstrapWork(QStringLiteral("already-settled")), kLibraryBootstrapTag);
        return;
    }
    KivoLog::i(kLibraryBootstrapTag, QStringLiteral("post-reveal work armed (waiting Accueil settle)"));
    m_postRevealTimer.cancel();
    // The gate needs its own timeout here, because the one in waitUntilHomeRevealSettled() exists
    // only while someone is waiting there.
    m_postRevealTimer = m_library.clock().callAfter(kHomeRevealTimeoutMs, &m_library,
                                           [this] { markHomeRevealSettled(QStringLiteral("timeout")); });
}

QCoro::Task<> LibraryLifecycle::runPostRevealBootstrapWork(QString reason) {
    QPointer<LibraryProvider> self(&m_library);
    // Leaves a pause between the reveal and the first syncs, so the work does not compete with the
    // home screen as it appears.
    co_await sleepOn(m_library.clock(), &m_library, kPostRevealDelayMs);
    if (gone(self))
        co_return;
    KivoLog::i(kLibraryBootstrapTag, QStringLiteral("post-reveal work start reason=") + reason);
    LibraryStore store = m_library.store();
    const QStringList deep = co_await store.loadDeepSyncedSourceIds();
    if (gone(self))
        co_return;
    // Has to be in place before the idle jobs below start, as they share this state; with an empty
    // set, sources that were already deep-synced would look pending.
    m_library.sources().idle().state().deepSyncedSourceIds = QSet<QString>(deep.begin(), deep.end());
    emit m_library.postRevealWorkStarted(reason);
    // The three jobs run detached and independently, so a slow or failing one does not hold back
    // the others.
    detach(m_library.sources().idle().resumeUnfinishedSyncs(), kLibraryBootstrapTag);
    detach(m_library.sources().idle().deepSyncPendingSources(), kLibraryBootstrapTag);
    detach(m_library.sources().idle().scheduleIdleSourceSync(QStringLiteral("bootstrap")),
           kLibraryBootstrapTag);
}

// ---- Post-hydrate follow-ups

bool LibraryLifecycle::allowIdleBackgroundWork() const {
    // Idle work needs four things at once: the app in the foreground, an active shell, a finished
    // thaw and no playback. During the thaw after a focus change the answer is still no, although
    // the shell already counts as active.
    return m_shell.appForeground && m_shell.desktopShellActive && !m_shell.shellThawing &&
           !m_library.playbackActive;
}

void LibraryLifecycle::schedulePostHydrateFollowups() {
    if (m_library.isDisposed())
        return;
    // Calling again restarts the delay. Both stages below keep their timer in the same slot, so
    // this cancel reaches whichever stage is waiting.
    m_library.state().postHydrateTimer.cancel();
    m_library.state().postHydrateIndexesPending = false;
    KivoLog::i(kVodTag, QStringLiteral("post-hydrate followups scheduled settleMs=%1 "
                                       "accueilNotify=defer-to-group-index queue=%2")
                            .arg(kPostHydrateSettleMs)
                            .arg(m_library.backgroundQueue().pendingCount()));
    m_library.state().postHydrateTimer = m_library.clock().callAfter(kPostHydrateSettleMs, &m_library, [this] {
        if (m_library.isDisposed())
            return;
        KivoLog::i(kVodTag, QStringLiteral("post-hydrate settle -> hay + tracker relinks queue=%1")
                                .arg(m_library.backgroundQueue().pendingCount()));
        emit m_library.postHydrateSettled();
        // Slots of the signal run inside the emit and may dispose the library, so this is checked
        // again before the second stage is set up.
        if (m_library.isDisposed())
            return;
        // The index step gets a delay of its own after the settle signal, so the work started by
        // that signal does not coincide with it.
        m_library.state().postHydrateTimer = m_library.clock().callAfter(kPostHydrateIndexDelayMs, &m_library, [this] {
            m_library.state().postHydrateTimer = {};
            if (m_library.isDisposed())
                return;
            // Read when the timer fires and not when it was set, because focus, thaw or playback
            // may have changed during the delay.
            const bool allow = allowIdleBackgroundWork();
            if (allow && !m_library.state().vodGroupIndexAbort) {
                runPostHydrateIndexes();
                return;
            }
            // The request is remembered instead of polled for; resumePostHydrateIndexesIfNeeded()
            // takes it up when conditions allow.
            m_library.state().postHydrateIndexesPending = true;
            KivoLog::i(
                kVodTag,
                QStringLiteral("post-hydrate indexes deferred allowIdle=%1 abort=%2 \u2014 resume on focus")
                    .arg(allow ? QStringLiteral("true") : QStringLiteral("false"),
                         m_library.state().vodGroupIndexAbort ? QStringLiteral("true") : QStringLiteral("false")));
        });
    });
}

void LibraryLifecycle::runPostHydrateIndexes() {
    m_library.state().postHydrateIndexesPending = false;
    if (m_library.isDisposed() || m_library.state().vodGroupIndexAbort)
        return;
    KivoLog::i(kVodTag, QStringLiteral("post-hydrate -> group+variant indexes queue=%1 useDb=%2")
                            .arg(m_library.backgroundQueue().pendingCount())
                            .arg(m_library.vod().dbActive() ? QStringLiteral("true") : QStringLiteral("false")));
    // The index work itself is left to the receivers of the signal. They are told whether the VOD
    // database is active at this moment.
    emit m_library.postHydrateIndexesRequested(m_library.vod().dbActive());
}

void LibraryLifecycle::resumePostHydrateIndexesIfNeeded() {
    const LibraryState &st = m_library.state();
    // Each of these returns keeps the pending flag, so a later call can try again. A manual sync
    // that holds the focus also keeps the indexes back.
    if (!st.postHydrateIndexesPending || !m_library.vod().hydrated() || m_library.isDisposed() ||
        !allowIdleBackgroundWork() || !m_library.sources().status().state().manualSyncFocusHolds.isEmpty())
        return;
    // A running sync job goes first, since the indexes would be built from data that is still
    // changing.
    if (m_library.syncScheduler() && m_library.syncScheduler()->runningJobKey())
        return;
    const std::shared_ptr<Completion> &reload = m_library.guide().state().epgReloadFuture;
    // A reload object may remain after its reload has ended, so its presence alone does not count
    // as running; isDone() decides.
    const bool reloadInFlight = reload && !reload->isDone();
    if (!m_library.epgLoadingSourceIds.isEmpty() || reloadInFlight) {
        KivoLog::i(kVodTag, QStringLiteral("post-hydrate indexes wait for guide"));
        return;
    }
    KivoLog::i(kVodTag, QStringLiteral("post-hydrate indexes resume after focus"));
    // Has to be cleared first, because runPostHydrateIndexes() returns without a request while the
    // abort flag is set.
    m_library.state().vodGroupIndexAbort = false;
    runPostHydrateIndexes();
}



namespace {

constexpr qint64 kShellWaitMs = 2000;
// With a limit of 2000 ms and a step of 32 ms, a shell that never becomes ready is polled about 63
// times: 62 steps reach 1984 ms and the next one passes the limit.
constexpr qint64 kShellPollMs = 32;

// Resumes on a later turn of the event loop through a zero timer. Like sleepOn() it also resumes
// when the context is destroyed, so the caller has to check the provider.
QCoro::Task<> nextLoopTurn(QObject *context) {
    auto done = std::make_shared<Completion>();
    QTimer::singleShot(0, context, [done] { done->complete(); });
    QObject::connect(context, &QObject::destroyed, [done] { done->complete(); });
    co_await done->wait();
}

} // namespace

void LibraryLifecycle::setDesktopShellActive(bool active) {
    if (m_library.isDisposed())
        return;
    BackgroundActionQueue &queue = m_library.backgroundQueue();
    if (!active) {
        // A manual sync may hold the focus. The blur is then ignored as a whole: the shell stays
        // active, the generation stays the same and no queued job is dropped.
        if (!m_library.sources().status().state().manualSyncFocusHolds.isEmpty()) {
            KivoLog::i(QStringLiteral("desktop"),
                       QStringLiteral("ignore shell blur during manual sync hold n=%1")
                           .arg(m_library.sources().status().state().manualSyncFocusHolds.size()));
            return;
        }
        // A repeated blur must not raise the generation again or overwrite the time at which the
        // shell was left.
        if (!m_shell.desktopShellActive)
            return;
        m_shell.desktopShellActive = false;
        // Opportunistic syncs compare the generation they started with to this one in
        // yieldSoftSyncToShell(), so raising it makes them stop there.
        ++m_idleGeneration;
        // Stops the thaw timer, whose callback would otherwise run the follow-ups of a focus that
        // has already been lost.
        cancelShellThaw();
        m_shellLeftAt = DateTime::nowUtc(m_library.clock());
        m_library.vod().index().noteShellAway(false);
        m_library.sources().idle().cancelResumeCoalesce();
        m_library.live().pauseLivePrefetches(QStringLiteral("blur"));
        // Takes only the listed opportunistic jobs out of the queue; jobs under other labels stay
        // pending. Dropped jobs will not run, so the flags that mark idle work as queued are
        // cleared with them.
        const int dropped = queue.cancelPending(opportunisticIdleLabels());
        if (dropped > 0)
            m_library.sources().idle().clearIdleQueuedFlags();
        KivoLog::i(QStringLiteral("desktop"), QStringLiteral("shell blur droppedIdle=%1 queuePending=%2 idleGen=%3")
                                                  .arg(dropped)
                                                  .arg(queue.pendingCount())
                                                  .arg(m_idleGeneration));
        return;
    }
    if (m_shell.desktopShellActive)
        return;
    // Set before the thaw begins, so the calls below see the shell as active but thawing, and idle
    // work remains held until the thaw ends.
    m_shell.desktopShellActive = true;
    beginShellThaw(QStringLiteral("focus"));
    // Wall-clock time away, used for the log line alone; it is zero when the shell has not been
    // left before.
    const std::int64_t awayUs =
        m_shellLeftAt ? DateTime::nowUtc(m_library.clock()).usSinceEpoch() - m_shellLeftAt->usSinceEpoch() : 0;
    m_library.sources().idle().coalesceIdleJobsAfterResume(QStringLiteral("focus"));
    // The index resume uses the monotonic clock, which changes to the system time do not affect.
    // Without a recorded start the time away is given as 0.
    const std::optional<std::int64_t> awaySince = m_library.vod().state().shellAwaySinceMs;
    m_library.vod().index().scheduleDeferredVodVariantIndexResume(
        QStringLiteral("focus"), awaySince ? m_library.clock().monotonicMs() - *awaySince : 0);
    resumePostHydrateIndexesIfNeeded();
    m_library.live().resumeLiveCategoryPrefetchAfterFocus();
    // Whole seconds, cut off: 95,400,000 microseconds are logged as 95s. The lower bound of 0
    // covers a system clock that was set back in the meantime.
    KivoLog::i(QStringLiteral("desktop"), QStringLiteral("shell focus blurFor=%1s queuePending=%2")
                                              .arg(std::max<std::int64_t>(0, awayUs / 1'000'000))
                                              .arg(queue.pendingCount()));
}

void LibraryLifecycle::beginShellThaw(const QString &reason) {
    m_shell.shellThawing = true;
    // A new thaw replaces one still running, so two focus events close together give one full
    // delay counted from the second.
    m_shellThawTimer.cancel();
    KivoLog::i(QStringLiteral("lifecycle"), QStringLiteral("shell thaw start reason=") + reason);
    QPointer<LibraryProvider> self(&m_library);
    m_shellThawTimer = m_library.clock().callAfter(kShellThawMs, &m_library, [this, self, reason] {
        if (!self || m_library.isDisposed())
            return;
        m_shellThawTimer = {};
        KivoLog::i(QStringLiteral("lifecycle"), QStringLiteral("shell thaw done reason=") + reason);
        endShellThaw();
    });
}

void LibraryLifecycle::cancelShellThaw() {
    // Ends the thaw without its follow-ups: endShellThaw() is not called, so the hydrate pump, the
    // owed notification and the index resume do not run while the shell is away.
    m_shellThawTimer.cancel();
    m_shellThawTimer = {};
    m_shell.shellThawing = false;
}

// Called by a sync before it continues; the result says whether it may. A sync that blocks the UI
// waits one loop turn, a manual one does not wait for the thaw, and others wait up to kShellWaitMs
// for a ready shell. An opportunistic sync is also refused once its generation is out of date.
QCoro::Task<bool> LibraryLifecycle::yieldSoftSyncToShell(bool blockUi, int generation, QString reason) {
    QPointer<LibraryProvider> self(&m_library);
    if (blockUi)
        co_await nextLoopTurn(&m_library);
    else
        co_await pumpUi();
    if (!self || m_library.isDisposed())
        co_return false;
    // The user is already waiting on a blocking sync, so neither the shell state nor the
    // generation holds it up.
    if (blockUi)
        co_return true;

    const bool opportunistic = LibrarySourcesIdle::isOpportunisticSourceSync(reason);
    auto abortLine = [&] {
        KivoLog::i(QStringLiteral("source"),
                   QStringLiteral("sync yield abort reason=%1 gen=%2 now=%3 (blur/background)")
                       .arg(reason)
                       .arg(generation)
                       .arg(m_idleGeneration));
    };
    // Checked before the wait, so a sync that is already out of date does not spend time waiting
    // for the shell.
    if (opportunistic && generation != m_idleGeneration) {
        abortLine();
        co_return false;
    }
    if (reason == QLatin1String("manual")) {
        // A manual sync comes from the user, so a foreground app with an inactive shell is taken
        // as a missed focus event and put right. That also starts a thaw, which this path does not
        // wait for.
        if (m_shell.appForeground && !m_shell.desktopShellActive) {
            KivoLog::w(QStringLiteral("desktop"),
                       QStringLiteral("recover shell before manual sync yield (fg=true shell=false)"));
            setDesktopShellActive(true);
        }
        co_await pumpUi(QStringLiteral("manual-sync-yield"));
        co_return self && !m_library.isDisposed();
    }

    bool waited = false;
    bool aborted = false;
    {
        // The watchdog label covers the whole wait. The loop is therefore left with break and not
        // with co_return, so the matching leave() is reached on each path.
        UiStallWatchdog::enter(QStringLiteral("wait-shell"));
        const qint64 deadline = m_library.clock().monotonicMs() + kShellWaitMs;
        while (true) {
            // The provider is tested first on each pass, because the sleep at the end of the loop
            // may have outlived it.
            if (!self || m_library.isDisposed())
                break;
            if (m_shell.appForeground && m_shell.desktopShellActive && !m_shell.shellThawing)
                break;
            // A blur during the wait raises the generation, and the sync gives up here instead of
            // using the rest of its time.
            if (opportunistic && generation != m_idleGeneration) {
                abortLine();
                aborted = true;
                break;
            }
            waited = true;
            // The timeout does not refuse the sync. After the limit it continues without a ready
            // shell, which keeps a missing focus event from blocking syncs for good.
            if (m_library.clock().monotonicMs() >= deadline) {
                KivoLog::w(QStringLiteral("source"),
                           QStringLiteral("sync wait-shell timeout reason=%1 fg=%2 shell=%3 thaw=%4 "
                                          "\u2014 continue anyway")
                               .arg(reason, boolText(m_shell.appForeground),
                                    boolText(m_shell.desktopShellActive), boolText(m_shell.shellThawing)));
                break;
            }
            co_await sleepOnClock(m_library.clock(), &m_library, kShellPollMs);
        }
        UiStallWatchdog::leave(QStringLiteral("wait-shell"));
    }
    if (!self || m_library.isDisposed() || aborted)
        co_return false;
    // Needed although the loop tests the same thing: a blur and a focus between two polls leave
    // the shell ready but the generation changed, and the loop tests readiness first.
    if (opportunistic && generation != m_idleGeneration)
        co_return false;
    if (waited)
        KivoLog::i(QStringLiteral("source"),
                   QStringLiteral("sync resume after shell wait reason=%1 shell=%2 thaw=%3")
                       .arg(reason, boolText(m_shell.desktopShellActive), boolText(m_shell.shellThawing)));
    co_return true;
}

void LibraryLifecycle::setPlaybackActive(bool active) {
    // Repeating the current state has no effect, so the prefetch is resumed once per end of
    // playback.
    if (m_library.isDisposed() || m_library.playbackActive == active)
        return;
    m_library.playbackActive = active;
    // The start of playback needs no call here, since allowIdleBackgroundWork() reads the flag.
    // The end has to restart the live prefetch explicitly.
    if (!active)
        m_library.live().resumeLiveCategoryPrefetchAfterFocus();
}

QCoro::Task<> LibraryLifecycle::yieldToBrowse(QString reason) {
    // Returns without waiting when the user is not interacting, so background work can call this
    // often at little cost.
    if (!m_library.interactiveGate().isInteractive())
        co_return;
    KivoLog::i(QStringLiteral("bg"), QStringLiteral("yield to browse reason=") + reason);
    // The shared pointer keeps the gate alive during the wait, even if the provider that owns it
    // goes away.
    std::shared_ptr<InteractiveWorkGate> gate = m_library.interactiveGateShared();
    co_await gate->yieldToInteractive();
}


// ---- Shell, foreground and idle work

void LibraryLifecycle::endShellThaw() {
    // Cleared first, because resumePostHydrateIndexesIfNeeded() at the end of this method would be
    // turned away while the shell still counts as thawing.
    m_shell.shellThawing = false;
    m_library.search().scheduleHomeFamilyHydratePump();
    // A notification held back during the thaw is made up for now. Taking it also clears the debt,
    // so it is sent once.
    if (m_library.takeNotifyOwedAfterThaw())
        m_library.notifyListenersAfterIdle();
    m_library.sources().status().syncStatusTick().tick();
    resumePostHydrateIndexesIfNeeded();
}

void LibraryLifecycle::setAppForeground(bool foreground) {
    if (m_library.isDisposed())
        return;
    BackgroundActionQueue &queue = m_library.backgroundQueue();
    if (!foreground) {
        // Pending writes are started before the other steps of going to the background, so saved
        // data does not wait for a return that may be long in coming.
        detach(m_library.persist().flushPendingWrites(), QStringLiteral("persist"));
        m_shell.appForeground = false;
        // As with a blur, opportunistic syncs that are already running stop at their next yield.
        ++m_idleGeneration;
        cancelShellThaw();
        // Here the queue is paused as a whole and its jobs are kept, while a blur removes the
        // opportunistic ones and lets the queue run on.
        queue.setPaused(true);
        // The argument tells the two kinds of absence apart: true for the background, false for a
        // blur.
        m_library.vod().index().noteShellAway(true);
        m_library.sources().idle().cancelResumeCoalesce();
        m_library.live().pauseLivePrefetches(QStringLiteral("background"));
        KivoLog::i(QStringLiteral("lifecycle"), QStringLiteral("background queuePending=%1 idleGen=%2")
                                                    .arg(queue.pendingCount())
                                                    .arg(m_idleGeneration));
        return;
    }
    // Set before the shell is recovered, since the calls made there look at the foreground flag.
    m_shell.appForeground = true;
    // The shell can still count as inactive here, and idle work would then stay blocked although
    // the app is in front. Running the focus path first puts that right.
    if (!m_shell.desktopShellActive) {
        KivoLog::w(QStringLiteral("desktop"), QStringLiteral("recover shell on foreground (missed onWindowFocus)"));
        setDesktopShellActive(true);
    }
    // After a recovered shell this replaces the thaw that the focus path has just begun, so one
    // delay runs, counted from here.
    beginShellThaw(QStringLiteral("foreground"));
    m_library.sources().idle().coalesceIdleJobsAfterResume(QStringLiteral("foreground"));
    // The queue is released after the idle jobs have been coalesced, so they are merged before the
    // queue can start them.
    queue.setPaused(false);
    m_library.live().resumeLiveCategoryPrefetchAfterFocus();
    m_library.vod().index().scheduleDeferredVodVariantIndexResume(QStringLiteral("foreground"));
    KivoLog::i(QStringLiteral("lifecycle"), QStringLiteral("foreground queuePending=%1").arg(queue.pendingCount()));
}

const QSet<QString> &LibraryLifecycle::opportunisticIdleLabels() {
    // Built once and shared by later calls. Jobs are dropped by label, so a new opportunistic job
    // must be queued under a name in this set, or a blur will leave it pending.
    static const QSet<QString> labels{
        QStringLiteral("idle-vod-warm"),         QStringLiteral("idle-source-sync"),
        QStringLiteral("deep-sync-pending"),     QStringLiteral("for-you-remote"),
        QStringLiteral("tmdb-discovery"),        QStringLiteral("simkl-relink"),
        QStringLiteral("simkl-plan-relink"),     QStringLiteral("trakt-watchlist-relink"),
        QStringLiteral("plex-watchlist-relink"), QStringLiteral("letterboxd-watchlist-relink")};
    return labels;
}

void LibraryLifecycle::releaseHomeRevealWaiters() {
    // The member is emptied before the completion fires, so a waiter that resumes at once and
    // waits again does not meet the finished completion.
    if (auto completer = std::exchange(m_homeRevealCompleter, nullptr))
        completer->complete();
}

int LibraryLifecycle::dropOpportunisticIdle(const QString &reason) {
    // Raised even when nothing is queued, because a sync that is already running can only be
    // stopped through the generation.
    ++m_idleGeneration;
    const int dropped = m_library.backgroundQueue().cancelPending(opportunisticIdleLabels());
    if (dropped > 0)
        m_library.sources().idle().clearIdleQueuedFlags();
    // Drops caused by a UI stall are left out of the log; the count is returned in each case.
    if (reason != QLatin1String("ui-stall"))
        KivoLog::i(QStringLiteral("bg"), QStringLiteral("coalesce overlay reason=%1 dropped=%2 idleGen=%3")
                                             .arg(reason)
                                             .arg(dropped)
                                             .arg(m_idleGeneration));
    return dropped;
}
} // namespace kivo
