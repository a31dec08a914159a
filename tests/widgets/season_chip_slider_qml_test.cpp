// The season chip row in a window under the offscreen platform: the
// selected chip is brought to 0.4 of the row at open and after a change, the
// first season scrolls nothing, the same seasons again keep what was
// revealed, and a tap reports the season. Any QML warning fails the test.
#include "widgets/season_chip_slider.h"
#include "support/run_task.h"
#include "widgets/widget_gallery_fixture.h"

#include <QQuickItem>
#include <chrono>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

class SeasonChipSliderQml : public WidgetGalleryTest {
protected:
    // A row 400 wide of `count` seasons numbered from 1, `selected` chosen.
    QQuickItem *openRow(int count, const QByteArray &selected) {
        const QByteArray body = R"(
    Item {
        id: holder
        objectName: "holder"
        property var picked: null
        width: 400
        height: 44
        SeasonChipSlider {
            objectName: "slider"
            width: 400
            seasons: {
                const out = []
                for (let n = 1; n <= )" +
                                QByteArray::number(count) +
                                R"(; ++n)
                    out.push({ number: n, name: "Season " + n })
                return out
            }
            selectedSeason: )" + selected +
                                R"(
            onSelected: function(number) { holder.picked = number }
        }
    })";
        if (!open(body))
            return nullptr;
        return item(QStringLiteral("slider"));
    }
    QQuickItem *row() { return item(QStringLiteral("seasonChipRow")); }
    QQuickItem *chip(int number) { return item(QStringLiteral("seasonChip:") + QString::number(number)); }
    double contentX() { return row()->property("contentX").toDouble(); }
    // Where the chip's start stands in the visible part of the row.
    double shownAt(int number) { return chip(number)->x() - contentX(); }
    // The offset that puts the chip at 0.4, kept within the row.
    double expectedOffset(int number) {
        QQuickItem *r = row();
        const double leftMargin = r->property("leftMargin").toDouble();
        const double max =
            r->property("contentWidth").toDouble() + r->property("rightMargin").toDouble() - r->width();
        return SeasonChipReveal::alignedOffset(chip(number)->x(), chip(number)->width(), r->width(),
                                               -leftMargin, max);
    }
    bool revealedIs(QQuickItem *slider, int number) {
        return runUntil(
            [&] {
                settle();
                return slider->property("revealedSeason").toInt() == number &&
                       !slider->property("revealPending").toBool();
            },
            10s);
    }
};

} // namespace

TEST_F(SeasonChipSliderQml, TheSelectedChipComesToFourTenthsAtOpenAndAfterAChange) {
    QQuickItem *slider = openRow(12, "3");
    ASSERT_TRUE(slider);
    ASSERT_TRUE(revealedIs(slider, 3));
    const double target = 0.4 * (row()->width() - chip(3)->width());
    EXPECT_GT(contentX(), 0) << "the row scrolled";
    EXPECT_NEAR(shownAt(3), target, 0.5);

    slider->setProperty("selectedSeason", 8);
    ASSERT_TRUE(revealedIs(slider, 8));
    EXPECT_NEAR(contentX(), expectedOffset(8), 0.5);
    EXPECT_NEAR(shownAt(8), 0.4 * (row()->width() - chip(8)->width()), 0.5);

    // The last season: as far as the row goes, the chip wholly in view.
    slider->setProperty("selectedSeason", 12);
    ASSERT_TRUE(revealedIs(slider, 12));
    const double max = row()->property("contentWidth").toDouble() +
                       row()->property("rightMargin").toDouble() - row()->width();
    EXPECT_NEAR(contentX(), max, 0.5);
    EXPECT_GE(shownAt(12), 0);
    EXPECT_LE(shownAt(12) + chip(12)->width(), row()->width() + 0.5);
}

