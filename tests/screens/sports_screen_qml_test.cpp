/*
 * Drives the sports screen's QML through real key presses and button signals, with its data coming
 * from a provider that talks to a local fake server. SetUp builds the router and provider, and
 * each test sets the day's events and opens the screen with those objects passed in as root
 * properties. The tests then poll with settle() until the items they look up by object name reach
 * the expected state. The TV tests switch the shell override on before opening and move by arrow
 * keys alone. The playback test also wires real item actions to a scripted engine, so that OK on a
 * card can be followed through to the route and the session.
 */
#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "providers/playback_fixture.h"
#include "providers/playback_provider.h"
#include "providers/sports_provider.h"
#include "screens/tv/tv_focus.h"
#include "services/network/app_http_client.h"
#include "support/fake_sportsdb_server.h"
#include "support/local_zone.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/item_actions.h"
#include "widgets/play_helpers.h"
#include "widgets/widget_gallery_fixture.h"

#include <QDir>
#include <QQuickItem>
#include <QTest>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// Two of the day's fixtures: Arsenal–Chelsea first, then Lyon–Nice.
constexpr const char *kTwoFixtures =
    R"([{"idEvent":"1","strHomeTeam":"Arsenal","strAwayTeam":"Chelsea","idLeague":"4328",
         "strLeague":"English Premier League","dateEvent":"2023-11-14","strTime":"07:05:00"},
        {"idEvent":"2","strHomeTeam":"Lyon","strAwayTeam":"Nice","idLeague":"4334",
         "strLeague":"French Ligue 1","dateEvent":"2023-11-14","strTime":"20:00:00"}])";

// The sports screen in a window under the offscreen platform over a real
// sports provider and TheSportsDB stand-in; any QML warning fails the test.
class SportsScreenQmlTest : public WidgetGalleryTestOn<PlaybackFixture> {
protected:
    void SetUp() override {
        WidgetGalleryTestOn<PlaybackFixture>::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        router = std::make_unique<KivoRouter>(RouterOptions{});
        // The qualified name picks LibraryFixture's clock. The stores and the provider share it,
        // so the provider's day is the one the events are dated with.
        Clock *libraryClock = &(this->LibraryFixture::clock);
        SportsProvider::Options o;
        o.stores = {prefs.get(), &secure, libraryClock};
        o.openHttp = [] { return createAppHttpClient(); };
        o.endpoints = {fake.apiBase()};
        o.clock = libraryClock;
        sports = std::make_unique<SportsProvider>(storeFor(kProfileId), [] {}, o);
        runTask(sports->bootstrap());
        // Not owned: the base fixture's library, kept under the type that openScreen() and the TV
        // tests hand to QML.
        library = lib;
    }
    // The window goes first because its items are bound to the router, the provider and the
    // library. The shell override is cleared so that the TV layout does not carry over into the
    // next test. The actions go before the playback session and the router they point to, and the
    // router goes last.
    void TearDown() override {
        window.reset();
        settle();
        TvPlatform::setShellOverride(std::nullopt);
        actions.reset();
        sports.reset();
        WidgetGalleryTestOn<PlaybackFixture>::TearDown();
        router.reset();
    }
    // The app's item actions over a playback session and the router, as the
    // program wires them.
    void makeActions() {
        // Must come first: it creates the playback session whose pointer is put into the context
        // below.
        makePlayback();
        // The engine reports a start as soon as it opens, so a test need not play that part by
        // hand.
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        UiContext base;
        base.library = lib;
        base.modals = &modals;
        base.messenger = &messenger;
        base.playback = playback.get();
        // Both push and go note the location in the same list before they pass it to the router,
        // so the list shows every navigation made through the actions, in order. A missing item
        // becomes an empty route extra.
        base.navigator.push = [this](const QString &location, const std::optional<MediaItem> &item) {
            pushes.append(location);
            router->push(location, item ? RouteExtra(*item) : RouteExtra(std::monostate{}));
        };
        base.navigator.go = [this](const QString &location, const std::optional<MediaItem> &item) {
            pushes.append(location);
            router->go(location, item ? RouteExtra(*item) : RouteExtra(std::monostate{}));
        };
        base.navigator.location = [this] { return router->location(); };
        actions = std::make_unique<ItemActions>(base, &texts);
    }
    // Each name after "root." in the QML is a key of the map given here, so a property used in the
    // text must also be added to the map.
    QQuickWindow *openScreen() {
        return open(R"(
    SportsScreen {
        anchors.fill: parent
        router: root.router
        texts: root.texts
        sports: root.sports
        library: root.library
    })",
                    {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                     {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                     {QStringLiteral("sports"), QVariant::fromValue<QObject *>(sports.get())},
                     {QStringLiteral("library"), QVariant::fromValue<QObject *>(library)}});
    }
    // Gives null both for an item that does not exist and for one that is hidden, so a check for
    // null covers either case.
    QQuickItem *shownItem(const QString &name) {
        QQuickItem *i = item(name);
        return i && i->isVisible() ? i : nullptr;
    }

