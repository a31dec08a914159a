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

QString liveTitleOf(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("-"));
    return s ? s->value("playback").toObject().value("title").toString() : QString();
}

bool liveTextIs(DrivenProgram &p, const QString &name, const QString &text, int deadlineMs = kProgramStepMs) {
    return p.waitForItem(
        name,
        [&](const QJsonObject &i) {
            return i.value("name").toString() == name && i.value("visible").toBool() &&
                   i.value("text").toString() == text;
        },
        nullptr, deadlineMs);
}

} // namespace

// The TV layout's live overlay: a live row opens "/tv/watch" with the info
// bar, Channel Up zaps to the second channel after the 500 ms commit, Up and
// Channel Down zap too, typed digits tune, Left opens the browse panes with
// the playing channel's preview, and Back docks the channel into the mini
// player. Grabs at 1280x720 and 1920x1080 stay in the build tree
// (test-artefacts/tv-live-overlay).
TEST(Program, TvLiveOverlayZapsAndDocksUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    GeneratedMedia media;
    QByteArray playlist = "#EXTM3U\n";
    for (const QString &name : {QStringLiteral("one"), QStringLiteral("two")}) {
        ASSERT_TRUE(media.make(name + "/live.m3u8", {"-f",
                                                     "lavfi",
                                                     "-i",
                                                     "testsrc=size=320x180:rate=10",
                                                     "-f",
                                                     "lavfi",
                                                     "-i",
                                                     "sine=frequency=440:sample_rate=44100",
                                                     "-t",
                                                     "60",
                                                     "-c:v",
                                                     "libx264",
                                                     "-preset",
                                                     "ultrafast",
                                                     "-g",
                                                     "10",
                                                     "-c:a",
                                                     "aac",
                                                     "-f",
                                                     "hls",
                                                     "-hls_flags",
                                                     "omit_endlist",
                                                     "-hls_time",
                                                     "2",
                                                     "-hls_list_size",
                                                     "30",
                                                     "-hls_segment_filename",
                                                     media.dir.filePath(name) + "/seg%d.ts"}))
            << media.error.toStdString();
        const QString title =
            name == u"one" ? QStringLiteral("Loopback One") : QStringLiteral("Loopback Two");
        playlist += "#EXTINF:-1 tvg-id=\"" + name.toUtf8() + "\" group-title=\"Loopback\"," + title.toUtf8() +
                    "\n" + media.server.url("/" + name + "/live.m3u8").toUtf8() + "\n";
    }
    media.serve();
    media.server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/tv-live-overlay");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    // The source is added in the desktop layout, then the program starts as a TV.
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
    ASSERT_TRUE(p.click("tvTab:1")) << p.dump();
    const auto isOne = [](const QJsonObject &r) { return textsOf(r).contains("Loopback One"); };
    QJsonObject row;
    ASSERT_TRUE(pollUntil(
        [&] {
            // A tab or row click that a busy window missed is made again.
            p.click("tvTab:1");
            return p.waitForItem("tvChannelRow:", isOne, &row, 2000) && p.input().click(row) &&
                   p.waitForRoute("/tv/watch", 5000);
        },
        60'000))
        << p.dump();

    // The channel plays with its info bar.
    ASSERT_TRUE(pollUntil([&] { return liveTitleOf(p) == u"Loopback One"; }, 60'000)) << p.dump();
    // The bar hides by itself after a while, and while it is hidden I, an
    // arrow or a channel key only brings it back: each step waits for what
    // it checks and presses its key again when the window took it that way.
    const auto showBar = [&] {
        return pollUntil(
            [&] {
                if (p.waitForItem("tvLiveInfoBar", named("tvLiveInfoBar"), nullptr, 300))
                    return true;
                p.input().run({"key", "i"});
                return p.waitForItem("tvLiveInfoBar", named("tvLiveInfoBar"), nullptr, 3000);
            },
            30'000);
    };
    const auto zap = [&](const char *key, const QString &title) {
        return pollUntil(
            [&] {
                p.input().run({"key", key});
                return pollUntil(
                    [&] {
                        return liveTitleOf(p) == title || liveTextIs(p, "tvLiveChannelTitle", title, 200);
                    },
                    4000);
            },
            30'000);
    };
    ASSERT_TRUE(showBar()) << p.dump();
    ASSERT_TRUE(liveTextIs(p, "tvLiveChannelTitle", "Loopback One")) << p.dump();
    ASSERT_TRUE(liveTextIs(p, "tvLiveChannelNumber", "1")) << p.dump();
    QImage(p.grab()).save(QDir(artefacts).filePath(QStringLiteral("watch-1920x1080.png")));

    // Channel Up (the remote's key, which X11 sends as a bare keysym) zaps:
    // the bar names the second channel at once, and it plays after the commit.
    ASSERT_TRUE(zap("XF86ChannelUp", QStringLiteral("Loopback Two"))) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return liveTitleOf(p) == u"Loopback Two"; }, 60'000)) << p.dump();
    ASSERT_TRUE(showBar()) << p.dump();
    ASSERT_TRUE(liveTextIs(p, "tvLiveChannelNumber", "2")) << p.dump();

    // Up zaps too, from the last channel round to the first.
    ASSERT_TRUE(zap("Up", QStringLiteral("Loopback One"))) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return liveTitleOf(p) == u"Loopback One"; }, 60'000)) << p.dump();

    // Digits tune: 2 goes to the second channel, Channel Down back to the first.
    ASSERT_TRUE(zap("2", QStringLiteral("Loopback Two"))) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return liveTitleOf(p) == u"Loopback Two"; }, 60'000)) << p.dump();
    ASSERT_TRUE(zap("XF86ChannelDown", QStringLiteral("Loopback One"))) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return liveTitleOf(p) == u"Loopback One"; }, 60'000)) << p.dump();

    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        // The info bar with its actions (Enter) and menu (Down) open.
        ASSERT_TRUE(showBar()) << p.dump();
        ASSERT_TRUE(p.input().run({"key", "Return"}));
        ASSERT_TRUE(p.waitForItem("tvLiveInfoPlay", [](const QJsonObject &i) {
            return i.value("name").toString() == u"tvLiveInfoPlay" && i.value("activeFocus").toBool();
        })) << p.dump();
        // The collapsed menu takes no focus.
        ASSERT_TRUE(p.waitForItem("tvLiveInfoBrowse", [](const QJsonObject &i) {
            return i.value("name").toString() == u"tvLiveInfoBrowse" && !i.value("enabled").toBool(true) &&
                   !i.value("activeFocus").toBool();
        })) << p.dump();
        ASSERT_TRUE(p.input().run({"key", "Down"}));
        ASSERT_TRUE(p.waitForItem("tvLiveInfoBrowse", [](const QJsonObject &i) {
            return i.value("name").toString() == u"tvLiveInfoBrowse" && i.value("activeFocus").toBool();
        })) << p.dump();
        QJsonObject bar;
        ASSERT_TRUE(p.waitForItem("tvLiveInfoBar", named("tvLiveInfoBar"), &bar)) << p.dump();
        EXPECT_LE(rectOf(bar).bottom(), size.height());
        QImage info(p.grab());
        ASSERT_EQ(info.size(), size);
        info.save(
            QDir(artefacts).filePath(QStringLiteral("info-%1x%2.png").arg(size.width()).arg(size.height())));
        // Back hides the bar; Left opens the browse panes on the playing row.
        ASSERT_TRUE(p.input().run({"key", "Escape"}));
        ASSERT_TRUE(pollUntil([&] {
            return !p.waitForItem("tvLiveInfoBar", named("tvLiveInfoBar"), nullptr, 200);
        })) << p.dump();
        QThread::msleep(600);
        ASSERT_TRUE(p.input().run({"key", "Left"}));
        QJsonObject sections, channels, details;
        ASSERT_TRUE(p.waitForItem("tvLiveSections", named("tvLiveSections"), &sections)) << p.dump();
        ASSERT_TRUE(p.waitForItem("tvLiveChannels", named("tvLiveChannels"), &channels)) << p.dump();
        ASSERT_TRUE(p.waitForItem("tvLiveDetails", named("tvLiveDetails"), &details)) << p.dump();
        // The preview of the playing channel beside its row.
        ASSERT_TRUE(liveTextIs(p, "tvLivePreviewTitle", "Loopback One")) << p.dump();
        EXPECT_FALSE(rectOf(sections).intersects(rectOf(channels)));
        EXPECT_FALSE(rectOf(channels).intersects(rectOf(details)));
        EXPECT_LE(rectOf(details).right(), size.width());
        QImage panes(p.grab());
        panes.save(QDir(artefacts).filePath(
            QStringLiteral("browse-%1x%2.png").arg(size.width()).arg(size.height())));
        ASSERT_TRUE(p.input().run({"key", "Escape"}));
        ASSERT_TRUE(pollUntil([&] {
            return !p.waitForItem("tvLiveChannels", named("tvLiveChannels"), nullptr, 200);
        })) << p.dump();
        // Past the back gate's absorb window.
        QThread::msleep(600);
    }

    // Back with nothing shown docks the channel and leaves the route.
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf(QStringLiteral("-"));
        return s && s->value("route").toString() != u"/tv/watch" &&
               s->value("playback").toObject().value("minimized").toBool();
    })) << p.dump();
    EXPECT_EQ(liveTitleOf(p), QStringLiteral("Loopback One"));
    EXPECT_TRUE(p.running());
}

} // namespace kivo::test
