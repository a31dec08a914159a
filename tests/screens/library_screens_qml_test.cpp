/*
 * Drives the real QML pages with clicks and keys and checks what they show, where it lies and what
 * changes in the library, the download queue and the router. Each test fills the library first or
 * while the page is open, opens a screen, waits for a named item and then acts on it. Items are
 * found by object name, often with a row's id after a colon, so the names in the QML and the ids
 * given here must agree. Dialogs come up in the modal host, whose layer sits in the same window.
 * The TV tests set a process-wide shell override before opening a screen, and the teardown clears
 * it.
 */
#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "models/iptv_category.h"
#include "picture_artwork.h"
#include "platform/tv_platform.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_fixture.h"
#include "screens/library/library_dialogs.h"
#include "screens/tv/tv_focus.h"
#include "services/download/download_manager.h"
#include "support/fake_http_server.h"
#include "widgets/item_actions.h"
#include "widgets/widget_gallery_fixture.h"

#include <QDir>
#include <QQuickItem>
#include <QTest>

using namespace kivo;
using namespace kivo::test;

namespace {

// The library, downloads and music pages in a window under the offscreen
// platform over a real library; any QML warning fails the test. Grabs at
// 1280x720 and 1920x1080 stay in the build tree (test-artefacts/library).
class LibraryScreensQmlTest : public WidgetGalleryTestOn<LibraryFixture> {
protected:
    // Everything that the QML gets as a property is made here, before a screen is opened. The
    // library comes first among the things the actions are built over, because the context keeps
    // plain pointers.
    void SetUp() override {
        WidgetGalleryTestOn<LibraryFixture>::SetUp();
        // The engine takes ownership of the provider, so nothing here deletes it. Artwork
        // addresses under the "kivo" provider are then answered by the test's own pictures.
        engine.addImageProvider(QStringLiteral("kivo"), new PictureArtwork);
        texts.setLanguageCode(QStringLiteral("en"));
        router = std::make_unique<KivoRouter>(RouterOptions{});
        library = &makeLibrary();
        library->isLoading = false;
        // Downloads start at once by default. The tests that need a waiting task switch the rule
        // back on themselves.
        library->downloads().manager().setWifiOnly(false);
        UiContext base;
        base.library = library;
        base.modals = &host;
        base.messenger = &messenger;
        actions = std::make_unique<ItemActions>(base, &texts);
        artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/library");
        ASSERT_TRUE(QDir().mkpath(artefacts));
    }
    // The window goes first, because its QML holds plain pointers to the router, library and
    // actions. The shell override is static and would otherwise carry over into the next test. The
    // actions go before the base, as they point to the library made there.
    void TearDown() override {
        window.reset();
        settle();
        TvPlatform::setShellOverride(std::nullopt);
        actions.reset();
        WidgetGalleryTestOn<LibraryFixture>::TearDown();
        router.reset();
    }
    // Pastes the type name into a QML snippet, so the screen must have the properties router,
    // texts, library and actions. The modal layer is declared after the screen and is therefore
    // stacked above it, which lets a dialog take clicks meant for it. Objects are passed as
    // QObject pointers and stay owned by the fixture.
    QQuickWindow *openScreen(const char *type) {
        return open(QByteArray("    ") + type + R"( {
        anchors.fill: parent
        router: root.router
        texts: root.texts
        library: root.library
        actions: root.actions
    }
    AppModalLayer { host: root.host })",
                    {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                     {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                     {QStringLiteral("library"), QVariant::fromValue<QObject *>(library)},
                     {QStringLiteral("actions"), QVariant::fromValue<QObject *>(actions.get())},
                     {QStringLiteral("host"), QVariant::fromValue<QObject *>(&host)}});
    }
    // Stricter than item(), which also finds hidden items. isVisible() is false when a parent is
    // hidden, and the width test rules out items that are not laid out yet. It does not tell
    // whether the item lies inside the window.
    QQuickItem *shown(const QString &name) {
        QQuickItem *i = item(name);
        return i && i->isVisible() && i->width() > 0 ? i : nullptr;
    }
    bool waitShown(const QString &name) {
        return runUntil([&] {
            settle();
            return shown(name) != nullptr;
        });
    }
    // Scene coordinates, so items with different parents can be compared. A missing item gives an
    // empty rectangle.
    QRectF rectOf(const QString &name) {
        QQuickItem *i = item(name);
        return i ? QRectF(i->mapToScene(QPointF(0, 0)), i->size()) : QRectF();
    }
    // A missing item reads as empty text, so comparing it with a real label fails instead of
    // crashing.
    QString textOf(const QString &name) {
        QQuickItem *i = item(name);
        return i ? i->property("text").toString() : QString();
    }
    // Lies inside the window, and no two of the named items overlap.
    void expectApart(const QStringList &names) {
        // Three names give the pairs 0-1, 0-2 and 1-2. Rectangles that merely touch do not
        // intersect, so neighbours may share an edge. A missing item would intersect nothing, and
        // it is the isEmpty() check that reports it.
        const QRectF whole(QPointF(0, 0), QSizeF(window->size()));
        for (int i = 0; i < names.size(); ++i) {
            const QRectF a = rectOf(names[i]);
            EXPECT_FALSE(a.isEmpty()) << names[i].toStdString();
            EXPECT_TRUE(whole.contains(a)) << names[i].toStdString();
            for (int j = i + 1; j < names.size(); ++j)
                EXPECT_FALSE(a.intersects(rectOf(names[j])))
                    << names[i].toStdString() << " and " << names[j].toStdString();
        }
    }
    // Grabs the window at both sizes after `check` holds at each.
    void grabBoth(const QString &name, const std::function<void()> &check) {
        // The window is left at 1920x1080 afterwards, so a test that needs the small layout must
        // resize it again. A failed EXPECT in the check still lets the picture be saved, which
        // helps to see what went wrong. A failed ASSERT here leaves only this helper, and the
        // calling test goes on. For the name "library" the first file is library-1280x720.png.
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            SCOPED_TRACE(size.width());
            window->resize(size);
            // A resize may take effect later, so the check waits for the new width before it reads
            // any geometry.
            ASSERT_TRUE(runUntil([&] {
                settle();
                return window->width() == size.width();
            }));
            settle();
            check();
            ASSERT_TRUE(window->grabWindow().save(
                QDir(artefacts).filePath(QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()))));
        }
    }
    void typeText(const QString &text) {
        // The keys go to whatever has focus, so the field must be clicked first. Only Latin-1
        // characters get through, since toLatin1() gives 0 for others.
        for (const QChar c : text)
            QTest::keyClick(window.get(), c.toLatin1());
        settle();
    }
    LibraryDialogModel *topDialog() {
        if (host.rowCount() == 0)
            return nullptr;
        return qobject_cast<LibraryDialogModel *>(
            host.data(host.index(host.rowCount() - 1), AppModalHost::ModelRole).value<QObject *>());
    }
    MediaItem localItem(const QString &id, const QString &title, MediaOrigin origin, MediaKind kind) {
        MediaItem m(id, title, QStringLiteral("file:///media/") + id + QStringLiteral(".mkv"), kind, origin);
        return m;
    }

    Texts texts;
    std::unique_ptr<KivoRouter> router;
    // Belongs to the base fixture, which hands out a reference. It is not deleted here.
    LibraryProvider *library = nullptr;
    std::unique_ptr<ItemActions> actions;
    QString artefacts;
};

} // namespace

