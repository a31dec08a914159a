/*
 * Checks the icon set and the themed controls by looking at pixels, not at object state. Two
 * helpers turn an image and a rectangle into a share between 0 and 1, which the tests compare with
 * loose limits so that antialiasing does not matter. The first test works on images rendered
 * directly, while the fixture tests load QML, grab the window and convert item positions to frame
 * pixels before measuring. That conversion has to come first, because a grabbed frame can hold
 * more pixels than the window's logical size.
 */
#include "theme/app_theme.h"
#include "widget_gallery_fixture.h"
#include "widgets/app_icon.h"
#include "widgets/controls_theme.h"

#include <QFile>
#include <QQuickItem>
#include <QQuickStyle>
#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::WidgetGalleryTest;

namespace {

// Share of the pixels of `image` inside `rect` that are of `color` (alpha
// at least 250, channels within 8).
double shareOf(const QImage &image, const QRect &rect, const QColor &color) {
    int hits = 0;
    int all = 0;
    // QRect::bottom() and right() name the last row and column inside the rectangle, so the loops
    // include them; with `<` one row and one column would be lost.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            ++all;
            // For the red 0xE11D48 this accepts red 217 to 233, green 21 to 37 and blue 64 to 80.
            // Half-transparent edge pixels fail the alpha test and count only in the total.
            if (c.alpha() >= 250 && std::abs(c.red() - color.red()) <= 8 &&
                std::abs(c.green() - color.green()) <= 8 && std::abs(c.blue() - color.blue()) <= 8)
                ++hits;
        }
    // An empty rectangle gives 0 instead of a division by zero.
    return all ? double(hits) / all : 0;
}

// Share of the pixels inside `rect` whose relative luminance is above 0.5.
double lightShare(const QImage &image, const QRect &rect) {
    int light = 0;
    int all = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            ++all;
            if (relativeLuminance(image.pixelColor(x, y)) > 0.5)
                ++light;
        }
    // An empty rectangle gives 0 here too, which would pass a "less than" check, so callers must
    // rule it out first.
    return all ? double(light) / all : 0;
}

} // namespace

