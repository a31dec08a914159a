#pragma once

#include "compat/defer_notify.h"
#include "core/clock.h"
#include "core/date_time.h"
#include "models/display_settings.h"
#include "models/live_listing.h"
#include "models/metadata_settings.h"
#include "models/playback_preferences.h"
#include "models/proxy_settings.h"
#include "models/skip_segment_settings.h"
#include "models/track_language_settings.h"
#include "providers/library/sources/source_sync_options.h"
#include "services/background/interactive_work_gate.h"
#include "services/network/http_client.h"
#include "services/network/network_settings.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class AgentSyncTrigger;
class AppLocalizations;
class BackgroundActionQueue;
class CastService;
class Completion;
class DownloadManager;
class EpgProgramDb;
struct EpgProgram;
struct LiveOnNowEntry;
class EpgReminderService;
class ForYouRemoteEnricher;
class HttpClient;
class KivoImageCache;
class LibraryDownloads;
class LibraryLive;
class LibraryGuide;
class LibraryStore;
class LibrarySources;
class LibraryVod;
class LibrarySyncStatusTick;
class LiveChannelDb;
struct SourceKindStepResult;
struct SourceSyncRun;
class LocalRecommender;
class ParentalLockProvider;
class PreferenceStore;
class SecureStore;
class SyncSchedulerState;
class TmdbClient;
class TmdbLocalDiscovery;
class TorrentStreamService;
class VodCatalogDb;
struct HomeShelfSnapshot;
struct IptvCategory;
struct IptvSource;
struct LibraryState;
struct MediaItem;
struct ProxyProbeResult;
struct DetectedXtreamUrl;
struct RemotePeek;
enum class HomeContentType;
enum class MediaOrigin;

// Clients of later subsystems; their owners supply the builders.
class BetaseriesClient;
class CustomCatalogClient;
class JellyfinClient;
class PlexAccountClient;
class PlexClient;
class SegmentResolver;
class SerializdClient;
class SimklClient;
class StalkerClient;
class SyncClient;
class TraktClient;
class XtreamClient;

// A list shared between readers; "the same list" means the same pointer.
template <typename T> using SharedList = std::shared_ptr<const std::vector<T>>;

template <typename T> SharedList<T> makeSharedList(std::vector<T> items = {}) {
    return std::make_shared<const std::vector<T>>(std::move(items));
}

// One platform connectivity answer per network interface.
enum class ConnectivityResult { none, wifi, ethernet, mobile, vpn, other };

// A sync-worker client of one source: whether it holds a worker process now,
// and closing it.
class SourceSyncClient {
public:
    virtual ~SourceSyncClient() = default;
    virtual bool hasWorkerProcess() const = 0;
    virtual QCoro::Task<> close() = 0;
};

// The work-state record journalled with UI stalls.
struct LibraryWorkDebugSnapshot {
    QString route;
    QString stallPhase;
    qint64 yieldAgeMs = 0;
    bool foreground = true;
    bool shellActive = true;
    bool thawing = false;
    bool quiet = false;
    QString syncPhase;
    QStringList playlistIds;
    QStringList guideIds;
    QStringList vodIds;
    QStringList liveIds;
    QStringList deepIds;
    std::optional<QString> status;

    QString toLogLine() const;
    // Ids cut to their first 8 characters, sorted.
    static QStringList shortIds(const QSet<QString> &ids);
};

// The HTTP clients of one library, all built from one direct client and,
// with the proxy on, one proxied client. Replaced as a whole on every rebuild.
struct LibraryHttpClients {
    std::shared_ptr<HttpClient> direct;
    // The proxied client (wrapped in the fallback client), or the direct one.
    std::shared_ptr<HttpClient> proxied;
    // Prioritised on the library's interactive work gate.
    std::shared_ptr<HttpClient> sources;
    std::shared_ptr<HttpClient> catalogs;
    std::shared_ptr<HttpClient> mediaServers;
    // Straight to their scope client, without the gate.
    std::shared_ptr<HttpClient> metadata;
    std::shared_ptr<HttpClient> downloads;
};

