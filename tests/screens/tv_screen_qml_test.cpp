/*
 * Builds the live TV screen from QML in an offscreen window and works it with mouse and keys, as a
 * user at a desktop or a TV would. Each test seeds a library, calls open(), then takes the view
 * model from screenModel() and looks up visible items by object name through item(). Lists and
 * filters settle over several turns of the event loop, so tests wait with runUntil() before they
 * look at rows, and call settle() after a click or a key. Items are made and dropped as the views
 * change, so a lookup holds only for the moment it is made. The later tests cover focus movement,
 * right-to-left layout and the reuse of built rows.
 */
#include "live_tv_fixture.h"
#include "providers/library/live/library_live.h"
#include "widgets/widget_gallery_fixture.h"

#include "platform/layout_mode.h"
#include "platform/tv_platform.h"

#include "screens/tv/live_tv_rows.h"

#include <QCoreApplication>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <functional>

using namespace kivo;
using namespace kivo::test;

namespace {

// The live TV screen in a real window under the offscreen platform over a
// seeded library; any QML warning fails the test.
class TvScreenQmlTest : public QmlWindowTestOn<LiveTvFixture> {
protected:
    void SetUp() override {
        QmlWindowTestOn<LiveTvFixture>::SetUp();
        // Pins the modals to one form, so the tests don't depend on which form the window's size
        // would pick.
        modals.setFormOverride(AppModalForm::dialog);
    }
    // `mirrored`: laid out right to left, as the window lays out Arabic.
    QQuickWindow *open(bool mirrored = false) {
        // Must come first: the component below is given `actions` as an initial property.
        makeActions();
        const QByteArray text = R"(
import QtQuick
import QtQuick.Controls
import Kivo
ApplicationWindow {
    id: root
    width: 1100
    height: 720
    visible: true
    property bool mirrored: false
    LayoutMirroring.enabled: mirrored
    LayoutMirroring.childrenInherit: true
    required property QtObject texts
    required property QtObject library
    required property QtObject actions
    required property QtObject modals
    TvScreen {
        objectName: "screen"
        anchors.fill: parent
        texts: root.texts
        library: root.library
        actions: root.actions
    }
    AppModalLayer { host: root.modals; motionMs: 0 }
}
)";
        // The same text goes to disk and to the component, so the component's URL names a file
        // that exists and warnings point to a real place.
        const QString path = dir.filePath(QStringLiteral("TvWindow.qml"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        QQmlComponent component(&engine);
        component.setData(text, QUrl::fromLocalFile(path));
        EXPECT_FALSE(component.isError()) << component.errorString().toStdString();
        // The root's `required` properties must have values while the object is being created;
        // setting them afterwards would be too late and creation would fail.
        QObject *object = component.createWithInitialProperties({
            {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
            {QStringLiteral("library"), QVariant::fromValue<QObject *>(lib)},
            {QStringLiteral("actions"), QVariant::fromValue<QObject *>(actions.get())},
            {QStringLiteral("modals"), QVariant::fromValue<QObject *>(&modals)},
            {QStringLiteral("mirrored"), mirrored},
        });
        EXPECT_TRUE(object) << component.errorString().toStdString();
        // Stays null when creation failed or the root is not a window. The function then returns
        // null, which callers catch with ASSERT_TRUE(open()).
        window.reset(qobject_cast<QQuickWindow *>(object));
        // As the program's application engine does, the window paces
        // asynchronous creation between its frames.
        if (window && !engine.incubationController())
            engine.setIncubationController(window->incubationController());
        if (window) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        }
        settle();
        return window.get();
    }
    // Gives null when the screen is not visible or its `viewModel` is of another type, so callers
    // check it before use.
    LiveTvViewModel *screenModel() {
        QQuickItem *screen = item(QStringLiteral("screen"));
        return screen ? qobject_cast<LiveTvViewModel *>(screen->property("viewModel").value<QObject *>()) : nullptr;
    }
    // The visible item of that name in the window.
    QQuickItem *item(const QString &name) const {
        // Searches depth first and returns the first match. A hidden item of the right name is not
        // returned, yet its children are still searched. Names such as the star's repeat in each
        // row, so for those the tests search inside one row instead.
        QQuickItem *found = nullptr;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
            for (QQuickItem *child : i->childItems()) {
                if (found)
                    return;
                if (child->objectName() == name && child->isVisible())
                    found = child;
                else
                    walk(child);
            }
        };
        // Begins one level above the content item when it has a parent, so that items beside the
        // content are found too.
        walk(window->contentItem()->parentItem() ? window->contentItem()->parentItem() : window->contentItem());
        return found;
    }
    void click(QQuickItem *target) {
        ASSERT_TRUE(target);
        // The centre is mapped to scene coordinates, which are the window's own, so the click
        // lands right wherever the item sits in the tree.
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        settle();
    }

};

TEST_F(TvScreenQmlTest, ChannelsTabListsRowsAndATapPlaysTheChannel) {
    seededLibrary();
    ASSERT_TRUE(open());
    LiveTvViewModel *tv = screenModel();
    ASSERT_TRUE(tv);
    EXPECT_EQ(tv->tabIndex(), 1);
    // The model is ready only when its list matches the present choice and no filter is still at
    // work; checking just one of them could catch an old list.
    ASSERT_TRUE(runUntil([&] { return tv->listCurrent() && !tv->filterRunning(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(runUntil([&] { return item(QStringLiteral("tvShelves")) != nullptr; })) << "For you shows shelves";
    ASSERT_TRUE(item(QStringLiteral("tvChips")));
    // Two sources to choose from: the chip opens the source picker.
    click(item(QStringLiteral("tvSourceChip")));
    ASSERT_TRUE(runUntil([&] { return modals.rowCount() == 1; }));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return modals.rowCount() == 0; }));
    // Escape closes the picker without a choice, so the source filter is still empty.
    EXPECT_TRUE(tv->sourceIds().isEmpty());

    tv->selectChip(LiveTvViewModel::kChipAll);
    ASSERT_TRUE(runUntil([&] { return tv->listCurrent() && !tv->filterRunning(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(runUntil([&] { return item(QStringLiteral("tvChannelRow:0")) != nullptr; }));
    // The "all" chip swaps the shelves for one plain list, where row 0 is the first of channels().
    EXPECT_FALSE(item(QStringLiteral("tvShelves")));
    EXPECT_EQ(item(QStringLiteral("tvChannelRow:0"))->height(), 72);

    click(item(QStringLiteral("tvChannelRow:0")));
    ASSERT_TRUE(runUntil([&] { return !pushes.isEmpty(); }));
    EXPECT_EQ(pushes[0].first, u"/player");
    ASSERT_TRUE(pushes[0].second);
    // The list may be sorted or filtered, so the expected channel is read from the model and not
    // from the seeded order.
    EXPECT_EQ(pushes[0].second->id, tv->channels().front().id);

    // The star marks the channel as a favourite.
    QQuickItem *star = nullptr;
    // Looks only below row 0, since other rows have a star of the same name. The walk goes on
    // after a match, but the first star found is kept.
    std::function<void(QQuickItem *)> find = [&](QQuickItem *i) {
        for (QQuickItem *c : i->childItems()) {
            if (!star && c->objectName() == u"tvStar" && c->isVisible())
                star = c;
            find(c);
        }
    };
    find(item(QStringLiteral("tvChannelRow:0")));
    click(star);
    ASSERT_TRUE(runUntil([&] { return lib->live().pins().isFavoriteChannel(tv->channels().front()); }));
}

// A new set of shelves is not built in the turn that brings it: the window
// goes on drawing while its rows are made between frames, and then every
// row of the new set stands where the old one stood.
TEST_F(TvScreenQmlTest, NewShelvesBuildTheirRowsBetweenFrames) {
    seededLibrary();
    ASSERT_TRUE(open());
    LiveTvViewModel *tv = screenModel();
    ASSERT_TRUE(tv);
    ASSERT_TRUE(
        runUntil([&] { return tv->listCurrent() && !tv->filterRunning(); }, std::chrono::seconds(20)));
    // Collects the items themselves and not their names: a row that was built again has the same
    // name but is another object, and that difference is what this test measures.
    const auto builtRows = [&] {
        QSet<QQuickItem *> out;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
            for (QQuickItem *c : i->childItems()) {
                if (c->objectName().startsWith(u"tvChannelRow:") && c->isVisible())
                    out.insert(c);
                walk(c);
            }
        };
        if (QQuickItem *shelves = item(QStringLiteral("tvShelves")))
            walk(shelves);
        return out;
    };
    // The channel rows' places the view has laid out (each a loader of a row's height).
    const auto shelfDelegates = [&] {
        qsizetype n = 0;
        if (QQuickItem *shelves = item(QStringLiteral("tvShelves")))
            if (auto *content = shelves->property("contentItem").value<QQuickItem *>())
                for (QQuickItem *c : content->childItems())
                    n += c->inherits("QQuickLoader") && c->isVisible() && c->height() == 72 ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(runUntil([&] {
        return item(QStringLiteral("tvShelves")) != nullptr && builtRows().size() >= 2;
    })) << "For you shows its rows";
    // Every row the view lays out is built before the change.
    ASSERT_TRUE(runUntil([&] {
        const QSet<QQuickItem *> now = builtRows();
        return !now.isEmpty() && now.size() == shelfDelegates();
    }));
    const QSet<QQuickItem *> before = builtRows();

    // The same shelves again (a sync that changed none of them): every row stays as it was built.
    const std::vector<LiveTvRows::Row> again = tv->rows().rows();
    tv->rows().setShelves(again);
    // A few turns of the event loop, so that a rebuild put off until later would show up before
    // the comparison.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(builtRows(), before) << "kept rows were built again";

    // Shelves that share no row: built between frames, none in the turn of the change.
    std::vector<LiveTvRows::Row> other = again;
    // A new shelf id makes each row count as a different one while number, order and content stay
    // the same. The view can reuse nothing, yet must end with as many rows as before.
    for (LiveTvRows::Row &row : other)
        row.shelfId += QStringLiteral("-next");
    tv->rows().setShelves(other);
    // No event has been processed since setShelves(), so a new item here could only have been made
    // inside that call, which would hold up the window's drawing.
    EXPECT_TRUE((builtRows() - before).isEmpty()) << "rows were built in the turn of the change";
    // Both sizes are needed. With 6 rows before, 6 new ones alone could still stand beside old
    // ones; a total of 6 as well shows that the old ones are gone.
    ASSERT_TRUE(runUntil([&] {
        const QSet<QQuickItem *> now = builtRows();
        return (now - before).size() == before.size() && now.size() == before.size();
    }));
    for (QQuickItem *row : builtRows())
        EXPECT_EQ(row->height(), 72);
}

TEST_F(TvScreenQmlTest, NoSourcesShowsTheEmptyTextAndTheFiltersSheetOpens) {
    lib = &makeLibrary();
    lib->catalog = makeSharedList<MediaItem>();
    // With the sources known and loading off, the empty catalog is a final answer, so the screen
    // can show its empty text.
    lib->sources().setSourcesKnown(true);
    lib->isLoading = false;
    ASSERT_TRUE(open());
    ASSERT_TRUE(runUntil([&] { return item(QStringLiteral("tvEmpty")) != nullptr; }));
    EXPECT_EQ(item(QStringLiteral("tvEmpty"))->property("text").toString(),
              u"No live channels yet. Add an M3U, Xtream, or Plex source.");
    // With no sources there is nothing to pick from, so the chip is left out.
    EXPECT_FALSE(item(QStringLiteral("tvSourceChip")));

    // Opened through the model, since this test is about what the sheet contains and not about the
    // button that leads to it.
    screenModel()->showFilters();
    ASSERT_TRUE(runUntil([&] { return item(QStringLiteral("liveFiltersSheet")) != nullptr; }));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(item(QStringLiteral("liveFilterChip:") + QString::number(i))) << i;
    EXPECT_TRUE(item(QStringLiteral("liveFiltersRow:sort")));
    EXPECT_TRUE(item(QStringLiteral("liveFiltersRow:category")));
    EXPECT_FALSE(item(QStringLiteral("liveFiltersBack"))) << "already on For you";
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return modals.rowCount() == 0; }));
}

} // namespace

namespace {

// The Categories tab of the TV shell: the selected category's tile takes
// the focus, or the first tile when none is selected; a tile opens its
// category on the Channels tab.
TEST_F(TvScreenQmlTest, TvShellCategoriesFocusTheSelectedTileAndOpenIt) {
    // These overrides are global and must be in place before open(), because the screen is built
    // for the layout in force at that time.
    TvPlatform::setShellOverride(true);
    DesktopUi::setEnabledOverride(false);
    // A destructor does the reset, so it also runs when a failed ASSERT returns early from the
    // test and later tests start from the normal layout.
    struct Reset {
        ~Reset() { LayoutModeResolver::resetForTesting(); }
    } reset;
    seededLibrary();
    ASSERT_TRUE(open());
    LiveTvViewModel *tv = screenModel();
    ASSERT_TRUE(tv);
    // Waits for the window to be active first, so that the focus checks below don't run before the
    // window can hold the focus.
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(runUntil([&] { return !tv->scopedCategories().isEmpty(); }, std::chrono::seconds(20)));
    // Climbs from the focused item to its tile, as the focus may sit on something inside the tile.
    // Gives an empty string when the focus is elsewhere.
    const auto focusedTile = [&]() -> QString {
        for (QQuickItem *i = window->activeFocusItem(); i; i = i->parentItem())
            if (i->objectName().startsWith(u"tvCategoryTile:"))
                return i->objectName();
        return {};
    };
    tv->setTabIndex(0);
    ASSERT_TRUE(runUntil([&] { return focusedTile() == u"tvCategoryTile:0"; })) << focusedTile().toStdString();
    // The first tile's ring, grown by the focus scale, stays inside the clipped grid.
    const auto ringBox = [&]() -> QRectF {
        QQuickItem *grid = item(QStringLiteral("tvCategoryGrid"));
        QQuickItem *tile = item(QStringLiteral("tvCategoryTile:0"));
        QQuickItem *ring = tile ? tile->findChild<QQuickItem *>(QStringLiteral("tvFocusRing")) : nullptr;
        if (!grid || !ring || !tile->hasActiveFocus())
            return {};
        return ring->mapRectToItem(grid, QRectF(0, 0, ring->width(), ring->height()));
    };
    const auto gridWidth = [&] {
        QQuickItem *grid = item(QStringLiteral("tvCategoryGrid"));
        return grid ? grid->width() : 0.0;
    };
    const auto tileWidth = [&] {
        QQuickItem *tile = item(QStringLiteral("tvCategoryTile:0"));
        return tile ? tile->width() : 0.0;
    };
    // Waits for the growth to take effect: for a tile 200 wide the ring must pass 208. With no
    // tile both widths are 0 and the check stays false.
    ASSERT_TRUE(runUntil([&] { return ringBox().width() > tileWidth() * 1.04; })) << ringBox().width();
    EXPECT_GE(ringBox().left(), 0);
    EXPECT_GE(ringBox().top(), 0);
    EXPECT_LE(ringBox().right(), gridWidth());

    // Select opens the focused category on the Channels tab.
    QTest::keyClick(window.get(), Qt::Key_Down);
    settle();
    const QString moved = focusedTile();
    // Down must reach another tile, or the return to it at the end would prove nothing beyond the
    // default focus on the first one.
    ASSERT_TRUE(moved.startsWith(u"tvCategoryTile:") && moved != u"tvCategoryTile:0") << moved.toStdString();
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return tv->tabIndex() == 1; }));
    // Makes sure a category is set before the next line reads its id.
    ASSERT_TRUE(tv->categoryId());
    EXPECT_FALSE(tv->categoryId()->isEmpty());

