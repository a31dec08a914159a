// The library holder itself: construction, disposal and notifications.
#include "providers/library_provider.h"

#include "compat/detach.h"
#include "core/bool_text.h"
#include "models/home_shelf_snapshot.h"
#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/history/library_history.h"
#include "providers/library/home/library_home_snapshot.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/library_sources_host.h"
#include "providers/library/library_state.h"
#include "providers/library/live/library_live.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library/search/library_search.h"
#include "providers/library/settings/library_settings.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/trackers/library_tracker_links.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_episodes.h"
#include "providers/library/vod/library_vod_groups.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library/vod/library_vod_prefetch.h"
#include "providers/library/vod/library_vod_shells.h"
#include "providers/library/vod/library_vod_titles.h"
#include "services/background/background_action_queue.h"
#include "services/background/completion.h"
#include "services/cast/cast_service.h"
#include "services/database/epg_program_db.h"
#include "services/database/live_channel_db.h"
#include "services/database/vod_catalog_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/download/download_manager.h"
#include "services/images/kivo_image_cache.h"
#include "services/ingest/vod_ingest_plan.h"
#include "services/iptv/live_ingest_plan.h"
#include "services/iptv/vod_grouping.h"
#include "services/library/agent_sync_trigger.h"
#include "services/network/dns_fallback_http_client.h"
#include "services/network/http_client.h"
#include "services/notifications/epg_reminder_service.h"
#include "services/recommendations/local_recommender.h"
#include "services/storage/library_store.h"
#include "services/torrent/torrent_stream_service.h"

#include <QMetaMethod>
#include <QNetworkInformation>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace kivo {

namespace {

// Builds the library object, joins its parts, takes them down again and decides when listeners
// hear of a change. The constructor makes the parts in dependency order and links those that need
// each other through callbacks that look up the other part when they run. Disposal raises
// m_disposed first, then stops timers, starts the last writes, and closes sync clients ahead of
// the databases. Notifications pass a disposed check and a quiet depth; the idle route adds a thaw
// check and merges bursts through a zero timer.
QString bitText(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Never answers none: an unknown or unlisted medium becomes other. The caller therefore has to
// test for a lost connection before asking for the medium.
ConnectivityResult resultForMedium(QNetworkInformation::TransportMedium medium) {
    switch (medium) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return ConnectivityResult::ethernet;
    case QNetworkInformation::TransportMedium::Cellular:
        return ConnectivityResult::mobile;
    case QNetworkInformation::TransportMedium::WiFi:
        return ConnectivityResult::wifi;
    default:
        return ConnectivityResult::other;
    }
}

} // namespace

// ---- Work snapshot

QStringList LibraryWorkDebugSnapshot::shortIds(const QSet<QString> &ids) {
    QStringList out;
    out.reserve(ids.size());
    for (const QString &id : ids)
        out.append(id.size() > 8 ? id.left(8) : id);
    // A QSet has no fixed iteration order, so without the sort the same ids could be logged
    // differently from one line to the next. Two ids that share their first eight characters stay
    // as two equal entries.
    std::sort(out.begin(), out.end());
    return out;
}

// Keys are separated by spaces and ids within a key by "|", so an empty list shows as a bare key:
// with no on-demand ids and live ids a and b the line has "vod= live=a|b". An absent status is
// written as "-", while an empty one leaves nothing after the equals sign.
QString LibraryWorkDebugSnapshot::toLogLine() const {
    const QString sep = QStringLiteral("|");
    return QStringLiteral("stall=") + stallPhase + QStringLiteral(" yield=") + QString::number(yieldAgeMs) +
           QStringLiteral("ms fg=") + bitText(foreground) + QStringLiteral(" shell=") + bitText(shellActive) +
           QStringLiteral(" thaw=") + bitText(thawing) + QStringLiteral(" quiet=") + bitText(quiet) +
           QStringLiteral(" phase=") + syncPhase + QStringLiteral(" playlist=") + playlistIds.join(sep) +
           QStringLiteral(" epg=") + guideIds.join(sep) + QStringLiteral(" vod=") + vodIds.join(sep) +
           QStringLiteral(" live=") + liveIds.join(sep) + QStringLiteral(" deep=") + deepIds.join(sep) +
           QStringLiteral(" route=") + route + QStringLiteral(" status=") +
           status.value_or(QStringLiteral("-"));
}

