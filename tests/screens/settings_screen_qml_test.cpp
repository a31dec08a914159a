/*
 * Checks the settings destinations as plain data, then drives the list, a subpage and the switch
 * row as live QML items with clicks and key presses. The QML snippets reach the fixture's router
 * and texts through properties of their root, and results come back through the router's location,
 * item properties or lists that a snippet fills. Tests that depend on the TV or desktop layout set
 * the shell override before they open the window. The switch row reports in two stages, so its
 * full test also moves the manual clock and then runs a frame.
 */
#include "app/kivo_router.h"
#include "app/route_table.h"
#include "compat/frame_scheduler.h"
#include "l10n/text_table.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "screens/settings/optimistic_switch.h"
#include "screens/settings/settings_screen_model.h"
#include "widgets/widget_gallery_fixture.h"

#include <QQuickItem>

using namespace kivo;
using namespace kivo::test;

namespace {

TEST(SettingsDestinations, NineTabsInOrderWithTheirTexts) {
    Texts texts;
    texts.setLanguageCode(QStringLiteral("en"));
    const auto list = settingsDestinations(texts.table());
    ASSERT_EQ(list.size(), 9);
    const QStringList paths{"/settings/general",  "/settings/appearance", "/settings/parental",
                            "/settings/profiles", "/settings/integrations", "/settings/playback",
                            "/settings/network",  "/settings/sports",      "/settings/diagnostics"};
    const QStringList titles{"General", "Appearance", "Parental controls", "Profiles", "Integrations",
                             "Playback", "Network",    "Sports",            "Diagnostics"};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(list[i].path, paths[i]);
        EXPECT_EQ(list[i].title, titles[i]);
        EXPECT_FALSE(list[i].subtitle.isEmpty());
        // Each tab's route is a settings subpage titled as its destination.
        const RouteDef *route = RouteTable::match(paths[i]);
        ASSERT_TRUE(route) << paths[i].toStdString();
        EXPECT_EQ(route->screen, u"SettingsSubpage");
        // The route holds a key, not a text: the key names a property of the current texts, and an
        // unknown name would read as empty and fail.
        EXPECT_EQ(texts.current()->property(route->titleKey.toUtf8()).toString(), titles[i]);
    }
    EXPECT_EQ(list[0].subtitle, u"Language, library, updates, and about");
    EXPECT_EQ(list[8].subtitle, u"On-device logs for troubleshooting");
}

// The settings screens in a window under the offscreen platform, with the
// manual clock and frames; any QML warning fails the test.
class SettingsQmlTest : public WidgetGalleryTest {
protected:
    void SetUp() override {
        WidgetGalleryTest::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        router = std::make_unique<KivoRouter>(RouterOptions{});
        router->go(QStringLiteral("/settings"));
        FrameScheduler::install(&frames);
        OptimisticSwitch::setClockForTesting(&clock);
    }
    void TearDown() override {
        // The window goes while the router, the texts and the installed clock and frames still
        // exist, since its items use them. The hooks are static, so they are cleared for the tests
        // that follow, and the router goes last.
        window.reset();
        settle();
        FrameScheduler::install(nullptr);
        OptimisticSwitch::setClockForTesting(nullptr);
        TvPlatform::setShellOverride(std::nullopt);
        WidgetGalleryTest::TearDown();
        router.reset();
    }
    QVariantMap roots() {
        return {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)}};
    }
    QQuickWindow *openList() {
        return open(R"(
    SettingsScreen {
        anchors.fill: parent
        router: root.router
        texts: root.texts
        focus: true
    })",
                    roots());
    }
    // Finds the tiles by object name and sorts them from top to bottom, because item order need
    // not match what is seen. Positions are read at the call, so the layout has to be settled by
    // then.
    QList<QQuickItem *> destinations() {
        QList<QQuickItem *> out;
        for (QQuickItem *i : allItems())
            if (i->objectName().startsWith(QLatin1String("settingsDestination:")))
                out << i;
        std::sort(out.begin(), out.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
        });
        return out;
    }

    // The first settle finishes the layout so that the centre is right, the second lets the click
    // take effect. Scene coordinates serve as window coordinates here.
    void tap(QQuickItem *target) {
        ASSERT_TRUE(target);
        settle();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        settle();
    }

    ManualFrameScheduler frames;
    Texts texts;
    std::unique_ptr<KivoRouter> router;
};

