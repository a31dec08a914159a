/*
 * Drives TV focus navigation through real QML scenes: tests hand QML text to open(), give one item
 * focus, then step with SpatialNavigator or synthetic key clicks. They look items up by objectName
 * and read back properties such as contentX, lifted or readOnly. Focus changes and bindings are
 * given time with settle() before most reads, so a new step usually needs one too. Reduced motion,
 * directional navigation and the TV shell override are process-wide switches; each test or fixture
 * that sets one puts it back, even when an assertion stops the test early.
 */
#include "widget_gallery_fixture.h"

#include "platform/reduced_motion.h"
#include "platform/tv_platform.h"
#include "screens/tv/tv_focus.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// Two shelves of tiles in horizontal lists inside a window.
class TvFocusGalleryTest : public test::WidgetGalleryTest {
protected:
    // `animationsDisabled` none: the tiles follow the platform's reduced motion.
    QQuickWindow *openShelves(bool lift = false, std::optional<bool> animationsDisabled = false) {
        // Both flags are spliced into the delegate's QML as source text, so they have to be valid
        // QML.
        const QByteArray l = lift ? "true" : "false";
        // With nullopt the spliced line is blank, which leaves the property unassigned and its
        // default in force. Passing false is different: it assigns the property and so overrides
        // that default.
        const QByteArray a = !animationsDisabled ? QByteArray()
                             : *animationsDisabled ? QByteArray("animationsDisabled: true")
                                                   : QByteArray("animationsDisabled: false");
        // Tiles are 200 wide with 20 between them, so tile i starts at 220 * i, and the expected
        // contentX values follow from that. The list's own key navigation is off so that it cannot
        // handle the arrows itself. picks is replaced through concat() because pushing into a QML
        // var array would not signal a change.
        return open("    property var picks: []\n"
                    "    Column {\n"
                    "        y: 40\n"
                    "        spacing: 40\n"
                    "        Repeater {\n"
                    "            model: 2\n"
                    "            ListView {\n"
                    "                id: shelf\n"
                    "                required property int index\n"
                    "                objectName: 'shelf' + index\n"
                    "                width: 1000\n"
                    "                height: 200\n"
                    "                orientation: ListView.Horizontal\n"
                    "                keyNavigationEnabled: false\n"
                    "                clip: true\n"
                    "                spacing: 20\n"
                    "                model: 12\n"
                    "                delegate: TvFocusable {\n"
                    "                    required property int index\n"
                    "                    objectName: 'tile' + shelf.index + '_' + index\n"
                    "                    width: 200\n"
                    "                    height: 200\n"
                    "                    lift: " +
                    l +
                    "\n"
                    "                    " +
                    a +
                    "\n"
                    "                    onSelected: root.picks = root.picks.concat([objectName])\n"
                    "                    Rectangle { anchors.fill: parent; color: '#1C1F28' }\n"
                    "                }\n"
                    "            }\n"
                    "        }\n"
                    "    }\n");
    }
    // Active focus can sit on an item inside a stop, so the stop is looked up from it instead of
    // comparing the active item directly.
    QQuickItem *focusedStop() const { return SpatialNavigator::stopOf(window->activeFocusItem()); }
    QString focusedName() const {
        QQuickItem *f = focusedStop();
        return f ? f->objectName() : QString();
    }
    // Returns what the navigator reported, but only after settling, so a caller can read the new
    // focus and scroll position straight away.
    bool move(SpatialNavigator::Direction d) {
        const bool moved = SpatialNavigator::move(window->activeFocusItem(), d);
        settle();
        return moved;
    }
};