TEST_F(SeasonChipSliderQml, TheFirstOrAMissingSeasonScrollsNothing) {
    for (const QByteArray selected : {QByteArray("1"), QByteArray("40")}) {
        SCOPED_TRACE(selected.toStdString());
        QQuickItem *slider = openRow(12, selected);
        ASSERT_TRUE(slider);
        ASSERT_TRUE(revealedIs(slider, selected.toInt()));
        EXPECT_EQ(contentX(), -row()->property("leftMargin").toDouble());
        window.reset();
        settle();
    }
}

TEST_F(SeasonChipSliderQml, TheSameSeasonsAgainKeepWhatWasRevealed) {
    QQuickItem *slider = openRow(12, "6");
    ASSERT_TRUE(slider);
    ASSERT_TRUE(revealedIs(slider, 6));
    row()->setProperty("contentX", -row()->property("leftMargin").toDouble());

    QVariantList again;
    for (int n = 1; n <= 12; ++n)
        again.append(QVariantMap{{QStringLiteral("number"), n},
                                 {QStringLiteral("name"), QStringLiteral("S%1").arg(n)}});
    slider->setProperty("seasons", again);
    EXPECT_EQ(slider->property("revealedSeason").toInt(), 6);
    EXPECT_FALSE(slider->property("revealPending").toBool()) << "no reveal is scheduled";

    // Other numbers forget it: the chip is brought into view again.
    again.removeLast();
    slider->setProperty("seasons", again);
    EXPECT_TRUE(slider->property("revealPending").toBool());
    ASSERT_TRUE(revealedIs(slider, 6));
    EXPECT_NEAR(contentX(), expectedOffset(6), 0.5);
}

TEST_F(SeasonChipSliderQml, ATapReportsTheSeasonAndCountsItAsRevealed) {
    QQuickItem *slider = openRow(4, "1");
    ASSERT_TRUE(slider);
    ASSERT_TRUE(revealedIs(slider, 1));
    EXPECT_EQ(chip(1)->property("selected").toBool(), true);
    click(chip(3));
    QQuickItem *holder = item(QStringLiteral("holder"));
    ASSERT_TRUE(runUntil(
        [&] {
            settle();
            return holder->property("picked").toInt() == 3;
        },
        10s));
    EXPECT_EQ(slider->property("revealedSeason").toInt(), 3);
    // The row reports; the caller owns the selection.
    EXPECT_EQ(chip(3)->property("selected").toBool(), false);
}

// On a page that scrolls, the page too brings the row to 0.4 of its height.
TEST_F(SeasonChipSliderQml, EnclosingScrollablesBringTheChipIntoViewToo) {
    ASSERT_TRUE(open(R"(
    Flickable {
        objectName: "page"
        width: 400
        height: 300
        contentWidth: 400
        contentHeight: 2000
        SeasonChipSlider {
            objectName: "slider"
            y: 1200
            width: 400
            seasons: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10].map(n => ({ number: n, name: "Season " + n }))
            selectedSeason: 5
        }
    })"));
    QQuickItem *slider = item(QStringLiteral("slider"));
    ASSERT_TRUE(slider);
    ASSERT_TRUE(revealedIs(slider, 5));
    QQuickItem *page = item(QStringLiteral("page"));
    const double chipY = chip(5)->mapToItem(page, QPointF(0, 0)).y();
    EXPECT_NEAR(chipY, 0.4 * (page->height() - chip(5)->height()), 0.5);
    EXPECT_NEAR(shownAt(5), 0.4 * (row()->width() - chip(5)->width()), 0.5);
}

TEST(SeasonChipReveal, OffsetsKeepTheItemAtTheAlignmentWithinTheRow) {
    struct Case {
        double start, extent, view, min, max, expected;
    };
    for (const Case c : {Case{300, 80, 400, -16, 900, 300 - 0.4 * 320}, Case{20, 80, 400, -16, 900, -16},
                         Case{1200, 80, 400, -16, 900, 900}, Case{200, 80, 400, -16, -100, -16}}) {
        EXPECT_DOUBLE_EQ(SeasonChipReveal::alignedOffset(c.start, c.extent, c.view, c.min, c.max), c.expected)
            << c.start << " " << c.max;
    }
}
