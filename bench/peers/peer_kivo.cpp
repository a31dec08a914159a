// Kivo's side of the peer comparison. One road per run, so that each peak
// memory figure is its own:
//   generate-m3u <entries> <file>      playlist: three in five live channels, the rest films
//   generate-guide <programmes> <channels> <file>   XMLTV, listed by start across channels
//   m3u-parse <file>                   the playlist parse alone, into entries
//   m3u-ingest <file>                  parse, plans and both databases
//   guide-parse <file>                 the guide parse alone
//   guide-store <file>                 parse and store into the guide database
// Prints "seconds=<wall s> cpu_seconds=<user+system s of all threads>
// peak_rss_MB=<MB of the whole process> count=<n>", for m3u-ingest and
// guide-store then "longest_ui_gap_ms=<ms>".
#include "common/peak_rss.h"
#include "database/bench_support.h"
#include "services/database/db_connection.h"
#include "services/database/epg_program_db.h"
#include "services/database/live_channel_db.h"
#include "services/database/vod_catalog_db.h"
#include "services/ingest/m3u_ingest_support.h"
#include "services/ingest/m3u_playlist_io.h"
#include "services/iptv/epg_parser.h"
#include "services/iptv/m3u_parser.h"
#include "services/storage/app_documents.h"
#include "sync_worker/epg_feed_ingest.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>
#include <sys/resource.h>

using namespace kivo;