TEST_F(LibraryScreensQmlTest, LibraryShowsItsEntriesAndItemsAndAddsAnAddressThroughItsDialog) {
    // Serves on a loopback address, so adding the clip through the dialog needs no outside
    // network.
    FakeHttpServer server(QStringLiteral("127.0.0.2"));
    server.route("GET", "/clip.mp4", FakeResponse::text(QByteArray(4096, 'c'), 200, "video/mp4"));
    MediaItem link = localItem("link", "A stream from the network with a rather long title", MediaOrigin::url,
                               MediaKind::network);
    link.playUrl = QStringLiteral("http://media.test/link.mp4");
    link.subtitle = QStringLiteral("Direct URL");
    MediaItem file = localItem("file", "Holiday video", MediaOrigin::localFile, MediaKind::local);
    file.subtitle = QStringLiteral("Local file");
    // A live item among the local media belongs to the music page. It is seeded to show that this
    // page leaves it out.
    MediaItem radio = localItem("radio", "Jazz radio", MediaOrigin::url, MediaKind::live);
    radio.playUrl = QStringLiteral("http://radio.test/jazz.mp3");
    library->localMedia = makeSharedList<MediaItem>({link, file, radio});
    ASSERT_TRUE(openScreen("LibraryScreen"));
    ASSERT_TRUE(waitShown(QStringLiteral("libraryItem:link")));
    // Uses item() and not shown(), so the tile must not exist at all, rather than just be hidden.
    EXPECT_FALSE(item(QStringLiteral("libraryItem:radio")));
    EXPECT_EQ(textOf(QStringLiteral("libraryTitle")), u"Library");
    EXPECT_EQ(textOf(QStringLiteral("libraryEntry:downloads:subtitle")), u"Offline copies and download queue");
    EXPECT_EQ(textOf(QStringLiteral("libraryEntry:music:subtitle")), u"Live radio and audio streams");
    EXPECT_FALSE(shown(QStringLiteral("libraryEmpty")));

    grabBoth(QStringLiteral("library"), [&] {
        // The two calls are separate groups. Overlap is checked within a group but not between
        // them, so the app bar is not compared with the buttons named in the first.
        expectApart({"libraryTitle", "libraryDownloads", "libraryAddMagnet", "libraryAddUrl", "libraryImportFiles"});
        expectApart({"libraryAppBar", "libraryEntry:mylist", "libraryEntry:downloads", "libraryEntry:music",
                     "libraryItem:link", "libraryItem:file"});
        // The column keeps to 960 beside the rail.
        EXPECT_LE(rectOf(QStringLiteral("libraryList")).width(), 960.5);
        // The remove button lies within the tile's own area, which is why the click below has to
        // be told apart from a click on the tile.
        EXPECT_TRUE(rectOf(QStringLiteral("libraryItem:link")).contains(rectOf(QStringLiteral("libraryRemove:link"))));
    });

    // The remove button above the tile takes its own click and asks first.
    click(item(QStringLiteral("libraryRemove:file")));
    ASSERT_TRUE(waitShown(QStringLiteral("libraryDialogButton:1")));
    EXPECT_EQ(textOf(QStringLiteral("libraryDialogMessage")), u"Delete “Holiday video” from this device?");
    // Had the tile taken the click as well, a page could have been pushed on the router.
    EXPECT_EQ(router->topPage(), nullptr);
    click(item(QStringLiteral("libraryDialogButton:1")));
    ASSERT_TRUE(runUntil([&] {
        settle();
        return !item(QStringLiteral("libraryItem:file"));
    }));

    // The Music entry switches to the music branch; Downloads is pushed.
    click(item(QStringLiteral("libraryEntry:music")));
    EXPECT_EQ(router->location(), u"/music");
    click(item(QStringLiteral("libraryDownloads:button")));
    EXPECT_EQ(router->location(), u"/downloads");

    // Add URL: its dialog, typed into, lists the new item first.
    window->resize(1280, 720);
    // The window is still 1920 wide after the grabs. Waiting for the width alone is not enough:
    // until the button has moved inside 1280, a click would go to its old place.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return window->width() == 1280 && rectOf(QStringLiteral("libraryAddUrl")).right() < 1280;
    }));
    click(item(QStringLiteral("libraryAddUrl:button")));
    ASSERT_TRUE(waitShown(QStringLiteral("libraryDialogField:1")));
    EXPECT_EQ(textOf(QStringLiteral("libraryDialogTitle")), u"Add stream URL");
    ASSERT_TRUE(window->grabWindow().save(QDir(artefacts).filePath(QStringLiteral("library-add-url-1280x720.png"))));
    // Clicking gives the field the focus that typeText() relies on. Field 0 takes the title and
    // field 1 the address.
    click(item(QStringLiteral("libraryDialogField:0")));
    typeText(QStringLiteral("Loopback clip"));
    click(item(QStringLiteral("libraryDialogField:1")));
    typeText(server.url(QStringLiteral("/clip.mp4")));
    click(item(QStringLiteral("libraryDialogButton:1")));
    ASSERT_TRUE(runUntil([&] {
        settle();
        // Three items were seeded and one was removed, so two remain and the added one makes
        // three. The id of the new item is not known beforehand, so it is read from the front of
        // the list.
        return library->localMedia->size() == 3 && shown(QStringLiteral("libraryItem:") + library->localMedia->front().id);
    }));
    EXPECT_EQ(library->localMedia->front().title, u"Loopback clip");
}

