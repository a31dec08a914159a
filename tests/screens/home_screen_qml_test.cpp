/*
 * Runs the home screen through its main states: stored shelves shown ahead of live ones, spinner
 * and empty page, a locked profile, and focus in the TV shell. Each test prepares a snapshot or
 * sets library fields, opens the screen through `openScreen` and polls for named items until the
 * expected state arrives. Content that is revealed in phases needs the library's clock moved on
 * between polls, which `revealUntil` does; the plain polls only let events settle. The window must
 * close before the library, router and lock stores that its QML refers to.
 */
#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "models/home_shelf_snapshot.h"
#include "platform/tv_platform.h"
#include "providers/library_fixture.h"
#include "providers/library_provider.h"
#include "screens/home/home_view_model.h"
#include "widgets/lock_fixture.h"
#include "widgets/widget_gallery_fixture.h"

#include <QDir>
#include <QQuickItem>
#include <QTest>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// The addresses point at the local machine, so neither the film nor its poster reaches out to
// another host.
MediaItem homeFilm(const QString &id, const QString &title) {
    MediaItem m;
    m.id = id;
    m.title = title;
    m.kind = MediaKind::vod;
    m.playUrl = QStringLiteral("http://127.0.0.1:9/") + id + QStringLiteral(".mp4");
    m.posterUrl = QStringLiteral("http://127.0.0.1:9/") + id + QStringLiteral(".jpg");
    return m;
}

