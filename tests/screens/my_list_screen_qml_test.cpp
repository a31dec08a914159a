/*
 * Drives the My List page as a user would, by clicks and key presses, and checks the resulting
 * item tree, its geometry and the models behind it. The fixture fills a library with own entries
 * and one tracker entry, routes to the page and builds it in a window. The tests then look items
 * up by object name and poll until the state they expect appears, because models, delegates and
 * focus settle over several event loop passes. Data a test adds itself, such as starred channels
 * or the TV shell override, goes in before the page opens. Screenshots land in an artefact folder
 * under the build directory.
 */
#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "picture_artwork.h"
#include "platform/tv_platform.h"
#include "providers/library/library_state.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_fixture.h"
#include "screens/mylist/my_list_favorites_model.h"
#include "screens/mylist/my_list_watchlist_model.h"
#include "widgets/widget_gallery_fixture.h"

#include <QDir>
#include <QQuickItem>
#include <QTest>

using namespace kivo;
using namespace kivo::test;

namespace {

// The My List page in a window under the offscreen platform over a real
// library; any QML warning fails the test.
class MyListScreenQmlTest : public WidgetGalleryTestOn<LibraryFixture> {
protected:
    // The base must run first, since the lines after it use its engine and library helpers.
    void SetUp() override {
        WidgetGalleryTestOn<LibraryFixture>::SetUp();
        // The QML engine takes ownership of an added image provider, so nothing here deletes it.
        engine.addImageProvider(QStringLiteral("kivo"), new PictureArtwork);
        texts.setLanguageCode(QStringLiteral("en"));
        router = std::make_unique<KivoRouter>(RouterOptions{});
        library = &makeLibrary();
        library->sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s"))}));
        library->sources().setSourcesKnown(true);
        std::vector<MediaItem> own;
        // Fourteen entries, of which 0, 4, 8 and 12 are series and the other ten are films. The
        // count must stay above the column count, because the tests look up cells in a second row.
        for (int i = 0; i < 14; ++i) {
            MediaItem m = LibraryFixture::item(QStringLiteral("own-%1").arg(i), QStringLiteral("s"),
                                               i % 4 == 0 ? MediaKind::series : MediaKind::vod);
            // Entry 3 gets the long title so that the check that titles stay inside their cells
            // covers a two-line one, provided the entry sits in the first row.
            m.title = i == 3 ? QStringLiteral("A film whose title is long enough to need a second line")
                             : QStringLiteral("Title %1").arg(i);
            m.year = 2000 + i;
            m.posterUrl = QStringLiteral("https://img.test/own-%1.jpg").arg(i);
            own.push_back(m);
        }
        library->watchlist = makeSharedList<MediaItem>(std::move(own));
        // This entry exists only in the tracker's list and not in the library's own watchlist,
        // which is why its cell is expected to read "Not in library".
        MediaItem shell;
        shell.id = QStringLiteral("trakt:tt77");
        shell.title = QStringLiteral("Tracker Only");
        shell.tags = {QStringLiteral("trakt-watchlist")};
        library->state().traktWatchlist = {shell};
    }
    // The page holds plain pointers to the router, the texts and the library, so the window goes
    // first and pending events are drained before the base tears down and the router is freed.
    void TearDown() override {
        window.reset();
        settle();
        WidgetGalleryTestOn<LibraryFixture>::TearDown();
        router.reset();
    }
    // The route is pushed before the page is built, because the tests read the router's top page
    // to see whether Back left it. The QML text is written by hand, so the expectation on the
    // route's file name ties it to what the router would load.
    QQuickWindow *openScreen() {
        router->push(QStringLiteral("/mylist"));
        EXPECT_EQ(router->topPage()->qml, u"mylist/MyListScreen.qml");
        return open(R"(
    MyListScreen {
        anchors.fill: parent
        router: root.router
        texts: root.texts
        library: root.library
    })",
                    {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                     {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                     {QStringLiteral("library"), QVariant::fromValue<QObject *>(library)}});
    }
    // Gives null both for an item that does not exist and for one that is hidden. Visibility in Qt
    // Quick is effective, so an item inside a hidden parent counts as hidden too.
    QQuickItem *shown(const QString &name) {
        QQuickItem *i = item(name);
        return i && i->isVisible() ? i : nullptr;
    }
    // Scene coordinates let items from different parents be compared. A missing item gives a null
    // rectangle at the origin.
    QRectF rectOf(const QString &name) {
        QQuickItem *i = item(name);
        return i ? QRectF(i->mapToScene(QPointF(0, 0)), i->size()) : QRectF();
    }
    // A chip's object name carries only its index, so the same name can occur in several rows; the
    // ancestor test picks the chip of the wanted row.
    QQuickItem *chipIn(const QString &row, int index) {
        QQuickItem *chips = item(row);
        for (QQuickItem *i : allItems())
            if (chips && i->objectName() == QStringLiteral("filterChip:") + QString::number(index) &&
                chips->isAncestorOf(i))
                return i;
        return nullptr;
    }
    // The model is looked up anew on each call, since the watchlist tab is removed from the tree
    // when the favourites show. Callers must expect null while the tab is not there.
    MyListWatchlistModel *listModel() {
        QQuickItem *tab = item(QStringLiteral("myListWatchlistTab"));
        return tab ? qvariant_cast<MyListWatchlistModel *>(tab->property("model")) : nullptr;
    }

