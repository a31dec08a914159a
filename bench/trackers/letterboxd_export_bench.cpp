// A generated Letterboxd export of 10 000 films (watchlist, watched, diary
// and ratings in one ZIP): reading it must leave every slice of the UI loop
// under 16 ms (a repeating zero timer measures the longest gap between its
// turns, in wall time and in the thread's CPU time).

#include <nlohmann/json.hpp>

#include "database/bench_support.h"
#include "services/letterboxd/letterboxd_export.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>
#include <zip.h>

using namespace kivo;
using kivo::bench::await;

namespace {

// Packs generated CSV files into a ZIP before the timed rounds, then reads those bytes in each
// round through the asynchronous reader while a zero timer runs on the same event loop. Each timer
// turn closes one slice and compares its wall and CPU length with the longest so far; the counters
// report the worst of the rounds. The watchlist holds a row for each film, the other files every
// second or third film.
constexpr int kFilms = 10'000;

double cpuMsOfThisThread() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

QByteArray csvOf(int every, bool diary) {
    QByteArray out = diary ? "Date,Name,Year,Letterboxd URI,Rating,Rewatch,Tags,Watched Date\r\n"
                           : "Date,Name,Year,Letterboxd URI,Rating\r\n";
    for (int i = 0; i < kFilms; i += every) {
        // For i = 12 this gives 2024-04-12, "Film 12, The", 1962 and a rating of 1. Months stay
        // within 1 to 9 and days within 10 to 19, so the dates are valid; the quotes keep the
        // comma inside the name.
        out += "2024-0" + QByteArray::number(1 + i % 9) + "-1" + QByteArray::number(i % 10) + ",\"Film " +
               QByteArray::number(i) + ", The\"," + QByteArray::number(1950 + i % 70) + ",https://boxd.it/f" +
               QByteArray::number(i) + "," + QByteArray::number((i % 10) / 2.0);
        // The empty field is Rewatch; the quoted tags hold a comma of their own.
        if (diary)
            out += ",,\"tag a, tag b\",2024-02-0" + QByteArray::number(1 + i % 9);
        out += "\r\n";
    }
    return out;
}

// The export packed with libzip into a temporary file, then read back.
QByteArray generatedExport() {
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("export.zip")).toLocal8Bit();
    int error = 0;
    zip_t *archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return {};
    std::vector<QByteArray> keep;
    const auto add = [&](const char *name, QByteArray body) {
        keep.push_back(std::move(body));
        // The last argument, 0, leaves the buffer with the caller: libzip reads it when zip_close
        // writes the archive, so keep must outlive that call.
        zip_source_t *src = zip_source_buffer(archive, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        zip_file_add(archive, name, src, ZIP_FL_OVERWRITE);
    };
    keep.reserve(4);
    add("letterboxd-bench/watchlist.csv", csvOf(1, false));
    add("letterboxd-bench/watched.csv", csvOf(2, false));
    add("letterboxd-bench/diary.csv", csvOf(2, true));
    add("letterboxd-bench/ratings.csv", csvOf(3, false));
    // Writes the archive to disk, so it comes before the file is read back.
    zip_close(archive);
    QFile file(QString::fromLocal8Bit(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void BM_LetterboxdExport10k(benchmark::State &state) {
    const QByteArray bytes = generatedExport();
    double worstSliceMs = 0;
    double worstCpuSliceMs = 0;
    int slicesOver = 0;
    std::size_t statuses = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTurn;
        double longest = 0;
        double longestCpu = 0;
        double cpuAtTurn = cpuMsOfThisThread();
        QTimer beat;
        beat.setInterval(0);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const double gap = sinceTurn.nsecsElapsed() / 1e6;
            longest = std::max(longest, gap);
            slicesOver += gap >= 16 ? 1 : 0;
            sinceTurn.restart();
            const double cpu = cpuMsOfThisThread();
            longestCpu = std::max(longestCpu, cpu - cpuAtTurn);
            cpuAtTurn = cpu;
        });
        // The clock starts before the reader is called, so the first gap includes what the reader
        // does before it first gives the loop back.
        sinceTurn.start();
        beat.start();
        const LetterboxdImport imported = await(readLetterboxdExportAsync(bytes, QStringLiteral("export.zip")));
        // No timer turn closes the last slice, the one in which the read ends, so it is measured
        // here. It enters the maximum, while slicesOver counts timer turns.
        longest = std::max(longest, sinceTurn.nsecsElapsed() / 1e6);
        beat.stop();
        statuses = imported.statuses.size();
        worstSliceMs = std::max(worstSliceMs, longest);
        worstCpuSliceMs = std::max(worstCpuSliceMs, longestCpu);
    }
    state.counters["export_bytes"] = double(bytes.size());
    state.counters["statuses"] = double(statuses);
    state.counters["max_slice_ms"] = worstSliceMs;
    state.counters["max_slice_cpu_ms"] = worstCpuSliceMs;
    // A sum over the rounds, unlike the two maxima above.
    state.counters["slices_over_16ms"] = slicesOver;
}
BENCHMARK(BM_LetterboxdExport10k)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
