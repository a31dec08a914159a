#include "program_support.h"
#include "support/generated_media.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// The player's session and engine as the probe reports them.
QJsonObject playbackOf(DrivenProgram &p) {
    const auto s = p.stateOf("playerChrome");
    return s ? s->value("playback").toObject() : QJsonObject();
}

QJsonObject engineOf(DrivenProgram &p) {
    return playbackOf(p).value("engine").toObject();
}

bool chromeShown(DrivenProgram &p) {
    const auto s = p.stateOf("playerChrome");
    for (const QJsonObject &i : s ? itemsOf(*s) : QList<QJsonObject>())
        if (i.value("name").toString() == u"playerChrome")
            return i.value("visible").toBool();
    return false;
}

// Waits until the player plays `title`: the engine reports a position past
// half a second and no error is shown.
bool waitForPlaying(DrivenProgram &p, const QString &title) {
    return pollUntil([&] {
        const auto s = p.stateOf("playerChrome");
        if (!s || !s->value("route").toString().startsWith("/player"))
            return false;
        const QJsonObject playback = s->value("playback").toObject();
        return playback.value("error").toString().isEmpty() && playback.value("title").toString() == title &&
               !playback.value("isLoading").toBool() &&
               playback.value("engine").toObject().value("positionMs").toDouble() > 500;
    });
}

// Waits for the TV list showing the row of `title`, back from the player.
bool waitForListRow(DrivenProgram &p, const QString &title, QJsonObject *row) {
    return p.waitForRoute("/tv") &&
           p.waitForItem(
               "tvChannelRow:", [&](const QJsonObject &r) { return textsOf(r).contains(title); }, row);
}

// Moves the pointer over the picture until the chrome shows.
bool wakeChrome(DrivenProgram &p, const QJsonObject &surface, int offset) {
    const QString x = QString::number(surface.value("screenX").toInt() + offset);
    const QString y = QString::number(surface.value("screenY").toInt() + offset);
    return p.input().run({"mousemove", "--sync", x, y}) && pollUntil([&] { return chromeShown(p); }, 20'000);
}

} // namespace

