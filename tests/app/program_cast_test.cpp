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

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

ItemMatch castTextIs(const QString &text) {
    return [text](const QJsonObject &item) { return textsOf(item).contains(text); };
}

// Grabs the window at both sizes once `settled` shows.
void shootCastScreens(DrivenProgram &p, const QString &folder, const QString &name, const QString &settled,
                      const std::function<void()> &check = {}) {
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        ASSERT_TRUE(pollUntil([&] {
            const auto s = p.stateOf(QStringLiteral("-"));
            const QJsonObject w = s ? s->value("window").toObject() : QJsonObject();
            return w.value("width").toInt() == size.width() && w.value("height").toInt() == size.height();
        }));
        ASSERT_TRUE(p.waitForItem(settled, named(settled))) << p.dump();
        if (check)
            check();
        const QImage image(p.grab());
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(
            QDir(folder).filePath(QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()))));
    }
}

// The visible items named in `names` (a trailing ':' takes every item of
// that prefix): each lies inside `frame` and apart from every other. The
// program is asked for the items whose names start with `query`.
void expectApart(DrivenProgram &p, const QStringList &names, const QRect &frame,
                 const QString &query = QStringLiteral("cast")) {
    QList<QJsonObject> items;
    const auto s = p.stateOf(query);
    ASSERT_TRUE(s);
    for (const QJsonObject &item : itemsOf(*s)) {
        const QString name = item.value("name").toString();
        const bool wanted = std::any_of(names.begin(), names.end(), [&](const QString &n) {
            return n.endsWith(u':') ? name.startsWith(n) : name == n;
        });
        if (wanted && item.value("visible").toBool() && item.value("width").toDouble() > 0 &&
            item.value("height").toDouble() > 0)
            items << item;
    }
    ASSERT_FALSE(items.isEmpty());
    for (int i = 0; i < items.size(); ++i) {
        // Less a pixel of rounding on each side.
        const QRect a = rectOf(items[i]).adjusted(1, 1, -1, -1);
        EXPECT_TRUE(frame.adjusted(-1, -1, 1, 1).contains(a))
            << items[i].value("name").toString().toStdString();
        for (int j = i + 1; j < items.size(); ++j)
            EXPECT_FALSE(a.intersects(rectOf(items[j]).adjusted(1, 1, -1, -1)))
                << items[i].value("name").toString().toStdString() << " and "
                << items[j].value("name").toString().toStdString();
    }
}

