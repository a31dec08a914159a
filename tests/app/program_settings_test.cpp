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

const QByteArray kSettingsPlaylist = "#EXTM3U\n#EXTINF:-1 group-title=\"News\",Loopback One\nhttp://127.0.0.1:9/one.ts\n";

// The first-run road to a library with one playlist, then the rail's Settings.
bool openSettings(DrivenProgram &p, FakeHttpServer &server) {
    server.route("GET", "/lists/tv.m3u", FakeResponse::text(kSettingsPlaylist, 200, "audio/x-mpegurl"));
    return addPlaylistAndOpenTv(p, server.url("/lists/tv.m3u")) &&
           p.click("railItem:", [](const QJsonObject &i) { return i.value("label").toString() == u"Settings"; }) &&
           p.waitForRoute("/settings");
}

QString artefactsFolder(const QString &name) {
    const QString folder = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/") + name;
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

    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        QJsonObject list;
        ASSERT_TRUE(pollUntil([&] {
            return p.waitForItem("settingsList", named("settingsList"), &list) &&
                   p.last.value("window").toObject().value("width").toInt() == size.width();
        })) << p.dump();
        EXPECT_LE(list.value("width").toDouble(), 960);
        QJsonObject general, diagnostics;
        ASSERT_TRUE(p.waitForItem("settingsDestination:/settings/general",
                                  named("settingsDestination:/settings/general"), &general))
            << p.dump();
        ASSERT_TRUE(p.waitForItemInView("settingsDestination:/settings/diagnostics",
                                        named("settingsDestination:/settings/diagnostics"), &diagnostics))
            << p.dump();
        EXPECT_GE(rectOf(general).left(), rectOf(list).left());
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
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf(QStringLiteral("-"));
        return s && s->value("route").toString() == u"/settings";
    })) << p.dump();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}
