/*
 * Tests how the player controls turn touch, mouse, keyboard, wheel, menu and gamepad input into
 * playback changes, and first the side strip decision on its own. The fixture opens an item on a
 * scripted engine, brings it to a steady playing state and then builds the controls over that
 * provider, so playing() has to come before controls(). Each test feeds input, moves a shared test
 * clock with after() so that hold and hide timers fire, and lets queued work run with spin().
 * Results are read from the controls' own state and from the list of calls the engine recorded,
 * which is cleared wherever earlier calls would blur a count.
 */
#include "providers/playback_fixture.h"

#include "compat/frame_scheduler.h"
#include "providers/library/settings/profile_playback_settings.h"
#include "providers/playback/player_controls.h"
#include "screens/player/gesture_player_controls_state.h"
#include "screens/player/player_settings_panel.h"
#include "services/input/gamepad_service.h"
#include "support/fake_pip.h"
#include "support/virtual_gamepad.h"
#include "screens/player/player_side_strip_gestures.h"
#include "widgets/player/desktop_player_keyboard.h"

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono;

namespace {

using Source = GesturePlayerControlsState::HoldBoostSource;
using Phase = PlayerKeyEvent::Phase;

// Negative dy is upward travel. The rows pin three conditions: a touch on a side third, at least
// 16 px of vertical travel, and more vertical than sideways travel. So 16 down with 3 sideways is
// accepted, 20 up with 25 sideways is refused though it passes 16, and an exact tie of 30 and 30
// is refused too.
TEST(PlayerSideStrip, DecisionTable) {
    const PlayerSideStripDecision volume{true, PlayerSideStripKind::volume};
    const PlayerSideStripDecision brightness{true, PlayerSideStripKind::brightness};
    struct Case {
        const char *name;
        int side;
        bool touch;
        double dx;
        double dy;
        PlayerSideStripDecision expected;
    };
    const Case cases[] = {
        {"15 up on the right", 1, true, 0, -15, kPlayerSideStripRefused},
        {"16 up on the right", 1, true, 0, -16, volume},
        {"16 down on the left", -1, true, 3, 16, brightness},
        {"20 up and 25 sideways", 1, true, 25, -20, kPlayerSideStripRefused},
        {"as far sideways as up", 1, true, 30, -30, kPlayerSideStripRefused},
        {"the middle third", 0, true, 0, -60, kPlayerSideStripRefused},
        {"a mouse", 1, false, 0, -60, kPlayerSideStripRefused},
        {"no vertical move", -1, true, 0, 0, kPlayerSideStripRefused},
    };
    // The case name is streamed into the failure message, since the line number is the same for
    // every row.
    for (const Case &c : cases)
        EXPECT_EQ(playerSideStripDecision(c.side, c.touch, c.dx, c.dy), c.expected) << c.name;
    EXPECT_EQ(kPlayerSideStripKindNames.qualifiedName(PlayerSideStripKind::volume),
              QStringLiteral("PlayerSideStripKind.volume"));
}

// Holds the frame scheduler, the controls and the tick count for one test; the engine, clock and
// provider come from the base fixture.
class PlayerInput : public PlaybackFixture {
protected:
    void SetUp() override {
        PlaybackFixture::SetUp();
        FrameScheduler::install(&frames);
    }
    // The controls go first, while the scheduler and the provider they refer to still exist. The
    // scheduler is uninstalled next because it is a member of this fixture, and the installed
    // pointer would dangle once the fixture is destroyed.
    void TearDown() override {
        state.reset();
        FrameScheduler::install(nullptr);
        PlaybackFixture::TearDown();
    }

    // Leaves the session playing at 60 s of 100 minutes with no buffering, the baseline for later
    // seek and rate checks. The final clearCalls() drops what opening recorded, so tests see just
    // the calls their own input causes.
    PlaybackProvider &playing(const MediaItem &item) {
        PlaybackProvider &p = makePlayback();
        // Registered before open(), so the engine gets its start-on-open setting as it is created.
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        auto run = start(p.open(item, true));
        EXPECT_TRUE(driveUntilDone(run));
        engine()->emitDuration(minutes(100));
        engine()->emitPosition(seconds(60));
        engine()->emitBuffering(false);
        engine()->emitPlaying(true);
        spin();
        engine()->clearCalls();
        return p;
    }