// Whether an item of exactly this name shows in one answer of the program.
bool showsNow(DrivenProgram &p, const QString &name) {
    const auto s = p.stateOf(name);
    if (!s)
        return false;
    for (const QJsonObject &item : itemsOf(*s))
        if (item.value("name").toString() == name && item.value("visible").toBool() &&
            item.value("width").toDouble() > 0)
            return true;
    return false;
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

// A film plays; from the player's cast button the sheet lists the renderer
// and picking it sends the film there and opens the cast remote, whose
// extras show the rate and open the speed picker, and Stop casting ends the
// session. Grabs of the sheet, the remote's extras and the speed picker at
// both window sizes, their named items apart, stay in the build tree
// (test-artefacts/cast-extras).
TEST(Program, CastsAFilmAndUsesTheCastExtras) {
    if (!insideCastNamespace())
        return runInsideCastNamespace("Program.CastsAFilmAndUsesTheCastExtras", 290000);
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("gmediarender");
    QString error;
    ASSERT_TRUE(setUpCastLan(&error)) << error.toStdString();

    GeneratedMedia media;
    ASSERT_TRUE(media.make(QStringLiteral("films/feature.mp4"),
                           {"-f",        "lavfi",     "-i",   "testsrc=size=320x240:rate=25",
                            "-f",        "lavfi",     "-i",   "sine=frequency=440",
                            "-t",        "120",       "-c:v", "mpeg4",
                            "-q:v",      "8",         "-g",   "25",
                            "-c:a",      "aac",       "-b:a", "64k",
                            "-movflags", "+faststart"}))
        << media.error.toStdString();
    media.serve();
    const QStringList films = {QStringLiteral("Harbour Lights"), QStringLiteral("Meadow Days"),
                               QStringLiteral("Orbit Nights")};
    QByteArray playlist = "#EXTM3U\n";
    for (int i = 0; i < films.size(); ++i)
        playlist += "#EXTINF:7200 group-title=\"Drama\"," + films[i].toUtf8() + "\n" +
                    media.server.url(QStringLiteral("/films/feature.mp4")).toUtf8() +
                    "?film=" + QByteArray::number(i) + "\n";
    media.server.route("GET", "/lists/films.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));

    TestProcess renderer;
    renderer.process.setProcessChannelMode(QProcess::MergedChannels);
    renderer.process.start(
        QStringLiteral("gmediarender"),
        gmediarenderArguments(QStringLiteral("Kivo Test Renderer"), QStringLiteral("9b4f27d0-kivo-extras")));
    ASSERT_TRUE(renderer.process.waitForStarted(5000));
    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/cast-extras");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(
        addPlaylistFromWelcome(p, QStringLiteral("Loopback Films"), media.server.url("/lists/films.m3u")))
        << p.dump();
    ASSERT_TRUE(openHome(p)) << p.dump();

    // Plays a film from its tile's menu.
    const auto playFilm = [&](const QString &title) {
        QJsonObject tile;
        return p.waitForItem("homeTile:movies:", castTextIs(title), &tile, 60'000) &&
               p.input().run({"mousemove", "--sync", QString::number(tile.value("screenX").toInt() + 20),
                              QString::number(tile.value("screenY").toInt() + 20), "click", "3"}) &&
               p.click("actionRow", castTextIs(QStringLiteral("Play"))) && p.waitForRoute("/player");
    };
    // The chrome shows under the pointer; its cast button opens the sheet.
    const auto openSheet = [&] {
        QJsonObject surface;
        return p.waitForItem("playerVideoSurface", named("playerVideoSurface"), &surface) &&
               p.input().run({"mousemove", "--sync", QString::number(surface.value("screenX").toInt() + 40),
                              QString::number(surface.value("screenY").toInt() + 40)}) &&
               p.click("playerCastButton") &&
               p.waitForItem("castDeviceSheetSurface", named("castDeviceSheetSurface"));
    };
    const ItemMatch rendererRow = [](const QJsonObject &i) {
        return i.value("name").toString() == u"castDevice:Kivo Test Renderer";
    };
    ASSERT_TRUE(playFilm(films[0])) << p.dump();
    ASSERT_TRUE(openSheet()) << p.dump();
    QJsonObject found;
    ASSERT_TRUE(p.waitForItem("castDevice:", rendererRow, &found)) << p.dump();
    EXPECT_TRUE(textsOf(found).contains(QStringLiteral("DLNA"))) << p.dump();
    QJsonObject surface;
    const auto sheetApart = [&](const QStringList &names) {
        ASSERT_TRUE(p.waitForItem("castDeviceSheetSurface", named("castDeviceSheetSurface"), &surface));
        expectApart(p, names, rectOf(surface));
    };
    shootCastScreens(p, artefacts, QStringLiteral("sheet"), QStringLiteral("castDeviceSheetSurface"), [&] {
        sheetApart({"castSheetTitle", "castSheetClose", "castDevice:"});
    });

    // Picking the renderer sends the film there and opens the cast remote.
    ASSERT_TRUE(p.click("castDevice:", rendererRow)) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/cast")) << p.dump() << renderer.process.readAll().toStdString();
    QJsonObject bar;
    ASSERT_TRUE(p.waitForItem("castBarTitle", named("castBarTitle"), &bar)) << p.dump();
    EXPECT_EQ(bar.value("text").toString(), u"Casting to Kivo Test Renderer");
    ASSERT_TRUE(pollUntil([&] {
        for (const RecordedRequest &r : media.server.requests())
            if (r.path == u"/films/feature.mp4" && r.header("user-agent").contains("Android"))
                return true;
        return false;
    })) << renderer.process.readAll().toStdString();

    // The remote's extras under its transport: the rate, and no episode
    // buttons for a film.
    QJsonObject speed;
    ASSERT_TRUE(p.waitForItem("castSpeedButton", named("castSpeedButton"), &speed)) << p.dump();
    EXPECT_EQ(speed.value("text").toString(), u"1x");
    EXPECT_FALSE(showsNow(p, QStringLiteral("castNextEpisode"))) << "a film has no episodes";
    EXPECT_FALSE(showsNow(p, QStringLiteral("castSkipSegment")));
    shootCastScreens(
        p, artefacts, QStringLiteral("remote-extras"), QStringLiteral("castTransportExtras"), [&] {
            QJsonObject block;
            ASSERT_TRUE(p.waitForItem("castRemoteBlock", named("castRemoteBlock"), &block)) << p.dump();
            expectApart(p,
                        {"castPoster", "castTitle", "castDeviceLine", "castSeekRow", "castTransportExtras",
                         "castTransport", "castStop"},
                        rectOf(block));
        });

    // The speed button opens the picker with the cycle's speeds up to 2x,
    // the current rate checked.
    ASSERT_TRUE(p.click("castSpeedButton")) << p.dump();
    ASSERT_TRUE(p.waitForItem("castSpeedRow:2x", named("castSpeedRow:2x"))) << p.dump();
    QStringList rows;
    for (const QJsonObject &item : itemsOf(*p.stateOf(QStringLiteral("castSpeedRow:"))))
        if (item.value("visible").toBool()) {
            const QString label = item.value("name").toString().mid(QStringLiteral("castSpeedRow:").size());
            rows << label + (showsNow(p, QStringLiteral("castSpeedCheck:") + label) ? QStringLiteral(" *")
                                                                                    : QString());
        }
    EXPECT_EQ(rows, (QStringList{"0.5x", "0.75x", "1x *", "1.25x", "1.5x", "1.75x", "2x"})) << p.dump();
    shootCastScreens(p, artefacts, QStringLiteral("speed-picker"), QStringLiteral("castSpeedPicker"), [&] {
        QJsonObject picker;
        ASSERT_TRUE(p.waitForItem("castSpeedPicker", named("castSpeedPicker"), &picker)) << p.dump();
        ASSERT_TRUE(p.waitForItem("castSpeedRow:2x", named("castSpeedRow:2x"))) << p.dump();
        expectApart(p, {"castSpeedRow:", "castSpeedClose"}, rectOf(picker));
    });
    // A choice closes it; the UPnP renderer keeps its own rate.
    ASSERT_TRUE(p.click("castSpeedRow:0.5x")) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return !showsNow(p, QStringLiteral("castSpeedPicker")); })) << p.dump();
    ASSERT_TRUE(p.waitForItem("castSpeedButton", named("castSpeedButton"), &speed)) << p.dump();
    EXPECT_EQ(speed.value("text").toString(), u"1x");
    // Its close button closes it without a choice.
    ASSERT_TRUE(p.click("castSpeedButton") && p.click("castSpeedClose")) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return !showsNow(p, QStringLiteral("castSpeedPicker")); })) << p.dump();

    // Stop casting ends the session and leaves the remote.
    ASSERT_TRUE(p.click("castStop")) << p.dump();
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf(QStringLiteral("-"));
        return s && !s->value("route").toString().startsWith(u"/cast");
    })) << p.dump();
}

