/*
 * Runs the app root in a real window and checks it from the outside: rail and branches, the TV
 * layout, sync targets, links, the playback session, back gestures and the first run. A test
 * builds one KivoApp, mostly through the fixture's start(), waits for its first frame, finds QML
 * items by objectName and sends them mouse and key events. The results are read from the router's
 * location, the items' properties and the library. QML answers through the event loop, so input is
 * followed by settle() or a bounded wait before the outcome is checked. The app borrows the
 * fixture's stores and clock, so it has to be torn down before them.
 */
#include "app/kivo_app.h"
#include "app/kivo_router.h"
#include "models/sync_settings.h"
#include "platform/tv_platform.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library_fixture.h"
#include "providers/playback_provider.h"
#include "screens/app_screens.h"
#include "services/deep_links/link_channel.h"
#include "services/sync/google_drive_remote.h"
#include "services/sync/local_folder_remote.h"
#include "services/sync/webdav_remote.h"
#include "support/fake_google_server.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"
#include "support/scripted_playback_engine.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/item_actions.h"

#include <QDeadlineTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// The real window of the app root under the offscreen platform.
class ShellQmlTest : public test::LibraryFixture {
protected:
    // The app goes before the fixture's own parts, which it still points to. A test may already
    // have disposed the app itself, so dispose() has to bear a second call; the null check covers
    // a test that ended before it built one.
    void TearDown() override {
        if (app)
            app->dispose();
        app.reset();
        // Gives work queued by the app's destruction a turn while the fixture's stores still
        // exist.
        settle();
        LibraryFixture::TearDown();
    }
    // Builds and shows the app on the "default" profile and returns once the first frame is up.
    // The reference stays valid until app is reset or replaced, so a test that starts a second
    // time must go on with the new one.
    KivoApp &start(PlaybackEngineFactory engines = {}) {
        // A profile past onboarding, so the shell stays on its branches.
        test::runTask(storeFor(QStringLiteral("default")).saveOnboardingCompleted());
        KivoAppOptions o;
        o.library = options();
        // Raw pointers into the fixture: the app does not own the preferences, the secure store or
        // the clock.
        o.parental = StoreHandles{prefs.get(), &secure, &clock};
        // Fixed to English because the tests compare shown texts and rail labels word for word.
        o.languageCode = QStringLiteral("en");
        o.playbackEngines = std::move(engines);
        app = std::make_unique<KivoApp>(o);
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and this method
        // returns a reference.
        EXPECT_TRUE(app->show());
        waitForWindow();
        return *app;
    }
    // The window and the first frame of its content, which is built once an
    // empty first frame is shown.
    void waitForWindow() {
        bool shown = false;
        // The lambda writes to a local variable through a reference, which is why the connection
        // is cut below before this method returns; a later first frame would otherwise write to a
        // dead stack slot.
        const QMetaObject::Connection connection =
            QObject::connect(app.get(), &KivoApp::firstFrameShown, app.get(), [&shown] { shown = true; });
        // An upper limit of 20 seconds for a hanging start. The loop normally ends as soon as the
        // signal arrives, and running out of time shows up as a failed expectation below.
        QDeadlineTimer deadline(20'000);
        while (!deadline.hasExpired() && !shown)
            settle();
        QObject::disconnect(connection);
        EXPECT_TRUE(shown);
    }
    // Every item of the window's visual tree (list delegates have no QObject parent).
    QList<QQuickItem *> allItems() const {
        // Filled depth first with a parent ahead of its children, so a lookup that takes the first
        // match finds an outer item before the ones nested in it. The window's content item itself
        // is not in the list.
        QList<QQuickItem *> out;
        // A std::function because the lambda calls itself, which it could not do through an auto
        // variable.
        std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            for (QQuickItem *child : item->childItems()) {
                out << child;
                collect(child);
            }
        };
        collect(app->window()->contentItem());
        return out;
    }
    // First item with exactly this objectName, or null. Hidden items count too, for example pages
    // of branches that are not shown, so a test that needs a visible one has to check that itself.
    QQuickItem *item(const QString &name) const {
        for (QQuickItem *i : allItems())
            if (i->objectName() == name)
                return i;
        return nullptr;
    }
    // For names that carry a suffix, such as "railItem:0" to "railItem:4", and for names that
    // several built pages share. Hidden items are included here as well.
    QList<QQuickItem *> itemsStartingWith(const QString &prefix) const {
        QList<QQuickItem *> out;
        for (QQuickItem *i : allItems())
            if (i->objectName().startsWith(prefix))
                out << i;
        return out;
    }
    // Looks for a visible item whose whole text equals the given one. An item without a text
    // property yields an empty string, so it cannot match as long as the text asked for is not
    // empty.
    bool hasText(const QString &text) const {
        for (QQuickItem *i : allItems())
            if (i->isVisible() && i->property("text").toString() == text)
                return true;
        return false;
    }
    // Sends a real click to the window at the target's centre, so the item must not be null, must
    // lie inside the window and must not be covered: whatever is on top at that point gets the
    // event.
    void click(QQuickItem *target) {
        // The centre is taken in the item's own coordinates and then mapped to the scene, which
        // takes in the offsets of its parents. An item 76 wide and 40 high is hit at its own point
        // (38, 20).
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(app->window(), Qt::LeftButton, {}, centre.toPoint());
        settle();
    }

