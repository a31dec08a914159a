// From a keystroke to the local search's answer on a profile of 100 000
// films (VOD database), 50 000 channels (live database) and 500 000
// programmes (guide database), with the catalogue dump writer idle and busy
// (a dump job holds the scheduler and rewrites another source's films
// meanwhile), beside the raw full-text statement of the same text run
// directly on the file. Each keystroke of a few titles is one search; the
// longest stretch the UI loop went without a turn is reported beside the
// latencies.
#include "common/bench_library.h"
#include "compat/kivo_compute.h"
#include "database/bench_support.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/live/library_live.h"
#include "providers/library/search/library_search.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "services/background/completion.h"
#include "services/database/epg_program_db.h"
#include "services/database/vod_catalog_db.h"
#include "services/iptv/iptv_search_query.h"
#include "services/storage/app_documents.h"
#include "sync_worker/sync_scheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace kivo;
using kivo::bench::await;
using kivo::bench::awaitVoid;
using kivo::bench::LoopGaps;

namespace {

constexpr int kFilms = 100'000;
constexpr int kChannels = 50'000;
constexpr int kProgrammesPerChannel = 10;

const char *const kWords[] = {"star", "wars",   "night", "river", "ghost",  "city",   "love",  "war",
                              "last", "dragon", "king",  "queen", "storm",  "summer", "dark",  "light",
                              "road", "house",  "blood", "dream", "winter", "empire", "heart", "fire"};
constexpr int kWordCount = 24;

// The first word changes with each i, the second every seven, and the number wraps at 997:
// titleOf(1) is "wars star 1" and titleOf(8) is "last wars 8". The word pair repeats after 168
// titles but the whole title only after 168 * 997 = 167 496, so the 100 000 films all have
// different titles, while the 500 000 programmes reuse theirs.
QString titleOf(int i) {
    return QStringLiteral("%1 %2 %3").arg(kWords[i % kWordCount], kWords[(i / 7) % kWordCount]).arg(i % 997);
}

// The salt shifts the titles but not the ids: film 0 of "other" keeps the id "other-f0" and is
// "wars star 1" with salt 1 and "night star 2" with salt 2. A rewrite with another salt therefore
// gives every row a new title to index.
std::vector<MediaItem> films(const QString &sourceId, int n, int salt) {
    std::vector<MediaItem> out;
    out.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        MediaItem m(sourceId + QStringLiteral("-f%1").arg(i), titleOf(i + salt),
                    QStringLiteral("http://vod.example.net/%1.mp4").arg(i), MediaKind::vod,
                    MediaOrigin::iptvXtream);
        m.sourceId = sourceId;
        m.streamId = QString::number(i);
        m.year = 1980 + i % 45;
        m.group = QStringLiteral("Films %1").arg(i % 40);
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<MediaItem> channels() {
    std::vector<MediaItem> out;
    out.reserve(kChannels);
    for (int i = 0; i < kChannels; ++i) {
        MediaItem m(QStringLiteral("ch%1").arg(i),
                    QStringLiteral("%1 TV %2").arg(kWords[i % kWordCount]).arg(i),
                    QStringLiteral("http://iptv.example.net/live/%1.ts").arg(i), MediaKind::live,
                    MediaOrigin::iptvM3u);
        m.sourceId = QStringLiteral("live");
        m.streamId = QString::number(i);
        // Must match the channel_id of the programmes and the keys of the channel names inserted
        // by Fixture, which use the same "g%1" pattern.
        m.epgChannelId = QStringLiteral("g%1").arg(i);
        m.group = QStringLiteral("Group %1").arg(i % 120);
        out.push_back(std::move(m));
    }
    return out;
}

struct Fixture : kivo::bench::BenchLibrary {
    // Outlives the library: it is made first.
    static SyncScheduler &scheduler() {
        // The base class receives the scheduler before any member of Fixture exists, so it cannot
        // be a member; a function static is made on first use and is never destroyed.
        static SyncScheduler *s = new SyncScheduler;
        return *s;
    }
    // Fills the three databases in order: channels, films, then the guide. Each write is awaited
    // before the next step, so when the constructor returns no write of its own is still running
    // beside the searches.
    Fixture() : kivo::bench::BenchLibrary(nullptr, &scheduler()) {
        IptvSource vod(QStringLiteral("vod"), QStringLiteral("Films"), IptvSourceType::m3u, DateTime());
        IptvSource other(QStringLiteral("other"), QStringLiteral("Other"), IptvSourceType::m3u, DateTime());
        IptvSource live(QStringLiteral("live"), QStringLiteral("Live"), IptvSourceType::m3u, DateTime());
        library->sources().setSourcesKnown(true);
        library->sources().setList(makeSharedList<IptvSource>({vod, other, live}));
        awaitVoid(library->live().replaceLiveSourceInDb(channels(), live.id));
        awaitVoid(library->vod().enableVodDb(QStringLiteral("bench")));
        await(library->vod().takeImportedVodToSqlite(films(vod.id, kFilms, 0), true, vod.id));
        const QString feed = QStringLiteral("http://guide.example.net/feed.xml");
        QMap<QString, QString> names;
        for (int c = 0; c < kChannels; ++c)
            names.insert(QStringLiteral("g%1").arg(c),
                         QStringLiteral("%1 TV %2").arg(kWords[c % kWordCount]).arg(c));
        awaitVoid(library->epgDb().insertChannels(feed, names));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Ten batches of 5000 channels, 50 000 rows each, keep one insert from holding all 500 000
        // rows in memory. The inner loop does not check kChannels, so kChannels has to stay a
        // multiple of 5000.
        for (int from = 0; from < kChannels; from += 5000) {
            PackedRows rows;
            for (int c = from; c < from + 5000; ++c)
                for (int p = 0; p < kProgrammesPerChannel; ++p) {
                    // Ten back-to-back hours around now: p = 0 starts five hours ago, p = 5 starts
                    // now, and p = 9 ends five hours ahead, so each channel has past and coming
                    // programmes.
                    const qint64 start = now + (p - 5) * 3'600'000LL;
                    rows.push_back(PackedRow{{QStringLiteral("channel_id"), QStringLiteral("g%1").arg(c)},
                                             {QStringLiteral("start_ms"), start},
                                             {QStringLiteral("end_ms"), start + 3'600'000LL},
                                             {QStringLiteral("title"), titleOf(c * 10 + p)},
                                             {QStringLiteral("description"), QVariant()},
                                             {QStringLiteral("image_url"), QVariant()},
                                             {QStringLiteral("catchup_id"), QVariant()},
                                             {QStringLiteral("has_archive"), 0}});
                }
            awaitVoid(library->epgDb().insertPrograms(feed, std::move(rows)));
        }
        // The rows were inserted straight into the database, so the guide's state is told by hand
        // that the database is in use and how many programmes it holds.
        library->guide().state().epgDbActive = true;
        library->guide().state().epgDbProgramCount = kChannels * kProgrammesPerChannel;
    }
    QString vodPath() {
        return await(AppDocuments::profileFilePath(VodCatalogDb::kFileName, QStringLiteral("default")));
    }
};

// Made by the first benchmark that asks for it, before its timed loop, and shared by the rest. It
// is never deleted, so what one benchmark writes is still there for the next.
Fixture &filled() {
    static Fixture *fixture = new Fixture;
    return *fixture;
}

const QStringList kTitles{QStringLiteral("star wars"), QStringLiteral("dragon king"),
                          QStringLiteral("winter fire"), QStringLiteral("night 42")};

// Every keystroke of every title from the second letter on.
QStringList keystrokes() {
    // Gives 35 queries: 8 for "star wars", 10 each for "dragon king" and "winter fire", and 7 for
    // "night 42". Prefixes that end in a space, such as "star ", are among them.
    QStringList out;
    for (const QString &t : kTitles)
        for (int n = 2; n <= t.size(); ++n)
            out.append(t.left(n));
    return out;
}

// The longest of each search: stretches between turns, busy slices, and the
// slices' time on the CPU.
struct LoopFigures {
    std::vector<double> gaps;
    std::vector<double> slices;
    std::vector<double> sliceCpu;
};

// Takes its own copy because it sorts. With no values it adds no counters, which is how the raw
// statement's report goes without UI figures.
void reportLongest(benchmark::State &state, std::vector<double> values, const std::string &name) {
    std::sort(values.begin(), values.end());
    if (values.empty())
        return;
    state.counters[name + "_max_ms"] = values.back();
    // With the 105 searches of three rounds the index is 105 * 95 / 100 = 99, the sixth longest;
    // with the 35 of one round it is 33, the second longest.
    state.counters[name + "_p95_ms"] = values[std::min(values.size() - 1, values.size() * 95 / 100)];
    // The "s" makes the name plural, as in "ui_gaps_over_8ms"; exactly 8 ms is not counted.
    state.counters[name + "s_over_8ms"] =
        double(std::count_if(values.begin(), values.end(), [](double g) { return g > 8; }));
}

// Sorts the caller's ms in place, so the order of the searches is lost afterwards.
void report(benchmark::State &state, std::vector<double> &ms, LoopFigures loop, qsizetype answers) {
    reportLongest(state, std::move(loop.gaps), "ui_gap");
    reportLongest(state, std::move(loop.slices), "ui_slice");
    reportLongest(state, std::move(loop.sliceCpu), "ui_slice_cpu");
    std::sort(ms.begin(), ms.end());
    if (ms.empty())
        return;
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    state.counters["max_ms"] = ms.back();
    // A sum over all rounds, not per search: the same answers count three times in a run of three
    // iterations and once in a run of one.
    state.counters["hits"] = double(answers);
}

void searchAll(benchmark::State &state, Fixture &f) {
    std::vector<double> ms;
    qsizetype hits = 0;
    LoopFigures figures;
    for (auto _ : state) {
        for (const QString &query : keystrokes()) {
            // A new meter for each query, so each search contributes its own longest gap and slice
            // instead of the longest so far.
            LoopGaps loop;
            QElapsedTimer timer;
            timer.start();
            const std::vector<MediaItem> answer = await(f.library->search().searchLocalLibrary(query, 60));
            // The latency is taken before the loop figures are read, so reading them does not add
            // to it.
            ms.push_back(timer.nsecsElapsed() / 1e6);
            figures.gaps.push_back(loop.longestMs());
            figures.slices.push_back(loop.longestSliceMs());
            figures.sliceCpu.push_back(loop.longestSliceCpuMs());
            hits += qsizetype(answer.size());
        }
    }
    report(state, ms, std::move(figures), hits);
}

void BM_LocalSearchWriterIdle(benchmark::State &state) {
    searchAll(state, filled());
}
BENCHMARK(BM_LocalSearchWriterIdle)->Unit(benchmark::kMillisecond)->Iterations(3);

// A dump job holds the writer and rewrites another source's 20 000 films until the searches end.
void BM_LocalSearchWriterBusy(benchmark::State &state) {
    Fixture &f = filled();
    // Shared with the dump job, which looks at it only between two writes: once it is set, a write
    // already under way still runs to its end.
    auto stop = std::make_shared<bool>(false);
    auto ended = std::make_shared<Completion>();
    LibraryProvider *library = f.library.get();
    // Made before the searches, so the bench's own generation is not measured.
    auto rounds = std::make_shared<std::vector<std::vector<MediaItem>>>();
    // Three sets with salts 1 to 3, used in turn, so two successive writes never carry the same
    // titles.
    for (int r = 1; r <= 3; ++r)
        rounds->push_back(films(QStringLiteral("other"), 20'000, r));
    QCoro::Task<> dump = f.scheduler().enqueue<void>(
        [library, stop, ended, rounds]() -> QCoro::Task<> {
            std::size_t round = 0;
            while (!*stop) {
                // The round's items are copied on a worker, as a parser would hand them over.
                const std::size_t at = round++ % rounds->size();
                // Each round is copied because the import takes its items by move, and the set is
                // needed again three rounds later.
                QCoro::Task<std::vector<MediaItem>> copying =
                    kivoCompute([rounds, at] { return (*rounds)[at]; }, QStringLiteral("bench-round"));
                std::vector<MediaItem> items = co_await copying;
                QCoro::Task<VodImportResult> writing =
                    library->vod().takeImportedVodToSqlite(std::move(items), true, QStringLiteral("other"));
                co_await writing;
            }
            ended->complete();
        },
        QStringLiteral("xtreamVod:other"));
    searchAll(state, f);
    *stop = true;
    // Waits for the last write and the end of the job. Without it the job could still be writing
    // while the next benchmark is timed.
    awaitVoid(std::move(dump));
}
BENCHMARK(BM_LocalSearchWriterBusy)->Unit(benchmark::kMillisecond)->Iterations(1);

// The statement the full-text search runs first for the same keystrokes, on its own connection.
void BM_RawFts5(benchmark::State &state) {
    Fixture &f = filled();
    sqlite3 *db = nullptr;
    // Opened read-only, beside the library's own connection to the same file, and before the timed
    // loop, so finding the path and opening are not in the samples.
    sqlite3_open_v2(f.vodPath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::vector<double> ms;
    qsizetype rows = 0;
    for (auto _ : state) {
        for (const QString &query : keystrokes()) {
            // Turns the typed text into a full-text expression; a text that yields none is skipped
            // and leaves no sample.
            const QString match = IptvSearchQuery::ftsMatchQuery(query);
            if (match.isEmpty())
                continue;
            // bm25 gives better matches lower values, so ascending order puts the best first.
            // Ranking needs every match before LIMIT applies, so a short prefix with many matches
            // costs more than its 180 rows suggest.
            const QByteArray sql =
                "SELECT i.id FROM vod_fts INNER JOIN vod_items i ON i.rowid = vod_fts.rowid "
                "WHERE vod_fts MATCH ?1 AND i.kind IN ('vod', 'series') "
                "ORDER BY bm25(vod_fts) LIMIT 180";
            // The sample covers preparing, binding, stepping and finalizing, but not building the
            // match text.
            QElapsedTimer timer;
            timer.start();
            sqlite3_stmt *stmt = nullptr;
            if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
                // The message belongs to the connection, so it is handed over before the
                // connection is closed.
                state.SkipWithError(sqlite3_errmsg(db));
                sqlite3_close(db);
                return;
            }
            const QByteArray text = match.toUtf8();
            sqlite3_bind_text(stmt, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            // Rows are only counted and their columns never read, so the figure leaves out the
            // cost of turning rows into media items.
            while (sqlite3_step(stmt) == SQLITE_ROW)
                ++rows;
            sqlite3_finalize(stmt);
            ms.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    report(state, ms, LoopFigures{}, rows);
    sqlite3_close(db);
}
BENCHMARK(BM_RawFts5)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv) {
    // Must exist before the benchmarks run, since Fixture and the searches wait on the event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows, so anything left is a mistyped option and
    // ends the program before the costly fixture is built.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
