#include "program_support.h"
#include "support/generated_media.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

QJsonObject engineState(DrivenProgram &p) {
    const auto s = p.stateOf("playerChrome");
    return s ? s->value("playback").toObject().value("engine").toObject() : QJsonObject();
}

// Makes a 120-second stream with Japanese sound first, then English, and
// English and French subtitles, served with a playlist of one channel.
bool makeSubsChannel(GeneratedMedia &media) {
    media.writeText(QStringLiteral("en.srt"), "1\n00:00:00,000 --> 00:10:00,000\nHello there\n");
    media.writeText(QStringLiteral("fr.srt"), "1\n00:00:00,000 --> 00:10:00,000\nBonjour\n");
    const QString dir = media.dir.path();
    if (!media.make(
            QStringLiteral("live/subs"),
            {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i", "sine=frequency=440",
             "-f", "lavfi", "-i", "sine=frequency=660", "-i", dir + "/en.srt", "-i", dir + "/fr.srt", "-t", "120",
             "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:s", "-map", "4:s", "-c:v", "libx264", "-preset",
             "ultrafast", "-c:a", "aac", "-c:s", "srt", "-metadata:s:a:0", "language=jpn", "-metadata:s:a:1",
             "language=eng", "-metadata:s:s:0", "language=eng", "-metadata:s:s:1", "language=fre",
             "-disposition:s:0", "0", "-disposition:s:1", "0", "-f", "matroska"}))
        return false;
    media.serve();
    const QByteArray playlist = "#EXTM3U\n#EXTINF:-1 tvg-id=\"subs\" group-title=\"Loopback\",Loopback Subs\n" +
                                media.server.url("/live/subs").toUtf8() + "\n";
    media.server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));
    return true;
}

// From the welcome screen: adds the playlist and waits for the channel's row.
bool addPlaylistAndFindTheChannel(DrivenProgram &p, GeneratedMedia &media, QJsonObject *row) {
    return p.waitForItem("welcomeAddSource", named("welcomeAddSource")) && p.waitForWindow() &&
           p.input().resizeWindow(p.windowId(), 1280, 720) && p.click("welcomeAddSource") &&
           p.click("typeTile:m3u") && p.typeInto("nameField", "Loopback TV") &&
           p.typeInto("playlistField:input", media.server.url("/lists/tv.m3u")) && p.click("saveButton") &&
           p.click("railItem:", [](const QJsonObject &i) { return i.value("label").toString() == u"TV"; }) &&
           p.waitForRoute("/tv") && p.click("tvTab:1") && p.waitForRoute("/tv") &&
           p.waitForItem(
               "tvChannelRow:", [](const QJsonObject &r) { return textsOf(r).contains("Loopback Subs"); }, row);
}

bool tracksAre(DrivenProgram &p, const QString &audio, const QString &subtitle) {
    return pollUntil([&] {
        const QJsonObject engine = engineState(p);
        return engine.value("audioTrack").toString() == audio && engine.value("subtitleTrack").toString() == subtitle;
    });
}

bool panelOpen(DrivenProgram &p) {
    const auto s = p.stateOf("playerSettingsPanel");
    return s && !itemsOf(*s).isEmpty();
}

// The place of the first item that matches among those named `prefix`…,
// top to bottom; -1 when none matches.
int placeOf(DrivenProgram &p, const QString &prefix, const ItemMatch &match) {
    const auto s = p.stateOf(prefix);
    if (!s)
        return -1;
    QList<QJsonObject> items = itemsOf(*s);
    std::sort(items.begin(), items.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value("screenY").toInt() < b.value("screenY").toInt();
    });
    for (qsizetype i = 0; i < items.size(); ++i)
        if (match(items[i]))
            return int(i);
    return -1;
}

ItemMatch choiceShowing(const QString &text) {
    return [text](const QJsonObject &item) { return textsOf(item).contains(text); };
}

} // namespace

