#include "widget_gallery_fixture.h"

#include "platform/tv_platform.h"
#include "screens/shell/tv_shell_focus.h"
#include "screens/tv/tv_focus.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// The TV shell with its key layer, a page-wide banner and two shelves of
// tiles as the content.
class TvShellGalleryTest : public test::WidgetGalleryTest {
protected:
    void SetUp() override {
        TvPlatform::setShellOverride(true);
        WidgetGalleryTest::SetUp();
    }
    void TearDown() override {
        WidgetGalleryTest::TearDown();
        TvPlatform::setShellOverride(std::nullopt);
    }
    QQuickWindow *openShell() {
        QQuickWindow *w = open("    property int selected: 0\n"
                               "    property var chosen: []\n"
                               "    ShellViewModel { id: vm; tvShell: true }\n"
                               "    TvShellShortcuts {\n"
                               "        anchors.fill: parent\n"
                               "        TvShell {\n"
                               "            id: tvs\n"
                               "            anchors.fill: parent\n"
                               "            entries: vm.tvRailEntries\n"
                               "            selectedIndex: root.selected\n"
                               "            destinationCount: vm.destinations.length\n"
                               "            animationsDisabled: true\n"
                               "            onDestinationChosen: (i) => { root.selected = i; root.chosen = "
                               "root.chosen.concat([i]) }\n"
                               "            Item {\n"
                               "                parent: tvs.contentArea\n"
                               "                anchors.fill: parent\n"
                               "                TvFocusable { objectName: 'banner'; width: parent.width; "
                               "height: 400; animationsDisabled: true }\n"
                               "                Repeater {\n"
                               "                    model: 2\n"
                               "                    ListView {\n"
                               "                        id: shelf\n"
                               "                        required property int index\n"
                               "                        objectName: 'shelf' + index\n"
                               "                        y: 420 + index * 200\n"
                               "                        width: parent.width\n"
                               "                        height: 180\n"
                               "                        orientation: ListView.Horizontal\n"
                               "                        keyNavigationEnabled: false\n"
                               "                        spacing: 16\n"
                               "                        model: 12\n"
                               "                        delegate: TvFocusable {\n"
                               "                            required property int index\n"
                               "                            objectName: 'tile' + shelf.index + '_' + index\n"
                               "                            width: 200\n"
                               "                            height: 180\n"
                               "                            lift: true\n"
                               "                            animationsDisabled: true\n"
                               "                        }\n"
                               "                    }\n"
                               "                }\n"
                               "            }\n"
                               "        }\n"
                               "    }\n");
        settle();
        return w;
    }
    TvShellFocus *shellFocus() const {
        for (QQuickItem *i : allItems())
            if (auto *f = i->findChild<TvShellFocus *>(QString(), Qt::FindDirectChildrenOnly))
                return f;
        return nullptr;
    }
    QString focusedName() const {
        QQuickItem *f = SpatialNavigator::stopOf(window->activeFocusItem());
        return f ? f->objectName() : QString();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(window.get(), k, m);
        settle();
    }
};

