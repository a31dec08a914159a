#include "program_support.h"
#include "support/fake_http_server.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>
#include <optional>

// In the helpers' namespace, so that their names win over those of other
// program tests compiled in the same batch.
namespace kivo::test {
namespace {

std::optional<qint64> framesSwapped(DrivenProgram &p) {
    const auto answer = p.probe().ask({{"ask", "frames"}});
    if (!answer || !answer->contains("frames"))
        return std::nullopt;
    return qint64(answer->value("frames").toDouble());
}

// The frames the window swaps over `spanMs` once it has swapped none for a
// second (or, when it never rests, over the span after a 30 s deadline).
std::optional<qint64> framesWhileIdle(DrivenProgram &p, int spanMs = 5000) {
    std::optional<qint64> last = framesSwapped(p);
    QDeadlineTimer deadline(30'000);
    while (last && !deadline.hasExpired()) {
        QThread::msleep(1000);
        const std::optional<qint64> now = framesSwapped(p);
        if (!now)
            return std::nullopt;
        if (*now == *last)
            break;
        last = now;
    }
    const std::optional<qint64> from = framesSwapped(p);
    QThread::msleep(spanMs);
    const std::optional<qint64> to = framesSwapped(p);
    if (!from || !to)
        return std::nullopt;
    return *to - *from;
}

} // namespace

// A profile with a playlist of live channels: the home and the TV screen's
// channel list, once shown and left alone with the pointer off the window,
// swap no frames over five seconds (nothing on them changes).
TEST(Program, TheHomeAndTheChannelListDrawNothingWhileNothingChanges) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    FakeHttpServer server;
    QByteArray playlist = "#EXTM3U\n";
    for (int i = 0; i < 40; ++i)
        playlist += "#EXTINF:-1 tvg-id=\"ch" + QByteArray::number(i) + "\" group-title=\"Group " +
                    QByteArray::number(i % 4) + "\",Loopback Channel " + QByteArray::number(i) + "\n" +
                    server.url(QStringLiteral("/live/%1.m3u8").arg(i)).toUtf8() + "\n";
    server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(addPlaylistFromWelcome(p, QStringLiteral("Loopback TV"), server.url("/lists/tv.m3u")))
        << p.dump();
    ASSERT_TRUE(openHome(p)) << p.dump();
    ASSERT_TRUE(framesSwapped(p)) << p.dump();
    // The pointer rests off the 1280x720 window.
    ASSERT_TRUE(p.input().run({"mousemove", "--sync", "1900", "1060"})) << p.dump();
    const std::optional<qint64> onHome = framesWhileIdle(p);
    ASSERT_TRUE(onHome) << p.dump();
    EXPECT_LE(*onHome, 1) << "frames on the idle home";

    // The counter sees the frames that show the list.
    const std::optional<qint64> beforeList = framesSwapped(p);
    ASSERT_TRUE(beforeList) << p.dump();
    ASSERT_TRUE(clickRailItem(p, QStringLiteral("TV")) && p.waitForRoute("/tv") && p.click("tvTab:1"))
        << p.dump();
    ASSERT_TRUE(p.waitForItem("tvChannelRow:", [](const QJsonObject &i) {
        return textsOf(i).contains(QStringLiteral("Loopback Channel 0"));
    })) << p.dump();
    EXPECT_GT(framesSwapped(p).value_or(0), *beforeList);
    ASSERT_TRUE(p.input().run({"mousemove", "--sync", "1900", "1060"})) << p.dump();
    const std::optional<qint64> onList = framesWhileIdle(p);
    ASSERT_TRUE(onList) << p.dump();
    EXPECT_LE(*onList, 1) << "frames on the idle channel list";
    ASSERT_TRUE(p.quit()) << p.quitFailure.toStdString() << "\n" << p.dump();
}

} // namespace kivo::test
