/*
 * Tests three parts of the app frame: how pages inherit visibility from the branch they sit in,
 * what the backdrop paints, and how wide the desktop pane gets. The visibility test builds bare
 * QQuickItem trees without a window and reads the attached ShellVisibility objects, which needs
 * registerKivoTypes() to run first. The backdrop test paints into an image and samples single
 * pixels.
 */
#include "screens/shell/shell_visibility.h"
#include "widgets/app_backdrop.h"

#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// The attached type answers once the Kivo module is registered.
void registerKivoTypes() {
    // The engine may go away on return, as type registration holds for the whole process. The
    // function must stay void, because ASSERT_TRUE returns without a value.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Kivo\nItem {}\n", QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
}

ShellVisibility *visibilityOf(QQuickItem *item) {
    // Passing true creates the attached object on first request; later calls for the same item get
    // the same one back.
    return qobject_cast<ShellVisibility *>(qmlAttachedPropertiesObject<ShellVisibility>(item, true));
}

} // namespace

TEST(ShellVisibilityTest, PagesFollowTheirBranch) {
    registerKivoTypes();
    QQuickItem host;
    // Stack items die in reverse order, so the children must be declared after their parent, or
    // the parent would delete them first.
    QQuickItem branch0(&host), branch2(&host);
    branch0.setParentItem(&host);
    branch2.setParentItem(&host);
    QQuickItem page0, page2, outside;
    page0.setParentItem(&branch0);
    page2.setParentItem(&branch2);
    for (auto [item, index] : {std::pair{&branch0, 0}, std::pair{&branch2, 2}}) {
        ShellVisibility *v = visibilityOf(item);
        v->setScope(true);
        v->setIndex(index);
        v->setActive(index == 0);
    }
    // The pages set nothing themselves, so the values checked below come from their branches.
    ShellVisibility *p0 = visibilityOf(&page0);
    ShellVisibility *p2 = visibilityOf(&page2);
    EXPECT_TRUE(p0->active());
    EXPECT_FALSE(p2->active());
    EXPECT_EQ(p2->index(), 2);

    // The spies start after the setup, so they count the switch alone: one signal for each page.
    QSignalSpy told0(p0, &ShellVisibility::changed);
    QSignalSpy told2(p2, &ShellVisibility::changed);
    visibilityOf(&branch0)->setActive(false);
    visibilityOf(&branch2)->setActive(true);
    EXPECT_FALSE(p0->active());
    EXPECT_TRUE(p2->active());
    EXPECT_TRUE(ShellVisibility::isActiveOf(&page2));
    EXPECT_FALSE(ShellVisibility::isActiveOf(&page0));
    EXPECT_EQ(told0.count(), 1);
    EXPECT_EQ(told2.count(), 1);

    // Outside every branch (a page on the root navigator): visible.
    EXPECT_TRUE(visibilityOf(&outside)->active());
    EXPECT_EQ(visibilityOf(&outside)->index(), -1);
    EXPECT_TRUE(ShellVisibility::isActiveOf(&outside));
    // Moved into the hidden branch: it follows that one.
    outside.setParentItem(&branch0);
    // branch0 was switched off above, so the move alone must turn this page from visible to
    // hidden.
    EXPECT_FALSE(visibilityOf(&outside)->active());
}

TEST(AppBackdropTest, PaintsTheGradientAndTheGlows) {
    QImage image(400, 300, QImage::Format_ARGB32);
    // Starting from transparent, the alpha of 255 checked below can only come from the backdrop.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&image);
        paintAppBackdrop(painter, image.size());
    }
    // Far from both glows the fill is the plain gradient.
    const QColor bottomLeft = image.pixelColor(0, 299);
    EXPECT_NEAR(bottomLeft.red(), 0x08, 1);
    EXPECT_NEAR(bottomLeft.blue(), 0x0C, 1);
    EXPECT_EQ(bottomLeft.alpha(), 255);
    // The accent glow tints the top centre towards red.
    const QColor topCentre = image.pixelColor(200, 0);
    EXPECT_GT(topCentre.red(), topCentre.blue());
    // Well above the red of about 0x08 in the bottom left corner, so the plain gradient there
    // would not pass.
    EXPECT_GT(topCentre.red(), 0x20);
    // The violet glow on the right edge.
    const QColor right = image.pixelColor(399, 100);
    EXPECT_GT(right.blue(), 0x10);

    // An empty size paints nothing and fails nowhere.
    QImage empty(10, 10, QImage::Format_ARGB32);
    empty.fill(Qt::transparent);
    {
        QPainter painter(&empty);
        // Zero height, negative width and a glow with a zero extent must each leave the centre
        // pixel transparent.
        paintAppBackdrop(painter, QSizeF(10, 0));
        paintAppBackdrop(painter, QSizeF(-1, 10));
        paintGlow(painter, QPointF(5, 5), 0, 4, Qt::red);
    }
    EXPECT_EQ(empty.pixelColor(5, 5).alpha(), 0);
}

// The cap is an upper limit, not a fixed width: 1500 shrinks to 960 but 700 stays. Without the
// rail 1500 passes through, and a negative width becomes 0.
TEST(DesktopPaneTest, CapsTheWidthOnlyWithTheRail) {
    EXPECT_EQ(desktopPaneWidth(true, 1500, 960), 960);
    EXPECT_EQ(desktopPaneWidth(true, 700, 960), 700);
    EXPECT_EQ(desktopPaneWidth(false, 1500, 960), 1500);
    EXPECT_EQ(desktopPaneWidth(true, -3, 960), 0);
}
