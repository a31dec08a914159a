/*
 * Plays a new user in the real program: it adds a playlist from a loopback server, opens the
 * settings and checks the list, the manual update check and the hidden card behind the About tile.
 * No preferences are seeded, so each test starts from an empty home and has to add its source
 * before the rail can be used. The fake server supplies the playlist and, where needed, the update
 * description, and its request count shows whether a click really reached the network. Changes of
 * page or size are waited for in the program's reported state before anything is measured or
 * grabbed.
 */
#include "program_support.h"
#include "support/fake_http_server.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// One channel is enough to make the library count as filled. Its stream address is on loopback, so
// even playing it would not reach an outside network.
const QByteArray kSettingsPlaylist = "#EXTM3U\n#EXTINF:-1 group-title=\"News\",Loopback One\nhttp://127.0.0.1:9/one.ts\n";

// The first-run road to a library with one playlist, then the rail's Settings.
bool openSettings(DrivenProgram &p, FakeHttpServer &server) {
    // The route has to exist before the playlist is added, because adding it makes the program
    // fetch this address.
    server.route("GET", "/lists/tv.m3u", FakeResponse::text(kSettingsPlaylist, 200, "audio/x-mpegurl"));
    return addPlaylistAndOpenTv(p, server.url("/lists/tv.m3u")) &&
           clickRailItem(p, QStringLiteral("Settings")) && p.waitForRoute("/settings");
}

QString artefactsFolder(const QString &name) {
    const QString folder = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/") + name;
    // Clearing the folder first means that every picture found afterwards comes from this run.
    // Each test therefore needs a folder name of its own, or it would delete the grabs of another.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

} // namespace

// The rail's Settings shows the nine destinations in the 960-wide pane at
// both window sizes; General opens its framed tab and the back arrow returns
// to the list. Grabs stay in the build tree (test-artefacts/settings).
TEST(Program, SettingsListOpensATabAndReturnsUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    FakeHttpServer server;
    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = artefactsFolder(QStringLiteral("settings"));
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(openSettings(p, server)) << p.dump();

    // The large size comes last, so the clicks after the loop happen in the 1920x1080 window.
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        QJsonObject list;
        // The list can be found while the window still has its old size, so the reported width has
        // to match as well before the list is measured.
        ASSERT_TRUE(pollUntil([&] {
            return p.waitForItem("settingsList", named("settingsList"), &list) &&
                   p.last.value("window").toObject().value("width").toInt() == size.width();
        })) << p.dump();
        EXPECT_LE(list.value("width").toDouble(), 960);
        QJsonObject general, diagnostics;
        ASSERT_TRUE(p.waitForItem("settingsDestination:/settings/general",
                                  named("settingsDestination:/settings/general"), &general))
            << p.dump();
        // Diagnostics may lie below the visible part at 720 pixels of height, so it is scrolled
        // to. General was measured before that, but only its left and right edges are compared,
        // and vertical scrolling does not move those.
        ASSERT_TRUE(p.waitForItemInView("settingsDestination:/settings/diagnostics",
                                        named("settingsDestination:/settings/diagnostics"), &diagnostics))
            << p.dump();
        EXPECT_GE(rectOf(general).left(), rectOf(list).left());
        // The extra pixel allows for rounding of fractional positions.
        EXPECT_LE(rectOf(general).right(), rectOf(list).right() + 1);
        const QImage image(p.grab());
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(
            QDir(artefacts).filePath(QStringLiteral("settings-%1x%2.png").arg(size.width()).arg(size.height()))));
    }

    ASSERT_TRUE(p.click("settingsDestination:/settings/general")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/settings/general")) << p.dump();
    QJsonObject title;
    ASSERT_TRUE(p.waitForItem("settingsSubpageTitle", named("settingsSubpageTitle"), &title)) << p.dump();
    EXPECT_EQ(title.value("text").toString(), u"General");
    ASSERT_TRUE(p.click("settingsSubpageBack")) << p.dump();
    // Only the route is read here, so the item name passed is a mere filler. A state that could
    // not be read makes the poll try again.
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf(QStringLiteral("-"));
        return s && s->value("route").toString() == u"/settings";
    })) << p.dump();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}