    // The fixture lines are expected to show the events' UTC times, so 07:05:00 must read 07:05.
    LocalZone zone{"UTC"};
    FakeSportsDbServer fake;
    Texts texts;
    std::unique_ptr<KivoRouter> router;
    std::unique_ptr<SportsProvider> sports;
    LibraryProvider *library = nullptr;
    AppModalHost modals;
    AppScaffoldMessenger messenger{LibraryFixture::clock};
    std::unique_ptr<ItemActions> actions;
    QStringList pushes;
};

} // namespace

TEST_F(SportsScreenQmlTest, ThePromptSitsAboveTheEmptyDayAndFixturesFollow) {
    ASSERT_TRUE(openScreen());
    // Waits for the provider as well as the text: the refresh button is checked below and is
    // disabled while a refresh runs.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return shownItem("sportsEmptyDay") && !sports->loading();
    }, 10s));
    QQuickItem *prompt = shownItem("sportsFollowPrompt");
    QQuickItem *empty = shownItem("sportsEmptyDay");
    ASSERT_TRUE(prompt && empty);
    // Both points are in scene coordinates, so the prompt's bottom edge can be compared with the
    // empty text's top edge whatever their parents are.
    EXPECT_LE(prompt->mapToScene(QPointF(0, prompt->height())).y(), empty->mapToScene(QPointF(0, 0)).y());
    EXPECT_TRUE(item("sportsRefresh")->isEnabled());

    fake.setEvents(QStringLiteral("2023-11-14"),
                   R"([{"idEvent":"1","strHomeTeam":"Arsenal","strAwayTeam":"Chelsea","idLeague":"4328",
                        "strLeague":"English Premier League","dateEvent":"2023-11-14","strTime":"07:05:00",
                        "intHomeScore":"2","intAwayScore":"1"}])");
    // Without the hold, the refresh could finish before the disabled button is ever seen.
    fake.setHeld(true);
    // Emits the button's own signal, so the test depends on no mouse position.
    QMetaObject::invokeMethod(item("sportsRefresh"), "clicked");
    ASSERT_TRUE(runUntil([&] {
        settle();
        return !item("sportsRefresh")->isEnabled();
    }, 10s));
    fake.setHeld(false);
    fake.server.releaseHeld();
    ASSERT_TRUE(runUntil([&] {
        settle();
        // The line and the enabled button are awaited together, since either may change first.
        return shownItem("sportsFixtureLine:0") && item("sportsRefresh")->isEnabled();
    }, 10s));
    EXPECT_EQ(item("sportsFixtureLine:0")->property("text").toString(), QStringLiteral("07:05 \u00b7 2\u20131"));
    EXPECT_FALSE(shownItem("sportsEmptyDay"));
}

