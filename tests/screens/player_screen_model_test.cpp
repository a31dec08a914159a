/*
 * Drives the player screen over a playback session with scripted engines and checks when it opens,
 * expands, hands off, minimises or stops that session. openScreen() puts the route in place,
 * builds the model and attaches it; the first open waits for an after-frame callback, which runs
 * when a test calls runFrames() or settleScreen(). When the router drops the page, the screen
 * moves to disposals instead of being destroyed, so a test can check leaving the route and
 * disposing of the screen as two steps. The last tests cover the layout numbers and the choice of
 * control layer without a session.
 */
#include "screens/player/player_screen_model.h"

#include "app/kivo_router.h"
#include "providers/playback/playback_pip.h"
#include "providers/playback_fixture.h"
#include "screens/player/gesture_player_controls_state.h"
#include "screens/player/simple_tv_player_controls.h"
#include "screens/player/tv_remote_player_controls.h"
#include "support/fake_pip.h"
#include "widgets/player/desktop_pip_chrome.h"
#include "widgets/player/desktop_player_keyboard.h"
#include "widgets/tv/tv_back_gate.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace kivo;
using namespace kivo::test;

namespace {

// The player screen over a real playback session with scripted engines and
// the app's router; frames happen when the test runs them, and the screen
// goes away (disposal) once the router no longer shows its page.
class PlayerScreenTest : public PlaybackFixture {
protected:
    void SetUp() override {
        PlaybackFixture::SetUp();
        // Engines report a start on open unless a test says otherwise; this is in place before
        // makePlayback() so that the first engine gets it too.
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        PlaybackSeams seams = recordingSeams();
        // The seams read the fixture's flags when they are called, so a test can change casting or
        // systemUiFails in the middle of a session.
        seams.isCasting = [this] { return casting; };
        seams.applySystemUiMode = [this](bool) {
            if (systemUiFails)
                throw std::runtime_error("system UI unavailable");
        };
        pipOptions.window = miniWindow;
        pipOptions.channel = std::make_shared<RecordingPipChannel>();
        makePlayback(std::move(seams));
        router = std::make_unique<KivoRouter>(RouterOptions{});
        router->go(QStringLiteral("/tv"));
        // Connected after the first go(), and from then on each change of the root stack checks
        // whether the screen's page is still there.
        QObject::connect(router.get(), &KivoRouter::rootChanged, [this] { dropScreenOnceHidden(); });
    }
    // The screen holds plain pointers to the router and the playback session and acts on the
    // session when it is destroyed, so it goes before both.
    void TearDown() override {
        screen.reset();
        router.reset();
        PlaybackFixture::TearDown();
    }

    PlayerScreenModel::Options options(bool tvShell = false, bool desktopUi = true) {
        PlayerScreenModel::Options o;
        o.tvShell = tvShell;
        o.desktopUi = desktopUi;
        // Callbacks are queued rather than run, which lets a test look at the screen between
        // attach() and its first frame.
        o.afterFrame = [this](std::function<void()> callback) { frames.push_back(std::move(callback)); };
        return o;
    }
    // Pushes "/player" with the item and builds the screen on it, as the
    // router's page does; `push` false makes it the only page.
    PlayerScreenModel &openScreen(const MediaItem &m, PlayerScreenModel::Options o, bool push = true) {
        if (push)
            router->push(QStringLiteral("/player"), m);
        else
            router->go(QStringLiteral("/player"), m);
        // The key names this one page. A path would not do, because the stack may hold another
        // "/player" or see one pushed again later.
        pageKey = router->topPage()->key;
        // A screen still held is destroyed by this assignment, before the new one attaches.
        // Attaching comes last because it needs the router, the session, the item and the key set
        // above it.
        screen = std::make_unique<PlayerScreenModel>(std::move(o));
        screen->setRouter(router.get());
        screen->setPlayback(playback.get());
        screen->setItem(m);
        screen->setPageKey(pageKey);
        screen->attach();
        return *screen;
    }
    PlayerScreenModel &openScreen(const MediaItem &m) { return openScreen(m, options()); }
    // Runs the pending after-frame callbacks and the session's work until
    // the first open is over and no open runs.
    bool settleScreen() {
        return driveUntil(
            [this] {
                // The condition also does the work: each poll runs the queued frames first. The
                // screen may be gone by then, since a hand-off moves it to disposals, and loading
                // is left out when the engines are told not to play, as it would not end.
                runFrames();
                return (!screen || !screen->openPending()) && !playback->session().opening && frames.empty() &&
                       (!enginesPlay || !playback->isLoading());
            },
            [this] { startPlaying(); });
    }
    void runFrames() {
        // A callback may queue another one, so a round takes the whole queue before running it and
        // the new ones wait for the next round. Ten rounds bound the loop if a callback keeps
        // queuing itself.
        for (int i = 0; i < 10 && !frames.empty(); ++i) {
            auto pending = std::move(frames);
            frames.clear();
            for (auto &f : pending)
                f();
            spin();
        }
    }
    void startPlaying() {
        if (!enginesPlay)
            return;
        // There may be no engine yet while a test is polling. Both signals are needed to end
        // loading here: playing on, then buffering off.
        if (ScriptedPlaybackEngine *e = engine()) {
            e->emitPlaying(true);
            e->emitBuffering(false);
        }
    }
    // Starts the item without a player screen, for tests where something already plays when the
    // screen opens.
    void play(const MediaItem &m) {
        auto run = start(playback->open(m, true));
        ASSERT_TRUE(driveUntil([&] { return run->done && !playback->isLoading(); }, [this] { startPlaying(); }));
    }
    // Runs a leave action of the screen to its end.
    void run(QCoro::Task<> task) {
        // Leaving can queue frames and posted work after the task itself is done, so both are run
        // before the caller checks the route or the session.
        auto r = start(std::move(task));
        ASSERT_TRUE(driveUntilDone(r));
        runFrames();
        spin();
    }
    bool pageShown() const {
        // The whole stack is searched, so a page covered by another route still counts as shown
        // and keeps its screen.
        for (const RoutePage &p : router->rootStack())
            if (p.key == pageKey)
                return true;
        return false;
    }
    // Called from the router's signal, often while a leave task of this very screen is running.
    // Destroying the screen here would pull it from under that task, so it is moved aside;
    // afterwards screen is null and the object lives in disposals.
    void dropScreenOnceHidden() {
        if (screen && !pageShown())
            disposals.push_back(std::move(screen));
    }
    QString location() const { return router->location(); }
    bool stopped() const { return !playback->session().current.has_value(); }
    int opens() const {
        // Adds up the opens of all engines, because a second item may go to another engine.
        // Entries can be null, so each is checked.
        int n = 0;
        for (ScriptedPlaybackEngine *e : engines.engines())
            if (e)
                n += int(e->openedMedia().size());
        return n;
    }