    // Fills in the test clock, and the session's current item unless the caller gave one. The 900
    // by 500 size fixes the geometry the tests rely on: thirds are 300 px wide, so x 50 is left,
    // 450 is middle and 850 is right, and a full-height drag is 500 px.
    GesturePlayerControlsState &controls(PlaybackProvider &p, GesturePlayerControlsOptions o = {}) {
        o.clock = &clock;
        if (o.item.id.isEmpty() && p.session().current)
            o.item = *p.session().current;
        // The new controls are constructed before the assignment destroys the old ones. A test
        // that builds a second set therefore calls state.reset() first, or both would briefly be
        // attached to playback.
        state = std::make_unique<GesturePlayerControlsState>(p, std::move(o));
        state->setWidth(900);
        state->setHeight(500);
        state->insert();
        frames.runFrame();
        spin();
        return *state;
    }
    // A session reports its state again (the engine's position tick).
    void tick() {
        // Every tick reports a new position, 61 s, 62 s and so on, following the 60 s from
        // playing(). The clock then moves by the provider's notify interval so that the report
        // gets through to the controls.
        engine()->emitPosition(seconds(61 + ticks++));
        after(PlaybackProvider::kPositionNotifyMs);
    }
    // Advancing the clock makes timers due; spin() then runs the work they queued, so a check
    // right after this call sees the settled state.
    void after(std::int64_t ms) {
        clock.advanceMs(ms);
        spin();
    }
    // Keeps the order and the duplicates of the rate calls, so a comparison also catches a
    // superfluous or repeated speed change.
    QStringList rateCalls() const {
        QStringList out;
        for (const QString &c : engine()->calls())
            if (c.startsWith(u"rate "))
                out << c;
        return out;
    }
    // Returns whether the controls consumed the key. The queue is drained before returning, so
    // effects can be checked at once.
    bool key(int k, Phase phase = Phase::down) {
        const bool handled = state->onKeyEvent({k, phase});
        spin();
        return handled;
    }

    ManualFrameScheduler frames;
    std::unique_ptr<GesturePlayerControlsState> state;
    int ticks = 0;
};

// A pointer held 280 ms on a side third plays at 2x with the chrome hidden;
// the release goes back to the speed before and its tap is swallowed. The
// middle third never boosts, and a shorter hold is a plain tap.
TEST_F(PlayerInput, PointerHoldBoostsOnTheSideThirdsOnly) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")));
    GesturePlayerControlsState &s = controls(p);
    // A speed other than 1x shows that the boost returns to the chosen speed and not to a fixed
    // default.
    s.setRate(1.25);
    spin();
    engine()->clearCalls();

    s.pointerDown(850, 200);
    // 279 ms and then 1 ms more put the checks on both sides of the 280 ms threshold.
    after(279);
    EXPECT_FALSE(s.holdBoosting());
    after(1);
    EXPECT_TRUE(s.holdBoosting());
    EXPECT_FALSE(s.chromeVisible());
    EXPECT_EQ(rateCalls(), QStringList{"rate 2"});
    // The session now reports 2x while the boost runs. The controls must not adopt that as the
    // selected speed, or the release would restore 2x instead of 1.25x.
    tick();
    EXPECT_DOUBLE_EQ(s.selectedRate(), 1.25) << "the boost's own rate is not the user's speed";
    s.pointerUp();
    spin();
    EXPECT_FALSE(s.holdBoosting());
    EXPECT_EQ(rateCalls(), (QStringList{"rate 2", "rate 1.25"}));
    EXPECT_FALSE(s.boostRatePending());
    EXPECT_TRUE(s.swallowsNextTap());
    // The swallow covers one tap: this call uses it up, and the next tap would count again.
    s.handleTap();
    EXPECT_FALSE(s.swallowsNextTap());
    EXPECT_FALSE(s.chromeVisible()) << "the release's tap toggles nothing";
    // Waits out the delay for a pending chrome change, since a toggle that was merely postponed
    // would not show in the check above.
    after(GesturePlayerControlsState::kPendingChromeMs + 10);
    EXPECT_FALSE(s.chromeVisible());