TEST_F(TvFocusGalleryTest, ArrowsWalkARowAndRevealTheNextTileWithAPeek) {
    ASSERT_TRUE(openShelves());
    QQuickItem *shelf = item(QStringLiteral("shelf0"));
    item(QStringLiteral("tile0_0"))->forceActiveFocus();
    settle();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(move(SpatialNavigator::Right));
    // Five steps from tile 0 reach tile 5, which spans 1100 to 1300 in the row, past the 1000 px
    // first shown.
    EXPECT_EQ(focusedName(), QStringLiteral("tile0_5"));
    // Tile 5 ends at 1300 in the row; its peek (200 + 10) shows as well.
    EXPECT_DOUBLE_EQ(shelf->property("contentX").toDouble(), 1300 + 210 - 1000);
    // Back left: the row does not move while the tile and its peek show.
    ASSERT_TRUE(move(SpatialNavigator::Left));
    // Tile 4 spans 880 to 1080. Its peek on the left would start at 880 - 210 = 670, still right
    // of the current offset of 510, so nothing has to scroll.
    EXPECT_DOUBLE_EQ(shelf->property("contentX").toDouble(), 510);
    // Down: the tile of the next shelf under it.
    ASSERT_TRUE(move(SpatialNavigator::Down));
    // Scrolled by 510, tile 4 shows at 370 to 570 with its centre at 470. The second shelf is
    // unscrolled: tile 2 has its centre at 540 and tile 1 at 320, so tile 2 is nearer (70 against
    // 150). The column index is not carried over.
    EXPECT_EQ(focusedName(), QStringLiteral("tile1_2"));
    EXPECT_FALSE(move(SpatialNavigator::Down));
    // Return selects the focused tile.
    QTest::keyClick(window.get(), Qt::Key_Return);
    settle();
    // Comparing the whole list also proves that one key click selects exactly once.
    EXPECT_EQ(window->property("picks").toStringList(), QStringList{QStringLiteral("tile1_2")});
    // Reading order: the next tile of the row, and round to the first.
    ASSERT_TRUE(SpatialNavigator::next(window->contentItem()));
    // next() was given the window's content item, not the focused tile, and still goes on from
    // tile1_2.
    EXPECT_EQ(focusedName(), QStringLiteral("tile1_3"));
}

TEST_F(TvFocusGalleryTest, RowEndClampsWithoutAPeek) {
    ASSERT_TRUE(openShelves());
    QQuickItem *shelf = item(QStringLiteral("shelf0"));
    item(QStringLiteral("tile0_0"))->forceActiveFocus();
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(move(SpatialNavigator::Right));
    EXPECT_EQ(focusedName(), QStringLiteral("tile0_11"));
    // The row is 2620 wide, so the offset can reach 1620 at most. Tile 11 ends at 2620, and a 210
    // peek would ask for 1830, hence the clamp.
    EXPECT_DOUBLE_EQ(shelf->property("contentX").toDouble(), 12 * 200 + 11 * 20 - 1000);
}

TEST_F(TvFocusGalleryTest, PosterLiftShowsACopyAboveTheRowUnlessMotionIsReduced) {
    ASSERT_TRUE(openShelves(true));
    QQuickItem *tile = item(QStringLiteral("tile0_1"));
    EXPECT_FALSE(tile->property("lifted").toBool());
    tile->forceActiveFocus();
    settle();
    EXPECT_TRUE(tile->property("lifted").toBool());
    QQuickItem *copy = nullptr;
    // The copy is not a child of the tile, so the whole scene is searched. Hidden items of the
    // same name are skipped, because only a copy on show counts. Its place is then compared in
    // scene coordinates, since position() is relative to the copy's own parent.
    for (QQuickItem *i : allItems())
        if (i->objectName() == QStringLiteral("tvLiftCopy") && i->isVisible())
            copy = i;
    ASSERT_TRUE(copy);
    // The copy sits where the tile is, drawn outside the row's clip.
    EXPECT_EQ(copy->parentItem()->mapToScene(copy->position()), tile->mapToScene(QPointF(0, 0)));
    EXPECT_NE(copy->parentItem(), tile);
    ASSERT_TRUE(move(SpatialNavigator::Right));
    EXPECT_FALSE(tile->property("lifted").toBool());
    EXPECT_TRUE(item(QStringLiteral("tile0_2"))->property("lifted").toBool());

    // Destroying the window leaves the tile pointer dangling, so tiles are looked up again after
    // each reopening.
    window.reset();
    settle();
    ASSERT_TRUE(openShelves(true, true));
    item(QStringLiteral("tile0_1"))->forceActiveFocus();
    settle();
    EXPECT_FALSE(item(QStringLiteral("tile0_1"))->property("lifted").toBool());

    // The platform's reduced motion reaches tiles that are not told otherwise:
    // no lift, and the ring and scale jump.
    window.reset();
    settle();
    // Set before the shelves open, so the tiles are created with motion already reduced.
    ReducedMotion::instance().setReduced(true);
    // A failed ASSERT returns from the test at once. The destructor still runs then, so the
    // reduced setting cannot leak into later tests.
    struct Reset {
        ~Reset() { ReducedMotion::instance().resetForTesting(); }
    } reset;
    ASSERT_TRUE(openShelves(true, std::nullopt));
    tile = item(QStringLiteral("tile0_1"));
    tile->forceActiveFocus();
    settle();
    EXPECT_FALSE(tile->property("lifted").toBool());
    EXPECT_EQ(tile->property("ringMs").toInt(), 0);
    ReducedMotion::instance().setReduced(false);
    ASSERT_TRUE(move(SpatialNavigator::Right));
    EXPECT_TRUE(item(QStringLiteral("tile0_2"))->property("lifted").toBool());
    // This is the same tile that reported 0 above, in the same window: the duration follows the
    // platform setting live, without rebuilding the scene.
    EXPECT_EQ(tile->property("ringMs").toInt(), 120);
}

