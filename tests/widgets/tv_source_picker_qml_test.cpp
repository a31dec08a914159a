/*
 * Drives the source picker sheet and the filter chip through a QML window, by clicks, keys and
 * object names. The sheet tests open a layer bound to the shared modal host, start the sheet,
 * which hands back a task, and let the window settle before they look up items. They run the task
 * only after a click or key has given the answer, and compare the selection it returns. The chip
 * test needs no modal host: it changes root properties the chip is bound to and reads the
 * resulting look.
 */
#include "widget_gallery_fixture.h"

#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "support/run_task.h"
#include "widgets/tv_source_picker.h"

#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// The source picker sheet and the app-bar chip in a window.
class SourcePickerGalleryTest : public test::WidgetGalleryTest {
protected:
    // The base set-up comes first. Language and modal form are then fixed, because the tests
    // compare English subtitles and expect the sheet form.
    void SetUp() override {
        WidgetGalleryTest::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        host.setFormOverride(AppModalForm::sheet);
    }
    // The shell override is static state that outlives the fixture. It is cleared after each test,
    // also where none was set, so it can't leak into the next one.
    void TearDown() override {
        WidgetGalleryTest::TearDown();
        TvPlatform::setShellOverride(std::nullopt);
    }
    // The host goes in as a QObject pointer under the name that the QML reads as root.host.
    QQuickWindow *openLayer() {
        return open("    AppModalLayer { host: root.host }",
                    {{QStringLiteral("host"), QVariant::fromValue<QObject *>(&host)}});
    }
    // Source n has the id "sn" and the name "Source n", so source(2, 0, 40) is s2 with films and
    // no channels.
    static IptvSource source(int n, std::int64_t channels, std::int64_t films = 0) {
        IptvSource s(QStringLiteral("s%1").arg(n), QStringLiteral("Source %1").arg(n), IptvSourceType::m3u,
                     DateTime());
        s.channelCount = channels;
        s.vodCount = films;
        return s;
    }
    QQuickItem *focused() const { return window->activeFocusItem(); }
    void key(Qt::Key k) {
        QTest::keyClick(window.get(), k);
        settle();
    }
    // Scroll offset of the list; 0 means it stands at its top.
    double listTop() const {
        return item(QStringLiteral("tvSourcePickerList"))->property("contentY").toDouble();
    }

    Texts texts;
};

} // namespace

