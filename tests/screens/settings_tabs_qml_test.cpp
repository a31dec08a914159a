#include "app/kivo_router.h"
#include "compat/frame_scheduler.h"
#include "l10n/texts.h"
#include "platform/layout_mode.h"
#include "platform/tv_platform.h"
#include "providers/library_fixture.h"
#include "screens/settings/optimistic_switch.h"
#include "screens/tv/tv_focus.h"
#include "services/discord/discord_ipc_client.h"
#include "services/discord/discord_presence_service.h"
#include "support/fake_discord_ipc.h"
#include "widgets/widget_gallery_fixture.h"

#include <QQuickItem>
#include <algorithm>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// The appearance, diagnostics and integrations tabs inside the settings
// frame, in a window under the offscreen platform over a real library and
// journal, with the manual clock and frames; any QML warning fails the test.
class SettingsTabsQmlTest : public WidgetGalleryTestOn<LibraryFixture> {
protected:
    void SetUp() override {
        WidgetGalleryTestOn<LibraryFixture>::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        router = std::make_unique<KivoRouter>(RouterOptions{});
        library = &makeLibrary();
        FrameScheduler::install(&frames);
        OptimisticSwitch::setClockForTesting(&clock);
    }
    void TearDown() override {
        window.reset();
        settle();
        FrameScheduler::install(nullptr);
        OptimisticSwitch::setClockForTesting(nullptr);
        LayoutModeResolver::resetForTesting();
        discordService.reset();
        discord.reset();
        WidgetGalleryTestOn<LibraryFixture>::TearDown();
        router.reset();
        if (!savedRuntimeDir.isNull())
            qputenv("XDG_RUNTIME_DIR", savedRuntimeDir);
    }
    static void startWith(const char *kivoUi) {
        EnvironmentMap environment;
        if (kivoUi)
            environment.insert(LayoutModeResolver::kUiVariable, QString::fromUtf8(kivoUi));
        LayoutModeResolver::resolve(std::nullopt, environment);
    }
    QQuickWindow *openTab(const char *tab, const char *title) {
        router->go(QStringLiteral("/settings"));
        QQuickWindow *w = open(QByteArray(R"(
    SettingsSubpage {
        anchors.fill: parent
        router: root.router
        texts: root.texts
        app: root
        title: ")") + title + R"("
        tab: ")" + tab + R"("
        focus: true
    })",
                               {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                                {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                                {QStringLiteral("library"), QVariant::fromValue<QObject *>(library)},
                                {QStringLiteral("messenger"), QVariant::fromValue<QObject *>(&messenger)}});
        if (w) {
            w->resize(1280, 720);
            settle();
        }
        return w;
    }
    void tap(QQuickItem *target) {
        ASSERT_TRUE(target);
        settle();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        settle();
    }
    // The row's change after its settle time, the painted frame and the idle turn.
    void settleRow() {
        clock.advanceMs(OptimisticSwitch::kSettleMs);
        settle();
        frames.runFrame();
        settle();
    }
    // A save waits for the next frame (64 ms on the clock without frames).
    void persist() {
        advance(100);
        frames.runFrame();
        advance(10);
    }
    QString textOf(const char *name) { return item(QString::fromLatin1(name))->property("text").toString(); }
    bool shown(const QString &name) {
        QQuickItem *i = item(name);
        return i && i->isVisible();
    }

    ManualFrameScheduler frames;
    Texts texts;
    std::unique_ptr<KivoRouter> router;
    LibraryProvider *library = nullptr;
    QByteArray savedRuntimeDir;
    std::unique_ptr<FakeDiscordIpc> discord;
    std::unique_ptr<DiscordPresenceService> discordService;
};

} // namespace