// A channel whose stream carries Japanese sound first and English and French
// subtitles: the player shows the English subtitles by itself (the profile's
// "auto" setting on an English interface) in the profile's caption look.
TEST(Program, PlaysAStreamWithTheSubtitlesTheProfileAsksFor) {
    GeneratedMedia media;
    ASSERT_TRUE(makeSubsChannel(media)) << media.error.toStdString();
    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    QJsonObject row;
    ASSERT_TRUE(addPlaylistAndFindTheChannel(p, media, &row)) << p.dump();
    ASSERT_TRUE(p.input().click(row));

    // Japanese sound plays; the English subtitle track is on, styled in the
    // profile's look (the default look's font).
    ASSERT_TRUE(pollUntil([&] {
        const QJsonObject engine = engineState(p);
        return engine.value("subtitleTrack").toString() == u"1" &&
               engine.value("captions").toObject().value("sub-ass-override").toString() == u"force";
    })) << p.dump();
    const QJsonObject engine = engineState(p);
    EXPECT_EQ(engine.value("audioTrack").toString(), u"1");
    EXPECT_EQ(engine.value("captions").toObject().value("sub-font").toString(), u"Trebuchet MS");
}

// The player's settings panel: the top bar's button opens it over the
// picture, its subtitle and audio pages list the stream's tracks, a choice
// is what the player then plays, Escape steps back a page and then closes,
// and the picks hold when the channel is opened again. Grabs of the panel
// at both window sizes stay in the build tree (test-artefacts/track-picker).
TEST(Program, PicksSubtitlesAndSoundInThePlayersSettingsPanel) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    GeneratedMedia media;
    ASSERT_TRUE(makeSubsChannel(media)) << media.error.toStdString();
    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/track-picker");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());
    QJsonObject row;
    ASSERT_TRUE(addPlaylistAndFindTheChannel(p, media, &row)) << p.dump();
    ASSERT_TRUE(p.input().click(row));
    // The automatic choice: Japanese sound, English subtitles.
    ASSERT_TRUE(tracksAre(p, "1", "1")) << p.dump();

    const auto openPanel = [&] {
        QJsonObject surface;
        if (!p.waitForItem("playerVideoSurface", named("playerVideoSurface"), &surface))
            return false;
        const QString x = QString::number(surface.value("screenX").toInt() + 40);
        const QString y = QString::number(surface.value("screenY").toInt() + 40);
        return p.input().run({"mousemove", "--sync", x, y}) && p.click("playerSettingsButton") &&
               p.waitForItem("playerSettingsRow:subs", named("playerSettingsRow:subs"));
    };
    const auto shoot = [&](const QString &name, const QString &settled) {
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
            ASSERT_TRUE(image.save(QDir(artefacts).filePath(
                QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()))));
        }
    };

    // The root page names the current tracks.
    ASSERT_TRUE(openPanel()) << p.dump();
    QJsonObject value;
    ASSERT_TRUE(p.waitForItem("playerSettingsValue:subs", named("playerSettingsValue:subs"), &value)) << p.dump();
    EXPECT_EQ(value.value("text").toString(), u"English") << p.dump();
    shoot(QStringLiteral("root"), QStringLiteral("playerSettingsRow:subs"));

    // Escape on a page goes back to the root page, then closes the panel.
    ASSERT_TRUE(p.click("playerSettingsRow:subs")) << p.dump();
    ASSERT_TRUE(p.waitForItem("playerSettingsChoice:", choiceShowing(QStringLiteral("Fran\u00e7ais")))) << p.dump();
    shoot(QStringLiteral("subtitles"), QStringLiteral("playerSettingsChoice:0"));
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    ASSERT_TRUE(p.waitForItem("playerSettingsRow:subs", named("playerSettingsRow:subs"))) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    ASSERT_TRUE(pollUntil([&] { return !panelOpen(p); })) << p.dump();
    EXPECT_TRUE(p.stateOf("-")->value("route").toString().startsWith("/player"));

    // French subtitles, then the English sound.
    ASSERT_TRUE(openPanel()) << p.dump();
    ASSERT_TRUE(p.click("playerSettingsRow:subs")) << p.dump();
    ASSERT_TRUE(p.click("playerSettingsChoice:", choiceShowing(QStringLiteral("Fran\u00e7ais")))) << p.dump();
    ASSERT_TRUE(tracksAre(p, "1", "2")) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return !panelOpen(p); })) << p.dump();
    ASSERT_TRUE(openPanel()) << p.dump();
    ASSERT_TRUE(p.click("playerSettingsRow:audio")) << p.dump();
    ASSERT_TRUE(p.click("playerSettingsChoice:", choiceShowing(QStringLiteral("English")))) << p.dump();
    ASSERT_TRUE(tracksAre(p, "2", "2")) << p.dump();

    // By keys alone: S opens the panel, the arrows walk to the subtitles row
    // and on from the checked choice to the English subtitles, Return takes each.
    ASSERT_TRUE(pollUntil([&] { return !panelOpen(p); })) << p.dump();
    const auto press = [&](const QString &key, int times) {
        for (int i = 0; i < times; ++i)
            if (!p.input().run({"key", key}))
                return false;
        return true;
    };
    ASSERT_TRUE(press(QStringLiteral("s"), 1));
    ASSERT_TRUE(p.waitForItem("playerSettingsRow:subs", named("playerSettingsRow:subs"))) << p.dump();
    const int subsRow = placeOf(p, QStringLiteral("playerSettingsRow:"), named(QStringLiteral("playerSettingsRow:subs")));
    ASSERT_GE(subsRow, 0) << p.dump();
    // Each key waits for the row it keyed, so a busy machine cannot run ahead.
    const auto keyedAt = [&](const QString &prefix, int place) {
        return pollUntil([&] {
            return placeOf(p, prefix, [](const QJsonObject &item) { return item.value("selected").toBool(); }) ==
                   place;
        });
    };
    ASSERT_TRUE(keyedAt(QStringLiteral("playerSettingsRow:"), 0)) << p.dump();
    for (int place = 1; place <= subsRow; ++place) {
        ASSERT_TRUE(press(QStringLiteral("Down"), 1));
        ASSERT_TRUE(keyedAt(QStringLiteral("playerSettingsRow:"), place)) << p.dump();
    }
    ASSERT_TRUE(press(QStringLiteral("Return"), 1));
    QJsonObject french;
    QJsonObject english;
    ASSERT_TRUE(p.waitForItem("playerSettingsChoice:", choiceShowing(QStringLiteral("Fran\u00e7ais")), &french)) << p.dump();
    ASSERT_TRUE(p.waitForItem("playerSettingsChoice:", choiceShowing(QStringLiteral("English")), &english)) << p.dump();
    const auto indexOf = [](const QJsonObject &item) { return item.value("name").toString().section(u':', 1).toInt(); };
    // The page opens keyed on its checked choice, French.
    ASSERT_TRUE(keyedAt(QStringLiteral("playerSettingsChoice:"), indexOf(french))) << p.dump();
    const int steps = indexOf(english) - indexOf(french);
    for (int step = 1; step <= std::abs(steps); ++step) {
        ASSERT_TRUE(press(steps > 0 ? QStringLiteral("Down") : QStringLiteral("Up"), 1));
        ASSERT_TRUE(keyedAt(QStringLiteral("playerSettingsChoice:"), indexOf(french) + (steps > 0 ? step : -step)))
            << p.dump();
    }
    ASSERT_TRUE(press(QStringLiteral("Return"), 1));
    ASSERT_TRUE(tracksAre(p, "2", "1")) << p.dump();

    // Left and opened again: the picks hold.
    ASSERT_TRUE(pollUntil([&] { return !panelOpen(p); })) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    ASSERT_TRUE(p.waitForRoute("/tv")) << p.dump();
    ASSERT_TRUE(p.waitForItem(
        "tvChannelRow:", [](const QJsonObject &r) { return textsOf(r).contains("Loopback Subs"); }, &row))
        << p.dump();
    ASSERT_TRUE(p.input().click(row));
    ASSERT_TRUE(pollUntil([&] {
        const QJsonObject engine = engineState(p);
        return engine.value("positionMs").toDouble() > 500;
    })) << p.dump();
    EXPECT_TRUE(tracksAre(p, "2", "1")) << p.dump();
    EXPECT_TRUE(p.running()) << "the program ended";
}