// With nothing playing, the home app bar's cast button opens the cast
// device sheet, which lists the renderer; picking it remembers it, and the
// film played next goes there, after which the button shows the connected
// device. Grabs of the app bar at both window sizes, its buttons apart, stay
// in the build tree (test-artefacts/home-cast).
TEST(Program, CastsFromTheHomeAppBar) {
    if (!insideCastNamespace())
        return runInsideCastNamespace("Program.CastsFromTheHomeAppBar", 290000);
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("gmediarender");
    QString error;
    ASSERT_TRUE(setUpCastLan(&error)) << error.toStdString();

    GeneratedMedia media;
    ASSERT_TRUE(media.make(QStringLiteral("films/feature.mp4"),
                           {"-f",        "lavfi",     "-i",   "testsrc=size=320x240:rate=25",
                            "-f",        "lavfi",     "-i",   "sine=frequency=440",
                            "-t",        "120",       "-c:v", "mpeg4",
                            "-q:v",      "8",         "-g",   "25",
                            "-c:a",      "aac",       "-b:a", "64k",
                            "-movflags", "+faststart"}))
        << media.error.toStdString();
    media.serve();
    const QByteArray playlist = "#EXTM3U\n#EXTINF:7200 group-title=\"Drama\",Harbour Lights\n" +
                                media.server.url(QStringLiteral("/films/feature.mp4")).toUtf8() + "\n";
    media.server.route("GET", "/lists/films.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));

    TestProcess renderer;
    renderer.process.setProcessChannelMode(QProcess::MergedChannels);
    renderer.process.start(
        QStringLiteral("gmediarender"),
        gmediarenderArguments(QStringLiteral("Kivo Test Renderer"), QStringLiteral("3d7a61c2-kivo-home")));
    ASSERT_TRUE(renderer.process.waitForStarted(5000));
    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/home-cast");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(
        addPlaylistFromWelcome(p, QStringLiteral("Loopback Films"), media.server.url("/lists/films.m3u")))
        << p.dump();
    ASSERT_TRUE(openHome(p)) << p.dump();
    QJsonObject tile;
    ASSERT_TRUE(
        p.waitForItem("homeTile:movies:", castTextIs(QStringLiteral("Harbour Lights")), &tile, 60'000))
        << p.dump();

    const auto castTip = [&] {
        QJsonObject button;
        return p.waitForItem("homeCast", named("homeCast"), &button) ? button.value("text").toString()
                                                                     : QString();
    };
    EXPECT_EQ(castTip(), u"Cast to");
    const auto barApart = [&] {
        QJsonObject bar;
        ASSERT_TRUE(p.waitForItem("homeAppBar", named("homeAppBar"), &bar)) << p.dump();
        expectApart(
            p, {"homeAppTitle", "homeDownloads", "homeCast", "homeSearch", "homeHistory", "homeAddSource"},
            rectOf(bar), QStringLiteral("home"));
    };
    shootCastScreens(p, artefacts, QStringLiteral("app-bar"), QStringLiteral("homeAppBar"), barApart);

    // The sheet lists the renderer; with nothing playing a pick remembers it.
    ASSERT_TRUE(p.click("homeCast")) << p.dump();
    ASSERT_TRUE(p.waitForItem("castDeviceSheetSurface", named("castDeviceSheetSurface"))) << p.dump();
    const ItemMatch rendererRow = [](const QJsonObject &i) {
        return i.value("name").toString() == u"castDevice:Kivo Test Renderer";
    };
    QJsonObject found;
    ASSERT_TRUE(p.waitForItem("castDevice:", rendererRow, &found)) << p.dump();
    EXPECT_TRUE(textsOf(found).contains(QStringLiteral("DLNA"))) << p.dump();
    ASSERT_TRUE(p.click("castDevice:", rendererRow)) << p.dump();
    ASSERT_TRUE(p.waitForItem("snackBarText", [](const QJsonObject &i) {
        return i.value("visible").toBool() && i.value("text").toString() == u"Casting to Kivo Test Renderer";
    })) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return !showsNow(p, QStringLiteral("castDeviceSheetSurface")); }))
        << p.dump();
    EXPECT_EQ(castTip(), u"Cast to") << "remembered, not connected";

    // The film played next goes to the remembered renderer.
    ASSERT_TRUE(p.waitForItem("homeTile:movies:", castTextIs(QStringLiteral("Harbour Lights")), &tile))
        << p.dump();
    ASSERT_TRUE(p.input().run({"mousemove", "--sync", QString::number(tile.value("screenX").toInt() + 20),
                               QString::number(tile.value("screenY").toInt() + 20), "click", "3"}) &&
                p.click("actionRow", castTextIs(QStringLiteral("Play"))))
        << p.dump();
    ASSERT_TRUE(p.waitForRoute("/cast")) << p.dump() << renderer.process.readAll().toStdString();
    ASSERT_TRUE(p.click("castMinimize") && p.waitForRoute("/home")) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return castTip() == u"Casting to Kivo Test Renderer"; })) << p.dump();
    shootCastScreens(p, artefacts, QStringLiteral("app-bar-connected"), QStringLiteral("homeAppBar"),
                     barApart);
}
