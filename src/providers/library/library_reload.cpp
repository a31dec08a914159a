// Syncable-change notes and the reload of synced sections.
#include "providers/library/library_lifecycle.h"
#include "providers/library/sources/library_media_servers.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"

#include "providers/library/downloads/library_downloads.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/home/library_home_snapshot.h"
#include "providers/library/live/library_live.h"
#include "providers/library/persist/library_persist.h"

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

// Reads synced sections back from the store into the running library and reports what changed. The
// reload after a sync holds notifications back, notes the state beforehand, loads the wanted
// sections, prunes what belongs to removed sources, compares with the earlier state and then emits
// one signal. Each section pairs a store load with an assignment that is skipped once the library
// is gone. An empty section list means every section. The library can be destroyed or disposed
// during any wait, so it is checked again before further use.
template <typename T> SharedList<T> reloadedList(std::vector<T> items) {
    return makeSharedList<T>(std::move(items));
}

// A QList cannot be moved into a vector, so its items are copied. As with the other overload, the
// result is a new pointer, which readers take as a different list even when the items are equal.
template <typename T> SharedList<T> reloadedList(QList<T> items) {
    return makeSharedList<T>(std::vector<T>(items.begin(), items.end()));
}

} // namespace

// Does nothing when no hook is set, and a disposed library stays silent so that its teardown
// cannot announce changes.
void LibraryProvider::noteSyncableChange(bool urgent) {
    if (m_disposed || !onSyncableChange)
        return;
    onSyncableChange(urgent);
}

// ---- Reload of synced sections

namespace {

// QCoro tasks start running when they are created, so the load is already under way when it is
// passed in. The guarded pointer is tested after the wait; if the library is gone or disposed, the
// loaded value is dropped. A failed load leaves the old value in place and its exception travels
// on to whoever awaits this task.
template <typename T, typename Assign>
QCoro::Task<> reloadInto(QPointer<LibraryProvider> self, QCoro::Task<T> load, Assign assign) {
    T value = co_await std::move(load);
    if (self && !self->isDisposed())
        assign(*self, std::move(value));
}

} // namespace

