/*
 * Shows the series page in a real QML window and checks which parts are visible at a narrow and at
 * a wide size. Each test puts a series answer into the loopback catalogue first, then opens the
 * page and gives it a series whose id matches that answer. The content arrives asynchronously, so
 * a test waits for the third episode card before it reads the rest of the page. The router, texts
 * and library are shared with the QML as bare pointers, which is why the window must be gone
 * before they are.
 */
#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "picture_artwork.h"
#include "providers/library/sources/library_catalog_sources.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_fixture.h"
#include "services/catalog/custom_catalog_client.h"
#include "support/fake_catalog_server.h"
#include "widgets/widget_gallery_fixture.h"

#include <QQuickItem>
#include <QTest>

using namespace kivo;
using namespace kivo::test;

namespace {

// The series page in a window under the offscreen platform over a library
// reading a loopback catalogue; any QML warning fails the test.
class SeriesDetailScreenQmlTest : public WidgetGalleryTestOn<LibraryFixture> {
protected:
    void SetUp() override {
        WidgetGalleryTestOn<LibraryFixture>::SetUp();
        // The engine takes ownership of the provider, so it is not deleted here. It is registered
        // before a window is opened, so images can be found from the first load.
        engine.addImageProvider(QStringLiteral("kivo"), new PictureArtwork);
        texts.setLanguageCode(QStringLiteral("en"));
        router = std::make_unique<KivoRouter>(RouterOptions{});
        LibraryProviderOptions o = options();
        o.clients.customCatalog = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<CustomCatalogClient>(std::move(http));
        };
        library = &makeLibraryWith(std::move(o));
        // With the metadata provider off, the plot and titles on the page are those the catalogue
        // served.
        library->metadataSettings().setValue(
            library->metadataSettings().value().copyWith({.provider = MetadataProviderId::off}));
        library->sources().catalogs().readAppVersion = [] { return AppVersionInfo{"1.4.2", "57"}; };
        // The id "c1" must equal the source id given to the series in openSeries, or the series
        // would not belong to this source.
        IptvSource s = source(QStringLiteral("c1"));
        s.type = IptvSourceType::custom;
        s.playlistUrl = catalog.rootUrl();
        library->sources().setList(makeSharedList<IptvSource>({s}));
    }
    // The window goes first because its QML holds bare pointers to the router, texts and library.
    // The router is released after the base teardown, so it outlives what that takes down.
    void TearDown() override {
        window.reset();
        settle();
        WidgetGalleryTestOn<LibraryFixture>::TearDown();
        router.reset();
    }
    // Builds one season whose rows have ids such as "short-e1". Row 1 is titled "Episode 01",
    // which adds nothing to its number, and the later ones "Chapter 2", "Chapter 3" and so on, so
    // both title cases appear. Call it before openSeries.
    void serveSeries(const QString &id, const std::string &plot, int episodes) {
        Json rows = Json::array();
        for (int e = 1; e <= episodes; ++e)
            rows.push_back(Json{{"id", id.toStdString() + "-e" + std::to_string(e)},
                                {"season", 1},
                                {"episode", e},
                                {"title", e == 1 ? "Episode 01" : "Chapter " + std::to_string(e)},
                                {"url", "https://v.test/" + std::to_string(e) + ".mp4"}});
        catalog.setItem(id, Json{{"item", Json{{"id", id.toStdString()},
                                               {"title", "Show " + id.toStdString()},
                                               {"kind", "series"},
                                               {"plot", plot},
                                               {"seasons", Json::array({Json{{"season", 1}, {"episodes", rows}}})}}}});
    }
    QQuickItem *openSeries(const QString &id, int width) {
        open(R"(
    SeriesDetailScreen {
        objectName: "screenUnderTest"
        anchors.fill: parent
        router: root.router
        texts: root.texts
        library: root.library
    })",
             {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
              {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
              {QStringLiteral("library"), QVariant::fromValue<QObject *>(library)}});
        // The width comes before the item, so the page is filled at the size under test: 500 for
        // the list, 1280 for the grid.
        window->resize(width, 720);
        QQuickItem *screen = item(QStringLiteral("screenUnderTest"));
        MediaItem series = LibraryFixture::item(id, QStringLiteral("c1"), MediaKind::series, MediaOrigin::customCatalog);
        series.streamId = id;
        series.playUrl.clear();
        screen->setProperty("item", QVariant::fromValue(series));
        return screen;
    }
    // Null means missing, hidden by itself or by a parent, or laid out with no width. Height and
    // scroll position are not looked at.
    QQuickItem *shown(const QString &name) {
        QQuickItem *i = item(name);
        return i && i->isVisible() && i->width() > 0 ? i : nullptr;
    }

    FakeCatalogServer catalog;
    Texts texts;
    std::unique_ptr<KivoRouter> router;
    // Borrowed from the fixture, which makes it in SetUp.
    LibraryProvider *library = nullptr;
};

} // namespace

TEST_F(SeriesDetailScreenQmlTest, ACompactPageShowsTheCardsAndAPlotOfTwoLinesWithoutAToggle) {
    serveSeries(QStringLiteral("short"), "First line.\nSecond line.", 3);
    openSeries(QStringLiteral("short"), 500);
    // Card names count from 0, so "episodeCard:2" is the last of the three episodes.
    ASSERT_TRUE(runUntil([&] { return shown(QStringLiteral("episodeCard:2")) != nullptr; }));
    ASSERT_TRUE(shown(QStringLiteral("seriesList")));
    EXPECT_TRUE(shown(QStringLiteral("seriesPlot")));
    EXPECT_FALSE(shown(QStringLiteral("seriesPlotToggle")));
    // "Episode 01" only repeats the number: no title line.
    EXPECT_FALSE(shown(QStringLiteral("episodeTitle:0")));
    ASSERT_TRUE(shown(QStringLiteral("episodeTitle:1")));
    EXPECT_EQ(item(QStringLiteral("episodeTitle:1"))->property("text").toString(), u"Chapter 2");
    EXPECT_TRUE(shown(QStringLiteral("seasonChip:1")));
}

TEST_F(SeriesDetailScreenQmlTest, AWidePageLaysTheCardsInAGridAndAFiveLinePlotFolds) {
    serveSeries(QStringLiteral("long"), "One.\nTwo.\nThree.\nFour.\nFive.", 7);
    openSeries(QStringLiteral("long"), 1280);
    ASSERT_TRUE(runUntil([&] { return shown(QStringLiteral("episodeCard:2")) != nullptr; }));
    ASSERT_TRUE(shown(QStringLiteral("seriesGrid")));
    QQuickItem *toggle = shown(QStringLiteral("seriesPlotToggle"));
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->property("text").toString(), u"Show more");
    // Cards of one row share its top and do not overlap.
    QQuickItem *a = item(QStringLiteral("episodeCard:0"));
    QQuickItem *b = item(QStringLiteral("episodeCard:1"));
    // Both rectangles are in scene coordinates, since an item's own x and y are relative to its
    // parent and two cards need not share one.
    const QRectF ra(a->mapToScene(QPointF(0, 0)), a->size());
    const QRectF rb(b->mapToScene(QPointF(0, 0)), b->size());
    EXPECT_DOUBLE_EQ(ra.top(), rb.top());
    EXPECT_FALSE(ra.intersects(rb));
    click(toggle);
    // The same toggle item is read again after the click, so unfolding must change its text and
    // not replace the item.
    ASSERT_TRUE(runUntil([&] { return toggle->property("text").toString() == u"Show less"; }));
}
