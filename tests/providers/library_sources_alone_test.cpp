// The sources part built over fakes of everything it uses: the shell gate,
// the live and on-demand rows, the guide hooks, a removal listener, the
// library's lists, notices, sync activity and facts, and the network
// clients; a real store and live channel database on a temporary folder. It
// reaches the rest of the library only through them.
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/source_clients.h"
#include "providers/library/sources/source_guide_hooks.h"
#include "providers/library/sources/source_library_facts.h"
#include "providers/library/sources/source_library_lists.h"
#include "providers/library/sources/source_live_rows.h"
#include "providers/library/sources/source_notices.h"
#include "providers/library/sources/source_removal.h"
#include "providers/library/sources/source_shell_gate.h"
#include "providers/library/sources/source_sync_activity.h"
#include "providers/library/sources/source_sync_options.h"
#include "providers/library/sources/source_vod_rows.h"

#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "models/iptv_category.h"
#include "models/media_details.h"
#include "models/media_segment.h"
#include "providers/library/settings/profile_playback_settings.h"
#include "services/background/background_action_queue.h"
#include "services/background/completion.h"
#include "services/database/live_channel_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/ingest/m3u_playlist_io.h"
#include "services/ingest/vod_ingest_plan.h"
#include "services/iptv/live_ingest_plan.h"
#include "services/storage/app_documents.h"
#include "services/storage/library_store.h"
#include "services/storage/preference_store.h"
#include "services/storage/secure_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// A shell that is already settled and idle, so nothing in the sources part has to wait for it. The
// one exception is the yield a sync makes, which a test can hold open through holdYield.
class FakeShellGate final : public SourceShellGate {
public:
    bool homeRevealSettled() const override { return true; }
    QCoro::Task<> waitUntilHomeRevealSettled() override { co_return; }
    int idleGeneration() const override { return 0; }
    QCoro::Task<bool> yieldSoftSyncToShell(bool, int, QString) override {
        // Counted before the wait, so a test can tell that a sync has reached the gate while it is
        // still held there.
        ++yields;
        if (holdYield) {
            // The local copy keeps the Completion alive in the coroutine frame for the whole wait,
            // even if the test clears or replaces holdYield meanwhile.
            std::shared_ptr<Completion> held = holdYield;
            QCoro::Task<> waiting = held->wait();
            co_await waiting;
        }
        co_return true;
    }
    QCoro::Task<> yieldToBrowse(QString) override { co_return; }
    bool allowIdleBackgroundWork() const override { return true; }
    const LibraryShellState &shell() const override { return m_shell; }
    // Stored in the same state that shell() hands out, so a caller that sets the flag reads it
    // back.
    void setDesktopShellActive(bool active) override { m_shell.desktopShellActive = active; }
    int dropOpportunisticIdle(const QString &) override { return 0; }
    const QSet<QString> &opportunisticJobLabels() const override { return m_labels; }
    void resumePostHydrateIndexesIfNeeded() override {}
    void logSourcesFeatureSummary(const QString &reason) override { summaries << reason; }

    QStringList summaries;
    // While set, a sync's yield to the shell waits for it.
    std::shared_ptr<Completion> holdYield;
    int yields = 0;

private:
    LibraryShellState m_shell;
    QSet<QString> m_labels;
};

// Each call as one line: its name, the source and what it carried.
class FakeLiveRows final : public SourceLiveRows {
public:
    // A list and a plan get different prefixes, so the recorded line also shows which of the two
    // ways the rows came.
    QCoro::Task<> replaceSourceLiveRows(std::vector<MediaItem> items, QString sourceId) override {
        calls << QStringLiteral("replace %1 %2").arg(sourceId).arg(items.size());
        co_return;
    }
    QCoro::Task<> replaceSourceLiveRowsFromPlan(LiveIngestPlan plan, QString sourceId) override {
        // Carries the live count and not the films: a plan with three channels for source a is
        // recorded as "replace-plan a 3".
        calls << QStringLiteral("replace-plan %1 %2").arg(sourceId).arg(plan.liveCount());
        co_return;
    }
    QCoro::Task<bool> shouldRefreshSourceLive(IptvSource, std::int64_t) override { co_return true; }
    QCoro::Task<> prefetchSourceLiveCategories(IptvSource) override { co_return; }
    QCoro::Task<> rebuildLiveIndexAfterSync() override {
        calls << QStringLiteral("rebuild-index");
        co_return;
    }
    void keepSourceLiveDump(const QString &) override {}
    void renewSourceLiveDump(const QString &) override {}
    QCoro::Task<> reloadPinnedChannels() override { co_return; }
    // Recorded so that a direct call shows up: the removal case expects this list to stay empty.
    void forgetSource(const QString &sourceId) override { calls << QStringLiteral("forget ") + sourceId; }
    void dropSourceListCaches() override { calls << QStringLiteral("drop-caches"); }
    QCoro::Task<> refreshLiveSourceIds() override { co_return; }

