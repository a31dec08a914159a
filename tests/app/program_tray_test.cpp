#include "program_support.h"
#include "services/storage/preference_store.h"
#include "support/generated_media.h"
#include "support/run_task.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace kivo::test {
namespace {

// The tray's state as the probe reports it.
QJsonObject trayOf(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("-"));
    return s ? s->value("tray").toObject() : QJsonObject();
}

QStringList trayMenuOf(DrivenProgram &p) {
    QStringList out;
    for (const QJsonValue &v : trayOf(p).value("menu").toArray())
        out << v.toString();
    return out;
}

bool windowShown(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("-"));
    return s && s->value("window").toObject().value("visible").toBool();
}

std::optional<bool> enginePlaying(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("-"));
    const QJsonValue playing =
        s ? s->value("playback").toObject().value("engine").toObject().value("playing") : QJsonValue();
    return playing.isBool() ? std::optional<bool>(playing.toBool()) : std::nullopt;
}

// Clicks the icon with `button`. Without --sync: it waits for a pointer
// motion that never comes when the pointer already rests on the icon, and
// the X server takes the move and the click in order anyway.
bool clickTrayIcon(DrivenProgram &p, const QJsonObject &icon, const QString &button) {
    const QString x = QString::number(icon.value("x").toInt() + icon.value("width").toInt() / 2);
    const QString y = QString::number(icon.value("y").toInt() + icon.value("height").toInt() / 2);
    return p.input().run({"mousemove", x, y, "click", button});
}

// A right click on the icon opens its menu, and a left click on the entry
// reading `text` chooses it.
::testing::AssertionResult chooseFromTrayMenu(DrivenProgram &p, const QJsonObject &icon,
                                              const QString &text) {
    if (!clickTrayIcon(p, icon, "3"))
        return ::testing::AssertionFailure() << "xdotool failed";
    QJsonObject entry;
    const bool open = pollUntil(
        [&] {
            for (const QJsonValue &v : trayOf(p).value("entries").toArray())
                if (v.toObject().value("text").toString() == text) {
                    entry = v.toObject();
                    return true;
                }
            return false;
        },
        30'000);
    if (!open)
        return ::testing::AssertionFailure() << "the menu never showed " << text.toStdString() << "\n"
                                             << p.dump();
    if (!p.input().click(entry))
        return ::testing::AssertionFailure() << "xdotool failed";
    return ::testing::AssertionSuccess();
}

} // namespace