TEST_F(LibraryScreensQmlTest, AnEmptyLibraryOffersTheAdds) {
    ASSERT_TRUE(openScreen("LibraryScreen"));
    ASSERT_TRUE(waitShown(QStringLiteral("libraryEmpty")));
    EXPECT_EQ(textOf(QStringLiteral("libraryEmptyHint")), u"Open local videos, paste stream URLs, or add a magnet");
    grabBoth(QStringLiteral("library-empty"), [&] {
        expectApart({"libraryEntry:music", "libraryEmptyHint", "libraryImportVideos", "libraryAddMagnetOrTorrent"});
    });
    click(item(QStringLiteral("libraryAddMagnetOrTorrent")));
    // Buttons are numbered from 0, so waiting for number 2 shows that this dialog has at least
    // three.
    ASSERT_TRUE(waitShown(QStringLiteral("libraryDialogButton:2")));
    EXPECT_EQ(textOf(QStringLiteral("libraryDialogTitle")), u"Add torrent");
    ASSERT_TRUE(window->grabWindow().save(QDir(artefacts).filePath(QStringLiteral("library-add-torrent-1280x720.png"))));
    // Button 0 closes the dialog without an address being entered, and the host must then be
    // empty.
    click(item(QStringLiteral("libraryDialogButton:0")));
    ASSERT_TRUE(runUntil([&] { return host.rowCount() == 0; }));
}