    QStringList calls;
};

// On-demand rows that report themselves loaded and hold nothing unless a test puts a source id in
// withRows. Calls that would change a source's rows through a plan or a removal are recorded in
// order; the streamed ones are not.
class FakeVodRows final : public SourceVodRows {
public:
    bool vodHydrated() const override { return true; }
    bool sourceHasVodRows(const QString &sourceId) const override { return withRows.contains(sourceId); }
    qint64 cachedSourceVodCount(const QString &) const override { return 0; }
    QCoro::Task<> applySourceVodPlan(QString sourceId, VodIngestPlan plan) override {
        calls << QStringLiteral("apply %1 %2").arg(sourceId).arg(plan.vodCount());
        co_return;
    }
    // No sink is offered, and the streamed calls leave no trace in calls. Films a sync delivers
    // are therefore visible to a test when they come as a whole plan through applySourceVodPlan.
    QCoro::Task<std::optional<VodRowSink>> beginStreamedSourceVod(QString) override {
        co_return std::nullopt;
    }
    QCoro::Task<> applyStreamedSourceVod(QString, VodIngestPlan, QString, qint64) override { co_return; }
    QCoro::Task<> abortStreamedSourceVod(QString) override { co_return; }
    QCoro::Task<> removeSourceVodRows(QString sourceId) override {
        calls << QStringLiteral("remove ") + sourceId;
        co_return;
    }
    void dropVodCategoryItems() override {}
    QStringList forgetSourceVod(const QString &sourceId) override {
        calls << QStringLiteral("forget ") + sourceId;
        // A made-up id that is in no list, so a test can follow it: for source b it is "cached-b",
        // which must turn up among the removed item ids the listener hears.
        return {QStringLiteral("cached-") + sourceId};
    }
    QCoro::Task<> pruneVodToKnownSources(QSet<QString>) override { co_return; }
    QCoro::Task<> migrateVodJsonToDb() override { co_return; }
    QCoro::Task<> refreshVodSourceIds() override { co_return; }
    QCoro::Task<> prefetchSourceOnDemand(IptvSource) override { co_return; }
    void startIdleVodWarm(QString) override {}
    bool idleVodWarmNeeded() const override { return false; }
    bool vodDbInUse() const override { return false; }
    QCoro::Task<> switchToVodDb(QString) override { co_return; }
    QCoro::Task<QSet<QString>> vodIdsForSource(QString) const override { co_return QSet<QString>{}; }
    QCoro::Task<VodImportResult> takeImportedSourceVod(std::vector<MediaItem> items, bool, QString) override {
        // The items are moved straight back to the caller, so this fake keeps none of them.
        co_return VodImportResult{-1, std::move(items)};
    }

    QSet<QString> withRows;
    QStringList calls;
};

