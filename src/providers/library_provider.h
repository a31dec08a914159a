#pragma once

#include "compat/defer_notify.h"
#include "core/clock.h"
#include "models/live_listing.h"
#include "providers/library/library_locale.h"
#include "providers/library/library_provider_types.h"
#include "providers/library/settings/profile_display_settings.h"
#include "providers/library/settings/profile_live_settings.h"
#include "providers/library/settings/profile_metadata_settings.h"
#include "providers/library/settings/profile_network_settings.h"
#include "providers/library/settings/profile_playback_settings.h"
#include "services/background/interactive_work_gate.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

namespace kivo {

class LibraryDownloads;
class LibraryGuide;
class LibraryHistory;
class LibraryHomeSnapshot;
class LibraryLifecycle;
class LibraryLive;
class LibraryPersist;
class LibrarySearch;
class LibrarySettings;
class LibrarySources;
class LibrarySourcesHost;
class LibraryTrackerLinks;
class LibraryTrackerRelink;
class LibraryTrackerScrobbles;
class LibraryVod;

// The library of one profile: its sources, catalogue, lists, settings and
// the clients and databases that hold its data. Screens read it and listen
// to changed(), and to the change signals of the settings objects for the
// settings they show; its operations are spread over the topic files in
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
    Q_PROPERTY(int homeShelfSnapshotRevision READ homeShelfSnapshotRevisionValue NOTIFY changed)
    Q_PROPERTY(int sourceAppearanceRevision READ sourceAppearanceRevisionValue NOTIFY changed)
    Q_PROPERTY(kivo::ProfileDisplaySettings *displaySettings READ displaySettingsObject CONSTANT)
    Q_PROPERTY(kivo::ProfilePlaybackSettings *playbackSettings READ playbackSettingsObject CONSTANT)
    Q_PROPERTY(kivo::ProfileLiveSettings *liveSettings READ liveSettingsObject CONSTANT)
    Q_PROPERTY(kivo::ProfileMetadataSettings *metadataSettings READ metadataSettingsObject CONSTANT)
    Q_PROPERTY(kivo::ProfileNetworkSettings *networkSettings READ networkSettingsObject CONSTANT)

public:
    // Reads nothing and cannot fail: the bootstrap reads the stores.
    LibraryProvider(std::optional<HomeShelfSnapshot> snapshot, QString profileId,
                    LibraryProviderOptions options = {}, QObject *parent = nullptr);
    ~LibraryProvider() override;

    // Releases everything in a fixed order; the library is unusable after it.
    void dispose();
    bool isDisposed() const { return m_disposed; }
    // The flag behind isDisposed(), for parts that keep a token of it.
    const bool &disposedFlag() const { return m_disposed; }
    const QString &profileId() const { return m_profileId; }
    Clock &clock() const { return *m_clock; }
    // The 10-foot TV layout is on.
    bool tvLayout() const { return m_options.tvLayout; }
    // The serial catalogue sync queue, when the root handed one.
    const SyncSchedulerState *syncScheduler() const { return m_options.syncScheduler; }
    // Whether the options let development builds watch the sync trigger file.
    bool agentSyncTriggerAllowed() const { return m_options.agentSyncTrigger; }
    // The connectivity answers of the network checks (the platform's when null).
    ConnectivityProbe *connectivityProbe() const { return m_options.connectivity; }

    // ---- Hooks set by the app shell and the playback provider (the locale
    // hooks are on locale()).
    QPointer<ParentalLockProvider> parentalLock;
    std::function<QCoro::Task<bool>()> torrentVpnTipPrompt;
    std::function<void(bool urgent)> onSyncableChange;
    // Set while the player holds an item; background work of the live side
    // waits meanwhile. Use lifecycle().setPlaybackActive so paused work
    // resumes after play.
    bool playbackActive = false;