// In the TV layout the remote alone walks the bar's buttons, the follow
// prompt and every fixture card, each with its white ring; OK on the prompt
// opens the sports settings and Escape comes back.
TEST_F(SportsScreenQmlTest, TheTvLayoutWalksEveryControlByTheArrows) {
    // Set before the window opens, so the screen is built in its TV layout from the start.
    TvPlatform::setShellOverride(true);
    fake.setEvents(QStringLiteral("2023-11-14"), kTwoFixtures);
    router->push(QStringLiteral("/sports"));
    ASSERT_TRUE(open(R"(
    TvShellShortcuts {
        anchors.fill: parent
        SportsScreen {
            anchors.fill: parent
            router: root.router
            texts: root.texts
            sports: root.sports
            library: root.library
        }
    })",
                     {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                      {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                      {QStringLiteral("sports"), QVariant::fromValue<QObject *>(sports.get())},
                      {QStringLiteral("library"), QVariant::fromValue<QObject *>(library)}}));
    ASSERT_TRUE(runUntil([&] {
        settle();
        return shownItem("sportsFixture:1") && !sports->loading();
    }, 10s));
    // True when the named item has the focus itself or contains the item that has it, because the
    // focus may sit on an inner control.
    const auto focusIn = [&](const char *name) {
        QQuickItem *focus = window->activeFocusItem();
        QQuickItem *holder = item(QString::fromLatin1(name));
        return holder && focus && (holder == focus || holder->isAncestorOf(focus));
    };
    // The focused stop draws the white ring.
    const auto ringShown = [&] {
        // The ring is looked up inside the stop that owns the focus, so a ring drawn around some
        // other control does not count. Its border is a grouped property, which is why the colour
        // is read through a second object. With no focus or no ring the result is false.
        QQuickItem *stop = SpatialNavigator::stopOf(window->activeFocusItem());
        for (QQuickItem *i : allItems())
            if (i->objectName() == u"tvFocusRing" && stop && stop->isAncestorOf(i)) {
                const QObject *border = i->property("border").value<QObject *>();
                return i->isVisible() && border && border->property("color").value<QColor>() == QColor(Qt::white);
            }
        return false;
    };
    // Sends the key once and then polls until both the focus and the ring have arrived. It returns
    // false when they do not, so the ASSERT at the call names the step that failed.
    const auto press = [&](Qt::Key key, const char *expected) {
        QTest::keyClick(window.get(), key);
        return runUntil([&] {
            settle();
            return focusIn(expected) && ringShown();
        });
    };
    // The walk needs a known starting point: the back button at the start of the bar.
    item(QStringLiteral("sportsBack"))->forceActiveFocus();
    ASSERT_TRUE(runUntil([&] {
        settle();
        return ringShown();
    }));
    // Two steps right along the bar, three down to the last card, then two up. The walk ends on
    // the follow prompt, and the OK press further down relies on that.
    ASSERT_TRUE(press(Qt::Key_Right, "sportsSettings"));
    ASSERT_TRUE(press(Qt::Key_Right, "sportsRefresh"));
    ASSERT_TRUE(press(Qt::Key_Down, "sportsFollowPromptFocus"));
    ASSERT_TRUE(press(Qt::Key_Down, "sportsFixture:0"));
    ASSERT_TRUE(press(Qt::Key_Down, "sportsFixture:1"));
    ASSERT_TRUE(press(Qt::Key_Up, "sportsFixture:0"));
    ASSERT_TRUE(press(Qt::Key_Up, "sportsFollowPromptFocus"));
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/sports");
    ASSERT_TRUE(QDir().mkpath(artefacts));
    // A resize lays the page out again, so the ring is awaited at each size before the picture is
    // taken. The files are named by size, for example sports-tv-1280x720.png.
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        window->resize(size);
        ASSERT_TRUE(runUntil([&] {
            settle();
            return window->width() == size.width() && ringShown();
        }));
        ASSERT_TRUE(window->grabWindow().save(
            QDir(artefacts).filePath(QStringLiteral("sports-tv-%1x%2.png").arg(size.width()).arg(size.height()))));
    }
    // The focus is still on the follow prompt, where the walk ended.
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] {
        settle();
        return router->location() == u"/settings/sports";
    }));
    // Only leaving the settings page is checked here, not which page comes next.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] {
        settle();
        return router->location() != u"/settings/sports";
    }));
}