    std::unique_ptr<KivoRouter> router;
    std::unique_ptr<PlayerScreenModel> screen;
    // Screens whose page went away, disposed by the test when it says so.
    std::vector<std::unique_ptr<PlayerScreenModel>> disposals;
    std::vector<std::function<void()>> frames;
    quint64 pageKey = 0;
    // Read through the isCasting seam and not watched, so after a change a test calls
    // notifyListeners() to make the session's listeners look again.
    bool casting = false;
    std::shared_ptr<FakePipMiniWindow> miniWindow = std::make_shared<FakePipMiniWindow>();
    bool systemUiFails = false;
    // False keeps startPlaying() from reporting playback, which holds a session in loading for as
    // long as a test needs.
    bool enginesPlay = true;
};

} // namespace

TEST_F(PlayerScreenTest, ClaimsTheSurfaceInFullViewBeforeTheFirstFrameAndOpensTheItemAfterIt) {
    const MediaItem film = vod(QStringLiteral("film"));
    PlayerScreenModel &s = openScreen(film);
    // The claim is made in attach(), while the open itself still waits in the frame queue.
    EXPECT_TRUE(playback->session().surfaceClaimed);
    EXPECT_TRUE(s.openPending());
    EXPECT_EQ(opens(), 0) << "nothing opens before the first frame";
    ASSERT_TRUE(settleScreen());
    EXPECT_FALSE(s.openPending());
    ASSERT_TRUE(playback->session().current);
    EXPECT_EQ(playback->session().current->id, film.id);
    EXPECT_TRUE(playback->isExpanded());
    EXPECT_FALSE(playback->isMinimized());
    EXPECT_EQ(s.view(), PlayerScreenModel::kViewPlayer);
    EXPECT_FALSE(s.handedOff());
    EXPECT_EQ(location(), QStringLiteral("/player"));
}

TEST_F(PlayerScreenTest, TheItemOfTheMiniPlayerIsExpandedNotReopenedAndAnotherItemReopens) {
    const MediaItem film = vod(QStringLiteral("film"));
    play(film);
    playback->minimize();
    ASSERT_TRUE(playback->isMinimized());
    // Counted before the screen exists: the same film must leave the number alone, and the other
    // film must raise it by exactly one.
    const int before = opens();

    openScreen(film);
    ASSERT_TRUE(settleScreen());
    EXPECT_EQ(opens(), before);
    EXPECT_TRUE(playback->isExpanded());
    EXPECT_FALSE(playback->isMinimized());
    EXPECT_TRUE(playback->session().surfaceClaimed);
    EXPECT_EQ(screen->view(), PlayerScreenModel::kViewPlayer);

    // Minimising leaves the route as well, so the first screen is out of the way before the second
    // item's page is pushed.
    run(screen->minimizeTask());
    const MediaItem other = vod(QStringLiteral("other"));
    openScreen(other);
    ASSERT_TRUE(settleScreen());
    EXPECT_EQ(opens(), before + 1);
    ASSERT_TRUE(playback->session().current);
    EXPECT_EQ(playback->session().current->id, other.id);
    EXPECT_TRUE(playback->isExpanded());
}