namespace {

// A channel whose address is an HLS master of three variants (640x360,
// 320x180, 160x90, each with its sound) made by ffmpeg.
bool makeMasterChannel(GeneratedMedia &media) {
    if (!media.make(QStringLiteral("hls/v%v/index.m3u8"),
                    {"-f", "lavfi", "-i", "testsrc=size=640x360:rate=10", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=44100", "-t", "120", "-filter_complex",
                     "[0:v]split=3[a][b][c];[b]scale=320:180[b2];[c]scale=160:90[c2]", "-map", "[a]", "-map", "[b2]",
                     "-map", "[c2]", "-map", "1:a", "-map", "1:a", "-map", "1:a", "-b:v:0", "800k", "-b:v:1", "400k",
                     "-b:v:2", "200k", "-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-c:a", "aac", "-b:a",
                     "64k", "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod", "-master_pl_name",
                     "master.m3u8", "-var_stream_map", "v:0,a:0 v:1,a:1 v:2,a:2", "-hls_segment_filename",
                     media.dir.filePath(QStringLiteral("hls/v%v/seg%d.ts"))}))
        return false;
    media.serve();
    const QByteArray playlist = "#EXTM3U\n#EXTINF:-1 tvg-id=\"subs\" group-title=\"Loopback\",Loopback Subs\n" +
                                media.server.url("/hls/master.m3u8").toUtf8() + "\n";
    media.server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));
    return true;
}

} // namespace

