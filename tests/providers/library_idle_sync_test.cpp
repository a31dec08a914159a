/*
 * Exercises a library's idle background work on a clock that the tests move by hand: source syncs
 * in waves, deep syncs, the quiet time after a return to the app, and the network checks. A
 * typical test builds a library through the fixture, starts a job, lets time pass with settle,
 * advance or runFor, and then reads the outcome from the recorded syncs, the library's state and
 * counted log lines. A hook stands in for the real source sync, so a sync is no more than a
 * recorded entry. The recorder, the connectivity fake and the clock are shared by the libraries of
 * one test, so blocks that start over clear the recorder.
 */
#include "library_fixture.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/network/connectivity_probe.h"
#include "providers/library/network/library_network.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/library_sync_status_tick.h"

#include "compat/detach.h"
#include "services/background/background_action_queue.h"

#include <stdexcept>

using namespace kivo;
using namespace kivo::test;

namespace {

// Stands in for the platform's network backend. Tests change its two fields between calls, and
// libraries built earlier see the new values because they hold a pointer to this object.
class FakeConnectivity final : public ConnectivityProbe {
public:
    QList<ConnectivityResult> currentResults() override {
        // Checked before the results, so a failing backend throws even when results are set.
        if (failing)
            throw std::runtime_error("no backend");
        return results;
    }
    QList<ConnectivityResult> results;
    bool failing = false;
};

// One call of the sync hook. The time comes from the test clock, which lets tests compare exact
// gaps between syncs.
struct SyncCall {
    QString id;
    QString reason;
    std::int64_t atMs;
};

class LibraryIdleSync : public LibraryFixture {
protected:
    // Builds a library with the fake connectivity and a recording sync hook, its sources already
    // set and the home reveal settled. Tests that start over call libraries.clear() and take a new
    // reference from here.
    LibraryProvider &library(std::vector<IptvSource> list, bool tv = false) {
        LibraryProviderOptions o = options();
        o.connectivity = &connectivity;
        o.tvLayout = tv;
        LibraryProvider &lib = makeLibraryWith(o);
        lib.sources().setList(makeSharedList(std::move(list)));
        lib.lifecycle().markHomeRevealSettled(QStringLiteral("test"));
        // The hook records the call and ends at once. It changes neither the catalogue nor
        // lastSyncedAt, so a source that was empty or stale stays so after its sync. A test that
        // needs syncs to have an effect installs its own hook.
        lib.sources().syncSourceHook = [this](QString id, SourceSyncOptions options) -> QCoro::Task<> {
            syncs.push_back({id, options.reason, clock.nowMs()});
            co_return;
        };
        return lib;
    }
    // Moves the clock in steps so that chained timers and waits fire.
    void runFor(std::int64_t ms, std::int64_t step = 250) {
        // One large jump would not give a timer started by another timer its own turn, hence the
        // small steps. The last step is cut to what is left, so the total is exact: 3'500 ms takes
        // 14 steps of 250, and 1 ms takes a single step of 1.
        for (std::int64_t done = 0; done < ms; done += step)
            advance(std::min(step, ms - done));
    }
    // An empty time means the source has never been synced.
    static IptvSource synced(const QString &id, IptvSourceType type, std::optional<DateTime> at) {
        IptvSource s = source(id);
        s.type = type;
        s.lastSyncedAt = at;
        return s;
    }
    // Counts back from the test clock as it stands at the call, so the clock has to be moved
    // before the sources are built, not after.
    DateTime hoursAgo(int hours) const { return DateTime::nowUtc(clock).addMs(-std::int64_t(hours) * 3'600'000); }
    QStringList syncedIds() const {
        QStringList out;
        for (const SyncCall &c : syncs)
            out << c.id;
        return out;
    }

    FakeConnectivity connectivity;
    std::vector<SyncCall> syncs;
};

} // namespace