// How the clients of later subsystems are made on a scoped HTTP client.
struct LibraryClientBuilders {
    template <typename T> using Builder = std::function<std::shared_ptr<T>(std::shared_ptr<HttpClient>)>;
    Builder<CustomCatalogClient> customCatalog;
    Builder<XtreamClient> xtream;
    Builder<StalkerClient> stalker;
    Builder<SimklClient> simkl;
    Builder<TraktClient> trakt;
    Builder<SerializdClient> serializd;
    Builder<BetaseriesClient> betaseries;
    Builder<SegmentResolver> segments;
    Builder<JellyfinClient> jellyfin;
    Builder<JellyfinClient> emby;
    Builder<PlexClient> plex;
    Builder<PlexAccountClient> plexAccount;
    // Runs after every rebuild of the clients (the tracker and TMDB
    // enrichers of the catalogue group).
    std::function<void()> wireEnrichers;
};

// What the composition root hands a library besides the profile.
struct LibraryProviderOptions {
    Clock *clock = nullptr;           // the system clock when null
    PreferenceStore *prefs = nullptr; // the process-wide stores when null
    SecureStore *secure = nullptr;
    NetworkSettings network = NetworkSettings::fromEnvironment();
    // The 10-foot TV layout is on (the desktop UI is off).
    bool tvLayout = false;
    LibraryClientBuilders clients;
    // The artwork cache (the process-wide one when null): it downloads
    // through the metadata scope client and is throttled until the home
    // reveal settles.
    KivoImageCache *imageCache = nullptr;
    // The guide reminder service (the process-wide one when null).
    EpgReminderService *reminders = nullptr;
    // The serial catalogue sync queue; without it no sync job counts as running.
    const SyncSchedulerState *syncScheduler = nullptr;
    // The sync-worker client of guide and live dump jobs; by default one that
    // starts the running program as the worker.
    std::function<std::shared_ptr<SyncClient>()> guideSyncClient;
    // Registers the stall listener and the stall hints; off in unit tests
    // that run several libraries at once.
    bool watchUiStalls = true;
};

// The small second notifier of a library: per-source sync status texts.
class LibrarySyncStatusTick : public DeferNotifyIfBuilding {
    Q_OBJECT
public:
    explicit LibrarySyncStatusTick(QObject *parent = nullptr) : DeferNotifyIfBuilding(parent) {}
    // Notifies only when someone listens.
    void tick();
    void dispose() { m_disposed = true; }
    bool isDisposed() const { return m_disposed; }

protected:
    bool notifyDisposed() const override { return m_disposed; }

private:
    bool m_disposed = false;
};

// The library of one profile: its sources, catalogue, lists, settings and
// the clients and databases that hold its data. Screens read it and listen
// to changed(); its operations are spread over the topic files in
// providers/library/. Everything runs on the UI thread; every operation
// checks after each wait that the library was not disposed meanwhile.
class LibraryProvider : public DeferNotifyIfBuilding {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoadingValue NOTIFY changed)
    Q_PROPERTY(QString error READ errorValue NOTIFY changed)
    Q_PROPERTY(int syncStatusRevision READ syncStatusRevisionValue NOTIFY changed)
    Q_PROPERTY(int liveDbRevision READ liveDbRevisionValue NOTIFY changed)
    Q_PROPERTY(int vodDbRevision READ vodDbRevisionValue NOTIFY changed)
    Q_PROPERTY(int epgRevision READ epgRevisionValue NOTIFY changed)
    Q_PROPERTY(int homeShelfSnapshotRevision READ homeShelfSnapshotRevision NOTIFY changed)
    Q_PROPERTY(int sourceAppearanceRevision READ sourceAppearanceRevisionValue NOTIFY changed)