    Texts texts;
    std::unique_ptr<KivoRouter> router;
    // Not owned: it points at the library that the base fixture made.
    LibraryProvider *library = nullptr;
};

} // namespace

TEST_F(MyListScreenQmlTest, TheGridAndChipRowsLieApartAndTheTabsSwitch) {
    ASSERT_TRUE(openScreen());
    ASSERT_TRUE(runUntil([&] {
        settle();
        return listModel() && listModel()->loaded() && shown(QStringLiteral("myListCell:0"));
    }));
    EXPECT_EQ(item(QStringLiteral("myListTitle"))->property("text").toString(), u"My List");
    // The Trakt chip is offered for its list; the series badge and the placeholder's caption show.
    ASSERT_TRUE(chipIn(QStringLiteral("myListSources"), 2));
    // The badge's text is read from its first child, so that child has to stay the text item.
    EXPECT_EQ(item(QStringLiteral("myListCellCorner:0"))->childItems().at(0)->property("text").toString(),
              u"SERIES");

    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/my-list-screen");
    ASSERT_TRUE(QDir().mkpath(artefacts));
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        // Both widths are awaited because the column count read next comes from the model, which
        // must have taken in the new size first.
        ASSERT_TRUE(runUntil([&] {
            settle();
            return window->width() == size.width() && listModel()->viewWidth() == size.width();
        }));
        const int columns = listModel()->columns();
        EXPECT_GE(columns, 5);
        // Cells of a row 10 apart, the last one at the page's right padding.
        EXPECT_NEAR(rectOf(QStringLiteral("myListCell:1")).left() - rectOf(QStringLiteral("myListCell:0")).right(),
                    10, 1);
        // Cells count from 0, so with 5 columns the last one of the first row is cell 4 and cell 5
        // opens the second row.
        EXPECT_NEAR(rectOf(QStringLiteral("myListCell:") + QString::number(columns - 1)).right(),
                    size.width() - listModel()->pageRight(), 1);
        const QStringList head{"myListBar", "myListTabs", "myListSearch", "myListKinds", "myListSources",
                               "myListSorts"};
        // Compares each part with the one above it, hence the start at 1; half a pixel is allowed
        // for fractional positions.
        for (int i = 1; i < head.size(); ++i)
            EXPECT_LE(rectOf(head.at(i - 1)).bottom(), rectOf(head.at(i)).top() + 0.5)
                << head.at(i).toStdString();
        EXPECT_LE(rectOf(QStringLiteral("myListSorts")).bottom(), rectOf(QStringLiteral("myListCell:0")).top());
        // One row of cells side by side, the next row 12 below.
        const QRectF first = rectOf(QStringLiteral("myListCell:0"));
        const QRectF below = rectOf(QStringLiteral("myListCell:") + QString::number(columns));
        EXPECT_NEAR(below.top() - first.bottom(), 12, 1);
        // Width to height: a cell 220 wide would be 400 high, and ratios from 0.53 to 0.57 pass.
        EXPECT_NEAR(first.width() / first.height(), 0.55, 0.02);
        // Badges and titles stay inside their cells.
        for (int cell = 0; cell < columns; ++cell) {
            const QString n = QString::number(cell);
            const QRectF whole = rectOf(QStringLiteral("myListCell:") + n);
            EXPECT_TRUE(whole.adjusted(-1, -1, 1, 1).contains(rectOf(QStringLiteral("myListCellTitle:") + n)));
            // Not every cell needs a badge. A null rectangle is never contained in another, so a
            // cell without one would fail the check if it were not skipped.
            if (shown(QStringLiteral("myListCellBadge:") + n))
                EXPECT_TRUE(whole.contains(rectOf(QStringLiteral("myListCellBadge:") + n)));
        }
        ASSERT_TRUE(window->grabWindow().save(QDir(artefacts).filePath(
            QStringLiteral("my-list-%1x%2.png").arg(size.width()).arg(size.height()))));
    }

    // The Trakt chip shows the placeholder only, badged by its tracker.
    click(chipIn(QStringLiteral("myListSources"), 2));
    // Waiting for the row count as well as the filter name makes sure cell 0, read next, is the
    // tracker's entry.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return listModel()->sourceName() == u"trakt" && listModel()->count() == 1;
    }));
    EXPECT_EQ(item(QStringLiteral("myListCellBadge:0"))->childItems().at(0)->property("text").toString(),
              u"Trakt");
    EXPECT_EQ(item(QStringLiteral("myListCellSubtitle:0"))->property("text").toString(), u"Not in library");
    ASSERT_TRUE(window->grabWindow().save(QDir(artefacts).filePath(QStringLiteral("my-list-trakt.png"))));

    // Favourites without starred channels: the pane alone, no search field.
    click(item(QStringLiteral("myListTab:1")));
    ASSERT_TRUE(runUntil([&] {
        settle();
        return shown(QStringLiteral("myListFavoritesEmpty")) != nullptr;
    }));
    EXPECT_FALSE(shown(QStringLiteral("myListFavoritesSearch")));
    // Here the tab must be gone from the tree and not just hidden, so listModel() returns null
    // from this point on.
    EXPECT_FALSE(item(QStringLiteral("myListWatchlistTab")));
    EXPECT_EQ(item(QStringLiteral("myListEmptyTitle"))->property("text").toString(), u"No channels in this list");
    ASSERT_TRUE(window->grabWindow().save(QDir(artefacts).filePath(QStringLiteral("favorites-empty.png"))));

    // Back leaves the page.
    click(item(QStringLiteral("myListBack")));
    // An empty stack also counts as having left; testing it first keeps the path from being read
    // through null.
    ASSERT_TRUE(runUntil([&] { return !router->topPage() || router->topPage()->path != u"/mylist"; }));
}