TEST_F(SourcePickerGalleryTest, AllSourcesShowsTheBlurbAndClosesWithAnEmptySelection) {
    ASSERT_TRUE(openLayer());
    // The empty selection stands for all sources, so the sheet opens with focus on the All chip.
    auto task = showTvSourcePickerSheet(host, texts.table(), {}, {source(1, 10), source(2, 0, 40)});
    settle();
    ASSERT_TRUE(item(QStringLiteral("tvSourcePicker")));
    EXPECT_EQ(focused(), item(QStringLiteral("tvSourcePickerAll")));
    EXPECT_TRUE(item(QStringLiteral("tvSourcePickerBlurb"))->isVisible());
    // All needs no confirmation: OK and the rows stay hidden, and the click on the chip answers by
    // itself.
    EXPECT_FALSE(item(QStringLiteral("tvSourcePickerOk"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("tvSourcePickerFirstSource"))->isVisible());
    click(item(QStringLiteral("tvSourcePickerAll")));
    // The answer is present but empty, which is not the same as std::nullopt.
    EXPECT_EQ(test::runTask(std::move(task)), std::optional<SourceSelection>(SourceSelection{}));
}

TEST_F(SourcePickerGalleryTest, CustomRowsToggleAndOkAnswersTheSelection) {
    ASSERT_TRUE(openLayer());
    // A starting selection opens the sheet in custom mode, with the rows and OK on show.
    auto task = showTvSourcePickerSheet(host, texts.table(), {QStringLiteral("s1"), QStringLiteral("s3")},
                                        {source(1, 10), source(2, 0, 40), source(3, 1)});
    settle();
    EXPECT_EQ(focused(), item(QStringLiteral("tvSourcePickerCustom")));
    EXPECT_TRUE(item(QStringLiteral("tvSourcePickerOk"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("tvSourcePickerBlurb"))->isVisible());
    // Source 2 has no channels: the list starts limited to channels.
    ASSERT_TRUE(item(QStringLiteral("tvSourcePickerScopes"))->isVisible());
    EXPECT_TRUE(item(QStringLiteral("tvSourcePickerLiveScope"))->property("selected").toBool());
    // The first row is looked up by its own object name, the later ones by their position in the
    // list as it is shown, counted from 0.
    QQuickItem *first = item(QStringLiteral("tvSourcePickerFirstSource"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->property("selected").toBool());
    EXPECT_FALSE(item(QStringLiteral("tvSourcePickerRow:2")));
    // With source 2 left out, row 1 is source 3, whose single channel takes the singular.
    EXPECT_EQ(item(QStringLiteral("tvSourcePickerRow:1"))->property("subtitle").toString(), u"1 channel");

    // Without the limit source 2 becomes row 1 and source 3 moves to row 2. The clicks then drop
    // s3 and add s2, which turns s1 and s3 into s1 and s2.
    click(item(QStringLiteral("tvSourcePickerAllScope")));
    ASSERT_TRUE(item(QStringLiteral("tvSourcePickerRow:2")));
    click(item(QStringLiteral("tvSourcePickerRow:2")));
    EXPECT_FALSE(item(QStringLiteral("tvSourcePickerRow:2"))->property("selected").toBool());
    click(item(QStringLiteral("tvSourcePickerRow:1")));
    EXPECT_TRUE(item(QStringLiteral("tvSourcePickerRow:1"))->property("selected").toBool());
    click(item(QStringLiteral("tvSourcePickerOk")));
    EXPECT_EQ(test::runTask(std::move(task)), std::optional<SourceSelection>(SourceSelection{"s1", "s2"}));
}

TEST_F(SourcePickerGalleryTest, ArrowUpOnTheFirstRowReturnsToTheCustomChipAtTheTop) {
    TvPlatform::setShellOverride(true);
    ASSERT_TRUE(openLayer());
    std::vector<IptvSource> sources;
    // The counts run from 6 to 19, so no source is without channels, and fourteen rows are enough
    // to make the list scroll.
    for (int i = 1; i <= 14; ++i)
        sources.push_back(source(i, 5 + i));
    auto task = showTvSourcePickerSheet(host, texts.table(), {QStringLiteral("s4")}, sources);
    settle();
    QQuickItem *custom = item(QStringLiteral("tvSourcePickerCustom"));
    EXPECT_EQ(focused(), custom);
    // Every source has channels: no scope chips, Down goes to the first row.
    EXPECT_FALSE(item(QStringLiteral("tvSourcePickerScopes"))->isVisible());
    key(Qt::Key_Down);
    EXPECT_EQ(focused(), item(QStringLiteral("tvSourcePickerFirstSource")));
    // Focus is on row 0, so 13 steps end on row 13, the last of the 14.
    for (int i = 0; i < 13; ++i)
        key(Qt::Key_Down);
    EXPECT_EQ(focused(), item(QStringLiteral("tvSourcePickerRow:13")));
    EXPECT_GT(listTop(), 0);
    // The last row keeps focus inside the sheet.
    key(Qt::Key_Down);
    key(Qt::Key_Right);
    EXPECT_EQ(focused(), item(QStringLiteral("tvSourcePickerRow:13")));
    for (int i = 0; i < 13; ++i)
        key(Qt::Key_Up);
    EXPECT_EQ(focused(), item(QStringLiteral("tvSourcePickerFirstSource")));
    // One more Up leaves the list for the chip, and the list must be back at offset 0.
    key(Qt::Key_Up);
    EXPECT_EQ(focused(), custom);
    EXPECT_EQ(listTop(), 0);
    // Select on a row toggles it; Up from the chips reaches OK.
    key(Qt::Key_Down);
    // The focused row is source 1, so Return adds s1 to the s4 the sheet started with. The first
    // Up goes back to the chip, the second to OK.
    key(Qt::Key_Return);
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(focused(), item(QStringLiteral("tvSourcePickerOk")));
    key(Qt::Key_Return);
    EXPECT_EQ(test::runTask(std::move(task)), std::optional<SourceSelection>(SourceSelection{"s4", "s1"}));
}

TEST_F(SourcePickerGalleryTest, FilterChipTakesTheSourceColourOrTheAccentWhileActive) {
    // tint is a var so that the cases below can pass an empty value as well as a colour string.
    QQuickWindow *w = open(R"(
    property int taps: 0
    property bool active: true
    property var tint: "#43A047"
    SourceFilterAppBarChip {
        objectName: "chip"
        label: "A rather long source name for a chip"
        active: root.active
        color: root.tint
        onTapped: root.taps++
    }
)");
    ASSERT_TRUE(w);
    const auto colorOf = [&](const char *name, const char *property) {
        return item(QString::fromLatin1(name))->property(property).value<QColor>();
    };
    QQuickItem *label = item(QStringLiteral("sourceFilterChipLabel"));
    // The width is capped at 160; less than implicitWidth means that the text is cut.
    EXPECT_LE(label->width(), 160);
    EXPECT_LT(label->width(), label->implicitWidth()) << "a long name elides";
    EXPECT_EQ(item(QStringLiteral("chip"))->height(), 36);
    // "All sources" in the longer languages is shown whole.
    for (const char *all : {"Todas las fuentes", "Toutes les sources", "Alle Quellen", "Wszystkie źródła"}) {
        item(QStringLiteral("chip"))->setProperty("label", QString::fromUtf8(all));
        EXPECT_DOUBLE_EQ(label->width(), label->implicitWidth()) << all;
    }
    item(QStringLiteral("chip"))
        ->setProperty("label", QStringLiteral("A rather long source name for a chip"));
    // An active chip with a tint shows the dot and wears the tint. Active without a tint, it has
    // no dot and falls back to the accent. Inactive, it ignores the tint and uses neutral colours.
    const struct {
        bool active;
        QVariant tint;
        bool dot;
        QColor label;
        QColor arrow;
        QColor border;
    } cases[] = {
        {true, QStringLiteral("#43A047"), true, QColor("#43A047"), QColor("#43A047"), QColor("#43A047")},
        {true, QVariant(), false, QColor("#E11D48"), QColor("#E11D48"), QColor("#E11D48")},
        {false, QStringLiteral("#43A047"), false, QColor("#F4F5F7"), QColor("#9AA3B2"), QColor("#2A2F3A")},
    };
    for (const auto &c : cases) {
        w->setProperty("active", c.active);
        w->setProperty("tint", c.tint);
        settle();
        EXPECT_EQ(item(QStringLiteral("sourceFilterChipDot"))->isVisible(), c.dot);
        EXPECT_EQ(colorOf("sourceFilterChipLabel", "color"), c.label);
        EXPECT_EQ(colorOf("sourceFilterChipArrow", "color"), c.arrow);
        // border is a grouped property with an object of its own, so its colour takes two reads.
        EXPECT_EQ(item(QStringLiteral("sourceFilterChipFace"))
                      ->property("border")
                      .value<QObject *>()
                      ->property("color")
                      .value<QColor>(),
                  c.border);
    }
    // The last case left the chip inactive, and a tap must still be reported.
    click(item(QStringLiteral("chip")));
    EXPECT_EQ(w->property("taps").toInt(), 1);
}
