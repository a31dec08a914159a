// Live channel pages of a library in database mode over a generated
// 200 000-channel source: walking the list page by page in source order must
// cost one page of database work per request however deep the page is, so
// the last pages answer as fast as the first ones. Jumping to arbitrary
// offsets is measured beside it.
//
// The generated names hold quality words now and then ("News 360", "News
// 480", "News 720", "News 1080" and "News 2160" are one channel in five
// qualities), so a walk counts the channels of each row's family: rows plus
// the variants folded into them.
#include "common/bench_library.h"
#include "database/bench_support.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <memory>

using namespace kivo;
using kivo::bench::await;
using kivo::bench::awaitVoid;
using kivo::bench::reportLatency;

namespace {

constexpr int kChannels = 200'000;
constexpr qint64 kPage = 60;

std::vector<MediaItem> generate(int n) {
    static const char *const words[] = {"News",  "Sport", "Cinema", "Kids",
                                        "Music", "Docs",  "Series", "Comedy"};
    std::vector<MediaItem> items;
    items.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        MediaItem item(QStringLiteral("ch%1").arg(i), QStringLiteral("%1 %2").arg(words[i % 8]).arg(i),
                       QStringLiteral("http://iptv.example.net/live/%1.ts").arg(i), MediaKind::live,
                       MediaOrigin::iptvM3u);
        item.sourceId = QStringLiteral("bench");
        item.group = QStringLiteral("Group %1").arg(i % 120);
        item.streamId = QString::number(100000 + i);
        item.catchupDays = i % 5;
        items.push_back(std::move(item));
    }
    return items;
}

struct Fixture : kivo::bench::BenchLibrary {
    Fixture() {
        IptvSource source;
        source.id = QStringLiteral("bench");
        source.name = QStringLiteral("Bench");
        library->sources().setList(makeSharedList<IptvSource>({source}));
        awaitVoid(library->live().replaceLiveSourceInDb(generate(kChannels), source.id));
    }
};

Fixture &filled() {
    static Fixture *fixture = new Fixture;
    return *fixture;
}

// `channels` gets the number of channels the page's rows stand for.
double pageMs(LibraryProvider &library, const LivePageRequest &request, size_t *rows, size_t *channels = nullptr) {
    QElapsedTimer timer;
    timer.start();
    const std::vector<MediaItem> page = await(library.live().pageLiveChannels(kPage, request));
    const double ms = timer.nsecsElapsed() / 1e6;
    *rows = page.size();
    if (channels) {
        *channels = 0;
        for (const MediaItem &item : page)
            *channels += size_t(library.live().liveVariantCount(item));
    }
    benchmark::DoNotOptimize(page.data());
    return ms;
}

// Every page of the list in order; the first and the last hundred pages are compared.
void BM_LivePageWalk200k(benchmark::State &state) {
    Fixture &f = filled();
    for (auto _ : state) {
        std::vector<double> all;
        std::vector<double> first;
        std::vector<double> last;
        size_t rows = 0;
        size_t channels = 0;
        size_t total = 0;
        size_t listed = 0;
        LivePageRequest request;
        for (qint64 p = 0;; ++p) {
            request.offset = p * kPage;
            const double ms = pageMs(*f.library, request, &rows, &channels);
            if (rows == 0)
                break;
            total += channels;
            listed += rows;
            all.push_back(ms);
            if (p < 100)
                first.push_back(ms);
            last.push_back(ms);
            if (last.size() > 100)
                last.erase(last.begin());
        }
        std::sort(first.begin(), first.end());
        std::sort(last.begin(), last.end());
        state.counters["channels"] = double(total);
        state.counters["rows"] = double(listed);
        state.counters["first_p50_ms"] = first[first.size() / 2];
        state.counters["last_p50_ms"] = last[last.size() / 2];
        state.counters["last_to_first"] = last[last.size() / 2] / std::max(1e-6, first[first.size() / 2]);
        reportLatency(state, all);
    }
}
BENCHMARK(BM_LivePageWalk200k)->Unit(benchmark::kMillisecond)->Iterations(1);

// Arbitrary offsets skip rows in the database.
void BM_LivePageJump200k(benchmark::State &state) {
    Fixture &f = filled();
    std::vector<double> ms;
    size_t k = 0;
    size_t rows = 0;
    for (auto _ : state) {
        LivePageRequest request;
        request.offset = static_cast<qint64>((k++ * 7919) % (kChannels - kPage));
        ms.push_back(pageMs(*f.library, request, &rows));
    }
    reportLatency(state, ms);
}
BENCHMARK(BM_LivePageJump200k)->Unit(benchmark::kMillisecond)->Iterations(200);

// Name order: the first 50 pages of the list, again and again.
void BM_LivePageByName200k(benchmark::State &state) {
    Fixture &f = filled();
    std::vector<double> ms;
    size_t rows = 0;
    size_t k = 0;
    for (auto _ : state) {
        LivePageRequest request;
        request.sort = LiveListingSort::name;
        request.offset = static_cast<qint64>((k++ % 50) * kPage);
        ms.push_back(pageMs(*f.library, request, &rows));
    }
    reportLatency(state, ms);
}
BENCHMARK(BM_LivePageByName200k)->Unit(benchmark::kMillisecond)->Iterations(200);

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
