/*
 * Drives the live list's chips, search bar, toolbar and channel list through real clicks and keys.
 * Each test opens a QML snippet whose handlers append to a log property on the window, and then
 * compares that log with the expected order of reports. State owned by the snippet, such as the
 * current chip, is changed through window properties, followed by settle() so that bindings and
 * layout catch up before anything is read. The platform overrides are set before the window opens
 * and reset after each test.
 */
#include "widget_gallery_fixture.h"

#include "l10n/texts.h"
#include "platform/layout_mode.h"
#include "platform/tv_platform.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// The live list's building blocks in a window, driven by clicks and keys.
class LiveListGalleryTest : public test::WidgetGalleryTest {
protected:
    void SetUp() override {
        WidgetGalleryTest::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
    }
    // The overrides are static and would carry over into later tests, so both are reset to nothing
    // once the base class has finished its own teardown.
    void TearDown() override {
        WidgetGalleryTest::TearDown();
        TvPlatform::setShellOverride(std::nullopt);
        DesktopUi::setEnabledOverride(std::nullopt);
    }
    // Hands the fixture's texts to the snippet, which reaches them as root.texts. Snippets that
    // need no captions use open() directly.
    QQuickWindow *openWithTexts(const QByteArray &body) {
        return open(body, {{QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)}});
    }
    // Reads the log the snippet keeps on its root. A snippet without that property gives an empty
    // list, so tests that compare the log have to declare it.
    QStringList log() const { return window->property("log").toStringList(); }
    // The row must exist, since the found chip is used without a null check.
    bool chipSelected(int row) const {
        return item(QStringLiteral("filterChip:%1").arg(row))->property("selected").toBool();
    }
    void key(Qt::Key k) {
        QTest::keyClick(window.get(), k);
        settle();
    }
    // Sends one key click per character and settles once at the end. Characters go through
    // Latin-1, so use only text within that range.
    void type(const QString &keys) {
        for (const QChar c : keys)
            QTest::keyClick(window.get(), c.toLatin1());
        settle();
    }

    Texts texts;
};

} // namespace

TEST_F(LiveListGalleryTest, FilterChipsReportEveryTapAndMoveByKeys) {
    // The options mix strings with the number 3 to show that values need not be text.
    // String(value) makes the log entries uniform, so the number is logged as "3".
    QQuickWindow *w = open(R"(
    property var log: []
    property var current: "fav"
    FilterChips {
        objectName: "chips"
        width: 600
        options: [{ value: "all", label: "All" }, { value: "fav", label: "Favourites" }, { value: 3, label: "Three" }]
        selectedValue: root.current
        onSelected: function(value) { root.log = root.log.concat([String(value)]) }
    }
)");
    ASSERT_TRUE(w);
    EXPECT_EQ(item(QStringLiteral("chips"))->height(), 34);
    EXPECT_FALSE(chipSelected(0));
    EXPECT_TRUE(chipSelected(1));
    // The selected chip reports again; the row leaves the selection to its owner.
    click(item(QStringLiteral("filterChip:1")));
    // The tap is logged, but nothing here changes root.current, so chip 1 remains the selected
    // one.
    click(item(QStringLiteral("filterChip:0")));
    EXPECT_EQ(log(), (QStringList{"fav", "all"}));
    EXPECT_TRUE(chipSelected(1));

    // A value no chip carries selects none.
    w->setProperty("current", QStringLiteral("recents"));
    settle();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(chipSelected(i)) << i;

    // Keys move along the row and pick the chip in focus.
    w->setProperty("current", QStringLiteral("all"));
    settle();
    // Keys reach the row only once its list has the focus.
    item(QStringLiteral("filterChipsList"))->forceActiveFocus();
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    // Three steps right on a row of three leave the focus on the last chip, where Return reports
    // "3". One step left and Space then report "fav". The log still begins with the two earlier
    // taps.
    key(Qt::Key_Right);
    key(Qt::Key_Return);
    key(Qt::Key_Left);
    key(Qt::Key_Space);
    EXPECT_EQ(log(), (QStringList{"fav", "all", "3", "fav"}));
}

TEST_F(LiveListGalleryTest, CategoryChipsUseTheNamesAsCaptionsAndValues) {
    // Categories are plain strings, so each one serves as both the label shown and the value
    // reported.
    QQuickWindow *w = open(R"(
    property var log: []
    CategoryChips {
        width: 600
        categories: ["News", "Sport", "Kids"]
        selectedCategory: "Sport"
        onSelected: function(value) { root.log = root.log.concat([value]) }
    }
)");
    ASSERT_TRUE(w);
    EXPECT_TRUE(chipSelected(1));
    EXPECT_FALSE(chipSelected(0));
    EXPECT_EQ(item(QStringLiteral("filterChip:2"))->property("label").toString(), u"Kids");
    click(item(QStringLiteral("filterChip:2")));
    EXPECT_EQ(log(), (QStringList{"Kids"}));
}

