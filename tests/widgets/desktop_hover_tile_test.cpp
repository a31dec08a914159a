/*
 * Drives the state objects behind the hover tile and its scrolling text directly, without building
 * a widget. Tables of rows run each case on a fresh object, and QSignalSpy counts the signals that
 * come out. No test waits for real time: the calls that a timer or a drawn frame would make, such
 * as holdElapsed() and hoverFrameShown(), are made by hand. That also lets a test make them too
 * late and check that they change nothing.
 */
#include "widgets/desktop_hover_tile.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// Kept as int so that the two can be joined with | into one plain button mask, as pressBoth does.
constexpr int kLeft = Qt::LeftButton;
constexpr int kRight = Qt::RightButton;

// The order of the members matters: both spies connect to state while they are initialised, so
// state has to be declared first. It is also destroyed last.
struct Tile {
    explicit Tile(bool menu) { state.setHasMenu(menu); }
    DesktopHoverTileState state;
    QSignalSpy taps{&state, &DesktopHoverTileState::tapped};
    QSignalSpy menus{&state, &DesktopHoverTileState::menuRequested};
};

} // namespace

TEST(DesktopHoverTileTest, PressesTapOrOpenTheMenu) {
    enum Step { pressLeft, pressRight, pressBoth, move19, move10, hold, release, cancel };
    struct Row {
        const char *name;
        bool menu;
        std::vector<Step> steps;
        int taps, menus;
    };
    // A press is dropped by 19 pixels of movement but survives 10. With a menu, a hold uses the
    // press up, so the release that follows must not count as a tap as well.
    const Row rows[] = {
        {"a click activates", true, {pressLeft, release}, 1, 0},
        {"a small wobble still activates", true, {pressLeft, move10, release}, 1, 0},
        {"a small wobble does not stop the hold", true, {pressLeft, move10, hold, release}, 0, 1},
        {"moved 19 pixels: neither tap nor menu", true, {pressLeft, move19, hold, release}, 0, 0},
        {"held: menu, and the release does not tap", true, {pressLeft, hold, release}, 0, 1},
        {"secondary click opens the menu at once", true, {pressRight}, 0, 1},
        {"other buttons are ignored", true, {pressBoth, release}, 0, 0},
        {"cancel forgets the press", true, {pressLeft, cancel, hold, release}, 0, 0},
        {"without a menu a long press taps", false, {pressLeft, hold, release}, 1, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Tile t(r.menu);
        QSignalSpy started(&t.state, &DesktopHoverTileState::holdTimerStarted);
        for (Step s : r.steps) {
            switch (s) {
            case pressLeft:
                // The two points differ on purpose: moves are measured from the first, while the
                // menu request has to carry the second.
                t.state.press(kLeft, 1, {10, 10}, {110, 210});
                break;
            case pressRight:
                t.state.press(kRight, 1, {10, 10}, {110, 210});
                break;
            case pressBoth:
                t.state.press(kLeft | kRight, 1, {10, 10}, {110, 210});
                break;
            case move19:
                t.state.move(1, {29, 10});
                break;
            case move10:
                // 6 across and 8 down from the press at {10, 10} is sqrt(36 + 64) = 10 pixels, so
                // the distance is tested on a diagonal too.
                t.state.move(1, {16, 18});
                break;
            case hold:
                // Called whether or not the timer was started, so the rows also cover a hold that
                // has nothing left to act on.
                t.state.holdElapsed();
                break;
            case release:
                t.state.release(1);
                break;
            case cancel:
                t.state.cancel(1);
                break;
            }
        }
        EXPECT_EQ(t.taps.count(), r.taps);
        // An assertion, because constFirst() below needs at least one recorded signal.
        ASSERT_EQ(t.menus.count(), r.menus);
        if (r.menus) {
            EXPECT_EQ(t.menus.constFirst().constFirst().toPointF(), QPointF(110, 210));
        }
        // Holds for every row: however a press ends, it leaves no timer behind.
        EXPECT_FALSE(t.state.holdTimerRunning());
        // Without a menu there is nothing to hold for, so the timer may not even start.
        if (!r.menu) {
            EXPECT_EQ(started.count(), 0);
        }
    }
}

TEST(DesktopHoverTileTest, OnlyTheTrackedPointerCounts) {
    Tile t(true);
    t.state.press(kLeft, 1, {0, 0}, {0, 0});
    EXPECT_TRUE(t.state.holdTimerRunning());
    // Pointer 2 moves far beyond the 19 pixels that drop a press, yet the hold of pointer 1 goes
    // on.
    t.state.move(2, {100, 100});
    t.state.release(2);
    EXPECT_EQ(t.taps.count(), 0);
    EXPECT_TRUE(t.state.holdTimerRunning());
    t.state.release(1);
    EXPECT_EQ(t.taps.count(), 1);
    // A late timer after the release does nothing.
    t.state.holdElapsed();
    EXPECT_EQ(t.menus.count(), 0);
}

TEST(DesktopHoverTileTest, HoverFramesAndLiftsOneFrameLater) {
    struct Row {
        const char *name;
        bool lift, animationsDisabled;
        bool decorated, liftActive;
        double scale;
    };
    const Row rows[] = {
        {"poster lifts", true, false, true, true, 1.12},
        {"poster without animations stays in place", true, true, true, false, 1.0},
        {"row only frames", false, false, false, false, 1.0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        DesktopHoverTileState s;
        s.setLift(r.lift);
        s.setAnimationsDisabled(r.animationsDisabled);
        // hover() alone leaves the scale at 1.0; the lift waits for hoverFrameShown(), so the tile
        // is first shown at its normal size.
        s.hover();
        EXPECT_TRUE(s.hovered());
        EXPECT_EQ(s.scale(), 1.0);
        s.hoverFrameShown();
        EXPECT_EQ(s.decorated(), r.decorated);
        EXPECT_EQ(s.liftActive(), r.liftActive);
        EXPECT_EQ(s.scale(), r.scale);
        s.unhover();
        EXPECT_FALSE(s.hovered());
        EXPECT_FALSE(s.lifted());
        EXPECT_EQ(s.scale(), 1.0);
        // A frame arriving after the pointer left lifts nothing.
        s.hoverFrameShown();
        EXPECT_FALSE(s.lifted());
    }
}

TEST(DesktopHoverTileTest, MarqueeCycles) {
    struct Row {
        const char *name;
        bool disabled;
        double available, textWidth;
        bool running;
        int cycleMs;
    };
    // The cycle time grows with the overflow between two bounds: 10 pixels are raised to 1800 ms,
    // 400 are cut to 10000 ms, and 100 fall between at 3667 ms. An available width of 0 does not
    // count as 500 pixels of overflow.
    const Row rows[] = {
        {"10 too wide: the minimum", false, 100, 110, true, 1800},
        {"400 too wide: the maximum", false, 100, 500, true, 10000},
        {"between", false, 100, 200, true, 3667},
        {"0.8 too wide does not scroll", false, 100, 100.8, false, 0},
        {"animations disabled", true, 100, 500, false, 0},
        {"unbounded width", false, 0, 500, false, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        HoverMarqueeState s;
        QSignalSpy restarts(&s, &HoverMarqueeState::restartRequested);
        s.configure(r.disabled, r.available, r.textWidth);
        EXPECT_EQ(s.running(), r.running);
        EXPECT_EQ(restarts.count(), r.running ? 1 : 0);
        if (r.running) {
            EXPECT_EQ(s.cycleMs(), r.cycleMs);
            EXPECT_DOUBLE_EQ(s.overflow(), r.textWidth - r.available);
        }
    }
}

TEST(DesktopHoverTileTest, MarqueeRestartsOnlyWhenItsCycleChanges) {
    HoverMarqueeState s;
    QSignalSpy restarts(&s, &HoverMarqueeState::restartRequested);
    QSignalSpy stops(&s, &HoverMarqueeState::stopRequested);
    // The second call repeats the same numbers and must not restart a scroll that is under way.
    s.configure(false, 100, 200);
    s.configure(false, 100, 200);
    EXPECT_EQ(restarts.count(), 1);
    s.configure(false, 100, 300);
    EXPECT_EQ(restarts.count(), 2);
    // New text: the next measurement starts it again.
    s.reset();
    s.configure(false, 100, 300);
    EXPECT_EQ(restarts.count(), 3);
    // The text fits again: stopped at its start.
    s.configure(false, 400, 300);
    EXPECT_FALSE(s.running());
    EXPECT_EQ(s.overflow(), 0);
    // The spy has listened from the beginning, so reset() itself asked for no stop.
    EXPECT_EQ(stops.count(), 1);
}
