#include "program_support.h"
#include "support/fake_http_server.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kivo::test {
namespace library_program {

// Two TV channels and a radio group of three stations.
QByteArray radioPlaylist(const FakeHttpServer &server) {
    QByteArray out = "#EXTM3U\n";
    for (const char *name : {"News One", "Sport Two"})
        out += "#EXTINF:-1 group-title=\"TV\"," + QByteArray(name) + "\n" +
               server.url(QStringLiteral("/tv/%1.ts").arg(QString::fromLatin1(name).left(4))).toUtf8() + "\n";
    for (const char *name : {"Jazz Cafe", "Morning Pop", "Night Classics"})
        out += "#EXTINF:-1 group-title=\"Radio Hits\"," + QByteArray(name) + "\n" +
               server.url(QStringLiteral("/radio/%1.mp3").arg(QString::fromLatin1(name).left(4))).toUtf8() + "\n";
    return out;
}

ItemMatch showing(const QString &prefix, const QString &text) {
    return [prefix, text](const QJsonObject &i) {
        return i.value("name").toString().startsWith(prefix) && textsOf(i).join(u' ').contains(text);
    };
}

void grabAt(DrivenProgram &p, const QSize &size, const QString &check, const QString &file) {
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("-");
        return s && s->value("window").toObject().value("width").toInt() == size.width();
    })) << p.dump();
    ASSERT_TRUE(p.waitForItem(check, named(check))) << p.dump();
    const QImage shown(p.grab());
    ASSERT_EQ(shown.size(), size);
    ASSERT_TRUE(shown.save(file));
}

} // namespace library_program

using namespace library_program;

// The rail opens Library, whose Add URL dialog adds a loopback video file:
// it is listed, its download button queues it, and the Downloads entry shows
// the task running and then the copy available offline; the Music entry
// lists the playlist's radio group. Grabs of the three pages at 1280x720
// and 1920x1080 stay in the build tree (test-artefacts/library-program).
TEST(Program, LibraryAddsAnAddressDownloadsItAndShowsDownloadsAndMusic) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    // The download queue refuses 127.0.0.1 itself.
    FakeHttpServer server(QStringLiteral("127.0.0.2"));
    server.route("GET", "/lists/radio.m3u", FakeResponse::text(radioPlaylist(server), 200, "audio/x-mpegurl"));
    const QByteArray clip(1'500'000, 'k');
    server.route("GET", "/media/clip.mp4", [clip](const RecordedRequest &req) {
        FakeResponse r = FakeResponse::bytesWithRange(req, clip, "video/mp4");
        // Slow enough that the running task shows.
        r.pieceSize = 16 * 1024;
        r.bodyPieceDelayMs = 40;
        return r;
    });
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/library-program");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(addPlaylistFromWelcome(p, QStringLiteral("Loopback Radio"), server.url("/lists/radio.m3u")))
        << p.dump();
    ASSERT_TRUE(clickRailItem(p, QStringLiteral("Library"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/library")) << p.dump();
    ASSERT_TRUE(p.waitForItem("libraryEmpty", named("libraryEmpty"))) << p.dump();

    // Add URL: a title and the loopback file.
    ASSERT_TRUE(p.click("libraryAddUrl:button")) << p.dump();
    ASSERT_TRUE(p.typeInto("libraryDialogField:0", "Loopback clip")) << p.dump();
    ASSERT_TRUE(p.typeInto("libraryDialogField:1", server.url("/media/clip.mp4"))) << p.dump();
    ASSERT_TRUE(p.click("libraryDialogButton:1")) << p.dump();
    QJsonObject listed;
    ASSERT_TRUE(p.waitForItem("libraryItem:", showing("libraryItem:", "Loopback clip"), &listed)) << p.dump();
    const QString id = listed.value("name").toString().mid(QStringLiteral("libraryItem:").size());
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)})
        ASSERT_NO_FATAL_FAILURE(grabAt(
            p, size, "libraryItem:" + id,
            QDir(artefacts).filePath(QStringLiteral("library-%1x%2.png").arg(size.width()).arg(size.height()))));

    // Its download button queues it; the Downloads entry shows the task.
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1280, 720));
    ASSERT_TRUE(p.click("libraryDownload:" + id)) << p.dump();
    ASSERT_TRUE(p.click("libraryEntry:downloads")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/downloads")) << p.dump();
    ASSERT_TRUE(p.waitForItem("downloadsTask:", showing("downloadsTask:", "downloading"))) << p.dump();
    ASSERT_TRUE(p.waitForItem("downloadsOffline:", showing("downloadsOffline:", "Loopback clip"))) << p.dump();
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)})
        ASSERT_NO_FATAL_FAILURE(grabAt(
            p, size, "downloadsHeader:header-offline",
            QDir(artefacts).filePath(QStringLiteral("downloads-%1x%2.png").arg(size.width()).arg(size.height()))));

    // Back to the library, then its Music entry: the radio group's stations.
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1280, 720));
    ASSERT_TRUE(p.click("downloadsBack")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/library")) << p.dump();
    ASSERT_TRUE(p.click("libraryEntry:music")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/music")) << p.dump();
    ASSERT_TRUE(p.waitForItem("musicStation:", showing("musicStation:", "Night Classics"))) << p.dump();
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)})
        ASSERT_NO_FATAL_FAILURE(grabAt(
            p, size, "musicChips",
            QDir(artefacts).filePath(QStringLiteral("music-%1x%2.png").arg(size.width()).arg(size.height()))));
    EXPECT_TRUE(p.running());
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}

} // namespace kivo::test
