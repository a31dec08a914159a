#include "app/shell_lifecycle.h"
#include "app/shell_profile_sync.h"
#include "compat/signal_latch.h"
#include "providers/profile_sync_fixture.h"

#include <QPointer>

using namespace kivo;
using kivo::test::runTask;
using kivo::test::runUntil;

namespace {

class FakeSyncHost final : public ShellSyncHost {
public:
    bool shellMounted() const override { return mounted; }
    const void *libraryToken() const override { return token; }
    bool libraryPlaybackActive() const override { return playing; }
    bool playerHasItem() const override { return playing; }
    QCoro::Task<> waitUntilHomeRevealSettled() override {
        std::shared_ptr<SignalLatch> gate = reveal;
        co_await gate->wait();
    }
    QCoro::Task<> flushPendingHistory() override {
        ++flushes;
        co_return;
    }
    QCoro::Task<> reloadSyncedSections(QStringList sections) override {
        reloaded.append(sections);
        co_return;
    }
    void rebuildCatalog() override { ++rebuilds; }

    bool mounted = true;
    bool playing = false;
    const void *token = this;
    std::shared_ptr<SignalLatch> reveal = [] {
        auto open = std::make_shared<SignalLatch>();
        open->open();
        return open;
    }();
    int flushes = 0;
    int rebuilds = 0;
    QList<QStringList> reloaded;
};

class ShellProfileSyncTest : public test::ProfileSyncFixture {
protected:
    void SetUp() override {
        ProfileSyncFixture::SetUp();
        configure(folderSettings());
        sync = std::make_unique<ShellProfileSync>(*provider, host, clock);
        QObject::connect(sync.get(), &ShellProfileSync::runFinished, [this](bool) { ++finished; });
    }
    void TearDown() override {
        sync.reset();
        ProfileSyncFixture::TearDown();
    }
    // Moves the clock and lets a run it started end.
    void advance(std::int64_t ms) {
        clock.advanceMs(ms);
        ASSERT_TRUE(runUntil([&] { return !sync->inFlight(); }));
    }