TEST_F(TvFocusGalleryTest, HeaderActionIsReachedOnlyFromNearbyFocus) {
    ASSERT_TRUE(open("    Item {\n"
                     "        TvFocus.scope: true\n"
                     "        anchors.fill: parent\n"
                     "        TvFocusable { objectName: 'star'; headerAction: true; x: 40; y: 20; width: 40; "
                     "height: 40 }\n"
                     "        TvFocusable { objectName: 'near'; x: 40; y: 100; width: 200; height: 120 }\n"
                     "        TvFocusable { objectName: 'far'; x: 40; y: 420; width: 200; height: 120 }\n"
                     "        TvFocusable { objectName: 'below'; x: 40; y: 600; width: 200; height: 100 }\n"
                     "    }\n"));
    item(QStringLiteral("far"))->forceActiveFocus();
    settle();
    // From 360 px below, Up skips the header and lands on the tile above.
    ASSERT_TRUE(move(SpatialNavigator::Up));
    // The header action ends at y 60 and this tile starts at 420, a gap of 360, which is too far.
    // The near tile ends at 220, only 200 away.
    EXPECT_EQ(focusedName(), QStringLiteral("near"));
    ASSERT_TRUE(move(SpatialNavigator::Up));
    // From the near tile the gap is 100 - 60 = 40, so the header action now accepts focus.
    EXPECT_EQ(focusedName(), QStringLiteral("star"));
    // A disabled stop is passed over.
    item(QStringLiteral("near"))->setEnabled(false);
    ASSERT_TRUE(move(SpatialNavigator::Down));
    // The distance limit applies to moves onto a header action, not away from it: this step down
    // covers the same 360 px that was refused going up.
    EXPECT_EQ(focusedName(), QStringLiteral("far"));
}