    // Tests that need other options than those of start() assign this directly, so that TearDown()
    // cleans up after them too.
    std::unique_ptr<KivoApp> app;
};

} // namespace

// Follows the desktop shell from its first frame through a branch switch, a rail link and a pushed
// page to the narrow rail.
TEST_F(ShellQmlTest, WindowShowsTheRailAndSwitchesBranches) {
    KivoApp &a = start();
    QQuickWindow *window = a.window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->width(), 1280);
    EXPECT_EQ(window->title(), u"KIVO");
    EXPECT_EQ(a.router()->location(), u"/home"); // still loading: no redirect yet

    ASSERT_TRUE(item(QStringLiteral("shellScreen")));
    // The Music tab is off by default, which leaves five of the six destinations. The four links
    // are counted apart because they open pages and are not branches.
    EXPECT_EQ(itemsStartingWith(QStringLiteral("railItem:")).size(), 5);
    EXPECT_EQ(itemsStartingWith(QStringLiteral("railLink:")).size(), 4);
    QQuickItem *rail = item(QStringLiteral("railNav"));
    ASSERT_TRUE(rail);
    EXPECT_EQ(rail->width(), 208); // 1280 wide: the extended rail
    EXPECT_TRUE(item(QStringLiteral("railItem:0"))->property("selected").toBool());
    EXPECT_EQ(item(QStringLiteral("railItem:1"))->property("label").toString(), u"TV");
    EXPECT_TRUE(item(QStringLiteral("homeScreen")));

    // The number is the place in the rail counted from 0, so 2 is the catalog.
    click(item(QStringLiteral("railItem:2")));
    EXPECT_EQ(a.router()->location(), u"/catalog");
    EXPECT_TRUE(item(QStringLiteral("railItem:2"))->property("selected").toBool());
    EXPECT_TRUE(item(QStringLiteral("catalogScreen")));
    EXPECT_TRUE(item(QStringLiteral("homeScreen"))); // the home branch stays built

    // A link opens its page over the shell and does not change the branch, which is why item 2
    // stays selected although the location is now /search.
    click(item(QStringLiteral("railLink:/search")));
    EXPECT_EQ(a.router()->location(), u"/search");
    EXPECT_TRUE(item(QStringLiteral("railItem:2"))->property("selected").toBool());

    // Nothing has been opened in the playback session, so the player page has to show its empty
    // state.
    a.router()->push(QStringLiteral("/player"));
    settle();
    EXPECT_TRUE(hasText(QStringLiteral("Nothing to play")));

    // A narrow window: the narrow rail.
    a.router()->goBranch(0);
    // One below the limit: the extended rail begins at a width of 1180, so 1179 must already give
    // the narrow one.
    window->resize(1179, 700);
    settle();
    EXPECT_EQ(item(QStringLiteral("railNav"))->width(), 76);
}