    // Back on the tab, the opened category's tile has the focus.
    tv->setTabIndex(0);
    ASSERT_TRUE(runUntil([&] { return focusedTile() == moved; })) << focusedTile().toStdString();
}

} // namespace

TEST_F(TvScreenQmlTest, MirroredCategoriesRunFromTheRight) {
    seededLibrary();
    ASSERT_TRUE(open(true));
    LiveTvViewModel *tv = screenModel();
    ASSERT_TRUE(tv);
    ASSERT_TRUE(runUntil([&] { return !tv->scopedCategories().isEmpty(); }, std::chrono::seconds(20)));
    tv->setTabIndex(0);
    ASSERT_TRUE(runUntil([&] { return item(QStringLiteral("tvCategoryTile:0")) != nullptr; }));
    // Mirroring moves items about but does not flip their own coordinates, so x = 0 is still an
    // item's left edge here.
    const auto left = [](QQuickItem *i) { return i->mapToScene(QPointF(0, 0)).x(); };
    const auto right = [](QQuickItem *i) { return i->mapToScene(QPointF(i->width(), 0)).x(); };
    // Searches inside one item, because the labels of the tiles share a name and item() would
    // return the first one in the window.
    const auto below = [](QQuickItem *parent, const QString &name) {
        std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *i) -> QQuickItem * {
            for (QQuickItem *child : i->childItems()) {
                if (child->objectName() == name && child->isVisible())
                    return child;
                if (QQuickItem *found = find(child))
                    return found;
            }
            return nullptr;
        };
        return find(parent);
    };

    // The first tab on the right, with the accent under it.
    QQuickItem *first = item(QStringLiteral("tvTab:0"));
    QQuickItem *last = item(QStringLiteral("tvTab:2"));
    QQuickItem *accent = item(QStringLiteral("tvTabAccent"));
    ASSERT_TRUE(first && last && accent);
    // The tabs run right to left: even the left edge of the first lies beyond the right edge of
    // the last.
    EXPECT_GT(left(first), right(last));
    EXPECT_NEAR(left(accent), left(first), 1);
    EXPECT_NEAR(right(accent), right(first), 1);

    // The first tile on the right; a row's outer gaps are the side margin
    // (the far one takes the pixels the equal cells leave over).
    QQuickItem *tile = item(QStringLiteral("tvCategoryTile:0"));
    QQuickItem *body = item(QStringLiteral("tvCategoriesBody"));
    ASSERT_TRUE(tile && body);
    const int columns = body->property("columns").toInt();
    ASSERT_GT(columns, 1);
    // Tiles count from 0, so the first row ends at columns - 1; with 4 columns that is tile 3, the
    // leftmost when mirrored.
    QQuickItem *rowEnd = item(QStringLiteral("tvCategoryTile:") + QString::number(columns - 1));
    ASSERT_TRUE(rowEnd);
    EXPECT_GT(left(tile), right(rowEnd));
    const qreal margin = body->property("sideMargin").toReal();
    EXPECT_NEAR(right(body) - right(tile), margin, 0.5);
    EXPECT_GE(left(rowEnd) - left(body), margin - 0.5);
    // Equal cells of whole pixels leave less than one pixel per column over. At a width of 1003
    // with 4 columns the cells are 250 wide and 3 pixels remain, so the far gap stays below the
    // margin plus 4.
    EXPECT_LT(left(rowEnd) - left(body), margin + columns);

    // The Latin label starts at the tile's right edge.
    QQuickItem *label = below(tile, QStringLiteral("scrollTextStill"));
    ASSERT_TRUE(label);
    // Reads the effective alignment, which counts mirroring in; `horizontalAlignment` would go on
    // giving the value as declared.
    EXPECT_EQ(label->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));
}