// A disabled tile takes no focus, except under directional navigation (a
// gamepad on a desktop window), where focus rests on it and it still does
// nothing.
TEST_F(TvFocusGalleryTest, ADisabledTileTakesFocusOnlyUnderDirectionalNavigation) {
    ASSERT_TRUE(open("    property var picks: []\n"
                     "    Row {\n"
                     "        TvFocus.scope: true\n"
                     "        spacing: 20\n"
                     "        Repeater {\n"
                     "            model: 3\n"
                     "            TvFocusable {\n"
                     "                required property int index\n"
                     "                objectName: 'tile' + index\n"
                     "                width: 200; height: 200\n"
                     "                disabled: index === 1\n"
                     "                onSelected: root.picks = root.picks.concat([objectName])\n"
                     "            }\n"
                     "        }\n"
                     "    }\n"));
    struct Reset {
        // The mode is static, so it is restored by a destructor that also runs when an ASSERT
        // leaves the test early.
        ~Reset() { TvNavigationMode::setDirectional(false); }
    } reset;
    QQuickItem *disabled = item(QStringLiteral("tile1"));
    item(QStringLiteral("tile0"))->forceActiveFocus();
    settle();
    ASSERT_TRUE(move(SpatialNavigator::Right));
    EXPECT_EQ(focusedName(), QStringLiteral("tile2"));
    disabled->forceActiveFocus();
    // Asking for focus directly must fail as well, not just the arrow moves that pass the tile
    // over.
    EXPECT_FALSE(disabled->hasActiveFocus());
    EXPECT_LT(disabled->childItems().first()->opacity(), 1.0) << "it looks disabled";

    TvNavigationMode::setDirectional(true);
    settle();
    EXPECT_TRUE(SpatialNavigator::canTakeFocus(disabled));
    item(QStringLiteral("tile2"))->forceActiveFocus();
    settle();
    ASSERT_TRUE(move(SpatialNavigator::Left));
    // The same tile that was skipped a moment ago is now the next stop to the left.
    EXPECT_EQ(focusedName(), QStringLiteral("tile1"));
    // Three ways to use the tile are tried in turn: the key, a click at its centre and a direct
    // call of activate(). None may add to picks.
    QTest::keyClick(window.get(), Qt::Key_Return);
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, disabled->mapToScene(QPointF(100, 100)).toPoint());
    QVariant used;
    QMetaObject::invokeMethod(disabled, "activate", Q_RETURN_ARG(QVariant, used));
    settle();
    EXPECT_TRUE(window->property("picks").toStringList().isEmpty());
    ASSERT_TRUE(move(SpatialNavigator::Left));
    // The control case: the same key on an enabled neighbour does select, so the empty list above
    // was not caused by keys failing to arrive.
    QTest::keyClick(window.get(), Qt::Key_Return);
    settle();
    EXPECT_EQ(window->property("picks").toStringList(), QStringList{QStringLiteral("tile0")});

    // Back to the keyboard: the focus cannot rest on it any more.
    TvNavigationMode::setDirectional(false);
    settle();
    // Focus is on tile0 here, so the step right that follows has to cross the disabled tile again.
    EXPECT_FALSE(disabled->isEnabled());
    ASSERT_TRUE(move(SpatialNavigator::Right));
    EXPECT_EQ(focusedName(), QStringLiteral("tile2"));
}

} // namespace

