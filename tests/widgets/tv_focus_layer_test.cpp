#include "core/clock.h"
#include "widgets/tv/tv_back_gate.h"
#include "widgets/tv/tv_focus_geometry.h"
#include "widgets/tv/tv_keys.h"
#include "widgets/tv/tv_select_controller.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// One tile's select logic under a manual clock, with the keys it holds.
struct FocusTile {
    ManualClock clock;
    KeyStateTracker keys;
    TvSelectController tile{TvSelectController::Options{&clock, &keys}};
    int selects = 0;
    int longs = 0;

    explicit FocusTile(bool withLong) {
        tile.onSelect = [this] { ++selects; };
        if (withLong)
            tile.onLongPress = [this] { ++longs; };
    }
    bool press(int key = Qt::Key_Return, bool repeat = false) {
        keys.notePress(key, repeat);
        return tile.keyPress(key, repeat);
    }
    bool release(int key = Qt::Key_Return, bool repeat = false) {
        keys.noteRelease(key, repeat);
        return tile.keyRelease(key, repeat);
    }
    // A held key's auto-repeat as X11 sends it: a release and a press, both repeats.
    void repeat(int key = Qt::Key_Return) {
        release(key, true);
        press(key, true);
    }
};

class MiniPlayerHooks : public ::testing::Test {
protected:
    void TearDown() override { TvSelectController::clearMiniPlayerHooks(this); }
    void open(bool on) {
        TvSelectController::setMiniPlayerHooks(
            this, [this] { return miniOpen; },
            [this] {
                if (!miniOpen)
                    return false;
                ++stops;
                miniOpen = false;
                return true;
            });
        miniOpen = on;
    }
    bool miniOpen = false;
    int stops = 0;
};