// A guide without feeds or programmes. It records the reloads it is asked for and runs none of
// them.
class FakeGuideHooks final : public SourceGuideHooks {
public:
    bool sourceContributesMergedXmltv(const IptvSource &) const override { return false; }
    QStringList collectMergedEpgUrls(const EpgReloadScope &) const override { return {}; }
    QSet<QString> epgWarmFeedUrls() const override { return {}; }
    bool epgHasAppliedPrograms() const override { return false; }
    void scheduleEpgReloadForSource(const QString &sourceId, const QString &) override {
        calls << QStringLiteral("schedule ") + sourceId;
    }
    QCoro::Task<> reloadMergedXmltvEpg(QString reason, EpgReloadScope scope) override {
        // A reload without a scope is written as "*", which keeps it apart from a scoped one. A
        // scope holding b and a becomes "a,b", and an empty scope leaves the ids blank.
        QStringList ids =
            scope ? QStringList(scope->begin(), scope->end()) : QStringList{QStringLiteral("*")};
        // A set has no dependable order, so the ids are sorted to give the same line on each run.
        ids.sort();
        calls << QStringLiteral("reload %1 %2").arg(reason, ids.join(u','));
        co_return;
    }
    void deferEpgReloadUntilAfterVod(const QString &, const QString &) override {}
    void flushPendingEpgAfterVod(const QString &) override {}
    QCoro::Task<std::optional<QString>> resolveXtreamEpgUrl(IptvSource,
                                                            std::optional<QString> fallback) override {
        // With no client to ask, the caller gets its own fallback back, which may be empty.
        co_return fallback;
    }

    QStringList calls;
};

// Writes down each removal as the source id, an equals sign and the item ids, such as
// "b=b1,cached-b".
class RemovalRecorder final : public SourceRemovalListener {
public:
    SourceRemovalWrites dropRemovedSource(const SourceRemoval &removal) override {
        QStringList ids(removal.itemIds.begin(), removal.itemIds.end());
        // Sorted so that expectations do not depend on the order in which the removal gathered its
        // ids.
        ids.sort();
        heard << removal.sourceId + u'=' + ids.join(u',');
        // An empty result: this listener contributes no writes of its own to the removal.
        return {};
    }
    QStringList heard;
};

// Plain storage behind the list interface. Most accessors return references to the members, so
// what the part assigns lands here and a test can read it afterwards, or fill a list beforehand as
// the removal case does with the catalogue.
class FakeLists final : public SourceLibraryLists {
public:
    SharedList<MediaItem> &catalog() override { return m_catalog; }
    SharedList<IptvCategory> &categories() override { return m_categories; }
    SharedList<MediaItem> &history() override { return m_history; }
    SharedList<MediaItem> &watchlist() override { return m_watchlist; }
    SharedList<MediaItem> &localMedia() override { return m_localMedia; }
    QStringList &favoriteChannelIds() override { return m_favoriteIds; }
    QStringList &recentChannelIds() override { return m_recentIds; }
    SharedList<MediaItem> &favoriteChannelItems() override { return m_favoriteItems; }
    SharedList<MediaItem> &recentChannelItems() override { return m_recentItems; }
    SharedList<MediaItem> &continueWatchingCache() override { return m_continueWatching; }
    std::int64_t &continueWatchingHash() override { return m_continueWatchingHash; }
    QList<QPair<QString, MediaDetails>> &detailsCache() override { return m_details; }
    QList<QPair<QString, MediaSegmentBundle>> &segmentCache() override { return m_segments; }
    const QHash<QString, QString> &epgChannelNames() const override { return m_epgNames; }
    const StringMap &preferredLiveQualities() const override { return m_qualities; }
    // The four revision counters share one array, and each accessor has its own slot: 0 for
    // history, 1 for local media, 2 for visibility and 3 for appearance. A new counter needs a
    // slot of its own and a larger array.
    int &historyRevision() override { return m_revisions[0]; }
    int &localMediaRevision() override { return m_revisions[1]; }
    int &sourceVisibilityRevision() override { return m_revisions[2]; }
    int &sourceAppearanceRevision() override { return m_revisions[3]; }

private:
    SharedList<MediaItem> m_catalog = makeSharedList<MediaItem>();
    SharedList<IptvCategory> m_categories = makeSharedList<IptvCategory>();
    SharedList<MediaItem> m_history = makeSharedList<MediaItem>();
    SharedList<MediaItem> m_watchlist = makeSharedList<MediaItem>();
    SharedList<MediaItem> m_localMedia = makeSharedList<MediaItem>();
    QStringList m_favoriteIds;
    QStringList m_recentIds;
    SharedList<MediaItem> m_favoriteItems = makeSharedList<MediaItem>();
    SharedList<MediaItem> m_recentItems = makeSharedList<MediaItem>();
    // Default-constructed, while the other shared lists start as empty lists from makeSharedList.
    // Code that reads the cache has to allow for this starting state.
    SharedList<MediaItem> m_continueWatching;
    std::int64_t m_continueWatchingHash = -1;
    QList<QPair<QString, MediaDetails>> m_details;
    QList<QPair<QString, MediaSegmentBundle>> m_segments;
    QHash<QString, QString> m_epgNames;
    StringMap m_qualities;
    int m_revisions[4] = {0, 0, 0, 0};
};

