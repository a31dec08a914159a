// The sync worker's guide job on a generated 1 000 000-programme guide
// (about 350 MB of text, as whole-country feeds run) served gzip on loopback:
// time, peak memory of the job and, in the same run, the
// time sqlite3 takes to load the same rows into the same table and indexes
// (sqlite_reference.sh), with the ratio of the two.
#include "common/peak_rss.h"
#include "database/bench_support.h"
#include "services/database/db_connection.h"
#include "services/iptv/epg_parser.h"
#include "services/storage/app_documents.h"
#include "support/fake_http_server.h"
#include "sync_worker/sync_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <stdexcept>
#include <vector>
#include <zlib.h>

using namespace kivo;
using kivo::bench::await;

namespace {

// Builds a gzip guide in memory, serves it from a fake server to the sync engine and times that
// job, then writes the same rows as CSV and times a script loading them. The guide text and the
// CSV come from two separate generators that must agree on numbering, texts and times, or the two
// loads would no longer be comparable. Peak memory is reset after the guide is built and read
// before the CSV is made, so it covers the job and not the preparation. A failed feed, a wrong row
// count or a failing script marks the run as an error.
constexpr int kProgrammes = 1'000'000;

// Programme i belongs to channel i % kChannels and slot i / kChannels, so number 2005 is channel 5
// in slot 2. Both generators depend on this rule.
constexpr int kChannels = 1000;

// Stored after each programme's own text; the category and episode number
// are read past, as real guides carry them.
constexpr const char *kDescriptionTail = ". A family faces a season of change.";

// Builds the XMLTV digits by adding to a number: slots are hours, and each 24 of them raise the
// day field by one. Slot 25 adds 1000000 and 10000, giving 20260102010000.
QByteArray programmeStart(int slot) {
    return QByteArray::number(20260101000000LL + (slot / 24) * 1000000LL + (slot % 24) * 10000LL);
}

// A generated guide of `programmes` programmes on 1000 channels, deflated as it is written so
// that its text is never held whole (the job's peak is measured from here).
QByteArray streamedGzipGuide(int programmes, qint64 &textBytes) {
    z_stream zs{};
    // 15 is the largest window; adding 16 asks zlib for a gzip header and trailer instead of its
    // own format, to match the Content-Encoding the server sends.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("cannot start gzip");
    QByteArray out;
    std::vector<char> buffer(1 << 20);
    // Compresses one piece of text into `out`. The stream state carries over between calls, so
    // pieces must come in document order. It also adds to textBytes, which the caller starts at
    // zero.
    const auto deflateText = [&](const QByteArray &text, int flush) {
        textBytes += text.size();
        // zlib's input pointer is not const by default, though deflate only reads from it.
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.constData()));
        zs.avail_in = uInt(text.size());
        // A completely filled buffer means that more output may be waiting, so deflate runs again
        // until it leaves room.
        do {
            zs.next_out = reinterpret_cast<Bytef *>(buffer.data());
            zs.avail_out = uInt(buffer.size());
            deflate(&zs, flush);
            out.append(buffer.data(), qsizetype(buffer.size() - zs.avail_out));
        } while (zs.avail_out == 0);
    };
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
    for (int c = 0; c < kChannels; ++c)
        doc += "<channel id=\"ch" + QByteArray::number(c) + ".example\"><display-name>Channel " +
               QByteArray::number(c) + "</display-name></channel>\n";
    for (int i = 0; i < programmes; ++i) {
        const int c = i % kChannels;
        const QByteArray start = programmeStart(i / kChannels);
        doc += "<programme start=\"" + start + " +0100\" stop=\"" + start + " +0200\" channel=\"ch" +
               QByteArray::number(c) + ".example\"><title>Show " + QByteArray::number(i) +
               "</title><desc lang=\"en\">Episode of the day on channel " + QByteArray::number(c) +
               kDescriptionTail + "</desc><category lang=\"en\">Drama</category><episode-num system=\"xmltv_ns\">0." +
               QByteArray::number(i % 13) + ".</episode-num><icon src=\"http://img.example/" + QByteArray::number(i) +
               ".jpg\"/></programme>\n";
        // Text is handed on once it passes 1 MiB, which keeps the uncompressed part in memory
        // small.
        if (doc.size() > (1 << 20)) {
            deflateText(doc, Z_NO_FLUSH);
            doc.clear();
        }
    }
    doc += "</tv>\n";
    // Z_FINISH writes out what zlib still holds, and the gzip trailer. It must be the last call,
    // and it also carries the text left from the loop.
    deflateText(doc, Z_FINISH);
    deflateEnd(&zs);
    return out;
}

