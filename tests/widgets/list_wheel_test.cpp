/*
 * Checks wheel scrolling twice: first the function that computes the target position, then a real
 * list in a window that receives wheel events. Both expect three rows per notch.
 */
#include "widget_gallery_fixture.h"
#include "widgets/list_wheel.h"

#include <QQuickItem>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::WidgetGalleryTest;

TEST(ListWheel, ANotchMovesThreeRowsATouchpadItsOwnDistanceWithinTheBounds) {
    struct Case {
        const char *name;
        double from;
        QPoint angle;
        QPoint pixels;
        double to;
    };
    // Rows of 72 between 0 and 10 000.
    for (const Case &c :
         {Case{"one notch down", 0, {0, -120}, {}, 216}, Case{"one notch up", 1000, {0, 120}, {}, 784},
          Case{"half a notch of a fine wheel", 0, {0, -60}, {}, 108},
          Case{"touchpad pixels win over its angle", 500, {0, -120}, {0, -30}, 530},
          Case{"past the end", 9950, {0, -240}, {}, 10000}, Case{"before the start", 100, {0, 120}, {}, 0}}) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(wheelScrollTarget(c.from, 0, 10000, c.angle, c.pixels, 72), c.to);
    }
    // Content shorter than the view: nowhere to go.
    EXPECT_DOUBLE_EQ(wheelScrollTarget(0, 0, -200, {0, -120}, {}, 72), 0);
}

TEST_F(WidgetGalleryTest, AWheelNotchScrollsAListByThreeRowsAndLongListsShowAScrollBar) {
    QQuickWindow *w = open(R"(
    ListView {
        id: list
        objectName: "list"
        width: 400; height: 400
        model: 200
        delegate: Rectangle { width: 400; height: 40; color: "#1C1F28" }
        ListWheel { view: list; rowHeight: 40 }
        ScrollBar.vertical: ScrollBar {
            objectName: "bar"
            policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
    }
)");
    ASSERT_TRUE(w);
    QQuickItem *list = item(QStringLiteral("list"));
    ASSERT_TRUE(list);
    // The pixel delta is left empty so that the angle decides, as with a plain mouse wheel. The
    // point (200, 200) lies inside the 400 by 400 list, so the event reaches it.
    const auto wheel = [&](int angle) {
        QWheelEvent event(QPointF(200, 200), w->mapToGlobal(QPointF(200, 200)), QPoint(), QPoint(0, angle),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w, &event);
        settle();
    };
    wheel(-120);
    // Three rows of 40 make 120 per notch, so three notches down reach 360 and one back up gives
    // 240.
    EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), 120);
    wheel(-120);
    wheel(-120);
    EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), 360);
    wheel(120);
    EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), 240);
    QQuickItem *bar = item(QStringLiteral("bar"));
    ASSERT_TRUE(bar);
    // The 200 rows are 8000 high in a view of 400, so the policy turns the bar on.
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GT(bar->width(), 0);
}
