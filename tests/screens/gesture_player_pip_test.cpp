/*
 * Checks how the player controls enter the mini window, and how multi-view state is looked up from
 * an item or a window. The fixture opens a film on a scripted engine, reports it playing, then
 * builds the controls' state over that provider and runs one frame. The first test makes the fake
 * window refuse, then accept, and reads the outcome from the messenger and the provider.
 */
#include "providers/playback_fixture.h"

#include "compat/frame_scheduler.h"
#include "providers/multi_view_provider.h"
#include "providers/playback/playback_pip.h"
#include "screens/player/gesture_player_controls_state.h"
#include "screens/player/multi_view_picker.h"
#include "support/fake_pip.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/player/desktop_player_keyboard.h"

#include <QQuickItem>
#include <QQuickWindow>

using namespace kivo;
using namespace kivo::test;

namespace {

// The player controls' way into picture-in-picture over a fake desktop
// mini window.
class GesturePlayerPip : public PlaybackFixture {
protected:
    void SetUp() override {
        PlaybackFixture::SetUp();
        FrameScheduler::install(&frames);
        pipOptions.window = window;
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        PlaybackProvider &p = makePlayback();
        // A failed open returns from SetUp here with state still null, and the test body is
        // skipped. The dereference of current below relies on this having passed.
        ASSERT_TRUE(driveUntilDone(start(p.open(vod(QStringLiteral("film")), true))));
        engine()->emitBuffering(false);
        engine()->emitPlaying(true);
        spin();
        GesturePlayerControlsOptions o;
        o.clock = &clock;
        o.item = *p.session().current;
        o.messenger = &messenger;
        state = std::make_unique<GesturePlayerControlsState>(p, std::move(o));
        state->insert();
        frames.runFrame();
        spin();
    }
    void TearDown() override {
        // The state was built on the provider and the messenger, so it goes first, while the
        // scheduler and the base fixture are still up.
        state.reset();
        FrameScheduler::install(nullptr);
        PlaybackFixture::TearDown();
    }

    ManualFrameScheduler frames;
    std::shared_ptr<FakePipMiniWindow> window = std::make_shared<FakePipMiniWindow>();
    AppScaffoldMessenger messenger{clock};
    std::unique_ptr<GesturePlayerControlsState> state;
};

} // namespace

TEST_F(GesturePlayerPip, TheButtonEntersAndAFailureIsToldOnlyOutsideTheKey) {
    EXPECT_TRUE(state->canEnterPip());
    window->refuses = true;
    // The P key fails silently.
    EXPECT_TRUE(state->onKeyEvent({Qt::Key_P, PlayerKeyEvent::Phase::down}));
    // A refused attempt is still recorded in entered, so this wait proves the key reached the
    // window before the silence is checked.
    ASSERT_TRUE(driveUntil([&] { return window->entered.size() == 1; }));
    spin();
    EXPECT_EQ(messenger.count(), 0);
    // The button says so.
    state->enterPip();
    ASSERT_TRUE(driveUntil([&] { return messenger.showing(); }));
    EXPECT_EQ(messenger.text(),
              QStringLiteral("Couldn't open the picture-in-picture window. Try again from the full player."));

    window->refuses = false;
    state->enterPip();
    ASSERT_TRUE(driveUntil([&] { return playback->isInPip(); }));
    EXPECT_FALSE(state->canEnterPip()) << "the button goes once the mini window shows";
    // Still the one message from the refused button press: success adds none.
    EXPECT_EQ(messenger.count(), 1);
}

TEST_F(GesturePlayerPip, TheMultiViewEntryFindsTheWindowsState) {
    MultiViewProvider multiView;
    QQuickWindow shown;
    // The property holds a plain pointer, so multiView is declared before the window and outlives
    // it.
    shown.setProperty("multiView", QVariant::fromValue<QObject *>(&multiView));
    QQuickItem item(shown.contentItem());
    EXPECT_EQ(runTask(openMultiViewFromContext(&item)), &multiView);
    EXPECT_EQ(runTask(openMultiViewFromContext(&shown)), &multiView);
    // An item with no parent belongs to no window, so there is no property to read.
    QQuickItem loose;
    EXPECT_EQ(runTask(openMultiViewFromContext(&loose)), nullptr);
    EXPECT_EQ(runTask(openMultiViewFromContext(nullptr)), nullptr);
    EXPECT_EQ(multiView.generation(), 0) << "nothing else happens";
}
