/*
 * Opens the profiles settings page offscreen and works it with clicks and keys, then checks the
 * provider, the visible rows and the callbacks. The page gets its objects through service
 * functions installed in SetUp, which hand over the fixture's router, texts, profiles and
 * callbacks. Tests therefore set openRestore, openPairManual or the TV override before openTab.
 * Time and frames are driven by hand, so work waiting on them moves on only when a test calls
 * persist. The banner test uses its model directly, without a page.
 */
#include "app/kivo_router.h"
#include "compat/frame_scheduler.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "providers/library_fixture.h"
#include "providers/profiles_provider.h"
#include "screens/settings/optimistic_switch.h"
#include "screens/settings/profile_sync_banner_model.h"
#include "screens/settings/profile_sync_services.h"
#include "screens/settings/settings_services.h"
#include "widgets/shell_actions.h"
#include "widgets/widget_gallery_fixture.h"

#include <QQuickItem>
#include <algorithm>
#include <limits>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// The profiles tab with its transfer and sync sections inside the settings
// frame, offscreen over a real library and profile holder; any QML warning
// fails the test.
class ProfileSyncQmlTest : public WidgetGalleryTestOn<LibraryFixture> {
protected:
    void SetUp() override {
        WidgetGalleryTestOn<LibraryFixture>::SetUp();
        // Fixes the non-TV shell whatever the host is; the TV test overrides this before it opens
        // the page.
        TvPlatform::setShellOverride(false);
        texts.setLanguageCode(QStringLiteral("en"));
        router = std::make_unique<KivoRouter>(RouterOptions{});
        library = &makeLibrary();
        // The preferences are loaded before the profile holder that works on them is created and
        // started.
        runTask(prefs->load());
        profiles = std::make_unique<ProfileProvider>(
            ProfileProvider::Options{StoreHandles{prefs.get(), &secure, &clock},
                                     LibraryFixture::dir.filePath(QStringLiteral("support"))});
        runTask(profiles->bootstrap());
        runTask(profiles->loadSyncSettings());
        // From here frames and the switch's clock stand still until persist moves them, which
        // makes delayed saving repeatable.
        FrameScheduler::install(&frames);
        OptimisticSwitch::setClockForTesting(&clock);
        // The tab's own list of profiles.
        setSettingsServices([this] {
            SettingsServices s;
            s.router = router.get();
            s.texts = &texts;
            s.library = library;
            s.messenger = &messenger;
            s.modals = &host;
            s.profiles = profiles.get();
            s.shell = shell.get();
            // Copied when the function is called, not when it is installed, so a callback set by
            // the test after SetUp is still picked up.
            s.openSyncRestore = openRestore;
            return s;
        });
        setProfileSyncServices([this] {
            ProfileSyncServices s;
            s.profiles = profiles.get();
            s.library = library;
            s.texts = &texts;
            s.messenger = &messenger;
            s.modals = &host;
            s.openPairManual = openPairManual;
            return s;
        });
    }
    void TearDown() override {
        // The window goes first and the events are settled, so the page is torn down while its
        // services and profiles still exist. Only then are the service functions removed, which
        // hold `this`, and the profile holder, which points at the fixture's prefs and clock.
        window.reset();
        settle();
        setProfileSyncServices(nullptr);
        setSettingsServices(nullptr);
        FrameScheduler::install(nullptr);
        OptimisticSwitch::setClockForTesting(nullptr);
        profiles.reset();
        WidgetGalleryTestOn<LibraryFixture>::TearDown();
        router.reset();
        // Removes the override altogether, so it does not leak into later tests in the same
        // process.
        TvPlatform::setShellOverride(std::nullopt);
    }
    QQuickWindow *openTab() {
        // The route is set before the page is created, so the page starts on its own address.
        router->go(QStringLiteral("/settings/profiles"));
        QQuickWindow *w = open(R"(
    SettingsSubpage {
        anchors.fill: parent
        router: root.router
        texts: root.texts
        app: root
        title: "Profiles"
        tab: "SettingsProfilesTab"
        focus: true
    })",
                               {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                                {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)}});
        // A null window is passed on, so the caller's ASSERT_TRUE reports it.
        if (w) {
            w->resize(1280, 720);
            settle();
        }
        return w;
    }
    // Lets a change made in the page reach the provider. The clock moves before each frame so the
    // frame sees the new time, 300 ms in all, and several rounds let work started in one frame
    // finish in a later one.
    void persist() {
        for (int i = 0; i < 3; ++i) {
            clock.advanceMs(100);
            frames.runFrame();
            settle();
        }
    }
    // Scrolls the tab's list so the item is in the window, then clicks it.
    void clickInView(const QString &name) {
        QQuickItem *target = item(name);
        QQuickItem *list = item(QStringLiteral("settingsProfilesList"));
        ASSERT_TRUE(target && list);
        // The position is taken inside the scrolled content, so it does not depend on how far the
        // list is scrolled already.
        QQuickItem *content = list->property("contentItem").value<QQuickItem *>();
        const double y = target->mapToItem(content, QPointF(0, 0)).y();
        // The furthest the list can scroll. It is 0 when the content is shorter than the list,
        // which also keeps the range for clamp valid.
        const double most = std::max(0.0, list->property("contentHeight").toDouble() - list->height());
        // Leaves 80 pixels above the row where possible: a row at 50 would give -30 and becomes 0,
        // the top.
        list->setProperty("contentY", std::clamp(y - 80, 0.0, most));
        settle();
        click(target);
    }
    // Saves a grab for the eye and checks the named rows do not overlap.
    void checkLayout(const QString &name, const QStringList &rows) {
        // The window size is part of the name, so the same page checked at two sizes leaves two
        // pictures.
        window->grabWindow().save(
            QStringLiteral("/tmp/k76b-%1-%2x%3.png").arg(name).arg(window->width()).arg(window->height()));
        // The first row may sit above the window once the list scrolled.
        double bottom = -std::numeric_limits<double>::infinity();
        // `rows` must be listed from top to bottom, because each row is compared only with the
        // visible one before it.
        for (const QString &row : rows) {
            QQuickItem *i = item(row);
            ASSERT_TRUE(i) << row.toStdString();
            // Hidden rows are passed over, so one list can name the fields of both sync targets
            // although only one set is showing.
            if (!i->isVisible())
                continue;
            const double top = i->mapToScene({0, 0}).y();
            // Half a pixel of overlap is allowed for fractional positions: after a bottom of 100,
            // a top of 99.5 passes and 99.4 fails.
            EXPECT_GE(top + 0.5, bottom) << row.toStdString();
            bottom = top + i->height();
        }
    }

    ManualFrameScheduler frames;
    Texts texts;
    std::unique_ptr<KivoRouter> router;
    // Points to the library the base fixture made; it is not owned here.
    LibraryProvider *library = nullptr;
    std::unique_ptr<ProfileProvider> profiles;
    std::unique_ptr<ShellActions> shell = std::make_unique<ShellActions>();
    std::function<QCoro::Task<bool>(bool)> openRestore;
    std::function<QCoro::Task<>()> openPairManual;
};

} // namespace