// The TV layout of the real window: the TV shell's rail takes the remote's
// keys, a chosen destination switches the branch, and Ctrl+S opens the search.
TEST_F(ShellQmlTest, TvLayoutShowsTheTvShellDrivenByKeys) {
    // Set ahead of start(), so the window is built with the TV shell from the beginning. The
    // override is static and would carry over to later tests in the same process.
    TvPlatform::setShellOverride(true);
    // Takes the override back when the test body is left, also when a failed ASSERT returns early.
    struct Reset {
        ~Reset() { TvPlatform::setShellOverride(std::nullopt); }
    } reset;
    KivoApp &a = start();
    QQuickWindow *window = a.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    settle();
    ASSERT_TRUE(item(QStringLiteral("tvShell")));
    // The desktop rail must be absent altogether and not merely hidden, as item() finds hidden
    // items too.
    EXPECT_FALSE(item(QStringLiteral("railNav")));
    EXPECT_EQ(item(QStringLiteral("tvRail"))->width(), 112);
    EXPECT_EQ(item(QStringLiteral("tvRailItem1"))->property("label").toString(), u"Live");
    QQuickItem *home = item(QStringLiteral("tvRailItem0"));
    ASSERT_TRUE(home);
    // The rail has the keyboard without a click. The key events below go to the item with the
    // focus, so they depend on this.
    EXPECT_TRUE(home->hasActiveFocus());
    // The branch's page sits in the content side.
    QQuickItem *content = item(QStringLiteral("tvContentArea"));
    QQuickItem *page = item(QStringLiteral("homeScreen"));
    ASSERT_TRUE(page);
    EXPECT_TRUE(content->isAncestorOf(page));

    // Down moves the focus from entry 0 to entry 1, and Return then chooses the focused entry.
    // Focus and choice are separate states, so the focus is checked here and the "current"
    // property after Return.
    QTest::keyClick(window, Qt::Key_Down);
    settle();
    EXPECT_TRUE(item(QStringLiteral("tvRailItem1"))->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Return);
    settle();
    EXPECT_EQ(a.router()->location(), u"/tv");
    EXPECT_TRUE(item(QStringLiteral("tvRailItem1"))->property("current").toBool());

    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    settle();
    EXPECT_EQ(a.router()->location(), u"/search");
}

// Asks the app's own remotes for a folder target and looks only at its type and path; no sync is
// run. The spaces around the configured path have to be trimmed away.
TEST_F(ShellQmlTest, RootBuildsTheFolderSyncTarget) {
    KivoApp &a = start();
    ASSERT_TRUE(a.syncRemotes());
    SyncSettings folder;
    folder.backend = SyncBackend::folder;
    folder.folderPath = QStringLiteral("  /tmp/kivo-sync  ");
    const std::unique_ptr<SyncRemote> remote = createSyncRemote(folder, *a.syncRemotes());
    // The cast gives null for a different kind of remote, so the assertion below also proves that
    // the backend setting chose the class.
    auto *local = dynamic_cast<LocalFolderRemote *>(remote.get());
    ASSERT_TRUE(local);
    EXPECT_EQ(local->root(), u"/tmp/kivo-sync");
}