TEST_F(PlayerScreenTest, CastingTheSameItemShowsTheCastRemoteAndReplacesTheRoute) {
    const MediaItem film = vod(QStringLiteral("film"));
    play(film);
    casting = true;
    playback->notifyListeners();
    PlayerScreenModel &s = openScreen(film);
    // The view is decided while attaching, with no frame run yet, and the route change follows
    // once the frames run.
    EXPECT_EQ(s.view(), PlayerScreenModel::kViewCast);
    EXPECT_TRUE(s.handedOff());
    ASSERT_TRUE(settleScreen());
    EXPECT_EQ(location(), QStringLiteral("/cast"));
    // /tv and /cast make two pages. Stacking the remote on top of the player would have given
    // three.
    EXPECT_EQ(router->rootStack().size(), 2u) << "the player's page was replaced, not stacked under";
    EXPECT_TRUE(playback->session().minimized);
    EXPECT_FALSE(stopped());
    // Destroys the old screen. Disposal stops a session that was not handed off, so this shows
    // that the hand-off was recorded.
    disposals.clear();
    EXPECT_FALSE(stopped()) << "a handed-off session is left alone";
}

TEST_F(PlayerScreenTest, OnTheTvShellALiveChannelEndsOnTheTvWatchRoute) {
    const MediaItem news = channel(QStringLiteral("News"), QStringLiteral("101"));
    // Nothing plays: the channel is opened first.
    openScreen(news, options(true, false));
    ASSERT_TRUE(settleScreen());
    EXPECT_EQ(location(), QStringLiteral("/tv/watch"));
    ASSERT_TRUE(playback->session().current);
    EXPECT_EQ(playback->session().current->streamId, news.streamId);
    EXPECT_TRUE(playback->isExpanded());
    const int afterFirst = opens();
    EXPECT_EQ(afterFirst, 1);
    disposals.clear();
    EXPECT_FALSE(stopped()) << "the watch route took the session";

    // The channel already plays: no second open.
    router->go(QStringLiteral("/tv"));
    // Minimised but still playing: the second screen then has to expand the session on its way to
    // the watch route, and the open count stays at 1.
    playback->minimize();
    openScreen(news, options(true, false));
    ASSERT_TRUE(settleScreen());
    EXPECT_EQ(location(), QStringLiteral("/tv/watch"));
    EXPECT_EQ(opens(), afterFirst);
    EXPECT_TRUE(playback->isExpanded());
}