    FakeSyncHost host;
    std::unique_ptr<ShellProfileSync> sync;
    int finished = 0;
};

// Changes every 10 s sync 45 s after the last of them.
TEST_F(ShellProfileSyncTest, ChangesSyncFortyFiveSecondsAfterTheLast) {
    for (int i = 0; i < 4; ++i) {
        sync->scheduleAutoSync();
        advance(10'000);
    }
    EXPECT_EQ(sync->runsPerformed(), 0);
    advance(34'999);
    EXPECT_EQ(sync->runsPerformed(), 0);
    advance(1);
    EXPECT_EQ(sync->runsPerformed(), 1);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(sync->autoSyncPending());
    EXPECT_EQ(provider->syncStatus(), ProfileSyncStatus::ok);
}

// After a sync a change waits for 300 s from that sync's start; an urgent
// one goes after 8 s; the other device's change is then reloaded here.
TEST_F(ShellProfileSyncTest, SpacingAfterASyncAndUrgentChanges) {
    runTask(sync->syncNow());
    ASSERT_EQ(sync->runsPerformed(), 1);
    advance(60'000);
    sync->scheduleAutoSync();
    advance(239'999);
    EXPECT_EQ(sync->runsPerformed(), 1);
    advance(1);
    EXPECT_EQ(sync->runsPerformed(), 2);

    advance(60'000);
    otherDeviceFavours({QStringLiteral("u1")});
    sync->scheduleAutoSync(true);
    advance(7'999);
    EXPECT_EQ(sync->runsPerformed(), 2);
    advance(1);
    EXPECT_EQ(sync->runsPerformed(), 3);
    EXPECT_EQ(runTask(store().loadFavoriteChannelIds()), QStringList{QStringLiteral("u1")});
    ASSERT_FALSE(host.reloaded.isEmpty());
    EXPECT_TRUE(host.reloaded.last().contains(QStringLiteral("favoriteChannels")));
    EXPECT_EQ(host.rebuilds, 1);
}

// A manual sync asked for while an automatic run is under way is served by
// that run; one asked for after a new change runs again.
TEST_F(ShellProfileSyncTest, AManualSyncDuringARunAddsNoSecondRun) {
    sync->scheduleAutoSync();
    clock.advanceMs(45'000);
    ASSERT_TRUE(sync->inFlight());
    bool manualDone = false;
    auto manualBody = [&]() -> QCoro::Task<> {
        co_await sync->syncNow();
        manualDone = true;
    };
    auto manual = manualBody();
    ASSERT_TRUE(runUntil([&] { return manualDone; }));
    EXPECT_EQ(sync->runsPerformed(), 1);

    // Held at the reveal, a run lets a change become pending behind it.
    host.reveal = std::make_shared<SignalLatch>();
    bool secondDone = false;
    auto secondBody = [&]() -> QCoro::Task<> {
        co_await sync->syncNow();
        secondDone = true;
    };
    auto second = secondBody();
    sync->scheduleAutoSync();
    bool thirdDone = false;
    auto thirdBody = [&]() -> QCoro::Task<> {
        co_await sync->syncNow();
        thirdDone = true;
    };
    auto third = thirdBody();
    host.reveal->open();
    ASSERT_TRUE(runUntil([&] { return secondDone && thirdDone; }));
    EXPECT_EQ(sync->runsPerformed(), 3);
}

// During playback a sync only pushes; what it found is applied by an urgent
// sync 8 s after playback ends.
TEST_F(ShellProfileSyncTest, PlaybackPushesOnlyThenAppliesAfter) {
    runTask(sync->syncNow());
    otherDeviceFavours({QStringLiteral("p1")});
    host.playing = true;
    sync->onPlaybackChanged(true);
    runTask(sync->syncNow());
    EXPECT_TRUE(sync->applyAfterPlayback());
    EXPECT_TRUE(runTask(store().loadFavoriteChannelIds()).isEmpty());
    EXPECT_TRUE(host.reloaded.isEmpty());

    host.playing = false;
    sync->onPlaybackChanged(false);
    EXPECT_FALSE(sync->applyAfterPlayback());
    const int runs = sync->runsPerformed();
    advance(7'999);
    EXPECT_EQ(sync->runsPerformed(), runs);
    advance(1);
    EXPECT_EQ(sync->runsPerformed(), runs + 1);
    EXPECT_EQ(runTask(store().loadFavoriteChannelIds()), QStringList{QStringLiteral("p1")});
}

// Quitting while a run hangs waits 25 s for it, then at most 25 s for the
// pending sync; with automatic sync off nothing waits at all.
TEST_F(ShellProfileSyncTest, QuitWaitsAtMostTwentyFiveSecondsTwice) {
    host.reveal = std::make_shared<SignalLatch>();
    auto hanging = sync->syncNow();
    sync->scheduleAutoSync();
    bool left = false;
    auto leavingBody = [&]() -> QCoro::Task<> {
        co_await sync->flushPendingOnLeave(QStringLiteral("quit"));
        left = true;
    };
    auto leaving = leavingBody();
    ASSERT_TRUE(runUntil([&] { return host.flushes >= 1; }));
    clock.advanceMs(24'999);
    EXPECT_FALSE(left);
    clock.advanceMs(1);
    ASSERT_TRUE(runUntil([&] { return host.flushes >= 2; }));
    clock.advanceMs(24'999);
    EXPECT_FALSE(left);
    clock.advanceMs(1);
    ASSERT_TRUE(runUntil([&] { return left; }));
    EXPECT_EQ(sync->runsPerformed(), 0);
    host.reveal->open();
    ASSERT_TRUE(runUntil([&] { return !sync->inFlight(); }));
    // The held run ends, then the quit's own, which the change still asked for.
    EXPECT_EQ(sync->runsPerformed(), 2);
    EXPECT_TRUE(host.reloaded.isEmpty());

    configure(folderSettings(false));
    sync->scheduleAutoSync();
    EXPECT_FALSE(sync->autoSyncPending());
    const int flushes = host.flushes;
    runTask(sync->flushPendingOnLeave(QStringLiteral("quit")));
    EXPECT_EQ(host.flushes, flushes);
}

class FakeLifecycleHost final : public ShellLifecycleHost {
public:
    bool shellMounted() const override { return true; }
    bool playerHasItem() const override { return hasItem; }
    bool pipSupported() const override { return supported; }
    bool pipActive() const override { return active; }
    bool pipAutoEnter() const override { return autoEnter; }
    void setAppForeground(bool foreground) override { foregroundCalls.append(foreground); }
    void onBackgrounded() override { ++backgrounded; }
    void onResumed() override { ++resumed; }
    bool autoSyncOnOpen() const override { return syncOnOpen; }
    std::optional<DateTime> lastSyncedAt() const override { return lastSync; }
    void startProfileSync() override { ++profileSyncs; }
    void startTrackerSyncs() override { ++trackerSyncs; }
    void flushPendingSyncOnLeave(const QString &reason) override { leaves.append(reason); }
    bool holdFocusForSync() const override { return holdFocus; }
    void setDesktopShellActive(bool on) override { shellActive = on; }
    void handleMemoryPressure() override { ++pressures; }

    bool hasItem = false, supported = false, active = false, autoEnter = false, syncOnOpen = true;
    bool holdFocus = false;
    std::optional<bool> shellActive;
    std::optional<DateTime> lastSync;
    QList<bool> foregroundCalls;
    QStringList leaves;
    int backgrounded = 0, resumed = 0, profileSyncs = 0, trackerSyncs = 0, pressures = 0;
};

// Back within 5 s: the first return's timers never act; a later return
// with a recent sync starts only the trackers; an old sync syncs again.
TEST(ShellLifecycle, ReturnsFromTheBackground) {
    ManualClock clock;
    FakeLifecycleHost host;
    ShellLifecycle lifecycle(host, clock);
    lifecycle.setState(ShellAppState::hidden);
    EXPECT_TRUE(lifecycle.suspended());
    EXPECT_EQ(host.leaves, QStringList{QStringLiteral("background")});
    EXPECT_EQ(host.foregroundCalls, QList<bool>{false});
    lifecycle.setState(ShellAppState::resumed);
    clock.advanceMs(3'000);
    lifecycle.setState(ShellAppState::hidden);
    clock.advanceMs(20'000);
    EXPECT_EQ(host.profileSyncs + host.trackerSyncs, 0);

    host.lastSync = DateTime::nowUtc(clock).addMs(-60'000);
    lifecycle.setState(ShellAppState::resumed);
    clock.advanceMs(20'000);
    EXPECT_EQ(host.profileSyncs, 0);
    EXPECT_EQ(host.trackerSyncs, 1);

    host.lastSync = DateTime::nowUtc(clock).addMs(-600'000);
    lifecycle.setState(ShellAppState::paused);
    lifecycle.setState(ShellAppState::resumed);
    clock.advanceMs(4'999);
    EXPECT_EQ(host.profileSyncs, 0);
    clock.advanceMs(1);
    EXPECT_EQ(host.profileSyncs, 1);
    EXPECT_EQ(host.resumed, 3);
}

// With an item loaded the shell waits 400 ms (800 with auto-enter) for
// picture-in-picture; when it takes over the shell stays up, and leaving it
// in the background suspends then.
TEST(ShellLifecycle, PictureInPictureSettle) {
    for (const bool autoEnter : {false, true}) {
        SCOPED_TRACE(autoEnter);
        ManualClock clock;
        FakeLifecycleHost host;
        host.hasItem = host.supported = true;
        host.autoEnter = autoEnter;
        ShellLifecycle lifecycle(host, clock);
        lifecycle.setState(ShellAppState::hidden);
        clock.advanceMs(autoEnter ? 799 : 399);
        EXPECT_FALSE(lifecycle.suspended());
        clock.advanceMs(1);
        EXPECT_TRUE(lifecycle.suspended());
    }
    ManualClock clock;
    FakeLifecycleHost host;
    host.hasItem = host.supported = true;
    ShellLifecycle lifecycle(host, clock);
    lifecycle.setState(ShellAppState::hidden);
    host.active = true;
    lifecycle.onPlaybackChanged();
    clock.advanceMs(1'000);
    EXPECT_FALSE(lifecycle.suspended());
    EXPECT_EQ(host.backgrounded, 0);
    host.active = false;
    lifecycle.onPlaybackChanged();
    EXPECT_TRUE(lifecycle.suspended());
    EXPECT_EQ(host.backgrounded, 1);
}

// A blur during a manual source sync keeps the shell active; memory
// pressure reaches the host; the window's state maps to the five states.
TEST(ShellLifecycle, FocusPressureAndStates) {
    ManualClock clock;
    FakeLifecycleHost host;
    ShellLifecycle lifecycle(host, clock);
    host.holdFocus = true;
    lifecycle.onWindowBlur();
    EXPECT_FALSE(host.shellActive);
    host.holdFocus = false;
    lifecycle.onWindowBlur();
    EXPECT_EQ(host.shellActive, false);
    lifecycle.onWindowFocus();
    EXPECT_EQ(host.shellActive, true);
    lifecycle.onMemoryPressure();
    EXPECT_EQ(host.pressures, 1);

    EXPECT_EQ(shellAppStateOf(Qt::ApplicationActive, true), ShellAppState::resumed);
    EXPECT_EQ(shellAppStateOf(Qt::ApplicationInactive, true), ShellAppState::inactive);
    EXPECT_EQ(shellAppStateOf(Qt::ApplicationInactive, false), ShellAppState::hidden);
    EXPECT_EQ(shellAppStateOf(Qt::ApplicationHidden, true), ShellAppState::hidden);
    EXPECT_EQ(shellAppStateOf(Qt::ApplicationSuspended, true), ShellAppState::paused);
}

} // namespace