// With an update published, the start-up prompt offers it once the first
// source is added ("Later" leaves it); then Settings, General and the
// manual check find it again and show the dialog from settings ("Close").
// Grabs of the General tab and the dialog at both sizes stay in the build
// tree (test-artefacts/settings-general).
TEST(Program, GeneralTabChecksForUpdatesAndShowsTheDialogUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    FakeHttpServer server;
    // Served before the launch because the program also asks at start-up. The high version number
    // is meant to beat that of the build under test. No step below presses the install control, so
    // the package address is only shown to the program.
    server.route("GET", "/dev/latest.json",
                 FakeResponse::json(R"({"versionName":"9.0.0","versionCode":9000,"changelog":"## New\n- Faster guide","packages":{)"
                                    R"("linux-x64":{"url":"https://u.example/kivo.zip","sha256":"ab12"}}})"));
    // Set in the test process before the launch so that the program inherits it. The guard removes
    // it even when an ASSERT returns early, which keeps later tests from asking this server.
    qputenv("KIVO_UPDATE_BASE_URL", server.baseUrl().toUtf8());
    const auto unset = qScopeGuard([] { qunsetenv("KIVO_UPDATE_BASE_URL"); });
    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = artefactsFolder(QStringLiteral("settings-general"));
    ASSERT_TRUE(p.launch());
    server.route("GET", "/lists/tv.m3u", FakeResponse::text(kSettingsPlaylist, 200, "audio/x-mpegurl"));
    // The window has to exist before it can be resized, which is why the resize stands last in the
    // chain.
    ASSERT_TRUE(p.waitForItem("welcomeAddSource", named("welcomeAddSource")) && p.waitForWindow() &&
                p.input().resizeWindow(p.windowId(), 1280, 720))
        << p.dump();
    ASSERT_TRUE(p.click("welcomeAddSource")) << p.dump();
    ASSERT_TRUE(p.click("typeTile:m3u")) << p.stateOf("appModal").value_or(QJsonObject()).value("items").toArray().size() << p.dump();
    ASSERT_TRUE(p.typeInto("nameField", "Loopback TV") &&
                p.typeInto("playlistField:input", server.url("/lists/tv.m3u")) && p.click("saveButton"))
        << p.dump();

    // The start-up prompt, once the library has its source.
    QJsonObject later;
    ASSERT_TRUE(p.waitForItem("updateLater", named("updateLater"), &later)) << p.dump();
    // The start-up prompt and the dialog from settings use the same button name, so the label
    // tells them apart: "Later" here, "Close" further down.
    EXPECT_TRUE(textsOf(later).contains("Later")) << p.dump();
    ASSERT_TRUE(p.click("updateLater")) << p.dump();
    // Waits until no item of the dialog is left. Otherwise the click on the rail could meet the
    // closing dialog, and the later wait for the title could be met by this old one.
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf(QStringLiteral("updateDialog"));
        return s && itemsOf(*s).isEmpty();
    })) << p.dump();

    ASSERT_TRUE(clickRailItem(p, QStringLiteral("Settings")) && p.waitForRoute("/settings")) << p.dump();
    ASSERT_TRUE(p.click("settingsDestination:/settings/general")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/settings/general")) << p.dump();
    // Taken after the start-up check has been answered, so that its request is not counted as the
    // manual one.
    const int requestsBefore = server.requestCount("/dev/latest.json");
    ASSERT_TRUE(p.click("settingsCheckForUpdates")) << p.dump();
    QJsonObject title, close;
    ASSERT_TRUE(p.waitForItem("updateDialogTitle", named("updateDialogTitle"), &title)) << p.dump();
    EXPECT_EQ(title.value("text").toString(), u"Update available");
    ASSERT_TRUE(p.waitForItem("updateLater", named("updateLater"), &close)) << p.dump();
    EXPECT_TRUE(textsOf(close).contains("Close")) << p.dump();
    // Exactly one more request, for example from 1 to 2, shows that the button asks the server
    // again and does not reuse the start-up answer. The dialog is already up, so the request has
    // been made by now.
    EXPECT_EQ(server.requestCount("/dev/latest.json"), requestsBefore + 1);
    QJsonObject body;
    ASSERT_TRUE(p.waitForItem("updateDialogBody", named("updateDialogBody"), &body)) << p.dump();
    // Only the beginning is compared, as the changelog may follow. Both numbers come from the JSON
    // above: versionName 9.0.0 and versionCode 9000.
    EXPECT_TRUE(body.value("text").toString().startsWith(u"KIVO 9.0.0 (9000) is available.")) << p.dump();

    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        // The dialog has to survive the resize, so after the new width is reported its title is
        // looked for again before the grab.
        ASSERT_TRUE(pollUntil([&] {
            const auto s = p.stateOf(QStringLiteral("-"));
            return s && s->value("window").toObject().value("width").toInt() == size.width();
        })) << p.dump();
        ASSERT_TRUE(p.waitForItem("updateDialogTitle", named("updateDialogTitle"))) << p.dump();
        const QImage image(p.grab());
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(QDir(artefacts).filePath(
            QStringLiteral("update-dialog-%1x%2.png").arg(size.width()).arg(size.height()))));
    }
    ASSERT_TRUE(p.click("updateLater")) << p.dump();
    QJsonObject install;
    // With the dialog closed, the tab itself has to offer the update that was found. The control
    // may be outside the visible part, hence the scrolling.
    ASSERT_TRUE(p.waitForItemInView("settingsInstallUpdate", named("settingsInstallUpdate"), &install))
        << p.dump();
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        QJsonObject pane;
        // The pane is awaited together with the new width, so the column below is measured in the
        // new layout.
        ASSERT_TRUE(pollUntil([&] {
            return p.waitForItem("settingsSubpagePane", named("settingsSubpagePane"), &pane) &&
                   p.last.value("window").toObject().value("width").toInt() == size.width();
        })) << p.dump();
        QJsonObject column;
        ASSERT_TRUE(p.waitForItem("settingsGeneralList", named("settingsGeneralList"), &column)) << p.dump();
        EXPECT_LE(column.value("width").toDouble(), 960);
        const QImage image(p.grab());
        ASSERT_TRUE(image.save(QDir(artefacts).filePath(
            QStringLiteral("general-%1x%2.png").arg(size.width()).arg(size.height()))));
    }
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}

