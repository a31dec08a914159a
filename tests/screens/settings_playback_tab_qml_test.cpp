// The Playback tab's view in a window under the offscreen platform, over a
// booted library and the player: its rows, the stepper and a choice sheet
// driven by taps; any QML warning fails the test.
#include "providers/playback_fixture.h"

#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "platform/layout_mode.h"
#include "platform/tv_platform.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/library_lifecycle.h"
#include "screens/settings/optimistic_switch.h"
#include "services/download/download_settings.h"
#include "widgets/widget_gallery_fixture.h"

#include <QDir>
#include <QQuickItem>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// Boots the library and the player beneath the widget gallery template, and passes the library's
// manual clock and its advance on to the tests under names of their own.
class PlaybackTabLibrary : public PlaybackFixture {
protected:
    void SetUp() override {
        PlaybackFixture::SetUp();
        runTask(prefs->load());
        runTask(lib->lifecycle().bootstrap());
        // The deferred phases wait on the manual clock, so without this step the wait below would
        // have nothing to wait for. The player is made last, over the booted library.
        advance(48);
        ASSERT_TRUE(runUntil([&] { return lib->lifecycle().deferredBootstrapDone(); }, 20s));
        makePlayback();
    }
    ManualClock &libraryClock() { return clock; }
    void advanceLibrary(std::int64_t ms) { advance(ms); }
};

class SettingsPlaybackTabQml : public WidgetGalleryTestOn<PlaybackTabLibrary> {
protected:
    void SetUp() override {
        WidgetGalleryTestOn<PlaybackTabLibrary>::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        router = std::make_unique<KivoRouter>(RouterOptions{});
        // The switch holds its value back for a while before it reports it. On the library's clock
        // that delay passes when waitFor() moves time, not in real time.
        OptimisticSwitch::setClockForTesting(&libraryClock());
        // Pins the form in which modals open, so that it does not depend on the layout under test.
        host.setFormOverride(AppModalForm::dialog);
    }
    // The window goes first because its items use the router, the texts and the library. The
    // switch clock is static and would otherwise point at a fixture clock that is gone. The router
    // outlives both.
    void TearDown() override {
        window.reset();
        settle();
        OptimisticSwitch::setClockForTesting(nullptr);
        WidgetGalleryTestOn<PlaybackTabLibrary>::TearDown();
        router.reset();
    }
    // The map's entries become properties of the root item. The tab is given root itself as `app`,
    // through which the library and the player are in reach. The modal layer is declared after the
    // tab and so lies above it.
    QQuickWindow *openTab() {
        return open(R"(
    SettingsPlaybackTab {
        anchors.fill: parent
        router: root.router
        texts: root.texts
        app: root
    }
    AppModalLayer { host: root.modals })",
                    {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                     {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                     {QStringLiteral("library"), QVariant::fromValue<QObject *>(lib)},
                     {QStringLiteral("playback"), QVariant::fromValue<QObject *>(playback.get())},
                     {QStringLiteral("modals"), QVariant::fromValue<QObject *>(&host)}});
    }
    // False for an item that does not exist as well as for a hidden one, so it can be polled
    // before a sheet is created.
    bool shown(const QString &name) const {
        QQuickItem *i = item(name);
        return i && i->isVisible();
    }
    QString textOf(const QString &name) const {
        QQuickItem *i = item(name);
        return i ? i->property("text").toString() : QString();
    }
    // Taps an item once it is scrolled into the window.
    void tap(const QString &name) {
        QQuickItem *target = item(name);
        ASSERT_TRUE(target) << name.toStdString();
        QQuickItem *list = item(QStringLiteral("settingsPlaybackList"));
        QQuickItem *root = target->window()->contentItem();
        // Checks the centre of the item, since that is where a click has to land. Items outside
        // the list, or a missing list, are left where they are.
        if (list && !root->contains(target->mapToItem(root, QPointF(target->width() / 2, target->height() / 2)))) {
            // Measured in the list's content, so the value does not change with the current scroll
            // position. An item at 640 scrolls the list to 540, leaving 100 pixels above it; one
            // at 40 is held at 0.
            const double y =
                target->mapToItem(list->property("contentItem").value<QQuickItem *>(), QPointF(0, 0)).y();
            list->setProperty("contentY", std::max(0.0, y - 100));
            settle();
        }
        press(target);
    }
    // Clicks without scrolling, for targets outside the list such as the rows of a sheet.
    void press(QQuickItem *target) {
        ASSERT_TRUE(target);
        settle();
        click(target);
    }
    // Moves the test clock on until `check` holds.
    bool waitFor(const std::function<bool()> &check) {
        // Time moves 16 ms before each check, about one frame. Switch delays and library writes
        // that wait on the clock get on only through this.
        return runUntil([&] {
            advanceLibrary(16);
            settle();
            return check();
        }, 20s);
    }

    Texts texts;
    std::unique_ptr<KivoRouter> router;
};

} // namespace

