/*
 * Drives the search page with mouse and key events, from typing a query to opening a hit and
 * clearing the field. SetUp fills a library with five sources and thirteen films, openScreen()
 * binds the page to the router, texts and library, and the helpers find items by object name. The
 * test checks geometry in scene coordinates at two window sizes and saves an image of each. Input
 * and layout settle over several event loop passes, so most steps wait with runUntil() before they
 * check.
 */
#include "platform/layout_mode.h"
#include "platform/tv_platform.h"
#include "widgets/live_list_widgets.h"
#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "picture_artwork.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library_fixture.h"
#include "screens/search/search_view_model.h"
#include "widgets/widget_gallery_fixture.h"

#include <QDir>
#include <QQuickItem>
#include <QTest>

using namespace kivo;
using namespace kivo::test;

namespace {

// The search page in a window under the offscreen platform over a real
// library without remote sources; any QML warning fails the test.
class SearchScreenQmlTest : public WidgetGalleryTestOn<LibraryFixture> {
protected:
    void SetUp() override {
        WidgetGalleryTestOn<LibraryFixture>::SetUp();
        // The engine takes ownership of the provider, so nothing here deletes it.
        engine.addImageProvider(QStringLiteral("kivo"), new PictureArtwork);
        texts.setLanguageCode(QStringLiteral("en"));
        router = std::make_unique<KivoRouter>(RouterOptions{});
        library = &makeLibrary();
        std::vector<IptvSource> sources;
        for (int i = 0; i < 5; ++i) {
            IptvSource s = source(QStringLiteral("s%1").arg(i));
            s.name = QStringLiteral("Source %1").arg(i);
            sources.push_back(s);
        }
        library->sources().setList(makeSharedList<IptvSource>(std::move(sources)));
        library->sources().setSourcesKnown(true);
        std::vector<MediaItem> films;
        // One film in all five sources, and a few of one source each.
        for (int i = 0; i < 5; ++i) {
            // The five copies differ in id and source but share title and year, and the page is
            // expected to show them as one row.
            MediaItem m =
                LibraryFixture::item(QStringLiteral("collateral-%1").arg(i), QStringLiteral("s%1").arg(i));
            m.title = QStringLiteral("Collateral");
            m.year = 2004;
            m.posterUrl = QStringLiteral("https://img.test/collateral.jpg");
            films.push_back(m);
        }
        // The number in the title keeps these eight films apart, so each has its own row. With the
        // merged film that makes the 9 results checked below.
        for (int i = 0; i < 8; ++i) {
            MediaItem m = LibraryFixture::item(QStringLiteral("col-%1").arg(i), QStringLiteral("s1"));
            m.title =
                QStringLiteral("Colour study number %1 with a title long enough to be cut short").arg(i);
            films.push_back(m);
        }
        library->vod().mergeIntoCache(films);
    }
    void TearDown() override {
        // The window goes first, because its page holds plain pointers to the router, the texts
        // and the library.
        window.reset();
        settle();
        WidgetGalleryTestOn<LibraryFixture>::TearDown();
        router.reset();
    }
    // The push only checks that the route names the right QML file. The page itself is created
    // from the inline text, so later route changes do not replace it in the window.
    QQuickWindow *openScreen() {
        router->push(QStringLiteral("/search"));
        EXPECT_EQ(router->topPage()->qml, u"search/SearchScreen.qml");
        return open(R"(
    SearchScreen {
        anchors.fill: parent
        router: root.router
        texts: root.texts
        library: root.library
    })",
                    {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                     {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                     {QStringLiteral("library"), QVariant::fromValue<QObject *>(library)}});
    }
    SearchViewModel *searchModel() {
        // The model belongs to the page, so it is read from the page's property; the result is
        // null when the page is not found.
        QQuickItem *page = item(QStringLiteral("searchScreen"));
        return page ? qvariant_cast<SearchViewModel *>(page->property("model")) : nullptr;
    }
    QQuickItem *shown(const QString &name) {
        // An item that exists but is hidden counts as absent here, unlike with item().
        QQuickItem *i = item(name);
        return i && i->isVisible() ? i : nullptr;
    }
    QRectF rectOf(const QString &name) {
        // Scene coordinates make items with different parents comparable. A missing item gives a
        // null rectangle.
        QQuickItem *i = item(name);
        return i ? QRectF(i->mapToScene(QPointF(0, 0)), i->size()) : QRectF();
    }

    // Chip `index` of one chip row.
    QQuickItem *chipIn(const QString &row, int index) {
        // A chip's object name carries only its index, so being inside the row is what picks the
        // right one. The result is null if the row or the chip is missing.
        QQuickItem *chips = item(row);
        for (QQuickItem *i : allItems())
            if (chips && i->objectName() == QStringLiteral("filterChip:") + QString::number(index) &&
                chips->isAncestorOf(i))
                return i;
        return nullptr;
    }

    Texts texts;
    std::unique_ptr<KivoRouter> router;
    LibraryProvider *library = nullptr;
};

} // namespace

