// Guide feed ingest of a generated 1 000 000-programme gzip guide into the
// programme guide database, as the sync worker runs it (no frames to wait
// for): programmes per second, peak memory of the ingest and, apart, the
// time spent giving way to the event loop. A smaller guide on the UI pacing
// shows what frame waits cost.
#include "bench_support.h"
#include "common/generated_guide.h"
#include "common/peak_rss.h"
#include "services/database/epg_program_db.h"
#include "services/storage/app_documents.h"
#include "sync_worker/epg_feed_ingest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace kivo;
using kivo::bench::await;
using kivo::bench::peakRssKb;
using kivo::bench::resetPeakRss;

namespace {

void ingestGuide(benchmark::State &state, int programmes, WorkPacer pacer) {
    const QByteArray bytes = kivo::bench::generatedGzipGuide(programmes);
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString docs = dir.filePath(QStringLiteral("Documents"));
        QDir().mkpath(docs);
        AppDocuments::resetForTesting();
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
        EpgProgramDb db(QStringLiteral("default"), EpgProgramDb::Options{pacer});
        await(db.database());
        EpgFeedIngest ingest;
        // Every programme is read: the generated text is past the feed bounds.
        ingest.limits.maxInputBytes = bytes.size();
        ingest.limits.maxDecodedChars = -1;
        const std::int64_t waitedBefore = pacer.waitedUs();
        resetPeakRss();
        const qint64 rssBefore = peakRssKb();
        QElapsedTimer timer;
        timer.start();
        const qint64 stored = await(
            ingest.ingestFeed(bytes, std::nullopt, db, QStringLiteral("http://bench.example/guide.xml.gz")));
        const double seconds = timer.nsecsElapsed() / 1e9;
        const double waitedSeconds = double(pacer.waitedUs() - waitedBefore) / 1e6;
        state.SetIterationTime(seconds);
        state.counters["programmes"] = double(stored);
        state.counters["programmes_per_s"] = double(stored) / seconds;
        state.counters["yield_wait_s"] = waitedSeconds;
        state.counters["working_programmes_per_s"] = double(stored) / std::max(1e-9, seconds - waitedSeconds);
        state.counters["peak_rss_MB"] = double(peakRssKb()) / 1024.0;
        state.counters["peak_rss_growth_MB"] = double(peakRssKb() - rssBefore) / 1024.0;
        state.counters["gzip_MB"] = double(bytes.size()) / 1e6;
        const QString path = dir.filePath(QStringLiteral("Documents/KIVO/epg_programs.db"));
        state.counters["file_MB"] =
            double(QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size()) / 1e6;
        db.close();
        AppDocuments::setDocumentsFolderProvider(nullptr);
        AppDocuments::resetForTesting();
    }
}

void BM_EpgIngestGzip1MHeadless(benchmark::State &state) {
    ingestGuide(state, 1'000'000, WorkPacer::headless());
}
BENCHMARK(BM_EpgIngestGzip1MHeadless)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_EpgIngestGzip100kUiPacing(benchmark::State &state) {
    ingestGuide(state, 100'000, WorkPacer::ui());
}
BENCHMARK(BM_EpgIngestGzip100kUiPacing)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
