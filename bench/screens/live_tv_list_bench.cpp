// The live TV screen's list over a library in database mode with 50 000 and
// 200 000 generated channels: from a category chip to its first 80 rows on
// screen, and from the last keystroke of a search to the filtered list (the
// 140 ms debounce left out, so the figure is the screen's and the
// database's own work).
#include "common/bench_library.h"
#include "database/bench_support.h"
#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"
#include "screens/tv/live_tv_rows.h"
#include "screens/tv/live_tv_view_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

using namespace kivo;

namespace {

constexpr int kGroups = 120;
const QString kSource = QStringLiteral("bench");

QString groupName(int g) { return QStringLiteral("Group %1").arg(g, 3, 10, QLatin1Char('0')); }

std::vector<MediaItem> generate(int n) {
    static const char *const words[] = {"News", "Sport", "Cinema", "Kids", "Music", "Docs", "Series", "Comedy"};
    std::vector<MediaItem> items;
    items.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        MediaItem item(QStringLiteral("ch%1").arg(i), QStringLiteral("%1 %2").arg(words[i % 8]).arg(i),
                       QStringLiteral("http://iptv.example.net/live/%1.ts").arg(i), MediaKind::live,
                       MediaOrigin::iptvM3u);
        item.sourceId = kSource;
        item.group = groupName(i % kGroups);
        item.streamId = QString::number(100000 + i);
        items.push_back(std::move(item));
    }
    return items;
}

// Runs the event loop until `done` holds.
template <typename F> void spinUntil(F done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// The screen's timers run on a clock the bench moves, so a search is
// timed from its keystroke with the debounce left out.
struct ScreenClock {
    ManualClock clock;
};

struct Screen : ScreenClock, bench::BenchLibrary {
    std::unique_ptr<LiveTvViewModel> model;

    explicit Screen(int channels) : bench::BenchLibrary(&clock) {
        IptvSource source;
        source.id = kSource;
        source.name = QStringLiteral("Bench");
        library->sources().setList(makeSharedList<IptvSource>({source}));
        library->catalog = makeSharedList<MediaItem>();
        library->sources().setSourcesKnown(true);
        std::vector<IptvCategory> categories;
        for (int g = 0; g < kGroups; ++g)
            categories.push_back(IptvCategory{QStringLiteral("c%1").arg(g), groupName(g), IptvCategoryKind::live,
                                              std::nullopt, kSource, false});
        library->categories = makeSharedList(std::move(categories));
        bench::awaitVoid(library->live().replaceLiveSourceInDb(generate(channels), kSource));
        model = std::make_unique<LiveTvViewModel>();
        model->setLibrary(library.get());
        ready();
    }
    bool current() const { return model->listCurrent() && !model->filterRunning(); }
    // The list is current; pending timers (second passes, guide prefetch) fire.
    void ready() {
        spinUntil([this] { return current(); });
        clock.advanceMs(1000);
        spinUntil([this] { return current(); });
    }
};

Screen &screen(int channels) {
    static std::map<int, Screen *> screens;
    Screen *&s = screens[channels];
    if (!s)
        s = new Screen(channels);
    return *s;
}

void BM_CategorySwitchToFirstRows(benchmark::State &state) {
    Screen &s = screen(int(state.range(0)));
    std::vector<double> ms;
    int g = 0;
    for (auto _ : state) {
        const QString chip = groupName(g++ % kGroups);
        QElapsedTimer timer;
        timer.start();
        s.model->selectChip(chip);
        spinUntil([&] { return s.current() && s.model->rows().rowCount() >= LiveTvViewModel::kPageSize; });
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    bench::reportLatency(state, ms);
}
BENCHMARK(BM_CategorySwitchToFirstRows)->Arg(50'000)->Arg(200'000)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_KeystrokeToFilteredList(benchmark::State &state) {
    Screen &s = screen(int(state.range(0)));
    s.model->selectChip(LiveTvViewModel::kChipAll);
    s.ready();
    static const char *const typed[] = {"Sport 1", "News 42", "Kids 7", "Docs 19", "Music 3"};
    std::vector<double> ms;
    int k = 0;
    for (auto _ : state) {
        const QString text = QString::fromLatin1(typed[k % 5]) + QString::number(k + 1);
        ++k;
        // The keystroke, the debounce's end at once, the filter run and its
        // rows in the list model.
        QElapsedTimer timer;
        timer.start();
        s.model->setSearchText(text);
        s.clock.advanceMs(LiveTvViewModel::kSearchDebounceMs);
        spinUntil([&] { return s.model->appliedSearch() == text && s.current(); });
        ms.push_back(timer.nsecsElapsed() / 1e6);
        s.ready();
    }
    s.model->clearSearch();
    s.ready();
    bench::reportLatency(state, ms);
}
BENCHMARK(BM_KeystrokeToFilteredList)->Arg(50'000)->Arg(200'000)->Unit(benchmark::kMillisecond)->Iterations(200);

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