TEST_F(ProfileSyncQmlTest, ChoosingATargetShowsItsDetailsWithoutOverlaps) {
    ASSERT_TRUE(openTab());
    EXPECT_TRUE(
        item(QStringLiteral("profileSyncTitle"))->property("text").toString().startsWith(u"Sync for "));
    // The options stay hidden until a sync target is chosen, so their appearance below is the
    // effect of the click.
    EXPECT_FALSE(item(QStringLiteral("syncOptions"))->isVisible());
    const QStringList rows{"sourcesTransferTitle", "sourcesShowPairingQr", "sourcesExport", "sourcesImport",
                           "profileSyncTitle",     "syncTarget:none",     "syncTarget:webdav",
                           "syncWebdavFields",     "googleDriveSyncCard", "syncOptions"};

    clickInView(QStringLiteral("syncTarget:webdav"));
    persist();
    EXPECT_EQ(profiles->syncSettings().backend, SyncBackend::webdav);
    // Events are settled inside the condition, so bindings and layout can catch up between two
    // looks.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return item(QStringLiteral("syncWebdavFields"))->isVisible();
    }));
    EXPECT_TRUE(item(QStringLiteral("syncOptions"))->isVisible());
    EXPECT_EQ(item(QStringLiteral("syncStatusLine"))->property("text").toString(), u"Not synced yet");
    EXPECT_FALSE(item(QStringLiteral("syncFindProfiles"))->isVisible());
    checkLayout(QStringLiteral("profiles-webdav"), rows);
    // The same rows are checked again at a larger size, since a new width can change how the texts
    // wrap.
    window->resize(1920, 1080);
    settle();
    checkLayout(QStringLiteral("profiles-webdav"), rows);

    clickInView(QStringLiteral("syncTarget:googleDrive"));
    persist();
    ASSERT_TRUE(runUntil([&] {
        settle();
        return item(QStringLiteral("googleDriveSyncCard"))->isVisible();
    }));
    EXPECT_EQ(item(QStringLiteral("googleDriveSignIn"))->property("label").toString(),
              u"Sign in with Google");
    checkLayout(QStringLiteral("profiles-drive"), rows);
    window->resize(1280, 720);
    settle();
    checkLayout(QStringLiteral("profiles-drive"), rows);
}