TEST_F(LibraryIdleSync, CandidatesAreEmptySourcesThenStaleOnesOldestFirst) {
    // Done before the table below, whose times are all taken from this clock; 400 days leave room
    // for the week-old entry.
    clock.advanceMs(400LL * 24 * 3'600'000); // a clock far from the epoch
    LibraryProvider &lib = library({});
    // The rows sit on both sides of each limit. An empty playlist synced 23 hours ago is left
    // alone and one synced 25 hours ago is due. A filled playlist is not due even after a week,
    // while a filled xtream source is due after 30 hours. Live rows count as content, so the
    // jellyfin source without catalogue items is not treated as empty.
    const struct {
        IptvSource source;
        bool filled; // catalogue items
        bool live;   // live rows
        bool candidate;
    } cases[] = {
        {synced("m3u-filled-week", IptvSourceType::m3u, hoursAgo(24 * 7)), true, false, false},
        {synced("m3u-empty-23h", IptvSourceType::m3u, hoursAgo(23)), false, false, false},
        {synced("m3u-empty-25h", IptvSourceType::m3u, hoursAgo(25)), false, false, true},
        {synced("guide-never", IptvSourceType::xmltv, std::nullopt), false, false, true},
        {synced("guide-1h", IptvSourceType::xmltv, hoursAgo(1)), false, false, false},
        {synced("jelly-live-1h", IptvSourceType::jellyfin, hoursAgo(1)), false, true, false},
        {synced("xtream-filled-30h", IptvSourceType::xtream, hoursAgo(30)), true, false, true},
        {synced("xtream-filled-50h", IptvSourceType::xtream, hoursAgo(50)), true, false, true},
        {synced("demo-open-movies", IptvSourceType::custom, std::nullopt), false, false, false},
    };
    std::vector<IptvSource> list;
    std::vector<MediaItem> catalog;
    for (const auto &c : cases) {
        list.push_back(c.source);
        if (c.filled)
            catalog.push_back(item(c.source.id + QStringLiteral("-1"), c.source.id));
        if (c.live)
            lib.liveSourceIds.insert(c.source.id);
    }
    // Never synced and without items, so being disabled is the one thing that keeps it out.
    IptvSource off = synced("off", IptvSourceType::m3u, std::nullopt);
    off.enabled = false;
    list.push_back(off);
    list.push_back(synced("syncing", IptvSourceType::xtream, std::nullopt));
    // This source would qualify too, but a sync already in progress excludes it from the
    // candidates.
    lib.syncingSourceIds.insert(QStringLiteral("syncing"));
    lib.sources().setList(makeSharedList(std::move(list)));
    lib.catalog = makeSharedList(std::move(catalog));

    QStringList ids;
    // Order matters here as well as membership. The 30-hour source stands before the 50-hour one
    // in the list, so the expected result shows that stale sources are sorted by age and not kept
    // in list order.
    for (const IptvSource &s : lib.sources().idle().idleSourceSyncCandidates())
        ids << s.id;
    // Empty ones in list order, then stale ones oldest first.
    EXPECT_EQ(ids, (QStringList{"m3u-empty-25h", "guide-never", "xtream-filled-50h", "xtream-filled-30h"}));
}