// Three quick clicks on the About tile open the buffering card: "Please
// stand by" the first time, "Again? Bold." once it was found. Grabs of the
// card at both sizes stay in the build tree (test-artefacts/buffering-egg).
TEST(Program, TheAboutTileHidesTheBufferingCardUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    FakeHttpServer server;
    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = artefactsFolder(QStringLiteral("buffering-egg"));
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(openSettings(p, server)) << p.dump();
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1920, 1080));
    ASSERT_TRUE(p.click("settingsDestination:/settings/general")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/settings/general")) << p.dump();

    // The tile is looked up anew on each call because the window size differs between the two:
    // 1920x1080 the first time, 1280x720 the second. A failed ASSERT leaves only the lambda, so
    // the caller has to ask HasFatalFailure after each call.
    const auto reveal = [&] {
        QJsonObject tile;
        ASSERT_TRUE(p.waitForItemInView("settingsAboutTapTarget", named("settingsAboutTapTarget"), &tile))
            << p.dump();
        const QString x = QString::number(tile.value("screenX").toInt());
        const QString y = QString::number(tile.value("screenY").toInt());
        // The pointer is placed first. Then one command sends all three clicks 120 ms apart, so
        // about 240 ms lie between the first and the last and they count as quick.
        ASSERT_TRUE(p.input().run({"mousemove", "--sync", x, y}) &&
                    p.input().run({"click", "--repeat", "3", "--delay", "120", "1"}));
        ASSERT_TRUE(p.waitForItem("bufferingEasterEggCard", named("bufferingEasterEggCard"))) << p.dump();
    };
    reveal();
    if (HasFatalFailure())
        return;
    QJsonObject kicker;
    ASSERT_TRUE(p.waitForItem("bufferingEasterEggKicker", named("bufferingEasterEggKicker"), &kicker)) << p.dump();
    // Compared in lower case, so the styling of the letters does not matter.
    EXPECT_EQ(kicker.value("text").toString().toLower(), u"please stand by") << p.dump();
    for (const QSize size : {QSize(1920, 1080), QSize(1280, 720)}) {
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        // The height is awaited too, since the grab is compared with the full size. A window
        // already 1280 wide but not yet 720 high would fail that comparison.
        ASSERT_TRUE(pollUntil([&] {
            const auto s = p.stateOf(QStringLiteral("-"));
            const QJsonObject w = s ? s->value("window").toObject() : QJsonObject();
            return w.value("width").toInt() == size.width() && w.value("height").toInt() == size.height();
        }));
        ASSERT_TRUE(p.waitForItem("bufferingEasterEggClose", named("bufferingEasterEggClose"))) << p.dump();
        const QImage image(p.grab());
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(
            QDir(artefacts).filePath(QStringLiteral("card-%1x%2.png").arg(size.width()).arg(size.height()))));
    }
    ASSERT_TRUE(p.click("bufferingEasterEggClose")) << p.dump();
    // The old card has to be gone before the second round, or the wait inside reveal would be met
    // by it without any new click having worked.
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf(QStringLiteral("bufferingEasterEggCard"));
        return s && itemsOf(*s).isEmpty();
    })) << p.dump();

    reveal();
    if (HasFatalFailure())
        return;
    // The text is part of the wait, not a check afterwards, so a card that appears a moment before
    // its new text does not fail. The program was not restarted, so this covers remembering within
    // one run.
    ASSERT_TRUE(p.waitForItem("bufferingEasterEggKicker", [](const QJsonObject &item) {
        return item.value("text").toString().toLower() == u"again? bold.";
    })) << p.dump();
    // Visibility is tested as well, because an item can be present with its text and still be
    // hidden.
    ASSERT_TRUE(p.waitForItem("bufferingEasterEggStuck", [](const QJsonObject &item) {
        return item.value("visible").toBool() && item.value("text").toString() == u"Still stuck. We respect the bit.";
    })) << p.dump();
    // The last check is that the program is still up after both rounds of clicks and resizes.
    EXPECT_TRUE(p.running()) << "the program ended";
}
