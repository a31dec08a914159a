#include "support/generated_media.h"
#include "support/live_hls_window.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace kivo::test;

namespace {

// Three segments of 2 s and a last one of 1 s.
std::vector<LiveHlsWindow::Segment> clip() {
    return {{"/c/seg0.ts", 2}, {"/c/seg1.ts", 2}, {"/c/seg2.ts", 2}, {"/c/seg3.ts", 1}};
}

QStringList urisOf(const QByteArray &playlist) {
    QStringList uris;
    for (const QByteArray &line : playlist.split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            uris << QString::fromUtf8(line);
    return uris;
}

int tagValue(const QByteArray &playlist, const char *tag) {
    const QRegularExpression re(QStringLiteral("#%1:(\\d+)").arg(QLatin1String(tag)));
    const auto m = re.match(QString::fromUtf8(playlist));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

TEST(LiveHlsWindow, ReadsTheSegmentsOfAFinishedPlaylist) {
    TempDir dir;
    QFile file(dir.filePath("index.m3u8"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
        "#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:2.000000,\nseg0.ts\n#EXTINF:1.500000,\nseg1.ts\n#EXT-X-ENDLIST\n");
    file.close();
    const auto segments = LiveHlsWindow::readClip(dir.filePath("index.m3u8"), "/one/");
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].uri, u"/one/seg0.ts");
    EXPECT_DOUBLE_EQ(segments[0].seconds, 2.0);
    EXPECT_EQ(segments[1].uri, u"/one/seg1.ts");
    EXPECT_DOUBLE_EQ(segments[1].seconds, 1.5);
    EXPECT_TRUE(LiveHlsWindow::readClip(dir.filePath("missing.m3u8"), "/").empty());
}

// The window moves one segment on each time the newest one has had its
// length of time, wraps over the clip with a discontinuity, and never ends.
TEST(LiveHlsWindow, MovesOnWithTheClockAndMarksWhereTheClipStartsOver) {
    const LiveHlsWindow window(clip(), 3);
    struct Case {
        qint64 elapsedMs;
        int sequence;
        QStringList uris;
        int discontinuities;
        int discontinuitySequence;
    };
    const Case cases[] = {
        {0, 0, {"/c/seg0.ts", "/c/seg1.ts", "/c/seg2.ts"}, 0, 0},
        // seg3 (1 s) is the next one: it comes after one second.
        {999, 0, {"/c/seg0.ts", "/c/seg1.ts", "/c/seg2.ts"}, 0, 0},
        {1000, 1, {"/c/seg1.ts", "/c/seg2.ts", "/c/seg3.ts"}, 0, 0},
        // Then seg0 again, 2 s later, after a discontinuity.
        {3000, 2, {"/c/seg2.ts", "/c/seg3.ts", "/c/seg0.ts"}, 1, 0},
        {5000, 3, {"/c/seg3.ts", "/c/seg0.ts", "/c/seg1.ts"}, 1, 0},
        // The first segment is the clip's again: the discontinuity has left the window.
        {7000, 4, {"/c/seg0.ts", "/c/seg1.ts", "/c/seg2.ts"}, 0, 1},
        // A full loop (7 s) later the window is the same one, one loop on.
        {14000, 8, {"/c/seg0.ts", "/c/seg1.ts", "/c/seg2.ts"}, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.elapsedMs);
        const QByteArray playlist = window.playlistAt(c.elapsedMs);
        EXPECT_EQ(window.firstSequenceAt(c.elapsedMs), c.sequence);
        EXPECT_EQ(tagValue(playlist, "EXT-X-MEDIA-SEQUENCE"), c.sequence);
        EXPECT_EQ(tagValue(playlist, "EXT-X-DISCONTINUITY-SEQUENCE"), c.discontinuitySequence);
        EXPECT_EQ(tagValue(playlist, "EXT-X-TARGETDURATION"), 2);
        EXPECT_EQ(urisOf(playlist), c.uris);
        EXPECT_EQ(playlist.count("#EXT-X-DISCONTINUITY\n"), c.discontinuities);
        EXPECT_FALSE(playlist.contains("#EXT-X-ENDLIST"));
        EXPECT_FALSE(playlist.contains("#EXT-X-PLAYLIST-TYPE"));
    }
}

// Served from a loopback server, the playlist of a clip made by ffmpeg has no
// end and lists the clip's own segments, which the server gives out.
TEST(LiveHlsWindow, GeneratedMediaServesAClipAsALiveChannel) {
    GeneratedMedia media;
    if (!media.makeVideoHls("one/index.m3u8", 10))
        GTEST_SKIP() << media.error.toStdString();
    media.serve();
    ASSERT_TRUE(media.serveLiveWindow("/one/live.m3u8", "one/index.m3u8", 3)) << media.error.toStdString();
    EXPECT_FALSE(media.serveLiveWindow("/none/live.m3u8", "none/index.m3u8"));
    EXPECT_FALSE(media.error.isEmpty());

    QNetworkAccessManager nam;
    const auto get = [&](const QString &path, int *status) {
        std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl(media.server.url(path)))));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return reply->readAll();
    };
    int status = 0;
    const QByteArray playlist = get("/one/live.m3u8", &status);
    EXPECT_EQ(status, 200);
    EXPECT_FALSE(playlist.contains("#EXT-X-ENDLIST"));
    const QStringList uris = urisOf(playlist);
    ASSERT_EQ(uris.size(), 3) << playlist.toStdString();
    for (const QString &uri : uris) {
        EXPECT_TRUE(uri.startsWith(u"/one/seg")) << uri.toStdString();
        EXPECT_FALSE(get(uri, &status).isEmpty());
        EXPECT_EQ(status, 200);
    }
}
