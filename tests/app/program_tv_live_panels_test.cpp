#include "program_support.h"
#include "support/generated_media.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

// In the helpers' namespace, so that their names win over those of other
// program tests compiled in the same batch.
namespace kivo::test {
namespace {

QString panelsLiveTitle(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("-"));
    return s ? s->value("playback").toObject().value("title").toString() : QString();
}

ItemMatch panelsFocused(const QString &name) {
    return [name](const QJsonObject &i) {
        return i.value("name").toString() == name && i.value("activeFocus").toBool();
    };
}

bool panelGone(DrivenProgram &p, const QString &name) {
    return pollUntil([&] { return !p.waitForItem(name, named(name), nullptr, 200); });
}

// Two HLS live channels from loopback in one playlist.
bool servePanelsChannels(GeneratedMedia &media) {
    QByteArray playlist = "#EXTM3U\n";
    for (const QString &name : {QStringLiteral("one"), QStringLiteral("two")}) {
        if (!media.make(name + "/live.m3u8",
                        {"-f", "lavfi", "-i", "testsrc=size=320x180:rate=10", "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=44100", "-t", "60", "-c:v", "libx264", "-preset",
                         "ultrafast", "-g", "10", "-c:a", "aac", "-f", "hls", "-hls_flags", "omit_endlist",
                         "-hls_time", "2", "-hls_list_size", "30", "-hls_segment_filename",
                         media.dir.filePath(name) + "/seg%d.ts"}))
            return false;
        const QString title = name == u"one" ? QStringLiteral("Loopback One") : QStringLiteral("Loopback Two");
        playlist += "#EXTINF:-1 tvg-id=\"" + name.toUtf8() + "\" group-title=\"Loopback\"," + title.toUtf8() +
                    "\n" + media.server.url("/" + name + "/live.m3u8").toUtf8() + "\n";
    }
    media.serve();
    media.server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));
    return true;
}

} // namespace