TEST_F(LiveListGalleryTest, SearchBarClearsThenReportsTheClearAndAnEmptyEdit) {
    QQuickWindow *w = openWithTexts(R"(
    property var log: []
    IptvSearchBar {
        id: bar
        objectName: "bar"
        width: 400
        texts: root.texts
        hintText: "Search channels"
        onEdited: function(text) { root.log = root.log.concat(["edited:" + text]) }
        onCleared: root.log = root.log.concat(["cleared:" + bar.text])
    }
)");
    ASSERT_TRUE(w);
    QQuickItem *bar = item(QStringLiteral("bar"));
    QQuickItem *clear = item(QStringLiteral("searchBarClear"));
    EXPECT_EQ(bar->property("placeholderText").toString(), u"Search channels");
    EXPECT_FALSE(clear->isVisible());
    // The click gives the field the focus; without it the typed keys would go elsewhere.
    click(bar);
    type(QStringLiteral("bb"));
    EXPECT_TRUE(clear->isVisible());
    // One clear gives two reports, first cleared and then an edit with empty text, so a handler
    // for edits alone also learns that the search is gone.
    click(clear);
    // The field is empty by the time either is reported.
    EXPECT_EQ(log(), (QStringList{"edited:b", "edited:bb", "cleared:", "edited:"}));
    EXPECT_TRUE(bar->property("text").toString().isEmpty());
    EXPECT_FALSE(clear->isVisible());
}

TEST_F(LiveListGalleryTest, SearchBarWithoutHandlersStillClears) {
    // Neither texts nor handlers are given, so emptying the field has to happen in the bar itself
    // and not in its owner.
    QQuickWindow *w = open(R"(
    IptvSearchBar { objectName: "bar"; width: 400; text: "news" }
)");
    ASSERT_TRUE(w);
    click(item(QStringLiteral("searchBarClear")));
    EXPECT_TRUE(item(QStringLiteral("bar"))->property("text").toString().isEmpty());
}

TEST_F(LiveListGalleryTest, ToolbarShowsTheCountWhileEmptyAndTheFilterBadgeWhileActive) {
    QQuickWindow *w = openWithTexts(R"(
    property var log: []
    property bool active: false
    IptvToolbar {
        objectName: "toolbar"
        width: 600
        texts: root.texts
        hintText: "Search"
        countText: "1 234"
        filtersActive: root.active
        onEdited: function(text) { root.log = root.log.concat(["edited:" + text]) }
        onCleared: root.log = root.log.concat(["cleared"])
        onFilters: root.log = root.log.concat(["filters"])
    }
)");
    ASSERT_TRUE(w);
    EXPECT_EQ(item(QStringLiteral("toolbar"))->height(), 36);
    QQuickItem *count = item(QStringLiteral("searchBarCount"));
    // The count and the clear button take turns: the count shows while the field is empty, the
    // clear button while it holds text.
    EXPECT_TRUE(count->isVisible());
    EXPECT_EQ(count->property("text").toString(), u"1 234");
    EXPECT_FALSE(item(QStringLiteral("searchBarClear"))->isVisible());
    // Without a phone remote in the app there is no phone button.
    EXPECT_FALSE(item(QStringLiteral("toolbarPhone"))->isVisible());

    EXPECT_FALSE(item(QStringLiteral("toolbarFiltersBadge"))->isVisible());
    const QColor idle = item(QStringLiteral("toolbarFiltersIcon"))->property("color").value<QColor>();
    EXPECT_EQ(idle, QColor(QStringLiteral("#9AA3B2")));
    // filtersActive is bound to this property, so setting it has to show the badge and recolour
    // the icon without reopening the toolbar.
    w->setProperty("active", true);
    settle();
    EXPECT_TRUE(item(QStringLiteral("toolbarFiltersBadge"))->isVisible());
    EXPECT_EQ(item(QStringLiteral("toolbarFiltersIcon"))->property("color").value<QColor>(),
              QColor(QStringLiteral("#E11D48")));
    click(item(QStringLiteral("toolbarFilters")));

    click(item(QStringLiteral("toolbarSearch")));
    type(QStringLiteral("x"));
    EXPECT_FALSE(count->isVisible());
    EXPECT_TRUE(item(QStringLiteral("searchBarClear"))->isVisible());
    click(item(QStringLiteral("searchBarClear")));
    EXPECT_TRUE(count->isVisible());
    // The filter click comes first because it was made before typing. Clearing again reports
    // cleared before the empty edit, as in the search bar on its own.
    EXPECT_EQ(log(), (QStringList{"filters", "edited:x", "cleared", "edited:"}));
}

