/*
 * Checks the pure arithmetic behind a sideways scrolling row: which chevrons show, where a chevron
 * click lands and whether a wheel event moves the row. No window is needed, since the rules take
 * plain numbers.
 */
#include "widgets/hover_scroll_row.h"

#include <gtest/gtest.h>

using namespace kivo;

TEST(HoverScrollRowRules, ChevronsShowOnlyWhereTheRowCanScroll) {
    struct Case {
        const char *name;
        double offset, maxExtent;
        int mask;
    };
    // The mask adds 1 when there is room towards the start and 2 when there is room towards the
    // end, so 3 shows both. Up to about 4 px from an edge counts as being at it.
    for (const Case &c : {Case{"fits entirely", 0, 0, 0}, Case{"at the start", 0, 500, 2},
                          Case{"3 px from the start", 3, 500, 2}, Case{"past 4 px", 4.5, 500, 3},
                          Case{"3 px from the end", 497, 500, 1}, Case{"at the end", 500, 500, 1}})
        EXPECT_EQ(HoverScrollRowRules::chevronMask(c.offset, c.maxExtent), c.mask) << c.name;
}

TEST(HoverScrollRowRules, AChevronPagesByEightyPercentWithinTheRow) {
    EXPECT_DOUBLE_EQ(HoverScrollRowRules::pageTarget(0, 1, 1000, 5000), 800);
    // A forward click 100 pixels before the end stops at the end.
    EXPECT_DOUBLE_EQ(HoverScrollRowRules::pageTarget(4900, 1, 1000, 5000), 5000);
    // A page is 80% of the 1000 px view, so going back from 300 gives -500, which is held at 0.
    EXPECT_DOUBLE_EQ(HoverScrollRowRules::pageTarget(300, -1, 1000, 5000), 0);
}

TEST(HoverScrollRowRules, OnlySidewaysMotionOrShiftWithTheWheelScrollsTheShelf) {
    struct Case {
        const char *name;
        double offset, dx, dy;
        bool shift;
        double target;
    };
    // A result of -1 means the event is not for the row. At 1000 a dx of 20 clamps back to 1000,
    // so nothing changes and -1 is returned, while from 990 it still moves to 1000.
    for (const Case &c : {
             Case{"vertical wheel scrolls the page", 100, 0, 40, false, -1},
             Case{"vertical wheel with Shift scrolls the shelf", 100, 0, 40, true, 140},
             Case{"dx 3 below dy 5 is left alone", 100, 3, 5, false, -1},
             Case{"dx 5 equal to dy 5 moves by 5", 100, 5, 5, false, 105},
             Case{"past the end changes nothing", 1000, 20, 0, false, -1},
             Case{"clamped to the end", 990, 20, 0, false, 1000},
             Case{"tiny motion is left alone", 100, 0.005, 0, true, -1},
         })
        EXPECT_DOUBLE_EQ(HoverScrollRowRules::wheelTarget(c.offset, 1000, c.dx, c.dy, c.shift), c.target)
            << c.name;
}