TEST_F(PlayerScreenTest, LeavingStopsAnUnsettledSessionAndMinimisesASettledOneByLayout) {
    enum class State { loading, error, playing };
    struct Case {
        const char *what;
        State state;
        bool tvShell;
        bool live;
        bool expectStopped;
    } cases[] = {
        {"loading, desktop", State::loading, false, false, true},
        {"error, desktop", State::error, false, false, true},
        {"playing, desktop", State::playing, false, false, false},
        {"playing live, desktop", State::playing, false, true, false},
        {"error, TV shell", State::error, true, false, true},
        {"playing on-demand, TV shell", State::playing, true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Back to the base page with nothing playing, so that a session minimised by one case does
        // not carry over into the next.
        router->go(QStringLiteral("/tv"));
        if (playback->session().current)
            run(playback->stop());
        // Each case on an engine of its own.
        playback->releaseSpareEngine();
        const MediaItem m = c.live ? channel(QStringLiteral("News"), QStringLiteral("101")) : vod(QStringLiteral("film"));
        enginesPlay = c.state == State::playing;
        // This reaches engines made from here on; the block after it arms one that already exists,
        // so the open fails whichever engine takes it. In the other states the engine just does
        // not start by itself.
        engines.onCreate([&c](ScriptedPlaybackEngine &e) {
            e.setStartsOnOpen(false);
            if (c.state == State::error)
                e.failNext(QStringLiteral("open"), QStringLiteral("no route to the stream"));
        });
        if (ScriptedPlaybackEngine *e = engine()) {
            if (c.state == State::error)
                e->failNext(QStringLiteral("open"), QStringLiteral("no route to the stream"));
        }
        // A live item on the TV shell goes to the watch route; build it as the
        // general screen would see it.
        openScreen(m, options(c.tvShell, !c.tvShell));
        // Loading is never meant to end in this case, so one round of frames and work is run
        // instead of waiting for the session to settle.
        if (c.state == State::loading) {
            runFrames();
            spin();
            ASSERT_TRUE(playback->session().opening || playback->session().awaitingInitialPlayback);
        } else {
            ASSERT_TRUE(driveUntil([&] {
                runFrames();
                return !screen->openPending() &&
                       (c.state == State::error ? playback->errorText().has_value() : !playback->isLoading());
            }, [this] { startPlaying(); }));
        }
        // Unsettled covers both loading and failed, and this value is what the leave action goes
        // by.
        EXPECT_EQ(screen->unsettled(), c.state != State::playing);
        run(screen->leavePlayerTask());
        EXPECT_EQ(stopped(), c.expectStopped);
        EXPECT_EQ(playback->isMinimized(), !c.expectStopped);
        EXPECT_EQ(location(), QStringLiteral("/tv")) << "the player left its route";
        // The screen left its page but is not destroyed yet. The checks after clear() show that
        // destroying it changes nothing more about the session and gives the surface back.
        ASSERT_EQ(disposals.size(), 1u);
        disposals.clear();
        EXPECT_EQ(stopped(), c.expectStopped) << "disposal does not act a second time";
        EXPECT_FALSE(playback->session().surfaceClaimed) << "the surface is released in every case";
    }
}

TEST_F(PlayerScreenTest, TheGestureControlsActOnTheScreensSession) {
    const MediaItem film = vod(QStringLiteral("film"));
    openScreen(film);
    ASSERT_TRUE(settleScreen());
    GesturePlayerControlsState *controls = screen->gestureControls();
    ASSERT_TRUE(controls);
    // In cinema mode the first leave only leaves cinema mode.
    playback->controls().setCinemaMode(true);
    // The first call is used up by cinema mode and leaves the route alone; the second one finds
    // cinema mode off and leaves, which minimises on the desktop layout.
    controls->exitCinemaOrLeave();
    EXPECT_FALSE(playback->session().cinemaMode);
    controls->exitCinemaOrLeave();
    ASSERT_TRUE(driveUntil([this] { return location() == QStringLiteral("/tv"); }));
    EXPECT_TRUE(playback->isMinimized());

    // The TV shell has its own layer.
    openScreen(film, options(true, false));
    EXPECT_EQ(screen->gestureControls(), nullptr);
}

TEST_F(PlayerScreenTest, TheOverlaysFollowTheLoadingErrorAndStatisticsOfTheSession) {
    const MediaItem news = channel(QStringLiteral("News"), QStringLiteral("101"));
    MediaItem withLogo = news;
    withLogo.thumbnailUrl = QStringLiteral("http://art.example.invalid/news.png");
    enginesPlay = false;
    // Together with enginesPlay set to false this keeps the session loading, so the badge can be
    // read at rest.
    engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(false); });
    openScreen(withLogo);
    runFrames();
    spin();
    ASSERT_TRUE(playback->isLoading());
    EXPECT_TRUE(screen->loadingShown());
    EXPECT_EQ(screen->loadingLabel(), QStringLiteral("Loading…"));
    EXPECT_EQ(screen->loadingArtwork(), QStringLiteral("http://art.example.invalid/news.png"));
    EXPECT_TRUE(screen->errorText().isEmpty());

    // Playing: no badge.
    enginesPlay = true;
    // The open is still running its course; with the flag back on, startPlaying() now gives the
    // engine's signals that end loading.
    ASSERT_TRUE(driveUntil([this] { return !playback->isLoading(); }, [this] { startPlaying(); }));
    EXPECT_FALSE(screen->loadingShown());

    // A failed retry: the error, with the address it played, and no badge.
    engine()->failNext(QStringLiteral("open"), QStringLiteral("no route to the stream"));
    run(playback->retry());
    ASSERT_TRUE(playback->errorText());
    EXPECT_FALSE(screen->loadingShown());
    EXPECT_EQ(screen->errorText(), *playback->errorText());
    // The failed retry shows the address of the item itself, so the error text and the address
    // belong to the same attempt.
    EXPECT_EQ(screen->errorPlayUrl(), news.playUrl);

    EXPECT_FALSE(screen->statsShown());
    playback->controls().toggleStreamStats();
    EXPECT_TRUE(screen->statsShown());
    playback->controls().toggleStreamStats();
    EXPECT_FALSE(screen->statsShown());
}

