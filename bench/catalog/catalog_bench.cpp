// A generated catalogue root document of 100 000 entries (films, series and
// live channels with art, genres, variants and headers) served from loopback
// and fetched to its parsed result: wall time, peak memory beside the body
// size, and the longest stretch the UI loop went without turning (beside the
// same figure for the download alone, and for an idle UI loop while a worker
// parses the document, which is what the machine alone gives). And the browse
// sorts and filters over 10 000 items.
#include "common/peak_rss.h"
#include "compat/kivo_compute.h"
#include "compat/release_on_worker.h"
#include "compat/ui_yield.h"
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
#include <cstdio>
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

// CLOCK_MONOTONIC, the clock `perf record -k CLOCK_MONOTONIC` stamps samples with.
double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The longest gap between turns of the UI loop while it runs, in wall time
// and in the UI thread's CPU time (which a loaded machine does not stretch,
// except a virtual machine's host: its steal counts as the thread's time).
// With KIVO_BENCH_GAP_TRACE set, every gap of more than 8 ms CPU is printed
// with the time it ended, to be matched with a profile's samples.
class UiGapProbe {
public:
    // Counts only while active (from the start unless told otherwise).
    explicit UiGapProbe(bool active = true) : m_active(active) {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 gapNs = now - m_lastNs;
            m_lastNs = now;
            const double cpu = threadCpuMs();
            const double cpuMs = cpu - m_cpuAtTurn;
            m_cpuAtTurn = cpu;
            if (!m_active)
                return;
            m_longestNs = std::max(m_longestNs, gapNs);
            if (gapNs > 16'000'000)
                ++m_over16;
            // Never more than the gap: on a busy virtual machine the thread
            // clock can jump.
            m_longestCpuMs = std::max(m_longestCpuMs, std::min(cpuMs, double(gapNs) / 1e6));
            if (m_trace && cpuMs > 8)
                std::fprintf(stderr, "gap end=%.6f wall_ms=%.2f cpu_ms=%.2f\n", monotonicSeconds(), double(gapNs) / 1e6,
                             cpuMs);
        });
        m_clock.start();
        m_cpuAtTurn = threadCpuMs();
        m_timer.start();
    }
    double longestMs() const { return double(m_longestNs) / 1e6; }
    double longestCpuMs() const { return m_longestCpuMs; }
    // Gaps of more than 16 ms wall time.
    int gapsOver16Ms() const { return m_over16; }
    // From the next turn of the loop on.
    void activate() { m_active = true; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
    double m_cpuAtTurn = 0;
    double m_longestCpuMs = 0;
    int m_over16 = 0;
    bool m_active = true;
    bool m_trace = qEnvironmentVariableIsSet("KIVO_BENCH_GAP_TRACE");
};