TEST_F(LibraryIdleSync, WavesOfTwoAfterTwentyFiveSecondsThreeSecondsApartAndTheNextWaveEightSecondsLater) {
    // Five sources make two full waves of two and leave one over, so the end of a wave can be told
    // apart from the end of the work.
    LibraryProvider &lib = library({source("s1"), source("s2"), source("s3"), source("s4"), source("s5")});
    // A synced playlist has items: it is no candidate any more.
    lib.sources().syncSourceHook = [this, &lib](QString id, SourceSyncOptions options) -> QCoro::Task<> {
        syncs.push_back({id, options.reason, clock.nowMs()});
        // The current items are copied and the shared list is replaced as a whole, with one new
        // item for the synced source. Without this the next wave would pick s1 and s2 again
        // instead of s3 and s4.
        std::vector<MediaItem> items(lib.catalog->begin(), lib.catalog->end());
        items.push_back(item(id + QStringLiteral("-1"), id));
        lib.catalog = makeSharedList(std::move(items));
        co_return;
    };
    const std::int64_t start = clock.nowMs();
    // The job is started without waiting for it, since it ends only when the clock moves. The
    // settle that follows lets it reach the queue.
    detach(lib.sources().idle().scheduleIdleSourceSync(QStringLiteral("focus")), QStringLiteral("test"));
    settle();
    EXPECT_TRUE(lib.sources().idle().idleSourceSyncQueued());
    // One second short of the 25 s wait, so nothing may have synced yet.
    runFor(24'000);
    EXPECT_TRUE(syncs.empty());
    // Now at 27.5 s. The first sync falls between 25 and 26 s and the second 3 s later, at 28 s or
    // after, so exactly one is recorded.
    runFor(3'500);
    ASSERT_EQ(syncs.size(), 1u);
    EXPECT_EQ(syncs[0].reason, u"idle-source-sync");
    EXPECT_GE(syncs[0].atMs - start, 25'000);
    EXPECT_LE(syncs[0].atMs - start, 26'000); // the queue's gap before low work
    runFor(3'000);
    ASSERT_EQ(syncs.size(), 2u);
    EXPECT_EQ(syncs[1].atMs - syncs[0].atMs, 3'000);
    // The wave also waits 3 s after its last source, so the job counts as finished only after this
    // step.
    runFor(3'000);
    EXPECT_EQ(linesContaining(QStringLiteral("idle-source-sync start reason=focus candidates=5 wave=2 delayMs=25000")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("wave=2 remaining=3 reason=focus")), 1);
    EXPECT_FALSE(lib.sources().idle().idleSourceSyncQueued());

    // The next wave is queued 8 s after the first ended and waits 25 s again.
    runFor(syncs[1].atMs + 3'000 + 8'000 - 1 - clock.nowMs(), 1'000);
    EXPECT_EQ(linesContaining(QStringLiteral("idle-source-sync enqueue reason=focus")), 1);
    // The previous run stopped 1 ms before the second sync plus 3 s of pause and 8 s of rest. This
    // last millisecond must be what queues the second wave.
    runFor(1);
    EXPECT_EQ(linesContaining(QStringLiteral("idle-source-sync enqueue reason=focus")), 2);
    runFor(30'000);
    EXPECT_EQ(syncedIds(), (QStringList{"s1", "s2", "s3", "s4"}));
    // From the last sync of one wave to the first of the next: 3 s pause, 8 s rest and 25 s wait
    // make 36 s, with up to 1 s more for the queue's own gap.
    const std::int64_t gap = syncs[2].atMs - syncs[1].atMs;
    EXPECT_GE(gap, 3'000 + 8'000 + 25'000);
    EXPECT_LE(gap, 3'000 + 8'000 + 25'000 + 1'000);
}

TEST_F(LibraryIdleSync, TheJobGivesWayToPlaybackUrgentWorkAndABlur) {
    // Playback during the 25 s wait ends the job; nothing syncs and it can be queued again.
    {
        LibraryProvider &lib = library({source("a"), source("b")});
        detach(lib.sources().idle().scheduleIdleSourceSync(QStringLiteral("bootstrap")),
               QStringLiteral("test"));
        runFor(10'000);
        lib.lifecycle().setPlaybackActive(true);
        // Reaches 30 s in total, past the end of the 25 s wait, where the job looks at playback
        // again and gives up.
        runFor(20'000);
        EXPECT_TRUE(syncs.empty());
        EXPECT_EQ(linesContaining(QStringLiteral("idle-source-sync yield after delay reason=bootstrap")), 1);
        EXPECT_FALSE(lib.sources().idle().idleSourceSyncQueued());
        // While playing, a new job yields at once.
        detach(lib.sources().idle().scheduleIdleSourceSync(QStringLiteral("bootstrap")),
               QStringLiteral("test"));
        // Two seconds are far less than the 25 s wait, so the yield seen here comes from the check
        // made before waiting.
        runFor(2'000);
        EXPECT_EQ(linesContaining(QStringLiteral("idle-source-sync yield reason=bootstrap fg=true shell=true playback=true")),
                  1);
    }
    // Urgent work queued during the wait defers the job by 4 s.
    libraries.clear();
    // The recorder belongs to the fixture and outlives the libraries, so it is emptied by hand.
    syncs.clear();
    {
        LibraryProvider &lib = library({source("a")});
        detach(lib.sources().idle().scheduleIdleSourceSync(QStringLiteral("focus")), QStringLiteral("test"));
        runFor(10'000);
        bool urgentRan = false;
        detach(lib.backgroundQueue().enqueue(
                   [&urgentRan]() -> QCoro::Task<> {
                       urgentRan = true;
                       co_return;
                   },
                   QStringLiteral("urgent"), BackgroundPriority::high),
               QStringLiteral("test"));
        // Now at 26 s: the idle job's wait is over, the urgent work has run and the idle job has
        // stepped back without syncing. The block before used the reason bootstrap, so the focus
        // lines counted below belong to this job alone.
        runFor(16'000);
        EXPECT_TRUE(urgentRan);
        EXPECT_TRUE(syncs.empty());
        EXPECT_EQ(linesContaining(QStringLiteral("idle-source-sync enqueue reason=focus")), 1);
        runFor(4'000);
        EXPECT_EQ(linesContaining(QStringLiteral("idle-source-sync enqueue reason=focus")), 2);
        // The job queued again at about 30 s waits its full 25 s once more, so its sync comes at
        // about 55 s and this run ends at 57 s.
        runFor(27'000);
        EXPECT_EQ(syncedIds(), QStringList{QStringLiteral("a")});
    }
    // A blur between two sources stops the wave at its next check.
    libraries.clear();
    syncs.clear();
    {
        LibraryProvider &lib = library({source("a"), source("b")});
        detach(lib.sources().idle().scheduleIdleSourceSync(QStringLiteral("focus")), QStringLiteral("test"));
        // At 26 s the first source is done and the second is due 3 s later, which puts the blur
        // inside the pause between them.
        runFor(26'000);
        ASSERT_EQ(syncedIds(), QStringList{QStringLiteral("a")});
        const int generation = lib.lifecycle().idleGeneration();
        lib.lifecycle().setDesktopShellActive(false);
        EXPECT_EQ(lib.lifecycle().idleGeneration(), generation + 1);
        // Runs to 31 s, past the moment when the second source would have synced.
        runFor(5'000);
        EXPECT_EQ(syncedIds(), QStringList{QStringLiteral("a")});
        EXPECT_EQ(linesContaining(QStringLiteral("idle-source-sync yield mid-loop reason=focus")), 1);
        EXPECT_FALSE(lib.sources().idle().idleSourceSyncQueued());
    }
}

TEST_F(LibraryIdleSync, AReturnThawsForFourHundredMillisecondsAndDeliversTheOwedNotification) {
    LibraryProvider &lib = library({source("a")});
    lib.lifecycle().setDesktopShellActive(false);
    // Created after the blur, so it counts only notifications sent from the return onwards.
    Spy changed(&lib, &LibraryProvider::changed);
    int ticks = 0;
    QObject::connect(&lib.sources().status().syncStatusTick(), &LibrarySyncStatusTick::changed,
                     [&ticks] { ++ticks; });
    clock.advanceMs(3'000);
    lib.lifecycle().setDesktopShellActive(true);
    EXPECT_EQ(linesContaining(QStringLiteral("shell focus blurFor=3s")), 1);
    EXPECT_TRUE(lib.lifecycle().shell().shellThawing);
    EXPECT_FALSE(lib.lifecycle().allowIdleBackgroundWork());
    // Asked for while the shell is thawing, so the notification is held back and must arrive once
    // when the thaw ends.
    lib.notifyListenersAfterIdle();
    settle();
    EXPECT_EQ(changed.count(), 0);
    advance(300);
    lib.lifecycle().setAppForeground(true); // a second return restarts the window
    EXPECT_EQ(linesContaining(QStringLiteral("shell thaw start")), 2);
    // 600 ms after the first return but only 300 ms after the second. Had the window not been
    // restarted, the thaw would have ended at 400 ms.
    advance(300);
    EXPECT_TRUE(lib.lifecycle().shell().shellThawing);
    EXPECT_EQ(changed.count(), 0);
    // Completes 400 ms since the second return, and the closing log line carries that return's
    // reason.
    advance(100);
    EXPECT_FALSE(lib.lifecycle().shell().shellThawing);
    EXPECT_EQ(linesContaining(QStringLiteral("shell thaw done reason=foreground")), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_GE(ticks, 1);
    EXPECT_TRUE(lib.lifecycle().allowIdleBackgroundWork());
}

TEST_F(LibraryIdleSync, AReturnDropsQueuedIdleJobsAndQueuesWhatIsNeededAfterEighteenQuietSeconds) {
    LibraryProvider &lib = library({source("empty")});
    // Work queued before the user left is dropped on return.
    lib.lifecycle().setAppForeground(false);
    // Queued while the app is in the background, where it stays pending instead of running; the
    // dropped=1 below is this job.
    detach(lib.sources().idle().scheduleIdleSourceSync(QStringLiteral("bootstrap")), QStringLiteral("test"));
    settle();
    EXPECT_EQ(linesContaining(QStringLiteral("background queuePending=")), 1);
    lib.lifecycle().setAppForeground(true);
    EXPECT_EQ(linesContaining(QStringLiteral("coalesce idle after foreground dropped=1 quiet=18s")), 1);
    EXPECT_FALSE(lib.sources().idle().idleSourceSyncQueued());
    EXPECT_TRUE(lib.sources().idle().resumeCoalescePending());
    // The last 250 ms step before the 18 s are full; the next step completes them.
    runFor(17'750);
    EXPECT_EQ(linesContaining(QStringLiteral("coalesce idle quiet fire")), 0);
    runFor(250);
    EXPECT_EQ(linesContaining(QStringLiteral(
                  "coalesce idle quiet fire reason=foreground needWarm=true needSource=true needDeep=false")),
              1);
    // The catalogue is not hydrated yet: the on-demand warm-up is queued too.
    EXPECT_EQ(linesContaining(QStringLiteral("idle-vod-warm enqueue reason=foreground")), 1);
    EXPECT_TRUE(lib.sources().idle().idleSourceSyncQueued());
    EXPECT_EQ(linesContaining(QStringLiteral("idle-source-sync enqueue reason=foreground")), 1);

    // A blur during the quiet time cancels it.
    lib.lifecycle().setDesktopShellActive(false);
    // Leaves and returns once more to start a new quiet time, this one with the reason focus. The
    // second blur then has to cancel it.
    lib.lifecycle().setDesktopShellActive(true);
    EXPECT_TRUE(lib.sources().idle().resumeCoalescePending());
    lib.lifecycle().setDesktopShellActive(false);
    EXPECT_FALSE(lib.sources().idle().resumeCoalescePending());
    // Longer than the 18 s quiet time, so a cancelled timer that was still alive would have fired
    // by now.
    runFor(20'000);
    EXPECT_EQ(linesContaining(QStringLiteral("coalesce idle quiet fire reason=focus")), 0);
}

TEST_F(LibraryIdleSync, PendingDeepSyncsWaitTwelveSecondsWhileASyncRunsAndAFailedPassStaysPending) {
    IptvSource one = synced("one", IptvSourceType::jellyfin, std::nullopt);
    IptvSource two = synced("two", IptvSourceType::emby, std::nullopt);
    // Declared outside the block because the deep-sync callback captures it by reference and the
    // second library goes on using it after the first is gone.
    QStringList passes;
    bool failTwo = true;
    {
        LibraryProvider &lib = library({one, two, source("m3u")});
        // Replaces the real deep sync. For the second source it throws inside the coroutine, so
        // the failure reaches the caller when it awaits the task.
        lib.sources().idle().deepSyncPass = [&](IptvSource s) -> QCoro::Task<bool> {
            passes << s.id;
            if (s.id == u"two" && failTwo)
                throw std::runtime_error("server went away");
            co_return true;
        };
        EXPECT_TRUE(lib.sources().idle().hasPendingDeepSync());
        // A running sync of another source is enough to put the whole walk off, even though that
        // source is not deep-synced itself.
        lib.syncingSourceIds.insert(QStringLiteral("m3u"));
        detach(lib.sources().idle().deepSyncPendingSources(), QStringLiteral("test"));
        runFor(2'000);
        EXPECT_TRUE(passes.isEmpty());
        EXPECT_EQ(linesContaining(QStringLiteral("deep-sync-pending soft-defer ms=12000")), 1);
        lib.syncingSourceIds.clear();
        // 11.75 s since the start. The running sync ended long ago, yet that does not shorten the
        // 12 s deferral.
        runFor(9'750);
        EXPECT_EQ(linesContaining(QStringLiteral("deep-sync-pending soft-defer")), 1);
        EXPECT_TRUE(passes.isEmpty());
        // 12 s after the deferral the walk runs, each source 6 s after the last.
        runFor(20'000);
        EXPECT_EQ(passes, (QStringList{"one", "two"}));
        EXPECT_TRUE(lib.deepSyncingSourceIds.isEmpty());
        // Only a pass that ended well is remembered. The failed one leaves no entry, no running
        // mark and no status behind, which is what keeps it pending.
        EXPECT_EQ(lib.sources().idle().state().deepSyncedSourceIds, QSet<QString>{QStringLiteral("one")});
        EXPECT_EQ(linesContaining(QStringLiteral("deep sync failed id=two")), 1);
        EXPECT_FALSE(lib.sources().status().syncStatusFor(QStringLiteral("two")).has_value());
    }
    // After a restart the failed source is still pending and deep-synced again.
    libraries.clear();
    settle();
    passes.clear();
    failTwo = false;
    const QStringList kept = runTask(storeFor().loadDeepSyncedSourceIds());
    EXPECT_EQ(kept, QStringList{QStringLiteral("one")});
    LibraryProvider &again = library({one, two});
    // The stored ids are put into the new library by hand, standing for what a start would
    // restore. They make the walk skip the first source.
    again.sources().idle().state().deepSyncedSourceIds = QSet<QString>(kept.begin(), kept.end());
    again.sources().idle().deepSyncPass = [&](IptvSource s) -> QCoro::Task<bool> {
        passes << s.id;
        co_return true;
    };
    EXPECT_TRUE(again.sources().idle().hasPendingDeepSync());
    detach(again.sources().idle().deepSyncPendingSources(), QStringLiteral("test"));
    runFor(8'000);
    EXPECT_EQ(passes, QStringList{QStringLiteral("two")});
    QStringList stored = runTask(storeFor().loadDeepSyncedSourceIds());
    // The ids are kept in a set, which has no fixed order, so they are sorted before comparing.
    stored.sort();
    EXPECT_EQ(stored, (QStringList{"one", "two"}));
    EXPECT_FALSE(again.sources().idle().hasPendingDeepSync());
    detach(again.sources().idle().deepSyncPendingSources(), QStringLiteral("test"));
    settle();
    EXPECT_EQ(linesContaining(QStringLiteral("deep-sync-pending skip (none pending)")), 1);
}

TEST_F(LibraryIdleSync, RevalidationSyncsTheFirstStaleSourceOfTheFilter) {
    clock.advanceMs(400LL * 24 * 3'600'000);
    LibraryProvider &lib = library({});
    // The list order decides the result: "old" stands before "never", so with no filter it is
    // chosen although both are stale. 23 hours still count as fresh and 25 do not.
    lib.sources().setList(makeSharedList<IptvSource>({synced("fresh", IptvSourceType::m3u, hoursAgo(23)),
                                                      synced("old", IptvSourceType::m3u, hoursAgo(25)),
                                                      synced("never", IptvSourceType::m3u, std::nullopt)}));
    const struct {
        std::optional<QSet<QString>> filter;
        QStringList synced;
    } cases[] = {
        {std::nullopt, {"old"}},
        {QSet<QString>{QStringLiteral("")}, {"old"}},
        {QSet<QString>{QStringLiteral("never"), QStringLiteral("fresh")}, {"never"}},
        {QSet<QString>{QStringLiteral("fresh")}, {}},
    };
    // One library serves all rows. The hook leaves lastSyncedAt alone, so "old" is just as stale
    // in a later row as in the first, and only the recorder needs clearing.
    for (const auto &c : cases) {
        syncs.clear();
        lib.sources().idle().scheduleCatalogRevalidate(c.filter);
        settle();
        EXPECT_EQ(syncedIds(), c.synced);
        for (const SyncCall &call : syncs)
            EXPECT_EQ(call.reason, u"swr");
    }
}

TEST_F(LibraryIdleSync, NetworkChecksFollowThePlatformAndNeverThrow) {
    using R = ConnectivityResult;
    // No result and a failing backend are treated alike: not connected, yet not metered either,
    // since nothing says so. An explicit none is neither connected nor unmetered. With several
    // results one unmetered link is enough, as mobile together with wifi shows.
    const struct {
        QList<R> results;
        bool failing;
        bool unmeteredOnTv;
        bool connected;
    } cases[] = {
        {{}, false, true, false},
        {{R::none}, false, false, false},
        {{R::mobile}, false, false, true},
        {{R::mobile, R::wifi}, false, true, true},
        {{R::ethernet}, false, true, true},
        {{R::vpn}, false, true, true},
        {{R::other}, false, true, true},
        {{}, true, true, false},
    };
    // Both libraries ask the same fake. The desktop one must answer unmetered for every row, even
    // mobile alone, while the TV layout follows the results.
    LibraryProvider &desktop = library({});
    LibraryProvider &tv = library({}, true);
    for (const auto &c : cases) {
        connectivity.results = c.results;
        connectivity.failing = c.failing;
        EXPECT_TRUE(runTask(desktop.sources().idle().isUnmeteredNetwork()));
        EXPECT_EQ(runTask(tv.sources().idle().isUnmeteredNetwork()), c.unmeteredOnTv);
        EXPECT_EQ(runTask(tv.sources().idle().hasNetworkConnectivity()), c.connected);
    }
}