// KIVO_UI=tv: the layout control is disabled with the forced explanation
// and takes no tap; KIVO_UI=auto leaves it working.
TEST_F(SettingsTabsQmlTest, AppearanceLayoutControlFollowsKivoUi) {
    TvPlatform::setShellOverride(false);
    startWith("tv");
    TvPlatform::setShellOverride(false);
    ASSERT_TRUE(openTab("SettingsAppearanceTab", "Appearance"));
    QQuickItem *layout = item(QStringLiteral("appearanceLayout"));
    ASSERT_TRUE(layout);
    EXPECT_FALSE(layout->isEnabled());
    EXPECT_TRUE(textOf("appearanceLayoutExplanation").startsWith("Forced by KIVO_UI"));
    tap(item(QStringLiteral("appearanceLayout:1")));
    persist();
    EXPECT_EQ(library->displaySettings().value().layoutMode, LayoutModePreference::automatic);
    window.reset();
    settle();

    startWith("auto");
    ASSERT_TRUE(openTab("SettingsAppearanceTab", "Appearance"));
    layout = item(QStringLiteral("appearanceLayout"));
    EXPECT_TRUE(layout->isEnabled());
    EXPECT_TRUE(textOf("appearanceLayoutExplanation").startsWith("Auto detects Steam Deck"));
    tap(item(QStringLiteral("appearanceLayout:2")));
    persist();
    EXPECT_EQ(library->displaySettings().value().layoutMode, LayoutModePreference::tv);
    EXPECT_EQ(layout->property("selected").toInt(), 2);
    EXPECT_EQ(messenger.text(), QStringLiteral("Restart KIVO to apply the layout change."));
    EXPECT_TRUE(prefs->getString(QStringLiteral("kivo_display_settings")).value_or("").contains(R"("layoutMode":"tv")"));
}

TEST_F(SettingsTabsQmlTest, AppearanceCoversAndMusicSwitchSave) {
    startWith(nullptr);
    TvPlatform::setShellOverride(false);
    ASSERT_TRUE(openTab("SettingsAppearanceTab", "Appearance"));
    EXPECT_EQ(item(QStringLiteral("appearanceCovers"))->property("selected").toInt(), 0);
    tap(item(QStringLiteral("appearanceCovers:1")));
    persist();
    EXPECT_EQ(library->displaySettings().value().moviesCoverOrientation, MoviesCoverOrientation::horizontal);
    EXPECT_EQ(item(QStringLiteral("appearanceCovers"))->property("selected").toInt(), 1);
    tap(item(QStringLiteral("appearanceShowMusic")));
    settleRow();
    persist();
    EXPECT_TRUE(library->displaySettings().value().showMusicTab);
    // The tab sits in the frame's 960-wide pane without overlapping rows.
    window->resize(1920, 1080);
    settle();
    EXPECT_EQ(item(QStringLiteral("desktopPaneColumn"))->width(), 960);
    QQuickItem *covers = item(QStringLiteral("appearanceCovers"));
    QQuickItem *music = item(QStringLiteral("appearanceShowMusic"));
    QQuickItem *layout = item(QStringLiteral("appearanceLayout"));
    EXPECT_LE(covers->mapToScene({0, covers->height()}).y(), music->mapToScene({0, 0}).y());
    EXPECT_LE(music->mapToScene({0, music->height()}).y(), layout->mapToScene({0, 0}).y());
}

// Clearing the logs empties the viewer and reads "0 B"; the folder button
// exists on the desktop only.
TEST_F(SettingsTabsQmlTest, DiagnosticsClearGivesZeroBytesAndAnEmptyViewer) {
    startWith(nullptr);
    TvPlatform::setShellOverride(false);
    for (int i = 0; i < 3; ++i)
        log->add(LogLevel::info, QStringLiteral("net"), QStringLiteral("line %1").arg(i));
    runTask(log->flush());
    ASSERT_TRUE(openTab("SettingsDiagnosticsTab", "Diagnostics"));
    ASSERT_TRUE(runUntil([&] {
        settle();
        return !textOf("diagnosticsStorage").endsWith(" 0 B");
    }));
    EXPECT_TRUE(shown("diagnosticsViewer"));
    EXPECT_FALSE(shown("diagnosticsNoEntries"));
    EXPECT_TRUE(shown("diagnosticsOpenFolder"));
    EXPECT_GE(item(QStringLiteral("diagnosticsLines"))->property("count").toInt(), 3);

    tap(item(QStringLiteral("diagnosticsClear")));
    ASSERT_TRUE(runUntil([&] {
        settle();
        return textOf("diagnosticsStorage") == QStringLiteral("Storage used: 0 B");
    }));
    EXPECT_TRUE(shown("diagnosticsNoEntries"));
    EXPECT_FALSE(shown("diagnosticsViewer"));
    EXPECT_EQ(messenger.text(), QStringLiteral("Logs cleared"));
    window.reset();
    settle();

    startWith("tv");
    ASSERT_TRUE(openTab("SettingsDiagnosticsTab", "Diagnostics"));
    EXPECT_FALSE(shown("diagnosticsOpenFolder"));
    EXPECT_TRUE(shown("diagnosticsClear"));
}

