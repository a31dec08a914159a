/*
 * Drives the real program on a virtual display, with Openbox as window manager, in and out of the
 * mini window. The small helpers read the program's reported state, its window and its playback,
 * while xprop gives the window manager's own view as a second witness. Openbox has to manage the
 * screen before the program starts. A loop then enters and leaves the mini window from two window
 * sizes, and the steps after it go on from the 1920x1080 window that the last round leaves behind.
 * Nearly every check polls, since window changes and playback settle some time after the input.
 */
#include "program_support.h"
#include "support/generated_media.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

// In the helpers' namespace, so that their names win over those of other
// program tests compiled in the same batch.
namespace kivo::test {
namespace {

// Gives an empty object when no state comes. Its fields then read as 0 or false, so a poll that
// waits for a certain size or flag simply goes on.
QJsonObject pipWindowOf(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("-"));
    return s ? s->value("window").toObject() : QJsonObject();
}

QJsonObject pipPlaybackOf(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("-"));
    return s ? s->value("playback").toObject() : QJsonObject();
}

// The result is in screen coordinates. QRect counts its last pixel, so right() is x + width - 1: a
// window at x 1500 that is 400 wide has right() 1899.
QRect pipGeometry(const QJsonObject &window) {
    return {window.value("x").toInt(), window.value("y").toInt(), window.value("width").toInt(),
            window.value("height").toInt()};
}

// The buttons of the mini window's chrome are shown.
bool pipChromeShown(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("desktopPipButtons"));
    if (s)
        for (const QJsonObject &i : itemsOf(*s))
            if (i.value("name").toString() == u"desktopPipButtons")
                return i.value("visible").toBool();
    // No state, or no item of that name, counts as hidden, so a wait for the chrome to go also
    // ends when the item itself is gone.
    return false;
}

