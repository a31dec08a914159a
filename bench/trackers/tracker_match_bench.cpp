// The tracker match index over a 50 000-item library: building it on the UI
// loop must leave every slice of that loop under 16 ms (a repeating zero
// timer measures the longest gap between its turns, in wall time and in the
// thread's CPU time, which leaves out what other processes took), lookups
// report p50 and p99, and a merge of 500 tracker entries against a 400-entry history
// reports its time.

// The records hold JSON values, and benches have no precompiled header.
#include <nlohmann/json.hpp>

#include "database/bench_support.h"
#include "services/trackers/simkl_match_index.h"
#include "services/trackers/tracker_progress_merger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>

using namespace kivo;
using kivo::bench::await;
using kivo::bench::reportLatency;

namespace {

// Times the tracker match index in three uses: building it while a zero timer samples the event
// loop, single lookups, and a merge of tracker entries into a history. The catalogue comes from
// pools(), and the ids, titles and years in it follow from the item number. The lookup and merge
// benchmarks work out their queries with the same formulas, so a change in generate or titleOf has
// to be carried over to them.
constexpr int kItems = 50'000;
constexpr int kEntries = 500;
constexpr int kHistory = 400;

const char *const kWords[] = {"Dark",  "Night",  "River",  "Empire", "Crown", "Silent", "Lost", "Golden",
                              "Storm", "Winter", "Hidden", "Broken", "Last",  "Iron",   "Blue", "Wild"};

// Item 37 becomes "Silent River 37 (1997) [HD]". The word pairs repeat after 256 items; the number
// keeps the titles distinct.
QString titleOf(int i) {
    return QStringLiteral("%1 %2 %3 (%4) [HD]")
        .arg(QLatin1String(kWords[i % 16]), QLatin1String(kWords[(i / 16) % 16]))
        .arg(i)
        .arg(1960 + i % 60);
}

// CPU time of the calling thread: slices without the time other processes took the core.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

std::vector<MediaItem> generate(int n) {
    std::vector<MediaItem> items;
    items.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        // The divisors overlap on purpose-free arithmetic: item 105 is a film with all three ids
        // (100105, tt2000105, 500105), item 1 a film with none, item 0 a series with all three.
        const bool series = i % 4 == 0;
        MediaItem m(QStringLiteral("vod:%1").arg(i), titleOf(i),
                    series ? QString() : QStringLiteral("http://iptv.example.net/movie/%1.mkv").arg(i),
                    series ? MediaKind::series : MediaKind::vod, MediaOrigin::iptvXtream);
        m.year = 1960 + i % 60;
        if (i % 3 == 0)
            m.tmdbId = 100000 + i;
        if (i % 5 == 0)
            m.imdbId = QStringLiteral("tt%1").arg(2000000 + i);
        if (i % 7 == 0)
            m.simklId = QString::number(500000 + i);
        if (series)
            m.streamId = QString::number(i);
        items.push_back(std::move(m));
    }
    return items;
}

TrackerMatchPools pools() {
    // Generated on the first call and shared by later ones. The benchmarks call pools() ahead of
    // their loops, so this cost stays out of the timings.
    static const auto catalog = std::make_shared<const std::vector<MediaItem>>(generate(kItems));
    TrackerMatchPools p;
    p.catalog = catalog;
    return p;
}