// One window goes through three states: empty, one task waiting beside one saved copy, and the
// task finished. The page is never reopened, so each step also shows that it follows changes in
// the library and queue.
TEST_F(LibraryScreensQmlTest, DownloadsShowsTheBannerTheQueueAndTheOfflineItems) {
    FakeHttpServer server(QStringLiteral("127.0.0.2"));
    server.route("GET", "/film.mp4", FakeResponse::text(QByteArray(5000, 'f'), 200, "video/mp4"));
    ASSERT_TRUE(openScreen("DownloadsScreen"));
    ASSERT_TRUE(waitShown(QStringLiteral("downloadsEmpty")));
    EXPECT_EQ(textOf(QStringLiteral("downloadsEmptyTitle")), u"Nothing saved offline yet");
    EXPECT_FALSE(shown(QStringLiteral("downloadsRemovalHint")));
    grabBoth(QStringLiteral("downloads-empty"), [&] {
        expectApart({"downloadsBar", "downloadsEmptyTitle", "downloadsEmptyHint"});
    });

    MediaItem episode = localItem("dl-ep", "Episode with artwork", MediaOrigin::download, MediaKind::local);
    // The file is really written to the fixture's folder, so the saved copy has something on disk
    // behind it.
    episode.playUrl = LibraryFixture::dir.write(QStringLiteral("docs/KIVO/downloads/ep.mkv"), "ep");
    // Season and episode are padded to two digits in the subtitle: 2 and 7 become S02E07.
    episode.seasonNumber = 2;
    episode.episodeNumber = 7;
    episode.posterUrl = QStringLiteral("https://img.test/ep.jpg");
    library->localMedia = makeSharedList<MediaItem>({episode});
    DownloadManager &queue = library->downloads().manager();
    // The rule and the network answer are set before the task is queued. With Wi-Fi only on and
    // the network reported as metered, the task stays queued and the banner has a reason to show.
    // In the other order the download could start first.
    queue.setWifiOnly(true);
    queue.isUnmeteredNetwork = []() -> QCoro::Task<bool> { co_return false; };
    MediaItem film(QStringLiteral("film"), QStringLiteral("A film waiting for Wi-Fi"), server.url("/film.mp4"),
                   MediaKind::vod, MediaOrigin::url);
    const DownloadTask task = test::runTask(queue.enqueue(film, film.playUrl));
    // The media list was replaced by plain assignment, so the listeners are told by hand.
    library->notifyListeners();
    // Row keys carry a prefix for their section. A task is "queue-" and its id, a saved item
    // "offline-" and the item's id, so "dl-ep" becomes "offline-dl-ep".
    const QString key = QStringLiteral("queue-") + task.id;
    ASSERT_TRUE(waitShown(QStringLiteral("downloadsWifiBanner")));
    ASSERT_TRUE(waitShown(QStringLiteral("downloadsOffline:offline-dl-ep")));
    EXPECT_EQ(textOf(QStringLiteral("downloadsHeader:header-offline")), u"1 available offline");
    EXPECT_EQ(textOf(QStringLiteral("downloadsRowSubtitle:offline-dl-ep")), u"S02E07 · Downloaded");
    EXPECT_EQ(textOf(QStringLiteral("downloadsRowSubtitle:") + key), u"queued");
    EXPECT_TRUE(shown(QStringLiteral("downloadsTaskAnyway:") + key));
    grabBoth(QStringLiteral("downloads"), [&] {
        expectApart({"downloadsBar", "downloadsWifiBanner", "downloadsHeader:header-queue", "downloadsTask:" + key,
                     "downloadsHeader:header-offline", "downloadsOffline:offline-dl-ep"});
        EXPECT_TRUE(rectOf(QStringLiteral("downloadsWifiBanner"))
                        .contains(rectOf(QStringLiteral("downloadsBannerAnyway"))));
    });

    // "Download anyway" starts the task; once done it moves to the offline items.
    click(item(QStringLiteral("downloadsBannerAnyway")));
    // A finished task with id X is saved as item "dl-X", so its row becomes "offline-dl-X". The
    // banner must be gone too, since no task is waiting any more.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return shown(QStringLiteral("downloadsOffline:offline-dl-") + task.id) && !item("downloadsWifiBanner");
    }));
    // Exactly one request shows that overriding the Wi-Fi rule did not start the same download
    // twice.
    EXPECT_EQ(server.requestCount(QStringLiteral("/film.mp4")), 1);
    // While a task was waiting the header read "1 available offline". With the queue finished it
    // stands without the number.
    EXPECT_EQ(textOf(QStringLiteral("downloadsHeader:header-offline")), u"Available offline");

    // Escape leaves the page.
    router->push(QStringLiteral("/downloads"));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_NE(router->location(), u"/downloads");
}

