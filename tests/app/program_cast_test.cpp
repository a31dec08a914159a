// Casting from the player as a user does, to a real UPnP renderer
// (gmediarender) on a LAN of the test's own network namespace.
#include "program_support.h"
#include "support/cast_netns.h"
#include "support/generated_media.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

ItemMatch castTextIs(const QString &text) {
    return [text](const QJsonObject &item) { return textsOf(item).contains(text); };
}

// Grabs the window at both sizes once `settled` shows.
void shootCastScreens(DrivenProgram &p, const QString &folder, const QString &name, const QString &settled) {
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        ASSERT_TRUE(pollUntil([&] {
            const auto s = p.stateOf(QStringLiteral("-"));
            const QJsonObject w = s ? s->value("window").toObject() : QJsonObject();
            return w.value("width").toInt() == size.width() && w.value("height").toInt() == size.height();
        }));
        ASSERT_TRUE(p.waitForItem(settled, named(settled))) << p.dump();
        const QImage image(p.grab());
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(
            QDir(folder).filePath(QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()))));
    }
}

} // namespace

// A channel plays; the top bar's cast button opens the cast device sheet
// beside the picture, which looks for TVs and lists the renderer under
// DLNA; picking it hands the channel to the renderer and the player over to
// the cast remote. Grabs of the sheet and the remote at both window sizes
// stay in the build tree (test-artefacts/cast-sheet).
TEST(Program, CastsThePlayingChannelFromThePlayersTopBar) {
    if (!insideCastNamespace())
        return runInsideCastNamespace("Program.CastsThePlayingChannelFromThePlayersTopBar", 290000);
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("gmediarender");
    QString error;
    ASSERT_TRUE(setUpCastLan(&error)) << error.toStdString();

    GeneratedMedia media;
    ASSERT_TRUE(media.make(QStringLiteral("live/film.mp4"),
                           {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                            "sine=frequency=440", "-t", "120", "-c:v", "mpeg4", "-q:v", "8", "-g", "25", "-c:a", "aac",
                            "-b:a", "64k", "-movflags", "+faststart"}))
        << media.error.toStdString();
    media.serve();
    const QByteArray playlist = "#EXTM3U\n#EXTINF:-1 tvg-id=\"film\" group-title=\"Loopback\",Loopback Film\n" +
                                media.server.url("/live/film.mp4").toUtf8() + "\n";
    media.server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));

    TestProcess renderer;
    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/cast-sheet");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(addPlaylistAndOpenTv(p, media.server.url("/lists/tv.m3u"))) << p.dump();
    ASSERT_TRUE(p.click("tvTab:1") && p.waitForRoute("/tv")) << p.dump();
    QJsonObject row;
    ASSERT_TRUE(p.waitForItem("tvChannelRow:", castTextIs(QStringLiteral("Loopback Film")), &row)) << p.dump();
    ASSERT_TRUE(p.input().click(row));
    ASSERT_TRUE(p.waitForRoute("/player")) << p.dump();

    // The chrome shows under the pointer; its cast button opens the sheet.
    QJsonObject surface;
    ASSERT_TRUE(p.waitForItem("playerVideoSurface", named("playerVideoSurface"), &surface)) << p.dump();
    const QString x = QString::number(surface.value("screenX").toInt() + 40);
    const QString y = QString::number(surface.value("screenY").toInt() + 40);
    ASSERT_TRUE(p.input().run({"mousemove", "--sync", x, y})) << p.dump();
    QJsonObject castButton;
    ASSERT_TRUE(p.waitForItem("playerCastButton", named("playerCastButton"), &castButton)) << p.dump();
    EXPECT_EQ(castButton.value("text").toString(), QString()) << "an icon button";
    ASSERT_TRUE(p.click("playerCastButton")) << p.dump();
    ASSERT_TRUE(p.waitForItem("castDeviceSheetSurface", named("castDeviceSheetSurface"))) << p.dump();
    QJsonObject title;
    ASSERT_TRUE(p.waitForItem("castSheetTitle", named("castSheetTitle"), &title)) << p.dump();
    EXPECT_EQ(title.value("text").toString(), u"Cast to");

    // Searching first; the renderer, started now, then shows under DLNA.
    ASSERT_TRUE(p.waitForItem("castSheetSearching", named("castSheetSearching"))) << p.dump();
    QJsonObject searching;
    ASSERT_TRUE(p.waitForItem("castSheetSearching", named("castSheetSearching"), &searching));
    EXPECT_TRUE(textsOf(searching).contains(QStringLiteral("Looking for TVs on this network\u2026"))) << p.dump();
    renderer.process.setProcessChannelMode(QProcess::MergedChannels);
    renderer.process.start(QStringLiteral("gmediarender"),
                           gmediarenderArguments(QStringLiteral("Kivo Test Renderer"),
                                                 QStringLiteral("5c1e0a77-kivo-program")));
    ASSERT_TRUE(renderer.process.waitForStarted(5000));
    const ItemMatch rendererRow = [](const QJsonObject &i) {
        return i.value("name").toString() == u"castDevice:Kivo Test Renderer";
    };
    QJsonObject found;
    ASSERT_TRUE(p.waitForItem("castDevice:", rendererRow, &found)) << p.dump();
    EXPECT_TRUE(textsOf(found).contains(QStringLiteral("DLNA"))) << p.dump();
    shootCastScreens(p, artefacts, QStringLiteral("sheet"), QStringLiteral("castDeviceSheetSurface"));

    // Picking it: the channel goes to the renderer and the cast remote opens.
    ASSERT_TRUE(p.click("castDevice:", rendererRow)) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/cast")) << p.dump() << renderer.process.readAll().toStdString();
    QJsonObject bar;
    ASSERT_TRUE(p.waitForItem("castBarTitle", named("castBarTitle"), &bar)) << p.dump();
    EXPECT_EQ(bar.value("text").toString(), u"Casting to Kivo Test Renderer");
    // The renderer fetches the channel through the program's stream proxy.
    ASSERT_TRUE(pollUntil([&] {
        for (const RecordedRequest &r : media.server.requests())
            if (r.path == u"/live/film.mp4" && r.header("user-agent").contains("Android"))
                return true;
        return false;
    })) << renderer.process.readAll().toStdString();
    shootCastScreens(p, artefacts, QStringLiteral("remote"), QStringLiteral("castRemoteBlock"));

    // Stop casting ends the session and leaves the remote.
    ASSERT_TRUE(p.click("castBarStop")) << p.dump();
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf(QStringLiteral("-"));
        return s && !s->value("route").toString().startsWith(u"/cast");
    })) << p.dump();
}
