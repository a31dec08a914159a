// The My List tab over 5 000 tracker rows (placeholders of four trackers)
// and 200 own titles: the cells after a chip or a search keystroke (goal:
// under 5 ms), and after a change of the lists, which reads the library's
// rows again (shown beside the library's own read of them).
#include <nlohmann/json.hpp>

#include "common/bench_library.h"
#include "database/bench_support.h"
#include "models/media_item.h"
#include "providers/library/library_state.h"
#include "providers/library_provider.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_collections.h"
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

// A change of the lists (the page's revision moved): the library's rows
// read again and every cell worked out; 0: recently added, 1: by title.
void BM_MyListListsChanged(benchmark::State &state) {
    Tab &t = tab();
    t.model->setQuery({});
    t.model->chooseSort(state.range(0) == 1 ? QStringLiteral("titleAsc") : QStringLiteral("recentlyAdded"));
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        t.model->setRevision(t.model->revision() + 1);
        ms.push_back(timer.nsecsElapsed() / 1e6);
        benchmark::DoNotOptimize(t.model->count());
    }
    state.counters["rows"] = t.model->count();
    bench::reportLatency(state, ms);
}
BENCHMARK(BM_MyListListsChanged)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(50);

// A chip or a keystroke over the same lists: 0: the sort chip back and
// forth, 1: the kind chip, 2: a search keystroke.
void BM_MyListChipOrKeystroke(benchmark::State &state) {
    Tab &t = tab();
    t.model->setQuery({});
    t.model->chooseKind(QStringLiteral("all"));
    static const char *const typed[] = {"m", "me", "mea", "mead", "meado", "meadow"};
    std::vector<double> ms;
    int k = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        switch (state.range(0)) {
        case 0:
            t.model->chooseSort(k % 2 ? QStringLiteral("recentlyAdded") : QStringLiteral("titleAsc"));
            break;
        case 1:
            t.model->chooseKind(k % 2 ? QStringLiteral("all") : QStringLiteral("movies"));
            break;
        default:
            t.model->setQuery(QString::fromLatin1(typed[k % 6]));
            break;
        }
        ms.push_back(timer.nsecsElapsed() / 1e6);
        ++k;
        benchmark::DoNotOptimize(t.model->count());
    }
    state.counters["rows"] = t.model->count();
    bench::reportLatency(state, ms);
}
BENCHMARK(BM_MyListChipOrKeystroke)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(120);

// The library's rows of all sources alone, for comparison.
void BM_MyListLibraryRows(benchmark::State &state) {
    Tab &t = tab();
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QList<MediaItem> rows = t.library->vod().collections().myListBrowseItems(MyListSourceFilter::all);
        ms.push_back(timer.nsecsElapsed() / 1e6);
        benchmark::DoNotOptimize(rows.size());
    }
    bench::reportLatency(state, ms);
}
BENCHMARK(BM_MyListLibraryRows)->Unit(benchmark::kMillisecond)->Iterations(50);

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