// The home screen in a window under the offscreen platform over a real
// library; any QML warning fails the test.
class HomeScreenQmlTest : public WidgetGalleryTestOn<LibraryFixture> {
protected:
    void SetUp() override {
        WidgetGalleryTestOn<LibraryFixture>::SetUp();
        engine.addImageProvider(QStringLiteral("kivo"), new PixelArtwork);
        texts.setLanguageCode(QStringLiteral("en"));
        router = std::make_unique<KivoRouter>(RouterOptions{});
        router->start(QStringLiteral("/home"));
    }
    void TearDown() override {
        window.reset();
        settle();
        WidgetGalleryTestOn<LibraryFixture>::TearDown();
        router.reset();
        // Only the locked-profile test fills this. It goes last because the screen was given the
        // profiles it owns.
        if (locks) {
            locks->tearDownStores();
            locks.reset();
        }
    }
    // The `profiles` binding and its root property are added together or not at all: a binding
    // without the property would raise a QML warning, and that fails the test.
    QQuickWindow *openScreen(LibraryProvider &library, ProfileProvider *profiles = nullptr) {
        QVariantMap roots{{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                          {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                          {QStringLiteral("library"), QVariant::fromValue<QObject *>(&library)}};
        QByteArray body = R"(
    HomeScreen {
        anchors.fill: parent
        router: root.router
        texts: root.texts
        library: root.library
)";
        if (profiles) {
            roots.insert(QStringLiteral("profiles"), QVariant::fromValue<QObject *>(profiles));
            body += "        profiles: root.profiles\n";
        }
        body += "    }";
        return open(body, roots);
    }
    // Reaches the model through the screen's own property, giving null while the screen is missing
    // or holds no such model.
    HomeViewModel *home() {
        QQuickItem *screen = item(QStringLiteral("homeScreen"));
        return screen ? qobject_cast<HomeViewModel *>(screen->property("model").value<QObject *>()) : nullptr;
    }
    QQuickItem *shown(const QString &name) {
        QQuickItem *i = item(name);
        return i && i->isVisible() ? i : nullptr;
    }
    // A missing tile gives an empty title, so a poll can call this before the tile exists.
    QString tileTitle(const QString &name) {
        QQuickItem *tile = item(name);
        return tile ? tile->property("item").value<MediaItem>().title : QString();
    }
    // Moves the library's clock on, one reveal step at a time, until `done`.
    bool revealUntil(const std::function<bool()> &done) {
        return runUntil(
            [&] {
                this->LibraryFixture::clock.advanceMs(HomeViewModel::kBumpMs);
                settle();
                return done();
            },
            10s);
    }
    // Goes by the name prefix, so a shelf of whatever kind counts, which suits a check that
    // nothing leaks through.
    bool anyShelfShown() {
        for (QQuickItem *i : allItems())
            if (i->objectName().startsWith(QStringLiteral("homeShelf:")) && i->isVisible())
                return true;
        return false;
    }

    Texts texts;
    std::unique_ptr<KivoRouter> router;
    std::unique_ptr<LockStores> locks;
};

} // namespace

TEST_F(HomeScreenQmlTest, TheSnapshotPaintsFirstAndTheLiveShelfReplacesIt) {
    HomeShelfSnapshot snapshot;
    snapshot.myList =
        HomeShelfSnapshot::makeShelf({homeFilm(QStringLiteral("s1"), QStringLiteral("Stored film"))});
    LibraryProvider &library = makeLibrary(kProfileId, snapshot);
    // While the library is still loading, the first tile can only come from the snapshot.
    ASSERT_TRUE(library.isLoading);
    ASSERT_TRUE(openScreen(library));
    ASSERT_TRUE(revealUntil([&] { return shown(QStringLiteral("homeTile:myList:0")) != nullptr; }));
    EXPECT_EQ(tileTitle(QStringLiteral("homeTile:myList:0")), u"Stored film");
    EXPECT_TRUE(shown(QStringLiteral("homeAppBar")));

    library.watchlist = makeSharedList<MediaItem>(
        std::vector<MediaItem>{homeFilm(QStringLiteral("l1"), QStringLiteral("Live film"))});
    library.isLoading = false;
    library.notifyListeners();
    // The shelf is already revealed, so its content changes without the clock being moved.
    ASSERT_TRUE(runUntil(
        [&] {
            settle();
            return tileTitle(QStringLiteral("homeTile:myList:0")) == u"Live film";
        },
        10s));
}

TEST_F(HomeScreenQmlTest, TheSpinnerShowsWhileLoadingAndTheEmptyStateOnceLoaded) {
    struct Case {
        const char *name;
        bool loading;
        const char *shownItem, *hiddenItem;
    };
    int n = 0;
    for (const Case &c : {Case{"loading", true, "homeSpinner", "homeEmpty"},
                          Case{"loaded", false, "homeEmpty", "homeSpinner"}}) {
        // Each pass gets its own profile, profile-1 and then profile-2, so the cases don't share
        // one.
        LibraryProvider &library = makeLibrary(QStringLiteral("profile-") + QString::number(++n));
        library.isLoading = c.loading;
        ASSERT_TRUE(openScreen(library)) << c.name;
        ASSERT_TRUE(runUntil(
            [&] {
                settle();
                return shown(QString::fromLatin1(c.shownItem)) != nullptr;
            },
            10s))
            << c.name;
        EXPECT_FALSE(shown(QString::fromLatin1(c.hiddenItem))) << c.name;
        EXPECT_FALSE(shown(QStringLiteral("homeScroll"))) << c.name;
        // Closes this screen before the next pass makes another library, so lookups by name then
        // find only the new screen's items.
        window.reset();
        settle();
    }
}

TEST_F(HomeScreenQmlTest, ALockedProfileShowsNoShelfBeforeItsPin) {
    locks = std::make_unique<LockStores>();
    locks->setUpStores();
    locks->lockProfile(QStringLiteral("default"));
    // The profiles are reloaded after the lock is set, so they start out locked, as on a fresh
    // launch.
    locks->restartProfiles();
    ASSERT_TRUE(locks->profiles->needsProfileUnlock());
    HomeShelfSnapshot snapshot;
    // There is a stored shelf ready to paint, so its absence below is down to the lock and not to
    // a lack of content.
    snapshot.continueWatching =
        HomeShelfSnapshot::makeShelf({homeFilm(QStringLiteral("s1"), QStringLiteral("Stored film"))});
    LibraryProvider &library = makeLibrary(kProfileId, snapshot);
    ASSERT_TRUE(openScreen(library, locks->profiles.get()));
    settle();
    EXPECT_FALSE(anyShelfShown());
    EXPECT_FALSE(shown(QStringLiteral("homeScroll")));
    ASSERT_TRUE(home());
    EXPECT_EQ(home()->body(), u"blank");

    // The screen is not reopened: the same one has to notice the unlock and bring up the stored
    // shelf.
    locks->profiles->markProfileUnlocked();
    ASSERT_TRUE(runUntil(
        [&] {
            settle();
            return shown(QStringLiteral("homeTile:continueWatching:0")) != nullptr;
        },
        10s));
    EXPECT_EQ(tileTitle(QStringLiteral("homeTile:continueWatching:0")), u"Stored film");
}

TEST_F(HomeScreenQmlTest, InTheTvShellUpOnTheWatchLiveButtonBringsThePageTopBack) {
    TvPlatform::setShellOverride(true);
    // The override is global to the process. Resetting it in a destructor also covers an ASSERT
    // that leaves the test early, which would otherwise leave later tests in the TV shell.
    struct ShellReset {
        ~ShellReset() { TvPlatform::setShellOverride(std::nullopt); }
    } reset;
    HomeShelfSnapshot snapshot;
    snapshot.watchLive = true;
    snapshot.typeOrder = {HomeContentType::live, HomeContentType::movies, HomeContentType::series};
    MediaItem channel;
    channel.id = QStringLiteral("c1");
    channel.title = QStringLiteral("News One");
    channel.kind = MediaKind::live;
    channel.playUrl = QStringLiteral("http://127.0.0.1:9/c1.m3u8");
    snapshot.recentLive = HomeShelfSnapshot::makeShelf({channel});
    // Twelve films on each of five shelves make the page taller than the window, so there is
    // something to scroll.
    QList<MediaItem> films;
    for (int i = 0; i < 12; ++i)
        films << homeFilm(QStringLiteral("f%1").arg(i), QStringLiteral("Film %1").arg(i));
    snapshot.movies = HomeShelfSnapshot::makeShelf(films);
    snapshot.myList = HomeShelfSnapshot::makeShelf(films);
    snapshot.forYou = HomeShelfSnapshot::makeShelf(films);
    snapshot.trending = HomeShelfSnapshot::makeShelf(films);
    snapshot.popular = HomeShelfSnapshot::makeShelf(films);
    LibraryProvider &library = makeLibrary(kProfileId, snapshot);
    ASSERT_TRUE(openScreen(library));
    window->resize(1280, 720);
    QQuickItem *screen = item(QStringLiteral("homeScreen"));
    ASSERT_TRUE(revealUntil([&] {
        return home()->revealDone() && home()->topActionReachable() &&
               screen->property("topFocusNode").value<QQuickItem *>() != nullptr;
    }));
    QQuickItem *page = item(QStringLiteral("homeScroll"));
    ASSERT_TRUE(page);
    const auto contentY = [&] { return page->property("contentY").toReal(); };
    // The test scrolls down by 300, so the content must exceed the view by more than that.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return page->property("contentHeight").toReal() > page->height() + 300;
    }));
    auto *button = screen->property("topFocusNode").value<QQuickItem *>();
    button->forceActiveFocus();
    ASSERT_TRUE(runUntil([&] {
        settle();
        return button->hasActiveFocus();
    }));
    // Taken only once the button has focus, so it is the resting position that Up has to restore.
    const qreal top = contentY();

    // Scrolled away with the focus left on the button, Up shows the top again.
    // (The focus gain's own reveal jumps back over its next frames.)
    ASSERT_TRUE(runUntil([&] {
        page->setProperty("contentY", top + 300);
        settle();
        return !page->property("atYBeginning").toBool();
    }));
    QTest::keyClick(window.get(), Qt::Key_Up);
    ASSERT_TRUE(runUntil([&] {
        settle();
        // qFuzzyCompare is relative and can't match a value against zero. Adding 1 to both sides
        // helps: with a top of 0 it compares 1 with 1.
        return qFuzzyCompare(contentY() + 1, top + 1);
    }));
    EXPECT_TRUE(button->hasActiveFocus());
    // Saves a picture at both sizes, such as home-tv-top-1280x720.png, under the build directory.
    // The test only requires that saving works; the pixels are not compared.
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        window->resize(size);
        // The resize may take effect later, and a grab before then would have the old size under
        // the new name.
        ASSERT_TRUE(runUntil([&] {
            settle();
            return window->width() == size.width();
        }));
        const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/home");
        ASSERT_TRUE(QDir().mkpath(artefacts));
        ASSERT_TRUE(window->grabWindow().save(
            QDir(artefacts).filePath(QStringLiteral("home-tv-top-%1x%2.png").arg(size.width()).arg(size.height()))));
    }
}