namespace {

// A TV form: two text fields, a disabled one and a button.
class TvFormGalleryTest : public test::WidgetGalleryTest {
protected:
    void SetUp() override {
        // The override goes in before the base set-up and comes out after the base tear-down, so
        // it holds for as long as the base fixture's window exists.
        TvPlatform::setShellOverride(true);
        WidgetGalleryTest::SetUp();
    }
    void TearDown() override {
        WidgetGalleryTest::TearDown();
        TvPlatform::setShellOverride(std::nullopt);
    }
    void key(Qt::Key k) {
        QTest::keyClick(window.get(), k);
        settle();
    }
    void type(const char *text) {
        // Sends one click per character, so the text must be plain ASCII, and settles once at the
        // end.
        for (const char *c = text; *c; ++c)
            QTest::keyClick(window.get(), *c);
        settle();
    }
};

TEST_F(TvFormGalleryTest, ArrowsCrossTheFormAndOnlySelectEdits) {
    ASSERT_TRUE(open("    TvShellShortcuts { anchors.fill: parent\n"
                     "    Column {\n"
                     "        x: 40; y: 40; spacing: 20\n"
                     "        KivoTextField { objectName: 'name'; width: 400 }\n"
                     "        KivoTextField { objectName: 'host'; width: 400 }\n"
                     "        KivoTextField { objectName: 'locked'; width: 400; enabled: false }\n"
                     "        TvFocusable { objectName: 'save'; width: 200; height: 48 }\n"
                     "    }\n"
                     "    }\n"));
    QQuickItem *name = item(QStringLiteral("name"));
    QQuickItem *host = item(QStringLiteral("host"));
    name->forceActiveFocus();
    settle();
    // The arrows move on without editing anything.
    key(Qt::Key_Down);
    EXPECT_TRUE(host->hasActiveFocus());
    // Focus alone leaves the field read-only. Editing is a separate state that needs the select
    // key.
    EXPECT_TRUE(host->property("readOnly").toBool());
    key(Qt::Key_Down); // the disabled field is passed over
    EXPECT_TRUE(item(QStringLiteral("save"))->hasActiveFocus());
    QTest::keyClick(window.get(), Qt::Key_Up);
    settle();
    EXPECT_TRUE(host->hasActiveFocus());
    type("ab");
    settle();
    // The field had focus while the letters were typed, so it is the read-only state that kept
    // them out.
    EXPECT_EQ(host->property("text").toString(), QString());
    // Select edits: the keys type, the arrows move the cursor.
    key(Qt::Key_Return);
    EXPECT_FALSE(host->property("readOnly").toBool());
    type("tv");
    key(Qt::Key_Left);
    settle();
    EXPECT_EQ(host->property("text").toString(), QStringLiteral("tv"));
    // Left was used up by the cursor. Had it been treated as navigation, focus could have left the
    // field.
    EXPECT_TRUE(host->hasActiveFocus());
    // Back ends editing and keeps focus; a second back is left to the screen.
    key(Qt::Key_Escape);
    EXPECT_TRUE(host->property("readOnly").toBool());
    EXPECT_TRUE(host->hasActiveFocus());
    // A disabled field never edits, even when asked (a tap).
    QQuickItem *locked = item(QStringLiteral("locked"));
    // Calls the field's state object directly, bypassing keys and focus, so the refusal has to
    // come from the state itself.
    QMetaObject::invokeMethod(locked->property("fieldState").value<QObject *>(), "beginEditing");
    settle();
    EXPECT_TRUE(locked->property("readOnly").toBool());
}

} // namespace

namespace {

TEST_F(TvFocusGalleryTest, CornerMiniPlayerLeavesTheFocusedTile) {
    ASSERT_TRUE(open("    Item {\n"
                     "        id: area\n"
                     "        width: 1000; height: 600\n"
                     "        TvFocusable { objectName: 'under'; x: 700; y: 430; width: 200; height: 120 }\n"
                     "        TvFocusable { objectName: 'clear'; x: 400; y: 200; width: 100; height: 100 }\n"
                     "        TvFocusable { objectName: 'big'; width: 900; height: 500 }\n"
                     "        TvCornerMiniPlayer {\n"
                     "            objectName: 'corner'\n"
                     "            anchors.fill: parent\n"
                     "            margin: 8\n"
                     "            animationsDisabled: true\n"
                     "            Rectangle {\n"
                     "                width: 320; height: 180; color: '#1C1F28'\n"
                     "                TvFocusable { objectName: 'bar'; width: 100; height: 40 }\n"
                     "            }\n"
                     "        }\n"
                     "    }\n"));
    QQuickItem *corner = item(QStringLiteral("corner"));
    const auto at = [&] { return corner->property("cornerName").toString(); };
    // With margin 8 the 320 x 180 player covers x 672 to 992 and y 412 to 592 in this corner. That
    // overlaps 'under' (700 to 900, 430 to 550) but not 'clear' (400 to 500, 200 to 300).
    EXPECT_EQ(at(), QStringLiteral("TvMiniPlayerCorner.bottomRight"));
    item(QStringLiteral("clear"))->forceActiveFocus();
    settle();
    EXPECT_EQ(at(), QStringLiteral("TvMiniPlayerCorner.bottomRight"));
    // A focused tile under it: the first clear corner.
    item(QStringLiteral("under"))->forceActiveFocus();
    settle();
    // At bottom left the player spans x 8 to 328, well clear of the tile that starts at 700.
    EXPECT_EQ(at(), QStringLiteral("TvMiniPlayerCorner.bottomLeft"));
    QQuickItem *host = item(QStringLiteral("tvMiniPlayerHost"));
    EXPECT_DOUBLE_EQ(host->x(), 8);
    EXPECT_DOUBLE_EQ(host->y(), 600 - 8 - 180);
    // Focus inside the mini player keeps it there.
    item(QStringLiteral("bar"))->forceActiveFocus();
    settle();
    // The bar lies within the player's own rectangle, so treating it like any other focused tile
    // would make the player dodge itself.
    EXPECT_EQ(at(), QStringLiteral("TvMiniPlayerCorner.bottomLeft"));
    // A focused item over 40 % of the area: bottom right.
    item(QStringLiteral("big"))->forceActiveFocus();
    settle();
    // 'big' covers 900 x 500 of 1000 x 600, which is 75 %, and it overlaps the player in all four
    // corners, so there is no clear one to choose.
    EXPECT_EQ(at(), QStringLiteral("TvMiniPlayerCorner.bottomRight"));
}

} // namespace