// The verbose row is disabled while recording is off and keeps its value.
TEST_F(SettingsTabsQmlTest, DiagnosticsVerboseRowFollowsRecording) {
    startWith(nullptr);
    TvPlatform::setShellOverride(false);
    log->setVerboseHitch(true);
    ASSERT_TRUE(openTab("SettingsDiagnosticsTab", "Diagnostics"));
    tap(item(QStringLiteral("diagnosticsLoggingSwitch")));
    settleRow();
    EXPECT_FALSE(log->enabled());
    QQuickItem *verbose = item(QStringLiteral("diagnosticsVerboseSwitch"));
    EXPECT_FALSE(verbose->isEnabled());
    EXPECT_TRUE(verbose->property("effectiveValue").toBool());
    tap(verbose);
    settleRow();
    EXPECT_TRUE(log->verboseHitch());
}

// Against the fake Discord client: two quick toggles of presence hide and
// show the second row at once and end in one setter call with the last
// value; presence off hides the second row.
TEST_F(SettingsTabsQmlTest, DiscordPanelTogglesOnceAndHidesTheSecondRow) {
    savedRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (savedRuntimeDir.isNull())
        savedRuntimeDir = QByteArray("");
    qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    discord = std::make_unique<FakeDiscordIpc>(dir.filePath(QStringLiteral("discord-ipc-0")));
    QString why;
    ASSERT_TRUE(discord->listen(&why)) << why.toStdString();
    DiscordPresenceService::Options o;
    o.clock = &clock;
    o.prefs = prefs.get();
    o.settings.applicationId = QStringLiteral("1234567890123456789");
    int connects = 0;
    o.connector = [&connects, settings = o.settings, this] {
        ++connects;
        return createAndInitializeRpc(settings, &clock);
    };
    discordService = std::make_unique<DiscordPresenceService>(o);
    DiscordPresenceService::installInstance(discordService.get());
    runTask(discordService->start());
    ASSERT_TRUE(runUntil([&] { return !discord->activities().empty(); }));

    startWith(nullptr);
    TvPlatform::setShellOverride(false);
    ASSERT_TRUE(openTab("SettingsIntegrationsTab", "Integrations"));
    ASSERT_TRUE(shown("discordPresenceToggle"));
    EXPECT_TRUE(shown("discordPresenceHideTitle"));
    QQuickItem *toggle = item(QStringLiteral("discordPresenceToggle"));
    // The panel lies below the integration cards: the list scrolls to it,
    // within its bounds (past them the list moves back on its own).
    if (QQuickItem *list = item(QStringLiteral("settingsIntegrationsList"))) {
        auto *content = list->property("contentItem").value<QQuickItem *>();
        ASSERT_TRUE(content);
        const qreal last = std::max(0.0, list->property("contentHeight").toReal() - list->height());
        list->setProperty("contentY",
                          std::clamp(toggle->mapToItem(content, QPointF(0, 0)).y() - list->height() / 2, 0.0, last));
        settle();
    }
    // The row below goes and comes back, so the list may move: each tap is
    // where the toggle is then.
    tap(toggle);
    EXPECT_FALSE(shown("discordPresenceHideTitle"));
    tap(toggle);
    EXPECT_TRUE(shown("discordPresenceHideTitle"));
    const std::size_t before = discord->activities().size();
    settleRow();
    persist();
    EXPECT_TRUE(discordService->enabled());
    EXPECT_EQ(connects, 1);
    for (std::size_t i = before; i < discord->activities().size(); ++i)
        EXPECT_FALSE(discord->activities()[i].is_null()) << "the presence was cleared";

    tap(toggle);
    EXPECT_FALSE(shown("discordPresenceHideTitle"));
    settleRow();
    persist();
    EXPECT_FALSE(discordService->enabled());
    ASSERT_TRUE(runUntil([&] {
        advance(1000);
        frames.runFrame();
        return discord->activities().back().is_null();
    }, 3s)) << discord->activities().size() << " " << discord->frames().size() << " "
            << discordService->connected() << "\n"
            << log->recentLines().join("\n").toStdString();
    EXPECT_EQ(prefs->getBool(DiscordPresenceService::kPrefEnabled), false);
}