    engine()->clearCalls();
    s.pointerDown(450, 200);
    after(2000);
    EXPECT_FALSE(s.holdBoosting());
    s.pointerUp();
    s.pointerDown(50, 200);
    // Two spans of 200 ms add up to more than 280, so this fails if the release leaves the hold
    // timer running.
    after(200);
    s.pointerUp();
    after(200);
    EXPECT_FALSE(s.holdBoosting());
    EXPECT_TRUE(rateCalls().isEmpty());

    // Locked: no boost.
    s.setLocked(true);
    s.pointerDown(850, 200);
    after(400);
    EXPECT_FALSE(s.holdBoosting());
}

// Space and a pointer hold one boost together: it ends with the last of them.
TEST_F(PlayerInput, SpaceAndPointerShareOneBoost) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")));
    GesturePlayerControlsState &s = controls(p);
    EXPECT_TRUE(key(Qt::Key_Space));
    after(GesturePlayerControlsState::kSpaceHoldMs);
    ASSERT_TRUE(s.holdBoosting());
    // The pointer joins a boost that Space already started. It is recorded as a second holder, yet
    // no second "rate 2" goes to the engine.
    s.pointerDown(850, 200);
    after(300);
    EXPECT_TRUE(s.holdBoostHeldBy(Source::pointer));
    EXPECT_TRUE(key(Qt::Key_Space, Phase::up));
    EXPECT_TRUE(s.holdBoosting()) << "the pointer still holds it";
    EXPECT_EQ(rateCalls(), QStringList{"rate 2"});
    s.pointerUp();
    spin();
    EXPECT_FALSE(s.holdBoosting());
    EXPECT_EQ(rateCalls(), (QStringList{"rate 2", "rate 1"}));
    EXPECT_TRUE(p.playing()) << "no toggle came of either release";
}

// Space: a release before 280 ms toggles play, a longer hold boosts (and
// starts a paused session); at the live edge Space toggles on press.
TEST_F(PlayerInput, SpaceTapsToggleAndHoldsBoost) {
    {
        PlaybackProvider &p = playing(vod(QStringLiteral("film")));
        GesturePlayerControlsState &s = controls(p);
        key(Qt::Key_Space);
        after(200);
        // The press alone sends nothing, because until the release or the 280 ms mark it is not
        // known whether this is a tap or a hold.
        EXPECT_TRUE(engine()->calls().isEmpty());
        key(Qt::Key_Space, Phase::up);
        EXPECT_EQ(engine()->calls().filter(QStringLiteral("pause")).size(), 1) << engine()->calls().join(' ').toStdString();
        EXPECT_FALSE(s.holdBoosting());
        // The test reports the pause on the engine's behalf, so that the next hold starts from a
        // paused session.
        engine()->emitPlaying(false);
        spin();
        engine()->clearCalls();

        after(500);
        key(Qt::Key_Space);
        EXPECT_TRUE(key(Qt::Key_Space, Phase::repeat));
        after(300);
        EXPECT_TRUE(s.holdBoosting());
        // Either form of starting passes: a "pause=no" call or a "play" call. The check fails when
        // both filters come back empty.
        EXPECT_FALSE(engine()->calls().filter(QStringLiteral("pause=no")).isEmpty() &&
                     engine()->calls().filter(QStringLiteral("play")).isEmpty())
            << "a paused session starts: " << engine()->calls().join(' ').toStdString();
        // Needed for the check below: "pause=no" also contains "pause", so the call that started
        // playback would be counted as a toggle.
        engine()->clearCalls();
        key(Qt::Key_Space, Phase::up);
        EXPECT_FALSE(s.holdBoosting());
        EXPECT_EQ(rateCalls(), QStringList{"rate 1"});
        EXPECT_TRUE(engine()->calls().filter(QStringLiteral("pause")).isEmpty()) << "the boost's end toggles nothing";
        // The controls are dropped before their provider is disposed; the next block then starts
        // with a provider of its own.
        state.reset();
        p.dispose();
    }
    {
        PlaybackProvider &p = playing(channel(QStringLiteral("News"), QStringLiteral("7")));
        GesturePlayerControlsState &s = controls(p);
        key(Qt::Key_Space);
        // The one pause call is already there on press. The count is still 1 after the release, so
        // the release does not toggle back.
        EXPECT_EQ(engine()->calls().filter(QStringLiteral("pause")).size(), 1) << engine()->calls().join(' ').toStdString();
        after(500);
        EXPECT_FALSE(s.holdBoosting()) << "no boost at the live edge";
        key(Qt::Key_Space, Phase::up);
        EXPECT_EQ(engine()->calls().filter(QStringLiteral("pause")).size(), 1);
    }
}

