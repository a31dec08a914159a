#include "program_support.h"
#include "support/generated_media.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

// In the helpers' namespace, so that their names win over those of other
// program tests compiled in the same batch.
namespace kivo::test {
namespace {

QJsonObject dvrPlaybackOf(DrivenProgram &p) {
    const auto s = p.stateOf("playerChrome");
    return s ? s->value("playback").toObject() : QJsonObject();
}

QJsonObject dvrStateOf(DrivenProgram &p) {
    return dvrPlaybackOf(p).value("dvr").toObject();
}

std::optional<QJsonObject> dvrItem(DrivenProgram &p, const QString &name) {
    const auto s = p.stateOf(name);
    if (s)
        for (const QJsonObject &i : itemsOf(*s))
            if (i.value("name").toString() == name)
                return i;
    return std::nullopt;
}

// The colour of an item's face in a grab, beside its text.
QColor dvrColourAt(const QImage &image, const QJsonObject &item) {
    const QRect r = rectOf(item);
    return image.pixelColor(QPoint(r.left() + 5, r.center().y()));
}

bool greenish(const QColor &c) {
    return c.green() > 150 && c.red() < 110 && c.blue() < 140;
}

} // namespace

// A live channel whose HLS playlist keeps a 90-second window: the player's
// timeline shows the DVR state with a green live chip at the edge, a press of
// the left arrow goes back into the window (the chip turns plain and the
// label shows the delay), and the live chip returns to the edge. Grabs at
// 1280x720 and 1920x1080 stay in the build tree (test-artefacts/live-dvr).
TEST(Program, ALiveWindowGoesBackAndReturnsToLiveThroughThePlayersTimeline) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    GeneratedMedia media;
    ASSERT_TRUE(media.make("window/live.m3u8",
                           {"-f", "lavfi", "-i", "testsrc=size=320x180:rate=10", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=44100", "-t", "120", "-c:v", "libx264", "-preset",
                            "ultrafast", "-g", "10", "-c:a", "aac", "-f", "hls", "-hls_flags", "omit_endlist",
                            "-hls_time", "2", "-hls_list_size", "45", "-hls_segment_filename",
                            media.dir.filePath("window") + "/seg%d.ts"}))
        << media.error.toStdString();
    media.serve();
    const QByteArray playlist = "#EXTM3U\n#EXTINF:-1 tvg-id=\"window\" group-title=\"Loopback\",Loopback Window\n" +
                                media.server.url("/window/live.m3u8").toUtf8() + "\n";
    media.server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/live-dvr");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(addPlaylistAndOpenTv(p, media.server.url("/lists/tv.m3u"))) << p.dump();
    ASSERT_TRUE(p.click("tvTab:1")) << p.dump();
    QJsonObject row;
    ASSERT_TRUE(p.waitForItem(
        "tvChannelRow:", [](const QJsonObject &r) { return textsOf(r).contains("Loopback Window"); }, &row))
        << p.dump();
    // A click that a busy window missed is made again.
    ASSERT_TRUE(pollUntil([&] {
        return p.waitForItem(
                   "tvChannelRow:", [](const QJsonObject &r) { return textsOf(r).contains("Loopback Window"); },
                   &row, 2000) &&
               p.input().click(row) && p.waitForRoute("/player", 5000);
    }, 60'000)) << p.dump();

    // It plays at the live edge of a window the timeline can go back in.
    ASSERT_TRUE(pollUntil([&] {
        const QJsonObject dvr = dvrStateOf(p);
        return dvr.value("canLiveDvr").toBool() && dvr.value("atLiveEdge").toBool() &&
               dvr.value("windowMs").toDouble() > 85'000 &&
               dvrPlaybackOf(p).value("engine").toObject().value("positionMs").toDouble() > 80'000;
    }, 60'000)) << p.dump();
    QJsonObject surface;
    ASSERT_TRUE(p.waitForItem("playerVideoSurface", named("playerVideoSurface"), &surface)) << p.dump();
    const QString overX = QString::number(surface.value("screenX").toInt() + 40);
    const QString overY = QString::number(surface.value("screenY").toInt() + 40);
    const auto wake = [&](int nudge) {
        return p.input().run({"mousemove", "--sync", QString::number(overX.toInt() + nudge), overY}) &&
               pollUntil([&] {
                   const auto chip = dvrItem(p, "playerLiveChip");
                   return chip && chip->value("visible").toBool();
               }, 20'000);
    };

    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        ASSERT_TRUE(pollUntil([&] {
            // Across the picture, which stands beside the browse panel.
            const auto bar = dvrItem(p, "playerBottomBar");
            const auto video = dvrItem(p, "playerVideoStack");
            return wake(size.width() % 7) && bar && video && rectOf(*video).right() > size.width() / 2 &&
                   rectOf(*bar).right() > rectOf(*video).right() - 40;
        })) << p.dump();

        // At the edge: the chip is green and the label offers the way back.
        std::optional<QJsonObject> chip;
        QImage edge;
        ASSERT_TRUE(pollUntil([&] {
            if (!wake(1))
                return false;
            chip = dvrItem(p, "playerLiveChip");
            edge = QImage(p.grab());
            return chip && greenish(dvrColourAt(edge, *chip));
        })) << p.dump();
        const auto label = dvrItem(p, "playerTimeLabel");
        ASSERT_TRUE(label);
        EXPECT_TRUE(label->value("text").toString().startsWith("DVR")) << label->value("text").toString().toStdString();
        ASSERT_TRUE(edge.save(QDir(artefacts).filePath(
            QStringLiteral("dvr-edge-%1x%2.png").arg(size.width()).arg(size.height()))));

        // Three presses of the left arrow go half a minute back.
        ASSERT_TRUE(p.input().run({"key", "Left", "key", "Left", "key", "Left"}));
        ASSERT_TRUE(pollUntil([&] {
            const QJsonObject dvr = dvrStateOf(p);
            return !dvr.value("atLiveEdge").toBool() && dvr.value("delayMs").toDouble() > 20'000 &&
                   !dvr.value("timeshift").toBool();
        }, 30'000)) << p.dump();
        QImage behind;
        ASSERT_TRUE(pollUntil([&] {
            if (!wake(2))
                return false;
            chip = dvrItem(p, "playerLiveChip");
            behind = QImage(p.grab());
            const auto l = dvrItem(p, "playerTimeLabel");
            return chip && !greenish(dvrColourAt(behind, *chip)) && l &&
                   l->value("text").toString().startsWith(QStringLiteral("-0:"));
        })) << p.dump();
        ASSERT_TRUE(behind.save(QDir(artefacts).filePath(
            QStringLiteral("dvr-behind-%1x%2.png").arg(size.width()).arg(size.height()))));

        // The live chip returns to the edge.
        ASSERT_TRUE(wake(3)) << p.dump();
        chip = dvrItem(p, "playerLiveChip");
        ASSERT_TRUE(chip);
        ASSERT_TRUE(p.input().click(*chip));
        ASSERT_TRUE(pollUntil([&] {
            const QJsonObject dvr = dvrStateOf(p);
            return dvr.value("atLiveEdge").toBool() && !dvr.value("busy").toBool();
        }, 30'000)) << p.dump();
        EXPECT_EQ(dvrPlaybackOf(p).value("error").toString(), QString());
    }
    EXPECT_TRUE(p.running());
}

} // namespace kivo::test