// ---- Construction and disposal

LibraryProvider::LibraryProvider(std::optional<HomeShelfSnapshot> snapshot, QString profileId,
                                 LibraryProviderOptions options, QObject *parent)
    : DeferNotifyIfBuilding(parent), m_profileId(std::move(profileId)), m_options(std::move(options)),
      m_clock(m_options.clock ? m_options.clock : &Clock::system()),
      m_liveSettings(std::make_unique<ProfileLiveSettings>(m_options.tvLayout)) {

    // The queue, the gate, the store, the databases and the recommender all run on m_clock, so a
    // clock given in the options drives them together.
    m_backgroundQueue = std::make_unique<BackgroundActionQueue>(*m_clock);
    m_interactiveGate = std::make_shared<InteractiveWorkGate>(*m_clock);
    m_state = std::make_unique<LibraryState>();
    // Only the store gets the "default" name for an empty profile id; the three databases below
    // receive the id as it is, even when empty.
    const QString storeId = m_profileId.isEmpty() ? QStringLiteral("default") : m_profileId;
    m_store = std::make_unique<LibraryStore>(storeId, m_options.prefs, m_options.secure, m_clock);
    m_liveDb = std::make_unique<LiveChannelDb>(m_profileId, *m_clock);
    m_vodDb = std::make_unique<VodCatalogDb>(m_profileId, *m_clock);
    m_epgDb = std::make_unique<EpgProgramDb>(m_profileId, *m_clock);
    m_network = std::make_unique<LibraryNetwork>(*this, m_options.clients, m_options.network,
                                                 m_options.guideSyncClient);
    m_persist = std::make_unique<LibraryPersist>(*this);
    m_home = std::make_unique<LibraryHomeSnapshot>(*this);
    m_lifecycle = std::make_unique<LibraryLifecycle>(*this);
    // The home snapshot is made after m_persist, so it is hooked in here; the callback hands the
    // result of the snapshot write back to the flush.
    m_persist->afterFlush = [this] { return m_home->persistHomeShelfSnapshotNow(); };
    m_vod = std::make_unique<LibraryVod>(*this);
    m_live = std::make_unique<LibraryLive>(*this);
    // m_guide does not exist yet at this point. The callback reads the member when it is called,
    // so it must not run before the guide is made further down.
    m_live->pins().guideNowLookup = [this] { return m_guide->nowPlayingFor(); };
    m_sourcesHost = std::make_unique<LibrarySourcesHost>(*this);
    // The sources part is given references to the clock, store, live database, network, queue,
    // lifecycle, live and on-demand parts, so all of these have to be made before it.
    m_sources =
        std::make_unique<LibrarySources>(m_sourcesHost->holder(),
                                         LibrarySourcesContext{*m_clock, *m_store, *m_liveDb, *m_network,
                                                               *m_backgroundQueue, DisposalToken(m_disposed)},
                                         *m_lifecycle, *m_live, *m_vod);
    LibraryVod &vod = *m_vod;
    m_guide = std::make_unique<LibraryGuide>(*this);
    m_settings = std::make_unique<LibrarySettings>(*this);
    m_network->onProxyHandshakeFailure = [this](const QString &host, std::exception_ptr error) {
        m_settings->onProxyHandshakeFailure(host, error);
    };
    // The guide is younger than the sources part and so cannot go through its constructor as the
    // live and on-demand parts do; it is handed over here instead.
    m_sources->setGuideHooks(*m_guide);
    m_sources->addRemovalListener(*m_live);
    m_sources->addRemovalListener(*m_vod);
    m_sources->addRemovalListener(*m_guide);
    vod.prefetch().flushGuideAfterVod = [this](const QString &sourceId) {
        m_guide->flushPendingEpgAfterVod(sourceId);
    };
    m_search = std::make_unique<LibrarySearch>(*this);
    vod.index().familyOverlayFor = [this](const QString &id) { return m_search->familyOverlayFor(id); };
    m_home->enqueueHomeFamilyHydrate = [this](const QList<MediaItem> &items) {
        m_search->enqueueHomeFamilyHydrate(items);
    };
    // The shared lists start as empty lists rather than null pointers, so readers such as the
    // reload after a sync can dereference them without a check.
    catalog = makeSharedList<MediaItem>();
    localMedia = makeSharedList<MediaItem>();
    historyList = makeSharedList<MediaItem>();
    watchlist = makeSharedList<MediaItem>();
    categories = makeSharedList<IptvCategory>();
    m_recommender = std::make_unique<LocalRecommender>(*m_clock);
    m_torrentStreams = std::make_unique<TorrentStreamService>();
    m_downloads = std::make_unique<LibraryDownloads>(*this);
    // Downloads and the on-demand episodes need each other: downloads ask for the series shell of
    // an episode, and episodes ask for the offline item. Two callbacks settle this without either
    // needing the other at construction.
    m_downloads->seriesShellForEpisode = [this](const MediaItem &episode) {
        return m_vod->shells().seriesShellForEpisode(episode);
    };
    vod.episodes().offlineItemForEpisode = [this](const SeriesEpisode &episode, const MediaItem &series) {
        return m_downloads->offlineItemForEpisode(episode, series);
    };
    m_history = std::make_unique<LibraryHistory>(*this, historyLinksOf(*this));
    // Both records are taken by value and moved on, so the history part works on its own copies
    // and does not depend on how long the caller keeps them.
    vod.titles().applyInboundTrackerEpisodeProgress = [this](MediaItem series, SeriesInfo info) {
        return m_history->applyInboundTrackerEpisodeProgress(std::move(series), std::move(info));
    };
    // A supplied factory has to return a service, since the connection below and dispose() use the
    // pointer directly.
    if (m_options.castService) {
        m_castService = m_options.castService(*m_clock);
    } else {
        CastServiceOptions castOptions;
        castOptions.clock = m_clock;
        m_castService = std::make_unique<CastService>(std::move(castOptions));
    }
    // Reminders and the image cache are borrowed, not owned. Both may be process-wide objects
    // shared with other libraries, so disposal only detaches from the cache and does not delete
    // it.
    m_reminders = m_options.reminders ? m_options.reminders : &EpgReminderService::instance();
    m_imageCache = m_options.imageCache ? m_options.imageCache : &KivoImageCache::instance();

    m_trackerLinks = std::make_unique<LibraryTrackerLinks>(*this);

    // Started once the proxy-failure hook and the settings part behind it are in place, so a
    // handshake failure reported from here on finds its handler.
    m_network->start();

    // Download changes take the idle route, so many in one turn of the event loop cost one
    // notification. Cast changes are passed on at once unless the library is quiet.
    connect(&m_downloads->manager(), &DownloadManager::changed, this, [this] { notifyListenersAfterIdle(); });
    connect(m_castService.get(), &CastService::changed, this, [this] { notifyListeners(); });

    // Qt returns null here when no network information backend has been loaded; the library then
    // gets no connectivity reports from this block.
    if (QNetworkInformation *info = QNetworkInformation::instance()) {
        auto report = [this, info] {
            // Tested first because the medium alone cannot express a lost connection. Disconnected
            // reports none; any other reachability, unknown included, reports the medium, such as
            // ethernet.
            if (info->reachability() == QNetworkInformation::Reachability::Disconnected)
                m_network->handleConnectivityChange({ConnectivityResult::none});
            else
                m_network->handleConnectivityChange({resultForMedium(info->transportMedium())});
        };
        // Both signals are needed: a move from Wi-Fi to cellular can change the medium while
        // reachability stays the same.
        connect(info, &QNetworkInformation::reachabilityChanged, this, report);
        connect(info, &QNetworkInformation::transportMediumChanged, this, report);
    }

    m_imageCache->setStartupThrottle(true);
    m_backgroundQueue->setColdStartMode(true);

    // A snapshot without content is ignored. One with content is applied only now, when the parts
    // and the hooks between them exist.
    if (snapshot && snapshot->hasContent())
        m_home->applyHomeShelfSnapshot(*snapshot);

    // Adds, edits and the agent trigger sync through the hook.
    m_sources->installSyncSourceHook();

    if (m_options.watchUiStalls)
        m_lifecycle->watchUiStalls();
}

