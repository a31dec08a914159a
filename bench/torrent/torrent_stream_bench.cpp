// Magnet link to the first streamed byte, and the sustained stream rate,
// from a loopback seeder through the engine library.
#include "loopback_swarm.h"
#include "services/network/platform_http_client.h"
#include "services/torrent/rqbit_engine.h"
#include "services/torrent/torrent_stream_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace kivo;

namespace {

// Streams a generated torrent from a loopback swarm through the stream service and an HTTP client,
// up to its first byte in one benchmark and whole in the other. Asynchronous calls go through
// wait, which runs a coroutine on a nested event loop: a driver (into or finish) stores the value
// or the exception, then quits the loop. Both benchmarks call setUpEngine before they create the
// service, and keep the swarm alive while the URL is read.
template<typename T>
QCoro::Task<> into(QCoro::Task<T> task, std::optional<T> &out, std::exception_ptr &error, QEventLoop &loop) {
    try {
        out = co_await task;
    } catch (...) {
        // Kept for the caller: thrown on from here, it would skip quit() and end in the driver
        // task, which is not awaited.
        error = std::current_exception();
    }
    loop.quit();
}

// Runs a task on a nested event loop; rethrows its failure.
template<typename T>
T wait(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> out;
    std::exception_ptr error;
    auto driver = into(std::move(task), out, error, loop);
    // The coroutine starts at once and may already be finished. Its quit() then came before
    // exec(), where it has no effect, so entering the loop would hang.
    if (!out && !error)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*out);
}

QCoro::Task<> finish(QCoro::Task<> task, bool &done, std::exception_ptr &error, QEventLoop &loop) {
    try {
        co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

void wait(QCoro::Task<> task) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    auto driver = finish(std::move(task), done, error, loop);
    // A task without a value leaves nothing to test, so done marks the end, after a failure as
    // well as a success.
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
}

std::unique_ptr<test::LoopbackSwarm> makeSwarm(const QString &dir, qint64 bytes, quint32 seed, benchmark::State &state) {
    test::LoopbackSwarm::Options options;
    options.name = "Movie.mkv";
    options.singleFile = true;
    options.files = {{"Movie.mkv", test::randomBytes(bytes, seed)}};
    // 8 MiB make 32 pieces of this size, 64 MiB make 256.
    options.pieceSize = 256 * 1024;
    QString reason;
    // A folder of its own: the tracker reads it after dropping root rights,
    // and a temporary folder is open to its owner only.
    const QString work = dir + "/swarm";
    QDir().mkpath(work);
    auto swarm = test::LoopbackSwarm::start(work, options, &reason);
    // A failed start marks the benchmark as skipped; the null pointer then tells the caller to
    // return.
    if (!swarm)
        state.SkipWithError(reason.toUtf8().constData());
    return swarm;
}

void setUpEngine() {
    qputenv("KIVO_TORRENT_LOOPBACK_ONLY", "1");
    qputenv("KIVO_PUBLIC_TRACKERS_URL", "");
    RqbitNative::setLibraryPath(test::rqbitEnginePath());
}

HttpResult get(HttpClient &http, const QString &url, const QByteArray &range) {
    HttpRequest request = HttpRequest::get(QUrl(url));
    if (!range.isEmpty())
        request.headers.set("Range", range);
    request.options.timeout = std::chrono::minutes(5);
    return wait(http.fetch(std::move(request)));
}

void BM_MagnetToFirstStreamByte(benchmark::State &state) {
    setUpEngine();
    auto http = createPlatformHttpClient();
    TorrentStreamService service;
    quint32 seed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        // A new seed gives other bytes and so another info hash: a round does not ask for the
        // torrent of the one before.
        auto swarm = makeSwarm(dir.path(), 8 * 1024 * 1024, seed++, state);
        if (!swarm)
            return;
        state.ResumeTiming();
        try {
            const TorrentPlayback playback = wait(service.resolveToStream(swarm->magnet()));
            const HttpResult first = get(*http, playback.streamUrl, "bytes=0-0");
            benchmark::DoNotOptimize(first.body);
            // Stopping stays out of the figure, and it happens while the swarm and its folder
            // still exist.
            state.PauseTiming();
            wait(service.stopActive());
            state.ResumeTiming();
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            return;
        }
    }
}
BENCHMARK(BM_MagnetToFirstStreamByte)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SustainedStreamRate(benchmark::State &state) {
    setUpEngine();
    constexpr qint64 kBytes = 64 * 1024 * 1024;
    QTemporaryDir dir;
    auto swarm = makeSwarm(dir.path(), kBytes, 99, state);
    if (!swarm)
        return;
    auto http = createPlatformHttpClient();
    TorrentStreamService service;
    qint64 total = 0;
    try {
        const TorrentPlayback playback = wait(service.resolveToStream(swarm->magnet()));
        for (auto _ : state) {
            const HttpResult whole = get(*http, playback.streamUrl, {});
            total += whole.body.size();
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    // kIsRate divides by the elapsed time, which UseRealTime makes wall time: 67.1 MB read in 0.5
    // s give 134.2.
    state.counters["stream_MB_per_s"] =
        benchmark::Counter(double(total) / 1e6, benchmark::Counter::kIsRate);
    wait(service.stopActive());
}
BENCHMARK(BM_SustainedStreamRate)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    // The event loops in wait need an application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
