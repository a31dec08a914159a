#include "program_support.h"
#include "services/storage/preference_store.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace kivo::test {
namespace {

// The tray's state as the probe reports it.
QJsonObject trayOf(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("-"));
    return s ? s->value("tray").toObject() : QJsonObject();
}

bool windowShown(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("-"));
    return s && s->value("window").toObject().value("visible").toBool();
}

} // namespace

// With Debian's trayer as the tray host: the icon is embedded with its menu;
// closing the window with close-to-tray on hides it and a left click on the
// icon brings it back; the menu's Quit ends the program with exit code 0.
TEST(Program, TrayHidesTheWindowBringsItBackAndQuitsUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("trayer");
    TempDir dir;
    {
        PreferenceStore prefs(dir.filePath("xdg_data_home/Kivo/preferences.json"));
        runTask(prefs.load());
        runTask(prefs.setBool(QStringLiteral("desktop_close_to_tray"), true));
        runTask(prefs.flush());
    }
    DrivenProgram p(dir, QStringLiteral("1280x720x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();

    QProcess trayer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", p.display());
    trayer.setProcessEnvironment(env);
    trayer.setProcessChannelMode(QProcess::MergedChannels);
    trayer.start(findProgram("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                                         "160", "--heighttype", "pixel", "--height", "32", "--SetDockType", "true"});
    if (!trayer.waitForStarted(10'000) || trayer.waitForFinished(1'500))
        GTEST_SKIP() << "trayer cannot start here: " << trayer.readAll().toStdString();
    const auto stopTrayer = qScopeGuard([&] {
        trayer.terminate();
        trayer.waitForFinished(10'000);
    });

    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    QJsonObject tray;
    ASSERT_TRUE(pollUntil([&] {
        tray = trayOf(p);
        return tray.value("shown").toBool();
    })) << "the icon was never embedded\n"
        << p.dump();
    EXPECT_TRUE(tray.value("closeToTray").toBool());
    EXPECT_EQ(tray.value("tooltip").toString(), u"KIVO Dev");
    const QStringList menu = [&] {
        QStringList out;
        for (const QJsonValue &v : tray.value("menu").toArray())
            out << v.toString();
        return out;
    }();
    EXPECT_EQ(menu, (QStringList{"Open", "Resume (disabled)", "Settings", "-", "Quit"}));

    // Closing hides the window; the program goes on.
    ASSERT_TRUE(closeWindowLikeAUser(p.display(), p.windowId().toUInt()));
    ASSERT_TRUE(pollUntil([&] { return !windowShown(p); }, 30'000)) << p.dump();
    EXPECT_TRUE(p.running());

    // A left click on the icon brings it back.
    const int x = tray.value("x").toInt() + tray.value("width").toInt() / 2;
    const int y = tray.value("y").toInt() + tray.value("height").toInt() / 2;
    ASSERT_TRUE(p.input().run({"mousemove", "--sync", QString::number(x), QString::number(y), "click", "1"}));
    ASSERT_TRUE(pollUntil([&] { return windowShown(p); }, 30'000)) << p.dump();

    // Quit from the icon's menu: the right button's press opens it, Up
    // reaches its last entry and Return chooses it.
    ASSERT_TRUE(p.input().run({"mousemove", "--sync", QString::number(x), QString::number(y), "mousedown", "3"}));
    ASSERT_TRUE(pollUntil([&] { return trayOf(p).value("menuOpen").toBool(); }, 30'000)) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Up", "Return"}));
    p.input().run({"mouseup", "3"});
    EXPECT_TRUE(p.waitForExit()) << p.quitFailure.toStdString() << "\n" << p.dump();
}

} // namespace kivo::test