// Holds the sync state that the part writes through references. FakeNotices reads the same object,
// which is how a notification can record who was syncing at that moment.
class FakeActivity final : public SourceSyncActivity {
public:
    QSet<QString> &syncingSourceIds() override { return m_syncing; }
    QSet<QString> &deepSyncingSourceIds() override { return m_deepSyncing; }
    QSet<QString> &vodPrefetchingSourceIds() override { return m_vodPrefetching; }
    QSet<QString> &livePrefetchingSourceIds() override { return m_livePrefetching; }
    QSet<QString> &epgLoadingSourceIds() override { return m_epgLoading; }
    QSet<QString> &liveSourceIds() override { return m_liveSources; }
    bool &liveDbActive() override { return m_liveDbActive; }
    int &liveDbRevision() override { return m_liveDbRevision; }
    std::optional<QString> &syncStatusMessage() override { return m_statusMessage; }
    int &syncStatusRevision() override { return m_statusRevision; }
    std::optional<QString> &error() override { return m_error; }
    QString &debugSyncPhase() override { return m_phase; }
    bool playbackActive() const override { return false; }
    bool &vodGroupIndexAbort() override { return m_vodGroupIndexAbort; }
    bool &postHydrateIndexesPending() override { return m_postHydratePending; }

private:
    QSet<QString> m_syncing, m_deepSyncing, m_vodPrefetching, m_livePrefetching, m_epgLoading, m_liveSources;
    bool m_liveDbActive = false;
    int m_liveDbRevision = 0;
    std::optional<QString> m_statusMessage;
    int m_statusRevision = 0;
    std::optional<QString> m_error;
    // The starting value is also the one the activity case expects once a sync has ended, so a
    // phase left behind would show.
    QString m_phase = QStringLiteral("-");
    bool m_vodGroupIndexAbort = false;
    bool m_postHydratePending = false;
};

// Each notice as one line; a notification also records which sources were
// syncing then, as the screens would read it.
class FakeNotices final : public SourceNotices {
public:
    // Keeps a reference to the activity, which must therefore outlive the notices. The fixture
    // declares it first for that reason.
    explicit FakeNotices(FakeActivity &activity) : m_activity(activity) {}
    // The three notify calls share the prefix "notify", so a test can collect them all with
    // startsWith, while an exact match on "notify a" finds this plain kind alone.
    void notifyListeners() override { calls << QStringLiteral("notify ") + syncing(); }
    void notifyListenersAfterIdle() override { calls << QStringLiteral("notify-after-idle ") + syncing(); }
    void notifyPierceQuiet() override { calls << QStringLiteral("notify-pierce ") + syncing(); }
    // Quiet is a depth and not a flag, so periods can nest: after two enters and one leave the UI
    // is still quiet. Each enter needs its leave, and a depth other than 0 after a sync shows a
    // pair that did not match.
    bool uiQuiet() const override { return quietDepth > 0; }
    void enterQuiet() override { ++quietDepth; }
    void leaveQuiet() override { --quietDepth; }
    void oweNotifyAfterThaw() override { calls << QStringLiteral("owe-after-thaw"); }
    void noteSyncableChange(bool urgent) override {
        calls << (urgent ? QStringLiteral("syncable urgent") : QStringLiteral("syncable"));
    }
    void schedulePersist(PersistTarget target) override {
        // The target is written as its enum number, so reordering PersistTarget changes these
        // lines.
        calls << QStringLiteral("persist %1").arg(int(target));
    }
    void invalidateHomeShelfCaches() override { calls << QStringLiteral("home-caches"); }
    void pruneHomeShelfSnapshotToVisibleSources() override { calls << QStringLiteral("home-prune"); }
    void noteCatalogGrew(const QString &reason) override { calls << QStringLiteral("grew:") + reason; }
    void noteMediaServerAdded(const IptvSource &source) override {
        calls << QStringLiteral("added:") + source.id;
    }

