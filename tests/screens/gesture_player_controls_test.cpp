/*
 * Exercises the player's gesture, keyboard, timeline and settings panel logic against a scripted
 * engine, with the clock and the frames moved by hand. A test opens an item with playing(), which
 * leaves a settled session and an empty call record, and then builds the controls over that
 * session with controls(). Taps, keys and panel choices go into the controls, and the test reads
 * back their state and the commands the engine received. Time passes for the timers when after()
 * is called. The controls hold on to the playback, so they are reset before it is disposed.
 */
#include "providers/playback_fixture.h"

#include "providers/library/guide/library_guide.h"
#include "providers/library/sources/library_media_servers.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_index.h"

#include "compat/frame_scheduler.h"
#include "l10n/text_lookup.h"
#include "screens/player/gesture_player_controls_state.h"
#include "screens/player/player_seek_gestures.h"
#include "screens/player/player_settings_panel.h"
#include "screens/player/player_time_labels.h"
#include "screens/player/player_timeline.h"
#include "models/epg_program.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/player/desktop_player_keyboard.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimeZone>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono;

namespace {

TEST(PlayerSeekGestures, TimingRulesAtTheirBoundaries) {
    using A = PlayerSeekTapAction;
    // Times in this test are microseconds: 300'000 is 0.3 s.
    const std::int64_t t0 = 1'000'000;
    // The burst is the direction of a running seek burst, or nothing if none runs. The side of a
    // tap is -1 for left, 0 for the middle and 1 for right, and the last time and side describe
    // the tap before it.
    struct Case {
        const char *name;
        std::optional<int> burst;
        std::int64_t now;
        std::optional<std::int64_t> lastAt;
        std::optional<int> lastSide;
        int side;
        A expected;
    };
    // A running burst is asked first, so its next tap on the same side seeks whatever time has
    // gone by. Without a burst the gap decides, and its limit is inclusive: 300000 us still seeks
    // and 300001 us merely schedules the chrome. The middle never waits, because no double tap is
    // defined there.
    const Case cases[] = {
        {"burst goes on however late", 1, t0 + 5'000'000, t0, 1, 1, A::seek},
        {"burst to the other side", 1, t0 + 100, t0, 1, -1, A::toggleChromeNow},
        {"middle during a burst", -1, t0 + 100, t0, -1, 0, A::toggleChromeNow},
        {"double tap at 300000 us", std::nullopt, t0 + 300'000, t0, 1, 1, A::seek},
        {"double tap at 300001 us is late", std::nullopt, t0 + 300'001, t0, 1, 1, A::scheduleChrome},
        {"other side", std::nullopt, t0 + 100, t0, -1, 1, A::scheduleChrome},
        {"first side tap", std::nullopt, t0, std::nullopt, std::nullopt, -1, A::scheduleChrome},
        {"middle twice", std::nullopt, t0 + 100, t0, 0, 0, A::toggleChromeNow},
    };
    for (const Case &c : cases)
        EXPECT_EQ(playerSeekTapAction(c.burst, c.now, c.lastAt, c.lastSide, c.side), c.expected) << c.name;

    // The two limits point in opposite directions. A double click needs a gap of at most 320 ms,
    // while a play/pause toggle needs at least 280 ms. With no earlier event there is no double
    // click, but the toggle is accepted.
    EXPECT_FALSE(isDesktopPictureDoubleClick(std::nullopt, t0));
    EXPECT_TRUE(isDesktopPictureDoubleClick(t0, t0 + 320'000));
    EXPECT_FALSE(isDesktopPictureDoubleClick(t0, t0 + 320'001));
    EXPECT_TRUE(shouldAcceptPlayPauseToggle(std::nullopt, t0));
    EXPECT_FALSE(shouldAcceptPlayPauseToggle(t0, t0 + 279'999));
    EXPECT_TRUE(shouldAcceptPlayPauseToggle(t0, t0 + 280'000));
    EXPECT_EQ(kPlayerSeekTapActionNames.qualifiedName(A::toggleChromeNow),
              QStringLiteral("PlayerSeekTapAction.toggleChromeNow"));
}

// Base for the tests that need a session. It keeps the one controls object under test, the
// hand-driven frames and the records of what the controls asked of their host, such as leaving or
// turning the screen.
class GestureControls : public PlaybackFixture {
protected:
    void SetUp() override {
        PlaybackFixture::SetUp();
        FrameScheduler::install(&frames);
    }
    void TearDown() override {
        // The controls go first, while both the frame scheduler and the playback they refer to
        // still exist. The scheduler is a member of this fixture, so it has to be uninstalled
        // before the fixture is destroyed.
        state.reset();
        FrameScheduler::install(nullptr);
        PlaybackFixture::TearDown();
    }

    // A session playing `item` with the engine at `position` of `duration`.
    PlaybackProvider &playing(const MediaItem &item, milliseconds position = seconds(60),
                              milliseconds duration = minutes(100)) {
        PlaybackProvider &p = makePlayback();
        // Registered before the open, because the engine is created during it. An engine made
        // earlier would not get this setting.
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        auto run = start(p.open(item, true));
        EXPECT_TRUE(driveUntilDone(run));
        // These four reports make a settled session: a length, a position, no buffering, and
        // playing. The loading and paused cases elsewhere change one of them afterwards.
        engine()->emitDuration(duration);
        engine()->emitPosition(position);
        engine()->emitBuffering(false);
        engine()->emitPlaying(true);
        spin();
        // Opening the item has sent commands of its own. Dropping them here means that what a test
        // reads later was caused by the controls.
        engine()->clearCalls();
        return p;
    }

    GesturePlayerControlsState &controls(PlaybackProvider &p, GesturePlayerControlsOptions o = {}) {
        o.clock = &clock;
        // A test may put its own item into the options. If it does not, the item the session is
        // playing is used, so the title and the live rules fit the session.
        if (o.item.id.isEmpty() && p.session().current)
            o.item = *p.session().current;
        // These callbacks replace whatever the caller has put into the same options. They count
        // into the fixture, so a test that loops over cases sets the counters back to zero itself.
        o.onToggleCinema = [this] { ++cinemaToggles; };
        o.onLeave = [this] { ++leaves; };
        o.setPreferredOrientations = [this](std::vector<PlayerOrientation> v) { orientations.push_back(v); };
        state = std::make_unique<GesturePlayerControlsState>(p, std::move(o));
        // The width fixes the three tap zones for the tests: with 900 each third is 300 wide, so x
        // = 50 is left, 450 is the middle and 850 is right.
        state->setWidth(900);
        state->insert();
        // Work that insert leaves for the end of the frame runs here, so a test starts from
        // controls that have come to rest.
        frames.runFrame();
        spin();
        return *state;
    }

    // The press gives the position, and handleTap, which takes no arguments, has to use what the
    // press left behind. The order is therefore that of a real touch: down, up, then the
    // recognised tap.
    void tapAt(double x) {
        state->pointerDown(x, 100);
        state->pointerUp();
        state->handleTap();
        spin();
    }
    // Moves the manual clock and then lets what came due run. Without the spin, a timer could be
    // due and still not have had its effect when the test looks.
    void after(std::int64_t ms) {
        clock.advanceMs(ms);
        spin();
    }
    // Selects by the beginning of the recorded command. The prefix p catches both pause and play,
    // which lets a test see their order. Seeks are recorded with their target in milliseconds, as
    // in seek 70000.
    QStringList engineCalls(const QString &prefix) const {
        QStringList out;
        for (const QString &c : engine()->calls())
            if (c.startsWith(prefix))
                out << c;
        return out;
    }

    // Frames pass when runFrame is called, so a test can look at the state before and after the
    // end of a frame.
    ManualFrameScheduler frames;
    std::unique_ptr<GesturePlayerControlsState> state;
    int cinemaToggles = 0;
    int leaves = 0;
    std::vector<std::vector<PlayerOrientation>> orientations;
};

TEST_F(GestureControls, ChromeHidesOnlyForASettledPlayingSession) {
    struct Case {
        const char *name;
        enum { none, pause, buffer, fail } make;
        bool hides;
    };
    const Case cases[] = {
        {"playing", Case::none, true},
        {"paused", Case::pause, false},
        {"loading", Case::buffer, false},
        {"error", Case::fail, false},
    };
    for (const Case &c : cases) {
        PlaybackProvider &p = playing(vod(QStringLiteral("film")));
        if (c.make == Case::pause)
            engine()->emitPlaying(false);
        if (c.make == Case::buffer)
            engine()->emitBuffering(true);
        if (c.make == Case::fail) {
            // The next open is made to fail, and the retry runs into it. The engine is then
            // reported as playing, so that the error alone can be the reason why the chrome stays.
            engine()->failNext(QStringLiteral("open"), QStringLiteral("boom"));
            auto run = start(p.retry());
            driveUntilDone(run);
            engine()->emitPlaying(true);
        }
        spin();
        // Guards the setup: the error case must really have an error, and the other three must
        // not, or the expectation below would pass for the wrong reason.
        ASSERT_EQ(p.errorText().has_value(), std::string(c.name) == "error") << c.name;
        GesturePlayerControlsState &s = controls(p);
        // The timer is armed in all four cases, including those that keep the chrome. Whether the
        // session is settled and playing matters when the delay has run out, not when it starts.
        ASSERT_TRUE(s.hideTimerActive()) << c.name;
        after(GesturePlayerControlsState::kHideMs);
        EXPECT_EQ(s.chromeVisible(), !c.hides) << c.name;
        // The controls refer to this playback, so they are destroyed before it is disposed. The
        // loops below keep the same order.
        state.reset();
        p.dispose();
    }
}

TEST_F(GestureControls, HideTimerIsNotArmedWhileDraggingOrLocked) {
    GesturePlayerControlsState &s = controls(playing(vod(QStringLiteral("film"))));
    s.beginScrub();
    // Arming during a drag has no effect. A bar that vanished under the finger would end the drag,
    // so the delay starts anew when the drag ends, without another call from outside.
    s.armHideTimer();
    EXPECT_FALSE(s.hideTimerActive());
    after(5000);
    EXPECT_TRUE(s.chromeVisible());
    s.endScrub();
    EXPECT_TRUE(s.hideTimerActive());

    // Locking hides the chrome and shows the unlock button for a while instead. The button's delay
    // is reported through the same hideTimerActive.
    s.setLocked(true);
    EXPECT_FALSE(s.chromeVisible());
    EXPECT_TRUE(s.lockChromeVisible());
    EXPECT_TRUE(s.hideTimerActive()); // the unlock button's timer
    // While locked, this call does more than decline: the timer that was running a moment ago is
    // stopped by it.
    s.armHideTimer();
    EXPECT_FALSE(s.hideTimerActive());
    after(GesturePlayerControlsState::kHideMs);
    EXPECT_FALSE(s.chromeVisible());
}

// A keyboard user on a chrome button keeps the chrome; it hides again on
// the usual timer once the focus leaves it.
TEST_F(GestureControls, KeyboardFocusInTheChromeKeepsItShown) {
    GesturePlayerControlsState &s = controls(playing(vod(QStringLiteral("film"))));
    ASSERT_TRUE(s.hideTimerActive());
    s.setKeyFocusInChrome(true);
    // Taking the focus stops the timer that was already running, and the next call shows that a
    // later request is refused too. Both are needed, since a hover may ask for a new delay while
    // the focus rests on a button.
    EXPECT_FALSE(s.hideTimerActive());
    s.armHideTimer();
    EXPECT_FALSE(s.hideTimerActive());
    // Three full delays go by, so a timer that had merely been put off once would have fired by
    // now.
    after(3 * GesturePlayerControlsState::kHideMs);
    EXPECT_TRUE(s.chromeVisible());
    s.setKeyFocusInChrome(false);
    EXPECT_TRUE(s.hideTimerActive());
    after(GesturePlayerControlsState::kHideMs);
    EXPECT_FALSE(s.chromeVisible());
}

TEST_F(GestureControls, LockedTapsOnlyShowAndHideTheUnlockButton) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")));
    GesturePlayerControlsOptions o;
    // The lock holds the orientation the screen has. A screen that is not in portrait is held to
    // both landscape directions, so it may still be turned by half a turn.
    o.screenIsPortrait = [] { return false; };
    GesturePlayerControlsState &s = controls(p, o);
    s.setLocked(true);
    ASSERT_EQ(orientations.size(), 1u);
    EXPECT_EQ(orientations.back(),
              (std::vector<PlayerOrientation>{PlayerOrientation::landscapeLeft, PlayerOrientation::landscapeRight}));

    tapAt(850); // right third: would seek when unlocked
    // Locking has already shown the unlock button, so the first tap hides it and the second brings
    // it back. The place of the tap does not matter here.
    EXPECT_FALSE(s.lockChromeVisible());
    tapAt(850);
    EXPECT_TRUE(s.lockChromeVisible());
    // A desktop click works on the unlock button as well. When unlocked it would toggle play,
    // which the empty call record below rules out.
    s.handleDesktopTap();
    EXPECT_FALSE(s.lockChromeVisible());
    // Each of these would change something on unlocked controls: send pause, send a seek, show a
    // label or show the chrome. The checks that follow cover all of these effects together.
    s.togglePlay();
    s.nudgeSeek(1);
    s.toggleChrome();
    runTask(s.seekToFraction(0.5));
    spin();
    EXPECT_TRUE(engine()->calls().isEmpty()) << engine()->calls().join(u',').toStdString();
    EXPECT_FALSE(s.chromeVisible());
    EXPECT_FALSE(s.seekLabel());

    s.setLocked(false);
    EXPECT_TRUE(s.chromeVisible());
    // Unlocking asks for three orientations in place of the two that were held.
    EXPECT_EQ(orientations.back().size(), 3u);
    // Locked once more, so that the controls are destroyed in that state. The three orientations
    // must be requested then too, or the screen would stay held after the player has gone.
    s.setLocked(true);
    state.reset(); // disposing while locked frees the orientation
    EXPECT_EQ(orientations.back().size(), 3u);
}

TEST_F(GestureControls, SideDoubleTapsSeekInABurstThatCountsTheTotal) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")), seconds(60));
    GesturePlayerControlsState &s = controls(p, {});
    // The first tap cannot tell yet whether a second follows, so it merely schedules the chrome
    // toggle. The next tap comes 250 ms later, inside the 300 ms window, and turns the pair into a
    // seek of 10 s.
    tapAt(850);
    after(250);
    tapAt(850);
    EXPECT_EQ(s.seekLabel(), QStringLiteral("+10s"));
    EXPECT_FALSE(s.chromeVisible());
    after(200);
    // One tap is now enough, since a burst is running. The label counts the total, +20s, while the
    // target goes from 60 s over 70 s to 80 s. The seeks sent are absolute, so each replaces the
    // one before instead of adding to it.
    tapAt(850);
    EXPECT_EQ(s.seekLabel(), QStringLiteral("+20s"));
    EXPECT_EQ(s.seekBurstTarget(), seconds(80));
    EXPECT_EQ(engineCalls(QStringLiteral("seek")), (QStringList{"seek 70000", "seek 80000"}));
    // The pending toggle of the first tap was cancelled by the seek.
    after(GesturePlayerControlsState::kSeekBurstMs);
    // Label and direction end together when the burst's time is up. The chrome stays hidden: the
    // seek hid it, and a toggle left over from the first tap would have shown it again.
    EXPECT_FALSE(s.seekLabel());
    EXPECT_FALSE(s.chromeVisible());
    EXPECT_FALSE(s.seekBurstDirection());
}

TEST_F(GestureControls, SlowSideTapsAndMiddleTapsToggleTheChrome) {
    GesturePlayerControlsState &s = controls(playing(vod(QStringLiteral("film"))));
    tapAt(850);
    // The toggle waits for the full double-tap window. At 299 ms the chrome is unchanged, and one
    // more millisecond lets it go.
    after(299);
    EXPECT_TRUE(s.chromeVisible());
    after(1);
    EXPECT_FALSE(s.chromeVisible());
    // 300 ms have passed since the first tap, and these 50 make the gap 350. That is too long for
    // a double tap, so the second tap starts a wait of its own, and no seek is sent in the whole
    // test.
    after(50);
    tapAt(850); // 350 ms after the first: schedules another toggle
    EXPECT_FALSE(s.chromeVisible());
    after(300);
    EXPECT_TRUE(s.chromeVisible());
    EXPECT_TRUE(engineCalls(QStringLiteral("seek")).isEmpty());

    // A tap in the middle acts without a delay, because there is no double tap to wait for. Two of
    // them in a row toggle twice.
    tapAt(450);
    EXPECT_FALSE(s.chromeVisible());
    tapAt(450);
    EXPECT_TRUE(s.chromeVisible());
}

TEST_F(GestureControls, TapOnTheOtherSideEndsTheBurstWithoutSeekingBack) {
    GesturePlayerControlsState &s = controls(playing(vod(QStringLiteral("film")), seconds(60)));
    tapAt(850);
    after(100);
    tapAt(850);
    ASSERT_EQ(s.seekBurstDirection(), 1);
    after(100);
    // The left tap comes 100 ms into a burst to the right. It ends the burst, clears the label and
    // shows the chrome at once. It does not undo the seek: the record still holds the single seek
    // to 70 s.
    tapAt(50);
    EXPECT_FALSE(s.seekBurstDirection());
    EXPECT_FALSE(s.seekLabel());
    EXPECT_TRUE(s.chromeVisible());
    EXPECT_EQ(engineCalls(QStringLiteral("seek")), QStringList{"seek 70000"});
}

TEST_F(GestureControls, BurstTargetsAreClamped) {
    struct Case {
        const char *name;
        milliseconds position;
        milliseconds duration;
        int direction;
        milliseconds target;
    };
    // Going back 10 s from 4 s would give -6 s and stops at 0. Going forward from 595 s would give
    // 605 s and stops at the length of 600 s. With a length of 0 there is no end to stop at, so
    // 605 s is kept.
    const Case cases[] = {
        {"back below 0", seconds(4), minutes(10), -1, milliseconds(0)},
        {"forward past the end", seconds(595), minutes(10), 1, minutes(10)},
        {"no duration", seconds(595), milliseconds(0), 1, seconds(605)},
    };
    for (const Case &c : cases) {
        PlaybackProvider &p = playing(vod(QStringLiteral("film")), c.position, c.duration);
        GesturePlayerControlsState &s = controls(p);
        s.seekBy(seconds(10 * c.direction));
        EXPECT_EQ(s.seekBurstTarget(), c.target) << c.name;
        // The label names the step and not the way actually covered: the first case moves by 4 s
        // and still shows ten. The minus is the sign U+2212, not a hyphen.
        EXPECT_EQ(s.seekLabel(), c.direction < 0 ? QStringLiteral("\u221210s") : QStringLiteral("+10s"))
            << c.name;
        // Keys and buttons keep the chrome up.
        EXPECT_TRUE(s.chromeVisible()) << c.name;
        state.reset();
        p.dispose();
    }
}

TEST_F(GestureControls, LiveDvrBurstSendsARelativeThenAbsoluteSeeks) {
    PlaybackProvider &p = playing(channel(QStringLiteral("One"), QStringLiteral("1")));
    // Collects what the controls ask of the live stream, as by for a relative step and to for an
    // absolute time. The latter is written relative to the wall clock below, so the expected
    // values stay short.
    QStringList sent;
    GesturePlayerControlsOptions o;
    const std::int64_t wall = 1'700'000'000'000;
    o.dvr.canLiveDvr = [] { return true; };
    // The playback time stands still for the whole test. The later steps of the burst can
    // therefore get their growing targets just by counting on from the earlier ones.
    o.dvr.playbackWallClockMs = [wall] { return wall; };
    o.dvr.seekLiveDvrBy = [&sent](milliseconds d) -> QCoro::Task<> {
        sent << QStringLiteral("by %1").arg(d.count());
        co_return;
    };
    o.dvr.seekLiveDvrToMs = [&sent, wall](std::int64_t ms) -> QCoro::Task<> {
        sent << QStringLiteral("to %1").arg(ms - wall);
        co_return;
    };
    GesturePlayerControlsState &s = controls(p, o);
    s.seekBy(seconds(-10));
    s.seekBy(seconds(-10));
    s.seekBy(seconds(-10));
    spin();
    // The first step is sent as a distance. The next ones are sent as points in time, 20 s and 30
    // s before the start of the burst, so they stay correct even if an earlier one has not taken
    // effect yet.
    EXPECT_EQ(sent, (QStringList{"by -10000", "to -20000", "to -30000"}));
    EXPECT_EQ(s.seekLabel(), QStringLiteral("\u221230s"));

    // Digit keys do nothing on live DVR streams.
    runTask(s.seekToFraction(0.5));
    // The engine has received no seek at all: the burst went through the live callbacks, and the
    // jump to a fraction did nothing.
    EXPECT_TRUE(engineCalls(QStringLiteral("seek")).isEmpty());
}

TEST_F(GestureControls, FractionSeeksNeedAKnownDuration) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")), seconds(10), milliseconds(0));
    GesturePlayerControlsState &s = controls(p);
    runTask(s.seekToFraction(0.5));
    // With a length of 0 a fraction has no meaning, so the request is dropped and not kept for
    // later. The length reported next does not bring it back.
    EXPECT_TRUE(engineCalls(QStringLiteral("seek")).isEmpty());
    engine()->emitDuration(seconds(100));
    spin();
    // A fraction above 1 is limited to the end: 1.5 of 100 s becomes 100 s, sent as 100000 ms.
    auto run = start(s.seekToFraction(1.5));
    driveUntilDone(run);
    EXPECT_EQ(engineCalls(QStringLiteral("seek")).value(0), QStringLiteral("seek 100000"));
}

TEST_F(GestureControls, DesktopDoubleClickTogglesCinemaAndKeepsThePlayState) {
    struct Case {
        const char *name;
        std::int64_t gapMs;
        int cinema;
        QStringList toggles;
    };
    // Both cases send pause and then play, since a click acts at once without waiting for a second
    // one. What differs is the cinema toggle. In the double click the second half undoes the
    // pause, so playback goes on as before.
    const Case cases[] = {
        {"within 320 ms", 320, 1, {"pause", "play"}},
        {"at 321 ms two single clicks", 321, 0, {"pause", "play"}},
    };
    for (const Case &c : cases) {
        cinemaToggles = 0;
        PlaybackProvider &p = playing(vod(QStringLiteral("film")));
        GesturePlayerControlsState &s = controls(p);
        s.handleDesktopTap();
        spin();
        EXPECT_TRUE(s.flashShowing()) << c.name;
        EXPECT_FALSE(s.flashPlayingValue()) << c.name;
        // The test reports the pause that the first click asked for, so that the second click
        // meets a paused session.
        engine()->emitPlaying(false);
        spin();
        after(c.gapMs);
        s.handleDesktopTap();
        spin();
        EXPECT_EQ(cinemaToggles, c.cinema) << c.name;
        QStringList toggles = engineCalls(QStringLiteral("p"));
        EXPECT_EQ(toggles, c.toggles) << c.name;
        // The flash of the first click is taken back when the pair turns out to be a double click.
        // After two single clicks the second one's flash is showing.
        EXPECT_EQ(s.flashShowing(), c.cinema == 0) << c.name;
        state.reset();
        p.dispose();
    }
}

TEST_F(GestureControls, PlayPauseTogglesCloserThan280MsAreDropped) {
    GesturePlayerControlsState &s = controls(playing(vod(QStringLiteral("film"))));
    s.togglePlay();
    spin();
    engine()->emitPlaying(false);
    // One millisecond short of the limit, so the next toggle is dropped and the record still shows
    // the first pause alone.
    after(279);
    s.togglePlay();
    spin();
    EXPECT_EQ(engineCalls(QStringLiteral("p")), QStringList{"pause"});
    // 280 ms after the toggle that was accepted. The dropped one in between has not started the
    // wait again, or this third toggle would be dropped as well.
    after(1);
    s.togglePlay();
    spin();
    EXPECT_EQ(engineCalls(QStringLiteral("p")), (QStringList{"pause", "play"}));
}

TEST_F(GestureControls, TapAfterAGestureIsSwallowedOnce) {
    GesturePlayerControlsState &s = controls(playing(vod(QStringLiteral("film"))));
    // The mark is used up by the next tap whatever that tap would have done. The first middle tap
    // therefore changes nothing, and the second toggles the chrome as usual.
    s.swallowNextTap();
    tapAt(450);
    EXPECT_TRUE(s.chromeVisible());
    tapAt(450);
    EXPECT_FALSE(s.chromeVisible());
}

TEST_F(GestureControls, ErrorsAndUnsettledSessionsRevealTheChromeAfterTheFrame) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")));
    GesturePlayerControlsState &s = controls(p);
    after(GesturePlayerControlsState::kHideMs);
    ASSERT_FALSE(s.chromeVisible());
    // An error arrives through reconfigure, which leaves the chrome as it is until the frame has
    // ended. The checks before and after runFrame pin this order down.
    s.reconfigure(*p.session().current, QStringLiteral("failed"));
    EXPECT_FALSE(s.chromeVisible());
    frames.runFrame();
    EXPECT_TRUE(s.chromeVisible());

    s.toggleChrome();
    ASSERT_FALSE(s.chromeVisible());
    // The open is held back so that the session stays in its opening state. That is the second
    // reason for showing the chrome, and it too waits for the end of the frame.
    engine()->holdOpens(true);
    auto retrying = start(p.retry());
    spin();
    ASSERT_TRUE(p.session().opening);
    EXPECT_FALSE(s.chromeVisible());
    frames.runFrame();
    EXPECT_TRUE(s.chromeVisible());
    // The retry is still running and has to be let go and finished, so that it does not outlive
    // the session it works on.
    engine()->releaseOpens();
    driveUntilDone(retrying);
}

TEST_F(GestureControls, HoverWakesHiddenChromeAndRearmsAtMostEvery500Ms) {
    GesturePlayerControlsState &s = controls(playing(vod(QStringLiteral("film"))));
    after(GesturePlayerControlsState::kHideMs);
    ASSERT_FALSE(s.chromeVisible());
    s.mouseHover();
    EXPECT_TRUE(s.chromeVisible());
    after(2900);
    s.mouseHover(); // re-arms: 2900 ms after the last handled hover
    // 499 ms after the hover that re-armed the timer, so the next hover falls inside the 500 ms
    // pause and has no effect.
    after(499);
    s.mouseHover(); // too soon: the timer is not re-armed
    after(2501);
    // 499 + 2501 are 3000 ms since the hover that counted. Had the one in between been handled,
    // the delay would have started 499 ms later and the chrome would still be up.
    EXPECT_FALSE(s.chromeVisible());
}

TEST_F(GestureControls, PictureLayerForwardsTapsWithTheirPositions) {
    GesturePlayerControlsOptions o;
    // Selects the touch layout, in which a click on the picture is a tap with a position. In the
    // desktop layout it would toggle play instead.
    o.desktop = false;
    GesturePlayerControlsState &s = controls(playing(vod(QStringLiteral("film")), seconds(60)), o);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    // The window is 900 wide, like the width the fixture gives the controls, so the thirds of the
    // picture and those of the tap rules coincide. The controls are a required property and have
    // to be supplied when the window is created.
    component.setData(R"(
import QtQuick
import Kivo
Window {
    id: win
    width: 900
    height: 500
    visible: true
    required property QtObject controls
    GesturePlayerControls { anchors.fill: parent; controls: win.controls }
}
)",
                      QUrl::fromLocalFile(dir.filePath(QStringLiteral("GestureWindow.qml"))));
    for (const QQmlError &e : component.errors())
        ADD_FAILURE() << e.toString().toStdString();
    // The pointer owns the window. It is declared after the engine and the component, so the
    // window is destroyed before them, and before the fixture resets the controls it shows.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(
        {{QStringLiteral("controls"), QVariant::fromValue<QObject *>(&s)}})));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    // Clicks are sent to positions in the window, so it has to be on screen and laid out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    spin();

    // Middle third, clear of the centred transport: the chrome toggles at once.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(450, 150));
    spin();
    EXPECT_FALSE(s.chromeVisible());
    // Two taps on the right third (the manual clock stands still): a seek.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(850, 250));
    spin();
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(850, 250));
    // The clock has not moved between the two clicks, so the gap is 0 and the pair counts as a
    // double tap: 60 s plus 10 s gives 70 s.
    spin();
    EXPECT_EQ(s.seekLabel(), QStringLiteral("+10s"));
    EXPECT_EQ(s.seekBurstTarget(), seconds(70));
}

TEST_F(GestureControls, ChromeComesOnHoverClickTapOrKeyAndHidesAfterItsDelayOnlyWhilePlaying) {
    enum class Wake { hover, click, tap, key };
    struct Case {
        const char *name;
        Wake wake;
        bool paused;
        bool hidesAgain;
    };
    // The cases pair each way of waking the chrome with the state of the session. A click counts
    // as its own kind, because it pauses the session and so removes the reason for hiding again.
    const Case cases[] = {
        {"hover, playing", Wake::hover, false, true},
        {"hover, paused", Wake::hover, true, false},
        {"click toggles play and shows", Wake::click, false, false},
        {"touch tap in the middle", Wake::tap, false, true},
        {"arrow key, playing", Wake::key, false, true},
        {"arrow key, paused", Wake::key, true, false},
    };
    for (const Case &c : cases) {
        PlaybackProvider &p = playing(vod(QStringLiteral("film")));
        GesturePlayerControlsOptions o;
        o.desktop = c.wake != Wake::tap;
        GesturePlayerControlsState &s = controls(p, o);
        after(GesturePlayerControlsState::kHideMs);
        // Each case has to start from hidden chrome, or its wake-up would prove nothing. The
        // cursor hides together with the chrome in the desktop layout and is left alone in the
        // touch layout.
        ASSERT_FALSE(s.chromeShown()) << c.name;
        EXPECT_EQ(s.cursorHidden(), o.desktop) << c.name;
        // The pause is reported after the chrome has gone, because a paused session would not have
        // hidden it.
        if (c.paused) {
            engine()->emitPlaying(false);
            spin();
        }
        switch (c.wake) {
        case Wake::hover:
            s.mouseMoved(300, 200);
            break;
        case Wake::click:
            s.handleDesktopTap();
            break;
        case Wake::tap:
            tapAt(450);
            break;
        case Wake::key:
            s.onKeyEvent({Qt::Key_Right, PlayerKeyEvent::Phase::down});
            break;
        }
        spin();
        EXPECT_TRUE(s.chromeShown()) << c.name;
        EXPECT_FALSE(s.cursorHidden()) << c.name;
        if (c.wake == Wake::click) {
            // The click paused playback: a paused session keeps its chrome.
            engine()->emitPlaying(false);
            spin();
        }
        after(GesturePlayerControlsState::kHideMs);
        EXPECT_EQ(s.chromeShown(), !c.hidesAgain) << c.name;
        if (c.wake == Wake::hover && c.hidesAgain) {
            // The scene repeats a still pointer's hover after frames: no move, no chrome.
            s.mouseMoved(300, 200);
            EXPECT_FALSE(s.chromeShown()) << c.name;
            // One pixel is enough to count as a move. The repeated position before it was not, so
            // the controls must compare each position with the last one.
            s.mouseMoved(301, 200);
            EXPECT_TRUE(s.chromeShown()) << c.name;
        }
        state.reset();
        p.dispose();
    }
}

TEST(PlayerTimeline, ValuesForLiveAndOnDemandPlayheads) {
    const AppLocalizations en = appLocalizationsForLanguageCode(u"en");
    struct Case {
        const char *name;
        PlayerTimelineInput in;
        PlayerTimelineValues out;
    };
    // Builds an on-demand playhead from whole seconds. Buffered is the end of the buffer counted
    // from the start of the film, not its length ahead of the playhead.
    const auto vodAt = [](int positionS, int durationS, int bufferedS) {
        PlayerTimelineInput in;
        in.position = seconds(positionS);
        in.duration = seconds(durationS);
        in.bufferedEnd = seconds(bufferedS);
        in.playing = true;
        return in;
    };
    PlayerTimelineInput liveEdge;
    liveEdge.live = true;
    liveEdge.playing = true;
    liveEdge.position = seconds(30);
    PlayerTimelineInput livePaused = liveEdge;
    livePaused.playing = false;
    // The dragged and remaining cases start from the same playhead, 60 s of 6000 s, and change one
    // field each, so a difference in the result comes from that field.
    PlayerTimelineInput remaining = vodAt(60, 6000, 90);
    remaining.showVodRemaining = true;
    PlayerTimelineInput dragged = vodAt(60, 6000, 90);
    dragged.scrubFraction = 0.5;
    PlayerTimelineInput draggedPast = vodAt(60, 6000, 90);
    draggedPast.scrubFraction = 1.7;
    // 60 s of 6000 s are 0.01, and a buffer up to 90 s is 0.015. What remains is 5940 s, shown as
    // -1:39:00. A drag to 0.5 gives 3000 s, or 50:00, and one to 1.7 is limited to the end. A
    // buffer that ends behind the playhead, or a film without a length, gives no buffer value at
    // all.
    const Case cases[] = {
        {"live at the edge", liveEdge, {1, std::nullopt, "LIVE", true, false, "", false, true}},
        {"live paused", livePaused, {1, std::nullopt, "LIVE", false, false, "", false, true}},
        {"on demand", vodAt(60, 6000, 90), {0.01, 0.015, "1:00", false, true, "1:40:00", true, false}},
        {"remaining time", remaining, {0.01, 0.015, "-1:39:00", false, true, "1:40:00", true, false}},
        {"buffer behind the playhead",
         vodAt(60, 6000, 30),
         {0.01, std::nullopt, "1:00", false, true, "1:40:00", true, false}},
        {"no duration", vodAt(60, 0, 90), {0, std::nullopt, "1:00", false, true, "0:00", true, false}},
        {"a drag: label and bar follow it",
         dragged,
         {0.5, 0.015, "50:00", false, true, "1:40:00", true, false}},
        {"a drag past the end", draggedPast, {1, 0.015, "1:40:00", false, true, "1:40:00", true, false}},
    };
    for (const Case &c : cases) {
        const PlayerTimelineValues v = playerTimelineValues(c.in, en);
        EXPECT_DOUBLE_EQ(v.progress, c.out.progress) << c.name;
        // Presence is compared before the value, so a missing buffer on one side is reported as a
        // failure and never read.
        EXPECT_EQ(v.buffered.has_value(), c.out.buffered.has_value()) << c.name;
        if (v.buffered && c.out.buffered)
            EXPECT_DOUBLE_EQ(*v.buffered, *c.out.buffered) << c.name;
        EXPECT_EQ(v.label, c.out.label) << c.name;
        EXPECT_EQ(v.labelLive, c.out.labelLive) << c.name;
        EXPECT_EQ(v.labelTappable, c.out.labelTappable) << c.name;
        EXPECT_EQ(v.durationText, c.out.durationText) << c.name;
        EXPECT_EQ(v.seekable, c.out.seekable) << c.name;
        EXPECT_EQ(v.isLive, c.out.isLive) << c.name;
    }
}

TEST_F(GestureControls, AnOnDemandDragSeeksOnceOnReleaseAndAShortLiveBarNever) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")), seconds(60), seconds(600));
    GesturePlayerControlsState &s = controls(p);
    PlayerTimeline &t = s.timeline();
    t.scrubStart();
    EXPECT_FALSE(s.hideTimerActive());
    // The drag moves the bar and the label but sends nothing. At 0.5 of 600 s the label reads
    // 5:00, while the film plays on where it was.
    for (double f : {0.2, 0.4, 0.5})
        t.scrubChanged(f);
    spin();
    EXPECT_TRUE(engineCalls(QStringLiteral("seek")).isEmpty());
    EXPECT_DOUBLE_EQ(t.progress(), 0.5);
    EXPECT_EQ(t.label(), QStringLiteral("5:00"));
    after(GesturePlayerControlsState::kHideMs);
    EXPECT_TRUE(s.chromeShown()); // the chrome stays up while dragging
    // The release sends the single seek, 0.5 of 600 s as 300000 ms. It also clears the dragged
    // fraction, so the bar follows the playhead again, and starts the hide delay that the drag had
    // kept off.
    t.scrubEnd(0.5);
    spin();
    EXPECT_EQ(engineCalls(QStringLiteral("seek")), QStringList{"seek 300000"});
    EXPECT_TRUE(s.hideTimerActive());
    EXPECT_FALSE(t.scrubFraction());

    // A tap on the time switches to what remains.
    t.timeTapped();
    EXPECT_TRUE(s.showVodRemaining());
    EXPECT_TRUE(t.label().startsWith(u'-'));
    state.reset();
    p.dispose();

    // The empty last argument is a length of zero, which leaves this live channel without a
    // timeline to move on. Starting, moving and ending a drag and tapping the time must all leave
    // it as it is.
    PlaybackProvider &live = playing(channel(QStringLiteral("News"), QStringLiteral("7")), seconds(30), {});
    GesturePlayerControlsState &ls = controls(live);
    ls.timeline().scrubStart();
    ls.timeline().scrubChanged(0.3);
    ls.timeline().scrubEnd(0.3);
    ls.timeline().timeTapped();
    spin();
    EXPECT_TRUE(engineCalls(QStringLiteral("seek")).isEmpty());
    EXPECT_FALSE(ls.showVodRemaining());
    EXPECT_EQ(ls.timeline().label(), QStringLiteral("LIVE"));
    EXPECT_FALSE(ls.timeline().seekable());
}

// A live channel's top bar names the programme airing at the playhead, and
// the next one with its start; both move on when the programme ends. The
// next programme's right-to-left title keeps the time after it.
TEST_F(GestureControls, TheTopBarNamesTheProgrammeAiringAndTheNextOne) {
    MediaItem one = channel(QStringLiteral("One"), QStringLiteral("1"));
    one.group = QStringLiteral("News");
    // The programme times are built from the manual clock and not from the real time, so moving
    // that clock is enough to pass from one programme to the next.
    const DateTime now = DateTime::nowUtc(clock);
    EpgProgram airing;
    airing.channelId = QStringLiteral("1");
    airing.title = QStringLiteral(" Morning News ");
    airing.start = now.addMs(-10 * 60'000);
    airing.end = now.addMs(20 * 60'000);
    // Each programme starts exactly where the one before ends. The variable hides the fixture's
    // method of the same name, which is why the clock is moved through this-> further down.
    EpgProgram after = airing;
    after.title = QStringLiteral("نشرة الطقس");
    after.start = airing.end;
    after.end = airing.end.addMs(30 * 60'000);
    EpgProgram last = after;
    last.title = QStringLiteral("Late Show");
    last.start = after.end;
    last.end = after.end.addMs(30 * 60'000);
    lib->guide().state().guideByChannel.insert(QStringLiteral("1"), {airing, after, last});
    // A live stream with no length of its own.
    PlaybackProvider &p = playing(one, seconds(60), milliseconds(0));
    GesturePlayerControlsState &s = controls(p);
    const AppLocalizations en = appLocalizationsForLanguageCode(u"en");
    // Formats with the same clock and texts as the controls, so the expected start time matches in
    // whichever time zone the test runs.
    const PlayerTimeLabels labels(clock, en);
    EXPECT_EQ(s.detailLine(), QStringLiteral("Morning News"));
    EXPECT_TRUE(s.detailIsProgramme());
    // The title stands between U+2068 and U+2069, which isolate its direction from the rest of the
    // line. Without them the right-to-left title could pull the separator and the time after it to
    // its other side.
    EXPECT_EQ(s.nextLine(), QStringLiteral("Next \u00B7 \u2068نشرة الطقس\u2069 \u00B7 ") + labels.fmtClock(after.start));

    // One second past the end of the first programme. The title moves up from the next line into
    // the detail line, and the third programme takes its place.
    this->after(20 * 60'000 + 1000);
    EXPECT_EQ(s.detailLine(), QStringLiteral("نشرة الطقس"));
    EXPECT_EQ(s.nextLine(), QStringLiteral("Next \u00B7 Late Show \u00B7 ") + labels.fmtClock(last.start));

    // Past the guide: the channel's group, no next line.
    this->after(60 * 60'000);
    // 80 minutes and a second have passed in total, and the last programme ended at 20 + 30 + 30 =
    // 80. With nothing airing, the line shows the group set on the channel.
    EXPECT_EQ(s.detailLine(), QStringLiteral("News"));
    EXPECT_FALSE(s.detailIsProgramme());
    EXPECT_TRUE(s.nextLine().isEmpty());
}

TEST_F(GestureControls, TransportStatesFollowTheSession) {
    enum class Make { vod, live, liveFile, paused, buffering, failed };
    // The expected values after the name and kind are, in order, whether the session plays,
    // whether the transport can be used, whether the timeline can be moved, whether it counts as
    // live, and whether the cursor hides.
    struct Case {
        const char *name;
        Make make;
        bool playing;
        bool enabled;
        bool seekable;
        bool live;
        bool cursorHidden;
    };
    const Case cases[] = {
        {"on demand", Make::vod, true, true, true, false, true},
        {"live channel", Make::live, true, true, false, true, true},
        // A playlist's file entry: the engine gives it a length, the timeline follows.
        {"live entry of a fixed length", Make::liveFile, true, true, true, false, true},
        {"paused", Make::paused, false, true, true, false, false},
        {"buffering", Make::buffering, true, true, true, false, false},
        {"failed", Make::failed, false, false, true, false, false},
    };
    for (const Case &c : cases) {
        MediaItem item = c.make == Make::vod || c.make == Make::paused || c.make == Make::buffering ||
                                 c.make == Make::failed
                             ? vod(QStringLiteral("film"))
                             : channel(QStringLiteral("News"), QStringLiteral("7"));
        if (c.make == Make::liveFile)
            item.playUrl = QStringLiteral("http://example.invalid/films/news.mp4");
        // The plain live channel alone gets a length of zero. The entry with a file address keeps
        // a hundred minutes, and that is what makes its timeline behave like that of a film.
        PlaybackProvider &p =
            playing(item, seconds(60), c.make == Make::live ? milliseconds(0) : minutes(100));
        GesturePlayerControlsOptions o;
        // The lambda refers to the playback of this round of the loop. That holds because the
        // controls owning the options are reset before the playback is disposed.
        o.dvr.playsFixedLength = [&p] { return p.dvr().playsFixedLengthLive(); };
        GesturePlayerControlsState &s = controls(p, std::move(o));
        if (c.make == Make::paused)
            engine()->emitPlaying(false);
        if (c.make == Make::buffering)
            engine()->emitBuffering(true);
        if (c.make == Make::failed) {
            engine()->failNext(QStringLiteral("open"), QStringLiteral("boom"));
            auto run = start(p.retry());
            driveUntilDone(run);
        }
        spin();
        s.toggleChrome(); // hide: only a settled playing session hides its cursor
        spin();
        EXPECT_EQ(s.playing(), c.playing) << c.name;
        // The transport is disabled in the failed case alone: it stays usable while the session is
        // paused or buffering. The timeline can still be moved after the failure.
        EXPECT_EQ(s.transportEnabled(), c.enabled) << c.name;
        EXPECT_EQ(s.timeline().seekable(), c.seekable) << c.name;
        EXPECT_EQ(s.timeline().isLive(), c.live) << c.name;
        EXPECT_EQ(s.cursorHidden(), c.cursorHidden) << c.name;
        EXPECT_EQ(s.title(), item.title) << c.name;
        EXPECT_FALSE(s.episodeButtons()) << c.name;
        state.reset();
        p.dispose();
    }
}

TEST_F(GestureControls, KeyBindings) {
    using Phase = PlayerKeyEvent::Phase;
    // The wait belongs to the step and passes before its key is sent, so two steps with waits of
    // 150 ms make a hold of 300 ms.
    struct Step {
        int key;
        Phase phase;
        std::int64_t afterMs = 0;
    };
    // The handled flag is that of the last step, so a case with several steps says nothing about
    // the earlier ones. The two numbers at the end default to zero, meaning that neither cinema
    // nor leaving was asked for.
    struct Case {
        const char *name;
        bool live;
        bool cinema;
        std::vector<Step> steps;
        bool handled; // of the last step
        QStringList calls;
        int cinemaToggles = 0;
        int leaves = 0;
    };
    // On demand, Space acts on release and just for a hold within 280 ms: 200 ms toggles, 150 +
    // 150 does not. At the live edge it acts on press, and the repeat and the release add nothing.
    // Arrow repeats seek each time, 70, 80, then 90 s, while a repeated K is left unhandled. Digit
    // 5 goes to half of 100 minutes, which is 3000000 ms. In cinema mode Escape leaves that mode
    // instead of the player.
    const Case cases[] = {
        {"Space tap toggles on release",
         false,
         false,
         {{Qt::Key_Space, Phase::down}, {Qt::Key_Space, Phase::up, 200}},
         true,
         {"pause"}},
        {"Space held past 280 ms does nothing",
         false,
         false,
         {{Qt::Key_Space, Phase::down}, {Qt::Key_Space, Phase::repeat, 150}, {Qt::Key_Space, Phase::up, 150}},
         true,
         {}},
        {"Space at the live edge toggles on press",
         true,
         false,
         {{Qt::Key_Space, Phase::down}},
         true,
         {"pause"}},
        {"Space held at the live edge toggles once",
         true,
         false,
         {{Qt::Key_Space, Phase::down}, {Qt::Key_Space, Phase::repeat, 300}, {Qt::Key_Space, Phase::up, 300}},
         true,
         {"pause"}},
        {"Arrow Left seeks back", false, false, {{Qt::Key_Left, Phase::down}}, true, {"seek 50000"}},
        {"J seeks back", false, false, {{Qt::Key_J, Phase::down}}, true, {"seek 50000"}},
        {"held Arrow Right seeks at each repeat",
         false,
         false,
         {{Qt::Key_Right, Phase::down},
          {Qt::Key_Right, Phase::repeat, 30},
          {Qt::Key_Right, Phase::repeat, 30}},
         true,
         {"seek 70000", "seek 80000", "seek 90000"}},
        {"L seeks forward", false, false, {{Qt::Key_L, Phase::down}}, true, {"seek 70000"}},
        {"the release of J is ignored", false, false, {{Qt::Key_J, Phase::up}}, false, {}},
        {"K toggles play", false, false, {{Qt::Key_K, Phase::down}}, true, {"pause"}},
        {"held K toggles once",
         false,
         false,
         {{Qt::Key_K, Phase::down}, {Qt::Key_K, Phase::repeat, 300}},
         false,
         {"pause"}},
        {"the media key toggles play",
         false,
         false,
         {{Qt::Key_MediaTogglePlayPause, Phase::down}},
         true,
         {"pause"}},
        {"F toggles cinema", false, false, {{Qt::Key_F, Phase::down}}, true, {}, 1},
        {"F11 toggles cinema", false, false, {{Qt::Key_F11, Phase::down}}, true, {}, 1},
        {"Escape leaves", false, false, {{Qt::Key_Escape, Phase::down}}, true, {}, 0, 1},
        {"Escape leaves cinema first", false, true, {{Qt::Key_Escape, Phase::down}}, true, {}, 1, 0},
        {"Digit 5 seeks to half", false, false, {{Qt::Key_5, Phase::down}}, true, {"seek 3000000"}},
        {"Digit 0 seeks to the start", false, false, {{Qt::Key_0, Phase::down}}, true, {"seek 0"}},
        {"Up steps the volume", false, false, {{Qt::Key_Up, Phase::down}}, true, {}},
        {"M mutes", false, false, {{Qt::Key_M, Phase::down}}, true, {}},
        {"S opens the settings panel", false, false, {{Qt::Key_S, Phase::down}}, true, {}},
        {"Question shows the shortcuts", false, false, {{Qt::Key_Question, Phase::down}}, true, {}},
    };
    for (const Case &c : cases) {
        cinemaToggles = 0;
        leaves = 0;
        const MediaItem item =
            c.live ? channel(QStringLiteral("News"), QStringLiteral("7")) : vod(QStringLiteral("film"));
        PlaybackProvider &p = playing(item, seconds(60), c.live ? milliseconds(0) : minutes(100));
        if (c.cinema) {
            // Set before the controls are built, so that they meet a session already in cinema
            // mode.
            p.controls().setCinemaMode(true);
            spin();
        }
        GesturePlayerControlsState &s = controls(p);
        bool handled = false;
        for (const Step &step : c.steps) {
            after(step.afterMs);
            handled = s.onKeyEvent({step.key, step.phase});
            spin();
        }
        EXPECT_EQ(handled, c.handled) << c.name;
        // The play commands are put before the seeks whatever their real order was. Other
        // commands, such as those for the volume, are not collected, so those cases check the
        // handled flag and the counters alone.
        QStringList calls = engineCalls(QStringLiteral("p")) + engineCalls(QStringLiteral("seek"));
        EXPECT_EQ(calls, c.calls) << c.name;
        EXPECT_EQ(cinemaToggles, c.cinemaToggles) << c.name;
        EXPECT_EQ(leaves, c.leaves) << c.name;
        state.reset();
        p.dispose();
    }
}

// A film opened while a channel plays docked: the arrows seek from the
// film's own playhead, never from where the channel stood.
TEST_F(GestureControls, ArrowsOnAFilmOpenedOverADockedChannelSeekFromTheFilmsPlayhead) {
    using Phase = PlayerKeyEvent::Phase;
    struct Case {
        const char *name;
        std::optional<milliseconds> reported;
        QStringList seeks;
    };
    // From a reported 4 s the right arrow goes to 14 s, and the left arrow from there back to 4 s.
    // With nothing reported the film counts as standing at 0, which gives 10 s and then 0.
    const Case cases[] = {
        {"the film reported its playhead", seconds(4), {"seek 14000", "seek 4000"}},
        {"the film reported nothing yet", std::nullopt, {"seek 10000", "seek 0"}},
    };
    for (const Case &c : cases) {
        // The channel stands at 20 s of 30 s. Seeking from that old playhead would send 30000, a
        // value that appears in neither case.
        PlaybackProvider &p =
            playing(channel(QStringLiteral("News"), QStringLiteral("7")), seconds(20), seconds(30));
        p.minimize();
        spin();
        auto run = start(p.open(vod(QStringLiteral("film"), minutes(10)), true));
        ASSERT_TRUE(driveUntilDone(run)) << c.name;
        // The second case leaves out the new length and position on purpose: what the session
        // knows then has to come from the film that was opened, not from the last report of the
        // channel.
        if (c.reported) {
            engine()->emitDuration(minutes(10));
            engine()->emitPosition(*c.reported);
        }
        engine()->emitBuffering(false);
        spin();
        engine()->clearCalls();
        GesturePlayerControlsState &s = controls(p);
        EXPECT_TRUE(s.onKeyEvent({Qt::Key_Right, Phase::down})) << c.name;
        spin();
        // Lets the burst of the right arrow end first, so that the left arrow starts a seek of its
        // own.
        after(GesturePlayerControlsState::kSeekBurstMs);
        EXPECT_TRUE(s.onKeyEvent({Qt::Key_Left, Phase::down})) << c.name;
        spin();
        EXPECT_EQ(engineCalls(QStringLiteral("seek")), c.seeks) << c.name;
        state.reset();
        p.dispose();
    }
}

TEST_F(GestureControls, KeysWhileLockedOrInTheTouchLayoutAndFocusLossWithSpaceHeld) {
    using Phase = PlayerKeyEvent::Phase;
    PlaybackProvider &p = playing(vod(QStringLiteral("film")));
    GesturePlayerControlsState &s = controls(p);
    s.setLocked(true);
    // A locked player still reports these keys as handled, which keeps them from reaching anything
    // else. Of the four keys F and Escape alone take effect, so that the viewer can leave cinema
    // or the player, while Space and the arrow send nothing to the engine.
    EXPECT_TRUE(s.onKeyEvent({Qt::Key_Space, Phase::down}));
    EXPECT_TRUE(s.onKeyEvent({Qt::Key_Space, Phase::up}));
    EXPECT_TRUE(s.onKeyEvent({Qt::Key_Right, Phase::down}));
    EXPECT_TRUE(s.onKeyEvent({Qt::Key_F, Phase::down}));
    EXPECT_TRUE(s.onKeyEvent({Qt::Key_Escape, Phase::down}));
    spin();
    EXPECT_TRUE(engine()->calls().isEmpty()) << engine()->calls().join(u',').toStdString();
    EXPECT_EQ(cinemaToggles, 1);
    EXPECT_EQ(leaves, 1);
    s.setLocked(false);

    // Focus leaves while Space is held: a pending tap toggles.
    s.onKeyEvent({Qt::Key_Space, Phase::down});
    after(100);
    // The release of the key will not arrive once the focus is gone. The loss is therefore treated
    // as the release: 100 ms is a short press, so it toggles, and the key no longer counts as
    // held.
    s.onKeyboardFocusLost();
    spin();
    EXPECT_FALSE(s.spaceDown());
    EXPECT_EQ(engineCalls(QStringLiteral("p")), QStringList{"pause"});
    // Frees the first controls before new ones are built over the same playback, so that two of
    // them never listen to it at the same time.
    state.reset();

    GesturePlayerControlsOptions touch;
    touch.desktop = false;
    GesturePlayerControlsState &t = controls(p, touch);
    // In the touch layout the keys are reported as not handled, so they remain available to
    // whatever else listens for them.
    EXPECT_FALSE(t.onKeyEvent({Qt::Key_Space, Phase::down}));
    EXPECT_FALSE(t.onKeyEvent({Qt::Key_Escape, Phase::down}));
}

class GestureSegments : public GestureControls {
protected:
    // Gives the controls a fixed list of segments in place of a real lookup. The id of each item
    // asked about is recorded, so a test can also prove that no question was asked.
    GesturePlayerControlsOptions withSegments(QList<MediaSegment> segments) {
        GesturePlayerControlsOptions o;
        o.segmentsFor = [this, segments](MediaItem item) -> QCoro::Task<std::optional<MediaSegmentBundle>> {
            asked << item.id;
            co_return MediaSegmentBundle(item.id, std::nullopt, segments);
        };
        return o;
    }
    // An empty end leaves the segment open, which is a case of its own: there is no point to skip
    // to.
    static MediaSegment segment(MediaSegmentType type, int startS, std::optional<int> endS) {
        MediaSegment s;
        s.type = type;
        s.start = seconds(startS);
        if (endS)
            s.end = seconds(*endS);
        return s;
    }
    QStringList asked;
};

TEST_F(GestureSegments, TouchingSegmentsAreSkippedOnlyOnce) {
    // The intro setting is changed first, and the second call starts from the settings as they are
    // then, so both end up on.
    lib->playbackSettings().setSkipSegments(
        lib->playbackSettings().skipSegments().copyWith({.autoSkipIntro = true}));
    lib->playbackSettings().setSkipSegments(
        lib->playbackSettings().skipSegments().copyWith({.autoSkipCredits = true}));
    // The session already stands at 5 s, inside the intro, so the skip happens without any further
    // position report.
    PlaybackProvider &p = playing(vod(QStringLiteral("film")), seconds(5));
    GesturePlayerControlsState &s = controls(
        p, withSegments({segment(MediaSegmentType::intro, 0, 30), segment(MediaSegmentType::credits, 30, 60)}));
    spin();
    // The intro was skipped at once; the credits it lands in are not.
    EXPECT_EQ(engineCalls(QStringLiteral("seek")), QStringList{"seek 30000"});
    // The position lands on the border where the intro ends and the credits begin. The credits
    // become the active segment and offer their button, but touching segments count as one run,
    // and that run has been skipped once already.
    s.onPosition(seconds(30));
    ASSERT_TRUE(s.activeSegment());
    EXPECT_EQ(s.activeSegment()->type, MediaSegmentType::credits);
    EXPECT_EQ(s.activeSkipLabel(), QStringLiteral("Skip Credits"));
    s.onPosition(seconds(45));
    spin();
    EXPECT_EQ(engineCalls(QStringLiteral("seek")).size(), 1);
    // Outside every segment the next run may be skipped again.
    s.onPosition(seconds(70));
    // 70 s lies past the last end at 60 s, and leaving the segments ends the run. Coming back to
    // 35 s starts a new one, so the credits are skipped now, to 60000 ms.
    EXPECT_FALSE(s.activeSegment());
    s.onPosition(seconds(35));
    spin();
    EXPECT_EQ(engineCalls(QStringLiteral("seek")), (QStringList{"seek 30000", "seek 60000"}));
}

TEST_F(GestureSegments, OpenEndedAndPreviewSegmentsAreNeverSkippedAutomatically) {
    lib->playbackSettings().setSkipSegments(
        lib->playbackSettings().skipSegments().copyWith({.autoSkipIntro = true}));
    PlaybackProvider &p = playing(vod(QStringLiteral("film")), seconds(5));
    // Both segments begin at 0 and contain the position of 5 s, so one of them has to be
    // preferred, and automatic skipping is on for the intro just to show that the missing end
    // prevents it.
    GesturePlayerControlsState &s = controls(p, withSegments({segment(MediaSegmentType::intro, 0, std::nullopt),
                                                            segment(MediaSegmentType::preview, 0, 20)}));
    spin();
    // The intro wins by type order and has no end.
    EXPECT_EQ(s.activeSegment()->type, MediaSegmentType::intro);
    EXPECT_TRUE(engineCalls(QStringLiteral("seek")).isEmpty());
    auto run = start(s.skipActiveSegment());
    driveUntilDone(run);
    EXPECT_EQ(engineCalls(QStringLiteral("seek")).value(0), QStringLiteral("seek 1000"));
    EXPECT_EQ(s.skipLabel(MediaSegmentType::preview), QStringLiteral("Skip Preview"));
    // Locking hides the skip button by emptying its label, although the segment is still there.
    s.setLocked(true);
    EXPECT_TRUE(s.activeSkipLabel().isEmpty());
}

TEST_F(GestureSegments, LiveItemsLoadNoSegmentsAndANewItemResetsTheTimeDisplay) {
    PlaybackProvider &p = playing(channel(QStringLiteral("One"), QStringLiteral("1")));
    GesturePlayerControlsState &s = controls(p, withSegments({segment(MediaSegmentType::intro, 0, 30)}));
    spin();
    // For a live item the lookup is not even called, so it costs no request.
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(s.activeSegment());

    s.toggleVodRemaining();
    ASSERT_TRUE(s.showVodRemaining());
    // The item has another id, so the choice to show the remaining time, which was made for the
    // earlier item, is dropped.
    s.reconfigure(vod(QStringLiteral("other")), std::nullopt);
    EXPECT_FALSE(s.showVodRemaining());
}


TEST(PlayerSettingsPanel, PageTitlesAndSidePanelWidths) {
    const AppLocalizations t = appLocalizationsForLanguageCode(u"en");
    EXPECT_EQ(playerSettingsPageTitle(PlayerSettingsPage::root, t), QStringLiteral("Settings"));
    EXPECT_EQ(playerSettingsPageTitle(PlayerSettingsPage::audio, t), QStringLiteral("Audio track"));
    // The last argument selects a different wording for the same page: Audio track becomes Audio.
    EXPECT_EQ(playerSettingsPageTitle(PlayerSettingsPage::audio, t, true), QStringLiteral("Audio"));
    EXPECT_EQ(playerSettingsPageTitle(PlayerSettingsPage::subs, t), QStringLiteral("Subtitles"));
    EXPECT_EQ(playerSettingsPageTitle(PlayerSettingsPage::scrub, t, true), QStringLiteral("Live scrubber"));
    EXPECT_EQ(playerSettingsPageTitle(PlayerSettingsPage::msQuality, t), QStringLiteral("Stream quality"));
    EXPECT_EQ(PlayerSettingsPageX::toString(PlayerSettingsPage::msQuality),
              QStringLiteral("PlayerSettingsPage.msQuality"));
    // The bare name is looked up here, whereas toString puts the type in front. An unknown name
    // gives an empty result, so a caller has to expect that.
    EXPECT_EQ(PlayerSettingsPageX::fromName(QStringLiteral("deinterlace")), PlayerSettingsPage::deinterlace);
    EXPECT_FALSE(PlayerSettingsPageX::fromName(QStringLiteral("nothing")).has_value());

    // The panel has a fixed width as long as the player has room, 360 in a wide one and 300 in a
    // medium one. In a narrow one it takes 0.86 of the width, so a strip of the picture stays
    // free: 300 gives 258.
    EXPECT_DOUBLE_EQ(playerOverlayPanelWidth(1000), 360);
    EXPECT_DOUBLE_EQ(playerOverlayPanelWidth(700), 300);
    EXPECT_DOUBLE_EQ(playerOverlayPanelWidth(300), 258); // 0.86 x 300
    // From a width of 560 on the panel stands at the side. The limit itself is included.
    EXPECT_TRUE(PlayerSettingsPanel::sidePanel(560));
    EXPECT_FALSE(PlayerSettingsPanel::sidePanel(559));
}

TEST(PlayerSettingsPanel, VideoChoiceBoostAndSleepLabels) {
    const AppLocalizations t = appLocalizationsForLanguageCode(u"en");
    struct Case {
        const char *id;
        const char *title;
        int height;
        qint64 bitrate;
        bool compact;
        const char *label;
    };
    // The height comes first, then the trimmed title or the bitrate, 4'500'000 bits as 4500 kbps.
    // A height of 2160 reads 4K in full and 2160p in the compact form. With neither height nor
    // title the id has to do, as in Track 3. The ids auto and no are checked before all this, so
    // their height and bitrate are ignored.
    const Case cases[] = {
        {"2", "1080p", 1080, 4'500'000, false, "1080p \u00b7 4500 kbps"},
        {"4", "", 2160, 0, true, "2160p"},
        {"4", "", 2160, 0, false, "4K"},
        {"5", " Main ", 720, 0, false, "720p \u00b7 Main"},
        {"3", "", 0, 0, false, "Track 3"},
        {"auto", "", 1080, 1, false, "Auto"},
        {"no", "", 0, 0, false, "Off"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(playerVideoTrackLabel(QString::fromUtf8(c.id), QString::fromUtf8(c.title), c.height, c.bitrate, t,
                                        c.compact),
                  QString::fromUtf8(c.label))
            << c.id << " " << c.height;
    EXPECT_EQ(PlayerSettingsPanel::boostLabel(100, t), QStringLiteral("Off"));
    EXPECT_EQ(PlayerSettingsPanel::boostLabel(150, t), QStringLiteral("150%"));
    // The boost is rounded to whole percent, and exactly 100 is shown as Off, because it changes
    // nothing.
    EXPECT_EQ(PlayerSettingsPanel::boostLabel(180.4, t), QStringLiteral("180%"));
    // Minutes are rounded up, so a running timer never shows 0: 61 s give 2 and half a second
    // gives 1. Twenty hours would be 1200 minutes and are limited to 999.
    EXPECT_EQ(PlayerSettingsPanel::sleepMinutesLeft(61s), 2);
    EXPECT_EQ(PlayerSettingsPanel::sleepMinutesLeft(500ms), 1);
    EXPECT_EQ(PlayerSettingsPanel::sleepMinutesLeft(hours(20)), 999);
    EXPECT_EQ(PlayerSettingsPanel::rateLabel(0.75), QStringLiteral("0.75x"));
    EXPECT_EQ(PlayerSettingsPanel::rateLabel(2.0), QStringLiteral("2x"));
}

// Two audio tracks and two subtitles, English audio and subtitles off.
void listTracks(ScriptedPlaybackEngine &e) {
    EngineTracks tracks;
    // The auto and no entries are modes and not tracks. They are listed first, and the pages below
    // must leave them out when they number the choices.
    tracks.audio = {{QStringLiteral("auto")}, {QStringLiteral("no")},
                    {QStringLiteral("1"), QString(), QStringLiteral("eng")},
                    {QStringLiteral("2"), QString(), QStringLiteral("jpn")}};
    tracks.subtitles = {{QStringLiteral("auto")}, {QStringLiteral("no")},
                        {QStringLiteral("1"), QString(), QStringLiteral("eng")},
                        {QStringLiteral("2"), QStringLiteral("Forced"), QStringLiteral("fre")}};
    e.emitTracks(tracks);
    e.emitTrackSelection({QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("no")});
}

// Keeps the order of the page, so a position in this list can be given to tapChoice.
QStringList labelsOf(const QVariantList &list) {
    QStringList out;
    for (const QVariant &v : list)
        out << v.toMap().value(QStringLiteral("label")).toString();
    return out;
}

TEST_F(GestureControls, SettingsPanelPicksTracksAndKeepsTheChromeWhileOpen) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")));
    listTracks(*engine());
    spin();
    // What the automatic choice sent for the listed tracks does not count here.
    engine()->clearCalls();
    GesturePlayerControlsState &s = controls(p);
    ASSERT_TRUE(s.hideTimerActive());
    EXPECT_TRUE(s.onKeyEvent({Qt::Key_S, PlayerKeyEvent::Phase::down}));
    // The pointer is good until the panel closes. From then on settingsPanel() returns null, and a
    // new pointer has to be fetched after each opening.
    PlayerSettingsPanel *panel = s.settingsPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(s.hideTimerActive());
    // An open panel is another state in which a request for the hide delay is refused, in the same
    // way as a drag.
    s.armHideTimer(); // a hover meanwhile
    after(GesturePlayerControlsState::kHideMs * 2);
    EXPECT_TRUE(s.chromeVisible());

    // The root rows that apply, with the current tracks.
    EXPECT_EQ(panel->title(), QStringLiteral("Settings"));
    QStringList keys;
    for (const QVariant &row : panel->rows())
        keys << row.toMap().value(QStringLiteral("key")).toString();
    // The values below are read by position: in this list audio is 0, stream stats is 4 and
    // subtitles is 5.
    EXPECT_EQ(keys, (QStringList{"audio", "boost", "aspect", "deinterlace", "streamStats", "subs", "sleep", "lock", "shortcuts"}));
    EXPECT_EQ(panel->rows()[0].toMap().value(QStringLiteral("value")), QStringLiteral("English"));
    EXPECT_EQ(panel->rows()[5].toMap().value(QStringLiteral("value")), QStringLiteral("Off"));

    // Stream stats toggle in place.
    panel->tapRow(QStringLiteral("streamStats"));
    EXPECT_TRUE(p.controls().showStreamStats());
    EXPECT_EQ(panel->rows()[4].toMap().value(QStringLiteral("value")), QStringLiteral("On"));
    EXPECT_FALSE(panel->isClosed());

    // The subtitle page offers Off first; Escape goes back to the root page.
    panel->tapRow(QStringLiteral("subs"));
    EXPECT_EQ(panel->title(), QStringLiteral("Subtitles"));
    // The list starts with Off, so positions are one higher than among the tracks. A track with a
    // title puts it before the language, and languages are written in their own tongue.
    EXPECT_EQ(labelsOf(panel->choices()), (QStringList{"Off", "English", QStringLiteral("Forced \u00b7 Fran\u00e7ais")}));
    EXPECT_TRUE(panel->choices()[0].toMap().value(QStringLiteral("selected")).toBool());
    panel->popRequested();
    EXPECT_TRUE(panel->onRoot());
    EXPECT_FALSE(panel->isClosed());

    // A subtitle choice is applied by the session, then the panel closes and
    // the chrome's hide timer runs again.
    panel->tapRow(QStringLiteral("subs"));
    // Position 2 is the second subtitle, after Off and English, and its id is what the engine is
    // sent.
    panel->tapChoice(2);
    spin();
    EXPECT_EQ(engineCalls(QStringLiteral("sid ")), QStringList{QStringLiteral("sid 2")});
    EXPECT_TRUE(p.tracks().languageFlags().userPickedSubtitle);
    EXPECT_EQ(p.tracks().sessionSubtitlePick()->trackTitle, QStringLiteral("Forced"));
    EXPECT_EQ(s.settingsPanel(), nullptr);
    EXPECT_TRUE(s.hideTimerActive());

    // The audio page.
    s.openSettings();
    panel = s.settingsPanel();
    ASSERT_NE(panel, nullptr);
    panel->tapRow(QStringLiteral("audio"));
    // Unlike the subtitles, audio has no Off here, so position 1 is the second track, with the id
    // 2.
    EXPECT_EQ(labelsOf(panel->choices()), (QStringList{"English", QStringLiteral("\u65e5\u672c\u8a9e")}));
    panel->tapChoice(1);
    spin();
    EXPECT_EQ(engineCalls(QStringLiteral("aid ")).value(0), QStringLiteral("aid 2"));
    EXPECT_TRUE(p.tracks().languageFlags().userPickedAudio);
    EXPECT_EQ(s.settingsPanel(), nullptr);

    // Locked: neither the key nor the button opens it; the lock row locks.
    s.openSettings();
    s.settingsPanel()->tapRow(QStringLiteral("lock"));
    EXPECT_EQ(s.settingsPanel(), nullptr);
    EXPECT_TRUE(s.locked());
    // The key was accepted before the lock, and now the panel must stay closed.
    s.onKeyEvent({Qt::Key_S, PlayerKeyEvent::Phase::down});
    EXPECT_EQ(s.settingsPanel(), nullptr);
}


// The external player row: offered for an address another program can take,
// after the sleep timer; its tap closes the panel before the hand-over runs.
TEST_F(GestureControls, ExternalPlayerRowClosesThePanelThenHandsTheStreamOn) {
    struct Case {
        const char *name;
        QString playUrl;
        bool wired;
        bool shown;
    };
    const Case cases[] = {
        {"http stream", QStringLiteral("http://example.invalid/film.mkv"), true, true},
        {"rtsp stream", QStringLiteral("rtsp://example.invalid/cam"), true, true},
        {"other scheme", QStringLiteral("ftp://example.invalid/film.mkv"), true, false},
        {"no external player", QStringLiteral("http://example.invalid/film.mkv"), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MediaItem film = vod(QStringLiteral("film"));
        film.playUrl = c.playUrl;
        PlaybackProvider &p = playing(film);
        int handed = 0;
        bool closedFirst = false;
        GesturePlayerControlsOptions o;
        // The callback has to be handed over before the controls exist, so it reads this variable
        // later, through a reference. It is filled in once the controls have been built.
        GesturePlayerControlsState *shown = nullptr;
        if (c.wired)
            o.onExternalPlayer = [&] {
                // The state of the panel is noted inside the callback, since after it has returned
                // there would be no way to tell which of the two came first.
                ++handed;
                closedFirst = shown && shown->settingsPanel() == nullptr;
            };
        GesturePlayerControlsState &s = controls(p, o);
        shown = &s;
        s.openSettings();
        PlayerSettingsPanel *panel = s.settingsPanel();
        ASSERT_NE(panel, nullptr);
        QStringList keys;
        QVariantMap row;
        for (const QVariant &v : panel->rows()) {
            keys << v.toMap().value(QStringLiteral("key")).toString();
            if (keys.back() == u"externalPlayer")
                row = v.toMap();
        }
        EXPECT_EQ(keys.contains(QStringLiteral("externalPlayer")), c.shown) << keys.join(' ').toStdString();
        if (!c.shown) {
            // A tap on a key the page does not offer must do nothing: the panel stays open and no
            // stream is handed on.
            panel->tapRow(QStringLiteral("externalPlayer"));
            EXPECT_FALSE(panel->isClosed());
            EXPECT_EQ(handed, 0);
            panel->close();
        } else {
            // The row comes directly after the sleep timer wherever that stands, so the check
            // holds when other rows are added or left out.
            EXPECT_EQ(keys.indexOf(QStringLiteral("externalPlayer")), keys.indexOf(QStringLiteral("sleep")) + 1);
            EXPECT_EQ(row.value(QStringLiteral("label")).toString(), QStringLiteral("External player"));
            EXPECT_EQ(row.value(QStringLiteral("value")).toString(), QString());
            panel->tapRow(QStringLiteral("externalPlayer"));
            EXPECT_EQ(handed, 1);
            EXPECT_TRUE(closedFirst);
            EXPECT_EQ(s.settingsPanel(), nullptr);
        }
        state.reset();
        p.dispose();
    }
}

// Returns a list and not a single label, so that no marked choice and more than one would both be
// noticed.
QStringList selectedOf(const QVariantList &choices) {
    QStringList out;
    for (const QVariant &v : choices)
        if (v.toMap().value(QStringLiteral("selected")).toBool())
            out << v.toMap().value(QStringLiteral("label")).toString();
    return out;
}

// The option pages: each lists its fixed choices with the session's one
// marked, applies a tap and closes; the boost page stays open and follows
// the session; the root rows name what is set.
TEST_F(GestureControls, OptionPagesSetTheSessionsRateSleepBoostAspectAndDeinterlace) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")));
    GesturePlayerControlsState &s = controls(p);
    // A missing row gives a marker text, which keeps it apart from a row whose value is empty.
    const auto valueOfRow = [&](const QString &key) {
        for (const QVariant &row : s.settingsPanel()->rows())
            if (row.toMap().value(QStringLiteral("key")).toString() == key)
                return row.toMap().value(QStringLiteral("value")).toString();
        return QStringLiteral("<no row>");
    };
    // Goes straight to a page by its name, without tapping a root row, and returns the newly made
    // panel, because an earlier one has been closed by then.
    const auto openOn = [&](const QString &page) {
        s.openSettings();
        EXPECT_NE(s.settingsPanel(), nullptr);
        s.settingsPanel()->go(page);
        return s.settingsPanel();
    };
    const auto chooseLabel = [&](PlayerSettingsPanel *panel, const QString &label) {
        const QStringList labels = labelsOf(panel->choices());
        const qsizetype at = labels.indexOf(label);
        EXPECT_GE(at, 0) << label.toStdString();
        // The panel may be deleted when it closes, so it is watched through a QPointer: either the
        // pointer has become null or the panel says that it is closed.
        QPointer<PlayerSettingsPanel> watched(panel);
        panel->tapChoice(int(at));
        return driveUntil([&] { return !watched || watched->isClosed(); });
    };

    // Speed: the rate within 0.01 marks a choice.
    PlayerSettingsPanel *panel = openOn(QStringLiteral("speed"));
    EXPECT_EQ(panel->title(), QStringLiteral("Playback speed"));
    EXPECT_EQ(labelsOf(panel->choices()),
              (QStringList{"0.5x", "0.75x", "1x", "1.25x", "1.5x", "1.75x", "2x", "3x"}));
    ASSERT_TRUE(chooseLabel(panel, QStringLiteral("1.5x")));
    EXPECT_DOUBLE_EQ(p.controls().playbackRate(), 1.5);
    // 1.004 is 0.004 away from 1x and still marks it. 1.02, set below, is 0.02 away from 1x and
    // farther from the others, so no choice is marked then.
    auto rate = start(p.controls().setPlaybackRate(1.004));
    ASSERT_TRUE(driveUntilDone(rate));
    EXPECT_EQ(selectedOf(openOn(QStringLiteral("speed"))->choices()), QStringList{"1x"});
    s.settingsPanel()->close();
    rate = start(p.controls().setPlaybackRate(1.02));
    ASSERT_TRUE(driveUntilDone(rate));
    EXPECT_TRUE(selectedOf(openOn(QStringLiteral("speed"))->choices()).isEmpty());
    s.settingsPanel()->close();

    // Sleep timer: off marked until a duration runs; the row counts minutes left.
    s.openSettings();
    EXPECT_EQ(valueOfRow(QStringLiteral("sleep")), QStringLiteral("Off"));
    s.settingsPanel()->close();
    panel = openOn(QStringLiteral("sleep"));
    EXPECT_EQ(labelsOf(panel->choices()),
              (QStringList{"Off", "15 minutes", "20 minutes", "30 minutes", "45 minutes", "60 minutes"}));
    EXPECT_EQ(selectedOf(panel->choices()), QStringList{"Off"});
    ASSERT_TRUE(chooseLabel(panel, QStringLiteral("30 minutes")));
    // The timer has to be running before the page is opened again, as the marked choice depends on
    // it.
    ASSERT_TRUE(p.controls().sleepRemaining().has_value());
    EXPECT_EQ(selectedOf(openOn(QStringLiteral("sleep"))->choices()), QStringList{"30 minutes"});
    s.settingsPanel()->goRoot();
    EXPECT_EQ(valueOfRow(QStringLiteral("sleep")), QStringLiteral("30m left"));
    s.settingsPanel()->close();
    // Of the 30 minutes this leaves 61 s, and since minutes are rounded up the row shows 2. The
    // same 61 s then run the timer out, which marks Off again.
    after(30 * 60'000 - 61'000);
    s.openSettings();
    EXPECT_EQ(valueOfRow(QStringLiteral("sleep")), QStringLiteral("2m left"));
    s.settingsPanel()->close();
    after(61'000);
    EXPECT_EQ(selectedOf(openOn(QStringLiteral("sleep"))->choices()), QStringList{"Off"});
    s.settingsPanel()->close();

    // Volume boost: the slider applies at once and the page stays open.
    s.openSettings();
    EXPECT_EQ(valueOfRow(QStringLiteral("boost")), QStringLiteral("Off"));
    s.settingsPanel()->tapRow(QStringLiteral("boost"));
    panel = s.settingsPanel();
    ASSERT_TRUE(panel->boostPage());
    EXPECT_EQ(panel->boostMaxText(), QStringLiteral("300%"));
    panel->setBoost(150);
    // The panel hands the value to the session, and the test waits for it there. The text on the
    // page is read afterwards, so it shows what the session has and not just where the slider is.
    ASSERT_TRUE(driveUntil([&] { return p.controls().volumeBoost() == 150; }));
    EXPECT_EQ(panel->boostText(), QStringLiteral("150%"));
    EXPECT_FALSE(panel->isClosed());
    // A boost of 100 turns the boost off but keeps the page open, with the same upper end.
    panel->setBoost(100); // the slider's left end
    ASSERT_TRUE(driveUntil([&] { return p.controls().volumeBoost() == 100; }));
    EXPECT_EQ(panel->boostText(), QStringLiteral("Off"));
    EXPECT_EQ(panel->boostMaxText(), QStringLiteral("300%"));
    panel->setBoost(170);
    ASSERT_TRUE(driveUntil([&] { return p.controls().volumeBoost() == 170; }));
    panel->goRoot();
    EXPECT_EQ(valueOfRow(QStringLiteral("boost")), QStringLiteral("170%"));
    panel->close();

    // Aspect and deinterlace.
    panel = openOn(QStringLiteral("aspect"));
    EXPECT_EQ(labelsOf(panel->choices()), (QStringList{"Fit", "Fill", "Zoom", "16:9", "4:3"}));
    EXPECT_EQ(selectedOf(panel->choices()), QStringList{"Fit"});
    ASSERT_TRUE(chooseLabel(panel, QStringLiteral("4:3")));
    EXPECT_EQ(p.controls().videoAspectMode(), VideoAspectMode::ratio4x3);
    panel = openOn(QStringLiteral("deinterlace"));
    EXPECT_EQ(labelsOf(panel->choices()), (QStringList{"Auto", "Always", "Off"}));
    EXPECT_EQ(panel->choices()[2].toMap().value(QStringLiteral("subtitle")).toString(), QStringLiteral("Show fields as-is"));
    ASSERT_TRUE(chooseLabel(panel, QStringLiteral("Always")));
    // The mode is applied to the running playback asynchronously, so the closed panel alone does
    // not prove it, and the test waits for the value.
    ASSERT_TRUE(driveUntil([&] { return p.opening().deinterlaceMode() == VideoDeinterlaceMode::always; }));
    s.openSettings();
    EXPECT_EQ(valueOfRow(QStringLiteral("aspect")), QStringLiteral("4:3"));
    EXPECT_EQ(valueOfRow(QStringLiteral("deinterlace")), QStringLiteral("Always"));
    // A film without a live window has no scrubber row.
    EXPECT_EQ(valueOfRow(QStringLiteral("scrub")), QStringLiteral("<no row>"));
}

QStringList keysOf(const QVariantList &rows) {
    QStringList out;
    for (const QVariant &row : rows)
        out << row.toMap().value(QStringLiteral("key")).toString();
    return out;
}

// Does the same for a list of rows that a test has at hand: a missing row gives the marker, an
// empty value stays empty.
QString valueOf(const QVariantList &rows, const QString &key) {
    for (const QVariant &row : rows)
        if (row.toMap().value(QStringLiteral("key")).toString() == key)
            return row.toMap().value(QStringLiteral("value")).toString();
    return QStringLiteral("<no row>");
}

// A channel in two qualities: the root page names the one playing with its
// source; the page switches for this playback only unless Remember is on,
// which saves the choice for the channel first.
TEST_F(GestureControls, TheLiveQualityPageSwitchesAndOnlyRemembersWhenAsked) {
    MediaItem fhd = channel(QStringLiteral("News FHD"), QStringLiteral("3"));
    fhd.group = QStringLiteral("News");
    MediaItem sd = channel(QStringLiteral("News SD"), QStringLiteral("1"));
    sd.group = QStringLiteral("News");
    lib->sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s1"))}));
    // The lower quality stands first in the catalogue, so the order on the page, best first,
    // cannot simply come from there.
    lib->catalog = makeSharedList<MediaItem>({sd, fhd});
    // The catalogue was replaced directly, so the index that groups the qualities of a channel has
    // to be rebuilt by hand. The check after it makes sure that both were recognised as one
    // channel.
    runTask(lib->live().rebuildLiveIndex());
    ASSERT_EQ(lib->live().qualityVariantsFor(fhd).size(), 2u);
    PlaybackProvider &p = playing(fhd);
    GesturePlayerControlsState &s = controls(p);
    s.openSettings();
    PlayerSettingsPanel *panel = s.settingsPanel();
    ASSERT_EQ(keysOf(panel->rows()).value(0), QStringLiteral("quality"));
    EXPECT_TRUE(valueOf(panel->rows(), QStringLiteral("quality")).startsWith(QStringLiteral("FHD \u00b7 ")))
        << valueOf(panel->rows(), QStringLiteral("quality")).toStdString();
    panel->tapRow(QStringLiteral("quality"));
    EXPECT_EQ(panel->title(), QStringLiteral("Stream quality"));
    EXPECT_EQ(panel->hint(), QStringLiteral("Applies to this playback. Enable Remember to save for this channel."));
    EXPECT_TRUE(panel->showRemember());
    EXPECT_FALSE(panel->rememberQuality());
    EXPECT_EQ(labelsOf(panel->choices()), (QStringList{"News FHD", "News SD"}));
    EXPECT_EQ(selectedOf(panel->choices()), QStringList{"News FHD"});

    // The panel closes and the session changes to the other channel in two separate steps, so each
    // is waited for on its own.
    QPointer<PlayerSettingsPanel> watched(panel);
    panel->tapChoice(1);
    ASSERT_TRUE(driveUntil([&] { return !watched || watched->isClosed(); }));
    ASSERT_TRUE(driveUntil([&] { return p.session().current && p.session().current->id == sd.id; }));
    // The switch was made without Remember, so nothing may have been saved for the channel.
    EXPECT_FALSE(lib->live().hasPreferredLiveQuality(fhd));

    s.openSettings();
    panel = s.settingsPanel();
    panel->tapRow(QStringLiteral("quality"));
    panel->setRememberQuality(true);
    watched = panel;
    panel->tapChoice(0);
    ASSERT_TRUE(driveUntil([&] { return !watched || watched->isClosed(); }));
    // Checked before the wait for the new channel, because the choice is saved first and has to be
    // there by the time the panel has closed.
    EXPECT_TRUE(lib->live().hasPreferredLiveQuality(fhd));
    ASSERT_TRUE(driveUntil([&] { return p.session().current && p.session().current->id == fhd.id; }));
}

// A session whose media server answers "<server>/Videos/<id>/<quality>.mkv".
class ServerQualityControls : public GestureControls {
protected:
    // With starts set to false the engine opens the film but does not begin to play, which is how
    // a slow server is imitated.
    PlaybackProvider &serverPlayback(bool starts = true) {
        PlaybackSeams seams = recordingSeams();
        // The address is made from the item's server id and the name of the quality. A test can
        // therefore read the step that was used from the address the engine opened.
        seams.resolveServerStreamUrl = [](MediaItem item,
                                          MediaServerStreamQuality q) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("http://203.0.113.9/Videos/") + item.serverItemId.value_or(QString()) + u'/' +
                MediaServerStreamQualityX::name(q) + QStringLiteral(".mkv");
        };
        PlaybackProvider &p = makePlayback(std::move(seams));
        engines.onCreate([starts](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(starts); });
        return p;
    }
    static MediaItem serverFilm() {
        MediaItem m = vod(QStringLiteral("jf:f1"));
        m.origin = MediaOrigin::jellyfin;
        // Without an address of its own, the film can be played just through the resolver above.
        m.playUrl.clear();
        m.serverItemId = QStringLiteral("f1");
        m.title = QStringLiteral("Server Film");
        return m;
    }
    void openAndSettle(PlaybackProvider &p, const MediaItem &m) {
        auto run = start(p.open(m, true));
        ASSERT_TRUE(driveUntilDone(run));
        ASSERT_FALSE(run->error);
        spin();
    }
    // Taps the choice and lets the session work until the panel closes.
    bool choose(PlayerSettingsPanel *panel, int index) {
        // Reopening the film takes a while, during which the panel stays and counts as busy. It
        // may be deleted when it closes, hence the watched pointer.
        QPointer<PlayerSettingsPanel> watched(panel);
        panel->tapChoice(index);
        EXPECT_TRUE(panel->busy());
        return driveUntil([&] { return !watched || watched->isClosed(); });
    }
};

// The film plays from a media server: the root page leads with its stream
// quality, the page lists the five steps with the one in use marked, and a
// choice saves the step, reopens the film at it and closes the panel. The
// row and the top bar follow the library's default too.
TEST_F(ServerQualityControls, StreamQualityRowAndPageReopenTheFilmAtTheChosenStep) {
    PlaybackProvider &p = serverPlayback();
    openAndSettle(p, serverFilm());
    // No quality has been chosen yet, so the film opens with the original stream. The choice
    // further down is compared with this address.
    ASSERT_EQ(engine()->openedMedia().last().url, QStringLiteral("http://203.0.113.9/Videos/f1/original.mkv"));
    GesturePlayerControlsState &s = controls(p);
    EXPECT_EQ(s.subtitleLine(), QStringLiteral("Original \u00b7 s1"));
    s.openSettings();
    PlayerSettingsPanel *panel = s.settingsPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(keysOf(panel->rows()),
              (QStringList{"msQuality", "boost", "aspect", "deinterlace", "streamStats", "sleep", "lock", "shortcuts"}));
    EXPECT_EQ(valueOf(panel->rows(), QStringLiteral("msQuality")), QStringLiteral("Original"));
    EXPECT_EQ(panel->rows()[0].toMap().value(QStringLiteral("label")), QStringLiteral("Stream quality"));

    // The default changes elsewhere: the row and the top bar follow it.
    auto saving = start(lib->sources().mediaServers().saveMediaServerStreamQuality(MediaServerStreamQuality::low));
    // The setting is saved past the open panel. Its row and the line in the top bar have to change
    // by themselves, without being opened again.
    ASSERT_TRUE(driveUntilDone(saving));
    EXPECT_EQ(valueOf(panel->rows(), QStringLiteral("msQuality")), QStringLiteral("Low (480p)"));
    EXPECT_EQ(s.subtitleLine(), QStringLiteral("Low (480p) \u00b7 s1"));

    panel->tapRow(QStringLiteral("msQuality"));
    EXPECT_EQ(panel->title(), QStringLiteral("Stream quality"));
    struct Row {
        QString label;
        QString subtitle;
        bool selected;
    };
    const Row expected[] = {
        {QStringLiteral("Original"), QStringLiteral("Direct play when possible \u2014 best quality, more bandwidth"),
         false},
        {QStringLiteral("High (1080p)"), QStringLiteral("~20 Mbps"), false},
        {QStringLiteral("Medium (720p)"), QStringLiteral("~8 Mbps"), false},
        {QStringLiteral("Low (480p)"), QStringLiteral("~3 Mbps"), true},
        {QStringLiteral("Data saver (360p)"), QStringLiteral("~1.5 Mbps"), false},
    };
    // The number of choices is asserted first, since the loop below reads them by position.
    ASSERT_EQ(panel->choices().size(), qsizetype(std::size(expected)));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const QVariantMap c = panel->choices()[qsizetype(i)].toMap();
        EXPECT_EQ(c.value(QStringLiteral("label")).toString(), expected[i].label) << i;
        EXPECT_EQ(c.value(QStringLiteral("subtitle")).toString(), expected[i].subtitle) << i;
        EXPECT_EQ(c.value(QStringLiteral("selected")).toBool(), expected[i].selected) << i;
    }

    // Position 2 is Medium. The saved setting, the address opened and the top bar must then all
    // agree on it.
    ASSERT_TRUE(choose(panel, 2));
    EXPECT_EQ(s.settingsPanel(), nullptr);
    EXPECT_EQ(lib->playbackSettings().mediaServerStreamQuality(), MediaServerStreamQuality::medium);
    EXPECT_EQ(engine()->openedMedia().last().url, QStringLiteral("http://203.0.113.9/Videos/f1/medium.mkv"));
    EXPECT_EQ(s.subtitleLine(), QStringLiteral("Medium (720p) \u00b7 s1"));
    s.openSettings();
    EXPECT_EQ(valueOf(s.settingsPanel()->rows(), QStringLiteral("msQuality")), QStringLiteral("Medium (720p)"));
}

// An IPTV film has no stream quality row and no quality row.
TEST_F(GestureControls, AnIptvFilmOffersNeitherServerQualityNorVersions) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")));
    GesturePlayerControlsState &s = controls(p);
    s.openSettings();
    // No audio or subtitle row either, since no tracks were listed for this film.
    EXPECT_EQ(keysOf(s.settingsPanel()->rows()),
              (QStringList{"boost", "aspect", "deinterlace", "streamStats", "sleep", "lock", "shortcuts"}));
    EXPECT_TRUE(s.slowLoadText().isEmpty());
}

// The first frames of a media-server film take 12 s: the prompt offers the
// next lower step; taking it reopens there, and after another slow open
// closing it hides it until the next open.
TEST_F(ServerQualityControls, TheSlowLoadPromptOffersTheNextLowerStep) {
    PlaybackProvider &p = serverPlayback(false);
    openAndSettle(p, serverFilm());
    GesturePlayerControlsState &s = controls(p);
    EXPECT_TRUE(s.slowLoadText().isEmpty());
    // The hint appears when this delay has run out with the film still not started. Before that
    // the text is empty.
    after(PlaybackLiveTuning::kSlowLoadHintMs);
    ASSERT_TRUE(p.live().suggestLowerQuality());
    EXPECT_EQ(s.slowLoadText(), QStringLiteral("Taking a while\u2026 Try a lower quality? \u00b7 High (1080p)"));

    s.tryLowerQuality();
    // Waits for the new address and for the session to settle, as the delay of the next slow open
    // would otherwise be counted too early.
    ASSERT_TRUE(driveUntil([&] { return engine()->openedMedia().last().url.endsWith(u"/high.mkv") && settled(p); }));
    EXPECT_EQ(lib->playbackSettings().mediaServerStreamQuality(), MediaServerStreamQuality::high);
    // The reopening takes the first offer away, and the delay starts over for the new attempt.
    EXPECT_TRUE(s.slowLoadText().isEmpty());

    // Slow again at high: the offer is medium; closed, it stays away.
    after(PlaybackLiveTuning::kSlowLoadHintMs);
    EXPECT_EQ(s.slowLoadText(), QStringLiteral("Taking a while\u2026 Try a lower quality? \u00b7 Medium (720p)"));
    s.dismissLowerQuality();
    EXPECT_TRUE(s.slowLoadText().isEmpty());
    // Twice the delay passes without a new offer, so closing the prompt holds for this whole
    // attempt. It does not touch the saved quality either.
    after(PlaybackLiveTuning::kSlowLoadHintMs * 2);
    EXPECT_TRUE(s.slowLoadText().isEmpty());
    EXPECT_EQ(lib->playbackSettings().mediaServerStreamQuality(), MediaServerStreamQuality::high);
}

// A film of two editions, 1080p and 4K: the root page's Quality row names
// the current one, the page lists both best first with their languages, and
// a choice remembers it for the family and opens it where the film was.
TEST_F(GestureControls, TheQualityRowSwitchesTheFilmsEditionKeepingThePosition) {
    MediaItem hd = vod(QStringLiteral("alien-hd"));
    hd.title = QStringLiteral("Alien");
    hd.year = 1979;
    hd.tmdbId = 348;
    hd.resolution = QStringLiteral("1080p");
    hd.audioLanguages = {QStringLiteral("en")};
    // The second edition is a copy, so it shares title, year and tmdbId with the first, and
    // differs in id, address, resolution and languages.
    MediaItem uhd = hd;
    uhd.id = QStringLiteral("alien-4k");
    uhd.playUrl = QStringLiteral("http://example.invalid/alien-4k");
    uhd.resolution = QStringLiteral("2160p");
    // With no languages known, the choice is labelled by its quality alone, while the other one
    // adds Audio EN.
    uhd.audioLanguages = {};
    lib->catalog = makeSharedList<MediaItem>({hd, uhd});
    // The film stands at 50 of 100 minutes, and the edition opened later must carry the progress
    // of 0.5 over.
    PlaybackProvider &p = playing(hd, minutes(50), minutes(100));
    ASSERT_EQ(p.live().editionQualitySiblings().size(), 2u);
    GesturePlayerControlsState &s = controls(p);
    s.openSettings();
    PlayerSettingsPanel *panel = s.settingsPanel();
    EXPECT_EQ(keysOf(panel->rows()),
              (QStringList{"boost", "aspect", "deinterlace", "streamStats", "versions", "sleep", "lock", "shortcuts"}));
    EXPECT_EQ(valueOf(panel->rows(), QStringLiteral("versions")), QStringLiteral("1080p"));
    panel->tapRow(QStringLiteral("versions"));
    EXPECT_EQ(panel->title(), QStringLiteral("Version"));
    EXPECT_EQ(labelsOf(panel->choices()), (QStringList{"4K", QStringLiteral("1080p \u00b7 Audio EN")}));
    EXPECT_FALSE(panel->choices()[0].toMap().value(QStringLiteral("selected")).toBool());
    EXPECT_TRUE(panel->choices()[1].toMap().value(QStringLiteral("selected")).toBool());

    QPointer<PlayerSettingsPanel> watched(panel);
    panel->tapChoice(0);
    ASSERT_TRUE(driveUntil([&] { return !watched || watched->isClosed(); }));
    EXPECT_EQ(p.session().current->id, QStringLiteral("alien-4k"));
    EXPECT_EQ(engine()->openedMedia().last().url, QStringLiteral("http://example.invalid/alien-4k"));
    EXPECT_NEAR(p.session().current->progress, 0.5, 0.01);
    // Asking for the edition first played now leads to the one chosen, so the choice was
    // remembered for the film and not just for this session.
    EXPECT_EQ(lib->vod().index().resolveVodVariant(hd).id, QStringLiteral("alien-4k"));
}

} // namespace

TEST(PlayerTimeline, ValuesOfADvrTimelineAndProgrammeScrubber) {
    const AppLocalizations en = appLocalizationsForLanguageCode(u"en");
    // A fixed time zone makes the clock times in the labels the same on each machine.
    const QTimeZone zone = QTimeZone::utc();
    ManualClock clock(DateTime::parseIso(u"2026-03-01T12:00:00Z")->usSinceEpoch());
    const PlayerTimeLabels labels(clock, en, zone);
    EpgProgram match;
    match.title = QStringLiteral("Match");
    // The programme runs from 40 minutes ago to 60 minutes ahead, 100 minutes or 6,000,000 ms in
    // all. The live point is therefore at 0.4 of it.
    match.start = DateTime::fromUsSinceEpoch(clock.nowUs() - 40 * 60'000'000LL);
    match.end = DateTime::fromUsSinceEpoch(clock.nowUs() + 60 * 60'000'000LL);
    // Builds a live playhead that lies the given delay behind now, in a window of 24 hours. The
    // input keeps plain pointers to the programme and to the labels, so both have to live as long
    // as the cases do.
    const auto dvrAt = [&](bool edge, double progress, milliseconds delay, const EpgProgram *programme) {
        PlayerTimelineInput in;
        in.live = true;
        in.playing = true;
        in.atLiveEdge = edge;
        PlayerTimelineDvrInput d;
        d.dvrProgress = progress;
        d.delay = delay;
        d.window = hours(24);
        d.programme = programme;
        d.nowUs = clock.nowUs();
        // The delay is in milliseconds and the clock in microseconds, hence the factor of 1000.
        d.wallClockUs = clock.nowUs() - delay.count() * 1000;
        d.labels = &labels;
        if (programme) {
            d.liveFraction = 0.4;
            // The playhead's place in the programme is the live point less the delay as a share of
            // the whole length: ten minutes give 0.4 - 0.1 = 0.3.
            d.programProgress = 0.4 - double(delay.count()) / 6'000'000.0;
        }
        in.dvr = d;
        return in;
    };
    struct Case {
        const char *name;
        PlayerTimelineInput in;
        double progress;
        QString label;
        bool atLiveEdge;
        bool labelLive;
        bool tappable;
    };
    PlayerTimelineInput dragged = dvrAt(true, 1, 0ms, nullptr);
    // Half of the 24-hour window is a delay of 12 hours, which the expected label states. The drag
    // also ends the state of being at the live edge.
    dragged.scrubFraction = 0.5;
    PlayerTimelineInput programme = dvrAt(false, 0.99, minutes(10), &match);
    programme.dvr->programScrubber = true;
    PlayerTimelineInput programmeDrag = programme;
    // The dragged point is 0.2 short of the live point at 0.4, and 0.2 of 100 minutes are 20. The
    // label must use these and not the ten minutes of the playhead.
    programmeDrag.scrubFraction = 0.2;
    const Case cases[] = {
        {"at the edge without a programme", dvrAt(true, 1, 0ms, nullptr), 1, "DVR · scrub to go back", true, true,
         false},
        {"at the edge with a programme", dvrAt(true, 1, 0ms, &match), 1, "DVR · Match", true, true, true},
        {"a minute behind", dvrAt(false, 0.9993, 60s, &match), 0.9993, labels.fmtDvrLabel(60s, &match), false, false,
         true},
        {"a drag follows the finger through the window", dragged, 0.5, labels.fmtDvrLabel(hours(12), nullptr), false,
         false, false},
        {"the programme scrubber", programme, 0.4 - 600'000.0 / 6'000'000.0,
         labels.fmtProgramScrubLabel(false, std::nullopt, minutes(10), match,
                                     DateTime::fromUsSinceEpoch(clock.nowUs() - 600'000'000LL), 0.4),
         false, false, true},
        {"a programme drag counts its delay from the dragged point", programmeDrag, 0.2,
         labels.fmtProgramScrubLabel(false, 0.2, minutes(20), match,
                                     DateTime::fromUsSinceEpoch(clock.nowUs() - 600'000'000LL), 0.4),
         false, false, true},
    };
    for (const Case &c : cases) {
        const PlayerTimelineValues v = playerTimelineValues(c.in, en);
        EXPECT_NEAR(v.progress, c.progress, 1e-9) << c.name;
        EXPECT_EQ(v.label, c.label) << c.name;
        EXPECT_TRUE(v.dvr) << c.name;
        EXPECT_TRUE(v.seekable) << c.name;
        EXPECT_TRUE(v.isLive) << c.name;
        EXPECT_EQ(v.atLiveEdge, c.atLiveEdge) << c.name;
        EXPECT_EQ(v.labelLive, c.labelLive) << c.name;
        EXPECT_EQ(v.labelTappable, c.tappable) << c.name;
        // These hold for each live case: the buffer and the total time belong to films, so they
        // stay empty here.
        EXPECT_FALSE(v.buffered) << c.name;
        EXPECT_TRUE(v.durationText.isEmpty()) << c.name;
    }
    // One minute behind the manual clock's 12:00 is 11:59 in the time zone chosen above. This
    // checks the written text once, since the cases take their labels from the same formatter.
    EXPECT_EQ(labels.fmtDvrLabel(60s, &match), QStringLiteral("-1:00 · Match (11:59)"));
}
