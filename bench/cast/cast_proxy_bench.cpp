// A 4 GiB stream fetched by a receiver straight from a loopback server and
// then through the cast stream proxy, side by side. The proxy's goals: its
// resident memory grows by under 64 MiB during the transfer, and it delivers
// at least half the direct throughput. KIVO_CAST_BENCH_GIB changes the size.
#include "services/cast/cast_hls_proxy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include <httplib.h>

using namespace kivo;

namespace {

// The upstream holds just this one block whatever the transfer size, so the source adds almost
// nothing to the memory measured in this same process.
constexpr size_t kBlock = 1 << 20;

// An unset, unreadable, zero or negative value falls back to 4 GiB, which is 4 294 967 296 bytes.
qint64 transferBytes() {
    const qint64 gib = qEnvironmentVariableIntValue("KIVO_CAST_BENCH_GIB");
    return (gib > 0 ? gib : 4) * 1024LL * 1024 * 1024;
}

// Resident memory of the whole process, or -1 when it cannot be read. A line "VmRSS: 51200 kB"
// loses its six-character label and gives 51200.
qint64 rssKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// A loopback server of `size` bytes of one repeated block.
struct Upstream {
    httplib::Server server;
    std::thread thread;
    std::string block = std::string(kBlock, 'x');
    int port = 0;
    explicit Upstream(qint64 size) {
        server.Get("/big.mp4", [this, size](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(static_cast<size_t>(size), "video/mp4",
                                     [this](size_t offset, size_t length, httplib::DataSink &sink) {
                                         // The server calls again from the new offset after a
                                         // partial write, so each call may stop at the block's
                                         // end. Offset 1 500 000 starts at 451 424 in the block
                                         // and writes at most 597 152 bytes.
                                         const size_t at = offset % kBlock;
                                         return sink.write(block.data() + at, std::min(length, kBlock - at));
                                     });
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // Waits until the server runs, so that requests are answered and the destructor's stop()
        // has a running server to end; otherwise join() could wait forever.
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Upstream() {
        server.stop();
        thread.join();
    }
};

struct Receipt {
    qint64 bytes = 0;
    double seconds = 0;
    int status = 0;
};

// The receiver reads on its own thread, as a renderer would. With `sample`,
// this thread runs its event loop meanwhile (the proxy's upstream side lives
// there) and calls `sample` every 50 ms.
Receipt receive(const std::string &host, int port, const std::string &path, const std::function<void()> &sample = {}) {
    Receipt r;
    QEventLoop loop;
    // The reader alone writes r until join(), and this thread reads it only afterwards, so no lock
    // is needed.
    std::thread reader([&] {
        httplib::Client client(host, port);
        client.set_read_timeout(120, 0);
        QElapsedTimer timer;
        timer.start();
        // Counts the bytes and drops them; keeping them would add the whole transfer to this
        // process's memory.
        auto res = client.Get(path, [&](const char *, size_t n) {
            r.bytes += static_cast<qint64>(n);
            return true;
        });
        r.seconds = timer.nsecsElapsed() / 1e9;
        r.status = res ? res->status : -1;
        // Queued, so that a fetch ending before loop.exec() begins still stops the loop; a direct
        // quit() at that point would be lost.
        if (sample)
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    if (sample) {
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, sample);
        sampler.start(50);
        loop.exec();
    }
    reader.join();
    return r;
}

double gbPerSecond(const Receipt &r) {
    return r.seconds > 0 ? r.bytes / r.seconds / 1e9 : 0;
}

// Carry the results to the summary in main(); a rate stays 0 when its benchmark did not run.
double directRate = 0;
double proxiedRate = 0;
double rssGrowthMiB = 0;

void BM_DirectLoopbackFetch(benchmark::State &state) {
    const qint64 size = transferBytes();
    Upstream upstream(size);
    for (auto _ : state) {
        const Receipt r = receive("127.0.0.1", upstream.port, "/big.mp4");
        if (r.bytes != size || r.status != 200)
            state.SkipWithError("direct fetch incomplete");
        state.SetIterationTime(r.seconds);
        state.SetBytesProcessed(r.bytes);
        directRate = gbPerSecond(r);
    }
}

void BM_ThroughCastProxy(benchmark::State &state) {
    const qint64 size = transferBytes();
    Upstream upstream(size);
    CastHlsProxyOptions options;
    options.lanAddress = [] { return std::optional<QString>(QStringLiteral("127.0.0.1")); };
    CastHlsProxy proxy(options);
    for (auto _ : state) {
        std::optional<QString> published;
        bool ready = false;
        // The coroutine uses the lambda's captures after it is suspended, so both publish and task
        // must live until ready is set. It sets published first, so the wait below ends with the
        // final value.
        auto publish = [&]() -> QCoro::Task<> {
            QCoro::Task<std::optional<QString>> starting =
                proxy.startFor(QStringLiteral("http://127.0.0.1:%1/big.mp4").arg(upstream.port), {}, true);
            published = co_await starting;
            ready = true;
        };
        auto task = publish();
        while (!ready)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        if (!published) {
            state.SkipWithError("the proxy did not start");
            return;
        }
        const QUrl url(*published);
        const std::string path = (url.path() + QStringLiteral("?") + url.query()).toStdString();
        // Taken after the proxy has started, so only the transfer's growth counts. It includes the
        // receiver and the upstream, which share the process: from 51 200 to 71 680 kB is 20 MiB.
        const qint64 before = rssKb();
        qint64 highest = before;
        const Receipt r = receive("127.0.0.1", url.port(), path, [&] { highest = std::max(highest, rssKb()); });
        rssGrowthMiB = (highest - before) / 1024.0;
        if (r.bytes != size || r.status != 200)
            state.SkipWithError("proxied fetch incomplete");
        state.SetIterationTime(r.seconds);
        state.SetBytesProcessed(r.bytes);
        state.counters["rss_growth_MiB"] = rssGrowthMiB;
        proxiedRate = gbPerSecond(r);
    }
}

BENCHMARK(BM_DirectLoopbackFetch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ThroughCastProxy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Direct 3.00 and proxied 1.80 GB/s give 0.60, which meets the goal. A missed goal changes
    // only the printed word, not the exit code.
    const double ratio = directRate > 0 ? proxiedRate / directRate : 0;
    std::printf("direct %.2f GB/s, through the proxy %.2f GB/s: ratio %.2f (goal >= 0.50, %s)\n", directRate,
                proxiedRate, ratio, ratio >= 0.5 ? "met" : "missed");
    std::printf("proxy RSS growth %.1f MiB (goal < 64 MiB, %s)\n", rssGrowthMiB, rssGrowthMiB < 64 ? "met" : "missed");
    return 0;
}