TEST_F(MyListScreenQmlTest, StarredChannelsShowAsLiveCellsAndASearchWithoutHitsKeepsTheField) {
    MediaItem news = LibraryFixture::item(QStringLiteral("news"), QStringLiteral("s"), MediaKind::live,
                                          MediaOrigin::iptvM3u);
    news.title = QStringLiteral("World News");
    news.group = QStringLiteral("News");
    // This channel gets no group, unlike the first, so its cell must show no subtitle.
    MediaItem kids = LibraryFixture::item(QStringLiteral("kids"), QStringLiteral("s"), MediaKind::live,
                                          MediaOrigin::iptvM3u);
    kids.title = QStringLiteral("Kids Channel");
    // The starred channels are set in two places, the items in the state and their ids on the
    // library, and the two must name the same channels.
    library->state().favoriteChannelItems = makeSharedList<MediaItem>({news, kids});
    library->favoriteChannelIds = {QStringLiteral("news"), QStringLiteral("kids")};
    ASSERT_TRUE(openScreen());
    click(item(QStringLiteral("myListTab:1")));
    // Waits for the second cell, the last of the two, so both can be read afterwards.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return shown(QStringLiteral("myListFavorite:1")) != nullptr;
    }));
    EXPECT_EQ(item(QStringLiteral("myListFavoriteCorner:0"))->childItems().at(0)->property("text").toString(),
              u"LIVE");
    EXPECT_EQ(item(QStringLiteral("myListFavoriteSubtitle:0"))->property("text").toString(), u"News");
    EXPECT_FALSE(shown(QStringLiteral("myListFavoriteSubtitle:1")));
    EXPECT_LE(rectOf(QStringLiteral("myListFavoritesSearch")).bottom(), rectOf(QStringLiteral("myListFavorite:0")).top());
    const QRectF cell = rectOf(QStringLiteral("myListFavorite:0"));
    EXPECT_NEAR(cell.width() / cell.height(), 1.35, 0.03);

    // The click gives the field the focus; key events sent to the window go to whichever item has
    // it. The typed "zzq" occurs in neither title nor in the group.
    click(item(QStringLiteral("myListFavoritesSearch")));
    for (const char key : {'z', 'z', 'q'})
        QTest::keyClick(window.get(), key);
    ASSERT_TRUE(runUntil([&] {
        settle();
        return shown(QStringLiteral("myListFavoritesEmpty")) != nullptr;
    }));
    // The same empty pane serves both cases. With no starred channels the field is absent, but
    // here it must stay so that the query can be changed, and the pane's title differs.
    EXPECT_TRUE(shown(QStringLiteral("myListFavoritesSearch")));
    EXPECT_EQ(item(QStringLiteral("myListEmptyTitle"))->property("text").toString(), u"No matches");
    EXPECT_LE(rectOf(QStringLiteral("myListFavoritesSearch")).bottom(),
              rectOf(QStringLiteral("myListEmptyTitle")).top());
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/my-list-screen");
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(window->grabWindow().save(QDir(artefacts).filePath(QStringLiteral("favorites-no-match.png"))));
}

