// Cost of one journal line with 64 registered secrets on a URL-heavy message.
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

using namespace kivo;

static void BM_KivoLogInfoWith64Secrets(benchmark::State &state) {
    QTemporaryDir dir;
    ManualClock clock;
    LogRedactor redactor;
    for (int k = 0; k < 64; ++k)
        redactor.registerSecret(QStringLiteral("secret-value-%1-%2").arg(k).arg(QString(k % 7, 'x')));
    KivoLogOptions o;
    o.clock = &clock;
    o.directory = dir.filePath("logs");
    o.redactor = &redactor;
    o.console = [](LogLevel, const QString &) {};
    KivoLog log(o);
    KivoLog *previous = KivoLog::installInstance(&log);

    const QString message = QStringLiteral(
        "GET http://portal.example.com:8080/live/someuser/somepass/12345.ts?token=abc123&x=1 -> 302 "
        "https://cdn.example.net/hls/playlist.m3u8?username=u&password=p&expires=1700000000 "
        "via http://proxyuser:proxypass@10.0.0.2:3128 Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.e30.sig "
        "then http://plex.local:32400/library/sections?X-Plex-Token=plextoken123 done");

    std::vector<double> samples;
    samples.reserve(1 << 16);
    QElapsedTimer t;
    for (auto _ : state) {
        t.start();
        KivoLog::i(QStringLiteral("net"), message);
        samples.push_back(double(t.nsecsElapsed()));
    }
    std::sort(samples.begin(), samples.end());
    auto pct = [&](double p) { return samples.empty() ? 0.0 : samples[size_t(p * double(samples.size() - 1))]; };
    state.counters["p50_us"] = pct(0.50) / 1000.0;
    state.counters["p99_us"] = pct(0.99) / 1000.0;
    KivoLog::installInstance(previous);
}
BENCHMARK(BM_KivoLogInfoWith64Secrets)->Iterations(20000);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