// The owner may have called dispose() already. When it has not, the call happens in the destructor
// body, where the members it uses are still alive.
LibraryProvider::~LibraryProvider() {
    if (!m_disposed)
        dispose();
}

void LibraryProvider::dispose() {
    if (m_disposed)
        return;
    // Raised before any other step, so a notification or a resumed task that checks the flag
    // during the teardown sees a closed library, and a second call returns at once.
    m_disposed = true;

    m_lifecycle->stopAgentSyncTriggerAndStallHooks();

    m_persist->stopTimers();
    m_lifecycle->cancelPostRevealTimer();
    // These timers belong to several parts, and a late callback would reach state that the steps
    // below close.
    for (Clock::Timer *timer :
         {&m_state->postHydrateTimer, &m_guide->state().epgReloadDebounce, &m_state->vodVariantIndexTimer,
          &m_state->trackerRelinkTimer, &m_history->state().progressNotifyTimer})
        timer->cancel();
    // Callers of a guide reload that will not run now stop waiting.
    if (auto pending = std::exchange(m_guide->state().epgReloadCompleter, nullptr))
        pending->complete();
    m_lifecycle->cancelShellThaw();

    m_lifecycle->releaseHomeRevealWaiters();

    // Undoes what the constructor switched on. The image cache can outlive this library, so the
    // throttle must not stay behind on it.
    m_imageCache->setStartupThrottle(false);
    m_backgroundQueue->setColdStartMode(false);

    // This method cannot wait for a task, so the remaining writes are started here and finish on
    // their own.
    detach(m_persist->flushPendingWrites(), QStringLiteral("library"));

    m_state->pendingRemoveAfterWatch.clear();
    m_network->forgetConnectivity();

    // Both links are cut before the cast service is disposed, so a change signal sent during its
    // disposal no longer reaches this object.
    disconnect(&m_downloads->manager(), nullptr, this, nullptr);
    disconnect(m_castService.get(), nullptr, this, nullptr);
    m_castService->dispose();
    m_sources->disposeSyncStatus();
    // The artwork cache goes back to a client of its own.
    m_imageCache->releaseHttpClient(m_network->http().metadata);
    // Comes after the artwork cache has let go of the metadata client, so the cache is not left
    // holding a closed one.
    m_network->closeOwnedHttpClients();
    detach(m_torrentStreams->stopActive(), QStringLiteral("torrent"));

    // Streamed on-demand replaces stop their writers while the catalogue lives.
    m_vod->dropStreamedVod();
    // Sync-worker clients go before the databases they write to.
    std::vector<std::shared_ptr<SourceSyncClient>> clients;
    // The vector holds its own shared pointers, which keep the clients alive after the network's
    // collection is cleared below.
    for (const auto &client : std::as_const(m_network->syncClients()))
        if (client)
            clients.push_back(client);
    m_network->syncClients().clear();
    // With no client to wait for, the databases can close right away. Otherwise the closing moves
    // to a task, which with two clients closes the first, then the second, then the three
    // databases.
    if (clients.empty()) {
        m_liveDb->close();
        m_vodDb->close();
        m_epgDb->close();
    } else {
        detach(closeDatabasesAfterSyncClients(std::move(clients)), QStringLiteral("library"));
    }
}