    QStringList calls;
    int quietDepth = 0;

private:
    // Gives the syncing ids in sorted order, or "-" when there are none: b and a read "a,b". The
    // text is built at the moment of the call, so later changes to the activity do not alter lines
    // already recorded.
    QString syncing() const {
        QStringList ids(m_activity.syncingSourceIds().begin(), m_activity.syncingSourceIds().end());
        ids.sort();
        return ids.isEmpty() ? QStringLiteral("-") : ids.join(u',');
    }
    FakeActivity &m_activity;
};

class FakeFacts final : public SourceLibraryFacts {
public:
    bool tvLayout() const override { return false; }
    std::optional<QString> catalogLocaleParam() const override { return std::nullopt; }
    // Fixed to English, so texts do not vary with the language of the machine running the tests.
    AppLocalizations uiL10n() const override { return appLocalizationsForLanguageCode(u"en"); }
    const ParentalLockProvider *parentalLock() const override { return nullptr; }
    ProfilePlaybackSettings &playbackSettings() const override { return m_playback; }
    ConnectivityProbe *connectivityProbe() const override { return nullptr; }
    // Runs the action as it is, and an exception from it passes on to the caller. The action is
    // taken by value, so whatever its lambda captured stays alive in this coroutine's frame until
    // the inner task has finished.
    QCoro::Task<QString> runUserFacing(std::function<QCoro::Task<QString>()> action) override {
        QCoro::Task<QString> running = action();
        co_return co_await running;
    }

private:
    // Mutable because the interface hands out a writable reference from a const method.
    mutable ProfilePlaybackSettings m_playback;
};

// No service clients: these cases sync local playlists only.
class NoClients final : public SourceClients {
public:
    std::shared_ptr<HttpClient> sourcesHttp() const override { return nullptr; }
    std::shared_ptr<CustomCatalogClient> customCatalog() const override { return nullptr; }
    std::shared_ptr<XtreamClient> xtream() const override { return nullptr; }
    std::shared_ptr<StalkerClient> stalker() const override { return nullptr; }
    std::shared_ptr<JellyfinClient> jellyfin() const override { return nullptr; }
    std::shared_ptr<JellyfinClient> emby() const override { return nullptr; }
    std::shared_ptr<PlexClient> plex() const override { return nullptr; }
    std::shared_ptr<PlexAccountClient> plexAccount() const override { return nullptr; }
};

// The store and the live database are both opened with this id, so they belong to the same
// profile.
const QString kProfile = QStringLiteral("6d1f0c2a-3b4e-4f5a-8c7d-9e0f1a2b3c4d");