void BM_CatalogFetchRoot(benchmark::State &state) {
    const QByteArray &body = rootDocument();
    test::FakeHttpServer server;
    server.route("GET", "/catalog.json", test::FakeResponse::json(body));
    int run = 0;
    // Worst case over the runs.
    double longestMs = 0;
    double longestCpuMs = 0;
    int over16 = 0;
    for (auto _ : state) {
        CustomCatalogClient client(createPlatformHttpClient(), catalogClientProfileForDevice(QStringLiteral("2.0.0")));
        bench::resetPeakRss();
        const qint64 rssBefore = bench::peakRssKb();
        QElapsedTimer timer;
        timer.start();
        size_t rows = 0;
        std::optional<CustomCatalogParseResult> result;
        {
            UiGapProbe probe;
            result = await(client.fetchRoot(server.url(QStringLiteral("/catalog.json")), std::nullopt, {},
                                            *client.profile, QStringLiteral("bench")));
            longestMs = std::max(longestMs, probe.longestMs());
            longestCpuMs = std::max(longestCpuMs, probe.longestCpuMs());
            over16 += probe.gapsOver16Ms();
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
        state.counters["ui_gaps_over_16ms"] = over16;
    }
}
BENCHMARK(BM_CatalogFetchRoot)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

QCoro::AsyncGenerator<QByteArray> piecesOf(HttpBody *body) {
    while (true) {
        QCoro::Task<std::optional<QByteArray>> reading = body->next();
        std::optional<QByteArray> piece = co_await reading;
        if (!piece)
            break;
        co_yield std::move(*piece);
    }
}

QCoro::Task<qint64> downloadPieces(std::shared_ptr<HttpClient> http, QUrl url, bool joined) {
    QCoro::Task<HttpResponse> sending = http->send(HttpRequest::get(url));
    HttpResponse response = co_await sending;
    if (joined) {
        QCoro::Task<QByteArray> joining = collectBytesYielding(
            piecesOf(response.body.get()), CustomCatalogClient::kMaxRootBytes, QStringLiteral("Catalog is too large"));
        const QByteArray all = co_await joining;
        co_return all.size();
    }
    QCoro::Task<std::vector<QByteArray>> collecting = collectChunksYielding(
        piecesOf(response.body.get()), CustomCatalogClient::kMaxRootBytes, QStringLiteral("Catalog is too large"));
    const std::vector<QByteArray> pieces = co_await collecting;
    qint64 bytes = 0;
    for (const QByteArray &piece : pieces)
        bytes += piece.size();
    co_return bytes;
}

// The download alone, as the fetch reads the body (pieces kept, not joined),
// and joined into one buffer on the UI thread (joined:1) for comparison: the
// UI loop's share of the fetch before the worker takes the body.
void BM_CatalogDownload(benchmark::State &state) {
    const QByteArray &body = rootDocument();
    test::FakeHttpServer server;
    server.route("GET", "/catalog.json", test::FakeResponse::json(body));
    double longestMs = 0;
    double longestCpuMs = 0;
    int over16 = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        std::shared_ptr<HttpClient> http = createPlatformHttpClient();
        QElapsedTimer timer;
        timer.start();
        {
            UiGapProbe probe;
            bytes = await(downloadPieces(http, server.url(QStringLiteral("/catalog.json")), state.range(0) != 0));
            longestMs = std::max(longestMs, probe.longestMs());
            longestCpuMs = std::max(longestCpuMs, probe.longestCpuMs());
            over16 += probe.gapsOver16Ms();
        }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        state.counters["body_MB"] = double(bytes) / 1e6;
        state.counters["longest_ui_slice_ms"] = longestMs;
        state.counters["longest_ui_slice_cpu_ms"] = longestCpuMs;
        state.counters["ui_gaps_over_16ms"] = over16;
    }
}
BENCHMARK(BM_CatalogDownload)->ArgName("joined")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The UI side of the worker path alone: the body parsed from memory, the
// loop watched from the first result slice on, while the slices are taken in.
void BM_CatalogResultSlices(benchmark::State &state) {
    const QByteArray &body = rootDocument();
    const CatalogClientProfile profile = catalogClientProfileForDevice(QStringLiteral("2.0.0"));
    double longestMs = 0;
    double longestCpuMs = 0;
    int over16 = 0;
    int slices = 0;
    for (auto _ : state) {
        std::optional<CustomCatalogParseResult> result;
        QElapsedTimer sliced;
        {
            UiGapProbe probe(false);
            slices = 0;
            const auto onSlice = [&](const QString &, qsizetype) {
                if (slices++ == 0) {
                    probe.activate();
                    sliced.start();
                }
            };
            result = await(parseCatalogBodyInIsolate(body, std::nullopt, profile, QStringLiteral("bench"), {}, onSlice));
            longestMs = std::max(longestMs, probe.longestMs());
            longestCpuMs = std::max(longestCpuMs, probe.longestCpuMs());
            over16 += probe.gapsOver16Ms();
        }
        state.SetIterationTime(double(sliced.nsecsElapsed()) / 1e9);
        releaseOnWorker(std::move(result->vodPlan));
        releaseOnWorker(std::move(result->details));
        releaseOnWorker(std::move(result->items));
        result.reset();
        waitForComputeWorkers();
        state.counters["slices"] = slices;
        state.counters["longest_ui_slice_ms"] = longestMs;
        state.counters["longest_ui_slice_cpu_ms"] = longestCpuMs;
        state.counters["ui_gaps_over_16ms"] = over16;
    }
}
// Time: from the first slice to the result.
BENCHMARK(BM_CatalogResultSlices)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The UI loop does nothing while a worker parses the document in one
// computation: its longest gap is the machine's share of the figure above.
void BM_IdleLoopWhileWorkerParses(benchmark::State &state) {
    const QByteArray &body = rootDocument();
    double longestMs = 0;
    double longestCpuMs = 0;
    int over16 = 0;
    for (auto _ : state) {
        size_t rows = 0;
        {
            UiGapProbe probe;
            auto job = [&body] {
                CustomCatalogClient local;
                const CustomCatalogParseResult parsed =
                    local.parse(QString::fromUtf8(body), std::nullopt, catalogClientProfileForDevice(QStringLiteral("2.0.0")),
                                QStringLiteral("bench"));
                return parsed.items.size();
            };
            rows = await(kivoCompute(std::move(job)));
            longestMs = std::max(longestMs, probe.longestMs());
            longestCpuMs = std::max(longestCpuMs, probe.longestCpuMs());
            over16 += probe.gapsOver16Ms();
        }
        state.counters["rows"] = double(rows);
        state.counters["idle_loop_longest_gap_ms"] = longestMs;
        state.counters["idle_loop_longest_gap_cpu_ms"] = longestCpuMs;
        state.counters["idle_loop_gaps_over_16ms"] = over16;
    }
}
BENCHMARK(BM_IdleLoopWhileWorkerParses)->Unit(benchmark::kMillisecond)->Iterations(3);