TEST(TvKeys, SelectBackAndMenuKeys) {
    for (int k : {Qt::Key_Select, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
        EXPECT_TRUE(isTvSelectKey(k)) << k;
    EXPECT_FALSE(isTvSelectKey(Qt::Key_Escape));
    EXPECT_TRUE(isTvBackKey(Qt::Key_Escape));
    EXPECT_TRUE(isTvBackKey(Qt::Key_Back));
    EXPECT_FALSE(isTvBackKey(Qt::Key_Backspace));
    EXPECT_TRUE(isTvMenuKey(Qt::Key_Menu));
}

TEST(TvKeys, TrackerDropsAutoRepeatPairs) {
    KeyStateTracker keys;
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    keys.note(down);
    EXPECT_TRUE(keys.anySelectKeyHeld());
    QKeyEvent autoUp(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QString(), true);
    keys.note(autoUp);
    EXPECT_TRUE(keys.isHeld(Qt::Key_Return));
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    keys.note(up);
    EXPECT_FALSE(keys.anySelectKeyHeld());
}

TEST(TvSelect, PlainTileActsOnKeyDownAndEveryRepeat) {
    FocusTile t(false);
    EXPECT_TRUE(t.press());
    EXPECT_EQ(t.selects, 1);
    t.clock.advanceMs(400);
    t.repeat();
    t.repeat();
    EXPECT_EQ(t.selects, 3);
    EXPECT_FALSE(t.release());
    EXPECT_EQ(t.selects, 3);
    EXPECT_TRUE(t.tile.activateIntent());
    EXPECT_EQ(t.selects, 4);
    // A menu key is left to the screen on a tile without a long action.
    EXPECT_FALSE(t.press(Qt::Key_Menu));
    EXPECT_FALSE(t.press(Qt::Key_Left));
}

TEST(TvSelect, LongActionTileActsOnReleaseOrHold) {
    FocusTile t(true);
    // 300 ms: select on release.
    t.press();
    EXPECT_FALSE(t.tile.activateIntent()); // waits for the release
    t.clock.advanceMs(300);
    EXPECT_TRUE(t.release());
    EXPECT_EQ(t.selects, 1);
    EXPECT_EQ(t.longs, 0);

    // 600 ms: the long action once at 500 ms, repeats and the release do nothing.
    t.clock.advanceMs(1000);
    t.press();
    t.clock.advanceMs(499);
    EXPECT_EQ(t.longs, 0);
    t.clock.advanceMs(1);
    EXPECT_EQ(t.longs, 1);
    t.repeat();
    t.clock.advanceMs(100);
    EXPECT_TRUE(t.release());
    EXPECT_EQ(t.longs, 1);
    EXPECT_EQ(t.selects, 1);

    // A press 100 ms later is swallowed, down and up.
    t.clock.advanceMs(100);
    EXPECT_TRUE(t.press());
    t.clock.advanceMs(100);
    EXPECT_TRUE(t.release());
    EXPECT_EQ(t.selects, 1);
    EXPECT_EQ(t.longs, 1);

    // Later presses select again.
    t.clock.advanceMs(1000);
    t.press();
    t.release();
    EXPECT_EQ(t.selects, 2);
}

TEST(TvSelect, X11RepeatPairsDoNotEndAHold) {
    FocusTile t(true);
    t.press();
    for (int i = 0; i < 15; ++i) {
        t.clock.advanceMs(40);
        t.repeat();
    }
    EXPECT_EQ(t.longs, 1); // fired at 500 ms although releases came
    EXPECT_EQ(t.selects, 0);
    t.release();
    EXPECT_EQ(t.selects, 0);
}

TEST(TvSelect, LosingFocusDropsThePendingLongPress) {
    FocusTile t(true);
    t.press();
    t.clock.advanceMs(200);
    t.tile.focusLost();
    t.clock.advanceMs(500);
    EXPECT_EQ(t.longs, 0);
}

TEST(TvSelect, MenuKeyRunsTheLongActionAtOnce) {
    FocusTile t(true);
    EXPECT_TRUE(t.press(Qt::Key_Menu));
    EXPECT_EQ(t.longs, 1);
    EXPECT_TRUE(t.press(Qt::Key_Menu, true));
    EXPECT_TRUE(t.release(Qt::Key_Menu));
    EXPECT_EQ(t.longs, 1);
    // No swallow window: select at once after it.
    t.press();
    t.release();
    EXPECT_EQ(t.selects, 1);
}

TEST(TvSelect, DisabledTileIgnoresEverything) {
    FocusTile t(true);
    t.tile.enabled = false;
    EXPECT_FALSE(t.press());
    EXPECT_FALSE(t.press(Qt::Key_Menu));
    t.clock.advanceMs(600);
    EXPECT_FALSE(t.release());
    t.tile.tap();
    t.tile.pointerLongPress();
    EXPECT_EQ(t.selects + t.longs, 0);
}

TEST_F(MiniPlayerHooks, MenuKeyNeverAsksTheMiniPlayer) {
    open(true);
    FocusTile t(true);
    t.press(Qt::Key_Menu);
    EXPECT_EQ(t.longs, 1);
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(miniOpen);
}

TEST_F(MiniPlayerHooks, OpenMiniPlayerMakesEveryTileActOnRelease) {
    open(true);
    FocusTile t(false);
    t.press();
    EXPECT_EQ(t.selects, 0);
    t.clock.advanceMs(200);
    t.release();
    EXPECT_EQ(t.selects, 1);

    // A 500 ms hold stops playback and runs nothing of the tile.
    t.clock.advanceMs(1000);
    t.press();
    t.clock.advanceMs(500);
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(miniOpen);
    // The mini player has closed; the still-held key and its release select nothing.
    t.repeat();
    t.clock.advanceMs(300);
    t.release();
    EXPECT_EQ(t.selects, 1);

    FocusTile withLong(true);
    open(true);
    withLong.press();
    withLong.clock.advanceMs(500);
    withLong.release();
    EXPECT_EQ(stops, 2);
    EXPECT_EQ(withLong.longs, 0);
}

TEST(TvBackGate, RefusesASecondBackInside120Ms) {
    ManualClock clock;
    TvBackGate gate(&clock);
    EXPECT_TRUE(gate.claim());
    clock.advanceMs(100);
    EXPECT_FALSE(gate.claim()); // does not move the window
    clock.advanceMs(30);
    EXPECT_TRUE(gate.claim()); // 130 ms after the first
    // A change of the wall clock changes nothing.
    clock.setNowUs(0);
    clock.advanceMs(120);
    EXPECT_TRUE(gate.claim());
}

TEST(TvBackGate, AbsorbWindowIsUsedUpByTheNextBack) {
    ManualClock clock;
    TvBackGate gate(&clock);
    EXPECT_FALSE(gate.takeAbsorbLeave());
    gate.armAbsorbLeave();
    clock.advanceMs(399);
    EXPECT_TRUE(gate.takeAbsorbLeave());
    EXPECT_FALSE(gate.takeAbsorbLeave());
    gate.armAbsorbLeave();
    clock.advanceMs(60'000);
    EXPECT_FALSE(gate.takeAbsorbLeave()); // used up, past its end
    gate.armAbsorbLeave();
    gate.reset();
    EXPECT_FALSE(gate.takeAbsorbLeave());
}

TEST(TvBackDispatcher, ConsumedBackSwallowsThePopOfTheSamePress) {
    ManualClock clock;
    TvBackDispatcher d(&clock);
    int calls = 0;
    d.handler = [&] {
        ++calls;
        return true;
    };
    EXPECT_TRUE(d.handleKey());
    clock.advanceMs(150);
    EXPECT_TRUE(d.handle()); // inside the 400 ms window
    EXPECT_EQ(calls, 1);
    // Minutes later the next back is judged normally.
    d.handler = [&] { return false; };
    clock.advanceMs(120'000);
    EXPECT_FALSE(d.handle());
}

TEST(TvBackDispatcher, UnconsumedBackLeavesOnce) {
    ManualClock clock;
    TvBackDispatcher d(&clock);
    // By the pop request.
    EXPECT_FALSE(d.handleKey());
    EXPECT_TRUE(d.leavePending());
    EXPECT_FALSE(d.handle());           // the pop goes ahead
    EXPECT_FALSE(d.takeLeavePending()); // the 180 ms check finds nothing
    // By the 180 ms check when no pop comes.
    clock.advanceMs(200);
    EXPECT_FALSE(d.handleKey());
    clock.advanceMs(TvBackDispatcher::kLeaveCheckMs);
    EXPECT_TRUE(d.takeLeavePending());
    EXPECT_FALSE(d.takeLeavePending());
    // A second key 100 ms after a back is swallowed.
    clock.advanceMs(200);
    EXPECT_FALSE(d.handleKey());
    clock.advanceMs(100);
    EXPECT_TRUE(d.handleKey());
    d.detach();
    EXPECT_FALSE(d.leavePending());
}

TEST(TvFocusGeometry, HeaderRule) {
    const QRectF focus(100, 400, 200, 100);
    // 300 px right on one line.
    const QRectF right(600, 420, 60, 60);
    EXPECT_FALSE(tvHeaderActionAcceptsFocusFrom(focus, right, false, true));
    EXPECT_TRUE(tvHeaderActionAcceptsFocusFrom(focus, right, false, false));
    // Above the focus: 250 px gap admitted, 300 skipped.
    EXPECT_TRUE(tvHeaderActionAcceptsFocusFrom(focus, QRectF(100, 110, 60, 40), false, false));
    EXPECT_FALSE(tvHeaderActionAcceptsFocusFrom(focus, QRectF(100, 60, 60, 40), false, false));
    // Below the focus: only with nothing focusable below.
    EXPECT_TRUE(tvHeaderActionAcceptsFocusFrom(focus, QRectF(100, 700, 60, 40), false, false));
    EXPECT_FALSE(tvHeaderActionAcceptsFocusFrom(focus, QRectF(100, 700, 60, 40), true, false));
    EXPECT_TRUE(tvIsTargetRight(focus, QRectF(310, 420, 100, 100)));
    EXPECT_FALSE(tvIsTargetRight(focus, QRectF(310, 600, 100, 100)));
    EXPECT_TRUE(tvIsTargetBelow(focus, QRectF(0, 495, 10, 10)));
}

TEST(TvFocusGeometry, PeekRevealOfARow) {
    TvHorizontalReveal r;
    r.viewportExtent = 1000;
    r.maxOffset = 5000;
    r.policy = TvRevealPolicy::keepVisibleAtEnd;
    // A wide tile: the peek is 35 % of the viewport, not the tile plus 10.
    r.itemStart = 1200;
    r.itemExtent = 500;
    EXPECT_DOUBLE_EQ(tvPeekWidth(500, 1000), 350);
    EXPECT_DOUBLE_EQ(tvHorizontalRevealOffset(r), 1200 + 500 + 350 - 1000);
    // A small tile: the tile plus 10.
    r.itemExtent = 200;
    EXPECT_DOUBLE_EQ(tvHorizontalRevealOffset(r), 1200 + 200 + 210 - 1000);
    // Already showing with its peek: no backward scroll.
    r.offset = 900;
    EXPECT_DOUBLE_EQ(tvHorizontalRevealOffset(r), 900);
    // At the row's end: clamped, no peek.
    r.itemStart = 4900;
    r.itemExtent = 100;
    r.offset = 3000;
    r.maxOffset = 4000;
    EXPECT_DOUBLE_EQ(tvHorizontalRevealOffset(r), 4000);
    // Moving left: the peek goes before the tile, never forwards.
    r.policy = TvRevealPolicy::keepVisibleAtStart;
    r.itemStart = 2000;
    r.offset = 2100;
    EXPECT_DOUBLE_EQ(tvHorizontalRevealOffset(r), 2000 - 110);
    r.offset = 1500;
    EXPECT_DOUBLE_EQ(tvHorizontalRevealOffset(r), 1500);
    // A reversed axis swaps the side.
    EXPECT_EQ(tvPeekRevealRect(QRectF(100, 0, 50, 10), TvRevealPolicy::keepVisibleAtEnd, true, 1.0, 20),
              QRectF(100, 0, 70, 10)); // swapped to keep-at-start: the near (right) side
    EXPECT_EQ(tvPeekRevealRect(QRectF(100, 0, 50, 10), TvRevealPolicy::explicitAlignment, false, 0.2, 0),
              QRectF(100, 0, 50, 10));
}

TEST(TvFocusGeometry, NearestByDirectionAndReadingOrder) {
    // Two rows of three tiles and a skipped stop.
    std::vector<TvFocusCandidate> c;
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col)
            c.push_back({QRectF(col * 120, row * 200, 100, 150), false});
    c.push_back({QRectF(400, 0, 50, 50), true});
    const QRectF from = c[1].rect;
    EXPECT_EQ(tvNearestInDirection(from, TvDirection::right, c), 2u);
    EXPECT_EQ(tvNearestInDirection(from, TvDirection::left, c), 0u);
    EXPECT_EQ(tvNearestInDirection(from, TvDirection::down, c), 4u);
    EXPECT_EQ(tvNearestInDirection(c[2].rect, TvDirection::right, c), std::nullopt);
    EXPECT_EQ(tvNearestInDirection(from, TvDirection::up, c), std::nullopt);
    // Off the band: the nearest centre.
    EXPECT_EQ(tvNearestInDirection(QRectF(0, 400, 50, 50), TvDirection::up, c), 3u);
    EXPECT_EQ(tvReadingOrder(c), (std::vector<std::size_t>{0, 1, 2, 6, 3, 4, 5}));
    EXPECT_EQ(tvNextInReadingOrder(2, true, c), 3u);
    EXPECT_EQ(tvNextInReadingOrder(std::nullopt, true, c), 0u);
    EXPECT_EQ(tvNextInReadingOrder(0, false, c), 5u);
}

TEST(TvFocusGeometry, ContentSideOfTheShell) {
    const QRectF viewport(144, 24, 1112, 672);
    // A page-wide banner is never an entry.
    EXPECT_FALSE(tvIsUsableContentRect(QRectF(144, 24, 1000, 400), viewport));
    EXPECT_TRUE(tvIsUsableContentRect(QRectF(144, 24, 1000, 300), viewport));
    // Less than 24 x 24 showing.
    EXPECT_FALSE(tvIsUsableContentRect(QRectF(1240, 100, 200, 200), viewport));
    EXPECT_TRUE(tvIsLeftWithinRow(QRectF(400, 100, 100, 100), QRectF(250, 160, 152, 100)));
    EXPECT_FALSE(tvIsLeftWithinRow(QRectF(400, 100, 100, 100), QRectF(250, 180, 100, 100)));
    EXPECT_DOUBLE_EQ(tvContentEntryScore(QRectF(344, 100, 10, 10), viewport, 105.0), 600);
    EXPECT_DOUBLE_EQ(tvContentEntryScore(QRectF(1144, 24, 10, 10), viewport, std::nullopt), 1200);
    EXPECT_TRUE(tvIsFullyVisibleIn(QRectF(160, 40, 100, 100), viewport));
    EXPECT_FALSE(tvIsFullyVisibleIn(QRectF(150, 40, 100, 100), viewport));
}

} // namespace