TEST_F(MyListScreenQmlTest, TheTvShellSwitchesTabsWithTheSegmentBarAndFocusesItsCells) {
    TvPlatform::setShellOverride(true);
    // The override is static and would outlive this test. A destructor lifts it even when a failed
    // ASSERT returns early.
    struct Reset {
        ~Reset() { TvPlatform::setShellOverride(std::nullopt); }
    } reset;
    ASSERT_TRUE(openScreen());
    ASSERT_TRUE(runUntil([&] {
        settle();
        return listModel() && listModel()->loaded() && shown(QStringLiteral("myListCell:0"));
    }));
    ASSERT_TRUE(shown(QStringLiteral("myListSegments")));
    EXPECT_FALSE(shown(QStringLiteral("myListTab:0")));
    EXPECT_NEAR(rectOf(QStringLiteral("myListTabs")).height(), 56, 0.5);
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/my-list-screen");
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(window->grabWindow().save(QDir(artefacts).filePath(QStringLiteral("my-list-tv.png"))));
    // The method is found by name at run time and its result is ignored, so the wait below is what
    // shows that the call worked. Index 1 is the favourites, as with the tabs.
    QMetaObject::invokeMethod(item(QStringLiteral("myListSegments")), "select", Q_ARG(int, 1));
    ASSERT_TRUE(runUntil([&] {
        settle();
        return shown(QStringLiteral("myListFavoritesEmpty")) != nullptr;
    }));
}