    // ---- Library content. Lists are replaced, never changed in place.
    SharedList<MediaItem> catalog;
    SharedList<MediaItem> localMedia;
    // The watch history, newest first; its operations are on history().
    SharedList<MediaItem> historyList;
    SharedList<MediaItem> watchlist;
    SharedList<IptvCategory> categories;
    QStringList favoriteChannelIds;
    QStringList favoriteCategoryIds;
    QStringList recentChannelIds;

    // ---- State of the profile.
    bool isLoading = true;
    std::optional<QString> error;
    std::optional<QString> syncStatusMessage;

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
    QSet<QString> epgLoadingSourceIds;
    QSet<QString> vodPrefetchingSourceIds;
    QSet<QString> livePrefetchingSourceIds;
    QString debugSyncPhase = QStringLiteral("-");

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
    const std::shared_ptr<InteractiveWorkGate> &interactiveGateShared() const { return m_interactiveGate; }
    TorrentStreamService &torrentStreams() const { return *m_torrentStreams; }
    CastService &castService() const { return *m_castService; }
    LocalRecommender &recommender() const { return *m_recommender; }
    EpgReminderService &reminders() const { return *m_reminders; }
    KivoImageCache &imageCache() const { return *m_imageCache; }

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
    // A quiet section that does not fit one scope; QuietScope where it does.
    void enterQuiet() { ++m_quietDepth; }
    void leaveQuiet();
    // A notification owed until the shell thaw ends; the lifecycle takes it then.
    void oweNotifyAfterThaw() { m_notifyOwedAfterThaw = true; }
    bool takeNotifyOwedAfterThaw() { return std::exchange(m_notifyOwedAfterThaw, false); }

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

    // User-facing work: runs inside the interactive work gate so its HTTP
    // requests go before background ones.
    template <typename F> auto runUserFacing(F action) -> decltype(action());

    // ---- Write-behind and reload.
    // Hands the change to onSyncableChange; the reload of synced sections
    // is lifecycle().reloadAfterSync.
    void noteSyncableChange(bool urgent = false);

    // ---- Start-up and shell coordination.
    LibraryLifecycle &lifecycle() const { return *m_lifecycle; }

    // ---- Settings of the profile, one object per domain; each field signals
    // its own change, and changed() does not fire for them.
    ProfileDisplaySettings &displaySettings() const { return *m_displaySettings; }
    ProfilePlaybackSettings &playbackSettings() const { return *m_playbackSettings; }
    ProfileLiveSettings &liveSettings() const { return *m_liveSettings; }
    ProfileMetadataSettings &metadataSettings() const { return *m_metadataSettings; }
    ProfileNetworkSettings &networkSettings() const { return *m_networkSettings; }

    // ---- Parts, each with the fields only it uses.
    LibrarySources &sources() const { return *m_sources; }
    LibraryLive &live() const { return *m_live; }
    LibraryVod &vod() const { return *m_vod; }
    LibrarySearch &search() const { return *m_search; }
    LibraryDownloads &downloads() const { return *m_downloads; }
    LibraryHistory &history() const { return *m_history; }
    LibraryGuide &guide() const { return *m_guide; }
    LibrarySettings &settings() const { return *m_settings; }
    LibraryNetwork &network() const { return *m_network; }
    LibraryPersist &persist() const { return *m_persist; }
    LibraryHomeSnapshot &home() const { return *m_home; }
    LibraryLocale &locale() const { return *m_locale; }
    // The relinks of tracker placeholders and the SIMKL scrobbles.
    LibraryTrackerRelink &trackerRelink() const;
    LibraryTrackerScrobbles &trackerScrobbles() const;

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
    // The catalogue grew (VOD rows written, a source synced); tracker
    // placeholders may now find their titles.
    void catalogGrew(const QString &reason);

protected:
    bool notifyDisposed() const override { return m_disposed; }
    bool notifyGateClosed() const override { return m_quietDepth > 0; }

private:
    QCoro::Task<> closeDatabasesAfterSyncClients(std::vector<std::shared_ptr<SourceSyncClient>> clients);

