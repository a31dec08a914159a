// The download of a 300 000-entry playlist from a loopback HTTP server through
// the library's playlist loader, with its progress reported as the sync
// reports it and a frame clock of 16 ms frames as a window has, beside a plain
// read of the same address through Qt's network access manager (the
// network's own speed). Reports the median of both and their median ratio.
#include "common/bench_library.h"
#include "compat/frame_scheduler.h"
#include "database/bench_support.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>
#include <functional>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <string>
#include <thread>

using namespace kivo;

namespace {

constexpr int kEntries = 300'000;
constexpr std::size_t kPiece = 64 * 1024;

std::string playlistBody() {
    std::string out = "#EXTM3U\n";
    out.reserve(std::size_t(kEntries) * 110);
    for (int i = 0; i < kEntries; ++i) {
        const std::string n = std::to_string(i);
        out += "#EXTINF:-1 tvg-id=\"ch" + n + "\" group-title=\"Group " + std::to_string(i % 50) +
               "\",Channel " + n + "\nhttp://127.0.0.1:9/live/" + n + ".ts\n";
    }
    return out;
}

// The playlist sent chunked in 64 KiB pieces, as a web server streams a file.
struct Server {
    std::string body = playlistBody();
    httplib::Server server;
    std::thread thread;
    QString url;

    Server() {
        server.Get("/list.m3u", [this](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider(
                "audio/x-mpegurl", [this](size_t offset, httplib::DataSink &sink) {
                    if (offset >= body.size()) {
                        sink.done();
                        return true;
                    }
                    return sink.write(body.data() + offset, std::min(kPiece, body.size() - offset));
                });
        });
        server.set_tcp_nodelay(true);
        const int port = server.bind_to_any_port("127.0.0.1");
        url = QStringLiteral("http://127.0.0.1:%1/list.m3u").arg(port);
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::yield();
    }
    ~Server() {
        server.stop();
        thread.join();
    }
};

// Milliseconds of one plain read of the address; -1 when it failed.
double plainRead(QNetworkAccessManager &network, const QString &url, qsizetype expected) {
    QElapsedTimer timer;
    timer.start();
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(url)));
    QByteArray bytes;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { bytes += reply->readAll(); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    bytes += reply->readAll();
    const double ms = timer.nsecsElapsed() / 1e6;
    const bool ok = reply->error() == QNetworkReply::NoError && bytes.size() == expected;
    reply->deleteLater();
    return ok ? ms : -1;
}

void BM_PlaylistDownload300k(benchmark::State &state) {
    Server server;
    kivo::bench::BenchLibrary bench;
    TimerFrameScheduler frames(16);
    FrameScheduler *previous = FrameScheduler::install(&frames);
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    const qsizetype size = qsizetype(server.body.size());
    std::vector<double> loader;
    std::vector<double> plain;
    std::vector<double> ratios;
    for (auto _ : state) {
        const double reference = plainRead(network, server.url, size);
        QElapsedTimer timer;
        timer.start();
        qint64 reported = 0;
        qint64 got = 0;
        try {
            // The pieces are counted and let go, as a sync hands them to its parser.
            std::function<QCoro::Task<>(QByteArray)> each = [](QByteArray) -> QCoro::Task<> { co_return; };
            got = kivo::bench::await(bench.library->sources().readM3uPlaylist(server.url, std::move(each),
                                                                              [&](qint64 n) { reported = n; }));
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            break;
        }
        const double ms = timer.nsecsElapsed() / 1e6;
        if (reference < 0 || got != size || reported != size) {
            state.SkipWithError("a download did not give the whole playlist");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
        loader.push_back(ms);
        plain.push_back(reference);
        ratios.push_back(ms / reference);
    }
    FrameScheduler::install(previous);
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["loader_ms"] = median(loader);
    state.counters["plain_ms"] = median(plain);
    state.counters["ratio"] = median(ratios);
    state.counters["MiB"] = double(size) / (1024 * 1024);
}
BENCHMARK(BM_PlaylistDownload300k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

} // namespace
