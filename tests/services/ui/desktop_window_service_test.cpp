/*
 * Tests how DesktopWindowService moves a window between its normal state, a small mini player
 * window and cinema full screen, and back. The service works on a fake window whose fields the
 * tests read directly, and it reports through two hooks that the fixture records: callbacks for
 * the next frame and event names. Entering the mini player saves the window's state and leaving
 * restores it, so the tests look at the fields before and after, and change them in between to act
 * as the system or the user.
 */
#include "services/ui/desktop_window_service.h"

#include <QStringList>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// A window that records what was done to it.
class FakeWindow : public WindowManager {
public:
    bool fullScreen = false;
    bool maximized = false;
    QSizeF windowSize{1280, 720};
    QPointF windowPosition{100, 50};
    QSizeF minimum{960, 600};
    double aspect = 0;
    bool onTop = false;
    bool titleHidden = false;
    bool buttonsVisible = true;
    QPointF corner{1520, 855}; // where alignBottomRight puts a 400-wide window
    bool failShadow = false;
    bool failAlign = false;
    bool failAll = false;
    int refreshes = 0;
    std::function<void(bool)> listener;

    // Throws when the window is set to refuse everything. The methods that use it call it first,
    // so a refused call leaves the fields as they were.
    void check() {
        if (failAll)
            throw std::runtime_error("refused");
    }
    bool isFullScreen() override { return check(), fullScreen; }
    void setFullScreen(bool on) override { check(), fullScreen = on; }
    bool isMaximized() override { return check(), maximized; }
    void maximize() override { check(), maximized = true; }
    void unmaximize() override { check(), maximized = false; }
    QSizeF size() override { return check(), windowSize; }
    void setSize(QSizeF s) override { check(), windowSize = s; }
    QPointF position() override { return check(), windowPosition; }
    void setPosition(QPointF p) override { check(), windowPosition = p; }
    void setMinimumSize(QSizeF s) override { check(), minimum = s; }
    void setAspectRatio(double r) override { check(), aspect = r; }
    void setAlwaysOnTop(bool on) override { check(), onTop = on; }
    // Has a failure switch of its own and ignores failAll, so a test can make this step fail while
    // the others work.
    void setHasShadow(bool) override {
        if (failShadow)
            throw std::runtime_error("no shadow here");
    }
    void setTitleBarStyle(bool hidden, bool buttons) override {
        check(), titleHidden = hidden, buttonsVisible = buttons;
    }
    void setResizable(bool) override { check(); }
    void alignBottomRight() override {
        // Also fails by its own switch. On success it puts the window flush in the corner, without
        // a margin, so that the service's own shift shows up in the position.
        if (failAlign)
            throw std::runtime_error("no screen");
        windowPosition = corner;
    }
    void refreshMetrics() override { ++refreshes; }
    void setFullScreenListener(std::function<void(bool)> l) override { listener = std::move(l); }
};

// The service comes last because its callbacks write to the members above it. They hold the
// fixture's address, so a fixture must stay where it was built.
struct Fixture {
    FakeWindow window;
    QStringList events;
    std::vector<std::function<void()>> frames;
    // Next-frame callbacks are kept, not run, so that a test decides when the frame comes. The
    // leading false selects the desktop layout.
    DesktopWindowService service{&window,
                                 {false, [this](std::function<void()> f) { frames.push_back(std::move(f)); },
                                  [this](const QString &e) { events << e; }}};
};

} // namespace

