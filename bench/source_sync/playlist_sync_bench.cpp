// A playlist source synced through the library: 200 000 channels and
// 100 000 films read from a local file, parsed, and written to the live and
// on-demand databases. Each round syncs the next version of the playlist (its
// names change), so every round writes both stores in full.
#include "common/bench_library.h"
#include "database/bench_support.h"
#include "models/iptv_source.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/source_sync_options.h"
#include "providers/library_provider.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>

using namespace kivo;
using kivo::bench::awaitVoid;
using kivo::bench::reportLatency;

namespace {

constexpr int kChannels = 200'000;
constexpr int kFilms = 100'000;

// Only the titles carry the version: ids, groups and addresses stay the same between versions.
// Channel 51 in version 2 has tvg-id "ch51", group "Group 1" and title "Channel 51 v2".
QByteArray playlist(int version) {
    const QByteArray v = " v" + QByteArray::number(version);
    QByteArray out = "#EXTM3U\n";
    // A six-digit channel entry takes about 104 bytes and a five-digit film entry about 85, so 100
    // per entry holds the whole text without regrowing the buffer.
    out.reserve(qsizetype(kChannels + kFilms) * 100);
    for (int i = 0; i < kChannels; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += "#EXTINF:-1 tvg-id=\"ch" + n + "\" group-title=\"Group " + QByteArray::number(i % 50) +
               "\",Channel " + n + v + "\nhttp://127.0.0.1:9/live/" + n + ".ts\n";
    }
    for (int i = 0; i < kFilms; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += "#EXTINF:7200 group-title=\"Films " + QByteArray::number(i % 20) + "\",Film " + n + v +
               "\nhttp://127.0.0.1:9/movie/" + n + ".mp4\n";
    }
    return out;
}

void BM_PlaylistSourceSync300k(benchmark::State &state) {
    kivo::bench::BenchLibrary bench;
    const QString path = bench.dir.filePath(QStringLiteral("list.m3u"));
    IptvSource source;
    source.id = QStringLiteral("bench");
    source.name = QStringLiteral("Bench");
    source.type = IptvSourceType::m3u;
    source.playlistUrl = path;
    // Set once, before the rounds: the source keeps its path, and each round replaces the file
    // behind it.
    bench.library->sources().setList(makeSharedList<IptvSource>({source}));

    std::vector<double> ms;
    int version = 0;
    for (auto _ : state) {
        // Building and writing some 30 MB of text must not count as sync time.
        state.PauseTiming();
        QFile file(path);
        // The version rises before its first use, so the rounds write versions 1 to 4.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(playlist(++version)) < 0) {
            state.SkipWithError("cannot write the playlist");
            break;
        }
        // Closing flushes QFile's buffer; otherwise the sync could read a playlist with its end
        // missing.
        file.close();
        SourceSyncOptions options;
        options.reason = QStringLiteral("manual");
        options.rethrowErrors = true;
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        try {
            awaitVoid(bench.library->sources().syncSource(source.id, options));
        } catch (const std::exception &e) {
            // SkipWithError does not leave the loop by itself, hence the break; a failed round
            // adds no sample.
            state.SkipWithError(e.what());
            break;
        }
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    reportLatency(state, ms);
}
// Wall time is what counts here, since the main thread's CPU time would leave out work done on
// other threads.
BENCHMARK(BM_PlaylistSourceSync300k)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    // Qt's event loop needs the application object, so it is created before any benchmark runs.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so whatever remains is a mistyped option.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
