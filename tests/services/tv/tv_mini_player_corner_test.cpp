/*
 * Checks where the TV mini player is placed and which corner it takes so as not to cover the
 * focused element. A corner is chosen by how much its rectangle overlaps the focus, so the choice
 * builds on the same placement that the first test pins down. A last test covers reading and
 * setting the screen brightness.
 */
#include "services/platform/screen_brightness.h"
#include "services/tv/tv_mini_player_corner.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using C = TvMiniPlayerCorner;

namespace {

const QSizeF kArea(1920, 1080);
const QSizeF kPlayer(480, 270);
constexpr double kMargin = 24;

TEST(TvMiniPlayerCorner, RectanglesSitInTheirCorners) {
    // The far corners subtract margin and player from the area: 1920 - 24 - 480 = 1416 and 1080 -
    // 24 - 270 = 786.
    EXPECT_EQ(tvMiniPlayerRectForCorner(C::bottomRight, kPlayer, kArea, kMargin), QRectF(1416, 786, 480, 270));
    EXPECT_EQ(tvMiniPlayerRectForCorner(C::bottomLeft, kPlayer, kArea, kMargin), QRectF(24, 786, 480, 270));
    EXPECT_EQ(tvMiniPlayerRectForCorner(C::topRight, kPlayer, kArea, kMargin), QRectF(1416, 24, 480, 270));
    EXPECT_EQ(tvMiniPlayerRectForCorner(C::topLeft, kPlayer, kArea, kMargin), QRectF(24, 24, 480, 270));
    EXPECT_EQ(tvMiniPlayerCornerText(C::bottomLeft), QStringLiteral("TvMiniPlayerCorner.bottomLeft"));
}

// Corners are tried as bottom right, bottom left, top right, top left. In the least overlap case
// they share 14976, 9856, 10296 and 6776 square units with the focus, so top left wins; in the tie
// each shares 104 x 94.
TEST(TvMiniPlayerCorner, TheFocusIsAvoided) {
    struct Case {
        const char *what;
        QRectF focus;
        QSizeF player, area;
        C expected;
    } cases[] = {
        {"clear of every corner", QRectF(800, 400, 200, 200), kPlayer, kArea, C::bottomRight},
        {"inside the bottom right area", QRectF(1500, 850, 200, 150), kPlayer, kArea, C::bottomLeft},
        {"along the bottom", QRectF(0, 800, 1920, 200), kPlayer, kArea, C::topRight},
        {"touching only at an edge", QRectF(1216, 786, 200, 100), kPlayer, kArea, C::bottomRight},
        // Every corner covered: the least overlap wins.
        {"least overlap", QRectF(350, 250, 1300, 600), kPlayer, kArea, C::topLeft},
        // Overlaps of equal size: the earlier corner.
        {"tie", QRectF(400, 200, 1120, 680), kPlayer, kArea, C::bottomRight},
        {"over 40 % of the area", QRectF(0, 0, 1920, 600), kPlayer, kArea, C::bottomRight},
        {"a host of zero width", QRectF(0, 0, 10, 10), kPlayer, QSizeF(0, 1080), C::bottomRight},
        {"an empty player", QRectF(1500, 850, 200, 150), QSizeF(0, 270), kArea, C::bottomRight},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tvMiniPlayerCornerForFocus(c.focus, c.player, c.area, kMargin), c.expected) << c.what;
}

TEST(ScreenBrightnessTest, NothingToReadAndSettingChangesNothing) {
    EXPECT_FALSE(runTask(ScreenBrightness::get()));
    runTask(ScreenBrightness::set(0.3));
    // An empty value is accepted too, and reading still gives nothing afterwards.
    runTask(ScreenBrightness::set(std::nullopt));
    EXPECT_FALSE(runTask(ScreenBrightness::get()));
}

} // namespace
