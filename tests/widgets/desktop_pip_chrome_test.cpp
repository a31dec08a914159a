/*
 * Tests the controls shown over the mini window by calling their state object as pointer, click
 * and key events would. Below it runs a PlaybackProvider with a scripted engine, which set-up
 * brings to a playing film inside a fake mini window before the chrome is made. The hide and
 * double-click delays follow the manual clock, so advance() decides to the millisecond when they
 * run out. Changes of the play state or of the mini window come later, so tests wait for them with
 * driveUntil().
 */
#include "widgets/player/desktop_pip_chrome.h"

#include "providers/playback/playback_pip.h"
#include "providers/playback_fixture.h"
#include "support/fake_pip.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// The mini window's chrome over a session that plays in a fake desktop
// mini window; time moves with the manual clock.
class DesktopPipChromeTest : public PlaybackFixture {
protected:
    void SetUp() override {
        PlaybackFixture::SetUp();
        // The window and the engine hook are set before the provider is made and opens anything,
        // so the first engine already follows them.
        pipOptions.window = window;
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        PlaybackProvider &p = makePlayback();
        auto opening = start(p.open(vod(QStringLiteral("film")), true));
        ASSERT_TRUE(driveUntilDone(opening));
        // The condition needs both signals: playing alone is not enough while the provider still
        // counts as loading.
        ASSERT_TRUE(driveUntil([&] { return p.playing() && !p.isLoading(); },
                               [this] {
                                   engine()->emitPlaying(true);
                                   engine()->emitBuffering(false);
                               }));
        bool entered = false;
        // The lambda captures nothing and takes references instead: a coroutine reads captures
        // from the lambda object, and this one is gone at the end of the statement. The provider
        // and the flag outlive the task.
        auto entering = start([](PlaybackProvider &p, bool &out) -> QCoro::Task<> {
            out = co_await p.pip().enterPip();
        }(p, entered));
        ASSERT_TRUE(driveUntilDone(entering));
        ASSERT_TRUE(entered);
        DesktopPipChromeState::Options o;
        o.onClose = [this] { ++closes; };
        chrome = std::make_unique<DesktopPipChromeState>(p, std::move(o));
        // Opening the film has already made engine calls; clearing them lets pauses() count from
        // 0.
        engine()->clearCalls();
    }
    void TearDown() override {
        // The chrome works on the provider, so it goes before the fixture takes that down. If
        // set-up stopped early, chrome is still null and the reset does nothing.
        chrome.reset();
        PlaybackFixture::TearDown();
    }
    // Moving the clock alone is not enough: spin() gives whatever became due the chance to run.
    void advance(std::int64_t ms) {
        clock.advanceMs(ms);
        spin();
    }
    int pauses() const { return int(engine()->calls().count(QStringLiteral("pause"))); }

    std::shared_ptr<FakePipMiniWindow> window = std::make_shared<FakePipMiniWindow>();
    std::unique_ptr<DesktopPipChromeState> chrome;
    int closes = 0;
};

} // namespace

TEST_F(DesktopPipChromeTest, HidesOneAndAHalfSecondsAfterThePointerLeavesAPlayingWindow) {
    EXPECT_TRUE(chrome->chromeVisible());
    EXPECT_FALSE(chrome->hidePending()) << "the first pointer event starts the auto-hide";
    chrome->pointerEntered();
    EXPECT_TRUE(chrome->hovering());
    EXPECT_FALSE(chrome->hidePending());
    chrome->pointerExited();
    // One millisecond short of the delay and then the last one, so a hide that comes early fails
    // as surely as one that comes late.
    advance(DesktopPipChromeState::kHideMs - 1);
    EXPECT_TRUE(chrome->chromeVisible());
    advance(1);
    EXPECT_FALSE(chrome->chromeVisible());

    // A move over the window shows it again; coming back before the hide cancels it.
    chrome->pointerEntered();
    EXPECT_TRUE(chrome->chromeVisible());
    chrome->pointerExited();
    advance(1000);
    chrome->pointerEntered();
    // Long enough for the first wait to have run out, had the pointer's return not cancelled it.
    advance(5000);
    EXPECT_TRUE(chrome->chromeVisible());
}