// The panels of "/tv/watch" by remote keys: G opens the guide grid over the
// whole screen with the playing channel focused, Down and OK tune the next
// channel; the info bar's menu opens the channel schedule (440 wide at the
// right); M opens the settings panel (420 wide at the right); Back closes
// each. Grabs at 1280x720 and 1920x1080 stay in the build tree
// (test-artefacts/tv-live-panels).
TEST(Program, TvLivePanelsOpenByRemoteAndTuneUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    GeneratedMedia media;
    ASSERT_TRUE(servePanelsChannels(media)) << media.error.toStdString();

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/tv-live-panels");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(addPlaylistFromWelcome(p, QStringLiteral("Loopback TV"), media.server.url("/lists/tv.m3u")))
        << p.dump();
    ASSERT_TRUE(openHome(p)) << p.dump();
    ASSERT_TRUE(p.quit()) << p.quitFailure.toStdString();
    p.extraEnvironment.insert(QStringLiteral("KIVO_UI"), QStringLiteral("tv"));
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForItem("tvRailItem1", named("tvRailItem1"))) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return p.waitForWindow(); }, 60'000)) << p.dump();
    ASSERT_TRUE(p.click("tvRailItem1")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/tv")) << p.dump();
    const auto isOne = [](const QJsonObject &r) { return textsOf(r).contains("Loopback One"); };
    QJsonObject row;
    ASSERT_TRUE(pollUntil(
        [&] {
            p.click("tvTab:1");
            return p.waitForItem("tvChannelRow:", isOne, &row, 2000) && p.input().click(row) &&
                   p.waitForRoute("/tv/watch", 5000);
        },
        60'000))
        << p.dump();
    ASSERT_TRUE(pollUntil([&] { return panelsLiveTitle(p) == u"Loopback One"; }, 60'000)) << p.dump();

    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));

        // M: the settings panel at the right edge, its first row focused.
        QJsonObject settings;
        // A key that a busy window missed is pressed again (M on an open panel does nothing).
        ASSERT_TRUE(pollUntil([&] {
            return p.input().run({"key", "m"}) &&
                   p.waitForItem("tvPlayerSettings", named("tvPlayerSettings"), &settings, 2000);
        })) << p.dump();
        ASSERT_TRUE(p.waitForItem("tvPlayerSettingsRow:0", panelsFocused("tvPlayerSettingsRow:0"))) << p.dump();
        ASSERT_TRUE(p.waitForItem("tvPlayerSettings", named("tvPlayerSettings"), &settings)) << p.dump();
        EXPECT_EQ(rectOf(settings).width(), 420);
        EXPECT_EQ(rectOf(settings).x() + rectOf(settings).width(), size.width());
        QJsonObject footer;
        ASSERT_TRUE(p.waitForItem("tvPlayerSettingsFooter", named("tvPlayerSettingsFooter"), &footer)) << p.dump();
        EXPECT_LE(rectOf(footer).bottom(), size.height());
        QImage(p.grab()).save(QDir(artefacts).filePath("settings-" + tag + ".png"));
        ASSERT_TRUE(p.input().run({"key", "Escape"}));
        ASSERT_TRUE(panelGone(p, "tvPlayerSettings")) << p.dump();
        QThread::msleep(600);

        // The info bar's menu: Channel schedule at the right edge.
        ASSERT_TRUE(p.input().run({"key", "i", "key", "Return"}));
        ASSERT_TRUE(p.waitForItem("tvLiveInfoPlay", panelsFocused("tvLiveInfoPlay"))) << p.dump();
        ASSERT_TRUE(p.input().run({"key", "Down"}));
        ASSERT_TRUE(p.waitForItem("tvLiveInfoBrowse", panelsFocused("tvLiveInfoBrowse"))) << p.dump();
        ASSERT_TRUE(p.click("tvLiveInfoSchedule")) << p.dump();
        QJsonObject schedule;
        ASSERT_TRUE(p.waitForItem("tvEpgOverlay", named("tvEpgOverlay"), &schedule)) << p.dump();
        EXPECT_EQ(rectOf(schedule).width(), 440);
        EXPECT_EQ(rectOf(schedule).x() + rectOf(schedule).width(), size.width());
        ASSERT_TRUE(p.waitForItem("tvEpgOverlayEmpty", named("tvEpgOverlayEmpty"))) << p.dump();
        QImage(p.grab()).save(QDir(artefacts).filePath("schedule-" + tag + ".png"));
        ASSERT_TRUE(p.input().run({"key", "Escape"}));
        ASSERT_TRUE(panelGone(p, "tvEpgOverlay")) << p.dump();
        QThread::msleep(600);

        // G: the guide grid over the screen, the playing channel focused.
        QJsonObject guide;
        ASSERT_TRUE(pollUntil([&] {
            return p.input().run({"key", "g"}) &&
                   p.waitForItem("tvLiveGuideOverlay", named("tvLiveGuideOverlay"), &guide, 2000);
        })) << p.dump();
        const QString playing = panelsLiveTitle(p) == u"Loopback One" ? QStringLiteral("epgGuideChannel:0")
                                                                      : QStringLiteral("epgGuideChannel:1");
        ASSERT_TRUE(p.waitForItem(playing, panelsFocused(playing))) << p.dump();
        ASSERT_TRUE(p.waitForItem("tvLiveGuideHint", named("tvLiveGuideHint"))) << p.dump();
        ASSERT_TRUE(p.waitForItem("tvLiveGuideOverlay", named("tvLiveGuideOverlay"), &guide)) << p.dump();
        EXPECT_EQ(rectOf(guide).width(), size.width());
        EXPECT_EQ(rectOf(guide).height(), size.height());
        QImage(p.grab()).save(QDir(artefacts).filePath("guide-" + tag + ".png"));
        if (size.width() == 1280) {
            // Back closes it; playback went on.
            ASSERT_TRUE(p.input().run({"key", "Escape"}));
            ASSERT_TRUE(panelGone(p, "tvLiveGuideOverlay")) << p.dump();
            QThread::msleep(600);
        }
    }

    // From the guide, Down and OK tune the second channel and close it.
    ASSERT_TRUE(p.input().run({"key", "Down"}));
    ASSERT_TRUE(p.waitForItem("epgGuideChannel:1", panelsFocused("epgGuideChannel:1"))) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Return"}));
    ASSERT_TRUE(pollUntil([&] { return panelsLiveTitle(p) == u"Loopback Two"; }, 60'000)) << p.dump();
    ASSERT_TRUE(panelGone(p, "tvLiveGuideOverlay")) << p.dump();
    EXPECT_TRUE(p.running());
}

} // namespace kivo::test