// Covers two kinds of station on one page: those of a playlist source, stored in the database, and
// one the user added, kept in the local media. The group chip must filter both.
TEST_F(LibraryScreensQmlTest, MusicListsStationsUnderItsChipsAndFilters) {
    // The source id "s1" has to match the one given to the rows and to the database call below.
    library->sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s1"))}));
    library->catalog = makeSharedList<MediaItem>();
    std::vector<MediaItem> rows;
    std::vector<IptvCategory> categories;
    // Two groups of six stations make twelve rows. The category id is the group name, the same
    // text that each station carries as its group.
    for (const QString &group : {QStringLiteral("Radio Pop"), QStringLiteral("Music Jazz")}) {
        IptvCategory c;
        c.id = group;
        c.name = group;
        c.kind = IptvCategoryKind::live;
        categories.push_back(c);
        for (int i = 0; i < 6; ++i) {
            // The last three letters of the group and the index form the id: "Radio Pop" gives
            // Pop0 to Pop5, and "Music Jazz" gives azz0 to azz5. The call is qualified because
            // plain item() in this class looks up a QML item by name.
            MediaItem m = LibraryFixture::item(group.right(3) + QString::number(i), QStringLiteral("s1"), MediaKind::live,
                               MediaOrigin::iptvM3u);
            m.title = group + QStringLiteral(" station ") + QString::number(i);
            m.group = group;
            m.streamId = m.id;
            rows.push_back(m);
        }
    }
    // Runs the coroutine to its end, so the stations are stored before the page opens and asks for
    // them.
    test::runTask(library->live().replaceLiveSourceInDb(rows, QStringLiteral("s1")));
    library->categories = makeSharedList<IptvCategory>(categories);
    MediaItem own = localItem("own", "My own station", MediaOrigin::url, MediaKind::live);
    own.playUrl = QStringLiteral("http://radio.test/own.mp3");
    // The group is "Radio", which is neither of the two playlist groups. This matters for the chip
    // check at the end.
    own.group = QStringLiteral("Radio");
    own.subtitle = QStringLiteral("Radio");
    library->localMedia = makeSharedList<MediaItem>({own});
    ASSERT_TRUE(openScreen("MusicScreen"));
    ASSERT_TRUE(waitShown(QStringLiteral("musicStation:Pop5")));
    ASSERT_TRUE(waitShown(QStringLiteral("musicStation:own")));
    EXPECT_TRUE(shown(QStringLiteral("musicRemove:own")));
    // Stations from a playlist source have no remove button. Only the user's own station does.
    EXPECT_FALSE(shown(QStringLiteral("musicRemove:Pop0")));
    grabBoth(QStringLiteral("music"), [&] {
        expectApart({"musicAppBar", "musicSearch", "musicChips", "musicStation:own"});
        expectApart({"musicAddStation", "musicSources"});
    });

    // An own station's remove button asks first; cancelled, it stays.
    click(item(QStringLiteral("musicRemove:own")));
    ASSERT_TRUE(waitShown(QStringLiteral("libraryDialogButton:0")));
    EXPECT_EQ(textOf(QStringLiteral("libraryDialogTitle")), u"Remove");
    click(item(QStringLiteral("libraryDialogButton:0")));
    ASSERT_TRUE(runUntil([&] { return host.rowCount() == 0; }));
    // The dialog has closed by now, so a removal set off by button 0 would show as a missing tile.
    EXPECT_TRUE(shown(QStringLiteral("musicStation:own")));

    // The group chip: its stations only.
    QQuickItem *chips = item(QStringLiteral("musicChips"));
    ASSERT_TRUE(chips);
    // Raises the chips' own signal instead of clicking, so the test does not depend on where the
    // chip is or whether it is scrolled into view. The argument is wrapped in a QVariant because
    // that is how QML passes an untyped signal parameter, and the call finds the signal by name
    // and argument type.
    QMetaObject::invokeMethod(chips, "selected", Q_ARG(QVariant, QVariant(QStringLiteral("Music Jazz"))));
    ASSERT_TRUE(runUntil([&] {
        settle();
        // Both halves are needed. The first alone would also hold while the list is empty between
        // two loads.
        return !item(QStringLiteral("musicStation:Pop0")) && shown(QStringLiteral("musicStation:azz0"));
    }));
    // Its group is "Radio", so the "Music Jazz" chip leaves it out along with the Pop stations.
    EXPECT_FALSE(item(QStringLiteral("musicStation:own")));
}

