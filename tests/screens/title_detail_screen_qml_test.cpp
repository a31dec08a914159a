/*
 * Loads the title page's QML in a real window and checks it through named items: which focus stops
 * appear, what a key press changes, and how the page looks. SetUp prepares the shell mode, router
 * and library, openTitle puts one title into the catalogue and onto the page, and the tests then
 * poll with runUntil, because focus, layout and loading settle over several turns of the event
 * loop. Item names ending in ":tv" are the focus stops. The film tests finish by saving
 * screenshots at two window sizes.
 */
#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "picture_artwork.h"
#include "platform/tv_platform.h"
#include "providers/library_fixture.h"
#include "providers/library_provider.h"
#include "widgets/widget_gallery_fixture.h"

#include <QDir>
#include <QQuickItem>
#include <QTest>

using namespace kivo;
using namespace kivo::test;

namespace {

// The title page in the TV layout, in a window under the offscreen platform;
// any QML warning fails the test.
class TitleDetailScreenQmlTest : public WidgetGalleryTestOn<LibraryFixture> {
protected:
    // The shell override and the image provider have to be in place before open() loads the page,
    // so both are set here and not in the tests.
    void SetUp() override {
        WidgetGalleryTestOn<LibraryFixture>::SetUp();
        TvPlatform::setShellOverride(true);
        // The QML engine takes ownership of an image provider, so nothing here deletes it.
        engine.addImageProvider(QStringLiteral("kivo"), new PictureArtwork);
        texts.setLanguageCode(QStringLiteral("en"));
        router = std::make_unique<KivoRouter>(RouterOptions{});
        library = &makeLibrary();
        // Settings are replaced as a whole value: copyWith changes the provider and the result is
        // stored back.
        library->metadataSettings().setValue(
            library->metadataSettings().value().copyWith({.provider = MetadataProviderId::off}));
        // The tests assign the catalogue directly instead of running a load, so the loading flag
        // is lowered by hand.
        library->isLoading = false;
    }
    void TearDown() override {
        // The page holds plain pointers to the router, the texts and the library. The window
        // therefore goes first, settle() lets pending work finish, and the router is released
        // last, after the base class has cleaned up.
        window.reset();
        settle();
        // The override is static and would carry over into the next test; nullopt removes it,
        // whichever value the test had set.
        TvPlatform::setShellOverride(std::nullopt);
        WidgetGalleryTestOn<LibraryFixture>::TearDown();
        router.reset();
    }
    // Makes the given title the whole catalogue, loads the page and hands it the title. The
    // returned item belongs to the page, so it must not be used after the window is reset. Loading
    // may still be going on at return, which is why callers wait for a named item first.
    QQuickItem *openTitle(const MediaItem &title) {
        library->catalog = makeSharedList<MediaItem>({title});
        open(R"(
    TitleDetailScreen {
        objectName: "screenUnderTest"
        anchors.fill: parent
        router: root.router
        texts: root.texts
        library: root.library
    })",
             {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
              {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
              {QStringLiteral("library"), QVariant::fromValue<QObject *>(library)}});
        window->resize(1920, 1080);
        QQuickItem *screen = item(QStringLiteral("screenUnderTest"));
        // The title is set after the page has been created, so the page starts without one and has
        // to react to the change.
        screen->setProperty("item", QVariant::fromValue(title));
        return screen;
    }
    // Gives null for an item that is missing, hidden or of zero width. Qt's isVisible() also
    // covers hidden parents, so a button inside a hidden row counts as not shown.
    QQuickItem *shown(const QString &name) {
        QQuickItem *i = item(name);
        return i && i->isVisible() && i->width() > 0 ? i : nullptr;
    }

    Texts texts;
    std::unique_ptr<KivoRouter> router;
    // Borrowed from the base fixture, which returns it by reference; null until SetUp has run.
    LibraryProvider *library = nullptr;
};

} // namespace

