#include "program_support.h"
#include "support/generated_media.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

// Named, so that these helpers stay apart from those of other program tests
// compiled in the same batch.
namespace settings_playback_program {

QJsonObject engineOf(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("-"));
    return s ? s->value("playback").toObject().value("engine").toObject() : QJsonObject();
}

QString playingTitle(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("-"));
    return s ? s->value("playback").toObject().value("title").toString() : QString();
}

// A profile preference the program saved, by the end of its key.
QJsonValue savedValue(const TempDir &home, const QString &suffix) {
    QFile file(QDir(home.filePath(QStringLiteral("xdg_data_home"))).filePath(QStringLiteral("Kivo/preferences.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject values = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = values.begin(); it != values.end(); ++it)
        if (it.key().endsWith(suffix))
            return it.value();
    return {};
}

// The download settings JSON as saved (it is stored as a JSON text).
QJsonObject savedDownloads(const TempDir &home) {
    const QJsonValue v = savedValue(home, QStringLiteral("download_settings"));
    return v.isObject() ? v.toObject() : QJsonDocument::fromJson(v.toString().toUtf8()).object();
}

ItemMatch showing(const QString &name, const QString &text) {
    return [name, text](const QJsonObject &item) {
        return item.value("name").toString() == name &&
               (item.value("text").toString() == text || textsOf(item).contains(text));
    };
}

ItemMatch switchedTo(const QString &name, bool on) {
    return [name, on](const QJsonObject &item) {
        return item.value("name").toString() == name && item.value("selected").toBool() == on;
    };
}

// The window at `size`, once the probe reports it.
bool resized(DrivenProgram &p, QSize size) {
    return p.input().resizeWindow(p.windowId(), size.width(), size.height()) && pollUntil([&] {
               const auto s = p.stateOf(QStringLiteral("-"));
               const QJsonObject w = s ? s->value("window").toObject() : QJsonObject();
               return w.value("width").toInt() == size.width() && w.value("height").toInt() == size.height();
           });
}

} // namespace settings_playback_program

using namespace settings_playback_program;

// A channel plays and is docked in the mini player; the rail's Settings opens
// the Playback tab, whose defaults show (no Wi-Fi switch on the desktop, 5
// and 10 minutes of padding). Minus stores 4 minutes, the stream quality
// sheet stores Medium, and the software decoder switch reopens the channel
// in libmpv with hwdec "no". Grabs of the tab and the sheet at 1280x720 and
// 1920x1080 stay in the build tree (test-artefacts/settings-playback).
TEST(Program, ChangesPlaybackSettingsAndReopensThePlayerWithTheSoftwareDecoder) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    GeneratedMedia media;
    ASSERT_TRUE(media.makeVideoHls(QStringLiteral("one/index.m3u8"), 600)) << media.error.toStdString();
    media.serve();
    const QByteArray playlist = "#EXTM3U\n#EXTINF:-1 tvg-id=\"one\" group-title=\"Loopback\",Loopback One\n" +
                                media.server.url("/one/index.m3u8").toUtf8() + "\n";
    media.server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/settings-playback");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());

    // The channel plays in hardware-or-fallback mode, then docks in the mini player.
    ASSERT_TRUE(addPlaylistAndOpenTv(p, media.server.url("/lists/tv.m3u"))) << p.dump();
    ASSERT_TRUE(p.click("tvTab:1")) << p.dump();
    QJsonObject row;
    ASSERT_TRUE(p.waitForItem("tvChannelRow:", [](const QJsonObject &r) { return textsOf(r).contains("Loopback One"); },
                              &row))
        << p.dump();
    ASSERT_TRUE(p.input().click(row));
    ASSERT_TRUE(pollUntil([&] { return engineOf(p).value("positionMs").toDouble() > 500; })) << p.dump();
    EXPECT_EQ(engineOf(p).value("hwdec").toString(), u"auto-safe");
    QJsonObject surface;
    ASSERT_TRUE(p.waitForItem("playerVideoSurface", named("playerVideoSurface"), &surface)) << p.dump();
    ASSERT_TRUE(p.input().run({"mousemove", "--sync", QString::number(surface.value("screenX").toInt() + 30),
                               QString::number(surface.value("screenY").toInt() + 30)}));
    ASSERT_TRUE(p.click("playerMinimize")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/tv")) << p.dump();

    // Settings, then Playback.
    ASSERT_TRUE(clickRailItem(p, QStringLiteral("Settings"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/settings")) << p.dump();
    ASSERT_TRUE(p.click("settingsDestination:/settings/playback")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/settings/playback")) << p.dump();
    ASSERT_TRUE(p.waitForItem("playbackSwitch:autoSkipIntro", switchedTo("playbackSwitch:autoSkipIntro", false)))
        << p.dump();
    ASSERT_TRUE(p.waitForItem("padBeforeValue", showing("padBeforeValue", "5 min"))) << p.dump();
    ASSERT_TRUE(p.waitForItem("padAfterValue", showing("padAfterValue", "10 min"))) << p.dump();
    {
        const auto s = p.stateOf("playbackSwitch:wifiOnly");
        ASSERT_TRUE(s);
        for (const QJsonObject &item : itemsOf(*s))
            EXPECT_FALSE(item.value("visible").toBool()) << "the Wi-Fi switch shows on the desktop";
        const auto selector = p.stateOf("aheadSelector");
        for (const QJsonObject &item : itemsOf(*selector))
            EXPECT_FALSE(item.value("visible").toBool());
    }

    // Grabs of the top of the tab, in the 960-wide pane.
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(resized(p, size)) << p.dump();
        QJsonObject pane;
        ASSERT_TRUE(p.waitForItem("settingsPlaybackList", named("settingsPlaybackList"), &pane)) << p.dump();
        EXPECT_LE(pane.value("width").toDouble(), 960);
        ASSERT_TRUE(p.waitForItem("padBeforeMinus", named("padBeforeMinus"))) << p.dump();
        const QImage image(p.grab());
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(QDir(artefacts).filePath(
            QStringLiteral("playback-top-%1x%2.png").arg(size.width()).arg(size.height()))));
    }
    ASSERT_TRUE(resized(p, QSize(1280, 720))) << p.dump();

    // Download ahead on: the selector shows, and its "5" is stored.
    ASSERT_TRUE(p.click("playbackSwitch:downloadAheadWhileWatching")) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return savedDownloads(home).value("downloadAheadWhileWatching").toBool(); }))
        << savedValue(home, QStringLiteral("download_settings")).toString().toStdString();
    ASSERT_TRUE(p.click("aheadSelector:3", showing("aheadSelector:3", "5"))) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return savedDownloads(home).value("downloadAheadCount").toInt() == 5; }))
        << savedValue(home, QStringLiteral("download_settings")).toString().toStdString();

    // Minus stores 4 minutes before a programme.
    ASSERT_TRUE(p.click("padBeforeMinus")) << p.dump();
    ASSERT_TRUE(p.waitForItem("padBeforeValue", showing("padBeforeValue", "4 min"))) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return savedDownloads(home).value("dvrPadBeforeMinutes").toInt() == 4; }))
        << savedValue(home, QStringLiteral("download_settings")).toString().toStdString();

    // The stream quality sheet marks Original; Medium is stored and shown.
    ASSERT_TRUE(p.click("playbackRow:streamQuality")) << p.dump();
    ASSERT_TRUE(p.waitForItem("settingsChoice:0", [](const QJsonObject &i) {
        return i.value("name").toString() == u"settingsChoice:0" && i.value("selected").toBool();
    })) << p.dump();
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(resized(p, size)) << p.dump();
        ASSERT_TRUE(p.waitForItem("settingsChoice:4", named("settingsChoice:4"))) << p.dump();
        const QImage image(p.grab());
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(QDir(artefacts).filePath(
            QStringLiteral("quality-sheet-%1x%2.png").arg(size.width()).arg(size.height()))));
    }
    ASSERT_TRUE(resized(p, QSize(1280, 720))) << p.dump();
    ASSERT_TRUE(p.click("settingsChoice:2")) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return savedValue(home, QStringLiteral("media_server_stream_quality")).toString() == u"medium"; }))
        << p.dump();
    ASSERT_TRUE(p.waitForItem("playbackRow:streamQuality", showing("playbackRow:streamQuality", "Medium (720p)")))
        << p.dump();

    // The software decoder: stored, and the channel reopens with hwdec "no".
    ASSERT_TRUE(p.click("playbackSwitch:softwareVideoDecoder")) << p.dump();
    ASSERT_TRUE(p.waitForItem("playbackSwitch:softwareVideoDecoder",
                              showing("playbackSwitch:softwareVideoDecoder", "libmpv hwdec=no \u2014 higher CPU use")))
        << p.dump();
    ASSERT_TRUE(pollUntil([&] { return savedValue(home, QStringLiteral("software_video_decoder")).toBool(); }))
        << p.dump();
    ASSERT_TRUE(pollUntil([&] {
        const QJsonObject engine = engineOf(p);
        return engine.value("hwdec").toString() == u"no" && engine.value("positionMs").toDouble() > 500 &&
               playingTitle(p) == u"Loopback One";
    })) << p.dump();

    // The lower sections, scrolled into view, at both sizes.
    QJsonObject help;
    ASSERT_TRUE(p.waitForItemInView("deinterlaceHelp", named("deinterlaceHelp"), &help)) << p.dump();
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(resized(p, size)) << p.dump();
        ASSERT_TRUE(p.waitForItemInView("deinterlaceHelp", named("deinterlaceHelp"), &help)) << p.dump();
        const QImage image(p.grab());
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(QDir(artefacts).filePath(
            QStringLiteral("playback-decoder-%1x%2.png").arg(size.width()).arg(size.height()))));
    }

    // The back arrow returns to the settings list.
    ASSERT_TRUE(p.click("settingsSubpageBack")) << p.dump();
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf(QStringLiteral("-"));
        return s && s->value("route").toString() == u"/settings";
    })) << p.dump();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}
