/*
 * Checks that closing the window during playback ends the program properly, repeatedly and in the
 * same home. The test's own HTTP server offers a generated HLS stream and a playlist that points
 * to it. The first start adds that playlist, and the later starts rely on it having been stored.
 * In each start the channel must really be playing before quit() is called, so that the shutdown
 * meets a running engine.
 */
#include "program_support.h"
#include "support/generated_media.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace kivo::test {
namespace {

// Opens the TV list's Channels tab, plays `title` and waits until the engine
// has played half a second of it.
::testing::AssertionResult playFromTheChannels(DrivenProgram &p, const QString &title) {
    if (!clickRailItem(p, QStringLiteral("TV")) || !p.waitForRoute("/tv") || !p.click("tvTab:1"))
        return ::testing::AssertionFailure() << "the channel list did not open\n" << p.dump();
    QJsonObject row;
    // The matching item is kept in row, because the click must land on the row with this title and
    // not just on some row whose name has the prefix.
    if (!p.waitForItem(
            "tvChannelRow:", [&](const QJsonObject &r) { return textsOf(r).contains(title); }, &row))
        return ::testing::AssertionFailure() << "no row of " << title.toStdString() << "\n" << p.dump();
    if (!p.input().click(row))
        return ::testing::AssertionFailure() << "xdotool failed";
    // One and the same state must show the player route, the expected title and a position above
    // 500 ms: 480 keeps the poll going, 520 ends it. A player page that is open but not yet
    // playing does not pass.
    const bool playing = pollUntil([&] {
        const auto s = p.stateOf("playerVideoSurface");
        if (!s || !s->value("route").toString().startsWith("/player"))
            return false;
        const QJsonObject playback = s->value("playback").toObject();
        return playback.value("title").toString() == title &&
               playback.value("engine").toObject().value("positionMs").toDouble() > 500;
    });
    if (!playing)
        return ::testing::AssertionFailure() << title.toStdString() << " did not play\n" << p.dump();
    return ::testing::AssertionSuccess();
}

} // namespace

// Ten starts in a row, each playing a channel and closing the window while
// it plays: every time the program ends by itself with exit code 0.
TEST(Program, QuitsWhilePlayingTenTimesInARow) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    GeneratedMedia media;
    ASSERT_TRUE(media.makeVideoHls("one/index.m3u8", 600)) << media.error.toStdString();
    media.serve();
    const QByteArray playlist = "#EXTM3U\n"
                                "#EXTINF:-1 tvg-id=\"one\" group-title=\"Loopback\",Loopback One\n" +
                                media.server.url("/one/index.m3u8").toUtf8() + "\n";
    media.server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));

    TempDir home;
    DrivenProgram p(home);
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    for (int run = 1; run <= 10; ++run) {
        SCOPED_TRACE(QStringLiteral("start %1").arg(run).toStdString());
        ASSERT_TRUE(p.launch());
        ASSERT_TRUE(p.waitForWindow()) << p.dump();
        if (run == 1) {
            ASSERT_TRUE(addPlaylistAndOpenTv(p, media.server.url("/lists/tv.m3u"))) << p.dump();
        }
        ASSERT_TRUE(playFromTheChannels(p, "Loopback One"));
        // An assertion, so that a failed quit ends the test instead of launching again.
        ASSERT_TRUE(p.quit()) << p.quitFailure.toStdString() << "\n" << p.dump();
    }
}

} // namespace kivo::test
