// The genre page's filter over 100 000 titles: a film library of twelve
// genres where a third of the titles carry theirs only in the cached
// details, a chosen genre with and without watched titles hidden. The goal
// is under 50 ms at the 99th percentile.
#include "database/bench_support.h"
#include "models/media_details.h"
#include "models/media_item.h"
#include "screens/browse/genre_browse_model.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <memory>

using namespace kivo;

namespace {

constexpr int kGenres = 12;

QString genreName(int g) { return QStringLiteral("Genre %1").arg(g); }

// The filter returns pointers to items rather than copies, so content must stay unchanged while
// rows are in use.
struct GenreLibrary {
    std::vector<MediaItem> content;
    QList<QPair<QString, MediaDetails>> details;
    GenreDetailsIndex index;
};

// Builds the library on the first call for a size and hands back the same one afterwards, so both
// filter runs and the index run share one data set and no sample includes the build.
const GenreLibrary &genreLibrary(int n) {
    static std::map<int, std::unique_ptr<GenreLibrary>> made;
    std::unique_ptr<GenreLibrary> &lib = made[n];
    if (lib)
        return *lib;
    lib = std::make_unique<GenreLibrary>();
    lib->content.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        // Live is tested first: item 350 divides by both 50 and 7 and becomes live, item 7 a
        // series, item 1 a film.
        MediaItem item(QStringLiteral("vod:%1").arg(i), QStringLiteral("Film %1").arg(i),
                       QStringLiteral("http://vod.example.net/movie/%1.mkv").arg(i),
                       i % 50 == 0 ? MediaKind::live : (i % 7 == 0 ? MediaKind::series : MediaKind::vod),
                       MediaOrigin::iptvXtream);
        item.progress = (i % 10) / 10.0;
        // Three divides kGenres, so this split also sorts the genres: 0, 3, 6 and 9 occur only in
        // cached details, 1, 4, 7 and 10 only on items, the rest in both. Item 3 gets genres 3 and
        // 8 from its details, item 4 carries 4 and 7 itself.
        if (i % 3 == 0) {
            item.detailsId = QStringLiteral("tmdb:%1").arg(i);
            MediaDetails details;
            details.genres = {genreName(i % kGenres), genreName((i + 5) % kGenres)};
            lib->details.append({*item.detailsId, details});
        } else {
            item.genres = {genreName(i % kGenres), genreName((i + 3) % kGenres)};
        }
        lib->content.push_back(std::move(item));
    }
    lib->index = genreDetailsIndex(lib->details);
    return *lib;
}

void BM_GenreFilter(benchmark::State &state) {
    const GenreLibrary &lib = genreLibrary(int(state.range(0)));
    const bool hideWatched = state.range(1) != 0;
    std::vector<double> ms;
    int g = 0;
    std::size_t kept = 0;
    for (auto _ : state) {
        // 100 iterations walk the twelve genres eight times and genres 0 to 3 once more.
        const std::optional<QString> genre = genreName(g++ % kGenres);
        QElapsedTimer timer;
        timer.start();
        const std::vector<const MediaItem *> rows = genreBrowseRows(lib.content, lib.index, genre, hideWatched);
        ms.push_back(timer.nsecsElapsed() / 1e6);
        // Overwritten each time, so the counter shows the last genre only: iteration 99 asks for
        // genre 3.
        kept = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = double(kept);
    bench::reportLatency(state, ms);
}
BENCHMARK(BM_GenreFilter)->Args({100'000, 0})->Args({100'000, 1})->Unit(benchmark::kMillisecond)->Iterations(100);

// The index of the cached details, built once per details cache.
void BM_GenreDetailsIndex(benchmark::State &state) {
    const GenreLibrary &lib = genreLibrary(int(state.range(0)));
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        GenreDetailsIndex index = genreDetailsIndex(lib.details);
        // Sampled before the index is destroyed, so freeing it is not counted.
        ms.push_back(timer.nsecsElapsed() / 1e6);
        benchmark::DoNotOptimize(index.size());
    }
    bench::reportLatency(state, ms);
}
BENCHMARK(BM_GenreDetailsIndex)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