TEST_F(PlayerScreenTest, BackFromTheDesktopPictureInPictureWindowReturnsToTheFullPlayer) {
    const MediaItem film = vod(QStringLiteral("film"));
    openScreen(film);
    ASSERT_TRUE(settleScreen());
    // The session is passed as a parameter and not captured: parameters are copied into the
    // coroutine's own frame, while captures live in the lambda object. EXPECT is used inside
    // because ASSERT returns with a plain return, which a coroutine does not allow.
    run([](PlaybackProvider *p) -> QCoro::Task<> {
        EXPECT_TRUE(co_await p->pip().enterPip());
    }(playback.get()));
    EXPECT_TRUE(screen->pipActive());
    ASSERT_NE(screen->pipChrome(), nullptr);
    // The small window has its own chrome, and the full player's keyboard is off until the window
    // closes again.
    EXPECT_FALSE(screen->keyboard()->enabled());
    // Minimised on purpose before going back, so that Back has to expand the session as well as
    // close the small window.
    playback->minimize();
    screen->backRequested();
    runFrames();
    spin();
    EXPECT_FALSE(miniWindow->mini);
    EXPECT_FALSE(screen->pipActive());
    EXPECT_EQ(screen->pipChrome(), nullptr);
    EXPECT_TRUE(screen->keyboard()->enabled());
    EXPECT_TRUE(playback->isExpanded());
    EXPECT_FALSE(stopped());
    EXPECT_EQ(location(), QStringLiteral("/player"));
    EXPECT_FALSE(screen->handedOff());
    // Disposed while in picture-in-picture: the session plays on.
    run([](PlaybackProvider *p) -> QCoro::Task<> {
        EXPECT_TRUE(co_await p->pip().enterPip());
    }(playback.get()));
    // Not handed off, and yet the session is not stopped, because picture-in-picture still shows
    // it. The claim on the surface ends all the same.
    screen.reset();
    EXPECT_FALSE(stopped());
    EXPECT_FALSE(playback->session().surfaceClaimed);
}

TEST_F(PlayerScreenTest, MinimisedFromElsewhereTheScreenLeavesOnceTheSessionSettles) {
    const MediaItem film = vod(QStringLiteral("film"));
    openScreen(film);
    ASSERT_TRUE(settleScreen());
    // Buffering: the session loads.
    engine()->emitBuffering(true);
    ASSERT_TRUE(playback->isLoading());
    playback->minimize();
    // The view turns to the placeholder at once, but the route stays until loading is over.
    // Handing off earlier would leave with a session that is still unsettled.
    EXPECT_EQ(screen->view(), PlayerScreenModel::kViewHandoff);
    runFrames();
    EXPECT_EQ(location(), QStringLiteral("/player")) << "no hand-off while loading";
    EXPECT_FALSE(screen->handedOff());

    engine()->emitBuffering(false);
    spin();
    runFrames();
    EXPECT_EQ(location(), QStringLiteral("/tv"));
    ASSERT_EQ(disposals.size(), 1u);
    // The screen is read through disposals because the route change has already emptied screen.
    EXPECT_TRUE(disposals.front()->handedOff());
    disposals.clear();
    EXPECT_FALSE(stopped());
    EXPECT_TRUE(playback->isMinimized());
}

TEST_F(PlayerScreenTest, AMinimisedSessionTriggersNoHandOffWhileTheFirstOpenRuns) {
    const MediaItem film = vod(QStringLiteral("film"));
    play(film);
    engines.onCreate([](ScriptedPlaybackEngine &e) {
        e.setStartsOnOpen(true);
        e.holdOpens(true);
    });
    // The engine that plays the first film exists already and onCreate() does not reach it, so its
    // opens are held here as well.
    engines.last()->holdOpens(true);
    const MediaItem other = vod(QStringLiteral("other"));
    openScreen(other);
    runFrames();
    spin();
    ASSERT_TRUE(screen->openPending());
    playback->minimize();
    runFrames();
    // The session is minimised, but while the first open is pending the view stays on the player,
    // so no placeholder appears that could hand off.
    EXPECT_EQ(screen->view(), PlayerScreenModel::kViewPlayer);
    EXPECT_EQ(location(), QStringLiteral("/player"));
    engines.last()->releaseOpens();
    ASSERT_TRUE(settleScreen());
    // The open ends minimised: now the placeholder hands off.
    runFrames();
    EXPECT_EQ(location(), QStringLiteral("/tv"));
}

TEST_F(PlayerScreenTest, PoppingWithNothingBelowGoesHome) {
    const MediaItem film = vod(QStringLiteral("film"));
    // With push set to false the player is the only page, so leaving has nothing to pop and falls
    // back to /home.
    openScreen(film, options(), false);
    ASSERT_EQ(router->rootStack().size(), 1u);
    ASSERT_TRUE(settleScreen());
    run(screen->leavePlayerTask());
    EXPECT_EQ(location(), QStringLiteral("/home"));
    EXPECT_TRUE(playback->isMinimized());
}

TEST_F(PlayerScreenTest, EscapeLeavesOnlyAnUnsettledSession) {
    const MediaItem film = vod(QStringLiteral("film"));
    openScreen(film);
    ASSERT_TRUE(settleScreen());
    // False means the key was not used: a playing session is left to other handlers, and neither
    // the route nor the hand-off state moves.
    EXPECT_FALSE(screen->escapePressed());
    spin();
    EXPECT_EQ(location(), QStringLiteral("/player"));
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->handedOff());

    // A retry that fails leaves the error on screen.
    engine()->failNext(QStringLiteral("open"), QStringLiteral("no route to the stream"));
    run(playback->retry());
    ASSERT_TRUE(playback->errorText());
    ASSERT_TRUE(screen);
    // The error makes the session unsettled, so Escape is used this time, and the leave stops the
    // session as it does in the table of cases above.
    EXPECT_TRUE(screen->escapePressed());
    ASSERT_TRUE(driveUntil([this] { return location() == QStringLiteral("/tv"); }));
    EXPECT_TRUE(stopped());
}