TEST_F(DesktopPipChromeTest, APausedWindowKeepsItsChrome) {
    chrome->pointerEntered();
    chrome->togglePlay();
    ASSERT_TRUE(driveUntil([&] { return !playback->playing(); }));
    EXPECT_FALSE(chrome->playing());
    chrome->pointerExited();
    advance(10000);
    EXPECT_TRUE(chrome->chromeVisible());

    // Pausing while the hide waits stops it too.
    chrome->togglePlay();
    ASSERT_TRUE(driveUntil([&] { return playback->playing(); }));
    chrome->pointerMoved();
    // Without a hide under way, the last check below would pass and prove nothing.
    ASSERT_TRUE(chrome->hidePending());
    chrome->togglePlay();
    ASSERT_TRUE(driveUntil([&] { return !playback->playing(); }));
    advance(10000);
    EXPECT_TRUE(chrome->chromeVisible());
}

TEST_F(DesktopPipChromeTest, AClickTogglesPlayAndADoubleClickGoesBackToTheFullPlayer) {
    chrome->click();
    // The click is held back for the whole double-click time; the pause may come only with the
    // last millisecond.
    advance(DesktopPipChromeState::kDoubleClickMs - 1);
    EXPECT_EQ(pauses(), 0) << "a click waits to know it is no double click";
    advance(1);
    ASSERT_TRUE(driveUntil([&] { return pauses() == 1; }));
    EXPECT_TRUE(chrome->chromeVisible());

    // A double click begins as a click, so doubleClick() finds a toggle already waiting and has to
    // drop it.
    chrome->click();
    chrome->doubleClick();
    advance(1000);
    EXPECT_EQ(pauses(), 1) << "the double click does not toggle";
    ASSERT_TRUE(driveUntil([&] { return !playback->isInPip(); }));
    EXPECT_FALSE(window->mini);
    EXPECT_TRUE(playback->isExpanded());
    EXPECT_TRUE(playback->session().current.has_value()) << "playback goes on";
}

TEST_F(DesktopPipChromeTest, KeysGoBackToThePlayerOrToggle) {
    const struct {
        int key;
        bool handled;
        bool toggles;
    } cases[] = {
        {Qt::Key_Space, true, true}, {Qt::Key_K, true, true},      {Qt::Key_MediaTogglePlayPause, true, true},
        {Qt::Key_A, false, false},   {Qt::Key_Left, false, false},
    };
    int toggles = 0;
    for (const auto &c : cases) {
        // Toggling pauses and plays in turn, so the engine's calls of any kind are compared
        // instead of pauses(), which would miss the second key.
        const int before = int(engine()->calls().size());
        EXPECT_EQ(chrome->keyPressed(c.key), c.handled) << c.key;
        spin();
        if (c.toggles)
            ++toggles;
        EXPECT_EQ(int(engine()->calls().size()) > before, c.toggles) << c.key;
    }
    EXPECT_EQ(toggles, 3);
    for (int key : {Qt::Key_Escape, Qt::Key_P, Qt::Key_F11}) {
        ASSERT_TRUE(playback->isInPip());
        EXPECT_TRUE(chrome->keyPressed(key));
        ASSERT_TRUE(driveUntil([&] { return !playback->isInPip(); })) << key;
        EXPECT_TRUE(playback->session().current.has_value());
        // Each of these keys leaves the mini window, so it is entered again for the next one. The
        // assertion at the top of the loop checks that this worked.
        bool entered = false;
        auto entering = start([](PlaybackProvider &p, bool &out) -> QCoro::Task<> {
            out = co_await p.pip().enterPip();
        }(*playback, entered));
        ASSERT_TRUE(driveUntilDone(entering));
    }
}

TEST_F(DesktopPipChromeTest, CloseRunsTheScreensCloseActionAndNothingRunsAfterDisposal) {
    chrome->close();
    EXPECT_EQ(closes, 1);
    // Leaves both delays waiting, the hide and the single click, so that dispose() has something
    // to cancel. Afterwards the chrome stays visible, no pause is sent and close() no longer
    // reaches onClose.
    chrome->pointerExited();
    chrome->click();
    chrome->dispose();
    advance(10000);
    EXPECT_TRUE(chrome->chromeVisible());
    EXPECT_EQ(pauses(), 0);
    chrome->close();
    EXPECT_EQ(closes, 1);
}