// Gives each test its own folder, store, database and fakes. SetUp prepares the real services, a
// test then calls sourcesWith to build the part, and TearDown takes everything down in dependency
// order.
class LibrarySourcesAlone : public ::testing::Test {
protected:
    void SetUp() override {
        // The documents folder is process-wide state. Clearing it first drops what an earlier test
        // may have left, and the provider is then set before the store and database are created.
        AppDocuments::resetForTesting();
        const QString docs = dir.filePath(QStringLiteral("docs"));
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("support/preferences.json")));
        KivoLog::Options o;
        o.clock = &clock;
        o.directory = dir.filePath(QStringLiteral("logs"));
        o.redactor = &redactor;
        // Swallows console lines, so that the log does not mix with the test output.
        o.console = [](LogLevel, const QString &) {};
        log = std::make_unique<KivoLog>(o);
        // A raw pointer goes into the process-wide slot, so the log must stay alive until TearDown
        // clears that slot.
        KivoLog::installInstance(log.get());
        // The store is given plain pointers to the preferences, secure store and clock, so the
        // preferences have to exist before it and be released after it.
        store = std::make_unique<LibraryStore>(kProfile, prefs.get(), &secure, &clock);
        liveDb = std::make_unique<LiveChannelDb>(kProfile, clock);
        queue = std::make_unique<BackgroundActionQueue>(clock);
    }
    // The sources part under test, over the fakes, a real store and live
    // database, and a disposal flag of its own.
    LibrarySources &sourcesWith(std::vector<IptvSource> list) {
        // The token is made from the fixture's disposed flag, which TearDown sets before it
        // releases anything.
        LibrarySourcesContext context{clock, *store, *liveDb, clients, *queue, DisposalToken(disposed)};
        m_sources = std::make_unique<LibrarySources>(SourceHolder{lists, notices, activity, facts}, context,
                                                     shell, live, vod);
        // The hooks and the listener are attached before the list is set, so the part is fully
        // wired by the time it has sources to act on.
        m_sources->setGuideHooks(guide);
        m_sources->addRemovalListener(removals);
        // The list is put in directly and marked as known, so a test starts from exactly these
        // sources without loading them from the store.
        m_sources->setList(makeSharedList<IptvSource>(std::move(list)));
        m_sources->setSourcesKnown(true);
        // The reference is valid until m_sources is reset or sourcesWith is called again.
        return *m_sources;
    }
    QString writeFile(const QString &name, const QByteArray &bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        // EXPECT and not ASSERT, since a fatal gtest assertion needs a function returning void and
        // this one returns the path.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // The QFile closes as it goes out of scope here, which flushes the bytes, so the caller
        // can read the finished file.
        return path;
    }
    // A local playlist of `channels` live channels and `films` films.
    QString writePlaylist(const QString &name, int channels, int films) {
        // Channels are .ts streams in the News group and films are .mp4 files in Movies with a
        // year in the title. The counts the sync cases expect rest on the two being told apart.
        // With 2 and 1 the file holds Channel 0, Channel 1 and Film 0.
        QByteArray playlist = "#EXTM3U\n";
        for (int i = 0; i < channels; ++i)
            playlist += "#EXTINF:-1 tvg-id=\"ch" + QByteArray::number(i) +
                        "\" group-title=\"News\",Channel " + QByteArray::number(i) +
                        "\nhttp://streams.example/live/" + QByteArray::number(i) + ".ts\n";
        for (int i = 0; i < films; ++i)
            playlist += "#EXTINF:-1 group-title=\"Movies\",Film " + QByteArray::number(i) +
                        " (2001)\nhttp://streams.example/movie/" + QByteArray::number(i) + ".mp4\n";
        return writeFile(name, playlist);
    }
    void TearDown() override {
        // Set first, so work that looks at the token while the rest is being taken down finds it
        // disposed.
        disposed = true;
        // May be null already: the last case destroys the part itself, and a test need not build
        // one.
        if (m_sources)
            m_sources->disposeSyncStatus();
        // The part goes before the queue, database and store, because its context was built from
        // references to them.
        m_sources.reset();
        queue.reset();
        liveDb.reset();
        spinFor(std::chrono::milliseconds(30)); // writes started meanwhile finish in this test
        store.reset();
        // Flushed after the store is gone, so its last preference writes are included, and while
        // the temporary folder still exists.
        runTask(prefs->flush());
        // Clears the process-wide pointer before the fixture frees the log it points to.
        KivoLog::installInstance(nullptr);
        AppDocuments::setDocumentsFolderProvider(nullptr);
        AppDocuments::resetForTesting();
    }
    // An on-demand item whose title repeats its id. The host is under .invalid, a reserved name
    // that does not resolve, so an accidental fetch cannot reach a real server.
    static MediaItem item(const QString &id, const QString &sourceId) {
        MediaItem m;
        m.id = id;
        m.title = id;
        m.playUrl = QStringLiteral("http://example.invalid/") + id;
        m.kind = MediaKind::vod;
        m.origin = MediaOrigin::iptvXtream;
        m.sourceId = sourceId;
        return m;
    }
    // An enabled source with a placeholder address. The type is left at its default, so a case
    // that syncs sets both the m3u type and the path of a real local file.
    static IptvSource source(const QString &id) {
        IptvSource s;
        s.id = id;
        s.name = id;
        s.enabled = true;
        s.playlistUrl = QStringLiteral("http://example.invalid/") + id + QStringLiteral(".m3u");
        return s;
    }

    // Members are destroyed in reverse order, so the folder declared first goes last, after
    // everything that may hold files in it. The clock and redactor likewise outlive the objects
    // given pointers to them.
    TempDir dir;
    ManualClock clock;
    LogRedactor redactor;
    MemorySecureStore secure;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<KivoLog> log;
    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<LiveChannelDb> liveDb;
    std::unique_ptr<BackgroundActionQueue> queue;
    NoClients clients;
    FakeLists lists;
    FakeActivity activity;
    FakeNotices notices{activity};
    FakeFacts facts;
    FakeShellGate shell;
    FakeLiveRows live;
    FakeVodRows vod;
    FakeGuideHooks guide;
    RemovalRecorder removals;
    bool disposed = false;
    // Declared last so that it is destroyed first, ahead of the fakes and the flag it refers to.
    std::unique_ptr<LibrarySources> m_sources;
};

} // namespace