namespace {

// Chooses one road from the command line in run. The two generators build a whole document in
// memory and write it out; the other four read a file in full, start the clock, do the work and
// print one line through report. startClock and report share the processor time kept in
// g_cpuAtStart, so the clock must be started before a report. The two storing roads also set up a
// Documents folder before their databases, and watch for event loop gaps while they wait.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Gives an empty array both for a file that can't be opened and for an empty one; run treats the
// two alike and stops with status 1.
QByteArray readFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Each run of five entries is two films, then three channels. A count of 0, which toInt also gives
// for text that is no number, leaves just the header line.
QByteArray generatePlaylist(int entries) {
    QByteArray out("#EXTM3U url-tvg=\"http://guide.example/epg.xml.gz\"\n");
    out.reserve(qsizetype(entries) * 260);
    for (int i = 0; i < entries; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray group = QByteArray::number(i % 120);
        if (i % 5 < 2) {
            // Entry 5 becomes "FR | Film 1 (1975)" and entry 6 "EN | Film 1 (1976)", so film
            // numbers recur while the URL, built from i, stays unique.
            const QByteArray title = (i % 2 ? "FR | Film " : "EN | Film ") + QByteArray::number(i / 4) +
                                     " (" + QByteArray::number(1970 + i % 50) + ")";
            out += "#EXTINF:-1 tvg-id=\"\" tvg-name=\"" + title +
                   "\" tvg-logo=\"https://img.example.net/posters/" + n + ".jpg\" group-title=\"Films " +
                   group + "\"," + title + "\nhttp://panel.example.net:8080/movie/someuser/somepass/" + n +
                   ".mkv\n";
        } else {
            // Neighbours share a channel number, and with it the tvg-id and logo: entries 3 and 4
            // are Channel 1 in FHD and HD, while 7 and 8 are both Channel 2 HD and differ in group
            // and URL.
            const QByteArray title = "Channel " + QByteArray::number(i / 3) + (i % 3 ? " HD" : " FHD");
            out += "#EXTINF:-1 tvg-id=\"ch" + QByteArray::number(i / 3) + ".example\" tvg-name=\"" + title +
                   "\" tvg-logo=\"https://logos.example.net/channels/" + QByteArray::number(i / 3) +
                   ".png\" tvg-country=\"FR\" tvg-language=\"French\" group-title=\"Group " + group + "\"," +
                   title + "\nhttp://panel.example.net:8080/live/someuser/somepass/" + n + ".ts\n";
        }
    }
    return out;
}

// Needs at least one channel when there are programmes, since i is divided by the channel count.
// Every channel gets its programme for a slot before the next slot begins, which keeps the starts
// in ascending order: with 3 channels, programme 7 is slot 2 of channel 1.
QByteArray generateGuide(int programmes, int channels) {
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv generator-info-name=\"peer-bench\">\n";
    doc.reserve(qsizetype(programmes) * 360);
    for (int c = 0; c < channels; ++c)
        doc += "<channel id=\"ch" + QByteArray::number(c) + ".example\"><display-name>Channel " +
               QByteArray::number(c) + "</display-name><icon src=\"https://logos.example.net/" +
               QByteArray::number(c) + ".png\"/></channel>\n";
    for (int i = 0; i < programmes; ++i) {
        const int c = i % channels;
        const int slot = i / channels;
        // Adds days and hours as decimal digits of the timestamp: slot 25 adds 1 010 000, one day
        // and one hour. Nothing carries into the month, so slots must stay below 744, the hours of
        // its 31 days.
        const QByteArray start =
            QByteArray::number(20260101000000LL + (slot / 24) * 1000000LL + (slot % 24) * 10000LL);
        // Ends 59 minutes 59 seconds after the start, one second short of the next slot.
        const QByteArray stop =
            QByteArray::number(20260101000000LL + (slot / 24) * 1000000LL + (slot % 24) * 10000LL + 5959);
        doc += "<programme start=\"" + start + " +0000\" stop=\"" + stop + " +0000\" channel=\"ch" +
               QByteArray::number(c) + ".example\"><title lang=\"en\">Show " + QByteArray::number(i) +
               "</title><desc lang=\"en\">Episode " + QByteArray::number(slot) + " of the day on channel " +
               QByteArray::number(c) +
               ": news, weather, sport and the stories of the hour, told live.</desc>"
               "<category lang=\"en\">News</category><icon src=\"http://img.example.net/" +
               QByteArray::number(i) + ".jpg\"/></programme>\n";
    }
    doc += "</tv>\n";
    return doc;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor time at startClock; report subtracts it, which leaves out reading the input and
// opening the databases.
double g_cpuAtStart = 0;

void startClock(QElapsedTimer &timer) {
    g_cpuAtStart = cpuSeconds();
    timer.start();
}

// `gapMs` (when given): the longest stretch without a turn of the event loop.
void report(double seconds, qint64 count, std::optional<double> gapMs = std::nullopt) {
    std::printf("seconds=%.3f cpu_seconds=%.3f peak_rss_MB=%.1f count=%lld", seconds, cpuSeconds() - g_cpuAtStart,
                double(bench::peakRssKb()) / 1024.0, static_cast<long long>(count));
    if (gapMs)
        std::printf(" longest_ui_gap_ms=%.1f", *gapMs);
    std::printf("\n");
}

// Documents in a temporary folder for the databases of one run.
struct Documents {
    QTemporaryDir dir;
    Documents() {
        const QString docs = dir.filePath(QStringLiteral("Documents"));
        QDir().mkpath(docs);
        // The lambda holds its own copy of the path, so it doesn't depend on this object.
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
    }
    // Runs before dir is destroyed, so the provider is cleared by the time the folder is removed.
    ~Documents() { AppDocuments::setDocumentsFolderProvider(nullptr); }
};

// Returns the exit status: 0 when done, 1 when a file can't be read or written, 2 for wrong usage
// or an unknown mode.
int run(const QStringList &args) {
    const QString mode = args.value(1);
    if (mode == u"generate-m3u" && args.size() == 4)
        return writeFile(args[3], generatePlaylist(args[2].toInt())) ? 0 : 1;
    if (mode == u"generate-guide" && args.size() == 5)
        return writeFile(args[4], generateGuide(args[2].toInt(), args[3].toInt())) ? 0 : 1;
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: kivo_peer_kivo <mode> <args>\n");
        return 2;
    }
    // Read before any clock starts, and not const because the storing roads move it away.
    QByteArray bytes = readFile(args[2]);
    if (bytes.isEmpty()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args[2]));
        return 1;
    }
    QElapsedTimer timer;
    if (mode == u"m3u-parse") {
        startClock(timer);
        const M3uEntries parsed =
            M3uParser::parseEntries(bytes, QStringLiteral("peer"), PlaylistLocation::remote);
        report(timer.nsecsElapsed() / 1e9, qint64(parsed.size()));
        return 0;
    }
    if (mode == u"m3u-ingest") {
        // Declared before the databases so that it outlives them.
        Documents documents;
        LiveChannelDb live(QStringLiteral("default"));
        VodCatalogDb vod(QStringLiteral("default"));
        // Both openings are awaited before the clock starts, so they stay out of the figures.
        bench::await(live.database());
        bench::await(vod.database());
        startClock(timer);
        M3uIngestOptions options;
        options.pacer = WorkPacer::headless();
        // Held in an optional so that the watch can be ended by hand before the report.
        std::optional<bench::LoopGaps> gaps(std::in_place);
        const test::StoredIngest stored = bench::await(
            test::ingestAndStore(std::move(bytes), live, vod, QStringLiteral("peer"), std::move(options)));
        const double gapMs = gaps->longestMs();
        gaps.reset();
        report(timer.nsecsElapsed() / 1e9, qint64(stored.channels + stored.films), gapMs);
        live.close();
        vod.close();
        return 0;
    }
    EpgParseLimits limits;
    // Must be taken while bytes still holds the guide, as guide-store moves it away later.
    limits.maxInputBytes = bytes.size();
    limits.maxDecodedChars = -1;
    if (mode == u"guide-parse") {
        startClock(timer);
        const EpgParseResult parsed = EpgParser().parseBytes(bytes, std::nullopt, std::nullopt, limits);
        report(timer.nsecsElapsed() / 1e9, qint64(parsed.programs.size()));
        return 0;
    }
    if (mode == u"guide-store") {
        Documents documents;
        EpgProgramDb db(QStringLiteral("default"), EpgProgramDb::Options{WorkPacer::headless()});
        bench::await(db.database());
        EpgFeedIngest ingest;
        ingest.limits = limits;
        startClock(timer);
        std::optional<bench::LoopGaps> gaps(std::in_place);
        const qint64 stored = bench::await(ingest.ingestFeed(
            std::move(bytes), std::nullopt, db, QStringLiteral("http://peer.example/guide.xml")));
        const double gapMs = gaps->longestMs();
        gaps.reset();
        report(timer.nsecsElapsed() / 1e9, stored, gapMs);
        db.close();
        return 0;
    }
    std::fprintf(stderr, "unknown mode %s\n", qPrintable(mode));
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    kivo::DbConnection::configureProcess();
    QCoreApplication app(argc, argv);
    // A std::exception that escapes a road becomes one line on stderr and status 1.
    try {
        return run(app.arguments());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        return 1;
    }
}
