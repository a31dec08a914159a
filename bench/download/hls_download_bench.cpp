// A 1 500-segment HLS VOD downloaded from a loopback server: by the HTTP
// client alone (segment after segment, nothing written), through the HLS
// downloader into a fresh folder, and by the ffmpeg program copying the same
// playlist into one file (`ffmpeg -c copy`); the last reports the ratio.
#include "services/download/hls_downloader.h"
#include "services/network/platform_http_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <thread>

namespace {

using namespace kivo;

constexpr int kSegments = 1500;

// 300 seconds of 64x48 video at 5 frames a second, one frame a segment,
// made by ffmpeg and served from a loopback HTTP server.
struct Vod {
    QTemporaryDir dir;
    httplib::Server server;
    std::thread thread;
    QString url;
    QString error;

    Vod() {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
            error = QStringLiteral("ffmpeg is not installed");
            return;
        }
        QProcess ffmpeg;
        ffmpeg.setWorkingDirectory(dir.path());
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-v",
                                                "error",
                                                "-y",
                                                "-f",
                                                "lavfi",
                                                "-i",
                                                "testsrc=size=64x48:rate=5",
                                                "-t",
                                                QString::number(kSegments / 5),
                                                "-c:v",
                                                "libx264",
                                                "-preset",
                                                "ultrafast",
                                                "-g",
                                                "1",
                                                "-f",
                                                "hls",
                                                "-hls_time",
                                                "0.2",
                                                "-hls_playlist_type",
                                                "vod",
                                                "-hls_segment_filename",
                                                dir.filePath("seg%d.ts"),
                                                dir.filePath("index.m3u8")});
        if (!ffmpeg.waitForFinished(600'000) || ffmpeg.exitCode() != 0) {
            error = QStringLiteral("ffmpeg failed: ") + QString::fromUtf8(ffmpeg.readAllStandardError());
            return;
        }
        server.set_mount_point("/", dir.path().toStdString());
        // Head and body leave at once, as a CDN's do (no wait for an ACK).
        server.set_tcp_nodelay(true);
        const int port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0) {
            error = QStringLiteral("no loopback port");
            return;
        }
        thread = std::thread([this] { server.listen_after_bind(); });
        url = QStringLiteral("http://127.0.0.1:%1/index.m3u8").arg(port);
    }
    ~Vod() {
        server.stop();
        if (thread.joinable())
            thread.join();
    }
};

Vod &vod() {
    static Vod v;
    return v;
}

double g_downloaderMeanMs = 0;

void BM_HlsDownloader1500Segments(benchmark::State &state) {
    Vod &v = vod();
    if (!v.error.isEmpty()) {
        state.SkipWithError(v.error.toStdString().c_str());
        return;
    }
    auto http = createPlatformHttpClient();
    double totalMs = 0;
    for (auto _ : state) {
        QTemporaryDir out;
        HlsDownloader downloader(http);
        QElapsedTimer timer;
        timer.start();
        QEventLoop loop;
        QString failure;
        int segments = 0;
        auto run = [&]() -> QCoro::Task<> {
            try {
                auto task = downloader.download(v.url, out.filePath(QStringLiteral("hls")), {}, {}, {},
                                                [&](double) { ++segments; });
                co_await task;
            } catch (const std::exception &e) {
                failure = QString::fromUtf8(e.what());
            }
            loop.quit();
        };
        auto task = run();
        loop.exec();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!failure.isEmpty() || segments != kSegments) {
            state.SkipWithError(("download failed: " + failure).toStdString().c_str());
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        totalMs += ms;
    }
    g_downloaderMeanMs = totalMs / double(state.iterations());
    state.counters["segments"] = kSegments;
}

void BM_FfmpegCopy1500Segments(benchmark::State &state) {
    Vod &v = vod();
    if (!v.error.isEmpty()) {
        state.SkipWithError(v.error.toStdString().c_str());
        return;
    }
    double totalMs = 0;
    for (auto _ : state) {
        QTemporaryDir out;
        QElapsedTimer timer;
        timer.start();
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-i", v.url, "-c", "copy",
                                                out.filePath(QStringLiteral("copy.ts"))});
        if (!ffmpeg.waitForFinished(600'000) || ffmpeg.exitCode() != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000.0);
        totalMs += ms;
    }
    const double meanMs = totalMs / double(state.iterations());
    if (g_downloaderMeanMs > 0 && meanMs > 0)
        state.counters["downloader_to_ffmpeg_ratio"] = g_downloaderMeanMs / meanMs;
}

// The same segments fetched one after another by the HTTP client alone.
void BM_PlainFetch1500Segments(benchmark::State &state) {
    Vod &v = vod();
    auto http = createPlatformHttpClient();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QEventLoop loop;
        auto run = [&]() -> QCoro::Task<> {
            for (int i = 0; i < kSegments; ++i) {
                auto t =
                    http->get(QUrl(QString(v.url).replace("index.m3u8", QStringLiteral("seg%1.ts").arg(i))));
                auto r = co_await t;
            }
            loop.quit();
        };
        auto task = run();
        loop.exec();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_PlainFetch1500Segments)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_HlsDownloader1500Segments)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_FfmpegCopy1500Segments)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