// A channel on an HLS master: the settings panel's Adaptive quality row reads
// Auto, its page lists the variants best first under its help text, a choice
// switches the picture in place on the playing master and the row then names
// it. Grabs of the page at both window sizes stay in the build tree
// (test-artefacts/video-quality).
TEST(Program, LocksAnHlsVariantInThePlayersSettingsPanel) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    GeneratedMedia media;
    ASSERT_TRUE(makeMasterChannel(media)) << media.error.toStdString();
    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/video-quality");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());
    QJsonObject row;
    ASSERT_TRUE(addPlaylistAndFindTheChannel(p, media, &row)) << p.dump();
    ASSERT_TRUE(p.input().click(row));
    ASSERT_TRUE(pollUntil([&] { return engineState(p).value("positionMs").toDouble() > 0; })) << p.dump();

    const auto openPanel = [&] {
        QJsonObject surface;
        if (!p.waitForItem("playerVideoSurface", named("playerVideoSurface"), &surface))
            return false;
        const QString x = QString::number(surface.value("screenX").toInt() + 40);
        const QString y = QString::number(surface.value("screenY").toInt() + 40);
        return p.input().run({"mousemove", "--sync", x, y}) && p.click("playerSettingsButton") &&
               p.waitForItem("playerSettingsRow:video", named("playerSettingsRow:video"));
    };
    ASSERT_TRUE(openPanel()) << p.dump();
    QJsonObject value;
    ASSERT_TRUE(p.waitForItem("playerSettingsValue:video", named("playerSettingsValue:video"), &value)) << p.dump();
    EXPECT_EQ(value.value("text").toString(), u"Auto") << p.dump();
    ASSERT_TRUE(p.click("playerSettingsRow:video")) << p.dump();
    ASSERT_TRUE(p.waitForItem("playerSettingsHint", [](const QJsonObject &item) {
        return item.value("text").toString() == u"Lock an HLS/DASH rendition, or Auto to adapt.";
    })) << p.dump();
    ASSERT_TRUE(p.waitForItem("playerSettingsChoice:", choiceShowing(QStringLiteral("180p \u00b7 510 kbps")))) << p.dump();
    ASSERT_TRUE(p.waitForItem("playerSettingsChoice:0", choiceShowing(QStringLiteral("Auto")))) << p.dump();
    ASSERT_TRUE(p.waitForItem("playerSettingsChoice:1", choiceShowing(QStringLiteral("360p \u00b7 950 kbps")))) << p.dump();
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        ASSERT_TRUE(pollUntil([&] {
            const auto s = p.stateOf(QStringLiteral("-"));
            const QJsonObject w = s ? s->value("window").toObject() : QJsonObject();
            return w.value("width").toInt() == size.width() && w.value("height").toInt() == size.height();
        }));
        ASSERT_TRUE(p.waitForItem("playerSettingsChoice:3", named("playerSettingsChoice:3"))) << p.dump();
        const QImage image(p.grab());
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(
            QDir(artefacts).filePath(QStringLiteral("video-%1x%2.png").arg(size.width()).arg(size.height()))));
    }

    // The 180p variant is the master's second video track.
    ASSERT_TRUE(p.click("playerSettingsChoice:", choiceShowing(QStringLiteral("180p \u00b7 510 kbps")))) << p.dump();
    ASSERT_TRUE(pollUntil([&] {
        const QJsonObject engine = engineState(p);
        return engine.value("vid").toString() == u"2" && engine.value("videoHeight").toInt() == 180;
    })) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return !panelOpen(p); })) << p.dump();
    ASSERT_TRUE(openPanel()) << p.dump();
    ASSERT_TRUE(p.waitForItem("playerSettingsValue:video", [](const QJsonObject &item) {
        return item.value("text").toString() == u"180p \u00b7 510 kbps";
    })) << p.dump();
    EXPECT_TRUE(p.running()) << "the program ended";
}

