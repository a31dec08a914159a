/*
 * Launches the program on a virtual X display and checks its main window through the state the
 * program reports. Each test writes preferences into a temporary home before launch, starts the
 * display, waits for the home route and then polls, because the window and tray change some time
 * after the action that causes it. The second test adds a window manager and a tray host and sends
 * pointer clicks. A display that cannot start skips the test instead of failing it.
 */
#include "program_support.h"
#include "services/storage/preference_store.h"
#include "support/run_task.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <gtest/gtest.h>

namespace kivo::test {
namespace {

// Gives an empty object when there is no state; its numbers read as 0 and its flags as false, so a
// poll for a size or a shown window tries again.
QJsonObject stateOfWindow(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("-"));
    return s ? s->value("window").toObject() : QJsonObject();
}

QJsonObject trayState(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("-"));
    return s ? s->value("tray").toObject() : QJsonObject();
}

// A helper program on the test's display; stopped when the guard goes.
struct Helper {
    QProcess process;
    // Asks the process to end and kills it after 10 s without an exit. The last wait collects a
    // killed process and returns at once if it has already ended.
    ~Helper() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10'000))
                process.kill();
            process.waitForFinished(10'000);
        }
    }
    // DISPLAY is set only in the child's copy of the environment. The channels are merged so that
    // a failure message built from readAll() also holds the helper's stderr.
    bool start(const QString &display, const QString &program, const QStringList &args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(findProgram(program), args);
        return process.waitForStarted(10'000);
    }
};

} // namespace

// The stored window geometry: a place on the screen is kept, a size below
// the minimum is the default size, and a place off the screen opens centred.
TEST(Program, TheWindowOpensWhereItsStoredGeometrySaysUnderXvfb) {
    // Centring uses the 1920x1080 screen. 100.5 rounds to 101. A width of 800 drops the stored
    // size and place alike: 1280x720 goes to (1920-1280)/2 = 320 and (1080-720)/2 = 180. An x of
    // 5000 keeps the size, and 1400x900 goes to 260 and 90.
    const struct {
        const char *stored;
        int x, y, width, height;
    } cases[] = {
        {"100.5,80,1400,900,0", 101, 80, 1400, 900},
        {"100,80,800,900,0", 320, 180, 1280, 720},
        {"5000,80,1400,900,0", 260, 90, 1400, 900},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        TempDir home;
        {
            // The store lives only in this block and is flushed in it, so the file is written
            // before the program starts and reads it.
            PreferenceStore prefs(home.filePath("xdg_data_home/Kivo/preferences.json"));
            runTask(prefs.load());
            runTask(prefs.setBool(QStringLiteral("onboarding_completed"), true));
            runTask(prefs.setString(QStringLiteral("desktop_window_geometry"), QString::fromLatin1(c.stored)));
            runTask(prefs.flush());
        }
        DrivenProgram p(home, QStringLiteral("1920x1080x24"));
        QString why;
        if (!p.startDisplay(&why))
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(p.launch());
        ASSERT_TRUE(p.waitForRoute("/home")) << p.dump();
        QJsonObject window;
        EXPECT_TRUE(pollUntil([&] {
            window = stateOfWindow(p);
            return window.value("x").toInt() == c.x && window.value("y").toInt() == c.y &&
                   window.value("width").toInt() == c.width && window.value("height").toInt() == c.height;
        })) << p.dump();
        EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString() << "\n" << p.dump();
    }
}

// Under a window manager (openbox) with a tray host (trayer): closing the
// window with close-to-tray on hides it, and the tray brings it back (its
// menu's Open, or a left click on the icon), ten times in a row.
TEST(Program, AWindowHiddenToTheTrayComesBackTenTimesUnderAWindowManager) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("trayer");
    KIVO_REQUIRE_PROGRAM("openbox");

    TempDir home;
    {
        PreferenceStore prefs(home.filePath("xdg_data_home/Kivo/preferences.json"));
        runTask(prefs.load());
        runTask(prefs.setBool(QStringLiteral("onboarding_completed"), true));
        runTask(prefs.setBool(QStringLiteral("desktop_close_to_tray"), true));
        runTask(prefs.flush());
    }
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();

    // Openbox runs its start-up command once it manages the screen.
    const QString wmReady = home.filePath("openbox-ready");
    // Destruction runs in reverse order, so trayer stops first, then openbox, and p goes last.
    Helper wm;
    ASSERT_TRUE(wm.start(p.display(), "openbox", {"--sm-disable", "--startup", "touch " + wmReady}));
    ASSERT_TRUE(pollUntil([&] { return QFileInfo::exists(wmReady); }, 30'000))
        << wm.process.readAll().toStdString();
    Helper tray;
    ASSERT_TRUE(tray.start(p.display(), "trayer",
                           {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "160",
                            "--heighttype", "pixel", "--height", "32", "--SetDockType", "true"}));

    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForRoute("/home")) << p.dump();
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    QJsonObject icon;
    // The clicks below aim at the icon's middle, so a shown icon without a width is not enough
    // yet. The place read here is used in all ten rounds.
    ASSERT_TRUE(pollUntil([&] {
        icon = trayState(p);
        return icon.value("shown").toBool() && icon.value("width").toInt() > 0;
    })) << "the icon was never embedded\n"
        << p.dump();

    const auto shown = [&] {
        const QJsonObject w = stateOfWindow(p);
        return w.value("visible").toBool() && w.value("exposed").toBool();
    };
    ASSERT_TRUE(pollUntil(shown)) << p.dump();
    for (int round = 1; round <= 10; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(closeWindowLikeAUser(p.display(), p.windowId().toUInt()));
        // The hidden state must be seen first; otherwise the later poll for a shown window could
        // succeed on a window that has not closed yet.
        ASSERT_TRUE(pollUntil([&] { return !stateOfWindow(p).value("visible").toBool(); }, 30'000))
            << p.dump();
        // The middle of the icon: at x 1800 with width 24 the pointer goes to 1812.
        const QString x = QString::number(icon.value("x").toInt() + icon.value("width").toInt() / 2);
        const QString y = QString::number(icon.value("y").toInt() + icon.value("height").toInt() / 2);
        // Every other time a left click on the icon, else its menu's Open.
        if (round % 2 == 0) {
            ASSERT_TRUE(p.input().run({"mousemove", x, y, "click", "1"}));
            ASSERT_TRUE(pollUntil(shown, 30'000)) << "the window did not come back\n" << p.dump();
            continue;
        }
        // Button 3 opens the menu, whose entries are then polled for, since the place of Open is
        // known only from the reported entry.
        ASSERT_TRUE(p.input().run({"mousemove", x, y, "click", "3"}));
        QJsonObject entry;
        ASSERT_TRUE(pollUntil(
            [&] {
                for (const QJsonValue &v : trayState(p).value("entries").toArray())
                    if (v.toObject().value("text").toString() == u"Open") {
                        entry = v.toObject();
                        return true;
                    }
                return false;
            },
            30'000))
            << p.dump();
        ASSERT_TRUE(p.input().click(entry));
        ASSERT_TRUE(pollUntil(shown, 30'000)) << "the window did not come back\n" << p.dump();
    }
    EXPECT_TRUE(p.running());
}

} // namespace kivo::test