TEST_F(PlayerScreenTest, OnTheTvShellBackIsIgnoredWhileAnotherRouteIsOnTop) {
    const MediaItem film = vod(QStringLiteral("film"));
    openScreen(film, options(true, false));
    ASSERT_TRUE(settleScreen());
    // The TV controls' chrome hides by itself; Back then goes to the route.
    clock.advanceMs(TvPlayerControlsState::kHideMs);
    spin();
    router->push(QStringLiteral("/captions"));
    // The player is covered, so this Back must neither pop the captions page nor start a leave.
    // After the pop below, the same call leaves.
    screen->backRequested();
    spin();
    EXPECT_EQ(location(), QStringLiteral("/captions"));
    EXPECT_FALSE(screen->handedOff());
    router->pop();
    screen->backRequested();
    ASSERT_TRUE(driveUntil([this] { return location() == QStringLiteral("/tv"); }));
    EXPECT_TRUE(stopped()) << "on-demand items stop on the TV shell";
}

// The TV layout's back keys: the controls' handler consumes first (closing a
// panel), the gate refuses a second back inside 120 ms and absorbs the next
// one after a consumed back, and an unconsumed back leaves the player once,
// by the platform's pop request at once or 180 ms after an Escape.
TEST_F(PlayerScreenTest, OnTheTvShellBackKeysGoThroughTheBackDispatcher) {
    // Gives the stack a page between /tv and the player: leaving once ends on /captions, and a
    // second pop would show up as /tv.
    router->push(QStringLiteral("/captions"));
    openScreen(vod(QStringLiteral("film")), options(true, false));
    ASSERT_TRUE(settleScreen());
    int panels = 1, asked = 0;
    // Stands in for the controls and closes one panel: the first call takes panels from 1 to 0 and
    // returns true, later calls return false. The test on the left keeps the count from going
    // below 0.
    screen->tvBack().handler = [&] {
        ++asked;
        return panels > 0 && panels-- > 0;
    };

    // The platform's back closes the panel; its pop request is swallowed.
    EXPECT_TRUE(screen->tvBackKey(true));
    spin();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(location(), QStringLiteral("/player"));
    clock.advanceMs(100);
    // 100 ms after the first back is inside the 120 ms, so the gate refuses it without asking the
    // handler.
    EXPECT_TRUE(screen->tvBackKey(false)) << "refused, still used";
    clock.advanceMs(30);
    // At 130 ms the refusal time is over, but the first back was consumed and the one after it is
    // absorbed, so asked is still 1.
    EXPECT_TRUE(screen->tvBackKey(false)) << "absorbed after the consumed back";
    EXPECT_EQ(asked, 1);

    // Nothing left to close: the Escape leaves 180 ms later, once.
    clock.advanceMs(200);
    // Leaving moves the screen out of the unique_ptr. The object lives on in disposals, so this
    // pointer stays good where screen would be null.
    PlayerScreenModel *model = screen.get();
    EXPECT_TRUE(model->tvBackKey(false));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(model->tvBack().leavePending());
    // One millisecond short of the wait, so the player must still be on its route.
    clock.advanceMs(TvBackDispatcher::kLeaveCheckMs - 1);
    spin();
    EXPECT_EQ(location(), QStringLiteral("/player"));
    ASSERT_TRUE(driveUntil([this] { return location() == QStringLiteral("/captions"); }));
    EXPECT_TRUE(stopped()) << "on-demand items stop on the TV shell";
    // Long enough for a second leave to fire if one were still waiting.
    clock.advanceMs(1000);
    spin();
    EXPECT_EQ(location(), QStringLiteral("/captions")) << "left once";
}

TEST_F(PlayerScreenTest, OnTheTvShellThePlatformBackLeavesAtOnceAndOnlyOnce) {
    router->push(QStringLiteral("/captions"));
    openScreen(vod(QStringLiteral("film")), options(true, false));
    ASSERT_TRUE(settleScreen());
    clock.advanceMs(TvPlayerControlsState::kHideMs);
    spin();
    router->push(QStringLiteral("/sports"));
    EXPECT_FALSE(screen->tvBackKey(true)) << "another route covers the player";
    router->pop();
    spin();
    // With the chrome showing, Back would be spent on hiding it and the test would not reach the
    // leave.
    screen->tvControls()->hideChrome();

    // The screen moves to the disposals once its page goes.
    PlayerScreenModel *model = screen.get();
    EXPECT_TRUE(model->tvBackKey(true));
    EXPECT_FALSE(model->tvBack().leavePending()) << "the pop request took the pending leave";
    ASSERT_TRUE(driveUntil([this] { return location() == QStringLiteral("/captions"); }, {}, 100));
    // Twice the leave wait: had the pending leave survived the pop request, it would now pop
    // /captions as well.
    clock.advanceMs(TvBackDispatcher::kLeaveCheckMs * 2);
    spin();
    EXPECT_EQ(location(), QStringLiteral("/captions"));
}

