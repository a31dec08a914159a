// The My List tab over 5 000 tracker rows (placeholders of four trackers)
// and 200 own titles: one build of its cells from the library's lists, as
// after a chip, a search keystroke or a library change. Goal: under 5 ms.
#include "common/bench_library.h"
#include "database/bench_support.h"
#include "models/media_item.h"
#include "providers/library/library_state.h"
#include "providers/library_provider.h"
#include "screens/mylist/my_list_watchlist_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <memory>

using namespace kivo;

namespace {

constexpr int kTrackerRows = 5000;
constexpr int kOwnRows = 200;

MediaItem trackerRow(int i, const char *prefix, const char *tag) {
    static const char *const words[] = {"Harbour", "meadow", "Orbit", "tigers", "Road", "storm", "Signal", "lantern"};
    MediaItem m;
    m.id = QString::fromLatin1(prefix) + QString::number(i);
    m.title = QStringLiteral("%1 %2").arg(QString::fromLatin1(words[i % 8])).arg(i);
    m.year = 1950 + i % 70;
    m.kind = i % 3 == 0 ? MediaKind::series : MediaKind::vod;
    m.origin = MediaOrigin::url;
    m.tags = {QString::fromLatin1(tag)};
    m.posterUrl = QStringLiteral("https://img.example.net/p/%1.jpg").arg(i);
    return m;
}

struct Tab : bench::BenchLibrary {
    std::unique_ptr<MyListWatchlistModel> model;

    Tab() {
        LibraryState &st = library->state();
        const int quarter = kTrackerRows / 4;
        for (int i = 0; i < quarter; ++i) {
            st.traktWatchlist.push_back(trackerRow(i, "trakt:", "trakt-watchlist"));
            st.simklWatching.push_back(trackerRow(quarter + i, "simkl:", "simkl-watching"));
            st.letterboxdWatchlist.push_back(trackerRow(2 * quarter + i, "letterboxd:", "letterboxd-watchlist"));
            st.betaseriesPlan.push_back(trackerRow(3 * quarter + i, "betaseries-plan:", "betaseries-plan"));
        }
        std::vector<MediaItem> own;
        for (int i = 0; i < kOwnRows; ++i) {
            MediaItem m = trackerRow(i * 7, "own-", "");
            m.tags.clear();
            m.playUrl = QStringLiteral("http://media.example.net/%1.mp4").arg(i);
            own.push_back(m);
        }
        library->watchlist = makeSharedList<MediaItem>(std::move(own));
        model = std::make_unique<MyListWatchlistModel>();
        model->setLibraryObject(library.get());
        model->start();
        while (!model->loaded())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
};

Tab &tab() {
    static Tab *t = new Tab;
    return *t;
}

// 0: all sources, recently added; 1: all sources by title; 2: with a search.
void BM_MyListBuild(benchmark::State &state) {
    Tab &t = tab();
    if (state.range(0) >= 1)
        t.model->chooseSort(QStringLiteral("titleAsc"));
    else
        t.model->chooseSort(QStringLiteral("recentlyAdded"));
    std::vector<double> ms;
    int k = 0;
    for (auto _ : state) {
        if (state.range(0) == 2)
            t.model->setQuery(QStringLiteral("or") + QString::number(k++ % 10));
        QElapsedTimer timer;
        timer.start();
        t.model->rebuild();
        ms.push_back(timer.nsecsElapsed() / 1e6);
        benchmark::DoNotOptimize(t.model->count());
    }
    state.counters["rows"] = t.model->count();
    bench::reportLatency(state, ms);
}
BENCHMARK(BM_MyListBuild)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(100);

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