TEST_F(SettingsQmlTest, DesktopListShowsNineTilesAndATapPushesTheTab) {
    TvPlatform::setShellOverride(false);
    ASSERT_TRUE(openList());
    window->resize(1920, 1080);
    settle();
    const auto tiles = destinations();
    ASSERT_EQ(tiles.size(), 9);
    EXPECT_EQ(tiles.first()->objectName(), u"settingsDestination:/settings/general");
    EXPECT_EQ(tiles.last()->objectName(), u"settingsDestination:/settings/diagnostics");
    // The 960-wide pane, centred.
    QQuickItem *list = item(QStringLiteral("settingsList"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->width(), 960);
    EXPECT_NEAR(list->mapToScene({0, 0}).x(), (1920 - 960) / 2.0, 1);
    for (int i = 1; i < tiles.size(); ++i)
        EXPECT_NEAR(tiles[i]->mapToScene({0, 0}).y() - tiles[i - 1]->mapToScene({0, 0}).y(),
                    tiles[i - 1]->height() + 4, 0.5);

    tap(tiles[5]);
    settle();
    EXPECT_EQ(router->location(), u"/settings/playback");
    ASSERT_TRUE(router->pop());
    EXPECT_EQ(router->location(), u"/settings");
}

TEST_F(SettingsQmlTest, TvLayoutFocusesTheFirstTileAndSelectOpensIt) {
    TvPlatform::setShellOverride(true);
    ASSERT_TRUE(openList());
    const auto tiles = destinations();
    ASSERT_EQ(tiles.size(), 9);
    QQuickItem *focused = window->activeFocusItem();
    ASSERT_TRUE(focused);
    // Focus sits on an item inside the tile, and isAncestorOf is false for the tile itself, so
    // this looks for a descendant.
    EXPECT_TRUE(tiles.first()->isAncestorOf(focused)) << focused->objectName().toStdString();
    QTest::keyClick(window.get(), Qt::Key_Down);
    settle();
    EXPECT_TRUE(tiles[1]->isAncestorOf(window->activeFocusItem()));
    QTest::keyClick(window.get(), Qt::Key_Return);
    settle();
    EXPECT_EQ(router->location(), u"/settings/appearance");
}

TEST_F(SettingsQmlTest, SubpageFramesAPendingTabWithItsTitleAndGoesBack) {
    // The push comes first so that the back button has the list beneath to return to. The tab name
    // used below matches no tab, which brings up the pending placeholder.
    router->push(QStringLiteral("/settings/network"));
    ASSERT_TRUE(open(R"(
    SettingsSubpage {
        anchors.fill: parent
        router: root.router
        texts: root.texts
        title: "Network"
        tab: "SettingsNoSuchTab"
    })",
                     roots()));
    window->resize(1920, 1080);
    settle();
    ASSERT_TRUE(item(QStringLiteral("settingsPendingTab:SettingsNoSuchTab")));
    EXPECT_EQ(item(QStringLiteral("settingsSubpageTitle"))->property("text").toString(), u"Network");
    EXPECT_EQ(item(QStringLiteral("desktopPaneColumn"))->width(), 960);
    tap(item(QStringLiteral("settingsSubpageBack")));
    settle();
    EXPECT_EQ(router->location(), u"/settings");
}

