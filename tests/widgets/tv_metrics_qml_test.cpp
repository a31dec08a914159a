/*
 * Checks the TV theme's metrics as QML sees them and what they do to a drawn row. One test copies
 * theme values into root properties of a window, then compares them with fixed numbers and with
 * the fonts of two rendered texts. The other puts focusable rows of two widths in a clipped list
 * and measures where the focus ring lands. Both call open() first, since the lookups by property
 * or object name read the window it makes.
 */
#include "widget_gallery_fixture.h"

#include "theme/app_theme.h"

#include <QFont>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

class TvMetricsQmlTest : public test::WidgetGalleryTest {
protected:
    double number(const char *name) const { return window->property(name).toDouble(); }
};

// The TV set reaches QML with the sizes of the 10-foot layout.
TEST_F(TvMetricsQmlTest, TheTvSetReachesQml) {
    ASSERT_TRUE(open("    readonly property real name: Theme.tv.channelName.size\n"
                     "    readonly property real nameWeight: Theme.tv.channelName.weight\n"
                     "    readonly property real channelNumber: Theme.tv.channelNumber.size\n"
                     "    readonly property real digits: Theme.tv.digits.size\n"
                     "    readonly property real digitsSpacing: Theme.tv.digits.letterSpacing\n"
                     "    readonly property real rowTitle: Theme.tv.rowTitle.size\n"
                     "    readonly property real focusScale: Theme.tv.focusScale\n"
                     "    readonly property real focusRing: Theme.tv.focusRing\n"
                     "    readonly property real rowExtent: Theme.tv.channelRowExtent\n"
                     "    readonly property real desktopTitle: Theme.bodyBold.size\n"
                     "    AppText { objectName: 'tvName'; style: Theme.tv.channelName; text: 'BBC One' }\n"
                     "    AppText { objectName: 'desktopName'; style: Theme.bodyBold; text: 'BBC One' }\n"));
    const ThemeTvMetrics &tv = AppTheme::dark().tv;
    // Each name must match a root property declared in the QML above. desktopTitle is the contrast
    // to the TV sizes: 14 against 22 for the channel name.
    const std::pair<const char *, double> table[] = {
        {"name", 22},         {"nameWeight", 700},  {"channelNumber", 28}, {"digits", 36}, {"digitsSpacing", 4},
        {"rowTitle", 14},     {"focusScale", 1.05}, {"focusRing", 3.5},    {"rowExtent", 68},
        {"desktopTitle", 14},
    };
    for (const auto &[name, value] : table)
        EXPECT_DOUBLE_EQ(number(name), value) << name;
    // The same size read straight from the C++ theme, so both routes to the value are covered.
    EXPECT_DOUBLE_EQ(tv.channelName.size, 22);
    // A text in the TV style takes its size and weight.
    QQuickItem *tvName = item(QStringLiteral("tvName"));
    QQuickItem *desktopName = item(QStringLiteral("desktopName"));
    ASSERT_TRUE(tvName && desktopName);
    EXPECT_EQ(tvName->property("font").value<QFont>().pixelSize(), 22);
    EXPECT_EQ(tvName->property("font").value<QFont>().weight(), QFont::Bold);
    EXPECT_EQ(desktopName->property("font").value<QFont>().pixelSize(), 14);
    // Both items show the same string, so the difference in height comes from the style.
    EXPECT_GT(tvName->height(), desktopName->height());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// Rows narrowed by the focus scale: the focused row's ring stays inside its
// clipped list, where a full-width row would spill past both edges.
TEST_F(TvMetricsQmlTest, AFocusedRowStaysInsideItsList) {
    // Four rows of 68 take 272 of the list's 500, so all of them fit without scrolling. index < 2
    // makes rows 0 and 1 narrow and leaves 2 and 3 at full width; x centres both kinds.
    ASSERT_TRUE(open("    ListView {\n"
                     "        id: list\n"
                     "        objectName: 'list'\n"
                     "        x: 40; y: 40; width: 400; height: 500\n"
                     "        clip: true\n"
                     "        model: 4\n"
                     "        delegate: TvFocusable {\n"
                     "            required property int index\n"
                     "            objectName: 'row' + index\n"
                     "            readonly property bool narrow: index < 2\n"
                     "            width: narrow ? ListView.view.width / Theme.tv.focusScale : ListView.view.width\n"
                     "            x: (ListView.view.width - width) / 2\n"
                     "            height: Theme.tv.channelRowExtent\n"
                     "            animationsDisabled: true\n"
                     "            Rectangle { anchors.fill: parent; color: Theme.surface }\n"
                     "        }\n"
                     "    }\n"));
    // Focuses the row, lets the window settle and looks for the ring by name, keeping the one
    // inside this row. Mapping to the list takes the focus scale into account, so 0 and 400 are
    // the list's edges in the result.
    const auto ringBox = [&](int row) {
        QQuickItem *tile = item(QStringLiteral("row%1").arg(row));
        EXPECT_TRUE(tile);
        tile->forceActiveFocus();
        settle();
        QQuickItem *ring = nullptr;
        for (QQuickItem *i : allItems())
            if (i->objectName() == QStringLiteral("tvFocusRing") && tile->isAncestorOf(i))
                ring = i;
        EXPECT_TRUE(ring);
        QQuickItem *l = item(QStringLiteral("list"));
        return ring ? ring->mapRectToItem(l, QRectF(0, 0, ring->width(), ring->height())) : QRectF();
    };
    // Row 1 is 400 / 1.05 = 380.95 wide, and the focus scale brings it back to 400. The 0.01
    // allows for rounding.
    const QRectF narrow = ringBox(1);
    EXPECT_GE(narrow.left(), -0.01);
    EXPECT_LE(narrow.right(), 400.01);
    EXPECT_NEAR(narrow.width(), 400, 0.5);
    EXPECT_NEAR(narrow.height(), 68 * 1.05, 0.5);
    // Row 2 is 400 wide and grows to 420 with focus: about 10 too much on each side, well past the
    // 5 checked here.
    const QRectF full = ringBox(2);
    EXPECT_LT(full.left(), -5);
    EXPECT_GT(full.right(), 405);
}

} // namespace