// A form of plain controls (no focus stops): the arrows follow the focus
// chain by direction, past a neighbour on the same line, and stop at the
// ends instead of wrapping.
TEST_F(TvFocusGalleryTest, ChainMovesCrossAFormOfPlainControlsWithoutWrapping) {
    // The buttons state their focus policy so that they join the focus chain whatever default the
    // style gives them. The hidden one sits between the combo box and Save to prove that it is
    // passed over in both directions.
    ASSERT_TRUE(open("    Column {\n"
                     "        x: 40\n"
                     "        y: 40\n"
                     "        spacing: 12\n"
                     "        TextField { objectName: 'name'; width: 400 }\n"
                     "        Row {\n"
                     "            spacing: 8\n"
                     "            Button { objectName: 'url'; text: 'URL'; focusPolicy: Qt.StrongFocus }\n"
                     "            Button { objectName: 'file'; text: 'File'; focusPolicy: Qt.StrongFocus }\n"
                     "        }\n"
                     "        ComboBox { objectName: 'guide'; width: 400; model: ['a', 'b'] }\n"
                     "        Button { objectName: 'hidden'; visible: false; focusPolicy: Qt.StrongFocus }\n"
                     "        Button { objectName: 'save'; text: 'Save'; focusPolicy: Qt.StrongFocus }\n"
                     "    }\n"));
    const auto focused = [&] { return window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString(); };
    const auto chain = [&](SpatialNavigator::Direction d) {
        // Uses moveInChain() instead of the fixture's move(), because these controls are not focus
        // stops.
        const bool moved = SpatialNavigator::moveInChain(window->activeFocusItem(), d);
        settle();
        return moved;
    };
    item(QStringLiteral("name"))->forceActiveFocus();
    settle();
    ASSERT_EQ(focused(), QStringLiteral("name"));
    EXPECT_FALSE(chain(SpatialNavigator::Up)); // the chain's wrap to Save lies below
    EXPECT_EQ(focused(), QStringLiteral("name"));
    ASSERT_TRUE(chain(SpatialNavigator::Down));
    EXPECT_EQ(focused(), QStringLiteral("url"));
    ASSERT_TRUE(chain(SpatialNavigator::Right));
    EXPECT_EQ(focused(), QStringLiteral("file"));
    // Down from File skips nothing below it but the hidden button.
    ASSERT_TRUE(chain(SpatialNavigator::Down));
    EXPECT_EQ(focused(), QStringLiteral("guide"));
    ASSERT_TRUE(chain(SpatialNavigator::Down));
    // The hidden button comes next in the chain after the combo box, and this step goes past it.
    EXPECT_EQ(focused(), QStringLiteral("save"));
    // After Save the chain wraps to the name field, which lies above, so Down refuses it. Right
    // finds nothing on Save's line either, and focus stays put.
    EXPECT_FALSE(chain(SpatialNavigator::Down));
    EXPECT_FALSE(chain(SpatialNavigator::Right));
    EXPECT_EQ(focused(), QStringLiteral("save"));
    ASSERT_TRUE(chain(SpatialNavigator::Up));
    EXPECT_EQ(focused(), QStringLiteral("guide"));
}