void BM_TrackerMatchIndexBuild50k(benchmark::State &state) {
    const TrackerMatchPools p = pools();
    double worstSliceMs = 0;
    double worstCpuSliceMs = 0;
    int slicesOver = 0;
    int turns = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTurn;
        double longest = 0;
        double cpuAtTurn = threadCpuMs();
        double longestCpu = 0;
        std::vector<double> gaps;
        QTimer beat;
        beat.setInterval(0);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            gaps.push_back(sinceTurn.nsecsElapsed() / 1e6);
            longest = std::max(longest, gaps.back());
            sinceTurn.restart();
            const double cpu = threadCpuMs();
            longestCpu = std::max(longestCpu, cpu - cpuAtTurn);
            cpuAtTurn = cpu;
        });
        // Started before the build is called, so the first gap includes the work done before the
        // build first gives the loop back.
        sinceTurn.start();
        beat.start();
        const SimklMatchIndex index = await(buildTrackerMatchIndex(p));
        // The slice in which the build ends has no timer turn to close it. It is added to the
        // maximum here, but not to gaps, from which the two counts below are taken.
        longest = std::max(longest, sinceTurn.nsecsElapsed() / 1e6);
        beat.stop();
        benchmark::DoNotOptimize(index.size());
        worstSliceMs = std::max(worstSliceMs, longest);
        worstCpuSliceMs = std::max(worstCpuSliceMs, longestCpu);
        slicesOver += int(std::count_if(gaps.begin(), gaps.end(), [](double ms) { return ms >= 16; }));
        turns += int(gaps.size());
        if (qEnvironmentVariableIsSet("KIVO_BENCH_GAPS")) {
            for (std::size_t k = 0; k < gaps.size(); ++k)
                if (gaps[k] >= 12)
                    fprintf(stderr, "gap %zu/%zu %.1f ms\n", k, gaps.size(), gaps[k]);
        }
    }
    state.counters["max_slice_ms"] = worstSliceMs;
    state.counters["max_slice_cpu_ms"] = worstCpuSliceMs;
    state.counters["slices_over_16ms"] = slicesOver;
    state.counters["loop_turns"] = turns;
}
BENCHMARK(BM_TrackerMatchIndexBuild50k)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TrackerMatchLookup50k(benchmark::State &state) {
    const SimklMatchIndex index = await(buildTrackerMatchIndex(pools()));
    std::vector<double> ms;
    int i = 0;
    for (auto _ : state) {
        SimklIds ids;
        std::optional<QString> title;
        switch (i % 4) {
        case 0:
            // For i = 8 this is 100024, the id of item 24. From i = 16 668 on the product wraps
            // past kItems and lands on items without a tmdbId: 50 004 gives 4.
            ids.tmdb = 100000 + (i * 3) % kItems;
            break;
        case 1:
            // The number is a multiple of 5 even after wrapping, so an item has this id, though
            // spelled with a small "tt".
            ids.imdb = QStringLiteral("TT%1").arg(2000000 + (i * 5) % kItems);
            break;
        case 2:
            title = titleOf(i % kItems);
            break; // exact title
        default:
            // i % 100 is odd here, while the "Dark Night" items are 16, 272, 528 and so on, so no
            // title carries this number. "Dark Night 27" is still a prefix of item 272's title.
            title = QStringLiteral("Dark Night %1").arg(i % 100); // prefix bucket
        }
        // Started once the query is built, so the reported percentiles cover the match alone.
        QElapsedTimer timer;
        timer.start();
        const auto hit = index.match(ids, title, 1960 + i % 60);
        ms.push_back(timer.nsecsElapsed() / 1e6);
        benchmark::DoNotOptimize(hit.has_value());
        ++i;
    }
    reportLatency(state, ms);
}
BENCHMARK(BM_TrackerMatchLookup50k)->Unit(benchmark::kMicrosecond)->Iterations(20'000);

void BM_TrackerMerge500Against400(benchmark::State &state) {
    const TrackerMatchPools p = pools();
    const SimklMatchIndex index = await(buildTrackerMatchIndex(p));
    std::vector<MediaItem> history;
    for (int k = 0; k < kHistory; ++k) {
        // Takes items 1, 8, 15 and so on up to 2794, well inside the catalogue.
        MediaItem h = (*p.catalog)[std::size_t(k * 7 + 1)];
        h.progress = 0.3;
        h.lastWatchedAt = DateTime::fromMsSinceEpoch(1'600'000'000'000 + k * 1000);
        history.push_back(h);
    }
    const auto historyList = std::make_shared<const std::vector<MediaItem>>(history);
    std::vector<TrackerStatusEntry> entries;
    for (int k = 0; k < kEntries; ++k) {
        // The largest value is 499 * 97 = 48 403, so nothing wraps and the entries name 500
        // different items. Four of them, 582, 1261, 1940 and 2619, are also in the history.
        const int i = k * 97 % kItems;
        TrackerStatusEntry e;
        e.title = titleOf(i);
        e.year = 1960 + i % 60;
        if (i % 3 == 0)
            e.tmdbId = 100000 + i;
        // Later than any lastWatchedAt in the history, whose times start at 1'600'000'000'000 and
        // span 400 seconds.
        e.updatedAt = DateTime::fromMsSinceEpoch(1'700'000'000'000 + k * 1000);
        // The same test as in generate: series get episode counts, films a status and a progress
        // from 0.4 to 0.89, above the history's 0.3.
        if (i % 4 == 0) {
            e.watchedEpisodes = 1 + k % 12;
            e.totalEpisodes = 24;
        } else {
            e.status = k % 5 == 0 ? TrackerStatusKind::completed : TrackerStatusKind::watching;
            e.progress = 0.4 + (k % 50) / 100.0;
        }
        entries.push_back(e);
    }
    int changed = 0;
    for (auto _ : state) {
        const auto r = TrackerProgressMerger::applyEntries(p.catalog, entries, historyList, index);
        changed = int(r.summaries.size());
        benchmark::DoNotOptimize(r.history.get());
    }
    state.counters["applied"] = changed;
}
BENCHMARK(BM_TrackerMerge500Against400)->Unit(benchmark::kMillisecond)->Iterations(20);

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
