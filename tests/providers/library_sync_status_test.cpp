/*
 * Exercises the sync status side of a LibraryProvider: the status text per source, the paced tick
 * that announces it, the slots for soft syncs, the focus hold of a manual sync and the yielding of
 * syncs to the shell. The tests fill the provider's sets and flags by hand instead of running real
 * syncs, then advance the clock or settle so that deferred work gets its turn. Results are read
 * from state, tick counts and journal lines, so the order of change, advance and expectation is
 * part of what each test checks.
 */
#include "library_fixture.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/sources/library_sources.h"

#include "providers/library/sources/library_sync_status_tick.h"
#include "services/background/background_action_queue.h"

#include <QCoreApplication>

using namespace kivo;
using namespace kivo::test;

namespace {

// Adds a tick counter to the library fixture. A test that looks at the count calls watchTicks
// once, before its first change: a second call would connect a second lambda and count each tick
// twice.
class LibrarySyncStatus : public LibraryFixture {
protected:
    // Counts the ticks of the library's status notifier.
    int watchTicks(LibraryProvider &lib) {
        // With tickContext as the context object, Qt drops the connection when the fixture's
        // members are destroyed, so a late signal cannot reach a counter that is gone.
        QObject::connect(&lib.sources().status().syncStatusTick(), &DeferNotifyIfBuilding::changed,
                         &tickContext, [this] { ++ticks; });
        return ticks;
    }
    QObject tickContext;
    int ticks = 0;
};

TEST_F(LibrarySyncStatus, StatusTextsChangeTheRevisionOnlyWhenTheyChange) {
    LibraryProvider &lib = makeLibrary();
    const QString a = QStringLiteral("a");
    lib.sources().status().setSourceSyncStatus(a, QStringLiteral("Connecting…"));
    // The revision is taken after the first text, so the numbers below count from there: b makes
    // it rev + 1 and the new text for a makes it rev + 2.
    const int rev = lib.syncStatusRevision;
    // Setting an equal text again must leave the revision alone, otherwise repeated progress
    // reports would look like changes.
    lib.sources().status().setSourceSyncStatus(a, QStringLiteral("Connecting…"));
    EXPECT_EQ(lib.syncStatusRevision, rev);

    const QString longText = QString(81, QLatin1Char('x'));
    lib.sources().status().setSourceSyncStatus(QStringLiteral("b"), longText);
    EXPECT_EQ(lib.sources().status().syncStatusFor(QStringLiteral("b")), longText); // stored whole
    EXPECT_EQ(lib.syncStatusMessage, longText);                            // the last one set
    EXPECT_EQ(lib.syncStatusRevision, rev + 1);

    // Updating an earlier source keeps the insertion order: b stays last.
    lib.sources().status().setSourceSyncStatus(a, QStringLiteral("Parsing playlist…"));
    EXPECT_EQ(lib.syncStatusMessage, longText);

    // Clearing a source that has no text is no change, whether the clear comes as nullopt or as an
    // empty string, so the revision stays at rev + 2.
    lib.sources().status().setSourceSyncStatus(QStringLiteral("none"), std::nullopt);
    lib.sources().status().setSourceSyncStatus(QStringLiteral("none"), QString());
    EXPECT_EQ(lib.syncStatusRevision, rev + 2);

    // With b gone, the message falls back to the text of a, the last source left. Clearing a with
    // an empty string then leaves no message at all, not an empty one.
    lib.sources().status().setSourceSyncStatus(QStringLiteral("b"), std::nullopt);
    EXPECT_EQ(lib.syncStatusMessage, QStringLiteral("Parsing playlist…"));
    lib.sources().status().setSourceSyncStatus(a, QString());
    EXPECT_FALSE(lib.syncStatusMessage.has_value());
    EXPECT_FALSE(lib.sources().status().syncStatusFor(a).has_value());
}

TEST_F(LibrarySyncStatus, TicksAtMostEvery500MsWhileSyncWorkIsInFlight) {
    LibraryProvider &lib = makeLibrary();
    watchTicks(lib);
    // An id in this set is what counts as sync work in flight. Without it the tick would wait for
    // idle, as the next test shows.
    lib.syncingSourceIds.insert(QStringLiteral("a"));

    lib.sources().status().setSourceSyncStatus(QStringLiteral("a"), QStringLiteral("one"));
    EXPECT_EQ(ticks, 1); // the first change ticks at once
    advance(100);
    lib.sources().status().setSourceSyncStatus(QStringLiteral("a"), QStringLiteral("two"));
    lib.sources().status().setSourceSyncStatus(QStringLiteral("a"), QStringLiteral("three"));
    EXPECT_EQ(ticks, 1);
    // The trailing tick is timed from the waiting change, not from the first tick: the change came
    // at 100 ms, so 599 ms is still quiet and 600 ms ticks.
    advance(499);
    EXPECT_EQ(ticks, 1);
    advance(1);
    EXPECT_EQ(ticks, 2); // one trailing tick for both changes
    // With no change pending the pacing timer must not go on ticking, however long the clock runs.
    advance(2000);
    EXPECT_EQ(ticks, 2);

    // Clearing resets the pacing: the next change ticks at once.
    lib.sources().status().setSourceSyncStatus(QStringLiteral("a"), QStringLiteral("four"));
    advance(100);
    const int before = ticks;
    lib.sources().status().setSourceSyncStatus(QStringLiteral("a"), std::nullopt);
    const int afterClear = ticks;
    EXPECT_EQ(afterClear, before + 1); // the clear itself ticks at once
    // A text set right behind the clear, with no time passed, adds no tick of its own, so the
    // count is still the one taken after the clear.
    lib.sources().status().setSourceSyncStatus(QStringLiteral("a"), QStringLiteral("five"));
    EXPECT_EQ(ticks, afterClear);
}

TEST_F(LibrarySyncStatus, WithoutSyncWorkTheTickWaitsForIdleAndShellThawOwesIt) {
    LibraryProvider &lib = makeLibrary();
    watchTicks(lib);
    // No id is in a syncing set here, so both changes stay silent until settle() lets the idle
    // work run.
    lib.sources().status().setSourceSyncStatus(QStringLiteral("a"), QStringLiteral("one"));
    lib.sources().status().setSourceSyncStatus(QStringLiteral("a"), QStringLiteral("two"));
    EXPECT_EQ(ticks, 0);
    settle();
    EXPECT_EQ(ticks, 1); // both changes in one idle tick

    // While the shell thaws even an idle tick is held back. The change is remembered, and
    // endShellThaw() pays the owed tick without a further change. The count after it is checked as
    // a lower bound, so more than one tick is accepted there.
    lib.lifecycle().shell().shellThawing = true;
    lib.sources().status().setSourceSyncStatus(QStringLiteral("a"), QStringLiteral("three"));
    settle();
    EXPECT_EQ(ticks, 1);
    lib.lifecycle().endShellThaw();
    EXPECT_GE(ticks, 2);
}

TEST_F(LibrarySyncStatus, OneSoftSlotBeforeTheRevealAndTwoAfter) {
    LibraryProvider &lib = makeLibrary();
    EXPECT_EQ(lib.sources().status().maxSoftSourceSyncs(), 1);
    runTask(lib.sources().status().acquireSoftSourceSyncSlot(QStringLiteral("first")));
    EXPECT_EQ(lib.sources().status().softSyncSlotsInUse(), 1);

    bool secondDone = false;
    // The closure holds the captures that the coroutine uses after it resumes, so it is a named
    // local that outlives the task. A temporary lambda would be destroyed while the coroutine
    // still waits.
    auto second = [&]() -> QCoro::Task<> {
        co_await lib.sources().status().acquireSoftSourceSyncSlot(QStringLiteral("second"));
        secondDone = true;
    };
    QCoro::Task<> waiting = second();
    settle();
    EXPECT_FALSE(secondDone);
    EXPECT_EQ(linesContaining(QStringLiteral("soft-sync wait slot reason=second active=1 max=1")), 1);

    // Settling raises the limit but wakes nobody; a new request runs beside the first.
    lib.lifecycle().markHomeRevealSettled(QStringLiteral("reveal"));
    EXPECT_EQ(lib.sources().status().maxSoftSourceSyncs(), 2);
    settle();
    EXPECT_FALSE(secondDone);
    // A new request takes the second slot at once although "second" has waited longer: the limit
    // is compared when a request arrives or is woken, and raising it wakes nobody.
    runTask(lib.sources().status().acquireSoftSourceSyncSlot(QStringLiteral("third")));
    EXPECT_EQ(lib.sources().status().softSyncSlotsInUse(), 2);

    // The release brings the count from 2 to 1 and wakes the waiter, which takes the free slot, so
    // the count ends at 2 again.
    lib.sources().status().releaseSoftSourceSyncSlot();
    runTask(std::move(waiting));
    EXPECT_TRUE(secondDone);
    EXPECT_EQ(lib.sources().status().softSyncSlotsInUse(), 2);
}

TEST_F(LibrarySyncStatus, OneReleaseWakesEveryWaiterAndTheLateOnesQueueAgain) {
    LibraryProvider &lib = makeLibrary();
    runTask(lib.sources().status().acquireSoftSourceSyncSlot(QStringLiteral("holder")));
    int done = 0;
    // The reason is taken by value, so the coroutine frame keeps its own copy. The string made in
    // the loop below is gone before the waiter resumes.
    auto waiter = [&](QString reason) -> QCoro::Task<> {
        co_await lib.sources().status().acquireSoftSourceSyncSlot(reason);
        ++done;
    };
    std::vector<QCoro::Task<>> tasks;
    for (const char *name : {"w1", "w2", "w3"})
        tasks.push_back(waiter(QString::fromLatin1(name)));
    settle();
    EXPECT_EQ(linesContaining(QStringLiteral("soft-sync wait slot")), 3);

    // One free slot, three woken waiters: one gets it and the other two write a second wait line,
    // so the journal goes from 3 lines to 5.
    lib.sources().status().releaseSoftSourceSyncSlot();
    settle();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(lib.sources().status().softSyncSlotsInUse(), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("soft-sync wait slot")), 5); // two new wait lines