// A live DVR session: no boost at the live edge; a boost that catches up
// ends when the session reports real time there, and a restore of an
// earlier boost that completes late leaves a newer boost's flag alone.
TEST_F(PlayerInput, BoostEndsAtTheLiveEdgeAndKeepsItsOwnPendingFlag) {
    PlaybackProvider &p = playing(channel(QStringLiteral("News"), QStringLiteral("7")));
    bool edge = true;
    GesturePlayerControlsOptions o;
    o.dvr.canLiveDvr = [] { return true; };
    // The controls ask through this callback, so changing the local flag moves the session to or
    // from the live edge without any engine event.
    o.dvr.isAtLiveEdge = [&edge] { return edge; };
    GesturePlayerControlsState &s = controls(p, o);

    s.beginHoldBoost(Source::space);
    EXPECT_FALSE(s.holdBoosting()) << "refused at the live edge";

    edge = false;
    s.beginHoldBoost(Source::space);
    ASSERT_TRUE(s.holdBoosting());
    // Away from the edge, a report that shows the boost's 2x must leave the boost running.
    tick();
    EXPECT_TRUE(s.holdBoosting()) << "its own 2x";
    edge = true;
    // Sets the engine to 1x behind the controls' back. The next tick then reports real time at the
    // edge, which is what ends the boost.
    runTask(engine()->setRate(1.0));
    tick();
    EXPECT_FALSE(s.holdBoosting());
    EXPECT_DOUBLE_EQ(s.selectedRate(), 1.0);

    // Boost A ends with its restore held; boost B begins before it completes.
    edge = false;
    // Rate changes now stay unfinished until released, which keeps A's restore open while B
    // begins.
    engine()->holdRates(true);
    s.beginHoldBoost(Source::pointer);
    s.releaseHoldBoostSource(Source::pointer);
    ASSERT_FALSE(s.holdBoosting());
    ASSERT_TRUE(s.boostRatePending());
    s.beginHoldBoost(Source::space);
    ASSERT_TRUE(s.holdBoosting());
    // Holding is switched off before the waiting calls are released, and the zero count below
    // confirms that none is left waiting. A's restore thus completes while B is running.
    engine()->holdRates(false);
    engine()->releaseRates();
    spin();
    EXPECT_EQ(engine()->heldRates(), 0);
    EXPECT_TRUE(s.boostRatePending()) << "A's late restore left B's flag";
    EXPECT_TRUE(s.holdBoosting());
    // B's own restore is no longer held, so it completes and clears the flag.
    s.releaseHoldBoostSource(Source::space);
    spin();
    EXPECT_FALSE(s.boostRatePending());
}

