#pragma once
// HLS streams made by ffmpeg in a temporary folder and served from a loopback
// HTTP server. A bench that includes this links Debian's cpp-httplib with the
// switches it was built with (TLS, zlib, brotli).

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <httplib.h>
#include <thread>

namespace kivo::bench {

// Runs ffmpeg in `folder`; an empty text when it succeeded, else the reason.
inline QString runFfmpeg(const QString &folder, const QStringList &args) {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        return QStringLiteral("ffmpeg is not installed");
    QDir().mkpath(folder);
    QProcess ffmpeg;
    ffmpeg.setWorkingDirectory(folder);
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + args);
    if (!ffmpeg.waitForFinished(300'000) || ffmpeg.exitCode() != 0)
        return QStringLiteral("ffmpeg failed: ") + QString::fromUtf8(ffmpeg.readAllStandardError());
    return {};
}

// A 640x360 picture from `lavfiVideo` with a 440 Hz tone, `seconds` long, as
// a finished HLS playlist `name`.m3u8 of 2-second segments `name`_N.ts.
inline QStringList hlsStreamArgs(const QString &lavfiVideo, int seconds, const QString &name) {
    return {"-f",
            "lavfi",
            "-i",
            lavfiVideo,
            "-f",
            "lavfi",
            "-i",
            "sine=frequency=440:sample_rate=48000",
            "-t",
            QString::number(seconds),
            "-c:v",
            "libx264",
            "-preset",
            "veryfast",
            "-g",
            "50",
            "-c:a",
            "aac",
            "-f",
            "hls",
            "-hls_time",
            "2",
            "-hls_playlist_type",
            "vod",
            "-hls_segment_filename",
            name + QStringLiteral("_%d.ts"),
            name + QStringLiteral(".m3u8")};
}

// A temporary folder served over HTTP on 127.0.0.1 while the object lives.
class LoopbackHls {
public:
    LoopbackHls() = default;
    LoopbackHls(const LoopbackHls &) = delete;
    LoopbackHls &operator=(const LoopbackHls &) = delete;
    ~LoopbackHls() {
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Makes `name`.m3u8 (see hlsStreamArgs) in the folder; false on failure,
    // with the reason in error().
    bool addStream(const QString &name, const QString &lavfiVideo, int seconds) {
        return make(QString(), hlsStreamArgs(lavfiVideo, seconds, name));
    }
    // Runs ffmpeg with `args` in the folder's sub-folder `sub` (empty: the folder).
    bool make(const QString &sub, const QStringList &args) {
        if (!m_error.isEmpty())
            return false;
        m_error = runFfmpeg(sub.isEmpty() ? m_dir.path() : m_dir.filePath(sub), args);
        return m_error.isEmpty();
    }
    // Starts serving the folder; false when no port could be had.
    bool serve() {
        if (!m_error.isEmpty())
            return false;
        m_server.set_mount_point("/", m_dir.path().toStdString());
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0) {
            m_error = QStringLiteral("no loopback port");
            return false;
        }
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        return true;
    }
    // The address of a file of the folder, e.g. "c0.m3u8" or "master/master.m3u8".
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path); }
    const QString &error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    QString m_error;
};

} // namespace kivo::bench