TEST_F(TvShellGalleryTest, RailAndContentCrossWithLeftAndRight) {
    ASSERT_TRUE(openShell());
    QQuickItem *rail = item(QStringLiteral("tvRail"));
    ASSERT_TRUE(rail);
    EXPECT_EQ(rail->width(), 112);
    // Home is the destination: its rail item has focus.
    EXPECT_EQ(focusedName(), QStringLiteral("tvRailItem0"));
    // Right enters the content at the tile nearest the rail item, never the banner.
    key(Qt::Key_Right);
    EXPECT_EQ(focusedName(), QStringLiteral("tile0_0"));
    // Along the row: it scrolls so the next tile peeks in.
    QQuickItem *shelf = item(QStringLiteral("shelf0"));
    for (int i = 0; i < 5; ++i)
        key(Qt::Key_Right);
    EXPECT_EQ(focusedName(), QStringLiteral("tile0_5"));
    const double viewport = shelf->width();
    const double tileEnd = 5 * 216 + 200;
    EXPECT_DOUBLE_EQ(shelf->property("contentX").toDouble(),
                     tileEnd + std::min(210.0, 0.35 * viewport) - viewport);
    // Left moves inside the row while a tile lies left of the focus.
    key(Qt::Key_Left);
    EXPECT_EQ(focusedName(), QStringLiteral("tile0_4"));
    // Down to the second shelf, then back to its leftmost tile and Left to the rail.
    key(Qt::Key_Down);
    EXPECT_TRUE(focusedName().startsWith(QStringLiteral("tile1_")));
    while (focusedName() != QStringLiteral("tile1_0") && focusedName().startsWith(QStringLiteral("tile1_")))
        key(Qt::Key_Left);
    ASSERT_EQ(focusedName(), QStringLiteral("tile1_0"));
    key(Qt::Key_Left);
    EXPECT_EQ(focusedName(), QStringLiteral("tvRailItem0"));
    // Right returns to the tile that had focus, not the nearest one.
    key(Qt::Key_Right);
    EXPECT_EQ(focusedName(), QStringLiteral("tile1_0"));
    // Up reaches the banner; from it Left goes to the rail, and Right does not
    // come back to it (a page-wide banner is no entry).
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(focusedName(), QStringLiteral("banner"));
    key(Qt::Key_Left);
    EXPECT_EQ(focusedName(), QStringLiteral("tvRailItem0"));
    key(Qt::Key_Right);
    EXPECT_NE(focusedName(), QStringLiteral("banner"));
    EXPECT_TRUE(focusedName().startsWith(QStringLiteral("tile")));
}

TEST_F(TvShellGalleryTest, AChosenDestinationKeepsRailFocusForThreeFramesAnd64Ms) {
    ASSERT_TRUE(openShell());
    TvShellFocus *focus = shellFocus();
    ASSERT_TRUE(focus);
    ManualClock clock;
    focus->setClock(&clock);
    key(Qt::Key_Down);
    EXPECT_EQ(focusedName(), QStringLiteral("tvRailItem1"));
    key(Qt::Key_Return);
    EXPECT_EQ(window->property("chosen").toList(), QVariantList{1});
    EXPECT_TRUE(focus->pinned());
    // The new page grabs focus in its first frames: the rail keeps it.
    item(QStringLiteral("tile0_3"))->forceActiveFocus();
    EXPECT_EQ(focusedName(), QStringLiteral("tvRailItem1"));
    // Three frames (the window draws them as it likes; the deadline is a hang guard).
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            window->update();
            return clock.pendingTimers() == 1u;
        },
        60'000));
    item(QStringLiteral("tile0_3"))->forceActiveFocus();
    EXPECT_EQ(focusedName(), QStringLiteral("tvRailItem1"));
    clock.advanceMs(64);
    EXPECT_FALSE(focus->pinned());
    // Then the page may take focus.
    item(QStringLiteral("tile0_3"))->forceActiveFocus();
    EXPECT_EQ(focusedName(), QStringLiteral("tile0_3"));
}

TEST_F(TvShellGalleryTest, RailListsDestinationsMyListSearchAndSources) {
    ASSERT_TRUE(openShell());
    // Five destinations (no music), my list before settings, search and sources.
    for (int node = 0; node < 8; ++node)
        EXPECT_TRUE(item(QStringLiteral("tvRailItem%1").arg(node))) << node;
    EXPECT_FALSE(item(QStringLiteral("tvRailItem-2"))); // no mini player, no "Now playing"
    const double myList = item(QStringLiteral("tvRailItem5"))->mapToScene(QPointF()).y();
    EXPECT_LT(myList, item(QStringLiteral("tvRailItem4"))->mapToScene(QPointF()).y());
    EXPECT_GT(myList, item(QStringLiteral("tvRailItem3"))->mapToScene(QPointF()).y());
    EXPECT_TRUE(item(QStringLiteral("tvRailItem0"))->property("current").toBool());
    // Nothing focused (the focused item went): an arrow first finds a stop.
    window->contentItem()->forceActiveFocus();
    window->contentItem()->setFocus(false);
    key(Qt::Key_Down);
    EXPECT_TRUE(focusedName().startsWith(QStringLiteral("tvRailItem")) ||
                focusedName().startsWith(QStringLiteral("tile")))
        << focusedName().toStdString();
}

} // namespace