// Play takes the focus when the page opens; My List is a focus stop whose
// select toggles the watch list, as its button does.
TEST_F(TitleDetailScreenQmlTest, PlayTakesTheFocusAndTheActionsAreFocusStops) {
    MediaItem film = LibraryFixture::item(QStringLiteral("f1"), QStringLiteral("a"));
    film.title = QStringLiteral("Loopback Film");
    openTitle(film);
    ASSERT_TRUE(runUntil([&] {
        QQuickItem *play = shown(QStringLiteral("titleDetailPlay:tv"));
        return play && play->hasActiveFocus();
    }));
    EXPECT_FALSE(item(QStringLiteral("titleDetailPlay:tv"))->property("disabled").toBool());
    QQuickItem *myList = shown(QStringLiteral("titleDetailMyList:tv"));
    ASSERT_TRUE(myList);
    // Focus is placed directly, so this does not test the route the arrow keys take between the
    // stops.
    myList->forceActiveFocus();
    ASSERT_TRUE(runUntil([&] { return myList->hasActiveFocus(); }));
    // A key sent to the window goes to the item with active focus, so the wait above must succeed
    // first or another stop would receive Return.
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return library->watchlist && library->watchlist->size() == 1; }));

    // The focused stop draws its white ring.
    const auto ringIsWhite = [&] {
        // The ring is looked up afresh on each poll, so one that is created late is still found,
        // and a missing ring or border reads as "not yet".
        const auto *ring = myList->findChild<QQuickItem *>(QStringLiteral("tvFocusRing"));
        const QObject *border = ring ? ring->property("border").value<QObject *>() : nullptr;
        return border && border->property("color").value<QColor>() == QColor(Qt::white);
    };
    // GoogleTest evaluates the streamed message only on failure. It then tells a missing ring, a
    // wrong colour and lost focus apart, and names the item that holds the focus.
    ASSERT_TRUE(runUntil(ringIsWhite)) << [&] {
        const auto *ring = myList->findChild<QQuickItem *>(QStringLiteral("tvFocusRing"));
        const QObject *border = ring ? ring->property("border").value<QObject *>() : nullptr;
        return (ring ? "ring " : "no ring ") +
               (border ? border->property("color").value<QColor>().name().toStdString() : std::string("-")) +
               (myList->hasActiveFocus() ? " focus" : " nofocus") + " now " +
               (window->activeFocusItem() ? window->activeFocusItem()->objectName().toStdString() + "/" +
                                                window->activeFocusItem()->metaObject()->className()
                                          : std::string("none"));
    }();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/title-tv");
    ASSERT_TRUE(QDir().mkpath(artefacts));
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        window->resize(size);
        // A resize reaches the page through the event loop; grabbing before its width follows
        // could save the old layout.
        ASSERT_TRUE(
            runUntil([&] { return item(QStringLiteral("screenUnderTest"))->width() == size.width(); }));
        settle();
        // The first size gives title-tv-1280x720.png. The picture is not compared with anything;
        // the test fails only if it cannot be saved.
        ASSERT_TRUE(window->grabWindow().save(QDir(artefacts).filePath(
            QStringLiteral("title-tv-%1x%2.png").arg(size.width()).arg(size.height()))));
    }
}

// A series item's Play has no action: its focus stop is disabled, and the
// series download is a stop of its own.
TEST_F(TitleDetailScreenQmlTest, ASeriesPlayStopIsDisabledAndItsDownloadIsAStop) {
    MediaItem series = LibraryFixture::item(QStringLiteral("s1"), QStringLiteral("a"), MediaKind::series,
                                            MediaOrigin::iptvXtream);
    openTitle(series);
    // Once this stop is shown the page has taken in the series, so the checks below do not read a
    // half-built page.
    ASSERT_TRUE(runUntil([&] { return shown(QStringLiteral("titleDetailSeriesDownload:tv")) != nullptr; }));
    EXPECT_TRUE(item(QStringLiteral("titleDetailPlay:tv"))->property("disabled").toBool());
    EXPECT_FALSE(shown(QStringLiteral("titleDetailTrailer:tv")));
}