TEST(DesktopWindowService, MiniWindowSizes) {
    // The width is 400 and the height follows the aspect, within 135 to 320: 4 by 3 gives 300, 1
    // by 1 would give 400 and is cut to 320, and 10 by 1 would give 40 and is raised to 135. A
    // zero or negative size falls back to 225, as for 16 by 9.
    const struct {
        double w, h, height;
    } cases[] = {{1920, 1080, 225}, {4, 3, 300},   {1, 1, 320}, {2.39, 1, 400 / 2.39},
                 {0, 0, 225},       {-5, 10, 225}, {10, 1, 135}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(DesktopWindowService::miniHeightFor(c.w, c.h), c.height) << c.w << "x" << c.h;

    Fixture f;
    ASSERT_TRUE(f.service.enterMiniPlayer(2.39, 1));
    EXPECT_DOUBLE_EQ(f.window.windowSize.height(), 400 / 2.39); // not rounded
    EXPECT_EQ(f.window.windowSize.width(), 400);
    EXPECT_EQ(f.window.minimum, QSizeF(240, 135));
    EXPECT_DOUBLE_EQ(f.window.aspect, 2.39);
    EXPECT_TRUE(f.window.onTop);
    EXPECT_TRUE(f.window.titleHidden);
    EXPECT_FALSE(f.window.buttonsVisible);
    // The service moves the window 24 in from the corner on both axes after aligning it.
    EXPECT_EQ(f.window.windowPosition, QPointF(1520 - 24, 855 - 24));
    EXPECT_EQ(f.window.refreshes, 1);
    ASSERT_EQ(f.frames.size(), 1u);
    f.frames[0]();
    EXPECT_EQ(f.window.refreshes, 2); // once more after the next frame
    EXPECT_EQ(f.events, QStringList{QStringLiteral("mini-player")});

    f.service.exitMiniPlayer();
    EXPECT_FALSE(f.service.inMiniPlayer());
    EXPECT_EQ(f.window.windowSize, QSizeF(1280, 720));
    EXPECT_EQ(f.window.windowPosition, QPointF(100, 50));
    EXPECT_EQ(f.window.minimum, QSizeF(960, 600));
    // Zero lifts the fixed aspect, so the normal window can be resized freely again.
    EXPECT_EQ(f.window.aspect, 0);
    EXPECT_FALSE(f.window.onTop);
    EXPECT_FALSE(f.window.titleHidden);
    EXPECT_TRUE(f.window.buttonsVisible);
}

TEST(DesktopWindowService, LeavingRestoresFullScreenOrMaximised) {
    Fixture f;
    f.window.fullScreen = true;
    f.window.maximized = true;
    ASSERT_TRUE(f.service.enterMiniPlayer(16, 9));
    // Both states are left before the window is made small; the service has to remember them for
    // the way back.
    EXPECT_FALSE(f.window.fullScreen);
    EXPECT_FALSE(f.window.maximized);
    f.service.exitMiniPlayer();
    EXPECT_TRUE(f.window.fullScreen); // full screen wins over maximised

    Fixture g;
    g.window.maximized = true;
    ASSERT_TRUE(g.service.enterMiniPlayer(16, 9));
    // Stands for a resize while the mini window shows. For a window that was maximised the saved
    // size is not put back, so this one remains.
    g.window.windowSize = {500, 281};
    g.service.exitMiniPlayer();
    EXPECT_TRUE(g.window.maximized);
    EXPECT_EQ(g.window.windowSize, QSizeF(500, 281)); // the maximised window is not resized
    g.service.exitMiniPlayer();                       // nothing shown: does nothing
    EXPECT_TRUE(g.window.maximized);
}

// Playback stopped from a mini window entered in cinema full screen: cinema
// ends while the mini window shows, and the window comes back windowed.
TEST(DesktopWindowService, CinemaEndedInTheMiniWindowGivesBackAWindowedWindow) {
    Fixture f;
    f.service.setCinemaFullscreen(true);
    ASSERT_TRUE(f.window.fullScreen);
    ASSERT_TRUE(f.service.enterMiniPlayer(16, 9));
    // Ending cinema here changes what will be restored and not the window itself; otherwise
    // leaving the mini player would bring back full screen.
    f.service.setCinemaFullscreen(false);
    EXPECT_TRUE(f.service.inMiniPlayer());
    EXPECT_EQ(f.window.windowSize, QSizeF(400, 225)) << "the mini window stays as it is";
    f.service.exitMiniPlayer();
    EXPECT_FALSE(f.window.fullScreen);
    EXPECT_FALSE(f.window.titleHidden);
    EXPECT_FALSE(f.window.onTop);
}

TEST(DesktopWindowService, CinemaFullScreenAndNativeChanges) {
    Fixture f;
    f.service.registerWindowListener();
    ASSERT_TRUE(f.window.listener);
    ASSERT_TRUE(f.service.enterMiniPlayer(16, 9));
    f.service.setCinemaFullscreen(true);
    EXPECT_FALSE(f.service.inMiniPlayer()); // the normal window first
    EXPECT_FALSE(f.window.onTop);
    EXPECT_TRUE(f.window.fullScreen);
    EXPECT_TRUE(f.window.titleHidden);
    EXPECT_FALSE(f.window.buttonsVisible);

    // Full screen left by other means while cinema is on: the title bar stays hidden.
    f.window.fullScreen = false;
    f.window.listener(false);
    EXPECT_TRUE(f.window.titleHidden);

    f.service.setCinemaFullscreen(false);
    EXPECT_FALSE(f.window.titleHidden);
    // With cinema off, the title bar follows the window's own full screen changes in both
    // directions.
    f.window.listener(true);
    EXPECT_TRUE(f.window.titleHidden);
    f.window.listener(false);
    EXPECT_FALSE(f.window.titleHidden);
    // Neither the listener's calls nor the return from the mini window on the way to cinema adds
    // an event of its own.
    EXPECT_EQ(f.events, (QStringList{"mini-player", "fullscreen", "windowed"}));
}

TEST(DesktopWindowService, FailuresAndTheTvLayout) {
    Fixture shadowless;
    shadowless.window.failShadow = true;
    shadowless.window.failAlign = true;
    EXPECT_TRUE(shadowless.service.enterMiniPlayer(16, 9)); // both failures are only reported

    Fixture broken;
    broken.window.failAll = true;
    // The failure is returned as false and no exception gets out; the service must not believe it
    // is in the mini player.
    EXPECT_FALSE(broken.service.enterMiniPlayer(16, 9));
    EXPECT_FALSE(broken.service.inMiniPlayer());
    broken.service.exitMiniPlayer(); // nothing to restore
    broken.service.setCinemaFullscreen(true);
    // Events are sent for changes that took place, so refused ones leave the list empty.
    EXPECT_TRUE(broken.events.isEmpty());

    Fixture mini;
    ASSERT_TRUE(mini.service.enterMiniPlayer(16, 9));
    // Switched on after entering, so that the way back is what fails.
    mini.window.failAll = true;
    mini.service.exitMiniPlayer(); // a failed restore still clears the state
    EXPECT_FALSE(mini.service.inMiniPlayer());

    FakeWindow window;
    // The leading true selects the TV layout, where both calls return without touching the window.
    DesktopWindowService tv(&window, {true, {}, {}});
    EXPECT_FALSE(tv.enterMiniPlayer(16, 9));
    tv.setCinemaFullscreen(true);
    EXPECT_EQ(window.windowSize, QSizeF(1280, 720));
    EXPECT_FALSE(window.fullScreen);
    EXPECT_FALSE(window.onTop);
}