// Three channels and two films go in as one playlist, and the sync has to split them between the
// live and the on-demand rows.
TEST_F(LibrarySourcesAlone, APlaylistSyncWritesItsChannelsAndFilmsIntoTheRowsItWasGiven) {
    QByteArray playlist = "#EXTM3U\n";
    for (int i = 0; i < 3; ++i)
        playlist += "#EXTINF:-1 tvg-id=\"ch" + QByteArray::number(i) + "\" group-title=\"News\",Channel " +
                    QByteArray::number(i) + "\nhttp://streams.example/live/" + QByteArray::number(i) +
                    ".ts\n";
    for (int i = 0; i < 2; ++i)
        playlist += "#EXTINF:-1 group-title=\"Movies\",Film " + QByteArray::number(i) +
                    " (2001)\nhttp://streams.example/movie/" + QByteArray::number(i) + ".mp4\n";
    IptvSource a = source(QStringLiteral("a"));
    a.type = IptvSourceType::m3u;
    a.playlistUrl = writeFile(QStringLiteral("a.m3u"), playlist);
    LibrarySources &sources = sourcesWith({a});

    SourceSyncOptions manual;
    manual.reason = QStringLiteral("manual");
    // Asks for errors to be rethrown, so a failed read or parse surfaces at runTask and not merely
    // as missing rows below.
    manual.rethrowErrors = true;
    runTask(sources.syncSource(QStringLiteral("a"), manual));

    // Looks for the line among the others, because a sync may record further live calls such as an
    // index rebuild.
    EXPECT_TRUE(live.calls.contains(QStringLiteral("replace-plan a 3")))
        << live.calls.join(u';').toStdString();
    // Compares the whole list, so a second apply or a removal during the sync would fail here too.
    EXPECT_EQ(vod.calls, QStringList{QStringLiteral("apply a 2")});
    // Counts the live channels alone: 3, not the 5 entries of the playlist.
    EXPECT_EQ(sources.sourceById(QStringLiteral("a"))->channelCount, 3);
}

TEST_F(LibrarySourcesAlone, ARemovalReachesTheOtherSidesOnlyThroughItsInterfaces) {
    LibrarySources &sources = sourcesWith({source(QStringLiteral("a")), source(QStringLiteral("b"))});
    // One item for each source, so the removal has something to take and something it must leave
    // out of its report.
    lists.catalog() = makeSharedList(std::vector<MediaItem>{item(QStringLiteral("a1"), QStringLiteral("a")),
                                                            item(QStringLiteral("b1"), QStringLiteral("b"))});

    runTask(sources.removeSource(QStringLiteral("b")));

    // Fatal on purpose, as front() on the next line is undefined for an empty list.
    ASSERT_EQ(sources.list()->size(), 1u);
    EXPECT_EQ(sources.list()->front().id, u"a");
    // The order counts: the part forgets the source and collects its cached ids first, then
    // removes the rows.
    EXPECT_EQ(vod.calls, (QStringList{QStringLiteral("forget b"), QStringLiteral("remove b")}));
    // Two origins meet in this line: b1 comes from the catalogue and cached-b from what
    // forgetSourceVod returned. The item of source a must not appear.
    EXPECT_EQ(removals.heard, QStringList{QStringLiteral("b=b1,cached-b")});
    EXPECT_TRUE(live.calls.isEmpty()) << live.calls.join(u';').toStdString(); // its listener drops its caches
    // The reload is scoped to the removed source; an unscoped one would read "reload source-remove
    // *".
    EXPECT_EQ(guide.calls, QStringList{QStringLiteral("reload source-remove b")});
    EXPECT_EQ(shell.summaries, QStringList{QStringLiteral("remove")});
}

