#pragma once

#include "support/fake_http_server.h"
#include "support/live_hls_window.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <memory>

namespace kivo::test {

// Media made by the Debian ffmpeg into a temporary folder and served from it by
// a loopback HTTP server (with Range support). Every request is recorded.
class GeneratedMedia {
public:
    GeneratedMedia() = default;
    // Served from another loopback address (the download queue refuses 127.0.0.1).
    explicit GeneratedMedia(const QString &host) : server(host) {}

    // Runs ffmpeg; false (with the reason in `error`) when it is missing or fails.
    bool make(const QString &relative, const QStringList &args) {
        if (findProgram(QStringLiteral("ffmpeg")).isEmpty()) {
            error = QStringLiteral("needs the program 'ffmpeg', which is not installed");
            return false;
        }
        const QString out = dir.filePath(relative);
        QDir().mkpath(QFileInfo(out).path());
        QProcess ffmpeg;
        ffmpeg.setWorkingDirectory(QFileInfo(out).path());
        ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + args + QStringList{out});
        if (!ffmpeg.waitForFinished(120'000) || ffmpeg.exitCode() != 0) {
            error = QStringLiteral("ffmpeg failed: ") + QString::fromUtf8(ffmpeg.readAllStandardError());
            return false;
        }
        return true;
    }

    // A 160x120 clip (6 seconds unless told) with a sine tone as HLS in
    // MPEG-TS segments of `segmentSeconds` (2 unless told).
    bool makeVideoHls(const QString &relative, int seconds = 6, int segmentSeconds = 2) {
        return make(relative, {"-f",
                               "lavfi",
                               "-i",
                               "testsrc=size=160x120:rate=10",
                               "-f",
                               "lavfi",
                               "-i",
                               "sine=frequency=440:sample_rate=44100",
                               "-t",
                               QString::number(seconds),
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
                               "-hls_time",
                               QString::number(segmentSeconds),
                               "-hls_playlist_type",
                               "vod",
                               "-hls_segment_filename",
                               QFileInfo(dir.filePath(relative)).path() + "/seg%d.ts"});
    }

    // A 4-second sine tone as HLS of AAC in MPEG-TS, no video.
    bool makeAudioHls(const QString &relative) {
        return make(relative,
                    {"-f", "lavfi", "-i", "sine=frequency=660:sample_rate=44100", "-t", "4", "-c:a", "aac",
                     "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod", "-hls_segment_filename",
                     QFileInfo(dir.filePath(relative)).path() + "/seg%d.ts"});
    }

    // A 3-second clip in one file (container by extension).
    bool makeVideoFile(const QString &relative) {
        return make(relative, {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i",
                               "sine=frequency=440:sample_rate=44100", "-t", "3", "-c:v", "libx264",
                               "-preset", "ultrafast", "-c:a", "aac"});
    }

    // Writes a text file (subtitles) into the folder.
    void writeText(const QString &relative, const QByteArray &text) {
        QFile file(dir.filePath(relative));
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }

    // Serves the folder's files under "/".
    void serve() {
        const QString root = dir.path();
        server.setFallback([root](const RecordedRequest &req) {
            QFile file(root + req.path);
            if (req.path.contains(QLatin1String("..")) || !file.open(QIODevice::ReadOnly))
                return FakeResponse::withStatus(404);
            QByteArray type = "video/mp2t";
            if (req.path.endsWith(QLatin1String(".m3u8")))
                type = "application/vnd.apple.mpegurl";
            else if (req.path.endsWith(QLatin1String(".mkv")) || req.path.endsWith(QLatin1String(".mka")))
                type = "video/x-matroska";
            else if (req.path.endsWith(QLatin1String(".srt")) || req.path.endsWith(QLatin1String(".ass")))
                type = "text/plain; charset=utf-8";
            return FakeResponse::bytesWithRange(req, file.readAll(), type);
        });
    }

    // Serves the clip made at `clipPlaylist` (such as "one/index.m3u8") as a
    // live channel at `path`: a window of `windowSegments` segments with no
    // end that moves on from now with the clock. False (with the reason in
    // `error`) when the clip has no segments.
    bool serveLiveWindow(const QString &path, const QString &clipPlaylist, int windowSegments = 5) {
        const QString folder = QFileInfo(clipPlaylist).path();
        const QString base = folder == u"." ? QStringLiteral("/") : u'/' + folder + u'/';
        auto segments = LiveHlsWindow::readClip(dir.filePath(clipPlaylist), base);
        if (segments.empty()) {
            error = QStringLiteral("no segments in ") + clipPlaylist;
            return false;
        }
        const LiveHlsWindow window(std::move(segments), windowSegments);
        QElapsedTimer clock;
        clock.start();
        server.route("GET", path, [window, clock](const RecordedRequest &) {
            return FakeResponse::text(window.playlistAt(clock.elapsed()), 200,
                                      "application/vnd.apple.mpegurl");
        });
        return true;
    }

    TempDir dir;
    FakeHttpServer server;
    QString error;
};

} // namespace kivo::test