// The rows of that guide as CSV, in the order of the table's key (the
// cheapest load for sqlite3).
void writeReferenceRows(const QString &path, int programmes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the reference rows");
    std::vector<int> channels(kChannels);
    for (int c = 0; c < kChannels; ++c)
        channels[size_t(c)] = c;
    // Channel ids sort as text, so 10 comes before 2. Comparing the digits alone gives the same
    // order as whole ids, because the dot after the number sorts before a digit.
    std::sort(channels.begin(), channels.end(),
              [](int a, int b) { return QByteArray::number(a) < QByteArray::number(b); });
    // Rounded up, so a partly filled last slot is visited too: 1500 programmes on 1000 channels
    // need 2 slots.
    const int slotCount = (programmes + kChannels - 1) / kChannels;
    QByteArray block;
    for (const int c : channels) {
        for (int slot = 0; slot < slotCount; ++slot) {
            // The reverse of the guide's numbering: slot 2 of channel 5 is programme 2005.
            const int i = slot * kChannels + c;
            // In a partly filled last slot the higher channels have no programme. With 1500
            // programmes, channel 700 in slot 1 would be 1700 and is left out.
            if (i >= programmes)
                continue;
            const QString start = QString::fromLatin1(programmeStart(slot));
            const qint64 startMs = EpgParser::parseXmltvDate(start + QStringLiteral(" +0100"))->msSinceEpoch();
            const qint64 endMs = EpgParser::parseXmltvDate(start + QStringLiteral(" +0200"))->msSinceEpoch();
            // Fields are not quoted, which works because none of the generated texts holds a
            // comma, a quote or a line break. A change to the texts must keep that so.
            block += "1,ch" + QByteArray::number(c) + ".example," + QByteArray::number(startMs) + ',' +
                     QByteArray::number(endMs) + ",Show " + QByteArray::number(i) +
                     ",Episode of the day on channel " + QByteArray::number(c) + kDescriptionTail + ",http://img.example/" +
                     QByteArray::number(i) + ".jpg,,0\n";
            if (block.size() > (1 << 20)) {
                file.write(block);
                block.clear();
            }
        }
    }
    file.write(block);
}

void BM_GuideJobGzip1MAgainstSqlite3(benchmark::State &state) {
    qint64 textBytes = 0;
    // Built once, outside the timed part.
    const QByteArray guide = streamedGzipGuide(kProgrammes, textBytes);
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString docs = dir.filePath(QStringLiteral("Documents"));
        QDir().mkpath(docs);
        AppDocuments::resetForTesting();
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
        double jobSeconds = 0;
        qint64 stored = 0;
        QString failure;
        qint64 rssBefore = 0;
        {
            // Declared before the engine, so it outlives it and can answer for as long as the job
            // runs.
            test::FakeHttpServer server;
            server.route("GET", "/guide.xml.gz",
                         test::FakeResponse::text(guide, 200, "application/xml").header("Content-Encoding", "gzip"));
            SyncEngineOptions options;
            options.pacer = WorkPacer::headless();
            options.guideTotalTimeout = std::chrono::minutes(10);
            SyncJob job;
            job.op = SyncOp::xmltvEpg;
            job.profileId = QStringLiteral("default");
            job.source = IptvSource(QStringLiteral("bench-guide"), QStringLiteral("Guide"), IptvSourceType::xmltv,
                                    DateTime::fromMsSinceEpoch(0));
            // The same address is the key under which a failure is looked up after the run.
            job.epgUrls = {server.url("/guide.xml.gz")};
            SyncEngine engine(options);
            // Reset only now, so the memory used to generate the guide does not set the peak. The
            // value read next is the base for the growth counter.
            kivo::bench::resetPeakRss();
            rssBefore = kivo::bench::peakRssKb();
            QElapsedTimer timer;
            timer.start();
            const SyncJobResult result = await(engine.run(std::move(job), [](const SyncEvent &) {}));
            jobSeconds = timer.nsecsElapsed() / 1e9;
            stored = result.sqlCount;
            failure = result.failedFeeds.value(server.url("/guide.xml.gz"));
        }
        // Read before the CSV is written, whose own buffers could raise the peak.
        const qint64 peakKb = kivo::bench::peakRssKb();
        // The feed's own message comes first, since it says more than a wrong count would.
        if (!failure.isEmpty())
            state.SkipWithError(failure.toStdString().c_str());
        else if (stored != kProgrammes)
            state.SkipWithError("the job stored fewer programmes than the guide lists");

        const QString csv = dir.filePath(QStringLiteral("rows.csv"));
        // Written before the reference timer starts, so only the script's run is timed.
        writeReferenceRows(csv, kProgrammes);
        QElapsedTimer reference;
        reference.start();
        QProcess load;
        load.start(QStringLiteral(KIVO_GUIDE_REFERENCE_SCRIPT),
                   {dir.filePath(QStringLiteral("reference.db")), csv});
        load.waitForFinished(-1);
        const double referenceSeconds = reference.nsecsElapsed() / 1e9;
        if (load.exitCode() != 0)
            state.SkipWithError(load.readAllStandardError().constData());

        // Only the job's time is reported as the benchmark's time; the reference load shows up in
        // the counters.
        state.SetIterationTime(jobSeconds);
        state.counters["programmes"] = double(stored);
        state.counters["job_s"] = jobSeconds;
        state.counters["sqlite3_s"] = referenceSeconds;
        // Below 1 the job beat sqlite3: 6 s against 4 s gives 1.5, half as long again.
        state.counters["ratio"] = jobSeconds / referenceSeconds;
        // The memory counters divide KiB by 1024, while the gzip and text sizes below divide bytes
        // by a million, so the two kinds of MB differ slightly.
        state.counters["peak_rss_MB"] = double(peakKb) / 1024.0;
        state.counters["peak_rss_growth_MB"] = double(peakKb - rssBefore) / 1024.0;
        state.counters["gzip_MB"] = double(guide.size()) / 1e6;
        state.counters["text_MB"] = double(textBytes) / 1e6;
        // The folder is let go before the temporary directory behind it is removed at the end of
        // the iteration.
        AppDocuments::setDocumentsFolderProvider(nullptr);
        AppDocuments::resetForTesting();
    }
}
BENCHMARK(BM_GuideJobGzip1MAgainstSqlite3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char **argv) {
    // As the program and the sync worker do, before SQLite starts.
    kivo::DbConnection::configureProcess();
    // Needed before a benchmark runs, as the awaited job depends on Qt's event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the flags it knows; one left over is a mistake and ends the program
    // with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
