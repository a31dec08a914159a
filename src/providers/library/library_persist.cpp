// Write-behind of the large sections, the immediate local-media and history
// writes, syncable-change notes and the reload of synced sections.
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"

#include "providers/library/downloads/library_downloads.h"
#include "providers/library/guide/library_guide.h"

#include "compat/detach.h"
#include "compat/ui_yield.h"
#include "core/stable_hash.h"
#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "providers/library/library_state.h"
#include "services/background/background_action_queue.h"
#include "services/database/live_channel_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/parental/parental_lock_provider.h"
#include "services/storage/library_store.h"
#include "services/torrent/torrent_stream_service.h"
#include <qcoro/qcorotimer.h>

#include <algorithm>

namespace kivo {

namespace {

// Keeps the in-memory library and its store in step, in both directions. Changes mark a target as
// dirty and start a timer; the flush takes the whole dirty list, writes it target by target and
// puts failed ones back with a growing delay. Local media and history also have immediate writes,
// which use revision counters to notice a list that changed while it was being written. In the
// other direction, a sync reload reads the named sections, drops rows that tombstones or removed
// sources rule out, refreshes what depends on them and then emits a signal.
template <typename T> std::vector<T> copyOf(const SharedList<T> &list) {
    return list ? *list : std::vector<T>{};
}

template <typename T> SharedList<T> shared(std::vector<T> items) {
    return makeSharedList<T>(std::move(items));
}

template <typename T> SharedList<T> shared(QList<T> items) {
    return makeSharedList<T>(std::vector<T>(items.begin(), items.end()));
}

} // namespace

// The array is indexed by the enumerator's number, so its order must follow PersistTarget and a
// new target needs its name at the same position. The history target gives
// "_PersistTarget.history".
QString LibraryProvider::persistTargetName(PersistTarget target) {
    static const char *const names[] = {"catalog", "localMedia", "history", "detailsCache", "segmentCache"};
    return QStringLiteral("_PersistTarget.") + QLatin1String(names[static_cast<int>(target)]);
}

// Leaves a running timer alone, so the delay counts from the first change. Steady changes
// therefore cannot push the write back without end.
void LibraryProvider::restartPersistTimer(Clock::Timer &timer, std::int64_t delayMs) {
    if (timer.active())
        return;
    timer = m_clock->callAfter(delayMs, this,
                               [this] { detach(flushPendingWrites(), QStringLiteral("persist")); });
}

// The target is listed once however often it changes, because the flush writes the state of that
// moment and not the state at the time of this call.
void LibraryProvider::schedulePersist(PersistTarget target) {
    if (m_disposed)
        return;
    if (std::find(m_dirtyPersistTargets.begin(), m_dirtyPersistTargets.end(), target) ==
        m_dirtyPersistTargets.end())
        m_dirtyPersistTargets.push_back(target);
    restartPersistTimer(m_persistTimer, kPersistDelayMs);
}

// Shares the dirty list with schedulePersist and differs only in its timer and delay. Whichever
// timer fires first flushes both kinds of change.
void LibraryProvider::scheduleSoftPersist(PersistTarget target) {
    if (m_disposed)
        return;
    if (std::find(m_dirtyPersistTargets.begin(), m_dirtyPersistTargets.end(), target) ==
        m_dirtyPersistTargets.end())
        m_dirtyPersistTargets.push_back(target);
    restartPersistTimer(m_softPersistTimer, kSoftPersistDelayMs);
}

// The timers serve the whole list, so they may stop only when no target is left; otherwise the
// remaining ones would lose their scheduled write.
void LibraryProvider::stopPersistTimersIfIdle() {
    if (!m_dirtyPersistTargets.empty())
        return;
    m_persistTimer.cancel();
    m_softPersistTimer.cancel();
    m_persistRetryTimer.cancel();
}

// For callers about to write local media themselves, which makes the scheduled write redundant.
// Other dirty targets keep their timers.
void LibraryProvider::cancelPendingLocalMediaPersist() {
    std::erase(m_dirtyPersistTargets, PersistTarget::localMedia);
    stopPersistTimersIfIdle();
}

void LibraryProvider::cancelPendingHistoryPersist() {
    std::erase(m_dirtyPersistTargets, PersistTarget::history);
    stopPersistTimersIfIdle();
}

// Reads the lists when the write starts. Local media and history go through their immediate
// writers to get the revision check as well. Exceptions pass through to the flush, which does the
// bookkeeping for retries.
QCoro::Task<> LibraryProvider::writeTarget(PersistTarget target) {
    LibraryStore store = *m_store;
    switch (target) {
    case PersistTarget::catalog:
        co_await store.saveCatalog(copyOf(catalog));
        break;
    case PersistTarget::localMedia:
        co_await persistLocalMediaNow(localMedia);
        break;
    case PersistTarget::history:
        co_await persistHistoryNow(history);
        break;
    case PersistTarget::detailsCache:
        co_await store.saveDetailsCache(m_state->detailsCache);
        break;
    case PersistTarget::segmentCache:
        co_await store.saveSegmentCache(m_state->segmentCache);
        break;
    }
}

// Writes what is dirty, one target after another. It does not check for disposal, so pending
// changes are still written then; only a new retry timer is left out.
QCoro::Task<> LibraryProvider::flushPendingWrites() {
    QPointer<LibraryProvider> self(this);
    m_persistTimer.cancel();
    m_softPersistTimer.cancel();
    m_persistRetryTimer.cancel();
    // A catalogue save held back during playback rejoins the list at the first flush after
    // playback has ended.
    if (m_catalogSaveDeferred && !playbackActive) {
        m_catalogSaveDeferred = false;
        if (std::find(m_dirtyPersistTargets.begin(), m_dirtyPersistTargets.end(), PersistTarget::catalog) ==
            m_dirtyPersistTargets.end())
            m_dirtyPersistTargets.push_back(PersistTarget::catalog);
    }
    if (!m_dirtyPersistTargets.empty()) {
        // Emptied before the first write suspends. A change that arrives during a write lands in
        // the new list and gets its own timer instead of being lost when this batch ends.
        const std::vector<PersistTarget> targets = std::exchange(m_dirtyPersistTargets, {});
        std::vector<PersistTarget> failed;
        bool heldHistory = false;
        for (const PersistTarget target : targets) {
            // Checked on each pass because the write before it may have outlasted the library.
            if (!self)
                co_return;
            heldHistory = heldHistory || target == PersistTarget::history;
            if (target == PersistTarget::catalog && playbackActive) {
                // The target has already left the dirty list, so this flag is what remembers the
                // save. It does not count as a failure.
                m_catalogSaveDeferred = true;
                continue;
            }
            // One failed target must not keep the following ones from being written.
            try {
                co_await writeTarget(target);
            } catch (const std::exception &e) {
                failed.push_back(target);
                KivoLog::w(QStringLiteral("persist"),
                           QStringLiteral("write failed ") + persistTargetName(target), errorText(e));
            }
        }
        if (!self)
            co_return;
        if (failed.empty()) {
            m_persistFailures = 0;
        } else {
            // Still dirty: written again on the next flush or the retry.
            for (const PersistTarget target : failed)
                if (std::find(m_dirtyPersistTargets.begin(), m_dirtyPersistTargets.end(), target) ==
                    m_dirtyPersistTargets.end())
                    m_dirtyPersistTargets.push_back(target);
            ++m_persistFailures;
            if (!m_disposed) {
                // Doubles the delay per failed flush in a row: failures 1, 2 and 3 wait 1, 2 and 4
                // times kPersistDelayMs. The shift stops at 10, a factor of 1024, so it cannot
                // grow without bound, and kPersistRetryMaxMs caps the result.
                const std::int64_t delay = std::min<std::int64_t>(
                    kPersistDelayMs << std::min(m_persistFailures - 1, 10), kPersistRetryMaxMs);
                m_persistRetryTimer.cancel();
                m_persistRetryTimer = m_clock->callAfter(
                    delay, this, [this] { detach(flushPendingWrites(), QStringLiteral("persist")); });
            }
        }
        if (heldHistory)
            noteSyncableChange();
    }
    // Runs on each flush that gets this far, even when no target was dirty.
    co_await persistHomeShelfSnapshotNow();
}

// Writes the given list, then compares revisions. If the revision was 7 at the start and is 8
// afterwards, the list was replaced during the write and the current one is saved over it. This
// works only if code that replaces localMedia also raises localMediaRevision.
QCoro::Task<> LibraryProvider::persistLocalMediaNow(SharedList<MediaItem> items) {
    QPointer<LibraryProvider> self(this);
    const int revision = localMediaRevision;
    LibraryStore store = *m_store;
    co_await store.saveLocalMedia(copyOf(items));
    if (self && self->localMediaRevision != revision)
        co_await store.saveLocalMedia(copyOf(self->localMedia));
}

// Same scheme as for local media, with historyRevision as the counter that must rise when history
// is replaced.
QCoro::Task<> LibraryProvider::persistHistoryNow(SharedList<MediaItem> items) {
    QPointer<LibraryProvider> self(this);
    const int revision = historyRevision;
    LibraryStore store = *m_store;
    co_await store.saveHistory(copyOf(items));
    if (self && self->historyRevision != revision)
        co_await store.saveHistory(copyOf(self->history));
}

// Does nothing after disposal or when no hook is set, so callers need not check either.
void LibraryProvider::noteSyncableChange(bool urgent) {
    if (m_disposed || !onSyncableChange)
        return;
    onSyncableChange(urgent);
}

// A repeated value is ignored, so the queue and the prefetches see only real changes.
void LibraryProvider::setAppForeground(bool foreground) {
    if (m_disposed || appForeground == foreground)
        return;
    appForeground = foreground;
    m_backgroundQueue->setPaused(!foreground);
    if (!foreground) {
        live().pauseLivePrefetches(QStringLiteral("background"));
        // Flushes at once rather than leaving dirty targets to timers that may not fire while the
        // app is in the background.
        detach(flushPendingWrites(), QStringLiteral("persist"));
    } else {
        live().resumeLiveCategoryPrefetchAfterFocus();
    }
}

// ---- Reload of synced sections

namespace {

// The value is assigned only if the library is still alive and not disposed once the load is done,
// so the assign callbacks may use it without checks.
template <typename T, typename Assign>
QCoro::Task<> reloadInto(QPointer<LibraryProvider> self, QCoro::Task<T> load, Assign assign) {
    T value = co_await std::move(load);
    if (self && !self->isDisposed())
        assign(*self, std::move(value));
}

} // namespace

// An empty list means all sections, and names that match no branch are ignored. QCoro tasks start
// when they are created, so the loads can overlap; the loop at the end only collects them. This
// reads and assigns state, while the follow-up work is left to reloadAfterSync.
QCoro::Task<> LibraryProvider::reloadSyncableSections(QStringList sections) {
    QPointer<LibraryProvider> self(this);
    const bool all = sections.isEmpty();
    auto wants = [&](const char *name) { return all || sections.contains(QLatin1String(name)); };
    LibraryStore store = *m_store;
    using L = LibraryProvider;
    std::vector<QCoro::Task<>> loads;
    if (wants("sources"))
        loads.push_back(reloadInto(self, store.loadSources(),
                                   [](L &l, QList<IptvSource> v) { l.sources().setList(shared(v)); }));
    // The list and its tombstones are loaded together. Raising the revision makes a history write
    // already under way save again with the reloaded list.
    if (wants("history")) {
        loads.push_back(reloadInto(self, store.loadHistory(), [](L &l, std::vector<MediaItem> v) {
            l.history = shared(std::move(v));
            ++l.historyRevision;
        }));
        loads.push_back(reloadInto(self, store.loadHistoryDeleted(),
                                   [](L &l, QMap<QString, DateTime> v) { l.state().historyTombstones = v; }));
    }
    if (wants("watchlist"))
        loads.push_back(reloadInto(self, store.loadWatchlist(), [](L &l, std::vector<MediaItem> v) {
            l.watchlist = shared(std::move(v));
        }));
    if (wants("favoriteChannels"))
        loads.push_back(reloadInto(self, store.loadFavoriteChannelIds(),
                                   [](L &l, QStringList v) { l.favoriteChannelIds = v; }));
    if (wants("favoriteCategories"))
        loads.push_back(reloadInto(self, store.loadFavoriteCategoryIds(),
                                   [](L &l, QStringList v) { l.favoriteCategoryIds = v; }));
    if (wants("recentChannels"))
        loads.push_back(reloadInto(self, store.loadRecentChannelIds(),
                                   [](L &l, QStringList v) { l.recentChannelIds = v; }));
    if (wants("categories"))
        loads.push_back(reloadInto(self, store.loadCategories(),
                                   [](L &l, QList<IptvCategory> v) { l.categories = shared(v); }));
    if (wants("preferredLiveQualities"))
        loads.push_back(reloadInto(self, store.loadPreferredLiveQualities(),
                                   [](L &l, StringMap v) { l.state().preferredLiveQualities = v; }));
    if (wants("preferredVodVariants"))
        loads.push_back(reloadInto(self, store.loadPreferredVodVariants(),
                                   [](L &l, StringMap v) { l.state().preferredVodVariants = v; }));
    if (wants("collections"))
        loads.push_back(reloadInto(self, store.loadCollections(), [](L &l, std::vector<LibraryCollection> v) {
            l.state().collections = std::move(v);
        }));
    if (wants("playlists"))
        loads.push_back(reloadInto(self, store.loadPlaylists(), [](L &l, std::vector<LibraryPlaylist> v) {
            l.state().playlists = std::move(v);
        }));
    if (wants("skipSettings"))
        loads.push_back(reloadInto(self, store.loadSkipSettings(),
                                   [](L &l, SkipSegmentSettings v) { l.skipSettings = v; }));
    if (wants("trackLanguages"))
        loads.push_back(reloadInto(self, store.loadTrackLanguageSettings(),
                                   [](L &l, TrackLanguageSettings v) { l.trackLanguageSettings = v; }));
    if (wants("downloadSettings"))
        loads.push_back(reloadInto(self, store.loadDownloadSettings(),
                                   [](L &l, DownloadSettings v) { l.downloads().state().settings = v; }));
    if (wants("metadataSettings"))
        loads.push_back(reloadInto(self, store.loadMetadataSettings(),
                                   [](L &l, MetadataSettings v) { l.metadataSettings = v; }));
    if (wants("displaySettings"))
        loads.push_back(reloadInto(self, store.loadDisplaySettings(),
                                   [](L &l, DisplaySettings v) { l.displaySettings = v; }));
    // Replaces only the field; the HTTP clients keep the former settings until
    // rebuildNetworkClients runs.
    if (wants("proxySettings"))
        loads.push_back(
            reloadInto(self, store.loadProxySettings(), [](L &l, ProxySettings v) { l.proxySettings = v; }));
    // The argument given to the store depends on the layout: program for TV, timeline elsewhere.
    if (wants("liveScrubMode"))
        loads.push_back(reloadInto(
            self,
            store.loadLiveScrubMode(m_options.tvLayout ? LiveScrubMode::program : LiveScrubMode::timeline),
            [](L &l, LiveScrubMode v) { l.liveScrubMode = v; }));
    if (wants("liveQualityMode"))
        loads.push_back(reloadInto(self, store.loadLiveQualityMode(),
                                   [](L &l, LiveQualityMode v) { l.liveQualityMode = v; }));
    if (wants("mediaServerQuality"))
        loads.push_back(reloadInto(self, store.loadMediaServerStreamQuality(),
                                   [](L &l, MediaServerStreamQuality v) { l.mediaServerStreamQuality = v; }));
    if (wants("cyclePlaybackSpeeds"))
        loads.push_back(reloadInto(self, store.loadCyclePlaybackSpeeds(),
                                   [](L &l, QList<double> v) { l.cyclePlaybackSpeeds = v; }));
    if (wants("epgReminders"))
        loads.push_back(reloadInto(self, store.loadEpgReminders(), [](L &l, std::vector<EpgReminder> v) {
            l.guide().state().epgReminders = std::move(v);
        }));
    if (wants("trackerStatuses"))
        loads.push_back(
            reloadInto(self, store.loadTrackerStatuses(), [](L &l, std::vector<TrackerStatusEntry> v) {
                l.state().trackerStatuses = std::move(v);
            }));
    // Awaits the remaining loads after a failure too, so the other sections still arrive and no
    // load is left running when the local store goes away. The first error is rethrown at the end.
    std::exception_ptr firstError;
    for (auto &load : loads) {
        try {
            co_await std::move(load);
        } catch (...) {
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    if (firstError)
        std::rethrow_exception(firstError);
}

namespace {

// Covers id, enabled and vodEnabled in list order, so toggling or reordering sources changes the
// value while renaming one does not. The list pointer must not be null.
std::uint64_t sourcesFingerprint(const SharedList<IptvSource> &sources) {
    Fnv1a64 h;
    for (const IptvSource &s : *sources) {
        h.add(QStringView(s.id));
        h.addByte(s.enabled ? 1 : 0);
        h.addByte(s.vodEnabled ? 1 : 0);
        h.addSeparator();
    }
    return h.value;
}

QSet<QString> sourceIdSet(const SharedList<IptvSource> &sources) {
    QSet<QString> ids;
    for (const IptvSource &s : *sources)
        ids.insert(s.id);
    return ids;
}

} // namespace

// The prefix keeps URL marks apart from item ids, which live in the same map. Surrounding spaces
// are dropped, and a blank URL has no key, so items without one cannot match each other.
std::optional<QString> LibraryProvider::historyUrlTombstoneKey(const QString &playUrl) {
    const QString url = playUrl.trimmed();
    if (url.isEmpty())
        return std::nullopt;
    return QStringLiteral("url:") + url;
}

// Tries the trimmed id first. The URL counts only for local files, URLs, torrents and downloads,
// where the same media can come back under another id.
bool LibraryProvider::isHistoryTombstoned(const MediaItem &item) const {
    const QMap<QString, DateTime> &marks = m_state->historyTombstones;
    if (marks.isEmpty())
        return false;
    if (marks.contains(item.id.trimmed()))
        return true;
    switch (item.origin) {
    case MediaOrigin::localFile:
    case MediaOrigin::url:
    case MediaOrigin::torrent:
    case MediaOrigin::download:
        break;
    default:
        // Catalogue and server entries are the same media only by id.
        return false;
    }
    const std::optional<QString> key = historyUrlTombstoneKey(item.playUrl);
    return key && marks.contains(*key);
}

// Filtering can only remove rows, so an equal size means nothing changed and both the revision and
// the write are skipped.
void LibraryProvider::purgeTombstonedOwnedLibraryRows() {
    if (m_state->historyTombstones.isEmpty())
        return;
    auto unmarked = [this](const SharedList<MediaItem> &list) {
        std::vector<MediaItem> kept;
        kept.reserve(list->size());
        for (const MediaItem &item : *list)
            if (!isHistoryTombstoned(item))
                kept.push_back(item);
        return kept;
    };
    std::vector<MediaItem> keptLocal = unmarked(localMedia);
    if (keptLocal.size() != localMedia->size()) {
        localMedia = shared(std::move(keptLocal));
        // Raised before the new write, so an older write still under way notices the change and
        // saves the purged list. The scheduled write is dropped because the immediate one replaces
        // it.
        ++localMediaRevision;
        cancelPendingLocalMediaPersist();
        detach(persistLocalMediaNow(localMedia), QStringLiteral("persist"));
    }
    std::vector<MediaItem> keptHistory = unmarked(history);
    if (keptHistory.size() != history->size()) {
        history = shared(std::move(keptHistory));
        ++historyRevision;
        cancelPendingHistoryPersist();
        // The continue-watching cache may still hold purged rows, so it is dropped along with its
        // hash.
        m_state->continueWatchingCache.reset();
        m_state->continueWatchingHash = -1;
        detach(persistHistoryNow(history), QStringLiteral("persist"));
    }
}

// Runs the reload and its follow-up in a fixed order: record the state before, load, rebuild the
// network if needed, prune, compare, notify. After each wait the library is checked again, and the
// function ends quietly if it is gone.
QCoro::Task<> LibraryProvider::reloadAfterSync(QStringList sections) {
    QPointer<LibraryProvider> self(this);
    const QString tag = QStringLiteral("sync");
    Stopwatch total(*m_clock);
    const bool all = sections.isEmpty();
    const bool sourcesReloaded = all || sections.contains(QStringLiteral("sources"));
    const bool proxyReloaded = all || sections.contains(QStringLiteral("proxySettings"));
    const bool channelsTouched = sourcesReloaded || sections.contains(QStringLiteral("favoriteChannels")) ||
                                 sections.contains(QStringLiteral("recentChannels"));
    bool idsChanged = false;
    std::exception_ptr failure;
    {
        QuietScope quiet(*this);
        try {
            // The stamp, ids and fingerprint must be taken before the reload, since it overwrites
            // the lists they are compared with.
            const std::uint64_t contentBefore = homeShelfContentStamp();
            const QSet<QString> idsBefore = sourceIdSet(sources().list());
            const std::uint64_t fingerprintBefore = sourcesFingerprint(sources().list());
            if (sourcesReloaded) {
                // Caches that hang on the source list.
                m_state->liveChannelsCache.reset();
                m_state->liveGroupCountsCache.reset();
                m_state->liveGroupNamesCache.reset();
                m_state->onNowCache.reset();
            }

            Stopwatch loadWatch(*m_clock);
            co_await reloadSyncableSections(sections);
            if (!self || m_disposed)
                co_return;
            // Loading the section changed only the settings field, so the clients and the torrent
            // streams are brought in line here.
            if (proxyReloaded) {
                co_await rebuildNetworkClients();
                if (!self || m_disposed)
                    co_return;
                m_torrentStreams->applyProxySettings(proxySettings);
            }
            // Gives the event loop a turn between loading and pruning.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!self || m_disposed)
                co_return;
            const qint64 loadMs = loadWatch.elapsedMs();

            // Toggling a source changes the fingerprint though the set of ids stays the same, so
            // visibility has its own revision.
            if (sourcesFingerprint(sources().list()) != fingerprintBefore)
                ++sourceVisibilityRevision;

            Stopwatch pruneWatch(*m_clock);
            purgeTombstonedOwnedLibraryRows();
            const QSet<QString> idsAfter = sourceIdSet(sources().list());
            if (sourcesReloaded) {
                std::vector<MediaItem> kept;
                // Drops items whose source no longer exists; items without a source id are kept.
                // The catalogue is replaced and saved only if something was dropped.
                for (const MediaItem &item : *catalog)
                    if (!item.sourceId || idsAfter.contains(*item.sourceId))
                        kept.push_back(item);
                if (kept.size() != catalog->size()) {
                    catalog = shared(kept);
                    LibraryStore store = *m_store;
                    detach(store.saveCatalog(std::move(kept)), tag);
                }
            }
            // Equal size plus containment means equal sets. Going from {a, b} to {a} differs in
            // size; going from {a, b} to {a, c} has the same size but fails the containment test.
            idsChanged = idsBefore.size() != idsAfter.size() || !idsBefore.contains(idsAfter);
            if (sourcesReloaded && liveDbActive) {
                // If the listing fails, the former liveSourceIds stay in place and the reload goes
                // on.
                try {
                    liveSourceIds = co_await m_liveDb->listSourceIds();
                } catch (...) {
                }
                if (!self || m_disposed)
                    co_return;
            }
            const qint64 pruneMs = pruneWatch.elapsedMs();

            const bool contentChanged = homeShelfContentStamp() != contentBefore;
            if (contentChanged)
                invalidateHomeShelfCaches();
            if (sourcesReloaded || idsChanged) {
                m_sourcesKnown = true;
                pruneHomeShelfSnapshotToVisibleSources();
            }
            KivoLog::i(tag, QStringLiteral(
                                "reloadAfterSync in %1ms loadMs=%2 pruneMs=%3 contentChanged=%4 sections=%5")
                                .arg(total.elapsedMs())
                                .arg(loadMs)
                                .arg(pruneMs)
                                .arg(contentChanged ? QStringLiteral("true") : QStringLiteral("false"))
                                .arg(all ? QStringLiteral("all") : sections.join(QLatin1Char(','))));
            // With an equal content stamp there is no notification from here; the signal below is
            // still emitted.
            if (contentChanged)
                notifyListenersAfterIdle();
            else
                KivoLog::i(tag, QStringLiteral("reloadAfterSync skip notify (content unchanged)"));
        } catch (...) {
            // Kept for later so that the signal goes out even after a failure; the caller gets the
            // exception afterwards. idsChanged stays false if the failure came before the
            // comparison.
            failure = std::current_exception();
        }
    }
    if (!self || m_disposed)
        co_return;
    emit syncedSectionsReloaded(sections, sourcesReloaded, idsChanged, channelsTouched);
    if (failure)
        std::rethrow_exception(failure);
}

// Removes the marks for both the id and the URL, since either one is enough to hide an item. If
// neither was present, nothing is assigned or written.
QCoro::Task<> LibraryProvider::clearHistoryTombstone(QString id, QString url) {
    QMap<QString, DateTime> marks = m_state->historyTombstones;
    bool removed = marks.remove(id.trimmed()) > 0;
    // The removal stands left of the "or" so that it runs even when the id mark was already found.
    if (const std::optional<QString> key = historyUrlTombstoneKey(url))
        removed = marks.remove(*key) > 0 || removed;
    if (!removed)
        co_return;
    m_state->historyTombstones = marks;
    co_await m_store->saveHistoryDeleted(marks);
}

} // namespace kivo
