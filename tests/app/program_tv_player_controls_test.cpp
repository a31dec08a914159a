#include "program_support.h"
#include "services/storage/preference_store.h"
#include "support/generated_media.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// A profile past onboarding that chose the TV layout.
void seedTvControlsLayout(const TempDir &dir) {
    const QProcessEnvironment env = isolatedEnvironment(dir);
    PreferenceStore prefs(
        QDir(env.value(QStringLiteral("XDG_DATA_HOME"))).filePath(QStringLiteral("Kivo/preferences.json")));
    runTask(prefs.load());
    runTask(prefs.setBool(QStringLiteral("onboarding_completed"), true));
    runTask(
        prefs.setString(QStringLiteral("kivo_display_settings"), QStringLiteral(R"({"layoutMode":"tv"})")));
    runTask(prefs.flush());
}

QString vodRouteOf(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("-"));
    return s ? s->value("route").toString() : QString();
}

double vodPositionOf(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("-"));
    return s ? s->value("playback").toObject().value("engine").toObject().value("positionMs").toDouble() : 0;
}

QString vodFocusName(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("-"));
    return s ? s->value("window").toObject().value("focus").toObject().value("name").toString() : QString();
}

// Whether the remote controls' chrome shows.
bool vodChromeShown(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("tvVodInfoBar"));
    if (s)
        for (const QJsonObject &i : itemsOf(*s))
            if (i.value("name").toString() == u"tvVodInfoBar" && i.value("visible").toBool())
                return true;
    return false;
}

} // namespace

// A loopback HLS film opened from the command line on the TV layout: the
// chrome shows and hides by itself, Select brings it back in quick access
// with the play/pause button focused and Right moving the focus along the
// row, Back hides it, and the next Back leaves the player. Grabs stay in the
// build tree (test-artefacts/tv-player-controls).
TEST(Program, TvRemoteControlsSelectBackBackLeavesUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    GeneratedMedia media;
    ASSERT_TRUE(media.makeVideoHls(QStringLiteral("film/index.m3u8"), 120)) << media.error.toStdString();
    media.serve();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/tv-player-controls");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    TempDir home;
    seedTvControlsLayout(home);
    qputenv("KIVO_UI", "tv");
    struct Unset {
        ~Unset() { qunsetenv("KIVO_UI"); }
    } unset;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    p.arguments = {media.server.url("/film/index.m3u8")};
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return vodRouteOf(p).startsWith(u"/player") && vodPositionOf(p) > 500; }))
        << p.dump();

    // R opens the related titles at the left edge over a scrim; Back closes
    // the panel and the chrome stays until it goes by itself.
    ASSERT_TRUE(p.input().run({"key", "r"}));
    ASSERT_TRUE(p.waitForItem("tvRelatedOverlay", named("tvRelatedOverlay"))) << p.dump();
    ASSERT_TRUE(p.waitForItem("tvVodPanelScrim", [](const QJsonObject &i) {
        return i.value("name").toString() == u"tvVodPanelScrim" && i.value("visible").toBool();
    })) << p.dump();
    QImage(p.grab()).save(QDir(artefacts).filePath(QStringLiteral("related.png")));
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    ASSERT_TRUE(pollUntil([&] {
        return !p.stateOf(QStringLiteral("tvRelatedOverlay")) ||
               itemsOf(*p.stateOf(QStringLiteral("tvRelatedOverlay"))).isEmpty();
    })) << p.dump();
    EXPECT_TRUE(vodRouteOf(p).startsWith(u"/player"));

    // The chrome goes by itself 4 s after it showed.
    ASSERT_TRUE(pollUntil([&] { return !vodChromeShown(p); })) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Return"}));
    ASSERT_TRUE(pollUntil([&] { return vodChromeShown(p) && vodFocusName(p) == u"tvPlayerPlayPause"; }))
        << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Right"}));
    ASSERT_TRUE(pollUntil([&] { return vodFocusName(p) == u"tvPlayerForward"; })) << p.dump();

    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        QJsonObject bar;
        ASSERT_TRUE(p.waitForItem(
            "tvVodInfoBar",
            [&](const QJsonObject &i) {
                return i.value("name").toString() == u"tvVodInfoBar" && i.value("visible").toBool() &&
                       rectOf(i).width() == size.width() && rectOf(i).height() == size.height();
            },
            &bar))
            << p.dump();
        // The transport row and its trailing controls sit apart inside the screen.
        const auto rows = p.stateOf(QStringLiteral("tvPlayer"));
        ASSERT_TRUE(rows);
        QRect transport, trailing;
        for (const QJsonObject &i : itemsOf(*rows)) {
            if (i.value("name").toString() == u"tvPlayerTransport")
                transport = rectOf(i);
            else if (i.value("name").toString() == u"tvPlayerTrailing")
                trailing = rectOf(i);
        }
        ASSERT_FALSE(transport.isEmpty()) << p.dump();
        ASSERT_FALSE(trailing.isEmpty()) << p.dump();
        EXPECT_FALSE(transport.intersects(trailing));
        EXPECT_LE(trailing.right(), size.width());
        EXPECT_LE(transport.bottom(), size.height());
        const QString file = p.grab();
        ASSERT_FALSE(file.isEmpty()) << p.dump();
        QImage(file).save(QDir(artefacts).filePath(QStringLiteral("quick-access-%1.png").arg(size.width())));
    }

    // Back hides the chrome and quick access; the player stays.
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    ASSERT_TRUE(pollUntil([&] { return !vodChromeShown(p); })) << p.dump();
    EXPECT_TRUE(vodRouteOf(p).startsWith(u"/player"));
    // A back right after one that closed something is absorbed: the next
    // press comes after that window.
    QThread::msleep(600);
    EXPECT_TRUE(vodRouteOf(p).startsWith(u"/player"));
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    ASSERT_TRUE(pollUntil([&] { return !vodRouteOf(p).isEmpty() && !vodRouteOf(p).startsWith(u"/player"); }))
        << p.dump();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}