TEST_F(LibrarySourcesAlone, ASyncPublishesItsActivityAndNoticesThroughTheHolderInterfaces) {
    IptvSource a = source(QStringLiteral("a"));
    a.type = IptvSourceType::m3u;
    a.playlistUrl = writePlaylist(QStringLiteral("a.m3u"), 2, 1);
    LibrarySources &sources = sourcesWith({a});

    SourceSyncOptions manual;
    manual.reason = QStringLiteral("manual");
    manual.blockUi = true;
    manual.rethrowErrors = true;
    runTask(sources.syncSource(QStringLiteral("a"), manual));

    // Notifications during the sync see the source syncing; the last one,
    // at its end, sees it done.
    QStringList notifies;
    // The as_const keeps the range loop from detaching the Qt list and copying it.
    for (const QString &call : std::as_const(notices.calls))
        if (call.startsWith(u"notify"))
            notifies << call;
    // Must stop the test when it fails, since last() below needs a list that is not empty.
    ASSERT_GE(notifies.size(), 2) << notices.calls.join(u';').toStdString();
    EXPECT_TRUE(notifies.contains(QStringLiteral("notify a"))) << notifies.join(u';').toStdString();
    EXPECT_EQ(notifies.last(), QStringLiteral("notify -"));
    // Its end asks for the tracker relink after catalogue growth.
    EXPECT_EQ(notices.calls.count(QStringLiteral("grew:source-sync-done:a")), 1)
        << notices.calls.join(u';').toStdString();
    EXPECT_TRUE(activity.syncingSourceIds().isEmpty());
    EXPECT_FALSE(activity.error().has_value());
    EXPECT_EQ(activity.debugSyncPhase(), u"-");
    // Each quiet period entered during the sync has been left again, so the UI is not stuck
    // waiting.
    EXPECT_EQ(notices.quietDepth, 0);
    EXPECT_EQ(sources.sourceById(QStringLiteral("a"))->channelCount, 2);
}

// Destroys the part while one of its syncs is suspended at the shell gate, then lets that sync
// resume. It must run to its end without touching the rows or sending notices.
TEST_F(LibrarySourcesAlone, ASyncWaitingWhenThePartGoesStopsAfterItsWait) {
    IptvSource a = source(QStringLiteral("a"));
    a.type = IptvSourceType::m3u;
    a.playlistUrl = writePlaylist(QStringLiteral("a.m3u"), 3, 2);
    LibrarySources &sources = sourcesWith({a});
    // Set before the sync starts, so its first yield already finds something to wait for.
    shell.holdYield = std::make_shared<Completion>();

    SourceSyncOptions manual;
    manual.reason = QStringLiteral("manual");
    manual.blockUi = true;
    bool finished = false;
    // The task and the pointer are passed as parameters, not captured. The lambda object dies at
    // the end of this statement, and captures would die with it, while parameters are kept in the
    // coroutine frame.
    detach(
        [](QCoro::Task<> syncing, bool *done) -> QCoro::Task<> {
            co_await syncing;
            *done = true;
        }(sources.syncSource(QStringLiteral("a"), manual), &finished),
        QStringLiteral("test"));
    // Waits until the sync is really held at the gate; destroying the part earlier would test a
    // different moment.
    ASSERT_TRUE(runUntil([&] { return shell.yields > 0; }));
    // The sync may have sent notices before it reached the gate, so what counts is that none are
    // added from here on.
    const QStringList noticesBefore = notices.calls;

    // The disposed flag is still false at this point, so the stop has to follow from the part's
    // own destruction. The sources reference dangles from here and must not be used.
    m_sources.reset();
    // Completed after the reset, so the sync resumes when its owner is already gone.
    shell.holdYield->complete();

    // Shows that the sync returned and did not hang. It also has to happen before the test ends,
    // because the detached coroutine writes to finished on this stack.
    ASSERT_TRUE(runUntil([&] { return finished; }));
    EXPECT_TRUE(live.calls.isEmpty()) << live.calls.join(u';').toStdString();
    EXPECT_TRUE(vod.calls.isEmpty()) << vod.calls.join(u';').toStdString();
    EXPECT_EQ(notices.calls, noticesBefore);
}
