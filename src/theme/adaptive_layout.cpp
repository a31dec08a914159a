/*
 * Turns a LayoutContext into layout numbers: whether a rail is shown, the width left for content,
 * column counts, tile and row sizes. Most answers start from useRail, and the live grids also go
 * through contentWidth, so moving the rail threshold shifts them too. Nothing here keeps state;
 * the process-wide switches are read in LayoutContext::of alone.
 */
#include "theme/adaptive_layout.h"

#include "platform/layout_mode.h"
#include "platform/tv_platform.h"

#include <algorithm>

namespace kivo {

LayoutContext LayoutContext::of(QSizeF size, double textScale, bool animationsDisabled) {
    LayoutContext c;
    c.width = size.width();
    c.height = size.height();
    c.textScale = textScale;
    c.desktopUi = DesktopUi::enabled();
    c.tvShell = TvPlatform::isTvShell();
    c.animationsDisabled = animationsDisabled;
    return c;
}

namespace AdaptiveLayout {

// The desktop switch is tested first, so it gives a rail even in a small window or with tvShell
// set; otherwise a TV has none.
bool useRail(const LayoutContext &c) {
    if (c.desktopUi)
        return true;
    return !c.tvShell && c.shortestSide() >= kRailThreshold;
}

double railWidth(const LayoutContext &c) {
    return c.width >= kWideRailThreshold ? kWideRailWidth : kNarrowRailWidth;
}

// A desktop view 60 wide would get 60 - 77 = -17, so the result is clamped to 0.
double contentWidth(const LayoutContext &c) {
    const double width = std::max(0.0, c.width);
    const double content = useRail(c) ? width - railWidth(c) : width;
    return std::clamp(content, 0.0, width);
}

double compactTileWidth(const LayoutContext &c, bool portrait) {
    const bool rail = useRail(c);
    if (portrait)
        return rail ? 148 : 118;
    return rail ? 280 : 220;
}

// Portrait tile, no rail, text scale 1: 118 / (2/3) = 177, plus 6, 34 and 2 gives 219. Only the
// caption grows with the text scale.
double compactShelfHeight(const LayoutContext &c, bool portrait, bool withProgress) {
    const double aspect = portrait ? 0.6666666666666666 : 1.7777777777777777;
    const double caption = (withProgress ? 48 : 34) * c.textScale;
    return compactTileWidth(c, portrait) / aspect + 6 + caption + 2;
}

double liveCategoryAspectRatio(const LayoutContext &c) {
    if (c.tvShell)
        return 4.8;
    return useRail(c) ? 4.4 : 2.8;
}

int liveCategoryColumns(const LayoutContext &c) {
    const double w = contentWidth(c);
    if (w >= 1400)
        return 5;
    if (w >= 1100)
        return 4;
    if (w >= 820)
        return 3;
    return 2;
}

int posterGridColumns(double w) {
    if (w >= 1400)
        return 8;
    if (w >= 1200)
        return 7;
    if (w >= 1000)
        return 6;
    if (w >= 820)
        return 5;
    if (w >= 620)
        return 4;
    return 3;
}

// Columns are counted after the rail is taken off: 1150 on desktop leaves 1073, so two.
int liveChannelColumns(const LayoutContext &c) {
    if (!c.tvShell && !useRail(c))
        return 1;
    const double w = contentWidth(c);
    if (w >= 1500)
        return 4;
    if (w >= 1100)
        return 3;
    if (w >= 700)
        return 2;
    return 1;
}

FixedColumnGrid liveChannelGridDelegate(const LayoutContext &c) {
    FixedColumnGrid grid;
    grid.columns = liveChannelColumns(c);
    grid.rowHeight = 72;
    grid.rowSpacing = c.tvShell ? 6 : 2;
    grid.columnSpacing = c.tvShell ? 8 : 6;
    return grid;
}

} // namespace AdaptiveLayout

namespace AppLayout {
EdgeInsets pagePadding(double bottom) {
    return EdgeInsets{16, 8, 16, bottom};
}
} // namespace AppLayout

namespace AppMotion {
int of(const LayoutContext &c, int durationMs) {
    return c.animationsDisabled ? 0 : durationMs;
}
} // namespace AppMotion

} // namespace kivo
