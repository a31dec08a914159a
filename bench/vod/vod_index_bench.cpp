// The on-demand side of a library: the background build of the variant index
// over 10 000, 50 000 and 150 000 cached titles, and hydration of a
// 100 000-title catalogue from the JSON cache (the merge into the VOD cache)
// and from the VOD database (counters, previews, group names). Each reports
// its total time and the longest turn of the UI loop while it ran (a
// repeating zero timer measures the gaps, in wall and thread CPU time); the
// goal is no slice over 8 ms. A sync's plan laid over the built index of
// 150 000 titles is timed the same way.
#include "common/bench_library.h"
#include "compat/detach.h"
#include "database/bench_support.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library_provider.h"
#include "services/database/vod_catalog_db.h"
#include "services/ingest/vod_ingest_plan.h"
#include "services/storage/app_documents.h"
#include "services/storage/library_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <functional>

using namespace kivo;
using kivo::bench::awaitVoid;

namespace {

const char *const kWords[] = {"Dark",  "Night",  "River",  "Empire", "Crown", "Silent", "Lost", "Golden",
                              "Storm", "Winter", "Hidden", "Broken", "Last",  "Iron",   "Blue", "Wild"};

double monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Titles of three sources; every third one shares a TMDB id with another
// source's copy, so families of two and three variants form.
std::vector<MediaItem> generate(int n) {
    std::vector<MediaItem> items;
    items.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const int work = i / 3;
        const bool series = work % 5 == 0;
        const QString source = QStringLiteral("src%1").arg(i % 3);
        MediaItem m(QStringLiteral("%1:vod:%2").arg(source).arg(i),
                    QStringLiteral("%1 %2 %3 (%4)")
                        .arg(QLatin1String(kWords[work % 16]), QLatin1String(kWords[(work / 16) % 16]))
                        .arg(work)
                        .arg(1960 + work % 60),
                    series ? QString() : QStringLiteral("http://iptv.example.net/movie/%1.mkv").arg(i),
                    series ? MediaKind::series : MediaKind::vod, MediaOrigin::iptvXtream);
        m.sourceId = source;
        m.year = 1960 + work % 60;
        m.group = QStringLiteral("Group %1").arg(work % 40);
        if (work % 3 == 0)
            m.tmdbId = 100000 + work;
        items.push_back(std::move(m));
    }
    return items;
}

std::vector<IptvSource> sources() {
    std::vector<IptvSource> out;
    for (int k = 0; k < 3; ++k) {
        IptvSource s;
        s.id = QStringLiteral("src%1").arg(k);
        s.name = s.id;
        out.push_back(s);
    }
    return out;
}

// Runs the event loop until `done`, measuring its turns.
struct SliceProbe {
    double longestMs = 0;
    double longestCpuMs = 0;
    int over8 = 0;
    double totalMs = 0;

    void run(const std::function<void()> &startWork, const std::function<bool()> &done) {
        const bool logSlices = qEnvironmentVariableIsSet("KIVO_BENCH_SLICE_LOG");
        QElapsedTimer total;
        QElapsedTimer sinceTurn;
        double cpuAtTurn = threadCpuMs();
        QTimer beat;
        beat.setInterval(0);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const double gap = sinceTurn.nsecsElapsed() / 1e6;
            longestMs = std::max(longestMs, gap);
            if (gap > 8)
                ++over8;
            sinceTurn.restart();
            // One thread's CPU time within a gap cannot pass the gap; on a
            // virtual machine whose host runs other work the thread clock
            // can jump, and such a reading is cut to the gap.
            const double cpu = threadCpuMs();
            longestCpuMs = std::max(longestCpuMs, std::min(cpu - cpuAtTurn, gap));
            // With KIVO_BENCH_SLICE_LOG set, each long turn is written with its
            // monotonic end time, to match against a profiler's samples.
            if (logSlices && std::min(cpu - cpuAtTurn, gap) > 6)
                std::fprintf(stderr, "slice end=%.3f wall=%.2f cpu=%.2f\n", monotonicMs(), gap, cpu - cpuAtTurn);
            cpuAtTurn = cpu;
        });
        total.start();
        sinceTurn.start();
        beat.start();
        startWork();
        while (!done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        beat.stop();
        totalMs = total.nsecsElapsed() / 1e6;
    }
    void report(benchmark::State &state) const {
        state.counters["total_ms"] = totalMs;
        state.counters["max_slice_ms"] = longestMs;
        state.counters["max_slice_cpu_ms"] = longestCpuMs;
        state.counters["slices_over_8ms"] = over8;
    }
};