// The TV shell's film gets the remote controls, the Tizen and webOS hosts
// the simple ones: Select opens quick access, Back hides the chrome and
// quick access, and the next Back leaves the player 180 ms later.
TEST_F(PlayerScreenTest, OnTheTvLayersSelectThenBackThenBackLeaves) {
    for (KivoHostKind host : {KivoHostKind::android, KivoHostKind::tizen}) {
        SCOPED_TRACE(KivoHost::name(host).toStdString());
        router->go(QStringLiteral("/tv"));
        PlayerScreenModel::Options o = options(true, false);
        o.host = host;
        openScreen(vod(QStringLiteral("film")), o);
        ASSERT_TRUE(settleScreen());
        TvPlayerControlsState *controls = screen->tvControls();
        ASSERT_TRUE(controls);
        // The two checks mirror each other: the Tizen host must get the simple controls and not
        // the remote ones, and the Android host the reverse.
        EXPECT_EQ(qobject_cast<SimpleTvPlayerControlsState *>(controls) != nullptr, host == KivoHostKind::tizen);
        EXPECT_EQ(qobject_cast<TvRemotePlayerControlsState *>(controls) != nullptr, host != KivoHostKind::tizen);
        EXPECT_FALSE(screen->gestureControls());

        EXPECT_TRUE(controls->handleKey(Qt::Key_Select, false));
        EXPECT_TRUE(controls->quickAccess());
        // One Back closes both the chrome and quick access. It is consumed by the controls, so no
        // leave is pending after it.
        EXPECT_TRUE(screen->tvBackKey(false));
        spin();
        EXPECT_FALSE(controls->chromeVisible());
        EXPECT_FALSE(controls->quickAccess());
        EXPECT_FALSE(screen->tvBack().leavePending());
        // Waits out the time in which a back after a consumed one is absorbed; without this the
        // next key would be swallowed and nothing would leave.
        clock.advanceMs(TvBackGate::kAbsorbMs);
        spin();
        EXPECT_EQ(location(), QStringLiteral("/player"));

        PlayerScreenModel *model = screen.get();
        EXPECT_TRUE(model->tvBackKey(false));
        EXPECT_TRUE(model->tvBack().leavePending());
        ASSERT_TRUE(driveUntil([this] { return location() == QStringLiteral("/tv"); }));
        EXPECT_TRUE(stopped());
        // The old screen is destroyed inside the round, so the next host starts with no screen of
        // the previous one around.
        disposals.clear();
        screen.reset();
    }
}