    // The settle between the two releases lets the next waiter take the slot before it is given
    // back again. The last waiter keeps its slot, so done reaches 3 without a further release.
    lib.sources().status().releaseSoftSourceSyncSlot();
    settle();
    lib.sources().status().releaseSoftSourceSyncSlot();
    // Running each task to its end also keeps the waiters from outliving done and the closure that
    // they refer to.
    for (auto &task : tasks)
        runTask(std::move(task));
    EXPECT_EQ(done, 3);
}

TEST_F(LibrarySyncStatus, DisposeWakesSlotWaitersWithoutGivingThemASlot) {
    LibraryProvider &lib = makeLibrary();
    runTask(lib.sources().status().acquireSoftSourceSyncSlot(QStringLiteral("holder")));
    QCoro::Task<> waiting = lib.sources().status().acquireSoftSourceSyncSlot(QStringLiteral("late"));
    settle();
    // Disposal has to end the wait, or the task would hang for good. The count stays at 1, the
    // slot of "holder", because the woken waiter leaves without taking one.
    lib.dispose();
    runTask(std::move(waiting));
    EXPECT_EQ(lib.sources().status().softSyncSlotsInUse(), 1);
}

TEST_F(LibrarySyncStatus, ActivityCoversEveryKindOfSyncWork) {
    LibraryProvider &lib = makeLibrary();
    const QString id = QStringLiteral("s");
    EXPECT_FALSE(lib.sources().status().isSourceSyncActivity(id));
    // One switch for each kind of work. The void casts give both arms of the conditional the same
    // type, since insert and remove return different ones. A new kind of sync work needs an entry
    // here to be covered.
    const std::vector<std::function<void(bool)>> sets = {
        [&](bool on) { on ? void(lib.syncingSourceIds.insert(id)) : void(lib.syncingSourceIds.remove(id)); },
        [&](bool on) {
            on ? void(lib.deepSyncingSourceIds.insert(id)) : void(lib.deepSyncingSourceIds.remove(id));
        },
        [&](bool on) {
            on ? void(lib.vodPrefetchingSourceIds.insert(id)) : void(lib.vodPrefetchingSourceIds.remove(id));
        },
        [&](bool on) {
            on ? void(lib.sources().status().state().manualSyncExpectVod.insert(id))
               : void(lib.sources().status().state().manualSyncExpectVod.remove(id));
        },
        [&](bool on) {
            on ? void(lib.livePrefetchingSourceIds.insert(id))
               : void(lib.livePrefetchingSourceIds.remove(id));
        },
        [&](bool on) {
            on ? void(lib.epgLoadingSourceIds.insert(id)) : void(lib.epgLoadingSourceIds.remove(id));
        },
    };
    // Each kind is switched on alone and off again before the next, so a kind that
    // isSourceSyncActivity overlooks cannot hide behind another. While it is on,
    // clearSourceSyncStatusIfIdle must leave the text in place; once it is off, the same call
    // removes it.
    for (std::size_t i = 0; i < sets.size(); ++i) {
        sets[i](true);
        EXPECT_TRUE(lib.sources().status().isSourceSyncActivity(id)) << i;
        lib.sources().status().setSourceSyncStatus(id, QStringLiteral("busy"));
        lib.sources().status().clearSourceSyncStatusIfIdle(id);
        EXPECT_EQ(lib.sources().status().syncStatusFor(id), QStringLiteral("busy")) << i;
        sets[i](false);
        lib.sources().status().clearSourceSyncStatusIfIdle(id);
        EXPECT_FALSE(lib.sources().status().syncStatusFor(id).has_value()) << i;
    }
}

