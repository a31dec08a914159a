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

QJsonObject miniPlaybackOf(DrivenProgram &p) {
    const auto s = p.stateOf("miniPlayer");
    return s ? s->value("playback").toObject() : QJsonObject();
}

double miniPositionOf(DrivenProgram &p) {
    return miniPlaybackOf(p).value("engine").toObject().value("positionMs").toDouble();
}

// The engine plays on: its position passes `after` by two seconds.
bool miniPlaysOnFrom(DrivenProgram &p, double after) {
    return pollUntil([&] { return miniPositionOf(p) > after + 2000; }, 60'000);
}

// The shown bar (the one whose page is on screen).
bool miniShownBar(DrivenProgram &p, QJsonObject *bar) {
    return p.waitForItem("miniPlayer", named("miniPlayer"), bar);
}

std::optional<QJsonObject> miniItem(DrivenProgram &p, const QString &name) {
    const auto s = p.stateOf(name);
    if (s)
        for (const QJsonObject &i : itemsOf(*s))
            if (i.value("name").toString() == name && i.value("visible").toBool())
                return i;
    return std::nullopt;
}

} // namespace

// A channel left with Escape keeps playing in the mini player under the TV
// tab and over the sources page; a click on the bar brings the same playback
// back to the player, and the bar's close stops it (the engine goes idle).
// The engine is the same throughout and its position runs on. Grabs of the
// bar at 1280x720 and 1920x1080 stay in the build tree
// (test-artefacts/mini-player).
TEST(Program, ALeftChannelPlaysOnInTheMiniPlayerComesBackAndCloses) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    GeneratedMedia media;
    ASSERT_TRUE(
        media.make("live/channel.ts", {"-f",      "lavfi",     "-i",   "testsrc=size=320x180:rate=10",
                                       "-f",      "lavfi",     "-i",   "sine=frequency=440:sample_rate=44100",
                                       "-t",      "600",       "-c:v", "libx264",
                                       "-preset", "ultrafast", "-g",   "10",
                                       "-c:a",    "aac",       "-f",   "mpegts"}))
        << media.error.toStdString();
    media.serve();
    const QByteArray playlist =
        "#EXTM3U\n#EXTINF:-1 tvg-id=\"mini\" group-title=\"Loopback\",Loopback Mini\n" +
        media.server.url("/live/channel.ts").toUtf8() + "\n";
    media.server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/mini-player");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(addPlaylistAndOpenTv(p, media.server.url("/lists/tv.m3u"))) << p.dump();
    ASSERT_TRUE(p.click("tvTab:1")) << p.dump();
    QJsonObject row;
    const auto isChannel = [](const QJsonObject &r) { return textsOf(r).contains("Loopback Mini"); };
    // A click that a busy window missed is made again.
    ASSERT_TRUE(pollUntil(
        [&] {
            return p.waitForItem("tvChannelRow:", isChannel, &row, 2000) && p.input().click(row) &&
                   p.waitForRoute("/player", 5000);
        },
        60'000))
        << p.dump();
    ASSERT_TRUE(pollUntil(
        [&] {
            const QJsonObject engine = miniPlaybackOf(p).value("engine").toObject();
            return engine.value("playing").toBool() && engine.value("positionMs").toDouble() > 2000;
        },
        60'000))
        << p.dump();
    const int revision = miniPlaybackOf(p).value("engineRevision").toInt();
    ASSERT_GT(revision, 0);

    // Escape leaves the player: the channel goes on in the TV tab's bar.
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("-");
        return s && s->value("route").toString() == u"/tv" &&
               s->value("playback").toObject().value("minimized").toBool();
    })) << p.dump();
    QJsonObject bar;
    ASSERT_TRUE(miniShownBar(p, &bar)) << p.dump();
    ASSERT_TRUE(p.waitForItem("miniPlayerTitle", [](const QJsonObject &i) {
        return i.value("name").toString() == u"miniPlayerTitle" &&
               i.value("text").toString() == u"Loopback Mini";
    })) << p.dump();
    EXPECT_TRUE(miniPlaysOnFrom(p, miniPositionOf(p))) << p.dump();
    EXPECT_EQ(miniPlaybackOf(p).value("engineRevision").toInt(), revision);
    EXPECT_FALSE(miniPlaybackOf(p).value("surfaceClaimed").toBool());

    // The bar at both sizes, on the tab page and over the sources page: along
    // the window's bottom, beside the rail, its texts and buttons inside it,
    // with the picture in its thumbnail.
    const auto checkBar = [&](const QString &page, QSize size) {
        SCOPED_TRACE(page.toStdString() + " " + std::to_string(size.width()));
        QJsonObject shown;
        ASSERT_TRUE(pollUntil([&] {
            return miniShownBar(p, &shown) && rectOf(shown).bottom() + 1 == size.height() &&
                   rectOf(shown).height() == 66;
        })) << p.dump();
        const QRect face = rectOf(shown);
        for (const QString &part : {QStringLiteral("miniPlayerTitle"), QStringLiteral("miniPlayerSubtitle"),
                                    QStringLiteral("miniPlayerPlayPause"), QStringLiteral("miniPlayerClose"),
                                    QStringLiteral("miniPlayerThumb")}) {
            const auto i = miniItem(p, part);
            ASSERT_TRUE(i) << part.toStdString() << p.dump();
            EXPECT_TRUE(face.contains(rectOf(*i))) << part.toStdString();
        }
        const QRect title = rectOf(*miniItem(p, "miniPlayerTitle"));
        EXPECT_LT(title.right(), rectOf(*miniItem(p, "miniPlayerPlayPause")).left())
            << "title under the buttons";
        if (page == u"tv") {
            const auto rail = miniItem(p, "railNav");
            ASSERT_TRUE(rail);
            EXPECT_GE(face.left(), rectOf(*rail).right()) << "the bar runs beside the rail";
        }
        AreaLook picture;
        EXPECT_TRUE(pictureIsDrawn(p, rectOf(*miniItem(p, "miniPlayerThumb")), &picture))
            << picture.brightness << " " << picture.colours;
        const QImage grab(p.grab());
        ASSERT_FALSE(grab.isNull());
        ASSERT_EQ(grab.size(), size);
        // The bar's face is the theme's dark raised surface, its title light.
        const QColor faceColour = grab.pixelColor(face.right() - 2, face.top() + 30);
        EXPECT_LT(std::max({faceColour.red(), faceColour.green(), faceColour.blue()}), 60);
        int brightest = 0;
        for (int y = title.top(); y <= title.bottom(); ++y)
            for (int x = title.left(); x <= std::min(title.right(), title.left() + 80); ++x) {
                const QColor c = grab.pixelColor(x, y);
                brightest = std::max({brightest, c.red(), c.green(), c.blue()});
            }
        EXPECT_GT(brightest, 200) << "the title is drawn light on the bar";
        ASSERT_TRUE(grab.save(QDir(artefacts).filePath(
            QStringLiteral("mini-%1-%2x%3.png").arg(page).arg(size.width()).arg(size.height()))));
    };
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        checkBar(QStringLiteral("tv"), size);
    }

    ASSERT_TRUE(p.click("railLink:/sources")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/sources")) << p.dump();
    for (const QSize size : {QSize(1920, 1080), QSize(1280, 720)}) {
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        checkBar(QStringLiteral("sources"), size);
    }

    // A click on the bar brings the same playback back in full view.
    const double beforeRestore = miniPositionOf(p);
    ASSERT_TRUE(miniShownBar(p, &bar)) << p.dump();
    ASSERT_TRUE(p.click("miniPlayerTitle")) << p.dump();
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("-");
        return s && s->value("route").toString().startsWith("/player") &&
               s->value("playback").toObject().value("expanded").toBool();
    })) << p.dump();
    EXPECT_TRUE(miniPlaysOnFrom(p, beforeRestore)) << p.dump();
    EXPECT_EQ(miniPlaybackOf(p).value("engineRevision").toInt(), revision);
    EXPECT_TRUE(miniPlaybackOf(p).value("surfaceClaimed").toBool());

    // Left again, the bar's close stops the sound: the engine goes idle.
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("-");
        return s && s->value("route").toString() == u"/sources" &&
               s->value("playback").toObject().value("minimized").toBool();
    })) << p.dump();
    ASSERT_TRUE(p.click("miniPlayerClose")) << p.dump();
    ASSERT_TRUE(pollUntil([&] {
        const QJsonObject playback = miniPlaybackOf(p);
        return playback.value("title").toString().isEmpty() && !playback.value("playing").toBool() &&
               !playback.value("engine").toObject().value("present").toBool();
    })) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return !miniItem(p, "miniPlayer"); })) << p.dump();
    EXPECT_EQ(p.stateOf("-")->value("route").toString(), QStringLiteral("/sources"));
    EXPECT_TRUE(p.running());
}

} // namespace kivo::test