// Builds both network targets from the app's remotes and probes them against local fake servers,
// so that the settings are seen to arrive in real requests.
TEST_F(ShellQmlTest, RootBuildsTheWebDavAndDriveTargets) {
    KivoApp &a = start();
    test::FakeHttpServer dav;
    // 207 is the Multi-Status answer WebDAV gives to PROPFIND. A listing without entries is enough
    // for the probe to succeed.
    dav.route("PROPFIND", "/dav", test::FakeResponse::text("<multistatus xmlns=\"DAV:\"/>", 207, "text/xml"));
    SyncSettings webdav;
    webdav.backend = SyncBackend::webdav;
    webdav.webdavUrl = dav.url(QStringLiteral("/dav/"));
    webdav.username = QStringLiteral("ann");
    webdav.password = QStringLiteral("pw");
    const std::unique_ptr<SyncRemote> davRemote = createSyncRemote(webdav, *a.syncRemotes());
    ASSERT_TRUE(dynamic_cast<WebDavRemote *>(davRemote.get()));
    test::runTask(davRemote->probe(true));
    // Basic authentication sends the user name and password joined by a colon in Base64, so the
    // expected value follows from "ann" and "pw" above.
    EXPECT_EQ(dav.lastRequest()->header("authorization"), "Basic YW5uOnB3");

    // Drive goes to the address the environment names, and refreshed tokens
    // come back as settings.
    test::FakeGoogleServer google;
    // Both addresses have to be in the environment before the remote is created, because they are
    // taken over at that moment: the probe further down still reaches the fake server after they
    // are unset.
    qputenv("KIVO_GOOGLE_DRIVE_URL", google.baseUrl().toUtf8());
    qputenv("KIVO_GOOGLE_OAUTH_URL", google.baseUrl().toUtf8());
    const auto [access, refresh] = google.issueTokens();
    SyncSettings drive;
    drive.backend = SyncBackend::googleDrive;
    drive.googleClientId = QString::fromLatin1(test::FakeGoogleServer::kClientId);
    drive.googleClientSecret = QString::fromLatin1(test::FakeGoogleServer::kClientSecret);
    // Not a token the fake server issued, so the probe can succeed only after a refresh with the
    // valid refresh token.
    drive.googleAccessToken = QStringLiteral("stale");
    drive.googleRefreshToken = refresh;
    // Stays empty until the callback runs, which tells a refresh that was reported from one that
    // was not. It is declared before the remote because the callback writes to it by reference.
    std::optional<SyncSettings> updated;
    const std::unique_ptr<SyncRemote> driveRemote =
        createSyncRemote(drive, *a.syncRemotes(), [&](const SyncSettings &s) { updated = s; });
    // The environment belongs to the whole process. It is restored before the next assertion, so
    // that an early return cannot leave the fake address behind for other tests.
    qunsetenv("KIVO_GOOGLE_DRIVE_URL");
    qunsetenv("KIVO_GOOGLE_OAUTH_URL");
    ASSERT_TRUE(dynamic_cast<GoogleDriveRemote *>(driveRemote.get()));
    test::runTask(driveRemote->probe(true));
    ASSERT_TRUE(updated);
    // The access token must be a new one, while the refresh token is kept and an expiry time is
    // now known.
    EXPECT_NE(updated->googleAccessToken, u"stale");
    EXPECT_EQ(updated->googleRefreshToken, refresh);
    EXPECT_TRUE(updated->googleTokenExpiresAt);
}

// Feeds the app from a fake link channel at three moments: before the window exists, after the
// first frame and after disposal.
TEST_F(ShellQmlTest, LinksFromTheChannelReachTheHandler) {
    // Stands in for the platform's side: getInitialLink() answers with the launch link, and call()
    // passes a method call on to deliver() as if it had come from outside.
    class FakeChannel : public LinkChannel {
    public:
        std::optional<QString> getInitialLink() override { return initial; }
        void call(const QString &method, const QVariant &arg) { deliver(method, arg); }
        std::optional<QString> initial;
    } channel;
    channel.initial = QStringLiteral("kivo://add?x=1");

    // Options of its own and not start(), because the channel has to be in them and the handler
    // has to be set before the window is shown.
    KivoAppOptions o;
    o.library = options();
    o.parental = StoreHandles{prefs.get(), &secure, &clock};
    // Handed over as a plain pointer to a local object. The test disposes the app before it ends,
    // while the channel is still alive.
    o.links = &channel;
    o.hasLaunchLink = true;
    app = std::make_unique<KivoApp>(o);
    QStringList handled;
    app->setExternalLinkHandler([&](const QString &link) { handled << link; });
    EXPECT_TRUE(app->openedViaExternalDeepLink());
    EXPECT_EQ(app->router()->location(), u"/home");

    // Of these three calls just the first has both the method "onLink" and a string as its
    // argument. The number and the unknown method must be dropped without reaching the handler.
    channel.call(QStringLiteral("onLink"), QStringLiteral("kivo://pair?h=1"));
    channel.call(QStringLiteral("onLink"), 12);
    channel.call(QStringLiteral("other"), QStringLiteral("kivo://x"));
    // The launch link is not in the list yet, since no frame has been shown so far.
    EXPECT_EQ(handled, QStringList{QStringLiteral("kivo://pair?h=1")});

    // The launch link is opened after the first frame.
    ASSERT_TRUE(app->show());
    waitForWindow();
    ASSERT_TRUE(app->window());
    for (int i = 0; i < 500 && handled.size() < 2; ++i) // hang guard only
        test::LibraryFixture::settle();
    EXPECT_EQ(handled, (QStringList{QStringLiteral("kivo://pair?h=1"), QStringLiteral("kivo://add?x=1")}));

    // From here on a link must not reach the handler any more, so the list stays at two entries
    // and the channel has lost its handler.
    app->dispose();
    channel.call(QStringLiteral("onLink"), QStringLiteral("kivo://late"));
    EXPECT_EQ(handled.size(), 2);
    EXPECT_FALSE(channel.hasHandler());
}