TEST_F(LibraryScreensQmlTest, AnEmptyMusicPageOffersToAddAStream) {
    ASSERT_TRUE(openScreen("MusicScreen"));
    ASSERT_TRUE(waitShown(QStringLiteral("musicEmpty")));
    EXPECT_EQ(textOf(QStringLiteral("musicEmptyHint")),
              u"Paste a live radio URL (.mp3) or add an M3U playlist with Radio or Music groups.");
    grabBoth(QStringLiteral("music-empty"), [&] { expectApart({"musicChips", "musicEmptyHint", "musicEmptyAdd"}); });
    click(item(QStringLiteral("musicEmptyAdd")));
    // Field 1 is the second field, so the dialog asks for two values, as the one for adding a
    // stream address does.
    ASSERT_TRUE(waitShown(QStringLiteral("libraryDialogField:1")));
    EXPECT_EQ(textOf(QStringLiteral("libraryDialogTitle")), u"Add radio stream");
}

TEST_F(LibraryScreensQmlTest, TheTvShellOffersTheAddsAsFocusablesWithoutTheImport) {
    // Set before the screen is created, so that its items are built for the TV layout from the
    // start.
    TvPlatform::setShellOverride(true);
    MediaItem link = localItem("link", "A stream from the network", MediaOrigin::url, MediaKind::network);
    link.playUrl = QStringLiteral("http://media.test/link.mp4");
    library->localMedia = makeSharedList<MediaItem>({link});
    ASSERT_TRUE(openScreen("LibraryScreen"));
    ASSERT_TRUE(waitShown(QStringLiteral("libraryItem:link")));
    EXPECT_TRUE(shown(QStringLiteral("libraryAddUrl")));
    EXPECT_TRUE(shown(QStringLiteral("libraryAddMagnet")));
    EXPECT_FALSE(shown(QStringLiteral("libraryImportFiles")));
    // The inner ":button" item is what the desktop tests click. On TV it must not exist, as the
    // add is a focusable stop instead.
    EXPECT_FALSE(item(QStringLiteral("libraryAddUrl:button")));
    grabBoth(QStringLiteral("library-tv"), [&] {
        expectApart({"libraryTitle", "libraryDownloads", "libraryAddMagnet", "libraryAddUrl"});
        expectApart({"libraryEntry:mylist", "libraryEntry:downloads", "libraryEntry:music", "libraryItem:link"});
    });
    // The first window is closed before the next screen opens, so the names looked up below belong
    // to the music page alone. The shell override stays in force.
    window.reset();
    settle();
    ASSERT_TRUE(openScreen("MusicScreen"));
    ASSERT_TRUE(waitShown(QStringLiteral("musicEmpty")));
    EXPECT_TRUE(shown(QStringLiteral("musicAddStation")));
    EXPECT_FALSE(item(QStringLiteral("musicAddStation:button")));
}