public:
    // Write-behind sections, in flush order.
    enum class PersistTarget { catalog, localMedia, history, detailsCache, segmentCache };

    static constexpr std::int64_t kPersistDelayMs = 5000;
    static constexpr std::int64_t kSoftPersistDelayMs = 45000;
    static constexpr std::int64_t kPersistRetryMaxMs = 300000;
    static constexpr std::int64_t kHomeRevealTimeoutMs = 14000;
    static constexpr std::int64_t kPostRevealDelayMs = 700;
    static constexpr std::int64_t kDeferredPauseMs = 48;
    static constexpr std::int64_t kPostHydrateSettleMs = 4000;
    static constexpr std::int64_t kPostHydrateIndexDelayMs = 2000;
    static constexpr int kSnapshotShelfCap = 18;
    static constexpr int kSnapshotLiveCap = 12;
    static constexpr int kPaintShelfWindow = 24;
    static constexpr int kPaintLiveWindow = 12;

    // Reads nothing and cannot fail: the bootstrap reads the stores.
    LibraryProvider(std::optional<HomeShelfSnapshot> snapshot, QString profileId,
                    LibraryProviderOptions options = {}, QObject *parent = nullptr);
    ~LibraryProvider() override;

    // Releases everything in a fixed order; the library is unusable after it.
    void dispose();
    bool isDisposed() const { return m_disposed; }
    const QString &profileId() const { return m_profileId; }
    Clock &clock() const { return *m_clock; }
    // The 10-foot TV layout is on.
    bool tvLayout() const { return m_options.tvLayout; }

    // ---- Hooks set by the app shell and the playback provider.
    std::function<std::optional<QString>()> readCatalogLocale;
    std::function<std::optional<QStringList>()> readPreferredContentLocales;
    QPointer<ParentalLockProvider> parentalLock;
    std::function<QCoro::Task<bool>()> torrentVpnTipPrompt;
    std::function<void(bool urgent)> onSyncableChange;
    // Set while the player holds an item; background work of the live side
    // waits meanwhile. Use setPlaybackActive so paused work resumes after play.
    bool playbackActive = false;
    void setPlaybackActive(bool active);
    // The sync of one source, set by the sources group; while it is unset a
    // requested sync fails.
    std::function<QCoro::Task<>(QString sourceId, SourceSyncOptions options)> syncSourceHook;

    // ---- Library content. Lists are replaced, never changed in place.
    SharedList<MediaItem> catalog;
    SharedList<MediaItem> localMedia;
    SharedList<MediaItem> history;
    SharedList<MediaItem> watchlist;
    SharedList<IptvCategory> categories;
    QStringList favoriteChannelIds;
    QStringList favoriteCategoryIds;
    QStringList recentChannelIds;

    // ---- Settings of the profile.
    ProxySettings proxySettings;
    std::optional<QString> proxyFailureHost;
    std::optional<QString> proxyFailureMessage;
    bool proxyFailureIsAuth = false;
    bool isLoading = true;
    bool onboardingCompleted = false;
    bool torrentVpnTipSeen = false;
    std::optional<QString> error;
    std::optional<QString> syncStatusMessage;
    MetadataSettings metadataSettings;
    DisplaySettings displaySettings;
    SkipSegmentSettings skipSettings;
    TrackLanguageSettings trackLanguageSettings;
    MediaServerStreamQuality mediaServerStreamQuality = MediaServerStreamQuality::original;
    bool softwareVideoDecoder = false;
    bool castServerTranscodeFallback = false;
    LiveScrubMode liveScrubMode = LiveScrubMode::timeline;
    LiveQualityMode liveQualityMode = LiveQualityMode::automatic;
    QList<double> cyclePlaybackSpeeds;

    // ---- Revisions: readers rebuild only when one moved.
    int liveDbRevision = 0;
    int vodDbRevision = 0;
    int epgRevision = 0;
    int syncStatusRevision = 0;
    int sourceAppearanceRevision = 0;
    int sourceVisibilityRevision = 0;
    int localMediaRevision = 0;
    int historyRevision = 0;

    // ---- Database and sync state read by the groups.
    bool liveDbActive = false;
    QSet<QString> liveSourceIds;
    QSet<QString> syncingSourceIds;
    QSet<QString> deepSyncingSourceIds;
    QSet<QString> deepSyncedSourceIds;
    QSet<QString> epgLoadingSourceIds;
    QSet<QString> vodPrefetchingSourceIds;
    QSet<QString> livePrefetchingSourceIds;
    QString debugSyncPhase = QStringLiteral("-");
    bool appForeground = true;
    bool desktopShellActive = true;
    bool shellThawing = false;

    // The records of LibraryState (trackers, caches, reminders, guide caches).
    LibraryState &state() { return *m_state; }
    const LibraryState &state() const { return *m_state; }

    // ---- Owned services.
    LibraryStore &store() const { return *m_store; }
    LiveChannelDb &liveDb() const { return *m_liveDb; }
    VodCatalogDb &vodDb() const { return *m_vodDb; }
    EpgProgramDb &epgDb() const { return *m_epgDb; }
    BackgroundActionQueue &backgroundQueue() const { return *m_backgroundQueue; }
    InteractiveWorkGate &interactiveGate() const { return *m_interactiveGate; }
    TorrentStreamService &torrentStreams() const { return *m_torrentStreams; }
    CastService &castService() const { return *m_castService; }
    LibrarySyncStatusTick &syncStatusTick() const { return *m_syncStatusTick; }
    ForYouRemoteEnricher &forYouRemote() const { return *m_forYouRemote; }
    TmdbLocalDiscovery &tmdbDiscovery() const { return *m_tmdbDiscovery; }
    LocalRecommender &recommender() const { return *m_recommender; }
    EpgReminderService &reminders() const { return *m_reminders; }
    KivoImageCache &imageCache() const { return *m_imageCache; }
    // Watches the trigger file once the deferred bootstrap is done.
    AgentSyncTrigger *agentSyncTrigger() const { return m_agentSyncTrigger.get(); }
    // Per-source sync-worker clients the library created; dispose closes them.
    QHash<QString, std::shared_ptr<SourceSyncClient>> &syncClients() { return m_syncClients; }

    // ---- Notifications.
    // Delivers nothing while quiet; one notification raised while quiet is
    // delivered when the last quiet section ends.
    void notifyListeners();
    // Coalesces a burst into one notification at idle priority.
    void notifyListenersAfterIdle();
    // Gets through a quiet section.
    void notifyPierceQuiet();
    bool uiQuiet() const { return m_quietDepth > 0; }
    int quietDepth() const { return m_quietDepth; }

    // Holds ordinary notifications back while it lives; nests.
    class QuietScope {
    public:
        explicit QuietScope(LibraryProvider &library);
        ~QuietScope();
        QuietScope(const QuietScope &) = delete;
        QuietScope &operator=(const QuietScope &) = delete;

    private:
        QPointer<LibraryProvider> m_library;
    };

    // The thaw after a return to the foreground ends: an owed notification
    // is delivered and the status tick runs.
    void endShellThaw();

    // ---- Diagnostics and locale.
    // Journals what the profile has configured (tag "sources"): at every
    // bootstrap, and for other reasons only when the line changed.
    void logSourcesFeatureSummary(const QString &reason);
    LibraryWorkDebugSnapshot debugWorkSnapshot() const;
    void onUiStallDetected(qint64 gapMs, const QString &phase);
    QString stallDesktopHints() const;
    std::optional<QString> catalogLocaleParam() const;
    QStringList preferredContentLangs() const;
    AppLocalizations uiL10n() const;
    // Memory pressure: drops the guide caches; does not notify.
    void dropTransientMemoryCaches();
    // A connectivity event; a repeat of the previous one is ignored.
    void handleConnectivityChange(const QList<ConnectivityResult> &results);
    // Cancels opportunistic background work; gives the number dropped.
    int dropOpportunisticIdle(const QString &reason);
    int idleGeneration() const { return m_idleGeneration; }
    static const QSet<QString> &opportunisticIdleLabels();

    // User-facing work: runs inside the interactive work gate so its HTTP
    // requests go before background ones.
    template <typename F> auto runUserFacing(F action) -> decltype(action());

    // ---- Network clients and settings.
    const LibraryHttpClients &http() const { return m_http; }
    std::shared_ptr<HttpClient> httpClientFor(ProxyTrafficScope scope) const;
    std::shared_ptr<TmdbClient> tmdb() const { return m_tmdb; }
    std::shared_ptr<CustomCatalogClient> customCatalog() const { return m_customCatalog; }
    std::shared_ptr<XtreamClient> xtream() const { return m_xtream; }
    std::shared_ptr<StalkerClient> stalker() const { return m_stalker; }
    std::shared_ptr<SimklClient> simkl() const { return m_simkl; }
    std::shared_ptr<TraktClient> trakt() const { return m_trakt; }
    std::shared_ptr<SerializdClient> serializd() const { return m_serializd; }
    std::shared_ptr<BetaseriesClient> betaseries() const { return m_betaseries; }
    std::shared_ptr<SegmentResolver> segments() const { return m_segments; }
    std::shared_ptr<JellyfinClient> jellyfin() const { return m_jellyfin; }
    std::shared_ptr<JellyfinClient> emby() const { return m_emby; }
    std::shared_ptr<PlexClient> plex() const { return m_plex; }
    std::shared_ptr<PlexAccountClient> plexAccount() const { return m_plexAccount; }
    const std::shared_ptr<HttpClient> &ownedBaseHttpClient() const { return m_ownedBaseHttpClient; }
    const std::shared_ptr<HttpClient> &ownedProxyHttpClient() const { return m_ownedProxyHttpClient; }
    int networkRebuilds() const { return m_networkRebuilds; }

    QCoro::Task<> rebuildNetworkClients();
    void attachScopedHttpClients(std::shared_ptr<HttpClient> direct, std::shared_ptr<HttpClient> proxied);
    void closeOwnedHttpClients();
    void onProxyHandshakeFailure(const QString &host, std::exception_ptr error);
    QCoro::Task<ProxyProbeResult> testProxyConnection(ProxySettings settings);
    void clearProxyFailure();
    QCoro::Task<> saveProxySettings(ProxySettings settings);
    QCoro::Task<> saveTrackLanguageSettings(TrackLanguageSettings settings);
    QCoro::Task<> saveDisplaySettings(DisplaySettings settings);
    QCoro::Task<> saveSkipSettings(SkipSegmentSettings settings);
    QCoro::Task<> setCyclePlaybackSpeeds(QList<double> speeds);
    QCoro::Task<> saveCastServerTranscodeFallback(bool on);
    QCoro::Task<> saveSoftwareVideoDecoder(bool on);
    QCoro::Task<> saveBrowsePanelCollapsed(bool collapsed);
    QCoro::Task<bool> loadBrowsePanelCollapsed();
    QCoro::Task<bool> maybePromptTorrentVpnTip();
    QCoro::Task<> markTorrentVpnTipSeen();

    // ---- Write-behind.
    void schedulePersist(PersistTarget target);
    void scheduleSoftPersist(PersistTarget target);
    QCoro::Task<> flushPendingWrites();
    void stopPersistTimersIfIdle();
    void cancelPendingLocalMediaPersist();
    void cancelPendingHistoryPersist();
    QCoro::Task<> persistLocalMediaNow(SharedList<MediaItem> items);
    QCoro::Task<> persistHistoryNow(SharedList<MediaItem> items);
    void noteSyncableChange(bool urgent = false);
    const std::vector<PersistTarget> &dirtyPersistTargets() const { return m_dirtyPersistTargets; }
    bool persistTimerActive() const { return m_persistTimer.active(); }
    bool softPersistTimerActive() const { return m_softPersistTimer.active(); }
    bool persistRetryActive() const { return m_persistRetryTimer.active(); }
    bool catalogSaveDeferred() const { return m_catalogSaveDeferred; }
    // Marks the catalogue owed without scheduling (changed in place).
    void deferCatalogSave() { m_catalogSaveDeferred = true; }
    QCoro::Task<> reloadSyncableSections(QStringList sections);
    // After a profile sync changed sections on disk: reloads them quietly
    // and notifies once, only when the home content changed.
    QCoro::Task<> reloadAfterSync(QStringList sections);
    // Whether the history entry of the item was deleted: by its id or, for
    // items the profile holds itself (files, links, torrents, downloads),
    // by the deletion mark of its play address.
    bool isHistoryTombstoned(const MediaItem &item) const;
    // "url:" and the trimmed address; nothing for a blank one.
    static std::optional<QString> historyUrlTombstoneKey(const QString &playUrl);
    // Removes the deletion marks of the id and of the address; stores them
    // when one was removed.
    QCoro::Task<> clearHistoryTombstone(QString id, QString url);
    // Local-media and history rows with a deletion mark go; each changed
    // list is written at once, without waiting. Does not notify.
    void purgeTombstonedOwnedLibraryRows();
    // Leaving for the background flushes; returning resumes the queue.
    void setAppForeground(bool foreground);
    static QString persistTargetName(PersistTarget target);

    // ---- Home-shelf snapshot.
    struct HomeShelfPaint {
        QList<MediaItem> continueWatching, watching, movies, series, forYou, myList, trending, popular,
            recentLive;
        bool watchLive = false;
        QList<HomeContentType> typeOrder;
    };
    void noteHomeShelfPaint(const HomeShelfPaint &paint);
    // Changes whenever anything a home shelf shows may have changed (history
    // head, watchlist, previews, list lengths, sources, pinned channels,
    // downloads, cover orientation, SIMKL shelf, discovery, parental lock,
    // snapshot); compared within one run only.
    std::uint64_t homeShelfContentStamp() const;
    // 0 for an empty SIMKL watching shelf, else a hash of its (id, progress).
    std::uint64_t simklWatchingShelfStamp() const;
    // Drops every cached home-shelf list so its next read builds it again.
    void invalidateHomeShelfCaches();

    std::shared_ptr<const HomeShelfSnapshot> homeShelfSnapshot() const;
    std::shared_ptr<const HomeShelfSnapshot> heldHomeShelfSnapshot() const { return m_homeShelfSnapshot; }
    void applyHomeShelfSnapshot(const HomeShelfSnapshot &snapshot);
    void scheduleHomeShelfSnapshotPersist();
    QCoro::Task<> persistHomeShelfSnapshotNow();
    void clearHomeShelfSnapshot();
    void pruneHomeShelfSnapshotToVisibleSources();
    bool homeSnapshotItemAllowed(const MediaItem &item) const;
    static QList<MediaItem> leanShelfItems(const QList<MediaItem> &items, int cap = kSnapshotShelfCap);
    int homeShelfSnapshotRevision() const { return m_homeShelfSnapshotRevision; }
    bool sourcesKnown() const { return m_sourcesKnown; }
    void setSourcesKnown(bool known) { m_sourcesKnown = known; }
    // Called with the movie, series, for-you, my-list, trending and popular
    // items of every paint (family hydration of the catalogue group).
    std::function<void(const QList<MediaItem> &)> enqueueHomeFamilyHydrate;
    // Takes over live channels still found in the stored catalogue (the live
    // group); without it they stay in the file.
    std::function<QCoro::Task<>(std::vector<MediaItem>)> moveLiveItemsToDb;
    // Whether on-demand items of a source may be listed, and whether a
    // source's content is visible; by default: enabled, not hidden by the
    // parental lock, and known once the sources are known.
    bool isListedVodSourceVisible(const QString &sourceId) const;
    bool isSourceContentVisible(const QString &sourceId) const;
    const IptvSource *sourceById(const QString &sourceId) const;

    // ---- Bootstrap.
    QCoro::Task<> bootstrap();
    QCoro::Task<> waitUntilHomeRevealSettled();
    void markHomeRevealSettled(const QString &reason);
    bool homeRevealSettled() const { return m_homeRevealSettled; }
    bool postRevealWorkArmed() const { return m_postRevealWorkArmed; }
    QCoro::Task<> completeOnboarding();
    QCoro::Task<std::vector<MediaItem>> purgeDemoSamples(std::vector<MediaItem> local);
    // " slowest=<label>:<ms>ms" for the slowest of the timed loads (the
    // first of equal times) when it took 100 ms or more, else empty.
    static QString slowestLoadSuffix(const std::vector<std::pair<QString, qint64>> &timings);

    // ---- Follow-ups after the VOD cache hydrated (from disk or the database).
    // 4 s later the search text and the tracker relinks start; 2 s after that
    // the group and variant indexes, unless the user is busy: then they are
    // owed until the shell is idle again.
    void schedulePostHydrateFollowups();
    void runPostHydrateIndexes();
    // Runs owed indexes once the shell is idle, no manual sync holds the
    // focus, no sync job runs and no guide loads. Called when a guide reload
    // ends, the window becomes active, a thaw ends or a focus hold ends.
    void resumePostHydrateIndexesIfNeeded();
    // In front, the window active, no thaw and nothing playing.
    bool allowIdleBackgroundWork() const;
    bool deferredBootstrapDone() const { return m_deferredDone; }


    // ---- Shell state seen by syncs (library_shell.cpp).
    // Window focus (true) and blur (false); a blur is ignored while a manual
    // sync holds the focus.
    void setDesktopShellActive(bool active);
    // At a soft sync's yield point: lets the UI paint and waits up to 2 s for
    // the shell; false when the sync must stop (disposed, or an opportunistic
    // sync whose idle generation moved).
    QCoro::Task<bool> yieldSoftSyncToShell(bool blockUi, int generation, QString reason);
    // Waits, at most 2 s, while interactive work runs.
    QCoro::Task<> yieldToBrowse(QString reason);

    // ---- Stream addresses and source labels (library_stream_urls.cpp).
    // The stored address of an Xtream item with its source's credentials put
    // back; the address unchanged for other items and removed sources.
    QString resolveXtreamStreamUrl(const MediaItem &item) const;
    // A playable link from the item's Stalker portal. Throws "Stalker source
    // not found for this item"; the portal's failures pass through.
    QCoro::Task<QString> resolveStalkerStreamUrl(MediaItem item);
    // The item's own ad tag (an empty one means none), else its source's;
    // only absolute http or https addresses with a host.
    std::optional<QString> vastUrlFor(const MediaItem &item) const;
    // Where an item comes from, as tiles and detail screens name it. Never fails.
    QString sourceLabelFor(const MediaItem &item) const;
    // One of the generic origin labels, in English or the UI language.
    bool isGenericOriginSourceLabel(const QString &label) const;
    // The item's source id when it names a source, else the one source whose
    // catalogue items share its id, stream id or series id.
    std::optional<QString> recoveredSourceIdFor(const MediaItem &item) const;
    // The id of the only enabled source of the origin's type.
    std::optional<QString> soleSourceIdForOrigin(MediaOrigin origin) const;
    // Rebuilds the name and colour indexes when `sources` is another list object.
    void ensureSourceNameIndex() const;
    std::optional<QString> resolvedSourceDisplayName(const QString &sourceId) const;
    std::optional<QString> hostLabelForSourceId(const QString &sourceId) const;
    QString playUrlForSourceLabel(const MediaItem &item) const;
    // The only enabled torrent-minded custom catalogue, for a torrent address
    // that names a tracker.
    std::optional<QString> guessCustomCatalogSourceIdFromPlayUrl(const QString &url) const;
    // The latest history entry of the series' episodes.
    std::optional<MediaItem> resumeEpisodeForSeries(const MediaItem &series) const;
    // History and watchlist entries whose source is gone get the source of
    // the catalogue items they share keys with; true when something was
    // changed and saved. Does not notify.
    QCoro::Task<bool> healOrphanedSourceIds();
    // Source id to stored name and colour, built from `sourceIndexSource`.
    mutable std::optional<QHash<QString, QString>> sourceNameIndex;
    mutable QHash<QString, std::optional<QString>> sourceColorIndex;
    mutable SharedList<IptvSource> sourceIndexSource;

    // ---- Parts, each with the fields only it uses.
    LibrarySources &sources() const { return *m_sources; }
    LibraryLive &live() const { return *m_live; }
    LibraryVod &vod() const { return *m_vod; }
    LibraryDownloads &downloads() const { return *m_downloads; }
    LibraryGuide &guide() const { return *m_guide; }