// In the TV layout the integrations tab has no Discord panel.
TEST_F(SettingsTabsQmlTest, TheTvLayoutHasNoDiscordPanel) {
    startWith("tv");
    ASSERT_TRUE(openTab("SettingsIntegrationsTab", "Integrations"));
    EXPECT_FALSE(shown("discordPresenceToggle"));
    EXPECT_TRUE(shown("metadataProviderChips"));
    EXPECT_TRUE(shown("tmdbCard"));
}

// The network tab: the form opens with "Use proxy" and shows its fields,
// presets and routes; choosing a preset fills the host.
TEST_F(SettingsTabsQmlTest, TheNetworkTabShowsTheFormWhenTheProxyIsOn) {
    startWith(nullptr);
    ASSERT_TRUE(openTab("SettingsNetworkTab", "Network"));
    ASSERT_TRUE(shown("networkUseProxy"));
    EXPECT_FALSE(shown("networkHost"));
    tap(item(QStringLiteral("networkUseProxy")));
    settle();
    ASSERT_TRUE(shown("networkHost"));
    EXPECT_TRUE(shown("networkRoute:allowDirectFallback"));
    QQuickItem *row = item(QStringLiteral("proxyPreset:4"));
    ASSERT_TRUE(row);
    tap(row);
    settle();
    EXPECT_TRUE(item(QStringLiteral("networkHost"))->property("text").toString().contains(u"privatevpn"))
        << row->mapToScene(QPointF(0, 0)).y() << " " << row->height() << " "
        << item(QStringLiteral("networkHost"))->property("text").toString().toStdString();
    EXPECT_TRUE(shown("proxyGetCredentials:4"));
    EXPECT_FALSE(shown("proxyGetCredentials:0"));
}

// In the TV layout the network and sports tabs open with their focus stops
// and no QML warning.
TEST_F(SettingsTabsQmlTest, TheNetworkAndSportsTabsOpenInTheTvLayout) {
    startWith("tv");
    ASSERT_TRUE(openTab("SettingsNetworkTab", "Network"));
    EXPECT_TRUE(shown("networkUseProxy"));
    ASSERT_TRUE(window->activeFocusItem());
    EXPECT_TRUE(item(QStringLiteral("networkUseProxy"))->isAncestorOf(window->activeFocusItem()))
        << window->activeFocusItem()->objectName().toStdString();
    window.reset();
    settle();
    ASSERT_TRUE(openTab("SportsSettingsTab", "Sports"));
    EXPECT_TRUE(shown("sportsLeague:4328"));
}

// The sports tab lists the leagues and no followed team.
TEST_F(SettingsTabsQmlTest, TheSportsTabListsTheLeagues) {
    startWith(nullptr);
    ASSERT_TRUE(openTab("SportsSettingsTab", "Sports"));
    EXPECT_TRUE(shown("sportsLeague:4328"));
    EXPECT_TRUE(shown("sportsNoTeams"));
    EXPECT_TRUE(shown("sportsApiKeySave"));
}

// The remote's road through the appearance tab: the covers take the focus,
// the arrows move over the stops as the TV shell moves them, Down reaches
// the Music row, whose select toggles it.
TEST_F(SettingsTabsQmlTest, TvRemoteWalksTheAppearanceTab) {
    startWith("tv");
    ASSERT_TRUE(openTab("SettingsAppearanceTab", "Appearance"));
    QQuickItem *covers = item(QStringLiteral("appearanceCovers"));
    QQuickItem *music = item(QStringLiteral("appearanceShowMusic"));
    ASSERT_TRUE(window->activeFocusItem());
    EXPECT_TRUE(covers->isAncestorOf(window->activeFocusItem()))
        << window->activeFocusItem()->objectName().toStdString();
    ASSERT_TRUE(SpatialNavigator::move(window->activeFocusItem(), SpatialNavigator::Right));
    settle();
    QTest::keyClick(window.get(), Qt::Key_Return);
    persist();
    EXPECT_EQ(library->displaySettings().value().moviesCoverOrientation, MoviesCoverOrientation::horizontal);
    ASSERT_TRUE(SpatialNavigator::move(window->activeFocusItem(), SpatialNavigator::Down));
    settle();
    ASSERT_TRUE(window->activeFocusItem());
    EXPECT_TRUE(music->isAncestorOf(window->activeFocusItem()))
        << window->activeFocusItem()->objectName().toStdString();
    QTest::keyClick(window.get(), Qt::Key_Return);
    settleRow();
    persist();
    EXPECT_TRUE(library->displaySettings().value().showMusicTab);
}