// The remote alone: the first arrow lands on the segment bar, Down reaches the
// search field (read-only until select), the three chip rows and the grid, and
// Up climbs back to the field.
TEST_F(MyListScreenQmlTest, TheTvShellWalksFromTheSearchFieldThroughTheChipsToTheGridByKeys) {
    TvPlatform::setShellOverride(true);
    struct Reset {
        ~Reset() { TvPlatform::setShellOverride(std::nullopt); }
    } reset;
    // The page is opened by hand instead of through openScreen(), because it has to sit inside the
    // shell's shortcut handler for the remote's keys.
    router->push(QStringLiteral("/mylist"));
    ASSERT_TRUE(open(R"(
    TvShellShortcuts {
        anchors.fill: parent
        MyListScreen {
            anchors.fill: parent
            router: root.router
            texts: root.texts
            library: root.library
        }
    })",
                     {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                      {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                      {QStringLiteral("library"), QVariant::fromValue<QObject *>(library)}}));
    // The walk needs a known start, so the page itself must hold the focus before the first arrow
    // is sent.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return listModel() && listModel()->loaded() && shown(QStringLiteral("myListCell:0")) &&
               window->activeFocusItem() && window->activeFocusItem()->objectName() == u"myListScreen";
    }));
    // True when the named item or anything inside it has the focus, so a row can be named without
    // knowing which of its chips is focused.
    const auto focusIn = [&](const QString &name) {
        QQuickItem *focus = window->activeFocusItem();
        QQuickItem *holder = item(name);
        return holder && focus && (holder == focus || holder->isAncestorOf(focus));
    };
    // Sends the key once and then polls for the focus. The expected place must not hold the focus
    // already, or the wait would succeed without any move.
    const auto press = [&](Qt::Key key, const QString &expected) {
        QTest::keyClick(window.get(), key);
        return runUntil([&] {
            settle();
            return focusIn(expected);
        });
    };
    // Keeping this pointer is fine because the test never leaves the watchlist tab.
    QQuickItem *search = item(QStringLiteral("myListSearch"));
    ASSERT_TRUE(press(Qt::Key_Down, QStringLiteral("tvSegment0")));
    ASSERT_TRUE(press(Qt::Key_Down, QStringLiteral("myListSearch")));
    EXPECT_TRUE(search->property("readOnly").toBool());
    // Select opens the field for typing; back closes it and keeps the focus.
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] {
        settle();
        return !search->property("readOnly").toBool();
    }));
    for (const char key : {'1', '3'})
        QTest::keyClick(window.get(), key);
    // Of the fourteen entries only "Title 13", also the one of year 2013, contains "13", so one
    // row must remain.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return listModel()->query() == u"13" && listModel()->count() == 1;
    }));
    // One Backspace for each typed digit. The full list has to come back, since the walk through
    // the grid needs a second row.
    QTest::keyClick(window.get(), Qt::Key_Backspace);
    QTest::keyClick(window.get(), Qt::Key_Backspace);
    ASSERT_TRUE(runUntil([&] {
        settle();
        return listModel()->query().isEmpty() && listModel()->count() > 4;
    }));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] {
        settle();
        return search->property("readOnly").toBool();
    }));
    EXPECT_TRUE(focusIn(QStringLiteral("myListSearch")));
    // Escape had to close the field only; the page must still be on top.
    EXPECT_EQ(router->topPage()->path, u"/mylist");

    ASSERT_TRUE(press(Qt::Key_Down, QStringLiteral("myListKinds")));
    // Left and Right walk a row's chips; select picks one.
    QTest::keyClick(window.get(), Qt::Key_Right);
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] {
        settle();
        return listModel()->kindName() == u"movies";
    }));
    EXPECT_TRUE(focusIn(QStringLiteral("myListKinds")));
    ASSERT_TRUE(press(Qt::Key_Down, QStringLiteral("myListSources")));
    ASSERT_TRUE(press(Qt::Key_Down, QStringLiteral("myListSorts")));
    ASSERT_TRUE(press(Qt::Key_Down, QStringLiteral("myListGrid")));
    // The grid's cells are stops of their own: the arrows move the focus, not the grid's current cell.
    int at = -1;
    // The test does not assume which column Down lands in, so it searches the first row for the
    // focused cell.
    for (int i = 0; i < listModel()->columns() && at < 0; ++i)
        if (focusIn(QStringLiteral("myListCell:") + QString::number(i)))
            at = i;
    ASSERT_GE(at, 0);
    // Picks a neighbour that exists in the same row: from cell 2 it goes Left to 1, from cell 0
    // Right to 1. With 5 columns Down then leads from 1 to 6 and Up returns to 1, which leaves the
    // focus in the first row for the climb below.
    const int beside = at > 0 ? at - 1 : at + 1;
    ASSERT_TRUE(press(at > 0 ? Qt::Key_Left : Qt::Key_Right, QStringLiteral("myListCell:") + QString::number(beside)));
    ASSERT_TRUE(press(Qt::Key_Down, QStringLiteral("myListCell:") + QString::number(beside + listModel()->columns())));
    ASSERT_TRUE(press(Qt::Key_Up, QStringLiteral("myListCell:") + QString::number(beside)));
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/my-list-screen");
    ASSERT_TRUE(QDir().mkpath(artefacts));
    // The pictures are taken while a grid cell has the focus, so they show how a focused cell
    // looks at both sizes.
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        window->resize(size);
        ASSERT_TRUE(runUntil([&] {
            settle();
            return window->width() == size.width();
        }));
        ASSERT_TRUE(window->grabWindow().save(QDir(artefacts).filePath(
            QStringLiteral("my-list-tv-walk-%1x%2.png").arg(size.width()).arg(size.height()))));
    }
    ASSERT_TRUE(press(Qt::Key_Up, QStringLiteral("myListSorts")));
    ASSERT_TRUE(press(Qt::Key_Up, QStringLiteral("myListSources")));
    ASSERT_TRUE(press(Qt::Key_Up, QStringLiteral("myListKinds")));
    ASSERT_TRUE(press(Qt::Key_Up, QStringLiteral("myListSearch")));
}