namespace {

// A channel on a loopback HLS playlist whose segments carry two sound
// tracks, Japanese first and English second.
bool makeTwoSoundHlsChannel(GeneratedMedia &media) {
    if (!media.make(QStringLiteral("hls2/index.m3u8"),
                    {"-f", "lavfi", "-i", "testsrc=size=320x180:rate=10", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=44100", "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=44100",
                     "-t", "120", "-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "libx264", "-preset",
                     "ultrafast", "-g", "10", "-c:a", "aac", "-b:a", "64k", "-metadata:s:a:0", "language=jpn",
                     "-metadata:s:a:1", "language=eng", "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod",
                     "-hls_segment_filename", media.dir.filePath(QStringLiteral("hls2/seg%d.ts"))}))
        return false;
    media.serve();
    const QByteArray playlist = "#EXTM3U\n#EXTINF:-1 tvg-id=\"subs\" group-title=\"Loopback\",Loopback Subs\n" +
                                media.server.url("/hls2/index.m3u8").toUtf8() + "\n";
    media.server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));
    return true;
}

} // namespace

// A loopback HLS stream of two sound tracks: the mouse opens the settings
// panel, its audio page and the second track, which the player then plays.
// Grabs of the side panel at both window sizes, and of the bottom sheet of a
// narrow window, stay in the build tree (test-artefacts/hls-audio).
TEST(Program, PicksTheSecondSoundTrackOfAnHlsStreamWithTheMouse) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    GeneratedMedia media;
    ASSERT_TRUE(makeTwoSoundHlsChannel(media)) << media.error.toStdString();
    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/hls-audio");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());
    QJsonObject row;
    ASSERT_TRUE(addPlaylistAndFindTheChannel(p, media, &row)) << p.dump();
    ASSERT_TRUE(p.input().click(row));
    ASSERT_TRUE(pollUntil([&] {
        const QJsonObject engine = engineState(p);
        return engine.value("positionMs").toDouble() > 0 && engine.value("audioTrack").toString() == u"1";
    })) << p.dump();

    const auto openPanel = [&] {
        QJsonObject surface;
        if (!p.waitForItem("playerVideoSurface", named("playerVideoSurface"), &surface))
            return false;
        const QString x = QString::number(surface.value("screenX").toInt() + 40);
        const QString y = QString::number(surface.value("screenY").toInt() + 40);
        return p.input().run({"mousemove", "--sync", x, y}) && p.click("playerSettingsButton") &&
               p.waitForItem("playerSettingsRow:audio", named("playerSettingsRow:audio"));
    };
    const auto shoot = [&](const QString &name, const QSize size,
                           const QString &settled = QStringLiteral("playerSettingsRow:audio")) {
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
        ASSERT_TRUE(image.save(QDir(artefacts).filePath(
            QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()))));
    };

    // The side panel at the stage's right edge, 300 to 360 wide, full height.
    const auto sidePanelAt = [&](int windowHeight) {
        return p.waitForItem("playerSettingsSurface", [windowHeight](const QJsonObject &item) {
            const double width = item.value("width").toDouble();
            return width >= 300 && width <= 360 && item.value("height").toInt() == windowHeight &&
                   item.value("y").toInt() == 0;
        });
    };
    ASSERT_TRUE(openPanel()) << p.dump();
    shoot(QStringLiteral("root"), QSize(1280, 720));
    ASSERT_TRUE(sidePanelAt(720)) << p.dump();
    shoot(QStringLiteral("root"), QSize(1920, 1080));
    ASSERT_TRUE(sidePanelAt(1080)) << p.dump();
    // A stage under 560 wide gets the bottom sheet, on the lower half.
    shoot(QStringLiteral("sheet"), QSize(800, 720));
    ASSERT_TRUE(p.waitForItem("playerSettingsSurface", [](const QJsonObject &item) {
        return item.value("y").toInt() > 0 && item.value("width").toDouble() < 560;
    })) << p.dump();
    shoot(QStringLiteral("root"), QSize(1280, 720));

    // The stream's tracks carry no language: the second is "Track 2".
    ASSERT_TRUE(p.click("playerSettingsRow:audio")) << p.dump();
    ASSERT_TRUE(p.waitForItem("playerSettingsChoice:1", choiceShowing(QStringLiteral("Track 2")))) << p.dump();
    shoot(QStringLiteral("audio"), QSize(1280, 720), QStringLiteral("playerSettingsChoice:1"));
    ASSERT_TRUE(p.click("playerSettingsChoice:1", choiceShowing(QStringLiteral("Track 2")))) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return engineState(p).value("audioTrack").toString() == u"2"; })) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return !panelOpen(p); })) << p.dump();

    // The row names the new track.
    ASSERT_TRUE(openPanel()) << p.dump();
    ASSERT_TRUE(p.waitForItem("playerSettingsValue:audio", [](const QJsonObject &item) {
        return item.value("text").toString() == u"Track 2";
    })) << p.dump();

    // The volume boost page: its slider between Off and 300%.
    ASSERT_TRUE(p.click("playerSettingsRow:boost")) << p.dump();
    ASSERT_TRUE(p.waitForItem("playerSettingsBoostValue", [](const QJsonObject &item) {
        return item.value("text").toString() == u"Off";
    })) << p.dump();
    shoot(QStringLiteral("boost"), QSize(1280, 720), QStringLiteral("playerSettingsBoostSlider"));
    EXPECT_TRUE(p.running()) << "the program ended";
}