// A user's first run: the welcome screen's add-source action, an M3U playlist
// from a loopback server typed into the form, the sync, the live TV list, a
// channel chosen and its first picture; then the player's chrome on a mouse
// move, Space to pause and resume, Escape back to the list, a film seeked
// with the right arrow and left with Escape, and a channel left with the top
// bar's back button. Grabs of the player at both window sizes stay in the
// build tree (test-artefacts/player).
TEST(Program, AddsAPlaylistPlaysAChannelAndDrivesThePlayerUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("ffmpeg");

    GeneratedMedia media;
    // The channels are live windows of one-second segments over clips of ten
    // minutes, which do not start over while a loaded machine takes its time
    // to the pause.
    ASSERT_TRUE(media.makeVideoHls("one/index.m3u8", 600, 1)) << media.error.toStdString();
    ASSERT_TRUE(media.makeVideoHls("two/index.m3u8", 600, 1)) << media.error.toStdString();
    // An on-demand film: ten minutes of HLS with an end, which the player can
    // seek in however slowly a loaded machine plays it.
    ASSERT_TRUE(media.makeVideoHls("film/index.m3u8", 600)) << media.error.toStdString();
    media.serve();
    ASSERT_TRUE(media.serveLiveWindow("/one/live.m3u8", "one/index.m3u8")) << media.error.toStdString();
    ASSERT_TRUE(media.serveLiveWindow("/two/live.m3u8", "two/index.m3u8")) << media.error.toStdString();
    const QByteArray playlist = "#EXTM3U\n"
                                "#EXTINF:-1 tvg-id=\"one\" group-title=\"Loopback\",Loopback One\n" +
                                media.server.url("/one/live.m3u8").toUtf8() +
                                "\n"
                                "#EXTINF:-1 tvg-id=\"two\" group-title=\"Loopback\",Loopback Two\n" +
                                media.server.url("/two/live.m3u8").toUtf8() +
                                "\n"
                                "#EXTINF:-1 tvg-id=\"film\" group-title=\"Loopback\",Loopback Film\n" +
                                media.server.url("/film/index.m3u8").toUtf8() + "\n";
    media.server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));
    // The token in the address is a credential: the probe never reports it.
    const QString secret = QStringLiteral("loopbacksecret42");
    const QString playlistUrl = media.server.url("/lists/tv.m3u?token=" + secret);

    TempDir dir;
    DrivenProgram p(dir, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());

    // An empty profile starts on the welcome screen.
    QJsonObject addButton;
    ASSERT_TRUE(p.waitForItem("welcomeAddSource", named("welcomeAddSource"), &addButton)) << p.dump();
    EXPECT_EQ(p.last.value("route").toString(), u"/welcome");
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1280, 720));

    // The probe answers bad requests with an error and goes on.
    const QByteArray bad = p.probe().askRaw("not json\n");
    EXPECT_TRUE(QJsonDocument::fromJson(bad).object().contains("error")) << bad.toStdString();
    const auto unknown = p.probe().ask({{"ask", "quit"}});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->value("error").toString(), u"unknown request");

    ASSERT_TRUE(p.click("welcomeAddSource")) << p.dump();
    ASSERT_TRUE(p.click("typeTile:m3u")) << p.dump();
    // The name and the playlist address, typed; the field shows the
    // credential masked.
    ASSERT_TRUE(p.typeInto("nameField", "Loopback TV")) << p.dump();
    ASSERT_TRUE(p.typeInto("playlistField:input", playlistUrl, media.server.url("/lists/tv.m3u?token=***")))
        << p.dump();
    ASSERT_TRUE(p.click("saveButton")) << p.dump();

    // Saved: the welcome screen hands over to the shell, and the playlist was fetched.
    ASSERT_TRUE(clickRailItem(p, QStringLiteral("TV"))) << p.dump();
    EXPECT_GE(media.server.requestCount("/lists/tv.m3u"), 1);
    ASSERT_TRUE(p.waitForRoute("/tv")) << p.dump();
    ASSERT_TRUE(p.click("tvTab:1")) << p.dump();

    // The Channels list shows both channels once the sync stored them.
    QJsonObject one;
    ASSERT_TRUE(waitForListRow(p, "Loopback Two", &one)) << p.dump();
    ASSERT_TRUE(waitForListRow(p, "Loopback One", &one)) << p.dump();

    // Choosing a channel opens the player on it, and libmpv decodes it: the
    // engine reports a position and the picture's size.
    ASSERT_TRUE(p.input().click(one));
    ASSERT_TRUE(waitForPlaying(p, "Loopback One")) << p.dump();
    // The size comes once the video output is configured, which on a busy
    // machine can be after the sound has played half a second.
    EXPECT_TRUE(pollUntil([&] { return engineOf(p).value("videoWidth").toInt() == 160; })) << p.dump();

    // The browse panel beside the picture closes, and the picture takes
    // the whole window.
    ASSERT_TRUE(p.click("playerBrowseClose")) << p.dump();
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("playerVideoStack");
        const QJsonObject window = p.last.value("window").toObject();
        if (!s)
            return false;
        for (const QJsonObject &i : itemsOf(*s))
            if (i.value("name").toString() == u"playerVideoStack")
                return rectOf(i).width() == window.value("width").toInt();
        return false;
    })) << p.dump();

    // And draws it: the middle of the video surface in a window grab is
    // bright on the whole and more than a flat fill.
    QJsonObject surface;
    ASSERT_TRUE(p.waitForItem("playerVideoSurface", named("playerVideoSurface"), &surface)) << p.dump();
    AreaLook seen;
    EXPECT_TRUE(pictureIsDrawn(p, rectOf(surface), &seen))
        << "video area: mean brightness " << seen.brightness << ", " << seen.colours << " colours";
    EXPECT_EQ(playbackOf(p).value("error").toString(), QString());

    // After the last mouse move a playing picture loses its chrome in a few
    // seconds; the next move brings it back.
    ASSERT_TRUE(p.input().run({"mousemove", "--sync", QString::number(surface.value("screenX").toInt() + 40),
                               QString::number(surface.value("screenY").toInt() + 10)}));
    ASSERT_TRUE(pollUntil([&] { return !chromeShown(p); }, 20'000)) << p.dump();
    // The time label stands at the left, over the black bar beside the picture.
    QJsonObject label;
    {
        const auto s = p.stateOf("playerTimeLabel");
        ASSERT_TRUE(s);
        for (const QJsonObject &i : itemsOf(*s))
            label = i;
    }
    const QRect labelArea(label.value("x").toInt(), label.value("y").toInt(),
                          std::min(60, label.value("width").toInt()), label.value("height").toInt());
    ASSERT_FALSE(labelArea.isEmpty()) << p.dump();
    // A grab soon after the chrome hid can still show it, so the reference is
    // the same area of the bar half-way up, where the chrome draws nothing.
    const QRect barArea = labelArea.translated(0, rectOf(surface).center().y() - labelArea.center().y());
    ASSERT_TRUE(wakeChrome(p, surface, 0)) << p.dump();
    QJsonObject title;
    ASSERT_TRUE(p.waitForItem("playerTitle", named("playerTitle"), &title)) << p.dump();
    EXPECT_EQ(title.value("text").toString(), u"Loopback One");
    // The grab shows the green "LIVE" where the bar is black; the pointer
    // moves a little before each grab, so a slow grab does not outlast the
    // chrome's hide delay.
    AreaLook drawn, bar;
    int nudge = 0;
    EXPECT_TRUE(pollUntil(
        [&] {
            if (!wakeChrome(p, surface, ++nudge % 2))
                return false;
            const QImage image(p.grab());
            drawn = lookOf(image, labelArea);
            bar = lookOf(image, barArea);
            return drawn.brightness > bar.brightness + 10 && drawn.colours > bar.colours;
        },
        20'000))
        << "time label area: " << drawn.brightness << " (" << drawn.colours
        << " colours), bar beside it: " << bar.brightness << " (" << bar.colours << " colours)";

    // The chrome at both window sizes: the top bar and the bottom rows lie
    // inside the window and apart from each other.
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/player");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        ASSERT_TRUE(pollUntil([&] {
            const auto s = p.stateOf("-");
            const QJsonObject w = s ? s->value("window").toObject() : QJsonObject();
            return w.value("width").toInt() == size.width() && w.value("height").toInt() == size.height();
        })) << p.dump();
        QJsonObject stage;
        ASSERT_TRUE(p.waitForItem("playerVideoSurface", named("playerVideoSurface"), &stage)) << p.dump();
        ASSERT_TRUE(wakeChrome(p, stage, size.width() / 8)) << p.dump();
        QJsonObject top, bottom, play;
        ASSERT_TRUE(p.waitForItem("playerTopBar", named("playerTopBar"), &top)) << p.dump();
        ASSERT_TRUE(p.waitForItem("playerBottomBar", named("playerBottomBar"), &bottom)) << p.dump();
        ASSERT_TRUE(p.waitForItem("playerPlayButton", named("playerPlayButton"), &play)) << p.dump();
        const QRect window(QPoint(0, 0), size);
        EXPECT_TRUE(window.contains(rectOf(top))) << p.dump();
        EXPECT_TRUE(window.contains(rectOf(bottom))) << p.dump();
        EXPECT_FALSE(rectOf(top).intersects(rectOf(bottom))) << p.dump();
        EXPECT_TRUE(rectOf(bottom).contains(rectOf(play))) << p.dump();
        const QImage image(p.grab());
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(
            QDir(artefacts).filePath(QStringLiteral("player-%1x%2.png").arg(size.width()).arg(size.height()))));
    }

    // Space pauses and resumes.
    ASSERT_TRUE(p.input().run({"key", "space"}));
    ASSERT_TRUE(pollUntil([&] { return engineOf(p).value("playing") == QJsonValue(false); }, 20'000))
        << p.dump();
    // The player drops a second toggle within 280 ms of the first.
    QThread::msleep(400);
    ASSERT_TRUE(p.input().run({"key", "space"}));
    ASSERT_TRUE(pollUntil([&] { return engineOf(p).value("playing") == QJsonValue(true); }, 20'000))
        << p.dump();

    // Escape leaves the player for the list it came from.
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    QJsonObject film;
    ASSERT_TRUE(waitForListRow(p, "Loopback Film", &film)) << p.dump();

    // The film: the right arrow seeks ten seconds on while it plays, so the
    // playhead lands past the jump but no further than the time it took.
    ASSERT_TRUE(p.input().click(film));
    ASSERT_TRUE(waitForPlaying(p, "Loopback Film")) << p.dump();
    const auto positionOf = [&] { return engineOf(p).value("positionMs").toDouble(); };
    double before = positionOf();
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(p.input().run({"key", "Right"}));
    double seeked = 0;
    ASSERT_TRUE(pollUntil(
        [&] {
            seeked = positionOf();
            return seeked >= before + 9'500;
        },
        30'000))
        << "from " << before << " to " << seeked << "\n"
        << p.dump();
    EXPECT_LE(seeked, before + 10'000 + double(took.elapsed()) + 1'000) << "from " << before;
    // Paused, each arrow moves the playhead by ten seconds exactly.
    ASSERT_TRUE(p.input().run({"key", "space"}));
    ASSERT_TRUE(pollUntil([&] { return engineOf(p).value("playing") == QJsonValue(false); }, 20'000))
        << p.dump();
    for (const auto &[key, step] : {std::pair{"Left", -10'000.0}, std::pair{"Right", 10'000.0}}) {
        SCOPED_TRACE(key);
        before = positionOf();
        ASSERT_TRUE(p.input().run({"key", key}));
        EXPECT_TRUE(pollUntil(
            [&] {
                seeked = positionOf();
                return std::abs(seeked - (before + step)) <= 1'000;
            },
            30'000))
            << "from " << before << " to " << seeked << "\n"
            << p.dump();
    }
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    QJsonObject two;
    ASSERT_TRUE(waitForListRow(p, "Loopback Two", &two)) << p.dump();

    // A channel again, left with the top bar's back button.
    ASSERT_TRUE(p.input().click(two));
    ASSERT_TRUE(waitForPlaying(p, "Loopback Two")) << p.dump();
    ASSERT_TRUE(p.waitForItem("playerVideoSurface", named("playerVideoSurface"), &surface)) << p.dump();
    ASSERT_TRUE(wakeChrome(p, surface, 30)) << p.dump();
    ASSERT_TRUE(p.click("playerMinimize")) << p.dump();
    ASSERT_TRUE(waitForListRow(p, "Loopback One", &one)) << p.dump();

    // The docked channel, chosen again, comes back with its picture.
    ASSERT_TRUE(waitForListRow(p, "Loopback Two", &two)) << p.dump();
    ASSERT_TRUE(p.input().click(two));
    ASSERT_TRUE(waitForPlaying(p, "Loopback Two")) << p.dump();
    ASSERT_TRUE(p.waitForItem("playerVideoSurface", named("playerVideoSurface"), &surface)) << p.dump();
    EXPECT_TRUE(pictureIsDrawn(p, rectOf(surface), &seen))
        << "video area after docking: mean brightness " << seen.brightness << ", " << seen.colours << " colours\n"
        << p.dump();
    ASSERT_TRUE(wakeChrome(p, surface, 30)) << p.dump();
    ASSERT_TRUE(p.click("playerMinimize")) << p.dump();
    ASSERT_TRUE(waitForListRow(p, "Loopback One", &one)) << p.dump();

    // Nothing the probe reported carried the playlist's credential.
    EXPECT_FALSE(p.probe().seen().contains(secret.toUtf8()));
    EXPECT_TRUE(p.running()) << "the program ended";
}