TEST_F(PlayerScreenTest, CinemaModeFollowsTheOrientationOutsideTheDesktopLayout) {
    struct Step {
        bool landscape;
        bool cinema;
    };
    // The first orientation a screen sees is special: portrait at the start leaves cinema mode
    // alone, while landscape turns it on. Each case opens a screen of its own so that it has a
    // first one.
    struct Case {
        const char *what;
        bool desktopUi;
        std::vector<Step> steps;
    } cases[] = {
        {"desktop: never", true, {{true, false}, {false, false}, {true, false}}},
        {"touch: first portrait does nothing, then follows", false, {{false, false}, {true, true}, {false, false}}},
        {"touch: first landscape turns it on", false, {{true, true}, {true, true}, {false, false}}},
    };
    const MediaItem film = vod(QStringLiteral("film"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        router->go(QStringLiteral("/tv"));
        openScreen(film, options(false, c.desktopUi));
        ASSERT_TRUE(settleScreen());
        // The session outlives a case, so its cinema mode is cleared to give the steps a known
        // start.
        playback->controls().setCinemaMode(false);
        for (const Step &step : c.steps) {
            screen->syncCinemaForOrientation(step.landscape);
            EXPECT_EQ(playback->session().cinemaMode, step.cinema) << "landscape=" << step.landscape;
        }
    }
}

TEST_F(PlayerScreenTest, DisposalStopsASessionThatWasNotHandedOffAndReleasesTheSurface) {
    const MediaItem film = vod(QStringLiteral("film"));
    openScreen(film);
    ASSERT_TRUE(settleScreen());
    ASSERT_TRUE(playback->session().surfaceClaimed);
    // Destroyed without a leave action, so nothing was handed off and disposal stops the session.
    // The stop runs as a task, hence the wait on the next line.
    screen.reset();
    ASSERT_TRUE(driveUntil([this] { return stopped(); }));
    EXPECT_FALSE(playback->session().surfaceClaimed);

    // After stop-and-leave the session is not stopped a second time.
    openScreen(film);
    ASSERT_TRUE(settleScreen());
    run(screen->stopAndLeaveTask());
    EXPECT_TRUE(stopped());
    // Something new plays while the old screen still waits in disposals. Destroying that screen
    // must not stop a session it no longer has a part in.
    play(film);
    disposals.clear();
    EXPECT_FALSE(stopped());
}

TEST_F(PlayerScreenTest, AFailingStepOfTheFirstOpenIsJournalledAndStillEndsThePendingOpen) {
    const MediaItem film = vod(QStringLiteral("film"));
    play(film);
    openScreen(film);
    // Minimised before the first frame: the open expands, and the system UI fails.
    playback->minimize();
    // The pending open will find its film already playing but minimised, so it expands it, and
    // that calls the system UI seam, which now throws.
    systemUiFails = true;
    runFrames();
    spin();
    // The failure is written to the journal and goes no further. If the pending mark stayed, the
    // screen would hold back its hand-off for good.
    EXPECT_FALSE(screen->openPending());
    EXPECT_EQ(linesContaining(QStringLiteral("the first open failed")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("system UI unavailable")), 1);
    systemUiFails = false;
}

TEST(PlayerScreen, LeaveFallbackAndPageFrameNumbers) {
    // The fallback matches the exact path: a trailing slash or a longer word such as "/players"
    // gives no value.
    EXPECT_EQ(playerLeaveHomeFallback(QStringLiteral("/player")), QStringLiteral("/home"));
    for (const char *path : {"/player/", "/home", "", "/players", "/tv/watch"})
        EXPECT_EQ(playerLeaveHomeFallback(QString::fromLatin1(path)), std::nullopt) << path;

    EXPECT_TRUE(PlayerPageFrame::sideBySide(true, false));
    EXPECT_TRUE(PlayerPageFrame::sideBySide(false, true));
    EXPECT_FALSE(PlayerPageFrame::sideBySide(false, false));

    // With the desktop layout or a rail the panel takes 30% of the width, held between 320 and
    // 420: 1280 gives 384, 800 would give 240 and becomes 320, 2000 would give 600 and becomes
    // 420. Without either it takes 42% and has no such limits here, so 600 gives 252.
    struct Side {
        double width;
        bool desktopOrRail;
        double expected;
    } sides[] = {
        {1280, true, 384}, {800, true, 320}, {2000, true, 420}, {1066.67, true, 320.001},
        {1920, false, 806.4}, {600, false, 252},
    };
    for (const Side &c : sides)
        EXPECT_NEAR(PlayerPageFrame::sidePanelWidth(c.width, c.desktopOrRail), c.expected, 1e-3)
            << c.width << " rail=" << c.desktopOrRail;

    // The video is 16:9 at full width and no taller than the area: 400 wide gives 225 and leaves
    // 575 of 800 for the panel. Collapsing gives the video the full 800 while panelExtent stays
    // 575, the size the panel has when open.
    struct Stack {
        double width, height;
        bool collapsed;
        PlayerPageFrame::Stacked expected;
    } stacks[] = {
        {400, 800, false, {225, 575}},
        {400, 800, true, {800, 575}},
        {1600, 600, false, {600, 0}}, // a 16:9 video taller than the area
        {400, 0, false, {0, 0}},
        {0, 500, false, {0, 500}},
    };
    for (const Stack &c : stacks) {
        const auto got = PlayerPageFrame::stacked(c.width, c.height, c.collapsed);
        EXPECT_NEAR(got.videoHeight, c.expected.videoHeight, 1e-9) << c.width << "x" << c.height;
        EXPECT_NEAR(got.panelExtent, c.expected.panelExtent, 1e-9) << c.width << "x" << c.height;
    }
}

TEST(PlayerScreen, ChoosesTheControlLayerByHostAndShell) {
    // Tizen and webOS get the simple controls, webOS even without the TV shell here. On Android
    // the shell flag decides between the gesture and the remote controls.
    struct Case {
        KivoHostKind host;
        bool tvShell;
        const char *layer;
    } cases[] = {
        {KivoHostKind::android, false, "gesture"},
        {KivoHostKind::android, true, "tvRemote"},
        {KivoHostKind::tizen, true, "simpleTv"},
        {KivoHostKind::webos, false, "simpleTv"},
    };
    for (const Case &c : cases) {
        PlayerScreenModel::Options o;
        o.host = c.host;
        o.tvShell = c.tvShell;
        // Neither router nor session is set and attach() is not called: the layer follows from the
        // options alone.
        PlayerScreenModel model(o);
        EXPECT_EQ(model.controlLayer(), QString::fromLatin1(c.layer));
    }
}