// The switch row: the thumb moves in the tap's frame, the change comes once
// after the settle time, the painted frame and the idle turn.
class SettingsSwitchRowQmlTest : public SettingsQmlTest {
protected:
    // The flag is pasted into the QML source, so each state needs its own window. Nothing in the
    // snippet writes stored: the handlers just append to their lists, so the bound value stays
    // false.
    QQuickWindow *openRow(bool enabled = true) {
        return open(QByteArray(R"(
    property var immediate: []
    property var changes: []
    property bool stored: false
    SettingsSwitchListTile {
        objectName: "row"
        width: 600
        title: "Close to notification area"
        subtitle: "Keep KIVO running"
        secondary: "notifications_active"
        value: root.stored
        enabled: )") + (enabled ? "true" : "false") + R"(
        onChangedImmediate: (v) => root.immediate = root.immediate.concat([v])
        onChanged: (v) => root.changes = root.changes.concat([v])
    })",
                    roots());
    }
    QVariantList list(const char *name) { return window->property(name).toList(); }
};

TEST_F(SettingsSwitchRowQmlTest, TheThumbMovesInTheTapsFrameAndTheChangeFollowsOnce) {
    TvPlatform::setShellOverride(false);
    ASSERT_TRUE(openRow());
    QQuickItem *snappy = item(QStringLiteral("snappySwitch"));
    ASSERT_TRUE(snappy);
    // Motion is switched on in both the painted switch and the OptimisticSwitch behind it, so that
    // the animating check does not depend on their defaults.
    snappy->setProperty("reducedMotion", false);
    item(QStringLiteral("row"))->findChild<OptimisticSwitch *>()->setReducedMotion(false);
    EXPECT_EQ(snappy->property("position").toDouble(), 0.0);

    const QPointF centre = item(QStringLiteral("row"))->mapToScene({300, 32});
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    // Before any further event: the switch shows on and its movement runs.
    EXPECT_TRUE(snappy->property("checked").toBool());
    EXPECT_TRUE(snappy->property("animating").toBool());
    EXPECT_EQ(list("immediate"), (QVariantList{true}));
    EXPECT_TRUE(list("changes").isEmpty());

    // This second tap falls within the settle time, as the clock has not moved. Both taps are
    // reported at once, but they merge into one change with the last value, false, delivered even
    // though it equals the stored one.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    EXPECT_EQ(list("immediate"), (QVariantList{true, false}));
    // The settle time alone must not release the change; it takes the frame after it as well.
    clock.advanceMs(OptimisticSwitch::kSettleMs);
    settle();
    EXPECT_TRUE(list("changes").isEmpty()) << "delivered before the frame";
    frames.runFrame();
    settle();
    EXPECT_EQ(list("changes"), (QVariantList{false}));
}

TEST_F(SettingsSwitchRowQmlTest, ADisabledRowIgnoresTapsAndTvSelectAndIsDimmed) {
    for (const bool tv : {false, true}) {
        SCOPED_TRACE(tv);
        TvPlatform::setShellOverride(tv);
        ASSERT_TRUE(openRow(false));
        QQuickItem *row = item(QStringLiteral("row"));
        tap(row);
        row->forceActiveFocus();
        QTest::keyClick(window.get(), Qt::Key_Return);
        settle();
        EXPECT_TRUE(list("immediate").isEmpty());
        EXPECT_NEAR(item(QStringLiteral("snappyTrack"))->opacity(), 0.45, 0.001);
        EXPECT_NEAR(item(QStringLiteral("snappyThumb"))->opacity(), 0.5, 0.001);
        // The old window goes before the next round sets the other shell and opens its own.
        window.reset();
        settle();
    }
}

TEST_F(SettingsSwitchRowQmlTest, TvSelectTogglesTheRow) {
    TvPlatform::setShellOverride(true);
    ASSERT_TRUE(openRow());
    // The snippet gives the row no focus of its own, so it is forced before the key press.
    item(QStringLiteral("row"))->forceActiveFocus();
    settle();
    QTest::keyClick(window.get(), Qt::Key_Return);
    // Read with no settle in between: like the tap, the key has to take effect within its own
    // event.
    EXPECT_EQ(list("immediate"), (QVariantList{true}));
    EXPECT_TRUE(item(QStringLiteral("snappySwitch"))->property("checked").toBool());
}

} // namespace