TEST_F(ProfileSyncQmlTest, BannerStartsRightOfTheRailOnTabPagesOnly) {
    ProfileSyncBannerModel banner;
    banner.setProfiles(profiles.get());
    banner.setRouter(router.get());
    banner.setTexts(&texts);
    // The label is set even while the banner is hidden, as the next check shows.
    EXPECT_FALSE(banner.shown()); // no sync runs
    EXPECT_EQ(banner.label(), u"Syncing…");
    router->go(QStringLiteral("/settings/profiles"));
    ASSERT_TRUE(runUntil([&] { return banner.onTabPage(); }));
    // The inset equals the rail width of 72 only if the flag is true and a tab page is open; each
    // of the other checks takes away one of the two.
    EXPECT_EQ(banner.leftInset(true, 72), 72);
    EXPECT_EQ(banner.leftInset(false, 72), 0);
    router->go(QStringLiteral("/captions"));
    ASSERT_TRUE(runUntil([&] { return !banner.onTabPage(); }));
    EXPECT_EQ(banner.leftInset(true, 72), 0);
}

// The restore row opens the restore screen alongside; "Connect with PIN"
// opens the manual pairing screen.
TEST_F(ProfileSyncQmlTest, RestoreAndConnectWithPinRowsOpenTheirScreens) {
    // A list and not a flag, so the comparison below proves both the argument and that there was
    // exactly one call.
    QList<bool> restores;
    int manuals = 0;
    // The coroutine finishes without suspending, so its reference to the local list is not used
    // after the call.
    openRestore = [&restores](bool alongside) -> QCoro::Task<bool> {
        restores << alongside;
        co_return false;
    };
    openPairManual = [&manuals]() -> QCoro::Task<> {
        ++manuals;
        co_return;
    };
    ASSERT_TRUE(openTab());
    ASSERT_TRUE(item(QStringLiteral("settingsAddProfileFromTarget"))->isVisible());
    clickInView(QStringLiteral("settingsAddProfileFromTarget"));
    EXPECT_EQ(restores, QList<bool>{true});
    ASSERT_TRUE(item(QStringLiteral("sourcesConnectWithPin"))->isVisible());
    clickInView(QStringLiteral("sourcesConnectWithPin"));
    EXPECT_EQ(manuals, 1);
}

// In the TV shell each profile row is one focus stop: select switches to
// it; the manual pairing row is not offered there.
TEST_F(ProfileSyncQmlTest, TvProfileRowsAreFocusStopsThatSwitch) {
    // Has to come before openTab, since the page is built for the shell in force at that time.
    TvPlatform::setShellOverride(true);
    const Profile kids = runTask(profiles->createProfile(QStringLiteral("Kids")));
    QStringList switched;
    // Only records the name; no profile is really switched.
    shell->setSwitchProfile([&switched](Profile profile, bool) -> QCoro::Task<> {
        switched << profile.name;
        co_return;
    });
    // Supplied on purpose: the missing pairing row at the end is then due to the TV shell and not
    // to a missing callback.
    openPairManual = []() -> QCoro::Task<> { co_return; };
    ASSERT_TRUE(openTab());
    QQuickItem *row = item(QStringLiteral("profileRowFocus:") + kids.id);
    ASSERT_TRUE(row && row->isVisible());
    // Focus is put on the row directly, so the test covers the select key and not the way there
    // with the arrows.
    row->forceActiveFocus();
    settle();
    ASSERT_TRUE(row->hasActiveFocus());
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(runUntil(
        [&] {
            settle();
            return !switched.isEmpty();
        },
        5s));
    EXPECT_EQ(switched, QStringList{"Kids"});
    EXPECT_FALSE(item(QStringLiteral("sourcesConnectWithPin"))->isVisible());
}
