#pragma once

#include <QSizeF>

namespace kivo {

// What the layout helpers measure: the view's logical size, the text scale,
// the layout switches fixed at start-up, and whether the platform asks for
// no animations.
struct LayoutContext {
    double width = 0;
    double height = 0;
    double textScale = 1.0;
    bool desktopUi = true;
    bool tvShell = false;
    bool animationsDisabled = false;

    // The size with the process's switches (DesktopUi, TvPlatform).
    static LayoutContext of(QSizeF size, double textScale = 1.0, bool animationsDisabled = false);
    double shortestSide() const { return width < height ? width : height; }
};

// A grid with a fixed number of columns.
struct FixedColumnGrid {
    int columns = 1;
    double rowHeight = 0;
    double rowSpacing = 0;
    double columnSpacing = 0;
};

// Sizes of rails, content, shelf tiles and live grids; no state. Thresholds
// count as reached when met exactly.
namespace AdaptiveLayout {

inline constexpr double kRailThreshold = 600;
inline constexpr double kWideRailThreshold = 1180;
inline constexpr double kWideRailWidth = 209;
inline constexpr double kNarrowRailWidth = 77;

bool useRail(const LayoutContext &context);
// 209 from a width of 1180, else 77, whether or not the rail is used.
double railWidth(const LayoutContext &context);
// The width less the rail when it is used, within 0 .. width.
double contentWidth(const LayoutContext &context);
double compactTileWidth(const LayoutContext &context, bool portrait);
double compactShelfHeight(const LayoutContext &context, bool portrait, bool withProgress = false);
double liveCategoryAspectRatio(const LayoutContext &context);
int liveCategoryColumns(const LayoutContext &context);
int liveChannelColumns(const LayoutContext &context);
// Poster grid columns by content width: 8 from 1400, 7 from 1200, 6 from
// 1000, 5 from 820, 4 from 620, else 3.
int posterGridColumns(double contentWidth);
FixedColumnGrid liveChannelGridDelegate(const LayoutContext &context);

} // namespace AdaptiveLayout

struct EdgeInsets {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    bool operator==(const EdgeInsets &) const = default;
};

namespace AppLayout {
EdgeInsets pagePadding(double bottom = 88);
}

namespace AppMotion {
// The duration, or zero when the platform asks for no animations.
int of(const LayoutContext &context, int durationMs);
} // namespace AppMotion

} // namespace kivo