signals:
    // The deferred start-up phases ended (also on failure).
    void deferredBootstrapFinished();
    // A connectivity event reported a connection (pending removals after
    // watching and scrobbles are flushed by their groups).
    void connectivityRestored();
    // The synced sections were reloaded; the live, VOD and source groups run
    // their prune passes and reload the pinned channels from it.
    void syncedSectionsReloaded(const QStringList &sections, bool sourcesReloaded, bool sourceIdsChanged,
                                bool channelsTouched);
    // The post-reveal work starts (tracker syncs, deep syncs, recommendations
    // of their groups listen to it).
    void postRevealWorkStarted(const QString &reason);
    // The catalogue and tracker groups build the VOD search text and relink
    // the SIMKL shelves, then the Trakt, Plex and Letterboxd lists at low
    // priority.
    void postHydrateSettled();
    // The catalogue group builds the VOD group index (a coalesced rebuild
    // from the VOD database when `useDb`) and the variant index.
    void postHydrateIndexesRequested(bool useDb);

    friend class LibraryLive;
    friend class LibraryLivePins;
    friend class LibrarySources;
    friend class LibraryGuide;

protected:
    bool notifyDisposed() const override { return m_disposed; }
    bool notifyGateClosed() const override { return m_quietDepth > 0; }

private:
    void enterQuiet() { ++m_quietDepth; }
    void leaveQuiet();
    void restartPersistTimer(Clock::Timer &timer, std::int64_t delayMs);
    QCoro::Task<> writeTarget(PersistTarget target);
    void armPostRevealBootstrapWork();
    void wireEnrichers();
    void startAgentSyncTrigger();
    QCoro::Task<> runPostRevealBootstrapWork(QString reason);
    QCoro::Task<> loadHomeShelfSnapshotEarly();
    QCoro::Task<> bootstrapDeferred(bool hadSources);
    QCoro::Task<> closeDatabasesAfterSyncClients(std::vector<std::shared_ptr<SourceSyncClient>> clients);
    void setHeldSnapshot(std::shared_ptr<const HomeShelfSnapshot> snapshot);

    bool isLoadingValue() const { return isLoading; }
    QString errorValue() const { return error.value_or(QString()); }
    int syncStatusRevisionValue() const { return syncStatusRevision; }
    int liveDbRevisionValue() const { return liveDbRevision; }
    int vodDbRevisionValue() const { return vodDbRevision; }
    int epgRevisionValue() const { return epgRevision; }
    int sourceAppearanceRevisionValue() const { return sourceAppearanceRevision; }

    QString m_profileId;
    LibraryProviderOptions m_options;
    Clock *m_clock;
    bool m_disposed = false;
    int m_quietDepth = 0;
    bool m_notifyOwedWhileQuiet = false;
    bool m_idleNotifyScheduled = false;
    bool m_notifyOwedAfterThaw = false;
    int m_idleGeneration = 0;
    std::unique_ptr<LibraryState> m_state;
    std::unique_ptr<LibrarySources> m_sources;
    std::unique_ptr<LibraryLive> m_live;
    std::unique_ptr<LibraryVod> m_vod;
    std::unique_ptr<LibraryGuide> m_guide;

    std::unique_ptr<BackgroundActionQueue> m_backgroundQueue;
    std::shared_ptr<InteractiveWorkGate> m_interactiveGate;
    std::unique_ptr<ForYouRemoteEnricher> m_forYouRemote;
    std::unique_ptr<TmdbLocalDiscovery> m_tmdbDiscovery;
    std::unique_ptr<LibrarySyncStatusTick> m_syncStatusTick;
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<LiveChannelDb> m_liveDb;
    std::unique_ptr<VodCatalogDb> m_vodDb;
    std::unique_ptr<EpgProgramDb> m_epgDb;
    std::unique_ptr<LocalRecommender> m_recommender;
    std::unique_ptr<TorrentStreamService> m_torrentStreams;
    std::unique_ptr<LibraryDownloads> m_downloads;
    std::unique_ptr<CastService> m_castService;
    EpgReminderService *m_reminders = nullptr;
    KivoImageCache *m_imageCache = nullptr;
    QHash<QString, std::shared_ptr<SourceSyncClient>> m_syncClients;

    // Network.
    std::shared_ptr<HttpClient> m_ownedBaseHttpClient;
    std::shared_ptr<HttpClient> m_ownedProxyHttpClient;
    LibraryHttpClients m_http;
    std::shared_ptr<TmdbClient> m_tmdb;
    std::shared_ptr<CustomCatalogClient> m_customCatalog;
    std::shared_ptr<XtreamClient> m_xtream;
    std::shared_ptr<StalkerClient> m_stalker;
    std::shared_ptr<SimklClient> m_simkl;
    std::shared_ptr<TraktClient> m_trakt;
    std::shared_ptr<SerializdClient> m_serializd;
    std::shared_ptr<BetaseriesClient> m_betaseries;
    std::shared_ptr<SegmentResolver> m_segments;
    std::shared_ptr<JellyfinClient> m_jellyfin;
    std::shared_ptr<JellyfinClient> m_emby;
    std::shared_ptr<PlexClient> m_plex;
    std::shared_ptr<PlexAccountClient> m_plexAccount;
    int m_networkRebuilds = 0;

    // Connectivity, agent trigger and stall watchdog.
    std::unique_ptr<AgentSyncTrigger> m_agentSyncTrigger;
    std::optional<QList<ConnectivityResult>> m_lastConnectivity;
    int m_stallListenerId = -1;
    int m_stallHintsToken = -1;

    // Write-behind.
    std::vector<PersistTarget> m_dirtyPersistTargets;
    Clock::Timer m_persistTimer;
    Clock::Timer m_softPersistTimer;
    Clock::Timer m_persistRetryTimer;
    int m_persistFailures = 0;
    bool m_catalogSaveDeferred = false;

    // Home-shelf snapshot.
    std::shared_ptr<const HomeShelfSnapshot> m_homeShelfSnapshot;
    std::optional<std::uint64_t> m_homeShelfSnapshotStamp;
    std::optional<std::uint64_t> m_homeShelfSnapshotSavedStamp;
    bool m_homeShelfSnapshotPersistScheduled = false;
    bool m_sourcesKnown = false;
    int m_homeShelfSnapshotRevision = 0;

    // Bootstrap and home reveal.
    bool m_homeRevealSettled = false;
    std::shared_ptr<Completion> m_homeRevealCompleter;
    bool m_postRevealWorkArmed = false;
    Clock::Timer m_postRevealTimer;
    bool m_deferredDone = false;
    std::optional<QString> m_lastFeatureSummary;

    // Sources added before the home reveal, synced once it settles.
};

template <typename F> auto LibraryProvider::runUserFacing(F action) -> decltype(action()) {
    return m_interactiveGate->run(std::move(action));
}

} // namespace kivo