LibraryTrackerRelink &LibraryProvider::trackerRelink() const {
    return m_trackerLinks->relink();
}

LibraryTrackerScrobbles &LibraryProvider::trackerScrobbles() const {
    return m_trackerLinks->scrobbles();
}

int LibraryProvider::homeShelfSnapshotRevisionValue() const {
    return m_home->homeShelfSnapshotRevision();
}

// The clients are taken by value so that they live in the coroutine frame until the last close has
// finished. The library itself may be destroyed during any wait, hence the guarded pointer.
QCoro::Task<>
LibraryProvider::closeDatabasesAfterSyncClients(std::vector<std::shared_ptr<SourceSyncClient>> clients) {
    QPointer<LibraryProvider> self(this);
    for (const auto &client : clients) {
        // A close that fails with a standard exception is logged and the loop goes on, so one
        // stuck client does not keep the databases open.
        try {
            co_await client->close();
        } catch (const std::exception &e) {
            KivoLog::w(QStringLiteral("sync"), QStringLiteral("sync client close failed"), errorText(e));
        }
    }
    if (!self)
        co_return; // the owners closed with the library
    self->m_liveDb->close();
    self->m_vodDb->close();
    self->m_epgDb->close();
}

// ---- Notifications

void LibraryProvider::notifyListeners() {
    if (m_disposed)
        return;
    // Any number of calls while quiet leave one flag behind. Three changes inside two nested
    // scopes give a single notification, sent when the outer scope ends.
    if (m_quietDepth > 0) {
        m_notifyOwedWhileQuiet = true;
        return;
    }
    DeferNotifyIfBuilding::notifyListeners();
}

