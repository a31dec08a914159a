/*
 * Loads two segment bars and checks that the selection belongs to their owner. A key press on a
 * segment only reports the pick; the chosen segment changes once the owner's property does. The
 * widths are checked too, for two labels and for a single one.
 */
#include "widget_gallery_fixture.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

class TvSegmentBarGalleryTest : public test::WidgetGalleryTest {};

} // namespace

namespace {

TEST_F(TvSegmentBarGalleryTest, ShowsTheOwnersSelection) {
    // onSelect only appends to picked and leaves current alone, so a reported pick can be told
    // from a changed selection.
    ASSERT_TRUE(open("    property var picked: []\n"
                     "    property int current: 1\n"
                     "    TvSegmentBar {\n"
                     "        objectName: 'two'\n"
                     "        width: 400\n"
                     "        labels: ['Films', 'Series']\n"
                     "        selectedIndex: root.current\n"
                     "        animationsDisabled: true\n"
                     "        onSelect: (i) => root.picked = root.picked.concat([i])\n"
                     "    }\n"
                     "    TvSegmentBar { objectName: 'one'; y: 100; width: 300; labels: ['Only'] }\n"));
    QQuickItem *two = item(QStringLiteral("two"));
    QQuickItem *first = nullptr, *second = nullptr;
    // Segment names can repeat between the bars, so only descendants of the two-label bar count.
    for (QQuickItem *i : allItems()) {
        if (!two->isAncestorOf(i))
            continue;
        if (i->objectName() == QStringLiteral("tvSegment0"))
            first = i;
        if (i->objectName() == QStringLiteral("tvSegment1"))
            second = i;
    }
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->property("chosen").toBool());
    EXPECT_TRUE(second->property("chosen").toBool());
    // Two segments and a gap of 8 fill the 400: each is 196 wide, and the second starts 204 after
    // the first.
    EXPECT_DOUBLE_EQ(first->width(), (400 - 8) / 2.0);
    EXPECT_DOUBLE_EQ(second->x() - first->x(), first->width() + 8);
    first->forceActiveFocus();
    QTest::keyClick(window.get(), Qt::Key_Return);
    settle();
    EXPECT_EQ(window->property("picked").toList(), QVariantList{0});
    // The look follows the owner only.
    EXPECT_TRUE(second->property("chosen").toBool());
    // The binding on root.current updates at once, so no settle() is needed before the check.
    window->setProperty("current", 0);
    EXPECT_TRUE(first->property("chosen").toBool());

    // One label: one full-width segment.
    QQuickItem *one = item(QStringLiteral("one"));
    int segments = 0;
    // The pill's name has the same prefix, so it is left out of the count by name.
    for (QQuickItem *i : allItems())
        if (one->isAncestorOf(i) && i->objectName().startsWith(QStringLiteral("tvSegment")) &&
            i->objectName() != QStringLiteral("tvSegmentPill")) {
            ++segments;
            EXPECT_DOUBLE_EQ(i->width(), 300);
        }
    EXPECT_EQ(segments, 1);
}

} // namespace