    bool isLoadingValue() const { return isLoading; }
    QString errorValue() const { return error.value_or(QString()); }
    int syncStatusRevisionValue() const { return syncStatusRevision; }
    int liveDbRevisionValue() const { return liveDbRevision; }
    int vodDbRevisionValue() const { return vodDbRevision; }
    int epgRevisionValue() const { return epgRevision; }
    int homeShelfSnapshotRevisionValue() const;
    int sourceAppearanceRevisionValue() const { return sourceAppearanceRevision; }
    ProfileDisplaySettings *displaySettingsObject() const { return m_displaySettings.get(); }
    ProfilePlaybackSettings *playbackSettingsObject() const { return m_playbackSettings.get(); }
    ProfileLiveSettings *liveSettingsObject() const { return m_liveSettings.get(); }
    ProfileMetadataSettings *metadataSettingsObject() const { return m_metadataSettings.get(); }
    ProfileNetworkSettings *networkSettingsObject() const { return m_networkSettings.get(); }

    QString m_profileId;
    LibraryProviderOptions m_options;
    Clock *m_clock;
    bool m_disposed = false;
    int m_quietDepth = 0;
    bool m_notifyOwedWhileQuiet = false;
    bool m_idleNotifyScheduled = false;
    bool m_notifyOwedAfterThaw = false;
    std::unique_ptr<ProfileDisplaySettings> m_displaySettings = std::make_unique<ProfileDisplaySettings>();
    std::unique_ptr<ProfilePlaybackSettings> m_playbackSettings = std::make_unique<ProfilePlaybackSettings>();
    std::unique_ptr<ProfileLiveSettings> m_liveSettings;
    std::unique_ptr<ProfileMetadataSettings> m_metadataSettings = std::make_unique<ProfileMetadataSettings>();
    std::unique_ptr<ProfileNetworkSettings> m_networkSettings = std::make_unique<ProfileNetworkSettings>();
    std::unique_ptr<LibraryState> m_state;
    std::unique_ptr<LibraryLocale> m_locale = std::make_unique<LibraryLocale>();
    // The holder's sides the sources part uses; outlives the part.
    std::unique_ptr<LibrarySourcesHost> m_sourcesHost;
    std::unique_ptr<LibrarySources> m_sources;
    std::unique_ptr<LibraryLive> m_live;
    std::unique_ptr<LibraryVod> m_vod;
    std::unique_ptr<LibrarySearch> m_search;
    std::unique_ptr<LibraryGuide> m_guide;
    std::unique_ptr<LibrarySettings> m_settings;

    std::unique_ptr<BackgroundActionQueue> m_backgroundQueue;
    std::shared_ptr<InteractiveWorkGate> m_interactiveGate;
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<LiveChannelDb> m_liveDb;
    std::unique_ptr<VodCatalogDb> m_vodDb;
    std::unique_ptr<EpgProgramDb> m_epgDb;
    std::unique_ptr<LocalRecommender> m_recommender;
    std::unique_ptr<TorrentStreamService> m_torrentStreams;
    std::unique_ptr<LibraryDownloads> m_downloads;
    std::unique_ptr<LibraryHistory> m_history;
    std::unique_ptr<CastService> m_castService;
    EpgReminderService *m_reminders = nullptr;
    KivoImageCache *m_imageCache = nullptr;
    std::unique_ptr<LibraryNetwork> m_network;

    std::unique_ptr<LibraryPersist> m_persist;
    std::unique_ptr<LibraryHomeSnapshot> m_home;
    std::unique_ptr<LibraryLifecycle> m_lifecycle;
    std::unique_ptr<LibraryTrackerLinks> m_trackerLinks;
};

template <typename F> auto LibraryProvider::runUserFacing(F action) -> decltype(action()) {
    return m_interactiveGate->run(std::move(action));
}

} // namespace kivo