// A film's download wears the TV face of the actions beside it: a focus stop
// with the white ring, as tall as My List, and no desktop button.
TEST_F(TitleDetailScreenQmlTest, TheDownloadHasTheTvFaceOfItsNeighbours) {
    MediaItem film = LibraryFixture::item(QStringLiteral("f2"), QStringLiteral("a"));
    film.title = QStringLiteral("Loopback Download");
    openTitle(film);
    ASSERT_TRUE(runUntil([&] { return shown(QStringLiteral("titleDetailDownload:tv")) != nullptr; }));
    // Three names are involved: "titleDetailDownload:tv" is the focus stop,
    // "titleDetailDownloadTv" the face drawn for it, and "titleDetailDownload" the desktop button.
    QQuickItem *face = shown(QStringLiteral("titleDetailDownloadTv"));
    ASSERT_TRUE(face);
    EXPECT_FALSE(shown(QStringLiteral("titleDetailDownload")));
    EXPECT_FALSE(face->property("label").toString().isEmpty());
    QQuickItem *myList = shown(QStringLiteral("titleDetailMyList"));
    ASSERT_TRUE(myList);
    // Heights are compared exactly, but polled, since layout can take more than one pass; on a
    // timeout both values are printed.
    ASSERT_TRUE(runUntil([&] { return face->height() == myList->height(); }))
        << face->height() << " " << myList->height();
    QQuickItem *stop = item(QStringLiteral("titleDetailDownload:tv"));
    stop->forceActiveFocus();
    // Focus and ring colour are checked in the same poll, so a ring left white after the focus
    // moved away would not pass.
    ASSERT_TRUE(runUntil([&] {
        const auto *ring = stop->findChild<QQuickItem *>(QStringLiteral("tvFocusRing"));
        const QObject *border = ring ? ring->property("border").value<QObject *>() : nullptr;
        return stop->hasActiveFocus() && border && border->property("color").value<QColor>() == QColor(Qt::white);
    }));
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/title-tv");
    ASSERT_TRUE(QDir().mkpath(artefacts));
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        window->resize(size);
        ASSERT_TRUE(
            runUntil([&] { return item(QStringLiteral("screenUnderTest"))->width() == size.width(); }));
        settle();
        ASSERT_TRUE(window->grabWindow().save(QDir(artefacts).filePath(
            QStringLiteral("title-tv-download-%1x%2.png").arg(size.width()).arg(size.height()))));
    }
}

// On the desktop the download stays the status button, with no TV face.
TEST_F(TitleDetailScreenQmlTest, TheDesktopDownloadIsTheStatusButton) {
    // Replaces the TV mode chosen in SetUp and must come before openTitle, which loads the page.
    TvPlatform::setShellOverride(false);
    MediaItem film = LibraryFixture::item(QStringLiteral("f3"), QStringLiteral("a"));
    film.title = QStringLiteral("Loopback Desktop");
    openTitle(film);
    ASSERT_TRUE(runUntil([&] { return shown(QStringLiteral("titleDetailDownload")) != nullptr; }));
    // Absence is checked only after the desktop button has appeared; on a page still loading,
    // these two checks would pass for nothing.
    EXPECT_FALSE(shown(QStringLiteral("titleDetailDownloadTv")));
    EXPECT_FALSE(shown(QStringLiteral("titleDetailDownload:tv")));
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/title-tv");
    ASSERT_TRUE(QDir().mkpath(artefacts));
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        window->resize(size);
        ASSERT_TRUE(
            runUntil([&] { return item(QStringLiteral("screenUnderTest"))->width() == size.width(); }));
        settle();
        ASSERT_TRUE(window->grabWindow().save(QDir(artefacts).filePath(
            QStringLiteral("title-desktop-download-%1x%2.png").arg(size.width()).arg(size.height()))));
    }
}
