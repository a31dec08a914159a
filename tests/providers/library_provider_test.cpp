/*
 * Exercises one library provider end to end without a real bootstrap: its start state, change
 * notifications, log lines, language lookup, connectivity, network clients and disposal. Each
 * fixture test builds a provider with makeLibrary, puts it in a state through its sub-objects, and
 * then counts signals with a Spy or reads the results back. Some notifications are queued, so
 * settle() has to run before a count means anything, and a zero before it shows that delivery was
 * deferred. Disposal recurs throughout, because queued work, waiting coroutines and clients must
 * all come to an end with the provider.
 */
#include "library_fixture.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/home/library_home_snapshot.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/network/library_network.h"
#include "l10n/text_lookup.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/library_stream_urls.h"

#include "providers/library/downloads/library_downloads.h"
#include "providers/library/sources/library_sync_status_tick.h"
#include "providers/library/vod/library_vod.h"

#include "services/database/live_channel_db.h"
#include "services/download/download_manager.h"
#include "services/metadata/tmdb_local_discovery.h"
#include "services/notifications/epg_reminder_service.h"
#include "services/recommendations/for_you_remote_enricher.h"
#include "services/storage/library_store.h"

using namespace kivo;
using namespace kivo::test;

namespace {

using LibraryHolder = LibraryFixture;

// Covers the state between construction and bootstrap, then disposal straight from that state. An
// empty profile id is treated differently by the two stores: the library store reports "default",
// while the live channel database keeps the empty string.
TEST_F(LibraryHolder, StartsWithInitialValuesAndDisposesWithoutBootstrap) {
    LibraryProvider &library = makeLibrary(QString());
    EXPECT_EQ(library.store().profileId(), QStringLiteral("default"));
    EXPECT_EQ(library.liveDb().profileId(), QString());
    EXPECT_TRUE(library.isLoading);
    // The lists are held through pointers, so each one is asserted non-null before it is
    // dereferenced. Readers can therefore rely on an empty list rather than a null one before
    // anything has loaded.
    for (const auto *list :
         {&library.catalog, &library.localMedia, &library.historyList, &library.watchlist}) {
        ASSERT_TRUE(*list);
        EXPECT_TRUE((*list)->empty());
    }
    ASSERT_TRUE(library.sources().list());
    EXPECT_TRUE(library.sources().list()->empty());
    EXPECT_FALSE(library.home().heldHomeShelfSnapshot());
    EXPECT_EQ(library.playbackSettings().cyclePlaybackSpeeds().size(), 8);
    EXPECT_TRUE(library.network().ownedBaseHttpClient());
    EXPECT_FALSE(library.network().ownedProxyHttpClient());
    // Lists that are replaced, never changed in place, start as shared empty values.
    const LibraryState &st = library.state();
    for (const auto *list :
         {&st.favoriteChannelItems, &st.recentChannelItems, &st.tmdbTrendingShelf, &st.tmdbPopularShelf}) {
        ASSERT_TRUE(*list);
        EXPECT_TRUE((*list)->empty());
    }
    ASSERT_TRUE(st.remoteBoosts);
    EXPECT_TRUE(st.remoteBoosts->isEmpty());
    // Taken before disposal so that the last check can show the stamp is still readable afterwards
    // and has not moved.
    const std::uint64_t stamp = library.home().homeShelfContentStamp();

    Spy spy(&library, &LibraryProvider::changed);
    library.dispose();
    // Tries the immediate, piercing and idle routes after disposal. The idle one could only show
    // up later, so settle() runs before the count is checked; all three must stay silent.
    library.notifyListeners();
    library.notifyPierceQuiet();
    library.notifyListenersAfterIdle();
    settle();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(library.isDisposed());
    EXPECT_FALSE(library.network().ownedBaseHttpClient());
    EXPECT_EQ(library.home().homeShelfContentStamp(), stamp);
}

TEST_F(LibraryHolder, IdleNotificationsCoalesceIntoOne) {
    LibraryProvider &library = makeLibrary();
    Spy spy(&library, &LibraryProvider::changed);
    for (int i = 0; i < 10; ++i)
        library.notifyListenersAfterIdle();
    // Nothing is delivered inside the loop. The ten requests share one pending delivery, which
    // arrives once the event loop has had its turn.
    EXPECT_EQ(spy.count(), 0);
    settle();
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(LibraryHolder, QuietSectionsNestAndDeliverOneOwedNotificationAtTheEnd) {
    LibraryProvider &library = makeLibrary();
    Spy spy(&library, &LibraryProvider::changed);
    {
        // Quiet sections are counted, so closing the inner one must not reopen the gate while the
        // outer one is still held.
        LibraryProvider::QuietScope outer(library);
        {
            LibraryProvider::QuietScope inner(library);
            // Both requests are held back and remembered as a single owed notification. Even
            // settle() does not let the idle one out, whereas the pierce goes through at depth two
            // and brings the count to 1.
            library.notifyListeners();
            library.notifyListenersAfterIdle();
            settle();
            library.notifyPierceQuiet();
            EXPECT_EQ(spy.count(), 1); // only the pierce
        }
        EXPECT_TRUE(library.uiQuiet());
        library.notifyListeners();
        EXPECT_EQ(spy.count(), 1);
    }
    EXPECT_FALSE(library.uiQuiet());
    // One pierce plus one owed notification makes 2: the three ordinary requests made across both
    // levels were merged into a single delivery when the outer scope closed.
    EXPECT_EQ(spy.count(), 2);
    // A failing section still reopens the gate.
    try {
        // The scope's destructor runs during unwinding, which brings the depth back to 0. Nothing
        // was requested inside this section, so nothing is owed and the next plain notification
        // takes the count from 2 to 3.
        LibraryProvider::QuietScope scope(library);
        throw std::runtime_error("merge failed");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(library.quietDepth(), 0);
    library.notifyListeners();
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(LibraryHolder, ThawHoldsIdleNotificationsUntilItEnds) {
    LibraryProvider &library = makeLibrary();
    Spy spy(&library, &LibraryProvider::changed);
    Spy ticks(&library.sources().status().syncStatusTick(), &LibrarySyncStatusTick::changed);
    // The flag is set directly to put the shell in mid-thaw without running a real one. Idle
    // requests made now must survive until endShellThaw().
    library.lifecycle().shell().shellThawing = true;
    library.notifyListenersAfterIdle();
    library.notifyListenersAfterIdle();
    settle();
    EXPECT_EQ(spy.count(), 0);
    // Ending the thaw releases the two held requests as one change, and also sends one tick on the
    // separate sync status object, which has its own listeners.
    library.lifecycle().endShellThaw();
    settle();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(ticks.count(), 1);
}

TEST_F(LibraryHolder, WorkSnapshotCutsAndSortsIdsAndRendersItsLine) {
    LibraryProvider &library = makeLibrary();
    // Chosen around the cut at eight characters: "abcdefghijk" loses its last three, "12345678"
    // fits exactly and "zeta" is shorter. In the sorted result digits come before letters.
    library.syncingSourceIds = {QStringLiteral("zeta"), QStringLiteral("abcdefghijk"),
                                QStringLiteral("12345678")};
    library.deepSyncingSourceIds = {QStringLiteral("deep")};
    library.lifecycle().shell().appForeground = false;
    const LibraryWorkDebugSnapshot s = library.lifecycle().debugWorkSnapshot();
    EXPECT_EQ(s.playlistIds, (QStringList{"12345678", "abcdefgh", "zeta"}));
    // The route is read from the log's global state when a snapshot is taken, so a second snapshot
    // is needed after setting it; the earlier one would not carry "/home".
    KivoLog::setCurrentRoute(QStringLiteral("/home"));
    const QString line = library.lifecycle().debugWorkSnapshot().toLogLine();
    // Matches from the fg field onwards and leaves out the values of the stall and yield fields in
    // front of it, which this test does not control. Empty id lists still print their key, as in
    // "epg=".
    EXPECT_TRUE(
        line.contains(QStringLiteral(" fg=0 shell=1 thaw=0 quiet=0 phase=- playlist=12345678|abcdefgh|zeta "
                                     "epg= vod= live= deep=deep route=/home status=-")))
        << line.toStdString();
    EXPECT_TRUE(line.startsWith(QStringLiteral("stall=")));
}

TEST(LibraryWorkSnapshot, TheLogLineNamesEveryFieldInOrder) {
    // Filled by hand so that every field, including the stall ones, has a known value and the
    // whole line can be compared. Fields left alone show their defaults, such as fg=1, shell=1 and
    // status=-.
    LibraryWorkDebugSnapshot s;
    s.route = QStringLiteral("-");
    s.stallPhase = QStringLiteral("frame");
    s.yieldAgeMs = 812;
    s.thawing = true;
    s.syncPhase = QStringLiteral("vodDisk");
    // shortIds both cuts and sorts: "b-source-long-id" becomes "b-source" and moves behind "a".
    // This gives epg=a|b-source in the line.
    s.guideIds = LibraryWorkDebugSnapshot::shortIds({QStringLiteral("b-source-long-id"), QStringLiteral("a")});
    s.liveIds = {QStringLiteral("x")};
    EXPECT_EQ(s.toLogLine(), QStringLiteral("stall=frame yield=812ms fg=1 shell=1 thaw=1 quiet=0 phase=vodDisk "
                                            "playlist= epg=a|b-source vod= live=x deep= route=- status=-"));
    s.foreground = s.shellActive = s.thawing = false;
    s.quiet = true;
    s.status = QStringLiteral("Syncing 2 sources");
    EXPECT_TRUE(s.toLogLine().contains(QStringLiteral(" fg=0 shell=0 thaw=0 quiet=1 ")));
    // The status is free text and may contain spaces, so it has to stay the last field for the
    // line to remain readable by key.
    EXPECT_TRUE(s.toLogLine().endsWith(QStringLiteral(" status=Syncing 2 sources")));
}

TEST_F(LibraryHolder, LocaleHelpers) {
    LibraryProvider &library = makeLibrary();
    // One row holds what the catalog hook returns, the locale parameter expected from it and the
    // content languages expected from it.
    struct Case {
        std::optional<QString> hook;
        std::optional<QString> param;
        QStringList langs;
    };
    // Padding is trimmed, so "  de " gives "de". An empty answer gives no parameter at all, yet
    // the languages still fall back to English. "pt_BR" keeps its spelling as a parameter but is
    // lower-cased in the language list.
    const Case cases[] = {
        {QStringLiteral("  de "), QStringLiteral("de"), {"de"}},
        {QString(), std::nullopt, {"en"}},
        {QStringLiteral("pt_BR"), QStringLiteral("pt_BR"), {"pt_br"}},
    };
    for (const Case &c : cases) {
        library.locale().readCatalogLocale = [h = c.hook] { return h; };
        EXPECT_EQ(library.locale().catalogLocaleParam(), c.param);
        EXPECT_EQ(library.locale().preferredContentLangs(), c.langs);
    }
    // This hook takes precedence over the catalog hook, which still answers "pt_BR" from the last
    // row. Regions are dropped and repeats removed in first-seen order: "fr-CA", "en_US", "fr"
    // becomes fr, en.
    library.locale().readPreferredContentLocales = [] {
        return std::optional<QStringList>(QStringList{"fr-CA", "en_US", "fr"});
    };
    EXPECT_EQ(library.locale().preferredContentLangs(), (QStringList{"fr", "en"}));
    // With no hook installed a parameter is still produced, unlike with a hook that returns an
    // empty string. Only its presence is checked, not its value.
    library.locale().readCatalogLocale = nullptr;
    EXPECT_TRUE(library.locale().catalogLocaleParam().has_value());
}

TEST_F(LibraryHolder, TheTextsAndTheGenericSourceLabelFollowALanguageSwitch) {
    LibraryProvider &library = makeLibrary();
    MediaItem item;
    item.id = QStringLiteral("t1");
    item.kind = MediaKind::vod;
    item.origin = MediaOrigin::localFile;
    item.playUrl = QStringLiteral("file:///media/films/t1.mkv");
    const AppLocalizations en = appLocalizationsForLanguageCode(u"en");
    const AppLocalizations de = appLocalizationsForLanguageCode(u"de");
    // Guards the test itself: if both languages used the same text, the comparisons below would
    // pass without proving a switch.
    ASSERT_NE(en.originLocalFile(), de.originLocalFile());
    QString language = QStringLiteral("en");
    // Captures the variable by reference, so each assignment in the loop changes the hook's answer
    // without installing it again. Any text cached from the previous language would then show up
    // as a mismatch.
    library.locale().readCatalogLocale = [&language] { return std::optional<QString>(language); };
    for (const QString &code : {QStringLiteral("en"), QStringLiteral("de-AT"), QStringLiteral("de"),
                                QStringLiteral("EN_gb"), QStringLiteral("xx")}) {
        language = code;
        // Only the language part decides: "de-AT" and "de" give German, "EN_gb" gives English
        // despite its case and underscore, and the unknown "xx" falls back to English.
        const AppLocalizations &want = code.startsWith(u"de") ? de : en;
        EXPECT_EQ(library.locale().uiL10n().originLocalFile(), want.originLocalFile()) << code.toStdString();
        EXPECT_EQ(library.locale().uiL10n().myList(), want.myList()) << code.toStdString();
        EXPECT_EQ(library.sources().streamUrls().sourceLabelFor(item), want.originLocalFile()) << code.toStdString();
    }
}

TEST_F(LibraryHolder, StallHintsAndMemoryPressure) {
    LibraryProvider &library = makeLibrary();
    // Set directly so that the hint line has something to report: the two source ids become
    // vodDbSources=2, while hydrated stays false because nothing was loaded.
    library.vod().state().dbActive = true;
    library.vod().state().sourceIds = {QStringLiteral("a"), QStringLiteral("b")};
    EXPECT_EQ(
        library.lifecycle().stallDesktopHints(),
        QStringLiteral("useVodDb=true hydrated=false vodDbSources=2 syncClients=0 syncWorkers=0 shell=fg"));
    library.guide().state().xmltvGuideCache.insert(QStringLiteral("ch"), {});
    // The cache and its order list describe the same entries, so dropping one without the other
    // would leave them out of step. Both are filled here and both must end up empty.
    library.guide().state().xmltvGuideCacheOrder = {QStringLiteral("ch")};
    Spy spy(&library, &LibraryProvider::changed);
    library.guide().dropTransientMemoryCaches();
    settle();
    EXPECT_TRUE(library.guide().state().xmltvGuideCache.isEmpty());
    EXPECT_TRUE(library.guide().state().xmltvGuideCacheOrder.isEmpty());
    // Dropping caches must not trigger a rebuild of the listeners, so no change is signalled even
    // after pending work has run.
    EXPECT_EQ(spy.count(), 0);
    library.dispose();
    EXPECT_EQ(library.lifecycle().stallDesktopHints(), QString());
}

TEST_F(LibraryHolder, ConnectivityRepeatsAreIgnoredAndOfflineFlushesNothing) {
    LibraryProvider &library = makeLibrary();
    Spy network(&library.downloads().manager(), &DownloadManager::networkChanged);
    Spy restored(&library, &LibraryProvider::connectivityRestored);
    // The first report counts as a network change even though it is offline, but it must not
    // announce restored connectivity.
    library.network().handleConnectivityChange({ConnectivityResult::none});
    EXPECT_EQ(network.count(), 1);
    EXPECT_EQ(restored.count(), 0);
    library.network().handleConnectivityChange({ConnectivityResult::wifi});
    // An identical second report is ignored, so the download manager has seen two changes in
    // total: offline, then wifi.
    library.network().handleConnectivityChange({ConnectivityResult::wifi});
    EXPECT_EQ(network.count(), 2);
    EXPECT_EQ(restored.count(), 1);
    // A list counts as online when it holds a usable link, even beside a "none" entry. The state
    // before was already wifi, so the signal follows a changed online report and does not need an
    // offline phase first.
    library.network().handleConnectivityChange({ConnectivityResult::none, ConnectivityResult::ethernet});
    EXPECT_EQ(restored.count(), 2);
}

// Stands in for a real sync client and writes one entry to a shared log per close, so a test can
// count the closes after the provider has let go of the clients. It reports a worker process so
// that it is also counted under syncWorkers.
class RecordingSyncClient : public SourceSyncClient {
public:
    explicit RecordingSyncClient(QStringList *log) : m_log(log) {}
    bool hasWorkerProcess() const override { return true; }
    QCoro::Task<> close() override {
        m_log->append(QStringLiteral("close"));
        co_return;
    }

private:
    // Not owned; the list must outlive the client.
    QStringList *m_log;
};

TEST_F(LibraryHolder, DisposeClosesTheSyncClientsItCreated) {
    LibraryProvider &library = makeLibrary();
    QStringList closed;
    library.network().syncClients().insert(QStringLiteral("s1"),
                                           std::make_shared<RecordingSyncClient>(&closed));
    library.network().syncClients().insert(QStringLiteral("s2"),
                                           std::make_shared<RecordingSyncClient>(&closed));
    EXPECT_TRUE(
        library.lifecycle().stallDesktopHints().contains(QStringLiteral("syncClients=2 syncWorkers=2")));
    library.dispose();
    // Closing is a coroutine, so pending work gets a turn before the entries are counted. Both
    // clients log the same word, so the check covers the number of closes and not their order.
    settle();
    EXPECT_EQ(closed.size(), 2);
    EXPECT_TRUE(library.network().syncClients().isEmpty());
}

TEST_F(LibraryHolder, DisposeReleasesAHomeRevealWaiter) {
    LibraryProvider &library = makeLibrary();
    bool resumed = false;
    // The provider and flag are passed as parameters rather than captured, so the coroutine frame
    // keeps the references itself. Both locals outlive the task.
    auto wait = [](LibraryProvider &l, bool &flag) -> QCoro::Task<> {
        co_await l.lifecycle().waitUntilHomeRevealSettled();
        flag = true;
    };
    auto task = wait(library, resumed);
    // Gives the coroutine every chance to finish, which shows that it is really suspended on the
    // reveal before disposal is tried.
    settle();
    EXPECT_FALSE(resumed);
    library.dispose();
    // No reveal ever happens here, so only disposal can wake the waiter. Without that, code
    // waiting on the home screen would stay suspended forever.
    EXPECT_TRUE(runUntil([&] { return resumed; }));
    runTask(std::move(task));
    // After dispose a wait returns at once.
    runTask(library.lifecycle().waitUntilHomeRevealSettled());
}

} // namespace

namespace {

TEST_F(LibraryHolder, OwnedServicesFollowTheClientsAndTheArtworkThrottleFollowsTheReveal) {
    LibraryProvider &library = makeLibrary();
    // The reminder service is the process-wide instance, whereas the enrichers below belong to the
    // network part and have to share its current client.
    EXPECT_EQ(&library.reminders(), &EpgReminderService::instance());
    EXPECT_EQ(library.network().forYouRemote().tmdbClient(), library.network().tmdb());
    EXPECT_EQ(library.network().tmdbDiscovery().tmdbClient(), library.network().tmdb());
    EXPECT_TRUE(library.network().forYouRemote().boosts().empty());
    EXPECT_EQ(imageCache.httpClient(), library.network().http().metadata);
    EXPECT_TRUE(imageCache.startupThrottle());

    // A rebuild puts the enrichers and the artwork cache on the new clients.
    const auto oldTmdb = library.network().tmdb();
    // The proxy is switched on with metadata routing, so after the rebuild the metadata client and
    // the proxied client must be the same object. The checks compare which client is held, not
    // traffic through it.
    ProxySettings proxy;
    proxy.enabled = true;
    proxy.host = QStringLiteral("127.0.0.1");
    proxy.port = 9;
    proxy.routeMetadata = true;
    library.networkSettings().setProxy(proxy);
    runTask(library.network().rebuildNetworkClients());
    EXPECT_NE(library.network().tmdb(), oldTmdb);
    // Both enrichers hold their own reference to the client, so a rebuild has to hand them the new
    // one or they would keep using the replaced one.
    EXPECT_EQ(library.network().forYouRemote().tmdbClient(), library.network().tmdb());
    EXPECT_EQ(library.network().tmdbDiscovery().tmdbClient(), library.network().tmdb());
    EXPECT_EQ(imageCache.httpClient(), library.network().http().metadata);
    EXPECT_EQ(library.network().http().metadata, library.network().http().proxied);

    library.lifecycle().markHomeRevealSettled(QStringLiteral("reveal"));
    EXPECT_FALSE(imageCache.startupThrottle());

    // A new library throttles again until it is disposed; the cache then
    // leaves the closed client behind.
    LibraryProvider &next = makeLibrary();
    EXPECT_TRUE(imageCache.startupThrottle());
    // Kept before disposal so it can be compared with what the cache holds afterwards.
    const auto nextMetadata = next.network().http().metadata;
    // This provider is disposed without its reveal having settled, so disposal itself has to lift
    // the throttle. The cache outlives the provider and must be left with a different, non-null
    // client.
    next.dispose();
    EXPECT_FALSE(imageCache.startupThrottle());
    EXPECT_NE(imageCache.httpClient(), nextMetadata);
    EXPECT_TRUE(imageCache.httpClient());
}

} // namespace