TEST_F(SearchScreenQmlTest, TypedTextListsTheHitsWithTheirDotsAndBadgesWithoutOverlaps) {
    ASSERT_TRUE(openScreen());
    ASSERT_TRUE(item(QStringLiteral("searchMessage")));
    EXPECT_EQ(item(QStringLiteral("searchMessage"))->property("text").toString(),
              u"Search TV channels, Catalog titles, and all sources");
    // The phone remote is offered in the TV shell and the desktop layout.
    EXPECT_EQ(bool(shown(QStringLiteral("searchTypeOnPhone"))),
              phoneRemoteEntryAvailable(TvPlatform::isTvShell(), DesktopUi::enabled()));
    ASSERT_TRUE(item(QStringLiteral("searchField")));
    // The click gives the field the focus; the key events below go to the window, which passes
    // them to the focused item.
    click(item(QStringLiteral("searchField")));
    for (const char key : {'c', 'o', 'l'})
        QTest::keyClick(window.get(), key);
    // The query must have reached the model before the clock moves, or the debounce would not yet
    // be counting.
    ASSERT_TRUE(runUntil([&] { return searchModel()->query() == u"col"; }));
    advance(SearchViewModel::kDebounceMs);
    // A visible row alone is not enough, since hits can be listed before the run has ended.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return shown(QStringLiteral("searchRow:0")) && searchModel()->runsEnded() == 1;
    }));
    EXPECT_EQ(item(QStringLiteral("searchStatus"))->property("text").toString(), u"9 results");

    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/search");
    ASSERT_TRUE(QDir().mkpath(artefacts));
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        // The new size reaches the layout later, so this waits until the first row ends 16 pixels
        // before the window's edge: at 1264 for a width of 1280, at 1904 for 1920.
        ASSERT_TRUE(runUntil([&] {
            settle();
            return window->width() == size.width() &&
                   qAbs(rectOf(QStringLiteral("searchRow:0")).right() - (size.width() - 16)) < 0.5;
        }));
        // The head's parts lie one under the other, the list below them.
        const QStringList head{"searchBar", "searchField", "searchStatus", "searchKinds", "searchSources"};
        // Starts at 1 because each part is compared with the one before it.
        for (int i = 1; i < head.size(); ++i)
            EXPECT_LE(rectOf(head.at(i - 1)).bottom(), rectOf(head.at(i)).top()) << head.at(i).toStdString();
        EXPECT_LE(rectOf(QStringLiteral("searchSources")).bottom(),
                  rectOf(QStringLiteral("searchRow:0")).top());
        EXPECT_NEAR(rectOf(QStringLiteral("searchRow:1")).top() -
                        rectOf(QStringLiteral("searchRow:0")).bottom(),
                    6, 0.5);
        // Inside each row: thumbnail, texts, dots and badge side by side.
        for (int row = 0; row < 3; ++row) {
            SCOPED_TRACE(row);
            const QString n = QString::number(row);
            const QRectF whole = rectOf(QStringLiteral("searchRow:") + n);
            const QRectF thumb = rectOf(QStringLiteral("searchThumb:") + n);
            const QRectF title = rectOf(QStringLiteral("searchRowTitle:") + n);
            const QRectF badge = rectOf(QStringLiteral("searchRowBadge:") + n);
            // This also fails for a missing part, since a null rectangle is never contained in
            // another.
            for (const QRectF &part : {thumb, title, badge})
                EXPECT_TRUE(whole.contains(part));
            EXPECT_LE(thumb.right(), title.left());
            EXPECT_LE(title.right(), badge.left());
            // Dots are optional in a row, so their place is checked only where they are visible.
            if (QQuickItem *dots = shown(QStringLiteral("searchRowDots:") + n))
                EXPECT_LE(rectOf(dots->objectName()).right(), badge.left());
        }
        ASSERT_TRUE(window->grabWindow().save(QDir(artefacts).filePath(
            QStringLiteral("search-%1x%2.png").arg(size.width()).arg(size.height()))));
    }

    // The film of five sources: four dots, then "+1".
    SearchViewModel *m = searchModel();
    // The row is found by its count of hidden dots instead of by a fixed position; -1 means that
    // no row has exactly one.
    int five = -1;
    for (int row = 0; row < m->rowCount(); ++row)
        if (m->data(m->index(row), SearchViewModel::DotsMoreRole).toInt() == 1)
            five = row;
    ASSERT_GE(five, 0);
    EXPECT_EQ(item(QStringLiteral("searchRowDotsMore:") + QString::number(five))->property("text").toString(),
              u"+1");
    EXPECT_EQ(item(QStringLiteral("searchRowBadge:0"))->childItems().at(0)->property("text").toString(),
              u"MOVIES");

    // A kind chip narrows the list; one without hits says so in the middle.
    ASSERT_TRUE(chipIn(QStringLiteral("searchKinds"), 3));
    // Chip 3 stands for series, and the library holds films only, so the list becomes empty.
    click(chipIn(QStringLiteral("searchKinds"), 3));
    ASSERT_TRUE(runUntil([&] {
        settle();
        return shown(QStringLiteral("searchMessage")) != nullptr;
    }));
    EXPECT_EQ(item(QStringLiteral("searchMessage"))->property("text").toString(), u"No matches");
    // Chip 0 lifts the kind filter, which brings the rows back without typing again.
    click(chipIn(QStringLiteral("searchKinds"), 0));
    ASSERT_TRUE(runUntil([&] {
        settle();
        return shown(QStringLiteral("searchRow:0")) != nullptr;
    }));

    // A tap opens the film's title page; the clear button empties the page.
    click(item(QStringLiteral("searchRow:0")));
    ASSERT_TRUE(runUntil([&] { return router->topPage() && router->topPage()->path == u"/title"; }));
    // The search page is still in the window although the router's top page is now the title page,
    // so its clear button can be clicked.
    click(item(QStringLiteral("searchBarClear")));
    ASSERT_TRUE(runUntil([&] {
        settle();
        return shown(QStringLiteral("searchMessage")) && searchModel()->rowCount() == 0;
    }));
    EXPECT_EQ(item(QStringLiteral("searchStatus"))->property("text").toString(),
              u"Search Catalog, TV channels, KIVO APIs, and local files");
}
