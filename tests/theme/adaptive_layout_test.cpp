#include "platform/layout_mode.h"
#include "platform/tv_platform.h"
#include "theme/adaptive_layout.h"
#include "theme/layout_metrics.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

LayoutContext desktop(double w, double h, double textScale = 1.0) {
    LayoutContext c;
    c.width = w;
    c.height = h;
    c.textScale = textScale;
    c.desktopUi = true;
    c.tvShell = false;
    return c;
}

LayoutContext phoneLike(double w, double h) {
    LayoutContext c = desktop(w, h);
    c.desktopUi = false;
    return c;
}

LayoutContext tvShell(double w, double h) {
    LayoutContext c = desktop(w, h);
    c.desktopUi = false;
    c.tvShell = true;
    return c;
}

TEST(AdaptiveLayoutTest, DesktopBreakpoints) {
    struct Case {
        double width;
        double rail;
        double content;
        int categoryColumns;
        int channelColumns;
    };
    const std::vector<Case> cases = {
        {1179, 77, 1102, 4, 3},  {1180, 209, 971, 3, 2},  {960, 77, 883, 3, 2},    {896, 77, 819, 2, 2},
        {776, 77, 699, 2, 1},    {777, 77, 700, 2, 2},    {1609, 209, 1400, 5, 3}, {1709, 209, 1500, 5, 4},
        {1308, 209, 1099, 3, 2}, {1309, 209, 1100, 4, 3}, {50, 77, 0, 2, 1},       {0, 77, 0, 2, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width);
        const LayoutContext ctx = desktop(c.width, 720);
        EXPECT_TRUE(AdaptiveLayout::useRail(ctx));
        EXPECT_EQ(AdaptiveLayout::railWidth(ctx), c.rail);
        EXPECT_EQ(AdaptiveLayout::contentWidth(ctx), c.content);
        EXPECT_EQ(AdaptiveLayout::liveCategoryColumns(ctx), c.categoryColumns);
        EXPECT_EQ(AdaptiveLayout::liveChannelColumns(ctx), c.channelColumns);
        EXPECT_EQ(AdaptiveLayout::liveCategoryAspectRatio(ctx), 4.4);
    }
}

TEST(AdaptiveLayoutTest, RailWithoutTheDesktopUi) {
    struct Case {
        const char *label;
        LayoutContext ctx;
        bool rail;
        double content;
        int channelColumns;
        double aspect;
    };
    const std::vector<Case> cases = {
        {"599 shortest side", phoneLike(1200, 599), false, 1200, 1, 2.8},
        {"600 shortest side", phoneLike(1200, 600), true, 991, 2, 4.4},
        {"portrait 599", phoneLike(599, 1000), false, 599, 1, 2.8},
        {"tv shell never", tvShell(1920, 1080), false, 1920, 4, 4.8},
        {"tv shell small", tvShell(960, 540), false, 960, 2, 4.8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(AdaptiveLayout::useRail(c.ctx), c.rail);
        EXPECT_EQ(AdaptiveLayout::contentWidth(c.ctx), c.content);
        EXPECT_EQ(AdaptiveLayout::liveChannelColumns(c.ctx), c.channelColumns);
        EXPECT_EQ(AdaptiveLayout::liveCategoryAspectRatio(c.ctx), c.aspect);
    }
}

TEST(AdaptiveLayoutTest, ShelvesTilesAndGrids) {
    struct Case {
        const char *label;
        LayoutContext ctx;
        bool portrait;
        bool progress;
        double tile;
        double shelf;
    };
    const std::vector<Case> cases = {
        {"portrait rail", desktop(1280, 720), true, false, 148, 264},
        {"portrait rail progress", desktop(1280, 720), true, true, 148, 278},
        {"portrait rail large text", desktop(1280, 720, 1.5), true, false, 148, 281},
        {"portrait no rail", phoneLike(400, 800), true, false, 118, 219},
        {"landscape rail", desktop(1280, 720), false, false, 280, 280 / (16.0 / 9.0) + 42},
        {"landscape no rail", phoneLike(400, 800), false, false, 220, 220 / (16.0 / 9.0) + 42},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(AdaptiveLayout::compactTileWidth(c.ctx, c.portrait), c.tile);
        EXPECT_NEAR(AdaptiveLayout::compactShelfHeight(c.ctx, c.portrait, c.progress), c.shelf, 1e-9);
    }

    const FixedColumnGrid tv = AdaptiveLayout::liveChannelGridDelegate(tvShell(1920, 1080));
    EXPECT_EQ(tv.columns, 4);
    EXPECT_EQ(tv.rowHeight, 72);
    EXPECT_EQ(tv.rowSpacing, 6);
    EXPECT_EQ(tv.columnSpacing, 8);
    const FixedColumnGrid desk = AdaptiveLayout::liveChannelGridDelegate(desktop(1280, 720));
    EXPECT_EQ(desk.columns, 2);
    EXPECT_EQ(desk.rowSpacing, 2);
    EXPECT_EQ(desk.columnSpacing, 6);

    EXPECT_EQ(AppLayout::pagePadding(), (EdgeInsets{16, 8, 16, 88}));
    EXPECT_EQ(AppLayout::pagePadding(0), (EdgeInsets{16, 8, 16, 0}));

    LayoutContext still = desktop(1280, 720);
    EXPECT_EQ(AppMotion::of(still, 250), 250);
    still.animationsDisabled = true;
    EXPECT_EQ(AppMotion::of(still, 250), 0);
    EXPECT_EQ(AppMotion::of(still, 5000), 0);
}

TEST(LayoutMetricsTest, FollowsTheViewAndTheProcessLayout) {
    LayoutModeResolver::resetForTesting();
    LayoutModeResolver::resolve(LayoutModePreference::desktop, {});
    LayoutMetrics metrics;
    int spyCount = 0;
    QObject::connect(&metrics, &LayoutMetrics::changed, [&spyCount] { ++spyCount; });
    metrics.setWidth(1179);
    metrics.setHeight(700);
    metrics.setWidth(1179);
    EXPECT_EQ(spyCount, 2);
    EXPECT_TRUE(metrics.useRail());
    EXPECT_EQ(metrics.contentWidth(), 1102);
    EXPECT_EQ(metrics.liveChannelColumns(), 3);
    metrics.setWidth(1180);
    EXPECT_EQ(metrics.railWidth(), 209);
    EXPECT_EQ(metrics.liveCategoryColumns(), 3);

    // In the TV layout the TV shell draws its own rail.
    LayoutModeResolver::resolve(LayoutModePreference::tv, {});
    EXPECT_FALSE(metrics.useRail());
    EXPECT_EQ(metrics.contentWidth(), 1180);
    EXPECT_EQ(metrics.liveCategoryAspectRatio(), 4.8);
    EXPECT_EQ(metrics.liveChannelRowSpacing(), 6);
    metrics.setAnimationsDisabled(true);
    EXPECT_EQ(metrics.motion(300), 0);
    LayoutModeResolver::resetForTesting();
}

} // namespace