// The names are a contract with the QML that uses them: an icon dropped from the set fails here
// under its own name, thanks to the trace.
TEST(AppIcons, TheSetDrawsEachIconInTheAskedColourAndKnowsNoOtherName) {
    // The icons the screens and the player chrome draw.
    for (const char *name :
         {"play_arrow",    "pause",      "arrow_back",      "replay_10", "forward_10", "skip_next",
          "skip_previous", "fullscreen", "fullscreen_exit", "close",     "more_vert",  "add",
          "folder",        "refresh",    "search",          "home",      "live_tv",    "movie",
          "settings",      "bookmark",   "history",         "star"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(AppIcons::has(QString::fromLatin1(name)));
        const QImage image = AppIcons::render(QString::fromLatin1(name), false, 48, QColor(0xE1, 0x1D, 0x48));
        ASSERT_EQ(image.size(), QSize(48, 48));
        // Drawn in the colour, on a transparent ground.
        EXPECT_GT(shareOf(image, image.rect(), QColor(0xE1, 0x1D, 0x48)), 0.01);
        // The share alone would also accept a solid red square, so the corner has to be fully
        // transparent. The limit of 0.01 asks for at least 24 of the 2304 pixels.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    }
    // Filled where the set has the variant, the outline where it has not.
    EXPECT_NE(AppIcons::path(QStringLiteral("home"), true), AppIcons::path(QStringLiteral("home"), false));
    // An icon without a filled variant falls back to the same path, so callers may ask for filled
    // without checking first.
    EXPECT_EQ(AppIcons::path(QStringLiteral("close"), true), AppIcons::path(QStringLiteral("close"), false));
    EXPECT_FALSE(AppIcons::has(QStringLiteral("list-add")));
    // "add" is a known name, yet a name that reaches it through a relative path is refused: names
    // are matched, not resolved as paths.
    EXPECT_FALSE(AppIcons::has(QStringLiteral("../icons/add")));
    EXPECT_TRUE(AppIcons::render(QStringLiteral("no_such_icon"), false, 24, Qt::white).isNull());
    // A known name with size 0 gives a null image, just as an unknown name does.
    EXPECT_TRUE(AppIcons::render(QStringLiteral("add"), false, 0, Qt::white).isNull());

    QFile licence(QStringLiteral(":/kivo/icons/LICENSE"));
    ASSERT_TRUE(licence.open(QIODevice::ReadOnly));
    EXPECT_TRUE(licence.readAll().contains("Apache License"));
}

TEST_F(WidgetGalleryTest, AppIconDrawsItsIconAndWarnsOfAnUnknownName) {
    QQuickWindow *w = open(R"(
    color: "#0B0C0F"
    AppIcon { objectName: "icon"; x: 10; y: 10; name: "play_arrow"; color: "#E11D48"; size: 96 }
)");
    ASSERT_TRUE(w);
    QQuickItem *icon = item(QStringLiteral("icon"));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width(), 96);
    const QImage frame = w->grabWindow();
    const double ratio = frame.width() / double(w->width());
    // The icon's logical box in frame pixels: at a ratio of 2, 10, 10, 96, 96 becomes 20, 20, 192,
    // 192.
    const QRect area = QRectF(10 * ratio, 10 * ratio, 96 * ratio, 96 * ratio).toRect();
    EXPECT_GT(shareOf(frame, area, QColor(0xE1, 0x1D, 0x48)), 0.05);

    icon->setProperty("name", QStringLiteral("list-add"));
    settle();
    // The count is asserted because constFirst() must not be called on an empty list.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.constFirst().contains(QStringLiteral("no icon named list-add")));
    warnings.clear();
}

TEST_F(WidgetGalleryTest, EveryControlDrawsWithTheThemesColoursOnTheDarkGround) {
    // The colours below depend on the style in use, so a wrong style is reported by name first.
    EXPECT_EQ(QQuickStyle::name(), QString::fromLatin1(kControlsStyle));
    QQuickWindow *w = open(R"(
    color: "#0B0C0F"
    Column {
        x: 20; y: 20; spacing: 12
        Button { objectName: "button"; text: "Save and sync" }
        Button { objectName: "highlighted"; text: "Add source"; highlighted: true }
        ToolButton { objectName: "toolButton"; text: "Back" }
        Switch { objectName: "switchOn"; checked: true; text: "Enabled" }
        Switch { objectName: "switchOff"; text: "Disabled" }
        TabBar {
            objectName: "tabBar"; width: 360
            TabButton { text: "Channels" }
            TabButton { text: "Guide" }
        }
        ComboBox { objectName: "comboBox"; model: ["First guide", "Second guide"] }
        TextField { objectName: "textField"; placeholderText: "Address"; width: 240 }
        CheckBox { objectName: "checkBox"; text: "Remember"; checked: true }
        ItemDelegate { objectName: "delegate"; text: "Row"; width: 240 }
        ProgressBar { objectName: "progress"; value: 0.5 }
    }
)");
    ASSERT_TRUE(w);
    const QImage frame = w->grabWindow();
    const double ratio = frame.width() / double(w->width());
    for (const char *name : {"button", "highlighted", "toolButton", "switchOn", "switchOff", "tabBar",
                             "comboBox", "textField", "checkBox", "delegate", "progress"}) {
        SCOPED_TRACE(name);
        QQuickItem *control = item(QString::fromLatin1(name));
        ASSERT_TRUE(control);
        // The Column decides where each control lands, so its box is taken from the scene rather
        // than written down here.
        const QRectF box = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
        const QRect area = QRectF(box.x() * ratio, box.y() * ratio, box.width() * ratio, box.height() * ratio)
                               .toRect()
                               .intersected(frame.rect());
        // Without this check a control of no size, or one outside the frame, would measure 0 and
        // pass.
        ASSERT_FALSE(area.isEmpty());
        // Light text on dark faces: a light default-style face is most of its box.
        EXPECT_LT(lightShare(frame, area), 0.3);
    }
}