// The settings panel's External player row: the panel closes, the playback
// pauses and the program that KIVO_OPEN_WITH names gets a playlist of the
// channel's address as its one argument.
TEST(Program, HandsThePlayingChannelToTheExternalPlayerFromTheSettingsPanel) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    GeneratedMedia media;
    ASSERT_TRUE(makeSubsChannel(media)) << media.error.toStdString();
    TempDir home;
    TempDir tools;
    const QString record = tools.filePath("arguments.txt");
    const QString chooser = tools.write(
        "chooser.sh", QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.part'\n"
                                     "mv '%1.part' '%1'\n")
                          .arg(record)
                          .toUtf8());
    QFile::setPermissions(chooser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    p.extraEnvironment.insert(QStringLiteral("KIVO_OPEN_WITH"), chooser);
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    QJsonObject row;
    ASSERT_TRUE(addPlaylistAndFindTheChannel(p, media, &row)) << p.dump();
    ASSERT_TRUE(p.input().click(row));
    ASSERT_TRUE(pollUntil([&] { return engineState(p).value("playing").toBool(); }, 20'000)) << p.dump();

    QJsonObject surface;
    ASSERT_TRUE(p.waitForItem("playerVideoSurface", named("playerVideoSurface"), &surface)) << p.dump();
    const QString x = QString::number(surface.value("screenX").toInt() + 40);
    const QString y = QString::number(surface.value("screenY").toInt() + 40);
    ASSERT_TRUE(p.input().run({"mousemove", "--sync", x, y}));
    ASSERT_TRUE(p.click("playerSettingsButton")) << p.dump();
    ASSERT_TRUE(p.waitForItem("playerSettingsRow:externalPlayer", named("playerSettingsRow:externalPlayer"))) << p.dump();
    // Grabs of the root page with the row stay in the build tree
    // (test-artefacts/external-player).
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/external-player");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        ASSERT_TRUE(pollUntil([&] {
            const auto s = p.stateOf(QStringLiteral("-"));
            const QJsonObject w = s ? s->value("window").toObject() : QJsonObject();
            return w.value("width").toInt() == size.width() && w.value("height").toInt() == size.height();
        }));
        ASSERT_TRUE(p.waitForItem("playerSettingsRow:externalPlayer", named("playerSettingsRow:externalPlayer")));
        const QImage image(p.grab());
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(
            QDir(artefacts).filePath(QStringLiteral("root-%1x%2.png").arg(size.width()).arg(size.height()))));
    }
    ASSERT_TRUE(p.click("playerSettingsRow:externalPlayer")) << p.dump();

    ASSERT_TRUE(pollUntil([&] { return QFile::exists(record); }, 20'000)) << p.dump();
    const QStringList arguments = QString::fromUtf8(readFileBytes(record)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(arguments.size(), 1) << arguments.join(" | ").toStdString();
    EXPECT_EQ(readFileBytes(arguments.front()),
              "#EXTM3U\n#EXTINF:-1,Loopback Subs\n" + media.server.url("/live/subs").toUtf8() + "\n");
    EXPECT_TRUE(pollUntil([&] { return !panelOpen(p); })) << p.dump();
    EXPECT_TRUE(pollUntil([&] { return engineState(p).value("playing") == QJsonValue(false); }, 20'000))
        << p.dump();
    EXPECT_TRUE(p.stateOf("-")->value("route").toString().startsWith("/player"));
    EXPECT_TRUE(p.running()) << "the program ended";
}
