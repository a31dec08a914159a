/*
 * Opens the category grid the way the app does: the route is pushed, its argument is converted by
 * the route codec and the result is set on the page. The films come from the library's cache,
 * which seedFilms() fills before the page opens, and the grid model is reached through the page's
 * "model" property. Cells are found by index through their object names, so the tests compare real
 * scene geometry with what the model reports. Layout and loading settle over several event loop
 * turns, which is why most checks wait in runUntil() first.
 */
#include "app/kivo_router.h"
#include "app/route_extra_codec.h"
#include "l10n/texts.h"
#include "picture_artwork.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library_fixture.h"
#include "screens/catalog/category_grid_model.h"
#include "theme/adaptive_layout.h"
#include "widgets/widget_gallery_fixture.h"

#include <QDir>
#include <QQuickItem>
#include <QTest>

using namespace kivo;
using namespace kivo::test;

namespace {

// The category grid in a window under the offscreen platform over a real
// library, opened with the argument the router hands its page; any QML
// warning fails the test.
class CatalogCategoryScreenQmlTest : public WidgetGalleryTestOn<LibraryFixture> {
protected:
    void SetUp() override {
        WidgetGalleryTestOn<LibraryFixture>::SetUp();
        // The engine takes ownership of the provider, so nothing here deletes it. It is added
        // before a window exists, so the first picture request already finds it.
        engine.addImageProvider(QStringLiteral("kivo"), new PictureArtwork);
        texts.setLanguageCode(QStringLiteral("en"));
        router = std::make_unique<KivoRouter>(RouterOptions{});
        library = &makeLibrary();
        library->sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("a"))}));
        library->sources().setSourcesKnown(true);
    }
    void TearDown() override {
        // The page points at the router, texts and library without owning them, so the window is
        // destroyed before any of these.
        window.reset();
        settle();
        WidgetGalleryTestOn<LibraryFixture>::TearDown();
        router.reset();
    }
    // Puts all films into one group of source "a", which routedArgs() then names. Even indexes get
    // a poster and odd ones do not, so the grid draws both kinds; film 0 has one, and the wait for
    // finished artwork depends on that.
    void seedFilms(int count) {
        std::vector<MediaItem> films;
        for (int i = 0; i < count; ++i) {
            MediaItem m = LibraryFixture::item(QStringLiteral("film-%1").arg(i), QStringLiteral("a"));
            m.title = QStringLiteral("Film number %1 with a rather long title").arg(i);
            m.group = QStringLiteral("Drama");
            if (i % 2 == 0)
                m.posterUrl = QStringLiteral("https://img.test/%1.jpg").arg(i);
            films.push_back(m);
        }
        library->vod().mergeIntoCache(films);
    }
    // The page's argument as the router gives it to the screen.
    QVariant routedArgs() {
        // The id is built from the kind and the group name, so "Drama" here has to match the group
        // that seedFilms() writes.
        IptvCategory category;
        category.id = QStringLiteral("catalog-group:vod:Drama");
        category.name = QStringLiteral("Drama");
        category.kind = IptvCategoryKind::vod;
        // Pushing the route also leaves the category page on the router's stack, which is what
        // Escape returns to from a title page.
        router->push(QStringLiteral("/catalog/category"),
                     CatalogCategoryArgs{category, QStringList{QStringLiteral("a")}});
        EXPECT_TRUE(router->topPage() && router->topPage()->path == u"/catalog/category");
        EXPECT_EQ(router->topPage()->qml, u"catalog/CatalogCategoryScreen.qml");
        return KivoRouteExtraCodec::toVariant(router->topPage()->extra);
    }
    QQuickWindow *openScreen() {
        const QVariant args = routedArgs();
        // pageWidth starts bound to the window's width. A test can overwrite it with a fraction
        // such as 619.9 plus the rail, which a window, sized in whole pixels, could not take.
        QQuickWindow *w = open(R"(
    property real pageWidth: width
    CatalogCategoryScreen {
        width: root.pageWidth
        height: parent.height
        router: root.router
        texts: root.texts
        library: root.library
    })",
                               {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                                {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                                {QStringLiteral("library"), QVariant::fromValue<QObject *>(library)}});
        // The argument is set on the finished page, so the page first exists without a category
        // and has to take one on afterwards.
        if (QQuickItem *page = item(QStringLiteral("catalogCategoryScreen")))
            page->setProperty("item", args);
        return w;
    }
    // Null while the page is missing, so a polling condition has to test the result before using
    // it.
    CategoryGridModel *gridModel() {
        QQuickItem *page = item(QStringLiteral("catalogCategoryScreen"));
        return page ? qvariant_cast<CategoryGridModel *>(page->property("model")) : nullptr;
    }
    QQuickItem *shown(const QString &name) {
        QQuickItem *i = item(name);
        return i && i->isVisible() ? i : nullptr;
    }
    // A missing cell gives an empty rectangle without failing, which suits polling: the view may
    // not have built that cell yet.
    QRectF rectOf(const QString &name) {
        QQuickItem *i = item(name);
        return i ? QRectF(i->mapToScene(QPointF(0, 0)), i->size()) : QRectF();
    }
    QString cell(int i) { return QStringLiteral("categoryCell:") + QString::number(i); }

    Texts texts;
    std::unique_ptr<KivoRouter> router;
    // Points at the library returned by makeLibrary(); it is not owned here.
    LibraryProvider *library = nullptr;
};

} // namespace

