/*
 * Checks the one-line summary of a film family's editions, first on the bare model and then on the
 * item inside a window. Both tests feed in the same two-edition layout, built by VodGrouping from
 * two MediaItems, and expect the same wording. The model test reads the text straight after each
 * setter. The window test must settle and polish after each property change before it reads any
 * geometry.
 */
#include "widgets/vod_availability_line.h"

#include "services/iptv/vod_grouping.h"
#include "widget_gallery_fixture.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::WidgetGalleryTest;

namespace {

// Only the title tells the grouping about resolution, so "Up to 4K" in the expected text has to
// come from the "2160p" in a title.
MediaItem availabilityEdition(const char *id, const char *title, const char *audio) {
    MediaItem item(QString::fromLatin1(id), QString::fromLatin1(title),
                   QStringLiteral("http://h/%1.mkv").arg(id), MediaKind::vod, MediaOrigin::iptvM3u);
    item.sourceId = QStringLiteral("s");
    item.audioLanguages = {QString::fromLatin1(audio)};
    return item;
}

// The French edition is passed first while English is the preferred code, so the expected EN/FR
// order is not just the input order.
VodFamilyLayout twoEditions() {
    return VodGrouping::familyLayout(
        {availabilityEdition("fr", "Film 1080p", "fr"), availabilityEdition("en", "Film 2160p", "en")},
        {QStringLiteral("en")});
}

const QString kTwoEditionsLine = QStringLiteral("Audio EN/FR \u00b7 Up to 4K");

} // namespace

TEST(VodAvailabilityLineModel, FollowsTheLayoutAndTheLanguages) {
    VodAvailabilityLineModel model;
    QSignalSpy changed(&model, &VodAvailabilityLineModel::textChanged);
    EXPECT_EQ(model.text(), QString());
    model.setLayout(QVariant::fromValue(twoEditions()));
    EXPECT_EQ(model.text(), kTwoEditionsLine);
    // The preferred languages come first.
    model.setLanguageCodes({QStringLiteral("fr")});
    EXPECT_EQ(model.text(), QStringLiteral("Audio FR/EN \u00b7 Up to 4K"));
    // One signal for the layout and one for the languages; the count is read before the resets
    // below.
    EXPECT_EQ(changed.count(), 2);
    // Anything but a layout says nothing.
    model.setLayout(QStringLiteral("not a layout"));
    EXPECT_EQ(model.text(), QString());
    model.setLayout(QVariant::fromValue(VodFamilyLayout::empty()));
    EXPECT_EQ(model.text(), QString());
}

TEST_F(WidgetGalleryTest, TheAvailabilityLineShowsTheFamilyAndTakesNoRoomWhenEmpty) {
    // `family` has no value at first, so the first checks see the line without a layout.
    QQuickWindow *w = open(R"(
    property var family
    property var codes: ["en"]
    Column {
        width: 600
        Text { objectName: "details"; text: "Details"; font.pixelSize: 16 }
        VodAvailabilityLine { objectName: "line"; width: parent.width; layout: root.family; languageCodes: root.codes }
        Text { objectName: "below"; text: "Below"; font.pixelSize: 16 }
    }
)");
    ASSERT_TRUE(w);
    // The column places its children when the window polishes.
    const auto laidOut = [&] {
        // Settling comes first because the events it delivers can schedule the polish that is then
        // waited for.
        settle();
        if (QQuickTest::qIsPolishScheduled(w)) {
            EXPECT_TRUE(QQuickTest::qWaitForPolish(w));
        }
    };
    laidOut();
    QQuickItem *details = item(QStringLiteral("details"));
    QQuickItem *line = item(QStringLiteral("line"));
    QQuickItem *below = item(QStringLiteral("below"));
    ASSERT_TRUE(details && line && below);
    EXPECT_FALSE(line->isVisible());
    EXPECT_EQ(line->height(), 0);
    EXPECT_EQ(below->y(), details->height());

    w->setProperty("family", QVariant::fromValue(twoEditions()));
    laidOut();
    QQuickItem *text = item(QStringLiteral("vodAvailabilityText"));
    ASSERT_TRUE(text);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(text->property("text").toString(), kTwoEditionsLine);
    // Eight below the content above, the secondary text colour.
    EXPECT_EQ(text->mapToItem(line, QPointF()).y(), 8);
    EXPECT_EQ(text->property("color").value<QColor>(), QColor(0x9A, 0xA3, 0xB2));
    // More than the gap of 8 plus 10, so the height has to include the text itself.
    EXPECT_GT(line->height(), 8 + 10);
    EXPECT_EQ(below->y(), details->height() + line->height());

    // The same `text` pointer is read afterwards, so the text item must survive a change of
    // languages.
    w->setProperty("codes", QStringList{QStringLiteral("fr")});
    laidOut();
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("Audio FR/EN \u00b7 Up to 4K"));

    w->setProperty("family", QVariant::fromValue(VodFamilyLayout::empty()));
    laidOut();
    EXPECT_FALSE(line->isVisible());
    EXPECT_EQ(line->height(), 0);
    EXPECT_EQ(below->y(), details->height());
}
