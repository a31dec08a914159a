/*
 * Runs the app against a fake SIMKL server on a manual clock and follows a sync from its trigger
 * to its effects. startApp() puts the fake behind the library's SIMKL client and returns after the
 * deferred start-up; the test then marks the home screen as revealed, moves the clock and waits
 * for journal lines that tell of a sync's start or end. Credentials and server answers are set up
 * before startApp(), because the library is expected to be signed in as soon as it returns.
 */
#include "app/kivo_app.h"
#include "app/shell_lifecycle.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/library_state.h"
#include "providers/library/trackers/tracker_sync_frame.h"
#include "providers/library_fixture.h"
#include "services/background/background_action_queue.h"
#include "services/simkl/simkl_client.h"
#include "support/fake_simkl_server.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

class TrackerSyncWiringTest : public test::LibraryFixture {
protected:
    // Save whatever the library should find at start before calling this. The clock has already
    // moved on by the time it returns.
    std::unique_ptr<KivoApp> startApp() {
        KivoAppOptions o;
        o.library = options();
        const QString base = simkl.baseUrl();
        ManualClock *manual = &clock;
        // The builder keeps its own copy of the address and a plain pointer to the clock; the
        // clock belongs to the fixture and so outlives the app that uses it.
        o.library.clients.simkl = [base, manual](std::shared_ptr<HttpClient> http) {
            return std::make_shared<SimklClient>(std::move(http), *manual, false,
                                                 SimklEndpoints{base, QStringLiteral("https://img.test"),
                                                                QStringLiteral("https://proxy.test")});
        };
        o.parental = StoreHandles{prefs.get(), &secure, &clock};
        o.languageCode = QStringLiteral("en");
        auto app = std::make_unique<KivoApp>(o);
        // The deferred start-up pauses between its phases on the clock.
        EXPECT_TRUE(advancingUntil([&] { return app->library()->lifecycle().deferredBootstrapDone(); }));
        return app;
    }
    // Moves the clock in small steps until `done` holds.
    bool advancingUntil(const std::function<bool()> &done) {
        // The clock moves before each check, even the first, so it may end up past the moment at
        // which the condition became true. Exact timings need advance() instead.
        return test::runUntil([&] {
            clock.advanceMs(LibraryLifecycle::kDeferredPauseMs);
            return done();
        });
    }

    test::FakeSimklServer simkl;
};

} // namespace

// The program signed in to SIMKL syncs once its home screen has revealed,
// with the credentials and shelves its stores hold.
TEST_F(TrackerSyncWiringTest, TheProgramSyncsSimklAfterTheHomeScreenRevealed) {
    runTask(storeFor(QStringLiteral("default"))
                .saveSimkl(SimklCredentials{QString::fromLatin1(test::FakeSimklServer::kClientId),
                                            QString::fromLatin1(test::FakeSimklServer::kToken)}));
    simkl.setActivities(Json{{"tv", {{"watching", "s1"}}}});
    simkl.setAllItems(
        QStringLiteral("shows"), QStringLiteral("watching"),
        {Json{{"show", {{"title", "Dark"}, {"ids", {{"simkl", 1}}}}}, {"watched_episodes_count", 2}}});
    std::unique_ptr<KivoApp> app = startApp();
    LibraryProvider &library = *app->library();
    ASSERT_TRUE(library.state().simklCredentials.isAuthenticated());

    library.lifecycle().markHomeRevealSettled(QStringLiteral("test"));
    // The delay runs from the reveal, so the reveal has to be marked before the clock moves.
    advance(LibraryLifecycle::kPostRevealDelayMs);
    // The start-up's other background jobs run on the clock before the sync's turn.
    ASSERT_TRUE(
        advancingUntil([&] { return linesContaining(QStringLiteral("sync end source=simkl in ")) == 1; }));
    EXPECT_EQ(simkl.server.requestCount(QStringLiteral("/sync/activities")), 1);
    ASSERT_EQ(library.state().simklWatching.size(), 1u);
    EXPECT_EQ(library.state().simklWatching.front().title, QStringLiteral("Dark"));
    // Reading the shelf back through the store shows that the sync saved it and did not just keep
    // it in the library's state.
    EXPECT_EQ(runTask(storeFor(QStringLiteral("default")).loadSimklWatching()).size(), 1u);
    app->dispose();
    app.reset();
    settle();
}

// A return from the background syncs SIMKL once, 14 seconds later, through
// the shell's timer alone.
TEST_F(TrackerSyncWiringTest, AReturnFromTheBackgroundSyncsSimklOnceFourteenSecondsLater) {
    runTask(storeFor(QStringLiteral("default"))
                .saveSimkl(SimklCredentials{QString::fromLatin1(test::FakeSimklServer::kClientId),
                                            QString::fromLatin1(test::FakeSimklServer::kToken)}));
    simkl.setActivities(Json{{"tv", {{"watching", "s1"}}}});
    std::unique_ptr<KivoApp> app = startApp();
    LibraryProvider &library = *app->library();
    ShellLifecycle &shell = *app->shellLifecycle();
    library.lifecycle().markHomeRevealSettled(QStringLiteral("test"));
    advance(LibraryLifecycle::kPostRevealDelayMs);
    ASSERT_TRUE(
        advancingUntil([&] { return linesContaining(QStringLiteral("sync end source=simkl in ")) == 1; }));
    // Past the rate limit of that start.
    advance(TrackerSyncFrame::kRateLimitMs);

    // The shell has to leave the foreground first, so that resumed is a real return; the two
    // assertions confirm that the library saw both changes.
    shell.setState(ShellAppState::hidden);
    ASSERT_FALSE(library.lifecycle().shell().appForeground);
    shell.setState(ShellAppState::resumed);
    ASSERT_TRUE(library.lifecycle().shell().appForeground);
    advance(ShellLifecycle::kResumeTrackersMs - 1);
    // One millisecond short of the delay, the only start line is still the one from the start-up
    // sync.
    EXPECT_EQ(linesContaining(QStringLiteral("sync start source=simkl force=false")), 1);
    advance(1);
    // The last millisecond sets the sync off, but its requests still need time to be answered, so
    // the end line is waited for and not expected at once.
    ASSERT_TRUE(
        advancingUntil([&] { return linesContaining(QStringLiteral("sync end source=simkl in ")) == 2; }));
    EXPECT_EQ(simkl.server.requestCount(QStringLiteral("/sync/activities")), 2);
    EXPECT_EQ(linesContaining(QStringLiteral("sync start source=simkl force=false")), 2);
    // The resume was not turned away as coming too soon after the first sync, which is why the
    // rate limit was allowed to run out before hiding the shell.
    EXPECT_EQ(linesContaining(QStringLiteral("sync skip source=simkl")), 0);
    app->dispose();
    app.reset();
    settle();
}