// Touch strips: the right third sets the volume, a full-height drag from 50
// stops at 100 and 0 shows "Muted"; a strip ends a running boost. Never in
// the desktop layout, for a mouse or while locked.
TEST_F(PlayerInput, VolumeStripFollowsTheDragAndEndsABoost) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")));
    runTask(p.controls().setVolume(50));
    GesturePlayerControlsOptions o;
    o.desktop = false;
    GesturePlayerControlsState &s = controls(p, o);
    s.beginHoldBoost(Source::space);
    ASSERT_TRUE(s.holdBoosting());

    s.pointerDown(850, 400);
    // From y 400 to 385 is 15 px and no strip yet; the next move to 384 makes it 16 and starts
    // one.
    s.pointerMoved(850, 385, true);
    EXPECT_FALSE(s.stripActive()) << "15 px";
    s.pointerMoved(850, 384, true);
    EXPECT_TRUE(s.stripActive());
    EXPECT_EQ(s.stripKind(), PlayerSideStripKind::volume);
    EXPECT_FALSE(s.holdBoosting()) << "the strip ended the boost";
    // Travel of the full 500 px height stands for the whole volume range, so 50 plus 100 is
    // clamped to 100. The pointer ends at y -100, above the controls, and the drag still counts.
    s.pointerMoved(850, 400 - 500, true);
    spin();
    EXPECT_DOUBLE_EQ(p.controls().volume(), 100);
    EXPECT_EQ(s.osdTextValue(), QStringLiteral("100%"));
    // The target is 500 px below the press point at y 400, which takes the volume past the lower
    // end and clamps it to 0.
    s.pointerMoved(850, 400 + 500, true);
    spin();
    EXPECT_DOUBLE_EQ(p.controls().volume(), 0);
    EXPECT_EQ(s.osdTextValue(), QStringLiteral("Muted"));
    s.pointerUp();
    EXPECT_FALSE(s.stripActive());
    EXPECT_TRUE(s.swallowsNextTap());
    // Uses up the swallowed tap so that the following drags start without leftovers from this one.
    s.handleTap();

    // A mouse drag, and any drag while locked: nothing.
    s.pointerDown(850, 400);
    s.pointerMoved(850, 300, false);
    EXPECT_FALSE(s.stripActive());
    s.pointerUp();
    s.setLocked(true);
    s.pointerDown(850, 400);
    s.pointerMoved(850, 300, true);
    EXPECT_FALSE(s.stripActive());
    s.pointerUp();
    state.reset();

    GesturePlayerControlsState &desktop = controls(p);
    desktop.pointerDown(850, 400);
    desktop.pointerMoved(850, 300, true);
    EXPECT_FALSE(desktop.stripActive());
}

// Speed steps wrap at both ends of the user's cycle; the keys step it, and
// the chosen speed is what a boost returns to.
TEST_F(PlayerInput, SpeedStepsWrapThroughTheCycle) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")));
    // With this cycle the keys below go 1, 1.5, 2, then wrap to 1, wrap back to 2 and step down to
    // 1.5. Greater and Less act like Period and Comma, so the shifted keys work too.
    p.library().playbackSettings().setCyclePlaybackSpeeds({1.0, 1.5, 2.0});
    GesturePlayerControlsState &s = controls(p);
    EXPECT_EQ(s.rateLabel(), QStringLiteral("1x"));
    EXPECT_TRUE(key(Qt::Key_Period));
    EXPECT_DOUBLE_EQ(s.selectedRate(), 1.5);
    EXPECT_EQ(s.rateLabel(), QStringLiteral("1.5x"));
    key(Qt::Key_Greater);
    key(Qt::Key_Period);
    EXPECT_DOUBLE_EQ(s.selectedRate(), 1.0) << "past the last speed: the first";
    key(Qt::Key_Comma);
    EXPECT_DOUBLE_EQ(s.selectedRate(), 2.0) << "before the first: the last";
    EXPECT_EQ(rateCalls(), (QStringList{"rate 1.5", "rate 2", "rate 1", "rate 2"}));
    key(Qt::Key_Less);
    EXPECT_DOUBLE_EQ(s.selectedRate(), 1.5);
    engine()->clearCalls();
    // The boost starts and ends before the queue runs, and both calls still arrive in order,
    // ending on the 1.5x chosen by key.
    s.beginHoldBoost(Source::space);
    s.releaseHoldBoostSource(Source::space);
    spin();
    EXPECT_EQ(rateCalls(), (QStringList{"rate 2", "rate 1.5"}));
}