// The first two widths lie on either side of a limit: a content width of 619.9 gives three columns
// and 620 gives four.
TEST_F(CatalogCategoryScreenQmlTest, TheGridTakesItsColumnsFromTheContentWidth) {
    seedFilms(70);
    ASSERT_TRUE(openScreen());
    // Page widths whose content width (less the rail) is 619.9, 620 and 1400.
    const struct {
        // The whole width given to the page, rail included. The column count follows from content,
        // the part left beside the rail.
        double page;
        double content;
        int columns;
    } cases[] = {{619.9 + AdaptiveLayout::kNarrowRailWidth, 619.9, 3},
                 {620 + AdaptiveLayout::kNarrowRailWidth, 620, 4},
                 {1400 + AdaptiveLayout::kWideRailWidth, 1400, 8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        window->setProperty("pageWidth", c.page);
        // Waits for the cells as well as the model, because the column count can change before the
        // view has moved its cells. With four columns, cell 3 must share cell 0's top and cell 4
        // must be back at its left edge.
        ASSERT_TRUE(runUntil([&] {
            settle();
            CategoryGridModel *grid = gridModel();
            // Laid out again for the new width: one row of columns, the next below the first.
            return grid && grid->columns() == c.columns && shown(cell(0)) && shown(cell(c.columns)) &&
                   rectOf(cell(c.columns - 1)).top() == rectOf(cell(0)).top() &&
                   qAbs(rectOf(cell(c.columns)).left() - rectOf(cell(0)).left()) < 0.5;
        }));
        const QRectF first = rectOf(cell(0));
        const QRectF last = rectOf(cell(c.columns - 1));
        const QRectF below = rectOf(cell(c.columns));
        EXPECT_GT(below.top(), first.bottom());
        EXPECT_LE(last.right(), c.page);
        // Width over height, so a cell 110 wide would be 200 tall, whatever the number of columns.
        EXPECT_NEAR(first.width() / first.height(), 0.55, 0.01);
        EXPECT_LE(rectOf(QStringLiteral("categoryBar")).bottom(), first.top());
        // Neighbours keep their 10 px apart.
        EXPECT_NEAR(rectOf(cell(1)).left() - first.right(), 10, 0.5);
    }
}

TEST_F(CatalogCategoryScreenQmlTest, TheGridShowsItsTitlesAndTheTrailingCellAndACellOpensTheTitle) {
    seedFilms(70);
    ASSERT_TRUE(openScreen());
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/catalog-grid");
    ASSERT_TRUE(QDir().mkpath(artefacts));
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        // Of the 70 films only the first 60 are in the model at this point. Showing the top of the
        // grid must not fetch the remaining ten, even in the larger window.
        ASSERT_TRUE(runUntil([&] {
            settle();
            return window->width() == size.width() && shown(cell(0)) && gridModel()->titleCount() == 60;
        }));
        EXPECT_EQ(item(QStringLiteral("categoryTitle"))->property("text").toString(), u"Drama");
        EXPECT_FALSE(shown(QStringLiteral("categoryLoading")));
        const QRectF first = rectOf(cell(0));
        for (const char *part : {"categoryName:0", "categoryArt:0"})
            EXPECT_TRUE(first.contains(rectOf(QString::fromLatin1(part)))) << part;
        const QRectF bar = rectOf(QStringLiteral("categoryBar"));
        EXPECT_FALSE(bar.intersects(first));
        EXPECT_TRUE(bar.contains(rectOf(QStringLiteral("categoryBack"))));
        EXPECT_TRUE(bar.contains(rectOf(QStringLiteral("categoryFavorite"))));
        EXPECT_FALSE(
            rectOf(QStringLiteral("categoryTitle")).intersects(rectOf(QStringLiteral("categoryFavorite"))));
        // Status 1 is Image.Ready. Full opacity is awaited as well, so the picture saved next does
        // not catch the artwork half faded in.
        ASSERT_TRUE(runUntil([&] {
            settle();
            QQuickItem *art = item(QStringLiteral("categoryArt:0"));
            QQuickItem *image = art ? qvariant_cast<QQuickItem *>(art->property("shownImage")) : nullptr;
            return image && image->property("status").toInt() == 1 && image->opacity() == 1.0;
        }));
        ASSERT_TRUE(window->grabWindow().save(
            QDir(artefacts).filePath(QStringLiteral("grid-%1x%2.png").arg(size.width()).arg(size.height()))));
    }

    // The end of the grid holds the loading cell; reaching it asks for the rest.
    QQuickItem *view = item(QStringLiteral("categoryGrid"));
    ASSERT_TRUE(view);
    // Called by name because the view is known here only as a QQuickItem, while the method belongs
    // to the QML grid.
    QMetaObject::invokeMethod(view, "positionViewAtEnd");
    // The last ten films join the first 60, and with nothing left to fetch the trailing loading
    // cell has to go.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return gridModel()->titleCount() == 70 && !gridModel()->hasMore();
    }));
    EXPECT_FALSE(shown(QStringLiteral("categoryMore")));

    QMetaObject::invokeMethod(view, "positionViewAtBeginning");
    // The view may have dropped its first cells while it stood at the end, so the cell is awaited
    // again before it is clicked.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return shown(cell(1)) != nullptr;
    }));
    click(item(cell(1)));
    ASSERT_TRUE(runUntil([&] { return router->topPage() && router->topPage()->path == u"/title"; }));
    const MediaItem *opened = std::get_if<MediaItem>(&router->topPage()->extra);
    ASSERT_TRUE(opened);
    // Cell numbers follow the model's order, so cell 1 has to open the item at index 1.
    EXPECT_EQ(opened->id, gridModel()->items().at(1).id);

    // Escape and the back arrow each go one page back.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(
        runUntil([&] { return router->topPage() && router->topPage()->path == u"/catalog/category"; }));
}

// No films are seeded, so the pushed category matches nothing in the library.
TEST_F(CatalogCategoryScreenQmlTest, AnEmptyCategorySaysSoInTheMiddle) {
    ASSERT_TRUE(openScreen());
    ASSERT_TRUE(runUntil([&] {
        settle();
        return shown(QStringLiteral("categoryMessage"));
    }));
    EXPECT_EQ(item(QStringLiteral("categoryMessage"))->property("text").toString(),
              u"No titles match these filters.");
    // The message replaces the grid; the two are not shown together.
    EXPECT_FALSE(shown(QStringLiteral("categoryGrid")));
}