// With Debian's trayer as the tray host: the icon is embedded with its menu,
// whose Pause and Resume follow and drive the player; closing the window
// with close-to-tray on hides it, a left click on the icon or the menu's Open
// brings it back, and its Settings brings it back on the settings page; the
// menu's Quit ends the program once with exit code 0 and the journal flushed.
TEST(Program, TrayMenuDrivesPlaybackHidesAndShowsTheWindowAndQuitsUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("trayer");
    KIVO_REQUIRE_PROGRAM("ffmpeg");

    GeneratedMedia media;
    ASSERT_TRUE(media.makeVideoHls("one/index.m3u8", 30)) << media.error.toStdString();
    media.serve();
    const QByteArray playlist = "#EXTM3U\n"
                                "#EXTINF:-1 tvg-id=\"one\" group-title=\"Loopback\",Loopback One\n" +
                                media.server.url("/one/index.m3u8").toUtf8() + "\n";
    media.server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));

    TempDir dir;
    {
        PreferenceStore prefs(dir.filePath("xdg_data_home/Kivo/preferences.json"));
        runTask(prefs.load());
        runTask(prefs.setBool(QStringLiteral("desktop_close_to_tray"), true));
        runTask(prefs.flush());
    }
    // The window takes the screen's top left corner and the panel its top
    // right, so neither covers the other (no window manager keeps the panel
    // above).
    DrivenProgram p(dir, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();

    QProcess trayer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", p.display());
    trayer.setProcessEnvironment(env);
    trayer.setProcessChannelMode(QProcess::MergedChannels);
    trayer.start(findProgram("trayer"),
                 {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "160",
                  "--heighttype", "pixel", "--height", "32", "--SetDockType", "true"});
    if (!trayer.waitForStarted(10'000) || trayer.waitForFinished(1'500))
        GTEST_SKIP() << "trayer cannot start here: " << trayer.readAll().toStdString();
    const auto stopTrayer = qScopeGuard([&] {
        trayer.terminate();
        trayer.waitForFinished(10'000);
    });

    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForItem("welcomeAddSource", named("welcomeAddSource"))) << p.dump();
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1280, 720));
    QJsonObject icon;
    ASSERT_TRUE(pollUntil([&] {
        icon = trayOf(p);
        return icon.value("shown").toBool();
    })) << "the icon was never embedded\n"
        << p.dump();
    EXPECT_TRUE(icon.value("closeToTray").toBool());
    EXPECT_EQ(icon.value("tooltip").toString(), u"KIVO Dev");
    ASSERT_GE(icon.value("x").toInt(), 1280) << p.dump();
    // Nothing plays yet: Resume is there but disabled.
    EXPECT_EQ(trayMenuOf(p), (QStringList{"Open", "Resume (disabled)", "Settings", "-", "Quit"}));

    // A channel of a loopback playlist plays.
    ASSERT_TRUE(p.click("welcomeAddSource")) << p.dump();
    ASSERT_TRUE(p.click("typeTile:m3u")) << p.dump();
    ASSERT_TRUE(p.typeInto("nameField", "Loopback TV")) << p.dump();
    ASSERT_TRUE(p.typeInto("playlistField:input", media.server.url("/lists/tv.m3u"))) << p.dump();
    ASSERT_TRUE(p.click("saveButton")) << p.dump();
    ASSERT_TRUE(clickRailItem(p, QStringLiteral("TV"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/tv")) << p.dump();
    ASSERT_TRUE(p.click("tvTab:1")) << p.dump();
    QJsonObject row;
    ASSERT_TRUE(p.waitForItem(
        "tvChannelRow:", [](const QJsonObject &r) { return textsOf(r).contains("Loopback One"); }, &row))
        << p.dump();
    ASSERT_TRUE(p.input().click(row));
    ASSERT_TRUE(pollUntil([&] { return enginePlaying(p) == true; })) << p.dump();

    // The menu follows: Pause while it plays; choosing it pauses the player,
    // and the Resume it turns into plays again.
    ASSERT_TRUE(pollUntil([&] { return trayMenuOf(p).value(1) == u"Pause"; }, 30'000)) << p.dump();
    ASSERT_TRUE(chooseFromTrayMenu(p, icon, "Pause"));
    ASSERT_TRUE(pollUntil([&] { return enginePlaying(p) == false; }, 30'000)) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return trayMenuOf(p).value(1) == u"Resume"; }, 30'000)) << p.dump();
    ASSERT_TRUE(chooseFromTrayMenu(p, icon, "Resume"));
    ASSERT_TRUE(pollUntil([&] { return enginePlaying(p) == true; }, 30'000)) << p.dump();

    // Closing hides the window; the program goes on, and a left click on
    // the icon brings it back.
    ASSERT_TRUE(closeWindowLikeAUser(p.display(), p.windowId().toUInt()));
    ASSERT_TRUE(pollUntil([&] { return !windowShown(p); }, 30'000)) << p.dump();
    EXPECT_TRUE(p.running());
    ASSERT_TRUE(clickTrayIcon(p, icon, "1"));
    ASSERT_TRUE(pollUntil([&] { return windowShown(p); }, 30'000)) << p.dump();

    // Hidden again, the menu's Open brings it back.
    ASSERT_TRUE(closeWindowLikeAUser(p.display(), p.windowId().toUInt()));
    ASSERT_TRUE(pollUntil([&] { return !windowShown(p); }, 30'000)) << p.dump();
    ASSERT_TRUE(chooseFromTrayMenu(p, icon, "Open"));
    ASSERT_TRUE(pollUntil([&] { return windowShown(p); }, 30'000)) << p.dump();

    // Settings shows the window, hidden or not, on the general settings page.
    ASSERT_TRUE(closeWindowLikeAUser(p.display(), p.windowId().toUInt()));
    ASSERT_TRUE(pollUntil([&] { return !windowShown(p); }, 30'000)) << p.dump();
    ASSERT_TRUE(chooseFromTrayMenu(p, icon, "Settings"));
    ASSERT_TRUE(pollUntil([&] { return windowShown(p); }, 30'000)) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/settings/general")) << p.dump();

    // Quit ends the program once, with exit code 0, and the journal on disk
    // holds every line the program journaled up to its end.
    ASSERT_TRUE(chooseFromTrayMenu(p, icon, "Quit"));
    EXPECT_TRUE(p.waitForExit()) << p.quitFailure.toStdString() << "\n" << p.dump();
    QFile output(p.outputFile());
    ASSERT_TRUE(output.open(QIODevice::ReadOnly)) << output.fileName().toStdString();
    const QRegularExpression journalLine(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT[0-9:.]+Z [DIWE]/"));
    QByteArray lastLine;
    for (const QByteArray &line : output.readAll().split('\n'))
        if (journalLine.match(QString::fromUtf8(line)).hasMatch())
            lastLine = line;
    ASSERT_FALSE(lastLine.isEmpty()) << p.dump();
    QFile journal(dir.filePath("xdg_data_home/Kivo/logs/kivo.log"));
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly)) << journal.fileName().toStdString();
    const QByteArray lines = journal.readAll();
    EXPECT_TRUE(lines.contains(lastLine)) << lastLine.toStdString() << "\nnot in\n"
                                          << lines.right(2000).toStdString();
}

} // namespace kivo::test