// Down and Up move between the channels' tiles, past the rows' buttons.
TEST_F(TvScreenQmlTest, DownAndUpMoveFromRowToRow) {
    seededLibrary();
    ASSERT_TRUE(open());
    LiveTvViewModel *tv = screenModel();
    ASSERT_TRUE(tv);
    tv->selectChip(LiveTvViewModel::kChipAll);
    ASSERT_TRUE(runUntil([&] { return tv->listCurrent() && !tv->filterRunning(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(runUntil([&] { return item(QStringLiteral("tvChannelRow:2")) != nullptr; }));
    // Null while the row is not built, which lets the waits below use it as a test for readiness.
    const auto tileOf = [&](int row) -> QQuickItem * {
        QQuickItem *found = nullptr;
        std::function<void(QQuickItem *)> find = [&](QQuickItem *i) {
            for (QQuickItem *c : i->childItems()) {
                if (!found && c->objectName() == u"desktopHoverTile")
                    found = c;
                find(c);
            }
        };
        if (QQuickItem *r = item(QStringLiteral("tvChannelRow:%1").arg(row)))
            find(r);
        return found;
    };
    const auto focusedRow = [&]() -> QString {
        for (QQuickItem *i = window->activeFocusItem(); i; i = i->parentItem())
            if (i->objectName().startsWith(u"tvChannelRow:"))
                return i->objectName() + (window->activeFocusItem() == tileOf(i->objectName().mid(13).toInt())
                                              ? QString() : QStringLiteral(" (not its tile)"));
        // Outside the rows the result is the chain of focused parents, meant for reading in a
        // failure message.
        QString chain;
        for (QQuickItem *i = window->activeFocusItem(); i; i = i->parentItem())
            chain += QString::fromLatin1(i->metaObject()->className()) + u':' + i->objectName() + u' ';
        return chain.isEmpty() ? QStringLiteral("nothing") : chain;
    };
    // One column in a narrow window, a grid of them in a wide one.
    for (const int width : {560, 1100}) {
        SCOPED_TRACE(width);
        window->resize(width, 720);
        settle();
        ASSERT_TRUE(runUntil([&] { return item(QStringLiteral("tvChannelList")) != nullptr; }));
        // The number of columns is also the distance in index between a channel and the one below
        // it. It is read after the resize has settled, since it depends on the width.
        const int step = item(QStringLiteral("tvChannelList"))->property("columns").toInt();
        // The second Down ends on channel 2 * step, so that tile has to be built before the keys
        // are sent.
        ASSERT_TRUE(runUntil([&] { return tileOf(0) && tileOf(2 * step); })) << step;
        tileOf(0)->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_EQ(focusedRow(), u"tvChannelRow:0");
        const auto row = [](int i) { return QStringLiteral("tvChannelRow:%1").arg(i); };
        // With 2 columns the path is 0, 2, 4, 2, 0, and the last Up stays on 0 because there is no
        // row above it.
        std::vector<std::pair<Qt::Key, QString>> steps{{Qt::Key_Down, row(step)},
                                                      {Qt::Key_Down, row(2 * step)},
                                                      {Qt::Key_Up, row(step)},
                                                      {Qt::Key_Up, row(0)},
                                                      {Qt::Key_Up, row(0)}};
        // Right and Left need a neighbour in the same row, which a single column does not have.
        if (step > 1)
            steps.insert(steps.end(), {{Qt::Key_Right, row(1)}, {Qt::Key_Left, row(0)}});
        for (const auto &[key, expected] : steps) {
            QTest::keyClick(window.get(), key);
            settle();
            EXPECT_EQ(focusedRow(), expected) << focusedRow().toStdString();
        }
    }
}

// On the desktop Right from a row's last category tile goes on to the next
// row's first; from the very last tile it stays.
TEST_F(TvScreenQmlTest, RightFromARowsLastCategoryGoesToTheNextRow) {
    seededLibrary();
    ASSERT_TRUE(open());
    LiveTvViewModel *tv = screenModel();
    ASSERT_TRUE(tv);
    ASSERT_TRUE(runUntil([&] { return !tv->scopedCategories().isEmpty(); }, std::chrono::seconds(20)));
    tv->setTabIndex(0);
    ASSERT_TRUE(runUntil([&] { return item(QStringLiteral("tvCategoryTile:0")) != nullptr; }));
    QQuickItem *grid = item(QStringLiteral("tvCategoryGrid"));
    ASSERT_TRUE(grid);
    // Rounding takes in the pixels left over by the cells: 1003 / 250 is 4.012 and gives 4
    // columns.
    const int columns = qRound(grid->width() / grid->property("cellWidth").toReal());
    const int count = grid->property("count").toInt();
    // Without a second row there would be no tile for Right to go on to.
    ASSERT_GT(count, columns) << "two rows of tiles";
    const auto focusedTile = [&]() -> QString {
        for (QQuickItem *i = window->activeFocusItem(); i; i = i->parentItem())
            if (i->objectName().startsWith(u"tvCategoryTile:"))
                return i->objectName();
        return window->activeFocusItem() ? window->activeFocusItem()->objectName() : QStringLiteral("nothing");
    };
    const auto tile = [](int i) { return QStringLiteral("tvCategoryTile:%1").arg(i); };
    item(tile(columns - 1))->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_EQ(focusedTile(), tile(columns - 1));
    QTest::keyClick(window.get(), Qt::Key_Right);
    settle();
    // Tile `columns` is the first of the second row: with 4 columns the focus goes from tile 3 to
    // tile 4, and Left takes it back.
    EXPECT_EQ(focusedTile(), tile(columns));
    QTest::keyClick(window.get(), Qt::Key_Left);
    settle();
    EXPECT_EQ(focusedTile(), tile(columns - 1));
    QTest::keyClick(window.get(), Qt::Key_Down);
    settle();
    // Down from the end of the first row goes to the tile below, or to the last tile when the
    // second row is shorter. With 4 columns, 8 tiles give 7 and 6 tiles give 5.
    EXPECT_EQ(focusedTile(), tile(std::min(count - 1, 2 * columns - 1)));
}