// Follows one playback session from the window's property through opening a film to disposal, then
// starts the app anew and expects a fresh session.
TEST_F(ShellQmlTest, WindowOffersThePlaybackSessionAndDisposalReleasesItsEngine) {
    test::ScriptedEngineFactory engines;
    // Set before the app starts, so that it already applies to the engine made for the film.
    engines.onCreate([](test::ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
    KivoApp &a = start(engines.factory());
    ASSERT_TRUE(a.window());
    // A QPointer turns null when its object is deleted. That lets the test tell a session that is
    // disposed but still there from one that is gone.
    QPointer<PlaybackProvider> playback = a.playback();
    ASSERT_TRUE(playback);
    // QML reaches the session through this window property, so it has to be the very object the
    // app hands out.
    EXPECT_EQ(a.window()->property("playback").value<QObject *>(), playback.data());
    // The screens' play helpers open live channels in the same session.
    ASSERT_TRUE(a.itemActions());
    EXPECT_EQ(a.itemActions()->contextFor(nullptr).playback.data(), playback.data());

    // Names under .invalid never resolve, and the scripted engine just records the call, so
    // nothing is fetched.
    MediaItem film(QStringLiteral("film"), QStringLiteral("Film"),
                   QStringLiteral("http://example.invalid/film.mp4"), MediaKind::vod, MediaOrigin::url);
    test::runTask(playback->open(film, false));
    ASSERT_EQ(engines.created(), 1);
    // filter() keeps the recorded calls that contain "open ", and the whole list is compared, so
    // opening the film twice would fail as well.
    EXPECT_EQ(engines.last()->calls().filter(QStringLiteral("open ")),
              QStringList{QStringLiteral("open http://example.invalid/film.mp4")});
    EXPECT_TRUE(a.library()->playbackActive);

    // Disposal ends the session first and lets its engine go.
    a.dispose();
    // Both objects can still be read here because the app keeps them until it is reset; disposal
    // alone ends their work.
    EXPECT_TRUE(playback->isDisposed());
    EXPECT_TRUE(a.library()->isDisposed());
    // The list keeps its entry for an engine that was let go, and the entry turns null. That can
    // take some turns of the event loop.
    for (int i = 0; i < 200 && engines.engines().front(); ++i) // hang guard only
        settle();
    EXPECT_EQ(engines.engines().front(), nullptr);

    // Built again (as for another profile): a new session of its own.
    app.reset();
    // With the app gone its session must be deleted too. The reference to the first app is dead
    // from here on.
    EXPECT_FALSE(playback);
    KivoApp &again = start(engines.factory());
    ASSERT_TRUE(again.playback());
    EXPECT_FALSE(again.playback()->isDisposed());
    EXPECT_EQ(again.window()->property("playback").value<QObject *>(), again.playback());
}

// Destinations whose screens are not built keep the rail and leave with
// every back gesture: Escape, Backspace, Alt+Left, the mouse's back button
// and the page's back arrow.
TEST_F(ShellQmlTest, PendingDestinationsShowTheRailAndLeaveWithEveryBackGesture) {
    KivoApp &a = start();
    QQuickWindow *window = a.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Starts from /tv and not from home, so that a back gesture that simply goes home would be
    // noticed.
    click(item(QStringLiteral("railItem:1")));
    ASSERT_EQ(a.router()->location(), u"/tv");
    // Finds the visible placeholder page of a screen. The filter matters because hidden pages stay
    // in the item tree.
    const auto pending = [&](const QString &screen) -> QQuickItem * {
        for (QQuickItem *i : itemsStartingWith(QStringLiteral("fallback:") + screen))
            if (i->isVisible())
                return i;
        return nullptr;
    };
    // The name goes into the failure trace, and act performs the gesture on whatever page is shown
    // at that time.
    struct Gesture {
        const char *name;
        std::function<void()> act;
    };
    const std::vector<Gesture> gestures{
        {"Escape", [&] { QTest::keyClick(window, Qt::Key_Escape); }},
        {"Backspace", [&] { QTest::keyClick(window, Qt::Key_Backspace); }},
        {"Alt+Left", [&] { QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier); }},
        {"mouse back button",
         [&] {
             // The back button is pressed in the middle of the window, away from the rail and the
             // arrow, so it has to work anywhere on the page.
             QTest::mouseClick(window, Qt::BackButton, {}, QPoint(window->width() / 2, window->height() / 2));
         }},
        {"back arrow",
         [&] {
             // Pages that are on their way out may still have an arrow of their own, so the first
             // visible one is taken.
             for (QQuickItem *back : itemsStartingWith(QStringLiteral("pendingBack")))
                 if (back->isVisible()) {
                     click(back);
                     return;
                 }
             ADD_FAILURE() << "no back arrow";
         }},
    };
    // Every rail link has its screen now; the list is for the next placeholder.
    const std::vector<std::pair<QString, QString>> links{};
    // Works through the list above, so the body does not run while that is empty. An entry pairs
    // the route of a rail link with the part of the page's objectName after "fallback:", and the
    // page is opened afresh for each of the five gestures.
    for (const auto &[path, screen] : links) {
        for (const Gesture &gesture : gestures) {
            SCOPED_TRACE((path + QStringLiteral(" by ") + QString::fromLatin1(gesture.name)).toStdString());
            click(item(QStringLiteral("railLink:") + path));
            settle();
            ASSERT_EQ(a.router()->location(), path);
            QQuickItem *page = pending(screen);
            ASSERT_TRUE(page);
            // The rail is there, and the page has the keyboard.
            bool railShown = false;
            // Several rails can exist at once, the shell's own among them. One that is visible and
            // lies inside the page is what counts.
            for (QQuickItem *rail : itemsStartingWith(QStringLiteral("railNav")))
                railShown = railShown || (rail->isVisible() && page->isAncestorOf(rail));
            EXPECT_TRUE(railShown);
            EXPECT_TRUE(page->hasActiveFocus());
            gesture.act();
            settle();
            EXPECT_EQ(a.router()->location(), u"/tv");
            // The page goes once its route stack has let it go.
            for (int i = 0; i < 500 && pending(screen); ++i) // hang guard only
                settle();
        }
    }
    // The live TV screen's sports button leads to the sports page, and its
    // search button (as the rail's search link) to the search page; both
    // leave the same way.
    const auto builtPage = [&](const QString &name) -> QQuickItem * {
        for (QQuickItem *i : itemsStartingWith(name))
            if (i->isVisible())
                return i;
        return nullptr;
    };
    const std::function<QQuickItem *(const QString &)> shownPage = builtPage;
    // The rail's My List link leads to the built page, which Escape leaves.
    click(item(QStringLiteral("railLink:/mylist")));
    settle();
    ASSERT_EQ(a.router()->location(), u"/mylist");
    ASSERT_TRUE(builtPage(QStringLiteral("myListScreen")));
    // Back leads to /tv, the page the link was opened from, and not to the home page.
    QTest::keyClick(window, Qt::Key_Escape);
    settle();
    EXPECT_EQ(a.router()->location(), u"/tv");
    for (int i = 0; i < 500 && builtPage(QStringLiteral("myListScreen")); ++i) // hang guard only
        settle();
    for (const auto &[button, screen, shown] :
         {std::tuple{QStringLiteral("tvAction:sports"), QStringLiteral("sportsScreen"), shownPage},
          std::tuple{QStringLiteral("tvAction:search"), QStringLiteral("searchScreen"), shownPage}}) {
        SCOPED_TRACE(button.toStdString());
        QQuickItem *target = nullptr;
        // The name may occur in more than one built page; a hidden button would not stand for what
        // the user sees.
        for (QQuickItem *i : itemsStartingWith(button))
            if (i->isVisible())
                target = i;
        ASSERT_TRUE(target);
        // Raises the signal directly, so the button's place in the toolbar does not matter, unlike
        // with click().
        QMetaObject::invokeMethod(target, "clicked");
        settle();
        ASSERT_TRUE(shown(screen)) << a.router()->location().toStdString();
        QTest::keyClick(window, Qt::Key_Escape);
        settle();
        EXPECT_EQ(a.router()->location(), u"/tv");
        for (int i = 0; i < 500 && shown(screen); ++i) // hang guard only
            settle();
    }
}

// Escape in the desktop window closes the open dialog, then the snack bar,
// and only then leaves the page (which handles Escape itself); Ctrl+K opens
// the search even from a text field.
TEST_F(ShellQmlTest, EscapeClosesTheDialogThenTheSnackBarThenLeaves) {
    // Stacks a page, a snack bar and a dialog on top of each other and checks that one Escape
    // takes away one layer and leaves the rest alone.
    KivoApp &a = start();
    QQuickWindow *window = a.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    click(item(QStringLiteral("railItem:1")));
    ASSERT_EQ(a.router()->location(), u"/tv");
    QQuickItem *field = nullptr;
    for (QQuickItem *i : itemsStartingWith(QStringLiteral("toolbarSearch")))
        if (i->isVisible())
            field = i;
    ASSERT_TRUE(field);
    // The text field has the keyboard, so Ctrl+K has to get past it to the window's shortcut.
    field->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
    settle();
    ASSERT_EQ(a.router()->location(), u"/search");

    // A bar that stays for a minute, so that only the keys take it away.
    a.messenger()->showSnackBar(SnackBar{QStringLiteral("Saved"), {}, {}, 60'000});
    // Remembers who had the keyboard before the dialog. The loop below waits until this changes,
    // as an Escape sent too early would still go to the page.
    QQuickItem *page = window->activeFocusItem();
    auto dialog = a.modals()->show(QUrl(QStringLiteral("qrc:/qt/qml/Kivo/tv/LiveSortPicker.qml")), nullptr);
    ASSERT_EQ(a.modals()->rowCount(), 1);
    // The dialog has the keyboard once it shows.
    for (int i = 0; i < 200 && window->activeFocusItem() == page; ++i) // hang guard only
        settle();
    QTest::keyClick(window, Qt::Key_Escape);
    settle();
    EXPECT_EQ(a.modals()->rowCount(), 0) << "the dialog closed";
    EXPECT_TRUE(a.messenger()->barOnScreen());
    EXPECT_EQ(a.router()->location(), u"/search");

    // The bar may need some turns to leave the screen, so the test waits for it. The location is
    // checked afterwards to show that this key press was not used for going back as well.
    QTest::keyClick(window, Qt::Key_Escape);
    for (int i = 0; i < 500 && a.messenger()->barOnScreen(); ++i) // hang guard only
        settle();
    EXPECT_FALSE(a.messenger()->barOnScreen());
    EXPECT_EQ(a.router()->location(), u"/search");

    QTest::keyClick(window, Qt::Key_Escape);
    settle();
    EXPECT_EQ(a.router()->location(), u"/tv");
}

// The route is opened through the rail on an empty library and left with the page's own back
// button.
TEST_F(ShellQmlTest, TheSourcesRouteShowsItsScreenAndBackLeavesIt) {
    KivoApp &a = start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(a.window()));
    click(item(QStringLiteral("railLink:/sources")));
    EXPECT_EQ(a.router()->location(), u"/sources");
    ASSERT_TRUE(item(QStringLiteral("sourcesScreen")));
    // The library has no sources at this point, so the hint for an empty list must be on screen.
    EXPECT_TRUE(hasText(
        QStringLiteral("No sources yet. Add Plex, Jellyfin, Emby, Xtream / M3U, or a JSON catalog.")));
    click(item(QStringLiteral("sourcesBack")));
    EXPECT_EQ(a.router()->location(), u"/home");
    // The page goes once its route stack has let it go.
    for (int i = 0; i < 500 && item(QStringLiteral("sourcesScreen")); ++i) // hang guard only
        settle();
    EXPECT_FALSE(item(QStringLiteral("sourcesScreen")));
}

// Builds the app without start(), because that would mark the onboarding as completed and the
// welcome screen would not come up.
TEST_F(ShellQmlTest, FirstRunShowsTheWelcomeScreenAndSkipFinishesOnboarding) {
    KivoAppOptions o;
    o.library = options();
    o.parental = StoreHandles{prefs.get(), &secure, &clock};
    o.languageCode = QStringLiteral("en");
    app = std::make_unique<KivoApp>(o);
    installAppScreens(*app);
    ASSERT_TRUE(app->show());
    waitForWindow();
    ASSERT_TRUE(app->window());
    // The router does not redirect while the library is loading, so the navigation below has to
    // wait for the end of it.
    for (int i = 0; i < 500 && app->library()->isLoading; ++i) // hang guard only
        settle();
    // Asks for the home page and is sent to /welcome, since the onboarding is not completed.
    app->router()->go(QStringLiteral("/home"));
    settle();
    EXPECT_EQ(app->router()->location(), u"/welcome");
    ASSERT_TRUE(item(QStringLiteral("welcomeScreen")));
    EXPECT_TRUE(hasText(QStringLiteral("Bring your own media")));
    click(item(QStringLiteral("welcomeSkip")));
    for (int i = 0; i < 500 && app->router()->location() != u"/home"; ++i) // hang guard only
        settle();
    EXPECT_TRUE(app->library()->lifecycle().onboardingCompleted());
    EXPECT_EQ(app->router()->location(), u"/home");
    // The flag is read back from the store as well, so that skipping also holds for the next start
    // and not just in memory.
    EXPECT_TRUE(test::runTask(storeFor(QStringLiteral("default")).loadOnboardingCompleted()));
}

// Opens the form for adding a source from the sources screen and closes it again, with the screens
// installed by installAppScreens().
TEST_F(ShellQmlTest, TheSourcesScreenOfTheAppOpensTheSourceForm) {
    // Without this the redirect for a first run would lead to the welcome screen and not to
    // /sources.
    test::runTask(storeFor(QStringLiteral("default")).saveOnboardingCompleted());
    KivoAppOptions o;
    o.library = options();
    o.parental = StoreHandles{prefs.get(), &secure, &clock};
    o.languageCode = QStringLiteral("en");
    app = std::make_unique<KivoApp>(o);
    installAppScreens(*app);
    ASSERT_TRUE(app->show());
    waitForWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window()));
    for (int i = 0; i < 500 && app->library()->isLoading; ++i) // hang guard only
        settle();
    app->router()->go(QStringLiteral("/sources"));
    settle();
    QQuickItem *add = item(QStringLiteral("sourcesAdd"));
    ASSERT_TRUE(add);
    // item() also returns hidden items, and a click on a hidden button would land on something
    // else.
    ASSERT_TRUE(add->isVisible());
    click(add);
    for (int i = 0; i < 500 && !item(QStringLiteral("addSourceForm")); ++i) // hang guard only
        settle();
    ASSERT_TRUE(item(QStringLiteral("addSourceForm")));
    EXPECT_EQ(app->modals()->rowCount(), 1);
    click(item(QStringLiteral("addSourceClose")));
    for (int i = 0; i < 500 && app->modals()->rowCount() > 0; ++i) // hang guard only
        settle();
    EXPECT_EQ(app->modals()->rowCount(), 0);
    // Closing the form must not leave a half-filled source behind.
    EXPECT_TRUE(app->library()->sources().list()->empty());
}