// Volume keys, mute and the wheel, each with its hint; locked, they still act.
TEST_F(PlayerInput, VolumeKeysMuteAndWheel) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")));
    runTask(p.controls().setVolume(50));
    GesturePlayerControlsState &s = controls(p);
    s.setLocked(true);
    // A press and a repeat are one step of 5 each, so 50 becomes 60.
    EXPECT_TRUE(key(Qt::Key_Up));
    EXPECT_TRUE(key(Qt::Key_Up, Phase::repeat));
    EXPECT_DOUBLE_EQ(p.controls().volume(), 60);
    EXPECT_EQ(s.osdTextValue(), QStringLiteral("60%"));
    key(Qt::Key_Down);
    EXPECT_DOUBLE_EQ(p.controls().volume(), 55);
    EXPECT_TRUE(key(Qt::Key_M));
    EXPECT_EQ(s.osdTextValue(), QStringLiteral("Muted"));
    // Unmuting shows 55% again, so muting does not lose the volume.
    key(Qt::Key_M);
    EXPECT_EQ(s.osdTextValue(), QStringLiteral("55%"));
    // A repeat is refused for mute; otherwise holding the key would keep switching the sound on
    // and off.
    EXPECT_FALSE(key(Qt::Key_M, Phase::repeat));

    s.wheel(120);
    spin();
    EXPECT_DOUBLE_EQ(p.controls().volume(), 55) << "no wheel while locked";
    s.setLocked(false);
    // A negative delta raises the volume by 5 and a positive one lowers it. The zero delta further
    // down changes nothing, so 60 ends at 55.
    s.wheel(-120);
    spin();
    EXPECT_DOUBLE_EQ(p.controls().volume(), 60);
    s.wheel(120);
    s.wheel(0);
    spin();
    EXPECT_DOUBLE_EQ(p.controls().volume(), 55);
}

// Disposal during a boost puts the chosen speed back.
TEST_F(PlayerInput, DisposalEndsABoost) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")));
    GesturePlayerControlsState &s = controls(p);
    s.beginHoldBoost(Source::pointer);
    ASSERT_TRUE(s.holdBoosting());
    // dispose() is called on its own, with the object kept alive, so its state can still be read
    // after the restore.
    s.dispose();
    spin();
    EXPECT_FALSE(s.holdBoosting());
    EXPECT_EQ(rateCalls(), (QStringList{"rate 2", "rate 1"}));
}