// Starts all wanted loads first and waits for them afterwards, so sections whose loads suspend can
// overlap instead of running strictly one after another. Assignments can therefore land in any
// order, and none of them may rely on another section being in place.
QCoro::Task<> LibraryLifecycle::reloadSyncableSections(QStringList sections) {
    QPointer<LibraryProvider> self(&m_library);
    const bool all = sections.isEmpty();
    // A name that matches no test below is ignored without an error. The list {"history"} starts
    // two loads, the entries and their deletion marks, while an empty list starts all of them.
    auto wants = [&](const char *name) { return all || sections.contains(QLatin1String(name)); };
    // A local copy that stays in the coroutine frame until every load started from it has been
    // awaited.
    LibraryStore store = m_library.store();
    using L = LibraryProvider;
    std::vector<QCoro::Task<>> loads;
    if (wants("sources"))
        loads.push_back(reloadInto(self, store.loadSources(),
                                   [](L &l, QList<IptvSource> v) { l.sources().setList(reloadedList(v)); }));
    if (wants("history")) {
        loads.push_back(reloadInto(self, store.loadHistory(), [](L &l, std::vector<MediaItem> v) {
            l.historyList = reloadedList(std::move(v));
            // Raised together with the list, so a load that fails or arrives after disposal leaves
            // both untouched.
            ++l.historyRevision;
        }));
        // Deletion marks travel with the history section but load separately, so one of the two
        // can succeed while the other fails.
        loads.push_back(reloadInto(self, store.loadHistoryDeleted(),
                                   [](L &l, QMap<QString, DateTime> v) { l.state().historyTombstones = v; }));
    }
    if (wants("watchlist"))
        loads.push_back(reloadInto(self, store.loadWatchlist(), [](L &l, std::vector<MediaItem> v) {
            l.watchlist = reloadedList(std::move(v));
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
                                   [](L &l, QList<IptvCategory> v) { l.categories = reloadedList(v); }));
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
        loads.push_back(reloadInto(self, store.loadSkipSettings(), [](L &l, SkipSegmentSettings v) {
            l.playbackSettings().setSkipSegments(v);
        }));
    if (wants("trackLanguages"))
        loads.push_back(
            reloadInto(self, store.loadTrackLanguageSettings(),
                       [](L &l, TrackLanguageSettings v) { l.playbackSettings().setTrackLanguages(v); }));
    if (wants("downloadSettings"))
        loads.push_back(reloadInto(self, store.loadDownloadSettings(),
                                   [](L &l, DownloadSettings v) { l.downloads().state().settings = v; }));
    if (wants("metadataSettings"))
        loads.push_back(reloadInto(self, store.loadMetadataSettings(),
                                   [](L &l, MetadataSettings v) { l.metadataSettings().setValue(v); }));
    if (wants("displaySettings"))
        loads.push_back(reloadInto(self, store.loadDisplaySettings(),
                                   [](L &l, DisplaySettings v) { l.displaySettings().setValue(v); }));
    // Only the stored value changes here. The reload after a sync rebuilds the network clients and
    // passes the proxy to the torrent streams once the loads are done.
    if (wants("proxySettings"))
        loads.push_back(reloadInto(self, store.loadProxySettings(),
                                   [](L &l, ProxySettings v) { l.networkSettings().setProxy(v); }));
    // The store is given a mode that depends on the layout: program on the TV layout, timeline
    // otherwise. The layout is read before the first wait of this method, while the library is
    // certain to exist.
    if (wants("liveScrubMode"))
        loads.push_back(reloadInto(
            self,
            store.loadLiveScrubMode(m_library.tvLayout() ? LiveScrubMode::program : LiveScrubMode::timeline),
            [](L &l, LiveScrubMode v) { l.liveSettings().setLiveScrubMode(v); }));
    if (wants("liveQualityMode"))
        loads.push_back(reloadInto(self, store.loadLiveQualityMode(),
                                   [](L &l, LiveQualityMode v) { l.liveSettings().setLiveQualityMode(v); }));
    if (wants("mediaServerQuality"))
        loads.push_back(
            reloadInto(self, store.loadMediaServerStreamQuality(), [](L &l, MediaServerStreamQuality v) {
                l.playbackSettings().setMediaServerStreamQuality(v);
            }));
    if (wants("cyclePlaybackSpeeds"))
        loads.push_back(reloadInto(self, store.loadCyclePlaybackSpeeds(), [](L &l, QList<double> v) {
            l.playbackSettings().setCyclePlaybackSpeeds(v);
        }));
    if (wants("epgReminders"))
        loads.push_back(reloadInto(self, store.loadEpgReminders(), [](L &l, std::vector<EpgReminder> v) {
            l.guide().state().epgReminders = std::move(v);
        }));
    if (wants("trackerStatuses"))
        loads.push_back(
            reloadInto(self, store.loadTrackerStatuses(), [](L &l, std::vector<TrackerStatusEntry> v) {
                l.state().trackerStatuses = std::move(v);
            }));
    std::exception_ptr firstError;
    // Every load is awaited even after one has failed, because leaving early would destroy the
    // store copy while other loads still use it. If sources fails and watchlist succeeds, the
    // watchlist is still replaced and the sources error is thrown at the end. Of several errors,
    // the first in list order is kept.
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

// Covers id, the two switches and the order of the sources. Swapping two sources or turning one
// off gives a new value; a change to any other field does not. The separator marks where one
// source ends and the next begins.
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

// Ignores order and switches, unlike the fingerprint, so comparing two of these sets shows only
// whether sources were added or removed.
QSet<QString> sourceIdSet(const SharedList<IptvSource> &sources) {
    QSet<QString> ids;
    for (const IptvSource &s : *sources)
        ids.insert(s.id);
    return ids;
}

} // namespace

// A failure does not suppress the signal: the exception is kept, the signal goes out, and only
// then is the exception thrown again. If the library goes away meanwhile, the task ends quietly
// without either.
QCoro::Task<> LibraryLifecycle::reloadAfterSync(QStringList sections) {
    QPointer<LibraryProvider> self(&m_library);
    const QString tag = QStringLiteral("sync");
    Stopwatch total(m_library.clock());
    const bool all = sections.isEmpty();
    const bool sourcesReloaded = all || sections.contains(QStringLiteral("sources"));
    const bool proxyReloaded = all || sections.contains(QStringLiteral("proxySettings"));
    // Reloading the sources counts as touching channels too. These flags describe what was asked
    // for, not whether the data differs: {"recentChannels"} gives channelsTouched true and
    // sourcesReloaded false.
    const bool channelsTouched = sourcesReloaded || sections.contains(QStringLiteral("favoriteChannels")) ||
                                 sections.contains(QStringLiteral("recentChannels"));
    bool idsChanged = false;
    std::exception_ptr failure;
    {
        // The inner block ends this scope before the signal is emitted, so a notification owed
        // from the reload goes out first, and as one instead of one per section.
        LibraryProvider::QuietScope quiet(m_library);
        try {
            // The three earlier values have to be taken before the load, since the load replaces
            // the lists they are computed from.
            const std::uint64_t contentBefore = m_library.home().homeShelfContentStamp();
            const QSet<QString> idsBefore = sourceIdSet(m_library.sources().list());
            const std::uint64_t fingerprintBefore = sourcesFingerprint(m_library.sources().list());
            // The live lists that hang on the source list are read again.
            if (sourcesReloaded)
                m_library.live().dropSourceListCaches();

            Stopwatch loadWatch(m_library.clock());
            co_await reloadSyncableSections(sections);
            // The pointer is tested before m_library is touched, because that reference is invalid
            // once the library has been destroyed. The same order holds after each later wait.
            if (!self || m_library.isDisposed())
                co_return;
            // The loads have already stored the new proxy, so the rebuilt clients and the torrent
            // streams both follow it. An empty section list takes this branch as well, even if the
            // proxy is the same as before.
            if (proxyReloaded) {
                co_await m_library.network().rebuildNetworkClients();
                if (!self || m_library.isDisposed())
                    co_return;
                m_library.torrentStreams().applyProxySettings(m_library.networkSettings().proxy());
            }
            // A zero sleep hands control back to the event loop, so waiting interface events are
            // handled between loading and pruning.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!self || m_library.isDisposed())
                co_return;
            // Besides the section loads, this time includes the rebuild of the network clients and
            // the pause above.
            const qint64 loadMs = loadWatch.elapsedMs();

            // Guarded by the fingerprint so that a reload bringing back the same sources keeps the
            // media-server sessions signed in.
            if (sourcesFingerprint(m_library.sources().list()) != fingerprintBefore) {
                ++m_library.sourceVisibilityRevision;
                // Another device's sources: media-server sessions sign in again.
                m_library.sources().mediaServers().forgetAllSessions();
            }

            Stopwatch pruneWatch(m_library.clock());
            m_library.persist().purgeTombstonedOwnedLibraryRows();
            const QSet<QString> idsAfter = sourceIdSet(m_library.sources().list());
            // Items without a source id are kept; the others stay only while their source is still
            // listed. With source a left, and one item from a, one from b and one without a
            // source, the item from b goes and two remain.
            if (sourcesReloaded) {
                std::vector<MediaItem> kept;
                for (const MediaItem &item : *m_library.catalog)
                    if (!item.sourceId || idsAfter.contains(*item.sourceId))
                        kept.push_back(item);
                // The filter can only remove items, so equal sizes prove that nothing changed. The
                // catalogue then keeps its pointer and is not written again.
                if (kept.size() != m_library.catalog->size()) {
                    // The items are copied here because the same vector is moved into the save two
                    // lines below, which the reload does not wait for.
                    m_library.catalog = reloadedList(kept);
                    LibraryStore store = m_library.store();
                    detach(store.saveCatalog(std::move(kept)), tag);
                }
            }
            // The size test is needed as well as the containment test. From {a, b} to {a}
            // everything left was there before, and only the size tells; from {a, b} to {a, c} the
            // sizes match, and the missing c tells.
            idsChanged = idsBefore.size() != idsAfter.size() || !idsBefore.contains(idsAfter);
            if (sourcesReloaded && m_library.liveDbActive) {
                // When this read fails, the previous liveSourceIds stay in use and the rest of the
                // reload goes on.
                try {
                    m_library.liveSourceIds = co_await m_library.liveDb().listSourceIds();
                } catch (...) {
                }
                if (!self || m_library.isDisposed())
                    co_return;
            }
            const qint64 pruneMs = pruneWatch.elapsedMs();

            // Compared after the pruning, so the effect of removed rows on the home content is
            // counted too.
            const bool contentChanged = m_library.home().homeShelfContentStamp() != contentBefore;
            if (contentChanged)
                m_library.home().invalidateHomeShelfCaches();
            // idsChanged can be true without a sources reload, since the list may have been
            // altered elsewhere while this task was waiting.
            if (sourcesReloaded || idsChanged) {
                m_library.sources().setSourcesKnown(true);
                m_library.home().pruneHomeShelfSnapshotToVisibleSources();
            }
            KivoLog::i(tag, QStringLiteral(
                                "reloadAfterSync in %1ms loadMs=%2 pruneMs=%3 contentChanged=%4 sections=%5")
                                .arg(total.elapsedMs())
                                .arg(loadMs)
                                .arg(pruneMs)
                                .arg(contentChanged ? QStringLiteral("true") : QStringLiteral("false"))
                                .arg(all ? QStringLiteral("all") : sections.join(QLatin1Char(','))));
            // With an unchanged stamp no notification is requested here, though one already held
            // back by the quiet scope is still sent when that scope closes.
            if (contentChanged)
                m_library.notifyListenersAfterIdle();
            else
                KivoLog::i(tag, QStringLiteral("reloadAfterSync skip notify (content unchanged)"));
        } catch (...) {
            // Kept rather than rethrown, so the scope can close and the signal go out first.
            // idsChanged is still false if the error struck before the ids were compared.
            failure = std::current_exception();
        }
    }
    // Checked once more because closing the quiet scope can run listeners, and the block may have
    // ended through an exception after a wait.
    if (!self || m_library.isDisposed())
        co_return;
    // The sections are passed on as received, so receivers must also read an empty list as all
    // sections.
    emit m_library.syncedSectionsReloaded(sections, sourcesReloaded, idsChanged, channelsTouched);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace kivo