// In the TV layout OK on a card without a matched channel stays on the page,
// which says no channel matches; OK on the matched card plays that channel
// in the session and shows "/tv/watch".
TEST_F(SportsScreenQmlTest, OkOnTheTvCardOfAMatchedFixturePlaysItsChannel) {
    TvPlatform::setShellOverride(true);
    const MediaItem arsenal = channel(QStringLiteral("Arsenal TV"), QStringLiteral("1"));
    // "Arsenal TV" fits the first fixture, while "News 24" fits neither Lyon nor Nice, so exactly
    // one card has something to play. The catalog is set before the screen opens.
    lib->catalog = makeSharedList<MediaItem>({arsenal, channel(QStringLiteral("News 24"), QStringLiteral("2"))});
    // Must run before the window opens, since the actions object is passed in as a root property.
    makeActions();
    fake.setEvents(QStringLiteral("2023-11-14"), kTwoFixtures);
    router->push(QStringLiteral("/sports"));
    ASSERT_TRUE(open(R"(
    TvShellShortcuts {
        anchors.fill: parent
        SportsScreen {
            anchors.fill: parent
            router: root.router
            texts: root.texts
            sports: root.sports
            library: root.library
            actions: root.actions
        }
    })",
                     {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                      {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                      {QStringLiteral("sports"), QVariant::fromValue<QObject *>(sports.get())},
                      {QStringLiteral("library"), QVariant::fromValue<QObject *>(library)},
                      {QStringLiteral("actions"), QVariant::fromValue<QObject *>(actions.get())}}));
    ASSERT_TRUE(runUntil([&] {
        settle();
        return shownItem("sportsFixture:1") && !sports->loading();
    }, 10s));
    // Checks the provider's own matches first, so that a failure below points to the screen and
    // not to the matching.
    ASSERT_EQ(sports->fixtures().size(), 2u);
    ASSERT_TRUE(sports->fixtures()[0].match.has_value());
    EXPECT_FALSE(sports->fixtures()[1].match.has_value());
    EXPECT_TRUE(shownItem("sportsWatch:0"));
    EXPECT_FALSE(shownItem("sportsWatch:1"));
    // The unmatched card says why it plays nothing.
    bool saysNoMatch = false;
    // Searches only inside the second card, so the same text elsewhere on the page would not
    // satisfy the check.
    for (QQuickItem *i : allItems())
        if (item("sportsFixture:1")->isAncestorOf(i) && i->isVisible() &&
            i->property("text").toString() == texts.table().sportsNoChannelMatch())
            saysNoMatch = true;
    EXPECT_TRUE(saysNoMatch);

    const auto focusIn = [&](const char *name) {
        QQuickItem *focus = window->activeFocusItem();
        QQuickItem *holder = item(QString::fromLatin1(name));
        return holder && focus && (holder == focus || holder->isAncestorOf(focus));
    };
    item(QStringLiteral("sportsFixture:0"))->forceActiveFocus();
    QTest::keyClick(window.get(), Qt::Key_Down);
    ASSERT_TRUE(runUntil([&] {
        settle();
        return focusIn("sportsFixture:1");
    }));
    // OK on the unmatched card, then on the matched one: events run in
    // order, so the one engine and the one push below are the matched card's.
    QTest::keyClick(window.get(), Qt::Key_Return);
    // Moving back up also shows that the OK before it has been handled and left the focus in the
    // list.
    QTest::keyClick(window.get(), Qt::Key_Up);
    ASSERT_TRUE(runUntil([&] {
        settle();
        return focusIn("sportsFixture:0");
    }));
    // The first OK has run by now, so the unchanged page and the empty list show that the
    // unmatched card did nothing.
    EXPECT_EQ(router->location(), u"/sports");
    EXPECT_TRUE(pushes.isEmpty());
    QTest::keyClick(window.get(), Qt::Key_Return);
    // The route and the session change separately, so both are awaited before the counts are
    // checked.
    ASSERT_TRUE(driveUntil([&] {
        settle();
        return router->location() == ItemRoutes::kTvWatch && playback->sessionMatches(arsenal);
    })) << router->location().toStdString();
    // One navigation and one engine for two OK presses, and the address played is the matched
    // channel's.
    EXPECT_EQ(pushes, QStringList{ItemRoutes::kTvWatch});
    EXPECT_EQ(engines.created(), 1);
    EXPECT_EQ(playback->currentPlayUrl(), std::optional<QString>(arsenal.playUrl));
}
