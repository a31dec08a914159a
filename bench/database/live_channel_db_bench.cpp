// Live channel database on a generated 200 000-channel source: the whole
// replace (rows per second, file size), then page and search latency.
#include "services/database/live_channel_db.h"
#include "services/iptv/live_channel_rows.h"
#include "services/iptv/live_ingest_plan.h"
#include "services/storage/app_documents.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <exception>
#include <optional>

using namespace kivo;
using kivo::bench::await;
using kivo::bench::reportLatency;

namespace {

constexpr int kChannels = 200'000;

PackedRows generate(int n) {
    static const char *const qualities[] = {"FHD", "HD", "SD", "4K"};
    static const char *const words[] = {"News",  "Sport", "Cinema", "Kids",
                                        "Music", "Docs",  "Series", "Comedy"};
    PackedRows rows;
    rows.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        MediaItem item(QStringLiteral("ch%1").arg(i),
                       QStringLiteral("%1 %2 %3").arg(words[i % 8]).arg(i / 4).arg(qualities[i % 4]),
                       QStringLiteral("http://iptv.example.net/live/%1.ts").arg(i), MediaKind::live,
                       MediaOrigin::iptvM3u);
        item.sourceId = QStringLiteral("bench");
        item.group = QStringLiteral("Group %1").arg(i % 120);
        item.streamId = QString::number(100000 + i);
        item.epgChannelId = QStringLiteral("epg%1.example").arg(i / 4);
        item.thumbnailUrl = QStringLiteral("https://logos.example.net/%1.png").arg(i / 4);
        item.catchupDays = i % 5;
        rows.push_back(packLiveChannelRow(item));
    }
    return rows;
}

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<LiveChannelDb> db;
    double replaceSeconds = 0;
    qint64 fileBytes = 0;

    Fixture() {
        const QString docs = dir.filePath(QStringLiteral("Documents"));
        QDir().mkpath(docs);
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
        db = std::make_unique<LiveChannelDb>(QStringLiteral("default"));
    }
    QString path() const { return dir.filePath(QStringLiteral("Documents/KIVO/live_channels.db")); }
    qint64 bytesOnDisk() const {
        return QFileInfo(path()).size() + QFileInfo(path() + QStringLiteral("-wal")).size();
    }
};

Fixture &filled() {
    static Fixture *fixture = [] {
        auto *f = new Fixture;
        PackedRows rows = generate(kChannels);
        QElapsedTimer timer;
        timer.start();
        await(f->db->replaceSourceLivePacked(std::move(rows), {}, {}, QStringLiteral("bench")));
        f->replaceSeconds = timer.nsecsElapsed() / 1e9;
        f->fileBytes = f->bytesOnDisk();
        return f;
    }();
    return *fixture;
}

void BM_ReplaceSource200k(benchmark::State &state) {
    for (auto _ : state) {
        Fixture fixture;
        PackedRows rows = generate(kChannels);
        QElapsedTimer timer;
        timer.start();
        const bool written =
            await(fixture.db->replaceSourceLivePacked(std::move(rows), {}, {}, QStringLiteral("s")));
        const double seconds = timer.nsecsElapsed() / 1e9;
        benchmark::DoNotOptimize(written);
        state.SetIterationTime(seconds);
        state.counters["rows_per_s"] = kChannels / seconds;
        state.counters["file_MB"] = double(fixture.bytesOnDisk()) / 1e6;
        fixture.db->close();
    }
}
BENCHMARK(BM_ReplaceSource200k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The listing and variant rows of the 200 000 channels alone.
void BM_LivePlan200k(benchmark::State &state) {
    const PackedRows rows = generate(kChannels);
    for (auto _ : state) {
        LivePlanRows plan = buildLivePlanRows(rows, {}, {}, QStringLiteral("s"));
        benchmark::DoNotOptimize(plan.listingRows.data());
    }
}
BENCHMARK(BM_LivePlan200k)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(2);

void pageLatency(benchmark::State &state, const std::vector<std::optional<QString>> &queries,
                 LiveListingSort sort) {
    Fixture &f = filled();
    std::vector<double> ms;
    size_t k = 0;
    for (auto _ : state) {
        LivePageQuery q;
        q.allowedSourceIds = {QStringLiteral("bench")};
        q.limit = 60;
        q.offset = queries.front() ? 0 : static_cast<qint64>((k * 997) % 40000);
        q.query = queries[k % queries.size()];
        q.sort = sort;
        ++k;
        QElapsedTimer timer;
        timer.start();
        const auto entries = await(f.db->pageListings(q));
        ms.push_back(timer.nsecsElapsed() / 1e6);
        benchmark::DoNotOptimize(entries.data());
    }
    reportLatency(state, ms);
    state.counters["fts"] = f.db->ftsEnabled() ? 1 : 0;
}

void BM_PagePosition(benchmark::State &state) {
    pageLatency(state, {std::nullopt}, LiveListingSort::position);
}
BENCHMARK(BM_PagePosition)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_PageByName(benchmark::State &state) {
    pageLatency(state, {std::nullopt}, LiveListingSort::name);
}
BENCHMARK(BM_PageByName)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_SearchWords(benchmark::State &state) {
    pageLatency(state,
                {QStringLiteral("news"), QStringLiteral("sport 12"), QStringLiteral("cinema hd"),
                 QStringLiteral("kids 4"), QStringLiteral("docs 999")},
                LiveListingSort::name);
}
BENCHMARK(BM_SearchWords)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_SearchDigits(benchmark::State &state) {
    pageLatency(state, {QStringLiteral("101"), QStringLiteral("150000"), QStringLiteral("2")},
                LiveListingSort::name);
}
BENCHMARK(BM_SearchDigits)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_FilledDatabase(benchmark::State &state) {
    Fixture &f = filled();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.fileBytes);
    state.counters["replace_rows_per_s"] = kChannels / f.replaceSeconds;
    state.counters["file_MB"] = double(f.fileBytes) / 1e6;
}
BENCHMARK(BM_FilledDatabase)->Iterations(1);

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