// With the remote's keys alone, Right walks from a row's tile to its download
// and remove stops, Down keeps the column, and select on remove asks first.
TEST_F(LibraryScreensQmlTest, TheTvShellReachesEachRowsButtonsByTheArrows) {
    TvPlatform::setShellOverride(true);
    MediaItem link = localItem("link", "A stream from the network", MediaOrigin::url, MediaKind::network);
    link.playUrl = QStringLiteral("http://media.test/link.mp4");
    MediaItem file = localItem("file", "Holiday video", MediaOrigin::localFile, MediaKind::local);
    library->localMedia = makeSharedList<MediaItem>({link, file});
    // Written out instead of using openScreen(), because the screen has to sit inside
    // TvShellShortcuts for the arrow keys to be handled as on a TV.
    ASSERT_TRUE(open(R"(    TvShellShortcuts {
        anchors.fill: parent
        LibraryScreen {
            anchors.fill: parent
            router: root.router
            texts: root.texts
            library: root.library
            actions: root.actions
        }
    }
    AppModalLayer { host: root.host })",
                     {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                      {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                      {QStringLiteral("library"), QVariant::fromValue<QObject *>(library)},
                      {QStringLiteral("actions"), QVariant::fromValue<QObject *>(actions.get())},
                      {QStringLiteral("host"), QVariant::fromValue<QObject *>(&host)}}));
    ASSERT_TRUE(waitShown(QStringLiteral("libraryItem:file")));
    // Focus often rests on an inner item, so a holder counts as focused when it is the focus item
    // or an ancestor of it.
    const auto focusIn = [&](const QString &name) {
        QQuickItem *focus = window->activeFocusItem();
        QQuickItem *holder = item(name);
        return holder && focus && (holder == focus || holder->isAncestorOf(focus));
    };
    // Sends one key and then polls, as the focus may move a little later. It returns false if the
    // focus ends up anywhere but in the expected item.
    const auto press = [&](Qt::Key key, const QString &expected) {
        QTest::keyClick(window.get(), key);
        return runUntil([&] {
            settle();
            return focusIn(expected);
        });
    };
    QQuickItem *tile = nullptr;
    // Tiles share the object name "tvTileFocus", so the right one is picked by its ancestor, the
    // row of "link".
    for (QQuickItem *i : allItems())
        if (i->objectName() == u"tvTileFocus" && item(QStringLiteral("libraryItem:link"))->isAncestorOf(i))
            tile = i;
    ASSERT_TRUE(tile);
    // The walk needs a known start. From here on the focus moves by keys alone.
    tile->forceActiveFocus();
    settle();
    ASSERT_TRUE(focusIn(QStringLiteral("libraryItem:link")));
    // Whether the row offers a download is read from the page. With it, Right goes tile, download,
    // remove; without it, tile, remove.
    const bool downloadable = shown(QStringLiteral("libraryDownload:link")) != nullptr;
    if (downloadable)
        ASSERT_TRUE(press(Qt::Key_Right, QStringLiteral("libraryDownloadFocus:link")));
    ASSERT_TRUE(press(Qt::Key_Right, QStringLiteral("libraryRemoveFocus:link")));
    // The buttons lie beside the tile, not over it.
    EXPECT_LE(QRectF(tile->mapToScene(QPointF(0, 0)), tile->size()).right(),
              rectOf(QString::fromLatin1(downloadable ? "libraryDownload:link" : "libraryRemove:link")).left());
    // Down from a remove button lands on the next row's remove button and not on its tile.
    ASSERT_TRUE(press(Qt::Key_Down, QStringLiteral("libraryRemoveFocus:file")));
    // A single Left is enough here, so the row of a local file has no download stop between its
    // tile and remove button.
    ASSERT_TRUE(press(Qt::Key_Left, QStringLiteral("libraryItem:file")));
    ASSERT_TRUE(press(Qt::Key_Up, QStringLiteral("libraryItem:link")));
    ASSERT_TRUE(press(Qt::Key_Down, QStringLiteral("libraryItem:file")));
    ASSERT_TRUE(press(Qt::Key_Right, QStringLiteral("libraryRemoveFocus:file")));
    grabBoth(QStringLiteral("library-tv-row-buttons"), [&] {
        expectApart({"libraryEntry:music", "libraryItem:link", "libraryItem:file"});
    });
    // The focus is still on the remove button of "file", so the question must name that item and
    // not the first row.
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(waitShown(QStringLiteral("libraryDialogButton:1")));
    EXPECT_EQ(textOf(QStringLiteral("libraryDialogMessage")), u"Delete “Holiday video” from this device?");
}