// The filters of the browse bench: none, hide watched, an include list, an
// exclude list, hide watched with the exclude list, and hide watched where
// the watched titles have no TMDB id (so every title's name key is read).
enum class BrowseFilterCase { none, hideWatched, include, exclude, hideWatchedExclude, hideWatchedByName };

struct BrowseInput {
    std::vector<MediaItem> items;
    CatalogPopularRanks ranks;
    CatalogWatchedIndex watched;
    CatalogBrowsePrefs prefs;
    QStringList detailGenres = {QStringLiteral(" Horror"), QStringLiteral("Mystery")};

    explicit BrowseInput(const benchmark::State &state) {
        const auto filter = static_cast<BrowseFilterCase>(state.range(1));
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
            // Every twentieth title watched; those found by name have no
            // TMDB id and another id.
            const bool byName = filter == BrowseFilterCase::hideWatchedByName;
            if (i % 20 == (byName ? 1 : 0)) {
                MediaItem seen = item;
                if (byName)
                    seen.id += QStringLiteral("-seen");
                seen.progress = 0.95;
                history.push_back(seen);
            }
            items.push_back(std::move(item));
        }
        std::vector<MediaItem> shelf(items.begin(), items.begin() + 200);
        ranks = catalogPopularRankByTmdbId(shelf, {});
        watched = CatalogWatchedIndex(history, {});
        prefs.sort = static_cast<CatalogBrowseSort>(state.range(0));
        prefs.hideWatched = filter == BrowseFilterCase::hideWatched || filter == BrowseFilterCase::hideWatchedExclude ||
                            filter == BrowseFilterCase::hideWatchedByName;
        if (filter == BrowseFilterCase::include)
            prefs.includeGenres = {QStringLiteral("Drama"), QStringLiteral("horror")};
        if (filter == BrowseFilterCase::exclude || filter == BrowseFilterCase::hideWatchedExclude)
            prefs.excludeGenres = {QStringLiteral("horror")};
    }

    // As the details cache gives them: the films of one year in seven have more genres.
    std::function<QStringList(const MediaItem &)> extra() const {
        return [this](const MediaItem &item) { return item.year.value_or(0) % 7 == 0 ? detailGenres : QStringList(); };
    }
};

// The browse with its result copied out, as applyCatalogBrowse gives it.
void BM_ApplyCatalogBrowse(benchmark::State &state) {
    const BrowseInput input(state);
    const auto extra = input.extra();
    size_t kept = 0;
    for (auto _ : state) {
        std::vector<MediaItem> out = applyCatalogBrowse(input.items, extra, -1, input.ranks, input.prefs, input.watched);
        kept = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["kept"] = double(kept);
}
BENCHMARK(BM_ApplyCatalogBrowse)
    ->ArgNames({"sort", "filter"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, 3, 1), benchmark::CreateDenseRange(0, 5, 1)})
    ->Unit(benchmark::kMillisecond);

// The same browse giving the items' places, for callers that need no copies.
void BM_CatalogBrowseOrder(benchmark::State &state) {
    const BrowseInput input(state);
    const auto extra = input.extra();
    size_t kept = 0;
    for (auto _ : state) {
        std::vector<size_t> out = catalogBrowseOrder(input.items, extra, -1, input.ranks, input.prefs, input.watched);
        kept = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["kept"] = double(kept);
}
BENCHMARK(BM_CatalogBrowseOrder)
    ->ArgNames({"sort", "filter"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, 3, 1), benchmark::CreateDenseRange(0, 5, 1)})
    ->Unit(benchmark::kMillisecond);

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