TEST_F(LiveListGalleryTest, PhoneTextReplacesTheFieldWithTheCaretAtItsEnd) {
    // The override is in place before the window opens, so the toolbar starts out in desktop mode,
    // with the phone button available.
    DesktopUi::setEnabledOverride(true);
    QQuickWindow *w = openWithTexts(R"(
    property var log: []
    property int opened: 0
    IptvToolbar {
        width: 600
        texts: root.texts
        openPhoneRemote: function(onSearch) { root.opened++; onSearch("bbc one") }
        onEdited: function(text) { root.log = root.log.concat([text]) }
    }
)");
    ASSERT_TRUE(w);
    QQuickItem *phone = item(QStringLiteral("toolbarPhone"));
    ASSERT_TRUE(phone->isVisible());
    click(item(QStringLiteral("toolbarSearch")));
    // Text is typed first to show that the phone's text replaces it and is not added to it.
    type(QStringLiteral("news"));
    click(phone);
    EXPECT_EQ(w->property("opened").toInt(), 1);
    QQuickItem *field = item(QStringLiteral("toolbarSearch"));
    EXPECT_EQ(field->property("text").toString(), u"bbc one");
    // "bbc one" has 7 characters, so a caret at 7 is at the end, ready for more typing.
    EXPECT_EQ(field->property("cursorPosition").toInt(), 7);
    EXPECT_EQ(log().last(), u"bbc one");
}

namespace {

// Shared by both channel list tests. The delegates take their size from the list and carry their
// index in the object name, so a test can find a channel and measure where the layout put it. The
// player object has just the one property the list's bottom margin is tested with.
const QByteArray kChannelList = R"(
    property QtObject player: QtObject { property bool isMinimized: false }
    LiveChannelList {
        id: channels
        objectName: "channels"
        anchors.fill: parent
        playback: root.player
        model: 40
        delegate: Rectangle {
            required property int index
            objectName: "channel:" + index
            width: channels.itemWidth
            height: channels.itemHeight
        }
    }
)";

} // namespace

TEST_F(LiveListGalleryTest, ChannelListIsOneColumnWithoutTheRailOutsideTheTvShell) {
    DesktopUi::setEnabledOverride(false);
    QQuickWindow *w = open(kChannelList);
    ASSERT_TRUE(w);
    // Shorter than 600: no rail, however wide.
    w->resize(2000, 500);
    settle();
    QQuickItem *channels = item(QStringLiteral("channels"));
    EXPECT_EQ(channels->property("columns").toInt(), 1);
    ASSERT_TRUE(item(QStringLiteral("liveChannelColumn")));
    // Rows follow each other every 72 px, with no gap in the single column.
    EXPECT_EQ(item(QStringLiteral("channel:1"))->y() - item(QStringLiteral("channel:0"))->y(), 72);
    EXPECT_EQ(item(QStringLiteral("channel:0"))->width(), 2000);
    // No padding given and not the TV shell: nothing kept at the bottom.
    EXPECT_EQ(item(QStringLiteral("liveChannelColumn"))->property("bottomMargin").toDouble(), 0);
}

TEST_F(LiveListGalleryTest, ChannelListSwitchesToAGridByWidthInTheTvShell) {
    DesktopUi::setEnabledOverride(false);
    TvPlatform::setShellOverride(true);
    QQuickWindow *w = open(kChannelList);
    ASSERT_TRUE(w);
    const struct {
        int width;
        // The pairs sit on both sides of the limits at 700 and 1500, so a limit moved by one pixel
        // shows up. The last width leaves a grid of two columns, which the margin checks after the
        // loop rely on.
        int columns;
    } cases[] = {{1499, 3}, {1500, 4}, {699, 1}, {700, 2}};
    for (const auto &c : cases) {
        w->resize(c.width, 900);
        settle();
        // Items are looked up again after each resize, because the list changes between column and
        // grid and earlier pointers may no longer be valid.
        QQuickItem *channels = item(QStringLiteral("channels"));
        EXPECT_EQ(channels->property("columns").toInt(), c.columns) << c.width;
        QQuickItem *first = item(QStringLiteral("channel:0"));
        // Channels fill a row before starting the next, so with 3 columns channel 2 ends the first
        // row and channel 3 starts the second. With one column the first channel is also the end
        // of its row.
        QQuickItem *endOfRow = item(QStringLiteral("channel:%1").arg(c.columns - 1));
        QQuickItem *nextRow = item(QStringLiteral("channel:%1").arg(c.columns));
        ASSERT_TRUE(first && endOfRow && nextRow) << c.width;
        EXPECT_EQ(endOfRow->y(), first->y()) << c.width;
        // The grid leaves 6 px between rows; the single column leaves none.
        EXPECT_EQ(nextRow->y() - first->y(), c.columns > 1 ? 72 + 6 : 72) << c.width;
        EXPECT_LE(endOfRow->x() + endOfRow->width(), c.width) << c.width;
        // The grid exists only while there is more than one column.
        EXPECT_EQ(bool(item(QStringLiteral("liveChannelGrid"))), c.columns > 1) << c.width;
    }
    // Without padding the TV shell keeps the mini player's inset free.
    QQuickItem *view = item(QStringLiteral("liveChannelGrid"));
    EXPECT_EQ(view->property("bottomMargin").toDouble(), 88);
    QObject *player = w->property("player").value<QObject *>();
    // Minimising the player changes the margin of the same view from 88 to 280, so the inset
    // follows the player while the list is open.
    player->setProperty("isMinimized", true);
    settle();
    EXPECT_EQ(view->property("bottomMargin").toDouble(), 280);
}