TEST_F(LibrarySyncStatus, OpportunisticReasonsByTheirRoot) {
    // A prefixed reason is judged like the one it wraps: "defer:idle-source-sync" gives the same
    // answer as "idle-source-sync".
    const std::vector<std::pair<const char *, bool>> table = {
        {"idle-source-sync", true},  {"defer:idle-source-sync", true},
        {"coalesce:wave:swr", true}, {"bootstrap", true},
        {"manual", false},           {"unspecified", false},
        {"defer:", false},           {"add-m3u", false},
    };
    for (const auto &[reason, expected] : table)
        EXPECT_EQ(LibrarySourcesIdle::isOpportunisticSourceSync(QString::fromLatin1(reason)), expected)
            << reason;
    // Nothing follows the prefix here, so the root becomes "unspecified" rather than an empty
    // string, which is why "defer:" counts as not opportunistic in the table.
    EXPECT_EQ(LibrarySourcesIdle::idleJobRootReason(QStringLiteral("defer:")), QStringLiteral("unspecified"));
}

TEST_F(LibrarySyncStatus, ManualSyncFocusHoldIgnoresBlurAndEndsWithinTenMinutes) {
    LibraryProvider &lib = makeLibrary();
    const QString id = QStringLiteral("s");
    lib.sources().status().beginManualSyncFocusHold(id);
    // Beginning a hold again for the same source is harmless: the begin line is still written
    // once.
    lib.sources().status().beginManualSyncFocusHold(id);
    EXPECT_EQ(linesContaining(QStringLiteral("manual sync focus-hold begin source=s")), 1);
    EXPECT_TRUE(lib.sources().status().shouldHoldDesktopFocusForSync());

    const int generation = lib.lifecycle().idleGeneration();
    // During the hold a blur is dropped entirely. The shell stays active and the idle generation
    // does not move, so work that compares generations is not cancelled.
    lib.lifecycle().setDesktopShellActive(false);
    EXPECT_TRUE(lib.lifecycle().shell().desktopShellActive);
    EXPECT_EQ(lib.lifecycle().idleGeneration(), generation);
    EXPECT_EQ(linesContaining(QStringLiteral("ignore shell blur during manual sync hold n=1")), 1);

    // A live fill that runs on keeps the hold until the passes run out.
    lib.livePrefetchingSourceIds.insert(id);
    lib.sources().status().scheduleEndManualSyncFocusHold(id);
    // 1198 steps of 500 ms make 599 s, two short of the ten minutes. Events are handled after each
    // step so that a pass can run and start its next wait before the clock moves again; one big
    // jump would not give the passes their turns.
    for (int i = 0; i < 1198; ++i) {
        clock.advanceMs(500);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    settle();
    EXPECT_TRUE(lib.sources().status().shouldHoldDesktopFocusForSync());
    advance(500);
    advance(500);
    // The hold ends at 1200 passes, 600 s, although the live fill is still in its set: the limit
    // wins over running work.
    EXPECT_FALSE(lib.sources().status().shouldHoldDesktopFocusForSync());
    EXPECT_EQ(linesContaining(QStringLiteral("manual sync focus-hold end source=s")), 1);

    // The same call that was ignored during the hold now takes effect and moves the generation by
    // one.
    lib.lifecycle().setDesktopShellActive(false);
    EXPECT_FALSE(lib.lifecycle().shell().desktopShellActive);
    EXPECT_EQ(lib.lifecycle().idleGeneration(), generation + 1);
}

TEST_F(LibrarySyncStatus, FocusHoldEndsOnceTheExpectedVodIsClearedAndFlushesTheOwedGuide) {
    LibraryProvider &lib = makeLibrary();
    const QString id = QStringLiteral("s");
    lib.sources().setList(makeSharedList<IptvSource>({source(id)}));
    // No begin call is made in this test; expecting VOD and scheduling the end are enough for the
    // hold to be seen after the first pass.
    lib.sources().status().expectManualSyncVod(id);
    lib.guide().state().pendingEpgAfterVod.insert(id, QStringLiteral("manual-sync:xtream"));
    lib.sources().status().scheduleEndManualSyncFocusHold(id);
    advance(500);
    EXPECT_TRUE(lib.sources().status().shouldHoldDesktopFocusForSync());
    // Clearing the expected VOD hands the guide reload that was waiting for it to the pending
    // reloads, with its reason unchanged. The hold itself ends with the next 500 ms pass, not in
    // this call.
    lib.sources().status().clearManualSyncExpectVod(id);
    EXPECT_EQ(pendingGuideReloads(lib),
              (QList<QPair<QString, QString>>{{id, QStringLiteral("manual-sync:xtream")}}));
    advance(500);
    EXPECT_FALSE(lib.sources().status().shouldHoldDesktopFocusForSync());
    EXPECT_TRUE(lib.guide().state().pendingEpgAfterVod.isEmpty());
}

TEST_F(LibrarySyncStatus, ManualSyncDropsOpportunisticJobsAndRecoversTheShell) {
    LibraryProvider &lib = makeLibrary();
    BackgroundActionQueue &queue = lib.backgroundQueue();
    // A paused queue keeps the jobs pending, so the count below shows what was dropped rather than
    // what had already run.
    queue.setPaused(true);
    auto noop = []() -> QCoro::Task<> { co_return; };
    std::vector<QCoro::Task<>> jobs;
    jobs.push_back(queue.enqueue(noop, QStringLiteral("idle-vod-warm"), BackgroundPriority::low));
    jobs.push_back(queue.enqueue(noop, QStringLiteral("tmdb-discovery"), BackgroundPriority::low));
    jobs.push_back(queue.enqueue(noop, QStringLiteral("user-search"), BackgroundPriority::normal));
    lib.sources().idle().state().idleVodWarmQueued = true;
    lib.lifecycle().shell().desktopShellActive = false;

    // The two idle jobs are dropped and "user-search" stays, which gives a pending count of 1 and
    // droppedIdle=2. The shell is recovered before the summary line is written: the first line
    // still says shell=false, the second shell=true.
    lib.sources().idle().abortOpportunisticWorkForManualSync(QStringLiteral("s"));
    EXPECT_EQ(queue.pendingCount(), 1);
    EXPECT_TRUE(lib.lifecycle().shell().desktopShellActive);
    EXPECT_TRUE(lib.state().vodGroupIndexAbort);
    EXPECT_TRUE(lib.state().postHydrateIndexesPending);
    EXPECT_FALSE(lib.sources().idle().state().idleVodWarmQueued);
    EXPECT_EQ(linesContaining(QStringLiteral("recover shell on manual sync (fg=true shell=false)")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("manual-sync abort opportunistic work droppedIdle=2 "
                                             "groupIndexAbort=true shell=true fg=true")),
              1);
    // The queue is still paused, so the remaining job would never run. Cancelling it lets its task
    // finish, and the loop then shows that the tasks of dropped jobs finish too.
    queue.cancelPending({QStringLiteral("user-search")});
    for (auto &job : jobs)
        runTask(std::move(job));
}

TEST_F(LibrarySyncStatus, OpportunisticYieldStopsOnceTheIdleGenerationMoved) {
    LibraryProvider &lib = makeLibrary();
    const int generation = lib.lifecycle().idleGeneration();
    // True means that the sync may go on. The generation passed in is the one its work started
    // under.
    EXPECT_TRUE(
        runTask(lib.lifecycle().yieldSoftSyncToShell(false, generation, QStringLiteral("idle-source-sync"))));
    // The blur moves the idle generation, so the value held above is now out of date and an
    // opportunistic sync has to stop.
    lib.lifecycle().setDesktopShellActive(false);
    EXPECT_FALSE(runTask(
        lib.lifecycle().yieldSoftSyncToShell(false, generation, QStringLiteral("defer:idle-source-sync"))));
    EXPECT_EQ(linesContaining(QStringLiteral("sync yield abort reason=defer:idle-source-sync")), 1);
    // A blocking or manual sync goes on.
    EXPECT_TRUE(
        runTask(lib.lifecycle().yieldSoftSyncToShell(true, generation, QStringLiteral("idle-source-sync"))));
    EXPECT_TRUE(runTask(lib.lifecycle().yieldSoftSyncToShell(false, generation, QStringLiteral("manual"))));
    EXPECT_TRUE(lib.lifecycle().shell().desktopShellActive); // recovered before the manual yield
}

TEST_F(LibrarySyncStatus, OtherSoftSyncsWaitForTheShellAtMostTwoSeconds) {
    LibraryProvider &lib = makeLibrary();
    lib.lifecycle().setDesktopShellActive(false);
    std::optional<bool> answer;
    auto yielding = [&]() -> QCoro::Task<> {
        // The generation is read after the blur, so it is current and the wait for the shell is
        // the one thing that can delay the answer.
        answer = co_await lib.lifecycle().yieldSoftSyncToShell(false, lib.lifecycle().idleGeneration(),
                                                               QStringLiteral("unspecified"));
    };
    QCoro::Task<> task = yielding();
    settle();
    EXPECT_FALSE(answer.has_value());
    // 70 steps of 32 ms make 2240 ms, a little over the two seconds allowed. The loop stops as
    // soon as an answer is there.
    for (int i = 0; i < 70 && !answer; ++i) {
        clock.advanceMs(32);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    settle();
    ASSERT_TRUE(answer.has_value());
    // Running out of time is no refusal: the sync goes on without the shell, and the timeout line
    // is the trace it leaves.
    EXPECT_TRUE(*answer);
    EXPECT_EQ(linesContaining(QStringLiteral("sync wait-shell timeout reason=unspecified")), 1);
    runTask(std::move(task));
}

} // namespace