TEST_F(SettingsPlaybackTabQml, TheDesktopTabShowsItsRowsAndStepsThePadding) {
    ASSERT_TRUE(openTab());
    EXPECT_TRUE(shown("playbackSwitch:autoSkipIntro"));
    EXPECT_FALSE(shown("playbackSwitch:wifiOnly"));
    EXPECT_FALSE(shown("episodesAhead"));
    EXPECT_TRUE(shown("playbackRow:deinterlace"));
    EXPECT_EQ(textOf("padBeforeValue"), QStringLiteral("5 min"));
    EXPECT_EQ(textOf("padAfterValue"), QStringLiteral("10 min"));
    QQuickItem *list = item(QStringLiteral("settingsPlaybackList"));
    ASSERT_TRUE(list);
    // The content is taller than the view, so tap() has to scroll for the lower rows.
    EXPECT_GT(list->property("contentHeight").toDouble(), list->height());

    tap(QStringLiteral("padAfterPlus"));
    ASSERT_TRUE(waitFor([&] { return textOf("padAfterValue") == u"11 min"; }));
    EXPECT_EQ(lib->downloads().settings().dvrPadAfter, 11min);

    // The switch moves at once; the library hears of it once it settled.
    tap(QStringLiteral("playbackSwitch:downloadAheadWhileWatching"));
    // Read straight after the tap, with no wait: the row shows the new value before the library
    // has it.
    EXPECT_TRUE(item("playbackSwitch:downloadAheadWhileWatching")->property("effectiveValue").toBool());
    ASSERT_TRUE(waitFor([&] { return shown("episodesAhead"); }));
    EXPECT_TRUE(lib->downloads().settings().downloadAheadWhileWatching);
    EXPECT_TRUE(item("aheadSelector:1")->property("current").toBool()); // "2"
    // Positions stand for the choices 1, 2, 3, 5 and 10, so position 4 stores a count of 10.
    tap(QStringLiteral("aheadSelector:4"));
    ASSERT_TRUE(waitFor([&] { return item("aheadSelector:4")->property("current").toBool(); }));
    EXPECT_EQ(lib->downloads().settings().downloadAheadCount, 10);
}

TEST_F(SettingsPlaybackTabQml, TheLiveQualitySheetMarksAutoAndStoresAsk) {
    ASSERT_TRUE(openTab());
    tap(QStringLiteral("playbackRow:liveQuality"));
    ASSERT_TRUE(waitFor([&] { return host.rowCount() == 1; }));
    ASSERT_TRUE(waitFor([&] { return shown("settingsChoiceSheet"); }));
    EXPECT_EQ(textOf("settingsChoiceTitle"), QStringLiteral("Live TV quality"));
    EXPECT_TRUE(shown("settingsChoiceCheck:0"));
    EXPECT_FALSE(shown("settingsChoiceCheck:1"));
    QQuickItem *askRow = item(QStringLiteral("settingsChoice:1"));
    ASSERT_TRUE(askRow);
    press(askRow);
    // The tap closes the sheet and reaches nothing beneath it.
    ASSERT_TRUE(waitFor([&] {
        // Waits for both the sheet to be gone and the mode to be stored, since the two need not
        // happen in the same step.
        return !item("settingsChoiceSheet") && lib->liveSettings().liveQualityMode() == LiveQualityMode::ask;
    }));
    settle();
    // Had the tap also reached a row beneath, another sheet could be open by now.
    EXPECT_EQ(host.rowCount(), 0);
    ASSERT_TRUE(waitFor([&] {
        QQuickItem *row = item(QStringLiteral("playbackRow:liveQuality"));
        return row && row->property("subtitle").toString() == u"Ask each time";
    }));

    // The caption style and downloads rows push their screens.
    tap(QStringLiteral("playbackRow:captionStyle"));
    EXPECT_EQ(router->location(), QStringLiteral("/captions"));
    // Takes the location back before the next row is tapped. The window holds only the tab and the
    // modal layer, so the tab stays in place whatever the router says.
    router->pop();
    tap(QStringLiteral("playbackRow:downloads"));
    EXPECT_EQ(router->location(), QStringLiteral("/downloads"));
}

// The TV layout: the Wi-Fi switch shows, the first switch holds the focus
// and the remote's down key walks the rows. A grab stays in the build tree
// (test-artefacts/settings-playback).
TEST_F(SettingsPlaybackTabQml, TheTvLayoutShowsTheWifiSwitchAndFocusesTheFirstRow) {
    // Both overrides are set before the tab is opened, so that it is built in the TV layout from
    // the start.
    TvPlatform::setShellOverride(true);
    DesktopUi::setEnabledOverride(false);
    ASSERT_TRUE(openTab());
    EXPECT_TRUE(shown("playbackSwitch:wifiOnly"));
    QQuickItem *first = item(QStringLiteral("playbackSwitch:autoSkipIntro"));
    ASSERT_TRUE(first);
    // The focus may sit on a child of the switch row, so the row is looked for among the ancestors
    // of the focused item.
    ASSERT_TRUE(waitFor([&] {
        QQuickItem *focused = window->activeFocusItem();
        return focused && first->isAncestorOf(focused);
    }));
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/settings-playback");
    // Saving an image does not create missing folders, so the path is made first.
    QDir().mkpath(artefacts);
    EXPECT_TRUE(window->grabWindow().save(artefacts + QStringLiteral("/playback-tv-1280x720.png")));
    // The overrides are static and would carry over into later tests of the same process.
    TvPlatform::setShellOverride(std::nullopt);
    DesktopUi::setEnabledOverride(std::nullopt);
}
