// Playlist bytes to stored rows: a generated playlist of 10 000, 100 000 and
// 300 000 entries (three in five live channels, the rest films) through the
// ingest worker into the live channel and VOD catalogue databases, as the
// sync worker runs it (no frames to wait for). Wall time, entries per second,
// peak memory, the longest stretch without a turn of the event loop and,
// apart, the time spent giving way to it.
#include "common/peak_rss.h"
#include "compat/release_on_worker.h"
#include "database/bench_support.h"
#include "services/database/db_connection.h"
#include "services/database/live_channel_db.h"
#include "services/database/vod_catalog_db.h"
#include "services/ingest/m3u_ingest_support.h"
#include "services/ingest/m3u_playlist_io.h"
#include "services/iptv/m3u_parser.h"
#include "services/storage/app_documents.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace kivo;
using kivo::bench::await;

namespace {

// Times a generated playlist on its way into fresh live and VOD databases, once from bytes already
// in memory and once read from a file piece by piece through a stream parser. Both benchmarks open
// the databases before the clock starts, take their memory and waiting baselines, run the ingest
// to its end and then fill the same counters, so their results can be set side by side. Each
// iteration has its own documents folder, and the databases are closed before that folder is given
// up.
QCoro::Task<test::StoredIngest> ingestAndStore(QByteArray bytes, WorkPacer pacer, LiveChannelDb &live,
                                               VodCatalogDb &vod, QString sourceId) {
    // The bytes and the source id are held by value in the coroutine, so they survive its
    // suspensions. The databases are references and must outlive the task, which holds because the
    // caller awaits it within their scope.
    M3uIngestOptions options;
    options.pacer = pacer;
    // The on-demand rows stream to the catalogue while the playlist is read.
    QCoro::Task<test::StoredIngest> storing =
        test::ingestAndStore(std::move(bytes), live, vod, std::move(sourceId), std::move(options));
    co_return co_await storing;
}

void BM_M3uBytesToDatabases(benchmark::State &state) {
    const int entries = static_cast<int>(state.range(0));
    // Generated once, before timing. Handing it to each run shares the data instead of copying it,
    // as QByteArray is implicitly shared.
    const QByteArray bytes = test::generatedPlaylist(entries);
    const WorkPacer pacer = WorkPacer::headless();
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString docs = dir.filePath(QStringLiteral("Documents"));
        QDir().mkpath(docs);
        AppDocuments::resetForTesting();
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
        {
            // The inner block ends the databases' lives before the documents folder is reset and
            // the directory removed.
            LiveChannelDb live(QStringLiteral("default"));
            VodCatalogDb vod(QStringLiteral("default"));
            // Both are opened ahead of the timer, so the cost of opening is left out of the
            // result.
            await(live.database());
            await(vod.database());
            // The pacer is made once for the whole benchmark, so its waiting time is taken as a
            // difference between two readings.
            const std::int64_t waitedBefore = pacer.waitedUs();
            bench::resetPeakRss();
            const qint64 rssBefore = bench::peakRssKb();
            QElapsedTimer timer;
            timer.start();
            // Held in an optional so that measuring can be ended by reset() right after the
            // ingest, before the counters and the closing of the databases.
            std::optional<bench::LoopGaps> gaps(std::in_place);
            const test::StoredIngest stored =
                await(ingestAndStore(bytes, pacer, live, vod, QStringLiteral("bench-m3u")));
            // Read first, so that gathering the counters does not add to the time.
            const double seconds = timer.nsecsElapsed() / 1e9;
            state.counters["longest_ui_gap_ms"] = gaps->longestMs();
            gaps.reset();
            state.SetIterationTime(seconds);
            // 100 000 entries in 2 s give 50 000 per second; `seconds` is a double, so the
            // division is not cut to whole numbers.
            state.counters["entries_per_s"] = entries / seconds;
            state.counters["live_rows"] = double(stored.channels);
            state.counters["vod_rows"] = double(stored.films);
            // Microseconds turned into seconds. This waiting is part of the wall time above, not
            // an addition to it.
            state.counters["yield_wait_s"] = double(pacer.waitedUs() - waitedBefore) / 1e6;
            state.counters["peak_rss_MB"] = double(bench::peakRssKb()) / 1024.0;
            state.counters["peak_rss_growth_MB"] = double(bench::peakRssKb() - rssBefore) / 1024.0;
            state.counters["playlist_MB"] = double(bytes.size()) / 1e6;
            live.close();
            vod.close();
        }
        AppDocuments::setDocumentsFolderProvider(nullptr);
        AppDocuments::resetForTesting();
    }
}
// Each size runs once, and its time is the one passed to SetIterationTime, so folder set-up and
// clean-up do not count.
BENCHMARK(BM_M3uBytesToDatabases)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(300'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// The same playlist read from a file in pieces, as a sync reads a download
// or a local playlist: each piece goes to the stream parser as it comes,
// so the playlist's bytes are never held whole.
void BM_M3uStreamedToDatabases(benchmark::State &state) {
    const int entries = static_cast<int>(state.range(0));
    // Holds the playlist for the whole benchmark, apart from the folder that each iteration makes
    // for its databases.
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("bench.m3u"));
    qint64 playlistBytes = 0;
    {
        // The block frees the generated bytes before memory is measured; only their count is kept,
        // for the size counter.
        const QByteArray bytes = test::generatedPlaylist(entries);
        playlistBytes = bytes.size();
        QFile out(path);
        // A short write counts as a failure too, as a cut playlist would give wrong rates. The
        // file is flushed and closed when the block ends.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
            state.SkipWithError("the playlist could not be written");
            return;
        }
    }
    const WorkPacer pacer = WorkPacer::headless();
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString docs = dir.filePath(QStringLiteral("Documents"));
        QDir().mkpath(docs);
        AppDocuments::resetForTesting();
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
        {
            LiveChannelDb live(QStringLiteral("default"));
            VodCatalogDb vod(QStringLiteral("default"));
            await(live.database());
            await(vod.database());
            const std::int64_t waitedBefore = pacer.waitedUs();
            bench::resetPeakRss();
            const qint64 rssBefore = bench::peakRssKb();
            // Runs from before the file is opened, so reading and parsing count as well as
            // storing.
            QElapsedTimer timer;
            timer.start();
            std::optional<bench::LoopGaps> gaps(std::in_place);
            auto parser = std::make_shared<M3uStreamParser>(QStringLiteral("bench-m3u"), PlaylistLocation::remote);
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly)) {
                state.SkipWithError("the playlist could not be read");
                break;
            }
            // Ends on an empty read, which is what QFile gives at the end of the file.
            while (true) {
                QByteArray piece = in.read(1 << 20);
                if (piece.isEmpty())
                    break;
                parser->append(std::move(piece));
                // Holds the reader back when it outruns the parser. Waiting starts above 32 << 20
                // and lasts until the backlog is down to half of that, so the reader is not
                // stopped again at every following piece.
                if (parser->backlog() > (32 << 20))
                    parser->waitForBacklogAtMost(16 << 20);
                // The loop turns between pieces, as a sync's read lets it.
                QCoreApplication::processEvents();
            }
            M3uIngestOptions options;
            options.pacer = pacer;
            // Called after the last piece has been appended. The parser moves into the ingest and
            // must not be used here afterwards.
            const test::StoredIngest stored = await(test::ingestAndStoreStreamed(
                std::move(parser), live, vod, QStringLiteral("bench-m3u"), std::move(options)));
            const double seconds = timer.nsecsElapsed() / 1e9;
            // Covers the reading loop as well as the ingest, since the gaps have been watched
            // since before the first piece.
            state.counters["longest_ui_gap_ms"] = gaps->longestMs();
            gaps.reset();
            state.SetIterationTime(seconds);
            state.counters["entries_per_s"] = entries / seconds;
            state.counters["live_rows"] = double(stored.channels);
            state.counters["vod_rows"] = double(stored.films);
            state.counters["yield_wait_s"] = double(pacer.waitedUs() - waitedBefore) / 1e6;
            state.counters["peak_rss_MB"] = double(bench::peakRssKb()) / 1024.0;
            state.counters["peak_rss_growth_MB"] = double(bench::peakRssKb() - rssBefore) / 1024.0;
            state.counters["playlist_MB"] = double(playlistBytes) / 1e6;
            // Closed while the documents folder still points at their directory.
            live.close();
            vod.close();
        }
        AppDocuments::setDocumentsFolderProvider(nullptr);
        AppDocuments::resetForTesting();
    }
}
BENCHMARK(BM_M3uStreamedToDatabases)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(300'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace

int main(int argc, char **argv) {
    // The heap as the program sets it up.
    configureProcessHeap();
    // Must come before a benchmark opens its databases, as it sets up the whole process.
    DbConnection::configureProcess();
    // The awaited tasks and processEvents() need the application object, so it exists before the
    // benchmarks run and lives until they have ended.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // A mistyped flag stops the program here instead of starting a long run with other settings
    // than intended.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
