/*
 * Opens the downloaded series page in a window and checks what a user would see and do: the
 * message when nothing is saved, the grid at two window sizes, and the ways into a series and
 * back. The fixture owns the router, the texts and the library, and openScreen() hands them to the
 * page as properties. The grid test seeds the library before it opens the page, then polls with
 * runUntil() and settle() until the layout and the poster are ready to be measured. Navigation is
 * read from the router's top page, not from the window.
 */
#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "picture_artwork.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library_fixture.h"
#include "services/download/download_manager.h"
#include "widgets/widget_gallery_fixture.h"

#include <QDir>
#include <QQuickItem>
#include <QTest>

using namespace kivo;
using namespace kivo::test;

namespace {

// The downloaded series page in a window under the offscreen platform over a
// real library; any QML warning fails the test.
class DownloadedSeriesScreenQmlTest : public WidgetGalleryTestOn<LibraryFixture> {
protected:
    void SetUp() override {
        WidgetGalleryTestOn<LibraryFixture>::SetUp();
        engine.addImageProvider(QStringLiteral("kivo"), new PictureArtwork);
        texts.setLanguageCode(QStringLiteral("en"));
        router = std::make_unique<KivoRouter>(RouterOptions{});
        library = &makeLibrary();
    }
    // The window goes first because its page still refers to the router, the texts and the
    // library; the router is released last.
    void TearDown() override {
        window.reset();
        settle();
        WidgetGalleryTestOn<LibraryFixture>::TearDown();
        router.reset();
    }
    QQuickWindow *openScreen() {
        return open(R"(
    DownloadedSeriesScreen {
        anchors.fill: parent
        router: root.router
        texts: root.texts
        library: root.library
    })",
                    {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                     {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                     {QStringLiteral("library"), QVariant::fromValue<QObject *>(library)}});
    }
    // Null stands for a missing item as well as a hidden one, so EXPECT_FALSE(shown(...)) accepts
    // both.
    QQuickItem *shown(const QString &name) {
        QQuickItem *i = item(name);
        return i && i->isVisible() ? i : nullptr;
    }
    // A missing item gives an empty rectangle. No rectangle contains that one, so the contains()
    // checks below fail for an absent part instead of passing unnoticed.
    QRectF rectOf(const QString &name) {
        QQuickItem *i = item(name);
        return i ? QRectF(i->mapToScene(QPointF(0, 0)), i->size()) : QRectF();
    }
    // Makes shows that differ in a fixed pattern: those with an even number get a poster, and show
    // i gets i % 3 + 1 episodes. Shows 0, 1, 2 and 3 therefore have 1, 2, 3 and 1 episodes.
    void seedSeries(int count) {
        std::vector<MediaItem> shows;
        std::vector<MediaItem> episodes;
        for (int i = 0; i < count; ++i) {
            const QString key = QStringLiteral("show-%1").arg(i);
            MediaItem show(key, QStringLiteral("Series number %1 with a long title").arg(i), QString(),
                           MediaKind::series, MediaOrigin::customCatalog);
            show.streamId = key;
            show.sourceId = QStringLiteral("c1");
            if (i % 2 == 0)
                show.posterUrl = QStringLiteral("https://img.test/%1.jpg").arg(i);
            shows.push_back(show);
            for (int e = 0; e <= i % 3; ++e) {
                // The qualified name picks the library fixture's builder of media items; plain
                // item() in this class looks up a QML item by name.
                MediaItem ep =
                    LibraryFixture::item(QStringLiteral("%1-e%2").arg(key).arg(e), QStringLiteral("c1"),
                                         MediaKind::local, MediaOrigin::download);
                ep.playUrl = dir.write(QStringLiteral("dl/%1-%2.mkv").arg(key).arg(e), "episode");
                ep.seriesId = key;
                episodes.push_back(ep);
            }
        }
        library->catalog = makeSharedList<MediaItem>(shows);
        library->downloads().manager().restoreCompletedItems(episodes);
        // Listeners are told once the catalogue and the downloads are both in place, so they find
        // the show that each episode belongs to.
        library->notifyListeners();
    }

    Texts texts;
    std::unique_ptr<KivoRouter> router;
    LibraryProvider *library = nullptr;
};

} // namespace

TEST_F(DownloadedSeriesScreenQmlTest, NothingSavedShowsTheMessageAndTheHintWithoutAGrid) {
    ASSERT_TRUE(openScreen());
    ASSERT_TRUE(runUntil([&] {
        settle();
        return shown(QStringLiteral("downloadedSeriesEmpty"));
    }));
    EXPECT_EQ(item(QStringLiteral("downloadedSeriesEmptyTitle"))->property("text").toString(),
              u"Nothing saved offline yet");
    // Only the beginning of the hint is compared, so its later wording can change freely.
    EXPECT_TRUE(item(QStringLiteral("downloadedSeriesEmptyHint"))
                    ->property("text")
                    .toString()
                    .startsWith(u"Download episodes, movies, or catchup"));
    EXPECT_FALSE(shown(QStringLiteral("downloadedSeriesGrid")));
    EXPECT_EQ(item(QStringLiteral("downloadedSeriesTitle"))->property("text").toString(),
              u"Downloaded series");
}