// The window manager's word on the window: it keeps it above the others.
bool keptAbove(const QString &display, const QString &windowId) {
    // Asks the X server instead of the program, so the answer does not rest on the program's own
    // onTop flag.
    QProcess xprop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The virtual display takes the place of the one the test itself may run under.
    env.insert("DISPLAY", display);
    xprop.setProcessEnvironment(env);
    xprop.start(findProgram("xprop"), {"-id", windowId, "_NET_WM_STATE"});
    if (!xprop.waitForFinished(10'000))
        return false;
    // The property is a list of states, so the wanted one is searched for among others that may be
    // set too.
    return xprop.readAllStandardOutput().contains("_NET_WM_STATE_ABOVE");
}

// Openbox, once it manages the screen.
struct WindowManager {
    QProcess process;
    ~WindowManager() {
        // Asks Openbox to end, and kills it only if it is still there after ten seconds. The last
        // wait reaps the process, so that the QProcess is not destroyed while its program runs.
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10'000))
                process.kill();
            process.waitForFinished(10'000);
        }
    }
    // Openbox runs the --startup command once it is up, so the touched file is the sign that it is
    // ready; a started process alone would not show that. The file must not exist beforehand, or
    // the wait would end at once.
    bool start(const QString &display, const QString &readyFile) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        process.setProcessEnvironment(env);
        // Puts the error output into the same stream, so that readAll() in the caller's failure
        // message shows it as well.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(findProgram("openbox"), {"--sm-disable", "--startup", "touch " + readyFile});
        return process.waitForStarted(10'000) &&
               pollUntil([&] { return QFileInfo::exists(readyFile); }, 30'000);
    }
};

} // namespace

// Picture-in-picture on the desktop under a window manager: the player's
// button turns the real window into a 400-wide always-on-top mini window at
// the screen's bottom right; its chrome hides 1.6 s after the pointer leaves;
// a double click gives the earlier window back, a drag moves the window (and
// pauses nothing), Escape goes back to the player without stopping (and
// Escape there docks the session in the mini player bar), and close stops
// playback and leaves the player.
// Grabs of the mini window stay in the build tree (test-artefacts/pip).
TEST(Program, PictureInPictureTurnsTheWindowIntoAMiniWindowUnderAWindowManager) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("xprop");
    KIVO_REQUIRE_PROGRAM("openbox");
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    GeneratedMedia media;
    // Ten minutes of test picture and tone, so that the stream does not run out during the steps
    // below. The 320x180 picture is 16:9, which is why a mini window 400 wide has to be 225 high
    // (400 * 9 / 16). With -g 10 at 10 frames a second, a key frame comes at least once a second,
    // so a player that joins can show a picture soon.
    ASSERT_TRUE(
        media.make("live/channel.ts", {"-f",      "lavfi",     "-i",   "testsrc=size=320x180:rate=10",
                                       "-f",      "lavfi",     "-i",   "sine=frequency=440:sample_rate=44100",
                                       "-t",      "600",       "-c:v", "libx264",
                                       "-preset", "ultrafast", "-g",   "10",
                                       "-c:a",    "aac",       "-f",   "mpegts"}))
        << media.error.toStdString();
    media.serve();
    const QByteArray playlist = "#EXTM3U\n#EXTINF:-1 tvg-id=\"pip\" group-title=\"Loopback\",Loopback Pip\n" +
                                media.server.url("/live/channel.ts").toUtf8() + "\n";
    media.server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));

    TempDir home;
    // Must agree with the display size given to DrivenProgram in the next line, as the corner
    // checks measure against it.
    const QSize screen(1920, 1080);
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    // Declared after p, so it is destroyed before p. It starts before launch() so that the
    // program's window is managed from the moment it appears.
    WindowManager wm;
    ASSERT_TRUE(wm.start(p.display(), home.filePath("openbox-ready"))) << wm.process.readAll().toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/pip");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));

    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(addPlaylistAndOpenTv(p, media.server.url("/lists/tv.m3u"))) << p.dump();
    ASSERT_TRUE(p.click("tvTab:1")) << p.dump();
    QJsonObject row;
    const auto isChannel = [](const QJsonObject &r) { return textsOf(r).contains("Loopback Pip"); };
    // The row is looked up and clicked again until the player opens, since a click can miss while
    // the list is still settling. One try takes up to 2 s for the row and 5 s for the route.
    ASSERT_TRUE(pollUntil(
        [&] {
            return p.waitForItem("tvChannelRow:", isChannel, &row, 2000) && p.input().click(row) &&
                   p.waitForRoute("/player", 5000);
        },
        60'000))
        << p.dump();
    // All three values come from one state, so they hold at the same moment. It is asked again
    // after each change of window, to show that the stream went on or came back without an error.
    const auto playsOn = [&] {
        return pollUntil(
            [&] {
                const QJsonObject playback = pipPlaybackOf(p);
                return playback.value("playing").toBool() && !playback.value("isLoading").toBool() &&
                       playback.value("error").toString().isEmpty();
            },
            60'000);
    };
    ASSERT_TRUE(playsOn()) << p.dump();

    // The top bar's button; the chrome shows while the pointer moves.
    const auto enterPip = [&] {
        QJsonObject button;
        return pollUntil(
            [&] {
                const QJsonObject w = pipWindowOf(p);
                // xdotool takes screen coordinates, hence the window's origin plus an offset. The
                // random part (300 to 339) gives most tries a new place, because a pointer sent to
                // where it already is makes no motion and would not wake the chrome.
                p.input().run({"mousemove", QString::number(w.value("x").toInt() + 300 + std::rand() % 40),
                               QString::number(w.value("y").toInt() + 300)});
                // A try counts only once the program reports inPip; if the click was lost, the
                // next round moves the pointer and tries again.
                return p.waitForItem("playerPipButton", named("playerPipButton"), &button, 2000) &&
                       p.input().click(button) &&
                       pollUntil([&] { return pipPlaybackOf(p).value("inPip").toBool(); }, 5000);
            },
            60'000);
    };
    // Waits for the mini window and hands its geometry back through the pointer, which holds the
    // last one read even on failure. On the 1920x1080 screen right() must lie from 1841 to 1919
    // and bottom() from 1001 to 1079, which leaves room for a margin without fixing its width.
    const auto miniWindowShown = [&](QRect *mini) {
        return pollUntil([&] {
            const QJsonObject w = pipWindowOf(p);
            *mini = pipGeometry(w);
            // 400 wide, 225 high for the 16:9 picture, in the bottom-right corner.
            return w.value("onTop").toBool() && mini->width() == 400 && mini->height() == 225 &&
                   mini->right() < screen.width() && mini->right() > screen.width() - 80 &&
                   mini->bottom() < screen.height() && mini->bottom() > screen.height() - 80;
        });
    };

    // The order matters: the larger size comes last, and the checks for a width of 1920 after the
    // loop rely on it.
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        QRect before;
        ASSERT_TRUE(pollUntil([&] {
            // Position and size are both kept, since the double click further down has to bring
            // back exactly this rectangle.
            before = pipGeometry(pipWindowOf(p));
            return before.size() == size;
        })) << p.dump();
        // The full player's top bar with its picture-in-picture button: the
        // buttons side by side, none over the title or off the window.
        QJsonObject pipButton;
        ASSERT_TRUE(pollUntil(
            [&] {
                const QJsonObject w = pipWindowOf(p);
                p.input().run({"mousemove", QString::number(w.value("x").toInt() + 300 + std::rand() % 40),
                               QString::number(w.value("y").toInt() + 300)});
                return p.waitForItem("playerPipButton", named("playerPipButton"), &pipButton, 2000);
            },
            60'000))
            << p.dump();
        QList<QRect> bar{rectOf(pipButton)};
        for (const QString &part : {QStringLiteral("playerMinimize"), QStringLiteral("playerTitleBlock"),
                                    QStringLiteral("playerSettingsButton")}) {
            QJsonObject item;
            ASSERT_TRUE(p.waitForItem(part, named(part), &item)) << part.toStdString() << p.dump();
            bar.append(rectOf(item));
        }
        // These rectangles are relative to the window, so the window itself starts at 0,0.
        // Starting j at i + 1 compares each pair once: six pairs for the four parts.
        for (int i = 0; i < bar.size(); ++i) {
            EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(bar[i])) << i;
            for (int j = i + 1; j < bar.size(); ++j)
                EXPECT_FALSE(bar[i].intersects(bar[j])) << i << " " << j;
        }
        const QImage full(p.grab());
        // Also catches a failed grab, as an image that could not be read has an empty size.
        ASSERT_EQ(full.size(), size);
        ASSERT_TRUE(full.save(QDir(artefacts).filePath(
            QStringLiteral("player-%1x%2.png").arg(size.width()).arg(size.height()))));

        ASSERT_TRUE(enterPip()) << p.dump();
        QRect mini;
        ASSERT_TRUE(miniWindowShown(&mini)) << p.dump();
        EXPECT_TRUE(keptAbove(p.display(), p.windowId()));

        // The pointer inside shows the chrome; leaving hides it 1.6 s later.
        const QPoint centre = mini.center();
        // The centre comes from the window's screen geometry, so it can go to xdotool as it is.
        ASSERT_TRUE(
            p.input().run({"mousemove", "--sync", QString::number(centre.x()), QString::number(centre.y())}));
        ASSERT_TRUE(pollUntil([&] { return pipChromeShown(p); })) << p.dump();
        const QImage grab(p.grab());
        ASSERT_EQ(grab.size(), QSize(400, 225));
        ASSERT_TRUE(grab.save(QDir(artefacts).filePath(
            QStringLiteral("mini-from-%1x%2.png").arg(size.width()).arg(size.height()))));
        for (const QString &part : {QStringLiteral("desktopPipRestore"), QStringLiteral("desktopPipClose"),
                                    QStringLiteral("desktopPipPlayPause")}) {
            QJsonObject item;
            ASSERT_TRUE(p.waitForItem(part, named(part), &item)) << part.toStdString() << p.dump();
            EXPECT_TRUE(QRect(0, 0, 400, 225).contains(rectOf(item))) << part.toStdString();
        }
        QElapsedTimer left;
        // 200,200 is surely outside: a mini window that passed the corner check starts right of x
        // 1441 and below y 776.
        ASSERT_TRUE(p.input().run({"mousemove", "--sync", "200", "200"}));
        left.start();
        ASSERT_TRUE(pollUntil([&] { return !pipChromeShown(p); }, 20'000)) << p.dump();
        // The clock starts only after the pointer has moved, so it may show a little less than the
        // real delay; 1500 leaves 100 ms for that. Polling can only make the time longer, never
        // shorter.
        EXPECT_GE(left.elapsed(), 1500) << "hidden too early";
        EXPECT_TRUE(pipPlaybackOf(p).value("playing").toBool());

        // A double click gives the earlier window back, still playing.
        ASSERT_TRUE(
            p.input().run({"mousemove", "--sync", QString::number(centre.x()), QString::number(centre.y()),
                           "click", "--repeat", "2", "--delay", "80", "1"}));
        // The mini window is left only when all of it is undone: the mode, the place and size, and
        // the staying on top.
        ASSERT_TRUE(pollUntil([&] {
            const QJsonObject w = pipWindowOf(p);
            return !pipPlaybackOf(p).value("inPip").toBool() && pipGeometry(w) == before &&
                   !w.value("onTop").toBool();
        })) << p.dump();
        EXPECT_TRUE(p.waitForRoute("/player"));
        EXPECT_TRUE(playsOn()) << p.dump();
    }

    // Escape in the mini window goes back to the player without stopping.
    ASSERT_TRUE(enterPip()) << p.dump();
    QRect mini;
    ASSERT_TRUE(miniWindowShown(&mini)) << p.dump();
    // A drag anywhere on the picture moves the window.
    {
        const QPoint from = mini.center();
        // One xdotool call holds the button down through the whole drag. The short first move (20
        // and 15 pixels) lets the program see a drag begin, and the pauses give it and the window
        // manager time to take the move over before the long one.
        ASSERT_TRUE(p.input().run({"mousemove",
                                   "--sync",
                                   QString::number(from.x()),
                                   QString::number(from.y()),
                                   "mousedown",
                                   "1",
                                   "sleep",
                                   "0.2",
                                   "mousemove",
                                   "--sync",
                                   QString::number(from.x() - 20),
                                   QString::number(from.y() - 15),
                                   "sleep",
                                   "0.2",
                                   "mousemove",
                                   "--sync",
                                   QString::number(from.x() - 320),
                                   QString::number(from.y() - 215),
                                   "sleep",
                                   "0.3",
                                   "mouseup",
                                   "1"}));
        // Asks for clearly less than the full 320 by 215 pixels, since part of the way may go into
        // starting the drag. From x 1500, for example, anything below 1350 passes, while the whole
        // way would give 1180. The size has to stay, so a resize does not pass as a move.
        ASSERT_TRUE(pollUntil([&] {
            const QRect moved = pipGeometry(pipWindowOf(p));
            return moved.x() < mini.x() - 150 && moved.y() < mini.y() - 100 && moved.size() == mini.size();
        })) << "the window did not follow the drag\n"
            << p.dump();
        // The press and release of a drag must not be taken for the double click that leaves the
        // mini window.
        EXPECT_TRUE(pipPlaybackOf(p).value("inPip").toBool());
        mini = pipGeometry(pipWindowOf(p));
    }
    // Gives the window the keyboard focus, without which the key would not reach it.
    ASSERT_TRUE(p.input().run({"windowactivate", "--sync", p.windowId()}));
    // Each press gets two seconds to take effect before the next, because an Escape that reached
    // the full player would dock the session.
    ASSERT_TRUE(pollUntil([&] {
        p.input().key("Escape");
        return pollUntil([&] { return !pipPlaybackOf(p).value("inPip").toBool(); }, 2000);
    })) << p.dump();
    EXPECT_TRUE(p.waitForRoute("/player"));
    EXPECT_TRUE(playsOn()) << p.dump();
    EXPECT_EQ(pipWindowOf(p).value("width").toInt(), 1920);

    // Escape in the settled full player docks the session in the mini
    // player bar; the bar brings it back.
    ASSERT_TRUE(p.input().key("Escape"));
    // Route and playback are read from the same state: the player page has been left, yet the
    // session lives on as minimized.
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf(QStringLiteral("-"));
        return s && !s->value("route").toString().startsWith("/player") &&
               s->value("playback").toObject().value("minimized").toBool();
    })) << p.dump();
    ASSERT_TRUE(p.click("miniPlayerTitle")) << p.dump();
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf(QStringLiteral("-"));
        return s && s->value("route").toString().startsWith("/player") &&
               s->value("playback").toObject().value("expanded").toBool();
    })) << p.dump();
    EXPECT_TRUE(playsOn()) << p.dump();

    // Close in the mini window stops playback and leaves the player.
    ASSERT_TRUE(enterPip()) << p.dump();
    // The mini window was dragged away earlier, so this also asks that it opens in the corner
    // again and not where it was left.
    ASSERT_TRUE(miniWindowShown(&mini)) << p.dump();
    ASSERT_TRUE(p.input().run(
        {"mousemove", "--sync", QString::number(mini.center().x()), QString::number(mini.center().y())}));
    QJsonObject close;
    ASSERT_TRUE(p.waitForItem("desktopPipClose", named("desktopPipClose"), &close)) << p.dump();
    ASSERT_TRUE(p.input().click(close));
    // An empty title shows that the session has ended; a docked one would also have left the
    // player route. The window must then have its full size again and no longer stay on top.
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf(QStringLiteral("-"));
        return s && !s->value("route").toString().startsWith("/player") &&
               s->value("playback").toObject().value("title").toString().isEmpty() &&
               !s->value("playback").toObject().value("inPip").toBool();
    })) << p.dump();
    EXPECT_EQ(pipWindowOf(p).value("width").toInt(), 1920);
    EXPECT_FALSE(pipWindowOf(p).value("onTop").toBool());
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString() << "\n" << p.dump();
}

} // namespace kivo::test