// The right-click menu: eight entries with the browse and picture-in-picture
// entries, the speed entry naming the speed, six in cinema mode once the mini
// window shows; none while locked. Its entries run their actions.
TEST_F(PlayerInput, ContextMenuEntriesAndActions) {
    auto miniWindow = std::make_shared<FakePipMiniWindow>();
    // Set before playing() creates the provider. The test keeps its own pointer to the window to
    // count the enter requests.
    pipOptions.window = miniWindow;
    PlaybackProvider &p = playing(vod(QStringLiteral("film")));
    int captions = 0;
    GesturePlayerControlsOptions o;
    o.onCaptionStyle = [&] { ++captions; };
    GesturePlayerControlsState &s = controls(p, o);
    // Asks for the entries anew on each call, so the same helper shows how the menu changes with
    // the mode.
    const auto values = [&] {
        QStringList out;
        for (const QVariant &v : s.contextMenuEntries())
            out << v.toMap().value(QStringLiteral("value")).toString();
        return out;
    };
    ASSERT_TRUE(s.canEnterPip());
    // The order matters as well as the content, since the label checks below pick entries by
    // index.
    EXPECT_EQ(values(),
              (QStringList{"play", "cinema", "browse", "pip", "speed", "settings", "captions", "shortcuts"}));
    EXPECT_EQ(s.contextMenuEntries()[3].toMap().value(QStringLiteral("label")).toString(),
              QStringLiteral("Picture in picture"));
    const QVariantMap speed = s.contextMenuEntries()[4].toMap();
    EXPECT_EQ(speed.value(QStringLiteral("label")).toString(), QStringLiteral("Playback speed (1x)"));
    EXPECT_EQ(s.contextMenuEntries()[0].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Pause"));
    p.controls().setCinemaMode(true);
    spin();
    EXPECT_EQ(values(), (QStringList{"play", "cinema", "pip", "speed", "settings", "captions", "shortcuts"}));
    EXPECT_EQ(s.contextMenuEntries()[1].toMap().value(QStringLiteral("label")).toString(),
              QStringLiteral("Exit fullscreen"));

    // The entry opens the mini window and goes while it shows.
    EXPECT_TRUE(s.openContextMenu());
    s.chooseContextEntry(QStringLiteral("pip"));
    ASSERT_TRUE(driveUntil([&] { return p.isInPip(); }));
    EXPECT_EQ(miniWindow->entered.size(), 1);
    EXPECT_FALSE(s.canEnterPip());
    EXPECT_EQ(values(), (QStringList{"play", "cinema", "speed", "settings", "captions", "shortcuts"}));
    // Choosing an entry that has left the menu, as a menu opened earlier might do, must be
    // ignored.
    s.chooseContextEntry(QStringLiteral("pip"));
    spin();
    EXPECT_EQ(miniWindow->entered.size(), 1) << "no second request while it shows";

    EXPECT_TRUE(s.openContextMenu());
    s.chooseContextEntry(QStringLiteral("captions"));
    EXPECT_EQ(captions, 1);
    s.chooseContextEntry(QStringLiteral("speed"));
    EXPECT_EQ(s.sheet(), QStringLiteral("speed"));
    s.closeSheet();
    s.chooseContextEntry(QStringLiteral("settings"));
    EXPECT_NE(s.settingsPanel(), nullptr);
    s.settingsPanel()->close();
    spin();

    s.setLocked(true);
    EXPECT_FALSE(s.openContextMenu());
    EXPECT_TRUE(s.contextMenuEntries().isEmpty());
}

// The shortcuts sheet: twelve rows from Shift+/, slash or F1, the chrome
// kept while it shows; the settings panel offers it in the desktop layout only.
TEST_F(PlayerInput, ShortcutsSheetFromKeysAndTheSettingsPanel) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")));
    GesturePlayerControlsState &s = controls(p);
    for (const int k : {int(Qt::Key_Question), int(Qt::Key_Slash), int(Qt::Key_F1)}) {
        EXPECT_TRUE(key(k));
        EXPECT_EQ(s.sheet(), QStringLiteral("shortcuts"));
        // Twice the hide delay would normally have hidden the chrome. Closing the sheet has to
        // start the hide timer again, or the chrome would stay up.
        after(GesturePlayerControlsState::kHideMs * 2);
        EXPECT_TRUE(s.chromeVisible()) << "no hide while the sheet shows";
        s.closeSheet();
        EXPECT_TRUE(s.hideTimerActive());
    }
    s.showShortcutsSheet();
    const QVariantList rows = s.shortcutRows();
    // Asserted rather than expected, because the row at index 11 is read below.
    ASSERT_EQ(rows.size(), 12);
    EXPECT_EQ(rows[0].toMap().value(QStringLiteral("keys")).toString(), QStringLiteral("Space / K"));
    EXPECT_EQ(rows[0].toMap().value(QStringLiteral("description")).toString(), QStringLiteral("Play \u00B7 Pause"));
    EXPECT_EQ(rows[11].toMap().value(QStringLiteral("keys")).toString(), QStringLiteral("? / F1"));
    s.closeSheet();

    const auto rowKeys = [](GesturePlayerControlsState &of) {
        QStringList keys;
        for (const QVariant &row : of.settingsPanel()->rows())
            keys << row.toMap().value(QStringLiteral("key")).toString();
        return keys;
    };
    s.openSettings();
    ASSERT_TRUE(rowKeys(s).contains(QStringLiteral("shortcuts")));
    // The tap closes the panel before the sheet opens, so the two never show together.
    s.settingsPanel()->tapRow(QStringLiteral("shortcuts"));
    EXPECT_EQ(s.settingsPanel(), nullptr);
    EXPECT_EQ(s.sheet(), QStringLiteral("shortcuts"));
    s.closeSheet();
    state.reset();

    GesturePlayerControlsOptions touch;
    touch.desktop = false;
    GesturePlayerControlsState &t = controls(p, touch);
    t.openSettings();
    EXPECT_FALSE(rowKeys(t).contains(QStringLiteral("shortcuts")));
}

