/*
 * Makes a small video, serves it with a playlist from a local HTTP server, and drives the program
 * from its welcome page to the player by real clicks and keys. The program reports its route and
 * items as JSON, and the test waits on that state between actions, because pages change in their
 * own time. The layout checks use the same reported rectangles, while the grabs are checked for
 * size and kept as pictures.
 */
#include "program_support.h"
#include "support/fake_http_server.h"
#include "support/generated_media.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

// In the helpers' namespace, so that their names win over those of other
// program tests compiled in the same batch.
namespace kivo::test {

// A film of a loopback playlist opens from its home tile on its title page:
// the title, the meta line (one source: its name) and the action row lie apart at 1280x720 and
// 1920x1080, and Play starts it in the player. Grabs stay in the build tree
// (test-artefacts/title).
TEST(Program, AFilmOpensFromItsHomeTileOnItsTitlePageAndPlays) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    GeneratedMedia media;
    // Sixty seconds of test picture and tone, long enough to be still playing when the position is
    // polled at the end.
    ASSERT_TRUE(media.make(QStringLiteral("films/title.mp4"),
                           {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=44100", "-t", "60", "-c:v", "libx264", "-preset",
                            "ultrafast", "-c:a", "aac"}))
        << media.error.toStdString();
    media.serve();
    const QByteArray playlist = "#EXTM3U\n#EXTINF:3600 group-title=\"Drama\",Loopback Title Film\n" +
                                media.server.url(QStringLiteral("/films/title.mp4")).toUtf8() + "\n";
    media.server.route("GET", "/lists/title.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/title");
    // Cleared first, so that the pictures found afterwards come from this run.
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));

    TempDir home;
    // The screen has to hold the largest window size tried below.
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(
        addPlaylistFromWelcome(p, QStringLiteral("Loopback Title"), media.server.url("/lists/title.m3u")))
        << p.dump();
    ASSERT_TRUE(openHome(p)) << p.dump();

    // The id given with it is only a prefix that several tiles may share, so the film is picked by
    // its text, for the wait and the click alike.
    const auto showsFilm = [](const QJsonObject &i) { return textsOf(i).contains("Loopback Title Film"); };
    // A longer limit, as the playlist must be fetched and read before the tile can appear.
    ASSERT_TRUE(p.waitForItem("homeTile:movies:", showsFilm, nullptr, 60'000)) << p.dump();
    ASSERT_TRUE(p.click("homeTile:movies:", showsFilm)) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/title")) << p.dump();
    QJsonObject title;
    ASSERT_TRUE(p.waitForItem(
        "titleDetailTitle",
        [](const QJsonObject &i) { return i.value("text").toString() == u"Loopback Title Film"; }, &title))
        << p.dump();

    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        QJsonObject header, actions, meta, back;
        // The header's width is the sign that the new layout is in place: within one pixel of 1280
        // or 1920. Rectangles read sooner could still belong to the previous size.
        ASSERT_TRUE(pollUntil([&] {
            return p.waitForItem("titleDetailHeader", named("titleDetailHeader"), &header) &&
                   std::abs(header.value("width").toDouble() - size.width()) < 1;
        })) << p.dump();
        ASSERT_TRUE(p.waitForItem("titleDetailTitle", named("titleDetailTitle"), &title)) << p.dump();
        ASSERT_TRUE(p.waitForItem("titleDetailMeta", named("titleDetailMeta"), &meta)) << p.dump();
        ASSERT_TRUE(p.waitForItem("titleDetailActions", named("titleDetailActions"), &actions)) << p.dump();
        ASSERT_TRUE(p.waitForItem("titleDetailBack", named("titleDetailBack"), &back)) << p.dump();
        EXPECT_TRUE(meta.value("text").toString().contains("Loopback Title"))
            << meta.value("text").toString().toStdString();
        // Touching edges pass and overlap fails: a title ending at 200 allows a meta line from 200
        // on, not from 199.
        EXPECT_LE(rectOf(title).bottom(), rectOf(meta).top());
        EXPECT_LE(rectOf(meta).bottom(), rectOf(actions).top());
        EXPECT_FALSE(rectOf(back).intersects(rectOf(title)));
        const QImage image(p.grab());
        // Picture and window must agree pixel for pixel, so a grab taken before the resize fails
        // here.
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(QDir(artefacts).filePath(
            QStringLiteral("title-%1x%2.png").arg(size.width()).arg(size.height()))));
    }

    ASSERT_TRUE(p.click("titleDetailPlay")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/player")) << p.dump();
    // The route alone shows only that the player page opened; a position past one second shows
    // that the film really runs.
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("playerChrome");
        return s &&
               s->value("playback").toObject().value("engine").toObject().value("positionMs").toDouble() >
                   1000;
    })) << p.dump();
    // Leaving the player must lead back to the title page it was started from, not to home.
    ASSERT_TRUE(p.input().run({"key", "Escape"}) && p.waitForRoute("/title")) << p.dump();
    ASSERT_TRUE(p.quit()) << p.quitFailure.toStdString() << "\n" << p.dump();
}

} // namespace kivo::test