// Takes a different route from notifyListeners(), so the quiet depth tested there does not hold
// this one back.
void LibraryProvider::notifyPierceQuiet() {
    notifyListenersIgnoringGate();
}

// Only the step from 1 to 0 pays the debt; going from 2 to 1 sends nothing, and an extra call at 0
// does not take the depth below zero.
void LibraryProvider::leaveQuiet() {
    if (m_quietDepth > 0)
        --m_quietDepth;
    if (m_quietDepth == 0 && m_notifyOwedWhileQuiet) {
        // Cleared before notifying, so a listener that opens a new quiet scope can record a fresh
        // debt without it being wiped afterwards.
        m_notifyOwedWhileQuiet = false;
        notifyListeners();
    }
}

LibraryProvider::QuietScope::QuietScope(LibraryProvider &library) : m_library(&library) {
    library.enterQuiet();
}

// Runs on every way out of the scope, an exception or an early co_return included, so each entry
// is matched by one exit.
LibraryProvider::QuietScope::~QuietScope() {
    if (m_library)
        m_library->leaveQuiet();
}

// Merges calls into one notification on a later turn of the event loop: five calls in a row start
// one timer and the other four return early.
void LibraryProvider::notifyListenersAfterIdle() {
    if (m_disposed)
        return;
    // During a thaw only the debt is recorded, and this method starts no timer for it.
    if (m_lifecycle->shell().shellThawing) {
        m_notifyOwedAfterThaw = true;
        return;
    }
    if (m_idleNotifyScheduled)
        return;
    m_idleNotifyScheduled = true;
    // The library is the timer's context object, so the callback is dropped if the library is
    // destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Reset before the checks, so that an early return, or a listener that asks again, does
        // not block later scheduling.
        m_idleNotifyScheduled = false;
        if (m_disposed)
            return;
        // Asked a second time because a thaw can begin between the scheduling and this callback.
        if (m_lifecycle->shell().shellThawing) {
            m_notifyOwedAfterThaw = true;
            return;
        }
        // Still subject to the quiet depth, so inside a quiet scope this turns into an owed
        // notification.
        notifyListeners();
    });
}

} // namespace kivo