// The speed picker: rows of the eight speeds with the cycle ticked and the
// current one marked; unticking the only ticked speed changes nothing; a
// row's tap sets its speed and closes the picker.
TEST_F(PlayerInput, SpeedPickerTicksTheCycleAndPicksASpeed) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")));
    p.library().playbackSettings().setCyclePlaybackSpeeds({1.0});
    GesturePlayerControlsState &s = controls(p);
    s.pickSpeed();
    ASSERT_EQ(s.sheet(), QStringLiteral("speed"));
    EXPECT_EQ(s.speedHint(), QStringLiteral("Tick speeds a tap cycles through"));
    // Gives the labels of the rows whose named boolean field is true, in row order.
    const auto column = [&](const char *field) {
        QStringList out;
        for (const QVariant &v : s.speedRows())
            if (v.toMap().value(QString::fromLatin1(field)).toBool())
                out << v.toMap().value(QStringLiteral("label")).toString();
        return out;
    };
    ASSERT_EQ(s.speedRows().size(), 8);
    EXPECT_EQ(column("inCycle"), QStringList{"1x"});
    EXPECT_EQ(column("current"), QStringList{"1x"});
    // Unticking is refused here because an empty cycle would leave the speed keys nothing to step
    // through.
    s.toggleCycleSpeed(1.0);
    EXPECT_EQ(column("inCycle"), QStringList{"1x"}) << "the only speed stays";
    EXPECT_EQ(p.library().playbackSettings().cyclePlaybackSpeeds(), QList<double>{1.0});
    s.toggleCycleSpeed(0.75);
    EXPECT_EQ(column("inCycle"), (QStringList{"0.75x", "1x"}));
    // 1.75x is not in the cycle, yet it can be chosen; the cycle limits stepping, not the picker.
    s.chooseSpeed(1.75);
    spin();
    EXPECT_TRUE(s.sheet().isEmpty());
    EXPECT_DOUBLE_EQ(s.selectedRate(), 1.75);
    EXPECT_EQ(rateCalls(), QStringList{"rate 1.75"});
}

// A controller of SDL's virtual joystick driver, read by the platform's
// reader: left seeks back 10 s, up raises the volume by 5, the shoulders step
// the speed; the controls take nothing once they are gone.
TEST_F(PlayerInput, AVirtualPadDrivesThePlayer) {
    VirtualGamepad pad;
    if (!pad.ok())
        GTEST_SKIP() << "no SDL virtual controller here: " << pad.error();
    PlaybackProvider &p = playing(vod(QStringLiteral("film")));
    runTask(p.controls().setVolume(50));
    p.library().playbackSettings().setCyclePlaybackSpeeds({1.0, 1.5, 2.0});
    GamepadService::Options options;
    // The service polls on the test clock, so advancing by one poll interval makes it read the
    // pad.
    options.clock = &clock;
    GamepadService service(options);
    GesturePlayerControlsOptions o;
    o.gamepad = &service;
    GesturePlayerControlsState &s = controls(p, o);
    ASSERT_TRUE(service.polling());
    after(GamepadService::kPollMs);
    ASSERT_TRUE(service.connected());
    engine()->clearCalls();
    // Press and release each last one poll interval. If both fell between two polls, the reader
    // would never see the button down.
    const auto press = [&](SDL_GameControllerButton b) {
        pad.button(b, true);
        after(GamepadService::kPollMs);
        pad.button(b, false);
        after(GamepadService::kPollMs);
    };
    press(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    EXPECT_EQ(s.seekBurstSeconds(), -10);
    // The session is at 60 s, so 10 s back is 50 s, given to the engine as 50000 ms.
    EXPECT_EQ(engine()->calls().filter(QStringLiteral("seek")), QStringList{"seek 50000"});
    s.clearSeekBurst(true);
    press(SDL_CONTROLLER_BUTTON_DPAD_UP);
    EXPECT_DOUBLE_EQ(p.controls().volume(), 55);
    press(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    EXPECT_DOUBLE_EQ(s.selectedRate(), 1.5);
    // The right shoulder went from 1x to 1.5x; two steps back give 1x and then wrap to 2x.
    press(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    press(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    EXPECT_DOUBLE_EQ(s.selectedRate(), 2.0) << "stepping back from the first wraps";
    EXPECT_TRUE(s.chromeVisible());

    // The service is a local and is destroyed before TearDown() destroys the controls, so they let
    // go of it here while it still exists.
    s.dispose();
    EXPECT_FALSE(service.dispatch(GamepadAction::up)) << "the gone controls take nothing";
    service.dispose();
}

} // namespace
