// A generated catalogue root document of 100 000 entries (films, series and
// live channels with art, genres, variants and headers) served from loopback
// and fetched to its parsed result: wall time, peak memory beside the body
// size, and the longest stretch the UI loop went without turning. And the
// browse sort and filters over 10 000 items.
#include "common/peak_rss.h"
#include "compat/kivo_compute.h"
#include "compat/release_on_worker.h"
#include "database/bench_support.h"
#include "services/catalog/catalog_browse.h"
#include "services/catalog/custom_catalog_client.h"
#include "services/ingest/vod_ingest_plan.h"
#include "services/network/platform_http_client.h"
#include "support/fake_http_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>
#include <optional>

using namespace kivo;
using kivo::bench::await;

namespace {

constexpr int kEntries = 100'000;
constexpr int kBrowseItems = 10'000;

QByteArray entry(int i) {
    const QByteArray n = QByteArray::number(i);
    const int kind = i % 10;
    if (kind == 0)
        return R"({"id":"s)" + n + R"(","title":"Series )" + n + R"(","kind":"series","poster":"https://img.test/s/)" + n +
               R"(.jpg","genres":["Drama","Crime"],"year":)" + QByteArray::number(1990 + i % 30) +
               R"(,"plot":"A long running show number )" + n + R"(.","rating":7.1})";
    if (kind == 1)
        return R"({"id":"l)" + n + R"(","title":"Channel )" + n +
               R"(","kind":"live","url":"https://live.test/)" + n + R"(.m3u8","logo":"https://img.test/l/)" + n +
               R"(.png","group":"News","epgChannelId":"ch)" + n + R"("})";
    return R"({"id":"f)" + n + R"(","title":"Film )" + n + R"(","url":"https://vod.test/f/)" + n +
           R"(.mp4","poster":"https://img.test/f/)" + n + R"(.jpg","genres":"Action|Thriller","year":)" +
           QByteArray::number(1980 + i % 40) + R"(,"durationMs":)" + QByteArray::number(5'400'000 + i) +
           R"(,"rating":)" + QByteArray::number(5 + i % 5) + R"(.5,"popularity":)" + QByteArray::number(i % 997) +
           (i % 7 == 0 ? R"(,"variants":[{"url":"https://vod.test/f/)" + n + R"(-hd.mp4","label":"HD"},"https://vod.test/f/)" +
                             n + R"(-sd.mp4"])"
                       : QByteArray()) +
           R"(,"headers":{"Referer":"https://vod.test/"}})";
}

const QByteArray &rootDocument() {
    static const QByteArray body = [] {
        QByteArray out;
        out.reserve(qsizetype(kEntries) * 260);
        out += R"({"name":"Bench","version":1,"ua":"Bench/1","items":[)";
        for (int i = 0; i < kEntries; ++i) {
            if (i)
                out += ',';
            out += entry(i);
        }
        return out + "]}";
    }();
    return body;
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The longest gap between turns of the UI loop while it runs, in wall time
// and in the UI thread's CPU time (which a loaded machine does not stretch).
class UiGapProbe {
public:
    UiGapProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 gapNs = now - m_lastNs;
            m_longestNs = std::max(m_longestNs, gapNs);
            m_lastNs = now;
            // Never more than the gap: on a busy virtual machine the thread
            // clock can jump.
            const double cpu = threadCpuMs();
            m_longestCpuMs = std::max(m_longestCpuMs, std::min(cpu - m_cpuAtTurn, double(gapNs) / 1e6));
            m_cpuAtTurn = cpu;
        });
        m_clock.start();
        m_cpuAtTurn = threadCpuMs();
        m_timer.start();
    }
    double longestMs() const { return double(m_longestNs) / 1e6; }
    double longestCpuMs() const { return m_longestCpuMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
    double m_cpuAtTurn = 0;
    double m_longestCpuMs = 0;
};