TEST_F(DownloadedSeriesScreenQmlTest, TheGridLaysOutItsColumnsAndACellOpensItsSeries) {
    // Ten series are enough to start a second row at both sizes: cell 6 with six columns and cell
    // 8 with eight.
    seedSeries(10);
    ASSERT_TRUE(openScreen());
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/home");
    // Saving a picture does not create folders, so the path has to exist before the first grab.
    ASSERT_TRUE(QDir().mkpath(artefacts));
    // The rail of the desktop layout takes its share of the window.
    for (const auto &[size, columns] :
         std::vector<std::pair<QSize, int>>{{{1280, 720}, 6}, {{1920, 1080}, 8}}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        // The cell numbered like the column count is the first of the second row, so waiting for
        // it means that both rows are built.
        ASSERT_TRUE(runUntil([&] {
            settle();
            return shown(QStringLiteral("downloadedSeriesCell:0")) &&
                   shown(QStringLiteral("downloadedSeriesCell:") + QString::number(columns)) &&
                   window->width() == size.width();
        }));
        EXPECT_FALSE(shown(QStringLiteral("downloadedSeriesEmpty")));
        // With six columns, cell 5 ends the first row and cell 6 stands under cell 0. The full
        // 1280 would give seven columns by the model's limits, so six shows that the grid counts
        // only the width left to it.
        const QRectF first = rectOf(QStringLiteral("downloadedSeriesCell:0"));
        const QRectF last = rectOf(QStringLiteral("downloadedSeriesCell:") + QString::number(columns - 1));
        const QRectF below = rectOf(QStringLiteral("downloadedSeriesCell:") + QString::number(columns));
        EXPECT_DOUBLE_EQ(first.top(), last.top());
        EXPECT_GT(below.top(), first.bottom());
        EXPECT_NEAR(below.left(), first.left(), 0.5);
        // Width over height, the same 0.55 that the model reports for portrait covers.
        EXPECT_NEAR(first.width() / first.height(), 0.55, 0.01);
        const QRectF whole(QPointF(0, 0), QSizeF(size));
        EXPECT_TRUE(whole.contains(last));
        EXPECT_LE(rectOf(QStringLiteral("downloadedSeriesBar")).bottom(), first.top());
        // The title, the count and the badge lie inside their cell.
        for (const char *part :
             {"downloadedSeriesName:0", "downloadedSeriesCount:0", "downloadedSeriesBadge:0"})
            EXPECT_TRUE(first.contains(rectOf(QString::fromLatin1(part)))) << part;
        // Series 0 has a poster; series 1 keeps its placeholder.
        ASSERT_TRUE(runUntil([&] {
            settle();
            QQuickItem *art = item(QStringLiteral("downloadedSeriesArt:0"));
            QQuickItem *image = art ? qvariant_cast<QQuickItem *>(art->property("shownImage")) : nullptr;
            // Status 1 is Image.Ready. Full opacity is awaited too, so the picture saved below
            // does not catch the poster half faded in.
            return image && image->property("status").toInt() == 1 && image->opacity() == 1.0;
        }));
        EXPECT_FALSE(item(QStringLiteral("downloadedSeriesArt:1"))->isVisible());
        // Show 2 has 2 % 3 + 1 = 3 episodes.
        EXPECT_EQ(item(QStringLiteral("downloadedSeriesCount:2"))->property("text").toString(),
                  u"3 available offline");
        ASSERT_TRUE(window->grabWindow().save(QDir(artefacts).filePath(
            QStringLiteral("downloaded-series-%1x%2.png").arg(size.width()).arg(size.height()))));
    }

    // The window holds the page directly and does not follow the router. This push gives the
    // router the entry that the steps back below return to.
    router->push(QStringLiteral("/downloaded-series"));
    click(item(QStringLiteral("downloadedSeriesCell:1")));
    ASSERT_TRUE(runUntil([&] { return router->topPage() && router->topPage()->path == u"/series"; }));
    const MediaItem *opened = std::get_if<MediaItem>(&router->topPage()->extra);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->id, u"show-1");

    // Escape and the back arrow each take the user one page back.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(
        runUntil([&] { return router->topPage() && router->topPage()->path == u"/downloaded-series"; }));
    router->push(QStringLiteral("/series"), *opened);
    click(item(QStringLiteral("downloadedSeriesBack")));
    ASSERT_TRUE(
        runUntil([&] { return router->topPage() && router->topPage()->path == u"/downloaded-series"; }));
}