// In the TV layout the remote alone reaches the back button, the banner's
// button, each row's tile and its buttons, each with the white ring; OK on a
// saved copy plays it, and the empty page still offers its back stop.
TEST_F(LibraryScreensQmlTest, TheTvShellWalksTheDownloadsByTheArrows) {
    TvPlatform::setShellOverride(true);
    // The route is pushed so that pressing OK on the back stop has a page to leave.
    router->push(QStringLiteral("/downloads"));
    // Kept as a function because the page is opened twice, first empty and later with rows.
    const auto openTv = [&] {
        return open(R"(    TvShellShortcuts {
        anchors.fill: parent
        DownloadsScreen {
            anchors.fill: parent
            router: root.router
            texts: root.texts
            library: root.library
            actions: root.actions
        }
    }
    AppModalLayer { host: root.host })",
                    {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                     {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                     {QStringLiteral("library"), QVariant::fromValue<QObject *>(library)},
                     {QStringLiteral("actions"), QVariant::fromValue<QObject *>(actions.get())},
                     {QStringLiteral("host"), QVariant::fromValue<QObject *>(&host)}});
    };
    const auto focusIn = [&](const QString &name) {
        QQuickItem *focus = window->activeFocusItem();
        QQuickItem *holder = item(name);
        return holder && focus && (holder == focus || holder->isAncestorOf(focus));
    };
    // The focused stop draws the white ring (the banner's button draws its own).
    const auto ringShown = [&] {
        QQuickItem *focus = window->activeFocusItem();
        // The focus may be on an inner item, while the ring belongs to the stop around it. The
        // stop is looked up first and the ring is searched for inside it.
        QQuickItem *stop = SpatialNavigator::stopOf(focus);
        // This button has no ring item. Its own border is read instead, and being a grouped
        // property it comes back as an object whose colour is then asked for.
        if (stop && stop->objectName() == u"appActionButtonTv")
            return stop->property("border").value<QObject *>()->property("color").value<QColor>() == QColor(Qt::white);
        // The first ring found inside the stop decides. A ring that is hidden or of another colour
        // counts as not shown, and so does a stop without one.
        for (QQuickItem *i : allItems())
            if (i->objectName() == u"tvFocusRing" && stop && stop->isAncestorOf(i)) {
                const QObject *border = i->property("border").value<QObject *>();
                return i->isVisible() && border && border->property("color").value<QColor>() == QColor(Qt::white);
            }
        return false;
    };
    // Each step must both reach its target and draw the ring, so focus that moves without being
    // visible fails the walk.
    const auto press = [&](Qt::Key key, const QString &expected) {
        QTest::keyClick(window.get(), key);
        return runUntil([&] {
            settle();
            return focusIn(expected) && ringShown();
        });
    };

    // Empty: the back stop, and OK on it leaves.
    ASSERT_TRUE(openTv());
    ASSERT_TRUE(waitShown(QStringLiteral("downloadsEmpty")));
    // Puts the focus on the back stop directly. Only the ring and the OK key are under test here.
    item(QStringLiteral("downloadsBack"))->forceActiveFocus();
    ASSERT_TRUE(runUntil([&] {
        settle();
        return ringShown();
    }));
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] {
        settle();
        return router->location() != u"/downloads";
    }));
    // The old window is closed before the library is filled, so the second part starts from a
    // freshly built page.
    window.reset();
    settle();

    MediaItem saved = localItem("saved", "Saved for the train", MediaOrigin::download, MediaKind::local);
    saved.playUrl = LibraryFixture::dir.write(QStringLiteral("docs/KIVO/downloads/saved.mkv"), "saved");
    library->localMedia = makeSharedList<MediaItem>({saved});
    DownloadManager &queue = library->downloads().manager();
    // As on the desktop page, the metered network holds the task in the queue, which keeps its row
    // and the banner in place during the whole walk. No server is set up for its address.
    queue.setWifiOnly(true);
    queue.isUnmeteredNetwork = []() -> QCoro::Task<bool> { co_return false; };
    MediaItem film(QStringLiteral("film"), QStringLiteral("A film waiting for Wi-Fi"),
                   QStringLiteral("http://127.0.0.2:9/film.mp4"), MediaKind::vod, MediaOrigin::url);
    const DownloadTask task = test::runTask(queue.enqueue(film, film.playUrl));
    const QString key = QStringLiteral("queue-") + task.id;
    // The first part left this route, so it is pushed again before the page is reopened.
    router->push(QStringLiteral("/downloads"));
    ASSERT_TRUE(openTv());
    ASSERT_TRUE(waitShown(QStringLiteral("downloadsOffline:offline-saved")));
    ASSERT_TRUE(waitShown(QStringLiteral("downloadsTaskAnyway:") + key));
    item(QStringLiteral("downloadsBack"))->forceActiveFocus();
    // Down from the back stop goes to the tile of the queued row, not to the banner's button
    // between them.
    ASSERT_TRUE(press(Qt::Key_Down, QStringLiteral("downloadsTile:") + key));
    ASSERT_TRUE(press(Qt::Key_Right, QStringLiteral("downloadsTaskAnyway:") + key));
    ASSERT_TRUE(press(Qt::Key_Right, QStringLiteral("downloadsTaskDelete:") + key));
    // From the delete button, Up reaches the banner's button, which the way down from the back
    // stop had passed by.
    ASSERT_TRUE(press(Qt::Key_Up, QStringLiteral("downloadsBannerAnyway")));
    // The target here is the whole row and not one stop in it, so the focus may land on the tile
    // or on either button. The next step is equally loose.
    ASSERT_TRUE(press(Qt::Key_Down, QStringLiteral("downloadsTask:") + key));
    ASSERT_TRUE(press(Qt::Key_Down, QStringLiteral("downloadsOffline:offline-saved")));
    // From the tile or already on its button: Right ends on the button.
    ASSERT_TRUE(press(Qt::Key_Right, QStringLiteral("downloadsOfflineDelete:offline-saved")));
    // Left brings the focus back to the tile, and from there Up and Down must go from tile to
    // tile.
    ASSERT_TRUE(press(Qt::Key_Left, QStringLiteral("downloadsTile:offline-saved")));
    ASSERT_TRUE(press(Qt::Key_Up, QStringLiteral("downloadsTile:") + key));
    ASSERT_TRUE(press(Qt::Key_Down, QStringLiteral("downloadsTile:offline-saved")));
    grabBoth(QStringLiteral("downloads-tv"), [&] {
        expectApart({"downloadsBar", "downloadsWifiBanner", "downloadsTask:" + key, "downloadsOffline:offline-saved"});
        // The tile has to end where its delete button begins or before it, so that the ring around
        // one does not cover the other.
        EXPECT_LE(rectOf(QStringLiteral("downloadsTile:offline-saved")).right(),
                  rectOf(QStringLiteral("downloadsOfflineDelete:offline-saved")).left());
        // The resize in each grab must lose neither the focus nor its ring.
        EXPECT_TRUE(ringShown());
    });
    // OK plays the saved copy.
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] {
        settle();
        return router->location() == u"/player";
    }));
}