void BM_CatalogFetchRoot(benchmark::State &state) {
    const QByteArray &body = rootDocument();
    test::FakeHttpServer server;
    server.route("GET", "/catalog.json", test::FakeResponse::json(body));
    int run = 0;
    for (auto _ : state) {
        CustomCatalogClient client(createPlatformHttpClient(), catalogClientProfileForDevice(QStringLiteral("2.0.0")));
        bench::resetPeakRss();
        const qint64 rssBefore = bench::peakRssKb();
        QElapsedTimer timer;
        timer.start();
        double longestMs = 0;
        double longestCpuMs = 0;
        size_t rows = 0;
        std::optional<CustomCatalogParseResult> result;
        {
            UiGapProbe probe;
            result = await(client.fetchRoot(server.url(QStringLiteral("/catalog.json")), std::nullopt, {},
                                            *client.profile, QStringLiteral("bench")));
            longestMs = probe.longestMs();
            longestCpuMs = probe.longestCpuMs();
            rows = result->items.size() + (result->vodPlan ? size_t(result->vodPlan->vodCount()) : 0);
        }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        // What dropping the result costs the thread that drops it (first
        // run), and what the library's sync step pays instead (later runs):
        // it takes the plan over and hands it and the details to workers,
        // keeping the other rows.
        const double cpuBeforeDrop = threadCpuMs();
        if (run++ == 0) {
            result.reset();
            state.counters["drop_result_cpu_ms"] = threadCpuMs() - cpuBeforeDrop;
        } else {
            releaseOnWorker(std::move(result->vodPlan));
            releaseOnWorker(std::move(result->details));
            std::vector<MediaItem> kept = std::move(result->items);
            result.reset();
            state.counters["hand_off_result_cpu_ms"] = threadCpuMs() - cpuBeforeDrop;
        }
        waitForComputeWorkers();
        state.counters["rows"] = double(rows);
        state.counters["body_MB"] = double(body.size()) / 1e6;
        state.counters["peak_rss_MB"] = double(bench::peakRssKb()) / 1024.0;
        state.counters["peak_rss_growth_MB"] = double(bench::peakRssKb() - rssBefore) / 1024.0;
        state.counters["longest_ui_slice_ms"] = longestMs;
        state.counters["longest_ui_slice_cpu_ms"] = longestCpuMs;
    }
}
BENCHMARK(BM_CatalogFetchRoot)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_ApplyCatalogBrowse(benchmark::State &state) {
    std::vector<MediaItem> items;
    std::vector<MediaItem> history;
    items.reserve(kBrowseItems);
    for (int i = 0; i < kBrowseItems; ++i) {
        MediaItem item(QStringLiteral("f%1").arg(i), QStringLiteral("Film %1").arg(i),
                       QStringLiteral("https://vod.test/%1").arg(i), MediaKind::vod, MediaOrigin::customCatalog);
        item.sourceId = QStringLiteral("src%1").arg(i % 3);
        item.genres = {i % 2 ? QStringLiteral("Drama") : QStringLiteral("Comedy"), QStringLiteral("Action")};
        item.popularity = i % 503;
        item.rating = 5 + i % 5;
        item.year = 1980 + i % 40;
        if (i % 4 == 0)
            item.tmdbId = 1000 + i;
        if (i % 20 == 0) {
            MediaItem watched = item;
            watched.progress = 0.95;
            history.push_back(watched);
        }
        items.push_back(std::move(item));
    }
    std::vector<MediaItem> shelf(items.begin(), items.begin() + 200);
    const CatalogPopularRanks ranks = catalogPopularRankByTmdbId(shelf, {});
    const CatalogWatchedIndex watched(history, {});
    CatalogBrowsePrefs prefs;
    prefs.sort = static_cast<CatalogBrowseSort>(state.range(0));
    prefs.hideWatched = true;
    prefs.excludeGenres = {QStringLiteral("horror")};
    const auto extra = [](const MediaItem &) { return QStringList(); };
    for (auto _ : state) {
        std::vector<MediaItem> out = applyCatalogBrowse(items, extra, -1, ranks, prefs, watched);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ApplyCatalogBrowse)->ArgName("sort")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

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