void BM_VodVariantIndexBuild(benchmark::State &state) {
    const int n = int(state.range(0));
    kivo::bench::BenchLibrary bench;
    LibraryProvider &library = *bench.library;
    library.sources().setList(makeSharedList<IptvSource>(sources()));
    library.vod().mergeIntoCache(generate(n));
    SliceProbe probe;
    for (auto _ : state) {
        library.vod().index().invalidateVodVariantIndex();
        probe = SliceProbe{};
        probe.run([&] { library.vod().index().scheduleVodVariantIndexBuild(true); },
                  [&] { return library.vod().index().indexCurrent(); });
    }
    probe.report(state);
}
BENCHMARK(BM_VodVariantIndexBuild)->Arg(10'000)->Arg(50'000)->Arg(150'000)->Unit(benchmark::kMillisecond)->Iterations(2);

// A sync's plan laid over a built index of 150 000 titles: the films of one
// source again, as a sync of that source brings them.
void BM_VodMergePlanFamilies(benchmark::State &state) {
    const int n = int(state.range(0));
    kivo::bench::BenchLibrary bench;
    LibraryProvider &library = *bench.library;
    library.sources().setList(makeSharedList<IptvSource>(sources()));
    std::vector<MediaItem> items = generate(n);
    std::vector<MediaItem> synced;
    for (const MediaItem &m : items)
        if (m.sourceId == QStringLiteral("src0"))
            synced.push_back(m);
    library.vod().mergeIntoCache(std::move(items));
    library.vod().index().scheduleVodVariantIndexBuild(true);
    while (!library.vod().index().indexCurrent())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const VodIngestPlan plan = buildVodIngestPlan(synced, QStringLiteral("src0"));
    SliceProbe probe;
    for (auto _ : state) {
        probe = SliceProbe{};
        bool finished = false;
        probe.run(
            [&] {
                auto run = [](LibraryVodIndex *index, const VodIngestPlan *laid, bool *flag) -> QCoro::Task<> {
                    QCoro::Task<> merging = index->mergePackedVodVariantIndex(*laid, QStringLiteral("src0"));
                    co_await merging;
                    *flag = true;
                };
                detach(run(&library.vod().index(), &plan, &finished), QStringLiteral("bench"));
            },
            [&] { return finished; });
    }
    probe.report(state);
}
BENCHMARK(BM_VodMergePlanFamilies)->Arg(150'000)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int kHydrateItems = 100'000;

void BM_VodHydrateJsonCache100k(benchmark::State &state) {
    SliceProbe probe;
    for (auto _ : state) {
        state.PauseTiming();
        kivo::bench::BenchLibrary bench;
        LibraryProvider &library = *bench.library;
        library.sources().setList(makeSharedList<IptvSource>(sources()));
        awaitVoid(library.store().saveVodCache(generate(kHydrateItems)));
        // Where the database belongs a folder stands, made before the
        // database is first opened: the JSON store stays in use.
        QDir().mkpath(kivo::bench::await(
            AppDocuments::profileFilePath(VodCatalogDb::kFileName, QStringLiteral("default"))));
        state.ResumeTiming();
        probe = SliceProbe{};
        bool finished = false;
        probe.run(
            [&] {
                auto run = [](LibraryVod *vod, bool *flag) -> QCoro::Task<> {
                    co_await vod->ensureVodDiskHydrated();
                    *flag = true;
                };
                detach(run(&library.vod(), &finished), QStringLiteral("bench"));
            },
            [&] { return finished; });
        if (!library.vod().hydrated() || library.vod().state().cache.size() != kHydrateItems)
            state.SkipWithError("the JSON cache did not hydrate");
    }
    probe.report(state);
}
BENCHMARK(BM_VodHydrateJsonCache100k)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_VodHydrateDatabase100k(benchmark::State &state) {
    SliceProbe probe;
    for (auto _ : state) {
        state.PauseTiming();
        kivo::bench::BenchLibrary bench;
        LibraryProvider &library = *bench.library;
        library.sources().setList(makeSharedList<IptvSource>(sources()));
        std::vector<MediaItem> items = generate(kHydrateItems);
        for (int k = 0; k < 3; ++k) {
            std::vector<MediaItem> part;
            for (const MediaItem &m : items)
                if (m.sourceId == QStringLiteral("src%1").arg(k))
                    part.push_back(m);
            awaitVoid(library.vodDb().replaceSourceVod(std::move(part), QStringLiteral("src%1").arg(k)));
        }
        state.ResumeTiming();
        probe = SliceProbe{};
        bool finished = false;
        probe.run(
            [&] {
                // A delayed call skips the demand probe, so the run takes the database path.
                auto run = [](LibraryVod *vod, bool *flag) -> QCoro::Task<> {
                    co_await vod->ensureVodDiskHydrated(1);
                    *flag = true;
                };
                detach(run(&library.vod(), &finished), QStringLiteral("bench"));
            },
            [&] { return finished; });
        if (!library.vod().dbActive())
            state.SkipWithError("the database path was not taken");
    }
    probe.report(state);
}
BENCHMARK(BM_VodHydrateDatabase100k)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
